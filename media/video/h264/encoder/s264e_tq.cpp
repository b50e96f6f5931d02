// Forward transforms, dead-zone quantisation, decimation of sparse ±1
// blocks and the coded-block pattern of the encoder; reconstruction goes
// through the decoder's scaling and inverse transforms (s264d_residual)
// on the chosen levels, so it is exactly what a decoder reconstructs.
#include <string.h>

#include "s264e_dsp.h"
#include "s264e_int.h"

const uint8_t s264e_zigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

namespace {

// Quantisation multipliers by QP % 6 for positions (both even, both odd, other).
const int32_t kMF[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                           {9362, 3647, 5825},  {8192, 3355, 5243}, {7282, 2893, 4559}};

// Largest level magnitude CAVLC writes in Baseline (level_prefix <= 15).
constexpr int kMaxLevel = 2063;

inline int mf_at(int m, int pos)
{
    const int x = pos & 3, y = pos >> 2;
    return kMF[m][((x & 1) == 0 && (y & 1) == 0) ? 0 : ((x & 1) && (y & 1)) ? 1 : 2];
}

inline int quant(int v, int mf, int f, int shift)
{
    int l = v >= 0 ? static_cast<int>((static_cast<int64_t>(v) * mf + f) >> shift)
                   : -static_cast<int>((static_cast<int64_t>(-v) * mf + f) >> shift);
    return l > kMaxLevel ? kMaxLevel : l < -kMaxLevel ? -kMaxLevel : l;
}

// Rounding offset at shift 15 + qp / 6: a third for intra, a sixth for inter.
inline int offset(int qp, bool intra) { return (1 << (15 + qp / 6)) / (intra ? 3 : 6); }

// Multipliers by QP % 6 in raster order.
struct mf_rows {
    int32_t r[6][16];
};

const mf_rows &mf_raster()
{
    static const mf_rows t = [] {
        mf_rows m{};
        for (int q = 0; q < 6; q++)
            for (int p = 0; p < 16; p++)
                m.r[q][p] = mf_at(q, p);
        return m;
    }();
    return t;
}

// Quantises positions first..15 of a transformed block in scan order;
// returns the count, *big set when a magnitude above 1 occurs.
int quant_block(const int16_t w[16], int m, int f, int shift, int first, int16_t *scan, bool *big)
{
    int16_t q[16];
    s264e_dsp_default().quant4(w, mf_raster().r[m], f, shift, q);
    int n = 0;
    for (int k = first; k < 16; k++) {
        const int l = q[s264e_zigzag[k]];
        scan[k] = static_cast<int16_t>(l);
        if (l) {
            n++;
            if (l > 1 || l < -1)
                *big = true;
        }
    }
    return n;
}

const uint8_t kRunScore[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Decimation score of a block of ±1 levels: by the zeros before each.
int block_score(const int16_t *scan, int first)
{
    int s = 0, run = 0;
    for (int k = first; k < 16; k++) {
        if (!scan[k]) {
            run++;
            continue;
        }
        s += kRunScore[run];
        run = 0;
    }
    return s;
}

void luma_prune(s264e_mb *mb, int first)
{
    int total = 0;
    for (int q = 0; q < 4; q++) {
        int s = 0;
        for (int b = 0; b < 4; b++)
            s += block_score(mb->lev_y[4 * q + b], first);
        total += s;
        if (s < 5)
            for (int b = 0; b < 4; b++)
                mb->nz_count[1 + 4 * q + b] = 0;
    }
    if (total <= 5)
        for (int z = 0; z < 16; z++)
            mb->nz_count[1 + z] = 0;
}

void set_cbp(s264e_mb *mb)
{
    int luma = 0;
    for (int z = 0; z < 16; z++)
        if (mb->nz_count[1 + z])
            luma |= 1 << (z >> 2);
    if (mb->mb_type == MBT_I16x16 && luma)
        luma = 15;
    mb->cbp_luma = luma;
    int ac = 0;
    for (int k = 19; k < 27; k++)
        ac |= mb->nz_count[k];
    mb->cbp_chroma = ac ? 2 : (mb->nz_count[17] | mb->nz_count[18]) ? 1 : 0;
}

// Levels of block z into the decoder record's coefficient array (raster).
void place_luma(s264e_mb *mb, int z, int first)
{
    int16_t *b = mb->dmb.coef_y + 64 * s264e_blk_y(z) + 4 * s264e_blk_x(z);
    for (int k = first; k < 16; k++) {
        const int pos = s264e_zigzag[k];
        b[(pos >> 2) * 16 + (pos & 3)] = mb->lev_y[z][k];
    }
}

void chroma_tq(s264e_mb *mb, int qpc, bool intra, bool *big_c)
{
    const int m = qpc % 6, f = offset(qpc, intra), shift = 15 + qpc / 6;
    const int16_t *res[2] = {mb->res_cb, mb->res_cr};
    for (int p = 0; p < 2; p++) {
        int16_t w[4][16];
        for (int b = 0; b < 4; b++)
            s264e_dsp_default().fdct4(res[p] + 32 * (b >> 1) + 4 * (b & 1), 8, w[b]);
        const int c0 = w[0][0], c1 = w[1][0], c2 = w[2][0], c3 = w[3][0];
        const int dc[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
        int n = 0;
        for (int k = 0; k < 4; k++) {
            mb->lev_cdc[p][k] = static_cast<int16_t>(quant(dc[k], kMF[m][0], 2 * f, shift + 1));
            n += mb->lev_cdc[p][k] != 0;
        }
        mb->nz_count[17 + p] = static_cast<uint8_t>(n);
        big_c[p] = false;
        for (int b = 0; b < 4; b++) {
            mb->lev_cac[p][b][0] = 0;
            mb->nz_count[19 + 4 * p + b] =
                static_cast<uint8_t>(quant_block(w[b], m, f, shift, 1, mb->lev_cac[p][b], &big_c[p]));
        }
    }
}

void chroma_prune(s264e_mb *mb, const bool big_c[2])
{
    for (int p = 0; p < 2; p++) {
        if (big_c[p])
            continue;
        int s = 0;
        for (int b = 0; b < 4; b++)
            s += block_score(mb->lev_cac[p][b], 1);
        if (s < 4)
            for (int b = 0; b < 4; b++)
                mb->nz_count[19 + 4 * p + b] = 0;
    }
}

// The decoder record for reconstruction: levels where counts say so.
void fill_dmb(s264e_mb *mb)
{
    s264d_mb &d = mb->dmb;
    memset(d.coef_y, 0, sizeof d.coef_y);
    memset(d.coef_cb, 0, sizeof d.coef_cb);
    memset(d.coef_cr, 0, sizeof d.coef_cr);
    d.mb_type = static_cast<int8_t>(mb->mb_type);
    d.t8x8 = 0;
    d.qp = static_cast<int8_t>(mb->qp);
    d.qpc_cb = d.qpc_cr = static_cast<int8_t>(mb->qp_c);
    d.cbp_luma = static_cast<uint8_t>(mb->cbp_luma);
    d.cbp_chroma = static_cast<uint8_t>(mb->cbp_chroma);
    d.nz_mask = 0;
    const bool i16 = mb->mb_type == MBT_I16x16;
    if (i16 && mb->nz_count[0])
        for (int k = 0; k < 16; k++) {
            const int pos = s264e_zigzag[k];  // DC matrix position = block raster position
            d.coef_y[64 * (pos >> 2) + 4 * (pos & 3)] = mb->lev_dc[k];
        }
    if (mb->mb_type != MBT_I4x4)
        for (int z = 0; z < 16; z++) {
            if (!mb->nz_count[1 + z] || !(mb->cbp_luma & (1 << (z >> 2))))
                continue;
            place_luma(mb, z, i16 ? 1 : 0);
            d.nz_mask |= 1u << (4 * s264e_blk_y(z) + s264e_blk_x(z));
        }
    if (!mb->cbp_chroma)
        return;
    int16_t *planes[2] = {d.coef_cb, d.coef_cr};
    static const int kDcPos[4] = {0, 4, 32, 36};
    for (int p = 0; p < 2; p++) {
        for (int k = 0; k < 4; k++)
            planes[p][kDcPos[k]] = mb->lev_cdc[p][k];
        if (mb->cbp_chroma != 2)
            continue;
        for (int b = 0; b < 4; b++) {
            if (!mb->nz_count[19 + 4 * p + b])
                continue;
            int16_t *blk = planes[p] + 32 * (b >> 1) + 4 * (b & 1);
            for (int k = 1; k < 16; k++) {
                const int pos = s264e_zigzag[k];
                blk[(pos >> 2) * 8 + (pos & 3)] = mb->lev_cac[p][b][k];
            }
        }
    }
}

// Scale of raster position p in a dequantisation row.
inline int dq_at(const int16_t row[4], int p) { return row[(p & 1) | ((p >> 2) & 1) << 1]; }

// Quantises and dequantises scan positions first..15 of the 4x4 block at
// b (row stride rs) in place; the levels into list / runs; the count.
int qdq_block(int16_t *b, int rs, int qp_div6, const int16_t dq_row[4], const int32_t mf[16], int f, int first,
              int16_t *list, uint8_t *runs)
{
    int16_t c[16], q[16];
    for (int p = 0; p < 16; p++)
        c[p] = b[(p >> 2) * rs + (p & 3)];
    s264e_dsp_default().quant4(c, mf, f, 15 + qp_div6, q);
    int n = 0, run = 0;
    for (int k = first; k < 16; k++) {
        const int p = s264e_zigzag[k];
        const int l = q[p];
        int16_t &v = b[(p >> 2) * rs + (p & 3)];
        if (!l) {
            v = 0;
            run++;
            continue;
        }
        list[n] = static_cast<int16_t>(l);
        runs[n++] = static_cast<uint8_t>(run);
        run = 0;
        v = static_cast<int16_t>(((l * dq_at(dq_row, p)) * (1 << qp_div6) + 8) >> 4);
    }
    return n;
}

}  // namespace

void s264e_qdq_l(int16_t coef[256], int qp_div6, const int16_t dq_row[4], const int16_t q_row[16], int f, int first,
                 int16_t *levels, uint8_t *counts, uint8_t *runs)
{
    int32_t mf[16];
    for (int p = 0; p < 16; p++)
        mf[p] = q_row[p];
    for (int z = 0; z < 16; z++)
        counts[z] = static_cast<uint8_t>(qdq_block(coef + 64 * s264e_blk_y(z) + 4 * s264e_blk_x(z), 16, qp_div6, dq_row,
                                                   mf, f, first, levels + 16 * z, runs + 16 * z));
}

void s264e_qdq_c(int16_t coef_cb[64], int16_t coef_cr[64], int qpc_div6, const int16_t dq_row[4],
                 const int16_t q_row[16], int f, int16_t *levels, uint8_t *counts, uint8_t *runs)
{
    int32_t mf[16];
    for (int p = 0; p < 16; p++)
        mf[p] = q_row[p];
    int16_t *planes[2] = {coef_cb, coef_cr};
    static const int kDc[4] = {0, 4, 32, 36};
    for (int pl = 0; pl < 2; pl++) {
        int16_t *c = planes[pl];
        const int c0 = c[0], c1 = c[4], c2 = c[32], c3 = c[36];
        const int t[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
        int16_t *list = levels + 16 * pl;
        uint8_t *run = runs + 16 * pl;
        int l[4], n = 0, zeros = 0;
        for (int k = 0; k < 4; k++) {
            l[k] = quant(t[k], mf[0], 2 * f, 16 + qpc_div6);
            if (!l[k]) {
                zeros++;
                continue;
            }
            list[n] = static_cast<int16_t>(l[k]);
            run[n++] = static_cast<uint8_t>(zeros);
            zeros = 0;
        }
        counts[pl] = static_cast<uint8_t>(n);
        const int s = dq_row[0] * (1 << qpc_div6);
        const int d[4] = {l[0] + l[1] + l[2] + l[3], l[0] - l[1] + l[2] - l[3], l[0] + l[1] - l[2] - l[3],
                          l[0] - l[1] - l[2] + l[3]};
        for (int k = 0; k < 4; k++)
            c[kDc[k]] = static_cast<int16_t>((d[k] * s) >> 5);
        for (int b = 0; b < 4; b++)
            counts[2 + 4 * pl + b] = static_cast<uint8_t>(qdq_block(c + kDc[b], 8, qpc_div6, dq_row, mf, f, 1,
                                                                    levels + 32 + 64 * pl + 16 * b,
                                                                    runs + 32 + 64 * pl + 16 * b));
    }
}

// Transform and quantisation of the macroblock's residual (luma of every
// type but Intra 4x4, whose blocks were coded during the analysis, and
// chroma), decimation and the coded-block pattern; leaves the decoder
// record ready for s264e_mb_recon.
void s264e_mb_tqitdq(s264e_ctx *c, s264e_mb *mb)
{
    const bool i_slice = c->slice_type == 2;
    const int qp = mb->qp, m = qp % 6;
    const int f = offset(qp, i_slice);
    bool big = false;
    if (mb->mb_type != MBT_I4x4) {
        int16_t w[16][16];
        for (int z = 0; z < 16; z++)
            s264e_dsp_default().fdct4(mb->res_y + 64 * s264e_blk_y(z) + 4 * s264e_blk_x(z), 16, w[z]);
        const bool i16 = mb->mb_type == MBT_I16x16;
        if (i16) {
            int d[16], t[16];
            for (int z = 0; z < 16; z++)
                d[4 * s264e_blk_y(z) + s264e_blk_x(z)] = w[z][0];
            for (int i = 0; i < 4; i++) {
                const int *r = d + 4 * i;
                const int s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
                t[4 * i + 0] = s01 + s23;
                t[4 * i + 1] = s01 - s23;
                t[4 * i + 2] = d01 - d23;
                t[4 * i + 3] = d01 + d23;
            }
            int h[16];
            for (int j = 0; j < 4; j++) {
                const int s01 = t[j] + t[4 + j], d01 = t[j] - t[4 + j], s23 = t[8 + j] + t[12 + j],
                          d23 = t[8 + j] - t[12 + j];
                h[j] = (s01 + s23) >> 1;
                h[4 + j] = (s01 - s23) >> 1;
                h[8 + j] = (d01 - d23) >> 1;
                h[12 + j] = (d01 + d23) >> 1;
            }
            int n = 0;
            for (int k = 0; k < 16; k++) {
                mb->lev_dc[k] = static_cast<int16_t>(quant(h[s264e_zigzag[k]], kMF[m][0], 2 * f, 16 + qp / 6));
                n += mb->lev_dc[k] != 0;
            }
            mb->nz_count[0] = static_cast<uint8_t>(n);
        }
        for (int z = 0; z < 16; z++) {
            mb->lev_y[z][0] = 0;
            mb->nz_count[1 + z] =
                static_cast<uint8_t>(quant_block(w[z], m, f, 15 + qp / 6, i16 ? 1 : 0, mb->lev_y[z], &big));
        }
    }
    bool big_c[2];
    chroma_tq(mb, mb->qp_c, i_slice, big_c);
    set_cbp(mb);
    if (mb->mb_type != MBT_I4x4 && !big && mb->cbp_luma) {
        luma_prune(mb, mb->mb_type == MBT_I16x16 ? 1 : 0);
        set_cbp(mb);
    }
    if (mb->cbp_chroma == 2) {
        chroma_prune(mb, big_c);
        set_cbp(mb);
    }
    fill_dmb(mb);
}

// Whether the chroma residual in res_cb / res_cr codes to nothing with
// the P-slice rounding once decimated: the chroma test of P_Skip.
bool s264e_chroma_codes_empty(s264e_mb *mb)
{
    // A bound first: a DC combination is at most the plane's sum of
    // magnitudes, a coefficient of a block at most 4 x the block's; below
    // the first step no level can be nonzero.
    const int qpc = mb->qp_c, k = qpc / 6, mf0 = kMF[qpc % 6][0];
    const int64_t f = offset(qpc, false);
    bool small = true;
    const int16_t *res[2] = {mb->res_cb, mb->res_cr};
    for (int p = 0; p < 2 && small; p++) {
        int64_t plane = 0;
        for (int b = 0; b < 4 && small; b++) {
            const int16_t *r = res[p] + 32 * (b >> 1) + 4 * (b & 1);
            int64_t s = 0;
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    s += r[8 * y + x] < 0 ? -r[8 * y + x] : r[8 * y + x];
            plane += s;
            small = 4 * s * mf0 + f < (int64_t(1) << (15 + k));
        }
        small = small && plane * mf0 + 2 * f < (int64_t(1) << (16 + k));
    }
    if (small)
        return true;
    bool big_c[2];
    chroma_tq(mb, mb->qp_c, false, big_c);
    if (mb->nz_count[17] || mb->nz_count[18])
        return false;
    chroma_prune(mb, big_c);
    for (int k2 = 19; k2 < 27; k2++)
        if (mb->nz_count[k2])
            return false;
    return true;
}

// One Intra 4x4 block (coding order z) of res_y: transform, quantisation
// with the intra offset, and reconstruction onto the prediction already in
// the picture, so the next block predicts from decoded samples.
void s264e_tqdqit_i4(s264e_ctx *c, s264e_mb *mb, int z)
{
    const int qp = mb->qp, bx = s264e_blk_x(z), by = s264e_blk_y(z);
    int16_t w[16];
    s264e_dsp_default().fdct4(mb->res_y + 64 * by + 4 * bx, 16, w);
    bool big = false;
    const int n = quant_block(w, qp % 6, offset(qp, true), 15 + qp / 6, 0, mb->lev_y[z], &big);
    mb->nz_count[1 + z] = static_cast<uint8_t>(n);
    if (!n)
        return;
    s264d_mb &d = mb->dmb;
    memset(d.coef_y, 0, sizeof d.coef_y);
    place_luma(mb, z, 0);
    d.mb_type = MBT_I4x4;
    d.t8x8 = 0;
    d.qp = static_cast<int8_t>(qp);
    d.cbp_chroma = 0;
    d.nz_mask = 1u << (4 * by + bx);
    s264d_residual(c->dview, &d);
    const frmbuf &f = c->recon->fb;
    uint8_t *dst = f.y + (16 * mb->mb_y + 4 * by) * f.stride_y + 16 * mb->mb_x + 4 * bx;
    s264_recon(d.coef_y + 64 * by + 4 * bx, 16, dst, f.stride_y, 4);
}

// Adds the reconstructed residual to the prediction already in `recon`.
void s264e_mb_recon(s264e_ctx *c, s264e_mb *mb)
{
    s264d_mb &d = mb->dmb;
    const frmbuf &f = c->recon->fb;
    uint8_t *y = f.y + 16 * mb->mb_y * f.stride_y + 16 * mb->mb_x;
    const int co = 8 * mb->mb_y * f.stride_c + 8 * mb->mb_x;
    if (mb->mb_type == MBT_PSKIP)
        return;
    if (mb->mb_type == MBT_I4x4) {
        d.nz_mask = 0;  // luma is reconstructed already
        d.mb_type = MBT_I4x4;
    }
    s264d_residual(c->dview, &d);
    if (mb->mb_type == MBT_I16x16)
        s264_recon(d.coef_y, 16, y, f.stride_y, 16);
    else if (mb->mb_type != MBT_I4x4)
        s264d_add_luma_residual(&d, y, f.stride_y);
    if (mb->cbp_chroma) {
        s264_recon(d.coef_cb, 8, f.cb + co, f.stride_c, 8);
        s264_recon(d.coef_cr, 8, f.cr + co, f.stride_c, 8);
    }
}
