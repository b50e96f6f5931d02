#include <vornscmn/scmn.h>

extern "C" {

void scmn_bsw_init(scmn_bsw *w, uint8_t *buf, int size, scmn_bsw_byte_fn byte_done)
{
    w->cur = buf;
    w->start = buf;
    w->bits_free = 8;
    w->last = buf + size - 1;
    w->size = size;
    w->byte_done = byte_done;
}

namespace {

inline void complete_byte(scmn_bsw *w)
{
    if (w->byte_done)
        w->byte_done(w);
    // The callback may have moved cur (to insert bytes); read it again.
    w->cur += 1;
    w->bits_free = 8;
}

}  // namespace

int scmn_bsw_write1(scmn_bsw *w, uint32_t bit)
{
    if (w->cur > w->last)
        return -1;
    *w->cur = static_cast<uint8_t>((*w->cur << 1) | (bit & 1));
    if (--w->bits_free == 0)
        complete_byte(w);
    return 0;
}

int scmn_bsw_write(scmn_bsw *w, uint32_t value, int n)
{
    if (w->cur > w->last)
        return -1;
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    uint32_t v = value << (32 - n);
    while (n > 0) {
        // A write that runs past the buffer stops at its end.
        if (w->cur > w->last)
            return -1;
        const int k = n < w->bits_free ? n : w->bits_free;
        const uint32_t bits = v >> (32 - k);
        *w->cur = static_cast<uint8_t>((static_cast<uint32_t>(*w->cur) << k) | bits);
        v = (k == 32) ? 0 : v << k;
        n -= k;
        w->bits_free -= k;
        if (w->bits_free == 0)
            complete_byte(w);
    }
    return 0;
}

}  // extern "C"
