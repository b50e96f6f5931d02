// simgp_rot: plane-by-plane rotation through the per-size tables.
#include <vornscmn/simgp_csc.h>
#include <vornscmn/simgp_rot.h>

extern "C" {

simgp_rot_plane_fn const simgp_tbl_fn_rot_8b[SIMGP_ROT_COUNT] = {
    simgp_cpy_8b,      simgp_rot_8b_90l,  simgp_rot_8b_90r,
    simgp_rot_8b_180,  simgp_rot_8b_hori, simgp_rot_8b_vert};
simgp_rot_plane_fn const simgp_tbl_fn_rot_16b[SIMGP_ROT_COUNT] = {
    simgp_cpy_16b,     simgp_rot_16b_90l,  simgp_rot_16b_90r,
    simgp_rot_16b_180, simgp_rot_16b_hori, simgp_rot_16b_vert};
simgp_rot_plane_fn const simgp_tbl_fn_rot_24b[SIMGP_ROT_COUNT] = {
    simgp_cpy_24b,     simgp_rot_24b_90l,  simgp_rot_24b_90r,
    simgp_rot_24b_180, simgp_rot_24b_hori, simgp_rot_24b_vert};

int simgp_rot(const simgp_img *src, int rot, simgp_img *dst)
{
    if (rot < 0 || rot >= SIMGP_ROT_COUNT)
        return -3;
    const simgp_rot_plane_fn *tbl[3] = {nullptr, nullptr, nullptr};
    int planes = 0;
    const uint32_t f = static_cast<uint32_t>(src->fmt);
    if (f == SIMGP_FMT_YUV400) {
        tbl[0] = simgp_tbl_fn_rot_8b;
        planes = 1;
    } else if (f == SIMGP_FMT_NV12 || f == SIMGP_FMT_NV21) {
        tbl[0] = simgp_tbl_fn_rot_8b;
        tbl[1] = simgp_tbl_fn_rot_16b; // a U,V pair moves as one element
        planes = 2;
    } else if (f == SIMGP_FMT_T64X32) {
        return -3;
    } else if (f < 100) {
        tbl[0] = tbl[1] = tbl[2] = simgp_tbl_fn_rot_8b;
        planes = 3;
    } else if (f >= 200 && f < 300) {
        tbl[0] = simgp_tbl_fn_rot_16b;
        planes = 1;
    } else if (f >= 400 && f < 500) {
        tbl[0] = simgp_tbl_fn_rot_24b;
        planes = 1;
    } else {
        return -3;
    }
    for (int p = 0; p < planes; ++p)
        if (!tbl[p][rot])
            return -3;
    for (int p = 0; p < planes; ++p)
        tbl[p][rot](src->plane[p], src->width[p], src->height[p], src->stride[p], dst->stride[p],
                    dst->plane[p]);
    return 0;
}

} // extern "C"
