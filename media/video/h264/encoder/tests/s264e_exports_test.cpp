// The encoder's exported helpers that its picture loop does not call:
// the plane buffers, the 16x16 and 16x8 vector predictors (against the
// decoder's predictor on random neighbourhoods), and the
// quantise-dequantise steps (hand-worked values, and the same levels as
// the encoder's own macroblock quantiser).
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../s264e_dsp.h"
#include "../s264e_int.h"

namespace {

TEST(S264eExports, PlaneBuffersBorderedAndPlain)
{
    s264_picbuf p;
    memset(&p, 0x5a, sizeof p);
    ASSERT_EQ(0, s264e_picbuff_alloc(&p, 48, 32));
    EXPECT_EQ(48 + 64, p.fb.stride_y);
    EXPECT_EQ(24 + 32, p.fb.stride_c);
    EXPECT_EQ(p.fb.alloc_y + 32 * p.fb.stride_y + 32, p.fb.y);
    EXPECT_EQ(p.fb.alloc_cb + 16 * p.fb.stride_c + 16, p.fb.cb);
    EXPECT_EQ(p.fb.alloc_cr + 16 * p.fb.stride_c + 16, p.fb.cr);
    EXPECT_EQ(48, p.fb.width);
    EXPECT_EQ(32, p.fb.height);
    EXPECT_EQ(24, p.fb.width_c);
    EXPECT_EQ(16, p.fb.height_c);
    // Distinct samples, then the border from the edges: every border
    // sample equals the nearest visible one.
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 48; x++)
            p.fb.y[y * p.fb.stride_y + x] = static_cast<uint8_t>(3 * x + 7 * y);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++)
            p.fb.cr[y * p.fb.stride_c + x] = static_cast<uint8_t>(x + 11 * y);
    s264e_picbuff_expand(&p);
    auto clampi = [](int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; };
    for (int y = -32; y < 64; y++)
        for (int x = -32; x < 80; x++)
            ASSERT_EQ(p.fb.y[y * p.fb.stride_y + x], static_cast<uint8_t>(3 * clampi(x, 0, 47) + 7 * clampi(y, 0, 31)))
                << x << "," << y;
    for (int y = -16; y < 32; y++)
        for (int x = -16; x < 40; x++)
            ASSERT_EQ(p.fb.cr[y * p.fb.stride_c + x], static_cast<uint8_t>(clampi(x, 0, 23) + 11 * clampi(y, 0, 15)))
                << x << "," << y;
    s264e_picbuff_free(&p);
    const s264_picbuf zero{};
    EXPECT_EQ(0, memcmp(&p, &zero, sizeof p));
    s264e_picbuff_free(&p);  // a cleared record is accepted

    ASSERT_EQ(0, s264e_picbuf_alloc_no_pad(&p, 50, 22));
    EXPECT_EQ(50, p.fb.stride_y);
    EXPECT_EQ(25, p.fb.stride_c);
    EXPECT_EQ(p.fb.alloc_y, p.fb.y);
    s264e_picbuff_expand(&p);  // no border: nothing to fill, nothing written outside
    s264e_picbuff_free(&p);

    // Sizes the border fill cannot take are refused with nothing kept.
    EXPECT_EQ(-1, s264e_picbuff_alloc(&p, 50, 32));
    EXPECT_EQ(nullptr, p.fb.alloc_y);
    EXPECT_EQ(-1, s264e_picbuff_alloc(&p, 48, 0));
    EXPECT_EQ(-1, s264e_picbuff_alloc(nullptr, 48, 32));
}

TEST(S264eExports, IntraScratchLivesWithTheHandle)
{
    s264_init();
    vcodec_cdsc c;
    memset(&c, 0, sizeof c);
    c.word[S264E_CFG_WIDTH] = 64;
    c.word[S264E_CFG_HEIGHT] = 48;
    c.word[S264E_CFG_QP] = 26;
    c.word[S264E_CFG_FRAMERATE] = 30;
    c.word[S264E_CFG_REF_FRAMES] = 1;
    int err = 0;
    s264e_ctx *h = s264e_create(&c, &err);
    ASSERT_NE(nullptr, h) << err;
    EXPECT_NE(nullptr, h->ipred_scratch);
    s264e_delete(h);  // freed with the rest (the sanitizers see a leak otherwise)
}

// A neighbour entry as the decoder's arrays hold it.
struct nb_entry {
    int8_t ref;
    int16_t mv[2];
};

// Random 3x2-macroblock neighbourhood around macroblock 4 (row 1, column
// 1): the decoder's predictor against the encoder's from the same A, B, C.
TEST(S264eExports, PredictorsEqualTheDecodersSlots)
{
    std::mt19937 rng(5);
    auto dec = std::make_unique<s264d_ctx>();
    std::vector<int8_t> refs(32 * 6);
    std::vector<int16_t> mvs(64 * 6);
    dec->mb_w = 3;
    dec->mb_ref = refs.data();
    dec->mb_mv = mvs.data();
    s264d_mb mb{};
    mb.mb_addr = 4;
    mb.mb_x = 1;
    mb.mb_y = 1;
    auto entry = [&](int addr, int blk) {
        return nb_entry{refs[32 * addr + 2 * blk], {mvs[64 * addr + 4 * blk], mvs[64 * addr + 4 * blk + 1]}};
    };
    const nb_entry none{-1, {0, 0}};
    for (int trial = 0; trial < 4000; trial++) {
        for (size_t i = 0; i < refs.size(); i++)
            refs[i] = static_cast<int8_t>(static_cast<int>(rng() % 3) - 1);
        for (auto &v : mvs)
            v = static_cast<int16_t>(static_cast<int>(rng() % 9) - 4);  // small range: ties and matches
        mb.avail = static_cast<uint16_t>((rng() & 1) | (rng() & 2) | (rng() & 32) | (rng() & 64));
        const bool left = mb.avail & 2, up = mb.avail & 1, ur = mb.avail & 64, ul = mb.avail & 32;
        const nb_entry a = left ? entry(3, 3) : none, b = up ? entry(1, 12) : none;
        const nb_entry c = ur ? entry(2, 12) : ul ? entry(0, 15) : none;
        auto call = [&](const nb_entry &na, const nb_entry &nb, const nb_entry &nc, int median, int part,
                        int16_t out[2]) {
            const int8_t r[4] = {na.ref, nb.ref, nc.ref, 0};
            const int16_t m[3][2] = {{na.mv[0], na.mv[1]}, {nb.mv[0], nb.mv[1]}, {nc.mv[0], nc.mv[1]}};
            if (part < 0)
                s264e_vlc_get_pmv_16x16(r, m, median, out);
            else
                s264e_vlc_get_pmv_16x8(part, r, m, median, out);
        };
        int want[2];
        int16_t got[2];
        s264d_pmv_part(dec.get(), &mb, 0, 0, 4, 0, want);
        call(a, b, c, up || ur || ul, -1, got);
        ASSERT_EQ(want[0], got[0]) << "16x16, trial " << trial;
        ASSERT_EQ(want[1], got[1]) << "16x16, trial " << trial;
        s264d_pmv_part(dec.get(), &mb, 0, 0, 4, 1, want);
        call(a, b, c, up || ur || ul, 0, got);
        ASSERT_EQ(want[0], got[0]) << "16x8 upper, trial " << trial;
        ASSERT_EQ(want[1], got[1]) << "16x8 upper, trial " << trial;
        // Lower partition: A left block 11, B the upper partition (block
        // 4, with the target reference 0), C always D: left block 7.
        for (int k = 0; k < 8; k++)
            refs[32 * 4 + 2 * k] = 0;
        s264d_pmv_part(dec.get(), &mb, 0, 2, 4, 1, want);
        call(left ? entry(3, 11) : none, entry(4, 4), left ? entry(3, 7) : none, 1, 1, got);
        ASSERT_EQ(want[0], got[0]) << "16x8 lower, trial " << trial;
        ASSERT_EQ(want[1], got[1]) << "16x8 lower, trial " << trial;
    }
}

// Quantiser multipliers (raster) and dequantisation scales of QP % 6.
struct qp_rows {
    int16_t q[16];
    int16_t dq[4];
};

qp_rows rows_of(int m)
{
    static const int16_t kMF[6][3] = {{13107, 8066, 5243}, {11916, 7490, 4660}, {10082, 6554, 4194},
                                      {9362, 5825, 3647},  {8192, 5243, 3355}, {7282, 4559, 2893}};
    static const int16_t kV[6][4] = {{160, 208, 208, 256}, {176, 224, 224, 288}, {208, 256, 256, 320},
                                     {224, 288, 288, 368}, {256, 320, 320, 400}, {288, 368, 368, 464}};
    qp_rows r;
    for (int p = 0; p < 16; p++) {
        const int x = p & 3, y = p >> 2;
        r.q[p] = kMF[m][(x | y) & 1 ? ((x & y & 1) ? 2 : 1) : 0];
    }
    memcpy(r.dq, kV[m], sizeof r.dq);
    return r;
}

TEST(S264eExports, QuantiseDequantiseHandWorked)
{
    // QP 28: QP / 6 = 4, QP % 6 = 4; P-slice offset 2^19 / 6.
    const qp_rows r = rows_of(4);
    const int f = (1 << 19) / 6;
    int16_t coef[256] = {0};
    coef[0] = 1000;    // block 0, position 0: (87381 + 1000 * 8192) >> 19 = 15
    coef[1] = -300;    // position 1 (b): -((87381 + 300 * 5243) >> 19) = -3
    coef[16 + 1] = 1;  // position 5 (c): 0
    coef[4] = 999;     // block 1 (raster x 4), position 0: 15
    int16_t levels[256];
    uint8_t counts[16], runs[256];
    s264e_qdq_l(coef, 4, r.dq, r.q, f, 0, levels, counts, runs);
    EXPECT_EQ(2, counts[0]);
    EXPECT_EQ(15, levels[0]);
    EXPECT_EQ(-3, levels[1]);
    EXPECT_EQ(0, runs[0]);
    EXPECT_EQ(0, runs[1]);
    EXPECT_EQ(1, counts[1]);
    EXPECT_EQ(0, counts[2]);
    // Dequantised in place: level x scale << 4, then (+ 8) >> 4.
    EXPECT_EQ(15 * 256, coef[0]);
    EXPECT_EQ(-3 * 320, coef[1]);
    EXPECT_EQ(0, coef[17]);
    // first = 1 leaves the DC positions as they were.
    int16_t ac[256] = {0};
    ac[0] = 1234;
    ac[64 * 3 + 4 * 3 + 2] = 700;  // block 15 (raster 15), position 2: scan index 5
    s264e_qdq_l(ac, 4, r.dq, r.q, f, 1, levels, counts, runs);
    EXPECT_EQ(1234, ac[0]);
    EXPECT_EQ(0, counts[0]);
    EXPECT_EQ(1, counts[15]);
    EXPECT_EQ((87381 + 700 * 8192) >> 19, levels[16 * 15]);
    EXPECT_EQ(4, runs[16 * 15]);  // scan 1 to 4 (positions 1, 4, 8, 5) are zero before it

    // Chroma, QP_C 28: DCs 100 in each block of Cb give f0 = 400, the
    // other three 0: (2 * 87381 + 400 * 8192) >> 20 = 3; dequantised
    // back through the 2x2 transform: (3 x 256 << 4) >> 5 = 384 each.
    int16_t cb[64] = {0}, cr[64] = {0};
    cb[0] = cb[4] = cb[32] = cb[36] = 100;
    cr[36] = -5000;  // Cr DCs 0, 0, 0, -5000: all four combinations +-5000
    cr[36 + 8 + 1] = 600;  // Cr block 3, position 5
    int16_t cl[160];
    uint8_t cc[10], cruns[160];
    s264e_qdq_c(cb, cr, 4, r.dq, r.q, f, cl, cc, cruns);
    EXPECT_EQ(1, cc[0]);
    EXPECT_EQ(3, cl[0]);
    EXPECT_EQ(384, cb[0]);
    EXPECT_EQ(384, cb[36]);
    const int big = (2 * f + 5000 * 8192) >> 20;
    EXPECT_EQ(4, cc[1]);
    EXPECT_EQ(-big, cl[16]);
    EXPECT_EQ(big, cl[17]);
    EXPECT_EQ(big, cl[18]);
    EXPECT_EQ(-big, cl[19]);
    EXPECT_EQ((-4 * big * 256 * 16) >> 5, cr[36]);
    EXPECT_EQ(0, cr[0]);
    EXPECT_EQ(1, cc[2 + 4 + 3]);
    EXPECT_EQ((f + 600 * 3355) >> 19, cl[32 + 64 + 48]);
    EXPECT_EQ(3, cruns[32 + 64 + 48]);  // scan 1, 2, 3 before scan 4 (position 5)
    for (int k = 2; k < 9; k++)
        EXPECT_EQ(0, cc[k]) << k;
}

// On random residuals the levels equal those of the encoder's own
// macroblock quantiser (large residuals: no block is decimated).
TEST(S264eExports, QuantiseDequantiseMatchesTheMacroblockPath)
{
    std::mt19937 rng(9);
    std::unique_ptr<s264e_mb> mb(new s264e_mb());
    s264e_ctx ctx{};
    ctx.slice_type = 0;
    for (int trial = 0; trial < 200; trial++) {
        const int qp = static_cast<int>(rng() % 40) + 6;
        *mb = s264e_mb{};
        mb->qp = qp;
        mb->qp_c = s264_tbl_qp_scale_c_w_clip51[qp + 14];
        mb->mb_type = MBT_P16x16;
        for (auto &v : mb->res_y)
            v = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
        for (int k = 0; k < 64; k++) {
            mb->res_cb[k] = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
            mb->res_cr[k] = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
        }
        int16_t coef[256], cb[64], cr[64];
        for (int b = 0; b < 16; b++) {
            int16_t t[16];
            const int bx = b & 3, by = b >> 2;
            s264e_dsp_default().fdct4(mb->res_y + 64 * by + 4 * bx, 16, t);
            for (int p = 0; p < 16; p++)
                coef[64 * by + 16 * (p >> 2) + 4 * bx + (p & 3)] = t[p];
        }
        for (int b = 0; b < 4; b++) {
            int16_t t[16], u[16];
            const int o = 32 * (b >> 1) + 4 * (b & 1);
            s264e_dsp_default().fdct4(mb->res_cb + o, 8, t);
            s264e_dsp_default().fdct4(mb->res_cr + o, 8, u);
            for (int p = 0; p < 16; p++) {
                cb[o + 8 * (p >> 2) + (p & 3)] = t[p];
                cr[o + 8 * (p >> 2) + (p & 3)] = u[p];
            }
        }
        s264e_mb_tqitdq(&ctx, mb.get());
        const qp_rows ry = rows_of(qp % 6), rc = rows_of(mb->qp_c % 6);
        int16_t levels[432];
        uint8_t counts[27], runs[432];
        s264e_qdq_l(coef, qp / 6, ry.dq, ry.q, (1 << (15 + qp / 6)) / 6, 0, levels + 16, counts + 1, runs + 16);
        s264e_qdq_c(cb, cr, mb->qp_c / 6, rc.dq, rc.q, (1 << (15 + mb->qp_c / 6)) / 6, levels + 272, counts + 17,
                    runs + 272);
        auto same = [&](const int16_t *scan, int first, int len, int n, const int16_t *list, const uint8_t *run,
                        int count) {
            ASSERT_EQ(n, count);
            int k = 0, r = 0;
            for (int i = first; i < len; i++) {
                if (!scan[i]) {
                    r++;
                    continue;
                }
                ASSERT_EQ(scan[i], list[k]);
                ASSERT_EQ(r, run[k]);
                k++;
                r = 0;
            }
        };
        for (int z = 0; z < 16; z++)
            if (mb->cbp_luma & (1 << (z >> 2)))
                same(mb->lev_y[z], 0, 16, mb->nz_count[1 + z], levels + 16 + 16 * z, runs + 16 + 16 * z, counts[1 + z]);
        for (int p = 0; p < 2; p++) {
            same(mb->lev_cdc[p], 0, 4, mb->nz_count[17 + p], levels + 272 + 16 * p, runs + 272 + 16 * p, counts[17 + p]);
            for (int b = 0; b < 4; b++)
                if (mb->cbp_chroma == 2)
                    same(mb->lev_cac[p][b], 1, 16, mb->nz_count[19 + 4 * p + b], levels + 304 + 64 * p + 16 * b,
                         runs + 304 + 64 * p + 16 * b, counts[19 + 4 * p + b]);
        }
    }
}

}  // namespace
