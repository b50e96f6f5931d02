// Shifts in which a count of 32 or more yields 0, as the readers need.
#ifndef VORNSCMN_BIT_SHIFT_H
#define VORNSCMN_BIT_SHIFT_H

#include <cstdint>

namespace scmn {

inline uint32_t shl(uint32_t x, int n)
{
    return (n >= 32 || n < 0) ? 0u : x << n;
}

inline uint32_t shr(uint32_t x, int n)
{
    return (n >= 32 || n < 0) ? 0u : x >> n;
}

inline uint32_t low_mask(int n)
{
    return n <= 0 ? 0u : n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
}

}  // namespace scmn

#endif
