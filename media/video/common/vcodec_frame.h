// Library-internal frame of the H.263 and MPEG-4 Visual modules: the
// module flags the creates check, the operation tables that a
// decoder's platform step installs, the frame-buffer adapters of those
// tables, and the picture/status helpers both decoders share.
#ifndef VIDCODEC_COMMON_VCODEC_FRAME_H
#define VIDCODEC_COMMON_VCODEC_FRAME_H

#include <stdint.h>

#include <vidcodec/smp4v.h>
#include <vornscmn/simgp_img.h>

// Set by s263_init / smp4v_init / s264_init; never cleared.
extern int32_t s263_inited;
extern int32_t smp4v_inited;
extern int32_t s264_inited;

// The decoder handles are defined by the decoders themselves.
struct s263d_ctx;
struct smp4vd_ctx;

// Operations of the H.263 decoder, in table order; all null until the
// platform step installs them, null again after its de-initialisation.
struct s263d_ops {
    int (*ready)(s263d_ctx *h, int *err);
    void (*flush)(s263d_ctx *h);
    int (*dec)(s263d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat);
    int (*dec_frm)(s263d_ctx *h, void *work);
    int (*frmbuf_alloc)(s263d_ctx *h, frmbuf *fb, int width, int height);
    void (*frmbuf_free)(s263d_ctx *h, frmbuf *fb);
    void (*frmbuf_expand)(s263d_ctx *h, frmbuf *fb);
    void *reserved;
};

// Operations of the MPEG-4 Visual decoder, in table order.
struct smp4vd_ops {
    int (*dec)(smp4vd_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *stat);
    int (*dec_frm)(smp4vd_ctx *h, void *work);
    int (*frmbuf_alloc)(smp4vd_ctx *h, frmbuf *fb, int width, int height);
    void (*frmbuf_free)(smp4vd_ctx *h, frmbuf *fb);
    void (*frmbuf_expand)(smp4vd_ctx *h, frmbuf *fb);
    int (*end_frm)(smp4vd_ctx *h, simgp_img *img, vcodec_stat *stat);
    int (*end_nc_frm)(smp4vd_ctx *h, simgp_img *img, vcodec_stat *stat);
    int (*end_no_frm)(smp4vd_ctx *h, simgp_img *img, vcodec_stat *stat);
    int (*end_prv_frm)(smp4vd_ctx *h);
    int (*init_frm_memory)(smp4vd_ctx *h, int mb_cols, int mb_rows);
    void *reserved;
};

// Adapters for the tables: the handle is ignored, the call forwarded to
// the module's frame-buffer function.
int s263d_frmbuf_alloc(s263d_ctx *h, frmbuf *fb, int width, int height);
void s263d_frmbuf_free(s263d_ctx *h, frmbuf *fb);
void s263d_frmbuf_expand(s263d_ctx *h, frmbuf *fb);
int smp4vd_frmbuf_alloc(smp4vd_ctx *h, frmbuf *fb, int width, int height);
void smp4vd_frmbuf_free(smp4vd_ctx *h, frmbuf *fb);
void smp4vd_frmbuf_expand(smp4vd_ctx *h, frmbuf *fb);

// The handle check of every entry point but create: the tag alone is
// compared (never the self pointer). H is a decoder or encoder handle
// record with a uint32_t or int32_t field named tag.
template <typename H>
inline bool vcodec_tag_ok(const H *h, uint32_t tag)
{
    return h && (uint32_t)h->tag == tag;
}

// Clears img and describes frame as a decoded picture of the stream's
// width x height (the frame itself is macroblock-aligned): widths and
// visible heights from the stream, strides and buffer heights (+64 luma,
// +32 chroma) from the frame, the three origins, format YUV 4:2:0.
void vcodec_frm_to_img(const frmbuf *frame, int width, int height, simgp_img *img);

#endif
