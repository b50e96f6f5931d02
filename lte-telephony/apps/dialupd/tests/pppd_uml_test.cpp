// dialupd against Debian's pppd and chat as the PC. This kernel has no PPP
// driver, so pppd runs inside a user-mode Linux guest (the host's root
// file system read-only, ppp_async from the UML modules) whose ttyS1 is the
// pty master of the gadget tty; tests/uml/pppd_guest.sh is its init. The
// simulated CP answers the AT channel, and the "/dev/ppprd" socket answers
// ICMP echo, so ping runs end to end.
#include "common.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using devsim::testing::rooted;
using Clock = std::chrono::steady_clock;

const char kParameters[] =
    "\r\n+CGCONTRDP: 1,5,\"internet\",\"10.1.2.3.255.255.255.0\",,\"10.1.2.10\",\"10.1.2.11\"\r\n\r\nOK\r\n";
const char kUml[] = "/usr/bin/linux.uml";

std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

uint16_t checksum(const uint8_t *p, size_t n)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += uint32_t(p[i] << 8 | p[i + 1]);
    if (n & 1)
        sum += uint32_t(p[n - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// An ICMP echo reply to an IPv4 echo request, or "".
std::string echo_reply(const std::string &packet)
{
    std::string r = packet;
    auto *p = reinterpret_cast<uint8_t *>(r.data());
    if (r.size() < 28 || (p[0] >> 4) != 4 || p[9] != 1)
        return "";
    const size_t header = size_t(p[0] & 15) * 4;
    if (header < 20 || r.size() < header + 8 || p[header] != 8)
        return "";
    for (int i = 0; i < 4; ++i)
        std::swap(p[12 + i], p[16 + i]);
    p[10] = p[11] = 0;
    const uint16_t ipSum = checksum(p, header);
    p[10] = uint8_t(ipSum >> 8), p[11] = uint8_t(ipSum);
    p[header] = 0;
    p[header + 2] = p[header + 3] = 0;
    const uint16_t icmpSum = checksum(p + header, r.size() - header);
    p[header + 2] = uint8_t(icmpSum >> 8), p[header + 3] = uint8_t(icmpSum);
    return r;
}

struct Event {
    double at;
    std::string step;
    int cycle;
    int value;
};

std::vector<Event> read_events(const std::string &path)
{
    std::vector<Event> out;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        Event e{0, "", 0, 0};
        l >> e.at >> e.step >> e.cycle >> e.value;
        out.push_back(e);
    }
    return out;
}

struct Setting {
    const char *name;
    const char *options;       // pppd's options in every cycle
    const char *firstOptions;  // cycle 1 instead, or ""
    int firstExpect;           // pppd's status in cycle 1
    int cycles;
    const char *dial;
    int mtu = 0;  // ppp0's MTU once up (0: pppd's)
};

class Pppd : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override
    {
#ifdef DIALUPD_CROSS
        GTEST_SKIP() << "user-mode Linux runs the host's pppd: not for the cross build";
#endif
        if (access(kUml, X_OK) != 0 || access("/usr/sbin/pppd", X_OK) != 0 || access("/usr/bin/ping", X_OK) != 0)
            GTEST_SKIP() << "needs user-mode-linux, ppp and iputils-ping";
        nodes_ = std::make_unique<ModemNodes>();
        ASSERT_TRUE(nodes_->ok());
        nodes_->file("/sys/class/android_usb/android0/state", "CONFIGURED");
        nodes_->file("/sys/devices/virtual/android_usb/android0/functions", "acm");
        nodes_->cp->on("AT+CGCONTRDP=", kParameters);
        nodes_->cp->on("AT*AUTHReq=1,1,u,p\r", SimulatedCp::kOk);
        nodes_->cp->on("AT*AUTHReq=", "\r\nERROR\r\n");
        ASSERT_TRUE(nodes_->root.start(DIALUPD_PATH, {}));
        ASSERT_GE(nodes_->ppprd->accept(kPatienceMs), 0);
        echo_ = std::thread([this] {
            while (!stop_) {
                std::string packet;
                if (!nodes_->ppprd->recv(&packet, 100))
                    continue;
                const std::string reply = echo_reply(packet);
                if (!reply.empty()) {
                    nodes_->ppprd->send(reply);
                    ++echoes_;
                }
            }
        });
    }
    void TearDown() override
    {
        if (uml_ > 0) {
            kill(-uml_, SIGKILL);  // the guest's process group
            waitpid(uml_, nullptr, 0);
        }
        // DIALUPD_PPPD_KEEP=dir keeps the guest's logs for a look.
        if (const char *keep = getenv("DIALUPD_PPPD_KEEP"); keep && !job_.empty()) {
            const std::string to = std::string(keep) + "/" + GetParam().name;
            (void)!system(("rm -rf '" + to + "' && mkdir -p '" + keep + "' && cp -r '" + job_ + "' '" + to + "'").c_str());
        }
        stop_ = true;
        if (echo_.joinable())
            echo_.join();
        if (nodes_ && nodes_->root.pid() > 0)
            nodes_->root.stop(SIGKILL);
        nodes_.reset();
        unsetenv("PLATFORM_ROOT");
    }

    // Boots the guest on the job and serves its "nocarrier" requests
    // until it is done; false when it never finished.
    bool run_guest(const Setting &s)
    {
        job_ = rooted("/uml");
        mkdir(job_.c_str(), 0755);
        std::string ends;
        for (int i = 1; i <= s.cycles; ++i)
            ends += i % 2 ? "terminate " : "nocarrier ";
        std::ofstream(job_ + "/job") << "CYCLES=" << s.cycles << "\nPPPD_OPTS='" << s.options << "'\nFIRST_OPTS='"
                                     << s.firstOptions << "'\nFIRST_EXPECT=" << s.firstExpect << "\nDIAL='" << s.dial
                                     << "'\nENDS='" << ends << "'\nPING_TARGET=10.1.2.10\nPING_SIZE=1472\n";
        if (s.mtu)
            std::ofstream(job_ + "/job", std::ios::app) << "MTU=" << s.mtu << "\n";
        const std::string console = job_ + "/console.log";
        const std::string init = std::string(TEST_SOURCE_DIR) + "/uml/pppd_guest.sh";
        uml_ = fork();
        if (uml_ == 0) {
            setpgid(0, 0);
            // Off 0..3 first: dup2 onto the same number would keep close-on-exec.
            const int master = fcntl(nodes_->pc->master(), F_DUPFD, 10);
            const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            dup2(master, 3);
            // The kernel hands the words after "--" to init.
            const std::string umldir = "umldir=" + job_;
            execl(kUml, kUml, "mem=192M", "root=/dev/root", "rootfstype=hostfs", "rootflags=/", "ro", "init=/bin/sh",
                  "con=null", "con0=fd:0,fd:1", "ssl=null", "ssl1=fd:3", umldir.c_str(), "quiet", "--", init.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        setpgid(uml_, uml_);
        const auto until = Clock::now() + std::chrono::seconds(300 + 60 * s.cycles);
        int served = 0;
        while (Clock::now() < until) {
            const auto events = read_events(job_ + "/events");
            for (const Event &e : events)
                if (e.step == "nocarrier" && e.cycle > served) {
                    served = e.cycle;
                    nodes_->cp->send("\r\nNO CARRIER\r\n");
                }
            if (!events.empty() && events.back().step == "done")
                break;
            int status;
            if (waitpid(uml_, &status, WNOHANG) == uml_) {
                uml_ = -1;
                break;
            }
            usleep(50000);
        }
        const auto events = read_events(job_ + "/events");
        return !events.empty() && events.back().step == "done";
    }

    // pppd's log of one cycle (each begins with chat's first command).
    std::string cycle_log(int cycle) const
    {
        static const std::string kStart = "send (AT^M)\nexpect (OK)";
        const std::string log = slurp(job_ + "/pppd.log");
        size_t at = std::string::npos;
        for (int i = 0; i < cycle; ++i) {
            at = log.find(kStart, at == std::string::npos ? 0 : at + 1);
            if (at == std::string::npos)
                return "";
        }
        const size_t end = log.find(kStart, at + 1);
        return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    std::unique_ptr<ModemNodes> nodes_;
    std::thread echo_;
    std::atomic<bool> stop_{false};
    std::atomic<int> echoes_{0};
    pid_t uml_ = -1;
    std::string job_;
};

TEST_P(Pppd, NegotiatesPingsAndRedials)
{
    const Setting &s = GetParam();
    bool done = run_guest(s);
    // Seen about once in 50 loaded runs: chat hears nothing more for its
    // 60 s although dialupd took the line (the CP got it, the data channel
    // started) and wrote its answer; the guest's serial line is the
    // suspect. Such a run is said and made once more on a fresh daemon.
    const auto chatTimedOut = [&] {
        for (const Event &e : read_events(job_ + "/events"))
            if (e.step == "pppd" && e.value == 8 && !(e.cycle == 1 && s.firstExpect == 8))
                return e.cycle;
        return 0;
    };
    if (done)
        if (const int cycle = chatTimedOut()) {
            std::printf("[ retried ] %s: chat heard no answer in cycle %d; CP lines %zu, data channel requests %zu\n",
                        s.name, cycle, nodes_->cp->lines().size(), nodes_->ppprd_requests().size());
            std::fflush(stdout);
            TearDown();
            uml_ = -1;
            stop_ = false;
            echoes_ = 0;
            SetUp();
            if (HasFatalFailure())
                return;
            done = run_guest(s);
        }
    const std::string console = slurp(job_ + "/console.log");
    ASSERT_TRUE(done) << "events:\n" << slurp(job_ + "/events") << "\npppd:\n" << slurp(job_ + "/pppd.log")
                      << "\nconsole:\n" << console.substr(console.size() > 4000 ? console.size() - 4000 : 0);
    const auto events = read_events(job_ + "/events");
    // dialupd's side, for a failure: what reached the CP and the data
    // channel's requests (each dial starts it, each link end stops it).
    std::string daemon = "CP lines:";
    for (std::string l : nodes_->cp->lines()) {
        for (size_t at = 0; (at = l.find_first_of("\r\n", at)) != std::string::npos;)
            l.replace(at, 1, l[at] == '\r' ? "\\r" : "\\n");
        daemon += " [" + l + "]";
    }
    daemon += "\n/dev/ppprd requests:";
    for (const std::string &r : nodes_->ppprd_requests())
        daemon += " [" + r + "]";
    const int exited = nodes_->root.wait(0);
    daemon += "\ndialupd " + (exited < 0 ? std::string("running") : "exited with " + std::to_string(exited)) + "\n";
    EXPECT_LT(exited, 0) << daemon;
    std::map<int, double> dialed;
    std::string measured;
    int up = 0;
    for (const Event &e : events) {
        if (e.step == "dial")
            dialed[e.cycle] = e.at;
        if (e.step == "pppd") {
            const bool failing = e.cycle == 1 && s.firstExpect != 0;
            EXPECT_EQ(e.value, failing ? s.firstExpect : 0)
                << "cycle " << e.cycle << "\n" << daemon << slurp(job_ + "/pppd.log").substr(0, 6000);
            const double seconds = e.at - dialed[e.cycle];
            char text[64];
            std::snprintf(text, sizeof(text), " %d:%.2fs", e.cycle, seconds);
            measured += text;
            // Reported, not asserted (a loaded host); a loop shows in the log.
            up += e.value == 0;
        }
        if (e.step == "ping") {
            const std::string ping = slurp(job_ + "/ping-" + std::to_string(e.cycle) + ".log");
            EXPECT_EQ(e.value, 0) << ping;
            EXPECT_NE(ping.find("3 packets transmitted, 3 received"), std::string::npos) << ping;
            EXPECT_NE(ping.find("1480 bytes from 10.1.2.10"), std::string::npos) << ping;
        }
    }
    EXPECT_EQ(up, s.cycles - (s.firstExpect != 0 ? 1 : 0)) << daemon;
    std::cout << "[ measured ] " << s.name << ": dial to link up" << measured << "; " << echoes_
              << " echo requests answered\n";
    ::testing::Test::RecordProperty("dial_to_up", measured);

    for (int cycle = 1; cycle <= s.cycles; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::string log = cycle_log(cycle);
        // No IPv6CP loop: pppd asks at most twice (before and after the
        // CP's parameters) and is refused by Protocol-Reject.
        EXPECT_LE(count(log, "sent [IPV6CP ConfReq"), 2u) << log;
        EXPECT_EQ(count(log, "rcvd [IPV6CP ConfNak"), 0u) << log;
        if (cycle == 1 && s.firstExpect != 0) {
            EXPECT_NE(log.find("PAP authentication failed"), std::string::npos) << log;
            continue;
        }
        // Debian's pppd asks for IPv6CP unless told noipv6.
        if (std::string(s.options).find("noipv6") == std::string::npos) {
            EXPECT_NE(log.find("Protocol-Reject for 'IPv6 Control Protocol' (0x8057) received"), std::string::npos)
                << log;
        } else {
            EXPECT_EQ(count(log, "IPV6CP"), 0u) << log;
        }
        EXPECT_NE(log.find("local  IP address 10.1.2.3"), std::string::npos) << log;
        if (std::string(s.options).find("refuse-pap") != std::string::npos) {
            EXPECT_NE(log.find("CHAP authentication succeeded"), std::string::npos) << log;
        } else if (std::string(s.options).find("password") != std::string::npos) {
            EXPECT_NE(log.find("PAP authentication succeeded"), std::string::npos) << log;
        }
        if (std::string(s.options).find("nopcomp") != std::string::npos) {
            EXPECT_NE(log.find("sent [LCP ConfRej"), std::string::npos) << log;
        }
    }
    // Every link that came up was ended (Terminate or NO CARRIER) and the
    // next dial's chat got OK for its AT: the cycles ran in a row.
    EXPECT_EQ(count(slurp(job_ + "/events"), " ended "), size_t(up));
}

const Setting kSettings[] = {
    {"noauth", "noauth", "", 0, 2, "ATD*99#"},
    {"pap", "noauth user u password p", "", 0, 10, "ATDT*99***1#"},
    {"pap_wrong", "noauth user u password p", "noauth user u password wrong", 19, 3, "ATD*99***1#"},
    {"chap", "noauth user u password p refuse-pap", "", 0, 2, "ATDT*99#"},
    {"ipv6", "noauth user u password p +ipv6", "", 0, 2, "ATD*99#"},
    {"no_ipv6", "noauth user u password p noipv6", "", 0, 2, "ATD*99#"},
    {"no_compression", "noauth user u password p noaccomp nopcomp", "", 0, 2, "ATD*99#"},
    // pppd keeps ppp0's MTU to its own MRU: raised to 1500 afterwards, the
    // PC sends 1500-byte packets while announcing an MRU of 296.
    {"mru_296", "noauth user u password p mru 296", "", 0, 2, "ATD*99#", 1500},
    {"mru_296_no_compression", "noauth user u password p mru 296 noaccomp nopcomp +ipv6", "", 0, 2, "ATD*99#", 1500},
};
INSTANTIATE_TEST_SUITE_P(Settings, Pppd, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting> &info) { return std::string(info.param.name); });

}  // namespace
