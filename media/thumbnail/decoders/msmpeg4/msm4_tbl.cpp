// Code tables of the MS-MPEG4 family's intra macroblock layer and their
// lookups. Luma set 2 is the MPEG-4 Visual intra TCOEF table and chroma
// set 2 the H.263 TCOEF table (shared with those decoders); the other
// four coefficient sets, the DC size codes and the intra pattern codes
// have no public standard: their numbers are FFmpeg's (msmpeg4data.c),
// kept here as code lists and, for the coefficient sets, as the largest
// level of each run (codes come in run order, levels rising).
#include <cstring>

#include "../h263/s263td_vlc.h"
#include "../mpeg4v/smp4vtd_int.h"
#include "../mpeg4v/smp4vtd_vlc.h"
#include "msm4_int.h"

namespace {

// DC size codes by magnitude 0..118, then the escape (119). The long
// tails run up in steps of one from the first code of each stretch.
constexpr msm4_code kDcLuma0Head[56] = {
    {0x1, 1},     {0x1, 2},     {0x1, 4},     {0x1, 5},     {0x5, 5},     {0x7, 5},     {0x8, 6},
    {0xc, 6},     {0x0, 7},     {0x2, 7},     {0x12, 7},    {0x1a, 7},    {0x3, 8},     {0x7, 8},
    {0x27, 8},    {0x37, 8},    {0x5, 9},     {0x4c, 9},    {0x6c, 9},    {0x6d, 9},    {0x8, 10},
    {0x19, 10},   {0x9b, 10},   {0x1b, 10},   {0x9a, 10},   {0x13, 11},   {0x34, 11},   {0x35, 11},
    {0x61, 12},   {0x48, 13},   {0xc4, 13},   {0x4a, 13},   {0xc6, 13},   {0xc7, 13},   {0x92, 14},
    {0x18b, 14},  {0x93, 14},   {0x183, 14},  {0x182, 14},  {0x96, 14},   {0x97, 14},   {0x180, 14},
    {0x314, 15},  {0x315, 15},  {0x605, 16},  {0x604, 16},  {0x606, 16},  {0xc0e, 17},  {0x303cd, 23},
    {0x303c9, 23}, {0x303c8, 23}, {0x303ca, 23}, {0x303cb, 23}, {0x303cc, 23}, {0x303ce, 23}, {0x303cf, 23},
};
// A code's position in the list is its magnitude, so this head covers 0 to 47 and must keep its
// order whatever the lengths are. Codes are right-aligned: {0x5, 3} stands for the bits 101 and
// {0x0, 2} for 00.
constexpr msm4_code kDcChroma0Head[48] = {
    {0x0, 2},    {0x1, 2},    {0x5, 3},    {0x9, 4},    {0xd, 4},    {0x11, 5},   {0x1d, 5},   {0x1f, 5},
    {0x21, 6},   {0x31, 6},   {0x38, 6},   {0x33, 6},   {0x39, 6},   {0x3d, 6},   {0x61, 7},   {0x79, 7},
    {0x80, 8},   {0xc8, 8},   {0xca, 8},   {0xf0, 8},   {0x81, 8},   {0xc0, 8},   {0xc9, 8},   {0x107, 9},
    {0x106, 9},  {0x196, 9},  {0x183, 9},  {0x1e3, 9},  {0x1e2, 9},  {0x20a, 10}, {0x20b, 10}, {0x609, 11},
    {0x412, 11}, {0x413, 11}, {0x60b, 11}, {0x411, 11}, {0x60a, 11}, {0x65f, 11}, {0x410, 11}, {0x65d, 11},
    {0x65e, 11}, {0xcb8, 12}, {0xc10, 12}, {0xcb9, 12}, {0x1823, 13}, {0x3045, 14}, {0x6089, 15}, {0xc110, 16},
};
// Covers magnitudes 0 to 79. The last twelve entries use up the 25-bit values 0xf34b4 to 0xf34bf,
// but magnitude 68 takes 0xf34ba out of turn. A Stretch can only count upwards, so it could not
// hold them.
constexpr msm4_code kDcLuma1Head[80] = {
    {0x2, 2},     {0x3, 2},     {0x3, 3},     {0x2, 4},     {0x5, 4},     {0x1, 5},     {0x3, 5},
    {0x8, 5},     {0x0, 6},     {0x5, 6},     {0xd, 6},     {0xf, 6},     {0x13, 6},    {0x8, 7},
    {0x18, 7},    {0x1c, 7},    {0x24, 7},    {0x4, 8},     {0x6, 8},     {0x12, 8},    {0x32, 8},
    {0x3b, 8},    {0x4a, 8},    {0x4b, 8},    {0xb, 9},     {0x26, 9},    {0x27, 9},    {0x66, 9},
    {0x74, 9},    {0x75, 9},    {0x14, 10},   {0x1c, 10},   {0x1f, 10},   {0x1d, 10},   {0x2b, 11},
    {0x3d, 11},   {0x19d, 11},  {0x19f, 11},  {0x54, 12},   {0x339, 12},  {0x338, 12},  {0x33d, 12},
    {0xab, 13},   {0xf1, 13},   {0x678, 13},  {0xf2, 13},   {0x1e0, 14},  {0x1e1, 14},  {0x154, 14},
    {0xcf2, 14},  {0x3cc, 15},  {0x2ab, 15},  {0x19e7, 15}, {0x3ce, 15},  {0x19e6, 15}, {0x554, 16},
    {0x79f, 16},  {0x555, 16},  {0xf3d, 17},  {0xf37, 17},  {0xf3c, 17},  {0xf35, 17},  {0x1e6d, 18},
    {0x1e68, 18}, {0x3cd8, 19}, {0x3cd3, 19}, {0x3cd9, 19}, {0x79a4, 20}, {0xf34ba, 25}, {0xf34b4, 25},
    {0xf34b5, 25}, {0xf34b6, 25}, {0xf34b7, 25}, {0xf34b8, 25}, {0xf34b9, 25}, {0xf34bb, 25}, {0xf34bc, 25},
    {0xf34bd, 25}, {0xf34be, 25}, {0xf34bf, 25},
};
// Lengths do not rise steadily with the magnitude: 33 has a 15-bit code and 34 a 14-bit one.
// Sorting the list by length would hand codes to the wrong magnitudes.
constexpr msm4_code kDcChroma1Head[48] = {
    {0x0, 2},     {0x1, 2},     {0x4, 3},     {0x7, 3},     {0xb, 4},     {0xd, 4},     {0x15, 5},
    {0x28, 6},    {0x30, 6},    {0x32, 6},    {0x52, 7},    {0x62, 7},    {0x66, 7},    {0xa6, 8},
    {0xc6, 8},    {0xcf, 8},    {0x14f, 9},   {0x18e, 9},   {0x19c, 9},   {0x29d, 10},  {0x33a, 10},
    {0x538, 11},  {0x63c, 11},  {0x63e, 11},  {0x63f, 11},  {0x676, 11},  {0xa73, 12},  {0xc7a, 12},
    {0xcef, 12},  {0x14e5, 13}, {0x19dd, 13}, {0x29c8, 14}, {0x29c9, 14}, {0x63dd, 15}, {0x33b8, 14},
    {0x33b9, 14}, {0xc7b6, 16}, {0x63d8, 15}, {0x63df, 15}, {0xc7b3, 16}, {0xc7b4, 16}, {0xc7b5, 16},
    {0x63de, 15}, {0xc7b7, 16}, {0xc7b8, 16}, {0xc7b9, 16}, {0x18f65, 17}, {0x31ec8, 18},
};
// Stretches after each head: first code, length, count.
struct Stretch {
    // Code of the stretch's lowest magnitude. Each further magnitude adds 1 and keeps the length,
    // so first + count - 1 must still fit in len bits.
    uint32_t first;
    uint8_t len;
    uint8_t count;
};
// Magnitudes 56 to 103, then 104 to 119. The 24-bit codes are the 23-bit values 0x303c0 to 0x303c7
// with one more bit, so together with the head's eight 23-bit codes they fill the space under the
// 17-bit prefix 0xc0f without overlap. The escape is the last one, 0x6078f.
constexpr Stretch kDcLuma0Tail[2] = {{0x303d0, 23, 48}, {0x60780, 24, 16}};
// Magnitudes 48 to 103, then 104 to 119. 0x608880 is the 22-bit value 0x304440 with a zero added,
// so both stretches share the 16-bit prefix 0xc111 and do not meet. The escape is 0x60888f in 23
// bits.
constexpr Stretch kDcChroma0Tail[2] = {{0x304448, 22, 56}, {0x608880, 23, 16}};
// Magnitudes 80 to 119 in one stretch. It ends with the escape 0x1e6967, just below 0x1e6968,
// which is where the head's 0xf34b4 begins when read as 26 bits.
constexpr Stretch kDcLuma1Tail[1] = {{0x1e6940, 26, 40}};
// Magnitudes 48 to 103, then 104 to 119, all under the 18-bit prefix 0x31ec9 that follows the
// head's last code. The escape is 0x18f648f in 25 bits.
constexpr Stretch kDcChroma1Tail[2] = {{0xc7b248, 24, 56}, {0x18f6480, 25, 16}};

// Coefficient sets luma 0, luma 1, chroma 0, chroma 1: codes in their
// (last, run, level) order, the escape last.
constexpr msm4_code kLuma0[133] = {
    {0x1, 2},    {0x6, 3},    {0xf, 4},    {0x16, 5},   {0x20, 6},   {0x18, 7},   {0x8, 8},    {0x9a, 8},
    {0x56, 9},   {0x13e, 9},  {0xf0, 10},  {0x3a5, 10}, {0x77, 11},  {0x1ef, 11}, {0x9a, 12},  {0x5d, 13},
    {0x1, 4},    {0x11, 5},   {0x2, 7},    {0xb, 8},    {0x12, 9},   {0x1d6, 9},  {0x27e, 10}, {0x191, 11},
    {0xea, 12},  {0x3dc, 12}, {0x13b, 13}, {0x4, 5},    {0x14, 7},   {0x9e, 8},   {0x9, 10},   {0x1ac, 11},
    {0x1e2, 11}, {0x3ca, 12}, {0x5f, 13},  {0x17, 5},   {0x4e, 7},   {0x5e, 9},   {0xf3, 10},  {0x1ad, 11},
    {0xec, 12},  {0x5f0, 13}, {0xe, 6},    {0xe1, 8},   {0x3a4, 10}, {0x9c, 12},  {0x13d, 13}, {0x3b, 6},
    {0x1c, 9},   {0x14, 11},  {0x9be, 12}, {0x6, 7},    {0x7a, 9},   {0x190, 11}, {0x137, 13}, {0x1b, 7},
    {0x8, 10},   {0x75c, 11}, {0x71, 7},   {0xd7, 10},  {0x9bf, 12}, {0x7, 8},    {0xaf, 10},  {0x4cc, 11},
    {0x34, 8},   {0x265, 10}, {0x9f, 12},  {0xe0, 8},   {0x16, 11},  {0x327, 12}, {0x15, 9},   {0x17d, 11},
    {0xebb, 12}, {0x14, 9},   {0xf6, 10},  {0x1e4, 11}, {0xcb, 10},  {0x99d, 12}, {0xca, 10},  {0x2fc, 12},
    {0x17f, 11}, {0x4cd, 11}, {0x2fd, 12}, {0x4fe, 11}, {0x13a, 13}, {0xa, 4},    {0x42, 7},   {0x1d3, 9},
    {0x4dd, 11}, {0x12, 5},   {0xe8, 8},   {0x4c, 11},  {0x136, 13}, {0x39, 6},   {0x264, 10}, {0xeba, 12},
    {0x0, 7},    {0xae, 10},  {0x99c, 12}, {0x1f, 7},   {0x4de, 11}, {0x43, 7},   {0x4dc, 11}, {0x3, 8},
    {0x3cb, 12}, {0x6, 8},    {0x99e, 12}, {0x2a, 8},   {0x5f1, 13}, {0xf, 8},    {0x9fe, 12}, {0x33, 8},
    {0x9ff, 12}, {0x98, 8},   {0x99f, 12}, {0xea, 8},   {0x13c, 13}, {0x2e, 8},   {0x192, 11}, {0x136, 9},
    {0x6a, 9},   {0x15, 11},  {0x3af, 10}, {0x1e3, 11}, {0x74, 11},  {0xeb, 12},  {0x2f9, 12}, {0x5c, 13},
    {0xed, 12},  {0x3dd, 12}, {0x326, 12}, {0x5e, 13},  {0x16, 7},
};
// A code's position is its symbol number, which is what the lookup entries store. Symbols 0 to 80
// have last 0, symbol 81 (bits 11) is last 1, run 0, level 1, and 148 is the escape.
constexpr msm4_code kChroma0[149] = {
    {0x4, 3},     {0x14, 5},    {0x17, 7},    {0x7f, 8},    {0x154, 9},   {0x1f2, 10},  {0xbf, 11},
    {0x65, 12},   {0xaaa, 12},  {0x630, 13},  {0x1597, 13}, {0x3b7, 14},  {0x2b22, 14}, {0xbe6, 15},
    {0xb, 4},     {0x37, 7},    {0x62, 9},    {0x7, 11},    {0x166, 12},  {0xce, 13},   {0x1590, 13},
    {0x5f6, 14},  {0xbe7, 15},  {0x7, 5},     {0x6d, 8},    {0x3, 11},    {0x31f, 12},  {0x5f2, 14},
    {0x2, 6},     {0x61, 9},    {0x55, 12},   {0x1df, 14},  {0x1a, 6},    {0x1e, 10},   {0xac9, 12},
    {0x2b23, 14}, {0x1e, 6},    {0x1f, 10},   {0xac3, 12},  {0x2b2b, 14}, {0x6, 7},     {0x4, 11},
    {0x2f8, 13},  {0x19, 7},    {0x6, 11},    {0x63d, 13},  {0x57, 7},    {0x182, 11},  {0x2aa2, 14},
    {0x4, 8},     {0x180, 11},  {0x59c, 14},  {0x7d, 8},    {0x164, 12},  {0x76d, 15},  {0x2, 9},
    {0x18d, 11},  {0x1581, 13}, {0xad, 8},    {0x60, 12},   {0xc67, 14},  {0x1c, 9},    {0xee, 13},
    {0x3, 9},     {0x2cf, 13},  {0xd9, 9},    {0x1580, 13}, {0x2, 11},    {0x183, 11},  {0x57, 12},
    {0x61, 12},   {0x31, 11},   {0x66, 12},   {0x631, 13},  {0x632, 13},  {0xac, 13},   {0x31d, 12},
    {0x76, 12},   {0x3a, 11},   {0x165, 12},  {0xc66, 14},  {0x3, 2},     {0x54, 7},    {0x2ab, 10},
    {0x16, 13},   {0x5f7, 14},  {0x5, 4},     {0xf8, 9},    {0xaa9, 12},  {0x5f, 15},   {0x4, 4},
    {0x1c, 10},   {0x1550, 13}, {0x4, 5},     {0x77, 11},   {0x76c, 15},  {0xe, 5},     {0xa, 12},
    {0xc, 5},     {0x562, 11},  {0x4, 6},     {0x31c, 12},  {0x6, 6},     {0xc8, 13},   {0xd, 6},
    {0x1da, 13},  {0x7, 6},     {0xc9, 13},   {0x1, 7},     {0x2e, 14},   {0x14, 7},    {0x1596, 13},
    {0xa, 7},     {0xac2, 12},  {0x16, 7},    {0x15b, 14},  {0x15, 7},    {0x15a, 14},  {0xf, 8},
    {0x5e, 15},   {0x7e, 8},    {0xab, 8},    {0x2d, 9},    {0xd8, 9},    {0xb, 9},     {0x14, 10},
    {0x2b3, 10},  {0x1f3, 10},  {0x3a, 10},   {0x0, 10},    {0x58, 10},   {0x2e, 9},    {0x5e, 10},
    {0x563, 11},  {0xec, 12},   {0x54, 12},   {0xac1, 12},  {0x1556, 13}, {0x2fa, 13},  {0x181, 11},
    {0x1557, 13}, {0x59d, 14},  {0x2aa3, 14}, {0x2b2a, 14}, {0x1de, 14},  {0x63c, 13},  {0xcf, 13},
    {0x1594, 13}, {0xd, 9},
};
// Run 0 takes the first 19 symbols, so symbol 19, {0x0, 4}, is run 1, level 1. The codes with last
// 1 begin at symbol 119 (bits 1110), and the escape is 185.
constexpr msm4_code kLuma1[186] = {
    {0x1, 2},     {0x5, 3},     {0xd, 4},     {0x12, 5},    {0xe, 6},     {0x15, 7},    {0x13, 8},
    {0x3f, 8},    {0x4b, 9},    {0x11f, 9},   {0xb8, 10},   {0x3e3, 10},  {0x172, 11},  {0x24d, 12},
    {0x3da, 12},  {0x2dd, 13},  {0x1f55, 13}, {0x5b9, 14},  {0x3eae, 14}, {0x0, 4},     {0x10, 5},
    {0x8, 7},     {0x20, 8},    {0x29, 9},    {0x1f4, 9},   {0x233, 10},  {0x1e0, 11},  {0x12a, 12},
    {0x3dd, 12},  {0x50a, 13},  {0x1f29, 13}, {0xa42, 14},  {0x1272, 15}, {0x1737, 15}, {0x3, 5},
    {0x11, 7},    {0xc4, 8},    {0x4b, 10},   {0xb4, 11},   {0x7d4, 11},  {0x345, 12},  {0x2d7, 13},
    {0x7bf, 13},  {0x938, 14},  {0xbbb, 14},  {0x95e, 15},  {0x13, 5},    {0x78, 7},    {0x69, 9},
    {0x232, 10},  {0x461, 11},  {0x3ec, 12},  {0x520, 13},  {0x1f2a, 13}, {0x3e50, 14}, {0x3e51, 14},
    {0x1486, 15}, {0xc, 6},     {0x24, 9},    {0x94, 11},   {0x8c0, 12},  {0xf09, 14},  {0x1ef0, 15},
    {0x3d, 6},    {0x53, 9},    {0x1a0, 11},  {0x2d6, 13},  {0xf08, 14},  {0x13, 7},    {0x7c, 9},
    {0x7c1, 11},  {0x4ac, 14},  {0x1b, 7},    {0xa0, 10},   {0x344, 12},  {0xf79, 14},  {0x79, 7},
    {0x3e1, 10},  {0x2d4, 13},  {0x2306, 14}, {0x21, 8},    {0x23c, 10},  {0xfae, 12},  {0x23de, 14},
    {0x35, 8},    {0x175, 11},  {0x7b3, 13},  {0xc5, 8},    {0x174, 11},  {0x785, 13},  {0x48, 9},
    {0x1a3, 11},  {0x49e, 13},  {0x2c, 9},    {0xfa, 10},   {0x7d6, 11},  {0x92, 10},   {0x5cc, 13},
    {0x1ef1, 15}, {0xa3, 10},   {0x3ed, 12},  {0x93e, 14},  {0x1e2, 11},  {0x1273, 15}, {0x7c4, 11},
    {0x1487, 15}, {0x291, 12},  {0x293, 12},  {0xf8a, 12},  {0x509, 13},  {0x508, 13},  {0x78d, 13},
    {0x7be, 13},  {0x78c, 13},  {0x4ae, 14},  {0xbba, 14},  {0x2307, 14}, {0xb9a, 14},  {0x1736, 15},
    {0xe, 4},     {0x45, 7},    {0x1f3, 9},   {0x47a, 11},  {0x5dc, 13},  {0x23df, 14}, {0x19, 5},
    {0x28, 9},    {0x176, 11},  {0x49d, 13},  {0x23dd, 14}, {0x30, 6},    {0xa2, 10},   {0x2ef, 12},
    {0x5b8, 14},  {0x3f, 6},    {0xa5, 10},   {0x3db, 12},  {0x93f, 14},  {0x44, 7},    {0x7cb, 11},
    {0x95f, 15},  {0x63, 7},    {0x3c3, 12},  {0x15, 8},    {0x8f6, 12},  {0x17, 8},    {0x498, 13},
    {0x2c, 8},    {0x7b2, 13},  {0x2f, 8},    {0x1f54, 13}, {0x8d, 8},    {0x7bd, 13},  {0x8e, 8},
    {0x1182, 13}, {0xfb, 8},    {0x50b, 13},  {0x2d, 8},    {0x7c0, 11},  {0x79, 9},    {0x1f5f, 13},
    {0x7a, 9},    {0x1f56, 13}, {0x231, 10},  {0x3e4, 10},  {0x1a1, 11},  {0x143, 11},  {0x1f7, 11},
    {0x16f, 12},  {0x292, 12},  {0x2e7, 12},  {0x16c, 12},  {0x16d, 12},  {0x3dc, 12},  {0xf8b, 12},
    {0x499, 13},  {0x3d8, 12},  {0x78e, 13},  {0x2d5, 13},  {0x1f5e, 13}, {0x1f2b, 13}, {0x78f, 13},
    {0x4ad, 14},  {0x3eaf, 14}, {0x23dc, 14}, {0x4a, 9},
};
// Run 0 takes 23 symbols, so symbol 23, {0x4, 4}, is run 1, level 1. The codes with last 1 begin
// at symbol 99 (bits 011), and the escape is 168.
constexpr msm4_code kChroma1[169] = {
    {0x0, 3},     {0x3, 4},     {0xb, 5},     {0x14, 6},    {0x3f, 6},    {0x5d, 7},    {0xa2, 8},
    {0xac, 9},    {0x16e, 9},   {0x20a, 10},  {0x2e2, 10},  {0x432, 11},  {0x5c9, 11},  {0x827, 12},
    {0xb54, 12},  {0x4e6, 13},  {0x105f, 13}, {0x172a, 13}, {0x20b2, 14}, {0x2d4e, 14}, {0x39f0, 14},
    {0x4175, 15}, {0x5a9e, 15}, {0x4, 4},     {0x1e, 5},    {0x42, 7},    {0xb6, 8},    {0x173, 9},
    {0x395, 10},  {0x72e, 11},  {0xb94, 12},  {0x16a4, 13}, {0x20b3, 14}, {0x2e45, 14}, {0x5, 5},
    {0x40, 7},    {0x49, 9},    {0x28f, 10},  {0x5cb, 11},  {0x48a, 13},  {0x9dd, 14},  {0x73e2, 15},
    {0x18, 5},    {0x25, 8},    {0x8a, 10},   {0x51b, 11},  {0xe5f, 12},  {0x9c9, 14},  {0x139c, 15},
    {0x29, 6},    {0x4f, 9},    {0x412, 11},  {0x48d, 13},  {0x2e41, 14}, {0x38, 6},    {0x10e, 9},
    {0x5a8, 11},  {0x105c, 13}, {0x39f2, 14}, {0x58, 7},    {0x21f, 10},  {0xe7e, 12},  {0x39ff, 14},
    {0x23, 8},    {0x2e3, 10},  {0x4e5, 13},  {0x2e40, 14}, {0xa1, 8},    {0x5be, 11},  {0x9c8, 14},
    {0x83, 8},    {0x13a, 11},  {0x1721, 13}, {0x44, 9},    {0x276, 12},  {0x39f6, 14}, {0x8b, 10},
    {0x4ef, 13},  {0x5a9b, 15}, {0x208, 10},  {0x1cfe, 13}, {0x399, 10},  {0x1cb4, 13}, {0x39e, 10},
    {0x39f3, 14}, {0x5ab, 11},  {0x73e3, 15}, {0x737, 11},  {0x5a9f, 15}, {0x82d, 12},  {0xe69, 12},
    {0xe68, 12},  {0x433, 11},  {0xb7b, 12},  {0x2df8, 14}, {0x2e56, 14}, {0x2e57, 14}, {0x39f7, 14},
    {0x51a5, 15}, {0x3, 3},     {0x2a, 6},    {0xe4, 8},    {0x28e, 10},  {0x735, 11},  {0x1058, 13},
    {0x1cfa, 13}, {0x2df9, 14}, {0x4174, 15}, {0x9, 4},     {0x54, 8},    {0x398, 10},  {0x48b, 13},
    {0x139d, 15}, {0xd, 4},     {0xad, 9},    {0x826, 12},  {0x2d4c, 14}, {0x11, 5},    {0x16b, 9},
    {0xb7f, 12},  {0x51a4, 15}, {0x19, 5},    {0x21b, 10},  {0x16fd, 13}, {0x1d, 5},    {0x394, 10},
    {0x28d3, 14}, {0x2b, 6},    {0x5bc, 11},  {0x5a9a, 15}, {0x2f, 6},    {0x247, 12},  {0x10, 7},
    {0xa35, 12},  {0x3e, 6},    {0xb7a, 12},  {0x59, 7},    {0x105e, 13}, {0x26, 8},    {0x9cf, 14},
    {0x55, 8},    {0x1cb5, 13}, {0x57, 8},    {0xe5b, 12},  {0xa0, 8},    {0x1468, 13}, {0x170, 9},
    {0x90, 10},   {0x1ce, 9},   {0x21a, 10},  {0x218, 10},  {0x168, 9},   {0x21e, 10},  {0x244, 12},
    {0x736, 11},  {0x138, 11},  {0x519, 11},  {0xe5e, 12},  {0x72c, 11},  {0xb55, 12},  {0x9dc, 14},
    {0x20bb, 14}, {0x48c, 13},  {0x1723, 13}, {0x2e44, 14}, {0x16a5, 13}, {0x518, 11},  {0x39fe, 14},
    {0x169, 9},
};

// Largest level of each run, for last 0 and last 1; a 0 ends a list.
constexpr uint8_t kLuma0Levels[2][48] = {
    {16, 11, 8, 7, 5, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1},
    {4, 4, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};
// The first list covers runs 0 to 30 and adds up to 119 codes, the second covers runs 0 to 37 and
// adds up to 66. Together that is the 185 codes in front of the escape in kLuma1.
constexpr uint8_t kLuma1Levels[2][48] = {
    {19, 15, 12, 11, 6, 5, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {6, 5, 4, 4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};
// The second list has 44 runs, 0 to 43, the most of all the sets, so rows of 48 still leave room
// for the ending 0.
constexpr uint8_t kChroma0Levels[2][48] = {
    {14, 9, 5, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {5, 4, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};
// The sums are 99 and 69. Changing one entry moves the symbol number of every later code and
// breaks the pairing with kChroma1.
constexpr uint8_t kChroma1Levels[2][48] = {
    {23, 11, 8, 7, 5, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {9, 5, 4, 4, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// The code lists and meanings the lookups are built from, all constant:
// DC lists with their stretches written out, the two standard sets as
// code lists (escape last), and every set's (last, run, level) by value.
template <int N>
struct CodeList {
    // The array sits in a struct because a constexpr function cannot return a plain array.
    msm4_code c[N];
};

// Writes the head and then each stretch into one list whose index is the magnitude. It runs at
// compile time, so writing past entry 119 would stop the build.
constexpr CodeList<120> dc_list(const msm4_code *head, int32_t head_n, const Stretch *tail, int32_t tail_n)
{
    // Constant evaluation needs the list initialised before it is filled. An entry left over would
    // keep length 0, which fill() passes over.
    CodeList<120> out{};
    int32_t k = 0;
    for (int32_t i = 0; i < head_n; ++i) out.c[k++] = head[i];
    for (int32_t s = 0; s < tail_n; ++s)
        for (int32_t i = 0; i < tail[s].count; ++i) out.c[k++] = {tail[s].first + uint32_t(i), tail[s].len};
    return out;
}

// Head and stretch counts are passed by hand and must match the arrays: 56 head entries here, then
// 48 + 16 from the tail.
constexpr CodeList<120> kDcL0 = dc_list(kDcLuma0Head, 56, kDcLuma0Tail, 2);
constexpr CodeList<120> kDcC0 = dc_list(kDcChroma0Head, 48, kDcChroma0Tail, 2);
constexpr CodeList<120> kDcL1 = dc_list(kDcLuma1Head, 80, kDcLuma1Tail, 1);
constexpr CodeList<120> kDcC1 = dc_list(kDcChroma1Head, 48, kDcChroma1Tail, 2);
// Every DC list needs exactly 120 entries: magnitudes 0 to 118 and the escape at index 119.
static_assert(56 + 48 + 16 == 120 && 48 + 56 + 16 == 120 && 80 + 40 == 120);

// Copies code and length out of another decoder's own entry type. The array bound is part of the
// parameter, so a source table without exactly 103 entries does not compile.
template <typename C>
constexpr CodeList<103> code_list(const C (&codes)[103])
{
    CodeList<103> out{};
    for (int32_t i = 0; i < 103; ++i) out.c[i] = {codes[i].code, codes[i].len};
    return out;
}

constexpr CodeList<103> kLuma2 = code_list(smp4vt_vlc::kIntraCodes);
constexpr CodeList<103> kChroma2 = code_list(s263t_vlc::kInterCodes);

// Three parallel arrays indexed by symbol number. n counts the coefficient symbols only; the
// escape comes at index n, where the arrays hold zeros. The largest set needs 185 of the 200
// places.
struct SetMeaning {
    uint8_t last[200];
    uint8_t run[200];
    uint8_t level[200];
    int32_t n;
};

// Numbers the symbols by counting through last, run and level in the order of the code lists. For
// kLuma0Levels, run 0 gives symbols 0 to 15 and run 1 gives 16 to 26; the last-0 list adds up to
// 85, so symbol 85 is (1, 0, 1). A zero ends the row, so each run below the highest must have at
// least one level.
constexpr SetMeaning expand_levels(const uint8_t (&lv)[2][48])
{
    SetMeaning m{};
    int32_t k = 0;
    for (int last = 0; last < 2; ++last)
        for (int run = 0; run < 48 && lv[last][run]; ++run)
            for (int level = 1; level <= lv[last][run]; ++level) {
                m.last[k] = uint8_t(last);
                m.run[k] = uint8_t(run);
                m.level[k] = uint8_t(level);
                ++k;
            }
    m.n = k;
    return m;
}

// For the two standard sets run and level come straight from the tables, and last follows from the
// position: symbols from last0 onwards have last 1. The loop stops at 102 because entry 102 of the
// code list is the escape.
template <typename R, typename L>
constexpr SetMeaning standard_meaning(const R &run, const L &level, int32_t last0)
{
    SetMeaning m{};
    for (int32_t i = 0; i < 102; ++i) {
        m.last[i] = uint8_t(i >= last0);
        m.run[i] = run[i];
        m.level[i] = level[i];
    }
    m.n = 102;
    return m;
}

constexpr SetMeaning kMeaningL0 = expand_levels(kLuma0Levels);
constexpr SetMeaning kMeaningL1 = expand_levels(kLuma1Levels);
constexpr SetMeaning kMeaningL2 = standard_meaning(smp4vt_vlc::kIntraRun, smp4vt_vlc::kIntraLevel, smp4vt_vlc::kIntraLast0);
constexpr SetMeaning kMeaningC0 = expand_levels(kChroma0Levels);
constexpr SetMeaning kMeaningC1 = expand_levels(kChroma1Levels);
// In the H.263 order symbols 0 to 57 have last 0 and 58 to 101 have last 1.
constexpr SetMeaning kMeaningC2 = standard_meaning(s263t_vlc::kInterRun, s263t_vlc::kInterLevel, 58);
// Each count must be one less than the length of its code list (133, 186, 149, 169), since the
// escape has no meaning entry. A mistyped level would otherwise shift all later symbols unnoticed.
static_assert(kMeaningL0.n == 132 && kMeaningL1.n == 185 && kMeaningC0.n == 148 && kMeaningC1.n == 168);

// Lookup pools. Sizes hold the largest table with its sub-tables.
constexpr int32_t kPool = 6144;
// Every table has a pool of its own, because links inside a pool are offsets from that pool's
// start. The pools are static, so the finished tables can point into them for as long as the
// program runs.
uint32_t g_pool_pattern[kPool];
uint32_t g_pool_dc[2][2][kPool];
uint32_t g_pool_coef[6][kPool];

// Allocation state while one table is built: used is the next free entry, and overflow, once set,
// stays set.
struct Pool {
    uint32_t *entry;
    int32_t used;
    bool overflow;
    // build() leaves this at the default for its fixed pools; msm4_vlc_build() passes the caller's
    // size.
    int32_t capacity = kPool;
};

// Fills table t (2^bits entries at offset base) with the codes whose
// first `depth` bits equal prefix; longer codes go to sub-tables of up to
// 6 bits.
void fill(Pool &p, int32_t base, int32_t bits, const msm4_code *codes, int32_t n, uint32_t prefix, int32_t depth)
{
    // First pass: codes that end within this table. The list index i is the symbol that gets
    // stored, so the order of the code list is the decoder's numbering.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t len = codes[i].len;
        // Such a code already ended in a table further up. Skipping it also keeps the shift below
        // from going negative.
        if (len <= depth) continue;
        // At depth 0 this shifts by the whole code length and leaves 0, which equals the root's
        // prefix. Lengths must therefore stay below 32; the longest here is 26.
        if ((codes[i].code >> (len - depth)) != prefix) continue;
        const int32_t rest = len - depth;
        if (rest <= bits) {
            // A code shorter than the table's index fills every slot that starts with it. Pattern
            // 2, {0x9, 5}, in the 6-bit root gives 9 << 1 = 18, so slots 18 and 19 both hold
            // length 5, symbol 2. The length stored counts only the bits used at this level, and
            // since it is at least 1, a slot of 0 means that no code leads there.
            const uint32_t idx = (codes[i].code & ((1u << rest) - 1)) << (bits - rest);
            for (uint32_t k = 0; k < (1u << (bits - rest)); ++k)
                p.entry[base + idx + k] = uint32_t(rest) << 16 | uint32_t(i);
        }
    }
    // Codes longer than this level: one sub-table per first `bits` bits.
    for (uint32_t idx = 0; idx < (1u << bits); ++idx) {
        // Most bits still unread among the codes that run through this slot; 0 means none do and
        // the slot needs no sub-table.
        int32_t longest = 0;
        const uint32_t pre = prefix << bits | idx;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t len = codes[i].len;
            if (len > depth + bits && (codes[i].code >> (len - depth - bits)) == pre)
                longest = len - depth - bits > longest ? len - depth - bits : longest;
        }
        if (!longest) continue;
        // Long codes pass through several tables. Pattern 25, 001110 001001 0, takes root slot 14,
        // then slot 9 of a 6-bit table, then a table of 1 bit. Sizing by the longest remainder
        // keeps the last tables small.
        const int32_t sub_bits = longest < 6 ? longest : 6;
        const int32_t at = p.used;
        // The space is checked before anything is linked, so no entry is written beyond the pool.
        // After an overflow the table is incomplete and must not be used; the callers look at the
        // flag for that.
        if (at + (1 << sub_bits) > p.capacity) {
            p.overflow = true;
            return;
        }
        // The space is claimed before the recursion, because the nested call takes its own
        // sub-tables from p.used and would otherwise overwrite this one.
        p.used += 1 << sub_bits;
        // Link format: bit 31 marks a link, bits 24 to 30 hold the index width of the sub-table
        // and the low 24 bits its offset from the start of the pool. Code entries keep bit 31
        // clear.
        p.entry[base + idx] = 0x80000000u | uint32_t(sub_bits) << 24 | uint32_t(at);
        fill(p, at, sub_bits, codes, n, pre, depth + bits);
    }
}

// Builds one table in a pool that must have kPool entries. It only ever clears *ok, so build_all()
// can pass the same flag to all its calls and test it once.
msm4_vlc build(uint32_t *pool, const msm4_code *codes, int32_t n, bool *ok)
{
    // Slots that no code reaches are never written by fill(), so they must start as 0.
    std::memset(pool, 0, sizeof(uint32_t) * kPool);
    // The first 64 entries are the root table, so sub-tables start at offset 64.
    Pool p{pool, 1 << 6, false};
    fill(p, 0, 6, codes, n, 0, 0);
    if (p.overflow) *ok = false;
    return msm4_vlc{pool, 6};
}

// The family's set numbers (luma 0-2, chroma 0-2) in WMV8's order (luma
// 2k, chroma 2k + 1).
constexpr int32_t wmv8_order(int32_t set) { return set < MSM4_SET_CHROMA ? 2 * set : 2 * (set - MSM4_SET_CHROMA) + 1; }

// Filled by build_all() on the first call of msm4_tables_get() and only handed out as const.
msm4_tables g_tables;

bool build_all()
{
    bool ok = true;
    g_tables.pattern = build(g_pool_pattern, swmv8td_tbl_i_cbpcy, 64, &ok);
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 2; ++c) g_tables.dc[s][c] = build(g_pool_dc[s][c], msm4_tbl_dc_codes(s, c), 120, &ok);
    // Goes through the family's numbering, 0 to 5, while the source array alternates luma and
    // chroma. Set 1 (luma 1) reads entry 2 and set 3 (chroma 0) reads entry 1.
    for (int set = 0; set < 6; ++set) {
        const swmv8td_coef_tbl &src = swmv8td_tbl_ac_coef[wmv8_order(set)];
        msm4_coef_set &cs = g_tables.coef[set];
        cs.vlc = build(g_pool_coef[set], src.codes, src.count, &ok);
        // The source count includes the escape. Taking it off makes count the number of real
        // coefficients, and the same number is the escape's symbol, so symbols below count may be
        // looked up in last, run and level.
        cs.count = src.count - 1;
        cs.escape = src.count - 1;
        cs.last = src.last;
        cs.run = src.run;
        cs.level = src.level;
        std::memset(cs.max_level, 0, sizeof cs.max_level);
        std::memset(cs.max_run, 0, sizeof cs.max_run);
        // Collects the highest level for each (last, run) and the highest run for each (last,
        // level). For luma set 0 this gives max_level[0][0] = 16 and max_run[0][1] = 20. Pairs
        // without a code stay 0. The escape is left out because its meaning entry is not a
        // coefficient.
        for (int32_t i = 0; i < cs.count; ++i) {
            const int last = cs.last[i], run = cs.run[i], level = cs.level[i];
            if (level > cs.max_level[last][run]) cs.max_level[last][run] = uint8_t(level);
            if (run > cs.max_run[last][level]) cs.max_run[last][level] = uint8_t(run);
        }
    }
    return ok;
}

} // namespace

extern "C" {

// Intra coded-block pattern, by pattern (block 0 in bit 5).
const msm4_code swmv8td_tbl_i_cbpcy[64] = {
    {0x1, 1},  {0x17, 6},  {0x9, 5},   {0x5, 5},   {0x6, 5},  {0x47, 9},   {0x20, 7},  {0x10, 7},
    {0x2, 5},  {0x7c, 9},  {0x3a, 7},  {0x1d, 7},  {0x2, 6},  {0xec, 9},   {0x77, 8},  {0x0, 8},
    {0x3, 5},  {0xb7, 9},  {0x2c, 7},  {0x13, 7},  {0x1, 6},  {0x168, 10}, {0x46, 8},  {0x3f, 8},
    {0x1e, 6}, {0x712, 13}, {0xb5, 9}, {0x42, 8},  {0x22, 7}, {0x1c5, 11}, {0x11e, 10}, {0x87, 9},
    {0x6, 4},  {0x3, 9},   {0x1e, 7},  {0x1c, 6},  {0x12, 7}, {0x388, 12}, {0x44, 9},  {0x70, 9},
    {0x1f, 6}, {0x23e, 11}, {0x39, 8}, {0x8e, 9},  {0x1, 7},  {0x1c6, 11}, {0xb6, 9},  {0x45, 9},
    {0x14, 6}, {0x23f, 11}, {0x7d, 9}, {0x18, 9},  {0x7, 7},  {0x1c7, 11}, {0x86, 9},  {0x19, 9},
    {0x15, 6}, {0x1db, 10}, {0x2, 9},  {0x46, 9},  {0xd, 8},  {0x713, 13}, {0x1da, 10}, {0x169, 10},
};

// Both luma lists come first, then both chroma lists; msm4_tbl_dc_codes() computes its index from
// this order.
const msm4_code *const swmv8td_tbl_dc_diff[4] = {kDcL0.c, kDcL1.c, kDcC0.c, kDcC1.c};

// Luma and chroma alternate here, and wmv8_order() must match this order. Each count includes the
// escape as the last code. All of it is constant data, so it is ready before any code runs that
// builds lookups from it.
const swmv8td_coef_tbl swmv8td_tbl_ac_coef[6] = {
    {kLuma0, 133, kMeaningL0.last, kMeaningL0.run, kMeaningL0.level},
    {kChroma0, 149, kMeaningC0.last, kMeaningC0.run, kMeaningC0.level},
    {kLuma1, 186, kMeaningL1.last, kMeaningL1.run, kMeaningL1.level},
    {kChroma1, 169, kMeaningC1.last, kMeaningC1.run, kMeaningC1.level},
    {kLuma2.c, 103, kMeaningL2.last, kMeaningL2.run, kMeaningL2.level},
    {kChroma2.c, 103, kMeaningC2.last, kMeaningC2.run, kMeaningC2.level},
};

} // extern "C"

// Builds a lookup in memory the caller owns and returns the number of entries used, or -1. The
// table points into pool, so pool must outlive it. On failure *out is untouched, but pool may
// already be partly written.
int32_t msm4_vlc_build(uint32_t *pool, int32_t capacity, const msm4_code *codes, int32_t n, msm4_vlc *out)
{
    // The root table alone needs 64 entries, so a smaller pool is refused before it is cleared.
    if (!pool || capacity < 64 || !codes || n <= 0 || !out) return -1;
    std::memset(pool, 0, sizeof(uint32_t) * size_t(capacity));
    // Symbols share an entry with the code length and have its low 16 bits, so n must not exceed
    // 65536.
    Pool p{pool, 1 << 6, false, capacity};
    fill(p, 0, 6, codes, n, 0, 0);
    if (p.overflow) return -1;
    *out = msm4_vlc{pool, 6};
    return p.used;
}

// Returns the shared tables, or null if one did not fit its pool.
const msm4_tables *msm4_tables_get(void)
{
    // A local static is initialised once even when several threads arrive together, and the result
    // is kept, so a failed build is not tried again.
    static const bool built = build_all();
    return built ? &g_tables : nullptr;
}

// Sets outside 0 to 5 are treated as 5. The returned count includes the escape, which is the code
// at count - 1.
int32_t msm4_tbl_coef_codes(int32_t set, const msm4_code **codes)
{
    const swmv8td_coef_tbl &t = swmv8td_tbl_ac_coef[wmv8_order(set < 0 || set > 5 ? 5 : set)];
    *codes = t.codes;
    return t.count;
}

// Only the lowest bit of set counts, and any non-zero chroma selects the chroma lists: set 1 with
// chroma gives entry 3.
const msm4_code *msm4_tbl_dc_codes(int32_t set, int32_t chroma) { return swmv8td_tbl_dc_diff[(set & 1) + (chroma ? 2 : 0)]; }

const msm4_code *msm4_tbl_pattern_codes(void) { return swmv8td_tbl_i_cbpcy; }
