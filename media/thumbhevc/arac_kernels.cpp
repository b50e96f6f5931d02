// Scalar reconstruction kernels: inverse DCT/DST (H.265 8.6.4), transform
// skip, residual add, intra reference filtering and prediction (8.4.4.2).
#include "arac_kernels.h"

#include <cstring>

namespace {

// cos(pi * a / 64) scaled as in the H.265 core transform, a = 0..31
constexpr int8_t kCos[32] = {64, 90, 90, 90, 89, 88, 87, 85, 83, 82, 80, 78, 75, 73, 70, 67,
                             64, 61, 57, 54, 50, 46, 43, 38, 36, 31, 25, 22, 18, 13, 9,  4};

// The constexpr constructor lets the matrix be computed at compile time, with every entry taken
// from the 32 values of kCos by symmetry.
struct Tr32 {
    int8_t m[32][32];
    constexpr Tr32() : m()
    {
        for (int k = 0; k < 32; k++)
            for (int n = 0; n < 32; n++) {
                if (k == 0) {
                    m[k][n] = 64;
                    continue;
                }
                // (2n+1)k mod 128 is never a multiple of 32 for 0 < k < 32
                int a = ((2 * n + 1) * k) % 128;
                // Folds the angle back into 0..31 with the sign of its quadrant. For k = 1, n = 31
                // the angle is 63, so the entry is -kCos[1] = -90.
                int v = a < 32 ? kCos[a] : a < 64 ? -kCos[64 - a] : a < 96 ? -kCos[a - 64] : kCos[128 - a];
                m[k][n] = static_cast<int8_t>(v);
            }
    }
};

inline int clip16(int v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

} // namespace

constexpr Tr32 kTr32{};
// The macro spells out the elements because a plain array cannot be initialised from the array
// inside kTr32. The initialisers are constant, so the table is filled before any dynamic
// initialiser can read it.
const int8_t arac_tbl_tr32[32][32] = {
#define R(k)                                                                                                   \
    {kTr32.m[k][0],  kTr32.m[k][1],  kTr32.m[k][2],  kTr32.m[k][3],  kTr32.m[k][4],  kTr32.m[k][5],           \
     kTr32.m[k][6],  kTr32.m[k][7],  kTr32.m[k][8],  kTr32.m[k][9],  kTr32.m[k][10], kTr32.m[k][11],          \
     kTr32.m[k][12], kTr32.m[k][13], kTr32.m[k][14], kTr32.m[k][15], kTr32.m[k][16], kTr32.m[k][17],          \
     kTr32.m[k][18], kTr32.m[k][19], kTr32.m[k][20], kTr32.m[k][21], kTr32.m[k][22], kTr32.m[k][23],          \
     kTr32.m[k][24], kTr32.m[k][25], kTr32.m[k][26], kTr32.m[k][27], kTr32.m[k][28], kTr32.m[k][29],          \
     kTr32.m[k][30], kTr32.m[k][31]}
    R(0),  R(1),  R(2),  R(3),  R(4),  R(5),  R(6),  R(7),  R(8),  R(9),  R(10),
    R(11), R(12), R(13), R(14), R(15), R(16), R(17), R(18), R(19), R(20), R(21),
    R(22), R(23), R(24), R(25), R(26), R(27), R(28), R(29), R(30), R(31)
#undef R
};

// H.265 Table 8-3: chroma mode of 4:2:2 from the 4:2:0 derivation
const uint8_t arac_tbl_intra_422[35] = {0,  1,  2,  2,  2,  2,  3,  5,  7,  8,  10, 12, 13, 15, 17, 18, 19, 20,
                                        21, 22, 23, 23, 24, 24, 25, 25, 26, 27, 27, 28, 28, 29, 29, 30, 31};
// intraPredAngle and invAngle (Tables 8-4, 8-5)
const int8_t arac_tbl_intra_angle[35] = {0,   0,   32,  26,  21,  17, 13, 9,  5,  2,  0,  -2,
                                         -5,  -9,  -13, -17, -21, -26, -32, -26, -21, -17, -13, -9,
                                         -5,  -2,  0,   2,   5,   9,  13, 17, 21, 26, 32};
// Non-zero exactly for modes 11..25, the ones with a negative angle. Each value is about 8192 /
// angle, e.g. -5 gives -1638.
const int16_t arac_tbl_intra_inv_angle[35] = {0,     0,    0,    0,    0,    0,    0,    0,   0,
                                              0,     0,    -4096, -1638, -910, -630, -482, -390, -315,
                                              -256,  -315, -390, -482, -630, -910, -1638, -4096, 0,
                                              0,     0,    0,    0,    0,    0,    0,    0};

void arac_itrans_dct(const int16_t *coef, int16_t *res, int log2n, int cols, int rows, int bd)
{
    int n = 1 << log2n;
    // Row j of the n-point transform is row j * step of the 32-point matrix, cut to its first n
    // columns. For n = 4 the step is 8, and row 1 reads 83, 36, -36, -83 from row 8.
    int step = 32 >> log2n;
    int tmp[32 * 32];
    // columns: tmp[y][x] from coef[j][x], j < rows
    for (int x = 0; x < cols; x++)
        for (int y = 0; y < n; y++) {
            int s = 0;
            for (int j = 0; j < rows; j++)
                s += arac_tbl_tr32[j * step][y] * coef[j * n + x];
            // The first pass rounds by 7 bits and saturates to 16 bits. The NEON form stores this
            // stage as int16_t, so the clip must stay for both to agree.
            tmp[y * n + x] = clip16((s + 64) >> 7);
        }
    // The second shift depends on the bit depth: 12 with a rounding term of 2048 at 8 bits, 10
    // with 512 at 10 bits.
    int shift = 20 - bd, add = 1 << (shift - 1);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            int s = 0;
            // Must stop at cols: the first pass never wrote the columns of tmp beyond it.
            for (int j = 0; j < cols; j++)
                s += arac_tbl_tr32[j * step][x] * tmp[y * n + j];
            res[y * n + x] = static_cast<int16_t>(clip16((s + add) >> shift));
        }
}

void arac_itrans_dst(const int16_t *coef, int16_t *res, int bd)
{
    // Rows are the basis functions, so both passes index m[frequency][position], as the DCT does
    // with its table.
    static const int8_t m[4][4] = {{29, 55, 74, 84}, {74, 74, 0, -74}, {84, -29, -74, 55}, {55, -84, 74, -29}};
    int tmp[16];
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 4; y++) {
            int s = 0;
            for (int j = 0; j < 4; j++)
                s += m[j][y] * coef[j * 4 + x];
            tmp[y * 4 + x] = clip16((s + 64) >> 7);
        }
    int shift = 20 - bd, add = 1 << (shift - 1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            int s = 0;
            for (int j = 0; j < 4; j++)
                s += m[j][x] * tmp[y * 4 + j];
            res[y * 4 + x] = static_cast<int16_t>(clip16((s + add) >> shift));
        }
}

void arac_itrans_skip(const int16_t *coef, int16_t *res, int log2n, int bd)
{
    int n = 1 << log2n;
    // Multiplying by 128 stands in for the gain of the transform. At 8 bits a coefficient of 100
    // gives (12800 + 2048) >> 12 = 3. Up to bit depth 13 the result is no larger than the
    // coefficient, so no clip is needed.
    int shift = 20 - bd, add = 1 << (shift - 1);
    for (int i = 0; i < n * n; i++)
        res[i] = static_cast<int16_t>((coef[i] * 128 + add) >> shift);
}

void arac_itrans_dc(const int16_t *coef, int16_t *res, int log2n, int bd)
{
    int n = 1 << log2n;
    // Runs the two DCT passes on a single coefficient, keeping both roundings so the result equals
    // arac_itrans_dct with cols = rows = 1. At 8 bits, 640 becomes 320 and then (20480 + 2048) >>
    // 12 = 5.
    int g = clip16((64 * coef[0] + 64) >> 7);
    int shift = 20 - bd, add = 1 << (shift - 1);
    auto v = static_cast<int16_t>((64 * g + add) >> shift);
    for (int i = 0; i < n * n; i++)
        res[i] = v;
}

template <typename T> void arac_recon(T *dst, ptrdiff_t stride, const int16_t *res, int n, int bd)
{
    int maxv = (1 << bd) - 1;
    // The residual is packed, n values per row, while dst advances by its own stride, counted in
    // samples.
    for (int y = 0; y < n; y++, dst += stride, res += n)
        for (int x = 0; x < n; x++) {
            int v = dst[x] + res[x];
            dst[x] = static_cast<T>(v < 0 ? 0 : v > maxv ? maxv : v);
        }
}

void arac_ipred_smooth(const int *ref, int *out, int n)
{
    int last = 4 * n;
    // The two ends have a neighbour on one side only and are copied. out must not overlap ref,
    // since ref[i - 1] is still read after out[i - 1] was written.
    out[0] = ref[0];
    out[last] = ref[last];
    for (int i = 1; i < last; i++)
        out[i] = (ref[i - 1] + 2 * ref[i] + ref[i + 1] + 2) >> 2;
}

void arac_ipred_strong(const int *ref, int *out, int n)
{
    // n == 32: corner at 64, bottom-left end at 0, top-right end at 128
    int c = ref[2 * n], bl = ref[0], tr = ref[4 * n];
    out[2 * n] = c;
    // The weights sum to 64. Next to the corner they are 63 and 1, and at the last step (i = 62) 1
    // and 63, so each arm is a straight ramp from the corner to its end sample.
    for (int i = 0; i < 2 * n - 1; i++) {
        out[2 * n - 1 - i] = ((63 - i) * c + (i + 1) * bl + 32) >> 6;
        out[2 * n + 1 + i] = ((63 - i) * c + (i + 1) * tr + 32) >> 6;
    }
    out[0] = bl;
    out[4 * n] = tr;
}

template <typename T>
void arac_ipred(T *dst, ptrdiff_t stride, const int *top, const int *left, int n, int mode, int edge, int bd)
{
    int maxv = (1 << bd) - 1;
    // Needed by the edge filters of modes 10 and 26 alone; the other results are weighted averages
    // of references and stay in range.
    auto clip = [maxv](int v) { return v < 0 ? 0 : v > maxv ? maxv : v; };
    int log2n = n == 4 ? 2 : n == 8 ? 3 : n == 16 ? 4 : 5;
    if (mode == 0) {
        // Sums a horizontal and a vertical interpolation. The four weights add up to 2n, hence the
        // rounding term n and the shift by log2n + 1. top[n] and left[n] are the samples just past
        // the block's side.
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                dst[y * stride + x] = static_cast<T>(((n - 1 - x) * left[y] + (x + 1) * top[n] +
                                                      (n - 1 - y) * top[x] + (y + 1) * left[n] + n) >>
                                                     (log2n + 1));
        return;
    }
    if (mode == 1) {
        // Starting at n rounds the division by the 2n references.
        int s = n;
        for (int i = 0; i < n; i++)
            s += top[i] + left[i];
        int dc = s >> (log2n + 1);
        for (int y = 0; y < n; y++)
            for (int x = 0; x < n; x++)
                dst[y * stride + x] = static_cast<T>(dc);
        // Blends the first row and column one to three with the mean; the corner has two
        // neighbours and takes one part of each. With dc = 100 and top[x] = 60 the sample becomes
        // 362 >> 2 = 90.
        if (edge) {
            dst[0] = static_cast<T>((left[0] + 2 * dc + top[0] + 2) >> 2);
            for (int x = 1; x < n; x++)
                dst[x] = static_cast<T>((top[x] + 3 * dc + 2) >> 2);
            for (int y = 1; y < n; y++)
                dst[y * stride] = static_cast<T>((left[y] + 3 * dc + 2) >> 2);
        }
        return;
    }
    int angle = arac_tbl_intra_angle[mode];
    int refbuf[3 * 32 + 2];
    int *ref = refbuf + 32; // ref[-n..2n]
    const int *main = mode >= 18 ? top : left;
    const int *side = mode >= 18 ? left : top;
    for (int x = 0; x <= n; x++)
        ref[x] = main[x - 1];
    if (angle < 0) {
        // lo + 1 is the lowest index the prediction reads, so with lo = -1 the corner at ref[0] is
        // enough. Otherwise the side references are projected onto the main line: for n = 4, mode
        // 18, lo is -4 and ref[-1..-4] take side[0..3].
        int lo = (n * angle) >> 5;
        if (lo < -1) {
            int inv = arac_tbl_intra_inv_angle[mode];
            for (int x = lo; x <= -1; x++)
                ref[x] = side[-1 + ((x * inv + 128) >> 8)];
        }
    } else {
        for (int x = n + 1; x <= 2 * n; x++)
            ref[x] = main[x - 1];
    }
    for (int j = 0; j < n; j++) { // j: row for vertical modes, column for horizontal
        int pos = (j + 1) * angle;
        // The shift rounds down and the mask keeps fact in 0..31 for negative positions too: pos =
        // -5 gives idx = -1 and fact = 27.
        int idx = pos >> 5, fact = pos & 31;
        for (int i = 0; i < n; i++) {
            // Skipping the interpolation at fact == 0 also matters for bounds: at angle 32 the
            // last sample uses ref[2n], and ref[2n + 1] was never set.
            int v = fact ? ((32 - fact) * ref[i + idx + 1] + fact * ref[i + idx + 2] + 16) >> 5 : ref[i + idx + 1];
            if (mode >= 18)
                dst[j * stride + i] = static_cast<T>(v);
            else
                dst[i * stride + j] = static_cast<T>(v);
        }
    }
    // Angle 0 copied top[0] down the first column; this adds half of the left edge's change
    // against the corner. The sum can leave the sample range, so it is clipped.
    if (edge && mode == 26)
        for (int y = 0; y < n; y++)
            dst[y * stride] = static_cast<T>(clip(top[0] + ((left[y] - left[-1]) >> 1)));
    if (edge && mode == 10)
        for (int x = 0; x < n; x++)
            dst[x] = static_cast<T>(clip(left[0] + ((top[x] - top[-1]) >> 1)));
}

// The header only declares the templates, so other sources link against these two instantiations.
// Another sample type needs its own line here.
template void arac_recon<uint8_t>(uint8_t *, ptrdiff_t, const int16_t *, int, int);
template void arac_recon<uint16_t>(uint16_t *, ptrdiff_t, const int16_t *, int, int);
template void arac_ipred<uint8_t>(uint8_t *, ptrdiff_t, const int *, const int *, int, int, int, int);
template void arac_ipred<uint16_t>(uint16_t *, ptrdiff_t, const int *, const int *, int, int, int, int);
