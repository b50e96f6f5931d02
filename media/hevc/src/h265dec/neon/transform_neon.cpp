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
    static_assert(N >= 8, "the mirrored row pass needs two groups of four");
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
    // Rows N-1-i of the matrix equal rows i with the odd coefficients
    // negated: out[i] = E + O, out[N-1-i] = E - O, E over the even and O
    // over the odd coefficients (the same sums, split in two).
    // Columns: tmp[i][x] = sum_k m[k][i] * c[k][x], four columns at a time.
    for (int x = 0; x < cols; x += 4)
        for (int i = 0; i < N / 2; i++) {
            int32x4_t e = vdupq_n_s32(0), o = vdupq_n_s32(0);
            for (int k = 0; k < rows; k += 2)
                e = vmlal_n_s16(e, vld1_s16(c + k * N + x), m[k][i]);
            for (int k = 1; k < rows; k += 2)
                o = vmlal_n_s16(o, vld1_s16(c + k * N + x), m[k][i]);
            vst1_s16(tmp + i * N + x, vqrshrn_n_s32(vaddq_s32(e, o), 7));
            vst1_s16(tmp + (N - 1 - i) * N + x, vqrshrn_n_s32(vsubq_s32(e, o), 7));
        }
    // Rows: r[y][x] = sum_k m[k][x] * tmp[y][k], four outputs at a time and
    // their mirrors (lanes reversed); tmp columns from `cols` on are zero.
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N / 2; x += 4) {
            int32x4_t e = vdupq_n_s32(0), o = vdupq_n_s32(0);
            for (int k = 0; k < cols; k += 2)
                e = vmlal_n_s16(e, vld1_s16(&m[k][x]), tmp[y * N + k]);
            for (int k = 1; k < cols; k += 2)
                o = vmlal_n_s16(o, vld1_s16(&m[k][x]), tmp[y * N + k]);
            add4(dst + y * stride + x, vqrshrn_n_s32(vaddq_s32(e, o), 12));
            add4(dst + y * stride + N - 4 - x, vrev64_s16(vqrshrn_n_s32(vsubq_s32(e, o), 12)));
        }
}

// 4x4: both passes over whole rows, no extent test; the row pass takes
// each tmp coefficient as a lane (same products and sums as transAdd).
void transAdd4(uint8_t *dst, const int16_t *c, int32_t stride, const int16_t (*m)[4])
{
    const int16x4_t c0 = vld1_s16(c), c1 = vld1_s16(c + 4), c2 = vld1_s16(c + 8), c3 = vld1_s16(c + 12);
    int16x4_t t[4];
    for (int i = 0; i < 4; i++) {
        int32x4_t acc = vmull_n_s16(c0, m[0][i]);
        acc = vmlal_n_s16(acc, c1, m[1][i]);
        acc = vmlal_n_s16(acc, c2, m[2][i]);
        acc = vmlal_n_s16(acc, c3, m[3][i]);
        t[i] = vqrshrn_n_s32(acc, 7);
    }
    const int16x4_t m0 = vld1_s16(m[0]), m1 = vld1_s16(m[1]), m2 = vld1_s16(m[2]), m3 = vld1_s16(m[3]);
    for (int y = 0; y < 4; y++) {
        int32x4_t acc = vmull_lane_s16(m0, t[y], 0);
        acc = vmlal_lane_s16(acc, m1, t[y], 1);
        acc = vmlal_lane_s16(acc, m2, t[y], 2);
        acc = vmlal_lane_s16(acc, m3, t[y], 3);
        add4(dst + y * stride, vqrshrn_n_s32(acc, 12));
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
    transAdd4(d, c, s, kDst);
}
void ruxasTransAdd4_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    if (dc)
        dcAdd<4>(d, c, s);
    else
        transAdd4(d, c, s, kM4.m);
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
