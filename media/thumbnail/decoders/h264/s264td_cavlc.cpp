// CAVLC residual blocks (ITU-T H.264 clause 9.2): coeff_token, levels,
// total_zeros and run_before through lookup tables built once from the
// standard's code tables.
#include <cstring>

#include "s264td_cavlc.h"

namespace {

// Table 9-5: code length and value per TotalCoeff * 4 + TrailingOnes, for
// 0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, 8 <= nC.
const uint8_t kTokenLen[4][68] = {
    {1, 0, 0, 0, 6, 2, 0, 0, 8, 6, 3, 0, 9, 8, 7, 5, 10, 9, 8, 6, 11, 10, 9, 7, 13, 11, 10, 8,
     13, 13, 11, 9, 13, 13, 13, 10, 14, 14, 13, 11, 14, 14, 14, 13, 15, 15, 14, 14, 15, 15, 15, 14,
     16, 15, 15, 15, 16, 16, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16},
    {2, 0, 0, 0, 6, 2, 0, 0, 6, 5, 3, 0, 7, 6, 6, 4, 8, 6, 6, 4, 8, 7, 7, 5, 9, 8, 8, 6,
     11, 9, 9, 6, 11, 11, 11, 7, 12, 11, 11, 9, 12, 12, 12, 11, 12, 12, 12, 11, 13, 13, 13, 12,
     13, 13, 13, 13, 13, 14, 13, 13, 14, 14, 14, 13, 14, 14, 14, 14},
    {4, 0, 0, 0, 6, 4, 0, 0, 6, 5, 4, 0, 6, 5, 5, 4, 7, 5, 5, 4, 7, 5, 5, 4, 7, 6, 6, 4,
     7, 6, 6, 4, 8, 7, 7, 5, 8, 8, 7, 6, 9, 8, 8, 7, 9, 9, 8, 8, 9, 9, 9, 8,
     10, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {6, 0, 0, 0, 6, 6, 0, 0, 6, 6, 6, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
     6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
     6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
};
const uint8_t kTokenCode[4][68] = {
    {1, 0, 0, 0, 5, 1, 0, 0, 7, 4, 1, 0, 7, 6, 5, 3, 7, 6, 5, 3, 7, 6, 5, 4, 15, 6, 5, 4,
     11, 14, 5, 4, 8, 10, 13, 4, 15, 14, 9, 4, 11, 10, 13, 12, 15, 14, 9, 12, 11, 10, 13, 8,
     15, 1, 9, 12, 11, 14, 13, 8, 7, 10, 9, 12, 4, 6, 5, 8},
    {3, 0, 0, 0, 11, 2, 0, 0, 7, 7, 3, 0, 7, 10, 9, 5, 7, 6, 5, 4, 4, 6, 5, 6, 7, 6, 5, 8,
     15, 6, 5, 4, 11, 14, 13, 4, 15, 10, 9, 4, 11, 14, 13, 12, 8, 10, 9, 8, 15, 14, 13, 12,
     11, 10, 9, 12, 7, 11, 6, 8, 9, 8, 10, 1, 7, 6, 5, 4},
    {15, 0, 0, 0, 15, 14, 0, 0, 11, 15, 13, 0, 8, 12, 14, 12, 15, 10, 11, 11, 11, 8, 9, 10,
     9, 14, 13, 9, 8, 10, 9, 8, 15, 14, 13, 13, 11, 14, 10, 12, 15, 10, 13, 12, 11, 14, 9, 12,
     8, 10, 13, 8, 13, 7, 9, 12, 9, 12, 11, 10, 5, 8, 7, 6, 1, 4, 3, 2},
    {3, 0, 0, 0, 0, 1, 0, 0, 4, 5, 6, 0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
     20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
     40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
     60, 61, 62, 63},
};
// Chroma DC (4:2:0), nC = -1.
const uint8_t kTokenDcLen[20] = {2, 0, 0, 0, 6, 1, 0, 0, 6, 6, 3, 0, 6, 7, 7, 6, 6, 8, 8, 7};
const uint8_t kTokenDcCode[20] = {1, 0, 0, 0, 7, 1, 0, 0, 4, 6, 1, 0, 3, 3, 2, 5, 2, 3, 2, 0};

// Tables 9-7 and 9-8: total_zeros per TotalCoeff 1..15 (4x4 blocks).
const uint8_t kZerosLen[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9}, {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},       {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},             {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},                   {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},                         {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},                               {4, 4, 2, 1, 3},
    {3, 3, 1, 2},                                     {2, 2, 1},
    {1, 1},
};
const uint8_t kZerosCode[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1}, {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},       {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},             {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},                   {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},                         {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},                               {0, 1, 1, 1, 1},
    {0, 1, 1, 1},                                     {0, 1, 1},
    {0, 1},
};
// Table 9-9a: chroma DC total_zeros per TotalCoeff 1..3.
const uint8_t kZerosDcLen[3][4] = {{1, 2, 3, 3}, {1, 2, 2, 0}, {1, 1, 0, 0}};
const uint8_t kZerosDcCode[3][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};
// Table 9-10: run_before per zerosLeft 1..6, and > 6.
const uint8_t kRunLen[7][15] = {
    {1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 3, 3}, {2, 2, 3, 3, 3, 3}, {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
const uint8_t kRunCode[7][15] = {
    {1, 0}, {1, 1, 0}, {3, 2, 1, 0}, {3, 2, 1, 1, 0}, {3, 2, 3, 2, 1, 0}, {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// Direct lookup over `bits` bits: entry (length << 8 | symbol), 0 invalid.
void build_direct(uint16_t *lut, int bits, const uint8_t *len, const uint8_t *code, int n)
{
    std::memset(lut, 0, sizeof(uint16_t) << bits);
    for (int s = 0; s < n; ++s) {
        const int l = len[s];
        if (!l || l > bits) continue;
        const int shift = bits - l;
        for (int k = 0; k < (1 << shift); ++k) lut[(code[s] << shift) | k] = uint16_t(l << 8 | s);
    }
}

struct Tables {
    // coeff_token of tables 0-2: [leading zeros 0..15][next 3 bits]
    uint16_t token[3][16][8];
    uint16_t token_flc[64];
    uint16_t token_dc[256];
    uint16_t zeros[15][512];
    uint16_t zeros_dc[3][8];
    uint16_t run[6][8];
    Tables()
    {
        std::memset(token, 0, sizeof token);
        for (int t = 0; t < 3; ++t)
            for (int s = 0; s < 68; ++s) {
                const int l = kTokenLen[t][s], c = kTokenCode[t][s];
                if (!l) continue;
                const int width = 32 - __builtin_clz(uint32_t(c)); // bits from the leading 1
                const int z = l - width, tail = width - 1;         // tail <= 3 in every table
                for (int k = 0; k < (1 << (3 - tail)); ++k)
                    token[t][z][((c & ((1 << tail) - 1)) << (3 - tail)) | k] = uint16_t(l << 8 | s);
            }
        build_direct(token_flc, 6, kTokenLen[3], kTokenCode[3], 68);
        build_direct(token_dc, 8, kTokenDcLen, kTokenDcCode, 20);
        for (int t = 0; t < 15; ++t) build_direct(zeros[t], 9, kZerosLen[t], kZerosCode[t], 16);
        for (int t = 0; t < 3; ++t) build_direct(zeros_dc[t], 3, kZerosDcLen[t], kZerosDcCode[t], 4);
        for (int t = 0; t < 6; ++t) build_direct(run[t], 3, kRunLen[t], kRunCode[t], 7);
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

inline int vlc_direct(s264td_bs *b, const uint16_t *lut, int bits)
{
    const uint16_t e = lut[s264td_bs_peek(b, bits)];
    if (!e) return -1;
    s264td_bs_skip(b, e >> 8);
    return e & 0xFF;
}

} // namespace

void s264td_cavlc_init() { (void)tables(); }

int s264td_vld_cavlc(s264td_bs *b, int nc, int max_coeff, int32_t *out_level, uint8_t *out_pos)
{
    const Tables &T = tables();
    int token;
    if (nc < 0) {
        token = vlc_direct(b, T.token_dc, 8);
    } else if (nc >= 8) {
        token = vlc_direct(b, T.token_flc, 6);
    } else {
        const int t = s264t_tbl_nc_to_vlc_num[nc];
        const uint32_t v = s264td_bs_peek(b, 32);
        const int z = v ? __builtin_clz(v) : 32;
        if (z > 14) return -1;
        const uint16_t e = T.token[t][z][(v << (z + 1)) >> 29];
        if (!e) return -1;
        s264td_bs_skip(b, e >> 8);
        token = e & 0xFF;
    }
    if (token < 0) return -1;
    const int total = token >> 2, t1 = token & 3;
    if (total == 0) return 0;
    if (total > max_coeff || t1 > total) return -1;

    int32_t level[16];
    const uint32_t signs = s264td_bs_u(b, t1);
    for (int i = 0; i < t1; ++i) level[i] = (signs >> (t1 - 1 - i)) & 1 ? -1 : 1;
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
        level[i] = code & 1 ? (-code - 1) >> 1 : (code + 2) >> 1;
        if (suffix_length == 0) suffix_length = 1;
        const int32_t mag = level[i] < 0 ? -level[i] : level[i];
        if (mag > (3 << (suffix_length - 1)) && suffix_length < 6) ++suffix_length;
    }

    int zeros_left = 0;
    if (total < max_coeff) {
        zeros_left = max_coeff == 4 ? vlc_direct(b, T.zeros_dc[total - 1], 3)
                                    : vlc_direct(b, T.zeros[total - 1], 9);
        // total_zeros must fit the block: TotalCoeff + total_zeros <= maxNumCoeff.
        if (zeros_left < 0 || zeros_left > max_coeff - total) return -1;
    }
    // Levels come highest frequency first.
    int pos = total + zeros_left - 1;
    for (int i = 0; i < total; ++i) {
        out_level[i] = level[i];
        out_pos[i] = uint8_t(pos);
        if (i == total - 1) break;
        int run = 0;
        if (zeros_left > 0) {
            if (zeros_left <= 6) {
                run = vlc_direct(b, T.run[zeros_left - 1], 3);
            } else {
                const uint32_t v = s264td_bs_peek(b, 11);
                if (v >= 0x100) { // 3-bit codes 111..001: run 0..6
                    run = 7 - int(v >> 8);
                    s264td_bs_skip(b, 3);
                } else {
                    if (!v) return -1;
                    const int z = __builtin_clz(v) - 21; // leading zeros of the 11 bits
                    run = z + 4;
                    s264td_bs_skip(b, z + 1);
                }
            }
            // run_before cannot exceed the zeros left.
            if (run < 0 || run > zeros_left) return -1;
        }
        zeros_left -= run;
        pos -= run + 1;
    }
    return b->over ? -1 : total;
}
