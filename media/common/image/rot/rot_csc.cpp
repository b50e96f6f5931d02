// simgp_csc_rot: 4:2:2 to 4:2:0 and YUYV to BGRA8888 with a rotation.
#include <vornscmn/simgp_csc.h>
#include <vornscmn/simgp_rot.h>

extern "C" {

simgp_rot_plane_fn const simgp_tbl_fn_csc_1x2_to_1x1_rot[SIMGP_ROT_COUNT] = {
    simgp_csc_1x2_to_1x1, simgp_csc_1x2_to_1x1_rot_90l, simgp_csc_1x2_to_1x1_rot_90r,
    nullptr, nullptr, nullptr};
simgp_csc_kernel const simgp_csc_rot_yuyv2bgra8888[SIMGP_ROT_COUNT] = {
    simgp_csc_yuyv_to_bgra8888, simgp_csc_yuyv_to_bgra8888_90l, simgp_csc_yuyv_to_bgra8888_90r,
    simgp_csc_yuyv_to_bgra8888_180, nullptr, nullptr};

int simgp_csc_rot(const simgp_img *src, int rot, simgp_img *dst)
{
    const int32_t s = src->fmt, d = dst->fmt;
    if (s == d)
        return -1;
    const bool in_range = rot >= 0 && rot < SIMGP_ROT_COUNT;
    if ((s == SIMGP_FMT_YUV422N || s == SIMGP_FMT_YV16) &&
        (d == SIMGP_FMT_YUV420 || d == SIMGP_FMT_YV12)) {
        if (!in_range || !simgp_tbl_fn_csc_1x2_to_1x1_rot[rot])
            return -3;
        // U and V change planes between the YUV and YV orders.
        const bool swap = (s == SIMGP_FMT_YUV422N) != (d == SIMGP_FMT_YUV420);
        simgp_tbl_fn_rot_8b[rot](src->plane[0], src->width[0], src->height[0], src->stride[0],
                                 dst->stride[0], dst->plane[0]);
        for (int p = 1; p <= 2; ++p) {
            const int q = swap ? 3 - p : p;
            simgp_tbl_fn_csc_1x2_to_1x1_rot[rot](src->plane[p], src->width[p], src->height[p],
                                                 src->stride[p], dst->stride[q], dst->plane[q]);
        }
        return 0;
    }
    if (s == SIMGP_FMT_YUYV && d == SIMGP_FMT_BGRA8888) {
        if (!in_range || !simgp_csc_rot_yuyv2bgra8888[rot])
            return -3;
        simgp_csc_rot_yuyv2bgra8888[rot](src->plane, src->width, src->height, src->stride,
                                         dst->stride, dst->plane);
        return 0;
    }
    return -3;
}

} // extern "C"
