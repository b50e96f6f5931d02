// CABAC macroblock layer of I slices (ITU-T H.264 clauses 7.3.5, 9.3.2
// and 9.3.3.1): mb_type, transform_size_8x8_flag, intra modes,
// intra_chroma_pred_mode, coded_block_pattern, mb_qp_delta and the
// residual blocks, with context selection from the neighbour words, the
// count store and the macroblock kinds.
#include <cstring>

#include "s264td_cabac.h"
#include "s264td_mb.h"

namespace {

// Decodes one macroblock per call of s264td_cabac_mb, which reads the type and hands over to a
// handler chosen by kind. A handler reads its syntax in bitstream order, and the non-PCM ones end
// in qp_and_residual, which passes a CabacBlocks reader to s264td_mb_residual. Contexts depend on
// the left and upper macroblocks, so their neighbour words, kinds and coefficient counts must
// already be final, and each macroblock must leave its own for later ones. One bin read out of
// order or with a wrong context desynchronises everything after it in the slice.
inline bool is_nxn(uint8_t kind) { return kind == S264_MB_I4x4 || kind == S264_MB_I8x8; }

// Residual context bases by ctxBlockCat 0-5 (frame coding).
const uint16_t kSigBase[6] = {105, 120, 134, 149, 152, 402};
// Indexed by the same scan position as kSigBase, since each significance flag that is 1 is
// followed by its last flag.
const uint16_t kLastBase[6] = {166, 181, 195, 210, 213, 417};
// Each base covers five contexts for the first bin and five for the later ones, except category 3,
// which has nine (257 to 265).
const uint16_t kAbsBase[6] = {227, 237, 247, 257, 266, 426};

// coeff_abs_level_minus1 of 32767 takes an Exp-Golomb suffix of 14 ones;
// anything longer cannot come from 8-bit video.
constexpr int kMaxSuffixOnes = 15;

} // namespace

// Returns mb_type 0 to 25. The availability test comes first in each condition because the
// neighbour address is meaningless, and may wrap below zero, at a picture edge.
int s264td_cabac_mb_type_i(s264td_ctx *h, s264td_cabac *c, uint32_t addr, uint8_t avail)
{
    s264td_bs *b = &h->bs;
    const int a = (avail & S264_AV_A) && !is_nxn(h->mb_kind[addr - 1]);
    const int bb = (avail & S264_AV_B) && !is_nxn(h->mb_kind[addr - uint32_t(h->mbw)]);
    if (!s264td_cabac_decision(b, c, 3 + a + bb)) return 0;
    if (s264td_cabac_terminate(b, c)) return 25;
    // The bins add up to 1..24: 12 for a full luma pattern, 4 or 8 for chroma, then two bits of
    // prediction mode. Bins 1, 1, 0, 1, 0 from here give 1 + 12 + 4 + 2 = 19.
    int t = 1 + 12 * s264td_cabac_decision(b, c, 6);
    // Context 8 is read only after a 1 from context 7; the prediction mode bins keep contexts 9
    // and 10 either way.
    if (s264td_cabac_decision(b, c, 7)) t += 4 + 4 * s264td_cabac_decision(b, c, 8);
    t += 2 * s264td_cabac_decision(b, c, 9);
    t += s264td_cabac_decision(b, c, 10);
    return t;
}

int s264td_cabac_chroma_pred_mode(s264td_bs *b, s264td_cabac *c, uint8_t avail, uint32_t addr, int32_t mbw)
{
    const int a = (avail & S264_AV_A) && (c->nb[addr - 1] >> S264_NB_CHROMA_SHIFT) != 0;
    const int bb = (avail & S264_AV_B) && (c->nb[addr - uint32_t(mbw)] >> S264_NB_CHROMA_SHIFT) != 0;
    // Truncated unary with a maximum of 3: 0, 10, 110 and 111 give modes 0 to 3.
    if (!s264td_cabac_decision(b, c, 64 + a + bb)) return 0;
    if (!s264td_cabac_decision(b, c, 67)) return 1;
    return s264td_cabac_decision(b, c, 67) ? 3 : 2;
}

// Returns luma bits 0-3 and the chroma value 0-2 in bits 4-5, the same layout as the low bits of a
// neighbour word.
int s264td_cabac_cbp(s264td_bs *b, s264td_cabac *c, uint8_t avail, uint32_t addr, int32_t mbw)
{
    const uint32_t left = (avail & S264_AV_A) ? c->nb[addr - 1] : 0;
    const uint32_t top = (avail & S264_AV_B) ? c->nb[addr - uint32_t(mbw)] : 0;
    int cbp = 0;
    for (int k = 0; k < 4; ++k) {
        // A neighbouring 8x8 block counts when it lies in an available
        // macroblock and is not coded (I_PCM's word says all coded).
        int a, bb;
        // Blocks 1 and 3 look at the bit just decoded in cbp; blocks 0 and 2 look at bits 1 and 3
        // of the left macroblock, its right column. A left pattern of 0x0D has bit 1 clear, so
        // block 0 gets a = 1.
        if (k & 1)
            a = !(cbp >> (k - 1) & 1);
        else
            a = (avail & S264_AV_A) && !(left >> (k + 1) & 1);
        // Likewise vertically: blocks 0 and 1 use bits 2 and 3 of the macroblock above, its bottom
        // row.
        if (k & 2)
            bb = !(cbp >> (k - 2) & 1);
        else
            bb = (avail & S264_AV_B) && !(top >> (k + 2) & 1);
        cbp |= s264td_cabac_decision(b, c, 73 + a + 2 * bb) << k;
    }
    // Unlike luma, a chroma neighbour counts when it is coded, so the zero word of an unavailable
    // one adds nothing.
    const uint32_t lc = (left >> S264_NB_CBP_C_SHIFT) & 3, tc = (top >> S264_NB_CBP_C_SHIFT) & 3;
    if (!s264td_cabac_decision(b, c, 77 + (lc != 0) + 2 * (tc != 0))) return cbp;
    return cbp | (s264td_cabac_decision(b, c, 81 + (lc == 2) + 2 * (tc == 2)) ? 2 : 1) << 4;
}

int32_t s264td_cabac_qp_delta(s264td_bs *b, s264td_cabac *c)
{
    int k = 0, ctx = 60 + (c->prev_qp_delta ? 1 : 0);
    while (s264td_cabac_decision(b, c, ctx)) {
        // The bound also stops a damaged stream from keeping the loop running.
        if (++k > 52) return INT32_MIN;
        ctx = k == 1 ? 62 : 63;
    }
    // Odd counts are positive and even ones negative: 1, 2, 3, 4 give 1, -1, 2, -2. A count of 52
    // gives -26, which is legal, while 51 gives 26 and is rejected below.
    const int32_t d = k & 1 ? (k + 1) / 2 : -(k / 2);
    return d > 25 ? INT32_MIN : d;
}

// Reads the whole significance map first, then the levels backwards from the highest position. The
// caller's arrays need room for max_coeff entries. A successful return is at least 1, because a
// map without any flag set implies the last position.
int s264td_cabac_residual(s264td_bs *b, s264td_cabac *c, int max_coeff, int cat, int32_t *level, uint8_t *pos)
{
    uint8_t sig[64];
    int n = 0;
    const int last = max_coeff - 1;
    int i = 0;
    if (cat == 5) {
        for (; i < last; ++i) {
            if (!s264td_cabac_decision(b, c, 402 + s264td_tbl_sig_coeff_flag_cat_5[i])) continue;
            sig[n++] = uint8_t(i);
            if (s264td_cabac_decision(b, c, 417 + s264td_tbl_last_coeff_flag_cat_5[i])) break;
        }
    } else {
        const int sb = kSigBase[cat], lb = kLastBase[cat];
        for (; i < last; ++i) {
            if (!s264td_cabac_decision(b, c, sb + i)) continue;
            sig[n++] = uint8_t(i);
            if (s264td_cabac_decision(b, c, lb + i)) break;
        }
    }
    // Reaching the last position makes it significant.
    if (i == last) sig[n++] = uint8_t(last);

    const int base = kAbsBase[cat], gt1_max = cat == 3 ? 3 : 4;
    int eq1 = 0, gt1 = 0;
    for (int j = n - 1, o = 0; j >= 0; --j, ++o) {
        int32_t v = 0; // coeff_abs_level_minus1
        // The first bin's context climbs from 1 to 4 with the number of levels of magnitude 1 so
        // far, and stays at 0 once a larger one has been seen.
        if (s264td_cabac_decision(b, c, base + (gt1 ? 0 : (eq1 < 3 ? 1 + eq1 : 4)))) {
            const int ctx = base + 5 + (gt1 < gt1_max ? gt1 : gt1_max);
            v = 1;
            while (v < 14 && s264td_cabac_decision(b, c, ctx)) ++v;
            // Fourteen is the prefix limit; beyond it comes an order-0 Exp-Golomb suffix in bypass
            // bins. Bins 1, 1, 0, 0, 1 give k = 2 and suffix 3 + 1 = 4, so v = 18 and the
            // magnitude is 19.
            if (v == 14) {
                int k = 0;
                while (s264td_cabac_bypass(b, c)) {
                    if (++k > kMaxSuffixOnes) return -1;
                }
                int32_t suffix = (1 << k) - 1;
                for (int bit = k - 1; bit >= 0; --bit) suffix += s264td_cabac_bypass(b, c) << bit;
                v += suffix;
            }
        }
        if (v == 0)
            ++eq1;
        else
            ++gt1;
        level[o] = s264td_cabac_bypass(b, c) ? -(v + 1) : v + 1;
        pos[o] = sig[j];
    }
    return n;
}

namespace {

// A neighbour block outside the macroblock for coded_block_flag:
// unavailable ones count as coded for an intra macroblock, and so do
// I_PCM ones; DC blocks are in the neighbour word, the others in the count store.
int cbf_outside(const s264td_ctx *h, const s264td_cabac *c, const s264td_mbrec *mb, uint8_t av, uint32_t addr,
                int count_index, uint32_t dc_bit)
{
    // Must stay first: addr may have wrapped when the neighbour is unavailable, and the lines
    // below index with it.
    if (!(mb->avail & av)) return 1;
    if (h->mb_kind[addr] == S264_MB_PCM) return 1;
    if (dc_bit) return (c->nb[addr] & dc_bit) != 0;
    // Each macroblock has 24 counts: 16 luma blocks in raster order, then 4 for Cb and 4 for Cr.
    return h->nnz[size_t(addr) * 24 + count_index] != 0;
}

} // namespace

int s264td_cabac_cbf_ctx(const s264td_ctx *h, const s264td_cabac *c, const s264td_mbrec *mb, int cat, int blk)
{
    const uint32_t left = mb->addr - 1, top = mb->addr - uint32_t(h->mbw);
    const uint8_t *cur = h->nnz + size_t(mb->addr) * 24;
    int a, b;
    if (cat == 0 || cat == 3) {
        const uint32_t bit = cat == 0 ? S264_NB_DC_Y : blk ? S264_NB_DC_CR : S264_NB_DC_CB;
        a = cbf_outside(h, c, mb, S264_AV_A, left, 0, bit);
        b = cbf_outside(h, c, mb, S264_AV_B, top, 0, bit);
    } else if (cat == 4) {
        // For blk 6, comp is 1, k is 2 and base is 20: the left neighbour is count 23 of the left
        // macroblock, the upper one is count 20 of this one.
        const int comp = blk >> 2, k = blk & 3, bx = k & 1, by = k >> 1, base = 16 + 4 * comp;
        a = bx ? cur[base + k - 1] != 0 : cbf_outside(h, c, mb, S264_AV_A, left, base + by * 2 + 1, 0);
        b = by ? cur[base + k - 2] != 0 : cbf_outside(h, c, mb, S264_AV_B, top, base + 2 + bx, 0);
    } else {
        const int bx = blk & 3, by = blk >> 2;
        // Blocks inside the macroblock rely on counts stored as earlier blocks were decoded; at
        // the edge the left macroblock's column 3 or the upper one's row 3 is used.
        a = bx ? cur[blk - 1] != 0 : cbf_outside(h, c, mb, S264_AV_A, left, by * 4 + 3, 0);
        b = by ? cur[blk - 4] != 0 : cbf_outside(h, c, mb, S264_AV_B, top, 12 + bx, 0);
    }
    return a + 2 * b;
}

namespace {

// CABAC blocks of the macroblock: coded_block_flag with its context
// (clause 9.3.3.1.1.9), then the block.
struct CabacBlocks {
    s264td_ctx *h;
    s264td_cabac *c;
    s264td_mbrec *mb;
    uint8_t *cur;
    uint32_t *word;

    int cbf(int cat, int blk)
    {
        return s264td_cabac_decision(&h->bs, c, 85 + 4 * cat + s264td_cabac_cbf_ctx(h, c, mb, cat, blk));
    }
    int luma_dc(int32_t *lv, uint8_t *ps)
    {
        if (!cbf(0, 0)) return 0;
        *word |= S264_NB_DC_Y;
        return s264td_cabac_residual(&h->bs, c, 16, 0, lv, ps);
    }
    int luma_4x4(int r, bool ac, int32_t *lv, uint8_t *ps)
    {
        // An AC block has 15 coefficients, so its positions run from 0 to 14 and leave out the DC
        // coefficient.
        const int cat = ac ? 1 : 2;
        if (!cbf(cat, r)) return 0;
        return s264td_cabac_residual(&h->bs, c, ac ? 15 : 16, cat, lv, ps);
    }
    // An 8x8 block has no coded_block_flag here (4:2:0).
    int luma_8x8(int k, int32_t *coef)
    {
        int32_t lv[64];
        uint8_t ps[64];
        const int n = s264td_cabac_residual(&h->bs, c, 64, 5, lv, ps);
        if (n < 0) return -1;
        // Writes only the non-zero coefficients, indexed by scan position; other entries of coef
        // stay as the caller left them.
        for (int j = 0; j < n; ++j) coef[ps[j]] = lv[j];
        const int r = (k >> 1) * 8 + (k & 1) * 2;
        // All four 4x4 counts get the 8x8 total, so that neighbours testing any of them see a
        // coded block. For k = 3, r is 10 and counts 10, 11, 14 and 15 are set.
        cur[r] = cur[r + 1] = cur[r + 4] = cur[r + 5] = uint8_t(n);
        return n;
    }
    int chroma_dc(int comp, int32_t *lv, uint8_t *ps)
    {
        if (!cbf(3, comp)) return 0;
        *word |= comp ? S264_NB_DC_CR : S264_NB_DC_CB;
        return s264td_cabac_residual(&h->bs, c, 4, 3, lv, ps);
    }
    int chroma_ac(int comp, int k, int32_t *lv, uint8_t *ps)
    {
        if (!cbf(4, comp * 4 + k)) return 0;
        return s264td_cabac_residual(&h->bs, c, 15, 4, lv, ps);
    }
};

int rem_mode(s264td_bs *b, s264td_cabac *c)
{
    // A 1 here means the predicted mode is used, reported as -1; otherwise three bins follow,
    // lowest bit first, so 1, 0, 1 give 5.
    if (s264td_cabac_decision(b, c, 68)) return -1;
    int r = s264td_cabac_decision(b, c, 69);
    r |= s264td_cabac_decision(b, c, 69) << 1;
    return r | s264td_cabac_decision(b, c, 69) << 2;
}

// What follows the prediction syntax of a non-PCM kind: mb_qp_delta and
// the residual.
int qp_and_residual(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p)
{
    int32_t d = 0;
    // Intra 16x16 carries mb_qp_delta even with an empty pattern. For the others d stays 0, which
    // also clears prev_qp_delta below.
    if (mb->cbp_l || mb->cbp_c || mb->kind == S264_MB_I16x16) {
        d = s264td_cabac_qp_delta(&h->bs, c);
        if (d == INT32_MIN) return -1;
        // Wraps within 0..51: a QP of 50 with a delta of 5 becomes 107 % 52 = 3.
        h->qp = (h->qp + d + 52) % 52;
    }
    c->prev_qp_delta = d != 0;
    s264td_mb_set_qp(h, p, mb);
    CabacBlocks src{h, c, mb, h->nnz + size_t(mb->addr) * 24, &c->nb[mb->addr]};
    return s264td_mb_residual(h, mb, src);
}

} // namespace

// Intra 4x4 and 8x8: modes, intra_chroma_pred_mode, coded_block_pattern.
int s264td_cabac_mb_i4x4(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int)
{
    s264td_bs *b = &h->bs;
    if (mb->t8)
        s264td_vld_get_avail_blk_i8x8(mb);
    else
        s264td_vld_get_avail_blk_i4x4(mb);
    s264td_mb_modes(h, mb, [b, c]() { return rem_mode(b, c); });
    mb->chroma_mode = uint8_t(s264td_cabac_chroma_pred_mode(b, c, mb->avail, mb->addr, h->mbw));
    const int cbp = s264td_cabac_cbp(b, c, mb->avail, mb->addr, h->mbw);
    mb->cbp_l = uint8_t(cbp & 15);
    mb->cbp_c = uint8_t(cbp >> 4);
    // Stored before the residual, which ORs its DC flags into this word; a later assignment would
    // erase them.
    c->nb[mb->addr] = uint32_t(cbp) | uint32_t(mb->chroma_mode) << S264_NB_CHROMA_SHIFT;
    return qp_and_residual(h, c, mb, p);
}

int s264td_cabac_mb_i8x8(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int t)
{
    return s264td_cabac_mb_i4x4(h, c, mb, p, t); // mb->t8 selects the 8x8 modes and blocks
}

int s264td_cabac_mb_i16x16(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int t)
{
    s264td_mb_i16x16(mb, uint32_t(t));
    mb->chroma_mode = uint8_t(s264td_cabac_chroma_pred_mode(&h->bs, c, mb->avail, mb->addr, h->mbw));
    // No coded_block_pattern is read for this kind: both patterns in mb belong to the mb_type
    // value.
    c->nb[mb->addr] = uint32_t(mb->cbp_l) | uint32_t(mb->cbp_c) << S264_NB_CBP_C_SHIFT |
                      uint32_t(mb->chroma_mode) << S264_NB_CHROMA_SHIFT;
    return qp_and_residual(h, c, mb, p);
}

// The samples and the engine restarted after them.
int s264td_cabac_mb_ipcm(s264td_ctx *h, s264td_cabac *c, s264td_mbrec *mb, const s264td_pps *p, int)
{
    s264td_bs *b = &h->bs;
    // 256 luma and 128 chroma bytes. This also empties the engine's offset, so no bin can be
    // decoded until the restart below.
    s264td_cabac_read_bytes(b, c, mb->pcm, 384);
    if (b->over) return -1;
    s264td_mb_pcm(h, p, mb);
    c->nb[mb->addr] = S264_NB_PCM;
    c->prev_qp_delta = 0;
    // Restarts offset and range only; the adapted contexts carry on through the slice.
    s264td_cabac_set(b, c);
    return c->broken ? -1 : 0;
}

namespace {

using KindHandler = int (*)(s264td_ctx *, s264td_cabac *, s264td_mbrec *, const s264td_pps *, int);
// Indexed by mb->kind, so the order must match the values of the S264_MB_ constants.
const KindHandler kHandlers[4] = {s264td_cabac_mb_i4x4, s264td_cabac_mb_i8x8, s264td_cabac_mb_i16x16,
                                  s264td_cabac_mb_ipcm};

} // namespace

// Returns 1 when another macroblock follows in the slice, 0 after the last one and -1 on an error.
extern "C" int32_t s264td_cabac_mb(s264td_ctx *h, s264td_mbrec *mb, int32_t *)
{
    s264td_bs *b = &h->bs;
    s264td_cabac *c = h->cabac;
    const s264td_pps *p = h->prev_pps;
    const uint32_t addr = mb->addr;
    s264td_mb_start(h, mb);
    // Drops the word left at this address earlier, since the DC flags are only ever ORed in.
    c->nb[addr] = 0;

    const int t = s264td_cabac_mb_type_i(h, c, addr, mb->avail);
    mb->kind = s264td_tbl_mb_type_s2m_i[t];
    if (mb->kind == S264_MB_I4x4 && p->transform_8x8_mode) {
        const int a = (mb->avail & S264_AV_A) && h->mb_t8[addr - 1];
        const int bb = (mb->avail & S264_AV_B) && h->mb_t8[addr - uint32_t(h->mbw)];
        // transform_size_8x8_flag comes before the prediction modes, and its context counts the
        // neighbours that use the 8x8 transform.
        if (s264td_cabac_decision(b, c, 399 + a + bb)) {
            mb->kind = S264_MB_I8x8;
            mb->t8 = 1;
        }
    }
    if (kHandlers[mb->kind](h, c, mb, p, t) < 0) return -1;
    const int end = s264td_cabac_terminate(b, c);
    // Reading past the unit ends the slice.
    if (s264td_cabac_overrun(b, c)) return -1;
    return !end;
}
