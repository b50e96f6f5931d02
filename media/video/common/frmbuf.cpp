// The planar 4:2:0 frame buffer of the H.263 and MPEG-4 Visual modules:
// allocation (bordered or unpadded), release, border expansion and the
// pointer exchanges.
#include <string.h>

#include <vornscmn/scmn.h>

#include "vcodec_frame.h"

namespace {

using alloc_fn = void *(*)(int);
using free_fn = void (*)(void *);

// Sizes the kernels can expand: width a multiple of 16, height of 4.
bool size_ok(int width, int height)
{
    // A size of 48 x 36 passes; 100 x 100 fails because 100 leaves 4 over a multiple of 16. The
    // upper limit also bounds the int products in alloc_planes.
    return width >= 16 && height >= 16 && width <= VCODEC_MAX_SIDE && height <= VCODEC_MAX_SIDE &&
           width % 16 == 0 && height % 4 == 0;
}

// Unpadded input pictures need only an even size.
bool size_ok_no_pad(int width, int height)
{
    return width >= 2 && height >= 2 && width <= VCODEC_MAX_SIDE && height <= VCODEC_MAX_SIDE;
}

// A border_y of 0 selects the unpadded layout. On success the frame owns three separate blocks, to
// be given back through the release function that matches alloc. Old pointers are overwritten
// without being freed, so a frame still holding planes must be freed first. On failure only the
// three alloc pointers change, to null, and the other fields keep their values.
int alloc_planes(frmbuf *fb, int width, int height, int border_y, alloc_fn alloc, free_fn release)
{
    if (border_y ? !size_ok(width, height) : !size_ok_no_pad(width, height)) {
        fb->alloc_y = fb->alloc_cb = fb->alloc_cr = nullptr;
        return -1;
    }
    // Chroma has half the luma resolution, so its border is halved too. With a luma border of 32,
    // a 176 x 144 frame gets a luma block of 240 x 208 and chroma blocks of 120 x 104.
    const int border_c = border_y / 2;
    const int stride_y = width + 2 * border_y, rows_y = height + 2 * border_y;
    const int stride_c = width / 2 + 2 * border_c, rows_c = height / 2 + 2 * border_c;
    uint8_t *y = (uint8_t *)alloc(stride_y * rows_y);
    uint8_t *cb = (uint8_t *)alloc(stride_c * rows_c);
    uint8_t *cr = (uint8_t *)alloc(stride_c * rows_c);
    // The blocks are checked together, so some may be valid and others null here. Release is
    // called on all three and has to accept null.
    if (!y || !cb || !cr) {
        release(y);
        release(cb);
        release(cr);
        fb->alloc_y = fb->alloc_cb = fb->alloc_cr = nullptr;
        return -1;
    }
    fb->alloc_y = y;
    fb->alloc_cb = cb;
    fb->alloc_cr = cr;
    // The plane pointers skip the top border rows and the left margin. For 176 x 144 with a border
    // of 32, y lies 32 * 240 + 32 = 7712 bytes into its block. Without a border they equal the
    // alloc pointers, which is how expandable tells the two layouts apart.
    fb->y = y + border_y * stride_y + border_y;
    fb->cb = cb + border_c * stride_c + border_c;
    fb->cr = cr + border_c * stride_c + border_c;
    fb->stride_y = stride_y;
    fb->stride_c = stride_c;
    fb->width = width;
    fb->height = height;
    fb->width_c = width / 2;
    fb->height_c = height / 2;
    return 0;
}

void free_planes(frmbuf *fb, free_fn release)
{
    if (!fb)
        return;
    release(fb->alloc_y);
    release(fb->alloc_cb);
    release(fb->alloc_cr);
    // Clearing the whole struct makes a second free release only nulls, and makes a later
    // expansion skip the frame.
    memset(fb, 0, sizeof *fb);
}

// The edge kernels of one module.
struct edge_kernels {
    void (*ver_l)(const uint8_t *, uint8_t *, int, int);
    void (*ver_c)(const uint8_t *, uint8_t *, int, int);
    void (*hor_l)(const uint8_t *, uint8_t *, int, int);
    void (*hor_c)(const uint8_t *, uint8_t *, int, int);
};

// These two wrappers fit the five-argument MPEG-4 kernels to the four-argument pointers of
// edge_kernels.
void smp4v_ver_l(const uint8_t *s, uint8_t *d, int rows, int stride) { smp4v_expand_frm_edge_ver_l(s, d, rows, stride, 0); }
void smp4v_ver_c(const uint8_t *s, uint8_t *d, int rows, int stride) { smp4v_expand_frm_edge_ver_c(s, d, rows, stride, 0); }

const edge_kernels kS263Edges = {s263_expand_frm_edge_ver_l, s263_expand_frm_edge_ver_c, s263_expand_frm_edge_hor_l,
                                 s263_expand_frm_edge_hor_c};
const edge_kernels kSmp4vEdges = {smp4v_ver_l, smp4v_ver_c, smp4v_expand_frm_edge_hor_l, smp4v_expand_frm_edge_hor_c};

// Left and right margins first, then whole rows (margins included) up
// and down, so the corners take the corner pixels.
void expand(frmbuf *fb, const edge_kernels &k)
{
    const int w = fb->width, h = fb->height, sy = fb->stride_y;
    // The left margin is filled from column 0 and the right one from column w - 1, over the h
    // picture rows only.
    k.ver_l(fb->y, fb->y - VCODEC_BORDER_Y, h, sy);
    k.ver_l(fb->y + w - 1, fb->y + w, h, sy);
    // Starts at the left margin, not at the picture, so that a copy of sy bytes takes in the
    // margins just filled. Running the hor kernels before the ver ones would copy unfilled margins
    // into the corners.
    uint8_t *top = fb->y - VCODEC_BORDER_Y;
    uint8_t *bottom = top + (ptrdiff_t)(h - 1) * sy;
    // The top border starts at the first byte of the block and the bottom border one row below the
    // last picture row. Both are VCODEC_BORDER_Y full rows.
    k.hor_l(top, fb->alloc_y, sy, VCODEC_BORDER_Y);
    k.hor_l(bottom, bottom + sy, sy, VCODEC_BORDER_Y);
    const int wc = fb->width_c, hc = fb->height_c, sc = fb->stride_c;
    uint8_t *planes[2] = {fb->cb, fb->cr};
    uint8_t *allocs[2] = {fb->alloc_cb, fb->alloc_cr};
    for (int p = 0; p < 2; p++) {
        uint8_t *o = planes[p];
        k.ver_c(o, o - VCODEC_BORDER_C, hc, sc);
        k.ver_c(o + wc - 1, o + wc, hc, sc);
        uint8_t *ctop = o - VCODEC_BORDER_C;
        uint8_t *cbottom = ctop + (ptrdiff_t)(hc - 1) * sc;
        k.hor_c(ctop, allocs[p], sc, VCODEC_BORDER_C);
        k.hor_c(cbottom, cbottom + sc, sc, VCODEC_BORDER_C);
    }
}

// The kernels need whole 4-row steps; a frame from alloc always has them.
bool expandable(const frmbuf *fb)
{
    // Rejects null, freed and unpadded frames; in the last, y equals alloc_y and writing a border
    // would leave the block.
    return fb && fb->alloc_y && fb->y != fb->alloc_y && size_ok(fb->width, fb->height);
}

}  // namespace

int s263_frmbuf_alloc(frmbuf *fb, int width, int height)
{
    return fb ? alloc_planes(fb, width, height, VCODEC_BORDER_Y, scmn_malloc_align32, scmn_mfree_align32) : -1;
}

int s263_frmbuf_alloc_cleared(frmbuf *fb, int width, int height)
{
    // Differs from s263_frmbuf_alloc only in zeroing the blocks, borders included, and is released
    // by the same s263_frmbuf_free.
    return fb ? alloc_planes(fb, width, height, VCODEC_BORDER_Y, scmn_calloc_align32, scmn_mfree_align32) : -1;
}

int s263_frmbuf_alloc_no_pad(frmbuf *fb, int width, int height)
{
    return fb ? alloc_planes(fb, width, height, 0, scmn_malloc_align32, scmn_mfree_align32) : -1;
}

void s263_frmbuf_free(frmbuf *fb) { free_planes(fb, scmn_mfree_align32); }

void s263_frmbuf_expand(frmbuf *fb)
{
    if (expandable(fb))
        expand(fb, kS263Edges);
}

// Exchanges the two pointers in the array; no pixels move, and each frame keeps its own planes.
void s263_frmbuf_flip(frmbuf **pair)
{
    frmbuf *t = pair[0];
    pair[0] = pair[1];
    pair[1] = t;
}

// Uses another allocator pair than the s263 functions, so these frames must go back through
// smp4v_frmbuf_free.
int smp4v_frmbuf_alloc(frmbuf *fb, int width, int height)
{
    return fb ? alloc_planes(fb, width, height, VCODEC_BORDER_Y, scmn_malloc_fast_align32, scmn_mfree_fast_align32)
              : -1;
}

int smp4v_frmbuf_alloc_no_pad(frmbuf *fb, int width, int height)
{
    return fb ? alloc_planes(fb, width, height, 0, scmn_malloc_fast_align32, scmn_mfree_fast_align32) : -1;
}

void smp4v_frmbuf_free(frmbuf *fb) { free_planes(fb, scmn_mfree_fast_align32); }

void smp4v_frmbuf_expand(frmbuf *fb)
{
    if (expandable(fb))
        expand(fb, kSmp4vEdges);
}

void smp4vd_frmbuf_swap(frmbuf **a, frmbuf **b)
{
    frmbuf *t = *a;
    *a = *b;
    *b = t;
}

// These adapters ignore the context, which may therefore be null, and forward to the module's own
// functions.
int s263d_frmbuf_alloc(s263d_ctx *, frmbuf *fb, int width, int height) { return s263_frmbuf_alloc(fb, width, height); }
void s263d_frmbuf_free(s263d_ctx *, frmbuf *fb) { s263_frmbuf_free(fb); }
void s263d_frmbuf_expand(s263d_ctx *, frmbuf *fb) { s263_frmbuf_expand(fb); }
int smp4vd_frmbuf_alloc(smp4vd_ctx *, frmbuf *fb, int width, int height) { return smp4v_frmbuf_alloc(fb, width, height); }
void smp4vd_frmbuf_free(smp4vd_ctx *, frmbuf *fb) { smp4v_frmbuf_free(fb); }
void smp4vd_frmbuf_expand(smp4vd_ctx *, frmbuf *fb) { smp4v_frmbuf_expand(fb); }

// Copies no pixels: the image points into the frame's planes and is valid only until the frame is
// freed. The given size may be smaller than the frame's, as with a 100 x 100 picture in a 112 x
// 112 frame; strides and buffer heights still come from the frame.
void vcodec_frm_to_img(const frmbuf *frame, int width, int height, simgp_img *img)
{
    memset(img, 0, sizeof *img);
    img->width[0] = width;
    img->width[1] = img->width[2] = width / 2;
    img->height[0] = height;
    img->height[1] = img->height[2] = height / 2;
    img->stride[0] = frame->stride_y;
    img->stride[1] = img->stride[2] = frame->stride_c;
    // Counts the border rows above and below, so 112 rows become 176 for luma and 56 become 88 for
    // chroma. This describes a bordered frame.
    img->buf_height[0] = frame->height + 2 * VCODEC_BORDER_Y;
    img->buf_height[1] = img->buf_height[2] = frame->height_c + 2 * VCODEC_BORDER_C;
    img->plane[0] = frame->y;
    img->plane[1] = frame->cb;
    img->plane[2] = frame->cr;
    img->fmt = SIMGP_FMT_YUV420;
}
