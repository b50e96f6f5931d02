// Constant tables of the MPEG audio decoder.
#ifndef AUDCODEC_MPA_TABLES_H
#define AUDCODEC_MPA_TABLES_H

#include <stdint.h>

namespace mpa {

// Generated (mpa_tables_gen.cpp): Huffman lookups, 4/3 power, synthesis
// window and matrixing, IMDCT kernels and windows, alias butterflies.
extern const int16_t huff_t1[128], huff_t2[128], huff_t3[128], huff_t5[130], huff_t6[128],
    huff_t7[154], huff_t8[166], huff_t9[142], huff_t10[204], huff_t11[190], huff_t12[170],
    huff_t13[542], huff_t15[460], huff_t16[662], huff_t24[414], huff_quad_a[128];
extern const int32_t tbl_p43[1027];          // v^(4/3) * 2^13, v = 0..1026
extern const int32_t tbl_synth_window[512];  // D[i], Q30
extern const int32_t smp123d_tbl_sf_window[512]; // [j][n] = D[32n + j], Q30
extern const double smp123d_tbl_sf_window_f64[1024];  // the same taps in Q16, rows twice, mirrored
extern const int32_t smp123d_tbl_sf_dct64_coef[31];       // fast DCT factors, Q27
extern const int32_t smp123d_tbl_imdct36_fft[43];  // Q31 twiddles of the fast IMDCT
extern const int32_t tbl_imdct12_cos[36];   // Q26
extern const int32_t smp123d_tbl_imdct_win[108];     // block types 0, 1, 3
extern const int32_t smp123d_tbl_imdct_win_short[12];
extern const int32_t smp123d_tbl_ar_csca[16];

constexpr int kHuffRootBits = 7;  // bits peeked at the first level of the Huffman lookups

struct huff_table {
    const int16_t *lut;
    uint8_t linbits;
};
extern const huff_table tbl_huff[32];  // lut NULL for tables 0, 4, 14

extern const int16_t tbl_bitrate[2][3][16];  // [lsf][layer-1][index], kbit/s
extern const int32_t tbl_samplerate[3];

// Scalefactor band boundaries, in lines: index 0..8 = 44.1, 48, 32 kHz,
// 22.05, 24, 16 kHz, 11.025, 12, 8 kHz.
extern const int16_t tbl_sfb_long[9][23];
extern const int16_t tbl_sfb_short[9][14];

extern const uint8_t tbl_slen[2][16];
extern const uint8_t tbl_pretab[22];
extern const uint8_t tbl_lsf_nsfb[6][3][4];

extern const int32_t tbl_dq[54];       // Layers I/II dequantisation, Q30
extern const int32_t tbl_is_mpeg1[7][2];  // kL, kR, Q30
extern const int32_t tbl_is_lsf[6];       // sqrt2, 2^(1/4), 1, 2^(-1/4), 2^(-1/2), 2^(-3/4), Q30
extern const int32_t tbl_requant_frac[4]; // 2^(-k/4), Q31

// Layer II allocation tables: per subband the number of allocation bits
// and, per allocation value, the quantiser class (0 none, 3..16, 17..19).
struct l2_alloc {
    uint8_t sblimit;
    uint8_t nbal[32];
    const uint8_t *cls[32];
};
extern const l2_alloc tbl_l2_alloc[5];  // B.2a, B.2b, B.2c, B.2d, LSF

}  // namespace mpa

#endif
