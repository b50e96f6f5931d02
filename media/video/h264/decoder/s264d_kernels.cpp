// The exported block kernels of the H.264 codec: scaling, inverse
// transforms and reconstruction over macroblock coefficient arrays, the
// motion-vector predictor slots, and the 16x16 half-sample, average and
// copy kernels. They keep no state and check nothing.
#include <string.h>

#include <vidcodec/s264_kernels.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// The product is widened to 64 bits before the shift, so it cannot overflow; only the final result
// is cut to 16 bits. With c = 3, ls = 160 and shift = 2: (1920 + 8) >> 4 = 120.
inline int16_t scale4(int c, int ls, int shift) { return static_cast<int16_t>(((int64_t(c) * ls << shift) + 8) >> 4); }

// LevelScale4x4 at (i, j) of a flat row (4 values) or a matrix row (16).
inline int flat4(const int16_t *row, int i, int j) { return (i & 1) ? row[1 + 2 * (j & 1)] : row[j & 1]; }

// Luma coefficients lie as one 16-wide raster, and r counts 4x4 blocks in raster order, not in
// decoding order: r = 6 gives 64 + 8 = 72, which is row 4, column 8.
inline int16_t *blk4(int16_t *coef, int r) { return coef + (r >> 2) * 64 + (r & 3) * 4; }
inline int16_t *blk8(int16_t *coef, int k) { return coef + (k >> 1) * 128 + (k & 1) * 8; }

// Scales one 4x4 block in place, st being the distance between its rows. Matrix must match the row
// passed in: 16 entries when true, the short flat row when false, of which flat4 reads entries 0,
// 1 and 3.
template <bool Matrix>
void dq4(int16_t *b, int st, const int16_t *row, int shift, bool ac_only)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // The callers that set ac_only have already written the scaled DC here; scaling it
            // again would apply the factor twice.
            if (ac_only && i == 0 && j == 0)
                continue;
            // Skipping zeros only saves work, since scale4 turns 0 into 8 >> 4 = 0.
            int16_t &v = b[i * st + j];
            if (v)
                v = scale4(v, Matrix ? row[4 * i + j] : flat4(row, i, j), shift);
        }
}

// Bit r of mask stands for raster block r. Blocks whose bit is clear are left exactly as they
// were.
template <bool Matrix>
void dq_luma(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    for (int r = 0; r < 16; r++)
        if (mask & (1u << r))
            dq4<Matrix>(blk4(coef, r), 16, row, shift, false);
}

// Intra 16x16 DC: Hadamard down the columns of blocks, then across the
// rows, in 16-bit sums; then the scaling and the AC positions.
template <bool Matrix>
void dq_luma_i16(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    int16_t c[16], t[16];
    // Each DC sits at position 0 of its own block, so c becomes a 4x4 array with c[4 * row +
    // column] of the blocks.
    for (int i = 0; i < 16; i++)
        c[i] = *blk4(coef, i);
    // The outputs are ordered by sign pattern: + + + +, + + - -, + - - +, + - + -. The row pass
    // below uses the same order, so s1 - s3 must stay ahead of s1 + s3.
    for (int j = 0; j < 4; j++) {
        const int16_t s0 = int16_t(c[j] + c[4 + j]), s1 = int16_t(c[j] - c[4 + j]);
        const int16_t s2 = int16_t(c[8 + j] + c[12 + j]), s3 = int16_t(c[8 + j] - c[12 + j]);
        t[j] = int16_t(s0 + s2);
        t[4 + j] = int16_t(s0 - s2);
        t[8 + j] = int16_t(s1 - s3);
        t[12 + j] = int16_t(s1 + s3);
    }
    // All sixteen DCs use the scale of position (0, 0), which is entry 0 in both the flat and the
    // matrix layout.
    const int ls0 = row[0];
    for (int i = 0; i < 4; i++) {
        const int16_t *r = t + 4 * i;
        const int16_t s0 = int16_t(r[0] + r[1]), s1 = int16_t(r[0] - r[1]);
        const int16_t s2 = int16_t(r[2] + r[3]), s3 = int16_t(r[2] - r[3]);
        const int16_t f[4] = {int16_t(s0 + s2), int16_t(s0 - s2), int16_t(s1 - s3), int16_t(s1 + s3)};
        // The shift is 6 here against 4 in scale4, with the rounding term raised to match. For f =
        // 10, ls0 = 160, shift = 0: (1600 + 32) >> 6 = 25. Every block gets its DC, whatever mask
        // says.
        for (int j = 0; j < 4; j++)
            *blk4(coef, 4 * i + j) = static_cast<int16_t>(((int64_t(f[j]) * ls0 << shift) + 32) >> 6);
    }
    // mask governs only the AC positions, so a block with a clear bit still carries the DC written
    // above.
    for (int r = 0; r < 16; r++)
        if (mask & (1u << r))
            dq4<Matrix>(blk4(coef, r), 16, row, shift, true);
}

template <bool Matrix>
void dq_luma_i8(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    int16_t full[64];
    // dq8 is handed one 64-entry layout in both cases, so the flat row is widened first. Columns
    // 4-7 repeat columns 0-3: position (2, 6) takes row[4 * 2 + 2] = row[10].
    if (!Matrix) {  // the flat row holds columns 0-3 of each row
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 8; j++)
                full[8 * i + j] = row[4 * i + (j & 3)];
        row = full;
    }
    const s264_dq8_fn dq8 = s264_dsp_default().dq8;
    // Here mask has one bit per 8x8 block, bits 0 to 3, unlike the 4x4 masks of the other luma
    // functions.
    for (int k = 0; k < 4; k++)
        if (mask & (1u << k))
            dq8(blk8(coef, k), 16, row, shift);
}

// A chroma plane is an 8-wide raster of four 4x4 blocks, whose DCs are at offsets 0, 4, 32 and 36.
template <bool Matrix>
void dq_chroma_plane(int16_t *p, int shift, const int16_t *row, int ac)
{
    // All four DCs are read before any is written back, because the 2x2 transform mixes them and
    // the results go to the same places.
    const int16_t c0 = p[0], c1 = p[4], c2 = p[32], c3 = p[36];
    const int16_t f[4] = {int16_t(c0 + c1 + c2 + c3), int16_t(c0 - c1 + c2 - c3), int16_t(c0 + c1 - c2 - c3),
                          int16_t(c0 - c1 - c2 + c3)};
    static const int pos[4] = {0, 4, 32, 36};
    // Unlike the luma DC there is no rounding term: f = 3 with scale 160 and shift 0 gives 480 >>
    // 5 = 15.
    for (int i = 0; i < 4; i++)
        p[pos[i]] = static_cast<int16_t>((int64_t(f[i]) * row[0] << shift) >> 5);
    // There is no mask per block: a nonzero ac runs all four blocks, and dq4 passes over their
    // zero coefficients.
    if (ac)
        for (int i = 0; i < 4; i++)
            dq4<Matrix>(p + (i >> 1) * 32 + (i & 1) * 4, 8, row, shift, true);
}

// Stands in for the inverse transform when a block has only a DC. The value is spread unrounded,
// because add_res does the + 32 and >> 6 later; whatever was in the other 15 positions is
// overwritten.
void fill_dc(int16_t *b, int st)
{
    const int16_t d = b[0];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            b[i * st + j] = d;
}

void it_chroma_plane(int16_t *p, bool ac)
{
    for (int i = 0; i < 4; i++) {
        int16_t *b = p + (i >> 1) * 32 + (i & 1) * 4;
        if (ac)
            s264_dsp_default().idct4(b, 8);
        else
            fill_dc(b, 8);
    }
}

// Clip1(pred + ((r + 32) >> 6)) written as (r >> 6) + ((r >> 5) & 1), which
// cannot overflow.
inline uint8_t add_res(int pred, int r) { return clip1(pred + (r >> 6) + ((r >> 5) & 1)); }

// ---- motion-vector predictor slots ----

inline int zidx(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

// A neighbour as the predictor sees it. code 255 covers both a missing neighbour and one whose
// reference byte is -1, and avail tells the two apart. mv can be read in either case, as it falls
// back to zero_mv.
struct nb {
    bool avail;
    unsigned code;
    const int16_t *mv;
};

const int16_t zero_mv[2] = {0, 0};

// Neighbour at (x, y) in 4x4 units from the macroblock's block 0, for the
// partition whose top-left block is (cx, cy); entries counted from that
// block's list-0 entry.
nb neighbour(int w4, int avail, const int8_t *ref, const int16_t *mv, int list, int x, int y, int cx, int cy)
{
    nb n{false, 255u, zero_mv};
    int off;  // in entries (one entry: a reference byte, a vector pair)
    // Inside the macroblock a block counts only if it precedes the current partition in decoding
    // order, which zidx gives. For the partition at (1, 1), index 3, the block above right at (2,
    // 0) has index 4 and is therefore unavailable.
    if (x >= 0 && x < 4 && y >= 0 && y < 4) {
        if (zidx(x, y) >= zidx(cx, cy))
            return n;
        off = 0;
    } else if (x > 3) {
        // To the right only the row above can be used; the macroblock at the right of this one
        // comes later in decoding order.
        if (y >= 0 || !(avail & 64))
            return n;
        // A macroblock takes 32 entries, 16 blocks times 2 lists, so 8 * w4 entries make one
        // macroblock row: with w4 = 80 that is 20 macroblocks, or 640 entries. Above right is one
        // row back and one macroblock on.
        off = 32 - 8 * w4;
    } else if (x < 0 && y < 0) {
        if (!(avail & 32))
            return n;
        off = -32 - 8 * w4;
    } else if (x < 0) {
        if (!(avail & 2))
            return n;
        off = -32;
    } else {
        if (!(avail & 1))
            return n;
        off = -8 * w4;
    }
    // The & 3 wraps a coordinate outside the macroblock onto the facing edge of the neighbour, and
    // the cx, cy term is subtracted because ref and mv point at the current block. Left of block 0
    // in list 0: -32 + 2 * 3 = -26, which is block 3 of the macroblock before.
    const int e = off + 2 * (4 * (y & 3) + (x & 3)) - 2 * (4 * cy + cx) + list;
    n.avail = true;
    // The cast turns -1 into 255. Such a neighbour remains available but counts with a zero
    // vector, whatever its vector entry holds.
    n.code = static_cast<uint8_t>(ref[e]);
    n.mv = n.code == 255u ? zero_mv : mv + 2 * e;
    return n;
}

inline void put(int16_t *out, const int16_t *v)
{
    out[0] = v[0];
    out[1] = v[1];
}

// Shortcuts: 0 none, 1 B when the height is 8 (upper 16x8), 2 A (lower
// 16x8), 3 A when the height is 16 (left 8x16), 4 C when the height is 16
// (right 8x16).
template <int Blk, int W, int Cut>
void pmv_slot(int w4, int avail, const int8_t *ref, const int16_t *mv, int list, int16_t *out, int height)
{
    constexpr int x = Blk & 3, y = Blk >> 2;
    // The partition's own reference index must already be stored at ref[list] before the predictor
    // is called, since the neighbours are compared with it.
    const unsigned target = static_cast<uint8_t>(ref[list]);
    const nb a = neighbour(w4, avail, ref, mv, list, x - 1, y, x, y);
    const nb b = neighbour(w4, avail, ref, mv, list, x, y - 1, x, y);
    nb c = neighbour(w4, avail, ref, mv, list, x + W, y - 1, x, y);
    // The above-left block replaces C only when C is unavailable. A C that exists but does not use
    // this list is kept.
    if (!c.avail)
        c = neighbour(w4, avail, ref, mv, list, x - 1, y - 1, x, y);
    // The height test lets one slot serve several shapes: the 4-wide slot at block 0 takes the
    // shortcut for 16x8 and falls through to the median for 16x16. The slot with Cut 2 needs no
    // test.
    if ((Cut == 1 && height == 8 && b.code == target) || (Cut == 2 && a.code == target) ||
        (Cut == 3 && height == 16 && a.code == target)) {
        put(out, Cut == 1 ? b.mv : a.mv);
        return;
    }
    // c may by now be the above-left block, and the shortcut applies to it in the same way.
    if (Cut == 4 && height == 16 && c.code == target) {
        put(out, c.mv);
        return;
    }
    pmv_median3(a.code, b.code, c.code, target, a.mv, b.mv, c.mv, b.avail || c.avail, out);
}

inline int median3(int a, int b, int c)
{
    // Clamps c between the smaller and the larger of a and b: for 4, -2, 9 the bounds are -2 and
    // 4, so the result is 4.
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    return c > mx ? mx : c < mn ? mn : c;
}

// 6-tap filter of six samples spaced `step` apart.
inline int tap6(const uint8_t *p, int step)
{
    // The half sample lies between p[2 * step] and p[3 * step], so p is two samples before the
    // position wanted. The weights add up to 32, and 8-bit input gives -2550 to 10710, which fits
    // 16 bits.
    return p[0] - 5 * p[step] + 20 * p[2 * step] + 20 * p[3 * step] - 5 * p[4 * step] + p[5 * step];
}

}  // namespace

// ---- dequantisation ----

void s264_dq_l(int16_t *coef, uint32_t mask, int shift, const int16_t *row) { dq_luma<false>(coef, mask, shift, row); }
void s264_dq_l_matrix(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    dq_luma<true>(coef, mask, shift, row);
}
void s264_dq_l_i16(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    dq_luma_i16<false>(coef, mask, shift, row);
}
void s264_dq_l_i16_matrix(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    dq_luma_i16<true>(coef, mask, shift, row);
}
// The flat row for 8x8 blocks has 32 entries, 8 rows of 4, and the matrix form below takes 64.
void s264_dq_l_i8(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    dq_luma_i8<false>(coef, mask, shift, row);
}
void s264_dq_l_i8_matrix(int16_t *coef, uint32_t mask, int shift, const int16_t *row)
{
    dq_luma_i8<true>(coef, mask, shift, row);
}
// shift[0] belongs to Cb and shift[1] to Cr, as the two planes can have different quantisers.
void s264_dq_c(int16_t *cb, int16_t *cr, const int shift[2], const int16_t *row_cb, const int16_t *row_cr, int ac)
{
    dq_chroma_plane<false>(cb, shift[0], row_cb, ac);
    dq_chroma_plane<false>(cr, shift[1], row_cr, ac);
}
void s264_dq_c_matrix(int16_t *cb, int16_t *cr, const int shift[2], const int16_t *row_cb, const int16_t *row_cr,
                      int ac)
{
    dq_chroma_plane<true>(cb, shift[0], row_cb, ac);
    dq_chroma_plane<true>(cr, shift[1], row_cr, ac);
}

// ---- inverse transforms ----

void s264_it_l(int16_t *coef, uint32_t mask, int dc)
{
    // With dc zero, blocks outside mask are not touched. With dc nonzero they receive a residual
    // too, so the mask given to reconstruction afterwards has to include them or that residual is
    // dropped.
    for (int r = 0; r < 16; r++) {
        if (mask & (1u << r))
            s264_dsp_default().idct4(blk4(coef, r), 16);
        else if (dc)
            fill_dc(blk4(coef, r), 16);
    }
}

void s264_it_l_i8(int16_t *coef, uint32_t mask)
{
    for (int k = 0; k < 4; k++)
        if (mask & (1u << k))
            s264_dsp_default().idct8(blk8(coef, k), 16);
}

void s264_it_c(int16_t *cb, int16_t *cr, int ac)
{
    it_chroma_plane(cb, ac != 0);
    it_chroma_plane(cr, ac != 0);
}

void s264_it_c2(int16_t *cb, int16_t *cr, int planes)
{
    // Bit 0 selects the full transform for Cb and bit 1 for Cr; a plane whose bit is clear gets
    // the DC fill instead.
    it_chroma_plane(cb, (planes & 1) != 0);
    it_chroma_plane(cr, (planes & 2) != 0);
}

// ---- reconstruction ----

const int16_t *s264_recon_pred4(const int16_t *res, const uint8_t *pred, int flag, int res_stride, int dst_stride,
                                uint8_t *dst)
{
    // Without a residual the prediction, packed 4 bytes to a row, is copied and res is returned
    // unmoved, so nothing of the residual is consumed.
    if (!flag) {
        for (int i = 0; i < 4; i++)
            memcpy(dst + i * dst_stride, pred + 4 * i, 4);
        return res;
    }
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            dst[i * dst_stride + j] = add_res(pred[4 * i + j], res[i * res_stride + j]);
    // Steps past the four rows just used, so a caller can chain blocks that are stored one below
    // another.
    return res + 4 * res_stride;
}

void s264_recon_16x16_l_cbp(const int16_t *coef, const uint8_t *pred, uint32_t mask, int dst_stride, uint8_t *dst)
{
    // coef and pred are both 16-wide rasters and share their offsets, while dst has its own
    // stride. For r = 6 the offset is 72 in both, and dst moves down 4 rows and right 8 samples.
    for (int r = 0; r < 16; r++) {
        const int by = r >> 2, bx = r & 3;
        const int16_t *c = coef + by * 64 + bx * 4;
        const uint8_t *p = pred + by * 64 + bx * 4;
        uint8_t *d = dst + by * 4 * dst_stride + bx * 4;
        const bool flag = (mask >> r) & 1;
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                d[i * dst_stride + j] = flag ? add_res(p[16 * i + j], c[16 * i + j]) : p[16 * i + j];
    }
}

// ---- tables ----

const uint8_t s264_tbl_qp_div_6[52] = {
    0,  16, 32, 48, 64, 80, 1,  17, 33, 49, 65, 81, 2,  18, 34, 50, 66, 82, 3,  19, 35, 51, 67, 83, 4,  20,
    36, 52, 68, 84, 5,  21, 37, 53, 69, 85, 6,  22, 38, 54, 70, 86, 7,  23, 39, 55, 71, 87, 8,  24, 40, 56};
// Rows go by qp % 6, the high four bits of s264_tbl_qp_div_6, whose low four bits are qp / 6. qp 8
// reads 33: remainder 2, quotient 1. With row 2 and shift 1 a level of 1 becomes (208 * 2 + 8) >>
// 4 = 26.
const int16_t s264_tbl_dq_scale[6][4] = {{160, 208, 208, 256}, {176, 224, 224, 288}, {208, 256, 256, 320},
                                         {224, 288, 288, 368}, {256, 320, 320, 400}, {288, 368, 368, 464}};
const int16_t s264_tbl_dq_scale_blk8[6][32] = {
    {320, 304, 400, 304, 304, 288, 384, 288, 400, 384, 512, 384, 304, 288, 384, 288,
     320, 304, 400, 304, 304, 288, 384, 288, 400, 384, 512, 384, 304, 288, 384, 288},
    {352, 336, 448, 336, 336, 304, 416, 304, 448, 416, 560, 416, 336, 304, 416, 304,
     352, 336, 448, 336, 336, 304, 416, 304, 448, 416, 560, 416, 336, 304, 416, 304},
    {416, 384, 528, 384, 384, 368, 496, 368, 528, 496, 672, 496, 384, 368, 496, 368,
     416, 384, 528, 384, 384, 368, 496, 368, 528, 496, 672, 496, 384, 368, 496, 368},
    {448, 416, 560, 416, 416, 400, 528, 400, 560, 528, 720, 528, 416, 400, 528, 400,
     448, 416, 560, 416, 416, 400, 528, 400, 560, 528, 720, 528, 416, 400, 528, 400},
    {512, 480, 640, 480, 480, 448, 608, 448, 640, 608, 816, 608, 480, 448, 608, 448,
     512, 480, 640, 480, 480, 448, 608, 448, 640, 608, 816, 608, 480, 448, 608, 448},
    {576, 544, 736, 544, 544, 512, 688, 512, 736, 688, 928, 688, 544, 512, 688, 512,
     576, 544, 736, 544, 544, 512, 688, 512, 736, 688, 928, 688, 544, 512, 688, 512}};
// The same scales as s264_tbl_dq_scale, laid out in 4x4 zigzag scan order instead of by position.
const int16_t s264_tbl_dq_scale_zzs[6][16] = {
    {160, 208, 208, 160, 256, 160, 208, 208, 208, 208, 256, 160, 256, 208, 208, 256},
    {176, 224, 224, 176, 288, 176, 224, 224, 224, 224, 288, 176, 288, 224, 224, 288},
    {208, 256, 256, 208, 320, 208, 256, 256, 256, 256, 320, 208, 320, 256, 256, 320},
    {224, 288, 288, 224, 368, 224, 288, 288, 288, 288, 368, 224, 368, 288, 288, 368},
    {256, 320, 320, 256, 400, 256, 320, 320, 320, 320, 400, 256, 400, 320, 320, 400},
    {288, 368, 368, 288, 464, 288, 368, 368, 368, 368, 464, 288, 464, 368, 368, 464}};

// ---- motion-vector predictors ----

void pmv_median3(unsigned ref_a, unsigned ref_b, unsigned ref_c, unsigned target, const int16_t *mv_a,
                 const int16_t *mv_b, const int16_t *mv_c, int b_or_c, int16_t *out)
{
    // When neither B nor C exists, A is used even if its reference differs from target; a missing
    // A then supplies the zero vector.
    if (!b_or_c) {
        put(out, mv_a);
        return;
    }
    const int matches = (ref_a == target) + (ref_b == target) + (ref_c == target);
    // Only a single match picks a vector outright. References 0, 1, 0 with target 1 give B, but
    // with target 0 there are two matches and the median decides, as it does with none.
    if (matches == 1) {
        put(out, ref_a == target ? mv_a : ref_b == target ? mv_b : mv_c);
        return;
    }
    // The median is taken per component, so the result can mix neighbours: (4, 0), (-2, 6) and (9,
    // 3) give (4, 3).
    for (int k = 0; k < 2; k++)
        out[k] = static_cast<int16_t>(median3(mv_a[k], mv_b[k], mv_c[k]));
}

#define S4(b) pmv_slot<b, 1, 0>
#define S8(b) pmv_slot<b, 2, 0>
// The index is the partition's top-left raster block, plus 0, 16 or 32 for a width of 1, 2 or 4
// blocks: the right 8x16 half is 16 + 2 = 18. Positions where no such partition starts are null
// and must not be called.
const s264_pmv_slot s264_get_pmv[48] = {
    S4(0),  S4(1),  S4(2),   S4(3),   S4(4),  S4(5),   S4(6),  S4(7),   S4(8),  S4(9),   S4(10), S4(11),
    S4(12), S4(13), S4(14),  S4(15),  pmv_slot<0, 2, 3>, nullptr, pmv_slot<2, 2, 4>, nullptr, S8(4), nullptr,
    S8(6),  nullptr, S8(8),  nullptr, S8(10), nullptr, S8(12), nullptr, S8(14), nullptr, pmv_slot<0, 4, 1>,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, pmv_slot<8, 4, 2>, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr};
#undef S4
#undef S8

// ---- 16x16 half samples, average, copy ----

void compute_hpel_h_mb(const uint8_t *src, int stride, uint8_t *dst)
{
    // src points two columns left of the block, so 21 samples of each row are read for 16 outputs.
    for (int y = 0; y < 16; y++, src += stride, dst += stride)
        for (int x = 0; x < 16; x++)
            dst[x] = clip1((tap6(src + x, 1) + 16) >> 5);
}

void compute_hpel_v_mb(const uint8_t *src, int stride, uint8_t *dst)
{
    // src points two rows above the block, and 21 rows are read.
    for (int y = 0; y < 16; y++, src += stride, dst += stride)
        for (int x = 0; x < 16; x++)
            dst[x] = clip1((tap6(src + x, stride) + 16) >> 5);
}

void compute_hpel_d_mb(const uint8_t *src, int stride, uint8_t *dst)
{
    int16_t mid[16][21];  // unrounded vertical sums, 2 columns left to 3 right
    // src is both two rows above and two columns left of the block. The sums stay unrounded and
    // unclipped, as rounding between the passes would change the result.
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 21; x++)
            mid[y][x] = static_cast<int16_t>(tap6(src + y * stride + x, stride));
    for (int y = 0; y < 16; y++, dst += stride)
        for (int x = 0; x < 16; x++) {
            const int16_t *m = &mid[y][x];
            // Each pass has a gain of 32, hence the division by 1024: a flat area of 100 gives
            // sums of 3200, then 102400, and (102400 + 512) >> 10 = 100.
            const int s = m[0] - 5 * m[1] + 20 * m[2] + 20 * m[3] - 5 * m[4] + m[5];
            dst[x] = clip1((s + 512) >> 10);
        }
}

void avg_pel_new(const uint8_t *a, const uint8_t *b, uint8_t *dst, int src_stride, int dst_stride, int w, int h)
{
    // Both sources share one stride, and halves round up: 3 and 4 give 4.
    for (int y = 0; y < h; y++, a += src_stride, b += src_stride, dst += dst_stride)
        for (int x = 0; x < w; x++)
            dst[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

void copy_pel_new(const uint8_t *src, uint8_t *dst, int src_stride, int dst_stride, int w, int h)
{
    for (int y = 0; y < h; y++, src += src_stride, dst += dst_stride)
        memcpy(dst, src, static_cast<size_t>(w));
}
