// Motion estimation of the H.263 and MPEG-4 Visual encoders: vector
// predictors, an integer search on a cached SAD surface (the H.263 sorted
// small diamond with two branches, the MPEG-4 thresholds and diamond
// descent), a one-candidate half-sample step from a parabola fitted to
// the SAD surface, and the one-vector / four-vector choice.
#include <stdlib.h>

#include "venc_int.h"

namespace venc {

bool g_zero_vectors_only = false;

namespace {

constexpr int32_t kBig = 0x10000000;

const uint8_t kLambda[32] = {10, 13, 13, 13, 14, 15, 16, 17, 21, 24, 26, 27, 28, 28, 32, 35,
                             37, 39, 42, 42, 43, 43, 45, 47, 50, 55, 59, 61, 64, 70, 77, 78};

// Estimated bits of one half-sample difference component, index d + 32.
const uint8_t kMvBits[66] = {13, 13, 12, 12, 12, 12, 12, 12, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
                             10, 10, 10, 8,  8,  8,  7,  5,  4,  3,  1,  1,  3,  4,  5,  7,  8,  8,  8,  10, 10, 10,
                             11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 13, 13};

const int kDiamond[5][2] = {{0, 0}, {-1, 0}, {0, 1}, {1, 0}, {0, -1}};

struct dir {
    int dx, dy, next;
};
const dir kDirs[4] = {{0, -1, 3}, {1, 0, 0}, {0, 1, 1}, {-1, 0, 2}};

inline int mv_bits(int d) { return kMvBits[clampi(d, -32, 33) + 32]; }

int mv_cost(int sad, int qp, int dx, int dy) { return sad + kLambda[qp & 31] * (mv_bits(dx) + mv_bits(dy)); }

int median3(int a, int b, int c)
{
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    return c > mx ? mx : c < mn ? mn : c;
}

// Integer-vector SAD at absolute vector (x, y), through the cache.
int sad_at(me_ctx *e, int x, int y)
{
    if (x < -16 || x > 16 || y < -16 || y > 16)
        return kBig;
    int32_t &slot = e->cache[(y + 16) * 33 + x + 16];
    if (slot)
        return slot - 1;
    const int px = e->bx + x, py = e->by + y;
    int s;
    if (!e->outside && (px < 0 || py < 0 || px + e->size > e->width || py + e->size > e->height)) {
        s = kBig;
    } else {
        const uint8_t *r = e->ref + (ptrdiff_t)py * e->ref_stride + px;
        const uint8_t *src = e->src;
        s = e->size == 16 ? s263e_sad16x16(src, r, e->src_stride, e->ref_stride)
                          : s263e_sad8x8(src, r, e->src_stride, e->ref_stride);
    }
    slot = s + 1;
    return s;
}

struct best {
    int cx, cy;  // relative integer vector
    int sad, cost;
};

int rel_cost(me_ctx *e, int cx, int cy, int *sad)
{
    if (abs(e->px + cx) > 15 || abs(e->py + cy) > 15) {
        *sad = kBig;
        return kBig;
    }
    *sad = sad_at(e, e->px + cx, e->py + cy);
    if (*sad >= kBig)
        return kBig;
    return mv_cost(*sad, e->qp, 2 * cx, 2 * cy);
}

// One small-diamond step around b: the first point of lowest cost.
void diamond_step(me_ctx *e, best *b)
{
    best r = *b;
    for (int i = 1; i < 5; i++) {
        int s;
        const int c = rel_cost(e, b->cx + kDiamond[i][0], b->cy + kDiamond[i][1], &s);
        if (c < r.cost)
            r = {b->cx + kDiamond[i][0], b->cy + kDiamond[i][1], s, c};
    }
    *b = r;
}

best search_h263(me_ctx *e)
{
    best v{0, 0, 0, 0};
    v.cost = rel_cost(e, 0, 0, &v.sad);
    for (int iter = 0; iter < 64; iter++) {
        int cost[5], sad[5], order[5];
        for (int i = 0; i < 5; i++) {
            cost[i] = rel_cost(e, v.cx + kDiamond[i][0], v.cy + kDiamond[i][1], &sad[i]);
            order[i] = i;
        }
        for (int i = 1; i < 5; i++)  // stable insertion sort by cost
            for (int j = i; j > 0 && cost[order[j]] < cost[order[j - 1]]; j--) {
                const int t = order[j];
                order[j] = order[j - 1];
                order[j - 1] = t;
            }
        v.cost = cost[0];
        v.sad = sad[0];
        if (order[0] == 0)
            break;
        const int b = order[0], s = order[1];
        if (s == 0) {
            best a{v.cx + kDiamond[b][0], v.cy + kDiamond[b][1], sad[b], cost[b]};
            diamond_step(e, &a);
            v = a;
        } else {
            best a{v.cx + kDiamond[b][0], v.cy + kDiamond[b][1], sad[b], cost[b]};
            best c{v.cx + kDiamond[s][0], v.cy + kDiamond[s][1], sad[s], cost[s]};
            diamond_step(e, &a);
            diamond_step(e, &c);
            v = a.cost <= c.cost ? a : c;
        }
    }
    return v;
}

void descend_mpeg4(me_ctx *e, best *b)
{
    int start = 0, count = 4;
    for (int iter = 0; iter < 64; iter++) {
        int moved = -1;
        const best centre = *b;
        for (int i = 0; i < count; i++) {
            const int k = (start + i) & 3;
            int s;
            const int c = rel_cost(e, centre.cx + kDirs[k].dx, centre.cy + kDirs[k].dy, &s);
            if (c < b->cost) {
                *b = {centre.cx + kDirs[k].dx, centre.cy + kDirs[k].dy, s, c};
                moved = k;
            }
        }
        if (moved < 0)
            break;
        start = kDirs[moved].next;
        count = 3;
    }
}

// SAD of the half-sample candidate at half-sample offset (hx, hy) from
// the integer vector (x, y); kBig when it would read outside the allowed area.
int hpel_sad(const ctx *h, mbrec *m, me_ctx *e, int x, int y, int hx, int hy)
{
    const int X = 2 * (e->bx + x) + hx, Y = 2 * (e->by + y) + hy;
    if (!e->outside) {
        const int ix = X >> 1, iy = Y >> 1;
        if (ix < 0 || iy < 0 || ix + e->size + (X & 1) > e->width || iy + e->size + (Y & 1) > e->height)
            return kBig;
    }
    const int rc = h->codec == CODEC_MPEG4 ? h->rounding : 0;
    const int k = (X & 1) * 2 + (Y & 1);
    if (e->size == 16) {
        s263_mc_hpel16x16[k](h->ref->y, X, Y, rc, h->ref->stride_y, 16, m->hpel);
        return s263e_sad16x16(e->src, m->hpel, e->src_stride, 16);
    }
    s263_mc_hpel8x8[k](h->ref->y, X, Y, rc, h->ref->stride_y, 16, m->hpel);
    return s263e_sad8x8(e->src, m->hpel, e->src_stride, 16);
}

// Half-sample refinement of the integer result b; out: half-sample
// vector relative to 2 x the integer predictor.
void refine_half(const ctx *h, mbrec *m, me_ctx *e, const best &b, int out[2], int *sad, int *cost)
{
    out[0] = 2 * b.cx;
    out[1] = 2 * b.cy;
    *sad = b.sad;
    *cost = b.cost;
    const int x = e->px + b.cx, y = e->py + b.cy;
    const int s0 = sad_at(e, x, y), sl = sad_at(e, x - 1, y), sr = sad_at(e, x + 1, y);
    const int su = sad_at(e, x, y - 1), sd = sad_at(e, x, y + 1);
    if (s0 >= kBig || sl >= kBig || sr >= kBig || su >= kBig || sd >= kBig)
        return;
    const int dx = sl + sr - 2 * s0, dy = su + sd - 2 * s0;
    if (dx < 0 || dy < 0)
        return;
    const int gx = 2 * (sr - sl), gy = 2 * (sd - su);
    int hx = 0, hy = 0;
    if (dx) {
        if (gx > dx)
            hx = -1;
        else if (-gx > dx)
            hx = 1;
    }
    if (dy) {
        if (gy > dy)
            hy = -1;
        else if (-gy > dy)
            hy = 1;
    }
    if (!hx && !hy) {
        if (llabs((long long)gx * dy) < llabs((long long)gy * dx))
            hy = (long long)dy * gy > 0 ? -1 : 1;
        else
            hx = (long long)dx * gx > 0 ? -1 : 1;
    }
    // The half-sample candidate must stay in the vector range.
    if (abs(2 * x + hx) > 31 || 2 * y + hy > 31 || 2 * y + hy < -32 || 2 * x + hx < -32)
        return;
    const int hs = hpel_sad(h, m, e, x, y, hx, hy);
    if (hs >= kBig)
        return;
    const int hc = mv_cost(hs, e->qp, 2 * b.cx + hx, 2 * b.cy + hy);
    if (hc < b.cost) {
        out[0] += hx;
        out[1] += hy;
        *sad = hs;
        *cost = hc;
    }
}

void setup_block(ctx *h, mbrec *m, me_ctx *e, int blk)
{
    const int ox = blk < 0 ? 0 : (blk & 1) * 8, oy = blk < 0 ? 0 : (blk >> 1) * 8;
    e->size = blk < 0 ? 16 : 8;
    e->bx = 16 * m->col + ox;
    e->by = 16 * m->row + oy;
    e->src = m->src_y + (ptrdiff_t)oy * h->src_stride_y + ox;
    e->src_stride = h->src_stride_y;
    e->ref = h->ref->y;
    e->ref_stride = h->ref->stride_y;
    e->qp = m->qp;
    e->outside = h->codec == CODEC_MPEG4 || (h->opt & OPT_MV_OUTSIDE);
    e->width = h->width;
    e->height = h->height;
    memset(e->cache, 0, sizeof e->cache);
}

// Integer predictor: the half-sample predictor halved toward zero.
inline int half_toward_zero(int v) { return v / 2; }

struct result {
    int16_t mv[2];
    int sad, cost;
};

// One block (blk -1 the macroblock) with predictor pmv.
result search_block(ctx *h, mbrec *m, int blk, const int16_t pmv[2], const int16_t *mb_vec, bool *early)
{
    me_ctx *e = h->me;
    setup_block(h, m, e, blk);
    e->px = half_toward_zero(pmv[0]);
    e->py = half_toward_zero(pmv[1]);
    result r;
    int hv[2], sad, cost;
    if (h->codec == CODEC_H263) {
        best b = search_h263(e);
        // Zero-vector check.
        const int zs = sad_at(e, 0, 0);
        if (zs < kBig) {
            const int zc = mv_cost(zs, e->qp, -2 * e->px, -2 * e->py);
            if (zc < b.cost)
                b = {-e->px, -e->py, zs, zc};
        }
        refine_half(h, m, e, b, hv, &sad, &cost);
        if (!hv[0] && !hv[1]) {
            sad -= 100;
            cost -= 100;
        }
    } else {
        const int zs = sad_at(e, 0, 0);
        best b{-e->px, -e->py, zs, zs < kBig ? mv_cost(zs, e->qp, -2 * e->px, -2 * e->py) : kBig};
        const int skip_thr = blk < 0 ? 256 : -1, good = blk < 0 ? 512 : 128 * m->qp;
        if (blk < 0 && zs <= skip_thr) {
            *early = true;
            return {{0, 0}, zs, b.cost};
        }
        if (zs <= good) {
            return {{0, 0}, zs, b.cost};
        }
        int s;
        const int pc = rel_cost(e, 0, 0, &s);
        if (pc < b.cost)
            b = {0, 0, s, pc};
        if (blk < 0 && s <= 512) {
            return {{(int16_t)(2 * e->px), (int16_t)(2 * e->py)}, s, pc};
        }
        if (mb_vec) {
            const int cx = half_toward_zero(mb_vec[0]) - e->px, cy = half_toward_zero(mb_vec[1]) - e->py;
            const int c = rel_cost(e, cx, cy, &s);
            if (c < b.cost)
                b = {cx, cy, s, c};
        }
        descend_mpeg4(e, &b);
        refine_half(h, m, e, b, hv, &sad, &cost);
    }
    r.mv[0] = (int16_t)clampi(hv[0] + 2 * e->px, -32, 31);
    r.mv[1] = (int16_t)clampi(hv[1] + 2 * e->py, -32, 31);
    r.sad = sad;
    r.cost = cost;
    return r;
}

// Mean and spread of the four 8x8 SADs at integer vector (x, y).
bool four_worth(ctx *h, mbrec *m, int x, int y, int factor)
{
    int s[4];
    for (int k = 0; k < 4; k++) {
        setup_block(h, m, h->me, k);
        s[k] = sad_at(h->me, x, y);
        if (s[k] >= kBig)
            return false;
    }
    const int mean = (s[0] + s[1] + s[2] + s[3]) >> 2;
    long long v = 0;
    for (int k = 0; k < 4; k++)
        v += (long long)(mean - s[k]) * (mean - s[k]);
    return (long long)factor * mean < (v >> 2);
}

}  // namespace

void get_pmv(const ctx *h, const mbrec *m, int blk, bool, int16_t out[2])
{
    const int cols = h->cols, idx = m->idx;
    const int16_t (*own)[2] = h->mv[idx];
    const int16_t *l = nullptr, *u = nullptr, *ur = nullptr;
    const int av = m->avail;
    switch (blk) {
    case 0:
        if (av & AV_LEFT)
            l = h->mv[idx - 1][1];
        if (av & AV_ABOVE)
            u = h->mv[idx - cols][2];
        if (av & AV_ABOVE_RIGHT)
            ur = h->mv[idx - cols + 1][2];
        break;
    case 1:
        l = own[0];
        if (av & AV_ABOVE)
            u = h->mv[idx - cols][3];
        if (av & AV_ABOVE_RIGHT)
            ur = h->mv[idx - cols + 1][2];
        break;
    case 2:
        if (av & AV_LEFT)
            l = h->mv[idx - 1][3];
        u = own[0];
        ur = own[1];
        break;
    default:
        l = own[2];
        u = own[0];
        ur = own[1];
        break;
    }
    if (h->codec == CODEC_H263) {
        const int lx = l ? l[0] : 0, ly = l ? l[1] : 0;
        const int ux = u ? u[0] : lx, uy = u ? u[1] : ly;
        int rx, ry;
        if (ur)
            rx = ur[0], ry = ur[1];
        else if (m->col == cols - 1)
            rx = ry = 0;
        else
            rx = lx, ry = ly;
        out[0] = (int16_t)median3(lx, ux, rx);
        out[1] = (int16_t)median3(ly, uy, ry);
        return;
    }
    const int16_t *c[3] = {l, u, ur};
    int n = 0, only = 0;
    for (int i = 0; i < 3; i++)
        if (c[i])
            n++, only = i;
    if (n == 0) {
        out[0] = out[1] = 0;
    } else if (n == 1) {
        out[0] = c[only][0];
        out[1] = c[only][1];
    } else {
        int v[3][2];
        for (int i = 0; i < 3; i++)
            v[i][0] = c[i] ? c[i][0] : 0, v[i][1] = c[i] ? c[i][1] : 0;
        out[0] = (int16_t)median3(v[0][0], v[1][0], v[2][0]);
        out[1] = (int16_t)median3(v[0][1], v[1][1], v[2][1]);
    }
}

int me_analyze(ctx *h, mbrec *m, bool *early)
{
    *early = false;
    int16_t(*mv)[2] = h->mv[m->idx];
    memset(mv, 0, sizeof h->mv[m->idx]);
    int16_t pmv[2];
    get_pmv(h, m, 0, false, pmv);
    if (g_zero_vectors_only) {
        setup_block(h, m, h->me, -1);
        m->type = T_INTER;
        return sad_at(h->me, 0, 0);
    }
    const bool four_allowed = h->codec == CODEC_MPEG4 || (h->opt & OPT_4MV);
    bool try_four = false;
    if (four_allowed && h->codec == CODEC_H263)
        try_four = four_worth(h, m, half_toward_zero(pmv[0]), half_toward_zero(pmv[1]), 100);
    result one = search_block(h, m, -1, pmv, nullptr, early);
    for (int k = 0; k < 4; k++)
        mv[k][0] = one.mv[0], mv[k][1] = one.mv[1];
    m->type = one.cost < kBig ? T_INTER : T_INTRA;
    if (*early) {
        for (int k = 0; k < 4; k++)
            mv[k][0] = mv[k][1] = 0;
        m->type = T_INTER;
        return one.sad;
    }
    if (four_allowed && h->codec == CODEC_MPEG4)
        try_four = four_worth(h, m, one.mv[0] >> 1, one.mv[1] >> 1, m->qp);
    if (!try_four || one.cost >= kBig)
        return one.cost >= kBig ? kBig : one.sad;
    int sum_cost = 0, sum_sad = 0;
    for (int k = 0; k < 4; k++) {
        int16_t bp[2];
        get_pmv(h, m, k, false, bp);
        bool dummy = false;
        const result r = search_block(h, m, k, bp, h->codec == CODEC_MPEG4 ? one.mv : nullptr, &dummy);
        if (r.cost >= kBig) {
            sum_cost = kBig;
            break;
        }
        mv[k][0] = r.mv[0];
        mv[k][1] = r.mv[1];
        sum_cost += r.cost;
        sum_sad += r.sad;
    }
    const int margin = h->codec == CODEC_H263 ? 200 : 0;
    if (sum_cost < kBig && one.cost > sum_cost + margin) {
        m->type = T_INTER4V;
        return sum_sad;
    }
    for (int k = 0; k < 4; k++)
        mv[k][0] = one.mv[0], mv[k][1] = one.mv[1];
    m->type = T_INTER;
    return one.sad;
}

}  // namespace venc
