// AAC-ELD synthesis: the inverse transform of the low-delay frames, moved
// by L samples (the ELD phase), and the 4L-tap low-delay window over the
// current and the three previous frames.
#include "saacd_eld.h"

#include <string.h>

#include "saacd_ld.h"

namespace saacd {
namespace {

inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
inline int32_t neg(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }

}  // namespace

void saacd_itf_eld(int L, int32_t *spec, int32_t *scratch, int32_t *hist, bool pcm_scale)
{
    const int32_t *W = L == 480 ? saac_tbl_eld480_win : saac_tbl_eld512_win;
    const int nw = 15 * L / 4, q = L / 4;
    imdct_ld(L, spec, scratch);
    // u: the first 2L samples of the frame's ELD transform (the inverse MDCT
    // moved by L, negated; the next 2L are -u) at 128 times the standard's
    // scale (y is 256 or 480 times it)
    int32_t *u = scratch + 2 * L;
    for (int n = 0; n < 2 * L; n++) {
        const int32_t v = n >= L ? neg(scratch[n - L]) : scratch[n + L];
        u[n] = L == 512 ? (v >> 1) : int32_t((int64_t(v) * 572662306) >> 31);  // 4/15 in Q31
    }
    // out[m] = sum over the frame and the three before it (j) of
    // w[m + jL] x_j[m + jL + L/4]; the window's last L/4 taps are zero
    const int32_t *fr[4] = {u, hist, hist + 2 * L, hist + 4 * L};
    for (int m = 0; m < L; m++) {
        int64_t acc = 0;
        for (int j = 0, k = m; j < 4 && k < nw; j++, k += L) {
            const int n = k + q;
            const int32_t x = n < 2 * L ? fr[j][n] : neg(fr[j][n - 2 * L]);
            acc += (int64_t(x) * W[k]) >> 2;
        }
        if (!pcm_scale) {
            spec[m] = sat32(acc >> 28);
        } else {
            // the low-delay SBR banks take samples of the 16-bit range
            const int64_t v = acc >> 35;
            spec[m] = int32_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
        }
    }
    memmove(hist + 2 * L, hist, size_t(4 * L) * sizeof *hist);
    memcpy(hist, u, size_t(2 * L) * sizeof *hist);
}

}  // namespace saacd
