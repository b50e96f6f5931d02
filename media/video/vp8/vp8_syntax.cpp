// VP8 bitstream syntax: the frame header, the modes and motion vectors of
// every macroblock, and the coefficient tokens with dequantisation.
#include <vidcodec/vcodec.h>

#include "vp8_dec.h"
#include "vp8_tables.h"

namespace vp8 {
namespace {

// ---------------------------------------------------------------- constants



const uint8_t kKfYmodeProbs[4] = {145, 156, 163, 128};
const uint8_t kKfUvModeProbs[3] = {142, 114, 183};
const uint8_t kYmodeProbs[4] = {112, 86, 140, 37};
const uint8_t kUvModeProbs[3] = {162, 101, 204};
const uint8_t kBmodeProbs[9] = {120, 90, 79, 133, 87, 85, 80, 111, 151};
const uint8_t kSplitProbs[3] = {110, 111, 150};
// The rows follow ctx in read_inter_modes: 0 for two different non-zero neighbour vectors, 1 when
// only the left one is zero, 2 when only the above one is zero, 3 when they are equal and
// non-zero, 4 when both are zero.
const uint8_t kSubMvProbs[5][3] = {{147, 136, 18}, {106, 145, 1}, {179, 121, 1}, {223, 1, 34}, {208, 1, 1}};
// A row is picked by a count from find_near_mvs and a column by the step in the mode tree. The
// counts add neighbour weights 2, 2 and 1, so they reach at most 5 and six rows are enough.
const uint8_t kModeContexts[6][4] = {{7, 1, 1, 143},   {14, 18, 14, 107},   {135, 64, 57, 68},
                                     {60, 56, 128, 65}, {159, 134, 128, 34}, {234, 188, 128, 28}};
// One row each for row and column. Entry 0 selects the long form, 1 is the sign, 2 to 8 are the
// short tree and 9 to 18 are the ten bits of the long form, as read_mv_component indexes them.
const uint8_t kMvDefault[2][19] = {
    {162, 128, 225, 146, 172, 147, 214, 39, 156, 128, 129, 132, 75, 145, 178, 206, 239, 254, 254},
    {164, 128, 204, 170, 119, 235, 140, 230, 228, 128, 130, 130, 74, 148, 180, 203, 236, 254, 254}};
const uint8_t kMvUpdate[2][19] = {
    {237, 246, 253, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 250, 250, 252, 254, 254},
    {231, 243, 245, 253, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 251, 251, 254, 254, 254}};
// Each row gives the partition number of the 16 luma blocks in raster order: top/bottom,
// left/right, quarters, single blocks. Every number below the row's kSplitCount must occur,
// because the search for a partition's first block has no other stop.
const uint8_t kSplits[4][16] = {{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
                                {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1},
                                {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3},
                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
const int kSplitCount[4] = {2, 2, 4, 16};
// coefficient bands by position, times the 3 x 11 probabilities of a band
// (an offset into a block type's probabilities); position 16's entry is
// never read for a token
const uint8_t kBandsX[17] = {0, 33, 66, 99, 198, 132, 165, 198, 198, 198, 198, 198, 198, 198, 198, 231, 0};
const uint8_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// The extra-bit probabilities of the large tokens, highest bit first. The closing zero ends the
// loop in read_block, so no real entry may be zero.
const uint8_t kCat3[] = {173, 148, 140, 0};
const uint8_t kCat4[] = {176, 155, 140, 135, 0};
const uint8_t kCat5[] = {180, 157, 141, 134, 130, 0};
const uint8_t kCat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};


}  // namespace

// ---------------------------------------------------------------- header

void build_dequant(Ctx *c)
{
    // All four sets are filled even without segmentation; they are then identical, and read_coeffs
    // uses set 0. Element 0 of each pair scales the DC coefficient and element 1 the others.
    for (int s = 0; s < 4; s++) {
        int q = c->base_q;
        if (c->seg_enabled)
            q = c->seg_abs ? c->seg_q[s] : q + c->seg_q[s];
        // Segment values and deltas can push the sum below 0 or above 127, which would index
        // outside the 128-entry tables. A base of 120 with a segment change of 20 gives 140 and
        // reads entry 127.
        auto idx = [](int v) { return v < 0 ? 0 : v > 127 ? 127 : v; };
        Dequant &d = c->dq[s];
        d.y1[0] = kDcQ[idx(q + c->dq_delta[0])];
        d.y1[1] = kAcQ[idx(q)];
        d.y2[0] = (int16_t)(kDcQ[idx(q + c->dq_delta[1])] * 2);
        // The second-order AC step is scaled by 1.55 in integers and has a floor of 8: a table
        // value of 4 gives 620 / 100 = 6 and becomes 8, while 20 gives 31.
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
    // Both bits are read and dropped, but they must be consumed, or every later field would be
    // decoded from the wrong position.
    if (c->key) {
        bd.bit();  // colour space
        bd.bit();  // clamping type
    }
    c->seg_enabled = bd.bit();
    // Cleared on every frame, so that read_modes reads segment numbers only when this header
    // announces a new map.
    c->seg_update_map = 0;
    if (c->seg_enabled) {
        c->seg_update_map = bd.bit();
        const int update_data = bd.bit();
        if (update_data) {
            c->seg_abs = bd.bit();
            // A value whose flag is clear becomes 0 here, whereas the loop filter deltas further
            // down keep their earlier value in that case. Without update_data the whole set stays
            // as it was.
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
    // One to eight partitions, with three size bytes for each but the last: eight partitions need
    // a table of 21 bytes. The cast in the check below relies on part_start not lying past end.
    const size_t table = 3 * (size_t)(c->nparts - 1);
    if ((size_t)(end - sizes) < table)
        return VCODEC_ERR_DATA;
    const uint8_t *p = sizes + table;
    for (int i = 0; i < c->nparts; i++) {
        size_t n;
        if (i < c->nparts - 1) {
            // Sizes are 24-bit little endian, so bytes 0x10, 0x02, 0x00 mean 16 + 512 = 528. Each
            // is compared with what is left before the partition is opened; the last partition
            // takes the remainder, which may be empty.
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
    // Needs the segment values, the base index and all five deltas, so it can run only after they
    // have been read.
    build_dequant(c);
    if (c->key) {
        c->refresh_golden = c->refresh_altref = 1;
        c->copy_golden = c->copy_altref = 0;
        c->sign_bias[2] = c->sign_bias[3] = 0;
    } else {
        c->refresh_golden = bd.bit();
        c->refresh_altref = bd.bit();
        // The copy field is present only when the buffer is not refreshed by this frame. Reading
        // it unconditionally would shift all the fields that follow.
        c->copy_golden = c->refresh_golden ? 0 : bd.lit(2);
        c->copy_altref = c->refresh_altref ? 0 : bd.lit(2);
        c->sign_bias[2] = bd.bit();
        c->sign_bias[3] = bd.bit();
    }
    c->refresh_entropy = bd.bit();
    // The copy has to be taken before the coefficient, mode and vector probability updates below,
    // so that saved_fc holds the values from before this frame's changes.
    if (!c->refresh_entropy)
        c->saved_fc = c->fc;
    c->refresh_last = c->key ? 1 : bd.bit();
    // The 4 x 8 x 3 x 11 probabilities are walked as one flat run of 1056, in the same order as
    // kCoefUpdateProbs. A changed layout of coef would break this loop and the offsets in kBandsX.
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
                    // Seven bits stand for an even probability: 100 becomes 200 and 127 becomes
                    // 254. Zero is stored as 1, so a probability of 0 cannot arise.
                    const int v = bd.lit(7);
                    c->fc.mv[i][j] = (uint8_t)(v ? v << 1 : 1);
                }
    }
    return VCODEC_OK;
}

// ---------------------------------------------------------------- modes

// Inlined with the readers below (as everything that takes the local bool
// decoder: a call out of line would put it in memory).
inline __attribute__((always_inline)) int read_mv_component(BoolDec &bd, const uint8_t *p)
{
    // The magnitude is 0 to 7 in the short form and 8 to 1023 in the long form. The long form
    // sends bits 0, 1, 2, then 9 down to 4, and bit 3 last.
    int x = 0;
    if (bd.read(p[0])) {
        _Pragma("GCC unroll 3")
        for (int i = 0; i < 3; i++)
            x += bd.read_data(p[9 + i]) << i;
        _Pragma("GCC unroll 6")
        for (int i = 9; i > 3; i--)
            x += bd.read_data(p[9 + i]) << i;
        // With no bit above 3 set, bit 3 must be one, since a smaller value would have used the
        // short form, and it is not in the stream. Low bits of 5 alone give 13 without a read;
        // with bit 4 set, 21 becomes 29 only if the bit read is one.
        if (!(x & 0xFFF0) || bd.read(p[9 + 3]))
            x += 8;
    } else {
        // the short tree is three levels deep everywhere: its bits read as
        // data, each probability picked by the bits above it
        const int b0 = bd.read_data(p[2]);
        const int b1 = bd.read_data(p[3 + 3 * b0]);
        const int b2 = bd.read_data(p[4 + 3 * b0 + b1]);
        x = 4 * b0 + 2 * b1 + b2;
    }
    // Zero carries no sign bit, so the test on x must come before the read.
    if (x && bd.read(p[1]))
        x = -x;
    return x;
}

inline __attribute__((always_inline)) Mv read_mv(BoolDec &bd, const Entropy &fc)
{
    Mv m;
    // The row is coded before the column, each with its own probabilities, so these two statements
    // cannot be swapped. Doubling brings the values to the scale of the limits in Bounds.
    m.row = (int16_t)(read_mv_component(bd, fc.mv[0]) * 2);
    m.col = (int16_t)(read_mv_component(bd, fc.mv[1]) * 2);
    return m;
}

struct Bounds {
    int left, right, top, bottom;
};

Mv clamp_mv(Mv m, const Bounds &b)
{
    // The limits built in read_inter_modes lie at or beyond -128 and 128, so clamping only moves a
    // component towards zero. The result therefore fits int16_t even where a limit itself would
    // not.
    int col = m.col, row = m.row;
    col = col < b.left ? b.left : col > b.right ? b.right : col;
    row = row < b.top ? b.top : row > b.bottom ? b.bottom : row;
    return Mv{(int16_t)row, (int16_t)col};
}

// The mode trees written out: each probability at a constant offset (no
// walk through a tree table between the bits), and a last pair of leaves
// read as a data bit where only the value depends on it.
// A luma mode tree: one leaf after the first bit, four after two data bits.
inline __attribute__((always_inline)) int read_ymode_tree(BoolDec &bd, const uint8_t *p, int first,
                                                          const uint8_t (&leaf)[4])
{
    if (!bd.read(p[0]))
        return first;
    // The second bit's probability depends on the first: bits 1 then 0 use p[1] and p[3] and
    // select leaf[2], which is H_PRED in a key frame and TM_PRED in an inter frame.
    const int b1 = bd.read_data(p[1]);
    return leaf[2 * b1 + bd.read_data(p[2 + b1])];
}
inline __attribute__((always_inline)) int read_kf_ymode(BoolDec &bd, const uint8_t *p)
{
    static const uint8_t kLeaf[4] = {DC_PRED, V_PRED, H_PRED, TM_PRED};
    return read_ymode_tree(bd, p, B_PRED, kLeaf);
}
inline __attribute__((always_inline)) int read_ymode(BoolDec &bd, const uint8_t *p)
{
    static const uint8_t kLeaf[4] = {V_PRED, H_PRED, TM_PRED, B_PRED};
    return read_ymode_tree(bd, p, DC_PRED, kLeaf);
}
inline __attribute__((always_inline)) int read_uvmode(BoolDec &bd, const uint8_t *p)
{
    if (!bd.read(p[0]))
        return DC_PRED;
    if (!bd.read(p[1]))
        return V_PRED;
    return H_PRED + bd.read_data(p[2]);  // TM_PRED follows H_PRED
}
inline __attribute__((always_inline)) int read_bmode(BoolDec &bd, const uint8_t *p)
{
    if (!bd.read(p[0]))
        return B_DC;
    if (!bd.read(p[1]))
        return B_TM;
    if (!bd.read(p[2]))
        return B_VE;
    if (!bd.read(p[3])) {
        if (!bd.read(p[4]))
            return B_HE;
        return bd.read_data(p[5]) ? B_VR : B_RD;
    }
    if (!bd.read(p[6]))
        return B_LD;
    if (!bd.read(p[7]))
        return B_VL;
    return bd.read_data(p[8]) ? B_HU : B_HD;
}

// The per-macroblock readers are inlined into the frame loop, whose local
// copy of the bool decoder then stays in registers.
inline __attribute__((always_inline)) void read_kf_modes(Ctx *c, BoolDec &bd, MbInfo *m, int mb_col, int mb_row)
{
    // The context of a sub-block is the mode above it and the mode to its left. Outside the frame
    // both count as B_DC, so the first row and column never look at neighbouring entries.
    const MbInfo *above = mb_row > 0 ? m - c->mi_stride : nullptr;
    const MbInfo *left = mb_col > 0 ? m - 1 : nullptr;
    m->ymode = (uint8_t)read_kf_ymode(bd, kKfYmodeProbs);
    if (m->ymode == B_PRED) {
        for (int b = 0; b < 16; b++) {
            // Blocks on the top edge look at the bottom row of the macroblock above (b + 12),
            // those on the left edge at the right column of the left one (b + 3). For a = 2 and l
            // = 3 the nine probabilities start at 23 * 9 = 207.
            const int a = b >= 4 ? m->bmodes[b - 4] : above ? above->bmodes[b + 12] : (int)B_DC;
            const int l = (b & 3) ? m->bmodes[b - 1] : left ? left->bmodes[b + 3] : (int)B_DC;
            m->bmodes[b] = (uint8_t)read_bmode(bd, kKfBmodeProbs + (a * 10 + l) * 9);
        }
    } else {
        // Whole-block modes still fill bmodes, because the macroblocks to the right and below use
        // them as context. The lookup relies on DC_PRED, V_PRED, H_PRED and TM_PRED being 0 to 3
        // in that order.
        static const uint8_t implied[4] = {B_DC, B_VE, B_HE, B_TM};
        memset(m->bmodes, implied[m->ymode], 16);
    }
    m->uvmode = (uint8_t)read_uvmode(bd, kKfUvModeProbs);
}

void find_near_mvs(Ctx *c, const MbInfo *m, int ref, Mv *best, Mv *nearest, Mv *nearby, int cnt[4])
{
    // There is no edge test here, so the mode array needs entries above the first row and left of
    // the first column. A neighbour whose ref is 0 adds no vector and no weight, though its ymode
    // is still checked for SPLITMV.
    const MbInfo *above = m - c->mi_stride, *left = m - 1, *al = above - 1;
    Mv near_mvs[4] = {};
    int idx = 0;
    cnt[0] = cnt[1] = cnt[2] = cnt[3] = 0;
    // A neighbour that predicts from a reference with the opposite sign bias has its vector
    // negated, so that it can be compared with vectors for ref.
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
            // Only the latest entry is compared. With idx still 0 that entry is the zero vector,
            // and v is non-zero here, so it is always added as a new one.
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
    // cnt[3] is set only when the above-left vector became a third entry. If it equals the first,
    // that one gains a point: vectors A, B, A give counts 2, 2, 1 and then 3 for A. This must
    // precede the next statement, which reuses cnt[3] for the weight of split neighbours.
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
    // Entry 0 is zero until now, so best stays the zero vector unless the nearest one weighs at
    // least as much as the zero neighbours.
    if (cnt[1] >= cnt[0])
        near_mvs[0] = near_mvs[1];
    *best = near_mvs[0];
    *nearest = near_mvs[1];
    *nearby = near_mvs[2];
}

inline __attribute__((always_inline)) void read_inter_modes(Ctx *c, BoolDec &bd, MbInfo *m, int mb_col, int mb_row)
{
    if (!bd.read(c->prob_intra)) {
        m->ref = 0;
        m->ymode = (uint8_t)read_ymode(bd, c->fc.ymode);
        if (m->ymode == B_PRED)
            for (int b = 0; b < 16; b++)
                m->bmodes[b] = (uint8_t)read_bmode(bd, kBmodeProbs);
        m->uvmode = (uint8_t)read_uvmode(bd, c->fc.uvmode);
        // Cleared vectors are needed even for an intra macroblock, because a later SPLITMV
        // neighbour reads bmv without looking at ref.
        m->mv = Mv{0, 0};
        memset(m->bmv, 0, sizeof m->bmv);
        return;
    }
    m->ref = (uint8_t)(bd.read(c->prob_last) ? 2 + bd.read(c->prob_golden) : 1);
    Mv best, nearest, nearby;
    int cnt[4];
    find_near_mvs(c, m, m->ref, &best, &nearest, &nearby, cnt);
    // The limits let a vector reach one macroblock (16 << 3 = 128) past the frame edge. In column
    // 2 of 10, left is -256 - 128 = -384 and right is 896 + 128 = 1024.
    Bounds b;
    b.left = -((mb_col * 16) << 3) - 128;
    b.right = (((c->mb_cols - 1 - mb_col) * 16) << 3) + 128;
    b.top = -((mb_row * 16) << 3) - 128;
    b.bottom = (((c->mb_rows - 1 - mb_row) * 16) << 3) + 128;
    m->uvmode = DC_PRED;
    // the mode tree (ZEROMV, NEARESTMV, NEARMV, then NEWMV or SPLITMV) as
    // one chain whose branches also handle the mode
    if (!bd.read(kModeContexts[cnt[0]][0])) {
        m->ymode = ZEROMV;
        m->mv = Mv{0, 0};
    } else if (!bd.read(kModeContexts[cnt[1]][1])) {
        m->ymode = NEARESTMV;
        m->mv = clamp_mv(nearest, b);
    } else if (!bd.read(kModeContexts[cnt[2]][2])) {
        m->ymode = NEARMV;
        m->mv = clamp_mv(nearby, b);
    } else if (!bd.read(kModeContexts[cnt[3]][3])) {
        m->ymode = NEWMV;
        const Mv d = read_mv(bd, c->fc);
        // The prediction is clamped before the difference is added; the sum is not clamped again.
        const Mv bb = clamp_mv(best, b);
        m->mv = Mv{(int16_t)(d.row + bb.row), (int16_t)(d.col + bb.col)};
    } else {
        m->ymode = SPLITMV;
        const Mv bb = clamp_mv(best, b);
        // partitioning: 16 blocks, quarters, then halves (top/bottom, left/right)
        const int s = !bd.read(kSplitProbs[0]) ? 3 : !bd.read(kSplitProbs[1]) ? 2 : bd.read_data(kSplitProbs[2]);
        const MbInfo *left = m - 1, *above = m - c->mi_stride;
        for (int j = 0; j < kSplitCount[s]; j++) {
            int k = 0;
            // The first block of the partition in raster order supplies the context. For quarter 1
            // that is block 2, with block 1 on its left and block 14 of the macroblock above.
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
            // the sub-block mode tree (LEFT4, ABOVE4, ZERO4, NEW4) as a chain
            const uint8_t *sp = kSubMvProbs[ctx];
            Mv v;
            if (!bd.read(sp[0])) {
                v = lm;
            } else if (!bd.read(sp[1])) {
                v = am;
            } else if (!bd.read(sp[2])) {
                v = Mv{0, 0};
            } else {
                const Mv d = read_mv(bd, c->fc);
                v = Mv{(int16_t)(d.row + bb.row), (int16_t)(d.col + bb.col)};
            }
            // The vector is spread over the partition before the next one is read, as later
            // partitions take it as their left or above neighbour.
            for (int i = k; i < 16; i++)
                if (kSplits[s][i] == j)
                    m->bmv[i] = v;
        }
        // The last block's vector represents the macroblock when find_near_mvs looks at it as a
        // neighbour.
        m->mv = m->bmv[15];
        return;
    }
    // Every block gets the common vector, so that split neighbours can read bmv without knowing
    // this macroblock's mode.
    for (int i = 0; i < 16; i++)
        m->bmv[i] = m->mv;
}

void read_modes(Ctx *c, BoolDec &dec)
{
    BoolDec bd = dec;
    for (int r = 0; r < c->mb_rows; r++)
        for (int col = 0; col < c->mb_cols; col++) {
            MbInfo *m = c->mi + r * c->mi_stride + col;
            // On other frames without a new map, the segment number already stored in the entry
            // stays in force.
            if (c->key)
                m->segment = 0;
            if (c->seg_update_map) {
                // two levels everywhere: the second probability picked by
                // the first bit
                const int b0 = bd.read_data(c->seg_probs[0]);
                m->segment = (uint8_t)(2 * b0 + bd.read_data(c->seg_probs[1 + b0]));
            }
            m->skip = (uint8_t)(c->skip_enabled ? bd.read(c->prob_skip) : 0);
            if (c->key) {
                read_kf_modes(c, bd, m, col, r);
                m->ref = 0;
                m->mv = Mv{0, 0};
                memset(m->bmv, 0, sizeof m->bmv);
            } else {
                read_inter_modes(c, bd, m, col, r);
            }
            // With B_PRED and SPLITMV the luma blocks carry their own DC coefficients; read_coeffs
            // chooses the block type and the first position from this flag.
            m->has_y2 = m->ymode != B_PRED && m->ymode != SPLITMV;
        }
    // The position reached must be handed back, or the caller's decoder would still stand before
    // the modes.
    dec = bd;
}

// ---------------------------------------------------------------- tokens

// Decodes one block; returns the index after the last token (first when
// the block is empty).
// Inlined into the macroblock loop below, whose local copy of the
// decoder then stays in registers across the blocks.
inline __attribute__((always_inline)) int read_block(BoolDec &bd, const uint8_t (*probs)[3][11], int first, int ctx,
                                                     const int16_t dq[2], int16_t *out)
{
    // Only non-zero coefficients are written, so out must be zeroed on entry. The probabilities
    // depend on the position's band and on a context: the neighbours' for the first token, then 0,
    // 1 or 2 after a zero, a one or a larger value.
    int i = first;
    const uint8_t *const base = &probs[0][0][0];
    const uint8_t *p = base + kBandsX[i] + 11 * ctx;
    if (!bd.read(p[0]))
        return i;
    for (;;) {
        // After a zero token no end-of-block check is coded, so the loop returns to p[1] and not
        // to p[0]. A run of zeros up to the last position returns 16.
        while (!bd.read(p[1])) {
            if (++i == 16)
                return 16;
            p = base + kBandsX[i];
        }
        int v;
        if (!bd.read(p[2])) {
            v = 1;
            p = base + kBandsX[i + 1] + 11;
        } else {
            if (!bd.read(p[3])) {
                if (!bd.read(p[4]))
                    v = 2;
                else
                    v = 3 + bd.read_data(p[5]);
            } else if (!bd.read(p[6])) {
                if (!bd.read(p[7]))
                    v = 5 + bd.read_data(159);
                else {
                    // Two extra bits, high one first, cover 7 to 10: bits 1 and 1 give 7 + 2 + 1 =
                    // 10.
                    v = 7 + 2 * bd.read_data(165);
                    v += bd.read_data(145);
                }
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
                // The extra bits are gathered from the highest down. With kCat3, bits 1, 0, 1 make
                // e = 5 and v = 16; the ranges join up as 11 to 18, 19 to 34, 35 to 66 and from
                // 67.
                for (; *cat; cat++)
                    e = e + e + bd.read_data(*cat);
                v = base + e;
            }
            p = base + kBandsX[i + 1] + 22;
        }
        // The value is stored in raster position, while i goes on counting in scan order. Only
        // position 0 uses the DC factor.
        out[kZigzag[i]] = (int16_t)(bd.apply_sign(v) * dq[i > 0]);
        if (++i == 16 || !bd.read(p[0]))
            return i;
    }
}

// Decodes the coefficients of one macroblock into mbd.coeffs; returns
// whether any block had a token.
bool read_coeffs(Ctx *c, BoolDec &dec, MbInfo *m, Mbd *mbd, uint8_t *above)
{
    BoolDec bd = dec;
    uint8_t *left = mbd->left_ctx;
    const Dequant &dq = c->dq[c->seg_enabled ? m->segment : 0];
    bool any = false;
    int first = 0, ytype = 3;
    // Entry 8 of both context arrays belongs to the second-order block. Macroblocks without one
    // leave it alone, so the next that has one sees the state of the last that did.
    if (m->has_y2) {
        const int ctx = above[8] + left[8];
        const int n = read_block(bd, c->fc.coef[1], 0, ctx, dq.y2, mbd->coeffs[24]);
        mbd->eob[24] = (uint8_t)n;
        above[8] = left[8] = n > 0;
        any |= n > 0;
        first = 1;
        ytype = 0;
    }
    for (int b = 0; b < 16; b++) {
        uint8_t *a = above + (b & 3), *l = left + (b >> 2);
        const int n = read_block(bd, c->fc.coef[ytype], first, *a + *l, dq.y1, mbd->coeffs[b]);
        // With a second-order block, luma starts at position 1 and an empty block returns 1, hence
        // the comparison with first. An end index of 0 marks such a block as empty.
        mbd->eob[b] = (uint8_t)(n > first ? n : 0);
        *a = *l = n > first;
        any |= n > first;
    }
    // chroma contexts, U then V: column (above) and row (left) of each block
    static const uint8_t kUvCtxA[8] = {4, 5, 4, 5, 6, 7, 6, 7}, kUvCtxL[8] = {4, 4, 5, 5, 6, 6, 7, 7};
    for (int b = 16; b < 24; b++) {
        uint8_t *a = above + kUvCtxA[b - 16], *l = left + kUvCtxL[b - 16];
        const int n = read_block(bd, c->fc.coef[2], 0, *a + *l, dq.uv, mbd->coeffs[b]);
        mbd->eob[b] = (uint8_t)n;
        *a = *l = n > 0;
        any |= n > 0;
    }
    dec = bd;
    return any;
}

void key_reset(Ctx *c)
{
    // These are the starting values that read_header modifies, so a reset must come before the
    // header's updates, not after. The ymode and uvmode defaults serve later inter frames, as key
    // frames use their own fixed tables.
    memcpy(c->fc.mv, kMvDefault, sizeof c->fc.mv);
    memcpy(c->fc.ymode, kYmodeProbs, 4);
    memcpy(c->fc.uvmode, kUvModeProbs, 3);
    memcpy(c->fc.coef, kDefaultCoefProbs, sizeof c->fc.coef);
    vp8u_memset(c->seg_q, 0, sizeof c->seg_q);
    vp8u_memset(c->seg_lf, 0, sizeof c->seg_lf);
    vp8u_memset(c->ref_lf_delta, 0, sizeof c->ref_lf_delta);
    vp8u_memset(c->mode_lf_delta, 0, sizeof c->mode_lf_delta);
    c->seg_abs = 0;
}

}  // namespace vp8
