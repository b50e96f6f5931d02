// MP4 parser utilities: read buffer, container stack, byte-order converters,
// chunked element list.
#include "mp4_internal.h"

namespace {

bool rdbuf_store(smp4fd_rdbuf *b, int32_t size) {
    if (size > b->capacity || !b->block) {
        if (b->block && b->block != b->store) std::free(b->block);
        b->block = nullptr;
        b->capacity = 0;
        if (size <= 512) {
            b->block = b->store;
            b->capacity = 512;
        } else {
            b->block = static_cast<uint8_t *>(std::malloc(size_t(size)));
            if (!b->block) return false;
            b->capacity = size;
        }
    }
    b->cur = b->block;
    b->end = b->block + size;
    b->bit = 0;
    return true;
}

int32_t mblk_capacity(const smp4f_mblk *l) {
    return l->elem_size > 0 && l->elem_size <= SMP4F_MBLK_BLOCK_DATA ? SMP4F_MBLK_BLOCK_DATA / l->elem_size : 0;
}
uint8_t *mblk_elems(smp4f_mblk_block *b) { return reinterpret_cast<uint8_t *>(b + 1); }
void *mblk_at(const smp4f_mblk *l, smp4f_mblk_iter *it, smp4f_mblk_block *b, int32_t i) {
    if (!b || i < 0 || i >= b->count) {
        *it = smp4f_mblk_iter{};
        return nullptr;
    }
    it->block = b;
    it->index = i;
    it->elem = mblk_elems(b) + size_t(i) * size_t(l->elem_size);
    return it->elem;
}

} // namespace

extern "C" {

VORNFF_API int32_t smp4fd_rdbuf_init(smp4fd_rdbuf *b, int32_t size, const scmn_mfal *t, void *f, int32_t clear) {
    if (clear) std::memset(b, 0, sizeof *b);
    if (size < 0) size = 0;
    if (b->block != b->store && b->block && size > b->capacity) {
        std::free(b->block);
        b->block = nullptr;
    }
    if (!rdbuf_store(b, size)) {
        std::memset(b, 0, sizeof *b);
        return -5;
    }
    if (size && t->read(f, b->block, size) != size) {
        smp4fd_rdbuf_deinit(b);
        return 1;
    }
    return 0;
}

VORNFF_API int32_t smp4fd_rdbuf_meminit(smp4fd_rdbuf *b, int32_t size, const void *src) {
    if (size < 0) size = 0;
    if (!rdbuf_store(b, size)) return -1;
    if (size) std::memcpy(b->block, src, size_t(size));
    return 0;
}

VORNFF_API void smp4fd_rdbuf_deinit(smp4fd_rdbuf *b) {
    if (b->block && b->block != b->store) std::free(b->block);
    std::memset(b, 0, sizeof *b);
}

VORNFF_API int32_t smp4fd_rdbuf_eob(const smp4fd_rdbuf *b) { return b->cur >= b->end; }

VORNFF_API int32_t smp4fd_rdbuf_read(smp4fd_rdbuf *b, void *dst, uint32_t n) {
    if (uint64_t(b->end - b->cur) < n) return -1;
    if (dst && n) std::memcpy(dst, b->cur, n);
    b->cur += n;
    return 0;
}

VORNFF_API int32_t smp4fd_rdbuf_byte(smp4fd_rdbuf *b, uint8_t *out) { return smp4fd_rdbuf_read(b, out, 1); }
VORNFF_API int32_t smp4fd_rdbuf_int16(smp4fd_rdbuf *b, uint16_t *out) {
    uint8_t d[2];
    if (smp4fd_rdbuf_read(b, d, 2)) return -1;
    *out = mp4::be16(d);
    return 0;
}
VORNFF_API int32_t smp4fd_rdbuf_int24(smp4fd_rdbuf *b, uint32_t *out) {
    uint8_t d[3];
    if (smp4fd_rdbuf_read(b, d, 3)) return -1;
    *out = mp4::be24(d);
    return 0;
}
VORNFF_API int32_t smp4fd_rdbuf_int32(smp4fd_rdbuf *b, uint32_t *out) {
    uint8_t d[4];
    if (smp4fd_rdbuf_read(b, d, 4)) return -1;
    *out = mp4::be32(d);
    return 0;
}

VORNFF_API int32_t smp4fd_rdbuf_bits(smp4fd_rdbuf *b, int32_t n, uint32_t *out) {
    if (n < 1 || n > 32 || b->cur >= b->end) return -1;
    int64_t avail = int64_t(b->end - b->cur) * 8 - b->bit;
    if (n > avail) return -1;
    uint32_t v = 0;
    int32_t o = b->bit;
    for (int32_t i = 0; i < n; i++) {
        int32_t k = o + i;
        v = v << 1 | ((b->cur[k >> 3] >> (7 - (k & 7))) & 1);
    }
    b->cur += (o + n) / 8;
    b->bit = (o + n) % 8;
    if (out) *out = v;
    return 0;
}

VORNFF_API void smp4fd_cstack_init(smp4fd_cstack *s) { s->top = nullptr; }
VORNFF_API int32_t smp4fd_cstack_push(smp4fd_cstack *s, const smp4fd_cstack_node *node) {
    auto *n = static_cast<smp4fd_cstack_node *>(std::malloc(sizeof(smp4fd_cstack_node)));
    if (!n) return -1;
    *n = *node;
    n->next = s->top;
    s->top = n;
    return 0;
}
VORNFF_API smp4fd_cstack_node *smp4fd_cstack_top(smp4fd_cstack *s) { return s->top; }
VORNFF_API void smp4fd_cstack_pop(smp4fd_cstack *s) {
    smp4fd_cstack_node *n = s->top;
    if (!n) return;
    s->top = n->next;
    std::free(n);
}
VORNFF_API void smp4fd_cstack_deinit(smp4fd_cstack *s) {
    while (s->top) smp4fd_cstack_pop(s);
}

VORNFF_API void smp4f_conv_reverse(uint8_t *p, int32_t n) {
    for (int32_t i = 0, j = n - 1; i < j; i++, j--) {
        uint8_t t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}
VORNFF_API void smp4f_conv_int(uint8_t *p, int32_t n) {
    if (n < 1 || n > 12) return;
    uint8_t c[12];
    for (int32_t i = 0; i < n; i++) c[i] = p[n - 1 - i];
    std::memcpy(p, c, size_t(n));
}
VORNFF_API void smp4f_conv_u16(uint16_t *v) { smp4f_conv_reverse(reinterpret_cast<uint8_t *>(v), 2); }
VORNFF_API void smp4f_conv_u32(uint32_t *v) { smp4f_conv_reverse(reinterpret_cast<uint8_t *>(v), 4); }
VORNFF_API void smp4f_conv_u64(uint64_t *v) { smp4f_conv_reverse(reinterpret_cast<uint8_t *>(v), 8); }
VORNFF_API void smp4f_conv_buf_u16(uint16_t *a, int32_t n) {
    for (int32_t i = 0; i < n; i++) smp4f_conv_u16(a + i);
}
VORNFF_API void smp4f_conv_buf_u32(uint32_t *a, int32_t n) {
    for (int32_t i = 0; i < n; i++) smp4f_conv_u32(a + i);
}
VORNFF_API void smp4f_conv_buf_u64(uint64_t *a, int32_t n) {
    for (int32_t i = 0; i < n; i++) smp4f_conv_u64(a + i);
}
// An n-byte big-endian value at the start of *v becomes a host-order uint32.
VORNFF_API void smp4f_conv_u32_with_i(uint32_t *v, int32_t n) {
    if (n < 2 || n > 4) return;
    const auto *p = reinterpret_cast<const uint8_t *>(v);
    uint32_t r = 0;
    for (int32_t i = 0; i < n; i++) r = r << 8 | p[i];
    *v = r;
}

VORNFF_API void smp4f_mblk_ctor(smp4f_mblk *l, int32_t elem_size) {
    std::memset(l, 0, sizeof *l);
    l->elem_size = elem_size;
}

VORNFF_API int32_t smp4f_mblk_elem_add(smp4f_mblk *l, const void *elem) {
    int32_t cap = mblk_capacity(l);
    if (!cap || l->elem_count == INT32_MAX) return -1;
    smp4f_mblk_block *b = l->last;
    if (!b || b->count >= cap) {
        // the element area is 4084 bytes; the block header is 12 bytes on 32-bit targets
        b = static_cast<smp4f_mblk_block *>(std::malloc(sizeof(smp4f_mblk_block) + SMP4F_MBLK_BLOCK_DATA));
        if (!b) return -1; // the list stays as it was
        b->next = nullptr;
        b->prev = l->last;
        b->count = 0;
        if (l->last) l->last->next = b;
        else l->first = b;
        l->last = b;
        l->block_count++;
        // an index built before no longer covers every block
        std::free(l->index);
        l->index = nullptr;
    }
    std::memcpy(mblk_elems(b) + size_t(b->count) * size_t(l->elem_size), elem, size_t(l->elem_size));
    b->count++;
    l->elem_count++;
    return 0;
}

VORNFF_API int32_t smp4f_mblk_upd_meta(smp4f_mblk *l, int64_t (*key)(const void *elem)) {
    if (l->index) return -1;
    if (l->block_count < 2) return 0;
    auto *ix = static_cast<smp4f_mblk_key *>(std::malloc(sizeof(smp4f_mblk_key) * size_t(l->block_count)));
    if (!ix) return -1;
    int32_t i = 0;
    for (smp4f_mblk_block *b = l->first; b && i < l->block_count; b = b->next, i++) {
        ix[i].block = b;
        ix[i].key = key(mblk_elems(b));
    }
    l->index = ix;
    return 0;
}

VORNFF_API void *smp4f_mblk_elem_find(const smp4f_mblk *l, int64_t key,
                                      int32_t (*compare)(int64_t key, const void *elem)) {
    smp4f_mblk_block *b = nullptr;
    if (!l->index) {
        b = l->first;
    } else {
        int32_t lo = 0, hi = l->block_count - 1;
        while (lo <= hi) {
            int32_t mid = lo + (hi - lo) / 2;
            int64_t k = l->index[mid].key;
            if (key < k) {
                hi = mid - 1;
            } else if (key == k || mid == l->block_count - 1 || key < l->index[mid + 1].key) {
                b = l->index[mid].block;
                break;
            } else {
                lo = mid + 1;
            }
        }
    }
    if (!b || b->count <= 0) return nullptr;
    int32_t lo = 0, hi = b->count - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        uint8_t *e = mblk_elems(b) + size_t(mid) * size_t(l->elem_size);
        int32_t c = compare(key, e);
        if (c == 0) return e;
        if (c > 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return nullptr;
}

VORNFF_API void *smp4f_mblk_elem_first(const smp4f_mblk *l, smp4f_mblk_iter *it) {
    return mblk_at(l, it, l->first, 0);
}
VORNFF_API void *smp4f_mblk_elem_next(const smp4f_mblk *l, smp4f_mblk_iter *it) {
    smp4f_mblk_block *b = it->block;
    if (!b) return mblk_at(l, it, nullptr, 0);
    if (it->index + 1 < b->count) return mblk_at(l, it, b, it->index + 1);
    return mblk_at(l, it, b->next, 0);
}
VORNFF_API void *smp4f_mblk_elem_last(const smp4f_mblk *l, smp4f_mblk_iter *it) {
    return mblk_at(l, it, l->last, l->last ? l->last->count - 1 : 0);
}
VORNFF_API void *smp4f_mblk_elem_prev(const smp4f_mblk *l, smp4f_mblk_iter *it) {
    smp4f_mblk_block *b = it->block;
    if (!b) return mblk_at(l, it, nullptr, 0);
    if (it->index > 0) return mblk_at(l, it, b, it->index - 1);
    return mblk_at(l, it, b->prev, b->prev ? b->prev->count - 1 : 0);
}

VORNFF_API int32_t smp4f_mblk_dump(const smp4f_mblk *l, int32_t (*writer)(void *user, const void *bytes, int32_t length),
                                   void *user) {
    int32_t taken = 0;
    if (l->elem_size <= 0) return 0;
    for (smp4f_mblk_block *b = l->first; b; b = b->next) {
        int32_t n = b->count * l->elem_size;
        int32_t w = writer(user, mblk_elems(b), n);
        if (w < 0) w = 0;
        if (w > n) w = n;
        taken += w / l->elem_size;
        if (w < n) break;
    }
    return taken;
}

VORNFF_API int64_t smp4f_mblk_datasize(const smp4f_mblk *l) { return int64_t(l->elem_count) * l->elem_size; }

VORNFF_API void smp4f_mblk_dtor(smp4f_mblk *l) {
    for (smp4f_mblk_block *b = l->first; b;) {
        smp4f_mblk_block *n = b->next;
        std::free(b);
        b = n;
    }
    std::free(l->index);
    std::memset(l, 0, sizeof *l);
}

} // extern "C"
