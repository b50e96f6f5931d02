// Aligned allocation, fills, copies, variable-length data and logarithms.
#include <mediathumb/sxqk.h>

#include <cstdlib>
#include <cstring>

extern "C" {

// size + 32 + one pointer (36 bytes on the 32-bit target); the block's own
// address is kept in the pointer word before the aligned result.
static void *align32(size_t size, bool zero)
{
    // Room for the stored pointer plus the bytes that rounding up to a 32-byte boundary can use.
    constexpr size_t extra = 32 + sizeof(void *);
    // Without this check the sum could wrap and give a block smaller than requested.
    if (size > SIZE_MAX - extra)
        return nullptr;
    auto *block = static_cast<uint8_t *>(zero ? std::calloc(1, size + extra) : std::malloc(size + extra));
    if (!block)
        return nullptr;
    // The pointer size is added before rounding so that the word below the result stays inside the
    // block. With 8-byte pointers, a block at 0x1010 gives 0x1020 and its address is stored at
    // 0x1018.
    uintptr_t p = (reinterpret_cast<uintptr_t>(block) + sizeof(void *) + 31) & ~static_cast<uintptr_t>(31);
    auto *r = reinterpret_cast<uint8_t *>(p);
    std::memcpy(r - sizeof(void *), &block, sizeof(void *));
    return r;
}

void *sxqk_malloc_align32(size_t size) { return align32(size, false); }

// zeroed; a large block comes as fresh pages that stay untouched until
// their first write
void *sxqk_calloc_align32(size_t size) { return align32(size, true); }

// Accepts null or a pointer from these aligned allocators; for anything else the word before it is
// not a block address.
void sxqk_mfree_align32(void *p)
{
    if (!p)
        return;
    void *block;
    std::memcpy(&block, static_cast<uint8_t *>(p) - sizeof(void *), sizeof(void *));
    std::free(block);
}

// Uses the same allocator as the plain pair, so either free function fits either allocation.
void *sxqk_malloc_fast_align32(size_t size) { return sxqk_malloc_align32(size); }
void sxqk_mfree_fast_align32(void *p) { sxqk_mfree_align32(p); }

void sxqk_mset_x64a(void *dst, int value, size_t size) { std::memset(dst, value, size); }
void sxqk_mset_x64(void *dst, int value, size_t size) { std::memset(dst, value, size); }

static void fill_pattern(void *dst, uint32_t pattern, size_t size)
{
    auto *d = static_cast<uint8_t *>(dst);
    uint8_t pat[4];
    std::memcpy(pat, &pattern, 4);
    // The pattern repeats in its memory byte order from dst on, and no alignment is needed.
    for (size_t i = 0; i < size; i++)
        d[i] = pat[i & 3];
}

// Covers size rounded up to 128 bytes; callers size their areas for it.
void sxqk_mset_x128(void *dst, uint32_t pattern, size_t size)
{
    // Even a size of 0 writes 128 bytes, and 130 writes 256.
    size_t n = size ? (size + 127) / 128 * 128 : 128;
    fill_pattern(dst, pattern, n);
}

// Rounds down, so for a size of 100 only 96 bytes are written and the last 4 keep their contents.
void sxqk_mset_x32(void *dst, uint32_t pattern, size_t size) { fill_pattern(dst, pattern, size / 32 * 32); }

void sxqk_mset_x32ax4(void *dst, uint32_t pattern, size_t size)
{
    size_t whole = size / 32 * 32;
    fill_pattern(dst, pattern, whole);
    // The tail gets the pattern's low byte only, so a size of 100 is 96 bytes of pattern plus 4 of
    // that byte.
    std::memset(static_cast<uint8_t *>(dst) + whole, static_cast<int>(pattern & 0xFF), size - whole);
}

// The length counts 4-byte words, not bytes.
void sxqk_mclr_x64(void *dst, size_t words) { std::memset(dst, 0, words * 4); }

void sxqk_mset16(uint16_t *dst, uint16_t value, size_t count)
{
    for (size_t i = 0; i < count; i++)
        dst[i] = value;
}

void sxqk_mcpy_pic(void *dst, const void *src, int dst_stride, int src_stride, int width, int rows)
{
    if (width <= 0 || rows <= 0)
        return;
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    // Without gaps between the rows, the picture is one contiguous run and a single copy does.
    if (dst_stride == width && src_stride == width) {
        std::memcpy(d, s, static_cast<size_t>(width) * static_cast<size_t>(rows));
        return;
    }
    for (int y = 0; y < rows; y++)
        std::memcpy(d + static_cast<ptrdiff_t>(y) * dst_stride, s + static_cast<ptrdiff_t>(y) * src_stride,
                    static_cast<size_t>(width));
}

void sxqk_mcpy_pic_16(uint16_t *dst, const uint16_t *src, int dst_stride, int src_stride, int width,
                      int rows)
{
    // Strides and width arrive in 16-bit samples and are doubled into bytes.
    sxqk_mcpy_pic(dst, src, dst_stride * 2, src_stride * 2, width * 2, rows);
}

void sxqk_mcpy_blk(void *dst, const void *src, int dst_stride, int src_stride, int width, int rows)
{
    sxqk_mcpy_pic(dst, src, dst_stride, src_stride, width, rows);
}

void sxqk_mcpy_blk_16(uint16_t *dst, const uint16_t *src, int dst_stride, int src_stride, int width,
                      int rows)
{
    sxqk_mcpy_pic_16(dst, src, dst_stride, src_stride, width, rows);
}

int sxqk_vdata_set(sxqk_vdata *v, const void *src, int length, int value)
{
    if (!v || !src || length < 1)
        return SXQK_ERR_ARGUMENT;
    // Two zero bytes follow the data but are not counted in length.
    auto *d = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(length) + 2));
    if (!d)
        return SXQK_ERR_OUT_OF_MEMORY;
    std::memcpy(d, src, static_cast<size_t>(length));
    d[length] = 0;
    d[length + 1] = 0;
    // The old data is released only after the copy, so a failed allocation leaves v unchanged and
    // src may even point into v->data. That pointer must be null or come from malloc.
    std::free(v->data);
    v->data = d;
    v->length = length;
    v->value = value;
    return 0;
}

int sxqk_vdata_cpy(sxqk_vdata *dst, const sxqk_vdata *src)
{
    if (!dst || !src || src->length < 1 || !src->data)
        return SXQK_ERR_ARGUMENT;
    return sxqk_vdata_set(dst, src->data, src->length, src->value);
}

void sxqk_vdata_free(sxqk_vdata *v)
{
    if (!v)
        return;
    // Clearing the fields afterwards makes a second call harmless and lets sxqk_vdata_set use v
    // again.
    std::free(v->data);
    v->data = nullptr;
    v->length = 0;
    v->value = 0;
}

// Rounds down: 10 gives 3. Zero gives -1, and a negative x is taken as unsigned and gives 31.
int sxqk_floor_log2(int x)
{
    auto u = static_cast<uint32_t>(x);
    if (!u)
        return -1;
    return 31 - __builtin_clz(u);
}

int sxqk_ceil_log2(int x)
{
    auto u = static_cast<uint32_t>(x);
    if (!u)
        return -1;
    int f = 31 - __builtin_clz(u);
    // u & (u - 1) is 0 only for a power of two, so 8 gives 3 while 9 rounds up to 4.
    return (u & (u - 1)) ? f + 1 : f;
}

} // extern "C"
