// mirabex as a process: socat and test clients on "embmsd" and "atil",
// the simulated CP on the channel ptys, the DIP driver and the frequency
// files under the root.
#include "daemon_common.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <csignal>
#include <grp.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace mirabex_test;
using devsim::testing::rooted;

namespace {

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char b[512];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0)
        out.append(b, n);
    pclose(p);
    return out;
}

// The reply to one text line from a client of our own.
std::string raw_exchange(const std::string &line, int timeout_ms = kPatienceMs)
{
    const int fd = connect_socket("embmsd");
    if (fd < 0)
        return "<no connection>";
    (void)!write(fd, line.data(), line.size());
    std::string reply;
    eventually(
        [&] {
            reply += read_some(fd, 4096, 50);
            return !reply.empty() && reply.back() == '\n';
        },
        timeout_ms);
    close(fd);
    return reply;
}

using Daemon = MirabexDaemon;

std::string unsolicited(const std::string &line)
{
    return i32(1) + i32(0) + i32(0) + s16(line);
}

TEST_F(Daemon, EmbmsdTextLinesWithSocat)
{
    if (system("command -v socat >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "socat is not installed";
    start({"embmsd", "atil"});
    cp(2).on("AT+CGSN", "\r\n356938035643809\r\n\r\nOK\r\n");
    EXPECT_EQ(run("printf 'AT+CGSN\\r' | socat -t 10 - UNIX-CONNECT:" + socket_path("embmsd")),
              "356938035643809\nOK\n");
    EXPECT_EQ(cp(2).lines(), std::vector<std::string>{"AT+CGSN\r"});

    // Not an AT command: "ERROR" and nothing for the CP.
    EXPECT_EQ(run("printf 'HELLO\\r' | socat -t 10 - UNIX-CONNECT:" + socket_path("embmsd")), "ERROR\n");
    EXPECT_EQ(raw_exchange("A\n"), "ERROR\n");
    // Lower case is an AT command; an error line is the CP's reply too.
    cp(2).on("at+cops", "\r\n+CME ERROR: 3\r\n");
    EXPECT_EQ(raw_exchange("\r\nat+cops?\n"), "+CME ERROR: 3\n");
    EXPECT_EQ(cp(2).lines(), (std::vector<std::string>{"AT+CGSN\r", "at+cops?\r"}));
    EXPECT_EQ(cp(0).lines().size(), 0u);
    EXPECT_TRUE(wait_log("processLine: INVALID COMMAND", 2));
    EXPECT_TRUE(wait_log("processSpecialAT: handler for AT command contains \"at+cops?\" not found"));
}

TEST_F(Daemon, AtilRecordsAndUnsolicitedLines)
{
    start({"embmsd", "atil"});
    const int a = connect_socket("atil");
    const int b = connect_socket("atil");
    const int text = connect_socket("embmsd");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(text, 0);
    ASSERT_TRUE(wait_log("from accept", 3));

    // Type 2 with a prefix: count 1 and the first line; the second is unsolicited.
    cp(0).on("AT+CGSN", "\r\n+CGSN: 111\r\n+CGSN: 222\r\nOK\r\n");
    const std::string req = request(7, 2, "AT+CGSN", "+CGSN:");
    EXPECT_EQ(hex(req), "00000034"
                        "07000000020000000000000007000000410054002b00430047005300"
                        "4e000000060000002b004300470053004e003a0000000000");
    ASSERT_EQ(write(a, req.data(), req.size()), ssize_t(req.size()));
    EXPECT_EQ(hex(read_record(a)), "00000000"
                                   "07000000"
                                   "00000000"
                                   "01000000"
                                   "0a000000"
                                   "2b004300470053004e003a002000310031003100"
                                   "00000000");
    EXPECT_EQ(cp(0).lines(), std::vector<std::string>{"AT+CGSN\r"});

    // +CME ERROR: error 1, no lines.
    cp(0).on("AT+CPIN", "\r\n+CPIN: READY\r\n+CME ERROR: 10\r\n");
    const std::string pin = request(8, 2, "AT+CPIN?", "+CPIN:");
    ASSERT_EQ(write(a, pin.data(), pin.size()), ssize_t(pin.size()));
    EXPECT_EQ(hex(read_record(a)), "000000000800000001000000");

    // A record without its prefix is dropped; the client goes on.
    const std::string cut = framed(i32(9) + i32(0) + i32(0) + s16("AT"));
    ASSERT_EQ(write(a, cut.data(), cut.size()), ssize_t(cut.size()));
    ASSERT_TRUE(wait_log("invalid request block"));
    const std::string next = request(10, 0, "ATE0", "");
    ASSERT_EQ(write(a, next.data(), next.size()), ssize_t(next.size()));
    EXPECT_EQ(hex(read_record(a)), "000000000a0000000000000000000000");

    // Channel 1 reaches every atil client as kind 1; the forwarded prefixes of
    // channels 0 and 2 too; other lines of channel 0 reach nobody.
    ASSERT_TRUE(cp(0).send("\r\n+CREG: 2\r\n"));
    ASSERT_TRUE(cp(1).send("\r\n+CREG: 1\r\n"));
    ASSERT_TRUE(cp(0).send("\r\nRING\r\n"));
    ASSERT_TRUE(cp(2).send("\r\n+CUSD: 0\r\n"));
    const std::string creg = "01000000000000000000000008000000" + hex(std::string("+\0C\0R\0E\0G\0:\0 \0001\0", 16)) +
                             "00000000";
    for (int fd : {a, b}) {
        std::vector<std::string> got;
        for (int i = 0; i < 3; ++i)
            got.push_back(hex(read_record(fd)));
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = {creg, hex(unsolicited("RING")), hex(unsolicited("+CUSD: 0"))};
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << fd;
        EXPECT_EQ(read_some(fd, 1, 300), "");  // "+CREG: 2" went nowhere
    }
    EXPECT_EQ(read_some(text, 9, kPatienceMs), "+CUSD: 0\n");

    // CONNECT completes only on channel 0.
    cp(0).on("ATD", "\r\nCONNECT\r\n");
    const std::string dial = request(11, 0, "ATD*99#", "");
    ASSERT_EQ(write(a, dial.data(), dial.size()), ssize_t(dial.size()));
    EXPECT_EQ(hex(read_record(a)), "000000000b0000000000000000000000");
    close(a);
    close(b);
    close(text);
}

TEST_F(Daemon, SecondSimServesOnlyAtil2)
{
    start({"atil2", "embmsd"}, {"-m", "-L", "7"}, true);
    EXPECT_LT(connect_socket("embmsd"), 0);  // never listened on
    const int a = connect_socket("atil2");
    ASSERT_GE(a, 0);
    cp(0).on("AT+CIMI", "\r\n001010123456789\r\nOK\r\n");
    const std::string req = request(3, 1, "AT+CIMI", "");
    ASSERT_EQ(write(a, req.data(), req.size()), ssize_t(req.size()));
    const std::string reply = read_record(a);
    EXPECT_EQ(reply, i32(0) + i32(3) + i32(0) + i32(1) + s16("001010123456789"));
    EXPECT_EQ(cp(0).lines(), std::vector<std::string>{"AT+CIMI\r"});
    ASSERT_TRUE(cp(1).send("\r\n+CREG: 1\r\n"));
    EXPECT_EQ(read_record(a), i32(1) + i32(0) + i32(0) + s16("+CREG: 1"));
    EXPECT_NE(log().find("MIRABEX2"), std::string::npos);
    EXPECT_TRUE(ioctls_of("/dev/mdmc_at0_1").empty());
    close(a);
}

// Runs body as uid in a child; returns its exit status.
template <typename F>
int as_uid(uid_t uid, F body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_IGN);  // a refused peer may be closed before it writes
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)
            _exit(90);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Daemon, OnlyRootSystemAndRadioAreServed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become other uids";
    start({"embmsd", "atil"});
    // Let other uids reach the sockets: only the peer check stands in the way.
    ASSERT_EQ(chmod(root_.root().c_str(), 0711), 0);
    chmod(socket_path("embmsd").c_str(), 0666);
    chmod(socket_path("atil").c_str(), 0666);
    cp(2).on("AT+CGSN", "\r\n1234\r\nOK\r\n");
    auto exchange = [] {
        const int fd = connect_socket("embmsd");
        if (fd < 0)
            return 2;
        (void)!write(fd, "AT+CGSN\r", 8);
        bool ended = false;
        const std::string reply = read_some(fd, 8, kPatienceMs, &ended);
        if (reply == "1234\nOK\n")
            return 0;
        return ended && reply.empty() ? 1 : 3;
    };
    EXPECT_EQ(as_uid(2000, exchange), 1);  // closed at accept
    EXPECT_TRUE(cp(2).lines().empty());
    EXPECT_TRUE(wait_log("uid 2000"));
    EXPECT_EQ(as_uid(1001, exchange), 0);
    EXPECT_EQ(as_uid(1000, exchange), 0);
    EXPECT_EQ(as_uid(2000, [] {
                  const int fd = connect_socket("atil");
                  const std::string r = request(1, 0, "AT", "");
                  (void)!write(fd, r.data(), r.size());
                  bool ended = false;
                  return read_some(fd, 4, kPatienceMs, &ended).empty() && ended ? 1 : 3;
              }),
              1);
    EXPECT_EQ(cp(0).lines().size(), 0u);
    chmod(root_.root().c_str(), 0700);
}

// Standard output of a start with args, and the exit status.
int run_options(devsim::testing::Launcher &root, const std::vector<std::string> &args, std::string *out)
{
    const std::string path = root.root() + "/stdout.txt";
    fflush(stdout);
    const int saved = dup(1);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    const bool started = root.start(MIRABEX_PATH, args, {{"PLATFORM_PRIVS", "record"}});
    dup2(saved, 1);
    close(saved);
    const int status = started ? root.wait(kPatienceMs) : -1;
    *out = read_file(path);
    return status;
}

TEST_F(Daemon, CommandLine)
{
    std::string out;
    EXPECT_EQ(run_options(root_, {"-f"}, &out), 255);
    EXPECT_EQ(out, "Not enough argument.\n");
    EXPECT_EQ(run_options(root_, {"-L"}, &out), 255);
    EXPECT_EQ(out, "Not enough argument.\n");
    EXPECT_EQ(run_options(root_, {"/h"}, &out), 0);
    EXPECT_EQ(out, "At router daemon\nUsage: mirabex  [-h] [-L loglevel] [-f logfile]\nOptions:\n"
                   "    -h\t\t Print this message\n"
                   "    -L\t\t debug level (same as log level:0-7, default: 5) \n"
                   "    -f\t\t Specify a log file to log to\n"
                   "    -m\t\t other than default sim\n");
    EXPECT_EQ(run_options(root_, {"-x"}, &out), 255);
    EXPECT_EQ(run_options(root_, {"-f", "/nodir/m.log"}, &out), 255);
    EXPECT_EQ(out, "can't open logfile `/nodir/m.log'\n");

    // -f: the log goes to the file; the identity change is recorded.
    rooted("/data/mirabex.log");  // the directory
    logFile_ = "/data/mirabex.log";
    start({"embmsd", "atil"}, {"ignored", "-f", "/data/mirabex.log", "-L", "7"});
    EXPECT_TRUE(wait_log("mirabex initialized"));
    struct stat st;
    ASSERT_EQ(stat(rooted("/data/mirabex.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    const std::string privs = read_file(root_.root() + "/privs.log");
    EXPECT_NE(privs.find("setuid 1000"), std::string::npos) << privs;
    EXPECT_NE(privs.find("0x2c0300e 0x2c0300e 0x0"), std::string::npos) << privs;
}

std::string entries_hex(std::initializer_list<int32_t> values)
{
    std::string s;
    for (int32_t v : values)
        s += i32(v);
    return hex(s);
}

class Dip : public MirabexDaemon {
protected:
    void SetUp() override
    {
        root_.enter();
        write_file(rooted("/sys/devices/system/cpu/cpu0/cpufreq/scaling_available_frequencies"),
                   "156000 312000 624000 800000 1066000 1183000 1248000 1300000 \n");
        write_file(rooted("/sys/class/devfreq/devfreq-ddr/available_frequencies"),
                   "156000 312000 398000 528000 624000\n");
        write_file(rooted("/sys/devices/platform/soc.2/d4200000.axi/jux-disp/freq"), "416\n450\n");
        // The table comes from the system copy at start.
        write_file(rooted("/system/etc/tel/DipChannelChange.txt"), kTable);
        rooted("/NVM/DipChannelChange.txt");  // the directory
        write_file(rooted("/dev/simple_dip"), "");
        start({"embmsd", "atil"});
    }
    std::vector<devsim::testing::IoctlLine> dip() { return ioctls_of("/dev/simple_dip"); }
    void indicate(const std::string &values) { ASSERT_TRUE(cp(1).send("\r\n+DIP: " + values + "\r\n")); }

    static constexpr const char *kTable = "# band, arfcn, mode, bit map\n"
                                          "  40,38950,3,0x2000C\n"
                                          "40,38951,3,0xB\n"
                                          "bad\n"
                                          "0xff\n"
                                          "40,11111,2,0x1\n";
};

TEST_F(Dip, SettingsFollowTheTable)
{
    EXPECT_EQ(read_file(rooted("/NVM/DipChannelChange.txt")), kTable);

    // Found, eligible, dip option 1, screen on: CPU 3/2, DDR all (7/0), LCD + 18.
    indicate("40,38950,0,3,1,0");
    ASSERT_TRUE(eventually([&] { return dip().size() == 1; }));
    EXPECT_EQ(dip()[0].request, 1u);
    EXPECT_EQ(dip()[0].arg_hex.substr(0, 8), "03000000");
    ASSERT_EQ(dip()[0].pointed_hex.size(), 1u);
    EXPECT_EQ(dip()[0].pointed_hex[0], entries_hex({0, 800000, 624000, 1, 624000, 156000, 2, 468, 468}));

    // Not in the table, not eligible: released anyway.
    indicate("40,22222,5,2,1,0");
    ASSERT_TRUE(eventually([&] { return dip().size() == 2; }));
    EXPECT_EQ(dip()[1].request, 0u);

    // CPU byte 0x0B: bit 2 is clear, so max and min are entry 3; screen off: no LCD.
    indicate("\"40\",\"38951\",\"0\",\"3\",\"2\",\"1\"");
    ASSERT_TRUE(eventually([&] { return dip().size() == 3; }));
    EXPECT_EQ(dip()[2].arg_hex.substr(0, 8), "02000000");
    EXPECT_EQ(dip()[2].pointed_hex[0], entries_hex({0, 800000, 800000, 1, 624000, 156000}));

    // Options 0 and 3 change nothing; a line after "0xff" is never found.
    indicate("40,38950,0,3,0,0");
    indicate("40,38950,0,3,3,0");
    indicate("40,11111,0,2,1,0");
    indicate("40,38950,0,3,4,0");
    ASSERT_TRUE(wait_log("dip option is 4"));
    ASSERT_EQ(dip().size(), 4u);
    EXPECT_EQ(dip()[3].request, 0u);  // 11111 released the setting
    EXPECT_TRUE(wait_log("Reach the last item, skip"));
    EXPECT_TRUE(wait_log("dip_option [4] error"));

    // A missing table.
    unlink(rooted("/NVM/DipChannelChange.txt").c_str());
    const size_t errors = log_count("Error parameter in ind msg");
    indicate("40,38950,0,3,1,0");
    ASSERT_TRUE(wait_log("Error parameter in ind msg", errors + 1));
    EXPECT_NE(log().find("failed to open /NVM/DipChannelChange.txt"), std::string::npos);
    indicate("40,38950");
    ASSERT_TRUE(wait_log("Error parameter in ind msg", errors + 2));
    EXPECT_EQ(dip().size(), 4u);
}

TEST_F(Daemon, ClientThatStopsReadingIsDroppedWholeRecordsOnly)
{
    start({"embmsd", "atil"});
    const int stalled = connect_socket("atil");
    const int reader = connect_socket("atil");
    ASSERT_TRUE(wait_log("from accept", 2));
    const std::string line = "+CREG: " + std::string(2000, 'x');
    std::atomic<int> sent{0};
    std::thread cp1([&] {
        for (int i = 0; i < 300; ++i) {
            cp(1).send("\r\n" + line + std::to_string(i) + "\r\n");
            sent = i + 1;
        }
    });
    // The reading client gets every line in order while the other one stalls.
    int got = 0;
    bool ordered = true;
    while (got < 300) {
        const std::string record = read_record(reader, kPatienceMs);
        if (record.empty())
            break;
        ordered = ordered && record == i32(1) + i32(0) + i32(0) + s16(line + std::to_string(got));
        ++got;
    }
    cp1.join();
    EXPECT_EQ(got, 300);
    EXPECT_TRUE(ordered);
    // The stalled one was shut down: it holds the records in order (the last
    // one maybe cut), then the end; never a stream out of step.
    std::string held;
    bool ended = false;
    while (!ended) {
        const std::string more = read_some(stalled, 1 << 20, kPatienceMs, &ended);
        if (more.empty() && !ended)
            break;
        held += more;
    }
    EXPECT_TRUE(ended);
    int whole = 0;
    size_t at = 0;
    for (;;) {
        const std::string want = framed(i32(1) + i32(0) + i32(0) + s16(line + std::to_string(whole)));
        if (held.size() - at < want.size()) {
            EXPECT_EQ(held.substr(at), want.substr(0, held.size() - at));
            break;
        }
        EXPECT_EQ(held.substr(at, want.size()), want) << whole;
        at += want.size();
        ++whole;
    }
    EXPECT_LT(whole, 300);
    EXPECT_TRUE(wait_log("peer stalled"));
    close(stalled);
    close(reader);
}

TEST_F(Daemon, RandomInputLeavesItServing)
{
    start({"embmsd", "atil"});
    std::mt19937 rng(85);
    auto bytes = [&](size_t n) {
        std::string s(n, '\0');
        for (char &c : s)
            c = char(rng() % 4 ? "AT+\r\n,:\"0123456789ODKERC>"[rng() % 26] : char(rng()));
        return s;
    };
    for (int round = 0; round < 30; ++round) {
        const int raw = connect_socket("embmsd");
        const int parcel = connect_socket("atil");
        const std::string r = bytes(rng() % 300);
        (void)!write(raw, r.data(), r.size());
        std::string rec = rng() % 2 ? framed(bytes(rng() % 64)) : request(int32_t(rng()), int32_t(rng() % 5), bytes(20), bytes(3));
        if (rng() % 4 == 0)
            rec = bytes(rng() % 16);
        (void)!write(parcel, rec.data(), rec.size());
        cp(int(rng() % 3)).send(bytes(rng() % 200));
        usleep(20000);
        close(raw);
        close(parcel);
    }
    const std::string huge = framed(std::string(5000, 'x'));
    const int parcel = connect_socket("atil");
    (void)!write(parcel, huge.data(), 4);
    bool ended = false;
    read_some(parcel, 1, kPatienceMs, &ended);
    EXPECT_TRUE(ended);  // a record over 4096 bytes ends the client
    close(parcel);

    for (int i = 0; i < 3; ++i)
        cp(i).send("\r\n");
    cp(2).on("AT+CGSN", "\r\n42\r\nOK\r\n");
    EXPECT_TRUE(eventually([] { return raw_exchange("AT+CGSN\r") == "42\nOK\n"; }));
    EXPECT_EQ(root_.wait(0), -1);  // still running
}

}  // namespace
