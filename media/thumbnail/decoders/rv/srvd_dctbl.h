// RealVideo 1.0 differential DC codes. A difference is coded as a size
// class s (prefix code below) followed by s bits v: the difference is v
// when the top bit of v is 1, else v - (2^s - 1). Class prefixes longer
// than the table continue the pattern: luma class s >= 6 is (s - 3) ones
// and a zero, chroma class s >= 3 is (s - 1) ones and a zero. Codes from
// the RealVideo 1.0 DC tables of FFmpeg's libavcodec/rv10.c.
#ifndef MEDIATHUMB_SRVD_DCTBL_H
#define MEDIATHUMB_SRVD_DCTBL_H

#include <cstdint>

namespace srvd_dc {

struct Prefix {
    uint8_t code;
    uint8_t len;
};

// Indexed by size class 0..8.
constexpr Prefix kLuma[9] = {{0x0, 2}, {0x2, 3}, {0x3, 3}, {0x4, 3}, {0x5, 3},
                             {0x6, 3}, {0xe, 4}, {0x1e, 5}, {0x3e, 6}};
constexpr Prefix kChroma[9] = {{0x0, 2}, {0x1, 2}, {0x2, 2}, {0x6, 3}, {0xe, 4},
                               {0x1e, 5}, {0x3e, 6}, {0x7e, 7}, {0xfe, 8}};

// Leading ones of the first long class (the 8-bit lookup ends below it).
constexpr int kLumaLongOnes = 3;   // class 6
constexpr int kChromaLongOnes = 4; // class 5

// Size class of a difference (|d| < 2^11).
constexpr int size_class(int32_t d)
{
    int32_t m = d < 0 ? -d : d;
    int s = 0;
    while (m) {
        ++s;
        m >>= 1;
    }
    return s;
}

// The s value bits of difference d.
constexpr uint32_t value_bits(int32_t d, int s) { return uint32_t(d > 0 ? d : d + (1 << s) - 1); }

} // namespace srvd_dc

#endif
