// Portable pixel kernels of the VP8 decoder (arithmetic as RFC 6386 fixes
// it; intermediate transform values are kept in 16 bits, as conformant
// decoders keep them, so wild coefficients give the same result everywhere).
#include "vp8_dsp.h"

#include <stdlib.h>
#include <string.h>

namespace vp8 {

namespace {

inline uint8_t clamp255(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Saturates to the signed 8-bit range. The loop filters apply it after separate steps of their
// sums, so where it is called is part of the result: s8(200) + 3 * -30 gives 37, while s8(200 -
// 90) would give 110.
inline int s8(int v)
{
    return v < -128 ? -128 : v > 127 ? 127 : v;
}

// Both factors multiply 16-bit values in int: 32768 * 35468 is about 1.16e9, so the product fits.
// kCosM1 leaves out the whole 1, which the transform adds back as x + ((x * kCosM1) >> 16).
const int kSin = 35468;     // sin(pi/8) * sqrt(2) * 65536
const int kCosM1 = 20091;   // cos(pi/8) * sqrt(2) * 65536 - 65536

// Indexed by the eighth-pel fraction. Each row sums to 128, so a flat area passes through
// unchanged after the + 64 and >> 7, and row 8 - f is row f mirrored. The odd rows have zero outer
// taps.
const int kSixtap[8][6] = {
    {0, 0, 128, 0, 0, 0},     {0, -6, 123, 12, -1, 0}, {2, -11, 108, 36, -8, 1},
    {0, -9, 93, 50, -6, 0},   {3, -16, 77, 77, -16, 3}, {0, -6, 50, 93, -9, 0},
    {1, -8, 36, 108, -11, 2}, {0, -1, 12, 123, -6, 0},
};

}  // namespace

// Columns first, then rows with the rounding. The input is fully read into t before out is
// written. With in[0] = 80 alone, the first pass puts 80 at the start of each row of t, and each
// output becomes (80 + 3) >> 3 = 10.
void iwht4x4(const int16_t in[16], int16_t out[16])
{
    int16_t t[16];
    for (int i = 0; i < 4; i++) {
        const int a = in[i] + in[12 + i], b = in[4 + i] + in[8 + i];
        const int c = in[4 + i] - in[8 + i], d = in[i] - in[12 + i];
        t[i] = (int16_t)(a + b);
        t[4 + i] = (int16_t)(c + d);
        t[8 + i] = (int16_t)(a - b);
        t[12 + i] = (int16_t)(d - c);
    }
    for (int i = 0; i < 4; i++) {
        const int16_t *r = t + 4 * i;
        const int a = r[0] + r[3], b = r[1] + r[2], c = r[1] - r[2], d = r[0] - r[3];
        out[4 * i + 0] = (int16_t)((a + b + 3) >> 3);
        out[4 * i + 1] = (int16_t)((c + d + 3) >> 3);
        out[4 * i + 2] = (int16_t)((a - b + 3) >> 3);
        out[4 * i + 3] = (int16_t)((d - c + 3) >> 3);
    }
}

// The column pass goes into t, and the row pass rounds with (x + 4) >> 3 and adds to the pixels
// already at dst, so the prediction must be there first.
void idct4x4_add(const int16_t in[16], uint8_t *dst, int stride)
{
    int16_t t[16];
    for (int i = 0; i < 4; i++) {
        const int x0 = in[i], x1 = in[4 + i], x2 = in[8 + i], x3 = in[12 + i];
        const int a = x0 + x2, b = x0 - x2;
        // Each product is shifted down on its own before the sums, and that truncation must stay
        // as it is for exact output: x1 = 100 gives (100 * 35468) >> 16 = 54 here and 100 + 30 =
        // 130 in d.
        const int c = ((x1 * kSin) >> 16) - (x3 + ((x3 * kCosM1) >> 16));
        const int d = (x1 + ((x1 * kCosM1) >> 16)) + ((x3 * kSin) >> 16);
        t[i] = (int16_t)(a + d);
        t[12 + i] = (int16_t)(a - d);
        t[4 + i] = (int16_t)(b + c);
        t[8 + i] = (int16_t)(b - c);
    }
    for (int i = 0; i < 4; i++) {
        const int16_t *r = t + 4 * i;
        const int x0 = r[0], x1 = r[1], x2 = r[2], x3 = r[3];
        const int a = x0 + x2, b = x0 - x2;
        const int c = ((x1 * kSin) >> 16) - (x3 + ((x3 * kCosM1) >> 16));
        const int d = (x1 + ((x1 * kCosM1) >> 16)) + ((x3 * kSin) >> 16);
        uint8_t *o = dst + i * stride;
        o[0] = clamp255(o[0] + (int16_t)((a + d + 4) >> 3));
        o[3] = clamp255(o[3] + (int16_t)((a - d + 4) >> 3));
        o[1] = clamp255(o[1] + (int16_t)((b + c + 4) >> 3));
        o[2] = clamp255(o[2] + (int16_t)((b - c + 4) >> 3));
    }
}

// What idct4x4_add gives when in[0] is the one nonzero coefficient: both passes then just spread
// it, and each pixel gets the same rounded value. The shift floors, so dc = -20 adds (-16) >> 3 =
// -2.
void idct_dc_add(int16_t dc, uint8_t *dst, int stride)
{
    const int v = (dc + 4) >> 3;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            dst[y * stride + x] = clamp255(dst[y * stride + x] + v);
}

// No rounding or scaling happens here: res must already hold final pixel differences, after the >>
// 3 of the transform.
void res_add(const int16_t *res, uint8_t *dst, int stride)
{
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            dst[y * stride + x] = clamp255(dst[y * stride + x] + res[4 * y + x]);
}

void add_y(const int16_t (*co)[16], const uint8_t *eob, uint8_t *dst, int stride)
{
    for (int b = 0; b < 16; b++) {
        // Block b sits at row b >> 2 and column b & 3 of the 4x4 grid: b = 6 starts at dst + 4 *
        // stride + 8.
        uint8_t *d = dst + (b >> 2) * 4 * stride + (b & 3) * 4;
        // A count of 0 also takes the DC path, because co[b][0] may have been filled by the
        // second-order transform although the block had no tokens of its own. If it is zero, (0 +
        // 4) >> 3 is 0 and the pixels stay as they are.
        if (eob[b] > 1)
            idct4x4_add(co[b], d, stride);
        else
            idct_dc_add(co[b][0], d, stride);
    }
}

void add_uv(const int16_t (*co)[16], const uint8_t *eob, uint8_t *u, uint8_t *v, int stride)
{
    for (int b = 0; b < 8; b++) {
        // Each chroma plane is a 2x2 grid of blocks: b = 6 picks v, row 1, column 0, which is v +
        // 4 * stride.
        uint8_t *d = (b < 4 ? u : v) + ((b >> 1) & 1) * 4 * stride + (b & 1) * 4;
        if (eob[b] > 1)
            idct4x4_add(co[b], d, stride);
        else
            idct_dc_add(co[b][0], d, stride);
    }
}

void pred_tm(uint8_t *dst, int stride, int n)
{
    const uint8_t *above = dst - stride;
    for (int y = 0; y < n; y++) {
        // The left pixel and the row above lie outside the block being written, so they keep their
        // values throughout. With left 100, corner 90 and above 250 the sum is 260, which clamps
        // to 255.
        const int l = dst[y * stride - 1] - above[-1];
        for (int x = 0; x < n; x++)
            dst[y * stride + x] = clamp255(l + above[x]);
    }
}

void pred_sixtap(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy)
{
    // With both fractions zero the first branch below runs with the row {0, 0, 128, 0, 0, 0} and
    // gives a plain copy.
    const int *hf = kSixtap[fx], *vf = kSixtap[fy];
    // a zero fraction's pass is the identity (128 / 128), so one pass does
    if (!fy) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = src + y * sstride + x;
                dst[y * dstride + x] = clamp255((p[-2] * hf[0] + p[-1] * hf[1] + p[0] * hf[2] + p[1] * hf[3] +
                                                 p[2] * hf[4] + p[3] * hf[5] + 64) >> 7);
            }
        return;
    }
    if (!fx) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t *p = src + y * sstride + x;
                dst[y * dstride + x] =
                    clamp255((p[-2 * sstride] * vf[0] + p[-sstride] * vf[1] + p[0] * vf[2] + p[sstride] * vf[3] +
                              p[2 * sstride] * vf[4] + p[3 * sstride] * vf[5] + 64) >> 7);
            }
        return;
    }
    // Room for the largest block: 16 rows plus the 5 extra that the vertical taps need, at a fixed
    // stride of 16.
    uint8_t tmp[21 * 16];
    // The first pass starts two rows above the block, since the vertical filter reaches from row
    // -2 to row +3.
    const uint8_t *s = src - 2 * sstride;
    for (int y = 0; y < h + 5; y++, s += sstride)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = s + x;
            // The horizontal result is rounded and clamped to 8 bits before the vertical pass
            // reads it. Keeping more precision or swapping the passes would change the output
            // bytes.
            tmp[y * 16 + x] = clamp255((p[-2] * hf[0] + p[-1] * hf[1] + p[0] * hf[2] + p[1] * hf[3] +
                                        p[2] * hf[4] + p[3] * hf[5] + 64) >> 7);
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Row y + 2 of tmp matches output row y, so p[-32] is at the lowest tmp row y and
            // p[48] at row y + 5.
            const uint8_t *p = tmp + (y + 2) * 16 + x;
            dst[y * dstride + x] = clamp255((p[-32] * vf[0] + p[-16] * vf[1] + p[0] * vf[2] + p[16] * vf[3] +
                                             p[32] * vf[4] + p[48] * vf[5] + 64) >> 7);
        }
}

void pred_bilinear(const uint8_t *src, int sstride, uint8_t *dst, int dstride, int w, int h, int fx, int fy)
{
    // One row more than the block, because the vertical pass mixes each row with the next. That
    // row and the column right of the block are read even when the fractions are zero.
    uint16_t tmp[17 * 16];
    // The weights of each pair are not negative and sum to 128, so no clamp is needed. For fx = 3
    // they are 80 and 48, and pixels 10 and 20 give (800 + 960 + 64) >> 7 = 14.
    const int h0 = 128 - 16 * fx, h1 = 16 * fx, v0 = 128 - 16 * fy, v1 = 16 * fy;
    for (int y = 0; y < h + 1; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *p = src + y * sstride + x;
            tmp[y * 16 + x] = (uint16_t)((p[0] * h0 + p[1] * h1 + 64) >> 7);
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * dstride + x] = (uint8_t)((tmp[y * 16 + x] * v0 + tmp[(y + 1) * 16 + x] * v1 + 64) >> 7);
}

// p points at q0; p[-step] is p0.
void lf_mb_edge(uint8_t *p, int step, int pitch, int count, int blimit, int limit, int hev)
{
    for (int i = 0; i < count; i++, p += pitch) {
        const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
        const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
        // A line is left alone unless its six neighbour differences are within limit and the
        // weighted step across the edge is within blimit. For p1, p0, q0, q1 = 98, 100, 110, 112
        // the step is 20 + 7 = 27. The continue still advances p, as that is done in the loop
        // header.
        if (abs(p3 - p2) > limit || abs(p2 - p1) > limit || abs(p1 - p0) > limit || abs(q1 - q0) > limit ||
            abs(q2 - q1) > limit || abs(q3 - q2) > limit || abs(p0 - q0) * 2 + abs(p1 - q1) / 2 > blimit)
            continue;
        // Moves the pixels to the signed range, where the saturation of s8 corresponds to 0..255.
        // Adding 128 on the way out undoes it.
        const int ps2 = p2 - 128, ps1 = p1 - 128, ps0 = p0 - 128;
        const int qs0 = q0 - 128, qs1 = q1 - 128, qs2 = q2 - 128;
        int w = s8(s8(ps1 - qs1) + 3 * (qs0 - ps0));
        // High variance next to the edge: just p0 and q0 change, so detail further out is kept.
        if (abs(p1 - p0) > hev || abs(q1 - q0) > hev) {
            // The two roundings differ so that the sides do not always move equally: w = 4 gives
            // f1 = 1 and f2 = 0.
            const int f1 = s8(w + 4) >> 3, f2 = s8(w + 3) >> 3;
            p[0] = (uint8_t)(s8(qs0 - f1) + 128);
            p[-step] = (uint8_t)(s8(ps0 + f2) + 128);
            continue;
        }
        // The correction tapers away from the edge with weights 27, 18 and 9 of 128. For w = 20
        // the three pixel pairs move by 4, 3 and 1, each pair toward each other.
        int a = s8((27 * w + 63) >> 7);
        p[0] = (uint8_t)(s8(qs0 - a) + 128);
        p[-step] = (uint8_t)(s8(ps0 + a) + 128);
        a = s8((18 * w + 63) >> 7);
        p[step] = (uint8_t)(s8(qs1 - a) + 128);
        p[-2 * step] = (uint8_t)(s8(ps1 + a) + 128);
        a = s8((9 * w + 63) >> 7);
        p[2 * step] = (uint8_t)(s8(qs2 - a) + 128);
        p[-3 * step] = (uint8_t)(s8(ps2 + a) + 128);
    }
}

void lf_inner_edge(uint8_t *p, int step, int pitch, int count, int blimit, int limit, int hev)
{
    for (int i = 0; i < count; i++, p += pitch) {
        const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
        const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
        if (abs(p3 - p2) > limit || abs(p2 - p1) > limit || abs(p1 - p0) > limit || abs(q1 - q0) > limit ||
            abs(q2 - q1) > limit || abs(q3 - q2) > limit || abs(p0 - q0) * 2 + abs(p1 - q1) / 2 > blimit)
            continue;
        const int ps1 = p1 - 128, ps0 = p0 - 128, qs0 = q0 - 128, qs1 = q1 - 128;
        // Decides two things: with high variance the outer pixels p1 and q1 feed into w but stay
        // unchanged, otherwise they stay out of w and are adjusted below.
        const bool hv = abs(p1 - p0) > hev || abs(q1 - q0) > hev;
        const int w = s8((hv ? s8(ps1 - qs1) : 0) + 3 * (qs0 - ps0));
        const int f1 = s8(w + 4) >> 3, f2 = s8(w + 3) >> 3;
        p[0] = (uint8_t)(s8(qs0 - f1) + 128);
        p[-step] = (uint8_t)(s8(ps0 + f2) + 128);
        if (!hv) {
            // The outer pair moves by half the inner step, rounded up. For 100, 100 | 108, 108
            // with no high variance, w = 24, f1 = f2 = 3 and a = 2, which gives 102, 103 | 105,
            // 106.
            const int a = (f1 + 1) >> 1;
            p[step] = (uint8_t)(s8(qs1 - a) + 128);
            p[-2 * step] = (uint8_t)(s8(ps1 + a) + 128);
        }
    }
}

void lf_simple_edge(uint8_t *p, int step, int pitch, int count, int blimit)
{
    for (int i = 0; i < count; i++, p += pitch) {
        // Two pixels on each side are read and one on each side is written; there is no interior
        // limit or variance test.
        const int p1 = p[-2 * step], p0 = p[-step], q0 = p[0], q1 = p[step];
        if (abs(p0 - q0) * 2 + abs(p1 - q1) / 2 > blimit)
            continue;
        // p1 - q1 is saturated before the edge step is added, and the total again. The 128 offsets
        // cancel in q0 - p0.
        const int w = s8(s8((p1 - 128) - (q1 - 128)) + 3 * (q0 - p0));
        const int f1 = s8(w + 4) >> 3, f2 = s8(w + 3) >> 3;
        p[0] = (uint8_t)(s8(q0 - 128 - f1) + 128);
        p[-step] = (uint8_t)(s8(p0 - 128 + f2) + 128);
    }
}

// ---------------------------------------------------------------- table

namespace {

// The adapters below fix step and pitch: for a horizontal edge the filter steps by the stride and
// walks along by 1, for a vertical edge the reverse.
void mb_h_y(uint8_t *p, int s, int bl, int l, int h) { lf_mb_edge(p, s, 1, 16, bl, l, h); }
void mb_v_y(uint8_t *p, int s, int bl, int l, int h) { lf_mb_edge(p, 1, s, 16, bl, l, h); }
void in_h_y(uint8_t *p, int s, int bl, int l, int h) { lf_inner_edge(p, s, 1, 16, bl, l, h); }
void in_v_y(uint8_t *p, int s, int bl, int l, int h) { lf_inner_edge(p, 1, s, 16, bl, l, h); }
void mb_h_uv(uint8_t *u, uint8_t *v, int s, int bl, int l, int h)
{
    lf_mb_edge(u, s, 1, 8, bl, l, h);
    lf_mb_edge(v, s, 1, 8, bl, l, h);
}
void mb_v_uv(uint8_t *u, uint8_t *v, int s, int bl, int l, int h)
{
    lf_mb_edge(u, 1, s, 8, bl, l, h);
    lf_mb_edge(v, 1, s, 8, bl, l, h);
}
void in_h_uv(uint8_t *u, uint8_t *v, int s, int bl, int l, int h)
{
    lf_inner_edge(u, s, 1, 8, bl, l, h);
    lf_inner_edge(v, s, 1, 8, bl, l, h);
}
void in_v_uv(uint8_t *u, uint8_t *v, int s, int bl, int l, int h)
{
    lf_inner_edge(u, 1, s, 8, bl, l, h);
    lf_inner_edge(v, 1, s, 8, bl, l, h);
}
void edges_v_y(uint8_t *p, int s, int mbl, int bl, int l, int h, int flags)
{
    // The left edge goes first: it can change columns 0 to 2, which the edge at column 4 then
    // reads. The inner edges overlap in the same way, so they must run left to right.
    if (flags & 1)
        lf_mb_edge(p, 1, s, 16, mbl, l, h);
    if (flags & 2)
        for (int i = 4; i < 16; i += 4)
            lf_inner_edge(p + i, 1, s, 16, bl, l, h);
}
void mb_edges(uint8_t *y, uint8_t *u, uint8_t *v, int ys, int cs, int mbl, int bl, int l, int h, int flags)
{
    if (flags & 3)
        edges_v_y(y, ys, mbl, bl, l, h, flags & 3);
    if (flags & 1)
        mb_v_uv(u, v, cs, mbl, l, h);
    if (flags & 2)
        in_v_uv(u + 4, v + 4, cs, bl, l, h);
    // The horizontal edges read pixels the vertical ones have already filtered, so this half has
    // to come second. Flags 6, for example, filters the inner and top edges but not the left one.
    if (flags & 4) {
        mb_h_y(y, ys, mbl, l, h);
        mb_h_uv(u, v, cs, mbl, l, h);
    }
    if (flags & 2) {
        for (int i = 4; i < 16; i += 4)
            in_h_y(y + i * ys, ys, bl, l, h);
        in_h_uv(u + 4 * cs, v + 4 * cs, cs, bl, l, h);
    }
}
void simple_h(uint8_t *p, int s, int bl) { lf_simple_edge(p, s, 1, 16, bl); }
void simple_v(uint8_t *p, int s, int bl) { lf_simple_edge(p, 1, s, 16, bl); }

// The entries are positional and must follow the member order of Dsp. Several members share a
// type, such as idct_add and res_add, so a swapped pair would still compile.
constexpr Dsp kPortable = {idct4x4_add, idct_dc_add, res_add, iwht4x4, pred_sixtap, pred_bilinear,
                           mb_h_y, mb_v_y, in_h_y, in_v_y, mb_h_uv, mb_v_uv, in_h_uv, in_v_uv,
                           simple_h, simple_v, fill_ref, edges_v_y, add_y, add_uv, mb_edges, pred_tm};
constexpr Dsp kNeon = {neon::idct4x4_add, neon::idct_dc_add, neon::res_add, neon::iwht4x4, neon::pred_sixtap,
                       neon::pred_bilinear, neon::mb_h_y, neon::mb_v_y, neon::in_h_y, neon::in_v_y,
                       neon::mb_h_uv, neon::mb_v_uv, neon::in_h_uv, neon::in_v_uv,
                       neon::simple_h, neon::simple_v, neon::fill, neon::edges_v_y, neon::add_y, neon::add_uv,
                       neon::mb_edges, neon::pred_tm};

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
constexpr Dsp kDefault = kNeon;
#else
// NEON is emulated here, and the emulated kernels beat the portable ones
// on the host's vector unit (bench/vp8dec).
constexpr Dsp kDefault = kNeon;
#endif

}  // namespace

void *fill_ref(void *dst, int value, size_t size)
{
    uint8_t *d = (uint8_t *)dst;
    for (size_t i = 0; i < size; i++)
        d[i] = (uint8_t)value;
    return dst;
}

// Copies a whole table into t. A value of which other than DSP_NEON gives the portable one, and
// kDsp is not affected.
void dsp_fill(Dsp *t, int which) { *t = which == DSP_NEON ? kNeon : kPortable; }

// Copied from a constexpr table, so it is set before dynamic initializers run and can be used from
// them.
const Dsp kDsp = kDefault;

}  // namespace vp8
