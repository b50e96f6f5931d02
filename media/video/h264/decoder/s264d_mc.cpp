// Luma quarter-sample and chroma eighth-sample interpolation (H.264
// clauses 8.4.2.2.1 and 8.4.2.2.2) and the sample averaging and weighting
// of bi-prediction and weighted prediction (clause 8.4.2.3): the
// reference forms, which spell out the standard's formulas sample by
// sample, and the portable kernels of the table, one per fractional
// position and block width. The kernels read the reference around the
// block with no bounds checks: s264d_mc_pred (s264d_inter.cpp) hands them
// a copy with replicated edges when a vector points beyond the border.
#include <string.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
// The half sample lies between c and d. The weights add up to 32, which callers remove with + 16
// and >> 5, or with >> 10 after two passes.
inline int tap6(int a, int b, int c, int d, int e, int f) { return a - 5 * b + 20 * c + 20 * d - 5 * e + f; }
inline uint8_t avg(int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

}  // namespace

void s264_mc_luma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy)
{
    const int s = src_stride;
    // Integer sample relative to the block's top-left; i and j may be negative or pass the block's
    // edge, so those samples must be readable.
    auto G = [&](int i, int j) -> int { return src[j * s + i]; };
    // Horizontal half sample b at (i + 1/2, j), unclipped and clipped.
    auto b1 = [&](int i, int j) { return tap6(G(i - 2, j), G(i - 1, j), G(i, j), G(i + 1, j), G(i + 2, j), G(i + 3, j)); };
    // Vertical half sample at (i, j + 1/2), unclipped.
    auto h1 = [&](int i, int j) { return tap6(G(i, j - 2), G(i, j - 1), G(i, j), G(i, j + 1), G(i, j + 2), G(i, j + 3)); };
    auto B = [&](int i, int j) -> int { return clip1((b1(i, j) + 16) >> 5); };
    auto H = [&](int i, int j) -> int { return clip1((h1(i, j) + 16) >> 5); };
    // The centre sample is filtered from the unclipped b1 sums. Using B here would round and clip
    // twice and give different values.
    auto J = [&](int i, int j) -> int {
        return clip1((tap6(b1(i, j - 2), b1(i, j - 1), b1(i, j), b1(i, j + 1), b1(i, j + 2), b1(i, j + 3)) + 512) >> 10);
    };
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int v;
            // The case number has fy as the major part, whereas the kernel table is indexed by 4 *
            // fx + fy. The position fx = 1, fy = 2 is case 9 here and entry 6 there.
            switch (fy * 4 + fx) {
            case 0: v = G(x, y); break;
            case 1: v = avg(G(x, y), B(x, y)); break;
            case 2: v = B(x, y); break;
            // At three quarters the nearer integer sample is the next one, hence x + 1 here and y
            // + 1 in case 12.
            case 3: v = avg(B(x, y), G(x + 1, y)); break;
            case 4: v = avg(G(x, y), H(x, y)); break;
            // The four diagonal positions average a horizontal and a vertical half sample and do
            // not use J. B moves down a row when fy is 3, and H moves right a column when fx is 3.
            case 5: v = avg(B(x, y), H(x, y)); break;
            case 6: v = avg(B(x, y), J(x, y)); break;
            case 7: v = avg(B(x, y), H(x + 1, y)); break;
            case 8: v = H(x, y); break;
            case 9: v = avg(H(x, y), J(x, y)); break;
            case 10: v = J(x, y); break;
            case 11: v = avg(H(x + 1, y), J(x, y)); break;
            case 12: v = avg(H(x, y), G(x, y + 1)); break;
            case 13: v = avg(B(x, y + 1), H(x, y)); break;
            case 14: v = avg(B(x, y + 1), J(x, y)); break;
            default: v = avg(B(x, y + 1), H(x + 1, y)); break;
            }
            dst[y * dst_stride + x] = static_cast<uint8_t>(v);
        }
}

void s264_mc_chroma_ref(uint8_t *dst, int dst_stride, const uint8_t *src, int src_stride, int w, int h, int fx, int fy)
{
    // The weights always add up to 64: fx = 2, fy = 4 gives 24, 8, 24 and 8.
    const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
    for (int y = 0; y < h; y++) {
        // The row below and the column to the right are read even when their weight is zero, so (w
        // + 1) x (h + 1) samples must be readable.
        const uint8_t *r0 = src + y * src_stride, *r1 = r0 + src_stride;
        for (int x = 0; x < w; x++)
            dst[y * dst_stride + x] = static_cast<uint8_t>((a * r0[x] + b * r0[x + 1] + c * r1[x] + d * r1[x + 1] + 32) >> 6);
    }
}

void s264_avg_ref(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h)
{
    // dst holds the first prediction on entry and the average on return.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * ds + x] = avg(dst[y * ds + x], src[y * ss + x]);
}

void s264_weight_bi_ref(uint8_t *dst, int ds, const uint8_t *src, int ss, int w, int h, int d, int w0, int w1, int o)
{
    // dst supplies the prediction weighted by w0 and src the one weighted by w1. The offset o is
    // added once, after the shift, so it must already combine both lists. For d = 5, weights 32
    // and 32, samples 100 and 50: (4800 + 32) >> 6 = 75.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * ds + x] = clip1(((dst[y * ds + x] * w0 + src[y * ss + x] * w1 + (1 << d)) >> (d + 1)) + o);
}

void s264_weight_uni_ref(uint8_t *dst, int ds, int w, int h, int d, int w0, int o)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // With d = 0 there is nothing to round, and 1 << (d - 1) would be a shift by a
            // negative count.
            const int p = dst[y * ds + x] * w0;
            dst[y * ds + x] = clip1((d ? (p + (1 << (d - 1))) >> d : p) + o);
        }
}

// ---- portable kernels ----
//
// Fixed widths let the compiler unroll and vectorise the inner loops; the
// two-dimensional positions go through small stack buffers as the
// standard's intermediate samples.

namespace {

template <int W>
inline void copy_rows(uint8_t *__restrict d, int ds, const uint8_t *__restrict s, int ss, int h)
{
    for (int y = 0; y < h; y++, d += ds, s += ss)
        memcpy(d, s, W);
}

// b: horizontal half samples of rows 0 .. h - 1 at s.
template <int W>
inline void half_h(uint8_t *__restrict d, int ds, const uint8_t *__restrict s, int ss, int h)
{
    // Reads columns -2 to W + 2 around the block, in its own rows only.
    for (int y = 0; y < h; y++, d += ds, s += ss)
        for (int x = 0; x < W; x++)
            d[x] = clip1((s[x - 2] + s[x + 3] - 5 * (s[x - 1] + s[x + 2]) + 20 * (s[x] + s[x + 1]) + 16) >> 5);
}

// h: vertical half samples.
template <int W>
inline void half_v(uint8_t *__restrict d, int ds, const uint8_t *__restrict s, int ss, int h)
{
    // Reads rows -2 to h + 2 around the block, in its own columns only.
    for (int y = 0; y < h; y++, d += ds, s += ss)
        for (int x = 0; x < W; x++)
            d[x] = clip1((s[x - 2 * ss] + s[x + 3 * ss] - 5 * (s[x - ss] + s[x + 2 * ss]) +
                          20 * (s[x] + s[x + ss]) + 16) >> 5);
}

// j: horizontal 6-tap sums of rows -2 .. h + 2 (they fit 16 bits), then
// the vertical pass over them; with b also the horizontal half samples of
// row 0 (FY 1) or row 1 (FY 3) on, from the same sums.
template <int W, int BROW>
inline void half_hv(uint8_t *__restrict d, int ds, uint8_t *__restrict b, const uint8_t *__restrict s, int ss, int h)
{
    // Room for 16 + 5 rows, so h must not exceed 16.
    int16_t t[21 * W];
    // Source row y lands in row y + 2 of t, an offset both loops below rely on.
    const uint8_t *p = s - 2 * ss;
    for (int y = 0; y < h + 5; y++, p += ss) {
        int16_t *r = t + y * W;
        for (int x = 0; x < W; x++)
            r[x] = static_cast<int16_t>(p[x - 2] + p[x + 3] - 5 * (p[x - 1] + p[x + 2]) + 20 * (p[x] + p[x + 1]));
    }
    for (int y = 0; y < h; y++, d += ds) {
        const int16_t *r = t + (y + 2) * W;
        for (int x = 0; x < W; x++)
            d[x] = clip1((r[x - 2 * W] + r[x + 3 * W] - 5 * (r[x - W] + r[x + 2 * W]) + 20 * (r[x] + r[x + W]) + 512) >> 10);
    }
    // With BROW at -1 this part is compiled out and b may be null. Row h, needed when BROW is 1,
    // is already in t, so no sample is filtered twice. b is written packed, W bytes to a row.
    if constexpr (BROW >= 0) {
        for (int y = 0; y < h; y++, b += W) {
            const int16_t *r = t + (y + 2 + BROW) * W;
            for (int x = 0; x < W; x++)
                b[x] = clip1((r[x] + 16) >> 5);
        }
    }
}

template <int W>
inline void avg_rows(uint8_t *__restrict d, int ds, const uint8_t *__restrict s, int ss, int h)
{
    for (int y = 0; y < h; y++, d += ds, s += ss)
        for (int x = 0; x < W; x++)
            d[x] = static_cast<uint8_t>((d[x] + s[x] + 1) >> 1);
}

// Both inputs are packed buffers with a stride of W, as the temporaries in qpel are.
template <int W>
inline void avg_2(uint8_t *__restrict d, int ds, const uint8_t *__restrict a, const uint8_t *__restrict b, int h)
{
    for (int y = 0; y < h; y++, d += ds, a += W, b += W)
        for (int x = 0; x < W; x++)
            d[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

// Position (FX, FY) of a W-wide block: src is the integer sample G.
template <int W, int FX, int FY>
void qpel(uint8_t *dst, int ds, const uint8_t *src, int ss, int h)
{
    constexpr int pos = 4 * FX + FY;
    if constexpr (pos == 0) {
        copy_rows<W>(dst, ds, src, ss, h);
    } else if constexpr (FY == 0) {  // 1,0  2,0  3,0
        // The half samples go straight to dst and are then averaged in place with the nearer
        // integer sample: src for FX 1, src + 1 for FX 3. The averaging reads dst, so it has to
        // come second.
        half_h<W>(dst, ds, src, ss, h);
        if constexpr (FX != 2)
            avg_rows<W>(dst, ds, src + (FX == 3), ss, h);
    } else if constexpr (FX == 0) {  // 0,1  0,2  0,3
        half_v<W>(dst, ds, src, ss, h);
        if constexpr (FY != 2)
            avg_rows<W>(dst, ds, src + (FY == 3 ? ss : 0), ss, h);
    } else if constexpr (FX != 2 && FY != 2) {  // 1,1  3,1  1,3  3,3
        // The temporaries hold at most 16 rows, which limits h here and in the branches below.
        uint8_t b[16 * W], v[16 * W];
        // FY 3 takes the horizontal half samples one row down, and FX 3 the vertical ones one
        // column to the right.
        half_h<W>(b, W, src + (FY == 3 ? ss : 0), ss, h);
        half_v<W>(v, W, src + (FX == 3), ss, h);
        avg_2<W>(dst, ds, b, v, h);
    } else if constexpr (pos == 10) {
        half_hv<W, -1>(dst, ds, nullptr, src, ss, h);
    } else if constexpr (FX == 2) {  // j with b: 2,1  2,3
        uint8_t j[16 * W], o[16 * W];
        // Both outputs come from one set of horizontal sums, which saves a separate half_h pass.
        half_hv<W, FY == 3 ? 1 : 0>(j, W, o, src, ss, h);
        avg_2<W>(dst, ds, j, o, h);
    } else {  // j with h: 1,2  3,2
        uint8_t j[16 * W], o[16 * W];
        half_hv<W, -1>(j, W, nullptr, src, ss, h);
        // The vertical half samples cannot be taken from the horizontal sums, so they need their
        // own pass over the source.
        half_v<W>(o, W, src + (FX == 3), ss, h);
        avg_2<W>(dst, ds, j, o, h);
    }
}

// Chroma: the bilinear weights, or two taps when one fraction is zero.
template <int W>
void epel(uint8_t *__restrict dst, int ds, const uint8_t *__restrict src, int ss, int h, int fx, int fy)
{
    if (fx == 0 && fy == 0) {
        copy_rows<W>(dst, ds, src, ss, h);
        return;
    }
    // One fraction is zero, so fx | fy is the other. Dividing the four-weight formula by 8 gives
    // the same result: with f = 2 and samples 10 and 20, (60 + 40 + 4) >> 3 = 13 and (480 + 320 +
    // 32) >> 6 = 13. The row or column of zero weight is not read.
    if (fy == 0 || fx == 0) {
        const int step = fy == 0 ? 1 : ss, f = fx | fy;
        const int a = 8 - f;
        for (int y = 0; y < h; y++, dst += ds, src += ss)
            for (int x = 0; x < W; x++)
                dst[x] = static_cast<uint8_t>((a * src[x] + f * src[x + step] + 4) >> 3);
        return;
    }
    const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
    for (int y = 0; y < h; y++, dst += ds, src += ss) {
        const uint8_t *r1 = src + ss;
        for (int x = 0; x < W; x++)
            dst[x] = static_cast<uint8_t>((a * src[x] + b * src[x + 1] + c * r1[x] + d * r1[x + 1] + 32) >> 6);
    }
}

template <int W>
void avg_k(uint8_t *dst, int ds, const uint8_t *src, int ss, int h)
{
    avg_rows<W>(dst, ds, src, ss, h);
}

template <int W>
void wbi_k(uint8_t *__restrict dst, int ds, const uint8_t *__restrict src, int ss, int h, int d, int w0, int w1, int o)
{
    const int round = 1 << d, sh = d + 1;
    // The bounds on w0 are what keep the sums in 16 bits: w0 = 128 peaks at 128 * 255 + 32 =
    // 32672, while 129 would reach 32927 and wrap. Other weights, shifts or offsets take the int
    // loop below.
    if (d == 5 && o == 0 && w0 + w1 == 64 && w0 >= -64 && w0 <= 128) {
        // Implicit weights: the sums lie in -16320 .. 32672, so 16-bit
        // lanes hold them exactly.
        const int16_t a = static_cast<int16_t>(w0), b = static_cast<int16_t>(w1);
        for (int y = 0; y < h; y++, dst += ds, src += ss)
            for (int x = 0; x < W; x++) {
                const int16_t v = static_cast<int16_t>(static_cast<int16_t>(dst[x] * a + src[x] * b + 32) >> 6);
                // Clipping is still needed, since the shifted value ranges from -255 to 510.
                dst[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        return;
    }
    for (int y = 0; y < h; y++, dst += ds, src += ss)
        for (int x = 0; x < W; x++)
            dst[x] = clip1(((dst[x] * w0 + src[x] * w1 + round) >> sh) + o);
}

template <int W>
void wuni_k(uint8_t *__restrict dst, int ds, int h, int d, int w0, int o)
{
    // Kept apart because the rounding term below would shift by -1 when d is 0.
    if (d == 0) {
        for (int y = 0; y < h; y++, dst += ds)
            for (int x = 0; x < W; x++)
                dst[x] = clip1(dst[x] * w0 + o);
        return;
    }
    const int round = 1 << (d - 1);
    for (int y = 0; y < h; y++, dst += ds)
        for (int x = 0; x < W; x++)
            dst[x] = clip1(((dst[x] * w0 + round) >> d) + o);
}

// Entry 4 * FX + FY holds position (FX, FY), the same numbering as pos in qpel; callers must index
// it that way.
template <int W>
void fill_qpel(s264_qpel_fn *t)
{
    t[0] = qpel<W, 0, 0>;
    t[1] = qpel<W, 0, 1>;
    t[2] = qpel<W, 0, 2>;
    t[3] = qpel<W, 0, 3>;
    t[4] = qpel<W, 1, 0>;
    t[5] = qpel<W, 1, 1>;
    t[6] = qpel<W, 1, 2>;
    t[7] = qpel<W, 1, 3>;
    t[8] = qpel<W, 2, 0>;
    t[9] = qpel<W, 2, 1>;
    t[10] = qpel<W, 2, 2>;
    t[11] = qpel<W, 2, 3>;
    t[12] = qpel<W, 3, 0>;
    t[13] = qpel<W, 3, 1>;
    t[14] = qpel<W, 3, 2>;
    t[15] = qpel<W, 3, 3>;
}

}  // namespace

void s264_dsp_fill_portable(s264_dsp *t)
{
    // Luma slots 0, 1 and 2 are the widths 16, 8 and 4.
    fill_qpel<16>(t->mc_luma[0]);
    fill_qpel<8>(t->mc_luma[1]);
    fill_qpel<4>(t->mc_luma[2]);
    // Chroma starts at width 8, while the averaging and weighting slots start at 16. An 8-wide
    // chroma block thus uses mc_chroma[0] but avg[1] and weight_bi[1].
    t->mc_chroma[0] = epel<8>;
    t->mc_chroma[1] = epel<4>;
    t->mc_chroma[2] = epel<2>;
    t->avg[0] = avg_k<16>;
    t->avg[1] = avg_k<8>;
    t->avg[2] = avg_k<4>;
    t->avg[3] = avg_k<2>;
    t->weight_bi[0] = wbi_k<16>;
    t->weight_bi[1] = wbi_k<8>;
    t->weight_bi[2] = wbi_k<4>;
    t->weight_bi[3] = wbi_k<2>;
    t->weight_uni[0] = wuni_k<16>;
    t->weight_uni[1] = wuni_k<8>;
    t->weight_uni[2] = wuni_k<4>;
    t->weight_uni[3] = wuni_k<2>;
}
