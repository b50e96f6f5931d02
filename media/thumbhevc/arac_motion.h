// Motion data of the thumbnail HEVC decoder (H.265 8.5.3.2): merge
// candidates, AMVP predictors, temporal candidates from the collocated
// picture, and the motion maps of the current picture.
#pragma once

#include "arac_ctx.h"

#include <cstdint>

// motion of one prediction block; ref[X] < 0: list X unused
struct arac_mvf {
    int16_t mv[2][2];
    int8_t ref[2];
};

enum : int { ARAC_PART_2Nx2N, ARAC_PART_2NxN, ARAC_PART_Nx2N, ARAC_PART_NxN,
             ARAC_PART_2NxnU, ARAC_PART_2NxnD, ARAC_PART_nLx2N, ARAC_PART_nRx2N };

struct arac_motion_ctx {
    int W, H, log2ctb, w4, wctb;
    // current picture: 2 ref bytes (0xFF unused) and 4 int16 per 4x4 unit
    uint8_t *refidx_map;
    int16_t *mv_map;
    const int32_t *cu_slice; // slice address per 4x4, -1 not decoded
    int32_t slice_addr;
    const uint16_t *ctb_tile;
    int cur_tile;
    const uint32_t *rs2ts;
    const aracd_slice_refs *refs;
    int32_t poc;
    int is_b;
    int num_ref[2];
    int log2_par_mrg;
    int max_merge;
    int tmvp;
    int col_from_l0, col_ref_idx;
    int no_back_pred;
};

// the PU at (xPb, yPb) of w x h inside the CU (xCb, yCb, nCbS)
struct arac_pu {
    int xCb, yCb, nCbS, xPb, yPb, w, h, part_mode, part_idx;
};

void arac_merge(const arac_motion_ctx *c, const arac_pu *pu, int merge_idx, arac_mvf *out);
void arac_amvp(const arac_motion_ctx *c, const arac_pu *pu, int X, int ref_idx, int mvp_flag, int16_t mvp[2]);
void arac_store_mvf(const arac_motion_ctx *c, int x, int y, int w, int h, const arac_mvf *m);
// scaled vector (H.265 8-183..8-185) for POC distances td (source) and tb
void arac_scale_mv(const int16_t in[2], int td, int tb, int16_t out[2]);
