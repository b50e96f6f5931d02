// CAVLC syntax of the encoder: the macroblock layer (skip runs, mb_type,
// prediction syntax, coded_block_pattern, mb_qp_delta) and
// residual_block_cavlc (H.264 clauses 7.3.5 and 9.2), with the decoder's
// code tables and its nC rule over the shared count arrays.
#include <string.h>

#include "../decoder/s264_vlc_tables.h"
#include "s264e_int.h"

using namespace s264_vlc;

namespace {

// coded_block_pattern -> codeNum, the inverse of Table 9-4.
struct cbp_codes {
    // Both arrays are indexed by cbp_luma | cbp_chroma << 4; with luma 0..15 and chroma 0..2 the
    // index stays within 0..47.
    uint8_t intra[48], inter[48];
};

const cbp_codes &cbp_code()
{
    // Built on first use by walking the decoder's tables backwards, so encoder and decoder cannot
    // disagree on a mapping.
    static const cbp_codes t = [] {
        cbp_codes c{};
        for (int k = 0; k < 48; k++) {
            c.intra[kCbpIntra[k]] = static_cast<uint8_t>(k);
            c.inter[kCbpInter[k]] = static_cast<uint8_t>(k);
        }
        return c;
    }();
    return t;
}

// Picks the coeff_token table from nC: 0..1, 2..3, 4..7, then 8 and up for the fixed-length code.
// Chroma DC does not come through here; its callers pass table -1 directly.
int vlc_table(int nc) { return nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3; }

// Writes a level as a unary prefix, that many zeros and a one, plus a suffix. The value 1 written
// in p + 1 bits yields prefix p. The largest code, 4125 for level -2063, leaves 4125 - 30 = 4095
// in the escape, which just fills its 12 bits.
void write_level(s264e_bs *bs, int level_code, int suffix_len)
{
    if (suffix_len == 0) {
        if (level_code < 14) {
            s264e_bs_write(bs, 1, level_code + 1);
        } else if (level_code < 30) {
            // Without a suffix, codes 14..29 share prefix 14 and carry 4 extra bits: code 17 is
            // fourteen zeros, a one, then 0011.
            s264e_bs_write(bs, 1, 15);
            s264e_bs_write(bs, static_cast<uint32_t>(level_code - 14), 4);
        } else {
            s264e_bs_write(bs, 1, 16);
            s264e_bs_write(bs, static_cast<uint32_t>(level_code - 30), 12);
        }
        return;
    }
    // Prefixes 0..14 carry suffix_len low bits; larger codes escape with prefix 15. With
    // suffix_len 2, code 13 has prefix 3 and suffix 01, and the escape starts at 60.
    if (level_code < (15 << suffix_len)) {
        s264e_bs_write(bs, 1, (level_code >> suffix_len) + 1);
        s264e_bs_write(bs, static_cast<uint32_t>(level_code & ((1 << suffix_len) - 1)), suffix_len);
    } else {
        s264e_bs_write(bs, 1, 16);
        s264e_bs_write(bs, static_cast<uint32_t>(level_code - (15 << suffix_len)), 12);
    }
}

// x, y and w count 4x4 blocks. The vector is taken from the partition's top-left block, whose
// entry in mb_mv spans four int16 values, and must be stored there before the call.
void write_mvd(s264e_ctx *c, s264e_mb *mb, int x, int y, int w, int shape)
{
    int p[2];
    s264d_pmv_part(c->dview, &mb->dmb, x, y, w, shape, p);
    const int16_t *v = c->mb_mv + 64 * mb->mb_addr + 4 * (4 * y + x);
    s264e_bs_write_se(&c->bs, v[0] - p[0]);
    s264e_bs_write_se(&c->bs, v[1] - p[1]);
}

int median3(int a, int b, int c)
{
    // Clamps c to the range spanned by a and b: for 5, -2, 9 the range is -2..5, so 9 gives 5.
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    return c < lo ? lo : c > hi ? hi : c;
}

// The median step the two predictors share: A alone without B and C;
// else the one neighbour whose reference index matches, or the
// component-wise median. A neighbour without a reference index counts
// as (0, 0), whatever its vector entry holds.
void pmv_median(const int8_t ref[4], const int16_t mv[3][2], int median, int16_t out[2])
{
    // ref[0..2] belong to neighbours A, B and C, ref[3] to the current partition. match keeps the
    // last hit, so it is meaningful only when n is 1. With ref = {0, 1, -1, 1} only B matches and
    // its vector is taken unchanged.
    int v[3][2], match = -1, n = 0;
    for (int k = 0; k < 3; k++) {
        v[k][0] = ref[k] >= 0 ? mv[k][0] : 0;
        v[k][1] = ref[k] >= 0 ? mv[k][1] : 0;
        if (ref[k] >= 0 && ref[k] == ref[3]) {
            match = k;
            n++;
        }
    }
    const int pick = !median ? 0 : n == 1 ? match : -1;
    for (int i = 0; i < 2; i++)
        out[i] = static_cast<int16_t>(pick >= 0 ? v[pick][i] : median3(v[0][i], v[1][i], v[2][i]));
}

}  // namespace

void s264e_vlc_get_pmv_16x16(const int8_t ref[4], const int16_t mv[3][2], int median, int16_t out[2])
{
    pmv_median(ref, mv, median, out);
}

void s264e_vlc_get_pmv_16x8(int part, const int8_t ref[4], const int16_t mv[3][2], int median, int16_t out[2])
{
    // The upper partition looks up (B), the lower one left (A).
    const int k = part ? 0 : 1;
    // A matching directional neighbour wins outright, even if the others match too; otherwise the
    // partition falls back to the 16x16 rule.
    if (ref[k] >= 0 && ref[k] == ref[3]) {
        out[0] = mv[k][0];
        out[1] = mv[k][1];
        return;
    }
    pmv_median(ref, mv, median, out);
}

// The residual of one macroblock (the installed residual routine).
int s264e_vlc_mb_coef(s264e_ctx *c, s264e_mb *mb)
{
    s264e_bs *bs = &c->bs;
    s264d_ctx *dv = c->dview;
    // Each macroblock owns 24 counts: 16 luma in coding order, then 4 Cb and 4 Cr. A count is
    // stored as soon as its block is written, because the nC of later blocks depends on it. The
    // Intra 16x16 DC count is not stored; its nC is that of block 0.
    uint8_t *nz = c->nz_row_y + 24 * mb->mb_addr;
    const bool i16 = mb->mb_type == MBT_I16x16;
    if (i16)
        s264e_vlc_residual_block(bs, 16, vlc_table(s264_pred_nc(dv, &mb->dmb, 0, 0, 0)), mb->lev_dc, mb->nz_count[0]);
    for (int z = 0; z < 16; z++) {
        // Blocks of an uncoded 8x8 quarter keep the zero count that s264e_vlc_mb set beforehand.
        if (!(mb->cbp_luma & (1 << (z >> 2))))
            continue;
        const int nc = s264_pred_nc(dv, &mb->dmb, 0, s264e_blk_x(z), s264e_blk_y(z));
        const int n = mb->nz_count[1 + z];
        // Intra 16x16 sends position 0 in the DC block, so the scan starts one entry later and
        // holds 15 coefficients.
        if (i16)
            s264e_vlc_residual_block(bs, 15, vlc_table(nc), mb->lev_y[z] + 1, n);
        else
            s264e_vlc_residual_block(bs, 16, vlc_table(nc), mb->lev_y[z], n);
        nz[z] = static_cast<uint8_t>(n);
    }
    // The DC blocks of both planes precede any chroma AC block, as the syntax demands.
    if (mb->cbp_chroma) {
        for (int p = 0; p < 2; p++)
            s264e_vlc_residual_block(bs, 4, -1, mb->lev_cdc[p], mb->nz_count[17 + p]);
    }
    if (mb->cbp_chroma == 2) {
        for (int p = 0; p < 2; p++)
            for (int b = 0; b < 4; b++) {
                const int nc = s264_pred_nc(dv, &mb->dmb, p + 1, b & 1, b >> 1);
                const int n = mb->nz_count[19 + 4 * p + b];
                s264e_vlc_residual_block(bs, 15, vlc_table(nc), mb->lev_cac[p][b] + 1, n);
                nz[16 + 4 * p + b] = static_cast<uint8_t>(n);
            }
    }
    return 0;
}

// One block: scan holds max_coeff coefficients in scan order, total_coeff
// of them nonzero; table -1 chroma DC, 0..2 Table 9-5 columns, 3 the
// fixed-length code.
void s264e_vlc_residual_block(s264e_bs *bs, int max_coeff, int table, const int16_t *scan, int total_coeff)
{
    // total_coeff matters here only as zero or nonzero; n is counted afresh from scan. The caller
    // stores its own count for nC, so the two must agree or later blocks would use a different
    // table from the decoder's.
    int level[16], run[16], n = 0;
    // A block whose count was cleared by decimation codes as empty.
    int last = total_coeff ? max_coeff - 1 : -1;
    while (last >= 0 && !scan[last])
        last--;
    // From the highest frequency down: level and the zeros below it.
    for (int i = last; i >= 0;) {
        // Example: scan 3, 0, 1, -1 and zeros after gives levels -1, 1, 3 with runs 0, 1, 0.
        int r = 0, j = i - 1;
        while (j >= 0 && !scan[j]) {
            r++;
            j--;
        }
        level[n] = scan[i];
        run[n] = r;
        n++;
        i = j;
    }
    // At most three leading ±1 entries are sent as bare sign bits; the first other level ends the
    // series. The example above has two.
    int t1 = 0;
    while (t1 < n && t1 < 3 && (level[t1] == 1 || level[t1] == -1))
        t1++;
    // In the fixed-length code, 5 coefficients with 2 trailing ones give 4 << 2 | 2 = 18. Empty
    // takes 3, a value free because one coefficient cannot have three trailing ones.
    if (table < 0)
        s264e_bs_write(bs, kDcTokCode[t1][n], kDcTokLen[t1][n]);
    else if (table < 3)
        s264e_bs_write(bs, kTokCode[table][t1][n], kTokLen[table][t1][n]);
    else
        s264e_bs_write(bs, n ? static_cast<uint32_t>((n - 1) << 2 | t1) : 3u, 6);
    if (!n)
        return;
    for (int i = 0; i < t1; i++)
        s264e_bs_write1(bs, level[i] < 0);
    int suffix_len = (n > 10 && t1 < 3) ? 1 : 0;
    for (int i = t1; i < n; i++) {
        const int l = level[i];
        // Positive levels map to even codes and negative ones to odd: 1, -1, 2, -2 become 0, 1, 2,
        // 3. With fewer than three trailing ones the first level here cannot be ±1, so its code
        // drops by 2 and level 3 is sent as 2.
        int code = l > 0 ? 2 * l - 2 : -2 * l - 1;
        if (i == t1 && t1 < 3)
            code -= 2;
        write_level(bs, code, suffix_len);
        const int m = l < 0 ? -l : l;
        // The decoder adapts the suffix length identically, so the order of both steps matters: a
        // first level of 4 coded without suffix moves to 1, then past the threshold 3 to 2.
        if (suffix_len == 0)
            suffix_len = 1;
        if (m > (3 << (suffix_len - 1)) && suffix_len < 6)
            suffix_len++;
    }
    int zeros = 0;
    for (int i = 0; i < n; i++)
        zeros += run[i];
    // A full block has no room for zeros, so total_zeros is omitted.
    if (n < max_coeff) {
        if (table < 0)
            s264e_bs_write(bs, kTzDcCode[n - 1][zeros], kTzDcLen[n - 1][zeros]);
        else
            s264e_bs_write(bs, kTzCode[n - 1][zeros], kTzLen[n - 1][zeros]);
    }
    // Runs stop once no zeros remain, and the lowest coefficient's run is never sent: the decoder
    // assigns it whatever is left. Seven or more remaining zeros share the last row.
    for (int i = 0; i < n - 1 && zeros > 0; i++) {
        const int row = (zeros < 7 ? zeros : 7) - 1;
        s264e_bs_write(bs, kRunCode[row][run[i]], kRunLen[row][run[i]]);
        zeros -= run[i];
    }
}

int s264e_vlc_mb_end(s264e_ctx *c)
{
    // Skipped macroblocks at the end of a slice have no coded macroblock after them to carry their
    // run, so it is flushed here.
    if (c->skip_run > 0) {
        s264e_bs_write_ue(&c->bs, static_cast<uint32_t>(c->skip_run));
        c->skip_run = 0;
    }
    return 0;
}

int s264e_vlc_mb(s264e_ctx *c, s264e_mb *mb)
{
    s264e_bs *bs = &c->bs;
    const int addr = mb->mb_addr;
    const int16_t *mv = c->mb_mv + 64 * addr;
    // The type changes before anything is derived from it, so the stored info and the syntax both
    // see P_Skip.
    if (mb->mb_type == MBT_P16x16 && !mb->cbp_luma && !mb->cbp_chroma && mv[0] == mb->skip_mv[0] &&
        mv[1] == mb->skip_mv[1])
        mb->mb_type = MBT_PSKIP;
    const int t = mb->mb_type;
    const bool intra = t < MBT_PSKIP;
    // Low to high: slice number (6 bits), slice type (3), macroblock type (6), intra flag, QP (6),
    // neighbour availability (8), and bit 30 set.
    uint32_t info = static_cast<uint32_t>(c->slice_num & 63) | static_cast<uint32_t>(c->slice_type & 7) << 6 |
                    static_cast<uint32_t>(t & 63) << 9 | (intra ? 1u << 15 : 0u) |
                    static_cast<uint32_t>(mb->qp & 63) << 16 | static_cast<uint32_t>(mb->avail & 0xff) << 22 |
                    1u << 30;
    c->mb_info[addr] = static_cast<int32_t>(info);
    uint8_t *nz = c->nz_row_y + 24 * addr;
    // Cleared before the skip exit too, so skipped macroblocks count as empty for their
    // neighbours.
    memset(nz, 0, 24);
    // Bits are in raster order while z is coding order: z = 2 lies at x 0, y 1 and sets bit 4.
    uint16_t mask = 0;
    for (int z = 0; z < 16; z++)
        if (mb->nz_count[1 + z] && (mb->cbp_luma & (1 << (z >> 2))))
            mask |= static_cast<uint16_t>(1u << (4 * s264e_blk_y(z) + s264e_blk_x(z)));
    c->mb_nzmask[addr] = static_cast<int16_t>(mask);
    if (t == MBT_PSKIP) {
        c->skip_run++;
        mb->hdr_bits = 0;
        return bs->overflow ? -1 : 0;
    }
    const int start = s264e_bs_bitpos(bs);
    // In P slices a run precedes every coded macroblock, even when it is 0.
    if (c->slice_type == 0) {
        s264e_bs_write_ue(bs, static_cast<uint32_t>(c->skip_run));
        c->skip_run = 0;
    }
    // Prediction mode 2 with chroma pattern 1 and coded luma gives 1 + 2 + 4 + 12 = 19, or 24 in a
    // P slice after the intra offset of 5.
    const int i16_code = 1 + mb->ipred_16 + 4 * mb->cbp_chroma + 12 * (mb->cbp_luma != 0);
    int code;
    if (t == MBT_I4x4)
        code = 0;
    else if (t == MBT_I16x16)
        code = i16_code;
    else
        code = t - MBT_P16x16;
    if (c->slice_type == 0 && intra)
        code += 5;
    s264e_bs_write_ue(bs, static_cast<uint32_t>(code));
    const int cbp = mb->cbp_luma | mb->cbp_chroma << 4;
    if (t == MBT_I4x4) {
        const uint8_t *modes = c->mb_ipred + 16 * addr;
        for (int z = 0; z < 16; z++) {
            const int pm = s264e_pred_i4_mode(c, mb, z), m = modes[z];
            if (m == pm) {
                s264e_bs_write1(bs, 1);
            } else {
                s264e_bs_write1(bs, 0);
                // The predicted mode is ruled out, so modes above it shift down to fit 3 bits:
                // with prediction 2, mode 5 is sent as 4 and mode 1 as 1.
                s264e_bs_write(bs, static_cast<uint32_t>(m < pm ? m : m - 1), 3);
            }
        }
        s264e_bs_write_ue(bs, static_cast<uint32_t>(mb->ipred_c));
        s264e_bs_write_ue(bs, cbp_code().intra[cbp]);
    } else if (t == MBT_I16x16) {
        // No coded_block_pattern follows, since mb_type already carries it.
        s264e_bs_write_ue(bs, static_cast<uint32_t>(mb->ipred_c));
    } else {
        switch (t) {
        case MBT_P16x16:
            write_mvd(c, mb, 0, 0, 4, 0);
            break;
        case MBT_P16x8:
            write_mvd(c, mb, 0, 0, 4, 1);
            write_mvd(c, mb, 0, 2, 4, 1);
            break;
        case MBT_P8x16:
            write_mvd(c, mb, 0, 0, 2, 2);
            write_mvd(c, mb, 2, 0, 2, 2);
            break;
        default:  // P_8x8, four 8x8 sub-macroblocks
            // All four sub-macroblock types come before the first vector difference.
            for (int k = 0; k < 4; k++)
                s264e_bs_write_ue(bs, 0);
            for (int k = 0; k < 4; k++)
                write_mvd(c, mb, (k & 1) * 2, (k >> 1) * 2, 2, 0);
            break;
        }
        s264e_bs_write_ue(bs, cbp_code().inter[cbp]);
    }
    // The delta is fixed at zero, so the decoder keeps its current QP; mb->qp must therefore stay
    // constant within a slice.
    if (cbp || t == MBT_I16x16)
        s264e_bs_write_se(bs, 0);
    // Header bits include the skip run but not the residual.
    mb->hdr_bits = s264e_bs_bitpos(bs) - start;
    if (c->rt.vlc_mb_coef(c, mb))
        return -1;
    return bs->overflow ? -1 : 0;
}
