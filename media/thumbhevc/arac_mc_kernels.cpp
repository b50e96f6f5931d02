// Scalar motion-compensation kernels (the reference for the NEON forms).
#include "arac_mc_kernels.h"

// H.265 Table 8-11 (luma, quarter positions 0..3) and 8-12 (chroma, eighths)
const int8_t arac_tbl_mc_luma[4][8] = {
    {0, 0, 0, 64, 0, 0, 0, 0},
    {-1, 4, -10, 58, 17, -5, 1, 0},
    {-1, 4, -11, 40, 40, -11, 4, -1},
    {0, 1, -5, 17, 58, -10, 4, -1},
};
// Every row sums to 64, so a flat area gains exactly 6 bits, which the later shifts rely on. Row f
// is row 8 - f reversed.
const int8_t arac_tbl_mc_chroma[8][4] = {
    {0, 64, 0, 0},     {-2, 58, 10, -2}, {-4, 54, 16, -2}, {-6, 46, 28, -4},
    {-4, 36, 36, -4},  {-4, 28, 46, -6}, {-2, 16, 54, -4}, {-2, 10, 58, -2},
};

namespace {

// Negative taps let filtered values overshoot, so results can fall below 0 or above the sample
// maximum.
inline int clip_px(int v, int maxv) { return v < 0 ? 0 : v > maxv ? maxv : v; }

// Picks one of four paths by which fractions are nonzero; all leave results at the same scale in
// dst. Strides count elements, of T for the source and int16_t for dst, not bytes. bd must be at
// least 8, or shift1 goes negative.
template <typename T, int TAPS>
void mc_generic(int16_t *dst, ptrdiff_t ds, const void *srcv, ptrdiff_t ss, int w, int h, int fx, int fy, int bd,
                const int8_t *cx, const int8_t *cy)
{
    const T *src = static_cast<const T *>(srcv);
    // Tap k reads offset k - before: -3..+4 for 8 taps, -1..+2 for 4 taps.
    constexpr int before = TAPS / 2 - 1;
    // Drops the bits above 8 after the first filter so the sum fits int16_t: a flat 10-bit 1023
    // gives 65472, and >> 2 makes it 16368. For 8-bit the shift is 0.
    int shift1 = bd - 8 < 4 ? bd - 8 : 4;
    // Gives unfiltered samples the gain of filtered ones: 8-bit 100 becomes 100 << 6 = 6400, the
    // same as 64 * 100 >> 0.
    int shift3 = 14 - bd > 2 ? 14 - bd : 2;
    // A zero fraction skips its filter, so no margin samples are read along that axis.
    if (!fx && !fy) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                dst[y * ds + x] = static_cast<int16_t>(src[y * ss + x] << shift3);
        return;
    }
    if (!fy) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int s = 0;
                for (int k = 0; k < TAPS; k++)
                    s += cx[k] * src[y * ss + x + k - before];
                dst[y * ds + x] = static_cast<int16_t>(s >> shift1);
            }
        return;
    }
    if (!fx) {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                int s = 0;
                for (int k = 0; k < TAPS; k++)
                    s += cy[k] * src[(y + k - before) * ss + x];
                dst[y * ds + x] = static_cast<int16_t>(s >> shift1);
            }
        return;
    }
    // Sized for 64 x 64 with 8 taps, at a fixed row pitch of 64; a larger w or h would overrun it.
    int16_t tmp[(64 + 7) * 64];
    int rows = h + TAPS - 1;
    // Row 0 of tmp is source row -before, so the horizontal pass also covers the rows the vertical
    // taps need above and below the block.
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < w; x++) {
            int s = 0;
            for (int k = 0; k < TAPS; k++)
                s += cx[k] * src[(y - before) * ss + x + k - before];
            tmp[y * 64 + x] = static_cast<int16_t>(s >> shift1);
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int s = 0;
            // No - before here: tmp already starts that many rows early.
            for (int k = 0; k < TAPS; k++)
                s += cy[k] * tmp[(y + k) * 64 + x];
            // Removes the second filter's gain of 64; shift1 was already applied in the first
            // pass.
            dst[y * ds + x] = static_cast<int16_t>(s >> 6);
        }
}

} // namespace

// fx and fy index the table unchecked and must be 0..3. T must match the sample storage of the
// plane.
template <typename T>
void arac_mc_l(int16_t *dst, ptrdiff_t ds, const void *src, ptrdiff_t ss, int w, int h, int fx, int fy, int bd)
{
    mc_generic<T, 8>(dst, ds, src, ss, w, h, fx, fy, bd, arac_tbl_mc_luma[fx], arac_tbl_mc_luma[fy]);
}

// Same path with 4 taps; fx and fy must be 0..7.
template <typename T>
void arac_mc_c(int16_t *dst, ptrdiff_t ds, const void *src, ptrdiff_t ss, int w, int h, int fx, int fy, int bd)
{
    mc_generic<T, 4>(dst, ds, src, ss, w, h, fx, fy, bd, arac_tbl_mc_chroma[fx], arac_tbl_mc_chroma[fy]);
}

template <typename T>
void arac_mc_put(void *dstv, ptrdiff_t ds, const int16_t *src, ptrdiff_t ss, int w, int h, int bd)
{
    T *dst = static_cast<T *>(dstv);
    // Rounds to nearest: for 8-bit, (6400 + 32) >> 6 = 100. bd must stay below 14, or the shift
    // for off goes negative.
    int shift = 14 - bd, off = 1 << (shift - 1), maxv = (1 << bd) - 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * ds + x] = static_cast<T>(clip_px((src[y * ss + x] + off) >> shift, maxv));
}

template <typename T>
void arac_mc_bi_avg(void *dstv, ptrdiff_t ds, const int16_t *a, const int16_t *b, ptrdiff_t ss, int w, int h, int bd)
{
    T *dst = static_cast<T *>(dstv);
    // One more bit than the single-source writer, because the sum of two predictions is halved:
    // (6400 + 6400 + 64) >> 7 = 100.
    int shift = 15 - bd, off = 1 << (shift - 1), maxv = (1 << bd) - 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            dst[y * ds + x] = static_cast<T>(clip_px((a[y * ss + x] + b[y * ss + x] + off) >> shift, maxv));
}

// weights and offsets in int: the products keep their high bits
template <typename T>
void arac_mc_wp(void *dstv, ptrdiff_t ds, const int16_t *src, ptrdiff_t ss, int w, int h, int bd, int log2wd,
                int w0, int o0)
{
    T *dst = static_cast<T *>(dstv);
    int maxv = (1 << bd) - 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int v = src[y * ss + x] * w0;
            // log2wd must include the 14 - bd scale-down, as no other shift follows. With 0 there
            // is no rounding term, since 1 << -1 is undefined. o0 is added after the shift, so it
            // is in output sample units.
            v = log2wd >= 1 ? ((v + (1 << (log2wd - 1))) >> log2wd) + o0 : v + o0;
            dst[y * ds + x] = static_cast<T>(clip_px(v, maxv));
        }
}

template <typename T>
void arac_mc_bi_avg_wp(void *dstv, ptrdiff_t ds, const int16_t *a, const int16_t *b, ptrdiff_t ss, int w, int h,
                       int bd, int log2wd, int w0, int w1, int o0, int o1)
{
    T *dst = static_cast<T *>(dstv);
    int maxv = (1 << bd) - 1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // The + 1 becomes half the divisor, rounding both the weighted sum and the offset
            // average. With a = b = 6400, weights 64, log2wd 12 and offsets 3 and 4: (819200 +
            // 32768) >> 13 = 104.
            int v = (a[y * ss + x] * w0 + b[y * ss + x] * w1 + ((o0 + o1 + 1) << log2wd)) >> (log2wd + 1);
            dst[y * ds + x] = static_cast<T>(clip_px(v, maxv));
        }
}

// The template bodies live in this .cpp, so other sources can link only against the sample types
// instantiated here.
#define ARAC_MC_INST(T)                                                                                      \
    template void arac_mc_l<T>(int16_t *, ptrdiff_t, const void *, ptrdiff_t, int, int, int, int, int);       \
    template void arac_mc_c<T>(int16_t *, ptrdiff_t, const void *, ptrdiff_t, int, int, int, int, int);       \
    template void arac_mc_put<T>(void *, ptrdiff_t, const int16_t *, ptrdiff_t, int, int, int);               \
    template void arac_mc_bi_avg<T>(void *, ptrdiff_t, const int16_t *, const int16_t *, ptrdiff_t, int, int, \
                                    int);                                                                     \
    template void arac_mc_wp<T>(void *, ptrdiff_t, const int16_t *, ptrdiff_t, int, int, int, int, int, int); \
    template void arac_mc_bi_avg_wp<T>(void *, ptrdiff_t, const int16_t *, const int16_t *, ptrdiff_t, int,   \
                                       int, int, int, int, int, int, int);
ARAC_MC_INST(uint8_t)
ARAC_MC_INST(uint16_t)
