// Scalar references of the dequantisation kernels.
#include "arac_dq_kernels.h"

namespace {

inline int16_t clip16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

} // namespace

void arac_dq_flat_ref(int16_t *c, int s, int log2n, int per, int level_scale, int rows4, int bd)
{
    const int n = 1 << log2n;
    // The floor of 1 keeps the rounding term 1 << (k - 1) a valid shift.
    int k = bd + log2n - 9;
    if (k < 1)
        k = 1;
    // The 64-bit factor keeps products exact even when it exceeds 16 bits, the case dq_flat hands
    // over.
    const int64_t f = static_cast<int64_t>(level_scale) << per;
    for (int y = 0; y < rows4 * 4; y++)
        for (int x = 0; x < n; x++) {
            int16_t &v = c[y * s + x];
            v = clip16((v * f + (int64_t{1} << (k - 1))) >> k);
        }
}

void arac_dq_sl_ref(int16_t *c, int s, int log2n, int per, int rows4, const int16_t *m, int bd)
{
    const int n = 1 << log2n;
    const int t = bd + log2n - 5 - per;
    for (int y = 0; y < rows4 * 4; y++)
        for (int x = 0; x < n; x++) {
            int16_t &v = c[y * s + x];
            const int64_t p = static_cast<int64_t>(v) * m[y * n + x];
            // For t <= 0 the product is clipped before the left shift and again after it: 20000
            // with t = -2 becomes 80000, then 32767.
            v = t > 0 ? clip16((p + (int64_t{1} << (t - 1))) >> t) : clip16(int64_t{clip16(p)} << -t);
        }
}
