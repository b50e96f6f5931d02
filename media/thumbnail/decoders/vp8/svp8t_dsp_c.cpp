// Portable sample kernels of the VP8 thumbnail decoder (RFC 6386
// sections 12, 14 and 15). Intermediate values are kept in 16 bits where
// the reference decoder keeps them, so wild coefficients wrap alike.
#include <string.h>

#include "svp8t_dsp.h"

namespace {

inline uint8_t clamp255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int clamp_s8(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }
inline int avg2(int a, int b) { return (a + b + 1) >> 1; }
// Weights are 1, 2, 1 with rounding to nearest: 10, 20, 31 gives (10 + 40 + 31 + 2) >> 2 = 20. For
// byte inputs the result stays within 0..255, so the 4x4 predictors cast it without a clamp.
inline int avg3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// The whole 1 is left out and added back as x + ((x * kC1) >> 16). With the full factor, 85627, a
// large 16-bit x would overflow a 32-bit product. For x = 100 the code gets 100 + 30 = 130.
constexpr int kC1 = 20091; // cos(pi/8) * sqrt(2) - 1, in 1/65536
constexpr int kS1 = 35468; // sin(pi/8) * sqrt(2), in 1/65536

void itdq_4x4(int16_t *coef, const int16_t *dq, uint8_t *dst, int stride)
{
    int16_t in[16], tmp[16];
    // The product is formed in int and then cut to its low 16 bits, the same wrap the NEON
    // multiply has.
    for (int i = 0; i < 16; ++i) in[i] = int16_t(coef[i] * dq[i]);
    for (int i = 0; i < 4; ++i) { // columns
        const int a = in[i] + in[8 + i];
        const int b = in[i] - in[8 + i];
        // Each product is shifted on its own before the terms are combined. The shift rounds
        // towards minus infinity, so merging the products under one shift would change low bits of
        // the output.
        const int c = ((in[4 + i] * kS1) >> 16) - (in[12 + i] + ((in[12 + i] * kC1) >> 16));
        const int d = (in[4 + i] + ((in[4 + i] * kC1) >> 16)) + ((in[12 + i] * kS1) >> 16);
        tmp[i] = int16_t(a + d);
        tmp[12 + i] = int16_t(a - d);
        tmp[4 + i] = int16_t(b + c);
        tmp[8 + i] = int16_t(b - c);
    }
    for (int r = 0; r < 4; ++r) { // rows
        const int16_t *t = tmp + 4 * r;
        const int a = t[0] + t[2];
        const int b = t[0] - t[2];
        const int c = ((t[1] * kS1) >> 16) - (t[3] + ((t[3] * kC1) >> 16));
        const int d = (t[1] + ((t[1] * kC1) >> 16)) + ((t[3] * kS1) >> 16);
        // Rounding and the division by 8 happen once, in this second pass. With 80 in the first
        // coefficient after dequantisation and zeros elsewhere, the column pass puts 80 at the
        // start of each row, and every sample gets (80 + 4) >> 3 = 10.
        const int16_t o[4] = {int16_t((a + d + 4) >> 3), int16_t((b + c + 4) >> 3), int16_t((b - c + 4) >> 3),
                              int16_t((a - d + 4) >> 3)};
        uint8_t *row = dst + r * stride;
        // The residual is added in place, so dst must already hold the prediction for this block.
        for (int k = 0; k < 4; ++k) row[k] = clamp255(row[k] + o[k]);
    }
    // The block is consumed: coefficients are zero on return, so the buffer can be filled sparsely
    // for the next block and can't be transformed twice.
    memset(coef, 0, 16 * sizeof *coef);
}

// Gives what itdq_4x4 gives when the first coefficient alone is non-zero. No factor is applied, so
// dc must be dequantised already, and the caller has to clear its own coefficient. A dc of -20
// lowers each sample by 2, since (-20 + 4) >> 3 = -2.
void dc_add(int dc, uint8_t *dst, int stride)
{
    const int v = (int16_t(dc) + 4) >> 3;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) dst[r * stride + k] = clamp255(dst[r * stride + k] + v);
}

// Results land 16 apart in out, at the first coefficient of 16 consecutive 4x4 blocks; the 15
// values between them are left alone. Input is neither dequantised nor cleared here.
void inv_walsh(const int16_t *in, int16_t *out)
{
    int16_t tmp[16];
    for (int i = 0; i < 4; ++i) {
        const int a = in[i] + in[12 + i];
        const int b = in[4 + i] + in[8 + i];
        const int c = in[4 + i] - in[8 + i];
        const int d = in[i] - in[12 + i];
        tmp[i] = int16_t(a + b);
        tmp[4 + i] = int16_t(c + d);
        tmp[8 + i] = int16_t(a - b);
        tmp[12 + i] = int16_t(d - c);
    }
    for (int r = 0; r < 4; ++r) {
        const int16_t *t = tmp + 4 * r;
        const int a = t[0] + t[3];
        const int b = t[1] + t[2];
        const int c = t[1] - t[2];
        const int d = t[0] - t[3];
        // The bias is 3, not the 4 of the inverse DCT, so exact halves round down: a sum of 4
        // gives 0 here and would give 1 there.
        out[16 * (4 * r + 0)] = int16_t((a + b + 3) >> 3);
        out[16 * (4 * r + 1)] = int16_t((c + d + 3) >> 3);
        out[16 * (4 * r + 2)] = int16_t((a - b + 3) >> 3);
        out[16 * (4 * r + 3)] = int16_t((d - c + 3) >> 3);
    }
}

// N must equal 1 << LOG2, because the DC divisor is built from LOG2 while the loops run on N. The
// two availability flags affect DC alone; the other modes read the row above or the column to the
// left regardless, so the caller must have put usable samples there.
template <int N, int LOG2>
void ipred_nxn(int mode, uint8_t *dst, int stride, int have_above, int have_left)
{
    const uint8_t *above = dst - stride;
    switch (mode) {
    case 0: { // DC
        int sum = 0, shift = LOG2 - 1;
        if (have_above)
            for (int i = 0; i < N; ++i) sum += above[i];
        if (have_left)
            for (int i = 0; i < N; ++i) sum += dst[i * stride - 1];
        // The flags are added as numbers and so must be 0 or 1. For N = 16, one side gives shift 4
        // for 16 samples and both give 5 for 32. With neither, the shift is not used and the block
        // becomes 128.
        shift += have_above + have_left;
        const int v = have_above || have_left ? (sum + (1 << (shift - 1))) >> shift : 128;
        for (int r = 0; r < N; ++r) memset(dst + r * stride, v, N);
        break;
    }
    case 1: // V
        for (int r = 0; r < N; ++r) memcpy(dst + r * stride, above, N);
        break;
    case 2: // H
        for (int r = 0; r < N; ++r) memset(dst + r * stride, dst[r * stride - 1], N);
        break;
    // Any mode other than 0, 1 or 2 ends up here. Each sample is left + above - corner: 200 + 180
    // - 100 = 280 is clamped to 255.
    default: { // TM
        const int p = above[-1];
        for (int r = 0; r < N; ++r) {
            const int l = dst[r * stride - 1] - p;
            for (int k = 0; k < N; ++k) dst[r * stride + k] = clamp255(l + above[k]);
        }
        break;
    }
    }
}

// ---- loop filters (RFC 6386 section 15) ----
// p points at q0; step crosses the edge, pitch runs along it.

inline int s8(uint8_t v) { return int(v) - 128; }
// v must already be within -128..127; anything beyond would wrap in the cast, so the filters clamp
// first.
inline uint8_t u8(int v) { return uint8_t(v + 128); }
inline int absd(int a, int b) { return a > b ? a - b : b - a; }

// Decides whether a line is filtered at all; both limits are inclusive. With p1, p0, q0, q1 = 98,
// 100, 110, 113 the edge term is 10 * 2 + 15 / 2 = 27, which passes for e = 27 and fails for e =
// 26. Four samples on each side must be readable.
inline bool normal_mask(const uint8_t *p, int step, int e, int i)
{
    const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
    const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
    return absd(p3, p2) <= i && absd(p2, p1) <= i && absd(p1, p0) <= i && absd(q1, q0) <= i &&
           absd(q2, q1) <= i && absd(q3, q2) <= i && absd(p0, q0) * 2 + absd(p1, q1) / 2 <= e;
}

inline bool high_var(const uint8_t *p, int step, int t)
{
    return absd(p[-2 * step], p[-step]) > t || absd(p[step], p[0]) > t;
}

// Sub-block edge: adjusts p1..q1.
void filter_common(uint8_t *p, int step, bool hev)
{
    // All four samples are read before any is written, so the later steps work from unfiltered
    // values.
    const int p1 = s8(p[-2 * step]), p0 = s8(p[-step]), q0 = s8(p[0]), q1 = s8(p[step]);
    int a = hev ? clamp_s8(p1 - q1) : 0;
    a = clamp_s8(a + 3 * (q0 - p0));
    // The two roundings differ so that p0 and q0 need not move equally: a = 4 gives f1 = 1 and f2
    // = 0. Clamping before the shift caps f1 at 15, where 127 + 4 would otherwise give 16.
    const int f1 = clamp_s8(a + 4) >> 3;
    const int f2 = clamp_s8(a + 3) >> 3;
    p[0] = u8(clamp_s8(q0 - f1));
    p[-step] = u8(clamp_s8(p0 + f2));
    if (!hev) {
        // Without high variance the outer samples move by half of f1, rounded up. With p1 = p0 =
        // 100 and q0 = q1 = 108, a is 24, f1 and f2 are 3 and o is 2, giving 102, 103, 105, 106.
        const int o = (f1 + 1) >> 1;
        p[step] = u8(clamp_s8(q1 - o));
        p[-2 * step] = u8(clamp_s8(p1 + o));
    }
}

// Macroblock edge: adjusts p2..q2.
void filter_mb(uint8_t *p, int step, bool hev)
{
    const int p2 = s8(p[-3 * step]), p1 = s8(p[-2 * step]), p0 = s8(p[-step]);
    const int q0 = s8(p[0]), q1 = s8(p[step]), q2 = s8(p[2 * step]);
    // Unlike filter_common, the p1 - q1 term is used whether or not hev is set.
    int w = clamp_s8(clamp_s8(p1 - q1) + 3 * (q0 - p0));
    if (hev) {
        const int f1 = clamp_s8(w + 4) >> 3;
        const int f2 = clamp_s8(w + 3) >> 3;
        p[0] = u8(clamp_s8(q0 - f1));
        p[-step] = u8(clamp_s8(p0 + f2));
        return;
    }
    // The correction fades with distance from the edge: w = 64 gives 13, 9 and 4 for the samples
    // nearest, next and third from it.
    const int a0 = clamp_s8((27 * w + 63) >> 7);
    const int a1 = clamp_s8((18 * w + 63) >> 7);
    const int a2 = clamp_s8((9 * w + 63) >> 7);
    p[0] = u8(clamp_s8(q0 - a0));
    p[-step] = u8(clamp_s8(p0 + a0));
    p[step] = u8(clamp_s8(q1 - a1));
    p[-2 * step] = u8(clamp_s8(p1 + a1));
    p[2 * step] = u8(clamp_s8(q2 - a2));
    p[-3 * step] = u8(clamp_s8(p2 + a2));
}

// Mask and variance are judged afresh for each of the n lines, so neighbouring lines of one edge
// may be treated differently. MB picks the filter at compile time.
template <bool MB>
void edge(uint8_t *p, int step, int pitch, int n, int e, int i, int t)
{
    for (int k = 0; k < n; ++k, p += pitch) {
        if (!normal_mask(p, step, e, i)) continue;
        const bool hev = high_var(p, step, t);
        if (MB) filter_mb(p, step, hev);
        else filter_common(p, step, hev);
    }
}

// In these wrappers "ver" means a vertical edge: samples are taken across it one byte apart and
// the walk goes down by stride. The "hor" ones swap the two. Just the first byte of each limit
// array is read, while the NEON versions load 16, so the arrays need 16 equal bytes for both to
// agree.
void mbloop_ver_luma(uint8_t *p, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<true>(p, 1, stride, 16, e[0], i[0], h[0]);
}
void mbloop_hor_luma(uint8_t *p, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<true>(p, stride, 1, 16, e[0], i[0], h[0]);
}
void loop_ver_luma(uint8_t *p, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<false>(p, 1, stride, 16, e[0], i[0], h[0]);
}
void loop_hor_luma(uint8_t *p, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<false>(p, stride, 1, 16, e[0], i[0], h[0]);
}
// Chroma edges are 8 lines long, and both planes share one stride and one set of limits.
void mbloop_ver_chroma(uint8_t *u, uint8_t *v, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<true>(u, 1, stride, 8, e[0], i[0], h[0]);
    edge<true>(v, 1, stride, 8, e[0], i[0], h[0]);
}
void mbloop_hor_chroma(uint8_t *u, uint8_t *v, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<true>(u, stride, 1, 8, e[0], i[0], h[0]);
    edge<true>(v, stride, 1, 8, e[0], i[0], h[0]);
}
void loop_ver_chroma(uint8_t *u, uint8_t *v, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<false>(u, 1, stride, 8, e[0], i[0], h[0]);
    edge<false>(v, 1, stride, 8, e[0], i[0], h[0]);
}
void loop_hor_chroma(uint8_t *u, uint8_t *v, int stride, const uint8_t *e, const uint8_t *i, const uint8_t *h)
{
    edge<false>(u, stride, 1, 8, e[0], i[0], h[0]);
    edge<false>(v, stride, 1, 8, e[0], i[0], h[0]);
}

// Needs just two samples on each side. There is no interior limit and no variance test, and p1 and
// q1 are read but stay unchanged.
void simple_edge(uint8_t *p, int step, int pitch, int e)
{
    for (int k = 0; k < 16; ++k, p += pitch) {
        const int p1 = p[-2 * step], p0 = p[-step], q0 = p[0], q1 = p[step];
        if (absd(p0, q0) * 2 + absd(p1, q1) / 2 > e) continue;
        const int a = clamp_s8(clamp_s8(s8(uint8_t(p1)) - s8(uint8_t(q1))) + 3 * (q0 - p0));
        const int f1 = clamp_s8(a + 4) >> 3;
        const int f2 = clamp_s8(a + 3) >> 3;
        p[0] = u8(clamp_s8(s8(uint8_t(q0)) - f1));
        p[-step] = u8(clamp_s8(s8(uint8_t(p0)) + f2));
    }
}

void simple_ver(uint8_t *p, int stride, const uint8_t *e) { simple_edge(p, 1, stride, e[0]); }
void simple_hor(uint8_t *p, int stride, const uint8_t *e) { simple_edge(p, stride, 1, e[0]); }

} // namespace

// Reads 13 neighbours: four to the left, the corner and eight above. The last four above lie
// beyond the block's right side and are loaded in every mode, so they must be readable even where
// unused. This predictor is called directly and has no slot in the function table.
void svp8t_ipred_4x4(int mode, uint8_t *dst, int stride)
{
    const uint8_t *a = dst - stride;
    const int P = a[-1];
    const int L[4] = {dst[-1], dst[stride - 1], dst[2 * stride - 1], dst[3 * stride - 1]};
    const int A[8] = {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
    // edge from the bottom-left sample up and along the top
    const int E[9] = {L[3], L[2], L[1], L[0], P, A[0], A[1], A[2], A[3]};
    uint8_t B[4][4];
    switch (mode) {
    case 0: { // B_DC_PRED
        // Starting at 4 rounds the average of the eight neighbours to nearest.
        int v = 4;
        for (int i = 0; i < 4; ++i) v += A[i] + L[i];
        memset(B, v >> 3, sizeof B);
        break;
    }
    case 1: // B_TM_PRED
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) B[r][c] = clamp255(L[r] + A[c] - P);
        break;
    case 2: // B_VE_PRED
        for (int c = 0; c < 4; ++c) {
            // Each column is smoothed with its neighbours, so the first column uses the corner and
            // the last one uses A[4].
            const uint8_t v = uint8_t(avg3(c ? A[c - 1] : P, A[c], A[c + 1]));
            for (int r = 0; r < 4; ++r) B[r][c] = v;
        }
        break;
    case 3: { // B_HE_PRED
        // Nothing below L[3] is used, so the last row counts that sample again.
        const int v[4] = {avg3(P, L[0], L[1]), avg3(L[0], L[1], L[2]), avg3(L[1], L[2], L[3]),
                          avg3(L[2], L[3], L[3])};
        for (int r = 0; r < 4; ++r) memset(B[r], v[r], 4);
        break;
    }
    case 4: // B_LD_PRED
        // Samples with equal r + c share a value. The bottom-right one, r + c = 6, would need
        // A[8], so A[7] is repeated.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                B[r][c] = uint8_t(r + c < 6 ? avg3(A[r + c], A[r + c + 1], A[r + c + 2]) : avg3(A[6], A[7], A[7]));
        break;
    case 5: // B_RD_PRED
        // Samples with equal c - r share a value. The main diagonal is centred on the corner E[4];
        // the bottom-left sample uses E[0..2] and the top-right one E[6..8].
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) B[r][c] = uint8_t(avg3(E[3 - r + c], E[4 - r + c], E[5 - r + c]));
        break;
    case 6: // B_VR_PRED
        // A value recurs two rows down and one column right, hence the paired assignments. B[2][0]
        // and B[3][0] continue that slope into the left column.
        B[3][0] = uint8_t(avg3(E[1], E[2], E[3]));
        B[2][0] = uint8_t(avg3(E[2], E[3], E[4]));
        B[3][1] = B[1][0] = uint8_t(avg3(E[3], E[4], E[5]));
        B[2][1] = B[0][0] = uint8_t(avg2(E[4], E[5]));
        B[3][2] = B[1][1] = uint8_t(avg3(E[4], E[5], E[6]));
        B[2][2] = B[0][1] = uint8_t(avg2(E[5], E[6]));
        B[3][3] = B[1][2] = uint8_t(avg3(E[5], E[6], E[7]));
        B[2][3] = B[0][2] = uint8_t(avg2(E[6], E[7]));
        B[1][3] = uint8_t(avg3(E[6], E[7], E[8]));
        B[0][3] = uint8_t(avg2(E[7], E[8]));
        break;
    case 7: // B_VL_PRED
        B[0][0] = uint8_t(avg2(A[0], A[1]));
        B[1][0] = uint8_t(avg3(A[0], A[1], A[2]));
        B[2][0] = B[0][1] = uint8_t(avg2(A[1], A[2]));
        B[1][1] = B[3][0] = uint8_t(avg3(A[1], A[2], A[3]));
        B[2][1] = B[0][2] = uint8_t(avg2(A[2], A[3]));
        B[3][1] = B[1][2] = uint8_t(avg3(A[2], A[3], A[4]));
        B[2][2] = B[0][3] = uint8_t(avg2(A[3], A[4]));
        B[3][2] = B[1][3] = uint8_t(avg3(A[3], A[4], A[5]));
        // The last two samples of the right column break the pattern of the others: both use
        // three-tap averages, the lower one taken one sample further right.
        B[2][3] = uint8_t(avg3(A[4], A[5], A[6]));
        B[3][3] = uint8_t(avg3(A[5], A[6], A[7]));
        break;
    case 8: // B_HD_PRED
        // E is walked from the bottom-left upwards here; a value recurs one row down and two
        // columns right.
        B[3][0] = uint8_t(avg2(E[0], E[1]));
        B[3][1] = uint8_t(avg3(E[0], E[1], E[2]));
        B[2][0] = B[3][2] = uint8_t(avg2(E[1], E[2]));
        B[2][1] = B[3][3] = uint8_t(avg3(E[1], E[2], E[3]));
        B[2][2] = B[1][0] = uint8_t(avg2(E[2], E[3]));
        B[2][3] = B[1][1] = uint8_t(avg3(E[2], E[3], E[4]));
        B[1][2] = B[0][0] = uint8_t(avg2(E[3], E[4]));
        B[1][3] = B[0][1] = uint8_t(avg3(E[3], E[4], E[5]));
        B[0][2] = uint8_t(avg3(E[4], E[5], E[6]));
        B[0][3] = uint8_t(avg3(E[5], E[6], E[7]));
        break;
    default: // B_HU_PRED
        B[0][0] = uint8_t(avg2(L[0], L[1]));
        B[0][1] = uint8_t(avg3(L[0], L[1], L[2]));
        B[0][2] = B[1][0] = uint8_t(avg2(L[1], L[2]));
        B[0][3] = B[1][1] = uint8_t(avg3(L[1], L[2], L[3]));
        B[1][2] = B[2][0] = uint8_t(avg2(L[2], L[3]));
        B[1][3] = B[2][1] = uint8_t(avg3(L[2], L[3], L[3]));
        // The left column has run out by this point, so the remaining six samples are all plain
        // L[3].
        B[2][2] = B[2][3] = B[3][0] = B[3][1] = B[3][2] = B[3][3] = uint8_t(L[3]);
        break;
    }
    for (int r = 0; r < 4; ++r) memcpy(dst + r * stride, B[r], 4);
}

void svp8t_dsp_fill_c(svp8t_dsp *t)
{
    t->itdq_4x4 = itdq_4x4;
    t->dc_add = dc_add;
    t->inv_walsh = inv_walsh;
    t->ipred_16x16_l = ipred_nxn<16, 4>;
    t->ipred_8x8_c = ipred_nxn<8, 3>;
    t->mbloop_ver_luma = mbloop_ver_luma;
    t->mbloop_hor_luma = mbloop_hor_luma;
    t->loop_ver_luma = loop_ver_luma;
    t->loop_hor_luma = loop_hor_luma;
    t->mbloop_ver_chroma = mbloop_ver_chroma;
    t->mbloop_hor_chroma = mbloop_hor_chroma;
    t->loop_ver_chroma = loop_ver_chroma;
    t->loop_hor_chroma = loop_hor_chroma;
    t->simple_ver = simple_ver;
    t->simple_hor = simple_hor;
}

// The portable kernels go in first, so a slot the NEON fill did not set would still hold a working
// function.
void svp8t_dsp_init(svp8t_dsp *t, int flags)
{
    svp8t_dsp_fill_c(t);
    if (flags & SVP8T_DSP_NEON) svp8t_dsp_fill_neon(t);
}

const svp8t_dsp *svp8t_dsp_default()
{
#if defined(__ARM_NEON) || defined(__ARM_NEON__)
    // The table is built once, on the first call, and then shared; C++ makes initialising a local
    // static safe across threads. NEON is chosen at compile time, with no check of the CPU at run
    // time.
    static const svp8t_dsp t = [] {
        svp8t_dsp d;
        svp8t_dsp_init(&d, SVP8T_DSP_NEON);
        return d;
    }();
#else
    static const svp8t_dsp t = [] {
        svp8t_dsp d;
        svp8t_dsp_init(&d, SVP8T_DSP_PORTABLE);
        return d;
    }();
#endif
    return &t;
}
