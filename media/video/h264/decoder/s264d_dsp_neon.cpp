// NEON forms of the H.264 decoder's kernels (interpolation, averaging,
// weighting, deblocking, transforms, intra prediction, strengths; through
// platform/simd: native on ARM, SIMDe elsewhere), and the kernel table.
// Each gives the bytes of its portable form in s264d_mc.cpp.
#include <string.h>
#include <stdlib.h>

#include <simd/neon.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

// a - 5b + 20c + 20d - 5e + f of eight samples, in 16 bits (it fits:
// -2550 .. 10710).
inline int16x8_t tap_u8(uint8x8_t a, uint8x8_t b, uint8x8_t c, uint8x8_t d, uint8x8_t e, uint8x8_t f)
{
    // The reinterpretation to signed is exact because a sum of two bytes is at most 510. The
    // positive terms go in first, so the running value peaks at 510 + 20 * 510 = 10710 and then
    // only falls.
    int16x8_t s = vreinterpretq_s16_u16(vaddl_u8(a, f));
    s = vmlaq_n_s16(s, vreinterpretq_s16_u16(vaddl_u8(c, d)), 20);
    return vmlsq_n_s16(s, vreinterpretq_s16_u16(vaddl_u8(b, e)), 5);
}

// Unclipped horizontal half samples at p[0..7] + 1/2.
inline int16x8_t hor_tap(const uint8_t *p)
{
    // One 16-byte load covers p[-2] to p[13], of which the six taps use p[-2] to p[10]. The full
    // 16 bytes must be readable even for a 4-wide block.
    const uint8x16_t v = vld1q_u8(p - 2);
    return tap_u8(vget_low_u8(v), vget_low_u8(vextq_u8(v, v, 1)), vget_low_u8(vextq_u8(v, v, 2)),
                  vget_low_u8(vextq_u8(v, v, 3)), vget_low_u8(vextq_u8(v, v, 4)), vget_low_u8(vextq_u8(v, v, 5)));
}

// Clipped vertical half samples at p[0..7] + 1/2 row.
inline uint8x8_t ver_half(const uint8_t *p, int s)
{
    // The narrowing shift does (s + 16) >> 5 and clips to 0..255 in one step. A flat area of 100
    // sums to 32 * 100 = 3200 and comes back as 100.
    return vqrshrun_n_s16(tap_u8(vld1_u8(p - 2 * s), vld1_u8(p - s), vld1_u8(p), vld1_u8(p + s), vld1_u8(p + 2 * s),
                                 vld1_u8(p + 3 * s)),
                          5);
}

// The same six taps for the second pass. Its inputs are unclipped first-pass sums, so a result can
// reach 42 * 10710 + 10 * 2550 = 475320, which needs 32-bit lanes.
inline int32x4_t tap_s32(int16x4_t a, int16x4_t b, int16x4_t c, int16x4_t d, int16x4_t e, int16x4_t f)
{
    int32x4_t s = vaddl_s16(a, f);
    s = vmlaq_n_s32(s, vaddl_s16(c, d), 20);
    return vmlsq_n_s32(s, vaddl_s16(b, e), 5);
}

// Centre samples from six rows of unclipped horizontal half samples.
inline uint8x8_t centre(const int16x8_t w[6])
{
    // The eight columns are split in two halves because the widened sums fill four lanes per
    // vector; w[2] and w[3] are the rows on either side of the centre sample.
    const int32x4_t lo = tap_s32(vget_low_s16(w[0]), vget_low_s16(w[1]), vget_low_s16(w[2]), vget_low_s16(w[3]),
                                 vget_low_s16(w[4]), vget_low_s16(w[5]));
    const int32x4_t hi = tap_s32(vget_high_s16(w[0]), vget_high_s16(w[1]), vget_high_s16(w[2]), vget_high_s16(w[3]),
                                 vget_high_s16(w[4]), vget_high_s16(w[5]));
    // Both passes scale by 32, so a single rounding shift by 10 undoes them: flat 100 gives
    // 102400, then (102400 + 512) >> 10 = 100. Rounding after the first pass as well would change
    // low bits. Negative values stop at 0 in the first narrowing, large ones at 255 in the second.
    return vqmovn_u16(vcombine_u16(vqrshrun_n_s32(lo, 10), vqrshrun_n_s32(hi, 10)));
}

// Writes exactly w bytes when w is below 8, by way of a temporary, so that samples to the right of
// a narrow block stay as they are. From 8 up it writes 8, and wider blocks need one call per
// strip.
inline void store(uint8_t *d, uint8x8_t v, int w)
{
    if (w >= 8) {
        vst1_u8(d, v);
        return;
    }
    uint8_t t[8];
    vst1_u8(t, v);
    memcpy(d, t, w);
}

}  // namespace

namespace {

// Works in strips of eight columns, going down each strip so that the horizontal sums can be
// reused from row to row. Depending on the fraction it forms up to two of three half samples: bv
// between columns, hv between rows, jv at the centre. A quarter position is then the rounded mean
// of its two nearest samples.
void mc_luma_neon(uint8_t *dst, int ds, const uint8_t *src, int s, int w, int h, int fx, int fy)
{
    const int pos = fy * 4 + fx;
    if (pos == 0) {
        for (int y = 0; y < h; y++)
            memcpy(dst + y * ds, src + y * s, w);
        return;
    }
    // The centre sample is used at positions 6, 9, 10, 11 and 14, that is wherever one fraction is
    // 2 and the other is not 0. The other positions skip the costlier two-pass filter.
    const bool need_j = fx == 2 ? fy != 0 : (fy == 2 && fx != 0);
    // With fx equal to 2 the vertical half sample takes no part; positions 6, 10 and 14 are made
    // from bv and jv instead.
    const bool need_h = fy != 0 && fx != 2;
    for (int x0 = 0; x0 < w; x0 += 8) {
        const uint8_t *col = src + x0;
        const int cw = w - x0 < 8 ? w - x0 : 8;
        int16x8_t win[6];
        // Rows -2 to +2 go into slots 1 to 5, one place late, because the row loop shifts the
        // window down before it adds a row. The first turn then ends with rows -2 to +3 in slots 0
        // to 5.
        if (need_j)
            for (int k = 0; k < 5; k++)
                win[k + 1] = hor_tap(col + (k - 2) * s);
        for (int y = 0; y < h; y++) {
            const uint8_t *r = col + y * s;
            // Values that the position does not use stay zero and are not selected by the switch
            // below.
            uint8x8_t jv = vdup_n_u8(0), bv = vdup_n_u8(0), hv = vdup_n_u8(0);
            if (need_j) {
                // After the shift and the load, win[k] holds row y - 2 + k. Slot 2 is therefore
                // this row and slot 3 the next, which lets bv be taken from the window without
                // filtering again.
                for (int k = 0; k < 5; k++)
                    win[k] = win[k + 1];
                win[5] = hor_tap(r + 3 * s);
                jv = centre(win);
            }
            if (fx != 0 && fy != 2) {
                // b at this row, or at the next one for the lower quarter rows.
                if (need_j)
                    bv = vqrshrun_n_s16(win[fy == 3 ? 3 : 2], 5);
                else
                    bv = vqrshrun_n_s16(hor_tap(fy == 3 ? r + s : r), 5);
            }
            // For fx 3 the nearer whole column is the one to the right, so the vertical filter
            // runs there.
            if (need_h)
                hv = ver_half(fx == 3 ? r + 1 : r, s);
            uint8x8_t v;
            // Example: fx 3, fy 1 is position 7 and averages bv of this row with hv of the next
            // column; fx 1, fy 3 is position 13 and averages bv of the next row with hv of this
            // column. The shifts in source were made above, so the four diagonal cases share one
            // line.
            switch (pos) {
            case 1: v = vrhadd_u8(vld1_u8(r), bv); break;
            case 2: v = bv; break;
            case 3: v = vrhadd_u8(bv, vld1_u8(r + 1)); break;
            case 4: v = vrhadd_u8(vld1_u8(r), hv); break;
            case 8: v = hv; break;
            case 12: v = vrhadd_u8(hv, vld1_u8(r + s)); break;
            case 10: v = jv; break;
            case 6: case 14: v = vrhadd_u8(bv, jv); break;
            case 9: case 11: v = vrhadd_u8(hv, jv); break;
            default: v = vrhadd_u8(bv, hv); break;  // 5, 7, 13, 15
            }
            store(dst + y * ds + x0, v, cw);
        }
    }
}

// Bilinear mix of four neighbours for blocks up to 8 wide, since there is one store per row. It
// loads nine columns and h + 1 rows even where a fraction is zero and the extra samples get weight
// 0.
void mc_chroma_neon(uint8_t *dst, int ds, const uint8_t *src, int s, int w, int h, int fx, int fy)
{
    // Widths under 4 go to the _ref form, as they do in the averaging and weighting functions
    // below, so the 2-wide slots of the kernel table end up there.
    if (w < 4) {
        s264_mc_chroma_ref(dst, ds, src, s, w, h, fx, fy);
        return;
    }
    // The four weights add up to 64, so each fits a byte and the sum stays within 255 * 64 =
    // 16320. With fx 2 and fy 4 they are 24, 8, 24 and 8.
    const uint8x8_t a = vdup_n_u8(static_cast<uint8_t>((8 - fx) * (8 - fy))), b = vdup_n_u8(static_cast<uint8_t>(fx * (8 - fy)));
    const uint8x8_t c = vdup_n_u8(static_cast<uint8_t>((8 - fx) * fy)), d = vdup_n_u8(static_cast<uint8_t>(fx * fy));
    for (int y = 0; y < h; y++) {
        const uint8_t *r0 = src + y * s, *r1 = r0 + s;
        uint16x8_t acc = vmull_u8(vld1_u8(r0), a);
        acc = vmlal_u8(acc, vld1_u8(r0 + 1), b);
        acc = vmlal_u8(acc, vld1_u8(r1), c);
        acc = vmlal_u8(acc, vld1_u8(r1 + 1), d);
        // (acc + 32) >> 6 cannot exceed 255 because the weights total 64, so a plain narrowing
        // without saturation is enough.
        store(dst + y * ds, vrshrn_n_u16(acc, 6), w);
    }
}

// dst already holds the first prediction and receives (dst + src + 1) >> 1. Width must be 16 or at
// most 8: anything other than 16 gets one store of up to eight bytes per row.
void avg_neon(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h)
{
    if (w < 4) {
        s264_avg_ref(dst, ds, src, ss, w, h);
        return;
    }
    for (int y = 0; y < h; y++) {
        if (w == 16)
            vst1q_u8(dst + y * ds, vrhaddq_u8(vld1q_u8(dst + y * ds), vld1q_u8(src + y * ss)));
        else
            store(dst + y * ds, vrhadd_u8(vld1_u8(dst + y * ds), vld1_u8(src + y * ss)), w);
    }
}

// Eight weighted samples: ((a w0 [+ b w1] + round) >> shift) + o, saturated.
inline uint8x8_t weigh8(uint8x8_t a, const uint8x8_t *b, int16_t w0, int16_t w1, int32x4_t round, int32x4_t shift,
                        int32x4_t off)
{
    // Samples widen to 16 bits and products to 32, so sums of two weighted samples keep their
    // exact value until the final clipping. Example: samples 100 and 50, weights 32 and 32, d 5,
    // offset 0 give (4800 + 32) >> 6 = 75.
    const int16x8_t a16 = vreinterpretq_s16_u16(vmovl_u8(a));
    int32x4_t lo = vmull_n_s16(vget_low_s16(a16), w0), hi = vmull_n_s16(vget_high_s16(a16), w0);
    // A null b selects weighting from one source; w1 is then not used.
    if (b) {
        const int16x8_t b16 = vreinterpretq_s16_u16(vmovl_u8(*b));
        lo = vmlal_n_s16(lo, vget_low_s16(b16), w1);
        hi = vmlal_n_s16(hi, vget_high_s16(b16), w1);
    }
    // The shift count is negative, which makes vshlq_s32 shift right arithmetically. The offset is
    // added after the shift and so is in whole sample units.
    lo = vaddq_s32(vshlq_s32(vaddq_s32(lo, round), shift), off);
    hi = vaddq_s32(vshlq_s32(vaddq_s32(hi, round), shift), off);
    // Two saturating steps, first to signed 16 bits and then to 0..255, give the same result as
    // one direct clip.
    return vqmovun_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi)));
}

// dst is both the first source, weighted by w0, and the target; b is the second source, weighted
// by w1.
void weight_bi_neon(uint8_t *dst, int ds, const uint8_t *b, int ss, int w, int h, int d, int w0, int w1, int o)
{
    if (w < 4) {
        s264_weight_bi_ref(dst, ds, b, ss, w, h, d, w0, w1, o);
        return;
    }
    // The shift is d + 1, so half of its divisor is 1 << d. For d 5 that is 32 before a shift by
    // 6.
    const int32x4_t round = vdupq_n_s32(1 << d), shift = vdupq_n_s32(-(d + 1)), off = vdupq_n_s32(o);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x += 8) {
            // Eight samples are loaded even for a 4-wide block; store then limits what is written.
            const uint8x8_t bv = vld1_u8(b + y * ss + x);
            store(dst + y * ds + x, weigh8(vld1_u8(dst + y * ds + x), &bv, static_cast<int16_t>(w0),
                                           static_cast<int16_t>(w1), round, shift, off),
                  w - x < 8 ? w - x : 8);
        }
}

// Weights the block in place. Example: sample 10, w0 3, d 1, offset -2 gives ((30 + 1) >> 1) - 2 =
// 13.
void weight_uni_neon(uint8_t *dst, int ds, int w, int h, int d, int w0, int o)
{
    if (w < 4) {
        s264_weight_uni_ref(dst, ds, w, h, d, w0, o);
        return;
    }
    // With d 0 there is nothing to round, and 1 << (d - 1) would shift by a negative count, so
    // that case gets a rounding term of 0.
    const int32x4_t round = vdupq_n_s32(d ? 1 << (d - 1) : 0), shift = vdupq_n_s32(-d), off = vdupq_n_s32(o);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x += 8)
            store(dst + y * ds + x, weigh8(vld1_u8(dst + y * ds + x), nullptr, static_cast<int16_t>(w0), 0, round, shift, off),
                  w - x < 8 ? w - x : 8);
}

// Lines across an edge as eight 16-bit lanes: p3 p2 p1 p0 q0 q1 q2 q3.
struct edge_lines {
    // Signed 16-bit lanes leave room for differences and for the filter sums. The filters below
    // read v[0] and v[7] at most and do not change them.
    int16x8_t v[8];
};

// The select works bit by bit, so a mask lane has to be all ones or all zeros, as the compare
// instructions produce.
inline int16x8_t sel(uint16x8_t m, int16x8_t a, int16x8_t b) { return vbslq_s16(m, a, b); }

// Per-lane strengths and tC0 of eight lines from the four segment values.
inline void lane_params(const uint8_t bs[4], const uint8_t tc0[4], int lines_per_seg, int first, int16x8_t *b,
                        int16x8_t *t)
{
    // Luma has four lines per segment: with first 8, lanes 0 to 3 take segment 2 and lanes 4 to 7
    // segment 3. Chroma has two, so eight lanes span all four segments.
    int16_t bb[8], tt[8];
    for (int i = 0; i < 8; i++) {
        const int seg = (first + i) / lines_per_seg;
        bb[i] = bs[seg];
        tt[i] = tc0[seg];
    }
    *b = vld1q_s16(bb);
    *t = vld1q_s16(tt);
}

// Computes the normal and the strong result for all eight lanes and picks per lane by masks, since
// neighbouring lanes can have different strengths. Inputs are copied to constants first, so the
// writes to e at the end cannot feed back into a formula.
void luma8(edge_lines &e, int16x8_t bs, int16x8_t tc0, int alpha, int beta)
{
    const int16x8_t p3 = e.v[0], p2 = e.v[1], p1 = e.v[2], p0 = e.v[3];
    const int16x8_t q0 = e.v[4], q1 = e.v[5], q2 = e.v[6], q3 = e.v[7];
    const int16x8_t A = vdupq_n_s16(static_cast<int16_t>(alpha)), B = vdupq_n_s16(static_cast<int16_t>(beta));
    // A lane is filtered only if its strength is above 0 and the three steps next to the edge are
    // below their limits. The compares are strict, so an alpha or beta of 0 turns filtering off.
    const uint16x8_t m = vandq_u16(vandq_u16(vcltq_s16(vabdq_s16(p0, q0), A), vcltq_s16(vabdq_s16(p1, p0), B)),
                                   vandq_u16(vcltq_s16(vabdq_s16(q1, q0), B), vcgtq_s16(bs, vdupq_n_s16(0))));
    const uint16x8_t bs4 = vceqq_s16(bs, vdupq_n_s16(4));
    // A true lane is all ones, which reads as -1 when signed. Subtracting ap and aq from tc0 below
    // thus adds one for each smooth side: tc0 1 with both smooth gives tc 3.
    const uint16x8_t ap = vcltq_s16(vabdq_s16(p2, p0), B), aq = vcltq_s16(vabdq_s16(q2, q0), B);
    // bS < 4
    const int16x8_t tc = vsubq_s16(vsubq_s16(tc0, vreinterpretq_s16_u16(ap)), vreinterpretq_s16_u16(aq));
    // Example: the P side flat at 100 and the Q side flat at 108 give (32 - 8 + 4) >> 3 = 3. With
    // a limit of 3 the edge samples become 103 and 105; with a smaller limit the change is cut to
    // it.
    int16x8_t d = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(vsubq_s16(q0, p0), 2), vsubq_s16(p1, q1)), vdupq_n_s16(4)), 3);
    d = vminq_s16(vmaxq_s16(d, vnegq_s16(tc)), tc);
    const int16x8_t avg = vrhaddq_s16(p0, q0);
    const int16x8_t ntc0 = vnegq_s16(tc0);
    // The second samples are limited by tc0 itself, not by the widened tc. In the example above p1
    // would move by (100 + 104 - 200) >> 1 = 2, which a tc0 of 1 cuts to 1.
    const int16x8_t dp1 = vminq_s16(vmaxq_s16(vshrq_n_s16(vsubq_s16(vaddq_s16(p2, avg), vshlq_n_s16(p1, 1)), 1), ntc0), tc0);
    const int16x8_t dq1 = vminq_s16(vmaxq_s16(vshrq_n_s16(vsubq_s16(vaddq_s16(q2, avg), vshlq_n_s16(q1, 1)), 1), ntc0), tc0);
    // These sums may leave 0..255; hor8 and ver8 clip when they narrow back to bytes.
    const int16x8_t np0 = vaddq_s16(p0, d), nq0 = vsubq_s16(q0, d);
    // p1 and q1 change only where their own side is smooth up to the third sample.
    const int16x8_t np1 = sel(ap, vaddq_s16(p1, dp1), p1), nq1 = sel(aq, vaddq_s16(q1, dq1), q1);
    // bS 4
    const uint16x8_t st = vcltq_s16(vabdq_s16(p0, q0), vdupq_n_s16(static_cast<int16_t>((alpha >> 2) + 2)));
    // The long filter needs a smooth side and a step across the edge below (alpha >> 2) + 2, which
    // is 12 for alpha 40. Each side decides for itself, so one may get the long filter and the
    // other the short one.
    const uint16x8_t sp = vandq_u16(ap, st), sq = vandq_u16(aq, st);
    const int16x8_t two = vdupq_n_s16(2), four = vdupq_n_s16(4);
    const int16x8_t pq = vaddq_s16(p0, q0);
    // Example with P flat at 10, Q flat at 20 and both sides passing the test: the three P samples
    // become 11, 13, 14 and the three Q samples 16, 18, 19, a ramp across the edge.
    const int16x8_t sp0 = vshrq_n_s16(vaddq_s16(vaddq_s16(p2, vshlq_n_s16(vaddq_s16(p1, pq), 1)), vaddq_s16(q1, four)), 3);
    const int16x8_t sp1 = vshrq_n_s16(vaddq_s16(vaddq_s16(p2, p1), vaddq_s16(pq, two)), 2);
    const int16x8_t sp2 = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(p3, 1), vmulq_n_s16(p2, 3)), vaddq_s16(vaddq_s16(p1, pq), four)), 3);
    // The short filter for strength 4 changes only the sample at the edge. For the same 10 and 20
    // it gives p0 = (20 + 10 + 20 + 2) >> 2 = 13.
    const int16x8_t wp0 = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(p1, 1), p0), vaddq_s16(q1, two)), 2);
    const int16x8_t sq0 = vshrq_n_s16(vaddq_s16(vaddq_s16(q2, vshlq_n_s16(vaddq_s16(q1, pq), 1)), vaddq_s16(p1, four)), 3);
    const int16x8_t sq1 = vshrq_n_s16(vaddq_s16(vaddq_s16(q2, q1), vaddq_s16(pq, two)), 2);
    const int16x8_t sq2 = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(q3, 1), vmulq_n_s16(q2, 3)), vaddq_s16(vaddq_s16(q1, pq), four)), 3);
    const int16x8_t wq0 = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(q1, 1), q0), vaddq_s16(p1, two)), 2);
    const int16x8_t s_p0 = sel(sp, sp0, wp0), s_p1 = sel(sp, sp1, p1), s_p2 = sel(sp, sp2, p2);
    const int16x8_t s_q0 = sel(sq, sq0, wq0), s_q1 = sel(sq, sq1, q1), s_q2 = sel(sq, sq2, q2);
    // m4 and mn cannot both be set in a lane, and where neither is set the nested selects fall
    // through to the input samples.
    const uint16x8_t m4 = vandq_u16(m, bs4), mn = vandq_u16(m, vmvnq_u16(bs4));
    // The third samples change under the strong filter only, so no mn case is needed here or for
    // q2.
    e.v[1] = sel(m4, s_p2, p2);
    e.v[2] = sel(m4, s_p1, sel(mn, np1, p1));
    e.v[3] = sel(m4, s_p0, sel(mn, np0, p0));
    e.v[4] = sel(m4, s_q0, sel(mn, nq0, q0));
    e.v[5] = sel(m4, s_q1, sel(mn, nq1, q1));
    e.v[6] = sel(m4, s_q2, q2);
}

// The shorter chroma form: it reads two samples per side and changes only p0 and q0.
void chroma8(edge_lines &e, int16x8_t bs, int16x8_t tc0, int alpha, int beta)
{
    const int16x8_t p1 = e.v[2], p0 = e.v[3], q0 = e.v[4], q1 = e.v[5];
    const int16x8_t A = vdupq_n_s16(static_cast<int16_t>(alpha)), B = vdupq_n_s16(static_cast<int16_t>(beta));
    const uint16x8_t m = vandq_u16(vandq_u16(vcltq_s16(vabdq_s16(p0, q0), A), vcltq_s16(vabdq_s16(p1, p0), B)),
                                   vandq_u16(vcltq_s16(vabdq_s16(q1, q0), B), vcgtq_s16(bs, vdupq_n_s16(0))));
    const uint16x8_t bs4 = vceqq_s16(bs, vdupq_n_s16(4));
    // The limit is tc0 + 1 regardless of how smooth the sides are, so even a tc0 of 0 allows a
    // change of 1.
    const int16x8_t tc = vaddq_s16(tc0, vdupq_n_s16(1));
    int16x8_t d = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(vsubq_s16(q0, p0), 2), vsubq_s16(p1, q1)), vdupq_n_s16(4)), 3);
    d = vminq_s16(vmaxq_s16(d, vnegq_s16(tc)), tc);
    const int16x8_t two = vdupq_n_s16(2);
    // At strength 4 chroma uses the short filter in every filtered lane; there is no long variant
    // to choose.
    const int16x8_t sp0 = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(p1, 1), p0), vaddq_s16(q1, two)), 2);
    const int16x8_t sq0 = vshrq_n_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(q1, 1), q0), vaddq_s16(p1, two)), 2);
    e.v[3] = sel(m, sel(bs4, sp0, vaddq_s16(p0, d)), p0);
    e.v[4] = sel(m, sel(bs4, sq0, vsubq_s16(q0, d)), q0);
}

// 8x8 byte transpose: rows r[0..7] become columns.
void transpose8(uint8x8_t r[8])
{
    // Three rounds of pairwise exchange, of bytes, then byte pairs, then groups of four. Running
    // it twice restores the input, which ver8 relies on.
    const uint8x8x2_t a0 = vtrn_u8(r[0], r[1]), a1 = vtrn_u8(r[2], r[3]), a2 = vtrn_u8(r[4], r[5]), a3 = vtrn_u8(r[6], r[7]);
    const uint16x4x2_t b0 = vtrn_u16(vreinterpret_u16_u8(a0.val[0]), vreinterpret_u16_u8(a1.val[0]));
    const uint16x4x2_t b1 = vtrn_u16(vreinterpret_u16_u8(a0.val[1]), vreinterpret_u16_u8(a1.val[1]));
    const uint16x4x2_t b2 = vtrn_u16(vreinterpret_u16_u8(a2.val[0]), vreinterpret_u16_u8(a3.val[0]));
    const uint16x4x2_t b3 = vtrn_u16(vreinterpret_u16_u8(a2.val[1]), vreinterpret_u16_u8(a3.val[1]));
    const uint32x2x2_t c0 = vtrn_u32(vreinterpret_u32_u16(b0.val[0]), vreinterpret_u32_u16(b2.val[0]));
    const uint32x2x2_t c1 = vtrn_u32(vreinterpret_u32_u16(b1.val[0]), vreinterpret_u32_u16(b3.val[0]));
    const uint32x2x2_t c2 = vtrn_u32(vreinterpret_u32_u16(b0.val[1]), vreinterpret_u32_u16(b2.val[1]));
    const uint32x2x2_t c3 = vtrn_u32(vreinterpret_u32_u16(b1.val[1]), vreinterpret_u32_u16(b3.val[1]));
    // Each last-round pair holds two columns four apart: c0 has columns 0 and 4, c1 has 1 and 5,
    // c2 has 2 and 6, c3 has 3 and 7.
    r[0] = vreinterpret_u8_u32(c0.val[0]);
    r[1] = vreinterpret_u8_u32(c1.val[0]);
    r[2] = vreinterpret_u8_u32(c2.val[0]);
    r[3] = vreinterpret_u8_u32(c3.val[0]);
    r[4] = vreinterpret_u8_u32(c0.val[1]);
    r[5] = vreinterpret_u8_u32(c1.val[1]);
    r[6] = vreinterpret_u8_u32(c2.val[1]);
    r[7] = vreinterpret_u8_u32(c3.val[1]);
}

using core_fn = void (*)(edge_lines &, int16x8_t, int16x8_t, int, int);

// Eight lines starting at line `first` of a horizontal edge (lines are columns).
void hor8(uint8_t *q0, int stride, int first, int lines_per_seg, const uint8_t bs[4], const uint8_t tc0[4], int alpha,
          int beta, core_fn core)
{
    // q0 points to the first row on the Q side. Four rows on each side are loaded, also for
    // chroma, whose filter uses two.
    edge_lines e;
    for (int k = 0; k < 8; k++)
        e.v[k] = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(q0 + (k - 4) * stride + first)));
    int16x8_t b, t;
    lane_params(bs, tc0, lines_per_seg, first, &b, &t);
    core(e, b, t, alpha, beta);
    // The outermost rows are not written. Rows a filter left alone go back unchanged, which for
    // chroma means four of these six.
    for (int k = 1; k < 7; k++)
        vst1_u8(q0 + (k - 4) * stride + first, vqmovun_s16(e.v[k]));
}

void ver8(uint8_t *q0, int stride, int first, int lines_per_seg, const uint8_t bs[4], const uint8_t tc0[4], int alpha,
          int beta, core_fn core)
{
    // A vertical edge is turned into the horizontal layout: eight rows of eight bytes, four on
    // each side of the edge, are transposed so that v[k] again holds one distance from the edge.
    uint8x8_t r[8];
    for (int k = 0; k < 8; k++)
        r[k] = vld1_u8(q0 + (first + k) * stride - 4);
    transpose8(r);
    edge_lines e;
    for (int k = 0; k < 8; k++)
        e.v[k] = vreinterpretq_s16_u16(vmovl_u8(r[k]));
    int16x8_t b, t;
    lane_params(bs, tc0, lines_per_seg, first, &b, &t);
    core(e, b, t, alpha, beta);
    // All eight vectors are narrowed, the untouched outer ones too, because the transpose back
    // needs the complete 8x8 block before whole rows are stored.
    for (int k = 0; k < 8; k++)
        r[k] = vqmovun_s16(e.v[k]);
    transpose8(r);
    for (int k = 0; k < 8; k++)
        vst1_u8(q0 + (first + k) * stride - 4, r[k]);
}

}  // namespace

// q0 is the first sample right of the edge. The 16 lines are done as two halves of two segments
// each.
void s264_df_luma_neon_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    // A half whose two strengths are both zero is skipped whole. If only one of them is zero, the
    // mask in luma8 leaves its four lanes unchanged.
    for (int h = 0; h < 2; h++)
        if (bs[2 * h] | bs[2 * h + 1])
            ver8(q0, stride, 8 * h, 4, bs, tc0, alpha, beta, luma8);
}

void s264_df_luma_neon_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    for (int h = 0; h < 2; h++)
        if (bs[2 * h] | bs[2 * h + 1])
            hor8(q0, stride, 8 * h, 4, bs, tc0, alpha, beta, luma8);
}

void s264_df_chroma_neon_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    // Eight chroma lines make one call, with two lines per strength. There is no early exit; zero
    // strengths are handled by the mask.
    ver8(q0, stride, 0, 2, bs, tc0, alpha, beta, chroma8);
}

void s264_df_chroma_neon_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    hor8(q0, stride, 0, 2, bs, tc0, alpha, beta, chroma8);
}

namespace {

inline void transpose4(int32x4_t &a, int32x4_t &b, int32x4_t &c, int32x4_t &d)
{
    // The first exchange pairs up neighbouring rows; joining the low halves then gives columns 0
    // and 1, and joining the high halves gives columns 2 and 3.
    const int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
    a = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
    b = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
    c = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
    d = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
}

// The 1-D transform of four vectors (element i of each belongs to line i).
inline void idct4_1d(int32x4_t &x0, int32x4_t &x1, int32x4_t &x2, int32x4_t &x3)
{
    // Even inputs give e and f, odd inputs g and h, and the outputs are their sums and
    // differences. The halving shifts round down, -3 becoming -2, so swapping the row and column
    // passes could change the result.
    const int32x4_t e = vaddq_s32(x0, x2), f = vsubq_s32(x0, x2);
    const int32x4_t g = vsubq_s32(vshrq_n_s32(x1, 1), x3), h = vaddq_s32(x1, vshrq_n_s32(x3, 1));
    x0 = vaddq_s32(e, h);
    x1 = vaddq_s32(f, g);
    x2 = vsubq_s32(f, g);
    x3 = vsubq_s32(e, h);
}

}  // namespace

void s264_idct4_neon(int16_t *b, int st)
{
    // 32-bit lanes, as the portable form: any input gives its bytes.
    int32x4_t r0 = vmovl_s16(vld1_s16(b)), r1 = vmovl_s16(vld1_s16(b + st));
    // A lone first coefficient of 640 leaves 640 in all sixteen places. The results stay scaled by
    // 64; s264_add_neon does the rounding shift, which makes that 10 per sample.
    int32x4_t r2 = vmovl_s16(vld1_s16(b + 2 * st)), r3 = vmovl_s16(vld1_s16(b + 3 * st));
    transpose4(r0, r1, r2, r3);  // columns: the row pass works on all rows at once
    idct4_1d(r0, r1, r2, r3);
    transpose4(r0, r1, r2, r3);  // back to rows for the column pass
    idct4_1d(r0, r1, r2, r3);
    // Narrowing keeps the low 16 bits and does not saturate.
    vst1_s16(b, vmovn_s32(r0));
    vst1_s16(b + st, vmovn_s32(r1));
    vst1_s16(b + 2 * st, vmovn_s32(r2));
    vst1_s16(b + 3 * st, vmovn_s32(r3));
}

namespace {

// One 8-point pass over eight columns at once (lane k: column k), 16-bit
// lanes as the portable form.
inline void idct8_1d(int16x8_t d[8])
{
    // The even inputs d[0], d[2], d[4] and d[6] go through two butterfly stages here. Additions
    // wrap at 16 bits.
    const int16x8_t a0 = vaddq_s16(d[0], d[4]), a4 = vsubq_s16(d[0], d[4]);
    const int16x8_t a2 = vsubq_s16(vshrq_n_s16(d[2], 1), d[6]), a6 = vaddq_s16(d[2], vshrq_n_s16(d[6], 1));
    const int16x8_t b0 = vaddq_s16(a0, a6), b2 = vaddq_s16(a4, a2), b4 = vsubq_s16(a4, a2), b6 = vsubq_s16(a0, a6);
    // An input together with its half, as with d[7] here, makes a factor of one and a half without
    // a multiply. Each of the four odd sums does this for a different input.
    const int16x8_t a1 = vsubq_s16(vsubq_s16(vsubq_s16(d[5], d[3]), d[7]), vshrq_n_s16(d[7], 1));
    const int16x8_t a3 = vsubq_s16(vsubq_s16(vaddq_s16(d[1], d[7]), d[3]), vshrq_n_s16(d[3], 1));
    const int16x8_t a5 = vaddq_s16(vaddq_s16(vsubq_s16(d[7], d[1]), d[5]), vshrq_n_s16(d[5], 1));
    const int16x8_t a7 = vaddq_s16(vaddq_s16(vaddq_s16(d[3], d[5]), d[1]), vshrq_n_s16(d[1], 1));
    const int16x8_t b1 = vaddq_s16(a1, vshrq_n_s16(a7, 2)), b7 = vsubq_s16(a7, vshrq_n_s16(a1, 2));
    const int16x8_t b3 = vaddq_s16(a3, vshrq_n_s16(a5, 2)), b5 = vsubq_s16(vshrq_n_s16(a3, 2), a5);
    // Outputs k and 7 - k are the sum and difference of the same pair, so the second half mirrors
    // the first. The array is overwritten only now, after all inputs have been read.
    d[0] = vaddq_s16(b0, b7);
    d[1] = vaddq_s16(b2, b5);
    d[2] = vaddq_s16(b4, b3);
    d[3] = vaddq_s16(b6, b1);
    d[4] = vsubq_s16(b6, b1);
    d[5] = vsubq_s16(b4, b3);
    d[6] = vsubq_s16(b2, b5);
    d[7] = vsubq_s16(b0, b7);
}

inline void transpose8x8(int16x8_t r[8])
{
    // Exchanges 16-bit lanes, then 32-bit pairs; the last step, on 64-bit halves, is done by
    // joining them because there is no vtrnq_s64 to use.
    const int16x8x2_t t0 = vtrnq_s16(r[0], r[1]), t1 = vtrnq_s16(r[2], r[3]);
    const int16x8x2_t t2 = vtrnq_s16(r[4], r[5]), t3 = vtrnq_s16(r[6], r[7]);
    const int32x4x2_t u0 = vtrnq_s32(vreinterpretq_s32_s16(t0.val[0]), vreinterpretq_s32_s16(t1.val[0]));
    const int32x4x2_t u1 = vtrnq_s32(vreinterpretq_s32_s16(t0.val[1]), vreinterpretq_s32_s16(t1.val[1]));
    const int32x4x2_t u2 = vtrnq_s32(vreinterpretq_s32_s16(t2.val[0]), vreinterpretq_s32_s16(t3.val[0]));
    const int32x4x2_t u3 = vtrnq_s32(vreinterpretq_s32_s16(t2.val[1]), vreinterpretq_s32_s16(t3.val[1]));
    // lo joins the lower halves of two vectors and yields columns 0 to 3; hi does the same with
    // the upper halves for columns 4 to 7.
    auto lo = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(a), vget_low_s32(b)));
    };
    auto hi = [](int32x4_t a, int32x4_t b) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(a), vget_high_s32(b)));
    };
    r[0] = lo(u0.val[0], u2.val[0]);
    r[1] = lo(u1.val[0], u3.val[0]);
    r[2] = lo(u0.val[1], u2.val[1]);
    r[3] = lo(u1.val[1], u3.val[1]);
    r[4] = hi(u0.val[0], u2.val[0]);
    r[5] = hi(u1.val[0], u3.val[0]);
    r[6] = hi(u0.val[1], u2.val[1]);
    r[7] = hi(u1.val[1], u3.val[1]);
}

// ((c ls) << shift + 32) >> 6 of four lanes, kept to the low 16 bits (the
// 32-bit wrap leaves those bits as the exact value has them).
inline int16x4_t scale8_4(int16x4_t c, int16x4_t ls, int32x4_t shift)
{
    // Example: coefficient 3, scale 320, shift 1 gives (1920 + 32) >> 6 = 30. The narrowing takes
    // bits 6 to 21 of the sum, so overflow beyond bit 31 cannot reach the result. From shift 6 up
    // the added 32 has no effect.
    const int32x4_t p = vshlq_s32(vmull_s16(c, ls), shift);
    return vmovn_s32(vshrq_n_s32(vaddq_s32(p, vdupq_n_s32(32)), 6));
}

}  // namespace

void s264_idct8_neon(int16_t *b, int st)
{
    // st counts 16-bit elements, not bytes, here as in the 4x4 transform and the scaling.
    int16x8_t r[8];
    for (int i = 0; i < 8; i++)
        r[i] = vld1q_s16(b + i * st);
    transpose8x8(r);  // lanes: rows, so the pass runs along each row
    idct8_1d(r);
    transpose8x8(r);  // lanes: columns
    idct8_1d(r);
    for (int i = 0; i < 8; i++)
        vst1q_s16(b + i * st, r[i]);
}

void s264_dq8_neon(int16_t *b, int st, const int16_t *ls, int shift)
{
    // The scales are read as 64 consecutive values while the coefficients step by st, so a block
    // inside a larger array still uses a packed scale table.
    const int32x4_t sh = vdupq_n_s32(shift);
    for (int i = 0; i < 8; i++, b += st, ls += 8) {
        const int16x8_t c = vld1q_s16(b), l = vld1q_s16(ls);
        vst1q_s16(b, vcombine_s16(scale8_4(vget_low_s16(c), vget_low_s16(l), sh),
                                  scale8_4(vget_high_s16(c), vget_high_s16(l), sh)));
    }
}

namespace {

// Column numbers, multiplied by the horizontal slope to start a row. The 8x8 form uses the first
// eight.
const int16_t plane_x[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

// Rows of 16-bit sums (they fit), the row step c added per row, a
// saturating narrowing shift for the clipping.
void s264_plane16_neon(uint8_t *dst, int stride, int a, int b, int c)
{
    const int16x8_t vb = vdupq_n_s16(static_cast<int16_t>(b)), vc = vdupq_n_s16(static_cast<int16_t>(c));
    // The plane is a + b * (x - 7) + c * (y - 7) + 16. Folding the constants into the top left
    // value leaves one addition per row. Example: a 3200, b 32, c 0 starts at 2992 and gives 93 in
    // column 0 and 100 in column 7.
    const int16_t base = static_cast<int16_t>(a + 16 - 7 * b - 7 * c);
    int16x8_t lo = vmlaq_s16(vdupq_n_s16(base), vld1q_s16(plane_x), vb);
    int16x8_t hi = vmlaq_s16(vdupq_n_s16(base), vld1q_s16(plane_x + 8), vb);
    for (int y = 0; y < 16; y++, dst += stride) {
        // The shift truncates because the rounding 16 is already in base; it also clips to 0..255.
        vst1q_u8(dst, vcombine_u8(vqshrun_n_s16(lo, 5), vqshrun_n_s16(hi, 5)));
        lo = vaddq_s16(lo, vc);
        hi = vaddq_s16(hi, vc);
    }
}

void s264_plane8_neon(uint8_t *dst, int stride, int a, int b, int c)
{
    const int16x8_t vc = vdupq_n_s16(static_cast<int16_t>(c));
    // The same plane as the 16x16 form, but centred on column and row 3.
    const int16_t base = static_cast<int16_t>(a + 16 - 3 * b - 3 * c);
    int16x8_t row = vmlaq_s16(vdupq_n_s16(base), vld1q_s16(plane_x), vdupq_n_s16(static_cast<int16_t>(b)));
    for (int y = 0; y < 8; y++, dst += stride) {
        vst1_u8(dst, vqshrun_n_s16(row, 5));
        row = vaddq_s16(row, vc);
    }
}

namespace {

// |a - b| >= 4 per lane, widened so that no difference wraps.
inline uint32x4_t far4(int16x4_t a, int16x4_t b) { return vcgeq_s32(vabdl_s16(a, b), vdupq_n_s32(4)); }

// The four components (x0, y0, x1, y1) of blocks b[0..3], one vector each.
inline int16x4x4_t load_mv4(const int16_t *mv, const int b[4])
{
    // Each block has four consecutive values, so block n starts at 4 * n. The 4x4 transpose
    // gathers one component of all four blocks per vector, letting seg4 compare four segments at
    // once.
    const int16x4_t r0 = vld1_s16(mv + 4 * b[0]), r1 = vld1_s16(mv + 4 * b[1]);
    const int16x4_t r2 = vld1_s16(mv + 4 * b[2]), r3 = vld1_s16(mv + 4 * b[3]);
    const int16x4x2_t t0 = vtrn_s16(r0, r1), t1 = vtrn_s16(r2, r3);
    const int32x2x2_t u0 = vtrn_s32(vreinterpret_s32_s16(t0.val[0]), vreinterpret_s32_s16(t1.val[0]));
    const int32x2x2_t u1 = vtrn_s32(vreinterpret_s32_s16(t0.val[1]), vreinterpret_s32_s16(t1.val[1]));
    int16x4x4_t o;
    o.val[0] = vreinterpret_s16_s32(u0.val[0]);
    o.val[1] = vreinterpret_s16_s32(u1.val[0]);
    o.val[2] = vreinterpret_s16_s32(u0.val[1]);
    o.val[3] = vreinterpret_s16_s32(u1.val[1]);
    return o;
}

// Strengths of four segments (Q blocks q[k] with vectors in qmv, P blocks
// p[k] in pmv): the picture identities of both lists, the crosswise and
// straight vector tests in 32-bit lanes, the rule chosen per lane by
// masks; nz[k] set where P or Q has coefficients.
inline void seg4(const int32_t iq0[4], const int32_t iq1[4], const int32_t ip0[4], const int32_t ip1[4],
                 const int16_t *qmv, const int q[4], const int16_t *pmv, const int p[4], const uint32_t nz[4],
                 uint8_t *out)
{
    // Yields 0, 1 or 2 for each segment; the strength 4 that the edge filters test for does not
    // arise here.
    const int32x4_t q0 = vld1q_s32(iq0), q1 = vld1q_s32(iq1), p0 = vld1q_s32(ip0), p1 = vld1q_s32(ip1);
    // Pictures agree if the two lists match in order or swapped. A block that predicts from
    // pictures A and B thus matches one that lists them as B and A.
    const uint32x4_t straight = vandq_u32(vceqq_s32(q0, p0), vceqq_s32(q1, p1));
    const uint32x4_t cross = vandq_u32(vceqq_s32(q0, p1), vceqq_s32(q1, p0));
    const int16x4x4_t mq = load_mv4(qmv, q), mp = load_mv4(pmv, p);
    // All four components take part, including those of a list a block does not use. Leftover
    // values in such vectors would raise the strength.
    const uint32x4_t d = vorrq_u32(vorrq_u32(far4(mq.val[0], mp.val[0]), far4(mq.val[1], mp.val[1])),
                                   vorrq_u32(far4(mq.val[2], mp.val[2]), far4(mq.val[3], mp.val[3])));
    const uint32x4_t x = vorrq_u32(vorrq_u32(far4(mq.val[0], mp.val[2]), far4(mq.val[1], mp.val[3])),
                                   vorrq_u32(far4(mq.val[2], mp.val[0]), far4(mq.val[3], mp.val[1])));
    // P's lists on one picture: both pairings must differ; else the
    // pairing that matched decides.
    const uint32x4_t both = vceqq_s32(p0, p1);
    // Q (A, B) against P (B, A) fails q0 == p0 and takes the crosswise test x. When P names one
    // picture twice, either pairing could be meant, and motion counts only if both pairings are
    // too far apart.
    const uint32x4_t motion = vbslq_u32(both, vandq_u32(d, x), vbslq_u32(vceqq_s32(q0, p0), d, x));
    const uint32x4_t same = vorrq_u32(straight, cross);
    // 1 where the pictures differ or the motion does, 2 where a block has coefficients.
    uint32x4_t r = vandq_u32(vornq_u32(motion, same), vdupq_n_u32(1));
    // Coefficients take precedence: 2 replaces whatever the picture and vector tests gave.
    r = vbslq_u32(vtstq_u32(vld1q_u32(nz), vdupq_n_u32(1)), vdupq_n_u32(2), r);
    const uint16x4_t r16 = vmovn_u32(r);
    const uint8x8_t r8 = vmovn_u16(vcombine_u16(r16, r16));
    // The narrowed vector has eight bytes, so it goes through a temporary and only the four
    // strengths reach out.
    uint8_t o[8];
    vst1_u8(o, r8);
    memcpy(out, o, 4);
}

inline int32_t ref_ident(const int32_t *map, int8_t ref, int list)
{
    // A ref of -1 becomes 255 and gets one fixed identity, so two unused lists compare as equal.
    // Other indices are cut to 0..15 to stay within the 16 entries per list. Comparing identities
    // instead of indices lets different indices that name the same picture match.
    const unsigned r = static_cast<uint8_t>(ref);
    return r == 255 ? -65536 : map[16 * list + (r & 15)];
}

}  // namespace

// Four segments of an edge per step; identities looked up once per block.
void s264_bs_inner_neon(int ver, int t8, uint32_t cur, const int16_t *mv, const int8_t *ref, const int32_t *map,
                        uint8_t *bs)
{
    // Each block belongs to several edges, so its two identities are worked out once here.
    int32_t id[2][16];
    for (int b = 0; b < 16; b++)
        for (int l = 0; l < 2; l++)
            id[l][b] = ref_ident(map, ref[2 * b + l], l);
    // Edge 0 lies on the macroblock border and belongs to s264_bs_outer_neon, so bs[0..3] are not
    // written.
    for (int e = 1; e < 4; e++) {
        // With 8x8 transforms edges 1 and 3 fall inside a transform block. Their entries in bs
        // keep whatever they held before.
        if (t8 && (e & 1))
            continue;
        int q[4], p[4];
        uint32_t nzq[4];
        int32_t iq0[4], iq1[4], ip0[4], ip1[4];
        for (int k = 0; k < 4; k++) {
            // Blocks are numbered in raster order. For edge 2, segment 1 a vertical edge has Q
            // block 6 and P block 5, a horizontal one Q block 9 and P block 5.
            q[k] = ver ? 4 * k + e : 4 * e + k;
            p[k] = ver ? q[k] - 1 : q[k] - 4;
            nzq[k] = ((cur >> q[k]) | (cur >> p[k])) & 1;
            iq0[k] = id[0][q[k]], iq1[k] = id[1][q[k]], ip0[k] = id[0][p[k]], ip1[k] = id[1][p[k]];
        }
        seg4(iq0, iq1, ip0, ip1, mv, q, mv, p, nzq, bs + 4 * e);
    }
}

// The macroblock edge: P is column 3 of the left neighbour or row 3 of
// the one above.
void s264_bs_outer_neon(int ver, uint32_t nz, const int16_t *mv, const int8_t *ref, const int16_t *nmv,
                        const int8_t *nref, const int32_t *map, uint8_t *bs)
{
    int q[4], p[4];
    uint32_t nzs[4];
    int32_t iq0[4], iq1[4], ip0[4], ip1[4];
    for (int k = 0; k < 4; k++) {
        // Example for a vertical edge, segment 1: Q is block 4 of this macroblock and P is block 7
        // of the left neighbour.
        q[k] = ver ? 4 * k : k;
        p[k] = ver ? 4 * k + 3 : 12 + k;
        // Bits 0 to 15 of nz are this macroblock's blocks and bits 16 to 31 the neighbour's, so P
        // block 7 is bit 23.
        nzs[k] = ((nz >> q[k]) | (nz >> (16 + p[k]))) & 1;
        // Both macroblocks' indices go through the same map, so the neighbour's refs must be valid
        // in it.
        iq0[k] = ref_ident(map, ref[2 * q[k]], 0), iq1[k] = ref_ident(map, ref[2 * q[k] + 1], 1);
        ip0[k] = ref_ident(map, nref[2 * p[k]], 0), ip1[k] = ref_ident(map, nref[2 * p[k] + 1], 1);
    }
    seg4(iq0, iq1, ip0, ip1, mv, q, nmv, p, nzs, bs);
}

namespace {

// ---- intra NxN prediction ----
//
// The neighbours as one edge e: e[0 .. N-1] the left samples from the
// bottom up, e[N] the corner, e[N+1 .. 3N] the 2N samples above. Every
// directional sample is a three-tap value (e[i-1] + 2 e[i] + e[i+1] + 2)
// >> 2 centred on some e[i], or a two-tap one (e[i] + e[i+1] + 1) >> 1;
// the ends of e are repeated outward for the taps that run over them.
// Both kinds are formed for the whole edge at once (buffer E = e with one
// repeated sample at each end: three-tap f3[i] is centred on e[i],
// two-tap f2[i] sits between e[i-1] and e[i]) and a table lookup per mode
// places them.

struct dir_src {
    // Chooses between the three-tap values f3 and the two-tap values f2.
    bool three;
    int i;  // index into f3 or f2
};

// Says which smoothed edge value the sample at column x, row y of an n by n block takes. Example:
// n 4, mode 4 at (2, 1) gives f3[5], centred on the first sample above the block, between the
// corner and the second one. It is evaluated at compile time to build the tables.
constexpr dir_src dir_at(int n, int mode, int x, int y)
{
    switch (mode) {
    case 3:  // diagonal down-left
        return {true, n + 2 + x + y};
    case 4:  // diagonal down-right
        return {true, n + x - y};
    case 5: {  // vertical-right
        // z tells where the steep diagonal meets the edge: even and not negative, it falls between
        // two samples above; odd or -1, on one of them or the corner; below -1, it has reached the
        // left column. At (0, 0) with n 4 this is f2[5], the mean of the corner and the first
        // sample above.
        const int z = 2 * x - y;
        if (z >= 0 && !(z & 1))
            return {false, n + x - (y >> 1) + 1};
        if (z >= -1)
            return {true, n + x - (y >> 1)};
        return {true, n + 1 - y + 2 * x};
    }
    case 6: {  // horizontal-down
        // The mirror image of mode 5, with x and y changing roles and the index running down the
        // left side. At (0, 0) with n 4 it is f2[4], the mean of the top left sample and the
        // corner.
        const int z = 2 * y - x;
        if (z >= 0 && !(z & 1))
            return {false, n - y + (x >> 1)};
        if (z >= -1)
            return {true, n - y + (x >> 1)};
        return {true, n - 1 + x - 2 * y};
    }
    case 7:  // vertical-left
        if (!(y & 1))
            return {false, n + 2 + x + (y >> 1)};
        return {true, n + 2 + x + (y >> 1)};
    default: {  // 8, horizontal-up
        // Beyond 2n - 3 the direction runs past the lowest left sample. f2[0] averages that sample
        // with its own repeat and so returns it unchanged.
        const int z = x + 2 * y;
        if (z > 2 * n - 3)
            return {false, 0};  // the bottom left sample itself
        if (!(z & 1))
            return {false, n - 1 - y - (x >> 1)};
        return {true, n - 2 - y - (x >> 1)};
    }
    }
}

// Per mode 3-8: the first f3 and f2 index the mode reads (16 of each from
// there on form the lookup table), and the table index of every sample
// in raster order (f3 entries 0-15, f2 entries 16-31).
template <int N>
struct dir_tables {
    uint8_t s3[6], s2[6];
    uint8_t idx[6][N * N];
    bool fits;  // every mode's reads within its 16 + 16 entries
};

template <int N>
constexpr dir_tables<N> make_dir_tables()
{
    dir_tables<N> t{};
    t.fits = true;
    for (int m = 0; m < 6; m++) {
        // 99 and -1 mean that no index of that kind has been seen yet; modes 3 and 4, for example,
        // have no two-tap entries.
        int lo3 = 99, lo2 = 99, hi3 = -1, hi2 = -1;
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                const dir_src s = dir_at(N, m + 3, x, y);
                if (s.three)
                    lo3 = s.i < lo3 ? s.i : lo3, hi3 = s.i > hi3 ? s.i : hi3;
                else
                    lo2 = s.i < lo2 ? s.i : lo2, hi2 = s.i > hi2 ? s.i : hi2;
            }
        // The whole 4x4 edge fits in one 16-entry window, so its start is fixed at 0, and
        // s264_ipred4_neon loads the values without looking at s3 or s2. An absent kind also gets
        // 0.
        if (N == 4 || lo3 == 99)
            lo3 = 0;
        if (N == 4 || lo2 == 99)
            lo2 = 0;
        // The upper limits are the last meaningful entries: 3N for f3 and 3N + 1 for f2, where
        // both taps fall on the last sample and its repeat.
        if (hi3 - lo3 > 15 || hi2 - lo2 > 15 || hi3 > (N == 4 ? 12 : 24) || hi2 > (N == 4 ? 13 : 25))
            t.fits = false;
        t.s3[m] = static_cast<uint8_t>(lo3);
        t.s2[m] = static_cast<uint8_t>(lo2);
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++) {
                const dir_src s = dir_at(N, m + 3, x, y);
                // Two-tap entries start at 16 because dir_lut puts f2 after the sixteen bytes of
                // f3.
                t.idx[m][N * y + x] = static_cast<uint8_t>(s.three ? s.i - lo3 : 16 + s.i - lo2);
            }
    }
    return t;
}

constexpr dir_tables<4> kDir4 = make_dir_tables<4>();
constexpr dir_tables<8> kDir8 = make_dir_tables<8>();
// The build stops if a change to dir_at makes a mode read outside its window.
static_assert(kDir4.fits && kDir8.fits);

// (a + 2b + c + 2) >> 2 without widening.
inline uint8x16_t tap3(uint8x16_t a, uint8x16_t b, uint8x16_t c) { return vrhaddq_u8(vhaddq_u8(a, c), b); }
// The inner mean must round down and the outer one up. For 1, 3, 2 that is (1 + 3 + 1) >> 1 = 2,
// equal to (1 + 6 + 2 + 2) >> 2; rounding both up would give 3.
inline uint8x8_t tap3(uint8x8_t a, uint8x8_t b, uint8x8_t c) { return vrhadd_u8(vhadd_u8(a, c), b); }

// The layout must match the numbering in make_dir_tables: bytes 0 to 15 are f3, 16 to 31 are f2.
inline uint8x8x4_t dir_lut(uint8x16_t f3, uint8x16_t f2)
{
    uint8x8x4_t t;
    t.val[0] = vget_low_u8(f3);
    t.val[1] = vget_high_u8(f3);
    t.val[2] = vget_low_u8(f2);
    t.val[3] = vget_high_u8(f2);
    return t;
}

// vget_lane_u32 needs a constant lane number, hence the two calls. memcpy allows any alignment of
// d.
inline void store4(uint8_t *d, uint32x2_t v, int lane_hi)
{
    const uint32_t w = lane_hi ? vget_lane_u32(v, 1) : vget_lane_u32(v, 0);
    memcpy(d, &w, 4);
}

// Up to 8 bytes above the block: 4 (n = 4) or 8, then the next as many
// when the above-right samples are there, else the last one repeated.
inline uint8x16_t load_top(const uint8_t *t, int n, bool tr)
{
    // Above-right samples are read only if tr says they exist. With n 4, a row of 10 20 30 40
    // without them becomes 10 20 30 40 40 40 40 40.
    uint8_t b[16];
    memcpy(b, t, n);
    if (tr)
        memcpy(b + n, t + n, n);
    else
        memset(b + n, t[n - 1], n);
    if (n == 4)
        memset(b + 8, 0, 8);
    return vld1q_u8(b);
}

}  // namespace

// 4x4: the edge fits one vector.
void s264_ipred4_neon(uint8_t *dst, int stride, int mode, int avail)
{
    uint8_t e[16] = {};  // E: e[-1 .. 12] at 0 .. 14
    // In avail, 1 stands for the row above, 2 for the left column, 32 for the corner and 64 for
    // above right. Neighbours that are absent stay zero in e, so a directional mode needs those it
    // reads to be available.
    if (avail & 1)
        vst1_u8(e + 6, vget_low_u8(load_top(dst - stride, 4, avail & 64)));
    if (avail & 2)
        for (int y = 0; y < 4; y++)
            e[4 - y] = dst[y * stride - 1];
    if (avail & 32)
        e[5] = dst[-stride - 1];
    // The end samples are repeated only after all neighbours are in place, since they copy the
    // lowest left and the last above sample.
    e[0] = e[1];
    e[14] = e[13];
    if (mode == 0 || mode == 1) {
        for (int y = 0; y < 4; y++) {
            if (mode == 0)
                memcpy(dst + y * stride, e + 6, 4);
            else
                memset(dst + y * stride, e[4 - y], 4);
        }
        return;
    }
    if (mode == 2) {
        // Pair sums of the four left (bottom up) and the four above samples.
        const uint16x4_t sl = vpaddl_u8(vld1_u8(e + 1)), st = vpaddl_u8(vld1_u8(e + 6));
        const int l = vget_lane_u16(sl, 0) + vget_lane_u16(sl, 1), t = vget_lane_u16(st, 0) + vget_lane_u16(st, 1);
        const int has = avail & 3;
        // With both sides present the eight samples are averaged, with one side its four, and with
        // none the value is mid-grey 128.
        const int dc = has == 3 ? (l + t + 4) >> 3 : has == 1 ? (t + 2) >> 2 : has == 2 ? (l + 2) >> 2 : 128;
        for (int y = 0; y < 4; y++)
            memset(dst + y * stride, dc, 4);
        return;
    }
    const uint8x16_t v = vld1q_u8(e);
    // Entry i combines v[i], v[i+1] and v[i+2]. The last lanes wrap round to the start of the
    // vector, but the tables stop at f3[12] and f2[13], before the wrap.
    const uint8x16_t f3 = tap3(v, vextq_u8(v, v, 1), vextq_u8(v, v, 2));
    const uint8x16_t f2 = vrhaddq_u8(v, vextq_u8(v, v, 1));
    const uint8x8x4_t t = dir_lut(f3, f2);
    const uint8_t *idx = kDir4.idx[mode - 3];
    // One lookup of eight indices makes two rows, which store4 splits.
    const uint32x2_t r01 = vreinterpret_u32_u8(vtbl4_u8(t, vld1_u8(idx)));
    const uint32x2_t r23 = vreinterpret_u32_u8(vtbl4_u8(t, vld1_u8(idx + 8)));
    store4(dst, r01, 0);
    store4(dst + stride, r01, 1);
    store4(dst + 2 * stride, r23, 0);
    store4(dst + 3 * stride, r23, 1);
}

// 8x8: the reference samples filtered first (the corner, or the first
// sample itself when the corner is missing, and the last sample repeated
// at the ends), then the directional table over the filtered edge.
void s264_ipred8_neon(uint8_t *dst, int stride, int mode, int avail)
{
    // The same avail bits as in the 4x4 form. Unlike there, vertical, horizontal and mean
    // prediction also use the filtered samples.
    const bool has_t = avail & 1, has_l = avail & 2, has_tl = avail & 32;
    const int tl = has_tl ? dst[-stride - 1] : 0;
    uint8x16_t ft = vdupq_n_u8(0);
    uint8x8_t fl = vdup_n_u8(0);
    int p0 = 0, l0 = 0;
    if (has_t) {
        const uint8x16_t t = load_top(dst - stride, 8, avail & 64);
        // p0, and l0 further down, keep the unfiltered first samples, because the corner filter
        // needs them as they were.
        p0 = vgetq_lane_u8(t, 0);
        // Shifts the row by one sample and brings in the corner at the front, or the first sample
        // again if there is no corner.
        const uint8x16_t before = vextq_u8(vdupq_n_u8(static_cast<uint8_t>(has_tl ? tl : p0)), t, 15);
        const uint8x16_t after = vextq_u8(t, vdupq_n_u8(vgetq_lane_u8(t, 15)), 1);
        ft = tap3(before, t, after);
    }
    if (has_l) {
        uint8_t l[8];
        for (int y = 0; y < 8; y++)
            l[y] = dst[y * stride - 1];
        l0 = l[0];
        const uint8x8_t v = vld1_u8(l);
        const uint8x8_t before = vext_u8(vdup_n_u8(static_cast<uint8_t>(has_tl ? tl : l0)), v, 7);
        const uint8x8_t after = vext_u8(v, vdup_n_u8(l[7]), 1);
        fl = tap3(before, v, after);
    }
    // The corner is smoothed with its raw neighbours. If one side is missing, the corner takes its
    // place and so has weight 3 of 4. Example: corner 100 with only an above sample of 60 gives
    // (300 + 60 + 2) >> 2 = 90.
    int ftl = tl;
    if (has_tl) {
        if (has_t && has_l)
            ftl = (p0 + 2 * tl + l0 + 2) >> 2;
        else if (has_t)
            ftl = (3 * tl + p0 + 2) >> 2;
        else if (has_l)
            ftl = (3 * tl + l0 + 2) >> 2;
    }
    if (mode == 0) {
        const uint8x8_t r = vget_low_u8(ft);
        for (int y = 0; y < 8; y++)
            vst1_u8(dst + y * stride, r);
        return;
    }
    if (mode == 1) {
        uint8_t l[8];
        vst1_u8(l, fl);
        for (int y = 0; y < 8; y++)
            vst1_u8(dst + y * stride, vdup_n_u8(l[y]));
        return;
    }
    if (mode == 2) {
        const uint16x4_t st = vpaddl_u8(vget_low_u8(ft)), sl = vpaddl_u8(fl);
        int dc = 128;
        if (has_t || has_l) {
            // The filtered samples are summed pair by pair: sixteen of them are divided by 16, or
            // eight by 8 when one side is missing. Above-right samples do not count.
            const uint16x4_t sum = has_t && has_l ? vadd_u16(st, sl) : has_t ? st : sl;
            const uint32x2_t w = vpaddl_u16(sum);
            const int s = static_cast<int>(vget_lane_u32(w, 0) + vget_lane_u32(w, 1));
            dc = has_t && has_l ? (s + 8) >> 4 : (s + 4) >> 3;
        }
        const uint8x8_t r = vdup_n_u8(static_cast<uint8_t>(dc));
        for (int y = 0; y < 8; y++)
            vst1_u8(dst + y * stride, r);
        return;
    }
    // E: e[-1 .. 24] at 0 .. 25, then e[24] once more.
    uint8_t e[32] = {};
    // The left samples are reversed so that the edge runs from the bottom left up to the corner
    // and then along the top; e[1] is the lowest and e[8] the highest.
    vst1_u8(e + 1, vrev64_u8(fl));
    e[0] = e[1];
    e[9] = static_cast<uint8_t>(ftl);
    vst1q_u8(e + 10, ft);
    e[26] = e[25];
    const uint8x16_t lo = vld1q_u8(e), hi = vld1q_u8(e + 16), z = vdupq_n_u8(0);
    uint8_t f3[32], f2[32];
    vst1q_u8(f3, tap3(lo, vextq_u8(lo, hi, 1), vextq_u8(lo, hi, 2)));
    // Zeros shift in behind the upper half, but the last entries used, f3[24] and f2[25], read no
    // further than e[26].
    vst1q_u8(f3 + 16, tap3(hi, vextq_u8(hi, z, 1), vextq_u8(hi, z, 2)));
    vst1q_u8(f2, vrhaddq_u8(lo, vextq_u8(lo, hi, 1)));
    vst1q_u8(f2 + 16, vrhaddq_u8(hi, vextq_u8(hi, z, 1)));
    const int m = mode - 3;
    // The 8x8 edge is too long for one table, so each mode loads the 16 entries it uses. The
    // highest start is 10, in modes 3 and 7, which keeps the loads inside the 32-byte arrays.
    const uint8x8x4_t t = dir_lut(vld1q_u8(f3 + kDir8.s3[m]), vld1q_u8(f2 + kDir8.s2[m]));
    const uint8_t *idx = kDir8.idx[m];
    for (int y = 0; y < 8; y++)
        vst1_u8(dst + y * stride, vtbl4_u8(t, vld1_u8(idx + 8 * y)));
}

void s264_add_neon(const int16_t *res, int rs, uint8_t *dst, int ds, int size)
{
    // Adds (res + 32) >> 6 to the samples with clipping. Example: residual 100 gives 2, and 254 +
    // 2 is stored as 255. The shift bounds the residual to 512 in size, so the 16-bit addition
    // cannot overflow.
    for (int y = 0; y < size; y++, res += rs, dst += ds) {
        for (int x = 0; x < size; x += 8) {
            // A 4x4 block goes through a temporary so that neither reads nor writes pass its four
            // columns. Other sizes must be multiples of 8.
            if (size == 4) {
                const int16x4_t r = vrshr_n_s16(vld1_s16(res), 6);
                uint8_t t[8] = {dst[0], dst[1], dst[2], dst[3], 0, 0, 0, 0};
                const int16x8_t p = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(t)));
                vst1_u8(t, vqmovun_s16(vaddq_s16(p, vcombine_s16(r, vdup_n_s16(0)))));
                memcpy(dst, t, 4);
                break;
            }
            const int16x8_t r = vrshrq_n_s16(vld1q_s16(res + x), 6);
            const int16x8_t p = vreinterpretq_s16_u16(vmovl_u8(vld1_u8(dst + x)));
            vst1_u8(dst + x, vqmovun_s16(vaddq_s16(p, r)));
        }
    }
}

namespace {

// Fixes width and fraction at compile time, giving each table slot its own function with the
// signature s264_qpel_fn expects.
template <int W, int FX, int FY>
void qpel_neon(uint8_t *dst, int ds, const uint8_t *src, int ss, int h)
{
    mc_luma_neon(dst, ds, src, ss, W, h, FX, FY);
}

template <int W>
void fill_qpel(s264_qpel_fn *t)
{
    // The slot is 4 * FX + FY, so slot 1 is a vertical quarter step. mc_luma_neon numbers its
    // positions the other way, as fy * 4 + fx; the two must not be mixed.
    t[0] = qpel_neon<W, 0, 0>;
    t[1] = qpel_neon<W, 0, 1>;
    t[2] = qpel_neon<W, 0, 2>;
    t[3] = qpel_neon<W, 0, 3>;
    t[4] = qpel_neon<W, 1, 0>;
    t[5] = qpel_neon<W, 1, 1>;
    t[6] = qpel_neon<W, 1, 2>;
    t[7] = qpel_neon<W, 1, 3>;
    t[8] = qpel_neon<W, 2, 0>;
    t[9] = qpel_neon<W, 2, 1>;
    t[10] = qpel_neon<W, 2, 2>;
    t[11] = qpel_neon<W, 2, 3>;
    t[12] = qpel_neon<W, 3, 0>;
    t[13] = qpel_neon<W, 3, 1>;
    t[14] = qpel_neon<W, 3, 2>;
    t[15] = qpel_neon<W, 3, 3>;
}

// Chroma has 64 fractions, so they stay run-time arguments and only the width is fixed.
template <int W>
void epel_neon(uint8_t *dst, int ds, const uint8_t *src, int ss, int h, int fx, int fy)
{
    mc_chroma_neon(dst, ds, src, ss, W, h, fx, fy);
}

// This wrapper and the two weighting ones below bind the block width, which the table index
// already implies.
template <int W>
void avg_k(uint8_t *dst, int ds, const uint8_t *src, int ss, int h)
{
    avg_neon(dst, ds, src, ss, W, h);
}

template <int W>
void wbi_k(uint8_t *dst, int ds, const uint8_t *src, int ss, int h, int d, int w0, int w1, int o)
{
    weight_bi_neon(dst, ds, src, ss, W, h, d, w0, w1, o);
}

template <int W>
void wuni_k(uint8_t *dst, int ds, int h, int d, int w0, int o)
{
    weight_uni_neon(dst, ds, W, h, d, w0, o);
}

}  // namespace

void s264_dsp_fill_neon(s264_dsp *t)
{
    fill_qpel<16>(t->mc_luma[0]);
    fill_qpel<8>(t->mc_luma[1]);
    fill_qpel<4>(t->mc_luma[2]);
    // Chroma slots are for widths 8, 4 and 2, half the luma widths of the same index, while the
    // averaging and weighting slots run 16, 8, 4, 2.
    t->mc_chroma[0] = epel_neon<8>;
    t->mc_chroma[1] = epel_neon<4>;
    t->mc_chroma[2] = epel_neon<2>;
    t->avg[0] = avg_k<16>;
    t->avg[1] = avg_k<8>;
    t->avg[2] = avg_k<4>;
    t->avg[3] = avg_k<2>;
    t->weight_bi[0] = wbi_k<16>;
    t->weight_bi[1] = wbi_k<8>;
    t->weight_bi[2] = wbi_k<4>;
    t->weight_bi[3] = wbi_k<2>;
    t->weight_uni[0] = wuni_k<16>;
    t->weight_uni[1] = wuni_k<8>;
    t->weight_uni[2] = wuni_k<4>;
    t->weight_uni[3] = wuni_k<2>;
}

void s264_dsp_init(s264_dsp *t, int flags)
{
    // The portable kernels go in first, so the table is complete whatever flags says. The NEON
    // branch then replaces entries one by one.
    s264_dsp_fill_portable(t);
    t->df_luma[0] = s264_df_luma_portable_ver;
    t->df_luma[1] = s264_df_luma_portable_hor;
    t->df_chroma[0] = s264_df_chroma_portable_ver;
    t->df_chroma[1] = s264_df_chroma_portable_hor;
    t->idct4 = s264_idct4_portable;
    t->add = s264_add_portable;
    t->idct8 = s264_idct8_portable;
    t->dq8 = s264_dq8_portable;
    t->plane16 = s264_plane16_portable;
    t->plane8 = s264_plane8_portable;
    t->bs_inner = s264_bs_inner_portable;
    t->bs_outer = s264_bs_outer_portable;
    t->ipred4 = s264_ipred4_portable;
    t->ipred8 = s264_ipred8_portable;
    if (flags & S264_DSP_NEON) {
        s264_dsp_fill_neon(t);
        t->idct4 = s264_idct4_neon;
        t->add = s264_add_neon;
        t->idct8 = s264_idct8_neon;
        t->dq8 = s264_dq8_neon;
        t->plane16 = s264_plane16_neon;
        t->plane8 = s264_plane8_neon;
        t->bs_inner = s264_bs_inner_neon;
        t->bs_outer = s264_bs_outer_neon;
        t->ipred4 = s264_ipred4_neon;
        t->ipred8 = s264_ipred8_neon;
        t->df_luma[0] = s264_df_luma_neon_ver;
        t->df_luma[1] = s264_df_luma_neon_hor;
        t->df_chroma[0] = s264_df_chroma_neon_ver;
        t->df_chroma[1] = s264_df_chroma_neon_hor;
    }
}

namespace {

template <int XF, int YF>
void mc_l_entry(const uint8_t *o, int x, int y, int ss, int ds, uint8_t *dst, int w, int h)
{
    // x and y are in quarter samples, and the shift rounds down for negative positions too: -3
    // gives column -1 with fraction 1. The fraction bits are not looked at here, so the caller
    // must pick the entry that matches them.
    s264_dsp_default().mc_luma[s264_wclass(w)][4 * XF + YF](dst, ds, o + (y >> 2) * ss + (x >> 2), ss, h);
}

void mc_c_entry(const uint8_t *o, int x, int y, int ss, int ds, uint8_t *dst, int w, int h)
{
    // Positions are in eighths: x 13 is column 1 with fraction 5. The chroma slots start at width
    // 8, one class after luma's 16, hence the minus 1; a width of 16 has no slot.
    s264_dsp_default().mc_chroma[s264_wclass(w) - 1](dst, ds, o + (y >> 3) * ss + (x >> 3), ss, h, x & 7, y & 7);
}

}  // namespace

extern "C" {
// Indexed by 4 * horizontal fraction + vertical fraction, the same order as the luma slots of the
// kernel table.
const s264_mc_entry s264_mc_l[16] = {
    mc_l_entry<0, 0>, mc_l_entry<0, 1>, mc_l_entry<0, 2>, mc_l_entry<0, 3>, mc_l_entry<1, 0>, mc_l_entry<1, 1>,
    mc_l_entry<1, 2>, mc_l_entry<1, 3>, mc_l_entry<2, 0>, mc_l_entry<2, 1>, mc_l_entry<2, 2>, mc_l_entry<2, 3>,
    mc_l_entry<3, 0>, mc_l_entry<3, 1>, mc_l_entry<3, 2>, mc_l_entry<3, 3>};
// The fraction decides the weights inside the kernel; the four entries
// only name the cases.
const s264_mc_entry s264_mc_c[4] = {mc_c_entry, mc_c_entry, mc_c_entry, mc_c_entry};
}

const s264_dsp &s264_dsp_default()
{
    // Built on the first call and constant from then on; C++ makes this initialisation happen once
    // even with several threads. The environment variable is therefore read at most once, and only
    // its presence counts, not its value.
    static const s264_dsp table = [] {
        s264_dsp t;
        // On x86 the NEON table runs through SIMDe, slower than the
        // portable one; S264_NEON=1 asks for it there (tests).
        s264_dsp_init(&t, SIMD_NEON_NATIVE || getenv("S264_NEON") ? S264_DSP_NEON : S264_DSP_PORTABLE);
        return t;
    }();
    return table;
}
