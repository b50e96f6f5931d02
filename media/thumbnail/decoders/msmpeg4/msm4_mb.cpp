// The MS-MPEG4 family's intra macroblock layer: coded-block pattern with
// predicted luma bits, DC differences with DC prediction, run-level codes
// with the three escape forms, AC prediction, dequantisation, and the
// inverse transform into the frame buffer.
#include <cstdlib>
#include <cstring>

#include "../mpeg4v/smp4vtd_int.h"
#include "msm4_int.h"

namespace {

// Turns the bits of one intra picture into samples, macroblock by macroblock in raster order.
// msm4_dec_frm resets the picture state and loops; msm4_vld_mb reads a macroblock into mb->coef,
// calling read_ac for coded levels and predict for the AC prediction, and msm4_recon_mb transforms
// the result into the frame buffer. Macroblocks depend on earlier ones through the coded-block map
// and the predictor store in the handle, so they cannot be decoded out of order. The header
// fields, DC scales, slice height and bit reader must be set before the loop starts.
const uint8_t kOldLumaScale[32] = {0,  8,  8,  8,  8,  10, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23,
                                   24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
const uint8_t kWmvLumaScale[32] = {0,  8,  8,  8,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13,
                                   14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21};
// The scale tables are indexed by quantiser; at 10 the old luma table gives 18, and both WMV
// tables give 11. Entry 0 must not be selected, because msm4_dc_default divides by the scale.
const uint8_t kWmvChromaScale[32] = {0,  8,  8,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14,
                                     14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 21, 22};

// An entry is 8 * row + column, so entry 1, value 8, is the first coefficient of the second row.
// Entry 0 is the DC position, which read_ac skips by starting at index 1.
const uint8_t kWmvScanNone[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                                  33, 48, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 56, 49, 57, 42,
                                  35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 58, 51, 59, 44, 37,
                                  30, 23, 31, 38, 45, 52, 60, 53, 61, 46, 39, 47, 54, 62, 55, 63};
const uint8_t kWmvScanLeft[64] = {0,  8,  16, 1,  24, 32, 40, 9,  2,  3,  10, 17, 25, 48, 56, 41,
                                  33, 26, 18, 11, 4,  5,  12, 19, 27, 34, 49, 57, 50, 42, 35, 28,
                                  20, 13, 6,  7,  14, 21, 29, 36, 43, 51, 58, 59, 52, 44, 37, 30,
                                  22, 15, 23, 31, 38, 45, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};
const uint8_t kWmvScanTop[64] = {0,  1,  8,  2,  3,  9,  16, 24, 17, 10, 4,  5,  11, 18, 25, 32,
                                 40, 48, 33, 26, 19, 12, 6,  7,  13, 20, 27, 34, 41, 56, 49, 57,
                                 42, 35, 28, 21, 14, 15, 22, 29, 36, 43, 50, 58, 51, 44, 37, 30,
                                 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Variable-length choice of a code set: bit 0 gives 0, bits 10 give 1 and bits 11 give 2.
inline int32_t read012(s263t_bits *b)
{
    if (!s263t_read(b, 1)) return 0;
    return s263t_read(b, 1) ? 2 : 1;
}

// The predictor entry of the block at (x, y) of a plane of w entries per
// row (border included), or nullptr when it reads as a default.
struct Plane {
    // Points at the border corner, so block (0, 0) sits one row and one entry further in, at base
    // + stride + 1.
    msm4_pred *base;
    int32_t stride; // entries per row, border included
    int32_t first_row; // block row where defaults above stop
};

inline msm4_pred *at(const Plane &p, int32_t x, int32_t y)
{
    if (x < 0 || y < p.first_row) return nullptr;
    msm4_pred *e = p.base + int64_t(y + 1) * p.stride + (x + 1);
    // An entry not decoded in this picture has set at 0 and counts as absent, just like one
    // outside the plane or above first_row.
    return e->set ? e : nullptr;
}

// The DC level a neighbour predicts with.
inline int32_t dc_of(const msm4_pred *e, int32_t def) { return e ? e->dc : def; }

// AC prediction of one block whose levels are in blk (coefficient area,
// row pitch S263_COEF_PITCH), then its entry in the store; returns the DC
// level.
int16_t predict(const Plane &p, int32_t x, int32_t y, int16_t pred_dc, bool top, int16_t *blk,
                bool ac_pred)
{
    const msm4_pred *L = at(p, x - 1, y), *U = at(p, x, y - 1);
    // blk[0] still holds the DC difference here; adding the predictor gives the level that later
    // blocks predict from.
    const int16_t level = int16_t(blk[0] + pred_dc);
    if (ac_pred) {
        if (top) {
            // A missing neighbour in the chosen direction leaves the levels as read; the other
            // direction is not tried instead.
            if (U)
                for (int i = 0; i < 7; ++i) blk[1 + i] = int16_t(blk[1 + i] + U->row[i]);
        } else if (L) {
            for (int i = 0; i < 7; ++i) {
                int16_t &c = blk[S263_COEF_PITCH * (i + 1)];
                c = int16_t(c + L->col[i]);
            }
        }
    }
    // The entry is stored after prediction but before dequantisation, so neighbours add levels to
    // levels. Calling this on dequantised coefficients would put scaled values into the store.
    msm4_pred *self = p.base + int64_t(y + 1) * p.stride + (x + 1);
    self->dc = level;
    for (int i = 0; i < 7; ++i) {
        self->row[i] = blk[1 + i];
        self->col[i] = blk[S263_COEF_PITCH * (i + 1)];
    }
    self->set = 1;
    return level;
}

// AC codes of one block into blk (coefficient area) at the scan's
// positions, which go to at[] (their count is returned); -1 when the
// macroblock fails.
int32_t read_ac(msm4_ctx *h, msm4_mb *mb, const msm4_coef_set &cs, const uint8_t *scan, int16_t *blk,
                uint8_t *at)
{
    int32_t count = 0;
    s263t_bits *b = &h->bits;
    const msm4_variant *v = h->var;
    int32_t n = 1;
    for (;;) {
        int32_t code = msm4_vlc_read(b, cs.vlc);
        if (code < 0) return -1;
        int32_t last, run, level;
        if (code != cs.escape) {
            last = cs.last[code];
            run = cs.run[code];
            level = cs.level[code];
            if (s263t_read(b, 1)) level = -level;
        } else if (s263t_read(b, 1)) {
            // Form 1: the level beyond the largest one coded for the run.
            code = msm4_vlc_read(b, cs.vlc);
            if (code < 0 || code == cs.escape) return -1;
            last = cs.last[code];
            run = cs.run[code];
            // If the largest level for this last and run is 12, a code with level 3 means 15.
            level = cs.level[code] + cs.max_level[last][run];
            if (s263t_read(b, 1)) level = -level;
        } else if (s263t_read(b, 1)) {
            // Form 2: the run beyond the longest one coded for the level.
            code = msm4_vlc_read(b, cs.vlc);
            if (code < 0 || code == cs.escape) return -1;
            last = cs.last[code];
            level = cs.level[code];
            // If the longest run for this last and level is 5, a code with run 2 gives 7 in
            // version 3 and 8 in the WMV variants, which add one more.
            run = cs.run[code] + cs.max_run[last][level] + v->run_offset_plus;
            if (s263t_read(b, 1)) level = -level;
        } else {
            last = int32_t(s263t_read(b, 1));
            if (!v->esc3_lengths) {
                run = int32_t(s263t_read(b, 6));
                // The fixed-length form carries its sign in the 8 bits themselves, as two's
                // complement, so no sign bit follows.
                level = int8_t(s263t_read(b, 8));
            } else {
                // The lengths are read with the first form-3 escape and kept in mb for later
                // blocks and macroblocks; msm4_dec_frm sets the flag again for the next picture.
                if (mb->esc3_first) {
                    int32_t ll;
                    if (h->hdr.quant < 8) {
                        ll = int32_t(s263t_read(b, 3));
                        // Three bits give lengths 1 to 7; zero is extended by one more bit to 8 or
                        // 9.
                        if (ll == 0) ll = 8 + int32_t(s263t_read(b, 1));
                    } else {
                        // Counts zero bits up from 2: bits 001 give 4. Six zeros reach 8, where no
                        // closing 1 bit is read.
                        ll = 2;
                        while (ll < 8 && !s263t_read(b, 1)) ++ll;
                    }
                    mb->esc3_level_len = uint8_t(ll);
                    mb->esc3_run_len = uint8_t(s263t_read(b, 2) + 3);
                    mb->esc3_first = 0;
                }
                run = int32_t(s263t_read(b, mb->esc3_run_len));
                // Here the sign comes before the level, unlike in the table codes and the first
                // two escape forms.
                const bool neg = s263t_read(b, 1);
                level = int32_t(s263t_read(b, mb->esc3_level_len));
                if (neg) level = -level;
            }
        }
        n += run;
        // Checked before scan and blk are indexed: from n = 1 a run of 62 still reaches position
        // 63, while 63 fails. As n grows with each code, no position repeats and at[] receives at
        // most 63 entries.
        if (n > 63) return -1;
        const int32_t pos = scan[n];
        blk[(pos >> 3) * S263_COEF_PITCH + (pos & 7)] = int16_t(level);
        at[count++] = uint8_t(pos);
        ++n;
        if (last) return count;
    }
}

} // namespace

// The smaller change decides: with l = 100, d = 98 and u = 60 the left pair differs by 2 and the
// upper pair by 38, so the prediction comes from the top. In a flat area both are 0 and tie_top
// settles it.
bool msm4_dc_pred_top(int32_t l, int32_t d, int32_t u, int32_t tie_top)
{
    const int32_t gl = std::abs(l - d), gt = std::abs(d - u);
    return gl < gt || (gl == gt && tie_top);
}

const msm4_variant msm4_variant_mp43 = {
    1, 1, 0, 0, {smp4vt_tbl_iscan_zig, smp4vt_tbl_iscan_ver, smp4vt_tbl_iscan_hor}, {kOldLumaScale, kWmvChromaScale}};
const msm4_variant msm4_variant_wmv7 = {
    0, 0, 1, 1, {kWmvScanNone, kWmvScanLeft, kWmvScanTop}, {kWmvLumaScale, kWmvChromaScale}};
// WMV8's ordinary intra pictures make WMV7's choices.
const msm4_variant msm4_variant_wmv8 = {
    0, 0, 1, 1, {kWmvScanNone, kWmvScanLeft, kWmvScanTop}, {kWmvLumaScale, kWmvChromaScale}};

// Zeroing clears the set flags, so at() finds no neighbour from the previous picture, and the
// map's border reads as not coded. The map and the predictors must be cleared together with the
// allocated sizes, border included.
void msm4_acdc_default_frm(msm4_ctx *h)
{
    const int32_t cw = h->mb_cols + 1, ch = h->mb_rows + 1;
    const int32_t yw = 2 * h->mb_cols + 1, yh = 2 * h->mb_rows + 1;
    std::memset(h->cbp_map, 0, sizeof(uint16_t) * size_t(cw) * ch);
    std::memset(h->pred_y, 0, sizeof(msm4_pred) * size_t(yw) * yh);
    for (int k = 0; k < 2; ++k) std::memset(h->pred_c[k], 0, sizeof(msm4_pred) * size_t(cw) * ch);
    for (uint8_t *a : h->wmv7_col)
        if (a) std::memset(a, 0, h->mb_cols);
}

// Expects mb->coef zeroed, since read_ac writes just the coded positions and predict adds to what
// is there. Running past the end of the bits is not reported here; msm4_dec_frm looks at the bit
// count afterwards.
int32_t msm4_vld_mb(msm4_ctx *h, msm4_mb *mb)
{
    const msm4_tables *t = msm4_tables_get();
    if (!t) return -1;
    s263t_bits *b = &h->bits;
    const msm4_variant *v = h->var;
    const int32_t col = mb->mb_col, row = mb->mb_row, cw = h->mb_cols + 1;

    // Pattern, with the luma bits predicted from the final bits around.
    const int32_t coded = msm4_vlc_read(b, t->pattern);
    if (coded < 0) return -1;
    uint16_t *map = h->cbp_map + int64_t(row + 1) * cw + (col + 1);
    // The border makes these reads valid in column 0 and row 0. Unlike DC and AC prediction, the
    // pattern prediction does not stop at the start of a slice.
    const int32_t left = map[-1], above = map[-cw], diag = map[-cw - 1];
    auto bit = [](int32_t pat, int blk) { return (pat >> (5 - blk)) & 1; };
    auto pred = [](int32_t l, int32_t d, int32_t u) { return d == u ? l : u; };
    int32_t fin = coded & 3;
    // The four bits must be resolved in this order, as later ones use earlier results. With coded
    // luma bits 0, a left pattern of 0x3C and zeros above and diagonally, b0 takes the left 1, and
    // b1, b2 and b3 follow as 1, giving 0x3C again.
    const int32_t b0 = bit(coded, 0) ^ pred(bit(left, 1), bit(diag, 3), bit(above, 2));
    const int32_t b1 = bit(coded, 1) ^ pred(b0, bit(above, 2), bit(above, 3));
    const int32_t b2 = bit(coded, 2) ^ pred(bit(left, 3), bit(left, 1), b0);
    const int32_t b3 = bit(coded, 3) ^ pred(b2, b0, b1);
    fin |= b0 << 5 | b1 << 4 | b2 << 3 | b3 << 2;
    *map = uint16_t(fin);
    mb->cbp = uint8_t(fin);
    mb->type = 0;
    mb->ac_pred = uint8_t(s263t_read(b, 1));
    // An empty final pattern sends no set choice; the old values stay, and no block of this
    // macroblock uses them.
    if (h->hdr.per_mb_sets && fin) mb->luma_set = mb->chroma_set = uint8_t(read012(b));

    // Luma has two block rows per macroblock row, so a slice starting at macroblock row 3 hides
    // luma rows below index 6.
    const Plane py{h->pred_y, 2 * h->mb_cols + 1, v->slice_defaults ? 2 * h->slice_first_row : 0};
    const Plane pc[2] = {{h->pred_c[0], cw, v->slice_defaults ? h->slice_first_row : 0},
                         {h->pred_c[1], cw, v->slice_defaults ? h->slice_first_row : 0}};
    const msm4_vlc *dc = t->dc[h->hdr.dc_set & 1];
    const int32_t q = h->hdr.quant;
    auto dequant = [q](int16_t &v) { v = msm4_dequant(v, q); };
    for (int blk = 0; blk < 6; ++blk) {
        const bool luma = blk < 4;
        int16_t *lv = mb->coef + s263t_tbl_blk_off_pel[blk];
        // DC difference.
        int32_t diff = msm4_vlc_read(b, dc[luma ? 0 : 1]);
        if (diff < 0) return -1;
        if (diff == MSM4_DC_ESCAPE) {
            // The escape sends an 8-bit magnitude and then a sign bit, even for zero; an ordinary
            // code of zero has no sign bit.
            diff = int32_t(s263t_read(b, 8));
            if (s263t_read(b, 1)) diff = -diff;
        } else if (diff && s263t_read(b, 1)) {
            diff = -diff;
        }
        lv[0] = int16_t(diff);
        // The scan follows the direction the DC prediction takes.
        const int32_t scale = h->dc_scale[luma ? 0 : 1];
        const Plane &pl = luma ? py : pc[blk - 4];
        const int32_t x = luma ? 2 * col + (blk & 1) : col, y = luma ? 2 * row + (blk >> 1) : row;
        // For a scale of 8 this is (4 + 1024) / 8 = 128, the level assumed where a neighbour is
        // absent.
        const int32_t d = msm4_dc_default(scale);
        const int32_t l = dc_of(at(pl, x - 1, y), d), dd = dc_of(at(pl, x - 1, y - 1), d),
                      u = dc_of(at(pl, x, y - 1), d);
        const bool top = msm4_dc_pred_top(l, dd, u, v->dc_tie_top);
        const uint8_t *scan = v->scan[mb->ac_pred ? (top ? 2 : 1) : 0];
        // Holds the raster positions read_ac fills, and hides the pattern variable of the same
        // name inside this loop.
        uint8_t coded[64];
        int32_t count = 0;
        if ((fin >> (5 - blk)) & 1) {
            const msm4_coef_set &cs = t->coef[luma ? MSM4_SET_LUMA + mb->luma_set : MSM4_SET_CHROMA + mb->chroma_set];
            count = read_ac(h, mb, cs, scan, lv, coded);
            if (count < 0) return -1;
        }
        // Runs for uncoded blocks too: they can inherit AC levels from a neighbour, and their
        // entry must exist for the blocks that follow.
        const int16_t level = predict(pl, x, y, int16_t(top ? u : l), top, lv, mb->ac_pred);
        // Dequantise the AC levels: the coded ones inside the block, then
        // the first row and column, which prediction may have changed.
        bool any = false;
        for (int32_t k = 0; k < count; ++k) {
            const int32_t pos = coded[k];
            // The first row and column are left to the loop below; handling them here as well
            // would dequantise them twice.
            if (pos < 8 || (pos & 7) == 0) continue;
            dequant(lv[(pos >> 3) * S263_COEF_PITCH + (pos & 7)]);
            any = true;
        }
        for (int i = 1; i < 8; ++i) {
            int16_t &r = lv[i], &c = lv[i * S263_COEF_PITCH];
            if (r) {
                // With quantiser 5 a level of 3 becomes 2 * 5 * 3 + 5 = 35; with 6, a level of -3
                // becomes -(36 + 5) = -41.
                dequant(r);
                any = true;
            }
            if (c) {
                dequant(c);
                any = true;
            }
        }
        mb->dc_only[blk] = !any;
        // The DC uses its own scale instead of the quantiser, and is written last because predict
        // needed the unscaled level.
        lv[0] = int16_t(int32_t(level) * scale);
    }
    return 0;
}

// Walks the block positions except the DC and rebuilds the DC-only flags. Coefficients from
// msm4_vld_mb are already dequantised, so running this on them would scale them a second time.
void msm4_dq_mb(msm4_mb *mb, int32_t q)
{
    for (int blk = 0; blk < 6; ++blk) {
        int16_t *c = mb->coef + s263t_tbl_blk_off_pel[blk];
        bool any = false;
        for (int r = 0; r < 8; ++r)
            for (int k = r ? 0 : 1; k < 8; ++k) {
                int16_t &v = c[r * S263_COEF_PITCH + k];
                if (!v) continue;
                any = true;
                v = msm4_dequant(v, q);
            }
        mb->dc_only[blk] = !any;
    }
}

void msm4_recon_mb(msm4_ctx *h, msm4_mb *mb)
{
    // Works in place: after this call mb->coef holds samples, no longer coefficients.
    s263t_idct_mb(mb->coef, mb->dc_only);
    const sthmbc_frmbuf &fb = h->fb;
    const int32_t ys = fb.luma_stride, cs = fb.chroma_stride;
    s263t_recon_mb_cpy16x16_coef(fb.origin[0] + int64_t(16 * mb->mb_row) * ys + 16 * mb->mb_col, ys, mb->coef);
    const int64_t coff = int64_t(8 * mb->mb_row) * cs + 8 * mb->mb_col;
    // Cb and Cr lie side by side below the 16 luma rows, so Cr starts 8 entries after Cb.
    s263t_recon_mb_cpy8x8_coef(fb.origin[1] + coff, cs, mb->coef + 256);
    s263t_recon_mb_cpy8x8_coef(fb.origin[2] + coff, cs, mb->coef + 264);
}

int32_t msm4_dec_frm(msm4_ctx *h)
{
    msm4_mb *mb = h->mb;
    mb->mb_index = 0;
    mb->mb_col = mb->mb_row = 0;
    mb->row_in_slice = 0;
    mb->esc3_first = 1;
    mb->luma_set = h->hdr.luma_set;
    mb->chroma_set = h->hdr.chroma_set;
    h->slice_first_row = 0;
    msm4_acdc_default_frm(h);
    // Macroblocks the unit never reaches show mid-grey.
    for (int k = 0; k < 3; ++k) {
        const int32_t stride = k ? h->fb.chroma_stride : h->fb.luma_stride;
        const int32_t rows = k ? h->fb.chroma_height : h->fb.height;
        std::memset(h->fb.origin[k], 128, size_t(stride) * size_t(rows));
    }
    // Running out of bits early is not a failure: the loop stops, 0 is returned and the remaining
    // area keeps its grey fill.
    while (mb->mb_index < h->mb_count && !s263t_used_up(&h->bits)) {
        // Must be updated before the macroblock is read, because msm4_vld_mb derives from it which
        // rows above count as absent.
        if (mb->row_in_slice == 0 && mb->mb_col == 0) h->slice_first_row = mb->mb_row;
        if (!h->hdr.per_mb_sets) {
            mb->luma_set = h->hdr.luma_set;
            mb->chroma_set = h->hdr.chroma_set;
        }
        // The inverse transform left the previous macroblock's samples here, which would otherwise
        // mix into the new levels.
        std::memset(mb->coef, 0, sizeof mb->coef);
        const int32_t rc = msm4_vld_mb(h, mb);
        // A macroblock cut off by the end of the unit is not shown: the
        // unit is used up.
        if (s263t_bits_left(&h->bits) < 0) break;
        // The result is judged after the bit count, because a macroblock cut short can also return
        // -1; testing it first would turn a short unit into an error.
        if (rc < 0 || mb->type != 0) return -1;
        msm4_recon_mb(h, mb);
        ++mb->mb_index;
        if (++mb->mb_col == h->mb_cols) {
            mb->mb_col = 0;
            ++mb->mb_row;
            // With a slice height of 9 and 18 macroblock rows, slices begin at rows 0 and 9.
            if (++mb->row_in_slice == h->slice_height) mb->row_in_slice = 0;
        }
    }
    return 0;
}
