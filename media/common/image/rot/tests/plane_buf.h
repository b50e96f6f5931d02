// Test planes with padded rows and guard bytes around the buffer.
#ifndef SIMGP_TEST_PLANE_BUF_H
#define SIMGP_TEST_PLANE_BUF_H

#include <cstdint>
#include <random>
#include <vector>

namespace simgp_test {

constexpr int kGuard = 64;
constexpr uint8_t kFill = 0xA5;

struct PlaneBuf {
    int row_bytes = 0, rows = 0, stride = 0;
    std::vector<uint8_t> buf;

    PlaneBuf() = default;
    PlaneBuf(int rb, int r, int pad) : row_bytes(rb), rows(r), stride(rb + pad)
    {
        buf.assign(static_cast<size_t>(stride) * (r > 0 ? r : 0) + 2 * kGuard, kFill);
    }
    uint8_t *p() { return buf.data() + kGuard; }
    const uint8_t *p() const { return buf.data() + kGuard; }
    uint8_t *row(int y) { return p() + static_cast<ptrdiff_t>(y) * stride; }
    const uint8_t *row(int y) const { return p() + static_cast<ptrdiff_t>(y) * stride; }
    void randomize(std::mt19937 &rng)
    {
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < row_bytes; ++x)
                row(y)[x] = static_cast<uint8_t>(rng());
    }
    // Guards and row padding still hold the fill byte.
    bool outside_intact() const
    {
        for (int i = 0; i < kGuard; ++i)
            if (buf[i] != kFill || buf[buf.size() - 1 - i] != kFill)
                return false;
        for (int y = 0; y < rows; ++y)
            for (int x = row_bytes; x < stride; ++x)
                if (row(y)[x] != kFill)
                    return false;
        return true;
    }
};

} // namespace simgp_test

#endif
