// Kernels of the AAC synthesis filterbank: the radix-4 FFT stages behind
// the inverse MDCT and the windowing/overlap-add, as scalar references and
// NEON forms (the reference defines the result; both give identical values).
#pragma once

#include <stdint.h>

namespace saacd {

// Radix-4 twiddles and output orders of the 512- and 64-point FFTs: per group
// of four butterflies k..k+3 six rows of four words (sin t, cos t, sin 2t,
// cos 2t, sin 3t, cos 3t; t = 2 pi k / L', L' the points per group at that
// stage), stage after stage; the L' = 8 stage of the 512-point FFT keeps
// rows of two. rev_l[p] is the frequency of the pair at complex position
// 2p after the four radix-4 stages, rev_s[p] that of the quad at 4p.
struct fft_tables {
    int32_t tw_l[1020];
    int32_t tw_s[120];
    uint16_t rev_l[256];
    uint16_t rev_s[16];
};
const fft_tables &fft_tab();

// Twiddle product (x w + 2^30) >> 31 (w never -2^31).
inline int32_t mulr(int32_t x, int32_t w) { return int32_t((int64_t(x) * w + (int64_t(1) << 30)) >> 31); }

// The twiddle-free half of a radix-4 butterfly on the complex points a, b,
// c, d (32-bit wrapping): t0 = a + c, t1 = a - c, t2 = b + d, t3 = b - d.
struct rad4_sums {
    int32_t t0r, t0i, t1r, t1i, t2r, t2i, t3r, t3i;
    rad4_sums(const int32_t *a, const int32_t *b, const int32_t *c, const int32_t *d)
        : t0r(w(a[0], c[0], 1)), t0i(w(a[1], c[1], 1)), t1r(w(a[0], c[0], -1)), t1i(w(a[1], c[1], -1)),
          t2r(w(b[0], d[0], 1)), t2i(w(b[1], d[1], 1)), t3r(w(b[0], d[0], -1)), t3i(w(b[1], d[1], -1))
    {
    }
    // Outputs with the twiddles 1: y0 = t0 + t2, y1 = t1 - j t3, y2 = t0 - t2,
    // y3 = t1 + j t3 (any of them may alias the inputs).
    void store(int32_t *y0, int32_t *y1, int32_t *y2, int32_t *y3) const
    {
        y0[0] = w(t0r, t2r, 1);
        y0[1] = w(t0i, t2i, 1);
        y1[0] = w(t1r, t3i, 1);
        y1[1] = w(t1i, t3r, -1);
        y2[0] = w(t0r, t2r, -1);
        y2[1] = w(t0i, t2i, -1);
        y3[0] = w(t1r, t3i, -1);
        y3[1] = w(t1i, t3r, 1);
    }
    static int32_t w(int32_t x, int32_t y, int sign)
    {
        return int32_t(sign > 0 ? uint32_t(x) + uint32_t(y) : uint32_t(x) - uint32_t(y));
    }
};

// One radix-4 decimation-in-frequency stage over n complex points in groups
// of lp points (lp / 4 a multiple of 4), in place, unscaled.
void rad4_stage_ref(int32_t *x, int n, int lp, const int32_t *tw);
void rad4_stage_neon(int32_t *x, int n, int lp, const int32_t *tw);

// The 512-point forward FFT of the long inverse MDCT: the three radix-4
// stages in place in z, the last radix-4 stage (twiddles 1, -j and the
// eighth roots of unity, (v c + 2^30) >> 31 with c = cos(pi / 4)) and the
// radix-2 stage into Z (1024 words) in natural order; 32-bit wrapping sums.
void fft512(int32_t *z, int32_t *Z);
// The same in doubles (hosts without NEON), z left as it was: true when
// done; false, Z unspecified, when a stage's input could reach 2^28 in
// magnitude or a rounded product came within 2^-22 of a half (the reference
// then runs). Same values.
bool fft512_dbl(const int32_t *z, int32_t *Z);

// MDCT pre-twiddle into q complex points (q a multiple of 4), M(x, w) =
// (x w) >> 32, 32-bit wrapping sums: with xr = X[2k] << ls and
// xi = X[2q - 1 - 2k] << ls, z[2k] = -(M(xr, c[k]) + M(xi, s[k])) >> rs and
// z[2k + 1] = (M(xr, s[k]) - M(xi, c[k])) >> rs.
void pre_twiddle_ref(int q, int ls, int rs, const int32_t *X, const int32_t *c, const int32_t *s, int32_t *z);
void pre_twiddle_neon(int q, int ls, int rs, const int32_t *X, const int32_t *c, const int32_t *s, int32_t *z);

// Windowing and overlap-add, i < n (any n >= 0), M(x, w) = (x w) >> 32:
// wola: out[i] = sat(prev[i] + M(in[i], w[i]));
// rev_win: out[i] = M(in[i], w[n - 1 - i]);
// rev_wola: out[i] = sat(prev[i] + M(in[i], w[n - 1 - i])).
void wola_ref(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out);
void wola_neon(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out);
void rev_win_ref(int n, const int32_t *w, const int32_t *in, int32_t *out);
void rev_win_neon(int n, const int32_t *w, const int32_t *in, int32_t *out);
void rev_wola_ref(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out);
void rev_wola_neon(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out);

// The vector forms where NEON is native; elsewhere (NEON emulated) the
// references are faster.
#if defined(__ARM_NEON)
inline void rad4_stage(int32_t *x, int n, int lp, const int32_t *tw) { rad4_stage_neon(x, n, lp, tw); }
inline void pre_twiddle_k(int q, int ls, int rs, const int32_t *X, const int32_t *c, const int32_t *s, int32_t *z)
{
    pre_twiddle_neon(q, ls, rs, X, c, s, z);
}
inline void wola(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    wola_neon(n, w, in, prev, out);
}
inline void rev_win(int n, const int32_t *w, const int32_t *in, int32_t *out) { rev_win_neon(n, w, in, out); }
inline void rev_wola(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    rev_wola_neon(n, w, in, prev, out);
}
#else
inline void rad4_stage(int32_t *x, int n, int lp, const int32_t *tw) { rad4_stage_ref(x, n, lp, tw); }
inline void pre_twiddle_k(int q, int ls, int rs, const int32_t *X, const int32_t *c, const int32_t *s, int32_t *z)
{
    pre_twiddle_ref(q, ls, rs, X, c, s, z);
}
inline void wola(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    wola_ref(n, w, in, prev, out);
}
inline void rev_win(int n, const int32_t *w, const int32_t *in, int32_t *out) { rev_win_ref(n, w, in, out); }
inline void rev_wola(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    rev_wola_ref(n, w, in, prev, out);
}
#endif

}  // namespace saacd
