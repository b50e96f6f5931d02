// VP8 thumbnail decoder, loop filter (RFC 6386 section 15): the level
// tables and the frame walk over the edge kernels.
#include <string.h>

#include "svp8td_int.h"

namespace {

// Keeps a level usable as a row index into the 64-row tables.
inline int clamp63(int v) { return v < 0 ? 0 : v > 63 ? 63 : v; }

} // namespace

// Rebuilt for each filtered frame, since the limits depend on its sharpness. A value fills 16
// bytes so that a kernel can load a row as one vector.
void svp8td_init_loop_filt(svp8td_ctx *c)
{
    const int sharp = c->sharpness;
    for (int l = 0; l < 64; ++l) {
        // Sharpness first shifts the limit, then caps it: level 40 at sharpness 5 gives 40 >> 2 =
        // 10, capped to 9 - 5 = 4. The floor of 1 covers low levels.
        int interior = l >> ((sharp > 0) + (sharp > 4));
        if (sharp > 0 && interior > 9 - sharp) interior = 9 - sharp;
        if (interior < 1) interior = 1;
        int hev;
        if (!c->inter) hev = l >= 40 ? 2 : l >= 15 ? 1 : 0;
        else hev = l >= 40 ? 3 : l >= 20 ? 2 : l >= 15 ? 1 : 0;
        memset(c->lf_interior[l], interior, 16);
        memset(c->lf_sub_edge[l], 2 * l + interior, 16);
        // The largest value is 2 * 65 + 63 = 193, so it still fits a byte.
        memset(c->lf_mb_edge[l], 2 * (l + 2) + interior, 16);
        memset(c->lf_hev[l], hev, 16);
    }
}

void svp8td_loop_filt_frame(svp8td_ctx *c, int32_t level)
{
    if (level <= 0) return;
    svp8td_init_loop_filt(c);
    // Level per segment and mode class: [segment][0 B_PRED, 1 other].
    uint8_t lvl[4][2];
    for (int s = 0; s < 4; ++s) {
        int base = level;
        // A segment value replaces the frame level or is added to it. Level 20 with -30 clamps to
        // 0, which leaves that segment unfiltered.
        if (c->seg_enabled) base = clamp63(c->seg_abs ? c->seg_lf[s] : level + c->seg_lf[s]);
        if (!c->lf_delta_enabled) {
            lvl[s][0] = lvl[s][1] = uint8_t(base);
            continue;
        }
        // Key frames: every macroblock is intra (reference delta 0); the
        // B_PRED ones add mode delta 0.
        const int intra = base + c->ref_lf_delta[0];
        // Clamped only after both deltas: base 60, reference delta 10 and mode delta -10 give 60
        // for B_PRED, while the other modes get 70 clamped to 63.
        lvl[s][0] = uint8_t(clamp63(intra + c->mode_lf_delta[0]));
        lvl[s][1] = uint8_t(clamp63(intra));
    }

    const svp8t_dsp *d = c->dsp;
    const int ys = c->fb.luma_stride, cs = c->fb.chroma_stride;
    const int mstride = c->mb_cols + 1;
    // Steps over the border row and the border column.
    const svp8td_mode *mi = c->modes + mstride + 1;
    for (int y = 0; y < c->mb_rows; ++y) {
        uint8_t *yrow = c->fb.origin[0] + int64_t(y) * 16 * ys;
        uint8_t *urow = c->fb.origin[1] + int64_t(y) * 8 * cs;
        uint8_t *vrow = c->fb.origin[2] + int64_t(y) * 8 * cs;
        for (int x = 0; x < c->mb_cols; ++x) {
            const svp8td_mode *m = mi + y * mstride + x;
            const int l = lvl[m->segment & 3][m->ymode == SVP8_B_PRED ? 0 : 1];
            // Level 0 also leaves the left and top edges shared with the neighbours alone.
            if (!l) continue;
            uint8_t *py = yrow + 16 * x, *pu = urow + 8 * x, *pv = vrow + 8 * x;
            const uint8_t *mbe = c->lf_mb_edge[l], *sbe = c->lf_sub_edge[l];
            const uint8_t *in = c->lf_interior[l], *hv = c->lf_hev[l];
            if (c->filter_type == 0) {
                // The order is left edge, inner vertical edges, top edge, inner horizontal edges.
                // Each step reads samples changed by the one before, so another order gives
                // another picture. Edges on the picture's rim are not filtered.
                if (x > 0) {
                    d->mbloop_ver_luma(py, ys, mbe, in, hv);
                    d->mbloop_ver_chroma(pu, pv, cs, mbe, in, hv);
                }
                if (m->inner) {
                    // Luma has inner edges at 4, 8 and 12; chroma has a single one at 4.
                    for (int k = 4; k < 16; k += 4) d->loop_ver_luma(py + k, ys, sbe, in, hv);
                    d->loop_ver_chroma(pu + 4, pv + 4, cs, sbe, in, hv);
                }
                if (y > 0) {
                    d->mbloop_hor_luma(py, ys, mbe, in, hv);
                    d->mbloop_hor_chroma(pu, pv, cs, mbe, in, hv);
                }
                if (m->inner) {
                    for (int k = 4; k < 16; k += 4) d->loop_hor_luma(py + k * ys, ys, sbe, in, hv);
                    d->loop_hor_chroma(pu + 4 * cs, pv + 4 * cs, cs, sbe, in, hv);
                }
            } else {
                // The simple filter touches luma only and uses no interior or variance limit.
                if (x > 0) d->simple_ver(py, ys, mbe);
                if (m->inner)
                    for (int k = 4; k < 16; k += 4) d->simple_ver(py + k, ys, sbe);
                if (y > 0) d->simple_hor(py, ys, mbe);
                if (m->inner)
                    for (int k = 4; k < 16; k += 4) d->simple_hor(py + k * ys, ys, sbe);
            }
        }
    }
}
