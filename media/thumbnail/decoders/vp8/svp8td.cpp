// VP8 thumbnail decoder: handle, frame records, frame header, frame
// memory and the output step.
#include <string.h>

#include <vornscmn/scmn.h>

#include "svp8td_int.h"

namespace {

// A handle passes when both the tag and the pointer to itself match, so a context copied to
// another address is refused. Callers get null for a null or foreign handle.
svp8td_ctx *handle(void *h)
{
    auto *c = static_cast<svp8td_ctx *>(h);
    return c && c->tag == SVP8TD_TAG && c->self == c ? c : nullptr;
}

// Built byte by byte, so neither the alignment of p nor the byte order of the machine matters: 10
// 02 00 00 (hex) gives 528.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Pointers and geometry are cleared along with the memory. With initialised at 0, the next key
// frame has to allocate again, whatever its size.
void free_memory(svp8td_ctx *c)
{
    sthmbc_frmbuf_free(&c->fb);
    scmn_mfree_align32(c->modes);
    scmn_mfree_align32(c->above_ctx);
    c->modes = nullptr;
    c->above_ctx = nullptr;
    c->initialised = 0;
    c->mem_width = c->mem_height = 0;
    c->mb_cols = c->mb_rows = c->mb_count = 0;
}

// Sizes are computed in 64 bits and checked here because the allocator takes 32. The zero fill
// matters for the mode records: the border row and column are not written later, and zero there
// reads as SVP8_B_DC_PRED, the context for neighbours outside the picture.
uint8_t *alloc_zero(int64_t n)
{
    if (n <= 0 || n > INT32_MAX) return nullptr;
    auto *p = static_cast<uint8_t *>(scmn_malloc_align32(int32_t(n)));
    if (p) memset(p, 0, size_t(n));
    return p;
}

// Bordered frame memory for the recorded size: 0, or -1 when an
// allocation failed (nothing is kept then).
int32_t init_frm_memory(svp8td_ctx *c)
{
    free_memory(c);
    // Sides are rounded up to whole macroblocks: a width of 175 gives 190 >> 4 = 11 columns, so W
    // is 176.
    const int32_t cols = (c->width + 15) >> 4, rows = (c->height + 15) >> 4;
    const int32_t W = cols * 16, H = rows * 16;
    // A stride covers the border on both sides: W = 176 gives 240 for luma and 88 + 32 = 120 for
    // chroma.
    const int32_t ys = W + 2 * SVP8TD_BORDER_Y, cs = W / 2 + 2 * SVP8TD_BORDER_C;
    sthmbc_frmbuf &fb = c->fb;
    fb.base[0] = alloc_zero(int64_t(ys) * (H + 2 * SVP8TD_BORDER_Y));
    fb.base[1] = alloc_zero(int64_t(cs) * (H / 2 + 2 * SVP8TD_BORDER_C));
    fb.base[2] = alloc_zero(int64_t(cs) * (H / 2 + 2 * SVP8TD_BORDER_C));
    // The extra row and column let the first macroblocks look up at m - mstride and left at m - 1
    // without leaving the array.
    c->modes = reinterpret_cast<svp8td_mode *>(alloc_zero(int64_t(rows + 1) * (cols + 1) * int64_t(sizeof(svp8td_mode))));
    // Per column there are 4 luma flags, 2 Cb, 2 Cr and 1 for Y2.
    c->above_ctx = alloc_zero(int64_t(9) * cols);
    if (!fb.base[0] || !fb.base[1] || !fb.base[2] || !c->modes || !c->above_ctx) {
        free_memory(c);
        return -1;
    }
    // Skips the border rows, then the border columns: with a stride of 240 the luma origin is 32 *
    // 240 + 32 = 7712 bytes in.
    fb.origin[0] = fb.base[0] + SVP8TD_BORDER_Y * ys + SVP8TD_BORDER_Y;
    fb.origin[1] = fb.base[1] + SVP8TD_BORDER_C * cs + SVP8TD_BORDER_C;
    fb.origin[2] = fb.base[2] + SVP8TD_BORDER_C * cs + SVP8TD_BORDER_C;
    fb.luma_stride = ys;
    fb.chroma_stride = cs;
    fb.width = W;
    fb.height = H;
    fb.chroma_width = W / 2;
    fb.chroma_height = H / 2;
    c->mb_cols = cols;
    c->mb_rows = rows;
    c->mb_count = cols * rows;
    // The size is kept as coded, not rounded. Going from 175 to 176 wide therefore sets the memory
    // up again although the macroblock count is the same.
    c->mem_width = c->width;
    c->mem_height = c->height;
    c->initialised = 1;
    return 0;
}

// Key-frame defaults of the probabilities, segmentation and deltas.
void reset_key_frame_state(svp8td_ctx *c)
{
    // Must run before the header is read, since the header then overwrites just the values it
    // carries. seg_probs needs no reset: it is used only with a map update, which rewrites all
    // three entries.
    memcpy(c->coef_probs, svp8t_tbl_default_coef_probs, sizeof c->coef_probs);
    static const uint8_t kYmode[4] = {145, 156, 163, 128};
    static const uint8_t kUvmode[3] = {142, 114, 183};
    memcpy(c->kf_ymode_probs, kYmode, 4);
    memcpy(c->kf_uvmode_probs, kUvmode, 3);
    memset(c->seg_quant, 0, sizeof c->seg_quant);
    memset(c->seg_lf, 0, sizeof c->seg_lf);
    c->seg_abs = 0;
    memset(c->ref_lf_delta, 0, sizeof c->ref_lf_delta);
    memset(c->mode_lf_delta, 0, sizeof c->mode_lf_delta);
    c->refresh_golden = c->refresh_alt = 1;
    c->copy_golden = c->copy_alt = 0;
    c->sign_golden = c->sign_alt = 0;
}

void read_segmentation(svp8td_ctx *c, svp8td_bd *bd)
{
    c->seg_enabled = svp8td_decode_bool(bd, 128);
    // Cleared before the early return, otherwise svp8td_kfread_modes could act on the map flag of
    // an earlier frame.
    c->seg_map_update = c->seg_data_update = 0;
    if (!c->seg_enabled) return;
    c->seg_map_update = svp8td_decode_bool(bd, 128);
    c->seg_data_update = svp8td_decode_bool(bd, 128);
    if (c->seg_data_update) {
        c->seg_abs = svp8td_decode_bool(bd, 128);
        // An absent value is stored as 0 and does not keep the old one. Seven bits and a sign give
        // -127 to 127, which fits int8_t.
        for (int i = 0; i < 4; ++i) c->seg_quant[i] = int8_t(svp8td_decode_opt_signed(bd, 7));
        for (int i = 0; i < 4; ++i) c->seg_lf[i] = int8_t(svp8td_decode_opt_signed(bd, 6));
    }
    // A probability that is not sent becomes 255, which makes the 0 branch of the segment tree
    // nearly certain.
    if (c->seg_map_update)
        for (int i = 0; i < 3; ++i)
            c->seg_probs[i] = svp8td_decode_bool(bd, 128) ? uint8_t(svp8td_decode_value(bd, 8)) : 255;
}

void read_loop_filter(svp8td_ctx *c, svp8td_bd *bd)
{
    c->filter_type = svp8td_decode_bool(bd, 128);
    // Six bits keep the level within the 64 rows of the filter tables. Level 0 turns the filter
    // off for the whole frame.
    c->filter_level = int32_t(svp8td_decode_value(bd, 6));
    c->sharpness = int32_t(svp8td_decode_value(bd, 3));
    c->lf_delta_enabled = svp8td_decode_bool(bd, 128);
    c->lf_delta_update = 0;
    if (!c->lf_delta_enabled) return;
    c->lf_delta_update = svp8td_decode_bool(bd, 128);
    if (!c->lf_delta_update) return;
    // A delta whose flag is 0 keeps its value, which is 0 on a key frame after the reset. Sent
    // values run from -63 to 63.
    for (int i = 0; i < 4; ++i)
        if (svp8td_decode_bool(bd, 128)) {
            const int v = int(svp8td_decode_value(bd, 6));
            c->ref_lf_delta[i] = int8_t(svp8td_decode_bool(bd, 128) ? -v : v);
        }
    for (int i = 0; i < 4; ++i)
        if (svp8td_decode_bool(bd, 128)) {
            const int v = int(svp8td_decode_value(bd, 6));
            c->mode_lf_delta[i] = int8_t(svp8td_decode_bool(bd, 128) ? -v : v);
        }
}

// One flag is read for each of the 4 * 8 * 3 * 11 = 1056 probabilities, under a probability of its
// own, so the loop nesting is part of the bitstream order.
void read_coef_updates(svp8td_ctx *c, svp8td_bd *bd)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 11; ++l)
                    if (svp8td_decode_bool(bd, svp8t_tbl_coef_update_probs[i][j][k][l]))
                        c->coef_probs[i][j][k][l] = uint8_t(svp8td_decode_value(bd, 8));
}

} // namespace

void svp8td_bs_init(svp8td_bd *bd, const uint8_t *data, size_t size) { svp8td_bd_init(bd, data, size); }

// Decodes one frame into c->fb. The picture is not written to out here; out is just tested for
// null. st must be valid, and it is zeroed right after the argument check so that a failed frame
// reports no picture.
int32_t svp8td_bs(svp8td_ctx *c, const uint8_t *frame, int32_t size, simgp_img *out, svp8td_frmstat *st)
{
    if (!c || !frame || size <= 0) return STHMBC_ERR_ARG;
    memset(st, 0, sizeof *st);
    if (!out) return STHMBC_ERR_DATA;
    if (size <= 2) return STHMBC_ERR_DATA;
    // The three tag bytes hold the inter flag in bit 0, the version in bits 1-3, the show flag in
    // bit 4 and the first partition's size above that. Bytes 50 01 00 (hex) give 336: a shown key
    // frame, version 0, with a first partition of 336 >> 5 = 10 bytes.
    const uint32_t tag = uint32_t(frame[0]) | uint32_t(frame[1]) << 8 | uint32_t(frame[2]) << 16;
    const int32_t inter = int32_t(tag & 1);
    const int32_t first_size = int32_t(tag >> 5);
    const int32_t hdr = inter ? 3 : 10;
    if (!c->initialised && inter) return STHMBC_ERR_DATA;
    if (inter) {
        // No reference frames are kept: an inter frame cannot be decoded.
        return STHMBC_ERR_DATA;
    }
    // The size test comes first so that the start code and the four size bytes are inside the
    // frame when read.
    if (size < hdr || frame[3] != 0x9D || frame[4] != 0x01 || frame[5] != 0x2A) return STHMBC_ERR_DATA;
    // The first partition must lie inside the frame.
    if (first_size > size - hdr) return STHMBC_ERR_DATA;
    // The low 14 bits are the side and the top two the scale: bytes B0 40 (hex) mean 176 with
    // scale 1.
    const int32_t w = int32_t((frame[6] | frame[7] << 8) & 0x3FFF);
    const int32_t h = int32_t((frame[8] | frame[9] << 8) & 0x3FFF);
    if (w == 0 || h == 0) return STHMBC_ERR_DATA;
    // The limit is on macroblocks, not on sides: 16383 x 1024 is 1024 * 64 = 65536 and still
    // passes.
    if (int64_t((w + 15) >> 4) * ((h + 15) >> 4) > SVP8TD_MAX_MBS) return STHMBC_ERR_DATA;

    // The context is written from here on, so a frame refused by the checks above leaves the
    // previous state as it was.
    c->inter = inter;
    c->version = int32_t((tag >> 1) & 7);
    c->show = int32_t((tag >> 4) & 1);
    c->hscale = frame[7] >> 6;
    c->vscale = frame[9] >> 6;
    c->width = w;
    c->height = h;
    // A key frame of another size sets the memory up again.
    if (!c->initialised || c->mem_width != w || c->mem_height != h) {
        if (init_frm_memory(c) != 0) return STHMBC_ERR_NOMEM;
    }
    reset_key_frame_state(c);

    svp8td_bd *bd = &c->bd;
    svp8td_bd_init(bd, frame + hdr, size_t(first_size));
    // Each value below comes off the same boolean decoder, so the reads cannot be reordered, even
    // those whose result is merely stored.
    c->color_space = svp8td_decode_bool(bd, 128);
    c->clamping = svp8td_decode_bool(bd, 128);
    read_segmentation(c, bd);
    read_loop_filter(c, bd);
    // Looks like set-up for the token data, but it also reads the partition count from the first
    // partition, and that count sits exactly here, before the quantiser index.
    const int32_t rc = svp8td_setup_token_decoder(c, frame + hdr + first_size, size_t(size - hdr - first_size));
    if (rc != 0) return rc;
    c->qindex = int32_t(svp8td_decode_value(bd, 7));
    for (int i = 0; i < 5; ++i) c->q_delta[i] = svp8td_decode_opt_signed(bd, 4);
    // Needs the deltas just read. It fills all 128 indexes because segments may move away from
    // qindex.
    svp8td_set_dequant(c);
    c->refresh_entropy = svp8td_decode_bool(bd, 128);
    // Saved before the updates are read, so that they hold for this frame alone; the copy goes
    // back after the frame is decoded.
    if (!c->refresh_entropy) memcpy(c->coef_saved, c->coef_probs, sizeof c->coef_probs);
    read_coef_updates(c, bd);
    c->skip_enabled = svp8td_decode_bool(bd, 128);
    c->skip_prob = c->skip_enabled ? int32_t(svp8td_decode_value(bd, 8)) : 0;

    svp8td_dec_frm(c, c->mb);
    // Runs once every macroblock is rebuilt, because intra prediction reads its neighbours from
    // the same buffer and needs them unfiltered.
    if (c->filter_level) svp8td_loop_filt_frame(c, c->filter_level);
    if (!c->refresh_entropy) memcpy(c->coef_probs, c->coef_saved, sizeof c->coef_probs);

    st->picture = c->show;
    if (c->show) {
        st->width = c->width;
        st->height = c->height;
        st->inter = c->inter;
    }
    return 0;
}

extern "C" void *svp8td_create(int32_t option, int32_t *err)
{
    int32_t dummy;
    // A null err is pointed at a local, so the writes below need no test.
    if (!err) err = &dummy;
    if (option != 2) {
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *c = static_cast<svp8td_ctx *>(scmn_malloc_align32(int32_t(sizeof(svp8td_ctx))));
    auto *mb = static_cast<svp8td_mbrec *>(scmn_malloc_align32(int32_t(sizeof(svp8td_mbrec))));
    if (!c || !mb) {
        scmn_mfree_align32(c);
        scmn_mfree_align32(mb);
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    // No constructors run on this memory; the zero fill is the starting state, with initialised at
    // 0 and no frame memory.
    memset(c, 0, sizeof *c);
    memset(mb, 0, sizeof *mb);
    c->mb = mb;
    c->dsp = svp8t_dsp_default();
    c->option = option;
    c->self = c;
    c->tag = SVP8TD_TAG;
    *err = 0;
    return c;
}

// The input is a run of records: a 12-byte header that starts with the payload length, then the
// frame. Records are decoded until one is marked as shown; hidden frames are decoded and passed
// over. Each call starts again at the first record.
extern "C" int32_t svp8td_decode(void *h, const sthmb_bitb *in, sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    svp8td_ctx *c = handle(h);
    if (!c || !in || !in->addr || int32_t(in->data_size) <= 0 || !opt) return STHMBC_ERR_ARG;
    const uint8_t *p = in->addr;
    int64_t left = int32_t(in->data_size);
    svp8td_frmstat st{};
    for (;;) {
        // Also the way out when the input holds no shown frame.
        if (left < 12) return STHMBC_ERR_ENDED;
        const uint32_t len = le32(p);
        // A length with the top bit set would turn negative in the int32_t conversion below.
        if (len == 0 || (len & 0x80000000u)) return STHMBC_ERR_FORMAT;
        // The frame must lie inside what is left of the input.
        if (int64_t(len) > left - 12) return STHMBC_ERR_FORMAT;
        if (svp8td_bs(c, p + 12, int32_t(len), out, &st) < 0) return STHMBC_ERR_DATA;
        p += 12 + int64_t(len);
        left -= 12 + int64_t(len);
        if (st.picture) break;
    }
    // The picture points straight into the frame buffer, so the resize must finish before the next
    // decode. Its width is the coded one, while stride and buf_height describe the rounded buffer.
    simgp_img pic;
    memset(&pic, 0, sizeof pic);
    pic.fmt = SIMGP_FMT_YUV420;
    pic.width[0] = c->width;
    pic.height[0] = c->height;
    pic.width[1] = pic.width[2] = c->width / 2;
    pic.height[1] = pic.height[2] = c->height / 2;
    pic.stride[0] = c->fb.luma_stride;
    pic.stride[1] = pic.stride[2] = c->fb.chroma_stride;
    pic.buf_height[0] = c->fb.height;
    pic.buf_height[1] = pic.buf_height[2] = c->fb.chroma_height;
    for (int k = 0; k < 3; ++k) pic.plane[k] = c->fb.origin[k];
    // A refused fit leaves the output unwritten: that is no picture.
    const int32_t rc = sthmbcd_rsz(&pic, opt, out, info);
    if (rc != 0) return rc;
    if (info) {
        info->decoded_width = c->width; // the frame's size, not its buffer's
        info->decoded_height = c->height;
        info->picture = 1;
    }
    return 0;
}

extern "C" void svp8td_delete(void *h)
{
    svp8td_ctx *c = handle(h);
    if (!c) return;
    // The macroblock record is allocated apart from the frame memory and needs its own free. The
    // context goes last because the other pointers are read from it.
    free_memory(c);
    scmn_mfree_align32(c->mb);
    c->tag = 0;
    c->self = nullptr;
    scmn_mfree_align32(c);
}
