// NEON sample kernels of the H.264 thumbnail decoder, through the SIMD
// shim: residual addition, the 16x16 fills, and the luma edge filters over 16 lanes (a
// vertical edge is transposed into lanes through a small buffer). Each
// gives the bytes of its portable reference.
#include <cstring>

#include <simd/neon.h>

#include "s264t_dsp.h"

namespace {

// Does the sample work on whole vectors: residual addition by rows, 16x16 fills, and edge filters
// that treat 16 lines at once. An edge function loads the samples around the edge into l[], one
// vector per distance from the edge, lets normal or strong change l[] in place, and stores back
// just the vectors that filter can alter. Branches of a scalar filter become byte masks here:
// results are computed for all lanes and then selected. s264t_dsp_fill_neon publishes the kernels
// in the same slots as the portable table.
template <int N> void recon(uint8_t *dst, int stride, const uint8_t *pred, const int16_t *res, int pitch);

template <> void recon<4>(uint8_t *dst, int stride, const uint8_t *pred, const int16_t *res, int pitch)
{
    for (int y = 0; y < 4; ++y) {
        // A full vector load would read eight prediction bytes and a full store would write eight,
        // so four bytes go through tmp and the neighbouring columns of dst stay untouched.
        uint8_t tmp[8] = {0};
        std::memcpy(tmp, pred + y * pitch, 4);
        // The rounding shift gives (res + 32) >> 6 without overflowing 16 bits inside. Its result
        // lies in -512..512, so adding a sample of 0..255 also fits.
        const int16x8_t r = vcombine_s16(vrshr_n_s16(vld1_s16(res + y * pitch), 6), vdup_n_s16(0));
        const int16x8_t s = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(tmp))), r);
        vst1_u8(tmp, vqmovun_s16(s));
        std::memcpy(dst + y * stride, tmp, 4);
    }
}

template <> void recon<8>(uint8_t *dst, int stride, const uint8_t *pred, const int16_t *res, int pitch)
{
    for (int y = 0; y < 8; ++y) {
        const int16x8_t r = vrshrq_n_s16(vld1q_s16(res + y * pitch), 6);
        const int16x8_t s = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(pred + y * pitch))), r);
        // The saturating narrow from signed to unsigned is the Clip1 step: -3 becomes 0 and 260
        // becomes 255.
        vst1_u8(dst + y * stride, vqmovun_s16(s));
    }
}

template <> void recon<16>(uint8_t *dst, int stride, const uint8_t *pred, const int16_t *res, int pitch)
{
    for (int y = 0; y < 16; ++y) {
        const uint8x16_t d = vld1q_u8(pred + y * pitch);
        const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(d))),
                                       vrshrq_n_s16(vld1q_s16(res + y * pitch), 6));
        // The second half of the row takes residuals 8 to 15, matching the high eight prediction
        // bytes.
        const int16x8_t hi = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(d))),
                                       vrshrq_n_s16(vld1q_s16(res + y * pitch + 8), 6));
        vst1q_u8(dst + y * stride, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
    }
}

void fill16_v(uint8_t *dst, int pitch, const uint8_t *top)
{
    const uint8x16_t v = vld1q_u8(top);
    for (int y = 0; y < 16; ++y) vst1q_u8(dst + y * pitch, v);
}

void fill16_h(uint8_t *dst, int pitch, const uint8_t *left, int left_stride)
{
    for (int y = 0; y < 16; ++y) vst1q_u8(dst + y * pitch, vdupq_n_u8(left[y * left_stride]));
}

void fill16_dc(uint8_t *dst, int pitch, uint8_t v)
{
    const uint8x16_t q = vdupq_n_u8(v);
    for (int y = 0; y < 16; ++y) vst1q_u8(dst + y * pitch, q);
}

// Lines across an edge: l[0..7] = p3 p2 p1 p0 q0 q1 q2 q3, 16 lanes.
inline int16x8_t lo16(uint8x16_t v) { return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v))); }
// Samples are widened to signed 16 bits because the filters form differences that can be negative.
inline int16x8_t hi16(uint8x16_t v) { return vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(v))); }
inline uint8x16_t pack(int16x8_t lo, int16x8_t hi) { return vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)); }

// Gives 0xFF in lanes where the edge step is below alpha and both inner steps are below beta, else
// 0. The comparisons are strict, so an alpha or beta of 0 filters nothing.
inline uint8x16_t filter_mask(const uint8x16_t *l, uint8x16_t alpha, uint8x16_t beta)
{
    uint8x16_t m = vcltq_u8(vabdq_u8(l[3], l[4]), alpha);
    m = vandq_u8(m, vcltq_u8(vabdq_u8(l[2], l[3]), beta));
    return vandq_u8(m, vcltq_u8(vabdq_u8(l[5], l[4]), beta));
}

void normal(uint8x16_t *l, int alpha, int beta, const int8_t *tc0)
{
    // The thresholds are cut to bytes to match the sample lanes, so alpha and beta must lie in
    // 0..255.
    const uint8x16_t va = vdupq_n_u8(uint8_t(alpha)), vb = vdupq_n_u8(uint8_t(beta));
    int8_t tcl[16];
    // Lanes 0 to 3 take tc0[0], lanes 4 to 7 take tc0[1], and so on, which mirrors the four
    // segments of the portable loop.
    for (int i = 0; i < 16; ++i) tcl[i] = tc0[i >> 2];
    const int8x16_t tcs = vld1q_s8(tcl);
    // A negative tc0 clears its four lanes here. Since ap and aq are combined with m, those lanes
    // keep all their samples.
    uint8x16_t m = vandq_u8(filter_mask(l, va, vb), vcgeq_s8(tcs, vdupq_n_s8(0)));
    const uint8x16_t ap = vandq_u8(vcltq_u8(vabdq_u8(l[1], l[3]), vb), m);
    const uint8x16_t aq = vandq_u8(vcltq_u8(vabdq_u8(l[6], l[4]), vb), m);
    // tc = tc0 + ap + aq (masks are 0 or -1 per lane)
    const int8x16_t tc0v = vmaxq_s8(tcs, vdupq_n_s8(0));
    // Subtracting a mask of -1 adds one: tc0 2 with both sides smooth gives 2 + 1 + 1 = 4.
    const int8x16_t tc = vsubq_s8(vsubq_s8(tc0v, vreinterpretq_s8_u8(ap)), vreinterpretq_s8_u8(aq));
    const int16x8_t tcl16 = vmovl_s8(vget_low_s8(tc)), tch16 = vmovl_s8(vget_high_s8(tc));
    // The largest magnitude before the shift is 4 * 255 + 255 + 4 = 1279, well inside 16 bits. The
    // shift is arithmetic, so negative values round down as in the portable form.
    auto delta = [&](int16x8_t p1, int16x8_t p0, int16x8_t q0, int16x8_t q1, int16x8_t t) {
        int16x8_t d = vaddq_s16(vshlq_n_s16(vsubq_s16(q0, p0), 2), vsubq_s16(p1, q1));
        d = vshrq_n_s16(vaddq_s16(d, vdupq_n_s16(4)), 3);
        return vminq_s16(vmaxq_s16(d, vnegq_s16(t)), t);
    };
    const int16x8_t dl = delta(lo16(l[2]), lo16(l[3]), lo16(l[4]), lo16(l[5]), tcl16);
    const int16x8_t dh = delta(hi16(l[2]), hi16(l[3]), hi16(l[4]), hi16(l[5]), tch16);
    const uint8x16_t np0 = pack(vaddq_s16(lo16(l[3]), dl), vaddq_s16(hi16(l[3]), dh));
    const uint8x16_t nq0 = pack(vsubq_s16(lo16(l[4]), dl), vsubq_s16(hi16(l[4]), dh));
    // p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 p1) >> 1)
    const int16x8_t t0l = vmovl_s8(vget_low_s8(tc0v)), t0h = vmovl_s8(vget_high_s8(tc0v));
    // Serves both sides: x2 and x1 are p2 and p1, or q2 and q1. The average of p0 and q0 is
    // symmetric, so their order need not change for the q side.
    auto side = [&](int16x8_t x2, int16x8_t x1, int16x8_t p0, int16x8_t q0, int16x8_t t) {
        const int16x8_t avg = vshrq_n_s16(vaddq_s16(vaddq_s16(p0, q0), vdupq_n_s16(1)), 1);
        int16x8_t d = vshrq_n_s16(vsubq_s16(vaddq_s16(x2, avg), vshlq_n_s16(x1, 1)), 1);
        d = vminq_s16(vmaxq_s16(d, vnegq_s16(t)), t);
        return vaddq_s16(x1, d);
    };
    const uint8x16_t np1 = pack(side(lo16(l[1]), lo16(l[2]), lo16(l[3]), lo16(l[4]), t0l),
                                side(hi16(l[1]), hi16(l[2]), hi16(l[3]), hi16(l[4]), t0h));
    const uint8x16_t nq1 = pack(side(lo16(l[6]), lo16(l[5]), lo16(l[3]), lo16(l[4]), t0l),
                                side(hi16(l[6]), hi16(l[5]), hi16(l[3]), hi16(l[4]), t0h));
    // Stored last, because the new p1 and q1 above must be computed from unfiltered p0 and q0. The
    // inner samples change under the narrower masks ap and aq.
    l[3] = vbslq_u8(m, np0, l[3]);
    l[4] = vbslq_u8(m, nq0, l[4]);
    l[2] = vbslq_u8(ap, np1, l[2]);
    l[5] = vbslq_u8(aq, nq1, l[5]);
}

void strong(uint8x16_t *l, int alpha, int beta)
{
    const uint8x16_t va = vdupq_n_u8(uint8_t(alpha)), vb = vdupq_n_u8(uint8_t(beta));
    const uint8x16_t m = filter_mask(l, va, vb);
    // For alpha up to 255 the bound is at most 65, so it fits a byte.
    const uint8x16_t near = vcltq_u8(vabdq_u8(l[3], l[4]), vdupq_n_u8(uint8_t((alpha >> 2) + 2)));
    const uint8x16_t ap = vandq_u8(vandq_u8(m, near), vcltq_u8(vabdq_u8(l[1], l[3]), vb));
    const uint8x16_t aq = vandq_u8(vandq_u8(m, near), vcltq_u8(vabdq_u8(l[6], l[4]), vb));
    uint8x16_t out[8];
    // Sixteen lanes of 16-bit sums need two vectors, so the arithmetic runs once for the low eight
    // lanes and once for the high eight.
    for (int half = 0; half < 2; ++half) {
        int16x8_t s[8];
        for (int i = 0; i < 8; ++i) s[i] = half ? hi16(l[i]) : lo16(l[i]);
        const int16x8_t p3 = s[0], p2 = s[1], p1 = s[2], p0 = s[3], q0 = s[4], q1 = s[5], q2 = s[6], q3 = s[7];
        const int16x8_t two = vdupq_n_s16(2), four = vdupq_n_s16(4);
        const int16x8_t pq = vaddq_s16(p0, q0);
        // Slots 1 to 6 hold the long-filter results for p2 to q2. p3 and q3 never change, so slots
        // 0 and 7 are free to carry the short-filter p0 and q0.
        int16x8_t r[8];
        // strong p side
        r[3] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(p2, vshlq_n_s16(vaddq_s16(p1, pq), 1)), q1), four), 3);
        r[2] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(p2, p1), pq), two), 2);
        // The weights 2, 3, 1, 1, 1 add up to 8, so the shifted result stays within 0..255, and
        // the sum is at most 2044.
        r[1] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(p3, 1), vmulq_n_s16(p2, 3)), vaddq_s16(p1, pq)), four), 3);
        // weak p0
        r[0] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(p1, 1), p0), q1), two), 2);
        // strong q side
        r[4] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(q2, vshlq_n_s16(vaddq_s16(q1, pq), 1)), p1), four), 3);
        r[5] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(q2, q1), pq), two), 2);
        r[6] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(q3, 1), vmulq_n_s16(q2, 3)), vaddq_s16(q1, pq)), four), 3);
        r[7] = vshrq_n_s16(vaddq_s16(vaddq_s16(vaddq_s16(vshlq_n_s16(q1, 1), q0), p1), two), 2);
        for (int i = 0; i < 8; ++i) {
            const uint8x8_t v = vqmovun_s16(r[i]);
            // The first pass writes the whole vector with a zero upper half; the second keeps the
            // low half and puts its own lanes above it.
            if (half)
                out[i] = vcombine_u8(vget_low_u8(out[i]), v);
            else
                out[i] = vcombine_u8(v, vdup_n_u8(0));
        }
    }
    // Lanes that pass the edge test but miss the long filter on that side. A lane is thus in ap,
    // in wp, or left as it was, and the q side is split the same way.
    const uint8x16_t wp = vbicq_u8(m, ap), wq = vbicq_u8(m, aq);
    const uint8x16_t p0n = vbslq_u8(ap, out[3], vbslq_u8(wp, out[0], l[3]));
    const uint8x16_t q0n = vbslq_u8(aq, out[4], vbslq_u8(wq, out[7], l[4]));
    l[1] = vbslq_u8(ap, out[1], l[1]);
    l[2] = vbslq_u8(ap, out[2], l[2]);
    l[5] = vbslq_u8(aq, out[5], l[5]);
    l[6] = vbslq_u8(aq, out[6], l[6]);
    l[3] = p0n;
    l[4] = q0n;
}

void load_hor(uint8x16_t *l, const uint8_t *p, int stride)
{
    for (int i = 0; i < 8; ++i) l[i] = vld1q_u8(p + (i - 4) * stride);
}
// first and last are inclusive indices into l[]. Whole vectors are written, so lanes that were not
// filtered get back the bytes that were loaded.
void store_hor(const uint8x16_t *l, uint8_t *p, int stride, int first, int last)
{
    for (int i = first; i <= last; ++i) vst1q_u8(p + (i - 4) * stride, l[i]);
}
// A vertical edge: the 8 columns around it, one line per lane.
void load_ver(uint8x16_t *l, const uint8_t *p, int stride, uint8_t (*buf)[16])
{
    // Transposes: buf[i][y] holds column i - 4 of line y, so l[3] is p0 and l[4] is q0 for 16
    // lines, just as load_hor lays them out.
    for (int y = 0; y < 16; ++y)
        for (int i = 0; i < 8; ++i) buf[i][y] = p[y * stride + i - 4];
    for (int i = 0; i < 8; ++i) l[i] = vld1q_u8(buf[i]);
}
void store_ver(const uint8x16_t *l, uint8_t *p, int stride, uint8_t (*buf)[16], int first, int last)
{
    // Reuses the caller's buffer for the way back. Columns outside first..last are not written to
    // the picture.
    for (int i = first; i <= last; ++i) vst1q_u8(buf[i], l[i]);
    for (int y = 0; y < 16; ++y)
        for (int i = first; i <= last; ++i) p[y * stride + i - 4] = buf[i][y];
}

void df_hor_l(uint8_t *p, int stride, int alpha, int beta, const int8_t *tc0)
{
    uint8x16_t l[8];
    // p3 and q3 are not read by the normal filter, but the rows exist.
    for (int i = 1; i < 7; ++i) l[i] = vld1q_u8(p + (i - 4) * stride);
    // Gives the two unused vectors a defined value; normal reads l[1] to l[6].
    l[0] = l[1];
    l[7] = l[6];
    normal(l, alpha, beta, tc0);
    // The normal filter changes at most p1, p0, q0 and q1, which are slots 2 to 5.
    store_hor(l, p, stride, 2, 5);
}

void df_ver_l(uint8_t *p, int stride, int alpha, int beta, const int8_t *tc0)
{
    uint8_t buf[8][16];
    uint8x16_t l[8];
    // Reads three columns on either side of the edge, p[-3] to p[2], where the strong form needs
    // four.
    for (int y = 0; y < 16; ++y)
        for (int i = 1; i < 7; ++i) buf[i][y] = p[y * stride + i - 4];
    for (int i = 1; i < 7; ++i) l[i] = vld1q_u8(buf[i]);
    l[0] = l[1];
    l[7] = l[6];
    normal(l, alpha, beta, tc0);
    store_ver(l, p, stride, buf, 2, 5);
}

void df_hor_l4(uint8_t *p, int stride, int alpha, int beta)
{
    uint8x16_t l[8];
    load_hor(l, p, stride);
    strong(l, alpha, beta);
    // The long filter reaches p2 and q2, so slots 1 to 6 go back, and rows -4 and 3 are only read.
    store_hor(l, p, stride, 1, 6);
}

void df_ver_l4(uint8_t *p, int stride, int alpha, int beta)
{
    uint8_t buf[8][16];
    uint8x16_t l[8];
    load_ver(l, p, stride, buf);
    strong(l, alpha, beta);
    store_ver(l, p, stride, buf, 1, 6);
}

} // namespace

void s264t_dsp_fill_neon(s264t_dsp *t)
{
    t->recon[0] = recon<4>;
    t->recon[1] = recon<8>;
    t->recon[2] = recon<16>;
    t->fill16_v = fill16_v;
    t->fill16_h = fill16_h;
    t->fill16_dc = fill16_dc;
    t->df_ver_l = df_ver_l;
    t->df_hor_l = df_hor_l;
    t->df_ver_l4 = df_ver_l4;
    t->df_hor_l4 = df_hor_l4;
}
