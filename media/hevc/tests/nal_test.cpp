// NAL unit extraction with in-place emulation-prevention removal, the NAL
// header repairs and the bit reader.
#include <gtest/gtest.h>

#include <cstring>

#include "srn_internal.h"
#include "support.h"

using namespace srntest;

namespace {

// Gives each test a fresh decoder and frees it when the scope ends. The log and the allocation
// counters outlive a single test, so the constructor clears both before it creates the decoder.
struct Decoder {
    RuxaH265DecState *st = nullptr;
    explicit Decoder(long failAt = 0)
    {
        resetAlloc();
        resetLog();
        RuxaH265DecInitPar p = initPar();
        EXPECT_EQ(DecoderInitAlloc_H265Video(&p, &st), RUXA_STATUS_NOERR);
        // Counting restarts after creation, so alloc().calls and failAt cover only what the test
        // itself causes: Decoder d(1) creates its decoder normally and then fails the first
        // allocation that follows.
        resetAlloc(failAt);
    }
    ~Decoder() { DecoderFree_H265Video(&st); }
};

} // namespace

TEST(SornetNal, ExtractionTable)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> in;
        // The end stays at the next start code even when bytes were removed, so the unit keeps its
        // raw length and the freed bytes become zeros at its tail. With two emulation bytes, 9 raw
        // bytes give 7 payload bytes and two zeros.
        std::vector<uint8_t> unit;   // delivered bytes, start to end
        int emuCount;
        bool held;
        // In the 4-byte case the next start code is counted from its last three bytes, offset 8,
        // so the extra zero at offset 7 still belongs to the unit.
        size_t nextStart;            // offset of the next start code, or buffer size
    } cases[] = {
        {"3-byte start code", {0, 0, 1, 0x40, 1, 0xaa, 0, 0, 1, 0x42}, {0x40, 1, 0xaa}, 0, true, 6},
        {"4-byte start code", {0, 0, 0, 1, 0x40, 1, 0xaa, 0, 0, 0, 1, 0x42}, {0x40, 1, 0xaa, 0}, 0, true, 8},
        {"two bytes after the start code", {0, 0, 1, 0x40, 1}, {0x40, 1}, 0, false, 5},
        {"000003 01", {0, 0, 1, 0x40, 1, 0, 0, 3, 1, 0, 0, 1, 0x42}, {0x40, 1, 0, 0, 1, 0}, 1, true, 9},
        {"two emulation bytes", {0, 0, 1, 0x40, 1, 0, 0, 3, 0, 0, 3, 0x7f}, {0x40, 1, 0, 0, 0, 0, 0x7f, 0, 0}, 2, true, 12},
        {"000003 03 removes one", {0, 0, 1, 0x40, 1, 0, 0, 3, 3, 0x55}, {0x40, 1, 0, 0, 3, 0x55, 0}, 1, true, 10},
        {"garbage before the start code", {9, 8, 0, 0, 1, 0x40, 1, 7}, {0x40, 1, 7}, 0, true, 8},
    };
    for (const auto &c : cases) {
        Decoder d;
        // Extraction rewrites the buffer in place, so each case works on its own copy.
        std::vector<uint8_t> buf = c.in;
        RuxaH265Bitstream bs = {buf.data(), (uint32_t)buf.size(), buf.data(), 0};
        uint8_t *s = nullptr, *e = nullptr;
        ASSERT_EQ(appiExtractNAL_H265Dec(&bs, &s, &e, d.st), RUXA_STATUS_NOERR) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(s, e), c.unit) << c.what;
        EXPECT_EQ(*d.st->emuCount, c.emuCount) << c.what;
        EXPECT_EQ(d.st->heldNal != 0, c.held) << c.what;
        EXPECT_EQ((size_t)(e - buf.data()), c.nextStart) << c.what;
        // Units that run to the end of the buffer have no next start code to look at, and reading
        // three bytes there would leave the vector.
        if (c.nextStart + 3 <= buf.size()) {
            EXPECT_EQ(buf[c.nextStart], 0);
            EXPECT_EQ(buf[c.nextStart + 1], 0);
            EXPECT_EQ(buf[c.nextStart + 2], 1) << c.what << ": the next start code stays intact";
        }
        EXPECT_EQ(bs.pCurrent, buf.data()) << "the bitstream record is not changed";
        // Held (the road records the bounds): the same bounds again,
        // nothing touched.
        if (c.held) {
            d.st->heldNalStart = s;
            d.st->heldNalEnd = e;
            // The snapshot is taken after the first removal. A second removal pass over the same
            // unit would show up as a difference from it.
            std::vector<uint8_t> before = buf;
            uint8_t *s2, *e2;
            ASSERT_EQ(appiExtractNAL_H265Dec(&bs, &s2, &e2, d.st), RUXA_STATUS_NOERR);
            EXPECT_EQ(s2, s);
            EXPECT_EQ(e2, e);
            EXPECT_EQ(buf, before);
        }
    }
}

TEST(SornetNal, EmulationPositionsGrow)
{
    Decoder d;
    std::vector<uint8_t> buf = {0, 0, 1, 0x40, 1};
    for (int i = 0; i < 200; i++)
        buf.insert(buf.end(), {0, 0, 3, 1});
    RuxaH265Bitstream bs = {buf.data(), (uint32_t)buf.size(), buf.data(), 0};
    uint8_t *s, *e;
    ASSERT_EQ(appiExtractNAL_H265Dec(&bs, &s, &e, d.st), RUXA_STATUS_NOERR);
    EXPECT_EQ(*d.st->emuCount, 200);
    EXPECT_EQ(*d.st->emuCapacity, 256);
    // Positions are offsets in the unit after the earlier removals. The k-th 03 lies at raw offset
    // 4 + 4k, and k bytes before it are already gone, which leaves 4 + 3k: 4, 7, 10 and so on.
    for (int k = 0; k < 200; k++)
        ASSERT_EQ(d.st->emuTable[0][k], 4 + 3 * k) << k;
    // The counter was cleared after creation, so the table reached 200 entries with a single
    // growth.
    EXPECT_EQ(alloc().calls, 1);
    for (uint8_t *p = e - 200; p < e; p++)
        ASSERT_EQ(*p, 0);
}

TEST(SornetNal, RandomUnitsMatchByteByByteRemoval)
{
    // Units dense in zero bytes, emulation-prevention bytes and start
    // codes against a byte-by-byte removal: the same bytes, positions and
    // end, and the same buffer after.
    uint32_t seed = 12345;
    // A fixed seed makes every run test the same units. The high half is returned because the low
    // bits of such a generator repeat after short periods.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int round = 0; round < 400; round++) {
        std::vector<uint8_t> buf = {0, 0, 1};
        const int n = 1 + (int)(next() % 600);
        const int zeroShare = 1 + (int)(next() % 60);  // percent
        for (int i = 0; i < n; i++) {
            const uint32_t r = next() % 100;
            // Eight percent of the draws are limited to 0..3, which makes 00 00 01 and 00 00 03
            // frequent. With zeroShare 30, r below 30 gives a zero, 30 to 37 gives 0..3, and the
            // rest gives a random byte.
            buf.push_back(r < (uint32_t)zeroShare ? 0 : r < (uint32_t)zeroShare + 8 ? (uint8_t)(next() % 4) : (uint8_t)next());
        }
        // Reference: the removal one byte at a time.
        std::vector<uint8_t> ref = buf;
        std::vector<int32_t> pos;
        size_t end = ref.size(), k = 0;
        // Starting from all ones means that three payload bytes must pass before a pattern can
        // match.
        uint32_t window = 0xffffffu;
        for (size_t q = 3; q < ref.size(); q++) {
            const uint8_t b = ref[q];
            window = ((window << 8) | b) & 0xffffffu;
            // The match is seen on the 01, so the start code begins two bytes earlier. Further
            // zeros in front of it stay in the unit.
            if (window == 1u) {
                end = q - 2;
                break;
            }
            // The window holds raw bytes, dropped ones included, so 00 00 03 03 loses only its
            // first 03: the next window is 00 03 03. The position subtracts the start code and the
            // k bytes already removed.
            if (window == 3u) {
                pos.push_back((int32_t)(q - 3 - k));
                k++;
                continue;
            }
            ref[q - k] = b;
        }
        // The two zeros of a following start code were copied down before the match was seen. They
        // land on bytes that are zero anyway, so that start code stays whole after this fill.
        for (size_t i = end - k; i < end; i++)
            ref[i] = 0;
        // With at most two bytes after the start code the unit is the rest of the buffer,
        // unchanged.
        if (ref.size() - 3 <= 2) {
            end = ref.size();
            pos.clear();
            ref = buf;
        }
        Decoder d;
        RuxaH265Bitstream bs = {buf.data(), (uint32_t)buf.size(), buf.data(), 0};
        uint8_t *s = nullptr, *e = nullptr;
        ASSERT_EQ(appiExtractNAL_H265Dec(&bs, &s, &e, d.st), RUXA_STATUS_NOERR) << round;
        EXPECT_EQ((size_t)(e - buf.data()), end) << round;
        EXPECT_EQ(buf, ref) << round;
        // The counts must agree before the loop below indexes the table by the reference
        // positions.
        ASSERT_EQ(*d.st->emuCount, (int32_t)pos.size()) << round;
        for (size_t i = 0; i < pos.size(); i++)
            ASSERT_EQ(d.st->emuTable[0][i], pos[i]) << round << " " << i;
    }
}

TEST(SornetNal, FailedGrowthSkipsTheUnit)
{
    // The growth allocation fails: the unit is consumed and the next unit
    // decodes as if nothing happened.
    Decoder d(1);
    // 130 positions are more than the table holds at first, so the armed failure hits its growth.
    std::vector<uint8_t> buf = {0, 0, 1, 0x4e, 1};  // SEI prefix with 130 emulation bytes
    for (int i = 0; i < 130; i++)
        buf.insert(buf.end(), {0, 0, 3, 1});
    size_t next = buf.size();
    buf.insert(buf.end(), {0, 0, 1, 0x4a, 1, 0x80});  // access unit delimiter
    RuxaH265Bitstream bs = {buf.data(), (uint32_t)buf.size(), buf.data(), 0};
    RuxaH265Picture pic{};
    int got = 0;
    EXPECT_EQ(DecodeFrame_H265Video(&bs, &pic, d.st, &got), RUXA_STATUS_MEMORY_ERR);
    // The failed unit is passed over in full: 5 + 130 * 4 = 525 is the offset of the next start
    // code. With nothing held, the next call starts on the delimiter instead of retrying this
    // unit.
    EXPECT_EQ(bs.pCurrent, buf.data() + next);
    EXPECT_EQ(d.st->heldNal, 0);
    EXPECT_EQ(countLines("Error"), 1);
    EXPECT_EQ(DecodeFrame_H265Video(&bs, &pic, d.st, &got), RUXA_STATUS_NOERR);
    EXPECT_EQ(DecodeFrame_H265Video(&bs, &pic, d.st, &got), RUXA_STATUS_NO_NAL_ERR);
}

TEST(SornetNal, HeaderRepairs)
{
    // The type is bits 1 to 6 of the first byte and the temporal id is the low three bits of the
    // second minus one. So 0x26 0x03 reads as type 19 with id 2, which is repaired to 0, and 0x82
    // is type 1 with the top bit set.
    struct Case {
        uint8_t b0, b1;
        uint32_t type, tid;
        const char *warning;
    } cases[] = {
        {0x26, 0x01, 19, 0, nullptr},
        {0x26, 0x03, 19, 0, "termporal id not zero (2) for a IRAP picture."},
        {0x02, 0x00, 1, 0, "Illegal nuh_temporal_id -1"},
        {0x82, 0x02, 1, 1, "forbidden_zero_bit is 1!!!"},
    };
    for (const auto &c : cases) {
        Decoder d;
        // Creation may have logged lines of its own, and the checks below need the exact number of
        // lines.
        resetLog();
        uint8_t unit[2] = {c.b0, c.b1};
        RuxaH265BitReader r;
        srnReaderInit(&r, unit, unit + 2, 0);
        RuxaH265NalHeader h;
        EXPECT_EQ(appiParseNALHeader_H265Dec(&r, &h, d.st), RUXA_STATUS_NOERR);
        EXPECT_EQ(h.nalUnitType, c.type);
        EXPECT_EQ(h.temporalId, c.tid);
        if (c.warning) {
            ASSERT_EQ(logLines().size(), 1u);
            EXPECT_NE(logLines()[0].text.find("Warning"), std::string::npos);
            EXPECT_NE(logLines()[0].text.find(std::string("appiParseNALHeader_H265Dec(), ") + c.warning), std::string::npos)
                << logLines()[0].text;
        } else {
            EXPECT_TRUE(logLines().empty());
        }
    }
}

TEST(SornetNal, ExpGolombTable)
{
    // A code of n zeros, a one and n further bits has the value 2^n - 1 plus those bits. Signed
    // reading maps odd values to positive and even ones to negative numbers: 0x20 starts with
    // 00100, which is 3 unsigned and 2 signed.
    struct Case {
        std::vector<uint8_t> bytes;
        int isSigned;
        int32_t value;
    } cases[] = {
        {{0x80}, 0, 0},
        {{0x40}, 0, 1},
        {{0x60}, 0, 2},
        {{0x20}, 0, 3},
        {{0x40}, 1, 1},
        {{0x60}, 1, -1},
        {{0x20}, 1, 2},
        // 16 leading zeros, the 1, 16 one bits: 131070.
        {{0x00, 0x00, 0xff, 0xff, 0x80}, 0, 131070},
        // 31 leading zeros, then 1 and 31 zeros: 2^31 - 1.
        {{0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, 0, INT32_MAX},
    };
    for (const auto &c : cases) {
        RuxaH265BitReader r;
        srnReaderInit(&r, c.bytes.data(), c.bytes.data() + c.bytes.size(), 0);
        EXPECT_EQ(_appiReadExpGolomb_H265Dec(c.isSigned, &r), c.value);
    }
}

TEST(SornetNal, ReaderGivesZerosPastTheUnit)
{
    // The unit is one 0xff byte inside a buffer of 0xff bytes: nothing past
    // it may be read.
    uint8_t buf[64];
    memset(buf, 0xff, sizeof(buf));
    RuxaH265BitReader r;
    srnReaderInit(&r, buf, buf + 1, 0);
    EXPECT_EQ(_appiReadBits_H265Dec(8, &r), 0xffu);
    // Forty reads of 16 bits ask for 80 bytes, more than the whole 64-byte buffer, so the reader
    // must stop at the unit's end and keep answering zero.
    for (int i = 0; i < 40; i++)
        EXPECT_EQ(_appiReadBits_H265Dec(16, &r), 0u);
    EXPECT_EQ(_appiReadBit_H265Dec(&r), 0u);
    // All-zero input: the Exp-Golomb prefix saturates instead of running on.
    srnReaderInit(&r, buf, buf, 0);
    // The unsigned read gives the largest 32-bit value. Mapped to signed it would be 2^31, one
    // more than int32_t holds, so the signed read is expected to stop at INT32_MAX.
    EXPECT_EQ((uint32_t)_appiReadExpGolomb_H265Dec(0, &r), 0xffffffffu);
    EXPECT_EQ(_appiReadExpGolomb_H265Dec(1, &r), INT32_MAX);
}
