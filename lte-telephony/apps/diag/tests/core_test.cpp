// diag's core in one process: the CP port on a socket pair, the master's
// dispatch and client table, the Diag Machine's handshake, the SD rotation
// inside an open CP packet, the options table.
#include "diag_core.h"

#include <devsim/testing.h>
#include <diag/diag_al.h>
#include <diagmedia/config.h>
#include <diagmedia/media.h>
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <platform/sandbox.h>

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using devsim::testing::Launcher;

// Medium 3 stands in as a capturing PC medium.
std::vector<std::vector<uint8_t>> g_written;
std::atomic<bool> g_lockHeld{true};
int captureSend(const void *data, uint32_t length) {
    if (pthread_mutex_trylock(diagReportSenderLock()) == 0) {
        g_lockHeld = false;
        pthread_mutex_unlock(diagReportSenderLock());
    }
    const uint8_t *p = static_cast<const uint8_t *>(data);
    g_written.emplace_back(p, p + length);
    return static_cast<int>(length);
}
int one() { return 1; }

int g_rotations = 0;
size_t g_writtenAtRotation = 0;
void rotate() {
    ++g_rotations;
    g_writtenAtRotation = g_written.size();
}

std::vector<uint8_t> message(uint32_t type, const std::vector<uint8_t> &payload, uint16_t fragment = 0) {
    std::vector<uint8_t> m(8 + payload.size());
    CpDiagPortHeader h{fragment, static_cast<uint16_t>(payload.size()), type};
    memcpy(m.data(), &h, 8);
    std::copy(payload.begin(), payload.end(), m.begin() + 8);
    return m;
}

std::vector<uint8_t> report(uint16_t length, uint8_t fill) {
    std::vector<uint8_t> p(length, fill);
    p[0] = static_cast<uint8_t>(length);
    p[1] = static_cast<uint8_t>(length >> 8);
    p[2] = p[3] = 0;
    return p;
}

std::vector<uint8_t> u32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

class Core : public ::testing::Test {
protected:
    void SetUp() override {
        root_.enter();
        sandbox_mkdir("/tmp", 0755);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, cp_), 0);
        static bool once = false;
        if (!once) {
            once = true;
            diagInstallProgram();
            diagSetReportSender(diagSendToMedia);
            diagCpAttach(cp_[0]);
            ASSERT_EQ(InitDiagMachine(), 0);
        } else {
            diagCpAttach(cp_[0]);
        }
        DiagMedium &m = diagMediaTable[3];
        m.send = captureSend;
        m.status = one;
        m.started = 1;
        g_written.clear();
        diagSetSdRotateHook(rotate);
        diagMasterReset();
        drain();
    }
    void TearDown() override {
        diagMediaTable[3].started = 0;
        diagMediaTable[2].started = 0;
        close(cp_[1]);
    }
    // What diag sent to the CP: (type, payload) per message.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> drain() {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
        uint8_t b[8192];
        ssize_t n;
        while ((n = recv(cp_[1], b, sizeof b, MSG_DONTWAIT)) >= 8) {
            CpDiagPortHeader h;
            memcpy(&h, b, 8);
            const uint32_t type = h.type;
            out.emplace_back(type, std::vector<uint8_t>(b + 8, b + n));
        }
        return out;
    }
    void feed(const std::vector<uint8_t> &m) { diagCpHandleMessage(m.data(), m.size()); }
    Launcher root_;
    int cp_[2] = {-1, -1};
};

TEST_F(Core, PcCommandForCpLeavesIn2000BytePieces) {
    std::vector<uint8_t> buffer(DIAG_RX_BUFFER_SIZE);
    std::vector<uint8_t> command(5000);
    for (size_t i = 0; i < command.size(); ++i) command[i] = uint8_t(i * 7);
    command[0] = 5000 & 0xFF;
    command[1] = 5000 >> 8;
    command[2] = command[3] = 0;
    command[4] = 0x01;  // SAP of the CP
    auto sizes = [&](std::vector<size_t> reads) {
        DiagChunkState s{};
        s.buffer = buffer.data();
        size_t at = 0;
        for (size_t r : reads) {
            const uint16_t off = s.expected > DIAG_RX_BUFFER_SIZE ? 0 : s.received;
            memcpy(buffer.data() + off, command.data() + at, r);
            at += r;
            diagCommRxFromPC(&s, static_cast<uint16_t>(r));
        }
        std::vector<size_t> out;
        std::vector<uint8_t> joined;
        for (auto &[type, payload] : drain()) {
            EXPECT_EQ(type, 0u);
            out.push_back(payload.size());
            joined.insert(joined.end(), payload.begin(), payload.end());
        }
        EXPECT_EQ(joined, command);
        return out;
    };
    EXPECT_EQ(sizes({4096, 904}), (std::vector<size_t>{2000, 2000, 96, 904}));
    EXPECT_EQ(sizes({3, 4093, 904}), (std::vector<size_t>{2000, 2000, 96, 904}));
}

TEST_F(Core, RoutesByRangeAndServiceAndAnswersConnect) {
    ASSERT_EQ(diagMasterInit(), 0);
    // A client socket registered for 3024..3031.
    const int client = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    socklen_t length = sizeof addr;
    ASSERT_EQ(sandbox_unix_address("/tmp/client_test", &addr, &length), 0);
    unlink(addr.sun_path);
    ASSERT_EQ(bind(client, reinterpret_cast<sockaddr *>(&addr), length), 0);
    std::vector<uint8_t> reg(44, 0);
    reg[0] = 44;
    reg[4] = 9;
    reg[5] = 0x30;
    auto put = [&](size_t at, uint32_t v) { memcpy(reg.data() + at, &v, 4); };
    put(16, 1);
    put(20, 3024);
    put(24, 3031);
    // The registration and a 30-byte report in one datagram.
    std::vector<uint8_t> d = reg;
    auto r30 = report(30, 0x5A);
    d.insert(d.end(), r30.begin(), r30.end());
    diagMasterHandleDatagram(d.data(), d.size(), addr.sun_path);
    ASSERT_TRUE(diagMasterSlot(0)->used);
    EXPECT_EQ(diagMasterSlot(0)->firstCommandId, 3024u);
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], r30);
    // The same path again keeps the first ranges.
    put(20, 1);
    diagMasterHandleDatagram(reg.data(), reg.size(), addr.sun_path);
    EXPECT_EQ(diagMasterSlot(0)->firstCommandId, 3024u);
    EXPECT_FALSE(diagMasterSlot(1)->used);

    std::vector<uint8_t> buffer(DIAG_RX_BUFFER_SIZE);
    auto command = [&](uint8_t sap, uint8_t service, uint32_t id) {
        DiagChunkState s{};
        s.buffer = buffer.data();
        std::vector<uint8_t> c(20, 0xEE);
        c[0] = 20;
        c[1] = c[2] = c[3] = 0;
        c[4] = sap;
        c[5] = service;
        memcpy(c.data() + 8, &id, 4);
        memcpy(buffer.data(), c.data(), c.size());
        diagCommRxFromPC(&s, 20);
        return c;
    };
    auto sent = command(0x81, 0, 3025);
    uint8_t got[64];
    ASSERT_EQ(recv(client, got, sizeof got, MSG_DONTWAIT), 20);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 20), sent);
    command(0x81, 0, 41);  // no range holds it: dropped
    EXPECT_LT(recv(client, got, sizeof got, MSG_DONTWAIT), 0);
    EXPECT_TRUE(drain().empty());
    // Service 4 goes to the internal services and on to the CP.
    auto s4 = command(0x80, 4, 0);
    auto toCp = drain();
    ASSERT_EQ(toCp.size(), 1u);
    EXPECT_EQ(toCp[0].second, s4);
    // Service 0 answers the identifier text as a report.
    g_written.clear();
    command(0x80, 0, 0);
    ASSERT_EQ(g_written.size(), 1u);
    const auto &answer = g_written[0];
    const std::string id = diagTraceDatabaseIdText();
    ASSERT_EQ(answer.size(), 16 + id.size() + 1);
    EXPECT_EQ(answer[4] | answer[5] << 8, DIAG_SOURCE_AP | 1);
    EXPECT_EQ(answer[8] | answer[9] << 8, 0xFFFF);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(answer.data() + 16)), id);
    close(client);
    diagMasterDeinit();
}

TEST_F(Core, CpPacketsCutAcrossMessagesKeepTheLockAndTheFilter) {
    // The last 10 bytes of an open packet and one whole 20-byte packet.
    auto a = report(30, 0x11), b = report(20, 0x22);
    feed(message(0, std::vector<uint8_t>(a.begin(), a.begin() + 20)));
    EXPECT_NE(pthread_mutex_trylock(diagReportSenderLock()), 0) << "lock held inside a packet";
    std::vector<uint8_t> rest(a.begin() + 20, a.end());
    rest.insert(rest.end(), b.begin(), b.end());
    feed(message(0, rest));
    ASSERT_EQ(pthread_mutex_trylock(diagReportSenderLock()), 0) << "released at the boundary";
    pthread_mutex_unlock(diagReportSenderLock());
    ASSERT_EQ(g_written.size(), 3u);
    EXPECT_EQ(g_written[1].size(), 10u);
    EXPECT_EQ(g_written[2], b);
    EXPECT_TRUE(g_lockHeld);
    // A fragment flag at a boundary, an 8-byte data message, a zero length.
    g_written.clear();
    feed(message(0, b, 1));
    auto empty = message(0, {});
    empty[2] = 5;  // length field says 5, nothing follows
    feed(empty);
    feed(message(0, {}));
    feed(message(4, {1, 2}));
    feed(message(0x1234, {1}));
    EXPECT_TRUE(g_written.empty());
    // Link down inside a packet releases the lock and drops the rest.
    feed(message(0, std::vector<uint8_t>(a.begin(), a.begin() + 12)));
    feed(message(CplinkLinkdown, {0, 0, 0, 0}));
    EXPECT_EQ(utlGetStateMachineState(diagMachine()), DIAG_MACHINE_BOOT);
    ASSERT_EQ(pthread_mutex_trylock(diagReportSenderLock()), 0);
    pthread_mutex_unlock(diagReportSenderLock());
    g_written.clear();
    feed(message(0, b));
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], b);
}

TEST_F(Core, HandshakeThenChangedVersionInsidePacketRotatesAfterIt) {
    drain();
    feed(message(CplinkLinkup, {0, 0, 0, 0}));
    auto sent = drain();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().first, uint32_t(DIAG_HANDSHAKE_REQUEST));
    EXPECT_EQ(sent.back().second, u32(diagTraceDatabaseId()));
    feed(message(DIAG_HANDSHAKE_CONFIRM, u32(0x100)));
    EXPECT_EQ(diagCpVersion(), 0x100u);
    sent = drain();
    // The state request for the started medium, then the time indication.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, uint32_t(DIAG_STATE_REQUEST));
    EXPECT_EQ(sent[0].second, u32(4));
    EXPECT_EQ(sent[1].first, uint32_t(DIAG_TIME_INDICATION));
    EXPECT_EQ(sent[1].second.size(), sizeof(DiagTimePayload));
    feed(message(DIAG_STATE_CONFIRM, u32(4)));
    EXPECT_EQ(utlGetStateMachineState(diagMachine()), DIAG_MACHINE_SWITCHED);
    EXPECT_EQ(diagCpCurrentState(), 4u);

    diagMediaTable[2].started = 1;  // the SD medium is active
    g_rotations = 0;
    g_written.clear();
    auto a = report(40, 0x33);
    feed(message(0, std::vector<uint8_t>(a.begin(), a.begin() + 16)));
    // The same version: no rotation; a changed one: after the packet.
    feed(message(DIAG_HANDSHAKE_CONFIRM, u32(0x100)));
    EXPECT_EQ(g_rotations, 0);
    feed(message(DIAG_HANDSHAKE_CONFIRM, u32(0x200)));
    EXPECT_EQ(g_rotations, 0);
    feed(message(0, std::vector<uint8_t>(a.begin() + 16, a.end())));
    EXPECT_EQ(g_rotations, 1);
    EXPECT_EQ(g_writtenAtRotation, 2u) << "rotated after the packet's last byte";
    // At a boundary it rotates at once.
    feed(message(DIAG_HANDSHAKE_CONFIRM, u32(0x300)));
    EXPECT_EQ(g_rotations, 2);
    ASSERT_EQ(pthread_mutex_trylock(diagReportSenderLock()), 0);
    pthread_mutex_unlock(diagReportSenderLock());
    // A confirm that nobody asked for.
    feed(message(DIAG_STATE_CONFIRM, u32(2)));
    EXPECT_EQ(diagCpCurrentState(), 4u);
}

TEST_F(Core, FilterWithholdsNamedReportsFromUart) {
    // A filter with the id bitmap on and bit 3029 set, as the default one.
    CpTraceFilter f{};
    f.version = 2;
    f.useIdBitmap = 1;
    f.idBitmap[3029 / 8] |= 1 << (3029 % 8);
    f.checksum = cpTraceFilterChecksum(&f);
    const int fd = sandbox_open("/NVM/default_filter", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        sandbox_mkdir("/NVM", 0755);
    } else {
        close(fd);
    }
    const int w = sandbox_open("/NVM/default_filter", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, &f, sizeof f), ssize_t(sizeof f));
    close(w);
    diagCpAttach(cp_[0]);  // loads the default filter
    std::vector<std::vector<uint8_t>> uart;
    static std::vector<std::vector<uint8_t>> *sink;
    sink = &uart;
    DiagMedium &u = diagMediaTable[4];
    u.send = [](const void *d, uint32_t n) {
        sink->emplace_back(static_cast<const uint8_t *>(d), static_cast<const uint8_t *>(d) + n);
        return static_cast<int>(n);
    };
    u.status = one;
    u.started = 1;
    auto named = report(20, 0), other = report(20, 0);
    named[10] = 3029 & 0xFF;
    named[11] = 3029 >> 8;
    other[10] = 3028 & 0xFF;
    other[11] = 3028 >> 8;
    std::vector<uint8_t> both = named;
    both.insert(both.end(), other.begin(), other.end());
    feed(message(0, both));
    u.started = 0;
    EXPECT_EQ(g_written.size(), 2u);
    ASSERT_EQ(uart.size(), 1u);
    EXPECT_EQ(uart[0], other);
    sandbox_unlink("/NVM/default_filter");
    diagCpAttach(cp_[0]);
}

// A client that sends half a packet, or announces far more than a datagram
// can carry, holds no lock and no other client's packets; the half packet
// is dropped after its time on the platform clock.
TEST_F(Core, ClientPacketsArePutTogetherPerSender) {
    platform::test_clock_enable();
    auto lockFree = [] {
        if (pthread_mutex_trylock(diagReportSenderLock()) != 0) return false;
        pthread_mutex_unlock(diagReportSenderLock());
        return true;
    };
    const auto r100 = report(100, 0x41), r30 = report(30, 0x42), r40 = report(40, 0x43);
    std::vector<uint8_t> reg(44, 0);
    reg[0] = 44;
    reg[4] = 9;
    reg[5] = 0x30;
    reg[20] = 1;  // commands 1..2
    reg[24] = 2;
    diagMasterHandleDatagram(r100.data(), 20, "/tmp/client_a");
    EXPECT_TRUE(lockFree()) << "a half packet holds the media-output lock";
    // 0xFFFFFFF0 announced: refused at once, nothing kept for it.
    std::vector<uint8_t> huge = u32(0xFFFFFFF0u);
    huge.resize(40, 0x44);
    diagMasterHandleDatagram(huge.data(), huge.size(), "/tmp/client_c");
    EXPECT_EQ(diagMasterOpenPackets(), 1);
    EXPECT_TRUE(lockFree());
    // Another client registers and reports meanwhile: both go through.
    std::vector<uint8_t> b = reg;
    b.insert(b.end(), r30.begin(), r30.end());
    diagMasterHandleDatagram(b.data(), b.size(), "/tmp/client_b");
    ASSERT_TRUE(diagMasterSlot(0)->used);
    EXPECT_STREQ(diagMasterSlot(0)->address.sun_path, "/tmp/client_b");
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], r30);
    // A's rest completes its packet, whole and once.
    diagMasterHandleDatagram(r100.data() + 20, 80, "/tmp/client_a");
    ASSERT_EQ(g_written.size(), 2u);
    EXPECT_EQ(g_written[1], r100);
    EXPECT_EQ(diagMasterOpenPackets(), 0);
    // A half packet that is never finished: kept up to the time-out.
    diagMasterHandleDatagram(r40.data(), 10, "/tmp/client_a");
    platform::test_clock_advance_ms(DIAG_CLIENT_PACKET_TIMEOUT_MS - 1);
    diagMasterExpirePackets();
    EXPECT_EQ(diagMasterOpenPackets(), 1);
    platform::test_clock_advance_ms(1);
    diagMasterExpirePackets();
    EXPECT_EQ(diagMasterOpenPackets(), 0);
    // Its late rest is no packet start (length word 0x43434343): dropped,
    // and the sender's next packet goes through.
    diagMasterHandleDatagram(r40.data() + 10, 30, "/tmp/client_a");
    EXPECT_EQ(g_written.size(), 2u);
    diagMasterHandleDatagram(r40.data(), r40.size(), "/tmp/client_a");
    ASSERT_EQ(g_written.size(), 3u);
    EXPECT_EQ(g_written[2], r40);
    // Split in three, the length word itself cut: still one packet.
    diagMasterHandleDatagram(r30.data(), 2, "/tmp/client_d");
    diagMasterHandleDatagram(r30.data() + 2, 5, "/tmp/client_d");
    diagMasterHandleDatagram(r30.data() + 7, 23, "/tmp/client_d");
    ASSERT_EQ(g_written.size(), 4u);
    EXPECT_EQ(g_written[3], r30);
    EXPECT_TRUE(lockFree());
    platform::test_clock_disable();
}

// PC framing: bad length words are skipped, AP frames too long to run are
// refused, and a frame whose bytes stop is dropped after its time: in each
// case the next connect is answered.
TEST_F(Core, PcFramingResynchronises) {
    platform::test_clock_enable();
    std::vector<uint8_t> buffer(DIAG_RX_BUFFER_SIZE);
    DiagChunkState s{};
    s.buffer = buffer.data();
    auto feedPc = [&](const std::vector<uint8_t> &bytes) {
        const uint16_t at = s.expected > DIAG_RX_BUFFER_SIZE ? 0 : s.received;
        ASSERT_LE(at + bytes.size(), buffer.size());
        memcpy(buffer.data() + at, bytes.data(), bytes.size());
        diagCommRxFromPC(&s, static_cast<uint16_t>(bytes.size()));
    };
    std::vector<uint8_t> connect(16, 0);
    connect[0] = 16;
    connect[4] = 0x80;
    auto answers = [] {
        int n = 0;
        for (const auto &w : g_written) n += w.size() >= 10 && w[8] == 0xFF && w[9] == 0xFF;
        return n;
    };
    auto claim = [](uint32_t length, uint8_t sap, uint8_t service) {
        std::vector<uint8_t> h = u32(length);
        h.push_back(sap);
        h.push_back(service);
        h.resize(16, 0);
        return h;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> before;
        int quietMs;  // on the platform clock, before the connect
        bool together;  // the connect in the same read
    } cases[] = {
        {"length word 5, 4 bytes", u32(5), 0, false},
        {"length word 5, then the connect in one read", u32(5), 0, true},
        {"length word 0", u32(0), 0, true},
        {"70,000 bytes for the AP", claim(70000, 0x80, 0), 0, false},
        {"65,000 bytes for the AP, service 1", claim(65000, 0x81, 1), 0, false},
        {"a CP frame of 3,000 bytes, 100 of them", std::vector<uint8_t>(100, 0), DIAG_PC_FRAME_TIMEOUT_MS, false},
        {"a header cut at 9 bytes", std::vector<uint8_t>(connect.begin(), connect.begin() + 9),
         DIAG_PC_FRAME_TIMEOUT_MS, false},
    };
    cases[5].before = claim(3000, 0x01, 0);
    cases[5].before.resize(100, 0x33);
    for (const Case &c : cases) {
        g_written.clear();
        drain();
        if (c.together) {
            std::vector<uint8_t> both = c.before;
            both.insert(both.end(), connect.begin(), connect.end());
            feedPc(both);
        } else {
            feedPc(c.before);
            platform::test_clock_advance_ms(c.quietMs);
            feedPc(connect);
        }
        EXPECT_EQ(answers(), 1) << c.what;
        feedPc(connect);
        EXPECT_EQ(answers(), 2) << c.what << ": the stream stays in step";
    }
    // A frame still coming in time is not dropped: its bytes join up.
    g_written.clear();
    drain();
    std::vector<uint8_t> cp = claim(40, 0x01, 0);
    cp.resize(40, 0x55);
    feedPc(std::vector<uint8_t>(cp.begin(), cp.begin() + 20));
    platform::test_clock_advance_ms(DIAG_PC_FRAME_TIMEOUT_MS - 1);
    feedPc(std::vector<uint8_t>(cp.begin() + 20, cp.end()));
    auto toCp = drain();
    ASSERT_EQ(toCp.size(), 1u);
    EXPECT_EQ(toCp[0].second, cp);
    platform::test_clock_disable();
}

TEST(DiagOptions, Table) {
    struct Case {
        std::vector<const char *> args;
        int result, level, apOnly;
    } cases[] = {
        {{"diag", "-L", "7", "-A"}, 0, 7, 1},
        {{"diag", "-L", "7", "-A", "-l7"}, -1, 7, 1},
        {{"diag", "/h"}, 1, -1, 0},
        {{"diag", "-?"}, 1, -1, 0},
        {{"diag", "-x"}, -1, -1, 0},
        {{"diag", "-f"}, -1, -1, 0},
        {{"diag", "plain", "-a"}, 0, -1, 1},
    };
    for (const auto &c : cases) {
        DiagOptions o;
        std::vector<char *> argv;
        for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
        EXPECT_EQ(diagParseOptions(int(argv.size()), argv.data(), &o), c.result) << c.args.back();
        if (c.result == 0) {
            EXPECT_EQ(o.logLevel, c.level);
            EXPECT_EQ(o.apOnly, c.apOnly);
        }
    }
}

}  // namespace

namespace {

// The USB medium on an unread pty: every stalled write gives up within the
// medium's bound (after the last byte that went out: 20 pauses of 5 ms and
// 300 ms, 0.4 s; up to 2 s on a loaded host, far below the 6 s of pauses
// that were each 300 ms, or a write that never returns), the fifth time-out in
// a row breaks the link, and the event loop takes the machine to "USB Connected".
TEST(UsbMedium, StalledPtyBoundAndBreak) {
    Launcher root;
    root.enter();
    for (const char *d : {"/sys", "/sys/class", "/sys/class/android_usb", "/sys/class/android_usb/android0",
                          "/sys/devices", "/sys/devices/virtual", "/sys/devices/virtual/android_usb",
                          "/sys/devices/virtual/android_usb/android0"})
        sandbox_mkdir(d, 0755);
    auto put = [](const char *path, const char *text) {
        const int fd = sandbox_open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
        close(fd);
    };
    put("/sys/class/android_usb/android0/state", "CONFIGURED\n");
    put("/sys/devices/virtual/android_usb/android0/functions", "tolquin_diag\n");
    devsim::testing::PtyNode pty("/dev/ttydiag0");
    ASSERT_TRUE(pty.ok());
    diagConfig.kernelVersion = 0x30000;
    strcpy(diagConfig.diag_usb, "/dev/ttydiag0");
    InitUSB();
    ASSERT_EQ(usbStart(), 0);
    ASSERT_EQ(utlGetStateMachineState(usbMachine()), uint32_t(USB_MACHINE_ESTABLISHED));
    ASSERT_EQ(usbStatus(), 1);
    std::vector<uint8_t> block(4096, 0x55);
    int timeouts = 0;
    double longest = 0;
    for (int i = 0; i < 2000 && timeouts < 5; ++i) {
        pthread_mutex_lock(diagReportSenderLock());  // as the media writers do
        const auto t0 = std::chrono::steady_clock::now();
        const int r = usbSend(block.data(), static_cast<uint32_t>(block.size()));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        pthread_mutex_unlock(diagReportSenderLock());
        if (s > longest) longest = s;
        if (r == -11) ++timeouts;
        else timeouts = 0;
    }
    EXPECT_EQ(timeouts, 5);
    EXPECT_LT(longest, 2.0) << "a stalled write held the lock too long";
    EXPECT_EQ(usbStatus(), 1) << "broken is taken on the event loop";
    for (int i = 0; i < 50 && usbStatus(); ++i) {
        utlEventLoop(0);
        usleep(2000);
    }
    EXPECT_EQ(usbStatus(), 0);
    EXPECT_EQ(utlGetStateMachineState(usbMachine()), uint32_t(USB_MACHINE_CONNECTED));
    // The port stays open; the PC tool connecting again re-establishes it.
    EXPECT_GE(usbPortFd(), 0);
    usbRaiseEstablished();
    EXPECT_EQ(usbStatus(), 1);
    EXPECT_EQ(usbStop(), 0);
    EXPECT_LT(usbPortFd(), 0);
}

}  // namespace
