// The exported stages of the H.264 thumbnail decoder on their own: the
// packed CAVLC tables against the standard's code lists and random blocks
// coded from those lists, the unit reader, te(v), parameter-set lists,
// AUD and filler units, the unit status, the slice-group builders, the
// dequantisation and transform kernels (flat forms equal to the
// scaling-matrix forms with flat lists), predictors and reconstruction,
// and the deblocking parameters.
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../../tools/thumbgen/h264_bits.h"
#include "s264td_int.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the decoder's stages one at a time, without decoding a picture. The code lists below
// serve twice: the table tests expand them into the lookup layout the decoder uses, and code_block
// writes random blocks with them, which the CAVLC reader must return unchanged. The later tests
// build small inputs by hand, such as a parameter set, a slice-group context or a frame of
// samples, call one function and compare with values worked out from the standard or with a second
// path through the kernels. Random values come from one generator with a fixed seed whose state
// the tests share, so running a test by itself may change its inputs.
std::mt19937 &rng()
{
    static std::mt19937 g(20261227);
    return g;
}
// Both bounds are inclusive: rnd(0, 4) is non-zero four times in five, a form used below to weight
// a choice.
int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng()); }

// ---- ITU-T H.264 Tables 9-5, 9-7, 9-8, 9-9a and 9-10 as (length, code) lists ----

// coeff_token by TotalCoeff * 4 + TrailingOnes for 0 <= nC < 2, 2 <= nC < 4,
// 4 <= nC < 8; length 0: no code.
const uint8_t kTokenLen[3][68] = {
    {1, 0, 0, 0, 6, 2, 0, 0, 8, 6, 3, 0, 9, 8, 7, 5, 10, 9, 8, 6, 11, 10, 9, 7, 13, 11, 10, 8,
     13, 13, 11, 9, 13, 13, 13, 10, 14, 14, 13, 11, 14, 14, 14, 13, 15, 15, 14, 14, 15, 15, 15, 14,
     16, 15, 15, 15, 16, 16, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16},
    {2, 0, 0, 0, 6, 2, 0, 0, 6, 5, 3, 0, 7, 6, 6, 4, 8, 6, 6, 4, 8, 7, 7, 5, 9, 8, 8, 6,
     11, 9, 9, 6, 11, 11, 11, 7, 12, 11, 11, 9, 12, 12, 12, 11, 12, 12, 12, 11, 13, 13, 13, 12,
     13, 13, 13, 13, 13, 14, 13, 13, 14, 14, 14, 13, 14, 14, 14, 14},
    {4, 0, 0, 0, 6, 4, 0, 0, 6, 5, 4, 0, 6, 5, 5, 4, 7, 5, 5, 4, 7, 5, 5, 4, 7, 6, 6, 4,
     7, 6, 6, 4, 8, 7, 7, 5, 8, 8, 7, 6, 9, 8, 8, 7, 9, 9, 8, 8, 9, 9, 9, 8,
     10, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
};
// Code values for the same indices, right-aligned, with the leading zeros implied by the length.
// In the first table index 5 (TotalCoeff 1, TrailingOnes 1) has length 2 and code 1, so the bits
// are 01.
const uint8_t kTokenCode[3][68] = {
    {1, 0, 0, 0, 5, 1, 0, 0, 7, 4, 1, 0, 7, 6, 5, 3, 7, 6, 5, 3, 7, 6, 5, 4, 15, 6, 5, 4,
     11, 14, 5, 4, 8, 10, 13, 4, 15, 14, 9, 4, 11, 10, 13, 12, 15, 14, 9, 12, 11, 10, 13, 8,
     15, 1, 9, 12, 11, 14, 13, 8, 7, 10, 9, 12, 4, 6, 5, 8},
    {3, 0, 0, 0, 11, 2, 0, 0, 7, 7, 3, 0, 7, 10, 9, 5, 7, 6, 5, 4, 4, 6, 5, 6, 7, 6, 5, 8,
     15, 6, 5, 4, 11, 14, 13, 4, 15, 10, 9, 4, 11, 14, 13, 12, 8, 10, 9, 8, 15, 14, 13, 12,
     11, 10, 9, 12, 7, 11, 6, 8, 9, 8, 10, 1, 7, 6, 5, 4},
    {15, 0, 0, 0, 15, 14, 0, 0, 11, 15, 13, 0, 8, 12, 14, 12, 15, 10, 11, 11, 11, 8, 9, 10,
     9, 14, 13, 9, 8, 10, 9, 8, 15, 14, 13, 13, 11, 14, 10, 12, 15, 10, 13, 12, 11, 14, 9, 12,
     8, 10, 13, 8, 13, 7, 9, 12, 9, 12, 11, 10, 5, 8, 7, 6, 1, 4, 3, 2},
};
// Chroma DC (nC -1), TotalCoeff 0..4.
const uint8_t kTokenDcLen[20] = {2, 0, 0, 0, 6, 1, 0, 0, 6, 6, 3, 0, 6, 7, 7, 6, 6, 8, 8, 7};
// The last entry is a real code with value 0 and length 7, so a test for "no code" has to look at
// the length, not at the value.
const uint8_t kTokenDcCode[20] = {1, 0, 0, 0, 7, 1, 0, 0, 4, 6, 1, 0, 3, 3, 2, 5, 2, 3, 2, 0};
// total_zeros per TotalCoeff 1..15, by total_zeros.
const uint8_t kZerosLen[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9}, {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},       {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},             {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},                   {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},                         {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},                               {4, 4, 2, 1, 3},
    {3, 3, 1, 2},                                     {2, 2, 1},
    {1, 1},
};
// Row TotalCoeff - 1, column total_zeros. TotalCoeff 1 with total_zeros 3 has length 4 and code 3,
// the bits 0011. Rows get shorter because more coefficients leave room for fewer zeros.
const uint8_t kZerosCode[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1}, {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},       {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},             {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},                   {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},                         {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},                               {0, 1, 1, 1, 1},
    {0, 1, 1, 1},                                     {0, 1, 1},
    {0, 1},
};
// Chroma DC has four coefficients, so TotalCoeff 1 to 3 allow at most 3, 2 and 1 zeros; length 0
// marks the columns beyond that.
const uint8_t kZerosDcLen[3][4] = {{1, 2, 3, 3}, {1, 2, 2, 0}, {1, 1, 0, 0}};
const uint8_t kZerosDcCode[3][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};
// run_before per zerosLeft 1..6, then > 6 (runs 0..14).
const uint8_t kRunLen[7][15] = {
    {1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 3, 3}, {2, 2, 3, 3, 3, 3}, {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
// Row min(zerosLeft, 7) - 1, column run_before. With zerosLeft 3, a run of 1 is row 2, length 2,
// code 2, the bits 10.
const uint8_t kRunCode[7][15] = {
    {1, 0}, {1, 1, 0}, {3, 2, 1, 0}, {3, 2, 1, 1, 0}, {3, 2, 3, 2, 1, 0}, {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// Zero is handled apart because __builtin_clz(0) is undefined.
int bit_length(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }
// Entry layout of the coeff_token tables: length in bits 0 to 4, TotalCoeff from bit 5,
// TrailingOnes from bit 10. Length 6 with TotalCoeff 1 and no trailing ones packs to 6 + 32 = 38.
uint16_t pack(int len, int tc, int t1) { return uint16_t(len | tc << 5 | t1 << 10); }

// Every code of the lists lands in the entries its bits select, and no
// entry holds what no code gives.
TEST(S264tdCavlcTables, CoeffTokenEntriesAreTheStandardsCodes)
{
    // Three tables of 120 entries, each 15 counts of leading zeros by the 3 bits that follow the
    // first one bit. Slots without a code stay 0 and are compared too.
    std::vector<uint16_t> want(360, 0);
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 68; ++s) {
            const int len = kTokenLen[t][s];
            if (!len) continue;
            const uint32_t code = kTokenCode[t][s];
            // z counts the zeros before the first one bit and tail the code bits after it. Code
            // 000101 gives w 3, z 3, tail 2; its tail 01 leaves one free bit, so it fills entries
            // 3 * 8 + 2 and 3 * 8 + 3.
            const int w = bit_length(code), z = len - w, tail = w - 1;
            // A larger z would write into the next table's 120 entries, or past the end of the
            // vector for the last one.
            ASSERT_LE(z, 14);
            for (int k = 0; k < (1 << (3 - tail)); ++k)
                want[size_t(t * 120 + z * 8 + (int((code & ((1u << tail) - 1)) << (3 - tail)) | k))] =
                    pack(len, s >> 2, s & 3);
        }
    for (int i = 0; i < 360; ++i) EXPECT_EQ(s264td_tbl_coeff_token[i], want[size_t(i)]) << i;

    // Eight counts of leading zeros by the next 2 bits.
    std::vector<uint16_t> dc(32, 0);
    for (int s = 0; s < 20; ++s) {
        const int len = kTokenDcLen[s];
        if (!len) continue;
        const uint32_t code = kTokenDcCode[s];
        const int w = bit_length(code), z = len - w;
        // With no one bit, tail would be -1 and the shifts below undefined. Seven zeros select row
        // 7, which starts at 7 * 4 = 28, and the next 2 bits do not matter.
        if (!w) { // the all-zero code: seven zeros
            for (int k = 0; k < 4; ++k) dc[size_t(28 + k)] = pack(len, s >> 2, s & 3);
            continue;
        }
        const int tail = w - 1;
        for (int k = 0; k < (1 << (2 - tail)); ++k)
            dc[size_t(z * 4 + (int((code & ((1u << tail) - 1)) << (2 - tail)) | k))] = pack(len, s >> 2, s & 3);
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s264td_tbl_coeff_token_dc_c[i], dc[size_t(i)]) << i;
}

TEST(S264tdCavlcTables, TotalZerosAndRunBefore)
{
    for (int t = 0; t < 15; ++t)
        for (int v = 0; v < 16 - t; ++v) {
            const int len = kZerosLen[t][v];
            const uint32_t code = kZerosCode[t][v];
            // The next 32 bits: the code, then each continuation of 2 bits.
            for (uint32_t k = 0; k < 4; ++k) {
                // The lookup takes 2 bits after the first one bit, which may lie past the end of a
                // short code. Trying the four values of k shows that whatever follows the code
                // does not change the result.
                const uint32_t bits = code << (32 - len) | k << (30 - len);
                // Some codes are all zeros, and with k = 0 the whole word is 0, for which
                // __builtin_clz is undefined. The mask for this TotalCoeff puts in a one bit that
                // ends the count.
                const int z = __builtin_clz(bits | s264d_tbl_total_zero_clz_mask_l[t]);
                ASSERT_LT(z, 9);
                const uint8_t *e = s264td_tbl_total_zeros[t][z][(bits << (z + 1)) >> 30];
                EXPECT_EQ(e[0], len) << "TotalCoeff " << t + 1 << " total_zeros " << v;
                EXPECT_EQ(e[1], v) << "TotalCoeff " << t + 1;
            }
        }
    for (int t = 0; t < 3; ++t)
        for (int v = 0; v < 4; ++v) {
            const int len = kZerosDcLen[t][v];
            if (!len) continue;
            // The index is 3 bits wide, so a shorter code fills each slot it is a prefix of.
            // TotalCoeff 1 with total_zeros 1 is 01, so slots 2 and 3 hold 2 << 4 | 1.
            for (int k = 0; k < (1 << (3 - len)); ++k) {
                const uint8_t e = s264td_tbl_total_zeros_len_dc_c[t][kZerosDcCode[t][v] << (3 - len) | k];
                EXPECT_EQ(e, len << 4 | v) << t << " " << v;
            }
        }
    // Row t is zerosLeft t + 1, so the run goes up to t + 1. Codes for zerosLeft above 6 are
    // longer than this 3-bit index; the random blocks below reach them.
    for (int t = 0; t < 6; ++t)
        for (int r = 0; r <= t + 1; ++r) {
            const int len = kRunLen[t][r];
            for (int k = 0; k < (1 << (3 - len)); ++k)
                EXPECT_EQ(s264td_tbl_run_before[t][kRunCode[t][r] << (3 - len) | k], len << 4 | r) << t << " " << r;
        }
}

// ---- random blocks coded from the lists ----

class Bits {
public:
    // Most significant bit first, as the reader takes them; n = 0 writes nothing.
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) b.push_back(int(v >> i & 1));
    }
    // Works on a copy, so the bits written so far stay as they are.
    Bytes bytes() const
    {
        // a stop bit so that the reader knows where the data ends
        std::vector<int> x = b;
        x.push_back(1);
        while (x.size() % 8) x.push_back(0);
        Bytes out;
        for (size_t i = 0; i < x.size(); i += 8) {
            int v = 0;
            for (int k = 0; k < 8; ++k) v = v << 1 | x[i + size_t(k)];
            out.push_back(uint8_t(v));
        }
        return out;
    }

private:
    std::vector<int> b;
};

// A block in coding order: levels highest frequency first, runs as
// s264td_vld_cavlc hands them back.
struct Block {
    // Both lists have one entry per coefficient. run[i] counts the zeros just below coefficient i
    // in scan order, and the last entry takes the zeros that remain before the first coefficient.
    std::vector<int32_t> level, run;
};

// Codes block b (TotalCoeff, TrailingOnes, levels, total_zeros, runs) as
// clause 9.2 reads it. table 0-3, -1 chroma DC.
void code_block(Bits &w, const Block &b, int max_coeff, int table)
{
    const int total = int(b.level.size());
    int t1 = 0;
    while (t1 < total && t1 < 3 && (b.level[size_t(t1)] == 1 || b.level[size_t(t1)] == -1)) ++t1;
    // Index into the code lists. Table 3 has no list but a fixed 6-bit code: TotalCoeff - 1 in the
    // upper four bits and TrailingOnes in the lower two, so 16 with 3 is 111111. An empty block is
    // 000011, a pair that would otherwise mean one coefficient with three trailing ones.
    const int s = total * 4 + t1;
    if (table < 0)
        w.put(kTokenDcCode[s], kTokenDcLen[s]);
    else if (table == 3)
        w.put(total ? uint32_t((total - 1) << 2 | t1) : 3u, 6);
    else
        w.put(kTokenCode[table][s], kTokenLen[table][s]);
    // An empty block ends with its token: no signs, levels or zeros follow.
    if (!total) return;
    // A trailing one needs just its sign, 1 for negative.
    for (int i = 0; i < t1; ++i) w.put(b.level[size_t(i)] < 0, 1);
    // Blocks with more than 10 coefficients and fewer than 3 trailing ones start with a 1-bit
    // suffix, since large levels are likely there. The reader derives the same start value from
    // the token.
    int suffix = total > 10 && t1 < 3 ? 1 : 0;
    for (int i = t1; i < total; ++i) {
        const int32_t v = b.level[size_t(i)];
        // Interleaves the signs: 1, -1, 2, -2 become 0, 1, 2, 3.
        int32_t code = v > 0 ? 2 * v - 2 : -2 * v - 1;
        // With fewer than three trailing ones, a level of 1 or -1 here would have been counted as
        // one of them. Those two codes are impossible, so the range moves down: level 2 is sent as
        // 0 instead of 2.
        if (i == t1 && t1 < 3) code -= 2;
        if (suffix == 0) {
            // Plain unary: code zeros and then a one, so 5 is written as 000001.
            if (code < 14) {
                w.put(1, code + 1);
            } else if (code < 30) {
                // Prefix 14 with a 4-bit suffix covers codes 14 to 29.
                w.put(1, 15);
                w.put(uint32_t(code - 14), 4);
            } else {
                // Prefix 15 is the escape with a 12-bit suffix, for codes 30 to 4125. random_block
                // stays below that limit.
                w.put(1, 16);
                w.put(uint32_t(code - 30), 12);
            }
        } else if (code < (15 << suffix)) {
            // The upper part of the code is unary and the lower suffix bits follow as they are.
            // With suffix 2, code 13 has prefix 3 and low bits 01, written 0001 01.
            w.put(1, (code >> suffix) + 1);
            w.put(uint32_t(code & ((1 << suffix) - 1)), suffix);
        } else {
            // The same escape, counted from 15 << suffix, the first code the unary form cannot
            // hold.
            w.put(1, 16);
            w.put(uint32_t(code - (15 << suffix)), 12);
        }
        // This step comes before the comparison below, which needs suffix to be at least 1. A
        // first level of 4 thus takes suffix from 0 to 2 at once, because 4 > 3 << 0. The reader
        // adapts in the same order, or later levels would be read at the wrong width.
        if (suffix == 0) suffix = 1;
        if ((v < 0 ? -v : v) > (3 << (suffix - 1)) && suffix < 6) ++suffix;
    }
    int zeros = 0;
    for (int32_t r : b.run) zeros += r;
    // A full block has no room for zeros, so total_zeros is not sent.
    if (total < max_coeff) {
        if (max_coeff == 4)
            w.put(kZerosDcCode[total - 1][zeros], kZerosDcLen[total - 1][zeros]);
        else
            w.put(kZerosCode[total - 1][zeros], kZerosLen[total - 1][zeros]);
    }
    // The last coefficient's run is what remains, so it is not coded, and the loop also stops once
    // no zeros are left. Rows 0 to 5 serve zerosLeft 1 to 6 and row 6 anything larger.
    for (int i = 0; i < total - 1 && zeros > 0; ++i) {
        const int r = b.run[size_t(i)], t = zeros > 6 ? 6 : zeros - 1;
        w.put(kRunCode[t][r], kRunLen[t][r]);
        zeros -= r;
    }
}

// Keeps what code_block relies on: total plus zeros fits in max_coeff, no level is 0, and the runs
// add up to the zeros drawn. One block in five is empty.
Block random_block(int max_coeff)
{
    Block b;
    const int total = rnd(0, 4) ? rnd(1, max_coeff) : 0;
    int zeros = total ? rnd(0, max_coeff - total) : 0;
    for (int i = 0; i < total; ++i) {
        const int kind = rnd(0, 9);
        // Half the levels are 1 or -1, so trailing ones are common. The limit of 2000 keeps the
        // escape in its 12 bits: -2000 gives code 3999, and 3999 - 30 = 3969 is below 4096.
        int32_t v = kind < 5 ? 1 : kind < 8 ? rnd(2, 20) : rnd(21, 2000);
        b.level.push_back(rnd(0, 1) ? -v : v);
    }
    for (int i = 0; i < total; ++i) {
        // The last coefficient takes the rest, so the runs use up the zeros exactly.
        const int r = i == total - 1 ? zeros : rnd(0, zeros);
        b.run.push_back(r);
        zeros -= r;
    }
    return b;
}

TEST(S264tdCavlc, RandomBlocksDecodeAsCoded)
{
    for (int iter = 0; iter < 6000; ++iter) {
        const int table = rnd(-1, 3);
        // 15 is the size of a block whose DC coefficient is coded elsewhere; it shifts the point
        // at which total_zeros is left out.
        const int max_coeff = table < 0 ? 4 : rnd(0, 1) ? 16 : 15;
        const Block b = random_block(max_coeff);
        Bits w;
        code_block(w, b, max_coeff, table);
        const Bytes data = w.bytes();
        s264td_bs bs;
        s264td_bs_init(&bs, data.data(), data.data() + data.size());
        int32_t level[16], run[16];
        const int n = s264td_vld_cavlc(&bs, max_coeff, table, level, run);
        ASSERT_EQ(n, int(b.level.size())) << "iteration " << iter << " table " << table;
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(level[i], b.level[size_t(i)]) << iter << " level " << i;
            ASSERT_EQ(run[i], b.run[size_t(i)]) << iter << " run " << i;
        }
        // Everything was read: the stop bit follows.
        EXPECT_EQ(s264td_bs_read_rbsp_trailing_bits(&bs), 0) << iter;
    }
}

// TotalCoeff beyond maxNumCoeff and a TrailingOnes without levels are refused.
TEST(S264tdCavlc, BadTokens)
{
    Bits w;
    w.put(0x3F, 6); // FLC: 16 coefficients, 3 trailing ones, in a 15-coefficient block
    const Bytes d = w.bytes();
    s264td_bs bs;
    s264td_bs_init(&bs, d.data(), d.data() + d.size());
    int32_t level[16], run[16];
    EXPECT_EQ(s264td_vld_cavlc(&bs, 15, 3, level, run), -1);
    Bits v;
    v.put(0x02, 6); // FLC 000010: TotalCoeff 1 with TrailingOnes 2
    const Bytes e = v.bytes();
    s264td_bs_init(&bs, e.data(), e.data() + e.size());
    EXPECT_EQ(s264td_vld_cavlc(&bs, 16, 3, level, run), -1);
}

// ---- the unit reader ----

TEST(S264tdReader, StartCodesAndTrailingZeros)
{
    // Leading bytes, a 4-byte start code, the unit, then the next start code.
    const Bytes in = {0xAA, 0x00, 0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x00, 0x01, 0x68};
    s264td_bs bs;
    s264td_bs_init(&bs, in.data(), in.data() + in.size());
    ASSERT_EQ(s264td_bs_annexb_to_ebsp(&bs), 0);
    // The first start code takes bytes 1 to 4. The unit ends at byte 7 because the zero there
    // belongs to the next 4-byte start code, so it does not count as trailing.
    EXPECT_EQ(bs.p, in.data() + 5);
    EXPECT_EQ(bs.end, in.data() + 7);
    EXPECT_EQ(bs.trailing, 0);
    s264td_nal_hdr nal{};
    ASSERT_EQ(s264td_vld_head_nal(&bs, &nal), 0);
    EXPECT_EQ(nal.nal_unit_type, 9);
    EXPECT_EQ(s264td_vld_aud_data(&bs), 0);
    // The AUD parser takes the 3-bit picture type and also the stop bit and its padding, so the
    // reader stands at the end of both bytes. The filler parser below leaves the trailing bits to
    // a separate call.
    EXPECT_EQ(s264td_bs_pos(&bs), 16u);
    // A unit that ends in zero bytes with no start code after them.
    const Bytes framed = {0x00, 0x00, 0x00, 0x01, 0x0C, 0xFF, 0xFF, 0x80, 0x00, 0x00};
    s264td_bs_init(&bs, framed.data(), framed.data() + framed.size());
    ASSERT_EQ(s264td_bs_annexb_to_ebsp(&bs), 0);
    // The two closing zeros are cut from the unit and reported, so end points just after the 0x80
    // that holds the stop bit.
    EXPECT_EQ(bs.trailing, 2);
    EXPECT_EQ(bs.end, framed.data() + 8);
    ASSERT_EQ(s264td_vld_head_nal(&bs, &nal), 0);
    EXPECT_EQ(nal.nal_unit_type, 12);
    EXPECT_EQ(s264td_vld_filler_data(&bs), 0);
    EXPECT_EQ(s264td_bs_read_rbsp_trailing_bits(&bs), 0);
    // No start code within the first size - 3 bytes.
    const Bytes none = {0x00, 0x00, 0x02, 0x00, 0x00, 0x01};
    // The start code here begins at offset 3 of 6 bytes, with no byte of a unit after it.
    s264td_bs_init(&bs, none.data(), none.data() + none.size());
    EXPECT_EQ(s264td_bs_annexb_to_ebsp(&bs), -1);
    // Refused NAL headers: an IDR slice with nal_ref_idc 0, SEI with it non-zero.
    for (uint8_t h : {uint8_t(0x05), uint8_t(0x26), uint8_t(0x0D)}) {
        // 0x05 is type 5 with nal_ref_idc 0, 0x26 is type 6 with nal_ref_idc 1, and 0x0D is type
        // 13 with nal_ref_idc 0.
        const Bytes u = {h, 0x80};
        s264td_bs_init(&bs, u.data(), u.data() + u.size());
        EXPECT_EQ(s264td_vld_head_nal(&bs, &nal), -1) << int(h);
    }
}

TEST(S264tdReader, TruncatedExpGolomb)
{
    const Bytes one = {0x80}, zero = {0x40};
    s264td_bs bs;
    s264td_bs_init(&bs, one.data(), one.data() + 1);
    EXPECT_EQ(s264td_bs_read_te(&bs, 1), 0u) << "range 1: the inverted bit";
    s264td_bs_init(&bs, zero.data(), zero.data() + 1);
    EXPECT_EQ(s264td_bs_read_te(&bs, 1), 1u);
    // range above 1: ue(v); "010" is 1
    s264td_bs_init(&bs, zero.data(), zero.data() + 1);
    EXPECT_EQ(s264td_bs_read_te(&bs, 5), 1u);
    EXPECT_EQ(s264td_bs_pos(&bs), 3u);
    s264td_bs_init(&bs, zero.data(), zero.data() + 1);
    // A range of 0 allows a single value, so no bit is taken and the position stays at 0.
    EXPECT_EQ(s264td_bs_read_te(&bs, 0), 0u);
    EXPECT_EQ(s264td_bs_pos(&bs), 0u);
}

// ---- parameter sets ----

Bytes sps_unit(int id, int w_mbs, int h_mbs)
{
    Writer w;
    // Profile 66 has no chroma format or scaling-list fields, so the set id follows the level
    // directly.
    w.u(8, 66); // profile_idc
    w.u(8, 0);
    w.u(8, 30);
    w.ue(uint32_t(id));
    w.ue(0); // log2_max_frame_num_minus4
    // Type 2 carries no further picture-order fields, which keeps the unit short.
    w.ue(2); // pic_order_cnt_type
    w.ue(0); // max_num_ref_frames
    w.u(1, 0);
    // Sizes are coded minus one, so w_mbs and h_mbs must be at least 1.
    w.ue(uint32_t(w_mbs - 1));
    w.ue(uint32_t(h_mbs - 1));
    w.u(1, 1); // frame_mbs_only_flag
    w.u(1, 1);
    w.u(1, 0); // frame_cropping_flag
    w.u(1, 0); // vui
    Bytes out;
    // Header 0x67 is nal_ref_idc 3 with type 7, the values the unit status test expects back.
    w.flush(0x67, out);
    return out;
}

TEST(S264tdParamSets, ListsNewestFirst)
{
    s264td_sps *head = nullptr;
    // Each allocation becomes the new head, so the list runs c, b, a and a search meets c before
    // a.
    s264td_sps *a = s264td_sps_alloc(&head), *b = s264td_sps_alloc(&head), *c = s264td_sps_alloc(&head);
    ASSERT_TRUE(a && b && c);
    a->id = 3;
    b->id = 7;
    c->id = 3; // a newer record of the same id is found first
    EXPECT_EQ(head, c);
    EXPECT_EQ(s264td_sps_get(head, 3), c);
    EXPECT_EQ(s264td_sps_get(head, 7), b);
    EXPECT_EQ(s264td_sps_get(head, 9), nullptr);
    // Removing the head makes b the new head with no prev link, and the older record with id 3 can
    // be found again.
    s264td_sps_free(&head, c);
    EXPECT_EQ(s264td_sps_get(head, 3), a);
    EXPECT_EQ(head, b);
    EXPECT_EQ(b->prev, nullptr);
    s264td_sps_free_all(&head);
    EXPECT_EQ(head, nullptr);

    s264td_pps *ph = nullptr;
    s264td_pps *p = s264td_pps_alloc(&ph);
    ASSERT_TRUE(p);
    p->slice_group_id = static_cast<uint16_t *>(std::malloc(16)); // freed with the record
    s264td_pps_free(&ph, p);
    EXPECT_EQ(ph, nullptr);
}

TEST(S264tdParamSets, PeekAndDecode)
{
    const Bytes u = sps_unit(5, 2, 3);
    s264td_bs bs;
    s264td_bs_init(&bs, u.data(), u.data() + u.size());
    ASSERT_EQ(s264td_bs_annexb_to_ebsp(&bs), 0);
    s264td_nal_hdr nal{};
    ASSERT_EQ(s264td_vld_head_nal(&bs, &nal), 0);
    const uint32_t at = s264td_bs_pos(&bs);
    EXPECT_EQ(s264td_sps_peek_paramset_id(&bs), 5);
    EXPECT_EQ(s264td_bs_pos(&bs), at) << "the peek leaves the reader";
    s264td_sps *head = nullptr;
    s264td_sps *s = s264td_sps_alloc(&head);
    ASSERT_EQ(s264td_sps_dec(&bs, s), 0);
    EXPECT_EQ(s->id, 5);
    EXPECT_EQ(s->width_mbs, 2);
    EXPECT_EQ(s->height_mbs, 3);
    EXPECT_EQ(s->prev, nullptr) << "the list links survive the parse";
    EXPECT_EQ(head, s);
    EXPECT_EQ(s264td_bs_read_rbsp_trailing_bits(&bs), 0);
    s264td_sps_free_all(&head);
}

// An SPS alone: no picture, the status names its size and the unit.
TEST(S264tdParamSets, UnitStatusWithoutPicture)
{
    int32_t err = 1;
    auto *h = static_cast<s264td_ctx *>(s264td_create(0, &err));
    ASSERT_TRUE(h);
    Bytes u = sps_unit(0, 4, 2);
    sthmb_bitb in{};
    in.addr = u.data();
    in.data_size = int64_t(u.size());
    sthmbc_opt opt{};
    // The parameter set is taken in, but there is no picture to return, so the call reports
    // STHMBC_ERR_ENDED.
    EXPECT_EQ(s264td_decode(h, &in, &opt, nullptr, nullptr), STHMBC_ERR_ENDED);
    s264td_unit_stat st;
    s264td_unit_status(h, nullptr, 0, &st);
    EXPECT_EQ(st.complete, 0);
    // Four macroblocks of 16 samples make 64; two make the height of 32.
    EXPECT_EQ(st.width, 64);
    EXPECT_EQ(st.height, 32);
    EXPECT_EQ(st.consumed, int32_t(u.size()));
    EXPECT_EQ(st.type, 7);
    EXPECT_EQ(st.ref_idc, 3);
    s264td_delete(h);
}

// ---- slice groups ----

struct Map {
    s264td_ctx h{};
    s264td_pps p{};
    std::vector<uint16_t> m;
    Map(int w, int hh, int groups)
    {
        // 9 is not a group number in these tests, so an entry that a builder leaves unwritten
        // shows up in the comparison.
        m.assign(size_t(w * hh), 9);
        // h points into m, so a Map must not be copied and m must not be resized after
        // construction.
        h.sg_map = m.data();
        h.mbw = w;
        h.mbh = hh;
        h.mbn = w * hh;
        p.num_slice_groups = uint8_t(groups);
    }
    std::vector<uint16_t> build(int type)
    {
        p.slice_group_map_type = uint8_t(type);
        EXPECT_EQ(s264td_fmo_init(&h, &p), 0);
        return m;
    }
};

TEST(S264tdSliceGroups, Builders)
{
    using V = std::vector<uint16_t>;
    {
        Map m(3, 2, 2);
        // Runs of 2 and 1 macroblocks repeat until the six entries are filled.
        m.p.run_length[0] = 2;
        m.p.run_length[1] = 1;
        EXPECT_EQ(m.build(0), (V{0, 0, 1, 0, 0, 1}));
    }
    {
        Map m(4, 2, 2); // dispersed: a chequerboard
        EXPECT_EQ(m.build(1), (V{0, 1, 0, 1, 1, 0, 1, 0}));
    }
    {
        Map m(4, 3, 2);
        // In a map 4 wide, address 5 is column 1 of row 1 and 6 is column 2 of row 1. What lies
        // outside the rectangle goes to the last group.
        m.p.top_left[0] = 5;
        m.p.bottom_right[0] = 6;
        EXPECT_EQ(m.build(2), (V{1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1}));
    }
    {
        Map m(3, 3, 2); // box-out from the centre, one macroblock
        m.p.slice_group_change_rate = 1;
        m.h.sh.slice_group_change_cycle = 1;
        EXPECT_EQ(m.build(3), (V{1, 1, 1, 1, 0, 1, 1, 1, 1}));
    }
    {
        Map m(4, 2, 2);
        m.p.slice_group_change_rate = 1;
        // Rate 1 times cycle 3 gives 3 macroblocks to group 0, in raster order. With the direction
        // flag set, the first 8 - 3 = 5 belong to group 1 instead.
        m.h.sh.slice_group_change_cycle = 3;
        EXPECT_EQ(m.build(4), (V{0, 0, 0, 1, 1, 1, 1, 1}));
        m.p.slice_group_change_dir = 1; // the upper-left group is the rest
        EXPECT_EQ(m.build(4), (V{1, 1, 1, 1, 1, 0, 0, 0}));
    }
    {
        Map m(3, 2, 2); // wipe: one column in group 0
        // 2 * 1 = 2 macroblocks, filled column by column: column 0 of both rows.
        m.p.slice_group_change_rate = 2;
        m.h.sh.slice_group_change_cycle = 1;
        EXPECT_EQ(m.build(5), (V{0, 1, 1, 0, 1, 1}));
    }
    {
        Map m(2, 2, 2);
        uint16_t ids[4] = {1, 0, 0, 1};
        m.p.slice_group_id = ids;
        m.p.pic_size = 4;
        EXPECT_EQ(m.build(6), (V{1, 0, 0, 1}));
        m.p.pic_size = 3;
        m.p.slice_group_map_type = 6;
        EXPECT_EQ(s264td_fmo_init(&m.h, &m.p), -1) << "the explicit map must cover the picture";
        // ids is a local array that ends before m does, so the record drops the pointer first.
        m.p.slice_group_id = nullptr;
    }
    EXPECT_EQ(s264t_tbl_gen_slice_grp_map_unit[1], &s264td_fmo_map_dispersed);
    EXPECT_EQ(s264t_tbl_gen_slice_grp_map_unit[6], &s264td_fmo_map_explicit);
}

// The walk through a slice group counts each macroblock once.
TEST(S264tdSliceGroups, NextMacroblock)
{
    Map m(4, 2, 2);
    m.build(1);
    s264td_pps p = m.p;
    m.h.prev_pps = &p;
    // Eight zero entries and a missing count of 8 describe a picture in which no macroblock has
    // been decoded yet.
    std::vector<uint16_t> slices(8, 0);
    m.h.mb_slice = slices.data();
    m.h.missing = 8;
    s264td_mbrec mb{};
    mb.slice = 1;
    std::vector<uint32_t> seen;
    // Address 1 is the first macroblock of group 1 in the chequerboard. When the group has no
    // further one the address becomes 65535, which ends the loop.
    for (mb.addr = 1; mb.addr < 8;) {
        seen.push_back(mb.addr);
        s264td_fmo_next_mb(&m.h, &mb);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 3, 4, 6}));
    EXPECT_EQ(mb.addr, 65535u);
    EXPECT_EQ(m.h.missing, 4);
    mb.addr = 3;
    s264td_fmo_next_mb(&m.h, &mb); // decoded again: nothing more is missing
    EXPECT_EQ(m.h.missing, 4);
}

// ---- dequantisation and transforms ----

std::vector<uint16_t> flat_ls4(int m)
{
    std::vector<uint16_t> v(16);
    // 16 is the weight of a flat scaling list, so each entry is the plain dequantisation factor
    // times 16.
    for (int i = 0; i < 16; ++i) v[size_t(i)] = uint16_t(16 * s264t_tbl_dq_matrix[m][i]);
    return v;
}

TEST(S264tdKernels, FlatScalesEqualFlatMatrices)
{
    for (int iter = 0; iter < 600; ++iter) {
        // Each step of 6 in QP doubles the scale, so s is a shift and m picks the factors: QP 28
        // gives shift 4 and row 4.
        const int qp = rnd(0, 51), s = qp / 6, m = qp % 6;
        alignas(16) int16_t a[256], b[256];
        for (auto &v : a) v = int16_t(rnd(0, 2) ? 0 : rnd(-600, 600));
        std::memcpy(b, a, sizeof a);
        // The mask does not follow the coefficients, so blocks with a clear bit may still hold
        // values. Both forms have to treat those alike.
        const uint32_t mask = uint32_t(rnd(0, 0xFFFF));
        const std::vector<uint16_t> ls = flat_ls4(m);
        switch (iter % 3) {
        case 0:
            s264t_dq_l(a, mask, s, s264t_tbl_dq_scale[m]);
            s264t_dq_l_matrix(b, mask, s, ls.data());
            break;
        case 1:
            s264t_dq_l_i16(a, mask, s, s264t_tbl_dq_scale[m]);
            s264t_dq_l_i16_matrix(b, mask, s, ls.data());
            break;
        default: {
            std::vector<uint16_t> l8(64);
            for (int i = 0; i < 64; ++i) l8[size_t(i)] = uint16_t(16 * s264t_tbl_dq_matrix8x8[m][i]);
            // An 8x8 transform has four blocks in a macroblock, so four mask bits are kept.
            s264t_dq_l_i8(a, mask & 15, s, s264t_tbl_dq_scale_blk8[m]);
            s264t_dq_l_i8_matrix(b, mask & 15, s, l8.data());
            break;
        }
        }
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "iteration " << iter;

        int16_t ca[2][64], cb[2][64];
        for (auto &c : ca)
            for (auto &v : c) v = int16_t(rnd(0, 2) ? 0 : rnd(-300, 300));
        std::memcpy(cb, ca, sizeof ca);
        // The second chroma plane draws its own QP, so a kernel that used one plane's shift or
        // factors for both would fail.
        const int q2 = rnd(0, 51), ac = rnd(0, 1);
        const std::vector<uint16_t> l2 = flat_ls4(q2 % 6);
        s264t_dq_c(ca[0], ca[1], s, q2 / 6, s264t_tbl_dq_scale[m], s264t_tbl_dq_scale[q2 % 6], ac);
        s264t_dq_c_matrix(cb[0], cb[1], s, q2 / 6, ls.data(), l2.data(), ac);
        ASSERT_EQ(std::memcmp(ca, cb, sizeof ca), 0) << "chroma, iteration " << iter;
    }
}

// A block with only its DC transforms to that value everywhere, which the
// DC spread writes without the transform.
TEST(S264tdKernels, DcSpreadEqualsTransform)
{
    alignas(16) int16_t a[256] = {}, b[256] = {};
    // Position of block r's DC in a 16-wide macroblock: a row of blocks is 4 * 16 = 64 entries and
    // a column is 4. Block 6 is row 1, column 2, so 64 + 8 = 72.
    for (int r = 0; r < 16; ++r) a[(r >> 2) * 64 + (r & 3) * 4] = b[(r >> 2) * 64 + (r & 3) * 4] = int16_t(rnd(-900, 900));
    // An empty mask with the DC flag set takes the spread; the full mask below sends the 16 blocks
    // through the transform.
    s264t_it_l(a, 0, 1);
    s264t_it_l(b, 0xFFFF, 0);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    int16_t c[2][64] = {}, d[2][64] = {};
    // Chroma is 8 wide, so a row of blocks is 32 entries. The values -50, -13, 24 and 61 test the
    // rounding for both signs.
    for (int k = 0; k < 4; ++k)
        for (int p = 0; p < 2; ++p) c[p][(k >> 1) * 32 + (k & 1) * 4] = d[p][(k >> 1) * 32 + (k & 1) * 4] = int16_t(k * 37 - 50);
    s264t_it_c(c[0], c[1], 0);
    s264t_it_c(d[0], d[1], 1);
    EXPECT_EQ(std::memcmp(c, d, sizeof c), 0);
}

// ---- prediction and reconstruction ----

TEST(S264tdKernels, PredictorsAndRecon)
{
    // A frame of 3 x 3 blocks of 16; the block at (16, 16).
    std::vector<uint8_t> f(48 * 48);
    for (auto &v : f) v = uint8_t(rnd(0, 255));
    const int st = 48;
    // The middle block has samples on each side, so the left, top and corner neighbours can be
    // read inside the frame.
    uint8_t *d = f.data() + 16 * st + 16;
    uint8_t scratch[16 * 16];
    // Vertical needs the top, plane needs all three: refused without them.
    EXPECT_EQ(s264t_ipred_4x4_l(d - 1, nullptr, nullptr, scratch, st, 16, 0, S264_AV_A), -1);
    EXPECT_EQ(s264t_ipred_16x16_l(d - 1, d - st, nullptr, scratch, st, 16, 3, S264_AV_A | S264_AV_B), -1);
    // DC with no neighbour: 128.
    ASSERT_EQ(s264t_ipred_4x4_l(nullptr, nullptr, nullptr, scratch, st, 16, 2, 0), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(scratch[y * 16 + x], 128);
    // Horizontal 16x16: each row its left sample.
    ASSERT_EQ(s264t_ipred_16x16_l(d - 1, nullptr, nullptr, scratch, st, 16, 1, S264_AV_A), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(scratch[y * 16 + x], d[y * st - 1]);
    // 4x4 diagonal down-left without top-right: the last top sample four times.
    ASSERT_EQ(s264t_ipred_4x4_l(nullptr, d - st, nullptr, scratch, st, 16, 3, S264_AV_B), 0);
    const uint8_t *t = d - st;
    // With top-right missing, t[3] stands in for the samples beyond it, so the sum is 4 * t[3] + 2
    // and the result is t[3] itself.
    EXPECT_EQ(scratch[3 * 16 + 3], (t[3] + 3 * t[3] + 2) >> 2);
    // Chroma DC: the top-right 4x4 block prefers the top.
    ASSERT_EQ(s264t_ipred_8x8_c(d - 1, d - st, nullptr, scratch, st, 8, 0, S264_AV_A | S264_AV_B), 0);
    // Column 4 of row 0 lies in the top-right block. Its mean uses the four samples above it and
    // none from the left, although the left is available.
    EXPECT_EQ(scratch[4], (t[4] + t[5] + t[6] + t[7] + 2) >> 2);
    // Recon: a copy without residual, Clip1(p + ((r + 32) >> 6)) with one.
    int16_t res[64];
    uint8_t pred[64];
    for (int i = 0; i < 64; ++i) {
        // Up to 9000 becomes about 141 after the shift by 6, enough to clip at both 0 and 255.
        res[i] = int16_t(rnd(-9000, 9000));
        pred[i] = uint8_t(rnd(0, 255));
    }
    uint8_t out[8 * 20];
    // The residual is non-zero here, so an exact copy of pred shows that flag 0 ignores it.
    s264t_recon(res, pred, 0, 8, 8, 20, out);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(std::memcmp(out + y * 20, pred + y * 8, 8), 0);
    s264t_recon(res, pred, 1, 8, 8, 20, out);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int v = pred[y * 8 + x] + ((res[y * 8 + x] + 32) >> 6);
            ASSERT_EQ(out[y * 20 + x], v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// ---- deblocking parameters ----

TEST(S264tdDeblock, StrengthsAndThresholds)
{
    uint8_t bs[16];
    s264t_df_get_bs_ver(bs, 1, 1);
    // Four strengths per edge, for the edges at 0, 4, 8 and 12: the macroblock edge has 4, the
    // middle edge 3, and the edges at 4 and 12 have 0.
    const uint8_t t8[16] = {4, 4, 4, 4, 0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bs, t8, 16), 0) << "8x8 transform: no 4x4-only edges";
    s264t_df_get_bs_hor(bs, 0, 0);
    const uint8_t inner[16] = {0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    EXPECT_EQ(std::memcmp(bs, inner, 16), 0);
    // QP 30 on both sides, no offsets: alpha 25, beta 8 (Table 8-16), tc0 2 for bS 3 (Table 8-17).
    uint8_t ab[4];
    int8_t tc0[16];
    // ab holds alpha and beta of the macroblock edge first, then those of the inner edges, while
    // tc0 has one entry for each strength.
    s264t_df_get_tc0_alpha_beta(inner, 30, 30, 0, 0, ab, tc0);
    EXPECT_EQ(ab[2], 25);
    EXPECT_EQ(ab[3], 8);
    EXPECT_EQ(tc0[0], -1) << "an unfiltered segment";
    EXPECT_EQ(tc0[4], 2);
    // The macroblock edge takes the average QP: (20 + 41 + 1) >> 1 = 31, alpha 28.
    s264t_df_get_tc0_alpha_beta(t8, 20, 41, 0, 0, ab, tc0);
    EXPECT_EQ(ab[0], 28);
    // Offsets move the index: QP 30 with FilterOffsetA -12 gives alpha of 18: 5.
    s264t_df_get_tc0_alpha_beta(inner, 30, 30, -12, 0, ab, tc0);
    EXPECT_EQ(ab[2], 5);
}

// A step of 10 across a vertical edge at a low threshold: the 4-line
// filter moves p0 and q0 towards each other, the strong chroma filter too.
TEST(S264tdDeblock, SampleFilters)
{
    std::vector<uint8_t> f(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) f[size_t(y * 16 + x)] = x < 8 ? 100 : 110;
    // A copy from before the luma filter, so the chroma filter starts from the same clean step.
    std::vector<uint8_t> g = f;
    // The step of 10 is below alpha 40, and the flat sides are below beta 6, so the edge is
    // filtered. Before clipping, the change is ((110 - 100) * 4 + (100 - 110) + 4) >> 3 = 4, which
    // moves both sides inwards. One call covers 4 lines; the chroma call below covers 8.
    s264t_filt_ver_l(f.data() + 8, 16, 40, 6, 2);
    for (int y = 0; y < 16; ++y) {
        const bool filtered = y < 4;
        EXPECT_EQ(f[size_t(y * 16 + 7)] != 100, filtered) << y;
        EXPECT_EQ(f[size_t(y * 16 + 8)] != 110, filtered) << y;
    }
    EXPECT_LT(f[8] - f[7], 10);
    s264t_filt_ver_c4(g.data() + 8, 16, 40, 6);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(g[size_t(y * 16 + 7)] != 100, y < 8) << y;
    // (2 p1 + p0 + q1 + 2) >> 2 = (200 + 100 + 110 + 2) >> 2 = 103
    EXPECT_EQ(g[7], 103);
}

// ---- tables ----

TEST(S264tdTables, MacroblockTypesAndPositions)
{
    EXPECT_EQ(s264td_tbl_mb_type_s2m_p[3], 7) << "P_8x8";
    // Intra types come after the 5 P types, so 5 is intra type 0 and 30 is intra type 25, I_PCM.
    EXPECT_EQ(s264td_tbl_mb_type_s2m_p[5], 0) << "I_NxN in a P slice";
    EXPECT_EQ(s264td_tbl_mb_type_s2m_p[30], 3) << "I_PCM in a P slice";
    EXPECT_EQ(s264td_tbl_mb_type_s2m_b[0], 9) << "B_Direct_16x16";
    EXPECT_EQ(s264td_tbl_mb_type_s2m_b[22], 13) << "B_8x8";
    // After the 23 B types, 48 is again intra type 25, so it maps to the same value as 30 in a P
    // slice.
    EXPECT_EQ(s264td_tbl_mb_type_s2m_b[48], 3);
    // Two bits per partition, the first one lowest: 1 for list 0, 2 for list 1 and 3 for both.
    EXPECT_EQ(s264td_tbl_mb_type_b2mb_h[12], 1 | 3 << 2) << "B_L0_Bi_16x8";
    EXPECT_EQ(s264td_tbl_mb_type_b2mb_h[19], 3 | 2 << 2) << "B_Bi_L1_8x16";
    for (int k = 0; k < 16; ++k) {
        // z is a raster index within a 4x4 block. A z of 6 is row 1, column 2: offset 18 at the
        // luma pitch of 16, 10 at the chroma pitch of 8, and 72 as the DC position of block 6 in
        // the macroblock.
        const int z = s264t_tbl_zigzag4[k];
        EXPECT_EQ(s264t_tbl_pel_zig_to_ras_blk4_l[k], (z >> 2) * 16 + (z & 3));
        EXPECT_EQ(s264t_tbl_pel_zig_to_ras_blk4_c[k], (z >> 2) * 8 + (z & 3));
        EXPECT_EQ(s264t_tbl_pel_dc_to_mb_l[k], (z >> 2) * 64 + (z & 3) * 4);
        const int r = s264t_tbl_blk_zig_to_ras[k];
        EXPECT_EQ(s264t_tbl_blk4_to_pel_zig_l[k], (r >> 2) * 64 + (r & 3) * 4);
    }
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(s264t_tbl_pel_zig_to_ras_blk8_l[k], (s264t_tbl_zigzag8[k] >> 3) * 16 + (s264t_tbl_zigzag8[k] & 7));
    // The flat scales include the list weight of 16: 10 * 16 = 160 and 29 * 16 = 464.
    EXPECT_EQ(s264t_tbl_dq_scale[0][0], 160);
    EXPECT_EQ(s264t_tbl_dq_scale[5][3], 464);
}

} // namespace
