// The picture decoder: a "ZPKH" header chunk, then a PNG chunk of that
// size, decoded with libpng into RGBA and handed out in bands of rows by
// the caller's workers.
#include <koru/koru.h>

#ifdef KORU_HAVE_PNG
#include <png.h>
#endif

#include <cstdlib>
#include <cstring>
#include <new>

struct korud {
    korud_mtal *table = nullptr;
    void *workers[KORUD_MAX_WORKERS] = {};
    int worker_count = 0;
    int chunks = 0;  // 0 expecting the header, 1 the picture, 2 decoded
    uint32_t width = 0, height = 0;
    uint8_t *rgba = nullptr;  // width x height x 4
};

namespace {

uint32_t u32le(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int decode_header(korud *d, const uint8_t *data, size_t size)
{
    if (size != 12 || std::memcmp(data, "ZPKH", 4) != 0)
        return KORU_ERR_HEADER;
    const uint32_t w = u32le(data + 4), h = u32le(data + 8);
    if (w == 0 || h == 0 || w > KORUD_MAX_SIDE || h > KORUD_MAX_SIDE || uint64_t(w) * h > KORUD_MAX_PIXELS)
        return KORU_ERR_HEADER;
    d->width = w;
    d->height = h;
    return KORU_OK;
}

#ifdef KORU_HAVE_PNG
struct MemoryReader {
    const uint8_t *data;
    size_t size, offset;
};

void read_memory(png_structp png, png_bytep out, png_size_t length)
{
    auto *r = static_cast<MemoryReader *>(png_get_io_ptr(png));
    if (length > r->size - r->offset)
        png_error(png, "truncated");
    std::memcpy(out, r->data + r->offset, length);
    r->offset += length;
}

void png_error_jump(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_warning_silent(png_structp, png_const_charp) {}

// Kept free of objects with destructors: libpng leaves it by longjmp.
int read_png(png_structp png, png_infop info, korud *d)
{
    uint8_t *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        std::free(pixels);
        return KORU_ERR_PICTURE;
    }
    png_set_user_limits(png, KORUD_MAX_SIDE, KORUD_MAX_SIDE);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != d->width || png_get_image_height(png, info) != d->height)
        return KORU_ERR_PICTURE;
    // Every PNG form as 8-bit R, G, B, A.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t row_bytes = size_t(d->width) * 4;
    if (png_get_rowbytes(png, info) != row_bytes)
        return KORU_ERR_PICTURE;
    pixels = static_cast<uint8_t *>(std::malloc(row_bytes * d->height));
    if (!pixels)
        return KORU_ERR_MEMORY;
    rows = static_cast<png_bytep *>(png_malloc(png, sizeof(png_bytep) * d->height));
    for (uint32_t y = 0; y < d->height; ++y)
        rows[y] = pixels + row_bytes * y;
    png_read_image(png, rows);
    png_free(png, rows);
    rows = nullptr;
    d->rgba = pixels;
    return KORU_OK;
}
#endif

int decode_picture(korud *d, const uint8_t *data, size_t size)
{
#ifdef KORU_HAVE_PNG
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0)
        return KORU_ERR_PICTURE;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_jump, png_warning_silent);
    if (!png)
        return KORU_ERR_MEMORY;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return KORU_ERR_MEMORY;
    }
    MemoryReader reader{data, size, 0};
    png_set_read_fn(png, &reader, read_memory);
    const int result = read_png(png, info, d);
    png_destroy_read_struct(&png, &info, nullptr);
    return result;
#else
    (void)d, (void)data, (void)size;
    return KORU_ERR_UNSUPPORTED;
#endif
}

struct Band {
    const korud *decoder;
    uint8_t *out;
    size_t stride;
    uint32_t first, last;  // rows [first, last)
};

int copy_band(void *argument)
{
    const Band *b = static_cast<const Band *>(argument);
    const size_t row_bytes = size_t(b->decoder->width) * 4;
    for (uint32_t y = b->first; y < b->last; ++y)
        std::memcpy(b->out + b->stride * y, b->decoder->rgba + row_bytes * y, row_bytes);
    return int(b->last - b->first);
}

void end_workers(korud *d)
{
    for (int i = d->worker_count - 1; i >= 0; --i)
        d->table->destroy(d->workers[i]);
    d->worker_count = 0;
}

}  // namespace

extern "C" {

int koru_init(void)
{
    return KORU_OK;
}

korud *korud_create(const korud_cdsc *desc, int *error)
{
    int dummy;
    int *err = error ? error : &dummy;
    *err = KORU_ERR_ARGUMENT;
    if (!desc || desc->magic != 1 || !desc->mtal)
        return nullptr;
    auto *table = static_cast<korud_mtal *>(desc->mtal);
    if (!table->create || !table->run || !table->wait || !table->destroy || table->worker_count < 1 ||
        table->worker_count > KORUD_MAX_WORKERS)
        return nullptr;
    auto *d = new (std::nothrow) korud;
    if (!d) {
        *err = KORU_ERR_MEMORY;
        return nullptr;
    }
    d->table = table;
    for (int i = 0; i < table->worker_count; ++i) {
        void *w = table->create(table, i);
        if (!w) {
            end_workers(d);
            delete d;
            *err = KORU_ERR_WORKER;
            return nullptr;
        }
        d->workers[d->worker_count++] = w;
    }
    *err = KORU_OK;
    return d;
}

int korud_decode(korud *d, const korud_bitb *bitb, korud_stat *stat)
{
    if (!d || !bitb || (!bitb->addr && bitb->size != 0) || bitb->size < 0)
        return KORU_ERR_ARGUMENT;
    const auto *data = static_cast<const uint8_t *>(bitb->addr);
    int result;
    if (d->chunks == 0)
        result = decode_header(d, data, size_t(bitb->size));
    else if (d->chunks == 1)
        result = decode_picture(d, data, size_t(bitb->size));
    else
        result = KORU_ERR_STATE;
    if (result == KORU_OK)
        d->chunks++;
    if (stat)
        stat->chunks_read = d->chunks;
    return result;
}

int korud_config(korud *d, int id, void *value, int *size)
{
    if (!d || !value || !size || *size != 4 || d->chunks < 1)
        return KORU_ERR_ARGUMENT;
    int32_t v;
    if (id == KORUD_CONFIG_WIDTH)
        v = int32_t(d->width);
    else if (id == KORUD_CONFIG_HEIGHT)
        v = int32_t(d->height);
    else
        return KORU_ERR_ARGUMENT;
    std::memcpy(value, &v, 4);
    return KORU_OK;
}

int korud_clone(korud *d, const korud_image *image)
{
    if (!d || !image || d->chunks != 2 || !image->pixels)
        return KORU_ERR_ARGUMENT;
    if (image->colour != KORUD_COLOUR_RGBA8888 || image->width != int32_t(d->width) ||
        image->height != int32_t(d->height) || image->height_again != image->height ||
        image->stride < image->width * 4)
        return KORU_ERR_ARGUMENT;
    Band bands[KORUD_MAX_WORKERS];
    const uint32_t per = (d->height + uint32_t(d->worker_count) - 1) / uint32_t(d->worker_count);
    for (int i = 0; i < d->worker_count; ++i) {
        const uint32_t first = per * uint32_t(i) < d->height ? per * uint32_t(i) : d->height;
        const uint32_t last = first + per < d->height ? first + per : d->height;
        bands[i] = Band{d, static_cast<uint8_t *>(image->pixels), size_t(image->stride), first, last};
        if (d->table->run(d->workers[i], copy_band, &bands[i]) != 0) {
            for (int j = 0; j < i; ++j)
                d->table->wait(d->workers[j], nullptr);
            return KORU_ERR_WORKER;
        }
    }
    uint32_t rows = 0;
    int failed = 0;
    for (int i = 0; i < d->worker_count; ++i) {
        int r = 0;
        if (d->table->wait(d->workers[i], &r) != 0)
            failed = 1;
        rows += uint32_t(r);
    }
    return failed || rows != d->height ? KORU_ERR_WORKER : KORU_OK;
}

void korud_delete(korud *d)
{
    if (!d)
        return;
    end_workers(d);
    std::free(d->rgba);
    delete d;
}

}  // extern "C"
