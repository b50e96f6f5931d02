// Picture buffers over sxqk_imgb, post-processing steps, pull and clone.
#include "arac_ctx.h"

#include <cstdlib>
#include <cstring>

namespace {
// Picture blocks are made zeroed rather than having their padding cleared:
// the pages are then first written where the picture is reconstructed (by
// the row tasks when there are workers), not all by the caller here.
void *zero_alloc(size_t size, uintptr_t *aux)
{
    // zero_free ignores its second argument, so aux only has to hold a defined value. A null aux
    // is accepted.
    if (aux)
        *aux = 0;
    return sxqk_calloc_align32(size);
}
void zero_free(void *p, uintptr_t) { sxqk_mfree_align32(p); }
} // namespace

extern "C" {

arac_picbuf *arac_picbuf_alloc(int w, int h, int luma_pad, int chroma_pad, int *err, int bd, int cfi)
{
    // Depth picks the pair and chroma format the member: bd 8 with cfi 2 gives 12, bd 10 with cfi
    // 1 gives 60. aracd_clone_frm relies on 11 and 12 being the 8-bit codes.
    int colour = bd == 8 ? (cfi == 2 ? 12 : 11) : (cfi == 2 ? 61 : 60);
    // Zeroed so that fields not set below, such as the flags aracd_post_proc tests, start out
    // clear.
    auto *p = static_cast<arac_picbuf *>(std::calloc(1, sizeof(arac_picbuf)));
    if (!p) {
        if (err)
            *err = ARACD_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    const uint32_t align[3] = {SXQK_HV(8, 8), SXQK_HV(4, 4), SXQK_HV(4, 4)};
    const uint32_t pad[3] = {SXQK_HV(luma_pad, luma_pad), SXQK_HV(chroma_pad, chroma_pad),
                             SXQK_HV(chroma_pad, chroma_pad)};
    int e = 0;
    sxqk_imgb *img = sxqk_imgb_create(w, h, colour, 0, align, pad, zero_alloc, zero_free, &e);
    if (!img) {
        std::free(p);
        if (err)
            *err = ARACD_ERR_PICBUF;
        return nullptr;
    }
    // These pointers are borrowed from img and stay valid only as long as it does. base is used
    // for whole planes, padding included, and origin for the picture itself.
    for (int i = 0; i < 3; i++) {
        p->base[i] = img->base[i];
        p->origin[i] = img->addr[i];
    }
    p->stride_luma = img->stride[0];
    p->stride_chroma = img->stride[1];
    p->width = w;
    p->height = h;
    p->width_chroma = w / 2;
    // With cfi 2 chroma keeps the full height: 1920x1080 gives 960x1080, otherwise 960x540.
    p->height_chroma = cfi == 2 ? h : h / 2;
    p->pad_luma = luma_pad;
    p->pad_chroma = chroma_pad;
    p->imgb = img;
    p->bit_depth = bd;
    p->chroma_format_idc = cfi;
    if (err)
        *err = 0;
    return p;
}

void arac_picbuf_free(arac_picbuf *pic)
{
    if (!pic)
        return;
    // The image is released, not freed directly, because aracd_pull_frm hands out the same image
    // with a reference of its own.
    if (pic->imgb)
        pic->imgb->release(pic->imgb);
    std::free(pic);
}

int arac_picbuf_expand(arac_picbuf *pic, int luma_pad, int chroma_pad)
{
    const uint32_t pad[3] = {SXQK_HV(luma_pad, luma_pad), SXQK_HV(chroma_pad, chroma_pad),
                             SXQK_HV(chroma_pad, chroma_pad)};
    return sxqk_imgb_expand(pic->imgb, pad);
}

void arac_picbuf_cpy(const arac_picbuf *src, arac_picbuf *dst, int log2_sample_bytes)
{
    for (int i = 0; i < 3; i++) {
        // Sizes are in bytes, so sample width does not matter. The smaller plane bounds the copy,
        // and rows line up only when both strides are equal.
        size_t n = static_cast<size_t>(dst->imgb->stride[i]) * static_cast<size_t>(dst->imgb->rows[i]);
        size_t m = static_cast<size_t>(src->imgb->stride[i]) * static_cast<size_t>(src->imgb->rows[i]);
        (void)log2_sample_bytes;
        std::memcpy(dst->base[i], src->base[i], n < m ? n : m);
    }
}

void arac_picbuf_clr(arac_picbuf *pic)
{
    // Byte fill for 8-bit pictures: luma 0 with chroma at its midpoint 128 is black.
    for (int i = 0; i < 3; i++)
        std::memset(pic->base[i], i ? 128 : 0,
                    static_cast<size_t>(pic->imgb->stride[i]) * static_cast<size_t>(pic->imgb->rows[i]));
}

void arac_picbuf_clr_16(arac_picbuf *pic, int bit_depth)
{
    for (int i = 0; i < 3; i++) {
        // The stride is in bytes, hence the halving to count 16-bit samples. At bit depth 10
        // chroma is filled with 1 << 9 = 512.
        size_t n = static_cast<size_t>(pic->imgb->stride[i]) * static_cast<size_t>(pic->imgb->rows[i]) / 2;
        sxqk_mset16(static_cast<uint16_t *>(pic->base[i]), static_cast<uint16_t>(i ? 1u << (bit_depth - 1) : 0), n);
    }
}

arac_picbuf *aracd_pic_alloc(arac_pic_alloc_rec *rec, int *err, int bd, int cfi)
{
    return arac_picbuf_alloc(rec->width, rec->height, rec->pad_luma, rec->pad_chroma, err, bd, cfi);
}

void aracd_pic_free(arac_pic_alloc_rec *, arac_picbuf *pic) { arac_picbuf_free(pic); }

// Runs the pending steps in a fixed order: deblocking, SAO, then border expansion. Each flag is
// cleared once its step is done, so a repeated call does not filter twice. A filter error returns
// early with its flag still set.
int aracd_post_proc(aracd_ctx *h, arac_picbuf *pic)
{
    // filtered row by row while it was decoded: the rest of the rows now
    if ((pic->flags[1] & (ARAC_PP_DEBLOCK | ARAC_PP_SAO)) && arac_lf_chain_finish(h, pic))
        pic->flags[1] &= ~(ARAC_PP_DEBLOCK | ARAC_PP_SAO);
    if (pic->flags[1] & ARAC_PP_DEBLOCK) {
        // A missing hook counts as done: the step is skipped and its flag still cleared.
        if (h->ppi.deblock_scu_dqp) {
            int r = h->ppi.deblock_scu_dqp(h, pic);
            if (r < 0)
                return r;
        }
        pic->flags[1] &= ~ARAC_PP_DEBLOCK;
    }
    if (pic->flags[1] & ARAC_PP_SAO) {
        if (h->ppi.sao)
            for (int c = 0; c < 3; c++) {
                int r = h->ppi.sao(h, nullptr, pic, c);
                if (r < 0)
                    return r;
            }
        pic->flags[1] &= ~ARAC_PP_SAO;
    }
    // Expansion comes last so that the border is built from filtered samples.
    if (pic->flags[1] & ARAC_PP_FINISH) {
        if (h->ppi.picbuf_expand)
            h->ppi.picbuf_expand(h, pic);
        pic->flags[1] &= ~ARAC_PP_FINISH;
    }
    return 0;
}

static arac_picbuf *next_output(aracd_ctx *h, int *status)
{
    arac_picbuf *pic = arac_picman_out_pic(&h->pm, status);
    if (!pic)
        return nullptr;
    // Steps still pending must run before the picture is handed out; finished ones have no flag
    // left and cost nothing.
    aracd_post_proc(h, pic);
    aracd_bsr *r = &h->bsr[0];
    if (r->trace)
        r->trace(r->trace_opaque, "output_poc", arac_picman_pic_poc(&h->pm, pic));
    return pic;
}

int aracd_pull_frm(aracd_ctx *h, sxqk_imgb **out)
{
    if (!out)
        return ARACD_ERR_ARGUMENT;
    *out = nullptr;
    // Returned as it stands if no picture comes out and arac_picman_out_pic leaves status alone.
    int status = 205;
    arac_picbuf *pic = next_output(h, &status);
    if (!pic)
        return status;
    // This reference belongs to the caller, who must release it.
    pic->imgb->addref(pic->imgb);
    *out = pic->imgb;
    return 0;
}

static int clone_common(aracd_ctx *h, sxqk_imgb *dst, bool wide)
{
    // Tested before next_output, so a rejected call does not take a picture from the output.
    if (!dst)
        return ARACD_ERR_ARGUMENT;
    int status = 205;
    arac_picbuf *pic = next_output(h, &status);
    if (!pic)
        return status;
    const sxqk_imgb *src = pic->imgb;
    int w = src->width, hh = src->height;
    // Odd sizes round up to keep the last chroma sample: width 5 gives 3.
    int cw = (w + 1) / 2, ch = pic->chroma_format_idc == 1 ? (hh + 1) / 2 : hh;
    for (int i = 0; i < 3; i++) {
        int pw = i ? cw : w, ph = i ? ch : hh;
        // Strides are in bytes but the 16-bit copy steps in samples, so 3840 becomes 1920.
        if (wide)
            sxqk_mcpy_pic_16(static_cast<uint16_t *>(dst->addr[i]), static_cast<const uint16_t *>(pic->origin[i]),
                             dst->stride[i] / 2, (i ? pic->stride_chroma : pic->stride_luma) / 2, pw, ph);
        else
            sxqk_mcpy_pic(dst->addr[i], pic->origin[i], dst->stride[i], i ? pic->stride_chroma : pic->stride_luma,
                          pw, ph);
    }
    // dst keeps its own planes, strides and colour, so its planes must already be large enough for
    // the picture.
    dst->width = src->width;
    dst->height = src->height;
    dst->crop_x = src->crop_x;
    dst->crop_y = src->crop_y;
    std::memcpy(dst->user, src->user, sizeof(dst->user));
    return 0;
}

int aracd_clone_frm(aracd_ctx *h, sxqk_imgb *dst)
{
    if (!dst || (dst->colour != 11 && dst->colour != 12))
        return ARACD_ERR_IMAGE_FORMAT;
    return clone_common(h, dst, false);
}

int aracd_clone_frm_16(aracd_ctx *h, sxqk_imgb *dst) { return clone_common(h, dst, true); }

} // extern "C"
