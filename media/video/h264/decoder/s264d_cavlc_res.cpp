// CAVLC residual blocks (residual_block_cavlc, H.264 clause 9.2): the
// coeff_token, level, total_zeros and run_before codes and the placement
// of one block's coefficients. Code tables are H.264's Tables 9-5, 9-7,
// 9-8, 9-9 (4:2:0 column) and 9-10, as code lengths and code values.
#include <string.h>

#include "s264_vlc_tables.h"
#include "s264d_int.h"

namespace {

using namespace s264_vlc;

// One-look-up form of coeff_token: index 8 x leading zeros + the three
// bits after the first 1; entry: length | TotalCoeff << 5 | TrailingOnes << 10.
struct token_lut {
    uint16_t e[3][120];
    uint16_t dc[32];
};

constexpr int bit_length(int v)
{
    int n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}

constexpr token_lut make_lut()
{
    token_lut t{};
    for (int k = 0; k < 3; k++)
        for (int t1 = 0; t1 < 4; t1++)
            for (int tc = 0; tc < 17; tc++) {
                const int len = kTokLen[k][t1][tc], code = kTokCode[k][t1][tc];
                if (!len)
                    continue;
                const int z = len - bit_length(code), rest = len - z - 1;
                for (int fill = 0; fill < (1 << (3 - rest)); fill++) {
                    const int idx = 8 * z + (((code & ((1 << rest) - 1)) << (3 - rest)) | fill);
                    t.e[k][idx] = static_cast<uint16_t>(len | tc << 5 | t1 << 10);
                }
            }
    for (int t1 = 0; t1 < 4; t1++)
        for (int tc = 0; tc < 5; tc++) {
            const int len = kDcTokLen[t1][tc], code = kDcTokCode[t1][tc];
            if (!len)
                continue;
            if (code == 0) {  // the all-zero code of length 7 (seven leading zeros)
                t.dc[4 * 7] = t.dc[4 * 7 + 1] = t.dc[4 * 7 + 2] = t.dc[4 * 7 + 3] =
                    static_cast<uint16_t>(len | tc << 5 | t1 << 10);
                continue;
            }
            const int z = len - bit_length(code), rest = len - z - 1;
            for (int fill = 0; fill < (1 << (2 - rest)); fill++) {
                const int idx = 4 * z + (((code & ((1 << rest) - 1)) << (2 - rest)) | fill);
                t.dc[idx] = static_cast<uint16_t>(len | tc << 5 | t1 << 10);
            }
        }
    return t;
}

constexpr token_lut kLut = make_lut();

// total_zeros and run_before by one look-up: index 8 x leading zeros (at
// most 15) + the three bits after the first 1 of a 16-bit window; entry:
// length | value << 4, 0 where no code matches. Every code has at most
// three bits after its first 1; an all-zero code of length L answers for
// L or more leading zeros.
struct zr_lut {
    uint8_t tz[15][128];
    uint8_t tz_dc[3][128];
    uint8_t run[7][128];
};

constexpr int row_size(const uint8_t *len, int max)
{
    int n = 0;
    while (n < max && len[n])
        n++;
    return n;
}

constexpr void fill_row(uint8_t *t, const uint8_t *len, const uint8_t *code, int max)
{
    const int n = row_size(len, max);
    for (int v = 0; v < n; v++) {
        const int l = len[v], cd = code[v];
        const auto e = static_cast<uint8_t>(l | v << 4);
        if (cd == 0) {
            for (int z = l; z < 16; z++)
                for (int f = 0; f < 8; f++)
                    t[8 * z + f] = e;
            continue;
        }
        const int z = l - bit_length(cd), rest = l - z - 1;
        if (rest > 3)
            throw "code too long for the table";
        for (int f = 0; f < (1 << (3 - rest)); f++)
            t[8 * z + (((cd & ((1 << rest) - 1)) << (3 - rest)) | f)] = e;
    }
}

constexpr zr_lut make_zr()
{
    zr_lut t{};
    for (int i = 0; i < 15; i++)
        fill_row(t.tz[i], kTzLen[i], kTzCode[i], 16);
    for (int i = 0; i < 3; i++)
        fill_row(t.tz_dc[i], kTzDcLen[i], kTzDcCode[i], 4);
    for (int i = 0; i < 7; i++)
        fill_row(t.run[i], kRunLen[i], kRunCode[i], 15);
    return t;
}

constexpr zr_lut kZr = make_zr();

// The code of a 16-bit window b in row t: its value, *used its length; -1
// when none matches.
inline int zr_code(const uint8_t *t, uint32_t b, int *used)
{
    const int z = b ? __builtin_clz(b << 16) : 16;
    const int idx = z >= 15 ? 8 * 15 + ((b << 1) & 7) : 8 * z + static_cast<int>(((b << (z + 1)) >> 13) & 7);
    const int e = t[idx];
    if (!e)
        return -1;
    *used = e & 15;
    return e >> 4;
}

// The refill's common case in line: the cache topped up with whole bytes
// from four that hold no zero (so no emulation prevention byte and no
// start code), with the same effect as the library's peek then. False
// when that does not apply; nothing is changed then.
inline bool top_up(s264d_bs *bs)
{
    scmn_bsr *r = &bs->r;
    const int b = r->bits_left;
    const uint8_t *p = r->cur;
    if (b < 0 || b > 24 || r->refill != s264d_bs_flush || r->last - p < 3 || (bs->zero_run >= 2 && p[0] == 3))
        return false;
    const uint32_t w = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                       static_cast<uint32_t>(p[2]) << 8 | p[3];
    if ((w - 0x01010101u) & ~w & 0x80808080u)
        return false;
    const int k = (32 - b) >> 3;
    const uint32_t add = k == 4 ? w : w & ~(0xffffffffu >> (8 * k));
    bs->zero_run = 0;
    r->cache = (b ? r->cache : 0) | (add >> b);
    r->bits_left = b + 8 * k;
    r->cur = p + k;
    return true;
}

// Reader fast paths for the cache holding the bits (as the library's
// peek and skip do then); n is at most 24.
inline uint32_t peek_n(s264d_bs *bs, int n)
{
    scmn_bsr *r = &bs->r;
    if (r->bits_left < n && !top_up(bs))
        return scmn_bsr_peek(r, n);
    return r->cache >> (32 - n);
}

inline uint32_t peek16(s264d_bs *bs) { return peek_n(bs, 16); }

inline void skip_n(scmn_bsr *r, int n)
{
    if (r->bits_left >= n) {
        r->cache <<= n;
        r->bits_left -= n;
        return;
    }
    scmn_bsr_skip(r, n);
}

// One block: levels and runs out (the order the interface gives), or with
// kPlace the coefficients put straight at dst[scan[position]], each run
// read moving the position down from the highest coefficient.
template <bool kPlace>
int residual_block(s264d_bs *bs, int max_coeff, int vlc, int16_t *levels, uint8_t *runs, int16_t *dst,
                   const uint8_t *scan)
{
    scmn_bsr *r = &bs->r;
    if (r->bits_left <= 0 && r->cur > r->last)  // the data is exhausted
        return -1;
    int tc, t1;
    if (vlc == 3) {
        const uint32_t v = peek_n(bs, 6);
        skip_n(r, 6);
        if ((v >> 2) == 0 && (v & 3) == 3) {
            tc = 0;
            t1 = 0;
        } else {
            tc = static_cast<int>(v >> 2) + 1;
            t1 = static_cast<int>(v & 3);
        }
    } else {
        const uint32_t w = peek_n(bs, 24) << 8;
        uint16_t e;
        if (vlc < 0) {
            const int z = scmn_bsr_clz_in_code(w | 0x01000000u);
            const int idx = 4 * z + static_cast<int>((w << (z + 1)) >> 30);
            e = z >= 7 ? kLut.dc[28] : kLut.dc[idx];
        } else {
            const int z = scmn_bsr_clz_in_code(w);
            if (z > 14)
                return -1;
            const int idx = 8 * z + static_cast<int>((w << (z + 1)) >> 29);
            e = kLut.e[vlc][idx];
        }
        const int len = e & 31;
        if (!len)
            return -1;
        tc = (e >> 5) & 31;
        t1 = (e >> 10) & 3;
        skip_n(r, len);
    }
    if (tc > max_coeff || t1 > tc || r->bits_left < 0)
        return -1;
    if (tc == 0)
        return 0;
    // Levels, highest frequency first (stored from the end of levels).
    int16_t *val = levels + tc - 1;
    if (r->bits_left >= t1) {
        // The trailing ones' signs in one go, three stores whatever t1:
        // those past t1 are overwritten below (the last store wins where
        // a short block folds them onto levels[0]).
        const int s = static_cast<int>(r->cache >> 29);
        levels[tc > 2 ? tc - 3 : 0] = static_cast<int16_t>(1 - 2 * (s & 1));
        levels[tc > 1 ? tc - 2 : 0] = static_cast<int16_t>(1 - 2 * ((s >> 1) & 1));
        val[0] = static_cast<int16_t>(1 - 2 * (s >> 2));
        r->cache <<= t1;
        r->bits_left -= t1;
    } else {
        for (int i = 0; i < t1; i++) {
            const int s = s264d_read_bit(r);
            if (s < 0)
                return -1;
            val[-i] = static_cast<int16_t>(1 - 2 * s);
        }
    }
    int suffix_len = (tc > 10 && t1 < 3) ? 1 : 0;
    // The first level is at least 2 in magnitude when fewer than three
    // trailing ones came before it.
    int first = t1 < 3 ? 2 : 0;
    for (int i = t1; i < tc; i++) {
        int32_t level;
        // Short prefixes with their suffix straight from the cache when it
        // holds them all (the common case), else bit by bit.
        if (r->bits_left < 20 && !top_up(bs))
            scmn_bsr_peek(r, 24);
        const uint32_t c = r->cache;
        const int z = c ? __builtin_clz(c) : 32;
        const int n = z + 1 + suffix_len;
        if (z < 14 && n <= r->bits_left) {
            // The suffix (none when suffix_len is 0) without a branch; no
            // escape, and the level is far inside 16 bits.
            const int32_t code = (z << suffix_len) +
                                 static_cast<int32_t>(((c << (z + 1)) >> 1) >> (31 - suffix_len)) + first;
            r->cache = c << n;
            r->bits_left -= n;
            // Odd codes are negative; the sign without a branch (close to random).
            const int32_t neg = code & 1;
            level = (((code + 2) >> 1) ^ -neg) + neg;
        } else {
            int prefix = 0;
            int32_t code;
            for (;;) {
                const int b = scmn_bsr_read1(r);
                if (b < 0)
                    return -1;
                if (b)
                    break;
                if (++prefix > 25)
                    return -1;
            }
            int suffix_size = suffix_len;
            if (prefix == 14 && suffix_len == 0)
                suffix_size = 4;
            else if (prefix >= 15)
                suffix_size = prefix - 3;
            code = (prefix < 15 ? prefix : 15) << suffix_len;
            if (suffix_size > 0) {
                const int s = scmn_bsr_read(r, suffix_size);
                if (s < 0 || r->bits_left < 0)
                    return -1;
                code += s;
            }
            if (prefix >= 15 && suffix_len == 0)
                code += 15;
            if (prefix >= 16)
                code += (1 << (prefix - 3)) - 4096;
            code += first;
            const int32_t neg = code & 1;
            level = (((code + 2) >> 1) ^ -neg) + neg;
            if (level > 32767)
                level = 32767;
            if (level < -32768)
                level = -32768;
        }
        first = 0;
        val[-i] = static_cast<int16_t>(level);
        // suffixLength: 0 becomes 1, then one more past the level's
        // threshold (at most 6), without branches (levels vary a lot).
        static constexpr int32_t kRaise[7] = {0, 3, 6, 12, 24, 48, 0x7fffffff};
        suffix_len += suffix_len == 0;
        const int32_t mag = level < 0 ? -level : level;
        suffix_len += mag > kRaise[suffix_len];
    }
    // total_zeros and run_before.
    int zeros = 0;
    if (tc < max_coeff) {
        const uint32_t b = peek16(bs);
        int used = 0;
        zeros = zr_code(vlc < 0 ? kZr.tz_dc[tc - 1] : kZr.tz[tc - 1], b, &used);
        if (zeros < 0 || zeros + tc > max_coeff)
            return -1;
        skip_n(r, used);
    }
    if constexpr (kPlace) {
        // Places are distinct and held zeros before this block: a failure
        // clears the block's places.
        int p = tc - 1 + zeros;
        dst[scan[p]] = val[0];
        int left = zeros;
        int i = 0;
        for (; i < tc - 1 && left > 0; i++) {
            const int row = (left < 7 ? left : 7) - 1;
            const uint32_t b = peek16(bs);
            int used = 0;
            const int rb = zr_code(kZr.run[row], b, &used);
            if (rb < 0 || rb > left) {
                for (int k = 0; k < max_coeff; k++)
                    dst[scan[k]] = 0;
                return -1;
            }
            skip_n(r, used);
            left -= rb;
            p -= rb + 1;
            dst[scan[p]] = val[-i - 1];
        }
        for (; i < tc - 1; i++) {
            p--;
            dst[scan[p]] = val[-i - 1];
        }
        if (r->bits_left < 0) {
            for (int k = 0; k < max_coeff; k++)
                dst[scan[k]] = 0;
            return -1;
        }
        return tc;
    }
    // Runs, stored from the end of runs too (lowest frequency first).
    uint8_t *run = runs + tc - 1;
    int left = zeros;
    int i = 0;
    for (; i < tc - 1 && left > 0; i++) {
        const int row = (left < 7 ? left : 7) - 1;
        const uint32_t b = peek16(bs);
        int used = 0;
        const int rb = zr_code(kZr.run[row], b, &used);
        if (rb < 0 || rb > left)
            return -1;
        skip_n(r, used);
        run[-i] = static_cast<uint8_t>(rb);
        left -= rb;
    }
    for (; i < tc - 1; i++)
        run[-i] = 0;
    runs[0] = static_cast<uint8_t>(left);
    if (r->bits_left < 0)
        return -1;
    return tc;
}

}  // namespace

int s264d_vld_residual_block(s264d_bs *bs, int max_coeff, int vlc, int16_t *levels, uint8_t *runs)
{
    return residual_block<false>(bs, max_coeff, vlc, levels, runs, nullptr, nullptr);
}

int s264d_vld_residual_block_place(s264d_bs *bs, int max_coeff, int vlc, int16_t *dst, const uint8_t *scan)
{
    int16_t levels[16];
    return residual_block<true>(bs, max_coeff, vlc, levels, nullptr, dst, scan);
}
