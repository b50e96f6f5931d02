// Macroblock layer of the H.263 thumbnail decoder: macroblock header,
// TCOEF events (Table 16, Table I.2, the Sorenson escape, the Annex T
// extended escape), dequantisation, Annex I prediction, the inverse
// transform, the write into the frame buffer and the Annex J filter.
#include <cstring>

#include "s263td_int.h"
#include "s263td_vlc.h"

using namespace s263t_vlc;

namespace {

// Moves the field's sign bit up to bit 31 and shifts it back down arithmetically: the 7-bit value
// 0x7F becomes -1.
inline int32_t sign_extend(uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }

// Coefficients are held to the 12-bit signed range.
inline int32_t clip_coef(int32_t v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }

// One TCOEF event; false on an invalid code.
inline bool read_event(s263td_ctx *h, bool aic, int32_t *last, int32_t *run, int32_t *level)
{
    s263t_bits *b = &h->bits;
    // Twelve bits are peeked for a single table probe, then only the matched code's length is
    // consumed. An entry with level 0 is the escape, whose last, run and level follow as plain
    // fields.
    const s263t_tcoef &e = (aic ? kAicLookup : kInterLookup)[s263t_peek(b, 12)];
    if (!e.len) return false;
    s263t_skip(b, e.len);
    if (e.level) {
        *last = e.last;
        *run = e.run;
        *level = s263t_read(b, 1) ? -int32_t(e.level) : int32_t(e.level);
        return true;
    }
    // The Sorenson escape starts with a bit that selects an 11-bit or a 7-bit level. The advanced
    // intra table keeps the standard escape.
    if (h->sorenson && !aic) {
        const uint32_t wide = s263t_read(b, 1);
        *last = int32_t(s263t_read(b, 1));
        *run = int32_t(s263t_read(b, 6));
        *level = wide ? sign_extend(s263t_read(b, 11), 11) : sign_extend(s263t_read(b, 7), 7);
        return true;
    }
    *last = int32_t(s263t_read(b, 1));
    *run = int32_t(s263t_read(b, 6));
    *level = sign_extend(s263t_read(b, 8), 8);
    // Only with modified quantisation is -128 a marker for a longer level; otherwise it stands as
    // the level itself. Example: low bits 5 and high bits 4 give 4 * 32 + 5 = 133.
    if (*level == -128 && (h->flags & S263_F_MQ)) {
        // Annex T: the low 5 bits, then the high 6 bits, of an 11-bit level.
        const uint32_t lo = s263t_read(b, 5);
        const uint32_t hi = s263t_read(b, 6);
        *level = sign_extend(hi << 5 | lo, 11);
    }
    return true;
}

// Expands the level and scan_idx lists into mb->coef. Only listed positions are written, so the
// area must have been cleared first.
void dequantise(const s263td_ctx *h, s263td_mb *mb, bool intra)
{
    if (!intra) return;
    const bool aic = (h->flags & S263_F_AIC) != 0;
    const int32_t qp_y = mb->qp;
    // With modified quantisation chroma has its own quantiser, looked up from the luma one.
    const int32_t qp_c = (h->flags & S263_F_MQ) ? s263t_tbl_mq_qp_chroma[qp_y] : qp_y;
    const uint8_t *scan = aic ? s263td_tbl_iscan[h->scan_mode] : s263t_tbl_scan_zig;
    for (int blk = 0; blk < 6; ++blk) {
        int16_t *base = mb->coef + s263t_tbl_blk_off_pel[blk];
        const int32_t q = blk < 4 ? qp_y : qp_c;
        for (int32_t k = 0; k < mb->count[blk]; ++k) {
            const int32_t lev = mb->level[blk][k];
            const int32_t idx = mb->scan_idx[blk][k];
            int32_t v;
            if (aic) {
                // Advanced intra has no rounding offset and no special DC step; the DC is
                // completed later by prediction.
                v = 2 * q * lev;
            } else if (idx == 0) {
                v = lev * 8; // INTRADC
            } else if (lev == 0) {
                v = 0;
            } else {
                // An even quantiser takes one off the magnitude. Level -2 gives -25 at q 5, and at
                // q 6 it gives -(30 - 1) = -29.
                const int32_t mag = q * (2 * (lev < 0 ? -lev : lev) + 1) - ((q & 1) ? 0 : 1);
                v = lev < 0 ? -mag : mag;
            }
            // Clipping must come before the narrowing: 2 * 31 * 1023 = 63426 does not fit 16 bits.
            base[scan[idx]] = int16_t(clip_coef(v));
        }
    }
}

// Works out which neighbours may be used for prediction. mb_index, mb_col and mb_row must be set.
void set_neighbours(const s263td_ctx *h, s263td_mb *mb)
{
    const int32_t idx = mb->mb_index, cols = h->alloc_cols;
    bool left, up;
    // Once slices or GOB headers are in use, a neighbour counts only if its tag matches the
    // current segment, so prediction does not cross a segment start. Otherwise only the picture
    // borders limit it.
    if (h->flags & (S263_F_SS | S263_F_GOB_SEEN)) {
        const uint32_t seg = h->seg_counter & 0xFF;
        // The column test comes first because at column 0 the entry idx - 1 is the end of the row
        // above, or lies before the array.
        left = mb->mb_col != 0 && (h->mb_info[idx - 1] & S263_MBI_SEG) == seg;
        up = idx - cols >= 0 && (h->mb_info[idx - cols] & S263_MBI_SEG) == seg;
    } else {
        left = mb->mb_col != 0;
        up = mb->mb_row != 0;
    }
    mb->nbr = uint8_t((up ? 1 : 0) | (left ? 2 : 0));
    mb->intra_nbr = uint8_t(((up && (h->mb_info[idx - cols] & S263_MBI_INTRA)) ? 1 : 0) |
                            ((left && (h->mb_info[idx - 1] & S263_MBI_INTRA)) ? 2 : 0));
}

} // namespace

// Parses one macroblock and leaves dequantised coefficients in mb->coef; prediction and the
// inverse transform are separate steps. The caller sets the position fields of mb beforehand. On
// -1 both the work record and the bit position may be half updated.
extern "C" int32_t s263td_vld_mb(s263td_ctx *h, s263td_mb *mb)
{
    s263t_bits *b = &h->bits;
    uint32_t &info = h->mb_info[mb->mb_index];
    // The tag is written before any parsing because set_neighbours of later macroblocks compares
    // it.
    info = (info & ~S263_MBI_SEG) | (h->seg_counter & 0xFFu);
    // Inter pictures are refused at picture start; nothing here reads
    // their motion data.
    if (h->pic_type != 0) return -1;

    uint32_t mcbpc;
    for (;;) {
        const uint32_t pk = s263t_peek(b, 9);
        if (pk == 1) { // stuffing
            s263t_skip(b, 9);
            continue;
        }
        // This also ends the loop at the end of the unit, where the reader supplies zeros and pk
        // becomes 0.
        if (pk <= 7) return -1;
        const s263t_code &c = kMcbpcLookup[pk];
        if (!c.len) return -1;
        s263t_skip(b, c.len);
        mcbpc = c.value;
        break;
    }
    // The table value packs the type in its low three bits and the chroma pattern from bit 4 up.
    mb->type = uint8_t(mcbpc & 7);
    const uint32_t cbpc = mcbpc >> 4;
    const bool intra = mb->type == 3 || mb->type == 4;
    const bool aic = intra && (h->flags & S263_F_AIC);
    // '0' selects mode 0, '10' mode 2 and '11' mode 3. The same number picks the scan table in
    // dequantise.
    if (aic) {
        if (!s263t_read(b, 1)) h->scan_mode = 0;
        else h->scan_mode = s263t_read(b, 1) ? 3 : 2;
    }

    const uint32_t pk = s263t_peek(b, 6);
    if (pk < 2) return -1;
    const s263t_code &cb = kCbpyLookup[pk];
    if (!cb.len) return -1;
    s263t_skip(b, cb.len);
    uint32_t cbpy = cb.value;
    // The code table holds the inter meaning; for intra macroblocks the four luma bits are
    // inverted.
    if (intra) cbpy ^= 15;
    // Bit 5 is block 0 and bit 0 is block 5, matching the test 32 >> blk below. A cbpy of 8 with a
    // cbpc of 1 gives 33: the first luma block and Cr.
    mb->cbp = uint8_t(cbpc | cbpy << 2);

    int32_t qp = h->qp;
    if (mb->type == 1 || mb->type == 4 || mb->type == 5) {
        if (h->flags & S263_F_MQ) {
            // A leading 1 means a relative step chosen by one more bit and the current quantiser;
            // a leading 0 means a new 5-bit quantiser.
            if (s263t_read(b, 1)) qp += s263t_tbl_mq_dquant[s263t_read(b, 1)][qp];
            else qp = int32_t(s263t_read(b, 5));
        } else {
            qp += s263t_tbl_dquant[s263t_read(b, 2)];
        }
        // The clamp keeps qp a valid index for the 32-entry tables and turns a coded 0 into 1. The
        // result stays in h->qp for the macroblocks that follow.
        qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
        h->qp = qp;
    }
    mb->qp = uint8_t(qp);
    // The loop filter takes its strengths from this stored quantiser.
    info = (info & ~S263_MBI_QP) | uint32_t(qp) << S263_MBI_QP_SHIFT;

    set_neighbours(h, mb);
    // The inverse transform overwrites this area with samples, so it has to be cleared for each
    // macroblock.
    std::memset(mb->coef, 0, sizeof mb->coef);

    for (int blk = 0; blk < 6; ++blk) {
        int32_t count = 0, i = 0;
        if (intra && !aic) {
            uint32_t dc = s263t_read(b, 8);
            // 255 is the code for 128, which dequantises to 1024. Advanced intra has no separate
            // DC field, so its events start at index 0.
            if (dc == 255) dc = 128;
            mb->level[blk][0] = int16_t(dc);
            mb->scan_idx[blk][0] = 0;
            count = 1;
            i = 1;
        }
        if (mb->cbp & (32 >> blk)) {
            int32_t last = 0;
            while (!last) {
                int32_t run, level;
                if (!read_event(h, aic, &last, &run, &level)) return -1;
                // run counts the zeros before this level: with i at 1, a run of 2 stores at index
                // 3 and the next event starts from 4. Since i always grows, the test against 63
                // also bounds count to the 64 entries of the lists.
                i += run;
                if (i > 63) return -1;
                mb->level[blk][count] = int16_t(level);
                mb->scan_idx[blk][count] = uint8_t(i);
                ++count;
                ++i;
            }
        }
        mb->count[blk] = count;
        // The short path needs a lone coefficient at index 0. Advanced intra is excluded because
        // prediction can still fill the first row or column.
        mb->dc_only[blk] = uint8_t(count == 1 && mb->scan_idx[blk][0] == 0 && !aic);
    }
    dequantise(h, mb, intra);
    return 0;
}

// ---- Annex I ----

extern "C" void s263td_aic_default(int16_t *row_col, int16_t *left)
{
    for (int16_t *p : {row_col, left}) {
        // A null pointer skips that half, which lets s263td_aic_clear reset the row and the left
        // store separately.
        if (!p) continue;
        std::memset(p, 0, 32 * sizeof(int16_t));
        // Each store has four parts of 8 values: two luma, Cb and Cr. The first of each is the DC,
        // and 1024 is mid-grey (128 * 8).
        for (int part = 0; part < 4; ++part) p[part * 8] = 1024;
    }
}

extern "C" void s263td_aic_clear(int16_t *row, int16_t *left, int32_t cols)
{
    for (int32_t c = 0; c < cols; ++c) s263td_aic_default(row + 32 * c, nullptr);
    s263td_aic_default(nullptr, left);
}

// Adds the prediction to blk in place, then saves its first row and column as predictors for the
// blocks to the right and below. Modes 2 and 3 read their store whatever flags says, so stores of
// unavailable neighbours must hold the defaults.
extern "C" void s263td_aic_pred(int16_t *blk, int16_t *above, int16_t *left, int32_t mode, int32_t flags)
{
    constexpr int P = S263_COEF_PITCH;
    int32_t dc = blk[0];
    switch (mode) {
    case 0: {
        int32_t pred;
        // With neither neighbour available the average is taken too; over default stores it gives
        // 1024.
        if (flags == 1) pred = above[0];
        else if (flags == 2) pred = left[0];
        else pred = (int32_t(left[0]) + above[0]) >> 1;
        dc += pred;
        break;
    }
    case 2:
        dc += above[0];
        for (int c = 1; c < 8; ++c) blk[c] = int16_t(clip_coef(blk[c] + above[c]));
        break;
    case 3:
        dc += left[0];
        for (int r = 1; r < 8; ++r) blk[r * P] = int16_t(clip_coef(blk[r * P] + left[r]));
        break;
    default:
        return;
    }
    // The DC is forced odd and into 0 to 2047: 1000 becomes 1001, 2048 becomes 2047 and a negative
    // value becomes 0.
    if (dc & 1) dc = dc < 0 ? 0 : dc > 2047 ? 2047 : dc;
    else if (dc > 2046) dc = 2047;
    else if (dc >= 0) dc += 1;
    else dc = 0;
    blk[0] = int16_t(dc);
    // Saved after clipping, so later blocks predict from the final coefficients.
    for (int c = 0; c < 8; ++c) above[c] = blk[c];
    for (int r = 0; r < 8; ++r) left[r] = blk[r * P];
}

// The block order matters. Block 0 leaves its row and column in the stores, from which blocks 1
// and 2 predict, and block 3 uses those two. Hence the forced flags: the left neighbour of block 1
// and the upper one of block 2 lie inside the macroblock.
extern "C" void s263td_aic(int16_t *coef, int16_t *row_col, int16_t *left, int32_t mode, int32_t flags)
{
    const uint16_t *off = s263t_tbl_blk_off_pel;
    s263td_aic_pred(coef + off[0], row_col + 0, left + 0, mode, flags);
    s263td_aic_pred(coef + off[1], row_col + 8, left + 0, mode, flags | 2);
    s263td_aic_pred(coef + off[2], row_col + 0, left + 8, mode, flags | 1);
    s263td_aic_pred(coef + off[3], row_col + 8, left + 8, mode, 3);
    s263td_aic_pred(coef + off[4], row_col + 16, left + 16, mode, flags);
    s263td_aic_pred(coef + off[5], row_col + 24, left + 24, mode, flags);
}

// ---- reconstruction ----

extern "C" void s263t_idct_blk_in_mb(int16_t *blk) { s263t_dsp_best()->idct(blk, S263_COEF_PITCH); }

extern "C" void s263t_idct_mset_blk_in_mb(int16_t *blk, int16_t value)
{
    s263t_dsp_best()->dc_fill(blk, S263_COEF_PITCH, value);
}

extern "C" void s263t_idct_mb(int16_t *coef, const uint8_t *dc_only)
{
    for (int blk = 0; blk < 6; ++blk) {
        int16_t *base = coef + s263t_tbl_blk_off_pel[blk];
        // Rounded division by 8: a DC of 1024 gives (8192 + 32) >> 6 = 128 for the whole block.
        if (dc_only[blk]) s263t_idct_mset_blk_in_mb(base, int16_t((int32_t(base[0]) * 8 + 32) >> 6));
        else s263t_idct_blk_in_mb(base);
    }
}

extern "C" void s263t_recon_mb_cpy16x16_coef(uint8_t *dst, int32_t stride, const int16_t *coef)
{
    s263t_dsp_best()->copy16(dst, stride, coef, S263_COEF_PITCH);
}

extern "C" void s263t_recon_mb_cpy8x8_coef(uint8_t *dst, int32_t stride, const int16_t *coef)
{
    s263t_dsp_best()->copy8(dst, stride, coef, S263_COEF_PITCH);
}

// Transforms mb->coef in place, so it can run only once per parsed macroblock, and after
// s263td_aic where advanced intra is used.
extern "C" void s263td_recon(s263td_ctx *h, s263td_mb *mb)
{
    s263t_idct_mb(mb->coef, mb->dc_only);
    const sthmbc_frmbuf &fb = h->fb;
    const int32_t ys = fb.luma_stride, cs = fb.chroma_stride;
    s263t_recon_mb_cpy16x16_coef(fb.origin[0] + int64_t(16 * mb->mb_row) * ys + 16 * mb->mb_col, ys, mb->coef);
    const int64_t coff = int64_t(8 * mb->mb_row) * cs + 8 * mb->mb_col;
    // Chroma starts after 16 luma rows of 16 values, at 256; Cr sits 8 columns to the right of Cb,
    // at 264.
    s263t_recon_mb_cpy8x8_coef(fb.origin[1] + coff, cs, mb->coef + 256);
    s263t_recon_mb_cpy8x8_coef(fb.origin[2] + coff, cs, mb->coef + 264);
}

// ---- Annex J ----

extern "C" void s263t_filt_hor(uint8_t *p, int32_t s_edge, int32_t s_internal, int32_t stride, int32_t luma)
{
    const s263t_dsp *d = s263t_dsp_best();
    const int len = luma ? 16 : 8;
    if (s_edge) d->edge_h(p, stride, s_edge, len);
    // Luma has a second block edge 8 rows down. A chroma plane is a single 8x8 block and has none.
    if (luma && s_internal) d->edge_h(p + 8 * stride, stride, s_internal, len);
}

extern "C" void s263t_filt_ver(uint8_t *p, int32_t s_edge, int32_t s_internal, int32_t stride, int32_t luma)
{
    const s263t_dsp *d = s263t_dsp_best();
    const int len = luma ? 16 : 8;
    if (s_edge) d->edge_v(p, stride, s_edge, len);
    if (luma && s_internal) d->edge_v(p + 8, stride, s_internal, len);
}

namespace {

inline int32_t mb_qp(uint32_t info) { return int32_t((info & S263_MBI_QP) >> S263_MBI_QP_SHIFT); }

} // namespace

// Filters the whole picture in place, so all macroblocks must be reconstructed and their
// quantisers stored in mb_info first.
extern "C" void s263td_loop_filter(s263td_ctx *h)
{
    const sthmbc_frmbuf &fb = h->fb;
    const int32_t ys = fb.luma_stride, cs = fb.chroma_stride;
    const int32_t cols = h->alloc_cols, rows = h->alloc_rows;
    const bool mq = (h->flags & S263_F_MQ) != 0;
    auto chroma = [mq](int32_t q) { return mq ? int32_t(s263t_tbl_mq_qp_chroma[q]) : q; };

    // All horizontal edges of the picture are done before any vertical one; the second pass works
    // on the output of the first, so merging the loops would change the result.
    for (int pass = 0; pass < 2; ++pass) {
        const bool horizontal = pass == 0;
        auto filt = horizontal ? s263t_filt_hor : s263t_filt_ver;
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < cols; ++c) {
                const int32_t idx = r * cols + c;
                const int32_t q = mb_qp(h->mb_info[idx]);
                // Segment boundaries are filtered like any other edge: only
                // independent segment decoding (refused) would exempt them.
                const bool edge = horizontal ? r > 0 : c > 0;
                int32_t qt = 0;
                // The current quantiser decides, and the neighbour across the edge steps in only
                // when it is 0. At the picture border, or with both at 0, the strength is 0 and
                // the edge stays untouched.
                if (edge) qt = q ? q : mb_qp(h->mb_info[horizontal ? idx - cols : idx - 1]);
                const int32_t sy = qt ? s263t_tbl_df_st[qt] : 0, sc = qt ? s263t_tbl_df_st[chroma(qt)] : 0;
                // The internal edge lies wholly in this macroblock, so no neighbour is consulted.
                const int32_t si = q ? s263t_tbl_df_st[q] : 0;
                filt(fb.origin[0] + int64_t(16 * r) * ys + 16 * c, sy, si, ys, 1);
                const int64_t coff = int64_t(8 * r) * cs + 8 * c;
                filt(fb.origin[1] + coff, sc, 0, cs, 0);
                filt(fb.origin[2] + coff, sc, 0, cs, 0);
            }
        }
    }
}
