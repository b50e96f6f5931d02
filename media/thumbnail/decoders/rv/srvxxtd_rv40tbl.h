// RealVideo 4.0 intra 4x4 mode codes (marker-bit form, see the .cpp).
#ifndef MEDIATHUMB_SRVXXTD_RV40TBL_H
#define MEDIATHUMB_SRVXXTD_RV40TBL_H

#include <cstdint>

extern "C" {

// First row of a macroblock without its above neighbour: 16 patterns of
// modes 0 and 2.
extern const uint8_t srvxxtd_tbl_aic_top[16];
// Contexts 100 x left + 10 x above + above-right that code two blocks.
extern const uint16_t srvxxtd_tbl_aic_ctx[20];
// Joint codes of two blocks by context: symbol 9 x a + b for the pair (a, b).
extern const uint16_t srvxxtd_tbl_aic_pair[20][81];
// One block's mode: 90 codes of 9 symbols, chosen by the above and left
// modes (tables 9, 29, 39, ..., 89 without codes).
extern const uint8_t srvxxtd_tbl_aic_single[90][9];

} // extern "C"

#endif
