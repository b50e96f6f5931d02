// NEON forms of the SAO kernels (SIMDe off ARM): edge offset classifies 8
// samples at a time with compares and a table lookup on the block's
// interior, the border ring goes sample by sample; 8-bit band offset
// looks the 32 bands up with vtbl4. Bit-exact with arac_lf_kernels.cpp.
#include "arac_lf_kernels.h"

#include <simd/neon.h>

namespace {

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }

// Indexed by class, then neighbour, holding {dx, dy}. Class 0 compares left and right, 1 above and
// below, 2 above-left and below-right, 3 above-right and below-left.
const int8_t kPos[4][2][2] = {{{-1, 0}, {1, 0}}, {{0, -1}, {0, 1}}, {{-1, -1}, {1, 1}}, {{1, -1}, {-1, 1}}};
// Maps a neighbour's position to its avail bit: the row index is above, inside or below the block,
// the column index left, inside or right. The -1 in the middle marks a neighbour inside the block,
// which needs no check.
const int8_t kRegion[3][3] = {{3, 1, 2}, {0, -1, 5}, {4, 6, 7}};
// Turns the class sum 0..4 into an index of off: 0 (below both neighbours) takes off[1], 4 (above
// both) takes off[4], and the neutral 2 takes off[0].
const uint8_t kMap[5] = {1, 2, 0, 3, 4};

// Scalar edge offset of one sample, the fallback wherever the vector path can't go. The avail test
// comes before the read of src, so a neighbour in an unavailable region is not touched and the
// sample is copied unchanged.
template <typename T>
inline void eo_one(T *dst, ptrdiff_t ds, const T *src, ptrdiff_t ss, int x, int y, int w, int h, int cls,
                   const int *off, int avail, int maxv)
{
    int nb[2];
    for (int k = 0; k < 2; k++) {
        int nx = x + kPos[cls][k][0], ny = y + kPos[cls][k][1];
        int bit = kRegion[ny < 0 ? 0 : ny >= h ? 2 : 1][nx < 0 ? 0 : nx >= w ? 2 : 1];
        if (bit >= 0 && !(avail >> bit & 1)) {
            dst[y * ds + x] = src[y * ss + x];
            return;
        }
        nb[k] = src[ny * ss + nx];
    }
    int c = src[y * ss + x];
    // With c = 10 and neighbours 12 and 10 this is 2 - 1 + 0 = 1, so off[2] is added.
    int e = 2 + (c > nb[0]) - (c < nb[0]) + (c > nb[1]) - (c < nb[1]);
    dst[y * ds + x] = static_cast<T>(clip3(0, maxv, c + off[kMap[e]]));
}

// edge class of 8 lanes as 0..4 (2 + sign(c - a) + sign(c - b))
inline uint8x8_t eo_class8(uint8x8_t c, uint8x8_t a, uint8x8_t b)
{
    int8x8_t s = vdup_n_s8(2);
    // A true compare sets all bits of the lane, which is -1 as signed: subtracting the mask adds
    // one, adding it takes one away.
    s = vsub_s8(s, vreinterpret_s8_u8(vcgt_u8(c, a)));
    s = vadd_s8(s, vreinterpret_s8_u8(vclt_u8(c, a)));
    s = vsub_s8(s, vreinterpret_s8_u8(vcgt_u8(c, b)));
    s = vadd_s8(s, vreinterpret_s8_u8(vclt_u8(c, b)));
    return vreinterpret_u8_s8(s);
}
inline uint8x8_t eo_class16(uint16x8_t c, uint16x8_t a, uint16x8_t b)
{
    int16x8_t s = vdupq_n_s16(2);
    s = vsubq_s16(s, vreinterpretq_s16_u16(vcgtq_u16(c, a)));
    s = vaddq_s16(s, vreinterpretq_s16_u16(vcltq_u16(c, a)));
    s = vsubq_s16(s, vreinterpretq_s16_u16(vcgtq_u16(c, b)));
    s = vaddq_s16(s, vreinterpretq_s16_u16(vcltq_u16(c, b)));
    // Narrowing loses nothing, as each lane holds 0..4.
    return vmovn_u16(vreinterpretq_u16_s16(s));
}

} // namespace

template <typename T>
void arac_sao_eo_neon(T *dst, ptrdiff_t ds, const T *src, ptrdiff_t ss, int w, int h, int cls, const int *off,
                      int avail, int bd)
{
    int maxv = (1 << bd) - 1;
    bool small = true;
    for (int i = 0; i < 5; i++)
        small = small && off[i] >= -128 && off[i] <= 127;
    // The vector path needs an interior, offsets that fit the int8_t table, and for 8-bit samples
    // a maximum of 255, because the saturating narrow clips there and not at maxv.
    if (w < 3 || h < 3 || !small || (sizeof(T) == 1 && bd != 8)) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                eo_one(dst, ds, src, ss, x, y, w, h, cls, off, avail, maxv);
        return;
    }
    // offset by class, as a lookup table
    alignas(8) int8_t lut[8] = {};
    for (int e = 0; e < 5; e++)
        lut[e] = static_cast<int8_t>(off[kMap[e]]);
    int8x8_t tab = vld1_s8(lut);
    // Distances in samples from the current sample to its two neighbours; class 3 gives da = 1 -
    // ss and db = ss - 1.
    ptrdiff_t da = kPos[cls][0][1] * ss + kPos[cls][0][0], db = kPos[cls][1][1] * ss + kPos[cls][1][0];
    // the first and last rows' interiors take the vector path when their
    // neighbours are all in the block or in an available block above/below
    const int y0 = cls == 0 || (avail >> 1 & 1) ? 0 : 1;
    // The above or below bit alone is enough even for the diagonal classes: with x in 1..w - 2, x
    // - 1 and x + 1 stay within the block's columns, so the corner regions are not reached.
    const int y1 = cls == 0 || (avail >> 6 & 1) ? h : h - 1;
    for (int y = y0; y < y1; y++) {
        const T *s = src + y * ss;
        T *d = dst + y * ds;
        auto eo8 = [&](int x) {
            // Both branches are compiled for either T, hence the pointer casts.
            if (sizeof(T) == 1) {
                const uint8_t *p = reinterpret_cast<const uint8_t *>(s + x);
                uint8x8_t c = vld1_u8(p), a = vld1_u8(p + da), b = vld1_u8(p + db);
                int8x8_t o = vtbl1_s8(tab, vreinterpret_s8_u8(eo_class8(c, a, b)));
                // The sum is signed 16-bit so that it can leave the sample range before the
                // narrowing store saturates it: 250 + 7 = 257 becomes 255, and 2 - 5 = -3 becomes
                // 0.
                int16x8_t v = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(c)), vmovl_s8(o));
                vst1_u8(reinterpret_cast<uint8_t *>(d + x), vqmovun_s16(v));
            } else {
                const uint16_t *p = reinterpret_cast<const uint16_t *>(s + x);
                uint16x8_t c = vld1q_u16(p), a = vld1q_u16(p + da), b = vld1q_u16(p + db);
                int8x8_t o = vtbl1_s8(tab, vreinterpret_s8_u8(eo_class16(c, a, b)));
                int16x8_t v = vaddq_s16(vreinterpretq_s16_u16(c), vmovl_s8(o));
                // No narrowing happens here, so the clamp is explicit; at bd 10, 1020 + 7 becomes
                // 1023. The signed lanes require sample plus offset to stay within 32767.
                v = vminq_s16(vmaxq_s16(v, vdupq_n_s16(0)), vdupq_n_s16(static_cast<int16_t>(maxv)));
                vst1q_u16(reinterpret_cast<uint16_t *>(d + x), vreinterpretq_u16_s16(v));
            }
        };
        int x = 1;
        for (; x + 8 <= w - 1; x += 8)
            eo8(x);
        // the rest as one step ending at the last interior sample (src is
        // a separate copy: samples done twice get the same value)
        if (x < w - 1 && w - 1 >= 9) {
            // For w = 16 the loop did 1..8 and this step does 7..14. It needs w >= 10 so that it
            // starts at column 1 or later; narrower blocks finish in the scalar loop below.
            eo8(w - 9);
            x = w - 1;
        }
        for (; x < w - 1; x++)
            eo_one(dst, ds, src, ss, x, y, w, h, cls, off, avail, maxv);
    }
    // the border ring, where neighbours may be outside the block
    if (y0 == 1)
        for (int x = 1; x < w - 1; x++)
            eo_one(dst, ds, src, ss, x, 0, w, h, cls, off, avail, maxv);
    // Here the class has a neighbour below and bit 6 is clear, so eo_one copies these samples; the
    // row must still be written to dst.
    if (y1 == h - 1)
        for (int x = 1; x < w - 1; x++)
            eo_one(dst, ds, src, ss, x, h - 1, w, h, cls, off, avail, maxv);
    // Columns 0 and w - 1 of every row, corners included, where the left, right and corner bits
    // decide.
    for (int y = 0; y < h; y++) {
        eo_one(dst, ds, src, ss, 0, y, w, h, cls, off, avail, maxv);
        eo_one(dst, ds, src, ss, w - 1, y, w, h, cls, off, avail, maxv);
    }
}

template <typename T>
void arac_sao_bo_neon(T *dst, ptrdiff_t ds, const T *src, ptrdiff_t ss, int w, int h, int band_pos, const int *off,
                      int bd)
{
    bool small = true;
    for (int i = 0; i < 5; i++)
        small = small && off[i] >= -128 && off[i] <= 127;
    // Everything but plain 8-bit samples with int8_t offsets goes to the scalar kernel, since the
    // table lookup below relies on a band being the sample shifted right by 3.
    if (sizeof(T) != 1 || bd != 8 || !small) {
        arac_sao_bo<T>(dst, ds, src, ss, w, h, band_pos, off, bd);
        return;
    }
    alignas(8) int8_t lut[32] = {};
    // Four consecutive bands get off[1..4] and the other 28 stay 0. The mask wraps past the last
    // band: band_pos 30 fills bands 30, 31, 0 and 1.
    for (int k = 0; k < 4; k++)
        lut[(k + band_pos) & 31] = static_cast<int8_t>(off[k + 1]);
    uint8x8x4_t tab;
    tab.val[0] = vld1_u8(reinterpret_cast<const uint8_t *>(lut));
    tab.val[1] = vld1_u8(reinterpret_cast<const uint8_t *>(lut + 8));
    tab.val[2] = vld1_u8(reinterpret_cast<const uint8_t *>(lut + 16));
    tab.val[3] = vld1_u8(reinterpret_cast<const uint8_t *>(lut + 24));
    for (int y = 0; y < h; y++) {
        const uint8_t *s = reinterpret_cast<const uint8_t *>(src + y * ss);
        uint8_t *d = reinterpret_cast<uint8_t *>(dst + y * ds);
        int x = 0;
        for (; x + 8 <= w; x += 8) {
            uint8x8_t c = vld1_u8(s + x);
            // The shift leaves 0..31, exactly the range of the four table registers; sample 245 is
            // in band 30.
            int8x8_t o = vreinterpret_s8_u8(vtbl4_u8(tab, vshr_n_u8(c, 3)));
            int16x8_t v = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(c)), vmovl_s8(o));
            vst1_u8(d + x, vqmovun_s16(v));
        }
        // The last w - x samples, fewer than 8, go through the scalar kernel as a block one row
        // high. A band depends on the sample value alone, so starting mid-row changes nothing.
        if (x < w)
            arac_sao_bo<T>(dst + y * ds + x, ds, src + y * ss + x, ss, w - x, 1, band_pos, off, bd);
    }
}

// The header only declares these templates, so other source files can link only to the sample
// types instantiated here.
template void arac_sao_eo_neon<uint8_t>(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t, int, int, int, const int *,
                                        int, int);
template void arac_sao_eo_neon<uint16_t>(uint16_t *, ptrdiff_t, const uint16_t *, ptrdiff_t, int, int, int,
                                         const int *, int, int);
template void arac_sao_bo_neon<uint8_t>(uint8_t *, ptrdiff_t, const uint8_t *, ptrdiff_t, int, int, int, const int *,
                                        int);
template void arac_sao_bo_neon<uint16_t>(uint16_t *, ptrdiff_t, const uint16_t *, ptrdiff_t, int, int, int,
                                         const int *, int);
