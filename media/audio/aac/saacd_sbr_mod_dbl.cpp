// Fast modulation of the SBR QMF banks in double precision for hosts
// without NEON: the integer references' operations, each rounding step
// taken on the double value.
//
// Every integer sum of the references is below 2^31 and exact as a double.
// A rounded product (ar c - ai s) / 2^31 is formed as two double products
// and a sum, each off by at most half an ulp: with parts below 2^30.5 (the
// largest FFT values) the double lies within 2^-21.5 of the exact quotient.
// Rounding it to the nearest integer gives the references' rounding (half
// up) unless the double lies within 2^-17 of a half; such a slot (and one
// whose magnitude could reach past those bounds) is redone by the
// reference. Same values.
//
// Two slots run at once, one in each lane of the double vectors, the real
// and imaginary parts in separate vectors.
#include "saacd_sbr_fft.h"

#include <string.h>

#include "saacd_sbr.h"

namespace saacd {

namespace {

using v2d = double __attribute__((vector_size(16)));
using v2l = int64_t __attribute__((vector_size(16)));
using v2i = int32_t __attribute__((vector_size(8)));

const uint8_t kBitrev5[32] = {0, 16, 8, 24, 4, 20, 12, 28, 2, 18, 10, 26, 6, 22, 14, 30,
                              1, 17, 9, 25, 5, 21, 13, 29, 3, 19, 11, 27, 7, 23, 15, 31};

constexpr double kQ31 = 1.0 / 2147483648.0;
constexpr double kEps = 1.0 / 131072;

inline v2d splat(double x) { return v2d{x, x}; }
// lanes i and j of a, b taken together (0, 1 of a; 2, 3 of b)
#if defined(__clang__)
#define SHUF2(a, b, i, j) __builtin_shufflevector(a, b, i, j)
#else
#define SHUF2(a, b, i, j) __builtin_shuffle(a, b, v2l{i, j})
#endif
// 2^e for |e| below 1000
inline double pow2(int e)
{
    const uint64_t b = uint64_t(1023 + e) << 52;
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}
inline v2d vabs(v2d x) { return (v2d)((v2l)x & v2l{INT64_MAX, INT64_MAX}); }

// complex values of the two slots
struct cv {
    v2d r, i;
};
inline cv operator+(cv a, cv b) { return {a.r + b.r, a.i + b.i}; }
inline cv operator-(cv a, cv b) { return {a.r - b.r, a.i - b.i}; }
// a - i b and a + i b
inline cv sub_mi(cv a, cv b) { return {a.r + b.i, a.i - b.r}; }
inline cv add_mi(cv a, cv b) { return {a.r - b.i, a.i + b.r}; }

// A twiddle c + i s over 2^31, in both lanes.
struct cw {
    v2d c, s;
};
inline cw make_cw(int32_t c, int32_t s) { return cw{splat(c * kQ31), splat(s * kQ31)}; }
inline cv cmul(cv a, const cw &w) { return {a.r * w.c - a.i * w.s, a.r * w.s + a.i * w.c}; }

// Nearest integers of y; dev keeps the largest distance of a y from its
// integer (a slot is refused when its lane comes within eps of a half).
inline __attribute__((always_inline)) v2d rnd(v2d y, v2d &dev)
{
    const v2d big = splat(6755399441055744.0);  // 1.5 2^52: adding and taking it off rounds to an integer
    const v2d r = (y + big) - big;
    const v2d d = vabs(y - r);
    dev = d > dev ? d : dev;
    return r;
}
inline __attribute__((always_inline)) cv rnd(cv y, v2d &dev) { return {rnd(y.r, dev), rnd(y.i, dev)}; }

// bit j set where lane j is not decided
inline int refused(v2d dev, v2d lim)
{
    const v2l b = dev >= lim;
    return int(b[0] & 1) | int(b[1] & 2);
}

struct mod_tables {
    cw pre[32];
    cw fft[3][8];  // W32^(r k), r = 1, 2, 3
    cw ana_even[16], ana_odd[16], syn_post[32];
    v2d sqrt_half;
    mod_tables()
    {
        for (int m = 0; m < 32; m++)
            pre[m] = make_cw(sbr_tw_pre[2 * m], sbr_tw_pre[2 * m + 1]);
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 8; k++)
                fft[r][k] = make_cw(sbr_tw_fft32[16 * r + k], sbr_tw_fft32[16 * r + 8 + k]);
        for (int k = 0; k < 16; k++) {
            ana_even[k] = make_cw(sbr_tw_ana_even[2 * k], sbr_tw_ana_even[2 * k + 1]);
            ana_odd[k] = make_cw(sbr_tw_ana_odd[2 * k], sbr_tw_ana_odd[2 * k + 1]);
        }
        for (int l = 0; l < 32; l++)
            syn_post[l] = make_cw(sbr_tw_syn_post[2 * l], sbr_tw_syn_post[2 * l + 1]);
        sqrt_half = splat(1518500250 * kQ31);
    }
};

const mod_tables &tables()
{
    static const mod_tables t;
    return t;
}

// 8-point DFT of a block in bit-reversed order, as fft8 of the reference
inline __attribute__((always_inline)) void fft8(cv *y, v2d k, v2d &dev)
{
    const cv a0 = y[0] + y[1], a1 = y[0] - y[1], a2 = y[2] + y[3], a3 = y[2] - y[3];
    const cv a4 = y[4] + y[5], a5 = y[4] - y[5], a6 = y[6] + y[7], a7 = y[6] - y[7];
    const cv b0 = a0 + a2, b2 = a0 - a2, b1 = sub_mi(a1, a3), b3 = add_mi(a1, a3);
    const cv b4 = a4 + a6, b6 = a4 - a6, b5 = sub_mi(a5, a7), b7 = add_mi(a5, a7);
    // (b5 - i b5) sqrt(1/2) and (-i b7 - b7) sqrt(1/2)
    const cv t5 = {rnd((b5.r + b5.i) * k, dev), rnd((b5.i - b5.r) * k, dev)};
    const cv t7 = {rnd((b7.i - b7.r) * k, dev), rnd(-((b7.r + b7.i) * k), dev)};
    y[0] = b0 + b4;
    y[4] = b0 - b4;
    y[1] = b1 + t5;
    y[5] = b1 - t5;
    y[2] = sub_mi(b2, b6);
    y[6] = add_mi(b2, b6);
    y[3] = b3 + t7;
    y[7] = b3 - t7;
}

// sbr_fft32_ref on 32 complex values
inline __attribute__((always_inline)) void fft32(cv *z, v2d &dev)
{
    const mod_tables &t = tables();
    for (int b = 0; b < 4; b++)
        fft8(z + 8 * b, t.sqrt_half, dev);
    for (int k = 0; k < 8; k++) {
        const cv g0 = z[k];
        cv g1 = z[k + 16], g2 = z[k + 8], g3 = z[k + 24];
        if (k) {
            g1 = rnd(cmul(g1, t.fft[0][k]), dev);
            g2 = rnd(cmul(g2, t.fft[1][k]), dev);
            g3 = rnd(cmul(g3, t.fft[2][k]), dev);
        }
        const cv a = g0 + g2, b = g0 - g2, c = g1 + g3, d = g1 - g3;
        z[k] = a + c;
        z[k + 16] = a - c;
        z[k + 8] = sub_mi(b, d);
        z[k + 24] = add_mi(b, d);
    }
}

inline v2d clamp32(v2d x)
{
    const v2d hi = splat(2147483647.0), lo = splat(-2147483648.0);
    x = x > hi ? hi : x;
    return x < lo ? lo : x;
}

// magnitude bits of n words as the references count them (a ^ (a >> 31):
// 0 when all are 0 or -1)
inline int mag_bits(const int32_t *v, int n)
{
    uint32_t m = 0;
    for (int i = 0; i < n; i++)
        m |= uint32_t(v[i] ^ (v[i] >> 31));
    return m ? 32 - __builtin_clz(m) : 0;
}

// Lane J of the synthesis into the ring: v(2l), v(2l + 1) = q(l) re,
// p(31 - l) im and v(64 + 2l), v(65 + 2l) = q(l) im, p(31 - l) re, as pairs;
// the pointers held in locals (the stores could alias o)
template <int J, bool COPY, bool INTS>
void put_lane_as(const cv *p, const cv *q, const syn_out &o)
{
    double *const vd = o.vd, *const vd2 = o.vd2;
    int32_t *const v = o.v, *const v2 = o.v2;
    for (int l = 0; l < 32; l++) {
        const v2d a = SHUF2(q[l].r, p[31 - l].i, J, 2 + J), b = SHUF2(q[l].i, p[31 - l].r, J, 2 + J);
        memcpy(vd + 2 * l, &a, sizeof a);
        memcpy(vd + 64 + 2 * l, &b, sizeof b);
        if (COPY && vd2) {
            memcpy(vd2 + 2 * l, &a, sizeof a);
            memcpy(vd2 + 64 + 2 * l, &b, sizeof b);
        }
        if (INTS) {
            const v2i ai = __builtin_convertvector(a, v2i), bi = __builtin_convertvector(b, v2i);
            memcpy(v + 2 * l, &ai, sizeof ai);
            memcpy(v + 64 + 2 * l, &bi, sizeof bi);
            if (v2) {
                memcpy(v2 + 2 * l, &ai, sizeof ai);
                memcpy(v2 + 64 + 2 * l, &bi, sizeof bi);
            }
        }
    }
}

template <int J>
void put_lane(const cv *p, const cv *q, const syn_out &o)
{
    if (o.v)
        put_lane_as<J, true, true>(p, q, o);
    else if (o.vd2)
        put_lane_as<J, true, false>(p, q, o);
    else
        put_lane_as<J, false, false>(p, q, o);
}

}  // namespace

int saacd_ana_mod2_dbl(const int32_t *u0, const int32_t *u1, int bands, sbr_slot *o0, sbr_slot *o1)
{
    if (bands > 32)
        bands = 32;
    if (bands <= 0)
        return 0;
    if (!u1)
        u1 = u0;
    const int m0 = mag_bits(u0, 64), m1 = mag_bits(u1, 64);
    // a slot of zeros and -1s counts as silent: it runs as zeros (scale 0)
    const int s0 = m0 ? 25 - m0 : 0, s1 = m1 ? 25 - m1 : 0;
    const mod_tables &t = tables();
    v2d dev = splat(0.0);
    // z(0) = u(0) + i u(32), z(m) = -u(64 - m) + i u(32 - m), times the
    // pre-twiddle and 2^s
    const v2d sc = {m0 ? pow2(s0) : 0.0, m1 ? pow2(s1) : 0.0};
    cv x[32];
    {
        const cv z = {v2d{double(u0[0]), double(u1[0])}, v2d{double(u0[32]), double(u1[32])}};
        const cv w = cmul(z, t.pre[0]);
        x[0] = rnd(cv{w.r * sc, w.i * sc}, dev);
    }
    for (int k = 1; k < 32; k++) {
        const cv z = {-v2d{double(u0[64 - k]), double(u1[64 - k])}, v2d{double(u0[32 - k]), double(u1[32 - k])}};
        const cv w = cmul(z, t.pre[k]);
        x[kBitrev5[k]] = rnd(cv{w.r * sc, w.i * sc}, dev);
    }
    fft32(x, dev);
    // band 2k from Z(k), band 2k + 1 the conjugate of Z(31 - k) times its
    // twiddle; the shift by 34 + s, saturating below 31
    const v2d post = {pow2(-3 - s0), pow2(-3 - s1)};
    v2d dp = splat(0.0);
    cv y[32];
    for (int k = 0; 2 * k < bands; k++) {
        const cv e = cmul(x[k], t.ana_even[k]), o = cmul(x[31 - k], t.ana_odd[k]);
        y[2 * k] = rnd(cv{e.r * post, e.i * post}, dp);
        y[2 * k + 1] = rnd(cv{o.r * post, -(o.i * post)}, dp);
    }
    const v2d lim = splat(0.5 - kEps);
    const v2d limp = {34 + s0 >= 31 ? 0.5 - kEps : 0.5 - 16 * kEps, 34 + s1 >= 31 ? 0.5 - kEps : 0.5 - 16 * kEps};
    int bad = refused(dev, lim) | refused(dp, limp);
    if (!o1)
        bad &= 1;
    sbr_slot *o[2] = {bad & 1 ? nullptr : o0, bad & 2 || !o1 ? nullptr : o1};
    if (34 + s0 < 31 || 34 + s1 < 31)
        for (int k = 0; k < bands; k++)
            y[k] = {clamp32(y[k].r), clamp32(y[k].i)};
    for (int k = 0; k < bands; k++) {
        const v2i a = __builtin_convertvector(SHUF2(y[k].r, y[k].i, 0, 2), v2i);
        const v2i b = __builtin_convertvector(SHUF2(y[k].r, y[k].i, 1, 3), v2i);
        if (o[0])
            memcpy(o[0]->v[k], &a, sizeof a);
        if (o[1])
            memcpy(o[1]->v[k], &b, sizeof b);
    }
    return bad;
}

int saacd_syn_mod2_dbl(const sbr_slot *x0, const sbr_slot *x1, int bands, const syn_out out[2])
{
    if (bands > 64)
        bands = 64;
    if (bands < 0)
        bands = 0;
    const bool two = x1 != nullptr;
    if (!x1)
        x1 = x0;
    const int m0 = mag_bits(x0->v[0], 2 * bands), m1 = mag_bits(x1->v[0], 2 * bands);
    // a slot of zeros and -1s counts as silent: it runs as zeros
    const int s0 = m0 ? 24 - m0 : 0, s1 = m1 ? 24 - m1 : 0;
    // the bands taken to 24 bits: left shifts as exact scaling, right shifts
    // rounded (half up) in integers
    cv in[64];
    if (s0 >= 0 && s1 >= 0) {
        const v2d sc = {m0 ? pow2(s0) : 0.0, m1 ? pow2(s1) : 0.0};
        for (int k = 0; k < bands; k++) {
            in[k].r = v2d{double(x0->v[k][0]), double(x1->v[k][0])} * sc;
            in[k].i = v2d{double(x0->v[k][1]), double(x1->v[k][1])} * sc;
        }
    } else {
        const sbr_slot *x[2] = {x0, x1};
        const int sh[2] = {s0, s1};
        for (int j = 0; j < 2; j++)
            for (int k = 0; k < bands; k++)
                for (int c = 0; c < 2; c++) {
                    const int32_t a = (j ? m1 : m0) ? x[j]->v[k][c] : 0;
                    const double d = sh[j] >= 0 ? double(int32_t(uint32_t(a) << sh[j]))
                                                : double((int64_t(a) + (int64_t(1) << (-sh[j] - 1))) >> -sh[j]);
                    (c ? in[k].i : in[k].r)[j] = d;
                }
    }
    for (int k = bands; k < 64; k++)
        in[k] = cv{splat(0.0), splat(0.0)};
    const mod_tables &t = tables();
    v2d dev = splat(0.0);
    // P from (d + a, c + b), Q from (d - a, c - b), band 2j being (a, c) and
    // band 63 - 2j (b, d)
    cv P[32], Q[32];
    for (int j = 0; j < 32; j++) {
        const cv A = in[2 * j], B = in[63 - 2 * j];
        const int i = kBitrev5[j];
        P[i] = rnd(cmul(cv{B.i + A.r, A.i + B.r}, t.pre[j]), dev);
        Q[i] = rnd(cmul(cv{B.i - A.r, A.i - B.r}, t.pre[j]), dev);
    }
    fft32(P, dev);
    fft32(Q, dev);
    // the shift by 35 + s, saturating below 31
    const v2d post = {pow2(-4 - s0), pow2(-4 - s1)};
    v2d dp = splat(0.0);
    cv p[32], q[32];
    for (int l = 0; l < 32; l++) {
        const cv a = cmul(P[l], t.syn_post[l]), b = cmul(Q[l], t.syn_post[l]);
        p[l] = rnd(cv{a.r * post, a.i * post}, dp);
        q[l] = rnd(cv{b.r * post, b.i * post}, dp);
    }
    const v2d lim = splat(0.5 - kEps);
    const v2d limp = {35 + s0 >= 31 ? 0.5 - kEps : 0.5 - 16 * kEps, 35 + s1 >= 31 ? 0.5 - kEps : 0.5 - 16 * kEps};
    int bad = refused(dev, lim) | refused(dp, limp);
    if (!two)
        bad &= 1;
    // lane j: v(2l) = q(l) re, v(64 + 2l) = q(l) im, v(127 - 2l) = p(l) re,
    // v(63 - 2l) = p(l) im
    if (35 + s0 < 31 || 35 + s1 < 31)
        for (int l = 0; l < 32; l++) {
            p[l] = {clamp32(p[l].r), clamp32(p[l].i)};
            q[l] = {clamp32(q[l].r), clamp32(q[l].i)};
        }
    if (!(bad & 1))
        put_lane<0>(p, q, out[0]);
    if (two && !(bad & 2))
        put_lane<1>(p, q, out[1]);
    return bad;
}

}  // namespace saacd
