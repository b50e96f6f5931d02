// simgp_rsz: routes each plane of a picture to its per-format resizer.
#include <vornscmn/scmn.h>
#include <vornscmn/simgp_csc.h>
#include <vornscmn/simgp_rsz.h>

#include "rsz_plan.h"

namespace simgp {

bool rsz_plan_for(int32_t fmt, RszPlan &plan)
{
    const uint32_t f = static_cast<uint32_t>(fmt);
    plan = RszPlan{};
    if (f == SIMGP_FMT_YUV400) {
        plan.planes = 1;
        plan.bytes[0] = 1;
        plan.fn[0] = simgp_rsz_8b;
    } else if (f == SIMGP_FMT_NV12 || f == SIMGP_FMT_NV21) {
        plan.planes = 2;
        plan.bytes[0] = 1;
        plan.fn[0] = simgp_rsz_8b;
        plan.bytes[1] = 2;
        plan.fn[1] = simgp_rsz_8b8b;
    } else if (f == SIMGP_FMT_T64X32) {
        return false;
    } else if (f < 100) {
        plan.planes = 3;
        for (int p = 0; p < 3; ++p) {
            plan.bytes[p] = 1;
            plan.fn[p] = simgp_rsz_8b;
        }
    } else if (f == SIMGP_FMT_RGB565 || f == SIMGP_FMT_BGR565) {
        plan.planes = 1;
        plan.bytes[0] = 2;
        plan.fn[0] = simgp_rsz_5b6b5b;
    } else if (f == SIMGP_FMT_RGB888 || f == SIMGP_FMT_BGR888) {
        plan.planes = 1;
        plan.bytes[0] = 3;
        plan.fn[0] = simgp_rsz_8b8b8b;
    } else if (f >= SIMGP_FMT_RGBA8888 && f <= SIMGP_FMT_ABGR8888) {
        plan.planes = 1;
        plan.bytes[0] = 4;
        plan.fn[0] = simgp_rsz_8b8b8b8b;
    } else {
        return false;
    }
    return true;
}

int64_t rsz_scratch_bytes(const int32_t *dw_row_elems, const int32_t *rows, const int *bytes,
                          int planes)
{
    int64_t need = 0;
    for (int p = 0; p < planes; ++p) {
        if (dw_row_elems[p] <= 0 || rows[p] <= 0)
            continue;
        const int64_t n = static_cast<int64_t>(dw_row_elems[p]) * bytes[p] * rows[p];
        if (n > need)
            need = n;
    }
    return need;
}

uint8_t *rsz_scratch_alloc(int64_t n)
{
    if (n <= 0)
        n = 32;
    if (n > kRszScratchMax)
        return nullptr;
    return static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(n)));
}

void rsz_scratch_free(uint8_t *p)
{
    if (p)
        scmn_mfree_align32(p);
}

} // namespace simgp

using namespace simgp;

extern "C" int simgp_rsz(const simgp_img *src, simgp_img *dst)
{
    if (src->fmt != dst->fmt)
        return -1;
    RszPlan plan;
    if (!rsz_plan_for(src->fmt, plan))
        return -3;
    if (src->width[0] == dst->width[0] && src->height[0] == dst->height[0]) {
        for (int p = 0; p < plan.planes; ++p) {
            const int b = plan.bytes[p];
            const int w = src->width[p], h = src->height[p];
            if (b == 1 || plan.planes == 2) // bytes, or pairs as 2w bytes
                simgp_cpy_8b(src->plane[p], w * b, h, src->stride[p], dst->stride[p],
                             dst->plane[p]);
            else if (b == 2)
                simgp_cpy_16b(src->plane[p], w, h, src->stride[p], dst->stride[p], dst->plane[p]);
            else if (b == 3)
                simgp_cpy_24b(src->plane[p], w, h, src->stride[p], dst->stride[p], dst->plane[p]);
            else
                simgp_cpy_32b(src->plane[p], w, h, src->stride[p], dst->stride[p], dst->plane[p]);
        }
        return 0;
    }
    // The scratch holds dw elements by sh rows of whichever plane needs
    // the most (chroma planes are sized by the caller, not by plane 0).
    uint8_t *scr = rsz_scratch_alloc(rsz_scratch_bytes(dst->width, src->height, plan.bytes,
                                                       plan.planes));
    if (!scr)
        return -1;
    int rc = 0;
    for (int p = 0; p < plan.planes && rc == 0; ++p)
        rc = plan.fn[p](src->plane[p], src->width[p], src->height[p], dst->width[p],
                        dst->height[p], dst->plane[p], scr, src->stride[p], dst->stride[p],
                        dst->rsz_mode);
    rsz_scratch_free(scr);
    return rc;
}
