// Resize with a quarter or half turn applied where results are stored.
#include <vornscmn/simgp_rot.h>
#include <vornscmn/simgp_rsz.h>

#include "rsz_plan.h"
#include "rsz_tmpl.h"

namespace simgp {
namespace {

template <int R>
constexpr bool kQuarter = R == ROT_L || R == ROT_R;

// Results per line and lines of a destination ow x oh.
template <class K, int R>
Dst<K, R> rot_dst(uint8_t *d, int ds, int ow, int oh)
{
    return kQuarter<R> ? Dst<K, R>{d, ds, oh, ow} : Dst<K, R>{d, ds, ow, oh};
}

template <class K, int R>
struct RotKernels {
    static void down_mult(const uint8_t *s, uint8_t *d, int ow, int oh, int xq, int ss, int rs,
                          int ds)
    {
        down_mult_t<K, R>(s, rot_dst<K, R>(d, ds, ow, oh), xq, ss, rs);
    }
    static void down_non_mult(const uint8_t *s, uint8_t *d, int ow, int oh, int xq, int ss, int rs,
                              int xr, int yr, int ds)
    {
        down_non_mult_t<K, R>(s, rot_dst<K, R>(d, ds, ow, oh), xq, ss, rs, xr, yr);
    }
    static void down_h(const uint8_t *scr, uint8_t *d, int lines, int ds, int len, int q, int r)
    {
        down_h_t<K, R, false>(scr, Dst<K, R>{d, ds, len, lines}, q, r);
    }
    template <bool M1>
    static void up_h(const uint8_t *scr, uint8_t *d, int lines, int rows, int len, int q, int r,
                     int ds)
    {
        up_h_t<K, R, M1, false>(scr, Dst<K, R>{d, ds, len, lines}, rows, q, r);
    }
};

using WFn = void (*)(const uint8_t *, uint8_t *, int, int, int, int, int);
using UpFn = void (*)(const uint8_t *, uint8_t *, int, int, int, int, int, int);

// The per-plane driver: ratios cross over for the quarter turns.
template <class K, int R>
int rsz_rot_plane(const uint8_t *src, int sw, int sh, int dw, int dh, uint8_t *dst, uint8_t *scr,
                  int ss, int ds, int mode, WFn down_w, UpFn up, UpFn up1)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return -1;
    using RK = RotKernels<K, R>;
    const int ow = kQuarter<R> ? dh : dw; // destination length of a source row
    const int oh = kQuarter<R> ? dw : dh; // destination length of a source column
    const int fh = ow / sw, fv = oh / sh;
    if (fh == 0 && fv == 0) {
        if (sw % ow == 0 && sh % oh == 0)
            RK::down_mult(src, dst, dw, dh, sw / ow, ss, sh / oh * ss, ds);
        else
            RK::down_non_mult(src, dst, dw, dh, sw / ow, ss, sh / oh * ss, sw % ow, sh % oh, ds);
        return 0;
    }
    const bool m1 = mode == SIMGP_RSZ_MODE1;
    if (fh == 0)
        down_w(src, scr, ss, ow, sh, sw / ow, sw % ow);
    else
        (m1 ? up1 : up)(src, scr, ow, sw, sh, fh, ow % sw, ss);
    if (fv != 0)
        (m1 ? RK::template up_h<true> : RK::template up_h<false>)(scr, dst, oh, sh, ow, fv,
                                                                  oh % sh, ds);
    else
        RK::down_h(scr, dst, oh, ds, ow, sh / oh, sh % oh);
    return 0;
}

} // namespace
} // namespace simgp

using namespace simgp;

extern "C" {

#define SIMGP_RSZ_ROT(k, K, rname, R)                                                            \
    void simgp_##k##_rsz_rot_##rname##_down_mult(const uint8_t *s, uint8_t *d, int ow, int oh,   \
                                                 int xq, int ss, int rs, int ds)                 \
    {                                                                                            \
        RotKernels<K, R>::down_mult(s, d, ow, oh, xq, ss, rs, ds);                               \
    }                                                                                            \
    void simgp_##k##_rsz_rot_##rname##_down_non_mult(const uint8_t *s, uint8_t *d, int ow,       \
                                                     int oh, int xq, int ss, int rs, int xr,     \
                                                     int yr, int ds)                             \
    {                                                                                            \
        RotKernels<K, R>::down_non_mult(s, d, ow, oh, xq, ss, rs, xr, yr, ds);                   \
    }                                                                                            \
    void simgp_##k##_rsz_rot_##rname##_down_w(const uint8_t *s, uint8_t *o, int ss, int len,     \
                                              int rows, int q, int r)                            \
    {                                                                                            \
        simgp_##k##_rsz_down_w(s, o, ss, len, rows, q, r);                                       \
    }                                                                                            \
    void simgp_##k##_rsz_rot_##rname##_up(const uint8_t *s, uint8_t *o, int len, int slen,       \
                                          int rows, int q, int r, int ss)                        \
    {                                                                                            \
        simgp_##k##_rsz_up(s, o, len, slen, rows, q, r, ss);                                     \
    }                                                                                            \
    void simgp_##k##_rsz_rot_##rname##_up_mode1(const uint8_t *s, uint8_t *o, int len, int slen, \
                                                int rows, int q, int r, int ss)                  \
    {                                                                                            \
        simgp_##k##_rsz_up_mode1(s, o, len, slen, rows, q, r, ss);                               \
    }                                                                                            \
    void simgp_##k##_rsz_rot_##rname##_down_h(const uint8_t *scr, uint8_t *d, int lines, int ds, \
                                              int len, int q, int r)                             \
    {                                                                                            \
        RotKernels<K, R>::down_h(scr, d, lines, ds, len, q, r);                                  \
    }                                                                                            \
    void simgp_##k##_rsz_rot_##rname##_up_h(const uint8_t *scr, uint8_t *d, int lines, int rows, \
                                            int len, int q, int r, int ds)                       \
    {                                                                                            \
        RotKernels<K, R>::template up_h<false>(scr, d, lines, rows, len, q, r, ds);              \
    }                                                                                            \
    void simgp_##k##_rsz_rot_##rname##_up_h_mode1(const uint8_t *scr, uint8_t *d, int lines,     \
                                                  int rows, int len, int q, int r, int ds)       \
    {                                                                                            \
        RotKernels<K, R>::template up_h<true>(scr, d, lines, rows, len, q, r, ds);               \
    }                                                                                            \
    int simgp_rsz_##k##_rot_##rname(const uint8_t *s, int sw, int sh, int dw, int dh, uint8_t *d, \
                                    uint8_t *scr, int ss, int ds, int mode)                      \
    {                                                                                            \
        return rsz_rot_plane<K, R>(s, sw, sh, dw, dh, d, scr, ss, ds, mode,                      \
                                   simgp_##k##_rsz_down_w, simgp_##k##_rsz_up,                   \
                                   simgp_##k##_rsz_up_mode1);                                    \
    }

SIMGP_RSZ_ROT(8b, K8, 90l, ROT_L)
SIMGP_RSZ_ROT(8b, K8, 90r, ROT_R)
SIMGP_RSZ_ROT(8b, K8, 180, ROT_H)
SIMGP_RSZ_ROT(8b8b, K88, 90l, ROT_L)
SIMGP_RSZ_ROT(8b8b, K88, 90r, ROT_R)
SIMGP_RSZ_ROT(8b8b, K88, 180, ROT_H)
#undef SIMGP_RSZ_ROT

int simgp_rsz_rot(const simgp_img *src, int rot, simgp_img *dst)
{
    if (src->fmt != dst->fmt)
        return -1;
    const bool quarter = rot == SIMGP_ROT_90L || rot == SIMGP_ROT_90R;
    if (quarter ? (src->width[0] == dst->height[0] && src->height[0] == dst->width[0])
                : (src->width[0] == dst->width[0] && src->height[0] == dst->height[0]))
        return simgp_rot(src, rot, dst);
    const uint32_t f = static_cast<uint32_t>(src->fmt);
    if (f >= 100 || f == SIMGP_FMT_T64X32)
        return -3;
    const bool semi = f == SIMGP_FMT_NV12 || f == SIMGP_FMT_NV21;
    const int planes = f == SIMGP_FMT_YUV400 ? 1 : semi ? 2 : 3;
    simgp_rsz_plane_fn fn8 = simgp_rsz_8b, fn88 = simgp_rsz_8b8b;
    switch (rot) {
    case SIMGP_ROT_90L: fn8 = simgp_rsz_8b_rot_90l, fn88 = simgp_rsz_8b8b_rot_90l; break;
    case SIMGP_ROT_90R: fn8 = simgp_rsz_8b_rot_90r, fn88 = simgp_rsz_8b8b_rot_90r; break;
    case SIMGP_ROT_180: fn8 = simgp_rsz_8b_rot_180, fn88 = simgp_rsz_8b8b_rot_180; break;
    default: break; // other codes resize only
    }
    // First-pass rows: destination length of a source row, by plane.
    int32_t row_elems[3], rows[3];
    int bytes[3];
    for (int p = 0; p < planes; ++p) {
        row_elems[p] = quarter ? dst->height[p] : dst->width[p];
        rows[p] = src->height[p];
        bytes[p] = semi && p == 1 ? 2 : 1;
    }
    uint8_t *scr = rsz_scratch_alloc(rsz_scratch_bytes(row_elems, rows, bytes, planes));
    if (!scr)
        return -1;
    int rc = 0;
    for (int p = 0; p < planes && rc == 0; ++p)
        rc = (semi && p == 1 ? fn88 : fn8)(src->plane[p], src->width[p], src->height[p],
                                           dst->width[p], dst->height[p], dst->plane[p], scr,
                                           src->stride[p], dst->stride[p], dst->rsz_mode);
    rsz_scratch_free(scr);
    return rc;
}

} // extern "C"
