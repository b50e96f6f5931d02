// The deblocking filter (H.264 clause 8.7): the boundary strengths of a
// macroblock's four vertical and four horizontal edges, the thresholds,
// the edge filters, and the decoder's picture pass. Every macroblock is
// filtered with its own slice's disable_deblocking_filter_idc and
// offsets, and motion is compared through reference numbers that stand
// for the same picture in every slice of the picture (s264d_inter.cpp),
// so slices with different lists or filter settings filter as the
// standard says.
#include <stdlib.h>
#include <string.h>

#include <vidcodec/s264_kernels.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

// alpha' and beta' (Table 8-16) and tC0' (Table 8-17, bS 1..3, then bS 3
// again for the unused bS 4) at Clip3(0, 51, i - 14).
const uint8_t s264_tbl_df_alpha_w_clip51[80] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   4,   4,   5,   6,   7,   8,   9,   10,  12,  13,
    15,  17,  20,  22,  25,  28,  32,  36,  40,  45,  50,  56,  63,  71,  80,  90,  101, 113, 127, 144,
    162, 182, 203, 226, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
// Like the alpha table, this is indexed by qp + offset + 14, so the repeated end entries do the
// clipping. The first non-zero value is at index 30 in both tables. Below that a threshold of 0
// turns the edge off.
const uint8_t s264_tbl_df_beta_w_clip51[80] = {
    0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
    0, 0, 0, 2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12,
    13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18};
// The row is the same index as for alpha and the column is the bS itself. Column 0 is all zero, so
// a segment without strength gets tC0 0. The largest entry is 25, so the later narrowing to int8_t
// loses nothing.
const uint8_t s264_tbl_df_tc0_w_clip51[80][5] = {
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},    {0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0},    {0, 0, 0, 1, 1},    {0, 0, 0, 1, 1},    {0, 0, 0, 1, 1},    {0, 0, 0, 1, 1},
    {0, 0, 1, 1, 1},    {0, 0, 1, 1, 1},    {0, 1, 1, 1, 1},    {0, 1, 1, 1, 1},    {0, 1, 1, 1, 1},
    {0, 1, 1, 1, 1},    {0, 1, 1, 2, 2},    {0, 1, 1, 2, 2},    {0, 1, 1, 2, 2},    {0, 1, 1, 2, 2},
    {0, 1, 2, 3, 3},    {0, 1, 2, 3, 3},    {0, 2, 2, 3, 3},    {0, 2, 2, 4, 4},    {0, 2, 3, 4, 4},
    {0, 2, 3, 4, 4},    {0, 3, 3, 5, 5},    {0, 3, 4, 6, 6},    {0, 3, 4, 6, 6},    {0, 4, 5, 7, 7},
    {0, 4, 5, 8, 8},    {0, 4, 6, 9, 9},    {0, 5, 7, 10, 10},  {0, 6, 8, 11, 11},  {0, 6, 8, 13, 13},
    {0, 7, 10, 14, 14}, {0, 8, 11, 16, 16}, {0, 9, 12, 18, 18}, {0, 10, 13, 20, 20}, {0, 11, 15, 23, 23},
    {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25},
    {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25},
    {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}, {0, 13, 17, 25, 25}};

namespace {

inline int clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// One line of samples across a luma edge: q0 at p[0], p0 at p[-step].
void s264_df_luma_line(uint8_t *p, int step, int bs, int alpha, int beta, int tc0)
{
    // All samples are read into locals before the first store, because both sides must be computed
    // from the unfiltered values. bS 0 is not tested here and would be filtered as a weak edge, so
    // a caller has to skip such lines itself.
    const int p0 = p[-step], p1 = p[-2 * step];
    const int q0 = p[0], q1 = p[step];
    // The comparisons are strict, so an alpha or beta of 0 rejects every line. A large step across
    // the edge is taken for picture content and left alone.
    if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
        return;
    const int p2 = p[-3 * step], q2 = p[2 * step];
    // ap and aq tell whether each side is flat up to its third sample. They widen the clipping
    // range below and also decide whether p1 and q1 are changed.
    const bool ap = abs(p2 - p0) < beta, aq = abs(q2 - q0) < beta;
    if (bs < 4) {
        // Each flat side adds 1 to the range. With p1 = p0 = 60, q0 = q1 = 68, tc0 = 1 and only ap
        // true, tc is 2 and d is (32 - 8 + 4) >> 3 = 3, clipped to 2. The edge becomes 62 and 66.
        const int tc = tc0 + ap + aq;
        const int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        p[-step] = clip1(p0 + d);
        p[0] = clip1(q0 - d);
        // The p1 correction is limited by tc0, not tc, and uses the old p0 and q0. It moves p1
        // towards the mean of p2 and the edge average without passing it, so the result stays
        // within 0..255 and needs no clip1.
        if (ap)
            p[-2 * step] = static_cast<uint8_t>(p1 + clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1));
        if (aq)
            p[step] = static_cast<uint8_t>(q1 + clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1));
        return;
    }
    // The long filter also needs a small step at the edge itself. With alpha 40 the limit is (40
    // >> 2) + 2 = 12, so a step of 11 passes and a step of 12 gets the short filter.
    const bool strong = abs(p0 - q0) < ((alpha >> 2) + 2);
    // The long filter rewrites three samples and reads a fourth, so four samples must exist on
    // this side. Otherwise only p0 changes. The two sides choose independently, so one may get the
    // long filter and the other the short one.
    if (ap && strong) {
        const int p3 = p[-4 * step];
        p[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        p[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
        p[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        p[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (aq && strong) {
        const int q3 = p[3 * step];
        p[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        p[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
        p[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

// Chroma version of the line filter: it reads two samples on each side and changes only p0 and q0.
// As in the luma one, bS 0 has to be kept out by the caller.
void s264_df_chroma_line(uint8_t *p, int step, int bs, int alpha, int beta, int tc0)
{
    const int p0 = p[-step], p1 = p[-2 * step];
    const int q0 = p[0], q1 = p[step];
    if (abs(p0 - q0) >= alpha || abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
        return;
    if (bs < 4) {
        // There is no flatness test for chroma, so the range is always tc0 + 1. Even a tc0 of 0
        // lets the edge samples move by 1.
        const int tc = tc0 + 1;
        const int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        p[-step] = clip1(p0 + d);
        p[0] = clip1(q0 - d);
    } else {
        p[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

namespace {

// The line filters inlined into the edge loops: `across` steps over the
// edge, `along` to the next line.
template <bool STRONG>
inline void luma_lines(uint8_t *p, int across, int along, int n, int alpha, int beta, int tc0)
{
    // One tc0 serves all n lines, so bS < 4 needs a call per segment, while a strong edge can run
    // over its whole length at once. The alpha test comes first because it needs only the two
    // samples next to the edge.
    for (int i = 0; i < n; i++, p += along) {
        const int p0 = p[-across], q0 = p[0];
        if (abs(p0 - q0) >= alpha)
            continue;
        const int p1 = p[-2 * across], q1 = p[across];
        if (abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
            continue;
        const int p2 = p[-3 * across], q2 = p[2 * across];
        const bool ap = abs(p2 - p0) < beta, aq = abs(q2 - q0) < beta;
        // STRONG is a template constant, so each instance keeps just one of the two filters and
        // the loop carries no test of bS.
        if (!STRONG) {
            const int tc = tc0 + ap + aq;
            const int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            p[-across] = clip1(p0 + d);
            p[0] = clip1(q0 - d);
            const int pq = (p0 + q0 + 1) >> 1;
            if (ap)
                p[-2 * across] = static_cast<uint8_t>(p1 + clip3(-tc0, tc0, (p2 + pq - 2 * p1) >> 1));
            if (aq)
                p[across] = static_cast<uint8_t>(q1 + clip3(-tc0, tc0, (q2 + pq - 2 * q1) >> 1));
            continue;
        }
        // As in s264_df_luma_line, p3 and q3 are loaded only where the long filter is really used.
        const bool strong = abs(p0 - q0) < ((alpha >> 2) + 2);
        if (ap && strong) {
            const int p3 = p[-4 * across];
            p[-across] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            p[-2 * across] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
            p[-3 * across] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
        } else {
            p[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
        }
        if (aq && strong) {
            const int q3 = p[3 * across];
            p[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            p[across] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
            p[2 * across] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
        } else {
            p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

// Chroma counterpart of luma_lines, with the arithmetic of s264_df_chroma_line. tc0 is ignored
// when STRONG is set.
template <bool STRONG>
inline void chroma_lines(uint8_t *p, int across, int along, int n, int alpha, int beta, int tc0)
{
    for (int i = 0; i < n; i++, p += along) {
        const int p0 = p[-across], q0 = p[0];
        if (abs(p0 - q0) >= alpha)
            continue;
        const int p1 = p[-2 * across], q1 = p[across];
        if (abs(p1 - p0) >= beta || abs(q1 - q0) >= beta)
            continue;
        if (!STRONG) {
            const int tc = tc0 + 1;
            const int d = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            p[-across] = clip1(p0 + d);
            p[0] = clip1(q0 - d);
        } else {
            p[-across] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
            p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

// The bS < 4 luma filter of 16 lines at once, without branches, over the
// six samples across the edge (p2 p1 p0 q0 q1 q2 in r[0..5], line i in
// lane i); lanes of segments with bS 0 or failing the thresholds keep
// their samples. Gives the bytes of luma_lines<false> line by line.
inline void luma_normal16(uint8_t (&r)[6][16], const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    // Sixteen bits are enough for every intermediate value: the largest, 4 * 255 + 255 + 4 = 1279,
    // is far inside the range. Narrow lanes let more of them fit into one vector register.
    int16_t v[6][16], tcv[16], on[16];
    for (int j = 0; j < 6; j++)
        for (int i = 0; i < 16; i++)
            v[j][i] = r[j][i];
    for (int i = 0; i < 16; i++) {
        // Four lanes share one segment, so lanes 4 to 7 take tc0[1] and bs[1].
        tcv[i] = tc0[i >> 2];
        on[i] = bs[i >> 2] ? -1 : 0;
    }
    const int16_t al = static_cast<int16_t>(alpha), be = static_cast<int16_t>(beta);
    for (int i = 0; i < 16; i++) {
        const int16_t p2 = v[0][i], p1 = v[1][i], p0 = v[2][i], q0 = v[3][i], q1 = v[4][i], q2 = v[5][i];
        const int16_t dpq = static_cast<int16_t>(p0 - q0), dp = static_cast<int16_t>(p1 - p0),
                      dq = static_cast<int16_t>(q1 - q0), dp2 = static_cast<int16_t>(p2 - p0),
                      dq2 = static_cast<int16_t>(q2 - q0);
        // Negating a comparison turns true into -1, all bits set, so the AND of the four masks is
        // -1 only if the segment is on and all three threshold tests pass. It is 0 otherwise.
        const int16_t f = static_cast<int16_t>(on[i] & -((dpq < 0 ? -dpq : dpq) < al) &
                                               -((dp < 0 ? -dp : dp) < be) & -((dq < 0 ? -dq : dq) < be));
        const int16_t ap = static_cast<int16_t>(-((dp2 < 0 ? -dp2 : dp2) < be));
        const int16_t aq = static_cast<int16_t>(-((dq2 < 0 ? -dq2 : dq2) < be));
        const int16_t t0 = tcv[i];
        // ap and aq are 0 or -1 here, so subtracting them adds 1 for each flat side. With t0 = 2,
        // ap = -1 and aq = 0, tc is 3.
        const int16_t tc = static_cast<int16_t>(t0 - ap - aq);
        int16_t d = static_cast<int16_t>((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        d = d < -tc ? static_cast<int16_t>(-tc) : d > tc ? tc : d;
        const int16_t pq = static_cast<int16_t>((p0 + q0 + 1) >> 1);
        int16_t e1 = static_cast<int16_t>((p2 + pq - 2 * p1) >> 1);
        e1 = e1 < -t0 ? static_cast<int16_t>(-t0) : e1 > t0 ? t0 : e1;
        int16_t e2 = static_cast<int16_t>((q2 + pq - 2 * q1) >> 1);
        e2 = e2 < -t0 ? static_cast<int16_t>(-t0) : e2 > t0 ? t0 : e2;
        // A lane switched off has d & f equal to 0, so it gets its own sample back. The clamp that
        // follows cannot change it, since it is already within 0..255.
        int16_t np0 = static_cast<int16_t>(p0 + (d & f)), nq0 = static_cast<int16_t>(q0 - (d & f));
        np0 = np0 < 0 ? 0 : np0 > 255 ? 255 : np0;
        nq0 = nq0 < 0 ? 0 : nq0 > 255 ? 255 : nq0;
        // The p1 step is masked twice: by f for the whole line and by ap for the flatness of this
        // side. The same holds for q1 with aq.
        v[1][i] = static_cast<int16_t>(p1 + (e1 & f & ap));
        v[2][i] = np0;
        v[3][i] = nq0;
        v[4][i] = static_cast<int16_t>(q1 + (e2 & f & aq));
    }
    // Rows 0 and 5, p2 and q2, are only read by the weak filter, so just rows 1 to 4 are narrowed
    // back to bytes.
    for (int j = 1; j < 5; j++)
        for (int i = 0; i < 16; i++)
            r[j][i] = static_cast<uint8_t>(v[j][i]);
}

// The bS < 4 chroma filter of a horizontal edge of both planes at once:
// lanes 0-7 the Cb columns, 8-15 the Cr ones, two columns per segment;
// r holds p1 p0 q0 q1. Gives the bytes of chroma_lines<false>.
inline void chroma_normal16(uint8_t (&r)[4][16], const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    // Same masking scheme as luma_normal16, with four rows instead of six because chroma never
    // looks past p1 and q1.
    int16_t v[4][16], tcv[16], on[16];
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 16; i++)
            v[j][i] = r[j][i];
    for (int i = 0; i < 16; i++) {
        // i & 7 gives the column within the plane and the shift gives its segment. Lanes 5 and 13
        // are both column 5 and so use segment 2. The + 1 is also added for segments with bS 0,
        // which is harmless because their mask is 0.
        tcv[i] = static_cast<int16_t>(tc0[(i & 7) >> 1] + 1);
        on[i] = bs[(i & 7) >> 1] ? -1 : 0;
    }
    const int16_t al = static_cast<int16_t>(alpha), be = static_cast<int16_t>(beta);
    for (int i = 0; i < 16; i++) {
        const int16_t p1 = v[0][i], p0 = v[1][i], q0 = v[2][i], q1 = v[3][i];
        const int16_t dpq = static_cast<int16_t>(p0 - q0), dp = static_cast<int16_t>(p1 - p0),
                      dq = static_cast<int16_t>(q1 - q0);
        const int16_t f = static_cast<int16_t>(on[i] & -((dpq < 0 ? -dpq : dpq) < al) &
                                               -((dp < 0 ? -dp : dp) < be) & -((dq < 0 ? -dq : dq) < be));
        const int16_t tc = tcv[i];
        int16_t d = static_cast<int16_t>((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        d = d < -tc ? static_cast<int16_t>(-tc) : d > tc ? tc : d;
        int16_t np0 = static_cast<int16_t>(p0 + (d & f)), nq0 = static_cast<int16_t>(q0 - (d & f));
        np0 = np0 < 0 ? 0 : np0 > 255 ? 255 : np0;
        nq0 = nq0 < 0 ? 0 : nq0 > 255 ? 255 : nq0;
        v[1][i] = np0;
        v[2][i] = nq0;
    }
    // Only p0 and q0, rows 1 and 2, can have changed.
    for (int j = 1; j < 3; j++)
        for (int i = 0; i < 16; i++)
            r[j][i] = static_cast<uint8_t>(v[j][i]);
}

// Filters one 16-sample luma edge, with q0 at the first sample right of or below it. VER only
// swaps the two step sizes: across a vertical edge the step is one byte, across a horizontal one
// it is a whole row.
template <bool VER>
void luma_edge(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    const int across = VER ? 1 : stride, along = VER ? stride : 1;
    // Only bs[0] is checked, so a caller must never mix 4 with smaller strengths in one edge. The
    // strong filter does not use tC0, so 0 is passed.
    if (bs[0] >= 4) {
        luma_lines<true>(q0, across, along, 16, alpha, beta, 0);
        return;
    }
    // Across a horizontal edge the samples of 16 columns lie side by side in each row, so six row
    // copies fill the lanes directly. A vertical edge would first have to be transposed and takes
    // the line loop instead.
    if constexpr (!VER) {
        uint8_t r[6][16];
        // Row j comes from offset j - 3, so j = 0 is p2, three rows above the edge, and j = 3 is
        // q0.
        for (int j = 0; j < 6; j++)
            memcpy(r[j], q0 + (j - 3) * stride, 16);
        luma_normal16(r, bs, alpha, beta, tc0);
        for (int j = 1; j < 5; j++)
            memcpy(q0 + (j - 3) * stride, r[j], 16);
        return;
    }
    // luma_lines does not know the strength, so segments with bS 0 must be skipped here. Each
    // segment covers four lines.
    for (int k = 0; k < 4; k++)
        if (bs[k])
            luma_lines<false>(q0 + 4 * k * along, across, along, 4, alpha, beta, tc0[k]);
}

// A chroma edge is 8 samples long, so each of the four strengths covers two lines. Otherwise the
// choice between strong and weak follows luma_edge.
template <bool VER>
void chroma_edge(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    const int across = VER ? 1 : stride, along = VER ? stride : 1;
    if (bs[0] >= 4) {
        chroma_lines<true>(q0, across, along, 8, alpha, beta, 0);
        return;
    }
    for (int k = 0; k < 4; k++)
        if (bs[k])
            chroma_lines<false>(q0 + 2 * k * along, across, along, 2, alpha, beta, tc0[k]);
}

}  // namespace

// A macroblock edge of strength 4 has 4 in all four segments; the others
// have none.
void s264_df_luma_portable_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    luma_edge<true>(q0, stride, bs, alpha, beta, tc0);
}

void s264_df_luma_portable_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    luma_edge<false>(q0, stride, bs, alpha, beta, tc0);
}

void s264_df_chroma_portable_ver(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    chroma_edge<true>(q0, stride, bs, alpha, beta, tc0);
}

// chroma_edges compares the kernel table's entry with this function's address to decide whether it
// may filter both planes in one pass. Results here and in chroma_normal16 must therefore stay
// identical.
void s264_df_chroma_portable_hor(uint8_t *q0, int stride, const uint8_t bs[4], int alpha, int beta, const uint8_t tc0[4])
{
    chroma_edge<false>(q0, stride, bs, alpha, beta, tc0);
}

namespace {

// ---- boundary strengths ----

inline int32_t ident(const int32_t *map, int ref, int list)
{
    // A reference of -1 becomes 255 and gets a number that kRefMap, with its values 0 to 15,
    // cannot produce. An unused list thus matches only another unused list. List 1 starts at entry
    // 16 of the map.
    const unsigned r = static_cast<uint8_t>(ref);
    return r == 255 ? -65536 : map[16 * list + (r & 15)];
}

// Vectors are in quarter samples, so 4 is one full sample. One component is enough: (5, 0) and (1,
// 3) differ by 4 horizontally and count as far.
inline bool far(const int16_t *a, const int16_t *b) { return abs(a[0] - b[0]) >= 4 || abs(a[1] - b[1]) >= 4; }

// The motion rule of one segment: q and p point at the blocks' reference
// pairs and vector quadruples.
inline int motion_bs(const int8_t *rq, const int16_t *mq, const int8_t *rp, const int16_t *mp, const int32_t *map)
{
    // Same references and vectors: nothing differs (the common case).
    if (rq[0] == rp[0] && rq[1] == rp[1] && !memcmp(mq, mp, 8))
        return 0;
    const int32_t q0 = ident(map, rq[0], 0), q1 = ident(map, rq[1], 1);
    const int32_t p0 = ident(map, rp[0], 0), p1 = ident(map, rp[1], 1);
    // The pictures are compared as a pair without regard to order. A block using picture 2 from
    // list 0 only and one using it from list 1 only match crosswise.
    if (!((q0 == p0 && q1 == p1) || (q0 == p1 && q1 == p0)))
        return 1;
    // Both references are the same picture, so either pairing of the vectors is valid. The
    // strength is 1 only if the straight and the crossed pairing each contain a far pair.
    if (p0 == p1)
        return (far(mq, mp) || far(mq + 2, mp + 2)) && (far(mq, mp + 2) || far(mq + 2, mp));
    // From here the pictures differ, so just one pairing fits. Vectors of an unused list are
    // compared as well, so they must hold the same value in all blocks, or the difference would
    // give strength 1.
    if (q0 == p0)
        return far(mq, mp) || far(mq + 2, mp + 2);
    return far(mq, mp + 2) || far(mq + 2, mp);
}

// Whether all 16 blocks of the macroblock carry block 0's references and vectors.
bool one_motion(const int16_t *mv, const int8_t *ref)
{
    // A block's two references fit in 16 bits and its two vectors in 64, so one integer compare
    // covers each set. memcpy avoids any demand on alignment or aliasing.
    uint16_t r0;
    uint64_t m0;
    memcpy(&r0, ref, 2);
    memcpy(&m0, mv, 8);
    for (int b = 1; b < 16; b++) {
        uint16_t r;
        uint64_t m;
        memcpy(&r, ref + 2 * b, 2);
        memcpy(&m, mv + 4 * b, 8);
        if (r != r0 || m != m0)
            return false;
    }
    return true;
}

// The inter rules of one direction (VER: vertical edges). Edge 0 reads
// the neighbour's blocks at neighbour_ref / neighbour_mv.
template <bool VER, bool T8>
void bs_inter(int w4, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref, const int32_t *map, uint8_t *bs)
{
    // The clear is needed because the kernels write only some edges: edge 0 is left out without a
    // usable neighbour, and edges 1 and 3 with the 8x8 transform.
    memset(bs, 0, 16);
    // Each macroblock holds 32 reference bytes and 64 vector components, so the left one lies just
    // that far back. w4 is the picture width in 4x4 blocks, so 8 * w4 is one macroblock row: at
    // 120 macroblocks, 8 * 480 = 120 * 32 bytes.
    const int8_t *nref = VER ? ref - 32 : ref - 8 * w4;
    const int16_t *nmv = VER ? mv - 64 : mv - 16 * w4;
    if (edge0)
        s264_dsp_default().bs_outer(VER, nz, mv, ref, nmv, nref, map, bs);
    // The low half of nz has the current macroblock's coefficient bits and the high half the
    // neighbour's. Inner edges need just the low half.
    const uint32_t cur = nz & 0xffff;
    if (!cur && one_motion(mv, ref))
        return;  // nothing differs inside
    s264_dsp_default().bs_inner(VER, T8, cur, mv, ref, map, bs);
}

// Picks the strengths of all four edges from the macroblock types, and leaves inter pairs to
// bs_inter. bs holds four bytes per edge, edge by edge.
template <bool VER>
int get_bs(int w4, int edge0, int cur_type, int nb_type, uint32_t nz, const int16_t *mv, const int8_t *ref,
           const int32_t *map, uint8_t *bs, int t8x8)
{
    // Each 32-bit word covers the four segments of one edge, so bs has to be 4-byte aligned.
    uint32_t *w = reinterpret_cast<uint32_t *>(bs);
    // Types below 4 are treated as intra: 4 on the macroblock edge, 3 inside. Type 1 gets no
    // strength on edges 1 and 3, as the 8x8 transform does for inter macroblocks. t8x8 itself is
    // not consulted on this path.
    if (cur_type < 4) {
        w[0] = edge0 ? 0x04040404u : 0;
        w[2] = 0x03030303u;
        w[1] = w[3] = cur_type == 1 ? 0 : 0x03030303u;
        return 0;
    }
    const bool nb_intra = nb_type < 4;
    // A skipped macroblock has one motion and no coefficients, so its inner edges are 0 without
    // looking at any block. Edge 0 is filled in below.
    if (nb_intra && cur_type == MBT_PSKIP) {
        memset(bs, 0, 16);
    } else if (t8x8) {
        bs_inter<VER, true>(w4, edge0 && !nb_intra, nz, mv, ref, map, bs);
    } else {
        bs_inter<VER, false>(w4, edge0 && !nb_intra, nz, mv, ref, map, bs);
    }
    // This comes last because both branches above clear bs. For an intra neighbour bs_inter was
    // told to leave edge 0 out, so the neighbour's motion is never compared.
    if (nb_intra && edge0)
        w[0] = 0x04040404u;
    return 0;
}

}  // namespace

void s264_bs_inner_portable(int ver, int t8, uint32_t cur, const int16_t *mv, const int8_t *ref,
                             const int32_t *map, uint8_t *bs)
{
    // Edge 0 is left to s264_bs_outer_portable. Skipped edges keep whatever bs held, so the caller
    // clears it first, as bs_inter does.
    for (int e = 1; e < 4; e++) {
        if (t8 && (e & 1))
            continue;
        for (int k = 0; k < 4; k++) {
            // Blocks are numbered in raster order, four to a row. For e = 1 and k = 2 a vertical
            // edge compares blocks 9 and 8, a horizontal one blocks 6 and 2, and both results go
            // to bs[6].
            const int q = ver ? 4 * k + e : 4 * e + k, p = ver ? q - 1 : q - 4;
            bs[4 * e + k] = ((cur >> q) | (cur >> p)) & 1
                                ? 2
                                : static_cast<uint8_t>(motion_bs(ref + 2 * q, mv + 4 * q, ref + 2 * p, mv + 4 * p, map));
        }
    }
}

void s264_bs_outer_portable(int ver, uint32_t nz, const int16_t *mv, const int8_t *ref, const int16_t *nmv,
                             const int8_t *nref, const int32_t *map, uint8_t *bs)
{
    for (int k = 0; k < 4; k++) {
        // p is the neighbour's block that touches the edge: its right column for a vertical edge,
        // its bottom row for a horizontal one. For k = 1 these are blocks 7 and 13, whose
        // coefficient bits in nz are 23 and 29.
        const int q = ver ? 4 * k : k, p = ver ? 4 * k + 3 : 12 + k;
        bs[k] = ((nz >> q) & 1) | ((nz >> (16 + p)) & 1)
                    ? 2
                    : static_cast<uint8_t>(motion_bs(ref + 2 * q, mv + 4 * q, nref + 2 * p, nmv + 4 * p, map));
    }
}

extern "C" {

int s264_df_get_bs_ver(int w4, int edge0, int cur_type, int left_type, uint32_t nz, const int16_t *mv,
                       const int8_t *ref, const int32_t *map, uint8_t *bs, int t8x8)
{
    return get_bs<true>(w4, edge0, cur_type, left_type, nz, mv, ref, map, bs, t8x8);
}

int s264_df_get_bs_hor(int w4, int edge0, int cur_type, int top_type, uint32_t nz, const int16_t *mv,
                       const int8_t *ref, const int32_t *map, uint8_t *bs, int t8x8)
{
    return get_bs<false>(w4, edge0, cur_type, top_type, nz, mv, ref, map, bs, t8x8);
}

// Entry for inter macroblocks whose neighbour is inter too: no type is checked, so a caller must
// settle intra cases itself. The width is passed as 0 because the left neighbour is found without
// it.
int s264_df_get_bs_ver_sub(int unused, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref,
                           const int32_t *map, uint8_t *bs)
{
    (void)unused;
    bs_inter<true, false>(0, edge0, nz, mv, ref, map, bs);
    return 0;
}

int s264_df_get_bs_hor_sub(int w4, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref, const int32_t *map,
                           uint8_t *bs)
{
    bs_inter<false, false>(w4, edge0, nz, mv, ref, map, bs);
    return 0;
}

// Same as the plain variant, but edges 1 and 3 stay 0 because they fall inside an 8x8 transform
// block.
int s264_df_get_bs_ver_sub_8x8(int unused, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref,
                               const int32_t *map, uint8_t *bs)
{
    (void)unused;
    bs_inter<true, true>(0, edge0, nz, mv, ref, map, bs);
    return 0;
}

int s264_df_get_bs_hor_sub_8x8(int w4, int edge0, uint32_t nz, const int16_t *mv, const int8_t *ref,
                               const int32_t *map, uint8_t *bs)
{
    bs_inter<false, true>(w4, edge0, nz, mv, ref, map, bs);
    return 0;
}

// Fills thresholds in pairs: entry 0 for the macroblock edge, entry 1 shared by the three inner
// edges. Without edge0, entry 0 and the first four tc0 stay unset. That is fine because the
// strengths of that edge are then 0 and the edge loops skip it before reading them.
void s264_df_get_tc0_alpha_beta(const uint8_t *bs, int edge0, int qp, int qp_nb, int off_a, int off_b, int8_t *tc0,
                                uint8_t *alpha, uint8_t *beta)
{
    const uint32_t *w = reinterpret_cast<const uint32_t *>(bs);
    if (edge0) {
        // The outer edge uses the rounded mean of both QPs: 27 and 30 give 29. The 14 added below
        // is the lead-in of the tables, and the clip keeps the index inside their 80 entries.
        const int qav = (qp + qp_nb + 1) >> 1;
        const int ia = clip3(0, 79, qav + off_a + 14), ib = clip3(0, 79, qav + off_b + 14);
        alpha[0] = s264_tbl_df_alpha_w_clip51[ia];
        beta[0] = s264_tbl_df_beta_w_clip51[ib];
        for (int k = 0; k < 4; k++)
            tc0[k] = static_cast<int8_t>(s264_tbl_df_tc0_w_clip51[ia][bs[k]]);
    }
    // Inner edges use the macroblock's own QP. For QP 28 and offsets of 0 the index is 42, which
    // gives alpha 20, beta 7 and a tC0 of 1, 1 or 2 for bS 1 to 3.
    const int ia = clip3(0, 79, qp + off_a + 14), ib = clip3(0, 79, qp + off_b + 14);
    alpha[1] = s264_tbl_df_alpha_w_clip51[ia];
    beta[1] = s264_tbl_df_beta_w_clip51[ib];
    // Edges without any strength keep stale tc0 values; the edge loops test the same word and
    // never read them.
    for (int e = 1; e < 4; e++)
        if (w[e])
            for (int k = 0; k < 4; k++)
                tc0[4 * e + k] = static_cast<int8_t>(s264_tbl_df_tc0_w_clip51[ia][bs[4 * e + k]]);
}

}  // extern "C"

namespace {

// The kernels take unsigned bytes. The tC0 values are between 0 and 25, so the reinterpretation
// does not alter them.
inline const uint8_t *tc_bytes(const int8_t *t) { return reinterpret_cast<const uint8_t *>(t); }

// Four edges of one direction in one plane (luma: 4 samples apart;
// chroma: edges 0 and 2 of the strengths, 4 chroma samples apart).
template <bool VER>
void luma_edges(uint8_t *y, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha, const uint8_t *beta, int stride)
{
    const s264_df_fn f = s264_dsp_default().df_luma[VER ? 0 : 1];
    const uint32_t *w = reinterpret_cast<const uint32_t *>(bs);
    // Edges must go in this order: filtering one can change samples up to three places past it,
    // and these are the p samples of the next edge.
    for (int e = 0; e < 4; e++) {
        if (!w[e])
            continue;
        const int a = alpha[e ? 1 : 0], b = beta[e ? 1 : 0];
        // With either threshold at 0 every line would be rejected anyway, so the call is saved.
        if (!a || !b)
            continue;
        f(VER ? y + 4 * e : y + 4 * e * stride, stride, bs + 4 * e, a, b, tc_bytes(tc0 + 4 * e));
    }
}

// cr null: the one plane cb.
template <bool VER>
void chroma_edges(uint8_t *cb, uint8_t *cr, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha,
                  const uint8_t *beta, int stride)
{
    const s264_df_fn f = s264_dsp_default().df_chroma[VER ? 0 : 1];
    const uint32_t *w = reinterpret_cast<const uint32_t *>(bs);
    // Chroma edge 1 lies 4 chroma samples in, which is 8 luma samples, so it takes the strengths
    // and tc0 of luma edge 2. Its thresholds are the inner pair, entry 1.
    for (int e = 0; e < 2; e++) {
        if (!w[2 * e])
            continue;
        const int a = alpha[e], b = beta[e];
        if (!a || !b)
            continue;
        const int off = VER ? 4 * e : 4 * e * stride;
        const uint8_t *eb = bs + 8 * e;
        // The joint pass is taken only if the portable kernel is the selected one, and only below
        // bS 4, which chroma_normal16 cannot handle. Both planes share the thresholds here, so the
        // result equals two separate calls.
        if (!VER && cr && f == s264_df_chroma_portable_hor && eb[0] < 4) {
            // The portable kernel's two planes as one 16-lane pass.
            uint8_t r[4][16];
            // Row j comes from offset j - 2, giving p1, p0, q0, q1, with eight Cb bytes followed
            // by eight Cr bytes.
            for (int j = 0; j < 4; j++) {
                memcpy(r[j], cb + off + (j - 2) * stride, 8);
                memcpy(r[j] + 8, cr + off + (j - 2) * stride, 8);
            }
            chroma_normal16(r, eb, a, b, tc_bytes(tc0 + 8 * e));
            for (int j = 1; j < 3; j++) {
                memcpy(cb + off + (j - 2) * stride, r[j], 8);
                memcpy(cr + off + (j - 2) * stride, r[j] + 8, 8);
            }
            continue;
        }
        f(cb + off, stride, eb, a, b, tc_bytes(tc0 + 8 * e));
        if (cr)
            f(cr + off, stride, eb, a, b, tc_bytes(tc0 + 8 * e));
    }
}

}  // namespace

extern "C" {

// The strengths, tc0 and thresholds are laid out as s264_df_get_tc0_alpha_beta leaves them. For
// one macroblock this has to run before s264_df_hor_l, since the horizontal edges work on samples
// the vertical ones have changed.
void s264_df_ver_l(uint8_t *y, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha, const uint8_t *beta,
                   int stride)
{
    luma_edges<true>(y, bs, tc0, alpha, beta, stride);
}

void s264_df_hor_l(uint8_t *y, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha, const uint8_t *beta,
                   int stride)
{
    luma_edges<false>(y, bs, tc0, alpha, beta, stride);
}

void s264_df_ver_c(uint8_t *cb, uint8_t *cr, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha,
                   const uint8_t *beta, int stride)
{
    chroma_edges<true>(cb, cr, bs, tc0, alpha, beta, stride);
}

void s264_df_hor_c(uint8_t *cb, uint8_t *cr, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha,
                   const uint8_t *beta, int stride)
{
    chroma_edges<false>(cb, cr, bs, tc0, alpha, beta, stride);
}

}  // extern "C"

namespace {

// Reference identities of the deblocking: the numbers s264d_inter.cpp
// keeps per picture (the decoder), or the list-0 indices (the encoder's
// single reference), both compared through the same map.
const int32_t kRefMap[32] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                             0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Filters a single chroma plane by passing no second one. It is needed when Cb and Cr have
// different thresholds.
void chroma_one(int dir, uint8_t *p, const uint8_t *bs, const int8_t *tc0, const uint8_t *alpha, const uint8_t *beta,
                int stride)
{
    if (dir)
        chroma_edges<false>(p, nullptr, bs, tc0, alpha, beta, stride);
    else
        chroma_edges<true>(p, nullptr, bs, tc0, alpha, beta, stride);
}

inline int mb_type_of(uint32_t info) { return (info >> 9) & 63; }
// An I_PCM macroblock counts as QP 0 for the filter, whatever its info word holds.
inline int dbk_qp(uint32_t info) { return mb_type_of(info) == MBT_IPCM ? 0 : (info >> 16) & 63; }
// Maps a luma QP to the chroma QP through a table with the same lead-in of 14. QP 0 with an offset
// of -12 reads entry 2, so the index does not go negative.
inline int qpc(int qp, int off) { return s264_tbl_qp_scale_c_w_clip51[qp + off + 14]; }

void deblock_mb(s264d_ctx *c, int mx, int my)
{
    const int w = c->mb_w, addr = my * w + mx;
    // The word packs the slice's filter settings: the idc in the low two bits and the two offsets
    // as signed bytes above. The int8_t casts restore the sign, so a byte of 0xFA means -6.
    const uint32_t dbk = static_cast<uint32_t>(c->mb_dbk[addr]);
    const int idc = dbk & 3;
    // This leaves out only the macroblock's own left, top and inner edges. Its right and lower
    // neighbours may still filter the edges they share with it, by their own settings.
    if (idc == 1)
        return;
    const int off_a = static_cast<int8_t>(dbk >> 8), off_b = static_cast<int8_t>(dbk >> 16);
    // A neighbour counts only if its bit 30 is set, the same mark that lets a macroblock be
    // filtered at all. Unless idc is 0 it must also belong to the same slice.
    auto usable = [&](int n) {
        return (static_cast<uint32_t>(c->mb_info[n]) & (1u << 30)) && (idc == 0 || c->mb_slice[n] == c->mb_slice[addr]);
    };
    const bool left = mx > 0 && usable(addr - 1), top = my > 0 && usable(addr - w);
    const uint32_t info = static_cast<uint32_t>(c->mb_info[addr]);
    // Without a usable neighbour the macroblock's own word stands in. It keeps the type test in
    // get_bs from seeing a false intra neighbour, and its QP goes unused because edge 0 is off.
    const uint32_t linfo = left ? static_cast<uint32_t>(c->mb_info[addr - 1]) : info;
    const uint32_t tinfo = top ? static_cast<uint32_t>(c->mb_info[addr - w]) : info;
    const int type = mb_type_of(info);
    // The cut to 16 bits keeps each mask in its own half when the neighbour's is shifted up and
    // combined with this one.
    const uint32_t nz = static_cast<uint16_t>(c->mb_nzmask[addr]);
    const uint32_t lnz = left ? static_cast<uint16_t>(c->mb_nzmask[addr - 1]) : 0;
    const uint32_t tnz = top ? static_cast<uint16_t>(c->mb_nzmask[addr - w]) : 0;
    // mb_dref takes precedence when it is present. The neighbours' references are reached from
    // this pointer by fixed distances, so the array must hold them in the same layout, 32 bytes
    // per macroblock.
    const int8_t *refs = (c->mb_dref ? c->mb_dref : c->mb_ref) + 32 * addr;
    const int16_t *mvs = c->mb_mv + 64 * addr;
    const int t8 = c->mb_t8x8[addr];
    alignas(4) uint8_t bs[2][16];
    s264_df_get_bs_ver(4 * w, left, type, mb_type_of(linfo), nz | lnz << 16, mvs, refs, kRefMap, bs[0], t8);
    s264_df_get_bs_hor(4 * w, top, type, mb_type_of(tinfo), nz | tnz << 16, mvs, refs, kRefMap, bs[1], t8);
    uint32_t any[2][2];  // [dir][luma, chroma edges 0 and 2]
    for (int d = 0; d < 2; d++) {
        uint32_t e[4];
        memcpy(e, bs[d], 16);
        any[d][0] = e[0] | e[1] | e[2] | e[3];
        any[d][1] = e[0] | e[2];
    }
    // With no strength in either direction, nothing would be filtered, so the picture and its
    // thresholds need not be touched.
    if (!(any[0][0] | any[1][0]))
        return;
    const frmbuf &f = c->cur_pic->fb;
    const int qp = dbk_qp(info);
    const int nqp[2] = {dbk_qp(linfo), dbk_qp(tinfo)};
    const int flag[2] = {left, top};
    alignas(4) int8_t tc0[16];
    uint8_t alpha[2], beta[2];
    uint8_t *y = f.y + 16 * my * f.stride_y + 16 * mx;
    // Vertical edges come first, then horizontal ones, which read the samples just filtered. The
    // thresholds are worked out anew per direction because the left and top neighbours may have
    // different QPs.
    for (int d = 0; d < 2; d++) {
        if (!any[d][0])
            continue;
        s264_df_get_tc0_alpha_beta(bs[d], flag[d], qp, nqp[d], off_a, off_b, tc0, alpha, beta);
        (d ? s264_df_hor_l : s264_df_ver_l)(y, bs[d], tc0, alpha, beta, f.stride_y);
    }
    const int co = 8 * my * f.stride_c + 8 * mx;
    uint8_t *cb = f.cb + co, *cr = f.cr + co;
    const int cboff = c->dbk_qpc_off[0], croff = c->dbk_qpc_off[1];
    for (int d = 0; d < 2; d++) {
        if (!any[d][1])
            continue;
        auto chroma = d ? s264_df_hor_c : s264_df_ver_c;
        // Each macroblock's QP is converted to chroma before the two are averaged. Averaging the
        // luma QPs first could give another value, as the mapping is not linear.
        s264_df_get_tc0_alpha_beta(bs[d], flag[d], qpc(qp, cboff), qpc(nqp[d], cboff), off_a, off_b, tc0, alpha,
                                   beta);
        // Equal offsets mean equal thresholds for both planes, so one call can take them together
        // and may use the joint pass.
        if (cboff == croff) {
            chroma(cb, cr, bs[d], tc0, alpha, beta, f.stride_c);
            continue;
        }
        // Different thresholds per plane: each filtered with its own.
        chroma_one(d, cb, bs[d], tc0, alpha, beta, f.stride_c);
        // This overwrites tc0, alpha and beta, so Cb has to be finished before it. The strengths
        // do not depend on the plane and are reused.
        s264_df_get_tc0_alpha_beta(bs[d], flag[d], qpc(qp, croff), qpc(nqp[d], croff), off_a, off_b, tc0, alpha,
                                   beta);
        chroma_one(d, cr, bs[d], tc0, alpha, beta, f.stride_c);
    }
}

}  // namespace

// Filters one macroblock if it is marked. Its edges change up to three luma samples in the left
// and upper neighbours, so a caller must go in raster order and have those neighbours filtered
// before.
void s264d_deblock_mb(s264d_ctx *c, int mx, int my)
{
    if (static_cast<uint32_t>(c->mb_info[my * c->mb_w + mx]) & (1u << 30))
        deblock_mb(c, mx, my);
}

// The raster order is part of the result: every macroblock starts from samples its left and upper
// neighbours have already filtered. Intra prediction uses unfiltered samples, so the pass belongs
// after the picture's reconstruction.
void s264d_deblock(s264d_ctx *c)
{
    for (int my = 0; my < c->mb_h; my++)
        for (int mx = 0; mx < c->mb_w; mx++)
            if (static_cast<uint32_t>(c->mb_info[my * c->mb_w + mx]) & (1u << 30))
                deblock_mb(c, mx, my);
}
