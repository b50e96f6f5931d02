// Scaling and inverse transforms of one macroblock's residual (H.264
// clauses 8.5.6 to 8.5.13), flat or with scaling matrices, and the
// reconstruction kernel that adds a residual to its prediction. The
// coefficient arrays keep the transform output scaled by 64; adding
// applies the final (r + 32) >> 6.
#include <string.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

// Both tables are indexed by qp % 6, then by raster position (row times width plus column), so one
// QP's weights are contiguous and s264d_residual can step to them with 16 * m or 64 * m.
struct flat_scales {
    int16_t s4[6][16];
    int16_t s8[6][64];
};

// LevelScale with every weight 16 (no scaling matrix).
const flat_scales &flat()
{
    // The local static is built once, on the first call, under the language's thread-safe
    // initialisation. Later calls just return the reference.
    static const flat_scales table = [] {
    flat_scales f{};
    for (int m = 0; m < 6; m++) {
        for (int i = 0; i < 16; i++)
            f.s4[m][i] = static_cast<int16_t>(16 * s264_tbl_dq_matrix[m][i]);
        for (int i = 0; i < 64; i++)
            f.s8[m][i] = static_cast<int16_t>(16 * s264_tbl_dq_matrix8x8[m][i]);
    }
    return f;
    }();
    return table;
}

// ((c ls) << shift + r) >> n kept to 16 bits. Only bits n .. n + 15 of
// the sum survive, so 32-bit modular arithmetic gives them exactly, and
// a zero coefficient stays zero.
template <int N>
inline int16_t scale(int c, int ls, int shift)
{
    // The unsigned casts keep an overflowing product or shift defined. The shift back is signed,
    // so it rounds towards minus infinity: c = -3, ls = 160, shift = 1, N = 4 gives (-960 + 8) >>
    // 4 = -60.
    const uint32_t p = (static_cast<uint32_t>(c) * static_cast<uint32_t>(ls) << shift) + (1u << (N - 1));
    return static_cast<int16_t>(static_cast<int32_t>(p) >> N);
}
// With a flat weight of 16 the four bits dropped here cancel the weight exactly, so rounding
// matters only with real matrices. The 8x8 form drops two bits more.
inline int16_t scale4(int c, int ls, int shift) { return scale<4>(c, ls, shift); }
inline int16_t scale8(int c, int ls, int shift) { return scale<6>(c, ls, shift); }

// 4x4 block at b (row stride st), all positions or the AC ones.
void dq4(int16_t *__restrict b, int st, const int16_t *__restrict ls, int qp, bool ac_only)
{
    // The scale doubles for each 6 steps of QP. The remainder qp % 6 is already accounted for in
    // the row that ls points to.
    const int shift = qp / 6;
    const int16_t dc = b[0];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            b[i * st + j] = scale4(b[i * st + j], ls[4 * i + j], shift);
    // The loop has scaled b[0] as well. In AC-only use that value was already scaled by luma_dc or
    // chroma_dc, so the saved one is put back.
    if (ac_only)
        b[0] = dc;
}

// Intra 16x16 DC: Hadamard of the 16 DC values, then scaling.
void luma_dc(int16_t *y, int ls0, int qp)
{
    // The DC of raster block i sits at the block's top-left coefficient in a 16-wide array, so one
    // block row is 64 entries. Block 6 (row 1, column 2) is at 64 + 8 = 72.
    int c[16], t[16];
    for (int i = 0; i < 16; i++)
        c[i] = y[(i >> 2) * 64 + (i & 3) * 4];
    for (int i = 0; i < 4; i++) {  // rows
        const int *r = c + 4 * i;
        const int s0 = r[0] + r[1], s1 = r[0] - r[1], s2 = r[2] + r[3], s3 = r[2] - r[3];
        t[4 * i + 0] = s0 + s2;
        t[4 * i + 1] = s0 - s2;
        t[4 * i + 2] = s1 - s3;
        t[4 * i + 3] = s1 + s3;
    }
    const int shift = qp / 6;
    for (int j = 0; j < 4; j++) {  // columns
        const int s0 = t[j] + t[4 + j], s1 = t[j] - t[4 + j], s2 = t[8 + j] + t[12 + j], s3 = t[8 + j] - t[12 + j];
        // The product is widened to 64 bits before the shift. With ls0 = 160 and qp = 12, f = 5
        // becomes (3200 + 32) >> 6 = 50. Writing in place is fine because c already holds a copy
        // of the inputs.
        const int f[4] = {s0 + s2, s0 - s2, s1 - s3, s1 + s3};
        for (int i = 0; i < 4; i++)
            y[i * 64 + j * 4] = static_cast<int16_t>(((int64_t(f[i]) * ls0 << shift) + 32) >> 6);
    }
}

// 2x2 counterpart of luma_dc on an 8-wide plane, whose four DCs lie at 0, 4, 32 and 36. They are
// read before the first write. The shift by 5 has no rounding term: f = 3, ls0 = 160, qp = 6 gives
// 960 >> 5 = 30.
void chroma_dc(int16_t *p, int ls0, int qp)
{
    const int c0 = p[0], c1 = p[4], c2 = p[32], c3 = p[36];
    const int f[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
    const int pos[4] = {0, 4, 32, 36};
    for (int i = 0; i < 4; i++)
        p[pos[i]] = static_cast<int16_t>((int64_t(f[i]) * ls0 << (qp / 6)) >> 5);
}

}  // namespace

// Takes the shift qp / 6 rather than the QP, and ls must already point at the 64 weights for qp %
// 6.
void s264_dq8_portable(int16_t *__restrict b, int st, const int16_t *__restrict ls, int shift)
{
    for (int i = 0; i < 8; i++)
        for (int j = 0; j < 8; j++)
            b[i * st + j] = scale8(b[i * st + j], ls[8 * i + j], shift);
}

namespace {

// One 8-point pass of clause 8.5.13.2 in 16-bit arithmetic.
void idct8_1d(const int16_t *d, int16_t *o)
{
    // Even inputs build b0, b2, b4 and b6, odd inputs b1, b3, b5 and b7. Each step keeps the low
    // 16 bits, so a large input wraps and does not saturate.
    const int16_t a0 = int16_t(d[0] + d[4]), a4 = int16_t(d[0] - d[4]);
    const int16_t a2 = int16_t((d[2] >> 1) - d[6]), a6 = int16_t(d[2] + (d[6] >> 1));
    const int16_t b0 = int16_t(a0 + a6), b2 = int16_t(a4 + a2), b4 = int16_t(a4 - a2), b6 = int16_t(a0 - a6);
    const int16_t a1 = int16_t(-d[3] + d[5] - d[7] - (d[7] >> 1));
    const int16_t a3 = int16_t(d[1] + d[7] - d[3] - (d[3] >> 1));
    const int16_t a5 = int16_t(-d[1] + d[7] + d[5] + (d[5] >> 1));
    const int16_t a7 = int16_t(d[3] + d[5] + d[1] + (d[1] >> 1));
    const int16_t b1 = int16_t(a1 + (a7 >> 2)), b7 = int16_t(a7 - (a1 >> 2));
    const int16_t b3 = int16_t(a3 + (a5 >> 2)), b5 = int16_t((a3 >> 2) - a5);
    // Outputs k and 7 - k are the sum and difference of the same pair. A lone d[0] of 64 therefore
    // gives 64 in all eight places.
    o[0] = int16_t(b0 + b7);
    o[1] = int16_t(b2 + b5);
    o[2] = int16_t(b4 + b3);
    o[3] = int16_t(b6 + b1);
    o[4] = int16_t(b6 - b1);
    o[5] = int16_t(b4 - b3);
    o[6] = int16_t(b2 - b5);
    o[7] = int16_t(b0 - b7);
}

}  // namespace

void s264_idct8_portable(int16_t *b, int st)
{
    // Rows go into t and columns are gathered from it, so b can be overwritten while the second
    // pass is still running.
    int16_t t[64], in[8], out[8];
    for (int i = 0; i < 8; i++)
        idct8_1d(b + i * st, t + 8 * i);
    for (int j = 0; j < 8; j++) {
        for (int k = 0; k < 8; k++)
            in[k] = t[8 * k + j];
        idct8_1d(in, out);
        for (int k = 0; k < 8; k++)
            b[k * st + j] = out[k];
    }
}

void s264_idct4_portable(int16_t *b, int st)
{
    // Only the DC coefficient: every output is that value.
    uint64_t r1, r2, r3;
    // memcpy reads four coefficients at a time without alignment or aliasing trouble. Row 0 is
    // tested value by value because b[0] may be nonzero.
    memcpy(&r1, b + st, 8);
    memcpy(&r2, b + 2 * st, 8);
    memcpy(&r3, b + 3 * st, 8);
    if (!(r1 | r2 | r3 | static_cast<uint16_t>(b[1]) | static_cast<uint16_t>(b[2]) | static_cast<uint16_t>(b[3]))) {
        const int16_t dc = b[0];
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                b[i * st + j] = dc;
        return;
    }
    // Intermediates stay in int, and the result is cut to 16 bits only when stored after the
    // column pass.
    int t[16];
    for (int i = 0; i < 4; i++) {
        const int16_t *r = b + i * st;
        const int e = r[0] + r[2], f = r[0] - r[2];
        const int g = (r[1] >> 1) - r[3], h = r[1] + (r[3] >> 1);
        t[4 * i + 0] = e + h;
        t[4 * i + 1] = f + g;
        t[4 * i + 2] = f - g;
        t[4 * i + 3] = e - h;
    }
    for (int j = 0; j < 4; j++) {
        const int e = t[j] + t[8 + j], f = t[j] - t[8 + j];
        const int g = (t[4 + j] >> 1) - t[12 + j], h = t[4 + j] + (t[12 + j] >> 1);
        b[j] = static_cast<int16_t>(e + h);
        b[st + j] = static_cast<int16_t>(f + g);
        b[2 * st + j] = static_cast<int16_t>(f - g);
        b[3 * st + j] = static_cast<int16_t>(e - h);
    }
}

void s264_recon(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size)
{
    s264_dsp_default().add(res, res_stride, dst, dst_stride, size);
}

namespace {

// N is the row width as a compile-time constant, while size counts the rows.
template <int N>
inline void add_n(const int16_t *__restrict res, int res_stride, uint8_t *__restrict dst, int dst_stride, int size)
{
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < N; x++) {
            // Residual 31 rounds to 0 and -33 to -1. The sum is then clamped, so a pixel of 0 with
            // -33 stays 0 and does not wrap to 255.
            const int v = dst[x] + ((res[x] + 32) >> 6);
            dst[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        res += res_stride;
        dst += dst_stride;
    }
}

}  // namespace

void s264_add_portable(const int16_t *res, int res_stride, uint8_t *dst, int dst_stride, int size)
{
    // Fixed widths for the three sizes the decoder adds (vectorised loops).
    if (size == 4)
        add_n<4>(res, res_stride, dst, dst_stride, 4);
    else if (size == 8)
        add_n<8>(res, res_stride, dst, dst_stride, 8);
    else if (size == 16)
        add_n<16>(res, res_stride, dst, dst_stride, 16);
    else
        for (int y = 0; y < size; y++) {
            for (int x = 0; x < size; x++) {
                const int v = dst[x] + ((res[x] + 32) >> 6);
                dst[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
            res += res_stride;
            dst += dst_stride;
        }
}

void s264d_residual(s264d_ctx *c, s264d_mb *mb)
{
    const s264_dsp &dsp = s264_dsp_default();
    const s264_idct_fn idct4 = dsp.idct4;
    const bool intra = mb->mb_type < 4;
    const int16_t *ls4y, *ls8y, *ls4cb, *ls4cr;
    // Offsets count int16 entries. A 4x4 set takes 6 * 16 = 96 per plane, so three planes fill 0
    // to 287. The 8x8 set of 6 * 64 = 384 follows at 288, and the inter sets repeat this layout
    // from 672 and 960.
    int list_y = intra ? 0 : 672, list8 = intra ? 288 : 960;
    if (c->recon_matrix && c->dq_scale) {
        ls4y = c->dq_scale + list_y;
        ls8y = c->dq_scale + list8;
        ls4cb = c->dq_scale + list_y + 96;
        ls4cr = c->dq_scale + list_y + 192;
    } else {
        ls4y = ls4cb = ls4cr = &flat().s4[0][0];
        ls8y = &flat().s8[0][0];
    }
    const int qp = mb->qp;
    const int m = qp % 6;
    int16_t *y = mb->coef_y;
    if (mb->mb_type == MBT_I16x16) {
        // Must run before the loop: it needs the unscaled DCs of all 16 blocks, and the transforms
        // below overwrite them.
        luma_dc(y, ls4y[16 * m], qp);
        for (int r = 0; r < 16; r++) {
            int16_t *b = y + (r >> 2) * 64 + (r & 3) * 4;
            // A clear bit skips just the AC scaling. The transform still runs, since luma_dc may
            // have put a nonzero DC into a block without coefficients.
            if (mb->nz_mask & (1u << r))
                dq4(b, 16, ls4y + 16 * m, qp, true);
            idct4(b, 16);
        }
    } else if (mb->t8x8) {
        for (int k = 0; k < 4; k++) {
            if (!(mb->cbp_luma & (1 << k)))
                continue;
            // Eight rows of 16 make 128, so block 3 starts at 128 + 8 = 136.
            int16_t *b = y + (k >> 1) * 128 + (k & 1) * 8;
            dsp.dq8(b, 16, ls8y + 64 * m, qp / 6);
            dsp.idct8(b, 16);
        }
    } else if (mb->nz_mask & 0xffff) {
        for (int r = 0; r < 16; r++) {
            if (!(mb->nz_mask & (1u << r)))
                continue;
            int16_t *b = y + (r >> 2) * 64 + (r & 3) * 4;
            dq4(b, 16, ls4y + 16 * m, qp, false);
            idct4(b, 16);
        }
    }
    if (mb->cbp_chroma) {
        int16_t *planes[2] = {mb->coef_cb, mb->coef_cr};
        const int qpc[2] = {mb->qpc_cb, mb->qpc_cr};
        const int16_t *ls[2] = {ls4cb, ls4cr};
        for (int p = 0; p < 2; p++) {
            // Cb and Cr can have different QPs, so the weight row and the shift are chosen per
            // plane.
            const int mc = qpc[p] % 6;
            const int16_t *row = ls[p] + 16 * mc;
            chroma_dc(planes[p], row[0], qpc[p]);
            for (int i = 0; i < 4; i++) {
                int16_t *b = planes[p] + (i >> 1) * 32 + (i & 1) * 4;
                // AC coefficients are scaled only for the value 2. Any nonzero value still needs
                // the DC step and four transforms.
                if (mb->cbp_chroma == 2)
                    dq4(b, 8, row, qpc[p], true);
                idct4(b, 8);
            }
        }
    }
}

// The prediction must already be in dst and s264d_residual must have run. The tests mirror that
// function's branches, so blocks it left untransformed are not added; change both together.
void s264d_add_luma_residual(const s264d_mb *mb, uint8_t *dst, int stride)
{
    if (mb->mb_type == MBT_I16x16) {
        s264_recon(mb->coef_y, 16, dst, stride, 16);
        return;
    }
    if (mb->t8x8) {
        for (int k = 0; k < 4; k++)
            if (mb->cbp_luma & (1 << k))
                s264_recon(mb->coef_y + (k >> 1) * 128 + (k & 1) * 8, 16, dst + (k >> 1) * 8 * stride + (k & 1) * 8,
                           stride, 8);
        return;
    }
    for (int r = 0; r < 16; r++)
        if (mb->nz_mask & (1u << r))
            s264_recon(mb->coef_y + (r >> 2) * 64 + (r & 3) * 4, 16, dst + (r >> 2) * 4 * stride + (r & 3) * 4,
                       stride, 4);
}
