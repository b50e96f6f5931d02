// Low-delay SBR QMF banks: windows, fold and rotation stages around a
// DCT-IV/DST-IV pair built on a half-length complex FFT.
#include "saacd_sbrld_qmf.h"

#include <string.h>

#include <simd/neon.h>

namespace saacd {

namespace {

// Wrapping 32-bit arithmetic (defined behaviour for any input).
inline int32_t wadd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t wsub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t wneg(int32_t a) { return int32_t(0u - uint32_t(a)); }
inline int32_t wshl1(int32_t a) { return int32_t(uint32_t(a) << 1); }
// Rounded shift of a sum of Q31 products, truncated to 32 bits.
inline int32_t rnd_shift(int64_t v, int sh) { return int32_t(uint32_t(uint64_t((v + (int64_t(1) << (sh - 1))) >> sh))); }
// (a w) >> 16, truncated to 32 bits.
inline int32_t mul16(int32_t a, int32_t w) { return int32_t(uint32_t(uint64_t((int64_t(a) * w) >> 16))); }
inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Radix-2 decimation-in-time FFT of m points; the first `scaled` stages
// halve their outputs.
void fft_pow2(int32_t *x, int m, int log2m, int scaled, const int32_t *tw)
{
    // Puts the points in bit-reversed order. j is the bit-reversed i, and the i < j test swaps
    // each pair once; without it the second visit would undo the swap.
    for (int i = 0, j = 0; i < m; i++) {
        if (i < j) {
            const int32_t r = x[2 * i], q = x[2 * i + 1];
            x[2 * i] = x[2 * j];
            x[2 * i + 1] = x[2 * j + 1];
            x[2 * j] = r;
            x[2 * j + 1] = q;
        }
        // Adds one to j with the carry running from the top bit down. For m = 16, j goes 0, 8, 4,
        // 12, 2. After the last point j is all ones, bit runs down to 0 and the loop still ends.
        int bit = m >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
    }
    for (int s = 0; s < log2m; s++) {
        const int half = 1 << s;
        const int step = m >> (s + 1);   // twiddle index stride
        // The products carry 31 fraction bits, so a shift by 31 keeps the scale and one by 32 also
        // halves. With p = 100 and a rotated q of 20, the outputs are 60 and 40 in a halving
        // stage, 120 and 80 otherwise.
        const int sh = s < scaled ? 32 : 31;
        const int64_t rnd = int64_t(1) << (sh - 1);
        for (int g = 0; g < m; g += 2 * half) {
            for (int k = 0; k < half; k++) {
                // For m = 16 the first stage has step 8 and uses entry 0 alone; the last has step
                // 1 and uses entries 0 to 7.
                const int32_t wr = tw[2 * k * step], wi = tw[2 * k * step + 1];
                int32_t *p = x + 2 * (g + k), *q = x + 2 * (g + k + half);
                // t = q * exp(-i theta) = q (wr - i wi), Q31
                const int64_t tr = int64_t(q[0]) * wr + int64_t(q[1]) * wi;
                const int64_t ti = int64_t(q[1]) * wr - int64_t(q[0]) * wi;
                // p is raised to the scale of the products, with the rounding term already in, so
                // sum and difference are both rounded by the one final shift. All four 64-bit
                // terms are formed before p and q are overwritten in place.
                const int64_t ur = (int64_t(p[0]) << 31) + rnd, ui = (int64_t(p[1]) << 31) + rnd;
                p[0] = int32_t(uint32_t(uint64_t((ur + tr) >> sh)));
                p[1] = int32_t(uint32_t(uint64_t((ui + ti) >> sh)));
                q[0] = int32_t(uint32_t(uint64_t((ur - tr) >> sh)));
                q[1] = int32_t(uint32_t(uint64_t((ui - ti) >> sh)));
            }
        }
    }
}

// v(n) = (x(2n) + i x(N-1-2n)) exp(-i pi (4n+1) / 4N) / 2, with the even
// inputs negated for the DST array.
void prestg(int32_t *x, int n, const int32_t *cr, const int32_t *ci, bool dst)
{
    // Each step reads one value from either end of x, so writing in place would destroy inputs
    // still to come: for n = 32, i = 0 reads x[0] and x[31], and i = 15 reads x[30] and x[1]. The
    // buffer limits n to 64.
    int32_t t[64];
    for (int i = 0; i < n / 2; i++) {
        int32_t re = x[2 * i], im = x[n - 1 - 2 * i];
        if (dst)
            re = wneg(re);   // index 2i is even; n - 1 - 2i is odd
        // Shifting Q31 products by 32 instead of 31 gives the factor 1/2, headroom for the sum of
        // two products.
        t[2 * i] = rnd_shift(int64_t(re) * cr[i] + int64_t(im) * ci[i], 32);
        t[2 * i + 1] = rnd_shift(int64_t(im) * cr[i] - int64_t(re) * ci[i], 32);
    }
    memcpy(x, t, sizeof(int32_t) * size_t(n));
}

// R(k) = Z(k) exp(-i pi k / N) / 4; DCT: y(2k) = Re R, y(N-1-2k) = -Im R;
// DST: y(N-1-2k) = -Re R, y(2k) = Im R.
void after_fft(int32_t *x, int n, const int32_t *post, bool dst)
{
    int32_t y[64];
    for (int k = 0; k < n / 2; k++) {
        // The factors lie in blocks of eight, four cosines and then the four matching sines. For k
        // = 5 the cosine is at 9 and the sine at 13.
        const int32_t c = post[(k >> 2) * 8 + (k & 3)], s = post[(k >> 2) * 8 + 4 + (k & 3)];
        const int32_t zr = x[2 * k], zi = x[2 * k + 1];
        const int32_t rr = rnd_shift(int64_t(zr) * c + int64_t(zi) * s, 33);
        const int32_t ri = rnd_shift(int64_t(zi) * c - int64_t(zr) * s, 33);
        // The DST is computed as a DCT: with the even inputs negated, DCT output m equals minus
        // DST output N-1-m. Hence the same R lands at mirrored places with opposite signs, and the
        // negation in prestg and this branch must stay paired.
        if (!dst) {
            y[2 * k] = rr;
            y[n - 1 - 2 * k] = wneg(ri);
        } else {
            y[n - 1 - 2 * k] = wneg(rr);
            y[2 * k] = ri;
        }
    }
    memcpy(x, y, sizeof(int32_t) * size_t(n));
}

}  // namespace

// Two halving stages out of four scale the result by 1/4; the 32-point version halves in three of
// five, giving 1/8.
void fft_16point(int32_t *x) { fft_pow2(x, 16, 4, 2, fft16_twiddle); }
void fft_32point(int32_t *x) { fft_pow2(x, 32, 5, 3, fft32_twiddle); }

void saacd_dct_dst_32p_prestg(int32_t *a, int32_t *b)
{
    prestg(a, 32, dct32_prefac_re, dct32_prefac_im, false);
    prestg(b, 32, dct32_prefac_re, dct32_prefac_im, true);
}
void saacd_dct32_after_fft(int32_t *a) { after_fft(a, 32, dct32_postfac_re_im, false); }
void saacd_dst32_after_fft(int32_t *b) { after_fft(b, 32, dct32_postfac_re_im, true); }

// Replaces a by its DCT-IV and b by its DST-IV, each in place and independent of the other. The
// stages scale by 1/2, 1/4 and 1/4, so the result is 1/32 of the plain sum.
void saacd_dct4_dst4_32P(int32_t *a, int32_t *b)
{
    saacd_dct_dst_32p_prestg(a, b);
    fft_16point(a);
    fft_16point(b);
    saacd_dct32_after_fft(a);
    saacd_dst32_after_fft(b);
}

void saacd_dct_dst_64p_prestg(int32_t *a, int32_t *b)
{
    prestg(a, 64, dct64_prefac_re, dct64_prefac_im, false);
    prestg(b, 64, dct64_prefac_re, dct64_prefac_im, true);
}
void saacd_dct64_after_fft(int32_t *a) { after_fft(a, 64, dct64_postfac_re_im, false); }
void saacd_dst64_after_fft(int32_t *b) { after_fft(b, 64, dct64_postfac_re_im, true); }

// Same chain as the 32-point pair, but the longer FFT scales by 1/8, so the result is 1/64 of the
// plain sum.
void saacd_dct4_dst4_64P(int32_t *a, int32_t *b)
{
    saacd_dct_dst_64p_prestg(a, b);
    fft_32point(a);
    fft_32point(b);
    saacd_dct64_after_fft(a);
    saacd_dst64_after_fft(b);
}

void saacd_sbranalqmf_windowing_ref(const int32_t *delay, int64_t *t)
{
    // u(n) = sum of x(n + 64 j) w(n + 64 j), stored reversed: t(63 - n) = u(n)
    for (int n = 0; n < 64; n++) {
        // Five products of a 32-bit sample and a 16-bit coefficient stay below 2^49, so the sum is
        // exact and needs no shift here.
        int64_t acc = 0;
        for (int j = 0; j < 5; j++)
            acc += int64_t(delay[n + 64 * j]) * saac_sbrld_qmf_win320tbl[n + 64 * j];
        t[63 - n] = acc;
    }
}

void saacd_sbranalqmf_windowing_neon(const int32_t *delay, int64_t *t)
{
    for (int n = 0; n < 64; n += 4) {
        int64x2_t lo = vdupq_n_s64(0), hi = vdupq_n_s64(0);
        for (int j = 0; j < 5; j++) {
            const int32x4_t x = vld1q_s32(delay + n + 64 * j);
            const int32x4_t w = vmovl_s16(vld1_s16(saac_sbrld_qmf_win320tbl + n + 64 * j));
            lo = vmlal_s32(lo, vget_low_s32(x), vget_low_s32(w));
            hi = vmlal_s32(hi, vget_high_s32(x), vget_high_s32(w));
        }
        // reversed: t(63 - n - i) takes lane i
        vst1q_s64(t + 62 - n, vextq_s64(lo, lo, 1));
        // For n = 0, hi holds u(2) and u(3); swapping its lanes and storing at t + 60 puts u(3) in
        // t[60] and u(2) in t[61], as the reference does.
        vst1q_s64(t + 60 - n, vextq_s64(hi, hi, 1));
    }
}

// Folds the 64 windowed values into two 32-point inputs, a for the DCT and b for the DST. The sums
// are still at full 64-bit scale, so they are clamped on the way to 32 bits; plain truncation
// would turn an overflow into a value of the wrong sign.
void saacd_sbranalqmf_preproc(const int64_t *t, int32_t *a, int32_t *b)
{
    for (int n = 0; n < 32; n++) {
        a[n] = sat32(t[n] - t[63 - n]);
        b[n] = sat32(t[n] + t[63 - n]);
    }
}

void saacd_sbranalqmf_postproc(const int32_t *a, const int32_t *b, sbr_slot *slot)
{
    for (int k = 0; k < 32; k++) {
        const int32_t c = saac_sbrld_qmf_cos32tbl[k], s = saac_sbrld_qmf_sin32tbl[k];
        // Multiplies a + ib by c - is. The sum wraps at 32 bits before the shift by 2, so the
        // shift gives no extra headroom to the addition.
        slot->v[k][0] = wadd(mul16(a[k], c), mul16(b[k], s)) >> 2;
        slot->v[k][1] = wsub(mul16(b[k], c), mul16(a[k], s)) >> 2;
    }
    // The analysis yields 32 bands; the 64 words cleared are the real and imaginary parts of bands
    // 32 to 63, which the synthesis reads too.
    memset(slot->v[32], 0, sizeof(int32_t) * 64);
}

void saacd_sbrsynthqmf_preproc(const sbr_slot *slot, int32_t *c, int32_t *s)
{
    for (int k = 0; k < 64; k++) {
        const int32_t co = saac_sbrld_qmf_cos64tbl[k], si = saac_sbrld_qmf_sin64tbl[k];
        const int32_t re = slot->v[k][0], im = slot->v[k][1];
        // The doubling comes after both products were truncated, so the results are always even.
        c[k] = wshl1(wadd(mul16(re, co), mul16(im, si)));
        s[k] = wshl1(wsub(mul16(im, co), mul16(re, si)));
    }
}

void saacd_sbrsynthqmf_postproc(int32_t *c, int32_t *s)
{
    // Separate buffers are needed because b is filled from the top down: writing b[63] into s at n
    // = 0 would destroy s[63] before it is read.
    int32_t a[64], b[64];
    for (int n = 0; n < 64; n++) {
        a[n] = wsub(c[n], s[n]) >> 1;
        // The negation comes before the halving, which rounds down: a sum of 3 gives -2, not -1.
        b[63 - n] = wneg(wadd(c[n], s[n])) >> 1;
    }
    memcpy(c, a, sizeof(a));
    memcpy(s, b, sizeof(b));
}

// Runs the window as a chain of partial sums: state holds nine rows of 64, and each slot adds one
// product to every row while moving it one row down. The product with w1[0] enters at sp[512] and
// leaves in out nine slots later, so state must persist between calls and slots must come in
// order.
void saacd_sbrsynthqmf_windowing_ref(int32_t *state, const int32_t *a, const int32_t *b, int32_t *out)
{
    for (int n = 63; n >= 0; n--) {
        const int32_t *w1 = saac_sbrld_qmf_win640tbl + 5 * (63 - n);
        const int32_t *w2 = w1 + 320;
        int32_t *sp = state + n;   // partial sum j at sp[64 j]
        const int32_t an = a[n], bn = b[n];
        out[n] = wadd(mul16(an, w2[4]), sp[0]);
        // Each row takes its value from the next higher one, so the rows must be updated in
        // ascending order; the reverse would add the new products to sums already moved on.
        sp[0] = wadd(mul16(bn, w1[4]), sp[64]);
        sp[64] = wadd(mul16(an, w2[3]), sp[128]);
        sp[128] = wadd(mul16(bn, w1[3]), sp[192]);
        sp[192] = wadd(mul16(an, w2[2]), sp[256]);
        sp[256] = wadd(mul16(bn, w1[2]), sp[320]);
        sp[320] = wadd(mul16(an, w2[1]), sp[384]);
        sp[384] = wadd(mul16(bn, w1[1]), sp[448]);
        sp[448] = wadd(mul16(an, w2[0]), sp[512]);
        sp[512] = mul16(bn, w1[0]);
    }
}

void saacd_sbrsynthqmf_windowing_neon(int32_t *state, const int32_t *a, const int32_t *b, int32_t *out)
{
    // four output samples at a time; row j of the transposed window holds
    // the taps of product j, (x w) >> 16 truncated to 32 bits, sums wrapping
    for (int n = 0; n < 64; n += 4) {
        const int32x4_t av = vld1q_s32(a + n), bv = vld1q_s32(b + n);
        int32x4_t p[10];
        for (int j = 0; j < 10; j++) {
            // Even products use a and odd ones b, matching the alternation of w2 and w1 taps in
            // the reference.
            const int32x4_t x = (j & 1) ? bv : av;
            const int32x4_t w = vld1q_s32(saac_sbrld_qmf_win640t + 64 * j + n);
            const int64x2_t lo = vmull_s32(vget_low_s32(x), vget_low_s32(w));
            const int64x2_t hi = vmull_s32(vget_high_s32(x), vget_high_s32(w));
            p[j] = vcombine_s32(vmovn_s64(vshrq_n_s64(lo, 16)), vmovn_s64(vshrq_n_s64(hi, 16)));
        }
        int32_t *sp = state + n;
        vst1q_s32(out + n, vaddq_s32(p[0], vld1q_s32(sp)));
        // Ascending j reads each row before the next pass overwrites it.
        for (int j = 0; j < 8; j++)
            vst1q_s32(sp + 64 * j, vaddq_s32(p[j + 1], vld1q_s32(sp + 64 * (j + 1))));
        vst1q_s32(sp + 512, p[9]);
    }
}

void saacld_sbr_anal(int ch, const int32_t *time, saacd_sbr *s, saacd_sbr_frame *f)
{
    // Any slot count other than 15 is handled as 16, so time must hold 480 or 512 samples.
    const int slots = s->qmf_slots == 15 ? 15 : 16;
    int32_t *x = s->ana[ch];
    for (int l = 0; l < slots; l++) {
        // The delay line holds 320 samples, oldest first. The new 32 go into the last places
        // before windowing, and the move afterwards drops the oldest 32 and frees those places for
        // the next slot.
        memcpy(x + 288, time + 32 * l, sizeof(int32_t) * 32);
        int64_t t[64];
        saacd_sbranalqmf_windowing(x, t);
        memmove(x, x + 32, sizeof(int32_t) * 288);
        int32_t a[32], b[32];
        saacd_sbranalqmf_preproc(t, a, b);
        saacd_dct4_dst4_32P(a, b);
        saacd_sbranalqmf_postproc(a, b, &f->X[l + kSbrLdHist]);
    }
}

// Reads the slots at the same offset kSbrLdHist the analysis writes to, and produces 64 samples
// for each, 960 or 1024 per call.
void saacld_sbr_synth(int ch, saacd_sbr *s, const saacd_sbr_frame *f, int32_t *out)
{
    const int slots = s->qmf_slots == 15 ? 15 : 16;
    for (int l = 0; l < slots; l++) {
        int32_t c[64], d[64];
        saacd_sbrsynthqmf_preproc(&f->X[l + kSbrLdHist], c, d);
        saacd_dct4_dst4_64P(c, d);
        saacd_sbrsynthqmf_postproc(c, d);
        saacd_sbrsynthqmf_windowing(s->syn[ch], c, d, out);
        out += 64;
    }
}

}  // namespace saacd
