// RealVideo 3.0/4.0 intra code lengths of the five table sets and the
// quantiser-to-set map.
#ifndef MEDIATHUMB_SRVXXTD_TBL_H
#define MEDIATHUMB_SRVXXTD_TBL_H

#include <cstdint>

extern "C" {

// Pattern codes: [set][0 intra 4x4, 1 intra 16x16][symbol].
extern const uint8_t srvxxtd_len_cbppat[5][2][1296];
// Sub-pattern codes: [set][4 x pattern code + coded quarters - 1].
extern const uint8_t srvxxtd_len_cbp[5][8][16];
// First-block codes: [set][luma 4x4, luma 16x16 AC, DC block, chroma].
extern const uint8_t srvxxtd_len_first[5][4][864];
// Second and third sub-block codes: [set][luma, chroma].
extern const uint8_t srvxxtd_len_second[5][2][108];
extern const uint8_t srvxxtd_len_third[5][2][108];
// Escape code.
extern const uint8_t srvxxtd_len_coeff[5][32];
// Table set by table-selection quantiser.
extern const uint8_t srvxxtd_tbl_quant_set[32];

} // extern "C"

#endif
