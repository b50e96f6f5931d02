// Inverse transform and add kernels of the table: two matrix passes of
// four lanes in 32 bits, rounding narrowing shifts (7 after the columns,
// 12 after the rows, both saturating to 16 bits as H.265 8.6.4.2 clips
// the intermediate), residual added with unsigned saturation.
#include <simd/neon.h>

#include "dsp.h"

namespace {

// cos(pi * m / 64) scaled as in the H.265 transform matrix.
constexpr int16_t kCos[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                              61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};

template <int L> struct Mat {
    int16_t m[1 << L][1 << L];
    constexpr Mat() : m()
    {
        constexpr int n = 1 << L;
        for (int k = 0; k < n; k++)
            for (int i = 0; i < n; i++) {
                const int kk = k << (5 - L);
                if (kk == 0) {
                    m[k][i] = 64;
                    continue;
                }
                int a = (kk * (2 * i + 1)) % 128;
                if (a > 64)
                    a = 128 - a;
                m[k][i] = (int16_t)(a > 32 ? -kCos[64 - a] : kCos[a]);
            }
    }
};
constexpr Mat<2> kM4;
constexpr Mat<3> kM8;
constexpr Mat<4> kM16;
constexpr Mat<5> kM32;
constexpr int16_t kDst[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

inline uint8x8_t load4(const uint8_t *p)
{
    uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return vreinterpret_u8_u32(vdup_n_u32(w));
}
inline void store4(uint8_t *p, uint8x8_t v)
{
    const uint32_t w = vget_lane_u32(vreinterpret_u32_u8(v), 0);
    __builtin_memcpy(p, &w, 4);
}

// Adds four residuals to four samples.
inline void add4(uint8_t *dst, int16x4_t r)
{
    const int16x8_t s = vreinterpretq_s16_u16(vmovl_u8(load4(dst)));
    const int16x4_t sum = vqadd_s16(vget_low_s16(s), r);
    store4(dst, vqmovun_s16(vcombine_s16(sum, sum)));
}

template <int N> void transAdd(uint8_t *dst, const int16_t *c, int32_t stride, const int16_t (*m)[N])
{
    // Extent of the non-zero coefficients: rows below `rows` and 4-column
    // groups from `cols` on are zero, so their products are left out (the
    // sums, and so the results, are the same).
    int rows = 0;
    int16x4_t colOr[N / 4];
    for (int g = 0; g < N / 4; g++)
        colOr[g] = vdup_n_s16(0);
    for (int k = 0; k < N; k++) {
        int16x4_t rowOr = vdup_n_s16(0);
        for (int g = 0; g < N / 4; g++) {
            const int16x4_t v = vld1_s16(c + k * N + 4 * g);
            colOr[g] = vorr_s16(colOr[g], v);
            rowOr = vorr_s16(rowOr, v);
        }
        if (vget_lane_u64(vreinterpret_u64_s16(rowOr), 0))
            rows = k + 1;
    }
    int cols = 0;
    for (int g = 0; g < N / 4; g++)
        if (vget_lane_u64(vreinterpret_u64_s16(colOr[g]), 0))
            cols = 4 * (g + 1);
    int16_t tmp[N * N];
    // Columns: tmp[i][x] = sum_k m[k][i] * c[k][x], four columns at a time.
    for (int x = 0; x < cols; x += 4)
        for (int i = 0; i < N; i++) {
            int32x4_t acc = vdupq_n_s32(0);
            for (int k = 0; k < rows; k++)
                acc = vmlal_n_s16(acc, vld1_s16(c + k * N + x), m[k][i]);
            vst1_s16(tmp + i * N + x, vqrshrn_n_s32(acc, 7));
        }
    // Rows: r[y][x] = sum_k m[k][x] * tmp[y][k], four outputs at a time;
    // tmp columns from `cols` on are zero.
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x += 4) {
            int32x4_t acc = vdupq_n_s32(0);
            for (int k = 0; k < cols; k++)
                acc = vmlal_n_s16(acc, vld1_s16(&m[k][x]), tmp[y * N + k]);
            add4(dst + y * stride + x, vqrshrn_n_s32(acc, 12));
        }
}

template <int N> void dcAdd(uint8_t *dst, const int16_t *c, int32_t stride)
{
    int g = (64 * c[0] + 64) >> 7;
    g = g < -32768 ? -32768 : g > 32767 ? 32767 : g;
    const int16x4_t r = vdup_n_s16((int16_t)((64 * g + 2048) >> 12));
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x += 4)
            add4(dst + y * stride + x, r);
}

} // namespace

extern "C" {
void ruxasTransAdd4Luma_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s)
{
    transAdd<4>(d, c, s, kDst);
}
void ruxasTransAdd4_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    if (dc)
        dcAdd<4>(d, c, s);
    else
        transAdd<4>(d, c, s, kM4.m);
}
void ruxasTransAdd8_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    if (dc)
        dcAdd<8>(d, c, s);
    else
        transAdd<8>(d, c, s, kM8.m);
}
void ruxasTransAdd16_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    if (dc)
        dcAdd<16>(d, c, s);
    else
        transAdd<16>(d, c, s, kM16.m);
}
void ruxasTransAdd32_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    if (dc)
        dcAdd<32>(d, c, s);
    else
        transAdd<32>(d, c, s, kM32.m);
}
}
