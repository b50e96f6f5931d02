// Parametric stereo kernels: the mixing of one band over a run of slots and
// the three-link all-pass decorrelator, each with its scalar reference (the
// reference defines the result; both forms give identical values).
#pragma once

#include <stdint.h>

namespace saacd {

// For each of n slots: h += dh (eight words: h11 h12 h21 h22 real, then
// imaginary, Q28), then with the direct sample l and decorrelated r:
// l := H11 l + H21 r, r := H12 l + H22 r (complex), each component a sum of
// four 64-bit products rounded by 2^28 and saturated. l and r advance by
// stride int32 words a slot; h is left at its last value.
void ps_gen_stereo_ref(int stride, int n, const int32_t dh[8], int32_t h[8], int32_t *l, int32_t *r);
void ps_gen_stereo_neon(int stride, int n, const int32_t dh[8], int32_t h[8], int32_t *l, int32_t *r);

// 32 slots of one band: in[t] (complex, the input delayed by two slots)
// times the fractional-delay phasor phi (Q30), through the links of delay
// 3, 4, 5 with phasors qf (Q30) and gains a(m)*slope (slope Q31); the
// result times gain[t] (Q16, at most 1.0) to out (stride int32 words a slot).
// ap holds the last five values of each link line. Every product is
// rounded to 32 bits with saturation, sums and differences saturate.
void ps_decorrelate_ref(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                        const int32_t *gain, int32_t slope, int32_t *out, int stride);
void ps_decorrelate_neon(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                         const int32_t *gain, int32_t slope, int32_t *out, int stride);

// True when no value of a decorrelator run over these inputs, lines and
// phasors can leave the 32-bit range (every input and line component below
// 2^25, phasors of unit magnitude): the run needs no saturation.
bool ps_decorrelator_bounded(const int32_t (*in)[2], const int32_t ap[3][5][2], const int32_t phi[2],
                             const int32_t qf[3][2]);

// Up to two bounded bands of ps_decorrelate_ref at once in doubles (hosts
// without NEON), band j from in[j], ap[j], ... Every rounding step is taken
// on the double value; a band where one came too close to a half to decide
// is refused (bit j of the result set, nothing of it written) and is left
// to ps_decorrelate_ref. Otherwise the same values.
struct ps_decor_band {
    const int32_t (*in)[2];
    int32_t (*ap)[5][2];
    const int32_t *phi;
    const int32_t (*qf)[2];
    const int32_t *gain;
    int32_t slope;
    int32_t *out;
    int stride;
};
int ps_decorrelate2_dbl(const ps_decor_band *b, int n);

#if defined(__ARM_NEON)
inline void ps_gen_stereo(int stride, int n, const int32_t dh[8], int32_t h[8], int32_t *l, int32_t *r)
{
    ps_gen_stereo_neon(stride, n, dh, h, l, r);
}
#else
inline void ps_gen_stereo(int stride, int n, const int32_t dh[8], int32_t h[8], int32_t *l, int32_t *r)
{
    ps_gen_stereo_ref(stride, n, dh, h, l, r);
}
#endif
#if defined(__ARM_NEON)
inline void ps_decorrelate(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                           const int32_t *gain, int32_t slope, int32_t *out, int stride)
{
    ps_decorrelate_neon(in, ap, phi, qf, gain, slope, out, stride);
}
#else
inline void ps_decorrelate(const int32_t (*in)[2], int32_t ap[3][5][2], const int32_t phi[2], const int32_t qf[3][2],
                           const int32_t *gain, int32_t slope, int32_t *out, int stride)
{
    ps_decorrelate_ref(in, ap, phi, qf, gain, slope, out, stride);
}
#endif

}  // namespace saacd
