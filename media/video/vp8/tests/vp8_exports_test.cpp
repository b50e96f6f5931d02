// The exported VP8 kernels on hand-worked cases, through their exported
// names: fills, branch counts, chroma vectors, prediction tables,
// reconstruction, the row extension and the frame buffer; the loop-filter
// edge kernels and the inverse transforms against the RFC 6386 formulas.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <vector>

#include <vidcodec/svp8d.h>

#include "vp8_dsp.h"

namespace {

TEST(Vp8Exports, FillWritesExactlyItsBytes)
{
    std::vector<uint8_t> buf(4097 + 64);
    for (size_t n : {0u, 1u, 3u, 7u, 64u, 65u, 4097u})
        for (int align = 0; align < 8; align++) {
            memset(buf.data(), 0xee, buf.size());
            uint8_t *d = buf.data() + 16 + align;
            EXPECT_EQ(d, vp8u_memset(d, 0x1a7, n));
            for (size_t i = 0; i < buf.size(); i++) {
                const bool in = buf.data() + i >= d && buf.data() + i < d + n;
                ASSERT_EQ(buf[i], in ? 0xa7 : 0xee) << n << " at " << align;
            }
        }
}

TEST(Vp8Exports, BranchCounts)
{
    const uint32_t pairs[][2] = {{0, 0}, {5, 0}, {0, 9}, {1, 1}, {3, 1}};
    const uint8_t want[] = {128, 255, 1, 128, 192};
    uint32_t counts[30] = {};
    for (int i = 0; i < 15; i++) {
        counts[2 * i] = pairs[i % 5][0];
        counts[2 * i + 1] = pairs[i % 5][1];
    }
    uint8_t p[16];
    memset(p, 0xcc, sizeof p);
    EXPECT_EQ(1, branch_ct_loop(counts, p, 15));
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(want[i % 5], p[i]) << i;
    EXPECT_EQ(0xcc, p[14]);  // the odd node is the caller's
    uint32_t tot[2], num[2];
    branch_ct_sum(counts + 8, 2, tot, num);  // (3, 1), (0, 0)
    EXPECT_EQ(4u, tot[0]);
    EXPECT_EQ(770u, num[0]);
    EXPECT_EQ(0u, tot[1]);
    EXPECT_EQ(0u, num[1]);
    branch_ct_init(counts, 0);
    EXPECT_EQ(5u, counts[2]);
    branch_ct_init(counts, 3);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(0u, counts[i]);
    EXPECT_EQ(1u, counts[6]);
}

TEST(Vp8Exports, ChromaVectors)
{
    // sums -12, 12, -20 in the row component; per case plain and full pixel
    const int sums[][3] = {{-12, -2, -8}, {12, 2, 0}, {-20, -3, -8}, {0, 0, 0}};
    for (const auto &c : sums) {
        svp8_mv l[16] = {};
        l[0].row = (int16_t)(c[0] - 3 * (c[0] / 4));
        l[1].row = l[4].row = l[5].row = (int16_t)(c[0] / 4);
        l[2].col = l[3].col = l[6].col = l[7].col = (int16_t)(c[0] / 4);  // pair 1, column
        for (int fp = 0; fp < 2; fp++) {
            svp8_mv u[2], v[2];
            svp8_build_uv_sum(l, l + 1, l + 4, l + 5, u, v, fp);
            EXPECT_EQ(c[1 + fp], u[0].row) << c[0];
            EXPECT_EQ(c[1 + fp], v[0].row);
            EXPECT_EQ(0, u[0].col);
            EXPECT_EQ(c[1 + fp], u[1].col);
            EXPECT_EQ(0, v[1].row);
        }
    }
    svp8_mv set[4];
    svp8_build_uv_set(-3, 13, set, 1);
    for (const auto &m : set) {
        EXPECT_EQ(-8, m.row);
        EXPECT_EQ(8, m.col);
    }
    const svp8_mv one = {-5, 7};
    svp8_mv many[17];
    many[16] = {1, 1};
    svp8_mc_propagate_mv16(&one, many);
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(many[i].row == -5 && many[i].col == 7);
    EXPECT_EQ(1, many[16].row);
}

TEST(Vp8Exports, PredictionTables)
{
    const int stride = 40;
    std::vector<uint8_t> src((size_t)stride * 30), d0(src.size()), d1(src.size());
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (uint8_t)(i * 37 + (i >> 5) * 11);
    const uint8_t *s = src.data() + 3 * stride + 3;
    const int sizes[4][2] = {{16, 16}, {8, 8}, {8, 4}, {4, 4}};
    for (const auto &sz : sizes)
        for (int bil = 0; bil < 2; bil++) {
            const svp8_mc_fn *t = bil ? svp8_mc_2t : svp8_mc_6t;
            // vector (row 0, column 0) takes the copy
            std::fill(d0.begin(), d0.end(), 0);
            t[0](s, 0, 0, stride, d0.data() + 3, sz[1], sz[0]);
            for (int y = 0; y < sz[1]; y++)
                ASSERT_EQ(0, memcmp(d0.data() + 3 + y * stride, s + y * stride, sz[0]));
            // the fractions alone count: column 10 -> 2, row -3 -> 5
            std::fill(d0.begin(), d0.end(), 0);
            std::fill(d1.begin(), d1.end(), 0);
            t[1](s, 10, -3, stride, d0.data() + 3, sz[1], sz[0]);
            (bil ? vp8::pred_bilinear : vp8::pred_sixtap)(s, stride, d1.data() + 3, stride, sz[0], sz[1], 2, 5);
            ASSERT_EQ(d0, d1);
        }
}

TEST(Vp8Exports, Reconstruction)
{
    const int stride = 20;
    std::vector<uint8_t> pic((size_t)stride * 8, 100);
    int16_t coeffs[4][16] = {}, res[4][16] = {};
    coeffs[0][0] = 100;
    coeffs[1][0] = -5;
    const int16_t dc[4] = {100, -5, 0, 0};
    for (int i = 0; i < 16; i++)
        res[2][i] = (int16_t)(i & 1 ? 300 : -300);
    res[3][5] = 7;
    const uint8_t eobs[4] = {1, 0, 16, 2};
    coeffs[2][0] = coeffs[3][0] = 9;
    svp8_recon(&coeffs[0][0], &res[0][0], dc, pic.data() + 2, eobs, 2, stride, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const int b = (y / 4) * 2 + x / 4, i = (y % 4) * 4 + x % 4;
            const int want = b == 0 ? 113 : b == 1 ? 99 : b == 2 ? (i & 1 ? 255 : 0) : (i == 5 ? 107 : 100);
            ASSERT_EQ(want, pic[y * stride + 2 + x]) << x << "," << y;
        }
    EXPECT_EQ(100, pic[0]);
    EXPECT_EQ(100, pic[10]);
    EXPECT_EQ(0, coeffs[0][0]);
    EXPECT_EQ(0, coeffs[1][0]);
    EXPECT_EQ(9, coeffs[2][0]);  // transformed blocks keep theirs

    int16_t mb[25 * 16] = {}, out[16];
    for (int k = 0; k < 25; k++)
        mb[16 * k] = (int16_t)(k + 1);
    mb[16 * 3] = 20000;
    const int16_t f[1] = {5};
    svp8_recon_y_offset(mb, f, out);
    EXPECT_EQ(5, out[0]);
    EXPECT_EQ((int16_t)100000, out[3]);  // low 16 bits
    svp8_recon_uv_offset(mb, f, out, 320);
    EXPECT_EQ(21 * 5, out[0]);
    EXPECT_EQ(24 * 5, out[3]);
}

TEST(Vp8Exports, RowExtension)
{
    uint8_t y[8] = {1, 2, 3, 4, 5, 6, 7, 8}, u[8] = {9, 8, 7, 6, 5, 4, 3, 2}, v[8] = {};
    v[0] = 42;
    svp8_expand_mb_row_loop(y + 2, u + 1, v + 1);
    const uint8_t wy[8] = {1, 2, 2, 2, 2, 2, 7, 8}, wu[8] = {9, 9, 9, 9, 9, 4, 3, 2};
    EXPECT_EQ(0, memcmp(y, wy, 8));
    EXPECT_EQ(0, memcmp(u, wu, 8));
    EXPECT_EQ(42, v[4]);
    EXPECT_EQ(0, v[5]);
}

TEST(Vp8Exports, FrameBuffer)
{
    svp8_frmbuf f;
    memset(&f, 0x55, sizeof f);
    ASSERT_EQ(0, svp8_frmbuf_alloc(&f, 33, 17));
    EXPECT_EQ(48, f.fb.width);
    EXPECT_EQ(32, f.fb.height);
    EXPECT_EQ(112, f.fb.stride_y);
    EXPECT_EQ(56, f.fb.stride_c);
    EXPECT_EQ(0, f.reserved);
    EXPECT_EQ(f.fb.alloc_y + 32 * 112 + 32, f.fb.y);
    EXPECT_EQ(f.fb.alloc_cr + 16 * 56 + 16, f.fb.cr);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 48; x++)
            f.fb.y[y * 112 + x] = (uint8_t)(x * 5 + y * 3);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++)
            f.fb.cb[y * 56 + x] = (uint8_t)(x * 7 + y);
    svp8_frmbuf_expand(&f);
    auto clampi = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    for (int y = -32; y < 64; y++)
        for (int x = -32; x < 80; x++)
            ASSERT_EQ((uint8_t)(clampi(x, 47) * 5 + clampi(y, 31) * 3), f.fb.y[y * 112 + x]) << x << "," << y;
    for (int y = -16; y < 32; y++)
        for (int x = -16; x < 40; x++)
            ASSERT_EQ((uint8_t)(clampi(x, 23) * 7 + clampi(y, 15)), f.fb.cb[y * 56 + x]) << x << "," << y;
    svp8_frmbuf_free(&f);
    EXPECT_EQ(nullptr, f.fb.alloc_y);
    EXPECT_EQ(0, f.fb.stride_y);
    for (const auto &wh : {std::pair{0, 16}, {16, 0}, {4081, 16}, {16, 5000}}) {
        EXPECT_EQ(-1, svp8_frmbuf_alloc(&f, wh.first, wh.second));
        EXPECT_EQ(nullptr, f.fb.alloc_y);
    }
}

// ---- loop filter: RFC 6386 section 15 on one line of eight pixels

int s8(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }

// The macroblock-edge filter across the edge before q0 = line[0], pixels
// step apart.
void ref_mb_filter(uint8_t *q, int step, int e, int i, int t)
{
    int px[8];
    for (int k = 0; k < 8; k++)
        px[k] = q[(k - 4) * step];
    const int p3 = px[0], p2 = px[1], p1 = px[2], p0 = px[3], q0 = px[4], q1 = px[5], q2 = px[6], q3 = px[7];
    if (abs(p3 - p2) > i || abs(p2 - p1) > i || abs(p1 - p0) > i || abs(q1 - q0) > i || abs(q2 - q1) > i ||
        abs(q3 - q2) > i || abs(p0 - q0) * 2 + abs(p1 - q1) / 2 > e)
        return;
    int sp2 = p2 - 128, sp1 = p1 - 128, sp0 = p0 - 128, sq0 = q0 - 128, sq1 = q1 - 128, sq2 = q2 - 128;
    const int w = s8(s8(sp1 - sq1) + 3 * (sq0 - sp0));
    if (abs(p1 - p0) > t || abs(q1 - q0) > t) {
        const int f1 = s8(w + 4) >> 3, f2 = s8(w + 3) >> 3;
        sq0 = s8(sq0 - f1);
        sp0 = s8(sp0 + f2);
    } else {
        int a = s8((27 * w + 63) >> 7);
        sq0 = s8(sq0 - a);
        sp0 = s8(sp0 + a);
        a = s8((18 * w + 63) >> 7);
        sq1 = s8(sq1 - a);
        sp1 = s8(sp1 + a);
        a = s8((9 * w + 63) >> 7);
        sq2 = s8(sq2 - a);
        sp2 = s8(sp2 + a);
    }
    q[-3 * step] = (uint8_t)(sp2 + 128);
    q[-2 * step] = (uint8_t)(sp1 + 128);
    q[-step] = (uint8_t)(sp0 + 128);
    q[0] = (uint8_t)(sq0 + 128);
    q[step] = (uint8_t)(sq1 + 128);
    q[2 * step] = (uint8_t)(sq2 + 128);
}

// n lines of the edge at p: vertical (left of p) or horizontal (above).
void ref_edge(uint8_t *p, int stride, bool vertical, int n, int e, int i, int t)
{
    for (int k = 0; k < n; k++)
        ref_mb_filter(vertical ? p + k * stride : p + k, vertical ? 1 : stride, e, i, t);
}

// Pixels around a base with small steps, so that the masks hold on some
// lines and not on others.
void noisy(std::vector<uint8_t> &b, unsigned seed)
{
    srand(seed);
    const int base = 16 + rand() % 224, spread = 1 + rand() % 24;
    for (auto &x : b) {
        const int v = base + rand() % (2 * spread + 1) - spread;
        x = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

TEST(Vp8Exports, MacroblockEdgeKernelsFollowTheFilterFormulas)
{
    const int stride = 48, rows = 40;  // edge at (16, 16); the rest is guard
    int changed = 0;
    for (unsigned seed = 1; seed <= 600; seed++) {
        std::vector<uint8_t> a(stride * rows), u(stride * rows), v(stride * rows);
        noisy(a, seed);
        noisy(u, seed * 7 + 1);
        noisy(v, seed * 13 + 2);
        const uint8_t level = (uint8_t)(2 + rand() % 64), limit = (uint8_t)(1 + rand() % 63);
        const uint8_t thresh = (uint8_t)(rand() % 4);
        const int e = 2 * level + limit;
        const int kind = seed % 3;  // ver, hor, vh
        const int off = 16 * stride + 16;
        auto ra = a, ru = u, rv = v;
        if (kind != 1) {
            ref_edge(ra.data() + off, stride, true, 16, e, limit, thresh);
            ref_edge(ru.data() + off, stride, true, 8, e, limit, thresh);
            ref_edge(rv.data() + off, stride, true, 8, e, limit, thresh);
        }
        if (kind != 0) {
            ref_edge(ra.data() + off, stride, false, 16, e, limit, thresh);
            ref_edge(ru.data() + off, stride, false, 8, e, limit, thresh);
            ref_edge(rv.data() + off, stride, false, 8, e, limit, thresh);
        }
        if (kind == 0) {
            svp8_mbloop_filt_ver_edge_luma(a.data() + off, stride, &level, &limit, &thresh, 2);
            svp8_mbloop_filt_ver_edge_chroma(u.data() + off, stride, &level, &limit, &thresh, v.data() + off);
        } else if (kind == 1) {
            svp8_mbloop_filt_hor_edge_luma(a.data() + off, stride, &level, &limit, &thresh, 2);
            svp8_mbloop_filt_hor_edge_chroma(u.data() + off, stride, &level, &limit, &thresh, v.data() + off);
        } else {
            svp8_mbloop_filt_vh_edge_luma(a.data() + off, stride, &level, &limit, &thresh);
            svp8_mbloop_filt_vh_edge_chroma(u.data() + off, stride, &level, &limit, &thresh, v.data() + off);
        }
        ASSERT_EQ(ra, a) << "luma, seed " << seed << " kind " << kind;
        ASSERT_EQ(ru, u) << "U, seed " << seed << " kind " << kind;
        ASSERT_EQ(rv, v) << "V, seed " << seed << " kind " << kind;
        std::vector<uint8_t> orig(stride * rows);
        noisy(orig, seed);
        changed += orig != a;
    }
    EXPECT_GT(changed, 100);  // the cases do filter
}

// ---- inverse transforms: RFC 6386 section 14 in plain integers

void ref_idct(const int16_t *in, int16_t *out)
{
    int t[16];
    for (int i = 0; i < 4; i++) {
        const int x0 = in[i], x1 = in[4 + i], x2 = in[8 + i], x3 = in[12 + i];
        const int a1 = x0 + x2, b1 = x0 - x2;
        const int c1 = ((x1 * 35468) >> 16) - (x3 + ((x3 * 20091) >> 16));
        const int d1 = (x1 + ((x1 * 20091) >> 16)) + ((x3 * 35468) >> 16);
        t[i] = a1 + d1;
        t[4 + i] = b1 + c1;
        t[8 + i] = b1 - c1;
        t[12 + i] = a1 - d1;
    }
    for (int i = 0; i < 4; i++) {
        const int *x = t + 4 * i;
        const int a1 = x[0] + x[2], b1 = x[0] - x[2];
        const int c1 = ((x[1] * 35468) >> 16) - (x[3] + ((x[3] * 20091) >> 16));
        const int d1 = (x[1] + ((x[1] * 20091) >> 16)) + ((x[3] * 35468) >> 16);
        out[4 * i] = (int16_t)((a1 + d1 + 4) >> 3);
        out[4 * i + 1] = (int16_t)((b1 + c1 + 4) >> 3);
        out[4 * i + 2] = (int16_t)((b1 - c1 + 4) >> 3);
        out[4 * i + 3] = (int16_t)((a1 - d1 + 4) >> 3);
    }
}

void ref_iwht(const int16_t *in, int16_t *out)
{
    int t[16];
    for (int i = 0; i < 4; i++) {
        const int a1 = in[i] + in[12 + i], b1 = in[4 + i] + in[8 + i];
        const int c1 = in[4 + i] - in[8 + i], d1 = in[i] - in[12 + i];
        t[i] = a1 + b1;
        t[4 + i] = c1 + d1;
        t[8 + i] = a1 - b1;
        t[12 + i] = d1 - c1;
    }
    for (int i = 0; i < 4; i++) {
        const int *x = t + 4 * i;
        const int a1 = x[0] + x[3], b1 = x[1] + x[2], c1 = x[1] - x[2], d1 = x[0] - x[3];
        out[4 * i] = (int16_t)((a1 + b1 + 3) >> 3);
        out[4 * i + 1] = (int16_t)((c1 + d1 + 3) >> 3);
        out[4 * i + 2] = (int16_t)((a1 - b1 + 3) >> 3);
        out[4 * i + 3] = (int16_t)((d1 - c1 + 3) >> 3);
    }
}

TEST(Vp8Exports, DequantisingInverseDct)
{
    srand(5);
    for (int round = 0; round < 200; round++) {
        const int n = round % 2 ? 16 : 8, keep_dc = round % 3 == 0;
        std::vector<int16_t> coeffs(16 * 17), dc(17), res(16 * 17, 0x5555);
        std::vector<uint8_t> eobs(17);
        int16_t f[16];
        for (auto &x : f)
            x = (int16_t)(4 + rand() % 150);
        for (auto &x : coeffs)
            x = (int16_t)(rand() % 3 ? 0 : rand() % 41 - 20);
        for (auto &x : dc)
            x = (int16_t)(rand() % 4001 - 2000);
        for (auto &x : eobs)
            x = (uint8_t)(rand() % 17);
        const auto before = coeffs;
        svp8_itdq_4x4(coeffs.data(), f, dc.data(), eobs.data(), n, keep_dc, res.data());
        for (int b = 0; b < 17; b++) {
            const int16_t *c0 = before.data() + 16 * b;
            if (b >= n || eobs[b] <= 1) {
                for (int i = 0; i < 16; i++) {
                    ASSERT_EQ(c0[i], coeffs[16 * b + i]) << b;
                    ASSERT_EQ(0x5555, res[16 * b + i]) << b;
                }
                continue;
            }
            int16_t q[16], want[16];
            for (int i = 0; i < 16; i++)
                q[i] = (int16_t)(c0[i] * f[i]);
            if (!keep_dc)
                q[0] = dc[b];
            ref_idct(q, want);
            for (int i = 0; i < 16; i++) {
                ASSERT_EQ(want[i], res[16 * b + i]) << "block " << b << " at " << i;
                ASSERT_EQ(0, coeffs[16 * b + i]);
            }
        }
    }
    // Only position 1 set, count 2: fully transformed.
    int16_t c[16] = {0, 40}, one[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, r[16], want[16];
    const int16_t zero_dc = 0;
    const uint8_t two = 2;
    ref_idct(c, want);
    svp8_itdq_4x4(c, one, &zero_dc, &two, 1, 1, r);
    EXPECT_EQ(0, memcmp(want, r, sizeof r));
    EXPECT_NE(0, r[0]);
    // Sums saturate at 16 bits: rows 0 and 3 keep 32767, not a wrapped -2.
    int16_t big[16] = {};
    big[0] = big[8] = 32767;
    svp8_itdq_4x4(big, one, &zero_dc, &two, 1, 1, r);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(i < 4 || i >= 12 ? 4096 : 0, r[i]) << i;
}

TEST(Vp8Exports, SecondOrderTransformAndProducts)
{
    srand(9);
    for (int round = 0; round < 200; round++) {
        int16_t in[16], want[16], got[16];
        for (auto &x : in)
            x = (int16_t)(rand() % 4001 - 2000);
        ref_iwht(in, want);
        svp8_itdq_inv_walsh4x4(in, got);
        ASSERT_EQ(0, memcmp(want, got, sizeof got)) << round;
    }
    int16_t y2[16] = {11}, dc[16];
    svp8_itdq_inv_walsh4x4(y2, dc);
    for (int16_t v : dc)
        EXPECT_EQ(1, v);
    for (const auto &c : {std::pair{11, 1}, {-5, -1}, {-4, -1}, {4, 0}, {2000, 250}}) {
        memset(dc, 0x7f, sizeof dc);
        svp8_itdq_inv_walsh4x4_short(c.first, dc);
        for (int16_t v : dc)
            EXPECT_EQ(c.second, v) << c.first;
    }
    int16_t src[16], fac[16], out[16];
    for (int i = 0; i < 16; i++) {
        src[i] = (int16_t)(i * 40 - 300);
        fac[i] = (int16_t)(i + 290);
    }
    svp8_itdq_mul16_block(out, src, fac);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ((int16_t)(src[i] * fac[i]), out[i]) << i;
    EXPECT_EQ((int16_t)24464, (int16_t)(300 * 300));  // the low 16 bits of 90000
    src[0] = 300;
    fac[0] = 300;
    svp8_itdq_mul16_block(out, src, fac);
    EXPECT_EQ(24464, out[0]);
}

#ifdef VP8_SHARED_LIB
TEST(Vp8Exports, NamesAreExportedByTheLibrary)
{
    void *lib = dlopen(VP8_SHARED_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char *name :
         {"svp8_mc_propagate_mv16", "propagate_mv_loop16", "svp8_mc_propagate_mv8", "svp8_build_uv_sum",
          "svp8_build_uv_set", "svp8_mc_nxn_6t_00", "svp8_mc_nxn_6t_nn", "svp8_mc_nxn_2t_00", "svp8_mc_nxn_2t_nn",
          "svp8_mc_6t", "svp8_mc_2t", "svp8_recon", "svp8_recon_y_offset", "svp8_recon_uv_offset",
          "svp8d_pred_mul_offset", "svp8_expand_mb_row_loop", "svp8d_extend_mb_row_loop", "vp8u_memset",
          "branch_ct_init", "branch_ct_sum", "branch_ct_loop8", "branch_ct_loop4", "branch_ct_loop2",
          "branch_ct_loop", "svp8_frmbuf_alloc", "svp8_frmbuf_free", "svp8_frmbuf_expand",
          "svp8_expand_frm_edge_ver_l", "svp8_expand_frm_edge_ver_c", "svp8_expand_frm_edge_hor_l",
          "svp8_expand_frm_edge_hor_c", "svp8_mbloop_filt_ver_edge_luma", "svp8_mbloop_filt_hor_edge_luma",
          "svp8_mbloop_filt_vh_edge_luma", "svp8_mbloop_filt_ver_edge_chroma", "svp8_mbloop_filt_hor_edge_chroma",
          "svp8_mbloop_filt_vh_edge_chroma", "svp8_itdq_4x4", "svp8_itdq_inv_walsh4x4",
          "svp8_itdq_inv_walsh4x4_short", "svp8_itdq_mul16_block"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    dlclose(lib);
}
#endif

}  // namespace
