// Motion estimation of the H.263 and MPEG-4 Visual encoders: vector
// predictors, an integer search on a cached SAD surface (the H.263 sorted
// small diamond with two branches, the MPEG-4 thresholds and diamond
// descent), a one-candidate half-sample step from a parabola fitted to
// the SAD surface, and the one-vector / four-vector choice.
#include <stdlib.h>

#include "venc_int.h"

namespace venc {

// When set, me_analyze runs no search: it leaves the macroblock's vectors at zero, marks it inter
// and returns the SAD at (0, 0).
bool g_zero_vectors_only = false;

namespace {

// Marks a position that cannot be used. It lies far above the largest 16x16 SAD (256 * 255 =
// 65280), and kBig + 1 still fits the int32_t cache slot.
constexpr int32_t kBig = 0x10000000;

// Cost of one vector bit in SAD units, indexed by quantizer.
const uint8_t kLambda[32] = {10, 13, 13, 13, 14, 15, 16, 17, 21, 24, 26, 27, 28, 28, 32, 35,
                             37, 39, 42, 42, 43, 43, 45, 47, 50, 55, 59, 61, 64, 70, 77, 78};

// Estimated bits of one half-sample difference component, index d + 32.
const uint8_t kMvBits[66] = {13, 13, 12, 12, 12, 12, 12, 12, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
                             10, 10, 10, 8,  8,  8,  7,  5,  4,  3,  1,  1,  3,  4,  5,  7,  8,  8,  8,  10, 10, 10,
                             11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 12, 12, 12, 12, 12, 12, 13, 13};

// The centre must stay at index 0: search_h263 recognises "no move" by that index, and
// diamond_step starts its loop at 1 to skip it.
const int kDiamond[5][2] = {{0, 0}, {-1, 0}, {0, 1}, {1, 0}, {0, -1}};

struct dir {
    int dx, dy, next;
};
// next is where the following round starts. Three directions from there leave out the one leading
// back: after moving up (index 0) the round tests 3, 0, 1 and skips 2, down.
const dir kDirs[4] = {{0, -1, 3}, {1, 0, 0}, {0, 1, 1}, {-1, 0, 2}};

inline int mv_bits(int d) { return kMvBits[clampi(d, -32, 33) + 32]; }

// dx and dy are half-sample differences from the predictor. With qp 5 (weight 15), SAD 1000 and
// difference (4, 0), the cost is 1000 + 15 * (5 + 1) = 1090.
int mv_cost(int sad, int qp, int dx, int dy) { return sad + kLambda[qp & 31] * (mv_bits(dx) + mv_bits(dy)); }

int median3(int a, int b, int c)
{
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    return c > mx ? mx : c < mn ? mn : c;
}

// Integer-vector SAD at absolute vector (x, y), through the cache.
int sad_at(me_ctx *e, int x, int y)
{
    // The cache covers 33 x 33 vectors, so this range check also keeps the index below in bounds.
    if (x < -16 || x > 16 || y < -16 || y > 16)
        return kBig;
    // A slot holds SAD + 1, so that 0 can mean "not computed yet" even when a perfect match gives
    // SAD 0. Unusable positions are cached the same way.
    int32_t &slot = e->cache[(y + 16) * 33 + x + 16];
    if (slot)
        return slot - 1;
    const int px = e->bx + x, py = e->by + y;
    int s;
    // Without outside vectors the whole block must lie inside the picture. With them no check is
    // made, so the reference plane needs readable samples around its edges.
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
    // The search stops at 15, one short of the cache window, so that refine_half can still look up
    // all four neighbours of any result.
    if (abs(e->px + cx) > 15 || abs(e->py + cy) > 15) {
        *sad = kBig;
        return kBig;
    }
    *sad = sad_at(e, e->px + cx, e->py + cy);
    if (*sad >= kBig)
        return kBig;
    // Offsets are doubled because mv_cost counts in half samples.
    return mv_cost(*sad, e->qp, 2 * cx, 2 * cy);
}

// One small-diamond step around b: the first point of lowest cost.
void diamond_step(me_ctx *e, best *b)
{
    // b stays unchanged until the loop ends, so all four neighbours are measured from the same
    // centre. The strict comparison below keeps the earlier point on a tie.
    best r = *b;
    for (int i = 1; i < 5; i++) {
        int s;
        const int c = rel_cost(e, b->cx + kDiamond[i][0], b->cy + kDiamond[i][1], &s);
        if (c < r.cost)
            r = {b->cx + kDiamond[i][0], b->cy + kDiamond[i][1], s, c};
    }
    *b = r;
}

// Starts at the predictor and moves until the centre is cheapest. Each further round strictly
// lowers the cost, and 64 rounds are the upper limit. Positions visited twice cost only a cache
// lookup.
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
        // Stability matters: on equal cost the centre keeps first place, which ends the search
        // instead of drifting over a flat surface.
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
        // If the centre is second best, only the best neighbour is worth following. Otherwise two
        // neighbours beat the centre, and both are extended by one step before the cheaper is
        // kept.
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
        // Candidates are offsets from this copy, since b already changes inside the loop when a
        // better one is found.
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
    // Absolute picture position in half samples; the low bit tells whether that axis needs
    // interpolation.
    const int X = 2 * (e->bx + x) + hx, Y = 2 * (e->by + y) + hy;
    if (!e->outside) {
        const int ix = X >> 1, iy = Y >> 1;
        // An odd coordinate reads one more sample. With width 176, a 16-wide block at X = 321
        // needs columns 160 to 176, so it is refused.
        if (ix < 0 || iy < 0 || ix + e->size + (X & 1) > e->width || iy + e->size + (Y & 1) > e->height)
            return kBig;
    }
    const int rc = h->codec == CODEC_MPEG4 ? h->rounding : 0;
    // Selects the interpolator: 0 full-sample, 1 vertical half, 2 horizontal half, 3 both.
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
    // The integer result is stored first, so each early return below leaves valid output.
    out[0] = 2 * b.cx;
    out[1] = 2 * b.cy;
    *sad = b.sad;
    *cost = b.cost;
    const int x = e->px + b.cx, y = e->py + b.cy;
    const int s0 = sad_at(e, x, y), sl = sad_at(e, x - 1, y), sr = sad_at(e, x + 1, y);
    const int su = sad_at(e, x, y - 1), sd = sad_at(e, x, y + 1);
    // The parabola needs all five points; if one is unusable the integer vector stands.
    if (s0 >= kBig || sl >= kBig || sr >= kBig || su >= kBig || sd >= kBig)
        return;
    // Second differences of the SAD along each axis. A negative one means the surface has no
    // minimum there to fit.
    const int dx = sl + sr - 2 * s0, dy = su + sd - 2 * s0;
    if (dx < 0 || dy < 0)
        return;
    // An axis moves when the fitted minimum is more than a quarter sample away. With s0 = 100, sl
    // = 180, sr = 120: dx = 100 and gx = -120, so -gx > dx and hx = 1 (minimum at +0.3).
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
    // If neither axis passes, the one with the larger relative offset is tried anyway, so a
    // candidate always exists; a fully symmetric surface gives (1, 0). The products can exceed 32
    // bits, hence long long.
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

// Points the shared context at the macroblock (blk < 0) or at one 8x8 block, where bit 0 of blk is
// the column and bit 1 the row. It does not set px and py: callers that use relative vectors must
// do so afterwards.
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
    // Cached SADs belong to one block position and size, so they must be dropped on every change
    // of block.
    memset(e->cache, 0, sizeof e->cache);
}

// Integer predictor: the half-sample predictor halved toward zero.
inline int half_toward_zero(int v) { return v / 2; }

// mv is an absolute vector in half samples, unlike the relative vectors used during the search.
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
        int32_t v[2] = {b.cx, b.cy}, bs = b.sad;
        // The zero vector may be far from the path of the search, so it is tested separately
        // before refinement.
        b.cost = s263e_check_zero_mv(e, v, &bs, b.cost);
        b = {v[0], v[1], bs, b.cost};
        refine_half(h, m, e, b, hv, &sad, &cost);
        // hv is relative, so zero here means the vector equals the rounded predictor. Such a
        // result is favoured by 100 in both SAD and cost.
        if (!hv[0] && !hv[1]) {
            sad -= 100;
            cost -= 100;
        }
    } else {
        const int zs = sad_at(e, 0, 0);
        // The absolute zero vector, written relative to the predictor.
        best b{-e->px, -e->py, zs, zs < kBig ? mv_cost(zs, e->qp, -2 * e->px, -2 * e->py) : kBig};
        const int skip_thr = blk < 0 ? 256 : -1, good = blk < 0 ? 512 : 128 * m->qp;
        // Only the whole macroblock can end the analysis early, at an average difference of at
        // most 1 per sample (256 / 256).
        if (blk < 0 && zs <= skip_thr) {
            *early = true;
            return {{0, 0}, zs, b.cost};
        }
        // Zero is accepted without further search up to 512 for a macroblock, or 128 * qp for an
        // 8x8 block, for example 1280 at qp 10.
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
        // For 8x8 blocks the macroblock's own vector is a third starting point beside zero and the
        // predictor.
        if (mb_vec) {
            const int cx = half_toward_zero(mb_vec[0]) - e->px, cy = half_toward_zero(mb_vec[1]) - e->py;
            const int c = rel_cost(e, cx, cy, &s);
            if (c < b.cost)
                b = {cx, cy, s, c};
        }
        descend_mpeg4(e, &b);
        refine_half(h, m, e, b, hv, &sad, &cost);
    }
    // Back to an absolute vector, limited to -16 to 15.5 samples.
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
        // This overwrites the shared context, so no search may be in progress when four_worth is
        // called.
        setup_block(h, m, h->me, k);
        s[k] = sad_at(h->me, x, y);
        if (s[k] >= kBig)
            return false;
    }
    const int mean = (s[0] + s[1] + s[2] + s[3]) >> 2;
    long long v = 0;
    for (int k = 0; k < 4; k++)
        v += (long long)(mean - s[k]) * (mean - s[k]);
    // True when the variance of the four SADs exceeds factor * mean. For 100, 300, 500, 700 the
    // mean is 400 and the variance 50000, so factor 100 (40000) passes.
    return (long long)factor * mean < (v >> 2);
}

}  // namespace

void get_pmv(const ctx *h, const mbrec *m, int blk, bool, int16_t out[2])
{
    int32_t pos[12], nb[12];
    // For blk 0 only the first three entries are filled, and only those are read below.
    s263e_get_mb_mvp_pos(m->idx, m->avail, h->cols, blk == 0, pos, nb);
    const int32_t *p = pos + 3 * (blk > 0 ? blk : 0), *b = nb + 3 * (blk > 0 ? blk : 0);
    const int16_t *mv = &h->mv[0][0][0];
    if (h->codec == CODEC_MPEG4) {
        s263e_get_mvp_blk(mv, p, b, out);
        return;
    }
    // H.263: a missing left vector is (0, 0), a missing above or
    // above-right one the left vector, (0, 0) above-right in the last
    // column.
    auto at = [&](int k, int c) { return mv[(4 * p[k] + b[k]) * 2 + c]; };
    const int lx = p[0] >= 0 ? at(0, 0) : 0, ly = p[0] >= 0 ? at(0, 1) : 0;
    const int ux = p[1] >= 0 ? at(1, 0) : lx, uy = p[1] >= 0 ? at(1, 1) : ly;
    int rx, ry;
    if (p[2] >= 0)
        rx = at(2, 0), ry = at(2, 1);
    else if (m->col == h->cols - 1)
        rx = ry = 0;
    else
        rx = lx, ry = ly;
    out[0] = (int16_t)median3(lx, ux, rx);
    out[1] = (int16_t)median3(ly, uy, ry);
}

// Chooses the macroblock type, stores its four vectors in h->mv and returns the SAD of the choice,
// or kBig with T_INTRA when no usable vector was found.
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
    // H.263 judges the four-vector split at the predictor, before the search; MPEG-4 does it
    // later, at the vector found.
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
    // The shift rounds down, so -32 to 31 becomes -16 to 15, inside the cache window.
    if (four_allowed && h->codec == CODEC_MPEG4)
        try_four = four_worth(h, m, one.mv[0] >> 1, one.mv[1] >> 1, m->qp);
    if (!try_four || one.cost >= kBig)
        return one.cost >= kBig ? kBig : one.sad;
    int sum_cost = 0, sum_sad = 0;
    for (int k = 0; k < 4; k++) {
        int16_t bp[2];
        // Predictors of blocks 1 to 3 read vectors of earlier blocks of this macroblock, so each
        // result must be stored before the next turn.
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
    // Four vectors must win by more than 200 in H.263: against a cost of 3000 their sum must be
    // below 2800.
    const int margin = h->codec == CODEC_H263 ? 200 : 0;
    if (sum_cost < kBig && one.cost > sum_cost + margin) {
        m->type = T_INTER4V;
        return sum_sad;
    }
    // The loop has overwritten some or all entries, so the single vector is put back.
    for (int k = 0; k < 4; k++)
        mv[k][0] = one.mv[0], mv[k][1] = one.mv[1];
    m->type = T_INTER;
    return one.sad;
}

}  // namespace venc

using namespace venc;

// vec is relative to the predictor in e, and setup_block must have run for the block. On a tie or
// an unusable zero position, vec and best_sad stay unchanged and the old cost is returned.
int s263e_check_zero_mv(s263e_pinter *e, int32_t vec[2], int32_t *best_sad, int32_t cost)
{
    const int zs = sad_at(e, 0, 0);
    if (zs >= kBig)
        return cost;
    const int zc = mv_cost(zs, e->qp, -2 * e->px, -2 * e->py);
    if (zc >= cost)
        return cost;
    vec[0] = -e->px;
    vec[1] = -e->py;
    *best_sad = zs;
    return zc;
}

// A second name for the same code. The alias refers to an unmangled symbol, so the function needs
// C linkage.
int smp4ve_check_zero_mv(s263e_pinter *, int32_t *, int32_t *, int32_t) __attribute__((alias("s263e_check_zero_mv")));

// With cols = 11, macroblock 24 has neighbours 23, 13 and 14. If one_vector is set, only the first
// three entries of pos and blk are written.
void s263e_get_mb_mvp_pos(int mb_num, int avail, int cols, int one_vector, int32_t *pos, int32_t *blk)
{
    const int left = avail & AV_LEFT ? mb_num - 1 : -1, up = avail & AV_ABOVE ? mb_num - cols : -1,
              up_right = avail & AV_ABOVE_RIGHT ? mb_num - cols + 1 : -1;
    // Per block: (macroblock, block) of the left, above and above-right
    // candidates (H.263 Annex F, ISO/IEC 14496-2 7.6.5); -1 for a
    // neighbouring macroblock that is not available.
    const int32_t m[4][3] = {{left, up, up_right}, {mb_num, up, up_right}, {left, mb_num, mb_num},
                             {mb_num, mb_num, mb_num}};
    // Blocks are numbered 0, 1 in the top row and 2, 3 below, so the left neighbour of block 0 is
    // block 1 of the macroblock to the left.
    static const int8_t kBlk[4][3] = {{1, 2, 2}, {0, 3, 2}, {3, 0, 1}, {2, 0, 1}};
    const int n = one_vector ? 1 : 4;
    for (int k = 0; k < n; k++)
        for (int i = 0; i < 3; i++) {
            pos[3 * k + i] = m[k][i];
            blk[3 * k + i] = m[k][i] >= 0 ? kBlk[k][i] : -1;
        }
}

void s263e_get_mvp_blk(const int16_t *mv, const int32_t pos[3], const int32_t blk[3], int16_t out[2])
{
    int v[3][2] = {{0, 0}, {0, 0}, {0, 0}}, n = 0, only = 0;
    for (int i = 0; i < 3; i++)
        if (pos[i] >= 0) {
            v[i][0] = mv[(4 * pos[i] + blk[i]) * 2];
            v[i][1] = mv[(4 * pos[i] + blk[i]) * 2 + 1];
            n++;
            only = i;
        }
    // A single available candidate is used as it is. Otherwise missing ones count as zero: 6,
    // missing, 10 gives 6, and none at all gives 0.
    for (int c = 0; c < 2; c++)
        out[c] = (int16_t)(n == 1 ? v[only][c] : median3(v[0][c], v[1][c], v[2][c]));
}

// Estimates a SAD from count samples on the diagonal, one per row, scaled by weight.
int s263e_sad(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b, int weight, int count)
{
    int s = 0;
    for (int i = 0; i < count; i++)
        s += abs(b[i * stride_b + i] - a[i * stride_a + i]);
    return weight * s;
}

int smp4ve_sad(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b, int width, int height)
{
    int s = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            s += abs(a[y * stride_a + x] - b[y * stride_b + x]);
    return s;
}
