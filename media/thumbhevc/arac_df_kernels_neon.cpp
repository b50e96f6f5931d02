// NEON forms of the deblocking edge kernels (SIMDe off ARM). Luma: the
// segment decision in scalar code from lines 0 and 3, then the strong or
// normal filter of all four lines in 32-bit lanes (one lane per line, so
// 12-bit samples cannot overflow); the 8 samples across a vertical edge
// are loaded as rows and transposed. Chroma: 16-bit lanes, one per line.
// Bit-exact with arac_df_luma / arac_df_chroma.
#include "arac_lf_kernels.h"

#include <simd/neon.h>

#include <cstdlib>
#include <cstring>

namespace {

// samples i (-4..3, p3..q3) of the 4 lines as 32-bit lanes
struct Seg {
    int32x4_t v[8];
};

// 4x8 transpose of 16-bit rows (lines) into columns: rows r[k] hold
// p3..q3 of line k; columns come back as lo/hi halves of c[0..3]:
// c[0] = (p3 | q0), c[1] = (p2 | q1), c[2] = (p1 | q2), c[3] = (p0 | q3)
inline void transpose4x8(const uint16x8_t r[4], uint16x8_t c[4])
{
    uint16x8x2_t t01 = vtrnq_u16(r[0], r[1]), t23 = vtrnq_u16(r[2], r[3]);
    uint32x4x2_t e = vtrnq_u32(vreinterpretq_u32_u16(t01.val[0]), vreinterpretq_u32_u16(t23.val[0]));
    uint32x4x2_t o = vtrnq_u32(vreinterpretq_u32_u16(t01.val[1]), vreinterpretq_u32_u16(t23.val[1]));
    c[0] = vreinterpretq_u16_u32(e.val[0]); // columns 0, 4
    c[1] = vreinterpretq_u16_u32(o.val[0]); // columns 1, 5
    c[2] = vreinterpretq_u16_u32(e.val[1]); // columns 2, 6
    c[3] = vreinterpretq_u16_u32(o.val[1]); // columns 3, 7
}
inline void untranspose4x8(const uint16x8_t c[4], uint16x8_t r[4])
{
    uint32x4x2_t e = vtrnq_u32(vreinterpretq_u32_u16(c[0]), vreinterpretq_u32_u16(c[2]));
    uint32x4x2_t o = vtrnq_u32(vreinterpretq_u32_u16(c[1]), vreinterpretq_u32_u16(c[3]));
    uint16x8x2_t t01 = vtrnq_u16(vreinterpretq_u16_u32(e.val[0]), vreinterpretq_u16_u32(o.val[0]));
    uint16x8x2_t t23 = vtrnq_u16(vreinterpretq_u16_u32(e.val[1]), vreinterpretq_u16_u32(o.val[1]));
    r[0] = t01.val[0];
    r[1] = t01.val[1];
    r[2] = t23.val[0];
    r[3] = t23.val[1];
}

inline uint16x8_t load8(const uint8_t *p) { return vmovl_u8(vld1_u8(p)); }
inline uint16x8_t load8(const uint16_t *p) { return vld1q_u16(p); }
// The narrowing keeps the low byte and does not saturate, so the filter must have brought every
// lane into 0..255 before the store.
inline void store8(uint8_t *p, uint16x8_t v) { vst1_u8(p, vmovn_u16(v)); }
inline void store8(uint16_t *p, uint16x8_t v) { vst1q_u16(p, v); }

// Reads exactly four bytes through memcpy, which needs no alignment; an eight-byte vector load
// would run past the segment.
inline uint16x4_t load4(const uint8_t *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return vget_low_u16(vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(w))));
}
inline uint16x4_t load4(const uint16_t *p) { return vld1_u16(p); }
// Writes four bytes only, so samples beside the four lines of the segment stay untouched.
inline void store4(uint8_t *p, uint16x4_t v)
{
    uint32_t w = vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(vcombine_u16(v, v))), 0);
    std::memcpy(p, &w, 4);
}
inline void store4(uint16_t *p, uint16x4_t v) { vst1_u16(p, v); }

inline int32x4_t s32(uint16x4_t v) { return vreinterpretq_s32_u32(vmovl_u16(v)); }
// Truncating narrow: lanes must already lie in 0..65535, as a negative value would wrap to a large
// sample.
inline uint16x4_t u16(int32x4_t v) { return vmovn_u32(vreinterpretq_u32_s32(v)); }

inline int32x4_t clamp(int32x4_t v, int32x4_t lo, int32x4_t hi) { return vminq_s32(vmaxq_s32(v, lo), hi); }

template <typename T> Seg load_seg(const T *p, ptrdiff_t xs, ptrdiff_t ls)
{
    Seg s;
    if (xs == 1) {
        uint16x8_t r[4], c[4];
        for (int k = 0; k < 4; k++)
            r[k] = load8(p + k * ls - 4);
        transpose4x8(r, c);
        for (int i = 0; i < 4; i++) {
            // The low half of c[i] is column i and the high half column i + 4, so c[0] fills v[0]
            // (p3) and v[4] (q0).
            s.v[i] = s32(vget_low_u16(c[i]));
            s.v[i + 4] = s32(vget_high_u16(c[i]));
        }
    } else {
        for (int i = 0; i < 8; i++)
            s.v[i] = s32(load4(p + (i - 4) * xs));
    }
    return s;
}

template <typename T> void store_seg(T *p, ptrdiff_t xs, ptrdiff_t ls, const Seg &s)
{
    // Rows go back whole here, p3 and q3 included. A side that is not filtered is rewritten with
    // the values that were loaded, so s must start as a copy of the loaded segment.
    if (xs == 1) {
        uint16x8_t r[4], c[4];
        for (int i = 0; i < 4; i++)
            c[i] = vcombine_u16(u16(s.v[i]), u16(s.v[i + 4]));
        untranspose4x8(c, r);
        for (int k = 0; k < 4; k++)
            store8(p + k * ls - 4, r[k]);
    } else {
        for (int i = 1; i < 7; i++) // p2..q2: p3 and q3 never change
            store4(p + (i - 4) * xs, u16(s.v[i]));
    }
}

} // namespace

template <typename T>
void arac_df_luma_neon(T *p, ptrdiff_t xs, ptrdiff_t ls, int beta, int tc, int no_p, int no_q, int bd)
{
    // With neither step equal to 1, the samples are contiguous neither across nor along the edge,
    // and the loads in load_seg would pick up the wrong ones.
    if (xs != 1 && ls != 1) {
        arac_df_luma<T>(p, xs, ls, beta, tc, no_p, no_q, bd);
        return;
    }
    // decision on lines 0 and 3 (scalar)
    auto P = [&](int k, int i) { return static_cast<int>(p[k * ls - (i + 1) * xs]); };
    // Both indices count away from the edge: P(k, 0) is the sample just before it and Q(k, 0) the
    // one at p, so the same formulas serve both sides.
    auto Q = [&](int k, int i) { return static_cast<int>(p[k * ls + i * xs]); };
    // Second differences measure how far each side departs from a straight ramp: 10, 12, 14 gives
    // 0, while 10, 14, 12 gives |10 - 28 + 12| = 6.
    int dp0 = std::abs(P(0, 2) - 2 * P(0, 1) + P(0, 0)), dp3 = std::abs(P(3, 2) - 2 * P(3, 1) + P(3, 0));
    int dq0 = std::abs(Q(0, 2) - 2 * Q(0, 1) + Q(0, 0)), dq3 = std::abs(Q(3, 2) - 2 * Q(3, 1) + Q(3, 0));
    int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
    // Texture at or above beta is left alone. The sum cannot be negative, so beta = 0 turns the
    // filter off.
    if (dpq0 + dpq3 >= beta || (no_p && no_q))
        return;
    // Asks for low texture, nearly flat sides and a small step at the edge. With beta = 48 and tc
    // = 4 the limits are 2 * dpq < 12, side differences summing below 6, and a step below 10.
    auto strong_line = [&](int k, int dpq) {
        return 2 * dpq < (beta >> 2) && std::abs(P(k, 3) - P(k, 0)) + std::abs(Q(k, 0) - Q(k, 3)) < (beta >> 3) &&
               std::abs(P(k, 0) - Q(k, 0)) < ((5 * tc + 1) >> 1);
    };
    // Both sampled lines must pass, and the result then holds for all four lines.
    const bool strong = strong_line(0, dpq0) && strong_line(3, dpq3);
    // Only the normal filter uses these flags: they let it change p1 or q1 as well when that side
    // is smooth. For beta = 48 the limit on each side's activity is 72 >> 3 = 9.
    const int side = (beta + (beta >> 1)) >> 3;
    const bool dEp = dp0 + dp3 < side, dEq = dq0 + dq3 < side;

    Seg s = load_seg(p, xs, ls);
    const int32x4_t p3 = s.v[0], p2 = s.v[1], p1 = s.v[2], p0 = s.v[3];
    const int32x4_t q0 = s.v[4], q1 = s.v[5], q2 = s.v[6], q3 = s.v[7];
    // Results go into a copy, so each formula below reads unfiltered samples and skipped positions
    // keep their loaded values.
    Seg o = s;
    if (strong) {
        const int32x4_t t2 = vdupq_n_s32(2 * tc);
        // Holds p0 + q0, the part common to all six strong results.
        const int32x4_t sp0p0 = vaddq_s32(p0, q0);
        // p0' = (p2 + 2p1 + 2p0 + 2q0 + q1 + 4) >> 3 and the mirror
        int32x4_t a = vaddq_s32(vaddq_s32(p2, q1), vshlq_n_s32(vaddq_s32(p1, sp0p0), 1));
        int32x4_t b = vaddq_s32(vaddq_s32(q2, p1), vshlq_n_s32(vaddq_s32(q1, sp0p0), 1));
        // The rounding shift adds the 4 itself. With tc = 4, a step from 100 to 108 turns p3..q3
        // into 100 101 102 103 105 106 107 108.
        int32x4_t np0 = vrshrq_n_s32(a, 3), nq0 = vrshrq_n_s32(b, 3);
        // p1' = (p2 + p1 + p0 + q0 + 2) >> 2
        int32x4_t np1 = vrshrq_n_s32(vaddq_s32(vaddq_s32(p2, p1), sp0p0), 2);
        int32x4_t nq1 = vrshrq_n_s32(vaddq_s32(vaddq_s32(q2, q1), sp0p0), 2);
        // p2' = (2p3 + 3p2 + p1 + p0 + q0 + 4) >> 3
        int32x4_t c = vaddq_s32(vaddq_s32(vshlq_n_s32(p3, 1), vmulq_n_s32(p2, 3)), vaddq_s32(p1, sp0p0));
        int32x4_t d = vaddq_s32(vaddq_s32(vshlq_n_s32(q3, 1), vmulq_n_s32(q2, 3)), vaddq_s32(q1, sp0p0));
        int32x4_t np2 = vrshrq_n_s32(c, 3), nq2 = vrshrq_n_s32(d, 3);
        // No clamp to the sample range is needed: each result is a weighted mean of samples, and
        // the limits lie around an old sample that is itself in range.
        if (!no_p) {
            o.v[3] = clamp(np0, vsubq_s32(p0, t2), vaddq_s32(p0, t2));
            o.v[2] = clamp(np1, vsubq_s32(p1, t2), vaddq_s32(p1, t2));
            o.v[1] = clamp(np2, vsubq_s32(p2, t2), vaddq_s32(p2, t2));
        }
        if (!no_q) {
            o.v[4] = clamp(nq0, vsubq_s32(q0, t2), vaddq_s32(q0, t2));
            o.v[5] = clamp(nq1, vsubq_s32(q1, t2), vaddq_s32(q1, t2));
            o.v[6] = clamp(nq2, vsubq_s32(q2, t2), vaddq_s32(q2, t2));
        }
    } else {
        const int32x4_t vtc = vdupq_n_s32(tc), ntc = vnegq_s32(vtc);
        const int32x4_t zero = vdupq_n_s32(0), maxv = vdupq_n_s32((1 << bd) - 1);
        // delta = (9 (q0 - p0) - 3 (q1 - p1) + 8) >> 4, lines with |delta| < 10 tC
        int32x4_t delta = vsubq_s32(vmulq_n_s32(vsubq_s32(q0, p0), 9), vmulq_n_s32(vsubq_s32(q1, p1), 3));
        // The shift rounds towards minus infinity for negative values too. A flat 60 beside a flat
        // 70 gives (90 - 0 + 8) >> 4 = 6.
        delta = vshrq_n_s32(vaddq_s32(delta, vdupq_n_s32(8)), 4);
        // The mask must come from delta before it is clamped to tc, otherwise a large step, likely
        // a real image edge, would pass the test too. With tc = 0 no lane passes.
        uint32x4_t on = vcltq_s32(vabsq_s32(delta), vdupq_n_s32(10 * tc));
        // Pairwise maxima fold the four masks into one lane, which is zero only if no line is to
        // be filtered; then nothing is stored.
        uint32x2_t any = vpmax_u32(vget_low_u32(on), vget_high_u32(on));
        if (!vget_lane_u32(vpmax_u32(any, any), 0))
            return;
        delta = clamp(delta, ntc, vtc);
        const int32x4_t htc = vdupq_n_s32(tc >> 1), nhtc = vnegq_s32(htc);
        if (!no_p) {
            // The select keeps the old sample in lanes that failed the delta test. In the 60/70
            // example with tc = 3, delta is cut from 6 to 3, so p0 becomes 63 and q0 67.
            o.v[3] = vbslq_s32(on, clamp(vaddq_s32(p0, delta), zero, maxv), p0);
            if (dEp) {
                // The rounding halving add gives (p2 + p0 + 1) >> 1, and delta is the clamped one.
                // The example gives (60 - 60 + 3) >> 1 = 1, within tc >> 1 = 1, so p1 becomes 61.
                int32x4_t dd = vshrq_n_s32(vaddq_s32(vsubq_s32(vrhaddq_s32(p2, p0), p1), delta), 1);
                dd = clamp(dd, nhtc, htc);
                o.v[2] = vbslq_s32(on, clamp(vaddq_s32(p1, dd), zero, maxv), p1);
            }
        }
        if (!no_q) {
            o.v[4] = vbslq_s32(on, clamp(vsubq_s32(q0, delta), zero, maxv), q0);
            if (dEq) {
                // The mirror subtracts delta before the shift. In the example -3 >> 1 is -2, which
                // the clamp raises to -1, so q1 becomes 69.
                int32x4_t dd = vshrq_n_s32(vsubq_s32(vsubq_s32(vrhaddq_s32(q2, q0), q1), delta), 1);
                dd = clamp(dd, nhtc, htc);
                o.v[5] = vbslq_s32(on, clamp(vaddq_s32(q1, dd), zero, maxv), q1);
            }
        }
    }
    store_seg(p, xs, ls, o);
}

template <typename T>
void arac_df_chroma_neon(T *p, ptrdiff_t xs, ptrdiff_t ls, int n, int tc, int no_p, int no_q, int bd)
{
    if ((no_p && no_q) || n <= 0)
        return;
    // The tile holds four lines, and 16-bit lanes suffice up to 12 bits: 4 * 4095 + 4095 = 20475,
    // whereas 13 bits could reach 40955.
    if (n > 4 || bd > 12 || (xs != 1 && ls != 1)) {
        arac_df_chroma<T>(p, xs, ls, n, tc, no_p, no_q, bd);
        return;
    }
    // the n lines of p1 p0 q0 q1 as a 4x4 tile of 16-bit samples, one
    // row per position across the edge, one lane per line
    alignas(16) uint16_t tile[16] = {};
    // Order is p1, p0, q0, q1. For n < 4 the spare lanes come from the zeroed tile; they are
    // computed but never written back.
    int16x4_t v[4];
    if (xs == 1) {
        for (int k = 0; k < n; k++)
            for (int i = 0; i < 4; i++)
                tile[k * 4 + i] = p[k * ls + i - 2];
        // The tile holds one line per row here, and the de-interleaving load transposes it into
        // one vector per position.
        uint16x4x4_t c = vld4_u16(tile);
        for (int i = 0; i < 4; i++)
            v[i] = vreinterpret_s16_u16(c.val[i]);
    } else {
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < n; k++)
                tile[i * 4 + k] = p[(i - 2) * xs + k];
        for (int i = 0; i < 4; i++)
            v[i] = vreinterpret_s16_u16(vld1_u16(tile + i * 4));
    }
    const int16x4_t p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
    const int16x4_t vtc = vdup_n_s16(static_cast<int16_t>(tc)), zero = vdup_n_s16(0);
    const int16x4_t maxv = vdup_n_s16(static_cast<int16_t>((1 << bd) - 1));
    // delta = Clip3(-tC, tC, ((q0 - p0) * 4 + p1 - q1 + 4) >> 3)
    int16x4_t d = vadd_s16(vshl_n_s16(vsub_s16(q0, p0), 2), vsub_s16(p1, q1));
    // The rounding shift supplies the + 4. For 50, 50 against 60, 60: (40 - 10 + 4) >> 3 = 4, and
    // tc = 2 cuts it to 2, giving p0 = 52 and q0 = 58.
    d = vrshr_n_s16(d, 3);
    d = vmin_s16(vmax_s16(d, vneg_s16(vtc)), vtc);
    int16x4_t np0 = vmin_s16(vmax_s16(vadd_s16(p0, d), zero), maxv);
    int16x4_t nq0 = vmin_s16(vmax_s16(vsub_s16(q0, d), zero), maxv);
    alignas(16) uint16_t rp[4], rq[4];
    vst1_u16(rp, vreinterpret_u16_s16(np0));
    vst1_u16(rq, vreinterpret_u16_s16(nq0));
    // Scalar writes touch exactly n lines and only the sides that may change.
    for (int k = 0; k < n; k++) {
        if (!no_p)
            p[k * ls - xs] = static_cast<T>(rp[k]);
        if (!no_q)
            p[k * ls] = static_cast<T>(rq[k]);
    }
}

// The templates are defined in this source file, so other files can link only to the sample types
// instantiated here.
template void arac_df_luma_neon<uint8_t>(uint8_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
template void arac_df_luma_neon<uint16_t>(uint16_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
template void arac_df_chroma_neon<uint8_t>(uint8_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
template void arac_df_chroma_neon<uint16_t>(uint16_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
