/* Scaler arithmetic shared by the plain and rotating resizers
 * (library-internal). A kind K describes one element: its storage unit
 * T, units per element U, channel count C and how channels are taken
 * out and put back. An output grid Dst<K, R> places result (i, j) -- i
 * along the source rows, j down the source columns -- for a rotation R. */
#ifndef SIMGP_RSZ_TMPL_H
#define SIMGP_RSZ_TMPL_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <simd/neon.h>
#include <vornscmn/simgp_rsz.h>

namespace simgp {

template <int N>
struct KBytes {
    using T = uint8_t;
    static constexpr int U = N, C = N;
    static void get(const T *p, int *c)
    {
        for (int k = 0; k < N; ++k)
            c[k] = p[k];
    }
    static void put(T *p, const int *c)
    {
        for (int k = 0; k < N; ++k)
            p[k] = static_cast<uint8_t>(c[k]);
    }
};
using K8 = KBytes<1>;
using K88 = KBytes<2>;
using K888 = KBytes<3>;
using K8888 = KBytes<4>;

// 16-bit RGB565/BGR565 pixel: fields at bits 11-15, 5-10 and 0-4.
struct K565 {
    using T = uint16_t;
    static constexpr int U = 1, C = 3;
    static void get(const T *p, int *c)
    {
        uint16_t v;
        std::memcpy(&v, p, 2);
        c[0] = v >> 11;
        c[1] = (v >> 5) & 63;
        c[2] = v & 31;
    }
    static void put(T *p, const int *c)
    {
        const uint16_t v = static_cast<uint16_t>((c[0] << 11) | (c[1] << 5) | c[2]);
        std::memcpy(p, &v, 2);
    }
};

enum { ROT_NONE = 0, ROT_L = 1, ROT_R = 2, ROT_H = 3 };

template <class K, int R>
struct Dst {
    using T = typename K::T;
    T *d;
    ptrdiff_t ds; // destination stride in units
    int ni, nj;   // results per line, lines
    T *at(int i, int j) const
    {
        switch (R) {
        case ROT_L: return d + (ni - 1 - i) * ds + static_cast<ptrdiff_t>(j) * K::U;
        case ROT_R: return d + i * ds + static_cast<ptrdiff_t>(nj - 1 - j) * K::U;
        case ROT_H: return d + (nj - 1 - j) * ds + static_cast<ptrdiff_t>(ni - 1 - i) * K::U;
        default: return d + j * ds + static_cast<ptrdiff_t>(i) * K::U;
        }
    }
};

template <class K>
inline const typename K::T *el(const typename K::T *row, int x)
{
    return row + static_cast<ptrdiff_t>(x) * K::U;
}

// Family 1: truncated mean of the top-left 2 x 2 of every block.
template <class K, int R>
void down_mult_t(const typename K::T *src, const Dst<K, R> &o, int xq, int ss, int row_step)
{
    for (int j = 0; j < o.nj; ++j) {
        const typename K::T *r0 = src + static_cast<ptrdiff_t>(j) * row_step, *r1 = r0 + ss;
        for (int i = 0; i < o.ni; ++i) {
            const int x = i * xq;
            int a[K::C], b[K::C], c[K::C], d[K::C];
            K::get(el<K>(r0, x), a);
            K::get(el<K>(r0, x + 1), b);
            K::get(el<K>(r1, x), c);
            K::get(el<K>(r1, x + 1), d);
            for (int k = 0; k < K::C; ++k)
                a[k] = (a[k] + b[k] + c[k] + d[k]) >> 2;
            K::put(o.at(i, j), a);
        }
    }
}

// Family 2: accumulator-driven mean of 1, 2 or 4 elements.
template <class K, int R>
void down_non_mult_t(const typename K::T *src, const Dst<K, R> &o, int xq, int ss, int row_step,
                     int xr, int yr)
{
    int ey = 0;
    const typename K::T *row = src;
    for (int j = 0; j < o.nj; ++j) {
        ey += yr;
        const bool dbl = ey >= o.nj;
        int ex = 0, x = 0;
        for (int i = 0; i < o.ni; ++i) {
            ex += xr;
            const bool wide = ex >= o.ni;
            int a[K::C], t[K::C];
            K::get(el<K>(row, x), a);
            if (wide) {
                K::get(el<K>(row, x + 1), t);
                for (int k = 0; k < K::C; ++k)
                    a[k] += t[k];
            }
            if (dbl) {
                K::get(el<K>(row + ss, x), t);
                for (int k = 0; k < K::C; ++k)
                    a[k] += t[k];
                if (wide) {
                    K::get(el<K>(row + ss, x + 1), t);
                    for (int k = 0; k < K::C; ++k)
                        a[k] += t[k];
                }
            }
            const int sh = int(wide) + int(dbl);
            for (int k = 0; k < K::C; ++k)
                a[k] >>= sh;
            K::put(o.at(i, j), a);
            x += xq + int(wide);
            if (wide)
                ex -= o.ni;
        }
        row += row_step + (dbl ? ss : 0);
        if (dbl)
            ey -= o.nj;
    }
}

// Family 3, width: rows packed into the scratch (dw elements each).
template <class K>
void down_w_row_c(const typename K::T *s, typename K::T *o, int dw, int xq, int xr)
{
    if (xr == 0 && xq > 1) {
        for (int i = 0; i < dw; ++i) {
            int a[K::C], b[K::C];
            K::get(el<K>(s, i * xq), a);
            K::get(el<K>(s, i * xq + 1), b);
            for (int k = 0; k < K::C; ++k)
                a[k] = (a[k] + b[k]) >> 1;
            K::put(o + static_cast<ptrdiff_t>(i) * K::U, a);
        }
        return;
    }
    int ex = 0, x = 0;
    for (int i = 0; i < dw; ++i) {
        ex += xr;
        const bool wide = ex >= dw;
        int a[K::C], b[K::C];
        K::get(el<K>(s, x), a);
        if (wide) {
            K::get(el<K>(s, x + 1), b);
            for (int k = 0; k < K::C; ++k)
                a[k] = (a[k] + b[k]) >> 1;
            ex -= dw;
        }
        K::put(o + static_cast<ptrdiff_t>(i) * K::U, a);
        x += xq + int(wide);
    }
}

// One output line of the vertical passes: either a copy of scratch row
// a or the element-wise mean of rows a and b (w elements).
template <class K, int R, bool VEC>
void line_mean(const typename K::T *a, const typename K::T *b, const Dst<K, R> &o, int j, int w)
{
    if constexpr (VEC && R == ROT_NONE && sizeof(typename K::T) == 1) {
        uint8_t *d = o.at(0, j);
        const int n = w * K::U;
        int x = 0;
        if (b) {
            for (; x + 16 <= n; x += 16)
                vst1q_u8(d + x, vhaddq_u8(vld1q_u8(a + x), vld1q_u8(b + x)));
            for (; x < n; ++x)
                d[x] = static_cast<uint8_t>((a[x] + b[x]) >> 1);
        } else {
            std::memcpy(d, a, static_cast<size_t>(n));
        }
        return;
    }
    for (int i = 0; i < w; ++i) {
        int c[K::C], t[K::C];
        K::get(el<K>(a, i), c);
        if (b) {
            K::get(el<K>(b, i), t);
            for (int k = 0; k < K::C; ++k)
                c[k] = (c[k] + t[k]) >> 1;
        }
        K::put(o.at(i, j), c);
    }
}

// Family 3, height: w-element scratch rows into o.nj output lines.
template <class K, int R, bool VEC>
void down_h_t(const typename K::T *scr, const Dst<K, R> &o, int yq, int yr)
{
    const int w = o.ni;
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(w) * K::U;
    int y = 0, ey = 0;
    for (int j = 0; j < o.nj; ++j) {
        const typename K::T *a = scr + y * pitch;
        if (yr == 0 && yq > 1) {
            line_mean<K, R, VEC>(a, a + pitch, o, j, w);
            y += yq;
            continue;
        }
        ey += yr;
        const bool dbl = ey >= o.nj;
        line_mean<K, R, VEC>(a, dbl ? a + pitch : nullptr, o, j, w);
        y += yq + int(dbl);
        if (dbl)
            ey -= o.nj;
    }
}

inline int mode1_weight(int k, int m)
{
    const int f = ::scale[m < 33 ? m : 33];
    const int wgt = k * f;
    return wgt > 64 ? 64 : wgt; // ratios past 64 stay on the far sample
}

// In-between value k (1-based) of a group of m outputs between e and n.
template <bool M1>
inline int up_value(int e, int n, int k, int xq, int c)
{
    if (M1) {
        const int wgt = mode1_weight(k, xq + c);
        return (wgt * n + (64 - wgt) * e) >> 6;
    }
    if (k == xq) // the extra output of a carry step
        return (e + xq * n) / (xq + 1);
    return ((xq - 1 + c) * e + n) / (xq + c);
}

// Families 4 and 5, width: one row of sw elements into dw outputs.
template <class K, bool M1>
void up_row_c(const typename K::T *s, typename K::T *o, int dw, int sw, int xq, int xr)
{
    int acc = 0, n_out = 0;
    for (int i = 0; i < sw && n_out < dw; ++i) {
        int e[K::C], n[K::C], v[K::C] = {};
        K::get(el<K>(s, i), e);
        K::get(el<K>(s, i + 1 < sw ? i + 1 : i), n);
        acc += xr;
        const int c = acc >= sw ? 1 : 0;
        if (c)
            acc -= sw;
        K::put(o + static_cast<ptrdiff_t>(n_out++) * K::U, e);
        const int extra = xq - 1 + c;
        for (int k = 1; k <= extra && n_out < dw; ++k) {
            // Mode 0 repeats one value up to the carry output.
            if (M1 || k == 1 || k == xq)
                for (int ch = 0; ch < K::C; ++ch)
                    v[ch] = up_value<M1>(e[ch], n[ch], k, xq, c);
            K::put(o + static_cast<ptrdiff_t>(n_out++) * K::U, v);
        }
    }
}

// floor(n / d) as (n * m) >> 16 for every n up to 255 d (d up to 16).
inline bool div_magic16(int d, uint16_t &m)
{
    if (d < 2 || d > 16)
        return false;
    const int64_t mm = (65536 + d - 1) / d;
    if (mm >= 65536 || 255 * int64_t(d) * (mm * d - 65536) >= 65536)
        return false;
    m = static_cast<uint16_t>(mm);
    return true;
}

// d[x] = (wa a[x] + wb b[x]) / (wa + wb) over n bytes; false when the
// divisor is out of the vector range.
inline bool blend_div_v(const uint8_t *a, const uint8_t *b, uint8_t *d, int n, int wa, int wb)
{
    uint16_t m;
    const int div = wa + wb;
    if (!div_magic16(div, m))
        return false;
    const uint8x8_t va = vdup_n_u8(static_cast<uint8_t>(wa)), vb = vdup_n_u8(static_cast<uint8_t>(wb));
    const uint16x4_t vm = vdup_n_u16(m);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const uint16x8_t num = vmlal_u8(vmull_u8(vld1_u8(a + x), va), vld1_u8(b + x), vb);
        const uint16x4_t lo = vshrn_n_u32(vmull_u16(vget_low_u16(num), vm), 16);
        const uint16x4_t hi = vshrn_n_u32(vmull_u16(vget_high_u16(num), vm), 16);
        vst1_u8(d + x, vmovn_u16(vcombine_u16(lo, hi)));
    }
    for (; x < n; ++x)
        d[x] = static_cast<uint8_t>((wa * a[x] + wb * b[x]) / div);
    return true;
}

// Output line j as blend k of scratch rows a and b (vertical pass).
template <class K, int R, bool M1, bool VEC>
void line_blend(const typename K::T *a, const typename K::T *b, const Dst<K, R> &o, int j, int w,
                int k, int q, int c)
{
    if constexpr (VEC && !M1 && R == ROT_NONE && sizeof(typename K::T) == 1) {
        const int wa = k == q ? 1 : q - 1 + c, wb = k == q ? q : 1;
        if (blend_div_v(a, b, o.at(0, j), w * K::U, wa, wb))
            return;
    }
    if constexpr (VEC && M1 && R == ROT_NONE && sizeof(typename K::T) == 1) {
        const int wgt = mode1_weight(k, q + c);
        uint8_t *d = o.at(0, j);
        const int n = w * K::U;
        const uint8x8_t wn = vdup_n_u8(static_cast<uint8_t>(wgt));
        const uint8x8_t we = vdup_n_u8(static_cast<uint8_t>(64 - wgt));
        int x = 0;
        for (; x + 8 <= n; x += 8) {
            uint16x8_t acc = vmull_u8(vld1_u8(b + x), wn);
            acc = vmlal_u8(acc, vld1_u8(a + x), we);
            vst1_u8(d + x, vshrn_n_u16(acc, 6));
        }
        for (; x < n; ++x)
            d[x] = static_cast<uint8_t>((wgt * b[x] + (64 - wgt) * a[x]) >> 6);
        return;
    }
    for (int i = 0; i < w; ++i) {
        int e[K::C], n[K::C];
        K::get(el<K>(a, i), e);
        K::get(el<K>(b, i), n);
        for (int ch = 0; ch < K::C; ++ch)
            e[ch] = up_value<M1>(e[ch], n[ch], k, q, c);
        K::put(o.at(i, j), e);
    }
}

// Families 4 and 5, height: sh scratch rows into o.nj output lines.
template <class K, int R, bool M1, bool VEC>
void up_h_t(const typename K::T *scr, const Dst<K, R> &o, int sh, int yq, int yr)
{
    const int w = o.ni;
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(w) * K::U;
    int acc = 0, j = 0;
    for (int y = 0; y < sh && j < o.nj; ++y) {
        const typename K::T *a = scr + y * pitch;
        const typename K::T *b = y + 1 < sh ? a + pitch : a;
        acc += yr;
        const int c = acc >= sh ? 1 : 0;
        if (c)
            acc -= sh;
        line_mean<K, R, VEC>(a, nullptr, o, j++, w);
        const int extra = yq - 1 + c;
        for (int k = 1; k <= extra && j < o.nj; ++k, ++j) {
            if constexpr (VEC && !M1 && R == ROT_NONE && sizeof(typename K::T) == 1) {
                if (k >= 2 && k < yq) { // the in-between rows of a group are equal
                    std::memcpy(o.at(0, j), o.at(0, j - 1), static_cast<size_t>(w) * K::U);
                    continue;
                }
            }
            line_blend<K, R, M1, VEC>(a, b, o, j, w, k, yq, c);
        }
    }
}

} // namespace simgp

#endif
