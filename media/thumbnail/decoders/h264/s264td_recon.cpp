// Dequantisation set-up and kernels (clause 8.5), inverse transforms,
// intra prediction (clause 8.3) into the work record's scratch and
// reconstruction straight into the borderless frame buffer.
#include <cstring>

#include <vornscmn/scmn.h>

#include "s264td_int.h"
#include "s264td_mb.h"

namespace {

// Needed by plane() alone: the other predictors copy or average samples and can't leave 0..255.
inline uint8_t clip1(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---- inverse transforms (clause 8.5.12.2 and 8.5.13), in place ------------

void idct4(int16_t *c, int pitch)
{
    // Rows go into 32-bit temporaries and columns are written back to c. The halving shifts drop
    // bits, so swapping the two passes could change the result. The final rounding shift of the
    // clause isn't applied here; values leave at transform scale, as they do from fill4.
    int32_t t[16];
    for (int i = 0; i < 4; ++i) {
        const int16_t *r = c + i * pitch;
        // e and f come from the even inputs, g and k from the odd ones. With only r[0] = 64, e and
        // f are 64 and g and k are 0, so the whole row becomes 64.
        const int32_t e = r[0] + r[2], f = r[0] - r[2], g = (r[1] >> 1) - r[3], k = r[1] + (r[3] >> 1);
        t[4 * i + 0] = e + k;
        t[4 * i + 1] = f + g;
        t[4 * i + 2] = f - g;
        t[4 * i + 3] = e - k;
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t e = t[j] + t[8 + j], f = t[j] - t[8 + j];
        const int32_t g = (t[4 + j] >> 1) - t[12 + j], k = t[4 + j] + (t[12 + j] >> 1);
        c[j] = int16_t(e + k);
        c[pitch + j] = int16_t(f + g);
        c[2 * pitch + j] = int16_t(f - g);
        c[3 * pitch + j] = int16_t(e - k);
    }
}

// One 8-point pass. The even inputs make b0, b2, b4 and b6, the odd ones b1, b3, b5 and b7.
// Mirrored outputs are the sum and difference of one pair, such as o[0] and o[7] from b0 and b7. d
// and o must not overlap the caller's other data, and d is read in full before o is written.
inline void idct8_1d(const int32_t *d, int32_t *o)
{
    const int32_t a0 = d[0] + d[4], a4 = d[0] - d[4];
    const int32_t a2 = (d[2] >> 1) - d[6], a6 = d[2] + (d[6] >> 1);
    const int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    // A term plus its own half stands for a factor of 1.5; the shifts must stay separate because
    // each one rounds down by itself.
    const int32_t a1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
    const int32_t a3 = d[1] + d[7] - d[3] - (d[3] >> 1);
    const int32_t a5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
    const int32_t a7 = d[3] + d[5] + d[1] + (d[1] >> 1);
    const int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    o[0] = b0 + b7;
    o[1] = b2 + b5;
    o[2] = b4 + b3;
    o[3] = b6 + b1;
    o[4] = b6 - b1;
    o[5] = b4 - b3;
    o[6] = b2 - b5;
    o[7] = b0 - b7;
}

// The one-dimensional pass wants eight adjacent values, so columns are gathered into d and
// scattered back from o. The narrowing to 16 bits happens only after both passes.
void idct8(int16_t *c, int pitch)
{
    int32_t t[64], d[8], o[8];
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) d[j] = c[i * pitch + j];
        idct8_1d(d, t + 8 * i);
    }
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) d[i] = t[8 * i + j];
        idct8_1d(d, o);
        for (int i = 0; i < 8; ++i) c[i * pitch + j] = int16_t(o[i]);
    }
}

// ---- predictors, writing into the frame ------------------------------------

// 4x4 luma; top[-1] is the top-left sample, top[0..7] the row above
// (4..7 top-right), left[0..3] the column to the left.
int ipred4(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    auto T = [&](int x) { return int(top[x]); };
    auto L = [&](int y) { return y < 0 ? int(top[-1]) : int(left[y]); };
    switch (mode) {
    case 0:
        if (!ht) return -1;
        for (int y = 0; y < 4; ++y) std::memcpy(d + y * st, top, 4);
        return 0;
    case 1:
        if (!hl) return -1;
        for (int y = 0; y < 4; ++y) std::memset(d + y * st, left[y], 4);
        return 0;
    // DC never fails: it averages the edges that exist and falls back to 128 when there are none.
    case 2: {
        int v = 128;
        if (ht && hl)
            v = (T(0) + T(1) + T(2) + T(3) + L(0) + L(1) + L(2) + L(3) + 4) >> 3;
        else if (ht)
            v = (T(0) + T(1) + T(2) + T(3) + 2) >> 2;
        else if (hl)
            v = (L(0) + L(1) + L(2) + L(3) + 2) >> 2;
        for (int y = 0; y < 4; ++y) std::memset(d + y * st, v, 4);
        return 0;
    }
    // Diagonal down-left reads all of top[0..7], so the caller must have filled the top-right
    // half, with real or repeated samples. The last pixel would need top[8]; top[7] is weighted
    // three times instead.
    case 3:
        if (!ht) return -1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                d[y * st + x] = uint8_t(x == 3 && y == 3 ? (T(6) + 3 * T(7) + 2) >> 2
                                                         : (T(x + y) + 2 * T(x + y + 1) + T(x + y + 2) + 2) >> 2);
        return 0;
    case 7:
        if (!ht) return -1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // The start moves right by one every two rows. Even rows average two samples and
                // odd rows filter three, so the highest index read is 6, at x = 3, y = 3.
                const int i = x + (y >> 1);
                d[y * st + x] = uint8_t(y & 1 ? (T(i) + 2 * T(i + 1) + T(i + 2) + 2) >> 2 : (T(i) + T(i + 1) + 1) >> 1);
            }
        return 0;
    case 8:
        if (!hl) return -1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // z measures how far the pixel lies along the left column. Past 5 there are no
                // samples left, so left[3] repeats: x = 0, y = 3 gives z = 6 and plain left[3],
                // while x = 3, y = 1 gives z = 5 and the blend of left[2] and left[3].
                const int z = x + 2 * y, i = y + (x >> 1);
                int v;
                if (z > 5)
                    v = L(3);
                else if (z == 5)
                    v = (L(2) + 3 * L(3) + 2) >> 2;
                else if (z & 1)
                    v = (L(i) + 2 * L(i + 1) + L(i + 2) + 2) >> 2;
                else
                    v = (L(i) + L(i + 1) + 1) >> 1;
                d[y * st + x] = uint8_t(v);
            }
        return 0;
    default:
        break;
    }
    // What is left are modes 4 to 6, which cross the corner and need all three neighbours. Modes
    // above 8 are refused here too.
    if (mode > 8 || !ht || !hl || !hd) return -1;
    // Modes 4-6 read the edge as one line: left column bottom-up, top-left, top row.
    int e[9];
    // With the edge laid out as one line, index -1 in either direction lands on e[4], the corner,
    // so the formulas below need no special case for it.
    for (int y = 0; y < 4; ++y) e[3 - y] = left[y];
    e[4] = top[-1];
    for (int x = 0; x < 4; ++x) e[5 + x] = top[x];
    // p[x,-1] = e[5 + x], p[-1,y] = e[3 - y], p[-1,-1] = e[4]
    auto P = [&](int x, int y) { return y == -1 ? e[5 + x] : e[3 - y]; };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            int v;
            if (mode == 4) {
                // For x = 1, y = 0 this reads the corner, top[0] and top[1] with weights 1, 2, 1.
                // The branch for x < y does the same down the left column, and the diagonal itself
                // is centred on the corner.
                if (x > y)
                    v = (P(x - y - 2, -1) + 2 * P(x - y - 1, -1) + P(x - y, -1) + 2) >> 2;
                else if (x < y)
                    v = (P(-1, y - x - 2) + 2 * P(-1, y - x - 1) + P(-1, y - x) + 2) >> 2;
                else
                    v = (P(0, -1) + 2 * e[4] + P(-1, 0) + 2) >> 2;
            } else if (mode == 5) {
                // The sign and parity of z choose the filter: even gives a two-sample average on
                // the top row, odd a three-sample filter, -1 the corner. Lower values occur only
                // at x = 0, so the left-column formula has no x term, unlike its counterpart in
                // ipred8.
                const int z = 2 * x - y;
                if (z >= 0 && !(z & 1))
                    v = (P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 1) >> 1;
                else if (z >= 0)
                    v = (P(x - (y >> 1) - 2, -1) + 2 * P(x - (y >> 1) - 1, -1) + P(x - (y >> 1), -1) + 2) >> 2;
                else if (z == -1)
                    v = (P(-1, 0) + 2 * e[4] + P(0, -1) + 2) >> 2;
                else
                    v = (P(-1, y - 1) + 2 * P(-1, y - 2) + P(-1, y - 3) + 2) >> 2;
            } else {
                // Mode 6 mirrors mode 5 with rows and columns exchanged; here the last case occurs
                // only at y = 0 and reads the top row.
                const int z = 2 * y - x;
                if (z >= 0 && !(z & 1))
                    v = (P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 1) >> 1;
                else if (z >= 0)
                    v = (P(-1, y - (x >> 1) - 2) + 2 * P(-1, y - (x >> 1) - 1) + P(-1, y - (x >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (P(-1, 0) + 2 * e[4] + P(0, -1) + 2) >> 2;
                else
                    v = (P(x - 1, -1) + 2 * P(x - 2, -1) + P(x - 3, -1) + 2) >> 2;
            }
            d[y * st + x] = uint8_t(v);
        }
    return 0;
}

// 8x8 luma with the reference-sample filter of clause 8.3.2.2.1. top[-1]
// top-left, top[0..15], left[0..7] as read from the frame.
int ipred8(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd,
           bool hc)
{
    // t and l stay unset when their edge is missing, so each mode has to test ht and hl before
    // reading them. Prediction uses these smoothed copies, not the raw samples.
    int t[16], l[8], tl = 0;
    if (ht) {
        int raw[16];
        for (int x = 0; x < 8; ++x) raw[x] = top[x];
        // A missing top-right block is replaced by repeating top[7] before the filter runs, so the
        // filtered t[7] and later values already take the substitution into account.
        for (int x = 8; x < 16; ++x) raw[x] = hc ? top[x] : top[7];
        // Without the corner the end sample takes its weight, which keeps the sum of weights at 4.
        t[0] = hd ? (top[-1] + 2 * raw[0] + raw[1] + 2) >> 2 : (3 * raw[0] + raw[1] + 2) >> 2;
        for (int x = 1; x < 15; ++x) t[x] = (raw[x - 1] + 2 * raw[x] + raw[x + 1] + 2) >> 2;
        t[15] = (raw[14] + 3 * raw[15] + 2) >> 2;
    }
    // The corner is smoothed with whichever edges exist and is left as it is when it has none.
    if (hd) {
        if (ht && hl)
            tl = (top[0] + 2 * top[-1] + left[0] + 2) >> 2;
        else if (ht)
            tl = (3 * top[-1] + top[0] + 2) >> 2;
        else if (hl)
            tl = (3 * top[-1] + left[0] + 2) >> 2;
        else
            tl = top[-1];
    }
    if (hl) {
        l[0] = hd ? (top[-1] + 2 * left[0] + left[1] + 2) >> 2 : (3 * left[0] + left[1] + 2) >> 2;
        for (int y = 1; y < 7; ++y) l[y] = (left[y - 1] + 2 * left[y] + left[y + 1] + 2) >> 2;
        l[7] = (left[6] + 3 * left[7] + 2) >> 2;
    }
    // Index -1 means the filtered corner for both edges, so the diagonal formulas below can step
    // across it.
    auto T = [&](int x) { return x < 0 ? tl : t[x]; };
    auto L = [&](int y) { return y < 0 ? tl : l[y]; };
    switch (mode) {
    case 0:
        if (!ht) return -1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) d[y * st + x] = uint8_t(t[x]);
        return 0;
    case 1:
        if (!hl) return -1;
        for (int y = 0; y < 8; ++y) std::memset(d + y * st, l[y], 8);
        return 0;
    case 2: {
        // Averages the filtered samples: 16 of them with shift 4 or 8 with shift 3, and 128 with
        // no edge at all.
        int v = 128, s = 0;
        if (ht && hl) {
            for (int i = 0; i < 8; ++i) s += t[i] + l[i];
            v = (s + 8) >> 4;
        } else if (ht) {
            for (int i = 0; i < 8; ++i) s += t[i];
            v = (s + 4) >> 3;
        } else if (hl) {
            for (int i = 0; i < 8; ++i) s += l[i];
            v = (s + 4) >> 3;
        }
        for (int y = 0; y < 8; ++y) std::memset(d + y * st, v, 8);
        return 0;
    }
    case 3:
        if (!ht) return -1;
        // The last pixel would read t[16], so t[15] takes that weight as well.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                d[y * st + x] = uint8_t(x == 7 && y == 7 ? (t[14] + 3 * t[15] + 2) >> 2
                                                         : (t[x + y] + 2 * t[x + y + 1] + t[x + y + 2] + 2) >> 2);
        return 0;
    case 7:
        if (!ht) return -1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int i = x + (y >> 1);
                d[y * st + x] = uint8_t(y & 1 ? (t[i] + 2 * t[i + 1] + t[i + 2] + 2) >> 2 : (t[i] + t[i + 1] + 1) >> 1);
            }
        return 0;
    case 8:
        if (!hl) return -1;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The same scheme as in ipred4 with the limits for eight samples: 13 is the last
                // blend and anything beyond repeats l[7].
                const int z = x + 2 * y, i = y + (x >> 1);
                int v;
                if (z > 13)
                    v = l[7];
                else if (z == 13)
                    v = (l[6] + 3 * l[7] + 2) >> 2;
                else if (z & 1)
                    v = (l[i] + 2 * l[i + 1] + l[i + 2] + 2) >> 2;
                else
                    v = (l[i] + l[i + 1] + 1) >> 1;
                d[y * st + x] = uint8_t(v);
            }
        return 0;
    default:
        break;
    }
    if (mode > 8 || !ht || !hl || !hd) return -1;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int v;
            if (mode == 4) {
                // x = 3, y = 0 gives T(1) + 2 * T(2) + T(3); at x = 1, y = 0 the first term is
                // T(-1), the corner.
                if (x > y)
                    v = (T(x - y - 2) + 2 * T(x - y - 1) + T(x - y) + 2) >> 2;
                else if (x < y)
                    v = (L(y - x - 2) + 2 * L(y - x - 1) + L(y - x) + 2) >> 2;
                else
                    v = (T(0) + 2 * tl + L(0) + 2) >> 2;
            } else if (mode == 5) {
                // As in ipred4, but z can be below -1 at several columns, so the left index
                // carries 2 * x. For x = 0, y = 7 it reads l[6], l[5] and l[4].
                const int z = 2 * x - y;
                if (z >= 0 && !(z & 1))
                    v = (T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 1) >> 1;
                else if (z >= 0)
                    v = (T(x - (y >> 1) - 2) + 2 * T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (L(0) + 2 * tl + T(0) + 2) >> 2;
                else
                    v = (L(y - 2 * x - 1) + 2 * L(y - 2 * x - 2) + L(y - 2 * x - 3) + 2) >> 2;
            } else {
                // Mode 5 with the axes exchanged: the left column is the main edge and the far end
                // of each upper row reads the top edge.
                const int z = 2 * y - x;
                if (z >= 0 && !(z & 1))
                    v = (L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 1) >> 1;
                else if (z >= 0)
                    v = (L(y - (x >> 1) - 2) + 2 * L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (L(0) + 2 * tl + T(0) + 2) >> 2;
                else
                    v = (T(x - 2 * y - 1) + 2 * T(x - 2 * y - 2) + T(x - 2 * y - 3) + 2) >> 2;
            }
            d[y * st + x] = uint8_t(v);
        }
    return 0;
}

// 16x16 luma (n 16) or 8x8 chroma (n 8) plane prediction.
void plane(uint8_t *d, int st, int n, const uint8_t *top, const uint8_t *left)
{
    // hh and vv are the slopes along the two edges: differences of samples mirrored about the
    // middle, weighted by their distance. The outermost pair reaches top[-1], so callers must have
    // checked the corner as well as both edges.
    const int half = n / 2;
    int hh = 0, vv = 0;
    for (int i = 0; i < half; ++i) {
        hh += (i + 1) * (top[half + i] - (half - 2 - i >= 0 ? top[half - 2 - i] : top[-1]));
        vv += (i + 1) * (left[half + i] - (half - 2 - i >= 0 ? left[half - 2 - i] : top[-1]));
    }
    // A flat border of 100 gives slopes of 0 and a = 3200, and (3200 + 16) >> 5 is 100 again.
    const int a = 16 * (left[n - 1] + top[n - 1]);
    const int b = n == 16 ? (5 * hh + 32) >> 6 : (34 * hh + 32) >> 6;
    const int c = n == 16 ? (5 * vv + 32) >> 6 : (34 * vv + 32) >> 6;
    // Position half - 1 is the origin, so for n = 16 the offsets run from -7 to 8. Steep slopes
    // can leave the sample range, hence the clip.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) d[y * st + x] = clip1((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5);
}

// Mode numbers here are vertical, horizontal, DC, plane, whereas ipred_chroma has DC first. A mode
// whose edge is missing returns -1 before anything is written.
int ipred16(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    switch (mode) {
    case 0:
        if (!ht) return -1;
        s264t_ipred_16x16_v(top, d, st);
        return 0;
    case 1:
        if (!hl) return -1;
        s264t_ipred_16x16_h(left, 1, d, st);
        return 0;
    case 2: {
        int s = 0, v = 128;
        // 32 samples with both edges, 16 with one; the rounding term is half the divisor each
        // time.
        if (ht && hl) {
            for (int i = 0; i < 16; ++i) s += top[i] + left[i];
            v = (s + 16) >> 5;
        } else if (ht) {
            for (int i = 0; i < 16; ++i) s += top[i];
            v = (s + 8) >> 4;
        } else if (hl) {
            for (int i = 0; i < 16; ++i) s += left[i];
            v = (s + 8) >> 4;
        }
        s264t_ipred_16x16_dc(v, d, st);
        return 0;
    }
    case 3:
        if (!ht || !hl || !hd) return -1;
        plane(d, st, 16, top, left);
        return 0;
    default:
        return -1;
    }
}

int ipred_chroma(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    switch (mode) {
    case 0:
        // Each 4x4 quarter gets its own DC. Quarters 0 and 3 average both edges, quarter 1 at the
        // top right prefers the top row and quarter 2 at the bottom left prefers the left column.
        // Each falls back to the edge that exists, then to 128.
        for (int b = 0; b < 4; ++b) {
            const int bx = (b & 1) * 4, by = (b >> 1) * 4;
            // Sums over the four samples of each edge that line up with this quarter. A missing
            // edge adds 0 and is left out of the average below.
            int st_ = 0, sl = 0;
            for (int i = 0; i < 4; ++i) {
                st_ += ht ? top[bx + i] : 0;
                sl += hl ? left[by + i] : 0;
            }
            int v = 128;
            if (b == 0 || b == 3) {
                if (ht && hl)
                    v = (st_ + sl + 4) >> 3;
                else if (ht)
                    v = (st_ + 2) >> 2;
                else if (hl)
                    v = (sl + 2) >> 2;
            } else if (b == 1) {
                if (ht)
                    v = (st_ + 2) >> 2;
                else if (hl)
                    v = (sl + 2) >> 2;
            } else {
                if (hl)
                    v = (sl + 2) >> 2;
                else if (ht)
                    v = (st_ + 2) >> 2;
            }
            for (int y = 0; y < 4; ++y) std::memset(d + (by + y) * st + bx, v, 4);
        }
        return 0;
    case 1:
        if (!hl) return -1;
        for (int y = 0; y < 8; ++y) std::memset(d + y * st, left[y], 8);
        return 0;
    case 2:
        if (!ht) return -1;
        for (int y = 0; y < 8; ++y) std::memcpy(d + y * st, top, 8);
        return 0;
    case 3:
        // The plane needs the corner besides both edges, since its outermost difference uses it.
        if (!ht || !hl || !hd) return -1;
        plane(d, st, 8, top, left);
        return 0;
    default:
        return -1;
    }
}

// The neighbours of an n-wide block from the frame: top[-1] the top-left
// sample, top[0..ntop-1] the row above, left[0..n-1] the column to the left.
void gather(const uint8_t *left, const uint8_t *top, const uint8_t *tl, int stride, int n, int ntop, int avail,
            uint8_t *t, uint8_t *l)
{
    // Entries of missing neighbours are left unset, so predictors may read only what has() reports
    // as present. t needs one writable byte before it for the corner; callers pass tb + 1.
    if ((avail & S264_AV_B) && top) std::memcpy(t, top, size_t(ntop));
    if ((avail & S264_AV_D) && tl) t[-1] = *tl;
    if ((avail & S264_AV_A) && left)
        for (int y = 0; y < n; ++y) l[y] = left[y * stride];
}

// The same test as in gather(), so a flag given to a predictor is true exactly when its samples
// were copied.
inline bool has(int avail, int bit, const void *p) { return (avail & bit) && p; }

// ((c * LS) << s + round) >> shift, saturated to 16 bits.
inline int16_t dq1(int32_t c, int32_t ls, int s, int round, int shift)
{
    // Multiplying by a power of two instead of shifting keeps negative levels well defined, and 64
    // bits avoid overflow before the saturation. The right shift rounds down: c = -3, ls = 160, s
    // = 0 with round 8 and shift 4 gives -472 >> 4 = -30.
    return s264td_clamp16(((int64_t(c) * ls * (int64_t(1) << s)) + round) >> shift);
}

// Four coefficients of a row at once: all zero?
inline bool zero4(const int16_t *r)
{
    uint64_t v;
    // The copy lets four 16-bit values be tested as one word without alignment or aliasing
    // trouble.
    std::memcpy(&v, r, 8);
    return !v;
}

// A 4x4 block of the given row pitch, positions from `first` on.
template <class LS> void dq_block4(int16_t *b, int pitch, int s, int first, LS ls)
{
    for (int y = 0; y < 4; ++y) {
        int16_t *r = b + y * pitch;
        if (zero4(r)) continue;
        // first applies to row 0 only. A value of 1 leaves out the DC position, which has been
        // scaled separately by then.
        for (int x = y ? 0 : first; x < 4; ++x)
            r[x] = dq1(r[x], ls(y, x), s, 8, 4); // 0 stays 0
    }
}

// The masked 4x4 blocks of the luma array, positions from `first` on.
template <class LS> void dq_blocks4(int16_t *coef, uint32_t mask, int s, int first, LS ls)
{
    // mask & (mask - 1) drops the lowest set bit, so only marked blocks are visited, and the loop
    // test keeps zero away from the bit scan, which is undefined for it.
    for (mask &= 0xFFFF; mask; mask &= mask - 1) {
        const int r = __builtin_ctz(mask);
        // The array is 16 values wide, so a row of blocks takes 64. Block 6 starts at 64 + 8 = 72,
        // which is row 4, column 8.
        dq_block4(coef + (r >> 2) * 64 + (r & 3) * 4, 16, s, first, ls);
    }
}

// Intra 16x16 DC: inverse Hadamard of the blocks' first values, then scaling.
void dq_dc16(int16_t *coef, int s, int32_t ls0)
{
    int any = 0;
    // With all sixteen DC levels zero the result would be zero too, so the array is left
    // untouched.
    for (int i = 0; i < 4; ++i) any |= coef[i * 64] | coef[i * 64 + 4] | coef[i * 64 + 8] | coef[i * 64 + 12];
    if (!any) return;
    int32_t t[16];
    // Rows first, into t, so that the second pass can overwrite the DC positions without losing
    // its inputs.
    for (int i = 0; i < 4; ++i) {
        const int16_t *r = coef + i * 64;
        const int32_t e = r[0] + r[4], f = r[0] - r[4], g = r[8] + r[12], k = r[8] - r[12];
        t[4 * i + 0] = e + g;
        t[4 * i + 1] = e - g;
        t[4 * i + 2] = f - k;
        t[4 * i + 3] = f + k;
    }
    for (int j = 0; j < 4; ++j) {
        const int32_t e = t[j] + t[4 + j], f = t[j] - t[4 + j], g = t[8 + j] + t[12 + j], k = t[8 + j] - t[12 + j];
        const int32_t col[4] = {e + g, e - g, f - k, f + k};
        // Each result goes back to the DC position of its block. A single level of 4 in block 0
        // with ls0 = 160 and s = 2 reaches all sixteen blocks as (2560 + 32) >> 6 = 40, which is
        // why blocks without AC levels still need the inverse transform.
        for (int i = 0; i < 4; ++i) coef[i * 64 + j * 4] = dq1(col[i], ls0, s, 32, 6);
    }
}

// mask8 has one bit per 8x8 quadrant, not per 4x4 block.
template <class LS> void dq_blocks8(int16_t *coef, uint32_t mask8, int s, LS ls)
{
    for (int k = 0; k < 4; ++k) {
        if (!(mask8 >> k & 1)) continue;
        // Quadrant 3 starts at 128 + 8 = 136, which is row 8, column 8 of the 16-wide array.
        int16_t *b = coef + (k >> 1) * 128 + (k & 1) * 8;
        for (int y = 0; y < 8; ++y) {
            int16_t *r = b + y * 16;
            if (zero4(r) && zero4(r + 4)) continue;
            for (int x = 0; x < 8; ++x) r[x] = dq1(r[x], ls(y, x), s, 32, 6); // 0 stays 0
        }
    }
}

// One chroma component: 2x2 DC Hadamard and scaling, then (ac) the AC values.
template <class LS> void dq_chroma(int16_t *c, int s, bool ac, LS ls)
{
    // The DC positions of the four blocks in the 8-wide array. They are copied out first because
    // the results are stored in the same places.
    const int32_t d0 = c[0], d1 = c[4], d2 = c[32], d3 = c[36];
    if (d0 | d1 | d2 | d3) {
        const int32_t f[4] = {d0 + d1 + d2 + d3, d0 - d1 + d2 - d3, d0 + d1 - d2 - d3, d0 - d1 - d2 + d3};
        // Chroma DC uses a shift of 5 without rounding, so dq1 doesn't fit. A lone level of 2 with
        // a scale of 160 and s = 1 gives 640 >> 5 = 20 in each block.
        for (int k = 0; k < 4; ++k)
            c[(k >> 1) * 32 + (k & 1) * 4] = s264td_clamp16((int64_t(f[k]) * ls(0, 0) * (int64_t(1) << s)) >> 5);
    }
    if (!ac) return;
    // Starts at position 1, since the DC values just stored are already scaled.
    for (int k = 0; k < 4; ++k) dq_block4(c + (k >> 1) * 32 + (k & 1) * 4, 8, s, 1, ls);
}

// Level scales of a table: the flat period-2 (4x4) or period-4 (8x8)
// pattern, or a whole LevelScale block in raster order.
struct Flat4 {
    const uint16_t *v;
    // Only the parity of row and column matters, so four values cover the block: row 2, column 3
    // reads v[1].
    int32_t operator()(int y, int x) const { return v[(y & 1) * 2 + (x & 1)]; }
};
struct Flat8 {
    const uint16_t *v;
    // Rows repeat after four and columns are stored in full, eight per row: row 5, column 2 reads
    // v[10].
    int32_t operator()(int y, int x) const { return v[(y & 3) * 8 + x]; }
};
// Reads one weight per position, for streams with scaling matrices. Like the flat versions it only
// borrows the table, which has to outlive the call.
template <int N> struct Matrix {
    const uint16_t *v;
    int32_t operator()(int y, int x) const { return v[y * N + x]; }
};

// A DC-only block transforms to its DC value everywhere.
inline void fill4(int16_t *b, int pitch)
{
    const int16_t dc = b[0];
    if (!dc) return;
    // Copies the 16-bit pattern into all four lanes. The unsigned cast matters for negative
    // values, whose sign bits would otherwise spill into the other lanes.
    const uint64_t v = uint64_t(uint16_t(dc)) * 0x0001000100010001ull;
    for (int y = 0; y < 4; ++y) std::memcpy(b + y * pitch, &v, 8);
}

// Fetched once while the program's statics are initialised, so the fill and reconstruction
// functions below shouldn't be called from another file's static initialiser, which may run
// earlier.
const s264t_dsp *const kDsp = s264t_dsp_default();

} // namespace

// ---- dequantisation --------------------------------------------------------

extern "C" void s264t_dq_l(int16_t *coef, uint32_t mask, int32_t s, const uint16_t *scale)
{
    // In these blocks position 0 is an ordinary level, so scaling starts there.
    dq_blocks4(coef, mask, s, 0, Flat4{scale});
}

// The DC pass covers all sixteen blocks whatever the mask says. The masked pass then starts at
// position 1, so no DC value is scaled twice.
extern "C" void s264t_dq_l_i16(int16_t *coef, uint32_t mask, int32_t s, const uint16_t *scale)
{
    dq_dc16(coef, s, scale[0]);
    dq_blocks4(coef, mask, s, 1, Flat4{scale});
}

// Takes the four-bit quadrant mask; dqit passes cbp_l here, not luma_mask.
extern "C" void s264t_dq_l_i8(int16_t *coef, uint32_t mask8, int32_t s, const uint16_t *scale)
{
    dq_blocks8(coef, mask8, s, Flat8{scale});
}

// Cb and Cr have their own shift and table because their QP offsets can differ. With ac 0 only the
// four DC values of each are scaled.
extern "C" void s264t_dq_c(int16_t *cb, int16_t *cr, int32_t sb, int32_t sr, const uint16_t *cb_scale,
                           const uint16_t *cr_scale, int32_t ac)
{
    dq_chroma(cb, sb, ac != 0, Flat4{cb_scale});
    dq_chroma(cr, sr, ac != 0, Flat4{cr_scale});
}

// ls points at the sixteen weights for a single QP remainder, already multiplied by the scaling
// list.
extern "C" void s264t_dq_l_matrix(int16_t *coef, uint32_t mask, int32_t s, const uint16_t *ls)
{
    dq_blocks4(coef, mask, s, 0, Matrix<4>{ls});
}

// ls[0], the weight of position 0, scales the whole DC set.
extern "C" void s264t_dq_l_i16_matrix(int16_t *coef, uint32_t mask, int32_t s, const uint16_t *ls)
{
    dq_dc16(coef, s, ls[0]);
    dq_blocks4(coef, mask, s, 1, Matrix<4>{ls});
}

extern "C" void s264t_dq_l_i8_matrix(int16_t *coef, uint32_t mask8, int32_t s, const uint16_t *ls)
{
    dq_blocks8(coef, mask8, s, Matrix<8>{ls});
}

extern "C" void s264t_dq_c_matrix(int16_t *cb, int16_t *cr, int32_t sb, int32_t sr, const uint16_t *cb_ls,
                                  const uint16_t *cr_ls, int32_t ac)
{
    dq_chroma(cb, sb, ac != 0, Matrix<4>{cb_ls});
    dq_chroma(cr, sr, ac != 0, Matrix<4>{cr_ls});
}

// ---- inverse transforms ----------------------------------------------------

extern "C" void s264t_it_l(int16_t *coef, uint32_t mask, int32_t dc_spread)
{
    // Without DC spreading an unmarked block has no coefficients at all, so only the marked ones
    // are transformed.
    if (!dc_spread) {
        for (mask &= 0xFFFF; mask; mask &= mask - 1) {
            const int r = __builtin_ctz(mask);
            idct4(coef + (r >> 2) * 64 + (r & 3) * 4, 16);
        }
        return;
    }
    // After the DC pass an unmarked block may still hold a DC value, so all sixteen are visited: a
    // full transform where there are AC levels, a plain fill elsewhere.
    for (int r = 0; r < 16; ++r) {
        int16_t *b = coef + (r >> 2) * 64 + (r & 3) * 4;
        if (mask >> r & 1)
            idct4(b, 16);
        else
            fill4(b, 16);
    }
}

extern "C" void s264t_it_l_i8(int16_t *coef, uint32_t mask8)
{
    // Quadrants without their bit are all zero and stay that way.
    for (int k = 0; k < 4; ++k)
        if (mask8 >> k & 1) idct8(coef + (k >> 1) * 128 + (k & 1) * 8, 16);
}

extern "C" void s264t_it_c(int16_t *cb, int16_t *cr, int32_t ac)
{
    for (int16_t *c : {cb, cr})
        for (int k = 0; k < 4; ++k) {
            int16_t *b = c + (k >> 1) * 32 + (k & 1) * 4;
            // No block mask is passed in, so the four rows are tested directly. With ac set, a
            // block that has only a DC value takes the full transform, which gives the same result
            // as the fill.
            const bool any = !zero4(b) || !zero4(b + 8) || !zero4(b + 16) || !zero4(b + 24);
            if (ac && any)
                idct4(b, 8); // an all-zero block stays zero
            else
                fill4(b, 8);
        }
}

namespace {

// Turns the levels placed by s264td_mb_residual into residual samples, in the same arrays. It must
// run once per macroblock, after the QPs are set and before s264td_pred_intra adds the result.
template <bool kMatrix> void dqit(s264td_ctx *h, s264td_mbrec *mb)
{
    // Each table entry packs two numbers: the low four bits are the shift and the rest picks one
    // of the six scale tables, m.
    const int s = s264t_tbl_qp_div_6[mb->qp] & 15, m = s264t_tbl_qp_div_6[mb->qp] >> 4;
    switch (mb->kind) {
    case S264_MB_I16x16:
        // s264td_pred_intra makes the same test before it uses the residual, so the two conditions
        // have to stay alike.
        if (!mb->dc_l && !mb->luma_mask) break; // no levels: a zero residual
        if (kMatrix)
            s264t_dq_l_i16_matrix(mb->coef_l, mb->luma_mask, s, s264td_ls4(h, 0, m));
        else
            s264t_dq_l_i16(mb->coef_l, mb->luma_mask, s, s264t_tbl_dq_scale[m]);
        s264t_it_l(mb->coef_l, mb->luma_mask, 1);
        break;
    case S264_MB_I8x8:
        // Works from cbp_l where the other kinds use luma_mask, and s264td_pred_intra tests the
        // same bits. A coded quadrant that turned out empty is just transformed from zero to zero.
        if (kMatrix)
            s264t_dq_l_i8_matrix(mb->coef_l, mb->cbp_l, s, s264td_ls8(h, m));
        else
            s264t_dq_l_i8(mb->coef_l, mb->cbp_l, s, s264t_tbl_dq_scale_blk8[m]);
        s264t_it_l_i8(mb->coef_l, mb->cbp_l);
        break;
    default:
        if (!mb->luma_mask) break;
        if (kMatrix)
            s264t_dq_l_matrix(mb->coef_l, mb->luma_mask, s, s264td_ls4(h, 0, m));
        else
            s264t_dq_l(mb->coef_l, mb->luma_mask, s, s264t_tbl_dq_scale[m]);
        s264t_it_l(mb->coef_l, mb->luma_mask, 0);
        break;
    }
    // 0 means no chroma residual, 1 only DC levels, 2 DC and AC levels.
    if (!mb->cbp_c) return;
    const int qb = mb->qpc[0], qr = mb->qpc[1];
    const int sb = s264t_tbl_qp_div_6[qb] & 15, mbm = s264t_tbl_qp_div_6[qb] >> 4;
    const int sr = s264t_tbl_qp_div_6[qr] & 15, mrm = s264t_tbl_qp_div_6[qr] >> 4;
    const int ac = mb->cbp_c == 2;
    if (kMatrix)
        s264t_dq_c_matrix(mb->coef_c[0], mb->coef_c[1], sb, sr, s264td_ls4(h, 1, mbm), s264td_ls4(h, 2, mrm), ac);
    else
        s264t_dq_c(mb->coef_c[0], mb->coef_c[1], sb, sr, s264t_tbl_dq_scale[mbm], s264t_tbl_dq_scale[mrm], ac);
    s264t_it_c(mb->coef_c[0], mb->coef_c[1], ac);
}

} // namespace

// Both instances share the signature of h->dqit, through which s264td_dq_setup selects one; the
// last argument is ignored.
extern "C" void s264td_dqit_flat(s264td_ctx *h, s264td_mbrec *mb, int32_t) { dqit<false>(h, mb); }
extern "C" void s264td_dqit_matrix(s264td_ctx *h, s264td_mbrec *mb, int32_t) { dqit<true>(h, mb); }

// ---- predictors ------------------------------------------------------------

extern "C" int32_t s264t_ipred_4x4_l(const uint8_t *left, const uint8_t *top, const uint8_t *tl, uint8_t *scratch,
                                     int32_t stride, int32_t pitch, int32_t mode, int32_t avail)
{
    // One byte for the corner followed by eight for the top and top-right samples, so that t[-1]
    // is valid.
    uint8_t tb[9], l[4];
    uint8_t *t = tb + 1;
    // The top-right samples are read as a continuation of top, so they need that pointer as well
    // as their own availability bit.
    const bool hc = has(avail, S264_AV_C, top);
    gather(left, top, tl, stride, 4, hc ? 8 : 4, avail, t, l);
    // Without the top-right block the last top sample stands in for it.
    if (has(avail, S264_AV_B, top) && !hc) std::memset(t + 4, t[3], 4);
    return ipred4(scratch, pitch, mode, t, l, has(avail, S264_AV_B, top), has(avail, S264_AV_A, left),
                  has(avail, S264_AV_D, tl));
}

extern "C" int32_t s264t_ipred_8x8_l(const uint8_t *left, const uint8_t *top, const uint8_t *tl, uint8_t *scratch,
                                     int32_t stride, int32_t pitch, int32_t mode, int32_t avail)
{
    uint8_t tb[17], l[8];
    uint8_t *t = tb + 1;
    const bool hc = has(avail, S264_AV_C, top);
    // Only the top samples that exist are read. Unlike the 4x4 case no padding is done here:
    // ipred8 gets hc and repeats top[7] itself.
    gather(left, top, tl, stride, 8, hc ? 16 : 8, avail, t, l);
    return ipred8(scratch, pitch, mode, t, l, has(avail, S264_AV_B, top), has(avail, S264_AV_A, left),
                  has(avail, S264_AV_D, tl), hc);
}

extern "C" int32_t s264t_ipred_16x16_l(const uint8_t *left, const uint8_t *top, const uint8_t *tl, uint8_t *scratch,
                                       int32_t stride, int32_t pitch, int32_t mode, int32_t avail)
{
    // Holds the corner and sixteen top samples; no 16x16 mode looks further right.
    uint8_t tb[17], l[16];
    uint8_t *t = tb + 1;
    gather(left, top, tl, stride, 16, 16, avail, t, l);
    return ipred16(scratch, pitch, mode, t, l, has(avail, S264_AV_B, top), has(avail, S264_AV_A, left),
                   has(avail, S264_AV_D, tl));
}

extern "C" int32_t s264t_ipred_8x8_c(const uint8_t *left, const uint8_t *top, const uint8_t *tl, uint8_t *scratch,
                                     int32_t stride, int32_t pitch, int32_t mode, int32_t avail)
{
    uint8_t tb[9], l[8];
    uint8_t *t = tb + 1;
    // Called once per chroma component, with the same 8-sample edges for both.
    gather(left, top, tl, stride, 8, 8, avail, t, l);
    return ipred_chroma(scratch, pitch, mode, t, l, has(avail, S264_AV_B, top), has(avail, S264_AV_A, left),
                        has(avail, S264_AV_D, tl));
}

extern "C" void s264t_ipred_16x16_v(const uint8_t *top, uint8_t *dst, int32_t pitch)
{
    kDsp->fill16_v(dst, pitch, top);
}

// stride is the step between left samples. ipred16 passes 1, because its column has already been
// packed into an array; a caller reading from a frame would pass the frame's stride.
extern "C" void s264t_ipred_16x16_h(const uint8_t *left, int32_t stride, uint8_t *dst, int32_t pitch)
{
    kDsp->fill16_h(dst, pitch, left, stride);
}

extern "C" void s264t_ipred_16x16_dc(int32_t value, uint8_t *dst, int32_t pitch)
{
    kDsp->fill16_dc(dst, pitch, uint8_t(value));
}

extern "C" void s264t_recon(const int16_t *res, const uint8_t *pred, int32_t nonzero, int32_t size, int32_t pitch,
                            int32_t stride, uint8_t *dst)
{
    // Maps the block size to its kernel. Any other size returns without writing to dst.
    const int k = size == 4 ? 0 : size == 8 ? 1 : size == 16 ? 2 : -1;
    if (k < 0) return;
    if (nonzero) {
        // A single pitch serves both prediction and residual, so a scratch prediction must be laid
        // out like the coefficient array. dst keeps the frame's own stride.
        kDsp->recon[k](dst, stride, pred, res, pitch);
    } else if (pred == dst) {
        // predicted in place
    } else if (k == 0) {
        for (int y = 0; y < 4; ++y) std::memcpy(dst + y * stride, pred + y * pitch, 4);
    } else if (k == 1) {
        for (int y = 0; y < 8; ++y) std::memcpy(dst + y * stride, pred + y * pitch, 8);
    } else {
        for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, pred + y * pitch, 16);
    }
}

// Gives other files the 4x4 predictor without the gathering step. The caller supplies top[-1] and
// top[0..7] itself, including any padding of the right half.
int s264t_ipred4(uint8_t *d, int st, int mode, const uint8_t *top, const uint8_t *left, bool ht, bool hl, bool hd)
{
    return ipred4(d, st, mode, top, left, ht, hl, hd);
}

// ---- one macroblock --------------------------------------------------------

namespace {

// Pointers straight into the frame, null where the neighbour isn't available; gather() and has()
// both accept null.
struct Nb {
    const uint8_t *left, *top, *tl;
};

// The neighbour pointers of a block at d that are available (none others).
inline Nb neighbours(uint8_t *d, int stride, int avail)
{
    return {avail & S264_AV_A ? d - 1 : nullptr, avail & S264_AV_B ? d - stride : nullptr,
            avail & S264_AV_D ? d - stride - 1 : nullptr};
}

} // namespace

// Writes one macroblock into h->fb. The coefficient arrays must already hold transformed
// residuals, and the left and upper macroblocks must be in the frame, as their samples are the
// prediction's input. On -1, blocks finished before the failing one stay written.
extern "C" int32_t s264td_pred_intra(s264td_ctx *h, s264td_mbrec *mb)
{
    const sthmbc_frmbuf *fb = h->fb;
    const int ls = fb->luma_stride, cs = fb->chroma_stride;
    // x and y count macroblocks. The size_t cast makes the row offset a 64-bit product on 64-bit
    // platforms before the stride comes in.
    uint8_t *y0 = fb->origin[0] + size_t(mb->y) * 16 * ls + mb->x * 16;
    uint8_t *c0[2] = {fb->origin[1] + size_t(mb->y) * 8 * cs + mb->x * 8,
                      fb->origin[2] + size_t(mb->y) * 8 * cs + mb->x * 8};
    const uint8_t av = mb->avail_intra;

    if (mb->kind == S264_MB_PCM) {
        // pcm holds 256 luma samples, then 64 Cb from 256 and 64 Cr from 320, all without padding.
        for (int y = 0; y < 16; ++y) std::memcpy(y0 + y * ls, mb->pcm + 16 * y, 16);
        for (int c = 0; c < 2; ++c)
            for (int y = 0; y < 8; ++y) std::memcpy(c0[c] + y * cs, mb->pcm + 256 + 64 * c + 8 * y, 8);
        return 0;
    }
    // A block with a residual is predicted into the scratch and added to it
    // into the frame; one without is predicted straight into the frame.
    if (mb->kind == S264_MB_I16x16) {
        const Nb n = neighbours(y0, ls, av);
        // Without DC or AC levels the residual is zero.
        const bool nz = mb->luma_mask || mb->dc_l;
        uint8_t *pred = nz ? mb->pred_l : y0;
        if (s264t_ipred_16x16_l(n.left, n.top, n.tl, pred, ls, nz ? 16 : ls, mb->i16_mode, av) < 0) return -1;
        s264t_recon(mb->coef_l, pred, nz, 16, 16, ls, y0);
    } else if (mb->kind == S264_MB_I4x4) {
        // blk follows decoding order and r is the raster position. blk_avail and the offset table
        // go by blk, while modes and luma_mask go by r; mixing them up would pick another block's
        // data.
        for (int blk = 0; blk < 16; ++blk) {
            const int r = s264t_tbl_blk_zig_to_ras[blk], off = s264t_tbl_blk4_to_pel_zig_l[blk];
            uint8_t *d = y0 + (r >> 2) * 4 * ls + (r & 3) * 4;
            const uint8_t a = mb->blk_avail[blk];
            const Nb n = neighbours(d, ls, a);
            const bool nz = mb->luma_mask >> r & 1;
            uint8_t *pred = nz ? mb->pred_l + off : d;
            // Later blocks predict from the samples reconstructed before them.
            if (s264t_ipred_4x4_l(n.left, n.top, n.tl, pred, ls, nz ? 16 : ls, mb->modes[r], a) < 0) return -1;
            s264t_recon(mb->coef_l + off, pred, nz, 4, 16, ls, d);
        }
    } else {
        for (int k = 0; k < 4; ++k) {
            const int off = (k >> 1) * 128 + (k & 1) * 8;
            uint8_t *d = y0 + (k >> 1) * 8 * ls + (k & 1) * 8;
            const uint8_t a = mb->blk8_avail[k];
            const Nb n = neighbours(d, ls, a);
            // s264td_mb_modes stores a quadrant's mode in all four of its 4x4 entries, so the
            // top-left one is enough: quadrant 3 reads entry 10.
            const int mode = mb->modes[(k >> 1) * 8 + (k & 1) * 2];
            // Has to match the mask dqit used for this kind, which is cbp_l.
            const bool nz = mb->cbp_l >> k & 1;
            uint8_t *pred = nz ? mb->pred_l + off : d;
            if (s264t_ipred_8x8_l(n.left, n.top, n.tl, pred, ls, nz ? 16 : ls, mode, a) < 0) return -1;
            s264t_recon(mb->coef_l + off, pred, nz, 8, 16, ls, d);
        }
    }
    for (int c = 0; c < 2; ++c) {
        const Nb n = neighbours(c0[c], cs, av);
        // One flag covers both components. If just one of them has levels, the other adds a zero
        // residual, which changes nothing.
        const bool nz = mb->cbp_c != 0;
        uint8_t *pred = nz ? mb->pred_c[c] : c0[c];
        if (s264t_ipred_8x8_c(n.left, n.top, n.tl, pred, cs, nz ? 8 : cs, mb->chroma_mode, av) < 0) return -1;
        s264t_recon(mb->coef_c[c], pred, nz, 8, 8, cs, c0[c]);
    }
    return 0;
}

// Flat scales when neither set carries scaling matrices; otherwise the
// lists of Table 7-2 into the level-scale table (allocated on first need).
int s264td_dq_setup(s264td_ctx *h, const s264td_sps *s, const s264td_pps *p)
{
    // Returning here leaves h->ls alone, so a table from an earlier set stays allocated for later
    // use.
    if (!s->scaling_present && !p->scaling_present) {
        h->dqit = s264td_dqit_flat;
        return 0;
    }
    // Allocated once per context and refilled on later calls. If it fails, h->dqit keeps its
    // former value.
    if (!h->ls) {
        h->ls = static_cast<uint16_t *>(scmn_malloc_fast_align32(int(sizeof(uint16_t) * S264TD_LS_VALUES)));
        if (!h->ls) return -1;
        std::memset(h->ls, 0, sizeof(uint16_t) * S264TD_LS_VALUES);
    }
    h->dqit = s264td_dqit_matrix;
    // Intra lists 0 (Y), 1 (Cb), 2 (Cr) and 6 (8x8 Y), by the fall-back rules of Table 7-2.
    uint8_t l4[6][16], l8[2][64];
    std::memset(l4, 16, sizeof l4);
    std::memset(l8, 16, sizeof l8);
    if (s->scaling_present) {
        // Must go in ascending order, because an absent list copies the one before it. If only
        // list 0 is sent, lists 1 and 2 copy it, 3 takes the inter default, and 4 and 5 follow 3.
        for (int i = 0; i < 6; ++i) {
            if (s->list_present[i] && !s->use_default[i])
                std::memcpy(l4[i], s->list4[i], 16);
            else if (s->list_present[i] || i == 0 || i == 3)
                std::memcpy(l4[i], i < 3 ? s264t_tbl_dq_intra_default : s264t_tbl_dq_inter_default, 16);
            else
                std::memcpy(l4[i], l4[i - 1], 16);
        }
        // The 8x8 lists don't chain: one that is absent or flagged use_default takes its default
        // table.
        for (int i = 0; i < 2; ++i) {
            if (s->list_present[6 + i] && !s->use_default[6 + i])
                std::memcpy(l8[i], s->list8[i], 64);
            else
                std::memcpy(l8[i], i == 0 ? s264t_tbl_dq8x8_intra_default : s264t_tbl_dq8x8_inter_default, 64);
        }
    }
    if (p->scaling_present) {
        uint8_t p4[6][16], p8[2][64];
        // The same chain as above, except that absent lists 0 and 3 fall back to the sequence's
        // list when the sequence carries scaling lists, and to the default otherwise.
        for (int i = 0; i < 6; ++i) {
            if (p->list_present[i] && !p->use_default[i])
                std::memcpy(p4[i], p->list4[i], 16);
            else if (p->list_present[i])
                std::memcpy(p4[i], i < 3 ? s264t_tbl_dq_intra_default : s264t_tbl_dq_inter_default, 16);
            else if (i == 0 || i == 3)
                std::memcpy(p4[i], s->scaling_present ? l4[i]
                                   : i == 0           ? s264t_tbl_dq_intra_default
                                                      : s264t_tbl_dq_inter_default,
                            16);
            else
                std::memcpy(p4[i], p4[i - 1], 16);
        }
        // Without the 8x8 transform these lists weren't parsed, so the presence flags count only
        // together with transform_8x8_mode.
        for (int i = 0; i < 2; ++i) {
            if (p->transform_8x8_mode && p->list_present[6 + i] && !p->use_default[6 + i])
                std::memcpy(p8[i], p->list8[i], 64);
            else if (p->transform_8x8_mode && p->list_present[6 + i])
                std::memcpy(p8[i], i == 0 ? s264t_tbl_dq8x8_intra_default : s264t_tbl_dq8x8_inter_default, 64);
            else if (s->scaling_present)
                std::memcpy(p8[i], l8[i], 64);
            else
                std::memcpy(p8[i], i == 0 ? s264t_tbl_dq8x8_intra_default : s264t_tbl_dq8x8_inter_default, 64);
        }
        // The picture's lists replace the sequence's as a whole, once the fall-backs that read l4
        // and l8 are done.
        std::memcpy(l4, p4, sizeof l4);
        std::memcpy(l8, p8, sizeof l8);
    }
    // Blocks of 16 weights ordered by component, then QP remainder: Cr with m = 4 starts at (2 * 6
    // + 4) * 16 = 256. The lists are already in raster order, so i indexes both factors alike.
    // Inter lists are left out of the table.
    for (int c = 0; c < 3; ++c)
        for (int m = 0; m < 6; ++m)
            for (int i = 0; i < 16; ++i) h->ls[(c * 6 + m) * 16 + i] = uint16_t(s264t_tbl_dq_matrix[m][i] * l4[c][i]);
    // The 8x8 weights follow the eighteen 4x4 blocks, from 288 on; m = 2 starts at 288 + 128 =
    // 416.
    for (int m = 0; m < 6; ++m)
        for (int i = 0; i < 64; ++i) h->ls[3 * 6 * 16 + m * 64 + i] = uint16_t(s264t_tbl_dq_matrix8x8[m][i] * l8[0][i]);
    return 0;
}
