// NEON block kernels (through platform/simd: native on ARM, SIMDe
// elsewhere). Each gives the bytes of its portable reference in
// vk_portable.cpp.
#include <string.h>

#include <simd/neon.h>

#include "vdsp.h"
#include "vk_arith.h"

namespace vdsp::neon {

namespace {

// Implements each entry of the kernel table with NEON intrinsics, working on 8 or 16 lanes at a
// time. Coefficient kernels share one layout, a buffer of 384 int16 with 16 per row, in which
// these offsets locate the six blocks. Transforms load a block, transpose so that lanes run across
// rows, do the row pass, transpose back and do the column pass. Motion, deblocking and quantiser
// kernels are thin loops around small inline helpers in unnamed namespaces. There is no mutable
// shared state, so results depend on the arguments and constant tables alone. Widths, rounding and
// wrapping are chosen to match the portable kernels bit for bit.
const int kBlkOff[6] = {0, 8, 128, 136, 256, 264};
// Deblocking strength by quantiser, read through edge_strength, which limits the index to 31.
const uint8_t kStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                               7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

// 32-bit lane products that wrap, as NEON multiplies do. Where NEON is
// emulated the product is formed in 64 bits and narrowed (the same low
// 32 bits), since the emulation's own multiply overflows signed ints.
inline int32x4_t mul_n(int32x4_t a, int32_t c)
{
#if SIMD_NEON_NATIVE
    return vmulq_n_s32(a, c);
#else
    // The widening multiply handles two lanes at a time, and the narrowing move keeps the low 32
    // bits of each product without saturating.
    return vcombine_s32(vmovn_s64(vmull_n_s32(vget_low_s32(a), c)), vmovn_s64(vmull_n_s32(vget_high_s32(a), c)));
#endif
}
// Built on mul_n and not on the fused intrinsic, so that the product takes the wrapping path on
// emulated hosts too.
inline int32x4_t mla_n(int32x4_t acc, int32x4_t a, int32_t c) { return vaddq_s32(acc, mul_n(a, c)); }
inline int32x4_t mls_n(int32x4_t acc, int32x4_t a, int32_t c) { return vsubq_s32(acc, mul_n(a, c)); }

// 8x8 transpose of int16 rows r[0..7].
void transpose8x8_s16(int16x8_t r[8])
{
    // Three rounds of exchanges: single elements between neighbouring rows, then pairs of
    // elements, then 64-bit halves. After the first round a0.val[0] holds the even columns of rows
    // 0 and 1, and a0.val[1] the odd ones.
    const int16x8x2_t a0 = vtrnq_s16(r[0], r[1]), a1 = vtrnq_s16(r[2], r[3]);
    const int16x8x2_t a2 = vtrnq_s16(r[4], r[5]), a3 = vtrnq_s16(r[6], r[7]);
    const int32x4x2_t b0 = vtrnq_s32(vreinterpretq_s32_s16(a0.val[0]), vreinterpretq_s32_s16(a1.val[0]));
    const int32x4x2_t b1 = vtrnq_s32(vreinterpretq_s32_s16(a0.val[1]), vreinterpretq_s32_s16(a1.val[1]));
    const int32x4x2_t b2 = vtrnq_s32(vreinterpretq_s32_s16(a2.val[0]), vreinterpretq_s32_s16(a3.val[0]));
    const int32x4x2_t b3 = vtrnq_s32(vreinterpretq_s32_s16(a2.val[1]), vreinterpretq_s32_s16(a3.val[1]));
    // The last round joins halves of the upper and lower four rows: low halves give output rows 0
    // to 3 and high halves rows 4 to 7. Transposing twice restores the input, which idct relies
    // on.
    auto lo = [](int32x4_t x, int32x4_t y) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(x), vget_low_s32(y)));
    };
    auto hi = [](int32x4_t x, int32x4_t y) {
        return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(x), vget_high_s32(y)));
    };
    r[0] = lo(b0.val[0], b2.val[0]);
    r[1] = lo(b1.val[0], b3.val[0]);
    r[2] = lo(b0.val[1], b2.val[1]);
    r[3] = lo(b1.val[1], b3.val[1]);
    r[4] = hi(b0.val[0], b2.val[0]);
    r[5] = hi(b1.val[0], b3.val[0]);
    r[6] = hi(b0.val[1], b2.val[1]);
    r[7] = hi(b1.val[1], b3.val[1]);
}

// 4x4 transpose of int32 rows.
void transpose4x4_s32(int32x4_t &a, int32x4_t &b, int32x4_t &c, int32x4_t &d)
{
    // The same scheme with two rounds. The arguments are references and are overwritten, so both
    // pairs are read before the first assignment.
    const int32x4x2_t ab = vtrnq_s32(a, b), cd = vtrnq_s32(c, d);
    a = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
    b = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
    c = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
    d = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
}

}  // namespace

// ---- border expansion ----

void edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride)
{
    // Repeats the first source byte of each row 32 times. Source and destination advance by the
    // same stride.
    for (int r = 0; r < rows; r++) {
        const uint8x16_t v = vdupq_n_u8(src[(ptrdiff_t)r * stride]);
        uint8_t *d = dst + (ptrdiff_t)r * stride;
        vst1q_u8(d, v);
        vst1q_u8(d + 16, v);
    }
}

void edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride)
{
    // The narrower variant writes 16 bytes per row.
    for (int r = 0; r < rows; r++)
        vst1q_u8(dst + (ptrdiff_t)r * stride, vdupq_n_u8(src[(ptrdiff_t)r * stride]));
}

void edge_hor_l(const uint8_t *src_row, uint8_t *dst, int width, int rows)
{
    // Copies one row downwards in strips 16 columns wide; destination rows are width bytes apart.
    // The loop works in whole strips, so a width that is not a multiple of 16 is rounded up.
    for (int x = 0; x < width; x += 16) {
        const uint8x16_t v = vld1q_u8(src_row + x);
        const int n = x == 0 ? rows : 32;
        for (int r = 0; r < n; r++)
            vst1q_u8(dst + (ptrdiff_t)r * width + x, v);
    }
}

void edge_hor_c(const uint8_t *src_row, uint8_t *dst, int width, int)
{
    for (int x = 0; x < width; x += 8) {
        const uint8x8_t v = vld1_u8(src_row + x);
        // The depth is fixed at 16 rows; the last parameter is unnamed and not read.
        for (int r = 0; r < 16; r++)
            vst1_u8(dst + (ptrdiff_t)r * width + x, v);
    }
}

// ---- reconstruction stores and block movers ----

void recon_cpy16x16_coef(const int16_t *coef, int stride, uint8_t *pic)
{
    // The narrowing saturates to a byte: -5 is stored as 0 and 300 as 255.
    for (int r = 0; r < 16; r++, coef += 16, pic += stride)
        vst1q_u8(pic, vcombine_u8(vqmovun_s16(vld1q_s16(coef)), vqmovun_s16(vld1q_s16(coef + 8))));
}

void recon_cpy8x8_coef(const int16_t *coef, int stride, uint8_t *pic)
{
    // The source steps 16 elements per row although 8 are used, because the block lies inside a
    // macroblock buffer.
    for (int r = 0; r < 8; r++, coef += 16, pic += stride)
        vst1_u8(pic, vqmovun_s16(vld1q_s16(coef)));
}

void recon_cpy8x8_pred(const uint8_t *pred, int stride, uint8_t *pic)
{
    for (int r = 0; r < 8; r++, pred += 16, pic += stride)
        vst1_u8(pic, vld1_u8(pred));
}

void recon_add8x8(const int16_t *res, const uint8_t *pred, int stride, uint8_t *pic)
{
    for (int r = 0; r < 8; r++, res += 16, pred += 16, pic += stride) {
        // The prediction is at most 255, so the widened unsigned value reads the same as signed.
        // The sum is clamped to a byte only afterwards: a residual of -20 on a prediction of 10
        // gives -10 and is stored as 0.
        const int16x8_t s = vaddq_s16(vld1q_s16(res), vreinterpretq_s16_u16(vmovl_u8(vld1_u8(pred))));
        vst1_u8(pic, vqmovun_s16(s));
    }
}

void copy16x16(int16_t *coef, const uint8_t *src, int stride)
{
    // Bytes are widened with zero extension, so coefficients start in the range 0 to 255. stride
    // applies to the source; coef rows are 16 apart.
    for (int r = 0; r < 16; r++, coef += 16, src += stride) {
        const uint8x16_t v = vld1q_u8(src);
        vst1q_s16(coef, vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v))));
        vst1q_s16(coef + 8, vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(v))));
    }
}

void copy8x8(int16_t *coef, const uint8_t *src, int stride)
{
    for (int r = 0; r < 8; r++, coef += 16, src += stride)
        vst1q_s16(coef, vreinterpretq_s16_u16(vmovl_u8(vld1_u8(src))));
}

void diff16x16(int16_t *coef, const uint8_t *cur, const uint8_t *pred, int stride)
{
    for (int r = 0; r < 16; r++, coef += 16, cur += stride, pred += 16) {
        const uint8x16_t c = vld1q_u8(cur), p = vld1q_u8(pred);
        // The widening subtraction wraps in 16 unsigned bits, and reading the result as signed
        // gives the true difference: 10 - 20 is 65526, which is -10.
        vst1q_s16(coef, vreinterpretq_s16_u16(vsubl_u8(vget_low_u8(c), vget_low_u8(p))));
        vst1q_s16(coef + 8, vreinterpretq_s16_u16(vsubl_u8(vget_high_u8(c), vget_high_u8(p))));
    }
}

void diff8x8(int16_t *coef, const uint8_t *cur, const uint8_t *pred, int stride)
{
    for (int r = 0; r < 8; r++, coef += 16, cur += stride, pred += 16)
        vst1q_s16(coef, vreinterpretq_s16_u16(vsubl_u8(vld1_u8(cur), vld1_u8(pred))));
}

// ---- H.263 inverse quantisation ----
// |L| >= 1024 saturates at any QP, so the products fit 16 unsigned bits
// once |L| is limited to 1024.

void dq_mb(int16_t *coef, int qp, int intra, int keep_dc)
{
    // Keeps the multiplier in the range for which the 16-bit products below are known to fit.
    qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
    // The loop over the whole buffer also overwrites the DC positions, so the intra DCs are set
    // aside first and written back afterwards.
    int16_t dc[6];
    if (intra)
        for (int b = 0; b < 6; b++)
            dc[b] = coef[kBlkOff[b]];
    // The magnitude is 2 * qp * |L| + qp, less 1 when qp is even; k is the part that does not
    // depend on L. With qp = 8 and L = 3 it is 48 + 7 = 55.
    const uint16x8_t k = vdupq_n_u16((uint16_t)((qp & 1) ? qp : qp - 1));
    // With the cap the largest value is 2 * 31 * 1024 + 31 = 63519, below 65536. At qp 1 a level
    // of 1024 already gives 2049, above the 2047 limit, so capping changes no result.
    const uint16x8_t cap = vdupq_n_u16(1024), top = vdupq_n_u16(2047);
    for (int i = 0; i < 384; i += 8) {
        const int16x8_t l = vld1q_s16(coef + i);
        // The absolute value of -32768 stays 0x8000, which reads as 32768 when unsigned and is
        // then capped like other large levels.
        const uint16x8_t a = vminq_u16(vreinterpretq_u16_s16(vabsq_s16(l)), cap);
        uint16x8_t rec = vminq_u16(vmlaq_n_u16(k, a, (uint16_t)(2 * qp)), top);
        // A zero level must stay zero; without the mask it would become k.
        rec = vandq_u16(rec, vmvnq_u16(vceqq_s16(l, vdupq_n_s16(0))));
        const int16x8_t pos = vreinterpretq_s16_u16(rec);
        // The sign is put back by selecting between the value and its negation, so the output
        // range is -2047 to 2047.
        vst1q_s16(coef + i, vbslq_s16(vcltq_s16(l, vdupq_n_s16(0)), vnegq_s16(pos), pos));
    }
    if (intra)
        for (int b = 0; b < 6; b++)
            coef[kBlkOff[b]] = keep_dc ? dc[b] : (int16_t)(dc[b] * 8);
}

// ---- inverse DCT: four rows or columns per step in 32-bit lanes ----

namespace {

// One pass over four lanes; col selects the column pass's scaling and
// rounding. in[k] holds input k of each lane.
template <bool Col>
void idct_1d(const int32x4_t in[8], int16x4_t out[8])
{
    // The row pass scales by 2^11 and shifts by 8, leaving three extra fraction bits. The column
    // pass scales by 2^8, drops three bits from its products and shifts by 14, which removes them
    // again. A lone DC of 100 becomes 800 after the rows and 13 after the columns.
    constexpr int kUp0 = Col ? 256 : 2048;
    // Half of the final divisor, 2^13 or 2^7, added once to the DC term. It spreads to all eight
    // outputs through the butterflies, so the final shifts round without further additions.
    const int32x4_t r0 = vdupq_n_s32(Col ? 8192 : 128);
    int32x4_t x0 = vaddq_s32(mul_n(in[0], kUp0), r0), x1 = mul_n(in[4], kUp0);
    int32x4_t x2 = in[6], x3 = in[2], x4 = in[1], x5 = in[7], x6 = in[5], x7 = in[3], x8;
    // Rounding for the shift by 3 in post; it is zero in the row pass, where post does nothing.
    const int32x4_t four = vdupq_n_s32(Col ? 4 : 0);
    auto post = [](int32x4_t v) { return Col ? vshrq_n_s32(v, 3) : v; };
    // Each rotation takes three multiplications instead of four by sharing one product. Expanded,
    // x4 becomes W1 * x4 + W7 * x5 and x5 becomes W7 * x4 - W1 * x5. Here x8 is formed from the
    // old values, so it must come before either is overwritten.
    x8 = vaddq_s32(mul_n(vaddq_s32(x4, x5), kW7), four);
    x4 = post(vaddq_s32(x8, mul_n(x4, kW1 - kW7)));
    x5 = post(vsubq_s32(x8, mul_n(x5, kW1 + kW7)));
    // The same trick for inputs 5 and 3: x6 becomes W5 * x6 + W3 * x7 and x7 becomes W3 * x6 - W5
    // * x7.
    x8 = vaddq_s32(mul_n(vaddq_s32(x6, x7), kW3), four);
    x6 = post(vsubq_s32(x8, mul_n(x6, kW3 - kW5)));
    x7 = post(vsubq_s32(x8, mul_n(x7, kW3 + kW5)));
    // The sum and difference of inputs 0 and 4 are taken here because x1 is reused as the shared
    // product of the next rotation.
    x8 = vaddq_s32(x0, x1);
    x0 = vsubq_s32(x0, x1);
    x1 = vaddq_s32(mul_n(vaddq_s32(x3, x2), kW6), four);
    x2 = post(vsubq_s32(x1, mul_n(x2, kW2 + kW6)));
    x3 = post(vaddq_s32(x1, mul_n(x3, kW2 - kW6)));
    x1 = vaddq_s32(x4, x6);
    x4 = vsubq_s32(x4, x6);
    x6 = vaddq_s32(x5, x7);
    x5 = vsubq_s32(x5, x7);
    x7 = vaddq_s32(x8, x3);
    x8 = vsubq_s32(x8, x3);
    x3 = vaddq_s32(x0, x2);
    x0 = vsubq_s32(x0, x2);
    const int32x4_t r128 = vdupq_n_s32(128);
    // 181 / 256 approximates 1 / sqrt(2); 128 rounds the shift by 8.
    x2 = vshrq_n_s32(vaddq_s32(mul_n(vaddq_s32(x4, x5), 181), r128), 8);
    x4 = vshrq_n_s32(vaddq_s32(mul_n(vsubq_s32(x4, x5), 181), r128), 8);
    constexpr int kShift = Col ? 14 : 8;
    // Outputs k and 7 - k are the sum and difference of the same two terms. The narrowing keeps
    // the low 16 bits and does not saturate.
    out[0] = vmovn_s32(vshrq_n_s32(vaddq_s32(x7, x1), kShift));
    out[1] = vmovn_s32(vshrq_n_s32(vaddq_s32(x3, x2), kShift));
    out[2] = vmovn_s32(vshrq_n_s32(vaddq_s32(x0, x4), kShift));
    out[3] = vmovn_s32(vshrq_n_s32(vaddq_s32(x8, x6), kShift));
    out[4] = vmovn_s32(vshrq_n_s32(vsubq_s32(x8, x6), kShift));
    out[5] = vmovn_s32(vshrq_n_s32(vsubq_s32(x0, x4), kShift));
    out[6] = vmovn_s32(vshrq_n_s32(vsubq_s32(x3, x2), kShift));
    out[7] = vmovn_s32(vshrq_n_s32(vsubq_s32(x7, x1), kShift));
}

// Both halves of an 8-lane pass: v[k] holds input k of lanes 0..7.
template <bool Col>
void idct_pass(int16x8_t v[8])
{
    int32x4_t lo[8], hi[8];
    for (int k = 0; k < 8; k++) {
        // Lanes are widened to 32 bits for the products, which makes two groups of four out of
        // eight.
        lo[k] = vmovl_s16(vget_low_s16(v[k]));
        hi[k] = vmovl_s16(vget_high_s16(v[k]));
    }
    int16x4_t olo[8], ohi[8];
    idct_1d<Col>(lo, olo);
    idct_1d<Col>(hi, ohi);
    for (int k = 0; k < 8; k++)
        v[k] = vcombine_s16(olo[k], ohi[k]);
}

}  // namespace

void idct(int16_t *blk)
{
    int16x8_t v[8];
    for (int r = 0; r < 8; r++)
        v[r] = vld1q_s16(blk + r * 16);
    transpose8x8_s16(v);  // v[k]: coefficient k of each row
    idct_pass<false>(v);  // v[k]: output k of each row
    transpose8x8_s16(v);  // v[j]: row j, lanes are columns
    idct_pass<true>(v);   // v[j]: output row j
    // Results are left as signed 16-bit values; clamping to pixels happens in the recon_ kernels.
    for (int r = 0; r < 8; r++)
        vst1q_s16(blk + r * 16, v[r]);
}

// ---- half-sample motion compensation ----

namespace {

// H and V say at compile time whether to step half a sample to the right or down. Samples are read
// one column or row beyond the block just for the directions that are on, so an interpolated block
// needs up to 9 by 9 source samples.
template <int H, int V>
void hpel8(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *dst)
{
    // The low bit of x and y is dropped here and not examined: the fraction comes from H and V.
    // The shift rounds down, so x = -1 starts at sample -1.
    const uint8_t *s = ref + (x >> 1) + (ptrdiff_t)(y >> 1) * rs;
    const bool down = rc == 1;
    // Rounding term for the four-sample average: a sum of 42 gives (42 + 2) >> 2 = 11, or (42 + 1)
    // >> 2 = 10 when rounding down.
    const uint16x8_t r2 = vdupq_n_u16(down ? 1 : 2);
    for (int r = 0; r < 8; r++, s += rs, dst += ds) {
        const uint8x8_t p00 = vld1_u8(s);
        uint8x8_t o;
        if (!H && !V) {
            o = p00;
        } else if (!H || !V) {
            const uint8x8_t p = vld1_u8(H ? s + 1 : s + rs);
            // The halving add drops the half and its rounding form rounds it up: 10 and 13 give 11
            // or 12. Both work without overflow in 8 bits.
            o = down ? vhadd_u8(p00, p) : vrhadd_u8(p00, p);
        } else {
            const uint16x8_t sum = vaddq_u16(vaddl_u8(p00, vld1_u8(s + 1)), vaddl_u8(vld1_u8(s + rs), vld1_u8(s + rs + 1)));
            o = vshrn_n_u16(vaddq_u16(sum, r2), 2);
        }
        vst1_u8(dst, o);
    }
}

// The 16-wide counterpart of hpel8, with the same rounding and the same extra column and row.
template <int H, int V>
void hpel16(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *dst)
{
    const uint8_t *s = ref + (x >> 1) + (ptrdiff_t)(y >> 1) * rs;
    const bool down = rc == 1;
    const uint16x8_t r2 = vdupq_n_u16(down ? 1 : 2);
    for (int r = 0; r < 16; r++, s += rs, dst += ds) {
        const uint8x16_t p00 = vld1q_u8(s);
        uint8x16_t o;
        if (!H && !V) {
            o = p00;
        } else if (!H || !V) {
            const uint8x16_t p = vld1q_u8(H ? s + 1 : s + rs);
            o = down ? vhaddq_u8(p00, p) : vrhaddq_u8(p00, p);
        } else {
            const uint8x16_t p10 = vld1q_u8(s + 1), p01 = vld1q_u8(s + rs), p11 = vld1q_u8(s + rs + 1);
            // Four bytes can add up to 1020, so each half is summed in 16 bits and the halves are
            // joined after narrowing.
            const uint16x8_t lo = vaddq_u16(vaddl_u8(vget_low_u8(p00), vget_low_u8(p10)),
                                            vaddl_u8(vget_low_u8(p01), vget_low_u8(p11)));
            const uint16x8_t hi = vaddq_u16(vaddl_u8(vget_high_u8(p00), vget_high_u8(p10)),
                                            vaddl_u8(vget_high_u8(p01), vget_high_u8(p11)));
            o = vcombine_u8(vshrn_n_u16(vaddq_u16(lo, r2), 2), vshrn_n_u16(vaddq_u16(hi, r2), 2));
        }
        vst1q_u8(dst, o);
    }
}

}  // namespace

// The digits in these names are H and then V.
void hpel8_00(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel8<0, 0>(ref, x, y, rc, rs, ds, d); }
void hpel8_01(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel8<0, 1>(ref, x, y, rc, rs, ds, d); }
void hpel8_10(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel8<1, 0>(ref, x, y, rc, rs, ds, d); }
void hpel8_11(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel8<1, 1>(ref, x, y, rc, rs, ds, d); }
void hpel16_00(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel16<0, 0>(ref, x, y, rc, rs, ds, d); }
void hpel16_01(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel16<0, 1>(ref, x, y, rc, rs, ds, d); }
void hpel16_10(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel16<1, 0>(ref, x, y, rc, rs, ds, d); }
void hpel16_11(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel16<1, 1>(ref, x, y, rc, rs, ds, d); }

// ---- quarter-sample filters ----
// e[d], d = 0..7, holds the tap samples s[k - 3 + d] of the eight (or
// sixteen) outputs k in its lanes.

namespace {

// Applies the taps -1, 3, -6, 20, 20, -6, 3, -1 by adding the samples that share a tap first. For
// byte input the sum lies between -3570 and 11730, so 16 bits are enough. The taps add up to 32,
// and 16 - rc rounds the later shift by 5; rc must already be 0 or 1.
inline int16x8_t qpel_sum(const uint8x8_t e[8], int rc)
{
    const int16x8_t c20 = vreinterpretq_s16_u16(vaddl_u8(e[3], e[4]));
    const int16x8_t c6 = vreinterpretq_s16_u16(vaddl_u8(e[2], e[5]));
    const int16x8_t c3 = vreinterpretq_s16_u16(vaddl_u8(e[1], e[6]));
    const int16x8_t c1 = vreinterpretq_s16_u16(vaddl_u8(e[0], e[7]));
    int16x8_t s = vmulq_n_s16(c20, 20);
    s = vmlsq_n_s16(s, c6, 6);
    s = vmlaq_n_s16(s, c3, 3);
    s = vsubq_s16(s, c1);
    return vaddq_s16(s, vdupq_n_s16((int16_t)(16 - rc)));
}

// avg: 0 plain, -1 with s[k] (e[3]), +1 with s[k + 1] (e[4]).
inline uint8x8_t qpel_out(const uint8x8_t e[8], int rc, int avg)
{
    // The shift saturates to a byte, as the negative taps allow overshoot: two centre samples of
    // 255 among zeros give 10216 >> 5 = 319, stored as 255.
    const uint8x8_t h = vqshrun_n_s16(qpel_sum(e, rc), 5);
    if (avg == 0)
        return h;
    const uint8x8_t s = avg < 0 ? e[3] : e[4];
    // The averaging step follows the same rounding choice as the filter: half is dropped when rc
    // is set and rounded up otherwise.
    return rc ? vhadd_u8(h, s) : vrhadd_u8(h, s);
}

// One row of N outputs from the mirrored window of N + 1 samples.
template <int N>
void qpel_row(const uint8_t *src, uint8_t *dst, int rc, int avg)
{
    // N + 7 bytes are used, 23 at most. The last load, at k = 8 and d = 7, ends exactly at byte
    // 23.
    uint8_t e[32];
    memcpy(e + 3, src, N + 1);
    // Samples outside the block are mirrored with the border sample repeated: s[-1] = s[0], s[-2]
    // = s[1], s[-3] = s[2], and likewise after s[N]. The filter thus depends on just the N + 1
    // samples copied above.
    e[2] = e[3];
    e[1] = e[4];
    e[0] = e[5];
    e[N + 4] = e[N + 3];
    e[N + 5] = e[N + 2];
    e[N + 6] = e[N + 1];
    for (int k = 0; k < N; k += 8) {
        uint8x8_t t[8];
        for (int d = 0; d < 8; d++)
            t[d] = vld1_u8(e + k + d);
        vst1_u8(dst + k, qpel_out(t, rc, avg));
    }
}

template <int N>
void qpel_hor(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc, int avg)
{
    // Turns the rounding control into 0 or 1, as qpel_sum subtracts it; values other than 1 count
    // as 0.
    rc = rc == 1;
    // The 16-wide filters write rows 16 bytes apart whatever dst_stride is passed, which matches
    // the packed tmp buffer in qpel_pred.
    if (N == 16)
        dst_stride = 16;
    // N + 1 rows are filtered when the result feeds a vertical pass; a different count means N
    // rows.
    const int rows = count == N + 1 ? N + 1 : N;
    for (int r = 0; r < rows; r++)
        qpel_row<N>(src + (ptrdiff_t)r * src_stride, dst + (ptrdiff_t)r * dst_stride, rc, avg);
}

template <int N>
void qpel_ver(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int rc, int avg)
{
    rc = rc == 1;
    if (N == 16)
        dst_stride = 16;
    // Row i of the mirrored window, i = -3 .. N + 3.
    const uint8_t *row[N + 7];
    // Mirroring is done on row pointers, so no samples are copied. Pointers go to source rows 0 to
    // N, and the six outer entries repeat rows near the border in the same pattern as in qpel_row.
    for (int i = 0; i <= N; i++)
        row[i + 3] = src + (ptrdiff_t)i * src_stride;
    row[2] = row[3];
    row[1] = row[4];
    row[0] = row[5];
    row[N + 4] = row[N + 3];
    row[N + 5] = row[N + 2];
    row[N + 6] = row[N + 1];
    for (int k = 0; k < N; k++)
        for (int c = 0; c < N; c += 8) {
            // Output row k uses rows k to k + 7 of the window. Since source rows are reread for
            // later outputs, dst must not overlap src.
            uint8x8_t t[8];
            for (int d = 0; d < 8; d++)
                t[d] = vld1_u8(row[k + d] + c);
            vst1_u8(dst + (ptrdiff_t)k * dst_stride + c, qpel_out(t, rc, avg));
        }
}

}  // namespace

void qpel8_hor(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<8>(d, s, ds, ss, n, rc, 0); }
void qpel8_hor_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<8>(d, s, ds, ss, n, rc, -1); }
void qpel8_hor_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<8>(d, s, ds, ss, n, rc, 1); }
// The vertical filters ignore the count argument and produce N rows.
void qpel8_ver(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<8>(d, s, ds, ss, rc, 0); }
void qpel8_ver_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<8>(d, s, ds, ss, rc, -1); }
void qpel8_ver_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<8>(d, s, ds, ss, rc, 1); }
void qpel16_hor(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<16>(d, s, ds, ss, n, rc, 0); }
void qpel16_hor_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<16>(d, s, ds, ss, n, rc, -1); }
void qpel16_hor_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<16>(d, s, ds, ss, n, rc, 1); }
void qpel16_ver(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<16>(d, s, ds, ss, rc, 0); }
void qpel16_ver_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<16>(d, s, ds, ss, rc, -1); }
void qpel16_ver_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<16>(d, s, ds, ss, rc, 1); }

// ---- H.263 deblocking filter: eight positions per step ----

namespace {

// x / 2^n with truncation toward zero: negative lanes gain 2^n - 1 first.
template <int N>
inline int16x8_t div_pow2_trunc(int16x8_t x)
{
    // The sign shift gives all ones for negative lanes, and the logical shift leaves 2^N - 1 of
    // that. For N = 3, -9 becomes (-9 + 7) >> 3 = -1, where a plain shift would give -2.
    const int16x8_t bias = vreinterpretq_s16_u16(vshrq_n_u16(vreinterpretq_u16_s16(vshrq_n_s16(x, 15)), 16 - N));
    return vshrq_n_s16(vaddq_s16(x, bias), N);
}

// Filters eight positions; a, b before the edge, c, d after it.
void deblock8(uint8x8_t &a, uint8x8_t &b, uint8x8_t &c, uint8x8_t &d, int strength)
{
    const int16x8_t A = vreinterpretq_s16_u16(vmovl_u8(a)), B = vreinterpretq_s16_u16(vmovl_u8(b));
    const int16x8_t C = vreinterpretq_s16_u16(vmovl_u8(c)), D = vreinterpretq_s16_u16(vmovl_u8(d));
    const int16x8_t zero = vdupq_n_s16(0);
    // The step across the edge is (A - 4B + 4C - D) / 8, truncated toward zero. The numerator is
    // at most 1275 in magnitude, so 16 bits are enough.
    const int16x8_t dv = div_pow2_trunc<3>(vaddq_s16(vsubq_s16(A, D), vshlq_n_s16(vsubq_s16(C, B), 2)));
    const int16x8_t ad = vabsq_s16(dv);
    // The correction grows with the step up to strength, then falls back to zero at twice
    // strength, so that strong edges are kept. With strength 4, a step of 3 corrects by 3, a step
    // of 6 by 2, and a step of 8 by nothing.
    const int16x8_t ramp = vshlq_n_s16(vmaxq_s16(vsubq_s16(ad, vdupq_n_s16((int16_t)strength)), zero), 1);
    const int16x8_t d1m = vmaxq_s16(vsubq_s16(ad, ramp), zero);
    const int16x8_t d1 = vbslq_s16(vcltq_s16(dv, zero), vnegq_s16(d1m), d1m);
    // The outer samples move by at most half of the inner correction.
    const int16x8_t lim = vshrq_n_s16(d1m, 1);
    const int16x8_t d2 = vminq_s16(vmaxq_s16(div_pow2_trunc<2>(vsubq_s16(A, D)), vnegq_s16(lim)), lim);
    // No saturation is needed for a and d: d2 is at most a quarter of A - D and has its sign, so
    // both move toward each other and stay within a byte. b and c can leave the range and are
    // clamped.
    a = vmovn_u16(vreinterpretq_u16_s16(vsubq_s16(A, d2)));
    b = vqmovun_s16(vaddq_s16(B, d1));
    c = vqmovun_s16(vsubq_s16(C, d1));
    d = vmovn_u16(vreinterpretq_u16_s16(vaddq_s16(D, d2)));
}

// Only the upper end is limited; callers pass a nonzero value taken from one byte, so the index is
// not negative.
inline int edge_strength(int qp) { return kStrength[qp > 31 ? 31 : qp]; }

// Eight rows across a vertical edge at column p: four interleaved bytes
// per row gathered into lanes and scattered back.
void deblock_cols8(uint8_t *p, int stride, int strength)
{
    // Each lane load replaces one lane and keeps the others, so the vectors need a defined
    // starting value.
    uint8x8x4_t v = {{vdup_n_u8(0), vdup_n_u8(0), vdup_n_u8(0), vdup_n_u8(0)}};
    // The four samples across the edge start two columns to its left.
    uint8_t *q = p - 2;
// The intrinsic needs a compile-time lane number, hence a macro written out eight times and not a
// loop.
#define LD(l) v = vld4_lane_u8(q + (ptrdiff_t)(l) * stride, v, l)
    LD(0); LD(1); LD(2); LD(3); LD(4); LD(5); LD(6); LD(7);
#undef LD
    deblock8(v.val[0], v.val[1], v.val[2], v.val[3], strength);
// Stores four bytes per row, leaving pixels beyond the filtered columns unwritten.
#define ST(l) vst4_lane_u8(q + (ptrdiff_t)(l) * stride, v, l)
    ST(0); ST(1); ST(2); ST(3); ST(4); ST(5); ST(6); ST(7);
#undef ST
}

}  // namespace

// Filters horizontal edges: rows 0 and 8 of a luma block, or row 0 alone for chroma. Two rows
// above and two rows from the edge down are read and rewritten.
void filt_hor(uint8_t *p, int qp_pair, int stride, int luma)
{
    const int len = luma ? 16 : 8;
    for (int e = 0; e < (luma ? 2 : 1); e++) {
        // One quantiser byte per edge, lowest first, and zero skips the edge. For luma, 0x0A00
        // leaves the edge at row 0 alone and filters the one at row 8 with quantiser 10, strength
        // 5.
        const int qp = (qp_pair >> (8 * e)) & 0xFF;
        if (!qp)
            continue;
        const int st = edge_strength(qp);
        uint8_t *q = p + (ptrdiff_t)8 * e * stride;
        for (int i = 0; i < len; i += 8) {
            uint8x8_t a = vld1_u8(q + i - 2 * stride), b = vld1_u8(q + i - stride);
            uint8x8_t c = vld1_u8(q + i), d = vld1_u8(q + i + stride);
            deblock8(a, b, c, d, st);
            vst1_u8(q + i - 2 * stride, a);
            vst1_u8(q + i - stride, b);
            vst1_u8(q + i, c);
            vst1_u8(q + i + stride, d);
        }
    }
}

// The counterpart for vertical edges, at columns 0 and 8 for luma and column 0 for chroma, with
// the same quantiser bytes. Eight rows are handled per call of deblock_cols8.
void filt_ver(uint8_t *p, int qp_pair, int stride, int luma)
{
    const int len = luma ? 16 : 8;
    for (int e = 0; e < (luma ? 2 : 1); e++) {
        const int qp = (qp_pair >> (8 * e)) & 0xFF;
        if (!qp)
            continue;
        const int st = edge_strength(qp);
        for (int i = 0; i < len; i += 8)
            deblock_cols8(p + 8 * e + (ptrdiff_t)i * stride, stride, st);
    }
}

// ---- forward DCT ----
// Row pass in 32-bit lanes; the column pass keeps its sums in 32 bits
// (they fit for any int16 input) and forms every product as a widening
// 32x32->64 multiply-accumulate, narrowing only after the final shift.

namespace {

// Row pass over four rows: in[k] input k of each lane, out[k] output k.
void fdct_rows(const int32x4_t x[8], int32x4_t X[8])
{
    // Sums of mirrored inputs feed the even outputs and differences the odd ones.
    const int32x4_t t0 = vaddq_s32(x[0], x[7]), t7 = vsubq_s32(x[0], x[7]);
    const int32x4_t t1 = vaddq_s32(x[1], x[6]), t6 = vsubq_s32(x[1], x[6]);
    const int32x4_t t2 = vaddq_s32(x[2], x[5]), t5 = vsubq_s32(x[2], x[5]);
    const int32x4_t t3 = vaddq_s32(x[3], x[4]), t4 = vsubq_s32(x[3], x[4]);
    const int32x4_t t10 = vaddq_s32(t0, t3), t13 = vsubq_s32(t0, t3);
    const int32x4_t t11 = vaddq_s32(t1, t2), t12 = vsubq_s32(t1, t2);
    // 724 / 1024 approximates 1 / sqrt(2). The shift rounds down and happens before the later
    // sums, so its place affects the result bits.
    const int32x4_t P = vshrq_n_s32(mul_n(vsubq_s32(t6, t5), 724), 10);
    const int32x4_t Q = vshrq_n_s32(mul_n(vaddq_s32(t6, t5), 724), 10);
    const int32x4_t a = vaddq_s32(t4, P), b = vsubq_s32(t4, P), c = vaddq_s32(t7, Q), d = vsubq_s32(t7, Q);
    // Row outputs carry a scale of 2^9. The plain sums get it by shifting, the others through
    // constants that already include it.
    X[0] = vshlq_n_s32(vaddq_s32(t10, t11), 9);
    X[4] = vshlq_n_s32(vsubq_s32(t10, t11), 9);
    // A rotation with a shared product: X[2] is 277 * t12 + 669 * t13, and X[6] is 277 * t13 - 669
    // * t12. The pairs below work in the same way.
    int32x4_t z = mul_n(vaddq_s32(t12, t13), 277);
    X[2] = mla_n(z, t13, 392);
    X[6] = mls_n(z, t12, 946);
    z = mul_n(vaddq_s32(a, c), 141);
    X[1] = mla_n(z, c, 569);
    X[7] = mls_n(z, a, 851);
    z = mul_n(vaddq_s32(b, d), 602);
    X[5] = mls_n(z, d, 200);
    X[3] = mls_n(z, b, 1004);
}

// (p * u + q * v) >> 21 over two lanes, in 64 bits.
template <int Shift>
inline int32x2_t mac2(int32x2_t p, int32_t u, int32x2_t q, int32_t v)
{
    // Row results can reach 2^27 in magnitude, so a product with these constants would not fit in
    // 32 bits.
    return vshrn_n_s64(vmlal_n_s32(vmull_n_s32(p, u), q, v), Shift);
}

// Column pass over two lanes (columns) of 32-bit row results.
void fdct_cols2(const int32x2_t x[8], int32x2_t X[8])
{
    const int32x2_t t0 = vadd_s32(x[0], x[7]), t7 = vsub_s32(x[0], x[7]);
    const int32x2_t t1 = vadd_s32(x[1], x[6]), t6 = vsub_s32(x[1], x[6]);
    const int32x2_t t2 = vadd_s32(x[2], x[5]), t5 = vsub_s32(x[2], x[5]);
    const int32x2_t t3 = vadd_s32(x[3], x[4]), t4 = vsub_s32(x[3], x[4]);
    const int32x2_t t10 = vadd_s32(t0, t3), t13 = vsub_s32(t0, t3);
    const int32x2_t t11 = vadd_s32(t1, t2), t12 = vsub_s32(t1, t2);
    const int32x2_t P = vshrn_n_s64(vmull_n_s32(vsub_s32(t6, t5), 724), 10);
    const int32x2_t Q = vshrn_n_s64(vmull_n_s32(vadd_s32(t6, t5), 724), 10);
    const int32x2_t a = vadd_s32(t4, P), b = vsub_s32(t4, P), c = vadd_s32(t7, Q), d = vsub_s32(t7, Q);
    // Removes the row scale of 2^9 and a further factor of 8. A flat block of 10 gives 80 * 512 =
    // 40960 per row, and 8 * 40960 >> 12 = 80.
    X[0] = vshrn_n_s64(vaddl_s32(t10, t11), 12);
    X[4] = vshrn_n_s64(vsubl_s32(t10, t11), 12);
    // The row pass's rotations with the shared product multiplied out. The constants add another
    // 2^9, so the shift is 21 and not 12.
    X[2] = mac2<21>(t12, 277, t13, 277 + 392);
    X[6] = mac2<21>(t12, 277 - 946, t13, 277);
    X[1] = mac2<21>(a, 141, c, 141 + 569);
    X[7] = mac2<21>(a, 141 - 851, c, 141);
    X[5] = mac2<21>(b, 602, d, 602 - 200);
    X[3] = mac2<21>(b, 602 - 1004, d, 602);
}

}  // namespace

void fdct(int16_t *blk)
{
    int16x8_t v[8];
    for (int r = 0; r < 8; r++)
        v[r] = vld1q_s16(blk + r * 16);
    transpose8x8_s16(v);  // v[k]: sample k of each row
    int32x4_t lo[8], hi[8], Xlo[8], Xhi[8];
    for (int k = 0; k < 8; k++) {
        lo[k] = vmovl_s16(vget_low_s16(v[k]));
        hi[k] = vmovl_s16(vget_high_s16(v[k]));
    }
    fdct_rows(lo, Xlo);  // Xlo[k]: output k of rows 0-3
    fdct_rows(hi, Xhi);  // rows 4-7
    // Transpose to rows: R[j] (columns 0-3) and S[j] (columns 4-7) of row j.
    int32x4_t R[8], S[8];
    // The row pass leaves one output index per vector with rows in the lanes; the column pass
    // needs one row per vector. Each pass of this loop turns four rows, splitting them into left
    // and right halves.
    for (int q = 0; q < 2; q++) {
        const int32x4_t *X = q ? Xhi : Xlo;
        int32x4_t a = X[0], b = X[1], c = X[2], d = X[3];
        transpose4x4_s32(a, b, c, d);
        R[4 * q + 0] = a, R[4 * q + 1] = b, R[4 * q + 2] = c, R[4 * q + 3] = d;
        a = X[4], b = X[5], c = X[6], d = X[7];
        transpose4x4_s32(a, b, c, d);
        S[4 * q + 0] = a, S[4 * q + 1] = b, S[4 * q + 2] = c, S[4 * q + 3] = d;
    }
    // Four columns at a time, as two pairs, narrowed and stored by row.
    for (int half = 0; half < 2; half++) {
        const int32x4_t *rows = half ? S : R;
        int32x2_t lo[8], hi[8], Xlo2[8], Xhi2[8];
        for (int j = 0; j < 8; j++) {
            // The 64-bit products allow two columns per vector, so each group of four is split
            // again.
            lo[j] = vget_low_s32(rows[j]);
            hi[j] = vget_high_s32(rows[j]);
        }
        fdct_cols2(lo, Xlo2);
        fdct_cols2(hi, Xhi2);
        for (int k = 0; k < 8; k++)
            vst1_s16(blk + k * 16 + 4 * half, vmovn_s32(vcombine_s32(Xlo2[k], Xhi2[k])));
    }
}

// ---- H.263 encoder quantiser: eight coefficients per step ----

int q_mb(int16_t *coef, int intra, int qp, uint8_t *dc_only)
{
    qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
    // The reciprocal of the divisor 2 * qp, found at index 2 * qp - 1. With qp at most 31 the
    // index is at most 61, inside the 64 entries.
    const uint32_t R = q_recip[2 * qp - 1];
    // Inter coefficients lose qp / 2 before the division, which widens the zero zone: 50 at qp 10
    // gives (50 - 5) / 20 = 2. Intra ones are divided as they are.
    const uint16x8_t dead = vdupq_n_u16((uint16_t)(intra == 1 ? 0 : qp / 2));
    // Makes up for a reciprocal that was rounded down. At qp 3 the entry is 357913941, and 6 times
    // that is 2 short of 2^31; without this term 6 / 6 would give 0.
    const uint64x2_t half = vdupq_n_u64(1u << 14);
    const uint16x8_t limit = vdupq_n_u16(127);
    // Lane 0 of row 0 is the DC; the AC test leaves it out.
    const uint16x8_t ac_row0 = vsetq_lane_u16(0, vdupq_n_u16(0xFFFF), 0);
    int cbp = 0;
    for (int b = 0; b < 6; b++) {
        int16_t *blk = coef + kBlkOff[b];
        // Saved because the loop overwrites row 0, and the intra DC is quantised differently from
        // the AC values.
        const int dc_in = blk[0];
        uint16x8_t ac_any = vdupq_n_u16(0);
        for (int r = 0; r < 8; r++) {
            int16_t *row = blk + r * 16;
            const int16x8_t v = vld1q_s16(row);
            const uint16x8_t a = vreinterpretq_u16_s16(vabsq_s16(v));  // |-32768| reads as 32768
            // Where a is below the dead zone, the subtraction on the next line wraps to a large
            // number; this mask later forces those levels to zero.
            const uint16x8_t live = vcgeq_u16(a, dead);
            const uint16x8_t m = vsubq_u16(a, dead);
            const uint32x4_t m_lo = vmovl_u16(vget_low_u16(m)), m_hi = vmovl_u16(vget_high_u16(m));
            // The products need 64 bits, so eight coefficients are divided as four pairs.
            const uint32x2_t l0 = vshrn_n_u64(vmlal_n_u32(half, vget_low_u32(m_lo), R), 31);
            const uint32x2_t l1 = vshrn_n_u64(vmlal_n_u32(half, vget_high_u32(m_lo), R), 31);
            const uint32x2_t l2 = vshrn_n_u64(vmlal_n_u32(half, vget_low_u32(m_hi), R), 31);
            const uint32x2_t l3 = vshrn_n_u64(vmlal_n_u32(half, vget_high_u32(m_hi), R), 31);
            uint16x8_t level = vcombine_u16(vqmovn_u32(vcombine_u32(l0, l1)), vqmovn_u32(vcombine_u32(l2, l3)));
            // Levels are limited to 127 before the sign is put back, so they range from -127 to
            // 127.
            level = vandq_u16(vminq_u16(level, limit), live);
            const int16x8_t sl = vreinterpretq_s16_u16(level);
            vst1q_s16(row, vbslq_s16(vcltq_s16(v, vdupq_n_s16(0)), vnegq_s16(sl), sl));
            // Collects the bits of all levels of the block, so a single test after the loop tells
            // whether an AC level is nonzero.
            ac_any = vorrq_u16(ac_any, r == 0 ? vandq_u16(level, ac_row0) : level);
        }
        // Reduces eight lanes to one by taking maxima: a halving, then two pairwise steps. The
        // result is zero only if all lanes were.
        uint16x4_t m4 = vmax_u16(vget_low_u16(ac_any), vget_high_u16(ac_any));
        m4 = vpmax_u16(m4, m4);
        m4 = vpmax_u16(m4, m4);
        const int ac_nz = vget_lane_u16(m4, 0) != 0;
        int coded, flag;
        if (intra == 1) {
            // The intra DC is divided by 8 with rounding and kept within 1 to 254: 1000 gives 1004
            // >> 3 = 125. It replaces the level the loop stored, and it does not count towards the
            // coded bit.
            const int dc = (dc_in + 4) >> 3;
            blk[0] = (int16_t)(dc < 1 ? 1 : dc > 254 ? 254 : dc);
            coded = ac_nz;
            flag = !ac_nz;
        } else {
            // An inter DC is an ordinary level, so it counts as coded. The flag is set when it is
            // the only nonzero level; an all-zero block gets neither.
            coded = ac_nz || blk[0];
            flag = blk[0] && !ac_nz;
        }
        // Block 0 goes to bit 5 and block 5 to bit 0, the order in which s263_idct_mb tests them.
        if (coded)
            cbp |= 1 << (5 - b);
        dc_only[b] = (uint8_t)flag;
    }
    return cbp;
}

// ---- SAD and the B-VOP average ----

namespace {
// Adds the lanes in widening pairs, 16 to 32 to 64 bits, so the total cannot overflow on the way.
inline int sum_u16(uint16x8_t v)
{
    const uint32x4_t s = vpaddlq_u16(v);
    const uint64x2_t t = vpaddlq_u32(s);
    return (int)(vgetq_lane_u64(t, 0) + vgetq_lane_u64(t, 1));
}
}  // namespace

int sad16x16(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    // Each lane takes two differences per row, at most 32 * 255 = 8160 over 16 rows, so 16-bit
    // lanes do not overflow.
    uint16x8_t acc = vdupq_n_u16(0);
    for (int r = 0; r < 16; r++, a += stride_a, b += stride_b) {
        const uint8x16_t x = vld1q_u8(a), y = vld1q_u8(b);
        acc = vaddq_u16(acc, vabdl_u8(vget_low_u8(x), vget_low_u8(y)));
        acc = vaddq_u16(acc, vabdl_u8(vget_high_u8(x), vget_high_u8(y)));
    }
    return sum_u16(acc);
}

int sad8x8(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    // One difference per lane and row gives at most 8 * 255 = 2040.
    uint16x8_t acc = vdupq_n_u16(0);
    for (int r = 0; r < 8; r++, a += stride_a, b += stride_b)
        acc = vaddq_u16(acc, vabdl_u8(vld1_u8(a), vld1_u8(b)));
    return sum_u16(acc);
}

void pred_avg(uint8_t *dst, const uint8_t *src)
{
    // Averages a whole packed macroblock, 256 luma and 128 chroma bytes, into dst. Halves round
    // up: 3 and 4 give 4.
    for (int i = 0; i < 384; i += 16)
        vst1q_u8(dst + i, vrhaddq_u8(vld1q_u8(dst + i), vld1q_u8(src + i)));
}

}  // namespace vdsp::neon
