// Bilinear resampler, its weight tables and step helpers, and the fixed
// semi-planar shrink of the transcode path.
#include <cstddef>

#include <vornscmn/scmn.h>
#include <vornscmn/simgp_rsz.h>

#include "rsz_internal.h"

namespace {

// Pre-shift by source/destination ratio (capped at 31).
constexpr uint8_t kStepShift[32] = {0, 0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3,
                                    3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};

int packed_step(int src, int dst)
{
    int r = src / dst;
    if (r > 31)
        r = 31;
    const int k = kStepShift[r];
    const int64_t step = (static_cast<int64_t>((src - 1) >> k) << 18) / dst;
    return static_cast<int>(static_cast<uint32_t>(step << 3) | static_cast<uint32_t>(k));
}

} // namespace

extern "C" {

// Entry (fx, fy) at 32 fx + 4 fy: (8-fx)(8-fy), fx(8-fy), (8-fx)fy, fx fy.
#define SIMGP_RSZ_WEIGHTS \
    64,  0,  0,  0, 56,  0,  8,  0, 48,  0, 16,  0, 40,  0, 24,  0, \
    32,  0, 32,  0, 24,  0, 40,  0, 16,  0, 48,  0,  8,  0, 56,  0, \
    56,  8,  0,  0, 49,  7,  7,  1, 42,  6, 14,  2, 35,  5, 21,  3, \
    28,  4, 28,  4, 21,  3, 35,  5, 14,  2, 42,  6,  7,  1, 49,  7, \
    48, 16,  0,  0, 42, 14,  6,  2, 36, 12, 12,  4, 30, 10, 18,  6, \
    24,  8, 24,  8, 18,  6, 30, 10, 12,  4, 36, 12,  6,  2, 42, 14, \
    40, 24,  0,  0, 35, 21,  5,  3, 30, 18, 10,  6, 25, 15, 15,  9, \
    20, 12, 20, 12, 15,  9, 25, 15, 10,  6, 30, 18,  5,  3, 35, 21, \
    32, 32,  0,  0, 28, 28,  4,  4, 24, 24,  8,  8, 20, 20, 12, 12, \
    16, 16, 16, 16, 12, 12, 20, 20,  8,  8, 24, 24,  4,  4, 28, 28, \
    24, 40,  0,  0, 21, 35,  3,  5, 18, 30,  6, 10, 15, 25,  9, 15, \
    12, 20, 12, 20,  9, 15, 15, 25,  6, 10, 18, 30,  3,  5, 21, 35, \
    16, 48,  0,  0, 14, 42,  2,  6, 12, 36,  4, 12, 10, 30,  6, 18, \
     8, 24,  8, 24,  6, 18, 10, 30,  4, 12, 12, 36,  2,  6, 14, 42, \
     8, 56,  0,  0,  7, 49,  1,  7,  6, 42,  2, 14,  5, 35,  3, 21, \
     4, 28,  4, 28,  3, 21,  5, 35,  2, 14,  6, 42,  1,  7,  7, 49, \

const uint8_t simgp_tbl_rsz_weight[256] = {SIMGP_RSZ_WEIGHTS};
const uint8_t tbl_rsz_weight[256] = {SIMGP_RSZ_WEIGHTS};
#undef SIMGP_RSZ_WEIGHTS

void simgp_rsz_csc_step(int sw, int sh, int dw, int dh, int *xparam, int *yparam)
{
    *xparam = packed_step(sw, dw);
    *yparam = packed_step(sh, dh);
}

int simgp_rsz_bilinear_tap(const uint8_t *src, const uint8_t *weights, int pos, int weight_offset,
                           int dx, int dy)
{
    const uint8_t *w = weights + weight_offset, *p = src + pos;
    return ((p[0] * w[0] + p[dx] * w[1] + p[dy] * w[2] + p[dx + dy] * w[3]) >> 6) & 0xFF;
}

void simgp_rsz_8b_org(const uint8_t *src, int ss, int w, int h, int ds, uint8_t *dst, int xparam,
                      int yparam)
{
    simgp::rsz_8b_org(src, ss, w, h, ds, dst, xparam, yparam, false, false);
}

} // extern "C"

void simgp::rsz_8b_org(const uint8_t *src, int ss, int w, int h, int ds, uint8_t *dst, int xparam,
                       int yparam, bool one_col, bool one_row)
{
    const int kx = xparam & 7, ky = yparam & 7;
    const uint32_t xinc = static_cast<uint32_t>(xparam) >> 3;
    const uint32_t yinc = static_cast<uint32_t>(yparam) >> 3;
    const int dx = one_col ? 0 : 1 << kx;
    const ptrdiff_t dy = one_row ? 0 : static_cast<ptrdiff_t>(ss) << ky;
    uint32_t y = 0;
    for (int j = 0; j < h; ++j, y += yinc) {
        const uint8_t *row = src + static_cast<ptrdiff_t>((y >> 18) << ky) * ss;
        const int fy = (y >> 15) & 7;
        uint8_t *d = dst + static_cast<ptrdiff_t>(j) * ds;
        uint32_t x = 0;
        for (int i = 0; i < w; ++i, x += xinc) {
            const int fx = (x >> 15) & 7;
            const uint8_t *wt = simgp_tbl_rsz_weight + 32 * fx + 4 * fy;
            const uint8_t *p = row + ((x >> 18) << kx);
            d[i] = static_cast<uint8_t>(
                (p[0] * wt[0] + p[dx] * wt[1] + p[dy] * wt[2] + p[dx + dy] * wt[3]) >> 6);
        }
    }
}

extern "C" {

int simgp_rsz_8b_down_special(const simgp_img *src, simgp_img *dst)
{
    const int r = src->width[0] / dst->width[0];
    if (r == 2 || r == 3) {
        simgp_8b_rsz_down_2xplus(src->plane[0], dst->plane[0], dst->width[0], dst->height[0],
                                 (src->width[0] / 2) % dst->width[0],
                                 (src->height[0] / 2) % dst->height[0], src->stride[0],
                                 dst->stride[0]);
        simgp_8b8b_rsz_down_2xplus(src->plane[1], dst->plane[1], dst->width[1], dst->height[1],
                                   (src->width[1] / 2) % dst->width[1],
                                   (src->height[1] / 2) % dst->height[1], src->stride[1],
                                   dst->stride[1]);
    } else if (r >= 4 && r <= 7) {
        // Half-size working picture of each plane in turn.
        const int64_t n0 = static_cast<int64_t>(src->stride[0] / 2) * (src->height[0] / 2);
        const int64_t n1 = static_cast<int64_t>(src->stride[1] / 2) * (src->height[1] / 2);
        const int64_t n = n0 > n1 ? n0 : n1;
        if (n <= 0 || n > (1 << 30))
            return -1;
        uint8_t *scr = static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(n)));
        if (!scr)
            return -1;
        simgp_8b_rsz_down_4xplus(src->plane[0], dst->plane[0], dst->width[0], dst->height[0],
                                 src->width[0], src->height[0], src->stride[0], dst->stride[0],
                                 scr);
        simgp_8b8b_rsz_down_4xplus(src->plane[1], dst->plane[1], dst->width[1], dst->height[1],
                                   src->width[1], src->height[1], src->stride[1], dst->stride[1],
                                   scr);
        scmn_mfree_align32(scr);
    }
    return 0;
}

} // extern "C"
