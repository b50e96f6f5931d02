// ER AAC low-delay filterbank: inverse MDCT of 512 or 480 coefficients
// (a 256- or 240-point complex DFT between twiddles), sine and low-overlap
// windows, overlap-add; the low-delay band tables.
#include "saacd_ld.h"

#include <math.h>
#include <string.h>

namespace saacd {

namespace {

// ISO/IEC 14496-3 band offsets for 512- and 480-line frames
const uint16_t kSwb512_48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,
                               52,  56,  60,  68,  76,  84,  92,  100, 112, 124, 136, 148, 164,
                               184, 208, 236, 268, 300, 332, 364, 396, 428, 460, 512};
const uint16_t kSwb512_32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,
                               52,  56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 160, 176,
                               192, 212, 236, 260, 288, 320, 352, 384, 416, 448, 480, 512};
const uint16_t kSwb512_24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  80,
                               92,  104, 120, 140, 164, 192, 224, 256, 288, 320, 352, 384, 416, 448, 480, 512};
const uint16_t kSwb480_48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,
                               48,  52,  56,  64,  72,  80,  88,  96,  108, 120, 132, 144,
                               156, 172, 188, 212, 240, 272, 304, 336, 368, 400, 432, 480};
const uint16_t kSwb480_32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,
                               52,  56,  60,  64,  72,  80,  88,  96,  104, 112, 124, 136, 148,
                               164, 180, 200, 224, 256, 288, 320, 352, 384, 416, 448, 480};
const uint16_t kSwb480_24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68, 80,
                               92,  104, 120, 140, 164, 192, 224, 256, 288, 320, 352, 384, 416, 448, 480};

// N ascending offsets delimit N - 1 bands, so the 32 entries of kSwb512_24 give 31. Taking the
// array by reference keeps the count tied to the table.
template <size_t N>
constexpr uint8_t bands(const uint16_t (&)[N])
{
    return uint8_t(N - 1);
}

// High word of the 64-bit product: with w in Q31 the result is x * w / 2, rounded down. Each pass
// through M therefore costs a factor of two, which the filterbank's shift counts make up for.
inline int32_t M(int32_t x, int32_t w) { return int32_t((int64_t(x) * w) >> 32); }
inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
// The left shift goes through unsigned and drops high bits silently, so the caller must have made
// sure of the headroom. A negative s shifts right arithmetically.
inline int32_t shl(int32_t v, int s) { return s >= 0 ? int32_t(uint32_t(v) << s) : v >> -s; }
inline int32_t shl_sat(int64_t v, int s) { return s >= 0 ? sat32(v << s) : sat32(v >> -s); }
// INT32_MIN has no positive counterpart in 32 bits, and shl_sat can produce it, so it maps to
// INT32_MAX.
inline int32_t neg(int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; }
// 1.0 would become 2^31, one past the largest word; it is clamped to INT32_MAX, which is what
// cos(0) stores in dft_cos[0].
inline int32_t q31(double v)
{
    const double r = floor(v * 2147483648.0 + 0.5);
    return r > 2147483647.0 ? INT32_MAX : r < -2147483648.0 ? INT32_MIN : int32_t(r);
}

// Tables of one frame length, made once.
struct ld_tables {
    int L;
    int32_t tw_cos[256], tw_sin[256];    // (k + 1/8) twiddles of the 2L-point IMDCT
    int32_t dft_cos[256], dft_sin[256];  // e^{-j 2 pi k / n}
    // The falling half of a window is the same array read backwards. At L = 480 the entries from
    // 480 on are not filled.
    int32_t win_sin[512], win_lo[512];   // rising halves
    // Radices of the DFT from the outermost stage inwards; their product must equal n: 4*4*4*4 =
    // 256, 4*4*3*5 = 240. No radix may exceed 5, the size of the butterfly buffers in dft_rec.
    int fac[5];

    explicit ld_tables(int len) : L(len)
    {
        const int N = 2 * L, n = N / 4;
        for (int k = 0; k < n; k++) {
            tw_cos[k] = q31(cos(2 * M_PI * (k + 0.125) / N));
            tw_sin[k] = q31(sin(2 * M_PI * (k + 0.125) / N));
            dft_cos[k] = q31(cos(2 * M_PI * k / n));
            dft_sin[k] = q31(sin(2 * M_PI * k / n));
        }
        // 480-line windows carry 8/15 = 512/480: both lengths leave at one scale
        const double g = L == 480 ? 8.0 / 15.0 : 1.0;
        // The low-overlap rise is z zeros, a sine slope of o samples, then flat at g to the end:
        // 192 + 128 + 192 for 512 lines, 180 + 120 + 180 for 480.
        const int z = L == 480 ? 180 : 192, o = L == 480 ? 120 : 128;
        for (int i = 0; i < L; i++) {
            win_sin[i] = q31(g * sin(M_PI * (i + 0.5) / N));
            win_lo[i] = i < z ? 0 : i < z + o ? q31(g * sin(M_PI * (i - z + 0.5) / (2 * o))) : q31(g);
        }
        if (L == 480) {
            const int f[5] = {4, 4, 3, 5, 0};
            memcpy(fac, f, sizeof fac);
        } else {
            const int f[5] = {4, 4, 4, 4, 0};
            memcpy(fac, f, sizeof fac);
        }
    }
};

const ld_tables &tables(int L)
{
    // Both sets are built on the first call, and the language makes that initialisation
    // thread-safe. A length other than 480 gets the 512-line set.
    static const ld_tables t512(512), t480(480);
    return L == 480 ? t480 : t512;
}

// Decimation in time: x with complex stride st, n points, out gets n points.
void dft_rec(const int32_t *x, int st, int n, const int *fac, int32_t *out, const ld_tables &T, int tstep)
{
    if (n == 1) {
        out[0] = x[0];
        out[1] = x[1];
        return;
    }
    // N0 stays the full transform size at every depth, as n shrinks by the factor tstep grows by:
    // 256 * 1, then 64 * 4. One table of full-size twiddles thus serves all stages.
    const int p = fac[0], m = n / p, N0 = n * tstep;
    // Sub-transform r takes every p-th point starting at r and leaves its m results contiguous at
    // out + 2 r m. Input and output must not overlap.
    for (int r = 0; r < p; r++)
        dft_rec(x + 2 * r * st, st * p, m, fac + 1, out + 2 * r * m, T, tstep * p);
    for (int k = 0; k < m; k++) {
        // The butterfly writes its p results to the slots its inputs came from, so the inputs are
        // copied out first.
        int32_t yr[5], yi[5];
        for (int r = 0; r < p; r++) {
            yr[r] = out[2 * (r * m + k)];
            yi[r] = out[2 * (r * m + k) + 1];
        }
        for (int q = 0; q < p; q++) {
            int64_t ar = int64_t(yr[0]) << 31, ai = int64_t(yi[0]) << 31;
            // twiddle index r (k + q m) tstep mod N0; the step is below N0
            const int step = (k + q * m) * tstep;
            int e = 0;
            for (int r = 1; r < p; r++) {
                // The index r * step is built by addition, so one subtraction keeps it in range.
                // With N0 = 256 and step = 200 it runs 200, 144, 88.
                e += step;
                if (e >= N0)
                    e -= N0;
                const int64_t c = T.dft_cos[e], s = T.dft_sin[e];
                // (yr + j yi)(c - j s)
                ar += yr[r] * c + yi[r] * s;
                ai += yi[r] * c - yr[r] * s;
            }
            // Rounds back from Q31 without scaling per stage, so values can grow by up to n over
            // the transform. The cast does not saturate; the input needs that headroom.
            out[2 * (k + q * m)] = int32_t((ar + (int64_t(1) << 30)) >> 31);
            out[2 * (k + q * m) + 1] = int32_t((ai + (int64_t(1) << 30)) >> 31);
        }
    }
}

}  // namespace

const uint16_t *ld_swb(int L, int sfi, uint8_t *num)
{
    const uint16_t *t;
    uint8_t n;
    if (sfi <= 4) {
        t = L == 480 ? kSwb480_48 : kSwb512_48;
        n = L == 480 ? bands(kSwb480_48) : bands(kSwb512_48);
    } else if (sfi == 5) {
        t = L == 480 ? kSwb480_32 : kSwb512_32;
        n = L == 480 ? bands(kSwb480_32) : bands(kSwb512_32);
    } else {
        t = L == 480 ? kSwb480_24 : kSwb512_24;
        n = L == 480 ? bands(kSwb480_24) : bands(kSwb512_24);
    }
    *num = sfi >= 3 && sfi <= 7 ? n : 0;
    return t;
}

// The limit can lie below the band count: 31 of 36 bands at index 3 with 512 lines, but all 37 at
// index 5.
uint8_t ld_tns_max(int L, int sfi)
{
    // ISO/IEC 14496-3 TNS_MAX_BANDS of the low-delay frames
    static const uint8_t k512[5] = {31, 32, 37, 31, 31}, k480[5] = {31, 32, 37, 30, 30};
    if (sfi < 3 || sfi > 7)
        return 0;
    return L == 480 ? k480[sfi - 3] : k512[sfi - 3];
}

void dft_ld(int n, int32_t *x)
{
    const ld_tables &T = tables(n == 240 ? 480 : 512);
    // dft_rec cannot work in place, so the result is built here and copied back; 512 words hold
    // the larger size of 256 complex points.
    int32_t tmp[512];
    dft_rec(x, 1, n, T.fac, tmp, T, 1);
    memcpy(x, tmp, size_t(2 * n) * sizeof *x);
}

// Folds the L real coefficients into L/2 complex points (even ones from the front, odd ones from
// the back), twiddles, transforms, twiddles again and unfolds by symmetry. spec is left unchanged.
void imdct_ld(int L, int32_t *spec, int32_t *y)
{
    const ld_tables &T = tables(L);
    const int N = 2 * L, n = N / 4, half = L;
    int32_t mx = 0;
    for (int i = 0; i < L; i++) {
        // ~v is -v - 1, which exists for INT32_MIN too. ORing these magnitudes keeps the top bit
        // of the largest one, all that the headroom count needs.
        const int32_t v = spec[i] < 0 ? ~spec[i] : spec[i];
        mx |= v;
    }
    // All values lie below 2^(31 - a). The zero block is split off because clz of 0 is undefined.
    const int a = mx ? __builtin_clz(uint32_t(mx)) - 1 : 31;
    // s1 brings the peak just under 2^21, leaving room for the growth of the DFT; s2 takes the
    // shift back out. A peak of 1000 with L = 512 gives a = 21, s1 = 11, s2 = 10: 1000 << 11 =
    // 2048000, and the output is shifted right by 10.
    const int s1 = a - 10, s2 = a - (L == 512 ? 11 : 12);
    int32_t z[512];
    for (int k = 0; k < n; k++) {
        const int32_t c = T.tw_cos[k], s = T.tw_sin[k];
        // normalised before the products when that adds bits (no overflow:
        // the shifted values stay below 2^21)
        const int32_t x0 = spec[2 * k], x1 = spec[half - 1 - 2 * k];
        if (s1 >= 0) {
            const int32_t u0 = shl(x0, s1), u1 = shl(x1, s1);
            z[2 * k] = -(M(u0, c) + M(u1, s));
            z[2 * k + 1] = M(u0, s) - M(u1, c);
        } else {
            // the sums of two products can reach 2^31 before the shift
            z[2 * k] = int32_t(-(int64_t(M(x0, c)) + M(x1, s)) >> -s1);
            z[2 * k + 1] = int32_t((int64_t(M(x0, s)) - M(x1, c)) >> -s1);
        }
    }
    dft_ld(n, z);
    const int m = N / 8;
    int32_t A[256], B[256];
    for (int k = 0; k < n; k++) {
        const int32_t c = T.tw_cos[k], s = T.tw_sin[k];
        // blocks beyond the 32-bit output range saturate rather than wrap
        A[k] = shl_sat(int64_t(M(z[2 * k], c)) + M(z[2 * k + 1], s), -s2);
        B[k] = shl_sat(int64_t(M(z[2 * k], s)) - M(z[2 * k + 1], c), -s2);
    }
    // Each pass fills eight samples from four values. The first half of y is odd about its centre,
    // y[L-1-i] = -y[i], and the second half even, y[N-1-i] = y[L+i].
    for (int t = 0; t < m; t++) {
        y[2 * t] = neg(A[m + t]);
        y[2 * t + 1] = neg(B[m - 1 - t]);
        y[half - 1 - 2 * t] = A[m + t];
        y[half - 2 - 2 * t] = B[m - 1 - t];
        y[half + 2 * t] = B[m + t];
        y[half + 2 * t + 1] = A[m - 1 - t];
        y[N - 1 - 2 * t] = B[m + t];
        y[N - 2 - 2 * t] = A[m - 1 - t];
    }
}

// The rising half is windowed with the previous frame's shape and the falling half with the
// current one, so that the two slopes that overlap match. prev_shape must therefore be read before
// it is updated.
void itf_ld(int L, int32_t *spec, int32_t *scratch, int32_t *ov, uint8_t *prev_shape, int shape)
{
    const ld_tables &T = tables(L);
    // Must finish before the overlap-add, which overwrites spec with the time samples; 2L words of
    // scratch are filled.
    imdct_ld(L, spec, scratch);
    const int32_t *wp = *prev_shape ? T.win_lo : T.win_sin;
    const int32_t *wc = shape ? T.win_lo : T.win_sin;
    for (int i = 0; i < L; i++)
        spec[i] = sat32(int64_t(ov[i]) + M(scratch[i], wp[i]));
    // The falling half is stored already windowed, so the next frame just adds it. With the
    // 512-line low-overlap window ov is zero from i = 320 on.
    for (int i = 0; i < L; i++)
        ov[i] = M(scratch[L + i], wc[L - 1 - i]);
    *prev_shape = uint8_t(shape);
}

}  // namespace saacd
