// CABAC decoding engine of the thumbnail HEVC decoder (H.265 9.3.4.3).
// The offset register keeps cnt look-ahead bits below the 9 standard
// ones, so renormalisation only moves cnt and bits are loaded a byte at a
// time; the exact bit position is known for PCM and substream ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

enum : int {C_SAO_MERGE = 0, C_SAO_TYPE = 1, C_SPLIT_CU = 2, C_TQ_BYPASS = 5, C_SKIP = 6, C_PRED_MODE = 9, C_PART_MODE = 10, C_PREV_INTRA = 14, C_CHROMA_MODE = 15, C_RQT_ROOT = 16, C_MERGE_FLAG = 17, C_MERGE_IDX = 18, C_INTER_PRED = 19, C_REF_IDX = 24, C_MVP = 26, C_SPLIT_TF = 27, C_CBF_LUMA = 30, C_CBF_CHROMA = 32, C_MVD = 37, C_QP_DELTA = 39, C_TSKIP = 41, C_LAST_X = 43, C_LAST_Y = 61, C_CSBF = 79, C_SIG = 83, C_GT1 = 127, C_GT2 = 151, C_COUNT = 157};

extern const uint8_t arac_tbl_cabac_lps[64][4];
// [context byte][range >> 6]: the LPS range | its renormalising shift << 8
// (columns 4..7 used)
struct arac_cabac_lps_tab {
    uint16_t t[128][8];
};
extern const arac_cabac_lps_tab arac_tbl_cabac_lps_shift;
extern const uint8_t arac_tbl_cabac_next_lps[64];
extern const uint8_t arac_tbl_cabac_init[3][C_COUNT];
// context byte after a bin: [0] the MPS was decoded, [1] the LPS
extern const uint8_t arac_tbl_cabac_trans[2][128];
// ceil(2^34 / range) for range 256..511
extern const uint32_t arac_tbl_cabac_recip[256];

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte loads into registers assume a little-endian host");

// the offset register: as wide as the host's registers
using arac_cabac_reg = std::conditional_t<(sizeof(void *) >= 8), uint64_t, uint32_t>;

struct arac_cabac_dec {
    // p: the next byte to load, up to kWide bytes past the bit position
    const uint8_t *p, *end, *start; // end: one past the last byte
    arac_cabac_reg value;
    int cnt;
    uint32_t range;
    uint8_t *ctx; // (pStateIdx << 1) | valMps
    // the start offset was 510 or 511 (no valid stream has it): bytes are
    // loaded one at a time into 32 bits, whose overflow then decides bins
    int wild;

    // bytes loaded together into the register (cnt stays below 56 or 24)
    static constexpr int kWide = static_cast<int>(sizeof(arac_cabac_reg)) - 2;

    [[gnu::always_inline]] int byte()
    {
        if (p < end)
            return *p++;
        p++; // past the end: zeros, counted so overruns are seen
        return 0;
    }
    // kWide bytes from q, zeros from end on
    [[gnu::noinline, gnu::cold]] static arac_cabac_reg load_tail(const uint8_t *q, const uint8_t *e)
    {
        arac_cabac_reg b = 0;
        for (int i = 0; i < kWide; i++, q++)
            b = (b << 8) | (q < e ? *q : 0u);
        return b;
    }
    [[gnu::always_inline]] void refill_wide()
    {
        arac_cabac_reg b;
        if (__builtin_expect(end - p >= static_cast<ptrdiff_t>(sizeof(arac_cabac_reg)), 1)) {
            std::memcpy(&b, p, sizeof(b));
            if constexpr (sizeof(b) == 8)
                b = static_cast<arac_cabac_reg>(__builtin_bswap64(b) >> 16);
            else
                b = static_cast<arac_cabac_reg>(__builtin_bswap32(b) >> 16);
        } else {
            b = load_tail(p, end);
        }
        p += kWide;
        value = (value << (8 * kWide)) | b;
        cnt += 8 * kWide;
    }
    // one byte into a 32-bit register, as a start at 510 or 511 needs
    [[gnu::always_inline]] void refill_byte()
    {
        value = static_cast<uint32_t>((value << 8) | static_cast<arac_cabac_reg>(byte()));
        cnt += 8;
    }
    // called with cnt below what the next bins need (cnt >= -8)
    [[gnu::always_inline]] void refill()
    {
        if (__builtin_expect(wild, 0))
            refill_byte();
        else
            refill_wide();
    }
    // engine start at byte position q
    void init(const uint8_t *q)
    {
        p = q;
        range = 510;
        value = static_cast<arac_cabac_reg>(byte()) << 8;
        value |= static_cast<arac_cabac_reg>(byte());
        cnt = 7;
        wild = (value >> 7) >= 510;
    }
    // bits consumed from start
    int64_t bitpos() const { return static_cast<int64_t>(p - start) * 8 - cnt; }
    // the byte after the current bit position (after a terminating bin)
    const uint8_t *aligned_pos() const { return start + (bitpos() + 7) / 8; }
    // more than 4 bytes past the end are taken
    bool overrun() const { return aligned_pos() > end + 4; }

    [[gnu::always_inline]] int decode(int ci)
    {
        uint8_t s = ctx[ci];
        int mps = s & 1;
        uint32_t lps = arac_tbl_cabac_lps[s >> 1][(range >> 6) & 3];
        range -= lps;
        arac_cabac_reg scaled = static_cast<arac_cabac_reg>(range) << cnt;
        if (value < scaled) {
            if (s < 124)
                ctx[ci] = static_cast<uint8_t>(s + 2);
            if (range < 256) {
                range <<= 1;
                if (--cnt < 0)
                    refill();
            }
            return mps;
        }
        value -= scaled;
        int n = __builtin_clz(lps) - 23;
        range = lps << n;
        cnt -= n;
        if (cnt < 0)
            refill();
        int ps = s >> 1;
        ctx[ci] = static_cast<uint8_t>((arac_tbl_cabac_next_lps[ps] << 1) | (ps == 0 ? !mps : mps));
        return !mps;
    }
    // all ones when value >= scaled (a flag turned into a mask, not a
    // branch; exact for any value, also after a start at offset 510 or 511,
    // which no valid stream has)
    arac_cabac_reg lps_mask(arac_cabac_reg scaled) const { return arac_cabac_reg{0} - static_cast<arac_cabac_reg>(value >= scaled); }
    // the same bin without branching on its value, for bins whose value is
    // hard to predict (the caller should not branch on it either)
    [[gnu::always_inline]] int decode_flat(int ci)
    {
        uint32_t s = ctx[ci];
        const int bin = decode_state(s);
        ctx[ci] = static_cast<uint8_t>(s);
        return bin;
    }
    // the same on a context byte held by the caller (runs of bins on one
    // context then do not wait on its store)
    [[gnu::always_inline]] int decode_state(uint32_t &s)
    {
        const uint32_t e = arac_tbl_cabac_lps_shift.t[s][range >> 6];
        const uint32_t lps = e & 255, nl = e >> 8;
        const uint32_t rmps = range - lps;
        const uint32_t nm = (rmps >> 8) ^ 1; // the MPS range is above 127
        const uint32_t s_mps = arac_tbl_cabac_trans[0][s], s_lps = arac_tbl_cabac_trans[1][s];
        arac_cabac_reg scaled = static_cast<arac_cabac_reg>(rmps) << cnt;
        arac_cabac_reg m = lps_mask(scaled); // LPS
        value -= scaled & m;
        const uint32_t m32 = static_cast<uint32_t>(m);
        range = ((lps << nl) & m32) | ((rmps << nm) & ~m32);
        cnt -= static_cast<int>((nl & m32) | (nm & ~m32));
        if (cnt < 0)
            refill();
        const int bin = static_cast<int>((s ^ m32) & 1);
        s = (s_lps & m32) | (s_mps & ~m32);
        return bin;
    }
    [[gnu::always_inline]] int bypass()
    {
        if (--cnt < 0)
            refill();
        arac_cabac_reg scaled = static_cast<arac_cabac_reg>(range) << cnt;
        arac_cabac_reg m = lps_mask(scaled);
        value -= scaled & m;
        return static_cast<int>(m & 1);
    }
    // floor(v / range) for v < 2^25 (a multiply by a rounded-up reciprocal)
    [[gnu::always_inline]] uint32_t div_range(uint32_t v) const
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(v) * arac_tbl_cabac_recip[range - 256]) >> 34);
    }
    // n <= 8 bypass bins at once: they are the binary digits of value over
    // the range at the last bin's bit position (all ones while value is
    // not below the range, as the bin-by-bin form gives)
    [[gnu::always_inline]] uint32_t bypass_8(int n)
    {
        if (cnt < n)
            refill();
        cnt -= n;
        uint32_t q = div_range(static_cast<uint32_t>(value >> cnt));
        uint32_t all = (1u << n) - 1;
        q = q < all ? q : all;
        value -= static_cast<arac_cabac_reg>(q * range) << cnt;
        return q;
    }
    [[gnu::always_inline]] uint32_t bypass_n(int n)
    {
        uint32_t v = 0;
        for (; n > 8; n -= 8)
            v = (v << 8) | bypass_8(8);
        return (v << n) | bypass_8(n);
    }
    // The k bins of q (the first one highest, the quotient clamped to k
    // ones) read as coeff_abs_level_remaining with Rice parameter rice:
    // the bins the code takes, their value and the level; false when the
    // code is longer than k bins.
    [[gnu::always_inline]] static bool level_of_bins(uint32_t q, int k, int rice, int *total, uint32_t *bits,
                                                     int *level)
    {
        const uint32_t all = (1u << k) - 1;
        q = q < all ? q : all;
        const int prefix = __builtin_clz(~(q << (32 - k)));
        const int np = prefix < 3 ? 0 : prefix - 3;
        const int nb = np + rice;
        *total = prefix + 1 + nb;
        if (prefix >= k || *total > k)
            return false;
        *bits = q >> (k - *total);
        const int b = prefix < 3 ? prefix : (1 << np) + 2;
        *level = (b << rice) + static_cast<int>(*bits & ((1u << nb) - 1));
        return true;
    }
    // coeff_abs_level_remaining with Rice parameter rice (0..4): up to 16
    // bins the engine holds are decoded together, the prefix counted as
    // their leading ones; -1 on a bad prefix or suffix
    [[gnu::always_inline]] int level_remaining(int rice)
    {
        if (__builtin_expect(wild, 0))
            return level_remaining_bytewise(rice);
        if (cnt < 8)
            refill_wide();
        const int k = cnt < 16 ? cnt : 16; // 8..16 bins
        const int low = cnt - k;
        int total, level;
        uint32_t bits;
        if (level_of_bins(div_range(static_cast<uint32_t>(value >> low)), k, rice, &total, &bits, &level)) {
            cnt -= total;
            value -= static_cast<arac_cabac_reg>(bits * range) << cnt;
            return level;
        }
        return level_remaining_bins(rice);
    }
    [[gnu::always_inline]] int level_remaining_bins(int rice)
    {
        int pre = 0;
        while (bypass()) {
            if (++pre > 32)
                return -1;
        }
        if (pre < 3)
            return (pre << rice) + static_cast<int>(bypass_n(rice));
        int nb2 = pre - 3 + rice;
        if (nb2 > 24)
            return -1;
        return (((1 << (pre - 3)) + 2) << rice) + static_cast<int>(bypass_n(nb2));
    }
    // the same for a wild engine, whose 32-bit register must see the same
    // byte loads as bin-by-bin decoding: one byte more, put back when not
    // needed
    [[gnu::always_inline]] int level_remaining_bytewise(int rice)
    {
        refill_byte();
        const int k = cnt; // 8..15 bins
        int total, level;
        uint32_t bits;
        if (level_of_bins(div_range(static_cast<uint32_t>(value)), k, rice, &total, &bits, &level)) {
            const int rest = k - total;
            value -= static_cast<arac_cabac_reg>(bits * range) << rest;
            const int r = rest >> 3;
            value >>= 8 * r;
            cnt = rest - 8 * r;
            p -= r;
            return level;
        }
        value >>= 8;
        cnt -= 8;
        p--;
        return level_remaining_bins(rice);
    }
    int terminate()
    {
        range -= 2;
        arac_cabac_reg scaled = static_cast<arac_cabac_reg>(range) << cnt;
        if (value >= scaled)
            return 1;
        if (range < 256) {
            range <<= 1;
            if (--cnt < 0)
                refill();
        }
        return 0;
    }
};

// contexts for SliceQpY and initType (H.265 9.3.2.2)
void arac_cabac_init_ctx(uint8_t *ctx, int init_type, int qp);
