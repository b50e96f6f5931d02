// Bit writing and reading of H.264 units for thumbgen: RBSP bits, Exp-Golomb
// codes, start codes and emulation prevention.
#ifndef TOOLS_THUMBGEN_H264_BITS_H
#define TOOLS_THUMBGEN_H264_BITS_H

#include <stdint.h>

#include <stdexcept>
#include <vector>

class Writer {
public:
    void u(int n, uint32_t v)
    {
        for (int i = n - 1; i >= 0; i--)
            bits.push_back((v >> i) & 1);
    }
    void ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        int len = 0;
        while ((x >> len) > 1)
            len++;
        u(len, 0);
        for (int i = len; i >= 0; i--)
            bits.push_back((x >> i) & 1);
    }
    void se(int v) { ue(v > 0 ? 2 * v - 1 : -2 * v); }
    void align_zero()
    {
        while (bits.size() % 8)
            bits.push_back(0);
    }
    // Closes the unit (stop bit, alignment) and appends it with start code
    // and emulation prevention to out.
    void flush(uint8_t header, std::vector<uint8_t> &out)
    {
        bits.push_back(1);
        align_zero();
        out.insert(out.end(), {0, 0, 0, 1, header});
        int zeros = 0;
        for (size_t i = 0; i < bits.size(); i += 8) {
            int v = 0;
            for (int k = 0; k < 8; k++)
                v = v << 1 | bits[i + k];
            if (zeros >= 2 && v <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(static_cast<uint8_t>(v));
            zeros = v == 0 ? zeros + 1 : 0;
        }
        bits.clear();
    }
    std::vector<int> bits;
};

// Reads the RBSP of one unit (emulation prevention removed); throws
// std::runtime_error past its end.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t> &payload)
    {
        int zeros = 0;
        for (uint8_t v : payload) {
            if (zeros >= 2 && v == 3) {
                zeros = 0;
                continue;
            }
            zeros = v ? 0 : zeros + 1;
            for (int k = 7; k >= 0; k--)
                bits.push_back((v >> k) & 1);
        }
        stop = bits.size();
        while (stop > 0 && !bits[stop - 1])
            stop--;
        if (stop)
            stop--;  // the stop bit
    }
    uint32_t u(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; i++) {
            if (pos >= bits.size())
                throw std::runtime_error("unit too short");
            v = v << 1 | uint32_t(bits[pos++]);
        }
        return v;
    }
    uint32_t ue()
    {
        int z = 0;
        while (u(1) == 0)
            if (++z > 31)
                throw std::runtime_error("bad Exp-Golomb code");
        return (uint32_t(1) << z) - 1 + u(z);
    }
    int se()
    {
        const uint32_t k = ue();
        return k & 1 ? int((k + 1) / 2) : -int(k / 2);
    }
    bool more() const { return pos < stop; }
    std::vector<int> bits;
    size_t pos = 0, stop = 0;
};

#endif
