// Constant tables of the BSAC decoder (ISO/IEC 14496-3 ER BSAC models).
#pragma once

#include <stdint.h>

namespace saacd {

// Cumulative frequency models: 14-bit counts, decreasing, the last 0.
struct bsac_model {
    const uint16_t *cum;
    uint8_t n;  // symbols
};

// cband_si_type: side-information length, largest cband_si of the 0th and
// of the other coding bands, model of the other bands.
struct bsac_si_type {
    uint8_t max_len, largest0, largest, model;
};

extern const bsac_si_type bsac_si_types[32];
extern const bsac_model bsac_cband_model[7];
extern const bsac_model bsac_cband0_model;
extern const bsac_model bsac_scf_model[8];  // [0] unused: no scalefactor coding
extern const bsac_model bsac_ms_used_model;
extern const bsac_model bsac_stereo_info_model;
extern const bsac_model bsac_noise_flag_model;
extern const uint8_t bsac_msb_plane[23];  // by cband_si

// Significance and refinement probabilities (p of 0, 14 bits).
struct bsac_prob_table {
    const uint16_t *msb;          // 15 positions
    const uint16_t *zero[3];      // planes below the MSB, zero higher bits: 65 positions
    const uint16_t *nz[4];        // non-zero higher bits: 2^d - 1 entries (16 for the last)
    uint8_t nzero, nnz;
};
extern const bsac_prob_table bsac_prob[10];

}  // namespace saacd
