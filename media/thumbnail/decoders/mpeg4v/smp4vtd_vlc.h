// Code tables of the MPEG-4 Visual thumbnail decoder as lookups by a
// peek of the next bits (ISO/IEC 14496-2 tables B-13, B-14, B-16, B-23).
#ifndef MEDIATHUMB_SMP4VTD_VLC_H
#define MEDIATHUMB_SMP4VTD_VLC_H

#include <array>
#include <cstdint>

namespace smp4vt_vlc {

struct Code {
    uint16_t code;
    uint8_t len;
};

// Intra TCOEF in its index order; index < 67 is LAST 0; then ESCAPE.
constexpr Code kIntraCodes[103] = {
    {0x2, 2},   {0x6, 3},   {0xf, 4},   {0xd, 5},   {0xc, 5},   {0x15, 6},  {0x13, 6},  {0x12, 6},  {0x17, 7},
    {0x1f, 8},  {0x1e, 8},  {0x1d, 8},  {0x25, 9},  {0x24, 9},  {0x23, 9},  {0x21, 9},  {0x21, 10}, {0x20, 10},
    {0xf, 10},  {0xe, 10},  {0x7, 11},  {0x6, 11},  {0x20, 11}, {0x21, 11}, {0x50, 12}, {0x51, 12}, {0x52, 12},
    {0xe, 4},   {0x14, 6},  {0x16, 7},  {0x1c, 8},  {0x20, 9},  {0x1f, 9},  {0xd, 10},  {0x22, 11}, {0x53, 12},
    {0x55, 12}, {0xb, 5},   {0x15, 7},  {0x1e, 9},  {0xc, 10},  {0x56, 12}, {0x11, 6},  {0x1b, 8},  {0x1d, 9},
    {0xb, 10},  {0x10, 6},  {0x22, 9},  {0xa, 10},  {0xd, 6},   {0x1c, 9},  {0x8, 10},  {0x12, 7},  {0x1b, 9},
    {0x54, 12}, {0x14, 7},  {0x1a, 9},  {0x57, 12}, {0x19, 8},  {0x9, 10},  {0x18, 8},  {0x23, 11}, {0x17, 8},
    {0x19, 9},  {0x18, 9},  {0x7, 10},  {0x58, 12}, {0x7, 4},   {0xc, 6},   {0x16, 8},  {0x17, 9},  {0x6, 10},
    {0x5, 11},  {0x4, 11},  {0x59, 12}, {0xf, 6},   {0x16, 9},  {0x5, 10},  {0xe, 6},   {0x4, 10},  {0x11, 7},
    {0x24, 11}, {0x10, 7},  {0x25, 11}, {0x13, 7},  {0x5a, 12}, {0x15, 8},  {0x5b, 12}, {0x14, 8},  {0x13, 8},
    {0x1a, 8},  {0x15, 9},  {0x14, 9},  {0x13, 9},  {0x12, 9},  {0x11, 9},  {0x26, 11}, {0x27, 11}, {0x5c, 12},
    {0x5d, 12}, {0x5e, 12}, {0x5f, 12}, {0x3, 7},
};
constexpr uint8_t kIntraLevel[102] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
    27, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2, 3, 4, 5, 1, 2, 3, 4, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1,
    2, 3, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 1, 2, 1, 2, 1, 2, 1, 2,
    1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr uint8_t kIntraRun[102] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7,
    7, 7, 8, 8, 9, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5,
    6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr int kIntraLast0 = 67;

// One TCOEF code by its 12-bit peek: len 0 no code, esc 1 the escape.
struct Tcoef {
    uint8_t len;
    uint8_t last;
    uint8_t run;
    uint8_t level;
    uint8_t esc;
};

constexpr std::array<Tcoef, 4096> intra_lookup()
{
    std::array<Tcoef, 4096> t{};
    for (int i = 0; i < 103; ++i) {
        const int shift = 12 - kIntraCodes[i].len;
        const int first = kIntraCodes[i].code << shift;
        for (int k = 0; k < (1 << shift); ++k) {
            Tcoef &e = t[first + k];
            e.len = kIntraCodes[i].len;
            if (i < 102) {
                e.last = i >= kIntraLast0;
                e.run = kIntraRun[i];
                e.level = kIntraLevel[i];
            } else {
                e.esc = 1;
            }
        }
    }
    return t;
}
inline constexpr auto kIntraLookup = intra_lookup();

// LMAX by (LAST, RUN) and RMAX by (LAST, LEVEL) of the intra table.
struct Limits {
    uint8_t lmax[2][64];
    uint8_t rmax[2][64];
};
constexpr Limits intra_limits()
{
    Limits l{};
    for (int i = 0; i < 102; ++i) {
        const int last = i >= kIntraLast0, run = kIntraRun[i], lev = kIntraLevel[i];
        if (lev > l.lmax[last][run]) l.lmax[last][run] = uint8_t(lev);
        if (run > l.rmax[last][lev]) l.rmax[last][lev] = uint8_t(run);
    }
    return l;
}
inline constexpr Limits kIntraLimits = intra_limits();

// DC size codes (B-13 luma, B-14 chroma) by size 0..12: code, length.
constexpr Code kDcLuma[13] = {{3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3},  {1, 4},  {1, 5},
                              {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}};
constexpr Code kDcChroma[13] = {{3, 2}, {2, 2}, {1, 2}, {1, 3},  {1, 4},  {1, 5},  {1, 6},
                                {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12}};

struct Dc {
    uint8_t len;
    uint8_t size;
};
constexpr std::array<Dc, 4096> dc_lookup(const Code (&c)[13])
{
    std::array<Dc, 4096> t{};
    for (int s = 0; s < 13; ++s) {
        const int shift = 12 - c[s].len;
        for (int k = 0; k < (1 << shift); ++k) t[(c[s].code << shift) + k] = {c[s].len, uint8_t(s)};
    }
    return t;
}
inline constexpr auto kDcLumaLookup = dc_lookup(kDcLuma);
inline constexpr auto kDcChromaLookup = dc_lookup(kDcChroma);

// Reversible intra TCOEF (B-23): codes, then LAST 0 below index 103;
// the last entry is ESCAPE.
constexpr Code kRvlcCodes[170] = {
    {0x0006, 3},  {0x0007, 3},  {0x000A, 4},  {0x0009, 5},  {0x0014, 6},  {0x0015, 6},  {0x0034, 7},
    {0x0074, 8},  {0x0075, 8},  {0x00DD, 9},  {0x00EC, 9},  {0x01EC, 10}, {0x01ED, 10}, {0x01F4, 10},
    {0x03EC, 11}, {0x03ED, 11}, {0x03F4, 11}, {0x077D, 12}, {0x07BC, 12}, {0x0FBD, 13}, {0x0FDC, 13},
    {0x07BD, 12}, {0x0FDD, 13}, {0x1FBD, 14}, {0x1FDC, 14}, {0x1FDD, 14}, {0x1FFC, 15}, {0x0001, 4},
    {0x0008, 5},  {0x002D, 7},  {0x006C, 8},  {0x006D, 8},  {0x00DC, 9},  {0x01DD, 10}, {0x03DC, 11},
    {0x03DD, 11}, {0x077C, 12}, {0x0FBC, 13}, {0x1F7D, 14}, {0x1FBC, 14}, {0x0004, 5},  {0x002C, 7},
    {0x00BC, 9},  {0x01DC, 10}, {0x03BC, 11}, {0x03BD, 11}, {0x0EFD, 13}, {0x0F7C, 13}, {0x0F7D, 13},
    {0x1EFD, 14}, {0x1F7C, 14}, {0x0005, 5},  {0x005C, 8},  {0x00BD, 9},  {0x037D, 11}, {0x06FC, 12},
    {0x0EFC, 13}, {0x1DFD, 14}, {0x1EFC, 14}, {0x1FFD, 15}, {0x000C, 6},  {0x005D, 8},  {0x01BD, 10},
    {0x03FD, 12}, {0x06FD, 12}, {0x1BFD, 14}, {0x000D, 6},  {0x007D, 9},  {0x02FC, 11}, {0x05FC, 12},
    {0x1BFC, 14}, {0x1DFC, 14}, {0x001C, 7},  {0x017C, 10}, {0x02FD, 11}, {0x05FD, 12}, {0x2FFC, 15},
    {0x001D, 7},  {0x017D, 10}, {0x037C, 11}, {0x0DFD, 13}, {0x2FFD, 15}, {0x003C, 8},  {0x01BC, 10},
    {0x0BFD, 13}, {0x17FD, 14}, {0x003D, 8},  {0x01FD, 11}, {0x0DFC, 13}, {0x37FC, 15}, {0x007C, 9},
    {0x03FC, 12}, {0x00FC, 10}, {0x0BFC, 13}, {0x00FD, 10}, {0x37FD, 15}, {0x01FC, 11}, {0x07FC, 13},
    {0x07FD, 13}, {0x0FFC, 14}, {0x0FFD, 14}, {0x17FC, 14}, {0x3BFC, 15}, {0x000B, 4},  {0x0078, 8},
    {0x03F5, 11}, {0x0FEC, 13}, {0x1FEC, 14}, {0x0012, 5},  {0x00ED, 9},  {0x07DC, 12}, {0x1FED, 14},
    {0x3BFD, 15}, {0x0013, 5},  {0x03F8, 11}, {0x3DFC, 15}, {0x0018, 6},  {0x07DD, 12}, {0x0019, 6},
    {0x07EC, 12}, {0x0022, 6},  {0x0FED, 13}, {0x0023, 6},  {0x0FF4, 13}, {0x0035, 7},  {0x0FF5, 13},
    {0x0038, 7},  {0x0FF8, 13}, {0x0039, 7},  {0x0FF9, 13}, {0x0042, 7},  {0x1FF4, 14}, {0x0043, 7},
    {0x1FF5, 14}, {0x0079, 8},  {0x1FF8, 14}, {0x0082, 8},  {0x3DFD, 15}, {0x0083, 8},  {0x00F4, 9},
    {0x00F5, 9},  {0x00F8, 9},  {0x00F9, 9},  {0x0102, 9},  {0x0103, 9},  {0x01F5, 10}, {0x01F8, 10},
    {0x01F9, 10}, {0x0202, 10}, {0x0203, 10}, {0x03F9, 11}, {0x0402, 11}, {0x0403, 11}, {0x07ED, 12},
    {0x07F4, 12}, {0x07F5, 12}, {0x07F8, 12}, {0x07F9, 12}, {0x0802, 12}, {0x0803, 12}, {0x1002, 13},
    {0x1003, 13}, {0x1FF9, 14}, {0x2002, 14}, {0x2003, 14}, {0x3EFC, 15}, {0x3EFD, 15}, {0x3F7C, 15},
    {0x3F7D, 15}, {0x0000, 4},
};
constexpr uint8_t kRvlcRun[169] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0,  0,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,
    2,  3,  3,  3,  3,  3,  3,  3,  3,  3,  4,  4,  4,  4,  4,  4,  5,  5,  5,  5,  5,  5,  6,  6,  6,
    6,  6,  7,  7,  7,  7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 11, 11, 12, 12, 13, 14, 15, 16,
    17, 18, 19, 0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  2,  2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,
    7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44};
constexpr uint8_t kRvlcLevel[169] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
    26, 27, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10,
    11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 1, 2, 3,
    4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1,
    1, 1, 1, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 1, 2, 1, 2, 1, 2, 1, 2, 1,
    2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
constexpr int kRvlcLast0 = 103;

} // namespace smp4vt_vlc

#endif
