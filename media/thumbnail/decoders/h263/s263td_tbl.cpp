// Exported tables of the H.263 thumbnail decoder: picture formats,
// quantiser and filter tables of Annexes J and T, scans (Annex I).
#include <array>

#include "s263td_int.h"

extern "C" {

// These tables are indexed by a 3-bit source format. Entries 1 to 5 hold a size in pixels, while
// -1 or 0 in the others is no size and must be tested before use. A const at namespace scope is
// local to its file in C++ unless declared extern first, so the include of s263td_int.h has to
// stay above.
const int16_t s263t_tbl_sfmt_w[8] = {-1, 128, 176, 352, 704, 1408, -1, 0};
const int16_t s263t_tbl_sfmt_h[8] = {-1, 96, 144, 288, 576, 1152, -1, 0};
// Last macroblock address of a format, (w / 16) * (h / 16) - 1: for entry 2, 11 * 9 - 1 = 98.
// Entry 6 has a bound although its width and height are -1.
const int16_t s263t_tbl_max_mba[8] = {-1, 47, 98, 395, 1583, 6335, 9215, -1};

const int8_t s263t_tbl_dquant[4] = {-1, -2, 1, 2};

// Added to the current QP, the column. The sum stays in 1 to 31 for each QP from 1 up, so it needs
// no clip: 2 - 1 = 1, 28 + 3 = 31, 30 + 1 = 31.
const int8_t s263t_tbl_mq_dquant[2][32] = {
    {0, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2, -2,
     -2, -2, -2, -2, -2, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3, -3},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
     2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 2, 1, -5},
};

const uint8_t s263t_tbl_mq_qp_chroma[32] = {0,  1,  2,  3,  4,  5,  6,  6,  7,  8,  9,  9,  10, 10, 11, 11,
                                            12, 12, 12, 13, 13, 13, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15};

const uint8_t s263t_tbl_df_st[32] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 7,
                                     7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12};

// Offsets at pitch 16: 128 is row 8 and 256 is row 16, so the four luma blocks form a 16x16 square
// with the two chroma blocks side by side below it.
const uint16_t s263t_tbl_blk_off_pel[6] = {0, 8, 128, 136, 256, 264};

} // extern "C"

namespace {

// Scans as 8x8 raster positions.
constexpr uint8_t kZig[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
constexpr uint8_t kHor[64] = {0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14,
                              13, 12, 19, 18, 24, 25, 32, 33, 26, 27, 20, 21, 22, 23, 28, 29,
                              30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37, 38, 39, 44, 45,
                              46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63};
// The transpose of kHor, entry by entry: kHor[4] is 8 (row 1, column 0) and kVer[4] is 1 (row 0,
// column 1). A change to one needs the same change in the other.
constexpr uint8_t kVer[64] = {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49,
                              41, 33, 26, 18, 3,  11, 4,  12, 19, 27, 34, 42, 50, 58, 35, 43,
                              51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44, 52, 60, 37, 45,
                              53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63};

// Raster position -> position in the coefficient area (pitch 16).
constexpr std::array<uint8_t, 64> pitch16(const uint8_t (&s)[64])
{
    std::array<uint8_t, 64> o{};
    // Raster 63 is row 7, column 7 and gives 7 * 16 + 7 = 119, so the largest position still fits
    // a byte.
    for (int i = 0; i < 64; ++i) o[i] = uint8_t((s[i] >> 3) * S263_COEF_PITCH + (s[i] & 7));
    return o;
}

constexpr auto kZig16 = pitch16(kZig);
constexpr auto kHor16 = pitch16(kHor);
constexpr auto kVer16 = pitch16(kVer);

} // namespace

extern "C" {

// A plain array can't be initialised from a std::array, so S(i) spells out the elements. They are
// constant expressions, which leaves nothing to run at start-up.
const uint8_t s263t_tbl_scan_zig[64] = {
#define S(i) kZig16[i]
    S(0),  S(1),  S(2),  S(3),  S(4),  S(5),  S(6),  S(7),  S(8),  S(9),  S(10), S(11), S(12),
    S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23), S(24), S(25),
    S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35), S(36), S(37), S(38),
    S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47), S(48), S(49), S(50), S(51),
    S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59), S(60), S(61), S(62), S(63)};
#undef S
const uint8_t s263t_tbl_scan_hor[64] = {
#define S(i) kHor16[i]
    S(0),  S(1),  S(2),  S(3),  S(4),  S(5),  S(6),  S(7),  S(8),  S(9),  S(10), S(11), S(12),
    S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23), S(24), S(25),
    S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35), S(36), S(37), S(38),
    S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47), S(48), S(49), S(50), S(51),
    S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59), S(60), S(61), S(62), S(63)};
#undef S
const uint8_t s263t_tbl_scan_ver[64] = {
#define S(i) kVer16[i]
    S(0),  S(1),  S(2),  S(3),  S(4),  S(5),  S(6),  S(7),  S(8),  S(9),  S(10), S(11), S(12),
    S(13), S(14), S(15), S(16), S(17), S(18), S(19), S(20), S(21), S(22), S(23), S(24), S(25),
    S(26), S(27), S(28), S(29), S(30), S(31), S(32), S(33), S(34), S(35), S(36), S(37), S(38),
    S(39), S(40), S(41), S(42), S(43), S(44), S(45), S(46), S(47), S(48), S(49), S(50), S(51),
    S(52), S(53), S(54), S(55), S(56), S(57), S(58), S(59), S(60), S(61), S(62), S(63)};
#undef S
// The indexes 0, 2 and 3 are the INTRA_MODE code words 0, 10 and 11 read as numbers. A lone 1 is
// no complete code word, so its entry is null and must not be followed.
const uint8_t *const s263td_tbl_iscan[4] = {s263t_tbl_scan_zig, nullptr, s263t_tbl_scan_hor,
                                                     s263t_tbl_scan_ver};

} // extern "C"

