#include <diagmedia/config.h>
#include <diagmedia/media.h>
#include <cutils/properties.h>
#include <diag/diag_al.h>
#include <gtest/gtest.h>
#include <platform/log_capture.h>
#include <voss/voss.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> packet(uint32_t length, uint8_t fill) {
    std::vector<uint8_t> p(length, fill);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(length >> (8 * i));
    return p;
}

struct Recorder {
    std::vector<std::vector<uint8_t>> packets;  // bytes written under one holding of the lock
    std::vector<uint8_t> current;
    bool lockHeldAtEveryWrite = true;
};

int record(const uint8_t *data, uint32_t length, void *arg) {
    auto *r = static_cast<Recorder *>(arg);
    // Held by the writer: a try-lock from here fails.
    if (pthread_mutex_trylock(diagReportSenderLock()) == 0) {
        r->lockHeldAtEveryWrite = false;
        pthread_mutex_unlock(diagReportSenderLock());
    }
    r->current.insert(r->current.end(), data, data + length);
    return static_cast<int>(length);
}

}  // namespace

TEST(Boundary, StepTable) {
    DiagPacketBoundary t;
    diagBoundaryReset(&t);
    auto a = packet(20, 1), b = packet(16, 2), c = packet(30, 3);
    // 3-byte start: more needed; the fourth byte completes the length.
    EXPECT_EQ(diagBoundaryStep(&t, a.data(), 3), -2048);
    EXPECT_EQ(t.atBoundary, 0);
    EXPECT_EQ(diagBoundaryStep(&t, a.data() + 3, 1), -16);
    EXPECT_EQ(t.length, 20u);
    EXPECT_EQ(diagBoundaryStep(&t, a.data() + 4, 16), 0);
    // Length split 1 + 2 + 1 over pieces.
    diagBoundaryReset(&t);
    EXPECT_EQ(diagBoundaryStep(&t, c.data(), 1), -2048);
    EXPECT_EQ(diagBoundaryStep(&t, c.data() + 1, 2), -2048);
    EXPECT_EQ(diagBoundaryStep(&t, c.data() + 3, 1), -26);
    EXPECT_EQ(t.length, 30u);
    // Two packets and one byte of a third in one piece.
    std::vector<uint8_t> piece = a;
    piece.insert(piece.end(), b.begin(), b.end());
    piece.push_back(c[0]);
    diagBoundaryReset(&t);
    int r = diagBoundaryStep(&t, piece.data(), static_cast<uint32_t>(piece.size()));
    EXPECT_EQ(r, 17);
    diagBoundaryReset(&t);
    r = diagBoundaryStep(&t, piece.data() + 20, 17);
    EXPECT_EQ(r, 1);
    diagBoundaryReset(&t);
    EXPECT_EQ(diagBoundaryStep(&t, piece.data() + 36, 1), -2048);
    // A length word below 16 ends the packet after the word.
    // Length words near 2^32 stay unfinished packets.
    for (uint32_t huge : {0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> p(40, 0);
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(huge >> (8 * i));
        diagBoundaryReset(&t);
        EXPECT_LT(diagBoundaryStep(&t, p.data(), 40), 0) << huge;
        EXPECT_LT(diagBoundaryStep(&t, p.data(), 40), 0) << huge;
    }
    struct { uint32_t word, rest; } bad[] = {{0, 20}, {3, 20}, {4, 20}, {8, 16}, {15, 9}};
    for (auto b : bad) {
        auto p = packet(24, 9);
        p[0] = static_cast<uint8_t>(b.word);
        diagBoundaryReset(&t);
        EXPECT_EQ(diagBoundaryStep(&t, p.data(), 24), static_cast<int>(b.rest)) << b.word;
        EXPECT_EQ(t.atBoundary, 1);
    }
}

TEST(Boundary, LockHeldFromFirstToLastByteOfEachPacket) {
    auto a = packet(20, 1), b = packet(40, 2), c = packet(17, 3);
    std::vector<uint8_t> stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    stream.insert(stream.end(), c.begin(), c.end());
    for (size_t cut1 : {1u, 3u, 20u, 25u}) {
        for (size_t cut2 : {37u, 61u, 62u, 77u}) {
            Recorder rec;
            DiagPacketBoundary t;
            diagBoundaryReset(&t);
            size_t cuts[] = {0, cut1, cut2, stream.size()};
            std::vector<std::vector<uint8_t>> whole;
            for (int i = 0; i < 3; ++i) {
                diagWriteStream(&t, stream.data() + cuts[i], static_cast<uint32_t>(cuts[i + 1] - cuts[i]), record,
                                &rec);
                // Between pieces: the lock is held exactly while a packet is unfinished.
                bool free = pthread_mutex_trylock(diagReportSenderLock()) == 0;
                if (free) pthread_mutex_unlock(diagReportSenderLock());
                EXPECT_EQ(free, t.atBoundary == 1) << cut1 << " " << cut2;
            }
            EXPECT_TRUE(rec.lockHeldAtEveryWrite);
            EXPECT_EQ(rec.current, stream);
        }
    }
}

TEST(Boundary, ShortLengthPacketIsDroppedAndLockReleased) {
    auto bad = packet(8, 7);
    auto good = packet(18, 5);
    std::vector<uint8_t> stream = bad;
    stream.insert(stream.end(), good.begin(), good.end());
    Recorder rec;
    DiagPacketBoundary t;
    diagBoundaryReset(&t);
    diagWriteStream(&t, stream.data(), static_cast<uint32_t>(stream.size()), record, &rec);
    ASSERT_EQ(pthread_mutex_trylock(diagReportSenderLock()), 0);
    pthread_mutex_unlock(diagReportSenderLock());
    EXPECT_EQ(rec.current, good);
    // Below 4: only the word is dropped.
    std::vector<uint8_t> tiny = {2, 0, 0, 0};
    tiny.insert(tiny.end(), good.begin(), good.end());
    Recorder rec2;
    diagWriteStream(&t, tiny.data(), static_cast<uint32_t>(tiny.size()), record, &rec2);
    EXPECT_EQ(rec2.current, good);
    EXPECT_EQ(t.atBoundary, 1);
}

TEST(WriteAll, FullPipeWritesNothingAndTimesOut) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    std::vector<uint8_t> fill(1 << 20, 0);
    while (write(p[1], fill.data(), fill.size()) > 0) {}
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(diagWriteAll(p[1], "abc", 3, 20, 20), -EAGAIN);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 3 * 20 + 300);  // three pauses and 300 ms, not twenty pauses
    EXPECT_EQ(diagWriteAll(p[1], "", 0, 20, 20), 0);
    close(p[0]);
    close(p[1]);
}

TEST(WriteAll, PartialWriteResetsTheAllowance) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
    int size = fcntl(p[1], F_GETPIPE_SZ);
    std::vector<uint8_t> fill(static_cast<size_t>(size) - 4096, 0);
    ASSERT_EQ(write(p[1], fill.data(), fill.size()), static_cast<ssize_t>(fill.size()));
    std::vector<uint8_t> data(8192, 1);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(diagWriteAll(p[1], data.data(), data.size(), 6, 50), 4096);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 6 * 50 + 300);
    close(p[0]);
    close(p[1]);
    int bad = open("/dev/null", O_RDONLY);
    EXPECT_EQ(diagWriteAll(bad, "x", 1, 3, 1), -EBADF);
    close(bad);
}

namespace {
int g_status[6];
int g_sent[6];
int g_starts[6], g_stops[6];
template <int I> int sendI(const void *, uint32_t n) { g_sent[I] += static_cast<int>(n); return static_cast<int>(n); }
template <int I> int startI() { return ++g_starts[I]; }
template <int I> int stopI() { return ++g_stops[I]; }
template <int I> int statusI() { return g_status[I]; }
template <int I> void install() {
    diagMediaTable[I].send = sendI<I>;
    diagMediaTable[I].start = startI<I>;
    diagMediaTable[I].stop = stopI<I>;
    diagMediaTable[I].status = statusI<I>;
}
}  // namespace

TEST(Media, TableStatesAndSwitching) {
    install<1>(); install<2>(); install<3>(); install<4>(); install<5>();
    EXPECT_EQ(diagFindMedium("usb"), 1);
    EXPECT_EQ(diagFindMedium("Fs"), 5);
    EXPECT_EQ(diagFindMedium("NONE"), -1);
    diagConfig.default_media = 1;
    property_set("test.voss.bspflag", "2");
    diagMediaInit();  // board flag 2: nothing started
    property_set("test.voss.bspflag", "0");
    EXPECT_EQ(diagMediumIsStarted(1), 0);
    EXPECT_EQ(g_starts[1], 0);
    EXPECT_EQ(diagRequiredCpState(), 1);
    diagStartMedium(1);
    diagStartMedium(2);
    EXPECT_EQ(diagRequiredCpState(), 2);
    g_status[2] = 1;
    EXPECT_EQ(diagRequiredCpState(), 3);
    g_status[1] = 1;
    EXPECT_EQ(diagRequiredCpState(), 4);
    char text[64];
    EXPECT_EQ(diagListActiveMedia(text, sizeof text), 2);
    EXPECT_STREQ(text, "USB SD");
    const uint8_t data[20] = {};
    EXPECT_EQ(diagSendToMediaMasked(data, 20, 1 << 2), 20);
    EXPECT_EQ(g_sent[1], 20);
    EXPECT_EQ(g_sent[2], 0);
    EXPECT_EQ(diagSendToMedia(data, 20), 20);
    EXPECT_EQ(diagMediumTxBytes(2), 20u);
    EXPECT_EQ(diagMediumTxBytes(1), 40u);
    diagSwitchMedium(1);  // already started: still stops the others
    EXPECT_EQ(diagMediumIsStarted(2), 0);
    EXPECT_EQ(g_stops[2], 1);
    diagSwitchMedium(0);
    EXPECT_EQ(diagMediumIsStarted(1), 0);
    EXPECT_EQ(diagMediumIsStarted(0), 1);
    diagStopAllMedia();
    EXPECT_EQ(diagListActiveMedia(nullptr, 0), 0);
    diagSetReportSender(nullptr);
}

TEST(Media, StartUpStartsTheDefaultPcMediumOnly) {
    install<1>(); install<2>(); install<3>(); install<4>(); install<5>();
    struct { uint32_t configured; int started; bool startCalled; } cases[] = {
        {1, 1, true},    // USB: marked and started
        {2, 2, false},   // SD: marked; local media start at the CP's first handshake
        {9, 0, false},   // above 5: OFF
    };
    for (const auto &c : cases) {
        for (auto &m : diagMediaTable) m.started = 0;
        std::memset(g_starts, 0, sizeof g_starts);
        diagConfig.default_media = c.configured;
        diagMediaInit();
        for (int i = 0; i < DIAG_MEDIA_COUNT; ++i) {
            EXPECT_EQ(diagMediumIsStarted(i), i == c.started) << c.configured << " " << i;
            EXPECT_EQ(g_starts[i], i == c.started && c.startCalled) << c.configured << " " << i;
        }
    }
    // With SD marked but never run (no CP handshake): start only logs,
    // stop then start runs it.
    diagConfig.default_media = 2;
    for (auto &m : diagMediaTable) m.started = 0;
    std::memset(g_starts, 0, sizeof g_starts);
    diagMediaInit();
    diagStartMedium(2);
    EXPECT_EQ(g_starts[2], 0);
    diagStopMedium(2);
    diagStartMedium(2);
    EXPECT_EQ(g_starts[2], 1);
    diagStopAllMedia();
    diagSetReportSender(nullptr);
}

namespace {
std::vector<std::string> linesWith(const std::vector<std::string> &lines, const std::string &part) {
    std::vector<std::string> out;
    for (const auto &l : lines)
        if (l.find(part) != std::string::npos) out.push_back(l.substr(l.find(": ") + 2));
    return out;
}
}  // namespace

TEST(Media, PrintStatusListsMediaOneToFive) {
    for (auto &m : diagMediaTable) m.started = 0;
    diagMediaTable[3].started = 1;
    diagMediaTable[3].txBytes = 4000000000u;  // %lu: no sign
    platform::log_capture_begin();
    diagPrintMediaStatus();  // seen at the default level 5
    auto lines = platform::log_capture_end();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(linesWith(lines, "****").at(0), "****Machine\t\tState\t\tTX bytes****");
    std::vector<std::string> rows(lines.begin() + 1, lines.end());
    for (auto &r : rows) r = r.substr(r.find(": ") + 2);
    const std::vector<std::string> want = {
        "\tUSB\t\tInactive\t\t" + std::to_string(diagMediaTable[1].txBytes),
        "\tSD\t\tInactive\t\t" + std::to_string(diagMediaTable[2].txBytes),
        "\tTCP\t\tActive\t\t4000000000",
        "\tUART\t\tInactive\t\t" + std::to_string(diagMediaTable[4].txBytes),
        "\tFS\t\tInactive\t\t" + std::to_string(diagMediaTable[5].txBytes)};
    EXPECT_EQ(rows, want);
    diagMediaTable[3].started = 0;
}

TEST(Media, TraceDatabaseIdAndOwnCommandRange) {
    struct { const char *text; uint32_t want; } cases[] = {
        {"0x1234ABCD", 0x1234ABCDu}, {"0xffffffff", 0xFFFFFFFFu}, {"0x00000001", 1}, {"0x7", 7},
        {"0x1234abcd-rc1", 0x1234ABCDu}, {"0x123456789", 0}, {"1234abcd", 0}, {"0x", 0}, {"0xg1", 0}, {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(diagParseTraceDatabaseId(c.text), c.want) << (c.text ? c.text : "null");
    // The build's text: "0x" and eight hex digits, and its value.
    const std::string text = diagTraceDatabaseIdText();
    ASSERT_EQ(text.size(), 10u);
    EXPECT_EQ(text.substr(0, 2), "0x");
    EXPECT_EQ(diagTraceDatabaseId(), static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16)));
    EXPECT_EQ(diagOwnCommandFirst(), 0u);
    EXPECT_EQ(diagOwnCommandLast(), 40u);
}

namespace {
// cplogd's kind of table: three entries with one more field each.
struct ImlMedium {
    DiagMedium medium;
    uint32_t lastTxBytes;
};
int g_sdSent, g_ddrStarts, g_sdStops;
int sdSend(const void *, uint32_t n) { g_sdSent += static_cast<int>(n); return static_cast<int>(n) - 1; }
int sdStatus() { return 1; }
int sdStop() { return ++g_sdStops; }
int ddrStart() { return ++g_ddrStarts; }
int ddrStatus() { return 1; }
ImlMedium g_iml[3] = {
    {{"OFF", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0}, 0xAAAAAAAA},
    {{"SD", nullptr, sdSend, nullptr, sdStop, sdStatus, 0, 1, 0}, 0xBBBBBBBB},
    {{"DDR", nullptr, nullptr, ddrStart, nullptr, ddrStatus, 0, 0, 0}, 0xCCCCCCCC},
};
const DiagMediaSet kIml = {&g_iml[0].medium, 3, sizeof(ImlMedium), "Send data to media %d : %s %d of %d bytes!\n"};
}  // namespace

TEST(Media, ASmallerTableWithLongerEntries) {
    EXPECT_EQ(diagMediaSetFind(&kIml, "ddr"), 2);
    EXPECT_EQ(diagMediaSetFind(&kIml, "USB"), -1);
    EXPECT_EQ(diagMediaEntry(&kIml, 3), nullptr);
    g_iml[1].medium.started = 1;
    g_iml[2].medium.started = 1;
    diagMediaSetStartStarted(&kIml, -1);  // whatever their local flag
    EXPECT_EQ(g_ddrStarts, 1);
    char text[16];
    EXPECT_EQ(diagMediaSetListActive(&kIml, text, sizeof text), 2);
    EXPECT_STREQ(text, "SD DDR");
    platform::log_capture_begin();
    set_log_level(7);
    const uint8_t data[10] = {};
    EXPECT_EQ(diagMediaSetSend(&kIml, data, 10, 0), 9);  // DDR has no send and takes nothing
    EXPECT_EQ(diagMediaSetSend(&kIml, data, 0, 0), 0);
    diagMediaSetStop(&kIml, 1);
    diagMediaSetStop(&kIml, 1);
    diagMediaSetPrintStatus(&kIml);
    set_log_level(5);
    auto lines = platform::log_capture_end();
    EXPECT_EQ(g_sdSent, 10);
    EXPECT_EQ(g_sdStops, 1);
    EXPECT_EQ(g_iml[1].medium.txBytes, 9u);
    EXPECT_EQ(linesWith(lines, "Send data").at(0), "Send data to media 1 : SD 9 of 10 bytes!");
    EXPECT_EQ(linesWith(lines, "already stopped").at(0), "Media 1: SD is already stopped!");
    EXPECT_EQ(linesWith(lines, "\t\t").size(), 3u);  // heading and media 1..2
    EXPECT_EQ(linesWith(lines, "\tDDR\t").at(0), "\tDDR\t\tActive\t\t0");
    // The extra fields are left alone.
    EXPECT_EQ(g_iml[0].lastTxBytes, 0xAAAAAAAAu);
    EXPECT_EQ(g_iml[1].lastTxBytes, 0xBBBBBBBBu);
    EXPECT_EQ(g_iml[2].lastTxBytes, 0xCCCCCCCCu);
}
