// NEON forms of the motion-compensation kernels (SIMDe off ARM). Sums are
// taken in 32-bit lanes, so one form serves 8-bit and 16-bit samples;
// results equal the scalar kernels of arac_mc_kernels.cpp bit for bit,
// including the 16-bit wrap of the 8-bit 2-D intermediate.
#include "arac_mc_kernels.h"

#include <simd/neon.h>

#include <cstring>

namespace {

// Four samples become signed 16-bit lanes. Samples of up to 12 bits stay positive there (4095 is
// 0x0FFF), so the signed multiplies that follow see their true value.
template <typename T> inline int16x4_t load4(const T *p)
{
    if constexpr (sizeof(T) == 1) {
        // vld1_u8 always loads eight bytes. Going through a padded array means only p[0] to p[3]
        // are read, so a block at the end of a buffer is not overrun.
        uint8_t b[8] = {p[0], p[1], p[2], p[3], 0, 0, 0, 0};
        return vreinterpret_s16_u16(vget_low_u16(vmovl_u8(vld1_u8(b))));
    } else {
        return vreinterpret_s16_u16(vld1_u16(p));
    }
}
// Overload resolution prefers this non-template form for int16_t, so the second 2-D pass loads its
// signed intermediates unchanged.
inline int16x4_t load4(const int16_t *p) { return vld1_s16(p); }

// 4 outputs of a TAPS-tap filter over samples p[0], p[step], ...
template <int TAPS, typename S> inline int32x4_t taps4(const S *p, ptrdiff_t step, const int8_t *c)
{
    // The first tap uses a widening multiply to start the 32-bit sum, and the others accumulate
    // onto it. Every tap reloads its four samples, so p + k * step must be readable for all k
    // below TAPS.
    int32x4_t acc = vmull_n_s16(load4(p), c[0]);
    for (int k = 1; k < TAPS; k++)
        acc = vmlal_n_s16(acc, load4(p + k * step), c[k]);
    return acc;
}

// filters columns 0 .. w4 - 1 (w4 a multiple of 4) of h rows: src rows of
// ss, tap step `step` (1 horizontal, ss vertical), result >> shift
// the shifts are immediates: 0, 2 and 4 (one-direction passes of 8, 10
// and 12 bits) and 6 (the 2-D second pass); the narrowing keeps 16 bits
template <int TAPS, int SHIFT, typename S>
void filter_rows_n(int16_t *dst, ptrdiff_t ds, const S *src, ptrdiff_t ss, ptrdiff_t step, int w4, int h,
                   const int8_t *c)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w4; x += 4) {
            int32x4_t acc = taps4<TAPS>(src + y * ss + x, step, c);
            int16x4_t r;
            // The narrowing shift takes a count of 1 to 16 only, so a shift of 0 needs the plain
            // narrowing move.
            if constexpr (SHIFT == 0)
                r = vmovn_s32(acc);
            else
                r = vshrn_n_s32(acc, SHIFT);
            vst1_s16(dst + y * ds + x, r);
        }
}

// Turns the run-time shift into the compile-time count the intrinsic needs. Callers may pass only
// 0, 2, 4 or 6, because any other value runs as 6.
template <int TAPS, typename S>
void filter_rows(int16_t *dst, ptrdiff_t ds, const S *src, ptrdiff_t ss, ptrdiff_t step, int w4, int h,
                 const int8_t *c, int shift)
{
    switch (shift) {
    case 0: return filter_rows_n<TAPS, 0>(dst, ds, src, ss, step, w4, h, c);
    case 2: return filter_rows_n<TAPS, 2>(dst, ds, src, ss, step, w4, h, c);
    case 4: return filter_rows_n<TAPS, 4>(dst, ds, src, ss, step, w4, h, c);
    default: return filter_rows_n<TAPS, 6>(dst, ds, src, ss, step, w4, h, c);
    }
}

// 8-bit samples, 8 lanes: the one-direction sums fit 16 bits
template <int TAPS>
void filter_rows_8(int16_t *dst, ptrdiff_t ds, const uint8_t *src, ptrdiff_t ss, ptrdiff_t step, int w8, int h,
                   const int8_t *c)
{
    // The 16-bit lanes suffice because negative taps offset positive ones. With the H.265
    // half-sample luma taps the extremes are 88 * 255 = 22440 and -24 * 255 = -6120. No shift
    // follows, since 8-bit first passes use shift 0.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w8; x += 8) {
            const uint8_t *p = src + y * ss + x;
            int16x8_t acc = vmulq_n_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p))), c[0]);
            for (int k = 1; k < TAPS; k++)
                acc = vmlaq_n_s16(acc, vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p + k * step))), c[k]);
            vst1q_s16(dst + y * ds + x, acc);
        }
}

// Chooses the passes from fx and fy, where 0 means no filtering in that direction. Only the first
// w & ~3 columns are written; the wrappers below hand the last one to three columns to the scalar
// kernels.
template <typename T, int TAPS>
void mc_neon(int16_t *dst, ptrdiff_t ds, const void *srcv, ptrdiff_t ss, int w, int h, int fx, int fy, int bd,
             const int8_t *cx, const int8_t *cy)
{
    const T *src = static_cast<const T *>(srcv);
    // Number of taps that lie before the current sample: 3 for the 8-tap filter and 1 for the
    // 4-tap one. The source pointer is moved back by this much.
    constexpr int before = TAPS / 2 - 1;
    // Both shifts bring the output to a common 14-bit scale: depths 8, 10 and 12 give shift1 = 0,
    // 2, 4 after a filter and shift3 = 6, 4, 2 for a plain copy.
    int shift1 = bd - 8 < 4 ? bd - 8 : 4;
    int shift3 = 14 - bd > 2 ? 14 - bd : 2;
    int w4 = w & ~3;
    if constexpr (sizeof(T) == 1) {
        // 8 columns at a time where the block has them; the 2-D second pass
        // needs 32-bit sums and keeps the 4-lane form
        int w8 = w & ~7;
        // True when exactly one direction is filtered.
        if (w8 && (fx || fy) && !(fx && fy)) {
            if (!fy)
                filter_rows_8<TAPS>(dst, ds, src - before, ss, 1, w8, h, cx);
            else
                filter_rows_8<TAPS>(dst, ds, src - before * ss, ss, ss, w8, h, cy);
            // At most four columns remain here. For w = 12, w8 is 8 and the inner call gets w = 4,
            // where its own w8 is 0, so it takes the 4-lane path and does not recurse again.
            if (w8 < w4)
                mc_neon<T, TAPS>(dst + w8, ds, src + w8, ss, w4 - w8, h, fx, fy, bd, cx, cy);
            return;
        }
        if (w8 && fx && fy) {
            // Room for a 64x64 block plus the 7 extra rows an 8-tap vertical filter needs; w and h
            // must not exceed 64.
            alignas(16) int16_t tmp[(64 + 7) * 64];
            // The first pass starts `before` rows above the block, so row 0 of tmp already is the
            // first tap of output row 0 and the second pass needs no offset.
            filter_rows_8<TAPS>(tmp, 64, src - before * ss - before, ss, 1, w8, h + TAPS - 1, cx);
            if (w8 < w4)
                filter_rows<TAPS>(tmp + w8, 64, src - before * ss - before + w8, ss, 1, w4 - w8, h + TAPS - 1, cx,
                                  0);
            // Covers all w4 columns at once, those from the 8-lane and the 4-lane first pass
            // alike, as both left unshifted sums in tmp.
            filter_rows<TAPS>(dst, ds, tmp, 64, 64, w4, h, cy, 6);
            return;
        }
    }
    // A whole-sample vector only scales the samples: 255 << 6 = 16320 at 8 bits, 1023 << 4 = 16368
    // at 10 bits.
    if (!fx && !fy) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w4; x += 4) {
                int16x4_t v = load4(src + y * ss + x);
                // The shift intrinsic needs a constant, hence one branch for each possible shift3.
                vst1_s16(dst + y * ds + x, shift3 == 6 ? vshl_n_s16(v, 6) : shift3 == 4 ? vshl_n_s16(v, 4)
                                                                                       : vshl_n_s16(v, 2));
            }
    } else if (!fy) {
        filter_rows<TAPS>(dst, ds, src - before, ss, 1, w4, h, cx, shift1);
    } else if (!fx) {
        filter_rows<TAPS>(dst, ds, src - before * ss, ss, ss, w4, h, cy, shift1);
    } else {
        alignas(16) int16_t tmp[(64 + 7) * 64];
        // Extra rows above and below are filtered horizontally too, TAPS - 1 in total, because the
        // vertical pass reads them.
        filter_rows<TAPS>(tmp, 64, src - before * ss - before, ss, 1, w4, h + TAPS - 1, cx, shift1);
        filter_rows<TAPS>(dst, ds, tmp, 64, 64, w4, h, cy, 6);
    }
}

inline int32x4_t widen(const int16_t *p) { return vmovl_s16(vld1_s16(p)); }

// Clamps before narrowing, because the narrowing moves just drop high bits: 300 would turn into 44
// in an 8-bit sample instead of 255.
template <typename T> inline void store4(T *d, int32x4_t v, int maxv)
{
    v = vminq_s32(vmaxq_s32(v, vdupq_n_s32(0)), vdupq_n_s32(maxv));
    uint16x4_t u = vmovn_u32(vreinterpretq_u32_s32(v));
    if constexpr (sizeof(T) == 1) {
        uint8_t b[8];
        // The narrowing needs eight lanes, so u is doubled. Only four bytes are then copied, which
        // leaves d[4] and beyond untouched.
        vst1_u8(b, vmovn_u16(vcombine_u16(u, u)));
        std::memcpy(d, b, 4);
    } else {
        vst1_u16(d, u);
    }
}

} // namespace

// Luma entry point. For w = 6 the vector code writes columns 0 to 3 and the scalar kernel columns
// 4 and 5, with both pointers advanced by the same 4.
template <typename T>
void arac_mc_l_neon(int16_t *dst, ptrdiff_t ds, const void *src, ptrdiff_t ss, int w, int h, int fx, int fy, int bd)
{
    mc_neon<T, 8>(dst, ds, src, ss, w, h, fx, fy, bd, arac_tbl_mc_luma[fx], arac_tbl_mc_luma[fy]);
    if (w & 3)
        arac_mc_l<T>(dst + (w & ~3), ds, static_cast<const T *>(src) + (w & ~3), ss, w & 3, h, fx, fy, bd);
}

// Chroma counterpart with 4 taps. A 2-wide block has no full vector, so mc_neon writes nothing and
// the scalar kernel does it all.
template <typename T>
void arac_mc_c_neon(int16_t *dst, ptrdiff_t ds, const void *src, ptrdiff_t ss, int w, int h, int fx, int fy, int bd)
{
    mc_neon<T, 4>(dst, ds, src, ss, w, h, fx, fy, bd, arac_tbl_mc_chroma[fx], arac_tbl_mc_chroma[fy]);
    if (w & 3)
        arac_mc_c<T>(dst + (w & ~3), ds, static_cast<const T *>(src) + (w & ~3), ss, w & 3, h, fx, fy, bd);
}

template <typename T>
void arac_mc_put_neon(void *dstv, ptrdiff_t ds, const int16_t *src, ptrdiff_t ss, int w, int h, int bd)
{
    T *dst = static_cast<T *>(dstv);
    if constexpr (sizeof(T) == 1) {
        // clip((v + 32) >> 6) is one rounding, saturating narrow
        int w8 = w & ~7;
        // The saturating narrow also does the clipping: 16320 gives (16320 + 32) >> 6 = 255, and a
        // negative v gives 0.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w8; x += 8)
                vst1_u8(dst + y * ds + x, vqrshrun_n_s16(vld1q_s16(src + y * ss + x), 6));
        // Here up to seven columns are left, not three, since the 8-bit path has no 4-lane step.
        if (w8 < w)
            arac_mc_put<T>(dst + w8, ds, src + w8, ss, w - w8, h, bd);
        return;
    }
    int shift = 14 - bd, maxv = (1 << bd) - 1, w4 = w & ~3;
    // The variable shift takes a negative count as a right shift. It does not round, so half the
    // divisor is added first.
    int32x4_t off = vdupq_n_s32(1 << (shift - 1)), sh = vdupq_n_s32(-shift);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w4; x += 4) {
            int32x4_t v = widen(src + y * ss + x);
            // rounding shifts by immediates for 10 and 12 bits
            v = shift == 4 ? vrshrq_n_s32(v, 4) : shift == 2 ? vrshrq_n_s32(v, 2) : vshlq_s32(vaddq_s32(v, off), sh);
            store4(dst + y * ds + x, v, maxv);
        }
    if (w & 3)
        arac_mc_put<T>(dst + w4, ds, src + w4, ss, w & 3, h, bd);
}

template <typename T>
void arac_mc_bi_avg_neon(void *dstv, ptrdiff_t ds, const int16_t *a, const int16_t *b, ptrdiff_t ss, int w, int h,
                         int bd)
{
    T *dst = static_cast<T *>(dstv);
    if constexpr (sizeof(T) == 1) {
        // (a + b + 64) >> 7 as ((a + b) >> 1 + 32) >> 6: equal for every
        // pair, and the halving add cannot overflow
        int w8 = w & ~7;
        // The bit lost by halving never changes the result. For a + b = 127 the direct form gives
        // 191 >> 7 = 1 and this one (63 + 32) >> 6 = 1; for 63 both give 0.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w8; x += 8)
                vst1_u8(dst + y * ds + x,
                        vqrshrun_n_s16(vhaddq_s16(vld1q_s16(a + y * ss + x), vld1q_s16(b + y * ss + x)), 6));
        if (w8 < w)
            arac_mc_bi_avg<T>(dst + w8, ds, a + w8, b + w8, ss, w - w8, h, bd);
        return;
    }
    // One more than in the single-prediction case, since the sum of two predictions must also be
    // halved: 5 at 10 bits, 3 at 12 bits.
    int shift = 15 - bd, maxv = (1 << bd) - 1, w4 = w & ~3;
    int32x4_t off = vdupq_n_s32(1 << (shift - 1)), sh = vdupq_n_s32(-shift);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w4; x += 4) {
            // Widened before adding, because two 16-bit predictions can exceed the 16-bit range.
            int32x4_t s = vaddq_s32(widen(a + y * ss + x), widen(b + y * ss + x));
            s = shift == 5 ? vrshrq_n_s32(s, 5) : shift == 3 ? vrshrq_n_s32(s, 3) : vshlq_s32(vaddq_s32(s, off), sh);
            store4(dst + y * ds + x, s, maxv);
        }
    if (w & 3)
        arac_mc_bi_avg<T>(dst + w4, ds, a + w4, b + w4, ss, w & 3, h, bd);
}

template <typename T>
void arac_mc_wp_neon(void *dstv, ptrdiff_t ds, const int16_t *src, ptrdiff_t ss, int w, int h, int bd, int log2wd,
                     int w0, int o0)
{
    T *dst = static_cast<T *>(dstv);
    int maxv = (1 << bd) - 1, w4 = w & ~3;
    // With log2wd = 0 there is nothing to round, and the test keeps the shift count from becoming
    // -1.
    int32x4_t rnd = vdupq_n_s32(log2wd >= 1 ? 1 << (log2wd - 1) : 0), sh = vdupq_n_s32(-log2wd),
              o = vdupq_n_s32(o0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w4; x += 4) {
            int32x4_t v = vmulq_n_s32(widen(src + y * ss + x), w0);
            // The offset is added after the shift, so it is in output sample units. With src =
            // 8192, w0 = 64, log2wd = 12 and o0 = 5 this gives 128 + 5 = 133.
            v = vaddq_s32(vshlq_s32(vaddq_s32(v, rnd), sh), o);
            store4(dst + y * ds + x, v, maxv);
        }
    if (w & 3)
        arac_mc_wp<T>(dst + w4, ds, src + w4, ss, w & 3, h, bd, log2wd, w0, o0);
}

template <typename T>
void arac_mc_bi_avg_wp_neon(void *dstv, ptrdiff_t ds, const int16_t *a, const int16_t *b, ptrdiff_t ss, int w,
                            int h, int bd, int log2wd, int w0, int w1, int o0, int o1)
{
    T *dst = static_cast<T *>(dstv);
    int maxv = (1 << bd) - 1, w4 = w & ~3;
    // Rounding and both offsets go into one constant applied before the shift by log2wd + 1. With
    // zero offsets it is 1 << log2wd, half the divisor. A multiplication is used because o0 + o1
    // may be negative.
    int32x4_t add = vdupq_n_s32((o0 + o1 + 1) * (1 << log2wd)), sh = vdupq_n_s32(-(log2wd + 1));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w4; x += 4) {
            int32x4_t v = vmulq_n_s32(widen(a + y * ss + x), w0);
            v = vmlaq_n_s32(v, widen(b + y * ss + x), w1);
            store4(dst + y * ds + x, vshlq_s32(vaddq_s32(v, add), sh), maxv);
        }
    if (w & 3)
        arac_mc_bi_avg_wp<T>(dst + w4, ds, a + w4, b + w4, ss, w & 3, h, bd, log2wd, w0, w1, o0, o1);
}

// The templates are defined in a .cpp file, so callers elsewhere can link only against the sample
// types instantiated here. A new kernel needs its line in this macro.
#define ARAC_MC_NEON_INST(T)                                                                                   \
    template void arac_mc_l_neon<T>(int16_t *, ptrdiff_t, const void *, ptrdiff_t, int, int, int, int, int);   \
    template void arac_mc_c_neon<T>(int16_t *, ptrdiff_t, const void *, ptrdiff_t, int, int, int, int, int);   \
    template void arac_mc_put_neon<T>(void *, ptrdiff_t, const int16_t *, ptrdiff_t, int, int, int);           \
    template void arac_mc_bi_avg_neon<T>(void *, ptrdiff_t, const int16_t *, const int16_t *, ptrdiff_t, int, \
                                         int, int);                                                          \
    template void arac_mc_wp_neon<T>(void *, ptrdiff_t, const int16_t *, ptrdiff_t, int, int, int, int, int,   \
                                     int);                                                                    \
    template void arac_mc_bi_avg_wp_neon<T>(void *, ptrdiff_t, const int16_t *, const int16_t *, ptrdiff_t,    \
                                            int, int, int, int, int, int, int, int);
ARAC_MC_NEON_INST(uint8_t)
ARAC_MC_NEON_INST(uint16_t)
