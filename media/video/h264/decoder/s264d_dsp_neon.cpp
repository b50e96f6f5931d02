// NEON forms of the H.264 interpolation and averaging kernels (through
// platform/simd: native on ARM, SIMDe elsewhere), and the kernel table.
// Each gives the bytes of its portable form in s264d_mc.cpp.
#include <string.h>

#include <simd/neon.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

// a - 5b + 20c + 20d - 5e + f of eight samples, in 16 bits (it fits:
// -2550 .. 10710).
inline int16x8_t tap_u8(uint8x8_t a, uint8x8_t b, uint8x8_t c, uint8x8_t d, uint8x8_t e, uint8x8_t f)
{
    int16x8_t s = vreinterpretq_s16_u16(vaddl_u8(a, f));
    s = vmlaq_n_s16(s, vreinterpretq_s16_u16(vaddl_u8(c, d)), 20);
    return vmlsq_n_s16(s, vreinterpretq_s16_u16(vaddl_u8(b, e)), 5);
}

// Unclipped horizontal half samples at p[0..7] + 1/2.
inline int16x8_t hor_tap(const uint8_t *p)
{
    const uint8x16_t v = vld1q_u8(p - 2);
    return tap_u8(vget_low_u8(v), vget_low_u8(vextq_u8(v, v, 1)), vget_low_u8(vextq_u8(v, v, 2)),
                  vget_low_u8(vextq_u8(v, v, 3)), vget_low_u8(vextq_u8(v, v, 4)), vget_low_u8(vextq_u8(v, v, 5)));
}

// Clipped vertical half samples at p[0..7] + 1/2 row.
inline uint8x8_t ver_half(const uint8_t *p, int s)
{
    return vqrshrun_n_s16(tap_u8(vld1_u8(p - 2 * s), vld1_u8(p - s), vld1_u8(p), vld1_u8(p + s), vld1_u8(p + 2 * s),
                                 vld1_u8(p + 3 * s)),
                          5);
}

inline int32x4_t tap_s32(int16x4_t a, int16x4_t b, int16x4_t c, int16x4_t d, int16x4_t e, int16x4_t f)
{
    int32x4_t s = vaddl_s16(a, f);
    s = vmlaq_n_s32(s, vaddl_s16(c, d), 20);
    return vmlsq_n_s32(s, vaddl_s16(b, e), 5);
}

// Centre samples from six rows of unclipped horizontal half samples.
inline uint8x8_t centre(const int16x8_t w[6])
{
    const int32x4_t lo = tap_s32(vget_low_s16(w[0]), vget_low_s16(w[1]), vget_low_s16(w[2]), vget_low_s16(w[3]),
                                 vget_low_s16(w[4]), vget_low_s16(w[5]));
    const int32x4_t hi = tap_s32(vget_high_s16(w[0]), vget_high_s16(w[1]), vget_high_s16(w[2]), vget_high_s16(w[3]),
                                 vget_high_s16(w[4]), vget_high_s16(w[5]));
    return vqmovn_u16(vcombine_u16(vqrshrun_n_s32(lo, 10), vqrshrun_n_s32(hi, 10)));
}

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

void s264_mc_luma_neon(uint8_t *dst, int ds, const uint8_t *src, int s, int w, int h, int fx, int fy)
{
    const int pos = fy * 4 + fx;
    if (pos == 0) {
        for (int y = 0; y < h; y++)
            memcpy(dst + y * ds, src + y * s, w);
        return;
    }
    const bool need_j = fx == 2 ? fy != 0 : (fy == 2 && fx != 0);
    const bool need_h = fy != 0 && fx != 2;
    for (int x0 = 0; x0 < w; x0 += 8) {
        const uint8_t *col = src + x0;
        const int cw = w - x0 < 8 ? w - x0 : 8;
        int16x8_t win[6];
        if (need_j)
            for (int k = 0; k < 5; k++)
                win[k + 1] = hor_tap(col + (k - 2) * s);
        for (int y = 0; y < h; y++) {
            const uint8_t *r = col + y * s;
            uint8x8_t jv = vdup_n_u8(0), bv = vdup_n_u8(0), hv = vdup_n_u8(0);
            if (need_j) {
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
            if (need_h)
                hv = ver_half(fx == 3 ? r + 1 : r, s);
            uint8x8_t v;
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

void s264_mc_chroma_neon(uint8_t *dst, int ds, const uint8_t *src, int s, int w, int h, int fx, int fy)
{
    if (w < 4) {
        s264_mc_chroma_ref(dst, ds, src, s, w, h, fx, fy);
        return;
    }
    const uint8x8_t a = vdup_n_u8(static_cast<uint8_t>((8 - fx) * (8 - fy))), b = vdup_n_u8(static_cast<uint8_t>(fx * (8 - fy)));
    const uint8x8_t c = vdup_n_u8(static_cast<uint8_t>((8 - fx) * fy)), d = vdup_n_u8(static_cast<uint8_t>(fx * fy));
    for (int y = 0; y < h; y++) {
        const uint8_t *r0 = src + y * s, *r1 = r0 + s;
        uint16x8_t acc = vmull_u8(vld1_u8(r0), a);
        acc = vmlal_u8(acc, vld1_u8(r0 + 1), b);
        acc = vmlal_u8(acc, vld1_u8(r1), c);
        acc = vmlal_u8(acc, vld1_u8(r1 + 1), d);
        store(dst + y * ds, vrshrn_n_u16(acc, 6), w);
    }
}

void s264_avg_neon(uint8_t *dst, int ds, const uint8_t *a, const uint8_t *b, int ss, int w, int h)
{
    if (w < 4) {
        s264_avg_portable(dst, ds, a, b, ss, w, h);
        return;
    }
    for (int y = 0; y < h; y++) {
        if (w == 16)
            vst1q_u8(dst + y * ds, vrhaddq_u8(vld1q_u8(a + y * ss), vld1q_u8(b + y * ss)));
        else
            store(dst + y * ds, vrhadd_u8(vld1_u8(a + y * ss), vld1_u8(b + y * ss)), w);
    }
}

namespace {

// Eight weighted samples: ((a w0 [+ b w1] + round) >> shift) + o, saturated.
inline uint8x8_t weigh8(uint8x8_t a, const uint8x8_t *b, int16_t w0, int16_t w1, int32x4_t round, int32x4_t shift,
                        int32x4_t off)
{
    const int16x8_t a16 = vreinterpretq_s16_u16(vmovl_u8(a));
    int32x4_t lo = vmull_n_s16(vget_low_s16(a16), w0), hi = vmull_n_s16(vget_high_s16(a16), w0);
    if (b) {
        const int16x8_t b16 = vreinterpretq_s16_u16(vmovl_u8(*b));
        lo = vmlal_n_s16(lo, vget_low_s16(b16), w1);
        hi = vmlal_n_s16(hi, vget_high_s16(b16), w1);
    }
    lo = vaddq_s32(vshlq_s32(vaddq_s32(lo, round), shift), off);
    hi = vaddq_s32(vshlq_s32(vaddq_s32(hi, round), shift), off);
    return vqmovun_s16(vcombine_s16(vqmovn_s32(lo), vqmovn_s32(hi)));
}

}  // namespace

void s264_weight_bi_neon(uint8_t *dst, int ds, const uint8_t *a, const uint8_t *b, int ss, int w, int h, int d, int w0,
                         int w1, int o)
{
    if (w < 4) {
        s264_weight_bi_portable(dst, ds, a, b, ss, w, h, d, w0, w1, o);
        return;
    }
    const int32x4_t round = vdupq_n_s32(1 << d), shift = vdupq_n_s32(-(d + 1)), off = vdupq_n_s32(o);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x += 8) {
            const uint8x8_t bv = vld1_u8(b + y * ss + x);
            store(dst + y * ds + x, weigh8(vld1_u8(a + y * ss + x), &bv, static_cast<int16_t>(w0),
                                           static_cast<int16_t>(w1), round, shift, off),
                  w - x < 8 ? w - x : 8);
        }
}

void s264_weight_uni_neon(uint8_t *dst, int ds, const uint8_t *a, int ss, int w, int h, int d, int w0, int o)
{
    if (w < 4) {
        s264_weight_uni_portable(dst, ds, a, ss, w, h, d, w0, o);
        return;
    }
    const int32x4_t round = vdupq_n_s32(d ? 1 << (d - 1) : 0), shift = vdupq_n_s32(-d), off = vdupq_n_s32(o);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x += 8)
            store(dst + y * ds + x, weigh8(vld1_u8(a + y * ss + x), nullptr, static_cast<int16_t>(w0), 0, round, shift, off),
                  w - x < 8 ? w - x : 8);
}

void s264_avg_portable(uint8_t *dst, int ds, const uint8_t *a, const uint8_t *b, int ss, int w, int h)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * ds + x] = static_cast<uint8_t>((a[y * ss + x] + b[y * ss + x] + 1) >> 1);
}

void s264_weight_bi_portable(uint8_t *dst, int ds, const uint8_t *a, const uint8_t *b, int ss, int w, int h, int d,
                             int w0, int w1, int o)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int v = ((a[y * ss + x] * w0 + b[y * ss + x] * w1 + (1 << d)) >> (d + 1)) + o;
            dst[y * ds + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

void s264_weight_uni_portable(uint8_t *dst, int ds, const uint8_t *a, int ss, int w, int h, int d, int w0, int o)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int p = a[y * ss + x] * w0;
            const int v = (d ? (p + (1 << (d - 1))) >> d : p) + o;
            dst[y * ds + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

void s264_dsp_init(s264_dsp *t, int flags)
{
    t->mc_luma = s264_mc_luma;
    t->mc_chroma = s264_mc_chroma_ref;
    t->avg = s264_avg_portable;
    t->weight_bi = s264_weight_bi_portable;
    t->weight_uni = s264_weight_uni_portable;
    if (flags & S264_DSP_NEON) {
        t->mc_luma = s264_mc_luma_neon;
        t->mc_chroma = s264_mc_chroma_neon;
        t->avg = s264_avg_neon;
        t->weight_bi = s264_weight_bi_neon;
        t->weight_uni = s264_weight_uni_neon;
    }
}

const s264_dsp &s264_dsp_default()
{
    static const s264_dsp table = [] {
        s264_dsp t;
        s264_dsp_init(&t, SIMD_NEON_NATIVE ? S264_DSP_NEON : S264_DSP_PORTABLE);
        return t;
    }();
    return table;
}
