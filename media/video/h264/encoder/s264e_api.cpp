// The H.264 encoder's interface: create with its checks, the allocation
// of everything the handle owns (done once; encoding allocates nothing),
// the public entry points and delete.
#include <string.h>

#include <vidcodec/s263.h>
#include <vornscmn/scmn.h>

#include "s264e_int.h"

// While this is zero, s264e_create refuses with VCODEC_ERR_NOINIT.
extern int32_t s264_inited;

namespace {

// Leaves *p null and returns false on failure, so calls can be chained with ||. The byte count is
// narrowed to int, so n * sizeof(T) must fit in one, and T must be a type for which zero bytes are
// a valid start.
template <typename T>
bool alloc_array(T **p, size_t n)
{
    *p = static_cast<T *>(scmn_malloc_align32(static_cast<int>(n * sizeof(T))));
    if (*p)
        memset(*p, 0, n * sizeof(T));
    return *p != nullptr;
}

// Clears the caller's pointer as well. Since flush also runs after a partly failed ready_alloc, *p
// may already be null here.
template <typename T>
void free_array(T **p)
{
    scmn_mfree_align32(*p);
    *p = nullptr;
}

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Values the encoder can work with; anything else is refused at create.
int check_config(const int32_t *w)
{
    // At most 4 input buffers, because they take the picbuf slots from 4 upwards.
    if (!in_range(w[S264E_CFG_WIDTH], 1, VCODEC_MAX_SIDE) || !in_range(w[S264E_CFG_HEIGHT], 1, VCODEC_MAX_SIDE) ||
        !in_range(w[S264E_CFG_INBUFS], 0, 4))
        return VCODEC_ERR_ARG;
    const bool rc = w[S264E_CFG_BITRATE] > 0;
    // The slice argument matters only when a slice mode is chosen. A negative bitrate is refused
    // here, although it leaves rc false.
    if (!in_range(w[S264E_CFG_QP], 0, 51) || !in_range(w[S264E_CFG_BITRATE], 0, S264E_MAX_BITRATE) ||
        !in_range(w[S264E_CFG_IDR_PERIOD], 0, 1 << 20) || !in_range(w[S264E_CFG_SLICE_MODE], 0, 2) ||
        (w[S264E_CFG_SLICE_MODE] != 0 && w[S264E_CFG_SLICE_ARG] < 1))
        return VCODEC_ERR_ARG;
    // The frame rate sets the level, and with rate control the bits per picture.
    if (!in_range(w[S264E_CFG_FRAMERATE], 1, S264E_MAX_FRAMERATE))
        return VCODEC_ERR_ARG;
    // The lower bound for the maximum is the minimum itself, so 20 to 18 is refused. With rate
    // control off, neither limit is looked at.
    if (rc && (!in_range(w[S264E_CFG_QP_MIN], 1, 51) || !in_range(w[S264E_CFG_QP_MAX], w[S264E_CFG_QP_MIN], 51)))
        return VCODEC_ERR_ARG;
    return 0;
}

// These wrappers give the picture functions the signature the routine table needs; the context is
// unused.
int picbuf_alloc(s264e_ctx *, s264_picbuf *p, int w, int h) { return s264e_picbuff_alloc(p, w, h); }
int picbuf_alloc_org(s264e_ctx *, s264_picbuf *p, int w, int h) { return s264e_picbuf_alloc_no_pad(p, w, h); }
void picbuf_free(s264e_ctx *, s264_picbuf *p) { s264e_picbuff_free(p); }
void picbuf_expand(s264e_ctx *, s264_picbuf *p) { s264e_picbuff_expand(p); }

// Releases what ready_alloc set up, whether it finished or stopped halfway. It calls through
// c->rt, so it must run before s264e_platform_deinit clears that table.
void flush(s264e_ctx *c)
{
    free_array(&c->mb_mv);
    free_array(&c->mb_info);
    free_array(&c->mb_cost);
    free_array(&c->mb_ipred);
    free_array(&c->mb_nzmask);
    free_array(&c->mb_ref);
    free_array(&c->nz_row_y);
    free_array(&c->mb_t8x8);
    free_array(&c->mb_refid);
    free_array(&c->mb_dbk);
    free_array(&c->mb_slice);
    // Visits slots that were never allocated too; those are still zero from s264e_create.
    for (s264_picbuf &p : c->picbuf)
        c->rt.picbuf_free(c, &p);
    s264e_rc_delete(c->rc);
    c->rc = nullptr;
    s264e_pinter_delete(c);
    s264e_pintra_delete(c);
    // The view only borrows the array pointers freed above, so just the structure itself is
    // released.
    scmn_mfree_align32(c->dview);
    c->dview = nullptr;
    scmn_mfree_fast_align32(c->mb);
    c->mb = nullptr;
}

// Everything the handle owns, allocated once: 0, or -1 with *err set.
int ready_alloc(s264e_ctx *c)
{
    vcodec_cdsc cdsc;
    memcpy(cdsc.word, c->cfg, sizeof cdsc.word);
    c->mb = static_cast<s264e_mb *>(scmn_malloc_fast_align32(sizeof(s264e_mb)));
    // A failure returns the error code at once and leaves earlier allocations in place;
    // s264e_create then calls flush to release them.
    if (!c->mb)
        return VCODEC_ERR_NOMEM;
    memset(c->mb, 0, sizeof *c->mb);
    // Both sides are rounded up to whole macroblocks: 1080 becomes 1088, while 1920 stays. crop
    // records whether either side changed.
    const int W = (c->cfg[S264E_CFG_WIDTH] + 15) & ~15, H = (c->cfg[S264E_CFG_HEIGHT] + 15) & ~15;
    c->crop = W != c->cfg[S264E_CFG_WIDTH] || H != c->cfg[S264E_CFG_HEIGHT];
    // Without a bitrate c->rc stays null and the configured QP is the starting value.
    if (c->cfg[S264E_CFG_BITRATE] >= 1) {
        c->rc = s264e_rc_create(&cdsc);
        if (!c->rc)
            return VCODEC_ERR_NOMEM;
    }
    c->qp = c->cfg[S264E_CFG_QP];
    if (c->rt.picbuf_alloc(c, &c->picbuf[0], W, H) || c->rt.picbuf_alloc(c, &c->picbuf[1], W, H))
        return VCODEC_ERR_NOMEM;
    c->recon = &c->picbuf[0];
    c->ref = &c->picbuf[1];
    // A caller picture smaller than the macroblock grid is copied here first.
    if (c->crop && c->rt.picbuf_alloc_org(c, &c->picbuf[2], W, H))
        return VCODEC_ERR_NOMEM;
    // Slot 4 + i is the one picbuf_get_input hands out for index i.
    for (int i = 0; i < c->cfg[S264E_CFG_INBUFS]; i++)
        if (c->rt.picbuf_alloc_org(c, &c->picbuf[4 + i], W, H))
            return VCODEC_ERR_NOMEM;
    // For 1920 x 1088 this gives 120 x 68 = 8160 macroblocks, the n that scales the arrays below.
    c->mb_w = W / 16;
    c->mb_h = H / 16;
    c->mb_count = c->mb_w * c->mb_h;
    const size_t n = static_cast<size_t>(c->mb_count);
    if (!alloc_array(&c->mb_mv, 64 * n) || !alloc_array(&c->mb_info, n) || !alloc_array(&c->mb_cost, n) ||
        !alloc_array(&c->mb_ipred, 16 * n) || !alloc_array(&c->mb_nzmask, n) || !alloc_array(&c->mb_ref, 32 * n) ||
        !alloc_array(&c->nz_row_y, 24 * n) || !alloc_array(&c->mb_t8x8, n) || !alloc_array(&c->mb_refid, 8 * n) ||
        !alloc_array(&c->mb_dbk, n) || !alloc_array(&c->mb_slice, n) || !alloc_array(&c->dview, 1))
        return VCODEC_ERR_NOMEM;
    // Zero is a valid reference index, so the zeros from alloc_array are replaced by -1 to mean no
    // reference.
    memset(c->mb_ref, -1, 32 * n);
    for (size_t i = 0; i < 8 * n; i++)
        c->mb_refid[i] = 1;  // the one reference picture
    // A decoder context that shares the encoder's per-macroblock arrays: a write through either is
    // seen by both. It does not come from s264d_create, and fields not set here stay zero. The
    // arrays must exist before their pointers are copied.
    s264d_ctx *d = c->dview;
    d->mb_info = c->mb_info;
    d->mb_ref = c->mb_ref;
    d->mb_mv = c->mb_mv;
    d->mb_ipred = c->mb_ipred;
    d->mb_t8x8 = c->mb_t8x8;
    d->mb_nzmask = c->mb_nzmask;
    d->nz_row_y = c->nz_row_y;
    d->mb_refid = c->mb_refid;
    d->mb_dbk = c->mb_dbk;
    d->mb_slice = c->mb_slice;
    // These fields are 16 bits wide, so the macroblock count must not exceed 65535.
    d->mb_w = static_cast<uint16_t>(c->mb_w);
    d->mb_h = static_cast<uint16_t>(c->mb_h);
    d->mb_count = static_cast<uint16_t>(c->mb_count);
    c->pic_count = 0;
    c->force_idr = 0;
    // Runs last, when the sizes, arrays and view are in place. Any non-zero result is reported as
    // VCODEC_ERR_NOPIC.
    if (s264e_pinter_create(c) || s264e_pintra_create(c))
        return VCODEC_ERR_NOPIC;
    return 0;
}

int ready(s264e_ctx *c, int *err)
{
    // Turns the error code into the table's convention: -1 with the code in *err, or 0 with *err
    // untouched.
    const int r = ready_alloc(c);
    if (r && err)
        *err = r;
    return r ? -1 : 0;
}

int picbuf_get_input(s264e_ctx *c, int index, simgp_img *pic)
{
    // With no input buffers configured, no index passes.
    if (index < 0 || index >= c->cfg[S264E_CFG_INBUFS])
        return VCODEC_ERR_ARG;
    // The caller gets pointers into the handle's own picture, not a copy, so they end with the
    // handle.
    const frmbuf &f = c->picbuf[4 + index].fb;
    memset(pic, 0, sizeof *pic);
    // The picture's own size; the planes cover the 16-sample grid.
    pic->width[0] = c->cfg[S264E_CFG_WIDTH];
    // Chroma sizes round up, so an odd width of 35 has 18 chroma samples.
    pic->width[1] = pic->width[2] = (c->cfg[S264E_CFG_WIDTH] + 1) / 2;
    pic->height[0] = c->cfg[S264E_CFG_HEIGHT];
    pic->height[1] = pic->height[2] = (c->cfg[S264E_CFG_HEIGHT] + 1) / 2;
    pic->buf_height[0] = f.height;
    pic->buf_height[1] = pic->buf_height[2] = f.height_c;
    pic->stride[0] = f.stride_y;
    pic->stride[1] = pic->stride[2] = f.stride_c;
    pic->plane[0] = f.y;
    pic->plane[1] = f.cb;
    pic->plane[2] = f.cr;
    pic->fmt = SIMGP_FMT_YUV420;
    return 0;
}

// Reads the tag through c, so a non-null pointer must refer to readable memory.
bool is_handle(const s264e_ctx *c) { return c && c->tag == VCODEC_TAG_264E; }

int check_out(const vcodec_bs *out) { return out && out->addr && out->size >= 1 ? 0 : VCODEC_ERR_ARG; }

}  // namespace

int s264e_platform_init(s264e_ctx *c, int *err)
{
    const int32_t *w = c->cfg;
    // These values pass check_config but are not supported here: another platform, a reference
    // count other than one, or rate control with an IDR period of 0 or 1.
    if (w[S264E_CFG_PLATFORM] != 0 || w[S264E_CFG_REF_FRAMES] != 1 ||
        (w[S264E_CFG_BITRATE] > 0 && w[S264E_CFG_IDR_PERIOD] <= 1)) {
        if (err)
            *err = VCODEC_ERR_UNSUPPORTED;
        return VCODEC_ERR_UNSUPPORTED;
    }
    s264e_routines &t = c->rt;
    t.ready = ready;
    t.flush = flush;
    t.enc = s264e_enc;
    t.enc_sps = s264e_enc_sps;
    t.enc_pps = s264e_enc_pps;
    t.enc_pic = s264e_enc_pic;
    t.deblock = s264e_deblock;
    t.picbuf_alloc = picbuf_alloc;
    t.picbuf_alloc_org = picbuf_alloc_org;
    t.picbuf_free = picbuf_free;
    t.picbuf_expand = picbuf_expand;
    t.vlc_mb_coef = s264e_vlc_mb_coef;
    t.picbuf_get_input = picbuf_get_input;
    t.end = 0;
    if (err)
        *err = 0;
    return 0;
}

// With the table zeroed, the entry points' null checks answer VCODEC_ERR_NOINIT.
void s264e_platform_deinit(s264e_ctx *c) { memset(&c->rt, 0, sizeof c->rt); }

s264e_ctx *s264e_create(const vcodec_cdsc *cdsc, int *err)
{
    int dummy;
    // Lets the code below store an error without testing err each time.
    int *e = err ? err : &dummy;
    *e = 0;
    if (!s264_inited) {
        *e = VCODEC_ERR_NOINIT;
        return nullptr;
    }
    if (!cdsc) {
        *e = VCODEC_ERR_ARG;
        return nullptr;
    }
    const int bad = check_config(cdsc->word);
    if (bad) {
        *e = bad;
        return nullptr;
    }
    auto *c = static_cast<s264e_ctx *>(scmn_malloc_fast_align32(sizeof(s264e_ctx)));
    if (!c) {
        *e = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    // flush relies on this zeroing: members that ready_alloc never reached must read as null.
    memset(c, 0, sizeof *c);
    memcpy(c->cfg, cdsc->word, sizeof c->cfg);
    // Nothing but the structure is owned yet, so there is nothing to flush.
    if (s264e_platform_init(c, e)) {
        scmn_mfree_fast_align32(c);
        return nullptr;
    }
    if (c->rt.ready(c, e)) {
        c->rt.flush(c);
        s264e_platform_deinit(c);
        scmn_mfree_fast_align32(c);
        return nullptr;
    }
    // Set last, so is_handle accepts the context only after the whole setup has succeeded.
    c->tag = VCODEC_TAG_264E;
    c->self = c;
    return c;
}

void s264e_delete(s264e_ctx *c)
{
    // Null or a wrong tag makes this a no-op.
    if (!is_handle(c))
        return;
    if (c->rt.flush)
        c->rt.flush(c);
    s264e_platform_deinit(c);
    c->tag = 0;
    scmn_mfree_fast_align32(c);
}

int s264e_encode_sps(s264e_ctx *c, vcodec_bs *out, s264e_stat *st)
{
    if (!is_handle(c) || check_out(out))
        return VCODEC_ERR_ARG;
    if (!c->rt.enc_sps)
        return VCODEC_ERR_NOINIT;
    return c->rt.enc_sps(c, out, st);
}

int s264e_encode_pps(s264e_ctx *c, vcodec_bs *out, s264e_stat *st)
{
    if (!is_handle(c) || check_out(out))
        return VCODEC_ERR_ARG;
    if (!c->rt.enc_pps)
        return VCODEC_ERR_NOINIT;
    return c->rt.enc_pps(c, out, st);
}

int s264e_encode(s264e_ctx *c, const simgp_img *pic, const int32_t *options, vcodec_bs *out, s264e_stat *st)
{
    // Unlike the parameter-set calls, this tests only that out exists; its buffer, the picture and
    // the options go to the encode routine as they come.
    if (!is_handle(c) || !out)
        return VCODEC_ERR_ARG;
    if (!c->rt.enc)
        return VCODEC_ERR_NOINIT;
    // Reset before the call, so flags from an earlier picture do not carry over.
    out->flags = 0;
    out->mt = 104;
    return c->rt.enc(c, c->mb, pic, options, out, st);
}

int s264e_picbuff_alloc(s264_picbuf *pic, int width, int height)
{
    return pic ? s263_frmbuf_alloc(&pic->fb, width, height) : -1;
}

int s264e_picbuf_alloc_no_pad(s264_picbuf *pic, int width, int height)
{
    return pic ? s263_frmbuf_alloc_no_pad(&pic->fb, width, height) : -1;
}

void s264e_picbuff_free(s264_picbuf *pic)
{
    if (!pic)
        return;
    s263_frmbuf_free(&pic->fb);
    // Clears the whole structure, not just the frame buffer, which returns the slot to its state
    // before allocation.
    memset(pic, 0, sizeof *pic);
}

void s264e_picbuff_expand(s264_picbuf *pic)
{
    if (pic)
        s263_frmbuf_expand(&pic->fb);
}

int s264e_get_inbuf(s264e_ctx *c, int index, simgp_img *pic)
{
    if (!is_handle(c) || !pic)
        return VCODEC_ERR_ARG;
    if (!c->rt.picbuf_get_input)
        return VCODEC_ERR_NOINIT;
    return c->rt.picbuf_get_input(c, index, pic);
}
