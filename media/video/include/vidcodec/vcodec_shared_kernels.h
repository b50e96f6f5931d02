/* The H.263 module's border and SAD kernels under the prefixes of the
 * H.264 and VP8 codecs: the same functions as their s263_ names. */
#ifndef VIDCODEC_VCODEC_SHARED_KERNELS_H
#define VIDCODEC_VCODEC_SHARED_KERNELS_H

#include "vcodec.h"

/* Lets code of the two other codecs link picture border filling and block SAD under its own
   prefixes, with C linkage. The alias test in kernel_examples_test.cpp compares some of these
   addresses with the s263_ ones, so they have to remain second names of one function; a forwarding
   wrapper would fail it. */
VIDCODEC_BEGIN_DECLS

VIDCODEC_API void s264_expand_pic_edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride);
VIDCODEC_API void s264_expand_pic_edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride);
VIDCODEC_API void s264_expand_pic_edge_hor_l(const uint8_t *src_row, uint8_t *dst, int width, int rows);
/* Keeps the four-argument shape of the _l form, so one function pointer type fits both. */
VIDCODEC_API void s264_expand_pic_edge_hor_c(const uint8_t *src_row, uint8_t *dst, int width, int unused);
VIDCODEC_API void svp8_expand_frm_edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride);
VIDCODEC_API void svp8_expand_frm_edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride);
VIDCODEC_API void svp8_expand_frm_edge_hor_l(const uint8_t *src_row, uint8_t *dst, int width, int rows);
VIDCODEC_API void svp8_expand_frm_edge_hor_c(const uint8_t *src_row, uint8_t *dst, int width, int unused);
VIDCODEC_API int s264e_sad16x16(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);
VIDCODEC_API int s264e_sad8x8(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b);

VIDCODEC_END_DECLS

#endif
