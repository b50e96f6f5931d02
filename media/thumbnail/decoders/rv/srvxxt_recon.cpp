// RealVideo 3.0/4.0 reconstruction: dequantisation, DC and 4x4 inverse
// transforms, the intra predictors and residual addition.
#include "srvxxt_recon.h"

#include <cstring>

#include "../h264/s264t_dsp.h"
#include "srvxxt_dsp.h"

extern "C" {

// Steps are in sixteenths, matching the shift by 4 in dq: the first entry, 60, scales a level by
// 3.75.
const uint16_t srvxxt_tbl_bquant_tbl[32] = {60,  67,  76,  85,  96,  108, 121, 136, 152, 171,  192,
                                            216, 242, 272, 305, 341, 383, 432, 481, 544, 606,  683,
                                            767, 854, 963, 1074, 1212, 1392, 1566, 1708, 1978, 2211};
const uint8_t srvxxt_tbl_chroma_quant[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                             16, 17, 17, 18, 19, 20, 20, 21, 22, 22, 23, 23, 24, 24, 25, 25};
const uint8_t srvxxt_tbl_chroma_quant_dc[32] = {0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                                14, 15, 15, 16, 17, 18, 18, 19, 20, 20, 21, 21, 22, 22, 23, 23};
const uint8_t srvxxt_tbl_luma_quant_dc_rv8[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                  16, 17, 18, 19, 20, 21, 22, 22, 22, 23, 23, 23, 24, 24, 25, 25};
const uint8_t srvxxt_tbl_luma_intra_quant_dc[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                    16, 17, 17, 18, 18, 18, 19, 19, 19, 20, 20, 20, 22, 22, 22, 22};
const uint8_t srvxxt_tbl_luma_inter_quant_dc[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                    16, 17, 18, 19, 20, 20, 21, 21, 22, 23, 23, 23, 24, 24, 24, 24};
// Maps coding order to raster position. The first three entries, 0, 1 and 4, are the ones
// srvxxt_dq_i16_dc scales with the DC step.
const uint8_t srvxxt_tbl_scan_pos[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

} // extern "C"

namespace {

// Adding 8 rounds to nearest with ties going upwards, so signs are not symmetric: level 2 at step
// 76 is 9.5 and gives 10, while level -2 gives -9.
inline int16_t dq(int32_t v, int32_t s) { return int16_t((v * s + 8) >> 4); }
inline uint8_t clip8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

extern "C" {

void srvxxt_dq_l_mb(int16_t (*blk)[16], uint32_t cbp, int32_t step)
{
    for (int i = 0; i < 16; ++i)
        if (cbp >> i & 1)
            for (int j = 0; j < 16; ++j) blk[i][j] = dq(blk[i][j], step);
}

void srvxxt_dq_l_16x16_mb(int16_t (*blk)[16], const int16_t *dc, uint32_t *dc_mask, uint32_t cbp, int32_t step)
{
    uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        if (cbp >> i & 1) {
            // Starts at 1 because position 0 is replaced below by dc[i], which must not be scaled
            // again.
            for (int j = 1; j < 16; ++j) blk[i][j] = dq(blk[i][j], step);
        } else if (dc[i] != 0) {
            // Only uncoded blocks are marked: a coded block gets its DC through the full
            // transform, while these need just the DC shortcut in srvxxt_it.
            mask |= 1u << i;
        }
        blk[i][0] = dc[i];
    }
    *dc_mask = mask;
}

void srvxxt_dq_c_mb(int16_t (*cblk)[16], uint32_t cbp_c, int32_t ac_step, int32_t dc_step)
{
    for (int i = 0; i < 8; ++i) {
        if (!(cbp_c >> i & 1)) continue;
        // The DC level is saved before the loop scales the whole block with the AC step, then
        // rescaled from the original. A zero level needs no second step, as dq of 0 is 0.
        const int16_t level = cblk[i][0];
        for (int j = 0; j < 16; ++j) cblk[i][j] = dq(cblk[i][j], ac_step);
        if (level != 0) cblk[i][0] = dq(level, dc_step);
    }
}

void srvxxt_it_dc_block(int16_t *b)
{
    int32_t o[16];
    srvxxt_it_core(b, o);
    // No rounding term is added here, unlike the ordinary 4x4 transform. A lone DC of 100 gives
    // 16900 * 3 >> 11 = 24 in every position, and -100 gives -25 because the shift rounds down.
    for (int i = 0; i < 16; ++i) b[i] = int16_t((o[i] * 3) >> 11);
}

int32_t srvxxt_dq_i16_dc(int16_t *dc, int32_t dc_idx, int32_t ac_idx)
{
    // An index outside the 32-entry table returns 0 with dc left unchanged, the same result as for
    // an all-zero block.
    if (dc_idx < 0 || dc_idx > 31 || ac_idx < 0 || ac_idx > 31) return 0;
    const int32_t sd = srvxxt_tbl_bquant_tbl[dc_idx], sa = srvxxt_tbl_bquant_tbl[ac_idx];
    int32_t any = 0;
    for (int i = 0; i < 16; ++i) {
        if (dc[srvxxt_tbl_scan_pos[i]] == 0) continue;
        dc[srvxxt_tbl_scan_pos[i]] = dq(dc[srvxxt_tbl_scan_pos[i]], i < 3 ? sd : sa);
        any = 1;
    }
    if (any) srvxxt_it_dc_block(dc);
    return any;
}

void srvxxt_it_4x4(int16_t *blk) { srvxxt_dsp_best()->it4x4(blk); }

void srvxxt_it_dc_only(int16_t *blk)
{
    // 169 is 13 * 13, the DC gain of the two transform passes, so the result equals the full
    // transform of a block with only a DC: 64 gives 11328 >> 10 = 11. The other 15 inputs are
    // ignored and overwritten.
    const int16_t v = int16_t((blk[0] * 169 + 512) >> 10);
    for (int j = 0; j < 16; ++j) blk[j] = v;
}

// dc_mask is merged into *cbp only after the loops, so they can still tell fully coded blocks from
// DC-only ones. The merged pattern is what makes reconstruction add the DC-only residuals too.
void srvxxt_it(int16_t (*blk)[16], int32_t i16, uint32_t *cbp, uint32_t dc_mask)
{
    const srvxxt_dsp *d = srvxxt_dsp_best();
    for (int i = 0; i < 16; ++i) {
        if (*cbp >> i & 1)
            d->it4x4(blk[i]);
        else if (i16 && (dc_mask >> i & 1))
            srvxxt_it_dc_only(blk[i]);
    }
    for (int i = 16; i < 24; ++i)
        if (*cbp >> i & 1) d->it4x4(blk[i]);
    *cbp |= dc_mask;
}

void srvxxt_nbr_4x4(srvxxt_nbr *nb, const uint8_t *pos, int32_t stride, int32_t blk, int32_t n, uint32_t edge)
{
    const int32_t bx = blk % n, by = blk / n;
    const uint8_t *o = pos + by * 4 * stride + bx * 4;
    // The edge bits matter only for blocks on the border of the area. Inner blocks read samples of
    // their neighbours within it, so those must be reconstructed first, in raster order.
    const bool top = !(by == 0 && (edge & 4)), left = !(bx == 0 && (edge & 1));
    // Presets every sample to 128, which is what remains when neither side is available.
    std::memset(nb, 128, sizeof(*nb));
    if (top && left) {
        nb->k = o[-stride - 1];
        for (int i = 0; i < 4; ++i) {
            nb->t[i] = o[-stride + i];
            nb->l[i] = o[i * stride - 1];
        }
        // In the last column, the above-right samples are read only in the top row and only if bit
        // 1 is clear. In lower rows they would lie in the next macroblock to the right, so t[3] is
        // repeated.
        const bool rep_t = bx == n - 1 && (by > 0 || (edge & 2));
        for (int i = 4; i < 8; ++i) nb->t[i] = rep_t ? nb->t[3] : o[-stride + i];
        // Below-left samples are taken only from the left neighbour of the area, and not for the
        // bottom row. Inside the area that block comes later in raster order, so l[3] is repeated.
        const bool pic_l = bx == 0 && by < n - 1;
        for (int i = 4; i < 8; ++i) nb->l[i] = pic_l ? o[i * stride - 1] : nb->l[3];
    } else if (top) {
        // With one side missing, the available four samples serve as both sides; the corner and
        // entries 4 to 7 stay at 128.
        for (int i = 0; i < 4; ++i) nb->t[i] = nb->l[i] = o[-stride + i];
    } else if (left) {
        for (int i = 0; i < 4; ++i) nb->t[i] = nb->l[i] = o[i * stride - 1];
    }
}

int32_t srvxxtd_pred_intra4x4(uint8_t *d, int32_t st, int32_t mode, const srvxxt_nbr *nb)
{
    const uint8_t *T = nb->t, *L = nb->l;
    auto put = [&](int x, int y, int32_t v) { d[y * st + x] = uint8_t(v); };
    switch (mode) {
    case 0: {
        // Needs no availability test: a mirrored side makes this the average of the four real
        // samples, and with no neighbours it yields 128.
        const int32_t v = (T[0] + T[1] + T[2] + T[3] + L[0] + L[1] + L[2] + L[3] + 4) >> 3;
        for (int y = 0; y < 4; ++y) std::memset(d + y * st, v, 4);
        return 0;
    }
    case 1:
        for (int y = 0; y < 4; ++y) std::memcpy(d + y * st, T, 4);
        return 0;
    case 2:
        for (int y = 0; y < 4; ++y) std::memset(d + y * st, L[y], 4);
        return 0;
    case 3:
    case 5:
    case 8: {
        // The H.264 diagonal-down-right, vertical-right and horizontal-down.
        uint8_t top[9];
        // The corner is placed directly before the row above, so it can be reached at index -1 of
        // the pointer passed on.
        top[0] = nb->k;
        std::memcpy(top + 1, T, 8);
        return s264t_ipred4(d, st, mode == 3 ? 4 : mode == 5 ? 5 : 6, top + 1, L, true, true, true);
    }
    case 4: {
        int32_t s[8];
        // Above and left samples are summed pairwise and then smoothed 1-2-1 along each diagonal x
        // + y, hence the division by 8. The last diagonal would need s[8], so it averages s[6] and
        // s[7] instead.
        for (int i = 0; i < 8; ++i) s[i] = T[i] + L[i];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int k = x + y;
                put(x, y, k == 6 ? (s[6] + s[7] + 2) >> 2 : (s[k] + 2 * s[k + 1] + s[k + 2] + 4) >> 3);
            }
        return 0;
    }
    case 6: {
        // Only the two samples at x = 0, y = 0 and 1 mix in the left column, reaching L[4].
        // Elsewhere the pattern repeats: the sample at (x, y + 2) equals the one at (x + 1, y).
        put(0, 0, (L[1] + 2 * (T[0] + T[1] + L[2]) + L[3] + 4) >> 3);
        put(0, 1, (T[0] + L[2] + T[2] + 2 * (T[1] + L[3]) + L[4] + 4) >> 3);
        const int32_t a12 = (T[1] + T[2] + 1) >> 1, a23 = (T[2] + T[3] + 1) >> 1;
        const int32_t a34 = (T[3] + T[4] + 1) >> 1, a45 = (T[4] + T[5] + 1) >> 1;
        const int32_t b2 = (T[1] + 2 * T[2] + T[3] + 2) >> 2, b3 = (T[2] + 2 * T[3] + T[4] + 2) >> 2;
        const int32_t b4 = (T[3] + 2 * T[4] + T[5] + 2) >> 2, b5 = (T[4] + 2 * T[5] + T[6] + 2) >> 2;
        put(1, 0, a12), put(0, 2, a12);
        put(2, 0, a23), put(1, 2, a23);
        put(3, 0, a34), put(2, 2, a34);
        put(3, 2, a45);
        put(1, 1, b2), put(0, 3, b2);
        put(2, 1, b3), put(1, 3, b3);
        put(3, 1, b4), put(2, 3, b4);
        put(3, 3, b5);
        return 0;
    }
    case 7: {
        // Moving one row down equals moving two columns right, so most values are stored twice.
        // The upper samples blend in the row above as far as T[7]; the last ones depend on the
        // left column alone, down to L[6].
        put(0, 0, (T[1] + 2 * (T[2] + L[0] + L[1]) + T[3] + 4) >> 3);
        put(1, 0, (T[2] + 2 * (L[1] + T[3]) + T[4] + L[0] + L[2] + 4) >> 3);
        const int32_t c0 = (T[3] + 2 * (L[1] + L[2] + T[4]) + T[5] + 4) >> 3;
        const int32_t c1 = (L[1] + T[4] + 2 * (L[2] + T[5]) + T[6] + L[3] + 4) >> 3;
        const int32_t c2 = (T[5] + 2 * (L[2] + L[3] + T[6]) + T[7] + 4) >> 3;
        const int32_t c3 = (L[2] + 3 * L[3] + T[6] + 3 * T[7] + 4) >> 3;
        const int32_t c4 = (L[3] + L[4] + T[6] + T[7] + 2) >> 2;
        const int32_t c5 = (L[3] + 2 * L[4] + L[5] + 2) >> 2;
        put(2, 0, c0), put(0, 1, c0);
        put(3, 0, c1), put(1, 1, c1);
        put(2, 1, c2), put(0, 2, c2);
        put(3, 1, c3), put(1, 2, c3);
        put(2, 2, c4), put(0, 3, c4);
        put(3, 2, c5), put(1, 3, c5);
        put(2, 3, (L[4] + L[5] + 1) >> 1);
        put(3, 3, (L[4] + 2 * L[5] + L[6] + 2) >> 2);
        return 0;
    }
    default:
        return -1;
    }
}

namespace {

// DC, vertical, horizontal (and plane for luma) over an n x n area.
int32_t pred_nxn(int32_t n, int32_t mode, uint8_t *pred, const uint8_t *pos, int32_t stride, uint32_t edge)
{
    if (mode < 0 || mode > 3) return -1;
    const bool ha = !(edge & 4), hb = !(edge & 1);
    uint8_t a[16], b[16];
    for (int i = 0; i < n; ++i) {
        // Missing edges are filled with 0 merely to define the arrays; the branches below test ha
        // and hb before such values can affect the prediction.
        a[i] = ha ? pos[-stride + i] : 0;
        b[i] = hb ? pos[i * stride - 1] : 0;
    }
    auto fill = [&](int32_t v) {
        for (int y = 0; y < n; ++y) std::memset(pred + y * n, v, size_t(n));
    };
    const int32_t sh = n == 16 ? 5 : 4;
    // The 8x8 case has no plane predictor, so its mode 3 is handled as DC, and the plane code
    // further down runs only for n = 16.
    if (mode == 0 || (n == 8 && mode == 3)) {
        int32_t sa = 0, sb = 0;
        for (int i = 0; i < n; ++i) sa += a[i], sb += b[i];
        if (!ha && !hb) fill(128);
        else fill(((ha ? hb ? sa + sb : 2 * sa : 2 * sb) + (1 << (sh - 1))) >> sh);
        return 0;
    }
    if (mode == 1) {
        if (!ha) fill(128);
        else
            for (int y = 0; y < n; ++y) std::memcpy(pred + y * n, a, size_t(n));
        return 0;
    }
    if (mode == 2) {
        if (!hb) fill(128);
        else
            for (int y = 0; y < n; ++y) std::memset(pred + y * n, b[y], size_t(n));
        return 0;
    }
    if (!ha || !hb) {
        fill(128);
        return 0;
    }
    const int32_t k = pos[-stride - 1];
    int32_t h = 0, v = 0;
    for (int i = 1; i <= 8; ++i) {
        // Differences are taken symmetrically about index 7, and the last one needs index -1,
        // which is the corner k. A row rising by 1 per sample, corner included, sums to 408.
        h += i * (a[7 + i] - (i == 8 ? k : a[7 - i]));
        v += i * (b[7 + i] - (i == 8 ? k : b[7 - i]));
    }
    // Scales the gradient to roughly 1/32 of a sample per position: 408 becomes (408 + 102) >> 4 =
    // 31, a slope of just under 1.
    h = (h + (h >> 2)) >> 4;
    v = (v + (v >> 2)) >> 4;
    // Subtracting 7 * (h + v) centres the plane on x = y = 7, where the value is the mean of a[15]
    // and b[15]; the 16 rounds the later shift by 5.
    const int32_t base = 16 * (a[15] + b[15]) + 16 - 7 * (h + v);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) pred[y * 16 + x] = clip8((base + x * h + y * v) >> 5);
    return 0;
}

} // namespace

int32_t pred_l_intra16x16(int32_t mode, uint8_t *pred, const uint8_t *pos, int32_t stride, uint32_t edge)
{
    return pred_nxn(16, mode, pred, pos, stride, edge);
}

int32_t srvxxtd_pred_chroma8x8(int32_t mode, uint8_t *pred, const uint8_t *pos, int32_t stride, uint32_t edge)
{
    return pred_nxn(8, mode, pred, pos, stride, edge);
}

void srvxxt_blk_recon(const int16_t *res, const uint8_t *pred, int32_t coded, int32_t ps, int32_t stride,
                      uint8_t *pos)
{
    if (coded) {
        srvxxt_dsp_best()->add4x4(pos, stride, pred, ps, res);
        return;
    }
    // Intra 4x4 predicts straight into the picture, so there is nothing to copy, and memcpy must
    // not be given overlapping areas.
    if (pred == pos) return;
    for (int y = 0; y < 4; ++y) std::memcpy(pos + y * stride, pred + y * ps, 4);
}

void srvxxt_mb_recon_16x16(int16_t (*res)[16], const uint8_t *pred, uint32_t cbp, int32_t stride, uint8_t *pos)
{
    for (int i = 0; i < 16; ++i) {
        const int32_t x = (i & 3) * 4, y = (i >> 2) * 4;
        srvxxt_blk_recon(res[i], pred + y * 16 + x, int32_t(cbp >> i & 1), 16, stride, pos + y * stride + x);
    }
}

int32_t srvxxtd_pred_intra(uint8_t *y, uint8_t *u, uint8_t *v, int32_t ys, int32_t cs, uint32_t edge, int32_t i16,
                           int32_t i16_mode, const int8_t *modes, uint32_t cbp, int16_t (*blk)[16])
{
    uint8_t *planes[2] = {u, v};
    if (i16) {
        uint8_t pred[256];
        // An invalid mode is caught before this macroblock is written. In the 4x4 path modes are
        // checked block by block, so a failure there leaves the earlier blocks already in the
        // picture.
        if (pred_l_intra16x16(i16_mode, pred, y, ys, edge) < 0) return -1;
        srvxxt_mb_recon_16x16(blk, pred, cbp, ys, y);
        for (int c = 0; c < 2; ++c) {
            // The buffer is reused with a row length of 8, once luma has been written out.
            if (srvxxtd_pred_chroma8x8(i16_mode, pred, planes[c], cs, edge) < 0) return -1;
            for (int j = 0; j < 4; ++j) {
                const int32_t x = (j & 1) * 4, r = (j >> 1) * 4, b = 16 + 4 * c + j;
                srvxxt_blk_recon(blk[b], pred + r * 8 + x, int32_t(cbp >> b & 1), 8, cs, planes[c] + r * cs + x);
            }
        }
        return 0;
    }
    srvxxt_nbr nb;
    for (int k = 0; k < 16; ++k) {
        uint8_t *pos = y + (k >> 2) * 4 * ys + (k & 3) * 4;
        // Takes the macroblock origin y rather than pos, since the block offset is worked out from
        // k inside. Each block must be predicted and completed before the next, whose neighbours
        // may include it.
        srvxxt_nbr_4x4(&nb, y, ys, k, 4, edge);
        if (srvxxtd_pred_intra4x4(pos, ys, modes[k], &nb) < 0) return -1;
        srvxxt_blk_recon(blk[k], pos, int32_t(cbp >> k & 1), ys, ys, pos);
    }
    // Each chroma block takes the mode of the top-left 4x4 block in the matching 8x8 luma quarter:
    // j = 3 uses block 10, at row 2, column 2.
    static const uint8_t luma_of[4] = {0, 2, 8, 10};
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 4; ++j) {
            uint8_t *pos = planes[c] + (j >> 1) * 4 * cs + (j & 1) * 4;
            const int32_t b = 16 + 4 * c + j;
            srvxxt_nbr_4x4(&nb, planes[c], cs, j, 2, edge);
            if (srvxxtd_pred_intra4x4(pos, cs, modes[luma_of[j]], &nb) < 0) return -1;
            srvxxt_blk_recon(blk[b], pos, int32_t(cbp >> b & 1), cs, cs, pos);
        }
    return 0;
}

} // extern "C"
