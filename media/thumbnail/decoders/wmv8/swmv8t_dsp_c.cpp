// Scalar references of the WMV8 thumbnail kernels: the definition the
// NEON forms must match byte for byte.
#include <initializer_list>

#include <mediathumb/swmv8td.h>

#include "swmv8t_dsp.h"

// Zero-prediction weights (top, left) by row and column.
extern "C" const uint16_t swmv8td_zero_pred_weights[64][2] = {
    {640, 640},  {669, 480},  {708, 354},  {748, 257},  {792, 198},  {760, 143},  {808, 101},  {772, 72},
    {480, 669},  {537, 537},  {598, 416},  {661, 316},  {719, 250},  {707, 185},  {768, 134},  {745, 97},
    {354, 708},  {416, 598},  {488, 488},  {564, 388},  {634, 317},  {642, 241},  {716, 179},  {706, 132},
    {257, 748},  {316, 661},  {388, 564},  {469, 469},  {543, 395},  {571, 311},  {655, 238},  {660, 180},
    {198, 792},  {250, 719},  {317, 634},  {395, 543},  {469, 469},  {507, 380},  {597, 299},  {616, 231},
    {161, 855},  {206, 788},  {266, 710},  {340, 623},  {411, 548},  {455, 455},  {548, 366},  {576, 288},
    {122, 972},  {159, 914},  {211, 842},  {276, 758},  {341, 682},  {389, 584},  {483, 483},  {520, 390},
    {110, 1172}, {144, 1107}, {193, 1028}, {254, 932},  {317, 846},  {366, 731},  {458, 611},  {499, 499},
};

namespace {

inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }
inline int32_t mn(int32_t a, int32_t b) { return a < b ? a : b; }

// One pair across an edge; s is the distance between samples along the
// line, p points at the sample before the edge (p4 of p1..p8).
inline void filter_pair(uint8_t *p, int32_t s, int32_t q)
{
    // The eight samples lie on one line through the edge, p1..p4 before it and p5..p8 after it, so
    // three steps before p and four after it must be readable.
    const int32_t p1 = p[-3 * s], p2 = p[-2 * s], p3 = p[-s], p4 = p[0];
    const int32_t p5 = p[s], p6 = p[2 * s], p7 = p[3 * s], p8 = p[4 * s];
    // With p1..p4 = 100, p5..p8 = 110 and q = 10: a0 = 34 >> 3 = 4, a1 = a2 = 0, clip = -5 and d =
    // -20 / 8 = -2, so the pair 100, 110 becomes 102, 108.
    const int32_t a0 = (2 * (p3 - p6) - 5 * (p4 - p5) + 4) >> 3;
    const int32_t a0abs = iabs(a0);
    if (a0abs >= q) return;
    const int32_t a1 = (2 * (p1 - p4) - 5 * (p2 - p3) + 4) >> 3;
    const int32_t a2 = (2 * (p5 - p8) - 5 * (p6 - p7) + 4) >> 3;
    const int32_t a3 = iabs(a1) < iabs(a2) ? iabs(a1) : iabs(a2);
    // Truncation toward zero makes clip 0 for a difference of 1 either way, and such a pair is
    // left alone.
    const int32_t clip = (p4 - p5) / 2;
    if (a3 >= a0abs || clip == 0) return;
    // The product is formed first and the division truncates toward zero, while the >> 3 above
    // rounds down; the two differ for negative values.
    int32_t d = 5 * ((a0 < 0 ? -a3 : a3) - a0) / 8;
    // Holding d between 0 and clip keeps both results between p4 and p5, so the casts below lose
    // nothing.
    if (clip > 0)
        d = d < 0 ? 0 : d > clip ? clip : d;
    else
        d = d > 0 ? 0 : d < clip ? clip : d;
    p[0] = uint8_t(p4 - d);
    p[s] = uint8_t(p5 + d);
}

void df_hor_c(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    // Each column is filtered from its own samples alone, which is what lets the NEON form take
    // eight at a time.
    for (int32_t x = 0; x < count; ++x) filter_pair(p + x, stride, q);
}

void df_ver_c(uint8_t *p, int32_t q, int32_t stride, int32_t count)
{
    for (int32_t y = 0; y < count; ++y) filter_pair(p + y * stride, 1, q);
}

// X8 block filter: eight lines across the block's top edge (or left edge),
// p0..p9 from five samples before the edge to four after it.
void x8_df_c(uint8_t *origin, int32_t stride, int32_t q, int32_t left_edge)
{
    // a: across the edge, b: along it.
    const int32_t a = left_edge ? 1 : stride, bs = left_edge ? stride : 1;
    // Largest difference at which two neighbours count as close: q = 8 gives 18 >> 3 = 2.
    const int32_t ql = (q + 10) >> 3;
    uint8_t *ptr = origin;
    for (int i = 0; i < 8; ++i, ptr += bs) {
        const int32_t p0 = ptr[-5 * a], p1 = ptr[-4 * a], p2 = ptr[-3 * a], p3 = ptr[-2 * a], p4 = ptr[-a];
        const int32_t p5 = ptr[0], p6 = ptr[a], p7 = ptr[2 * a], p8 = ptr[3 * a], p9 = ptr[4 * a];
        int32_t t = (iabs(p1 - p2) <= ql) + (iabs(p2 - p3) <= ql) + (iabs(p3 - p4) <= ql) + (iabs(p4 - p5) <= ql);
        // If none of the first four pairs is close, the other five cannot bring t to 6, so
        // skipping them changes no result.
        if (t > 0) {
            t += (iabs(p5 - p6) <= ql) + (iabs(p6 - p7) <= ql) + (iabs(p7 - p8) <= ql) + (iabs(p8 - p9) <= ql) +
                 (iabs(p0 - p1) <= ql);
            if (t >= 6) {
                // The range is tested in two steps as an early exit: if four of the samples
                // already span 2 * q, adding the rest cannot narrow it. p0 and p9 count towards t
                // but not towards the range.
                int32_t lo = p1, hi = p1;
                for (int32_t v : {p3, p5, p8}) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
                if (hi - lo < 2 * q) {
                    for (int32_t v : {p2, p4, p6, p7}) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
                    if (hi - lo < 2 * q) {
                        // Strong filter: each set of weights sums to 8, and p6 and p7 come from
                        // the locals, not from samples already overwritten. With p2..p4 = 100 and
                        // p5..p7 = 104, the four samples become 101, 101, 103, 104.
                        ptr[-2 * a] = uint8_t((4 * p2 + 3 * p3 + 1 * p7 + 4) >> 3);
                        ptr[-a] = uint8_t((3 * p2 + 3 * p4 + 2 * p7 + 4) >> 3);
                        ptr[0] = uint8_t((2 * p2 + 3 * p5 + 3 * p7 + 4) >> 3);
                        ptr[a] = uint8_t((1 * p2 + 3 * p6 + 4 * p7 + 4) >> 3);
                        continue;
                    }
                }
            }
        }
        // Weak filter, reached when the line is not flat enough: x0 measures the step at the edge,
        // x1 and x2 the activity on either side of it.
        const int32_t x0 = (2 * p3 - 5 * p4 + 5 * p5 - 2 * p6 + 4) >> 3;
        if (iabs(x0) >= q) continue;
        const int32_t x1 = (2 * p1 - 5 * p2 + 5 * p3 - 2 * p4 + 4) >> 3;
        const int32_t x2 = (2 * p5 - 5 * p6 + 5 * p7 - 2 * p8 + 4) >> 3;
        int32_t d = iabs(x0) - (iabs(x1) < iabs(x2) ? iabs(x1) : iabs(x2));
        int32_t m = p4 - p5;
        // x0 must exceed the quieter side's activity and have the opposite sign to m. For m = 0 a
        // negative x0 passes too, but the limit below is then 0.
        if (d > 0 && (m ^ x0) < 0) {
            const bool neg = m < 0;
            m = iabs(m) >> 1;
            d = (5 * d) >> 3;
            // Moving each sample by at most half the step keeps the two from crossing. For p1..p4
            // = 100 and p5..p8 = 110: x0 = 4, d = 20 >> 3 = 2, giving 102 and 108.
            if (d > m) d = m;
            if (neg) d = -d;
            ptr[-a] = uint8_t(p4 - d);
            ptr[0] = uint8_t(p5 + d);
        }
    }
}

void x8_add_c(uint8_t *dst, int32_t stride, const int16_t *res)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int32_t v = dst[y * stride + x] + res[y * 8 + x];
            dst[y * stride + x] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// X8 predictors. Edge array positions: 0-7 two columns left (row 7
// first), 8-15 the column left (row 7 first), 16 the corner, 17-24 the row
// above, 25-32 above right, 33-40 two rows above.
constexpr int kLeft2 = 0, kLeft = 8, kCorner = 16, kTop = 17, kTop2 = 33;




void sc0(const uint8_t *E, uint8_t *dst, int32_t st)
{
    // Even and odd distances are summed apart: a sample's weight halves every two steps, and the
    // odd sums still lack a factor of 1/sqrt(2).
    uint32_t left[2][8] = {}, top[2][8] = {};
    for (int i = 0; i < 8; ++i) {
        // The left column is stored bottom row first, hence 7 - i for row i; << 4 keeps four
        // fraction bits through the shifts.
        const int32_t a = E[kLeft + 7 - i] << 4, b = E[kTop + i] << 4;
        for (int j = 0; j < 8; ++j) {
            const int p = iabs(i - j);
            left[p & 1][j] += uint32_t(a >> (p >> 1));
            top[p & 1][j] += uint32_t(b >> (p >> 1));
        }
    }
    // Four samples from above right add to the last columns only: 8 and 9 reach columns 5 to 7, 10
    // and 11 just column 7.
    for (int i = 8; i < 12; ++i) {
        const int32_t b = E[kTop + i] << 4;
        for (int j = i < 10 ? 5 : 7; j < 8; ++j) {
            const int p = iabs(i - j);
            top[p & 1][j] += uint32_t(b >> (p >> 1));
        }
    }
    // 181 / 256 is about 1/sqrt(2), so distance 3 ends up weighted 1/2 * 0.707 = 0.354.
    for (int i = 0; i < 8; ++i) {
        top[0][i] += (top[1][i] * 181 + 128) >> 8;
        left[0][i] += (left[1][i] * 181 + 128) >> 8;
    }
    // The weights undo the gain of the sums. For a flat edge of 100, top and left are both 5121 at
    // the first sample, and (5121 * 1280 + 0x8000) >> 16 gives back 100.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            dst[y * st + x] = uint8_t(
                (top[0][x] * swmv8td_zero_pred_weights[y * 8 + x][0] + left[0][y] * swmv8td_zero_pred_weights[y * 8 + x][1] + 0x8000) >> 16);
}

void x8_sc_c(int32_t mode, const uint8_t *E, uint8_t *dst, int32_t st)
{
    if (mode == 0) {
        sc0(E, dst, st);
        return;
    }
    for (int y = 0; y < 8; ++y) {
        uint8_t *d = dst + y * st;
        for (int x = 0; x < 8; ++x) {
            int32_t v;
            // Positions 8 to 32 run without a gap up the left column, through the corner and along
            // the top, so modes 5 to 7 can step below kTop into the corner and left column.
            switch (mode) {
            // The limit of 15 stops at position 32, the last sample above right; beyond it lie the
            // samples of the second row up.
            case 1: v = E[kTop + mn(2 * y + x + 2, 15)]; break;
            case 2: v = E[kTop + 1 + x + y]; break;
            case 3: v = E[kTop + ((y + 1) >> 1) + x]; break;
            case 4: v = (E[kTop + x] + E[kTop2 + x] + 1) >> 1; break;
            case 5: v = 2 * x - y < 0 ? E[kTop + 2 * x - y] : E[kTop + x - ((y + 1) >> 1)]; break;
            case 6: v = E[kCorner + x - y]; break;
            case 7:
                v = x - 2 * y > 0 ? (E[kCorner - 1 + x - 2 * y] + E[kCorner + x - 2 * y] + 1) >> 1
                                  : E[kCorner - y + (x >> 1)];
                break;
            case 8: v = (E[kLeft2 + 7 - y] + E[kLeft + 7 - y] + 1) >> 1; break;
            // Starts one row below the current one and stops at row 7, position 8, once x + y
            // reaches 6.
            case 9: v = E[kLeft + 6 - mn(x + y, 6)]; break;
            // Column 0 is the left sample unchanged, and the top sample gains an eighth with each
            // column; the default case does the same by rows, starting from the top.
            case 10: v = (E[kLeft + 7 - y] * (8 - x) + E[kTop + x] * x + 4) >> 3; break;
            default: v = (E[kLeft + 7 - y] * y + E[kTop + x] * (8 - y) + 4) >> 3; break;
            }
            d[x] = uint8_t(v);
        }
    }
}


// Filled by position, so the order must follow the members of swmv8t_dsp; df_hor and df_ver have
// the same signature, and swapping them would still compile.
const swmv8t_dsp kRef = {df_hor_c, df_ver_c, x8_df_c, x8_add_c, x8_sc_c};

} // namespace

extern "C" const swmv8t_dsp *swmv8t_dsp_ref(void) { return &kRef; }

// Repeats the sums of sc0 step for step, including where each shift drops bits; a change to one
// must be made to the other or the two forms of mode 0 part.
void swmv8t_x8_zero_sums(const uint8_t *E, uint32_t top[8], uint32_t left[8])
{
    uint32_t l[2][8] = {}, t[2][8] = {};
    for (int i = 0; i < 8; ++i) {
        const int32_t a = E[kLeft + 7 - i] << 4, b = E[kTop + i] << 4;
        for (int j = 0; j < 8; ++j) {
            const int p = iabs(i - j);
            l[p & 1][j] += uint32_t(a >> (p >> 1));
            t[p & 1][j] += uint32_t(b >> (p >> 1));
        }
    }
    for (int i = 8; i < 12; ++i) {
        const int32_t b = E[kTop + i] << 4;
        for (int j = i < 10 ? 5 : 7; j < 8; ++j) {
            const int p = iabs(i - j);
            t[p & 1][j] += uint32_t(b >> (p >> 1));
        }
    }
    for (int i = 0; i < 8; ++i) {
        top[i] = t[0][i] + ((t[1][i] * 181 + 128) >> 8);
        left[i] = l[0][i] + ((l[1][i] * 181 + 128) >> 8);
    }
}

