// Constant tables of the AAC decoder (saacd_tables.cpp, generated).
#pragma once

#include <stdint.h>

namespace saacd {

// Huffman trees: pairs of words (child for bit 0, child for bit 1); a
// non-negative word is the index of the next pair, a negative one a leaf.
// Scalefactor leaves hold index - 124; spectral leaves hold the tuple in
// bytes (books 1-4: four signed values, the fourth in 7 bits; 5-11: two).
extern const int32_t hcb_sf[];
extern const int32_t *const hcb_spec[12];
// First 8 bits of each tree: pairs (leaf, bits used) or (node, 0) to walk on.
extern const int32_t hcb_sf_lut[512];
extern const int32_t *const hcb_spec_lut[12];

extern const uint16_t *const swb_long[12];
extern const uint16_t *const swb_short[12];
extern const uint8_t num_swb_long[12];
extern const uint8_t num_swb_short[12];
extern const uint8_t tns_max_long[12];
extern const uint8_t tns_max_short[12];

extern const int32_t tbl_iq[1025];          // 2048 * a^(4/3)
extern const int32_t win_sin_long[1024];    // Q31 rising halves
extern const int32_t win_kbd_long[1024];
extern const int32_t win_sin_short[128];
extern const int32_t win_kbd_short[128];
extern const int32_t tw_cos_l[512], tw_sin_l[512];  // (k + 1/8) twiddles, N = 2048
extern const int32_t tw_cos_s[64], tw_sin_s[64];    // N = 256
extern const int32_t fft_cos512[256], fft_sin512[256];
extern const int32_t tns_coef[64];  // Q25; [16 * (2 * (res - 3) + compress) + index]
extern const int32_t ltp_coef[8];   // Q14

}  // namespace saacd
