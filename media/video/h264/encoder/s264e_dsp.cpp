// Portable forms of the encoder's kernels: the definition of every result.
#include <stdlib.h>

#include "s264e_dsp.h"

namespace {

// Fixed widths, so that the compiler can unroll and vectorise the rows.
template <int W>
int sad_rows(const uint8_t *a, int sa, const uint8_t *b, int sb, int h, int bound)
{
    int s = 0;
    for (int y = 0; y < h; y++) {
        int r = 0;
        for (int x = 0; x < W; x++)
            r += abs(a[y * sa + x] - b[y * sb + x]);
        s += r;
        if (s > bound)
            return s;
    }
    return s;
}

template <int W>
int sad_avg_rows(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int h, int bound)
{
    int s = 0;
    for (int y = 0; y < h; y++) {
        int r = 0;
        for (int x = 0; x < W; x++)
            r += abs(src[y * ss + x] - ((p[y * sp + x] + q[y * sq + x] + 1) >> 1));
        s += r;
        if (s > bound)
            return s;
    }
    return s;
}

// Sum of the magnitudes of the 4x4 Hadamard transform of d (row stride 4).
inline int hadamard_abs(const int d[16])
{
    int t[16];
    for (int i = 0; i < 4; i++) {
        const int *r = d + 4 * i;
        const int s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
        t[4 * i + 0] = s01 + s23;
        t[4 * i + 1] = s01 - s23;
        t[4 * i + 2] = d01 - d23;
        t[4 * i + 3] = d01 + d23;
    }
    int s = 0;
    for (int j = 0; j < 4; j++) {
        const int s01 = t[j] + t[4 + j], d01 = t[j] - t[4 + j], s23 = t[8 + j] + t[12 + j], d23 = t[8 + j] - t[12 + j];
        s += abs(s01 + s23) + abs(s01 - s23) + abs(d01 - d23) + abs(d01 + d23);
    }
    return s;
}

// Two 4x4 blocks side by side at a time, their differences packed as
// the 16-bit halves of one 32-bit word (lo + 65536 hi, exact modulo
// 2^32 through the additions and subtractions of the transform). Every
// coefficient stays within +-4080, so each half holds it and the sixteen
// magnitudes of a half sum to at most 65280.
inline uint32_t abs_halves(uint32_t x)
{
    // Per half: 0xffff where it is negative. Adding it to a negative low
    // half carries into the high half, which repays the borrow the low
    // half's sign took from it.
    const uint32_t s = ((x >> 15) & 0x10001u) * 0xffffu;
    return (x + s) ^ s;
}

template <typename Diff>
int satd_pair(Diff diff)
{
    uint32_t t[4][4];
    for (int y = 0; y < 4; y++) {
        uint32_t d[4];
        for (int x = 0; x < 4; x++)
            d[x] = static_cast<uint32_t>(diff(y, x)) + (static_cast<uint32_t>(diff(y, x + 4)) << 16);
        const uint32_t s01 = d[0] + d[1], d01 = d[0] - d[1], s23 = d[2] + d[3], d23 = d[2] - d[3];
        t[y][0] = s01 + s23;
        t[y][1] = s01 - s23;
        t[y][2] = d01 - d23;
        t[y][3] = d01 + d23;
    }
    uint32_t sum = 0;
    for (int x = 0; x < 4; x++) {
        const uint32_t s01 = t[0][x] + t[1][x], d01 = t[0][x] - t[1][x], s23 = t[2][x] + t[3][x],
                       d23 = t[2][x] - t[3][x];
        sum += abs_halves(s01 + s23) + abs_halves(s01 - s23) + abs_halves(d01 - d23) + abs_halves(d01 + d23);
    }
    return static_cast<int>((sum & 0xffffu) + (sum >> 16));
}

}  // namespace

int s264e_satd_portable(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h)
{
    int s = 0;
    for (int by = 0; by < h; by += 4) {
        const uint8_t *pa = a + by * sa, *pb = b + by * sb;
        if (w == 4) {
            int d[16];
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    d[4 * y + x] = pa[y * sa + x] - pb[y * sb + x];
            s += hadamard_abs(d);
            continue;
        }
        for (int bx = 0; bx < w; bx += 8)
            s += satd_pair([&](int y, int x) { return pa[y * sa + bx + x] - pb[y * sb + bx + x]; });
    }
    return s >> 1;
}

int s264e_satd_avg_portable(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w,
                            int h)
{
    int s = 0;
    for (int by = 0; by < h; by += 4) {
        const uint8_t *ps = src + by * ss, *pp = p + by * sp, *pq = q + by * sq;
        auto diff = [&](int y, int x) { return ps[y * ss + x] - ((pp[y * sp + x] + pq[y * sq + x] + 1) >> 1); };
        if (w == 4) {
            int d[16];
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++)
                    d[4 * y + x] = diff(y, x);
            s += hadamard_abs(d);
            continue;
        }
        for (int bx = 0; bx < w; bx += 8)
            s += satd_pair([&](int y, int x) { return diff(y, bx + x); });
    }
    return s >> 1;
}

int s264e_sad_portable(const uint8_t *a, int sa, const uint8_t *b, int sb, int w, int h, int bound)
{
    return w == 16 ? sad_rows<16>(a, sa, b, sb, h, bound)
           : w == 8 ? sad_rows<8>(a, sa, b, sb, h, bound)
                    : sad_rows<4>(a, sa, b, sb, h, bound);
}

int s264e_sad_avg_portable(const uint8_t *src, int ss, const uint8_t *p, int sp, const uint8_t *q, int sq, int w, int h,
                           int bound)
{
    return w == 16 ? sad_avg_rows<16>(src, ss, p, sp, q, sq, h, bound)
           : w == 8 ? sad_avg_rows<8>(src, ss, p, sp, q, sq, h, bound)
                    : sad_avg_rows<4>(src, ss, p, sp, q, sq, h, bound);
}

void s264e_fdct4_portable(const int16_t *res, int stride, int16_t out[16])
{
    int t[16];
    for (int i = 0; i < 4; i++) {
        const int16_t *r = res + i * stride;
        const int s03 = r[0] + r[3], d03 = r[0] - r[3], s12 = r[1] + r[2], d12 = r[1] - r[2];
        t[4 * i + 0] = s03 + s12;
        t[4 * i + 1] = 2 * d03 + d12;
        t[4 * i + 2] = s03 - s12;
        t[4 * i + 3] = d03 - 2 * d12;
    }
    for (int j = 0; j < 4; j++) {
        const int s03 = t[j] + t[12 + j], d03 = t[j] - t[12 + j], s12 = t[4 + j] + t[8 + j], d12 = t[4 + j] - t[8 + j];
        out[j] = static_cast<int16_t>(s03 + s12);
        out[4 + j] = static_cast<int16_t>(2 * d03 + d12);
        out[8 + j] = static_cast<int16_t>(s03 - s12);
        out[12 + j] = static_cast<int16_t>(d03 - 2 * d12);
    }
}

void s264e_quant4_portable(const int16_t c[16], const int32_t mf[16], int32_t f, int shift, int16_t out[16])
{
    for (int i = 0; i < 16; i++) {
        const int v = c[i] < 0 ? -c[i] : c[i];
        int l = static_cast<int>((static_cast<int64_t>(v) * mf[i] + f) >> shift);
        l = l > 2063 ? 2063 : l;
        out[i] = static_cast<int16_t>(c[i] < 0 ? -l : l);
    }
}
