// VP8 loop filter: per-macroblock levels and limits, and the row walk.
#include <sched.h>

#include "vp8_dec.h"
#include "vp8_dsp.h"

namespace vp8 {

// ---------------------------------------------------------------- loop filter

void lf_levels(const Ctx *c, LfLevels *L)
{
    for (int s = 0; s < 4; s++) {
        int base = c->filter_level;
        if (c->seg_enabled) {
            // Clamping here, before the deltas below, affects the result: 60 + 10 becomes 63, and
            // a delta of -5 then gives 58, where the unclamped sum would end at 63.
            base = c->seg_abs ? c->seg_lf[s] : base + c->seg_lf[s];
            base = base < 0 ? 0 : base > 63 ? 63 : base;
        }
        for (int ref = 0; ref < 4; ref++)
            for (int mode = 0; mode < 4; mode++) {
                int l = base;
                if (c->lf_delta_enabled) {
                    l += c->ref_lf_delta[ref];
                    // Reference 0 takes a mode delta only in mode class 0 (B_PRED); its other
                    // classes get the reference delta alone.
                    if (ref == 0) {
                        if (mode == 0)
                            l += c->mode_lf_delta[0];
                    } else {
                        l += c->mode_lf_delta[mode];
                    }
                }
                L->lvl[s][ref][mode] = (uint8_t)(l < 0 ? 0 : l > 63 ? 63 : l);
            }
    }
    for (int level = 0; level < 64; level++) {
        // The shift is 0 for sharpness 0, 1 for 1 to 4 and 2 above that. Level 40 at sharpness 5
        // gives 40 >> 2 = 10, which the cap then lowers to 9 - 5 = 4.
        int ilimit = level >> ((c->sharpness > 0) + (c->sharpness > 4));
        if (c->sharpness > 0 && ilimit > 9 - c->sharpness)
            ilimit = 9 - c->sharpness;
        if (ilimit < 1)
            ilimit = 1;
        int hev;
        if (c->key)
            hev = level >= 40 ? 2 : level >= 15 ? 1 : 0;
        else
            hev = level >= 40 ? 3 : level >= 20 ? 2 : level >= 15 ? 1 : 0;
        // Level 63 at sharpness 0 gives the largest values, 63, 193 and 189, so the byte casts
        // lose nothing.
        L->lim[level] = {(uint8_t)ilimit, (uint8_t)((level + 2) * 2 + ilimit), (uint8_t)(level * 2 + ilimit),
                         (uint8_t)hev};
    }
}

void filter_mb(const Ctx *c, const LfLevels &L, int r, int col)
{
    const MbInfo *m = c->mi + r * c->mi_stride + col;
    // mode class by [inter][y mode]: 0 B_PRED, 1 other intra and ZEROMV,
    // 2 the other vector modes, 3 SPLITMV
    static const uint8_t kModeClass[2][10] = {{1, 1, 1, 1, 0, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2, 2, 1, 2, 3}};
    const int mode = kModeClass[m->ref != 0][m->ymode];
    const int level = L.lvl[c->seg_enabled ? m->segment : 0][m->ref][mode];
    if (!level)
        return;
    const LfLevels::Limits &lim = L.lim[level];
    const int ilimit = lim.ilimit, mblim = lim.mblim, blim = lim.blim, hev = lim.hev;
    // Inner edges are skipped only if has_y2 is set and coded is clear; without has_y2 they are
    // filtered whatever coded says.
    const bool inner = !(m->has_y2 && !m->coded);
    const Frame &f = c->fb[c->new_fb];
    const int ys = f.stride[0], cs = f.stride[1];
    uint8_t *y = f.plane[0] + r * 16 * ys + col * 16;
    uint8_t *u = f.plane[1] + r * 8 * cs + col * 8;
    uint8_t *v = f.plane[2] + r * 8 * cs + col * 8;
    const Dsp &k = dsp();
    // This branch filters luma only. Later edges read pixels that earlier ones changed, so the
    // order left, inner vertical, top, inner horizontal must stay.
    if (c->filter_type) {
        if (col > 0)
            k.simple_v(y, ys, mblim);
        if (inner)
            for (int i = 4; i < 16; i += 4)
                k.simple_v(y + i, ys, blim);
        if (r > 0)
            k.simple_h(y, ys, mblim);
        if (inner)
            for (int i = 4; i < 16; i += 4)
                k.simple_h(y + i * ys, ys, blim);
        return;
    }
    // the macroblock's edges in one call (each plane's order is kept)
    const int flags = (col > 0 ? 1 : 0) | (inner ? 2 : 0) | (r > 0 ? 4 : 0);
    if (flags)
        k.mb_edges(y, u, v, ys, cs, mblim, blim, ilimit, hev, flags);
}

// Filters macroblock row r; with wait_row, column c waits for column c + 1
// of the row above (whose filtering it overlaps).
void filter_row(const Ctx *c, const LfLevels &L, int r, std::atomic<int> *wait_row, std::atomic<int> *done)
{
    for (int col = 0; col < c->mb_cols; col++) {
        if (wait_row) {
            // The counter holds finished columns, so column c + 1 is done once it reaches c + 2.
            // With 10 columns, column 3 waits for 5; column 9 waits for 10, since a wait for 11
            // would never end.
            const int need = col + 2 < c->mb_cols ? col + 2 : c->mb_cols;
            int spins = 0;
            while (wait_row->load(std::memory_order_acquire) < need)
                if (++spins > 64)
                    sched_yield();
        }
        filter_mb(c, L, r, col);
        // Stored only after the pixels are written: the release pairs with the acquire load above,
        // so a row that sees the count also sees the filtered pixels.
        if (done)
            done->store(col + 1, std::memory_order_release);
    }
}

}  // namespace vp8
