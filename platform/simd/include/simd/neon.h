/* NEON intrinsics on every build: the real ones on ARM, SIMDe's
 * portable versions (native names aliased) on other hosts. Kernels
 * include this header and nothing else for vector code. */
#ifndef SIMD_NEON_H
#define SIMD_NEON_H

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#define SIMD_NEON_NATIVE 1
#else
#ifndef SIMDE_ENABLE_NATIVE_ALIASES
#define SIMDE_ENABLE_NATIVE_ALIASES
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
#include <simde/arm/neon.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define SIMD_NEON_NATIVE 0
#endif

#endif
