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

using v2d = double __attribute__((vector_size(16)));
using v2i = int32_t __attribute__((vector_size(8)));

// d[31 - i] = d[351 - i] = s[i], i < 32, as doubles, two at a time
void put_rev32(const int32_t *s, double *d)
{
    for (int i = 0; i < 32; i += 2) {
        v2i t;
        memcpy(&t, s + i, sizeof t);
        const v2i r = {t[1], t[0]};
        const v2d x = __builtin_convertvector(r, v2d);
        memcpy(d + 30 - i, &x, sizeof x);
        memcpy(d + 350 - i, &x, sizeof x);
    }
}

// Hosts without NEON: the windows from the double delay line (the integer
// one is left as it was), the modulation two slots at a time in doubles (a
// refused slot by the reference).
void analysis_dbl(int32_t *pos, int bands, const int32_t *in, sbr_slot *X, double *delay_d)
{
    int p = *pos;
    for (int l = 0; l < kSbrSlots; l += 2) {
        int32_t u[2][64];
        for (int j = 0; j < 2; j++) {
            put_rev32(in + 32 * (l + j), delay_d + p);
            saacd_win_an_dbl(nullptr, delay_d + p, u[j]);
            p -= 32;
            if (p < 0)
                p = 288;
        }
        const int bad = saacd_ana_mod2_dbl(u[0], u[1], bands, &X[l], &X[l + 1]);
        for (int j = 0; j < 2; j++) {
            if (bad & (1 << j))
                saacd_ana_mod(u[j], bands, &X[l + j]);
            memset(X[l + j].v[bands], 0, sizeof(int32_t) * 2 * size_t(64 - bands));
        }
    }
    *pos = p;
}

void analysis_impl(bool direct, int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X,
                   double *delay_d)
{
    if (bands < 0)
        bands = 0;
    if (bands > 32)
        bands = 32;
    if (delay_d && !direct) {
        analysis_dbl(pos, bands, in, X, delay_d);
        return;
    }
    int p = *pos;
    for (int l = 0; l < kSbrSlots; l++) {
        const int32_t *s = in + 32 * l;
        for (int j = 0; j < 32; j++)
            delay[p + 31 - j] = delay[p + 351 - j] = s[j];
        int32_t u[64];
        saacd_win_an(delay + p, u);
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

// The slot at ring position f by the reference, both copies, as doubles.
void syn_mod_fallback(const sbr_slot &x, int bands, double *ring_d, int f)
{
    int32_t v[128];
    saacd_syn_mod(x, bands, v);
    for (int n = 0; n < 128; n++)
        ring_d[f + n] = ring_d[f + n + 1280] = v[n];
}

// Hosts without NEON, two slots at a time, on the double ring only (the
// integer one is left as it was): the second slot's modulation goes at once
// only to its copy outside the first slot's window (at f - 128 the upper
// copy overlaps it, at 1152 after f = 0 the lower one), the other copy
// after the first window.
void synthesis_dbl(int32_t *pos, int first, int end, int bands, const sbr_slot *X, int32_t *out, double *ring_d)
{
    int f = *pos;
    for (int l = first; l < end; l += 2) {
        const bool two = l + 1 < end;
        const int g = f ? f - 128 : 1152;
        // g + 1280 lies in [f, f + 1280) unless f = 0
        const int gw = f ? g : g + 1280, gc = f ? g + 1280 : g;
        const syn_out o[2] = {{nullptr, ring_d + f, nullptr, ring_d + f + 1280},
                              {nullptr, ring_d + gw, nullptr, nullptr}};
        const int bad = saacd_syn_mod2_dbl(&X[l + 2], two ? &X[l + 3] : nullptr, bands, o);
        if (bad & 1)
            syn_mod_fallback(X[l + 2], bands, ring_d, f);
        saacd_win_syn_dbl(nullptr, ring_d + f, out);
        out += 64;
        f = g;
        if (!two)
            break;
        if (bad & 2)
            syn_mod_fallback(X[l + 3], bands, ring_d, f);
        else
            memcpy(ring_d + gc, ring_d + gw, sizeof(double) * 128);
        saacd_win_syn_dbl(nullptr, ring_d + f, out);
        out += 64;
        f -= 128;
        if (f < 0)
            f = 1152;
    }
    *pos = f;
}

void synthesis_impl(bool direct, int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X,
                    int32_t *out, double *ring_d)
{
    if (bands < 0)
        bands = 0;
    if (bands > 64)
        bands = 64;
    if (ring_d && !direct) {
        synthesis_dbl(pos, first, end, bands, X, out, ring_d);
        return;
    }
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
        saacd_win_syn(ring + f, out);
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
