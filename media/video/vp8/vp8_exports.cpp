// The exported kernels and tables of the VP8 module: vector fills and
// chroma vectors, the prediction kernels and their tables, reconstruction,
// the row extension, the byte fill, the branch-count kernels and the frame
// buffer. The pixel work runs on the decoder's kernel table.
#include <string.h>

#include <vidcodec/svp8d.h>
#include <vidcodec/vcodec_shared_kernels.h>
#include <vornscmn/scmn.h>

#include "vp8_dsp.h"

namespace {

inline int16_t uv_sum(int s, int full_pixel)
{
    // Divides by 8 on the magnitude, so halves round away from zero on both sides: 12 gives 2 and
    // -12 gives -2, where (-12 + 4) >> 3 would give -1.
    const int a = s < 0 ? -s : s;
    int v = (a + 4) >> 3;
    v = s < 0 ? -v : v;
    // Clearing the three fraction bits rounds toward minus infinity, so -3 becomes -8, not 0.
    return (int16_t)(full_pixel ? v & ~7 : v);
}

inline int probability(uint32_t c0, uint32_t c1)
{
    // The share of c0 in 256ths, rounded to nearest and computed in 64 bits so large counts do not
    // overflow. Counts 3 and 1 give (768 + 2) / 4 = 192, and no counts at all give the even 128.
    const uint64_t t = (uint64_t)c0 + c1;
    if (!t)
        return 128;
    const uint64_t p = ((uint64_t)c0 * 256 + t / 2) / t;
    // Kept within 1..255: a branch that was never seen still gets a nonzero probability, and 256
    // would not fit the byte that probs() stores.
    return p < 1 ? 1 : p > 255 ? 255 : (int)p;
}

void probs(const uint32_t *counts, uint8_t *out, int n)
{
    for (int i = 0; i < n; i++)
        out[i] = (uint8_t)probability(counts[2 * i], counts[2 * i + 1]);
}

// The unnamed vector arguments keep the signature that the svp8_mc_fn tables need. One stride
// serves both source and destination.
void mc_copy(const uint8_t *src, int, int, int stride, uint8_t *dst, int h, int w)
{
    for (int y = 0; y < h; y++)
        memcpy(dst + (ptrdiff_t)y * stride, src + (ptrdiff_t)y * stride, (size_t)w);
}

inline int sat16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// Products of the inverse DCT: v * 20091 >> 16 and v * 35468 >> 16.
inline int mul_c(int v) { return (v * 20091) >> 16; }
// Taking 65536 off the factor and adding v back gives the same result with a factor that fits 16
// signed bits: v = 100 gives 100 - 46 = 54, as does (100 * 35468) >> 16.
inline int mul_s(int v) { return v + ((v * (35468 - 65536)) >> 16); }

// One pass of the inverse DCT over four values a stride apart.
inline void idct_pass(const int16_t *in, int16_t *out, int step)
{
    const int x0 = in[0], x1 = in[step], x2 = in[2 * step], x3 = in[3 * step];
    // Sums saturate at 16 bits here, while idct4x4_add in vp8_dsp.cpp wraps them, so the two can
    // differ once an intermediate value leaves that range.
    const int a1 = sat16(x0 + x2), b1 = sat16(x0 - x2);
    const int c1 = sat16(mul_s(x1) - sat16(x3 + mul_c(x3)));
    const int d1 = sat16(sat16(x1 + mul_c(x1)) + mul_s(x3));
    out[0] = (int16_t)sat16(a1 + d1);
    out[step] = (int16_t)sat16(b1 + c1);
    out[2 * step] = (int16_t)sat16(b1 - c1);
    out[3 * step] = (int16_t)sat16(a1 - d1);
}

void idct_residual(const int16_t *in, int16_t *out)
{
    int16_t t[16];
    // Columns first with a step of 4, then rows with a step of 1. The order matters because each
    // pass truncates its products.
    for (int i = 0; i < 4; i++)
        idct_pass(in + i, t + i, 4);
    for (int i = 0; i < 4; i++)
        idct_pass(t + 4 * i, out + 4 * i, 1);
    // The final rounding is done here, so the output can go straight to res_add.
    for (int i = 0; i < 16; i++)
        out[i] = (int16_t)((out[i] + 4) >> 3);
}

// Builds the blimit argument of the edge kernels: level 20 and limit 10 give 50. The kernel table
// takes at most 254, so callers have to keep the sum within that.
inline int edge_limit(const uint8_t *level, const uint8_t *limit) { return 2 * *level + *limit; }

}  // namespace

// Gives a function a second exported name for the same code. The target must be defined in this
// source file under its unmangled name, hence the use inside extern "C".
#define ALIAS(canonical) __attribute__((alias(#canonical)))

extern "C" {

void svp8_mc_propagate_mv16(const svp8_mv *src, svp8_mv *dst)
{
    // Copied first, so src may point into the dst array being overwritten.
    const svp8_mv v = *src;
    for (int i = 0; i < 16; i++)
        dst[i] = v;
}

void propagate_mv_loop16(svp8_mv *dst, const svp8_mv *src) { svp8_mc_propagate_mv16(src, dst); }

void svp8_mc_propagate_mv8(const svp8_mv *src, svp8_mv *dst)
{
    const svp8_mv v = *src;
    for (int i = 0; i < 8; i++)
        dst[i] = v;
}

void svp8_build_uv_sum(const svp8_mv *a0, const svp8_mv *a1, const svp8_mv *a2, const svp8_mv *a3, svp8_mv *u,
                       svp8_mv *v, int full_pixel)
{
    for (int k = 0; k < 2; k++) {
        // Each pass takes one vector from each of the four inputs, at index 0 and then 2, and U
        // and V get the same result. Rows 3, 5, 4 and 6 sum to 18, which uv_sum turns into 2.
        const int r = a0[2 * k].row + a1[2 * k].row + a2[2 * k].row + a3[2 * k].row;
        const int c = a0[2 * k].col + a1[2 * k].col + a2[2 * k].col + a3[2 * k].col;
        const svp8_mv m = {uv_sum(r, full_pixel), uv_sum(c, full_pixel)};
        u[k] = m;
        v[k] = m;
    }
}

void svp8_build_uv_set(int row, int col, svp8_mv *dst, int full_pixel)
{
    // In full-pixel mode the low three bits are dropped, so 13 becomes 8 and -3 becomes -8.
    // Otherwise the mask changes nothing.
    const int mask = full_pixel ? ~7 : ~0;
    const svp8_mv m = {(int16_t)(row & mask), (int16_t)(col & mask)};
    for (int i = 0; i < 4; i++)
        dst[i] = m;
}

void svp8_mc_nxn_6t_00(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h, int w)
{
    mc_copy(src, mv_col, mv_row, stride, dst, h, w);
}

void svp8_mc_nxn_2t_00(const uint8_t *, int, int, int, uint8_t *, int, int) ALIAS(svp8_mc_nxn_6t_00);

void svp8_mc_nxn_6t_nn(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h, int w)
{
    // Only the eighth-pel fraction of the vector is used, so src must already point at the
    // whole-pixel position. For negative vectors & 7 still gives the forward fraction: -3 becomes
    // 5. The kernel takes width before height, unlike this function.
    vp8::dsp().sixtap(src, stride, dst, stride, w, h, mv_col & 7, mv_row & 7);
}

void svp8_mc_nxn_2t_nn(const uint8_t *src, int mv_col, int mv_row, int stride, uint8_t *dst, int h, int w)
{
    vp8::dsp().bilinear(src, stride, dst, stride, w, h, mv_col & 7, mv_row & 7);
}

// Entry 0 ignores the vector and copies, entry 1 filters, so entry 1 is needed as soon as either
// component has a fraction.
const svp8_mc_fn svp8_mc_6t[2] = {svp8_mc_nxn_6t_00, svp8_mc_nxn_6t_nn};
const svp8_mc_fn svp8_mc_2t[2] = {svp8_mc_nxn_2t_00, svp8_mc_nxn_2t_nn};

// Adds n x n blocks to the prediction at dst. It pairs with svp8_itdq_4x4, which fills residuals
// for blocks with a count above 1; for the others the value in dc is used and residuals is not
// read.
void svp8_recon(int16_t *coeffs, const int16_t *residuals, const int16_t *dc, uint8_t *dst, const uint8_t *eobs,
                int n, int stride, int width)
{
    const vp8::Dsp &k = vp8::dsp();
    // A single block advances dst by 4, so the step back at the end of the row must be 4 whatever
    // width was passed.
    if (n == 1)
        width = 4;
    for (int by = 0; by < n; by++) {
        for (int bx = 0; bx < n; bx++) {
            if (*eobs > 1) {
                k.res_add(residuals, dst, stride);
            } else {
                k.idct_dc_add(*dc, dst, stride);
                // Such a block can have just its first coefficient set, so this resets it. Blocks
                // with more were already zeroed by svp8_itdq_4x4.
                coeffs[0] = 0;
            }
            dst += 4;
            coeffs += 16;
            residuals += 16;
            dc++;
            eobs++;
        }
        // After a row dst has moved 4 * n pixels right, so width must equal that: for n = 4 and
        // width 16 this lands on the first block of the next row.
        dst += (ptrdiff_t)4 * stride - width;
    }
}

void svp8_recon_y_offset(const int16_t *coeffs, const int16_t *factors, int16_t *dc_out)
{
    // Dequantizes the first coefficient of each of 16 consecutive blocks, using just the DC
    // factor.
    for (int k = 0; k < 16; k++)
        dc_out[k] = (int16_t)(coeffs[16 * k] * factors[0]);
}

void svp8_recon_uv_offset(const int16_t *coeffs, const int16_t *factors, int16_t *dc_out, int offset)
{
    // The offset counts coefficients, not blocks: 320 starts at block 20.
    for (int k = 0; k < 4; k++)
        dc_out[k] = (int16_t)(coeffs[offset + 16 * k] * factors[0]);
}

void svp8d_pred_mul_offset(const int16_t *, const int16_t *, int16_t *, int) ALIAS(svp8_recon_uv_offset);

void svp8_expand_mb_row_loop(uint8_t *y, uint8_t *u, uint8_t *v)
{
    uint8_t *p[3] = {y, u, v};
    // Each pointer is one past the last pixel of its row. That pixel, q[-1], is repeated into the
    // next four, which must be writable.
    for (uint8_t *q : p)
        q[0] = q[1] = q[2] = q[3] = q[-1];
}

void svp8d_extend_mb_row_loop(uint8_t *, uint8_t *, uint8_t *) ALIAS(svp8_expand_mb_row_loop);

void *vp8u_memset(void *dst, int value, size_t size) { return vp8::dsp().fill(dst, value, size); }

void branch_ct_init(uint32_t *counts, int n)
{
    // Each entry is a pair of 32-bit counts, so n = 3 clears 24 bytes. Without the test a negative
    // n would turn into a huge size.
    if (n > 0)
        vp8::dsp().fill(counts, 0, (size_t)n * 2 * sizeof *counts);
}

void branch_ct_sum(const uint32_t *counts, int n, uint32_t *totals, uint32_t *numerators)
{
    for (int i = 0; i < n; i++) {
        const uint32_t c0 = counts[2 * i], c1 = counts[2 * i + 1];
        totals[i] = c0 + c1;
        // Numerator over total is the quotient that probability() computes, before its clamp. The
        // caller divides and has to handle a zero total. The 32-bit product is exact while c0 is
        // below 2^24.
        numerators[i] = 256 * c0 + (c0 + c1) / 2;
    }
}

void branch_ct_loop8(const uint32_t *counts, uint8_t *p) { probs(counts, p, 8); }
void branch_ct_loop4(const uint32_t *counts, uint8_t *p) { probs(counts, p, 4); }
void branch_ct_loop2(const uint32_t *counts, uint8_t *p) { probs(counts, p, 2); }

int branch_ct_loop(const uint32_t *counts, uint8_t *p, int n)
{
    if (n <= 0)
        return 0;
    int left = n;
    // Splits n into groups of 8, then 4, then 2. For n = 15 that covers 14 entries.
    for (; left >= 8; left -= 8, counts += 16, p += 8)
        branch_ct_loop8(counts, p);
    if (left & 4) {
        branch_ct_loop4(counts, p);
        counts += 8;
        p += 4;
    }
    if (left & 2)
        branch_ct_loop2(counts, p);
    // Returns 1 when a last odd entry was not handled and is left to the caller.
    return n & 1;
}

void svp8_frmbuf_free(svp8_frmbuf *f)
{
    if (!f)
        return;
    scmn_mfree_align32(f->fb.alloc_y);
    scmn_mfree_align32(f->fb.alloc_cb);
    scmn_mfree_align32(f->fb.alloc_cr);
    // Clears the plane pointers too, so svp8_frmbuf_expand returns at once on a freed buffer.
    vp8u_memset(f, 0, sizeof *f);
}

int svp8_frmbuf_alloc(svp8_frmbuf *f, int width, int height)
{
    if (!f)
        return -1;
    // Done before the size check, so a rejected size also leaves a cleared record. Planes that f
    // still owns would be lost here, so free them first.
    vp8u_memset(f, 0, sizeof *f);
    if (width < 1 || height < 1 || width > VCODEC_MAX_SIDE || height > VCODEC_MAX_SIDE)
        return -1;
    // Rounds up to whole macroblocks: 175 x 143 becomes 176 x 144, with chroma planes of 88 x 72.
    const int w = (width + 15) & ~15, h = (height + 15) & ~15;
    frmbuf &b = f->fb;
    b.width = w;
    b.height = h;
    b.width_c = w / 2;
    b.height_c = h / 2;
    b.stride_y = w + 2 * VCODEC_BORDER_Y;
    b.stride_c = w / 2 + 2 * VCODEC_BORDER_C;
    b.alloc_y = (uint8_t *)scmn_malloc_align32((int)b.stride_y * (h + 2 * VCODEC_BORDER_Y));
    b.alloc_cb = (uint8_t *)scmn_malloc_align32((int)b.stride_c * (h / 2 + 2 * VCODEC_BORDER_C));
    b.alloc_cr = (uint8_t *)scmn_malloc_align32((int)b.stride_c * (h / 2 + 2 * VCODEC_BORDER_C));
    // If one allocation fails, the planes that were obtained are released and the record is
    // cleared, so the caller has nothing to free.
    if (!b.alloc_y || !b.alloc_cb || !b.alloc_cr) {
        svp8_frmbuf_free(f);
        return -1;
    }
    // The visible plane starts one border down and one border in. These pointers are for pixel
    // access; freeing needs the alloc_ ones.
    b.y = b.alloc_y + VCODEC_BORDER_Y * b.stride_y + VCODEC_BORDER_Y;
    b.cb = b.alloc_cb + VCODEC_BORDER_C * b.stride_c + VCODEC_BORDER_C;
    b.cr = b.alloc_cr + VCODEC_BORDER_C * b.stride_c + VCODEC_BORDER_C;
    return 0;
}

// Left then right columns over all rows, then the top and bottom border
// rows from the widened first and last rows.
void svp8_frmbuf_expand(svp8_frmbuf *f)
{
    if (!f || !f->fb.alloc_y)
        return;
    const frmbuf &b = f->fb;
    const int by = VCODEC_BORDER_Y, bc = VCODEC_BORDER_C;
    svp8_expand_frm_edge_ver_l(b.y, b.y - by, b.height, b.stride_y);
    svp8_expand_frm_edge_ver_l(b.y + b.width - 1, b.y + b.width, b.height, b.stride_y);
    // Starts in the left border, not at the first pixel, so the corners are filled from columns
    // the two calls above have just written.
    svp8_expand_frm_edge_hor_l(b.y - by, b.alloc_y, b.stride_y, by);
    uint8_t *last = b.y - by + (ptrdiff_t)(b.height - 1) * b.stride_y;
    svp8_expand_frm_edge_hor_l(last, last + b.stride_y, b.stride_y, by);
    for (int i = 0; i < 2; i++) {
        uint8_t *o = i ? b.cr : b.cb, *base = i ? b.alloc_cr : b.alloc_cb;
        svp8_expand_frm_edge_ver_c(o, o - bc, b.height_c, b.stride_c);
        svp8_expand_frm_edge_ver_c(o + b.width_c - 1, o + b.width_c, b.height_c, b.stride_c);
        svp8_expand_frm_edge_hor_c(o - bc, base, b.stride_c, bc);
        uint8_t *lc = o - bc + (ptrdiff_t)(b.height_c - 1) * b.stride_c;
        svp8_expand_frm_edge_hor_c(lc, lc + b.stride_c, b.stride_c, bc);
    }
}

void svp8_mbloop_filt_ver_edge_luma(uint8_t *p, int stride, const uint8_t *level, const uint8_t *limit,
                                    const uint8_t *thresh, int)
{
    // The level, limit and threshold are each read from the first byte behind their pointer, and
    // the last parameter is unused.
    vp8::dsp().mb_v_y(p, stride, edge_limit(level, limit), *limit, *thresh);
}

void svp8_mbloop_filt_hor_edge_luma(uint8_t *p, int stride, const uint8_t *level, const uint8_t *limit,
                                    const uint8_t *thresh, int)
{
    vp8::dsp().mb_h_y(p, stride, edge_limit(level, limit), *limit, *thresh);
}

void svp8_mbloop_filt_vh_edge_luma(uint8_t *p, int stride, const uint8_t *level, const uint8_t *limit,
                                   const uint8_t *thresh)
{
    const vp8::Dsp &k = vp8::dsp();
    const int e = edge_limit(level, limit);
    // The horizontal edge must come second: near the corner it reads pixels that the vertical edge
    // has changed.
    k.mb_v_y(p, stride, e, *limit, *thresh);
    k.mb_h_y(p, stride, e, *limit, *thresh);
}

void svp8_mbloop_filt_ver_edge_chroma(uint8_t *u, int stride, const uint8_t *level, const uint8_t *limit,
                                      const uint8_t *thresh, uint8_t *v)
{
    vp8::dsp().mb_v_uv(u, v, stride, edge_limit(level, limit), *limit, *thresh);
}

void svp8_mbloop_filt_hor_edge_chroma(uint8_t *u, int stride, const uint8_t *level, const uint8_t *limit,
                                      const uint8_t *thresh, uint8_t *v)
{
    vp8::dsp().mb_h_uv(u, v, stride, edge_limit(level, limit), *limit, *thresh);
}

void svp8_mbloop_filt_vh_edge_chroma(uint8_t *u, int stride, const uint8_t *level, const uint8_t *limit,
                                     const uint8_t *thresh, uint8_t *v)
{
    const vp8::Dsp &k = vp8::dsp();
    const int e = edge_limit(level, limit);
    k.mb_v_uv(u, v, stride, e, *limit, *thresh);
    k.mb_h_uv(u, v, stride, e, *limit, *thresh);
}

void svp8_itdq_mul16_block(int16_t *dst, const int16_t *src, const int16_t *factors)
{
    // Products are cut to 16 bits. Each element is read before it is written, so dst may be the
    // same array as src.
    for (int i = 0; i < 16; i++)
        dst[i] = (int16_t)(src[i] * factors[i]);
}

void svp8_itdq_4x4(int16_t *coeffs, const int16_t *factors, const int16_t *dc, const uint8_t *eobs, int count,
                   int keep_dc, int16_t *residuals)
{
    for (int b = 0; b < count; b++, coeffs += 16, residuals += 16) {
        // Blocks with at most a DC are skipped: their residuals stay unwritten and their
        // coefficients remain, and svp8_recon handles both through its DC path.
        if (eobs[b] <= 1)
            continue;
        int16_t q[16];
        svp8_itdq_mul16_block(q, coeffs, factors);
        // dc[b] replaces the product as it is, so it must already be dequantized, for example by
        // the inverse Walsh transform.
        if (!keep_dc)
            q[0] = dc[b];
        idct_residual(q, residuals);
        // Leaves the block all zero, so the next use can write just the coefficients it decodes.
        memset(coeffs, 0, 16 * sizeof *coeffs);
    }
}

void svp8_itdq_inv_walsh4x4(const int16_t *in, int16_t *dc_out) { vp8::dsp().iwht(in, dc_out); }

void svp8_itdq_inv_walsh4x4_short(int dc, int16_t *dc_out)
{
    // The full inverse transform reduces to this when in[0] is its one nonzero input: dc = 80
    // gives 10 for all 16 blocks.
    const int16_t v = (int16_t)((dc + 3) >> 3);
    for (int i = 0; i < 16; i++)
        dc_out[i] = v;
}

}  // extern "C"
