// Low-delay SBR QMF banks (AAC-ELD with LD-SBR): 32-band analysis with a
// 320-tap window and 64-band synthesis with a 640-tap window, each through a
// DCT-IV/DST-IV pair; the transforms and kernels behind them.
#pragma once

#include <stdint.h>

#include "saacd_sbr.h"

namespace saacd {

constexpr int kSbrLdHist = 2;   // slots carried over in low-delay mode

extern const int16_t saac_sbrld_qmf_win320tbl[320];
extern const int32_t saac_sbrld_qmf_win640tbl[640];   // products >> 16
extern const int32_t saac_sbrld_qmf_win640t[640];     // the same by product: [10][64]
extern const int32_t saac_sbrld_qmf_cos32tbl[32], saac_sbrld_qmf_sin32tbl[32];   // Q15
extern const int32_t saac_sbrld_qmf_cos64tbl[64], saac_sbrld_qmf_sin64tbl[64];
extern const int32_t dct32_prefac_re[16], dct32_prefac_im[16];   // Q31
extern const int32_t dct64_prefac_re[32], dct64_prefac_im[32];
extern const int32_t dct32_postfac_re_im[32], dct64_postfac_re_im[64];
extern const int32_t fft16_twiddle[16], fft32_twiddle[32];

// Forward complex FFT in place over interleaved (re, im) int32:
// fft_16point gives DFT/4, fft_32point DFT/8. Sums wrap.
void fft_16point(int32_t *x);
void fft_32point(int32_t *x);

// In place: a becomes DCT-IV(a)/N, b DST-IV(b)/N (N = 32 or 64), within two
// least significant bits.
void saacd_dct_dst_32p_prestg(int32_t *a, int32_t *b);
void saacd_dct32_after_fft(int32_t *a);
void saacd_dst32_after_fft(int32_t *b);
void saacd_dct4_dst4_32P(int32_t *a, int32_t *b);
void saacd_dct_dst_64p_prestg(int32_t *a, int32_t *b);
void saacd_dct64_after_fft(int32_t *a);
void saacd_dst64_after_fft(int32_t *b);
void saacd_dct4_dst4_64P(int32_t *a, int32_t *b);

// Bank stages of one slot. delay: 320 samples, oldest first, the slot's 32
// new ones already at 288..319; t: 64 windowed values. The window sums run
// in 64 bits and the fold saturates to 32 bits.
void saacd_sbranalqmf_windowing_ref(const int32_t *delay, int64_t *t);
void saacd_sbranalqmf_windowing_neon(const int32_t *delay, int64_t *t);
void saacd_sbranalqmf_preproc(const int64_t *t, int32_t *a, int32_t *b);
void saacd_sbranalqmf_postproc(const int32_t *a, const int32_t *b, sbr_slot *slot);
void saacd_sbrsynthqmf_preproc(const sbr_slot *slot, int32_t *c, int32_t *s);
void saacd_sbrsynthqmf_postproc(int32_t *c, int32_t *s);
// state: the nine partial sums of the 64 output samples, [9][64]; writes 64
// samples at out.
void saacd_sbrsynthqmf_windowing_ref(int32_t *state, const int32_t *a, const int32_t *b, int32_t *out);
void saacd_sbrsynthqmf_windowing_neon(int32_t *state, const int32_t *a, const int32_t *b, int32_t *out);
#if defined(__ARM_NEON)
inline void saacd_sbranalqmf_windowing(const int32_t *delay, int64_t *t) { saacd_sbranalqmf_windowing_neon(delay, t); }
inline void saacd_sbrsynthqmf_windowing(int32_t *state, const int32_t *a, const int32_t *b, int32_t *out)
{
    saacd_sbrsynthqmf_windowing_neon(state, a, b, out);
}
#else
inline void saacd_sbranalqmf_windowing(const int32_t *delay, int64_t *t) { saacd_sbranalqmf_windowing_ref(delay, t); }
inline void saacd_sbrsynthqmf_windowing(int32_t *state, const int32_t *a, const int32_t *b, int32_t *out)
{
    saacd_sbrsynthqmf_windowing_ref(state, a, b, out);
}
#endif

// Banks over the frame's slots (s->qmf_slots: 16, or 15 for 480-sample
// frames). Analysis: 32 samples a slot from time into bands 0-31 of matrix
// indices 2..slots+1 of f->X (bands 32-63 zeroed), delay line in the first
// 320 words of s->ana[ch]. Synthesis: all 64 bands of the same indices, 64
// samples a slot at out (unsaturated; 4 times the analysis input's scale),
// partial sums in s->syn[ch].
void saacld_sbr_anal(int ch, const int32_t *time, saacd_sbr *s, saacd_sbr_frame *f);
void saacld_sbr_synth(int ch, saacd_sbr *s, const saacd_sbr_frame *f, int32_t *out);

}  // namespace saacd
