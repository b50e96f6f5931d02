// dialupd with its PPP stack as a program: the PC peer of ppp_peer.cpp on
// the gadget tty's pty master, the simulated CP on the AT channel, IP
// packets through the "/dev/ppprd" socket node. pppd against it needs
// kernel PPP.
#include "common.h"
#include "ppp_peer.h"

#include <dirent.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using peer::hex;
using peer::unhex;

namespace {

using devsim::testing::rooted;

constexpr uint16_t LCP = 0xC021, PAP = 0xC023, IPCP = 0x8021;
const char kParameters[] =
    "\r\n+CGCONTRDP: 1,5,\"internet\",\"10.1.2.3.255.255.255.0\",,\"10.1.2.10\",\"10.1.2.11\"\r\n\r\nOK\r\n";

class PppDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        nodes_ = std::make_unique<ModemNodes>();
        ASSERT_TRUE(nodes_->ok());
        nodes_->file("/sys/class/android_usb/android0/state", "CONFIGURED");
        nodes_->file("/sys/devices/virtual/android_usb/android0/functions", "acm");
        nodes_->cp->on("AT+CGCONTRDP=", kParameters);
        ASSERT_TRUE(nodes_->root.start(DIALUPD_PATH, {}));
        ASSERT_GE(nodes_->ppprd->accept(kPatienceMs), 0);
    }
    void TearDown() override
    {
        if (nodes_->root.pid() > 0)
            nodes_->root.stop(SIGKILL);
        nodes_.reset();
        unsetenv("PLATFORM_ROOT");
    }
    void dial()
    {
        ASSERT_TRUE(nodes_->pc->write("AT+CGDCONT=1,\"IP\",\"internet\"\r"));
        ASSERT_TRUE(until("OK\r\n"));
        ASSERT_TRUE(nodes_->pc->write("ATDT*99***1#\r"));
        ASSERT_TRUE(until("CONNECT\r\n"));
        stream_.clear();
        taken_ = 0;
        nodes_->cp->clear();
    }
    bool until(const std::string &text)
    {
        return eventually([&] {
            const std::string s = nodes_->pc->read(4096, 20);
            stream_.insert(stream_.end(), s.begin(), s.end());
            return std::string(stream_.begin(), stream_.end()).find(text) != std::string::npos;
        });
    }
    void send(uint16_t protocol, uint8_t code, uint8_t id, const Bytes &data, bool addrCtl = true)
    {
        const Bytes f = peer::frame(peer::packet(protocol, code, id, data, addrCtl));
        ASSERT_TRUE(nodes_->pc->write(std::string(f.begin(), f.end())));
    }
    void send_raw(const Bytes &content)
    {
        const Bytes f = peer::frame(content);
        ASSERT_TRUE(nodes_->pc->write(std::string(f.begin(), f.end())));
    }
    // The phone's next frame (empty content after the patience). Its echo
    // requests (every 3 s of the real clock in phase 4) are answered and
    // passed over, as a PC does.
    peer::Frame next_frame()
    {
        peer::Frame out;
        eventually([&] {
            const std::string s = nodes_->pc->read(4096, 20);
            stream_.insert(stream_.end(), s.begin(), s.end());
            const auto all = peer::deframe(stream_);
            while (all.size() > taken_) {
                out = all[taken_++];
                const peer::Parsed p = peer::parse(out.content);
                if (!(out.fcsGood && p.protocol == LCP && p.code() == 9))
                    return true;
                send(LCP, 10, p.id(), unhex("12345678"));
            }
            return false;
        });
        return out;
    }
    peer::Parsed next()
    {
        const peer::Frame f = next_frame();
        EXPECT_TRUE(f.fcsGood);
        return peer::parse(f.content);
    }
    size_t cp_count(const std::string &line) const
    {
        size_t n = 0;
        for (const std::string &l : nodes_->cp->lines())
            n += l == line;
        return n;
    }
    void link_up()
    {
        send(LCP, 1, 1, unhex("010405dc 020600000000 050612345678 0702 0802"));
        ASSERT_EQ(next().code(), 2);
        const peer::Parsed req = next();
        ASSERT_EQ(req.code(), 1);
        send(LCP, 2, req.id(), req.data());
        send(PAP, 1, 1, unhex("01 75 01 70"));  // "u", "p"
        EXPECT_EQ(hex(next().body), "020100060000");
        EXPECT_TRUE(nodes_->cp->wait_line("AT*AUTHReq=1,1,u,p\r", kPatienceMs));

        const Bytes zero = unhex("030600000000 810600000000 830600000000");
        send(IPCP, 1, 1, zero);
        EXPECT_EQ(hex(next().body), "04010004");
        EXPECT_TRUE(nodes_->cp->wait_line("AT+CGCONTRDP=1\r", kPatienceMs));
        handled();  // the CP's "OK" handed the parameters over
        send(IPCP, 1, 2, zero);
        EXPECT_EQ(hex(next().body), "03020016" "03060a010203" "81060a01020a" "83060a01020b");
        send(IPCP, 1, 3, unhex("03060a010203 81060a01020a 83060a01020b"));
        EXPECT_EQ(hex(next().body), "02030016" "03060a010203" "81060a01020a" "83060a01020b");
        const peer::Parsed ipreq = next();
        EXPECT_EQ(ipreq.protocol, IPCP);
        EXPECT_EQ(ipreq.code(), 1);
        send(IPCP, 2, ipreq.id(), ipreq.data());
        handled();  // in phase 4: data goes through
        EXPECT_EQ(cp_count("AT+CGDATA=\"NULL\",1\r"), 1u);
        EXPECT_EQ(cp_count("AT+CGCONTRDP=1\r"), 1u);
    }
    // PPP_HANDLER has taken every frame written before: it answers an
    // echo request after them (frames it sends meanwhile are passed over).
    void handled()
    {
        const uint8_t id = ++syncId_;
        send(LCP, 9, id, unhex("0badcafe"));
        for (;;) {
            const peer::Frame f = next_frame();
            ASSERT_FALSE(f.content.empty()) << "no echo reply";
            const peer::Parsed p = peer::parse(f.content);
            if (p.protocol == LCP && p.code() == 10 && p.id() == id)
                return;
        }
    }

    std::unique_ptr<ModemNodes> nodes_;
    Bytes stream_;
    size_t taken_ = 0;
    uint8_t syncId_ = 0xE0;
};

TEST_F(PppDaemon, CallFlowWithIpPacketsBothWays)
{
    dial();
    link_up();

    // PC to CP, compressed and uncompressed protocol fields, no address and control.
    const Bytes up = unhex("450000200001000040110000 0a010203 08080808 0035003500000000 7e7d1122");
    Bytes c{0x21};
    c.insert(c.end(), up.begin(), up.end());
    send_raw(c);
    Bytes u{0xFF, 0x03, 0x00, 0x21};
    u.insert(u.end(), up.begin(), up.end());
    send_raw(u);
    for (int i = 0; i < 2; ++i) {
        std::string got;
        ASSERT_TRUE(nodes_->ppprd->recv(&got, kPatienceMs));
        EXPECT_EQ(hex(Bytes(got.begin(), got.end())), hex(up));
    }
    // CP to PC.
    const Bytes down = unhex("4500001c0002000040110000 08080808 0a010203 0035003500080000 7e7d0300");
    ASSERT_TRUE(nodes_->ppprd->send(std::string(down.begin(), down.end())));
    const peer::Frame f = next_frame();
    EXPECT_TRUE(f.fcsGood);
    EXPECT_EQ(hex(f.content), "21" + hex(down));  // ACFC and PFC agreed

    // The PC ends the link; the context is deactivated.
    send(LCP, 5, 9, {});
    const peer::Parsed ack = next();
    EXPECT_TRUE(ack.addrCtl);
    EXPECT_EQ(hex(ack.body), "06090004");
    EXPECT_TRUE(nodes_->cp->wait_line("AT+CGACT=0,1\r", kPatienceMs));
}

// However the link ends, the PC gets NO CARRIER and the modem is back in
// command mode: AT gets OK and the next dial brings a new link up.
TEST_F(PppDaemon, LinkEndReturnsToCommandMode)
{
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        dial();
        link_up();
        switch (round % 2) {
        case 0: {  // the PC terminates
            send(LCP, 5, 9, {});
            EXPECT_EQ(hex(next().body), "06090004");
            EXPECT_TRUE(nodes_->cp->wait_line("AT+CGACT=0,1\r", kPatienceMs));
            break;
        }
        case 1: {  // the network drops the call: no deactivation
            ASSERT_TRUE(nodes_->cp->send("\r\nNO CARRIER\r\n"));
            const peer::Parsed term = next();
            EXPECT_EQ(term.protocol, LCP);
            EXPECT_EQ(term.code(), 5);
            send(LCP, 6, term.id(), {});
            break;
        }
        }
        ASSERT_TRUE(until("\r\nNO CARRIER\r\n"));
        EXPECT_EQ(ModemNodes::cid_property(), "-1");
        stream_.clear();
        ASSERT_TRUE(nodes_->pc->write("AT\r"));
        ASSERT_TRUE(until("OK\r\n"));
        EXPECT_TRUE(nodes_->cp->wait_line("AT\r", kPatienceMs));
        EXPECT_EQ(cp_count("AT+CGACT=0,1\r"), round % 2 == 0 ? 1u : 0u);
    }
}

// The CP refuses the credentials: Authenticate-Nak, the link ends, and
// the modem is back in command mode.
TEST_F(PppDaemon, RefusedCredentialsEndTheLink)
{
    nodes_->cp->on("AT*AUTHReq=1,1,u,wrong", "\r\nERROR\r\n");
    dial();
    send(LCP, 1, 1, unhex("010405dc 050612345678"));
    ASSERT_EQ(next().code(), 2);
    const peer::Parsed req = next();
    send(LCP, 2, req.id(), req.data());
    send(PAP, 1, 1, unhex("01 75 05 77726f6e67"));  // "u", "wrong"
    const peer::Parsed nak = next();
    EXPECT_EQ(nak.protocol, PAP);
    EXPECT_EQ(nak.code(), 3);
    const peer::Parsed term = next();
    EXPECT_EQ(term.code(), 5);
    send(LCP, 6, term.id(), {});
    ASSERT_TRUE(until("\r\nNO CARRIER\r\n"));
    EXPECT_EQ(cp_count("AT+CGDATA=\"NULL\",1\r"), 0u);
}

// The PC's MRU of 296 bounds what the phone sends, never what it takes:
// 1500-byte packets without ACFC and PFC reach the CP.
TEST_F(PppDaemon, SmallPcMruStillTakesFullPackets)
{
    dial();
    send(LCP, 1, 1, unhex("01040128 050612345678"));
    ASSERT_EQ(next().code(), 2);
    const peer::Parsed req = next();
    send(LCP, 4, req.id(), unhex("0702 0802"));  // nopcomp noaccomp
    const peer::Parsed again = next();
    send(LCP, 2, again.id(), again.data());
    send(PAP, 1, 1, unhex("01 75 01 70"));
    EXPECT_EQ(next().code(), 2);
    const Bytes zero = unhex("030600000000 810600000000 830600000000");
    send(IPCP, 1, 1, zero);
    EXPECT_EQ(hex(next().body), "04010004");
    EXPECT_TRUE(nodes_->cp->wait_line("AT+CGCONTRDP=1\r", kPatienceMs));
    handled();
    send(IPCP, 1, 2, zero);
    EXPECT_EQ(next().code(), 3);
    send(IPCP, 1, 3, unhex("03060a010203 81060a01020a 83060a01020b"));
    EXPECT_EQ(next().code(), 2);
    const peer::Parsed ipreq = next();
    send(IPCP, 2, ipreq.id(), ipreq.data());
    handled();
    Bytes ip(1500, 0x5A);
    ip[0] = 0x45;
    Bytes frame{0xFF, 0x03, 0x00, 0x21};
    frame.insert(frame.end(), ip.begin(), ip.end());
    send_raw(frame);
    std::string got;
    ASSERT_TRUE(nodes_->ppprd->recv(&got, kPatienceMs));
    EXPECT_EQ(got.size(), 1500u);
}

// An IPv6-only context: IPCP is rejected whole, IPv6CP Naks the PC's
// identifier, then acknowledges the CP's and data goes as 0x57.
TEST_F(PppDaemon, Ipv6OnlyContext)
{
    nodes_->cp->on("AT+CGCONTRDP=", "\r\n+CGCONTRDP: 1,5,\"ims\",\"32.1.13.184.0.0.0.0.2.17.34.51.68.85.102.119."
                                    "255.255.255.255.255.255.255.255.0.0.0.0.0.0.0.0\",,\"8.8.8.8\"\r\n\r\nOK\r\n");
    dial();
    send(LCP, 1, 1, unhex("050612345678 0702"));
    ASSERT_EQ(next().code(), 2);
    const peer::Parsed req = next();
    send(LCP, 2, req.id(), req.data());
    send(PAP, 1, 1, unhex("01 75 01 70"));
    EXPECT_EQ(next().code(), 2);
    constexpr uint16_t IPV6CP = 0x8057;
    send(IPV6CP, 1, 1, unhex("010a0000000000000001"));
    EXPECT_EQ(hex(next().body), "04010004");
    EXPECT_TRUE(nodes_->cp->wait_line("AT+CGCONTRDP=1\r", kPatienceMs));
    handled();
    send(IPCP, 1, 2, unhex("030600000000 810600000000"));
    const peer::Parsed rej = next();
    EXPECT_EQ(rej.protocol, LCP);
    EXPECT_EQ(hex(rej.body), "08010016" "8021" "01020010030600000000810600000000");
    send(IPV6CP, 1, 3, unhex("010a0000000000000001"));
    EXPECT_EQ(hex(next().body), "0303000e010a0211223344556677");
    send(IPV6CP, 1, 4, unhex("010a0211223344556677"));
    EXPECT_EQ(hex(next().body), "0204000e010a0211223344556677");
    handled();
    EXPECT_EQ(cp_count("AT+CGDATA=\"NULL\",1\r"), 1u);

    const Bytes down = unhex("6000000000003b40 20010db8000000000211223344556677 20010db8000000000000000000000001");
    ASSERT_TRUE(nodes_->ppprd->send(std::string(down.begin(), down.end())));
    const peer::Frame f = next_frame();
    EXPECT_TRUE(f.fcsGood);
    EXPECT_EQ(hex(f.content), "57" + hex(down));  // the PC acknowledged our ACFC
    Bytes up{0xFF, 0x03, 0x57};
    up.insert(up.end(), down.begin(), down.end());
    send_raw(up);
    std::string got;
    ASSERT_TRUE(nodes_->ppprd->recv(&got, kPatienceMs));
    EXPECT_EQ(hex(Bytes(got.begin(), got.end())), hex(down));
}

// Random bytes and cut frames, then the next link comes up in the same run.
TEST_F(PppDaemon, GarbageThenTheNextLink)
{
    dial();
    std::mt19937 rng(5);
    for (int i = 0; i < 50; ++i) {
        std::string junk(rng() % 400 + 1, '\0');
        for (char &ch : junk)
            ch = char(rng() % 6 == 0 ? 0x7E : rng());
        if (junk.compare(0, 3, "+++") == 0)
            junk[0] = 'x';
        ASSERT_TRUE(nodes_->pc->write(junk));
        Bytes cut = peer::frame(peer::packet(LCP, 1, 1, unhex("010405dc")));
        cut.resize(rng() % (cut.size() - 1));
        ASSERT_TRUE(nodes_->pc->write(std::string(cut.begin(), cut.end())));
        usleep(2000);
    }
    // "+++" escapes only at the start of a read: every junk byte is read
    // once the echo request after them is answered.
    handled();
    const size_t requests = nodes_->ppprd_requests().size();
    ASSERT_TRUE(nodes_->pc->write("+++"));
    ASSERT_TRUE(eventually([&] { return nodes_->ppprd_requests().size() >= requests + 2; }));
    nodes_->pc->read(65536, 200);
    dial();
    link_up();
}

// pppd as the PC: needs kernel PPP ("/dev/ppp"), so it runs only where
// the kernel has it (and in a network namespace there).
TEST_F(PppDaemon, PppdNegotiatesWithUs)
{
    struct stat st{};
    if (stat("/dev/ppp", &st) != 0)
        GTEST_SKIP() << "/dev/ppp is absent (no kernel PPP): pppd cannot run here";
    if (system("command -v pppd >/dev/null 2>&1 && command -v unshare >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pppd or unshare missing";
    dial();
    const std::string log = rooted("/pppd.log"), tty = rooted("/pc_tty");
    // The PC's end of the gadget tty is the pty master the test holds:
    // socat gives pppd a terminal of its own on it.
    const std::string cmd = "socat FD:3 PTY,link=" + tty + ",rawer & while [ ! -e " + tty + " ]; do sleep 0.1; done; timeout 300 unshare -n pppd " + tty +
                            " noauth nodetach debug user u password p usepeerdns logfile " + log +
                            " >/dev/null 2>&1; kill $! 2>/dev/null";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(nodes_->pc->master(), 3);
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string text;
    eventually(
        [&] {
            std::ifstream in(log);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
            return text.find("primary   DNS address") != std::string::npos;
        },
        300000);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    EXPECT_NE(text.find("rcvd [LCP ConfAck"), std::string::npos) << text;
    EXPECT_NE(text.find("rcvd [PAP AuthAck"), std::string::npos) << text;
    EXPECT_NE(text.find("local  IP address 10.1.2.3"), std::string::npos) << text;
    EXPECT_NE(text.find("primary   DNS address 10.1.2.10"), std::string::npos) << text;
}

// The PC's next "AT", sent once it has the Terminate-Ack but before the
// CP answered the deactivation, is a command, not PPP data.
TEST_F(PppDaemon, AtRightAfterTheLinkEndsIsAnswered)
{
    dial();
    link_up();
    nodes_->cp->on("AT+CGACT=0,", "");  // answered by hand below
    send(LCP, 5, 9, {});
    EXPECT_EQ(hex(next().body), "06090004");
    ASSERT_TRUE(nodes_->cp->wait_line("AT+CGACT=0,1\r", kPatienceMs));
    ASSERT_TRUE(nodes_->pc->write("AT\r"));
    usleep(300000);  // lets the relay read it first (later passes wrongly, never fails wrongly)
    ASSERT_TRUE(nodes_->cp->send("\r\nOK\r\n"));
    ASSERT_TRUE(until("\r\nNO CARRIER\r\n"));
    EXPECT_TRUE(until("AT\r\r\nOK\r\n")) << std::string(stream_.begin(), stream_.end());
    EXPECT_TRUE(nodes_->cp->wait_line("AT\r", kPatienceMs));
}
}  // namespace
