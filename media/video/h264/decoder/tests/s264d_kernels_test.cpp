// The exported block kernels: the residual chain of the scaling and
// transform kernels against the decoder's own residual step (which the
// peer tests hold to ffmpeg), reconstruction against the rounding of
// clause 8.5.14, the predictor slots against their table of neighbours,
// and the 16x16 half-sample kernels against the standard's formulas, all
// with guard bytes around what they write.
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <vidcodec/s264_kernels.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

// Holds exported kernels to expected results built in plain code, worked out by hand or produced
// by a second kernel. Buffers are local to a test and the random engines have constant seeds, so
// the tests share no changing state and a failing round can be replayed. Many kernels work in
// place, so inputs are copied before the first call and the results compared afterwards. For the
// residual chain, fill_coefs makes levels that fit the quantiser and exported_residual picks the
// kernels as a caller would. For motion prediction, slot_rows states the neighbours and the test
// applies the prediction rules to them.
TEST(S264Kernels, TablesFollowTheNormAdjustValues)
{
    // One byte packs the remainder in the high nibble and the quotient in the low one: q = 51
    // gives 3 * 16 + 8 = 56.
    for (int q = 0; q < 52; q++)
        EXPECT_EQ(s264_tbl_qp_div_6[q], (q % 6) * 16 + q / 6);
    for (int m = 0; m < 6; m++) {
        const uint8_t *n4 = s264_tbl_dq_matrix[m];
        // The scale table is not in raster order: its entry 3 must equal 16 times raster entry 5,
        // the value at row 1, column 1.
        EXPECT_EQ(s264_tbl_dq_scale[m][0], 16 * n4[0]);
        EXPECT_EQ(s264_tbl_dq_scale[m][1], 16 * n4[1]);
        EXPECT_EQ(s264_tbl_dq_scale[m][3], 16 * n4[5]);
        // Here entry i belongs to the i-th coefficient in scan order, so the zigzag table maps it
        // back to its raster position.
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(s264_tbl_dq_scale_zzs[m][i], 16 * n4[s264_tbl_zigzag4x4[i]]) << m << " " << i;
        // Only four values are kept per row because columns j and j + 4 share a factor: row 1,
        // column 6 reads entry 6 and is checked against matrix entry 14.
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++)
                EXPECT_EQ(s264_tbl_dq_scale_blk8[m][4 * i + (j & 3)], 16 * s264_tbl_dq_matrix8x8[m][8 * i + j]);
    }
}

TEST(S264Kernels, ScalingEdgeValues)
{
    int16_t y[256] = {};
    // Luma coefficients lie in a raster 16 wide, so index 68 is row 4, column 4. Mask bits count
    // 4x4 blocks in raster order too, which makes this block 5.
    y[64 + 4] = 1;  // block 5, position (0, 0)
    s264_dq_l(y, 1u << 5, 0, s264_tbl_dq_scale[0]);
    // The factor is 16 * 10 = 160 and qP / 6 is 0, so the level 1 becomes 160 >> 4 = 10.
    EXPECT_EQ(y[64 + 4], 10);
    memset(y, 0, sizeof y);
    y[17] = 1;  // block 0, position (1, 1)
    s264_dq_l(y, 1, 51 / 6, s264_tbl_dq_scale[51 % 6]);
    // qP 51 has remainder 3 and quotient 8. The factor at (1, 1) is 16 * 23 = 368, and the net
    // shift is 8 - 4 to the left, giving 368 * 16 = 5888.
    EXPECT_EQ(y[17], 5888);
    // A block whose bit is clear is left alone.
    y[4] = 7;
    // Index 4 is the first coefficient of block 1, while mask 1 selects block 0 alone.
    s264_dq_l(y, 1, 0, s264_tbl_dq_scale[0]);
    EXPECT_EQ(y[4], 7);
}

TEST(S264Kernels, ReconstructionRounding)
{
    // -32 adds 0, -33 adds -1, 255 plus a positive residual stays 255, and
    // the largest residuals neither wrap nor overflow.
    const int16_t res_v[6] = {-32, -33, 100, 32767, -32768, 31};
    const uint8_t pred_v[6] = {10, 10, 255, 0, 255, 7};
    // Expected values are clip(pred + ((res + 32) >> 6)). For -33 the shift gives -1, so 10
    // becomes 9. For 32767 the sum 32799 needs more than 16 bits; it gives 512, which clips to
    // 255.
    const uint8_t want[6] = {10, 9, 255, 255, 0, 7};
    for (int k = 0; k < 6; k++) {
        int16_t res[16];
        // The block starts at offset 2 with stride 8, so its last row covers bytes 26 to 29. Bytes
        // 0, 1, 6 and 30 are the guards checked below.
        uint8_t pred[16], dst[4 * 8 + 8];
        for (int i = 0; i < 16; i++)
            res[i] = res_v[k], pred[i] = pred_v[k];
        memset(dst, 0xa5, sizeof dst);
        // With the flag set the kernel returns the residual pointer moved past the 16 values it
        // used, so packed blocks can be walked in a loop.
        const int16_t *next = s264_recon_pred4(res, pred, 1, 4, 8, dst + 2);
        EXPECT_EQ(next, res + 16);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                EXPECT_EQ(dst[2 + 8 * i + j], want[k]) << k;
        EXPECT_EQ(dst[0], 0xa5);
        EXPECT_EQ(dst[1], 0xa5);
        EXPECT_EQ(dst[6], 0xa5);
        EXPECT_EQ(dst[2 + 24 + 4], 0xa5);
        // With the flag clear no residual is consumed: the pointer comes back unchanged and the
        // prediction alone is written over the earlier result.
        EXPECT_EQ(s264_recon_pred4(res, pred, 0, 4, 8, dst + 2), res);
        EXPECT_EQ(dst[2], pred_v[k]);
    }
}

// Random coefficients small enough for the 16-bit intermediates.
void fill_coefs(std::mt19937 &rng, int16_t *c, int n, int qp)
{
    // The limit shrinks as the scaling shift grows: 64 for qp 0 to 5, 2 at qp 30. At qp 51 the
    // division gives 0, and without the lower bound of 1 all coefficients would be zero.
    const int limit = std::max(1, 30000 / (464 << (qp / 6)));
    // A level is kept only when the second draw is 0, so about three coefficients in four are
    // zero.
    std::uniform_int_distribution<int> lev(-limit, limit), zero(0, 3);
    for (int i = 0; i < n; i++)
        c[i] = static_cast<int16_t>(zero(rng) ? 0 : lev(rng));
}

// The residual step of the decoder, spelt with the exported kernels.
void exported_residual(const s264d_ctx &c, s264d_mb &mb)
{
    const bool matrix = c.recon_matrix != 0;
    const bool intra = mb.mb_type < 4;
    const int qp = mb.qp, m = qp % 6;
    // dq_scale holds an intra half and an inter half of 672 entries. A half starts with the 4x4
    // factors for Y, Cb and Cr at 0, 96 and 192, 16 entries for each of six remainders, followed
    // by the 8x8 factors at 288.
    const int16_t *ls4y = matrix ? c.dq_scale + (intra ? 0 : 672) + 16 * m : s264_tbl_dq_scale[m];
    // This branch runs even when nz_mask is 0, unlike the plain 4x4 branch: the DC levels have a
    // transform of their own and may be nonzero in blocks whose bit is clear.
    if (mb.mb_type == MBT_I16x16) {
        (matrix ? s264_dq_l_i16_matrix : s264_dq_l_i16)(mb.coef_y, mb.nz_mask, qp / 6, ls4y);
        s264_it_l(mb.coef_y, mb.nz_mask, 1);
    } else if (mb.t8x8) {
        // 960 is 672 + 288, the 8x8 part of the inter half, with 64 entries per remainder. The 8x8
        // kernels select blocks by the four bits of cbp_luma, not by nz_mask.
        const int16_t *ls8 = matrix ? c.dq_scale + (intra ? 288 : 960) + 64 * m : s264_tbl_dq_scale_blk8[m];
        (matrix ? s264_dq_l_i8_matrix : s264_dq_l_i8)(mb.coef_y, mb.cbp_luma, qp / 6, ls8);
        s264_it_l_i8(mb.coef_y, mb.cbp_luma);
    } else if (mb.nz_mask & 0xffff) {
        (matrix ? s264_dq_l_matrix : s264_dq_l)(mb.coef_y, mb.nz_mask, qp / 6, ls4y);
        s264_it_l(mb.coef_y, mb.nz_mask, 0);
    }
    if (mb.cbp_chroma) {
        // Cb and Cr can have different quantisers, so shift and factors are worked out per plane.
        const int shift[2] = {mb.qpc_cb / 6, mb.qpc_cr / 6};
        const int mcb = mb.qpc_cb % 6, mcr = mb.qpc_cr % 6;
        const int base = intra ? 0 : 672;
        if (matrix)
            s264_dq_c_matrix(mb.coef_cb, mb.coef_cr, shift, c.dq_scale + base + 96 + 16 * mcb,
                             c.dq_scale + base + 192 + 16 * mcr, mb.cbp_chroma == 2);
        else
            s264_dq_c(mb.coef_cb, mb.coef_cr, shift, s264_tbl_dq_scale[mcb], s264_tbl_dq_scale[mcr],
                      mb.cbp_chroma == 2);
        // The test stores its round number in mb_addr, so odd rounds with chroma AC go through the
        // per-plane entry point with both plane bits set, and both entry points are held to the
        // decoder.
        if (mb.cbp_chroma == 2 && (mb.mb_addr & 1))
            s264_it_c2(mb.coef_cb, mb.coef_cr, 3);
        else
            s264_it_c(mb.coef_cb, mb.coef_cr, mb.cbp_chroma == 2);
    }
}

TEST(S264Kernels, ResidualChainEqualsTheDecoderStep)
{
    std::mt19937 rng(264);
    auto ctx = std::make_unique<s264d_ctx>();
    // 1344 is two halves of 3 * 6 * 16 + 6 * 64 entries. The context only borrows this storage, so
    // the vector is declared outside the loop.
    std::vector<int16_t> scale(1344);
    for (int round = 0; round < 4000; round++) {
        // Clearing the context also drops the matrix flag and pointer of the round before;
        // otherwise flat rounds would use stale factors.
        memset(ctx.get(), 0, sizeof(s264d_ctx));
        const bool matrix = round & 1;
        if (matrix) {
            // weightScale 4..40 times normAdjust, per list and qP mod 6.
            std::uniform_int_distribution<int> w(4, 40);
            for (int l = 0; l < 1344; l++)
                scale[l] = static_cast<int16_t>(w(rng) * 16);
            ctx->dq_scale = scale.data();
            ctx->recon_matrix = 1;
        }
        s264d_mb mb{};
        static const int8_t types[4] = {MBT_I16x16, MBT_I4x4, MBT_P16x16, MBT_I8x8};
        mb.mb_type = types[rng() % 4];
        // The 8x8 transform is forced for I8x8, drawn at random for P16x16 and off for the other
        // two types.
        mb.t8x8 = (mb.mb_type == MBT_I8x8 || (mb.mb_type == MBT_P16x16 && (rng() & 1))) ? 1 : 0;
        mb.qp = static_cast<int8_t>(rng() % 52);
        mb.qpc_cb = static_cast<int8_t>(rng() % 40);
        mb.qpc_cr = static_cast<int8_t>(rng() % 40);
        mb.mb_addr = static_cast<uint16_t>(round);
        mb.nz_mask = rng() & 0xffff;
        mb.cbp_luma = static_cast<uint8_t>(rng() & 15);
        mb.cbp_chroma = static_cast<uint8_t>(rng() % 3);
        // The quantisers must be set before this point, because the level limits depend on them.
        fill_coefs(rng, mb.coef_y, 256, mb.qp);
        fill_coefs(rng, mb.coef_cb, 64, mb.qpc_cb);
        fill_coefs(rng, mb.coef_cr, 64, mb.qpc_cr);
        // As a stream gives them: no AC levels in blocks without coded AC.
        for (int i = 0; i < 64; i++)
            if (mb.cbp_chroma != 2 && (i % 4 || (i / 8) % 4))
                mb.coef_cb[i] = mb.coef_cr[i] = 0;
        // DC positions are kept and only AC is cleared where the mask bit is 0. Index 70 is in
        // block 5 at column 2 and is cleared, while index 68 is that block's DC and stays.
        if (mb.mb_type == MBT_I16x16)
            for (int i = 0; i < 256; i++)
                if (!(mb.nz_mask & (1u << ((i / 64) * 4 + (i % 16) / 4))) && (i % 4 || (i / 16) % 4))
                    mb.coef_y[i] = 0;
        // Both paths transform in place, so the copy is taken once the input is final and before
        // either path runs.
        s264d_mb want = mb;
        s264d_residual(ctx.get(), &want);
        exported_residual(*ctx, mb);
        ASSERT_EQ(0, memcmp(want.coef_y, mb.coef_y, sizeof mb.coef_y)) << round;
        if (mb.cbp_chroma) {
            ASSERT_EQ(0, memcmp(want.coef_cb, mb.coef_cb, sizeof mb.coef_cb)) << round;
            ASSERT_EQ(0, memcmp(want.coef_cr, mb.coef_cr, sizeof mb.coef_cr)) << round;
        }
    }
}

TEST(S264Kernels, ChromaDcOnlyAndPerPlaneTransforms)
{
    // Only the DC is scaled and every chroma block becomes flat.
    int16_t cb[64] = {}, cr[64] = {};
    // The DCs of an 8-wide chroma plane sit at 0, 4, 32 and 36. The 2x2 transform turns 4 and 1
    // into 5 and 3, which scale to 50 and 30.
    cb[0] = 4, cb[4] = 1, cb[9] = 3;  // cb[9] is AC: not scaled with ac 0
    cr[36] = -2;
    const int shift[2] = {1, 2};
    s264_dq_c(cb, cr, shift, s264_tbl_dq_scale[0], s264_tbl_dq_scale[3], 0);
    EXPECT_EQ(cb[0], ((5 * 160) << 1) >> 5);
    EXPECT_EQ(cb[4], ((3 * 160) << 1) >> 5);
    EXPECT_EQ(cb[9], 3);
    EXPECT_EQ(cr[36], ((-2 * 224) << 2) >> 5);
    s264_it_c(cb, cr, 0);
    for (int i = 0; i < 64; i++) {
        // blk is the DC index of the block holding i: 45 gives 32 + 4 = 36. The unscaled 3 at
        // cb[9] must therefore have been overwritten by its block's DC.
        const int blk = (i / 32) * 32 + ((i % 8) / 4) * 4;
        EXPECT_EQ(cb[i], cb[blk]);
        EXPECT_EQ(cr[i], cr[blk]);
    }
    // Per plane: Cb transformed, Cr filled from its DC.
    int16_t a[64], b[64], a2[64], b2[64], b0[64];
    std::mt19937 rng(5);
    for (int i = 0; i < 64; i++)
        a[i] = static_cast<int16_t>(rng() % 200) - 100, b[i] = static_cast<int16_t>(rng() % 200) - 100;
    memcpy(a2, a, sizeof a), memcpy(b2, b, sizeof b), memcpy(b0, b, sizeof b);
    // Bit 0 of the mask stands for Cb. The DCs of Cr have to be read from b0, since b is
    // overwritten here.
    s264_it_c2(a, b, 1);
    s264_it_c(a2, b2, 1);
    EXPECT_EQ(0, memcmp(a, a2, sizeof a));
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(b[i], b0[(i / 32) * 32 + ((i % 8) / 4) * 4]) << i;
}

TEST(S264Kernels, Recon16x16EqualsTheAddKernelPerBlock)
{
    std::mt19937 rng(16);
    for (int round = 0; round < 200; round++) {
        int16_t coef[256];
        uint8_t pred[256];
        for (int i = 0; i < 256; i++)
            coef[i] = static_cast<int16_t>(rng()), pred[i] = static_cast<uint8_t>(rng());
        const uint32_t mask = rng() & 0xffff;
        const int stride = 40;
        // The block starts at row 2, column 8, and the whole buffers are compared, so a write
        // outside the 16x16 area on any side shows up.
        std::vector<uint8_t> got(20 * stride, 0x5a), want(20 * stride, 0x5a);
        s264_recon_16x16_l_cbp(coef, pred, mask, stride, got.data() + 2 * stride + 8);
        uint8_t *w = want.data() + 2 * stride + 8;
        for (int y = 0; y < 16; y++)
            memcpy(w + y * stride, pred + 16 * y, 16);
        // The prediction is laid down first, then residuals are added where a bit is set. Bit 6
        // takes coefficients from index 72 and adds them at row 4, column 8.
        for (int r = 0; r < 16; r++)
            if (mask & (1u << r))
                s264_add_portable(coef + (r >> 2) * 64 + (r & 3) * 4, 16, w + (r >> 2) * 4 * stride + (r & 3) * 4,
                                  stride, 4);
        ASSERT_EQ(got, want) << round;
    }
}

// ---- predictor slots against the table of their neighbours ----

// A neighbour: macroblock (0 current, 'A' left, 'B' above, 'C' above-right,
// 'D' above-left) and its block; -1: none.
struct nref {
    char mb;
    int blk;
};
// d is looked at only when c is unavailable. cut names a neighbour whose vector is taken outright
// if its reference matches, before the general rules.
struct slot_row {
    int slot;
    nref a, b, c, d;
    int cut;  // 0 none, 1 B at height 8, 2 A, 3 A at height 16, 4 C/D at height 16
};

const nref NONE{0, -1};

// The low four bits of a slot are the raster index of the partition's first 4x4 block. Slots below
// 16 are 4 samples wide, 16 to 31 are 8 wide, and 32 and 40 are 16 wide.
std::vector<slot_row> slot_rows()
{
    std::vector<slot_row> t;
    t.push_back({0, {'A', 3}, {'B', 12}, {'B', 13}, {'D', 15}, 0});
    t.push_back({1, {0, 0}, {'B', 13}, {'B', 14}, NONE, 0});
    t.push_back({2, {0, 1}, {'B', 14}, {'B', 15}, NONE, 0});
    t.push_back({3, {0, 2}, {'B', 15}, {'C', 12}, {'B', 14}, 0});
    for (int s : {4, 8, 12})
        t.push_back({s, {'A', s + 3}, {0, s - 4}, {0, s - 3}, NONE, 0});
    // The block above and to the right of these is decoded later or lies in the macroblock to the
    // right, so C is absent and D stands in.
    for (int s : {5, 7, 11, 13, 15})
        t.push_back({s, {0, s - 1}, {0, s - 4}, NONE, {0, s - 5}, 0});
    for (int s : {6, 9, 10, 14})
        t.push_back({s, {0, s - 1}, {0, s - 4}, {0, s - 3}, NONE, 0});
    t.push_back({16, {'A', 3}, {'B', 12}, {'B', 14}, {'D', 15}, 3});
    t.push_back({18, {0, 1}, {'B', 14}, {'C', 12}, {'B', 13}, 4});
    t.push_back({20, {'A', 7}, {0, 0}, NONE, {'A', 3}, 0});
    t.push_back({28, {'A', 15}, {0, 8}, NONE, {'A', 11}, 0});
    for (int b : {6, 10, 14})
        t.push_back({16 + b, {0, b - 1}, {0, b - 4}, NONE, {0, b - 5}, 0});
    t.push_back({24, {'A', 11}, {0, 4}, {0, 6}, NONE, 0});
    t.push_back({32, {'A', 3}, {'B', 12}, {'C', 12}, {'D', 15}, 1});
    // A 16-wide partition starting at block 8 can only be 8 high, so this cut needs no height
    // test.
    t.push_back({40, {'A', 11}, {0, 4}, NONE, {'A', 7}, 2});
    return t;
}

TEST(S264Kernels, PredictorSlotsFollowTheirNeighbourTable)
{
    const int mbw = 3, w4 = 4 * mbw;
    std::vector<int8_t> ref(32 * mbw * 2);
    std::vector<int16_t> mv(64 * mbw * 2);
    // In a grid three wide and two high, this position has all four neighbouring macroblocks
    // inside the arrays.
    const int cur = mbw + 1;  // macroblock (1, 1)
    const int addr[5] = {cur, cur - 1, cur - mbw, cur - mbw + 1, cur - mbw - 1};
    auto mbi = [](char m) { return m == 0 ? 0 : m == 'A' ? 1 : m == 'B' ? 2 : m == 'C' ? 3 : 4; };
    const int bit[5] = {0, 2, 1, 64, 32};
    const std::vector<slot_row> rows = slot_rows();
    int filled = 0;
    for (int s = 0; s < 48; s++)
        filled += s264_get_pmv[s] != nullptr;
    // The table and the kernel array must both have 26 entries, so a slot added to one alone fails
    // here.
    EXPECT_EQ(filled, 26);
    EXPECT_EQ(static_cast<int>(rows.size()), 26);
    std::mt19937 rng(130);
    for (int round = 0; round < 3000; round++)
        for (const slot_row &row : rows) {
            ASSERT_NE(s264_get_pmv[row.slot], nullptr) << row.slot;
            for (auto &r : ref)
                r = static_cast<int8_t>(static_cast<int>(rng() % 4) - 1);
            for (auto &v : mv)
                v = static_cast<int16_t>(static_cast<int>(rng() % 64) - 32);
            const int avail = static_cast<int>(rng() & (1 | 2 | 32 | 64));
            const int list = static_cast<int>(rng() & 1);
            const int height = (rng() & 1) ? 16 : 8;
            const int blk = row.slot & 15;
            // Entries hold list 0 and list 1 side by side for a block, 32 per macroblock; vectors
            // use the same index times two.
            const int e0 = 32 * cur + 2 * blk;
            // As an unsigned byte, reference -1 becomes 255, the code an unavailable neighbour
            // also gets, so the two compare equal when the target is unused.
            const unsigned target = static_cast<uint8_t>(ref[e0 + list]);
            struct got {
                bool avail;
                unsigned code;
                int mv[2];
            };
            auto take = [&](nref n) {
                got g{false, 255u, {0, 0}};
                if (n.blk < 0)
                    return g;
                const int m = mbi(n.mb);
                if (m && !(avail & bit[m]))
                    return g;
                const int e = 32 * addr[m] + 2 * n.blk + list;
                g.avail = true;
                g.code = static_cast<uint8_t>(ref[e]);
                // An available neighbour that does not use this list keeps a zero vector, whatever
                // the random array holds there, yet still counts as available.
                if (g.code != 255u)
                    g.mv[0] = mv[2 * e], g.mv[1] = mv[2 * e + 1];
                return g;
            };
            const got a = take(row.a), b = take(row.b);
            got c = take(row.c);
            if (!c.avail)
                c = take(row.d);
            int want[2];
            // The order matters: the directional cut comes first, then A alone when B and C are
            // both unavailable, then a single matching reference, and the median last. A may
            // itself be unavailable, in which case the prediction is zero.
            const got *pick = nullptr;
            if (row.cut == 1 && height == 8 && b.code == target)
                pick = &b;
            else if ((row.cut == 2 || (row.cut == 3 && height == 16)) && a.code == target)
                pick = &a;
            else if (row.cut == 4 && height == 16 && c.code == target)
                pick = &c;
            else if (!b.avail && !c.avail)
                pick = &a;
            else if ((a.code == target) + (b.code == target) + (c.code == target) == 1)
                pick = a.code == target ? &a : b.code == target ? &b : &c;
            if (pick) {
                want[0] = pick->mv[0], want[1] = pick->mv[1];
            } else {
                // This is the median of three: 5, -3 and 9 give max(-3, min(5, 9)) = 5.
                for (int k = 0; k < 2; k++)
                    want[k] = std::max(std::min(a.mv[k], b.mv[k]), std::min(std::max(a.mv[k], b.mv[k]), c.mv[k]));
            }
            int16_t out[4] = {0x7777, 0x7777, 0x7777, 0x7777};
            // The pointers address the list 0 entry of the current block, with the list passed
            // separately. The result goes to out[1] and out[2], between two guards.
            s264_get_pmv[row.slot](w4, avail, ref.data() + e0, mv.data() + 2 * e0, list, out + 1, height);
            ASSERT_EQ(out[1], want[0]) << "slot " << row.slot << " round " << round;
            ASSERT_EQ(out[2], want[1]) << "slot " << row.slot << " round " << round;
            ASSERT_EQ(out[0], 0x7777);
            ASSERT_EQ(out[3], 0x7777);
        }
}

// ---- 16x16 half samples, average, copy ----

TEST(S264Kernels, HalfSampleAverageAndCopyKernels)
{
    std::mt19937 rng(132);
    const int stride = 48, rows = 28;
    std::vector<uint8_t> src(stride * rows);
    for (auto &v : src)
        v = static_cast<uint8_t>(rng());
    const uint8_t *g = src.data() + 4 * stride + 8;  // the block's integer sample (0, 0)
    struct {
        // These kernels take the address of the first filter tap, two samples before the block in
        // the filtered direction, hence dx and dy. fx and fy are quarter-sample offsets, so 2 is a
        // half sample.
        void (*fn)(const uint8_t *, int, uint8_t *);
        int dx, dy, fx, fy;
    } const cases[3] = {{compute_hpel_h_mb, -2, 0, 2, 0}, {compute_hpel_v_mb, 0, -2, 0, 2}, {compute_hpel_d_mb, -2, -2, 2, 2}};
    for (const auto &k : cases) {
        std::vector<uint8_t> got(stride * 20, 0xc3), want(stride * 20, 0xc3);
        // A single stride serves source and destination, so the output buffers use the source's
        // 48.
        k.fn(g + k.dy * stride + k.dx, stride, got.data() + 2 * stride + 4);
        s264_mc_luma_ref(want.data() + 2 * stride + 4, stride, g, stride, 16, 16, k.fx, k.fy);
        EXPECT_EQ(got, want) << k.fx << k.fy;
    }
    for (int w : {16, 8, 4})
        for (int h : {4, 8, 16, 5}) {
            // The destination stride of 32 differs from the source's 48, so mixing up the two
            // would change the result.
            std::vector<uint8_t> got(32 * 20, 0x3c), want(32 * 20, 0x3c), cp(32 * 20, 0x3c), cpw(32 * 20, 0x3c);
            const uint8_t *a = src.data() + 3, *b = src.data() + 5 * stride + 1;
            avg_pel_new(a, b, got.data() + 32 + 4, stride, 32, w, h);
            // The average rounds halves up: 1 and 2 give (1 + 2 + 1) >> 1 = 2.
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    want[32 + 4 + 32 * y + x] = static_cast<uint8_t>((a[y * stride + x] + b[y * stride + x] + 1) >> 1);
            EXPECT_EQ(got, want) << w << "x" << h;
            // Height 5 exercises the average alone; the copy kernel is checked for multiples of
            // four.
            if (h % 4)
                continue;
            copy_pel_new(b, cp.data() + 32 + 4, stride, 32, w, h);
            for (int y = 0; y < h; y++)
                memcpy(cpw.data() + 32 + 4 + 32 * y, b + y * stride, static_cast<size_t>(w));
            EXPECT_EQ(cp, cpw) << w << "x" << h;
        }
}

}  // namespace
