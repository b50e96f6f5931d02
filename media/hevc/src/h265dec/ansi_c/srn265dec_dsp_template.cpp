// Portable kernels: PCM samples, residual addition, and the scalar models
// of the intra and inverse-transform kernels (H.265 8.4.4.2.6, 8.6.4.2).
// The 32-point matrix is built from the coefficients of H.265 8.6.4.2.
#include <cstring>

#include "dsp.h"

namespace {

inline uint8_t clip8(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }
inline int clip16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// cos(pi * m / 64) scaled as in the H.265 transform matrix, m = 0..32.
constexpr int8_t kCos[33] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67, 64,
                             61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4,  0};

// Row k is the frequency and column n the sample position. It is filled at compile time and also
// serves the smaller transform sizes.
struct Matrix32 {
    int8_t m[32][32];
    constexpr Matrix32() : m()
    {
        for (int k = 0; k < 32; k++)
            for (int n = 0; n < 32; n++) {
                if (k == 0) {
                    m[k][n] = 64;
                    continue;
                }
                // The angle is counted in steps of pi/64. It repeats after 128, mirrors at 64 and
                // changes sign past 32: k = 3, n = 15 gives 93, folded to 35, so the entry is
                // -kCos[29] = -13.
                int a = (k * (2 * n + 1)) % 128;
                if (a > 64)
                    a = 128 - a;
                m[k][n] = (int8_t)(a > 32 ? -kCos[64 - a] : kCos[a]);
            }
    }
};
constexpr Matrix32 kMat;

// Rows are frequencies, as in kMat. Row 0 is not flat, so a lone first coefficient does not give a
// constant residual.
constexpr int8_t kDst[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};

// One inverse 1-D pass over n points: out[i] = sum_k M[k][i] * in[k*inStep].
template <class M> void inv1d(const int *in, int *out, int n, int log2n, M coef)
{
    // Every output sums all n inputs, so out must not overlap in.
    for (int i = 0; i < n; i++) {
        int s = 0;
        for (int k = 0; k < n; k++)
            s += coef(k, i, log2n) * in[k];
        out[i] = s;
    }
}

// Inverse transform of an n x n block, columns first and then rows, added to the prediction in
// dst. The passes cannot be swapped freely, because the first one is rounded and clipped to 16
// bits before the second reads it. The fixed buffers limit log2n to 5.
template <class M> void transAdd(uint8_t *dst, const int16_t *c, int32_t stride, int log2n, M coef)
{
    const int n = 1 << log2n;
    int tmp[32 * 32];
    int col[32], res[32];
    for (int x = 0; x < n; x++) {
        for (int y = 0; y < n; y++)
            col[y] = c[y * n + x];
        inv1d(col, res, n, log2n, coef);
        // The first pass drops 7 bits and the row pass 12, each after adding half of its divisor.
        for (int y = 0; y < n; y++)
            tmp[y * n + x] = clip16((res[y] + 64) >> 7);
    }
    for (int y = 0; y < n; y++) {
        inv1d(tmp + y * n, res, n, log2n, coef);
        for (int x = 0; x < n; x++)
            dst[y * stride + x] = clip8(dst[y * stride + x] + ((res[x] + 2048) >> 12));
    }
}

} // namespace

// Adds the inverse DCT of a block to dst. With dcOnly set only coeffs[0] is read, so the caller
// must know that the other coefficients are zero.
void srnTransAddRef(uint8_t *dst, const int16_t *coeffs, int32_t stride, int log2Size, int dcOnly)
{
    if (dcOnly) {
        // Row 0 of the matrix is all 64, so both passes collapse to one value for the block. The
        // rounding and clip of each pass are repeated to match transAdd exactly: coefficient 64
        // gives g = 32 and r = 1.
        const int g = clip16((64 * coeffs[0] + 64) >> 7);
        const int r = (64 * g + 2048) >> 12;
        const int n = 1 << log2Size;
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                dst[y * stride + x] = clip8(dst[y * stride + x] + r);
        return;
    }
    // An n-point matrix is every (32 / n)th row of the 32-point one, cut to n columns. For size 4
    // the rows are 0, 8, 16 and 24, and row 8 starts 83, 36, -36, -83.
    transAdd(dst, coeffs, stride, log2Size, [](int k, int i, int l) { return (int)kMat.m[k << (5 - l)][i]; });
}

// Same two passes as the DCT path, but with kDst and a fixed size of 4, so the shift argument of
// the coefficient callback is ignored.
void srnTransAdd4LumaRef(uint8_t *dst, const int16_t *coeffs, int32_t stride)
{
    transAdd(dst, coeffs, stride, 2, [](int k, int i, int) { return (int)kDst[k][i]; });
}

// Adds ready residuals with no scaling. coeffs is packed with n values per row, while dst advances
// by stride.
void srnResidualAddRef(uint8_t *dst, const int16_t *coeffs, int32_t stride, int log2Size)
{
    const int n = 1 << log2Size;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            dst[y * stride + x] = clip8(dst[y * stride + x] + coeffs[y * n + x]);
}

// Blends a horizontal and a vertical ramp. Both top and left must hold n + 1 samples, since entry
// n is the far end of each ramp.
void srnPlanarRef(uint8_t *dst, const uint8_t *top, const uint8_t *left, int32_t stride, int log2Size)
{
    const int n = 1 << log2Size;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            dst[y * stride + x] = (uint8_t)(((n - 1 - x) * left[y] + (x + 1) * top[n] + (n - 1 - y) * top[x] +
                                             (y + 1) * left[n] + n) >>
                                            (log2Size + 1));
}

void srnDcRef(uint8_t *dst, const uint8_t *top, const uint8_t *left, int32_t stride, int log2Size, int cIdx)
{
    const int n = 1 << log2Size;
    // Starting at n supplies the rounding half of the division by 2n. With n = 4, tops of 100 and
    // lefts of 110, (4 + 840) >> 3 is 105.
    int sum = n;
    for (int i = 0; i < n; i++)
        sum += top[i] + left[i];
    const int dc = sum >> (log2Size + 1);
    for (int y = 0; y < n; y++)
        std::memset(dst + y * stride, dc, (size_t)n);
    // Luma blocks below 32 get their first row and column pulled towards the neighbours. This
    // follows the flat fill because it overwrites it, and the corner mixes both sides, so the
    // loops start at 1.
    if (cIdx == 0 && n < 32) {
        dst[0] = (uint8_t)((left[0] + 2 * dc + top[0] + 2) >> 2);
        for (int x = 1; x < n; x++)
            dst[x] = (uint8_t)((top[x] + 3 * dc + 2) >> 2);
        for (int y = 1; y < n; y++)
            dst[y * stride] = (uint8_t)((left[y] + 3 * dc + 2) >> 2);
    }
}

namespace {
// Displacement per line in 1/32 sample, indexed by mode. Entries 0 and 1 only pad the table, as
// those modes have no direction.
constexpr int8_t kAngle[35] = {0,   0,   32,  26,  21,  17,  13,  9,  5,  2,  0,  -2, -5, -9, -13, -17, -21, -26,
                               -32, -26, -21, -17, -13, -9,  -5,  -2, 0,  2,  5,  9,  13, 17, 21,  26,  32};
// Covers modes 11 to 25, exactly those with a negative angle, and holds about 8192 / angle: -2
// gives -4096.
constexpr int16_t kInvAngle[15] = {-4096, -1638, -910, -630, -482, -390, -315, -256,
                                   -315,  -390,  -482, -630, -910, -1638, -4096};
} // namespace

// Predicts along a direction from one reference line. Modes 18 and up take top as the main side
// and lower modes take left. Both arrays need the corner sample at index -1 and, as main side,
// entries up to 2n - 1.
void srnAngularRef(uint8_t *dst, const uint8_t *top, const uint8_t *left, int32_t stride, int log2Size, int cIdx,
                   int mode)
{
    const int n = 1 << log2Size;
    const int angle = kAngle[mode];
    uint8_t refBuf[3 * 32 + 1];
    // ref is offset by 32 so that negative indexes can hold projected samples. ref[0] is the
    // corner, and the largest block reaches from -32 to 64.
    uint8_t *ref = refBuf + 32;  // ref[-n..2n]
    const bool vertical = mode >= 18;
    const uint8_t *mainSide = vertical ? top : left;   // [-1..2n-1]
    const uint8_t *sideSide = vertical ? left : top;
    for (int x = 0; x <= 2 * n; x++)
        ref[x] = mainSide[x - 1];
    if (angle < 0) {
        // A negative angle looks back past the corner, so samples of the other side are projected
        // onto the main line. If last is -1, the lowest index read below is 0 and no projection is
        // needed.
        const int last = (n * angle) >> 5;
        if (last < -1)
            for (int x = last; x <= -1; x++)
                ref[x] = sideSide[-1 + ((x * kInvAngle[mode - 11] + 128) >> 8)];
    }
    for (int y = 0; y < n; y++) {
        // Arithmetic shift and mask split negative positions consistently: -5 gives index -1 and
        // fraction 27, since -32 + 27 = -5.
        const int iIdx = ((y + 1) * angle) >> 5, iFact = ((y + 1) * angle) & 31;
        for (int x = 0; x < n; x++) {
            int v;
            // The whole-sample case is separate for more than speed. At angle 32 the last sample
            // reads ref[2n], and a second tap would go past the filled entries.
            if (iFact)
                v = ((32 - iFact) * ref[x + iIdx + 1] + iFact * ref[x + iIdx + 2] + 16) >> 5;
            else
                v = ref[x + iIdx + 1];
            // Lower modes are computed as if vertical and written transposed.
            if (vertical)
                dst[y * stride + x] = (uint8_t)v;
            else
                dst[x * stride + y] = (uint8_t)v;
        }
    }
    // The two directions with angle 0 would copy the edge unchanged, so the first column (mode 26)
    // or row (mode 10) also follows half the gradient of the other side. The sum can leave 0..255,
    // hence the clip: 250 + (20 >> 1) becomes 255.
    if (cIdx == 0 && n < 32) {
        if (mode == 26)
            for (int y = 0; y < n; y++)
                dst[y * stride] = clip8(top[0] + ((left[y] - top[-1]) >> 1));
        else if (mode == 10)
            for (int x = 0; x < n; x++)
                dst[x] = clip8(left[0] + ((top[x] - top[-1]) >> 1));
    }
}

extern "C" {

// Unpacks size x size samples of depth bits from the reader and scales them to 8 bits. An invalid
// size or depth returns with both dst and the reader unchanged.
void ruxasPcmSamples_8_H265Dec(uint8_t *dst, int32_t stride, int size, RuxaH265PcmReader *r, int depth)
{
    if (size < 1 || depth < 1 || depth > 8)
        return;
    const uint32_t mask = (1u << depth) - 1u;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Refills 16 bits when too few remain. Since depth is at most 8, no more than 7 unread
            // bits stay, so 23 at most fit the 32-bit cache.
            if (depth > r->bits) {
                uint32_t b0 = r->next < r->end ? r->next[0] : 0u;
                uint32_t b1 = r->next + 1 < r->end ? r->next[1] : 0u;
                r->cache = (r->cache << 16) | (b0 << 8) | b1;
                // next stops at end, while missing bytes count as zero bits. Short data therefore
                // still fills the whole block.
                if (r->end - r->next >= 2)
                    r->next += 2;
                else
                    r->next = r->end;
                r->bits += 16;
            }
            r->bits -= depth;
            // Shallow samples are moved to the top of the byte: with depth 5, the value 17 becomes
            // 136.
            dst[y * stride + x] = (uint8_t)(((r->cache >> r->bits) & mask) << (8 - depth));
        }
}

void ruxasResidualAdd4_8_H265Dec(uint8_t *d, const int16_t *c, int32_t s) { srnResidualAddRef(d, c, s, 2); }
void ruxasResidualAdd8_8_H265Dec(uint8_t *d, const int16_t *c, int32_t s) { srnResidualAddRef(d, c, s, 3); }
void ruxasResidualAdd16_8_H265Dec(uint8_t *d, const int16_t *c, int32_t s) { srnResidualAddRef(d, c, s, 4); }
void ruxasResidualAdd32_8_H265Dec(uint8_t *d, const int16_t *c, int32_t s) { srnResidualAddRef(d, c, s, 5); }

void ruxasTransSkipAdd4_8_H265Dec(uint8_t *dst, const int16_t *c, int32_t stride)
{
    // (c + 16) >> 5 equals scaling by 128 and then applying the usual (v + 2048) >> 12, so a
    // coefficient of 48 adds 2.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            dst[y * stride + x] = clip8(dst[y * stride + x] + ((c[4 * y + x] + 16) >> 5));
}

} // extern "C"

// Reference-block border extension (slot 39): a w x h block at (x, y) of a
// plane, positions outside the plane taking the nearest edge sample. A
// broken caller contract is reported through the log callback.
#include "srn_internal.h"

// src addresses position (x, y) even when that lies outside the plane. The position is first moved
// until the block overlaps the plane by at least one row and column, and src is corrected by the
// same amount.
extern "C" void ruxasExtendBorder_8_H265Dec(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,
                                           int32_t w, int32_t h, int32_t x, int32_t y, int32_t picW, int32_t picH,
                                           RuxaH265DecState *st)
{
    if (picW <= 0 || picH <= 0)
        return;
    ptrdiff_t off = 0;  // from src to the sample at the clamped position
    if (y >= picH) {
        off += (ptrdiff_t)(picH - 1 - y) * srcStride;
        y = picH - 1;
    } else if (y <= -h) {
        // With h = 8 and y = -20, src moves down 13 rows and y becomes -7, so block row 7 lands on
        // plane row 0.
        off += (ptrdiff_t)(1 - h - y) * srcStride;
        y = 1 - h;
    }
    if (x >= picW) {
        off += picW - 1 - x;
        x = picW - 1;
    } else if (x <= -w) {
        off += 1 - w - x;
        x = 1 - w;
    }
    const int32_t topPad = y < 0 ? -y : 0, rowsEnd = h < picH - y ? h : picH - y;
    const int32_t leftPad = x < 0 ? -x : 0, colsEnd = w < picW - x ? w : picW - x;
    // After the clamping, a positive w and h always leave an overlap, so only a zero or negative
    // size gets here. Nothing is written, and the report needs a non-null st.
    if (h <= 0 || topPad >= rowsEnd || w <= 0 || leftPad >= colsEnd) {
        if (st)
            SRN_LOG_FN(st, kLogError, "ruxasExtendBorder_8_H265Dec", "%s: %s-%d, RUXA_CHECK error",
                       "src/h265dec/ansi_c/srn265dec_dsp_template", "ruxasExtendBorder_8_H265Dec", __LINE__);
        return;
    }
    for (int32_t r = 0; r < h; r++) {
        // Rows before topPad repeat the first inside row and rows from rowsEnd on repeat the last.
        // Columns work the same way below, so reads stay in the plane.
        const int32_t sr = r < topPad ? topPad : r >= rowsEnd ? rowsEnd - 1 : r;
        const uint8_t *row = src + off + (ptrdiff_t)sr * srcStride;
        uint8_t *d = dst + (ptrdiff_t)r * dstStride;
        for (int32_t c = 0; c < w; c++) {
            const int32_t sc = c < leftPad ? leftPad : c >= colsEnd ? colsEnd - 1 : c;
            d[c] = row[sc];
        }
    }
}

// ------------------------------------------------------------ SAO regions
// The lagged SAO of a CTB (H.265 8.7.3) region by region: kind 0 the CTB
// less its deferred right and bottom strips, 1 the bottom strip of the CTB
// above, 2 the right strip of the CTB to the left, 3 the corner of the CTB
// above-left. dst and src point at the current CTB's top-left sample.
namespace {

// Half-open ranges relative to the current CTB's top-left sample. Negative values lie in the
// neighbouring CTBs.
struct SaoRegion {
    int x0, x1, y0, y1;
};

SaoRegion saoRegion(int kind, const int32_t *pictureEdge, int w, int h, int cIdx)
{
    const int c = cIdx ? 1 : 0;
    const int dx = 2 + (8 >> c), dy = 2 + (4 >> c);
    // At the right or bottom picture edge no later CTB would pick up the strip, so nothing is
    // deferred there.
    const int wr = pictureEdge[2] ? w : w - dx, hr = pictureEdge[3] ? h : h - dy;
    const bool left = kind == 2 || kind == 3, top = kind == 1 || kind == 3;
    return {left ? -dx : 0, left ? 0 : wr, top ? -dy : 0, top ? 0 : hr};
}

void saoBandRegion(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride, const RuxaH265SaoParam *p,
                   const int32_t *pictureEdge, int w, int h, int cIdx, int kind)
{
    const SaoRegion r = saoRegion(kind, pictureEdge, w, h, cIdx);
    // A CTB no larger than its deferred strip leaves an empty range, for example 8 - 10 = -2
    // columns in luma.
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return;
    int table[32] = {0};
    // Band offsets start at entry 1 of SaoOffsetVal, hence k + 1.
    for (int k = 0; k < 4; k++)
        table[(p->sao_band_position[cIdx] + k) & 31] = p->SaoOffsetVal[cIdx][k + 1];
    // Every sample value's result, once per call.
    uint8_t lut[256];
    for (int v = 0; v < 256; v++)
        lut[v] = clip8(v + table[v >> 3]);
    for (int y = r.y0; y < r.y1; y++) {
        const uint8_t *s = src + (ptrdiff_t)y * srcStride;
        uint8_t *d = dst + (ptrdiff_t)y * dstStride;
        for (int x = r.x0; x < r.x1; x++)
            d[x] = lut[s[x]];
    }
}

// Filters the whole region first and then puts back source samples along blocked CTB boundaries.
// src must stay unfiltered throughout, because both the comparisons and the restore read it.
void saoEdgeRegion(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride, const RuxaH265SaoParam *p,
                   const int32_t *pictureEdge, int w, int h, int cIdx, uint8_t blockedA, uint8_t blockedB,
                   uint8_t blockedC, int kind)
{
    static constexpr int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static constexpr int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    const SaoRegion r = saoRegion(kind, pictureEdge, w, h, cIdx);
    if (r.x0 >= r.x1 || r.y0 >= r.y1)
        return;
    const int cls = p->sao_eo_class[cIdx] & 3;
    const int32_t *o = p->SaoOffsetVal[cIdx];
    // Offsets by 2 + Sign + Sign (the edgeIdx remapping folded in).
    const int off[5] = {o[1], o[2], 0, o[3], o[4]};
    const ptrdiff_t ss = srcStride, ds = dstStride;
    // Picture-edge columns and rows are copied and left out of the filter.
    const bool cols = kind == 0 || kind == 1, rows = kind == 0 || kind == 2;
    // A picture-edge sample lacks a neighbour only if the class looks that way: class 1 never
    // looks sideways and class 0 never looks up or down.
    const bool keepFirstCol = cols && pictureEdge[0] && cls != 1, keepLastCol = cols && pictureEdge[2] && cls != 1;
    const bool keepFirstRow = rows && pictureEdge[1] && cls != 0, keepLastRow = rows && pictureEdge[3] && cls != 0;
    const int fx0 = r.x0 + (keepFirstCol ? 1 : 0), fx1 = r.x1 - (keepLastCol ? 1 : 0);
    const int fy0 = r.y0 + (keepFirstRow ? 1 : 0), fy1 = r.y1 - (keepLastRow ? 1 : 0);
    for (int y = r.y0; y < r.y1; y++) {
        const uint8_t *s = src + y * ss;
        uint8_t *d = dst + y * ds;
        // dst is not assumed to hold the source already, so skipped rows and columns are copied
        // explicitly.
        if (y < fy0 || y >= fy1) {
            std::memcpy(d + r.x0, s + r.x0, (size_t)(r.x1 - r.x0));
            continue;
        }
        if (fx0 > r.x0)
            d[r.x0] = s[r.x0];
        if (fx1 < r.x1)
            d[r.x1 - 1] = s[r.x1 - 1];
        // Both neighbour pointers advance with x. Edge rows were dealt with above, so they do not
        // point outside the picture for the samples filtered.
        const uint8_t *a = s + kDy[cls][0] * ss + kDx[cls][0], *b = s + kDy[cls][1] * ss + kDx[cls][1];
        for (int x = fx0; x < fx1; x++) {
            const int v = s[x];
            const int e = 2 + ((v > a[x]) - (v < a[x])) + ((v > b[x]) - (v < b[x]));
            d[x] = clip8(v + off[e]);
        }
    }
    // Blocked boundaries: column A, row B and the diagonal sample C of the kind.
    const int colA = kind == 0 || kind == 1 ? 0 : -1, rowB = kind == 0 || kind == 2 ? 0 : -1;
    // The one class whose neighbour for the corner sample lies in the diagonal CTB: for kind 0,
    // sample (0, 0) in class 2 looks at (-1, -1).
    const int diagClass = kind == 0 || kind == 3 ? 2 : 3;
    // In that class the corner sample uses neither the A nor the B neighbour, so blocking those
    // must not undo its filtering. Only C decides.
    const bool spareDiag = cls == diagClass && !blockedC;
    auto restore = [&](int x, int y) {
        if (!(spareDiag && x == colA && y == rowB))
            dst[y * ds + x] = src[y * ss + x];
    };
    if (blockedA && cls != 1)
        for (int y = r.y0; y < r.y1; y++)
            restore(colA, y);
    if (blockedB && cls != 0)
        for (int x = r.x0; x < r.x1; x++)
            restore(x, rowB);
    // Needed even when A and B are open, since no loop above has restored the corner then.
    if (blockedC && cls == diagClass)
        dst[rowB * ds + colA] = src[rowB * ss + colA];
}

} // namespace

#define SRN_SAO_REGION(Name, kind)                                                                                   \
    void ruxasSaoBand##Name##_8_H265Dec(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,     \
                                        const RuxaH265SaoParam *p, const int32_t *pictureEdge, int w, int h,        \
                                        int cIdx)                                                                   \
    {                                                                                                               \
        saoBandRegion(dst, src, dstStride, srcStride, p, pictureEdge, w, h, cIdx, kind);                            \
    }                                                                                                               \
    void ruxasSaoEdge##Name##_8_H265Dec(uint8_t *dst, const uint8_t *src, int32_t dstStride, int32_t srcStride,     \
                                        const RuxaH265SaoParam *p, const int32_t *pictureEdge, int w, int h,        \
                                        int cIdx, uint8_t blockedA, uint8_t blockedB, uint8_t blockedC)             \
    {                                                                                                               \
        saoEdgeRegion(dst, src, dstStride, srcStride, p, pictureEdge, w, h, cIdx, blockedA, blockedB, blockedC,     \
                      kind);                                                                                        \
    }

extern "C" {
// The number selects the geometry in saoRegion and the boundary samples in saoEdgeRegion, so the
// two must agree on its meaning.
SRN_SAO_REGION(Ctb, 0)
SRN_SAO_REGION(Top, 1)
SRN_SAO_REGION(Left, 2)
SRN_SAO_REGION(Corner, 3)
}
