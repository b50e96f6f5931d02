// H.264 thumbnail decoder: the handle, input framing, NAL units,
// parameter-set storage, slices into pictures, and output.
#include <cstdlib>
#include <cstring>
#include <new>

#include <vornscmn/scmn.h>

#include "s264td_cabac.h"
#include "s264td_int.h"

// Turns H.264 input into one intra picture, cropped and scaled for the caller. s264td_decode cuts
// the input into units, unit() unpacks each and dispatches on its type, parameter sets go into
// lists on the handle, and slice() decodes macroblocks into the frame buffer. The count h->missing
// ties slices together: zero means the next slice starts a picture, and when a slice brings it to
// zero the picture is deblocked and passed to output(). The handle keeps sets and partial pictures
// between calls, from s264td_create to s264td_delete.
extern "C" void s264td_free_frame_memory(s264td_ctx *h)
{
    // The planes go before the record that describes them.
    if (h->fb) {
        sthmbc_frmbuf_free(h->fb);
        scmn_mfree_align32(h->fb);
    }
    h->fb = nullptr;
    scmn_mfree_align32(h->mb_slice);
    scmn_mfree_align32(h->mb_qp);
    scmn_mfree_align32(h->mb_qpc);
    scmn_mfree_align32(h->mb_t8);
    scmn_mfree_align32(h->mb_kind);
    scmn_mfree_align32(h->ipred);
    scmn_mfree_align32(h->nnz);
    scmn_mfree_align32(h->mb_df);
    scmn_mfree_fast_align32(h->ls);
    std::free(h->sg_map);
    s264td_cabac_free(h->cabac);
    // Pointers are cleared because this runs again on the same handle, at each size change and on
    // deletion.
    h->cabac = nullptr;
    h->ls = nullptr;
    h->mb_slice = nullptr;
    h->mb_qp = h->mb_qpc = h->mb_t8 = h->mb_kind = h->ipred = h->nnz = nullptr;
    h->mb_df = nullptr;
    h->sg_map = nullptr;
    // A zero size makes the next slice allocate afresh, and a zero missing makes it start a new
    // picture.
    h->mbw = h->mbh = h->mbn = 0;
    h->missing = 0;
    h->prev_sps = nullptr;
    h->prev_pps = nullptr;
}

namespace {

// Null, a wrong tag, or a record copied to another address all give null, since self must equal
// the record's own address.
s264td_ctx *handle_of(void *p)
{
    auto *h = static_cast<s264td_ctx *>(p);
    return h && h->tag == S264TD_TAG && h->self == h ? h : nullptr;
}

// All or nothing: old buffers go first, and a failure frees whatever was obtained. Sizes are in
// macroblocks: 120 x 68 is a 1920 x 1088 frame with n = 8160, for which ipred takes 130560 bytes.
int alloc_frame_memory(s264td_ctx *h, int32_t w, int32_t hh)
{
    s264td_free_frame_memory(h);
    const int32_t n = w * hh; // below 65536, checked at the SPS
    h->fb = static_cast<sthmbc_frmbuf *>(scmn_malloc_align32(int(sizeof(sthmbc_frmbuf))));
    bool ok = h->fb && sthmbc_frmbuf_alloc(h->fb, 16 * w, 16 * hh) == 0;
    h->mb_slice = static_cast<uint16_t *>(scmn_malloc_align32(2 * n));
    h->mb_qp = static_cast<uint8_t *>(scmn_malloc_align32(n));
    // Two entries per macroblock, one for each chroma plane.
    h->mb_qpc = static_cast<uint8_t *>(scmn_malloc_align32(2 * n));
    h->mb_t8 = static_cast<uint8_t *>(scmn_malloc_align32(n));
    h->mb_kind = static_cast<uint8_t *>(scmn_malloc_align32(n));
    h->ipred = static_cast<uint8_t *>(scmn_malloc_align32(16 * n));
    h->nnz = static_cast<uint8_t *>(scmn_malloc_align32(24 * n));
    // Three deblocking values per macroblock: the filter mode and the two offsets.
    h->mb_df = static_cast<int8_t *>(scmn_malloc_align32(3 * n));
    h->sg_map = static_cast<uint16_t *>(std::malloc(sizeof(uint16_t) * size_t(n)));
    ok = ok && h->mb_slice && h->mb_qp && h->mb_qpc && h->mb_t8 && h->mb_kind && h->ipred && h->nnz && h->mb_df &&
         h->sg_map;
    if (!ok) {
        s264td_free_frame_memory(h);
        return -1;
    }
    // Set only on success, so that after a failure the size stays zero and does not match a later
    // SPS.
    h->mbw = w;
    h->mbh = hh;
    h->mbn = n;
    return 0;
}

// 1 when the slice completed the picture, 0 when it did not, <0 a code.
int slice(s264td_ctx *h)
{
    s264td_bs *b = &h->bs;
    s264td_slice_hdr *sh = &h->sh;
    // The header is read in stages because its later fields depend on the parameter sets, and this
    // first stage supplies the PPS id that leads to them.
    if (s264td_vld_head_slice_beg(b, sh) < 0) return STHMBC_ERR_DATA;
    const s264td_pps *p = s264td_pps_get(h->pps_list, sh->pic_parameter_set_id);
    const s264td_sps *s = p ? s264td_sps_get(h->sps_list, p->sps_id) : nullptr;
    if (!p || !s) return STHMBC_ERR_DATA;
    // Only intra pictures: a P or B slice cannot be decoded without references.
    if (sh->slice_type != 2) return STHMBC_ERR_DATA;

    bool rebuilt = false;
    // A new size also drops any partly decoded picture, as the release resets missing.
    if (s->width_mbs != h->mbw || s->height_mbs != h->mbh || !h->fb) {
        if (alloc_frame_memory(h, s->width_mbs, s->height_mbs) < 0) return STHMBC_ERR_DATA;
        rebuilt = true;
    }
    if (s264td_vld_head_slice_mid(h, b, s, p, &h->nal, sh) < 0) return STHMBC_ERR_DATA;
    // The crop of the picture's own SPS (CropUnitX and CropUnitY are 2 for 4:2:0 frames).
    h->crop_flag = s->frame_cropping;
    // Offsets are doubled into luma samples: a crop_bottom of 4 becomes 8 lines and cuts 1088 to
    // 1080.
    h->crop_left = 2 * s->crop_left;
    h->crop_right = 2 * s->crop_right;
    h->crop_top = 2 * s->crop_top;
    h->crop_bottom = 2 * s->crop_bottom;
    if (s264td_vld_head_slice_end(h, s, p, sh) < 0) return STHMBC_ERR_DATA;
    if (s264td_fmo_init(h, p) < 0) return STHMBC_ERR_DATA;
    // The address indexes the per-macroblock arrays below, so it must be under mbn.
    if (sh->first_mb_in_slice >= h->mbn) return STHMBC_ERR_DATA;

    // Brought into 0..51 modulo 52, as mb_qp_delta is.
    h->qp = ((p->pic_init_qp + sh->slice_qp_delta) % 52 + 52) % 52;
    // Dequantisation is set up again only when the sets change. The test compares addresses, so
    // sps_unit and pps_unit clear these pointers when they rewrite a record in place.
    if (rebuilt || s != h->prev_sps || p != h->prev_pps) {
        if (s264td_dq_setup(h, s, p) < 0) return STHMBC_ERR_DATA;
        h->prev_sps = s;
        h->prev_pps = p;
    }

    // Allocated at the first CABAC slice and kept until the frame memory is released, because it
    // is sized by the macroblock count.
    if (p->entropy_coding_mode && !h->cabac && !(h->cabac = s264td_cabac_alloc(h->mbn))) return STHMBC_ERR_DATA;
    // Start of a picture. Slice numbers begin at 1, so a 0 in mb_slice cannot be mistaken for one
    // of its slices.
    if (h->missing == 0) {
        std::memset(h->mb_slice, 0, sizeof(uint16_t) * size_t(h->mbn));
        if (h->cabac) std::memset(h->cabac->nb, 0, sizeof(uint32_t) * size_t(h->mbn));
        h->missing = h->mbn;
        h->slice_num = 1;
    } else {
        // The last number that fits the 16-bit entries of mb_slice; one more would wrap to 0.
        if (h->slice_num == 0xFFFF) return STHMBC_ERR_DATA;
        ++h->slice_num;
    }

    // The slice data: CABAC starts at the next byte with fresh contexts.
    h->mb_layer = s264td_vld_mb;
    if (p->entropy_coding_mode) {
        s264td_cabac_set(b, h->cabac);
        if (h->cabac->broken) return STHMBC_ERR_DATA;
        s264td_cabac_state_init(h->cabac, sh->slice_type, h->qp, 0);
        h->cabac->prev_qp_delta = 0;
        h->mb_layer = s264td_cabac_mb;
    }
    s264td_mbrec *mb = h->mb;
    mb->addr = sh->first_mb_in_slice;
    // Raster order: address 125 in a picture 120 wide is x 5, y 1.
    mb->x = mb->addr % uint32_t(h->mbw);
    mb->y = mb->addr / uint32_t(h->mbw);
    mb->slice = h->slice_num;
    int32_t skip_run = 0;
    for (;;) {
        const uint32_t addr = mb->addr;
        // Negative is an error and zero marks the slice's last macroblock, which must still be
        // reconstructed before the loop ends.
        const int more = h->mb_layer(h, mb, &skip_run);
        if (more < 0) return STHMBC_ERR_DATA;
        // PCM macroblocks carry raw samples, so there are no coefficients to scale.
        if (mb->kind != S264_MB_PCM) h->dqit(h, mb, int32_t(2 * addr));
        if (s264td_pred_intra(h, mb) < 0) return STHMBC_ERR_DATA;
        h->mb_kind[addr] = mb->kind;
        h->mb_t8[addr] = mb->t8;
        std::memcpy(h->ipred + size_t(addr) * 16, mb->modes, 16);
        if (mb->kind == S264_MB_PCM) {
            // qP of an I_PCM macroblock is 0 in deblocking.
            h->mb_qp[addr] = 0;
            // With a luma QP of 0 the index is the offset plus 14, so an offset of -12 reads entry
            // 2.
            h->mb_qpc[2 * addr] = s264t_tbl_qp_scale_c_w_clip51[p->chroma_qp_index_offset + 14];
            h->mb_qpc[2 * addr + 1] = s264t_tbl_qp_scale_c_w_clip51[p->second_chroma_qp_index_offset + 14];
        } else {
            h->mb_qp[addr] = mb->qp;
            h->mb_qpc[2 * addr] = mb->qpc[0];
            h->mb_qpc[2 * addr + 1] = mb->qpc[1];
        }
        // Kept per macroblock because slices may differ, while deblocking runs once over the
        // finished picture.
        h->mb_df[3 * addr] = int8_t(sh->disable_deblocking_filter_idc);
        h->mb_df[3 * addr + 1] = sh->filter_offset_a;
        h->mb_df[3 * addr + 2] = sh->filter_offset_b;
        s264td_fmo_next_mb(h, mb);
        // The slice ends by its own data, when the picture is full, or when the next address lies
        // past the last macroblock.
        if (!more || h->missing == 0 || mb->addr >= uint32_t(h->mbn)) break;
    }
    // With CABAC the stop bit was the last one end_of_slice_flag took.
    if (!p->entropy_coding_mode && s264td_bs_read_rbsp_trailing_bits(b) < 0) return STHMBC_ERR_DATA;
    if (h->missing) return 0;
    // Deblocking waits for the whole picture because intra prediction must use unfiltered
    // neighbours.
    s264td_deblock(h, p);
    ++h->pictures;
    return 1;
}

int sps_unit(s264td_ctx *h, s264td_bs *b)
{
    // The id is peeked first so that a repeated set overwrites its existing record instead of
    // adding a second one.
    const int32_t id = s264td_sps_peek_paramset_id(b);
    if (id < 0) return STHMBC_ERR_DATA;
    s264td_sps *s = s264td_sps_get(h->sps_list, id);
    if (!s && !(s = s264td_sps_alloc(&h->sps_list))) return STHMBC_ERR_DATA;
    // The set may change under the same record.
    if (h->prev_sps == s) h->prev_sps = nullptr;
    if (s264td_sps_dec(b, s) < 0) {
        // The record is about to be freed, so last_sps must not keep pointing at it.
        if (h->last_sps == s) h->last_sps = nullptr;
        s264td_sps_free(&h->sps_list, s);
        return STHMBC_ERR_DATA;
    }
    (void)s264td_bs_read_rbsp_trailing_bits(b);
    // Lets s264td_unit_status report a size before any slice has used the set.
    h->last_sps = s;
    return 0;
}

int pps_unit(s264td_ctx *h, s264td_bs *b)
{
    const int32_t id = s264td_pps_peek_paramset_id(b);
    if (id < 0) return STHMBC_ERR_DATA;
    s264td_pps *pp = s264td_pps_get(h->pps_list, id);
    if (!pp && !(pp = s264td_pps_alloc(&h->pps_list))) return STHMBC_ERR_DATA;
    // Forgetting the record makes the next slice set up dequantisation again, even though the
    // address is the same.
    if (h->prev_pps == pp) h->prev_pps = nullptr;
    if (s264td_pps_dec(b, pp) < 0) {
        s264td_pps_free(&h->pps_list, pp);
        return STHMBC_ERR_DATA;
    }
    (void)s264td_bs_read_rbsp_trailing_bits(b);
    return 0;
}

// One unit from p (up to end): 1 with a completed picture, 0 without, <0
// a code. h->unit_used gets its length in the input.
int unit(s264td_ctx *h, const uint8_t *p, const uint8_t *end)
{
    s264td_bs *b = &h->bs;
    s264td_bs_init(b, p, end);
    // Covers the whole remainder until the unit's end is found; after that it counts the unit and
    // its trailing bytes, which is how far s264td_decode advances in start-code input.
    h->unit_used = int32_t(end - p);
    if (s264td_bs_annexb_to_ebsp(b) < 0) return STHMBC_ERR_DATA;
    h->unit_used = int32_t(b->end + b->trailing - p);
    if (s264td_vld_head_nal(b, &h->nal) < 0) return STHMBC_ERR_DATA;

    switch (h->nal.nal_unit_type) {
    case 1:
    case 5:
        return slice(h);
    case 6:
        return s264td_vld_sei_data(b, h);
    case 7:
        return sps_unit(h, b);
    case 8:
        return pps_unit(h, b);
    case 9:
        return s264td_vld_aud_data(b);
    case 12:
        return s264td_vld_filler_data(b);
    default: // data partitions, end of sequence or stream
        return STHMBC_ERR_DATA;
    }
}

void output(s264td_ctx *h, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    const sthmbc_frmbuf *fb = h->fb;
    if (out) {
        simgp_img pic;
        std::memset(&pic, 0, sizeof pic);
        pic.fmt = SIMGP_FMT_YUV420;
        int32_t w = fb->width, hh = fb->height, l = 0, t = 0;
        if (h->crop_flag) {
            l = h->crop_left;
            t = h->crop_top;
            w -= h->crop_left + h->crop_right;
            hh -= h->crop_top + h->crop_bottom;
        }
        int32_t cw = w / 2, ch = hh / 2;
        // Modes 3 and 4 keep just the left or the top half. The chroma size is taken before the
        // luma size is halved: a width of 1920 gives cw 480 and w 960.
        if (h->fpa_mode == 3) {
            cw = w / 4;
            w /= 2;
        } else if (h->fpa_mode == 4) {
            ch = hh / 4;
            hh /= 2;
        }
        // This writes to the caller's options, which hold the value after the call.
        if (h->fpa_mode) opt->fit = 2;
        for (int p = 0; p < 3; ++p) {
            pic.width[p] = p ? cw : w;
            pic.height[p] = p ? ch : hh;
            pic.stride[p] = p ? fb->chroma_stride : fb->luma_stride;
            pic.buf_height[p] = p ? fb->chroma_height : fb->height;
            pic.plane[p] = p ? fb->origin[p] + (l / 2) + size_t(t / 2) * fb->chroma_stride
                             : fb->origin[0] + l + size_t(t) * fb->luma_stride;
        }
        sthmbcd_rsz(&pic, opt, out, info);
    }
    // Filled in even without an output image. The size is the full cropped one, also when fpa_mode
    // halved the view.
    if (info) {
        // the picture's own size: the frame less its cropping window
        info->decoded_width = fb->width - (h->crop_flag ? h->crop_left + h->crop_right : 0);
        info->decoded_height = fb->height - (h->crop_flag ? h->crop_top + h->crop_bottom : 0);
        info->picture = 1;
    }
}

} // namespace

extern "C" void *s264td_create(int32_t option, int32_t *err)
{
    // The unsigned cast rejects negative options together with those of 3 and above.
    if (uint32_t(option) >= 3) {
        if (err) *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *h = static_cast<s264td_ctx *>(scmn_malloc_align32(int(sizeof(s264td_ctx))));
    auto *mb = static_cast<s264td_mbrec *>(scmn_malloc_align32(int(sizeof(s264td_mbrec))));
    if (!h || !mb) {
        scmn_mfree_align32(h);
        scmn_mfree_align32(mb);
        if (err) *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    // Zeroing gives empty set lists, no frame buffer and missing at 0, the state in which the
    // first slice allocates and starts a picture.
    std::memset(static_cast<void *>(h), 0, sizeof *h);
    std::memset(static_cast<void *>(mb), 0, sizeof *mb);
    h->tag = S264TD_TAG;
    h->self = h;
    h->mb = mb;
    h->option = option;
    h->dsp = s264t_dsp_default();
    h->dqit = s264td_dqit_flat;
    if (err) *err = 0;
    return h;
}

extern "C" void s264td_delete(void *handle)
{
    s264td_ctx *h = handle_of(handle);
    if (!h) return;
    s264td_free_frame_memory(h);
    s264td_pps_free_all(&h->pps_list);
    s264td_sps_free_all(&h->sps_list);
    scmn_mfree_align32(h->mb);
    // The marks that handle_of checks are wiped before the record is released.
    h->tag = 0;
    h->self = nullptr;
    scmn_mfree_align32(h);
}

extern "C" void s264td_unit_status(s264td_ctx *h, const sthmbc_frmbuf *fb, int32_t index, s264td_unit_stat *st)
{
    std::memset(st, 0, sizeof *st);
    st->complete = fb != nullptr;
    if (fb) {
        st->width = fb->width;
        st->height = fb->height;
        if (h->crop_flag) {
            st->width -= h->crop_left + h->crop_right;
            st->height -= h->crop_top + h->crop_bottom;
        }
        st->index = index;
    } else if (const s264td_sps *s = h->prev_sps ? h->prev_sps : h->last_sps) {
        // Without a finished picture the size is that of whole macroblocks, uncropped: 68 rows
        // report 1088.
        st->width = 16 * s->width_mbs;
        st->height = 16 * s->height_mbs;
    }
    st->consumed = h->unit_used > 0 ? h->unit_used : 0;
    // The unit type sits in the low byte with fpa_mode above it: type 5 in mode 3 gives 773.
    st->type = h->nal.nal_unit_type | h->fpa_mode << 8;
    st->ref_idc = h->nal.nal_ref_idc;
}

extern "C" int32_t s264td_decode(void *handle, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out,
                                 sthmbc_info *info)
{
    s264td_ctx *h = handle_of(handle);
    if (!h || !in || !in->addr || !opt) return STHMBC_ERR_ARG;
    // Only the low 32 bits count, and a value with the top bit set turns negative and is refused
    // on the next line.
    const int32_t size = int32_t(uint32_t(uint64_t(in->data_size) & 0xFFFFFFFFu));
    if (size <= 0) return STHMBC_ERR_ARG;
    if (size <= 4) return STHMBC_ERR_ENDED;
    uint8_t *pos = in->addr;
    int32_t left = size;
    while (left > 4) {
        int32_t step;
        int rc;
        // A nonzero option means each unit follows a four-byte big-endian length; option 0 means
        // start codes.
        if (h->option) {
            const uint32_t len = uint32_t(pos[0]) << 24 | uint32_t(pos[1]) << 16 | uint32_t(pos[2]) << 8 | pos[3];
            if (len == 0 || (len & 0x80000000u)) return STHMBC_ERR_FORMAT;
            // The unit must lie within the input.
            if (len > uint32_t(left - 4)) return STHMBC_ERR_FORMAT;
            // The length is replaced by a start code so that unit() handles both framings alike.
            // This changes the caller's buffer, which no longer holds the lengths. A prefix of 00
            // 00 00 1A is 26 bytes, so step is 30.
            pos[0] = pos[1] = pos[2] = 0;
            pos[3] = 1;
            step = int32_t(4 + len);
            rc = unit(h, pos, pos + step);
        } else {
            // The unit's end is not known yet, so unit() gets all that is left and reports its
            // length in unit_used.
            rc = unit(h, pos, pos + left);
            step = h->unit_used;
        }
        // The first bad unit ends the call, and units after it are not tried.
        if (rc < 0) return rc;
        s264td_unit_stat st;
        s264td_unit_status(h, rc == 1 ? h->fb : nullptr, int32_t(h->pictures) - 1, &st);
        if (st.complete) {
            h->missing = 0;
            // The call stops at the first finished picture and leaves the rest of the input
            // unread.
            output(h, opt, out, info);
            return 0;
        }
        // Without progress the loop would not end.
        if (step <= 0) return STHMBC_ERR_DATA;
        pos += step;
        left -= step;
    }
    // The input ran out before a picture was complete. A later call can go on from the stored sets
    // and macroblocks.
    return STHMBC_ERR_ENDED;
}
