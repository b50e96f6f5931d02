// Portable block kernels: the reference every vector kernel must match
// byte for byte.
#include <stdlib.h>
#include <string.h>

#include <array>
#include <utility>

#include "vdsp.h"
#include "vk_arith.h"

namespace vdsp::c {

namespace {

inline uint8_t sat_u8(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

const int kBlkOff[6] = {0, 8, 128, 136, 256, 264};
const uint8_t kStrength[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                               7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

}  // namespace

// ---- border expansion ----

void edge_ver_l(const uint8_t *src, uint8_t *dst, int rows, int stride)
{
    for (int r = 0; r < rows; r++)
        memset(dst + (ptrdiff_t)r * stride, src[(ptrdiff_t)r * stride], 32);
}

void edge_ver_c(const uint8_t *src, uint8_t *dst, int rows, int stride)
{
    for (int r = 0; r < rows; r++)
        memset(dst + (ptrdiff_t)r * stride, src[(ptrdiff_t)r * stride], 16);
}

// The row count reaches only the first 16-byte strip; the others are 32 deep.
void edge_hor_l(const uint8_t *src_row, uint8_t *dst, int width, int rows)
{
    for (int x = 0; x < width; x += 16) {
        const int n = x == 0 ? rows : 32;
        for (int r = 0; r < n; r++)
            memcpy(dst + (ptrdiff_t)r * width + x, src_row + x, 16);
    }
}

void edge_hor_c(const uint8_t *src_row, uint8_t *dst, int width, int)
{
    for (int r = 0; r < 16; r++)
        memcpy(dst + (ptrdiff_t)r * width, src_row, (size_t)width);
}

// ---- reconstruction stores and block movers ----

void recon_cpy16x16_coef(const int16_t *coef, int stride, uint8_t *pic)
{
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            pic[(ptrdiff_t)r * stride + c] = sat_u8(coef[r * 16 + c]);
}

void recon_cpy8x8_coef(const int16_t *coef, int stride, uint8_t *pic)
{
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            pic[(ptrdiff_t)r * stride + c] = sat_u8(coef[r * 16 + c]);
}

void recon_cpy8x8_pred(const uint8_t *pred, int stride, uint8_t *pic)
{
    for (int r = 0; r < 8; r++)
        memcpy(pic + (ptrdiff_t)r * stride, pred + r * 16, 8);
}

// The sum is taken in 16 bits, as the vector form adds.
void recon_add8x8(const int16_t *res, const uint8_t *pred, int stride, uint8_t *pic)
{
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            pic[(ptrdiff_t)r * stride + c] = sat_u8((int16_t)(res[r * 16 + c] + pred[r * 16 + c]));
}

void copy16x16(int16_t *coef, const uint8_t *src, int stride)
{
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            coef[r * 16 + c] = src[(ptrdiff_t)r * stride + c];
}

void copy8x8(int16_t *coef, const uint8_t *src, int stride)
{
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            coef[r * 16 + c] = src[(ptrdiff_t)r * stride + c];
}

void diff16x16(int16_t *coef, const uint8_t *cur, const uint8_t *pred, int stride)
{
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            coef[r * 16 + c] = (int16_t)(cur[(ptrdiff_t)r * stride + c] - pred[r * 16 + c]);
}

void diff8x8(int16_t *coef, const uint8_t *cur, const uint8_t *pred, int stride)
{
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            coef[r * 16 + c] = (int16_t)(cur[(ptrdiff_t)r * stride + c] - pred[r * 16 + c]);
}

// ---- H.263 inverse quantisation ----

void dq_mb(int16_t *coef, int qp, int intra, int keep_dc)
{
    qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
    int16_t dc[6];
    if (intra)
        for (int b = 0; b < 6; b++)
            dc[b] = coef[kBlkOff[b]];
    const int k = (qp & 1) ? qp : qp - 1;
    for (int i = 0; i < 384; i++) {
        const int level = coef[i];
        if (level == 0)
            continue;
        int rec = 2 * qp * abs(level) + k;
        if (rec > 2047)
            rec = 2047;
        coef[i] = (int16_t)(level < 0 ? -rec : rec);
    }
    if (intra)
        for (int b = 0; b < 6; b++)
            coef[kBlkOff[b]] = keep_dc ? dc[b] : (int16_t)(dc[b] * 8);
}

// ---- inverse DCT (Chen-Wang integer factorisation) ----
// 32-bit arithmetic that wraps like the vector lanes (w32, vk_arith.h),
// so that any input, however wild, gives defined and identical results.

// A row (column) whose AC inputs are all zero takes its result directly:
// the full pass gives exactly 8 * b0 ((b0 * 256 + 8192) >> 14 for columns)
// in all eight places.
void idct(int16_t *blk)
{
    for (int r = 0; r < 8; r++) {
        int16_t *b = blk + r * 16;
        if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) {
            const int16_t v = (int16_t)(b[0] * 8);
            for (int i = 0; i < 8; i++)
                b[i] = v;
            continue;
        }
        w32 x0 = w32(b[0]) * 2048 + 128, x1 = w32(b[4]) * 2048, x2 = b[6], x3 = b[2];
        w32 x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3], x8;
        x8 = w32(kW7) * (x4 + x5);
        x4 = x8 + w32(kW1 - kW7) * x4;
        x5 = x8 - w32(kW1 + kW7) * x5;
        x8 = w32(kW3) * (x6 + x7);
        x6 = x8 - w32(kW3 - kW5) * x6;
        x7 = x8 - w32(kW3 + kW5) * x7;
        x8 = x0 + x1;
        x0 = x0 - x1;
        x1 = w32(kW6) * (x3 + x2);
        x2 = x1 - w32(kW2 + kW6) * x2;
        x3 = x1 + w32(kW2 - kW6) * x3;
        x1 = x4 + x6;
        x4 = x4 - x6;
        x6 = x5 + x7;
        x5 = x5 - x7;
        x7 = x8 + x3;
        x8 = x8 - x3;
        x3 = x0 + x2;
        x0 = x0 - x2;
        x2 = (w32(181) * (x4 + x5) + 128) >> 8;
        x4 = (w32(181) * (x4 - x5) + 128) >> 8;
        b[0] = ((x7 + x1) >> 8).i16();
        b[1] = ((x3 + x2) >> 8).i16();
        b[2] = ((x0 + x4) >> 8).i16();
        b[3] = ((x8 + x6) >> 8).i16();
        b[4] = ((x8 - x6) >> 8).i16();
        b[5] = ((x0 - x4) >> 8).i16();
        b[6] = ((x3 - x2) >> 8).i16();
        b[7] = ((x7 - x1) >> 8).i16();
    }
    for (int c = 0; c < 8; c++) {
        int16_t *b = blk + c;
        if (!(b[16] | b[32] | b[48] | b[64] | b[80] | b[96] | b[112])) {
            const int16_t v = ((w32(b[0]) * 256 + 8192) >> 14).i16();
            for (int i = 0; i < 8; i++)
                b[i * 16] = v;
            continue;
        }
        w32 x0 = w32(b[0]) * 256 + 8192, x1 = w32(b[4 * 16]) * 256, x2 = b[6 * 16], x3 = b[2 * 16];
        w32 x4 = b[1 * 16], x5 = b[7 * 16], x6 = b[5 * 16], x7 = b[3 * 16], x8;
        x8 = w32(kW7) * (x4 + x5) + 4;
        x4 = (x8 + w32(kW1 - kW7) * x4) >> 3;
        x5 = (x8 - w32(kW1 + kW7) * x5) >> 3;
        x8 = w32(kW3) * (x6 + x7) + 4;
        x6 = (x8 - w32(kW3 - kW5) * x6) >> 3;
        x7 = (x8 - w32(kW3 + kW5) * x7) >> 3;
        x8 = x0 + x1;
        x0 = x0 - x1;
        x1 = w32(kW6) * (x3 + x2) + 4;
        x2 = (x1 - w32(kW2 + kW6) * x2) >> 3;
        x3 = (x1 + w32(kW2 - kW6) * x3) >> 3;
        x1 = x4 + x6;
        x4 = x4 - x6;
        x6 = x5 + x7;
        x5 = x5 - x7;
        x7 = x8 + x3;
        x8 = x8 - x3;
        x3 = x0 + x2;
        x0 = x0 - x2;
        x2 = (w32(181) * (x4 + x5) + 128) >> 8;
        x4 = (w32(181) * (x4 - x5) + 128) >> 8;
        b[0 * 16] = ((x7 + x1) >> 14).i16();
        b[1 * 16] = ((x3 + x2) >> 14).i16();
        b[2 * 16] = ((x0 + x4) >> 14).i16();
        b[3 * 16] = ((x8 + x6) >> 14).i16();
        b[4 * 16] = ((x8 - x6) >> 14).i16();
        b[5 * 16] = ((x0 - x4) >> 14).i16();
        b[6 * 16] = ((x3 - x2) >> 14).i16();
        b[7 * 16] = ((x7 - x1) >> 14).i16();
    }
}

// ---- half-sample motion compensation ----

namespace {

template <int N, int H, int V>
void hpel(const uint8_t *ref, int x, int y, int rc, int ref_stride, int dst_stride, uint8_t *dst)
{
    const uint8_t *s = ref + (x >> 1) + (ptrdiff_t)(y >> 1) * ref_stride;
    const int r1 = rc == 1 ? 0 : 1;  // two-tap rounding
    const int r2 = rc == 1 ? 1 : 2;  // four-tap rounding
    for (int r = 0; r < N; r++, s += ref_stride, dst += dst_stride)
        for (int c = 0; c < N; c++) {
            const int p00 = s[c];
            if (!H && !V)
                dst[c] = (uint8_t)p00;
            else if (!H)
                dst[c] = (uint8_t)((p00 + s[c + ref_stride] + r1) >> 1);
            else if (!V)
                dst[c] = (uint8_t)((p00 + s[c + 1] + r1) >> 1);
            else
                dst[c] = (uint8_t)((p00 + s[c + 1] + s[c + ref_stride] + s[c + ref_stride + 1] + r2) >> 2);
        }
}

}  // namespace

void hpel8_00(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<8, 0, 0>(ref, x, y, rc, rs, ds, d); }
void hpel8_01(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<8, 0, 1>(ref, x, y, rc, rs, ds, d); }
void hpel8_10(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<8, 1, 0>(ref, x, y, rc, rs, ds, d); }
void hpel8_11(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<8, 1, 1>(ref, x, y, rc, rs, ds, d); }
void hpel16_00(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<16, 0, 0>(ref, x, y, rc, rs, ds, d); }
void hpel16_01(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<16, 0, 1>(ref, x, y, rc, rs, ds, d); }
void hpel16_10(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<16, 1, 0>(ref, x, y, rc, rs, ds, d); }
void hpel16_11(const uint8_t *ref, int x, int y, int rc, int rs, int ds, uint8_t *d) { hpel<16, 1, 1>(ref, x, y, rc, rs, ds, d); }

// ---- quarter-sample filters ----

namespace {

// The 8-tap half-sample value of a window s[0..N] mirrored at its edges;
// out[k] lies between s[k] and s[k + 1].
template <int N>
void qpel_line(const uint8_t *s, ptrdiff_t step, int rc, int avg, uint8_t *out)
{
    int e[N + 7];  // e[i + 3] = s[i], i = -3 .. N + 3
    for (int i = 0; i <= N; i++)
        e[i + 3] = s[i * step];
    for (int i = 1; i <= 3; i++) {
        e[3 - i] = e[3 + i - 1];
        e[N + 3 + i] = e[N + 3 - i + 1];
    }
    for (int k = 0; k < N; k++) {
        const int *w = e + k + 3;
        const int sum = 20 * (w[0] + w[1]) - 6 * (w[-1] + w[2]) + 3 * (w[-2] + w[3]) - (w[-3] + w[4]) + 16 - rc;
        const int h = sat_u8(sum >> 5);
        if (avg == 0)
            out[k] = (uint8_t)h;
        else
            out[k] = (uint8_t)((h + w[avg < 0 ? 0 : 1] + 1 - rc) >> 1);
    }
}

// avg: 0 plain, -1 with the left/upper sample, +1 with the right/lower one.
template <int N>
void qpel_hor(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int count, int rc, int avg)
{
    rc = rc == 1;
    if (N == 16)
        dst_stride = 16;
    const int rows = count == N + 1 ? N + 1 : N;
    for (int r = 0; r < rows; r++)
        qpel_line<N>(src + (ptrdiff_t)r * src_stride, 1, rc, avg, dst + (ptrdiff_t)r * dst_stride);
}

template <int N>
void qpel_ver(uint8_t *dst, const uint8_t *src, int dst_stride, int src_stride, int rc, int avg)
{
    rc = rc == 1;
    if (N == 16)
        dst_stride = 16;
    uint8_t col[N];
    for (int c = 0; c < N; c++) {
        qpel_line<N>(src + c, src_stride, rc, avg, col);
        for (int r = 0; r < N; r++)
            dst[(ptrdiff_t)r * dst_stride + c] = col[r];
    }
}

}  // namespace

void qpel8_hor(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<8>(d, s, ds, ss, n, rc, 0); }
void qpel8_hor_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<8>(d, s, ds, ss, n, rc, -1); }
void qpel8_hor_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<8>(d, s, ds, ss, n, rc, 1); }
void qpel8_ver(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<8>(d, s, ds, ss, rc, 0); }
void qpel8_ver_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<8>(d, s, ds, ss, rc, -1); }
void qpel8_ver_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<8>(d, s, ds, ss, rc, 1); }
void qpel16_hor(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<16>(d, s, ds, ss, n, rc, 0); }
void qpel16_hor_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<16>(d, s, ds, ss, n, rc, -1); }
void qpel16_hor_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int n, int rc) { qpel_hor<16>(d, s, ds, ss, n, rc, 1); }
void qpel16_ver(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<16>(d, s, ds, ss, rc, 0); }
void qpel16_ver_avg_l(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<16>(d, s, ds, ss, rc, -1); }
void qpel16_ver_avg_r(uint8_t *d, const uint8_t *s, int ds, int ss, int, int rc) { qpel_ver<16>(d, s, ds, ss, rc, 1); }

// ---- H.263 deblocking filter ----

namespace {

// One position across an edge: a, b before it, c, d after it.
inline void deblock_one(uint8_t *a, uint8_t *b, uint8_t *c, uint8_t *d, int strength)
{
    const int A = *a, B = *b, C = *c, D = *d;
    // H.263 divides with truncation toward zero (-1/8 gives 0).
    const int dv = (A - 4 * B + 4 * C - D) / 8;
    const int ad = abs(dv);
    int d1 = ad - 2 * (ad - strength > 0 ? ad - strength : 0);
    if (d1 < 0)
        d1 = 0;
    if (dv < 0)
        d1 = -d1;
    const int lim = abs(d1) >> 1;
    int d2 = (A - D) / 4;
    d2 = d2 < -lim ? -lim : d2 > lim ? lim : d2;
    *a = (uint8_t)(A - d2);
    *b = sat_u8(B + d1);
    *c = sat_u8(C - d1);
    *d = (uint8_t)(D + d2);
}

// Quantisers above 31 act as 31 (the strength table has 32 entries).
inline int edge_strength(int qp) { return kStrength[qp > 31 ? 31 : qp]; }

}  // namespace

void filt_hor(uint8_t *p, int qp_pair, int stride, int luma)
{
    const int len = luma ? 16 : 8;
    for (int e = 0; e < (luma ? 2 : 1); e++) {
        const int qp = (qp_pair >> (8 * e)) & 0xFF;
        if (!qp)
            continue;
        const int st = edge_strength(qp);
        uint8_t *q = p + (ptrdiff_t)8 * e * stride;
        for (int i = 0; i < len; i++)
            deblock_one(q + i - 2 * stride, q + i - stride, q + i, q + i + stride, st);
    }
}

void filt_ver(uint8_t *p, int qp_pair, int stride, int luma)
{
    const int len = luma ? 16 : 8;
    for (int e = 0; e < (luma ? 2 : 1); e++) {
        const int qp = (qp_pair >> (8 * e)) & 0xFF;
        if (!qp)
            continue;
        const int st = edge_strength(qp);
        uint8_t *q = p + 8 * e;
        for (int i = 0; i < len; i++) {
            uint8_t *row = q + (ptrdiff_t)i * stride;
            deblock_one(row - 2, row - 1, row, row + 1, st);
        }
    }
}

// ---- forward DCT ----
// Rows in 32 bits (exact for int16 input), columns in 64 bits, so the
// column products never overflow.

namespace {

template <typename T>
void fdct_1d(const T *x, T *X, int shift0, int shift)
{
    const T t0 = x[0] + x[7], t7 = x[0] - x[7], t1 = x[1] + x[6], t6 = x[1] - x[6];
    const T t2 = x[2] + x[5], t5 = x[2] - x[5], t3 = x[3] + x[4], t4 = x[3] - x[4];
    const T t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    const T P = (724 * (t6 - t5)) >> 10, Q = (724 * (t6 + t5)) >> 10;
    const T a = t4 + P, b = t4 - P, c = t7 + Q, d = t7 - Q;
    // shift0 < 0: the row pass scales the even outputs up by 512.
    X[0] = shift0 < 0 ? (t10 + t11) * 512 : (t10 + t11) >> shift0;
    X[4] = shift0 < 0 ? (t10 - t11) * 512 : (t10 - t11) >> shift0;
    T z = 277 * (t12 + t13);
    X[2] = (z + 392 * t13) >> shift;
    X[6] = (z - 946 * t12) >> shift;
    z = 141 * (a + c);
    X[1] = (z + 569 * c) >> shift;
    X[7] = (z - 851 * a) >> shift;
    z = 602 * (b + d);
    X[5] = (z - 200 * d) >> shift;
    X[3] = (z - 1004 * b) >> shift;
}

}  // namespace

void fdct(int16_t *blk)
{
    int32_t rows[8][8];
    for (int r = 0; r < 8; r++) {
        int32_t x[8];
        for (int i = 0; i < 8; i++)
            x[i] = blk[r * 16 + i];
        fdct_1d<int32_t>(x, rows[r], -1, 0);
    }
    for (int c = 0; c < 8; c++) {
        int64_t x[8], X[8];
        for (int i = 0; i < 8; i++)
            x[i] = rows[i][c];
        fdct_1d<int64_t>(x, X, 12, 21);
        for (int i = 0; i < 8; i++)
            blk[i * 16 + c] = (int16_t)X[i];
    }
}

// ---- H.263 encoder quantiser ----

int q_mb(int16_t *coef, int intra, int qp, uint8_t *dc_only)
{
    qp = qp < 1 ? 1 : qp > 31 ? 31 : qp;
    const uint64_t R = q_recip[2 * qp - 1];
    const int dead = intra == 1 ? 0 : qp / 2;
    int cbp = 0;
    for (int b = 0; b < 6; b++) {
        int16_t *blk = coef + kBlkOff[b];
        const int dc_in = blk[0];
        int ac_nz = 0;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                const int v = blk[r * 16 + c];
                const int a = abs(v);
                int level = a >= dead ? (int)(((uint64_t)(a - dead) * R + (1u << 14)) >> 31) : 0;
                if (level > 127)
                    level = 127;
                blk[r * 16 + c] = (int16_t)(v < 0 ? -level : level);
                if ((r | c) && level)
                    ac_nz = 1;
            }
        int coded, flag;
        if (intra == 1) {
            const int dc = (dc_in + 4) >> 3;
            blk[0] = (int16_t)(dc < 1 ? 1 : dc > 254 ? 254 : dc);
            coded = ac_nz;
            flag = !ac_nz;
        } else {
            coded = ac_nz || blk[0];
            flag = blk[0] && !ac_nz;
        }
        if (coded)
            cbp |= 1 << (5 - b);
        dc_only[b] = (uint8_t)flag;
    }
    return cbp;
}

// ---- SAD and the B-VOP average ----

int sad16x16(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    int s = 0;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++)
            s += abs(a[(ptrdiff_t)r * stride_a + c] - b[(ptrdiff_t)r * stride_b + c]);
    return s;
}

int sad8x8(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    int s = 0;
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++)
            s += abs(a[(ptrdiff_t)r * stride_a + c] - b[(ptrdiff_t)r * stride_b + c]);
    return s;
}

void pred_avg(uint8_t *dst, const uint8_t *src)
{
    for (int i = 0; i < 384; i++)
        dst[i] = (uint8_t)((dst[i] + src[i] + 1) >> 1);
}

}  // namespace vdsp::c

namespace vdsp {

namespace {
constexpr uint32_t recip(int n) { return (uint32_t)(((1ull << 31) + (uint64_t)n / 2) / (uint64_t)n); }
template <size_t... I>
constexpr auto recip_table(std::index_sequence<I...>) { return std::array<uint32_t, 64>{recip((int)I + 1)...}; }
constexpr auto kRecip = recip_table(std::make_index_sequence<64>{});
}  // namespace

// Entry 1 (n = 2, QP 1) is 2^30, so QP 1 divides by 2 like every other
// QP divides by 2 QP.
const uint32_t q_recip[64] = {
#define R8(i) kRecip[i], kRecip[i + 1], kRecip[i + 2], kRecip[i + 3], kRecip[i + 4], kRecip[i + 5], kRecip[i + 6], kRecip[i + 7]
    R8(0), R8(8), R8(16), R8(24), R8(32), R8(40), R8(48), R8(56)
#undef R8
};

}  // namespace vdsp
