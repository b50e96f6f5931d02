// Motion estimation of the encoder against its one reference picture:
// the pre-analysis pass (one whole-sample vector per macroblock, whose
// costs give rate control the picture's activity), the per-macroblock
// search of 16x16, P_Skip, 16x8, 8x16 and 8x8 (candidates, square ring
// for poor matches, small-diamond descent, half- then quarter-sample
// refinement), and the motion-compensated prediction of the decision,
// made with the decoder's own prediction routine.
#include <stdlib.h>
#include <string.h>

#include <vidcodec/vcodec_shared_kernels.h>
#include <vornscmn/scmn.h>

#include "s264e_dsp.h"
#include "s264e_int.h"

namespace {

inline int sad_bounded(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h, int bound)
{
    return s264e_dsp_default().sad(a, sa, b, sb, w, h, bound);
}

// Size of se(d), as s264e_bs_size_se, inline for the search loops.
inline int mv_bits(int d)
{
    const uint64_t k = d > 0 ? 2 * static_cast<uint64_t>(d) - 1 : 2 * static_cast<uint64_t>(-static_cast<int64_t>(d));
    return 2 * (63 - __builtin_clzll(k + 1)) + 1;
}

struct part {
    int px, py;  // position in samples (absolute)
    int w, h;
    int pmv[2];  // quarter samples
};

inline int mv_cost(const s264e_me *me, const part &pt, int mx, int my)
{
    return me->lambda * (mv_bits(mx - pt.pmv[0]) + mv_bits(my - pt.pmv[1]));
}

// Window of whole-sample vectors (inclusive) that keep the block and the
// interpolation taps of a one-sample refinement inside the border.
struct window {
    int x_lo, x_hi, y_lo, y_hi;
};

window make_window(const s264e_ctx *c, const part &pt, int cx, int cy)
{
    const int W = 16 * c->mb_w, H = 16 * c->mb_h;
    window w;
    w.x_lo = cx - 16;
    w.x_hi = cx + 16;
    w.y_lo = cy - 16;
    w.y_hi = cy + 16;
    const int xl = -16 - pt.px, xh = W + 16 - pt.w - pt.px, yl = -16 - pt.py, yh = H + 16 - pt.h - pt.py;
    w.x_lo = w.x_lo < xl ? xl : w.x_lo;
    w.x_hi = w.x_hi > xh ? xh : w.x_hi;
    w.y_lo = w.y_lo < yl ? yl : w.y_lo;
    w.y_hi = w.y_hi > yh ? yh : w.y_hi;
    return w;
}

inline bool inside(const window &w, int x, int y) { return x >= w.x_lo && x <= w.x_hi && y >= w.y_lo && y <= w.y_hi; }

const uint8_t *ref_at(const s264e_me *me, int x, int y)
{
    const frmbuf &f = me->ref->fb;
    return f.y + y * f.stride_y + x;
}

const uint8_t *src_at(const s264e_me *me, const part &pt)
{
    return me->src + pt.py * me->src_stride + pt.px;
}

inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int tap6(const uint8_t *p, int step)
{
    return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

// Quarter-sample position (fx, fy) as one plane or the rounded mean of
// two (H.264 clause 8.4.2.2.1): plane 0 the reference, 1 horizontal half,
// 2 vertical half, 3 centre; offsets in whole samples.
struct qpel_src {
    int8_t pa, dxa, dya, pb, dxb, dyb;
};
const qpel_src kQpel[16] = {
    {0, 0, 0, -1, 0, 0}, {0, 0, 0, 1, 0, 0}, {1, 0, 0, -1, 0, 0}, {1, 0, 0, 0, 1, 0},
    {0, 0, 0, 2, 0, 0},  {1, 0, 0, 2, 0, 0}, {1, 0, 0, 3, 0, 0},  {1, 0, 0, 2, 1, 0},
    {2, 0, 0, -1, 0, 0}, {2, 0, 0, 3, 0, 0}, {3, 0, 0, -1, 0, 0}, {3, 0, 0, 2, 1, 0},
    {2, 0, 0, 0, 0, 1},  {2, 0, 0, 1, 0, 1}, {3, 0, 0, 1, 0, 1},  {1, 0, 1, 2, 1, 0},
};

// The planes that make quarter-sample position (qx, qy): one plane, or
// two whose rounded mean it is.
struct qpel_view {
    const uint8_t *a, *b;  // b null: one plane
    int sa, sb;
};

qpel_view qpel_at(const s264e_me *me, int qx, int qy)
{
    const int x = qx >> 2, y = qy >> 2;
    const qpel_src &q = kQpel[4 * (qy & 3) + (qx & 3)];
    const frmbuf &f = me->ref->fb;
    auto at = [&](int plane, int dx, int dy, int *stride) -> const uint8_t * {
        if (plane == 0) {
            *stride = f.stride_y;
            return f.y + (y + dy) * f.stride_y + x + dx;
        }
        *stride = me->hpel_stride;
        return me->hpel[plane - 1] + (y + dy) * me->hpel_stride + x + dx;
    };
    qpel_view v{nullptr, nullptr, 0, 0};
    v.a = at(q.pa, q.dxa, q.dya, &v.sa);
    if (q.pb >= 0)
        v.b = at(q.pb, q.dxb, q.dyb, &v.sb);
    return v;
}

// SAD of the w x h block at quarter-sample position (qx, qy), stopping
// after the row at which it exceeds bound.
int sad_qpel(const s264e_me *me, const uint8_t *src, int ss, int qx, int qy, int w, int h, int bound)
{
    const qpel_view v = qpel_at(me, qx, qy);
    if (!v.b)
        return sad_bounded(src, ss, v.a, v.sa, w, h, bound);
    return s264e_dsp_default().sad_avg(src, ss, v.a, v.sa, v.b, v.sb, w, h, bound);
}

// SATD of the w x h block at quarter-sample position (qx, qy): the cost
// measure of the sub-sample refinement and of the mode decision, closer
// than the SAD to what the transformed residual will cost.
int satd_qpel(const s264e_me *me, const uint8_t *src, int ss, int qx, int qy, int w, int h)
{
    const qpel_view v = qpel_at(me, qx, qy);
    if (!v.b)
        return s264e_dsp_default().satd(src, ss, v.a, v.sa, w, h);
    return s264e_dsp_default().satd_avg(src, ss, v.a, v.sa, v.b, v.sb, w, h);
}

// Integer search from the candidates; returns the cost, vector in whole samples.
int search_int(s264e_me *me, const part &pt, const window &win, const int (*cand)[2], int ncand, int out[2])
{
    const uint8_t *src = src_at(me, pt);
    int bx = 0, by = 0, best = S264E_COST_MAX, best_sad = S264E_COST_MAX;
    auto eval = [&](int vx, int vy) {
        if (!inside(win, vx, vy))
            return false;
        const int mc = mv_cost(me, pt, 4 * vx, 4 * vy);
        if (mc >= best)
            return false;
        const int sad = sad_bounded(src, me->src_stride, ref_at(me, pt.px + vx, pt.py + vy), me->ref->fb.stride_y,
                                    pt.w, pt.h, best - mc);
        if (sad + mc < best) {
            best = sad + mc;
            best_sad = sad;
            bx = vx;
            by = vy;
            return true;
        }
        return false;
    };
    for (int i = 0; i < ncand; i++)
        eval(cand[i][0], cand[i][1]);
    if (best == S264E_COST_MAX)
        eval(0, 0);
    if (best_sad > 16 * pt.w * pt.h) {
        static const int8_t kRing[8][2] = {{-4, 0}, {-4, 4}, {0, 4}, {4, 4}, {4, 0}, {4, -4}, {0, -4}, {-4, -4}};
        const int cx = bx, cy = by;
        for (const auto &r : kRing)
            eval(cx + r[0], cy + r[1]);
    }
    // Small-diamond descent. The point it came from costs more than the
    // new centre, so it is not tried again.
    static const int8_t kDia[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    int from_x = 0, from_y = 0;
    bool came = false;
    for (int iter = 0; iter < 64; iter++) {
        const int cx = bx, cy = by;
        bool moved = false;
        for (const auto &d : kDia)
            if (!came || cx + d[0] != from_x || cy + d[1] != from_y)
                moved |= eval(cx + d[0], cy + d[1]);
        if (!moved)
            break;
        from_x = cx;
        from_y = cy;
        came = true;
    }
    out[0] = bx;
    out[1] = by;
    me->best_sad = best_sad;
    return best;
}

// Quarter-sample refinement around v (quarter samples); the cost is
// SATD + MV cost.
int search_sub(s264e_me *me, const part &pt, int v[2])
{
    const uint8_t *src = src_at(me, pt);
    // The half-sample ring goes by SAD; the quarter-sample stage of a
    // 16x16 block by SATD. Smaller partitions search by SAD throughout and
    // take the SATD of where they end, so every candidate the mode decision
    // compares is costed alike.
    const bool small_part = pt.w * pt.h < 256;
    bool by_sad = true;
    int best = S264E_COST_MAX;
    auto eval = [&](int mx, int my) {
        const int mc = mv_cost(me, pt, mx, my);
        if (mc >= best)
            return;
        const int qx = 4 * pt.px + mx, qy = 4 * pt.py + my;
        const int d = by_sad ? sad_qpel(me, src, me->src_stride, qx, qy, pt.w, pt.h, best - mc)
                             : satd_qpel(me, src, me->src_stride, qx, qy, pt.w, pt.h);
        if (d + mc < best) {
            best = d + mc;
            v[0] = mx;
            v[1] = my;
        }
    };
    static const int8_t kLarge[8][2] = {{-2, 0}, {-1, 1}, {0, 2}, {1, 1}, {2, 0}, {1, -1}, {0, -2}, {-1, -1}};
    static const int8_t kSmall[4][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}};
    eval(v[0], v[1]);
    int cx = v[0], cy = v[1];
    for (const auto &d : kLarge)
        eval(cx + d[0], cy + d[1]);
    if (!small_part) {
        by_sad = false;
        best = S264E_COST_MAX;
        eval(v[0], v[1]);
    }
    cx = v[0];
    cy = v[1];
    for (const auto &d : kSmall)
        eval(cx + d[0], cy + d[1]);
    if (small_part)
        return satd_qpel(me, src, me->src_stride, 4 * pt.px + v[0], 4 * pt.py + v[1], pt.w, pt.h) +
               mv_cost(me, pt, v[0], v[1]);
    return best;
}

void set_mv(s264e_ctx *c, int addr, int x4, int y4, int w4, int h4, int mx, int my)
{
    int16_t *mv = c->mb_mv + 64 * addr;
    for (int y = y4; y < y4 + h4; y++)
        for (int x = x4; x < x4 + w4; x++) {
            mv[4 * (4 * y + x)] = static_cast<int16_t>(mx);
            mv[4 * (4 * y + x) + 1] = static_cast<int16_t>(my);
        }
}

// Searches one partition (4x4 units) with its predictor; writes its vector.
int search_part(s264e_ctx *c, s264e_mb *mb, int x4, int y4, int w4, int h4, int shape)
{
    s264e_me *me = c->me;
    part pt;
    pt.px = 16 * mb->mb_x + 4 * x4;
    pt.py = 16 * mb->mb_y + 4 * y4;
    pt.w = 4 * w4;
    pt.h = 4 * h4;
    s264d_pmv_part(c->dview, &mb->dmb, x4, y4, w4, shape, pt.pmv);
    const int pcx = pt.pmv[0] >> 2, pcy = pt.pmv[1] >> 2;
    const window win = make_window(c, pt, pcx, pcy);
    int cand[6][2], n = 0;
    cand[n][0] = pcx;
    cand[n++][1] = pcy;
    cand[n][0] = 0;
    cand[n++][1] = 0;
    const int addr = mb->mb_addr;
    const int16_t *pre = c->mb_mv + 64 * addr + 4 * (4 * y4 + x4);  // the pre-analysis vector until overwritten
    cand[n][0] = pre[0] >> 2;
    cand[n++][1] = pre[1] >> 2;
    if (mb->avail & 2) {
        const int16_t *v = c->mb_mv + 64 * (addr - 1) + 4 * (4 * y4 + 3);
        cand[n][0] = v[0] >> 2;
        cand[n++][1] = v[1] >> 2;
    }
    if (mb->avail & 1) {
        const int16_t *v = c->mb_mv + 64 * (addr - c->mb_w) + 4 * (12 + x4);
        cand[n][0] = v[0] >> 2;
        cand[n++][1] = v[1] >> 2;
    }
    if (mb->avail & 64) {
        const int16_t *v = c->mb_mv + 64 * (addr - c->mb_w + 1) + 4 * 12;
        cand[n][0] = v[0] >> 2;
        cand[n++][1] = v[1] >> 2;
    }
    int iv[2];
    const int icost = search_int(me, pt, win, cand, n, iv);
    int v[2] = {4 * iv[0], 4 * iv[1]};
    // An exact whole-sample match leaves a sub-sample position nothing to
    // gain but vector bits.
    const int cost = me->best_sad == 0 ? icost : search_sub(me, pt, v);
    set_mv(c, addr, x4, y4, w4, h4, v[0], v[1]);
    return cost;
}

// Whether the chroma of the macroblock at its skip vector codes to
// nothing; leaves the prediction in pred_y, pred_cb, pred_cr.
bool skip_chroma_empty(s264e_ctx *c, s264e_mb *mb)
{
    const int px = 16 * mb->mb_x, py = 16 * mb->mb_y;
    s264d_mc_pred(c->ref, px, py, 16, 16, mb->skip_mv, mb->pred_y, mb->pred_cb, mb->pred_cr);
    const frmbuf &in = c->input->fb;
    const int co = (py / 2) * in.stride_c + px / 2;
    s264e_diff8x8(in.cb + co, mb->pred_cb, in.stride_c, 8, 8, mb->res_cb);
    s264e_diff8x8(in.cr + co, mb->pred_cr, in.stride_c, 8, 8, mb->res_cr);
    return s264e_chroma_codes_empty(mb);
}

}  // namespace

int s264e_pinter_create(s264e_ctx *c)
{
    c->me = static_cast<s264e_me *>(scmn_malloc_fast_align32(sizeof(s264e_me)));
    if (!c->me)
        return -1;
    memset(c->me, 0, sizeof *c->me);
    const int m = S264E_HPEL_MARGIN;
    c->me->hpel_stride = 16 * c->mb_w + 2 * m;
    const int size = c->me->hpel_stride * (16 * c->mb_h + 2 * m);
    for (int p = 0; p < 3; p++) {
        c->me->hpel_alloc[p] = static_cast<uint8_t *>(scmn_malloc_align32(size));
        if (!c->me->hpel_alloc[p])
            return -1;
        c->me->hpel[p] = c->me->hpel_alloc[p] + m * c->me->hpel_stride + m;
    }
    c->me->vtap = static_cast<int16_t *>(scmn_malloc_align32(static_cast<int>(sizeof(int16_t)) * (c->me->hpel_stride + 8)));
    return c->me->vtap ? 0 : -1;
}

void s264e_pinter_delete(s264e_ctx *c)
{
    if (!c->me)
        return;
    for (uint8_t *p : c->me->hpel_alloc)
        scmn_mfree_align32(p);
    scmn_mfree_align32(c->me->vtap);
    scmn_mfree_fast_align32(c->me);
    c->me = nullptr;
}

// The half-sample planes of the reference, for the quarter-sample search.
void s264e_me_prepare_ref(s264e_ctx *c)
{
    s264e_me *me = c->me;
    const frmbuf &f = c->ref->fb;
    const int m = S264E_HPEL_MARGIN, W = 16 * c->mb_w, H = 16 * c->mb_h, hs = me->hpel_stride;
    const int sy = f.stride_y;
    int16_t *vt = me->vtap + m + 2;  // vertical taps of the row, columns -m-2 .. W+m+2
    for (int y = -m; y < H + m; y++) {
        const uint8_t *r = f.y + y * sy;
        uint8_t *pb = me->hpel[0] + y * hs, *ph = me->hpel[1] + y * hs, *pj = me->hpel[2] + y * hs;
        for (int x = -m - 2; x < W + m + 3; x++)
            vt[x] = static_cast<int16_t>(tap6(r + x, sy));
        for (int x = -m; x < W + m; x++) {
            pb[x] = clip1((tap6(r + x, 1) + 16) >> 5);
            ph[x] = clip1((vt[x] + 16) >> 5);
            const int j = vt[x - 2] - 5 * vt[x - 1] + 20 * vt[x] + 20 * vt[x + 1] - 5 * vt[x + 2] + vt[x + 3];
            pj[x] = clip1((j + 512) >> 10);
        }
    }
}

// Pre-analysis of one P-picture macroblock: whole-sample small-diamond
// descent from the median of the neighbours' pre-analysis vectors; the
// vector goes into all 16 list-0 entries, the SAD is returned.
int s264e_pinter_analyze_pre(s264e_ctx *c, s264e_mb *mb)
{
    s264e_me *me = c->me;
    const frmbuf &in = c->input->fb;
    me->src = in.y;
    me->src_stride = in.stride_y;
    me->ref = c->ref;
    me->lambda = 0;
    const int addr = mb->mb_addr;
    part pt{16 * mb->mb_x, 16 * mb->mb_y, 16, 16, {0, 0}};
    int vx[3] = {0, 0, 0}, vy[3] = {0, 0, 0}, n = 0;
    auto take = [&](int a) {
        vx[n] = c->mb_mv[64 * a] >> 2;
        vy[n] = c->mb_mv[64 * a + 1] >> 2;
        n++;
    };
    if (mb->mb_x > 0)
        take(addr - 1);
    if (addr >= c->mb_w) {
        take(addr - c->mb_w);
        if (mb->mb_x + 1 < c->mb_w)
            take(addr - c->mb_w + 1);
    }
    auto med = [](int a, int b, int d) { return a > b ? (b > d ? b : (a > d ? d : a)) : (a > d ? a : (b > d ? d : b)); };
    const int cx = n == 3 ? med(vx[0], vx[1], vx[2]) : n ? vx[0] : 0;
    const int cy = n == 3 ? med(vy[0], vy[1], vy[2]) : n ? vy[0] : 0;
    const window win = make_window(c, pt, 0, 0);
    const int cand[2][2] = {{cx, cy}, {0, 0}};
    int iv[2];
    const int cost = search_int(me, pt, win, cand, 2, iv);
    set_mv(c, addr, 0, 0, 4, 4, 4 * iv[0], 4 * iv[1]);
    return cost;
}

void s264e_pinter_analyze(s264e_ctx *c, s264e_mb *mb)
{
    s264e_me *me = c->me;
    const frmbuf &in = c->input->fb;
    me->src = in.y;
    me->src_stride = in.stride_y;
    me->ref = c->ref;
    me->lambda = mb->lambda;
    const int addr = mb->mb_addr;
    int8_t *ref = c->mb_ref + 32 * addr;
    for (int b = 0; b < 16; b++) {
        ref[2 * b] = 0;
        ref[2 * b + 1] = -1;
    }
    int16_t *mv = c->mb_mv + 64 * addr;
    mb->skip_pred = 0;
    // 16x16.
    const int c16 = search_part(c, mb, 0, 0, 4, 4, 0);
    mb->cost_inter = c16;
    mb->mode_inter = MBT_P16x16;
    int16_t best_mv[64];
    memcpy(best_mv, mv, sizeof best_mv);
    // P_Skip: the skip vector is a 16x16 candidate (SATD, no MV cost). It
    // ends the analysis when its luma SAD is small and its chroma residual
    // codes to nothing, so that a skip never leaves a chroma error behind
    // for the following pictures to inherit.
    int sk[2];
    s264_get_skip_mv(c->dview, &mb->dmb, sk);
    mb->skip_mv[0] = static_cast<int16_t>(sk[0]);
    mb->skip_mv[1] = static_cast<int16_t>(sk[1]);
    {
        part pt{16 * mb->mb_x, 16 * mb->mb_y, 16, 16, {0, 0}};
        const window win = make_window(c, pt, 0, 0);
        if (inside(win, sk[0] >> 2, sk[1] >> 2)) {
            const uint8_t *src = src_at(me, pt);
            const int qx = 4 * pt.px + sk[0], qy = 4 * pt.py + sk[1];
            const int cost = satd_qpel(me, src, me->src_stride, qx, qy, 16, 16);
            if (cost < mb->cost_inter) {
                set_mv(c, addr, 0, 0, 4, 4, sk[0], sk[1]);
                memcpy(best_mv, mv, sizeof best_mv);
                mb->cost_inter = cost;
                mb->mode_inter = MBT_P16x16;
                const int thr = 25 << (mb->qp / 6);
                if (sad_qpel(me, src, me->src_stride, qx, qy, 16, 16, thr) <= thr && skip_chroma_empty(c, mb)) {
                    mb->mode_inter = MBT_PSKIP;
                    mb->skip_pred = 1;
                    return;
                }
            }
        }
    }
    s264e_mb_texture_test(c, mb);
    // Partitions: tried on a copy of the best vectors, kept when cheaper.
    struct shape_try {
        bool on;
        int type, n, shape;
        int8_t x4[4], y4[4], w4, h4;
    };
    const shape_try shapes[3] = {
        {mb->try_p16x8 != 0, MBT_P16x8, 2, 1, {0, 0}, {0, 2}, 4, 2},
        {mb->try_p8x16 != 0, MBT_P8x16, 2, 2, {0, 2}, {0, 0}, 2, 4},
        {mb->try_p8x8 != 0, MBT_P8x8, 4, 0, {0, 2, 0, 2}, {0, 0, 2, 2}, 2, 2},
    };
    for (const shape_try &s : shapes) {
        if (!s.on)
            continue;
        int sum = 0;
        for (int i = 0; i < s.n && sum < mb->cost_inter; i++)
            sum += search_part(c, mb, s.x4[i], s.y4[i], s.w4, s.h4, s.shape);
        if (sum < mb->cost_inter) {
            mb->cost_inter = sum;
            mb->mode_inter = s.type;
            memcpy(best_mv, mv, sizeof best_mv);
        } else {
            memcpy(mv, best_mv, sizeof best_mv);
        }
    }
    memcpy(mv, best_mv, sizeof best_mv);
    if (mb->mode_inter == MBT_P8x8)
        memset(mb->dmb.sub_type, 4, 4);
}

// Motion-compensated prediction of the chosen inter type into the
// reconstruction, and the residual.
// Motion-compensated prediction of inter type t into py (stride 16),
// pcb and pcr (stride 8) from the macroblock's vectors.
void s264e_inter_pred(s264e_ctx *c, const s264e_mb *mb, int t, uint8_t *py, uint8_t *pcb, uint8_t *pcr)
{
    const int16_t *mv = c->mb_mv + 64 * mb->mb_addr;
    const int bx = 16 * mb->mb_x, by = 16 * mb->mb_y;
    auto pred = [&](int x4, int y4, int w4, int h4) {
        const int16_t *v = mv + 4 * (4 * y4 + x4);
        s264d_mc_pred(c->ref, bx + 4 * x4, by + 4 * y4, 4 * w4, 4 * h4, v, py + 64 * y4 + 4 * x4, pcb + 16 * y4 + 2 * x4,
                      pcr + 16 * y4 + 2 * x4);
    };
    if (t == MBT_P16x8) {
        pred(0, 0, 4, 2);
        pred(0, 2, 4, 2);
    } else if (t == MBT_P8x16) {
        pred(0, 0, 2, 4);
        pred(2, 0, 2, 4);
    } else if (t == MBT_P8x8) {
        for (int k = 0; k < 4; k++)
            pred((k & 1) * 2, (k >> 1) * 2, 2, 2);
    } else {
        pred(0, 0, 4, 4);
    }
}

void s264e_pinter_pred(s264e_ctx *c, s264e_mb *mb)
{
    const int bx = 16 * mb->mb_x, by = 16 * mb->mb_y;
    const int t = mb->mb_type;
    if (!(t == MBT_PSKIP && mb->skip_pred))  // else the skip test made it
        s264e_inter_pred(c, mb, t, mb->pred_y, mb->pred_cb, mb->pred_cr);
    const frmbuf &r = c->recon->fb, &in = c->input->fb;
    uint8_t *ry = r.y + by * r.stride_y + bx;
    const int rco = (by / 2) * r.stride_c + bx / 2, ico = (by / 2) * in.stride_c + bx / 2;
    for (int y = 0; y < 16; y++)
        memcpy(ry + y * r.stride_y, mb->pred_y + 16 * y, 16);
    for (int y = 0; y < 8; y++) {
        memcpy(r.cb + rco + y * r.stride_c, mb->pred_cb + 8 * y, 8);
        memcpy(r.cr + rco + y * r.stride_c, mb->pred_cr + 8 * y, 8);
    }
    if (t == MBT_PSKIP) {
        memset(mb->nz_count, 0, sizeof mb->nz_count);
        s264e_clear16x16(16, mb->res_y);
        mb->cbp_luma = mb->cbp_chroma = 0;
        return;
    }
    s264e_diff16x16(in.y + by * in.stride_y + bx, mb->pred_y, in.stride_y, 16, 16, mb->res_y);
    s264e_diff8x8(in.cb + ico, mb->pred_cb, in.stride_c, 8, 8, mb->res_cb);
    s264e_diff8x8(in.cr + ico, mb->pred_cr, in.stride_c, 8, 8, mb->res_cr);
}
