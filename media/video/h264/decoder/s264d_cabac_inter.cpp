// CABAC inter prediction syntax (mb_pred and sub_mb_pred of H.264 clause
// 7.3.5.1 and 7.3.5.2 with clause 9.3.3.1.1.6 and 9.3.3.1.1.7):
// sub_mb_type, ref_idx and mvd of P and B macroblocks. Reference indices
// go to mb_ref and the coded differences to mb_mv, as the CAVLC layer
// leaves them; motion-vector prediction completes them.
#include <string.h>

#include "s264d_cabac.h"
#include "s264d_int.h"

namespace {

// Prediction lists of the two partitions of B mb_type 4-21 (1 L0, 2 L1, 3 both).
constexpr uint8_t kBPart[18][2] = {{1, 1}, {1, 1}, {2, 2}, {2, 2}, {1, 2}, {1, 2}, {2, 1}, {2, 1}, {1, 3},
                                   {1, 3}, {2, 3}, {2, 3}, {3, 1}, {3, 1}, {3, 2}, {3, 2}, {3, 3}, {3, 3}};
// List mask per B sub_mb_type, coded 1/2/3 like kBPart. Type 0 is direct and gets 0, so sub_mb()
// reads no reference index or mvd for it.
constexpr uint8_t kBSubDir[13] = {0, 1, 2, 3, 1, 1, 2, 2, 3, 3, 1, 2, 3};
constexpr uint8_t kBSubParts[13] = {4, 1, 1, 1, 2, 2, 2, 2, 2, 2, 4, 4, 4};
constexpr uint8_t kPSubParts[4] = {1, 2, 2, 4};
constexpr uint8_t kMvdInc[8] = {3, 4, 5, 6, 6, 6, 6, 6};

// refs, mvs, mvd and direct already point at the current macroblock; neighbour lookups go through
// c and cb with full addresses. The 16 blocks are in raster order, with two reference entries each
// and four int16 each: both components of list 0, then of list 1.
struct ictx {
    s264d_ctx *c;
    s264d_mb *mb;
    scmn_bsr *r;
    s264d_cabac *cb;
    int addr;
    int8_t *refs;
    int16_t *mvs;
    int16_t *mvd;
    uint8_t *direct;
};

// Reference index with its neighbour contexts; -1 past the active count.
int ref_idx(const ictx &m, int list, int x, int y)
{
    const s264d_ctx *c = m.c;
    const int range = list ? c->sh.num_ref_idx_l1_active_minus1 : c->sh.num_ref_idx_l0_active_minus1;
    // With one active reference the index is not coded, and reading a bin here would put the
    // engine out of step.
    if (range == 0)
        return 0;
    auto flag = [&](int addr, int b) {
        // Direct blocks first: their indices may still be completed on a worker.
        return !m.cb->blk_direct[16 * addr + b] && c->mb_ref[32 * addr + 2 * b + list] > 0;
    };
    int a = 0, bb = 0;
    if (x > 0)
        a = flag(m.addr, 4 * y + x - 1);
    else if (m.mb->avail & 2)
        a = flag(m.addr - 1, 4 * y + 3);
    if (y > 0)
        bb = flag(m.addr, 4 * (y - 1) + x);
    else if (m.mb->avail & 1)
        bb = flag(m.addr - c->mb_w, 12 + x);
    int ctx = 54 + a + 2 * bb;
    int v = 0;
    // Unary code: the first bin uses context 54-57, the second 58, later ones 59. Bins 1, 1, 0
    // give index 2. The range test also bounds the loop on corrupt data.
    while (s264d_cabac_decode_decision(m.r, m.cb, ctx)) {
        ctx = v ? 59 : 58;
        if (++v > range)
            return -1;
    }
    return v;
}

// One mvd component of the partition whose top-left block is (x, y).
bool mvd(const ictx &m, int list, int comp, int x, int y, int16_t *out)
{
    const s264d_ctx *c = m.c;
    const int16_t *all = m.cb->blk_mvd;
    const int o = 2 * list + comp;
    // Blocks that do not use the list read as 0, since s264d_cabac_mb() clears the macroblock's
    // entries before parsing.
    auto mag = [&](int addr, int b) {
        const int v = all[64 * addr + 4 * b + o];
        return v < 0 ? -v : v;
    };
    int sum = 0;
    if (x > 0)
        sum += mag(m.addr, 4 * y + x - 1);
    else if (m.mb->avail & 2)
        sum += mag(m.addr - 1, 4 * y + 3);
    if (y > 0)
        sum += mag(m.addr, 4 * (y - 1) + x);
    else if (m.mb->avail & 1)
        sum += mag(m.addr - c->mb_w, 12 + x);
    s264d_cabac_model *ctx = m.cb->models + (comp ? 47 : 40);
    // The engine state in a local copy (registers) over the bins.
    s264d_cabac_state e = m.cb->e;
    // The neighbour sum picks a context: below 3, 3 to 32, or above 32. Each exit from here on
    // must write e back to cb, or the next element would decode from an old engine state.
    if (!s264d_cabac_bin(e, m.r, m.cb, ctx + (sum < 3 ? 0 : sum <= 32 ? 1 : 2))) {
        m.cb->e = e;
        *out = 0;
        return true;
    }
    int32_t v = 1;
    // A v below 9 is the magnitude itself; 9 means that a suffix follows.
    while (v < 9 && s264d_cabac_bin(e, m.r, m.cb, ctx + kMvdInc[v - 1]))
        v++;
    if (v >= 9) {
        // Exp-Golomb suffix of order 3; a prefix this long is corrupt data.
        int k = 3;
        // Each leading 1 adds 1 << k and widens the suffix by one bit. Bits 1, 0 and then 0101
        // give 9 + 8 + 5 = 22.
        while (s264d_cabac_bypass(e, m.r, m.cb)) {
            v += 1 << k;
            if (++k > 16) {
                m.cb->e = e;
                return false;
            }
        }
        while (k--)
            v += s264d_cabac_bypass(e, m.r, m.cb) << k;
    }
    // The sign is coded only for a nonzero magnitude, which v is here. With neg = 1, 5 turns into
    // -6 and then -5.
    const int32_t neg = s264d_cabac_bypass(e, m.r, m.cb);
    m.cb->e = e;
    v = (v ^ -neg) + neg;
    if (v < -32768 || v > 32767)
        return false;
    *out = static_cast<int16_t>(v);
    return true;
}

// Positions and sizes are in 4x4 blocks. Every covered block gets the index, because later
// partitions and macroblocks look up whichever block touches them.
void put_ref(const ictx &m, int list, int x, int y, int w, int h, int ref)
{
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++)
            m.refs[2 * (4 * j + i) + list] = static_cast<int8_t>(ref);
}

// Stores the pair twice: blk_mvd keeps the raw difference as context for later mvds, mb_mv hands
// it to motion-vector prediction.
bool put_mvd(const ictx &m, int list, int x, int y, int w, int h)
{
    int16_t d[2];
    if (!mvd(m, list, 0, x, y, &d[0]) || !mvd(m, list, 1, x, y, &d[1]))
        return false;
    uint32_t v;
    memcpy(&v, d, 4);
    for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) {
            const int b = 4 * j + i;
            memcpy(m.mvd + 4 * b + 2 * list, &v, 4);
            memcpy(m.mvs + 4 * b + 2 * list, &v, 4);
        }
    return true;
}

// 16x16 (shape 0), 16x8 (1) and 8x16 (2) partitions with lists dir[p].
int parts(const ictx &m, int nparts, int shape, const uint8_t *dir)
{
    // Syntax order: the reference indices of both lists come before the first mvd. Each index is
    // stored at once, since the next partition may need it as a neighbour. Unused lists keep the
    // -1 set by s264d_cabac_mb().
    for (int l = 0; l < 2; l++)
        for (int p = 0; p < nparts; p++) {
            if (!(dir[p] & (1 << l)))
                continue;
            const int x = shape == 2 ? 2 * p : 0, y = shape == 1 ? 2 * p : 0;
            const int ref = ref_idx(m, l, x, y);
            if (ref < 0)
                return -1;
            put_ref(m, l, x, y, shape == 2 ? 2 : 4, shape == 1 ? 2 : 4, ref);
        }
    for (int l = 0; l < 2; l++)
        for (int p = 0; p < nparts; p++) {
            if (!(dir[p] & (1 << l)))
                continue;
            const int x = shape == 2 ? 2 * p : 0, y = shape == 1 ? 2 * p : 0;
            if (!put_mvd(m, l, x, y, shape == 2 ? 2 : 4, shape == 1 ? 2 : 4))
                return -1;
        }
    // The lower 16x8 partition goes to entry 2, the right 8x16 one to entry 1, matching the 8x8
    // quadrant where each starts.
    for (int p = 0; p < nparts; p++)
        m.mb->part_dir[shape == 1 ? 2 * p : p] = dir[p];
    m.mb->part_count = static_cast<uint8_t>(nparts);
    return 0;
}

// Bin strings: 1 is type 0, 00 is 1, 011 is 2, 010 is 3.
int sub_type_p(const ictx &m)
{
    if (s264d_cabac_decode_decision(m.r, m.cb, 21))
        return 0;
    if (!s264d_cabac_decode_decision(m.r, m.cb, 22))
        return 1;
    return s264d_cabac_decode_decision(m.r, m.cb, 23) ? 2 : 3;
}

// Bin strings: 0 is type 0, 10x is 1-2, 110xx is 3-6, 1110xx is 7-10, 1111x is 11-12. For 111010
// the sum is 3 + 4 + 2 = 9.
int sub_type_b(const ictx &m)
{
    scmn_bsr *r = m.r;
    s264d_cabac *cb = m.cb;
    if (!s264d_cabac_decode_decision(r, cb, 36))
        return 0;
    if (!s264d_cabac_decode_decision(r, cb, 37))
        return 1 + s264d_cabac_decode_decision(r, cb, 39);
    int t = 3;
    if (s264d_cabac_decode_decision(r, cb, 38)) {
        if (s264d_cabac_decode_decision(r, cb, 39))
            return 11 + s264d_cabac_decode_decision(r, cb, 39);
        t += 4;
    }
    t += 2 * s264d_cabac_decode_decision(r, cb, 39);
    t += s264d_cabac_decode_decision(r, cb, 39);
    return t;
}

int sub_mb(const ictx &m, bool b_slice)
{
    s264d_mb *mb = m.mb;
    int sub[4];
    for (int k = 0; k < 4; k++) {
        sub[k] = b_slice ? sub_type_b(m) : sub_type_p(m);
        mb->sub_type[k] = static_cast<uint8_t>(sub[k] + (b_slice ? 8 : 4));
    }
    uint8_t dir[4], np[4];
    for (int k = 0; k < 4; k++) {
        dir[k] = b_slice ? kBSubDir[sub[k]] : 1;
        np[k] = b_slice ? kBSubParts[sub[k]] : kPSubParts[sub[k]];
        // sub8x8 makes s264d_cabac_mb() leave out transform_size_8x8_flag. A direct quadrant
        // counts as split below 8x8 unless direct_8x8_inference_flag is set.
        if (dir[k] && np[k] > 1)
            mb->sub8x8 = 1;
        const bool direct = b_slice && sub[k] == 0;
        if (direct) {
            if (!m.c->sps->direct_8x8_inference_flag)
                mb->sub8x8 = 1;
            // First raster block of quadrant k: k = 3 gives 10 and marks 10, 11, 14 and 15. The
            // marks must be in place before ref_idx() runs below, as it counts direct blocks as
            // index 0.
            const int s = (k >> 1) * 8 + (k & 1) * 2;
            m.direct[s] = m.direct[s + 1] = m.direct[s + 4] = m.direct[s + 5] = 1;
        }
        mb->part_dir[k] = direct ? 3 : dir[k];
    }
    for (int l = 0; l < 2; l++)
        for (int k = 0; k < 4; k++) {
            if (!(dir[k] & (1 << l)))
                continue;
            const int x0 = (k & 1) * 2, y0 = (k >> 1) * 2;
            const int ref = ref_idx(m, l, x0, y0);
            if (ref < 0)
                return -1;
            put_ref(m, l, x0, y0, 2, 2, ref);
        }
    for (int l = 0; l < 2; l++)
        for (int k = 0; k < 4; k++) {
            if (!(dir[k] & (1 << l)))
                continue;
            const int x0 = (k & 1) * 2, y0 = (k >> 1) * 2;
            const int st = sub[k];
            int shape;  // 0 8x8, 1 8x4, 2 4x8, 3 4x4
            if (b_slice)
                shape = st <= 3 ? 0 : st >= 10 ? 3 : (st == 4 || st == 6 || st == 8) ? 1 : 2;
            else
                shape = st;
            // In quadrant 1 with shape 3, p = 3 lands on block (3, 1). Each mvd is stored before
            // the next is read, whose context may depend on it.
            for (int p = 0; p < np[k]; p++) {
                int x = x0, y = y0, w = 2, h = 2;
                if (shape == 1) {
                    y += p;
                    h = 1;
                } else if (shape == 2) {
                    x += p;
                    w = 1;
                } else if (shape == 3) {
                    x += p & 1;
                    y += p >> 1;
                    w = h = 1;
                }
                if (!put_mvd(m, l, x, y, w, h))
                    return -1;
            }
        }
    mb->part_count = 4;
    return 0;
}

}  // namespace

int s264d_cabac_inter(s264d_ctx *c, s264d_mb *mb, int code, int mbt)
{
    (void)mbt;
    const int addr = mb->mb_addr;
    s264d_cabac *cb = c->cabac;
    const ictx m{c, mb, &c->bs.r, cb, addr, c->mb_ref + 32 * addr, c->mb_mv + 64 * addr, cb->blk_mvd + 64 * addr,
                 cb->blk_direct + 16 * addr};
    int r;
    if (code == MBT_P8x8 || code == MBT_B8x8) {
        r = sub_mb(m, code == MBT_B8x8);
    } else if (code == MBT_BDIRECT) {
        // Direct mode has no prediction syntax to read; the marks only steer the contexts of later
        // macroblocks.
        memset(m.direct, 1, 16);
        mb->part_dir[0] = mb->part_dir[1] = mb->part_dir[2] = mb->part_dir[3] = 3;
        r = 0;
    } else if (code <= MBT_P8x16) {
        const uint8_t dir[2] = {1, 1};
        r = parts(m, code == MBT_P16x16 ? 1 : 2, code - MBT_P16x16, dir);
    } else {
        const int t = code - 11;  // B mb_type 1-21
        // Types 1-3 are 16x16 and the number is itself the list mask. Above that, even types are
        // 16x8 and odd ones 8x16: type 9 is 8x16 with list 0 on the left and list 1 on the right.
        if (t <= 3) {
            const uint8_t dir[1] = {static_cast<uint8_t>(t)};
            r = parts(m, 1, 0, dir);
        } else {
            r = parts(m, 2, (t & 1) ? 2 : 1, kBPart[t - 4]);
        }
    }
    // Engine errors are collected while parsing and tested once here, so they override a
    // successful r.
    if (cb->err || cb->overrun > 2)
        return -1;
    return r;
}
