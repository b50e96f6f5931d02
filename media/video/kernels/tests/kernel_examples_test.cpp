// The kernels' behaviour on hand-worked cases, through the exported
// names (which run the default table: NEON on ARM, portable elsewhere).
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include <vidcodec/smp4v.h>
#include <vidcodec/vcodec_shared_kernels.h>

#include "kernels/vdsp.h"

namespace {

// Runs the exported kernels on small inputs and compares the output with results worked out from
// the arithmetic, so a failure points at a rounding, clamping or layout rule. Both arrays of Mb
// share one macroblock layout with rows 16 entries apart: the 8x8 luma blocks start at 0, 8, 128
// and 136, the chroma blocks at 256 and 264. Helpers such as hor8, filter4 and quantise_one reduce
// a kernel call to a few numbers; the tests keep no state between them.
struct Mb {
    alignas(16) int16_t coef[384];
    alignas(16) uint8_t pred[384];
};

TEST(KernelExamples, ReconstructionSaturates)
{
    Mb mb{};
    uint8_t pic[8 * 20];
    for (int i = 0; i < 8; i++) {
        mb.pred[i * 16] = 250, mb.coef[i * 16] = 20;
        mb.pred[i * 16 + 1] = 3, mb.coef[i * 16 + 1] = -10;
    }
    // 250 + 20 = 270 is held to 255 and 3 - 10 = -7 to 0; a store that wrapped would give 14 and
    // 249.
    s263_recon_mb_add8x8(mb.coef, mb.pred, 20, pic);
    EXPECT_EQ(255, pic[0]);
    EXPECT_EQ(0, pic[1]);
    mb.coef[0] = -1, mb.coef[1] = 300;
    smp4v_recon_mb_cpy8x8_coef(mb.coef, 20, pic);
    EXPECT_EQ(0, pic[0]);
    EXPECT_EQ(255, pic[1]);
}

TEST(KernelExamples, DiffWritesEightOfEachSixteen)
{
    // The coefficients start at 1234 so that a write into columns 8 to 15, which belong to the
    // neighbouring block, shows up.
    Mb mb;
    for (auto &c : mb.coef)
        c = 1234;
    uint8_t cur[8 * 9] = {};
    memset(mb.pred, 255, sizeof mb.pred);
    s263e_diff8x8(mb.coef, cur, mb.pred, 9);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 16; c++)
            ASSERT_EQ(c < 8 ? -255 : 1234, mb.coef[r * 16 + c]) << r << "," << c;
}

TEST(KernelExamples, H263Dequantisation)
{
    // The magnitude is qp * (2 * |level| + 1), less 1 when qp is even: 4 * 3 - 1 = 11 and 5 * 7 =
    // 35. Level 0 stays 0, and 31 * 255 = 7905 is held to 2047, with the same limit on the
    // negative side.
    struct {
        int qp, level, rec;
    } cases[] = {{4, 1, 11}, {5, 1, 15}, {5, -3, -35}, {5, 0, 0}, {31, 127, 2047}, {31, -127, -2047}, {1, 1, 3}};
    for (auto &c : cases) {
        Mb mb{};
        mb.coef[17] = (int16_t)c.level;
        s263_dq_mb(mb.coef, c.qp, nullptr, 0, 0);
        EXPECT_EQ(c.rec, mb.coef[17]) << c.qp << " " << c.level;
    }
    Mb mb{};
    // Entry 256 is the DC of the first chroma block. In an intra macroblock it is scaled by 8
    // whatever the QP, 100 to 800, while its neighbour follows the AC rule: 5 * (2 * 2 + 1) = 25.
    mb.coef[256] = 100, mb.coef[257] = 2;
    s263_dq_mb(mb.coef, 5, nullptr, 1, 0);
    EXPECT_EQ(800, mb.coef[256]);
    EXPECT_EQ(25, mb.coef[257]);
    mb = Mb{};
    // Here the intra DC arrives already scaled and has to pass through unchanged; only the AC
    // entry is dequantised.
    mb.coef[8] = 800, mb.coef[9] = 2;
    smp4v_dq_mb_h263(mb.coef, 5, 1);
    EXPECT_EQ(800, mb.coef[8]);
    EXPECT_EQ(25, mb.coef[9]);
}

TEST(KernelExamples, InverseTransformOfADcMatchesTheDcFill)
{
    for (int dc : {800, -12, 0, 2047, -2048}) {
        Mb full{}, fill{};
        full.coef[128] = fill.coef[128] = (int16_t)dc;
        s263_idct_blk_in_mb(full.coef + 128);
        const uint8_t dc_only[6] = {0, 0, 1, 0, 0, 0};
        // Pattern 0 names no block, yet block 2 at offset 128 still has to be filled from its DC.
        s263_idct_mb(fill.coef, 1, 0, dc_only);
        // The shift rounds halves upward and floors negatives: 800 gives 100, -12 gives -64 >> 6 =
        // -1. The result is not held to 255, as 2047 gives 256.
        const int expect = (dc * 8 + 32) >> 6;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                ASSERT_EQ(expect, full.coef[128 + r * 16 + c]) << dc;
                ASSERT_EQ(expect, fill.coef[128 + r * 16 + c]) << dc;
            }
    }
    Mb mb{};
    smp4v_idct_blk_in_mb(mb.coef);
    for (int v : mb.coef)
        ASSERT_EQ(0, v);
}

TEST(KernelExamples, IdctMbFollowsThePattern)
{
    Mb mb{};
    for (int b = 0; b < 6; b++)
        mb.coef[s263_tbl_blk_off_pel[b]] = 64;
    const uint8_t none[6] = {};
    // Pattern bit 5 stands for block 0 and bit 0 for block 5. A transformed DC of 64 becomes (512
    // + 32) >> 6 = 8 across its block; the second luma block, not in the pattern, keeps its raw
    // 64. Index 17 is row 1, column 1, a place that held 0 before.
    s263_idct_mb(mb.coef, 0, 0x21, none);  // Y0 and Cr only
    EXPECT_EQ(8, mb.coef[0 + 17]);
    EXPECT_EQ(0, mb.coef[8 + 17]);
    EXPECT_EQ(64, mb.coef[8]);
    EXPECT_EQ(8, mb.coef[264 + 17]);
}

TEST(KernelExamples, HalfSampleRounding)
{
    alignas(16) uint8_t ref[40 * 40];
    memset(ref, 10, sizeof ref);
    uint8_t *o = ref + 8 * 40 + 8;
    for (int r = 0; r < 20; r++)
        o[r * 40 + 40] = 11;  // row below p00 for _01, and p11 for _11 below-right
    uint8_t dst[16 * 16];
    // The fourth argument lowers the rounding term: (10 + 11 + 1) >> 1 = 11 with 0, (10 + 11) >> 1
    // = 10 with 1.
    s263_mc_hpel8x8_01(o, 0, 1, 0, 40, 16, dst);
    EXPECT_EQ(11, dst[0]);
    s263_mc_hpel8x8_01(o, 0, 1, 1, 40, 16, dst);
    EXPECT_EQ(10, dst[0]);
    memset(ref, 10, sizeof ref);
    // One raised sample out of four cannot lift the diagonal average: (41 + 2) >> 2 and (41 + 1)
    // >> 2 are both 10.
    o[41] = 11;
    s263_mc_hpel8x8[3](o, 1, 1, 0, 40, 16, dst);
    EXPECT_EQ(10, dst[0]);
    s263_mc_hpel8x8[3](o, 1, 1, 1, 40, 16, dst);
    EXPECT_EQ(10, dst[0]);

    // x = -3: from two samples left of the origin, toward one left of it.
    for (int c = 0; c < 40; c++)
        for (int r = 0; r < 40; r++)
            ref[r * 40 + c] = (uint8_t)(c * 4);
    // The whole-sample part is floored, -3 >> 1 = -2, so columns 6 and 7 with values 24 and 28
    // give 26. Truncating toward zero would read o[-1] and o[0] and give 30.
    smp4v_mc_hpel16x16[2](o, -3, 0, 0, 40, 16, dst);
    EXPECT_EQ((o[-2] + o[-1] + 1) >> 1, dst[0]);
}

TEST(KernelExamples, ConstantAreaAtEverySubSamplePosition)
{
    std::vector<uint8_t> ref(80 * 80, 77);
    // Thirty samples of margin above and to the left keep the reads for the 16x16 blocks inside
    // the plane.
    const uint8_t *o = ref.data() + 30 * 80 + 30;
    uint8_t dst[16 * 17];
    for (int rc = 0; rc < 2; rc++) {
        for (int pos = 0; pos < 4; pos++) {
            // The half-sample tables are indexed by the x fraction times 2 plus the y fraction;
            // the quarter-sample ones below by the x fraction times 4 plus the y fraction.
            s263_mc_hpel16x16[pos](o, pos >> 1, pos & 1, rc, 80, 16, dst);
            for (int i = 0; i < 256; i++)
                ASSERT_EQ(77, dst[i]);
        }
        for (int pos = 0; pos < 16; pos++) {
            smp4v_mc_qpel16x16[pos](o, pos >> 2, pos & 3, rc, 80, 16, dst);
            for (int i = 0; i < 256; i++)
                ASSERT_EQ(77, dst[i]) << pos << " rc " << rc;
            smp4v_mc_qpel8x8[pos](o, pos >> 2, pos & 3, rc, 80, 16, dst);
            for (int r = 0; r < 8; r++)
                for (int c = 0; c < 8; c++)
                    ASSERT_EQ(77, dst[r * 16 + c]) << pos << " rc " << rc;
        }
    }
}

// The horizontal kernels filter eight rows; each row here is the same.
std::vector<uint8_t> hor8(const uint8_t row[9], int rc)
{
    uint8_t src[8 * 9], out[8 * 8];
    for (int r = 0; r < 8; r++)
        memcpy(src + r * 9, row, 9);
    // Nine samples per source row yield eight outputs, one between each pair of neighbours.
    smp4v_qpel8x8_hor(out, src, 8, 9, 8, rc);
    return std::vector<uint8_t>(out, out + 8);
}

TEST(KernelExamples, QuarterSampleFilterEdges)
{
    const uint8_t step[9] = {0, 0, 0, 0, 255, 255, 255, 255, 255};
    // The taps are -1, 3, -6, 20, 20, -6, 3, -1 over 32. Output 3 straddles the step: 255 * 16 =
    // 4080, plus 16 is 4096, and >> 5 gives 128; with rc 1 the term is 15 and the result 127.
    // Output 0 sums to -255 and is held to 0.
    EXPECT_EQ(128, hor8(step, 0)[3]);
    EXPECT_EQ(0, hor8(step, 0)[0]);
    EXPECT_EQ(127, hor8(step, 1)[3]);

    const uint8_t row[9] = {100, 100, 100, 100, 100, 100, 100, 100, 200};
    // Taps beyond the ninth sample are mirrored back into the row, so 200 is counted twice near
    // the end. Output 7 gains 100 * (20 - 6) = 1400, and (3200 + 1400 + 16) >> 5 = 144; output 6
    // loses 100 * (6 - 3) = 300 and becomes 91.
    const std::vector<uint8_t> expect = {100, 100, 100, 100, 97, 106, 91, 144};
    EXPECT_EQ(expect, hor8(row, 0));

    // The same samples down a column give the same values.
    uint8_t col[9 * 8], v[8 * 8];
    for (int i = 0; i < 9; i++)
        memset(col + i * 8, row[i], 8);
    smp4v_qpel8x8_ver(v, col, 8, 8, 8, 0);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(expect[i], v[i * 8]);
}

// One deblocking position across a horizontal chroma edge.
std::vector<int> filter4(int a, int b, int c, int d, int qp)
{
    uint8_t pic[4 * 8];
    for (int i = 0; i < 8; i++)
        pic[i] = (uint8_t)a, pic[8 + i] = (uint8_t)b, pic[16 + i] = (uint8_t)c, pic[24 + i] = (uint8_t)d;
    // The pointer addresses the first row after the edge, so rows a and b lie before it.
    s263_filt_hor(pic + 16, qp, 8, 0);
    uint8_t t[4 * 8];  // the vertical edge gives the same
    for (int r = 0; r < 8; r++)
        t[r * 4] = (uint8_t)a, t[r * 4 + 1] = (uint8_t)b, t[r * 4 + 2] = (uint8_t)c, t[r * 4 + 3] = (uint8_t)d;
    s263_filt_ver(t + 2, qp, 4, 0);
    const uint8_t across[4] = {pic[0], pic[8], pic[16], pic[24]};
    EXPECT_EQ(0, memcmp(t, across, 4));
    return {pic[0], pic[8], pic[16], pic[24]};
}

TEST(KernelExamples, DeblockingFilter)
{
    // d = (a - 4b + 4c - d) / 8 = 12 / 8 = 1, added to b and taken from c. The outer pair may move
    // by at most half of that, which is 0.
    EXPECT_EQ((std::vector<int>{100, 101, 103, 104}), filter4(100, 100, 104, 104, 5));
    // d = 48 / 8 = 6 moves the inner pair; the outer change (100 - 116) / 4 = -4 is held to 6 / 2
    // = 3.
    EXPECT_EQ((std::vector<int>{103, 106, 110, 113}), filter4(100, 100, 116, 116, 31));
    // d = 24 is so far above the filter strength that the ramp returns 0, which keeps a real
    // picture edge sharp.
    EXPECT_EQ((std::vector<int>{0, 0, 64, 64}), filter4(0, 0, 64, 64, 31));
    // d = -5/8 truncates to 0: nothing moves (a floor would give -1).
    EXPECT_EQ((std::vector<int>{10, 11, 10, 11}), filter4(10, 11, 10, 11, 1));
    // d = -15/8 truncates to -1; d2 = -7/4 = -1 is held to |d1| / 2 = 0.
    EXPECT_EQ((std::vector<int>{10, 11, 11, 17}), filter4(10, 12, 10, 17, 2));
    // d = 12 would take 254 to 266, and in the next case 1 to -11; both are held to the byte
    // range.
    EXPECT_EQ((std::vector<int>{94, 255, 243, 14}), filter4(100, 254, 255, 8, 31));
    EXPECT_EQ((std::vector<int>{94, 12, 0, 14}), filter4(100, 0, 1, 8, 31));
    EXPECT_EQ((std::vector<int>{100, 100, 104, 104}), filter4(100, 100, 104, 104, 0));

    // Luma, QP pair 0x0500: only the internal edge (rows 7 | 8) is filtered.
    std::vector<uint8_t> pic(24 * 16);
    for (int r = 0; r < 24; r++)
        memset(&pic[r * 16], (r < 4 || (r >= 4 && r < 12)) ? 100 : 104, 16);
    uint8_t *mb = &pic[4 * 16];  // first edge between rows 3 and 4: both 100
    pic[2 * 16] = 90;            // would change under a first-edge filter
    std::vector<uint8_t> before = pic;
    // The low QP byte belongs to the macroblock's first edge, the high byte to the internal one,
    // and a zero byte leaves its edge alone.
    s263_filt_hor(mb, 0x0500, 16, 1);
    EXPECT_EQ(before[2 * 16], pic[2 * 16]);
    EXPECT_EQ(100, pic[(4 + 6) * 16]);
    EXPECT_EQ(101, pic[(4 + 7) * 16]);
    EXPECT_EQ(103, pic[(4 + 8) * 16]);
    EXPECT_EQ(104, pic[(4 + 9) * 16]);
    EXPECT_EQ(3, s263_tbl_df_st[5]);
}

TEST(KernelExamples, ForwardTransform)
{
    Mb mb;
    for (auto &c : mb.coef)
        c = 255;
    s263e_dct_blk_in_mb(mb.coef);
    EXPECT_EQ(2040, mb.coef[0]);
    for (int i = 1; i < 64; i++)
        ASSERT_EQ(0, mb.coef[(i / 8) * 16 + i % 8]) << i;
    for (int v : {0, 1, 7, 100, 254}) {
        for (auto &c : mb.coef)
            c = (int16_t)v;
        // Offset 264 is the second chroma block, so the transform must also work away from the
        // array start.
        smp4ve_dct_blk_in_mb(mb.coef + 264);
        EXPECT_EQ(8 * v, mb.coef[264]);
        for (int i = 1; i < 64; i++)
            ASSERT_EQ(0, mb.coef[264 + (i / 8) * 16 + i % 8]) << v << " " << i;
    }
}

int quantise_one(int intra, int qp, int c, int pos = 1)
{
    Mb mb{};
    mb.coef[pos] = (int16_t)c;
    uint8_t flags[6];
    s263e_q_mb(mb.coef, intra, qp, flags);
    return mb.coef[pos];
}

TEST(KernelExamples, Quantiser)
{
    // Intra AC divides the magnitude by 2 * QP and truncates: 19 / 20 = 0, -45 / 20 = -2. Inter
    // first takes off QP / 2, so 24 - 5 = 19 still gives 0 and 25 is the first value to give 1.
    EXPECT_EQ(0, quantise_one(1, 10, 19));
    EXPECT_EQ(1, quantise_one(1, 10, 20));
    EXPECT_EQ(-2, quantise_one(1, 10, -45));
    EXPECT_EQ(0, quantise_one(0, 10, 24));
    EXPECT_EQ(1, quantise_one(0, 10, 25));
    // 600 / 4 = 150 is held to 127.
    EXPECT_EQ(127, quantise_one(1, 2, 600));
    EXPECT_EQ(-127, quantise_one(1, 2, -600));
    // Position 0 is the intra DC, divided by 8 and kept within 1 to 254: 2040 / 8 = 255 becomes
    // 254, and 0 becomes 1.
    EXPECT_EQ(254, quantise_one(1, 10, 2040, 0));
    EXPECT_EQ(1, quantise_one(1, 10, 0, 0));
    // QP 1 divides by 2, as the dequantiser reconstructs.
    EXPECT_EQ(1, quantise_one(1, 1, 3));
    EXPECT_EQ(50, quantise_one(1, 1, 100));

    Mb mb{};
    uint8_t flags[6];
    mb.coef[128] = 300;  // Y2: inter, DC only
    EXPECT_EQ(0x08, s263e_q_mb(mb.coef, 0, 10, flags));
    EXPECT_EQ((std::vector<int>{0, 0, 1, 0, 0, 0}), std::vector<int>(flags, flags + 6));
    mb = Mb{};
    mb.coef[8] = 800;  // intra: INTRADC only in every block
    // For intra the returned pattern leaves out the DC, so it is 0 here although each block has
    // one; the flags report DC-only blocks.
    EXPECT_EQ(0, s263e_q_mb(mb.coef, 1, 10, flags));
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1, 1}), std::vector<int>(flags, flags + 6));
    EXPECT_EQ(100, mb.coef[8]);
}

TEST(KernelExamples, ReciprocalDivisionIsExact)
{
    for (int qp = 1; qp <= 31; qp++) {
        // R is 64 bits wide because the product with v goes past 32 bits: for QP 1 it is near 2^30
        // times v.
        const uint64_t R = vdsp::q_recip[2 * qp - 1];
        for (uint32_t v = 0; v < 32768; v++)
            ASSERT_EQ(v / (2 * qp), (v * R + (1u << 14)) >> 31) << qp << " " << v;
    }
}

TEST(KernelExamples, SadAndAverage)
{
    std::vector<uint8_t> a(16 * 16, 0), b(16 * 16, 255);
    EXPECT_EQ(0, s263e_sad16x16(a.data(), a.data(), 16, 16));
    // 256 * 255 = 65280 does not fit a signed 16-bit sum.
    EXPECT_EQ(65280, s264e_sad16x16(a.data(), b.data(), 16, 16));
    EXPECT_EQ(16320, smp4ve_sad8x8(a.data(), b.data(), 16, 16));
    Mb x, y;
    memset(x.pred, 0, 384);
    memset(y.pred, 255, 384);
    smp4vd_mc_cal_pred_avg(x.pred, y.pred);
    for (int v : x.pred)
        ASSERT_EQ(128, v);
    // Source and destination may be the same array.
    smp4vd_mc_cal_pred_avg(x.pred, x.pred);
    for (int v : x.pred)
        ASSERT_EQ(128, v);
}

TEST(KernelExamples, AcdcResetForNonIntraMacroblocks)
{
    std::vector<int16_t> y(16 * 4, 7), u(8 * 4, 8), v(8 * 4, 9);
    std::vector<uint16_t> qp(4, 0);
    smp4ve_acdc s{};
    s.acdc_above_y = y.data(), s.acdc_above_u = u.data(), s.acdc_above_v = v.data();
    s.acdc_above_qp = qp.data();
    s.acdc_left_qp = 12;
    s.acdc_left[2][0] = 555;
    // A value of its own in entry 0 proves the order: the copy to column 2 must come before the
    // reset, or y[32] would read 1024.
    y[0] = 300;
    smp4ve_acdc_mb_default(&s, 2);
    // The left QP moves into the column's slot before it is cleared.
    EXPECT_EQ(12, qp[2]);
    EXPECT_EQ(0, s.acdc_left_qp);
    EXPECT_EQ(300, y[32]);   // entry 0 copied to column 2 (first half)
    EXPECT_EQ(7, y[40]);     // second half untouched
    EXPECT_EQ(8, u[16]);
    EXPECT_EQ(1024, y[0]);
    EXPECT_EQ(0, y[1]);
    EXPECT_EQ(7, y[8]);      // only the first 16 bytes of entry 0 reset
    EXPECT_EQ(1024, u[0]);
    EXPECT_EQ(1024, v[0]);
    for (int p = 0; p < 4; p++) {
        EXPECT_EQ(1024, s.acdc_left[p][0]);
        EXPECT_EQ(0, s.acdc_left[p][7]);
    }
    smp4ve_acdc_mb_default(&s, 0);  // column 0: entry 0 onto itself, then reset
    EXPECT_EQ(1024, y[0]);
    EXPECT_EQ(0, qp[0]);
}

TEST(KernelExamples, QuarterSampleTablesFollowTheirPositions)
{
    std::vector<uint8_t> ref(96 * 96);
    for (size_t i = 0; i < ref.size(); i++)
        ref[i] = (uint8_t)(i * 37 + (i >> 5) * 11);
    const uint8_t *o = ref.data() + 40 * 96 + 40;
    for (int n : {8, 16})
        for (int pos = 0; pos < 16; pos++) {
            uint8_t a[16 * 16], b[16 * 16];
            // Whole-sample offsets 3 and -2 are added, so the kernels must split a negative
            // coordinate correctly too.
            const int x = 4 * 3 + (pos >> 2), y = -4 * 2 + (pos & 3);
            (n == 8 ? smp4v_mc_qpel8x8 : smp4v_mc_qpel16x16)[pos](o, x, y, 1, 96, 16, a);
            vdsp::qpel_pred(vdsp::vdsp_default(), n, o, x, y, 1, 96, 16, b);
            for (int r = 0; r < n; r++)
                ASSERT_EQ(0, memcmp(a + 16 * r, b + 16 * r, (size_t)n)) << n << " " << pos;
        }
    // Positions (1, 0) and (3, 0) average the half sample with the left
    // and right integer samples.
    uint8_t l[16 * 16], h[16 * 16], r[16 * 16];
    smp4v_mc_qpel8x8_10(o, 1, 0, 0, 96, 16, l);
    smp4v_mc_qpel8x8_20(o, 2, 0, 0, 96, 16, h);
    smp4v_mc_qpel8x8_30(o, 3, 0, 0, 96, 16, r);
    EXPECT_EQ((h[0] + o[0] + 1) >> 1, l[0]);
    EXPECT_EQ((h[0] + o[1] + 1) >> 1, r[0]);
}

TEST(KernelExamples, AliasesAreTheSameFunctions)
{
    // Comparing addresses, not results, catches a copy or wrapper that merely behaves alike.
    EXPECT_EQ((void *)s263_expand_frm_edge_ver_l, (void *)s264_expand_pic_edge_ver_l);
    EXPECT_EQ((void *)s263_expand_frm_edge_hor_c, (void *)svp8_expand_frm_edge_hor_c);
    EXPECT_EQ((void *)s263e_sad8x8, (void *)s264e_sad8x8);
    EXPECT_EQ((void *)s263_idct_blk_in_mb, (void *)smp4v_idct_blk_in_mb);
    EXPECT_EQ((void *)s263_mc_hpel16x16_11, (void *)smp4v_mc_hpel16x16[3]);
}

}  // namespace
