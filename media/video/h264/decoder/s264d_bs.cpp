// Byte and bit level of the H.264 decoder: the refill that drops
// emulation-prevention bytes and stops at the next start code, the
// Exp-Golomb readers, the RBSP end tests, the NAL unit header and the
// SEI, access unit delimiter and filler parsers.
#include "s264d_int.h"

void s264d_bs_init(s264d_bs *bs, const uint8_t *buf, int size)
{
    scmn_bsr_init(&bs->r, buf, size, s264d_bs_flush);
    bs->zero_run = 0;
    bs->trailing_zeros = 0;
}

int s264d_bs_remove_trailing_zero_byte(s264d_bs *bs)
{
    bs->trailing_zeros = 0;
    while (bs->r.last > bs->r.start && *bs->r.last == 0) {
        bs->r.last--;
        bs->r.size--;
        bs->trailing_zeros++;
    }
    return 0;
}

int s264d_bs_annexb_to_ebsp(s264d_bs *bs)
{
    const int size = bs->r.size;
    if (size <= 3)
        return -1;
    const uint8_t *p = bs->r.start;
    for (int i = 0; i < size - 3; i++) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            bs->r.cur = p + i + 3;
            return 0;
        }
    }
    return -1;
}

int s264d_bs_flush(scmn_bsr *r, int n)
{
    s264d_bs *bs = reinterpret_cast<s264d_bs *>(r);
    const intptr_t avail = r->last - r->cur + 1;
    if (avail < n)
        n = static_cast<int>(avail);
    if (n <= 0) {
        r->cache = 0;
        r->bits_left = 0;
        return -1;
    }
    const uint8_t *p = r->cur;
    if (n <= 4 && r->last - p >= 3 && !(bs->zero_run >= 2 && p[0] == 3)) {
        // Four bytes none of which is zero hold no emulation prevention
        // byte and no start code: the first n of them as they are.
        const uint32_t w = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                           static_cast<uint32_t>(p[2]) << 8 | p[3];
        if (((w - 0x01010101u) & ~w & 0x80808080u) == 0) {
            bs->zero_run = 0;
            r->cache = n == 4 ? w : w & ~(0xffffffffu >> (8 * n));
            r->bits_left = 8 * n;
            r->cur = p + n;
            return 0;
        }
    }
    uint32_t v = 0;
    int got = 0;
    while (got < n && p <= r->last) {
        const uint8_t b = *p;
        if (b == 3 && bs->zero_run >= 2) {
            bs->zero_run = 0;
            p++;
            continue;
        }
        if (b == 0) {
            if (p + 4 < r->last && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1))) {
                r->last = p - 1;
                if (got == 0) {
                    r->cur = p;
                    r->cache = 0;
                    r->bits_left = 0;
                    return -1;
                }
                break;
            }
            bs->zero_run++;
        } else {
            bs->zero_run = 0;
        }
        v = (v << 8) | b;
        got++;
        p++;
    }
    if (got == 0) {
        r->cur = p;
        r->cache = 0;
        r->bits_left = 0;
        return -1;
    }
    r->cache = v << (32 - 8 * got);
    r->bits_left = 8 * got;
    r->cur = p;
    return 0;
}

int s264d_bs_exhausted(const s264d_bs *bs)
{
    return bs->r.bits_left <= 0 && bs->r.cur > bs->r.last;
}

int s264d_bs_bytepos(const s264d_bs *bs)
{
    const int left = bs->r.bits_left > 0 ? bs->r.bits_left / 8 : 0;
    const intptr_t pos = (bs->r.cur - bs->r.start) - left;
    return pos < 0 ? 0 : static_cast<int>(pos);
}

uint32_t s264d_bs_read_ue(s264d_bs *bs)
{
    scmn_bsr *r = &bs->r;
    // The whole code in the cache (the common case): one step.
    const uint32_t c = r->cache;
    if (c) {
        const int lz = __builtin_clz(c), len = 2 * lz + 1;
        if (len <= r->bits_left) {
            r->cache = c << len;
            r->bits_left -= len;
            return (c >> (32 - len)) - 1;
        }
    }
    // Count the leading zeros bit by bit past the cache, then the value.
    int z = 0;
    for (;;) {
        const int b = scmn_bsr_read1(r);
        if (b < 0)
            return S264D_UE_BAD;
        if (b)
            break;
        if (++z > 31)
            return S264D_UE_BAD;
    }
    if (z == 0)
        return 0;
    uint32_t suffix;
    if (z <= 16) {
        if (r->bits_left < z && s264d_bs_exhausted(bs))
            return S264D_UE_BAD;
        const int v = scmn_bsr_read(r, z);
        if (v < 0 || r->bits_left < 0)
            return S264D_UE_BAD;
        suffix = static_cast<uint32_t>(v);
    } else {
        const int hi = scmn_bsr_read(r, z - 16);
        if (hi < 0 || r->bits_left < 0)
            return S264D_UE_BAD;
        const int lo = scmn_bsr_read(r, 16);
        if (lo < 0 || r->bits_left < 0)
            return S264D_UE_BAD;
        suffix = (static_cast<uint32_t>(hi) << 16) | static_cast<uint32_t>(lo);
    }
    const uint64_t val = (uint64_t(1) << z) - 1 + suffix;
    return val >= S264D_UE_BAD ? S264D_UE_BAD : static_cast<uint32_t>(val);
}

int32_t s264d_bs_read_se(s264d_bs *bs)
{
    const uint32_t k = s264d_bs_read_ue(bs);
    if (k == S264D_UE_BAD)
        return INT32_MIN;
    if (k & 1)
        return static_cast<int32_t>((k + 1) / 2);
    return -static_cast<int32_t>(k / 2);
}

int s264d_bs_read_te(s264d_bs *bs, int range)
{
    if (range < 1)
        return 0;
    if (range == 1) {
        const int b = scmn_bsr_read1(&bs->r);
        return b < 0 ? -1 : 1 - b;
    }
    const uint32_t v = s264d_bs_read_ue(bs);
    return v > 0x7fffffff ? -1 : static_cast<int>(v);
}

namespace {

bool start_code_at(const uint8_t *p, const uint8_t *last)
{
    // 00 00 01, 00 00 00 01 or 00 00 00 00 01 from p on.
    if (p + 2 > last)
        return false;
    if (p[0] || p[1])
        return false;
    if (p[2] == 1)
        return true;
    if (p + 3 <= last && p[2] == 0 && p[3] == 1)
        return true;
    return p + 4 <= last && p[2] == 0 && p[3] == 0 && p[4] == 1;
}

}  // namespace

int s264d_bs_is_more_rbsp_data(s264d_bs *bs)
{
    scmn_bsr *r = &bs->r;
    if (r->bits_left < 0)
        return 0;
    if (r->bits_left == 0) {
        scmn_bsr_peek(r, 1);
        if (r->bits_left <= 0)
            return 0;
    }
    // The refill lowers last at a start code, so bytes after cur are data.
    if (r->cur <= r->last) {
        // Only trailing zero bytes after the cache would mean the cache holds the stop bit.
        bool nonzero = false;
        for (const uint8_t *p = r->cur; p <= r->last; p++) {
            if (*p) {
                nonzero = true;
                break;
            }
        }
        if (nonzero && !start_code_at(r->cur, r->last))
            return 1;
    }
    // Every byte of the unit is in the cache: more data unless what is
    // left is the stop bit followed by zeros.
    const int n = r->bits_left;
    const uint32_t c = r->cache;
    if (n == 0)
        return 0;
    if (c == 0)
        return 0;  // only zero bits remain (cabac_zero_words, trailing zeros)
    // Position of the last 1 bit among the n valid bits.
    const int tz = __builtin_ctz(c);
    const int last_one = 31 - tz;  // index from the top
    return last_one > 0 ? 1 : 0;
}

int s264d_bs_read_rbsp_trailing_bits(s264d_bs *bs)
{
    scmn_bsr *r = &bs->r;
    if (s264d_bs_exhausted(bs))
        return -1;
    if (scmn_bsr_read1(r) != 1)
        return -1;
    while (r->bits_left > 0 && (r->bits_left & 7)) {
        if (scmn_bsr_read1(r) != 0)
            return -1;
    }
    return 0;
}

int s264d_vld_head_nal(s264d_bs *bs, s264d_nal *nal)
{
    const int v = scmn_bsr_read(&bs->r, 8);
    if (v < 0 || bs->r.bits_left < 0)
        return -1;
    nal->forbidden_zero_bit = static_cast<uint8_t>(v >> 7);
    nal->nal_ref_idc = static_cast<uint8_t>((v >> 5) & 3);
    nal->nal_unit_type = static_cast<uint8_t>(v & 31);
    const int t = nal->nal_unit_type;
    if (t == 0 || t > 12)
        return -1;
    if (t == 5 && nal->nal_ref_idc == 0)
        return -1;
    if ((t == 6 || t >= 9) && nal->nal_ref_idc != 0)
        return -1;
    return 0;
}

int s264d_vld_aud_data(s264d_bs *bs)
{
    scmn_bsr_skip(&bs->r, 3);
    return 0;
}

int s264d_vld_filler_data(s264d_bs *bs)
{
    while (!s264d_bs_exhausted(bs) && scmn_bsr_peek(&bs->r, 8) == 0xff && bs->r.bits_left + 8 * 0 >= 0)
        scmn_bsr_skip(&bs->r, 8);
    return 0;
}

int s264d_vld_sei_data(s264d_bs *bs, s264d_ctx *c)
{
    scmn_bsr *r = &bs->r;
    while (s264d_bs_is_more_rbsp_data(bs)) {
        uint32_t type = 0, size = 0;
        int b;
        while ((b = scmn_bsr_read(r, 8)) == 0xff && r->bits_left >= 0)
            type += 255;
        if (b < 0 || r->bits_left < 0)
            break;
        type += static_cast<uint32_t>(b);
        while ((b = scmn_bsr_read(r, 8)) == 0xff && r->bits_left >= 0)
            size += 255;
        if (b < 0 || r->bits_left < 0)
            break;
        size += static_cast<uint32_t>(b);
        if (type == 45) {
            s264d_bs_read_ue(bs);  // frame_packing_arrangement_id
            const int cancel = scmn_bsr_read1(r);
            if (cancel < 0)
                break;
            if (cancel == 0) {
                const int fpa_type = scmn_bsr_read(r, 7);
                const int quincunx = scmn_bsr_read1(r);
                scmn_bsr_skip(r, 6);  // content_interpretation_type
                scmn_bsr_skip(r, 6);  // six flags
                if (quincunx != 1 && fpa_type != 5)
                    scmn_bsr_skip(r, 16);  // grid positions
                scmn_bsr_skip(r, 8);       // reserved byte
                s264d_bs_read_ue(bs);      // repetition period
                c->frame_packing = (fpa_type == 3 || fpa_type == 4) ? fpa_type : 0;
            } else {
                c->frame_packing = 0;
            }
            scmn_bsr_read1(r);  // extension flag
        } else {
            for (uint32_t i = 0; i < size && !s264d_bs_exhausted(bs); i++)
                scmn_bsr_skip(r, 8);
        }
        if (r->bits_left < 0)
            break;
        scmn_bsr_skip_to_align8(r);
    }
    s264d_bs_read_rbsp_trailing_bits(bs);
    return 0;
}
