// RealVideo 3.0/4.0 syntax primitives: the interleaved exponential-Golomb
// code, canonical code tables, slice headers and macroblock edge types.
#ifndef MEDIATHUMB_SRVXXTD_SYN_H
#define MEDIATHUMB_SRVXXTD_SYN_H

#include <cstdint>

#include "../h263/s263td_int.h"

constexpr int32_t SRVXXTD_VLC_MAX = 1296;

// A canonical prefix code of up to 16 bits.
struct srvxxtd_vlc {
    uint64_t limit[17];     // (first code + count) << (32 - L): codes of length L lie below
    uint32_t first[17];     // first code of each length
    uint16_t first_idx[17]; // index of its first symbol in sym
    uint8_t lens[16];       // lengths that have codes, ascending
    int32_t nlens;
    uint16_t sym[SRVXXTD_VLC_MAX]; // symbols ordered by length, then value
};

// Fields of one slice header.
struct srvxxtd_sh {
    int32_t type;     // 0 intra (1 read as 0), 2 P, 3 B
    int32_t quant;
    int32_t vlc_mode; // 4.0 table-selection mode
    int32_t lf_off;
    int32_t tr;
    int32_t width;
    int32_t height;
    int32_t size_idx; // 3.0
    int32_t start;
    int32_t tail;     // 3.0 final bit
    int32_t tsq;      // table-selection quantiser
};

// First-block code kinds.
enum { SRVXXTD_FIRST_LUMA4 = 0, SRVXXTD_FIRST_LUMA16 = 1, SRVXXTD_FIRST_DC = 2, SRVXXTD_FIRST_CHROMA = 3 };

// The codes of one table set.
struct srvxxtd_set {
    srvxxtd_vlc cbppat[2]; // 0 intra 4x4, 1 intra 16x16 macroblocks (1296 symbols)
    srvxxtd_vlc cbp[2][4]; // sub-patterns by coded quarters - 1 (16, symbol 0 not coded)
    srvxxtd_vlc first[4];  // by kind (864)
    srvxxtd_vlc second[2]; // 0 luma, 1 chroma (108)
    srvxxtd_vlc third[2];
    srvxxtd_vlc coeff;     // escapes (32)
};

extern "C" {

// 2x2 sub-pattern (bit 3 top-left .. bit 0 bottom-right) -> bits of the
// 4x4 block grid.
extern const uint8_t srvxxtd_tbl_cbp_place[16];

// Coded block pattern with pattern code `which`: bits 0-15 luma blocks,
// 16-19 Cb, 20-23 Cr. 0 or -1.
int32_t srvxxtd_vld_cbp(s263t_bits *b, const srvxxtd_set *set, int32_t which, uint32_t *cbp);
// One 4x4 block's levels (raster) with first-block code `kind`; chroma
// picks the chroma second and third codes. 0 or -1.
int32_t srvxxtd_vld_blk4x4(s263t_bits *b, const srvxxtd_set *set, int16_t *blk, int32_t kind, int32_t chroma);
// All blocks of a macroblock: the DC block first for intra 16x16, then
// the luma and chroma blocks of the pattern. Levels cleared first.
int32_t srvxxtd_vld_mb_coef(s263t_bits *b, const srvxxtd_set *set, int32_t i16, uint32_t cbp, int16_t (*blk)[16],
                            int16_t *dc);

// Interleaved exponential-Golomb code: *info = the value; returns the code
// length, or -1 when the code runs past the data.
int32_t get_vlc_bits(s263t_bits *b, int32_t *info);

// Builds a code from n symbol lengths (0..16; symbols below first not
// coded). -1 when n is out of range or the lengths over-fill the code
// space.
int32_t srvxxtd_build_vlc(int32_t n, int32_t first, const uint8_t *lens, srvxxtd_vlc *v);
// One symbol, or -1 for a bit pattern with no code or past the data.
int32_t srvxxtd_read_vlc(s263t_bits *b, const srvxxtd_vlc *v);

// 4.0 DQUANT after the macroblock's first bits: 1 and a row bit -> q moved
// by the Annex T delta row, 0 -> a 5-bit quantiser. The new quantiser, or
// -1 past the data or for a result outside 0..30 (which would index no
// quantiser table).
int32_t srvxxtd_vld_dquant(s263t_bits *b, int32_t q);

// RealVideo 3.0 intra 4x4 modes of one macroblock into modes[16]
// (raster): above[4] the bottom modes of the macroblock above, left[4]
// the right column of the one to the left (-1 unavailable). 0, -1 for a
// bad or cut code, -105 for a context that gives no mode.
int32_t srvxxtd_vld_itype_rv30(s263t_bits *b, int8_t *modes, const int8_t *above, const int8_t *left);

// RealVideo 4.0 intra 4x4 modes of one macroblock into modes[16]
// (raster): above[4] the bottom modes of the macroblock above, left[4]
// the right column of the one to the left (-1 unavailable; 16x16
// macroblocks give their mode). Without the above macroblock the first
// row is one of 16 patterns of modes 0 and 2. 0, or -1 for a bad or cut
// code.
int32_t srvxxtd_vld_itype_rv40(s263t_bits *b, int8_t *modes, const int8_t *above, const int8_t *left);

// Start-address width for a picture of mb_count macroblocks.
int32_t srvxxtd_mba_bits(int32_t mb_count);
// The 4.0 table-selection quantiser for quantiser q and mode.
int32_t srvxxtd_tsq(int32_t q, int32_t mode);

// 4.0 slice header. first: NULL for the picture's first slice, else its
// header, which a later slice must agree with; prev_w/prev_h the previous
// picture's size. 0 or -1.
int32_t srvxxtd_sh_rv40(s263t_bits *b, srvxxtd_sh *sh, const srvxxtd_sh *first, int32_t prev_w, int32_t prev_h);
// 3.0 slice header; n_sizes extra sizes in (w, h) (up to 7), the stream
// size first.
int32_t srvxxtd_sh_rv30(s263t_bits *b, srvxxtd_sh *sh, const srvxxtd_sh *first, int32_t n_sizes, const int32_t *w,
                        const int32_t *h);

// Edge types, one byte per macroblock: bit 0 left, bit 1 right, bit 2
// above unavailable. Picture start, then each slice start s.
void srvxxtd_reset_all_edge_types(uint8_t *e, int32_t cols, int32_t rows);
void srvxxtd_mark_slice_edges(uint8_t *e, int32_t cols, int32_t rows, int32_t s);

} // extern "C"

#endif
