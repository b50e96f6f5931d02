// ER AAC ELD (object type 39): low-delay synthesis filterbank of 512- and
// 480-sample frames.
#pragma once

#include <stdint.h>

namespace saacd {

// Window coefficients in Q30, 15L/4 of them (the rest are zero).
extern const int32_t saac_tbl_eld512_win[1920];
extern const int32_t saac_tbl_eld480_win[1800];

// Words of history one channel keeps between frames.
constexpr int kEldHist = 3 * 1024;

// One channel of L = 512 or 480 coefficients in spec: the L time samples
// into spec, 128 times the standard's output (as the low-delay frames), or
// with pcm_scale (ahead of low-delay SBR) the output itself limited to the
// 16-bit range. hist: kEldHist words (zero at the start of a stream);
// scratch: 2048 words.
void saacd_itf_eld(int L, int32_t *spec, int32_t *scratch, int32_t *hist, bool pcm_scale);

}  // namespace saacd
