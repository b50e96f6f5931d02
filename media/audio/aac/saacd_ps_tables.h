// Parametric stereo tables: the codebooks, the group maps, and the filter,
// phase and mixing tables (built once from the standard's definitions).
#pragma once

#include <stdint.h>

namespace saacd {

struct ps_book {
    const uint8_t *bits;
    const uint32_t *codes;
    int n, offset;
};
// IID fine df/dt, IID df/dt, ICC df/dt, IPD df/dt, OPD df/dt
extern const ps_book ps_books[10];
// unified band (hybrid sub-bands, then QMF bands) to parameter band
extern const int8_t ps_k_to_i_20[71];
extern const int8_t ps_k_to_i_34[91];

struct ps_tables {
    int32_t f20_8[8][7][2];     // hybrid filters, Q30
    int32_t f34_12[12][7][2];
    int32_t f34_8[8][7][2];
    int32_t f34_4[4][7][2];
    int32_t g2[7];              // 2-band real filter, Q30
    int32_t phi[2][50][2];      // fractional delay phasors, Q30 (20, 34 bands)
    int32_t qf[2][50][3][2];    // all-pass link phasors, Q30
    int32_t ha[46][8][4];       // mixing procedure R_a, Q28
    int32_t hb[46][8][4];       // R_b, Q28
    int32_t pd_re[512], pd_im[512];  // smoothed IPD/OPD phasors, Q30
    // the codebooks as binary trees: node n has children [2n] (bit 0) and
    // [2n + 1]; a positive child is the next node, -1 - i ends with code i,
    // 0 is no code
    int16_t tree[10][128];
};
const ps_tables &ps_get_tables();

}  // namespace saacd
