// Motion vector prediction and direct modes (H.264 clauses 8.4.1.1 to
// 8.4.1.3): the parser leaves each partition's coded difference in the
// macroblock's vector slots; this stage replaces it by the vector, in
// decoding order, and derives P_Skip and the spatial and temporal direct
// predictions of B macroblocks.
#include <stdlib.h>
#include <string.h>

#include "s264d_int.h"

namespace {

inline int zidx(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

struct nbr {
    bool avail;  // the partition exists and is decoded in this slice
    int ref;     // -1 when not available, intra or the list unused
    int mv[2];
};

struct mb_ctx {
    s264d_ctx *c;
    s264d_mb *mb;
    int8_t *refs;  // this macroblock's
    int16_t *mvs;
};

// Neighbour 4x4 block at (x, y) in 4x4 units relative to the macroblock.
__attribute__((always_inline)) inline nbr neighbour(const mb_ctx &m, int list, int x, int y, int cur_x, int cur_y)
{
    nbr n{false, -1, {0, 0}};
    const s264d_ctx *c = m.c;
    int addr = m.mb->mb_addr;
    if (x >= 0 && x < 4 && y >= 0 && y < 4) {
        if (zidx(x, y) >= zidx(cur_x, cur_y))
            return n;
    } else if (x > 3) {
        if (y >= 0 || !(m.mb->avail & 64))
            return n;
        addr += 1 - c->mb_w;
    } else if (x < 0 && y < 0) {
        if (!(m.mb->avail & 32))
            return n;
        addr -= c->mb_w + 1;
    } else if (x < 0) {
        if (!(m.mb->avail & 2))
            return n;
        addr -= 1;
    } else {
        if (!(m.mb->avail & 1))
            return n;
        addr -= c->mb_w;
    }
    const int b = 4 * (y & 3) + (x & 3);
    n.avail = true;
    n.ref = c->mb_ref[32 * addr + 2 * b + list];
    if (n.ref >= 0) {
        const int16_t *v = c->mb_mv + 64 * addr + 4 * b + 2 * list;
        n.mv[0] = v[0];
        n.mv[1] = v[1];
    } else {
        n.ref = -1;
    }
    return n;
}

inline int median3(int a, int b, int c)
{
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    return c > mx ? mx : c < mn ? mn : c;
}

// The median rule over neighbours a, b and c (c replaced by d already).
inline void median_pred(const nbr &a, const nbr &b, const nbr &cc, int ref, int out[2])
{
    if (!b.avail && !cc.avail && a.avail) {
        out[0] = a.mv[0], out[1] = a.mv[1];
        return;
    }
    const int matches = (a.ref == ref) + (b.ref == ref) + (cc.ref == ref);
    if (matches == 1) {
        const nbr &s = a.ref == ref ? a : b.ref == ref ? b : cc;
        out[0] = s.mv[0], out[1] = s.mv[1];
        return;
    }
    for (int k = 0; k < 2; k++)
        out[k] = median3(a.mv[k], b.mv[k], cc.mv[k]);
}

// shape: 0 general, 1 16x8, 2 8x16. (x, y, w) in 4x4 units.
void predict(const mb_ctx &m, int list, int ref, int x, int y, int w, int shape, int out[2])
{
    nbr a = neighbour(m, list, x - 1, y, x, y);
    nbr b = neighbour(m, list, x, y - 1, x, y);
    nbr cc = neighbour(m, list, x + w, y - 1, x, y);
    if (!cc.avail)
        cc = neighbour(m, list, x - 1, y - 1, x, y);
    if (shape == 1) {
        if (y == 0 && b.ref == ref) {
            out[0] = b.mv[0], out[1] = b.mv[1];
            return;
        }
        if (y != 0 && a.ref == ref) {
            out[0] = a.mv[0], out[1] = a.mv[1];
            return;
        }
    } else if (shape == 2) {
        if (x == 0 && a.ref == ref) {
            out[0] = a.mv[0], out[1] = a.mv[1];
            return;
        }
        if (x != 0 && cc.ref == ref) {
            out[0] = cc.mv[0], out[1] = cc.mv[1];
            return;
        }
    }
    median_pred(a, b, cc, ref, out);
}

template <int W, int H>
inline void set_mv_t(int8_t *refs, int16_t *mvs, int x, int y, int8_t r, uint32_t v)
{
    for (int j = y; j < y + H; j++)
        for (int i = x; i < x + W; i++) {
            const int b = 4 * j + i;
            // Indices that stand as parsed are not written again: the
            // parser may be reading them for the next macroblock's contexts.
            if (refs[2 * b] != r)
                refs[2 * b] = r;
            memcpy(mvs + 4 * b, &v, 4);
        }
}

inline void set_mv(const mb_ctx &m, int list, int x, int y, int w, int h, int ref, int mx, int my)
{
    const uint32_t v = static_cast<uint16_t>(mx) | static_cast<uint32_t>(static_cast<uint16_t>(my)) << 16;
    const int8_t r = static_cast<int8_t>(ref);
    int8_t *refs = m.refs + list;
    int16_t *mvs = m.mvs + 2 * list;
    if (w == 4 && h == 4) {
        set_mv_t<4, 4>(refs, mvs, 0, 0, r, v);
    } else if (w == 2 && h == 2) {
        set_mv_t<2, 2>(refs, mvs, x, y, r, v);
    } else if (w == 1 && h == 1) {
        set_mv_t<1, 1>(refs, mvs, x, y, r, v);
    } else {
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++) {
                const int b = 4 * j + i;
                if (refs[2 * b] != r)
                    refs[2 * b] = r;
                memcpy(mvs + 4 * b, &v, 4);
            }
    }
}

// A partition: predictor plus the coded difference kept in its slots.
void complete(const mb_ctx &m, int list, int x, int y, int w, int h, int shape)
{
    const int b = 4 * y + x;
    const int ref = m.refs[2 * b + list];
    if (ref < 0) {
        set_mv(m, list, x, y, w, h, -1, 0, 0);
        return;
    }
    int p[2];
    predict(m, list, ref, x, y, w, shape, p);
    const int mx = static_cast<int16_t>(p[0] + m.mvs[4 * b + 2 * list]);
    const int my = static_cast<int16_t>(p[1] + m.mvs[4 * b + 2 * list + 1]);
    set_mv(m, list, x, y, w, h, ref, mx, my);
}

// The P_Skip vector (clause 8.4.1.1).
void skip_mv(const mb_ctx &m, int mv[2])
{
    const nbr a = neighbour(m, 0, -1, 0, 0, 0), b = neighbour(m, 0, 0, -1, 0, 0);
    mv[0] = mv[1] = 0;
    if (a.avail && b.avail && !(a.ref == 0 && a.mv[0] == 0 && a.mv[1] == 0) &&
        !(b.ref == 0 && b.mv[0] == 0 && b.mv[1] == 0))
        predict(m, 0, 0, 0, 0, 4, 0, mv);
}

void p_skip(const mb_ctx &m)
{
    int mv[2];
    skip_mv(m, mv);
    set_mv(m, 0, 0, 0, 4, 4, 0, mv[0], mv[1]);
    set_mv(m, 1, 0, 0, 4, 4, -1, 0, 0);
}

// The co-located block of 4x4 block (x, y): its reference index, the
// identity of the picture it refers to, and its vector.
struct col_blk {
    int ref;
    int32_t ref_id;
    int mv[2];
};

template <bool WITH_ID = true>
col_blk colocated(const mb_ctx &m, int x, int y)
{
    const s264d_ctx *c = m.c;
    if (c->sps->direct_8x8_inference_flag) {
        x = (x >> 1) * 3;
        y = (y >> 1) * 3;
    }
    const int addr = m.mb->mb_addr, b = 4 * y + x;
    col_blk r{-1, -1, {0, 0}};
    if (!c->col_ref)
        return r;
    const int8_t *cr = c->col_ref + 32 * addr + 2 * b;
    const int list = cr[0] >= 0 ? 0 : cr[1] >= 0 ? 1 : -1;
    if (list < 0)
        return r;
    r.ref = cr[list];
    const int16_t *v = c->col_mv + 64 * addr + 4 * b + 2 * list;
    r.mv[0] = v[0];
    r.mv[1] = v[1];
    if constexpr (WITH_ID)
        r.ref_id = c->col_refid ? c->col_refid[8 * addr + 4 * list + (y >> 1) * 2 + (x >> 1)] : -1;
    return r;
}

inline int min_positive(int a, int b) { return (a >= 0 && b >= 0) ? (a < b ? a : b) : (a > b ? a : b); }

// Direct prediction of the 4x4 blocks of quadrants in mask (bit k).
void direct_spatial(const mb_ctx &m, int quads)
{
    int ref[2], mv[2][2] = {};
    nbr nb[2][3];
    for (int l = 0; l < 2; l++) {
        nb[l][0] = neighbour(m, l, -1, 0, 0, 0);
        nb[l][1] = neighbour(m, l, 0, -1, 0, 0);
        nb[l][2] = neighbour(m, l, 4, -1, 0, 0);
        if (!nb[l][2].avail)
            nb[l][2] = neighbour(m, l, -1, -1, 0, 0);
        ref[l] = min_positive(nb[l][0].ref, min_positive(nb[l][1].ref, nb[l][2].ref));
    }
    const bool zero = ref[0] < 0 && ref[1] < 0;
    if (zero) {
        ref[0] = ref[1] = 0;
    } else {
        // The predictors are those of a 16x16 partition (the neighbours
        // above, the same as predict's at (0, 0) four wide).
        for (int l = 0; l < 2; l++)
            if (ref[l] >= 0)
                median_pred(nb[l][0], nb[l][1], nb[l][2], ref[l], mv[l]);
    }
    const bool l1_short = m.c->ref_list[1][0] && !m.c->ref_is_long[1][0];
    // With direct_8x8_inference_flag a quadrant has one motion.
    const bool one = m.c->sps->direct_8x8_inference_flag;
    // 4x4 blocks (bit 4y + x) whose co-located block is still.
    uint32_t still = 0;
    if (!zero && l1_short) {
        for (int k = 0; k < 4; k++) {
            if (!(quads & (1 << k)))
                continue;
            for (int i = 0; i < (one ? 1 : 4); i++) {
                const int x = (k & 1) * 2 + (i & 1), y = (k >> 1) * 2 + (i >> 1);
                // Spatial direct needs no identity of the co-located reference.
                const col_blk col = colocated<false>(m, x, y);
                if (col.ref == 0 && col.mv[0] >= -1 && col.mv[0] <= 1 && col.mv[1] >= -1 && col.mv[1] <= 1)
                    still |= (one ? 0x33u : 1u) << (4 * y + x);
            }
        }
    }
    for (int l = 0; l < 2; l++) {
        const int r = ref[l] < 0 ? -1 : ref[l];
        const bool moving = r >= 0 && !zero;
        // Where the co-located block is still, reference 0 gets no motion.
        const uint32_t held = moving && r == 0 ? still : 0;
        const int mx = moving ? mv[l][0] : 0, my = moving ? mv[l][1] : 0;
        if (quads == 15 && !held) {
            set_mv(m, l, 0, 0, 4, 4, r, mx, my);
            continue;
        }
        for (int k = 0; k < 4; k++) {
            if (!(quads & (1 << k)))
                continue;
            const int x0 = (k & 1) * 2, y0 = (k >> 1) * 2;
            if (one) {
                const bool h = held >> (4 * y0 + x0) & 1;
                set_mv(m, l, x0, y0, 2, 2, r, h ? 0 : mx, h ? 0 : my);
                continue;
            }
            for (int i = 0; i < 4; i++) {
                const int x = x0 + (i & 1), y = y0 + (i >> 1);
                const bool h = held >> (4 * y + x) & 1;
                set_mv(m, l, x, y, 1, 1, r, h ? 0 : mx, h ? 0 : my);
            }
        }
    }
}

void direct_temporal(const mb_ctx &m, int quads)
{
    s264d_ctx *c = m.c;
    for (int k = 0; k < 4; k++) {
        if (!(quads & (1 << k)))
            continue;
        const int n = c->sps->direct_8x8_inference_flag ? 1 : 4, sz = n == 1 ? 2 : 1;
        for (int i = 0; i < n; i++) {
            const int x = (k & 1) * 2 + (i & 1), y = (k >> 1) * 2 + (i >> 1);
            const col_blk col = colocated(m, x, y);
            int ref0 = 0;
            if (col.ref >= 0) {
                for (int r = 0; r <= c->sh.num_ref_idx_l0_active_minus1; r++)
                    if (c->ref_id[0][r] == col.ref_id) {
                        ref0 = r;
                        break;
                    }
            }
            int mv0[2], mv1[2];
            const int dsf = c->dist_scale[ref0];
            if (dsf == S264D_DSF_NONE) {
                mv0[0] = col.mv[0], mv0[1] = col.mv[1];
                mv1[0] = mv1[1] = 0;
            } else {
                for (int q = 0; q < 2; q++) {
                    mv0[q] = (dsf * col.mv[q] + 128) >> 8;
                    mv1[q] = mv0[q] - col.mv[q];
                }
            }
            set_mv(m, 0, x, y, sz, sz, ref0, mv0[0], mv0[1]);
            set_mv(m, 1, x, y, sz, sz, 0, mv1[0], mv1[1]);
        }
    }
}

void direct(const mb_ctx &m, int quads)
{
    if (m.c->sh.direct_spatial_mv_pred_flag)
        direct_spatial(m, quads);
    else
        direct_temporal(m, quads);
}

}  // namespace

void s264d_mv_complete(s264d_ctx *c, s264d_mb *mb)
{
    mb_ctx m{c, mb, c->mb_ref + 32 * mb->mb_addr, c->mb_mv + 64 * mb->mb_addr};
    const int t = mb->mb_type;
    if (t == MBT_PSKIP) {
        p_skip(m);
        return;
    }
    if (c->sh.slice_type == 1 && c->col_ref && mb->mb_addr + 4 < c->mb_count) {
        // The co-located motion of a later macroblock: read by direct
        // prediction, it is seldom in the cache.
        const int a = mb->mb_addr + 4;
        __builtin_prefetch(c->col_ref + 32 * a);
        __builtin_prefetch(c->col_mv + 64 * a);
        __builtin_prefetch(c->col_mv + 64 * a + 48);
    }
    if (t == MBT_BSKIP || t == MBT_BDIRECT) {
        direct(m, 15);
        return;
    }
    const int lists = c->sh.slice_type == 1 ? 2 : 1;
    if (t == MBT_P8x8 || t == MBT_P8x8REF0 || t == MBT_B8x8) {
        int quads = 0;
        for (int k = 0; k < 4; k++)
            if (mb->sub_type[k] == 8)
                quads |= 1 << k;
        if (quads)
            direct(m, quads);
        for (int l = 0; l < lists; l++) {
            for (int k = 0; k < 4; k++) {
                const int st = mb->sub_type[k];
                if (st == 8)
                    continue;
                const int x0 = (k & 1) * 2, y0 = (k >> 1) * 2;
                // Sub-partition shape: 0 8x8, 1 8x4, 2 4x8, 3 4x4.
                int shape;
                if (st < 8)
                    shape = st - 4;
                else {
                    const int b = st - 8;
                    shape = b <= 3 ? 0 : b >= 10 ? 3 : (b == 4 || b == 6 || b == 8) ? 1 : 2;
                }
                switch (shape) {
                case 0:
                    complete(m, l, x0, y0, 2, 2, 0);
                    break;
                case 1:
                    complete(m, l, x0, y0, 2, 1, 0);
                    complete(m, l, x0, y0 + 1, 2, 1, 0);
                    break;
                case 2:
                    complete(m, l, x0, y0, 1, 2, 0);
                    complete(m, l, x0 + 1, y0, 1, 2, 0);
                    break;
                default:
                    for (int p = 0; p < 4; p++)
                        complete(m, l, x0 + (p & 1), y0 + (p >> 1), 1, 1, 0);
                    break;
                }
            }
        }
        if (lists == 1)
            set_mv(m, 1, 0, 0, 4, 4, -1, 0, 0);
        return;
    }
    // 16x16, 16x8 and 8x16.
    int shape = 0;
    if (t == MBT_P16x8)
        shape = 1;
    else if (t == MBT_P8x16)
        shape = 2;
    else if (t > MBT_BDIRECT) {
        const int bt = t - 11;  // B mb_type 1-21
        shape = bt <= 3 ? 0 : (bt & 1) ? 2 : 1;
    }
    for (int l = 0; l < lists; l++) {
        if (shape == 0) {
            complete(m, l, 0, 0, 4, 4, 0);
        } else if (shape == 1) {
            complete(m, l, 0, 0, 4, 2, 1);
            complete(m, l, 0, 2, 4, 2, 1);
        } else {
            complete(m, l, 0, 0, 2, 4, 2);
            complete(m, l, 2, 0, 2, 4, 2);
        }
    }
    if (lists == 1)
        set_mv(m, 1, 0, 0, 4, 4, -1, 0, 0);
}

// The list-0, reference-0 predictor of a partition at (x, y), w wide (4x4
// units), over the vectors already in the picture arrays; shape as in
// predict. Shared with the encoder's motion search.
void s264d_pmv_part(s264d_ctx *c, s264d_mb *mb, int x, int y, int w, int shape, int out[2])
{
    const mb_ctx m{c, mb, c->mb_ref + 32 * mb->mb_addr, c->mb_mv + 64 * mb->mb_addr};
    predict(m, 0, 0, x, y, w, shape, out);
}

// The P_Skip vector of the macroblock (clause 8.4.1.1).
void s264_get_skip_mv(s264d_ctx *c, s264d_mb *mb, int out[2])
{
    const mb_ctx m{c, mb, c->mb_ref + 32 * mb->mb_addr, c->mb_mv + 64 * mb->mb_addr};
    skip_mv(m, out);
}
