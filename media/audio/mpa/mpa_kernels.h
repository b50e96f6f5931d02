// Vector kernels of the MPEG audio decoder and their scalar references
// (the reference defines the result; both give identical values).
#ifndef AUDCODEC_MPA_KERNELS_H
#define AUDCODEC_MPA_KERNELS_H

#include <stdint.h>

namespace mpa {

// Windowing of one slot: out[18 j] = sat32(sum_n v[j][pos + n] * d[16 j + n] >> 23),
// j = 0..31, n = 0..15 (v rows of 32, d Q30).
void smp123d_sf_wndowing_ref(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out);
void smp123d_sf_wndowing_neon(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out);
// The same sums in double precision over a ring of 16 values stored once,
// rows 0..16 only: row 32 - j (j = 1..15) holds the values of row j, the
// same where written by odd slots and negated where written by even ones
// ((r - pos) even), and that sign is in the taps. out[18 j] = sat32(sum_r
// v[j'][r] * d[32 j + 16 - pos + r] >> 9) with j' = min(j, 32 - j), d in
// Q16 with each row twice (smp123d_tbl_sf_window_f64, or any taps below
// 2^17). Every product and partial sum is an integer below 2^52, so the
// result equals the reference's on the same values. For hosts without
// NEON, where two double lanes beat one 64-bit multiply.
void smp123d_sf_wndowing_f64(const double (*v)[16], int pos, const double *d, int32_t *out);

// The stores of one slot's matrixing values x (Q24) into that ring, clipped
// to +-2^27: even[j][pos] = x[16 + j], odd[j][pos] = -x[16 - j] (j < 16),
// even[16][pos] = 0, odd[16][pos] = -x[0]. The vector form (SSE2 on x86,
// which the decoder uses there) gives the reference's values.
void smp123d_sf_put_f64_ref(double (*even)[16], double (*odd)[16], int pos, const int32_t x[32]);
void smp123d_sf_put_f64(double (*even)[16], double (*odd)[16], int pos, const int32_t x[32]);

#if defined(__ARM_NEON)
constexpr bool kSynthF64 = false;
#else
constexpr bool kSynthF64 = true;
#endif

// An upper bound of the magnitudes |v[k]|, k = 0..n-1 (their OR; 2^31 for
// INT32_MIN), for the decoder's range checks. The vector forms (NEON; SSE2
// on x86, which smp123d_mag_bound uses there) give the reference's value.
uint32_t smp123d_mag_bound_ref(const int32_t *v, int n);
uint32_t smp123d_mag_bound_neon(const int32_t *v, int n);
uint32_t smp123d_mag_bound(const int32_t *v, int n);

// 36-point IMDCT core: the 18 distinct outputs y[r] (r = 0..8 give
// U[9 + r], r = 9..17 give -U[17 - r]) of the 18-point DCT-IV
// U[m] = sum_k x[k] cos(pi (2m + 1)(2k + 1) / 72), through a 9-point complex
// DFT. Inputs above 2^27 are scaled down first so nothing overflows.
void smp123d_imdct36_core(const int32_t *x, int32_t *y);
// The same for inputs known to be below 2^27 in magnitude (no check).
void smp123d_imdct36_core_small(const int32_t *x, int32_t *y);

// 36-point IMDCT of 18 values x, windowed with window row win (36 Q31), the
// first half added to the overlap s and written to o, the second half left
// in s for the next granule. level 0: any input; 1: inputs below 2^27 (no
// range check); 2: inputs below 2^26 and overlap below 2^30, so that the
// products (below 2^30) and the overlap sums stay within 32 bits without
// saturation (same values).
void smp123d_imdct36_wo(int level, const int32_t *x, const int32_t *win, int32_t *o, int32_t *s);

// Three 12-point IMDCTs of the interleaved windows x[3 k + w] (k = 0..5),
// each y[r] = sat32(sum_k x[3 k + w] tbl_imdct12_cos[6 r + k] >> 26),
// unfolded to 12, windowed and overlapped (saturating) into out[6..29]; the
// rest of out is zero. The reference takes the 36 products; the fast form
// gives the same values from 14 (the table's symmetries, the exact sums
// doubled); _small for inputs below 2^27 in magnitude (sums in 32 bits).
void smp123d_imdct12_ref(const int32_t *x, int32_t out[36]);
void smp123d_imdct12(const int32_t *x, int32_t out[36]);
void smp123d_imdct12_small(const int32_t *x, int32_t out[36]);

// Matrixing of four consecutive slots at once (one per lane): X[m][i] is
// smp123d_sf_dct64(area + i, .)[m], i = 0..3. small: every input below 2^28
// in magnitude (no input clip, no saturation; the same values).
void smp123d_sf_dct64x4_ref(const int32_t *area, int32_t X[32][4]);
void smp123d_sf_dct64x4_neon(const int32_t *area, int32_t X[32][4], bool small);

#if defined(__SSE2__)
// The same for inputs below 2^28 in magnitude on x86 (SSE2: 64-bit signed
// products from unsigned ones), slot-major: clipping x[i][m] to +-2^27
// gives smp123d_sf_dct64(area + i, .)[m]; unclipped for the double stores,
// which clip.
void smp123d_sf_dct64x4_sse2(const int32_t *area, int32_t x[4][32]);
#endif

// smp123d_imdct36_core_small of four subbands x + 18 l (l = 0..3) at once,
// one per lane: Y[r][l]. Inputs below 2^27 in magnitude.
void smp123d_imdct36_core_x4_ref(const int32_t *x, int32_t Y[18][4]);
void smp123d_imdct36_core_x4_neon(const int32_t *x, int32_t Y[18][4]);
#if defined(__SSE2__)
// The same in SSE2 (offset unsigned products) for x86.
void smp123d_imdct36_core_x4_sse2(const int32_t *x, int32_t Y[18][4]);
#endif

// The window and overlap step of smp123d_imdct36_wo over core outputs
// y[stride r], r = 0..17 (level 1 or 2 as there).
void smp123d_imdct36_wo_y(int level, const int32_t *y, int stride, const int32_t *win, int32_t *o, int32_t *s);

// The vector forms where NEON is native; elsewhere (NEON emulated) the
// references are faster.
#if defined(__ARM_NEON)
inline void smp123d_sf_wndowing(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out)
{
    smp123d_sf_wndowing_neon(v, pos, d, out);
}
#else
inline void smp123d_sf_wndowing(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out)
{
    smp123d_sf_wndowing_ref(v, pos, d, out);
}
#endif

}  // namespace mpa

#endif
