/* The link against a simulated CP on a raw pty. The tests share one
 * process state and run in order: the first ones see a link that is not
 * ready yet. */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>

#include <platform/log_capture.h>

#include "cp_sim.h"
#include "cpbinder/Binder.h"

using namespace velotra;
using Clock = std::chrono::steady_clock;

namespace {

// Shared by all tests. Script and recorded frames stay as the previous test left them, so each
// test that relies on them sets its own script and clears the frames first.
CpSim *gSim;

size_t countLines(const std::vector<std::string> &lines, const std::string &s)
{
    size_t n = 0;
    for (auto &l : lines)
        n += l.find(s) != std::string::npos;
    return n;
}

// Frame bytes without the sender's local addresses.
std::vector<uint8_t> noAddr(SimFrame f)
{
    // Words 9 and 10 hold addresses that differ from run to run. The frame is passed by value, so
    // the recorded one keeps them.
    f.w[9] = f.w[10] = 0;
    return f.bytes();
}

// Opens the link once for the whole run, without installing a script: the CP's behaviour is up to
// each test. The tty is mapped before ProcessState is asked for its descriptor, and the path can
// go afterwards because the open descriptor does not depend on it.
class Env : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::log_set_stderr_priority(5);
        gSim = new CpSim();
        mapCpTty(*gSim);
        ASSERT_GE(ProcessState::self(true)->fd(), 0);
        std::string root = getenv("PLATFORM_ROOT");
        unlink((root + "/dev/cpdatatty2").c_str());
        rmdir((root + "/dev").c_str());
        rmdir(root.c_str());
    }
};
::testing::Environment *const gEnv = ::testing::AddGlobalTestEnvironment(new Env);

// A local object for the CP to call. Code 7 returns its argument plus one and the caller's uid, so
// one reply shows that the data arrived and whose identity the call ran under. Other codes fall
// through to BBinder. The counter is atomic because calls are served on another thread than the
// test's.
class Counter : public BBinder {
public:
    std::atomic<int> calls{0};

protected:
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags) override
    {
        if (code == 7) {
            ++calls;
            reply->writeInt32(data.readInt32() + 1);
            reply->writeInt32(IPCThreadState::self()->getCallingUid());
            return NO_ERROR;
        }
        return BBinder::onTransact(code, data, reply, flags);
    }
};

// Has to run first, while the link is not ready. A call on such a link pings the CP before sending
// anything; with no answer it gives up after about a second, and the only frame the CP sees is the
// ping.
TEST(CpLink, SilentCpFailsPingAfterOneSecond)
{
    gSim->setScript(nullptr);
    gSim->clear();
    Parcel data, reply;
    data.writeInt32(1);
    platform::log_capture_begin();
    auto t0 = Clock::now();
    EXPECT_EQ(IPCThreadState::self()->transact(5, 1, data, &reply, 0), UNKNOWN_ERROR);
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    auto lines = platform::log_capture_end();
    // The lower bound shows that the call really waited for the ping; the upper one leaves room
    // for a slow machine.
    EXPECT_GE(s, 0.9);
    EXPECT_LT(s, 3.0);
    EXPECT_EQ(reply.dataAvail(), 0u);  // positioned after the -1: reads give 0
    reply.setDataPosition(0);
    EXPECT_EQ(reply.readInt32(), -1);
    EXPECT_EQ(countLines(lines, "ping cp failed!"), 1u);
    ASSERT_TRUE(gSim->waitFrames(1));
    auto f = gSim->frames();
    ASSERT_EQ(f.size(), 1u);  // the request itself is not sent
    EXPECT_EQ(f[0].code(), 10000u);
}

// Relies on the previous test leaving the link not ready. The echo script now answers the ping, so
// the call goes on and two frames arrive in order: ping, then request.
TEST(CpLink, FirstCallPingsThenSendsRequest)
{
    gSim->clear();
    gSim->setScript(CpSim::echo);
    Parcel data, reply;
    data.writeInt32(0x11223344);
    EXPECT_EQ(IPCThreadState::self()->transact(5, 9, data, &reply, 0), NO_ERROR);
    EXPECT_EQ(reply.readInt32(), 0x11223344);
    auto f = gSim->frames();
    ASSERT_EQ(f.size(), 2u);
    // The ping: handle 0, code 10000, flags 0, no data.
    EXPECT_EQ(f[0].bytes(), simFrame(0x6300, 0, 10000, 0, {}));
    std::vector<uint8_t> req = simFrame(0x6300, 5, 9, 0x10, le32(0x11223344));
    auto got = f[1].bytes();
    // Everything but the sender's local addresses.
    memcpy(&req[36], &got[36], 4);
    EXPECT_EQ(got, req);
    EXPECT_EQ(f[1].w[10], 0u);
}

TEST(CpLink, ApAnswersPingLookupAndRelease)
{
    gSim->setScript(nullptr);
    gSim->clear();
    // The roles are reversed here: the CP sends requests and the AP answers them. A two-way ping
    // of handle 0 is answered with 10001.
    gSim->send(simFrame(0x6300, 0, 10000, 0x10, {}));
    ASSERT_TRUE(gSim->waitFrames(1));
    EXPECT_EQ(noAddr(gSim->frames()[0]), simFrame(0x6301, ~0u, 0, 0, le32(10001)));
    // One-way ping: no answer; the lookup that follows is answered 0.
    gSim->clear();
    gSim->send(simFrame(0x6300, 0, 10000, 0x11, {}));
    // The name goes as its length 6 without the NUL, then the letters, a NUL and one byte of
    // padding, 8 bytes in all.
    std::vector<uint8_t> lookup = le32(2);
    auto n = le32(6);
    lookup.insert(lookup.end(), n.begin(), n.end());
    const char name[8] = "Nobody";
    lookup.insert(lookup.end(), name, name + 8);
    gSim->send(simFrame(0x6300, 0, 2, 0x10, lookup));
    ASSERT_TRUE(gSim->waitFrames(1));
    // Gives a wrong answer to the one-way ping time to turn up; the size check below would then
    // see two frames.
    usleep(50000);
    auto f = gSim->frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].cmd(), 0x6301u);
    EXPECT_EQ(f[0].int0(), 0);

    // A registered local object: a lookup hands it over, a two-way call reaches it
    // with the radio uid, a two-way release is answered 0.
    android::sp<Counter> obj = new Counter();
    // Registered under the name that was just answered with 0, so the same lookup bytes now return
    // a non-zero handle.
    ASSERT_EQ(ServiceManager::getInstance().addService("Nobody", obj.get()), 0);
    gSim->clear();
    gSim->send(simFrame(0x6300, 0, 2, 0x10, lookup));
    ASSERT_TRUE(gSim->waitFrames(1));
    int32_t handle = gSim->frames()[0].int0();
    ASSERT_NE(handle, 0);
    gSim->clear();
    // Four two-way requests are sent back to back, and their replies are matched by position: f[0]
    // to the call, f[1] to the ping, f[2] to the unknown code, f[3] to the release.
    gSim->send(simFrame(0x6300, uint32_t(handle), 7, 0x10, le32(41)));
    gSim->send(simFrame(0x6300, uint32_t(handle), PING_TRANSACTION, 0x10, {}));
    gSim->send(simFrame(0x6300, uint32_t(handle), 0x1234, 0x10, {}));
    gSim->send(simFrame(0x6300, uint32_t(handle), 0, 0x10, {}));
    ASSERT_TRUE(gSim->waitFrames(4));
    f = gSim->frames();
    // Two words are expected: 41 + 1 = 42, and after it the uid.
    ASSERT_EQ(f[0].data.size(), 8u);
    EXPECT_EQ(f[0].int0(), 42);
    int32_t uid;
    memcpy(&uid, f[0].data.data() + 4, 4);
    EXPECT_EQ(uid, kCpCallingUid);
    EXPECT_EQ(f[1].int0(), 0);                        // PING of a local object
    EXPECT_EQ(f[2].flags(), 0x08u);                   // unknown code: status reply
    EXPECT_EQ(f[2].int0(), UNKNOWN_TRANSACTION);
    EXPECT_EQ(f[3].int0(), 0);                        // release
    // Only the code 7 request counts; the ping, the unknown code and the release did not reach
    // that branch.
    EXPECT_EQ(obj->calls.load(), 1);
    // A second release: the peer held one reference only.
    gSim->clear();
    platform::log_capture_begin();
    // The release above already gave back the one reference from the lookup. This one is still
    // answered with 0, but it is logged and has no reference left to take away.
    gSim->send(simFrame(0x6300, uint32_t(handle), 0, 0x10, {}));
    ASSERT_TRUE(gSim->waitFrames(1));
    EXPECT_EQ(countLines(platform::log_capture_end(), "without a reference handed over"), 1u);
    EXPECT_EQ(gSim->frames()[0].int0(), 0);
    // An unknown handle gets a status reply of UNKNOWN_ERROR.
    gSim->clear();
    gSim->send(simFrame(0x6300, 0x7777, 7, 0x10, {}));
    ASSERT_TRUE(gSim->waitFrames(1));
    EXPECT_EQ(gSim->frames()[0].flags(), 0x08u);
    EXPECT_EQ(gSim->frames()[0].int0(), UNKNOWN_ERROR);
}

// Two replies without usable data. The parcel is filled with 77 beforehand to show that neither an
// empty reply nor a status reply overwrites what the caller's parcel already holds.
TEST(CpLink, EmptyAndStatusReplies)
{
    gSim->setScript([](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        if (f.code() == 1)
            return {simFrame(0x6301, ~0u, 0, 0, {})};
        return {simFrame(0x6301, ~0u, 0, 0x08, le32(-22))};
    });
    Parcel data, reply;
    reply.writeInt32(77);
    EXPECT_EQ(IPCThreadState::self()->transact(5, 1, data, &reply, 0), NO_ERROR);
    EXPECT_EQ(reply.dataSize(), 4u);
    reply.setDataPosition(0);
    EXPECT_EQ(reply.readInt32(), 77);
    reply.setDataPosition(0);
    // The status travels in a frame flagged 0x08. It becomes the result of the call and is also
    // kept as the parcel's error.
    EXPECT_EQ(IPCThreadState::self()->transact(5, 2, data, &reply, 0), -22);
    EXPECT_EQ(reply.errorCheck(), -22);
    EXPECT_EQ(reply.readInt32(), 77);
}

TEST(CpLink, ProxiesAndReleases)
{
    gSim->setScript(CpSim::echo);
    gSim->clear();
    {
        // The proxy for handle 0 is dropped at once and must send nothing: the three frames
        // counted below are the ping and the two releases of handle 9.
        android::sp<IBinder> zero = ProcessState::self()->getContextObject(nullptr);
    }
    // The same handle twice, as if the CP had handed over two references. Each read makes its own
    // proxy, and each proxy later sends its own one-way release, so the two sides' counts agree.
    Parcel in;
    in.writeInt32(9);
    in.writeInt32(9);
    in.setDataPosition(0);
    {
        android::sp<IBinder> a = in.readStrongBinder();
        android::sp<IBinder> b = in.readStrongBinder();
        ASSERT_NE(a, nullptr);
        EXPECT_NE(a.get(), b.get());
        EXPECT_EQ(a->pingBinder(), NOT_ENOUGH_DATA);  // echo of an empty parcel: no data
    }
    ASSERT_TRUE(gSim->waitFrames(3));
    usleep(50000);
    auto f = gSim->frames();
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0].code(), PING_TRANSACTION);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(f[i].handle(), 9u);
        EXPECT_EQ(f[i].code(), 0u);
        EXPECT_EQ(f[i].flags(), 0x11u);
    }
    android::sp<BBinder> local = new BBinder();
    Parcel r;
    // A local object answers a ping itself with 0, without using the link, and refuses a code it
    // does not know.
    EXPECT_EQ(local->transact(PING_TRANSACTION, Parcel(), &r), 0);
    EXPECT_EQ(r.readInt32(), 0);
    EXPECT_EQ(local->transact(0x4242, Parcel(), &r), UNKNOWN_TRANSACTION);
}

// A two-way call stays open while its reply is held back. A one-way call from another thread has
// to return in the meantime, since it does not wait for a reply.
TEST(CpLink, OneWayPassesAHeldCallLock)
{
    std::atomic<bool> release{false};
    gSim->setScript([&](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        if (f.code() == 3) {
            // Holds the script, and with it the simulator's reader, until the test lets go.
            while (!release)
                usleep(1000);
            return {simFrame(0x6301, ~0u, 0, 0, le32(3))};
        }
        return {};
    });
    gSim->clear();
    std::thread slow([] {
        Parcel d, r;
        EXPECT_EQ(IPCThreadState::self()->transact(5, 3, d, &r, 0), NO_ERROR);
        EXPECT_EQ(r.readInt32(), 3);
    });
    // Makes sure that the slow call is really under way before the one-way call is tried.
    ASSERT_TRUE(gSim->waitFrames(1));
    Parcel d;
    d.writeInt32(1);
    // The sim's reader is blocked in the script: the one-way frame sits in the pty.
    EXPECT_EQ(IPCThreadState::self()->transact(5, 4, d, nullptr, FLAG_ONEWAY), NO_ERROR);
    // Must come before the join: the slow thread ends only after its reply, which the script
    // withholds until this is set.
    release = true;
    slow.join();
    ASSERT_TRUE(gSim->waitFrames(2));
    EXPECT_EQ(gSim->frames()[1].code(), 4u);
}

TEST(CpLink, GetServiceOfMissingNameLooksUpFiveTimes)
{
    // Answering the lookup with handle 0 means that the service does not exist, so getService
    // tries again, logs one waiting line per attempt and finally returns null.
    gSim->setScript([](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        if (f.code() == 2)
            return {simFrame(0x6301, ~0u, 0, 0, le32(0))};
        return {};
    });
    gSim->clear();
    platform::log_capture_begin();
    EXPECT_EQ(defaultServiceManager()->getService("Velotra.Media"), nullptr);
    auto lines = platform::log_capture_end();
    EXPECT_EQ(countLines(lines, "Waiting for service Velotra.Media..."), 5u);
    auto f = gSim->frames();
    ASSERT_EQ(f.size(), 5u);
    std::vector<uint8_t> expect = le32(2);
    auto n = le32(14);
    expect.insert(expect.end(), n.begin(), n.end());
    const char name[16] = "Velotra.Media";
    expect.insert(expect.end(), name, name + 16);
    // Each attempt has to repeat the same lookup to handle 0, byte for byte.
    for (auto &x : f) {
        EXPECT_EQ(x.handle(), 0u);
        EXPECT_EQ(x.code(), 2u);
        EXPECT_EQ(x.data, expect);
    }
}

TEST(CpLink, LateReplyNeverAnswersTheNextCall)
{
    // Shortens the wait for the call that gets no answer. The setting applies to the whole process
    // and is put back at the end of the test.
    ProcessState::setCallTimeoutMs(300);
    std::atomic<int> step{0};
    gSim->setScript([&](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        if (f.handle() == 0 && f.code() == 10000)
            return {simFrame(0x6301, ~0u, 0, 0, le32(10001))};
        if (f.code() == 20)
            return {};  // answered late, below
        return {simFrame(0x6301, ~0u, 0, 0, f.data)};
    });
    gSim->clear();
    Parcel d, r;
    d.writeInt32(20);
    // Running into the timeout also marks the link as not ready, so the next call has to ping
    // first.
    EXPECT_EQ(IPCThreadState::self()->transact(5, 20, d, &r, 0), UNKNOWN_ERROR);
    // Reply frames do not say which call they belong to. Nobody is waiting for this one, so it
    // must be dropped: if it were kept, the next call would read 666 instead of 21.
    gSim->send(simFrame(0x6301, ~0u, 0, 0, le32(666)));  // the late reply
    usleep(100000);
    Parcel d2, r2;
    d2.writeInt32(21);
    EXPECT_EQ(IPCThreadState::self()->transact(5, 21, d2, &r2, 0), NO_ERROR);
    EXPECT_EQ(r2.readInt32(), 21);
    auto f = gSim->frames();
    // The three frames are the unanswered call, the new ping and the second call.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1].code(), 10000u);  // pinged again
    ProcessState::setCallTimeoutMs(5000);
    (void)step;
}

// Eight threads write requests while the AP also answers the CP's pings over the same link. Frames
// must not mix, and each reply must go to the thread that is waiting for it.
TEST(CpLink, EightThreadsWhileCpSendsRequests)
{
    gSim->setScript(CpSim::echo);
    gSim->clear();
    std::atomic<bool> stop{false};
    std::thread cp([&] {
        while (!stop) {
            gSim->send(simFrame(0x6300, 0, 10000, 0x10, {}));
            usleep(500);
        }
    });
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([t, &bad] {
            for (int i = 0; i < 40; ++i) {
                Parcel d, r;
                // The length varies from 1 word to 1 + 6 * 9 = 55 words. The value t * 1000 + i is
                // different for every thread and round, so a reply that went to the wrong caller
                // fails the comparison.
                for (int k = 0; k < 1 + (i % 7) * 9; ++k)
                    d.writeInt32(t * 1000 + i);
                // Every fifth round is one-way, 8 of the 40, so calls with and without a reply
                // alternate on the link.
                if (i % 5 == 0) {
                    IPCThreadState::self()->transact(6, 8, d, nullptr, FLAG_ONEWAY);
                    continue;
                }
                if (IPCThreadState::self()->transact(6, 8, d, &r, 0) != NO_ERROR || r.dataSize() != d.dataSize() ||
                    memcmp(r.data(), d.data(), d.dataSize()) != 0)
                    ++bad;
            }
        });
    for (auto &t : ts)
        t.join();
    // The pings go on until all workers are done. The thread has to be joined before the test
    // ends, since it uses the local flag.
    stop = true;
    cp.join();
    EXPECT_EQ(bad.load(), 0);
    // Every frame the sim parsed is whole: commands and sizes are sane.
    for (auto &f : gSim->frames()) {
        EXPECT_TRUE(f.cmd() == 0x6300 || f.cmd() == 0x6301);
        if (f.cmd() == 0x6301) {
            EXPECT_EQ(f.int0(), 10001);
        }
    }
}

// Records what dump receives. It is called on a thread other than the test's, so the fields are
// guarded by m; calls is atomic because the test polls it without the lock.
class Dumper : public BBinder {
public:
    std::mutex m;
    int fd = 0;
    std::vector<std::string> args;
    std::atomic<int> calls{0};
    status_t dump(int f, const android::Vector<android::String16> &a) override
    {
        std::lock_guard<std::mutex> l(m);
        fd = f;
        args.clear();
        for (size_t i = 0; i < a.size(); ++i)
            args.push_back(a[i].toString8().c_str());
        // Counted last and still under the lock: a test that sees the new number and then takes
        // the lock finds complete arguments.
        ++calls;
        return NO_ERROR;
    }
};

// Lets Parcel produce the bytes, so length, terminator and padding follow the same layout that the
// AP writes.
std::vector<uint8_t> string16(const char *s)
{
    Parcel p;
    p.writeString16(android::String16(s));
    return std::vector<uint8_t>(p.data(), p.data() + p.dataSize());
}

// DUMP from the CP: its descriptor object arrives as 16 bytes that name
// nothing here; the count and the texts after it reach dump.
TEST(CpLink, DumpFromTheCp)
{
    gSim->setScript(nullptr);
    android::sp<Dumper> obj = new Dumper();
    const int32_t handle = ProcessState::self()->exportObject(obj.get());
    // The count is what the CP claims and texts is what it really sends. got holds the strings
    // that must reach dump when the two disagree.
    struct Case {
        int32_t count;
        std::vector<const char *> texts;
        std::vector<std::string> got;
        size_t tail = 0;  // bytes after the texts, too few for a length
    } cases[] = {
        {2, {"-a", "\xF0\x9F\x98\x80"}, {"-a", "\xF0\x9F\x98\x80"}},
        {1000, {"x"}, {"x"}},  // stops where the data ends
        {0, {"ignored"}, {}},
        {INT32_MAX, {"x"}, {"x"}, 2},  // and at a rest no string can start in
    };
    int sent = 0;
    for (const Case &c : cases) {
        std::vector<uint8_t> data(16, 0);
        // The descriptor object takes the first 16 bytes of the request, ahead of the count.
        const uint32_t fdObject[4] = {kTypeFd, 0x17F, 1, 0};
        memcpy(data.data(), fdObject, 16);
        auto n = le32(c.count);
        data.insert(data.end(), n.begin(), n.end());
        for (const char *t : c.texts) {
            auto b = string16(t);
            data.insert(data.end(), b.begin(), b.end());
        }
        // With a tail of 2 the data ends in a rest shorter than the 4 bytes of a length word, so
        // the reading has to stop there although the count asks for more.
        data.insert(data.end(), c.tail, 0);
        gSim->clear();
        gSim->send(simFrame(0x6300, uint32_t(handle), DUMP_TRANSACTION, 0x10, data));
        // The answers to the last test's pings may still come in first:
        // the call itself is waited for, and its reply after it.
        ++sent;
        // Polls for up to 30 seconds and leaves the loop as soon as the call is in.
        for (int i = 0; i < 30000 && obj->calls.load() < sent; ++i)
            usleep(1000);
        ASSERT_EQ(obj->calls.load(), sent);
        ASSERT_TRUE(gSim->waitFrames(1));
        EXPECT_EQ(gSim->frames()[0].cmd(), 0x6301u);
        std::lock_guard<std::mutex> l(obj->m);
        EXPECT_EQ(obj->fd, BAD_TYPE);  // never a descriptor number taken from the CP's bytes
        EXPECT_EQ(obj->args, c.got);
    }
    EXPECT_EQ(obj->calls.load(), 4);
}

// dump on a proxy: DUMP with the descriptor object, the count and the texts.
TEST(CpLink, DumpOnAProxy)
{
    gSim->setScript(CpSim::echo);
    gSim->clear();
    android::sp<IBinder> proxy = ProcessState::self()->getStrongProxyForHandle(12);
    // The expected size is 16 for the descriptor object, 4 for the count and 12 for "all": a
    // length word and four two-byte units with the NUL.
    android::Vector<android::String16> args;
    args.add(android::String16("all"));
    EXPECT_EQ(proxy->dump(1, args), NO_ERROR);
    ASSERT_TRUE(gSim->waitFrames(1));
    SimFrame f = gSim->frames()[0];
    EXPECT_EQ(f.handle(), 12u);
    EXPECT_EQ(f.code(), uint32_t(DUMP_TRANSACTION));
    EXPECT_EQ(f.w[8], 4u);  // one object recorded; its offset is not sent
    ASSERT_EQ(f.data.size(), 16u + 4u + 12u);
    uint32_t type;
    memcpy(&type, f.data.data(), 4);
    EXPECT_EQ(type, uint32_t(kTypeFd));
    int32_t count;
    memcpy(&count, f.data.data() + 16, 4);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::vector<uint8_t>(f.data.begin() + 20, f.data.end()), string16("all"));
    // The death-notice calls are answered locally: a proxy gives DEAD_OBJECT and NAME_NOT_FOUND, a
    // local object INVALID_OPERATION.
    EXPECT_EQ(proxy->linkToDeath(nullptr), DEAD_OBJECT);
    EXPECT_EQ(proxy->unlinkToDeath(nullptr), NAME_NOT_FOUND);
    android::sp<BBinder> local = new BBinder();
    EXPECT_EQ(local->linkToDeath(nullptr), INVALID_OPERATION);
    EXPECT_EQ(local->findObject(this), nullptr);
}

TEST(CpLink, ListServiceNames)
{
    // The number of services the CP pretends to have; a negative value means that there is no end.
    // It is atomic because the script reads it while the test changes it.
    std::atomic<int> answered{3};
    gSim->setScript([&](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        // One-way frames, such as releases of the proxies used here, get no answer: a reply would
        // have no call waiting for it.
        if (f.code() != 4 || (f.flags() & 1))
            return {};
        // Token (policy, descriptor), then the index.
        Parcel p;
        p.setData(f.data.data(), f.data.size());
        p.readInt32();
        if (p.readString16() != android::String16("android.os.IServiceManager"))
            return {simFrame(0x6301, ~0u, 0, 0x08, le32(-1))};
        const int32_t n = p.readInt32();
        // With three services, indexes 0 to 2 return "svc0" to "svc2" and index 3 returns
        // NAME_NOT_FOUND, which ends the list. That makes four requests for three names.
        if (answered.load() >= 0 && n >= answered.load())
            return {simFrame(0x6301, ~0u, 0, 0x08, le32(NAME_NOT_FOUND))};
        const std::string name = "svc" + std::to_string(n);
        return {simFrame(0x6301, ~0u, 0, 0, string16(name.c_str()))};
    });
    gSim->clear();
    android::Vector<android::String16> names = defaultServiceManager()->listServiceNames();
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[2], android::String16("svc2"));
    size_t requests = 0;
    for (auto &f : gSim->frames())
        requests += f.code() == 4;
    EXPECT_EQ(requests, 4u);
    // A CP that names services without end: the list stops at its bound.
    answered = -1;
    gSim->clear();
    names = defaultServiceManager()->listServiceNames();
    EXPECT_EQ(names.size(), size_t(BpServiceManager::kMaxServiceNames));
    // A reply without a name ends the list.
    gSim->setScript([](const SimFrame &f) -> std::vector<std::vector<uint8_t>> {
        if (f.code() != 4)
            return {};
        return {simFrame(0x6301, ~0u, 0, 0, {})};
    });
    EXPECT_EQ(defaultServiceManager()->listServiceNames().size(), 0u);
}

// A weak proxy sends its release when the strong reference taken from it goes.
TEST(CpLink, WeakProxyReleasesOnce)
{
    gSim->setScript(CpSim::echo);
    gSim->clear();
    // No strong reference exists yet, but the first promotion still succeeds and brings the proxy
    // to life.
    android::wp<IBinder> w = ProcessState::self()->getWeakProxyForHandle(21);
    {
        android::sp<IBinder> p = w.promote();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->remoteBinder()->handle(), 21);
    }
    ASSERT_TRUE(gSim->waitFrames(1));
    usleep(50000);
    auto f = gSim->frames();
    // Taking and dropping the strong reference causes exactly one release. After that the object
    // is gone and the weak reference can no longer be promoted.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].handle(), 21u);
    EXPECT_EQ(f[0].code(), 0u);
    EXPECT_EQ(w.promote(), nullptr);
}

}  // namespace
