// Picture-level steps after the macroblock loop: the Annex J deblocking
// driver and the concealment of macroblocks that were never decoded.
#include "s263d_int.h"

namespace {

inline int mb_q(uint32_t info) { return (int)((info & MBI_Q_MASK) >> MBI_Q_SHIFT); }

}  // namespace

void s263_deblock_frame(const frmbuf *f, int cols, int rows, const uint32_t *mb_info, bool mq)
{
    auto cq = [&](int q) { return mq ? s263_tbl_mq_qp_chroma[q] : q; };
    // Horizontal edges of the whole picture come first, because the vertical pass has to work on
    // their output.
    for (int pass = 0; pass < 2; pass++) {
        const bool hor = pass == 0;
        for (int r = 0; r < rows; r++) {
            for (int c = 0; c < cols; c++) {
                const int idx = r * cols + c;
                const int q = mb_q(mb_info[idx]);
                const bool has_prev = hor ? r > 0 : c > 0;
                int qb = 0;
                if (has_prev) {
                    const int qa = mb_q(mb_info[hor ? idx - cols : idx - 1]);
                    // A quantiser of 0 marks a macroblock without coded data. The shared edge then
                    // takes the previous macroblock's value; if both are 0, nothing is filtered.
                    qb = q ? q : qa;
                }
                if (!q && !qb)
                    continue;
                uint8_t *y = f->y + (ptrdiff_t)16 * r * f->stride_y + 16 * c;
                // The low byte is for the edge to the previous macroblock, the high byte for this
                // one's own. Quantiser 12 gives 12 | 12 << 8, or 12 << 8 without a previous
                // macroblock; a skipped one next to 8 gives 8.
                const int pair = qb | q << 8;
                (hor ? s263_filt_hor : s263_filt_ver)(y, pair, f->stride_y, 1);
                // Chroma has one 8x8 block per macroblock, so the shared edge is its sole edge.
                if (qb) {
                    const int qcb = cq(qb);
                    const ptrdiff_t co = (ptrdiff_t)8 * r * f->stride_c + 8 * c;
                    (hor ? s263_filt_hor : s263_filt_ver)(f->cb + co, qcb, f->stride_c, 0);
                    (hor ? s263_filt_hor : s263_filt_ver)(f->cr + co, qcb, f->stride_c, 0);
                }
            }
        }
    }
}

// Edges are filtered across GOB and slice boundaries too: H.263 keeps
// them unfiltered only in independent segment decoding, which the
// decoder refuses.
void s263d_deblock(s263d_ctx *h)
{
    s263_deblock_frame(h->pair[0], h->ph.mb_cols, h->ph.mb_rows, h->mb_info, h->opt & S263_OPT_MQ);
}

void s263d_ec_frm(s263d_ctx *h)
{
    const int count = h->ph.mb_cols * h->ph.mb_rows, cols = h->ph.mb_cols;
    if (count > h->alloc_count || !h->pair[0])
        return;
    if (h->mb_info[0] & MBI_DECODED) {
        int u = 0;
        while (u < count && (h->mb_info[u] & MBI_DECODED))
            u++;
        // The leading run of decoded macroblocks gives up its last 99, which are then concealed
        // too: u = 150 clears 51 to 149, and u = 40 clears the whole run.
        for (int k = u - 99 < 0 ? 0 : u - 99; k < u; k++)
            h->mb_info[k] &= ~MBI_DECODED;
    }
    frmbuf *f = h->pair[0];
    const frmbuf *ref = h->pic_count ? h->pair[1] : nullptr;
    // Ascending order matters without a reference: a macroblock repeats the row above it, which
    // must be final by then.
    for (int k = 0; k < count; k++) {
        if (h->mb_info[k] & MBI_DECODED)
            continue;
        const int c = k % cols, r = k / cols;
        const ptrdiff_t oy = (ptrdiff_t)16 * r * f->stride_y + 16 * c;
        const ptrdiff_t oc = (ptrdiff_t)8 * r * f->stride_c + 8 * c;
        // ref is read with the offsets and strides of f, so both pictures must share one layout.
        if (ref) {
            for (int i = 0; i < 16; i++)
                memcpy(f->y + oy + i * f->stride_y, ref->y + oy + i * f->stride_y, 16);
            for (int i = 0; i < 8; i++) {
                memcpy(f->cb + oc + i * f->stride_c, ref->cb + oc + i * f->stride_c, 8);
                memcpy(f->cr + oc + i * f->stride_c, ref->cr + oc + i * f->stride_c, 8);
            }
        } else {
            // The row above lies in the picture or in its top border.
            for (int i = 0; i < 16; i++)
                memcpy(f->y + oy + i * f->stride_y, f->y + oy - f->stride_y, 16);
            for (int i = 0; i < 8; i++) {
                memcpy(f->cb + oc + i * f->stride_c, f->cb + oc - f->stride_c, 8);
                memcpy(f->cr + oc + i * f->stride_c, f->cr + oc - f->stride_c, 8);
            }
        }
        h->mb_info[k] |= MBI_CONCEALED;
    }
}
