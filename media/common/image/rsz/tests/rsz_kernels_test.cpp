#include <vornscmn/simgp_rsz.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "../../rot/tests/plane_buf.h"
#include "../rsz_internal.h"
#include "../rsz_ref.h"
#include "rsz_model.h"

namespace {

using simgp_test::Chan;
using simgp_test::PlaneBuf;

std::vector<uint8_t> up_row(bool m1, std::vector<uint8_t> s, int dw)
{
    const int sw = static_cast<int>(s.size());
    std::vector<uint8_t> o(dw);
    (m1 ? simgp_8b_rsz_up_mode1 : simgp_8b_rsz_up)(s.data(), o.data(), dw, sw, 1, dw / sw,
                                                   dw % sw, sw);
    return o;
}

using V = std::vector<uint8_t>;

TEST(RszKernels, WorkedExamples)
{
    EXPECT_EQ(up_row(false, {10, 20}, 4), (V{10, 15, 20, 20}));
    EXPECT_EQ(up_row(false, {10, 20}, 8), (V{10, 12, 12, 12, 20, 20, 20, 20}));
    EXPECT_EQ(up_row(true, {0, 64}, 8), (V{0, 16, 32, 48, 64, 64, 64, 64}));
    EXPECT_EQ(up_row(false, {0, 30, 60}, 7), (V{0, 15, 30, 45, 60, 60, 60}));
    EXPECT_EQ(up_row(false, {10, 40}, 8), (V{10, 17, 17, 17, 40, 40, 40, 40}));
    EXPECT_EQ(up_row(true, {10, 40}, 8), (V{10, 17, 25, 32, 40, 40, 40, 40}));
    // Same columns through the vertical kernels.
    for (bool m1 : {false, true}) {
        const uint8_t col[2] = {10, 40};
        uint8_t out[8];
        (m1 ? simgp_8b_rsz_up_h_mode1 : simgp_8b_rsz_up_h)(col, out, 1, 2, 8, 4, 0, 1);
        EXPECT_EQ(V(out, out + 8), up_row(m1, {10, 40}, 8));
    }
}

// Shrink by 3 reads only the top-left 2 x 2 of every block; the 4:1
// aligned box reads rows 0 and 2, the non-aligned form all 16.
TEST(RszKernels, ShrinksReadOnlyTheirSamples)
{
    uint8_t src[6 * 6];
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            src[y * 6 + x] = (x % 3 == 2 || y % 3 == 2) ? 255 : 8;
    uint8_t d[4];
    simgp_8b_rsz_down_mult(src, d, 2, 2, 3, 6, 18, 2);
    EXPECT_EQ(V(d, d + 4), (V{8, 8, 8, 8}));

    uint8_t box[4 * 32];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 32; ++x)
            box[y * 32 + x] = (y == 1 || y == 3) ? 200 : 40;
    uint8_t a[8], b[8];
    simgp_8b_rsz_down_4x4(box, a, 8, 1);
    simgp_8b_rsz_down_4x4_non_alignment(box, b, 8, 1, 8);
    EXPECT_EQ(a[0], 40);
    EXPECT_EQ(b[0], 120);
}

// 1280x720 -> 720x404: the fixed 16-to-9 pattern (single samples at 0
// and 7 of every 16, pair means elsewhere) and the row rule of the
// general kernel pick the same samples, so both paths agree here.
TEST(RszKernels, SixteenToNinePattern)
{
    std::mt19937 rng(5);
    PlaneBuf src(1280, 720, 0);
    src.randomize(rng);
    V a(720 * 404), b(720 * 404);
    simgp_8b_rsz_down_non_mult_720p_720x404(src.p(), a.data(), 720, 404, 1, 1280, 1280, 560, 316,
                                            720);
    simgp_8b_rsz_down_non_mult(src.p(), b.data(), 720, 404, 1, 1280, 1280, 560, 316, 720);
    EXPECT_EQ(a, b);
    const uint8_t *s = src.p(); // output row 0 is a single source row (316 < 404)
    EXPECT_EQ(a[0], s[0]);
    EXPECT_EQ(a[1], (s[1] + s[2]) >> 1);
    EXPECT_EQ(a[13], s[23]);
    EXPECT_EQ(a[17], (s[30] + s[31]) >> 1);
    // Row 1 is a double row (632 >= 404): source rows 1 and 2.
    const uint8_t *r1 = s + 1280, *r2 = s + 2560;
    EXPECT_EQ(a[720], (r1[0] + r2[0]) >> 1);
    EXPECT_EQ(a[721], (r1[1] + r1[2] + r2[1] + r2[2]) >> 2);
}

// ---- resizers against the model, every kind ----

struct Kind {
    const char *name;
    int bytes, chans;
    simgp_rsz_plane_fn fn;
};
const Kind kKinds[] = {{"8b", 1, 1, simgp_rsz_8b},
                       {"8b8b", 2, 2, simgp_rsz_8b8b},
                       {"5b6b5b", 2, 3, simgp_rsz_5b6b5b},
                       {"8b8b8b", 3, 3, simgp_rsz_8b8b8b},
                       {"8b8b8b8b", 4, 4, simgp_rsz_8b8b8b8b}};

int get_chan(const Kind &k, const uint8_t *e, int c)
{
    if (k.chans == 3 && k.bytes == 2) {
        const int v = e[0] | e[1] << 8;
        return c == 0 ? v >> 11 : c == 1 ? (v >> 5) & 63 : v & 31;
    }
    return e[c];
}

Chan chan_of(const Kind &k, const PlaneBuf &p, int w, int h, int c)
{
    Chan out(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out[y][x] = get_chan(k, p.row(y) + x * k.bytes, c);
    return out;
}

struct Case {
    int sw, sh, dw, dh;
};
const Case kCases[] = {
    {64, 48, 32, 24},  {60, 45, 20, 15},  {61, 47, 23, 17}, {50, 40, 37, 31}, {17, 13, 34, 26},
    {17, 13, 51, 40},  {9, 7, 40, 33},    {40, 30, 40, 60}, {40, 30, 80, 30}, {64, 24, 32, 48},
    {31, 29, 62, 11},  {16, 16, 16, 16},  {3, 2, 200, 150}, {5, 9, 5, 4},     {33, 8, 70, 8},
    {100, 90, 13, 90}, {48, 48, 6, 6},    {7, 5, 3, 2},     {12, 10, 13, 11}, {2, 2, 150, 140},
};

TEST(RszResizers, MatchModelEveryKind)
{
    std::mt19937 rng(11);
    for (const Kind &k : kKinds)
        for (const Case &c : kCases)
            for (int mode : {0, SIMGP_RSZ_MODE1}) {
                PlaneBuf src(c.sw * k.bytes, c.sh, mode ? 0 : 6, 0), dst(c.dw * k.bytes, c.dh, 10);
                src.randomize(rng);
                std::vector<uint8_t> scratch(static_cast<size_t>(c.dw) * k.bytes * c.sh + 64, 0xEE);
                ASSERT_EQ(k.fn(src.p(), c.sw, c.sh, c.dw, c.dh, dst.p(), scratch.data(), src.stride,
                               dst.stride, mode),
                          0);
                ASSERT_TRUE(dst.outside_intact()) << k.name;
                for (int ch = 0; ch < k.chans; ++ch) {
                    const Chan want = simgp_test::model_resize(chan_of(k, src, c.sw, c.sh, ch), c.dw,
                                                               c.dh, mode == SIMGP_RSZ_MODE1);
                    ASSERT_EQ(chan_of(k, dst, c.dw, c.dh, ch), want)
                        << k.name << " " << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh
                        << " mode " << mode << " channel " << ch;
                }
            }
}

TEST(RszResizers, RefuseNonPositiveSizes)
{
    uint8_t b[16] = {};
    for (const Kind &k : kKinds) {
        EXPECT_EQ(k.fn(b, 0, 2, 2, 2, b, b, 8, 8, 0), -1);
        EXPECT_EQ(k.fn(b, 2, 2, 2, -1, b, b, 8, 8, 0), -1);
    }
}

// The mode word only matters when a direction enlarges.
TEST(RszResizers, ModeWordOnlyAffectsEnlarging)
{
    std::mt19937 rng(2);
    PlaneBuf src(50, 40, 0);
    src.randomize(rng);
    std::vector<uint8_t> scr(200 * 40);
    PlaneBuf a(30, 20, 0), b(30, 20, 0), c(200, 120, 0), d(200, 120, 0);
    simgp_rsz_8b(src.p(), 50, 40, 30, 20, a.p(), scr.data(), 50, 30, 0);
    simgp_rsz_8b(src.p(), 50, 40, 30, 20, b.p(), scr.data(), 50, 30, SIMGP_RSZ_MODE1);
    EXPECT_EQ(a.buf, b.buf);
    simgp_rsz_8b(src.p(), 50, 40, 200, 120, c.p(), scr.data(), 50, 200, 0);
    simgp_rsz_8b(src.p(), 50, 40, 200, 120, d.p(), scr.data(), 50, 200, SIMGP_RSZ_MODE1);
    EXPECT_NE(c.buf, d.buf);
}

// Mode-1 ramps past 64x stay inside 0..255 and end on the far sample.
TEST(RszKernels, Mode1BeyondSixtyFourTimes)
{
    const V s = {0, 255};
    const V o = up_row(true, s, 200);
    for (int i = 1; i < 100; ++i)
        EXPECT_GE(o[i], o[i - 1]);
    EXPECT_EQ(o[99], 255);
}

// ---- bilinear resampler, pre-averaged shrinks ----

TEST(RszBilinear, WeightTableAndSteps)
{
    for (int fx = 0; fx < 8; ++fx)
        for (int fy = 0; fy < 8; ++fy) {
            const uint8_t *e = simgp_tbl_rsz_weight + 32 * fx + 4 * fy;
            EXPECT_EQ(e[0], (8 - fx) * (8 - fy));
            EXPECT_EQ(e[1], fx * (8 - fy));
            EXPECT_EQ(e[2], (8 - fx) * fy);
            EXPECT_EQ(e[3], fx * fy);
            EXPECT_EQ(e[0] + e[1] + e[2] + e[3], 64);
        }
    EXPECT_EQ(0, std::memcmp(simgp_tbl_rsz_weight, tbl_rsz_weight, 256));
    // Shift k by ratio: 2 -> 0, 3 and 4 -> 1, 5..8 -> 2, 9..16 -> 3, 17+ -> 4.
    const int cases[][3] = {{640, 320, 0}, {960, 320, 1}, {1280, 320, 1}, {1600, 320, 2},
                            {2560, 320, 2}, {2880, 320, 3}, {5120, 320, 3}, {5440, 320, 4},
                            {4000, 10, 4}, {100, 300, 0}};
    for (auto &c : cases) {
        int xp, yp;
        simgp_rsz_csc_step(c[0], 8, c[1], 8, &xp, &yp);
        EXPECT_EQ(xp & 7, c[2]) << c[0];
        EXPECT_EQ(xp >> 3, (((c[0] - 1) >> c[2]) << 18) / c[1]) << c[0];
        EXPECT_EQ(yp, ((7 << 18) / 8) << 3);
    }
    // The tap: weights 64 on the sample itself, and a mix of four.
    const uint8_t px[4] = {10, 20, 30, 40};
    EXPECT_EQ(simgp_rsz_bilinear_tap(px, simgp_tbl_rsz_weight, 0, 0, 1, 2), 10);
    EXPECT_EQ(simgp_rsz_bilinear_tap(px, simgp_tbl_rsz_weight, 0, 32 * 4 + 4 * 4, 1, 2), 25);
}

// Bilinear 2:1 of a plane: phase 0 columns read single samples; phase
// 4 of 8 averages the neighbours.
TEST(RszBilinear, ResamplerPhases)
{
    PlaneBuf src(9, 3, 0, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 9; ++x)
            src.row(y)[x] = static_cast<uint8_t>(16 * x + 64 * y);
    int xp, yp;
    simgp_rsz_csc_step(9, 3, 4, 2, &xp, &yp); // x step 2, y step 1: whole samples
    PlaneBuf d(4, 2, 0);
    simgp_rsz_8b_org(src.p(), 9, 4, 2, 4, d.p(), xp, yp);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(d.row(j)[i], src.row(j)[2 * i]);
    simgp_rsz_csc_step(9, 3, 16, 4, &xp, &yp); // x step 1/2, y step 1/2
    PlaneBuf e(16, 4, 0);
    simgp_rsz_8b_org(src.p(), 9, 16, 4, 16, e.p(), xp, yp);
    EXPECT_EQ(e.row(0)[1], (16 * 0 + 16 * 1) / 2);
    EXPECT_EQ(e.row(1)[0], (0 + 64) / 2);
}

// 4x-plus is the 2:1 exact shrink into the scratch followed by 2x-plus;
// the semi-planar shrink routes ratios 2-3 and 4-7 and leaves others.
TEST(RszKernels, PreAveragedShrinks)
{
    std::mt19937 rng(17);
    const int sw = 200, sh = 120, dw = 37, dh = 23; // ratio 5
    PlaneBuf src(sw, sh, 8, 0), a(dw, dh, 3), b(dw, dh, 3);
    src.randomize(rng);
    std::vector<uint8_t> scr(src.stride / 2 * (sh / 2)), half(sw / 2 * (sh / 2));
    simgp_8b_rsz_down_4xplus(src.p(), a.p(), dw, dh, sw, sh, src.stride, a.stride, scr.data());
    simgp_8b_rsz_down_mult(src.p(), half.data(), sw / 2, sh / 2, 2, src.stride, 2 * src.stride,
                           sw / 2);
    simgp_8b_rsz_down_2xplus(half.data(), b.p(), dw, dh, (sw / 4) % dw, (sh / 4) % dh, sw / 2,
                             b.stride);
    EXPECT_EQ(a.buf, b.buf);
    ASSERT_TRUE(a.outside_intact());
    // 2x-plus at an exact 2:1 of the half picture is the 4 x 4 box mean of
    // 2 x 2 means.
    PlaneBuf c(sw / 4, sh / 4, 0);
    simgp_8b_rsz_down_2xplus(src.p(), c.p(), sw / 4, sh / 4, 0, 0, src.stride, c.stride);
    const uint8_t *s = src.p();
    const int ss = src.stride;
    EXPECT_EQ(c.row(0)[0], (s[0] + s[1] + s[ss] + s[ss + 1]) >> 2);

    for (int r : {2, 3, 5, 7, 8}) {
        const int w = 64 * r, h = 32 * r, pw[2] = {w, w / 2}, ph[2] = {h, h / 2}, eb[2] = {1, 2};
        const int qw[2] = {64, 32}, qh[2] = {32, 16};
        simgp_test::Pic sp(SIMGP_FMT_NV12, 2, pw, ph, eb, 0, 0), dp(SIMGP_FMT_NV12, 2, qw, qh, eb, 2),
            want(SIMGP_FMT_NV12, 2, qw, qh, eb, 2);
        sp.pl[0].randomize(rng);
        sp.pl[1].randomize(rng);
        ASSERT_EQ(simgp_rsz_8b_down_special(&sp.img, &dp.img), 0);
        ASSERT_TRUE(dp.intact(2));
        if (r >= 8) {
            EXPECT_EQ(dp.pl[0].buf, want.pl[0].buf); // nothing written
            continue;
        }
        if (r <= 3) {
            simgp_8b_rsz_down_2xplus(sp.img.plane[0], want.img.plane[0], 64, 32, (w / 2) % 64,
                                     (h / 2) % 32, sp.img.stride[0], want.img.stride[0]);
            simgp_8b8b_rsz_down_2xplus(sp.img.plane[1], want.img.plane[1], 32, 16, (w / 4) % 32,
                                       (h / 4) % 16, sp.img.stride[1], want.img.stride[1]);
        } else {
            std::vector<uint8_t> t(static_cast<size_t>(w) * h);
            simgp_8b_rsz_down_4xplus(sp.img.plane[0], want.img.plane[0], 64, 32, w, h,
                                     sp.img.stride[0], want.img.stride[0], t.data());
            simgp_8b8b_rsz_down_4xplus(sp.img.plane[1], want.img.plane[1], 32, 16, w / 2, h / 2,
                                       sp.img.stride[1], want.img.stride[1], t.data());
        }
        EXPECT_EQ(dp.pl[0].buf, want.pl[0].buf) << r;
        EXPECT_EQ(dp.pl[1].buf, want.pl[1].buf) << r;
    }
}

// ---- vector paths against the scalar forms ----


TEST(RszVector, MatchScalarForms)
{
    std::mt19937 rng(9);
    struct Run {
        const char *name;
        int sbytes, srows, dbytes, drows;
        std::function<void(bool, const PlaneBuf &, PlaneBuf &)> fn;
    };
    std::vector<Run> runs;
    for (int xq : {2, 3, 4})
        for (int dw : {8, 16, 13, 40}) {
            const int dh = 5;
            runs.push_back({"down_mult", dw * xq, dh * 3, dw, dh,
                            [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                (v ? simgp_8b_rsz_down_mult : simgp_8b_rsz_down_mult_c)(
                                    s.p(), const_cast<uint8_t *>(d.p()), dw, dh, xq, s.stride,
                                    3 * s.stride, d.stride);
                            }});
        }
    for (int xq : {2, 3, 4})
        for (int dw : {4, 8, 16, 13, 40}) {
            const int dh = 4;
            runs.push_back({"down_mult_8b8b", 2 * dw * xq, dh * 2, 2 * dw, dh,
                            [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                (v ? simgp_8b8b_rsz_down_mult : simgp_8b8b_rsz_down_mult_c)(
                                    s.p(), const_cast<uint8_t *>(d.p()), dw, dh, xq, s.stride,
                                    2 * s.stride, d.stride);
                            }});
        }
    for (int dw : {8, 21, 64})
        for (int xr : {0, 1, 5}) {
            const int sw = 2 * dw + xr, rows = 4;
            runs.push_back({"down_w", sw, rows, dw * rows, 1,
                            [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                (v ? simgp_8b_rsz_down_w : simgp_8b_rsz_down_w_c)(
                                    s.p(), d.p(), s.stride, dw, rows, 2, xr);
                            }});
        }
    for (int sw : {1, 8, 9, 17, 40})
        for (int q : {2, 3, 4, 5})
            for (int r : {0, 1})
                for (int m1 = 0; m1 < 2; ++m1) {
                    const int dw = sw * q + (r ? sw / 2 : 0), rows = 3;
                    runs.push_back({"up", sw, rows, dw * rows, 1,
                                    [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                        auto fn = m1 ? (v ? simgp_8b_rsz_up_mode1 : simgp_8b_rsz_up_mode1_c)
                                                     : (v ? simgp_8b_rsz_up : simgp_8b_rsz_up_c);
                                        fn(s.p(), d.p(), dw, sw, rows, dw / sw, dw % sw, s.stride);
                                    }});
                }
    for (int w : {1, 15, 16, 37})
        for (int sh : {3, 10}) {
            for (int dh : {1, 2, 7}) { // shrinking heights
                if (dh >= sh)
                    continue;
                runs.push_back({"down_h", w * sh, 1, w, dh, [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                    (v ? simgp_8b_rsz_down_h : simgp_8b_rsz_down_h_c)(
                                        s.p(), d.p(), w, d.stride, dh, sh / dh, sh % dh);
                                }});
            }
            for (int dh : {sh, 2 * sh, 5 * sh + 1, 70}) {
                for (int m1 = 0; m1 < 2; ++m1)
                    runs.push_back({"up_h", w * sh, 1, w, dh, [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                        auto fn = m1 ? (v ? simgp_8b_rsz_up_h_mode1 : simgp_8b_rsz_up_h_mode1_c)
                                                     : (v ? simgp_8b_rsz_up_h : simgp_8b_rsz_up_h_c);
                                        fn(s.p(), d.p(), w, sh, dh, dh / sh, dh % sh, d.stride);
                                    }});
            }
        }
    using Box = void (*)(const uint8_t *, uint8_t *, int, int);
    using BoxN = void (*)(const uint8_t *, uint8_t *, int, int, int);
    const struct {
        Box v, c;
        BoxN nv, nc;
        int n;
    } boxes[] = {
        {simgp_8b_rsz_down_2x2, simgp_8b_rsz_down_2x2_c, simgp_8b_rsz_down_2x2_non_alignment,
         simgp_8b_rsz_down_2x2_non_alignment_c, 2},
        {simgp_8b8b_rsz_down_2x2, simgp_8b8b_rsz_down_2x2_c,
         simgp_8b8b_rsz_down_2x2_non_alignment, simgp_8b8b_rsz_down_2x2_non_alignment_c, 2},
        {simgp_8b_rsz_down_4x4, simgp_8b_rsz_down_4x4_c, simgp_8b_rsz_down_4x4_non_alignment,
         simgp_8b_rsz_down_4x4_non_alignment_c, 4},
        {simgp_8b8b_rsz_down_4x4, simgp_8b8b_rsz_down_4x4_c,
         simgp_8b8b_rsz_down_4x4_non_alignment, simgp_8b8b_rsz_down_4x4_non_alignment_c, 4},
    };
    for (const auto &bx : boxes)
        for (int w : {16, 32, 48, 18}) {
            const int rows = 3, n = bx.n;
            runs.push_back({"box", n * w * rows * n, 1, w * rows, 1,
                            [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                (v ? bx.v : bx.c)(s.p(), d.p(), w, rows);
                            }});
            // Non-aligned: destination stride w + 8, source stride n times it.
            const int ds = w + 8;
            runs.push_back({"box_na", n * ds * rows * n, 1, ds * rows, 1,
                            [=](bool v, const PlaneBuf &s, PlaneBuf &d) {
                                (v ? bx.nv : bx.nc)(s.p(), d.p(), ds, rows, w);
                            }});
        }
    for (const Run &r : runs) {
        PlaneBuf s(r.sbytes, r.srows, 0, 0);
        s.randomize(rng);
        PlaneBuf a(r.dbytes, r.drows, 5), b(r.dbytes, r.drows, 5);
        r.fn(true, s, a);
        r.fn(false, s, b);
        ASSERT_EQ(a.buf, b.buf) << r.name;
        ASSERT_TRUE(a.outside_intact()) << r.name;
    }
}

} // namespace
