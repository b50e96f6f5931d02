// RealVideo 3.0/4.0 picture layer: the working state with the code
// tables, the first slice header as picture header, the slice walk and
// the intra macroblock loop.
#ifndef MEDIATHUMB_SRVXXTD_RV34_H
#define MEDIATHUMB_SRVXXTD_RV34_H

#include <cstdint>

#include "srvxxtd_dbf.h"
#include "srvxxtd_int.h"
#include "srvxxtd_syn.h"

struct srvxxtd_state {
    srvxxtd_set set[5];
    srvxxtd_db db;
    srvxxtd_sh first; // the picture's first slice header
    int32_t cols, rows, cap; // per-macroblock arrays hold cap entries
    uint8_t *edge;
    uint16_t *tq;   // quantiser | type << 8
    uint32_t *cbpw; // coded-block word
    int8_t *top;    // 4 bottom modes per column
    int8_t left[4];
    int32_t prev_w, prev_h;
    int16_t blk[24][16];
    int16_t dc[16];
};

extern "C" {

// Allocates the state and builds the code tables; 0 or -101.
int32_t srvxxtd_ready(srvxxtd_ctx *h);
void srvxxtd_state_free(srvxxtd_ctx *h);
int32_t srvxxtd_dec_rv34(srvxxtd_ctx *h, const uint8_t *data, int32_t len, simgp_img *out, srvxxtd_status *st);

} // extern "C"

#endif
