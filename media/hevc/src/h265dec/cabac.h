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
    uint8_t c = e->ctxState[ctx];
    const int z = __builtin_clz(e->range);
    const int s = 23 - z;
    const uint32_t q = (e->range >> (29 - z)) & 3u;
    const uint32_t rLps = (uint32_t)cabacRangeLps[c >> 1][q] << s;
    const uint32_t rMps = e->range - rLps;
    int bin;
    if (e->value >= rMps) {
        bin = 1 - (c & 1);
        e->value -= rMps;
        e->range = rLps;
        e->ctxState[ctx] = cabacNextStateLps[c];
    } else {
        bin = c & 1;
        e->range = rMps;
        e->ctxState[ctx] = cabacNextStateMps[c];
    }
    if (e->range < 256u) {
        e->range <<= 24;
        uint32_t v = srnCabacByte(e) << 16;
        v |= srnCabacByte(e) << 8;
        v |= srnCabacByte(e);
        e->value = (e->value << 24) | v;
    }
    return bin;
}

inline int srnDecodeBypass(RuxaH265CabacEngine *e)
{
    if (e->range < 512u) {
        e->range <<= 16;
        uint32_t v = srnCabacByte(e) << 8;
        v |= srnCabacByte(e);
        e->value = (e->value << 16) | v;
    }
    e->range >>= 1;
    if (e->value >= e->range) {
        e->value -= e->range;
        return 1;
    }
    return 0;
}

inline uint32_t srnDecodeBypassBits(RuxaH265CabacEngine *e, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v = (v << 1) | (uint32_t)srnDecodeBypass(e);
    return v;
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
            uint32_t v = srnCabacByte(e) << 16;
            v |= srnCabacByte(e) << 8;
            v |= srnCabacByte(e);
            e->value = (e->value << 24) | v;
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
