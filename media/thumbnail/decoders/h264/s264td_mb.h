// Macroblock set-up shared by the CAVLC and CABAC layers: predicted intra
// modes, the kinds' fields from mb_type, QPs, and the residual of a
// macroblock placed as its blocks are read (levels; dequantisation and the
// transforms come after, in s264td_dqit_*). Each entropy coder supplies a
// block source:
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

// Predicted intra mode of raster 4x4 block r (clause 8.3.1.1), of 8x8 block k.
int s264td_pred_mode(const s264td_ctx *h, const s264td_mbrec *mb, int r);
int s264td_pred_mode8(const s264td_ctx *h, const s264td_mbrec *mb, int k);
// The macroblock's QPs from the running QP.
void s264td_mb_set_qp(const s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb);
// Kind Intra 16x16 from mb_type 1..24: prediction mode and patterns.
void s264td_mb_i16x16(s264td_mbrec *mb, uint32_t mb_type);
// Kind I_PCM once its samples are in mb->pcm.
void s264td_mb_pcm(s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb);
// The macroblock's set-up before mb_type: neighbours and cleared fields.
void s264td_mb_start(s264td_ctx *h, s264td_mbrec *mb);

// Intra 4x4 / 8x8 modes; rd() gives -1 for prev_intra_pred_mode_flag 1,
// else rem_intra_pred_mode (0..7).
template <class Rd> void s264td_mb_modes(const s264td_ctx *h, s264td_mbrec *mb, Rd rd)
{
    if (mb->t8) {
        for (int k = 0; k < 4; ++k) {
            const int r = (k >> 1) * 8 + (k & 1) * 2;
            const int pred = s264td_pred_mode8(h, mb, k), rem = rd();
            const int m = rem < 0 ? pred : rem < pred ? rem : rem + 1;
            mb->modes[r] = mb->modes[r + 1] = mb->modes[r + 4] = mb->modes[r + 5] = uint8_t(m);
        }
    } else {
        for (int i = 0; i < 16; ++i) {
            const int r = s264t_tbl_blk_zig_to_ras[i];
            const int pred = s264td_pred_mode(h, mb, r), rem = rd();
            mb->modes[r] = uint8_t(rem < 0 ? pred : rem < pred ? rem : rem + 1);
        }
    }
}

inline int16_t s264td_clamp16(int64_t v) { return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

// Clears the coefficients, reads and places the residual levels of the
// macroblock (its patterns and kind set), keeping the count store up to date.
template <class Src> int s264td_mb_residual(s264td_ctx *h, s264td_mbrec *mb, Src &src)
{
    std::memset(mb->coef_l, 0, sizeof mb->coef_l);
    std::memset(mb->coef_c, 0, sizeof mb->coef_c);
    mb->luma_mask = 0;
    mb->dc_l = 0;
    mb->chroma_mask[0] = mb->chroma_mask[1] = 0;
    uint8_t *cur = h->nnz + size_t(mb->addr) * 24;
    int32_t lv[64];
    uint8_t ps[64];

    if (mb->kind == S264_MB_I16x16) {
        const int n = src.luma_dc(lv, ps);
        if (n < 0) return -1;
        mb->dc_l = n > 0;
        for (int i = 0; i < n; ++i) mb->coef_l[s264t_tbl_pel_dc_to_mb_l[ps[i]]] = s264td_clamp16(lv[i]);
    }

    if (mb->kind == S264_MB_I8x8) {
        int32_t c[64];
        for (int k = 0; k < 4; ++k) {
            if (!(mb->cbp_l >> k & 1)) continue;
            std::memset(c, 0, sizeof c);
            const int any = src.luma_8x8(k, c);
            if (any < 0) return -1;
            if (!any) continue;
            const int r = (k >> 1) * 8 + (k & 1) * 2;
            mb->luma_mask |= uint16_t(0x33u << r);
            int16_t *dst = mb->coef_l + (k >> 1) * 128 + (k & 1) * 8;
            for (int j = 0; j < 64; ++j)
                if (c[j]) dst[s264t_tbl_pel_zig_to_ras_blk8_l[j]] = s264td_clamp16(c[j]);
        }
    } else {
        const bool ac = mb->kind == S264_MB_I16x16;
        for (int k = 0; k < 4; ++k) {
            if (!(mb->cbp_l >> k & 1)) continue;
            for (int i = 0; i < 4; ++i) {
                const int blk = k * 4 + i, r = s264t_tbl_blk_zig_to_ras[blk];
                const int n = src.luma_4x4(r, ac, lv, ps);
                if (n < 0) return -1;
                cur[r] = uint8_t(n);
                if (!n) continue;
                mb->luma_mask |= uint16_t(1u << r);
                int16_t *dst = mb->coef_l + s264t_tbl_blk4_to_pel_zig_l[blk];
                for (int j = 0; j < n; ++j) dst[s264t_tbl_pel_zig_to_ras_blk4_l[ps[j] + (ac ? 1 : 0)]] = s264td_clamp16(lv[j]);
            }
        }
    }

    if (mb->cbp_c) {
        for (int comp = 0; comp < 2; ++comp) {
            const int n = src.chroma_dc(comp, lv, ps);
            if (n < 0) return -1;
            for (int i = 0; i < n; ++i) mb->coef_c[comp][(ps[i] >> 1) * 32 + (ps[i] & 1) * 4] = s264td_clamp16(lv[i]);
        }
    }
    for (int comp = 0; comp < 2 && mb->cbp_c == 2; ++comp) {
        for (int k = 0; k < 4; ++k) {
            const int n = src.chroma_ac(comp, k, lv, ps);
            if (n < 0) return -1;
            cur[16 + 4 * comp + k] = uint8_t(n);
            if (!n) continue;
            mb->chroma_mask[comp] |= uint8_t(1u << k);
            int16_t *dst = mb->coef_c[comp] + (k >> 1) * 32 + (k & 1) * 4;
            for (int j = 0; j < n; ++j) dst[s264t_tbl_pel_zig_to_ras_blk4_c[ps[j] + 1]] = s264td_clamp16(lv[j]);
        }
    }
    return 0;
}

#endif
