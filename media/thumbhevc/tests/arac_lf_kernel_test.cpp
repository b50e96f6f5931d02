// Loop-filter kernels: the NEON deblocking and SAO kernels equal the scalar
// references over random blocks (every beta/tC; every class, offset and
// availability), odd sizes and strides, with guard samples around the
// output; table tests of the filter decisions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "arac_lf_kernels.h"

namespace {

template <typename T> void sao_case(std::mt19937 &rng, int bd, int type)
{
    int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 40);
    int ss = w + 2 + static_cast<int>(rng() % 9), ds = w + static_cast<int>(rng() % 7);
    int maxv = (1 << bd) - 1, cmax = (1 << ((bd < 10 ? bd : 10) - 5)) - 1;
    std::vector<T> src(static_cast<size_t>(ss * (h + 2)));
    int flat = static_cast<int>(rng() % 4); // runs of equal samples give class 0 and 4 edges
    for (auto &v : src)
        v = static_cast<T>(flat == 0 ? (rng() & 3) * (maxv / 3) : rng() & static_cast<unsigned>(maxv));
    const int guard = 16;
    std::vector<T> a(static_cast<size_t>(ds * h + 2 * guard), T(0x5A)), b = a;
    int off[5] = {0, 0, 0, 0, 0};
    for (int i = 1; i < 5; i++) {
        int v = static_cast<int>(rng() % static_cast<unsigned>(cmax + 1));
        if (rng() % 5 == 0)
            v = cmax;
        off[i] = type < 4 ? (i <= 2 ? v : -v) : ((rng() & 1) ? -v : v);
    }
    const T *s = src.data() + ss + 1;
    if (type < 4) {
        int avail = static_cast<int>(rng() & 255);
        arac_sao_eo<T>(a.data() + guard, ds, s, ss, w, h, type, off, avail, bd);
        arac_sao_eo_neon<T>(b.data() + guard, ds, s, ss, w, h, type, off, avail, bd);
    } else {
        int band = static_cast<int>(rng() % 32);
        arac_sao_bo<T>(a.data() + guard, ds, s, ss, w, h, band, off, bd);
        arac_sao_bo_neon<T>(b.data() + guard, ds, s, ss, w, h, band, off, bd);
    }
    ASSERT_EQ(a, b) << "bd " << bd << " type " << type << " " << w << "x" << h;
}

// One deblocking segment in a buffer with guard samples: two smooth sides
// (ramp plus noise) with a step between them, so that the strong, normal
// and no-filter decisions all occur; now and then plain noise. Returns
// whether the scalar kernel changed anything.
template <typename T>
bool df_case(std::mt19937 &rng, int bd, bool luma, int beta, int tc, int n, std::vector<T> &a, std::vector<T> &b)
{
    const bool vert = rng() & 1;
    const int across = luma ? 8 : 4, along = luma ? 4 : n;
    const int guard = 16;
    const int cols = vert ? across : along, rows = vert ? along : across;
    const int stride = cols + 1 + 2 * static_cast<int>(rng() % 8); // odd and even strides beyond the block
    const int maxv = (1 << bd) - 1, sc = bd - 8;
    a.assign(static_cast<size_t>(stride * rows + 2 * guard), T(0x5A));
    T *blk = a.data() + guard;
    const int base = static_cast<int>(rng() % static_cast<unsigned>(maxv + 1));
    const int step = (static_cast<int>(rng() % 48) - 24) << sc;
    const int slope_p = (static_cast<int>(rng() % 5) - 2) << sc, slope_q = (static_cast<int>(rng() % 5) - 2) << sc;
    const int noise = static_cast<int>(rng() % 4);
    const bool wild = rng() % 8 == 0;
    for (int k = 0; k < along; k++)
        for (int i = 0; i < across; i++) {
            int pos = i - across / 2; // -4..3 or -2..1
            int v = pos < 0 ? base + slope_p * pos : base + step + slope_q * pos;
            v += noise ? (static_cast<int>(rng() % static_cast<unsigned>(2 * noise + 1)) - noise) << sc : 0;
            if (wild)
                v = static_cast<int>(rng() & static_cast<unsigned>(maxv));
            v = v < 0 ? 0 : v > maxv ? maxv : v;
            int x = vert ? i : k, y = vert ? k : i;
            blk[y * stride + x] = static_cast<T>(v);
        }
    b = a;
    const std::vector<T> in = a;
    const int no_p = rng() % 6 == 0, no_q = rng() % 6 == 0;
    const ptrdiff_t xs = vert ? 1 : stride, ls = vert ? stride : 1;
    T *qa = a.data() + guard + (vert ? across / 2 : (across / 2) * stride);
    T *qb = b.data() + guard + (vert ? across / 2 : (across / 2) * stride);
    if (luma) {
        arac_df_luma<T>(qa, xs, ls, beta, tc, no_p, no_q, bd);
        arac_df_luma_neon<T>(qb, xs, ls, beta, tc, no_p, no_q, bd);
    } else {
        arac_df_chroma<T>(qa, xs, ls, n, tc, no_p, no_q, bd);
        arac_df_chroma_neon<T>(qb, xs, ls, n, tc, no_p, no_q, bd);
    }
    EXPECT_EQ(a, b) << (luma ? "luma" : "chroma") << " bd " << bd << (vert ? " vertical" : " horizontal")
                    << " beta " << beta << " tc " << tc << " n " << n << " stride " << stride << " no_p " << no_p
                    << " no_q " << no_q;
    return a != in;
}

template <typename T> void df_all(int bd, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<T> a, b;
    int changed = 0, total = 0;
    // every beta' and tC' index, each with a few blocks
    for (int bi = 0; bi < 52; bi++)
        for (int ti = 0; ti < 54; ti++) {
            int beta = arac_tbl_df_beta[bi] << (bd - 8), tc = arac_tbl_df_tc[ti] << (bd - 8);
            for (int rep = 0; rep < 3; rep++, total++)
                changed += df_case<T>(rng, bd, true, beta, tc, 4, a, b);
            if (::testing::Test::HasFailure())
                return;
        }
    for (int ti = 0; ti < 54; ti++)
        for (int rep = 0; rep < 8; rep++) {
            int tc = arac_tbl_df_tc[ti] << (bd - 8);
            df_case<T>(rng, bd, false, 0, tc, rep & 1 ? 4 : 2, a, b);
            if (::testing::Test::HasFailure())
                return;
        }
    // the smooth blocks must reach the filters, not only the early exits
    EXPECT_GT(changed * 5, total) << "bd " << bd;
}

} // namespace

TEST(LfKernels, DeblockNeonMatchesScalar)
{
    df_all<uint8_t>(8, 1);
    df_all<uint16_t>(10, 2);
    df_all<uint16_t>(12, 3);
}

TEST(LfKernels, SaoNeonMatchesScalar)
{
    std::mt19937 rng(48);
    for (int it = 0; it < 300; it++)
        for (int type = 0; type < 5; type++) {
            sao_case<uint8_t>(rng, 8, type);
            sao_case<uint16_t>(rng, 10, type);
            sao_case<uint16_t>(rng, 12, type);
        }
}

TEST(LfKernels, SaoEdgeClassesAndBands)
{
    // 3x3 block, centre sample against its class neighbours; every border
    // neighbour is available
    struct Case {
        int cls, a, c, b, want;
    } cases[] = {
        {0, 10, 5, 10, 5 + 4},   // local minimum: offset 1
        {0, 10, 5, 5, 5 + 3},    // edge: offset 2
        {0, 5, 5, 5, 5},         // flat: none
        {0, 0, 5, 5, 5 - 2},     // offset 3
        {0, 0, 5, 0, 5 - 1},     // local maximum: offset 4
        {1, 10, 5, 10, 5 + 4},
        {2, 10, 5, 10, 5 + 4},
        {3, 10, 5, 10, 5 + 4},
    };
    const int off[5] = {0, 4, 3, -2, -1};
    const int pos[4][2][2] = {{{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
    for (const Case &k : cases) {
        uint8_t src[5 * 5];
        for (auto &v : src)
            v = static_cast<uint8_t>(k.c);
        const uint8_t *s = src + 5 * 2 + 2;
        const_cast<uint8_t *>(s)[pos[k.cls][0][1] * 5 + pos[k.cls][0][0]] = static_cast<uint8_t>(k.a);
        const_cast<uint8_t *>(s)[pos[k.cls][1][1] * 5 + pos[k.cls][1][0]] = static_cast<uint8_t>(k.b);
        uint8_t d[1];
        arac_sao_eo<uint8_t>(d, 1, s, 5, 1, 1, k.cls, off, 255, 8);
        EXPECT_EQ(d[0], k.want) << "class " << k.cls << " " << k.a << "," << k.c << "," << k.b;
        // an unavailable neighbour leaves the sample alone
        arac_sao_eo<uint8_t>(d, 1, s, 5, 1, 1, k.cls, off, 0, 8);
        EXPECT_EQ(d[0], k.c);
    }
    // band offset: bands band_pos..band_pos+3 wrap at 32, clipping at both ends
    uint8_t in[4] = {255, 0, 8, 250}, out[4];
    const int boff[5] = {0, 7, -7, 7, -7};
    arac_sao_bo<uint8_t>(out, 4, in, 4, 4, 1, 31, boff, 8); // bands 31, 0, 1, 2
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 15);
    EXPECT_EQ(out[3], 255);
}

TEST(LfKernels, DeblockLumaDecisions)
{
    // one vertical edge of 4 lines: p3..p0 | q0..q3
    auto run = [](const int (&line)[8], int beta, int tc, int no_p, int no_q, uint8_t (&out)[4][8]) {
        for (auto &r : out)
            for (int i = 0; i < 8; i++)
                r[i] = static_cast<uint8_t>(line[i]);
        arac_df_luma<uint8_t>(&out[0][4], 1, 8, beta, tc, no_p, no_q, 8);
    };
    uint8_t o[4][8];
    // a step of 4 between flat sides: strong filter, 3 samples each side
    run({60, 60, 60, 60, 64, 64, 64, 64}, 64, 4, 0, 0, o);
    EXPECT_EQ(std::vector<int>(o[0], o[0] + 8), (std::vector<int>{60, 61, 61, 62, 63, 63, 64, 64}));
    // d >= beta: untouched
    run({0, 40, 0, 40, 0, 40, 0, 40}, 20, 4, 0, 0, o);
    EXPECT_EQ(std::vector<int>(o[0], o[0] + 8), (std::vector<int>{0, 40, 0, 40, 0, 40, 0, 40}));
    // step beyond 10 tC: weak filter skips the line
    run({60, 60, 60, 60, 120, 120, 120, 120}, 64, 2, 0, 0, o);
    EXPECT_EQ(o[0][3], 60);
    EXPECT_EQ(o[0][4], 120);
    // no_p keeps the P side (PCM, bypass)
    run({60, 60, 60, 60, 64, 64, 64, 64}, 64, 4, 1, 0, o);
    EXPECT_EQ(std::vector<int>(o[0], o[0] + 8), (std::vector<int>{60, 60, 60, 60, 63, 63, 64, 64}));
    // ramps too far apart for the strong filter: normal filter, p1 and q1
    // follow (dEp, dEq), the NEON form agrees
    run({56, 58, 60, 62, 70, 72, 74, 76}, 64, 4, 0, 0, o);
    EXPECT_EQ(std::vector<int>(o[0], o[0] + 8), (std::vector<int>{56, 58, 61, 64, 68, 71, 74, 76}));
    const int ramps[8] = {56, 58, 60, 62, 70, 72, 74, 76};
    uint8_t v[4][8];
    for (auto &r : v)
        for (int i = 0; i < 8; i++)
            r[i] = static_cast<uint8_t>(ramps[i]);
    arac_df_luma_neon<uint8_t>(&v[0][4], 1, 8, 64, 4, 0, 0, 8);
    EXPECT_EQ(std::vector<int>(v[3], v[3] + 8), (std::vector<int>{56, 58, 61, 64, 68, 71, 74, 76}));
}

TEST(LfKernels, DeblockChroma)
{
    // p1 p0 | q0 q1, delta = Clip3(-tC, tC, ((q0 - p0) * 4 + p1 - q1 + 4) >> 3)
    struct Case {
        int p1, p0, q0, q1, tc, no_p, no_q, want_p0, want_q0;
    } cases[] = {
        {60, 60, 68, 68, 2, 0, 0, 62, 66},  // delta 3 clipped to tC 2
        {60, 60, 68, 68, 5, 0, 0, 63, 65},  // delta 3
        {60, 60, 68, 68, 5, 0, 1, 63, 68},  // Q side exempt
        {0, 2, 0, 9, 4, 0, 0, 0, 2},        // negative delta, clipped at 0
        {60, 60, 68, 68, 0, 0, 0, 60, 68},  // tC 0
    };
    for (const Case &c : cases)
        for (int neon = 0; neon < 2; neon++) {
            uint16_t b[3][4]; // three lines, 10-bit
            for (auto &l : b) {
                l[0] = static_cast<uint16_t>(c.p1);
                l[1] = static_cast<uint16_t>(c.p0);
                l[2] = static_cast<uint16_t>(c.q0);
                l[3] = static_cast<uint16_t>(c.q1);
            }
            if (neon)
                arac_df_chroma_neon<uint16_t>(&b[0][2], 1, 4, 2, c.tc, c.no_p, c.no_q, 10);
            else
                arac_df_chroma<uint16_t>(&b[0][2], 1, 4, 2, c.tc, c.no_p, c.no_q, 10);
            EXPECT_EQ(b[1][1], c.want_p0) << c.p0 << " " << c.q0 << " tc " << c.tc << " neon " << neon;
            EXPECT_EQ(b[1][2], c.want_q0) << c.p0 << " " << c.q0 << " tc " << c.tc << " neon " << neon;
            EXPECT_EQ(b[2][1], c.p0) << "a third line is not filtered";
        }
}
