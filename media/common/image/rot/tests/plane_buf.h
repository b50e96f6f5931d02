// Test planes with padded rows and guard bytes around the buffer.
#ifndef SIMGP_TEST_PLANE_BUF_H
#define SIMGP_TEST_PLANE_BUF_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace simgp_test {

constexpr int kGuard = 64;
constexpr uint8_t kFill = 0xA5;

// A guard of 0 ends the heap block at the last row, so the address
// sanitizer sees any read past the plane.
struct PlaneBuf {
    int row_bytes = 0, rows = 0, stride = 0, guard = kGuard;
    std::vector<uint8_t> buf;

    PlaneBuf() = default;
    PlaneBuf(int rb, int r, int pad, int g = kGuard) : row_bytes(rb), rows(r), stride(rb + pad), guard(g)
    {
        buf.assign(static_cast<size_t>(stride) * (r > 0 ? r : 0) + 2 * guard, kFill);
    }
    uint8_t *p() { return buf.data() + guard; }
    const uint8_t *p() const { return buf.data() + guard; }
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
        for (int i = 0; i < guard; ++i)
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

#include <vornscmn/simgp_img.h>

#include <cstring>

namespace simgp_test {

// A picture of up to three planes, each with its own padding; plane p
// is w[p] elements of eb[p] bytes by h[p] rows.
struct Pic {
    PlaneBuf pl[3];
    simgp_img img;
    Pic(int fmt, int planes, const int *w, const int *h, const int *eb, int pad, int guard = kGuard)
    {
        std::memset(&img, 0, sizeof img);
        img.fmt = fmt;
        for (int p = 0; p < planes; ++p) {
            pl[p] = PlaneBuf(w[p] * eb[p], h[p], pad + p, guard);
            img.width[p] = w[p];
            img.height[p] = h[p];
            img.stride[p] = pl[p].stride;
            img.buf_height[p] = h[p];
        }
        for (int p = 0; p < planes; ++p)
            img.plane[p] = pl[p].p();
    }
    Pic(const Pic &o) : img(o.img)
    {
        for (int p = 0; p < 3; ++p) {
            pl[p] = o.pl[p];
            if (img.plane[p])
                img.plane[p] = pl[p].p();
        }
    }
    Pic &operator=(const Pic &) = delete;
    bool intact(int planes) const
    {
        for (int p = 0; p < planes; ++p)
            if (!pl[p].outside_intact())
                return false;
        return true;
    }
};

} // namespace simgp_test
