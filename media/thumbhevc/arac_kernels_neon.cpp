// NEON forms of the reconstruction kernels (SIMDe off ARM): the inverse
// DCT as two matrix passes of multiply-accumulates over 4 columns at a
// time, and the residual add with clipping. Bit-exact with the scalar
// references in arac_kernels.cpp.
#include "arac_kernels.h"

#include <simd/neon.h>

#include <cstring>

namespace {

// A 16-bit copy of the DCT matrix, because the widening multiply-accumulates take int16 lanes and
// scalars.
struct Tr16 {
    int16_t m[32][32];
    Tr16()
    {
        for (int k = 0; k < 32; k++)
            for (int n = 0; n < 32; n++)
                m[k][n] = arac_tbl_tr32[k][n];
    }
};

const Tr16 &tr16()
{
    // Built on the first call, once even with several threads, and read-only afterwards.
    static const Tr16 t;
    return t;
}

// the second pass's rounding shift by 20 - bd and narrowing; a constant
// shift for the common depths
inline int16x4_t narrow_out(int32x4_t acc, int32x4_t shift, int bd)
{
    if (bd == 8)
        return vqrshrn_n_s32(acc, 12);
    if (bd == 10)
        return vqrshrn_n_s32(acc, 10);
    // A negative count makes vrshlq_s32 a rounding right shift, equal to adding half and shifting.
    // The saturating narrow then plays the part of clip16.
    return vqmovn_s32(vrshlq_s32(acc, shift));
}

} // namespace

void arac_itrans_dct_neon(const int16_t *coef, int16_t *res, int log2n, int cols, int rows, int bd)
{
    const Tr16 &t = tr16();
    int n = 1 << log2n;
    int step = 32 >> log2n;
    // Rounds the column count up to whole vectors, e.g. 5 to 8. The extra columns hold zero
    // coefficients by the contract in the header, so they cost time but do not change the result.
    int cols4 = (cols + 3) & ~3;
    if (cols4 > n)
        cols4 = n;
    alignas(16) int16_t tmp[32 * 32];
    // columns: tmp[y][x] = sum_j T[j][y] * coef[j][x]
    for (int y = 0; y < n; y++)
        for (int x = 0; x < cols4; x += 4) {
            int32x4_t acc = vdupq_n_s32(0);
            // Multiplies four neighbouring coefficients of row j by one matrix entry, so each lane
            // builds the sum of its own column.
            for (int j = 0; j < rows; j++)
                acc = vmlal_n_s16(acc, vld1_s16(coef + j * n + x), t.m[j * step][y]);
            // Rounds, shifts by 7 and saturates in one step, the same result as clip16((s + 64) >>
            // 7) in the scalar form.
            vst1_s16(tmp + y * n + x, vqrshrn_n_s32(acc, 7));
        }
    // rows: res[y][x] = sum_j T[j][x] * tmp[y][j]
    int32x4_t shift = vdupq_n_s32(-(20 - bd));
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x += 4) {
            int32x4_t acc = vdupq_n_s32(0);
            // Here the roles swap: one intermediate value scales four neighbouring entries of a
            // matrix row, which yields four output samples of row y. It reads the columns below
            // cols, all written by the first pass.
            for (int j = 0; j < cols; j++)
                acc = vmlal_n_s16(acc, vld1_s16(&t.m[j * step][x]), tmp[y * n + j]);
            vst1_s16(res + y * n + x, narrow_out(acc, shift, bd));
        }
}

void arac_recon_8_neon(uint8_t *dst, ptrdiff_t stride, const int16_t *res, int n, int)
{
    // A 4-wide row is moved through a 32-bit word, since an 8-byte load or store would touch the
    // pixels right of the block. memcpy also avoids any alignment demand on dst. The upper half of
    // the vectors is padding and is dropped.
    if (n == 4) {
        for (int y = 0; y < 4; y++, dst += stride, res += 4) {
            uint32_t w;
            std::memcpy(&w, dst, 4);
            uint8x8_t p = vreinterpret_u8_u32(vdup_n_u32(w));
            int16x8_t r = vcombine_s16(vld1_s16(res), vdup_n_s16(0));
            uint8x8_t o = vqmovun_s16(vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(p)), r));
            w = vget_lane_u32(vreinterpret_u32_u8(o), 0);
            std::memcpy(dst, &w, 4);
        }
        return;
    }
    for (int y = 0; y < n; y++, dst += stride, res += n)
        for (int x = 0; x < n; x += 8) {
            // The saturating add and the unsigned saturating narrow together clip to 0..255. Even
            // 255 + 32767 stops at 32767 and then becomes 255, as in the scalar form. That fixed
            // range is why the bit depth parameter is unnamed.
            int16x8_t s = vqaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(dst + x))), vld1q_s16(res + x));
            vst1_u8(dst + x, vqmovun_s16(s));
        }
}

void arac_recon_16_neon(uint16_t *dst, ptrdiff_t stride, const int16_t *res, int n, int bd)
{
    // Samples are handled as signed 16-bit values, which holds for bit depths up to 15. A sum that
    // saturates at 32767 is still not below hi, so the clamp gives the same sample as exact
    // arithmetic.
    int16x8_t lo = vdupq_n_s16(0), hi = vdupq_n_s16(static_cast<int16_t>((1 << bd) - 1));
    // Four 16-bit samples fill a 64-bit vector exactly, so this width needs no detour through a
    // scalar word.
    if (n == 4) {
        for (int y = 0; y < 4; y++, dst += stride, res += 4) {
            int16x4_t s = vqadd_s16(vreinterpret_s16_u16(vld1_u16(dst)), vld1_s16(res));
            s = vmin_s16(vmax_s16(s, vget_low_s16(lo)), vget_low_s16(hi));
            vst1_u16(dst, vreinterpret_u16_s16(s));
        }
        return;
    }
    for (int y = 0; y < n; y++, dst += stride, res += n)
        for (int x = 0; x < n; x += 8) {
            int16x8_t s = vqaddq_s16(vreinterpretq_s16_u16(vld1q_u16(dst + x)), vld1q_s16(res + x));
            vst1q_u16(dst + x, vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(s, lo), hi)));
        }
}

void arac_itrans_dst_neon(const int16_t *coef, int16_t *res, int bd)
{
    static const int16_t m[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};
    // columns: tmp[y][x] = sum_j m[j][y] * coef[j][x]
    int16x4_t tmp[4];
    for (int y = 0; y < 4; y++) {
        int32x4_t acc = vdupq_n_s32(0);
        for (int j = 0; j < 4; j++)
            acc = vmlal_n_s16(acc, vld1_s16(coef + 4 * j), m[j][y]);
        // Each tmp[y] is a whole row of the intermediate block, so the second pass can pick its
        // scalars from lanes without going through memory.
        tmp[y] = vqrshrn_n_s32(acc, 7);
    }
    int32x4_t shift = vdupq_n_s32(-(20 - bd));
    for (int y = 0; y < 4; y++) {
        // lane indices are constants: unrolled
        int32x4_t acc = vmull_n_s16(vld1_s16(m[0]), vget_lane_s16(tmp[y], 0));
        acc = vmlal_n_s16(acc, vld1_s16(m[1]), vget_lane_s16(tmp[y], 1));
        acc = vmlal_n_s16(acc, vld1_s16(m[2]), vget_lane_s16(tmp[y], 2));
        acc = vmlal_n_s16(acc, vld1_s16(m[3]), vget_lane_s16(tmp[y], 3));
        vst1_s16(res + 4 * y, narrow_out(acc, shift, bd));
    }
}

void arac_itrans_skip_neon(const int16_t *coef, int16_t *res, int log2n, int bd)
{
    int n = 1 << log2n;
    // (c * 128 + round) >> (20 - bd), as one rounding shift by 13 - bd
    int16x8_t shift = vdupq_n_s16(static_cast<int16_t>(-(13 - bd)));
    // n * n is at least 16 and a multiple of 8, so whole vectors cover the block exactly.
    for (int i = 0; i < n * n; i += 8) {
        int16x8_t c = vld1q_s16(coef + i);
        // At bit depth 13 the gain and the shift cancel, and the coefficients are stored as they
        // are.
        if (13 - bd > 0)
            vst1q_s16(res + i, vrshlq_s16(c, shift));
        else
            vst1q_s16(res + i, c);
    }
}

namespace {

// four predicted samples from int32 lanes to the picture
inline void put4(uint8_t *d, int32x4_t v)
{
    // Narrows in two saturating steps, 32 to 16 to 8 bits. The vector is doubled just to fill the
    // second narrow, and lane 0 holds the four wanted bytes.
    uint16x4_t u = vqmovun_s32(v);
    uint8x8_t b = vqmovn_u16(vcombine_u16(u, u));
    uint32_t w = vget_lane_u32(vreinterpret_u32_u8(b), 0);
    std::memcpy(d, &w, 4);
}
// Saturates to 16 bits, not to the picture's bit depth. The callers pass weighted averages of
// references, which cannot exceed the largest reference.
inline void put4(uint16_t *d, int32x4_t v) { vst1_u16(d, vqmovun_s32(v)); }

inline void fill_row(uint8_t *d, int n, int v)
{
    // Widths 4 and 8 store just their own bytes, while 16 and 32 are whole vectors, so nothing
    // right of the block is overwritten.
    uint8x16_t q = vdupq_n_u8(static_cast<uint8_t>(v));
    if (n == 4) {
        uint32_t w = vgetq_lane_u32(vreinterpretq_u32_u8(q), 0);
        std::memcpy(d, &w, 4);
    } else if (n == 8) {
        vst1_u8(d, vget_low_u8(q));
    } else {
        for (int x = 0; x < n; x += 16)
            vst1q_u8(d + x, q);
    }
}
inline void fill_row(uint16_t *d, int n, int v)
{
    uint16x8_t q = vdupq_n_u16(static_cast<uint16_t>(v));
    if (n == 4) {
        vst1_u16(d, vget_low_u16(q));
    } else {
        for (int x = 0; x < n; x += 8)
            vst1q_u16(d + x, q);
    }
}

// DC (H.265 8.4.4.2.5): the mean of the n top and n left references by
// widening sums, the block filled with it; with edge the boundary filter
// of row 0 and column 0 (4 lanes at a time).
template <typename T> void ipred_dc_neon(T *dst, ptrdiff_t stride, const int *top, const int *left, int n, int edge)
{
    int log2n = n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
    int32x4_t acc = vdupq_n_s32(0);
    // Each lane collects a quarter of the top and left references; the pairwise adds below fold
    // the four lanes into one sum.
    for (int i = 0; i < n; i += 4)
        acc = vaddq_s32(acc, vaddq_s32(vld1q_s32(top + i), vld1q_s32(left + i)));
    int32x2_t s2 = vadd_s32(vget_low_s32(acc), vget_high_s32(acc));
    // Adding n rounds the division by 2n. For n = 4, with top all 100 and left all 50, (600 + 4)
    // >> 3 = 75.
    int dc = (vget_lane_s32(vpadd_s32(s2, s2), 0) + n) >> (log2n + 1);
    for (int y = 0; y < n; y++)
        fill_row(dst + y * stride, n, dc);
    if (!edge)
        return;
    // Holds the mean's three parts together with the rounding term, so each edge sample needs one
    // add and one shift.
    int32x4_t dc3 = vdupq_n_s32(3 * dc + 2);
    // The left column is not contiguous in the picture, so it is computed in vectors here and then
    // written one sample per row.
    alignas(16) int32_t col[32];
    for (int i = 0; i < n; i += 4) {
        put4(dst + i, vshrq_n_s32(vaddq_s32(vld1q_s32(top + i), dc3), 2));
        vst1q_s32(col + i, vshrq_n_s32(vaddq_s32(vld1q_s32(left + i), dc3), 2));
    }
    for (int y = 1; y < n; y++)
        dst[y * stride] = static_cast<T>(col[y]);
    // Must come last: the vector store of the first row has already put the one-sided blend into
    // dst[0], and the corner needs both neighbours.
    dst[0] = static_cast<T>((left[0] + 2 * dc + top[0] + 2) >> 2);
}

// Horizontal modes are predicted as columns into tmp and stored transposed;
// a fixed size lets the compiler unroll the copy.
template <int N> void store_transposed(uint8_t *dst, ptrdiff_t stride, const uint8_t *tmp)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++)
            dst[i * stride + j] = tmp[j * N + i];
}

// Angular prediction of 8-bit samples in 16-bit lanes, 8 (or 4) a step:
// (a * (32 - f) + b * f + 16) >> 5 stays below 2^16 for 8-bit references.
// r holds the references the block reads: r[lo + 1 .. n] for negative
// angles, r[0 .. 2n] otherwise (no lane outside these is stored).
void ipred_ang_8(uint8_t *dst, ptrdiff_t stride, const uint16_t *r, int n, int mode, int angle)
{
    // Packed n x n buffer for the horizontal modes, where line j is column j of the block.
    // Vertical modes write straight to dst.
    alignas(16) uint8_t tmp[32 * 32];
    const bool vertical = mode >= 18;
    for (int j = 0; j < n; j++) {
        const int pos = (j + 1) * angle;
        const int idx = pos >> 5, fact = pos & 31;
        // The first reference of line j. For negative angles idx goes below -1, so p can point
        // before r, into the projected side references.
        const uint16_t *p = r + idx + 1;
        uint8_t *out = vertical ? dst + j * stride : tmp + j * n;
        if (n == 4) {
            uint16x4_t v = vld1_u16(p);
            // The weights sum to 32, so with 8-bit references the total is at most 32 * 255 = 8160
            // before rounding. vrshr supplies the + 16. With fact == 0 the line is a plain copy
            // and the second load is skipped.
            if (fact)
                v = vrshr_n_u16(vmla_n_u16(vmul_n_u16(v, static_cast<uint16_t>(32 - fact)), vld1_u16(p + 1),
                                           static_cast<uint16_t>(fact)),
                                5);
            const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(vcombine_u16(v, v))), 0);
            std::memcpy(out, &w, 4);
            continue;
        }
        for (int i = 0; i < n; i += 8) {
            uint16x8_t v = vld1q_u16(p + i);
            if (fact)
                v = vrshrq_n_u16(vmlaq_n_u16(vmulq_n_u16(v, static_cast<uint16_t>(32 - fact)), vld1q_u16(p + i + 1),
                                             static_cast<uint16_t>(fact)),
                                 5);
            // A plain truncating narrow is enough, because an average of 8-bit references cannot
            // exceed 255.
            vst1_u8(out + i, vmovn_u16(v));
        }
    }
    // tmp has to be complete before this step, since every picture row takes one sample from each
    // of its lines.
    if (!vertical) {
        switch (n) {
        case 4: store_transposed<4>(dst, stride, tmp); break;
        case 8: store_transposed<8>(dst, stride, tmp); break;
        case 16: store_transposed<16>(dst, stride, tmp); break;
        default: store_transposed<32>(dst, stride, tmp); break;
        }
    }
}

// Planar of 8-bit samples in 16-bit lanes: the weighted sum is at most
// 2 * n * 255 + n < 2^15 for n <= 32.
void ipred_planar_8(uint8_t *dst, ptrdiff_t stride, const int *top, const int *left, int n, int log2n)
{
    static const uint16_t ramp[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    alignas(16) uint16_t t16[32];
    // The references arrive as int. Narrowing them once lets the loops below load them directly
    // into 16-bit lanes.
    for (int x = 0; x < n; x++)
        t16[x] = static_cast<uint16_t>(top[x]);
    const uint16_t tr = static_cast<uint16_t>(top[n]);
    if (n == 4) {
        const uint16x4_t xs = vld1_u16(ramp);
        const uint16x4_t wl = vsub_u16(vdup_n_u16(3), xs);
        // The top-right term depends on x alone, so for n = 4 it is computed once and shared by
        // the four rows.
        const uint16x4_t wr = vmul_n_u16(vadd_u16(xs, vdup_n_u16(1)), tr);
        const uint16x4_t t = vld1_u16(t16);
        for (int y = 0; y < 4; y++) {
            uint16x4_t a = vmla_n_u16(wr, wl, static_cast<uint16_t>(left[y]));
            a = vmla_n_u16(a, t, static_cast<uint16_t>(3 - y));
            // Adds the bottom-left term, constant along a row, together with the rounding n. The
            // shift by 3 then divides by the weight total of 8.
            a = vadd_u16(a, vdup_n_u16(static_cast<uint16_t>((y + 1) * left[n] + n)));
            a = vshr_n_u16(a, 3);
            const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(vmovn_u16(vcombine_u16(a, a))), 0);
            std::memcpy(dst + y * stride, &w, 4);
        }
        return;
    }
    for (int y = 0; y < n; y++) {
        // The part of the sum that does not change along the row: the bottom-left term plus the
        // rounding n.
        const uint16x8_t base = vdupq_n_u16(static_cast<uint16_t>((y + 1) * left[n] + n));
        const uint16_t ly = static_cast<uint16_t>(left[y]);
        const uint16_t wy = static_cast<uint16_t>(n - 1 - y);
        for (int x = 0; x < n; x += 8) {
            const uint16x8_t xs = vaddq_u16(vld1q_u16(ramp), vdupq_n_u16(static_cast<uint16_t>(x)));
            uint16x8_t a = vmulq_n_u16(vsubq_u16(vdupq_n_u16(static_cast<uint16_t>(n - 1)), xs), ly);
            a = vmlaq_n_u16(a, vaddq_u16(xs, vdupq_n_u16(1)), tr);
            a = vmlaq_n_u16(a, vld1q_u16(t16 + x), wy);
            a = vaddq_u16(a, base);
            // The immediate form of the shift needs a compile-time count, so the size picks one of
            // three: 4 for n = 8, 5 for 16 and 6 for 32, that is log2n + 1.
            a = log2n == 3 ? vshrq_n_u16(a, 4) : log2n == 4 ? vshrq_n_u16(a, 5) : vshrq_n_u16(a, 6);
            vst1_u8(dst + y * stride + x, vmovn_u16(a));
        }
    }
}

template <typename T>
void ipred_neon(T *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge, int bd)
{
    // Chooses the path by mode and sample type. DC serves both types; planar and angular use
    // 16-bit lanes for uint8_t and 32-bit lanes for uint16_t. bd matters just for the scalar call,
    // where the edge filter has to clip.
    if (mode == 1) {
        ipred_dc_neon(dst, stride, top, left, n, edge);
        return;
    }
    if (mode >= 2 && edge && (mode == 10 || mode == 26)) {
        // the filtered pure directions: the scalar form (edges only)
        arac_ipred<T>(dst, stride, top, left, n, mode, edge, bd);
        return;
    }
    int log2n = n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
    if constexpr (sizeof(T) == 1) {
        if (mode == 0) {
            ipred_planar_8(dst, stride, top, left, n, log2n);
            return;
        }
    }
    // Reached for uint16_t samples. They need 32-bit lanes: at 12 bits and n = 32 the weighted sum
    // can reach 64 * 4095 = 262080, beyond 16 bits.
    if (mode == 0) {
        static const int32_t ramp[4] = {0, 1, 2, 3};
        int32x4_t x0 = vld1q_s32(ramp);
        int32x4_t shift = vdupq_n_s32(-(log2n + 1));
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x += 4) {
                int32x4_t xs = vaddq_s32(x0, vdupq_n_s32(x));
                int32x4_t a = vmulq_n_s32(vsubq_s32(vdupq_n_s32(n - 1), xs), left[y]);
                a = vmlaq_n_s32(a, vaddq_s32(xs, vdupq_n_s32(1)), top[n]);
                a = vmlaq_n_s32(a, vld1q_s32(top + x), n - 1 - y);
                a = vaddq_s32(a, vdupq_n_s32((y + 1) * left[n] + n));
                // The negative count shifts right without rounding, which is correct here because
                // n has already been added.
                put4(dst + y * stride + x, vshlq_s32(a, shift));
            }
        return;
    }
    int angle = arac_tbl_intra_angle[mode];
    if constexpr (sizeof(T) == 1) {
        uint16_t rb[3 * 32 + 8];
        // r can be indexed from -32, for the projected side references, up to 2n = 64, for the
        // positive angles.
        uint16_t *r = rb + 32;
        const int *m8 = mode >= 18 ? top : left;
        const int *s8 = mode >= 18 ? left : top;
        for (int x = 0; x <= n; x++)
            r[x] = static_cast<uint16_t>(m8[x - 1]);
        if (angle < 0) {
            // The same projection as in arac_ipred, and it must stay equal to it. For n = 32, mode
            // 11, lo is -2 and r[-1] and r[-2] take s8[15] and s8[31].
            int lo = (n * angle) >> 5;
            if (lo < -1) {
                int inv = arac_tbl_intra_inv_angle[mode];
                for (int x = lo; x <= -1; x++)
                    r[x] = static_cast<uint16_t>(s8[-1 + ((x * inv + 128) >> 8)]);
            }
        } else {
            for (int x = n + 1; x <= 2 * n; x++)
                r[x] = static_cast<uint16_t>(m8[x - 1]);
        }
        ipred_ang_8(dst, stride, r, n, mode, angle);
        return;
    }
    int refbuf[3 * 32 + 8] = {};
    // Same layout as the 8-bit buffer, but in int, since the interpolation below works in 32-bit
    // lanes.
    int *ref = refbuf + 32;
    const int *main = mode >= 18 ? top : left;
    const int *side = mode >= 18 ? left : top;
    for (int x = 0; x <= n; x++)
        ref[x] = main[x - 1];
    if (angle < 0) {
        int lo = (n * angle) >> 5;
        if (lo < -1) {
            int inv = arac_tbl_intra_inv_angle[mode];
            for (int x = lo; x <= -1; x++)
                ref[x] = side[-1 + ((x * inv + 128) >> 8)];
        }
    } else {
        for (int x = n + 1; x <= 2 * n; x++)
            ref[x] = main[x - 1];
    }
    // Holds one predicted line of a horizontal mode, which is a picture column and has to be
    // scattered sample by sample.
    alignas(16) int32_t row[32];
    for (int j = 0; j < n; j++) {
        int pos = (j + 1) * angle;
        int idx = pos >> 5, fact = pos & 31;
        for (int i = 0; i < n; i += 4) {
            int32x4_t a = vld1q_s32(ref + i + idx + 1);
            int32x4_t v;
            if (fact) {
                int32x4_t b = vld1q_s32(ref + i + idx + 2);
                v = vmlaq_n_s32(vmulq_n_s32(a, 32 - fact), b, fact);
                v = vrshrq_n_s32(v, 5);
            } else {
                v = a;
            }
            if (mode >= 18)
                put4(dst + j * stride + i, v);
            else
                vst1q_s32(row + i, v);
        }
        // Line j becomes column j. The values are averages of the references, so the cast to T
        // loses nothing.
        if (mode < 18)
            for (int i = 0; i < n; i++)
                dst[i * stride + j] = static_cast<T>(row[i]);
    }
}

} // namespace

// Plain functions with a fixed sample type, so they can be declared in the header and match a
// function pointer type while the template stays private to this source.
void arac_ipred_8_neon(uint8_t *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge,
                       int bd)
{
    ipred_neon<uint8_t>(dst, stride, top, left, n, mode, edge, bd);
}

void arac_ipred_16_neon(uint16_t *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge,
                        int bd)
{
    ipred_neon<uint16_t>(dst, stride, top, left, n, mode, edge, bd);
}
