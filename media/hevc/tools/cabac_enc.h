// Bit writer and CABAC encoder (H.265 9.3.4, the encoder's side) for the
// stream generator and the tests of the decoding engine.
#pragma once

#include <cstdint>
#include <vector>

#include "cabac.h"

namespace srngen {

struct Bits {
    std::vector<uint8_t> bytes;
    uint32_t cur = 0;
    int n = 0;
    void put(uint32_t v, int len)
    {
        for (int i = len - 1; i >= 0; i--) {
            cur = (cur << 1) | ((v >> i) & 1u);
            if (++n == 8) {
                bytes.push_back((uint8_t)cur);
                cur = 0;
                n = 0;
            }
        }
    }
    // Exp-Golomb code: v + 1 in binary, preceded by one zero for each bit after its leading 1. For
    // v = 4, x is 101 and the output 00101. v must stay below the 32-bit maximum, or x wraps to 0.
    void ue(uint32_t v)
    {
        uint32_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1)
            len++;
        put(0, len);
        put(x, len + 1);
    }
    void se(int32_t v) { ue(v > 0 ? 2u * (uint32_t)v - 1u : 2u * (uint32_t)(-v)); }
    bool aligned() const { return n == 0; }
    void alignZero()
    {
        while (n)
            put(0, 1);
    }
    void trailing()
    {
        put(1, 1);
        alignZero();
    }
};

// CABAC encoder (H.265 9.3.4.4 to 9.3.4.6 in the encoder's terms).
struct Enc {
    Bits *out = nullptr;
    uint32_t low = 0, range = 510;
    int outstanding = 0;
    bool first = true;
    uint8_t ctx[kCtxCount];
    // Resets the arithmetic coder but not ctx, which the caller must fill before the first bin().
    // The Bits object is borrowed and must outlive the coding.
    void start(Bits *b)
    {
        out = b;
        low = 0;
        range = 510;
        outstanding = 0;
        first = true;
    }
    // The very first bit is dropped, since low starts with one bit more than the stream carries.
    // Outstanding bits wait for a carry to be settled and then come out as the inverse of b.
    void putBit(int b)
    {
        if (first)
            first = false;
        else
            out->put((uint32_t)b, 1);
        for (; outstanding > 0; outstanding--)
            out->put((uint32_t)(1 - b), 1);
    }
    void renorm()
    {
        while (range < 256) {
            if (low < 256) {
                putBit(0);
            } else if (low >= 512) {
                low -= 512;
                putBit(1);
            } else {
                low -= 256;
                outstanding++;
            }
            range <<= 1;
            low <<= 1;
        }
    }
    void bin(int c, int b)
    {
        uint8_t &s = ctx[c];
        const int state = s >> 1, mps = s & 1;
        const uint32_t lps = cabacRangeLps[state][(range >> 6) & 3];
        range -= lps;
        if (b != mps) {
            low += range;
            range = lps;
            s = cabacNextStateLps[s];
        } else {
            s = cabacNextStateMps[s];
        }
        renorm();
    }
    // Doubling low instead of halving range keeps range unchanged, so the thresholds are 512 and
    // 1024, twice those in renorm().
    void bypass(int b)
    {
        low <<= 1;
        if (b)
            low += range;
        if (low >= 1024) {
            putBit(1);
            low -= 1024;
        } else if (low < 512) {
            putBit(0);
        } else {
            low -= 512;
            outstanding++;
        }
    }
    void bypassBits(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            bypass((v >> i) & 1);
    }
    // Terminating bin; a 1 flushes and aligns (the last bit written is 1).
    void terminate(int b)
    {
        range -= 2;
        if (b) {
            low += range;
            range = 2;
            // A range of 2 takes seven doublings to reach 256, which moves the bits of low that
            // matter into place for the flush.
            renorm();
            putBit((low >> 9) & 1);
            out->put(((low >> 7) & 3) | 1, 2);
            out->alignZero();
        } else {
            renorm();
        }
    }
};

} // namespace srngen
