// Deblocking kernels of the table (H.265 8.7.2.5) in signed 16-bit lanes,
// one lane per line: lines 0-3 (segment 0) in lanes 0-3, lines 4-7 in
// lanes 4-7. The decisions are taken per segment from its lines 0 and 3;
// the filters then run on all eight lanes and lane masks choose strong,
// normal or unchanged per line and side. Samples are addressed by
// offsets from pEdge, so no pointer before the row is ever formed.
#include <simd/neon.h>

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include "dsp.h"

namespace {

// Copies through memcpy because p need not be aligned. The four bytes land in both halves, so they
// are in the right lanes whichever segment is active.
inline uint8x8_t load4(const uint8_t *p)
{
    uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return vreinterpret_u8_u32(vdup_n_u32(w));
}

// Bytes 0-3 of v to p (half 0) or bytes 4-7 (half 1).
inline void store4(uint8_t *p, uint8x8_t v, int half)
{
    // The lane number has to be a compile-time constant, hence two calls instead of passing half.
    const uint32_t w = half ? vget_lane_u32(vreinterpret_u32_u8(v), 1) : vget_lane_u32(vreinterpret_u32_u8(v), 0);
    __builtin_memcpy(p, &w, 4);
}

inline int16x8_t widen(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }

// Bool arguments select this overload, which builds all-ones or all-zero lane masks; int arguments
// select the one below, which builds lane values.
inline uint16x8_t halves(bool lo, bool hi)
{
    return vcombine_u16(vdup_n_u16(lo ? 0xffff : 0), vdup_n_u16(hi ? 0xffff : 0));
}

inline int16x8_t halves(int lo, int hi) { return vcombine_s16(vdup_n_s16((int16_t)lo), vdup_n_s16((int16_t)hi)); }

// Limits v to centre - range up to centre + range; range must not be negative.
inline int16x8_t clampAround(int16x8_t v, int16x8_t centre, int16x8_t range)
{
    return vminq_s16(vmaxq_s16(v, vsubq_s16(centre, range)), vaddq_s16(centre, range));
}

// In-place transpose of an 8 x 8 byte block (rows <-> columns).
inline void transpose8x8(uint8x8_t r[8])
{
    // Three rounds of pairwise swaps, on 8, 16 and 32 bits. A transpose undoes itself, so the
    // vertical kernel uses the same function to go to columns and back.
    const uint8x8x2_t t01 = vtrn_u8(r[0], r[1]), t23 = vtrn_u8(r[2], r[3]);
    const uint8x8x2_t t45 = vtrn_u8(r[4], r[5]), t67 = vtrn_u8(r[6], r[7]);
    const uint16x4x2_t u02 = vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
    const uint16x4x2_t u13 = vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
    const uint16x4x2_t u46 = vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
    const uint16x4x2_t u57 = vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
    const uint32x2x2_t v04 = vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
    const uint32x2x2_t v26 = vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
    const uint32x2x2_t v15 = vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
    const uint32x2x2_t v37 = vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
    r[0] = vreinterpret_u8_u32(v04.val[0]);
    r[4] = vreinterpret_u8_u32(v04.val[1]);
    r[2] = vreinterpret_u8_u32(v26.val[0]);
    r[6] = vreinterpret_u8_u32(v26.val[1]);
    r[1] = vreinterpret_u8_u32(v15.val[0]);
    r[5] = vreinterpret_u8_u32(v15.val[1]);
    r[3] = vreinterpret_u8_u32(v37.val[0]);
    r[7] = vreinterpret_u8_u32(v37.val[1]);
}

// Per-line decision inputs, indexed by line (only 0, 3, 4 and 7 are read).
struct LineMeasures {
    // dp and dq are the second differences |p2 - 2 p1 + p0| and |q2 - 2 q1 + q0|, flat is |p3 -
    // p0| + |q0 - q3|, and step is |p0 - q0|.
    int16_t dp[8], dq[8], flat[8], step[8];
};

struct Segment {
    // When active is false the other flags stay false too. dEp and dEq let the normal filter
    // change p1 and q1 as well; the strong filter ignores them.
    bool active, strong, dEp, dEq;
};

Segment decide(const LineMeasures &m, int s, int beta, int tc)
{
    Segment g{false, false, false, false};
    if (tc == 0)
        return g;
    const int a = 4 * s, b = 4 * s + 3;
    const int dpq0 = m.dp[a] + m.dq[a], dpq3 = m.dp[b] + m.dq[b];
    if (dpq0 + dpq3 >= beta)
        return g;
    g.active = true;
    const int tcStrong = (5 * tc + 1) >> 1;
    g.strong = 2 * dpq0 < (beta >> 2) && m.flat[a] < (beta >> 3) && m.step[a] < tcStrong &&
               2 * dpq3 < (beta >> 2) && m.flat[b] < (beta >> 3) && m.step[b] < tcStrong;
    const int side = (beta + (beta >> 1)) >> 3;
    g.dEp = m.dp[a] + m.dp[b] < side;
    g.dEq = m.dq[a] + m.dq[b] < side;
    return g;
}

// The luma filters on eight lanes; s[0..7] are p3 p2 p1 p0 q0 q1 q2 q3
// (bytes), rewritten in place with the filtered p2..q2.
void lumaFilter(uint8x8_t s[8], const Segment g[2], const uint8_t *tc, const uint8_t *noP, const uint8_t *noQ)
{
    // All inputs are widened before any result is written, since s is overwritten in place and
    // every output depends on several original samples.
    const int16x8_t p3 = widen(s[0]), p2 = widen(s[1]), p1 = widen(s[2]), p0 = widen(s[3]);
    const int16x8_t q0 = widen(s[4]), q1 = widen(s[5]), q2 = widen(s[6]), q3 = widen(s[7]);
    // An inactive segment gets tC 0 and neither mask, so its lanes come out unchanged.
    const int16x8_t tcv = halves((int)(g[0].active ? tc[0] : 0), (int)(g[1].active ? tc[1] : 0));
    const uint16x8_t strong = halves(g[0].active && g[0].strong, g[1].active && g[1].strong);
    const uint16x8_t normal = halves(g[0].active && !g[0].strong, g[1].active && !g[1].strong);
    const uint16x8_t useP = halves(!noP[0], !noP[1]), useQ = halves(!noQ[0], !noQ[1]);

    // Strong filter, each output within 2 tC of its input.
    const int16x8_t tc2 = vshlq_n_s16(tcv, 1);
    const int16x8_t p0q0 = vaddq_s16(p0, q0);
    // Computes (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, the rounding shift adding the 4. With p
    // all 100, q all 110 and tC 5, p2 p1 p0 become 101 103 104 and q0 q1 q2 become 106 108 109.
    // Weights total at most 8, so sums stay within 2040 and fit a lane.
    const int16x8_t sp0 = clampAround(
        vrshrq_n_s16(vaddq_s16(vaddq_s16(p2, q1), vshlq_n_s16(vaddq_s16(p1, p0q0), 1)), 3), p0, tc2);
    const int16x8_t sp1 = clampAround(vrshrq_n_s16(vaddq_s16(vaddq_s16(p2, p1), p0q0), 2), p1, tc2);
    const int16x8_t sp2 = clampAround(
        vrshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(p3, 1), vmulq_n_s16(p2, 3)), vaddq_s16(p1, p0q0)), 3), p2,
        tc2);
    const int16x8_t sq0 = clampAround(
        vrshrq_n_s16(vaddq_s16(vaddq_s16(p1, q2), vshlq_n_s16(vaddq_s16(q1, p0q0), 1)), 3), q0, tc2);
    const int16x8_t sq1 = clampAround(vrshrq_n_s16(vaddq_s16(vaddq_s16(q2, q1), p0q0), 2), q1, tc2);
    const int16x8_t sq2 = clampAround(
        vrshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(q3, 1), vmulq_n_s16(q2, 3)), vaddq_s16(q1, p0q0)), 3), q2,
        tc2);

    // Normal filter: lines with |delta| >= 10 tC stay as they are.
    int16x8_t delta = vsubq_s16(vmulq_n_s16(vsubq_s16(q0, p0), 9), vmulq_n_s16(vsubq_s16(q1, p1), 3));
    // delta is (9 (q0 - p0) - 3 (q1 - p1) + 8) >> 4. For p all 100 and q all 110 that is 68 >> 4 =
    // 4.
    delta = vshrq_n_s16(vaddq_s16(delta, vdupq_n_s16(8)), 4);
    // This test must use delta before the clamp below; afterwards |delta| is at most tC and each
    // line with a nonzero tC would pass.
    const uint16x8_t line = vandq_u16(normal, vcltq_s16(vabsq_s16(delta), vmulq_n_s16(tcv, 10)));
    delta = vminq_s16(vmaxq_s16(delta, vnegq_s16(tcv)), tcv);
    const int16x8_t half = vshrq_n_s16(tcv, 1);
    const int16x8_t np0 = vaddq_s16(p0, delta), nq0 = vsubq_s16(q0, delta);
    // Moves p1 halfway towards the rounded mean of p2 and p0, shifted by delta; the q side
    // subtracts delta instead. Both corrections are then limited to half of tC.
    const int16x8_t dP = vshrq_n_s16(vaddq_s16(vsubq_s16(vrhaddq_s16(p2, p0), p1), delta), 1);
    const int16x8_t dQ = vshrq_n_s16(vsubq_s16(vsubq_s16(vrhaddq_s16(q2, q0), q1), delta), 1);
    const int16x8_t np1 = vaddq_s16(p1, clampAround(dP, vdupq_n_s16(0), half));
    const int16x8_t nq1 = vaddq_s16(q1, clampAround(dQ, vdupq_n_s16(0), half));
    const uint16x8_t lineP1 = vandq_u16(line, halves(g[0].dEp, g[1].dEp));
    const uint16x8_t lineQ1 = vandq_u16(line, halves(g[0].dEq, g[1].dEq));

    // Priority per lane: a side that may not change keeps its input, then strong, then normal,
    // else the input. The saturating narrow clips results to 0 to 255.
    auto pick = [](uint16x8_t use, uint16x8_t st, int16x8_t sv, uint16x8_t nm, int16x8_t nv, int16x8_t in) {
        return vqmovun_s16(vbslq_s16(use, vbslq_s16(st, sv, vbslq_s16(nm, nv, in)), in));
    };
    // The normal filter has no result for p2 or q2, so its mask is zero here and only the strong
    // filter alters them.
    s[1] = pick(useP, strong, sp2, vdupq_n_u16(0), p2, p2);
    s[2] = pick(useP, strong, sp1, lineP1, np1, p1);
    s[3] = pick(useP, strong, sp0, line, np0, p0);
    s[4] = pick(useQ, strong, sq0, line, nq0, q0);
    s[5] = pick(useQ, strong, sq1, lineQ1, nq1, q1);
    s[6] = pick(useQ, strong, sq2, vdupq_n_u16(0), q2, q2);
}

// The chroma filter on eight lanes: p1 p0 q0 q1, p0 and q0 rewritten.
void chromaFilter(uint8x8_t p1b, uint8x8_t &p0b, uint8x8_t &q0b, uint8x8_t q1b, const uint8_t *tc,
                  const uint8_t *noP, const uint8_t *noQ)
{
    const int16x8_t p1 = widen(p1b), p0 = widen(p0b), q0 = widen(q0b), q1 = widen(q1b);
    const int16x8_t tcv = halves((int)tc[0], (int)tc[1]);
    // delta is (4 (q0 - p0) + p1 - q1 + 4) >> 3, then limited to tC. With p all 100, q all 110 and
    // tC 3, 34 >> 3 = 4 is cut to 3, giving p0 = 103 and q0 = 107. A segment with tC 0 gets delta
    // 0.
    int16x8_t delta = vaddq_s16(vshlq_n_s16(vsubq_s16(q0, p0), 2), vsubq_s16(p1, q1));
    delta = vshrq_n_s16(vaddq_s16(delta, vdupq_n_s16(4)), 3);
    delta = vminq_s16(vmaxq_s16(delta, vnegq_s16(tcv)), tcv);
    p0b = vqmovun_s16(vbslq_s16(halves(!noP[0], !noP[1]), vaddq_s16(p0, delta), p0));
    q0b = vqmovun_s16(vbslq_s16(halves(!noQ[0], !noQ[1]), vsubq_s16(q0, delta), q0));
}

} // namespace

extern "C" {

// Filters a horizontal edge, pEdge being the first q0 sample. Each loaded vector is already one of
// p3 to q3 across eight columns, so no transpose is needed.
void ruxasDbkLumaHor_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *beta, const uint8_t *tc,
                                               const uint8_t *noP, const uint8_t *noQ)
{
    if (!tc[0] && !tc[1])
        return;
    const ptrdiff_t st = stride;
    uint8x8_t s[8];
    for (int j = 0; j < 8; j++)
        s[j] = vld1_u8(pEdge + (j - 4) * st);
    const int16x8_t p3 = widen(s[0]), p2 = widen(s[1]), p1 = widen(s[2]), p0 = widen(s[3]);
    const int16x8_t q0 = widen(s[4]), q1 = widen(s[5]), q2 = widen(s[6]), q3 = widen(s[7]);
    LineMeasures m;
    vst1q_s16(m.dp, vabsq_s16(vaddq_s16(vsubq_s16(p2, vshlq_n_s16(p1, 1)), p0)));
    vst1q_s16(m.dq, vabsq_s16(vaddq_s16(vsubq_s16(q2, vshlq_n_s16(q1, 1)), q0)));
    vst1q_s16(m.flat, vaddq_s16(vabdq_s16(p3, p0), vabdq_s16(q0, q3)));
    vst1q_s16(m.step, vabdq_s16(p0, q0));
    const Segment g[2] = {decide(m, 0, beta[0], tc[0]), decide(m, 1, beta[1], tc[1])};
    if (!g[0].active && !g[1].active)
        return;
    lumaFilter(s, g, tc, noP, noQ);
    // Rows p3 and q3 are read but not stored. If one segment is inactive its four columns are not
    // written at all, rather than being written back unchanged.
    for (int j = 1; j < 7; j++) {
        uint8_t *row = pEdge + (j - 4) * st;
        if (g[0].active && g[1].active)
            vst1_u8(row, s[j]);
        else if (g[0].active)
            store4(row, s[j], 0);
        else
            store4(row + 4, s[j], 1);
    }
}

// Filters a vertical edge, where each line is a picture row and p3 to q3 lie side by side. Taking
// the decisions on scalars first means an edge that needs no filtering costs no transposes.
void ruxasDbkLumaVer_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *beta, const uint8_t *tc,
                                               const uint8_t *noP, const uint8_t *noQ)
{
    if (!tc[0] && !tc[1])
        return;
    const ptrdiff_t st = stride;
    // Decisions from lines 0, 3, 4 and 7 before anything else is loaded.
    LineMeasures m;
    for (int line : {0, 3, 4, 7}) {
        const uint8_t *q = pEdge + line * st;
        const int P0 = q[-1], P1 = q[-2], P2 = q[-3], P3 = q[-4], Q0 = q[0], Q1 = q[1], Q2 = q[2], Q3 = q[3];
        m.dp[line] = (int16_t)std::abs(P2 - 2 * P1 + P0);
        m.dq[line] = (int16_t)std::abs(Q2 - 2 * Q1 + Q0);
        m.flat[line] = (int16_t)(std::abs(P3 - P0) + std::abs(Q0 - Q3));
        m.step[line] = (int16_t)std::abs(P0 - Q0);
    }
    const Segment g[2] = {decide(m, 0, beta[0], tc[0]), decide(m, 1, beta[1], tc[1])};
    if (!g[0].active && !g[1].active)
        return;
    uint8x8_t s[8];
    for (int r = 0; r < 8; r++)
        s[r] = vld1_u8(pEdge + r * st - 4);
    transpose8x8(s);
    lumaFilter(s, g, tc, noP, noQ);
    transpose8x8(s);
    // An active row is stored whole, with p3 and q3 as they were loaded; rows of an inactive
    // segment are left alone.
    for (int r = 0; r < 8; r++)
        if (g[r >> 2].active)
            vst1_u8(pEdge + r * st - 4, s[r]);
}

void ruxasDbkChromaHor_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *tc,
                                                 const uint8_t *noP, const uint8_t *noQ)
{
    if (!tc[0] && !tc[1])
        return;
    const ptrdiff_t st = stride;
    const bool both = tc[0] && tc[1];
    // Only meaningful when a single segment is active; it then selects the four columns to load
    // and store.
    const int half = tc[0] ? 0 : 1;
    uint8x8_t s[4];
    for (int j = 0; j < 4; j++) {
        const uint8_t *row = pEdge + (j - 2) * st;
        s[j] = both ? vld1_u8(row) : load4(row + 4 * half);
    }
    chromaFilter(s[0], s[1], s[2], s[3], tc, noP, noQ);
    if (both) {
        vst1_u8(pEdge - st, s[1]);
        vst1_u8(pEdge, s[2]);
        return;
    }
    // With one active segment a blocked side is not stored at all. With both active, chromaFilter
    // has already kept the blocked samples.
    if (!noP[half])
        store4(pEdge - st + 4 * half, s[1], half);
    if (!noQ[half])
        store4(pEdge + 4 * half, s[2], half);
}

void ruxasDbkChromaVer_8_H265Dec_NEON_Intrinsics(uint8_t *pEdge, int32_t stride, const uint8_t *tc,
                                                 const uint8_t *noP, const uint8_t *noQ)
{
    if (!tc[0] && !tc[1])
        return;
    const ptrdiff_t st = stride;
    // p1 p0 q0 q1 of each active row, four bytes a row; rows of an inactive
    // segment are not read.
    uint32_t w[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int r = 0; r < 8; r++)
        if (tc[r >> 2])
            __builtin_memcpy(&w[r], pEdge + r * st - 2, 4);
    const uint8x16_t a = vreinterpretq_u8_u32(vld1q_u32(w)), b = vreinterpretq_u8_u32(vld1q_u32(w + 4));
    const uint8x16x2_t e = vuzpq_u8(a, b);  // bytes 0 and 2 of each row / bytes 1 and 3
    // The first split left p1 and q0 alternating, and p0 and q1 likewise; this second one
    // separates them into one vector each, rows in order.
    const uint8x8x2_t even = vuzp_u8(vget_low_u8(e.val[0]), vget_high_u8(e.val[0]));
    const uint8x8x2_t odd = vuzp_u8(vget_low_u8(e.val[1]), vget_high_u8(e.val[1]));
    uint8x8_t p1 = even.val[0], q0 = even.val[1], p0 = odd.val[0], q1 = odd.val[1];
    chromaFilter(p1, p0, q0, q1, tc, noP, noQ);
    const uint8x8x2_t out = vzip_u8(p0, q0);  // p0 q0 pairs, rows 0-3 / rows 4-7
    uint16_t pairs[8];
    vst1_u16(pairs, vreinterpret_u16_u8(out.val[0]));
    vst1_u16(pairs + 4, vreinterpret_u16_u8(out.val[1]));
    // Writes just the p0 q0 pair around the edge, so p1 and q1 in memory are untouched, and skips
    // the rows that were not loaded.
    for (int r = 0; r < 8; r++)
        if (tc[r >> 2])
            __builtin_memcpy(pEdge + r * st - 1, &pairs[r], 2);
}

} // extern "C"
