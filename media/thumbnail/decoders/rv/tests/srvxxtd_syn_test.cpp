// RealVideo 3.0/4.0 syntax primitives: exponential-Golomb values, the
// canonical code builder, slice headers and edge types.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "srvxxtd_rv30tbl.h"
#include "srvxxtd_rv40tbl.h"
#include "srvxxtd_tbl.h"
#include "srvxxtd_syn.h"

namespace {

struct BitWriter {
    std::vector<uint8_t> buf;
    int nbits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (nbits % 8 == 0) buf.push_back(0);
            if (v >> i & 1) buf.back() |= uint8_t(0x80 >> (nbits % 8));
            ++nbits;
        }
    }
    void golomb(uint32_t v)
    {
        const uint32_t x = v + 1;
        int n = 31;
        while (!(x >> n)) --n;
        for (int i = n - 1; i >= 0; --i) put(x >> i & 1, 2); // "0 b"
        put(1, 1);
    }
};

TEST(SrvxxtdSyntax, GolombValuesAndTruncation)
{
    BitWriter w;
    const uint32_t vals[] = {0, 1, 2, 3, 6, 7, 89, 1000, 65535};
    for (uint32_t v : vals) w.golomb(v);
    s263t_bits b;
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    for (uint32_t v : vals) {
        int32_t info = -1;
        const int32_t len = get_vlc_bits(&b, &info);
        ASSERT_EQ(int32_t(v), info);
        int n = 0;
        while ((v + 1) >> (n + 1)) ++n;
        EXPECT_EQ(2 * n + 1, len);
    }
    // "0 1 0 0" then the data ends: no terminating bit.
    const uint8_t cut[1] = {0x40};
    s263t_bits_init(&b, cut, 1);
    int32_t info;
    EXPECT_EQ(-1, get_vlc_bits(&b, &info));
}

TEST(SrvxxtdSyntax, CanonicalCodes)
{
    // Lengths 0 (not coded), 2, 1, 3, 3: codes 10, 0, 110, 111.
    const uint8_t lens[5] = {0, 2, 1, 3, 3};
    srvxxtd_vlc v;
    ASSERT_EQ(0, srvxxtd_build_vlc(5, 1, lens, &v));
    BitWriter w;
    w.put(0b0, 1), w.put(0b111, 3), w.put(0b10, 2), w.put(0b110, 3), w.put(0b0, 1);
    s263t_bits b;
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    const int expect[] = {2, 4, 1, 3, 2};
    for (int e : expect) EXPECT_EQ(e, srvxxtd_read_vlc(&b, &v));
    // Over-full lengths are refused; an incomplete code has holes.
    const uint8_t over[3] = {1, 1, 1};
    EXPECT_EQ(-1, srvxxtd_build_vlc(3, 0, over, &v));
    const uint8_t holes[2] = {2, 2};
    ASSERT_EQ(0, srvxxtd_build_vlc(2, 0, holes, &v));
    const uint8_t ff[2] = {0xFF, 0xFF};
    s263t_bits_init(&b, ff, 2);
    EXPECT_EQ(-1, srvxxtd_read_vlc(&b, &v));
    // 16-bit codes: a complete code of 2^16 - 2 ... shapes with every length.
    std::vector<uint8_t> l(17);
    for (int i = 0; i < 16; ++i) l[size_t(i)] = uint8_t(i + 1);
    l[16] = 16;
    ASSERT_EQ(0, srvxxtd_build_vlc(17, 0, l.data(), &v));
    BitWriter w2;
    w2.put(0xFFFF, 16), w2.put(0xFFFE, 16), w2.put(0, 1);
    s263t_bits_init(&b, w2.buf.data(), int32_t(w2.buf.size()));
    EXPECT_EQ(16, srvxxtd_read_vlc(&b, &v));
    EXPECT_EQ(15, srvxxtd_read_vlc(&b, &v));
    EXPECT_EQ(0, srvxxtd_read_vlc(&b, &v));
    EXPECT_EQ(-1, srvxxtd_build_vlc(0, 0, l.data(), &v));
    EXPECT_EQ(-1, srvxxtd_build_vlc(SRVXXTD_VLC_MAX + 1, 0, l.data(), &v));
}

TEST(SrvxxtdSyntax, StartAddressWidthAndTableQuantiser)
{
    EXPECT_EQ(6, srvxxtd_mba_bits(48));
    EXPECT_EQ(7, srvxxtd_mba_bits(49));
    EXPECT_EQ(7, srvxxtd_mba_bits(99));
    EXPECT_EQ(9, srvxxtd_mba_bits(396));
    EXPECT_EQ(11, srvxxtd_mba_bits(1584));
    EXPECT_EQ(13, srvxxtd_mba_bits(6336));
    EXPECT_EQ(14, srvxxtd_mba_bits(6337));
    EXPECT_EQ(28, srvxxtd_tsq(18, 2));
    EXPECT_EQ(24, srvxxtd_tsq(19, 2));
    EXPECT_EQ(26, srvxxtd_tsq(26, 2));
    EXPECT_EQ(30, srvxxtd_tsq(25, 1));
    EXPECT_EQ(26, srvxxtd_tsq(26, 1));
    EXPECT_EQ(12, srvxxtd_tsq(12, 0));
    EXPECT_EQ(12, srvxxtd_tsq(12, 3));
}

// A 4.0 slice header; wi/hi indices, extra bits after them.
BitWriter rv40_header(int type, int q, int mode, int wi, int hi, const std::vector<std::pair<uint32_t, int>> &extra,
                      int mba_bits, int start)
{
    BitWriter w;
    w.put(0, 1), w.put(uint32_t(type), 2), w.put(uint32_t(q), 5), w.put(0, 2), w.put(uint32_t(mode), 2);
    w.put(1, 1), w.put(77, 13);
    w.put(uint32_t(wi), 3);
    size_t k = 0;
    if (wi == 7) w.put(extra[k].first, extra[k].second), ++k;
    while (k < extra.size() && extra[k].second == 8 && wi == 7 && extra[k - 1].first == 255)
        w.put(extra[k].first, 8), ++k;
    w.put(uint32_t(hi), 3);
    for (; k < extra.size(); ++k) w.put(extra[k].first, extra[k].second);
    w.put(uint32_t(start), mba_bits);
    w.put(0, 8);
    return w;
}

TEST(SrvxxtdSyntax, Rv40SliceHeader)
{
    srvxxtd_sh sh, later;
    s263t_bits b;
    // 176x144: 99 macroblocks, 7-bit start addresses.
    BitWriter w = rv40_header(0, 18, 2, 1, 2, {}, 7, 98);
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    ASSERT_EQ(0, srvxxtd_sh_rv40(&b, &sh, nullptr, 0, 0));
    EXPECT_EQ(176, sh.width);
    EXPECT_EQ(144, sh.height);
    EXPECT_EQ(98, sh.start);
    EXPECT_EQ(28, sh.tsq);
    EXPECT_EQ(1, sh.lf_off);
    EXPECT_EQ(77, sh.tr);
    // Start 99 is past the picture.
    w = rv40_header(0, 18, 2, 1, 2, {}, 7, 99);
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    EXPECT_EQ(-1, srvxxtd_sh_rv40(&b, &later, nullptr, 0, 0));
    // Width index 7: bytes 255, 255, 10 give 2080; height index 7 and bit
    // 0 give 576. 130 x 36 macroblocks: 13-bit start addresses.
    w = rv40_header(1, 3, 0, 7, 7, {{255, 8}, {255, 8}, {10, 8}, {0, 1}}, 13, 4000);
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    ASSERT_EQ(0, srvxxtd_sh_rv40(&b, &sh, nullptr, 0, 0));
    EXPECT_EQ(2080, sh.width);
    EXPECT_EQ(576, sh.height);
    EXPECT_EQ(0, sh.type);
    EXPECT_EQ(4000, sh.start);
    // Height index 6, bit 1: 360; 352x360 = 22 x 23 = 506 macroblocks.
    w = rv40_header(0, 3, 0, 4, 6, {{1, 1}}, 11, 5);
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    ASSERT_EQ(0, srvxxtd_sh_rv40(&b, &sh, nullptr, 0, 0));
    EXPECT_EQ(360, sh.height);
    // A later slice with another size disagrees.
    srvxxtd_sh first = sh;
    w = rv40_header(0, 3, 0, 4, 5, {}, 11, 5);
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    EXPECT_EQ(-1, srvxxtd_sh_rv40(&b, &later, &first, 0, 0));
    // A reserved bit set.
    w = rv40_header(0, 3, 0, 1, 2, {}, 7, 0);
    w.buf[0] |= 0x80;
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    EXPECT_EQ(-1, srvxxtd_sh_rv40(&b, &later, nullptr, 0, 0));
    // Truncated explicit width.
    const uint8_t cut[4] = {0x00, 0x00, 0x00, 0x0F};
    s263t_bits_init(&b, cut, 4);
    EXPECT_EQ(-1, srvxxtd_sh_rv40(&b, &later, nullptr, 0, 0));
}

TEST(SrvxxtdSyntax, Rv30SliceHeader)
{
    const int32_t w[3] = {176, 320, 128};
    const int32_t h[3] = {144, 240, 96};
    auto make = [](int size_bits, int idx, int mba, int start, int tr) {
        BitWriter bw;
        bw.put(0, 3), bw.put(1, 2), bw.put(0, 1), bw.put(9, 5), bw.put(0, 1), bw.put(uint32_t(tr), 13);
        bw.put(uint32_t(idx), size_bits), bw.put(uint32_t(start), mba), bw.put(1, 1), bw.put(0, 8);
        return bw;
    };
    srvxxtd_sh sh, later;
    s263t_bits b;
    BitWriter bw = make(2, 1, 9, 299, 5); // 320x240: 300 macroblocks
    s263t_bits_init(&b, bw.buf.data(), int32_t(bw.buf.size()));
    ASSERT_EQ(0, srvxxtd_sh_rv30(&b, &sh, nullptr, 2, w, h));
    EXPECT_EQ(0, sh.type);
    EXPECT_EQ(320, sh.width);
    EXPECT_EQ(299, sh.start);
    EXPECT_EQ(9, sh.quant);
    // Index 3 with two extra sizes has no entry.
    bw = make(2, 3, 9, 0, 5);
    s263t_bits_init(&b, bw.buf.data(), int32_t(bw.buf.size()));
    EXPECT_EQ(-1, srvxxtd_sh_rv30(&b, &later, nullptr, 2, w, h));
    // A later slice with another temporal reference.
    bw = make(2, 1, 9, 20, 6);
    s263t_bits_init(&b, bw.buf.data(), int32_t(bw.buf.size()));
    EXPECT_EQ(-1, srvxxtd_sh_rv30(&b, &later, &sh, 2, w, h));
    bw = make(2, 1, 9, 20, 5);
    s263t_bits_init(&b, bw.buf.data(), int32_t(bw.buf.size()));
    EXPECT_EQ(0, srvxxtd_sh_rv30(&b, &later, &sh, 2, w, h));
    // The first three bits must be 0.
    bw.buf[0] |= 0x20;
    s263t_bits_init(&b, bw.buf.data(), int32_t(bw.buf.size()));
    EXPECT_EQ(-1, srvxxtd_sh_rv30(&b, &later, nullptr, 2, w, h));
}

TEST(SrvxxtdSyntax, DquantAbove30IsRefused)
{
    struct Case {
        int q;
        uint32_t bits;
        int n;
        int expect;
    } cases[] = {
        {10, 0b10, 2, 9},        // row 0 at 10: -1
        {10, 0b11, 2, 11},       // row 1: +1
        {29, 0b11, 2, -1},       // +2 gives 31
        {28, 0b11, 2, -1},       // +3 gives 31
        {31, 0b11, 2, 26},       // row 1 at 31: -5
        {5, 0b0'01010, 6, 10},   // absolute
        {5, 0b0'11110, 6, 30},
        {5, 0b0'11111, 6, -1},   // 31 absolute
        {1, 0b10, 2, 3},         // row 0 at 1: +2
    };
    for (const Case &c : cases) {
        BitWriter w;
        w.put(c.bits, c.n);
        w.put(0, 8);
        s263t_bits b;
        s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
        EXPECT_EQ(c.expect, srvxxtd_vld_dquant(&b, c.q)) << c.q << " " << c.bits;
    }
    const uint8_t one[1] = {0x00};
    s263t_bits b;
    s263t_bits_init(&b, one, 1);
    s263t_skip(&b, 4);
    EXPECT_EQ(-1, srvxxtd_vld_dquant(&b, 5)); // absolute runs past the data
    EXPECT_EQ(-1, srvxxtd_vld_dquant(&b, 40));
}

// A set whose codes are fixed-length: symbol s of a code with first coded
// symbol f is s - f in L bits.
struct FixedSet {
    srvxxtd_set set;
    static void fixed(srvxxtd_vlc *v, int n, int first, int len)
    {
        std::vector<uint8_t> l(static_cast<size_t>(n), static_cast<uint8_t>(len));
        for (int i = 0; i < first; ++i) l[size_t(i)] = 0;
        ASSERT_EQ(0, srvxxtd_build_vlc(n, first, l.data(), v));
    }
    FixedSet()
    {
        for (auto &c : set.cbppat) fixed(&c, 1296, 0, 11);
        for (auto &row : set.cbp)
            for (auto &c : row) fixed(&c, 16, 1, 4);
        for (int k = 0; k < 4; ++k) fixed(&set.first[k], 864, k < 2 ? 1 : 0, 10);
        for (auto &c : set.second) fixed(&c, 108, 0, 7);
        for (auto &c : set.third) fixed(&c, 108, 0, 7);
        fixed(&set.coeff, 32, 0, 5);
    }
};

TEST(SrvxxtdSyntax, CodedBlockPattern)
{
    static FixedSet fs;
    // Chroma trits (2, 1, 0, 1), quarters 0 and 2 with sub-patterns 1001
    // and 0110; then Cb for position 1, Cr for position 3.
    BitWriter w;
    w.put((64 << 4 | 0b1010) - 0, 11);
    w.put(0b1001 - 1, 4), w.put(0b0110 - 1, 4);
    w.put(1, 1), w.put(0, 1), w.put(0, 8);
    s263t_bits b;
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    uint32_t cbp = 0;
    ASSERT_EQ(0, srvxxtd_vld_cbp(&b, &fs.set, 0, &cbp));
    EXPECT_EQ(0x21u | 0x1200u | 1u << 16 | 1u << 20 | 1u << 17 | 1u << 23, cbp);
    // A chroma index past the 81 entries is refused.
    BitWriter bad;
    bad.put(81 << 4, 11), bad.put(0, 8);
    s263t_bits_init(&b, bad.buf.data(), int32_t(bad.buf.size()));
    EXPECT_EQ(-1, srvxxtd_vld_cbp(&b, &fs.set, 1, &cbp));
}

TEST(SrvxxtdSyntax, BlockLevelsEscapesAndOrder)
{
    static FixedSet fs;
    BitWriter w;
    // First sub-block: levels (3, 2, 0, 1), pattern 010 (bottom-left only).
    w.put(uint32_t((3 * 27 + 2 * 9 + 0 + 1) * 8 + 2 - 1), 10);
    w.put(25, 5), w.put(3, 2), w.put(1, 1); // escape 25: 22 + 4 + 3 + 3 = 32, negative
    w.put(5, 5), w.put(0, 1);               // escape 5: 5 + 2 = 7
    w.put(1, 1);                            // -1
    // Bottom-left: (1, 0, 1, 2) at positions 8, 12, 9, 13.
    w.put(1 * 27 + 0 + 1 * 3 + 2, 7);
    w.put(0, 1);             // 1
    w.put(1, 1);             // -1
    w.put(0, 5), w.put(0, 1); // escape 0: 2
    w.put(0, 8);
    s263t_bits b;
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    int16_t blk[16] = {};
    ASSERT_EQ(0, srvxxtd_vld_blk4x4(&b, &fs.set, blk, SRVXXTD_FIRST_LUMA4, 0));
    const int16_t expect[16] = {-32, 7, 0, 0, 0, -1, 0, 0, 1, -1, 0, 0, 0, 2, 0, 0};
    EXPECT_EQ(0, std::memcmp(expect, blk, sizeof(blk)));
    // The same data cut before the last sign bit fails.
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()) - 2);
    int16_t again[16] = {};
    EXPECT_EQ(-1, srvxxtd_vld_blk4x4(&b, &fs.set, again, SRVXXTD_FIRST_LUMA4, 0));
    EXPECT_EQ(-1, srvxxtd_vld_blk4x4(&b, &fs.set, again, 4, 0));
}

TEST(SrvxxtdSyntax, MacroblockCoefficientsOrder)
{
    static FixedSet fs;
    // Intra 16x16: DC block (level 1 at position 0), luma block 5, Cr block
    // 2 (bit 22); each a single level 1.
    BitWriter w;
    const uint32_t one = (27 * 1) * 8; // levels (1, 0, 0, 0), no sub-blocks
    w.put(one - 0, 10), w.put(0, 1);   // DC kind: first coded symbol 0
    w.put(one - 1, 10), w.put(1, 1);   // luma 16x16 AC kind, negative
    w.put(one - 0, 10), w.put(0, 1);   // chroma kind
    w.put(0, 8);
    s263t_bits b;
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    static int16_t blk[24][16];
    int16_t dc[16];
    blk[0][0] = 9; // cleared first
    ASSERT_EQ(0, srvxxtd_vld_mb_coef(&b, &fs.set, 1, 1u << 5 | 1u << 22, blk, dc));
    EXPECT_EQ(1, dc[0]);
    EXPECT_EQ(-1, blk[5][0]);
    EXPECT_EQ(1, blk[22][0]);
    EXPECT_EQ(0, blk[0][0]);
}

TEST(SrvxxtdSyntax, Rv30IntraModes)
{
    // Every context with both neighbours known orders the nine modes.
    for (int a = 1; a < 10; ++a)
        for (int l = 1; l < 10; ++l) {
            int seen = 0;
            for (int k = 0; k < 9; ++k) seen |= 1 << srvxxtd_tbl_rv30_ctx[a * 90 + l * 9 + k];
            ASSERT_EQ(0x1FF, seen) << a << " " << l;
        }
    // Each pair appears once.
    for (int i = 0; i < 81; ++i)
        for (int j = 0; j < i; ++j)
            ASSERT_FALSE(srvxxtd_tbl_rv30_pair[2 * i] == srvxxtd_tbl_rv30_pair[2 * j] &&
                         srvxxtd_tbl_rv30_pair[2 * i + 1] == srvxxtd_tbl_rv30_pair[2 * j + 1]);
    // A picture's top-left macroblock: value 0 everywhere gives DC in the
    // first block (context -1, -1 adjustment 0) and so on by context.
    const int8_t none[4] = {-1, -1, -1, -1};
    BitWriter w;
    for (int i = 0; i < 8; ++i) w.golomb(0);
    w.put(0, 8);
    s263t_bits b;
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    int8_t modes[16];
    ASSERT_EQ(0, srvxxtd_vld_itype_rv30(&b, modes, none, none));
    for (int i = 0; i < 16; ++i) {
        const int a = i < 4 ? -1 : modes[i - 4], l = i % 4 ? modes[i - 1] : -1;
        EXPECT_EQ(srvxxtd_tbl_rv30_ctx[(a + 1) * 90 + (l + 1) * 9], modes[i]) << i;
    }
    // Value 81 is past the pair table (-1); a context entry 9 is no mode
    // (-105).
    BitWriter w81;
    w81.golomb(81), w81.put(0, 8);
    s263t_bits_init(&b, w81.buf.data(), int32_t(w81.buf.size()));
    EXPECT_EQ(-1, srvxxtd_vld_itype_rv30(&b, modes, none, none));
    BitWriter w9;
    w9.golomb(3); // pair (1, 1): with no neighbours only adjustment 0 has a mode
    w9.put(0, 16);
    s263t_bits_init(&b, w9.buf.data(), int32_t(w9.buf.size()));
    EXPECT_EQ(-105, srvxxtd_vld_itype_rv30(&b, modes, none, none));
}

TEST(SrvxxtdSyntax, Rv40IntraModes)
{
    auto put_marker = [](BitWriter &w, uint32_t v) {
        int len = 0;
        while (v >> (len + 1)) ++len;
        w.put(v & ((1u << len) - 1), len);
    };
    const int8_t none[4] = {-1, -1, -1, -1};
    int8_t modes[16];
    s263t_bits b;
    // Without the above macroblock: pattern bit 3 is block 0, set means
    // mode 2. Then, without the left one, block 4 above a mode 0 takes
    // one bit (1 -> mode 0) and block 8 the same (0 -> mode 1); the data
    // ends there.
    BitWriter w;
    put_marker(w, srvxxtd_tbl_aic_top[0x5]);
    w.put(1, 1);
    s263t_bits_init(&b, w.buf.data(), int32_t(w.buf.size()));
    EXPECT_EQ(-1, srvxxtd_vld_itype_rv40(&b, modes, none, none));
    EXPECT_EQ(0, modes[0]);
    EXPECT_EQ(2, modes[1]);
    EXPECT_EQ(0, modes[2]);
    EXPECT_EQ(2, modes[3]);
    EXPECT_EQ(0, modes[4]);
    // Above and left known as mode 0 everywhere: context 000 has a pair
    // table; eight pair codes (0, 0) fill the macroblock.
    const int8_t dc[4] = {0, 0, 0, 0};
    BitWriter p;
    for (int i = 0; i < 8; ++i) put_marker(p, srvxxtd_tbl_aic_pair[0][0]);
    s263t_bits_init(&b, p.buf.data(), int32_t(p.buf.size()));
    ASSERT_EQ(0, srvxxtd_vld_itype_rv40(&b, modes, dc, dc));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, modes[i]) << i;
    // Every cut of that data is refused.
    for (size_t n = 0; n < p.buf.size(); ++n) {
        s263t_bits_init(&b, p.buf.data(), int32_t(n));
        EXPECT_EQ(-1, srvxxtd_vld_itype_rv40(&b, modes, dc, dc)) << n;
    }
}

TEST(SrvxxtdSyntax, EdgeTypes)
{
    // 5 x 3 macroblocks, a slice starting at 7 (row 1, column 2).
    uint8_t e[15];
    srvxxtd_reset_all_edge_types(e, 5, 3);
    const uint8_t start[15] = {5, 4, 4, 4, 6, 1, 0, 0, 0, 2, 1, 0, 0, 0, 2};
    EXPECT_EQ(0, std::memcmp(e, start, 15));
    srvxxtd_mark_slice_edges(e, 5, 3, 7);
    const uint8_t sliced[15] = {5, 4, 4, 4, 6, 1, 0, 5, 4, 6, 5, 4, 0, 0, 2};
    EXPECT_EQ(0, std::memcmp(e, sliced, 15));
    // One macroblock wide: both side bits.
    uint8_t one[2];
    srvxxtd_reset_all_edge_types(one, 1, 2);
    EXPECT_EQ(7, one[0]);
    EXPECT_EQ(3, one[1]);
}

} // namespace

namespace {

// Kraft sum of n marker-bit codes in units of 2^-16, and whether no code
// is a prefix of another.
template <typename T> bool complete_prefix_code(const T *v, int n, uint32_t *kraft)
{
    *kraft = 0;
    for (int i = 0; i < n; ++i) {
        if (v[i] < 2) continue;
        const int li = 31 - __builtin_clz(uint32_t(v[i]));
        *kraft += 1u << (16 - li);
        for (int j = 0; j < n; ++j) {
            if (j == i || v[j] < 2) continue;
            const int lj = 31 - __builtin_clz(uint32_t(v[j]));
            if (lj < li) continue;
            const uint32_t ci = v[i] & ((1u << li) - 1), cj = (v[j] & ((1u << lj) - 1)) >> (lj - li);
            if (ci == cj) return false;
        }
    }
    return true;
}

} // namespace

TEST(SrvxxtdTables, Rv40IntraModeCodesAreCompletePrefixCodes)
{
    uint32_t k = 0;
    EXPECT_TRUE(complete_prefix_code(srvxxtd_tbl_aic_top, 16, &k));
    EXPECT_EQ(k, 1u << 16);
    for (int t = 0; t < 20; ++t) {
        EXPECT_TRUE(complete_prefix_code(srvxxtd_tbl_aic_pair[t], 81, &k)) << t;
        EXPECT_EQ(k, 1u << 16) << t;
    }
    for (int t = 0; t < 90; ++t) {
        EXPECT_TRUE(complete_prefix_code(srvxxtd_tbl_aic_single[t], 9, &k)) << t;
        const bool empty = t % 10 == 9 && t != 19;
        EXPECT_EQ(k, empty ? 0u : 1u << 16) << t;
    }
}

TEST(SrvxxtdTables, IntraCodeLengthsFillTheirCodeSpace)
{
    // Every stored length set builds, and its codes fill the code space.
    auto full = [](const uint8_t *lens, int n, int first) {
        uint64_t k = 0;
        for (int i = first; i < n; ++i)
            if (lens[i]) k += uint64_t(1) << (16 - lens[i]);
        return k == (uint64_t(1) << 16);
    };
    static srvxxtd_vlc v;
    for (int s = 0; s < 5; ++s) {
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(full(srvxxtd_len_cbppat[s][i], 1296, 0));
            EXPECT_EQ(srvxxtd_build_vlc(1296, 0, srvxxtd_len_cbppat[s][i], &v), 0);
            EXPECT_TRUE(full(srvxxtd_len_second[s][i], 108, 0));
            EXPECT_TRUE(full(srvxxtd_len_third[s][i], 108, 0));
        }
        for (int i = 0; i < 8; ++i) EXPECT_TRUE(full(srvxxtd_len_cbp[s][i], 16, 1));
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(full(srvxxtd_len_first[s][i], 864, 0));
        EXPECT_TRUE(full(srvxxtd_len_coeff[s], 32, 0));
    }
}
