/* velotra-host --cp-tty against the scripted CP of this process, driven
 * by binder-call from other processes: CP-mode managers forward to the CP,
 * the CP's log lines reach the host's log, and a CP that does not answer
 * holds up only the CP-mode callers.
 *   cp_host_test VELOTRA_HOST BINDER_CALL */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <velotra/IMediaManager.h>
#include <velotra/IMediaSession.h>
#include <velotra/IMediaStream.h>
#include <velotra/IVLNotify.h>
#include <velotra/IVelotraService.h>

#include "cp_sim.h"

namespace {

std::string gHost, gCall;

const std::string kSvc = "t:media.setting.IVelotraService";
const std::string kMgr = "t:tolquin.velotra.IMediaManager";

struct Child {
    pid_t pid = -1;
    int out = -1;
    bool running()
    {
        int st;
        return pid > 0 && waitpid(pid, &st, WNOHANG) == 0;
    }
    std::string finish()
    {
        std::string s;
        char buf[4096];
        ssize_t n;
        while (out >= 0 && (n = read(out, buf, sizeof buf)) > 0)
            s.append(buf, size_t(n));
        if (out >= 0)
            close(out);
        out = -1;
        if (pid > 0)
            waitpid(pid, nullptr, 0);
        pid = -1;
        return s;
    }
    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        if (out >= 0)
            close(out);
        out = -1;
    }
    ~Child() { kill(); }
};

// Starts argv with stdout on a pipe and stderr into errPath.
void spawn(Child *c, const std::vector<std::string> &args, const std::string &errPath)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(p[1], 1);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        close(p[0]);
        std::vector<char *> v;
        for (auto &a : args)
            v.push_back(const_cast<char *>(a.c_str()));
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
    }
    close(p[1]);
    c->pid = pid;
    c->out = p[0];
}

// One binder-call run: its lines.
std::vector<std::string> call(const std::string &dir, const std::vector<std::string> &txns)
{
    Child c;
    std::vector<std::string> args{gCall};
    args.insert(args.end(), txns.begin(), txns.end());
    spawn(&c, args, dir + "/call.err");
    std::istringstream in(c.finish());
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    return lines;
}

std::vector<std::string> split(const std::string &s)
{
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string w; in >> w;)
        v.push_back(w);
    return v;
}

// Manager of a mode, then the transactions on it ("CODE ITEM..." each).
std::vector<std::string> managerCalls(bool cp, const std::vector<std::string> &txns)
{
    std::vector<std::string> a = {"Velotra.Media", "3", kSvc, cp ? "i:1" : "i:0"};
    for (auto &t : txns) {
        a.push_back("--");
        a.push_back("@1");
        for (auto &w : split(t))
            a.push_back(w);
    }
    return a;
}

std::string fileText(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class CpHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/cp-host-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        chmod(dir_.c_str(), 0755);
        setenv("PLATFORM_ROOT", dir_.c_str(), 1);
        cp_.reset(new CpEngine(sim_));
    }
    void TearDown() override
    {
        host_.kill();
        cp_.reset();
        if (getenv("KEEP_CP_HOST")) return;
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0)
            ADD_FAILURE() << "cleanup";
    }
    void startHost(int callTimeoutMs = 0)
    {
        // Device paths of the host lie under PLATFORM_ROOT.
        mkdir((dir_ + "/dev").c_str(), 0755);
        ASSERT_EQ(symlink(sim_.slaveName().c_str(), (dir_ + "/dev/cptty").c_str()), 0);
        std::vector<std::string> a{gHost, "--cp-tty", "/dev/cptty"};
        if (callTimeoutMs)
            a.insert(a.end(), {"--cp-call-timeout", std::to_string(callTimeoutMs)});
        spawn(&host_, a, hostLog());
        char line[16] = {};
        size_t n = 0;
        while (n < 6 && read(host_.out, line + n, 1) == 1)
            ++n;
        ASSERT_STREQ(line, "ready\n");
    }
    std::string hostLog() const { return dir_ + "/host.err"; }

    CpSim sim_;
    std::unique_ptr<CpEngine> cp_;
    Child host_;
    std::string dir_;
};

TEST_F(CpHost, ManagerForwardsAndLogsComeBack)
{
    startHost();
    cp_->answer(CpEngine::kManager, 5, le32(77));
    auto out = call(dir_, managerCalls(true, {"5 " + kMgr + " i:12", "11 " + kMgr + " i:1"}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], "2 0 4d000000 -");
    EXPECT_EQ(out[2], "3 0 00000000 -");
    auto gm = cp_->requests(CpEngine::kManager, 5);
    ASSERT_EQ(gm.size(), 1u);
    EXPECT_EQ(gm[0].args(), le32(12));
    EXPECT_EQ(cp_->requests(CpEngine::kManager, 12).size(), 1u);  // EnableVoLTE, the CP's code 12

    // Key 1000 is 1: the manager handed its log proxy to the CP.
    const uint32_t logger = cp_->loggerHandle();
    ASSERT_NE(logger, 0u);
    cp_->printProxy(logger, 4, "CpEngine", "media up, %s as text");
    cp_->printProxy(logger, 9, "CpEngine", "odd priority");
    for (int i = 0; i < 100 && fileText(hostLog()).find("odd priority") == std::string::npos; ++i)
        usleep(20000);
    const std::string log = fileText(hostLog());
    EXPECT_NE(log.find("I/CpEngine: media up, %s as text\n"), std::string::npos);
    EXPECT_NE(log.find("I/CpEngine: odd priority\n"), std::string::npos);

    // The same CP-mode object for a second client; the AP mode its own.
    out = call(dir_, managerCalls(false, {"5 " + kMgr + " i:1000"}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "2 0 01000000 -");
    EXPECT_EQ(cp_->requests(CpEngine::kService, 2).size(), 1u);
}

TEST_F(CpHost, NoLogProxyWhileKey1000IsOff)
{
    startHost();
    auto out = call(dir_, managerCalls(false, {"6 " + kMgr + " i:1000 i:0", "5 " + kMgr + " i:1000"}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2], "3 0 00000000 -");
    out = call(dir_, managerCalls(true, {"5 " + kMgr + " i:3"}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(cp_->requests(CpEngine::kManager, 5).size(), 1u);
    EXPECT_TRUE(cp_->requests(CpEngine::kManager, 10).empty());
    EXPECT_EQ(cp_->loggerHandle(), 0u);
}

TEST_F(CpHost, SilentCpHoldsOnlyCpModeCallers)
{
    // A CP that answers nothing: the CP-mode manager is still looking for
    // the CP's service while AP-mode managers and their calls answer.
    cp_->setSilent(true);
    startHost();
    Child cpCaller;
    std::vector<std::string> a{gCall};
    for (auto &w : managerCalls(true, {"5 " + kMgr + " i:12"}))
        a.push_back(w);
    spawn(&cpCaller, a, dir_ + "/cpcall.err");
    ASSERT_TRUE(sim_.waitFrames(1, 5000));  // the lookup's first ping
    auto out = call(dir_, managerCalls(false, {"5 " + kMgr + " i:12"}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "2 0 f4010000 -");
    out = call(dir_, {"Velotra.Media", "4", kSvc});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 4), "1 0 ");
    EXPECT_TRUE(cpCaller.running());  // still waiting for the CP
}

TEST_F(CpHost, CpModeCallsEndWithinTheirBound)
{
    // The CP answers the lookup and then stops answering its objects.
    startHost(300);
    auto out = call(dir_, managerCalls(true, {"5 " + kMgr + " i:1"}));
    ASSERT_EQ(out.size(), 2u);
    cp_->setObjectsSilent(true);
    out = call(dir_, managerCalls(true, {"5 " + kMgr + " i:1", "3 " + kMgr + " i:51 i:7"}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], "2 0 00000000 -");  // an empty reply reads as 0
    EXPECT_EQ(out[2], "3 0 00000000 -");
    cp_->setObjectsSilent(false);
    cp_->answer(CpEngine::kManager, 5, le32(5));
    out = call(dir_, managerCalls(true, {"5 " + kMgr + " i:1"}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], "2 0 05000000 -");  // the link pings again and works
}

class Listener : public velotra::BnVLNotify {
public:
    std::mutex m;
    std::condition_variable cv;
    std::vector<android::sp<android::AMessage>> got;
    void notify(const android::sp<android::AMessage> &msg) override
    {
        std::lock_guard<std::mutex> l(m);
        got.push_back(msg);
        cv.notify_all();
    }
    size_t count(int waitMs)
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, std::chrono::milliseconds(waitMs), [&] { return !got.empty(); });
        return got.size();
    }
};

std::vector<uint8_t> cstr(const char *s)
{
    std::vector<uint8_t> b(s, s + strlen(s) + 1);
    while (b.size() % 4)
        b.push_back(0);
    return b;
}

void put(std::vector<uint8_t> *b, const std::vector<uint8_t> &x) { b->insert(b->end(), x.begin(), x.end()); }

// This process is also the client: its stream listener gets the CP's
// events through the host until the stream object is released.
TEST_F(CpHost, CpEventsReachTheClientsListener)
{
    startHost();
    android::ProcessState::self()->startThreadPool();
    android::sp<velotra::IVelotraService> svc = android::interface_cast<velotra::IVelotraService>(
        android::defaultServiceManager()->getService(android::String16("Velotra.Media")));
    ASSERT_NE(svc, nullptr);
    android::sp<velotra::IMediaManager> m = svc->getVelotraManager(true);
    ASSERT_NE(m, nullptr);
    android::sp<velotra::IMediaSession> session = m->getMediaSession(false);
    ASSERT_NE(session, nullptr);
    android::sp<velotra::IMediaStream> stream = session->getMediaStream(android::String8("10.0.0.2"));
    ASSERT_NE(stream, nullptr);
    auto gs = cp_->requests(CpEngine::kSession, 1);
    ASSERT_EQ(gs.size(), 1u);
    EXPECT_EQ(gs[0].args(), std::vector<uint8_t>({8, 0, 0, 0, '1', '0', '.', '0', '.', '0', '.', '2', 0, 0, 0, 0}));

    // The session's and stream's calls reach the CP's objects; a stream
    // config id without a CP getter is refused without CP traffic.
    cp_->answer(CpEngine::kSession, 3, le32(0x1f40));
    EXPECT_EQ(session->getRtpPort(), 0x1f40);
    cp_->answer(CpEngine::kStream, 2, le32(33));
    cp_->clear();
    uint32_t v = 4;
    stream->GetStreamConfig(velotra::Media_StreamConfig_t(102), &v, nullptr, false);
    EXPECT_TRUE(cp_->requests(CpEngine::kStream, 2).empty());
    stream->GetStreamConfig(velotra::Media_StreamConfig_t(105), &v, nullptr, true);
    auto gc = cp_->requests(CpEngine::kStream, 2);
    ASSERT_EQ(gc.size(), 1u);
    std::vector<uint8_t> want = le32(105);
    put(&want, le32(4));
    put(&want, le32(1));
    EXPECT_EQ(gc[0].args(), want);
    EXPECT_EQ(v, 33u);

    // CP mode: no surface or camera for the CP.
    cp_->clear();
    EXPECT_EQ(stream->setSurface(true, 3), 0);
    EXPECT_EQ(stream->setCamera(1), 0);
    EXPECT_TRUE(cp_->requests().empty());

    android::sp<Listener> listener = new Listener();
    EXPECT_EQ(stream->SetListener(listener), 0);
    ASSERT_TRUE(cp_->waitFor(CpEngine::kStream, 9));
    const uint32_t relay = cp_->listenerHandle();
    ASSERT_NE(relay, 0u);
    std::vector<uint8_t> event = le32(1);
    put(&event, le32(5));
    put(&event, le32(2));
    put(&event, cstr("SSRC"));
    put(&event, le32(0));
    put(&event, le32(0x5eed));
    put(&event, cstr("IPAddress"));
    put(&event, le32(6));
    put(&event, cstr("10.0.0.2"));
    cp_->rawRequest(relay, 1, event);
    ASSERT_EQ(listener->count(3000), 1u);
    {
        std::lock_guard<std::mutex> l(listener->m);
        ASSERT_NE(listener->got[0], nullptr);
        EXPECT_EQ(listener->got[0]->what(), 5u);
        int32_t ssrc = 0;
        android::AString ip;
        EXPECT_TRUE(listener->got[0]->findInt32("SSRC", &ssrc));
        EXPECT_EQ(ssrc, 0x5eed);
        EXPECT_TRUE(listener->got[0]->findString("IPAddress", &ip));
        EXPECT_STREQ(ip.c_str(), "10.0.0.2");
    }

    // Released: the CP's stream gets its release and the proxy's, and a
    // later event reaches no listener.
    const uint32_t cpStream = cp_->requests(CpEngine::kStream, 9)[0].handle;
    cp_->clear();
    stream->release();
    ASSERT_TRUE(cp_->waitRelease(cpStream));
    auto rel = cp_->requests();
    ASSERT_GE(rel.size(), 2u);
    EXPECT_EQ(rel[0].handle, cpStream);
    EXPECT_EQ(rel[0].code, 8u);
    cp_->rawRequest(relay, 1, event);
    cp_->printProxy(cp_->loggerHandle(), 4, "CpEngine", "after the event");
    for (int i = 0; i < 100 && fileText(hostLog()).find("after the event") == std::string::npos; ++i)
        usleep(20000);
    usleep(100000);
    EXPECT_EQ(listener->count(0), 1u);
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        fprintf(stderr, "usage: %s VELOTRA_HOST BINDER_CALL\n", argv[0]);
        return 2;
    }
    gHost = argv[1];
    gCall = argv[2];
    // Under TSan the short-lived binder-call runs need not wait a second at exit.
    std::string tsan = getenv("TSAN_OPTIONS") ? getenv("TSAN_OPTIONS") : "";
    setenv("TSAN_OPTIONS", (tsan + (tsan.empty() ? "" : ":") + "atexit_sleep_ms=0").c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    return RUN_ALL_TESTS();
}
