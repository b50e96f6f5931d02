#include <vornscmn/scmn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// One heap block per allocation: 31 bytes of alignment slack, the pointer
// slot below the aligned address and one spare byte. With 4-byte pointers
// that is the family's n + 36 request.
namespace {

constexpr size_t kSlack = 31 + sizeof(void *) + 1;

void *alloc_aligned(int n, bool cleared = false)
{
    if (n < 0)
        return nullptr;
    const size_t bytes = static_cast<size_t>(n) + kSlack;
    auto *heap = static_cast<uint8_t *>(cleared ? std::calloc(1, bytes) : std::malloc(bytes));
    if (!heap)
        return nullptr;
    uintptr_t a = (reinterpret_cast<uintptr_t>(heap) + 31 + sizeof(void *)) & ~uintptr_t(31);
    auto *aligned = reinterpret_cast<uint8_t *>(a);
    std::memcpy(aligned - sizeof(void *), &heap, sizeof(void *));
    return aligned;
}

void free_aligned(void *p)
{
    if (!p)
        return;
    void *heap;
    std::memcpy(&heap, static_cast<uint8_t *>(p) - sizeof(void *), sizeof(void *));
    std::free(heap);
}

}  // namespace

extern "C" {

void *scmn_malloc_align32(int n) { return alloc_aligned(n); }
void scmn_mfree_align32(void *p) { free_aligned(p); }
void *scmn_calloc_align32(int n) { return alloc_aligned(n, true); }
void *scmn_malloc_fast_align32(int n) { return alloc_aligned(n); }
void scmn_mfree_fast_align32(void *p) { free_aligned(p); }

void scmn_blk_mcpy(void *dst, const void *src, int dst_stride, int src_stride, int row_bytes,
                   int rows)
{
    auto *d = static_cast<uint8_t *>(dst);
    auto *s = static_cast<const uint8_t *>(src);
    if (row_bytes <= 0)
        return;
    for (int y = 0; y < rows; y++) {
        std::memcpy(d, s, static_cast<size_t>(row_bytes));
        d += dst_stride;
        s += src_stride;
    }
}

}  // extern "C"
