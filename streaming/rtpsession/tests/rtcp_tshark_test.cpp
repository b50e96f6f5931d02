// What we write as tshark dissects it: every compound form the session
// sends, in a pcap, with no malformed packet and no error note.
#include <android/log.h>
#include <platform/log_capture.h>
#include <velotra/RtcpPacket.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace velotra;

namespace {

// Builds RTCP compounds with the library's writers, wraps them in hand-made IPv4/UDP records in a
// temporary pcap and checks how tshark reads them. The sender report with BYE goes first, then a
// receiver report with each of four feedback packets, which our own parser must accept too. tshark
// runs twice over the closed file: the full dissection is searched for complaints, the chosen
// fields for the expected packet types.
typedef std::vector<uint8_t> Bytes;

void put16(Bytes &b, uint32_t v) { b.push_back(uint8_t(v >> 8)); b.push_back(uint8_t(v)); }
void put32le(FILE *f, uint32_t v) { fwrite(&v, 4, 1, f); }  // host order pcap header

// One raw IPv4/UDP record from 127.0.0.1:5007 to 127.0.0.1:5005.
Bytes ipUdp(const Bytes &payload)
{
    Bytes b;
    const uint32_t total = 20 + 8 + uint32_t(payload.size());
    b.push_back(0x45); b.push_back(0); put16(b, total); put16(b, 0); put16(b, 0x4000);
    // The checksum bytes stay zero here because the sum below runs over the whole header, these
    // two included.
    b.push_back(64); b.push_back(17); put16(b, 0);
    for (int i = 0; i < 2; i++) { b.push_back(127); b.push_back(0); b.push_back(0); b.push_back(1); }
    uint32_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum += uint32_t(b[i]) << 8 | b[i + 1];
    // Carries are folded back in. With a 44-byte payload the words add up to 0x1C35B, which folds
    // to 0xC35C, and its complement 0x3CA3 is stored.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    b[10] = uint8_t(~sum >> 8); b[11] = uint8_t(~sum);
    // A UDP checksum of 0 means "not computed" over IPv4, so none is needed here.
    put16(b, 5007); put16(b, 5005); put16(b, 8 + uint32_t(payload.size())); put16(b, 0);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Returns an empty string if the pipe can't be opened, and ignores the exit status. Without tshark
// the test fails at the field lookups, which need real output.
std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST(RtcpTshark, CompoundsDissectClean)
{
    platform::log_set_stderr_priority(ANDROID_LOG_SILENT);
    const uint32_t ssrc = 0x11223344, peer = 0xAABBCCDD;
    const RtcpReportBlock block{peer, 0x19, 3, 0x00010005, 77, 0x12345678, 70u * 65536u};
    std::vector<Bytes> datagrams;
    auto head = [&](bool sender, uint8_t *p) {
        uint32_t n;
        if (sender) {
            RtcpSenderInfo si{ssrc, NTPTime(0xE0000001, 0x80000000), 160, 10, 1600};
            n = RtcpWriteSR(p, 1048, si, &block, 1);
        } else {
            n = RtcpWriteRR(p, 1048, ssrc, &block, 1);
        }
        return n + RtcpWriteSDES(p + n, 1048 - n, ssrc, "abc", 3);
    };
    uint8_t buf[1048];
    uint32_t n = head(true, buf);
    n += RtcpWriteBYE(buf + n, sizeof buf - n, ssrc);
    datagrams.emplace_back(buf, buf + n);

    GenericNACKFeedBackPacket nack;
    // In the BLP mask the lowest bit stands for PID + 1, so this asks for 1000 and 1001.
    nack.SetSenderSSRC(ssrc); nack.SetMediaSSRC(peer); nack.SetPID(0, 1000); nack.SetBLP(0, 1);
    FIRFeedBackPacket fir;
    fir.SetSenderSSRC(ssrc); fir.SetSSRC(0, peer); fir.SetSeq(0, 1);
    TMMBRFeedBackPacket tmmbr;
    // Exponent 2 with mantissa 100000 means 100000 * 4 = 400000 bit/s; the mantissa has 17 bits,
    // so it must stay below 131072.
    tmmbr.SetSenderSSRC(ssrc); tmmbr.SetSSRC(0, peer); tmmbr.SetExp(0, 2);
    tmmbr.SetMantissa(0, 100000); tmmbr.SetOverhead(0, 0);
    TMMBNFeedBackPacket tmmbn;
    tmmbn.SetSenderSSRC(ssrc); tmmbn.SetSSRC(0, peer); tmmbn.SetExp(0, 2);
    tmmbn.SetMantissa(0, 100000); tmmbn.SetOverhead(0, 40);
    FeedBackPacket *fbs[] = {&nack, &fir, &tmmbr, &tmmbn};
    for (FeedBackPacket *fb : fbs) {
        n = head(false, buf);
        // No size is passed, so buf must have room for the packet after the report and SDES.
        n += fb->AssembleFBPacket(buf + n);
        datagrams.emplace_back(buf, buf + n);
        RtcpCompoundPacket c;  // and we read back what we wrote
        EXPECT_EQ(c.ParseData(buf, n), android::OK);
    }

    // Must be a writable array: mkdtemp replaces the X's in place.
    char dir[] = "/tmp/rtcp_tshark_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pcap = std::string(dir) + "/rtcp.pcap";
    FILE *f = fopen(pcap.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    put32le(f, 0xa1b2c3d4); put32le(f, 0x00040002); put32le(f, 0); put32le(f, 0);
    put32le(f, 65535); put32le(f, 101);  // raw IP
    uint32_t t = 1;
    for (const Bytes &d : datagrams) {
        const Bytes rec = ipUdp(d);
        // Seconds, microseconds, captured length, original length; equal lengths mark the record
        // as not truncated.
        put32le(f, t++); put32le(f, 0); put32le(f, uint32_t(rec.size())); put32le(f, uint32_t(rec.size()));
        fwrite(rec.data(), 1, rec.size(), f);
    }
    // Closing flushes the buffered records before tshark opens the file.
    fclose(f);

    const std::string base = "tshark -n -r " + pcap + " -d udp.port==5005,rtcp";
    const std::string verbose = run(base + " -V 2>&1");
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Expert Info (Error"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Expert Info (Warning"), std::string::npos) << verbose;
    const std::string fields = run(base + " -T fields -e rtcp.pt -e rtcp.rtpfb.fmt -e rtcp.psfb.fmt"
                                          " -e rtcp.sdes.text -e rtcp.ssrc.dlsr 2>&1");
    // one line a datagram: packet types in order, then the other fields
    EXPECT_NE(fields.find("200,202,203"), std::string::npos) << fields;
    EXPECT_NE(fields.find("201,202,205\t1"), std::string::npos) << fields;
    // Columns are split by tabs and repeated values joined by commas. FIR is payload-specific
    // (206), so its rtpfb column is empty and its format 4 follows two tabs.
    EXPECT_NE(fields.find("201,202,206\t\t4"), std::string::npos) << fields;
    EXPECT_NE(fields.find("201,202,205\t3"), std::string::npos) << fields;
    EXPECT_NE(fields.find("201,202,205\t4"), std::string::npos) << fields;
    EXPECT_NE(fields.find("abc"), std::string::npos) << fields;
    run(std::string("rm -rf ") + dir);
}

}  // namespace
