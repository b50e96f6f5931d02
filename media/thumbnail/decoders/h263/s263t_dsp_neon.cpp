// NEON forms of the H.263 thumbnail kernels (SIMDe off ARM); each equals
// its scalar reference in s263t_dsp_c.cpp byte for byte.
#include <simd/neon.h>

#include "s263t_dsp.h"

namespace {

// Transposes eight rows of eight 16-bit values.
inline void transpose8(int16x8_t r[8])
{
    // Works in three widening steps: pairs of 16-bit lanes, then pairs of 32-bit lanes, then
    // 64-bit halves. After the second step b02.val[0] holds column 0 in its low half and column 4
    // in its high half, which is why r[0] and r[4] are built from the same vectors.
    const int16x8x2_t a01 = vtrnq_s16(r[0], r[1]), a23 = vtrnq_s16(r[2], r[3]);
    const int16x8x2_t a45 = vtrnq_s16(r[4], r[5]), a67 = vtrnq_s16(r[6], r[7]);
    const int32x4x2_t b02 = vtrnq_s32(vreinterpretq_s32_s16(a01.val[0]), vreinterpretq_s32_s16(a23.val[0]));
    const int32x4x2_t b13 = vtrnq_s32(vreinterpretq_s32_s16(a01.val[1]), vreinterpretq_s32_s16(a23.val[1]));
    const int32x4x2_t b46 = vtrnq_s32(vreinterpretq_s32_s16(a45.val[0]), vreinterpretq_s32_s16(a67.val[0]));
    const int32x4x2_t b57 = vtrnq_s32(vreinterpretq_s32_s16(a45.val[1]), vreinterpretq_s32_s16(a67.val[1]));
    r[0] = vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(b02.val[0]), vget_low_s32(b46.val[0])));
    r[4] = vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(b02.val[0]), vget_high_s32(b46.val[0])));
    r[1] = vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(b13.val[0]), vget_low_s32(b57.val[0])));
    r[5] = vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(b13.val[0]), vget_high_s32(b57.val[0])));
    r[2] = vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(b02.val[1]), vget_low_s32(b46.val[1])));
    r[6] = vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(b02.val[1]), vget_high_s32(b46.val[1])));
    r[3] = vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(b13.val[1]), vget_low_s32(b57.val[1])));
    r[7] = vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(b13.val[1]), vget_high_s32(b57.val[1])));
}

// Same weights as the scalar file; a change on one side alone breaks the byte-for-byte match.
constexpr int32_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// One 1-D pass over four lanes; kRow selects the row pass's scaling and
// rounding, else the column pass's. v[k] holds input k.
// Wrapping 32-bit lane arithmetic, done on unsigned lanes: the same
// instructions on ARM, and no signed overflow in SIMDe's portable forms.
inline int32x4_t add(int32x4_t a, int32x4_t b)
{
    return vreinterpretq_s32_u32(vaddq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b)));
}
inline int32x4_t sub(int32x4_t a, int32x4_t b)
{
    return vreinterpretq_s32_u32(vsubq_u32(vreinterpretq_u32_s32(a), vreinterpretq_u32_s32(b)));
}
inline int32x4_t mul(int32x4_t a, int32_t c)
{
#if SIMD_NEON_NATIVE
    // The low 32 bits of a product are the same for signed and unsigned operands, so negative
    // lanes come out right.
    return vreinterpretq_s32_u32(vmulq_n_u32(vreinterpretq_u32_s32(a), uint32_t(c)));
#else
    // SIMDe multiplies unsigned lanes as signed ones.
    uint32_t v[4];
    vst1q_u32(v, vreinterpretq_u32_s32(a));
    for (uint32_t &x : v) x *= uint32_t(c);
    return vreinterpretq_s32_u32(vld1q_u32(v));
#endif
}
// The statements follow idct_row and idct_col of the scalar file step by step, because the places
// where rounding and shifts happen decide the last bit of the result. Outputs are left unshifted;
// idct_pass scales and narrows them.
template <bool kRow> inline void idct_1d(const int32x4_t v[8], int32x4_t o[8])
{
    int32x4_t x0, x1, x2, x3, x4, x5, x6, x7, x8;
    if (kRow) {
        // The left shift drops high bits just as the scalar code's unsigned shift does, so
        // oversized coefficients wrap alike.
        x1 = vshlq_n_s32(v[4], 11);
        x0 = add(vshlq_n_s32(v[0], 11), vdupq_n_s32(128));
    } else {
        x1 = vshlq_n_s32(v[4], 8);
        x0 = add(vshlq_n_s32(v[0], 8), vdupq_n_s32(8192));
    }
    x2 = v[6];
    x3 = v[2];
    x4 = v[1];
    x5 = v[7];
    x6 = v[5];
    x7 = v[3];
    // Zero in the row pass, so the same expressions serve both passes: only the column pass rounds
    // and shifts its products by 3.
    const int32x4_t r4 = vdupq_n_s32(kRow ? 0 : 4);
    x8 = add(mul(add(x4, x5), W7), r4);
    x4 = add(x8, mul(x4, W1 - W7));
    x5 = sub(x8, mul(x5, W1 + W7));
    x8 = add(mul(add(x6, x7), W3), r4);
    x6 = sub(x8, mul(x6, W3 - W5));
    x7 = sub(x8, mul(x7, W3 + W5));
    // Brings the column products down to the 2^8 scale of x0 and x1 before they are combined.
    if (!kRow) {
        x4 = vshrq_n_s32(x4, 3);
        x5 = vshrq_n_s32(x5, 3);
        x6 = vshrq_n_s32(x6, 3);
        x7 = vshrq_n_s32(x7, 3);
    }
    x8 = add(x0, x1);
    x0 = sub(x0, x1);
    x1 = add(mul(add(x3, x2), W6), r4);
    x2 = sub(x1, mul(x2, W2 + W6));
    x3 = add(x1, mul(x3, W2 - W6));
    if (!kRow) {
        x2 = vshrq_n_s32(x2, 3);
        x3 = vshrq_n_s32(x3, 3);
    }
    // The sums are taken before x4 and x5 are overwritten by the differences, so these lines
    // cannot be reordered.
    x1 = add(x4, x6);
    x4 = sub(x4, x6);
    x6 = add(x5, x7);
    x5 = sub(x5, x7);
    x7 = add(x8, x3);
    x8 = sub(x8, x3);
    x3 = add(x0, x2);
    x0 = sub(x0, x2);
    const int32x4_t r128 = vdupq_n_s32(128);
    // x2 has to be computed first, as the next line replaces x4.
    x2 = vshrq_n_s32(add(mul(add(x4, x5), 181), r128), 8);
    x4 = vshrq_n_s32(add(mul(sub(x4, x5), 181), r128), 8);
    o[0] = add(x7, x1);
    o[1] = add(x3, x2);
    o[2] = add(x0, x4);
    o[3] = add(x8, x6);
    o[4] = sub(x8, x6);
    o[5] = sub(x0, x4);
    o[6] = sub(x3, x2);
    o[7] = sub(x7, x1);
}

template <bool kRow> inline void idct_pass(int16x8_t r[8])
{
    // The products need 32 bits, so each vector of eight values is widened into two halves of four
    // that run through the same pass separately.
    int32x4_t lo[8], hi[8], olo[8], ohi[8];
    for (int k = 0; k < 8; ++k) {
        lo[k] = vmovl_s16(vget_low_s16(r[k]));
        hi[k] = vmovl_s16(vget_high_s16(r[k]));
    }
    idct_1d<kRow>(lo, olo);
    idct_1d<kRow>(hi, ohi);
    for (int k = 0; k < 8; ++k) {
        if (kRow) {
            // The row results are kept in 16 bits, wrapping.
            r[k] = vcombine_s16(vmovn_s32(vshrq_n_s32(olo[k], 8)), vmovn_s32(vshrq_n_s32(ohi[k], 8)));
        } else {
            // Clamping to -256..255 happens before narrowing, so vmovn_s32 loses nothing here. In
            // the row branch the same instruction wraps like the scalar cast, and a saturating
            // narrow there would differ on large input.
            const int32x4_t lo_c = vminq_s32(vmaxq_s32(vshrq_n_s32(olo[k], 14), vdupq_n_s32(-256)), vdupq_n_s32(255));
            const int32x4_t hi_c = vminq_s32(vmaxq_s32(vshrq_n_s32(ohi[k], 14), vdupq_n_s32(-256)), vdupq_n_s32(255));
            r[k] = vcombine_s16(vmovn_s32(lo_c), vmovn_s32(hi_c));
        }
    }
}

void idct_neon(int16_t *blk, int pitch)
{
    int16x8_t r[8];
    for (int k = 0; k < 8; ++k) r[k] = vld1q_s16(blk + k * pitch);
    // The pass works across vectors, with r[k] as input k of eight transforms at once. Transposing
    // turns the rows into that layout, and the second transpose restores it for the columns. The
    // scalar shortcut for rows with only a DC has no counterpart, because the full computation
    // gives the same values.
    transpose8(r);
    idct_pass<true>(r);
    transpose8(r);
    idct_pass<false>(r);
    for (int k = 0; k < 8; ++k) vst1q_s16(blk + k * pitch, r[k]);
}

void dc_fill_neon(int16_t *blk, int pitch, int16_t value)
{
    const int16x8_t v = vdupq_n_s16(value);
    for (int k = 0; k < 8; ++k) vst1q_s16(blk + k * pitch, v);
}

void copy16_neon(uint8_t *dst, int stride, const int16_t *src, int pitch)
{
    for (int r = 0; r < 16; ++r) {
        // The narrowing saturates signed values to 0..255, as sat8 does: -5 becomes 0 and 300
        // becomes 255.
        const uint8x8_t a = vqmovun_s16(vld1q_s16(src + r * pitch));
        const uint8x8_t b = vqmovun_s16(vld1q_s16(src + r * pitch + 8));
        vst1q_u8(dst + r * stride, vcombine_u8(a, b));
    }
}

void copy8_neon(uint8_t *dst, int stride, const int16_t *src, int pitch)
{
    // Exactly eight bytes per row are stored, so pixels right of the block are not written.
    for (int r = 0; r < 8; ++r) vst1_u8(dst + r * stride, vqmovun_s16(vld1q_s16(src + r * pitch)));
}

// Truncating division of 16-bit lanes by 2^s.
template <int s> inline int16x8_t div_pow2(int16x8_t v)
{
    // A plain arithmetic shift rounds down, so negative lanes first get 2^s - 1 added. For s = 3,
    // -9 becomes -2 and then -1, as -9 / 8 does in C++; without the bias it would be -2.
    const int16x8_t bias = vshrq_n_s16(v, 15); // -1 for negative lanes
    const int16x8_t add = vandq_s16(bias, vdupq_n_s16((1 << s) - 1));
    return vshrq_n_s16(vaddq_s16(v, add), s);
}

// Filters eight lines at once; a, b, c, d are the pixels across the edge.
inline void filter8(uint8x8_t &a8, uint8x8_t &b8, uint8x8_t &c8, uint8x8_t &d8, int strength)
{
    const int16x8_t A = vreinterpretq_s16_u16(vmovl_u8(a8)), B = vreinterpretq_s16_u16(vmovl_u8(b8));
    const int16x8_t C = vreinterpretq_s16_u16(vmovl_u8(c8)), D = vreinterpretq_s16_u16(vmovl_u8(d8));
    // Equals A - 4B + 4C - D from filter_line. Its size is at most 255 + 4 * 255 = 1275, well
    // inside 16 bits.
    const int16x8_t t = vaddq_s16(vsubq_s16(A, D), vshlq_n_s16(vsubq_s16(C, B), 2));
    const int16x8_t dd = div_pow2<3>(t);
    const int16x8_t ad = vabsq_s16(dd);
    const int16x8_t st = vdupq_n_s16(int16_t(strength));
    // The next two lines compute the scalar code's m, the correction that rises to strength and
    // falls back to zero at twice strength.
    const int16x8_t over = vmaxq_s16(vsubq_s16(ad, st), vdupq_n_s16(0));
    const int16x8_t m = vmaxq_s16(vsubq_s16(ad, vshlq_n_s16(over, 1)), vdupq_n_s16(0));
    const uint16x8_t neg = vcltq_s16(dd, vdupq_n_s16(0));
    // The mask is all ones where dd is negative, so those lanes take -m and the others m.
    const int16x8_t d1 = vbslq_s16(neg, vnegq_s16(m), m);
    const int16x8_t lim = vshrq_n_s16(m, 1);
    const int16x8_t d2 = vminq_s16(vmaxq_s16(div_pow2<2>(vsubq_s16(A, D)), vnegq_s16(lim)), lim);
    b8 = vqmovun_s16(vaddq_s16(B, d1));
    c8 = vqmovun_s16(vsubq_s16(C, d1));
    // Saturation never acts on a and d, as d2 is at most a quarter of A - D and moves them toward
    // each other; the result equals the scalar code's plain casts.
    a8 = vqmovun_s16(vsubq_s16(A, d2));
    d8 = vqmovun_s16(vaddq_s16(D, d2));
}

void edge_h_neon(uint8_t *p, int stride, int strength, int len)
{
    // Lines are handled in groups of eight, so len must be a multiple of 8; another length would
    // filter pixels past its end.
    for (int x = 0; x < len; x += 8) {
        uint8_t *q = p + x;
        uint8x8_t a = vld1_u8(q - 2 * stride), b = vld1_u8(q - stride), c = vld1_u8(q), d = vld1_u8(q + stride);
        filter8(a, b, c, d, strength);
        vst1_u8(q - 2 * stride, a);
        vst1_u8(q - stride, b);
        vst1_u8(q, c);
        vst1_u8(q + stride, d);
    }
}

void edge_v_neon(uint8_t *p, int stride, int strength, int len)
{
    for (int y = 0; y < len; y += 8) {
        // q starts two pixels left of the edge, so columns 0 to 3 are the a, b, c and d of
        // filter8.
        uint8_t *q = p + y * stride - 2;
        // Gather the four columns of eight lines, filter, put them back.
        uint8_t tmp[4][8];
        // Going through tmp limits reads and writes to the four pixels of each line; whole-vector
        // stores would also rewrite their neighbours.
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 4; ++k) tmp[k][r] = q[r * stride + k];
        uint8x8x4_t cols;
        for (int k = 0; k < 4; ++k) cols.val[k] = vld1_u8(tmp[k]);
        filter8(cols.val[0], cols.val[1], cols.val[2], cols.val[3], strength);
        for (int k = 0; k < 4; ++k) vst1_u8(tmp[k], cols.val[k]);
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 4; ++k) q[r * stride + k] = tmp[k][r];
    }
}

// The order must follow the fields of s263t_dsp, as in kRef.
const s263t_dsp kSimd = {idct_neon, dc_fill_neon, copy16_neon, copy8_neon, edge_h_neon, edge_v_neon};

} // namespace

extern "C" const s263t_dsp *s263t_dsp_simd(void) { return &kSimd; }

// The table a decoder uses: the NEON kernels where the CPU runs them,
// else the scalar ones (SIMDe's emulation is for testing the NEON code).
extern "C" const s263t_dsp *s263t_dsp_best(void) { return SIMD_NEON_NATIVE ? &kSimd : s263t_dsp_ref(); }
