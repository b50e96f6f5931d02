// RealVideo 3.0 loop filter: the NEON edge kernel against its reference,
// strengths by quantiser and macroblock, untouched borders.
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "srvxxt_dsp.h"
#include "srvxxtd_dbf.h"
#include "srvxxtd_dbf_rv9.h"

namespace {

// Checks the loop filters at two levels. The first two tests feed random edges to the reference
// and SIMD kernels and demand byte-identical buffers, with fixed seeds so that a failing case
// number can be replayed. The others filter small whole pictures through
// srvxxtd_deblock_rv8_planes, with Pic holding the planes, quantisers and block patterns. Each of
// those reuses one srvxxtd_db, initialised before its first run, and because filtering is in place
// they copy or repaint the samples around each run.
TEST(SrvxxtDsp, Rv8EdgeFilterMatchesReference)
{
    const srvxxt_dsp &ref = *srvxxt_dsp_ref(), &simd = *srvxxt_dsp_simd();
    std::mt19937 rng(11);
    for (int it = 0; it < 2000; ++it) {
        // Widths are multiples of 8 from 8 to 48. Six rows with the edge above row 3 leave three
        // rows on each side, and the up to 8 spare bytes of each row are compared too.
        const int width = 8 * (1 + int(rng() % 6)), stride = width + int(rng() % 9);
        std::vector<uint8_t> a(static_cast<size_t>(stride) * 6), str(static_cast<size_t>(width));
        // Every third case stays within 120..135 to exercise small steps across the edge, which
        // are rare in the full-range noise of the others.
        for (auto &v : a) v = uint8_t(it % 3 ? rng() : 120 + rng() % 16);
        for (auto &v : str) v = uint8_t(rng() % 7);
        std::vector<uint8_t> b = a;
        ref.dbf_h_rv8(a.data() + 3 * stride, stride, width, str.data());
        simd.dbf_h_rv8(b.data() + 3 * stride, stride, width, str.data());
        ASSERT_EQ(a, b) << "case " << it;
    }
}

// The 4.0 segment kernels over every quantiser's thresholds and clips,
// dither offsets, luma and chroma, strong allowed or not, samples from
// noise to near-flat steps (so every path runs), odd strides; the whole
// buffer, guard bytes included, must come out the same, and nothing
// outside p2..q2 of the four lines may change.
TEST(SrvxxtDsp, Rv9SegmentFiltersMatchReference)
{
    const srvxxt_dsp &ref = *srvxxt_dsp_ref(), &simd = *srvxxt_dsp_simd();
    std::mt19937 rng(17);
    int changed = 0, strong = 0, one_sided = 0;
    for (int it = 0; it < 24000; ++it) {
        // The lowest bit picks the direction and the next five the quantiser, so 64 consecutive
        // cases cover all 32 quantisers both ways; case 37 is vertical with quantiser 18.
        const int vert = it & 1;
        const int q = (it >> 1) % 32;
        srvxxt_rv9_thr t;
        t.alpha = srvxxt_tbl_rv9_alpha[q];
        t.beta = srvxxt_tbl_rv9_beta[q];
        t.chroma = int32_t(rng() % 2);
        // This groups as (chroma || random) ? 3 : 4, so chroma always gets 3 while luma gets
        // either factor.
        t.beta2 = t.beta * (t.chroma || rng() % 2 ? 3 : 4);
        const int32_t dith = int32_t(rng() % 13);
        const int32_t clip_p = srvxxt_tbl_rv9_clip[rng() % 3][rng() % 32];
        const int32_t clip_q = srvxxt_tbl_rv9_clip[rng() % 3][rng() % 32];
        const int32_t strong_ok = int32_t(rng() % 4 != 0);
        // Across the edge 8 samples (p3..q3), along it 4 lines; guard of 3
        // around, odd strides.
        const int across_len = 8 + 6, along_len = 4 + 6;
        const int w = vert ? across_len : along_len, h = vert ? along_len : across_len;
        const int stride = w + int(rng() % 7);
        std::vector<uint8_t> a(size_t(stride) * size_t(h));
        const int mode = int(rng() % 4);
        const int base = int(rng() % 256), step = int(rng() % 9) - 4, noise = 1 + int(rng() % 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < stride; ++x) {
                const int across = vert ? x : y;
                // Index 7 across the edge is q0, so the step falls between p0 and q0. With base
                // 100, step -4 and noise 1 the p side is 100 and the q side 96.
                int s = mode == 0 ? int(rng() % 256) : base + (across >= 7 ? step : 0) + int(rng() % noise);
                if (mode == 3) s = base + (across >= 7 ? step * 3 : 0) + int(rng() % (8 * noise));
                a[size_t(y * stride + x)] = uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
            }
        uint8_t *q0a = a.data() + (vert ? 3 * stride + 7 : 7 * stride + 3);
        const int32_t s_ = vert ? 1 : stride, l_ = vert ? stride : 1;
        // Sums p1 - p0 and q1 - q0 over the four lines. This has to happen before the kernels run,
        // since they overwrite the samples. A side passes below 4 * beta: with beta 3, a sum of 11
        // passes and 12 does not.
        int sp = 0, sq = 0;
        for (int i = 0; i < 4; ++i) {
            sp += q0a[i * l_ - 2 * s_] - q0a[i * l_ - s_];
            sq += q0a[i * l_ + s_] - q0a[i * l_];
        }
        const int fp = std::abs(sp) < 4 * t.beta, fq = std::abs(sq) < 4 * t.beta;
        const std::vector<uint8_t> orig = a;
        std::vector<uint8_t> b = a;
        uint8_t *q0b = b.data() + (q0a - a.data());
        (vert ? ref.dbf_4v_rv9 : ref.dbf_4h_rv9)(q0a, stride, &t, dith, clip_p, clip_q, strong_ok);
        (vert ? simd.dbf_4v_rv9 : simd.dbf_4h_rv9)(q0b, stride, &t, dith, clip_p, clip_q, strong_ok);
        ASSERT_EQ(a, b) << "case " << it << (vert ? " vertical" : " horizontal") << " q " << q;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < stride; ++x) {
                const int across = vert ? x : y, along = vert ? y : x;
                // Across the edge 4..9 are p2..q2, and along it 3..6 are the four lines. p3 and
                // q3, at 3 and 10, fall outside and must keep their values.
                if (across >= 4 && across < 10 && along >= 3 && along < 7) continue;
                ASSERT_EQ(orig[size_t(y * stride + x)], b[size_t(y * stride + x)]) << "guard, case " << it;
            }
        if (a != orig) {
            ++changed;
            one_sided += fp != fq;
            // Three steps before q0 lies p2. A change in one line is enough, and the break counts
            // the case once.
            for (int i = 0; i < 4; ++i)
                if (q0a[i * l_ - 3 * s_] != orig[size_t(q0a - a.data()) + size_t(i * l_ - 3 * s_)]) {
                    ++strong;
                    break;
                }
        }
    }
    // Matching buffers would prove little if the kernels rarely changed anything, so these floors
    // demand enough cases that were filtered, that moved p2, and that had exactly one side under
    // the threshold.
    EXPECT_GT(changed, 4000);
    EXPECT_GT(strong, 200);
    EXPECT_GT(one_sided, 200);
}

// A zero-filled 4:2:0 picture with one quantiser and one block pattern per macroblock. Rows carry
// 8 extra luma or 4 extra chroma bytes, so the stride differs from the width and stray writes can
// be seen.
struct Pic {
    int cols, rows, ys, cs;
    std::vector<uint8_t> y, u, v;
    std::vector<uint16_t> tq;
    std::vector<uint32_t> cbp;
    Pic(int c, int r, int q) : cols(c), rows(r), ys(c * 16 + 8), cs(c * 8 + 4)
    {
        y.assign(size_t(ys) * size_t(r * 16), 0);
        u.assign(size_t(cs) * size_t(r * 8), 0);
        v = u;
        tq.assign(size_t(c * r), uint16_t(q));
        // All 24 block bits are set, so every block counts as coded until a test clears a pattern.
        cbp.assign(size_t(c * r), 0xFFFFFFu);
    }
    int run(srvxxtd_db *db)
    {
        return srvxxtd_deblock_rv8_planes(db, y.data(), u.data(), v.data(), ys, cs, cols, rows, tq.data(),
                                          cbp.data(), 1);
    }
};

TEST(SrvxxtdDeblockRv8, QuantiserTenAndBelowIsUnfiltered)
{
    srvxxtd_db db;
    srvxxtd_db_init(&db);
    std::mt19937 rng(3);
    for (int q : {0, 5, 10}) {
        Pic p(3, 2, q);
        for (auto &s : p.y) s = uint8_t(rng());
        for (auto &s : p.u) s = uint8_t(rng());
        const auto y0 = p.y, u0 = p.u;
        ASSERT_EQ(0, p.run(&db));
        EXPECT_EQ(1, db.luma_zero);
        EXPECT_EQ(1, db.chroma_zero);
        EXPECT_EQ(y0, p.y);
        EXPECT_EQ(u0, p.u);
    }
    // 11 filters.
    Pic p(3, 2, 11);
    for (auto &s : p.y) s = uint8_t(rng());
    const auto y0 = p.y;
    ASSERT_EQ(0, p.run(&db));
    EXPECT_NE(y0, p.y);
    srvxxtd_db_free(&db);
}

TEST(SrvxxtdDeblockRv8, MacroblockEdgeTakesTheCurrentStrength)
{
    srvxxtd_db db;
    srvxxtd_db_init(&db);
    // Two flat macroblocks, 50 | 90, quantisers 31 (strength 5) and 12 (1):
    // the edge is filtered with the right macroblock's strength.
    Pic p(2, 1, 31);
    p.tq[1] = 12;
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 32; ++x) p.y[size_t(r * p.ys + x)] = x < 16 ? 50 : 90;
    ASSERT_EQ(0, p.run(&db));
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 32; ++x) {
            // Both halves are flat, so columns 15 and 16 hold the only difference. Strength 1
            // limits the change to 1, giving 51 and 89; the left macroblock's strength 5 would
            // give 55 and 85.
            const int want = x == 15 ? 51 : x == 16 ? 89 : x < 16 ? 50 : 90;
            ASSERT_EQ(want, p.y[size_t(r * p.ys + x)]) << x << "," << r;
        }
    // Swapped quantisers: strength 5 clips d = 15 to 5.
    p.tq[0] = 12, p.tq[1] = 31;
    // Repainted because the previous run left 51 and 89 at the edge.
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 32; ++x) p.y[size_t(r * p.ys + x)] = x < 16 ? 50 : 90;
    ASSERT_EQ(0, p.run(&db));
    EXPECT_EQ(55, p.y[15]);
    EXPECT_EQ(85, p.y[16]);
    // An uncoded block takes its coded neighbour's strength; none coded: 0.
    p.cbp[1] = 0;
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 32; ++x) p.y[size_t(r * p.ys + x)] = x < 16 ? 50 : 90;
    ASSERT_EQ(0, p.run(&db));
    EXPECT_EQ(51, p.y[15]); // left macroblock's strength (quantiser 12)
    p.cbp[0] = 0;
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 32; ++x) p.y[size_t(r * p.ys + x)] = x < 16 ? 50 : 90;
    // With neither side coded the edge has no strength, so 50 stays although both quantisers are
    // above 10.
    ASSERT_EQ(0, p.run(&db));
    EXPECT_EQ(50, p.y[15]);
    srvxxtd_db_free(&db);
}

TEST(SrvxxtdDeblockRv8, BordersStayAndMapsGrow)
{
    srvxxtd_db db;
    srvxxtd_db_init(&db);
    std::mt19937 rng(5);
    // The same db meets pictures 16, 64 and 32 samples square, so its maps have to cope with a
    // larger picture after a smaller one and then a smaller one again.
    for (int size : {1, 4, 2}) {
        Pic p(size, size, 31);
        for (auto &s : p.y) s = uint8_t(rng());
        for (auto &s : p.u) s = uint8_t(rng());
        const auto y0 = p.y, u0 = p.u;
        ASSERT_EQ(0, p.run(&db));
        const int w = size * 16, h = size * 16;
        // No edge at the picture's sides: the corner samples out of reach
        // of every inner edge and the padding stay.
        for (int r = 0; r < 3; ++r)
            for (int x = 0; x < 3; ++x) {
                // Index a walks the top-left corner and b its mirror image in the bottom-right:
                // for size 1, r = x = 0 pairs sample (0, 0) with (15, 15).
                const size_t a = size_t(r * p.ys + x), b = size_t((h - 1 - r) * p.ys + w - 1 - x);
                EXPECT_EQ(y0[a], p.y[a]);
                EXPECT_EQ(y0[b], p.y[b]);
            }
        for (int r = 0; r < h; ++r)
            for (int x = w; x < p.ys; ++x) EXPECT_EQ(y0[size_t(r * p.ys + x)], p.y[size_t(r * p.ys + x)]);
        if (size > 1) {
            EXPECT_NE(y0, p.y);
        }
        for (int r = 0; r < 3; ++r) EXPECT_EQ(u0[size_t(r * p.cs)], p.u[size_t(r * p.cs)]);
    }
    srvxxtd_db_free(&db);
    // Zero columns leave the quantiser and pattern arrays empty, and the call is expected to
    // return -1.
    Pic bad(0, 1, 31);
    EXPECT_EQ(-1, bad.run(&db));
}

} // namespace
