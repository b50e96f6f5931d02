// DCT-domain resizer kernels: matrix preparation, forward 4 x 4 products,
// integer inverse, edge padding and exact box shrinks.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vornscmn/simgp_dct_rsz.h"

namespace {

const float kBasis[4][4] = {
    {0.5f, 0.5f, 0.5f, 0.5f},
    {0.6533f, 0.2706f, -0.2706f, -0.6533f},
    {0.5f, -0.5f, -0.5f, 0.5f},
    {0.2706f, -0.6533f, 0.6533f, -0.2706f},
};

inline uint8_t sat8(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The 4-point integer inverse: rows shifted by 7, columns by 14.
void inverse(const int16_t *c, int32_t out[16])
{
    int32_t t[16];
    for (int r = 0; r < 4; ++r) {
        const int32_t x0 = c[4 * r], x1 = c[4 * r + 1], x2 = c[4 * r + 2], x3 = c[4 * r + 3];
        const int32_t a = 128 * (x0 + x2), b = 128 * (x0 - x2);
        const int32_t cc = 53 * x1 - 128 * x3, d = 128 * x1 + 53 * x3;
        t[4 * r] = (a + d) >> 7;
        t[4 * r + 1] = (b + cc) >> 7;
        t[4 * r + 2] = (b - cc) >> 7;
        t[4 * r + 3] = (a - d) >> 7;
    }
    for (int col = 0; col < 4; ++col) {
        const int32_t x0 = t[col], x1 = t[4 + col], x2 = t[8 + col], x3 = t[12 + col];
        const int32_t a = 128 * (x0 + x2), b = 128 * (x0 - x2);
        const int32_t cc = 53 * x1 - 128 * x3, d = 128 * x1 + 53 * x3;
        out[col] = (a + d) >> 14;
        out[4 + col] = (b + cc) >> 14;
        out[8 + col] = (b - cc) >> 14;
        out[12 + col] = (a - d) >> 14;
    }
}

template <int M, int CH>
void box(const uint8_t *src, int ss, uint8_t *dst, int ds, int from, int to, int rows)
{
    for (int y = 0; y < rows; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y) * M * ss;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * ds;
        for (int j = from; j < to; ++j) {
            // Byte j: channel j % CH of element j / CH.
            const int base = (j / CH) * M * CH + j % CH;
            int sum = 0;
            for (int r = 0; r < M; ++r)
                for (int k = 0; k < M; ++k)
                    sum += s[static_cast<ptrdiff_t>(r) * ss + base + k * CH];
            d[j] = static_cast<uint8_t>(sum / (M * M));
        }
    }
}

} // namespace

extern "C" {

SCMN_API void MatNxN_float_compute(const float *f, int16_t *out, int flag)
{
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            float s = 0.0f;
            if (flag == 0) { // V(u = a, r = b)
                for (int v = 0; v < 4; ++v)
                    s += f[4 * a + v] * kBasis[v][b];
            } else { // X(r = a, v = b)
                for (int u = 0; u < 4; ++u)
                    s += kBasis[u][a] * f[4 * u + b];
            }
            out[4 * a + b] = static_cast<int16_t>(static_cast<int32_t>(s));
        }
}

SCMN_API void simgp_fdct_blocknxn_full_compute(const uint8_t *p, int pstride, const int16_t *v,
                                               const int16_t *x, int32_t *acc)
{
    int32_t vp[16];
    for (int u = 0; u < 4; ++u)
        for (int c = 0; c < 4; ++c) {
            int32_t s = 0;
            for (int r = 0; r < 4; ++r)
                s += v[4 * u + r] * p[static_cast<ptrdiff_t>(r) * pstride + c];
            vp[4 * u + c] = s >> 4;
        }
    for (int u = 0; u < 4; ++u)
        for (int k = 0; k < 4; ++k) {
            int32_t s = 0;
            for (int c = 0; c < 4; ++c)
                s += vp[4 * u + c] * x[4 * c + k];
            acc[4 * u + k] += s;
        }
}

SCMN_API void simgp_idct_block4x4(const int32_t *acc, const int32_t *factor, uint8_t *dst,
                                  int stride)
{
    int16_t c[16];
    for (int k = 0; k < 16; ++k) {
        const int32_t v = ((acc[k] >> 16) * factor[k]) >> 8;
        c[k] = static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
    }
    int32_t o[16];
    inverse(c, o);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            dst[static_cast<ptrdiff_t>(r) * stride + col] = sat8(o[4 * r + col]);
}

SCMN_API void simgp_idct_blocknxn_float(const int16_t *coef, uint8_t *dst, int stride, int cols,
                                        int rows)
{
    int32_t o[16];
    inverse(coef, o);
    for (int r = 0; r < rows && r < 4; ++r)
        for (int col = 0; col < cols && col < 4; ++col)
            dst[static_cast<ptrdiff_t>(r) * stride + col] = sat8(o[4 * r + col]);
}

SCMN_API void simgp_idct_block4x4_float(const int16_t *coef, uint8_t *plane, int row, int col,
                                        int stride)
{
    simgp_idct_blocknxn_float(coef, plane + static_cast<ptrdiff_t>(row) * stride + col, stride, 4,
                              4);
}

SCMN_API void padding_edge_y(uint8_t *plane, int width, int height, int stride, int buf_h)
{
    if (!plane || width <= 0 || height <= 0 || stride < width)
        return;
    for (int y = 0; y < height; ++y) {
        uint8_t *r = plane + static_cast<ptrdiff_t>(y) * stride;
        memset(r + width, r[width - 1], static_cast<size_t>(stride - width));
    }
    for (int y = height; y < buf_h; ++y)
        memcpy(plane + static_cast<ptrdiff_t>(y) * stride,
               plane + static_cast<ptrdiff_t>(height - 1) * stride, static_cast<size_t>(stride));
}

SCMN_API void padding_edge_uv(uint8_t *plane, int width, int height, int stride, int buf_h)
{
    width &= ~1;
    if (!plane || width <= 0 || height <= 0 || stride < width)
        return;
    for (int y = 0; y < height; ++y) {
        uint8_t *r = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = width; x + 1 < stride; x += 2) {
            r[x] = r[width - 2];
            r[x + 1] = r[width - 1];
        }
        if ((stride - width) & 1)
            r[stride - 1] = r[width - 2];
    }
    for (int y = height; y < buf_h; ++y)
        memcpy(plane + static_cast<ptrdiff_t>(y) * stride,
               plane + static_cast<ptrdiff_t>(height - 1) * stride, static_cast<size_t>(stride));
}

SCMN_API void simgp_8b_rsz_down_2x2_non_dct(const uint8_t *src, int src_stride, uint8_t *dst,
                                            int dst_stride, int w, int rows)
{
    box<2, 1>(src, src_stride, dst, dst_stride, 0, w, rows);
}
SCMN_API void simgp_8b8b_rsz_down_2x2_non_dct(const uint8_t *src, int src_stride, uint8_t *dst,
                                              int dst_stride, int w, int rows)
{
    box<2, 2>(src, src_stride, dst, dst_stride, 0, w & ~1, rows);
}
SCMN_API void simgp_8b_rsz_down_4x4_non_dct(const uint8_t *src, int src_stride, uint8_t *dst,
                                            int dst_stride, int w, int rows)
{
    box<4, 1>(src, src_stride, dst, dst_stride, 0, w, rows);
}
SCMN_API void simgp_8b8b_rsz_down_4x4_non_dct(const uint8_t *src, int src_stride, uint8_t *dst,
                                              int dst_stride, int w, int rows)
{
    box<4, 2>(src, src_stride, dst, dst_stride, 0, w & ~1, rows);
}

SCMN_API void simgp_8b_rsz_down_2x2_non_alignment_remain(const uint8_t *src, uint8_t *dst,
                                                         int dst_stride, int rows, int from,
                                                         int to)
{
    box<2, 1>(src, 2 * dst_stride, dst, dst_stride, from, to, rows);
}
SCMN_API void simgp_8b8b_rsz_down_2x2_non_alignment_remain(const uint8_t *src, uint8_t *dst,
                                                           int dst_stride, int rows, int from,
                                                           int to)
{
    box<2, 2>(src, 2 * dst_stride, dst, dst_stride, from, to & ~1, rows);
}
SCMN_API void simgp_8b_rsz_down_4x4_non_alignment_remain(const uint8_t *src, uint8_t *dst,
                                                         int dst_stride, int rows, int from,
                                                         int to)
{
    box<4, 1>(src, 4 * dst_stride, dst, dst_stride, from, to, rows);
}
SCMN_API void simgp_8b8b_rsz_down_4x4_non_alignment_remain(const uint8_t *src, uint8_t *dst,
                                                           int dst_stride, int rows, int from,
                                                           int to)
{
    box<4, 2>(src, 4 * dst_stride, dst, dst_stride, from, to & ~1, rows);
}

} // extern "C"
