// Macroblock layer with CAVLC (ITU-T H.264 clauses 7.3.5 and 9.2) for the
// four intra kinds, and the set-up both entropy coders share: neighbour
// and block availability, predicted modes, patterns and QPs.
#include <algorithm>
#include <cstring>

#include "s264td_int.h"
#include "s264td_mb.h"

// Left (A), top (B), top-right (C) and top-left (D) macroblocks: inside
// the picture and decoded in the same slice. Every decoded macroblock is
// intra, so constrained_intra_pred_flag changes nothing.
extern "C" void s264td_vld_get_avail_mb(s264td_mbrec *mb, const uint16_t *sl, int32_t w, int32_t)
{
    const uint16_t me = mb->slice;
    const int32_t a = int32_t(mb->addr);
    uint8_t f = 0;
    if (mb->x > 0 && sl[a - 1] == me) f |= S264_AV_A;
    if (mb->y > 0) {
        if (sl[a - w] == me) f |= S264_AV_B;
        if (mb->x > 0 && sl[a - w - 1] == me) f |= S264_AV_D;
        if (int32_t(mb->x) < w - 1 && sl[a - w + 1] == me) f |= S264_AV_C;
    }
    mb->avail = f;
    mb->avail_intra = f;
}

namespace {

// Top-right of 4x4 block blk (luma4x4BlkIdx) inside its macroblock: the
// block above and to the right is decoded before it.
constexpr uint8_t kZigToRas[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
constexpr uint8_t kRasToZig[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

constexpr bool tr_inside(int blk)
{
    const int r = kZigToRas[blk], bx = r & 3, by = r >> 2;
    if (by == 0 || bx == 3) return false;
    return kRasToZig[r - 3] < blk;
}

} // namespace

namespace {

constexpr uint8_t blk_avail(uint8_t f, int blk)
{
    const int r = kZigToRas[blk], bx = r & 3, by = r >> 2;
    uint8_t a = 0;
    if (by > 0 || (f & S264_AV_B)) a |= S264_AV_B;
    if (bx > 0 || (f & S264_AV_A)) a |= S264_AV_A;
    if (bx > 0 && by > 0)
        a |= S264_AV_D;
    else if (bx == 0 && by > 0 && (f & S264_AV_A))
        a |= S264_AV_D;
    else if (by == 0 && bx > 0 && (f & S264_AV_B))
        a |= S264_AV_D;
    else if (bx == 0 && by == 0 && (f & S264_AV_D))
        a |= S264_AV_D;
    if (by == 0 ? (bx < 3 ? (f & S264_AV_B) : (f & S264_AV_C)) : tr_inside(blk)) a |= S264_AV_C;
    return a;
}

// Every block's byte for each combination of the four neighbour flags.
struct BlkAvail {
    uint8_t v[16][16]; // [A | B << 1 | C << 2 | D << 3][block]
    constexpr BlkAvail() : v()
    {
        for (int k = 0; k < 16; ++k) {
            const uint8_t f = uint8_t((k & 1 ? S264_AV_A : 0) | (k & 2 ? S264_AV_B : 0) | (k & 4 ? S264_AV_C : 0) |
                                      (k & 8 ? S264_AV_D : 0));
            for (int blk = 0; blk < 16; ++blk) v[k][blk] = blk_avail(f, blk);
        }
    }
};
constexpr BlkAvail kBlkAvail;

} // namespace

extern "C" void s264td_vld_get_avail_blk_i4x4(s264td_mbrec *mb)
{
    const uint8_t f = mb->avail_intra;
    const int k = (f & S264_AV_A ? 1 : 0) | (f & S264_AV_B ? 2 : 0) | (f & S264_AV_C ? 4 : 0) | (f & S264_AV_D ? 8 : 0);
    std::memcpy(mb->blk_avail, kBlkAvail.v[k], 16);
}

extern "C" void s264td_vld_get_avail_blk_i8x8(s264td_mbrec *mb)
{
    const uint8_t f = mb->avail_intra;
    const uint8_t t = f & S264_AV_B, l = f & S264_AV_A;
    mb->blk8_avail[0] = uint8_t(f & ~S264_AV_C) | (t ? S264_AV_C : 0);
    mb->blk8_avail[1] = uint8_t(S264_AV_A | t | (t ? S264_AV_D : 0) | (f & S264_AV_C));
    mb->blk8_avail[2] = uint8_t(S264_AV_B | S264_AV_C | l | (l ? S264_AV_D : 0));
    mb->blk8_avail[3] = uint8_t(S264_AV_B | S264_AV_A | S264_AV_D);
}

void s264td_mb_start(s264td_ctx *h, s264td_mbrec *mb)
{
    s264td_vld_get_avail_mb(mb, h->mb_slice, h->mbw, h->prev_pps ? h->prev_pps->constrained_intra_pred : 0);
    mb->t8 = 0;
    std::memset(h->nnz + size_t(mb->addr) * 24, 0, 24);
}

namespace {

// The smaller of the left and upper modes, 2 (DC) when either lies in an
// unavailable macroblock (Intra 16x16 and I_PCM neighbours store 2). in:
// which neighbours lie inside; le, up: their 4x4 entries.
int pred_mode(const s264td_ctx *h, const s264td_mbrec *mb, uint8_t in, int le, int up)
{
    int a, b;
    if (in & 1)
        a = mb->modes[le];
    else if (mb->avail_intra & S264_AV_A)
        a = h->ipred[(mb->addr - 1) * 16 + le];
    else
        return 2;
    if (in & 2)
        b = mb->modes[up];
    else if (mb->avail_intra & S264_AV_B)
        b = h->ipred[(mb->addr - h->mbw) * 16 + up];
    else
        return 2;
    return std::min(a, b);
}

} // namespace

int s264td_pred_mode(const s264td_ctx *h, const s264td_mbrec *mb, int r)
{
    return pred_mode(h, mb, s264t_tbl_blk_avail_ab[r], s264t_tbl_blk_idx_le[r], s264t_tbl_blk_idx_up[r]);
}

// An 8x8 block reads the 4x4 entries its neighbours have next to it: the
// top-right one of the left 8x8 block, the bottom-left one of the upper
// (clause 8.3.2.1).
int s264td_pred_mode8(const s264td_ctx *h, const s264td_mbrec *mb, int k)
{
    return pred_mode(h, mb, s264t_tbl_8x8blk_avail_ab[k], s264t_tbl_8x8blk_idx_le[k], s264t_tbl_8x8blk_idx_up[k]);
}

void s264td_mb_set_qp(const s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb)
{
    mb->qp = uint8_t(h->qp);
    // Cb from chroma_qp_index_offset, Cr from second_chroma_qp_index_offset.
    mb->qpc[0] = s264t_tbl_qp_scale_c_w_clip51[h->qp + p->chroma_qp_index_offset + 14];
    mb->qpc[1] = s264t_tbl_qp_scale_c_w_clip51[h->qp + p->second_chroma_qp_index_offset + 14];
}

void s264td_mb_i16x16(s264td_mbrec *mb, uint32_t t)
{
    std::memset(mb->modes, 2, 16);
    mb->i16_mode = uint8_t((t - 1) % 4);
    mb->cbp_c = uint8_t(((t - 1) / 4) % 3);
    mb->cbp_l = t >= 13 ? 15 : 0;
}

void s264td_mb_pcm(s264td_ctx *h, const s264td_pps *p, s264td_mbrec *mb)
{
    std::memset(h->nnz + size_t(mb->addr) * 24, 16, 24);
    std::memset(mb->modes, 2, 16);
    mb->cbp_l = 15;
    mb->cbp_c = 2;
    mb->luma_mask = 0xFFFF;
    s264td_mb_set_qp(h, p, mb);
}

namespace {

// CAVLC blocks, nC from the count store (clause 9.2.1).
struct CavlcBlocks {
    s264td_ctx *h;
    s264td_mbrec *mb;
    uint8_t *cur;

    int table(int na, int nb) const
    {
        const int nc = na >= 0 && nb >= 0 ? (na + nb + 1) >> 1 : na >= 0 ? na : nb >= 0 ? nb : 0;
        return s264t_tbl_nc_to_vlc_num[nc];
    }
    int luma_table(int r) const
    {
        const uint8_t in = s264t_tbl_blk_avail_ab[r];
        int na = -1, nb = -1;
        if (in & 1)
            na = cur[s264t_tbl_blk_idx_le[r]];
        else if (mb->avail & S264_AV_A)
            na = h->nnz[(mb->addr - 1) * 24 + s264t_tbl_blk_idx_le[r]];
        if (in & 2)
            nb = cur[s264t_tbl_blk_idx_up[r]];
        else if (mb->avail & S264_AV_B)
            nb = h->nnz[(mb->addr - h->mbw) * 24 + s264t_tbl_blk_idx_up[r]];
        return table(na, nb);
    }
    int chroma_table(int c, int k) const
    {
        int na = -1, nb = -1;
        const int base = 16 + 4 * c;
        if (k & 1)
            na = cur[base + s264t_tbl_blk_idx_le_c[k]];
        else if (mb->avail & S264_AV_A)
            na = h->nnz[(mb->addr - 1) * 24 + base + s264t_tbl_blk_idx_le_c[k]];
        if (k & 2)
            nb = cur[base + s264t_tbl_blk_idx_up_c[k]];
        else if (mb->avail & S264_AV_B)
            nb = h->nnz[(mb->addr - h->mbw) * 24 + base + s264t_tbl_blk_idx_up_c[k]];
        return table(na, nb);
    }
    // A block's levels with their scan positions from its runs.
    int block(int max_coeff, int tbl, int32_t *lv, uint8_t *ps)
    {
        int32_t run[16];
        const int n = s264td_vld_cavlc(&h->bs, max_coeff, tbl, lv, run);
        if (n <= 0) return n;
        int pos = n - 1;
        for (int i = 0; i < n; ++i) pos += run[i];
        for (int i = 0; i < n; ++i) {
            ps[i] = uint8_t(pos);
            pos -= run[i] + 1;
        }
        return n;
    }
    int luma_dc(int32_t *lv, uint8_t *ps) { return block(16, luma_table(0), lv, ps); }
    int luma_4x4(int r, bool ac, int32_t *lv, uint8_t *ps) { return block(ac ? 15 : 16, luma_table(r), lv, ps); }
    // Four interleaved 4x4 blocks.
    int luma_8x8(int k, int32_t *c)
    {
        const int r0 = (k >> 1) * 8 + (k & 1) * 2;
        int32_t lv[16];
        uint8_t ps[16];
        int any = 0;
        for (int i = 0; i < 4; ++i) {
            const int r = r0 + (i >> 1) * 4 + (i & 1);
            const int n = block(16, luma_table(r), lv, ps);
            if (n < 0) return -1;
            cur[r] = uint8_t(n);
            any |= n;
            for (int j = 0; j < n; ++j) c[4 * ps[j] + i] = lv[j];
        }
        return any;
    }
    int chroma_dc(int, int32_t *lv, uint8_t *ps) { return block(4, -1, lv, ps); }
    int chroma_ac(int comp, int k, int32_t *lv, uint8_t *ps) { return block(15, chroma_table(comp, k), lv, ps); }
};

// intra_chroma_pred_mode and, for NxN kinds, coded_block_pattern.
int chroma_and_cbp(s264td_bs *b, s264td_mbrec *mb, bool nxn)
{
    const uint32_t cm = s264td_bs_read_ue(b);
    if (cm > 3) return -1;
    mb->chroma_mode = uint8_t(cm);
    if (!nxn) return 0;
    const uint32_t cbp = s264td_bs_read_ue(b);
    if (cbp > 47) return -1;
    mb->cbp_l = s264t_tbl_cbp_intra[cbp] & 15;
    mb->cbp_c = s264t_tbl_cbp_intra[cbp] >> 4;
    return 0;
}

int nxn_modes(s264td_ctx *h, s264td_mbrec *mb)
{
    s264td_bs *b = &h->bs;
    s264td_mb_modes(h, mb, [b]() { return s264td_bs_u1(b) ? -1 : int(s264td_bs_u(b, 3)); });
    if (b->over || chroma_and_cbp(b, mb, true) < 0) return -1;
    return (mb->cbp_l | mb->cbp_c << 4) * 256 + 16;
}

int32_t vld_mb_none(s264td_ctx *, s264td_mbrec *, int32_t, int32_t) { return 0; }

// By kind; kinds 4 and up (P and B) are never reached.
int32_t (*const kHandlers[16])(s264td_ctx *, s264td_mbrec *, int32_t, int32_t) = {
    s264td_vld_mb_i4x4, s264td_vld_mb_i8x8, s264td_vld_mb_i16x16, s264td_vld_mb_ipcm,
    vld_mb_none,        vld_mb_none,        vld_mb_none,          vld_mb_none,
    vld_mb_none,        vld_mb_none,        vld_mb_none,          vld_mb_none,
    vld_mb_none,        vld_mb_none,        vld_mb_none,          vld_mb_none,
};

} // namespace

extern "C" int32_t s264td_vld_mb_i4x4(s264td_ctx *h, s264td_mbrec *mb, int32_t, int32_t)
{
    s264td_vld_get_avail_blk_i4x4(mb);
    return nxn_modes(h, mb);
}

extern "C" int32_t s264td_vld_mb_i8x8(s264td_ctx *h, s264td_mbrec *mb, int32_t, int32_t)
{
    s264td_vld_get_avail_blk_i8x8(mb);
    return nxn_modes(h, mb);
}

extern "C" int32_t s264td_vld_mb_i16x16(s264td_ctx *h, s264td_mbrec *mb, int32_t, int32_t mb_type)
{
    s264td_mb_i16x16(mb, uint32_t(mb_type));
    if (chroma_and_cbp(&h->bs, mb, false) < 0) return -1;
    return (mb->cbp_l | mb->cbp_c << 12) * 256 + 15;
}

extern "C" int32_t s264td_vld_mb_ipcm(s264td_ctx *h, s264td_mbrec *mb, int32_t, int32_t)
{
    s264td_bs *b = &h->bs;
    // pcm_alignment_zero_bit up to the byte boundary
    if (s264td_bs_u(b, b->bits & 7) != 0) return -1;
    for (int i = 0; i < 384; ++i) mb->pcm[i] = uint8_t(s264td_bs_u(b, 8));
    if (b->over) return -1;
    s264td_mb_pcm(h, h->prev_pps, mb);
    return 0;
}

extern "C" int32_t s264td_vld_mb_coef(s264td_ctx *h, s264td_mbrec *mb)
{
    CavlcBlocks src{h, mb, h->nnz + size_t(mb->addr) * 24};
    return s264td_mb_residual(h, mb, src) < 0 || h->bs.over ? -1 : 0;
}

extern "C" int32_t s264td_vld_mb(s264td_ctx *h, s264td_mbrec *mb, int32_t *)
{
    s264td_bs *b = &h->bs;
    const s264td_pps *p = h->prev_pps;
    s264td_mb_start(h, mb);

    const uint32_t t = s264td_bs_read_ue(b);
    if (t > 25) return -1;
    mb->kind = s264td_tbl_mb_type_s2m_i[t];
    if (mb->kind == S264_MB_I4x4 && p->transform_8x8_mode && s264td_bs_u1(b)) {
        mb->kind = S264_MB_I8x8;
        mb->t8 = 1;
    }
    const int32_t r = kHandlers[mb->kind](h, mb, 4 * h->mbw, int32_t(t));
    if (r < 0) return -1;
    if (r == 0) return s264td_bs_is_more_rbsp_data(b); // I_PCM
    if (r >= 256 || mb->kind == S264_MB_I16x16) {
        const int32_t d = s264td_bs_read_se(b);
        if (d < -26 || d > 25) return -1;
        h->qp = (h->qp + d + 52) % 52;
    }
    s264td_mb_set_qp(h, p, mb);
    if (s264td_vld_mb_coef(h, mb) < 0) return -1;
    return s264td_bs_is_more_rbsp_data(b);
}
