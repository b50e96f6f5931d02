// diag's own commands in one process, each against a fake of its peer:
// the CP's AT channel on a pty, the test-command server, the log devices,
// the NMEA server, the filter directory, the audio services and stub, the
// I2C and SoC debugger nodes; and the trace point table.
#include "commands/commands.h"
#include "diag_core.h"
#include "fakes.h"

#include <devsim/devsim.h>
#include <devsim/testing.h>
#include <diag/diag_al.h>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <platform/sandbox.h>

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace {

using namespace diagtest;
using namespace std::chrono_literals;
using devsim::testing::Launcher;

std::string S(const char *p, size_t n) { return std::string(p, n); }

void run(uint32_t id, const std::string &payload = "") {
    diagDispatchCommand(id, reinterpret_cast<const uint8_t *>(payload.data()), static_cast<uint32_t>(payload.size()));
}

std::string text(const Report &r) { return r.payload.substr(0, r.payload.find('\0')); }

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        diagtest::privateLoopback();  // port 54321 of our own
        root_.enter();
        for (const char *d : {"/tmp", "/dev", "/dev/log", "/NVM", "/data", "/data/misc", "/data/misc/audio",
                              "/data/property"})
            sandbox_mkdir(d, 0755);
        static bool once = false;
        if (!once) {
            once = true;
            diagInstallProgram();
        }
        Reports::install();
        Reports::clear();
    }
    void TearDown() override { diagSetReportSender(nullptr); }
    Launcher root_;
};

// ---- Table -------------------------------------------------------------

TEST(Table, CommandTableInIdOrder) {
    static const char *const kNames[] = {
        "audioAcmQuery1", "diagBackToATcmdServer", "atIfSendCommand", "atIfSendRaw", "atIfStart", "atIfStop",
        "diagRunSystemCommand", "logcatStart", "logcatStop", "PHY_SwitchPath", "StartGpsToDiag", "StopGpsToDiag",
        "SetSWPathMute", "GetSWGainConfigure", "GetSWPathStatus", "CPFilterAdd", "CPFilterDelete", "CPFilterRead",
        "CPFilterList", "sdLogStart", "sdLogStop", "tcmdIfStart", "tcmdIfStop", "tcmdIfSend", "audioAcmQuery3",
        "audioAcmQuery4", "Audio_AE_DeviceStatus", "AE_GetCurrentProfile", "Audio_AE_ReloadVFI",
        "PHY_ReloadCalibrationData", "PHY_SetPathVolume", "PHY_GetCurrentConfigure", "AE_ReloadCalibrationData",
        "Audio_AE_Command", "PHY_EnablePath", "PHY_DisablePath", "PHY_MutePath", "ReloadSWCalibrationData",
        "SetSWVolume", "audioSwQuery150", "PHY_SetGetRegister"};
    static_assert(sizeof kNames / sizeof kNames[0] == DIAG_COMMAND_COUNT);
    const DiagCommandHandler *table = diagCommandTable();
    for (uint32_t id = 0; id < DIAG_COMMAND_COUNT; ++id) {
        EXPECT_STREQ(diagCommandName(id), kNames[id]) << id;
        EXPECT_NE(table[id], nullptr) << id;
    }
    EXPECT_EQ(table[40], &PHY_SetGetRegister);
    EXPECT_EQ(table[15], &CPFilterAdd);
    EXPECT_EQ(diagCommandName(41), nullptr);
}

// The trace points as the PC tool's database lists them: ids, then "-" for
// none, "b" for binary, or the parameter types (w 16-bit, l 32-bit, s
// string).
TEST(Table, TracePointsEntryByEntry) {
    static const char *const kExpected[] = {
        "2/1 s", "2/3 w", "2/4 -", "2/5 -", "2/6 w", "2/7 -", "2/8 -", "2/9 -", "2/10 -", "2/11 s", "2/13 -",
        "2/14 s", "2/15 s", "2/16 s", "2/17 s", "2/18 s", "2/19 s", "2/20 s",
        "5/12 wws", "5/21 b", "5/22 b", "5/23 s", "5/24 b", "5/38 b", "5/39 b", "5/55 b", "5/56 b", "5/61 -",
        "5/64 b", "5/65 b", "5/67 b", "5/70 wws", "5/71 w", "5/72 w", "5/73 wws", "5/74 b", "5/75 b", "5/76 b",
        "5/77 b", "5/78 b", "5/79 -", "5/80 b", "5/81 -", "5/82 -", "5/83 b", "5/84 b", "5/85 b", "5/86 s",
        "6/25 ww", "6/26 -", "6/27 s", "6/28 -", "6/29 -", "6/30 -", "6/31 -", "6/32 -", "6/33 -", "6/34 -",
        "6/35 -", "6/36 s", "6/37 s", "6/40 s", "6/41 -", "6/42 s", "6/43 s", "6/44 b", "6/45 s", "6/46 b",
        "6/47 s", "6/48 -", "6/49 -", "6/50 -", "6/51 s", "6/52 -", "6/53 -", "6/54 s", "6/57 s", "6/58 s",
        "6/59 s", "6/60 s", "6/62 s", "6/63 s", "6/66 s", "6/68 s", "6/69 s", "6/87 -",
        "7/88 wws", "7/89 s", "7/90 s", "7/91 ls", "7/92 wwlll", "7/93 -", "7/94 ll", "7/95 ll", "7/96 b"};
    const size_t n = sizeof kExpected / sizeof kExpected[0];
    ASSERT_EQ(diagTracePointCount(), n);
    std::map<int, int> secondIds;
    for (size_t i = 0; i < n; ++i) {
        const DiagTracePoint *p = diagTracePointAt(i);
        std::string got = std::to_string(p->firstId) + "/" + std::to_string(p->secondId) + " ";
        if (p->kind == DIAG_TRACE_BINARY) got += "b";
        else if (p->descriptor.count == 0) got += "-";
        for (uint16_t k = 0; k < p->descriptor.count; ++k) {
            const uint32_t t = p->descriptor.params[k].type;
            got += t == 3 ? 'w' : t == 6 ? 'l' : t == 9 ? 's' : '?';
        }
        EXPECT_EQ(got, kExpected[i]);
        EXPECT_EQ(p->descriptor.firstId, p->firstId);
        EXPECT_EQ(p->descriptor.secondId, p->secondId);
        ++secondIds[p->secondId];
    }
    for (const auto &[id, times] : secondIds) EXPECT_EQ(times, 1) << "second id " << id;
    EXPECT_STREQ(diagTracePoint(6, 30)->text, "StartGpsToDiag: Invalid parameter, data length should be 1 DWORD!");
    EXPECT_EQ(diagTracePoint(6, 99), nullptr);
}

TEST_F(Commands, TracePayloads) {
    diagTrace(6, 25, {104, -1});
    diagTrace(7, 92, {3, 0x14, 1u, 0x48u, 3u});
    ASSERT_EQ(Reports::of(6, 25).size(), 1u);
    EXPECT_EQ(hex(Reports::of(6, 25)[0].payload), "6800ffff");
    EXPECT_EQ(Reports::of(6, 25)[0].source, 0x8000);
    ASSERT_EQ(Reports::of(7, 92).size(), 1u);
    EXPECT_EQ(hex(Reports::of(7, 92)[0].payload), "0300" "1400" "01000000" "48000000" "03000000");
    diagTrace(6, 26);
    ASSERT_EQ(Reports::of(6, 26).size(), 1u);
    EXPECT_EQ(Reports::of(6, 26)[0].payload, "");
}

// ---- AT interface --------------------------------------------------------

TEST_F(Commands, AtInterfaceLinesBothWays) {
    devsim::testing::PtyNode cp("/dev/cptty8");
    ASSERT_TRUE(cp.ok());
    run(2, "AT\n");
    run(3, "AT\n");
    run(5);
    EXPECT_EQ(Reports::of(2, 9).size(), 1u);
    EXPECT_EQ(Reports::of(2, 10).size(), 1u);
    EXPECT_EQ(Reports::of(2, 13).size(), 1u);

    run(4);
    ASSERT_TRUE(diagAtIfRunning());
    run(4);
    EXPECT_EQ(Reports::of(2, 8).size(), 1u);
    run(2, "AT\n");
    EXPECT_EQ(cp.read(100, 300), "AT\r");
    run(2, "\x01" "ATZ");  // a leading control character: nothing
    run(2, std::string("ATE0\x1a\x7f", 6));
    EXPECT_EQ(cp.read(100, 300), "ATE0\x1a\r");
    run(3, std::string("AT+RAW\0tail", 11));
    EXPECT_EQ(cp.read(100, 300), "AT+RAW");

    ASSERT_TRUE(cp.write("OK\r\n\r\n+CREG: 1\r\npartial"));
    const auto lines = Reports::wait(2, 11, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].payload, S("OK\0", 3));
    EXPECT_EQ(lines[1].payload, S(" \0", 2));
    EXPECT_EQ(lines[2].payload, S("+CREG: 1\0", 9));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(Reports::of(2, 11).size(), 3u) << "bytes after the last CR are not kept";

    run(5);
    EXPECT_FALSE(diagAtIfRunning());
    run(5);
    EXPECT_EQ(Reports::of(2, 13).size(), 2u);
}

TEST_F(Commands, ShellCommandRunsThroughTheStartStandIn) {
    run(6, std::string("echo hi; ls\x01rest", 16));
    ASSERT_EQ(Reports::of(2, 14).size(), 1u);
    EXPECT_EQ(Reports::of(2, 14)[0].payload, S("echo hi; ls\0", 12));
    std::ifstream log(root_.root() + "/exec.log");
    std::string line;
    std::getline(log, line);
    EXPECT_EQ(line, "sh\t-c\techo hi; ls");
}

TEST_F(Commands, BackToAtServerOutsideUartProductionAnswersOk) {
    run(1);
    ASSERT_EQ(Reports::of(2, 7).size(), 1u);
    EXPECT_EQ(Reports::of(2, 7)[0].payload, "");
    EXPECT_EQ(Reports::all().size(), 1u) << "nothing else: the UART stays with diag";
}

// ---- Test-command relay -----------------------------------------------------

TEST_F(Commands, TestCommandRelay) {
    std::mutex lock;
    std::vector<std::string> got;
    StreamServer server(54321, [&](int fd) {
        std::string command;
        char c;
        while (read(fd, &c, 1) == 1) {
            command += c;
            if (c == '\n') break;
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            got.push_back(command);
        }
        writeAll(fd, "REPLY:" + command.substr(0, command.size() - 1));
        std::this_thread::sleep_for(50ms);
        writeAll(fd, "DONE");
    });
    ASSERT_TRUE(server.ok());
    run(23, S("AT+X\0", 5));
    EXPECT_EQ(Reports::of(6, 87).size(), 1u);
    run(22);
    EXPECT_EQ(Reports::of(6, 50).size(), 1u);
    run(21);
    run(21);
    EXPECT_EQ(Reports::of(6, 49).size(), 1u);
    run(23, S("AT+X\0", 5));
    run(23, "AT+Y");
    const auto replies = Reports::wait(6, 47, 4);
    ASSERT_GE(replies.size(), 2u);
    std::string all;
    for (const auto &r : replies) all += text(r) + "|";
    EXPECT_NE(all.find("REPLY:AT+X|"), std::string::npos) << all;
    run(22);
    EXPECT_FALSE(diagTcmdIfRunning());
    {
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], "AT+X\n");
        EXPECT_EQ(got[1], "AT+Y\n");
    }
    run(23, S("AT+Z\0", 5));
    EXPECT_EQ(Reports::of(6, 87).size(), 2u);
}

TEST_F(Commands, TestCommandRelayWithoutServer) {
    run(21);
    run(23, S("X\0", 2));
    EXPECT_EQ(Reports::wait(6, 48).size(), 1u);
    // A send and the stop at once still end the relay.
    run(23, S("Y\0", 2));
    run(22);
    EXPECT_FALSE(diagTcmdIfRunning());
}

// ---- Logcat --------------------------------------------------------------------

std::string logEntry(uint8_t priority, const std::string &tag, const std::string &message, int32_t pid,
                     int32_t tid, int32_t seconds, int declared = -1) {
    const std::string payload = std::string(1, static_cast<char>(priority)) + tag + '\0' + message + '\0';
    const uint16_t length = declared >= 0 ? static_cast<uint16_t>(declared) : static_cast<uint16_t>(payload.size());
    return le16(length) + le16(0) + le32(static_cast<uint32_t>(pid)) + le32(static_cast<uint32_t>(tid)) +
           le32(static_cast<uint32_t>(seconds)) + le32(0) + payload;
}

std::string clock(int32_t seconds) {
    const time_t t = seconds;
    tm local{};
    localtime_r(&t, &local);
    char b[32];
    strftime(b, sizeof b, "[%H:%M:%S]", &local);
    return b;
}

TEST_F(Commands, LogcatEntriesByDeviceAndPriority) {
    devsim::testing::SocketNode mainLog("/dev/log/main"), radioLog("/dev/log/radio");
    ASSERT_TRUE(mainLog.ok() && radioLog.ok());
    run(8);
    run(7);
    ASSERT_GE(mainLog.accept(3000), 0);
    ASSERT_GE(radioLog.accept(3000), 0);
    run(7);
    const int32_t t = 1700000000;
    ASSERT_TRUE(mainLog.send(logEntry(4, "Tag", "hello", 12, 34, t)));
    ASSERT_TRUE(mainLog.send(logEntry(9, "Tag", "never", 1, 1, t)));
    ASSERT_TRUE(mainLog.send(logEntry(4, "", "empty tag", 1, 1, t)));
    ASSERT_TRUE(mainLog.send(logEntry(4, "T", "", 1, 1, t)));
    ASSERT_TRUE(mainLog.send(logEntry(4, "T", "long", 1, 1, t, 5120)));  // length beyond the entry
    ASSERT_TRUE(radioLog.send(logEntry(6, "RIL", "radio on", 5, 6, t)));
    ASSERT_TRUE(mainLog.send(logEntry(8, "Tag", "prio 8", 7, 8, t)));
    const std::string big(3000, 'm');
    ASSERT_TRUE(mainLog.send(logEntry(0, "Big", big, 1, 2, t)));
    ASSERT_EQ(Reports::wait(6, 69).size(), 1u);
    EXPECT_EQ(Reports::of(6, 69)[0].payload, clock(t) + " (12,34) Tag-hello" + '\0');
    ASSERT_EQ(Reports::wait(2, 19).size(), 1u);
    EXPECT_EQ(text(Reports::of(2, 19)[0]), clock(t) + " (5,6) RIL-radio on");
    ASSERT_EQ(Reports::wait(6, 57).size(), 1u);
    ASSERT_EQ(Reports::wait(6, 36).size(), 1u);
    EXPECT_EQ(text(Reports::of(6, 36)[0]).size(), 2047u) << "cut to the 2048-byte buffer";
    run(8);
    const auto control = Reports::wait(6, 37, 5);
    std::vector<std::string> texts;
    for (const auto &r : control) texts.push_back(text(r));
    // The task's exit and the stop command's report race: either comes first.
    if (texts.size() == 5 && texts[3] == "Logcat task exited") std::swap(texts[3], texts[4]);
    EXPECT_EQ(texts, (std::vector<std::string>{"logcat task already stopped", "logcat task created",
                                               "logcat task already created", "logcat task stopped",
                                               "Logcat task exited"}));
    size_t traced = 0;
    for (const auto &r : Reports::all()) traced += (r.first == 6 || r.first == 2) && r.second != 37;
    EXPECT_EQ(traced, 4u) << "priority 9, empty tag or message and a bad length are not traced";
}

// ---- NMEA ---------------------------------------------------------------------------

TEST_F(Commands, NmeaForwarder) {
    std::mutex lock;
    std::vector<std::string> controls;
    std::atomic<int> closeAfter{-1};
    StreamServer server("/tmp/nmea2diag", [&](int fd) {
        for (;;) {
            const std::string m = readExactly(fd, 8, 2000);
            if (m.size() < 8) return;
            {
                std::lock_guard<std::mutex> hold(lock);
                controls.push_back(hex(m));
            }
            if (get32(m, 0) == 1) return;
            writeAll(fd, "$GPGGA,1*00\r\n");
            if (closeAfter.load() == 1) return;
        }
    });
    ASSERT_TRUE(server.ok());
    run(11);
    EXPECT_EQ(Reports::of(6, 33).size(), 1u);
    run(10, "ab");  // connects, then refuses
    EXPECT_EQ(Reports::of(6, 30).size(), 1u);
    EXPECT_FALSE(diagGpsRunning());
    run(10, "");
    EXPECT_EQ(Reports::of(6, 31).size(), 1u);
    ASSERT_EQ(Reports::wait(6, 27).size(), 1u);
    EXPECT_EQ(Reports::of(6, 27)[0].payload, S("$GPGGA,1*00\r\n\0", 14));
    run(10, "");
    EXPECT_EQ(Reports::of(6, 28).size(), 1u);
    run(11);
    EXPECT_EQ(Reports::of(6, 34).size(), 1u);
    EXPECT_FALSE(diagGpsRunning());
    // Start with a parameter, then the server closes: the forwarder stops.
    closeAfter = 1;
    run(10, "\x04\x03\x02\x01");
    ASSERT_EQ(Reports::wait(6, 26).size(), 1u);
    ASSERT_EQ(Reports::of(6, 25).size(), 1u);
    EXPECT_EQ(hex(Reports::of(6, 25)[0].payload), "00000000");
    EXPECT_FALSE(diagGpsRunning());
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(controls, (std::vector<std::string>{"0000000000000000", "0100000000000000",
                                                      "0000000004030201"}));
    }
    // No server: the open fails.
    sandbox_unlink("/tmp/nmea2diag");
    run(10, "");
    EXPECT_EQ(Reports::of(6, 29).size(), 1u);
}

// ---- Filters ---------------------------------------------------------------------

std::string filterRecord(const std::string &name, uint32_t version = 2, bool makeDefault = false) {
    CpTraceFilter f{};
    f.version = version;
    memcpy(f.name, name.data(), std::min(name.size(), sizeof f.name));
    f.makeDefault = makeDefault;
    f.withholdTraces = 1;
    f.checksum = cpTraceFilterChecksum(&f);
    return std::string(reinterpret_cast<const char *>(&f), sizeof f);
}

std::string fileOf(const std::string &path) {
    std::ifstream in(devsim::testing::rooted(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(Commands, FilterAddDefaultReadDelete) {
    run(15, filterRecord("uart", 1));
    std::string bad = filterRecord("uart");
    bad[100] ^= 1;
    run(15, bad);
    run(15, filterRecord("a/b"));
    const auto errors = Reports::of(6, 40);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(text(errors[0]), "Incorrect filter version");
    EXPECT_EQ(text(errors[1]), "Incorrect checksum");
    EXPECT_EQ(text(errors[2]), strerror(EINVAL));
    char name[36];
    EXPECT_EQ(diagLiveFilterName(name), 0);

    const std::string uart = filterRecord("uart", 2, true);
    const mode_t mask = umask(0);  // as diag runs
    run(15, uart);
    umask(mask);
    EXPECT_EQ(Reports::of(6, 41).size(), 1u);
    EXPECT_EQ(fileOf("/NVM/uart.filter"), uart);
    struct stat st;
    ASSERT_EQ(sandbox_stat("/NVM/uart.filter", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    char target[512] = {};
    ASSERT_GT(sandbox_readlink("/NVM/default_filter", target, sizeof target - 1), 0);
    EXPECT_NE(std::string(target).find("/NVM/uart.filter"), std::string::npos);
    ASSERT_EQ(diagLiveFilterName(name), 1);
    EXPECT_STREQ(name, "uart");

    // A restart loads the default.
    diagLiveFilterOff();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
    diagCpAttach(sv[0]);
    ASSERT_EQ(diagLiveFilterName(name), 1);
    EXPECT_STREQ(name, "uart");

    run(17, S("uart\0", 5));
    ASSERT_EQ(Reports::of(6, 44).size(), 1u);
    EXPECT_EQ(Reports::of(6, 44)[0].payload, uart);
    run(15, filterRecord("other"));
    ASSERT_EQ(diagLiveFilterName(name), 1);
    EXPECT_STREQ(name, "other");
    run(16, S("uart\0", 5));  // not the live one
    EXPECT_EQ(diagLiveFilterName(name), 1);
    EXPECT_EQ(text(Reports::of(6, 42)[0]), "uart");
    run(16, S("other\0", 6));  // the live one: off at once
    EXPECT_EQ(diagLiveFilterName(name), 0);
    run(16, S("other\0", 6));
    run(16, "../x");
    run(17, "a/b");
    const auto deleteErrors = Reports::of(6, 43);
    ASSERT_EQ(deleteErrors.size(), 2u);
    EXPECT_EQ(text(deleteErrors[0]), strerror(ENOENT));
    EXPECT_EQ(text(deleteErrors[1]), strerror(EINVAL));
    ASSERT_EQ(Reports::of(6, 45).size(), 1u);
    EXPECT_EQ(text(Reports::of(6, 45)[0]), strerror(EINVAL));

    // A short file reads as invalid; an empty name switches filtering off.
    std::ofstream(devsim::testing::rooted("/NVM/short.filter"), std::ios::binary) << std::string(2000, 'x');
    run(17, "short");
    EXPECT_EQ(text(Reports::of(6, 45).back()), strerror(EINVAL));
    run(15, filterRecord("again"));
    ASSERT_EQ(diagLiveFilterName(name), 1);
    run(15, filterRecord(""));
    EXPECT_EQ(diagLiveFilterName(name), 0);
    close(sv[0]);
    close(sv[1]);
}

TEST_F(Commands, FilterList) {
    for (const char *f : {"/NVM/a.filter", "/NVM/.filter", "/NVM/b.filter.bak", "/NVM/c.filterx"})
        std::ofstream(devsim::testing::rooted(f)) << "x";
    sandbox_mkdir("/NVM/dir.filter", 0755);
    sandbox_symlink("/NVM/a.filter", "/NVM/default_filter");
    run(18);
    ASSERT_EQ(Reports::of(6, 46).size(), 1u);
    std::string r = Reports::of(6, 46)[0].payload;
    ASSERT_EQ(r.size(), 768u);
    EXPECT_EQ(get32(r, 0), 2u);
    EXPECT_EQ(get32(r, 4), 16u);
    EXPECT_EQ(get32(r, 8), 1u);
    EXPECT_EQ(get32(r, 12), 0u);
    EXPECT_EQ(r.substr(16, 36), S("a", 1) + std::string(35, '\0'));
    EXPECT_EQ(r.substr(52), std::string(768 - 52, '\0'));

    for (int i = 0; i < 20; ++i)
        std::ofstream(devsim::testing::rooted("/NVM/f" + std::to_string(i) + ".filter")) << "x";
    std::ofstream(devsim::testing::rooted("/NVM/" + std::string(36, 'n') + ".filter")) << "x";
    sandbox_unlink("/NVM/default_filter");
    run(18);
    r = Reports::of(6, 46).back().payload;
    EXPECT_EQ(get32(r, 8), 16u);
    EXPECT_EQ(static_cast<int32_t>(get32(r, 12)), -1);
    for (int i = 0; i < 16; ++i) EXPECT_LE(strnlen(r.data() + 16 + 36 * i, 36), 35u);
}

// ---- Audio ----------------------------------------------------------------------

// The calibration service: records each 32-byte request and answers with
// the reply scripted for its type (none: closes at once).
class Calibration {
public:
    Calibration()
        : acm_("/data/misc/audio/audio_calibration_ACM", [this](int fd) { serve(fd); }),
          sw_("/data/misc/audio/audio_swcalibration_ACM", [this](int fd) { serve(fd); }),
          acoustic_("/data/misc/audio/acoustic_calibration", [this](int fd) { serve(fd); }) {}
    bool ok() const { return acm_.ok() && sw_.ok() && acoustic_.ok(); }
    void reply(uint32_t type, const std::string &bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        replies_[type] = bytes;
    }
    // The requests so far, waiting up to 5 s for at least atLeast of them
    // (the service thread records a request after the client has moved on).
    std::vector<std::string> requests(size_t atLeast = 0) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (requests_.size() >= atLeast)
                    return requests_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }

private:
    void serve(int fd) {
        const std::string request = readExactly(fd, 32);
        std::string answer;
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
            if (request.size() == 32 && replies_.count(get32(request, 0))) answer = replies_[get32(request, 0)];
        }
        writeAll(fd, answer);
    }
    std::mutex lock_;
    std::map<uint32_t, std::string> replies_;
    std::vector<std::string> requests_;
    StreamServer acm_, sw_, acoustic_;
};

std::string block(size_t size, uint16_t valid, char fill = 'v') {
    std::string b(size, '\0');
    for (size_t i = 0; i < size - 2; ++i) b[i] = static_cast<char>(fill + i % 7);
    b[size - 2] = static_cast<char>(valid);
    b[size - 1] = static_cast<char>(valid >> 8);
    return b;
}

std::vector<devsim::testing::IoctlLine> stubLines() {
    std::vector<devsim::testing::IoctlLine> out;
    for (const auto &l : devsim::testing::read_ioctl_log())
        if (l.node == "/dev/audiostub_ctl") out.push_back(l);
    return out;
}

TEST_F(Commands, AudioCalibrationQueries) {
    Calibration service;
    ASSERT_TRUE(service.ok());
    service.reply(1, std::string(52, 'q'));
    service.reply(2, block(16384, 0x0010));
    service.reply(3, block(16384, 0xFFFF));  // beyond the block: capped
    service.reply(4, le16(3) + std::string(100, 'r'));
    service.reply(145, block(8192, 5));
    service.reply(150, std::string(36, 'z'));
    run(0);
    run(31);
    run(24);
    run(25);
    run(13);
    run(14);  // no reply: an empty report
    run(39);
    EXPECT_EQ(Reports::of(5, 56).at(0).payload, std::string(52, 'q'));
    EXPECT_EQ(Reports::of(5, 55).at(0).payload, block(16384, 0x10).substr(0, 16));
    EXPECT_EQ(Reports::of(5, 65).at(0).payload, block(16384, 0xFFFF));
    EXPECT_EQ(Reports::of(5, 64).at(0).payload.size(), 6u * 0 + 20u - 0u);
    EXPECT_EQ(Reports::of(5, 64).at(0).payload, (le16(3) + std::string(100, 'r')).substr(0, 20));
    EXPECT_EQ(Reports::of(5, 77).at(0).payload, block(8192, 5).substr(0, 5));
    EXPECT_EQ(Reports::of(5, 21).at(0).payload, "");
    EXPECT_EQ(Reports::of(5, 22).at(0).payload, std::string(36, 'z'));
    const auto requests = service.requests(7);
    ASSERT_EQ(requests.size(), 7u);
    const uint32_t types[] = {1, 2, 3, 4, 145, 146, 150};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(get32(requests[i], 0), types[i]);
        EXPECT_EQ(requests[i].substr(4), std::string(28, '\0'));
    }
    // Without the service the query reports its cleared buffer.
    Reports::clear();
    sandbox_unlink("/data/misc/audio/audio_calibration_ACM");
    run(0);
    EXPECT_EQ(Reports::of(5, 56).at(0).payload, std::string(52, '\0'));
}

TEST_F(Commands, AudioStubGainsAndMute) {
    Calibration service;
    ASSERT_TRUE(service.ok());
    // No stub: logged, no trace.
    run(29);
    EXPECT_TRUE(Reports::of(5, 61).empty());
    std::ofstream(devsim::testing::rooted("/dev/audiostub_ctl")) << "";
    // 20 valid bytes: two whole 7-byte entries.
    std::string reload = block(16384, 20);
    const std::string entries = std::string("\x01\xAA\x11\x22\x33\x44\xBB", 7) + std::string("\x00\xAA\x55\x66\x00\x00\xBB", 7);
    reload.replace(0, 14, entries);
    service.reply(5, reload);
    service.reply(6, std::string("\x01\x00\x00\x00\x78\x56\x00\x00\x00\x00\x00\x00", 12));
    service.reply(10, std::string("\x02\x00\x00\x00\x34\x12\x00\x00\x00\x00\x00\x00", 12));
    run(29);
    EXPECT_EQ(Reports::of(5, 61).size(), 1u);
    run(30, "\x01\x34\x12\x05");
    run(9, "\x01\x02\x03\x04\x05\x06");
    run(34, "\x01\x02\x03\x04");  // no reply scripted: success 0, gain 0
    run(36, S("\x00\x02\x00\x01", 4));
    run(35, "\x07\x08\x09");
    const auto lines = stubLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].request, 0x40106510u);
    EXPECT_EQ(lines[0].arg_hex, "01000000" "11223344" "0000000000000000");
    EXPECT_EQ(lines[1].arg_hex, "00000000" "55660000" "0000000000000000");
    EXPECT_EQ(lines[2].arg_hex, "01000000" "78560000" "0000000000000000");
    EXPECT_EQ(lines[3].arg_hex, "02000000" "34120000" "0000000000000000");
    EXPECT_EQ(lines[4].arg_hex, "00000000" "00000000" "0000000000000000");
    EXPECT_EQ(lines[5].request, 0x40086511u);
    EXPECT_EQ(lines[5].arg_hex, "0101000000000000");
    EXPECT_EQ(hex(Reports::of(5, 12).at(0).payload), "0100" "7856" + hex(S("OUTPU\0", 6)));
    EXPECT_EQ(hex(Reports::of(5, 73).at(0).payload), "0100" "3412" + hex(S("IN\0", 3)));
    EXPECT_EQ(hex(Reports::of(5, 70).at(0).payload), "0000" "0000" + hex(S("IN\0", 3)));
    EXPECT_EQ(hex(Reports::of(5, 72).at(0).payload), "0100");
    EXPECT_EQ(hex(Reports::of(5, 71).at(0).payload), "0100");
    const auto requests = service.requests(7);
    ASSERT_EQ(requests.size(), 7u);
    // type, d1, d2, d3, d4 as the payload gives them
    EXPECT_EQ(hex(requests[2].substr(0, 12)), "06000000" "0100" "3412" "0500" "0000");
    EXPECT_EQ(hex(requests[3].substr(0, 12)), "0a000000" "0100" "0203" "0405" "0600");
    EXPECT_EQ(hex(requests[5].substr(0, 12)), "09000000" "0000" "0200" "0100" "0000");
    EXPECT_EQ(hex(requests[6].substr(0, 12)), "08000000" "0700" "0809" "0000" "0000");
}

TEST_F(Commands, AudioSoftwareCalibration) {
    Calibration service;
    ASSERT_TRUE(service.ok());
    run(37);  // no reply
    service.reply(147, le32(0));
    run(37);
    service.reply(148, le32(0));
    run(38, le32(1) + le32(2) + le32(3) + le32(0xFFFFFFFF));
    service.reply(149, le32(7));
    run(12, le32(9));
    service.reply(256, le32(1));
    run(32);
    EXPECT_EQ(hex(Reports::of(5, 74).at(0).payload), "ffff");
    EXPECT_EQ(hex(Reports::of(5, 74).at(1).payload), "4b4f");
    EXPECT_EQ(hex(Reports::of(5, 75).at(0).payload), "4b4f");
    EXPECT_EQ(hex(Reports::of(5, 76).at(0).payload), "ffff");
    EXPECT_EQ(text(Reports::of(5, 23).at(0)), "success");
    const auto requests = service.requests(5);
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(hex(requests[2].substr(12, 20)), "01000000" "02000000" "03000000" "ffffffff" "00000000");
    EXPECT_EQ(hex(requests[3].substr(12, 16)), "09000000" "00000000" "00000000" "00000000");
}

TEST_F(Commands, AudioEngine) {
    // No engine: profile FF FF 00 00, status refused, reload failed.
    run(27);
    run(26);
    run(28);
    EXPECT_EQ(hex(Reports::of(5, 85).at(0).payload), "ffff0000");
    EXPECT_EQ(Reports::of(5, 81).size(), 1u);
    EXPECT_EQ(text(Reports::of(5, 86).at(0)), "failed");

    std::mutex lock;
    std::vector<std::string> blocks;
    StreamServer engine("/data/misc/audio/audio_calibration_AEC", [&](int fd) {
        const std::string b = readExactly(fd, 2048);
        {
            std::lock_guard<std::mutex> hold(lock);
            blocks.push_back(b);
        }
        if (b.size() < 4) return;
        switch (get32(b, 0)) {
        case 513: writeAll(fd, "0123456789ab"); break;
        case 515: writeAll(fd, "pr"); break;  // short: read failed
        case 512: {
            std::string r1(2048, '\0'), r2(2048, '\0'), exitBlock(2048, '\0');
            r1.replace(0, 8, le16(1) + le16(4) + "abcd");
            r2.replace(0, 4, le16(2) + le16(0xFFFF));  // beyond the block: capped
            exitBlock.replace(0, 43, "Exit read function and close client socket!");
            writeAll(fd, r1 + r2 + exitBlock + r1);
            break;
        }
        default: break;
        }
    });
    ASSERT_TRUE(engine.ok());
    Reports::clear();
    run(26);
    run(27);
    run(28);
    run(33, le16(70) + le16(5) + "hello");
    EXPECT_EQ(Reports::of(5, 80).at(0).payload, "0123456789ab");
    EXPECT_EQ(hex(Reports::of(5, 84).at(0).payload), "ffff0000");
    EXPECT_EQ(text(Reports::of(5, 86).at(0)), "success");
    EXPECT_EQ(Reports::of(5, 24).at(0).payload, le16(70) + le16(5) + "hello");
    const auto replies = Reports::of(5, 78);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].payload, le16(1) + le16(4) + "abcd");
    EXPECT_EQ(replies[1].payload.size(), 2048u);
    {
        std::lock_guard<std::mutex> hold(lock);
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_EQ(get32(blocks[0], 0), 513u);
        EXPECT_EQ(get32(blocks[1], 0), 515u);
        EXPECT_EQ(get32(blocks[2], 0), 514u);
        EXPECT_EQ(blocks[3].substr(0, 13), le32(512) + le16(70) + le16(5) + "hello");
        EXPECT_EQ(blocks[3].substr(13), std::string(2048 - 13, '\0'));
    }
    // L of 2040: echoed, then refused without a block.
    run(33, le16(1) + le16(2040) + std::string(2040, 'x'));
    EXPECT_EQ(Reports::of(5, 24).back().payload.size(), 2044u);
    EXPECT_EQ(Reports::of(5, 79).size(), 1u);
    // A length word beyond the payload: only what came is echoed.
    run(33, le16(1) + le16(100) + "ab");
    EXPECT_EQ(Reports::of(5, 24).back().payload, le16(1) + le16(100) + "ab");
}

TEST_F(Commands, EchoCancellerListener) {
    StreamServer engine("/data/misc/audio/audio_calibration_AEC", [](int fd) { readExactly(fd, 2048); });
    ASSERT_TRUE(engine.ok());
    run(33, le16(70) + le16(2) + le16(512));
    // The listener thread binds its socket: a minute on a loaded machine.
    const auto until = std::chrono::steady_clock::now() + 60s;
    struct stat st;
    while (sandbox_stat("/data/misc/audio/audio_calibration_AEC_report", &st) != 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(diagAecListenerRunning());
    auto sendReport = [](const std::string &bytes) {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        socklen_t n = sizeof a;
        sandbox_unix_address("/data/misc/audio/audio_calibration_AEC_report", &a, &n);
        // The socket's file is there from its bind, before its listen:
        // refused until then.
        const auto end = std::chrono::steady_clock::now() + 60s;
        int r;
        while ((r = connect(s, reinterpret_cast<sockaddr *>(&a), n)) != 0 && errno == ECONNREFUSED &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        ASSERT_EQ(r, 0) << strerror(errno);
        writeAll(s, bytes);
        close(s);
    };
    sendReport(le16(1) + le16(3) + "abc");
    ASSERT_EQ(Reports::wait(5, 38).size(), 1u);
    sendReport(le16(2) + le16(50) + "de");  // a length beyond the block
    ASSERT_EQ(Reports::wait(5, 39).size(), 1u);
    sendReport(le16(9) + le16(1) + "fgh");
    ASSERT_EQ(Reports::wait(5, 67).size(), 1u);
    EXPECT_EQ(Reports::of(5, 38)[0].payload, "abc");
    EXPECT_EQ(Reports::of(5, 39)[0].payload, "de");
    EXPECT_EQ(Reports::of(5, 67)[0].payload, le16(9) + le16(1) + "f");
}

// ---- Registers -----------------------------------------------------------------

// An I2C adapter node with a fake device of 256 byte registers.
class I2cAdapter {
public:
    explicit I2cAdapter(const std::string &node)
        : node_(node), ctl_(node, [this](uint32_t request, std::string *bytes, int *error) {
              return handle(request, bytes, error);
          }) {
        for (int i = 0; i < 256; ++i) regs_[i] = static_cast<uint8_t>(0xA0 ^ i);
    }
    bool ok() { return node_.ok() && ctl_.ok(); }
    uint32_t address() { return address_.load(); }
    uint8_t reg(int i) {
        std::lock_guard<std::mutex> hold(lock_);
        return regs_[i];
    }

private:
    int handle(uint32_t request, std::string *bytes, int *error) {
        std::lock_guard<std::mutex> hold(lock_);
        if (request == I2C_FUNCS) {
            const unsigned long funcs = I2C_FUNC_SMBUS_BYTE_DATA;
            bytes->replace(0, sizeof funcs, reinterpret_cast<const char *>(&funcs), sizeof funcs);
            return 0;
        }
        if (request == I2C_SLAVE_FORCE) {
            address_ = get32(*bytes, 0);
            return 0;
        }
        if (request == I2C_SMBUS && bytes->size() >= sizeof(i2c_smbus_ioctl_data) + 1) {
            i2c_smbus_ioctl_data args;
            memcpy(&args, bytes->data(), sizeof args);
            char &data = (*bytes)[sizeof args];
            if (args.size != I2C_SMBUS_BYTE_DATA) return *error = EINVAL, -1;
            if (args.command == 0xEE) return *error = EIO, -1;  // a register that fails
            if (args.read_write == I2C_SMBUS_READ) data = static_cast<char>(regs_[args.command]);
            else regs_[args.command] = static_cast<uint8_t>(data);
            return 0;
        }
        *error = ENOTTY;
        return -1;
    }
    std::mutex lock_;
    uint8_t regs_[256];
    std::atomic<uint32_t> address_{0};
    devsim::testing::SocketNode node_;
    devsim::testing::CtlServer ctl_;
};

std::string registerRequest(uint16_t opcode, uint32_t bus, uint32_t address, uint32_t count,
                            const std::string &rest) {
    return le16(opcode) + le16(0x99) + le32(bus) + le32(address) + le32(count) + rest;
}

TEST_F(Commands, I2cReadAndWrite) {
    I2cAdapter adapter("/dev/i2c-1");
    ASSERT_TRUE(adapter.ok());
    run(40, registerRequest(3, 1, 0x48, 3, le32(0x10)));
    ASSERT_EQ(Reports::of(7, 92).size(), 1u);
    EXPECT_EQ(hex(Reports::of(7, 92)[0].payload), "0300" "9900" "01000000" "48000000" "03000000");
    ASSERT_EQ(Reports::of(7, 96).size(), 1u);
    const std::string reply = Reports::of(7, 96)[0].payload;
    EXPECT_EQ(reply, le16(4) + le16(36) + le32(1) + le32(0x48) + le32(3) + le32(0x10) + le32(0xA0 ^ 0x10) +
                         le32(0x11) + le32(0xA0 ^ 0x11) + le32(0x12) + le32(0xA0 ^ 0x12));
    EXPECT_EQ(adapter.address(), 0x48u);

    run(40, registerRequest(5, 1, 0x20, 2, le32(0x05) + le32(0x1FF) + le32(0xEE) + le32(1)));
    ASSERT_EQ(Reports::of(7, 94).size(), 1u);
    EXPECT_EQ(hex(Reports::of(7, 94)[0].payload), "ee000000" "01000000");
    const std::string written = Reports::of(7, 96).back().payload;
    EXPECT_EQ(written, le16(6) + le16(28) + le32(1) + le32(0x20) + le32(2) + le32(5) + le32(0xFF) + le32(0xEE) +
                           le32(0xFFFFFFFF));
    EXPECT_EQ(adapter.reg(5), 0xFF);
}

TEST_F(Commands, RegisterRefusalsAndOtherBuses) {
    const std::pair<std::string, const char *> illegal[] = {
        {registerRequest(3, 1, 0, 1025, le32(0)), "count 1025"},
        {registerRequest(3, 1, 0, 0, le32(0)), "count 0"},
        {registerRequest(4, 1, 0, 1, le32(0)), "opcode 4"},
        {registerRequest(5, 1, 0, 2, le32(1) + le32(2) + le32(3)), "pairs short"},
        {registerRequest(3, 1, 0, 1, "").substr(0, 15), "15 bytes"},
    };
    for (const auto &[request, what] : illegal) {
        Reports::clear();
        run(40, request);
        EXPECT_EQ(Reports::of(7, 93).size(), 1u) << what;
        EXPECT_TRUE(Reports::of(7, 96).empty()) << what;
    }
    Reports::clear();
    run(40, registerRequest(3, 7, 0x11, 2, le32(0x30)));
    ASSERT_EQ(Reports::of(7, 96).size(), 1u);
    EXPECT_EQ(Reports::of(7, 96)[0].payload,
              le16(3) + le16(28) + le32(7) + le32(0x11) + le32(2) + std::string(16, '\0'));
    run(40, registerRequest(3, 0, 0x11, 1, le32(0)));
    ASSERT_EQ(Reports::of(7, 88).size(), 1u);
    EXPECT_EQ(Reports::of(7, 88)[0].payload, le16(0) + le16(0) + strerror(ENOENT) + '\0');
    run(40, registerRequest(3, 3, 0, 1, le32(0)));
    ASSERT_EQ(Reports::of(7, 89).size(), 1u);
    EXPECT_EQ(Reports::of(7, 96).size(), 1u);
}

TEST_F(Commands, SocDebuggerReadAndWriteBack) {
    std::mutex lock;
    std::map<uint32_t, uint32_t> regs = {{0x100, 7}, {0x104, 9}};
    devsim::testing::SocketNode node("/dev/socdebugger");
    devsim::testing::CtlServer ctl("/dev/socdebugger", [&](uint32_t request, std::string *bytes, int *error) {
        if (request != DEVSIM_READ_INOUT || bytes->size() != 4) return *error = EINVAL, -1;
        std::lock_guard<std::mutex> hold(lock);
        bytes->replace(0, 4, le32(regs[get32(*bytes, 0)]));
        return 4;
    });
    ASSERT_TRUE(node.ok() && ctl.ok());
    std::atomic<bool> stop{false};
    std::thread writes([&] {
        const int c = node.accept(3000);
        if (c < 0) return;
        std::string m;
        while (!stop && node.recv(&m, 100, c))
            if (m.size() == 8) {
                std::lock_guard<std::mutex> hold(lock);
                regs[get32(m, 0)] = get32(m, 4) + 1;  // the device changes what it is given
            }
    });
    run(40, registerRequest(5, 3, 0, 2, le32(0x100) + le32(0x55) + le32(0x200) + le32(0x66)));
    stop = true;
    writes.join();
    ASSERT_EQ(Reports::of(7, 96).size(), 1u);
    EXPECT_EQ(Reports::of(7, 96)[0].payload, le16(6) + le16(28) + le32(3) + le32(0) + le32(2) + le32(0x100) +
                                                 le32(0x56) + le32(0x200) + le32(0x67));
    run(40, registerRequest(3, 3, 0, 2, le32(0x104)));
    EXPECT_EQ(Reports::of(7, 96).back().payload, le16(4) + le16(28) + le32(3) + le32(0) + le32(2) + le32(0x104) +
                                                     le32(9) + le32(0x105) + le32(0));
}

}  // namespace
