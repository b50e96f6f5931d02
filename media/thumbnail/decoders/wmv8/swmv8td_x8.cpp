// The X8 intra mode of WMV8: per 8x8 block a predicted orientation, one
// of twelve spatial predictors from the neighbouring samples, DC and AC
// codes from tables chosen once per picture, AC compensation of the DC,
// the inverse transform of the residual, and an optional block filter.
#include <cstring>
#include <initializer_list>

#include "../h263/s263t_dsp.h"
#include "swmv8t_dsp.h"
#include "swmv8td_x8.h"

// Entries 0 to 12 belong to codes 46 to 58, which leave the block open, and entries 13 to 26 to
// codes 59 to 72, which end it. Code 46 with extra bits 5 gives run 16 + 5 = 21 and level0 0; code
// 52 with extra bits 3 gives run 0 and level0 4 + 3 = 7.
const swmv8_x8_ac_range swmv8td_x8_ac_ranges[27] = {
    {3, 16, 0, 1}, {3, 24, 0, 1}, {2, 4, 1, 1},  {3, 8, 1, 1},  {5, 32, 0, 1}, {4, 16, 1, 1}, {2, 0, 4, 0},
    {2, 0, 8, 0},  {2, 0, 12, 0}, {3, 0, 16, 0}, {3, 0, 24, 0}, {2, 1, 3, 0},  {3, 1, 7, 0},  {2, 16, 0, 1},
    {2, 20, 0, 1}, {2, 24, 0, 1}, {2, 28, 0, 1}, {4, 32, 0, 1}, {4, 48, 0, 1}, {2, 4, 1, 1},  {3, 8, 1, 1},
    {4, 16, 1, 1}, {2, 0, 4, 0},  {3, 0, 8, 0},  {4, 0, 16, 0}, {2, 1, 3, 0},  {3, 1, 7, 0},
};
const uint8_t swmv8td_x8_runlevel[32] = {0x22, 0x32, 0x33, 0x53, 0x23, 0x42, 0x43, 0x63, 0x24, 0x52, 0x34,
                                         0x73, 0x25, 0x62, 0x44, 0x83, 0x26, 0x72, 0x35, 0x54, 0x27, 0x82,
                                         0x45, 0x64, 0x28, 0x92, 0x36, 0x74, 0x29, 0xa2, 0x46, 0x84};
// Base magnitude per DC code; the lowest extra bit is the sign and the bits above it add to the
// base. Index 7 has base 9 and 3 extra bits, so extra bits 5 give 9 + 2 = 11, made negative: -11.
const uint8_t swmv8td_x8_dc_offset[17] = {0, 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193};
const uint8_t swmv8td_x8_dc_extra[17] = {0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
// Weights in 1/256 units: 256 leaves a value unchanged and 511 nearly doubles it.
const uint16_t swmv8td_x8_qmatrix[64] = {
    256, 256, 256, 256, 256, 256, 259, 262, 265, 269, 272, 275, 278, 282, 285, 288, 292, 295, 299, 303, 306, 310,
    314, 317, 321, 325, 329, 333, 337, 341, 345, 349, 353, 358, 362, 366, 371, 375, 379, 384, 389, 393, 398, 403,
    408, 413, 417, 422, 428, 433, 438, 443, 448, 454, 459, 465, 470, 476, 482, 488, 493, 499, 505, 511,
};
// Rows are the predicted mode 0 to 2, columns the orientation code. Each row holds all twelve
// modes once, so any mode can be reached from any prediction.
const uint8_t swmv8td_x8_mode_map[3][12] = {
    {0, 8, 4, 10, 11, 2, 6, 9, 1, 3, 5, 7},
    {4, 0, 8, 11, 10, 3, 5, 2, 6, 9, 1, 7},
    {8, 0, 4, 10, 11, 1, 7, 2, 6, 9, 3, 5},
};
// Index into swmv8td_x8_scans for each prediction mode.
const uint8_t swmv8td_x8_scan_of_mode[12] = {0, 2, 0, 1, 1, 1, 0, 2, 2, 0, 1, 2};

namespace {

const uint8_t kScanNormal[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                                 48, 56, 41, 33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 49, 57, 58,
                                 50, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 51, 59, 60, 52,
                                 44, 37, 30, 23, 31, 38, 45, 53, 61, 62, 54, 46, 39, 47, 55, 63};

// AC compensation direction by mode: 0, 1, 2, or 3 for none.
const uint8_t kCompDir[12] = {0, 3, 3, 1, 1, 0, 0, 0, 2, 2, 2, 1};

// One pool, in 32-bit words, backs all 54 lookup tables; enlarging any code set may need more room
// here, or build() fails.
constexpr int32_t kPoolSize = 24576;
uint32_t g_pool[kPoolSize];
swmv8_x8_tables g_tables;

// Packs the tables one after another into g_pool. After the first failure the ok && tests skip the
// remaining tables, and the whole set counts as missing.
bool build()
{
    int32_t at = 0;
    auto one = [&at](const msm4_code *codes, int32_t n, msm4_vlc *out) {
        const int32_t used = msm4_vlc_build(g_pool + at, kPoolSize - at, codes, n, out);
        if (used < 0) return false;
        at += used;
        return true;
    };
    bool ok = true;
    for (int32_t t = 0; t < 6; ++t) ok = ok && one(swmv8td_x8_orient_codes(t), SWMV8_X8_ORIENT_CODES, &g_tables.orient[t]);
    for (int32_t t = 0; t < 16; ++t) ok = ok && one(swmv8td_x8_dc_codes(t), SWMV8_X8_DC_CODES, &g_tables.dc[t]);
    for (int32_t t = 0; t < 32; ++t) ok = ok && one(swmv8td_x8_ac_codes(t), SWMV8_X8_AC_CODES, &g_tables.ac[t]);
    return ok;
}

inline uint8_t clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

void fill(uint8_t *dst, int32_t stride, uint8_t v)
{
    for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, v, 8);
}

// Edge array positions.
constexpr int kLeft2 = 0, kLeft = 8, kCorner = 16, kTop = 17, kTopRight = 25, kTop2 = 33;

// Direction 1 corrects the odd positions of the first column (8, 24, 40, 56) and direction 2 those
// of the first row (1, 3, 5, 7). Direction 0 corrects the first row and column alike and a few
// inner positions. The DC comes in by value and c[0] is left as it is.
void ac_compensation(int16_t *c, int32_t dir, int32_t dc)
{
    // The factors are 16-bit fractions, rounded to nearest: with dc 100, 6269 gives (626900 +
    // 32768) >> 16 = 10.
    auto t = [dc](int32_t k) { return int16_t((k * dc + 32768) >> 16); };
    auto sub = [c](int p, int16_t v) { c[p] = int16_t(c[p] - v); };
    auto add = [c](int p, int16_t v) { c[p] = int16_t(c[p] + v); };
    if (dir == 1 || dir == 2) {
        const int s = dir == 1 ? 8 : 1;
        sub(1 * s, t(6269));
        sub(3 * s, t(708));
        sub(5 * s, t(172));
        sub(7 * s, t(73));
        return;
    }
    int16_t v = t(3811);
    sub(1, v), sub(8, v);
    v = t(487);
    sub(2, v), sub(16, v);
    v = t(506);
    sub(3, v), sub(24, v);
    v = t(135);
    sub(4, v), sub(32, v), add(10, v), add(17, v), add(11, v), add(25, v);
    v = t(173);
    sub(5, v), sub(40, v);
    v = t(61);
    sub(6, v), sub(48, v), add(13, v), add(41, v);
    v = t(42);
    sub(7, v), sub(56, v), add(12, v), add(33, v), add(36, v);
    add(9, t(1084));
}

} // namespace

// c[0] must already hold the dequantised DC, since the corrections are proportional to it.
void swmv8td_x8_ac_compensation(int16_t *c, int32_t mode)
{
    if (mode >= 0 && mode < 12 && kCompDir[mode] != 3) ac_compensation(c, kCompDir[mode], c[0]);
}

// The variant's scans 2 and 1 are taken in swapped order, which swmv8td_x8_scan_of_mode relies on.
const uint8_t *const swmv8td_x8_scans[3] = {kScanNormal, msm4_variant_wmv8.scan[2], msm4_variant_wmv8.scan[1]};

// The function-local static runs build() on the first call only, also when threads race for it. A
// failure is remembered, not retried.
const swmv8_x8_tables *swmv8td_x8_tables(void)
{
    static const bool built = build();
    return built ? &g_tables : nullptr;
}

// Needs mbw and hist set beforehand and q above 0, because q and qc are divisors here.
void swmv8td_x8_start(swmv8_x8 *s, int32_t q, int32_t qmatrix)
{
    s->q = q;
    // The chroma quantiser grows slightly faster than q from 5 on: q 20 gives 20 + 23 / 8 = 22.
    s->qc = q < 5 ? q : q + (q + 3) / 8;
    s->rq = (65536 + q / 2) / q;
    s->rqc = (65536 + s->qc / 2) / s->qc;
    s->qmatrix = uint8_t(qmatrix);
    // -1 makes decode_block read each table choice from the stream when it is first needed, so a
    // choice that no block uses takes no bits.
    s->orient_tbl = -1;
    for (auto &t : s->dc_tbl) t = -1;
    for (auto &t : s->ac_tbl) t = -1;
    // Four bytes per macroblock column: two luma block columns with one byte for each row parity.
    std::memset(s->hist, 0, size_t(4) * size_t(s->mbw));
}

// Works only from history and position, without touching samples or bits. The history must
// therefore hold the blocks decoded before this one in raster order.
void swmv8td_x8_predict(const swmv8_x8 *s, swmv8_x8_blk *b, int32_t x, int32_t y, int32_t plane)
{
    b->x = x;
    b->y = y;
    b->plane = plane;
    b->raw = 0;
    const uint8_t *h = s->hist;
    if (plane) {
        b->edges = uint8_t((x < 2 ? 1 : 0) | (y < 2 ? 2 : 0) | (x >= 2 * s->mbw - 1 ? 4 : 0));
        b->est_run = 0;
        // Away from the picture edges, chroma takes its mode from the macroblock's upper-left luma
        // block: history bits 1 and 2, shifted by 2, become modes 4 and 8.
        if (b->edges & 2)
            b->pred = 8;
        else if (b->edges & 1)
            b->pred = 4;
        else
            b->pred = (h[2 * (x - 1)] & 3) << 2;
        b->mode = b->pred;
        b->dst = s->plane[plane] + int64_t(8 * (y >> 1)) * s->stride[plane] + 8 * (x >> 1);
        return;
    }
    b->edges = uint8_t((x == 0 ? 1 : 0) | (y == 0 ? 2 : 0) | (x >= 2 * s->mbw - 1 ? 4 : 0));
    b->dst = s->plane[0] + int64_t(8 * y) * s->stride[0] + 8 * x;
    // A row writes the history byte of its own parity, so the byte of the other parity still
    // describes the row above.
    const int32_t par = y & 1;
    switch (b->edges & 3) {
    case 3:
        b->est_run = 16;
        b->pred = 0;
        break;
    case 1:
        b->est_run = h[!par] >> 2;
        b->pred = 1;
        break;
    case 2:
        b->est_run = h[2 * x - 2] >> 2;
        b->pred = 2;
        break;
    default: {
        // a is the left block, bb the one above and c the one above left. The AC code count sits
        // above the two mode bits, so comparing whole bytes still finds the smallest count.
        const int32_t a = h[2 * x - 2 + par], bb = h[2 * x + !par], c = h[2 * x - 2 + !par];
        int32_t run = a < bb ? a : bb;
        // A bitwise test, not a check for non-zero coordinates: (3, 1) takes the above-left count
        // into account, (2, 1) does not.
        if (x & y) run = run < c ? run : c;
        b->est_run = run >> 2;
        // Bits 0-1 of a history byte are 0, 1 or 2; 3 never occurs.
        static const int8_t t1[4][4] = {{0, 1, 0, 0}, {0, 1, -1, 0}, {2, 2, 2, 2}, {2, 2, 2, 2}};
        static const uint8_t t2[2][4] = {{0, 2, 1, 1}, {2, 2, 2, 2}};
        // The left and upper modes settle the prediction unless left is mode 4 and above is mode
        // 8. That entry is -1, and the above-left block decides, with a different row for
        // quantisers over 12.
        const int32_t m = t1[a & 3][bb & 3];
        b->pred = m >= 0 ? m : t2[s->q > 12][c & 3];
        break;
    }
    }
    b->mode = b->pred;
}

// Reads neighbouring samples straight from the frame buffer, so the blocks to the left and above
// must already be reconstructed. The sum ends up covering 19 samples: 8 left, 8 above, the corner
// and 2 above right.
bool swmv8td_x8_setup(const swmv8_x8 *s, swmv8_x8_blk *b)
{
    uint8_t *E = b->edge;
    const int32_t st = s->stride[b->plane];
    const uint8_t *src = b->dst;
    int32_t sum = 0, range = 0;
    if ((b->edges & 3) == 3) {
        std::memset(E, 128, 41);
        sum = 128 * 19;
    } else {
        int32_t mn = 256, mx = -1;
        if (!(b->edges & 1)) {
            // The left columns are stored bottom to top, so the array runs in one path up the left
            // side, through the corner and on along the top.
            for (int i = 7; i >= 0; --i) {
                const uint8_t *row = src + int64_t(7 - i) * st;
                E[kLeft2 + i] = row[-2];
                const uint8_t c = row[-1];
                E[kLeft + i] = c;
                sum += c;
                mn = c < mn ? c : mn;
                mx = c > mx ? c : mx;
            }
        }
        if (!(b->edges & 2)) {
            const uint8_t *above = src - st;
            for (int i = 0; i < 8; ++i) {
                const uint8_t c = above[i];
                sum += c;
                mn = c < mn ? c : mn;
                mx = c > mx ? c : mx;
            }
            std::memcpy(E + kTop, above, 8);
            // The last block column has nothing above right, so the last upper sample is repeated
            // instead of reading past the picture.
            if (b->edges & 4)
                std::memset(E + kTopRight, above[7], 8);
            else
                std::memcpy(E + kTopRight, above + 8, 8);
            std::memcpy(E + kTop2, above - st, 8);
        }
        if (b->edges & 3) {
            // With one side missing, the mean of the 8 samples present stands in for it and for
            // the corner; 9 * avg keeps the sum at the same number of samples.
            const int32_t avg = (sum + 4) >> 3;
            if (b->edges & 1)
                std::memset(E + kLeft2, avg, 17);
            else
                std::memset(E + kCorner, avg, 25);
            sum += 9 * avg;
        } else {
            E[kCorner] = src[-1 - st];
            sum += E[kCorner];
        }
        range = mx - mn;
        sum += E[kTopRight] + E[kTopRight + 1];
    }
    b->range = range;
    b->sum = sum;
    const int32_t Q = b->plane ? s->qc : s->q;
    b->flat = 0;
    // An even neighbourhood falls back to mode 0. Below a range of 3 the block is flat as well,
    // and 6899 / 2^17 is about 1/19: a sum of 19 * 128 gives a pred_dc of 128.
    if (range < Q || range < 3) {
        b->mode = 0;
        if (range < 3) {
            b->flat = 1;
            b->pred_dc = ((sum + 9) * 6899) >> 17;
        }
    }
    if (b->plane) return false;
    // Luma with a range below twice the quantiser carries no orientation code. With both
    // neighbours present, predictions 1 and 2 become modes 11 and 10; at a picture edge the mode
    // is 0.
    if (range < 2 * s->q) {
        if ((b->edges & 3) == 0) {
            if (b->mode == 1) b->mode = 11;
            if (b->mode == 2) b->mode = 10;
        } else {
            b->mode = 0;
        }
        b->raw = 0;
        return false;
    }
    // The code maps from the mode predicted before flatness was looked at.
    b->pred = b->mode;
    return true;
}

// The mode picks one of four table choices, while modes 0 and 1 share one group of code tables and
// 2 and 3 the other. The limit is the AC code count at which decode_block changes to mode 3.
void swmv8td_x8_ac_setup(const swmv8_x8 *s, const swmv8_x8_blk *b, int32_t *mode, int32_t *limit, bool *qmatrix)
{
    *qmatrix = s->qmatrix != 0;
    if (b->plane) {
        *mode = 1;
        *limit = 64;
        return;
    }
    // Luma blocks with orientation codes 0 to 2 skip the matrix, which includes blocks that had no
    // code, as their raw is 0.
    if (b->raw < 3) *qmatrix = false;
    if (b->raw > 4) {
        *mode = 0;
        *limit = 64;
    } else if (b->est_run > 1) {
        *mode = 2;
        *limit = b->est_run;
    } else {
        *mode = 3;
        *limit = 64;
    }
}

int32_t swmv8td_x8_ac_value(const swmv8_x8 *s, int32_t level0, bool negative, bool qmatrix, int32_t p)
{
    // The second term is q for odd q and q - 1 for even q. Level0 0 at q 10 gives 20 + 9 = 29; the
    // matrix at position 63 makes that (29 * 511) >> 8 = 57.
    int32_t v = (level0 + 1) * 2 * s->q + ((s->q - 1) | 1);
    if (negative) v = -v;
    if (qmatrix) v = (v * swmv8td_x8_qmatrix[p]) >> 8;
    return v;
}

// Completes a block from its parsed codes. It overwrites k->c, and its history byte and samples
// feed the blocks that follow, so it must run before the next block is predicted.
void swmv8td_x8_place(swmv8_x8 *s, swmv8_x8_blk *b, swmv8_x8_coefs *k)
{
    const int32_t st = s->stride[b->plane];
    const bool chroma = b->plane != 0;
    const int32_t Q = chroma ? s->qc : s->q;
    bool zeros_only = false;
    int32_t level = k->dc_level;
    const bool small = level >= -1 && level <= 1;
    // A flat block with only a small DC is filled with one value. The predicted DC is first
    // brought to quantiser steps of 1/8 sample: pred_dc 128 at q 20 is 51 steps, and level 1 makes
    // 52, which fills with (1040 + 4) >> 3 = 130.
    if (k->dc_final && b->flat && small) {
        level += (b->pred_dc * (chroma ? s->rqc : s->rq) + 4096) >> 13;
        // Clamped, where a wrap would turn white into black.
        fill(b->dst, st, clamp255((Q * level + 4) >> 3));
    } else {
        // With a final DC of 0 there is no residual, so the transform and the add are skipped and
        // the edge filters below may be too.
        if (k->dc_final) zeros_only = level == 0;
        k->c[0] = int16_t(level * Q);
        // Must follow the store to c[0]. Levels of -1 to 1 and the picture's first block get no
        // compensation.
        if (!small && (b->edges & 3) != 3) swmv8td_x8_ac_compensation(k->c, b->mode);
        if (b->flat)
            fill(b->dst, st, uint8_t(b->pred_dc));
        else
            swmv8t_x8_sc(b->mode, b->edge, b->dst, st);
        if (!zeros_only) {
            s263t_dsp_best()->idct(k->c, 8);
            swmv8t_dsp_best()->x8_add(b->dst, st, k->c);
        }
    }
    // Chroma leaves the history alone. Each AC code advances at least one position, so n is at
    // most 63 and the byte at most 4 * 63 + 2 = 254.
    if (!chroma) s->hist[2 * b->x + (b->y & 1)] = uint8_t((b->mode == 4) + 2 * (b->mode == 8) + 4 * k->n);
    if (s->loop_filter) {
        // The filter works in place, so later blocks predict from filtered samples. Blocks without
        // residual skip the top edge in modes 0 and 4 and the left edge in modes 0 and 8.
        if (!((b->edges & 2) || (zeros_only && (b->mode == 0 || b->mode == 4)))) swmv8t_x8_df(b->dst, st, s->q, false);
        if (!((b->edges & 1) || (zeros_only && (b->mode == 0 || b->mode == 8)))) swmv8t_x8_df(b->dst, st, s->q, true);
    }
}

namespace {

int32_t read_code(s263t_bits *bits, const msm4_vlc &v) { return msm4_vlc_read(bits, v); }

// The order of the reads is the stream's syntax: orientation, DC, then AC codes, each preceded by
// its table choice on first use in the picture. Nothing is written to the samples or the history
// until all codes have been read.
int32_t decode_block(swmv8_x8 *s, swmv8_x8_blk *b, s263t_bits *bits)
{
    const swmv8_x8_tables *t = swmv8td_x8_tables();
    if (swmv8td_x8_setup(s, b)) {
        if (s->orient_tbl < 0) s->orient_tbl = int8_t(s263t_read(bits, s->q < 13 ? 2 : 1));
        const int32_t r = read_code(bits, t->orient[swmv8td_x8_orient_index(s->q, s->orient_tbl)]);
        if (r < 0) return -1;
        swmv8td_x8_orient(b, r);
    }
    swmv8_x8_coefs k;
    std::memset(&k, 0, sizeof k);
    // DC.
    const int32_t dc_mode = b->plane ? 2 : b->est_run ? 1 : 0;
    if (s->dc_tbl[dc_mode] < 0) s->dc_tbl[dc_mode] = int8_t(s263t_read(bits, 3));
    int32_t i = read_code(bits, t->dc[swmv8td_x8_dc_index(s->q, s->dc_tbl[dc_mode])]);
    if (i < 0) return -1;
    // Indices 17 to 33 repeat 0 to 16 but say that no AC codes follow: 20 is index 3 with a final
    // DC.
    k.dc_final = i > 16;
    i -= 17 * k.dc_final;
    if (i > 0) {
        const int32_t e = int32_t(s263t_read(bits, swmv8td_x8_dc_extra[i]));
        const int32_t lv = swmv8td_x8_dc_offset[i] + (e >> 1);
        k.dc_level = e & 1 ? -lv : lv;
    }
    // AC.
    if (!k.dc_final) {
        int32_t mode, limit;
        bool qm;
        swmv8td_x8_ac_setup(s, b, &mode, &limit, &qm);
        const uint8_t *scan = swmv8td_x8_scans[swmv8td_x8_scan_of_mode[b->mode]];
        int32_t p = 0;
        bool final = false;
        while (!final) {
            // Counted before the code is read: with a limit of 3, two codes use mode 2 and the
            // third and later ones mode 3.
            if (++k.n >= limit) mode = 3;
            if (s->ac_tbl[mode] < 0) s->ac_tbl[mode] = int8_t(s263t_read(bits, 3));
            const int32_t v = read_code(bits, t->ac[swmv8td_x8_ac_index(s->q, mode, s->ac_tbl[mode])]);
            if (v < 0) return -1;
            int32_t run, level0;
            // Codes 0 to 22 and their final twins 23 to 45 pack short runs by level. Code 41 is
            // final with j 18, which means level0 1 and run 18 - 16 = 2.
            if (v < 46) {
                final = v > 22;
                const int32_t j = v - 23 * final;
                level0 = j < 16 ? 0 : j < 20 ? 1 : j < 22 ? 2 : 3;
                run = j - (j < 16 ? 0 : j < 20 ? 16 : j < 22 ? 20 : 22);
            } else if (v < 73) {
                const swmv8_x8_ac_range &r = swmv8td_x8_ac_ranges[v - 46];
                const int32_t e = int32_t(s263t_read(bits, r.bits));
                run = r.run + (r.to_run ? e : 0);
                level0 = r.level + (r.to_run ? 0 : e);
                final = v >= 59;
            } else if (v < 75) {
                const uint8_t rl = swmv8td_x8_runlevel[s263t_read(bits, 5)];
                run = rl >> 4;
                level0 = rl & 15;
                final = v == 74;
            } else {
                // Escape codes carry level, run and the final flag literally, in that order; code
                // 75 has a 4-bit level and 76 a 7-bit one.
                level0 = int32_t(s263t_read(bits, v == 75 ? 4 : 7));
                run = int32_t(s263t_read(bits, 6));
                final = s263t_read(bits, 1);
            }
            // Position 0 is the DC, so run 0 in the first code lands on position 1. The bound has
            // to be tested before the scan is indexed.
            p += run + 1;
            if (p > 63) return -1;
            const bool neg = s263t_read(bits, 1);
            // Fits 16 bits: level0 127 at quantiser 31 with the largest weight gives 15902.
            k.c[scan[p]] = int16_t(swmv8td_x8_ac_value(s, level0, neg, qm, p));
        }
    }
    swmv8td_x8_place(s, b, &k);
    return 0;
}

} // namespace

// The position checks keep the history and plane offsets inside the picture. The block depends on
// table choices, history and bit position left by earlier calls, so blocks must be decoded in
// picture order after swmv8td_x8_start.
extern "C" int32_t swmv8td_x8_dec_blk(void *decoder, swmv8_x8_blk *b, int32_t plane)
{
    msm4_ctx *h = msm4_handle_of(decoder, SWMV8TD_TAG);
    if (!h || !h->x8 || !b || plane < 0 || plane > 2) return -1;
    swmv8_x8 *s = h->x8;
    if (!s->hist || b->x < 0 || b->y < 0 || b->x >= 2 * s->mbw || b->y >= 2 * s->mbh) return -1;
    if (plane && !(b->x & b->y & 1)) return -1; // chroma: a bottom-right luma block
    swmv8td_x8_predict(s, b, b->x, b->y, plane);
    return decode_block(s, b, &h->bits);
}

// Expects the state filled in by swmv8td_dec_frm_x8. On failure the samples decoded so far stay in
// the frame buffer.
int32_t swmv8td_x8_picture(msm4_ctx *h)
{
    swmv8_x8 *s = h->x8;
    if (!swmv8td_x8_tables()) return -1;
    swmv8td_x8_start(s, s->q, int32_t(s263t_read(&h->bits, 1)));
    swmv8_x8_blk &b = s->blk;
    for (int32_t y = 0; y < 2 * s->mbh; ++y) {
        // A row needs at least one bit.
        if (s263t_bits_left(&h->bits) < 1) return -1;
        // Luma goes in rows of 8x8 blocks across the whole picture, not macroblock by macroblock,
        // so the samples above right are ready. Cb and Cr follow the luma block with odd x and y,
        // when all four luma blocks of that macroblock are done.
        for (int32_t x = 0; x < 2 * s->mbw; ++x) {
            for (int32_t p = 0; p < ((x & y & 1) ? 3 : 1); ++p) {
                b.x = x;
                b.y = y;
                if (swmv8td_x8_dec_blk(h, &b, p) < 0) return -1;
            }
        }
    }
    return 0;
}

// ---- Predictors ----

void swmv8t_x8_sc(int32_t mode, const uint8_t *E, uint8_t *dst, int32_t st)
{
    // A mode outside 0 to 11 leaves the destination untouched.
    if (mode >= 0 && mode < 12) swmv8t_dsp_best()->x8_sc(mode, E, dst, st);
}

// ---- Block filter ----

void swmv8t_x8_df(uint8_t *origin, int32_t stride, int32_t q, bool left_edge)
{
    swmv8t_dsp_best()->x8_df(origin, stride, q, left_edge ? 1 : 0);
}
