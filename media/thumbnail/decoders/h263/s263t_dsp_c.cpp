// Scalar references of the H.263 thumbnail kernels: the definition the
// NEON forms must match byte for byte.
#include "s263t_dsp.h"

namespace {

// The transform wraps in 32 bits exactly like the vector form, whatever
// the coefficients.
using u32 = uint32_t;
// The cast to signed comes before the shift so that the sign is carried down; shifting the u32
// itself would bring in zeros.
inline int32_t sra(u32 v, int s) { return int32_t(v) >> s; }

// Wk is 2048 * sqrt(2) * cos(k * pi / 16), rounded; the NEON file repeats the same values and must
// stay equal.
constexpr u32 W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

inline int16_t clamp256(int32_t v) { return int16_t(v < -256 ? -256 : v > 255 ? 255 : v); }

void idct_row(int16_t *b)
{
    // A row with only its DC gives DC << 3 everywhere, as the full
    // computation does (kept in 16 bits the same way).
    if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) {
        // Worked for a DC of 10: the full path gives ((10 << 11) + 128) >> 8 = 80, the same as 10
        // << 3.
        const int16_t v = int16_t(u32(int32_t(b[0])) << 3);
        for (int i = 0; i < 8; ++i) b[i] = v;
        return;
    }
    // Inputs are sign-extended to 32 bits before becoming unsigned, so negative coefficients keep
    // their value modulo 2^32.
    u32 x1 = u32(int32_t(b[4])) << 11, x2 = u32(int32_t(b[6])), x3 = u32(int32_t(b[2]));
    u32 x4 = u32(int32_t(b[1])), x5 = u32(int32_t(b[7])), x6 = u32(int32_t(b[5])), x7 = u32(int32_t(b[3]));
    u32 x0 = (u32(int32_t(b[0])) << 11) + 128;
    u32 x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    // 181 / 256 approximates 1 / sqrt(2); the added 128 rounds the shift by 8.
    x2 = u32(sra(181 * (x4 + x5) + 128, 8));
    x4 = u32(sra(181 * (x4 - x5) + 128, 8));
    // Row results keep three fraction bits for the column pass. The narrowing wraps instead of
    // saturating, and the vector form does the same.
    b[0] = int16_t(sra(x7 + x1, 8));
    b[1] = int16_t(sra(x3 + x2, 8));
    b[2] = int16_t(sra(x0 + x4, 8));
    b[3] = int16_t(sra(x8 + x6, 8));
    b[4] = int16_t(sra(x8 - x6, 8));
    b[5] = int16_t(sra(x0 - x4, 8));
    b[6] = int16_t(sra(x3 - x2, 8));
    b[7] = int16_t(sra(x7 - x1, 8));
}

void idct_col(int16_t *b, int p)
{
    // The even inputs are scaled by 2^8 here, not 2^11, so products with the weights are brought
    // down by 3 bits, with 4 added for rounding, before they meet. A column holding only 640 gives
    // ((640 << 8) + 8192) >> 14 = 10.
    u32 x1 = u32(int32_t(b[4 * p])) << 8, x2 = u32(int32_t(b[6 * p])), x3 = u32(int32_t(b[2 * p]));
    u32 x4 = u32(int32_t(b[1 * p])), x5 = u32(int32_t(b[7 * p])), x6 = u32(int32_t(b[5 * p]));
    u32 x7 = u32(int32_t(b[3 * p]));
    u32 x0 = (u32(int32_t(b[0])) << 8) + 8192;
    u32 x8 = W7 * (x4 + x5) + 4;
    x4 = u32(sra(x8 + (W1 - W7) * x4, 3));
    x5 = u32(sra(x8 - (W1 + W7) * x5, 3));
    x8 = W3 * (x6 + x7) + 4;
    x6 = u32(sra(x8 - (W3 - W5) * x6, 3));
    x7 = u32(sra(x8 - (W3 + W5) * x7, 3));
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = u32(sra(x1 - (W2 + W6) * x2, 3));
    x3 = u32(sra(x1 + (W2 - W6) * x3, 3));
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;
    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = u32(sra(181 * (x4 + x5) + 128, 8));
    x4 = u32(sra(181 * (x4 - x5) + 128, 8));
    b[0 * p] = clamp256(sra(x7 + x1, 14));
    b[1 * p] = clamp256(sra(x3 + x2, 14));
    b[2 * p] = clamp256(sra(x0 + x4, 14));
    b[3 * p] = clamp256(sra(x8 + x6, 14));
    b[4 * p] = clamp256(sra(x8 - x6, 14));
    b[5 * p] = clamp256(sra(x0 - x4, 14));
    b[6 * p] = clamp256(sra(x3 - x2, 14));
    b[7 * p] = clamp256(sra(x7 - x1, 14));
}

void idct_c(int16_t *blk, int pitch)
{
    // Rows must come first: idct_col's final shift removes the fraction bits the row pass leaves,
    // and its clamp sets the output range.
    for (int r = 0; r < 8; ++r) idct_row(blk + r * pitch);
    for (int c = 0; c < 8; ++c) idct_col(blk + c, pitch);
}

void dc_fill_c(int16_t *blk, int pitch, int16_t value)
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) blk[r * pitch + c] = value;
}

inline uint8_t sat8(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

void copy_n(uint8_t *dst, int stride, const int16_t *src, int pitch, int n)
{
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) dst[r * stride + c] = sat8(src[r * pitch + c]);
}

void copy16_c(uint8_t *dst, int stride, const int16_t *src, int pitch) { copy_n(dst, stride, src, pitch, 16); }
void copy8_c(uint8_t *dst, int stride, const int16_t *src, int pitch) { copy_n(dst, stride, src, pitch, 8); }

// One line across an edge: a, b before it, c, d after it. Divisions
// truncate toward zero, as the standard defines them.
inline void filter_line(uint8_t *a, uint8_t *b, uint8_t *c, uint8_t *d, int strength)
{
    // All four pixels are read before any is written, since each result depends on the unfiltered
    // values.
    const int A = *a, B = *b, C = *c, D = *d;
    const int dd = (A - 4 * B + 4 * C - D) / 8;
    const int ad = dd < 0 ? -dd : dd;
    // The correction grows with the step up to strength, then falls to zero at twice strength, so
    // large steps stay sharp. With strength 8, a step of 6 gives 6, 12 gives 4 and 16 gives 0.
    int m = ad - 2 * (ad - strength > 0 ? ad - strength : 0);
    if (m < 0) m = 0;
    const int d1 = dd < 0 ? -m : m;
    const int lim = m >> 1;
    int d2 = (A - D) / 4;
    // d2 has the sign of A - D and at most a quarter of its size, so a and d move toward each
    // other and need no saturation. Pixels 100, 100, 116, 116 at strength 8 give d1 = 6, d2 = -3
    // and the result 103, 106, 110, 113.
    d2 = d2 < -lim ? -lim : d2 > lim ? lim : d2;
    *b = sat8(B + d1);
    *c = sat8(C - d1);
    *a = uint8_t(A - d2);
    *d = uint8_t(D + d2);
}

void edge_h_c(uint8_t *p, int stride, int strength, int len)
{
    // Two rows above p and one below it must exist.
    for (int x = 0; x < len; ++x)
        filter_line(p + x - 2 * stride, p + x - stride, p + x, p + x + stride, strength);
}

void edge_v_c(uint8_t *p, int stride, int strength, int len)
{
    for (int y = 0; y < len; ++y) {
        uint8_t *q = p + y * stride;
        filter_line(q - 2, q - 1, q, q + 1, strength);
    }
}

// Initialised by position, so the order must follow the fields of s263t_dsp.
const s263t_dsp kRef = {idct_c, dc_fill_c, copy16_c, copy8_c, edge_h_c, edge_v_c};

} // namespace

extern "C" const s263t_dsp *s263t_dsp_ref(void) { return &kRef; }
