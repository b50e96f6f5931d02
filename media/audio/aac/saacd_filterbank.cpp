// Synthesis filterbank of the AAC decoder (IMDCT, windows, overlap-add),
// its FFT kernel and the forward MDCT used by long-term prediction.
#include <string.h>

#include "saacd_internal.h"
#include "saacd_ld.h"
#include "saacd_tables.h"
#include "saacd_tf_kernels.h"

namespace saacd {

namespace {

inline int32_t M(int32_t x, int32_t w) { return int32_t((int64_t(x) * w) >> 32); }
inline int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// In-place forward complex FFT of n = 64 or 512 interleaved points for the
// forward MDCT, radix 2, unscaled; twiddle products (u * w) >> 31 rounded to nearest
// (truncation here adds a bias that the unscaled stages amplify).
void cfft(int32_t *x, int n)
{
    for (int i = 1, j = 0; i < n; i++) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j) {
            int32_t t0 = x[2 * i], t1 = x[2 * i + 1];
            x[2 * i] = x[2 * j];
            x[2 * i + 1] = x[2 * j + 1];
            x[2 * j] = t0;
            x[2 * j + 1] = t1;
        }
    }
    // the first two stages have the twiddles 1 and -j
    for (int i = 0; i < n; i += 4) {
        int32_t *p = x + 2 * i;
        const uint32_t a0 = uint32_t(p[0]) + uint32_t(p[2]), a1 = uint32_t(p[1]) + uint32_t(p[3]);
        const uint32_t b0 = uint32_t(p[0]) - uint32_t(p[2]), b1 = uint32_t(p[1]) - uint32_t(p[3]);
        const uint32_t c0 = uint32_t(p[4]) + uint32_t(p[6]), c1 = uint32_t(p[5]) + uint32_t(p[7]);
        const uint32_t d0 = uint32_t(p[4]) - uint32_t(p[6]), d1 = uint32_t(p[5]) - uint32_t(p[7]);
        p[0] = int32_t(a0 + c0);
        p[1] = int32_t(a1 + c1);
        p[4] = int32_t(a0 - c0);
        p[5] = int32_t(a1 - c1);
        // (d0 + j d1) * -j = d1 - j d0
        p[2] = int32_t(b0 + d1);
        p[3] = int32_t(b1 - d0);
        p[6] = int32_t(b0 - d1);
        p[7] = int32_t(b1 + d0);
    }
    for (int len = 8; len <= n; len <<= 1) {
        const int half = len >> 1, step = 512 / len;
        for (int i = 0; i < n; i += len) {
            for (int k = 0; k < half; k++) {
                const int64_t c = fft_cos512[k * step], s = fft_sin512[k * step];
                int32_t *a = x + 2 * (i + k), *b = x + 2 * (i + k + half);
                // b * e^{-j theta} = (br c + bi s) + j (bi c - br s)
                const int32_t tr = int32_t((b[0] * c + b[1] * s + (int64_t(1) << 30)) >> 31);
                const int32_t ti = int32_t((b[1] * c - b[0] * s + (int64_t(1) << 30)) >> 31);
                const int32_t ar = a[0], ai = a[1];
                a[0] = int32_t(uint32_t(ar) + uint32_t(tr));
                a[1] = int32_t(uint32_t(ai) + uint32_t(ti));
                b[0] = int32_t(uint32_t(ar) - uint32_t(tr));
                b[1] = int32_t(uint32_t(ai) - uint32_t(ti));
            }
        }
    }
}

int max_norm(int n, const int32_t *x)
{
    uint32_t m = 0;
    for (int i = 0; i < n; i++)
        m |= uint32_t(x[i] ^ (x[i] >> 31));
    return m ? __builtin_clz(m) - 1 : 31;
}

const int32_t *long_win(int shape) { return shape ? win_kbd_long : win_sin_long; }
const int32_t *short_win(int shape) { return shape ? win_kbd_short : win_sin_short; }

void itf_window(int seq, int cur, int prev, int32_t *y, int32_t *ov, int32_t *out)
{
    switch (seq) {
    case SEQ_ONLY_LONG:
        wola(1024, long_win(prev), y, ov, out);
        rev_win(1024, long_win(cur), y + 1024, ov);
        break;
    case SEQ_LONG_START:
        wola(1024, long_win(prev), y, ov, out);
        for (int i = 0; i < 448; i++)
            ov[i] = y[1024 + i] >> 1;
        rev_win(128, short_win(cur), y + 1472, ov + 448);
        memset(ov + 576, 0, 448 * sizeof *ov);
        break;
    case SEQ_EIGHT_SHORT: {
        memcpy(out, ov, 448 * sizeof *ov);
        memmove(ov, ov + 448, 448 * sizeof *ov);
        memmove(ov + 448, ov + 896, 128 * sizeof *ov);
        memset(ov + 576, 0, 448 * sizeof *ov);
        for (int j = 0; j < 7; j++) {
            wola(128, short_win(j == 0 ? prev : cur), y + 256 * j, ov, y + 128 * j);
            rev_wola(128, short_win(cur), y + 256 * j + 128, ov + 128 * (j + 1), ov);
        }
        wola(128, short_win(cur), y + 1792, ov, y + 896);
        rev_win(128, short_win(cur), y + 1920, ov + 448);
        memcpy(out + 448, y, 576 * sizeof *y);
        memcpy(ov, y + 576, 448 * sizeof *y);
        break;
    }
    default:  // LONG_STOP
        memcpy(out, ov, 448 * sizeof *ov);
        wola(128, short_win(prev), y + 448, ov + 448, out + 448);
        for (int i = 576; i < 1024; i++)
            out[i] = int32_t(uint32_t(ov[i]) + uint32_t(y[i] >> 1));
        rev_win(1024, long_win(cur), y + 1024, ov);
        break;
    }
}

// z (N/4 complex) = the pre-twiddled coefficients, scaled by 2^s1
void pre_twiddle(int N, int s1, const int32_t *X, int32_t *z)
{
    const int q = N / 4;
    const int32_t *c = N == 2048 ? tw_cos_l : tw_cos_s;
    const int32_t *s = N == 2048 ? tw_sin_l : tw_sin_s;
    // A positive s1 is applied before the products rather than after them:
    // the same scale, without amplifying their truncation.
    const int ls = s1 > 0 ? s1 : 0, rs = s1 > 0 ? 0 : -s1;
    pre_twiddle_k(q, ls, rs, X, c, s, z);
}

// Forward FFT of N/4 points: radix-4 stages in place in z, the last stage
// (radix 2 for 512 points, radix 4 without twiddles for 64) into Z in
// natural order.
void fft_core(int N, int32_t *z, int32_t *Z)
{
    const fft_tables &t = fft_tab();
    if (N == 2048) {
#if !defined(__ARM_NEON)
        if (fft512_dbl(z, Z))
            return;
#endif
        fft512(z, Z);
    } else {
        rad4_stage(z, 64, 64, t.tw_s);
        rad4_stage(z, 64, 16, t.tw_s + 96);
        for (int p = 0; p < 16; p++) {
            const int32_t *x = z + 8 * p;
            int32_t *y = Z + 2 * t.rev_s[p];
            rad4_sums(x, x + 2, x + 4, x + 6).store(y, y + 32, y + 64, y + 96);
        }
    }
}

// Post-twiddle of Z[k] with the shift 2^-s2: a = A_k, b = B_k
struct post_tw {
    int ls, rs;
    explicit post_tw(int s2) : ls(s2 < 0 ? -s2 : 0), rs(s2 < 0 ? 0 : s2) {}
    void operator()(const int32_t *z, int32_t c, int32_t s, int32_t &a, int32_t &b) const
    {
        a = int32_t(uint32_t(int32_t(int64_t(M(z[0], c)) + M(z[1], s)) >> rs) << ls);
        b = int32_t(uint32_t(int32_t(int64_t(M(z[0], s)) - M(z[1], c)) >> rs) << ls);
    }
};

inline int32_t neg(int32_t v) { return int32_t(-int64_t(v)); }

// Post-twiddle of the FFT output Z into the N samples y.
void post_twiddle(int N, int s2, const int32_t *Z, int32_t *y)
{
    const int32_t *c = N == 2048 ? tw_cos_l : tw_cos_s;
    const int32_t *s = N == 2048 ? tw_sin_l : tw_sin_s;
    const post_tw tw(s2);
    const int m = N / 8;
    for (int t = 0; t < m; t++) {
        const int k1 = m + t, k2 = m - 1 - t;
        int32_t a1, b1, a2, b2;
        tw(Z + 2 * k1, c[k1], s[k1], a1, b1);
        tw(Z + 2 * k2, c[k2], s[k2], a2, b2);
        y[2 * t] = neg(a1);
        y[2 * t + 1] = neg(b2);
        y[N / 2 - 1 - 2 * t] = a1;
        y[N / 2 - 2 - 2 * t] = b2;
        y[N / 2 + 2 * t] = b1;
        y[N / 2 + 2 * t + 1] = a2;
        y[N - 1 - 2 * t] = b1;
        y[N - 2 - 2 * t] = a2;
    }
}

// ONLY_LONG in one pass: the post-twiddle of Z (2048-point block), the
// windowed overlap-add of the first half into out and the windowed second
// half into ov; the same values as post_twiddle, wola and rev_win.
void post_long_window(int s2, const int32_t *Z, const int32_t *wp, const int32_t *wc, int32_t *ov, int32_t *out)
{
    const post_tw tw(s2);
    const int m = 256;
    for (int t = 0; t < m; t++) {
        const int k1 = m + t, k2 = m - 1 - t;
        int32_t a1, b1, a2, b2;
        tw(Z + 2 * k1, tw_cos_l[k1], tw_sin_l[k1], a1, b1);
        tw(Z + 2 * k2, tw_cos_l[k2], tw_sin_l[k2], a2, b2);
        const int i0 = 2 * t, i1 = 2 * t + 1, i2 = 1022 - 2 * t, i3 = 1023 - 2 * t;
        out[i0] = sat32(int64_t(ov[i0]) + M(neg(a1), wp[i0]));
        out[i1] = sat32(int64_t(ov[i1]) + M(neg(b2), wp[i1]));
        out[i2] = sat32(int64_t(ov[i2]) + M(b2, wp[i2]));
        out[i3] = sat32(int64_t(ov[i3]) + M(a1, wp[i3]));
        ov[i0] = M(b1, wc[1023 - i0]);
        ov[i1] = M(a2, wc[1023 - i1]);
        ov[i2] = M(a2, wc[1023 - i2]);
        ov[i3] = M(b1, wc[1023 - i3]);
    }
}

}  // namespace

void itf_channel(int32_t *spec, int32_t *scratch, int32_t *ov, uint8_t *prev_shape, int seq, int shape)
{
    if (seq == SEQ_ONLY_LONG) {
        const int a = max_norm(1024, spec);
        pre_twiddle(2048, a - 10, spec, scratch);
        fft_core(2048, scratch, scratch + 1024);
        post_long_window(a - 12, scratch + 1024, long_win(*prev_shape), long_win(shape), ov, spec);
    } else {
        if (seq == SEQ_EIGHT_SHORT) {
            for (int w = 0; w < 8; w++)
                imdct(256, spec + 128 * w, scratch + 256 * w);
        } else {
            imdct(2048, spec, scratch);
        }
        itf_window(seq, shape, *prev_shape, scratch, ov, spec);
    }
    *prev_shape = uint8_t(shape);
}

// Inverse MDCT of N / 2 coefficients into N samples of scratch (1024 times
// the standard's output); spec is clobbered.
void imdct(int N, int32_t *spec, int32_t *scratch)
{
    const int a = max_norm(N / 2, spec);
    const int s1 = a - (N == 2048 ? 10 : 7), s2 = a - 12;
    if (N == 2048) {
        pre_twiddle(N, s1, spec, scratch);
        fft_core(N, scratch, spec);
        post_twiddle(N, s2, spec, scratch);
    } else {
        int32_t z[128] __attribute__((aligned(16))), Z[128] __attribute__((aligned(16)));
        pre_twiddle(N, s1, spec, z);
        fft_core(N, z, Z);
        post_twiddle(N, s2, Z, scratch);
    }
}

void itf(int nch, saacd_ctx *h)
{
    saacd_work *w = h->work;
    if (h->object_type == 39) {
        for (int c = 0; c < nch; c++)
            saacd_itf_eld(h->frame_len, w->buf[c], w->scratch, h->eld_hist + kEldHist * c, h->sbr_present && h->cdsc.aacd.sbr_mode != 3);
        return;
    }
    if (h->object_type == 23) {
        for (int c = 0; c < nch; c++)
            itf_ld(h->frame_len, w->buf[c], w->scratch, h->overlap + 1024 * c, &h->prev_shape[c],
                   w->ics[c].window_shape);
        return;
    }
    for (int c = 0; c < nch; c++) {
        const saacd_ics *s = &w->ics[c];
        itf_channel(w->buf[c], w->scratch, h->overlap + 1024 * c, &h->prev_shape[c], s->window_sequence,
                    s->window_shape);
    }
    if (w->cce.present && w->cce.ind_sw) {
        const saacd_ics *s = &w->cce_ics;
        itf_channel(w->cce_spec, w->scratch, h->cce_overlap, &h->prev_shape[kMaxCh], s->window_sequence,
                    s->window_shape);
        mix_cc(1, 0, h);
    }
}

// Forward MDCT of one block of 16-bit samples (2048, or 256 for seq 2):
// out = X / 8, X the standard's MDCT; work needs 1024 words.
void mdct_fwd(const int16_t *in, int32_t *work, int32_t *out, int seq, int shape_left, int shape_right)
{
    const int N = seq == SEQ_EIGHT_SHORT ? 256 : 2048;
    const int h = N / 2, q = N / 4;
    // window value n of the block, Q31
    auto win = [&](int n) -> int32_t {
        if (N == 256)
            return n < 128 ? short_win(shape_left)[n] : short_win(shape_right)[255 - n];
        if (n < 1024) {
            if (seq == SEQ_LONG_STOP) {
                if (n < 448)
                    return 0;
                if (n < 576)
                    return short_win(shape_left)[n - 448];
                return shape_left ? INT32_MAX : win_sin_long[1023];
            }
            return long_win(shape_left)[n];
        }
        const int r = 2047 - n;
        if (seq == SEQ_LONG_START) {
            if (r < 448)
                return 0;
            if (r < 576)
                return short_win(shape_right)[r - 448];
            return shape_right ? INT32_MAX : win_sin_long[1023];
        }
        return long_win(shape_right)[r];
    };
    auto zv = [&](int n) -> int64_t { return (int64_t(in[n]) * win(n)) >> 16; };  // Q15
    // fold into u[0..h-1] so that X[k] = 2 * sum u[n] cos(pi/h (n + 1/2 + h/2 ...))
    int32_t *u = work;
    for (int t = 0; t < N / 8; t++) {
        u[2 * t] = int32_t(-zv(2 * t) + zv(h - 1 - 2 * t));          // A[m + t]
        u[2 * t + 1] = int32_t(-zv(2 * t + 1) + zv(h - 2 - 2 * t));  // B[m - 1 - t]
        u[h / 2 + 2 * t] = int32_t(zv(h + 2 * t) + zv(N - 1 - 2 * t));       // B[m + t]
        u[h / 2 + 2 * t + 1] = int32_t(zv(h + 2 * t + 1) + zv(N - 2 - 2 * t));  // A[m - 1 - t]
    }
    const int m = N / 8;
    int32_t A[512], B[512];
    for (int t = 0; t < m; t++) {
        A[m + t] = u[2 * t];
        B[m - 1 - t] = u[2 * t + 1];
        B[m + t] = u[h / 2 + 2 * t];
        A[m - 1 - t] = u[h / 2 + 2 * t + 1];
    }
    int nrm;
    {
        uint32_t mm = 0;
        for (int k = 0; k < q; k++)
            mm |= uint32_t(A[k] ^ (A[k] >> 31)) | uint32_t(B[k] ^ (B[k] >> 31));
        nrm = mm ? __builtin_clz(mm) - 1 : 31;
    }
    const int shift = nrm < 10 ? 10 - nrm : 0;  // keep |values| < 2^21 before the FFT
    const int32_t *c = N == 2048 ? tw_cos_l : tw_cos_s;
    const int32_t *s = N == 2048 ? tw_sin_l : tw_sin_s;
    int32_t *z = out;  // q complex values (out holds h words)
    for (int k = 0; k < q; k++) {
        const int32_t a = A[k] >> shift, b = B[k] >> shift;
        // Z = (A c + B s) + j (A s - B c), conjugated for the inverse transform
        z[2 * k] = int32_t((int64_t(a) * c[k] + int64_t(b) * s[k]) >> 31);
        z[2 * k + 1] = int32_t(-((int64_t(a) * s[k] - int64_t(b) * c[k]) >> 31));
    }
    cfft(z, q);
    for (int k = 0; k < q; k++) {
        const int64_t zr = z[2 * k], zi = -int64_t(z[2 * k + 1]);
        // X[2k] = -zr c + zi s; X[h - 1 - 2k] = -zr s - zi c; times 2 / 8,
        // and from Q15 to the sample scale
        work[2 * k] = sat32((((-zr * c[k] + zi * s[k]) >> 31) * (int64_t(1) << shift)) >> 17);
        work[h - 1 - 2 * k] = sat32((((-zr * s[k] - zi * c[k]) >> 31) * (int64_t(1) << shift)) >> 17);
    }
    memcpy(out, work, size_t(h) * sizeof *out);
}

}  // namespace saacd
