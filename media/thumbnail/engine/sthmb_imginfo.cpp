// Cover-picture type and size, the UTF-8 test of tag texts, and block
// reads of an open source.
#include <cstdlib>
#include <cstring>

#include <mediathumb/sthmb.h>

namespace {

uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le16(const uint8_t *p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// The cover's bytes, or false when the record holds none.
bool cover_bytes(const sthmb_cover *c, const uint8_t *&p, int64_t &n)
{
    if (!c || !c->addr || c->data_size <= 0) return false;
    p = c->addr;
    n = c->data_size;
    return true;
}

int32_t fail(sthmb_info_img *out, int32_t code)
{
    out->type = 699;
    out->width = out->height = out->flag = 0;
    return code;
}

} // namespace

extern "C" int32_t sthmb_get_img_info_jpg(const sthmb_cover *c, sthmb_info_img *out)
{
    if (!out) return -6;
    const uint8_t *p;
    int64_t n;
    if (!cover_bytes(c, p, n)) return fail(out, -6);
    int64_t pos = 0;
    while (pos + 9 <= n) {
        if (p[pos] != 0xFF) {
            ++pos;
        } else if (p[pos + 1] == 0xD8) {
            pos += 2;
        } else if (p[pos + 1] == 0xC0 || p[pos + 1] == 0xC2) {
            out->type = 501;
            out->height = int32_t(be16(p + pos + 5));
            out->width = int32_t(be16(p + pos + 7));
            out->flag = p[pos + 1] == 0xC2;
            return 0;
        } else {
            pos += 2 + be16(p + pos + 2);
        }
    }
    return fail(out, -6);
}

extern "C" int32_t sthmb_get_img_info_bmp(const sthmb_cover *c, sthmb_info_img *out)
{
    if (!out) return -6;
    const uint8_t *p;
    int64_t n;
    if (!cover_bytes(c, p, n) || n <= 34) return fail(out, -6);
    out->type = 500;
    out->width = int32_t(le32(p + 18));
    out->height = int32_t(le32(p + 22));
    out->flag = 0;
    return 0;
}

extern "C" int32_t sthmb_get_img_info_png(const sthmb_cover *c, sthmb_info_img *out)
{
    if (!out) return -6;
    const uint8_t *p;
    int64_t n;
    if (!cover_bytes(c, p, n) || n <= 32) return fail(out, -6);
    const int32_t w = int32_t(be32(p + 16)), h = int32_t(be32(p + 20));
    for (int64_t pos = 33; pos + 8 <= n; pos += 12 + int64_t(be32(p + pos))) {
        const uint8_t *type = p + pos + 4;
        const bool idat = !std::memcmp(type, "IDAT", 4), iend = !std::memcmp(type, "IEND", 4);
        if (idat || iend || !std::memcmp(type, "acTL", 4)) {
            out->type = 503;
            out->width = w;
            out->height = h;
            out->flag = !(idat || iend);
            return 0;
        }
    }
    return fail(out, -6);
}

extern "C" int32_t sthmb_get_img_info_gif(const sthmb_cover *c, sthmb_info_img *out)
{
    if (!out) return -6;
    const uint8_t *p;
    int64_t n;
    if (!cover_bytes(c, p, n) || n <= 25) return fail(out, -6);
    out->type = 502;
    out->width = int32_t(le16(p + 6));
    out->height = int32_t(le16(p + 8));
    out->flag = 0;
    return 0;
}

extern "C" int32_t sthmb_get_img_info(const sthmb_cover *c, sthmb_info_img *out)
{
    if (!out) return -6;
    if (!c) return fail(out, -6);
    switch (c->mt) {
    case 501: return sthmb_get_img_info_jpg(c, out);
    case 500: return sthmb_get_img_info_bmp(c, out);
    case 503: return sthmb_get_img_info_png(c, out);
    case 502: return sthmb_get_img_info_gif(c, out);
    default: return fail(out, -3);
    }
}

// Every byte of the text is examined: a sequence cut by the end of the
// text refuses it.
extern "C" int32_t sthmb_check_utf8(const uint8_t *t, int32_t n)
{
    if (!t || n <= 0) return 1;
    int32_t i = 0;
    while (i < n) {
        const uint8_t lead = t[i];
        int follow;
        if (lead < 0x80) follow = 0;
        else if (lead >= 0xC0 && lead <= 0xDF) follow = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) follow = 2;
        else return 0;
        if (n - i - 1 < follow) return 0;
        for (int k = 1; k <= follow; ++k)
            if ((t[i + k] & 0xC0) != 0x80) return 0;
        i += 1 + follow;
    }
    return 1;
}

extern "C" int32_t sthmb_read_blk(const scmn_mfal *table, void *file, const sthmb_blk *blk, void *dst)
{
    if (!table || !file || !blk || !dst || !table->seek || !table->read) return -6;
    if (blk->count < 0 || blk->count > INT32_MAX) return -6;
    if (table->seek(file, &blk->offset) != 0) return -6;
    if (blk->count == 0) return 0;
    return table->read(file, dst, int32_t(blk->count)) == int32_t(blk->count) ? 0 : -6;
}

extern "C" int32_t sthmb_file_to_bitb(const scmn_mfal *table, void *file, int32_t mt, sthmb_bitb *out)
{
    if (!table || !file || !out || !table->tell || !table->seek || !table->size || !table->read) return -6;
    int64_t saved = 0;
    if (table->tell(file, &saved) != 0) return -6;
    const int64_t zero = 0;
    int32_t rc = 0;
    int64_t size = 0;
    uint8_t *block = nullptr;
    if (saved != 0 && table->seek(file, &zero) != 0) {
        rc = -6;
    } else if (table->size(file, &size) != 0 || size < 0) {
        rc = -6;
    } else if (size >= (int64_t(1) << 31)) {
        rc = -2;
    } else if (!(block = static_cast<uint8_t *>(std::malloc(size_t(size ? size : 1))))) {
        rc = -2;
    } else {
        std::memset(out, 0, sizeof *out);
        out->addr = block;
        out->data_size = size;
        out->mt = mt;
        if (size > 0 && table->seek(file, &zero) == 0 && table->read(file, block, int32_t(size)) == int32_t(size)) {
            rc = 0;
        } else if (size == 0) {
            rc = 0;
        } else {
            std::free(block);
            out->addr = nullptr;
            rc = -6;
        }
    }
    table->seek(file, &saved);
    return rc;
}
