// Macroblock analysis of the encoder: neighbour availability, the
// per-macroblock reset with its texture test, the Intra 16x16, Intra 4x4
// and chroma mode searches (the decoder's predictors, run in place on the
// reconstructed picture; luma costs are SATDs like the inter costs,
// chroma modes go by SAD), the intra/inter decision, and the prediction
// and residual of the chosen mode.
#include <stdlib.h>
#include <string.h>

#include <vidcodec/vcodec_shared_kernels.h>
#include <vornscmn/scmn.h>

#include "s264e_dsp.h"
#include "s264e_int.h"

// λ(QP) = max(1, round(2^((QP - 12) / 6))).
const int32_t s264e_lambda[52] = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,
                                  2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9,  10, 11, 13, 14,
                                  16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

namespace {

const int16_t kI4Threshold[52] = {0,    0,    0,    0,    0,    45,   121,  188,  248,  300,  346,  387,  424,
                                  457,  487,  516,  544,  571,  600,  631,  664,  700,  742,  788,  841,  901,
                                  968,  1045, 1132, 1229, 1337, 1459, 1593, 1742, 1905, 2085, 2282, 2496, 2729,
                                  2982, 3255, 3549, 3865, 4205, 4568, 4956, 5370, 5811, 6279, 6776, 7302, 7858};

// Intra luma costs are SATDs, the measure the inter candidates use.
inline int satd(const uint8_t *a, int sa, const uint8_t *b, int sb, int n)
{
    return s264e_dsp_default().satd(a, sa, b, sb, n, n);
}

void diff(const uint8_t *src, int ss, const uint8_t *pred, int ps, int16_t *out, int os, int n)
{
    if (n == 16)
        s264e_diff16x16(src, pred, ss, ps, os, out);
    else if (n == 8)
        s264e_diff8x8(src, pred, ss, ps, os, out);
    else
        s264e_diff4x4(src, pred, ss, ps, os, out);
}

struct planes {
    const uint8_t *sy, *scb, *scr;  // source macroblock
    int ss, ssc;
    uint8_t *ry, *rcb, *rcr;  // reconstruction macroblock
    int rs, rsc;
};

planes mb_planes(const s264e_ctx *c, const s264e_mb *mb)
{
    const frmbuf &i = c->input->fb, &r = c->recon->fb;
    planes p;
    p.ss = i.stride_y;
    p.ssc = i.stride_c;
    p.sy = i.y + 16 * mb->mb_y * p.ss + 16 * mb->mb_x;
    p.scb = i.cb + 8 * mb->mb_y * p.ssc + 8 * mb->mb_x;
    p.scr = i.cr + 8 * mb->mb_y * p.ssc + 8 * mb->mb_x;
    p.rs = r.stride_y;
    p.rsc = r.stride_c;
    p.ry = r.y + 16 * mb->mb_y * p.rs + 16 * mb->mb_x;
    p.rcb = r.cb + 8 * mb->mb_y * p.rsc + 8 * mb->mb_x;
    p.rcr = r.cr + 8 * mb->mb_y * p.rsc + 8 * mb->mb_x;
    return p;
}

}  // namespace

// Texture test: flat blocks are never split; otherwise the split against
// the dominant direction is not tried. Run by the inter analysis once it
// gets to the partitions (a skipped macroblock never needs it).
void s264e_mb_texture_test(const s264e_ctx *c, s264e_mb *mb)
{
    const planes p = mb_planes(c, mb);
    int s = 0, sq[4] = {0, 0, 0, 0};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const int v = p.sy[y * p.ss + x];
            s += v;
            sq[(y >> 3) * 2 + (x >> 3)] += v;
        }
    int d = 0, dq[4] = {0, 0, 0, 0};
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            const int v = p.sy[y * p.ss + x], q = (y >> 3) * 2 + (x >> 3);
            d += abs(v - (s >> 8));
            dq[q] += abs(v - (sq[q] >> 6));
        }
    if (d < 4000) {
        mb->try_p16x8 = mb->try_p8x16 = mb->try_p8x8 = 0;
        return;
    }
    const int h = abs(dq[0] - dq[1]) + abs(dq[2] - dq[3]), v = abs(dq[0] - dq[2]) + abs(dq[1] - dq[3]);
    if (h > v)
        mb->try_p16x8 = 0;
    else
        mb->try_p8x16 = 0;
}

namespace {

void mode_init(s264e_mb *mb)
{
    mb->cost_intra = mb->cost_inter = S264E_COST_MAX;
    mb->i4_threshold = kI4Threshold[mb->qp];
    mb->try_i4 = mb->try_p16x8 = mb->try_p8x16 = mb->try_p8x8 = mb->try_skip = 1;
    mb->mode_intra = mb->mode_inter = -1;
    mb->lambda = s264e_lambda[mb->qp];
}

// Intra 4x4 mode search order: after the first three, the refinements of
// the best mode so far.
const int8_t kI4Next[9][2] = {{5, 7}, {6, 8}, {-1, -1}, {-1, -1}, {-1, -1}, {4, -1}, {4, -1}, {3, -1}, {3, -1}};

// Intra 4x4: every block searched, coded and reconstructed in turn;
// stops (returning a cost of at least bound) once the running total
// reaches bound, the cost it would have to beat.
int analyze_i4(s264e_ctx *c, s264e_mb *mb, const planes &p, int bound)
{
    uint8_t *modes = c->mb_ipred + 16 * mb->mb_addr;
    const int lambda = mb->lambda;
    int total = 24 * lambda;
    for (int z = 0; z < 16; z++) {
        const int bx = s264e_blk_x(z), by = s264e_blk_y(z);
        const int av = mb->blk_avail[z];
        uint8_t *dst = p.ry + 4 * by * p.rs + 4 * bx;
        const uint8_t *src = p.sy + 4 * by * p.ss + 4 * bx;
        const int pm = s264e_pred_i4_mode(c, mb, z);
        int best = -1, best_cost = S264E_COST_MAX;
        auto eval = [&](int m) {
            if (m < 0 || s264_ipred_4x4_l(dst, p.rs, m, av))
                return;
            const int cost = satd(src, p.ss, dst, p.rs, 4) + (m == pm ? 0 : 4 * lambda);
            if (cost < best_cost) {
                best_cost = cost;
                best = m;
            }
        };
        eval(0);
        eval(1);
        eval(2);
        for (;;) {
            const int b = best;
            if (kI4Next[b][0] < 0)
                break;
            eval(kI4Next[b][0]);
            eval(kI4Next[b][1]);
            if (best == b)
                break;
        }
        modes[z] = static_cast<uint8_t>(best);
        s264_ipred_4x4_l(dst, p.rs, best, av);
        diff(src, p.ss, dst, p.rs, mb->res_y + 64 * by + 4 * bx, 16, 4);
        for (int y = 0; y < 4; y++)
            memcpy(mb->res_i4 + (4 * by + y) * 16 + 4 * bx, mb->res_y + (4 * by + y) * 16 + 4 * bx, 8);
        s264e_tqdqit_i4(c, mb, z);
        total += best_cost;
        if (total >= bound)
            return total;
    }
    return total;
}

void analyze_intra_luma(s264e_ctx *c, s264e_mb *mb, const planes &p)
{
    int best = -1, best_cost = S264E_COST_MAX;
    for (int m = 0; m < 4; m++) {
        if (s264_ipred_16x16_l(p.ry, p.rs, m, mb->avail_intra))
            continue;
        const int cost = satd(p.sy, p.ss, p.ry, p.rs, 16);
        if (cost < best_cost) {
            best_cost = cost;
            best = m;
        }
    }
    mb->ipred_16 = best;
    if (mb->cost_intra >= best_cost) {
        mb->cost_intra = best_cost;
        mb->mode_intra = MBT_I16x16;
    }
    if (mb->try_i4 && mb->i4_threshold < mb->cost_intra) {
        const int bound = mb->cost_intra < mb->cost_inter ? mb->cost_intra : mb->cost_inter;
        const int total = analyze_i4(c, mb, p, bound);
        if (total < mb->cost_intra) {
            mb->cost_intra = total;
            mb->mode_intra = MBT_I4x4;
        }
    }
}

void intra_chroma(s264e_mb *mb, const planes &p)
{
    int best = 0, best_cost = S264E_COST_MAX;
    for (int m = 0; m < 4; m++) {
        if (s264_ipred_8x8_c(p.rcb, p.rsc, m, mb->avail_intra) || s264_ipred_8x8_c(p.rcr, p.rsc, m, mb->avail_intra))
            continue;
        const int cost = s264e_sad8x8(p.scb, p.rcb, p.ssc, p.rsc) + s264e_sad8x8(p.scr, p.rcr, p.ssc, p.rsc);
        if (cost < best_cost) {
            best_cost = cost;
            best = m;
        }
    }
    mb->ipred_c = best;
    s264_ipred_8x8_c(p.rcb, p.rsc, best, mb->avail_intra);
    s264_ipred_8x8_c(p.rcr, p.rsc, best, mb->avail_intra);
    diff(p.scb, p.ssc, p.rcb, p.rsc, mb->res_cb, 8, 8);
    diff(p.scr, p.ssc, p.rcr, p.rsc, mb->res_cr, 8, 8);
}

}  // namespace

int s264e_pintra_create(s264e_ctx *c)
{
    c->ipred_scratch = scmn_malloc_align32(4);
    return c->ipred_scratch ? 0 : -1;
}

void s264e_pintra_delete(s264e_ctx *c)
{
    scmn_mfree_align32(c->ipred_scratch);
    c->ipred_scratch = nullptr;
}

// Predicted Intra 4x4 mode of block z (coding order): the smaller of the
// left and top modes, DC when either neighbour is missing.
int s264e_pred_i4_mode(const s264e_ctx *c, const s264e_mb *mb, int z)
{
    const uint8_t *modes = c->mb_ipred + 16 * mb->mb_addr;
    const int x = s264e_blk_x(z), y = s264e_blk_y(z);
    int a = -1, b = -1;
    if (x > 0)
        a = modes[s264e_zidx(x - 1, y)];
    else if (mb->avail_intra & 2)
        a = c->mb_ipred[16 * (mb->mb_addr - 1) + s264e_zidx(3, y)];
    if (y > 0)
        b = modes[s264e_zidx(x, y - 1)];
    else if (mb->avail_intra & 1)
        b = c->mb_ipred[16 * (mb->mb_addr - c->mb_w) + s264e_zidx(x, 3)];
    return (a < 0 || b < 0) ? 2 : (a < b ? a : b);
}

void s264e_mb_get_avail(s264e_ctx *c, s264e_mb *mb)
{
    const int addr = mb->mb_addr, w = c->mb_w;
    const uint16_t s = static_cast<uint16_t>(c->slice_num);
    auto same = [&](int n) { return c->mb_slice[n] == s; };
    int a = 0;
    if (mb->mb_x > 0 && same(addr - 1))
        a |= 2;
    if (addr - w >= 0 && same(addr - w))
        a |= 1;
    if (addr - w + 1 >= 0 && mb->mb_x + 1 != w && same(addr - w + 1))
        a |= 64;
    if (mb->mb_x > 0 && addr - w - 1 >= 0 && same(addr - w - 1))
        a |= 32;
    mb->avail = a;
    // constrained_intra_pred: only intra neighbours serve intra prediction.
    int ai = a;
    auto inter = [&](int n) { return !(c->mb_info[n] & (1 << 15)); };
    if ((ai & 1) && inter(addr - w))
        ai &= ~1;
    if ((ai & 2) && inter(addr - 1))
        ai &= ~2;
    if ((ai & 32) && inter(addr - w - 1))
        ai &= ~32;
    if ((ai & 64) && inter(addr - w + 1))
        ai &= ~64;
    mb->avail_intra = ai;
    for (int z = 0; z < 16; z++)
        mb->blk_avail[z] = static_cast<uint8_t>(s264_blk4_avail(s264e_blk_x(z), s264e_blk_y(z), ai));
    mb->dmb.mb_addr = static_cast<uint16_t>(addr);
    mb->dmb.mb_x = static_cast<uint16_t>(mb->mb_x);
    mb->dmb.mb_y = static_cast<uint16_t>(mb->mb_y);
    mb->dmb.avail = static_cast<uint16_t>(a);
    mb->dmb.avail_intra = static_cast<uint16_t>(ai);
}

int s264e_mb_analyze(s264e_ctx *c, s264e_mb *mb)
{
    const planes p = mb_planes(c, mb);
    mode_init(mb);
    uint8_t *modes = c->mb_ipred + 16 * mb->mb_addr;
    memset(modes, 2, 16);
    if (c->slice_type == 0 && !mb->intra_only)
        s264e_pinter_analyze(c, mb);
    if (mb->mode_inter != MBT_PSKIP)
        analyze_intra_luma(c, mb, p);
    // In a P picture an intra macroblock also pays for its longer mb_type
    // and mode syntax and for predicting from intra neighbours only
    // (constrained intra prediction), which SATDs do not see.
    const int pen = c->slice_type == 0 ? 32 * mb->lambda : 0;
    mb->mb_type = mb->cost_intra + pen >= mb->cost_inter ? mb->mode_inter : mb->mode_intra;
    if (mb->mb_type != MBT_I4x4)
        memset(modes, 2, 16);
    if (mb->mb_type >= MBT_PSKIP) {
        s264e_pinter_pred(c, mb);
        return 0;
    }
    memset(c->mb_ref + 32 * mb->mb_addr, -1, 32);
    memset(c->mb_mv + 64 * mb->mb_addr, 0, 128);
    if (mb->mb_type == MBT_I16x16) {
        s264_ipred_16x16_l(p.ry, p.rs, mb->ipred_16, mb->avail_intra);
        diff(p.sy, p.ss, p.ry, p.rs, mb->res_y, 16, 16);
    }
    intra_chroma(mb, p);
    return 0;
}
