// Arithmetic shared by the portable and vector kernels.
#ifndef VIDCODEC_KERNELS_VK_ARITH_H
#define VIDCODEC_KERNELS_VK_ARITH_H

#include <stdint.h>

namespace vdsp {

// Inverse-DCT constants: 2048 * sqrt(2) * cos(k * pi / 16), rounded.
constexpr int kW1 = 2841, kW2 = 2676, kW3 = 2408, kW5 = 1609, kW6 = 1108, kW7 = 565;

// A 32-bit signed value whose + - * wrap modulo 2^32, as vector lanes do,
// and whose >> is arithmetic.
struct w32 {
    int32_t v;
    constexpr w32(int32_t x = 0) : v(x) {}
    friend constexpr w32 operator+(w32 a, w32 b) { return w32((int32_t)((uint32_t)a.v + (uint32_t)b.v)); }
    friend constexpr w32 operator-(w32 a, w32 b) { return w32((int32_t)((uint32_t)a.v - (uint32_t)b.v)); }
    friend constexpr w32 operator*(w32 a, w32 b) { return w32((int32_t)((uint32_t)a.v * (uint32_t)b.v)); }
    friend constexpr w32 operator>>(w32 a, int s) { return w32(a.v >> s); }
    constexpr int16_t i16() const { return (int16_t)v; }
};

}  // namespace vdsp

#endif
