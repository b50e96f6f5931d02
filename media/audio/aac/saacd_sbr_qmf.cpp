// SBR QMF banks: 32-band complex analysis of the core signal and 64-band
// complex synthesis at twice the rate (ISO/IEC 14496-3 4.6.18.4).
//
// Scale: X = 32 times the standard's subband samples of the 16-bit signal;
// the core signal comes in as 512 times the sample value and leaves the
// synthesis the same way, saturated to 16 bits.
#include <string.h>

#include "saacd_sbr.h"
#include "saacd_sbr_kernels.h"
#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

// Products keep 15 fraction bits; sums of up to 128 of them stay in 64 bits.
inline int64_t mulq16(int32_t a, int32_t b) { return (int64_t(a) * b) >> 16; }

inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

}  // namespace

void sbr_analysis(int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X)
{
    if (bands < 0)
        bands = 0;
    if (bands > 32)
        bands = 32;
    int p = *pos;
    for (int l = 0; l < kSbrSlots; l++) {
        const int32_t *s = in + 32 * l;
        for (int j = 0; j < 32; j++)
            delay[p + 31 - j] = delay[p + 351 - j] = s[j];
        const int32_t *x = delay + p;
        int32_t u[64];
        for (int n = 0; n < 64; n++) {
            int64_t acc = 0;
            for (int j = 0; j < 5; j++)
                acc += mulq16(x[n + 64 * j], sbr_qmf_c[2 * (n + 64 * j)]);
            u[n] = sat32(acc >> 15);
        }
        p -= 32;
        if (p < 0)
            p = 288;
        sbr_slot &o = X[l];
        for (int k = 0; k < bands; k++) {
            o.v[k][0] = sat32(sbr_dot_q16(u, sbr_ana_cos + 64 * k, 64) >> 18);
            o.v[k][1] = sat32(sbr_dot_q16(u, sbr_ana_sin + 64 * k, 64) >> 18);
        }
        memset(o.v[bands], 0, sizeof(int32_t) * 2 * size_t(64 - bands));
    }
    *pos = p;
}

void sbr_synthesis(int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X, int32_t *out)
{
    if (bands < 0)
        bands = 0;
    if (bands > 64)
        bands = 64;
    int f = *pos;
    for (int l = first; l < end; l++) {
        const sbr_slot &x = X[l + 2];
        for (int n = 0; n < 128; n++) {
            const int64_t acc = sbr_dot_q16(x.v[0], sbr_syn_mod + 128 * n, 2 * bands);
            ring[f + n] = ring[f + n + 1280] = sat32(acc >> 19);
        }
        const int32_t *v = ring + f;
        for (int n = 0; n < 64; n++) {
            int64_t acc = 0;
            for (int i = 0; i < 5; i++) {
                acc += mulq16(v[256 * i + n], sbr_qmf_c[128 * i + n]);
                acc += mulq16(v[256 * i + 192 + n], sbr_qmf_c[128 * i + 64 + n]);
            }
            int64_t y = acc >> 22;
            y = y > 32767 ? 32767 : y < -32768 ? -32768 : y;
            *out++ = int32_t(y * 512);
        }
        f -= 128;
        if (f < 0)
            f = 1152;
    }
    *pos = f;
}

}  // namespace saacd
