// Scaler kernels of the five element kinds and the per-format resizers.
#include <vornscmn/simgp_rsz.h>

#include <simd/neon.h>

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "rsz_ref.h"
#include "rsz_tmpl.h"

namespace simgp {

namespace {

// Four interleaved 16-bit lanes from a byte address that may be odd (a
// chroma-pair row of odd stride). NEON loads take any address; the
// portable forms on other hosts read through an aligned copy.
inline uint16x4x4_t load4_u16_pairs(const uint8_t *p)
{
#if SIMD_NEON_NATIVE
    return vld4_u16(reinterpret_cast<const uint16_t *>(p));
#else
    uint16_t tmp[16];
    std::memcpy(tmp, p, sizeof(tmp));
    return vld4_u16(tmp);
#endif
}

template <class K>
Dst<K, ROT_NONE> plain(typename K::T *d, int ds, int w, int h)
{
    return Dst<K, ROT_NONE>{d, ds, w, h};
}

// ---- vector rows of the 8b kernels ----

// Mean of the top-left 2 x 2 of blocks xq (2 or 4) wide, 8 outputs a step.
void down_mult_8b_row_v(const uint8_t *r0, const uint8_t *r1, uint8_t *d, int dw, int xq)
{
    for (int i = 0; i < dw; i += 8) {
        uint8x8_t a0, a1, b0, b1;
        if (xq == 2) {
            const uint8x8x2_t s0 = vld2_u8(r0 + 2 * i), s1 = vld2_u8(r1 + 2 * i);
            a0 = s0.val[0], a1 = s0.val[1], b0 = s1.val[0], b1 = s1.val[1];
        } else {
            const uint8x8x4_t s0 = vld4_u8(r0 + 4 * i), s1 = vld4_u8(r1 + 4 * i);
            a0 = s0.val[0], a1 = s0.val[1], b0 = s1.val[0], b1 = s1.val[1];
        }
        const uint16x8_t sum = vaddq_u16(vaddl_u8(a0, a1), vaddl_u8(b0, b1));
        vst1_u8(d + i, vshrn_n_u16(sum, 2));
    }
}

// Pair rows: mean of the top-left 2 x 2 pairs of blocks xq (2 or 4)
// pairs wide, per channel.
void down_mult_8b8b_row_v(const uint8_t *r0, const uint8_t *r1, uint8_t *d, int dw, int xq)
{
    if (xq == 2) {
        for (int i = 0; i < dw; i += 8) {
            const uint8x8x4_t a = vld4_u8(r0 + 4 * i), b = vld4_u8(r1 + 4 * i);
            uint8x8x2_t o;
            for (int c = 0; c < 2; ++c)
                o.val[c] = vshrn_n_u16(vaddq_u16(vaddl_u8(a.val[c], a.val[c + 2]),
                                                 vaddl_u8(b.val[c], b.val[c + 2])),
                                       2);
            vst2_u8(d + 2 * i, o);
        }
        return;
    }
    for (int i = 0; i < dw; i += 4) {
        const uint16x4x4_t a = load4_u16_pairs(r0 + 8 * i);
        const uint16x4x4_t b = load4_u16_pairs(r1 + 8 * i);
        const uint16x8_t t =
            vaddq_u16(vaddl_u8(vreinterpret_u8_u16(a.val[0]), vreinterpret_u8_u16(a.val[1])),
                      vaddl_u8(vreinterpret_u8_u16(b.val[0]), vreinterpret_u8_u16(b.val[1])));
        vst1_u8(d + 2 * i, vshrn_n_u16(t, 2));
    }
}

// Rows shrunk two to one by neighbour means, 8 outputs a step.
void down_w_8b_row_v(const uint8_t *s, uint8_t *o, int dw)
{
    int i = 0;
    for (; i + 8 <= dw; i += 8) {
        const uint8x8x2_t v = vld2_u8(s + 2 * i);
        vst1_u8(o + i, vhadd_u8(v.val[0], v.val[1]));
    }
    for (; i < dw; ++i)
        o[i] = static_cast<uint8_t>((s[2 * i] + s[2 * i + 1]) >> 1);
}

// Rows enlarged q = 2 to 4 times with no remainder: e, then q - 1
// in-between values (one repeated value in mode 0, a ramp in mode 1);
// the last element of a row repeats itself.
template <bool M1>
void upq_8b_row_v(const uint8_t *s, uint8_t *o, int sw, int q)
{
    uint16_t m = 0;
    if (!M1 && !div_magic16(q, m))
        return up_row_c<K8, M1>(s, o, sw * q, sw, q, 0);
    uint8x8_t we[3], wn[3];
    for (int k = 1; k < q; ++k) {
        const int w = M1 ? mode1_weight(k, q) : 1;
        we[k - 1] = vdup_n_u8(static_cast<uint8_t>(M1 ? 64 - w : q - 1));
        wn[k - 1] = vdup_n_u8(static_cast<uint8_t>(w));
    }
    const uint16x4_t vm = vdup_n_u16(m);
    int i = 0;
    for (; i + 9 <= sw; i += 8) {
        const uint8x8_t e = vld1_u8(s + i), n = vld1_u8(s + i + 1);
        uint8x8_t v[3];
        for (int k = 0; k < q - 1; ++k) {
            const uint16x8_t num = vmlal_u8(vmull_u8(e, we[k]), n, wn[k]);
            if (M1) {
                v[k] = vshrn_n_u16(num, 6);
            } else {
                v[k] = vmovn_u16(vcombine_u16(vshrn_n_u32(vmull_u16(vget_low_u16(num), vm), 16),
                                              vshrn_n_u32(vmull_u16(vget_high_u16(num), vm), 16)));
                for (int k2 = 1; k2 < q - 1; ++k2)
                    v[k2] = v[0];
                break;
            }
        }
        uint8_t *d = o + i * q;
        if (q == 2) {
            uint8x8x2_t t = {{e, v[0]}};
            vst2_u8(d, t);
        } else if (q == 3) {
            uint8x8x3_t t = {{e, v[0], v[1]}};
            vst3_u8(d, t);
        } else {
            uint8x8x4_t t = {{e, v[0], v[1], v[2]}};
            vst4_u8(d, t);
        }
    }
    if (i < sw) // the tail, with the last element standing for its successor
        up_row_c<K8, M1>(s + i, o + i * q, (sw - i) * q, sw - i, q, 0);
}

// ---- exact box shrinks ----

// P bytes per element, N elements per block, rows 0 and 2 only when
// SPARSE (4:1 aligned), else all N rows of the block.
template <int P, int N, bool SPARSE>
void box_c(const uint8_t *src, ptrdiff_t ss, uint8_t *dst, ptrdiff_t ds, int rows, int w)
{
    constexpr int shift = N == 2 ? 2 : (SPARSE ? 3 : 4);
    for (int y = 0; y < rows; ++y) {
        const uint8_t *s = src + y * N * ss;
        uint8_t *d = dst + y * ds;
        for (int i = 0; i < w / P; ++i)
            for (int c = 0; c < P; ++c) {
                int sum = 0;
                for (int r = 0; r < N; r += SPARSE ? 2 : 1)
                    for (int k = 0; k < N; ++k)
                        sum += s[r * ss + (i * N + k) * P + c];
                d[i * P + c] = static_cast<uint8_t>(sum >> shift);
            }
    }
}

// Vector form; columns past the last full step go through box_c.
template <int P, int N, bool SPARSE>
void box_v(const uint8_t *src, ptrdiff_t ss, uint8_t *dst, ptrdiff_t ds, int rows, int w)
{
    constexpr int step = P == 2 && N == 2 ? 16 : 8; // destination bytes a step
    const int wv = w / step * step;
    for (int y = 0; y < rows; ++y) {
        const uint8_t *s = src + y * N * ss;
        uint8_t *d = dst + y * ds;
        for (int x = 0; x < wv; x += step) {
            const uint8_t *p = s + x * N;
            if constexpr (P == 1 && N == 2) {
                const uint16x8_t a = vpaddlq_u8(vld1q_u8(p)), b = vpaddlq_u8(vld1q_u8(p + ss));
                vst1_u8(d + x, vshrn_n_u16(vaddq_u16(a, b), 2));
            } else if constexpr (P == 2 && N == 2) {
                const uint8x8x4_t a = vld4_u8(p), b = vld4_u8(p + ss);
                uint8x8x2_t o;
                for (int c = 0; c < 2; ++c) {
                    const uint16x8_t t = vaddq_u16(vaddl_u8(a.val[c], a.val[c + 2]),
                                                   vaddl_u8(b.val[c], b.val[c + 2]));
                    o.val[c] = vshrn_n_u16(t, 2);
                }
                vst2_u8(d + x, o);
            } else if constexpr (P == 1) { // N == 4
                uint16x8_t t = vdupq_n_u16(0);
                for (int r = 0; r < 4; r += SPARSE ? 2 : 1) {
                    const uint8x8x4_t a = vld4_u8(p + r * ss);
                    t = vaddq_u16(t, vaddq_u16(vaddl_u8(a.val[0], a.val[1]),
                                               vaddl_u8(a.val[2], a.val[3])));
                }
                vst1_u8(d + x, SPARSE ? vshrn_n_u16(t, 3) : vshrn_n_u16(t, 4));
            } else { // P == 2, N == 4: four pairs a block
                uint16x8_t t = vdupq_n_u16(0);
                for (int r = 0; r < 4; r += SPARSE ? 2 : 1) {
                    const uint16x4x4_t a = load4_u16_pairs(p + r * ss);
                    t = vaddq_u16(t, vaddq_u16(vaddl_u8(vreinterpret_u8_u16(a.val[0]),
                                                        vreinterpret_u8_u16(a.val[1])),
                                               vaddl_u8(vreinterpret_u8_u16(a.val[2]),
                                                        vreinterpret_u8_u16(a.val[3]))));
                }
                vst1_u8(d + x, SPARSE ? vshrn_n_u16(t, 3) : vshrn_n_u16(t, 4));
            }
        }
        if (wv < w)
            box_c<P, N, SPARSE>(s + wv * N, ss, d + wv, ds, 1, w - wv);
    }
}

// ---- fixed 16-to-9 shrink ----

template <class K>
void down_16to9(const uint8_t *src, uint8_t *dst, int dw, int dh, int ss, int yr, int ds)
{
    static const struct {
        uint8_t off, pair;
    } pat[9] = {{0, 0}, {1, 1}, {3, 1}, {5, 1}, {7, 0}, {8, 1}, {10, 1}, {12, 1}, {14, 1}};
    int ey = 0;
    const uint8_t *row = src;
    for (int j = 0; j < dh; ++j) {
        ey += yr;
        const bool dbl = ey >= dh;
        uint8_t *d = dst + static_cast<ptrdiff_t>(j) * ds;
        for (int b = 0; b < dw / 9; ++b)
            for (int o = 0; o < 9; ++o) {
                const int x = b * 16 + pat[o].off;
                for (int c = 0; c < K::C; ++c) {
                    int sum = row[x * K::U + c], n = 1;
                    if (pat[o].pair)
                        sum += row[(x + 1) * K::U + c], ++n;
                    if (dbl) {
                        sum += row[ss + x * K::U + c];
                        if (pat[o].pair)
                            sum += row[ss + (x + 1) * K::U + c];
                        n *= 2;
                    }
                    d[(b * 9 + o) * K::U + c] = static_cast<uint8_t>(sum >> (n == 4 ? 2 : n - 1));
                }
            }
        row += dbl ? 2 * static_cast<ptrdiff_t>(ss) : ss;
        if (dbl)
            ey -= dh;
    }
}

// ---- 2x-plus and 4x-plus shrinks ----

template <class K>
inline int mean4(const uint8_t *p, ptrdiff_t ss, int x, int c)
{
    return (p[x * K::U + c] + p[(x + 1) * K::U + c] + p[ss + x * K::U + c] +
            p[ss + (x + 1) * K::U + c]) >>
           2;
}

template <class K>
void down_2xplus(const uint8_t *src, uint8_t *dst, int dw, int dh, int xr, int yr, int ss, int ds)
{
    int ey = 0;
    const uint8_t *row = src;
    for (int j = 0; j < dh; ++j) {
        ey += yr;
        const bool dbl = ey >= dh;
        uint8_t *d = dst + static_cast<ptrdiff_t>(j) * ds;
        int ex = 0, x = 0;
        for (int i = 0; i < dw; ++i) {
            ex += xr;
            const bool wide = ex >= dw;
            for (int c = 0; c < K::C; ++c) {
                int v = mean4<K>(row, ss, x, c);
                if (wide && dbl)
                    v = (v + mean4<K>(row, ss, x + 2, c) + mean4<K>(row + 2 * ss, ss, x, c) +
                         mean4<K>(row + 2 * ss, ss, x + 2, c)) >>
                        2;
                else if (wide)
                    v = (v + mean4<K>(row, ss, x + 2, c)) >> 1;
                else if (dbl)
                    v = (v + mean4<K>(row + 2 * ss, ss, x, c)) >> 1;
                d[i * K::U + c] = static_cast<uint8_t>(v);
            }
            x += wide ? 4 : 2;
            if (wide)
                ex -= dw;
        }
        row += (dbl ? 4 : 2) * static_cast<ptrdiff_t>(ss);
        if (dbl)
            ey -= dh;
    }
}

template <class K>
void down_4xplus(const uint8_t *src, uint8_t *dst, int dw, int dh, int sw, int sh, int ss, int ds,
                 uint8_t *scratch)
{
    // Half-size picture first: packed rows for bytes, half the source
    // stride apart for pairs.
    const int hs = K::U == 1 ? sw / 2 : ss / 2;
    down_mult_t<K, ROT_NONE>(src, plain<K>(scratch, hs, sw / 2, sh / 2), 2, ss, 2 * ss);
    down_2xplus<K>(scratch, dst, dw, dh, (sw / 4) % dw, (sh / 4) % dh, hs, ds);
}

// ---- per-format resizer ----

template <class K>
struct Family {
    using T = typename K::T;
    static void mult(const T *s, T *d, int dw, int dh, int xq, int ss, int rs, int ds);
    static void non_mult(const T *s, T *d, int dw, int dh, int xq, int ss, int rs, int xr, int yr,
                         int ds);
    static void down_w(const T *s, T *o, int ss, int dw, int rows, int xq, int xr);
    static void up(const T *s, T *o, int dw, int sw, int rows, int xq, int xr, int ss);
    static void up1(const T *s, T *o, int dw, int sw, int rows, int xq, int xr, int ss);
};

#define SIMGP_FAMILY(K, k, T)                                                                    \
    template <>                                                                                  \
    void Family<K>::mult(const T *s, T *d, int dw, int dh, int xq, int ss, int rs, int ds)      \
    {                                                                                            \
        simgp_##k##_rsz_down_mult(s, d, dw, dh, xq, ss, rs, ds);                                 \
    }                                                                                            \
    template <>                                                                                  \
    void Family<K>::non_mult(const T *s, T *d, int dw, int dh, int xq, int ss, int rs, int xr,  \
                             int yr, int ds)                                                     \
    {                                                                                            \
        simgp_##k##_rsz_down_non_mult(s, d, dw, dh, xq, ss, rs, xr, yr, ds);                     \
    }                                                                                            \
    template <>                                                                                  \
    void Family<K>::down_w(const T *s, T *o, int ss, int dw, int rows, int xq, int xr)          \
    {                                                                                            \
        simgp_##k##_rsz_down_w(s, o, ss, dw, rows, xq, xr);                                      \
    }                                                                                            \
    template <>                                                                                  \
    void Family<K>::up(const T *s, T *o, int dw, int sw, int rows, int xq, int xr, int ss)      \
    {                                                                                            \
        simgp_##k##_rsz_up(s, o, dw, sw, rows, xq, xr, ss);                                      \
    }                                                                                            \
    template <>                                                                                  \
    void Family<K>::up1(const T *s, T *o, int dw, int sw, int rows, int xq, int xr, int ss)     \
    {                                                                                            \
        simgp_##k##_rsz_up_mode1(s, o, dw, sw, rows, xq, xr, ss);                                \
    }
SIMGP_FAMILY(K8, 8b, uint8_t)
SIMGP_FAMILY(K88, 8b8b, uint8_t)
SIMGP_FAMILY(K565, 5b6b5b, uint16_t)
SIMGP_FAMILY(K888, 8b8b8b, uint8_t)
SIMGP_FAMILY(K8888, 8b8b8b8b, uint8_t)
#undef SIMGP_FAMILY

// Vertical kernels: own ones for 8b, 8b8b and 5b6b5b; the 8b ones over
// bytes for the 24- and 32-bit kinds.
template <class K>
void vert_down(const typename K::T *scr, typename K::T *d, int w, int ds, int dh, int q, int r)
{
    if constexpr (std::is_same_v<K, K565>)
        simgp_5b6b5b_rsz_down_h(scr, d, w, ds, dh, q, r);
    else if constexpr (std::is_same_v<K, K88>)
        simgp_8b8b_rsz_down_h(scr, d, w, ds, dh, q, r);
    else
        simgp_8b_rsz_down_h(scr, d, w * K::U, ds, dh, q, r);
}
template <class K>
void vert_up(const typename K::T *scr, typename K::T *d, int w, int sh, int dh, int q, int r,
             int ds, bool m1)
{
    if constexpr (std::is_same_v<K, K565>)
        (m1 ? simgp_5b6b5b_rsz_up_h_mode1 : simgp_5b6b5b_rsz_up_h)(scr, d, w, sh, dh, q, r, ds);
    else if constexpr (std::is_same_v<K, K88>)
        (m1 ? simgp_8b8b_rsz_up_h_mode1 : simgp_8b8b_rsz_up_h)(scr, d, w, sh, dh, q, r, ds);
    else
        (m1 ? simgp_8b_rsz_up_h_mode1 : simgp_8b_rsz_up_h)(scr, d, w * K::U, sh, dh, q, r, ds);
}

template <class K>
int resize_plane(const uint8_t *src8, int sw, int sh, int dw, int dh, uint8_t *dst8,
                 uint8_t *scr8, int ss, int ds, int mode)
{
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return -1;
    using T = typename K::T;
    const T *src = reinterpret_cast<const T *>(src8);
    T *dst = reinterpret_cast<T *>(dst8);
    T *scr = reinterpret_cast<T *>(scr8);
    if (sizeof(T) == 2) { // 5b6b5b kernels count strides in pixels
        ss /= 2;
        ds /= 2;
    }
    const int qx = dw / sw, qy = dh / sh;
    if (qx == 0 && qy == 0) {
        if (sw % dw == 0 && sh % dh == 0) {
            Family<K>::mult(src, dst, dw, dh, sw / dw, ss, sh / dh * ss, ds);
            return 0;
        }
        if constexpr (std::is_same_v<K, K8>) {
            if (sw == 1280 && dw == 720 && ((sh == 720 && dh == 404) || (sh == 580 && dh == 326))) {
                simgp_8b_rsz_down_non_mult_720p_720x404(src, dst, dw, dh, sw / dw, ss,
                                                        sh / dh * ss, sw % dw, sh % dh, ds);
                return 0;
            }
        }
        if constexpr (std::is_same_v<K, K88>) {
            if (sw == 640 && sh == 360 && dw == 360 && dh == 202) {
                simgp_8b8b_rsz_down_non_mult_720p_720x404(src, dst, dw, dh, sw / dw, ss,
                                                          sh / dh * ss, sw % dw, sh % dh, ds);
                return 0;
            }
        }
        Family<K>::non_mult(src, dst, dw, dh, sw / dw, ss, sh / dh * ss, sw % dw, sh % dh, ds);
        return 0;
    }
    const bool m1 = mode == SIMGP_RSZ_MODE1;
    if (qx == 0)
        Family<K>::down_w(src, scr, ss, dw, sh, sw / dw, sw % dw);
    else if (m1)
        Family<K>::up1(src, scr, dw, sw, sh, qx, dw % sw, ss);
    else
        Family<K>::up(src, scr, dw, sw, sh, qx, dw % sw, ss);
    if (qy == 0)
        vert_down<K>(scr, dst, dw, ds, dh, sh / dh, sh % dh);
    else
        vert_up<K>(scr, dst, dw, sh, dh, qy, dh % sh, ds, m1);
    return 0;
}

} // namespace
} // namespace simgp

using namespace simgp;

extern "C" {

const int32_t scale[34] = {0, 0, 32, 21, 16, 13, 11, 9, 8, 7, 6, 6, 5, 5, 4, 4, 4,
                           3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1};

// ---- families 1 to 5, every kind ----

#define SIMGP_KERNELS(K, k, T)                                                                   \
    void simgp_##k##_rsz_down_non_mult(const T *s, T *d, int dw, int dh, int xq, int ss, int rs, \
                                       int xr, int yr, int ds)                                   \
    {                                                                                            \
        down_non_mult_t<K, ROT_NONE>(s, plain<K>(d, ds, dw, dh), xq, ss, rs, xr, yr);            \
    }
SIMGP_KERNELS(K8, 8b, uint8_t)
SIMGP_KERNELS(K88, 8b8b, uint8_t)
SIMGP_KERNELS(K565, 5b6b5b, uint16_t)
SIMGP_KERNELS(K888, 8b8b8b, uint8_t)
SIMGP_KERNELS(K8888, 8b8b8b8b, uint8_t)
#undef SIMGP_KERNELS

#define SIMGP_KERNELS_M1(K, k, T, suffix)                                                        \
    void simgp_##k##_rsz_up_mode1##suffix(const T *s, T *o, int dw, int sw, int rows, int xq,   \
                                          int xr, int ss)                                        \
    {                                                                                            \
        for (int y = 0; y < rows; ++y)                                                           \
            up_row_c<K, true>(s + static_cast<ptrdiff_t>(y) * ss,                                \
                              o + static_cast<ptrdiff_t>(y) * dw * K::U, dw, sw, xq, xr);        \
    }
SIMGP_KERNELS_M1(K8, 8b, uint8_t, _c)
SIMGP_KERNELS_M1(K88, 8b8b, uint8_t, )
SIMGP_KERNELS_M1(K565, 5b6b5b, uint16_t, )
SIMGP_KERNELS_M1(K888, 8b8b8b, uint8_t, )
SIMGP_KERNELS_M1(K8888, 8b8b8b8b, uint8_t, )
#undef SIMGP_KERNELS_M1

void simgp_8b_rsz_up_mode1(const uint8_t *s, uint8_t *o, int dw, int sw, int rows, int xq, int xr,
                           int ss)
{
    if (xq >= 2 && xq <= 4 && xr == 0 && dw == xq * sw) {
        for (int y = 0; y < rows; ++y)
            upq_8b_row_v<true>(s + static_cast<ptrdiff_t>(y) * ss,
                               o + static_cast<ptrdiff_t>(y) * dw, sw, xq);
        return;
    }
    simgp_8b_rsz_up_mode1_c(s, o, dw, sw, rows, xq, xr, ss);
}

// Kernels whose 8b member has vector paths: the other kinds are the
// scalar form itself.
#define SIMGP_KERNELS_C(K, k, T, suffix)                                                         \
    void simgp_##k##_rsz_down_mult##suffix(const T *s, T *d, int dw, int dh, int xq, int ss,    \
                                           int rs, int ds)                                       \
    {                                                                                            \
        down_mult_t<K, ROT_NONE>(s, plain<K>(d, ds, dw, dh), xq, ss, rs);                        \
    }                                                                                            \
    void simgp_##k##_rsz_down_w##suffix(const T *s, T *o, int ss, int dw, int rows, int xq,     \
                                        int xr)                                                  \
    {                                                                                            \
        for (int y = 0; y < rows; ++y)                                                           \
            down_w_row_c<K>(s + static_cast<ptrdiff_t>(y) * ss,                                  \
                            o + static_cast<ptrdiff_t>(y) * dw * K::U, dw, xq, xr);              \
    }                                                                                            \
    void simgp_##k##_rsz_up##suffix(const T *s, T *o, int dw, int sw, int rows, int xq, int xr, \
                                    int ss)                                                      \
    {                                                                                            \
        for (int y = 0; y < rows; ++y)                                                           \
            up_row_c<K, false>(s + static_cast<ptrdiff_t>(y) * ss,                               \
                               o + static_cast<ptrdiff_t>(y) * dw * K::U, dw, sw, xq, xr);       \
    }
SIMGP_KERNELS_C(K8, 8b, uint8_t, _c)
SIMGP_KERNELS_C(K88, 8b8b, uint8_t, _c)
SIMGP_KERNELS_C(K565, 5b6b5b, uint16_t, )
SIMGP_KERNELS_C(K888, 8b8b8b, uint8_t, )
SIMGP_KERNELS_C(K8888, 8b8b8b8b, uint8_t, )
#undef SIMGP_KERNELS_C

void simgp_8b_rsz_down_mult(const uint8_t *s, uint8_t *d, int dw, int dh, int xq, int ss, int rs,
                            int ds)
{
    if ((xq == 2 || xq == 4) && dw % 8 == 0) {
        for (int j = 0; j < dh; ++j) {
            const uint8_t *r0 = s + static_cast<ptrdiff_t>(j) * rs;
            down_mult_8b_row_v(r0, r0 + ss, d + static_cast<ptrdiff_t>(j) * ds, dw, xq);
        }
        return;
    }
    simgp_8b_rsz_down_mult_c(s, d, dw, dh, xq, ss, rs, ds);
}

void simgp_8b8b_rsz_down_mult(const uint8_t *s, uint8_t *d, int dw, int dh, int xq, int ss,
                              int rs, int ds)
{
    if ((xq == 2 && dw % 8 == 0) || (xq == 4 && dw % 4 == 0)) {
        for (int j = 0; j < dh; ++j) {
            const uint8_t *r0 = s + static_cast<ptrdiff_t>(j) * rs;
            down_mult_8b8b_row_v(r0, r0 + ss, d + static_cast<ptrdiff_t>(j) * ds, dw, xq);
        }
        return;
    }
    simgp_8b8b_rsz_down_mult_c(s, d, dw, dh, xq, ss, rs, ds);
}
void simgp_8b8b_rsz_down_w(const uint8_t *s, uint8_t *o, int ss, int dw, int rows, int xq, int xr)
{
    simgp_8b8b_rsz_down_w_c(s, o, ss, dw, rows, xq, xr);
}
void simgp_8b8b_rsz_up(const uint8_t *s, uint8_t *o, int dw, int sw, int rows, int xq, int xr,
                       int ss)
{
    simgp_8b8b_rsz_up_c(s, o, dw, sw, rows, xq, xr, ss);
}

void simgp_8b_rsz_down_w(const uint8_t *s, uint8_t *o, int ss, int dw, int rows, int xq, int xr)
{
    if (xq == 2 && xr == 0) {
        for (int y = 0; y < rows; ++y)
            down_w_8b_row_v(s + static_cast<ptrdiff_t>(y) * ss, o + static_cast<ptrdiff_t>(y) * dw,
                            dw);
        return;
    }
    simgp_8b_rsz_down_w_c(s, o, ss, dw, rows, xq, xr);
}

void simgp_8b_rsz_up(const uint8_t *s, uint8_t *o, int dw, int sw, int rows, int xq, int xr,
                     int ss)
{
    if (xq >= 2 && xq <= 4 && xr == 0 && dw == xq * sw) {
        for (int y = 0; y < rows; ++y)
            upq_8b_row_v<false>(s + static_cast<ptrdiff_t>(y) * ss,
                                o + static_cast<ptrdiff_t>(y) * dw, sw, xq);
        return;
    }
    simgp_8b_rsz_up_c(s, o, dw, sw, rows, xq, xr, ss);
}

// ---- vertical kernels ----

#define SIMGP_VKERNELS(K, k, T, VEC, suffix)                                                     \
    void simgp_##k##_rsz_down_h##suffix(const T *scr, T *d, int w, int ds, int dh, int yq,      \
                                        int yr)                                                  \
    {                                                                                            \
        down_h_t<K, ROT_NONE, VEC>(scr, plain<K>(d, ds, w, dh), yq, yr);                         \
    }                                                                                            \
    void simgp_##k##_rsz_up_h##suffix(const T *scr, T *d, int w, int sh, int dh, int yq, int yr, \
                                      int ds)                                                    \
    {                                                                                            \
        up_h_t<K, ROT_NONE, false, VEC>(scr, plain<K>(d, ds, w, dh), sh, yq, yr);                \
    }                                                                                            \
    void simgp_##k##_rsz_up_h_mode1##suffix(const T *scr, T *d, int w, int sh, int dh, int yq,  \
                                            int yr, int ds)                                      \
    {                                                                                            \
        up_h_t<K, ROT_NONE, true, VEC>(scr, plain<K>(d, ds, w, dh), sh, yq, yr);                 \
    }
SIMGP_VKERNELS(K8, 8b, uint8_t, true, )
SIMGP_VKERNELS(K8, 8b, uint8_t, false, _c)
SIMGP_VKERNELS(K565, 5b6b5b, uint16_t, false, )
#undef SIMGP_VKERNELS

// Pair rows are the 8b kernels over twice the bytes.
void simgp_8b8b_rsz_down_h(const uint8_t *scr, uint8_t *d, int w, int ds, int dh, int yq, int yr)
{
    simgp_8b_rsz_down_h(scr, d, 2 * w, ds, dh, yq, yr);
}
void simgp_8b8b_rsz_up_h(const uint8_t *scr, uint8_t *d, int w, int sh, int dh, int yq, int yr,
                         int ds)
{
    simgp_8b_rsz_up_h(scr, d, 2 * w, sh, dh, yq, yr, ds);
}
void simgp_8b8b_rsz_up_h_mode1(const uint8_t *scr, uint8_t *d, int w, int sh, int dh, int yq,
                               int yr, int ds)
{
    simgp_8b_rsz_up_h_mode1(scr, d, 2 * w, sh, dh, yq, yr, ds);
}

// ---- fixed, pre-averaged and box shrinks ----

void simgp_8b_rsz_down_non_mult_720p_720x404(const uint8_t *s, uint8_t *d, int dw, int dh, int,
                                             int ss, int, int, int yr, int ds)
{
    down_16to9<K8>(s, d, dw, dh, ss, yr, ds);
}
void simgp_8b8b_rsz_down_non_mult_720p_720x404(const uint8_t *s, uint8_t *d, int dw, int dh, int,
                                               int ss, int, int, int yr, int ds)
{
    down_16to9<K88>(s, d, dw, dh, ss, yr, ds);
}

void simgp_8b_rsz_down_2xplus(const uint8_t *s, uint8_t *d, int dw, int dh, int xr, int yr, int ss,
                              int ds)
{
    down_2xplus<K8>(s, d, dw, dh, xr, yr, ss, ds);
}
void simgp_8b8b_rsz_down_2xplus(const uint8_t *s, uint8_t *d, int dw, int dh, int xr, int yr,
                                int ss, int ds)
{
    down_2xplus<K88>(s, d, dw, dh, xr, yr, ss, ds);
}
void simgp_8b_rsz_down_4xplus(const uint8_t *s, uint8_t *d, int dw, int dh, int sw, int sh, int ss,
                              int ds, uint8_t *scr)
{
    down_4xplus<K8>(s, d, dw, dh, sw, sh, ss, ds, scr);
}
void simgp_8b8b_rsz_down_4xplus(const uint8_t *s, uint8_t *d, int dw, int dh, int sw, int sh,
                                int ss, int ds, uint8_t *scr)
{
    down_4xplus<K88>(s, d, dw, dh, sw, sh, ss, ds, scr);
}

#define SIMGP_BOX(name, P, N, SP)                                                                \
    void name(const uint8_t *s, uint8_t *d, int w, int rows)                                     \
    {                                                                                            \
        box_v<P, N, SP>(s, static_cast<ptrdiff_t>(w) * N, d, w, rows, w);                        \
    }                                                                                            \
    void name##_c(const uint8_t *s, uint8_t *d, int w, int rows)                                 \
    {                                                                                            \
        box_c<P, N, SP>(s, static_cast<ptrdiff_t>(w) * N, d, w, rows, w);                        \
    }                                                                                            \
    void name##_non_alignment(const uint8_t *s, uint8_t *d, int ds, int rows, int w)             \
    {                                                                                            \
        box_v<P, N, false>(s, static_cast<ptrdiff_t>(ds) * N, d, ds, rows, w);                   \
    }                                                                                            \
    void name##_non_alignment_c(const uint8_t *s, uint8_t *d, int ds, int rows, int w)           \
    {                                                                                            \
        box_c<P, N, false>(s, static_cast<ptrdiff_t>(ds) * N, d, ds, rows, w);                   \
    }
SIMGP_BOX(simgp_8b_rsz_down_2x2, 1, 2, false)
SIMGP_BOX(simgp_8b8b_rsz_down_2x2, 2, 2, false)
SIMGP_BOX(simgp_8b_rsz_down_4x4, 1, 4, true)
SIMGP_BOX(simgp_8b8b_rsz_down_4x4, 2, 4, true)
#undef SIMGP_BOX

// ---- per-format resizers ----

int simgp_rsz_8b(const uint8_t *s, int sw, int sh, int dw, int dh, uint8_t *d, uint8_t *scr,
                 int ss, int ds, int mode)
{
    return resize_plane<K8>(s, sw, sh, dw, dh, d, scr, ss, ds, mode);
}
int simgp_rsz_8b8b(const uint8_t *s, int sw, int sh, int dw, int dh, uint8_t *d, uint8_t *scr,
                   int ss, int ds, int mode)
{
    return resize_plane<K88>(s, sw, sh, dw, dh, d, scr, ss, ds, mode);
}
int simgp_rsz_5b6b5b(const uint8_t *s, int sw, int sh, int dw, int dh, uint8_t *d, uint8_t *scr,
                     int ss, int ds, int mode)
{
    return resize_plane<K565>(s, sw, sh, dw, dh, d, scr, ss, ds, mode);
}
int simgp_rsz_8b8b8b(const uint8_t *s, int sw, int sh, int dw, int dh, uint8_t *d, uint8_t *scr,
                     int ss, int ds, int mode)
{
    return resize_plane<K888>(s, sw, sh, dw, dh, d, scr, ss, ds, mode);
}
int simgp_rsz_8b8b8b8b(const uint8_t *s, int sw, int sh, int dw, int dh, uint8_t *d, uint8_t *scr,
                       int ss, int ds, int mode)
{
    return resize_plane<K8888>(s, sw, sh, dw, dh, d, scr, ss, ds, mode);
}

void simgp_rsz_8b_rot_90r_quarter(void) {}

} // extern "C"
