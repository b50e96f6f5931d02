// NAL units of the Annex B byte stream, in-place emulation-prevention
// removal, the NAL unit header and the bit reader.
#include <cstring>

#include "srn_internal.h"

namespace {

// Past the end this supplies zero bytes but still advances pNext, so an overrun shows as pNext
// beyond pEnd.
inline uint32_t loadByte(RuxaH265BitReader *r)
{
    uint32_t b = r->pNext < r->pEnd ? *r->pNext : 0u;
    r->pNext++;
    return b;
}

} // namespace

// Only the low three bits of bitOffset count, so start must already point at the byte holding the
// first bit. An offset of 13 leaves 3 unread bits in that byte.
void srnReaderInit(RuxaH265BitReader *r, const uint8_t *start, const uint8_t *end, uint32_t bitOffset)
{
    r->pEnd = end;
    r->pNext = start;
    r->cache = loadByte(r);
    r->bitsLeft = 8 - (int32_t)(bitOffset & 7);
}

// The low bitsLeft bits of the cache are the unread ones, next bit highest; all the readers keep
// to this.
uint32_t _appiReadBit_H265Dec(RuxaH265BitReader *r)
{
    if (r->bitsLeft >= 1) {
        r->bitsLeft--;
        return (r->cache >> r->bitsLeft) & 1u;
    }
    r->cache = (r->cache << 8) | loadByte(r);
    r->bitsLeft = 7;
    return (r->cache >> 7) & 1u;
}

// Takes n from 0 to 16. A refill happens with at most 15 bits left, so 31 fit the 32-bit cache.
// With 3 bits left and n = 10, two bytes make 19 and 9 remain.
uint32_t _appiReadBits_H265Dec(int n, RuxaH265BitReader *r)
{
    if (r->bitsLeft < n) {
        uint32_t hi = loadByte(r);
        uint32_t lo = loadByte(r);
        r->cache = (r->cache << 16) | (hi << 8) | lo;
        r->bitsLeft += 16;
    }
    r->bitsLeft -= n;
    return (r->cache >> r->bitsLeft) & ((1u << n) - 1u);
}

// Reads up to 32 bits by taking the upper n - 16 first, since one cached read stops at 16.
uint32_t srnReadBitsLong(int n, RuxaH265BitReader *r)
{
    if (n <= 0)
        return 0;
    if (n <= 16)
        return _appiReadBits_H265Dec(n, r);
    uint32_t hi = _appiReadBits_H265Dec(n - 16, r);
    return (hi << 16) | _appiReadBits_H265Dec(16, r);
}

// Counts leading zeros, then adds as many suffix bits to 2^zeros - 1. The bits 00101 have two
// zeros and suffix 01, so the code number is 3 + 1 = 4, or -2 when signed.
int32_t _appiReadExpGolomb_H265Dec(int isSigned, RuxaH265BitReader *r)
{
    if (_appiReadBit_H265Dec(r))
        return 0;
    // Leading zeros: whole zero bytes first, then the rest bit by bit.
    int zeros = 1;
    for (;;) {
        if (r->bitsLeft <= 7) {
            r->cache = (r->cache << 8) | loadByte(r);
            r->bitsLeft += 8;
        }
        uint32_t next8 = (r->cache >> (r->bitsLeft - 8)) & 0xffu;
        // The limit on zeros also ends the loop past the end of the data, where the reader
        // delivers zeros without end.
        if (next8 != 0 || zeros > 32)
            break;
        r->bitsLeft -= 8;
        zeros += 8;
    }
    while (zeros <= 32 && !_appiReadBit_H265Dec(r))
        zeros++;
    uint64_t codeNum;
    if (zeros > 31) {
        // Beyond any value a syntax element may take: saturate, the
        // parser's range check rejects it.
        codeNum = 0xffffffffu;
    } else {
        codeNum = ((uint64_t)1 << zeros) - 1 + srnReadBitsLong(zeros, r);
    }
    // Unsigned results travel in an int32_t, so the saturated value comes back as -1 and callers
    // must convert to unsigned before comparing.
    if (!isSigned)
        return (int32_t)(uint32_t)(codeNum > 0xffffffffu ? 0xffffffffu : codeNum);
    int64_t v = (codeNum & 1) ? (int64_t)((codeNum + 1) / 2) : -(int64_t)(codeNum / 2);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return (int32_t)v;
}

// Smallest k with 2^k >= n: 5 gives 3, while 0 and 1 give 0. The 64-bit shift allows k = 32 for n
// above 2^31.
int appiCeilLog2_H265Dec(uint32_t n)
{
    int k = 0;
    while (k < 32 && ((uint64_t)1 << k) < n)
        k++;
    return k;
}

int appiExtractNAL_H265Dec(RuxaH265Bitstream *bs, uint8_t **nalStart, uint8_t **nalEnd,
                           RuxaH265DecState *st)
{
    // A held unit has already been compacted in place and must not be scanned again: 00 00 03 01
    // is now 00 00 01, which would look like a start code.
    if (st->heldNal) {
        *nalStart = st->heldNalStart;
        *nalEnd = st->heldNalEnd;
        return RUXA_STATUS_NOERR;
    }
    *nalStart = *nalEnd = nullptr;
    uint8_t *bufEnd = bs->pBufStart + bs->bufLength;
    uint8_t *p = bs->pCurrent;
    if (!bs->pBufStart || p < bs->pBufStart || p > bufEnd || bufEnd - p <= 2) {
        SRN_ERROR0(st);
        return RUXA_STATUS_NO_NAL_ERR;
    }
    uint32_t window = ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
    p += 3;
    while (window != 0x000001u && p < bufEnd)
        window = ((window << 8) | *p++) & 0xffffffu;
    if (window != 0x000001u) {
        SRN_ERROR0(st);
        return RUXA_STATUS_NO_NAL_ERR;
    }
    uint8_t *start = p;
    *nalStart = start;
    // Two bytes or fewer cannot hold a start code or an escape, so the unit is returned unscanned
    // and is not marked as held.
    if (bufEnd - start <= 2) {
        *nalEnd = bufEnd;
        *st->emuCount = 0;
        return RUXA_STATUS_NOERR;
    }

    int32_t k = 0;
    bool growFailed = false;
    uint8_t *end = bufEnd;
    window = 0xffffffu;
    for (uint8_t *q = start; q < bufEnd; q++) {
        if (window & 0xffu) {
            // Start codes and emulation-prevention bytes follow two zero
            // bytes: after a nonzero one, jump to the next zero.
            const void *zero = memchr(q, 0, (size_t)(bufEnd - q));
            uint8_t *z = zero ? (uint8_t *)zero : bufEnd;
            if (z > q) {
                if (k)
                    memmove(q - k, q, (size_t)(z - q));
                // The last skipped byte is nonzero, so the window restarts with no zeros counted.
                window = 0xffff00u | z[-1];
                q = z;
                if (q == bufEnd)
                    break;
            }
        }
        uint8_t b = *q;
        window = ((window << 8) | b) & 0xffffffu;
        if (window == 0x000001u) {
            end = q - 2;  // the next start code
            break;
        }
        if (window == 0x000003u) {
            // k counts the bytes dropped so far, and kept bytes move down by k. Each table entry
            // is an offset in the compacted unit: escapes at raw offsets 3 and 8 are stored as 3
            // and 7.
            k++;
            if (k > *st->emuCapacity && !growFailed) {
                int32_t cap = *st->emuCapacity;
                int32_t *grown = (int32_t *)srnMalloc(st, (uint64_t)(cap + 128) * 4);
                if (!grown) {
                    // Keep compacting so that the unit is consistent; the
                    // road skips it.
                    SRN_ERROR0(st);
                    growFailed = true;
                } else {
                    st->pfnMemcpy(grown, st->emuTable[0], (uint32_t)cap * 4);
                    srnFree(st, st->emuTable[0]);
                    st->emuTable[0] = grown;
                    *st->emuCapacity = cap + 128;
                }
            }
            if (!growFailed)
                st->emuTable[0][k - 1] = (int32_t)(q - start) - (k - 1);
            continue;
        }
        if (k)
            q[-k] = b;
    }
    // nalEnd keeps the uncompacted end, so the k bytes freed at the tail are cleared rather than
    // left holding stale data.
    if (k)
        st->pfnMemset(end - k, 0, (uint32_t)k);
    *nalEnd = end;
    if (growFailed) {
        *st->emuCount = 0;
        return RUXA_STATUS_MEMORY_ERR;
    }
    *st->emuCount = k;
    st->heldNal = 1;
    return RUXA_STATUS_NOERR;
}

// Reads 16 bits: 1, 6, 6 and 3. Bytes 40 01 give type 32, layer 0 and temporal id 0, the last
// field being stored plus one. Bad values are warned about and the temporal id set to 0, never
// reported as an error.
int appiParseNALHeader_H265Dec(RuxaH265BitReader *r, RuxaH265NalHeader *h, RuxaH265DecState *st)
{
    if (_appiReadBit_H265Dec(r))
        SRN_WARN(st, "forbidden_zero_bit is 1!!!");
    h->nalUnitType = _appiReadBits_H265Dec(6, r);
    h->nuhLayerId = _appiReadBits_H265Dec(6, r);
    int tid = (int)_appiReadBits_H265Dec(3, r) - 1;
    if (tid < 0) {
        SRN_WARN(st, "Illegal nuh_temporal_id %d", tid);
        tid = 0;
    }
    if (srnIsIrap(h->nalUnitType) && tid != 0) {
        SRN_WARN(st, "termporal id not zero (%d) for a IRAP picture.", tid);
        tid = 0;
    }
    h->temporalId = (uint32_t)tid;
    return RUXA_STATUS_NOERR;
}

int appiParseSEI_H265Dec(RuxaH265BitReader *, RuxaH265DecState *)
{
    return RUXA_STATUS_NOERR;
}
