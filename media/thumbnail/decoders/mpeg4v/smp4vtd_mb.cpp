// MPEG-4 Visual I-VOP macroblocks: combined and data-partitioned
// layers, video packets, intra DC/AC prediction, both dequantisations
// and reconstruction over the shared 8x8 kernels.
#include <cstdlib>
#include <cstring>

#include "../h263/s263td_vlc.h"
#include "smp4vtd_int.h"
#include "smp4vtd_vlc.h"

namespace {

using namespace smp4vt_vlc;

constexpr uint32_t kDcMarker = 0x6B001; // 19 bits

inline uint32_t rd(s263t_bits *b, int n) { return s263t_read_long(b, n); }

// 1 when nothing of the VOP is left: the reader ran out, or only
// stuffing stands before the end or a start code.
bool vop_ended(const s263t_bits *b)
{
    const int64_t left = s263t_bits_left(b);
    if (left <= 0) return true;
    const int32_t n = smp4vtd_stuffing_len(b);
    if (!n) return false;
    if (n >= left) return true;
    s263t_bits t = *b;
    s263t_skip(&t, n);
    return s263t_bits_left(&t) >= 24 && rd(&t, 24) == 1;
}

bool resync_follows(const s263t_bits *b)
{
    const int32_t n = smp4vtd_stuffing_len(b);
    if (!n) return false;
    s263t_bits t = *b;
    s263t_skip(&t, n);
    return s263t_bits_left(&t) >= 17 && rd(&t, 17) == 1;
}

int32_t read_dc(s263t_bits *b, int chroma, int16_t *out)
{
    const Dc &d = (chroma ? kDcChromaLookup : kDcLumaLookup)[s263t_peek(b, 12)];
    if (!d.len) return -1;
    s263t_skip(b, d.len);
    int32_t v = 0;
    if (d.size) {
        v = int32_t(rd(b, d.size));
        if (!(v >> (d.size - 1))) v = v - (1 << d.size) + 1;
        if (d.size > 8 && !rd(b, 1)) return -1;
    }
    *out = int16_t(v);
    return 0;
}

// TCOEF events of one block from scan position pos on.
int32_t read_tcoef(s263t_bits *b, smp4vtd_mb *mb, int blk, int pos)
{
    int32_t n = mb->count[blk];
    for (;;) {
        if (s263t_bits_left(b) <= 0) return -1;
        const Tcoef *e = &kIntraLookup[s263t_peek(b, 12)];
        if (!e->len) return -1;
        s263t_skip(b, e->len);
        int32_t last, run, level;
        if (!e->esc) {
            last = e->last;
            run = e->run;
            level = rd(b, 1) ? -e->level : e->level;
        } else {
            const int32_t mode = !rd(b, 1) ? 1 : !rd(b, 1) ? 2 : 3;
            if (mode == 3) {
                last = int32_t(rd(b, 1));
                run = int32_t(rd(b, 6));
                rd(b, 1);
                level = int32_t(rd(b, 12));
                if (level & 0x800) level -= 0x1000;
                rd(b, 1);
            } else {
                const Tcoef *f = &kIntraLookup[s263t_peek(b, 12)];
                if (!f->len || f->esc) return -1;
                s263t_skip(b, f->len);
                last = f->last;
                run = f->run;
                int32_t mag = f->level;
                if (mode == 1) mag += kIntraLimits.lmax[last][run];
                else run += kIntraLimits.rmax[last][mag] + 1;
                level = rd(b, 1) ? -mag : mag;
            }
        }
        pos += run;
        if (pos > 63) return -1;
        mb->pos[blk][n] = uint8_t(pos);
        mb->level[blk][n] = int16_t(level);
        ++n;
        ++pos;
        mb->count[blk] = n;
        if (last) return 0;
    }
}

// Reversible intra TCOEF, forward: the code found by its bits.
int32_t read_rvlc(s263t_bits *b, smp4vtd_mb *mb, int blk, int pos)
{
    int32_t n = mb->count[blk];
    for (;;) {
        if (s263t_bits_left(b) <= 0) return -1;
        const uint32_t pk = s263t_peek(b, 15);
        int idx = -1;
        for (int i = 0; i < 170; ++i)
            if ((pk >> (15 - kRvlcCodes[i].len)) == kRvlcCodes[i].code) {
                idx = i;
                break;
            }
        if (idx < 0) return -1;
        s263t_skip(b, kRvlcCodes[idx].len);
        int32_t last, run, level;
        if (idx == 169) {
            rd(b, 1);
            last = int32_t(rd(b, 1));
            run = int32_t(rd(b, 6));
            rd(b, 1);
            level = int32_t(rd(b, 11));
            rd(b, 1);
            if (rd(b, 5)) level = -level;
        } else {
            last = idx >= kRvlcLast0;
            run = kRvlcRun[idx];
            level = rd(b, 1) ? -kRvlcLevel[idx] : kRvlcLevel[idx];
        }
        pos += run;
        if (pos > 63) return -1;
        mb->pos[blk][n] = uint8_t(pos);
        mb->level[blk][n] = int16_t(level);
        ++n;
        ++pos;
        mb->count[blk] = n;
        if (last) return 0;
    }
}

void mb_start(smp4vtd_ctx *h, smp4vtd_mb *mb)
{
    mb->mb_index = h->mb_index;
    mb->mb_col = h->mb_col;
    mb->mb_row = h->mb_row;
    h->mb_info[h->mb_index] = (h->mb_info[h->mb_index] & ~SMP4V_MBI_PKT) | (uint32_t(h->pkt) & SMP4V_MBI_PKT);
    std::memset(mb->count, 0, sizeof mb->count);
}

void mb_done(smp4vtd_ctx *h, smp4vtd_mb *mb)
{
    h->qp = mb->qp;
    h->vop_first = 0;
    h->mb_info[mb->mb_index] |= SMP4V_MBI_DECODED | SMP4V_MBI_INTRA;
}

} // namespace

extern "C" int32_t smp4vtd_vld_head_vp(smp4vtd_ctx *h, int32_t marker_len, int32_t at_unit_start)
{
    s263t_bits *b = &h->bits;
    if (!at_unit_start) {
        const int32_t n = smp4vtd_stuffing_len(b);
        if (!n) return -1;
        s263t_skip(b, n);
    }
    if (rd(b, marker_len) != 1) return -1;
    int32_t bits = 0;
    for (uint32_t v = uint32_t(h->mb_count - 1); v; v >>= 1) ++bits;
    const int32_t mbn = bits ? int32_t(rd(b, bits)) : 0;
    if (mbn >= h->mb_count || mbn < h->mb_index) return -1;
    h->mb_remaining -= mbn - h->mb_index;
    h->mb_index = mbn;
    h->mb_col = mbn % h->mb_cols;
    h->mb_row = mbn / h->mb_cols;
    const int32_t qs = int32_t(rd(b, 5));
    if (qs < 1) return -1;
    h->qp = qs;
    h->vop_first = 1;
    if (rd(b, 1)) {
        while (rd(b, 1))
            if (s263t_bits_left(b) < 0) return -1;
        if (!rd(b, 1)) return -1;
        rd(b, h->time_bits);
        if (!rd(b, 1)) return -1;
        h->coding_type = int32_t(rd(b, 2));
        h->dc_thr = int32_t(rd(b, 3));
        if (h->coding_type != 0) {
            const uint32_t f = rd(b, 3);
            if (f < 1) return -1;
        }
    }
    return s263t_bits_left(b) < 0 ? -1 : 0;
}

// Blocks of one macroblock: levels already read, the DC in place.
extern "C" void smp4vtd_acdc_mb_zz_intra(smp4vtd_ctx *h, smp4vtd_mb *mb)
{
    const int32_t cols = h->mb_cols, count = h->mb_count;
    const uint16_t pkt = uint16_t(h->pkt + 1);
    static const smp4vtd_pred kDefault = {1024, {0}, {0}, 0, 0, 0};
    for (int k = 0; k < 6; ++k) {
        int32_t x, y, w;
        smp4vtd_pred *base;
        if (k < 4) {
            x = 2 * mb->mb_col + (k & 1);
            y = 2 * mb->mb_row + (k >> 1);
            w = 2 * cols;
            base = h->pred;
        } else {
            x = mb->mb_col;
            y = mb->mb_row;
            w = cols;
            base = h->pred + 4 * size_t(count) + size_t(k - 4) * count;
        }
        auto at = [&](int32_t xx, int32_t yy) -> const smp4vtd_pred * {
            if (xx < 0 || yy < 0) return &kDefault;
            const smp4vtd_pred *e = base + size_t(yy) * w + xx;
            return e->pkt == pkt ? e : &kDefault;
        };
        const smp4vtd_pred *A = at(x - 1, y), *B = at(x - 1, y - 1), *C = at(x, y - 1);
        const bool from_above = std::abs(A->dc - B->dc) < std::abs(B->dc - C->dc);
        const smp4vtd_pred *P = from_above ? C : A;
        const uint8_t *scan = smp4vt_tbl_iscan[mb->ac_pred ? (from_above ? 1 : 2) : 0];
        int16_t *blk = mb->blk[k];
        std::memset(blk, 0, 64 * sizeof *blk);
        for (int i = 0; i < mb->count[k]; ++i) blk[scan[mb->pos[k][i]]] = mb->level[k][i];

        const int32_t s = mb->scaler[k < 4 ? 0 : 1];
        const int32_t pd = P->dc;
        const int32_t pq = pd >= 0 ? (pd + s / 2) / s : (pd - s / 2) / s;
        int32_t dc = s * (blk[0] + pq);
        dc = dc < -2048 ? -2048 : dc > 2047 ? 2047 : dc;
        blk[0] = int16_t(dc);

        if (mb->ac_pred) {
            const int32_t qc = mb->qp, qpp = P->qp;
            auto scaled = [&](int32_t v) -> int32_t {
                if (!v || qpp == qc || !qpp) return v;
                const int32_t t = v * qpp;
                return t > 0 ? (t + qc / 2) / qc : -((-t + qc / 2) / qc);
            };
            for (int i = 1; i < 8; ++i) {
                if (from_above) blk[i] = int16_t(blk[i] + scaled(P->row[i - 1]));
                else blk[8 * i] = int16_t(blk[8 * i] + scaled(P->col[i - 1]));
            }
        }
        smp4vtd_pred *me = base + size_t(y) * w + x;
        me->dc = int16_t(dc);
        for (int i = 1; i < 8; ++i) {
            me->row[i - 1] = blk[i];
            me->col[i - 1] = blk[8 * i];
        }
        me->qp = mb->qp;
        me->pkt = pkt;
    }
}

extern "C" int32_t smp4vtd_vld_mb_ip_vop(smp4vtd_ctx *h, smp4vtd_mb *mb)
{
    s263t_bits *b = &h->bits;
    if (vop_ended(b)) return 1;
    if (!h->resync_disable && resync_follows(b)) {
        if (smp4vtd_vld_head_vp(h, 17, 0) < 0) return -1;
        ++h->pkt;
    }
    mb_start(h, mb);
    uint32_t mcbpc;
    for (;;) {
        const uint32_t pk = s263t_peek(b, 9);
        const s263t_code &c = s263t_vlc::kMcbpcLookup[pk];
        if (!c.len || s263t_bits_left(b) <= 0) return -1;
        s263t_skip(b, c.len);
        if (c.value != 0xff) {
            mcbpc = c.value;
            break;
        }
    }
    mb->type = uint8_t(mcbpc & 7);
    mb->ac_pred = uint8_t(rd(b, 1));
    const s263t_code &cb = s263t_vlc::kCbpyLookup[s263t_peek(b, 6)];
    if (!cb.len) return -1;
    s263t_skip(b, cb.len);
    mb->cbp = uint8_t((mcbpc >> 4) | (cb.value ^ 15) << 2);
    int32_t qp = h->qp;
    if (mb->type == 4) {
        qp += smp4vt_tbl_dquant[rd(b, 2)];
        qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
        if (h->vop_first) h->qp = qp;
    }
    if (qp < 1 || qp > 31 || mb->cbp > 63) return -1;
    mb->qp = uint8_t(qp);
    mb->scaler[0] = smp4vt_tbl_dc_scaler[qp][0];
    mb->scaler[1] = smp4vt_tbl_dc_scaler[qp][1];
    mb->dc_vlc = h->qp < smp4vt_tbl_dc_thr[h->dc_thr & 7];
    for (int k = 0; k < 6; ++k) {
        int pos = 0;
        if (mb->dc_vlc) {
            if (read_dc(b, k >= 4, &mb->level[k][0]) < 0) return -1;
            mb->pos[k][0] = 0;
            mb->count[k] = 1;
            pos = 1;
        }
        if ((mb->cbp >> (5 - k)) & 1)
            if (read_tcoef(b, mb, k, pos) < 0) return -1;
    }
    smp4vtd_acdc_mb_zz_intra(h, mb);
    mb_done(h, mb);
    return 0;
}

extern "C" int32_t smp4vtd_vld_mb_dp(smp4vtd_ctx *h, smp4vtd_mb *mb)
{
    s263t_bits *b = &h->bits;
    if (h->dp_pending == 0) {
        if (vop_ended(b)) return 1;
        if (!h->resync_disable && resync_follows(b)) {
            if (smp4vtd_vld_head_vp(h, 17, 0) < 0) return -1;
            ++h->pkt;
        }
        // First partition: types, quantisers and DCs up to the DC marker.
        int32_t i = h->mb_index, qrun = h->qp;
        const int32_t first = i;
        bool first_mb = h->vop_first;
        for (;;) {
            if (s263t_bits_left(b) < 19) return -1;
            {
                s263t_bits t = *b;
                if (rd(&t, 19) == kDcMarker) break;
            }
            if (i >= h->mb_count) return -1;
            uint32_t mcbpc;
            for (;;) {
                const s263t_code &c = s263t_vlc::kMcbpcLookup[s263t_peek(b, 9)];
                if (!c.len || s263t_bits_left(b) <= 0) return -1;
                s263t_skip(b, c.len);
                if (c.value != 0xff) {
                    mcbpc = c.value;
                    break;
                }
            }
            const uint32_t type = mcbpc & 7;
            int32_t qp = qrun;
            if (type == 4) {
                qp += smp4vt_tbl_dquant[rd(b, 2)];
                qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
                if (first_mb) qrun = qp;
            }
            smp4vtd_dp_entry &e = h->dp[i];
            const bool dc_vlc = qrun < smp4vt_tbl_dc_thr[h->dc_thr & 7];
            if (dc_vlc) {
                for (int k = 0; k < 6; ++k)
                    if (read_dc(b, k >= 4, &e.dc[k]) < 0) return -1;
            }
            e.word = uint32_t(qp) << 24 | type << 8 | (mcbpc >> 4) << 1 | (dc_vlc ? 1u : 0u);
            qrun = qp;
            first_mb = false;
            ++i;
            ++h->dp_pending;
        }
        rd(b, 19);
        for (int32_t j = first; j < i; ++j) {
            smp4vtd_dp_entry &e = h->dp[j];
            const uint32_t ac = rd(b, 1);
            const s263t_code &cb = s263t_vlc::kCbpyLookup[s263t_peek(b, 6)];
            if (!cb.len) return -1;
            s263t_skip(b, cb.len);
            e.word |= ac << 7 | uint32_t(cb.value ^ 15) << 3;
        }
    }
    const smp4vtd_dp_entry &e = h->dp[h->mb_index];
    mb_start(h, mb);
    const int32_t qp = int32_t(e.word >> 24);
    if (qp < 1 || qp > 31) return -1;
    mb->qp = uint8_t(qp);
    mb->type = uint8_t(e.word >> 8);
    mb->ac_pred = uint8_t(e.word >> 7 & 1);
    mb->cbp = uint8_t(e.word >> 1 & 63);
    mb->dc_vlc = uint8_t(e.word & 1);
    mb->scaler[0] = smp4vt_tbl_dc_scaler[qp][0];
    mb->scaler[1] = smp4vt_tbl_dc_scaler[qp][1];
    bool failed = false;
    for (int k = 0; k < 6; ++k) {
        int pos = 0;
        if (mb->dc_vlc) {
            mb->level[k][0] = e.dc[k];
            mb->pos[k][0] = 0;
            mb->count[k] = 1;
            pos = 1;
        }
        if (!failed && ((mb->cbp >> (5 - k)) & 1)) {
            const int32_t rc = h->rvlc ? read_rvlc(b, mb, k, pos) : read_tcoef(b, mb, k, pos);
            failed = rc < 0;
        }
    }
    smp4vtd_acdc_mb_zz_intra(h, mb);
    mb_done(h, mb);
    --h->dp_pending;
    return 0;
}

namespace {

inline int16_t sat2048(int32_t v) { return int16_t(v < -2048 ? -2048 : v > 2047 ? 2047 : v); }

void put_blocks(smp4vtd_mb *mb)
{
    for (int k = 0; k < 6; ++k) {
        int16_t *dst = mb->coef + smp4vt_tbl_blk_off_pel[k];
        for (int r = 0; r < 8; ++r) std::memcpy(dst + r * SMP4V_PITCH, mb->blk[k] + 8 * r, 16);
    }
}

} // namespace

extern "C" void smp4vt_dq_mb_h263(smp4vtd_mb *mb, int32_t qp, int32_t intra)
{
    const int32_t add = (qp & 1) ? qp : qp - 1;
    for (int k = 0; k < 6; ++k) {
        int16_t *blk = mb->blk[k];
        const int16_t dc = blk[0];
        for (int i = 0; i < 64; ++i) {
            const int32_t l = blk[i], a = l < 0 ? -l : l;
            const int32_t m = 2 * qp * a + add;
            int32_t f = l < 0 ? -m : m;
            f = f < -2048 ? -2048 : f > 2047 ? 2047 : f;
            blk[i] = int16_t(a ? f : 0);
        }
        if (intra) blk[0] = dc;
    }
    put_blocks(mb);
}

extern "C" void smp4vt_dq_blk_mpeg(const int16_t *in, int16_t *out, int32_t qp, const uint16_t *w)
{
    int32_t sum = out[0] = in[0];
    for (int i = 1; i < 64; ++i) {
        const int32_t l = in[i];
        int32_t f = 0;
        if (l) {
            const int32_t m = (qp * int32_t(w[i]) * std::abs(l)) >> 3;
            f = sat2048(l < 0 ? -m : m);
        }
        out[i] = int16_t(f);
        sum += f;
    }
    // Mismatch control: an even sum toggles the last coefficient's
    // lowest bit.
    if (!(sum & 1)) out[63] = int16_t(out[63] ^ 1);
}

extern "C" void smp4vt_dq_mb_mpeg(smp4vtd_mb *mb, int32_t qp, int32_t intra, const uint8_t *dc_only,
                                  const uint16_t *w_intra, const uint16_t *w_inter)
{
    for (int k = 0; k < 6; ++k) {
        (void)dc_only; // mismatch control reaches DC-only blocks too
        int16_t tmp[64];
        smp4vt_dq_blk_mpeg(mb->blk[k], tmp, qp, intra ? w_intra : w_inter);
        std::memcpy(mb->blk[k], tmp, sizeof tmp);
    }
    put_blocks(mb);
}

extern "C" void smp4vt_idct_blk_in_mb(int16_t *blk) { s263t_idct_blk_in_mb(blk); }

extern "C" void smp4vt_idct_blk_in_mb_dc_only(int16_t *blk)
{
    s263t_idct_mset_blk_in_mb(blk, int16_t((int32_t(blk[0]) * 8 + 32) >> 6));
}

extern "C" void smp4vt_idct_mb(int16_t *coef, const uint8_t *dc_only) { s263t_idct_mb(coef, dc_only); }

extern "C" void smp4vt_recon_mb_cpy16x16_coef(uint8_t *dst, int32_t stride, const int16_t *coef)
{
    s263t_recon_mb_cpy16x16_coef(dst, stride, coef);
}

extern "C" void smp4vt_recon_mb_cpy8x8_coef(uint8_t *dst, int32_t stride, const int16_t *coef)
{
    s263t_recon_mb_cpy8x8_coef(dst, stride, coef);
}

extern "C" void smp4vtd_recon(smp4vtd_ctx *h, smp4vtd_mb *mb)
{
    for (int k = 0; k < 6; ++k) {
        int32_t any = 0;
        for (int i = 1; i < 64; ++i) any |= mb->blk[k][i];
        mb->dc_only[k] = any == 0;
    }
    smp4vt_idct_mb(mb->coef, mb->dc_only);
    const sthmbc_frmbuf &fb = h->fb;
    const int32_t ys = fb.luma_stride, cs = fb.chroma_stride;
    smp4vt_recon_mb_cpy16x16_coef(fb.origin[0] + int64_t(16 * mb->mb_row) * ys + 16 * mb->mb_col, ys, mb->coef);
    const int64_t coff = int64_t(8 * mb->mb_row) * cs + 8 * mb->mb_col;
    smp4vt_recon_mb_cpy8x8_coef(fb.origin[1] + coff, cs, mb->coef + 256);
    smp4vt_recon_mb_cpy8x8_coef(fb.origin[2] + coff, cs, mb->coef + 264);
}
