// The encoder's exported block kernels: SADs, SATD, differences,
// clearing and the variance measures.
#include <stdlib.h>
#include <string.h>

#include "s264e_dsp.h"
#include "s264e_int.h"

// Block measures and residual helpers of the encoder. The SADs go through the table from
// s264e_dsp_default(), except for odd widths in the bounded one; SATD, differences, clearing and
// variance are plain loops here. Strides count elements, so for int16_t blocks they are not bytes.
// The unbounded SADs pass S264E_COST_MAX, far above the 65280 a 16x16 block can reach.
int s264e_sad(int w, int h, const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    return s264e_dsp_default().sad(a, stride_a, b, stride_b, w, h, S264E_COST_MAX);
}

int s264e_sad_eskip(int w, int h, const uint8_t *a, const uint8_t *b, int stride_a, int stride_b, int bound)
{
    if (w == 4 || w == 8 || w == 16)
        return s264e_dsp_default().sad(a, stride_a, b, stride_b, w, h, bound);
    int s = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            s += abs(a[y * stride_a + x] - b[y * stride_b + x]);
        // Tested once per row, so a result above bound may be a partial sum, fit only for
        // rejecting the candidate.
        if (s > bound)
            return s;
    }
    return s;
}

int s264e_sad4x4(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    return s264e_dsp_default().sad(a, stride_a, b, stride_b, 4, 4, S264E_COST_MAX);
}

int s264e_sad16x8(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    return s264e_dsp_default().sad(a, stride_a, b, stride_b, 16, 8, S264E_COST_MAX);
}

int s264e_sad8x16(const uint8_t *a, const uint8_t *b, int stride_a, int stride_b)
{
    return s264e_dsp_default().sad(a, stride_a, b, stride_b, 8, 16, S264E_COST_MAX);
}

// 4x4 Hadamard transform of a residual, rows first and then columns, summed as absolute values.
int s264e_satd4x4(const int16_t d[16])
{
    int t[16], s = 0;
    for (int i = 0; i < 4; i++) {
        const int16_t *r = d + 4 * i;
        const int a0 = r[0] + r[1], a1 = r[0] - r[1], a2 = r[2] + r[3], a3 = r[2] - r[3];
        t[4 * i + 0] = a0 + a2;
        t[4 * i + 1] = a1 + a3;
        t[4 * i + 2] = a0 - a2;
        t[4 * i + 3] = a1 - a3;
    }
    for (int j = 0; j < 4; j++) {
        const int a0 = t[j] + t[4 + j], a1 = t[j] - t[4 + j], a2 = t[8 + j] + t[12 + j], a3 = t[8 + j] - t[12 + j];
        s += abs(a0 + a2) + abs(a1 + a3) + abs(a0 - a2) + abs(a1 - a3);
    }
    // Halved to temper the transform's gain: a residual of all ones leaves one coefficient of 16
    // and returns 8.
    return s >> 1;
}

namespace {

// Differences lie in -255..255, so the narrowing cast loses nothing.
void diff_n(const uint8_t *src, const uint8_t *pred, int ss, int ps, int os, int16_t *out, int n)
{
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            out[y * os + x] = static_cast<int16_t>(src[y * ss + x] - pred[y * ps + x]);
}

int variance(const uint8_t *b, int step_in, int step_across)
{
    int total = 0;
    for (int k = 0; k < 16; k++) {
        int s = 0, s2 = 0;
        for (int i = 0; i < 16; i++) {
            const int v = b[k * step_across + i * step_in];
            s += v;
            s2 += v * v;
        }
        // Mean square minus squared mean of one line, never negative. Eight 0s and eight 16s give
        // 2048 / 16 - 16384 / 256 = 64.
        total += (s2 >> 4) - ((s * s) >> 8);
    }
    return total >> 4;
}

}  // namespace

void s264e_diff16x16(const uint8_t *src, const uint8_t *pred, int ss, int ps, int os, int16_t *out)
{
    diff_n(src, pred, ss, ps, os, out, 16);
}

void s264e_diff8x8(const uint8_t *src, const uint8_t *pred, int ss, int ps, int os, int16_t *out)
{
    diff_n(src, pred, ss, ps, os, out, 8);
}

void s264e_diff4x4(const uint8_t *src, const uint8_t *pred, int ss, int ps, int os, int16_t *out)
{
    diff_n(src, pred, ss, ps, os, out, 4);
}

// Cleared row by row, so elements between rows of a wider array stay untouched.
void s264e_clear16x16(int stride, int16_t *block)
{
    for (int y = 0; y < 16; y++)
        memset(block + y * stride, 0, 16 * sizeof *block);
}

void s264e_clear8x8(int stride, int16_t *block)
{
    for (int y = 0; y < 8; y++)
        memset(block + y * stride, 0, 8 * sizeof *block);
}

// Steps by stride within a line, measuring variation down each column; the horizontal version
// swaps the steps.
int s264e_find_variance_ver(const uint8_t *block, int stride) { return variance(block, stride, 1); }

int s264e_find_variance_hor(const uint8_t *block, int stride) { return variance(block, 1, stride); }
