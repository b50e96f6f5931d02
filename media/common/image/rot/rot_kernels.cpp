// Plane kernels of the quarter turns, half turn and mirrors for 8-, 16-
// and 24-bit elements.
#include <cstddef>

#include <vornscmn/simgp_rot.h>

#include <simd/neon.h>

#include <cstring>

#include "rot_ref.h"

namespace simgp {
namespace {

template <int E>
inline void put_elem(uint8_t *d, const uint8_t *s)
{
    for (int b = 0; b < E; ++b)
        d[b] = s[b];
}

// Destination of source element (x, y) for a mode: column and row.
inline void rot_target(int mode, int x, int y, int w, int h, int &dx, int &dy)
{
    switch (mode) {
    case SIMGP_ROT_90L: dx = y; dy = w - 1 - x; break;
    case SIMGP_ROT_90R: dx = h - 1 - y; dy = x; break;
    case SIMGP_ROT_180: dx = w - 1 - x; dy = h - 1 - y; break;
    case SIMGP_ROT_HORI: dx = w - 1 - x; dy = y; break;
    default: dx = x; dy = h - 1 - y; break;
    }
}

// Element-by-element move of the source rectangle [x0, x1) x [y0, y1).
template <int E>
void rot_rect_c(int mode, const uint8_t *src, int w, int h, int ss, int ds, uint8_t *dst, int x0,
                int x1, int y0, int y1)
{
    for (int y = y0; y < y1; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y) * ss;
        for (int x = x0; x < x1; ++x) {
            int dx, dy;
            rot_target(mode, x, y, w, h, dx, dy);
            put_elem<E>(dst + static_cast<ptrdiff_t>(dy) * ds + dx * E, s + x * E);
        }
    }
}

// ---- vector pieces: 8 elements, one uint8x8 register per byte lane ----

template <int E>
struct Vec;
template <>
struct Vec<1> {
    uint8x8_t v[1];
    void load(const uint8_t *p) { v[0] = vld1_u8(p); }
    void store(uint8_t *p) const { vst1_u8(p, v[0]); }
};
template <>
struct Vec<2> {
    uint8x8_t v[2];
    void load(const uint8_t *p)
    {
        uint8x8x2_t t = vld2_u8(p);
        v[0] = t.val[0];
        v[1] = t.val[1];
    }
    void store(uint8_t *p) const
    {
        uint8x8x2_t t;
        t.val[0] = v[0];
        t.val[1] = v[1];
        vst2_u8(p, t);
    }
};
template <>
struct Vec<3> {
    uint8x8_t v[3];
    void load(const uint8_t *p)
    {
        uint8x8x3_t t = vld3_u8(p);
        v[0] = t.val[0];
        v[1] = t.val[1];
        v[2] = t.val[2];
    }
    void store(uint8_t *p) const
    {
        uint8x8x3_t t;
        t.val[0] = v[0];
        t.val[1] = v[1];
        t.val[2] = v[2];
        vst3_u8(p, t);
    }
};

// In-register transpose of eight 8-byte rows: r[k] becomes column k.
inline void transpose8x8(uint8x8_t r[8])
{
    const uint8x8x2_t t01 = vtrn_u8(r[0], r[1]);
    const uint8x8x2_t t23 = vtrn_u8(r[2], r[3]);
    const uint8x8x2_t t45 = vtrn_u8(r[4], r[5]);
    const uint8x8x2_t t67 = vtrn_u8(r[6], r[7]);
    const uint16x4x2_t u02 =
        vtrn_u16(vreinterpret_u16_u8(t01.val[0]), vreinterpret_u16_u8(t23.val[0]));
    const uint16x4x2_t u13 =
        vtrn_u16(vreinterpret_u16_u8(t01.val[1]), vreinterpret_u16_u8(t23.val[1]));
    const uint16x4x2_t u46 =
        vtrn_u16(vreinterpret_u16_u8(t45.val[0]), vreinterpret_u16_u8(t67.val[0]));
    const uint16x4x2_t u57 =
        vtrn_u16(vreinterpret_u16_u8(t45.val[1]), vreinterpret_u16_u8(t67.val[1]));
    const uint32x2x2_t v04 =
        vtrn_u32(vreinterpret_u32_u16(u02.val[0]), vreinterpret_u32_u16(u46.val[0]));
    const uint32x2x2_t v26 =
        vtrn_u32(vreinterpret_u32_u16(u02.val[1]), vreinterpret_u32_u16(u46.val[1]));
    const uint32x2x2_t v15 =
        vtrn_u32(vreinterpret_u32_u16(u13.val[0]), vreinterpret_u32_u16(u57.val[0]));
    const uint32x2x2_t v37 =
        vtrn_u32(vreinterpret_u32_u16(u13.val[1]), vreinterpret_u32_u16(u57.val[1]));
    r[0] = vreinterpret_u8_u32(v04.val[0]);
    r[4] = vreinterpret_u8_u32(v04.val[1]);
    r[2] = vreinterpret_u8_u32(v26.val[0]);
    r[6] = vreinterpret_u8_u32(v26.val[1]);
    r[1] = vreinterpret_u8_u32(v15.val[0]);
    r[5] = vreinterpret_u8_u32(v15.val[1]);
    r[3] = vreinterpret_u8_u32(v37.val[0]);
    r[7] = vreinterpret_u8_u32(v37.val[1]);
}

// Quarter turns in 8 x 8 element blocks; the columns and rows past the
// last full block go element by element (all of a plane under 8 rows).
template <int E, int MODE>
void rot_quarter(const uint8_t *src, int w, int h, int ss, int ds, uint8_t *dst)
{
    const int w8 = w & ~7, h8 = h & ~7;
    for (int y0 = 0; y0 < h8; y0 += 8) {
        for (int x0 = 0; x0 < w8; x0 += 8) {
            Vec<E> rows[8];
            for (int k = 0; k < 8; ++k) {
                const uint8_t *s = src + static_cast<ptrdiff_t>(y0 + k) * ss + x0 * E;
                if (E == 1 && (x0 & 63) == 0)
                    __builtin_prefetch(s + 1024); // a hint only: never faults
                rows[k].load(s);
            }
            uint8x8_t lane[8];
            Vec<E> out[8];
            for (int b = 0; b < E; ++b) {
                for (int k = 0; k < 8; ++k)
                    lane[k] = rows[k].v[b];
                transpose8x8(lane);
                for (int k = 0; k < 8; ++k)
                    out[k].v[b] = MODE == SIMGP_ROT_90R ? vrev64_u8(lane[k]) : lane[k];
            }
            for (int k = 0; k < 8; ++k) {
                uint8_t *d;
                if (MODE == SIMGP_ROT_90L)
                    d = dst + static_cast<ptrdiff_t>(w - 1 - x0 - k) * ds + y0 * E;
                else
                    d = dst + static_cast<ptrdiff_t>(x0 + k) * ds + (h - 8 - y0) * E;
                out[k].store(d);
            }
        }
    }
    rot_rect_c<E>(MODE, src, w, h, ss, ds, dst, w8, w, 0, h8);
    rot_rect_c<E>(MODE, src, w, h, ss, ds, dst, 0, w, h8, h);
}

// Half turn, mirror and flip: rows in 8-element pieces, reversed within
// the piece where the row turns round.
template <int E, int MODE>
void rot_rows(const uint8_t *src, int w, int h, int ss, int ds, uint8_t *dst)
{
    const int w8 = w & ~7;
    for (int y = 0; y < h; ++y) {
        const uint8_t *s = src + static_cast<ptrdiff_t>(y) * ss;
        const int dy = (MODE == SIMGP_ROT_HORI) ? y : h - 1 - y;
        uint8_t *d = dst + static_cast<ptrdiff_t>(dy) * ds;
        if (MODE == SIMGP_ROT_VERT) {
            std::memcpy(d, s, static_cast<size_t>(w) * E);
            continue;
        }
        for (int x = 0; x < w8; x += 8) {
            Vec<E> v;
            v.load(s + x * E);
            for (int b = 0; b < E; ++b)
                v.v[b] = vrev64_u8(v.v[b]);
            v.store(d + (w - 8 - x) * E);
        }
        for (int x = w8; x < w; ++x)
            put_elem<E>(d + (w - 1 - x) * E, s + x * E);
    }
}

} // namespace

void rot_plane_c(int esize, int mode, const uint8_t *src, int w, int h, int ss, int ds,
                 uint8_t *dst)
{
    switch (esize) {
    case 1: rot_rect_c<1>(mode, src, w, h, ss, ds, dst, 0, w, 0, h); break;
    case 2: rot_rect_c<2>(mode, src, w, h, ss, ds, dst, 0, w, 0, h); break;
    default: rot_rect_c<3>(mode, src, w, h, ss, ds, dst, 0, w, 0, h); break;
    }
}

} // namespace simgp

#define SIMGP_ROT_DEFINE(sz, E)                                                                  \
    extern "C" void simgp_rot_##sz##_90l(const uint8_t *s, int w, int h, int ss, int ds,        \
                                         uint8_t *d)                                             \
    {                                                                                            \
        simgp::rot_quarter<E, SIMGP_ROT_90L>(s, w, h, ss, ds, d);                                \
    }                                                                                            \
    extern "C" void simgp_rot_##sz##_90r(const uint8_t *s, int w, int h, int ss, int ds,        \
                                         uint8_t *d)                                             \
    {                                                                                            \
        simgp::rot_quarter<E, SIMGP_ROT_90R>(s, w, h, ss, ds, d);                                \
    }                                                                                            \
    extern "C" void simgp_rot_##sz##_180(const uint8_t *s, int w, int h, int ss, int ds,        \
                                         uint8_t *d)                                             \
    {                                                                                            \
        simgp::rot_rows<E, SIMGP_ROT_180>(s, w, h, ss, ds, d);                                   \
    }                                                                                            \
    extern "C" void simgp_rot_##sz##_hori(const uint8_t *s, int w, int h, int ss, int ds,       \
                                          uint8_t *d)                                            \
    {                                                                                            \
        simgp::rot_rows<E, SIMGP_ROT_HORI>(s, w, h, ss, ds, d);                                  \
    }                                                                                            \
    extern "C" void simgp_rot_##sz##_vert(const uint8_t *s, int w, int h, int ss, int ds,       \
                                          uint8_t *d)                                            \
    {                                                                                            \
        simgp::rot_rows<E, SIMGP_ROT_VERT>(s, w, h, ss, ds, d);                                  \
    }

SIMGP_ROT_DEFINE(8b, 1)
SIMGP_ROT_DEFINE(16b, 2)
SIMGP_ROT_DEFINE(24b, 3)
