// Bit reader of the H.264 thumbnail decoder: the unit found behind its
// start code, emulation prevention removed as bytes enter the cache,
// the NAL header, Exp-Golomb codes, RBSP end.
#include <cstring>

#include "s264td_int.h"

void s264td_bs_init(s264td_bs *b, const uint8_t *p, const uint8_t *end)
{
    b->p = p;
    b->end = end;
    b->cache = 0;
    b->bits = 0;
    b->zeros = 0;
    b->trailing = 0;
    b->loaded = 0;
    b->stop = -1;
    b->real_end = 0;
    b->over = 0;
    if (p >= end) b->stop = 0;
}

extern "C" int32_t s264td_bs_annexb_to_ebsp(s264td_bs *b)
{
    const uint8_t *p = b->p, *end = b->end;
    const int32_t n = int32_t(end - p);
    // The first start code within the unit's first n - 3 bytes.
    int32_t i = 0;
    for (; i + 3 <= n - 1; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) break;
    if (i + 3 > n - 1) return -1;
    const uint8_t *nal = p + i + 3;
    // The unit ends at the next start code (00 00 01, or 00 00 00 before one).
    const uint8_t *stop = end;
    const uint8_t *q = nal + 1;
    while (q + 2 < end) {
        q = static_cast<const uint8_t *>(std::memchr(q, 0, size_t(end - 2 - q)));
        if (!q) break;
        if (q[1] == 0 && q[2] <= 1) {
            stop = q;
            break;
        }
        ++q;
    }
    s264td_bs_init(b, nal, stop);
    return s264td_bs_remove_trailing_zero_byte(b);
}

extern "C" int32_t s264td_bs_remove_trailing_zero_byte(s264td_bs *b)
{
    const uint8_t *start = b->p;
    while (b->end > start && b->end[-1] == 0) {
        --b->end;
        ++b->trailing;
    }
    if (b->p >= b->end && b->loaded == 0) b->stop = 0;
    return 0;
}

extern "C" int32_t s264td_bs_flush(s264td_bs *b, int32_t bytes)
{
    const bool any = b->p < b->end;
    // At least `bytes` bytes when the cache has room; as many as fit.
    (void)bytes;
    while (b->bits <= 56) {
        if (b->p >= b->end) {
            if (b->stop < 0) { // the unit ended on a dropped byte
                b->stop = b->loaded;
                b->real_end = b->loaded;
            }
            // Zero bits past the end keep every read defined.
            b->bits += 8;
            b->loaded += 8;
            continue;
        }
        const uint8_t v = *b->p++;
        if (v == 3 && b->zeros >= 2) {
            b->zeros = 0;
            continue;
        }
        b->zeros = v ? 0 : b->zeros + 1;
        b->cache |= uint64_t(v) << (56 - b->bits);
        b->bits += 8;
        b->loaded += 8;
        if (b->p == b->end && b->stop < 0) {
            // The unit's last byte is non-zero: its lowest set bit is the stop bit.
            b->stop = int64_t(b->loaded) - 1 - __builtin_ctz(v);
            b->real_end = b->loaded;
        }
    }
    return any ? 0 : -1;
}

extern "C" int32_t s264td_vld_head_nal(s264td_bs *b, s264td_nal_hdr *nal)
{
    const uint32_t v = s264td_bs_u(b, 8);
    const uint32_t type = v & 31, ref = (v >> 5) & 3;
    nal->forbidden_zero_bit = uint8_t(v >> 7);
    if (type < 1 || type > 12) return -1;
    if (type == 5 && ref == 0) return -1;
    if ((type == 6 || type >= 9) && ref != 0) return -1;
    nal->nal_unit_type = uint8_t(type);
    nal->nal_ref_idc = uint8_t(ref);
    return 0;
}

extern "C" uint32_t s264td_bs_read_ue(s264td_bs *b)
{
    uint32_t v = s264td_bs_peek(b, 32);
    if (v >= 0x10000u) {
        const int z = __builtin_clz(v);
        s264td_bs_skip(b, 2 * z + 1);
        return (v >> (31 - 2 * z)) - 1;
    }
    int z = 0;
    while (s264td_bs_u1(b) == 0) {
        if (++z > 31 || b->over) return 0xFFFFFFFFu;
    }
    const uint32_t rest = s264td_bs_u(b, z);
    if (b->over) return 0xFFFFFFFFu;
    return uint32_t((uint64_t(1) << z) - 1 + rest);
}

extern "C" int32_t s264td_bs_read_se(s264td_bs *b)
{
    const uint32_t k = s264td_bs_read_ue(b);
    if (k == 0xFFFFFFFFu) return INT32_MIN;
    return k & 1 ? int32_t((k >> 1) + 1) : -int32_t(k >> 1);
}

extern "C" uint32_t s264td_bs_read_te(s264td_bs *b, int32_t range)
{
    if (range == 1) return s264td_bs_u1(b) ^ 1u;
    if (range > 1) return s264td_bs_read_ue(b);
    return 0;
}

extern "C" int32_t s264td_bs_is_more_rbsp_data(const s264td_bs *b)
{
    if (b->stop < 0) return 1;
    return int64_t(s264td_bs_pos(b)) < b->stop;
}

extern "C" int32_t s264td_bs_read_rbsp_trailing_bits(s264td_bs *b)
{
    if (b->over || b->stop < 0 || int64_t(s264td_bs_pos(b)) != b->stop) return -1;
    if (s264td_bs_u1(b) != 1) return -1;
    const int rest = b->bits & 7;
    if (rest && s264td_bs_u(b, rest) != 0) return -1;
    return 0;
}
