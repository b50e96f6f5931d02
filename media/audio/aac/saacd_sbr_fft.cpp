// Fast modulation of the SBR QMF banks: scalar references and NEON forms.
#include "saacd_sbr_fft.h"

#include <string.h>

#include <simd/neon.h>

#include "saacd_sbr.h"

namespace saacd {

namespace {

// 0.5 sqrt(2) in Q31
constexpr int32_t kSqrtHalf = 1518500250;

const uint8_t kBitrev5[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                              1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};

inline int32_t mulr(int32_t a, int32_t w) { return int32_t((int64_t(a) * w + (int64_t(1) << 30)) >> 31); }
inline int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t neg(int32_t a) { return int32_t(0u - uint32_t(a)); }

// Shift that brings the largest magnitude of v[0..n) to `bits` bits; false
// when all are zero.
bool block_shift(const int32_t *v, int n, int bits, int *s)
{
    uint32_t m = 0;
    for (int i = 0; i < n; i++)
        m |= uint32_t(v[i] ^ (v[i] >> 31));
    if (!m)
        return false;
    *s = bits - (32 - __builtin_clz(m));
    return true;
}

// (ar + i ai)(c + i s), each part rounded once
inline void cmul(int32_t ar, int32_t ai, int32_t c, int32_t s, int32_t *r, int32_t *i)
{
    *r = int32_t((int64_t(ar) * c - int64_t(ai) * s + (int64_t(1) << 30)) >> 31);
    *i = int32_t((int64_t(ar) * s + int64_t(ai) * c + (int64_t(1) << 30)) >> 31);
}

// The same product shifted right by t (7 to 58) with rounding and saturation;
// Sat false skips the saturation where it cannot act (|a| below 2^31 and t
// at least 31).
template <bool Sat>
inline int32_t narrow(int64_t v)
{
    if (Sat)
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    return int32_t(v);
}
template <bool Sat>
inline int32_t cmul_re_sh(int64_t ar, int64_t ai, int32_t c, int32_t s, int t)
{
    return narrow<Sat>((ar * c - ai * s + (int64_t(1) << (t - 1))) >> t);
}
template <bool Sat>
inline int32_t cmul_im_sh(int64_t ar, int64_t ai, int32_t c, int32_t s, int t)
{
    return narrow<Sat>((ar * s + ai * c + (int64_t(1) << (t - 1))) >> t);
}

// 8-point forward DFT of a block in bit-reversed order, natural order out.
void fft8(int32_t *y)
{
    // stage 1: pairs
    const int32_t a0r = add(y[0], y[2]), a0i = add(y[1], y[3]), a1r = sub(y[0], y[2]), a1i = sub(y[1], y[3]);
    const int32_t a2r = add(y[4], y[6]), a2i = add(y[5], y[7]), a3r = sub(y[4], y[6]), a3i = sub(y[5], y[7]);
    const int32_t a4r = add(y[8], y[10]), a4i = add(y[9], y[11]), a5r = sub(y[8], y[10]), a5i = sub(y[9], y[11]);
    const int32_t a6r = add(y[12], y[14]), a6i = add(y[13], y[15]), a7r = sub(y[12], y[14]), a7i = sub(y[13], y[15]);
    // stage 2: twiddles 1 and -i
    const int32_t b0r = add(a0r, a2r), b0i = add(a0i, a2i), b2r = sub(a0r, a2r), b2i = sub(a0i, a2i);
    const int32_t b1r = add(a1r, a3i), b1i = sub(a1i, a3r), b3r = sub(a1r, a3i), b3i = add(a1i, a3r);
    const int32_t b4r = add(a4r, a6r), b4i = add(a4i, a6i), b6r = sub(a4r, a6r), b6i = sub(a4i, a6i);
    const int32_t b5r = add(a5r, a7i), b5i = sub(a5i, a7r), b7r = sub(a5r, a7i), b7i = add(a5i, a7r);
    // stage 3: twiddles 1, (1 - i) / sqrt 2, -i, (-1 - i) / sqrt 2
    const int32_t t5r = mulr(add(b5r, b5i), kSqrtHalf), t5i = mulr(sub(b5i, b5r), kSqrtHalf);
    const int32_t t7r = mulr(sub(b7i, b7r), kSqrtHalf), t7i = neg(mulr(add(b7r, b7i), kSqrtHalf));
    y[0] = add(b0r, b4r);
    y[1] = add(b0i, b4i);
    y[8] = sub(b0r, b4r);
    y[9] = sub(b0i, b4i);
    y[2] = add(b1r, t5r);
    y[3] = add(b1i, t5i);
    y[10] = sub(b1r, t5r);
    y[11] = sub(b1i, t5i);
    y[4] = add(b2r, b6i);
    y[5] = sub(b2i, b6r);
    y[12] = sub(b2r, b6i);
    y[13] = add(b2i, b6r);
    y[6] = add(b3r, t7r);
    y[7] = add(b3i, t7i);
    y[14] = sub(b3r, t7r);
    y[15] = sub(b3i, t7i);
}

template <bool Sat>
void ana_post(const int32_t *x, int bands, int t, sbr_slot *o)
{
    for (int k = 0; 2 * k < bands; k++) {
        o->v[2 * k][0] = cmul_re_sh<Sat>(x[2 * k], x[2 * k + 1], sbr_tw_ana_even[2 * k], sbr_tw_ana_even[2 * k + 1], t);
        o->v[2 * k][1] = cmul_im_sh<Sat>(x[2 * k], x[2 * k + 1], sbr_tw_ana_even[2 * k], sbr_tw_ana_even[2 * k + 1], t);
        if (2 * k + 1 < bands) {
            const int32_t c = sbr_tw_ana_odd[2 * k], sn = sbr_tw_ana_odd[2 * k + 1];
            o->v[2 * k + 1][0] = cmul_re_sh<Sat>(x[62 - 2 * k], x[63 - 2 * k], c, sn, t);
            o->v[2 * k + 1][1] = cmul_im_sh<Sat>(-int64_t(x[62 - 2 * k]), -int64_t(x[63 - 2 * k]), c, sn, t);
        }
    }
}

// v shifted left by n (Left), else right by n with rounding
template <bool Left>
inline int32_t shift_by(int32_t v, int n)
{
    if (Left)
        return int32_t(uint32_t(v) << n);
    return int32_t((int64_t(v) + (int64_t(1) << (n - 1))) >> n);
}

// Pre-twiddle of the synthesis from the interleaved, zero-padded bands:
// a = re(2j), b = re(63 - 2j), c = im(2j), d = im(63 - 2j), each shifted.
template <bool Left>
void syn_pre(const int32_t *in, int n, int32_t *P, int32_t *Q)
{
    for (int j = 0; j < 32; j++) {
        const int32_t a = shift_by<Left>(in[4 * j], n), c = shift_by<Left>(in[4 * j + 1], n);
        const int32_t b = shift_by<Left>(in[126 - 4 * j], n), d = shift_by<Left>(in[127 - 4 * j], n);
        const int i = kBitrev5[j];
        const int32_t w0 = sbr_tw_pre[2 * j], w1 = sbr_tw_pre[2 * j + 1];
        cmul(add(d, a), add(c, b), w0, w1, &P[2 * i], &P[2 * i + 1]);
        cmul(sub(d, a), sub(c, b), w0, w1, &Q[2 * i], &Q[2 * i + 1]);
    }
}

template <bool Sat>
void syn_post(const int32_t *P, const int32_t *Q, int t, int32_t *v)
{
    for (int l = 0; l < 32; l++) {
        const int32_t w0 = sbr_tw_syn_post[2 * l], w1 = sbr_tw_syn_post[2 * l + 1];
        v[127 - 2 * l] = cmul_re_sh<Sat>(P[2 * l], P[2 * l + 1], w0, w1, t);
        v[63 - 2 * l] = cmul_im_sh<Sat>(P[2 * l], P[2 * l + 1], w0, w1, t);
        v[2 * l] = cmul_re_sh<Sat>(Q[2 * l], Q[2 * l + 1], w0, w1, t);
        v[64 + 2 * l] = cmul_im_sh<Sat>(Q[2 * l], Q[2 * l + 1], w0, w1, t);
    }
}

}  // namespace

namespace {

// (ar + i ai) times a twiddle of equal cosine and sine magnitude, c (1 + i s)
// with s = +-1: the same integer sums as cmul with one product per part
inline void cmul_diag(int32_t ar, int32_t ai, int32_t c, int sgn, int32_t *r, int32_t *i)
{
    const int64_t a = ar, b = ai;
    *r = int32_t(((sgn > 0 ? a - b : a + b) * c + (int64_t(1) << 30)) >> 31);
    *i = int32_t(((sgn > 0 ? a + b : b - a) * c + (int64_t(1) << 30)) >> 31);
}

// times -i: the general product's zero terms vanish, leaving one product a part
inline void cmul_mi(int32_t ar, int32_t ai, int32_t c, int32_t *r, int32_t *i)
{
    *r = int32_t((int64_t(ai) * c + (int64_t(1) << 30)) >> 31);
    *i = int32_t((-int64_t(ar) * c + (int64_t(1) << 30)) >> 31);
}

// Twiddle of residue r at column k: 0 none (k = 0), 1 general, 2 (c, -c),
// 3 (-c, -c), 4 (0, -c)
inline __attribute__((always_inline)) void twiddle(int kind, int32_t ar, int32_t ai, const int32_t *w, int k, int32_t *r, int32_t *i)
{
    switch (kind) {
    case 0:
        *r = ar, *i = ai;
        break;
    case 1:
        cmul(ar, ai, w[k], w[8 + k], r, i);
        break;
    case 2:
        cmul_diag(ar, ai, w[k], -1, r, i);
        break;
    case 3:
        cmul_diag(ar, ai, w[8 + k], 1, r, i);
        break;
    default:
        cmul_mi(ar, ai, -w[8 + k], r, i);
        break;
    }
}

}  // namespace

namespace {

// Column k of the radix-4 pass: W32^(r k), r = 1, 2, 3, on the blocks of
// the samples n = 1, 2, 3 (mod 4) (blocks 2, 1, 3); k = 0 takes none,
// W^4 = (c, -c), W^8 = -i, W^12 = (-c, -c)
template <int K>
inline void rad4_col(int32_t *x)
{
    constexpr uint8_t kKind[3][8] = {{0, 1, 1, 1, 2, 1, 1, 1}, {0, 1, 2, 1, 4, 1, 3, 1}, {0, 1, 1, 1, 3, 1, 1, 1}};
    const int32_t *w1 = sbr_tw_fft32, *w2 = w1 + 16, *w3 = w2 + 16;
    int32_t *p0 = x + 2 * K, *p2 = p0 + 16, *p1 = p0 + 32, *p3 = p0 + 48;
    const int32_t g0r = p0[0], g0i = p0[1];
    int32_t g1r, g1i, g2r, g2i, g3r, g3i;
    twiddle(kKind[0][K], p1[0], p1[1], w1, K, &g1r, &g1i);
    twiddle(kKind[1][K], p2[0], p2[1], w2, K, &g2r, &g2i);
    twiddle(kKind[2][K], p3[0], p3[1], w3, K, &g3r, &g3i);
    const int32_t ar = add(g0r, g2r), ai = add(g0i, g2i), br = sub(g0r, g2r), bi = sub(g0i, g2i);
    const int32_t cr = add(g1r, g3r), ci = add(g1i, g3i), dr = sub(g1r, g3r), di = sub(g1i, g3i);
    p0[0] = add(ar, cr);   // X(k)
    p0[1] = add(ai, ci);
    p1[0] = sub(ar, cr);   // X(k + 16)
    p1[1] = sub(ai, ci);
    p2[0] = add(br, di);   // X(k + 8) = B - iD
    p2[1] = sub(bi, dr);
    p3[0] = sub(br, di);   // X(k + 24) = B + iD
    p3[1] = add(bi, dr);
}

}  // namespace

void sbr_fft32_ref(int32_t *x)
{
    for (int b = 0; b < 4; b++)
        fft8(x + 16 * b);
    rad4_col<0>(x);
    rad4_col<1>(x);
    rad4_col<2>(x);
    rad4_col<3>(x);
    rad4_col<4>(x);
    rad4_col<5>(x);
    rad4_col<6>(x);
    rad4_col<7>(x);
}

void saacd_ana_mod_ref(const int32_t *u, int bands, sbr_slot *o)
{
    if (bands > 32)
        bands = 32;
    if (bands <= 0)
        return;
    int s;
    if (!block_shift(u, 64, 25, &s)) {
        memset(o->v, 0, sizeof(int32_t) * 2 * size_t(bands));
        return;
    }
    // z(0) = u(0) + i u(32), z(m) = -u(64 - m) + i u(32 - m), times the
    // pre-twiddle and 2^s
    int32_t x[64];
    for (int m = 0; m < 32; m++) {
        const int64_t zr = m ? -int64_t(u[64 - m]) : u[0], zi = u[32 - m];
        const int i = kBitrev5[m];
        x[2 * i] = cmul_re_sh<false>(zr, zi, sbr_tw_pre[2 * m], sbr_tw_pre[2 * m + 1], 31 - s);
        x[2 * i + 1] = cmul_im_sh<false>(zr, zi, sbr_tw_pre[2 * m], sbr_tw_pre[2 * m + 1], 31 - s);
    }
    sbr_fft32_ref(x);
    // band 2k from Z(k), band 2k + 1 the conjugate of Z(31 - k) times its
    // twiddle; 2^-s and the 1/8 undone
    const int t = 34 + s;
    if (t >= 31)
        ana_post<false>(x, bands, t, o);
    else
        ana_post<true>(x, bands, t, o);
}

void saacd_syn_mod_ref(const sbr_slot &X, int bands, int32_t *v)
{
    if (bands > 64)
        bands = 64;
    if (bands < 0)
        bands = 0;
    // copied and scanned in one pass (a block copy of this size starts slowly)
    int32_t in[128];
    const int32_t *src = X.v[0];
    uint32_t m = 0;
    for (int i = 0; i < 2 * bands; i++) {
        const int32_t a = src[i];
        in[i] = a;
        m |= uint32_t(a ^ (a >> 31));
    }
    for (int i = 2 * bands; i < 128; i++)
        in[i] = 0;
    if (!m) {
        memset(v, 0, sizeof(int32_t) * 128);
        return;
    }
    const int s = 24 - (32 - __builtin_clz(m));
    // the DCT-IV of the real parts (t1) and of the reversed imaginary parts
    // (t2), each through a 32-point FFT; both enter as t2 + t1 and t2 - t1
    int32_t P[64], Q[64];
    if (s >= 0)
        syn_pre<true>(in, s, P, Q);
    else
        syn_pre<false>(in, -s, P, Q);
    sbr_fft32_ref(P);
    sbr_fft32_ref(Q);
    // 2^-s and the 1/16 undone
    const int t = 35 + s;
    if (t >= 31)
        syn_post<false>(P, Q, t, v);
    else
        syn_post<true>(P, Q, t, v);
}

}  // namespace saacd

// NEON forms. The FFT works on separate real and imaginary arrays of eight
// rows of four: row r holds element r of each 8-point block, so the 8-point
// transforms run across lanes; a 4 x 4 transpose then gives the radix-4
// pass vectors over k.
namespace saacd {

namespace {

struct cvec {
    int32x4_t r, i;
};

inline int32x4_t rev4(int32x4_t v)
{
    const int32x4_t t = vrev64q_s32(v);
    return vcombine_s32(vget_high_s32(t), vget_low_s32(t));
}

// lanes 0 1 2 3 -> 0 2 1 3 (the bit-reversed order of two bits)
inline int32x4_t swap12(int32x4_t v)
{
    const int32x2x2_t z = vzip_s32(vget_low_s32(v), vget_high_s32(v));
    return vcombine_s32(z.val[0], z.val[1]);
}

// Left by s >= 0, else right by -s rounded (as the bit below the cut added
// to the truncated shift, which cannot overflow): shift_by in the reference
inline int32x4_t rshl4(int32x4_t v, int s)
{
    const int32x4_t t = vshlq_s32(v, vdupq_n_s32(s));
    if (s >= 0)
        return t;
    return vaddq_s32(t, vandq_s32(vshlq_s32(v, vdupq_n_s32(s + 1)), vdupq_n_s32(1)));
}

inline int32x4_t or_abs_bits(int32x4_t acc, int32x4_t v) { return vorrq_s32(acc, veorq_s32(v, vshrq_n_s32(v, 31))); }

inline uint32_t or_lanes(int32x4_t v)
{
    const int32x2_t h = vorr_s32(vget_low_s32(v), vget_high_s32(v));
    return uint32_t(vget_lane_s32(h, 0) | vget_lane_s32(h, 1));
}

// (a.r + i a.i)(c + i s) rounded once by 2^31
inline cvec cmul4(cvec a, int32x4_t c, int32x4_t s)
{
    const int64x2_t rl = vmlsl_s32(vmull_s32(vget_low_s32(a.r), vget_low_s32(c)), vget_low_s32(a.i), vget_low_s32(s));
    const int64x2_t rh = vmlsl_s32(vmull_s32(vget_high_s32(a.r), vget_high_s32(c)), vget_high_s32(a.i), vget_high_s32(s));
    const int64x2_t il = vmlal_s32(vmull_s32(vget_low_s32(a.r), vget_low_s32(s)), vget_low_s32(a.i), vget_low_s32(c));
    const int64x2_t ih = vmlal_s32(vmull_s32(vget_high_s32(a.r), vget_high_s32(s)), vget_high_s32(a.i), vget_high_s32(c));
    return {vcombine_s32(vrshrn_n_s64(rl, 31), vrshrn_n_s64(rh, 31)),
            vcombine_s32(vrshrn_n_s64(il, 31), vrshrn_n_s64(ih, 31))};
}

// 64-bit product parts shifted right by t (in sh as -t), rounded, narrowed
// with saturation
inline int32x4_t shn(int64x2_t lo, int64x2_t hi, int64x2_t sh)
{
    return vcombine_s32(vqmovn_s64(vrshlq_s64(lo, sh)), vqmovn_s64(vrshlq_s64(hi, sh)));
}
inline int32x4_t cmul4_re_sh(cvec a, int32x4_t c, int32x4_t s, int64x2_t sh)
{
    return shn(vmlsl_s32(vmull_s32(vget_low_s32(a.r), vget_low_s32(c)), vget_low_s32(a.i), vget_low_s32(s)),
               vmlsl_s32(vmull_s32(vget_high_s32(a.r), vget_high_s32(c)), vget_high_s32(a.i), vget_high_s32(s)), sh);
}
inline int32x4_t cmul4_im_sh(cvec a, int32x4_t c, int32x4_t s, int64x2_t sh)
{
    return shn(vmlal_s32(vmull_s32(vget_low_s32(a.r), vget_low_s32(s)), vget_low_s32(a.i), vget_low_s32(c)),
               vmlal_s32(vmull_s32(vget_high_s32(a.r), vget_high_s32(s)), vget_high_s32(a.i), vget_high_s32(c)), sh);
}
// -(a.r s + a.i c), shifted
inline int32x4_t cmul4_nim_sh(cvec a, int32x4_t c, int32x4_t s, int64x2_t sh)
{
    const int64x2_t z = vdupq_n_s64(0);
    return shn(vmlsl_s32(vmlsl_s32(z, vget_low_s32(a.r), vget_low_s32(s)), vget_low_s32(a.i), vget_low_s32(c)),
               vmlsl_s32(vmlsl_s32(z, vget_high_s32(a.r), vget_high_s32(s)), vget_high_s32(a.i), vget_high_s32(c)), sh);
}

inline cvec cadd(cvec a, cvec b) { return {vaddq_s32(a.r, b.r), vaddq_s32(a.i, b.i)}; }
inline cvec csub(cvec a, cvec b) { return {vsubq_s32(a.r, b.r), vsubq_s32(a.i, b.i)}; }
// a + (-i) b and a - (-i) b
inline cvec cadd_mi(cvec a, cvec b) { return {vaddq_s32(a.r, b.i), vsubq_s32(a.i, b.r)}; }
inline cvec csub_mi(cvec a, cvec b) { return {vsubq_s32(a.r, b.i), vaddq_s32(a.i, b.r)}; }

inline void transpose4(int32x4_t *a, int32x4_t *b, int32x4_t *c, int32x4_t *d)
{
    const int32x4x2_t ab = vtrnq_s32(*a, *b), cd = vtrnq_s32(*c, *d);
    *a = vcombine_s32(vget_low_s32(ab.val[0]), vget_low_s32(cd.val[0]));
    *b = vcombine_s32(vget_low_s32(ab.val[1]), vget_low_s32(cd.val[1]));
    *c = vcombine_s32(vget_high_s32(ab.val[0]), vget_high_s32(cd.val[0]));
    *d = vcombine_s32(vget_high_s32(ab.val[1]), vget_high_s32(cd.val[1]));
}

// y: rows of the four blocks (bit-reversed input within each block); out:
// natural order, re and im arrays of 32.
void fft32_neon(cvec *y, int32_t *ore, int32_t *oim)
{
    const int32_t c = kSqrtHalf;
    const cvec a0 = cadd(y[0], y[1]), a1 = csub(y[0], y[1]), a2 = cadd(y[2], y[3]), a3 = csub(y[2], y[3]);
    const cvec a4 = cadd(y[4], y[5]), a5 = csub(y[4], y[5]), a6 = cadd(y[6], y[7]), a7 = csub(y[6], y[7]);
    const cvec b0 = cadd(a0, a2), b2 = csub(a0, a2), b1 = cadd_mi(a1, a3), b3 = csub_mi(a1, a3);
    const cvec b4 = cadd(a4, a6), b6 = csub(a4, a6), b5 = cadd_mi(a5, a7), b7 = csub_mi(a5, a7);
    const cvec t5 = {vqrdmulhq_n_s32(vaddq_s32(b5.r, b5.i), c), vqrdmulhq_n_s32(vsubq_s32(b5.i, b5.r), c)};
    const cvec t7 = {vqrdmulhq_n_s32(vsubq_s32(b7.i, b7.r), c), vnegq_s32(vqrdmulhq_n_s32(vaddq_s32(b7.r, b7.i), c))};
    cvec f[8] = {cadd(b0, b4), cadd(b1, t5), cadd_mi(b2, b6), cadd(b3, t7),
                 csub(b0, b4), csub(b1, t5), csub_mi(b2, b6), csub(b3, t7)};
    // f[k] lanes: blocks of the samples n = 0, 2, 1, 3 (mod 4)
    for (int h = 0; h < 8; h += 4) {
        transpose4(&f[h].r, &f[h + 1].r, &f[h + 2].r, &f[h + 3].r);
        transpose4(&f[h].i, &f[h + 1].i, &f[h + 2].i, &f[h + 3].i);
        const cvec g0 = {f[h].r, f[h].i};
        const int32_t *w1 = sbr_tw_fft32 + h, *w2 = w1 + 16, *w3 = w2 + 16;
        cvec g2 = cmul4({f[h + 1].r, f[h + 1].i}, vld1q_s32(w2), vld1q_s32(w2 + 8));
        cvec g1 = cmul4({f[h + 2].r, f[h + 2].i}, vld1q_s32(w1), vld1q_s32(w1 + 8));
        cvec g3 = cmul4({f[h + 3].r, f[h + 3].i}, vld1q_s32(w3), vld1q_s32(w3 + 8));
        if (h == 0) {
            // column 0 takes no twiddle
            g1 = {vsetq_lane_s32(vgetq_lane_s32(f[2].r, 0), g1.r, 0), vsetq_lane_s32(vgetq_lane_s32(f[2].i, 0), g1.i, 0)};
            g2 = {vsetq_lane_s32(vgetq_lane_s32(f[1].r, 0), g2.r, 0), vsetq_lane_s32(vgetq_lane_s32(f[1].i, 0), g2.i, 0)};
            g3 = {vsetq_lane_s32(vgetq_lane_s32(f[3].r, 0), g3.r, 0), vsetq_lane_s32(vgetq_lane_s32(f[3].i, 0), g3.i, 0)};
        }
        const cvec A = cadd(g0, g2), B = csub(g0, g2), C = cadd(g1, g3), D = csub(g1, g3);
        const cvec x0 = cadd(A, C), x16 = csub(A, C), x8 = cadd_mi(B, D), x24 = csub_mi(B, D);
        vst1q_s32(ore + h, x0.r);
        vst1q_s32(oim + h, x0.i);
        vst1q_s32(ore + h + 8, x8.r);
        vst1q_s32(oim + h + 8, x8.i);
        vst1q_s32(ore + h + 16, x16.r);
        vst1q_s32(oim + h + 16, x16.i);
        vst1q_s32(ore + h + 24, x24.r);
        vst1q_s32(oim + h + 24, x24.i);
    }
}

const uint8_t kBitrev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void saacd_ana_mod_neon(const int32_t *u, int bands, sbr_slot *o)
{
    if (bands > 32)
        bands = 32;
    if (bands <= 0)
        return;
    int32x4_t m4 = vdupq_n_s32(0);
    for (int n = 0; n < 64; n += 4)
        m4 = or_abs_bits(m4, vld1q_s32(u + n));
    const uint32_t m = or_lanes(m4);
    if (!m) {
        memset(o->v, 0, sizeof(int32_t) * 2 * size_t(bands));
        return;
    }
    const int s = 25 - (32 - __builtin_clz(m));
    const int64x2_t pre = vdupq_n_s64(-(31 - s));
    cvec y[8];
    for (int q = 0; q < 8; q++) {
        // m = 4q .. 4q + 3: z = -u(64 - m) + i u(32 - m), z(0) = u(0) + i u(32);
        // the sign of the real part goes to the twiddle (exact in 64 bits)
        const int32x4x2_t w = vld2q_s32(sbr_tw_pre + 8 * q);
        int32x4_t ur, c = vnegq_s32(w.val[0]), sn = vnegq_s32(w.val[1]);
        if (q) {
            ur = rev4(vld1q_s32(u + 61 - 4 * q));
        } else {
            ur = vextq_s32(vdupq_n_s32(u[0]), rev4(vld1q_s32(u + 60)), 3);  // u0 u63 u62 u61
            c = vsetq_lane_s32(vgetq_lane_s32(w.val[0], 0), c, 0);
            sn = vsetq_lane_s32(vgetq_lane_s32(w.val[1], 0), sn, 0);
        }
        const int32x4_t zi = rev4(vld1q_s32(u + 29 - 4 * q));
        const int32x2_t url = vget_low_s32(ur), urh = vget_high_s32(ur), zil = vget_low_s32(zi), zih = vget_high_s32(zi);
        const int32x4_t xr = vcombine_s32(
            vmovn_s64(vrshlq_s64(vmlsl_s32(vmull_s32(url, vget_low_s32(c)), zil, vget_low_s32(w.val[1])), pre)),
            vmovn_s64(vrshlq_s64(vmlsl_s32(vmull_s32(urh, vget_high_s32(c)), zih, vget_high_s32(w.val[1])), pre)));
        const int32x4_t xi = vcombine_s32(
            vmovn_s64(vrshlq_s64(vmlal_s32(vmull_s32(url, vget_low_s32(sn)), zil, vget_low_s32(w.val[0])), pre)),
            vmovn_s64(vrshlq_s64(vmlal_s32(vmull_s32(urh, vget_high_s32(sn)), zih, vget_high_s32(w.val[0])), pre)));
        y[kBitrev3[q]] = {swap12(xr), swap12(xi)};
    }
    int32_t zre[32], zim[32];
    fft32_neon(y, zre, zim);
    const int64x2_t sh = vdupq_n_s64(-(34 + s));
    int32_t tmp[64];
    for (int q = 0; q < 4; q++) {
        // bands 2k and 2k + 1 for k = 4q .. 4q + 3
        const int32x4x2_t we = vld2q_s32(sbr_tw_ana_even + 8 * q), wo = vld2q_s32(sbr_tw_ana_odd + 8 * q);
        const cvec ze = {vld1q_s32(zre + 4 * q), vld1q_s32(zim + 4 * q)};
        const cvec zo = {rev4(vld1q_s32(zre + 28 - 4 * q)), rev4(vld1q_s32(zim + 28 - 4 * q))};
        int32x4x4_t out;
        out.val[0] = cmul4_re_sh(ze, we.val[0], we.val[1], sh);
        out.val[1] = cmul4_im_sh(ze, we.val[0], we.val[1], sh);
        out.val[2] = cmul4_re_sh(zo, wo.val[0], wo.val[1], sh);
        out.val[3] = cmul4_nim_sh(zo, wo.val[0], wo.val[1], sh);
        vst4q_s32(tmp + 16 * q, out);
    }
    memcpy(o->v, tmp, sizeof(int32_t) * 2 * size_t(bands));
}

void saacd_syn_mod_neon(const sbr_slot &X, int bands, int32_t *v)
{
    if (bands > 64)
        bands = 64;
    if (bands < 0)
        bands = 0;
    int32_t in[128];
    memcpy(in, X.v, sizeof(int32_t) * 2 * size_t(bands));
    memset(in + 2 * bands, 0, sizeof(int32_t) * size_t(128 - 2 * bands));
    int32x4_t re[16], im[16];
    int32x4_t m4 = vdupq_n_s32(0);
    for (int q = 0; q < 16; q++) {
        const int32x4x2_t d = vld2q_s32(in + 8 * q);
        re[q] = d.val[0];
        im[q] = d.val[1];
        m4 = or_abs_bits(or_abs_bits(m4, re[q]), im[q]);
    }
    const uint32_t m = or_lanes(m4);
    if (!m) {
        memset(v, 0, sizeof(int32_t) * 128);
        return;
    }
    const int s = 24 - (32 - __builtin_clz(m));
    int32_t sr[64], si[64];
    for (int q = 0; q < 16; q++) {
        vst1q_s32(sr + 4 * q, rshl4(re[q], s));
        vst1q_s32(si + 4 * q, rshl4(im[q], s));
    }
    cvec P[8], Q[8];
    for (int q = 0; q < 8; q++) {
        // j = 4q .. 4q + 3: a = re(2j), b = re(63 - 2j), c = im(2j), d = im(63 - 2j)
        const int32x4_t a = vld2q_s32(sr + 8 * q).val[0], c = vld2q_s32(si + 8 * q).val[0];
        const int32x4_t b = rev4(vld2q_s32(sr + 56 - 8 * q).val[1]), d = rev4(vld2q_s32(si + 56 - 8 * q).val[1]);
        const int32x4x2_t w = vld2q_s32(sbr_tw_pre + 8 * q);
        const cvec p = cmul4({vaddq_s32(d, a), vaddq_s32(c, b)}, w.val[0], w.val[1]);
        const cvec n = cmul4({vsubq_s32(d, a), vsubq_s32(c, b)}, w.val[0], w.val[1]);
        P[kBitrev3[q]] = {swap12(p.r), swap12(p.i)};
        Q[kBitrev3[q]] = {swap12(n.r), swap12(n.i)};
    }
    int32_t pre_[32], pim[32], qre[32], qim[32];
    fft32_neon(P, pre_, pim);
    fft32_neon(Q, qre, qim);
    const int64x2_t sh = vdupq_n_s64(-(35 + s));
    for (int q = 0; q < 8; q++) {
        // l = 4q .. 4q + 3 from Q, l' = 31 - l from P
        const int32x4x2_t w = vld2q_s32(sbr_tw_syn_post + 8 * q);
        const int32x4x2_t wr = vld2q_s32(sbr_tw_syn_post + 56 - 8 * q);
        const cvec qq = {vld1q_s32(qre + 4 * q), vld1q_s32(qim + 4 * q)};
        const cvec pp = {vld1q_s32(pre_ + 28 - 4 * q), vld1q_s32(pim + 28 - 4 * q)};
        int32x4x2_t lo, hi;
        lo.val[0] = cmul4_re_sh(qq, w.val[0], w.val[1], sh);                  // v(2l)
        lo.val[1] = rev4(cmul4_im_sh(pp, wr.val[0], wr.val[1], sh));          // v(63 - 2l') = v(2l + 1)
        hi.val[0] = cmul4_im_sh(qq, w.val[0], w.val[1], sh);                  // v(64 + 2l)
        hi.val[1] = rev4(cmul4_re_sh(pp, wr.val[0], wr.val[1], sh));          // v(127 - 2l') = v(65 + 2l)
        vst2q_s32(v + 8 * q, lo);
        vst2q_s32(v + 64 + 8 * q, hi);
    }
}

}  // namespace saacd
