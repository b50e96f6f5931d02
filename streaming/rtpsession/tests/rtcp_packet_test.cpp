// RTCP packets: golden byte vectors of what we write, the checks of what
// we read, and the compound parser's rejection table.
#include <android/log.h>
#include <platform/alloc_counter.h>
#include <platform/clock.h>
#include <platform/log_capture.h>
#include <velotra/RtcpPacket.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace velotra;

namespace {

typedef std::vector<uint8_t> Bytes;

// The tests feed packets that make the parser log, so stderr logging is silenced before each test
// body and set to VERBOSE afterwards. TearDown sets a fixed level and does not restore whatever
// priority was in force before.
struct Quiet : ::testing::Test {
    void SetUp() override { platform::log_set_stderr_priority(ANDROID_LOG_SILENT); }
    void TearDown() override { platform::log_set_stderr_priority(ANDROID_LOG_VERBOSE); }
};

// A compound RTCP datagram is its packets placed back to back, each one's length field telling
// where the next starts, so plain concatenation in argument order is enough to build one.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The length field counts 32-bit words less one: 32 / 4 - 1 = 7. After the sender SSRC comes one
// 24-byte block, in which the fraction lost (0x40) shares a word with the 24-bit cumulative loss
// (FF FF FF).
const Bytes kRR1 = {0x81, 201, 0, 7, 0x11, 0x22, 0x33, 0x44,  // count 1, 32 bytes
                    0xAA, 0xBB, 0xCC, 0xDD, 0x40, 0xFF, 0xFF, 0xFF, 0, 1, 0x00, 0x05,
                    0, 0, 0, 9, 0x12, 0x34, 0x56, 0x78, 0, 1, 0, 0};
// Header, SSRC and the CNAME item take 4 + 4 + 5 = 13 bytes. The three zeros end the item list and
// fill the chunk to a 32-bit boundary, giving 16 bytes and a length field of 3.
const Bytes kSdesAbc = {0x81, 202, 0, 3, 0x11, 0x22, 0x33, 0x44, 1, 3, 'a', 'b', 'c', 0, 0, 0};
const Bytes kBye = {0x81, 203, 0, 1, 0x11, 0x22, 0x33, 0x44};

// Pins the byte layout of the writer, then reads the same bytes back through the view, so a field
// swapped in both directions would still be caught by the literal vector. The size is 8 + 20 of
// sender info + 24 for one block = 52, hence a length field of 12.
TEST_F(Quiet, SenderReportGolden)
{
    RtcpSenderInfo si{0x01020304, NTPTime(0xE0000001, 0x80000000), 0x0A0B0C0D, 1000, 160000};
    // The initialisers follow wire order: SSRC, fraction lost, cumulative loss, highest sequence
    // number, jitter, LSR, DLSR. The last one is 70 seconds in units of 1/65536 s, 0x00460000 on
    // the wire.
    RtcpReportBlock b{0xCAFEBABE, 0x19, 0x000102, 0x00010005, 77, 0x12345678, 70u * 65536u};
    uint8_t out[64];
    ASSERT_EQ(RtcpWriteSR(out, sizeof out, si, &b, 1), 52u);
    const Bytes want = {0x81, 200, 0, 12, 1, 2, 3, 4, 0xE0, 0, 0, 1, 0x80, 0, 0, 0,
                        0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0x03, 0xE8, 0, 0x02, 0x71, 0x00,
                        0xCA, 0xFE, 0xBA, 0xBE, 0x19, 0x00, 0x01, 0x02, 0, 1, 0, 5,
                        0, 0, 0, 77, 0x12, 0x34, 0x56, 0x78, 0, 0x46, 0, 0};
    EXPECT_EQ(Bytes(out, out + 52), want);

    RtcpSRPacket sr(out, 52);
    ASSERT_TRUE(sr.IsValid());
    EXPECT_EQ(sr.GetSenderSSRC(), 0x01020304u);
    EXPECT_EQ(sr.GetNTPTimestamp().first, 0xE0000001u);
    EXPECT_EQ(sr.GetNTPTimestamp().second, 0x80000000u);
    EXPECT_EQ(sr.GetRTPTimestamp(), 0x0A0B0C0Du);
    EXPECT_EQ(sr.GetSenderPacketCount(), 1000u);
    EXPECT_EQ(sr.GetSenderOctetCount(), 160000u);
    EXPECT_EQ(sr.GetReceptionReportCount(), 1u);
    EXPECT_EQ(sr.GetSSRC(0), 0xCAFEBABEu);
    EXPECT_EQ(sr.GetFractionLost(0), 0x19u);
    EXPECT_EQ(sr.GetLostPacketCount(0), 0x102);
    EXPECT_EQ(sr.GetDLSR(0), 70u * 65536u);
    EXPECT_EQ(sr.GetSSRC(1), 0u);  // beyond the count
    // A truncated buffer is refused rather than overrun.
    EXPECT_EQ(RtcpWriteSR(out, 51, si, &b, 1), 0u);
}

TEST_F(Quiet, ReceiverReportSdesByeGolden)
{
    // The loss count is given as 32 bits, but just the low 24 go out, leaving the neighbouring
    // fraction byte 0x40 intact. Comparing with kRR1 checks this.
    RtcpReportBlock b{0xAABBCCDD, 0x40, 0xFFFFFFFF, 0x00010005, 9, 0x12345678, 0x00010000};
    uint8_t out[64];
    ASSERT_EQ(RtcpWriteRR(out, sizeof out, 0x11223344, &b, 1), 32u);
    EXPECT_EQ(Bytes(out, out + 32), kRR1);
    ASSERT_EQ(RtcpWriteSDES(out, sizeof out, 0x11223344, "abc", 3), 16u);
    EXPECT_EQ(Bytes(out, out + 16), kSdesAbc);
    ASSERT_EQ(RtcpWriteBYE(out, sizeof out, 0x11223344), 8u);
    EXPECT_EQ(Bytes(out, out + 8), kBye);

    Bytes rr = kRR1;
    RtcpRRPacket p(rr.data(), 32);
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(p.GetLostPacketCount(0), -1);  // FF FF FF sign-extends
    EXPECT_EQ(p.GetExtendedHighestSequenceNumber(0), 0x00010005u);
    EXPECT_EQ(p.GetJitter(0), 9u);
    EXPECT_EQ(p.GetLSR(0), 0x12345678u);
    EXPECT_EQ(p.GetDLSR(0), 0x00010000u);
}

TEST_F(Quiet, DlsrDoesNotWrap)
{
    // 70000 ms * 65536 is 4587520000, more than 32 bits can hold, so the conversion must not form
    // that product in 32 bits. The expected result, 70 * 65536 = 4587520, does fit.
    EXPECT_EQ(RtcpDlsr(1000 + 70000, 1000), 70u * 65536u);
    EXPECT_EQ(RtcpDlsr(3000, 0), 196608u);
    // A current time earlier than the reference gives 0 and not the huge value an unsigned
    // subtraction would produce.
    EXPECT_EQ(RtcpDlsr(5, 10), 0u);
}

TEST_F(Quiet, ReportBlocksCappedAt31)
{
    // The count field of a report has five bits, so 31 is the largest number of blocks one packet
    // can announce. Of the 40 offered, 31 are written: 8 + 24 * 31 = 752 bytes.
    std::vector<RtcpReportBlock> blocks(40, RtcpReportBlock{1, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> out(2048);
    const uint32_t n = RtcpWriteRR(out.data(), uint32_t(out.size()), 7, blocks.data(), 40);
    EXPECT_EQ(n, 8u + 24u * 31u);
    // Count and body have to be capped together. Storing 40 in five bits would leave 8, which
    // would not match the blocks that follow.
    EXPECT_EQ(out[0] & 0x1f, 31);
    RtcpRRPacket p(out.data(), n);
    EXPECT_TRUE(p.IsValid());
}

TEST_F(Quiet, SdesCursor)
{
    // two chunks: CNAME "abc" + PRIV item, then one with a NAME
    Bytes s = {0x82, 202, 0, 8, 0, 0, 0, 1, 1, 3, 'a', 'b', 'c', 8, 1, 'x', 0, 0, 0, 0,
               0, 0, 0, 2, 2, 2, 'h', 'i', 0, 0, 0, 0};
    // The packet has 32 bytes, so the length field becomes 32 / 4 - 1 = 7, replacing the 8 in the
    // literal. Both item lists already end on a 32-bit boundary, and each still needs a zero
    // terminator, so a full word of zeros follows.
    s[3] = uint8_t(s.size() / 4 - 1);
    RtcpSDESPacket p(s.data(), uint32_t(s.size()));
    ASSERT_TRUE(p.IsValid());
    ASSERT_TRUE(p.GotoFirstChunk());
    EXPECT_EQ(p.GetChunkSSRC(), 1u);
    ASSERT_TRUE(p.GotoFirstItem());
    EXPECT_EQ(p.GetItemType(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(p.GetItemData()), p.GetItemLength()), "abc");
    ASSERT_TRUE(p.GotoNextItem());
    // The item type on the wire is 8; the getter reports it as 15, so callers must not compare its
    // result with the wire number.
    EXPECT_EQ(p.GetItemType(), 15u);  // PRIV
    // The zero terminator stops the item cursor at the end of its chunk. Running out of items does
    // not disturb the chunk cursor, which moves on to the second chunk below.
    EXPECT_FALSE(p.GotoNextItem());
    ASSERT_TRUE(p.GotoNextChunk());
    EXPECT_EQ(p.GetChunkSSRC(), 2u);
    ASSERT_TRUE(p.GotoFirstItem());
    EXPECT_EQ(p.GetItemType(), 2u);
    EXPECT_FALSE(p.GotoNextChunk());

    // an item that runs past the packet end
    Bytes bad = {0x81, 202, 0, 3, 0, 0, 0, 1, 1, 9, 'a', 'b', 'c', 0, 0, 0};
    // The item claims 9 data bytes starting at offset 10, while the 16-byte packet has 6 left
    // there. Validation has to find this before an item cursor is used.
    EXPECT_FALSE(RtcpSDESPacket(bad.data(), 16).IsValid());
    Bytes empty = {0x80, 202, 0, 0};
    // A chunk count of 0 needs nothing beyond the 4-byte header, so an empty SDES is valid.
    EXPECT_TRUE(RtcpSDESPacket(empty.data(), 4).IsValid());
}

TEST_F(Quiet, ByeReason)
{
    // With one SSRC the reason's length octet is byte 8 and its text fills bytes 9 to 11. Raising
    // the octet to 4 would need a byte 12 that is not there.
    Bytes b = {0x81, 203, 0, 2, 0, 0, 0, 5, 3, 'b', 'y', 'e'};
    EXPECT_TRUE(RtcpByePacket(b.data(), 12).IsValid());
    b[8] = 4;  // longer than the bytes left
    EXPECT_FALSE(RtcpByePacket(b.data(), 12).IsValid());
    Bytes b2 = kBye;
    RtcpByePacket p(b2.data(), 8);
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(p.GetSSRC(0), 0x11223344u);
}

TEST_F(Quiet, CompoundAccepts)
{
    Bytes d = cat({kRR1, kSdesAbc, kBye});
    RtcpCompoundPacket c;
    ASSERT_EQ(c.ParseData(d.data(), uint32_t(d.size())), android::OK);
    // GotoFirstPacket puts the cursor before the first packet; GetNextPacket then returns it and
    // advances, giving null after the last. The reading loops in these tests rely on this pair.
    c.GotoFirstPacket();
    std::vector<uint32_t> types;
    for (RtcpPacketRef p = c.GetNextPacket(); p != nullptr; p = c.GetNextPacket()) {
        EXPECT_TRUE(p->IsValid());
        types.push_back(p->GetPacketType());
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{201, 202, 203}));

    // RR with count 1 and length field 6: that packet invalid, parse fine
    Bytes rr6(kRR1.begin(), kRR1.begin() + 28);
    // Length 6 makes the packet 28 bytes, but one report block needs 8 + 24 = 32. Packets are
    // separated by their length fields, so the SDES at offset 28 is still found. ParseData answers
    // for the framing, and IsValid has to be asked for each packet.
    rr6[3] = 6;
    d = cat({rr6, kSdesAbc});
    ASSERT_EQ(c.ParseData(d.data(), uint32_t(d.size())), android::OK);
    c.GotoFirstPacket();
    EXPECT_FALSE(c.GetNextPacket()->IsValid());
    EXPECT_TRUE(c.GetNextPacket()->IsValid());

    // padding count 2 on the last packet: parse fine, packet invalid
    Bytes bye = {0xA1, 203, 0, 2, 0, 0, 0, 5, 0, 0, 0, 2};
    // The first byte 0xA1 has the padding bit set and the last octet gives 2 as the padding size,
    // which is not a multiple of four. Padding is allowed in this position, so the fault belongs
    // to the packet and not to the compound.
    d = cat({kRR1, bye});
    ASSERT_EQ(c.ParseData(d.data(), uint32_t(d.size())), android::OK);
    c.GotoFirstPacket();
    c.GetNextPacket();
    EXPECT_FALSE(c.GetNextPacket()->IsValid());

    // 999 bytes are examined (and fail on the 3 left over, not on size)
    Bytes big(996, 0);
    // A single RR without blocks whose length field spans the whole buffer: 996 / 4 - 1 = 248. The
    // bytes past the 8-byte fixed part do not make the compound fail.
    big[0] = 0x80; big[1] = 201; big[2] = uint8_t((996 / 4 - 1) >> 8); big[3] = uint8_t(996 / 4 - 1);
    ASSERT_EQ(c.ParseData(big.data(), 996), android::OK);
    // up to an MTU of 1500 bytes: the session's own compounds reach 1048
    for (uint32_t n : {1048u, 1500u, 1504u}) {
        Bytes b(n, 0);
        b[0] = 0x80; b[1] = 201; b[2] = uint8_t((n / 4 - 1) >> 8); b[3] = uint8_t(n / 4 - 1);
        // Each length field matches its buffer, 375 words less one included for 1504 bytes being
        // 375, so the size limit alone separates the accepted cases from the refused one.
        EXPECT_EQ(c.ParseData(b.data(), n), n <= 1500 ? android::OK : android::UNKNOWN_ERROR) << n;
    }
}

// Packet types and feedback messages the parser does not handle are
// stepped over; the packets around them stay.
TEST_F(Quiet, CompoundSkipsUnhandledPackets)
{
    Bytes rr0 = {0x80, 201, 0, 1, 0, 0, 0, 1};
    Bytes app = {0x80, 204, 0, 2, 0, 0, 0, 1, 'n', 'a', 'm', 'e'};
    // Feedback packets carry the message format in the low five bits of the first byte, where
    // reports keep their block count.
    Bytes pli = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};
    Bytes sr0 = {0x80, 200, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 0, 0, 0, 0, 0, 0, 0, 0};
    const struct {
        const char *name;
        Bytes data;
        std::vector<uint32_t> types;
    } table[] = {
        {"APP first after RR", cat({rr0, app}), {201}},
        {"APP in the middle", cat({sr0, app, kBye}), {200, 203}},
        {"PSFB with FMT 1 (PLI) between RR and SDES", cat({rr0, pli, kSdesAbc}), {201, 202}},
        {"RTPFB with FMT 2", cat({rr0, Bytes{0x82, 205, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}}), {201}},
        {"unknown type 199", cat({rr0, Bytes{0x80, 199, 0, 0}}), {201}},
    };
    RtcpCompoundPacket c;
    for (const auto &t : table) {
        // The parsed packets point into the buffer and do not copy it, so d must outlive the walk.
        Bytes d = t.data;
        ASSERT_EQ(c.ParseData(d.data(), uint32_t(d.size())), android::OK) << t.name;
        std::vector<uint32_t> types;
        c.GotoFirstPacket();
        for (RtcpPacketRef p = c.GetNextPacket(); p != nullptr; p = c.GetNextPacket())
            types.push_back(p->GetPacketType());
        EXPECT_EQ(types, t.types) << t.name;
    }
}

// A steady flow of reports parses without allocating: the views of the
// last compound are pointed at the next one. A view someone still holds
// keeps what it saw, and compounds with more packets than are kept parse.
TEST_F(Quiet, CompoundReusesItsViews)
{
    Bytes sr = {0x81, 200, 0, 12, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5};
    // The 28 bytes of header and sender info take over the 24-byte report block of kRR1, which
    // makes 52 bytes and agrees with the length field of 12.
    sr.insert(sr.end(), kRR1.begin() + 8, kRR1.end());
    // The two compounds start with different report types and have different packet counts, so
    // alternating them makes the parser switch view types and shrink and grow its list.
    Bytes a = cat({sr, kSdesAbc, kBye}), b = cat({kRR1, kSdesAbc});
    RtcpCompoundPacket c;
    auto walk = [&](Bytes &d) {
        EXPECT_EQ(c.ParseData(d.data(), uint32_t(d.size())), android::OK);
        std::vector<uint32_t> types;
        c.GotoFirstPacket();
        for (RtcpPacketRef p = c.GetNextPacket(); p != nullptr; p = c.GetNextPacket()) {
            EXPECT_TRUE(p->IsValid());
            types.push_back(p->GetPacketType());
        }
        return types;
    };
    // Both shapes are parsed before the counter is read, so that the views they need already exist
    // when counting starts.
    walk(a);
    walk(b);
    EXPECT_EQ(walk(a), (std::vector<uint32_t>{200, 202, 203}));
    EXPECT_EQ(walk(b), (std::vector<uint32_t>{201, 202}));
    const long before = platform::allocation_count();
    uint32_t packets = 0, ssrcs = 0;
    // The loop is written out here because walk collects the types in a vector, and that
    // allocation would be counted too.
    for (int i = 0; i < 1000; ++i) {
        Bytes &d = i % 2 ? b : a;
        if (c.ParseData(d.data(), uint32_t(d.size())) != android::OK)
            break;
        c.GotoFirstPacket();
        for (RtcpPacketRef p = c.GetNextPacket(); p != nullptr; p = c.GetNextPacket()) {
            packets += p->IsValid();
            if (p->GetPacketType() <= kRtcpRR)
                ssrcs += static_cast<RtcpReportPacket *>(p.get())->GetSenderSSRC();
        }
    }
    const long allocs = platform::allocation_count() - before;
    EXPECT_EQ(packets, 500u * 3 + 500u * 2);
    // The sum wraps in 32 bits, since 500 * 0x11223344 is far above 2^32. The expected value is
    // unsigned arithmetic of the same width and wraps alike.
    EXPECT_EQ(ssrcs, 500u * 7 + 500u * 0x11223344u);
    // The allocation check is made just when the counter gave a non-negative value; the sums above
    // are checked either way.
    if (before >= 0) {
        EXPECT_EQ(allocs, 0);
    }

    // Held across the next parse: still the SR of a.
    walk(a);
    c.GotoFirstPacket();
    RtcpPacketRef held = c.GetNextPacket();
    Bytes rr0 = {0x80, 201, 0, 1, 0, 0, 0, 9};
    Bytes sr2 = sr;
    // Byte 7 is the low byte of the sender SSRC, so this SR reports 8 where the held one reports
    // 7.
    sr2[7] = 8;
    Bytes d = cat({sr2, kSdesAbc});
    walk(d);
    // The outside reference must keep the parser from pointing this view at the new datagram. The
    // view still refers to the bytes of a, which therefore have to stay alive as long as held
    // does.
    EXPECT_EQ(held->GetData(), a.data());
    EXPECT_EQ(static_cast<RtcpSRPacket *>(held.get())->GetSenderSSRC(), 7u);
    c.GotoFirstPacket();
    EXPECT_EQ(static_cast<RtcpSRPacket *>(c.GetNextPacket().get())->GetSenderSSRC(), 8u);

    // Six RRs, then an invalid one where a valid one was kept.
    Bytes six = cat({rr0, rr0, rr0, rr0, rr0, rr0});
    EXPECT_EQ(walk(six), std::vector<uint32_t>(6, 201));
    Bytes bad = kRR1;
    // Two blocks would need 8 + 48 = 56 bytes and the packet has 32. The earlier valid result of a
    // reused view must not survive into this parse.
    bad[0] = 0x82;  // count 2 in a packet of one block
    Bytes e = cat({bad, kSdesAbc});
    ASSERT_EQ(c.ParseData(e.data(), uint32_t(e.size())), android::OK);
    c.GotoFirstPacket();
    EXPECT_FALSE(c.GetNextPacket()->IsValid());
    EXPECT_TRUE(c.GetNextPacket()->IsValid());
}

// NACK, TMMBR, TMMBN and FIR messages in steady compounds: read in place
// from kept views, no allocation once warm; a held view keeps its bytes,
// and a setter on a parsed view changes that view only.
TEST_F(Quiet, FeedbackReusesItsViews)
{
    const Bytes rr0 = {0x80, 201, 0, 1, 0, 0, 0, 1};
    const Bytes nack = {0x81, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0x03, 0xE8, 0, 1, 0x04, 0x00, 0x80, 0};
    // TMMBR: exp 5, mantissa 0x1ABCD, overhead 40; TMMBN: exp 1, mantissa 3, overhead 0
    const Bytes tmmbr = {0x83, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7,
                         uint8_t(5 << 2 | 0x1ABCD >> 15), uint8_t(0x1ABCD >> 7), uint8_t((0x1ABCD & 0x7F) << 1), 40};
    // An entry's last word holds 6 bits of exponent, 17 of mantissa and 9 of overhead. Exponent 1
    // therefore shifts left by 2 in its byte, and mantissa 3 by 1, as the lowest bit of the third
    // byte already belongs to the overhead.
    const Bytes tmmbn = {0x84, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7, 1 << 2, 0, 3 << 1, 0};
    // FIR entries take 8 bytes: SSRC, sequence number and three zero bytes. Two of them after the
    // 12-byte header give 28 bytes and a length field of 6.
    const Bytes fir = {0x84, 206, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 3, 0, 0, 0, 0, 0, 0, 8, 4, 0, 0, 0};
    const Bytes pli = {0x81, 206, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2};  // stepped over
    // The first compound yields three packets, since the PLI is stepped over, and the second
    // yields five. Its two NACKs need two separate views of the same class at once.
    Bytes a = cat({rr0, nack, fir, pli}), b = cat({rr0, tmmbr, tmmbn, nack, nack});
    RtcpCompoundPacket c;
    uint64_t sum = 0;
    uint32_t packets = 0;
    // Unlike the walk of the previous test, this one just adds to captured counters and allocates
    // nothing itself, so it can run inside the counted loop.
    auto walk = [&](Bytes &d) {
        if (c.ParseData(d.data(), uint32_t(d.size())) != android::OK)
            return false;
        c.GotoFirstPacket();
        for (RtcpPacketRef p = c.GetNextPacket(); p != nullptr; p = c.GetNextPacket()) {
            packets += p->IsValid();
            const uint32_t fmt = p->GetData()[0] & 0x1f;
            if (p->GetPacketType() == kRtcpRTPFB && fmt == 1) {
                auto *n = static_cast<GenericNACKFeedBackPacket *>(p.get());
                for (uint32_t i = 0; i < n->GetFCINo(); ++i)
                    sum += n->GetPID(i) + n->GetBLP(i);
            } else if (p->GetPacketType() == kRtcpRTPFB) {
                // TMMBR and TMMBN share their entry layout and are read through the common base
                // class; format 1 has been taken by the NACK branch before.
                auto *t = static_cast<TMMBFeedBackPacket *>(p.get());
                sum += t->GetSSRC(0) + t->GetExp(0) + t->GetMantissa(0) + t->GetOverhead(0);
            } else if (p->GetPacketType() == kRtcpPSFB) {
                auto *f = static_cast<FIRFeedBackPacket *>(p.get());
                for (uint32_t i = 0; i < f->GetFCINo(); ++i)
                    sum += f->GetSSRC(i) + f->GetSeq(i);
            }
        }
        return true;
    };
    ASSERT_TRUE(walk(a));
    EXPECT_EQ(c.PacketCount(), 3u);
    EXPECT_EQ(sum, 0x3E8u + 1 + 0x400 + 0x8000 + 9 + 3 + 8 + 4);
    ASSERT_TRUE(walk(b));
    EXPECT_EQ(c.PacketCount(), 5u);
    const long before = platform::allocation_count();
    sum = 0;
    packets = 0;
    for (int i = 0; i < 1000; ++i)
        if (!walk(i % 2 ? b : a))
            break;
    const long allocs = platform::allocation_count() - before;
    const uint64_t nackSum = 0x3E8u + 1 + 0x400 + 0x8000;
    EXPECT_EQ(packets, 500u * 3 + 500u * 5);
    // Compound a contributes one NACK and two FIR entries, compound b one TMMBR, one TMMBN and two
    // NACKs. A view left on the previous datagram, or an entry read twice, would change the total.
    EXPECT_EQ(sum, 500 * (nackSum + 9 + 3 + 8 + 4) + 500 * ((7 + 5 + 0x1ABCD + 40) + (7 + 1 + 3) + 2 * nackSum));
    if (before >= 0) {
        EXPECT_EQ(allocs, 0);
    }

    // A held NACK keeps its bytes across the next parse; a setter copies
    // the entries out and changes only that view.
    ASSERT_TRUE(walk(a));
    c.GotoFirstPacket();
    c.GetNextPacket();
    RtcpPacketRef held = c.GetNextPacket();
    auto *n = static_cast<GenericNACKFeedBackPacket *>(held.get());
    Bytes nack2 = nack;
    // Changes the first PID from 0x03E8 to 0x03E9, so the new packet can be told from the held
    // one.
    nack2[13] = 0xE9;
    Bytes d = cat({rr0, nack2});
    ASSERT_TRUE(walk(d));
    EXPECT_EQ(held->GetData(), a.data() + rr0.size());
    EXPECT_EQ(n->GetPID(0), 0x3E8);
    // Entry 1 held PID 0x0400 and BLP 0x8000. The setter replaces the PID alone, and the entry's
    // BLP and the whole of entry 0 must come through the copy unchanged.
    n->SetPID(1, 7);
    EXPECT_EQ(n->GetPID(0), 0x3E8);
    EXPECT_EQ(n->GetPID(1), 7);
    EXPECT_EQ(n->GetBLP(1), 0x8000);
    uint8_t out[64];
    // Assembly now uses the copied entries: 12 header bytes + 2 * 4 = 20. The second PID stands at
    // 12 + 4, which is why bytes 16 and 17 are checked.
    ASSERT_EQ(n->AssembleFBPacket(out), 20u);
    EXPECT_EQ(out[16], 0);
    EXPECT_EQ(out[17], 7);
    EXPECT_EQ(a[rr0.size() + 16], 0x04);  // the received bytes are left as they were
    c.GotoFirstPacket();
    c.GetNextPacket();
    EXPECT_EQ(static_cast<GenericNACKFeedBackPacket *>(c.GetNextPacket().get())->GetPID(0), 0x3E9);
    held.clear();

    // Kept views pointed at an invalid message, then a valid one again.
    Bytes shortNack = {0x81, 205, 0, 1, 0, 0, 0, 1};
    // The 8-byte feedback packet ends before the media SSRC. Its length field is consistent, so
    // the compound parses and the packet alone is invalid.
    Bytes e = cat({rr0, shortNack});
    ASSERT_EQ(c.ParseData(e.data(), uint32_t(e.size())), android::OK);
    c.GotoFirstPacket();
    c.GetNextPacket();
    RtcpPacketRef bad = c.GetNextPacket();
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->IsValid());
    // The view may have served a full NACK before. On an invalid message the accessors must give 0
    // and not entries remembered from then.
    EXPECT_EQ(static_cast<FeedBackPacket *>(bad.get())->GetFCINo(), 0u);
    EXPECT_EQ(static_cast<GenericNACKFeedBackPacket *>(bad.get())->GetPID(0), 0);
    bad.clear();
    sum = 0;
    ASSERT_TRUE(walk(a));
    EXPECT_EQ(sum, nackSum + 9 + 3 + 8 + 4);
}

struct Malformed {
    const char *name;
    Bytes data;
};

TEST_F(Quiet, CompoundRejects)
{
    Bytes rr0 = {0x80, 201, 0, 1, 0, 0, 0, 1};
    // The padding bit and a pad size of 4 are well formed by themselves; the table entry using
    // this is refused because another packet follows.
    Bytes padRR = {0xA0, 201, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4};
    Bytes v1 = rr0; v1[0] = 0x40;
    // Length 2 announces 12 bytes while the datagram has 8.
    Bytes longer = rr0; longer[3] = 2;
    const std::vector<Malformed> table = {
        {"three bytes", {0x80, 201, 0}},
        {"1504 bytes", Bytes(1504, 0)},
        {"version 1", v1},
        {"first is SDES", cat({kSdesAbc, rr0})},
        {"first is BYE", kBye},
        {"length beyond the datagram", longer},
        {"padding before the last packet", cat({padRR, kSdesAbc})},
        {"two bytes left over", cat({rr0, Bytes{0x80, 202}})},
        {"three bytes left over", cat({rr0, Bytes{0x80, 202, 0}})},
        {"APP running past the datagram", cat({rr0, Bytes{0x80, 204, 0, 9, 0, 0, 0, 1}})},
        {"APP first", cat({Bytes{0x80, 204, 0, 2, 0, 0, 0, 1, 'n', 'a', 'm', 'e'}, rr0})},
        {"second packet version 0", cat({rr0, Bytes{0x00, 202, 0, 0}})},
    };
    // One parser serves the whole table, so packets left over from an earlier entry would show up
    // in the checks below.
    RtcpCompoundPacket c;
    for (const Malformed &m : table) {
        Bytes d = m.data;
        EXPECT_EQ(c.ParseData(d.data(), uint32_t(d.size())), android::UNKNOWN_ERROR) << m.name;
        // Rejection is all or nothing: in entries such as the left-over bytes the first RR is
        // sound, yet it must not remain visible once ParseData fails.
        EXPECT_EQ(c.PacketCount(), 0u) << m.name;
        c.GotoFirstPacket();
        EXPECT_EQ(c.GetNextPacket(), nullptr) << m.name;
    }
    // the same parser object still parses a good one afterwards
    Bytes good = cat({rr0, kSdesAbc});
    EXPECT_EQ(c.ParseData(good.data(), uint32_t(good.size())), android::OK);
}

TEST_F(Quiet, FeedbackGolden)
{
    uint8_t out[64];
    GenericNACKFeedBackPacket nack;
    nack.SetSenderSSRC(0x11223344);
    nack.SetMediaSSRC(0x55667788);
    nack.SetPID(0, 1000);
    nack.SetBLP(0, 1);
    ASSERT_EQ(nack.AssembleFBPacket(out), 16u);
    EXPECT_EQ(Bytes(out, out + 16), (Bytes{0x81, 205, 0, 3, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                           0x77, 0x88, 0x03, 0xE8, 0x00, 0x01}));

    TMMBRFeedBackPacket tmmbr;
    tmmbr.SetSenderSSRC(0x11223344);
    tmmbr.SetSSRC(0, 0xAABBCCDD);
    tmmbr.SetExp(0, 2);
    // 100000 is 0x186A0. Its top two bits join exponent 2 as 2 << 2 | 3 = 0x0B, the middle eight
    // give 0x0D, and the low seven, 0x20, shifted by one give 0x40.
    tmmbr.SetMantissa(0, 100000);
    tmmbr.SetOverhead(0, 0);
    ASSERT_EQ(tmmbr.AssembleFBPacket(out), 20u);
    EXPECT_EQ(Bytes(out, out + 20), (Bytes{0x83, 205, 0, 4, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0,
                                           0xAA, 0xBB, 0xCC, 0xDD, 0x0B, 0x0D, 0x40, 0x00}));

    TMMBNFeedBackPacket tmmbn;
    tmmbn.SetSenderSSRC(0x11223344);
    tmmbn.SetSSRC(0, 0xAABBCCDD);
    tmmbn.SetExp(0, 2);
    tmmbn.SetMantissa(0, 100000);
    tmmbn.SetOverhead(0, 40);
    ASSERT_EQ(tmmbn.AssembleFBPacket(out), 20u);
    EXPECT_EQ(Bytes(out, out + 20), (Bytes{0x84, 205, 0, 4, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0,
                                           0xAA, 0xBB, 0xCC, 0xDD, 0x0B, 0x0D, 0x40, 0x28}));
    TMMBNFeedBackPacket back(out, 20);
    ASSERT_TRUE(back.IsValid());
    EXPECT_EQ(back.GetExp(0), 2u);
    EXPECT_EQ(back.GetMantissa(0), 100000u);
    EXPECT_EQ(back.GetOverhead(0), 40u);

    FIRFeedBackPacket fir;
    fir.SetSenderSSRC(0x11223344);
    fir.SetSSRC(0, 0xAABBCCDD);
    fir.SetSeq(0, 0x107);  // low 8 bits on the wire
    ASSERT_EQ(fir.AssembleFBPacket(out), 20u);
    EXPECT_EQ(Bytes(out, out + 20), (Bytes{0x84, 206, 0, 4, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0,
                                           0xAA, 0xBB, 0xCC, 0xDD, 0x07, 0, 0, 0}));

    // vectors of different sizes: the smallest wins
    GenericNACKFeedBackPacket uneven;
    uneven.SetPID(0, 1);
    uneven.SetPID(1, 2);
    uneven.SetBLP(0, 0);
    // Two PIDs but one BLP make one complete entry, so the packet is 12 + 4 bytes and the second
    // PID is left out.
    EXPECT_EQ(uneven.AssembleFBPacket(out), 16u);
}

TEST_F(Quiet, FeedbackParsing)
{
    Bytes nack = {0x81, 205, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2, 0x03, 0xE8, 0, 1, 0x04, 0x00, 0x80, 0};
    GenericNACKFeedBackPacket n(nack.data(), 20);
    ASSERT_TRUE(n.IsValid());
    EXPECT_EQ(n.GetFCINo(), 2u);
    EXPECT_EQ(n.GetPID(1), 0x0400);
    EXPECT_EQ(n.GetBLP(1), 0x8000);
    EXPECT_EQ(n.GetPID(5), 0);  // overflow: logged, 0

    // The 12 bytes after the header hold one 8-byte entry and 4 bytes more. The incomplete rest is
    // not counted as an entry, and the packet stays valid.
    Bytes fir = {0x84, 206, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 9, 3, 0, 0, 0, 9, 9, 9, 9};
    FIRFeedBackPacket f(fir.data(), 24);
    ASSERT_TRUE(f.IsValid());
    EXPECT_EQ(f.GetFCINo(), 1u);
    EXPECT_EQ(f.GetSSRC(0), 9u);
    EXPECT_EQ(f.GetSeq(0), 3u);

    // shorter than the 12-byte header: invalid, no reads past the end
    for (uint32_t len : {4u, 8u}) {
        Bytes s = {0x81, 205, 0, uint8_t(len / 4 - 1), 0, 0, 0, 1};
        RtcpPacketRef p = RtcpCompoundPacket::ParseFBPacket(s.data(), len);
        // A truncated feedback packet still yields an object, with IsValid telling the failure, so
        // a null check alone is not enough for callers.
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->IsValid());
        EXPECT_EQ(static_cast<FeedBackPacket *>(p.get())->GetFCINo(), 0u);
    }
    // wrong FMT for the class
    EXPECT_FALSE(FIRFeedBackPacket(nack.data(), 20).IsValid());

    // in a compound
    Bytes rr0 = {0x80, 201, 0, 1, 0, 0, 0, 1};
    Bytes d = cat({rr0, nack, fir});
    RtcpCompoundPacket c;
    ASSERT_EQ(c.ParseData(d.data(), uint32_t(d.size())), android::OK);
    EXPECT_EQ(c.PacketCount(), 3u);
}

TEST_F(Quiet, NtpTimeArithmetic)
{
    // Quarter, half and three quarters of a second as 32-bit binary fractions, where 2^32 would be
    // one whole second.
    const uint32_t q = 0x40000000u, h = 0x80000000u, tq = 0xC0000000u;
    struct Case {
        NTPTime a, b, want;
    } cases[] = {
        {{5, tq}, {2, h}, {3, q}},           // 5.75 - 2.5
        {{10001, q}, {0, h}, {10001, tq}},   // borrow would exceed 9999: none
        {{10000, q}, {0, h}, {9999, tq}},    // borrows normally
        {{7, 0}, {7, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        const NTPTime d = c.a - c.b;
        EXPECT_EQ(d.seconds, c.want.seconds);
        EXPECT_EQ(d.fraction, c.want.fraction);
    }
    NTPTime t(1, 0xF0000000u);
    // Half a second is 0x80000000; added to 0xF0000000 it overflows 32 bits, leaving 0x70000000
    // and a carry into the seconds.
    t.addmsec(500);
    EXPECT_EQ(t.seconds, 2u);
    EXPECT_EQ(t.fraction, 0x70000000u);
    EXPECT_TRUE(NTPTime(1, 5) < NTPTime(2, 0));
    EXPECT_TRUE(NTPTime(1, 5) < NTPTime(1, 6));
    EXPECT_FALSE(NTPTime(1, 6) < NTPTime(1, 6));

    // The test clock takes nanoseconds, so this is 1.5 s. The expected seconds are 2208988800, the
    // distance between the NTP epoch of 1900 and the Unix epoch of 1970, plus 1.
    platform::test_clock_enable(int64_t(1500) * 1000000);
    const NTPTime n = NTPTime::now();
    EXPECT_EQ(n.seconds, 2208988801u);
    EXPECT_EQ(n.fraction, h);
    platform::test_clock_advance_ms(250);
    const NTPTime m = NTPTime::now();
    EXPECT_EQ(m.fraction, tq);
    // The middle word joins the low 16 bits of the seconds with the high 16 of the fraction, the
    // form LSR uses. The 32-bit shift drops the upper half of the seconds on purpose: 0x83AA7E81
    // becomes 0x7E810000, and the result is 0x7E81C000.
    EXPECT_EQ(m.middle(), (2208988801u << 16) | 0xC000u);
    // The test clock is process-wide state, and leaving it on would freeze time for the tests that
    // run later.
    platform::test_clock_disable();
}

}  // namespace
