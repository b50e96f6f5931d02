#include <vornscmn/scmn.h>

#include <simd/neon.h>

#include <cstdint>

// Word fills: the value is held in a 16-byte register and stored in 32-byte
// pieces with unaligned stores. Counts below a fill's minimum write only
// what lies inside the count (or nothing), never past it.
namespace {

inline void store32(uint8_t *d, uint8x16_t v)
{
    vst1q_u8(d, v);
    vst1q_u8(d + 16, v);
}

inline uint8x16_t splat(uint32_t word)
{
    return vreinterpretq_u8_u32(vdupq_n_u32(word));
}

inline void tail_bytes(uint8_t *d, uint32_t word, int n)
{
    const auto b = static_cast<uint8_t>(word);
    for (int i = 0; i < n; i++)
        d[i] = b;
}

}  // namespace

extern "C" {

void scmn_mset_x128(void *dst, uint32_t word, int n)
{
    auto *d = static_cast<uint8_t *>(dst);
    const uint8x16_t v = splat(word);
    while (n > 0) {
        store32(d, v);
        store32(d + 32, v);
        store32(d + 64, v);
        store32(d + 96, v);
        d += 128;
        n -= 128;
    }
}

void scmn_mset_x64(void *dst, uint32_t word, int n)
{
    auto *d = static_cast<uint8_t *>(dst);
    const uint8x16_t v = splat(word);
    for (int blocks = n / 128; blocks > 0; blocks--) {
        store32(d, v);
        store32(d + 32, v);
        store32(d + 64, v);
        store32(d + 96, v);
        d += 128;
    }
}

void scmn_mset_x64a(void *dst, uint32_t word, int n)
{
    auto *d = static_cast<uint8_t *>(dst);
    if (n <= 0)
        return;
    const uint8x16_t v = splat(word);
    for (int blocks = n / 64; blocks > 0; blocks--) {
        __builtin_prefetch(d + 64, 1);
        store32(d, v);
        store32(d + 32, v);
        d += 64;
    }
    tail_bytes(d, word, n % 64);
}

void scmn_mset_x32(void *dst, uint32_t word, int n)
{
    auto *d = static_cast<uint8_t *>(dst);
    const uint8x16_t v = splat(word);
    for (int blocks = n / 32; blocks > 0; blocks--) {
        store32(d, v);
        d += 32;
    }
}

void scmn_mset_x32ax4(void *dst, uint32_t word, int n)
{
    auto *d = static_cast<uint8_t *>(dst);
    if (n <= 0)
        return;
    const uint8x16_t v = splat(word);
    for (int blocks = n / 32; blocks > 0; blocks--) {
        __builtin_prefetch(d + 32, 1);
        store32(d, v);
        d += 32;
    }
    tail_bytes(d, word, n % 32);
}

void scmn_mclr_x64(void *dst, int count)
{
    auto *d = static_cast<uint8_t *>(dst);
    if (count <= 0)
        return;
    const uint8x16_t z = vdupq_n_u8(0);
    int words = count;
    for (; words >= 64; words -= 64) {
        __builtin_prefetch(d + 32, 1);
        for (int i = 0; i < 8; i++)
            store32(d + 32 * i, z);
        d += 256;
    }
    // A count that is not a multiple of 64 clears exactly 4 * count bytes.
    tail_bytes(d, 0, words * 4);
}

}  // extern "C"
