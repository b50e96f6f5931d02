// SBR QMF banks: 32-band complex analysis of the core signal and 64-band
// complex synthesis at twice the rate (ISO/IEC 14496-3 4.6.18.4).
//
// Scale: X = 32 times the standard's subband samples of the 16-bit signal;
// the core signal comes in as 512 times the sample value and leaves the
// synthesis the same way, saturated to 16 bits.
#include <string.h>

#include "saacd_sbr.h"
#include "saacd_sbr_fft.h"
#include "saacd_sbr_kernels.h"
#include "saacd_sbr_tables.h"

namespace saacd {

namespace {

inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

}  // namespace

namespace {

void analysis_impl(bool direct, int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X,
                   double *delay_d)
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
        int32_t u[64];
        if (delay_d) {
            for (int j = 0; j < 32; j++)
                delay_d[p + 31 - j] = delay_d[p + 351 - j] = s[j];
            saacd_win_an_dbl(delay + p, delay_d + p, u);
        } else {
            saacd_win_an(delay + p, u);
        }
        p -= 32;
        if (p < 0)
            p = 288;
        sbr_slot &o = X[l];
        if (direct) {
            for (int k = 0; k < bands; k++) {
                o.v[k][0] = sat32(sbr_dot_q16(u, sbr_ana_cos + 64 * k, 64) >> 18);
                o.v[k][1] = sat32(sbr_dot_q16(u, sbr_ana_sin + 64 * k, 64) >> 18);
            }
        } else {
            saacd_ana_mod(u, bands, &o);
        }
        memset(o.v[bands], 0, sizeof(int32_t) * 2 * size_t(64 - bands));
    }
    *pos = p;
}

void synthesis_impl(bool direct, int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X,
                    int32_t *out, double *ring_d)
{
    if (bands < 0)
        bands = 0;
    if (bands > 64)
        bands = 64;
    int f = *pos;
    for (int l = first; l < end; l++) {
        const sbr_slot &x = X[l + 2];
        if (direct) {
            for (int n = 0; n < 128; n++) {
                const int64_t acc = sbr_dot_q16(x.v[0], sbr_syn_mod + 128 * n, 2 * bands);
                ring[f + n] = ring[f + n + 1280] = sat32(acc >> 19);
            }
        } else {
            saacd_syn_mod(x, bands, ring + f);
            memcpy(ring + f + 1280, ring + f, sizeof(int32_t) * 128);
        }
        if (ring_d) {
            for (int n = 0; n < 128; n++)
                ring_d[f + n] = ring_d[f + n + 1280] = ring[f + n];
            saacd_win_syn_dbl(ring + f, ring_d + f, out);
        } else {
            saacd_win_syn(ring + f, out);
        }
        out += 64;
        f -= 128;
        if (f < 0)
            f = 1152;
    }
    *pos = f;
}

}  // namespace

void sbr_analysis(int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X, double *delay_d)
{
    analysis_impl(false, delay, pos, bands, in, X, delay_d);
}

void sbr_synthesis(int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X, int32_t *out,
                   double *ring_d)
{
    synthesis_impl(false, ring, pos, first, end, bands, X, out, ring_d);
}

void sbr_analysis_direct(int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X)
{
    analysis_impl(true, delay, pos, bands, in, X, nullptr);
}

void sbr_synthesis_direct(int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X,
                          int32_t *out)
{
    synthesis_impl(true, ring, pos, first, end, bands, X, out, nullptr);
}

}  // namespace saacd
