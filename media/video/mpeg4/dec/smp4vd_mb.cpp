// Macroblocks of the MPEG-4 Visual decoder: I-/P-VOP and B-VOP syntax,
// vector prediction, intra DC and coefficient decoding, AC/DC
// prediction, both inverse quantisation methods, motion compensation and
// reconstruction.
#include <stdlib.h>

#include "h263/dec/s263d_tables.h"
#include "smp4vd_int.h"
#include "smp4vd_tables.h"

using namespace s263d_tab;

namespace {

inline int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Sign-extends the low bits of v by moving them to the top of the word and shifting back
// arithmetically: with bits = 12, 0xFFF becomes -1 and 0x7FF stays 2047.
inline int sext(uint32_t v, int bits) { return (int32_t)(v << (32 - bits)) >> (32 - bits); }

// Offsets of the six blocks in a macroblock buffer 16 samples wide. Luma block 2 starts 8 rows
// down at 8 * 16 = 128; Cb and Cr lie side by side from row 16, at 256 and 264. The buffer is thus
// 24 rows, 384 entries, and stepping down one row inside a block adds 16.
constexpr int kBlkOff[6] = {0, 8, 128, 136, 256, 264};

// The index widths, 11 and 12 bits, must match the peek widths in read_dc_diff.
inline constexpr auto kLutDcLuma = make_lut<11>(smp4vd_tab::kDcLuma);
inline constexpr auto kLutDcChroma = make_lut<12>(smp4vd_tab::kDcChroma);

// Escape limits: LMAX by (last, run), RMAX by (last, level).
struct esc_limits {
    // Largest level that has a code of its own for this last and run; the first escape form adds
    // it to the level read.
    uint8_t lmax[2][64];
    // Largest run that has a code of its own for this last and level; the second escape form adds
    // it, plus one, to the run read.
    uint8_t rmax[2][32];
};
template <size_t N>
constexpr esc_limits make_limits(const tcoef (&codes)[N])
{
    // Starts from zeros, so a pair without any code keeps a limit of 0. The tables below are
    // constant expressions, so a run above 63 or a level above 31 in a code table would stop the
    // build.
    esc_limits e{};
    for (const auto &c : codes) {
        if (c.level > e.lmax[c.last][c.run])
            e.lmax[c.last][c.run] = c.level;
        if (c.run > e.rmax[c.last][c.level])
            e.rmax[c.last][c.level] = c.run;
    }
    return e;
}
inline constexpr esc_limits kEscIntra = make_limits(smp4vd_tab::kTcoefIntra);
inline constexpr auto kLutTcoefIntra = make_tcoef_lut(smp4vd_tab::kTcoefIntra);
inline constexpr esc_limits kEscInter = make_limits(kTcoefInter);

// Quantiser limits by dc_thr: an intra DC has its own code while the quantiser is below the limit.
// 32 lies above every quantiser (1 to 31) and 0 below, so the ends mean "always" and "never"; with
// 13, quantiser 12 uses the DC code and 13 sends the DC as the first coefficient event.
const uint8_t kDcThr[8] = {32, 13, 15, 17, 19, 21, 23, 0};

int read_vlc(smp4vd_bits *b, const uint16_t *lut, int bits)
{
    // An entry packs the value above a 4-bit code length. Zero marks a bit pattern that is no
    // code, and then nothing is skipped.
    const int e = lut[b->peek(bits)];
    if (!e)
        return -1;
    b->skip(e & 15);
    return e >> 4;
}

int median3(int a, int b, int c)
{
    // Orders a and b, then clamps c between them: for 3, -5, 10 the bounds are -5 and 3, and the
    // result is 3.
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    return c > mx ? mx : c < mn ? mn : c;
}

int dc_scaler(int q, bool chroma)
{
    // Step size of the intra DC, piecewise linear in the quantiser. Quantiser 10 gives 18 for luma
    // and (10 + 13) >> 1 = 11 for chroma.
    if (q < 5)
        return 8;
    if (chroma)
        return q < 25 ? (q + 13) >> 1 : q - 6;
    return q < 9 ? 2 * q : q < 25 ? q + 8 : 2 * q - 16;
}

// Integer division rounded half away from zero.
inline int rdiv(int a, int d) { return a >= 0 ? (a + (d >> 1)) / d : -((-a + (d >> 1)) / d); }

// A vector difference with f_code fc; INT32_MIN on a bad code.
int read_mvd(smp4vd_bits *b, int fc)
{
    const int m = read_vlc(b, kLutMvd.data(), 12);
    if (m < 0)
        return INT32_MIN;
    // The code gives the coarse magnitude and r further bits refine it. With fc = 2, f is 2; code
    // 3 and refinement bit 1 give (3 - 1) * 2 + 1 + 1 = 6.
    const int r = fc - 1, f = 1 << r;
    int diff = 0;
    // A zero difference carries neither sign nor refinement bits. Otherwise the sign comes first,
    // so it has to be read before the refinement.
    if (m) {
        const int sign = (int)b->read1();
        diff = (f == 1) ? m : ((m - 1) * f + (int)b->read(r) + 1);
        if (sign)
            diff = -diff;
    }
    return diff;
}

// Prediction plus difference, brought into the range of f_code fc.
int add_mvd(int pred, int diff, int fc)
{
    // The range is -32 * f to 32 * f - 1 and its width is 64 * f. With fc = 1, a prediction of 30
    // and a difference of 5 give 35, which wraps to -29. One wrap is enough while pred is in range
    // and diff is no larger than 32 * f in size.
    const int f = 1 << (fc - 1);
    int v = pred + diff;
    const int lo = -32 * f, hi = 32 * f - 1;
    if (v < lo)
        v += 64 * f;
    else if (v > hi)
        v -= 64 * f;
    return v;
}

// A vector component from its difference code with f_code fc; INT32_MIN
// on a bad code.
int read_mv_comp(smp4vd_bits *b, int fc, int pred)
{
    const int d = read_mvd(b, fc);
    return d == INT32_MIN ? d : add_mvd(pred, d, fc);
}

// The candidate vectors of luma block k (7.6.5).
void predict_mv(const smp4vd_ctx *h, const smp4vd_work *w, const int16_t (*own)[2], int k, int *px, int *py)
{
    const int cols = h->mb_cols, idx = w->mb_idx, col = w->col, row = w->row;
    const uint32_t pkt = h->packet;
    // A neighbour counts when it belongs to the current packet and is already decoded. Intra
    // macroblocks count too: their stored vectors are set to zero, so they pull the median towards
    // zero instead of dropping out.
    auto ok = [&](int i) { return (h->mb_info[i] & M4I_PKT_MASK) == pkt && (h->mb_info[i] & M4I_DECODED); };
    const int16_t *c[3] = {nullptr, nullptr, nullptr};
    const bool l_ok = col > 0 && ok(idx - 1);
    const bool u_ok = row > 0 && ok(idx - cols);
    const bool ur_ok = row > 0 && col + 1 < cols && ok(idx - cols + 1);
    // Candidates are left, above and above-right of the block, with blocks numbered 0 1 over 2 3.
    // Blocks 1 to 3 take some from own, so the caller must store each block's vector before it
    // predicts the next one.
    switch (k) {
    case 0:
        c[0] = l_ok ? h->mv[idx - 1][1] : nullptr;
        c[1] = u_ok ? h->mv[idx - cols][2] : nullptr;
        c[2] = ur_ok ? h->mv[idx - cols + 1][2] : nullptr;
        break;
    case 1:
        c[0] = own[0];
        c[1] = u_ok ? h->mv[idx - cols][3] : nullptr;
        c[2] = ur_ok ? h->mv[idx - cols + 1][2] : nullptr;
        break;
    case 2:
        c[0] = l_ok ? h->mv[idx - 1][3] : nullptr;
        c[1] = own[0];
        c[2] = own[1];
        break;
    default:
        c[0] = own[2];
        c[1] = own[0];
        c[2] = own[1];
        break;
    }
    // A single available candidate is used as it is; with two, the missing one enters the median
    // as zero. Candidates 4 and 6 with the third missing therefore give median(4, 6, 0) = 4.
    int n = 0, last = 0;
    for (int i = 0; i < 3; i++)
        if (c[i])
            n++, last = i;
    if (n == 0) {
        *px = *py = 0;
    } else if (n == 1) {
        *px = c[last][0], *py = c[last][1];
    } else {
        *px = median3(c[0] ? c[0][0] : 0, c[1] ? c[1][0] : 0, c[2] ? c[2][0] : 0);
        *py = median3(c[0] ? c[0][1] : 0, c[1] ? c[1][1] : 0, c[2] ? c[2][1] : 0);
    }
}

// Chroma vectors (half samples) from one or four luma vectors.
void chroma_mv(int16_t (*mv)[2], int count, bool qpel)
{
    // Fills entries 4 and 5 of mv from the luma entries, which must be set first. Quarter-sample
    // vectors are first halved towards zero to reach half-sample units.
    for (int d = 0; d < 2; d++) {
        int c;
        if (count == 1) {
            const int v = qpel ? mv[0][d] / 2 : mv[0][d];
            // Four luma half samples are two luma samples, so one chroma sample or two chroma half
            // samples. The shift rounds down and the mask gives the matching remainder, for
            // negatives too: -3 splits into -1 and 1.
            c = k1mvToC[v & 3] + 2 * (v >> 2);
        } else {
            int s = 0;
            for (int k = 0; k < 4; k++)
                s += qpel ? mv[k][d] / 2 : mv[k][d];
            // The sum of four vectors has four times the scale, so 16 units make one whole chroma
            // sample and the low four bits select the rounding.
            c = k4mvToC[s & 15] + 2 * (s >> 4);
        }
        mv[4][d] = mv[5][d] = (int16_t)c;
    }
}

// TCOEF events of one block into blk in scan order from position i;
// false on a bad code or a position beyond 63.
bool read_coefs(smp4vd_bits *b, int16_t *blk, int i, bool intra, const uint8_t *scan)
{
    const uint16_t *lut = intra ? kLutTcoefIntra.data() : kLutTcoefInter.data();
    const esc_limits &lim = intra ? kEscIntra : kEscInter;
    for (;;) {
        // An entry holds last in bit 15, run in bits 9 to 14, level in bits 4 to 8 and the code
        // length in bits 0 to 3. The length leaves out the sign bit, which is read separately. 0
        // is a bad code and 1 marks the escape.
        int e = lut[b->peek(12)];
        if (!e)
            return false;
        int last, run, level;
        if (e == 1) {
            b->skip(7);
            // First escape form, bit 0: an ordinary code follows whose level is raised by the
            // largest level codable for its run. A second escape here is an error, hence the test
            // for e <= 1.
            if (!b->read1()) {
                e = lut[b->peek(12)];
                if (e <= 1)
                    return false;
                b->skip(e & 15);
                last = e >> 15, run = (e >> 9) & 63, level = (e >> 4) & 31;
                level += lim.lmax[last][run];
                if (b->read1())
                    level = -level;
            } else if (!b->read1()) {
                e = lut[b->peek(12)];
                if (e <= 1)
                    return false;
                b->skip(e & 15);
                last = e >> 15, run = (e >> 9) & 63, level = (e >> 4) & 31;
                // Second form, bits 10: the run is raised past the largest one codable for this
                // level. With a limit of 4, a coded run of 1 becomes 1 + 4 + 1 = 6.
                run += lim.rmax[last][level] + 1;
                if (b->read1())
                    level = -level;
            } else {
                // Third form, bits 11: fixed-length fields with a one bit on each side of the
                // signed 12-bit level. Level 0 is refused, since an event stands for a nonzero
                // coefficient.
                last = (int)b->read1();
                run = (int)b->read(6);
                if (!b->read1())
                    return false;
                level = sext(b->read(12), 12);
                if (!b->read1() || level == 0)
                    return false;
            }
        } else {
            b->skip(e & 15);
            last = e >> 15, run = (e >> 9) & 63, level = (e >> 4) & 31;
            if (b->read1())
                level = -level;
        }
        // The run skips zeros before the level: from position 1, a run of 2 stores at scan[3] and
        // the next event starts at 4. Each event advances at least one position, so the bound of
        // 63 also ends the loop on damaged data.
        i += run;
        if (i > 63 || b->overrun())
            return false;
        blk[scan[i]] = (int16_t)level;
        i++;
        if (last)
            return true;
    }
}

// Reversible TCOEF events of one block, forward only; false on a bad
// code, a bad escape or a position beyond 63 (the levels read stay).
bool read_coefs_rvlc(smp4vd_bits *b, int16_t *blk, int i, bool intra, const uint8_t *scan)
{
    for (;;) {
        // The table gives the index of the code plus one, 0 for a bad code, and the count plus one
        // for the escape.
        const int e = smp4vd_tab::kLutRvlc[b->peek(15)];
        if (!e)
            return false;
        int last, run, level;
        if (e == smp4vd_tab::kRvlcCount + 1) {
            b->skip(5);  // 0000 and its sign position
            last = (int)b->read1();
            run = (int)b->read(6);
            if (!b->read1())
                return false;
            level = (int)b->read(11);
            if (!b->read1() || level == 0)
                return false;
            // The escape closes with a second copy of its prefix, 0000 and then the sign, so the
            // five bits are nonzero exactly when the level is negative if the prefix is intact.
            if (b->read(5))
                level = -level;
        } else {
            // Intra and inter blocks share the same codewords but give them different events;
            // kRvlcInterOf maps the common index to the inter table.
            const auto &c = intra ? smp4vd_tab::kRvlcIntra[e - 1]
                                  : smp4vd_tab::kRvlcInter[smp4vd_tab::kRvlcInterOf[e - 1]];
            b->skip(c.len);
            last = c.last, run = c.run, level = c.level;
            if (b->read1())
                level = -level;
        }
        i += run;
        if (i > 63 || b->overrun())
            return false;
        blk[scan[i]] = (int16_t)level;
        i++;
        if (last)
            return true;
    }
}

// Inverse quantisation of an inter macroblock's coded blocks.
void dequant_inter(const smp4vd_ctx *h, smp4vd_work *w)
{
    const int q = w->quant;
    // A short video header uses the H.263 method whatever quant_type an earlier VOL has set.
    if (!h->vol.quant_type || h->svh) {
        smp4v_dq_mb_h263(w->coef, q, 0);
        for (int k = 0; k < 6; k++)
            w->dc_only[k] = 0;
        return;
    }
    for (int k = 0; k < 6; k++) {
        w->dc_only[k] = 0;
        // Uncoded blocks must be skipped: their sum is 0, which is even, so the parity step below
        // would put a coefficient into an empty block.
        if (!(w->cbp & (32 >> k)))
            continue;
        int16_t *blk = w->coef + kBlkOff[k];
        int sum = 0;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                const int qf = blk[r * 16 + c];
                if (!qf)
                    continue;
                // Matrix method: level 1, weight 16 and quantiser 4 give (3 * 16 * 4) >> 4 = 12.
                // The magnitude is shifted before the sign is put back, so it rounds towards zero
                // for both signs.
                int f = ((2 * abs(qf) + 1) * h->w_inter[r * 8 + c] * q) >> 4;
                f = qf < 0 ? -f : f;
                f = clampi(f, -2048, 2047);
                blk[r * 16 + c] = (int16_t)f;
                sum += f;
            }
        // Mismatch control: an even coefficient sum flips the lowest bit of the last coefficient.
        // A block holding just the 12 above gets a 1 in its last place, which is why dc_only stays
        // 0 here.
        if (!(sum & 1))
            blk[7 * 16 + 7] ^= 1;
    }
}

// ---- motion compensation ----

// Prediction of one macroblock from plane set s into dst with vectors mv
// (luma in VOL units, chroma in half samples), four luma blocks if four.
void mc_mb(const smp4vd_ctx *h, const smp4vd_work *w, int s, const int16_t (*mv)[2], bool four, int rc,
           uint8_t *dst)
{
    const int cols = h->mb_cols, rows = h->mb_rows;
    const uint8_t *ry = h->plane[s][0];
    const int sy = h->stride_y;
    if (h->qpel) {
        // Positions are absolute and in quarter samples, 64 to a macroblock. The clamp keeps the
        // block's origin within one macroblock of the picture's edges, however far the vector
        // points.
        const int x0 = 64 * w->col, y0 = 64 * w->row;
        if (four) {
            for (int k = 0; k < 4; k++) {
                const int x = clampi(x0 + 32 * (k & 1) + mv[k][0], -64, 64 * cols + 64);
                const int y = clampi(y0 + 32 * (k >> 1) + mv[k][1], -64, 64 * rows + 64);
                // The low two bits of each coordinate pick the interpolation function, x times 4
                // plus y. In column 2, a vector of 5 gives x = 133, whose fraction is 1.
                smp4v_mc_qpel8x8[(x & 3) * 4 + (y & 3)](ry, x, y, rc, sy, 16, dst + kBlkOff[k]);
            }
        } else {
            const int x = clampi(x0 + mv[0][0], -64, 64 * cols + 64);
            const int y = clampi(y0 + mv[0][1], -64, 64 * rows + 64);
            smp4v_mc_qpel16x16[(x & 3) * 4 + (y & 3)](ry, x, y, rc, sy, 16, dst);
        }
    } else {
        // The same scheme in half samples: 32 units to a macroblock, 16 to a block, and one
        // fraction bit per axis.
        const int x0 = 32 * w->col, y0 = 32 * w->row;
        if (four) {
            for (int k = 0; k < 4; k++) {
                const int x = clampi(x0 + 16 * (k & 1) + mv[k][0], -32, 32 * cols + 32);
                const int y = clampi(y0 + 16 * (k >> 1) + mv[k][1], -32, 32 * rows + 32);
                smp4v_mc_hpel8x8[(x & 1) * 2 + (y & 1)](ry, x, y, rc, sy, 16, dst + kBlkOff[k]);
            }
        } else {
            const int x = clampi(x0 + mv[0][0], -32, 32 * cols + 32);
            const int y = clampi(y0 + mv[0][1], -32, 32 * rows + 32);
            smp4v_mc_hpel16x16[(x & 1) * 2 + (y & 1)](ry, x, y, rc, sy, 16, dst);
        }
    }
    // Chroma is predicted in half samples even for quarter-sample VOLs, with 16 units to an
    // 8-sample block. mv[4] serves both planes, since chroma_mv gives entries 4 and 5 the same
    // value.
    const int cx = clampi(16 * w->col + mv[4][0], -32, 16 * cols + 16);
    const int cy = clampi(16 * w->row + mv[4][1], -32, 16 * rows + 16);
    const int k = (cx & 1) * 2 + (cy & 1);
    smp4v_mc_hpel8x8[k](h->plane[s][1], cx, cy, rc, h->stride_c, 16, dst + 256);
    smp4v_mc_hpel8x8[k](h->plane[s][2], cx, cy, rc, h->stride_c, 16, dst + 264);
}

// Writes the macroblock to the current frame after the inverse transform. Intra blocks come from
// coef alone; inter blocks add coef to pred where the cbp bit is set and copy pred elsewhere, so
// coef is not read for uncoded inter blocks.
void reconstruct(smp4vd_ctx *h, smp4vd_work *w, bool intra)
{
    const frmbuf *f = h->cur;
    uint8_t *y = f->y + (ptrdiff_t)16 * w->row * f->stride_y + 16 * w->col;
    uint8_t *cb = f->cb + (ptrdiff_t)8 * w->row * f->stride_c + 8 * w->col;
    uint8_t *cr = f->cr + (ptrdiff_t)8 * w->row * f->stride_c + 8 * w->col;
    const int sy = f->stride_y, sc = f->stride_c;
    if (intra) {
        smp4v_recon_mb_cpy16x16_coef(w->coef, sy, y);
        smp4v_recon_mb_cpy8x8_coef(w->coef + 256, sc, cb);
        smp4v_recon_mb_cpy8x8_coef(w->coef + 264, sc, cr);
        return;
    }
    uint8_t *dst[6] = {y, y + 8, y + 8 * sy, y + 8 * sy + 8, cb, cr};
    const int stride[6] = {sy, sy, sy, sy, sc, sc};
    for (int k = 0; k < 6; k++) {
        if (w->cbp & (32 >> k))
            smp4v_recon_mb_add8x8(w->coef + kBlkOff[k], w->pred + kBlkOff[k], stride[k], dst[k]);
        else
            smp4v_recon_mb_cpy8x8_pred(w->pred + kBlkOff[k], stride[k], dst[k]);
    }
}

// ---- intra blocks and AC/DC prediction ----

int16_t *acdc_entry(smp4vd_ctx *h, int mb, int blk) { return h->acdc + (size_t)mb * 96 + blk * 16; }

// The neighbour (macroblock, block) of block k in direction d (0 left,
// 1 above-left, 2 above); false when it is not an intra block of this
// VOP's packet.
bool neighbour(const smp4vd_ctx *h, const smp4vd_work *w, int k, int d, int *mb, int *blk)
{
    // Column step, row step and block number by block and direction. For block 1, the left
    // neighbour is block 0 of the same macroblock, and the above-left and above ones are blocks 2
    // and 3 of the macroblock above.
    static const int8_t kDx[6][3] = {{-1, -1, 0}, {0, 0, 0}, {-1, -1, 0}, {0, 0, 0}, {-1, -1, 0}, {-1, -1, 0}};
    static const int8_t kDy[6][3] = {{0, -1, -1}, {0, -1, -1}, {0, 0, 0}, {0, 0, 0}, {0, -1, -1}, {0, -1, -1}};
    static const int8_t kB[6][3] = {{1, 3, 2}, {0, 2, 3}, {3, 1, 0}, {2, 0, 1}, {4, 4, 4}, {5, 5, 5}};
    const int col = w->col + kDx[k][d], row = w->row + kDy[k][d];
    if (col < 0 || row < 0)
        return false;
    const int i = row * h->mb_cols + col;
    *mb = i;
    *blk = kB[k][d];
    // Blocks of the same macroblock come earlier in the order and are already stored. This must
    // precede the flag test, because the macroblock is marked intra and decoded after its last
    // block.
    if (i == w->mb_idx)
        return true;
    const uint32_t info = h->mb_info[i];
    return (info & M4I_DECODED) && (info & M4I_INTRA) && (info & M4I_PKT_MASK) == h->packet;
}

// One intra block: DC and coefficients, then AC/DC prediction; the block
// holds quantised AC levels and the reconstructed DC afterwards.
// dct_dc_size and the DC differential of one block; false on a bad code
// or a missing marker.
bool read_dc_diff(smp4vd_bits *b, bool chroma, int *diff)
{
    // A size of 0 means no difference and no further bits.
    const int size = chroma ? read_vlc(b, kLutDcChroma.data(), 12) : read_vlc(b, kLutDcLuma.data(), 11);
    if (size < 0)
        return false;
    *diff = 0;
    if (size) {
        const int v = (int)b->read(size);
        *diff = (v >> (size - 1)) ? v : v - (1 << size) + 1;
        // Sizes above 8 are followed by a one bit as a marker.
        if (size > 8 && !b->read1())
            return false;
    }
    return true;
}

// dcs: a data-partitioned macroblock with its DC differentials;
// texture errors then stop the reading of the packet's texture
// (dp_broken) instead of failing.
bool intra_block(smp4vd_ctx *h, smp4vd_work *w, int k, bool dc_vlc, const int16_t *dcs = nullptr)
{
    smp4vd_bits *b = &h->bits;
    int16_t *blk = w->coef + kBlkOff[k];
    const bool chroma = k >= 4;
    const int scaler = dc_scaler(w->quant, chroma);
    int dc_diff = 0;
    if (dcs)
        dc_diff = dc_vlc ? dcs[k] : 0;
    else if (dc_vlc && !read_dc_diff(b, chroma, &dc_diff))
        return false;
    int mbs[3], blks[3];
    bool ok[3];
    int16_t f[3];
    // A missing neighbour counts as DC 1024, mid-grey 128 in the eightfold scale of the DC.
    for (int d = 0; d < 3; d++) {
        ok[d] = neighbour(h, w, k, d, &mbs[d], &blks[d]);
        f[d] = ok[d] ? acdc_entry(h, mbs[d], blks[d])[0] : 1024;
    }
    // The prediction follows the smaller gradient. A left DC close to the above-left one means
    // little change vertically, so the block above is the better source. Ties go to the left.
    const bool from_above = abs(f[0] - f[1]) < abs(f[1] - f[2]);
    // With AC prediction the scan follows the direction of prediction, so the direction has to be
    // settled from the DCs before any coefficient is read.
    const uint8_t *scan = !w->ac_pred ? kScanZig.data() : from_above ? kScanHor.data() : kScanVer.data();
    if ((w->cbp & (32 >> k)) && !(dcs && h->dp_broken)) {
        // With a separate DC code the events start at position 1; otherwise the first position is
        // the DC difference itself, and it is left in blk[0].
        const int from = dc_vlc ? 1 : 0;
        const bool ok = dcs && h->vol.rvlc ? read_coefs_rvlc(b, blk, from, true, scan)
                                           : read_coefs(b, blk, from, true, scan);
        if (!ok && !dcs)
            return false;
        // Once the texture has broken off, later blocks of the packet read no more coefficients,
        // but their DC and the prediction below are still worked out.
        h->dp_broken |= !ok;
    }
    if (dc_vlc)
        blk[0] = (int16_t)dc_diff;
    const int pd = from_above ? 2 : 0;
    // The prediction is divided by this block's scaler before the difference is added. With 1024,
    // scaler 18 and difference 3: 57 + 3 = 60, times 18 = 1080.
    const int dc = clampi((blk[0] + rdiv(f[pd], scaler)) * scaler, -2048, 2047);
    blk[0] = (int16_t)dc;
    // The AC part needs a real neighbour, unlike the DC with its default. It also applies to
    // blocks without a cbp bit, which can gain levels from prediction alone.
    if (w->ac_pred && ok[pd]) {
        const int16_t *p = acdc_entry(h, mbs[pd], blks[pd]);
        const int pq = mbs[pd] == w->mb_idx ? w->quant : h->acdc_q[mbs[pd]];
        for (int i = 1; i < 8; i++) {
            if (from_above) {
                // Levels are rescaled from the neighbour's quantiser to this one: level 6 at
                // quantiser 8 becomes 48 / 12 = 4 at quantiser 12. From above the first row is
                // predicted, from the left the first column.
                if (p[i])
                    blk[i] = (int16_t)(blk[i] + rdiv(p[i] * pq, w->quant));
            } else if (p[8 + i]) {
                blk[i * 16] = (int16_t)(blk[i * 16] + rdiv(p[8 + i] * pq, w->quant));
            }
        }
    }
    // Stored after prediction and before inverse quantisation, because later blocks predict from
    // complete quantised levels. This is done without ac_pred too, since a later neighbour may use
    // it. The DC sits at the head of both the row and the column half.
    int16_t *e = acdc_entry(h, w->mb_idx, k);
    e[0] = e[8] = (int16_t)dc;
    for (int i = 1; i < 8; i++) {
        e[i] = blk[i];
        e[8 + i] = blk[i * 16];
    }
    return true;
}

// Runs at reconstruction, after intra_block has saved the levels for prediction. The matrix path
// handles the six blocks whatever cbp says, as prediction may have filled uncoded ones.
void dequant_intra(const smp4vd_ctx *h, smp4vd_work *w)
{
    const int q = w->quant;
    if (!h->vol.quant_type || h->svh) {
        smp4v_dq_mb_h263(w->coef, q, 1);
    } else {
        for (int k = 0; k < 6; k++) {
            int16_t *blk = w->coef + kBlkOff[k];
            // The DC is already reconstructed, so the loop starts at 1, but the DC still counts
            // towards the parity. Level 2 with weight 16 and quantiser 5 gives (2 * 16 * 5) >> 3 =
            // 20.
            int sum = blk[0];
            for (int i = 1; i < 64; i++) {
                const int r = i >> 3, c = i & 7, qf = blk[r * 16 + c];
                if (!qf)
                    continue;
                int f = (abs(qf) * h->w_intra[i] * q) >> 3;
                f = clampi(qf < 0 ? -f : f, -2048, 2047);
                blk[r * 16 + c] = (int16_t)f;
                sum += f;
            }
            if (!(sum & 1))
                blk[7 * 16 + 7] ^= 1;
        }
    }
    // Found after the parity step, since that step can turn a block that held a lone DC into one
    // with a last coefficient.
    for (int k = 0; k < 6; k++) {
        const int16_t *blk = w->coef + kBlkOff[k];
        bool only = true;
        for (int i = 1; i < 64 && only; i++)
            only = blk[(i >> 3) * 16 + (i & 7)] == 0;
        w->dc_only[k] = only;
    }
}

// Zero vectors and an empty cbp make smp4vd_recon_mb copy the reference macroblock. The vectors
// are also cleared in the VOP's store, which later predictions read. Clearing the intra flag keeps
// AC/DC prediction away from old entries, and the not-coded flag makes the B-VOP parser skip the
// co-located macroblock.
void set_not_coded(smp4vd_ctx *h, smp4vd_work *w)
{
    memset(w->mv, 0, sizeof w->mv);
    memset(h->mv[w->mb_idx], 0, sizeof h->mv[0]);
    w->cbp = 0;
    w->type = M4_SKIP;
    h->mb_info[w->mb_idx] = (h->mb_info[w->mb_idx] & ~M4I_INTRA) | M4I_DECODED | M4I_NOT_CODED;
}

// A resync marker (after stuffing) at the reader: read the packet header.
// 0 none, 1 read, -1 failure.
// The macroblock number of the packet whose header (after stuffing)
// follows at the reader, or -1.
int next_packet_mb(const smp4vd_ctx *h, int len)
{
    const smp4vd_bits *b = &h->bits;
    if (!smp4vd_vld_check_stuffing(b, 1))
        return -1;
    // Works on a copy, so looking ahead does not move the decoder's own position.
    smp4vd_bits t = *b;
    const int n = (int)t.bits_to_align();
    // Stuffing fills up to the next byte boundary and takes a whole byte when the reader is
    // already aligned.
    t.skip(n ? n : 8);
    // The marker is len - 1 zeros and a one, tested here as len - 8 zeros and then a byte equal to
    // 1.
    if ((int)t.left() < len + 16 || t.peek(len - 8) != 0)
        return -1;
    t.skip(len - 8);
    if (t.peek(8) != 1)
        return -1;
    t.skip(8);
    int nbits = 0;
    // The number is as wide as the largest macroblock index needs: 99 macroblocks give 98, so 7
    // bits. With a single macroblock no bits are used and the number is 0.
    for (uint32_t v = h->mb_count - 1u; v; v >>= 1)
        nbits++;
    return nbits ? (int)t.peek(nbits) : 0;
}

// Returns 0 without moving the reader when no marker follows. The test runs on a copy, and
// smp4vd_vld_head_vp then starts from the untouched position in front of the stuffing.
int resync(smp4vd_ctx *h, int len)
{
    smp4vd_bits *b = &h->bits;
    if (!smp4vd_vld_check_stuffing(b, 1))
        return 0;
    smp4vd_bits t = *b;
    const int n = (int)t.bits_to_align();
    t.skip(n ? n : 8);
    // Up to 25 bits the marker is compared in one go; a longer one is split into 25 zeros and a
    // remainder that must equal 1.
    if ((int)t.left() < len || t.peek(len > 25 ? 25 : len) != (len > 25 ? 0u : 1u))
        return 0;
    if (len > 25) {
        t.skip(25);
        if (t.peek(len - 25) != 1)
            return 0;
    }
    if (smp4vd_vld_head_vp(h, len, 0))
        return -1;
    // A new packet number cuts prediction off from earlier packets, since predict_mv and neighbour
    // accept just those macroblocks whose stored number matches.
    h->packet++;
    return 1;
}

// True when what is left, 1 to 8 bits, is exactly the stuffing: the bits up to the byte boundary,
// or one full byte when aligned.
bool at_stuffing_end(const smp4vd_bits *b)
{
    return b->left() <= 8 && smp4vd_vld_check_stuffing(b, 1) && b->left() == (b->bits_to_align() ? b->bits_to_align() : 8u);
}

}  // namespace

// Reads header, vectors and coefficients of one macroblock at h->mb_pos, which it does not
// advance. Inter blocks leave here dequantised; intra blocks still hold quantised AC levels and
// are finished in smp4vd_recon_mb. A coded macroblock gets its decoded flag, and h->quant its new
// value, after the final overrun check, so an error exit leaves both as they were.
int smp4vd_vld_mb_ip_vop(smp4vd_ctx *h, smp4vd_work *w)
{
    smp4vd_bits *b = &h->bits;
    const bool p_vop = h->vop.type == 1;
    if (!h->vol.resync_disable) {
        if (at_stuffing_end(b))
            return 1;
        if (resync(h, smp4vd_resync_len(h)) < 0)
            return -1;
    }
    // The position is taken after the packet header step, so the one in force after that header is
    // used.
    w->mb_idx = h->mb_pos;
    w->col = h->mb_col;
    w->row = h->mb_row;
    uint32_t &info = h->mb_info[w->mb_idx];
    info = (info & ~M4I_PKT_MASK) | (h->packet & M4I_PKT_MASK);
    int mcbpc;
    // 0xff is a stuffing code: it is dropped and the header read again, in P-VOPs from the
    // not-coded bit on.
    for (;;) {
        if (p_vop && b->read1()) {
            set_not_coded(h, w);
            return b->overrun() ? -1 : 0;
        }
        mcbpc = p_vop ? read_vlc(b, kLutMcbpcInter.data(), 13) : read_vlc(b, kLutMcbpcIntra.data(), 9);
        if (mcbpc < 0 || b->overrun())
            return -1;
        if (mcbpc != 0xff)
            break;
    }
    // The value holds the type above two chroma bits: 14 is type 3 with chroma pattern 2, so Cb is
    // coded and Cr is not.
    const int type = mcbpc >> 2;
    if (type > M4_INTRA_Q)
        return -1;
    const bool intra = type >= M4_INTRA;
    memset(w->coef, 0, sizeof w->coef);
    w->type = (uint8_t)type;
    w->ac_pred = intra ? (uint8_t)b->read1() : 0;
    int cbpy = read_vlc(b, kLutCbpy.data(), 6);
    if (cbpy < 0)
        return -1;
    // Inter macroblocks use the same luma pattern codes with the meaning inverted: a decoded 15
    // means no luma block is coded.
    if (!intra)
        cbpy = 15 - cbpy;
    // Block k owns bit 32 >> k. Luma pattern 9 and chroma pattern 1 give 37, so blocks 0, 3 and 5
    // are coded.
    w->cbp = (uint8_t)(cbpy << 2 | (mcbpc & 3));
    int q = h->quant;
    if (type == M4_INTER_Q || type == M4_INTRA_Q)
        q = clampi(q + kDquant[b->read(2)], 1, 31);
    w->quant = (uint8_t)q;
    if (!intra) {
        const int count = type == M4_INTER4V ? 4 : 1;
        int16_t(*own)[2] = h->mv[w->mb_idx];
        const int fc = h->vop.fcode_f;
        for (int k = 0; k < count; k++) {
            int px, py;
            predict_mv(h, w, own, k, &px, &py);
            const int x = read_mv_comp(b, fc, px);
            const int y = x == INT32_MIN ? INT32_MIN : read_mv_comp(b, fc, py);
            if (y == INT32_MIN)
                return -1;
            own[k][0] = (int16_t)x, own[k][1] = (int16_t)y;
            // A single vector is copied to the four blocks, because neighbours and the direct mode
            // of B-VOPs look up individual blocks without knowing the type.
            if (count == 1)
                for (int j = 1; j < 4; j++)
                    own[j][0] = (int16_t)x, own[j][1] = (int16_t)y;
        }
        for (int k = 0; k < 4; k++)
            w->mv[k][0] = own[k][0], w->mv[k][1] = own[k][1];
        chroma_mv(w->mv, count, h->qpel);
        for (int k = 0; k < 6; k++)
            if (w->cbp & (32 >> k))
                if (!read_coefs(b, w->coef + kBlkOff[k], 0, false, kScanZig.data()))
                    return -1;
        dequant_inter(h, w);
        info &= ~M4I_INTRA;
    } else {
        memset(h->mv[w->mb_idx], 0, sizeof h->mv[0]);
        const bool dc_vlc = q < kDcThr[h->vop.dc_thr];
        // Must be set before later macroblocks predict from this one, as they rescale its levels
        // by this quantiser.
        h->acdc_q[w->mb_idx] = (uint8_t)q;
        for (int k = 0; k < 6; k++)
            if (!intra_block(h, w, k, dc_vlc))
                return -1;
        info |= M4I_INTRA;
    }
    if (b->overrun())
        return -1;
    info = (info & ~M4I_NOT_CODED) | M4I_DECODED;
    h->quant = (uint8_t)q;
    return 0;
}

namespace {

constexpr uint32_t kDcMarker = 0x6B001;      // 19 bits
constexpr uint32_t kMotionMarker = 0x1F001;  // 17 bits

bool read_dc_diffs(smp4vd_bits *b, int16_t *dc)
{
    for (int k = 0; k < 6; k++) {
        int d;
        if (!read_dc_diff(b, k >= 4, &d))
            return false;
        dc[k] = (int16_t)d;
    }
    return true;
}

// The first two partitions of the packet that starts at the current
// macroblock, into the record; false on a bad code, a packet with no
// macroblock or more macroblocks than the VOP has left.
bool read_dp_partitions(smp4vd_ctx *h)
{
    smp4vd_bits *b = &h->bits;
    const bool p_vop = h->vop.type == 1;
    // Macroblocks left in the VOP; it bounds the entries, so the record is not written past the
    // VOP's last macroblock.
    const int room = h->mb_count - h->mb_pos;
    const int thr = kDcThr[h->vop.dc_thr];
    smp4vd_dp_entry *e = h->dp + h->mb_pos;
    int n = 0, q = h->quant;
    for (;;) {
        // The first partition has no count: it ends where the marker of the VOP type appears, so
        // the marker is tested before each macroblock.
        if (p_vop ? b->peek(17) == kMotionMarker : b->peek(19) == kDcMarker)
            break;
        if (b->left() == 0 || n == room)
            return false;
        smp4vd_dp_entry &m = e[n];
        // The entry is cleared on each attempt. A stuffing code comes back here with n unchanged
        // and reuses the same entry.
        memset(&m, 0, sizeof m);
        if (p_vop && b->read1()) {
            m.not_coded = 1;
            n++;
            continue;
        }
        const int mcbpc = p_vop ? read_vlc(b, kLutMcbpcInter.data(), 13) : read_vlc(b, kLutMcbpcIntra.data(), 9);
        if (mcbpc < 0 || b->overrun())
            return false;
        if (mcbpc == 0xff)
            continue;
        const int type = mcbpc >> 2;
        if (type > M4_INTRA_Q)
            return false;
        m.type = (uint8_t)type;
        m.cbp = (uint8_t)(mcbpc & 3);
        // I-VOPs carry the quantiser change and the DCs in the first partition. P-VOPs carry
        // vectors there and bring quantiser and DCs after the luma pattern in the second.
        if (!p_vop) {
            if (type == M4_INTRA_Q)
                q = clampi(q + kDquant[b->read(2)], 1, 31);
            m.quant = (uint8_t)q;
            m.dc_vlc = q < thr;
            if (m.dc_vlc && !read_dc_diffs(b, m.dc))
                return false;
        } else if (type < M4_INTRA) {
            const int count = type == M4_INTER4V ? 4 : 1;
            for (int k = 0; k < count; k++)
                for (int d = 0; d < 2; d++) {
                    // Differences are kept raw, because the prediction depends on final vectors of
                    // neighbours that are not formed until smp4vd_vld_mb_dp reaches them in order.
                    const int v = read_mvd(b, h->vop.fcode_f);
                    if (v == INT32_MIN)
                        return false;
                    m.mvd[k][d] = (int16_t)v;
                }
        }
        n++;
    }
    if (n == 0)
        return false;
    b->skip(p_vop ? 17 : 19);
    // The second partition goes through the same macroblocks in the same order; those not coded
    // have no bits in it. In P-VOPs q runs on from one entry to the next here.
    for (int i = 0; i < n; i++) {
        smp4vd_dp_entry &m = e[i];
        if (m.not_coded)
            continue;
        const bool intra = m.type >= M4_INTRA;
        if (intra)
            m.ac_pred = (uint8_t)b->read1();
        int cbpy = read_vlc(b, kLutCbpy.data(), 6);
        if (cbpy < 0)
            return false;
        if (!intra)
            cbpy = 15 - cbpy;
        m.cbp = (uint8_t)(cbpy << 2 | m.cbp);
        if (p_vop) {
            if (m.type == M4_INTER_Q || m.type == M4_INTRA_Q)
                q = clampi(q + kDquant[b->read(2)], 1, 31);
            m.quant = (uint8_t)q;
            if (intra) {
                m.dc_vlc = q < thr;
                if (m.dc_vlc && !read_dc_diffs(b, m.dc))
                    return false;
            }
        }
    }
    if (b->overrun())
        return false;
    // Set once both partitions have been read in full, so a failed read leaves no entries to
    // decode.
    h->dp_left = (uint16_t)n;
    h->dp_broken = 0;
    return true;
}

}  // namespace

// Data-partitioned I-/P-VOP macroblock: at a packet's first macroblock
// its first two partitions are read ahead; then each call decodes one
// macroblock from its record entry and the texture partition.
int smp4vd_vld_mb_dp(smp4vd_ctx *h, smp4vd_work *w)
{
    smp4vd_bits *b = &h->bits;
    if (!h->dp)
        return -1;  // a VOL switched partitioning on inside the VOP
    // No entries left means a new packet begins: get past its header, then read its first two
    // partitions ahead.
    if (!h->dp_left) {
        if (!h->vol.resync_disable && h->dp_broken) {
            // The last texture partition broke off: on at the next resync
            // marker.
            const int len = smp4vd_resync_len(h);
            b->align();
            // The marker starts on a byte boundary, so after aligning the search moves a byte at a
            // time. Running out of data counts as the end, not as an error.
            while (b->left() >= (uint32_t)len + 8 && b->peek(len) != 1)
                b->skip(8);
            if (b->left() < (uint32_t)len + 8)
                return 1;
            // smp4vd_vld_head_vp is called from in front of the stuffing, as in resync, so the
            // reader steps back over the byte before the marker.
            b->pos -= 8;
            if (smp4vd_vld_head_vp(h, len, 0))
                return -1;
            h->packet++;
        } else if (!h->vol.resync_disable) {
            if (at_stuffing_end(b))
                return 1;
            if (resync(h, smp4vd_resync_len(h)) < 0)
                return -1;
        }
        if (!read_dp_partitions(h))
            return -1;
    }
    h->dp_left--;
    w->mb_idx = h->mb_pos;
    w->col = h->mb_col;
    w->row = h->mb_row;
    uint32_t &info = h->mb_info[w->mb_idx];
    info = (info & ~M4I_PKT_MASK) | (h->packet & M4I_PKT_MASK);
    const smp4vd_dp_entry &m = h->dp[w->mb_idx];
    // Leaves before h->quant is written below, since the quantiser of a cleared entry is 0.
    if (m.not_coded) {
        set_not_coded(h, w);
        return 0;
    }
    memset(w->coef, 0, sizeof w->coef);
    w->type = m.type;
    w->cbp = m.cbp;
    w->quant = m.quant;
    w->ac_pred = m.ac_pred;
    if (m.type < M4_INTRA) {
        const int count = m.type == M4_INTER4V ? 4 : 1;
        int16_t(*own)[2] = h->mv[w->mb_idx];
        const int fc = h->vop.fcode_f;
        for (int k = 0; k < count; k++) {
            int px, py;
            predict_mv(h, w, own, k, &px, &py);
            own[k][0] = (int16_t)add_mvd(px, m.mvd[k][0], fc);
            own[k][1] = (int16_t)add_mvd(py, m.mvd[k][1], fc);
            if (count == 1)
                for (int j = 1; j < 4; j++)
                    own[j][0] = own[0][0], own[j][1] = own[0][1];
        }
        for (int k = 0; k < 4; k++)
            w->mv[k][0] = own[k][0], w->mv[k][1] = own[k][1];
        chroma_mv(w->mv, count, h->qpel);
        // A texture failure ends coefficient reading for the rest of the packet, but the
        // macroblock keeps its vectors and the levels read so far, so it still counts as decoded.
        for (int k = 0; k < 6 && !h->dp_broken; k++) {
            if (!(w->cbp & (32 >> k)))
                continue;
            int16_t *blk = w->coef + kBlkOff[k];
            const bool ok = h->vol.rvlc ? read_coefs_rvlc(b, blk, 0, false, kScanZig.data())
                                        : read_coefs(b, blk, 0, false, kScanZig.data());
            h->dp_broken |= !ok;
        }
        dequant_inter(h, w);
        info &= ~M4I_INTRA;
    } else {
        memset(h->mv[w->mb_idx], 0, sizeof h->mv[0]);
        h->acdc_q[w->mb_idx] = m.quant;
        // The result can be ignored: with DC differentials passed in, intra_block reports texture
        // errors through dp_broken and returns true.
        for (int k = 0; k < 6; k++)
            intra_block(h, w, k, m.dc_vlc, m.dc);
        info |= M4I_INTRA;
    }
    info = (info & ~M4I_NOT_CODED) | M4I_DECODED;
    h->quant = m.quant;
    return 0;
}

// Decodes against the vectors and flags that the reference VOP left in h->mv and h->mb_info. B
// vectors go to w alone, and just the decoded flag is added, so the co-located data stays intact.
// Coefficients are left quantised for smp4vd_recon_mb.
int smp4vd_vld_mb_b_vop(smp4vd_ctx *h, smp4vd_work *w)
{
    smp4vd_bits *b = &h->bits;
    w->mb_idx = h->mb_pos;
    w->col = h->mb_col;
    w->row = h->mb_row;
    // B-VOP vectors are predicted from the previous vector of the same direction, starting from
    // zero in each row and after each packet header.
    if (w->col == 0)
        memset(h->bpred, 0, sizeof h->bpred);
    const uint32_t colocated = h->mb_info[w->mb_idx];
    // Macroblocks that the co-located skip leaves without bits may stand
    // between the last coded one and the next packet header.
    const bool skipped = colocated & M4I_NOT_CODED;
    // A skipped macroblock takes no bits, so a header seen here may belong to a later one. It is
    // consumed only if its macroblock number is the current position; otherwise the skip is
    // handled first.
    if (!h->vol.resync_disable &&
        (!skipped || next_packet_mb(h, smp4vd_resync_len(h)) == (int)h->mb_pos)) {
        const int r = resync(h, smp4vd_resync_len(h));
        if (r < 0)
            return -1;
        if (r > 0) {
            memset(h->bpred, 0, sizeof h->bpred);
            // Nothing of the macroblock has been read yet; the caller calls again, and w takes its
            // position afresh.
            return 2;
        }
    }
    memset(w->coef, 0, sizeof w->coef);
    // A co-located macroblock that was not coded gives a forward prediction with zero vectors and
    // no residual. This comes before the test for the end of data, so skipped macroblocks after
    // the last coded one are still produced.
    if (skipped) {
        memset(w->mv, 0, sizeof w->mv);
        w->type = M4_B_FWD;
        w->cbp = 0;
        h->mb_info[w->mb_idx] |= M4I_DECODED;
        return 0;
    }
    if (!h->vol.resync_disable && at_stuffing_end(b))
        return 1;
    int type, cbp = 0;
    // A single 1 bit stands for direct mode with no difference vector and no coded blocks.
    // Otherwise the next bit tells whether a cbp is present, 0 meaning that it is.
    const bool modb1 = b->read1();
    if (modb1) {
        type = M4_B_DIRECT;
    } else {
        const bool has_cbp = !b->read1();
        int n = 0;
        // The mode is the number of zeros before a one: 1 is direct, 01 interpolated, 001
        // backward, 0001 forward. Four zeros are no mode.
        while (n < 4 && !b->read1())
            n++;
        if (n == 4)
            return -1;
        type = M4_B_DIRECT + n;
        if (has_cbp)
            cbp = (int)b->read(6);
        // The quantiser bits exist just for modes other than direct with coded blocks: 0 keeps the
        // value, 10 lowers it by 2 and 11 raises it by 2. The change carries on to later
        // macroblocks.
        if (cbp && type != M4_B_DIRECT && b->read1())
            h->quant = (uint8_t)clampi(h->quant + (b->read1() ? 2 : -2), 1, 31);
    }
    w->type = (uint8_t)type;
    w->cbp = (uint8_t)cbp;
    w->quant = h->quant;
    const bool qp = h->qpel;
    if (type == M4_B_FWD || type == M4_B_INTERP) {
        const int x = read_mv_comp(b, h->vop.fcode_f, h->bpred[0][0]);
        const int y = x == INT32_MIN ? x : read_mv_comp(b, h->vop.fcode_f, h->bpred[0][1]);
        if (y == INT32_MIN)
            return -1;
        h->bpred[0][0] = (int16_t)x, h->bpred[0][1] = (int16_t)y;
        for (int k = 0; k < 4; k++)
            w->mv[k][0] = (int16_t)x, w->mv[k][1] = (int16_t)y;
        chroma_mv(w->mv, 1, qp);
    }
    if (type == M4_B_BACK || type == M4_B_INTERP) {
        const int x = read_mv_comp(b, h->vop.fcode_b, h->bpred[1][0]);
        const int y = x == INT32_MIN ? x : read_mv_comp(b, h->vop.fcode_b, h->bpred[1][1]);
        if (y == INT32_MIN)
            return -1;
        h->bpred[1][0] = (int16_t)x, h->bpred[1][1] = (int16_t)y;
        for (int k = 0; k < 4; k++)
            w->mvb[k][0] = (int16_t)x, w->mvb[k][1] = (int16_t)y;
        chroma_mv(w->mvb, 1, qp);
    }
    if (type == M4_B_DIRECT) {
        int delta[2] = {0, 0};
        if (!modb1) {
            // The difference is coded with f_code 1 and no prediction, so it lies between -32 and
            // 31.
            delta[0] = read_mv_comp(b, 1, 0);
            delta[1] = delta[0] == INT32_MIN ? INT32_MIN : read_mv_comp(b, 1, 0);
            if (delta[1] == INT32_MIN)
                return -1;
        }
        const int64_t trb = h->vop.trb, trd = h->vop.trd;
        const int16_t(*co)[2] = h->mv[w->mb_idx];
        for (int k = 0; k < 4; k++)
            for (int d = 0; d < 2; d++) {
                // Direct mode scales the co-located vector by time distance; an intra macroblock
                // there counts as zero. With trb = 1, trd = 3 and p = 9 the forward vector is 3
                // and the backward one -6. A difference of 2 makes them 5 and 5 - 9 = -4.
                const int64_t p = (colocated & M4I_INTRA) ? 0 : co[k][d];
                const int64_t f = trb * p / trd + delta[d];
                w->mv[k][d] = (int16_t)f;
                w->mvb[k][d] = (int16_t)(delta[d] == 0 ? (trb - trd) * p / trd : f - p);
            }
        chroma_mv(w->mv, 4, qp);
        chroma_mv(w->mvb, 4, qp);
    }
    for (int k = 0; k < 6; k++)
        if (cbp & (32 >> k))
            if (!read_coefs(b, w->coef + kBlkOff[k], 0, false, kScanZig.data()))
                return -1;
    if (b->overrun())
        return -1;
    h->mb_info[w->mb_idx] |= M4I_DECODED;
    return 0;
}

void smp4vd_recon_mb(smp4vd_ctx *h, smp4vd_work *w)
{
    const int t = w->type;
    if (t == M4_INTRA || t == M4_INTRA_Q) {
        // Intra levels are dequantised this late because prediction between blocks works on
        // quantised levels.
        dequant_intra(h, w);
        s263_idct_mb(w->coef, 1, 0x3f, w->dc_only);
        reconstruct(h, w, true);
        return;
    }
    const int rc = h->vop.rounding;
    // M4_SKIP is 255 and would pass the first test, so it is excluded and goes through the P-VOP
    // path with zero vectors. B-VOP predictions pass 0 for rounding, not the VOP's flag.
    if (t >= M4_B_DIRECT && t != M4_SKIP) {
        if (t == M4_B_FWD) {
            mc_mb(h, w, 0, w->mv, false, 0, w->pred);
        } else if (t == M4_B_BACK) {
            mc_mb(h, w, 1, w->mvb, false, 0, w->pred);
        } else {
            // Direct mode has a vector for each luma block, interpolated mode one for the
            // macroblock. Both average the forward and the backward prediction into pred.
            const bool four = t == M4_B_DIRECT;
            mc_mb(h, w, 0, w->mv, four, 0, w->pred);
            mc_mb(h, w, 1, w->mvb, four, 0, w->pred2);
            smp4vd_mc_cal_pred_avg(w->pred, w->pred2);
        }
        // B-VOP levels are still quantised here. P-VOP ones were dequantised while parsing, so
        // running this for them would scale them twice.
        if (w->cbp)
            dequant_inter(h, w);
    } else {
        mc_mb(h, w, 0, w->mv, t == M4_INTER4V, rc, w->pred);
    }
    if (w->cbp)
        s263_idct_mb(w->coef, 0, w->cbp, w->dc_only);
    reconstruct(h, w, false);
}

// Undecoded macroblocks, and the 99 before the first of them when the
// VOP's first macroblock was decoded, are copied from the newest
// reference; before any reference VOP they repeat the row above them
// (mid-grey in the top row).
void smp4vd_ec_frm(smp4vd_ctx *h)
{
    const frmbuf *ref = h->newest, *f = h->cur;
    if (!ref || !f || ref == f)
        return;
    const int n = h->mb_count;
    // Macroblocks just before the break may be damaged without having failed. If the first
    // undecoded one is 150, then 51 to 149 lose their decoded flag and are replaced too.
    if (h->mb_info[0] & M4I_DECODED) {
        int u = 0;
        while (u < n && (h->mb_info[u] & M4I_DECODED))
            u++;
        if (u == n)
            return;
        for (int i = u > 99 ? u - 99 : 0; i < u; i++)
            h->mb_info[i] &= ~M4I_DECODED;
    }
    const bool have_ref = h->vops_done;
    uint8_t *dst[3] = {f->y, f->cb, f->cr};
    const uint8_t *src[3] = {ref->y, ref->cb, ref->cr};
    for (int i = 0; i < n; i++) {
        if (h->mb_info[i] & M4I_DECODED)
            continue;
        const int col = i % h->mb_cols, row = i / h->mb_cols;
        for (int p = 0; p < 3; p++) {
            const int size = p ? 8 : 16;
            const ptrdiff_t fs = p ? f->stride_c : f->stride_y, rs = p ? ref->stride_c : ref->stride_y;
            uint8_t *d = dst[p] + (ptrdiff_t)size * row * fs + size * col;
            for (int r = 0; r < size; r++) {
                if (have_ref)
                    memcpy(d + r * fs, src[p] + (ptrdiff_t)(size * row + r) * rs + size * col, size);
                else if (row)
                    memcpy(d + r * fs, d - fs, size);
                else
                    memset(d + r * fs, 128, size);
            }
        }
        // The decoded flag stays clear, so neighbour tests do not treat the macroblock as a source
        // for prediction.
        h->mb_info[i] |= M4I_CONCEALED;
    }
}

// Short-header (H.263 baseline) macroblocks.
int smp4vd_vld_mb_svh(smp4vd_ctx *h, smp4vd_work *w)
{
    smp4vd_bits *b = &h->bits;
    const bool p_vop = h->vop.type == 1;
    // A GOB header may stand at the start of each GOB but the first. It is tried on a copy of the
    // reader, which is taken over when the 17-bit start code is there and the quantiser is valid.
    if (h->mb_pos && h->mb_pos % h->svh_gob_mbs == 0) {
        smp4vd_bits t = *b;
        t.align();
        if (t.left() >= 17 && t.peek(17) == 1) {
            t.skip(17);
            // The GOB number serves as packet number, so a header cuts off vector prediction from
            // the GOB above. Without a header the number stays and prediction crosses the
            // boundary.
            h->packet = (uint16_t)t.read(5);
            t.skip(2);
            const int q = (int)t.read(5);
            if (q == 0 || t.overrun())
                return -1;
            h->quant = (uint8_t)q;
            *b = t;
        }
    }
    w->mb_idx = h->mb_pos;
    w->col = h->mb_col;
    w->row = h->mb_row;
    uint32_t &info = h->mb_info[w->mb_idx];
    info = (info & ~M4I_PKT_MASK) | (h->packet & M4I_PKT_MASK);
    int mcbpc;
    for (;;) {
        if (p_vop && b->read1()) {
            set_not_coded(h, w);
            return b->overrun() ? -1 : 0;
        }
        mcbpc = p_vop ? read_vlc(b, kLutMcbpcInter.data(), 13) : read_vlc(b, kLutMcbpcIntra.data(), 9);
        if (mcbpc < 0 || b->overrun())
            return -1;
        if (mcbpc != 0xff)
            break;
    }
    const int type = mcbpc >> 2;
    if (type > M4_INTRA_Q || type == M4_INTER4V)
        return -1;
    const bool intra = type >= M4_INTRA;
    memset(w->coef, 0, sizeof w->coef);
    w->type = (uint8_t)type;
    w->ac_pred = 0;
    int cbpy = read_vlc(b, kLutCbpy.data(), 6);
    if (cbpy < 0)
        return -1;
    if (!intra)
        cbpy = 15 - cbpy;
    w->cbp = (uint8_t)(cbpy << 2 | (mcbpc & 3));
    int q = h->quant;
    if (type == M4_INTER_Q || type == M4_INTRA_Q)
        q = clampi(q + kDquant[b->read(2)], 1, 31);
    w->quant = (uint8_t)q;
    if (!intra) {
        int16_t(*own)[2] = h->mv[w->mb_idx];
        int px, py;
        // Short headers know one vector per macroblock with f_code 1, in half samples, so the
        // predictor of block 0 is enough.
        predict_mv(h, w, own, 0, &px, &py);
        const int x = read_mv_comp(b, 1, px);
        const int y = x == INT32_MIN ? INT32_MIN : read_mv_comp(b, 1, py);
        if (y == INT32_MIN)
            return -1;
        for (int j = 0; j < 4; j++)
            own[j][0] = (int16_t)x, own[j][1] = (int16_t)y, w->mv[j][0] = (int16_t)x, w->mv[j][1] = (int16_t)y;
        chroma_mv(w->mv, 1, false);
    } else {
        memset(h->mv[w->mb_idx], 0, sizeof h->mv[0]);
    }
    const uint16_t *lut = kLutTcoefInter.data();
    for (int k = 0; k < 6; k++) {
        int16_t *blk = w->coef + kBlkOff[k];
        int i = 0;
        if (intra) {
            // The intra DC is a plain 8-bit value without prediction. 0 and 128 are not permitted,
            // and 255 stands for 128, which becomes 1024 after the scaling by 8 below.
            const int dc = (int)b->read(8);
            if (dc == 0 || dc == 128)
                return -1;
            blk[0] = (int16_t)(dc == 255 ? 128 : dc);
            i = 1;
        }
        if (!(w->cbp & (32 >> k)))
            continue;
        for (;;) {
            const int e = lut[b->peek(12)];
            if (!e)
                return -1;
            int last, run, level;
            // There is one escape form here: last, 6 bits of run and a signed 8-bit level, of
            // which 0 and -128 are refused.
            if (e == 1) {
                b->skip(7);
                last = (int)b->read1();
                run = (int)b->read(6);
                level = sext(b->read(8), 8);
                if (level == 0 || level == -128)
                    return -1;
            } else {
                b->skip(e & 15);
                last = e >> 15, run = (e >> 9) & 63, level = (e >> 4) & 31;
                if (b->read1())
                    level = -level;
            }
            i += run;
            if (i > 63)
                break;
            blk[kScanZig[i]] = (int16_t)level;
            i++;
            if (last)
                break;
        }
    }
    if (b->overrun())
        return -1;
    if (intra) {
        // The DCs are scaled by 8 here; the AC levels by the H.263 method.
        for (int k = 0; k < 6; k++)
            w->coef[kBlkOff[k]] = (int16_t)(w->coef[kBlkOff[k]] * 8);
        info |= M4I_INTRA;
    } else {
        // h->svh makes this take the H.263 method. Intra levels wait for smp4vd_recon_mb, as in
        // the other parsers.
        dequant_inter(h, w);
        info &= ~M4I_INTRA;
    }
    info = (info & ~M4I_NOT_CODED) | M4I_DECODED;
    h->quant = (uint8_t)q;
    return 0;
}
