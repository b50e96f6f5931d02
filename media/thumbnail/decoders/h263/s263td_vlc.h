// Code tables of the H.263 thumbnail decoder, as lookups by a peek of
// the next bits. Code words and their meanings from ITU-T H.263 Tables
// 7, 12, 16 and I.2.
#ifndef MEDIATHUMB_S263TD_VLC_H
#define MEDIATHUMB_S263TD_VLC_H

#include <array>
#include <cstddef>
#include <cstdint>

// One TCOEF code by its 12-bit peek: len 0 is no code; level 0 with a
// length is the escape.
struct s263t_tcoef {
    // Bits to skip after the peek. The sign bit that follows a TCOEF code in the stream is not
    // counted, which is why 12 bits cover the longest code.
    uint8_t len;
    uint8_t last;
    uint8_t run;
    // Magnitude only. The regular codes have levels from 1 up, which leaves 0 free to mark the
    // escape.
    uint8_t level;
};

// MCBPC (9-bit peek) and CBPY (6-bit peek): len 0 is no code.
struct s263t_code {
    uint8_t len;
    // For MCBPC the low four bits are the macroblock type and the high four the chroma pattern, so
    // 0x24 is type 4 with pattern 2, and 0xff is stuffing. For CBPY it is the luma pattern, 0 to
    // 15.
    uint8_t value;
};

namespace s263t_vlc {

// Code word, length; index i < 58 is LAST 0.
struct Code {
    // The code word right-aligned, its leading zeros given only by len: {0x7, 4} is 0111, while
    // {0x7, 11} is 00000000111.
    uint16_t code;
    uint8_t len;
};

// Table 16 in its index order (its RUN and LEVEL below), then ESCAPE.
constexpr Code kInterCodes[103] = {
    {0x2, 2},   {0xf, 4},   {0x15, 6},  {0x17, 7},  {0x1f, 8},  {0x25, 9},  {0x24, 9},  {0x21, 10}, {0x20, 10},
    {0x7, 11},  {0x6, 11},  {0x20, 11}, {0x6, 3},   {0x14, 6},  {0x1e, 8},  {0xf, 10},  {0x21, 11}, {0x50, 12},
    {0xe, 4},   {0x1d, 8},  {0xe, 10},  {0x51, 12}, {0xd, 5},   {0x23, 9},  {0xd, 10},  {0xc, 5},   {0x22, 9},
    {0x52, 12}, {0xb, 5},   {0xc, 10},  {0x53, 12}, {0x13, 6},  {0xb, 10},  {0x54, 12}, {0x12, 6},  {0xa, 10},
    {0x11, 6},  {0x9, 10},  {0x10, 6},  {0x8, 10},  {0x16, 7},  {0x55, 12}, {0x15, 7},  {0x14, 7},  {0x1c, 8},
    {0x1b, 8},  {0x21, 9},  {0x20, 9},  {0x1f, 9},  {0x1e, 9},  {0x1d, 9},  {0x1c, 9},  {0x1b, 9},  {0x1a, 9},
    {0x22, 11}, {0x23, 11}, {0x56, 12}, {0x57, 12}, {0x7, 4},   {0x19, 9},  {0x5, 11},  {0xf, 6},   {0x4, 11},
    {0xe, 6},   {0xd, 6},   {0xc, 6},   {0x13, 7},  {0x12, 7},  {0x11, 7},  {0x10, 7},  {0x1a, 8},  {0x19, 8},
    {0x18, 8},  {0x17, 8},  {0x16, 8},  {0x15, 8},  {0x14, 8},  {0x13, 8},  {0x18, 9},  {0x17, 9},  {0x16, 9},
    {0x15, 9},  {0x14, 9},  {0x13, 9},  {0x12, 9},  {0x11, 9},  {0x7, 10},  {0x6, 10},  {0x5, 10},  {0x4, 10},
    {0x24, 11}, {0x25, 11}, {0x26, 11}, {0x27, 11}, {0x58, 12}, {0x59, 12}, {0x5a, 12}, {0x5b, 12}, {0x5c, 12},
    {0x5d, 12}, {0x5e, 12}, {0x5f, 12}, {0x3, 7},
};
// Runs parallel to kInterCodes: code 12, the bits 110, has run 1 here and level 1 in kInterLevel.
// The three arrays must keep the same order, and the escape, code 102, has no entry in this one or
// the next.
constexpr uint8_t kInterRun[102] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,
    4,  4,  5,  5,  5,  6,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
    21, 22, 23, 24, 25, 26, 0,  0,  0,  1,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
constexpr uint8_t kInterLevel[102] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 1, 2, 3, 1,
    2, 3, 1, 2, 3, 1, 2, 3, 1, 2,  1,  2,  1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 2, 3, 1,  2,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Table I.2 in its index order, then ESCAPE.
constexpr Code kAicCodes[103] = {
    {0x2, 2},   {0x6, 3},   {0xe, 4},   {0xc, 5},   {0xd, 5},   {0x10, 6},  {0x11, 6},  {0x12, 6},  {0x16, 7},
    {0x1b, 8},  {0x20, 9},  {0x21, 9},  {0x1a, 9},  {0x1b, 9},  {0x1c, 9},  {0x1d, 9},  {0x1e, 9},  {0x1f, 9},
    {0x23, 11}, {0x22, 11}, {0x57, 12}, {0x56, 12}, {0x55, 12}, {0x54, 12}, {0x53, 12}, {0xf, 4},   {0x14, 6},
    {0x14, 7},  {0x1e, 8},  {0xf, 10},  {0x21, 11}, {0x50, 12}, {0xb, 5},   {0x15, 7},  {0xe, 10},  {0x9, 10},
    {0x15, 6},  {0x1d, 8},  {0xd, 10},  {0x51, 12}, {0x13, 6},  {0x23, 9},  {0x7, 11},  {0x17, 7},  {0x22, 9},
    {0x52, 12}, {0x1c, 8},  {0xc, 10},  {0x1f, 8},  {0xb, 10},  {0x25, 9},  {0xa, 10},  {0x24, 9},  {0x6, 11},
    {0x21, 10}, {0x20, 10}, {0x8, 10},  {0x20, 11}, {0x7, 4},   {0xc, 6},   {0x10, 7},  {0x13, 8},  {0x11, 9},
    {0x12, 9},  {0x4, 10},  {0x27, 11}, {0x26, 11}, {0x5f, 12}, {0xf, 6},   {0x13, 9},  {0x5, 10},  {0x25, 11},
    {0xe, 6},   {0x14, 9},  {0x24, 11}, {0xd, 6},   {0x6, 10},  {0x5e, 12}, {0x11, 7},  {0x7, 10},  {0x13, 7},
    {0x5d, 12}, {0x12, 7},  {0x5c, 12}, {0x14, 8},  {0x5b, 12}, {0x15, 8},  {0x1a, 8},  {0x19, 8},  {0x18, 8},
    {0x17, 8},  {0x16, 8},  {0x19, 9},  {0x15, 9},  {0x16, 9},  {0x18, 9},  {0x17, 9},  {0x4, 11},  {0x5, 11},
    {0x58, 12}, {0x59, 12}, {0x5a, 12}, {0x3, 7},
};
// Same layout as the inter arrays, with LAST 1 again starting at index 58, but other meanings for
// the code words: 1111 is run 1, level 1 here and run 0, level 2 in the inter table.
constexpr uint8_t kAicRun[102] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
    1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3,  3,  3,  3, 4, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 8,
    9, 9, 10, 11, 12, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3,
    4, 4, 5, 5, 6, 6, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
// Run 0 with LAST 0 reaches level 25 here against 12 in the inter table, so less falls to the
// escape in blocks with large coefficients.
constexpr uint8_t kAicLevel[102] = {
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 1,
    2, 3, 4, 5, 6, 7, 1, 2, 3, 4,  1,  2,  3,  4,  1,  2,  3,  1,  2,  3,  1,  2,  1,  2,  1,  2,
    1, 2, 1, 1, 1, 1, 1, 2, 3, 4,  5,  6,  7,  8,  9,  10, 1,  2,  3,  4,  1,  2,  3,  1,  2,  3,
    1, 2, 1, 2, 1, 2, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1};

// Expands a code list into a table indexed by the next 12 bits, so that decoding takes one load
// instead of a bit-by-bit walk. Both lists go through it, which is why the split at 58 and the
// escape at the end have to hold for each of them.
constexpr std::array<s263t_tcoef, 4096> tcoef_lookup(const Code (&codes)[103], const uint8_t (&run)[102],
                                                     const uint8_t (&level)[102])
{
    // Zeroed first, so a peek that no code claims keeps len 0. The smallest code, 0x4 in 11 bits,
    // starts at entry 8, which leaves peeks 0 to 7 empty.
    std::array<s263t_tcoef, 4096> t{};
    for (int i = 0; i < 103; ++i) {
        const int shift = 12 - codes[i].len;
        const int first = codes[i].code << shift;
        // The bits after a short code can be anything, so it fills each entry that begins with it:
        // {0x2, 2} has shift 10 and takes 2048 to 3071. No code is the start of another, so the
        // ranges don't overlap.
        for (int k = 0; k < (1 << shift); ++k) {
            s263t_tcoef &e = t[first + k];
            e.len = codes[i].len;
            // The escape is code 102 and stops at its length, leaving level 0. Its 7 bits fill
            // entries 96 to 127. The test also keeps run and level from being read past their 102
            // elements.
            if (i < 102) {
                e.last = i >= 58;
                e.run = run[i];
                e.level = level[i];
            }
        }
    }
    return t;
}

// Built at compile time, where an index outside the table would fail the build. Being inline, the
// 16 KB table is one object however many sources include this header.
inline constexpr auto kInterLookup = tcoef_lookup(kInterCodes, kInterRun, kInterLevel);
inline constexpr auto kAicLookup = tcoef_lookup(kAicCodes, kAicRun, kAicLevel);

// A byte is enough for the code even at 9 bits, because the long codes here are mostly leading
// zeros.
struct Short {
    uint8_t code;
    uint8_t len;
    uint8_t value;
};

// Table 7: MB type 3 (INTRA) and 4 (INTRA+Q) by chroma pattern; stuffing.
constexpr Short kMcbpcIntra[9] = {{1, 1, 0x03}, {1, 3, 0x13}, {2, 3, 0x23}, {3, 3, 0x33}, {1, 4, 0x04},
                                  {1, 6, 0x14}, {2, 6, 0x24}, {3, 6, 0x34}, {1, 9, 0xff}};
// Table 12 by its inter reading (CBPY of an intra macroblock XOR 15).
constexpr Short kCbpy[16] = {{3, 4, 15}, {5, 5, 14}, {4, 5, 13}, {9, 4, 12}, {3, 5, 11}, {7, 4, 10},
                             {2, 6, 9},  {11, 4, 8}, {2, 5, 7},  {3, 6, 6},  {5, 4, 5},  {10, 4, 4},
                             {4, 4, 3},  {8, 4, 2},  {6, 4, 1},  {3, 2, 0}};

// N has to be 1 << bits. As in tcoef_lookup, a code fills all entries that begin with it: MCBPC
// {1, 1, 0x03} has shift 8 and takes 256 to 511, while the 9-bit stuffing code takes entry 1
// alone.
template <size_t N, size_t M> constexpr std::array<s263t_code, N> short_lookup(const Short (&codes)[M], int bits)
{
    std::array<s263t_code, N> t{};
    for (const Short &c : codes) {
        const int shift = bits - c.len;
        for (int k = 0; k < (1 << shift); ++k) t[(c.code << shift) + k] = {c.len, c.value};
    }
    return t;
}

// Peeks 0 and 2 to 7 match no code and keep len 0.
inline constexpr auto kMcbpcLookup = short_lookup<512>(kMcbpcIntra, 9);
// The bits 11 fill entries 48 to 63 with value 0, which an intra macroblock turns into 15, all
// four luma blocks coded. Peeks 0 and 1 are no code.
inline constexpr auto kCbpyLookup = short_lookup<64>(kCbpy, 6);

} // namespace s263t_vlc

#endif
