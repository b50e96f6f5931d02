// Binder between processes: forked servers, calls both ways, one-way
// order, descriptors, references through a third process, caller
// identity, death, limits and malformed messages.
#include "test_service.h"
#include "zygote.h"

#include <binder/BpBinder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <platform/sandbox.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace android;
using namespace std::chrono_literals;

namespace {

class BinderIpc : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A root too long for a registry socket path in sun_path.
        bt::setUpRoot(120);
        ProcessState::self()->startThreadPool();
    }
    void TearDown() override
    {
        for (pid_t p : mPids)
            bt::stopServer(p);
    }
    sp<IBinder> server(const std::string &name, bool nobody = false)
    {
        mPids.push_back(bt::startServer(name, nobody));
        return bt::waitService(name);
    }
    std::vector<pid_t> mPids;
};

class DeathWaiter : public IBinder::DeathRecipient {
public:
    void binderDied(const wp<IBinder> &) override
    {
        std::lock_guard<std::mutex> l(lock);
        died = true;
        cond.notify_all();
    }
    bool waitFor(std::chrono::milliseconds d)
    {
        std::unique_lock<std::mutex> l(lock);
        return cond.wait_for(l, d, [this] { return died; });
    }
    std::mutex lock;
    std::condition_variable cond;
    bool died = false;
};

TEST_F(BinderIpc, EchoAndCallerIdentity)
{
    sp<IBinder> s = server("t.echo");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->remoteBinder(), nullptr);
    Parcel d, r;
    d.writeInt32(7);
    d.writeString16(String16("hello"));
    d.writeCString("abc");
    ASSERT_EQ(s->transact(bt::kEcho, d, &r), OK);
    ASSERT_EQ(r.dataSize(), d.dataSize());
    EXPECT_EQ(0, memcmp(r.data(), d.data(), d.dataSize()));
    Parcel d2, r2;
    ASSERT_EQ(s->transact(bt::kCaller, d2, &r2), OK);
    EXPECT_EQ(r2.readInt32(), getpid());
    EXPECT_EQ(r2.readInt32(), int32_t(getuid()));
    // The default handler answers what the object does not.
    Parcel d3, r3;
    EXPECT_EQ(s->transact(999, d3, &r3), UNKNOWN_TRANSACTION);
    EXPECT_EQ(s->pingBinder(), OK);
}

TEST_F(BinderIpc, CallsBothWaysAndSameRemoteObject)
{
    sp<IBinder> s = server("t.both");
    ASSERT_NE(s, nullptr);
    sp<bt::CallBackTarget> target = new bt::CallBackTarget();
    Parcel d, r;
    d.writeStrongBinder(target);
    d.writeUint32(100);
    ASSERT_EQ(s->transact(bt::kCallBack, d, &r), OK);
    EXPECT_EQ(r.readInt32(), OK);
    EXPECT_EQ(r.readInt32(), 1234);
    EXPECT_EQ(target->calls, 1);
    // Our own object comes back as itself; the server's object as the same proxy.
    Parcel d2, r2;
    d2.writeStrongBinder(target);
    ASSERT_EQ(s->transact(bt::kStore, d2, &r2), OK);
    Parcel d3, r3;
    ASSERT_EQ(s->transact(bt::kGetStored, d3, &r3), OK);
    EXPECT_EQ(r3.readStrongBinder().get(), static_cast<IBinder *>(target.get()));
    sp<IBinder> again = defaultServiceManager()->checkService(String16("t.both"));
    EXPECT_EQ(again.get(), s.get());
}

TEST_F(BinderIpc, OneWayBurstArrivesInOrder)
{
    sp<IBinder> s = server("t.oneway");
    ASSERT_NE(s, nullptr);
    constexpr int kCount = 2000;
    for (int i = 0; i < kCount; ++i) {
        Parcel d;
        d.writeInt32(i);
        ASSERT_EQ(s->transact(bt::kRecord, d, nullptr, IBinder::FLAG_ONEWAY), OK);
    }
    // One-way calls are queued per object; wait until all are handled.
    Parcel r;
    for (int tries = 0; tries < 6000; ++tries) {  // up to a minute on a loaded machine
        Parcel d;
        r.freeData();
        ASSERT_EQ(s->transact(bt::kRecords, d, &r), OK);
        if (r.readInt32() == kCount)
            break;
        std::this_thread::sleep_for(10ms);
    }
    r.setDataPosition(0);
    ASSERT_EQ(r.readInt32(), kCount);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(r.readInt32(), i) << "at " << i;
}

TEST_F(BinderIpc, DescriptorArrivesAsSameInode)
{
    sp<IBinder> s = server("t.fd");
    ASSERT_NE(s, nullptr);
    const std::string path = platform::sandbox_path("/fdfile");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    Parcel d, r;
    d.writeFileDescriptor(fd);
    ASSERT_EQ(s->transact(bt::kStat, d, &r), OK);
    EXPECT_EQ(r.readInt64(), int64_t(st.st_dev));
    EXPECT_EQ(r.readInt64(), int64_t(st.st_ino));
    close(fd);
}

TEST_F(BinderIpc, ReferenceThroughThirdProcessCallsOwnerBack)
{
    sp<IBinder> b = server("t.relay.b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(server("t.relay.c"), nullptr);
    const pid_t cPid = mPids.back();
    sp<bt::CallBackTarget> target = new bt::CallBackTarget();
    Parcel d, r;
    d.writeStrongBinder(target);
    d.writeString16(String16("t.relay.c"));
    ASSERT_EQ(b->transact(bt::kRelay, d, &r), OK);
    EXPECT_EQ(r.readInt32(), OK);  // b -> c
    EXPECT_EQ(r.readInt32(), OK);  // c -> us
    EXPECT_EQ(r.readInt32(), 1234);
    std::lock_guard<std::mutex> l(target->lock);
    EXPECT_EQ(target->calls, 1);
    EXPECT_EQ(target->lastPid, cPid);  // the call came straight from the third process
}

TEST_F(BinderIpc, CallerThatDroppedToNobody)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to change uid";
    sp<IBinder> s = server("t.uid");
    ASSERT_NE(s, nullptr);
    const std::string result = platform::sandbox_path("/results/uid");
    const pid_t child = bt::zygoteSpawn(
        [](const char *path) {
            int32_t out[2] = {-1, -1};
            if (setgid(65534) == 0 && setuid(65534) == 0) {
                sp<IBinder> svc = defaultServiceManager()->getService(String16("t.uid"));
                Parcel d, r;
                if (svc != nullptr && svc->transact(bt::kCaller, d, &r) == OK) {
                    out[0] = r.readInt32();
                    out[1] = r.readInt32();
                }
            }
            bt::writeResult(path, std::to_string(out[0]) + " " + std::to_string(out[1]));
        },
        result);
    int got[2] = {0, 0};
    ASSERT_EQ(sscanf(bt::waitResult(result).c_str(), "%d %d", &got[0], &got[1]), 2);
    EXPECT_EQ(got[0], child);
    EXPECT_EQ(got[1], 65534);
}

TEST_F(BinderIpc, DeathNoticeAndLaterCallsFail)
{
    sp<IBinder> s = server("t.death");
    ASSERT_NE(s, nullptr);
    sp<DeathWaiter> w = new DeathWaiter();
    ASSERT_EQ(s->linkToDeath(w), OK);
    kill(mPids.back(), SIGKILL);
    EXPECT_TRUE(w->waitFor(60s));
    EXPECT_FALSE(s->isBinderAlive());
    Parcel d, r;
    EXPECT_EQ(s->transact(bt::kEcho, d, &r), DEAD_OBJECT);
    EXPECT_EQ(s->linkToDeath(new DeathWaiter()), DEAD_OBJECT);
    EXPECT_EQ(defaultServiceManager()->checkService(String16("t.death")), nullptr);
}

TEST_F(BinderIpc, DeadHoldersReferencesDrop)
{
    sp<IBinder> s = server("t.refs");
    ASSERT_NE(s, nullptr);
    struct Case {
        bool killServer;
    };
    for (const Case c : {Case{false}, Case{true}}) {
        sp<bt::CallBackTarget> target = new bt::CallBackTarget();
        wp<bt::CallBackTarget> weak = target;
        Parcel d, r;
        d.writeStrongBinder(target);
        ASSERT_EQ(s->transact(bt::kStore, d, &r), OK);
        d.freeData();
        target.clear();
        EXPECT_NE(weak.promote(), nullptr) << "the server still holds it";
        if (c.killServer) {
            kill(mPids.back(), SIGKILL);
        } else {
            Parcel d2, r2;
            ASSERT_EQ(s->transact(bt::kClear, d2, &r2), OK);
        }
        bool gone = false;
        for (int i = 0; i < 12000 && !gone; ++i) {  // up to a minute
            gone = weak.promote() == nullptr;
            if (!gone)
                std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(gone) << "kill=" << c.killServer;
    }
}

TEST_F(BinderIpc, TransactionLimits)
{
    sp<IBinder> s = server("t.limits");
    ASSERT_NE(s, nullptr);
    struct Case {
        size_t bytes;
        int fds;
        status_t want;
    };
    const int devnull = open("/dev/null", O_RDONLY);
    ASSERT_GE(devnull, 0);
    for (const Case c : {Case{ProcessState::kMaxTransactionData - 64 * 16, 64, OK},
                         Case{ProcessState::kMaxTransactionData + 4, 0, FAILED_TRANSACTION},
                         Case{16, 65, FAILED_TRANSACTION}}) {
        Parcel d, r;
        for (int i = 0; i < c.fds; ++i)
            d.writeFileDescriptor(devnull);
        std::vector<uint8_t> blob(c.bytes, 0x5A);
        d.write(blob.data(), blob.size());
        EXPECT_EQ(s->transact(bt::kEcho, d, &r), c.want) << c.bytes << " bytes, " << c.fds << " fds";
        if (c.want == OK) {
            EXPECT_EQ(r.dataSize(), d.dataSize());
        }
    }
    close(devnull);
    Parcel d, r;
    EXPECT_EQ(s->transact(bt::kCaller, d, &r), OK) << "the server goes on";
}

TEST_F(BinderIpc, MalformedMessageClosesOnlyThatConnection)
{
    sp<IBinder> s = server("t.bad");
    ASSERT_NE(s, nullptr);
    const std::string path = platform::sandbox_path("/dev/socket/binder/t.bad");
    const std::vector<std::vector<uint8_t>> garbage = {
        {1, 2, 3},                       // shorter than a header
        std::vector<uint8_t>(64, 0xFF),  // wrong magic
    };
    ASSERT_GE(path.size(), sizeof(sockaddr_un::sun_path));
    const int dir = open(path.substr(0, path.rfind('/')).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const std::string alias = "/proc/self/fd/" + std::to_string(dir) + "/t.bad";
    for (const auto &g : garbage) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        struct sockaddr_un a {};
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, alias.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(send(fd, g.data(), g.size(), 0), ssize_t(g.size()));
        char b;
        EXPECT_EQ(recv(fd, &b, 1, 0), 0) << "closed by the server";
        close(fd);
    }
    close(dir);
    Parcel d, r;
    d.writeInt32(5);
    EXPECT_EQ(s->transact(bt::kEcho, d, &r), OK);
    EXPECT_EQ(r.readInt32(), 5);
}

TEST_F(BinderIpc, ServiceNamesCannotLeaveTheRegistry)
{
    for (const char *bad : {"", "..", "a/b", "../x", "x y"})
        EXPECT_EQ(defaultServiceManager()->addService(String16(bad), new bt::TestService()), BAD_VALUE)
            << bad;
    EXPECT_EQ(defaultServiceManager()->checkService(String16("../etc")), nullptr);
}

}  // namespace
