// CAVLC residual blocks (ITU-T H.264 clause 9.2): coeff_token, levels,
// total_zeros and run_before through the packed tables of
// s264td_cavlc_tbl.cpp.
#include "s264td_int.h"

namespace {

// A packed coeff_token entry: length (bits 0-4), TotalCoeff (5-9),
// TrailingOnes (10-11); 0 is no code.
inline int token_entry(s264td_bs *b, uint32_t e)
{
    const int len = int(e & 31), total = int(e >> 5 & 31), t1 = int(e >> 10 & 3);
    if (!len || total > 16 || t1 > total) return -1;
    s264td_bs_skip(b, len);
    return total << 2 | t1;
}

int coeff_token(s264td_bs *b, int table)
{
    if (table < 0) { // chroma DC: leading zeros capped at 7, then 2 bits
        const uint32_t v = s264td_bs_peek(b, 32);
        const int z = v ? __builtin_clz(v) : 32;
        const int idx = z >= 7 ? 28 + int(v << 8 >> 30) : z * 4 + int((v << (z + 1)) >> 30);
        return token_entry(b, s264td_tbl_coeff_token_dc_c[idx]);
    }
    if (table >= 3) { // 8 <= nC: 6-bit fixed length, 000011 for no coefficients
        const uint32_t v = s264td_bs_u(b, 6);
        if (v == 3) return 0;
        const int total = int(v >> 2) + 1, t1 = int(v & 3);
        return t1 > total ? -1 : total << 2 | t1;
    }
    const uint32_t v = s264td_bs_peek(b, 32);
    const int z = v ? __builtin_clz(v) : 32;
    if (z > 14) return -1;
    return token_entry(b, s264td_tbl_coeff_token[table * 120 + z * 8 + int((v << (z + 1)) >> 29)]);
}

// length << 4 | value entries by the next 3 bits.
inline int small_code(s264td_bs *b, uint8_t e)
{
    if (!e) return -1;
    s264td_bs_skip(b, e >> 4);
    return e & 15;
}

int total_zeros(s264td_bs *b, int total, int max_coeff)
{
    if (max_coeff == 4) return small_code(b, s264td_tbl_total_zeros_len_dc_c[total - 1][s264td_bs_peek(b, 3)]);
    // The mask caps the count of leading zeros; the bits after them are the unit's.
    const uint32_t v = s264td_bs_peek(b, 32);
    const int z = __builtin_clz(v | s264d_tbl_total_zero_clz_mask_l[total - 1]);
    const uint8_t *e = s264td_tbl_total_zeros[total - 1][z][(v << (z + 1)) >> 30];
    if (!e[0]) return -1;
    s264td_bs_skip(b, e[0]);
    return e[1];
}

int run_before(s264td_bs *b, int zeros_left)
{
    if (zeros_left <= 6) return small_code(b, s264td_tbl_run_before[zeros_left - 1][s264td_bs_peek(b, 3)]);
    const uint32_t v = s264td_bs_peek(b, 11);
    if (v >= 0x100) { // 3-bit codes 111..001: run 0..6
        s264td_bs_skip(b, 3);
        return 7 - int(v >> 8);
    }
    if (!v) return -1;
    const int z = __builtin_clz(v) - 21; // leading zeros of the 11 bits
    s264td_bs_skip(b, z + 1);
    return z + 4;
}

} // namespace

extern "C" int32_t s264td_vld_cavlc(s264td_bs *b, int32_t max_coeff, int32_t table, int32_t *out_level,
                                    int32_t *out_run)
{
    const int token = coeff_token(b, table);
    if (token < 0) return -1;
    const int total = token >> 2, t1 = token & 3;
    if (total == 0) return 0;
    if (total > max_coeff) return -1;

    const uint32_t signs = s264td_bs_u(b, t1);
    for (int i = 0; i < t1; ++i) out_level[i] = (signs >> (t1 - 1 - i)) & 1 ? -1 : 1;
    int suffix_length = total > 10 && t1 < 3 ? 1 : 0;
    for (int i = t1; i < total; ++i) {
        const uint32_t v = s264td_bs_peek(b, 32);
        if (!v) return -1;
        const int prefix = __builtin_clz(v);
        if (prefix > 28) return -1;
        s264td_bs_skip(b, prefix + 1);
        int32_t code = (prefix < 15 ? prefix : 15) << suffix_length;
        int suffix_size = suffix_length;
        if (prefix == 14 && suffix_length == 0) suffix_size = 4;
        if (prefix >= 15) suffix_size = prefix - 3;
        if (suffix_size) code += int32_t(s264td_bs_u(b, suffix_size));
        if (prefix >= 15 && suffix_length == 0) code += 15;
        if (prefix >= 16) code += (1 << (prefix - 3)) - 4096;
        if (i == t1 && t1 < 3) code += 2;
        const int32_t level = code & 1 ? (-code - 1) >> 1 : (code + 2) >> 1;
        out_level[i] = level;
        if (suffix_length == 0) suffix_length = 1;
        const int32_t mag = level < 0 ? -level : level;
        if (mag > s264t_tbl_vlc_lev_thd[suffix_length] && suffix_length < 6) ++suffix_length;
    }

    int zeros_left = 0;
    if (total < max_coeff) {
        zeros_left = total_zeros(b, total, max_coeff);
        // total_zeros must fit the block: TotalCoeff + total_zeros <= maxNumCoeff.
        if (zeros_left < 0 || zeros_left > max_coeff - total) return -1;
    }
    for (int i = 0; i < total - 1; ++i) {
        int run = 0;
        if (zeros_left > 0) {
            run = run_before(b, zeros_left);
            // run_before cannot exceed the zeros left.
            if (run < 0 || run > zeros_left) return -1;
        }
        out_run[i] = run;
        zeros_left -= run;
    }
    out_run[total - 1] = zeros_left;
    return b->over ? -1 : total;
}
