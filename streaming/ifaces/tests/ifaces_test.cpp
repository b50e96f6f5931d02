// The entry and call-recorder interfaces between processes: token and
// caller checks, the default handler, null objects and the recorder's
// descriptor.
#include <velotra/IVelotraService.h>
#include <velotra/VelotraCallerCheck.h>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <platform/sandbox.h>
#include <platform/test_root.h>

#include "zygote.h"

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace android;
using namespace velotra;

namespace {

// Counts every call that reaches it; the counts come back through code 50.
struct Counts {
    std::atomic<int> calls{0};
};

class FakeRecorder : public BnVLCallRecorder {
public:
    void addAudio() override { ++calls; }
    int startRecording(int fd) override
    {
        ++calls;
        struct stat st;
        return fd >= 0 && fstat(fd, &st) == 0 ? int(st.st_size) : -9;
    }
    void stopRecording() override { ++calls; }
    void release() override { ++calls; }
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        if (code == 50 && IPCThreadState::self()->getCallingUid() == 0)
            return reply->writeInt32(calls);
        return BnVLCallRecorder::onTransact(code, data, reply, flags);
    }
    std::atomic<int> calls{0};
};

class FakeService : public BnVelotraService {
public:
    sp<IVLCallRecorder> getCallRecorder(bool) override { ++calls; return nullptr; }
    sp<IMediaManager> getVelotraManager(bool) override { ++calls; return nullptr; }
    sp<IIMSVideoPhone> getIMSVideoPhone() override { ++calls; return nullptr; }
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        if (code == 50 && IPCThreadState::self()->getCallingUid() == 0)
            return reply->writeInt32(calls);
        return BnVelotraService::onTransact(code, data, reply, flags);
    }
    std::atomic<int> calls{0};
};

// arg: "s|name|allowed uids" for a service, "r|..." for a recorder.
void serveMain(const char *arg)
{
    const std::string a = arg;
    const size_t bar = a.find('|', 2);
    const std::string name = a.substr(2, bar - 2);
    property_set("velotra.allowed_uids", bar == std::string::npos ? "" : a.c_str() + bar + 1);
    sp<ProcessState> ps = ProcessState::self();
    sp<IBinder> obj;
    if (a[0] == 's')
        obj = new FakeService();
    else
        obj = new FakeRecorder();
    defaultServiceManager()->addService(String16(name.c_str()), obj);
    ps->startThreadPool();
    IPCThreadState::self()->joinThreadPool();
}

pid_t serve(char kind, const std::string &name, const std::string &allowed = "")
{
    return bt::zygoteSpawn(serveMain, std::string(1, kind) + "|" + name + "|" + allowed);
}

// arg: "service|recorder|result path": calls every code as nobody.
void nobodyMain(const char *arg)
{
    const std::string a = arg;
    const size_t b1 = a.find('|'), b2 = a.find('|', b1 + 1);
    const std::string svcName = a.substr(0, b1), recName = a.substr(b1 + 1, b2 - b1 - 1);
    int32_t minusOnes = 0, total = 0;
    if (setgid(65534) == 0 && setuid(65534) == 0) {
        sp<IBinder> s = defaultServiceManager()->getService(String16(svcName.c_str()));
        sp<IBinder> r = defaultServiceManager()->getService(String16(recName.c_str()));
        const std::pair<sp<IBinder>, const String16 *> targets[] = {
            {s, &IVelotraService::descriptor}, {r, &IVLCallRecorder::descriptor}};
        for (const auto &t : targets) {
            for (uint32_t code : {1u, 2u, 3u, 4u, 5u, uint32_t(IBinder::INTERFACE_TRANSACTION)}) {
                Parcel d, rep;
                d.writeInterfaceToken(*t.second);
                d.writeInt32(0);
                ++total;
                minusOnes += t.first != nullptr && t.first->transact(code, d, &rep) == -1;
            }
        }
    }
    bt::writeResult(a.substr(b2 + 1), std::to_string(minusOnes) + " " + std::to_string(total));
}

sp<IBinder> waitFor(const char *name)
{
    for (int i = 0; i < 500; ++i) {
        sp<IBinder> b = defaultServiceManager()->checkService(String16(name));
        if (b != nullptr)
            return b;
        usleep(10000);
    }
    return nullptr;
}

int reached(const sp<IBinder> &b)
{
    Parcel d, r;
    b->transact(50, d, &r);
    return r.readInt32();
}

size_t openFds(pid_t pid)
{
    size_t n = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

class Ifaces : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const std::string root = platform_test::make_root("ifaces-test-");
        ASSERT_FALSE(root.empty());
        const char *tmpl = root.c_str();
        chmod(tmpl, 0755);
        setenv("PLATFORM_ROOT", tmpl, 1);
        const std::string results = std::string(tmpl) + "/results";
        mkdir(results.c_str(), 0777);
        chmod(results.c_str(), 0777);
        bt::zygoteStart();
    }
    void TearDown() override
    {
        for (pid_t p : pids)
            kill(p, SIGKILL);
    }
    std::vector<pid_t> pids;
};

TEST_F(Ifaces, WrongTokenAndUnknownCodes)
{
    pids.push_back(serve('s', "t.svc"));
    pids.push_back(serve('r', "t.rec"));
    sp<IBinder> svc = waitFor("t.svc"), rec = waitFor("t.rec");
    ASSERT_NE(svc, nullptr);
    ASSERT_NE(rec, nullptr);
    struct Case {
        sp<IBinder> target;
        uint32_t code;
    };
    const Case cases[] = {{svc, 2}, {svc, 3}, {svc, 4}, {rec, 1}, {rec, 2}, {rec, 3}, {rec, 4}};
    for (const Case &c : cases) {
        Parcel d, r;
        d.writeInterfaceToken(String16("tolquin.velotra.IMediaSession"));
        d.writeInt32(1);
        EXPECT_EQ(c.target->transact(c.code, d, &r), -1) << c.code;
        EXPECT_EQ(r.dataSize(), 0u);
    }
    EXPECT_EQ(reached(svc), 0);
    EXPECT_EQ(reached(rec), 0);
    for (uint32_t code : {1u, 5u, 77u}) {
        Parcel d, r;
        d.writeInterfaceToken(IVelotraService::descriptor);
        EXPECT_EQ(svc->transact(code, d, &r), UNKNOWN_TRANSACTION) << code;
    }
    Parcel d, r;
    EXPECT_EQ(rec->transact(5, d, &r), UNKNOWN_TRANSACTION);
    EXPECT_EQ(svc->getInterfaceDescriptor(), IVelotraService::descriptor);
    EXPECT_EQ(rec->getInterfaceDescriptor(), IVLCallRecorder::descriptor);
    EXPECT_EQ(reached(svc), 0);
}

TEST_F(Ifaces, NullObjectsAreNullInterfaces)
{
    pids.push_back(serve('s', "t.null"));
    sp<IVelotraService> s = interface_cast<IVelotraService>(waitFor("t.null"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getCallRecorder(true), nullptr);
    EXPECT_EQ(s->getVelotraManager(false), nullptr);
    EXPECT_EQ(s->getIMSVideoPhone(), nullptr);
    EXPECT_EQ(reached(IInterface::asBinder(s)), 3);
    // In one process the object itself comes back.
    sp<FakeService> local = new FakeService();
    EXPECT_EQ(interface_cast<IVelotraService>(sp<IBinder>(local)).get(),
              static_cast<IVelotraService *>(local.get()));
    EXPECT_EQ(interface_cast<IVelotraService>(nullptr), nullptr);
}

TEST_F(Ifaces, StartRecordingLeavesNoDescriptorBehind)
{
    const pid_t pid = serve('r', "t.fdrec");
    pids.push_back(pid);
    sp<IVLCallRecorder> r = interface_cast<IVLCallRecorder>(waitFor("t.fdrec"));
    ASSERT_NE(r, nullptr);
    const std::string path = platform::sandbox_path("/rec.bin");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    r->addAudio();  // settles the server's connections first
    const size_t before = openFds(pid);
    EXPECT_EQ(r->startRecording(fd), 5) << "the recorder saw the same file";
    EXPECT_EQ(openFds(pid), before);
    r->stopRecording();
    r->release();
    EXPECT_EQ(reached(IInterface::asBinder(r)), 4);
    close(fd);
}

TEST_F(Ifaces, UnadmittedCallerGetsMinusOneFromEveryCode)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to change uid";
    struct Case {
        const char *allowed;
        bool admitted;
    };
    int n = 0;
    for (const Case c : {Case{"", false}, Case{"1000, 65534", true}, Case{"65534x,6553", false}}) {
        const std::string svcName = "t.adm.s" + std::to_string(n), recName = "t.adm.r" + std::to_string(n);
        const std::string result = platform::sandbox_path("/results/adm") + std::to_string(n);
        ++n;
        pids.push_back(serve('s', svcName, c.allowed));
        pids.push_back(serve('r', recName, c.allowed));
        ASSERT_NE(waitFor(svcName.c_str()), nullptr);
        ASSERT_NE(waitFor(recName.c_str()), nullptr);
        bt::zygoteSpawn(nobodyMain, svcName + "|" + recName + "|" + result);
        int got[2] = {-5, -5};
        ASSERT_EQ(sscanf(bt::waitResult(result).c_str(), "%d %d", &got[0], &got[1]), 2);
        EXPECT_EQ(got[1], 12);
        // Admitted, the unused codes get the default handler's -74.
        EXPECT_EQ(got[0], c.admitted ? 0 : 12) << "allowed=\"" << c.allowed << "\"";
    }
}

TEST(CallerCheck, AllowedListParsing)
{
    struct Case {
        const char *list;
        uid_t uid;
        bool admitted;
    };
    const Case cases[] = {
        {"", 0, true},          {"", 1000, false},         {"1000", 1000, true},
        {"10,1000 20", 20, true}, {"1000x", 1000, false},   {"-1000", 1000, false},
        {"+1000", 1000, false}, {"99999999999999999999", 1000, false}, {"1000,", 1001, false},
    };
    for (const Case &c : cases) {
        property_set("velotra.allowed_uids", c.list);
        EXPECT_EQ(uidAdmitted(c.uid), c.admitted) << "\"" << c.list << "\" uid " << c.uid;
    }
    EXPECT_TRUE(uidAdmitted(getuid()));
    property_set("velotra.allowed_uids", "");
}

}  // namespace
