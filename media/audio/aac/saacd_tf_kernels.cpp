// Filterbank kernels of the AAC decoder: scalar references and NEON forms.
#include "saacd_tf_kernels.h"

#include <simd/neon.h>

#include "saacd_tables.h"

namespace saacd {

namespace {

// The arithmetic shift rounds toward minus infinity, so M(-1, 1) is -1 and not 0. The vector forms
// must round the same way to give identical values.
inline int32_t M(int32_t x, int32_t w) { return int32_t((int64_t(x) * w) >> 32); }
inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
// The sum goes through uint32_t because signed overflow is undefined in C++, while the vector adds
// of the NEON stage wrap.
inline int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// cos and sin of 2 pi j / 512, 0 <= j < 512
int32_t cos512(int j) { return j < 256 ? fft_cos512[j] : -fft_cos512[j - 256]; }
// The tables cover half a turn; half a turn further on both functions just change sign. So j = 300
// gives -fft_sin512[44].
int32_t sin512(int j) { return j < 256 ? fft_sin512[j] : -fft_sin512[j - 256]; }

// the rows of one stage of lp points: nb butterflies, rows of `row` words
int32_t *fill_stage(int32_t *t, int lp, int row)
{
    // The factor step turns k into an index on the 512-step circle. The largest index, 3 (nb - 1)
    // step, stays below 384, inside the range sin512 and cos512 accept.
    const int nb = lp / 4, step = 512 / lp;
    for (int g = 0; g < nb; g += row) {
        for (int l = 0; l < row; l++) {
            const int k = g + l;
            for (int m = 1; m <= 3; m++) {
                // Row 2m - 2 holds the sine and row 2m - 1 the cosine. With rows of four, m = 2
                // lands at words 8 and 12, the offsets from which the stages read sin 2t and cos
                // 2t.
                t[(2 * m - 2) * row + l] = sin512(m * k * step);
                t[(2 * m - 1) * row + l] = cos512(m * k * step);
            }
        }
        t += 6 * row;
    }
    // Returning the next free word packs the stages without gaps: 768 words for lp = 512, 192 for
    // 128, 48 for 32 and 12 for 8, together the 1020 of tw_l.
    return t;
}

fft_tables make_tables()
{
    fft_tables f{};
    int32_t *t = f.tw_l;
    for (int lp = 512; lp >= 32; lp /= 4)
        t = fill_stage(t, lp, 4);
    // A stage of 8 points has only two butterflies. Rows of four would write 24 words where 12 are
    // left.
    fill_stage(t, 8, 2);
    t = f.tw_s;
    for (int lp = 64; lp >= 16; lp /= 4)
        t = fill_stage(t, lp, 4);
    // This reverses the four base-4 digits of p: p = 6 has digits 0, 0, 1, 2 and gives 2, 1, 0, 0,
    // which is 144.
    for (int p = 0; p < 256; p++)
        f.rev_l[p] = uint16_t(((p & 3) << 6) | (((p >> 2) & 3) << 4) | (((p >> 4) & 3) << 2) | (p >> 6));
    for (int p = 0; p < 16; p++)
        f.rev_s[p] = uint16_t(((p & 3) << 2) | (p >> 2));
    return f;
}

}  // namespace

const fft_tables &fft_tab()
{
    // The tables are built on the first call, and the language makes that initialisation happen
    // once even when threads race for it. Later calls return the same object.
    static const fft_tables t = make_tables();
    return t;
}

void rad4_stage_ref(int32_t *x, int n, int lp, const int32_t *tw)
{
    const int q = lp / 4;
    for (int base = 0; base < n; base += lp) {
        for (int k = 0; k < q; k++) {
            // k >> 2 picks the block of 24 words and k & 3 the column in it, so k = 6 starts at tw
            // + 26. Each group of lp points reads the same twiddles again.
            const int32_t *w = tw + 24 * (k >> 2) + (k & 3);
            int32_t *p0 = x + 2 * (base + k), *p1 = p0 + 2 * q, *p2 = p1 + 2 * q, *p3 = p2 + 2 * q;
            // The sums are taken from all four points before any output is stored, since the stage
            // writes over its inputs.
            const rad4_sums r(p0, p1, p2, p3);
            const int32_t t0r = r.t0r, t0i = r.t0i, t1r = r.t1r, t1i = r.t1i;
            const int32_t t2r = r.t2r, t2i = r.t2i, t3r = r.t3r, t3i = r.t3i;
            p0[0] = add(t0r, t2r);
            p0[1] = add(t0i, t2i);
            // v e^{-j t} = (vr c + vi s) + j (vi c - vr s)
            const int32_t u1r = add(t1r, t3i), u1i = sub(t1i, t3r);
            const int32_t u2r = sub(t0r, t2r), u2i = sub(t0i, t2i);
            const int32_t u3r = sub(t1r, t3i), u3i = add(t1i, t3r);
            // Each product is rounded by itself and then added. Rounding the sum once instead
            // could change the low bit and break the match with rad4_stage_neon.
            p1[0] = add(mulr(u1r, w[4]), mulr(u1i, w[0]));
            p1[1] = sub(mulr(u1i, w[4]), mulr(u1r, w[0]));
            p2[0] = add(mulr(u2r, w[12]), mulr(u2i, w[8]));
            p2[1] = sub(mulr(u2i, w[12]), mulr(u2r, w[8]));
            p3[0] = add(mulr(u3r, w[20]), mulr(u3i, w[16]));
            p3[1] = sub(mulr(u3i, w[20]), mulr(u3r, w[16]));
        }
    }
}

// Nothing is scaled down, so a value can grow up to 512 times and wraps unless the input leaves
// that headroom. Z must not overlap z, because the last loop writes in permuted order while z is
// still being read.
void fft512(int32_t *z, int32_t *Z)
{
    const fft_tables &t = fft_tab();
    // The offsets 768 and 960 follow the packing in make_tables and must change along with it.
    rad4_stage(z, 512, 512, t.tw_l);
    rad4_stage(z, 512, 128, t.tw_l + 768);
    rad4_stage(z, 512, 32, t.tw_l + 960);
    // the last radix-4 stage (groups of 8) has the twiddles 1, -j and
    // the eighth roots of unity: (1 - j) c and (-1 - j) c, c = cos(pi / 4)
    const int64_t c8 = fft_cos512[64];
    // The argument is 64 bits wide because the sum of two 32-bit words can need 33. Here the sum
    // is rounded once, unlike the two separate products of rad4_stage.
    auto r8 = [c8](int64_t v) { return int32_t((v * c8 + (int64_t(1) << 30)) >> 31); };
    for (int base = 0; base < 512; base += 8) {
        int32_t *p0 = z + 2 * base;
        {
            // The first butterfly of each group has only twiddles of 1, so store() finishes it
            // without multiplying.
            int32_t *p1 = p0 + 4, *p2 = p1 + 4, *p3 = p2 + 4;
            rad4_sums(p0, p1, p2, p3).store(p0, p1, p2, p3);
        }
        {
            int32_t *q0 = p0 + 2, *q1 = q0 + 4, *q2 = q1 + 4, *q3 = q2 + 4;
            const rad4_sums r(q0, q1, q2, q3);
            const int32_t t0r = r.t0r, t0i = r.t0i, t1r = r.t1r, t1i = r.t1i;
            const int32_t t2r = r.t2r, t2i = r.t2i, t3r = r.t3r, t3i = r.t3i;
            q0[0] = add(t0r, t2r);
            q0[1] = add(t0i, t2i);
            // u (1 - j) c, u (-j), u (-1 - j) c
            const int64_t u1r = add(t1r, t3i), u1i = sub(t1i, t3r);
            const int32_t u2r = sub(t0r, t2r), u2i = sub(t0i, t2i);
            const int64_t u3r = sub(t1r, t3i), u3i = add(t1i, t3r);
            q1[0] = r8(u1r + u1i);
            q1[1] = r8(u1i - u1r);
            q2[0] = u2i;
            // Multiplying by -j swaps the parts and negates the old real part. The unsigned
            // subtraction lets INT32_MIN wrap.
            q2[1] = int32_t(0u - uint32_t(u2r));
            q3[0] = r8(u3i - u3r);
            q3[1] = r8(-u3r - u3i);
        }
    }
    // Each pair gives two bins 256 apart, hence y0 + 512 words. For p = 1, rev_l is 64, so words 4
    // to 7 become bins 64 and 320.
    for (int p = 0; p < 256; p++) {
        const int32_t *x = z + 4 * p;
        int32_t *y0 = Z + 2 * t.rev_l[p], *y1 = y0 + 512;
        y0[0] = add(x[0], x[2]);
        y0[1] = add(x[1], x[3]);
        y1[0] = sub(x[0], x[2]);
        y1[1] = sub(x[1], x[3]);
    }
}

void pre_twiddle_ref(int q, int ls, int rs, const int32_t *X, const int32_t *c, const int32_t *s, int32_t *z)
{
    for (int k = 0; k < q; k++) {
        // Even words are read upwards and odd words downwards: k = 0 takes X[0] and X[2q - 1]. z
        // therefore can't share memory with X, whose far end is needed early and whose start is
        // needed late.
        const int32_t xr = int32_t(uint32_t(X[2 * k]) << ls), xi = int32_t(uint32_t(X[2 * q - 1 - 2 * k]) << ls);
        // The negation comes before the shift, and the order matters: for a sum of 3 and rs = 1,
        // -3 >> 1 is -2, while -(3 >> 1) is -1.
        z[2 * k] = int32_t(-(int64_t(M(xr, c[k])) + M(xi, s[k]))) >> rs;
        z[2 * k + 1] = int32_t(int64_t(M(xr, s[k])) - M(xi, c[k])) >> rs;
    }
}

namespace {

inline int32x4_t mul_hi(int32x4_t x, int32x4_t w)  // M per lane
{
    return vcombine_s32(vshrn_n_s64(vmull_s32(vget_low_s32(x), vget_low_s32(w)), 32),
                        vshrn_n_s64(vmull_s32(vget_high_s32(x), vget_high_s32(w)), 32));
}

}  // namespace

void pre_twiddle_neon(int q, int ls, int rs, const int32_t *X, const int32_t *c, const int32_t *s, int32_t *z)
{
    // vshlq_s32 with a negative count shifts right arithmetically without rounding, which matches
    // >> rs.
    const int32x4_t vl = vdupq_n_s32(ls), vr = vdupq_n_s32(-rs);
    // There is no scalar tail, so a q that is not a multiple of 4 would run past the arrays.
    for (int k = 0; k < q; k += 4) {
        const int32x4_t xr = vshlq_s32(vld2q_s32(X + 2 * k).val[0], vl);
        // X[2q - 1 - 2k - 2i], i = 0..3: the odd words of the 8 below, reversed
        const int32x4_t up = vld2q_s32(X + 2 * q - 8 - 2 * k).val[1];
        // With q = 8 and k = 0, up holds X[9], X[11], X[13], X[15]. Reversing within pairs gives
        // 11, 9, 15, 13, and swapping the halves gives 15, 13, 11, 9.
        const int32x4_t rv = vrev64q_s32(up);
        const int32x4_t xi = vshlq_s32(vcombine_s32(vget_high_s32(rv), vget_low_s32(rv)), vl);
        const int32x4_t cv = vld1q_s32(c + k), sv = vld1q_s32(s + k);
        int32x4x2_t o;
        o.val[0] = vshlq_s32(vnegq_s32(vaddq_s32(mul_hi(xr, cv), mul_hi(xi, sv))), vr);
        o.val[1] = vshlq_s32(vsubq_s32(mul_hi(xr, sv), mul_hi(xi, cv)), vr);
        vst2q_s32(z + 2 * k, o);
    }
}

void rad4_stage_neon(int32_t *x, int n, int lp, const int32_t *tw)
{
    const int q = lp / 4;
    for (int base = 0; base < n; base += lp) {
        for (int k = 0; k < q; k += 4) {
            // Four butterflies use 24 words, so 6k equals the 24 (k >> 2) of the reference when k
            // is a multiple of 4.
            const int32_t *w = tw + 6 * k;
            int32_t *p0 = x + 2 * (base + k), *p1 = p0 + 2 * q, *p2 = p1 + 2 * q, *p3 = p2 + 2 * q;
            const int32x4x2_t a = vld2q_s32(p0), b = vld2q_s32(p1), c = vld2q_s32(p2), d = vld2q_s32(p3);
            const int32x4_t t0r = vaddq_s32(a.val[0], c.val[0]), t0i = vaddq_s32(a.val[1], c.val[1]);
            const int32x4_t t1r = vsubq_s32(a.val[0], c.val[0]), t1i = vsubq_s32(a.val[1], c.val[1]);
            const int32x4_t t2r = vaddq_s32(b.val[0], d.val[0]), t2i = vaddq_s32(b.val[1], d.val[1]);
            const int32x4_t t3r = vsubq_s32(b.val[0], d.val[0]), t3i = vsubq_s32(b.val[1], d.val[1]);
            int32x4x2_t o;
            o.val[0] = vaddq_s32(t0r, t2r);
            o.val[1] = vaddq_s32(t0i, t2i);
            vst2q_s32(p0, o);
            const int32x4_t u1r = vaddq_s32(t1r, t3i), u1i = vsubq_s32(t1i, t3r);
            const int32x4_t u2r = vsubq_s32(t0r, t2r), u2i = vsubq_s32(t0i, t2i);
            const int32x4_t u3r = vsubq_s32(t1r, t3i), u3i = vaddq_s32(t1i, t3r);
            int32x4_t s = vld1q_s32(w), cs = vld1q_s32(w + 4);
            // vqrdmulhq_s32 computes (2 x w + 2^31) >> 32, the same value as mulr. It would
            // saturate only if both factors were -2^31, which w never is.
            o.val[0] = vaddq_s32(vqrdmulhq_s32(u1r, cs), vqrdmulhq_s32(u1i, s));
            o.val[1] = vsubq_s32(vqrdmulhq_s32(u1i, cs), vqrdmulhq_s32(u1r, s));
            vst2q_s32(p1, o);
            s = vld1q_s32(w + 8);
            cs = vld1q_s32(w + 12);
            o.val[0] = vaddq_s32(vqrdmulhq_s32(u2r, cs), vqrdmulhq_s32(u2i, s));
            o.val[1] = vsubq_s32(vqrdmulhq_s32(u2i, cs), vqrdmulhq_s32(u2r, s));
            vst2q_s32(p2, o);
            s = vld1q_s32(w + 16);
            cs = vld1q_s32(w + 20);
            o.val[0] = vaddq_s32(vqrdmulhq_s32(u3r, cs), vqrdmulhq_s32(u3i, s));
            o.val[1] = vsubq_s32(vqrdmulhq_s32(u3i, cs), vqrdmulhq_s32(u3r, s));
            vst2q_s32(p3, o);
        }
    }
}

void wola_ref(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    // Element i reads only index i of in and prev, so out may be the same buffer as either of
    // them.
    for (int i = 0; i < n; i++)
        out[i] = sat32(int64_t(prev[i]) + M(in[i], w[i]));
}

void rev_win_ref(int n, const int32_t *w, const int32_t *in, int32_t *out)
{
    for (int i = 0; i < n; i++)
        out[i] = M(in[i], w[n - 1 - i]);
}

void rev_wola_ref(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    for (int i = 0; i < n; i++)
        out[i] = sat32(int64_t(prev[i]) + M(in[i], w[n - 1 - i]));
}

namespace {

// (x w) >> 32: the doubling high half, halved (exact, w never -2^31)
inline int32x4_t vM(int32x4_t x, int32x4_t w) { return vshrq_n_s32(vqdmulhq_s32(x, w), 1); }

// w[j - 3 .. j] reversed
inline int32x4_t vrev_load(const int32_t *p)
{
    // For the words a, b, c, d the pairwise reversal gives b, a, d, c, and swapping the halves
    // gives d, c, b, a.
    const int32x4_t v = vrev64q_s32(vld1q_s32(p));
    return vcombine_s32(vget_high_s32(v), vget_low_s32(v));
}

}  // namespace

void wola_neon(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    // vqaddq_s32 clamps just as sat32 does on the 64-bit sum. With n = 10 two vectors cover 0 to 7
    // and the scalar loop does 8 and 9.
    int i = 0;
    for (; i + 4 <= n; i += 4)
        vst1q_s32(out + i, vqaddq_s32(vld1q_s32(prev + i), vM(vld1q_s32(in + i), vld1q_s32(w + i))));
    for (; i < n; i++)
        out[i] = sat32(int64_t(prev[i]) + M(in[i], w[i]));
}

void rev_win_neon(int n, const int32_t *w, const int32_t *in, int32_t *out)
{
    // The window is loaded from its end: with n = 10 the vectors take w[6..9] and then w[2..5],
    // and the tail uses w[1] and w[0].
    int i = 0;
    for (; i + 4 <= n; i += 4)
        vst1q_s32(out + i, vM(vld1q_s32(in + i), vrev_load(w + n - 4 - i)));
    for (; i < n; i++)
        out[i] = M(in[i], w[n - 1 - i]);
}

void rev_wola_neon(int n, const int32_t *w, const int32_t *in, const int32_t *prev, int32_t *out)
{
    // This joins the backward window load of rev_win_neon to the saturating add of wola_neon, so
    // both index rules apply here.
    int i = 0;
    for (; i + 4 <= n; i += 4)
        vst1q_s32(out + i, vqaddq_s32(vld1q_s32(prev + i), vM(vld1q_s32(in + i), vrev_load(w + n - 4 - i))));
    for (; i < n; i++)
        out[i] = sat32(int64_t(prev[i]) + M(in[i], w[n - 1 - i]));
}

}  // namespace saacd
