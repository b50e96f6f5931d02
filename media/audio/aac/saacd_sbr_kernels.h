// Vector kernels of the SBR QMF banks and their scalar references (the
// reference defines the result; both give identical values).
#pragma once

#include <stdint.h>

namespace saacd {

// sum over i < n of (a[i] * b[i]) >> 16, each product in 64 bits and
// shifted on its own (arithmetic), summed in 64 bits. Any n >= 0.
int64_t sbr_dot_q16_ref(const int32_t *a, const int32_t *b, int n);
int64_t sbr_dot_q16_neon(const int32_t *a, const int32_t *b, int n);

#if defined(__ARM_NEON)
inline int64_t sbr_dot_q16(const int32_t *a, const int32_t *b, int n) { return sbr_dot_q16_neon(a, b, n); }
#else
inline int64_t sbr_dot_q16(const int32_t *a, const int32_t *b, int n) { return sbr_dot_q16_ref(a, b, n); }
#endif

}  // namespace saacd
