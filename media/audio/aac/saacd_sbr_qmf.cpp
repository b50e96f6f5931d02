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

// Products keep 15 fraction bits; sums of up to 128 of them stay in 64 bits.
inline int64_t mulq16(int32_t a, int32_t b) { return (int64_t(a) * b) >> 16; }

inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Real and imaginary part of (ar + i ai)(c + i s), Q31 factor, rounded.
inline int32_t rot_re(int32_t ar, int32_t ai, const int32_t *cs)
{
    return sat32((int64_t(ar) * cs[0] - int64_t(ai) * cs[1] + (int64_t(1) << 30)) >> 31);
}
inline int32_t rot_im(int32_t ar, int32_t ai, const int32_t *cs)
{
    return sat32((int64_t(ar) * cs[1] + int64_t(ai) * cs[0] + (int64_t(1) << 30)) >> 31);
}

// X(k) = sum of u(n) exp(i pi (k + 1/2)(2n - 1/2) / 64) / 8, k < bands:
// exp(-i pi (k + 1/2) / 128) times the 64-point inverse DFT of
// u(n) exp(i pi n / 64).
void ana_modulate(const int32_t *u, int bands, sbr_slot *o)
{
    int32_t y[128];
    for (int n = 0; n < 64; n++) {
        y[2 * n] = rot_re(u[n], 0, sbr_ana_pre + 2 * n);
        y[2 * n + 1] = rot_im(u[n], 0, sbr_ana_pre + 2 * n);
    }
    sbr_ifft64(y, 3);
    for (int k = 0; k < bands; k++) {
        o->v[k][0] = rot_re(y[2 * k], y[2 * k + 1], sbr_ana_post + 2 * k);
        o->v[k][1] = rot_im(y[2 * k], y[2 * k + 1], sbr_ana_post + 2 * k);
    }
}

// v(n) = Re sum over k < bands of X(k) exp(i pi (k + 1/2)(2n - 255) / 128) / 16,
// n < 128: even n from the inverse DFT of X(k) exp(-255 i pi (k + 1/2) / 128),
// odd n from that of the same times exp(2 pi i k / 128); then exp(i pi n / 128).
void syn_modulate(const sbr_slot &x, int bands, int32_t *v)
{
    int32_t e[128], od[128];
    for (int k = 0; k < bands; k++) {
        e[2 * k] = rot_re(x.v[k][0], x.v[k][1], sbr_syn_pre_e + 2 * k);
        e[2 * k + 1] = rot_im(x.v[k][0], x.v[k][1], sbr_syn_pre_e + 2 * k);
        od[2 * k] = rot_re(x.v[k][0], x.v[k][1], sbr_syn_pre_o + 2 * k);
        od[2 * k + 1] = rot_im(x.v[k][0], x.v[k][1], sbr_syn_pre_o + 2 * k);
    }
    memset(e + 2 * bands, 0, sizeof(int32_t) * size_t(128 - 2 * bands));
    memset(od + 2 * bands, 0, sizeof(int32_t) * size_t(128 - 2 * bands));
    sbr_ifft64(e, 4);
    sbr_ifft64(od, 4);
    for (int m = 0; m < 64; m++) {
        v[2 * m] = rot_re(e[2 * m], e[2 * m + 1], sbr_syn_post + 4 * m);
        v[2 * m + 1] = rot_re(od[2 * m], od[2 * m + 1], sbr_syn_post + 4 * m + 2);
    }
}

}  // namespace

namespace {

void analysis_impl(bool direct, int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X)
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
        if (direct) {
            for (int k = 0; k < bands; k++) {
                o.v[k][0] = sat32(sbr_dot_q16(u, sbr_ana_cos + 64 * k, 64) >> 18);
                o.v[k][1] = sat32(sbr_dot_q16(u, sbr_ana_sin + 64 * k, 64) >> 18);
            }
        } else if (bands > 0) {
            ana_modulate(u, bands, &o);
        }
        memset(o.v[bands], 0, sizeof(int32_t) * 2 * size_t(64 - bands));
    }
    *pos = p;
}

void synthesis_impl(bool direct, int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X,
                    int32_t *out)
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
            int32_t v[128];
            syn_modulate(x, bands, v);
            memcpy(ring + f, v, sizeof v);
            memcpy(ring + f + 1280, v, sizeof v);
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

}  // namespace

void sbr_analysis(int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X)
{
    analysis_impl(false, delay, pos, bands, in, X);
}

void sbr_synthesis(int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X, int32_t *out)
{
    synthesis_impl(false, ring, pos, first, end, bands, X, out);
}

void sbr_analysis_direct(int32_t *delay, int32_t *pos, int bands, const int32_t *in, sbr_slot *X)
{
    analysis_impl(true, delay, pos, bands, in, X);
}

void sbr_synthesis_direct(int32_t *ring, int32_t *pos, int first, int end, int bands, const sbr_slot *X,
                          int32_t *out)
{
    synthesis_impl(true, ring, pos, first, end, bands, X, out);
}

}  // namespace saacd
