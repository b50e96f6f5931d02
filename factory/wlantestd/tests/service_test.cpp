// wlantestd as a process under a private root, driven over the binder
// with binder-call: the command table's replies, log lines and driver
// records, the driver channel's cases, the caller check and the lock.
#include "root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace wlantest::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kToken[] = "t:android.wifi.IWlanDutService";

std::vector<std::string> emulator()
{
    std::vector<std::string> out;
    std::stringstream in(CROSS_EMULATOR);
    for (std::string part; std::getline(in, part, ';');)
        if (!part.empty())
            out.push_back(part);
    return out;
}

struct Reply {
    int status = 0;
    std::string text;  // the reply's string, "-" for an empty reply
};

// The reply parcel's String16 as 8-bit text (the service answers ASCII).
std::string string16(const std::string &hex)
{
    if (hex == "-")
        return "-";
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    if (b.size() < 4)
        return "?";
    int32_t n;
    std::memcpy(&n, b.data(), 4);
    std::string s;
    for (int32_t i = 0; i < n && 4 + 2 * size_t(i) + 1 < b.size(); ++i)
        s += char(b[4 + 2 * size_t(i)]);
    return s;
}

class Service : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root_.path().empty());
        root_.install_wifutl();
        root_.write("SetUp.ini", "[DEBUG]\ndebugLog=1\n[DutInitSet]\nNO_EEPROM=1\n");
        root_.write("etc/rigdesk/SetUp.ini", "[DutInitSet]\nETH_PORT=wlan0\n");
        root_.write("system/etc/firmware/tlqn/txbackoff.txt", "1 1 1\n");
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            // Still serving after everything the test did.
            EXPECT_EQ("OK", call(4, "").text);
            EXPECT_EQ(0, waitpid(pid_, nullptr, WNOHANG)) << "wlantestd ended";
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        const std::string err = root_.read("daemon.err");
        EXPECT_THAT(err, Not(HasSubstr("Sanitizer")));
        EXPECT_THAT(err, Not(HasSubstr("runtime error")));
    }

    static pid_t spawn(const std::vector<std::string> &args, const std::string &cwd, int out, int err)
    {
        std::vector<char *> argv;
        std::vector<std::string> copy = args;
        for (std::string &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }

    void start()
    {
        setenv("PLATFORM_ROOT", root_.path().c_str(), 1);
        const int out = open((root_.path() + "/daemon.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open((root_.path() + "/daemon.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> argv = emulator();
        argv.push_back(WLANTESTD_PATH);
        pid_ = spawn(argv, root_.path(), out, err);
        close(out);
        close(err);
        ASSERT_GT(pid_, 0);
        const std::string socket = root_.path() + "/dev/socket/binder/WlanDutService";
        for (int i = 0; i < 12000 && access(socket.c_str(), F_OK) != 0; ++i)  // two minutes
            usleep(10000);
        ASSERT_EQ(0, access(socket.c_str(), F_OK)) << root_.read("daemon.err");
        EXPECT_THAT(root_.read("daemon.out"), HasSubstr("hello!!!\n"));
        root_.records();
        log_seen_ = 0;
    }

    // Starts binder-call with the transactions (prefix: e.g. setpriv).
    pid_t start_calls(const std::vector<std::vector<std::string>> &txns, int *out,
                      const std::vector<std::string> &prefix = {})
    {
        std::vector<std::string> argv = prefix;
        for (const std::string &e : emulator())
            argv.push_back(e);
        argv.push_back(BINDER_CALL_PATH);
        for (size_t i = 0; i < txns.size(); ++i) {
            if (i)
                argv.push_back("--");
            argv.insert(argv.end(), txns[i].begin(), txns[i].end());
        }
        // A ThreadSanitizer build would wait a second at every exit.
        const char *tsan = std::getenv("TSAN_OPTIONS");
        setenv("TSAN_OPTIONS", (std::string(tsan ? tsan : "") + " atexit_sleep_ms=0").c_str(), 1);
        int fds[2];
        if (pipe(fds) != 0)
            return -1;
        const pid_t pid = spawn(argv, root_.path(), fds[1], 2);
        close(fds[1]);
        if (tsan)
            setenv("TSAN_OPTIONS", tsan, 1);
        else
            unsetenv("TSAN_OPTIONS");
        *out = fds[0];
        return pid;
    }
    static std::vector<Reply> finish_calls(pid_t pid, int out)
    {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;)
            text.append(buf, size_t(n));
        close(out);
        waitpid(pid, nullptr, 0);
        std::vector<Reply> replies;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            std::istringstream f(line);
            size_t number;
            Reply r;
            std::string hex;
            f >> number >> r.status >> hex;
            r.text = string16(hex);
            replies.push_back(r);
        }
        return replies;
    }
    std::vector<Reply> calls(const std::vector<std::vector<std::string>> &txns,
                             const std::vector<std::string> &prefix = {})
    {
        int out;
        const pid_t pid = start_calls(txns, &out, prefix);
        std::vector<Reply> r = finish_calls(pid, out);
        EXPECT_EQ(txns.size(), r.size());
        return r;
    }
    static std::vector<std::string> txn(int command, const std::string &data)
    {
        return {"WlanDutService", "1", kToken, "i:" + std::to_string(command), "s16:" + data};
    }
    Reply call(int command, const std::string &data)
    {
        const std::vector<Reply> r = calls({txn(command, data)});
        return r.empty() ? Reply{-999, ""} : r[0];
    }
    // The daemon's log lines since the last look.
    std::vector<std::string> log()
    {
        std::vector<std::string> lines;
        std::istringstream in(root_.read("daemon.err"));
        size_t n = 0;
        for (std::string line; std::getline(in, line); ++n)
            if (n >= log_seen_)
                lines.push_back(line);
        log_seen_ = n;
        return lines;
    }
    static std::string in_order(const std::vector<std::string> &lines, const std::vector<std::string> &want)
    {
        size_t at = 0;
        for (const std::string &w : want) {
            while (at < lines.size() && lines[at] != w)
                ++at;
            if (at == lines.size()) {
                std::string all;
                for (const std::string &l : lines)
                    all += "\n  " + l;
                return "missing [" + w + "] in order in:" + all;
            }
            ++at;
        }
        return "";
    }

    Root root_;
    pid_t pid_ = -1;
    size_t log_seen_ = 0;
};

std::string S(const char *text)
{
    return std::string("E/WlanDutService: ") + text;
}

struct Expected {
    uint32_t id;
    std::vector<std::pair<size_t, uint32_t>> words;  // offset, value
};

struct Row {
    int command;
    std::string data;
    std::string reply;
    std::vector<std::string> lines;  // in order, among the request's lines
    std::vector<Expected> records;
};

void check_records(const std::vector<Record> &got, const std::vector<Expected> &want, const std::string &what)
{
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(want[i].id, got[i].id) << what << " record " << i;
        for (const auto &[offset, value] : want[i].words) {
            // Offset 2 is the record's 16-bit size; the rest are words.
            const uint32_t v = offset == 2 ? got[i].size : got[i].word(offset);
            EXPECT_EQ(value, v) << what << " record " << i << " +" << offset;
        }
    }
}

TEST_F(Service, EveryCommandOfTheTable)
{
    root_.write("system/etc/firmware/tlqn/txbackoff.txt", "1 2 3\n");
    root_.write("wext/script", "rx 1234 1200 34\n");
    start();
    const uint32_t set = 1, get = 0;
    const Row rows[] = {
        {0, "", "OK", {S("getVal: CmdId: 0, Data: "), "E/wlandutlib: OpenDUT", S("OpenDUT executed successfully: 0 "),
                       S("retval: OK")}, {}},
        {2, "5", "OK", {"E/wlandutlib: SetDataRate: 5", S("Set data rate index(5)"), S("retval: OK")},
         {{0x1006, {{2, 28}, {12, set}, {20, 6}}}}},
        {2, "0", "NG", {S("The data rate is out of range!"), S("retval: NG")}, {}},
        {2, "23", "NG", {S("The data rate is out of range!")}, {}},
        {4, "", "OK", {S("retval: OK")}, {}},
        {5, "1", "OK", {"E/wlandutlib: SetLongPreamble : FALSE ", S("CMDTYPE_SP: Set short preamble for 802.11b/g!!"),
                        S("Preamble: 1")}, {}},
        {5, "2", "OK", {S("CMDTYPE_SP: Set long preamble for 802.11b/g!!"), S("Preamble: 2")}, {}},
        {5, "3", "OK", {"E/wlandutlib: SetShortGuardInterval TRUE ",
                        S("CMDTYPE_SP: Set Short Guard Interval for 802.11n!!"), S("Preamble: 3")}, {}},
        {5, "4", "OK", {S("CMDTYPE_SP: Set Long Guard Interval for 802.11n!!"), S("Preamble: 4")}, {}},
        {5, "5", "NG", {S("ERROR setting Preamble")}, {}},
        {6, "11", "OK", {"E/wlandutlib: SetChannel: 11", S("Set Channel: 11")}, {{0x100A, {{2, 32}, {20, 11}}}}},
        {6, "170", "NG", {S("The channel is out of range!")}, {}},
        {6, "-1", "NG", {S("The channel is out of range!")}, {}},
        // Rate index 5 is code 6, class g: 45 is capped at 30, less back-off g (2).
        {7, "45", "OK", {"E/wlandutlib: TxGain: 30", "E/TLQN_RF_API: backoff b/g/n( 1/2/3)", S("Set Power: 30")},
         {{0x100A, {{20, 11}}}, {0x1087, {{12, get}}}, {0x1033, {{2, 40}, {20, 28}, {24, 1}, {36, 0}}}}},
        {8, "250", "OK", {S("Success setting Burst Interval")}, {}},
        {9, "512", "OK", {S("Payload: 512 ")}, {}},
        {16, "2", "OK", {S("Set Band: 2")}, {{0x1034, {{2, 28}, {20, 1}}}}},
        {16, "3", "NG", {S("The Band is out of range!")}, {}},
        {17, "1", "OK", {S("Set Bandwidth 20Mhz")}, {}},
        {17, "2", "NG", {S("Fail to set Bandwidth - only 20Mhz allowed")}, {}},
        {10, "1", "OK", {S("Cont. Tx with modulation"), S("Tx start retApi: 0 ")},
         {{0x1021, {{2, 92}, {12, get}, {20, 1}, {24, 6}, {32, 512}, {36, 0}, {56, 0}, {80, 255}}}}},
        {11, "", "OK", {"E/wlandutlib: TxStop", S("Tx stop retApi: 0 ")}, {{0x1021, {{20, 0}}}}},
        {10, "2", "OK", {S("Cont. Tx without modulation"), "E/wlandutlib: TxStartWoMod retval", S("Tx start retApi: 0 ")},
         {{0x1009, {{2, 48}, {20, 1}, {24, 1}, {36, 3}}}, {0x1021, {{20, 1}}}}},
        {11, "", "OK", {S("Tx stop retApi: 0 ")}, {{0x1009, {{20, 0}}}}},
        {12, "", "OK", {S("Rx Start successfully")},
         {{0x1001, {{20, 0x8000A478}, {24, 0xFFFFFFFF}}}, {0x1001, {{20, 0x8000A47C}}}, {0x1001, {{20, 0x8000A528}}},
          {0x1001, {{20, 0x8000A52C}, {24, 0x5544}}}, {0x100F, {{2, 36}, {12, set}}}}},
        {13, "", "OK", {"E/TLQN_RF_API: ===[TOLQUIN]=== TLQN_RFT_RxStop (cntRx, CntOk, CntKo) => (1234, 1200, 34)",
                        S("Rx Stop successfully")}, {{0x1012, {{2, 36}, {12, get}}}}},
        {15, "", "1000", {S("TotalGoodFrames: 1000 "), S("retval: 1000")}, {}},
        {14, "", "0", {S("TotalErrorFrames: 0 "), S("retval: 0")}, {}},
        {20, "AP one", "OK", {"E/wlandutlib: JoinWithSSID, ssid : AP one", S("Join with [AP one] successfully")}, {}},
        {21, "AP two", "OK", {"E/wlandutlib: JoinWithSSID2G, ssid : AP two", S("retval: OK")}, {}},
        {22, "AP 5", "NG", {"E/wlandutlib: JoinWithSSID5G, ssid : AP 5", S("retval: NG")}, {}},
        {23, "", "NG", {S("This is not supported Get RSSI! For use this function, contact chip vendor"),
                        S("Fail to get RSSI")}, {}},
        {3, "", "NG", {S("ERROR!! WRONG COMMAND SENT")}, {}},
        {18, "", "NG", {S("ERROR!! WRONG COMMAND SENT"), S("retval: NG")}, {}},
        {19, "", "NG", {S("ERROR!! WRONG COMMAND SENT")}, {}},
        {24, "", "NG", {S("ERROR!! WRONG COMMAND SENT")}, {}},
        {-1, "", "NG", {S("ERROR!! WRONG COMMAND SENT")}, {}},
        {1, "", "OK", {S("DUT is closed"), S("retval: OK")}, {}},
    };
    for (const Row &row : rows) {
        const std::string what = "command " + std::to_string(row.command) + " [" + row.data + "]";
        const Reply r = call(row.command, row.data);
        EXPECT_EQ(0, r.status) << what;
        EXPECT_EQ(row.reply, r.text) << what;
        std::vector<std::string> want = {S(("onTransact[dutData] : " + row.data).c_str())};
        want.insert(want.end(), row.lines.begin(), row.lines.end());
        want.push_back(S(("onTransact[reply] : " + row.reply).c_str()));
        EXPECT_EQ("", in_order(log(), want)) << what;
        check_records(root_.records(), row.records, what);
    }
    EXPECT_EQ("3 [wlan0] [drvdbg] [0xa00b7]\n3 [wlan0] [essid] [AP one]\n2 [wlan0] [deauth]\n"
              "3 [wlan0] [drvdbg] [0xa00b7]\n3 [wlan0] [essid] [AP two]\n2 [wlan0] [deauth]\n",
              root_.read("wifutl.log"));
    EXPECT_THAT(root_.read("Test.txt"), HasSubstr("BT conf>>BtCalData_ext.conf\nWiFi conf>>WlanCalData_ext.conf\n"
                                                  "DutSharedClss()...\n"));
    EXPECT_THAT(root_.read("Test.txt"), HasSubstr(" DutIf_AdjustPcktSifs: 0x00000000\n"));
}

TEST_F(Service, PowerBackOffsAndTheDefaultPower)
{
    start();
    ASSERT_EQ("OK", call(0, "").text);
    // A frame start right after open: rate index 4 is code 5 (class g), default 15, less 1.
    ASSERT_EQ("OK", call(10, "1").text);
    EXPECT_EQ("", in_order(log(), {"E/TLQN_RF_API: TLQN_RFT_TxStart dut gTxGain: 100",
                                   "E/TLQN_RF_API:  before TLQN_RFT_TxGain : Pwr4Pa = 15",
                                   "E/TLQN_RF_API:  after TLQN_RFT_TxGain : Pwr4Pa = 14",
                                   "E/TLQN_RF_API: TLQN_RFT_TxStart dut TLQN_RFT_TxGain: 0x0"}));
    check_records(root_.records(), {{0x100A, {{20, 1}}}, {0x1087, {}}, {0x1033, {{20, 14}, {24, 1}}},
                                    {0x1021, {{20, 1}, {24, 5}, {28, 0xAAAAAAAA}, {32, 1024}}}},
                  "start after open");
    struct Case {
        const char *rate, *power;
        uint32_t sent, rateG;
    } cases[] = {{"1", "20", 16, 0}, {"1", "2", 2, 0}, {"15", "2", 2, 1}, {"15", "45", 29, 1}};
    for (const Case &c : cases) {
        ASSERT_EQ("OK", call(2, c.rate).text);
        root_.records();
        ASSERT_EQ("OK", call(7, c.power).text);
        check_records(root_.records(), {{0x100A, {}}, {0x1087, {}}, {0x1033, {{20, c.sent}, {24, c.rateG}}}},
                      std::string("rate ") + c.rate + " power " + c.power);
    }
}

TEST_F(Service, TheSsidReachesWifutlAsOneArgument)
{
    root_.write("wifutl.fail.essid", "1\n");  // the first essid attempt fails
    start();
    const std::string ssid = "my AP; $(touch pwned) `touch pwned` | & > pwned 'q' \"d\" * \\";
    EXPECT_EQ("OK", call(20, ssid).text);
    EXPECT_EQ("3 [wlan0] [drvdbg] [0xa00b7]\n3 [wlan0] [essid] [" + ssid + "]\n3 [wlan0] [essid] [" + ssid +
                  "]\n2 [wlan0] [deauth]\n",
              root_.read("wifutl.log"));
    EXPECT_EQ("", in_order(log(), {"E/TLQN_RF_API: ===[TOLQUIN]=== (TLQN_RFT_SetSSID) Return value of wifutl wlan0 "
                                   "essid => 1..",
                                   S(("Join with [" + ssid + "] successfully").c_str())}));
    EXPECT_NE(0, access((root_.path() + "/pwned").c_str(), F_OK));
    // Both essid attempts fail: no deauth, "NG".
    root_.remove("wifutl.log");
    root_.write("wifutl.fail.essid", "2\n");
    EXPECT_EQ("NG", call(20, "lab").text);
    EXPECT_EQ("3 [wlan0] [drvdbg] [0xa00b7]\n3 [wlan0] [essid] [lab]\n3 [wlan0] [essid] [lab]\n",
              root_.read("wifutl.log"));
    EXPECT_EQ("", in_order(log(), {"E/TLQN_RF_API: ===[TOLQUIN]=== (TLQN_RFT_SetSSID) connection fail",
                                   S("Fail to Join: lab")}));
    // A deauth that fails once is tried again.
    root_.remove("wifutl.log");
    root_.write("wifutl.fail.deauth", "1\n");
    EXPECT_EQ("OK", call(21, "lab").text);
    EXPECT_EQ("3 [wlan0] [drvdbg] [0xa00b7]\n3 [wlan0] [essid] [lab]\n2 [wlan0] [deauth]\n2 [wlan0] [deauth]\n",
              root_.read("wifutl.log"));
}

TEST_F(Service, DriverChannelCases)
{
    // Lower-case section and key name the interface; an empty table opens nothing.
    root_.write("etc/rigdesk/SetUp.ini", "[dutinitset]\neth_port = wlan7\n");
    root_.write("wext/privtab", "");
    start();
    EXPECT_EQ("NG", call(0, "").text);
    EXPECT_EQ("", in_order(log(), {"E/TLQN_RF_API: open dut fail: 0xFFFFFFFF",
                                   S("the reason of ERROR Opening DUT: Under construction..."), S("retval: NG")}));
    EXPECT_THAT(root_.read("daemon.out"),
                HasSubstr("wlan7     no private ioctls.\nNo private IOCTL present for command \"hostcmd\"\n"));
    EXPECT_EQ("NG", call(6, "3").text);  // nothing is open: the request fails
    EXPECT_EQ("", in_order(log(), {S("Fail Setting Channel")}));
    // "hostcmd" below the device-private range without a matching unnamed entry.
    root_.write("wext/privtab", "0x8BE1 0x17FF 0x1000\n0x0005 0x17FF 0x17FF hostcmd\n");
    EXPECT_EQ("NG", call(0, "").text);
    EXPECT_THAT(root_.read("daemon.out"), HasSubstr("Invalid private ioctl definition for: 0x5\n"));
    // ... and with one: its number reaches the driver.
    root_.write("wext/privtab", "0x8BE1 0x17FF 0x1000\n0x8BE2 0x17FF 0x17FF\n0x0005 0x17FF 0x17FF hostcmd\n");
    EXPECT_EQ("OK", call(0, "").text);
    EXPECT_EQ("OK", call(6, "3").text);
    root_.records();
    // An answer that still carries the request id fails the command.
    root_.write("wext/script", "badid 0x100A\n");
    EXPECT_EQ("NG", call(6, "4").text);
    check_records(root_.records(), {{0x100A, {{20, 4}}}}, "badid");
    // Calibration loaded from the file when the chip has none.
    root_.write("wext/script", "nocal\n");
    root_.write("system/etc/firmware/tlqn/WlanCalData_ext.conf", "AABBCCDDEEFF\n0x12 34\n");
    EXPECT_EQ("OK", call(7, "10").text);
    const std::vector<Record> r = root_.records();
    check_records(r, {{0x100A, {}}, {0x1087, {{12, 0}}}, {0x1087, {{2, 31}, {12, 1}, {24, 3}}}, {0x1033, {{20, 9}}}},
                  "calibration");
    if (r.size() == 4) {
        EXPECT_EQ((std::vector<uint8_t>{0x00, 0x12, 0x34}), std::vector<uint8_t>(r[2].bytes.begin() + 28, r[2].bytes.end()));
    }
}

TEST_F(Service, RejectedRateChannelAndPowerAnswerNg)
{
    root_.write("wext/script", "error 0x1006 5\nerror 0x100A 7\nerror 0x1033 2\n");
    start();
    ASSERT_EQ("OK", call(0, "").text);
    EXPECT_EQ("NG", call(2, "3").text);
    EXPECT_EQ("", in_order(log(), {"E/TLQN_RF_API:  TLQN_RFT_TxDataRate: 0x5", S("Fail Setting Rate")}));
    EXPECT_EQ("NG", call(6, "3").text);
    EXPECT_EQ("", in_order(log(), {S("Fail Setting Channel")}));
    EXPECT_EQ("NG", call(7, "10").text);
    EXPECT_EQ("", in_order(log(), {S("ERROR setting TxGain")}));
    root_.write("wext/script", "");
    EXPECT_EQ("OK", call(2, "3").text);
    EXPECT_EQ("OK", call(7, "10").text);
}

TEST_F(Service, CallerCheckAndMalformedRequests)
{
    start();
    // Wrong token, missing command, another code, the interface query.
    const std::vector<Reply> r = calls({{"WlanDutService", "1", "t:android.wifi.IOther", "i:0", "s16:x"},
                                        {"WlanDutService", "1", kToken},
                                        {"WlanDutService", "1", kToken, "i:0", "x:0500"},
                                        {"WlanDutService", "2", kToken, "i:0", "s16:x"},
                                        {"WlanDutService", "0x5f4e5446"}});
    ASSERT_EQ(5u, r.size());
    EXPECT_EQ(-1, r[0].status);
    EXPECT_EQ(-1, r[1].status);
    EXPECT_EQ(-1, r[2].status);
    EXPECT_EQ(-74, r[3].status);
    EXPECT_EQ("android.wifi.IWlanDutService", r[4].text);
    const std::vector<std::string> lines = log();
    EXPECT_EQ("", in_order(lines, {"W/IWlanDutService: Call incorrectly routed to IWlanDutService"}));
    EXPECT_THAT(in_order(lines, {S("getVal: CmdId: 0, Data: x")}), HasSubstr("missing"));
    if (getuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv for a caller of another uid";
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<Reply> n = calls({txn(0, ""), txn(6, "3"), {"WlanDutService", "0x5f4e5446"}}, nobody);
    ASSERT_EQ(3u, n.size());
    for (const Reply &x : n)
        EXPECT_EQ(-1, x.status);
    EXPECT_THAT(in_order(log(), {S("getVal: CmdId: 0, Data: ")}), HasSubstr("missing"));
    EXPECT_TRUE(root_.records().empty());
    // The allowed uids are a setting.
    root_.write("properties", "wlantestd.allowed_uids=1000, 65534\n");
    n = calls({txn(0, ""), txn(6, "3")}, nobody);
    ASSERT_EQ(2u, n.size());
    EXPECT_EQ("OK", n[0].text);
    EXPECT_EQ("OK", n[1].text);
    root_.write("properties", "wlantestd.allowed_uids=65534x\n");  // malformed: admits nobody
    n = calls({txn(6, "3")}, nobody);
    ASSERT_EQ(1u, n.size());
    EXPECT_EQ(-1, n[0].status);
}

TEST_F(Service, ConcurrentCallersAreServedOneAtATime)
{
    start();
    ASSERT_EQ("OK", call(0, "").text);
    log();
    constexpr int kCallers = 8, kEach = 6;
    std::vector<std::pair<pid_t, int>> running;
    for (int c = 0; c < kCallers; ++c) {
        std::vector<std::vector<std::string>> txns;
        for (int i = 0; i < kEach; ++i)
            txns.push_back(txn(6, std::to_string(1 + c * kEach + i)));
        int out;
        const pid_t pid = start_calls(txns, &out);
        ASSERT_GT(pid, 0);
        running.emplace_back(pid, out);
    }
    for (const auto &[pid, out] : running) {
        const std::vector<Reply> r = finish_calls(pid, out);
        ASSERT_EQ(size_t(kEach), r.size());
        for (const Reply &x : r)
            EXPECT_EQ("OK", x.text);
    }
    const std::vector<Record> records = root_.records();
    ASSERT_EQ(size_t(kCallers * kEach), records.size());
    std::set<uint32_t> channels;
    for (size_t i = 0; i < records.size(); ++i) {
        channels.insert(records[i].word(20));
        if (i) {
            EXPECT_EQ(uint16_t(records[i - 1].sequence + 1), records[i].sequence);
        }
    }
    EXPECT_EQ(size_t(kCallers * kEach), channels.size());
    // Each request's lines stay together: getVal's first and last alternate.
    std::vector<std::string> marks;
    for (const std::string &l : log())
        if (l.rfind(S("getVal: "), 0) == 0 || l.rfind(S("retval: "), 0) == 0)
            marks.push_back(l.substr(0, S("getVal").size()));
    ASSERT_EQ(size_t(2 * kCallers * kEach), marks.size());
    for (size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(i % 2 ? S("retval") : S("getVal"), marks[i]) << i;
}

}  // namespace
}  // namespace wlantest::testing
