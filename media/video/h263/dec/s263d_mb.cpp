// Macroblock decoding of the H.263 decoder: syntax, motion-vector
// prediction, inverse quantisation, advanced intra prediction, inverse
// transform, motion compensation and reconstruction.
#include "s263d_int.h"
#include "s263d_tables.h"

using namespace s263d_tab;

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Moves the field's top bit to bit 31 and shifts back arithmetically, which copies the sign down:
// the 7-bit value 127 becomes -1 and 63 stays 63. bits must lie in 1..32.
inline int sext(uint32_t v, int bits) { return (int32_t)(v << (32 - bits)) >> (32 - bits); }

// The window width must be the one the table was built for. Just the length in the entry's low
// four bits is consumed; an entry of 0 returns -1 and leaves the reader where it was.
int read_vlc(s263d_bits *b, const uint16_t *lut, int bits)
{
    const uint16_t e = lut[b->peek(bits)];
    if (!e)
        return -1;
    b->skip(e & 15);
    return e >> 4;
}

// Limits c to the span of a and b, which yields the median: 4, 10 and 0 give 4.
int median3(int a, int b, int c)
{
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    return c > mx ? mx : c < mn ? mn : c;
}

// Availability of the neighbours of macroblock (col, row).
void neighbours(const s263d_ctx *h, s263d_work *w)
{
    // col, row and mb_idx of w must be set before the call, as the results are derived from them.
    const int cols = h->ph.mb_cols, col = w->col, row = w->row, idx = w->mb_idx;
    int a = 0;
    if (h->opt & (S263_OPT_GOB | S263_OPT_SS)) {
        // With GOB or slice segments a neighbour counts only if its stored segment bits equal the
        // current ones, so prediction does not cross the boundary.
        const uint32_t seg = h->segment & MBI_SEG_MASK;
        auto same = [&](int i) { return (h->mb_info[i] & MBI_SEG_MASK) == seg; };
        if (col > 0 && same(idx - 1))
            a |= NB_LEFT;
        if (row > 0) {
            if (same(idx - cols))
                a |= NB_ABOVE;
            if (col > 0 && same(idx - cols - 1))
                a |= NB_ABOVE_LEFT;
            if (col + 1 < cols && same(idx - cols + 1))
                a |= NB_ABOVE_RIGHT;
        }
    } else {
        if (col > 0)
            a |= NB_LEFT;
        if (row > 0) {
            a |= NB_ABOVE;
            if (col > 0)
                a |= NB_ABOVE_LEFT;
            if (col + 1 < cols)
                a |= NB_ABOVE_RIGHT;
        }
    }
    // Flagged whatever the segments are, since predict_mv takes a missing above-right vector in
    // the last column as zero and not as the left vector.
    if (col + 1 == cols)
        a |= NB_LAST_COL;
    w->avail = (uint8_t)a;
    // Narrows avail to intra neighbours, 0x02 for left and 0x01 for above; aic_mb takes its DC
    // availability from these bits.
    int ia = 0;
    if ((a & NB_LEFT) && (h->mb_info[idx - 1] & MBI_INTRA))
        ia |= 0x02;
    if ((a & NB_ABOVE) && (h->mb_info[idx - cols] & MBI_INTRA))
        ia |= 0x01;
    w->intra_avail = (uint8_t)ia;
}

// Median prediction of luma block blk's vector (H.263 6.1.1, F.2).
void predict_mv(const s263d_ctx *h, const s263d_work *w, const int16_t (*own)[2], int blk, int *px, int *py)
{
    // own holds the vectors of this macroblock found so far, so blocks must be done in the order
    // 0..3: block 3, for example, needs the first three.
    const int cols = h->ph.mb_cols, idx = w->mb_idx;
    const int16_t *l = nullptr, *u = nullptr, *ur = nullptr;
    bool have_l = true, have_u = true, have_ur = true;
    switch (blk) {
    case 0:
        have_l = w->avail & NB_LEFT, have_u = w->avail & NB_ABOVE, have_ur = w->avail & NB_ABOVE_RIGHT;
        if (have_l)
            l = h->mv[idx - 1][1];
        if (have_u)
            u = h->mv[idx - cols][2];
        if (have_ur)
            ur = h->mv[idx - cols + 1][2];
        break;
    case 1:
        l = own[0];
        have_u = w->avail & NB_ABOVE, have_ur = w->avail & NB_ABOVE_RIGHT;
        if (have_u)
            u = h->mv[idx - cols][3];
        if (have_ur)
            ur = h->mv[idx - cols + 1][2];
        break;
    case 2:
        have_l = w->avail & NB_LEFT;
        if (have_l)
            l = h->mv[idx - 1][3];
        u = own[0], ur = own[1];
        break;
    default:
        l = own[2], u = own[0], ur = own[1];
        break;
    }
    // A missing left vector counts as zero and a missing upper one takes the left value. In the
    // latter case two candidates are equal, so the median is the left value whatever the third is.
    const int lx = have_l ? l[0] : 0, ly = have_l ? l[1] : 0;
    const int ux = have_u ? u[0] : lx, uy = have_u ? u[1] : ly;
    int rx, ry;
    // With left 4, above -6 and nothing above right, the last column gives the median of 4, -6 and
    // 0, which is 0; elsewhere the left value is repeated and the result is 4.
    if (have_ur)
        rx = ur[0], ry = ur[1];
    else if (w->avail & NB_LAST_COL)
        rx = ry = 0;
    else
        rx = lx, ry = ly;
    *px = median3(lx, ux, rx);
    *py = median3(ly, uy, ry);
}

// One vector component difference: Table 14 or the reversible code of
// Annex D.2 (value in half samples; INT32_MIN on a bad code).
int read_mvd(s263d_bits *b, bool rvlc)
{
    if (rvlc) {
        if (b->read1())
            return 0;
        // Bits alternate: a data bit, then 1 to continue or 0 to stop; the
        // magnitude is 1 followed by the data bits but the last, which is
        // the sign.
        uint32_t code = 2 + b->read1();
        // The 2 in code is the implicit leading 1. After the opening 0, the bits 1 1 0 0 give code
        // 6, so magnitude 3 and sign 0, or +3; the bits 0 0 give code 2, or +1.
        while (b->read1()) {
            code = code << 1 | b->read1();
            // Bounds the magnitude and ends the loop when the data runs out amid continue bits.
            if (code >= (1u << 14) || b->overrun())
                return INT32_MIN;
        }
        const int mag = (int)(code >> 1);
        return (code & 1) ? -mag : mag;
    }
    const int v = read_vlc(b, kLutMvd.data(), 12);
    if (v < 0)
        return INT32_MIN;
    if (v && b->read1())
        return -v;
    return v;
}

// Adds the difference and brings the sum into the range of the mode. By default that is -32..31:
// prediction 30 and difference 10 make 40, which wraps to -24.
int mv_component(int pred, int diff, int opt, int plusptype)
{
    int v = pred + diff;
    if (opt & S263_OPT_UMV_RVLC)
        return v;
    if ((opt & S263_OPT_UMV) && !plusptype) {
        // Wraps only if the prediction is already outside -31..32 and the sum passes 63 on the
        // same side: 40 plus 30 gives 70 and wraps to 6, while 20 plus 30 stays 50.
        if (pred > 32 && v > 63)
            v -= 64;
        else if (pred < -31 && v < -63)
            v += 64;
        return v;
    }
    if (v < -32)
        v += 64;
    else if (v > 31)
        v -= 64;
    return v;
}

// Stores the vectors in h->mv for the prediction of later macroblocks and in w->mv for motion
// compensation, then derives the chroma vector. On a bad code it returns -1 before h->mv is
// touched.
int read_vectors(s263d_ctx *h, s263d_work *w, int count)
{
    s263d_bits *b = &h->bits;
    const bool rvlc = h->opt & S263_OPT_UMV_RVLC;
    int16_t own[4][2];
    for (int k = 0; k < count; k++) {
        int px, py;
        predict_mv(h, w, own, k, &px, &py);
        const int dx = read_mvd(b, rvlc);
        if (dx == INT32_MIN)
            return -1;
        const int dy = read_mvd(b, rvlc);
        if (dy == INT32_MIN)
            return -1;
        if (rvlc) {
            if (dx < -4095 || dx > 4095 || dy < -4095 || dy > 4095)
                return -1;
            // Two differences of +1 are coded as six zero bits, so a 1 must follow to keep zero
            // runs from resembling a start code.
            if (dx == 1 && dy == 1 && !b->read1())
                return -1;
        }
        own[k][0] = (int16_t)mv_component(px, dx, h->opt, h->ph.plusptype);
        own[k][1] = (int16_t)mv_component(py, dy, h->opt, h->ph.plusptype);
        // One vector is copied to all four blocks, so that predict_mv and the overlap can index
        // any block without knowing the macroblock type.
        if (count == 1)
            for (int j = 1; j < 4; j++)
                own[j][0] = own[0][0], own[j][1] = own[0][1];
    }
    memcpy(h->mv[w->mb_idx], own, sizeof own);
    for (int k = 0; k < 4; k++)
        w->mv[k][0] = own[k][0], w->mv[k][1] = own[k][1];
    int cx, cy;
    if (count == 1) {
        // Halves the vector for chroma, rounding fractions to the half-sample position: 5 gives 1
        // + 2 = 3. Mask and arithmetic shift also work below zero: -3 gives 1 - 2 = -1.
        cx = k1mvToC[own[0][0] & 3] + 2 * (own[0][0] >> 2);
        cy = k1mvToC[own[0][1] & 3] + 2 * (own[0][1] >> 2);
    } else {
        const int sx = own[0][0] + own[1][0] + own[2][0] + own[3][0];
        const int sy = own[0][1] + own[1][1] + own[2][1] + own[3][1];
        // Divides the sum of four vectors by 8 in the same way: 20 gives k4mvToC[4] + 2 = 3.
        cx = k4mvToC[sx & 15] + 2 * (sx >> 4);
        cy = k4mvToC[sy & 15] + 2 * (sy >> 4);
    }
    w->mv[4][0] = w->mv[5][0] = (int16_t)cx;
    w->mv[4][1] = w->mv[5][1] = (int16_t)cy;
    return 0;
}

// Reconstructed value of one level.
inline int dequant_level(int level, int q, bool aic)
{
    // Zero needs its own exit, as the formula without aic would turn it into q or q - 1.
    if (!level)
        return 0;
    const int a = level < 0 ? -level : level;
    // With q = 4, level 3 gives 24 under aic and 4 * 7 - 1 = 27 otherwise; q = 5 with level -2
    // gives -25. The sign is applied afterwards, so both signs reconstruct alike before the clip.
    const int64_t mag = aic ? 2 * (int64_t)q * a : (int64_t)q * (2 * a + 1) - ((q & 1) ? 0 : 1);
    const int64_t v = level < 0 ? -mag : mag;
    return (int)(v < -2048 ? -2048 : v > 2047 ? 2047 : v);
}

}  // namespace

// Scales the six blocks in place by the aic rule. read_block already scales what it stores, so
// running this on its output would scale twice.
extern "C" void s263_dq_mb_aic(int16_t *coef, int qp, const uint8_t *dc_only, int mq)
{
    const int ql = qp < 1 ? 1 : qp > 31 ? 31 : qp;
    for (int b = 0; b < 6; b++) {
        const int q = b >= 4 && mq ? s263_tbl_mq_qp_chroma[ql] : qp;
        int16_t *blk = coef + s263_tbl_blk_off_pel[b];
        // A block flagged in dc_only has just its first coefficient scaled; with a null dc_only
        // all 64 are processed.
        const int rows = dc_only && dc_only[b] ? 1 : 8, cols = rows == 1 ? 1 : 8;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < cols; x++)
                blk[16 * y + x] = (int16_t)dequant_level(blk[16 * y + x], q, true);
    }
}

namespace {

// TCOEF events of one block into blk (16-wide), dequantised.
int read_block(s263d_ctx *h, s263d_work *w, int n, int16_t *blk, bool intra, bool aic, int q, bool *ac)
{
    s263d_bits *b = &h->bits;
    const auto &lut = aic ? kLutTcoefAic : kLutTcoefInter;
    // Mode 2, prediction from above, goes with the horizontal scan and mode 3, from the left, with
    // the vertical one. h->intra_mode must be set before the call.
    const uint8_t *scan = !aic || h->intra_mode == 0 ? kScanZig.data()
                          : h->intra_mode == 2       ? kScanHor.data()
                                                     : kScanVer.data();
    const bool mq = h->opt & S263_OPT_MQ;
    // Plain intra blocks start at position 1, because s263d_decode_mb has put the separately coded
    // DC into blk[0]; with aic the DC is part of the events.
    int i = (intra && !aic) ? 1 : 0;
    int count = 0;
    for (;;) {
        const uint16_t e = lut[b->peek(12)];
        int last, run, level;
        // Real entries hold a level of at least 1 above the length bits, so they exceed 1 and
        // cannot be confused with the escape mark.
        if (e > 1) {
            b->skip(e & 15);
            last = e >> 15;
            run = (e >> 9) & 63;
            level = (e >> 4) & 31;
            if (b->read1())
                level = -level;
        } else if (e == 1) {
            b->skip(kEscLen);
            if (h->sorenson && h->sorenson_version == 1) {
                const int wide = b->read1();
                last = b->read1();
                run = b->read(6);
                level = wide ? sext(b->read(11), 11) : sext(b->read(7), 7);
            } else {
                last = b->read1();
                run = b->read(6);
                level = sext(b->read(8), 8);
                // Under S263_OPT_MQ the level -128 announces a longer one: five low bits, then six
                // signed high bits. High part 4 and low part 10 give 4 * 32 + 10 = 138.
                if (level == -128 && mq) {
                    const int lo = b->read(5);
                    level = sext(b->read(6), 6) * 32 + lo;
                }
            }
        } else {
            return -1;
        }
        i += run;
        // The run can carry i past the block, so this test has to come before scan[i] and the
        // store.
        if (i > 63 || b->overrun())
            return -1;
        if (i)
            *ac = true;
        blk[scan[i]] = (int16_t)dequant_level(level, q, aic);
        i++;
        count++;
        if (last)
            break;
    }
    w->ncoef[n] = (uint8_t)count;
    return 0;
}

const int kBlkOff[6] = {0, 8, 128, 136, 256, 264};

// Annex I prediction of one block from its row and column predictors;
// then the block's first row and column become the new predictors.
void aic_block(int16_t *blk, int16_t *rowp, int16_t *colp, int mode, bool up, bool left)
{
    int dc;
    // Modes 2 and 3 ignore up and left. They rely on aic_reset having put 1024 and zeros into the
    // predictors of an absent or non-intra neighbour.
    if (mode == 2) {
        for (int k = 1; k < 8; k++)
            blk[k] = (int16_t)clampi(blk[k] + rowp[k], -2048, 2047);
        dc = blk[0] + rowp[0];
    } else if (mode == 3) {
        for (int k = 1; k < 8; k++)
            blk[k * 16] = (int16_t)clampi(blk[k * 16] + colp[k], -2048, 2047);
        dc = blk[0] + colp[0];
    } else {
        // Averages the two DC values; a sole available one stands in for both. Left 800, up 1000
        // and residual 20 give 920, and with neither the base is 1024.
        int l = left ? colp[0] : 1024, u = up ? rowp[0] : 1024;
        if (!left && up)
            l = u;
        else if (left && !up)
            u = l;
        dc = blk[0] + ((l + u) >> 1);
    }
    // Even values in range are raised to the next odd one and negative ones become 0: 920 turns
    // into 921, 2048 into 2047 and -6 into 0.
    if (dc & 1)
        dc = clampi(dc, 0, 2047);
    else if (dc > 2046)
        dc = 2047;
    else if (dc >= 0)
        dc += 1;
    else
        dc = 0;
    blk[0] = (int16_t)dc;
    // Saved after prediction and clipping, so that the next block predicts from final coefficients
    // and not from residuals.
    for (int k = 0; k < 8; k++) {
        rowp[k] = blk[k];
        colp[k] = blk[k * 16];
    }
}

void aic_reset(int16_t *e8x4)
{
    for (int p = 0; p < 4; p++) {
        e8x4[p * 8] = 1024;
        for (int k = 1; k < 8; k++)
            e8x4[p * 8 + k] = 0;
    }
}

void aic_mb(s263d_ctx *h, s263d_work *w)
{
    int16_t *row = h->aic_row + w->col * 32, *left = h->aic_left;
    const bool up = w->intra_avail & 0x01, lf = w->intra_avail & 0x02;
    const int mode = h->intra_mode;
    int16_t *c = w->coef;
    // The order matters because each call overwrites the predictors it used. Block 0 leaves its
    // column for block 1 and its row for block 2; at the end the row store holds blocks 2 and 3
    // for the macroblock below, and the left store blocks 1 and 3 for the next one.
    aic_block(c + 0, row + 0, left + 0, mode, up, lf);
    aic_block(c + 8, row + 8, left + 0, mode, up, true);
    aic_block(c + 128, row + 0, left + 8, mode, true, lf);
    aic_block(c + 136, row + 8, left + 8, mode, true, true);
    aic_block(c + 256, row + 16, left + 16, mode, up, lf);
    aic_block(c + 264, row + 24, left + 24, mode, up, lf);
}

// ---- overlapped block motion compensation (H.263 Annex F.3) ----

// Weights of the block's own vector, of the vector above or below and
// of the vector left or right; each position sums to 8.
const uint8_t kObmcOwn[64] = {
    4, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5,
    5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 6, 6, 6, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 4, 5, 5, 5, 5, 5, 5, 4,
};
const uint8_t kObmcVer[64] = {
    2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
};
const uint8_t kObmcHor[64] = {
    2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2,
    2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 2,
};

void mc8(const s263d_ctx *h, int bx, int by, const int16_t *mv, uint8_t *dst)
{
    // Positions are in half samples, 32 per macroblock, and a block may start 18 samples before
    // the picture or 2 past its far edge. Both limits are even, so a clamped position has no
    // half-sample part. x = 35 with y = 32 picks table entry 2.
    const int x = clampi(bx + mv[0], -36, 32 * h->ph.mb_cols + 4);
    const int y = clampi(by + mv[1], -36, 32 * h->ph.mb_rows + 4);
    s263_mc_hpel8x8[(x & 1) * 2 + (y & 1)](h->ref_plane[0], x, y, h->ph.rtype, h->ref_stride[0], 16, dst);
}

// The vectors of the macroblock right of w, read ahead without moving
// the reader: false when that macroblock is intra (its vectors then
// stand in for nothing and the block's own vector is used).
bool preview_right(s263d_ctx *h, const s263d_work *w, int16_t (*out)[2]);

void obmc_luma(s263d_ctx *h, s263d_work *w)
{
    const int cols = h->ph.mb_cols, idx = w->mb_idx;
    const int16_t(*own)[2] = h->mv[idx];
    int16_t right[4][2];
    bool have_right = false;
    // The right macroblock is not decoded yet, so its vectors are read ahead. The reader must
    // stand at its first bit, hence motion compensation runs after the current coefficients are
    // read.
    if (w->col + 1 < cols && h->mb_pos + 1 < cols * h->ph.mb_rows)
        have_right = preview_right(h, w, right);
    // GOB and slice boundaries do not stop the overlap: only the picture
    // edge, intra neighbours and neighbours not decoded in this picture.
    auto usable = [&](int i) { return (h->mb_info[i] & (MBI_DECODED | MBI_INTRA)) == MBI_DECODED; };
    const bool up_ok = w->row > 0 && usable(idx - cols);
    const bool left_ok = w->col > 0 && usable(idx - 1);
    alignas(16) uint8_t p0[8 * 16], pv[2][8 * 16], ph2[2][8 * 16];
    for (int k = 0; k < 4; k++) {
        const int16_t *mine = own[k];
        // Blocks 0 and 1 take vectors 2 and 3 of the macroblock above. An unusable neighbour is
        // replaced by the block's own vector, as is the one below blocks 2 and 3, which is still
        // unread.
        const int16_t *above = k >= 2 ? own[k - 2] : up_ok ? h->mv[idx - cols][k + 2] : mine;
        const int16_t *below = k < 2 ? own[k + 2] : mine;
        const int16_t *left = (k & 1) ? own[k - 1] : left_ok ? h->mv[idx - 1][k + 1] : mine;
        const int16_t *rgt = !(k & 1) ? own[k + 1] : have_right ? right[k - 1] : mine;
        const int bx = 32 * w->col + 16 * (k & 1), by = 32 * w->row + 16 * (k >> 1);
        mc8(h, bx, by, mine, p0);
        mc8(h, bx, by, above, pv[0]);
        mc8(h, bx, by, below, pv[1]);
        mc8(h, bx, by, left, ph2[0]);
        mc8(h, bx, by, rgt, ph2[1]);
        uint8_t *dst = w->pred + kBlkOff[k];
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                const int i = r * 16 + c, t = r * 8 + c;
                // Rows 0..3 blend with the vector above and rows 4..7 with the one below; columns
                // split likewise. In a corner, weights 4, 2 and 2 on 100, 100 and 108 give (816 +
                // 4) >> 3 = 102.
                dst[i] = (uint8_t)((p0[i] * kObmcOwn[t] + pv[r >> 2][i] * kObmcVer[t] + ph2[c >> 2][i] * kObmcHor[t] + 4) >> 3);
            }
    }
}

void motion_compensate(s263d_ctx *h, s263d_work *w)
{
    const int cols = h->ph.mb_cols, rows = h->ph.mb_rows, rc = h->ph.rtype;
    const int x0 = 32 * w->col, y0 = 32 * w->row;
    const int xmax = 32 * cols + 4, ymax = 32 * rows + 4;
    // Skipped macroblocks come here too: their own vectors are zero, but the neighbours' vectors
    // still shape the result.
    if (h->opt & S263_OPT_AP) {
        obmc_luma(h, w);
    } else if (w->type == MB_INTER4V || w->type == MB_INTER4V_Q) {
        static const int bx[4] = {0, 16, 0, 16}, by[4] = {0, 0, 16, 16};
        for (int k = 0; k < 4; k++) {
            const int x = clampi(x0 + bx[k] + w->mv[k][0], -36, xmax);
            const int y = clampi(y0 + by[k] + w->mv[k][1], -36, ymax);
            s263_mc_hpel8x8[(x & 1) * 2 + (y & 1)](h->ref_plane[0], x, y, rc, h->ref_stride[0], 16,
                                                   w->pred + kBlkOff[k]);
        }
    } else {
        const int x = clampi(x0 + w->mv[0][0], -36, xmax), y = clampi(y0 + w->mv[0][1], -36, ymax);
        s263_mc_hpel16x16[(x & 1) * 2 + (y & 1)](h->ref_plane[0], x, y, rc, h->ref_stride[0], 16, w->pred);
    }
    // Chroma is clamped in its own half-sample units, 16 per macroblock, to 9 samples before and 1
    // past the picture.
    const int cx = clampi(16 * w->col + w->mv[4][0], -18, 16 * cols + 2);
    const int cy = clampi(16 * w->row + w->mv[4][1], -18, 16 * rows + 2);
    const int k = (cx & 1) * 2 + (cy & 1);
    s263_mc_hpel8x8[k](h->ref_plane[4], cx, cy, rc, h->ref_stride[4], 16, w->pred + 256);
    s263_mc_hpel8x8[k](h->ref_plane[5], cx, cy, rc, h->ref_stride[5], 16, w->pred + 264);
}

void reconstruct(s263d_ctx *h, s263d_work *w, bool intra)
{
    // Intra samples are taken from coef, so s263_idct_mb must have run; for other types w->pred
    // must be filled as well.
    const frmbuf *f = h->pair[0];
    uint8_t *y = f->y + (ptrdiff_t)16 * w->row * f->stride_y + 16 * w->col;
    uint8_t *cb = f->cb + (ptrdiff_t)8 * w->row * f->stride_c + 8 * w->col;
    uint8_t *cr = f->cr + (ptrdiff_t)8 * w->row * f->stride_c + 8 * w->col;
    const int sy = f->stride_y, sc = f->stride_c;
    if (intra) {
        s263_recon_mb_cpy16x16_coef(w->coef, sy, y);
        s263_recon_mb_cpy8x8_coef(w->coef + 256, sc, cb);
        s263_recon_mb_cpy8x8_coef(w->coef + 264, sc, cr);
        return;
    }
    uint8_t *dst[6] = {y, y + 8, y + 8 * sy, y + 8 * sy + 8, cb, cr};
    const int stride[6] = {sy, sy, sy, sy, sc, sc};
    for (int k = 0; k < 6; k++) {
        // Bit 5 of cbp is luma block 0 and bit 0 is Cr. Without its bit a block has no residual
        // and the prediction is copied unchanged.
        if (w->cbp & (32 >> k))
            s263_recon_mb_add8x8(w->coef + kBlkOff[k], w->pred + kBlkOff[k], stride[k], dst[k]);
        else
            s263_recon_mb_cpy8x8_pred(w->pred + kBlkOff[k], stride[k], dst[k]);
    }
}

bool preview_right(s263d_ctx *h, const s263d_work *w, int16_t (*out)[2])
{
    s263d_bits *b = &h->bits;
    // The same bits are decoded for real later, so the read position, the mb_info entry and the
    // vectors changed here are put back before returning.
    const uint32_t save = b->pos;
    s263d_work n;
    n.col = (uint8_t)(w->col + 1);
    n.row = w->row;
    n.mb_idx = (uint16_t)(w->mb_idx + 1);
    const uint32_t info_save = h->mb_info[n.mb_idx];
    h->mb_info[n.mb_idx] = h->segment & MBI_SEG_MASK;
    int16_t keep[4][2];
    memcpy(keep, h->mv[n.mb_idx], sizeof keep);
    bool inter = true;
    // A skipped macroblock keeps these zero vectors and counts as inter.
    memset(out, 0, 4 * 2 * sizeof(int16_t));
    // Sixteen zero bits (stuffing and a start code) end the segment here.
    if (b->peek(16) == 0 && b->left() >= 16) {
        inter = false;
    } else if (!b->read1()) {
        int mcbpc;
        do
            mcbpc = read_vlc(b, kLutMcbpcInter.data(), 13);
        while (mcbpc == 0xff && !b->overrun());
        const int type = mcbpc >> 2;
        if (mcbpc < 0 || type == MB_INTRA || type == MB_INTRA_Q) {
            inter = false;
        } else if (read_vlc(b, kLutCbpy.data(), 6) >= 0) {
            // The quantiser change does not affect the vectors but lies before them, so it has to
            // be stepped over.
            if (type == MB_INTER_Q || type == MB_INTER4V_Q) {
                if (h->opt & S263_OPT_MQ)
                    b->skip(b->read1() ? 1 : 5);
                else
                    b->skip(2);
            }
            neighbours(h, &n);
            const int nv = (type == MB_INTER4V || type == MB_INTER4V_Q) ? 4 : 1;
            if (read_vectors(h, &n, nv) == 0)
                memcpy(out, h->mv[n.mb_idx], 4 * 2 * sizeof(int16_t));
        }
    }
    memcpy(h->mv[n.mb_idx], keep, sizeof keep);
    h->mb_info[n.mb_idx] = info_save;
    b->pos = save;
    return inter;
}

}  // namespace

// row must hold 32 values for each column and left 32 in all: two luma, one Cb and one Cr
// predictor of eight values.
void s263d_aic_clear(int16_t *row, int16_t *left, int cols)
{
    for (int c = 0; c < cols; c++)
        aic_reset(row + 32 * c);
    aic_reset(left);
}

// Decodes the macroblock at h->mb_col, h->mb_row from header to finished samples; returns -1 on a
// bad code or when the data runs out. It does not advance the position, and h->quant carries over
// to the next call.
int s263d_decode_mb(s263d_ctx *h, s263d_work *w)
{
    s263d_bits *b = &h->bits;
    const int cols = h->ph.mb_cols;
    w->col = h->mb_col;
    w->row = h->mb_row;
    w->mb_idx = (uint16_t)(w->row * cols + w->col);
    // Keeping just the segment bits clears the old intra flag and quantiser. A skipped macroblock
    // stays at quantiser 0, which s263_deblock_frame takes as not coded.
    uint32_t *info = &h->mb_info[w->mb_idx];
    *info = h->segment & MBI_SEG_MASK;
    const bool inter_pic = h->pic_type != 0;
    const bool aic_on = h->opt & S263_OPT_AIC;
    int mcbpc;
    for (;;) {
        if (inter_pic && b->read1()) {
            w->type = MB_SKIP;
            w->cbp = 0;
            memset(w->mv, 0, sizeof w->mv);
            memset(h->mv[w->mb_idx], 0, sizeof h->mv[0]);
            memset(w->ncoef, 0, sizeof w->ncoef);
            // Without this, a later intra macroblock would predict from coefficients older than
            // this macroblock.
            if (aic_on) {
                aic_reset(h->aic_row + 32 * w->col);
                aic_reset(h->aic_left);
            }
            neighbours(h, w);
            motion_compensate(h, w);
            reconstruct(h, w, false);
            return b->overrun() ? -1 : 0;
        }
        mcbpc = inter_pic ? read_vlc(b, kLutMcbpcInter.data(), 13) : read_vlc(b, kLutMcbpcIntra.data(), 9);
        if (mcbpc < 0 || b->overrun())
            return -1;
        if (mcbpc != 0xff)
            break;
    }
    w->type = (uint8_t)(mcbpc >> 2);
    const bool intra = w->type == MB_INTRA || w->type == MB_INTRA_Q;
    const bool aic = intra && aic_on;
    h->intra_mode = 0;
    if (aic) {
        if (b->read1())
            h->intra_mode = (uint8_t)(2 + b->read1());
    }
    const int cbpy = read_vlc(b, kLutCbpy.data(), 6);
    if (cbpy < 0)
        return -1;
    // Luma lands in bits 5..2 and chroma in bits 1..0. Intra pattern 9 with chroma 2 gives 38:
    // blocks 0, 3 and Cb are coded.
    w->cbp = (uint8_t)(((intra ? cbpy : cbpy ^ 15) << 2) | (mcbpc & 3));
    if (w->type == MB_INTRA_Q || w->type == MB_INTER_Q || w->type == MB_INTER4V_Q) {
        int q;
        if (h->opt & S263_OPT_MQ) {
            // A quantiser of 10 becomes 9 or 11 by the second bit; the other form sends the new
            // value itself.
            if (b->read1())
                q = kMqDquant[h->quant + 32 * b->read1()];
            else
                q = b->read(5);
        } else {
            q = h->quant + kDquant[b->read(2)];
        }
        h->quant = (uint8_t)clampi(q, 1, 31);
    }
    w->quant = h->quant;
    *info |= (uint32_t)w->quant << MBI_Q_SHIFT;
    neighbours(h, w);
    memset(w->coef, 0, sizeof w->coef);
    if (intra) {
        memset(h->mv[w->mb_idx], 0, sizeof h->mv[0]);
        memset(w->mv, 0, sizeof w->mv);
        if (aic_on) {
            // At a row start aic_left still holds the end of the previous row, and past a segment
            // boundary the stores belong to another segment.
            if (w->col == 0 || !(w->avail & NB_LEFT))
                aic_reset(h->aic_left);
            if (!(w->avail & NB_ABOVE))
                aic_reset(h->aic_row + 32 * w->col);
        }
    } else {
        if (aic_on) {
            aic_reset(h->aic_row + 32 * w->col);
            aic_reset(h->aic_left);
        }
        const int nv = (w->type == MB_INTER4V || w->type == MB_INTER4V_Q) ? 4 : 1;
        if (read_vectors(h, w, nv))
            return -1;
    }
    const int q = w->quant;
    const int qc = (h->opt & S263_OPT_MQ) ? s263_tbl_mq_qp_chroma[q] : q;
    for (int n = 0; n < 6; n++) {
        int16_t *blk = w->coef + kBlkOff[n];
        w->dc_only[n] = 0;
        w->ncoef[n] = 0;
        if (intra && !aic) {
            // The DC is coded in steps of 8, with 255 standing for 128, so 255 gives 1024.
            int dc = b->read(8);
            if (dc == 255)
                dc = 128;
            blk[0] = (int16_t)(dc * 8);
        }
        bool ac = false;
        if ((w->cbp & (32 >> n)) && read_block(h, w, n, blk, intra, aic, n < 4 ? q : qc, &ac))
            return -1;
        // Not set with aic, since aic_mb can still add AC coefficients from a neighbour.
        w->dc_only[n] = !aic && !ac;
    }
    if (b->overrun())
        return -1;
    // Prediction works on coefficients, so it needs all six blocks read and must precede the
    // transform.
    if (aic)
        aic_mb(h, w);
    s263_idct_mb(w->coef, intra, w->cbp, w->dc_only);
    if (!intra)
        motion_compensate(h, w);
    reconstruct(h, w, intra);
    // Read by neighbours() and the overlap when later macroblocks look back at this one.
    if (intra)
        *info |= MBI_INTRA;
    return 0;
}
