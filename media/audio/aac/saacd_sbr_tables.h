// Constant tables of the SBR decoder (saacd_sbr_tables.cpp, generated).
#pragma once

#include <stdint.h>

namespace saacd {

// Huffman trees, in the order t/f envelope 1.5 dB, t/f balance 1.5 dB,
// t/f envelope 3.0 dB, t/f balance 3.0 dB, noise level, noise balance.
// Node n has entries [2n] (bit 0) and [2n+1]; a negative entry v ends the
// code with the difference v + 64.
extern const int8_t *const saacd_tbl_sbr_huff[10];
// The same codes as (length << 24 | codeword) per index, index i coding
// i - (count - 1) / 2.
extern const uint32_t *const sbr_codes[10];
extern const uint8_t sbr_code_count[10];
enum { HUFF_T_ENV15, HUFF_F_ENV15, HUFF_T_BAL15, HUFF_F_BAL15, HUFF_T_ENV30, HUFF_F_ENV30,
       HUFF_T_BAL30, HUFF_F_BAL30, HUFF_T_NOISE, HUFF_T_NOISE_BAL };

extern const int32_t sbr_qmf_c[640];        // prototype, Q31
extern const int32_t sbr_qmf_c_an[320];     // c(2i), the analysis window
extern const int64_t sbr_qmf_c_an64[320];   // the same as 64-bit words
extern const int64_t sbr_qmf_c64[640];      // sbr_qmf_c as 64-bit words
extern const int32_t saacd_tbl_noise[1024];       // V, Q31, real then imaginary
extern const uint8_t saacd_tbl_sbr_k0[12 * 16];       // by SBR rate index, bs_start_freq
extern const uint8_t saacd_tbl_sbr_k2[12 * 14];       // by SBR rate index, bs_stop_freq 0-13
extern const int32_t sbr_log2[65];          // Q28
extern const int32_t sbr_ln[65];            // Q28
extern const int32_t saacd_tbl_sbr_pan[49];           // 4 * 2^x / (1 + 2^x), x = (d - 24) / 2, Q28
// cos and sin of pi (k+0.5)(2n-0.5)/64, [k][n], Q31
extern const int32_t sbr_ana_cos[32 * 64];
extern const int32_t sbr_ana_sin[32 * 64];
// cos and -sin of pi (k+0.5)(2n-255)/128, [n][k] pairs, Q31: the real part of
// X(k) exp(...) is the dot product with the interleaved subband samples
extern const int32_t sbr_syn_mod[128 * 64 * 2];

}  // namespace saacd
