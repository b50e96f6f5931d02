#include <vornscmn/scmn.h>

#include "bit_shift.h"

using scmn::shl;
using scmn::shr;

extern "C" {

void scmn_bsr_init(scmn_bsr *r, const uint8_t *buf, int size, scmn_bsr_refill_fn refill)
{
    r->cache = 0;
    r->bits_left = 0;
    r->cur = buf;
    r->start = buf;
    r->last = buf + size - 1;
    r->size = size;
    r->refill = refill ? refill : scmn_bsr_flush;
}

int scmn_bsr_flush(scmn_bsr *r, int n)
{
    const intptr_t avail = r->last - r->cur + 1;
    const int k = (avail < n) ? static_cast<int>(avail) : n;
    if (k <= 0) {
        r->cache = 0;
        r->bits_left = 0;
        return -1;
    }
    uint32_t c = 0;
    for (int i = 0; i < k; i++)
        c |= static_cast<uint32_t>(r->cur[i]) << (24 - 8 * i);
    r->cache = c;
    r->bits_left = 8 * k;
    r->cur += k;
    return 0;
}

int scmn_bsr_read(scmn_bsr *r, int n)
{
    if (r->bits_left >= n) {
        const uint32_t v = shr(r->cache, 32 - n);
        r->cache = shl(r->cache, n);
        r->bits_left -= n;
        return static_cast<int>(v);
    }
    const uint32_t old = r->cache;
    const int b = r->bits_left < 0 ? 0 : r->bits_left;
    if (r->refill(r, 4) != 0)
        return -1;
    const int m = n - b;
    const uint32_t v = shr(old, 32 - n) | shr(r->cache, 32 - m);
    r->cache = shl(r->cache, m);
    r->bits_left -= m;
    return static_cast<int>(v);
}

int scmn_bsr_read1(scmn_bsr *r)
{
    if (r->bits_left == 0 && r->refill(r, 4) != 0)
        return -1;
    // Past an overrun there is no bit left to give: report the end rather
    // than an endless run of zeros, so prefix-code loops stop.
    if (r->bits_left <= 0)
        return -1;
    const int v = static_cast<int>(r->cache >> 31);
    r->cache <<= 1;
    r->bits_left -= 1;
    return v;
}

void scmn_bsr_skip(scmn_bsr *r, int n)
{
    if (r->bits_left >= n) {
        r->cache = shl(r->cache, n);
        r->bits_left -= n;
        return;
    }
    const int b = r->bits_left < 0 ? 0 : r->bits_left;
    if (r->refill(r, 4) != 0)
        return;
    const int m = n - b;
    r->cache = shl(r->cache, m);
    r->bits_left -= m;
}

uint32_t scmn_bsr_peek(scmn_bsr *r, int n)
{
    if (r->bits_left < n) {
        const int b = r->bits_left < 0 ? 0 : r->bits_left;
        int k = (32 - b) / 8;
        if (k > 4)
            k = 4;
        if (k >= 1) {
            const uint32_t old = b ? r->cache : 0;
            if (r->refill(r, k) == 0) {
                r->cache = old | shr(r->cache, b);
                r->bits_left += b;
            } else if (b > 0) {
                r->cache = old;
                r->bits_left = b;
            }
        }
    }
    uint32_t v = shr(r->cache, 32 - n);
    const int d = n - (r->bits_left < 0 ? 0 : r->bits_left);
    if (d > 0 && r->cur <= r->last) {
        // Borrow the missing low bits from the next unread byte.
        const int take = d > 8 ? 8 : d;
        v |= shl(static_cast<uint32_t>(*r->cur) >> (8 - take), d - take);
    }
    return v;
}

uint32_t scmn_bsr_skip_peek(scmn_bsr *r, int n, int m)
{
    if (r->bits_left >= n) {
        r->cache = shl(r->cache, n);
        r->bits_left -= n;
    } else {
        const int b = r->bits_left < 0 ? 0 : r->bits_left;
        if (r->refill(r, 4) != 0)
            return 0;
        const int k = n - b;
        r->cache = shl(r->cache, k);
        r->bits_left -= k;
    }
    if (r->bits_left >= m)
        return shr(r->cache, 32 - m);
    return scmn_bsr_peek(r, m);
}

void scmn_bsr_skip_to_align8(scmn_bsr *r)
{
    const int n = r->bits_left & 7;
    r->cache = shl(r->cache, n);
    r->bits_left -= n;
}

}  // extern "C"
