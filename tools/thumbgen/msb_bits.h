// thumbgen: an MSB-first byte-aligned bit writer for the RealVideo writers.
#ifndef TOOLS_THUMBGEN_MSB_BITS_H
#define TOOLS_THUMBGEN_MSB_BITS_H

#include <stdint.h>

#include <vector>

// Bits gather in acc, oldest highest, and reach out one full byte at a time: put(3, 5) appends 1,
// 0, 1. Call flush before using out, or the last n bits are missing.
struct MsbBits {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int n = 0;
    void put(int len, uint32_t v)
    {
        for (int i = len - 1; i >= 0; --i) {
            acc = acc << 1 | ((v >> i) & 1);
            if (++n == 8) {
                out.push_back(uint8_t(acc));
                acc = 0;
                n = 0;
            }
        }
    }
    void flush()
    {
        while (n) put(1, 0);
    }
};

#endif
