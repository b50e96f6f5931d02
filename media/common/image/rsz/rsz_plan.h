/* Planes, element sizes and resizers of a colour format, and the scratch
 * block of the two-pass resizes (library-internal). */
#ifndef SIMGP_RSZ_PLAN_H
#define SIMGP_RSZ_PLAN_H

#include <cstdint>

#include <vornscmn/simgp_rsz.h>

namespace simgp {

struct RszPlan {
    int planes = 0;
    int bytes[3] = {0, 0, 0}; // bytes per element of each plane
    simgp_rsz_plane_fn fn[3] = {nullptr, nullptr, nullptr};
};

// Largest scratch block a resize asks for.
constexpr int64_t kRszScratchMax = int64_t(1) << 30;

// false for a format that is not resized.
bool rsz_plan_for(int32_t fmt, RszPlan &plan);
// Largest row_elems x bytes x rows over the planes.
int64_t rsz_scratch_bytes(const int32_t *row_elems, const int32_t *rows, const int *bytes,
                          int planes);
// nullptr when n is too large or the heap refuses.
uint8_t *rsz_scratch_alloc(int64_t n);
void rsz_scratch_free(uint8_t *p);

} // namespace simgp

#endif
