// YUYV to BGRA8888 turned by 90 degrees either way or by 180 degrees in
// the same pass.
#include "csc_internal.h"

namespace csc {
namespace {

enum class turn { r90, l90, r180 };

template <turn T, bool V>
void yuyv_bgra_rot(uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],
                   const int32_t ds[4], uint8_t *const dp[4])
{
    const int32_t w = sw[0], h = sh[0], dstr = ds[0];
    // destination pixel of source pixel (x, y)
    auto at = [&](int32_t x, int32_t y) -> uint8_t * {
        if constexpr (T == turn::r90) return dp[0] + (ptrdiff_t)x * dstr + 4 * (h - 1 - y);
        else if constexpr (T == turn::l90) return dp[0] + (ptrdiff_t)(w - 1 - x) * dstr + 4 * y;
        else return dp[0] + (ptrdiff_t)(h - 1 - y) * dstr + 4 * (w - 1 - x);
    };
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *s = sp[0] + (ptrdiff_t)y * ss[0];
        int32_t x = 0;
        if constexpr (V) {
            for (; x + 16 <= w; x += 16) {
                uint16x8_t y0, u, y1, v;
                groups8(s + 2 * x, y0, u, y1, v);
                const rgbv c = pixels16<false>(y0, y1, u, v, u, v);
                if constexpr (T == turn::r180) {
                    // sixteen pixels reversed, one 64-byte store
                    auto rev = [](uint8x16_t v) {
                        const uint8x16_t r = vrev64q_u8(v);
                        return vcombine_u8(vget_high_u8(r), vget_low_u8(r));
                    };
                    uint8x16x4_t o;
                    o.val[0] = rev(c.b);
                    o.val[1] = rev(c.g);
                    o.val[2] = rev(c.r);
                    o.val[3] = vdupq_n_u8(255);
                    st4q(at(x + 15, y), o);
                } else {
                    uint8x8x4_t lo, hi;
                    lo.val[0] = vget_low_u8(c.b);
                    lo.val[1] = vget_low_u8(c.g);
                    lo.val[2] = vget_low_u8(c.r);
                    lo.val[3] = vdup_n_u8(255);
                    hi.val[0] = vget_high_u8(c.b);
                    hi.val[1] = vget_high_u8(c.g);
                    hi.val[2] = vget_high_u8(c.r);
                    hi.val[3] = lo.val[3];
                    // one pixel per destination row
                    vst4_lane_u8(at(x + 0, y), lo, 0);
                    vst4_lane_u8(at(x + 1, y), lo, 1);
                    vst4_lane_u8(at(x + 2, y), lo, 2);
                    vst4_lane_u8(at(x + 3, y), lo, 3);
                    vst4_lane_u8(at(x + 4, y), lo, 4);
                    vst4_lane_u8(at(x + 5, y), lo, 5);
                    vst4_lane_u8(at(x + 6, y), lo, 6);
                    vst4_lane_u8(at(x + 7, y), lo, 7);
                    vst4_lane_u8(at(x + 8, y), hi, 0);
                    vst4_lane_u8(at(x + 9, y), hi, 1);
                    vst4_lane_u8(at(x + 10, y), hi, 2);
                    vst4_lane_u8(at(x + 11, y), hi, 3);
                    vst4_lane_u8(at(x + 12, y), hi, 4);
                    vst4_lane_u8(at(x + 13, y), hi, 5);
                    vst4_lane_u8(at(x + 14, y), hi, 6);
                    vst4_lane_u8(at(x + 15, y), hi, 7);
                }
            }
        }
        for (; x + 2 <= w; x += 2) {
            const uint8_t *q = s + 2 * x;
            put_px<rgbfmt::bgra>(at(x, y), yuv_to_rgb(q[0], q[1], q[3]));
            put_px<rgbfmt::bgra>(at(x + 1, y), yuv_to_rgb(q[2], q[1], q[3]));
        }
    }
}

}  // namespace
}  // namespace csc

#define CSC_ARGS                                                                                   \
    uint8_t *const sp[4], const int32_t sw[4], const int32_t sh[4], const int32_t ss[4],           \
        const int32_t ds[4], uint8_t *const dp[4]

extern "C" SCMN_API void simgp_csc_yuyv_to_bgra8888_90r(CSC_ARGS)
{
    csc::yuyv_bgra_rot<csc::turn::r90, true>(sp, sw, sh, ss, ds, dp);
}

extern "C" SCMN_API void simgp_csc_yuyv_to_bgra8888_90l(CSC_ARGS)
{
    csc::yuyv_bgra_rot<csc::turn::l90, true>(sp, sw, sh, ss, ds, dp);
}

extern "C" SCMN_API void simgp_csc_yuyv_to_bgra8888_180(CSC_ARGS)
{
    csc::yuyv_bgra_rot<csc::turn::r180, true>(sp, sw, sh, ss, ds, dp);
}

namespace csc {
const kernel_entry rot_kernels[] = {
    {"simgp_csc_yuyv_to_bgra8888_90r", SIMGP_FMT_YUYV, SIMGP_FMT_BGRA8888, simgp_csc_yuyv_to_bgra8888_90r,
     yuyv_bgra_rot<turn::r90, false>},
    {"simgp_csc_yuyv_to_bgra8888_90l", SIMGP_FMT_YUYV, SIMGP_FMT_BGRA8888, simgp_csc_yuyv_to_bgra8888_90l,
     yuyv_bgra_rot<turn::l90, false>},
    {"simgp_csc_yuyv_to_bgra8888_180", SIMGP_FMT_YUYV, SIMGP_FMT_BGRA8888, simgp_csc_yuyv_to_bgra8888_180,
     yuyv_bgra_rot<turn::r180, false>},
};
const int rot_kernel_count = 3;
}  // namespace csc
