// Macroblock set-up shared by the CAVLC and CABAC layers: availability,
// predicted intra modes, the kinds' fields from mb_type, QPs, and the
// residual of a macroblock placed and dequantised as its blocks are read.
// Each entropy coder supplies a block source:
//   luma_dc(level, pos), luma_4x4(raster block, ac, level, pos),
//   chroma_dc(comp, level, pos), chroma_ac(comp, block, level, pos)
//     -> the number of coefficients with levels and scan positions, or -1;
//   luma_8x8(block k, coef[64] by 8x8 scan position) -> non-zero when any
//     coefficient was read, or -1 (it fills the four count entries itself).
#ifndef MEDIATHUMB_S264TD_MB_H
#define MEDIATHUMB_S264TD_MB_H

#include <algorithm>
#include <cstring>

#include "s264td_int.h"

uint8_t s264td_mb_avail(const s264td_ctx *h, const s264td_mbrec *mb);
// Predicted intra 4x4/8x8 mode of raster 4x4 block (bx, by).
int s264td_pred_mode(const s264td_ctx *h, const s264td_mbrec *mb, int bx, int by);
// The macroblock's QPs from the running QP.
void s264td_mb_set_qp(const s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb);
// Kind Intra 16x16 from mb_type 1..24: prediction mode and patterns.
void s264td_mb_i16x16(s264td_mbrec *mb, uint32_t mb_type);
// Kind I_PCM once its samples are in mb->pcm.
void s264td_mb_pcm(s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb);

// Intra 4x4 / 8x8 modes; rd() gives -1 for prev_intra_pred_mode_flag 1,
// else rem_intra_pred_mode (0..7).
template <class Rd> void s264td_mb_modes(const s264td_ctx *h, s264td_mbrec *mb, Rd rd)
{
    if (mb->t8) {
        for (int k = 0; k < 4; ++k) {
            const int bx = (k & 1) * 2, by = (k >> 1) * 2;
            const int pred = s264td_pred_mode(h, mb, bx, by), rem = rd();
            const int m = rem < 0 ? pred : rem < pred ? rem : rem + 1;
            mb->modes[by * 4 + bx] = mb->modes[by * 4 + bx + 1] = uint8_t(m);
            mb->modes[by * 4 + bx + 4] = mb->modes[by * 4 + bx + 5] = uint8_t(m);
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            const int r = s264t_tbl_blk_zig_to_ras[i];
            const int pred = s264td_pred_mode(h, mb, r & 3, r >> 2), rem = rd();
            mb->modes[r] = uint8_t(rem < 0 ? pred : rem < pred ? rem : rem + 1);
        }
    }
}

inline int16_t s264td_clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// ((c * LS) << s + round) >> shift, saturated to 16 bits.
inline int16_t s264td_dq(int32_t c, int32_t ls, int s, int round, int shift)
{
    return s264td_clamp16(((int64_t(c) * ls * (int64_t(1) << s)) + round) >> shift);
}

void s264td_place_luma_dc(s264td_ctx *h, s264td_mbrec *mb, const int32_t *c16);
void s264td_place_chroma_dc(s264td_ctx *h, s264td_mbrec *mb, int comp, const int32_t *dc);

// Clears the coefficients, reads and places the residual of the macroblock
// (its patterns and kind set), keeping the count store up to date.
template <class Src> int s264td_mb_residual(s264td_ctx *h, s264td_mbrec *mb, Src &src)
{
    std::memset(mb->coef_l, 0, sizeof mb->coef_l);
    std::memset(mb->coef_c, 0, sizeof mb->coef_c);
    mb->luma_mask = 0;
    mb->chroma_mask[0] = mb->chroma_mask[1] = 0;
    uint8_t *cur = h->nnz + size_t(mb->addr) * 24;
    const int qp = mb->qp, qs = s264t_tbl_qp_div_6[qp] & 15, qm = s264t_tbl_qp_div_6[qp] >> 4;
    const int32_t *ls = h->ls4[0][qm];
    int32_t c[64], lv[64];
    uint8_t ps[64];

    if (mb->kind == S264_MB_I16x16) {
        const int n = src.luma_dc(lv, ps);
        if (n < 0) return -1;
        std::fill(c, c + 16, 0);
        for (int i = 0; i < n; ++i) c[ps[i]] = lv[i];
        s264td_place_luma_dc(h, mb, c);
    }

    if (mb->kind == S264_MB_I8x8) {
        const int32_t *ls8 = h->ls8[qm];
        for (int k = 0; k < 4; ++k) {
            const int bx = (k & 1) * 2, by = (k >> 1) * 2;
            if (!(mb->cbp_l >> k & 1)) continue;
            std::memset(c, 0, sizeof c);
            const int any = src.luma_8x8(k, c);
            if (any < 0) return -1;
            if (!any) continue;
            mb->luma_mask |= uint16_t(0x33u << (by * 4 + bx));
            int16_t *dst = mb->coef_l + by * 4 * 16 + bx * 4;
            for (int j = 0; j < 64; ++j) {
                if (!c[j]) continue;
                const int r = s264t_tbl_zigzag8[j];
                dst[(r >> 3) * 16 + (r & 7)] = s264td_dq(c[j], ls8[r], qs, 32, 6);
            }
        }
    } else {
        const bool ac = mb->kind == S264_MB_I16x16;
        for (int k = 0; k < 4; ++k) {
            if (!(mb->cbp_l >> k & 1)) continue;
            for (int i = 0; i < 4; ++i) {
                const int r = s264t_tbl_blk_zig_to_ras[k * 4 + i], bx = r & 3, by = r >> 2;
                const int n = src.luma_4x4(r, ac, lv, ps);
                if (n < 0) return -1;
                cur[r] = uint8_t(n);
                if (!n) continue;
                mb->luma_mask |= uint16_t(1u << r);
                int16_t *dst = mb->coef_l + by * 64 + bx * 4;
                for (int j = 0; j < n; ++j) {
                    const int pos = s264t_tbl_zigzag4[ps[j] + (ac ? 1 : 0)];
                    dst[(pos >> 2) * 16 + (pos & 3)] = s264td_dq(lv[j], ls[pos], qs, 8, 4);
                }
            }
        }
    }

    if (mb->cbp_c) {
        for (int comp = 0; comp < 2; ++comp) {
            int32_t dc[4] = {0, 0, 0, 0};
            const int n = src.chroma_dc(comp, lv, ps);
            if (n < 0) return -1;
            for (int i = 0; i < n; ++i) dc[ps[i]] = lv[i];
            s264td_place_chroma_dc(h, mb, comp, dc);
        }
    }
    for (int comp = 0; comp < 2 && mb->cbp_c == 2; ++comp) {
        const int q = mb->qpc[comp], s = s264t_tbl_qp_div_6[q] & 15, m = s264t_tbl_qp_div_6[q] >> 4;
        const int32_t *lsc = h->ls4[1 + comp][m];
        for (int k = 0; k < 4; ++k) {
            const int bx = k & 1, by = k >> 1;
            const int n = src.chroma_ac(comp, k, lv, ps);
            if (n < 0) return -1;
            cur[16 + 4 * comp + k] = uint8_t(n);
            if (!n) continue;
            mb->chroma_mask[comp] |= uint8_t(1u << k);
            int16_t *dst = mb->coef_c[comp] + by * 32 + bx * 4;
            for (int j = 0; j < n; ++j) {
                const int pos = s264t_tbl_zigzag4[ps[j] + 1];
                dst[(pos >> 2) * 8 + (pos & 3)] = s264td_dq(lv[j], lsc[pos], s, 8, 4);
            }
        }
    }
    return 0;
}

#endif
