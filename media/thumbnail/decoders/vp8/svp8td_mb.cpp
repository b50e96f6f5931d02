// VP8 thumbnail decoder, macroblock side: boolean decoder, token
// partitions, key-frame modes, coefficient tokens, dequantisation,
// inverse transforms and intra reconstruction (RFC 6386 sections 7, 9.5,
// 11, 12, 13 and 14).
#include <string.h>

#include "svp8td_int.h"

// ---- boolean decoder ----

void svp8td_bd_init(svp8td_bd *bd, const uint8_t *data, size_t size)
{
    bd->start = bd->next = data;
    bd->end = data + size;
    bd->value = 0;
    // -8 marks an empty window. The fill then starts at shift 16 + 8 = 24, loads up to four bytes
    // and leaves count at 24. With size 0 it takes the end-of-data path at once.
    bd->count = -8;
    bd->range = 255;
    svp8td_bool_decoder_fill(bd);
}

// Called when count drops below zero. From count -1 the first byte goes in at bit 17, the next
// ones at 9 and 1, and count ends at 23.
void svp8td_bool_decoder_fill(svp8td_bd *bd)
{
    int shift = 16 - bd->count; // bit position of the next byte
    while (shift >= 0) {
        // The low bits of the window are already zero, so raising count is enough to supply zero
        // bits. Running out of data is not reported to the caller.
        if (bd->next >= bd->end) {
            // zeros from here on; no more refills for a long while
            bd->count += 0x4000;
            return;
        }
        bd->count += 8;
        bd->value |= uint32_t(*bd->next++) << shift;
        shift -= 8;
    }
}

// A node is a pair of entries, and the pair at index i uses probs[i >> 1]. A positive entry is the
// index of the next pair; zero or less is a leaf, which works for value 0 because no entry leads
// back to the root. In kUvModeTree the bits 1, 0 go to index 2, find -SVP8_V_PRED and return 1.
int svp8td_treed_read(svp8td_bd *bd, const int8_t *tree, const uint8_t *probs)
{
    int i = 0;
    while ((i = tree[i + svp8td_decode_bool(bd, probs[i >> 1])]) > 0) {
    }
    return -i;
}

namespace {

// trees (RFC 6386 sections 11.2-11.4, 9.3); leaves are negated values
const int8_t kKfYmodeTree[8] = {-SVP8_B_PRED, 2, 4, 6, -SVP8_DC_PRED, -SVP8_V_PRED, -SVP8_H_PRED, -SVP8_TM_PRED};
const int8_t kUvModeTree[6] = {-SVP8_DC_PRED, 2, -SVP8_V_PRED, 4, -SVP8_H_PRED, -SVP8_TM_PRED};
const int8_t kBmodeTree[18] = {-SVP8_B_DC_PRED, 2, -SVP8_B_TM_PRED, 4, -SVP8_B_VE_PRED, 6, 8, 12,
                               -SVP8_B_HE_PRED, 10, -SVP8_B_RD_PRED, -SVP8_B_VR_PRED, -SVP8_B_LD_PRED, 14,
                               -SVP8_B_VL_PRED, 16, -SVP8_B_HD_PRED, -SVP8_B_HU_PRED};
// The first probability splits 0-1 from 2-3, the second picks within 0-1 and the third within 2-3.
const int8_t kSegmentTree[6] = {2, 4, -0, -1, -2, -3};

// Indexed by position in coding order, not by raster position.
const uint8_t kBands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
// Coding position to raster index: position 2 is raster 4, the first sample of the second row.
const uint8_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

// extra-bit probabilities of the value categories 3-6 (13.2)
const uint8_t kCat3[] = {173, 148, 140, 0};
const uint8_t kCat4[] = {176, 155, 140, 135, 0};
const uint8_t kCat5[] = {180, 157, 141, 134, 130, 0};
const uint8_t kCat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};
// The zero at the end of each list stops the extra-bit loop, so the list length sets the number of
// bits.
const uint8_t *const kCatProbs[4] = {kCat3, kCat4, kCat5, kCat6};
// The bases follow on from each other: 3 bits cover 11-18, 4 bits 19-34, 5 bits 35-66 and 11 bits
// 67-2114.
const int kCatBase[4] = {11, 19, 35, 67};

inline int clampq(int q) { return q < 0 ? 0 : q > 127 ? 127 : q; }

// One block's tokens from position first; returns the end-of-block
// position. Values go to out in raster order, undequantised.
int read_block(svp8td_bd *bd, const uint8_t (*probs)[3][11], int first, int ctx, int16_t *out)
{
    // ctx is the number of neighbouring blocks, above and left, that had coefficients: 0, 1 or 2.
    // An immediate end returns first, not 0, and the callers rely on that.
    int i = first;
    const uint8_t *p = probs[kBands[i]][ctx];
    if (!svp8td_decode_bool(bd, p[0])) return i; // end of block
    for (;;) {
        // After a zero the end-of-block flag p[0] is not coded, so this loop goes straight to p[1]
        // and takes context 0 for the next position.
        while (!svp8td_decode_bool(bd, p[1])) { // DCT_0
            if (++i == 16) return 16;
            p = probs[kBands[i]][0];
        }
        int v, next_ctx;
        if (!svp8td_decode_bool(bd, p[2])) {
            v = 1;
            next_ctx = 1;
        } else {
            if (!svp8td_decode_bool(bd, p[3])) {
                if (!svp8td_decode_bool(bd, p[4])) v = 2;
                else v = 3 + svp8td_decode_bool(bd, p[5]);
            } else if (!svp8td_decode_bool(bd, p[6])) {
                if (!svp8td_decode_bool(bd, p[7])) {
                    v = 5 + svp8td_decode_bool(bd, 159);
                } else {
                    // Two extra bits cover 7 to 10; the branch above covers 5 and 6 with one.
                    v = 7 + 2 * svp8td_decode_bool(bd, 165);
                    v += svp8td_decode_bool(bd, 145);
                }
            } else {
                const int b1 = svp8td_decode_bool(bd, p[8]);
                const int b0 = svp8td_decode_bool(bd, p[9 + b1]);
                // For example b1 = 1 and b0 = 0 select kCat5; extra bits 01101 are 13, so the
                // value is 35 + 13 = 48.
                const int cat = 2 * b1 + b0;
                int extra = 0;
                for (const uint8_t *q = kCatProbs[cat]; *q; ++q) extra = (extra << 1) | svp8td_decode_bool(bd, *q);
                v = kCatBase[cat] + extra;
            }
            next_ctx = 2;
        }
        // Zero coefficients are not stored, so the block must be all zero on entry.
        out[kZigzag[i]] = int16_t(svp8td_decode_bool(bd, 128) ? -v : v);
        if (++i == 16) return 16;
        p = probs[kBands[i]][next_ctx];
        if (!svp8td_decode_bool(bd, p[0])) return i;
    }
}

// Tokens of one macroblock; the sum of the end-of-block positions (less
// 16 with a Y2 block), 0 when nothing but immediate ends was read.
int svp8td_dec_coeff(svp8td_ctx *c, svp8td_bd *bd, svp8td_mode *m, svp8td_mbrec *r, uint8_t *above, uint8_t *left)
{
    const bool has_y2 = m->ymode != SVP8_B_PRED;
    if (m->skip) {
        memset(r->eob, 0, sizeof r->eob);
        // A skipped macroblock counts as empty for its neighbours. With B_PRED there is no Y2
        // block, so flag 8 stays as the last macroblock with a Y2 block left it.
        if (has_y2) {
            memset(above, 0, 9);
            memset(left, 0, 9);
        } else {
            memset(above, 0, 8);
            memset(left, 0, 8);
        }
        return 0;
    }
    int total = 0;
    // Probability sets: 0 is luma without DC, 1 is Y2, 2 is chroma and 3 is luma with its DC.
    int first = 0, ytype = 3;
    if (has_y2) {
        const int e = read_block(bd, c->coef_probs[1], 0, above[8] + left[8], r->coef[24]);
        above[8] = left[8] = uint8_t(e > 0);
        r->eob[24] = uint8_t(e);
        // With a Y2 block, luma starts at position 1 and an empty block returns 1. Taking 16 off
        // cancels that: an all-empty macroblock sums to 0 - 16 + 16 = 0.
        total += e - 16;
        first = 1;
        ytype = 0;
    }
    for (int b = 0; b < 16; ++b) {
        // These are references: the flags are read as context and then overwritten for the blocks
        // below and to the right.
        uint8_t &a = above[b & 3], &l = left[b >> 2];
        const int e = read_block(bd, c->coef_probs[ytype], first, a + l, r->coef[b]);
        a = l = uint8_t(e > first);
        r->eob[b] = uint8_t(e);
        total += e;
    }
    for (int b = 16; b < 24; ++b) {
        // Cb: above 4-5, left 4-5; Cr: above 6-7, left 6-7
        const int k = b - 16, base = 4 + 2 * (k >> 2);
        // Block 22 has k = 6 and base 6, so it uses above[6] and left[7].
        uint8_t &a = above[base + (k & 1)], &l = left[base + ((k >> 1) & 1)];
        const int e = read_block(bd, c->coef_probs[2], 0, a + l, r->coef[b]);
        a = l = uint8_t(e > 0);
        r->eob[b] = uint8_t(e);
        total += e;
    }
    // Provisional; svp8td_dec_frm takes it back when the total shows no coefficients.
    m->inner = 1;
    return total;
}

// A segment value is either the index itself or an offset to it; 120 + 20 is clamped to 127.
int svp8td_mb_qindex(const svp8td_ctx *c, int segment)
{
    if (!c->seg_enabled) return c->qindex;
    const int v = c->seg_quant[segment];
    return clampq(c->seg_abs ? v : c->qindex + v);
}

// Residuals of one block added to the prediction at dst.
inline void add_block(const svp8t_dsp *d, int16_t *coef, int eob, const int16_t *dq, uint8_t *dst, int stride)
{
    // An end position above 1 means there may be AC coefficients and takes the full transform.
    // Otherwise the DC alone is added and then zeroed, because svp8td_dec_frm does not clear the
    // coefficients after a macroblock with residuals.
    if (eob > 1) {
        d->itdq_4x4(coef, dq, dst, stride);
    } else {
        d->dc_add(int16_t(coef[0] * dq[0]), dst, stride);
        coef[0] = 0;
    }
}

// The Y2 block into the luma DCs; luma blocks then dequantise AC only.
void y2_to_dc(const svp8t_dsp *d, svp8td_mbrec *r, const int16_t *dq)
{
    int16_t *y2 = r->coef[24];
    // The transform writes to every 16th coefficient from coef[0], the DC slots that the token
    // reader left free. It must run before the luma blocks are added.
    svp8t_itdq_mul16_block(y2, dq);
    if (r->eob[24] > 1)
        d->inv_walsh(y2, &r->coef[0][0]);
    else
        svp8t_itdq_inv_walsh4x4_short(y2[0], &r->coef[0][0]);
    // Cleared for the next macroblock, since the token reader stores non-zero values only.
    memset(y2, 0, 16 * sizeof *y2);
}

void svp8td_pred_intra(svp8td_ctx *c, const svp8td_mode *m, svp8td_mbrec *r, int with_residual, uint8_t *y, uint8_t *u,
              uint8_t *v)
{
    const svp8t_dsp *d = c->dsp;
    const int ys = c->fb.luma_stride, cs = c->fb.chroma_stride;
    const int q = r->qindex;
    if (m->ymode == SVP8_B_PRED) {
        // above-right of the sub-blocks on the right edge: the row above
        const uint32_t *ar = reinterpret_cast<const uint32_t *>(y - ys + 16);
        uint32_t ar4;
        memcpy(&ar4, ar, 4);
        // Copies the samples above and to the right of the macroblock into rows 3, 7 and 11 just
        // right of it, where sub-blocks 7, 11 and 15 look for their above-right samples. That area
        // belongs to the next macroblock, which is rebuilt later, or to the border in the last
        // column.
        for (int k = 3; k < 12; k += 4) memcpy(y + k * ys + 16, &ar4, 4);
        // Prediction and residual alternate block by block, because a sub-block predicts from the
        // finished samples of earlier ones.
        for (int b = 0; b < 16; ++b) {
            uint8_t *dst = y + r->offs_y[b];
            svp8t_ipred_4x4(m->bmodes[b], dst, ys);
            if (with_residual && r->eob[b]) add_block(d, r->coef[b], r->eob[b], c->dq_y[q], dst, ys);
        }
    } else {
        d->ipred_16x16_l(m->ymode, y, ys, r->has_above, r->has_left);
        if (with_residual) {
            y2_to_dc(d, r, c->dq_y2[q]);
            int16_t dq[16];
            memcpy(dq, c->dq_y[q], sizeof dq);
            // The DCs came out of the Y2 transform already dequantised, so their factor must be 1
            // here.
            dq[0] = 1;
            // No end-of-block test: a block without tokens of its own may still have a DC from Y2.
            for (int b = 0; b < 16; ++b) add_block(d, r->coef[b], r->eob[b], dq, y + r->offs_y[b], ys);
        }
    }
    d->ipred_8x8_c(m->uvmode, u, cs, r->has_above, r->has_left);
    d->ipred_8x8_c(m->uvmode, v, cs, r->has_above, r->has_left);
    if (with_residual) {
        for (int b = 0; b < 4; ++b) {
            if (r->eob[16 + b]) add_block(d, r->coef[16 + b], r->eob[16 + b], c->dq_c[q], u + r->offs_c[b], cs);
            if (r->eob[20 + b]) add_block(d, r->coef[20 + b], r->eob[20 + b], c->dq_c[q], v + r->offs_c[b], cs);
        }
    }
}

// Prediction alone, for a macroblock without coefficients.
void svp8td_dec_ipred_non_coef(svp8td_ctx *c, const svp8td_mode *m, svp8td_mbrec *r, uint8_t *y, uint8_t *u,
                               uint8_t *v)
{
    svp8td_pred_intra(c, m, r, 0, y, u, v);
}

// The prediction border: 127 above the picture (from the column left of
// it to 4 past the rounded width), 129 left of it, in every plane.
void svp8td_setup_intra_recon(svp8td_ctx *c)
{
    for (int p = 0; p < 3; ++p) {
        const int s = p ? c->fb.chroma_stride : c->fb.luma_stride;
        const int w = p ? c->fb.chroma_width : c->fb.width;
        const int h = p ? c->fb.chroma_height : c->fb.height;
        uint8_t *o = c->fb.origin[p];
        // One corner sample, the width and four above-right samples make w + 5: 181 bytes for a
        // width of 176.
        memset(o - s - 1, 127, size_t(w + 5));
        for (int y = 0; y < h; ++y) o[y * s - 1] = 129;
    }
}

} // namespace

// The count is 1, 2, 4 or 8. The data opens with a 3-byte size for every partition but the last,
// so four partitions have 9 bytes of sizes before the first one starts.
int32_t svp8td_setup_token_decoder(svp8td_ctx *c, const uint8_t *data, size_t size)
{
    const int n = 1 << svp8td_decode_value(&c->bd, 2);
    const size_t sizes = size_t(3 * (n - 1));
    // partition sizes and partitions must lie inside the frame
    if (sizes > size) return STHMBC_ERR_DATA;
    const uint8_t *p = data + sizes;
    size_t left = size - sizes;
    for (int i = 0; i < n; ++i) {
        // The last partition has no coded size and takes what is left.
        size_t len = left;
        if (i < n - 1) {
            const uint8_t *s = data + 3 * i;
            len = size_t(s[0] | s[1] << 8 | s[2] << 16);
            if (len > left) return STHMBC_ERR_DATA;
        }
        svp8td_bd_init(&c->part[i], p, len);
        p += len;
        left -= len;
    }
    c->nparts = n;
    return 0;
}

// Reads one macroblock's modes in bitstream order. The records above and to the left must be
// complete, since their sub-block modes select the probabilities.
void svp8td_kfread_modes(svp8td_ctx *c, svp8td_mode *m, const svp8td_mode *above, const svp8td_mode *left)
{
    svp8td_bd *bd = &c->bd;
    // a key frame without a map update puts every macroblock in segment 0
    m->segment = c->seg_map_update ? uint8_t(svp8td_treed_read(bd, kSegmentTree, c->seg_probs)) : 0;
    m->skip = c->skip_enabled ? uint8_t(svp8td_decode_bool(bd, c->skip_prob)) : 0;
    m->ymode = uint8_t(svp8td_treed_read(bd, kKfYmodeTree, c->kf_ymode_probs));
    if (m->ymode == SVP8_B_PRED) {
        for (int b = 0; b < 16; ++b) {
            // At the macroblock's edges the context comes from the bottom row of the record above
            // (b + 12) or the right column of the left one (b + 3).
            const int a = b < 4 ? above->bmodes[b + 12] : m->bmodes[b - 4];
            const int l = (b & 3) == 0 ? left->bmodes[b + 3] : m->bmodes[b - 1];
            m->bmodes[b] = uint8_t(svp8td_treed_read(bd, kBmodeTree, svp8t_tbl_kf_bmode_probs[a][l]));
        }
    } else {
        static const uint8_t kImplied[4] = {SVP8_B_DC_PRED, SVP8_B_VE_PRED, SVP8_B_HE_PRED, SVP8_B_TM_PRED};
        // Whole-block modes also fill the sub-block modes, because a B_PRED neighbour will use
        // them as context; SVP8_V_PRED counts as SVP8_B_VE_PRED.
        memset(m->bmodes, kImplied[m->ymode], 16);
    }
    m->uvmode = uint8_t(svp8td_treed_read(bd, kUvModeTree, c->kf_uvmode_probs));
}

void svp8td_set_dequant(svp8td_ctx *c)
{
    const int *dl = c->q_delta;
    for (int q = 0; q < 128; ++q) {
        // The index is clamped after the delta is added, separately for each factor. Luma AC below
        // has no delta.
        const int ydc = svp8t_dc_qlookup[clampq(q + dl[0])];
        const int yac = svp8t_ac_qlookup[q];
        const int y2dc = 2 * svp8t_dc_qlookup[clampq(q + dl[1])];
        // Scaled by 1.55 in whole numbers with a floor of 8: a lookup of 4 gives 620 / 100 = 6,
        // raised to 8.
        int y2ac = svp8t_ac_qlookup[clampq(q + dl[2])] * 155 / 100;
        if (y2ac < 8) y2ac = 8;
        int cdc = svp8t_dc_qlookup[clampq(q + dl[3])];
        if (cdc > 132) cdc = 132;
        const int cac = svp8t_ac_qlookup[clampq(q + dl[4])];
        c->dq_y[q][0] = int16_t(ydc);
        c->dq_y2[q][0] = int16_t(y2dc);
        c->dq_c[q][0] = int16_t(cdc);
        for (int i = 1; i < 16; ++i) {
            c->dq_y[q][i] = int16_t(yac);
            c->dq_y2[q][i] = int16_t(y2ac);
            c->dq_c[q][i] = int16_t(cac);
        }
    }
}

int32_t svp8td_dec_frm(svp8td_ctx *c, svp8td_mbrec *r)
{
    const int cols = c->mb_cols, rows = c->mb_rows;
    const int ys = c->fb.luma_stride, cs = c->fb.chroma_stride;
    svp8td_setup_intra_recon(c);
    // Block 6 is in row 1, column 2, so its offset is 4 * ys + 8. The offsets depend on the stride
    // and are set for each frame.
    for (int b = 0; b < 16; ++b) r->offs_y[b] = (b >> 2) * 4 * ys + (b & 3) * 4;
    for (int b = 0; b < 4; ++b) r->offs_c[b] = (b >> 1) * 4 * cs + (b & 1) * 4;
    // The token reader relies on zeroed blocks from the first macroblock on.
    memset(r->coef, 0, sizeof r->coef);

    // Modes first: they all come from the first partition.
    const int mstride = cols + 1;
    svp8td_mode *mi = c->modes + mstride + 1;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            svp8td_mode *m = mi + y * mstride + x;
            svp8td_kfread_modes(c, m, m - mstride, m - 1);
        }

    // Above flags last for the frame and left flags for one row, so they are cleared at different
    // levels.
    memset(c->above_ctx, 0, size_t(9) * cols);
    for (int y = 0; y < rows; ++y) {
        // Rows take the partitions in turn; the mask works because the count is a power of two.
        // With four partitions, row 5 uses partition 1 and goes on where row 1 stopped.
        svp8td_bd *bd = &c->part[y & (c->nparts - 1)];
        memset(c->left_ctx, 0, sizeof c->left_ctx);
        uint8_t *yrow = c->fb.origin[0] + int64_t(y) * 16 * ys;
        uint8_t *urow = c->fb.origin[1] + int64_t(y) * 8 * cs;
        uint8_t *vrow = c->fb.origin[2] + int64_t(y) * 8 * cs;
        for (int x = 0; x < cols; ++x) {
            svp8td_mode *m = mi + y * mstride + x;
            r->index = y * cols + x;
            r->row = y;
            r->col = x;
            r->has_above = y > 0;
            r->has_left = x > 0;
            r->qindex = svp8td_mb_qindex(c, m->segment);
            m->inner = 0;
            const int n = svp8td_dec_coeff(c, bd, m, r, c->above_ctx + 9 * x, c->left_ctx);
            // B_PRED counts as having residuals even at a total of 0; the end-of-block tests for
            // each sub-block then decide.
            const int with_residual = m->ymode == SVP8_B_PRED || n != 0;
            // Inner edges go unfiltered only for a whole-block mode without coefficients. A B_PRED
            // macroblock gets them filtered even when skipped.
            if (!with_residual) m->inner = 0;
            else if (m->ymode == SVP8_B_PRED) m->inner = 1;
            if (with_residual && !m->skip)
                svp8td_pred_intra(c, m, r, 1, yrow + 16 * x, urow + 8 * x, vrow + 8 * x);
            else
                svp8td_dec_ipred_non_coef(c, m, r, yrow + 16 * x, urow + 8 * x, vrow + 8 * x);
            if (!with_residual || m->skip) memset(r->coef, 0, sizeof r->coef);
        }
        // The next row's last macroblock takes its above-right samples from
        // the right border: the last sample of this row, repeated.
        uint8_t *last = yrow + 15 * ys + 16 * cols;
        // Done after the row's last macroblock, whose bottom-right sample is the one repeated, and
        // before the next row predicts from it. The four bytes fall in the right border.
        memset(last, last[-1], 4);
    }
    return 0;
}
