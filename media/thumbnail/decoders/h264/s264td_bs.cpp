// Bit reader of the H.264 thumbnail decoder: emulation prevention is
// removed as bytes enter the cache, Exp-Golomb codes, RBSP end.
#include "s264td_int.h"

void s264td_bs_init(s264td_bs *b, const uint8_t *p, const uint8_t *end)
{
    b->p = p;
    b->end = end;
    b->cache = 0;
    b->bits = 0;
    b->zeros = 0;
    b->loaded = 0;
    b->stop = -1;
    b->real_end = 0;
    b->over = 0;
    if (p >= end) b->stop = 0;
}

void s264td_bs_refill(s264td_bs *b)
{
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
}

uint32_t s264td_bs_read_ue(s264td_bs *b)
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

int32_t s264td_bs_read_se(s264td_bs *b)
{
    const uint32_t k = s264td_bs_read_ue(b);
    if (k == 0xFFFFFFFFu) return INT32_MIN;
    return k & 1 ? int32_t((k >> 1) + 1) : -int32_t(k >> 1);
}

int s264td_bs_is_more_rbsp_data(const s264td_bs *b)
{
    if (b->stop < 0) return 1;
    return int64_t(s264td_bs_pos(b)) < b->stop;
}

int s264td_bs_read_rbsp_trailing_bits(s264td_bs *b)
{
    if (b->over || b->stop < 0 || int64_t(s264td_bs_pos(b)) != b->stop) return -1;
    if (s264td_bs_u1(b) != 1) return -1;
    const int rest = b->bits & 7;
    if (rest && s264td_bs_u(b, rest) != 0) return -1;
    return 0;
}
