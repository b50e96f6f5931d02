// Integer resizer: direct per-pixel model, band mode against whole mode,
// NEON grey line against the scalar form, creation errors.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../irsz_ref.h"
#include "vornscmn/scmn_irsz.h"
#include "vornscmn/simgp_rsz.h"

namespace {

struct Fmt {
    int code, sbytes, dbytes; // bytes per pixel
};
const Fmt kFmts[] = {{20, 1, 1}, {21, 3, 3}, {23, 3, 2}, {25, 2, 2}, {29, 4, 4}};

int shift_of(int s, int d)
{
    int q = s / d > 31 ? 31 : s / d;
    return q <= 2 ? 0 : q <= 4 ? 1 : q <= 8 ? 2 : q <= 16 ? 3 : 4;
}

// Output pixel (i, j) straight from the sampling rule.
std::vector<uint8_t> model(const Fmt &f, const std::vector<uint8_t> &src, int sw, int sh, int srow,
                           int dw, int dh, int drow)
{
    std::vector<uint8_t> out(static_cast<size_t>(drow) * dh * f.dbytes, 0);
    const int hs = shift_of(sw, dw), vs = shift_of(sh, dh);
    const uint32_t xs = (static_cast<uint32_t>((sw - 1) >> hs) << 18) / dw;
    const uint32_t ys = (static_cast<uint32_t>((sh - 1) >> vs) << 18) / dh;
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            const uint32_t x = i * xs, y = j * ys;
            const int c0 = static_cast<int>((x >> 18) << hs);
            const int r0 = static_cast<int>((y >> 18) << vs);
            const int c1 = sw > 1 ? c0 + (1 << hs) : c0, r1 = sh > 1 ? r0 + (1 << vs) : r0;
            EXPECT_LT(c1, sw);
            EXPECT_LT(r1, sh);
            const int fx = (x >> 15) & 7, fy = (y >> 15) & 7;
            const int w[4] = {(8 - fx) * (8 - fy), fx * (8 - fy), (8 - fx) * fy, fx * fy};
            const int pc[4] = {c0, c1, c0, c1}, pr[4] = {r0, r0, r1, r1};
            uint8_t *o = &out[(static_cast<size_t>(j) * drow + i) * f.dbytes];
            auto at = [&](int k, int b) {
                return src[(static_cast<size_t>(pr[k]) * srow + pc[k]) * f.sbytes + b];
            };
            if (f.code == 25) {
                int fld[3] = {0, 0, 0};
                for (int k = 0; k < 4; ++k) {
                    const int p = at(k, 0) | at(k, 1) << 8;
                    fld[0] += w[k] * (p >> 11);
                    fld[1] += w[k] * ((p >> 5) & 63);
                    fld[2] += w[k] * (p & 31);
                }
                const int p = (fld[0] >> 6) << 11 | (fld[1] >> 6) << 5 | (fld[2] >> 6);
                o[0] = static_cast<uint8_t>(p);
                o[1] = static_cast<uint8_t>(p >> 8);
                continue;
            }
            int v[4];
            for (int b = 0; b < f.sbytes; ++b) {
                int s = 0;
                for (int k = 0; k < 4; ++k)
                    s += w[k] * at(k, b);
                v[b] = s >> 6;
            }
            if (f.code == 23) {
                const int p = (v[0] >> 3) << 11 | (v[1] >> 2) << 5 | (v[2] >> 3);
                o[0] = static_cast<uint8_t>(p);
                o[1] = static_cast<uint8_t>(p >> 8);
            } else {
                for (int b = 0; b < f.sbytes; ++b)
                    o[b] = static_cast<uint8_t>(v[b]);
            }
        }
    return out;
}

struct Geo {
    int sw, sh, dw, dh, band;
};
const Geo kGeos[] = {
    {1, 1, 1, 1, 1},     {1, 1, 3, 5, 1},     {2, 2, 1, 1, 1},   {5, 3, 7, 9, 1},
    {17, 13, 17, 13, 1}, {33, 100, 9, 11, 16}, {100, 100, 37, 23, 32}, {640, 40, 64, 4, 16},
    {31, 7, 95, 29, 4},  {13, 61, 200, 3, 64}, {97, 257, 5, 1, 32}, {640, 480, 321, 241, 2},
};

TEST(Irsz, WholeAndBandModesMatchModel)
{
    std::mt19937 rng(7);
    for (const Fmt &f : kFmts)
        for (const Geo &g : kGeos) {
            SCOPED_TRACE(testing::Message() << "fmt " << f.code << " " << g.sw << "x" << g.sh
                                            << " -> " << g.dw << "x" << g.dh);
            const int srow = g.sw + 3, drow = g.dw + 2;
            std::vector<uint8_t> src(static_cast<size_t>(srow) * g.sh * f.sbytes);
            for (auto &b : src)
                b = static_cast<uint8_t>(rng());
            const std::vector<uint8_t> want = model(f, src, g.sw, g.sh, srow, g.dw, g.dh, drow);

            // Whole picture, with guard bytes after the destination.
            std::vector<uint8_t> dst(want.size() + 64, 0xA5);
            scmn_irsz_cfg cfg = {f.code, 10, g.sw, g.sh, srow, 0, g.dw, g.dh, drow, dst.data()};
            int err = 1;
            scmn_irsz_ctx *c = scmn_irsz_create(&cfg, &err);
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(err, 0);
            std::vector<uint8_t> whole_src(src); // heap copy without slack
            EXPECT_EQ(scmn_irsz(c, whole_src.data(), 0, 0), 0);
            scmn_irsz_delete(c);
            for (int j = 0; j < g.dh; ++j)
                ASSERT_EQ(0, memcmp(&dst[static_cast<size_t>(j) * drow * f.dbytes],
                                    &want[static_cast<size_t>(j) * drow * f.dbytes],
                                    static_cast<size_t>(g.dw) * f.dbytes))
                    << "row " << j;
            for (size_t k = want.size(); k < dst.size(); ++k)
                ASSERT_EQ(dst[k], 0xA5);

            // Bands of N rows through a ring buffer of exactly N rows.
            const int n = g.band;
            if (n < (1 << shift_of(g.sh, g.dh)))
                continue;
            std::vector<uint8_t> bdst(want.size() + 64, 0x5A);
            cfg.mode = 11;
            cfg.band_rows = n;
            cfg.dst = bdst.data();
            c = scmn_irsz_create(&cfg, &err);
            ASSERT_NE(c, nullptr);
            const size_t row_bytes = static_cast<size_t>(srow) * f.sbytes;
            for (int first = 0; first < g.sh; first += n) {
                std::vector<uint8_t> ring(row_bytes * n, 0xEE);
                for (int r = first; r < first + n && r < g.sh; ++r)
                    memcpy(&ring[(r % n) * row_bytes], &src[r * row_bytes], row_bytes);
                EXPECT_EQ(scmn_irsz(c, ring.data(), first, n), 0);
            }
            EXPECT_EQ(c->rows_done, g.dh);
            scmn_irsz_delete(c);
            for (int j = 0; j < g.dh; ++j)
                ASSERT_EQ(0, memcmp(&bdst[static_cast<size_t>(j) * drow * f.dbytes],
                                    &dst[static_cast<size_t>(j) * drow * f.dbytes],
                                    static_cast<size_t>(g.dw) * f.dbytes))
                    << "band row " << j;
            for (size_t k = want.size(); k < bdst.size(); ++k)
                ASSERT_EQ(bdst[k], 0x5A);
        }
}

TEST(Irsz, GreyLineMatchesScalar)
{
    std::mt19937 rng(3);
    for (int iter = 0; iter < 400; ++iter) {
        const int dw = 1 + static_cast<int>(rng() % 70);
        const int hs = static_cast<int>(rng() % 5);
        const int sw = 1 + static_cast<int>(rng() % 600);
        const uint32_t xs = (static_cast<uint32_t>((sw - 1) >> hs) << 18) / dw;
        const int htap = xs ? 1 << hs : 0;
        std::vector<uint8_t> top(sw + 16), bot(sw + 16);
        for (size_t k = 0; k < top.size(); ++k) {
            top[k] = static_cast<uint8_t>(rng());
            bot[k] = static_cast<uint8_t>(rng());
        }
        const uint8_t *wrow = scmn_irsz_ref::kWeights.w + 4 * (rng() % 8);
        std::vector<uint8_t> a(dw + 32, 0xA5), b(dw + 32, 0xA5);
        scmn_irsz8b_line(top.data(), bot.data(), wrow, dw, hs, htap, static_cast<int>(xs),
                         a.data() + 16);
        scmn_irsz_ref::line_bytes(top.data(), bot.data(), wrow, dw, hs, htap,
                                  static_cast<int>(xs), b.data() + 16, 1);
        ASSERT_EQ(a, b) << "dw " << dw << " sw " << sw;
    }
}

TEST(Irsz, WeightTable)
{
    EXPECT_EQ(0, memcmp(tbl_rsz_weight, scmn_irsz_ref::kWeights.w, 256));
    for (int e = 0; e < 64; ++e)
        EXPECT_EQ(tbl_rsz_weight[4 * e] + tbl_rsz_weight[4 * e + 1] + tbl_rsz_weight[4 * e + 2] +
                      tbl_rsz_weight[4 * e + 3],
                  64);
}

TEST(Irsz, CreateErrors)
{
    uint8_t d[64];
    struct Case {
        scmn_irsz_cfg cfg;
        int err;
    } cases[] = {
        {{20, 12, 8, 8, 8, 0, 4, 4, 4, d}, -2},  {{22, 10, 8, 8, 8, 0, 4, 4, 4, d}, -4},
        {{99, 12, 8, 8, 8, 0, 4, 4, 4, d}, -2},  {{20, 10, 0, 8, 8, 0, 4, 4, 4, d}, -1},
        {{20, 10, 8, 8, 7, 0, 4, 4, 4, d}, -1},  {{20, 10, 8, 8, 8, 0, 4, 4, 3, d}, -1},
        {{20, 11, 8, 8, 8, 3, 4, 4, 4, d}, -1},  {{20, 11, 8, 64, 8, 2, 4, 4, 4, d}, -1},
        {{20, 10, 20000, 8, 20000, 0, 4, 4, 4, d}, -1}, {{20, 10, 8, 8, 8, 0, 4, 4, 4, nullptr}, -1},
        {{20, 11, 8, 64, 8, 8, 4, 4, 4, d}, 0},
    };
    for (const Case &k : cases) {
        int err = 1;
        scmn_irsz_ctx *c = scmn_irsz_create(&k.cfg, &err);
        EXPECT_EQ(err, k.err);
        EXPECT_EQ(c != nullptr, k.err == 0);
        scmn_irsz_delete(c);
    }
    EXPECT_EQ(scmn_irsz_create(nullptr, nullptr), nullptr);
    scmn_irsz_delete(nullptr);
}

TEST(Irsz, Shift3ForTenfoldAndFlat565)
{
    std::vector<uint16_t> src(640 * 2, 0xFFFF), dst(64 * 1, 0);
    scmn_irsz_cfg cfg = {25, 10, 640, 2, 640, 0, 64, 1, 64, dst.data()};
    scmn_irsz_ctx *c = scmn_irsz_create(&cfg, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hshift, 3);
    EXPECT_EQ(c->htap, 8);
    EXPECT_EQ(scmn_irsz(c, src.data(), 0, 0), 0);
    for (uint16_t v : dst)
        EXPECT_EQ(v, 0xFFFF);
    scmn_irsz_delete(c);
}

TEST(Irsz, BandOutsideProtocolRefused)
{
    uint8_t d[16 * 16], band[16 * 8] = {};
    scmn_irsz_cfg cfg = {20, 11, 16, 32, 16, 8, 16, 16, 16, d};
    scmn_irsz_ctx *c = scmn_irsz_create(&cfg, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(scmn_irsz(c, band, 0, 4), -1);
    EXPECT_EQ(scmn_irsz(c, band, 3, 8), -1);
    EXPECT_EQ(scmn_irsz(c, band, -8, 8), -1);
    EXPECT_EQ(scmn_irsz(c, nullptr, 0, 8), -1);
    EXPECT_EQ(scmn_irsz(c, band, 0, 8), 0);
    scmn_irsz_delete(c);
}

} // namespace
