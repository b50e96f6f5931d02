#include <vornscmn/scmn.h>

#include "bit_shift.h"

using scmn::low_mask;
using scmn::shl;
using scmn::shr;

// Least significant bit first: the next unread bit is bit 0 of cache and
// the valid bits fill it from the bottom.
extern "C" {

int scmn_bsr_le_flush(scmn_bsr *r, int n)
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
        c |= static_cast<uint32_t>(r->cur[i]) << (8 * i);
    r->cache = c;
    r->bits_left = 8 * k;
    r->cur += k;
    return 0;
}

void scmn_bsr_le_skip(scmn_bsr *r, int n)
{
    if (n >= 32) {
        r->cache = 0;
        r->bits_left = 0;
        return;
    }
    r->cache = shr(r->cache, n);
    r->bits_left -= n;
}

int scmn_bsr_le_read(scmn_bsr *r, int n)
{
    if (r->bits_left >= n) {
        const uint32_t v = r->cache & low_mask(n);
        scmn_bsr_le_skip(r, n);
        return static_cast<int>(v);
    }
    const uint32_t old = r->cache;
    const int b = r->bits_left < 0 ? 0 : r->bits_left;
    if (r->refill(r, 4) != 0)
        return -1;
    const uint32_t v = (old & low_mask(b)) | shl(r->cache & low_mask(n - b), b);
    scmn_bsr_le_skip(r, n - b);
    return static_cast<int>(v);
}

void scmn_bsr_le_skip_to_align8(scmn_bsr *r)
{
    const int n = r->bits_left & 7;
    r->cache = shr(r->cache, n);
    r->bits_left -= n;
}

}  // extern "C"
