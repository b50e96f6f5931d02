// Code tables of the H.263 decoder (H.263 Tables 7, 8, 13, 14, 16 and
// I.2, the scans of 5.3 and Annex I, Tables T.1 and T.2) and the
// look-up tables built from them at compile time. The numbers are the
// standard's; the TCOEF, MVD, CBPY and MCBPC lists were checked against
// the data tables of FFmpeg's libavcodec/h263data.c.
#ifndef VIDCODEC_H263_DEC_S263D_TABLES_H
#define VIDCODEC_H263_DEC_S263D_TABLES_H

#include <stdint.h>

#include <array>

namespace s263d_tab {

struct vlc_code {
    uint16_t code;
    uint8_t len;
    uint8_t value;
};

// A look-up of BITS-bit windows: entry = value << 4 | length, 0 where no
// code starts (lengths are 1..15, so a real entry is never 0).
template <int BITS, size_t N>
constexpr std::array<uint16_t, (1u << BITS)> make_lut(const vlc_code (&codes)[N])
{
    std::array<uint16_t, (1u << BITS)> t{};
    for (const auto &c : codes) {
        const int pad = BITS - c.len;
        for (uint32_t k = 0; k < (1u << pad); k++)
            t[(uint32_t)c.code << pad | k] = (uint16_t)(c.value << 4 | c.len);
    }
    return t;
}

// MCBPC of intra pictures: value = type << 2 | CBPC, 0xff stuffing.
constexpr vlc_code kMcbpcIntra[] = {
    {1, 1, 3 << 2 | 0}, {1, 3, 3 << 2 | 1}, {2, 3, 3 << 2 | 2}, {3, 3, 3 << 2 | 3},
    {1, 4, 4 << 2 | 0}, {1, 6, 4 << 2 | 1}, {2, 6, 4 << 2 | 2}, {3, 6, 4 << 2 | 3},
    {1, 9, 0xff},
};

// MCBPC of inter pictures, with INTER4V+Q.
constexpr vlc_code kMcbpcInter[] = {
    {1, 1, 0 << 2 | 0},  {3, 4, 0 << 2 | 1},  {2, 4, 0 << 2 | 2},  {5, 6, 0 << 2 | 3},
    {3, 3, 1 << 2 | 0},  {7, 7, 1 << 2 | 1},  {6, 7, 1 << 2 | 2},  {5, 9, 1 << 2 | 3},
    {2, 3, 2 << 2 | 0},  {5, 7, 2 << 2 | 1},  {4, 7, 2 << 2 | 2},  {5, 8, 2 << 2 | 3},
    {3, 5, 3 << 2 | 0},  {4, 8, 3 << 2 | 1},  {3, 8, 3 << 2 | 2},  {3, 7, 3 << 2 | 3},
    {4, 6, 4 << 2 | 0},  {4, 9, 4 << 2 | 1},  {3, 9, 4 << 2 | 2},  {2, 9, 4 << 2 | 3},
    {1, 9, 0xff},
    {2, 11, 5 << 2 | 0}, {12, 13, 5 << 2 | 1}, {14, 13, 5 << 2 | 2}, {15, 13, 5 << 2 | 3},
};

// CBPY: value = the pattern of an intra macroblock (bit 3 Y0 .. bit 0 Y3);
// inter macroblocks take its complement.
constexpr vlc_code kCbpy[] = {
    {3, 4, 0},   {5, 5, 1},  {4, 5, 2},  {9, 4, 3},  {3, 5, 4},   {7, 4, 5},  {2, 6, 6},  {11, 4, 7},
    {2, 5, 8},   {3, 6, 9},  {5, 4, 10}, {10, 4, 11}, {4, 4, 12}, {8, 4, 13}, {6, 4, 14}, {3, 2, 15},
};

// MVD: value = magnitude in half samples (0..32); a sign bit follows
// every code but that of 0.
constexpr vlc_code kMvd[] = {
    {1, 1, 0},   {1, 2, 1},   {1, 3, 2},   {1, 4, 3},   {3, 6, 4},   {5, 7, 5},   {4, 7, 6},
    {3, 7, 7},   {11, 9, 8},  {10, 9, 9},  {9, 9, 10},  {17, 10, 11}, {16, 10, 12}, {15, 10, 13},
    {14, 10, 14}, {13, 10, 15}, {12, 10, 16}, {11, 10, 17}, {10, 10, 18}, {9, 10, 19}, {8, 10, 20},
    {7, 10, 21}, {6, 10, 22}, {5, 10, 23}, {4, 10, 24}, {7, 11, 25}, {6, 11, 26}, {5, 11, 27},
    {4, 11, 28}, {3, 11, 29}, {2, 11, 30}, {3, 12, 31}, {2, 12, 32},
};

// TCOEF events: code (sign bit excluded), length, LAST, RUN, |LEVEL|.
struct tcoef {
    uint16_t code;
    uint8_t len, last, run, level;
};

constexpr tcoef kTcoefInter[] = {
    {0x2, 2, 0, 0, 1},   {0xf, 4, 0, 0, 2},   {0x15, 6, 0, 0, 3},  {0x17, 7, 0, 0, 4},  {0x1f, 8, 0, 0, 5},
    {0x25, 9, 0, 0, 6},  {0x24, 9, 0, 0, 7},  {0x21, 10, 0, 0, 8}, {0x20, 10, 0, 0, 9}, {0x7, 11, 0, 0, 10},
    {0x6, 11, 0, 0, 11}, {0x20, 11, 0, 0, 12}, {0x6, 3, 0, 1, 1},  {0x14, 6, 0, 1, 2},  {0x1e, 8, 0, 1, 3},
    {0xf, 10, 0, 1, 4},  {0x21, 11, 0, 1, 5}, {0x50, 12, 0, 1, 6}, {0xe, 4, 0, 2, 1},   {0x1d, 8, 0, 2, 2},
    {0xe, 10, 0, 2, 3},  {0x51, 12, 0, 2, 4}, {0xd, 5, 0, 3, 1},   {0x23, 9, 0, 3, 2},  {0xd, 10, 0, 3, 3},
    {0xc, 5, 0, 4, 1},   {0x22, 9, 0, 4, 2},  {0x52, 12, 0, 4, 3}, {0xb, 5, 0, 5, 1},   {0xc, 10, 0, 5, 2},
    {0x53, 12, 0, 5, 3}, {0x13, 6, 0, 6, 1},  {0xb, 10, 0, 6, 2},  {0x54, 12, 0, 6, 3}, {0x12, 6, 0, 7, 1},
    {0xa, 10, 0, 7, 2},  {0x11, 6, 0, 8, 1},  {0x9, 10, 0, 8, 2},  {0x10, 6, 0, 9, 1},  {0x8, 10, 0, 9, 2},
    {0x16, 7, 0, 10, 1}, {0x55, 12, 0, 10, 2}, {0x15, 7, 0, 11, 1}, {0x14, 7, 0, 12, 1}, {0x1c, 8, 0, 13, 1},
    {0x1b, 8, 0, 14, 1}, {0x21, 9, 0, 15, 1}, {0x20, 9, 0, 16, 1}, {0x1f, 9, 0, 17, 1}, {0x1e, 9, 0, 18, 1},
    {0x1d, 9, 0, 19, 1}, {0x1c, 9, 0, 20, 1}, {0x1b, 9, 0, 21, 1}, {0x1a, 9, 0, 22, 1}, {0x22, 11, 0, 23, 1},
    {0x23, 11, 0, 24, 1}, {0x56, 12, 0, 25, 1}, {0x57, 12, 0, 26, 1}, {0x7, 4, 1, 0, 1},  {0x19, 9, 1, 0, 2},
    {0x5, 11, 1, 0, 3},  {0xf, 6, 1, 1, 1},   {0x4, 11, 1, 1, 2},  {0xe, 6, 1, 2, 1},   {0xd, 6, 1, 3, 1},
    {0xc, 6, 1, 4, 1},   {0x13, 7, 1, 5, 1},  {0x12, 7, 1, 6, 1},  {0x11, 7, 1, 7, 1},  {0x10, 7, 1, 8, 1},
    {0x1a, 8, 1, 9, 1},  {0x19, 8, 1, 10, 1}, {0x18, 8, 1, 11, 1}, {0x17, 8, 1, 12, 1}, {0x16, 8, 1, 13, 1},
    {0x15, 8, 1, 14, 1}, {0x14, 8, 1, 15, 1}, {0x13, 8, 1, 16, 1}, {0x18, 9, 1, 17, 1}, {0x17, 9, 1, 18, 1},
    {0x16, 9, 1, 19, 1}, {0x15, 9, 1, 20, 1}, {0x14, 9, 1, 21, 1}, {0x13, 9, 1, 22, 1}, {0x12, 9, 1, 23, 1},
    {0x11, 9, 1, 24, 1}, {0x7, 10, 1, 25, 1}, {0x6, 10, 1, 26, 1}, {0x5, 10, 1, 27, 1}, {0x4, 10, 1, 28, 1},
    {0x24, 11, 1, 29, 1}, {0x25, 11, 1, 30, 1}, {0x26, 11, 1, 31, 1}, {0x27, 11, 1, 32, 1}, {0x58, 12, 1, 33, 1},
    {0x59, 12, 1, 34, 1}, {0x5a, 12, 1, 35, 1}, {0x5b, 12, 1, 36, 1}, {0x5c, 12, 1, 37, 1}, {0x5d, 12, 1, 38, 1},
    {0x5e, 12, 1, 39, 1}, {0x5f, 12, 1, 40, 1},
};

// Annex I intra table (Table I.2): the same codes, other events.
constexpr tcoef kTcoefIntraAic[] = {
    {0x2, 2, 0, 0, 1},    {0x6, 3, 0, 0, 2},    {0xe, 4, 0, 0, 3},    {0xc, 5, 0, 0, 4},   {0xd, 5, 0, 0, 5},
    {0x10, 6, 0, 0, 6},   {0x11, 6, 0, 0, 7},   {0x12, 6, 0, 0, 8},   {0x16, 7, 0, 0, 9},  {0x1b, 8, 0, 0, 10},
    {0x20, 9, 0, 0, 11},  {0x21, 9, 0, 0, 12},  {0x1a, 9, 0, 0, 13},  {0x1b, 9, 0, 0, 14}, {0x1c, 9, 0, 0, 15},
    {0x1d, 9, 0, 0, 16},  {0x1e, 9, 0, 0, 17},  {0x1f, 9, 0, 0, 18},  {0x23, 11, 0, 0, 19}, {0x22, 11, 0, 0, 20},
    {0x57, 12, 0, 0, 21}, {0x56, 12, 0, 0, 22}, {0x55, 12, 0, 0, 23}, {0x54, 12, 0, 0, 24}, {0x53, 12, 0, 0, 25},
    {0xf, 4, 0, 1, 1},    {0x14, 6, 0, 1, 2},   {0x14, 7, 0, 1, 3},   {0x1e, 8, 0, 1, 4},  {0xf, 10, 0, 1, 5},
    {0x21, 11, 0, 1, 6},  {0x50, 12, 0, 1, 7},  {0xb, 5, 0, 2, 1},    {0x15, 7, 0, 2, 2},  {0xe, 10, 0, 2, 3},
    {0x9, 10, 0, 2, 4},   {0x15, 6, 0, 3, 1},   {0x1d, 8, 0, 3, 2},   {0xd, 10, 0, 3, 3},  {0x51, 12, 0, 3, 4},
    {0x13, 6, 0, 4, 1},   {0x23, 9, 0, 4, 2},   {0x7, 11, 0, 4, 3},   {0x17, 7, 0, 5, 1},  {0x22, 9, 0, 5, 2},
    {0x52, 12, 0, 5, 3},  {0x1c, 8, 0, 6, 1},   {0xc, 10, 0, 6, 2},   {0x1f, 8, 0, 7, 1},  {0xb, 10, 0, 7, 2},
    {0x25, 9, 0, 8, 1},   {0xa, 10, 0, 8, 2},   {0x24, 9, 0, 9, 1},   {0x6, 11, 0, 9, 2},  {0x21, 10, 0, 10, 1},
    {0x20, 10, 0, 11, 1}, {0x8, 10, 0, 12, 1},  {0x20, 11, 0, 13, 1}, {0x7, 4, 1, 0, 1},   {0xc, 6, 1, 0, 2},
    {0x10, 7, 1, 0, 3},   {0x13, 8, 1, 0, 4},   {0x11, 9, 1, 0, 5},   {0x12, 9, 1, 0, 6},  {0x4, 10, 1, 0, 7},
    {0x27, 11, 1, 0, 8},  {0x26, 11, 1, 0, 9},  {0x5f, 12, 1, 0, 10}, {0xf, 6, 1, 1, 1},   {0x13, 9, 1, 1, 2},
    {0x5, 10, 1, 1, 3},   {0x25, 11, 1, 1, 4},  {0xe, 6, 1, 2, 1},    {0x14, 9, 1, 2, 2},  {0x24, 11, 1, 2, 3},
    {0xd, 6, 1, 3, 1},    {0x6, 10, 1, 3, 2},   {0x5e, 12, 1, 3, 3},  {0x11, 7, 1, 4, 1},  {0x7, 10, 1, 4, 2},
    {0x13, 7, 1, 5, 1},   {0x5d, 12, 1, 5, 2},  {0x12, 7, 1, 6, 1},   {0x5c, 12, 1, 6, 2}, {0x14, 8, 1, 7, 1},
    {0x5b, 12, 1, 7, 2},  {0x15, 8, 1, 8, 1},   {0x1a, 8, 1, 9, 1},   {0x19, 8, 1, 10, 1}, {0x18, 8, 1, 11, 1},
    {0x17, 8, 1, 12, 1},  {0x16, 8, 1, 13, 1},  {0x19, 9, 1, 14, 1},  {0x15, 9, 1, 15, 1}, {0x16, 9, 1, 16, 1},
    {0x18, 9, 1, 17, 1},  {0x17, 9, 1, 18, 1},  {0x4, 11, 1, 19, 1},  {0x5, 11, 1, 20, 1}, {0x58, 12, 1, 21, 1},
    {0x59, 12, 1, 22, 1}, {0x5a, 12, 1, 23, 1},
};

// The escape code "0000011".
constexpr uint32_t kEscCode = 0x3, kEscLen = 7;

// 12-bit windows: entry = last << 15 | run << 9 | level << 4 | length; 1
// marks the escape, 0 no code.
template <size_t N>
constexpr std::array<uint16_t, 4096> make_tcoef_lut(const tcoef (&codes)[N])
{
    std::array<uint16_t, 4096> t{};
    for (const auto &c : codes) {
        const int pad = 12 - c.len;
        for (uint32_t k = 0; k < (1u << pad); k++)
            t[(uint32_t)c.code << pad | k] = (uint16_t)(c.last << 15 | c.run << 9 | c.level << 4 | c.len);
    }
    for (uint32_t k = 0; k < (1u << (12 - kEscLen)); k++)
        t[kEscCode << (12 - kEscLen) | k] = 1;
    return t;
}

inline constexpr auto kLutMcbpcIntra = make_lut<9>(kMcbpcIntra);
inline constexpr auto kLutMcbpcInter = make_lut<13>(kMcbpcInter);
inline constexpr auto kLutCbpy = make_lut<6>(kCbpy);
inline constexpr auto kLutMvd = make_lut<12>(kMvd);
inline constexpr auto kLutTcoefInter = make_tcoef_lut(kTcoefInter);
inline constexpr auto kLutTcoefAic = make_tcoef_lut(kTcoefIntraAic);

// Scans as element offsets in the 16-wide coefficient array.
constexpr std::array<uint8_t, 64> to16(const uint8_t (&s)[64])
{
    std::array<uint8_t, 64> t{};
    for (int i = 0; i < 64; i++)
        t[i] = (uint8_t)((s[i] >> 3) * 16 + (s[i] & 7));
    return t;
}

constexpr uint8_t kZigzag8[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};
constexpr uint8_t kAltHor8[64] = {
    0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
    32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
    38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63,
};
constexpr uint8_t kAltVer8[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

inline constexpr auto kScanZig = to16(kZigzag8);
inline constexpr auto kScanHor = to16(kAltHor8);
inline constexpr auto kScanVer = to16(kAltVer8);

// Annex T: the quantiser after a two-bit DQUANT, by QUANT + 32 x the
// second bit (Table T.2), and the chroma quantiser (Table T.1 is
// s263_tbl_mq_qp_chroma).
constexpr uint8_t kMqDquant[64] = {
    0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
    0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 31, 31, 26,
};

constexpr int8_t kDquant[4] = {-1, -2, 1, 2};

// Chroma vector rounding (one vector: v mod 4; four: sum mod 16).
constexpr int8_t k1mvToC[4] = {0, 1, 1, 1};
constexpr int8_t k4mvToC[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};

}  // namespace s263d_tab

#endif
