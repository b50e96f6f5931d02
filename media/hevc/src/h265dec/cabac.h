// CABAC engine: range and offset scaled in 32-bit words with up to 23
// look-ahead bits, lazy renormalisation, bounded byte fetch (bytes past the
// end of the substream read as zero).
#pragma once

#include <cstdint>

constexpr int kCtxCount = 160;

// Context index layout of ctxState.
enum : int {
    kCtxSaoMerge = 0,
    kCtxSaoType = 1,
    kCtxSplitCu = 2,
    kCtxTqBypass = 5,
    kCtxSkip = 6,
    kCtxPredMode = 9,
    kCtxPartMode = 10,
    kCtxPrevIntra = 14,
    kCtxChromaMode = 15,
    kCtxRqtRoot = 16,
    kCtxMergeFlag = 17,
    kCtxMergeIdx = 18,
    kCtxInterDir = 19,
    kCtxRefIdx = 24,
    kCtxMvp = 26,
    kCtxSplitTu = 27,
    kCtxCbfLuma = 30,
    kCtxCbfChroma = 32,
    kCtxMvdG0 = 36,
    kCtxMvdG1 = 37,
    kCtxQpDelta = 38,
    kCtxTSkip = 40,
    kCtxLastX = 42,
    kCtxLastY = 60,
    kCtxCsbf = 78,
    kCtxSig = 82,
    kCtxGt1 = 124,
    kCtxGt2 = 148,
};

struct RuxaH265CabacEngine {
    uint32_t range;
    uint32_t value;
    const uint8_t *base;  // first byte of the substream
    uint32_t pos;         // next byte to fetch, from base
    uint32_t len;         // bytes of the substream
    uint8_t ctxState[kCtxCount];
};

extern const uint8_t cabacRangeLps[64][4];
extern const uint8_t cabacNextStateMps[128];
extern const uint8_t cabacNextStateLps[128];
extern const uint8_t cabacInitValues[3][kCtxCount];

inline uint32_t srnCabacByte(RuxaH265CabacEngine *e)
{
    uint32_t b = e->pos < e->len ? e->base[e->pos] : 0u;
    e->pos++;
    if (e->pos > e->len + 64)
        e->pos = e->len + 64;  // keeps the count bounded on damaged data
    return b;
}

// Next three (two) bytes big-endian; the bounded byte fetch near the end.
inline uint32_t srnCabacFetch3(RuxaH265CabacEngine *e)
{
    if (e->pos + 3 <= e->len) {
        const uint8_t *p = e->base + e->pos;
        e->pos += 3;
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    uint32_t v = srnCabacByte(e) << 16;
    v |= srnCabacByte(e) << 8;
    return v | srnCabacByte(e);
}

inline uint32_t srnCabacFetch2(RuxaH265CabacEngine *e)
{
    if (e->pos + 2 <= e->len) {
        const uint8_t *p = e->base + e->pos;
        e->pos += 2;
        return (uint32_t)p[0] << 8 | p[1];
    }
    uint32_t v = srnCabacByte(e) << 8;
    return v | srnCabacByte(e);
}

// Starts the engine at byte pos of the substream.
inline void srnCabacStart(RuxaH265CabacEngine *e, const uint8_t *base, uint32_t pos, uint32_t len)
{
    e->base = base;
    e->len = len;
    e->pos = pos;
    e->range = 0xFF000000u;
    uint32_t v = srnCabacByte(e) << 24;
    v |= srnCabacByte(e) << 16;
    v |= srnCabacByte(e) << 8;
    v |= srnCabacByte(e);
    e->value = v;
}

inline int srnDecodeBin(RuxaH265CabacEngine *e, int ctx)
{
    const uint32_t c = e->ctxState[ctx];
    const int z = __builtin_clz(e->range);
    const int s = 23 - z;
    const uint32_t q = (e->range >> (29 - z)) & 3u;
    const uint32_t rLps = (uint32_t)cabacRangeLps[c >> 1][q] << s;
    const uint32_t rMps = e->range - rLps;
    int bin;
    if (e->value >= rMps) {
        bin = (int)(c & 1u) ^ 1;
        e->value -= rMps;
        e->range = rLps;
        e->ctxState[ctx] = cabacNextStateLps[c];
    } else {
        bin = (int)(c & 1u);
        e->range = rMps;
        e->ctxState[ctx] = cabacNextStateMps[c];
    }
    if (e->range < 256u) {
        e->range <<= 24;
        e->value = (e->value << 24) | srnCabacFetch3(e);
    }
    return bin;
}

inline int srnDecodeBypass(RuxaH265CabacEngine *e)
{
    if (e->range < 512u) {
        e->range <<= 16;
        e->value = (e->value << 16) | srnCabacFetch2(e);
    }
    e->range >>= 1;
    const uint32_t bin = e->value >= e->range;
    e->value -= e->range & (0u - bin);
    return (int)bin;
}

// ceil(2^34 / R) for the 9-bit range R = 256..511.
extern const uint32_t cabacRangeRecip[256];

// n bypass bins (n >= 0), first bin most significant. Up to the look-ahead
// (at most 16 at a time) the bins are one division of the offset by the
// range, done with the reciprocal; the engine refills exactly where the
// bin-by-bin loop would, so its state after the run is the same.
inline uint32_t srnDecodeBypassBits(RuxaH265CabacEngine *e, int n)
{
    uint32_t v = 0;
    while (n > 0) {
        if (e->range < 512u) {
            e->range <<= 16;
            e->value = (e->value << 16) | srnCabacFetch2(e);
        }
        const int s = 23 - __builtin_clz(e->range);  // >= 1
        int m = n < s ? n : s;
        if (m > 16)
            m = 16;
        n -= m;
        if (e->value >= e->range) {
            // Only a damaged start leaves the offset above the range.
            for (; m > 0; m--) {
                e->range >>= 1;
                const uint32_t bin = e->value >= e->range;
                e->value -= e->range & (0u - bin);
                v = (v << 1) | bin;
            }
            continue;
        }
        const uint32_t r = e->range >> s;  // 256..511
        // value >> (s - m) < r << m <= 2^25: the product is exact in 64 bits.
        const uint32_t bins =
            (uint32_t)(((uint64_t)(e->value >> (s - m)) * cabacRangeRecip[r - 256]) >> 34);
        e->range >>= m;
        e->value -= bins * e->range;
        v = (v << m) | bins;
    }
    return v;
}

// A unary run of bypass bins: counts one-bins up to the first 0 bin (read)
// or up to max one-bins; the same as
// while (k < max && srnDecodeBypass(e)) k++. Bins are taken as a group up
// to the look-ahead and the ones after the 0 bin are given back.
inline int srnDecodeBypassOnes(RuxaH265CabacEngine *e, int max)
{
    int k = 0;
    while (k < max) {
        if (e->range < 512u) {
            e->range <<= 16;
            e->value = (e->value << 16) | srnCabacFetch2(e);
        }
        if (e->value >= e->range) {  // damaged start: bin by bin
            if (!srnDecodeBypass(e))
                return k;
            k++;
            continue;
        }
        const int s = 23 - __builtin_clz(e->range);
        int m = max - k < s ? max - k : s;
        if (m > 16)
            m = 16;
        const uint32_t r = e->range >> s;
        const uint32_t bins =
            (uint32_t)(((uint64_t)(e->value >> (s - m)) * cabacRangeRecip[r - 256]) >> 34);
        const uint32_t step = e->range >> m;
        const uint32_t zeros = ~bins & ((1u << m) - 1u);
        if (!zeros) {
            e->range = step;
            e->value -= bins * step;
            k += m;
            continue;
        }
        // The first 0 bin is bin t (from the top); keep bins 0..t.
        const int t = m - 1 - (31 - __builtin_clz(zeros));
        const int keep = t + 1;
        e->range = step << (m - keep);
        e->value -= (bins >> (m - keep)) * e->range;
        return k + t;
    }
    return k;
}

// Terminating bin. After a 1 the engine is spent; the byte at which
// byte-aligned data continues is returned by srnCabacContinuation.
inline int srnDecodeTerminate(RuxaH265CabacEngine *e)
{
    const int s = 23 - __builtin_clz(e->range);
    e->range -= 2u << s;
    if (e->value < e->range) {
        if (e->range < 256u) {
            e->range <<= 24;
            e->value = (e->value << 24) | srnCabacFetch3(e);
        }
        return 0;
    }
    // Remember the look-ahead: the byte after the one that holds the last
    // consumed bit is pos - (s >> 3).
    e->range = (uint32_t)s;  // spent engine: range holds s
    return 1;
}

// Ends the engine where it stands (a terminating bin that should have been
// 1 was 0): srnCabacContinuation then names the byte after the last
// consumed bit, as after a 1.
inline void srnCabacSpend(RuxaH265CabacEngine *e)
{
    e->range = (uint32_t)(23 - __builtin_clz(e->range));
}

inline uint32_t srnCabacContinuation(const RuxaH265CabacEngine *e)
{
    return e->pos - (e->range >> 3);
}

void srnCabacInitContexts(RuxaH265CabacEngine *e, int sliceType, int cabacInitFlag, int sliceQpY);
