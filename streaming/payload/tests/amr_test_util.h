// Helpers of the AMR payload tests: frames, packets, and a packer that
// follows RFC 4867 bit by bit, written apart from the code under test.
#ifndef VELOTRA_AMR_TEST_UTIL_H
#define VELOTRA_AMR_TEST_UTIL_H

#include <velotra/AmrPayload.h>
#include <velotra/MediaBufferPool.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace amrtest {

using Bytes = std::vector<uint8_t>;

inline const uint16_t *bitsTable(bool wb) { return wb ? velotra::kAmrWbFrameBits : velotra::kAmrNbFrameBits; }

// A storage-format frame of type ft, Q 1, random speech bits.
inline Bytes makeFrame(bool wb, unsigned ft, std::mt19937 &rng)
{
    const unsigned bits = ft == 15 ? 0 : bitsTable(wb)[ft];
    Bytes f(1 + (bits + 7) / 8);
    f[0] = uint8_t((ft << 3) | 4);
    for (size_t i = 1; i < f.size(); ++i)
        f[i] = uint8_t(rng());
    if (bits % 8)
        f.back() &= uint8_t(0xFF << (8 - bits % 8));
    return f;
}

struct BitWriter {
    Bytes out;
    size_t bit = 0;
    void put(unsigned v, unsigned n)
    {
        for (unsigned i = n; i-- > 0;) {
            if (bit / 8 >= out.size())
                out.push_back(0);
            if ((v >> i) & 1)
                out[bit / 8] |= uint8_t(0x80 >> (bit % 8));
            ++bit;
        }
    }
};

// Bandwidth-efficient payload (RFC 4867 4.3): CMR, ToC of F/FT/Q, the
// frames' bits, padded to an octet.
inline Bytes rfcPackBE(bool wb, unsigned cmr, const std::vector<Bytes> &frames)
{
    BitWriter w;
    w.put(cmr, 4);
    for (size_t k = 0; k < frames.size(); ++k) {
        w.put(k + 1 < frames.size() ? 1 : 0, 1);
        w.put((frames[k][0] >> 3) & 15, 4);
        w.put((frames[k][0] >> 2) & 1, 1);
    }
    for (const Bytes &f : frames) {
        const unsigned ft = (f[0] >> 3) & 15;
        // No bits for NO_DATA and for the types without a size.
        const unsigned bits = bitsTable(wb)[ft] == velotra::FT_Invalid ? 0 : bitsTable(wb)[ft];
        for (unsigned b = 0; b < bits; ++b)
            w.put((f[1 + b / 8] >> (7 - b % 8)) & 1, 1);
    }
    return w.out;
}

// Octet-aligned payload (RFC 4867 4.4).
inline Bytes rfcPackOA(unsigned cmr, const std::vector<Bytes> &frames)
{
    Bytes p{uint8_t(cmr << 4)};
    for (size_t k = 0; k < frames.size(); ++k)
        p.push_back(uint8_t((k + 1 < frames.size() ? 0x80 : 0) | (frames[k][0] & 0x7C)));
    for (const Bytes &f : frames)
        p.insert(p.end(), f.begin() + 1, f.end());
    return p;
}

inline velotra::MediaBufferWrapper *makeBuffer(velotra::MediaBufferPool *pool, const Bytes &b,
                                               size_t headroom = 0)
{
    velotra::MediaBufferWrapper *m = pool->acquire_buffer(headroom + b.size());
    if (!b.empty())
        memcpy(static_cast<uint8_t *>(m->data()) + headroom, b.data(), b.size());
    m->set_range(headroom, b.size());
    m->info().length = uint32_t(b.size());
    return m;
}

inline Bytes contents(velotra::MediaBufferWrapper *m)
{
    const uint8_t *p = static_cast<const uint8_t *>(m->data()) + m->range_offset();
    return Bytes(p, p + m->range_length());
}

}  // namespace amrtest

#endif
