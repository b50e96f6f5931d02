// Windowing dot products (32 x 32 -> 64-bit multiply-accumulate; the sums
// cannot overflow: matrixing outputs within 2^27, window taps within 2^31),
// the fast 36-point IMDCT core, the fast 12-point IMDCT, and the four-lane
// forms of the matrixing and the IMDCT core (NEON; SSE2 on x86).
#include "mpa_kernels.h"

#include <simd/neon.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mpa_internal.h"
#include "mpa_tables.h"

namespace mpa {

// Each of the 32 rows holds 32 entries and 16 consecutive ones from pos are read, so pos must lie
// in 0..16. Output j goes to out[18 * j], because out is laid out as 32 runs of 18 samples and one
// call fills the same place in each run.
void smp123d_sf_wndowing_ref(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out)
{
    for (int j = 0; j < 32; j++) {
        const int32_t *x = v[j] + pos;
        const int32_t *c = d + 16 * j;
        // Two accumulators split the even and odd taps. Integer addition is exact here, so the
        // split cannot change the result: 16 products below 2^58 sum to at most 2^62.
        int64_t a0 = 0, a1 = 0;
#pragma GCC unroll 8
        for (int n = 0; n < 16; n += 2) {
            a0 += (int64_t)x[n] * c[n];
            a1 += (int64_t)x[n + 1] * c[n + 1];
        }
        // The arithmetic shift rounds toward minus infinity, so a sum of -1 gives -1 and not 0.
        // Other forms must shift after the full sum is formed, since shifting partial sums would
        // round more than once.
        out[18 * j] = sat32((a0 + a1) >> 23);
    }
}

// Exact in double precision: taps in Q16 below 2^17, so with 32-bit values
// every product is below 2^48 and every partial sum below 2^52 (the order
// of the additions does not matter). On x86 two lanes at a time.
void smp123d_sf_wndowing_f64(const double (*v)[16], int pos, const double *d, int32_t *out)
{
    // Only 17 rows are stored for 32 outputs. Rows 1..15 each serve outputs j and 32 - j with
    // different taps, while rows 0 and 16 give one output each: 2 + 15 * 2 = 32.
    for (int j = 0; j <= 16; j++) {
        const double *x = v[j];
        // The sample row is a 16-slot ring read from slot 0, and the taps are shifted to match its
        // current start. Slot n meets tap 16 - pos + n, so slot pos always meets tap 16 of the
        // 32-entry row. With pos = 3, slot 0 meets tap 13 and slot 15 meets tap 28.
        const double *c = d + 32 * j + 16 - pos;
        const double *cm = d + 32 * (32 - j) + 16 - pos;  // row 32 - j (j = 1..15)
        const bool mirror = j != 0 && j != 16;
#if defined(__SSE2__)
        __m128d xv[8];
#pragma GCC unroll 8
        // The samples are loaded once and shared by both dot products of a mirrored row; only the
        // taps differ.
        for (int k = 0; k < 8; k++)
            xv[k] = _mm_loadu_pd(x + 2 * k);
        auto dot = [&](const double *t) {
            __m128d a[4];
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++)
                a[k] = _mm_mul_pd(xv[k], _mm_loadu_pd(t + 2 * k));
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++)
                a[k] = _mm_add_pd(a[k], _mm_mul_pd(xv[4 + k], _mm_loadu_pd(t + 8 + 2 * k)));
            const __m128d s = _mm_add_pd(_mm_add_pd(a[0], a[1]), _mm_add_pd(a[2], a[3]));
            // Adds the high lane to the low one. The grouping of additions differs from the scalar
            // branch, which is harmless only because every partial sum is an exactly representable
            // integer.
            return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
        };
#else
        auto dot = [&](const double *t) {
            double t0 = 0, t1 = 0;
            for (int n = 0; n < 16; n += 2) {
                t0 += x[n] * t[n];
                t1 += x[n + 1] * t[n + 1];
            }
            return t0 + t1;
        };
#endif
        // The sum is a whole number when samples and taps are, so the cast to int64_t drops
        // nothing and the shift alone does the rounding, toward minus infinity as in the integer
        // forms.
        out[18 * j] = sat32((int64_t)dot(c) >> 9);
        if (mirror)
            out[18 * (32 - j)] = sat32((int64_t)dot(cm) >> 9);
    }
}

namespace {

// The limit is the 2^27 bound on matrixing outputs that the windowing sums rely on. It is
// symmetric, so a clipped value can be negated without overflow.
constexpr int32_t kRingLimit = 1 << 27;

inline int32_t clip_ring(int32_t v) { return v > kRingLimit ? kRingLimit : (v < -kRingLimit ? -kRingLimit : v); }

}  // namespace

// Writes one new 32-value slot into column pos of two 17-row rings. The even ring takes x[16..31]
// as they are and the odd ring takes x[16] down to x[0] negated, so x[16] lands in both, with
// opposite signs. Here pos is a column index in 0..15.
void smp123d_sf_put_f64_ref(double (*even)[16], double (*odd)[16], int pos, const int32_t x[32])
{
    for (int j = 0; j < 16; j++) {
        even[j][pos] = clip_ring(x[16 + j]);
        odd[j][pos] = -clip_ring(x[16 - j]);
    }
    // Row 16 of the even ring has no source value, yet it must be written on every call, or the
    // windowing would read whatever the column held before.
    even[16][pos] = 0;
    odd[16][pos] = -clip_ring(x[0]);
}

void smp123d_sf_put_f64(double (*even)[16], double (*odd)[16], int pos, const int32_t x[32])
{
#if defined(__SSE2__)
    const __m128d hi = _mm_set1_pd(kRingLimit), lo = _mm_set1_pd(-kRingLimit), zero = _mm_setzero_pd();
    auto get = [&](int k) {  // x[k], x[k + 1] clipped
        // Loads exactly two values, so the largest start index, 30, ends at x[31]. The conversion
        // to double is exact, and clipping after it gives the same value as clip_ring.
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(x + k));
        return _mm_min_pd(_mm_max_pd(_mm_cvtepi32_pd(v), lo), hi);
    };
#pragma GCC unroll 8
    for (int j = 0; j < 16; j += 2) {
        const __m128d e = get(16 + j);                    // x[16 + j], x[17 + j]
        // The load runs upward while the odd ring runs downward, so the low lane belongs to row j
        // + 1 and the high lane to row j. For j = 2 it holds x[13], x[14]: x[14] goes to row 2 and
        // x[13] to row 3, hence the crossed stores below.
        const __m128d o = _mm_sub_pd(zero, get(15 - j));  // -x[15 - j], -x[16 - j]
        _mm_storel_pd(&even[j][pos], e);
        _mm_storeh_pd(&even[j + 1][pos], e);
        _mm_storeh_pd(&odd[j][pos], o);
        _mm_storel_pd(&odd[j + 1][pos], o);
    }
    even[16][pos] = 0;
    odd[16][pos] = -(double)clip_ring(x[0]);
#else
    smp123d_sf_put_f64_ref(even, odd, pos, x);
#endif
}

// ORs the magnitudes together instead of taking the maximum. The result is at least the largest
// magnitude and shares its top set bit, so a test against a power of two is exact: 5 and 2 give 7,
// and both 5 and 7 are below 8. It is not the peak value itself. An n of 0 gives 0.
uint32_t smp123d_mag_bound_ref(const int32_t *v, int n)
{
    uint32_t m = 0;
    // Negating in unsigned arithmetic makes INT32_MIN come out as 2^31, where a signed negation
    // would overflow.
    for (int k = 0; k < n; k++)
        m |= v[k] < 0 ? 0u - (uint32_t)v[k] : (uint32_t)v[k];
    return m;
}

uint32_t smp123d_mag_bound_neon(const int32_t *v, int n)
{
    int k = 0;
    uint32x4_t acc = vdupq_n_u32(0);
    for (; k + 4 <= n; k += 4)
        acc = vorrq_u32(acc, vreinterpretq_u32_s32(vabsq_s32(vld1q_s32(v + k))));  // |INT32_MIN| wraps to 2^31
    const uint32x2_t h = vorr_u32(vget_low_u32(acc), vget_high_u32(acc));
    const uint32_t m = vget_lane_u32(h, 0) | vget_lane_u32(h, 1);
    // The vector loop stops at a multiple of four and the scalar form takes the 0 to 3 values
    // left. With n = 18, sixteen go through the vectors and two through the call.
    return m | smp123d_mag_bound_ref(v + k, n - k);
}

// All builds return the same bits. When neither NEON nor SSE2 is defined, k stays 0 and the scalar
// form covers the whole range.
uint32_t smp123d_mag_bound(const int32_t *v, int n)
{
#if defined(__ARM_NEON)
    return smp123d_mag_bound_neon(v, n);
#else
    int k = 0;
    uint32_t m = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; k + 4 <= n; k += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(v + k));
        // SSE2 has no 32-bit absolute value, so it is built from the sign mask: for -5, s is -1, x
        // ^ s is 4, and subtracting s gives 5. INT32_MIN becomes the bit pattern of 2^31, as in
        // the scalar form.
        const __m128i s = _mm_srai_epi32(x, 31);
        acc = _mm_or_si128(acc, _mm_sub_epi32(_mm_xor_si128(x, s), s));
    }
    // Folds the four lanes into lane 0: the first shuffle swaps the 64-bit halves, the second
    // swaps neighbours, so after both steps each lane holds the OR of all four.
    acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    m = (uint32_t)_mm_cvtsi128_si32(acc);
#endif
    return m | smp123d_mag_bound_ref(v + k, n - k);
#endif
}

namespace {

inline int64_t hsum(int64x2_t a) { return vgetq_lane_s64(a, 0) + vgetq_lane_s64(a, 1); }

}  // namespace

void smp123d_sf_wndowing_neon(const int32_t (*v)[32], int pos, const int32_t *d, int32_t *out)
{
    for (int j = 0; j < 32; j++) {
        const int32_t *x = v[j] + pos;
        const int32_t *c = d + 16 * j;
        // Four 64-bit lanes each collect four of the 16 products. They are summed at full width
        // and shifted once, so the result equals that of the scalar form bit for bit.
        int64x2_t a = vdupq_n_s64(0), b = vdupq_n_s64(0);
        for (int n = 0; n < 16; n += 4) {
            const int32x4_t xv = vld1q_s32(x + n), cv = vld1q_s32(c + n);
            a = vmlal_s32(a, vget_low_s32(xv), vget_low_s32(cv));
            b = vmlal_s32(b, vget_high_s32(xv), vget_high_s32(cv));
        }
        out[18 * j] = sat32(hsum(vaddq_s64(a, b)) >> 23);
    }
}

namespace {

struct cpx {
    int32_t re, im;
};

// (a.re + i a.im)(c + i s), one rounding; |result| <= |a| for the unit
// twiddles used here.
inline cpx cmul(cpx a, int32_t c, int32_t s)
{
    // The factors are in Q31. Adding 2^30 before the shift rounds to nearest with ties upward: 3
    // times 2^30 (one half) gives 2, and -3 gives -1. The vector forms must keep this rule to
    // match.
    const int64_t r = (int64_t)a.re * c - (int64_t)a.im * s + (1 << 30);
    const int64_t i = (int64_t)a.re * s + (int64_t)a.im * c + (1 << 30);
    return {(int32_t)(r >> 31), (int32_t)(i >> 31)};
}

// 3-point DFT with w = e^(-2 pi i / 3); outputs within 3 max |input|.
inline void dft3(cpx a, cpx b, cpx c, int32_t k3, cpx *o0, cpx *o1, cpx *o2)
{
    // From w = -1/2 - i sqrt(3)/2 the outputs 1 and 2 share the real part a - (b + c) / 2 and
    // differ only in the sign of the term in b - c. That term is multiplied by -i, which is why
    // the imaginary difference feeds the real output kr and the real difference feeds ki.
    const int32_t sr = b.re + c.re, si = b.im + c.im;
    const int32_t tr = a.re - (sr >> 1), ti = a.im - (si >> 1);
    const int32_t kr = (int32_t)(((int64_t)(b.im - c.im) * k3 + (1 << 30)) >> 31);
    const int32_t ki = (int32_t)(((int64_t)(b.re - c.re) * k3 + (1 << 30)) >> 31);
    *o0 = {a.re + sr, a.im + si};
    *o1 = {tr + kr, ti - ki};
    *o2 = {tr - kr, ti + ki};
}

}  // namespace

namespace {

// sh: right shift applied to the inputs first (0 when all are below 2^27).
template <bool Scaled>
inline void imdct36_core(const int32_t *x, int32_t *y, int sh)
{
    // One table holds everything in order: 9 pre-twiddle pairs, 4 inner pairs, 8 post-twiddle
    // pairs and the dft3 constant, 18 + 8 + 16 + 1 = 43 entries. The two vector cores use the same
    // offsets.
    const int32_t *pre = smp123d_tbl_imdct36_fft, *tw = pre + 18, *post = tw + 8;
    const int32_t k3 = post[16];
    cpx w[9];
#pragma GCC unroll 9
    for (int n = 0; n < 9; n++) {
        cpx v = {x[2 * n], x[17 - 2 * n]};
        if (Scaled) {
            // The sum is formed in 64 bits, since adding the rounding term to a value near
            // INT32_MAX would overflow 32.
            const int64_t h = (int64_t)1 << (sh - 1);
            v.re = (int32_t)((v.re + h) >> sh);
            v.im = (int32_t)((v.im + h) >> sh);
        }
        w[n] = cmul(v, pre[2 * n], pre[2 * n + 1]);
    }
    // 9 = 3 x 3: DFTs over n1 (n = 3 n1 + n2), twiddles, DFTs over n2.
    cpx a[3][3];
#pragma GCC unroll 9
    for (int n2 = 0; n2 < 3; n2++)
        dft3(w[n2], w[3 + n2], w[6 + n2], k3, &a[n2][0], &a[n2][1], &a[n2][2]);
    // The inner twiddle depends on the product n2 * k1, so it is 1 whenever either index is 0.
    // Only these four of the nine values need a multiplication.
    a[1][1] = cmul(a[1][1], tw[0], tw[1]);
    a[1][2] = cmul(a[1][2], tw[2], tw[3]);
    a[2][1] = cmul(a[2][1], tw[4], tw[5]);
    a[2][2] = cmul(a[2][2], tw[6], tw[7]);
    cpx f[9];
#pragma GCC unroll 9
    for (int k1 = 0; k1 < 3; k1++)
        dft3(a[0][k1], a[1][k1], a[2][k1], k3, &f[k1], &f[k1 + 3], &f[k1 + 6]);
    int32_t u[18];
    // Output 0 needs no post-twiddle, which is why the table pairs are indexed by k - 1. Real
    // parts fill the even places upward and negated imaginary parts fill the odd places downward:
    // k = 8 writes u[16] and u[1].
    u[0] = f[0].re;
    u[17] = -f[0].im;
#pragma GCC unroll 9
    for (int k = 1; k < 9; k++) {
        const cpx z = cmul(f[k], post[2 * (k - 1)], post[2 * (k - 1) + 1]);
        u[2 * k] = z.re;
        u[17 - 2 * k] = -z.im;
    }
#pragma GCC unroll 9
    for (int r = 0; r < 9; r++) {
        if (Scaled) {
            // Undoes the input shift. The 64-bit widening and sat32 are needed because the true
            // result may exceed 32 bits once scaled back up.
            y[r] = sat32((int64_t)u[9 + r] << sh);
            y[9 + r] = sat32(-((int64_t)u[8 - r]) << sh);
        } else {
            y[r] = u[9 + r];
            y[9 + r] = -u[8 - r];
        }
    }
}

}  // namespace

// Does not look at its input: the caller must know that all 18 values are below 2^27 in magnitude,
// otherwise the 32-bit sums inside can overflow.
void smp123d_imdct36_core_small(const int32_t *x, int32_t *y) { imdct36_core<false>(x, y, 0); }

namespace {

template <int Level>
inline void imdct36_window(const int32_t *y, int stride, const int32_t *win, int32_t *o, int32_t *s)
{
    // Level 2 is the caller's promise that no sum leaves 32 bits, so it adds without a clamp.
    auto add = [](int32_t a, int32_t b) { return Level == 2 ? a + b : sat32((int64_t)a + b); };
#pragma GCC unroll 9
    for (int i = 0; i < 9; i++) {
        const int32_t lo = y[stride * i], hi = y[stride * (9 + i)];
        // The old overlap at i and 17 - i must be consumed before the two stores to s replace it.
        // Each pass touches just these two places, so no later pass sees a new value. For the same
        // reason o and s must be separate arrays.
        o[i] = add(mul_q31(lo, win[i]), s[i]);
        o[17 - i] = add(mul_q31(-lo, win[17 - i]), s[17 - i]);
        s[i] = mul_q31(hi, win[18 + i]);
        s[17 - i] = mul_q31(hi, win[35 - i]);
    }
}

template <int Level>
void imdct36_wo(const int32_t *x, const int32_t *win, int32_t *o, int32_t *s)
{
    int32_t y[18];
    if (Level > 0)
        imdct36_core<false>(x, y, 0);
    else
        smp123d_imdct36_core(x, y);
    imdct36_window<Level>(y, 1, win, o, s);
}

}  // namespace

void smp123d_imdct36_wo(int level, const int32_t *x, const int32_t *win, int32_t *o, int32_t *s)
{
    if (level == 2)
        imdct36_wo<2>(x, win, o, s);
    else if (level == 1)
        imdct36_wo<1>(x, win, o, s);
    else
        imdct36_wo<0>(x, win, o, s);
}

// For callers that already hold the transform output, such as lane l of Y[18][4] read from
// &Y[0][l] with stride 4. With the transform done, levels 0 and 1 differ in nothing, so both use
// the saturating add.
void smp123d_imdct36_wo_y(int level, const int32_t *y, int stride, const int32_t *win, int32_t *o, int32_t *s)
{
    if (level == 2)
        imdct36_window<2>(y, stride, win, o, s);
    else
        imdct36_window<1>(y, stride, win, o, s);
}

void smp123d_imdct36_core(const int32_t *x, int32_t *y)
{
    // Every intermediate stays within 9 sqrt(2) max |x| < 2^31 for inputs
    // below 2^27 in magnitude.
    uint32_t m = 0;
#pragma GCC unroll 18
    for (int k = 0; k < 18; k++)
        m |= x[k] < 0 ? 0u - (uint32_t)x[k] : (uint32_t)x[k];
    if (m < (1u << 27)) {
        imdct36_core<false>(x, y, 0);
        return;
    }
    int sh = 1;
    // Finds the smallest shift that brings the bound below 2^27: m = 2^27 gives 1 and m = 2^28
    // gives 2. Since m is below 2^32, sh never exceeds 5. Rounding may lift a shifted input to
    // 2^27 itself, which 9 sqrt(2) times still keeps under 2^31.
    while ((m >> sh) >= (1u << 27))
        sh++;
    imdct36_core<true>(x, y, sh);
}

namespace {

inline int32_t add_sat32(int32_t a, int32_t b) { return sat32((int64_t)a + b); }

// Window w's six values y into out.
inline void imdct12_window(const int32_t y[6], int w, int32_t out[36])
{
    // The six values unfold to twelve by symmetry: the first half is mirrored with a sign change,
    // the second half without.
    int32_t z[12];
    for (int i = 0; i < 3; i++) {
        z[i] = y[i];
        z[5 - i] = -y[i];
        z[6 + i] = y[3 + i];
        z[11 - i] = y[3 + i];
    }
    // Window w covers out[6 + 6w] to out[17 + 6w], that is 6..17, 12..23 and 18..29. Neighbours
    // overlap by six, so values are added and the caller must clear out first; the first and last
    // six entries remain zero.
    for (int i = 0; i < 12; i++)
        out[6 + 6 * w + i] = add_sat32(out[6 + 6 * w + i], mul_q31(z[i], smp123d_tbl_imdct_win_short[i]));
}

// The table's rows are, with a..f its six magnitudes (cos 7.5 .. 82.5
// degrees in Q26, rounded),
//   r0:  d -b -f  a -e -c     r1:  e -b  b -e -e  b     r2:  f -e  d -c  b -a
//   r3: -c  e  a  f -b -d     r4: -b -e  e  b  b  e     r5: -a -b -c -d -e -f
// Rows 1 and 4 are a rotation of A = x0 - x3 - x4, B = x2 + x5 - x1; the b
// and e terms of rows 0, 2, 3, 5 a rotation of x1, x4 (three products
// each); the rest pairs rows (0, 5) and (2, 3) as p x + q y, q x + p y, taken
// as (p + q)(x + y) +- (p - q)(x - y), which is twice each sum. With every
// sum doubled the results are exact: (2 s) >> 27 == s >> 26. T holds the
// input sums: 32 bits for inputs below 2^27, else 64.
template <typename T>
inline void imdct12_fast(const int32_t *x, int32_t out[36])
{
    // Picks each magnitude from one table entry, undoing the sign that entry carries in the rows
    // above: b and c come from row 0, where they are negative.
    const int64_t a = tbl_imdct12_cos[3], b = -(int64_t)tbl_imdct12_cos[1], c = -(int64_t)tbl_imdct12_cos[5],
                  d = tbl_imdct12_cos[0], e = tbl_imdct12_cos[6], f = tbl_imdct12_cos[12];
    for (int i = 0; i < 36; i++)
        out[i] = 0;
    for (int w = 0; w < 3; w++) {
        const T x0 = x[w], x1 = x[3 + w], x2 = x[6 + w], x3 = x[9 + w], x4 = x[12 + w], x5 = x[15 + w];
        // With inputs below 2^27, A and B stay below 3 * 2^27 and their sum below 6 * 2^27, which
        // is under 2^30. This is what lets T be 32 bits wide in the small form.
        const T A = x0 - x3 - x4, B = x2 + x5 - x1;
        const int64_t t = e * (int64_t)(A + B);
        // Expands to e A + b B for row 1 and e B - b A for row 4, with the product e (A + B)
        // shared between them.
        const int64_t y1 = t + (b - e) * (int64_t)B, y4 = t - (b + e) * (int64_t)A;
        const int64_t t2 = e * (int64_t)(x1 + x4);
        // p is -(b x1 + e x4), used by rows 0 and 5; q is b x4 - e x1, used by row 2 and negated
        // by row 3.
        const int64_t p = -(t2 + (b - e) * (int64_t)x1), q = (b + e) * (int64_t)x4 - t2;
        const T s03 = x0 + x3, d03 = x0 - x3, s25 = x2 + x5, d25 = x2 - x5;
        // As a check on row 0: m1 + m2 is 2 (d x0 + a x3) and m3 + m4 is 2 (f x2 + c x5), so with
        // 2 p the entry is exactly twice the table row. Row 5 reuses the same four products with
        // other signs, and rows 2 and 3 share m5 to m8 likewise.
        const int64_t m1 = (d + a) * (int64_t)s03, m2 = (d - a) * (int64_t)d03;
        const int64_t m3 = (f + c) * (int64_t)s25, m4 = (f - c) * (int64_t)d25;
        const int64_t m5 = (f - c) * (int64_t)s03, m6 = (f + c) * (int64_t)d03;
        const int64_t m7 = (d + a) * (int64_t)d25, m8 = (d - a) * (int64_t)s25;
        const int64_t yy[6] = {
            m1 + m2 - (m3 + m4) + 2 * p,
            2 * y1,
            m5 + m6 + m7 + m8 + 2 * q,
            m5 - m6 + m7 - m8 - 2 * q,
            2 * y4,
            m2 - m1 - (m3 - m4) + 2 * p,
        };
        int32_t y[6];
        for (int r = 0; r < 6; r++)
            y[r] = sat32(yy[r] >> 27);
        imdct12_window(y, w, out);
    }
}

}  // namespace

// Plain matrix form that the fast version must equal bit for bit. The three short blocks are
// interleaved in x, so coefficient k of window w sits at x[3 * k + w].
void smp123d_imdct12_ref(const int32_t *x, int32_t out[36])
{
    for (int i = 0; i < 36; i++)
        out[i] = 0;
    for (int w = 0; w < 3; w++) {
        int32_t y[6];
        for (int r = 0; r < 6; r++) {
            const int32_t *c = tbl_imdct12_cos + 6 * r;
            int64_t acc = 0;
            for (int k = 0; k < 6; k++)
                acc += (int64_t)x[3 * k + w] * c[k];
            y[r] = sat32(acc >> 26);
        }
        imdct12_window(y, w, out);
    }
}

// Takes inputs of full 32-bit range; the small variant below requires magnitudes under 2^27 and
// does not check.
void smp123d_imdct12(const int32_t *x, int32_t out[36]) { imdct12_fast<int64_t>(x, out); }
void smp123d_imdct12_small(const int32_t *x, int32_t out[36]) { imdct12_fast<int32_t>(x, out); }

// Transforms four adjacent time slots one by one and stores them interleaved, X[m][i] being output
// m of slot i, which is the layout the NEON form writes directly.
void smp123d_sf_dct64x4_ref(const int32_t *area, int32_t X[32][4])
{
    for (int i = 0; i < 4; i++) {
        int32_t x[32];
        smp123d_sf_dct64(area + i, x);
        for (int m = 0; m < 32; m++)
            X[m][i] = x[m];
    }
}

namespace {

// The matrixing DCT of mpa_synth.cpp, lane by lane. Saturating forms clamp
// to +-INT32_MAX as sat32 does.
inline int32x4_t sat_lo(int32x4_t v) { return vmaxq_s32(v, vdupq_n_s32(-INT32_MAX)); }

template <int N, bool Sat>
struct vdct {
    // Splits an N-point DCT into two of half size: sums of mirrored inputs give the even outputs,
    // scaled differences give the odd ones. Both halves use the same coefficients, placed right
    // after this level's N / 2, so 16 + 8 + 4 + 2 + 1 = 31 entries serve the whole 32-point
    // recursion.
    [[gnu::always_inline]] static inline void run(int32x4_t *x, const int32_t *coef)
    {
        int32x4_t u[N / 2], w[N / 2 + 1];
#pragma GCC unroll 16
        for (int k = 0; k < N / 2; k++) {
            const int32x4_t a = x[k], b = x[N - 1 - k];
            if (Sat) {
                u[k] = sat_lo(vqaddq_s32(a, b));
                const int32x4_t d = sat_lo(vqsubq_s32(a, b));
                const int32x2_t lo = vqshrn_n_s64(vmull_n_s32(vget_low_s32(d), coef[k]), 27);
                const int32x2_t hi = vqshrn_n_s64(vmull_n_s32(vget_high_s32(d), coef[k]), 27);
                w[k] = sat_lo(vcombine_s32(lo, hi));
            } else {
                u[k] = vaddq_s32(a, b);
                const int32x4_t d = vsubq_s32(a, b);
                w[k] = vcombine_s32(vshrn_n_s64(vmull_n_s32(vget_low_s32(d), coef[k]), 27),
                                    vshrn_n_s64(vmull_n_s32(vget_high_s32(d), coef[k]), 27));
            }
        }
        vdct<N / 2, Sat>::run(u, coef + N / 2);
        vdct<N / 2, Sat>::run(w, coef + N / 2);
        // The extra zero closes the odd outputs, each being w[m] + w[m + 1]; the last would
        // otherwise read an unset entry. For N = 2 the odd output is simply w[0].
        w[N / 2] = vdupq_n_s32(0);
#pragma GCC unroll 16
        for (int m = 0; m < N / 2; m++) {
            x[2 * m] = u[m];
            x[2 * m + 1] = Sat ? sat_lo(vqaddq_s32(w[m], w[m + 1])) : vaddq_s32(w[m], w[m + 1]);
        }
    }
};

template <bool Sat>
struct vdct<1, Sat> {
    static void run(int32x4_t *, const int32_t *) {}
};

}  // namespace

// With small set, the caller vouches for the input range, and both the input clamp and the choice
// of the saturating transform are skipped.
void smp123d_sf_dct64x4_neon(const int32_t *area, int32_t X[32][4], bool small)
{
    const int32x4_t in_hi = vdupq_n_s32((1 << 30) - 1), in_lo = vdupq_n_s32(-((1 << 30) - 1));
    int32x4_t x[32];
    int32x4_t m = vdupq_n_s32(0);
    for (int k = 0; k < 32; k++) {
        int32x4_t v = vld1q_s32(area + 18 * k);
        if (!small)
            v = vminq_s32(vmaxq_s32(v, in_lo), in_hi);
        // Inputs are 18 apart because each subband holds 18 slots, and one load takes four
        // neighbouring slots. After the clamp the shift leaves at most 2^27, so the absolute value
        // below cannot wrap.
        x[k] = vshrq_n_s32(v, 3);
        m = vorrq_s32(m, vabsq_s32(x[k]));
    }
    // all within 2^25 (as in the scalar form): no intermediate saturates
    const uint32x2_t mh = vorr_u32(vget_low_u32(vreinterpretq_u32_s32(m)), vget_high_u32(vreinterpretq_u32_s32(m)));
    // The OR of magnitudes can only overstate the peak, so an error falls on the slower saturating
    // side. At the limit, the sum of all 32 inputs is 32 * 2^25 = 2^30 and still fits.
    if (small || (vget_lane_u32(mh, 0) | vget_lane_u32(mh, 1)) <= (1u << 25))
        vdct<32, false>::run(x, smp123d_tbl_sf_dct64_coef);
    else
        vdct<32, true>::run(x, smp123d_tbl_sf_dct64_coef);
    const int32x4_t lim = vdupq_n_s32(1 << 27), nlim = vdupq_n_s32(-(1 << 27));
    // This clamp establishes the 2^27 bound that the integer windowing needs for its 64-bit sums.
    for (int k = 0; k < 32; k++)
        vst1q_s32(X[k], vminq_s32(vmaxq_s32(x[k], nlim), lim));
}

// The four-lane forms have no scaled variant and are defined by the small core, so all 72 inputs
// must be below 2^27.
void smp123d_imdct36_core_x4_ref(const int32_t *x, int32_t Y[18][4])
{
    for (int l = 0; l < 4; l++) {
        int32_t y[18];
        smp123d_imdct36_core_small(x + 18 * l, y);
        for (int r = 0; r < 18; r++)
            Y[r][l] = y[r];
    }
}

namespace {

struct cpx4 {
    int32x4_t re, im;
};

// (a * c + 2^30) >> 31 per lane, 64-bit products
inline int32x4_t mulr(int32x4_t a, int32_t c)
{
    return vcombine_s32(vrshrn_n_s64(vmull_n_s32(vget_low_s32(a), c), 31),
                        vrshrn_n_s64(vmull_n_s32(vget_high_s32(a), c), 31));
}

inline cpx4 cmul4(cpx4 a, int32_t c, int32_t s)
{
    // Same products and single rounding as cmul. Both products are combined at 64 bits before the
    // narrowing; rounding them separately would change low bits.
    const int32x2_t rl = vget_low_s32(a.re), rh = vget_high_s32(a.re);
    const int32x2_t il = vget_low_s32(a.im), ih = vget_high_s32(a.im);
    const int64x2_t r0 = vmlsl_n_s32(vmull_n_s32(rl, c), il, s), r1 = vmlsl_n_s32(vmull_n_s32(rh, c), ih, s);
    const int64x2_t i0 = vmlal_n_s32(vmull_n_s32(rl, s), il, c), i1 = vmlal_n_s32(vmull_n_s32(rh, s), ih, c);
    return {vcombine_s32(vrshrn_n_s64(r0, 31), vrshrn_n_s64(r1, 31)),
            vcombine_s32(vrshrn_n_s64(i0, 31), vrshrn_n_s64(i1, 31))};
}

inline void dft3x4(cpx4 a, cpx4 b, cpx4 c, int32_t k3, cpx4 *o0, cpx4 *o1, cpx4 *o2)
{
    const int32x4_t sr = vaddq_s32(b.re, c.re), si = vaddq_s32(b.im, c.im);
    const int32x4_t tr = vsubq_s32(a.re, vshrq_n_s32(sr, 1)), ti = vsubq_s32(a.im, vshrq_n_s32(si, 1));
    const int32x4_t kr = mulr(vsubq_s32(b.im, c.im), k3), ki = mulr(vsubq_s32(b.re, c.re), k3);
    *o0 = {vaddq_s32(a.re, sr), vaddq_s32(a.im, si)};
    *o1 = {vaddq_s32(tr, kr), vsubq_s32(ti, ki)};
    *o2 = {vsubq_s32(tr, kr), vaddq_s32(ti, ki)};
}

// Columns k of four rows of 18 (x + 18 l).
inline void load_cols(const int32_t *x, int32x4_t col[18])
{
    for (int k = 0; k < 16; k += 4) {
        // The transpose pairs lanes 0 and 2 of two rows in val[0] and lanes 1 and 3 in val[1]. Low
        // halves therefore form columns k and k + 1, high halves columns k + 2 and k + 3.
        const int32x4x2_t t01 = vtrnq_s32(vld1q_s32(x + k), vld1q_s32(x + 18 + k));
        const int32x4x2_t t23 = vtrnq_s32(vld1q_s32(x + 36 + k), vld1q_s32(x + 54 + k));
        col[k] = vcombine_s32(vget_low_s32(t01.val[0]), vget_low_s32(t23.val[0]));
        col[k + 1] = vcombine_s32(vget_low_s32(t01.val[1]), vget_low_s32(t23.val[1]));
        col[k + 2] = vcombine_s32(vget_high_s32(t01.val[0]), vget_high_s32(t23.val[0]));
        col[k + 3] = vcombine_s32(vget_high_s32(t01.val[1]), vget_high_s32(t23.val[1]));
    }
    // The last two columns use two-lane loads so that the final row ends at x[71]; a four-lane
    // load there would read past the input.
    const int32x2x2_t t01 = vtrn_s32(vld1_s32(x + 16), vld1_s32(x + 34));
    const int32x2x2_t t23 = vtrn_s32(vld1_s32(x + 52), vld1_s32(x + 70));
    col[16] = vcombine_s32(t01.val[0], t23.val[0]);
    col[17] = vcombine_s32(t01.val[1], t23.val[1]);
}

}  // namespace

void smp123d_imdct36_core_x4_neon(const int32_t *x, int32_t Y[18][4])
{
    const int32_t *pre = smp123d_tbl_imdct36_fft, *tw = pre + 18, *post = tw + 8;
    const int32_t k3 = post[16];
    int32x4_t col[18];
    load_cols(x, col);
    cpx4 w[9];
    for (int n = 0; n < 9; n++)
        w[n] = cmul4({col[2 * n], col[17 - 2 * n]}, pre[2 * n], pre[2 * n + 1]);
    cpx4 a[3][3];
    for (int n2 = 0; n2 < 3; n2++)
        dft3x4(w[n2], w[3 + n2], w[6 + n2], k3, &a[n2][0], &a[n2][1], &a[n2][2]);
    a[1][1] = cmul4(a[1][1], tw[0], tw[1]);
    a[1][2] = cmul4(a[1][2], tw[2], tw[3]);
    a[2][1] = cmul4(a[2][1], tw[4], tw[5]);
    a[2][2] = cmul4(a[2][2], tw[6], tw[7]);
    cpx4 f[9];
    for (int k1 = 0; k1 < 3; k1++)
        dft3x4(a[0][k1], a[1][k1], a[2][k1], k3, &f[k1], &f[k1 + 3], &f[k1 + 6]);
    int32x4_t u[18];
    u[0] = f[0].re;
    u[17] = vnegq_s32(f[0].im);
    for (int k = 1; k < 9; k++) {
        const cpx4 z = cmul4(f[k], post[2 * (k - 1)], post[2 * (k - 1) + 1]);
        u[2 * k] = z.re;
        u[17 - 2 * k] = vnegq_s32(z.im);
    }
    for (int r = 0; r < 9; r++) {
        vst1q_s32(Y[r], u[9 + r]);
        vst1q_s32(Y[9 + r], vnegq_s32(u[8 - r]));
    }
}

#if defined(__SSE2__)
namespace {

// (int32_t)((int64_t)d * c >> 27) per lane: the unsigned products less the
// terms of the negative factors' sign bits (the low 64 bits are exact).
inline __m128i mulq27_sse2(__m128i d, int32_t c)
{
    const __m128i cv = _mm_set1_epi32(c), hi = _mm_set_epi32(-1, 0, -1, 0);
    // For a negative d the unsigned product is too large by c * 2^32, and for a negative c by d *
    // 2^32. With d = -2 and c = 2^27 the product is 2^59 - 2^28; removing 2^59 leaves -2^28, and
    // the shift by 27 gives -2.
    __m128i corr = _mm_and_si128(_mm_srai_epi32(d, 31), cv);
    if (c < 0)
        corr = _mm_add_epi32(corr, d);
    const __m128i p02 = _mm_sub_epi64(_mm_mul_epu32(d, cv), _mm_slli_epi64(corr, 32));
    const __m128i p13 = _mm_sub_epi64(_mm_mul_epu32(_mm_srli_epi64(d, 32), cv), _mm_and_si128(corr, hi));
    // Lanes 0 and 2 move down by 27 into the low words. Lanes 1 and 3 belong in the high words,
    // where shifting down 27 and up 32 amounts to shifting up 5. A logical shift suffices because
    // the masks discard the upper bits.
    return _mm_or_si128(_mm_andnot_si128(hi, _mm_srli_epi64(p02, 27)), _mm_and_si128(hi, _mm_slli_epi64(p13, 5)));
}

template <int N>
struct sdct {
    // The same recursion as the non-saturating vdct, with wrapping additions throughout.
    [[gnu::always_inline]] static inline void run(__m128i *x, const int32_t *coef)
    {
        __m128i u[N / 2], w[N / 2 + 1];
#pragma GCC unroll 16
        for (int k = 0; k < N / 2; k++) {
            u[k] = _mm_add_epi32(x[k], x[N - 1 - k]);
            w[k] = mulq27_sse2(_mm_sub_epi32(x[k], x[N - 1 - k]), coef[k]);
        }
        sdct<N / 2>::run(u, coef + N / 2);
        sdct<N / 2>::run(w, coef + N / 2);
        w[N / 2] = _mm_setzero_si128();
#pragma GCC unroll 16
        for (int m = 0; m < N / 2; m++) {
            x[2 * m] = u[m];
            x[2 * m + 1] = _mm_add_epi32(w[m], w[m + 1]);
        }
    }
};

template <>
struct sdct<1> {
    static void run(__m128i *, const int32_t *) {}
};

}  // namespace

// Needs inputs in the range that the NEON form's small flag promises, as nothing here clamps or
// saturates. Each x[i] holds the 32 outputs of one slot in sequence, not clipped to 2^27;
// smp123d_sf_put_f64 takes such a row and does that clip.
void smp123d_sf_dct64x4_sse2(const int32_t *area, int32_t x[4][32])
{
    __m128i v[32];
#pragma GCC unroll 32
    for (int k = 0; k < 32; k++)
        v[k] = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(area + 18 * k)), 3);
    sdct<32>::run(v, smp123d_tbl_sf_dct64_coef);
#pragma GCC unroll 8
    for (int m = 0; m < 32; m += 4) {  // 4 x 4 transposes
        const __m128i t0 = _mm_unpacklo_epi32(v[m], v[m + 1]), t1 = _mm_unpackhi_epi32(v[m], v[m + 1]);
        const __m128i t2 = _mm_unpacklo_epi32(v[m + 2], v[m + 3]), t3 = _mm_unpackhi_epi32(v[m + 2], v[m + 3]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(x[0] + m), _mm_unpacklo_epi64(t0, t2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(x[1] + m), _mm_unpackhi_epi64(t0, t2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(x[2] + m), _mm_unpacklo_epi64(t1, t3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(x[3] + m), _mm_unpackhi_epi64(t1, t3));
    }
}
namespace {

// A vector's lanes offset to unsigned (v + 2^31), lanes 0, 2 in the low
// words of e and lanes 1, 3 in those of o, for _mm_mul_epu32.
struct ulanes {
    __m128i e, o;
};

inline ulanes offset_lanes(__m128i v)
{
    // Flipping the sign bit adds 2^31. The multiply ignores the upper word of each 64-bit half, so
    // e needs no masking.
    const __m128i b = _mm_xor_si128(v, _mm_set1_epi32(INT32_MIN));
    return {b, _mm_srli_epi64(b, 32)};
}

// (v0 c0 + v1 c1 + 2^30) >> 31 per lane, low 32 bits, with v c = (v + 2^31)
// |c| sgn(c) - 2^31 c: exact modulo 2^64, which holds those bits.
inline __m128i lin_q31(ulanes v0, int32_t c0, ulanes v1, int32_t c1, bool two)
{
    // Gathers the rounding term and every offset correction into one constant, added once. For v =
    // -1, c = -2^30 the sums hold -(2^61 - 2^30) and k is 2^30 + 2^61; together they make 2^31,
    // which shifts to 1, as cmul would round it.
    uint64_t k = 1u << 30;
    __m128i se = _mm_setzero_si128(), so = _mm_setzero_si128();
    auto term = [&](ulanes v, int32_t c) {
        const uint32_t m = c < 0 ? 0u - (uint32_t)c : (uint32_t)c;
        const __m128i cv = _mm_set1_epi32((int32_t)m);
        const __m128i pe = _mm_mul_epu32(v.e, cv), po = _mm_mul_epu32(v.o, cv);
        if (c < 0) {
            se = _mm_sub_epi64(se, pe);
            so = _mm_sub_epi64(so, po);
            k += (uint64_t)m << 31;
        } else {
            se = _mm_add_epi64(se, pe);
            so = _mm_add_epi64(so, po);
            k -= (uint64_t)m << 31;
        }
    };
    term(v0, c0);
    if (two)
        term(v1, c1);
    const __m128i kv = _mm_set1_epi64x((long long)k), hi = _mm_set_epi32(-1, 0, -1, 0);
    se = _mm_srli_epi64(_mm_add_epi64(se, kv), 31);
    // For lanes 1 and 3, down 31 and up 32 is a net shift up by 1, leaving the result in the high
    // word.
    so = _mm_slli_epi64(_mm_add_epi64(so, kv), 1);
    return _mm_or_si128(_mm_andnot_si128(hi, se), _mm_and_si128(hi, so));
}

struct scpx4 {
    __m128i re, im;
};

inline scpx4 cmul_sse2(scpx4 a, int32_t c, int32_t s)
{
    // The offset lanes are prepared once and used by both the real and the imaginary part.
    const ulanes r = offset_lanes(a.re), i = offset_lanes(a.im);
    return {lin_q31(r, c, i, -s, true), lin_q31(r, s, i, c, true)};
}

inline void dft3_sse2(scpx4 a, scpx4 b, scpx4 c, int32_t k3, scpx4 *o0, scpx4 *o1, scpx4 *o2)
{
    const __m128i sr = _mm_add_epi32(b.re, c.re), si = _mm_add_epi32(b.im, c.im);
    const __m128i tr = _mm_sub_epi32(a.re, _mm_srai_epi32(sr, 1)), ti = _mm_sub_epi32(a.im, _mm_srai_epi32(si, 1));
    const ulanes di = offset_lanes(_mm_sub_epi32(b.im, c.im)), dr = offset_lanes(_mm_sub_epi32(b.re, c.re));
    // With two false the second operand is ignored; di and dr are passed again just to fill the
    // parameter.
    const __m128i kr = lin_q31(di, k3, di, 0, false);
    const __m128i ki = lin_q31(dr, k3, dr, 0, false);
    *o0 = {_mm_add_epi32(a.re, sr), _mm_add_epi32(a.im, si)};
    *o1 = {_mm_add_epi32(tr, kr), _mm_sub_epi32(ti, ki)};
    *o2 = {_mm_sub_epi32(tr, kr), _mm_add_epi32(ti, ki)};
}

}  // namespace

// Follows the NEON form step for step, with equal rounding, so both agree with the scalar small
// core for inputs below 2^27.
void smp123d_imdct36_core_x4_sse2(const int32_t *x, int32_t Y[18][4])
{
    const int32_t *pre = smp123d_tbl_imdct36_fft, *tw = pre + 18, *post = tw + 8;
    const int32_t k3 = post[16];
    __m128i col[18];
    auto ld = [&](int l, int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + 18 * l + k)); };
    for (int k = 0; k < 16; k += 4) {
        const __m128i r0 = ld(0, k), r1 = ld(1, k), r2 = ld(2, k), r3 = ld(3, k);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
        const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
        col[k] = _mm_unpacklo_epi64(t0, t2);
        col[k + 1] = _mm_unpackhi_epi64(t0, t2);
        col[k + 2] = _mm_unpacklo_epi64(t1, t3);
        col[k + 3] = _mm_unpackhi_epi64(t1, t3);
    }
    {
        // Loads 64 bits per row, which keeps the last row's read within the 72 inputs.
        auto ld2 = [&](int l) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(x + 18 * l + 16)); };
        const __m128i t0 = _mm_unpacklo_epi32(ld2(0), ld2(1)), t2 = _mm_unpacklo_epi32(ld2(2), ld2(3));
        col[16] = _mm_unpacklo_epi64(t0, t2);
        col[17] = _mm_unpackhi_epi64(t0, t2);
    }
    scpx4 w[9];
    for (int n = 0; n < 9; n++)
        w[n] = cmul_sse2({col[2 * n], col[17 - 2 * n]}, pre[2 * n], pre[2 * n + 1]);
    scpx4 a[3][3];
    for (int n2 = 0; n2 < 3; n2++)
        dft3_sse2(w[n2], w[3 + n2], w[6 + n2], k3, &a[n2][0], &a[n2][1], &a[n2][2]);
    a[1][1] = cmul_sse2(a[1][1], tw[0], tw[1]);
    a[1][2] = cmul_sse2(a[1][2], tw[2], tw[3]);
    a[2][1] = cmul_sse2(a[2][1], tw[4], tw[5]);
    a[2][2] = cmul_sse2(a[2][2], tw[6], tw[7]);
    scpx4 f[9];
    for (int k1 = 0; k1 < 3; k1++)
        dft3_sse2(a[0][k1], a[1][k1], a[2][k1], k3, &f[k1], &f[k1 + 3], &f[k1 + 6]);
    const __m128i zero = _mm_setzero_si128();
    __m128i u[18];
    u[0] = f[0].re;
    u[17] = _mm_sub_epi32(zero, f[0].im);
    for (int k = 1; k < 9; k++) {
        const scpx4 z = cmul_sse2(f[k], post[2 * (k - 1)], post[2 * (k - 1) + 1]);
        u[2 * k] = z.re;
        u[17 - 2 * k] = _mm_sub_epi32(zero, z.im);
    }
    for (int r = 0; r < 9; r++) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y[r]), u[9 + r]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(Y[9 + r]), _mm_sub_epi32(zero, u[8 - r]));
    }
}
#endif

}  // namespace mpa
