// Loop-filter kernels of the thumbnail HEVC decoder (H.265 8.7.2.5, 8.7.3):
// the luma and chroma deblocking of one 4-sample edge segment and the SAO
// band and edge offsets of one block, for 8-bit and 16-bit samples.
#pragma once

#include <cstddef>
#include <cstdint>

extern const uint8_t arac_tbl_df_beta[52];
extern const uint8_t arac_tbl_df_tc[54];

// Luma edge segment of 4 lines. p points at q0 of the first line; xs steps
// across the edge (1 for a vertical edge, the stride for a horizontal one),
// ls along it. no_p / no_q keep that side unmodified (PCM, bypass).
template <typename T>
void arac_df_luma(T *p, ptrdiff_t xs, ptrdiff_t ls, int beta, int tc, int no_p, int no_q, int bd);
// Chroma edge segment of n lines (bS 2).
template <typename T>
void arac_df_chroma(T *p, ptrdiff_t xs, ptrdiff_t ls, int n, int tc, int no_p, int no_q, int bd);

// SAO of a w x h block: src is the deblocked block (readable one sample
// around it where avail allows), dst the output. off[0..4] = SaoOffsetVal.
// avail bits: 0 left, 1 above, 2 above-right, 3 above-left, 4 below-left,
// 5 right, 6 below, 7 below-right.
template <typename T>
void arac_sao_eo(T *dst, ptrdiff_t dst_stride, const T *src, ptrdiff_t src_stride, int w, int h, int cls,
                 const int *off, int avail, int bd);
template <typename T>
void arac_sao_bo(T *dst, ptrdiff_t dst_stride, const T *src, ptrdiff_t src_stride, int w, int h, int band_pos,
                 const int *off, int bd);

// NEON forms (SIMDe off ARM), bit-exact with the scalar ones above
template <typename T>
void arac_sao_eo_neon(T *dst, ptrdiff_t dst_stride, const T *src, ptrdiff_t src_stride, int w, int h, int cls,
                      const int *off, int avail, int bd);
template <typename T>
void arac_sao_bo_neon(T *dst, ptrdiff_t dst_stride, const T *src, ptrdiff_t src_stride, int w, int h, int band_pos,
                      const int *off, int bd);
template <typename T>
void arac_df_luma_neon(T *p, ptrdiff_t xs, ptrdiff_t ls, int beta, int tc, int no_p, int no_q, int bd);
template <typename T>
void arac_df_chroma_neon(T *p, ptrdiff_t xs, ptrdiff_t ls, int n, int tc, int no_p, int no_q, int bd);
