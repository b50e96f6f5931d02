// MPEG-4 Visual thumbnail decoder: the handle, start codes, the visual
// object, layer and VOP headers, the I-VOP loop and the output.
#include <cstring>

#include <vornscmn/scmn.h>

#include "smp4vtd_int.h"

namespace {

smp4vtd_ctx *handle_of(void *p)
{
    auto *h = static_cast<smp4vtd_ctx *>(p);
    return h && h->tag == SMP4VTD_TAG && h->self == h ? h : nullptr;
}

inline uint32_t rd(smp4vtd_ctx *h, int n) { return s263t_read_long(&h->bits, n); }
inline uint32_t peek24(const s263t_bits *b)
{
    s263t_bits t = *b;
    return s263t_read_long(&t, 24);
}
inline bool past_end(const s263t_bits *b) { return s263t_bits_left(b) < 0; }

void free_geometry(smp4vtd_ctx *h)
{
    sthmbc_frmbuf_free(&h->fb);
    std::memset(&h->fb, 0, sizeof h->fb);
    scmn_mfree_align32(h->pred);
    scmn_mfree_align32(h->mb_info);
    scmn_mfree_align32(h->dp);
    h->pred = nullptr;
    h->mb_info = nullptr;
    h->dp = nullptr;
    h->mb_cols = h->mb_rows = h->mb_count = 0;
}

int32_t alloc_geometry(smp4vtd_ctx *h, int32_t cols, int32_t rows)
{
    free_geometry(h);
    const int32_t count = cols * rows;
    h->pred = static_cast<smp4vtd_pred *>(scmn_malloc_align32(sizeof(smp4vtd_pred) * 6 * size_t(count)));
    const bool fb_ok = sthmbc_frmbuf_alloc(&h->fb, 16 * cols, 16 * rows) == 0;
    h->mb_info = static_cast<uint32_t *>(scmn_malloc_align32(4 * size_t(count)));
    if (h->data_part)
        h->dp = static_cast<smp4vtd_dp_entry *>(scmn_malloc_align32(sizeof(smp4vtd_dp_entry) * size_t(count)));
    if (!fb_ok || !h->mb_info) {
        free_geometry(h);
        return STHMBC_ERR_NOMEM;
    }
    std::memset(h->mb_info, 0, 4 * size_t(count));
    h->mb_cols = cols;
    h->mb_rows = rows;
    h->mb_count = count;
    return 0;
}

int32_t bit_length(uint32_t v)
{
    int32_t n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Up to 64 matrix values in zigzag order; a 0 ends the list and the
// last value fills the rest.
int32_t load_matrix(smp4vtd_ctx *h, uint16_t *m, const uint16_t *def)
{
    if (!rd(h, 1)) {
        std::memcpy(m, def, 64 * sizeof *m);
        return 0;
    }
    uint16_t last = 0;
    int i = 0;
    for (; i < 64; ++i) {
        const uint16_t v = uint16_t(rd(h, 8));
        if (v == 0) break;
        m[smp4vt_tbl_iscan_zig[i]] = last = v;
    }
    // A list that ends at once has nothing to repeat.
    if (i == 0) return -1;
    for (; i < 64; ++i) m[smp4vt_tbl_iscan_zig[i]] = last;
    return past_end(&h->bits) ? -1 : 0;
}

int32_t decode_vop(smp4vtd_ctx *h)
{
    h->qp = h->vop_quant;
    h->mb_remaining = h->mb_count;
    h->pkt = 0;
    h->mb_index = h->mb_col = h->mb_row = 0;
    h->vop_first = 1;
    h->low_delay_vop = h->low_delay;
    if (!h->pred || !h->mb_info) return -1;
    if (h->data_part) {
        if (!h->dp) return -1;
        h->dp_pending = 0;
        h->dp_next = 0;
        std::memset(h->dp, 0, sizeof(smp4vtd_dp_entry) * size_t(h->mb_count));
    }
    std::memset(h->pred, 0, sizeof(smp4vtd_pred) * 6 * size_t(h->mb_count));
    std::memset(h->mb_info, 0, 4 * size_t(h->mb_count));
    // Macroblocks the VOP never reaches show mid-grey.
    for (int k = 0; k < 3; ++k) {
        const int32_t stride = k ? h->fb.chroma_stride : h->fb.luma_stride;
        const int32_t rows = k ? h->fb.chroma_height : h->fb.height;
        std::memset(h->fb.origin[k], 128, size_t(stride) * rows);
    }
    smp4vtd_mb *mb = h->mb;
    while (h->mb_remaining > 0 && h->mb_index < h->mb_count) {
        const int32_t rc = h->data_part ? smp4vtd_vld_mb_dp(h, mb) : smp4vtd_vld_mb_ip_vop(h, mb);
        if (rc < 0) return rc;
        if (rc == 1) break; // data ended: the rest stays grey
        if (h->quant_type)
            smp4vt_dq_mb_mpeg(mb, mb->qp, 1, mb->dc_only, h->intra_matrix, h->inter_matrix);
        else
            smp4vt_dq_mb_h263(mb, mb->qp, 1);
        smp4vtd_recon(h, mb);
        ++h->mb_index;
        if (++h->mb_col == h->mb_cols) {
            h->mb_col = 0;
            ++h->mb_row;
        }
        --h->mb_remaining;
    }
    return 0;
}

} // namespace

int32_t smp4vtd_stuffing_len(const s263t_bits *b)
{
    const int32_t n = 8 - int32_t(s263t_bit_pos(b) & 7);
    s263t_bits t = *b;
    const uint32_t v = s263t_read(&t, n);
    return v == (1u << (n - 1)) - 1 ? n : 0;
}

extern "C" int32_t smp4vtd_vld_head_vso(smp4vtd_ctx *h)
{
    rd(h, 32);
    if (rd(h, 1)) {
        h->vo_verid = int32_t(rd(h, 4));
        rd(h, 3);
    } else {
        h->vo_verid = 1;
    }
    const uint32_t type = rd(h, 4);
    if (type != 1 && type != 2) return 1;
    if (rd(h, 1)) {
        rd(h, 3);
        rd(h, 1);
        if (rd(h, 1)) rd(h, 24);
    }
    s263t_align(&h->bits);
    return past_end(&h->bits) ? -1 : 0;
}

extern "C" int32_t smp4vtd_vld_head_ud(smp4vtd_ctx *h)
{
    rd(h, 32);
    // The data has no effect: skip up to the next start code.
    while (s263t_bits_left(&h->bits) >= 8 && (s263t_bits_left(&h->bits) < 24 || peek24(&h->bits) != 1)) rd(h, 8);
    return 0;
}

extern "C" int32_t smp4vtd_vld_head_gvop(smp4vtd_ctx *h)
{
    rd(h, 32);
    rd(h, 20);
    s263t_align(&h->bits);
    return past_end(&h->bits) ? -1 : 0;
}

extern "C" int32_t smp4vtd_vld_head_vol(smp4vtd_ctx *h)
{
    rd(h, 32);
    rd(h, 1);
    if (rd(h, 8) == 18) return 1; // fine granularity scalable
    int32_t verid = h->vo_verid ? h->vo_verid : 1;
    if (rd(h, 1)) {
        verid = int32_t(rd(h, 4));
        rd(h, 3);
    }
    h->verid = verid;
    if (rd(h, 4) == 15) rd(h, 16);
    if (rd(h, 1)) {
        rd(h, 2);
        h->low_delay = int32_t(rd(h, 1));
        if (rd(h, 1)) {
            static const int kVbv[5] = {15, 15, 15, 14, 15};
            for (int n : kVbv) {
                rd(h, n);
                if (!rd(h, 1)) return -1;
            }
        }
    }
    h->shape = int32_t(rd(h, 2));
    if (h->shape != 0) return 1;
    if (!rd(h, 1)) return -1;
    h->time_res = int32_t(rd(h, 16));
    if (!rd(h, 1)) return -1;
    h->time_bits = h->time_res < 2 ? 1 : bit_length(uint32_t(h->time_res - 1));
    if (rd(h, 1)) rd(h, h->time_bits);
    if (!rd(h, 1)) return -1;
    const int32_t w = int32_t(rd(h, 13));
    if (!rd(h, 1)) return -1;
    const int32_t ht = int32_t(rd(h, 13));
    if (!rd(h, 1)) return -1;
    if (rd(h, 1)) return 1;  // interlaced
    if (!rd(h, 1)) return 1; // OBMC
    h->sprite = int32_t(rd(h, verid == 1 ? 1 : 2));
    // GMC: warping points, accuracy, brightness change. A static sprite
    // layer carries the sprite itself: not ours.
    if (h->sprite == 2) rd(h, 9);
    else if (h->sprite) return 1;
    if (rd(h, 1)) return 1; // not_8_bit
    h->quant_type = int32_t(rd(h, 1));
    if (h->quant_type) {
        if (load_matrix(h, h->intra_matrix, smp4vt_tbl_default_w_matrix_for_intra) < 0) return -1;
        if (load_matrix(h, h->inter_matrix, smp4vt_tbl_default_w_matrix_for_nonintra) < 0) return -1;
    }
    h->quarter_sample = verid != 1 ? int32_t(rd(h, 1)) : 0;
    h->est_method = -1;
    if (!rd(h, 1)) {
        h->est_method = int32_t(rd(h, 2));
        if (h->est_method <= 1) {
            std::memset(h->est_shape, 0, sizeof h->est_shape);
            std::memset(h->est_tex1, 0, sizeof h->est_tex1);
            std::memset(h->est_tex2, 0, sizeof h->est_tex2);
            std::memset(h->est_mc, 0, sizeof h->est_mc);
            std::memset(h->est_v2, 0, sizeof h->est_v2);
            if (!rd(h, 1))
                for (auto &f : h->est_shape) f = uint8_t(rd(h, 1));
            if (!rd(h, 1))
                for (auto &f : h->est_tex1) f = uint8_t(rd(h, 1));
            if (!rd(h, 1)) return -1;
            if (!rd(h, 1))
                for (auto &f : h->est_tex2) f = uint8_t(rd(h, 1));
            if (!rd(h, 1))
                for (auto &f : h->est_mc) f = uint8_t(rd(h, 1));
            if (!rd(h, 1)) return -1;
            if (h->est_method == 1 && !rd(h, 1))
                for (auto &f : h->est_v2) f = uint8_t(rd(h, 1));
        }
    }
    h->resync_disable = int32_t(rd(h, 1));
    h->data_part = int32_t(rd(h, 1));
    h->rvlc = h->data_part ? int32_t(rd(h, 1)) : 0;
    if (verid != 1) {
        if (rd(h, 1)) return 1; // newpred
        h->reduced_res = int32_t(rd(h, 1));
        if (h->reduced_res) return 1;
    }
    if (rd(h, 1)) return 1; // scalability
    if (past_end(&h->bits)) return -1;
    if (peek24(&h->bits) != 1) s263t_align(&h->bits);
    if (!h->have_size) {
        h->width = w;
        h->height = ht;
        h->have_size = 1;
    }
    return 0;
}

extern "C" int32_t smp4vtd_vld_head_vop(smp4vtd_ctx *h)
{
    if (!h->have_size) return -1;
    rd(h, 32);
    h->coding_type = int32_t(rd(h, 2));
    while (rd(h, 1)) {
        if (past_end(&h->bits)) return -1;
    }
    if (!rd(h, 1)) return -1;
    rd(h, h->time_bits);
    if (!rd(h, 1)) return -1;
    h->coded = int32_t(rd(h, 1));
    if (!h->coded) {
        const int32_t n = smp4vtd_stuffing_len(&h->bits);
        if (!n) return -1;
        s263t_skip(&h->bits, n);
        return 0;
    }
    h->rounding = (h->coding_type == 1 || (h->coding_type == 3 && h->sprite == 2)) ? int32_t(rd(h, 1)) : 0;
    if (h->coding_type != 0) return -1;
    if (h->est_method == 0 || h->est_method == 1) {
        int n8 = 0;
        for (auto f : h->est_shape) n8 += f;
        for (int i = 0; i < 4; ++i) n8 += h->est_tex1[i];
        for (int i = 0; i < 4; ++i) n8 += h->est_tex2[i];
        // I-VOPs carry the shape, texture and, for method 1, the SADCT
        // values; vlc_bits takes 4 bits.
        if (h->est_method == 1 && h->est_v2[0]) ++n8;
        for (int i = 0; i < n8; ++i) rd(h, 8);
    }
    h->dc_thr = int32_t(rd(h, 3));
    h->vop_quant = int32_t(rd(h, 5));
    if (h->vop_quant == 0 || past_end(&h->bits)) return -1;
    return 0;
}

extern "C" void *smp4vtd_create(int32_t option, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    auto *h = static_cast<smp4vtd_ctx *>(scmn_malloc_align32(sizeof(smp4vtd_ctx)));
    auto *mb = static_cast<smp4vtd_mb *>(scmn_malloc_align32(sizeof(smp4vtd_mb)));
    if (!h || !mb) {
        scmn_mfree_align32(h);
        scmn_mfree_align32(mb);
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    std::memset(h, 0, sizeof *h);
    std::memset(mb, 0, sizeof *mb);
    h->mb = mb;
    h->option = option;
    h->vo_verid = 1;
    h->verid = 1;
    h->est_method = -1;
    h->low_delay_vop = -1;
    h->self = h;
    h->tag = SMP4VTD_TAG;
    *err = 0;
    return h;
}

extern "C" int32_t smp4vtd_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                  sthmbc_info *info)
{
    smp4vtd_ctx *h = handle_of(handle);
    if (!h || !in || !in->addr || (out && !opt)) return STHMBC_ERR_ARG;
    int32_t left = int32_t(uint32_t(uint64_t(in->data_size)));
    if (left <= 0) return STHMBC_ERR_ARG;
    const uint8_t *p = in->addr;

    while (left > 0) {
        // Next 00 00 01.
        int32_t at = -1;
        for (int32_t i = 0; i + 2 < left;) {
            if (p[i + 2] > 1) i += 3;
            else if (p[i + 2] == 0) i += 1;
            else if (p[i] == 0 && p[i + 1] == 0) {
                at = i;
                break;
            } else i += 3;
        }
        if (at < 0) return STHMBC_ERR_DATA;
        p += at;
        left -= at;
        s263t_bits_init(&h->bits, p, left);
        bool picture = false;
        const uint32_t sc = left >= 4 ? p[3] : 0x100;
        if (sc == 0xB0) {
            rd(h, 32);
            rd(h, 8);
        } else if (sc == 0xB1) {
            rd(h, 32);
        } else if (sc == 0xB5) {
            const int32_t rc = smp4vtd_vld_head_vso(h);
            if (rc == 1) return STHMBC_ERR_FEATURE;
            if (rc < 0) return STHMBC_ERR_DATA;
        } else if (sc == 0xB2) {
            smp4vtd_vld_head_ud(h);
        } else if (sc <= 0x1F) {
            rd(h, 32);
        } else if (sc >= 0x20 && sc <= 0x2F) {
            const int32_t rc = smp4vtd_vld_head_vol(h);
            if (rc == 1) return STHMBC_ERR_FEATURE;
            if (rc < 0) return STHMBC_ERR_DATA;
            const int32_t cols = (h->width + 15) / 16, rows = (h->height + 15) / 16;
            // Counts beyond 8 bits would not fit the frame; nothing to show
            // for an empty layer.
            if (cols > SMP4V_MAX_MB_DIM || rows > SMP4V_MAX_MB_DIM || cols == 0 || rows == 0)
                return STHMBC_ERR_FEATURE;
            if (cols != h->mb_cols || rows != h->mb_rows || h->low_delay != h->low_delay_vop ||
                (h->data_part && !h->dp)) {
                if (alloc_geometry(h, cols, rows) < 0) return STHMBC_ERR_NOMEM;
            }
        } else if (sc <= 0xFF && (sc & 0xB3) == 0xB3) {
            if (smp4vtd_vld_head_gvop(h) < 0) return STHMBC_ERR_DATA;
        } else if (sc == 0xB6) {
            const int32_t rc = smp4vtd_vld_head_vop(h);
            if (rc == 1) return STHMBC_ERR_FEATURE;
            if (rc < 0) return STHMBC_ERR_DATA;
            if (h->coded) {
                const int32_t d = decode_vop(h);
                if (d < 0) return d;
                picture = true;
            }
        } else {
            rd(h, 24);
            if (left < 4) return STHMBC_ERR_DATA;
            rd(h, 8);
        }
        int64_t used = (s263t_bit_pos(&h->bits)) / 8;
        if (used < 1) used = 1; // always move past the prefix
        if (used > left) used = left;
        p += used;
        left -= int32_t(used);

        if (picture && out) {
            simgp_img pic{};
            pic.width[0] = h->width;
            pic.width[1] = pic.width[2] = h->width / 2;
            pic.height[0] = h->height;
            pic.height[1] = pic.height[2] = h->height / 2;
            pic.stride[0] = h->fb.luma_stride;
            pic.stride[1] = pic.stride[2] = h->fb.chroma_stride;
            for (int k = 0; k < 3; ++k) pic.plane[k] = h->fb.origin[k];
            pic.fmt = SIMGP_FMT_YUV420;
            const int32_t rc = sthmbcd_rsz(&pic, opt, out, info);
            if (rc != 0) return rc;
            if (info) {
                info->decoded_width = h->width;
                info->decoded_height = h->height;
                info->picture = 1;
            }
            return 0;
        }
    }
    return STHMBC_ERR_ENDED;
}

extern "C" void smp4vtd_delete(void *handle)
{
    smp4vtd_ctx *h = handle_of(handle);
    if (!h) return;
    free_geometry(h);
    scmn_mfree_align32(h->mb);
    h->tag = 0;
    h->self = nullptr;
    scmn_mfree_align32(h);
}
