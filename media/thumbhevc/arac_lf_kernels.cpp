// Scalar loop-filter kernels; see arac_lf_kernels.h.
#include "arac_lf_kernels.h"

#include <cstdlib>

// beta' and tC' of H.265 Table 8-12
const uint8_t arac_tbl_df_beta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  6,  7,
                                      8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32,
                                      34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 62, 64};
// Two entries longer than the beta table, because the tC index adds up to 2 for the boundary
// strength and is limited to 53 instead of 51.
const uint8_t arac_tbl_df_tc[54] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  1,  1,  1,  1,  1,  1, 1, 1, 1,
                                    2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 22, 24};

namespace {
inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
} // namespace

template <typename T>
void arac_df_luma(T *p, ptrdiff_t xs, ptrdiff_t ls, int beta, int tc, int no_p, int no_q, int bd)
{
    int maxv = (1 << bd) - 1;
    auto P = [&](int k, int i) { return static_cast<int>(p[k * ls - (i + 1) * xs]); };
    auto Q = [&](int k, int i) { return static_cast<int>(p[k * ls + i * xs]); };
    int dp0 = std::abs(P(0, 2) - 2 * P(0, 1) + P(0, 0));
    int dp3 = std::abs(P(3, 2) - 2 * P(3, 1) + P(3, 0));
    int dq0 = std::abs(Q(0, 2) - 2 * Q(0, 1) + Q(0, 0));
    int dq3 = std::abs(Q(3, 2) - 2 * Q(3, 1) + Q(3, 0));
    int dpq0 = dp0 + dq0, dpq3 = dp3 + dq3;
    int dp = dp0 + dp3, dq = dq0 + dq3;
    // Much activity means real texture, so the segment is left untouched.
    if (dpq0 + dpq3 >= beta)
        return;
    auto strong_line = [&](int k, int dpq) {
        return 2 * dpq < (beta >> 2) && std::abs(P(k, 3) - P(k, 0)) + std::abs(Q(k, 0) - Q(k, 3)) < (beta >> 3) &&
               std::abs(P(k, 0) - Q(k, 0)) < ((5 * tc + 1) >> 1);
    };
    // Both outer lines must be smooth, flat and with a small step at the edge before the strong
    // filter is used for the four lines.
    bool strong = strong_line(0, dpq0) && strong_line(3, dpq3);
    // Each side's own activity decides whether its second sample is changed too. With beta = 64
    // the limit is 96 >> 3 = 12.
    int dEp = dp < ((beta + (beta >> 1)) >> 3);
    int dEq = dq < ((beta + (beta >> 1)) >> 3);
    for (int k = 0; k < 4; k++) {
        T *l = p + k * ls;
        // Reads the eight samples before the first write, since the Q side formulas need the
        // unfiltered P samples.
        int p0 = P(k, 0), p1 = P(k, 1), p2 = P(k, 2), p3 = P(k, 3);
        int q0 = Q(k, 0), q1 = Q(k, 1), q2 = Q(k, 2), q3 = Q(k, 3);
        if (strong) {
            // Strong results may move at most 2 * tc from the input. No clip to maxv is needed, as
            // the result lies between the old sample and an average of samples.
            int t2 = 2 * tc;
            if (!no_p) {
                l[-xs] = static_cast<T>(clip3(p0 - t2, p0 + t2, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3));
                l[-2 * xs] = static_cast<T>(clip3(p1 - t2, p1 + t2, (p2 + p1 + p0 + q0 + 2) >> 2));
                l[-3 * xs] = static_cast<T>(clip3(p2 - t2, p2 + t2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3));
            }
            if (!no_q) {
                l[0] = static_cast<T>(clip3(q0 - t2, q0 + t2, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3));
                l[xs] = static_cast<T>(clip3(q1 - t2, q1 + t2, (p0 + q0 + q1 + q2 + 2) >> 2));
                l[2 * xs] = static_cast<T>(clip3(q2 - t2, q2 + t2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3));
            }
            continue;
        }
        // With p0 = p1 = 100 and q0 = q1 = 108, d is (72 - 24 + 8) >> 4 = 3, so for tc = 4 the
        // step shrinks to 103 and 105.
        int d = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
        // Tests d before it is limited to tc; a step this large is taken as picture content and
        // the line is skipped.
        if (std::abs(d) >= tc * 10)
            continue;
        d = clip3(-tc, tc, d);
        if (!no_p) {
            l[-xs] = static_cast<T>(clip3(0, maxv, p0 + d));
            if (dEp) {
                // Moves p1 towards the mean of its neighbours, corrected by d and limited to half
                // of tc. The Q side does the same with the sign of d reversed.
                int dd = clip3(-(tc >> 1), tc >> 1, (((p2 + p0 + 1) >> 1) - p1 + d) >> 1);
                l[-2 * xs] = static_cast<T>(clip3(0, maxv, p1 + dd));
            }
        }
        if (!no_q) {
            l[0] = static_cast<T>(clip3(0, maxv, q0 - d));
            if (dEq) {
                int dd = clip3(-(tc >> 1), tc >> 1, (((q2 + q0 + 1) >> 1) - q1 - d) >> 1);
                l[xs] = static_cast<T>(clip3(0, maxv, q1 + dd));
            }
        }
    }
}

template <typename T>
void arac_df_chroma(T *p, ptrdiff_t xs, ptrdiff_t ls, int n, int tc, int no_p, int no_q, int bd)
{
    int maxv = (1 << bd) - 1;
    for (int k = 0; k < n; k++) {
        T *l = p + k * ls;
        int p0 = l[-xs], p1 = l[-2 * xs], q0 = l[0], q1 = l[xs];
        // Chroma changes one sample per side and makes no activity test. For 100, 100 | 108, 108
        // the offset is (32 - 8 + 4) >> 3 = 3 before the limit.
        int d = clip3(-tc, tc, ((((q0 - p0) * 4) + p1 - q1 + 4) >> 3));
        if (!no_p)
            l[-xs] = static_cast<T>(clip3(0, maxv, p0 + d));
        if (!no_q)
            l[0] = static_cast<T>(clip3(0, maxv, q0 - d));
    }
}

template <typename T>
void arac_sao_eo(T *dst, ptrdiff_t dst_stride, const T *src, ptrdiff_t src_stride, int w, int h, int cls,
                 const int *off, int avail, int bd)
{
    // The two opposite neighbours as {dx, dy} for each class: horizontal, vertical and the two
    // diagonals.
    static const int8_t kPos[4][2][2] = {{{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
    // availability bit of the region (column -1/0/1 + 1, row -1/0/1 + 1)
    static const int8_t kRegion[3][3] = {{3, 1, 2}, {0, -1, 5}, {4, 6, 7}};
    int maxv = (1 << bd) - 1;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            bool ok = true;
            int nb[2];
            for (int k = 0; k < 2 && ok; k++) {
                int nx = x + kPos[cls][k][0], ny = y + kPos[cls][k][1];
                // Classifies the neighbour as before, inside or past the block on each axis.
                // Inside gives bit -1 and needs no check; for x = y = 0 in class 2 the first
                // neighbour lies top-left and needs bit 3.
                int rx = nx < 0 ? 0 : nx >= w ? 2 : 1, ry = ny < 0 ? 0 : ny >= h ? 2 : 1;
                int bit = kRegion[ry][rx];
                if (bit >= 0 && !(avail >> bit & 1))
                    ok = false;
                else
                    nb[k] = src[ny * src_stride + nx];
            }
            int c = src[y * src_stride + x];
            int v = c;
            if (ok) {
                // e runs from 0, below both neighbours, to 4, above both. For c = 50 between 60
                // and 55 it is 0, which selects off[1]. A sum of 2 selects off[0], which has to be
                // 0 for those samples to stay unchanged.
                int e = 2 + (c > nb[0]) - (c < nb[0]) + (c > nb[1]) - (c < nb[1]);
                static const uint8_t kMap[5] = {1, 2, 0, 3, 4};
                v = clip3(0, maxv, c + off[kMap[e]]);
            }
            dst[y * dst_stride + x] = static_cast<T>(v);
        }
    }
}

template <typename T>
void arac_sao_bo(T *dst, ptrdiff_t dst_stride, const T *src, ptrdiff_t src_stride, int w, int h, int band_pos,
                 const int *off, int bd)
{
    int table[32] = {};
    // Four consecutive bands get offsets 1..4, wrapping at 32: band_pos = 30 covers bands 30, 31,
    // 0 and 1. The remaining bands map to off[0].
    for (int k = 0; k < 4; k++)
        table[(k + band_pos) & 31] = k + 1;
    // The top five bits of a sample are its band: at 8 bits the shift is 3 and sample 200 falls
    // into band 25.
    int maxv = (1 << bd) - 1, shift = bd - 5;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int c = src[y * src_stride + x];
            dst[y * dst_stride + x] = static_cast<T>(clip3(0, maxv, c + off[table[c >> shift]]));
        }
}

template void arac_df_luma<uint8_t>(uint8_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
template void arac_df_luma<uint16_t>(uint16_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
template void arac_df_chroma<uint8_t>(uint8_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
template void arac_df_chroma<uint16_t>(uint16_t *, ptrdiff_t, ptrdiff_t, int, int, int, int, int);
template void arac_sao_eo<uint8_t>(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t, int, int, int, const int *, int,
                                   int);
template void arac_sao_eo<uint16_t>(uint16_t *, ptrdiff_t, const uint16_t *, ptrdiff_t, int, int, int, const int *,
                                    int, int);
template void arac_sao_bo<uint8_t>(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t, int, int, int, const int *, int);
template void arac_sao_bo<uint16_t>(uint16_t *, ptrdiff_t, const uint16_t *, ptrdiff_t, int, int, int, const int *,
                                    int);
