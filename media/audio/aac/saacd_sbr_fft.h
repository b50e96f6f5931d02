// Fast modulation of the SBR QMF banks: pre-twiddle, 32-point complex FFT
// and post-twiddle in fixed point, in block floating point per slot.
//
// Complex products are rounded once, (ar c - ai s + 2^30) >> 31, the 8-point
// butterflies' sqrt(1/2) products as NEON's vqrdmulh; sums wrap. The slot is
// taken to 25 (analysis) or 24 (synthesis) magnitude bits first, which keeps
// every sum of the transform below 2^31; the shift is undone with rounding
// and saturation in the post-twiddle.
// The references define the results; the NEON forms give identical values.
#pragma once

#include <stdint.h>

namespace saacd {

struct sbr_slot;

extern const int32_t sbr_tw_pre[64];        // (cos, sin) pairs, Q31
extern const int32_t sbr_tw_ana_even[32];
extern const int32_t sbr_tw_ana_odd[32];
extern const int32_t sbr_tw_syn_post[64];
extern const int32_t sbr_tw_fft32[48];

// Forward 32-point FFT (exp(-2 pi i n k / 32)), unscaled, in place over
// interleaved complex values given in bit-reversed order (x[i] holds sample
// bitrev5(i)); the output is in natural order. Inputs of complex magnitude
// up to 2^24.5 never wrap.
void sbr_fft32_ref(int32_t *x);

// Analysis: X(k) = (1/8) sum over n < 64 of u(n) exp(i pi (k + 1/2)(2n - 1/2) / 64)
// for k < bands (at most 32), into o->v[k]; the other bands are not written.
void saacd_ana_mod_ref(const int32_t *u, int bands, sbr_slot *o);
void saacd_ana_mod_neon(const int32_t *u, int bands, sbr_slot *o);

// Synthesis: v(n) = (1/16) Re sum over k < bands of X(k) exp(i pi (k + 1/2)(2n - 255) / 128),
// n < 128, bands at most 64 (the slot's bands from `bands` on are not read).
void saacd_syn_mod_ref(const sbr_slot &x, int bands, int32_t *v);
void saacd_syn_mod_neon(const sbr_slot &x, int bands, int32_t *v);

// The same modulations in doubles for hosts without NEON, two slots at a
// time (the second pointer may be null: one slot). A slot whose rounding
// steps came too close to a half to decide is refused: nothing of it is
// written, and bit j of the result is set for slot j. Otherwise the same
// values as the references. The synthesis writes v(n) at out[j].v[n] and
// as doubles at out[j].vd[n], and again at v2 and vd2 when they are given
// (the integers only where v, v2 are not null).
struct syn_out {
    int32_t *v;
    double *vd;
    int32_t *v2;
    double *vd2;
};
int saacd_ana_mod2_dbl(const int32_t *u0, const int32_t *u1, int bands, sbr_slot *o0, sbr_slot *o1);
int saacd_syn_mod2_dbl(const sbr_slot *x0, const sbr_slot *x1, int bands, const syn_out out[2]);

#if defined(__ARM_NEON)
inline void saacd_ana_mod(const int32_t *u, int bands, sbr_slot *o) { saacd_ana_mod_neon(u, bands, o); }
inline void saacd_syn_mod(const sbr_slot &x, int bands, int32_t *v) { saacd_syn_mod_neon(x, bands, v); }
#else
inline void saacd_ana_mod(const int32_t *u, int bands, sbr_slot *o) { saacd_ana_mod_ref(u, bands, o); }
inline void saacd_syn_mod(const sbr_slot &x, int bands, int32_t *v) { saacd_syn_mod_ref(x, bands, v); }
#endif

}  // namespace saacd
