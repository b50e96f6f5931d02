// The decoder's reader layer: emulation-prevention removal while loading,
// start-code detection, RBSP helpers and substream copies.
#include "arac_ctx.h"

#include <cstdlib>
#include <cstring>

namespace {
inline int cached_bytes(const sxqk_bsr *bs) { return bs->leftbits > 0 ? (bs->leftbits + 7) / 8 : 0; }
} // namespace

extern "C" {

int aracd_bsr_flush(sxqk_bsr *bs, int n)
{
    auto *r = reinterpret_cast<aracd_bsr *>(bs);
    const uint8_t *p = bs->cur;
    if (bs->end - p + 1 < 1) {
        bs->code = 0;
        bs->leftbits = 0;
        return ARACD_ERR_NO_DATA;
    }
    uint32_t code = 0;
    int loaded = 0;
    while (loaded < n && p <= bs->end) {
        uint8_t b = *p;
        if (b == 0x03 && r->zero_run >= 2) {
            r->zero_run = 0;
            p++;
            continue;
        }
        if (b == 0x00 && bs->end - p >= 5 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1))) {
            bs->end = p - 1;
            break;
        }
        code |= static_cast<uint32_t>(b) << (24 - 8 * loaded);
        loaded++;
        r->zero_run = b == 0 ? r->zero_run + 1 : 0;
        p++;
    }
    bs->cur = p;
    if (!loaded) {
        bs->code = 0;
        bs->leftbits = 0;
        return ARACD_ERR_NO_DATA;
    }
    bs->code = code;
    bs->leftbits = 8 * loaded;
    return 0;
}

const uint8_t *aracd_bsr_get_byte_pos(const aracd_bsr *r)
{
    const sxqk_bsr *bs = &r->bs;
    const uint8_t *p = bs->cur - cached_bytes(bs);
    const uint8_t *w = bs->cur;
    while (w > p) {
        if (w - 3 >= bs->beg && w[-3] == 0 && w[-2] == 0 && w[-1] == 3) {
            p--;
            w -= 3;
        } else {
            w--;
        }
    }
    return p;
}

static int last_byte_test(const sxqk_bsr *bs)
{
    return (bs->leftbits <= 8 && bs->code == 0x80000000u) ? 0 : 1;
}

int aracd_bsr_is_more_rbsp_data(aracd_bsr *r)
{
    sxqk_bsr *bs = &r->bs;
    if (bs->leftbits < 0)
        return 0;
    const uint8_t *p = bs->cur - cached_bytes(bs);
    if (bs->end - p > 6 && p[1] == 0 && p[2] == 0 &&
        (p[3] == 1 || (p[3] == 0 && (p[4] == 1 || (p[4] == 0 && p[5] == 1))))) {
        if (bs->leftbits == 0) {
            sxqk_bsr_peek(bs, 1);
            if (bs->leftbits <= 0)
                return 0;
        }
        return last_byte_test(bs);
    }
    if (bs->leftbits == 0)
        sxqk_bsr_peek(bs, 1);
    if (bs->cur <= bs->end)
        return 1;
    if (bs->leftbits <= 0)
        return 0;
    return last_byte_test(bs);
}

int aracd_bsr_annexb_to_ebsp(aracd_bsr *r)
{
    sxqk_bsr *bs = &r->bs;
    if (bs->size <= 3)
        return ARACD_ERR_NO_DATA;
    for (const uint8_t *q = bs->cur; q + 2 <= bs->end; q++) {
        if (q[0] == 0 && q[1] == 0 && q[2] == 1) {
            bs->cur = q + 3;
            return 0;
        }
    }
    return ARACD_ERR_NO_DATA;
}

int aracd_bsr_byte_alignment(aracd_bsr *r)
{
    if (sxqk_bsr_read1(&r->bs) != 1)
        return ARACD_ERR_BITSTREAM;
    int n = 0;
    uint32_t v = sxqk_bsr_read_align8(&r->bs, &n);
    return v ? ARACD_ERR_BITSTREAM : 0;
}

// The CABAC engine hands its read-ahead back to the reader; until the
// engine exists there is nothing to return.
void aracd_cabac_flush(aracd_bsr *) {}

int aracd_bsr_rbsp_slice_segment_trailing_bits(aracd_bsr *r)
{
    aracd_cabac_flush(r);
    return aracd_bsr_byte_alignment(r) ? ARACD_ERR_BITSTREAM : 0;
}

int aracd_bsr_clone(aracd_bsr *dst, const aracd_bsr *src)
{
    *dst = *src;
    dst->cabac = nullptr;
    auto *c = static_cast<aracd_cabac *>(std::malloc(sizeof(aracd_cabac)));
    if (!c)
        return ARACD_ERR_OUT_OF_MEMORY;
    if (src->cabac)
        std::memcpy(c, src->cabac, sizeof(*c));
    else
        std::memset(c, 0, sizeof(*c));
    dst->cabac = c;
    return 0;
}

void aracd_bsr_cpy(aracd_bsr *dst, const aracd_bsr *src)
{
    dst->bs.code = src->bs.code;
    dst->bs.leftbits = src->bs.leftbits;
    dst->bs.cur = src->bs.cur;
    dst->bs.end = src->bs.end;
    dst->bs.beg = src->bs.beg;
    if (dst->cabac && src->cabac)
        std::memcpy(dst->cabac, src->cabac, sizeof(aracd_cabac));
}

} // extern "C"
