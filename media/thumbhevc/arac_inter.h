// Inter prediction of the thumbnail HEVC decoder (H.265 8.5.3.3): per
// prediction block, uni- and bi-prediction with default or explicit
// weights, reference blocks read with the picture's edge samples repeated.
#pragma once

#include "arac_ctx.h"
#include "arac_mc_kernels.h"
#include "arac_motion.h"

#include <cstring>

// Settings shared by the blocks of a slice: reference lists, weights, the expected picture format
// and the kernels to call. sx and sy are the chroma subsampling shifts.
struct arac_inter_ctx {
    const aracd_slice_refs *refs;
    const aracd_pred_weight (*weights)[16]; // [list][ref], NULL: default weighting
    int W, H, cfi, sx, sy, bdY, bdC;
    arac_mc_fn mc_l, mc_c;
    arac_put_fn put;
    arac_put_bi_fn put_bi;
    arac_put_wp_fn put_wp;
    arac_put_bi_wp_fn put_bi_wp;
};

// Holds the scratch buffers for prediction. Each predict call overwrites them, so one object must
// not serve two threads at once.
template <typename T> struct arac_inter {
    // The largest block side plus the luma margins of 3 before and 4 after.
    static constexpr int EMU = 64 + 7;
    // One 64x64 intermediate per list, with rows always 64 apart whatever the block width.
    alignas(32) int16_t pred[2][64 * 64];
    alignas(32) T emu[EMU * EMU];

    // the reference block with before/after margins; edge samples repeat
    // where it leaves the picture
    const T *ref_block(const arac_picbuf *p, int c, int x, int y, int w, int h, int before, int after,
                       ptrdiff_t *stride)
    {
        int pw = c ? p->width_chroma : p->width, ph = c ? p->height_chroma : p->height;
        // Picture strides count bytes and are turned into samples; the cast to int keeps the
        // division signed.
        ptrdiff_t s = (c ? p->stride_chroma : p->stride_luma) / static_cast<int>(sizeof(T));
        const T *o = static_cast<const T *>(p->origin[c]);
        int x0 = x - before, y0 = y - before, bw = w + before + after, bh = h + before + after;
        // When block and margins lie inside the picture, the kernel reads it directly and no copy
        // is made.
        if (x0 >= 0 && y0 >= 0 && x0 + bw <= pw && y0 + bh <= ph) {
            *stride = s;
            return o + y * s + x;
        }
        for (int j = 0; j < bh; j++) {
            // Clamping each coordinate copes with vectors pointing far outside: with ph = 100, row
            // -3 reads row 0 and row 102 reads row 99.
            int yy = y0 + j < 0 ? 0 : y0 + j >= ph ? ph - 1 : y0 + j;
            const T *row = o + yy * s;
            for (int i = 0; i < bw; i++) {
                int xx = x0 + i < 0 ? 0 : x0 + i >= pw ? pw - 1 : x0 + i;
                emu[j * EMU + i] = row[xx];
            }
        }
        *stride = EMU;
        // Points at the block's own first sample, past the margins, as the direct path does. The
        // data lasts until the next copy into emu.
        return emu + before * EMU + before;
    }

    // A reference must match the current picture in size, luma depth and chroma format, and its
    // depth must suit T, since ref_block casts the planes to T.
    bool usable(const arac_inter_ctx &c, const arac_picbuf *p) const
    {
        return p && p->width == c.W && p->height == c.H && p->bit_depth == c.bdY && p->chroma_format_idc == c.cfi &&
               (p->bit_depth > 8) == (sizeof(T) == 2);
    }

    // the 14-bit intermediate of list X for component c
    void interpolate(const arac_inter_ctx &c, int comp, int X, const arac_mvf &m, int x, int y, int w, int h,
                     int16_t *dst)
    {
        // m.ref[X] is used as an index unchecked, so callers pass only a list the block really
        // uses.
        const arac_picbuf *p = c.refs->list[X].pic[m.ref[X]];
        if (!usable(c, p)) {
            // a missing reference reads as a mid-grey picture
            for (int j = 0; j < h; j++)
                for (int i = 0; i < w; i++)
                    dst[j * 64 + i] = 1 << 13;
            return;
        }
        ptrdiff_t s;
        if (comp == 0) {
            // Quarter-sample vectors: the shift floors and the mask gives a fraction that is never
            // negative. -5 splits into -2 and 3/4, which is -1.25.
            int mx = m.mv[X][0], my = m.mv[X][1];
            const T *src = ref_block(p, 0, x + (mx >> 2), y + (my >> 2), w, h, 3, 4, &s);
            c.mc_l(dst, 64, src, s, w, h, mx & 3, my & 3, c.bdY);
        } else {
            // Scales the vector to eighths of a chroma sample. With sx = 1 it is unchanged; with
            // sx = 0 it doubles, so 5 becomes 10, or 1 whole and 2/8. The division is exact, so
            // negative vectors lose nothing.
            int mx = m.mv[X][0] * 2 / (1 + c.sx), my = m.mv[X][1] * 2 / (1 + c.sy);
            const T *src = ref_block(p, comp, x + (mx >> 3), y + (my >> 3), w, h, 1, 2, &s);
            c.mc_c(dst, 64, src, s, w, h, mx & 7, my & 7, c.bdC);
        }
    }

    // predicts one block (luma position x, y, size w x h) into the planes
    void predict(const arac_inter_ctx &c, T *const plane[3], const ptrdiff_t stride[3], int x, int y, int w, int h,
                 const arac_mvf &m)
    {
        bool bi = m.ref[0] >= 0 && m.ref[1] >= 0;
        // At least one list must be in use. For bi-prediction X is 0, so the weight test below
        // covers list 0 through X and list 1 through bi.
        int X = m.ref[0] >= 0 ? 0 : 1;
        for (int comp = 0; comp < 3; comp++) {
            int cx = comp ? x >> c.sx : x, cy = comp ? y >> c.sy : y;
            int cw = comp ? w >> c.sx : w, ch = comp ? h >> c.sy : h;
            int bd = comp ? c.bdC : c.bdY;
            T *dst = plane[comp] + cy * stride[comp] + cx;
            // a table entry without weights (flag 0) weighs as the default does
            bool wp = c.weights && (c.weights[X][m.ref[X]].comp[comp].flag ||
                                    (bi && c.weights[1][m.ref[1]].comp[comp].flag));
            if (bi) {
                interpolate(c, comp, 0, m, cx, cy, cw, ch, pred[0]);
                interpolate(c, comp, 1, m, cx, cy, cw, ch, pred[1]);
                if (wp) {
                    // Both entries are applied even if only one has its flag set, so an entry
                    // without the flag must hold neutral values.
                    const auto &w0 = c.weights[0][m.ref[0]].comp[comp], &w1 = c.weights[1][m.ref[1]].comp[comp];
                    // The shift combines the weight's denominator with the step from 14 bits to
                    // the sample depth: 6 + 14 - 8 = 12.
                    c.put_bi_wp(dst, stride[comp], pred[0], pred[1], 64, cw, ch, bd, w0.log2_denom + 14 - bd,
                                w0.weight, w1.weight, w0.offset, w1.offset);
                } else {
                    c.put_bi(dst, stride[comp], pred[0], pred[1], 64, cw, ch, bd);
                }
            } else {
                // A single prediction uses pred[0] whichever list it comes from.
                interpolate(c, comp, X, m, cx, cy, cw, ch, pred[0]);
                if (wp) {
                    const auto &wx = c.weights[X][m.ref[X]].comp[comp];
                    c.put_wp(dst, stride[comp], pred[0], 64, cw, ch, bd, wx.log2_denom + 14 - bd, wx.weight,
                             wx.offset);
                } else {
                    c.put(dst, stride[comp], pred[0], 64, cw, ch, bd);
                }
            }
        }
    }
};
