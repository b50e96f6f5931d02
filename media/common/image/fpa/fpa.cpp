// Anaglyph frame packing: red from one view, green and blue from the other.
#include <cstddef>
#include <cstdint>

#include <simd/neon.h>

#include "vornscmn/simgp_fpa.h"

extern "C" {

SCMN_API void simgp_fpa_frm_pack(const uint8_t *first, const uint8_t *second, int w, int h,
                                 int src_stride, int dst_stride, uint8_t *dst)
{
    for (int y = 0; y < h; ++y) {
        const uint8_t *a = first + static_cast<ptrdiff_t>(y) * src_stride;
        const uint8_t *b = second + static_cast<ptrdiff_t>(y) * src_stride;
        uint8_t *d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            const uint8x8x3_t va = vld3_u8(a + 3 * x);
            uint8x8x3_t vb = vld3_u8(b + 3 * x);
            vb.val[0] = va.val[0];
            vst3_u8(d + 3 * x, vb);
        }
        // Fewer than 8 pixels left in the row.
        for (; x < w; ++x) {
            d[3 * x] = a[3 * x];
            d[3 * x + 1] = b[3 * x + 1];
            d[3 * x + 2] = b[3 * x + 2];
        }
    }
}

SCMN_API int simgp_fpa(const simgp_img *src, simgp_img *dst, int order)
{
    if (!src || !dst || !src->plane[0] || !dst->plane[0])
        return -1;
    if (src->fmt != SIMGP_FMT_RGB888 || dst->fmt != SIMGP_FMT_RGB888)
        return -1;
    const int64_t dw = dst->width[0], h = dst->height[0];
    if (dw <= 0 || h <= 0 || src->width[0] != 2 * dw || src->height[0] != h ||
        src->stride[0] != 2 * static_cast<int64_t>(dst->stride[0]) ||
        src->stride[0] != src->width[0] + 4 * dw)
        return -1;
    const uint8_t *left = src->plane[0];
    const uint8_t *right = left + dst->stride[0];
    if (order == 1)
        simgp_fpa_frm_pack(left, right, static_cast<int>(dw), static_cast<int>(h),
                           src->stride[0], dst->stride[0], dst->plane[0]);
    else if (order == 2)
        simgp_fpa_frm_pack(right, left, static_cast<int>(dw), static_cast<int>(h),
                           src->stride[0], dst->stride[0], dst->plane[0]);
    else
        return -1;
    return 0;
}

} // extern "C"
