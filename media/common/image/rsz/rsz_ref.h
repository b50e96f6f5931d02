/* Scalar forms of the scaler kernels that have vector paths
 * (library-internal; same arguments as the exported kernels). */
#ifndef SIMGP_RSZ_REF_H
#define SIMGP_RSZ_REF_H

#include <cstdint>

extern "C" {
void simgp_8b_rsz_down_mult_c(const uint8_t *src, uint8_t *dst, int dw, int dh, int xq,
                              int src_stride, int row_step, int dst_stride);
void simgp_8b8b_rsz_down_mult_c(const uint8_t *src, uint8_t *dst, int dw, int dh, int xq,
                                int src_stride, int row_step, int dst_stride);
void simgp_8b8b_rsz_down_w_c(const uint8_t *src, uint8_t *scratch, int src_stride, int dw,
                             int rows, int xq, int xr);
void simgp_8b8b_rsz_up_c(const uint8_t *src, uint8_t *scratch, int dw, int sw, int rows, int xq,
                         int xr, int src_stride);
void simgp_8b_rsz_down_w_c(const uint8_t *src, uint8_t *scratch, int src_stride, int dw,
                           int rows, int xq, int xr);
void simgp_8b_rsz_up_c(const uint8_t *src, uint8_t *scratch, int dw, int sw, int rows, int xq,
                       int xr, int src_stride);
void simgp_8b_rsz_up_mode1_c(const uint8_t *src, uint8_t *scratch, int dw, int sw, int rows,
                             int xq, int xr, int src_stride);
void simgp_8b_rsz_down_h_c(const uint8_t *scratch, uint8_t *dst, int w, int dst_stride, int dh,
                           int yq, int yr);
void simgp_8b_rsz_up_h_c(const uint8_t *scratch, uint8_t *dst, int w, int sh, int dh, int yq,
                         int yr, int dst_stride);
void simgp_8b_rsz_up_h_mode1_c(const uint8_t *scratch, uint8_t *dst, int w, int sh, int dh,
                               int yq, int yr, int dst_stride);
void simgp_8b_rsz_down_2x2_c(const uint8_t *src, uint8_t *dst, int w, int rows);
void simgp_8b_rsz_down_2x2_non_alignment_c(const uint8_t *src, uint8_t *dst, int dst_stride,
                                           int rows, int w);
void simgp_8b8b_rsz_down_2x2_c(const uint8_t *src, uint8_t *dst, int w, int rows);
void simgp_8b8b_rsz_down_2x2_non_alignment_c(const uint8_t *src, uint8_t *dst, int dst_stride,
                                             int rows, int w);
void simgp_8b_rsz_down_4x4_c(const uint8_t *src, uint8_t *dst, int w, int rows);
void simgp_8b_rsz_down_4x4_non_alignment_c(const uint8_t *src, uint8_t *dst, int dst_stride,
                                           int rows, int w);
void simgp_8b8b_rsz_down_4x4_c(const uint8_t *src, uint8_t *dst, int w, int rows);
void simgp_8b8b_rsz_down_4x4_non_alignment_c(const uint8_t *src, uint8_t *dst, int dst_stride,
                                             int rows, int w);
}

#endif
