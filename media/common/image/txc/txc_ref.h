// Scalar forms of the fixed transcode samplings: of every `of` units of
// `unit` bytes keep the first `keep`, on rows and columns alike.
#ifndef SIMGP_TXC_REF_H
#define SIMGP_TXC_REF_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace simgp_txc_ref {

inline void sample(const uint8_t *src, uint8_t *dst, int dw, int dh, int ss, int ds, int keep,
                   int of, int unit)
{
    for (int y = 0; y < dh; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y / keep * of + y % keep) * ss;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * ds;
        for (int x = 0; x < dw; ++x)
            memcpy(d + x * unit, s + (x / keep * of + x % keep) * unit, static_cast<size_t>(unit));
    }
}

} // namespace simgp_txc_ref

#endif
