// Every NEON kernel of the VP8 decoder against its portable reference:
// random inputs (with runs of extreme values), odd strides, and buffers
// sized to exactly what a kernel may read, with guard bytes around what it
// may write.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "vp8_dsp.h"

namespace {

using vp8::Dsp;

struct Kernels {
    Dsp c, n;
    Kernels()
    {
        vp8::dsp_fill(&c, vp8::DSP_PORTABLE);
        vp8::dsp_fill(&n, vp8::DSP_NEON);
    }
};

std::mt19937 &rng()
{
    static std::mt19937 r(20);
    return r;
}
int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng()); }

// Pixels: uniform noise, flat areas with small noise (which pass the loop
// filter's masks) or runs of 0 and 255 (which saturate the filters).
void fill_pixels(uint8_t *p, size_t n)
{
    const int kind = rnd(0, 3);
    const int base = rnd(0, 255), amp = rnd(0, 12);
    for (size_t i = 0; i < n; i++) {
        switch (kind) {
        case 0: p[i] = (uint8_t)rnd(0, 255); break;
        case 1: p[i] = (uint8_t)std::min(255, std::max(0, base + rnd(-amp, amp))); break;
        case 2: p[i] = rnd(0, 1) ? 255 : 0; break;
        default: p[i] = (uint8_t)std::min(255, std::max(0, base + (i & 8 ? 40 : -40) + rnd(-amp, amp))); break;
        }
    }
}

int16_t rnd_coef()
{
    switch (rnd(0, 3)) {
    case 0: return (int16_t)rnd(-32768, 32767);
    case 1: return (int16_t)(rnd(0, 1) ? 32767 : -32768);
    case 2: return 0;
    default: return (int16_t)rnd(-2048, 2047);
    }
}

const int kStrides[] = {16, 21, 37, 64, 99};

TEST(Vp8Dsp, PredictionMatchesPortable)
{
    Kernels k;
    const int sizes[4][2] = {{16, 16}, {8, 8}, {8, 4}, {4, 4}};
    for (int bil = 0; bil < 2; bil++)
        for (const auto &sz : sizes)
            for (int fx = 0; fx < 8; fx++)
                for (int fy = 0; fy < 8; fy++)
                    for (int rep = 0; rep < 3; rep++) {
                        const int w = sz[0], h = sz[1];
                        const int ss = kStrides[rnd(0, 4)] + w, ds = kStrides[rnd(0, 4)] + 2;
                        // readable: 2 rows above to 3 below, 2 columns left
                        // to 3 right, and not one byte more
                        const size_t sn = (size_t)(h + 4) * ss + w + 5;
                        std::unique_ptr<uint8_t[]> src(new uint8_t[sn]);
                        fill_pixels(src.get(), sn);
                        const uint8_t *s = src.get() + 2 * ss + 2;
                        const size_t dn = (size_t)(h + 2) * ds;
                        std::vector<uint8_t> d0(dn), d1, orig;
                        fill_pixels(d0.data(), dn);
                        orig = d1 = d0;
                        uint8_t *o0 = d0.data() + ds + 1, *o1 = d1.data() + ds + 1;
                        (bil ? k.c.bilinear : k.c.sixtap)(s, ss, o0, ds, w, h, fx, fy);
                        (bil ? k.n.bilinear : k.n.sixtap)(s, ss, o1, ds, w, h, fx, fy);
                        ASSERT_EQ(d0, d1) << (bil ? "bilinear " : "sixtap ") << w << "x" << h << " f " << fx
                                          << "," << fy;
                        for (size_t i = 0; i < dn; i++) {
                            const int y = (int)(i / ds) - 1, x = (int)(i % ds) - 1;
                            if (y < 0 || y >= h || x < 0 || x >= w) {
                                ASSERT_EQ(d1[i], orig[i]) << "write outside the block at " << x << "," << y;
                            }
                        }
                    }
}

TEST(Vp8Dsp, TransformsMatchPortable)
{
    Kernels k;
    for (int rep = 0; rep < 4000; rep++) {
        int16_t in[16];
        for (auto &v : in)
            v = rnd_coef();
        if (rep & 1)  // sparse blocks, as most are
            for (int i = 1; i < 16; i++)
                if (rnd(0, 3))
                    in[i] = 0;
        int16_t w0[16], w1[16];
        k.c.iwht(in, w0);
        k.n.iwht(in, w1);
        ASSERT_EQ(0, memcmp(w0, w1, sizeof w0)) << rep;

        const int s = kStrides[rnd(0, 4)];
        std::vector<uint8_t> d0((size_t)6 * s), d1;
        fill_pixels(d0.data(), d0.size());
        d1 = d0;
        const std::vector<uint8_t> orig = d0;
        k.c.idct_add(in, d0.data() + s + 1, s);
        k.n.idct_add(in, d1.data() + s + 1, s);
        ASSERT_EQ(d0, d1) << "idct " << rep;
        k.c.idct_dc_add(in[0], d0.data() + s + 1, s);
        k.n.idct_dc_add(in[0], d1.data() + s + 1, s);
        ASSERT_EQ(d0, d1) << "dc " << rep;
        k.c.res_add(w0, d0.data() + s + 1, s);
        k.n.res_add(w0, d1.data() + s + 1, s);
        k.c.res_add(in, d0.data() + s + 1, s);
        k.n.res_add(in, d1.data() + s + 1, s);
        ASSERT_EQ(d0, d1) << "residual " << rep;
        for (size_t i = 0; i < d1.size(); i++) {
            const int y = (int)(i / s) - 1, x = (int)(i % s) - 1;
            if (y < 0 || y >= 4 || x < 0 || x >= 4) {
                ASSERT_EQ(d1[i], orig[i]);
            }
        }
    }
}

// The macroblock residual adds: blocks with a count of 0, 1 (DC only, the
// DC also at the extremes that saturate the rounding) or more, mixed in
// every pattern, and nothing written outside the 16x16 (luma) or the two
// 8x8 (chroma) blocks.
TEST(Vp8Dsp, MacroblockResidualAddsMatchPortable)
{
    Kernels k;
    for (int rep = 0; rep < 3000; rep++) {
        int16_t co[16][16];
        uint8_t eob[16];
        const int dense = rnd(0, 2);  // how many blocks take more than a DC
        for (int b = 0; b < 16; b++) {
            for (auto &v : co[b])
                v = rnd_coef();
            const int kind = rnd(0, 3);
            eob[b] = (uint8_t)(kind < dense ? rnd(2, 16) : rnd(0, 1));
            if (kind == 3)
                co[b][0] = (int16_t)(rnd(0, 1) ? rnd(32760, 32767) : rnd(-32768, -32760));
        }
        const int s = kStrides[rnd(0, 4)] + 16;
        std::vector<uint8_t> d0((size_t)18 * s), d1;
        fill_pixels(d0.data(), d0.size());
        const std::vector<uint8_t> orig = d0;
        d1 = d0;
        uint8_t *o0 = d0.data() + s + 1, *o1 = d1.data() + s + 1;
        const bool luma = rep & 1;
        if (luma) {
            k.c.add_y(co, eob, o0, s);
            k.n.add_y(co, eob, o1, s);
        } else {
            k.c.add_uv(co, eob, o0, o0 + 8 * s + 8, s);
            k.n.add_uv(co, eob, o1, o1 + 8 * s + 8, s);
        }
        ASSERT_EQ(d0, d1) << rep;
        for (size_t i = 0; i < d1.size(); i++) {
            const int y = (int)(i / s) - 1, x = (int)(i % s) - 1;
            const bool in = luma ? (y >= 0 && y < 16 && x >= 0 && x < 16)
                                 : ((y >= 0 && y < 8 && x >= 0 && x < 8) || (y >= 8 && y < 16 && x >= 8 && x < 16));
            if (!in) {
                ASSERT_EQ(d1[i], orig[i]) << rep << " at " << i;
            }
        }
    }
}

// TrueMotion prediction at both sizes, with edges that clamp at 0 and 255;
// only the block is written.
TEST(Vp8Dsp, TrueMotionMatchesPortable)
{
    Kernels k;
    for (int rep = 0; rep < 2000; rep++) {
        const int n = rep & 1 ? 16 : 8, s = kStrides[rnd(0, 4)] + 18;
        std::vector<uint8_t> d0((size_t)(n + 2) * s), d1;
        fill_pixels(d0.data(), d0.size());
        d1 = d0;
        const std::vector<uint8_t> orig = d0;
        k.c.pred_tm(d0.data() + s + 1, s, n);
        k.n.pred_tm(d1.data() + s + 1, s, n);
        ASSERT_EQ(d0, d1) << rep;
        for (size_t i = 0; i < d1.size(); i++) {
            const int y = (int)(i / s) - 1, x = (int)(i % s) - 1;
            if (y < 0 || y >= n || x < 0 || x >= n) {
                ASSERT_EQ(d1[i], orig[i]);
            }
        }
    }
}

TEST(Vp8Dsp, LoopFiltersMatchPortable)
{
    Kernels k;
    // kernel pairs: 0..3 luma mb/inner h/v, 4..7 chroma, 8..9 simple
    for (int kern = 0; kern < 10; kern++)
        for (int rep = 0; rep < 600; rep++) {
            const bool vert = kern & 1, chroma = kern >= 4 && kern < 8;
            const int s = kStrides[rnd(0, 4)] + 16;
            // the edge sits at row/column 8 of a 16 + 8 + 8 square with
            // an 8-pixel margin: only pixels within 4 of it may change
            const int n = 32;
            std::vector<uint8_t> b0((size_t)n * s * 2), b1;
            fill_pixels(b0.data(), b0.size());
            b1 = b0;
            const std::vector<uint8_t> orig = b0;
            const int level = rnd(0, 63), limit = rnd(1, 63), hev = rnd(0, 3);
            const int blimit = rnd(0, 3) ? 2 * level + limit : rnd(0, 254);
            uint8_t *p0 = b0.data() + 8 * s + 8, *p1 = b1.data() + 8 * s + 8;
            const size_t voff = (size_t)n * s;  // V plane of the chroma kernels
            auto run = [&](const Dsp &d, uint8_t *p) {
                switch (kern) {
                case 0: d.mb_h_y(p, s, blimit, limit, hev); break;
                case 1: d.mb_v_y(p, s, blimit, limit, hev); break;
                case 2: d.in_h_y(p, s, blimit, limit, hev); break;
                case 3: d.in_v_y(p, s, blimit, limit, hev); break;
                case 4: d.mb_h_uv(p, p + voff, s, blimit, limit, hev); break;
                case 5: d.mb_v_uv(p, p + voff, s, blimit, limit, hev); break;
                case 6: d.in_h_uv(p, p + voff, s, blimit, limit, hev); break;
                case 7: d.in_v_uv(p, p + voff, s, blimit, limit, hev); break;
                case 8: d.simple_h(p, s, blimit); break;
                default: d.simple_v(p, s, blimit); break;
                }
            };
            run(k.c, p0);
            run(k.n, p1);
            ASSERT_EQ(b0, b1) << "kernel " << kern << " rep " << rep;
            const int along = chroma ? 8 : 16;
            for (size_t i = 0; i < b1.size(); i++) {
                const size_t j = i % voff;
                const int y = (int)(j / s) - 8, x = (int)(j % s) - 8;
                const int across = vert ? x : y, pos = vert ? y : x;
                const bool v_plane = i >= voff;
                if (v_plane && !chroma) {
                    ASSERT_EQ(b1[i], orig[i]);
                    continue;
                }
                if (across < -4 || across > 3 || pos < 0 || pos >= along) {
                    ASSERT_EQ(b1[i], orig[i]) << "kernel " << kern << " wrote at " << x << "," << y;
                }
            }
        }
}

// The macroblock's vertical luma edges in one call against the portable
// edge filters applied in order; only columns -4 .. 15 may change.
TEST(Vp8Dsp, MacroblockVerticalEdgesMatchPortable)
{
    Kernels k;
    for (int rep = 0; rep < 3000; rep++) {
        const int s = kStrides[rnd(0, 4)] + 32;
        const int rows = 16 + 16;
        std::vector<uint8_t> b0((size_t)rows * s), b1;
        fill_pixels(b0.data(), b0.size());
        if (rnd(0, 1)) {
            // a flat block with a step left of one of the edges, so that the
            // masks pass on some edges and lines and not on others
            const int step = 4 * rnd(0, 4), base = rnd(0, 255), amp = rnd(0, 3);
            for (int y = 0; y < rows; y++)
                for (int x = 0; x < s; x++)
                    b0[(size_t)y * s + x] =
                        (uint8_t)std::min(255, std::max(0, base + (x - 8 >= step ? rnd(-20, 20) : 0) + rnd(-amp, amp)));
        }
        b1 = b0;
        const std::vector<uint8_t> orig = b0;
        const int level = rnd(0, 63), limit = rnd(1, 63), hev = rnd(0, 3), flags = rnd(1, 3);
        const int mbl = rnd(0, 3) ? 2 * (level + 2) + limit : rnd(0, 254);
        const int bl = rnd(0, 3) ? 2 * level + limit : rnd(0, 254);
        uint8_t *p0 = b0.data() + 8 * s + 8, *p1 = b1.data() + 8 * s + 8;
        k.c.edges_v_y(p0, s, mbl, bl, limit, hev, flags);
        k.n.edges_v_y(p1, s, mbl, bl, limit, hev, flags);
        ASSERT_EQ(b0, b1) << "rep " << rep << " flags " << flags;
        for (size_t i = 0; i < b1.size(); i++) {
            const int y = (int)(i / s) - 8, x = (int)(i % s) - 8;
            if (y < 0 || y >= 16 || x < -4 || x > 15) {
                ASSERT_EQ(b1[i], orig[i]) << "wrote at " << x << "," << y;
            }
        }
    }
}

// All edges of a macroblock in one call (luma, U and V planes apart, every
// combination of the left, inner and top edges) against the portable
// filters; only the 16x16 (8x8) block and the 4 columns and rows left of
// and above it may change.
TEST(Vp8Dsp, MacroblockEdgesMatchPortable)
{
    Kernels k;
    for (int rep = 0; rep < 3000; rep++) {
        const int ys = kStrides[rnd(0, 4)] + 32, cs = kStrides[rnd(0, 4)] + 24;
        const size_t yn = (size_t)32 * ys, cn = (size_t)24 * cs;
        std::vector<uint8_t> b0(yn + 2 * cn), b1;
        fill_pixels(b0.data(), b0.size());
        if (rnd(0, 1)) {
            // flat areas with steps at block edges: masks pass on some
            // edges and lines and not on others
            const int base = rnd(0, 255), amp = rnd(0, 3), sx = 4 * rnd(0, 4), sy = 4 * rnd(0, 4);
            for (size_t i = 0; i < b0.size(); i++) {
                const bool y = i < yn;
                const size_t j = y ? i : (i - yn) % cn;
                const int s = y ? ys : cs, x = (int)(j % s) - 8, r = (int)(j / s) - 8;
                b0[i] = (uint8_t)std::min(
                    255, std::max(0, base + (x >= sx || r >= sy ? rnd(-20, 20) : 0) + rnd(-amp, amp)));
            }
        }
        b1 = b0;
        const std::vector<uint8_t> orig = b0;
        const int level = rnd(0, 63), limit = rnd(1, 63), hev = rnd(0, 3), flags = rnd(1, 7);
        const int mbl = rnd(0, 3) ? 2 * (level + 2) + limit : rnd(0, 254);
        const int bl = rnd(0, 3) ? 2 * level + limit : rnd(0, 254);
        auto run = [&](const Dsp &d, uint8_t *b) {
            d.mb_edges(b + 8 * ys + 8, b + yn + 8 * cs + 8, b + yn + cn + 8 * cs + 8, ys, cs, mbl, bl, limit, hev,
                       flags);
        };
        run(k.c, b0.data());
        run(k.n, b1.data());
        ASSERT_EQ(b0, b1) << "rep " << rep << " flags " << flags;
        for (size_t i = 0; i < b1.size(); i++) {
            const bool y = i < yn;
            const size_t j = y ? i : (i - yn) % cn;
            const int s = y ? ys : cs, n = y ? 16 : 8, x = (int)(j % s) - 8, r = (int)(j / s) - 8;
            if (x < -4 || r < -4 || x >= n || r >= n || (x < 0 && r < 0)) {
                ASSERT_EQ(b1[i], orig[i]) << "wrote at " << x << "," << r << (y ? " luma" : " chroma");
            }
        }
    }
}

TEST(Vp8Dsp, FillMatchesByteLoop)
{
    Kernels k;
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 130; n++)
        sizes.push_back(n);
    for (size_t n : {4095, 4096, 4097, 4111, 10001})
        sizes.push_back(n);
    for (size_t n : sizes)
        for (int align = 0; align < 16; align++) {
            const size_t total = n + 64;
            std::unique_ptr<uint8_t[]> a(new uint8_t[total]), b(new uint8_t[total]);
            memset(a.get(), 0x5a, total);
            memset(b.get(), 0x5a, total);
            const int v = 0x100 | rnd(0, 255);  // only the low 8 bits count
            EXPECT_EQ(a.get() + 16 + align, k.c.fill(a.get() + 16 + align, v, n));
            EXPECT_EQ(b.get() + 16 + align, k.n.fill(b.get() + 16 + align, v, n));
            ASSERT_EQ(0, memcmp(a.get(), b.get(), total)) << "size " << n << " align " << align;
            for (size_t i = 0; i < total; i++) {
                const bool in = i >= 16 + (size_t)align && i < 16 + align + n;
                ASSERT_EQ(b[i], in ? (uint8_t)v : 0x5a) << "size " << n << " byte " << i;
            }
        }
}

}  // namespace
