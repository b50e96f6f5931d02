// RealVideo 3.0/4.0 coded block pattern and 4x4 block levels.
#include <cstring>

#include "srvxxtd_syn.h"

// Reads coded block patterns and 4x4 blocks of levels from the bit stream through a set's code
// tables. srvxxtd_vld_cbp yields a 24-bit word saying which blocks carry levels, and
// srvxxtd_vld_mb_coef walks such a word to fill a macroblock. One code packs several small digits,
// and a digit at its maximum escapes to a further code. Bad or short input returns -1 and may
// leave blocks partly filled.
extern "C" const uint8_t srvxxtd_tbl_cbp_place[16] = {0x00, 0x20, 0x10, 0x30, 0x02, 0x22, 0x12, 0x32,
                                                      0x01, 0x21, 0x11, 0x31, 0x03, 0x23, 0x13, 0x33};

namespace {

// Level v of a combination; esc continues with the escape code. The
// signed level into *dst. 0 or -1.
int32_t level(s263t_bits *b, const srvxxtd_vlc *coeff, int32_t v, int32_t esc, int16_t *dst)
{
    if (v == 0) return 0;
    if (v == esc) {
        int32_t g = srvxxtd_read_vlc(b, coeff);
        if (g < 0) return -1;
        if (g > 23) {
            // Codes above 23 add n raw bits: 24 covers 24 to 25, and 25 covers 26 to 29. Code 25
            // with bits 10 gives 22 + 4 + 2 = 28, and esc 3 makes the level 31.
            const int32_t n = g - 23;
            if (s263t_bits_left(b) < n) return -1;
            g = 22 + (1 << n) + int32_t(s263t_read(b, n));
        }
        v = g + esc;
    }
    if (s263t_bits_left(b) < 1) return -1;
    *dst = int16_t(s263t_read(b, 1) ? -v : v);
    return 0;
}

// A 2x2 sub-block from combination index i at positions p.
int32_t sub_block(s263t_bits *b, const srvxxtd_vlc *coeff, int32_t i, const uint8_t p[4], int16_t *blk)
{
    // The first digit runs 0 to 3 and the others 0 to 2, giving 4 x 27 = 108 combinations. Index
    // 95 splits into 3, 1, 1, 2, where the 3 and the 2 are escapes.
    const int32_t lv[4] = {i / 27, i / 9 % 3, i / 3 % 3, i % 3};
    for (int k = 0; k < 4; ++k)
        if (level(b, coeff, lv[k], k == 0 ? 3 : 2, blk + p[k]) < 0) return -1;
    return 0;
}

} // namespace

extern "C" {

int32_t srvxxtd_vld_cbp(s263t_bits *b, const srvxxtd_set *set, int32_t which, uint32_t *cbp)
{
    static const int32_t shift[4] = {0, 2, 8, 10};
    const int32_t c = srvxxtd_read_vlc(b, &set->cbppat[which & 1]);
    if (c < 0 || (c >> 4) > 80) return -1;
    const int32_t quarters = c & 15;
    const int32_t ones = __builtin_popcount(unsigned(quarters));
    // Index 0 only avoids -1 when no quarter is set; the loop then reads nothing.
    const srvxxtd_vlc *sub = &set->cbp[which & 1][ones > 0 ? ones - 1 : 0];
    uint32_t r = 0;
    for (int q = 0; q < 4; ++q) {
        if (!(quarters & (8 >> q))) continue;
        const int32_t p = srvxxtd_read_vlc(b, sub);
        if (p < 0 || p > 15) return -1;
        // Pattern p = 5 maps to 0x22, blocks 1 and 5; for the last quarter the shift by 10 makes
        // them blocks 11 and 15.
        r |= uint32_t(srvxxtd_tbl_cbp_place[p]) << shift[q];
    }
    const int32_t t = c >> 4;
    // One base-3 digit per chroma position: 2 marks both Cb and Cr, 1 spends a bit to pick one. t
    // = 50 gives 1, 2, 1, 2.
    const int32_t trit[4] = {t / 27, t / 9 % 3, t / 3 % 3, t % 3};
    for (int k = 0; k < 4; ++k) {
        if (trit[k] == 2) {
            r |= (1u << (16 + k)) | (1u << (20 + k));
        } else if (trit[k] == 1) {
            if (s263t_bits_left(b) < 1) return -1;
            r |= s263t_read(b, 1) ? 1u << (16 + k) : 1u << (20 + k);
        }
    }
    *cbp = r;
    return 0;
}

int32_t srvxxtd_vld_blk4x4(s263t_bits *b, const srvxxtd_set *set, int16_t *blk, int32_t kind, int32_t chroma)
{
    static const uint8_t pos[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 12, 9, 13}, {10, 11, 14, 15}};
    if (kind < 0 || kind > 3) return -1;
    const int32_t s = srvxxtd_read_vlc(b, &set->first[kind]);
    if (s < 0 || (s >> 3) > 107) return -1;
    if (sub_block(b, &set->coeff, s >> 3, pos[0], blk) < 0) return -1;
    const srvxxtd_vlc *second = &set->second[chroma ? 1 : 0], *third = &set->third[chroma ? 1 : 0];
    for (int k = 1; k < 4; ++k) {
        // The low three bits of the first symbol flag sub-blocks 1 to 3: s = 45 is combination 5
        // with flags 101, so 1 and 3 follow.
        if (!(s & (4 >> (k - 1)))) continue;
        const int32_t i = srvxxtd_read_vlc(b, k == 3 ? third : second);
        if (i < 0 || i > 107 || sub_block(b, &set->coeff, i, pos[k], blk) < 0) return -1;
    }
    return 0;
}

int32_t srvxxtd_vld_mb_coef(s263t_bits *b, const srvxxtd_set *set, int32_t i16, uint32_t cbp, int16_t (*blk)[16],
                            int16_t *dc)
{
    // A zero level writes nothing, so the blocks must start cleared.
    std::memset(blk, 0, sizeof(int16_t) * 16 * 24);
    std::memset(dc, 0, sizeof(int16_t) * 16);
    if (i16 && srvxxtd_vld_blk4x4(b, set, dc, SRVXXTD_FIRST_DC, 0) < 0) return -1;
    for (int i = 0; i < 16; ++i)
        if ((cbp >> i & 1) &&
            srvxxtd_vld_blk4x4(b, set, blk[i], i16 ? SRVXXTD_FIRST_LUMA16 : SRVXXTD_FIRST_LUMA4, 0) < 0)
            return -1;
    for (int i = 16; i < 24; ++i)
        if ((cbp >> i & 1) && srvxxtd_vld_blk4x4(b, set, blk[i], SRVXXTD_FIRST_CHROMA, 1) < 0) return -1;
    return 0;
}

} // extern "C"
