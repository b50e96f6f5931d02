// Reconstruction kernels of the thumbnail HEVC decoder: inverse transforms,
// transform skip, residual add and intra prediction, for 8-bit (uint8_t)
// and high bit depth (uint16_t) pictures. Scalar references; the kernel
// table points at these.
#pragma once

#include <cstddef>
#include <cstdint>

// 32x32 DCT matrix of H.265 (8.6.4.2); rows 0..31, columns 0..31
extern const int8_t arac_tbl_tr32[32][32];
extern const uint8_t arac_tbl_intra_422[35];
extern const int8_t arac_tbl_intra_angle[35];
extern const int16_t arac_tbl_intra_inv_angle[35];

// Inverse DCT of an n x n block (n = 4..32) of dequantised coefficients
// (raster order); only the top-left cols x rows coefficients may be non-zero.
// Writes the residual (raster, n x n) for a picture of bit depth bd.
void arac_itrans_dct(const int16_t *coef, int16_t *res, int log2n, int cols, int rows, int bd);
// Inverse DST of a 4x4 luma intra block.
void arac_itrans_dst(const int16_t *coef, int16_t *res, int bd);
// Transform skip (4x4 .. 32x32).
void arac_itrans_skip(const int16_t *coef, int16_t *res, int log2n, int bd);
// DC-only shortcut of the DCT: every residual equals the DC's.
void arac_itrans_dc(const int16_t *coef, int16_t *res, int log2n, int bd);

// dst = clip(dst + res), n x n
template <typename T> void arac_recon(T *dst, ptrdiff_t stride, const int16_t *res, int n, int bd);

// NEON forms (SIMDe off ARM), bit-exact with the scalar ones
void arac_itrans_dct_neon(const int16_t *coef, int16_t *res, int log2n, int cols, int rows, int bd);
void arac_itrans_dst_neon(const int16_t *coef, int16_t *res, int bd);
void arac_itrans_skip_neon(const int16_t *coef, int16_t *res, int log2n, int bd);
void arac_recon_8_neon(uint8_t *dst, ptrdiff_t stride, const int16_t *res, int n, int bd);
void arac_recon_16_neon(uint16_t *dst, ptrdiff_t stride, const int16_t *res, int n, int bd);

void arac_ipred_8_neon(uint8_t *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge,
                       int bd);
void arac_ipred_16_neon(uint16_t *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge,
                        int bd);

typedef void (*arac_itrans_fn)(const int16_t *coef, int16_t *res, int log2n, int cols, int rows, int bd);
typedef void (*arac_dst_fn)(const int16_t *coef, int16_t *res, int bd);
typedef void (*arac_skip_fn)(const int16_t *coef, int16_t *res, int log2n, int bd);
typedef void (*arac_recon8_fn)(uint8_t *dst, ptrdiff_t stride, const int16_t *res, int n, int bd);
typedef void (*arac_recon16_fn)(uint16_t *dst, ptrdiff_t stride, const int16_t *res, int n, int bd);

// Intra prediction of an n x n block. top[-1..2n-1] and left[-1..2n-1]
// hold the (substituted, filtered) references, top[-1] == left[-1] the
// corner. edge: the luma boundary filters of DC, 10 and 26 apply.
template <typename T>
void arac_ipred(T *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge, int bd);

// Reference filtering on the linear array ref[0..4n] (bottom-left to
// top-right, corner at 2n): [1 2 1], or the strong bilinear form of 32x32.
void arac_ipred_smooth(const int *ref, int *out, int n);
void arac_ipred_strong(const int *ref, int *out, int n);
