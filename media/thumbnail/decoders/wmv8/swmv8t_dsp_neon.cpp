// NEON forms of the WMV8 thumbnail kernels (SIMDe off ARM); each equals
// its scalar reference in swmv8t_dsp_c.cpp byte for byte.
#include <simd/neon.h>

#include <mediathumb/swmv8td.h>

#include "swmv8t_dsp.h"

namespace {

// Bytes widen to 0..255, so reading the unsigned lanes as signed changes no value and differences
// can go negative.
inline int16x8_t wide(uint8x8_t v) { return vreinterpretq_s16_u16(vmovl_u8(v)); }

// (2 (a - d) - 5 (b - c) + 4) >> 3.
inline int16x8_t filt(int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d)
{
    // The largest magnitude is 7 * 255 = 1785, well within 16 bits.
    const int16x8_t t = vsubq_s16(vshlq_n_s16(vsubq_s16(a, d), 1), vmulq_n_s16(vsubq_s16(b, c), 5));
    return vshrq_n_s16(vaddq_s16(t, vdupq_n_s16(4)), 3);
}

// Division by 2^k rounding toward zero.
template <int k> inline int16x8_t div_pow2(int16x8_t v)
{
    // 2^k - 1 where negative.
    const int16x8_t adj =
        vreinterpretq_s16_u16(vshrq_n_u16(vreinterpretq_u16_s16(vshrq_n_s16(v, 15)), 16 - k));
    // A plain shift rounds down, so negative lanes are first raised by 2^k - 1. For -20 and k = 3:
    // (-20 + 7) >> 3 = -2, as in C, where -20 >> 3 would be -3.
    return vshrq_n_s16(vaddq_s16(v, adj), k);
}

// Eight pairs at once; r[0..7] are p1..p8, r[3] and r[4] change.
inline void filter8(uint8x8_t r[8], int32_t q)
{
    // Lanes cannot return early as filter_pair does, so everything is computed for all eight and
    // the refused lanes are masked at the end.
    const int16x8_t p1 = wide(r[0]), p2 = wide(r[1]), p3 = wide(r[2]), p4 = wide(r[3]);
    const int16x8_t p5 = wide(r[4]), p6 = wide(r[5]), p7 = wide(r[6]), p8 = wide(r[7]);
    const int16x8_t a0 = filt(p3, p4, p5, p6);
    const int16x8_t a1 = filt(p1, p2, p3, p4);
    const int16x8_t a2 = filt(p5, p6, p7, p8);
    const int16x8_t a0abs = vabsq_s16(a0);
    const int16x8_t a3 = vminq_s16(vabsq_s16(a1), vabsq_s16(a2));
    const int16x8_t clip = div_pow2<1>(vsubq_s16(p4, p5));
    const int16x8_t zero = vdupq_n_s16(0);
    // The three conditions of the scalar early returns, inverted and joined: step below q, sides
    // quieter than the step, and clip not 0.
    const uint16x8_t on = vandq_u16(vandq_u16(vcltq_s16(a0abs, vdupq_n_s16(int16_t(q))), vcltq_s16(a3, a0abs)),
                                    vmvnq_u16(vceqq_s16(clip, zero)));
    const int16x8_t sa3 = vbslq_s16(vcltq_s16(a0, zero), vnegq_s16(a3), a3);
    int16x8_t d = div_pow2<3>(vmulq_n_s16(vsubq_s16(sa3, a0), 5));
    // The bounds min(clip, 0) and max(clip, 0) cover both scalar branches: clip = -5 gives -5..0,
    // clip = 5 gives 0..5.
    d = vminq_s16(vmaxq_s16(d, vminq_s16(clip, zero)), vmaxq_s16(clip, zero));
    // A refused lane gets d = 0, so its original p4 and p5 are written back unchanged.
    d = vandq_s16(d, vreinterpretq_s16_u16(on));
    r[3] = vqmovun_s16(vsubq_s16(p4, d));
    r[4] = vqmovun_s16(vaddq_s16(p5, d));
}

// Transposes an 8x8 block of bytes held as eight rows.
inline void transpose8(uint8x8_t r[8])
{
    // Three rounds of interleaving, on 8, 16 and 32 bit units. Each round swaps the off-diagonal
    // halves of ever larger squares, from 2x2 to 4x4 to 8x8.
    const uint8x8x2_t a01 = vtrn_u8(r[0], r[1]), a23 = vtrn_u8(r[2], r[3]);
    const uint8x8x2_t a45 = vtrn_u8(r[4], r[5]), a67 = vtrn_u8(r[6], r[7]);
    const uint16x4x2_t b02 = vtrn_u16(vreinterpret_u16_u8(a01.val[0]), vreinterpret_u16_u8(a23.val[0]));
    const uint16x4x2_t b13 = vtrn_u16(vreinterpret_u16_u8(a01.val[1]), vreinterpret_u16_u8(a23.val[1]));
    const uint16x4x2_t b46 = vtrn_u16(vreinterpret_u16_u8(a45.val[0]), vreinterpret_u16_u8(a67.val[0]));
    const uint16x4x2_t b57 = vtrn_u16(vreinterpret_u16_u8(a45.val[1]), vreinterpret_u16_u8(a67.val[1]));
    const uint32x2x2_t c04 = vtrn_u32(vreinterpret_u32_u16(b02.val[0]), vreinterpret_u32_u16(b46.val[0]));
    const uint32x2x2_t c15 = vtrn_u32(vreinterpret_u32_u16(b13.val[0]), vreinterpret_u32_u16(b57.val[0]));
    const uint32x2x2_t c26 = vtrn_u32(vreinterpret_u32_u16(b02.val[1]), vreinterpret_u32_u16(b46.val[1]));
    const uint32x2x2_t c37 = vtrn_u32(vreinterpret_u32_u16(b13.val[1]), vreinterpret_u32_u16(b57.val[1]));
    // The low halves give columns 0 to 3 and the high halves columns 4 to 7, so c04 holds columns
    // 0 and 4.
    r[0] = vreinterpret_u8_u32(c04.val[0]);
    r[4] = vreinterpret_u8_u32(c04.val[1]);
    r[1] = vreinterpret_u8_u32(c15.val[0]);
    r[5] = vreinterpret_u8_u32(c15.val[1]);
    r[2] = vreinterpret_u8_u32(c26.val[0]);
    r[6] = vreinterpret_u8_u32(c26.val[1]);
    r[3] = vreinterpret_u8_u32(c37.val[0]);
    r[7] = vreinterpret_u8_u32(c37.val[1]);
}

void df_hor_neon(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    // Works in whole groups of eight, so count must be a multiple of 8: a count of 12 would filter
    // 16 pairs where the scalar form filters 12.
    for (int32_t x = 0; x < count; x += 8) {
        // Starting three rows up puts p1 in r[0] and the row at p in r[3], the layout filter8
        // expects.
        uint8_t *c = p + x - 3 * stride;
        uint8x8_t r[8];
        for (int k = 0; k < 8; ++k) r[k] = vld1_u8(c + k * stride);
        filter8(r, q);
        vst1_u8(p + x, r[3]);
        vst1_u8(p + x + stride, r[4]);
    }
}

void df_ver_neon(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    for (int32_t y = 0; y < count; y += 8) {
        uint8_t *c = p + y * stride - 3;
        uint8x8_t r[8];
        for (int k = 0; k < 8; ++k) r[k] = vld1_u8(c + k * stride);
        // After this r[k] holds column k - 3 of the eight rows, so the vertical edge looks to
        // filter8 like a horizontal one.
        transpose8(r);
        filter8(r, q);
        // Back to rows: only columns p4 and p5 changed.
        uint8_t a[8], b[8];
        vst1_u8(a, r[3]);
        vst1_u8(b, r[4]);
        // Lane k belongs to row k, so the two changed columns can be stored byte by byte without
        // transposing back.
        for (int k = 0; k < 8; ++k) {
            c[k * stride + 3] = a[k];
            c[k * stride + 4] = b[k];
        }
    }
}

// X8 block filter over eight lines; r[0..9] are p0..p9 of each line.
inline void x8_filter8(uint8x8_t r[10], int32_t q)
{
    int16x8_t p[10];
    for (int k = 0; k < 10; ++k) p[k] = wide(r[k]);
    const int16x8_t ql = vdupq_n_s16(int16_t((q + 10) >> 3)), q1 = vdupq_n_s16(int16_t(q));
    const int16x8_t q2 = vdupq_n_s16(int16_t(2 * q)), zero = vdupq_n_s16(0);
    // Count of the close neighbours: 0 or -1 per pair, summed negated.
    int16x8_t cnt = zero;
    // All nine pairs are counted at once. The scalar form skips the last five when the first four
    // all fail, but five alone cannot reach 6, so the decision is the same.
    static const int kPairs[9][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {0, 1}};
    // A true comparison is -1 in its lane, so subtracting it adds one to the count.
    for (const auto &pr : kPairs)
        cnt = vsubq_s16(cnt, vreinterpretq_s16_u16(vcleq_s16(vabdq_s16(p[pr[0]], p[pr[1]]), ql)));
    // The full range of p1..p8 in one pass; the scalar form's first, partial test is a shortcut
    // and does not affect the outcome.
    int16x8_t lo = p[1], hi = p[1];
    for (int k = 2; k <= 8; ++k) {
        lo = vminq_s16(lo, p[k]);
        hi = vmaxq_s16(hi, p[k]);
    }
    // Both conditions of the strong filter: at least six close pairs and a range below 2 * q.
    const uint16x8_t strong = vandq_u16(vcgeq_s16(cnt, vdupq_n_s16(6)), vcltq_s16(vsubq_s16(hi, lo), q2));
    // Each set of weights sums to 8, so the total is at most 8 * 255 + 4 = 2044 and the result
    // stays within a byte.
    auto mix = [](int16x8_t a, int ka, int16x8_t b, int kb, int16x8_t c, int kc) {
        const int16x8_t t = vaddq_s16(vaddq_s16(vmulq_n_s16(a, int16_t(ka)), vmulq_n_s16(b, int16_t(kb))),
                                      vmulq_n_s16(c, int16_t(kc)));
        return vshrq_n_s16(vaddq_s16(t, vdupq_n_s16(4)), 3);
    };
    // All four come from the unmodified p values, since r is not written until the end.
    const int16x8_t s3 = mix(p[2], 4, p[3], 3, p[7], 1), s4 = mix(p[2], 3, p[4], 3, p[7], 2);
    const int16x8_t s5 = mix(p[2], 2, p[5], 3, p[7], 3), s6 = mix(p[2], 1, p[6], 3, p[7], 4);
    // The weak filter of the two samples next to the edge.
    auto grad = [](int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d) {
        const int16x8_t t = vsubq_s16(vshlq_n_s16(vsubq_s16(a, d), 1), vmulq_n_s16(vsubq_s16(b, c), 5));
        return vshrq_n_s16(vaddq_s16(t, vdupq_n_s16(4)), 3);
    };
    const int16x8_t x0 = grad(p[3], p[4], p[5], p[6]);
    const int16x8_t x1 = grad(p[1], p[2], p[3], p[4]);
    const int16x8_t x2 = grad(p[5], p[6], p[7], p[8]);
    const int16x8_t m = vsubq_s16(p[4], p[5]);
    const int16x8_t d = vsubq_s16(vabsq_s16(x0), vminq_s16(vabsq_s16(x1), vabsq_s16(x2)));
    // The sign bit of m ^ x0 is set when the two signs differ. Lanes with m = 0 and a negative x0
    // pass as well, but their correction is limited to 0 below.
    const uint16x8_t weak = vandq_u16(vandq_u16(vcltq_s16(vabsq_s16(x0), q1), vcgtq_s16(d, zero)),
                                      vcltq_s16(veorq_s16(m, x0), zero));
    // May be negative where d is not above 0; the weak mask clears those lanes before use.
    int16x8_t dd = vminq_s16(vshrq_n_s16(vmulq_n_s16(d, 5), 3), vshrq_n_s16(vabsq_s16(m), 1));
    // Gives the correction the sign of m, so that subtracting it from p4 and adding it to p5 moves
    // the two towards each other.
    dd = vbslq_s16(vcltq_s16(m, zero), vnegq_s16(dd), dd);
    dd = vandq_s16(dd, vreinterpretq_s16_u16(vbicq_u16(weak, strong)));
    const int16x8_t w4 = vsubq_s16(p[4], dd), w5 = vaddq_s16(p[5], dd);
    // The outer samples p3 and p6 change only under the strong filter; p4 and p5 take the strong
    // result, the weak one, or their old value when dd is 0.
    r[3] = vqmovun_s16(vbslq_s16(strong, s3, p[3]));
    r[4] = vqmovun_s16(vbslq_s16(strong, s4, w4));
    r[5] = vqmovun_s16(vbslq_s16(strong, s5, w5));
    r[6] = vqmovun_s16(vbslq_s16(strong, s6, p[6]));
}

void x8_df_neon(uint8_t *origin, int32_t stride, int32_t q, int32_t left_edge)
{
    uint8x8_t r[10];
    if (!left_edge) {
        // Row -5 goes to r[0], which puts the first row of the block, p5, in r[5].
        for (int k = 0; k < 10; ++k) r[k] = vld1_u8(origin + (k - 5) * stride);
        x8_filter8(r, q);
        // Rows -2 to 1 are the ones the filter can change, so the other six are not written.
        for (int k = 3; k < 7; ++k) vst1_u8(origin + (k - 5) * stride, r[k]);
        return;
    }
    // Columns -5..4 of eight rows, gathered as lines and put back.
    uint8_t tmp[10][8];
    // Ten columns do not fit the 8x8 transpose, so they are gathered by bytes: tmp[k] holds column
    // k - 5, one lane per row.
    for (int y = 0; y < 8; ++y)
        for (int k = 0; k < 10; ++k) tmp[k][y] = origin[y * stride + k - 5];
    for (int k = 0; k < 10; ++k) r[k] = vld1_u8(tmp[k]);
    x8_filter8(r, q);
    for (int k = 3; k < 7; ++k) vst1_u8(tmp[k], r[k]);
    for (int y = 0; y < 8; ++y)
        for (int k = 3; k < 7; ++k) origin[y * stride + k - 5] = tmp[k][y];
}

void x8_add_neon(uint8_t *dst, int32_t stride, const int16_t *res)
{
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = dst + y * stride;
        // The sum stays in 16 bits, so it matches the scalar form for residuals up to 32767 - 255
        // = 32512.
        const int16x8_t v = vaddq_s16(wide(vld1_u8(d)), vld1q_s16(res + 8 * y));
        // The saturating narrow does the clamping: below 0 becomes 0, above 255 becomes 255.
        vst1_u8(d, vqmovun_s16(v));
    }
}

// X8 predictors 1..9 read one or two edge samples per output sample:
// per mode two 8x8 index tables into the edge array, averaged with
// rounding (the same index twice for one sample).
struct ScIndex {
    // Indexed by mode, then by row * 8 + column. Entry 0 is not filled, because mode 0 needs
    // weighted sums and is handled before the lookup.
    uint8_t a[10][64], b[10][64];
    ScIndex()
    {
        constexpr int kLeft2 = 0, kLeft = 8, kCorner = 16, kTop = 17, kTop2 = 33;
        for (int m = 1; m < 10; ++m)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // j stays -1 for a single-sample prediction; i is then stored in both tables,
                    // and the rounded average (v + v + 1) >> 1 returns v itself.
                    int i = 0, j = -1;
                    // These formulas repeat the cases of x8_sc_c and must change with them. The
                    // largest index is kTop2 + 7 = 40, the last edge sample.
                    switch (m) {
                    case 1: i = kTop + (2 * y + x + 2 < 15 ? 2 * y + x + 2 : 15); break;
                    case 2: i = kTop + 1 + x + y; break;
                    case 3: i = kTop + ((y + 1) >> 1) + x; break;
                    case 4: i = kTop + x, j = kTop2 + x; break;
                    // In row 7, column 0, 2 * x - y = -7 gives index 10, which is row 5 of the
                    // left column.
                    case 5: i = 2 * x - y < 0 ? kTop + 2 * x - y : kTop + x - ((y + 1) >> 1); break;
                    case 6: i = kCorner + x - y; break;
                    case 7:
                        if (x - 2 * y > 0)
                            i = kCorner - 1 + x - 2 * y, j = kCorner + x - 2 * y;
                        else
                            i = kCorner - y + (x >> 1);
                        break;
                    case 8: i = kLeft2 + 7 - y, j = kLeft + 7 - y; break;
                    default: i = kLeft + 6 - (x + y < 6 ? x + y : 6); break;
                    }
                    a[m][y * 8 + x] = uint8_t(i);
                    b[m][y * 8 + x] = uint8_t(j < 0 ? i : j);
                }
    }
};

// Eight samples of the 48-byte padded edge array at the given indices.
inline uint8x8_t gather(const uint8x8x4_t &lo, const uint8x8x2_t &hi, uint8x8_t idx)
{
    // The first lookup covers indices 0 to 31 and yields 0 beyond. In the second, smaller indices
    // wrap to 224 or more, are out of range and keep the first result, while 40 becomes 8 and
    // reads the first byte of hi.val[1].
    return vtbx2_u8(vtbl4_u8(lo, idx), hi, vsub_u8(idx, vdup_n_u8(32)));
}

void x8_sc_neon(int32_t mode, const uint8_t *edge, uint8_t *dst, int32_t stride)
{
    if (mode == 0) {
        uint32_t top[8], left[8];
        // The sums come from the scalar helper; only the weighting of the 64 samples is
        // vectorised.
        swmv8t_x8_zero_sums(edge, top, left);
        const uint16_t(*w)[2] = swmv8td_zero_pred_weights;
        const uint32x4_t t0 = vld1q_u32(top), t1 = vld1q_u32(top + 4);
        for (int y = 0; y < 8; ++y) {
            uint16_t wt[8], wl[8];
            for (int x = 0; x < 8; ++x) {
                wt[x] = w[y * 8 + x][0];
                wl[x] = w[y * 8 + x][1];
            }
            const uint16x8_t vt = vld1q_u16(wt), vl = vld1q_u16(wl);
            const uint32x4_t l = vdupq_n_u32(left[y]);
            // top varies by column and is a vector, left is one value for the row; the 16-bit
            // weights are widened so the products are formed in 32 bits.
            uint32x4_t s0 = vmlaq_u32(vmulq_u32(t0, vmovl_u16(vget_low_u16(vt))), l, vmovl_u16(vget_low_u16(vl)));
            uint32x4_t s1 = vmlaq_u32(vmulq_u32(t1, vmovl_u16(vget_high_u16(vt))), l, vmovl_u16(vget_high_u16(vl)));
            s0 = vaddq_u32(s0, vdupq_n_u32(0x8000));
            s1 = vaddq_u32(s1, vdupq_n_u32(0x8000));
            // Low 8 bits of the result, as the reference stores it.
            const uint16x8_t r = vcombine_u16(vshrn_n_u32(s0, 16), vshrn_n_u32(s1, 16));
            vst1_u8(dst + y * stride, vmovn_u16(r));
        }
        return;
    }
    // Padded to 48 because the table loads read whole groups of eight, the last one covering bytes
    // 40 to 47 while the edge ends at 40.
    uint8_t e[48] = {};
    for (int i = 0; i < 41; ++i) e[i] = edge[i];
    // Any mode above 10 takes the same path as mode 11, like the default case of x8_sc_c.
    if (mode >= 10) {
        static const uint8_t kX[8] = {0, 1, 2, 3, 4, 5, 6, 7};
        const uint8x8_t x = vld1_u8(kX), top = vld1_u8(e + 17);
        for (int y = 0; y < 8; ++y) {
            // The left column is stored bottom row first, so row y sits at 15 - y.
            const uint8x8_t l = vdup_n_u8(e[15 - y]);
            uint16x8_t v;
            if (mode == 10)
                v = vmlal_u8(vmull_u8(l, vsub_u8(vdup_n_u8(8), x)), top, x);
            else
                v = vmlal_u8(vmull_u8(l, vdup_n_u8(uint8_t(y))), top, vdup_n_u8(uint8_t(8 - y)));
            // The rounding shift adds the 4 of the scalar formula; the weights sum to 8, so the
            // total is at most 2040 and the narrowing loses nothing.
            vst1_u8(dst + y * stride, vrshrn_n_u16(v, 3));
        }
        return;
    }
    // Built on the first call that gets here and shared from then on. mode must be 1 to 9 at this
    // point, as it indexes the tables directly.
    static const ScIndex kIdx;
    uint8x8x4_t lo;
    uint8x8x2_t hi;
    for (int k = 0; k < 4; ++k) lo.val[k] = vld1_u8(e + 8 * k);
    hi.val[0] = vld1_u8(e + 32);
    hi.val[1] = vld1_u8(e + 40);
    for (int y = 0; y < 8; ++y) {
        const uint8x8_t a = gather(lo, hi, vld1_u8(kIdx.a[mode] + 8 * y));
        const uint8x8_t b = gather(lo, hi, vld1_u8(kIdx.b[mode] + 8 * y));
        // vrhadd is (a + b + 1) >> 1, the rounding of the two-sample modes 4, 7 and 8.
        vst1_u8(dst + y * stride, vrhadd_u8(a, b));
    }
}

// Same positional order as kRef, so the two tables can be exchanged entry for entry.
const swmv8t_dsp kSimd = {df_hor_neon, df_ver_neon, x8_df_neon, x8_add_neon, x8_sc_neon};

} // namespace

extern "C" const swmv8t_dsp *swmv8t_dsp_simd(void) { return &kSimd; }

// The table a decoder uses: the NEON kernels where the CPU runs them,
// else the scalar ones (SIMDe's emulation is for testing the NEON code).
extern "C" const swmv8t_dsp *swmv8t_dsp_best(void) { return SIMD_NEON_NATIVE ? &kSimd : swmv8t_dsp_ref(); }
