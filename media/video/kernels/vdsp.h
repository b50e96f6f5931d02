// The block-kernel table of libvidcodec. vdsp_init fills it with the
// portable kernels (the reference that defines every result) and then,
// when asked, with the NEON ones, which must produce identical bytes.
// The exported s263_/smp4v_ names run the entries that
// vdsp_default() holds: the NEON kernels where NEON is native, the
// portable ones elsewhere (where NEON is only emulated).
#ifndef VIDCODEC_KERNELS_VDSP_H
#define VIDCODEC_KERNELS_VDSP_H

#include <stddef.h>
#include <stdint.h>

namespace vdsp {

using edge_ver_fn = void (*)(const uint8_t *src, uint8_t *dst, int rows, int stride);
using edge_hor_fn = void (*)(const uint8_t *src_row, uint8_t *dst, int width, int rows);
using store_coef_fn = void (*)(const int16_t *coef, int stride, uint8_t *pic);
using store_pred_fn = void (*)(const uint8_t *pred, int stride, uint8_t *pic);
using add_fn = void (*)(const int16_t *res, const uint8_t *pred, int stride, uint8_t *pic);
using copy_fn = void (*)(int16_t *coef, const uint8_t *src, int stride);
using diff_fn = void (*)(int16_t *coef, const uint8_t *cur, const uint8_t *pred, int stride);
// keep_dc: 0 writes 8*DC for intra (H.263), 1 leaves the DCs (MPEG-4).
using dq_fn = void (*)(int16_t *coef, int qp, int intra, int keep_dc);
using blk_fn = void (*)(int16_t *blk);
using mc_fn = void (*)(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst);
using qpel_fn = void (*)(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc);
using filt_fn = void (*)(uint8_t *p, int qp_pair, int stride, int luma);
using q_fn = int (*)(int16_t *coef, int intra, int qp, uint8_t *dc_only);
using sad_fn = int (*)(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
using avg_fn = void (*)(uint8_t *dst, const uint8_t *src);

// Order of the one-dimensional quarter-sample filters in the table.
enum { QPEL_HOR, QPEL_HOR_AVG_L, QPEL_HOR_AVG_R, QPEL_VER, QPEL_VER_AVG_L, QPEL_VER_AVG_R, QPEL_COUNT };

struct table {
    edge_ver_fn edge_ver_l, edge_ver_c;
    edge_hor_fn edge_hor_l, edge_hor_c;
    store_coef_fn recon_cpy16x16_coef, recon_cpy8x8_coef;
    store_pred_fn recon_cpy8x8_pred;
    add_fn recon_add8x8;
    copy_fn copy16x16, copy8x8;
    diff_fn diff16x16, diff8x8;
    dq_fn dq_mb;
    blk_fn idct;
    mc_fn hpel8[4], hpel16[4];     // _00 _01 _10 _11
    qpel_fn qpel8[QPEL_COUNT], qpel16[QPEL_COUNT];
    filt_fn filt_hor, filt_ver;
    blk_fn fdct;
    q_fn q_mb;
    sad_fn sad16x16, sad8x8;
    avg_fn pred_avg;
};

enum { VDSP_PORTABLE = 0, VDSP_NEON = 1 };

// Fills t: portable kernels, then the NEON ones when flags has VDSP_NEON.
void vdsp_init(table *t, int flags);
// The table behind the exported kernel names.
const table &vdsp_default();

// The reciprocal table of the quantiser: entry n - 1 = 2^31 / n rounded.
extern const uint32_t q_recip[64];

void fill_portable(table *t);
void fill_neon(table *t);

// Quarter-sample prediction of an n x n block (n 8 or 16) at quarter-
// sample position (x, y) with the one-dimensional filters of t; the
// exported smp4v_mc_qpel* predictors are this over vdsp_default().
void qpel_pred(const table &t, int n, const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride,
               uint8_t *dst);

}  // namespace vdsp

namespace vdsp {
namespace c {
#include "vk_decls.inc"
}
namespace neon {
#include "vk_decls.inc"
}
}  // namespace vdsp

#endif
