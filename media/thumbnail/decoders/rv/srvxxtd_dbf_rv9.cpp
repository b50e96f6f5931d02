// RealVideo 4.0 loop filter.
#include "srvxxtd_dbf_rv9.h"

#include "srvxxt_dsp.h"

#include <cstdint>
#include <cstdlib>

extern "C" {

// Filters 4x4 block edges in place, one macroblock at a time, luma then Cb then Cr.
// srvxxtd_deblock_rv9_planes turns the macroblock's quantiser into thresholds, and mb_plane picks
// edges with coded levels on either side, sets their clip limits and calls through a dsp table.
// segment, behind dbf_4h and dbf_4v, measures four lines and chooses the strong, normal or
// one-sided filter. Later edges read samples that earlier ones changed, so the order of
// macroblocks and edges is part of the result.
const uint8_t srvxxt_tbl_rv9_clip[3][32] = {
    {0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 5, 5},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 7, 8, 9},
};
const uint8_t srvxxt_tbl_rv9_alpha[32] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 122, 96, 75, 59, 47, 37,
                                          29,  23,  18,  15,  13,  11,  10,  9,   8,   7,   6,   5,  4,  3,  2,  1};
const uint8_t srvxxt_tbl_rv9_beta[32] = {0, 0, 0, 0, 0, 0, 0, 0, 3,  3,  3,  4,  4,  4,  6,  6,
                                         6, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 13, 14, 15, 16, 17};
const uint8_t srvxxt_tbl_dither_l[16] = {64, 80, 32, 96, 48, 80, 64, 48, 80, 64, 80, 48, 96, 32, 80, 64};
const uint8_t srvxxt_tbl_dither_r[16] = {64, 48, 96, 32, 80, 48, 48, 64, 64, 64, 80, 48, 32, 96, 48, 64};

} // extern "C"

namespace {

inline int32_t sat(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int32_t clip_symm(int32_t v, int32_t l) { return v < -l ? -l : v > l ? l : v; }
inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// s: step across the edge, a: step along it (from one line to the next).
inline void strong(uint8_t *q0, int32_t s, int32_t a, const srvxxt_rv9_thr *t, int32_t lim, int32_t dith)
{
    // Reads four samples on each side and rewrites three in luma, two in chroma. dith + i must
    // stay below 16, the length of the dither tables.
    for (int32_t i = 0; i < 4; ++i, q0 += a) {
        uint8_t *x = q0;
        const int32_t p3 = x[-4 * s], p2 = x[-3 * s], p1 = x[-2 * s], p0 = x[-s];
        const int32_t q0v = x[0], q1 = x[s], q2 = x[2 * s], q3 = x[3 * s];
        const int32_t d = q0v - p0;
        if (!d) continue;
        // f grades the step: 0 filters freely, 1 filters within lim, and more leaves the line
        // alone as a real edge. With alpha 37, steps of 1 to 3 give 0, 4 to 6 give 1, and 7 gives
        // 2.
        const int32_t f = (t->alpha * std::abs(d)) >> 7;
        if (f > 1) continue;
        const int32_t dl = srvxxt_tbl_dither_l[dith + i], dr = srvxxt_tbl_dither_r[dith + i];
        // The weights sum to 128 and the dither, at most 96, takes the place of a fixed rounding
        // term, so results stay within 0 to 255 without saturation. The clamp only pulls them
        // towards the old sample.
        int32_t np0 = (26 * (p1 + p0 + q0v) + 25 * (p2 + q1) + dl) >> 7;
        int32_t nq0 = (26 * (p0 + q0v + q1) + 25 * (p1 + q2) + dr) >> 7;
        if (f) {
            np0 = clamp(np0, p0 - lim, p0 + lim);
            nq0 = clamp(nq0, q0v - lim, q0v + lim);
        }
        // Uses the new np0 and nq0, so the inner pair has to be finished first, clamp included.
        int32_t np1 = (26 * (p2 + p1 + np0) + 25 * (p3 + q0v) + dl) >> 7;
        int32_t nq1 = (26 * (nq0 + q1 + q2) + 25 * (p0 + q3) + dr) >> 7;
        if (f) {
            np1 = clamp(np1, p1 - lim, p1 + lim);
            nq1 = clamp(nq1, q1 - lim, q1 + lim);
        }
        x[-2 * s] = uint8_t(np1);
        x[-s] = uint8_t(np0);
        x[0] = uint8_t(nq0);
        x[s] = uint8_t(nq1);
        if (!t->chroma) {
            x[-3 * s] = uint8_t((26 * (p3 + np1) + 51 * p2 + 25 * np0 + 64) >> 7);
            x[2 * s] = uint8_t((26 * (q3 + nq1) + 51 * q2 + 25 * nq0 + 64) >> 7);
        }
    }
}

// Normal (fp = fq = 1) and one-sided filters.
inline void weak(uint8_t *q0, int32_t s, int32_t a, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p,
                 int32_t clip_q, int32_t fp, int32_t fq)
{
    const int32_t both = fp && fq;
    for (int32_t i = 0; i < 4; ++i, q0 += a) {
        uint8_t *x = q0;
        const int32_t p2 = x[-3 * s], p1 = x[-2 * s], p0 = x[-s];
        const int32_t q0v = x[0], q1 = x[s], q2 = x[2 * s];
        int32_t d = q0v - p0;
        if (!d) continue;
        if (((t->alpha * std::abs(d)) >> 7) > (both ? 2 : 3)) continue;
        d *= 4;
        if (both) d += p1 - q1;
        // With p1 = p0 = 100, q0 = q1 = 108 and both sides on, d is 32 - 8 = 24 and c is 28 >> 3 =
        // 3, so the pair becomes 103 and 105 if lim allows. Both of these samples move even in the
        // one-sided filter.
        const int32_t c = clip_symm((d + 4) >> 3, lim);
        x[-s] = uint8_t(sat(p0 + c));
        x[0] = uint8_t(sat(q0v - c));
        // The second sample moves only on a side judged flat, and a clip of 0, which mb_plane
        // passes for a block with no levels, holds it still. p0 and q0v are still the values from
        // before the change.
        if (fp && std::abs(p1 - p2) <= t->beta)
            x[-2 * s] = uint8_t(sat(p1 - clip_symm(((p1 - p2) + (p1 - p0) - c) >> 1, clip_p)));
        if (fq && std::abs(q1 - q2) <= t->beta)
            x[s] = uint8_t(sat(q1 - clip_symm(((q1 - q2) + (q1 - q0v) + c) >> 1, clip_q)));
    }
}

inline void segment(uint8_t *q0, int32_t s, int32_t a, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p,
                    int32_t clip_q, int32_t strong_ok)
{
    int32_t sp = 0, sq = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const uint8_t *x = q0 + i * a;
        sp += x[-2 * s] - x[-s];
        sq += x[s] - x[0];
    }
    // The sums make one decision for all four lines. beta is 0 for quantisers 0 to 7, where
    // neither test can pass and nothing is filtered.
    const int32_t b4 = t->beta * 4;
    const int32_t fp = std::abs(sp) < b4, fq = std::abs(sq) < b4;
    if (!fp && !fq) return;
    // Clips 3 and 2 with both sides flat give 2 + 1 + 1 + 1 = 5; with one side flat they give 4,
    // halved to 2 for the one-sided filter.
    const int32_t lim = ((clip_p + clip_q) >> 1) + fp + fq + 1;
    if (strong_ok && fp && fq) {
        int32_t s2p = 0, s2q = 0;
        for (int32_t i = 0; i < 4; ++i) {
            const uint8_t *x = q0 + i * a;
            s2p += x[-2 * s] - x[-3 * s];
            s2q += x[s] - x[2 * s];
        }
        if (std::abs(s2p) < t->beta2 && std::abs(s2q) < t->beta2) {
            strong(q0, s, a, t, lim, dith);
            return;
        }
    }
    if (fp && fq)
        weak(q0, s, a, t, lim, clip_p, clip_q, 1, 1);
    else
        weak(q0, s, a, t, lim >> 1, clip_p >> 1, clip_q >> 1, fp, fq);
}

inline int32_t is_intra(uint16_t tq)
{
    // The type sits above the low byte; types 0, 1 and 11 select the larger clips and allow the
    // strong filter.
    const int32_t ty = tq >> 8;
    return ty == 0 || ty == 1 || ty == 11;
}

// One plane of a macroblock: n x n blocks of 4 (n 4 luma, 2 chroma) whose
// coded bits start at `base` in the coded-block words.
void mb_plane(uint8_t *org, int32_t stride, int32_t n, int32_t base, int32_t mbx, int32_t mby, int32_t cols,
              int32_t rows, const uint16_t *tq, const uint32_t *cbp, const srvxxt_rv9_thr *t, int32_t sidx,
              const srvxxt_dsp *dsp)
{
    const int32_t mb = mby * cols + mbx;
    // The strength is the row of the clip table: quantiser 25 gives 4 in row 2 and 3 in row 1.
    auto strength = [&](int32_t m) { return is_intra(tq[m]) ? 2 : 1; };
    auto clip_of = [&](int32_t m) { return int32_t(srvxxt_tbl_rv9_clip[strength(m)][tq[m] & 31]); };
    const int32_t cur_s = strength(mb) == 2;
    const int32_t cc = clip_of(mb);
    auto coded = [&](int32_t m, int32_t blk) { return int32_t(cbp[m] >> (base + blk) & 1); };
    const int32_t top = mby > 0 ? mb - cols : -1, left = mbx > 0 ? mb - 1 : -1;
    const int32_t below = mby + 1 < rows ? mb + cols : -1;
    // strong_below here equals strong_top of the macroblock underneath. A shared edge is thus
    // filtered at most once: by the upper macroblock when strong is off, or by the lower one, with
    // its own thresholds, when it is on.
    const int32_t strong_top = top >= 0 && (cur_s || strength(top) == 2);
    const int32_t strong_left = left >= 0 && (cur_s || strength(left) == 2);
    const int32_t strong_below = below >= 0 && (cur_s || strength(below) == 2);
    uint8_t *mbp = org + mby * 4 * n * stride + mbx * 4 * n;
    for (int32_t by = 0; by < n; ++by)
        for (int32_t bx = 0; bx < n; ++bx) {
            const int32_t blk = by * n + bx;
            uint8_t *p = mbp + by * 4 * stride + bx * 4;
            const int32_t cp = coded(mb, blk) ? cc : 0;
            // The edge below the block (inside the macroblock, or its
            // bottom edge when no strong filter is allowed there).
            if (by + 1 < n) {
                if (coded(mb, blk) | coded(mb, blk + n))
                    dsp->dbf_4h_rv9(p + 4 * stride, stride, t, 0, cp, coded(mb, blk + n) ? cc : 0, 0);
            } else if (below >= 0 && !strong_below) {
                if (coded(mb, blk) | coded(below, bx))
                    dsp->dbf_4h_rv9(p + 4 * stride, stride, t, 0, cp, coded(below, bx) ? clip_of(below) : 0, 0);
            }
            // The left edge in normal mode.
            if (bx > 0) {
                if (coded(mb, blk) | coded(mb, blk - 1))
                    dsp->dbf_4v_rv9(p, stride, t, 0, coded(mb, blk - 1) ? cc : 0, cp, 0);
            } else if (left >= 0 && !strong_left) {
                const int32_t lb = blk + n - 1;
                if (coded(mb, blk) | coded(left, lb))
                    dsp->dbf_4v_rv9(p, stride, t, 0, coded(left, lb) ? clip_of(left) : 0, cp, 0);
            }
            // Macroblock top and left edges next to an intra macroblock.
            if (by == 0 && strong_top) {
                // Luma block bx borders block 12 + bx of the macroblock above; chroma block bx
                // borders 2 + bx.
                const int32_t tb = (n - 1) * n + bx;
                // bx * sidx starts the dither at 0, 4, 8 or 12 in luma and at 0 or 8 in chroma, so
                // the four lines of a segment stay inside the 16 entries.
                if (coded(mb, blk) | coded(top, tb))
                    dsp->dbf_4h_rv9(p, stride, t, bx * sidx, coded(top, tb) ? clip_of(top) : 0, cp, 1);
            }
            if (bx == 0 && strong_left) {
                const int32_t lb = blk + n - 1;
                if (coded(mb, blk) | coded(left, lb))
                    dsp->dbf_4v_rv9(p, stride, t, by * sidx, coded(left, lb) ? clip_of(left) : 0, cp, 1);
            }
        }
}

} // namespace

extern "C" {

// For a horizontal edge, stride crosses it and 1 follows it; dbf_4v swaps the two.
void dbf_4h(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p, int32_t clip_q,
            int32_t strong_ok)
{
    segment(q0, stride, 1, t, dith, clip_p, clip_q, strong_ok);
}

void dbf_4v(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t dith, int32_t clip_p, int32_t clip_q,
            int32_t strong_ok)
{
    segment(q0, 1, stride, t, dith, clip_p, clip_q, strong_ok);
}

// This and the entry points below run one filter directly: segment's flatness tests are skipped
// and the caller supplies lim.
void srvxxt_dbf_4h1(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t dith)
{
    strong(q0, stride, 1, t, lim, dith);
}
void srvxxt_dbf_4v1(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t dith)
{
    strong(q0, 1, stride, t, lim, dith);
}
void srvxxt_dbf_4h2(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q)
{
    weak(q0, stride, 1, t, lim, clip_p, clip_q, 1, 1);
}
void srvxxt_dbf_4v2(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q)
{
    weak(q0, 1, stride, t, lim, clip_p, clip_q, 1, 1);
}
void srvxxt_dbf_4h3(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q,
                    int32_t fp, int32_t fq)
{
    weak(q0, stride, 1, t, lim, clip_p, clip_q, fp, fq);
}
void srvxxt_dbf_4v3(uint8_t *q0, int32_t stride, const srvxxt_rv9_thr *t, int32_t lim, int32_t clip_p, int32_t clip_q,
                    int32_t fp, int32_t fq)
{
    weak(q0, 1, stride, t, lim, clip_p, clip_q, fp, fq);
}

void srvxxtd_deblock_rv9_planes(uint8_t *y, uint8_t *u, uint8_t *v, int32_t ystride, int32_t cstride, int32_t cols,
                                int32_t rows, const uint16_t *tq, const uint32_t *cbp, int32_t pic_w, int32_t pic_h)
{
    // The 64-bit product avoids overflow. Pictures of up to 176 x 144 = 25344 samples get a looser
    // second flatness test in luma: at quantiser 20 beta is 9, so beta2 is 36 instead of 27.
    // Chroma keeps the factor 3.
    const int32_t small = int64_t(pic_w) * pic_h <= 176 * 144;
    const srvxxt_dsp *dsp = srvxxt_dsp_best();
    for (int32_t mby = 0; mby < rows; ++mby)
        for (int32_t mbx = 0; mbx < cols; ++mbx) {
            // Thresholds follow the current macroblock even on an edge shared with a neighbour,
            // whose own quantiser enters only through its clip.
            const int32_t q = tq[mby * cols + mbx] & 31;
            srvxxt_rv9_thr t;
            t.alpha = srvxxt_tbl_rv9_alpha[q];
            t.beta = srvxxt_tbl_rv9_beta[q];
            t.beta2 = t.beta * (small ? 4 : 3);
            t.chroma = 0;
            mb_plane(y, ystride, 4, 0, mbx, mby, cols, rows, tq, cbp, &t, 4, dsp);
            t.beta2 = t.beta * 3;
            t.chroma = 1;
            mb_plane(u, cstride, 2, 16, mbx, mby, cols, rows, tq, cbp, &t, 8, dsp);
            mb_plane(v, cstride, 2, 20, mbx, mby, cols, rows, tq, cbp, &t, 8, dsp);
        }
}

} // extern "C"
