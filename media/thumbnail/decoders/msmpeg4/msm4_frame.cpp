// Handle, input framing and hand-over shared by the MS-MPEG4 version 3
// and WMV7 thumbnail decoders: width and height (16-bit big-endian),
// then units of a 32-bit big-endian length and the compressed picture.
#include <cstring>

#include <vornscmn/scmn.h>

#include "msm4_int.h"
#include "../wmv8/swmv8td_x8.h"

namespace {

// Opens a decoder handle, checks the framed input, sizes the picture stores and feeds the bytes
// unit by unit to a decoder callback, then passes the finished frame buffer to the resizer.
// msm4_create_opt gives the handle its tag and self pointer, and decoding and deletion look it up
// through msm4_handle_of first. A decode call that passes the size checks rebuilds the stores for
// its own width and height before the first callback. They then stay with the handle until the
// next such call or msm4_delete.
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Leaves the pointers null and the counts zero, so it can run again on a handle whose stores are
// partly allocated or already released; alloc_geometry relies on that both at its start and on its
// failure path.
void free_geometry(msm4_ctx *h)
{
    sthmbc_frmbuf_free(&h->fb);
    std::memset(&h->fb, 0, sizeof h->fb);
    scmn_mfree_align32(h->pred_y);
    scmn_mfree_align32(h->pred_c[0]);
    scmn_mfree_align32(h->pred_c[1]);
    scmn_mfree_align32(h->cbp_map);
    scmn_mfree_align32(h->x8_hist);
    scmn_mfree_align32(h->x8);
    h->x8 = nullptr;
    scmn_mfree_align32(h->wmv7_col[0]);
    scmn_mfree_align32(h->wmv7_col[1]);
    h->pred_y = h->pred_c[0] = h->pred_c[1] = nullptr;
    h->cbp_map = nullptr;
    h->x8_hist = nullptr;
    h->wmv7_col[0] = h->wmv7_col[1] = nullptr;
    h->mb_cols = h->mb_rows = 0;
    h->mb_count = 0;
}

int32_t alloc_geometry(msm4_ctx *h, int32_t cols, int32_t rows)
{
    free_geometry(h);
    const size_t cn = size_t(cols + 1) * size_t(rows + 1);
    // The block grids get one border row and column: at 176x144, 11 by 9 macroblocks, yn is 23 *
    // 19 = 437 luma entries and cn is 12 * 10 = 120 per chroma plane.
    const size_t yn = size_t(2 * cols + 1) * size_t(2 * rows + 1);
    h->pred_y = static_cast<msm4_pred *>(scmn_malloc_align32(sizeof(msm4_pred) * yn));
    h->pred_c[0] = static_cast<msm4_pred *>(scmn_malloc_align32(sizeof(msm4_pred) * cn));
    h->pred_c[1] = static_cast<msm4_pred *>(scmn_malloc_align32(sizeof(msm4_pred) * cn));
    h->cbp_map = static_cast<uint16_t *>(scmn_malloc_align32(sizeof(uint16_t) * cn));
    h->x8_hist = static_cast<uint8_t *>(scmn_malloc_align32(size_t(4) * size_t(cols)));
    const bool wmv7 = h->tag == SWMV7TD_TAG, wmv8 = h->tag == SWMV8TD_TAG;
    for (uint8_t *&a : h->wmv7_col)
        if (wmv7) a = static_cast<uint8_t *>(scmn_malloc_align32(size_t(cols)));
    if (wmv8) h->x8 = static_cast<swmv8_x8 *>(scmn_malloc_align32(sizeof(swmv8_x8)));
    const bool fb_ok = sthmbc_frmbuf_alloc(&h->fb, 16 * cols, 16 * rows) == 0;
    // Tested together after the last request, so one cleanup covers whichever allocations
    // succeeded.
    if (!fb_ok || !h->pred_y || !h->pred_c[0] || !h->pred_c[1] || !h->cbp_map || !h->x8_hist ||
        (wmv7 && (!h->wmv7_col[0] || !h->wmv7_col[1])) || (wmv8 && !h->x8)) {
        free_geometry(h);
        return STHMBC_ERR_NOMEM;
    }
    // The predictor stores are not cleared here: msm4_acdc_default_frm has to run before the first
    // macroblock is read.
    std::memset(h->cbp_map, 0, sizeof(uint16_t) * cn);
    // The narrowing holds because the caller limits both counts to 255; their product, at most
    // 65025, still fits 16 bits.
    h->mb_cols = uint8_t(cols);
    h->mb_rows = uint8_t(rows);
    h->mb_count = uint16_t(cols * rows);
    return 0;
}

} // namespace

msm4_ctx *msm4_handle_of(void *p, uint32_t tag)
{
    auto *h = static_cast<msm4_ctx *>(p);
    // The self pointer must equal the handle's own address, so a byte copy of a handle is refused,
    // as is one with another decoder's tag.
    return h && h->tag == tag && h->self == h ? h : nullptr;
}

void *msm4_create(uint32_t tag, const msm4_variant *var, int32_t option, int32_t *err)
{
    return msm4_create_opt(tag, var, 3, option, err);
}

void *msm4_create_opt(uint32_t tag, const msm4_variant *var, int32_t want, int32_t option, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    if (option != want) {
        *err = STHMBC_ERR_ARG;
        return nullptr;
    }
    auto *h = static_cast<msm4_ctx *>(scmn_malloc_align32(sizeof(msm4_ctx)));
    auto *mb = static_cast<msm4_mb *>(scmn_malloc_align32(sizeof(msm4_mb)));
    // Asking for the shared tables here makes a failure to build them show at creation instead of
    // in the first picture.
    if (!h || !mb || !msm4_tables_get()) {
        scmn_mfree_align32(h);
        scmn_mfree_align32(mb);
        *err = STHMBC_ERR_NOMEM;
        return nullptr;
    }
    std::memset(h, 0, sizeof *h);
    std::memset(mb, 0, sizeof *mb);
    h->mb = mb;
    h->var = var;
    h->option = option;
    h->self = h;
    h->tag = tag;
    *err = 0;
    return h;
}

int32_t msm4_decode(void *handle, uint32_t tag, msm4_unit_fn unit, const sthmb_bitb *in,
                               sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    return msm4_decode_cfg(handle, tag, unit, 0, in, opt, out, info);
}

int32_t msm4_decode_cfg(void *handle, uint32_t tag, msm4_unit_fn unit, int32_t cfg_len, const sthmb_bitb *in,
                        sthmbc_opt *opt, simgp_img *out, sthmbc_info *info)
{
    msm4_ctx *h = msm4_handle_of(handle, tag);
    if (!h || !in || !in->addr || !opt) return STHMBC_ERR_ARG;
    const int32_t size = int32_t(uint32_t(uint64_t(in->data_size)));
    if (size <= 0) return STHMBC_ERR_ARG;
    // Width, height and the configuration must all be there.
    if (size <= 4 + cfg_len) return STHMBC_ERR_ENDED;
    const uint8_t *p = in->addr;
    const int32_t w = p[0] << 8 | p[1], ht = p[2] << 8 | p[3];
    // Rounds up to whole macroblocks: a width of 176 gives 11, 177 gives 12, and 4080 is the
    // largest that still gives 255.
    const int32_t cols = (w + 15) / 16, rows = (ht + 15) / 16;
    // Macroblock counts are 8-bit: wider or taller pictures would not fit.
    if (cols == 0 || rows == 0 || cols > MSM4_MAX_MB_DIM || rows > MSM4_MAX_MB_DIM) return STHMBC_ERR_FEATURE;
    if (alloc_geometry(h, cols, rows) < 0) return STHMBC_ERR_NOMEM;
    h->width = w;
    h->height = ht;
    h->rounding_toggle = 0;
    h->pic_count = 0;

    p += 4;
    if (cfg_len > 0) {
        msm4_unit_status st{};
        // The configuration's status is dropped, so it cannot mark the picture complete.
        if (unit(h, p, cfg_len, &st) < 0) return STHMBC_ERR_DATA;
        p += cfg_len;
    }

    // Units: each takes its 4 length bytes and its L bytes from what is left.
    int32_t left = size - 4 - cfg_len;
    for (;;) {
        if (left < 4) return STHMBC_ERR_ENDED;
        const uint32_t len = be32(p);
        // The length must fit behind its own 4 bytes: with 20 bytes left, 16 is accepted and 17
        // refused. This also keeps the int32_t cast valid and left from going negative.
        if (len == 0 || (len & 0x80000000u) || len > uint32_t(left - 4)) return STHMBC_ERR_FORMAT;
        msm4_unit_status st{};
        if (unit(h, p + 4, int32_t(len), &st) < 0) return STHMBC_ERR_DATA;
        p += 4 + len;
        left -= 4 + int32_t(len);
        // A complete status is the one successful way out. If the data ends without it, the next
        // pass finds fewer than 4 bytes and returns STHMBC_ERR_ENDED; bytes behind the completing
        // unit are ignored.
        if (st.complete) break;
    }

    if (out) {
        simgp_img pic{};
        pic.width[0] = w;
        // Chroma sizes round down, so a width of 175 gives 87 samples, while stride and buf_height
        // describe the whole buffer.
        pic.width[1] = pic.width[2] = w / 2;
        pic.height[0] = ht;
        pic.height[1] = pic.height[2] = ht / 2;
        pic.stride[0] = h->fb.luma_stride;
        pic.stride[1] = pic.stride[2] = h->fb.chroma_stride;
        pic.buf_height[0] = h->fb.height;
        pic.buf_height[1] = pic.buf_height[2] = h->fb.chroma_height;
        // The planes point into the handle's frame buffer, which keeps ownership.
        for (int k = 0; k < 3; ++k) pic.plane[k] = h->fb.origin[k];
        pic.fmt = SIMGP_FMT_YUV420;
        const int32_t rc = sthmbcd_rsz(&pic, opt, out, info);
        if (rc != 0) return rc;
    }
    // Reached after a successful resize or when no output image was asked for; a failed resize
    // returns with these fields unset here.
    if (info) {
        info->decoded_width = w; // the picture's size, not its macroblocks'
        info->decoded_height = ht;
        info->picture = 1;
    }
    return 0;
}

void msm4_delete(void *handle, uint32_t tag)
{
    msm4_ctx *h = msm4_handle_of(handle, tag);
    if (!h) return;
    free_geometry(h);
    scmn_mfree_align32(h->mb);
    h->tag = 0;
    h->self = nullptr;
    scmn_mfree_align32(h);
}
