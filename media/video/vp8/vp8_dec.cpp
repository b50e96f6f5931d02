// VP8 decoder (RFC 6386): frame header, modes and motion vectors,
// tokens, reconstruction, loop filter, reference frames, and the
// row-parallel path for frames with several token partitions.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <new>

#include <android/log.h>
#include <vidcodec/svp8d.h>
#include <vornscmn/scmn.h>

#include "vp8_dsp.h"
#include "vp8_internal.h"
#include "vp8_tables.h"

namespace vp8 {
namespace {

// ---------------------------------------------------------------- bool decoder

struct BoolDec {
    const uint8_t *p = nullptr, *end = nullptr;
    uint64_t value = 0;
    int count = 0;  // bits in value beyond the top 8
    uint32_t range = 255;

    void init(const uint8_t *data, size_t n)
    {
        p = data;
        end = data + n;
        value = 0;
        count = -8;
        range = 255;
        fill();
    }
    void fill()
    {
        int shift = 64 - 8 - (count + 8);
        while (shift >= 0) {
            count += 8;
            if (p < end)
                value |= (uint64_t)*p++ << shift;  // past the end: zeros
            shift -= 8;
        }
    }
    int read(int prob)
    {
        const uint32_t split = 1 + (((range - 1) * (uint32_t)prob) >> 8);
        if (count < 0)
            fill();
        const uint64_t big = (uint64_t)split << 56;
        int bit;
        if (value >= big) {
            range -= split;
            value -= big;
            bit = 1;
        } else {
            range = split;
            bit = 0;
        }
        const int shift = __builtin_clz(range) - 24;
        range <<= shift;
        value <<= shift;
        count -= shift;
        return bit;
    }
    int bit() { return read(128); }
    int lit(int n)
    {
        int v = 0;
        while (n--)
            v = (v << 1) | bit();
        return v;
    }
    int signed_lit(int n)
    {
        const int v = lit(n);
        return bit() ? -v : v;
    }
    // tree: leaves are -value (0 as 0; index 0 is only ever the root)
    int tree(const int8_t *t, const uint8_t *probs, int start = 0)
    {
        int i = start;
        while ((i = t[i + read(probs[i >> 1])]) > 0) {
        }
        return -i;
    }
};

// ---------------------------------------------------------------- constants

enum { DC_PRED, V_PRED, H_PRED, TM_PRED, B_PRED, NEARESTMV, NEARMV, ZEROMV, NEWMV, SPLITMV };
enum { B_DC, B_TM, B_VE, B_HE, B_LD, B_RD, B_VR, B_VL, B_HD, B_HU };
enum { LEFT4, ABOVE4, ZERO4, NEW4 };

const int8_t kYmodeTree[8] = {-DC_PRED, 2, 4, 6, -V_PRED, -H_PRED, -TM_PRED, -B_PRED};
const int8_t kKfYmodeTree[8] = {-B_PRED, 2, 4, 6, -DC_PRED, -V_PRED, -H_PRED, -TM_PRED};
const int8_t kUvModeTree[6] = {-DC_PRED, 2, -V_PRED, 4, -H_PRED, -TM_PRED};
const int8_t kBmodeTree[18] = {-B_DC, 2, -B_TM, 4, -B_VE, 6, 8, 12, -B_HE, 10, -B_RD, -B_VR, -B_LD, 14, -B_VL, 16, -B_HD, -B_HU};
const int8_t kSegTree[6] = {2, 4, -0, -1, -2, -3};
const int8_t kMvRefTree[8] = {-ZEROMV, 2, -NEARESTMV, 4, -NEARMV, 6, -NEWMV, -SPLITMV};
const int8_t kSplitTree[6] = {-3, 2, -2, 4, -0, -1};
const int8_t kSubMvTree[6] = {-LEFT4, 2, -ABOVE4, 4, -ZERO4, -NEW4};
const int8_t kSmallMvTree[14] = {2, 8, 4, 6, -0, -1, -2, -3, 10, 12, -4, -5, -6, -7};

const uint8_t kKfYmodeProbs[4] = {145, 156, 163, 128};
const uint8_t kKfUvModeProbs[3] = {142, 114, 183};
const uint8_t kYmodeProbs[4] = {112, 86, 140, 37};
const uint8_t kUvModeProbs[3] = {162, 101, 204};
const uint8_t kBmodeProbs[9] = {120, 90, 79, 133, 87, 85, 80, 111, 151};
const uint8_t kSplitProbs[3] = {110, 111, 150};
const uint8_t kSubMvProbs[5][3] = {{147, 136, 18}, {106, 145, 1}, {179, 121, 1}, {223, 1, 34}, {208, 1, 1}};
const uint8_t kModeContexts[6][4] = {{7, 1, 1, 143},   {14, 18, 14, 107},   {135, 64, 57, 68},
                                     {60, 56, 128, 65}, {159, 134, 128, 34}, {234, 188, 128, 28}};
const uint8_t kMvDefault[2][19] = {
    {162, 128, 225, 146, 172, 147, 214, 39, 156, 128, 129, 132, 75, 145, 178, 206, 239, 254, 254},
    {164, 128, 204, 170, 119, 235, 140, 230, 228, 128, 130, 130, 74, 148, 180, 203, 236, 254, 254}};
const uint8_t kMvUpdate[2][19] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252, 254, 254},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254, 254, 254}};
const uint8_t kSplits[4][16] = {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
                                {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1},
                                {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3},
                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
const int kSplitCount[4] = {2, 2, 4, 16};
const uint8_t kBands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
const uint8_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
const uint8_t kCat3[] = {173, 148, 140, 0};
const uint8_t kCat4[] = {176, 155, 140, 135, 0};
const uint8_t kCat5[] = {180, 157, 141, 134, 130, 0};
const uint8_t kCat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};

const int kBorderY = 32, kBorderC = 16;
const int kMaxCores = 8;

// ---------------------------------------------------------------- records

struct Mv {
    int16_t row, col;
};
inline bool mv_eq(Mv a, Mv b) { return a.row == b.row && a.col == b.col; }
inline bool mv_zero(Mv a) { return !a.row && !a.col; }

struct MbInfo {
    uint8_t ymode, uvmode, ref, segment, skip, has_y2, coded;  // coded: any coefficient
    uint8_t bmodes[16];
    Mv mv;
    Mv bmv[16];
};

struct Entropy {
    uint8_t coef[4][8][3][11];
    uint8_t ymode[4], uvmode[3];
    uint8_t mv[2][19];
};

struct Frame {
    uint8_t *alloc[3];
    uint8_t *plane[3];
    int stride[3];
    int w[3], h[3];  // aligned plane sizes
    int refs;
};

struct Dequant {
    int16_t y1[2], y2[2], uv[2];
};

struct Ctx;

// Per-thread macroblock state.
struct Mbd {
    int16_t coeffs[25][16];
    uint8_t left_ctx[9];
};

class Workers;

}  // namespace
}  // namespace vp8

struct svp8d_ctx {
    uint32_t tag;
    svp8d_ctx *self;
    int32_t create_params[5];
    int affinity;
    vp8::Ctx *d;
    vp8::Workers *workers;
    int initialised;
    int core_count;
};

namespace vp8 {
namespace {

struct Ctx {
    // stream geometry
    int width = 0, height = 0, mb_cols = 0, mb_rows = 0;
    int alloc_w = 0, alloc_h = 0;
    Frame fb[4] = {};
    int new_fb = 0, last_fb = 1, golden_fb = 2, altref_fb = 3;
    MbInfo *mi_alloc = nullptr;
    MbInfo *mi = nullptr;  // first real record; stride mb_cols + 1
    int mi_stride = 0;
    uint8_t *above_ctx = nullptr;  // 9 per column
    std::atomic<int> *row_done = nullptr;

    // frame header
    int key = 0, version = 0, show = 0;
    int bilinear = 0, full_pixel = 0;
    int filter_type = 0, filter_level = 0, sharpness = 0;
    int seg_enabled = 0, seg_update_map = 0, seg_abs = 0;
    uint8_t seg_probs[3] = {255, 255, 255};
    int8_t seg_q[4] = {}, seg_lf[4] = {};
    int lf_delta_enabled = 0;
    int8_t ref_lf_delta[4] = {}, mode_lf_delta[4] = {};
    int nparts = 1;
    BoolDec parts[8];
    int base_q = 0, dq_delta[5] = {};  // y1dc y2dc y2ac uvdc uvac
    Dequant dq[4];
    int refresh_golden = 0, refresh_altref = 0, refresh_last = 0;
    int copy_golden = 0, copy_altref = 0;
    int sign_bias[4] = {};
    int refresh_entropy = 1;
    int skip_enabled = 0, prob_skip = 0, prob_intra = 0, prob_last = 0, prob_golden = 0;
    Entropy fc, saved_fc;
    int have_key = 0;
    int output_count = 0;
    const uint8_t *data_end = nullptr;
};

// ---------------------------------------------------------------- frame memory

void frame_free(Frame *f)
{
    for (int i = 0; i < 3; i++)
        scmn_mfree_align32(f->alloc[i]);
    memset(f, 0, sizeof *f);
}

bool frame_alloc(Frame *f, int aw, int ah)
{
    memset(f, 0, sizeof *f);
    for (int i = 0; i < 3; i++) {
        const int b = i ? kBorderC : kBorderY;
        const int w = i ? aw / 2 : aw, h = i ? ah / 2 : ah;
        f->stride[i] = w + 2 * b;
        f->w[i] = w;
        f->h[i] = h;
        f->alloc[i] = (uint8_t *)scmn_malloc_align32(f->stride[i] * (h + 2 * b));
        if (!f->alloc[i]) {
            frame_free(f);
            return false;
        }
        f->plane[i] = f->alloc[i] + b * f->stride[i] + b;
    }
    return true;
}

void frame_extend(Frame *f)
{
    for (int i = 0; i < 3; i++) {
        const int b = i ? kBorderC : kBorderY;
        uint8_t *p = f->plane[i];
        const int s = f->stride[i], w = f->w[i], h = f->h[i];
        for (int y = 0; y < h; y++) {
            uint8_t *r = p + y * s;
            memset(r - b, r[0], b);
            memset(r + w, r[w - 1], b);
        }
        for (int y = 1; y <= b; y++) {
            memcpy(p - b - y * s, p - b, s);
            memcpy(p - b + (h - 1 + y) * s, p - b + (h - 1) * s, s);
        }
    }
}

void free_memory(Ctx *c)
{
    for (auto &f : c->fb)
        frame_free(&f);
    free(c->mi_alloc);
    free(c->above_ctx);
    delete[] c->row_done;
    c->mi_alloc = nullptr;
    c->mi = nullptr;
    c->above_ctx = nullptr;
    c->row_done = nullptr;
    c->alloc_w = c->alloc_h = 0;
}

bool alloc_memory(Ctx *c, int w, int h)
{
    free_memory(c);
    const int aw = (w + 15) & ~15, ah = (h + 15) & ~15;
    c->mb_cols = aw / 16;
    c->mb_rows = ah / 16;
    for (auto &f : c->fb)
        if (!frame_alloc(&f, aw, ah)) {
            free_memory(c);
            return false;
        }
    c->mi_stride = c->mb_cols + 1;
    const size_t n = (size_t)(c->mb_rows + 1) * c->mi_stride + 1;
    c->mi_alloc = (MbInfo *)calloc(n, sizeof(MbInfo));
    c->above_ctx = (uint8_t *)calloc((size_t)c->mb_cols, 9);
    c->row_done = new (std::nothrow) std::atomic<int>[c->mb_rows];
    if (!c->mi_alloc || !c->above_ctx || !c->row_done) {
        free_memory(c);
        return false;
    }
    c->mi = c->mi_alloc + c->mi_stride + 1;
    c->alloc_w = w;
    c->alloc_h = h;
    c->new_fb = 0;
    c->last_fb = 1;
    c->golden_fb = 2;
    c->altref_fb = 3;
    for (int i = 0; i < 4; i++)
        c->fb[i].refs = i ? 1 : 0;  // one per role; buffer 0 is free
    return true;
}

// ---------------------------------------------------------------- header

void build_dequant(Ctx *c)
{
    for (int s = 0; s < 4; s++) {
        int q = c->base_q;
        if (c->seg_enabled)
            q = c->seg_abs ? c->seg_q[s] : q + c->seg_q[s];
        auto idx = [](int v) { return v < 0 ? 0 : v > 127 ? 127 : v; };
        Dequant &d = c->dq[s];
        d.y1[0] = kDcQ[idx(q + c->dq_delta[0])];
        d.y1[1] = kAcQ[idx(q)];
        d.y2[0] = (int16_t)(kDcQ[idx(q + c->dq_delta[1])] * 2);
        int y2ac = kAcQ[idx(q + c->dq_delta[2])] * 155 / 100;
        d.y2[1] = (int16_t)(y2ac < 8 ? 8 : y2ac);
        int uvdc = kDcQ[idx(q + c->dq_delta[3])];
        d.uv[0] = (int16_t)(uvdc > 132 ? 132 : uvdc);
        d.uv[1] = kAcQ[idx(q + c->dq_delta[4])];
    }
}

// Returns VCODEC_OK or a refusal; bd is the first partition.
int read_header(Ctx *c, BoolDec &bd, const uint8_t *part_start, const uint8_t *end)
{
    if (c->key) {
        bd.bit();  // colour space
        bd.bit();  // clamping type
    }
    c->seg_enabled = bd.bit();
    c->seg_update_map = 0;
    if (c->seg_enabled) {
        c->seg_update_map = bd.bit();
        const int update_data = bd.bit();
        if (update_data) {
            c->seg_abs = bd.bit();
            for (int i = 0; i < 4; i++)
                c->seg_q[i] = (int8_t)(bd.bit() ? bd.signed_lit(7) : 0);
            for (int i = 0; i < 4; i++)
                c->seg_lf[i] = (int8_t)(bd.bit() ? bd.signed_lit(6) : 0);
        }
        if (c->seg_update_map)
            for (int i = 0; i < 3; i++)
                c->seg_probs[i] = (uint8_t)(bd.bit() ? bd.lit(8) : 255);
    }
    c->filter_type = bd.bit();
    c->filter_level = bd.lit(6);
    c->sharpness = bd.lit(3);
    c->lf_delta_enabled = bd.bit();
    if (c->lf_delta_enabled && bd.bit()) {
        for (int i = 0; i < 4; i++)
            if (bd.bit())
                c->ref_lf_delta[i] = (int8_t)bd.signed_lit(6);
        for (int i = 0; i < 4; i++)
            if (bd.bit())
                c->mode_lf_delta[i] = (int8_t)bd.signed_lit(6);
    }
    // token partitions: sizes of all but the last follow the first partition
    c->nparts = 1 << bd.lit(2);
    const uint8_t *sizes = part_start;
    const size_t table = 3 * (size_t)(c->nparts - 1);
    if ((size_t)(end - sizes) < table)
        return VCODEC_ERR_DATA;
    const uint8_t *p = sizes + table;
    for (int i = 0; i < c->nparts; i++) {
        size_t n;
        if (i < c->nparts - 1) {
            n = sizes[3 * i] | sizes[3 * i + 1] << 8 | sizes[3 * i + 2] << 16;
            if ((size_t)(end - p) < n)
                return VCODEC_ERR_DATA;
        } else {
            n = (size_t)(end - p);
        }
        c->parts[i].init(p, n);
        p += n;
    }
    c->base_q = bd.lit(7);
    for (int i = 0; i < 5; i++)
        c->dq_delta[i] = bd.bit() ? bd.signed_lit(4) : 0;
    build_dequant(c);
    if (c->key) {
        c->refresh_golden = c->refresh_altref = 1;
        c->copy_golden = c->copy_altref = 0;
        c->sign_bias[2] = c->sign_bias[3] = 0;
    } else {
        c->refresh_golden = bd.bit();
        c->refresh_altref = bd.bit();
        c->copy_golden = c->refresh_golden ? 0 : bd.lit(2);
        c->copy_altref = c->refresh_altref ? 0 : bd.lit(2);
        c->sign_bias[2] = bd.bit();
        c->sign_bias[3] = bd.bit();
    }
    c->refresh_entropy = bd.bit();
    if (!c->refresh_entropy)
        c->saved_fc = c->fc;
    c->refresh_last = c->key ? 1 : bd.bit();
    uint8_t *coef = &c->fc.coef[0][0][0][0];
    for (int i = 0; i < 1056; i++)
        if (bd.read(kCoefUpdateProbs[i]))
            coef[i] = (uint8_t)bd.lit(8);
    c->skip_enabled = bd.bit();
    c->prob_skip = c->skip_enabled ? bd.lit(8) : 0;
    if (!c->key) {
        c->prob_intra = bd.lit(8);
        c->prob_last = bd.lit(8);
        c->prob_golden = bd.lit(8);
        if (bd.bit())
            for (int i = 0; i < 4; i++)
                c->fc.ymode[i] = (uint8_t)bd.lit(8);
        if (bd.bit())
            for (int i = 0; i < 3; i++)
                c->fc.uvmode[i] = (uint8_t)bd.lit(8);
        for (int i = 0; i < 2; i++)
            for (int j = 0; j < 19; j++)
                if (bd.read(kMvUpdate[i][j])) {
                    const int v = bd.lit(7);
                    c->fc.mv[i][j] = (uint8_t)(v ? v << 1 : 1);
                }
    }
    return VCODEC_OK;
}

// ---------------------------------------------------------------- modes

int read_mv_component(BoolDec &bd, const uint8_t *p)
{
    int x = 0;
    if (bd.read(p[0])) {
        for (int i = 0; i < 3; i++)
            x += bd.read(p[9 + i]) << i;
        for (int i = 9; i > 3; i--)
            x += bd.read(p[9 + i]) << i;
        if (!(x & 0xFFF0) || bd.read(p[9 + 3]))
            x += 8;
    } else {
        x = bd.tree(kSmallMvTree, p + 2);
    }
    if (x && bd.read(p[1]))
        x = -x;
    return x;
}

Mv read_mv(BoolDec &bd, const Entropy &fc)
{
    Mv m;
    m.row = (int16_t)(read_mv_component(bd, fc.mv[0]) * 2);
    m.col = (int16_t)(read_mv_component(bd, fc.mv[1]) * 2);
    return m;
}

struct Bounds {
    int left, right, top, bottom;
};

Mv clamp_mv(Mv m, const Bounds &b)
{
    int col = m.col, row = m.row;
    col = col < b.left ? b.left : col > b.right ? b.right : col;
    row = row < b.top ? b.top : row > b.bottom ? b.bottom : row;
    return Mv{(int16_t)row, (int16_t)col};
}

void read_kf_modes(Ctx *c, BoolDec &bd, MbInfo *m, int mb_col, int mb_row)
{
    const MbInfo *above = mb_row > 0 ? m - c->mi_stride : nullptr;
    const MbInfo *left = mb_col > 0 ? m - 1 : nullptr;
    m->ymode = (uint8_t)bd.tree(kKfYmodeTree, kKfYmodeProbs);
    if (m->ymode == B_PRED) {
        for (int b = 0; b < 16; b++) {
            const int a = b >= 4 ? m->bmodes[b - 4] : above ? above->bmodes[b + 12] : (int)B_DC;
            const int l = (b & 3) ? m->bmodes[b - 1] : left ? left->bmodes[b + 3] : (int)B_DC;
            m->bmodes[b] = (uint8_t)bd.tree(kBmodeTree, kKfBmodeProbs + (a * 10 + l) * 9);
        }
    } else {
        static const uint8_t implied[4] = {B_DC, B_VE, B_HE, B_TM};
        memset(m->bmodes, implied[m->ymode], 16);
    }
    m->uvmode = (uint8_t)bd.tree(kUvModeTree, kKfUvModeProbs);
}

void find_near_mvs(Ctx *c, const MbInfo *m, int ref, Mv *best, Mv *nearest, Mv *nearby, int cnt[4])
{
    const MbInfo *above = m - c->mi_stride, *left = m - 1, *al = above - 1;
    Mv near_mvs[4] = {};
    int idx = 0;
    cnt[0] = cnt[1] = cnt[2] = cnt[3] = 0;
    auto biased = [&](const MbInfo *n) {
        Mv v = n->mv;
        if (c->sign_bias[n->ref] != c->sign_bias[ref]) {
            v.row = (int16_t)-v.row;
            v.col = (int16_t)-v.col;
        }
        return v;
    };
    if (above->ref) {
        if (!mv_zero(above->mv)) {
            near_mvs[++idx] = biased(above);
            cnt[idx] += 2;
        } else {
            cnt[0] += 2;
        }
    }
    if (left->ref) {
        if (!mv_zero(left->mv)) {
            const Mv v = biased(left);
            if (!mv_eq(v, near_mvs[idx]))
                near_mvs[++idx] = v;
            cnt[idx] += 2;
        } else {
            cnt[0] += 2;
        }
    }
    if (al->ref) {
        if (!mv_zero(al->mv)) {
            const Mv v = biased(al);
            if (!mv_eq(v, near_mvs[idx]))
                near_mvs[++idx] = v;
            cnt[idx] += 1;
        } else {
            cnt[0] += 1;
        }
    }
    if (cnt[3] && mv_eq(near_mvs[idx], near_mvs[1]))
        cnt[1] += 1;
    cnt[3] = (above->ymode == SPLITMV) * 2 + (left->ymode == SPLITMV) * 2 + (al->ymode == SPLITMV);
    if (cnt[2] > cnt[1]) {
        int t = cnt[1];
        cnt[1] = cnt[2];
        cnt[2] = t;
        Mv tm = near_mvs[1];
        near_mvs[1] = near_mvs[2];
        near_mvs[2] = tm;
    }
    if (cnt[1] >= cnt[0])
        near_mvs[0] = near_mvs[1];
    *best = near_mvs[0];
    *nearest = near_mvs[1];
    *nearby = near_mvs[2];
}

void read_inter_modes(Ctx *c, BoolDec &bd, MbInfo *m, int mb_col, int mb_row)
{
    if (!bd.read(c->prob_intra)) {
        m->ref = 0;
        m->ymode = (uint8_t)bd.tree(kYmodeTree, c->fc.ymode);
        if (m->ymode == B_PRED)
            for (int b = 0; b < 16; b++)
                m->bmodes[b] = (uint8_t)bd.tree(kBmodeTree, kBmodeProbs);
        m->uvmode = (uint8_t)bd.tree(kUvModeTree, c->fc.uvmode);
        m->mv = Mv{0, 0};
        memset(m->bmv, 0, sizeof m->bmv);
        return;
    }
    m->ref = (uint8_t)(bd.read(c->prob_last) ? 2 + bd.read(c->prob_golden) : 1);
    Mv best, nearest, nearby;
    int cnt[4];
    find_near_mvs(c, m, m->ref, &best, &nearest, &nearby, cnt);
    Bounds b;
    b.left = -((mb_col * 16) << 3) - 128;
    b.right = (((c->mb_cols - 1 - mb_col) * 16) << 3) + 128;
    b.top = -((mb_row * 16) << 3) - 128;
    b.bottom = (((c->mb_rows - 1 - mb_row) * 16) << 3) + 128;
    uint8_t probs[4];
    for (int i = 0; i < 4; i++)
        probs[i] = kModeContexts[cnt[i]][i];
    m->ymode = (uint8_t)bd.tree(kMvRefTree, probs);
    m->uvmode = DC_PRED;
    switch (m->ymode) {
    case NEARESTMV:
        m->mv = clamp_mv(nearest, b);
        break;
    case NEARMV:
        m->mv = clamp_mv(nearby, b);
        break;
    case ZEROMV:
        m->mv = Mv{0, 0};
        break;
    case NEWMV: {
        const Mv d = read_mv(bd, c->fc);
        const Mv bb = clamp_mv(best, b);
        m->mv = Mv{(int16_t)(d.row + bb.row), (int16_t)(d.col + bb.col)};
        break;
    }
    default: {  // SPLITMV
        const Mv bb = clamp_mv(best, b);
        const int s = bd.tree(kSplitTree, kSplitProbs);
        const MbInfo *left = m - 1, *above = m - c->mi_stride;
        for (int j = 0; j < kSplitCount[s]; j++) {
            int k = 0;
            while (kSplits[s][k] != j)
                k++;
            const Mv lm = (k & 3) ? m->bmv[k - 1] : left->bmv[k + 3];
            const Mv am = (k > 3) ? m->bmv[k - 4] : above->bmv[k + 12];
            int ctx;
            if (mv_eq(lm, am))
                ctx = mv_zero(am) ? 4 : 3;
            else if (mv_zero(am))
                ctx = 2;
            else if (mv_zero(lm))
                ctx = 1;
            else
                ctx = 0;
            Mv v;
            switch (bd.tree(kSubMvTree, kSubMvProbs[ctx])) {
            case LEFT4:
                v = lm;
                break;
            case ABOVE4:
                v = am;
                break;
            case ZERO4:
                v = Mv{0, 0};
                break;
            default: {
                const Mv d = read_mv(bd, c->fc);
                v = Mv{(int16_t)(d.row + bb.row), (int16_t)(d.col + bb.col)};
            }
            }
            for (int i = k; i < 16; i++)
                if (kSplits[s][i] == j)
                    m->bmv[i] = v;
        }
        m->mv = m->bmv[15];
        return;
    }
    }
    for (int i = 0; i < 16; i++)
        m->bmv[i] = m->mv;
}

void read_modes(Ctx *c, BoolDec &bd)
{
    for (int r = 0; r < c->mb_rows; r++)
        for (int col = 0; col < c->mb_cols; col++) {
            MbInfo *m = c->mi + r * c->mi_stride + col;
            if (c->key)
                m->segment = 0;
            if (c->seg_update_map)
                m->segment = (uint8_t)bd.tree(kSegTree, c->seg_probs);
            m->skip = (uint8_t)(c->skip_enabled ? bd.read(c->prob_skip) : 0);
            if (c->key) {
                read_kf_modes(c, bd, m, col, r);
                m->ref = 0;
                m->mv = Mv{0, 0};
                memset(m->bmv, 0, sizeof m->bmv);
            } else {
                read_inter_modes(c, bd, m, col, r);
            }
            m->has_y2 = m->ymode != B_PRED && m->ymode != SPLITMV;
        }
}

// ---------------------------------------------------------------- tokens

// Decodes one block; returns the index after the last token (first when
// the block is empty).
int read_block(BoolDec &bd, const uint8_t (*probs)[3][11], int first, int ctx, const int16_t dq[2], int16_t *out)
{
    int i = first;
    const uint8_t *p = probs[kBands[i]][ctx];
    if (!bd.read(p[0]))
        return i;
    for (;;) {
        while (!bd.read(p[1])) {
            if (++i == 16)
                return 16;
            p = probs[kBands[i]][0];
        }
        int v;
        if (!bd.read(p[2])) {
            v = 1;
            p = probs[kBands[i + 1]][1];
        } else {
            if (!bd.read(p[3])) {
                if (!bd.read(p[4]))
                    v = 2;
                else
                    v = 3 + bd.read(p[5]);
            } else if (!bd.read(p[6])) {
                if (!bd.read(p[7]))
                    v = 5 + bd.read(159);
                else
                    v = 7 + 2 * bd.read(165) + bd.read(145);
            } else {
                const uint8_t *cat;
                int base;
                if (!bd.read(p[8])) {
                    if (!bd.read(p[9]))
                        cat = kCat3, base = 11;
                    else
                        cat = kCat4, base = 19;
                } else {
                    if (!bd.read(p[10]))
                        cat = kCat5, base = 35;
                    else
                        cat = kCat6, base = 67;
                }
                int e = 0;
                for (; *cat; cat++)
                    e = e + e + bd.read(*cat);
                v = base + e;
            }
            p = probs[kBands[i + 1]][2];
        }
        if (bd.bit())
            v = -v;
        out[kZigzag[i]] = (int16_t)(v * dq[i > 0]);
        if (++i == 16 || !bd.read(p[0]))
            return i;
    }
}

// Decodes the coefficients of one macroblock into mbd.coeffs; returns
// whether any block had a token.
bool read_coeffs(Ctx *c, BoolDec &bd, MbInfo *m, Mbd *mbd, uint8_t *above)
{
    uint8_t *left = mbd->left_ctx;
    const Dequant &dq = c->dq[c->seg_enabled ? m->segment : 0];
    bool any = false;
    int first = 0, ytype = 3;
    if (m->has_y2) {
        const int ctx = above[8] + left[8];
        const int n = read_block(bd, c->fc.coef[1], 0, ctx, dq.y2, mbd->coeffs[24]);
        above[8] = left[8] = n > 0;
        any |= n > 0;
        first = 1;
        ytype = 0;
    }
    for (int b = 0; b < 16; b++) {
        uint8_t *a = above + (b & 3), *l = left + (b >> 2);
        const int n = read_block(bd, c->fc.coef[ytype], first, *a + *l, dq.y1, mbd->coeffs[b]);
        *a = *l = n > first;
        any |= n > first;
    }
    for (int b = 16; b < 24; b++) {
        const int k = b - 16;
        uint8_t *a = above + 4 + (k >> 2) * 2 + (k & 1), *l = left + 4 + (k >> 2) * 2 + ((k >> 1) & 1);
        const int n = read_block(bd, c->fc.coef[2], 0, *a + *l, dq.uv, mbd->coeffs[b]);
        *a = *l = n > 0;
        any |= n > 0;
    }
    return any;
}

// ---------------------------------------------------------------- prediction

inline uint8_t clip(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int avg2(int a, int b) { return (a + b + 1) >> 1; }
inline int avg3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// Whole-block intra prediction (16x16 luma or 8x8 chroma) in place.
void pred_intra_block(uint8_t *dst, int stride, int size, int mode, bool up, bool left)
{
    const uint8_t *above = dst - stride;
    switch (mode) {
    case DC_PRED: {
        int sum = 0, shift = size == 16 ? 3 : 2;
        if (up) {
            for (int i = 0; i < size; i++)
                sum += above[i];
            shift++;
        }
        if (left) {
            for (int i = 0; i < size; i++)
                sum += dst[i * stride - 1];
            shift++;
        }
        const int v = (up || left) ? (sum + (1 << (shift - 1))) >> shift : 128;
        for (int y = 0; y < size; y++)
            memset(dst + y * stride, v, size);
        break;
    }
    case V_PRED:
        for (int y = 0; y < size; y++)
            memcpy(dst + y * stride, above, size);
        break;
    case H_PRED:
        for (int y = 0; y < size; y++)
            memset(dst + y * stride, dst[y * stride - 1], size);
        break;
    default:
        for (int y = 0; y < size; y++) {
            const int l = dst[y * stride - 1] - above[-1];
            for (int x = 0; x < size; x++)
                dst[y * stride + x] = clip(l + above[x]);
        }
    }
}

// One 4x4 subblock: A = 8 pixels above (from A[-1] = top-left), L = 4 left.
void pred_sub(uint8_t *dst, int stride, int mode, const uint8_t *A, const uint8_t *L)
{
    const int P = A[-1];
    uint8_t b[4][4];
    const int pp[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
    switch (mode) {
    case B_DC: {
        int s = 4;
        for (int i = 0; i < 4; i++)
            s += A[i] + L[i];
        memset(b, s >> 3, 16);
        break;
    }
    case B_TM:
        for (int r = 0; r < 4; r++)
            for (int x = 0; x < 4; x++)
                b[r][x] = clip(L[r] + A[x] - P);
        break;
    case B_VE:
        for (int x = 0; x < 4; x++) {
            const uint8_t v = (uint8_t)avg3(A[x - 1], A[x], A[x + 1]);
            for (int r = 0; r < 4; r++)
                b[r][x] = v;
        }
        break;
    case B_HE: {
        const int e[6] = {P, L[0], L[1], L[2], L[3], L[3]};
        for (int r = 0; r < 4; r++)
            memset(b[r], avg3(e[r], e[r + 1], e[r + 2]), 4);
        break;
    }
    case B_LD:
        for (int r = 0; r < 4; r++)
            for (int x = 0; x < 4; x++) {
                const int i = r + x;
                b[r][x] = (uint8_t)(i < 6 ? avg3(A[i], A[i + 1], A[i + 2]) : avg3(A[6], A[7], A[7]));
            }
        break;
    case B_RD:
        for (int r = 0; r < 4; r++)
            for (int x = 0; x < 4; x++) {
                const int i = 3 - r + x;
                b[r][x] = (uint8_t)avg3(pp[i], pp[i + 1], pp[i + 2]);
            }
        break;
    case B_VR:
        b[3][0] = (uint8_t)avg3(pp[1], pp[2], pp[3]);
        b[2][0] = (uint8_t)avg3(pp[2], pp[3], pp[4]);
        b[3][1] = b[1][0] = (uint8_t)avg3(pp[3], pp[4], pp[5]);
        b[2][1] = b[0][0] = (uint8_t)avg2(pp[4], pp[5]);
        b[3][2] = b[1][1] = (uint8_t)avg3(pp[4], pp[5], pp[6]);
        b[2][2] = b[0][1] = (uint8_t)avg2(pp[5], pp[6]);
        b[3][3] = b[1][2] = (uint8_t)avg3(pp[5], pp[6], pp[7]);
        b[2][3] = b[0][2] = (uint8_t)avg2(pp[6], pp[7]);
        b[1][3] = (uint8_t)avg3(pp[6], pp[7], pp[8]);
        b[0][3] = (uint8_t)avg2(pp[7], pp[8]);
        break;
    case B_VL:
        b[0][0] = (uint8_t)avg2(A[0], A[1]);
        b[1][0] = (uint8_t)avg3(A[0], A[1], A[2]);
        b[2][0] = b[0][1] = (uint8_t)avg2(A[1], A[2]);
        b[1][1] = b[3][0] = (uint8_t)avg3(A[1], A[2], A[3]);
        b[2][1] = b[0][2] = (uint8_t)avg2(A[2], A[3]);
        b[3][1] = b[1][2] = (uint8_t)avg3(A[2], A[3], A[4]);
        b[2][2] = b[0][3] = (uint8_t)avg2(A[3], A[4]);
        b[3][2] = b[1][3] = (uint8_t)avg3(A[3], A[4], A[5]);
        b[2][3] = (uint8_t)avg3(A[4], A[5], A[6]);
        b[3][3] = (uint8_t)avg3(A[5], A[6], A[7]);
        break;
    case B_HD:
        b[3][0] = (uint8_t)avg2(pp[0], pp[1]);
        b[3][1] = (uint8_t)avg3(pp[0], pp[1], pp[2]);
        b[2][0] = b[3][2] = (uint8_t)avg2(pp[1], pp[2]);
        b[2][1] = b[3][3] = (uint8_t)avg3(pp[1], pp[2], pp[3]);
        b[2][2] = b[1][0] = (uint8_t)avg2(pp[2], pp[3]);
        b[2][3] = b[1][1] = (uint8_t)avg3(pp[2], pp[3], pp[4]);
        b[1][2] = b[0][0] = (uint8_t)avg2(pp[3], pp[4]);
        b[1][3] = b[0][1] = (uint8_t)avg3(pp[3], pp[4], pp[5]);
        b[0][2] = (uint8_t)avg3(pp[4], pp[5], pp[6]);
        b[0][3] = (uint8_t)avg3(pp[5], pp[6], pp[7]);
        break;
    default:  // B_HU
        b[0][0] = (uint8_t)avg2(L[0], L[1]);
        b[0][1] = (uint8_t)avg3(L[0], L[1], L[2]);
        b[0][2] = b[1][0] = (uint8_t)avg2(L[1], L[2]);
        b[0][3] = b[1][1] = (uint8_t)avg3(L[1], L[2], L[3]);
        b[1][2] = b[2][0] = (uint8_t)avg2(L[2], L[3]);
        b[1][3] = b[2][1] = (uint8_t)avg3(L[2], L[3], L[3]);
        b[2][2] = b[2][3] = b[3][0] = b[3][1] = b[3][2] = b[3][3] = (uint8_t)L[3];
        break;
    }
    for (int r = 0; r < 4; r++)
        memcpy(dst + r * stride, b[r], 4);
}

void add_residual(int16_t *coef, uint8_t *dst, int stride)
{
    bool ac = false;
    for (int i = 1; i < 16; i++)
        ac |= coef[i] != 0;
    if (ac)
        idct4x4_add(coef, dst, stride);
    else if (coef[0])
        idct_dc_add(coef[0], dst, stride);
}

// Predicts a w x h block at (x, y) of plane pl of frame ref moved by mv
// (eighth pels) into dst; reads outside the frame see its edges repeated.
void pred_inter(const Ctx *c, const Frame &ref, int pl, int x, int y, int w, int h, Mv mv, uint8_t *dst, int dstride)
{
    const int sx = x + (mv.col >> 3), sy = y + (mv.row >> 3);
    const int fx = mv.col & 7, fy = mv.row & 7;
    const int b = pl ? kBorderC : kBorderY;
    const int pw = ref.w[pl], ph = ref.h[pl], rs = ref.stride[pl];
    const uint8_t *src;
    int sstride;
    uint8_t tmp[(16 + 5) * (16 + 5)];
    if (sx - 2 >= -b && sx + w + 3 <= pw + b && sy - 2 >= -b && sy + h + 3 <= ph + b) {
        src = ref.plane[pl] + sy * rs + sx;
        sstride = rs;
    } else {
        const int tw = w + 5;
        for (int r = 0; r < h + 5; r++) {
            int yy = sy - 2 + r;
            yy = yy < 0 ? 0 : yy >= ph ? ph - 1 : yy;
            const uint8_t *row = ref.plane[pl] + yy * rs;
            for (int q = 0; q < tw; q++) {
                int xx = sx - 2 + q;
                xx = xx < 0 ? 0 : xx >= pw ? pw - 1 : xx;
                tmp[r * tw + q] = row[xx];
            }
        }
        src = tmp + 2 * tw + 2;
        sstride = tw;
    }
    if (!fx && !fy) {
        for (int r = 0; r < h; r++)
            memcpy(dst + r * dstride, src + r * sstride, w);
    } else if (c->bilinear) {
        pred_bilinear(src, sstride, dst, dstride, w, h, fx, fy);
    } else {
        pred_sixtap(src, sstride, dst, dstride, w, h, fx, fy);
    }
}

const Frame &ref_frame(const Ctx *c, int ref)
{
    return c->fb[ref == 1 ? c->last_fb : ref == 2 ? c->golden_fb : c->altref_fb];
}

void predict_inter_mb(const Ctx *c, const MbInfo *m, int mb_col, int mb_row, uint8_t *dst[3], const int stride[3])
{
    const Frame &ref = ref_frame(c, m->ref);
    const int x = mb_col * 16, y = mb_row * 16;
    const int mask = c->full_pixel ? ~7 : ~0;
    if (m->ymode != SPLITMV) {
        pred_inter(c, ref, 0, x, y, 16, 16, m->mv, dst[0], stride[0]);
        Mv uv = m->mv;
        int r = uv.row, q = uv.col;
        r = (r + (r < 0 ? -1 : 1)) / 2;
        q = (q + (q < 0 ? -1 : 1)) / 2;
        uv.row = (int16_t)(r & mask);
        uv.col = (int16_t)(q & mask);
        pred_inter(c, ref, 1, x / 2, y / 2, 8, 8, uv, dst[1], stride[1]);
        pred_inter(c, ref, 2, x / 2, y / 2, 8, 8, uv, dst[2], stride[2]);
        return;
    }
    for (int b = 0; b < 16; b++) {
        const int bx = (b & 3) * 4, by = (b >> 2) * 4;
        pred_inter(c, ref, 0, x + bx, y + by, 4, 4, m->bmv[b], dst[0] + by * stride[0] + bx, stride[0]);
    }
    for (int k = 0; k < 4; k++) {
        const int bx = (k & 1) * 2, by = (k >> 1) * 2;
        const Mv *v = &m->bmv[by * 4 + bx];
        int r = v[0].row + v[1].row + v[4].row + v[5].row;
        int q = v[0].col + v[1].col + v[4].col + v[5].col;
        r = (r + (r < 0 ? -4 : 4)) / 8;
        q = (q + (q < 0 ? -4 : 4)) / 8;
        const Mv uv{(int16_t)(r & mask), (int16_t)(q & mask)};
        const int cx = (k & 1) * 4, cy = (k >> 1) * 4;
        pred_inter(c, ref, 1, x / 2 + cx, y / 2 + cy, 4, 4, uv, dst[1] + cy * stride[1] + cx, stride[1]);
        pred_inter(c, ref, 2, x / 2 + cx, y / 2 + cy, 4, 4, uv, dst[2] + cy * stride[2] + cx, stride[2]);
    }
}

// Reconstructs one macroblock of the frame being decoded.
void recon_mb(Ctx *c, MbInfo *m, Mbd *mbd, int mb_col, int mb_row)
{
    Frame &f = c->fb[c->new_fb];
    uint8_t *dst[3];
    dst[0] = f.plane[0] + mb_row * 16 * f.stride[0] + mb_col * 16;
    dst[1] = f.plane[1] + mb_row * 8 * f.stride[1] + mb_col * 8;
    dst[2] = f.plane[2] + mb_row * 8 * f.stride[2] + mb_col * 8;
    const int ys = f.stride[0];
    int16_t(*co)[16] = mbd->coeffs;
    if (m->has_y2 && m->coded) {
        int16_t dc[16];
        iwht4x4(co[24], dc);
        for (int i = 0; i < 16; i++)
            co[i][0] = dc[i];
    }
    if (m->ref) {
        predict_inter_mb(c, m, mb_col, mb_row, dst, f.stride);
    } else if (m->ymode == B_PRED) {
        for (int b = 0; b < 16; b++) {
            const int bx = (b & 3) * 4, by = (b >> 2) * 4;
            uint8_t *d = dst[0] + by * ys + bx;
            uint8_t A[9], L[4];
            memcpy(A, d - ys - 1, 5);
            if (bx < 12)
                memcpy(A + 5, d - ys + 4, 4);
            else
                memcpy(A + 5, dst[0] - ys + 16, 4);  // above-right of the macroblock
            for (int i = 0; i < 4; i++)
                L[i] = d[i * ys - 1];
            pred_sub(d, ys, m->bmodes[b], A + 1, L);
            if (m->coded)
                add_residual(co[b], d, ys);
        }
    } else {
        pred_intra_block(dst[0], ys, 16, m->ymode, mb_row > 0, mb_col > 0);
    }
    if (!m->ref)
        for (int p = 1; p < 3; p++)
            pred_intra_block(dst[p], f.stride[p], 8, m->uvmode, mb_row > 0, mb_col > 0);
    if (!m->coded)
        return;
    if (m->ref || m->ymode != B_PRED)
        for (int b = 0; b < 16; b++)
            add_residual(co[b], dst[0] + (b >> 2) * 4 * ys + (b & 3) * 4, ys);
    for (int b = 16; b < 24; b++) {
        const int p = b < 20 ? 1 : 2, k = (b - 16) & 3;
        add_residual(co[b], dst[p] + (k >> 1) * 4 * f.stride[p] + (k & 1) * 4, f.stride[p]);
    }
}

// Edges that intra prediction reads outside the picture: 127 above the
// first row (from one pixel left of it), 129 left of every row.
void setup_intra_edges(Frame *f)
{
    for (int p = 0; p < 3; p++) {
        uint8_t *o = f->plane[p];
        const int s = f->stride[p];
        memset(o - s - 1, 127, f->w[p] + 5 + (p ? 0 : 16));
        for (int y = 0; y < f->h[p]; y++)
            o[y * s - 1] = 129;
    }
}

// Decodes the coefficients of and reconstructs macroblock row r.
void decode_row(Ctx *c, Mbd *mbd, int r, std::atomic<int> *wait_row)
{
    BoolDec &bd = c->parts[r % c->nparts];
    memset(mbd->left_ctx, 0, sizeof mbd->left_ctx);
    Frame &f = c->fb[c->new_fb];
    for (int col = 0; col < c->mb_cols; col++) {
        if (wait_row) {
            const int need = col + 2 < c->mb_cols ? col + 2 : c->mb_cols;
            int spins = 0;
            while (wait_row->load(std::memory_order_acquire) < need)
                if (++spins > 64)
                    sched_yield();
        }
        MbInfo *m = c->mi + r * c->mi_stride + col;
        uint8_t *above = c->above_ctx + col * 9;
        if (!m->skip) {
            memset(mbd->coeffs, 0, sizeof mbd->coeffs);
            m->coded = read_coeffs(c, bd, m, mbd, above);
        } else {
            m->coded = 0;
            memset(above, 0, 8);
            memset(mbd->left_ctx, 0, 8);
            if (m->has_y2)
                above[8] = mbd->left_ctx[8] = 0;
        }
        recon_mb(c, m, mbd, col, r);
        if (col == c->mb_cols - 1) {
            // pixels right of the row's last macroblock, for the next row's
            // above-right reads
            uint8_t *y = f.plane[0] + (r * 16 + 15) * f.stride[0] + c->mb_cols * 16;
            memset(y, y[-1], 4);
        }
        c->row_done[r].store(col + 1, std::memory_order_release);
    }
}

// ---------------------------------------------------------------- loop filter

struct LfLevels {
    uint8_t lvl[4][4][4];  // [segment][ref][mode class]
};

void lf_levels(const Ctx *c, LfLevels *L)
{
    for (int s = 0; s < 4; s++) {
        int base = c->filter_level;
        if (c->seg_enabled) {
            base = c->seg_abs ? c->seg_lf[s] : base + c->seg_lf[s];
            base = base < 0 ? 0 : base > 63 ? 63 : base;
        }
        for (int ref = 0; ref < 4; ref++)
            for (int mode = 0; mode < 4; mode++) {
                int l = base;
                if (c->lf_delta_enabled) {
                    l += c->ref_lf_delta[ref];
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
}

void filter_mb(const Ctx *c, const LfLevels &L, int r, int col)
{
    const MbInfo *m = c->mi + r * c->mi_stride + col;
    int mode;
    if (m->ref == 0)
        mode = m->ymode == B_PRED ? 0 : 1;
    else
        mode = m->ymode == ZEROMV ? 1 : m->ymode == SPLITMV ? 3 : 2;
    const int level = L.lvl[c->seg_enabled ? m->segment : 0][m->ref][mode];
    if (!level)
        return;
    int ilimit = level >> ((c->sharpness > 0) + (c->sharpness > 4));
    if (c->sharpness > 0 && ilimit > 9 - c->sharpness)
        ilimit = 9 - c->sharpness;
    if (ilimit < 1)
        ilimit = 1;
    const int mblim = (level + 2) * 2 + ilimit, blim = level * 2 + ilimit;
    int hev = 0;
    if (c->key)
        hev = level >= 40 ? 2 : level >= 15 ? 1 : 0;
    else
        hev = level >= 40 ? 3 : level >= 20 ? 2 : level >= 15 ? 1 : 0;
    const bool inner = !(m->has_y2 && !m->coded);
    const Frame &f = c->fb[c->new_fb];
    const int ys = f.stride[0], cs = f.stride[1];
    uint8_t *y = f.plane[0] + r * 16 * ys + col * 16;
    uint8_t *u = f.plane[1] + r * 8 * cs + col * 8;
    uint8_t *v = f.plane[2] + r * 8 * cs + col * 8;
    if (c->filter_type) {
        if (col > 0)
            lf_simple_edge(y, 1, ys, 16, mblim);
        if (inner)
            for (int i = 4; i < 16; i += 4)
                lf_simple_edge(y + i, 1, ys, 16, blim);
        if (r > 0)
            lf_simple_edge(y, ys, 1, 16, mblim);
        if (inner)
            for (int i = 4; i < 16; i += 4)
                lf_simple_edge(y + i * ys, ys, 1, 16, blim);
        return;
    }
    if (col > 0) {
        lf_mb_edge(y, 1, ys, 16, mblim, ilimit, hev);
        lf_mb_edge(u, 1, cs, 8, mblim, ilimit, hev);
        lf_mb_edge(v, 1, cs, 8, mblim, ilimit, hev);
    }
    if (inner) {
        for (int i = 4; i < 16; i += 4)
            lf_inner_edge(y + i, 1, ys, 16, blim, ilimit, hev);
        lf_inner_edge(u + 4, 1, cs, 8, blim, ilimit, hev);
        lf_inner_edge(v + 4, 1, cs, 8, blim, ilimit, hev);
    }
    if (r > 0) {
        lf_mb_edge(y, ys, 1, 16, mblim, ilimit, hev);
        lf_mb_edge(u, cs, 1, 8, mblim, ilimit, hev);
        lf_mb_edge(v, cs, 1, 8, mblim, ilimit, hev);
    }
    if (inner) {
        for (int i = 4; i < 16; i += 4)
            lf_inner_edge(y + i * ys, ys, 1, 16, blim, ilimit, hev);
        lf_inner_edge(u + 4 * cs, cs, 1, 8, blim, ilimit, hev);
        lf_inner_edge(v + 4 * cs, cs, 1, 8, blim, ilimit, hev);
    }
}

// Filters macroblock row r; with wait_row, column c waits for column c + 1
// of the row above (whose filtering it overlaps).
void filter_row(const Ctx *c, const LfLevels &L, int r, std::atomic<int> *wait_row, std::atomic<int> *done)
{
    for (int col = 0; col < c->mb_cols; col++) {
        if (wait_row) {
            const int need = col + 2 < c->mb_cols ? col + 2 : c->mb_cols;
            int spins = 0;
            while (wait_row->load(std::memory_order_acquire) < need)
                if (++spins > 64)
                    sched_yield();
        }
        filter_mb(c, L, r, col);
        if (done)
            done->store(col + 1, std::memory_order_release);
    }
}

// ---------------------------------------------------------------- workers

// Rows are dealt out by token partition: partition p (rows p, p + n, ...)
// belongs to thread p mod threads, which takes its rows in order. Each row
// waits for the row above to be two macroblocks ahead, so the result is
// the same as one thread's.
class Workers {
public:
    explicit Workers(int n) : n_(n) {}
    ~Workers() { stop(); }

    bool start()
    {
        for (int i = 0; i < n_; i++) {
            args_[i].self = this;
            args_[i].index = i + 1;
            if (pthread_create(&threads_[i], nullptr, &Workers::entry, &args_[i]) != 0) {
                n_ = i;
                stop();
                return false;
            }
            started_ = i + 1;
        }
        return true;
    }

    int count() const { return n_; }

    // Runs job(thread index, thread count) on `threads` threads (the caller
    // is thread 0) and returns when all have finished.
    void run(Ctx *c, int threads, int phase, const LfLevels *lf)
    {
        pthread_mutex_lock(&mu_);
        ctx_ = c;
        threads_used_ = threads;
        phase_ = phase;
        lf_ = lf;
        pending_ = threads - 1;
        generation_++;
        pthread_cond_broadcast(&wake_);
        pthread_mutex_unlock(&mu_);
        work(0);
        pthread_mutex_lock(&mu_);
        while (pending_ > 0)
            pthread_cond_wait(&done_, &mu_);
        pthread_mutex_unlock(&mu_);
    }

    Mbd *mbd(int i) { return &mbd_[i]; }

private:
    struct Arg {
        Workers *self;
        int index;
    };

    static void *entry(void *p)
    {
        Arg *a = (Arg *)p;
        a->self->loop(a->index);
        return nullptr;
    }

    void loop(int index)
    {
        unsigned seen = 0;
        pthread_mutex_lock(&mu_);
        for (;;) {
            while (!quit_ && generation_ == seen)
                pthread_cond_wait(&wake_, &mu_);
            if (quit_)
                break;
            seen = generation_;
            const bool mine = index < threads_used_;
            pthread_mutex_unlock(&mu_);
            if (mine)
                work(index);
            pthread_mutex_lock(&mu_);
            if (mine && --pending_ == 0)
                pthread_cond_signal(&done_);
        }
        pthread_mutex_unlock(&mu_);
    }

    void work(int index);

    void stop()
    {
        pthread_mutex_lock(&mu_);
        quit_ = true;
        pthread_cond_broadcast(&wake_);
        pthread_mutex_unlock(&mu_);
        for (int i = 0; i < started_; i++)
            pthread_join(threads_[i], nullptr);
        started_ = 0;
    }

    int n_;
    int started_ = 0;
    pthread_t threads_[kMaxCores];
    Arg args_[kMaxCores];
    Mbd mbd_[kMaxCores + 1];
    pthread_mutex_t mu_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done_ = PTHREAD_COND_INITIALIZER;
    unsigned generation_ = 0;
    bool quit_ = false;
    int pending_ = 0;
    Ctx *ctx_ = nullptr;
    int threads_used_ = 1;
    int phase_ = 0;
    const LfLevels *lf_ = nullptr;
};

void Workers::work(int index)
{
    Ctx *c = ctx_;
    const int threads = threads_used_;
    if (phase_ == 0) {
        for (int r = 0; r < c->mb_rows; r++)
            if ((r % c->nparts) % threads == index)
                decode_row(c, &mbd_[index], r, r > 0 ? &c->row_done[r - 1] : nullptr);
    } else {
        for (int r = index; r < c->mb_rows; r += threads)
            filter_row(c, *lf_, r, r > 0 ? &c->row_done[r - 1] : nullptr, &c->row_done[r]);
    }
}

// ---------------------------------------------------------------- cores

std::atomic<int> g_core_override{0};

}  // namespace

// Cores listed in a possible-CPU file ("0", "0-3", "0,2-5"): the highest
// index plus one; 1 when the file cannot be read or holds no digit.
int possible_cpu_count(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] could not open file! \n");
        return 1;
    }
    char buf[64] = {0};
    const size_t got = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    if (!got) {
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] file is empty! \n");
        return 1;
    }
    int n = -1, cur = -1;
    for (size_t i = 0; i <= got; i++) {
        if (i < got && buf[i] >= '0' && buf[i] <= '9') {
            cur = (cur < 0 ? 0 : cur) * 10 + (buf[i] - '0');
            if (cur > 4095)
                cur = 4095;
        } else {
            if (cur > n)
                n = cur;
            cur = -1;
        }
    }
    if (n < 0) {
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] buffer is not a character! \n");
        return 1;
    }
    return n + 1;
}

namespace {

int count_cores(int affinity)
{
    if (g_core_override.load() > 0)
        return g_core_override.load() > kMaxCores ? kMaxCores : g_core_override.load();
    int count = 1;
    if (affinity) {
        count = possible_cpu_count("/sys/devices/system/cpu/possible");
        __android_log_print(4, nullptr, "[get_physical_processor_cnt] %d \n", count);
        const int top = (count > kMaxCores ? kMaxCores : count) - 1;
        cpu_set_t old_set, set;
        CPU_ZERO(&old_set);
        CPU_ZERO(&set);
        sched_getaffinity(0, sizeof old_set, &old_set);
        for (int i = 0; i <= top; i++)
            CPU_SET(i, &set);
        sched_setaffinity(getpid(), sizeof set, &set);
        cpu_set_t now;
        CPU_ZERO(&now);
        sched_getaffinity(0, sizeof now, &now);
        unsigned long before = 0, after = 0;
        for (int i = 0; i < 64 && i < CPU_SETSIZE; i++) {
            if (CPU_ISSET(i, &old_set))
                before |= 1ul << i;
            if (CPU_ISSET(i, &now))
                after |= 1ul << i;
        }
        __android_log_print(4, nullptr, "[set_max_core] sched_setaffinity : %lu -> %lu \n", before, after);
    } else {
        const long n = sysconf(_SC_NPROCESSORS_ONLN);
        count = n < 1 ? 1 : n > 64 ? 64 : (int)n;
    }
    if (count > kMaxCores)
        count = kMaxCores;
    __android_log_print(4, nullptr, "no. of core = %d\n", count);
    return count;
}

}  // namespace
}  // namespace vp8

using namespace vp8;

namespace {

std::atomic<int> g_module_init{0};
const uint32_t kTag = VCODEC_TAG_VP8D;

bool is_handle(const svp8d_ctx *h)
{
    return h && h->tag == kTag;
}

void key_reset(Ctx *c)
{
    memcpy(c->fc.mv, kMvDefault, sizeof c->fc.mv);
    memcpy(c->fc.ymode, kYmodeProbs, 4);
    memcpy(c->fc.uvmode, kUvModeProbs, 3);
    memcpy(c->fc.coef, kDefaultCoefProbs, sizeof c->fc.coef);
    memset(c->seg_q, 0, sizeof c->seg_q);
    memset(c->seg_lf, 0, sizeof c->seg_lf);
    memset(c->ref_lf_delta, 0, sizeof c->ref_lf_delta);
    memset(c->mode_lf_delta, 0, sizeof c->mode_lf_delta);
    c->seg_abs = 0;
}

void release(Ctx *c, int i)
{
    if (c->fb[i].refs > 0)
        c->fb[i].refs--;
}

void take(Ctx *c, int *role, int i)
{
    release(c, *role);
    *role = i;
    c->fb[i].refs++;
}

int decode_frame(svp8d_ctx *h, const uint8_t *data, size_t size, simgp_img *img, vcodec_stat *st)
{
    Ctx *c = h->d;
    if (size < 3)
        return VCODEC_ERR_DATA;
    const uint32_t tag = data[0] | data[1] << 8 | data[2] << 16;
    const int key = !(tag & 1);
    const size_t first_size = tag >> 5;
    const size_t hdr = key ? 10 : 3;
    if (size < hdr) {
        if (!c->have_key)
            st->start_code = -1;
        return VCODEC_ERR_DATA;
    }
    int w = 0, hgt = 0;
    if (key) {
        if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) {
            if (!c->have_key)
                st->start_code = -1;
            return VCODEC_ERR_DATA;
        }
        w = (data[6] | data[7] << 8) & 0x3fff;
        hgt = (data[8] | data[9] << 8) & 0x3fff;
        if (!w || !hgt || w > VCODEC_MAX_SIDE || hgt > VCODEC_MAX_SIDE) {
            if (!c->have_key)
                st->start_code = -1;
            return w && hgt ? VCODEC_ERR_UNSUPPORTED : VCODEC_ERR_DATA;
        }
    } else if (!c->have_key) {
        st->start_code = -1;
        return VCODEC_ERR_DATA;
    }
    if (first_size > size - hdr)
        return VCODEC_ERR_DATA;
    if (!h->initialised) {
        h->core_count = count_cores(h->affinity);
        if (h->core_count > 1) {
            h->workers = new (std::nothrow) Workers(h->core_count - 1);
            if (!h->workers || !h->workers->start()) {
                delete h->workers;
                h->workers = nullptr;
                return VCODEC_ERR_NOINIT;
            }
        }
        h->initialised = 1;
    }
    if (key && (w != c->alloc_w || hgt != c->alloc_h)) {
        c->have_key = 0;
        if (!alloc_memory(c, w, hgt))
            return VCODEC_ERR_NOMEM;
    }
    // a frame refused in its header leaves the probabilities as they were
    const Entropy fc_before = c->fc;
    c->key = key;
    c->version = (tag >> 1) & 7;
    c->show = (tag >> 4) & 1;
    c->bilinear = c->version == 1 || c->version == 2 || c->version == 3;
    c->full_pixel = c->version == 3;
    if (key) {
        c->width = w;
        c->height = hgt;
        key_reset(c);
    }
    const uint8_t *end = data + size;
    BoolDec bd;
    bd.init(data + hdr, first_size);
    const int rc = read_header(c, bd, data + hdr + first_size, end);
    if (rc != VCODEC_OK) {
        c->fc = fc_before;
        return rc;
    }
    if (key)
        c->have_key = 1;
    read_modes(c, bd);

    int nf = 0;
    while (nf < 4 && c->fb[nf].refs > 0)
        nf++;
    if (nf == 4)
        return VCODEC_ERR_DATA;  // cannot happen: three roles hold at most three buffers
    c->new_fb = nf;
    c->fb[nf].refs = 1;
    Frame &f = c->fb[nf];
    setup_intra_edges(&f);
    memset(c->above_ctx, 0, (size_t)c->mb_cols * 9);
    for (int r = 0; r < c->mb_rows; r++)
        c->row_done[r].store(0, std::memory_order_relaxed);

    const int threads = h->workers && c->nparts > 1 ? (c->nparts < h->core_count ? c->nparts : h->core_count) : 1;
    LfLevels lf;
    lf_levels(c, &lf);
    if (threads > 1) {
        h->workers->run(c, threads, 0, nullptr);
    } else {
        Mbd *mbd = h->workers ? h->workers->mbd(0) : nullptr;
        Mbd local;
        if (!mbd)
            mbd = &local;
        for (int r = 0; r < c->mb_rows; r++)
            decode_row(c, mbd, r, nullptr);
    }
    if (c->filter_level) {
        if (threads > 1) {
            for (int r = 0; r < c->mb_rows; r++)
                c->row_done[r].store(0, std::memory_order_relaxed);
            h->workers->run(c, threads, 1, &lf);
        } else {
            for (int r = 0; r < c->mb_rows; r++)
                filter_row(c, lf, r, nullptr, nullptr);
        }
    }
    frame_extend(&f);
    if (!c->refresh_entropy)
        c->fc = c->saved_fc;

    // references
    const int old_last = c->last_fb;
    if (c->copy_altref == 1)
        take(c, &c->altref_fb, old_last);
    else if (c->copy_altref == 2)
        take(c, &c->altref_fb, c->golden_fb);
    if (c->copy_golden == 1)
        take(c, &c->golden_fb, old_last);
    else if (c->copy_golden == 2)
        take(c, &c->golden_fb, c->altref_fb);
    if (c->refresh_golden)
        take(c, &c->golden_fb, nf);
    if (c->refresh_altref)
        take(c, &c->altref_fb, nf);
    if (c->refresh_last)
        take(c, &c->last_fb, nf);
    release(c, nf);

    // consumed: the end of the last token partition read
    st->consumed = (int32_t)size;
    st->pic_type = key ? 0 : 1;
    if (c->show) {
        memset(img, 0, sizeof *img);
        img->width[0] = c->width;
        img->width[1] = img->width[2] = c->width >> 1;
        img->height[0] = c->height;
        img->height[1] = img->height[2] = c->height >> 1;
        for (int p = 0; p < 3; p++) {
            img->stride[p] = f.stride[p];
            img->buf_height[p] = f.h[p] + 2 * (p ? kBorderC : kBorderY);
            img->plane[p] = f.plane[p];
        }
        img->fmt = SIMGP_FMT_YUV420;
        st->pic_out = 1;
        st->width = c->width;
        st->height = c->height;
        st->pic_count = c->output_count++;
    }
    return VCODEC_OK;
}

}  // namespace

extern "C" {

int svp8_init(void)
{
    g_module_init.store(1);
    return 0;
}

void svp8_deinit(void) {}

void svp8d_set_core_override(int cores)
{
    vp8::g_core_override.store(cores < 0 ? 0 : cores);
}

svp8d_ctx *svp8d_create(const vcodec_cdsc *cdsc, int *err)
{
    int dummy;
    if (!err)
        err = &dummy;
    if (!g_module_init.load()) {
        *err = VCODEC_ERR_NOINIT;
        return nullptr;
    }
    if (cdsc && cdsc->word[3] != 0) {
        *err = VCODEC_ERR_UNSUPPORTED;
        return nullptr;
    }
    svp8d_ctx *h = new (std::nothrow) svp8d_ctx();
    Ctx *d = h ? new (std::nothrow) Ctx() : nullptr;
    if (!d) {
        delete h;
        *err = VCODEC_ERR_NOMEM;
        return nullptr;
    }
    memset(h, 0, sizeof *h);
    if (cdsc)
        memcpy(h->create_params, cdsc->word, sizeof h->create_params);
    h->d = d;
    h->tag = kTag;
    h->self = h;
    *err = VCODEC_OK;
    return h;
}

int svp8d_config(svp8d_ctx *h, int id, uint32_t *value, int *size)
{
    if (!is_handle(h))
        return VCODEC_ERR_ARG;
    if (id == VCODEC_CFG_SET_AFFINITY) {
        if (!value || !size || *size != 4 || *value > 1)
            return VCODEC_ERR_ARG;
        h->affinity = (int)*value;
        return VCODEC_OK;
    }
    if (id == VCODEC_CFG_GET_AFFINITY) {
        if (!value || !size || *size != 4)
            return VCODEC_ERR_ARG;
        *value = (uint32_t)h->affinity;
        return VCODEC_OK;
    }
    return VCODEC_ERR_HEADER;
}

int svp8d_decode(svp8d_ctx *h, const vcodec_bs *bs, simgp_img *img, vcodec_stat *st)
{
    if (!is_handle(h) || !bs || !bs->addr || bs->size <= 0 || !img || !st)
        return VCODEC_ERR_ARG;
    st->pic_out = st->width = st->height = st->consumed = st->pic_count = 0;
    st->start_code = st->pic_type = 0;
    return decode_frame(h, bs->addr, (size_t)bs->size, img, st);
}

void svp8d_delete(svp8d_ctx *h)
{
    if (!is_handle(h))
        return;
    delete h->workers;
    free_memory(h->d);
    delete h->d;
    h->tag = 0;
    delete h;
}

}  // extern "C"
