// The PPP stack in-process: the PC peer of ppp_peer.cpp feeds PppMessageReq
// as the relay thread would; the modem side (USB tty, PPP data device, AT
// transactions) is the double below, whose CP hands its parameters over
// from another thread as the real parser does. The stack's timers run on
// the platform's test clock: they expire only when a test moves it.
#include "ppp_internal.h"
#include "ppp_peer.h"

#include <gtest/gtest.h>
#include <platform/clock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

using peer::hex;
using peer::unhex;

namespace {

struct ModemDouble {
    std::mutex lock;
    std::condition_variable changed;
    Bytes usb;                 // everything written to the USB tty
    std::vector<Bytes> ppprd;  // packets written to the PPP data device
    std::vector<std::string> at;
    int connectResult = 1, getIpResult = 1, authResult = 1;
    std::atomic<int> linkEnded{0};  // modem_ppp_link_ended calls
    bool giveParams = true;
    IpParamsRecord params{0x0A010203, 0x0A01020A, 0x0A01020B, {0, 0, 0, 0, 0, 0, 0, 0}};

    void reset()
    {
        std::lock_guard<std::mutex> hold(lock);
        usb.clear();
        ppprd.clear();
        at.clear();
        connectResult = getIpResult = authResult = 1;
        linkEnded = 0;
        giveParams = true;
        params = IpParamsRecord{0x0A010203, 0x0A01020A, 0x0A01020B, {0, 0, 0, 0, 0, 0, 0, 0}};
    }
};
ModemDouble g_modem;

}  // namespace

extern "C" int modem_usb_write(const void *data, size_t length)
{
    std::lock_guard<std::mutex> hold(g_modem.lock);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    g_modem.usb.insert(g_modem.usb.end(), p, p + length);
    g_modem.changed.notify_all();
    return 0;
}
extern "C" int modem_ppprd_write(const void *data, size_t length)
{
    std::lock_guard<std::mutex> hold(g_modem.lock);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    g_modem.ppprd.emplace_back(p, p + length);
    g_modem.changed.notify_all();
    return 0;
}
static void record_at(const std::string &line)
{
    std::lock_guard<std::mutex> hold(g_modem.lock);
    g_modem.at.push_back(line);
}
extern "C" int modem_ppp_connect(uint8_t cid)
{
    record_at("AT+CGDATA=\"NULL\"," + std::to_string(cid + 1));
    return g_modem.connectResult;
}
extern "C" int modem_ppp_get_ip(uint8_t cid)
{
    record_at("AT+CGCONTRDP=" + std::to_string(cid + 1));
    if (g_modem.giveParams) {
        IpParamsRecord p = g_modem.params;
        std::thread([p] { PppUpdateIpParams(&p); }).join();  // the relay thread's call
    }
    return g_modem.getIpResult;
}
extern "C" int modem_ppp_authenticate(uint8_t cid, const PppAuthRequest *auth)
{
    record_at("AUTH " + std::to_string(cid + 1) + " " + auth->credentials + " " +
              (auth->credentials + PPP_AUTH_FIELD));
    return g_modem.authResult;
}
extern "C" int modem_ppp_terminate(uint8_t cid)
{
    record_at("AT+CGACT=0," + std::to_string(cid + 1));
    return 1;
}
extern "C" void modem_ppp_link_ended(void)
{
    std::lock_guard<std::mutex> hold(g_modem.lock);
    ++g_modem.linkEnded;
    g_modem.changed.notify_all();
}

namespace {

constexpr uint16_t LCP = 0xC021, PAP = 0xC023, CHAP = 0xC223, IPCP = 0x8021, IPV6CP = 0x8057;
constexpr int kPatienceMs = 60000;  // for a loaded machine

class Stack : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_modem.reset();
        platform::test_clock_enable();
        PppInitStack();
        PppResetControl();
        PppSetCid(0);
    }
    void TearDown() override
    {
        PppDeinitStack();
        platform::test_clock_disable();
    }
    void feed(const Bytes &bytes) { PppMessageReq(bytes.data(), int(bytes.size())); }
    void send(uint16_t protocol, uint8_t code, uint8_t id, const Bytes &data, bool addrCtl = true)
    {
        feed(peer::frame(peer::packet(protocol, code, id, data, addrCtl)));
    }
    // The phone's frames after the ones already taken; waits for count.
    std::vector<peer::Frame> frames(size_t count, int timeout_ms = kPatienceMs)
    {
        std::unique_lock<std::mutex> hold(g_modem.lock);
        std::vector<peer::Frame> all;
        g_modem.changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), [&] {
            all = peer::deframe(g_modem.usb);
            return all.size() >= taken_ + count;
        });
        all = peer::deframe(g_modem.usb);
        std::vector<peer::Frame> out(all.begin() + long(std::min(taken_, all.size())), all.end());
        taken_ = all.size();
        return out;
    }
    // The next frame, one at a time.
    std::vector<peer::Frame> next_raw(int timeout_ms = kPatienceMs)
    {
        if (pending_.empty()) {
            auto f = frames(1, timeout_ms);
            pending_.insert(pending_.end(), f.begin(), f.end());
        }
        if (pending_.empty())
            return {};
        const peer::Frame f = pending_.front();
        pending_.erase(pending_.begin());
        return {f};
    }
    peer::Parsed next(int timeout_ms = kPatienceMs)
    {
        const auto f = next_raw(timeout_ms);
        if (f.empty())
            return {};
        EXPECT_TRUE(f[0].fcsGood);
        EXPECT_FALSE(f[0].rawControl);
        return peer::parse(f[0].content);
    }
    bool quiet(int ms = 200)
    {
        usleep(ms * 1000);
        return nothing_sent();
    }
    bool nothing_sent()
    {
        auto f = frames(0, 0);
        pending_.insert(pending_.end(), f.begin(), f.end());
        return pending_.empty();
    }
    // Moves the test clock to the expiry of the timer armed last, ms after
    // its arming (the clock stood still since): a millisecond before, the
    // phone has sent nothing.
    void expire(int ms)
    {
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(ms - 1);
        EXPECT_TRUE(nothing_sent()) << "at " << ms - 1 << " ms";
        platform::test_clock_advance_ms(1);
    }
    // PPP_HANDLER has taken every frame fed before: it answers an echo
    // request of the PC's after them.
    void handled()
    {
        send(LCP, 9, 0xE5, unhex("0badcafe"));
        const peer::Parsed r = next();
        EXPECT_EQ(r.protocol, LCP);
        EXPECT_EQ(r.code(), 10);
        EXPECT_EQ(r.id(), 0xE5);
    }
    std::vector<Bytes> ppprd()
    {
        std::lock_guard<std::mutex> hold(g_modem.lock);
        return g_modem.ppprd;
    }
    std::vector<std::string> at()
    {
        std::lock_guard<std::mutex> hold(g_modem.lock);
        return g_modem.at;
    }
    bool eventually(const std::function<bool()> &done, int ms = kPatienceMs)
    {
        for (int i = 0; i < ms / 10; ++i) {
            if (done())
                return true;
            usleep(10000);
        }
        return done();
    }

    // LCP up to the PC's Ack of the phone's request (PAP).
    void lcp_up(bool withAcfc = true)
    {
        Bytes options = unhex("010405dc 020600000000 050612345678 0702");
        if (withAcfc)
            options.insert(options.end(), {0x08, 0x02});
        send(LCP, 1, 1, options);
        const peer::Parsed ack = next();
        ASSERT_EQ(ack.code(), 2);
        const peer::Parsed req = next();
        ASSERT_EQ(req.code(), 1);
        send(LCP, 2, req.id(), req.data());
    }
    void pap(const std::string &user, const std::string &password, uint8_t id = 1)
    {
        Bytes d{uint8_t(user.size())};
        d.insert(d.end(), user.begin(), user.end());
        d.push_back(uint8_t(password.size()));
        d.insert(d.end(), password.begin(), password.end());
        send(PAP, 1, id, d);
    }
    // IPCP through to phase 4 with the double's parameters.
    void ipcp_up()
    {
        const Bytes zero = unhex("030600000000 810600000000 830600000000");
        send(IPCP, 1, 1, zero);
        peer::Parsed r = next();
        EXPECT_EQ(r.protocol, IPCP);
        EXPECT_EQ(hex(r.body), "04010004");  // empty Reject
        send(IPCP, 1, 2, zero);
        r = next();
        EXPECT_EQ(hex(r.body), "03020016" "03060a010203" "81060a01020a" "83060a01020b");
        send(IPCP, 1, 3, unhex("03060a010203 81060a01020a 83060a01020b"));
        r = next();
        EXPECT_EQ(hex(r.body), "02030016" "03060a010203" "81060a01020a" "83060a01020b");
        const peer::Parsed req = next();
        EXPECT_EQ(req.code(), 1);
        send(IPCP, 2, req.id(), req.data());
        EXPECT_TRUE(eventually([] { return ppp::pppControl->phase == 4; }));
    }

    size_t taken_ = 0;
    std::vector<peer::Frame> pending_;
};

// The FCS against python3-crcmod's 'x-25' (the complemented FCS as sent).
TEST_F(Stack, FcsEqualsCrcmodX25)
{
    if (system("/usr/bin/python3 -c 'import crcmod' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-crcmod is not installed";
    std::mt19937 rng(7);
    std::vector<Bytes> inputs = {{}, {0x7E}, unhex("313233343536373839")};
    for (int i = 0; i < 40; ++i) {
        Bytes b(rng() % 300);
        for (auto &x : b)
            x = uint8_t(rng());
        inputs.push_back(b);
    }
    char path[] = "/tmp/dialupd_fcs_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        for (const Bytes &b : inputs)
            out << (b.empty() ? "-" : hex(b)) << "\n";
    }
    const std::string cmd = std::string("/usr/bin/python3 -c \"import sys,crcmod.predefined as p;f=p.mkCrcFun('x-25')\n"
                                        "for l in open(sys.argv[1]):\n l=l.strip();print('%04x'%f(bytes.fromhex('' if l=='-' else l)))\" ") +
                            path;
    FILE *py = popen(cmd.c_str(), "r");
    ASSERT_NE(py, nullptr);
    char line[32];
    size_t i = 0;
    while (fgets(line, sizeof(line), py) && i < inputs.size()) {
        const unsigned expected = unsigned(std::stoul(line, nullptr, 16));
        const uint16_t ours = uint16_t(~ppp::ppp_fcs16(0xFFFF, inputs[i].data(), inputs[i].size()));
        EXPECT_EQ(ours, expected) << hex(inputs[i]);
        EXPECT_EQ(peer::fcs16(inputs[i]), expected);
        // The framer appends it low octet first and the deframer's residue is the good value.
        uint8_t f[2 * 310 + 4];
        const size_t n = ppp::ppp_frame(inputs[i].data(), inputs[i].size(), f, 0xFFFFFFFF);
        auto frames = peer::deframe(Bytes(f, f + n));
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].fcsGood);
        EXPECT_EQ(frames[0].content, inputs[i]);
        ++i;
    }
    EXPECT_EQ(i, inputs.size());
    pclose(py);
    unlink(path);
}

// The handshake of the LCP, and tshark's reading of every frame the phone sent.
TEST_F(Stack, LcpHandshakeAndTsharkDecode)
{
    const Bytes pcOptions = unhex("010405dc 020600000000 050612345678 0702 0802");
    send(LCP, 1, 0x11, pcOptions);
    const peer::Parsed ack = next();
    EXPECT_TRUE(ack.addrCtl);
    EXPECT_EQ(ack.protocol, LCP);
    EXPECT_EQ(hex(ack.body), "02110018" + hex(pcOptions));  // unchanged
    const peer::Parsed req = next();
    EXPECT_EQ(req.code(), 1);
    EXPECT_EQ(hex(req.data()), "01040640" "020600000000" "0304c023" "05066c91f306" "0702" "0802");
    EXPECT_EQ(0x12345678u ^ 0x7EA5A57Eu, 0x6C91F306u);
    send(LCP, 2, req.id(), req.data());
    pap("user", "pass", 7);
    const peer::Parsed papAck = next();
    EXPECT_FALSE(papAck.addrCtl);  // ACFC agreed
    EXPECT_EQ(papAck.protocol, PAP);
    EXPECT_EQ(hex(papAck.body), "020700060000");
    ipcp_up();
    // Echo: the reply carries the phone's magic number.
    send(LCP, 9, 0x21, unhex("12345678 abcd"));
    const peer::Parsed echo = next();
    EXPECT_TRUE(echo.addrCtl);  // LCP keeps address and control
    EXPECT_EQ(hex(echo.body), "0a21000a" "6c91f306abcd");
    // CCP: Protocol-Reject, always with FF 03.
    send(0x80FD, 1, 5, unhex("1206010203"), false);
    const peer::Parsed rej = next();
    EXPECT_TRUE(rej.addrCtl);
    EXPECT_EQ(hex(rej.body), "0800000f" "80fd" "010500091206010203");
    // A data packet from the CP.
    const Bytes ip = unhex("450000140000400040117d7e0a0102030a0102047d");
    PppRelayMessageFromComm(ip.data(), int(ip.size()));
    const auto data = next_raw();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(data[0].fcsGood);
    EXPECT_EQ(hex(data[0].content), "21" + hex(ip));

    if (system("command -v text2pcap >/dev/null && command -v tshark >/dev/null") != 0)
        GTEST_SKIP() << "text2pcap or tshark missing";
    // Every frame as text2pcap's hex dump, FCS included.
    Bytes stream;
    {
        std::lock_guard<std::mutex> hold(g_modem.lock);
        stream = g_modem.usb;
    }
    std::vector<Bytes> raw;
    Bytes cur;
    bool esc = false;
    for (uint8_t b : stream) {
        if (b == 0x7E) {
            if (!cur.empty())
                raw.push_back(cur);
            cur.clear();
        } else if (b == 0x7D) {
            esc = true;
        } else {
            cur.push_back(esc ? b ^ 0x20 : b);
            esc = false;
        }
    }
    char dir[] = "/tmp/dialupd_tshark_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string txt = std::string(dir) + "/frames.txt", pcap = std::string(dir) + "/frames.pcap";
    {
        std::ofstream out(txt);
        for (const Bytes &f : raw) {
            // Link type 9 reads a frame without FF 03 as starting at the protocol.
            for (size_t i = 0; i < f.size(); i += 16) {
                char off[24];
                std::snprintf(off, sizeof(off), "%06zx", i);
                out << off;
                for (size_t j = i; j < f.size() && j < i + 16; ++j) {
                    char h[4];
                    std::snprintf(h, sizeof(h), " %02x", f[j]);
                    out << h;
                }
                out << "\n";
            }
        }
    }
    ASSERT_EQ(system(("text2pcap -q -l 9 " + txt + " " + pcap + " 2>/dev/null").c_str()), 0);
    FILE *ts = popen(("tshark -n -o ppp.fcs_type:16-Bit -V -r " + pcap + " 2>&1").c_str(), "r");
    ASSERT_NE(ts, nullptr);
    std::string decoded;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof(buf), ts))
        decoded.append(buf, n);
    pclose(ts);
    system(("rm -rf " + std::string(dir)).c_str());
    size_t count = 0;
    for (size_t p = decoded.find("Frame "); p != std::string::npos; p = decoded.find("\nFrame ", p + 1))
        ++count;
    EXPECT_EQ(count, raw.size());
    EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("incorrect"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("Maximum Receive Unit: 1600"), std::string::npos);
    EXPECT_NE(decoded.find("Password Authentication Protocol (0xc023)"), std::string::npos);
    EXPECT_NE(decoded.find("Magic Number: 0x6c91f306"), std::string::npos);
    EXPECT_NE(decoded.find("Protocol Field Compression"), std::string::npos);
    EXPECT_NE(decoded.find("Address and Control Field Compression"), std::string::npos);
    EXPECT_NE(decoded.find("Internet Protocol Version 4"), std::string::npos);
}

// The deframer, case by case, on the data path (phase 4, cid 0).
TEST_F(Stack, DeframingTable)
{
    lcp_up();
    pap("u", "p");
    next();
    ipcp_up();
    ASSERT_TRUE(quiet());
    const Bytes ipA = unhex("4500001c000100004011aaaa0a0102030a010204 7e7d0102 03040506");
    const Bytes ipB = unhex("6000000000083a40 fe800000000000000000000000000001 fe800000000000000000000000000002 8000000000000000");
    auto data = [](uint8_t proto, const Bytes &ip, bool compressed = true) {
        Bytes p = compressed ? Bytes{0xFF, 0x03, proto} : Bytes{0xFF, 0x03, 0x00, proto};
        p.insert(p.end(), ip.begin(), ip.end());
        return peer::frame(p);
    };

    // Two frames sharing one flag, in one read.
    Bytes two = data(0x21, ipA);
    Bytes b = data(0x57, ipB);
    two.insert(two.end(), b.begin() + 1, b.end());
    feed(two);
    ASSERT_TRUE(eventually([&] { return ppprd().size() == 2; }));
    EXPECT_EQ(ppprd()[0], ipA);
    EXPECT_EQ(ppprd()[1], ipB);

    // A frame over several reads, and the uncompressed protocol field.
    const Bytes split = data(0x21, ipA, false);
    for (size_t i = 0; i < split.size(); i += 3)
        feed(Bytes(split.begin() + long(i), split.begin() + long(std::min(split.size(), i + 3))));
    ASSERT_TRUE(eventually([&] { return ppprd().size() == 3; }));
    EXPECT_EQ(ppprd()[2], ipA);

    // Bytes before the first flag join the first frame: one bad FCS, then in step.
    PppResetControl();  // a new link: the deframer waits for its first flag
    PppSetCid(0);
    lcp_up();
    pap("u", "p");
    next();
    ipcp_up();
    Bytes lead = unhex("0102030405");
    Bytes f1 = data(0x21, ipA), f2 = data(0x21, ipB);
    lead.insert(lead.end(), f1.begin() + 1, f1.end());  // mid-frame start, then its closing flag
    lead.insert(lead.end(), f2.begin() + 1, f2.end());
    const size_t before = ppprd().size();
    feed(lead);
    ASSERT_TRUE(eventually([&] { return ppprd().size() == before + 1; }));
    EXPECT_EQ(ppprd().back(), ipB);

    // The phone's own MRU (1600) bounds what it takes, whatever the PC's
    // (1500 here): 1600 octets of information with FF 03, a two-octet
    // protocol and the FCS pass; one more is dropped.
    auto sized = [&](size_t total) {  // octets between the flags, FCS included
        Bytes ip(total - 4 - 2, 0x45);
        return data(0x21, ip, false);
    };
    feed(sized(1606));
    ASSERT_TRUE(eventually([&] { return ppprd().size() == before + 2; }));
    EXPECT_EQ(ppprd().back().size(), 1600u);
    feed(sized(1607));
    feed(data(0x21, ipA));  // the stream goes on
    ASSERT_TRUE(eventually([&] { return ppprd().size() == before + 3; }));
    EXPECT_EQ(ppprd().back(), ipA);

    // 7D 5E is 7E, 7D 5D is 7D (ipA holds both).
    EXPECT_NE(hex(peer::frame(Bytes{0xFF, 0x03, 0x21})).size(), 0u);
    const Bytes escaped = data(0x21, ipA);
    EXPECT_NE(hex(escaped).find("7d5e7d5d"), std::string::npos);

    // Other network protocols (0x0023 = OSI) never reach the data device.
    Bytes osi{0xFF, 0x03, 0x00, 0x23, 1, 2, 3};
    feed(peer::frame(osi));
    EXPECT_TRUE(quiet());
    EXPECT_EQ(ppprd().size(), before + 3);

    // With ACFC agreed the phone's NCP and data frames begin with the protocol.
    const Bytes ip = unhex("4500001400000000401100000a0102040a010203");
    PppRelayMessageFromComm(ip.data(), int(ip.size()));
    auto f = next_raw();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(hex(f[0].content), "21" + hex(ip));
}

TEST_F(Stack, DataBeforeTheNetworkPhaseIsDropped)
{
    lcp_up();
    const Bytes ip = unhex("4500001400000000401100000a0102040a010203");
    Bytes p{0xFF, 0x03, 0x21};
    p.insert(p.end(), ip.begin(), ip.end());
    feed(peer::frame(p));
    PppRelayMessageFromComm(ip.data(), int(ip.size()));
    EXPECT_TRUE(quiet(300));
    EXPECT_TRUE(ppprd().empty());
}

struct LcpCase {
    const char *name;
    const char *pcRequest;       // options of the PC's first Configure-Request
    const char *firstReply;      // the phone's reply, from its code octet
    bool phoneRequests;          // the phone's own request follows
};

TEST_F(Stack, LcpConfigureRequestTable)
{
    const LcpCase cases[] = {
        {"quality protocol rejected alone", "010405dc 0408c02500000064 0702", "0401000c0408c02500000064", false},
        {"unknown type 9", "0702 0903ff", "040100070903ff", false},
        {"plain request", "010405dc", "02010008010405dc", true},
        {"empty request", "", "02010004", true},
    };
    for (const LcpCase &c : cases) {
        SCOPED_TRACE(c.name);
        PppResetControl();
        PppSetCid(0);
        send(LCP, 1, 1, unhex(c.pcRequest));
        const peer::Parsed r = next();
        EXPECT_EQ(r.protocol, LCP);
        EXPECT_EQ(hex(r.body), hex(unhex(c.firstReply)));
        if (c.phoneRequests) {
            EXPECT_EQ(next().code(), 1);
        }
        EXPECT_TRUE(quiet(100));
    }
    // A malformed option (length 1, or past the packet) drops the request.
    send(LCP, 1, 1, unhex("0702 0501"));
    send(LCP, 1, 1, unhex("0702 05080000"));
    EXPECT_TRUE(quiet());
}

TEST_F(Stack, LcpNakSwitchesToChap)
{
    send(LCP, 1, 1, unhex("050600000000"));
    next();
    peer::Parsed req = next();
    send(LCP, 3, req.id(), unhex("0305c22305"));
    req = next();
    EXPECT_EQ(req.code(), 1);
    EXPECT_NE(hex(req.data()).find("0305c22305"), std::string::npos);
    send(LCP, 2, req.id(), req.data());
    const peer::Parsed ch = next();
    EXPECT_EQ(ch.protocol, CHAP);
    EXPECT_EQ(ch.code(), 1);
    ASSERT_EQ(ch.body.size(), 60u);
    EXPECT_EQ(hex(Bytes(ch.body.begin() + 2, ch.body.begin() + 5)), "003c05");
    const std::string name(ch.body.begin() + 10, ch.body.end());
    EXPECT_EQ(name, std::string("Tolquin PPP") + std::string(39, '\0'));
    // Any response of acceptable size succeeds.
    send(CHAP, 2, ch.id(), unhex("40 00112233"));  // value past the packet: dropped
    send(CHAP, 2, ch.id(), unhex("10 00112233445566778899aabbccddeeff 75736572"));
    const peer::Parsed ok = next();
    EXPECT_EQ(ok.protocol, CHAP);
    EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()),
              std::string("\x03") + char(ch.id()) + std::string("\x00\x1d", 2) + "Authentication Successful");
    // A second Nak (already CHAP) ends the link.
    send(LCP, 3, 9, unhex("0305c22305"));
    EXPECT_EQ(next().code(), 5);
}

// A Nak is read option by option: the values the phone can use are taken
// and the rest of its request stays; only a Nak of the authentication
// option changes it.
TEST_F(Stack, LcpNakTakesSuggestedValues)
{
    struct Case {
        const char *name;
        const char *nak;      // the PC's Nak options
        const char *request;  // the phone's next request, or "" for Terminate-Request
    } cases[] = {
        {"MRU to 1500", "010405dc", "010405dc 020600000000 0304c023 05067ea5a57e 0702 0802"},
        {"MRU too large: default", "01040fff", "020600000000 0304c023 05067ea5a57e 0702 0802"},
        {"ACCM", "02060000000a", "01040640 02060000000a 0304c023 05067ea5a57e 0702 0802"},
        {"PAP refused, CHAP asked", "0305c22305", "01040640 020600000000 0305c22305 05067ea5a57e 0702 0802"},
        {"PAP refused, EAP asked: CHAP", "0304c227", "01040640 020600000000 0305c22305 05067ea5a57e 0702 0802"},
        {"magic number", "050611111111", "01040640 020600000000 0304c023 050611111111 0702 0802"},
        {"MRU and PFC", "010405dc 0702", "010405dc 020600000000 0304c023 05067ea5a57e 0802"},
        {"unrequested option ignored", "0d0306", "01040640 020600000000 0304c023 05067ea5a57e 0702 0802"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PppResetControl();
        PppSetCid(0);
        send(LCP, 1, 1, unhex("050600000000"));
        EXPECT_EQ(next().code(), 2);
        const peer::Parsed req = next();
        ASSERT_EQ(req.code(), 1);
        send(LCP, 3, req.id(), unhex(c.nak));
        const peer::Parsed again = next();
        EXPECT_EQ(again.code(), 1);
        EXPECT_EQ(hex(again.data()), hex(unhex(c.request)));
        EXPECT_TRUE(quiet(100));
    }
    // The MRU Nak leaves PAP: the PC's Ack is followed by PAP, not CHAP.
    PppResetControl();
    PppSetCid(0);
    send(LCP, 1, 1, unhex("050600000000"));
    next();
    peer::Parsed req = next();
    send(LCP, 3, req.id(), unhex("010405dc"));
    req = next();
    send(LCP, 2, req.id(), req.data());
    EXPECT_TRUE(quiet());
    pap("u", "p");
    EXPECT_EQ(next().protocol, PAP);
    // Naks without end: the phone gives the link up.
    PppResetControl();
    PppSetCid(0);
    send(LCP, 1, 1, unhex("050600000000"));
    next();
    int requests = 0;
    for (;;) {
        req = next();
        if (req.code() != 1)
            break;
        ++requests;
        send(LCP, 3, req.id(), unhex("02060000000a"));
    }
    EXPECT_EQ(req.code(), 5);
    EXPECT_EQ(requests, 11);
}

TEST_F(Stack, LcpRejectOfCompressionOptions)
{
    send(LCP, 1, 1, unhex("050600000001"));
    next();
    peer::Parsed req = next();
    send(LCP, 4, req.id(), unhex("0702 0802"));
    req = next();
    EXPECT_EQ(hex(req.data()), "01040640" "020600000000" "0304c023" "05067ea5a57f");
    send(LCP, 2, req.id(), req.data());
    pap("u", "p");
    EXPECT_TRUE(next().addrCtl);  // compressAddrCtl stayed 0
}

TEST_F(Stack, TerminateRequestAnsweredWithAddressAndControl)
{
    lcp_up();
    pap("u", "p");
    EXPECT_FALSE(next().addrCtl);
    // A Terminate-Ack the phone never asked for changes nothing.
    send(LCP, 6, 0x41, {});
    EXPECT_TRUE(quiet());
    EXPECT_EQ(g_modem.linkEnded, 0);
    send(LCP, 5, 0x42, {}, false);
    const peer::Parsed r = next();
    EXPECT_TRUE(r.addrCtl);
    EXPECT_EQ(hex(r.body), "06420004");
    ASSERT_TRUE(eventually([&] { return !at().empty() && at().back() == "AT+CGACT=0,1"; }));
    // The modem is told when the link ends.
    ASSERT_TRUE(eventually([&] { return g_modem.linkEnded == 1; }));
}

// The CP refuses the credentials: Authenticate-Nak, then the link ends.
TEST_F(Stack, RefusedPapCredentialsAreNaked)
{
    g_modem.authResult = 0;
    lcp_up();
    pap("u", "wrong");
    const peer::Parsed nak = next();
    EXPECT_EQ(nak.protocol, PAP);
    EXPECT_EQ(hex(nak.body), "0301001a15" + hex(Bytes{'A', 'u', 't', 'h', 'e', 'n', 't', 'i', 'c', 'a', 't', 'i', 'o',
                                                        'n', ' ', 'f', 'a', 'i', 'l', 'e', 'd'}));
    const peer::Parsed term = next();
    EXPECT_EQ(term.protocol, LCP);
    EXPECT_EQ(term.code(), 5);
    EXPECT_EQ(g_modem.linkEnded, 0);
    send(LCP, 6, term.id(), {});
    ASSERT_TRUE(eventually([&] { return g_modem.linkEnded == 1; }));
    EXPECT_EQ(at().front(), "AUTH 1 u wrong");
}

TEST_F(Stack, ShorterSecondPapUserLeavesNoTrace)
{
    lcp_up();
    pap("longusername", "longpassword");
    EXPECT_EQ(next().code(), 2);
    pap("ab", "c", 2);
    EXPECT_EQ(next().code(), 2);
    pap("", "ignored", 3);
    EXPECT_EQ(next().code(), 2);
    send(PAP, 1, 4, unhex("05 6162"));  // Peer-ID past the packet: dropped
    EXPECT_TRUE(quiet());
    const auto lines = at();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "AUTH 1 longusername longpassword");
    EXPECT_EQ(lines[1], "AUTH 1 ab c");
    EXPECT_EQ(lines[2], "AUTH 1  ");
}

// The echo interval of 3 s, then eleven unanswered echoes 3 s apart, the
// Terminate-Request 3 s after the last and the link down after the
// terminate time of 6 s, each to the millisecond on the test clock.
TEST_F(Stack, ElevenLostEchoesEndTheLink)
{
    lcp_up();
    pap("u", "p");
    next();
    ipcp_up();
    for (int echo = 0; echo < 11; ++echo) {
        SCOPED_TRACE(echo);
        expire(3000);
        const peer::Parsed p = next();
        ASSERT_EQ(p.protocol, LCP);
        ASSERT_EQ(p.code(), 9);
        EXPECT_EQ(hex(p.data()), "6c91f306");
    }
    expire(3000);
    const peer::Parsed term = next();
    EXPECT_EQ(term.protocol, LCP);
    EXPECT_EQ(term.code(), 5);
    // Unanswered, the Terminate-Request ends the link after 6 s.
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(5999);
    EXPECT_EQ(g_modem.linkEnded, 0);
    EXPECT_TRUE(at().empty() || at().back() != "AT+CGACT=0,1");
    platform::test_clock_advance_ms(1);
    ASSERT_TRUE(eventually([&] { return !at().empty() && at().back() == "AT+CGACT=0,1"; }));
    ASSERT_TRUE(eventually([&] { return g_modem.linkEnded == 1; }));
    EXPECT_TRUE(nothing_sent());
}

// An answered echo keeps the link: the next one comes a full interval
// after the answer.
TEST_F(Stack, AnsweredEchoesKeepTheLink)
{
    lcp_up();
    pap("u", "p");
    next();
    ipcp_up();
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        expire(3000);
        const peer::Parsed p = next();
        ASSERT_EQ(p.protocol, LCP);
        ASSERT_EQ(p.code(), 9);
        send(LCP, 10, p.id(), unhex("12345678"));
        handled();
    }
    EXPECT_EQ(g_modem.linkEnded, 0);
}

TEST_F(Stack, IpcpCallFlow)
{
    lcp_up();
    pap("u", "p");
    next();
    // IP-Compression-Protocol is rejected alone, before the CP is asked.
    send(IPCP, 1, 1, unhex("0206002d0f01 030600000000"));
    EXPECT_EQ(hex(next().body), "0401000a0206002d0f01");
    EXPECT_TRUE(at().size() == 1);  // the AUTH line only
    ipcp_up();
    const auto lines = at();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CGDATA=\"NULL\",1"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT+CGCONTRDP=1"), 1);
    // A further request does not ask the CP again; any non-zero address is acknowledged.
    send(IPCP, 1, 9, unhex("0306c0a80105"));
    EXPECT_EQ(hex(next().body), "0209000a0306c0a80105");
    EXPECT_EQ(next().code(), 1);
    EXPECT_EQ(at(), lines);
    // Data both ways, byte-exact.
    const Bytes up = unhex("450000180000000040110000 0a010203 08080808 11223344");
    Bytes f{0x21};
    f.insert(f.end(), up.begin(), up.end());
    feed(peer::frame(f));  // no address and control: the PC offered ACFC
    Bytes g{0x00, 0x21};
    g.insert(g.end(), up.begin(), up.end());
    feed(peer::frame(g));
    ASSERT_TRUE(eventually([&] { return ppprd().size() == 2; }));
    EXPECT_EQ(ppprd()[0], up);
    EXPECT_EQ(ppprd()[1], up);
}

TEST_F(Stack, Ipv6cpNakThenAckSwitchesData)
{
    std::copy_n(unhex("0211223344556677").begin(), 8, g_modem.params.interfaceId);
    lcp_up();
    pap("u", "p");
    next();
    send(IPV6CP, 1, 1, unhex("010a0000000000000001"));
    EXPECT_EQ(hex(next().body), "04010004");
    send(IPV6CP, 1, 2, unhex("010a0000000000000001"));
    EXPECT_EQ(hex(next().body), "0302000e010a0211223344556677");
    send(IPV6CP, 1, 3, unhex("010a0211223344556677"));
    EXPECT_EQ(hex(next().body), "0203000e010a0211223344556677");
    ASSERT_TRUE(eventually([] { return ppp::pppControl->phase == 4; }));
    const Bytes ip = unhex("6000000000003b40 fe800000000000000000000000000001 fe800000000000000000000000000002");
    PppRelayMessageFromComm(ip.data(), int(ip.size()));
    const auto fr = next_raw();
    ASSERT_EQ(fr.size(), 1u);
    EXPECT_EQ(hex(fr[0].content), "57" + hex(ip));
}

// A context without IPv4: once the CP's parameters are known, IPCP gets
// a Protocol-Reject (the PC closes it) while IPv6CP proceeds.
TEST_F(Stack, Ipv6OnlyContextRefusesIpcp)
{
    g_modem.params.ipv4Address = 0;
    std::copy_n(unhex("0211223344556677").begin(), 8, g_modem.params.interfaceId);
    lcp_up();
    pap("u", "p");
    next();
    send(IPV6CP, 1, 1, unhex("010a0000000000000001"));
    EXPECT_EQ(hex(next().body), "04010004");
    send(IPCP, 1, 2, unhex("030600000000 810600000000"));
    const peer::Parsed rej = next();
    EXPECT_EQ(rej.protocol, LCP);
    EXPECT_TRUE(rej.addrCtl);
    EXPECT_EQ(hex(rej.body), "08010016" "8021" "01020010030600000000810600000000");
    send(IPV6CP, 1, 3, unhex("010a0211223344556677"));
    EXPECT_EQ(next().code(), 2);
}

// A context without IPv6, the PC asking for IPv6CP as pppd's +ipv6 does:
// one Protocol-Reject of 0x8057 per request, never a Nak with a zero
// identifier; IPCP proceeds.
TEST_F(Stack, Ipv4OnlyContextRefusesIpv6cp)
{
    lcp_up();
    pap("u", "p");
    next();
    const Bytes zero = unhex("030600000000 810600000000 830600000000");
    send(IPCP, 1, 1, zero);
    EXPECT_EQ(hex(next().body), "04010004");
    for (const char *request : {"010a1122334455667788", ""}) {
        SCOPED_TRACE(request);
        const Bytes options = unhex(request);
        send(IPV6CP, 1, 7, options);
        const peer::Parsed rej = next();
        ASSERT_EQ(rej.protocol, LCP);
        ASSERT_EQ(rej.code(), 8);
        EXPECT_EQ(hex(Bytes(rej.body.begin() + 4, rej.body.end())),
                  "8057" + hex(peer::packet(IPV6CP, 1, 7, options, false)).substr(4));
    }
    send(IPCP, 1, 2, zero);
    EXPECT_EQ(hex(next().body), "03020016" "03060a010203" "81060a01020a" "83060a01020b");
    EXPECT_TRUE(quiet());
}

TEST_F(Stack, FailedConnectEndsTheLinkWithoutDeactivation)
{
    g_modem.connectResult = 0;
    lcp_up();
    pap("u", "p");
    next();
    send(IPCP, 1, 1, unhex("030600000000"));
    EXPECT_EQ(hex(next().body), "04010004");
    EXPECT_EQ(next().code(), 5);  // Terminate-Request
    send(LCP, 6, 0, {});
    EXPECT_TRUE(quiet());
    for (const std::string &l : at())
        EXPECT_NE(l, "AT+CGACT=0,1");
}

TEST_F(Stack, RejectListHoldsTenOptions)
{
    lcp_up();
    pap("u", "p");
    next();
    Bytes opts;
    for (int i = 0; i < 12; ++i)
        opts.insert(opts.end(), {0x02, 0x04, 0x00, uint8_t(i)});
    send(IPCP, 1, 1, opts);
    const peer::Parsed r = next();
    EXPECT_EQ(r.code(), 4);
    EXPECT_EQ(r.body.size(), 4u + 40u);
}

// Random bytes and cut frames leave the stack negotiating the next link.
TEST_F(Stack, GarbageThenANewLink)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        Bytes b(rng() % 600);
        for (auto &x : b)
            x = uint8_t(rng() % 5 == 0 ? 0x7E : rng());
        feed(b);
        Bytes cut = peer::frame(peer::packet(LCP, 1, 1, unhex("010405dc 0702")));
        cut.resize(rng() % cut.size());
        feed(cut);
    }
    PppResetControl();
    PppSetCid(0);
    while (!quiet(300))  // what the garbage got answered with
        pending_.clear();
    lcp_up();
    pap("u", "p");
    const peer::Parsed r = next();
    EXPECT_EQ(r.protocol, PAP) << hex(r.body);
}

}  // namespace
