// dialupd as a program: the PC on the gadget tty's pty, the simulated CP on
// the AT channel's pty, the PPP data device as a socket node, the gadget
// state in the sysfs files and on the uevent socket.
#include "common.h"

#include <atomic>
#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using devsim::testing::broadcast_uevent;
using devsim::testing::rooted;

class Daemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        nodes_ = std::make_unique<ModemNodes>();
        ASSERT_TRUE(nodes_->ok());
    }
    void TearDown() override
    {
        if (nodes_->root.pid() > 0)
            nodes_->root.stop(SIGKILL);
        nodes_.reset();
        unsetenv("PLATFORM_ROOT");
    }
    void gadget(const std::string &state, const std::string &functions)
    {
        nodes_->file("/sys/class/android_usb/android0/state", state);
        nodes_->file("/sys/devices/virtual/android_usb/android0/functions", functions);
    }
    void start()
    {
        ASSERT_TRUE(nodes_->root.start(DIALUPD_PATH, {}));
        // The monitor's socket is there once it listens for uevents.
        ASSERT_TRUE(eventually([&] {
            DIR *d = opendir(rooted("/uevent").c_str());
            bool any = false;
            if (d) {
                while (dirent64 *e = readdir64(d))  // 32-bit readdir fails on 64-bit offsets
                    any = any || e->d_name[0] != '.';
                closedir(d);
            }
            return any;
        }));
    }
    // The modem came up: it opened the PPP data device.
    bool modem_up() { return nodes_->ppprd->accept(kPatienceMs) >= 0; }
    bool gadget_event(const std::string &usbState)
    {
        return broadcast_uevent("change", "/devices/virtual/android_usb/android0",
                                {{"ACTION", "change"}, {"SUBSYSTEM", "android_usb"}, {"USB_STATE", usbState}}) == 1;
    }
    // Reads from the PC side until expected has come (or the patience).
    std::string pc_until(const std::string &expected)
    {
        std::string seen;
        eventually([&] {
            seen += nodes_->pc->read(4096, 20);
            return seen.find(expected) != std::string::npos;
        });
        return seen;
    }
    std::string pc_quiet(int ms = 300) { return nodes_->pc->read(4096, ms); }

    std::unique_ptr<ModemNodes> nodes_;
};

// chat(8) on the PC side, given the pty master as its terminal.
int run_chat(int master, const std::vector<std::string> &script)
{
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(master, 0);
        dup2(master, 1);
        std::vector<char *> argv;
        std::string program = "chat";
        argv.push_back(program.data());
        std::vector<std::string> args = script;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("chat", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Daemon, ChatDialsAndPlusPlusPlusEscapes)
{
    if (system("command -v chat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chat (package ppp) is not installed";
    gadget("CONFIGURED\n", "mtp,acm\n");
    start();
    ASSERT_TRUE(modem_up());

    EXPECT_EQ(run_chat(nodes_->pc->master(),
                       {"-v", "", "ATE0", "OK", "AT+CGDCONT=1,\"IP\",\"x\"", "OK", "ATDT*99***1#", "CONNECT"}),
              0);
    pc_quiet(100);  // what chat left after CONNECT
    EXPECT_EQ(nodes_->cp->lines(), (std::vector<std::string>{"ATE0\r", "AT+CGDCONT=1,\"IP\",\"x\"\r"}));
    EXPECT_EQ(ModemNodes::cid_property(), "1");
    ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() >= 2; }));
    EXPECT_EQ(nodes_->ppprd_requests(), (std::vector<std::string>{"0x40045802 00000000", "0x5804 00000000"}));
    EXPECT_EQ(nodes_->stack_count("setCid 0"), 1u);

    // In data mode the PC's bytes are PPP data, "+++" inside them too.
    ASSERT_TRUE(nodes_->pc->write("~ab+++cd~"));
    ASSERT_TRUE(eventually([&] { return nodes_->stack_count("frameIn 7e61622b2b2b63647e") == 1; }));
    std::string packet("\x45\x00\x00\x14", 4);
    ASSERT_TRUE(nodes_->ppprd->send(packet));
    ASSERT_TRUE(eventually([&] { return nodes_->stack_count("relayFromCp 45000014") == 1; }));
    EXPECT_EQ(nodes_->ppprd_requests().size(), 2u);

    // "+++" at the start of a chunk: back to control mode.
    ASSERT_TRUE(nodes_->pc->write("+++"));
    ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() >= 4; }));
    EXPECT_EQ(nodes_->ppprd_requests()[2], "0x5805 00000000");
    EXPECT_EQ(nodes_->ppprd_requests()[3], "0x40045803 ff000000");
    EXPECT_EQ(ModemNodes::cid_property(), "1");
    ASSERT_TRUE(nodes_->pc->write("AT\r"));
    EXPECT_EQ(pc_until("\r\nOK\r\n"), "\r\nOK\r\n");  // relayed again; echo still off
    EXPECT_TRUE(nodes_->cp->wait_line("AT\r", kPatienceMs));
    // The CP's packets are dropped in control mode.
    ASSERT_TRUE(nodes_->ppprd->send(packet));
    usleep(200000);
    EXPECT_EQ(nodes_->stack_count("relayFromCp 45000014"), 1u);
}

TEST_F(Daemon, ControlModeEchoesAndRelaysLinesUnchanged)
{
    gadget("CONFIGURED", "acm");
    start();
    ASSERT_TRUE(modem_up());
    nodes_->cp->on("ATI", "\r\nQuenfor\r\nModem\n\r\nOK\r\n");
    nodes_->cp->on("ATD", "\r\nNO CARRIER\r\n");

    ASSERT_TRUE(nodes_->pc->write("AT\r"));
    EXPECT_EQ(pc_until("OK\r\n"), "AT\r\r\nOK\r\n");
    ASSERT_TRUE(nodes_->pc->write("ATE0\r"));
    EXPECT_EQ(pc_until("OK\r\n"), "ATE0\r\r\nOK\r\n");  // the ATE0 line itself is echoed
    ASSERT_TRUE(nodes_->pc->write("ATI\r"));
    EXPECT_EQ(pc_until("OK\r\n"), "\r\nQuenfor\r\nModem\n\r\nOK\r\n");
    ASSERT_TRUE(nodes_->pc->write("ate1\r"));
    EXPECT_EQ(pc_until("OK\r\n"), "\r\nOK\r\n");
    ASSERT_TRUE(nodes_->pc->write("AT\r"));
    EXPECT_EQ(pc_until("OK\r\n"), "AT\r\r\nOK\r\n");
    ASSERT_TRUE(nodes_->pc->write("ATE0\r"));
    pc_until("OK\r\n");

    // An ATD line that is no packet-domain dial is an ordinary line for the CP.
    ASSERT_TRUE(nodes_->pc->write("ATD*99\r"));
    EXPECT_EQ(pc_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
    ASSERT_TRUE(nodes_->cp->wait_line("ATD*99\r", kPatienceMs));

    // A line that fills the buffer without ending is dropped whole (reads
    // stop at the buffer's end, so the next line is read after it however
    // the bytes arrive).
    nodes_->cp->clear();
    ASSERT_TRUE(nodes_->pc->write(std::string(1024, 'A')));
    ASSERT_TRUE(nodes_->pc->write("AT+GMR\r"));
    ASSERT_TRUE(nodes_->cp->wait_line("AT+GMR", kPatienceMs));
    EXPECT_EQ(nodes_->cp->lines(), std::vector<std::string>{"AT+GMR\r"});
    pc_until("OK\r\n");

    // A dial without AT+CGDCONT= names no context.
    ASSERT_TRUE(nodes_->pc->write("atdt*98***#\r"));  // any case
    EXPECT_EQ(pc_until("CONNECT\r\n"), "\r\nCONNECT\r\n");
    EXPECT_EQ(ModemNodes::cid_property(), "256");
    ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() >= 2; }));
    EXPECT_EQ(nodes_->ppprd_requests()[0], "0x40045802 ff000000");
    EXPECT_EQ(nodes_->cp->lines().size(), 1u);

    // The dial strings of PC dialers (with or without T, *99# and
    // *99***N#) dial; other ATD lines go to the CP.
    const struct {
        const char *line;
        bool dials;
    } dials[] = {
        {"ATD*99#", true},    {"ATDT*99#", true},   {"ATD*99***1#", true},     {"atdt*99***1#", true},
        {"ATD*98*1#", true},  {"ATDT*99***", true}, {"ATD*9#", false},         {"ATDT*990#", false},
        {"ATDP*99#", false},  {"ATD*99", false},    {"ATD0123456789;", false},
    };
    for (const auto &d : dials) {
        SCOPED_TRACE(d.line);
        const size_t requests = nodes_->ppprd_requests().size();
        ASSERT_TRUE(nodes_->pc->write("+++"));  // from data mode (the dial before)
        ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() == requests + 2; }));
        nodes_->cp->clear();
        ASSERT_TRUE(nodes_->pc->write(std::string(d.line) + "\r"));
        if (d.dials) {
            EXPECT_EQ(pc_until("CONNECT\r\n"), "\r\nCONNECT\r\n");
            ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() == requests + 4; }));
            EXPECT_TRUE(nodes_->cp->lines().empty());
        } else {
            EXPECT_EQ(pc_until("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
            EXPECT_TRUE(nodes_->cp->wait_line(std::string(d.line) + "\r", kPatienceMs));
            ASSERT_TRUE(nodes_->pc->write("ATD*99#\r"));  // into data mode for the next case
            EXPECT_EQ(pc_until("CONNECT\r\n"), "\r\nCONNECT\r\n");
            ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() == requests + 4; }));
        }
    }
}

TEST_F(Daemon, UeventsBringTheModemUpAndDown)
{
    gadget("DISCONNECTED", "mtp");
    start();
    EXPECT_FALSE(nodes_->ppprd->accept(300) >= 0);

    // CONFIGURED without acm: nothing.
    ASSERT_TRUE(gadget_event("CONFIGURED"));
    EXPECT_FALSE(nodes_->ppprd->accept(500) >= 0);

    nodes_->file("/sys/devices/virtual/android_usb/android0/functions", "mtp,acm");
    ASSERT_TRUE(gadget_event("CONFIGURED"));
    ASSERT_TRUE(modem_up());
    ASSERT_TRUE(nodes_->pc->write("AT\r"));
    EXPECT_EQ(pc_until("OK\r\n"), "AT\r\r\nOK\r\n");

    // CONFIGURED again restarts the modem: echo back on, a fresh open.
    ASSERT_TRUE(nodes_->pc->write("ATE0\r"));
    pc_until("OK\r\n");
    ASSERT_TRUE(gadget_event("CONFIGURED"));
    ASSERT_TRUE(modem_up());
    EXPECT_EQ(nodes_->stack_log(), (std::vector<std::string>{"init", "deinit", "init"}));
    ASSERT_TRUE(nodes_->pc->write("AT\r"));
    EXPECT_EQ(pc_until("OK\r\n"), "AT\r\r\nOK\r\n");

    ASSERT_TRUE(gadget_event("DISCONNECTED"));
    ASSERT_TRUE(eventually([&] { return nodes_->stack_count("deinit") == 2; }));
    // The stack's deinit comes first; the relay stops and closes its
    // devices after it: wait for the ppprd connection to end.
    std::string none;
    EXPECT_FALSE(nodes_->ppprd->recv(&none, kPatienceMs));
    nodes_->cp->clear();
    ASSERT_TRUE(nodes_->pc->write("AT\r"));
    EXPECT_EQ(pc_quiet(), "");
    EXPECT_TRUE(nodes_->cp->lines().empty());
    // A second DISCONNECTED finds nothing to stop.
    ASSERT_TRUE(gadget_event("DISCONNECTED"));
    usleep(200000);
    EXPECT_EQ(nodes_->stack_count("deinit"), 2u);
}

TEST_F(Daemon, ThePlatformControllerPath)
{
    // The check at start reads "connected" and finds nothing.
    nodes_->file("/sys/devices/platform/vyk-u2o/connected", "0\n");
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, rooted("/sys/devices/platform/vyk-u2o/connected").c_str(), IN_CLOSE_NOWRITE),
              0);
    start();
    pollfd checked{watch, POLLIN, 0};
    ASSERT_EQ(poll(&checked, 1, kPatienceMs), 1);
    close(watch);
    nodes_->file("/sys/devices/platform/vyk-u2o/connected", "1\n");
    nodes_->file("/sys/devices/platform/vyk-u2o/composite", "acm,adb\n");
    auto platform_event = [](const std::string &action, const std::string &driver) {
        return broadcast_uevent(action, "/devices/platform/" + driver,
                                {{"ACTION", action}, {"DRIVER", driver}, {"SUBSYSTEM", "platform"}}) == 1;
    };
    ASSERT_TRUE(platform_event("add", "vyk-u2o"));
    ASSERT_TRUE(modem_up());
    ASSERT_TRUE(platform_event("remove", "vyk5xx-u2o"));
    ASSERT_TRUE(eventually([&] { return nodes_->stack_count("deinit") == 1; }));
    // Another driver, or a controller that is not connected: nothing.
    ASSERT_TRUE(platform_event("add", "vyk9xx-u2o"));
    nodes_->file("/sys/devices/platform/vyk-u2o/connected", "0\n");
    ASSERT_TRUE(platform_event("add", "vyk1xx-udc"));
    EXPECT_FALSE(nodes_->ppprd->accept(500) >= 0);
    nodes_->file("/sys/devices/platform/vyk-u2o/connected", "1\n");
    ASSERT_TRUE(platform_event("add", "vyk2xx-u2d"));
    ASSERT_TRUE(modem_up());
    EXPECT_EQ(nodes_->stack_log(), (std::vector<std::string>{"init", "deinit", "init"}));
}

TEST_F(Daemon, ThePlatformCheckDecidesAtStartWhenTheGadgetStateIsMissing)
{
    nodes_->file("/sys/devices/platform/vyk-u2o/connected", "1");
    nodes_->file("/sys/devices/platform/vyk-u2o/composite", "acm");
    start();
    EXPECT_TRUE(modem_up());
}

// Reads and drops what arrives on a pty master until destroyed.
class PcDrain {
public:
    explicit PcDrain(int master) : master_(master), thread_([this] { run(); }) {}
    ~PcDrain()
    {
        stop_ = true;
        thread_.join();
    }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 20) > 0) {
                char buf[4096];
                (void)!read(master_, buf, sizeof(buf));
            }
        }
    }
    int master_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::string random_bytes(std::mt19937 &rng, size_t n)
{
    std::string s(n, '\0');
    for (char &c : s)
        c = char(rng());
    return s;
}

TEST_F(Daemon, RandomBytesAndUeventsLeaveItRelaying)
{
    gadget("CONFIGURED", "acm");
    start();
    ASSERT_TRUE(modem_up());
    ASSERT_TRUE(nodes_->pc->write("ATE0\r"));
    pc_until("OK\r\n");
    nodes_->cp->set_default("");  // junk gets no answer
    nodes_->cp->on("ATI", "\r\nQuenfor\r\n\r\nOK\r\n");
    std::mt19937 rng(83);
    auto junk_uevents = [&] {
        for (int i = 0; i < 20; ++i) {
            const std::string r = random_bytes(rng, 9 + rng() % 200);
            broadcast_uevent(r.substr(0, 8), r.substr(8), {{"SUBSYSTEM", r.substr(0, 3)}});
            broadcast_uevent("change", "/x", {{"SUBSYSTEM", "android_usb"}, {"ACTION", r.substr(0, 6)},
                                              {"USB_STATE", r}});
            broadcast_uevent("add", "/x", {{"SUBSYSTEM", "platform"}, {"DRIVER", r}, {"ACTION", "add"}});
        }
    };
    auto relaying = [&] {
        nodes_->cp->clear();
        pc_quiet(100);
        if (!nodes_->pc->write("\rATI\r"))
            return false;
        return pc_until("Quenfor\r\n\r\nOK\r\n").find("\r\nQuenfor\r\n\r\nOK\r\n") != std::string::npos;
    };
    for (int round = 0; round < 5; ++round) {
        {
            // The CP's junk lines come back to the PC side while it writes.
            PcDrain drain(nodes_->pc->master());
            for (int i = 0; i < 30; ++i) {
                std::string pc = random_bytes(rng, 1 + rng() % 1500);
                for (char &c : pc)
                    if (c == 'T' || c == 't')
                        c = 'x';  // no dial by chance
                nodes_->pc->write(pc);
                nodes_->cp->send(random_bytes(rng, 1 + rng() % 1500));
            }
            junk_uevents();
            usleep(200000);
        }
        EXPECT_TRUE(relaying()) << "round " << round;
    }

    // The same in data mode, then back.
    nodes_->cp->set_default(SimulatedCp::kOk);
    ASSERT_TRUE(nodes_->pc->write("ATDT*99***1#\r"));
    pc_until("CONNECT\r\n");
    std::unique_ptr<PcDrain> drain = std::make_unique<PcDrain>(nodes_->pc->master());
    size_t written = 0;
    for (int i = 0; i < 50; ++i) {
        std::string pc = random_bytes(rng, 1 + rng() % 3000);
        pc[0] = '~';
        ASSERT_TRUE(nodes_->pc->write(pc));
        written += pc.size();
        nodes_->cp->send(random_bytes(rng, 1 + rng() % 1500));
        nodes_->ppprd->send(random_bytes(rng, 1 + rng() % 3000));
    }
    junk_uevents();
    ASSERT_TRUE(eventually([&] {
        size_t n = 0;
        for (const std::string &l : nodes_->stack_log())
            n += l.rfind("relayFromCp ", 0) == 0;
        return n == 50;
    }));
    // "+++" escapes only at the start of a read: every data byte before it
    // has gone to the stack.
    ASSERT_TRUE(eventually([&] {
        size_t framed = 0;
        for (const std::string &l : nodes_->stack_log())
            if (l.rfind("frameIn ", 0) == 0)
                framed += (l.size() - 8) / 2;
        return framed == written;
    }));
    drain.reset();
    ASSERT_TRUE(nodes_->pc->write("+++"));
    ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() >= 4; }));
    nodes_->cp->on("ATI", "\r\nQuenfor\r\n\r\nOK\r\n");
    EXPECT_TRUE(relaying());
    EXPECT_EQ(nodes_->root.wait(0), -1);  // still running
}

}  // namespace
