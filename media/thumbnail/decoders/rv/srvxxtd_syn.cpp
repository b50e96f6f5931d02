// RealVideo 3.0/4.0 syntax primitives.
#include "srvxxtd_syn.h"

#include <cstring>

#include "srvxxtd_rv30tbl.h"
#include "srvxxtd_rv40tbl.h"

namespace {

// Turns bits into slice headers, quantisers, intra 4x4 modes and variable-length symbols, and
// keeps the per-macroblock edge flags. The functions hold no state of their own: they work on the
// caller's bit reader, tables and arrays, and the parsers report cut or invalid data by a negative
// result. srvxxtd_build_vlc has to fill a table before srvxxtd_read_vlc can use it. The header
// readers settle the picture size first, because the width of the start field depends on the
// macroblock count.
constexpr int32_t kRv40W[8] = {160, 176, 240, 320, 352, 640, 704, 0};
// A width of 0 calls for explicit_dim. A height of -1 needs one more bit: index 6 then gives 180
// or 360, index 7 gives 576 or 0, and that 0 again leads to explicit_dim.
constexpr int32_t kRv40H[8] = {120, 132, 144, 240, 288, 480, -1, -1};

// A width or height: table value, else 4 x the bytes up to the first
// below 255. -1 past the data.
int32_t explicit_dim(s263t_bits *b)
{
    int32_t v = 0;
    for (;;) {
        if (s263t_bits_left(b) < 8) return -1;
        const int32_t c = int32_t(s263t_read(b, 8));
        v += 4 * c;
        if (c != 255) return v;
        if (v > 65536) return -1;
    }
}

} // namespace

extern "C" {

// Each 0 is followed by one value bit and a 1 ends the code; with n value bits the result is 2^n +
// bits - 1. For example 0 1 0 0 1 has the value bits 10, so 4 + 2 - 1 = 5, and the length 5 is
// returned. The limit of 30 keeps the result within int32_t.
int32_t get_vlc_bits(s263t_bits *b, int32_t *info)
{
    int32_t n = 0;
    uint32_t bits = 0;
    for (;;) {
        if (s263t_bits_left(b) < 1) return -1;
        if (s263t_read(b, 1)) break;
        if (n == 30 || s263t_bits_left(b) < 1) return -1;
        bits = bits << 1 | s263t_read(b, 1);
        ++n;
    }
    *info = int32_t((1u << n) + bits - 1);
    return 2 * n + 1;
}

// Assigns canonical codes from lengths alone, shorter codes first and equal lengths in symbol
// order: lengths 1, 2, 3, 3 give 0, 10, 110, 111. Length 0 means no code, and symbols below first
// are left out. Lengths above 16, or more codes than a length has room for, give -1.
int32_t srvxxtd_build_vlc(int32_t n, int32_t first, const uint8_t *lens, srvxxtd_vlc *v)
{
    if (n < 1 || n > SRVXXTD_VLC_MAX || first < 0 || first > n) return -1;
    int32_t count[17] = {};
    for (int32_t i = first; i < n; ++i) {
        if (lens[i] > 16) return -1;
        ++count[lens[i]];
    }
    std::memset(v, 0, sizeof(*v));
    uint32_t code = 0;
    int32_t idx = 0;
    for (int32_t L = 1; L <= 16; ++L) {
        code = L == 1 ? 0 : (code + uint32_t(count[L - 1])) << 1;
        if (code + uint32_t(count[L]) > (1u << L)) return -1;
        v->first[L] = code;
        v->first_idx[L] = uint16_t(idx);
        // The limit is the first 32-bit aligned value beyond this length's codes. It needs 64
        // bits: two codes from 110 give 8 << 29 = 2^32.
        v->limit[L] = count[L] ? uint64_t(code + uint32_t(count[L])) << (32 - L) : ~uint64_t(0);
        if (count[L]) v->lens[v->nlens++] = uint8_t(L);
        idx += count[L];
    }
    for (int32_t i = 0; i < v->nlens; ++i) {
        const int32_t L = v->lens[i];
        int32_t k = v->first_idx[L];
        for (int32_t s = first; s < n; ++s)
            if (lens[s] == L) v->sym[k++] = uint16_t(s);
    }
    return 0;
}

// Lengths are tried in ascending order, and the first limit above the aligned bits gives the code
// length. With lengths 1, 2, 3, 3 and input 110, the limits of lengths 1 and 2 are passed; at
// length 3, c = 6 equals first[3], which selects symbol 2.
int32_t srvxxtd_read_vlc(s263t_bits *b, const srvxxtd_vlc *v)
{
    const uint64_t top = uint64_t(s263t_peek(b, 16)) << 16;
    for (int32_t i = 0; i < v->nlens; ++i) {
        const int32_t L = v->lens[i];
        if (top >= v->limit[L]) continue;
        const uint32_t c = uint32_t(top >> (32 - L));
        // The peek can cover more bits than remain, so a match counts only if the whole code lies
        // within the data.
        if (c < v->first[L] || s263t_bits_left(b) < L) return -1;
        s263t_skip(b, L);
        return v->sym[v->first_idx[L] + (c - v->first[L])];
    }
    return -1;
}

int32_t srvxxtd_vld_dquant(s263t_bits *b, int32_t q)
{
    if (q < 0 || q > 31 || s263t_bits_left(b) < 2) return -1;
    int32_t r;
    if (s263t_read(b, 1)) {
        r = q + s263t_tbl_mq_dquant[s263t_read(b, 1)][q];
    } else {
        if (s263t_bits_left(b) < 5) return -1;
        r = int32_t(s263t_read(b, 5));
    }
    // The direct 5-bit form can deliver 31 and the table form can leave the range, so both are
    // checked here.
    return r < 0 || r > 30 ? -1 : r;
}

int32_t srvxxtd_vld_itype_rv30(s263t_bits *b, int8_t *modes, const int8_t *above, const int8_t *left)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; x += 2) {
            int32_t v;
            if (get_vlc_bits(b, &v) < 0 || v > 80) return -1;
            for (int k = 0; k < 2; ++k) {
                const int i = y * 4 + x + k;
                const int32_t a = y ? modes[i - 4] : above[x + k];
                const int32_t l = x + k ? modes[i - 1] : left[y];
                if (a < -1 || a > 8 || l < -1 || l > 8) return -105;
                // The pair table splits v into one rank per block, and the neighbours turn a rank
                // into a mode. The + 1 makes room for -1: above 2 and left 0 start at 3 x 90 + 1 x
                // 9 = 279. The second block uses the mode just stored for the first.
                const int32_t m = srvxxtd_tbl_rv30_ctx[(a + 1) * 90 + (l + 1) * 9 + srvxxtd_tbl_rv30_pair[2 * v + k]];
                if (m > 8) return -105;
                modes[i] = int8_t(m);
            }
        }
    return 0;
}

} // extern "C"

namespace {

// One symbol of a marker-bit code table (see srvxxtd_rv40tbl.h) of n
// entries, or -1.
template <typename T> int32_t read_marker(s263t_bits *b, const T *codes, int32_t n)
{
    const int64_t left = s263t_bits_left(b);
    if (left <= 0) return -1;
    const uint32_t bits = s263t_peek(b, 16);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = codes[i];
        // The highest set bit marks the length and the bits below it are the code: 11 is binary
        // 1011, so length 3 and code 011. Entries 0 and 1 carry no code bits and are passed over,
        // as an empty code would match anything.
        if (v < 2) continue;
        int32_t len = 0;
        while (v >> (len + 1)) ++len;
        if (len > left) continue;
        if (bits >> (16 - len) == (v & ((1u << len) - 1))) {
            s263t_skip(b, len);
            return i;
        }
    }
    return -1;
}

} // namespace

extern "C" {

int32_t srvxxtd_vld_itype_rv40(s263t_bits *b, int8_t *modes, const int8_t *above, const int8_t *left)
{
    int32_t y0 = 0;
    if (above[0] < 0) {
        // Above macroblock unavailable: bit 3 of the pattern for block 0
        // .. bit 0 for block 3, each mode 2 when set, else 0.
        const int32_t pat = read_marker(b, srvxxtd_tbl_aic_top, 16);
        if (pat < 0) return -1;
        // Pattern 5 is binary 0101 and gives the modes 0, 2, 0, 2.
        for (int x = 0; x < 4; ++x) modes[x] = int8_t((pat >> (3 - x) & 1) * 2);
        y0 = 1;
    }
    for (int y = y0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int i = 4 * y + x;
            const int32_t a = y ? modes[i - 4] : above[x];
            const int32_t l = x ? modes[i - 1] : left[y];
            // A pair needs a block to its right. In the last column modes[i - 3] would be the
            // current row's first block, not the one above right.
            if (x < 3) {
                // Two blocks by one code where the context has a pair table.
                const int32_t ar = y ? modes[i - 3] : above[x + 1];
                const int32_t ctx = 100 * l + 10 * a + ar;
                int32_t k = 0;
                if (ar >= 0 && a >= 0 && l >= 0)
                    while (k < 20 && srvxxtd_tbl_aic_ctx[k] != ctx) ++k;
                else
                    k = 20;
                if (k < 20) {
                    const int32_t v = read_marker(b, srvxxtd_tbl_aic_pair[k], 81);
                    if (v < 0) return -1;
                    modes[i] = int8_t(v / 9);
                    modes[i + 1] = int8_t(v % 9);
                    ++x;
                    continue;
                }
            }
            // Mode 0 stands without reading a bit when left is unavailable and the mode above is 2
            // or more.
            int32_t m = 0;
            if (a >= 0 && l >= 0) {
                if (a > 8 || l > 8) return -1;
                m = read_marker(b, srvxxtd_tbl_aic_single[a + 10 * l], 9);
                if (m < 0) return -1;
            } else if (a < 2) {
                // Left unavailable: 1 bit, 0 -> mode 1, 1 -> mode 0.
                if (s263t_bits_left(b) < 1) return -1;
                m = int32_t(s263t_read(b, 1)) ^ 1;
            }
            modes[i] = int8_t(m);
        }
    return 0;
}

int32_t srvxxtd_mba_bits(int32_t mb_count)
{
    static const int32_t lim[5] = {47, 98, 395, 1583, 6335};
    static const int32_t bits[5] = {6, 7, 9, 11, 13};
    // The start index runs to mb_count - 1, hence the comparison: 99 macroblocks take 7 bits, 100
    // already take 9.
    for (int i = 0; i < 5; ++i)
        if (mb_count - 1 <= lim[i]) return bits[i];
    return 14;
}

int32_t srvxxtd_tsq(int32_t q, int32_t mode)
{
    if (mode == 1 && q < 26) return q + 5;
    // The steps keep raised values at 30 or below: 18 becomes 28, 19 becomes 24 and 25 becomes 30.
    if (mode == 2) return q < 19 ? q + 10 : q < 26 ? q + 5 : q;
    return q;
}

int32_t srvxxtd_sh_rv40(s263t_bits *b, srvxxtd_sh *sh, const srvxxtd_sh *first, int32_t prev_w, int32_t prev_h)
{
    if (s263t_bits_left(b) < 26) return -1;
    std::memset(sh, 0, sizeof(*sh));
    if (s263t_read(b, 1)) return -1;
    sh->type = int32_t(s263t_read(b, 2));
    if (sh->type == 1) sh->type = 0;
    sh->quant = int32_t(s263t_read(b, 5));
    if (s263t_read(b, 2)) return -1;
    sh->vlc_mode = int32_t(s263t_read(b, 2));
    sh->lf_off = int32_t(s263t_read(b, 1));
    sh->tr = int32_t(s263t_read(b, 13));
    if ((sh->type == 2 || sh->type == 3) && s263t_read(b, 1)) {
        sh->width = prev_w;
        sh->height = prev_h;
    } else {
        if (s263t_bits_left(b) < 6) return -1;
        sh->width = kRv40W[s263t_read(b, 3)];
        if (sh->width == 0 && (sh->width = explicit_dim(b)) < 0) return -1;
        const uint32_t hi = s263t_read(b, 3);
        sh->height = kRv40H[hi];
        if (sh->height < 0) {
            if (s263t_bits_left(b) < 1) return -1;
            const uint32_t bit = s263t_read(b, 1);
            sh->height = hi == 6 ? (bit ? 360 : 180) : (bit ? 0 : 576);
        }
        if (sh->height == 0 && (sh->height = explicit_dim(b)) < 0) return -1;
    }
    if (sh->width <= 0 || sh->height <= 0) return -1;
    const int32_t mbs = ((sh->width + 15) >> 4) * ((sh->height + 15) >> 4);
    const int32_t nb = srvxxtd_mba_bits(mbs);
    if (s263t_bits_left(b) < nb) return -1;
    sh->start = int32_t(s263t_read(b, nb));
    if (sh->start >= mbs) return -1;
    sh->tsq = srvxxtd_tsq(sh->quant, sh->vlc_mode);
    // Slices of one picture have to agree on type, time and size. Quantiser, vlc_mode and filter
    // flag may differ between them.
    if (first && (sh->type != first->type || sh->tr != first->tr || sh->width != first->width ||
                  sh->height != first->height))
        return -1;
    return 0;
}

int32_t srvxxtd_sh_rv30(s263t_bits *b, srvxxtd_sh *sh, const srvxxtd_sh *first, int32_t n_sizes, const int32_t *w,
                        const int32_t *h)
{
    if (n_sizes < 0 || n_sizes > 7 || s263t_bits_left(b) < 25) return -1;
    std::memset(sh, 0, sizeof(*sh));
    if (s263t_read(b, 3)) return -1;
    sh->type = int32_t(s263t_read(b, 2));
    if (sh->type == 1) sh->type = 0;
    s263t_skip(b, 1);
    sh->quant = int32_t(s263t_read(b, 5));
    sh->lf_off = int32_t(s263t_read(b, 1));
    sh->tr = int32_t(s263t_read(b, 13));
    // At least one bit, also without a size list.
    const int32_t sb = n_sizes < 2 ? 1 : n_sizes < 4 ? 2 : 3;
    if (s263t_bits_left(b) < sb) return -1;
    sh->size_idx = sb ? int32_t(s263t_read(b, sb)) : 0;
    // The field can hold more than the list: n_sizes = 2 is read with 2 bits, so index 3 is
    // possible and would select an entry that was not filled.
    if (sh->size_idx > n_sizes) return -1;
    sh->width = w[sh->size_idx];
    sh->height = h[sh->size_idx];
    if (sh->width <= 0 || sh->height <= 0) return -1;
    const int32_t mbs = ((sh->width + 15) >> 4) * ((sh->height + 15) >> 4);
    const int32_t nb = srvxxtd_mba_bits(mbs);
    if (s263t_bits_left(b) < nb + 1) return -1;
    sh->start = int32_t(s263t_read(b, nb));
    sh->tail = int32_t(s263t_read(b, 1));
    if (sh->start >= mbs) return -1;
    sh->tsq = sh->quant;
    if (first && (sh->type != first->type || sh->tr != first->tr || sh->size_idx != first->size_idx ||
                  sh->tail != first->tail))
        return -1;
    return 0;
}

void srvxxtd_reset_all_edge_types(uint8_t *e, int32_t cols, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < cols; ++x)
            e[y * cols + x] = uint8_t((y == 0 ? 4 : 0) | (x == 0 ? 1 : 0) | (x == cols - 1 ? 2 : 0));
}

void srvxxtd_mark_slice_edges(uint8_t *e, int32_t cols, int32_t rows, int32_t s)
{
    const int32_t n = cols * rows;
    if (s < 0 || s >= n) return;
    // The first macroblock of a slice has neither left nor above; those up to one row later have
    // no above in their slice. With 5 columns and s = 7, macroblock 7 gets 5, then 8 to 11 get 4,
    // and 12 lies below 7 and stays as it is.
    e[s] |= 5;
    const int32_t row_end = (s / cols + 1) * cols;
    for (int32_t i = s + 1; i < row_end && i < n; ++i) e[i] |= 4;
    for (int32_t i = row_end; i < row_end + s % cols && i < n; ++i) e[i] |= 4;
}

} // extern "C"
