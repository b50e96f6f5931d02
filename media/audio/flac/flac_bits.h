// Bit reader of the FLAC frame decoder: MSB first, 64-bit cache refilled a
// whole word at a time. Reading past the end yields zero bits and counts the
// padding so that the caller can tell an overrun from a clean end.
#ifndef AUDCODEC_FLAC_BITS_H
#define AUDCODEC_FLAC_BITS_H

#include <cstdint>
#include <cstring>

namespace flacdec {

struct BitReader {
    uint64_t cache;      // next bits from bit 63 down
    int bits;            // valid bits in cache
    const uint8_t *p;    // next byte to load
    const uint8_t *end;  // one past the last byte
    const uint8_t *start;
    int pad;             // zero bytes loaded past the end

    void init(const uint8_t *b, int n)
    {
        cache = 0;
        bits = 0;
        p = start = b;
        end = b + n;
        pad = 0;
    }

    static uint64_t load_be64(const uint8_t *q)
    {
        uint64_t v;
        std::memcpy(&v, q, 8);
        return __builtin_bswap64(v);
    }

    // Leaves at least 56 valid bits.
    void refill()
    {
        if (end - p >= 8) {
            cache |= load_be64(p) >> bits;
            p += (63 - bits) >> 3;
            bits |= 56;
            return;
        }
        while (bits <= 56) {
            uint64_t byte = 0;
            if (p < end)
                byte = *p++;
            else
                pad++;
            cache |= byte << (56 - bits);
            bits += 8;
        }
    }

    // 1 <= n <= 32
    uint32_t read(int n)
    {
        if (bits < n)
            refill();
        uint32_t v = static_cast<uint32_t>(cache >> (64 - n));
        cache <<= n;
        bits -= n;
        return v;
    }

    // n-bit two's complement, 1 <= n <= 32
    int32_t read_signed(int n)
    {
        uint32_t v = read(n);
        return static_cast<int32_t>(v << (32 - n)) >> (32 - n);
    }

    void skip(int n)
    {
        while (n > 32) {
            read(32);
            n -= 32;
        }
        if (n > 0)
            read(n);
    }

    // Consumed any of the zero padding.
    bool overrun() const { return pad * 8 > bits; }

    // Bits consumed from the start.
    int64_t consumed_bits() const
    {
        return (static_cast<int64_t>(p - start) + pad) * 8 - bits;
    }

    void align()
    {
        int r = bits & 7;
        cache <<= r;
        bits -= r;
    }

    // Count of 0 bits before the next 1 (the 1 is consumed); false when the
    // data ran out first.
    bool unary(uint32_t &q)
    {
        uint32_t n = 0;
        for (;;) {
            if (bits < 56)
                refill();
            if (cache != 0) {
                int z = __builtin_clzll(cache);
                if (z < bits) {
                    cache <<= z;
                    cache <<= 1;
                    bits -= z + 1;
                    q = n + static_cast<uint32_t>(z);
                    return true;
                }
            }
            n += static_cast<uint32_t>(bits);
            cache = 0;
            bits = 0;
            if (p >= end && pad > 0)
                return false;
        }
    }
};

}  // namespace flacdec

#endif
