// Reference-counted image, bit, audio and file-access buffers.
#include <mediathumb/sxqk.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Creates and manages buffers that share one life cycle: each is zero-allocated, starts with a
// count of 1, carries its own addref, getref and release pointers, and is freed when release
// brings the count to 0. An image keeps its planes in a single block: compute_layout works out the
// geometry, place_planes sets the pointers into the block and apply_options clears the margins.
// sxqk_imgb_rebirth runs the same three steps again on the existing block. sxqk_imgb_expand later
// fills the padding from the edge samples of the picture.
template <typename T> int obj_addref(T *o)
{
    if (!o)
        return SXQK_ERR_ARGUMENT;
    return sxqk_atomic_inc(&o->refcnt);
}

template <typename T> int obj_getref(T *o)
{
    if (!o)
        return SXQK_ERR_ARGUMENT;
    // The value is a snapshot; another thread may change the count as soon as it has been read.
    return __atomic_load_n(&o->refcnt, __ATOMIC_ACQUIRE);
}

// Default allocator for images and audio. An aux of 0 tells place_planes that the block has no
// second address to track.
void *own_alloc(size_t size, uintptr_t *aux)
{
    if (aux)
        *aux = 0;
    return sxqk_malloc_align32(size);
}

void own_free(void *p, uintptr_t) { sxqk_mfree_align32(p); }

void *plain_alloc(size_t size, uintptr_t *aux)
{
    if (aux)
        *aux = 0;
    // malloc(0) may return null, which the callers take as failure, so one byte is requested
    // instead.
    return std::malloc(size ? size : 1);
}

void plain_free(void *p, uintptr_t) { std::free(p); }

// Returns the references left. After a return of 0 the image no longer exists and must not be
// touched.
int imgb_release(sxqk_imgb *img)
{
    if (!img)
        return SXQK_ERR_ARGUMENT;
    int n = sxqk_atomic_dec(&img->refcnt);
    if (n > 0)
        return n;
    // All planes lie in the block that starts at base[0], so a single free_fn call covers them;
    // freeing the other base pointers would be wrong.
    if (img->base[0] && img->free_fn)
        img->free_fn(img->base[0], img->aux_base[0]);
    std::free(img);
    return 0;
}

int bitb_release(sxqk_bitb *b)
{
    if (!b)
        return SXQK_ERR_ARGUMENT;
    int n = sxqk_atomic_dec(&b->refcnt);
    if (n > 0)
        return n;
    // addr is null for a buffer created with no capacity, and then only the object itself is
    // freed.
    if (b->addr && b->free_fn)
        b->free_fn(b->addr, b->aux_addr);
    std::free(b);
    return 0;
}

int audb_release(sxqk_audb *a)
{
    if (!a)
        return SXQK_ERR_ARGUMENT;
    int n = sxqk_atomic_dec(&a->refcnt);
    if (n > 0)
        return n;
    // Unlike an image, every audio buffer is its own allocation. Slots that were never filled are
    // still null from calloc and are skipped.
    for (int i = 0; i < 8; i++)
        if (a->addr[i] && a->free_fn)
            a->free_fn(a->addr[i], a->aux_addr[i]);
    std::free(a);
    return 0;
}

int mfal_release(sxqk_mfal *m)
{
    if (!m)
        return SXQK_ERR_ARGUMENT;
    int n = sxqk_atomic_dec(&m->refcnt);
    if (n > 0)
        return n;
    std::free(m);
    return 0;
}

// Geometry of up to four planes: w and h are the visible size in samples, aw and ah the size after
// alignment, ph and pv the padding on each side. stride is in bytes and, like rows, includes the
// padding; total is the byte size of the whole block.
struct Layout {
    int planes;
    int w[4], h[4], aw[4], ah[4];
    uint32_t units[4];
    int stride[4], rows[4];
    int ph[4], pv[4];
    size_t total;
};

// sxqk_imgb_get_dimension packs the bytes per sample into the upper half, so 0x00020001 gives 2.
int unit_bytes(uint32_t u) { return static_cast<int>(u >> 16); }

// Plane geometry of a colour code; refuses sizes whose areas overflow.
int compute_layout(int width, int height, int colour, const uint32_t *align, const uint32_t *pad,
                   Layout *L)
{
    std::memset(L, 0, sizeof(*L));
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return SXQK_ERR_ARGUMENT;
    L->w[0] = width;
    L->h[0] = height;
    int r = sxqk_imgb_get_dimension(colour, L->w, L->h, &L->planes, L->units);
    if (r)
        return r;
    bool packed = colour >= 100;
    uint64_t total = 0;
    for (int i = 0; i < L->planes; i++) {
        // When given, align and pad need one entry per plane, each with the horizontal value in
        // the upper 16 bits and the vertical one in the lower 16.
        uint32_t a = align ? align[packed ? 0 : i] : 0;
        uint32_t p = pad ? pad[packed ? 0 : i] : 0;
        int ax = static_cast<int>(a >> 16), ay = static_cast<int>(a & 0xFFFF);
        L->ph[i] = static_cast<int>(p >> 16);
        L->pv[i] = static_cast<int>(p & 0xFFFF);
        // Rounds up to a multiple of ax: 1918 with ax = 16 becomes 1933 / 16 * 16 = 1920. Values 0
        // and 1 mean no alignment, which also avoids dividing by zero.
        L->aw[i] = ax > 1 ? (L->w[i] + ax - 1) / ax * ax : L->w[i];
        L->ah[i] = ay > 1 ? (L->h[i] + ay - 1) / ay * ay : L->h[i];
        int64_t bytes = unit_bytes(L->units[i]);
        // Padding counts on both sides: 1920 samples of one byte with ph = 64 give a stride of
        // 2048. The 64-bit arithmetic lets the limit checks see the true size before it is
        // narrowed to int.
        int64_t stride = (static_cast<int64_t>(L->aw[i]) + 2 * L->ph[i]) * bytes;
        int64_t rows = static_cast<int64_t>(L->ah[i]) + 2 * L->pv[i];
        if (stride > INT_MAX || rows > INT_MAX)
            return SXQK_ERR_OUT_OF_MEMORY;
        L->stride[i] = static_cast<int>(stride);
        L->rows[i] = static_cast<int>(rows);
        total += static_cast<uint64_t>(stride) * static_cast<uint64_t>(rows);
    }
    if (total > static_cast<uint64_t>(INT_MAX))
        return SXQK_ERR_OUT_OF_MEMORY;
    L->total = static_cast<size_t>(total);
    return 0;
}

void place_planes(sxqk_imgb *img, const Layout &L, uint8_t *block, uintptr_t aux)
{
    size_t off = 0;
    // All four slots are reset first, so an image reborn with fewer planes keeps no pointers from
    // its earlier layout.
    for (int i = 0; i < 4; i++) {
        img->base[i] = nullptr;
        img->addr[i] = nullptr;
        img->aux_base[i] = img->aux_addr[i] = 0;
        img->stride[i] = img->rows[i] = 0;
    }
    for (int i = 0; i < L.planes; i++) {
        // Distance from the plane's start to its first visible sample: pv full rows plus ph
        // samples. With pv = ph = 32, one byte per sample and a stride of 1984, that is 63488 + 32
        // = 63520.
        size_t inner = static_cast<size_t>(L.pv[i]) * static_cast<size_t>(L.stride[i]) +
                       static_cast<size_t>(L.ph[i]) * static_cast<size_t>(unit_bytes(L.units[i]));
        img->base[i] = block + off;
        img->addr[i] = block + off + inner;
        // The auxiliary addresses mirror the same offsets; 0 means that the allocator supplied
        // none.
        if (aux) {
            img->aux_base[i] = aux + off;
            img->aux_addr[i] = aux + off + inner;
        }
        img->stride[i] = L.stride[i];
        img->rows[i] = L.rows[i];
        off += static_cast<size_t>(L.stride[i]) * static_cast<size_t>(L.rows[i]);
    }
    img->aligned_width = L.aw[0];
    img->aligned_height = L.ah[0];
}

int apply_options(sxqk_imgb *img, unsigned flags, const Layout &L)
{
    if (!flags)
        return 0;
    uint32_t pads[4];
    // The padding goes back into one word per plane, the form sxqk_imgb_option unpacks.
    for (int i = 0; i < 4; i++)
        pads[i] = SXQK_HV(L.ph[i], L.pv[i]);
    return sxqk_imgb_option(img, flags, L.planes, L.w, L.h, L.aw, L.ah, pads, L.units);
}

} // namespace

extern "C" {

// Takes the first plane's size from w[0] and h[0] and writes the sizes of the other planes behind
// it, so both arrays need an entry for every plane of the colour code. planes and units may be
// null.
int sxqk_imgb_get_dimension(int colour, int *w, int *h, int *planes, uint32_t *units)
{
    if (!w || !h)
        return SXQK_ERR_ARGUMENT;
    int W = w[0], H = h[0];
    int n = 0, bytes = 1;
    int cw = 0, ch = 0;
    bool alpha = false;
    switch (colour) {
    case 10: n = 1; break;
    case 20: n = 1; bytes = 2; break;
    // Halves are rounded up so that an odd last column or row is still covered: 1919x1079 gives
    // 960x540.
    case 11: n = 3; cw = (W + 1) / 2; ch = (H + 1) / 2; break;
    case 12: n = 3; cw = (W + 1) / 2; ch = H; break;
    case 13: n = 3; cw = W; ch = H; break;
    case 18: n = 3; cw = W; ch = (H + 1) / 2; break;
    case 22: n = 3; cw = (W + 3) / 4; ch = H; break;
    case 41: n = 4; alpha = true; cw = (W + 1) / 2; ch = (H + 1) / 2; break;
    case 42: n = 4; alpha = true; cw = (W + 1) / 2; ch = H; break;
    case 43: n = 4; alpha = true; cw = W; ch = H; break;
    case 44: n = 4; alpha = true; cw = W; ch = (H + 1) / 2; break;
    case 60: case 63: n = 3; bytes = 2; cw = (W + 1) / 2; ch = (H + 1) / 2; break;
    case 61: case 64: n = 3; bytes = 2; cw = (W + 1) / 2; ch = H; break;
    default:
        // Codes from 100 up are single-plane formats, and the hundreds range alone decides the
        // bytes per unit.
        if (colour >= 100 && colour <= 299) { n = 1; bytes = 2; }
        else if ((colour >= 300 && colour <= 399) || (colour >= 500 && colour <= 599)) { n = 1; bytes = 4; }
        else if (colour >= 400 && colour <= 499) { n = 1; bytes = 3; }
        else return SXQK_ERR_IMAGE_FORMAT;
    }
    for (int i = 1; i < 3 && i < n; i++) {
        w[i] = cw;
        h[i] = ch;
    }
    // The fourth plane has the full size of the first, whatever the size of the two planes between
    // them.
    if (alpha) {
        w[3] = W;
        h[3] = H;
    }
    if (planes)
        *planes = n;
    if (units)
        for (int i = 0; i < n; i++)
            units[i] = (static_cast<uint32_t>(bytes) << 16) | 1u;
    return 0;
}

int sxqk_imgb_option(sxqk_imgb *img, unsigned flags, int planes, const int *w, const int *h,
                     const int *aw, const int *ah, const uint32_t *pad, const uint32_t *units)
{
    if (!img || img->colour < 10 || img->colour > 599)
        return SXQK_ERR_IMAGE_FORMAT;
    for (int i = 0; i < planes && i < 4; i++) {
        auto *a = static_cast<uint8_t *>(img->addr[i]);
        if (!a)
            continue;
        int b = unit_bytes(units[i]);
        int s = img->stride[i];
        if (flags & SXQK_IMGB_OPT_ZERO_ALIGN) {
            // Clears the strip between the visible and the aligned width on visible rows, then the
            // whole rows added by alignment. Without alignment the lengths are 0 and nothing is
            // written.
            for (int y = 0; y < h[i]; y++)
                std::memset(a + static_cast<ptrdiff_t>(y) * s + static_cast<ptrdiff_t>(w[i]) * b, 0,
                            static_cast<size_t>(aw[i] - w[i]) * b);
            for (int y = h[i]; y < ah[i]; y++)
                std::memset(a + static_cast<ptrdiff_t>(y) * s, 0, static_cast<size_t>(aw[i]) * b);
        }
        if (flags & SXQK_IMGB_OPT_ZERO_PAD) {
            int ph = static_cast<int>(pad[i] >> 16), pv = static_cast<int>(pad[i] & 0xFFFF);
            auto *base = static_cast<uint8_t *>(img->base[i]);
            // The top padding is pv full strides from base. The bottom padding starts at row ah,
            // moved back by ph samples to reach the real start of that row.
            std::memset(base, 0, static_cast<size_t>(pv) * s);
            std::memset(a + static_cast<ptrdiff_t>(ah[i]) * s - static_cast<ptrdiff_t>(ph) * b, 0,
                        static_cast<size_t>(pv) * s);
            // The rows between top and bottom still need their left and right margins cleared.
            for (int y = 0; y < ah[i]; y++) {
                uint8_t *row = a + static_cast<ptrdiff_t>(y) * s;
                std::memset(row - static_cast<ptrdiff_t>(ph) * b, 0, static_cast<size_t>(ph) * b);
                std::memset(row + static_cast<ptrdiff_t>(aw[i]) * b, 0, static_cast<size_t>(ph) * b);
            }
        }
    }
    return 0;
}

sxqk_imgb *sxqk_imgb_create(int width, int height, int colour, unsigned options,
                            const uint32_t *align, const uint32_t *pad, sxqk_alloc_fn alloc_fn,
                            sxqk_free_fn free_fn, int *err)
{
    // The locals are declared ahead of the first goto because C++ forbids jumping past an
    // initialised variable.
    int e = 0;
    sxqk_imgb *img = nullptr;
    Layout L;
    uintptr_t aux = 0;
    uint8_t *block = nullptr;
    // A custom allocator needs its matching free function, or release could not return the block.
    if (alloc_fn && !free_fn) {
        e = SXQK_ERR_ARGUMENT;
        goto fail;
    }
    if (!alloc_fn) {
        alloc_fn = own_alloc;
        free_fn = own_free;
    }
    img = static_cast<sxqk_imgb *>(std::calloc(1, sizeof(sxqk_imgb)));
    if (!img) {
        e = SXQK_ERR_OUT_OF_MEMORY;
        goto fail;
    }
    e = compute_layout(width, height, colour, align, pad, &L);
    if (e) {
        // Callers get a format error for a bad size as well as for an unknown colour code.
        if (e == SXQK_ERR_ARGUMENT)
            e = SXQK_ERR_IMAGE_FORMAT;
        goto fail;
    }
    block = static_cast<uint8_t *>(alloc_fn(L.total, &aux));
    if (!block) {
        e = SXQK_ERR_PICBUF;
        goto fail;
    }
    img->width = width;
    img->height = height;
    img->colour = colour;
    // Remembers the size of the block, which is the upper limit for every later sxqk_imgb_rebirth.
    img->total_size = L.total;
    img->alloc_fn = alloc_fn;
    img->free_fn = free_fn;
    place_planes(img, L, block, aux);
    apply_options(img, options, L);
    img->refcnt = 1;
    img->addref = obj_addref<sxqk_imgb>;
    img->getref = obj_getref<sxqk_imgb>;
    img->release = imgb_release;
    if (err)
        *err = 0;
    return img;
// No path leads here with a live block, so only the object is freed; free accepts the null img of
// the first check.
fail:
    std::free(img);
    if (err)
        *err = e;
    return nullptr;
}

// Gives an existing image a new size and format without allocating. On any error the old geometry
// stays in place.
int sxqk_imgb_rebirth(sxqk_imgb *img, int width, int height, int colour, unsigned options,
                      const uint32_t *align, const uint32_t *pad)
{
    if (!img)
        return SXQK_ERR_ARGUMENT;
    // Holds a reference while the fields are rewritten; each exit below has to release it again.
    img->addref(img);
    Layout L;
    int e = compute_layout(width, height, colour, align, pad, &L);
    if (e) {
        img->release(img);
        return e == SXQK_ERR_ARGUMENT ? SXQK_ERR_IMAGE_FORMAT : e;
    }
    // total_size is not lowered after a smaller rebirth, so the image can later grow back to its
    // first size.
    if (L.total > img->total_size) {
        img->release(img);
        return SXQK_ERR_OUT_OF_MEMORY;
    }
    img->width = width;
    img->height = height;
    img->crop_x = img->crop_y = 0;
    img->colour = colour;
    // base[0] is passed by value, so it survives place_planes clearing the array before filling
    // it.
    place_planes(img, L, static_cast<uint8_t *>(img->base[0]), img->aux_base[0]);
    apply_options(img, options, L);
    img->release(img);
    return 0;
}

// Fills width bytes in each row with the sample that src_col holds for that row; this is how the
// left and right margins are made.
void sxqk_imgb_expand_ver(const uint8_t *src_col, uint8_t *dst, int rows, int stride, int width)
{
    for (int y = 0; y < rows; y++)
        std::memset(dst + static_cast<ptrdiff_t>(y) * stride, src_col[static_cast<ptrdiff_t>(y) * stride],
                    static_cast<size_t>(width));
}

void sxqk_imgb_expand_ver_16(const uint16_t *src_col, uint16_t *dst, int rows, int stride, int width)
{
    // The stride is given in bytes, but the pointers advance in 16-bit samples: 4096 becomes 2048.
    int step = (stride + 1) / 2;
    for (int y = 0; y < rows; y++) {
        uint16_t v = src_col[static_cast<ptrdiff_t>(y) * step];
        uint16_t *d = dst + static_cast<ptrdiff_t>(y) * step;
        for (int x = 0; x < width; x++)
            d[x] = v;
    }
}

// Copies one row (len bytes, also the stride) into the rows that follow it.
void sxqk_imgb_expand_hor(const uint8_t *src_row, uint8_t *dst, int len, int rows)
{
    for (int y = 0; y < rows; y++)
        std::memcpy(dst + static_cast<ptrdiff_t>(y) * len, src_row, static_cast<size_t>(len));
}

int sxqk_imgb_expand(sxqk_imgb *img, const uint32_t *pad)
{
    if (!img || !pad)
        return SXQK_ERR_ARGUMENT;
    int c = img->colour;
    int bytes;
    if (c >= 10 && c <= 59 && c != 19 && c != 20)
        bytes = 1;
    else if (c == 19 || c == 20 || (c >= 60 && c <= 68))
        bytes = 2;
    else
        return SXQK_ERR_IMAGE_FORMAT;
    // Starts from the aligned size, so the edge that gets repeated is the aligned one and the
    // other planes are derived from it.
    int w[4] = {img->aligned_width}, h[4] = {img->aligned_height}, planes = 0;
    // sxqk_imgb_get_dimension does not know code 19, so its single plane is set up here.
    if (c == 19) {
        planes = 1;
    } else if (sxqk_imgb_get_dimension(c, w, h, &planes, nullptr)) {
        return SXQK_ERR_IMAGE_FORMAT;
    }
    for (int i = 0; i < planes; i++) {
        auto *a = static_cast<uint8_t *>(img->addr[i]);
        if (!a)
            continue;
        int ph = static_cast<int>(pad[i] >> 16), pv = static_cast<int>(pad[i] & 0xFFFF);
        int s = img->stride[i];
        // never reach outside the plane's area
        int area_w = s / bytes, area_h = img->rows[i];
        // The requested padding may differ from the one the image was created with, so it is
        // checked against the plane's real area. Planes handled earlier in the loop stay expanded
        // if this returns.
        if (w[i] + 2 * ph > area_w || h[i] + 2 * pv > area_h)
            return SXQK_ERR_ARGUMENT;
        if (bytes == 1) {
            sxqk_imgb_expand_ver(a, a - ph, h[i], s, ph);
            sxqk_imgb_expand_ver(a + w[i] - 1, a + w[i], h[i], s, ph);
        } else {
            auto *a16 = reinterpret_cast<uint16_t *>(a);
            sxqk_imgb_expand_ver_16(a16, a16 - ph, h[i], s, ph);
            sxqk_imgb_expand_ver_16(a16 + w[i] - 1, a16 + w[i], h[i], s, ph);
        }
        // The copied rows span the side margins as well, which fills the corners. The sides must
        // therefore be done before this step.
        size_t row_bytes = static_cast<size_t>(w[i] + 2 * ph) * bytes;
        uint8_t *first = a - static_cast<ptrdiff_t>(ph) * bytes;
        uint8_t *last = first + static_cast<ptrdiff_t>(h[i] - 1) * s;
        for (int y = 1; y <= pv; y++) {
            std::memcpy(first - static_cast<ptrdiff_t>(y) * s, first, row_bytes);
            std::memcpy(last + static_cast<ptrdiff_t>(y) * s, last, row_bytes);
        }
    }
    return 0;
}

sxqk_bitb *sxqk_bitb_create(int capacity, int mtype, int, sxqk_alloc_fn alloc_fn, sxqk_free_fn free_fn,
                            int *err)
{
    int e = 0;
    if (alloc_fn && !free_fn) {
        if (err)
            *err = SXQK_ERR_ARGUMENT;
        return nullptr;
    }
    if (!alloc_fn) {
        alloc_fn = plain_alloc;
        free_fn = plain_free;
    }
    auto *b = static_cast<sxqk_bitb *>(std::calloc(1, sizeof(sxqk_bitb)));
    if (!b) {
        e = SXQK_ERR_OUT_OF_MEMORY;
    } else if (capacity > 0) {
        b->addr = alloc_fn(static_cast<size_t>(capacity), &b->aux_addr);
        if (!b->addr) {
            std::free(b);
            b = nullptr;
            e = SXQK_ERR_BITB_DATA;
        }
    }
    if (!b) {
        if (err)
            *err = e;
        return nullptr;
    }
    b->mtype = mtype;
    b->alloc_fn = alloc_fn;
    b->free_fn = free_fn;
    b->refcnt = 1;
    b->addref = obj_addref<sxqk_bitb>;
    b->getref = obj_getref<sxqk_bitb>;
    b->release = bitb_release;
    if (err)
        *err = 0;
    return b;
}

sxqk_audb *sxqk_audb_create(int samples, int channels, int bits, int info, int layout, int,
                            sxqk_alloc_fn alloc_fn, sxqk_free_fn free_fn, int *err)
{
    int e = 0;
    // The limit of 8 channels matches the eight buffer slots that audb_release walks.
    if ((alloc_fn && !free_fn) || channels < 1 || channels > 8 || samples < 0 || bits < 1 || bits > 32) {
        if (err)
            *err = SXQK_ERR_ARGUMENT;
        return nullptr;
    }
    if (!alloc_fn) {
        alloc_fn = own_alloc;
        free_fn = own_free;
    }
    auto *a = static_cast<sxqk_audb *>(std::calloc(1, sizeof(sxqk_audb)));
    if (!a) {
        if (err)
            *err = SXQK_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    a->channels = channels;
    a->bits = bits;
    a->info = info;
    a->layout = layout;
    a->interleaved = layout >= 1 && layout <= 99;
    // Sample bits round up to whole bytes: 12 gives 2, and 20 or 24 gives 3.
    int bps = (bits + 7) / 8;
    int nbuf = a->interleaved ? 1 : channels;
    // Size of one buffer in bytes. For 1024 samples of 16 bits in 2 channels, interleaved data
    // takes one buffer of 4096 bytes, separate channels two of 2048.
    int64_t per = static_cast<int64_t>(samples) * bps * (a->interleaved ? channels : 1);
    if (per > INT_MAX) {
        std::free(a);
        if (err)
            *err = SXQK_ERR_ARGUMENT;
        return nullptr;
    }
    for (int i = 0; i < nbuf; i++) {
        a->samples[i] = samples;
        a->bytes[i] = static_cast<int>(per);
        a->addr[i] = alloc_fn(static_cast<size_t>(per), &a->aux_addr[i]);
        if (!a->addr[i]) {
            // Frees the buffers obtained before the failed one. The local free_fn is used because
            // the object's own pointer is not set yet.
            for (int j = 0; j < i; j++)
                free_fn(a->addr[j], a->aux_addr[j]);
            std::free(a);
            if (err)
                *err = SXQK_ERR_PICBUF;
            return nullptr;
        }
    }
    a->alloc_fn = alloc_fn;
    a->free_fn = free_fn;
    a->refcnt = 1;
    a->addref = obj_addref<sxqk_audb>;
    a->getref = obj_getref<sxqk_audb>;
    a->release = audb_release;
    if (err)
        *err = e;
    return a;
}

// Sets up only the counting interface; every other field stays zero from calloc, and the first
// argument is ignored.
sxqk_mfal *sxqk_mfal_create(int, int *err)
{
    auto *m = static_cast<sxqk_mfal *>(std::calloc(1, sizeof(sxqk_mfal)));
    if (!m) {
        if (err)
            *err = SXQK_ERR_OUT_OF_MEMORY;
        return nullptr;
    }
    m->refcnt = 1;
    m->addref = obj_addref<sxqk_mfal>;
    m->getref = obj_getref<sxqk_mfal>;
    m->release = mfal_release;
    if (err)
        *err = 0;
    return m;
}

} // extern "C"
