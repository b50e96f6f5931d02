// MSB-first bit reader with a 32-bit cache and a replaceable refill.
#include <mediathumb/sxqk.h>

#include <climits>

namespace {

// Hands out bits from a byte buffer, most significant first, through a 32-bit cache whose unread
// bits sit left-aligned in code and are counted by leftbits. Reads and skips take from the cache
// and call refill when it runs short; refill replaces the cache, so leftover bits have to be saved
// first. Peeking tops up the cache without consuming anything, and the ue, se, te, un and tu
// readers are built on the plain reads. Call sxqk_bsr_init before any other function here.
inline uint32_t top(uint32_t code, int n) { return n >= 32 ? code : (n <= 0 ? 0 : code >> (32 - n)); }
// Shifting a 32-bit value by 32 is undefined in C++, so a full drain yields 0 explicitly.
inline uint32_t shl(uint32_t code, int n) { return n >= 32 ? 0 : code << n; }

} // namespace

extern "C" {

sxqk_bsr *sxqk_bsr_init(sxqk_bsr *bs, const uint8_t *data, int size, sxqk_bsr_refill fn)
{
    bs->cur = bs->beg = data;
    // end is the last byte itself, not one past it, so the bytes left are end - cur + 1 and an
    // empty buffer gives 0.
    bs->end = data + size - 1;
    bs->size = size;
    bs->code = 0;
    bs->leftbits = 0;
    bs->refill = fn ? fn : sxqk_bsr_flush;
    return bs;
}

// Loads up to n bytes (at most 4) and overwrites the cache. With two bytes AB CD left and n = 4,
// code becomes 0xABCD0000 and leftbits 16. At the end of data it clears the cache and returns -1.
int sxqk_bsr_flush(sxqk_bsr *bs, int n)
{
    ptrdiff_t avail = bs->end - bs->cur + 1;
    int k = avail < n ? static_cast<int>(avail) : n;
    if (k < 1) {
        bs->code = 0;
        bs->leftbits = 0;
        return -1;
    }
    uint32_t c = 0;
    for (int i = 0; i < k; i++)
        c |= static_cast<uint32_t>(bs->cur[i]) << (24 - 8 * i);
    bs->code = c;
    bs->leftbits = 8 * k;
    bs->cur += k;
    return 0;
}

uint32_t sxqk_bsr_read(sxqk_bsr *bs, int n)
{
    if (n <= 0)
        return 0;
    if (bs->leftbits >= n) {
        uint32_t r = top(bs->code, n);
        bs->code = shl(bs->code, n);
        bs->leftbits -= n;
        return r;
    }
    int have = bs->leftbits > 0 ? bs->leftbits : 0;
    // The leftover bits must be taken before refill overwrites code. With 3 bits cached and n =
    // 10, hi holds 3 bits, need is 7, and the result is hi << 7 | lo.
    uint32_t hi = top(bs->code, have);
    int need = n - have;
    if (bs->refill(bs, 4) < 0)
        return 0xFFFFFFFFu;
    uint32_t lo = top(bs->code, need);
    bs->code = shl(bs->code, need);
    bs->leftbits -= need; // below 0 when the data ran short
    return shl(hi, need) | lo;
}

// Returns the bit, or -1 when no data is left, so callers can tell failure from 0 and 1.
int sxqk_bsr_read1(sxqk_bsr *bs)
{
    if (bs->leftbits >= 1) {
        int r = static_cast<int>(bs->code >> 31);
        bs->code <<= 1;
        bs->leftbits--;
        return r;
    }
    if (bs->refill(bs, 4) < 0)
        return -1;
    int r = static_cast<int>(bs->code >> 31);
    bs->code <<= 1;
    bs->leftbits--;
    return r;
}

void sxqk_bsr_skip(sxqk_bsr *bs, int n)
{
    if (n <= 0)
        return;
    if (bs->leftbits >= n) {
        bs->code = shl(bs->code, n);
        bs->leftbits -= n;
        return;
    }
    int need = n - (bs->leftbits > 0 ? bs->leftbits : 0);
    if (bs->refill(bs, 4) < 0)
        return;
    bs->code = shl(bs->code, need);
    bs->leftbits -= need;
}

// Returns the next n bits without consuming them; bits past the end of the data read as 0.
uint32_t sxqk_bsr_peek(sxqk_bsr *bs, int n)
{
    if (bs->leftbits < 0)
        bs->leftbits = 0;
    if (bs->leftbits < n) {
        // Only whole bytes that fit beside the cached bits are fetched: 5 cached bits leave room
        // for 3 bytes, giving 29.
        int nb = (32 - bs->leftbits) / 8;
        if (nb > 0) {
            uint32_t old = bs->code;
            int oldbits = bs->leftbits;
            if (bs->refill(bs, nb) >= 0) {
                // The OR works because the unused low bits of code are kept 0 by shl and
                // sxqk_bsr_flush.
                bs->code = old | (oldbits ? (bs->code >> oldbits) : bs->code);
                bs->leftbits += oldbits;
            } else {
                // A failed sxqk_bsr_flush clears the cache, so the saved bits are put back.
                bs->code = old;
                bs->leftbits = oldbits;
            }
        }
    }
    uint32_t c = bs->code;
    // Fills the last gap from the next byte without moving cur, so a later refill still delivers
    // it. With 29 bits cached and n = 32, b >> 5 supplies the missing 3.
    if (bs->leftbits < n && bs->leftbits < 32 && bs->cur <= bs->end) {
        uint32_t b = *bs->cur;
        int lb = bs->leftbits;
        c |= lb <= 24 ? (b << (24 - lb)) : (b >> (lb - 24));
    }
    return top(c, n);
}

uint32_t sxqk_bsr_skip_peek(sxqk_bsr *bs, int n, int m)
{
    if (n > 0) {
        if (bs->leftbits >= n) {
            bs->code = shl(bs->code, n);
            bs->leftbits -= n;
        } else {
            int need = n - (bs->leftbits > 0 ? bs->leftbits : 0);
            if (bs->refill(bs, 4) < 0)
                return 0;
            bs->code = shl(bs->code, need);
            bs->leftbits -= need;
        }
    }
    return sxqk_bsr_peek(bs, m);
}

void sxqk_bsr_skip_align8(sxqk_bsr *bs)
{
    if (bs->leftbits <= 0)
        return;
    // The cache is filled with whole bytes, so leftbits modulo 8 is the distance to the next byte
    // boundary: 13 cached bits drop 5 and keep 8.
    int n = bs->leftbits & 7;
    bs->code = shl(bs->code, n);
    bs->leftbits -= n;
}

uint32_t sxqk_bsr_read_align8(sxqk_bsr *bs, int *nbits)
{
    int n = bs->leftbits > 0 ? (bs->leftbits & 7) : 0;
    uint32_t r = top(bs->code, n);
    bs->code = shl(bs->code, n);
    bs->leftbits -= n;
    if (nbits)
        *nbits = n;
    return r;
}

int sxqk_bsr_clz_in_code(uint32_t code) { return code ? __builtin_clz(code) : 32; }

// ue(v). Prefixes of 32 zero bits or more are refused (-2, the value a
// failed read gives), so corrupt data can neither hang nor shift by 32.
int sxqk_bsr_read_ue(sxqk_bsr *bs)
{
    if (bs->leftbits > 0 && (bs->code & 0x80000000u)) {
        bs->code <<= 1;
        bs->leftbits--;
        return 0;
    }
    int z0 = 0;
    if (bs->code == 0) {
        // The cached bits are all zeros of the prefix; they are counted here because the refill
        // discards them.
        z0 = bs->leftbits > 0 ? bs->leftbits : 0;
        bs->refill(bs, 4);
    }
    int z = z0 + sxqk_bsr_clz_in_code(bs->code);
    if (z >= 32 || (bs->code == 0 && bs->leftbits <= 0))
        return -2;
    // Bits still to read: the z - z0 zeros not yet dropped, the marker 1 and z info bits. For
    // 00101, z = 2 and n = 5, v = 5 and the result is 4.
    int n = z + (z - z0) + 1;
    uint32_t v;
    if (n <= 32) {
        v = sxqk_bsr_read(bs, n);
        if (v == 0xFFFFFFFFu) // failed refill (never a valid code here)
            return -2;
    } else {
        // More than 32 bits cannot come from one read, so the prefix with its 1 is read first,
        // then the info bits. With z = 16 and z0 = 0, that is 17 bits and then 16.
        if (sxqk_bsr_read(bs, z - z0 + 1) != 1)
            return -2;
        uint32_t info = sxqk_bsr_read(bs, z);
        if (info == 0xFFFFFFFFu)
            return -2;
        v = (1u << z) | info;
    }
    uint64_t r = static_cast<uint64_t>(v) - 1;
    return r > INT_MAX ? INT_MAX : static_cast<int>(r);
}

int sxqk_bsr_read_se(sxqk_bsr *bs)
{
    int64_t k = sxqk_bsr_read_ue(bs);
    // Maps 1, 2, 3, 4 to 1, -1, 2, -2; the 64-bit type keeps k + 1 from overflowing at INT_MAX.
    int64_t v = (k & 1) ? (k + 1) / 2 : -(k / 2);
    return static_cast<int>(v);
}

int sxqk_bsr_read_te(sxqk_bsr *bs, int range)
{
    if (range <= 0)
        return 0;
    // With only two possible values, one inverted bit is enough: 1 means 0 and 0 means 1.
    if (range == 1)
        return 1 - sxqk_bsr_read1(bs);
    return sxqk_bsr_read_ue(bs);
}

int sxqk_bsr_read_un(sxqk_bsr *bs, int)
{
    int n = 0;
    while (sxqk_bsr_read1(bs) == 1 && n < INT_MAX)
        n++;
    return n;
}

// Counts ones up to max. With max = 3, 110 gives 2 and consumes the zero, while 111 gives 3 and
// reads no terminator.
int sxqk_bsr_read_tu(sxqk_bsr *bs, int max, int)
{
    int d = 0;
    while (d < max) {
        int b = sxqk_bsr_read1(bs);
        if (b != 1)
            return d;
        d++;
    }
    return max;
}

} // extern "C"
