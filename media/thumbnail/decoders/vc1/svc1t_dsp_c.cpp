// Scalar references of the VC-1 thumbnail kernels.
#include "svc1t_dsp.h"

namespace {

// Each column is smoothed from its old values: a, b, c and d are all read before the first store.
// With 16, 16, 0, 0 down the first column, d1 is 16 and d2 is 32, which gives 14, 12, 4, 2.
void overlap_hor_c(int16_t *p, int32_t stride)
{
    int32_t r1 = 4, r2 = 3;
    for (int i = 0; i < 8; ++i, ++p) {
        const int32_t a = p[-2 * stride], b = p[-stride], c = p[0], d = p[stride];
        const int32_t d1 = a - d, d2 = a - d + b - c;
        p[-2 * stride] = int16_t((8 * a - d1 + r1) >> 3);
        p[-stride] = int16_t((8 * b - d2 + r2) >> 3);
        p[0] = int16_t((8 * c + d2 + r1) >> 3);
        p[stride] = int16_t((8 * d + d1 + r2) >> 3);
        // The two roundings sum to 7, so subtracting from 7 swaps 4 and 3 for the next column.
        r1 = 7 - r1;
        r2 = 7 - r2;
    }
}

void dequant_c(int16_t *blk, const int16_t *lv, int32_t scale, int32_t pq, int32_t uniform)
{
    // Starts at 1 because the caller has already stored the dequantised DC in blk[0].
    for (int k = 1; k < 64; ++k) {
        // Without this branch a zero level would fall into the non-uniform case below and come out
        // as pq.
        if (!lv[k]) {
            blk[k] = 0;
            continue;
        }
        int32_t v = lv[k] * scale;
        // With level -3, scale 10 and pq 5 the result is -30 when uniform and -35 when not.
        if (!uniform) v += v < 0 ? -pq : pq;
        blk[k] = int16_t(v);
    }
}

void overlap_ver_c(int16_t *p, int32_t stride)
{
    int32_t r1 = 4, r2 = 3;
    for (int i = 0; i < 8; ++i, p += stride) {
        const int32_t a = p[-2], b = p[-1], c = p[0], d = p[1];
        const int32_t d1 = a - d, d2 = a - d + b - c;
        p[-2] = int16_t((8 * a - d1 + r1) >> 3);
        p[-1] = int16_t((8 * b - d2 + r2) >> 3);
        p[0] = int16_t((8 * c + d2 + r1) >> 3);
        p[1] = int16_t((8 * d + d1 + r2) >> 3);
        r1 = 7 - r1;
        r2 = 7 - r2;
    }
}

inline uint8_t clip8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

inline int32_t iabs(int32_t v) { return v < 0 ? -v : v; }

// One line across the edge between p[-step] and p[0]: 1 when it counts
// as filtered.
int32_t lf_line(uint8_t *p, int32_t step, int32_t pq)
{
    // With four samples of 100 before the edge, four of 110 after it and pq 8, a0 is 4 and a1 and
    // a2 are 0. The step is -10, so clip is 5 and d is 20 >> 3 = 2, and the two samples at the
    // edge become 102 and 108.
    int32_t a0 = (2 * (p[-2 * step] - p[step]) - 5 * (p[-step] - p[0]) + 4) >> 3;
    const bool a0_neg = a0 < 0;
    a0 = iabs(a0);
    if (a0 >= pq) return 0;
    const int32_t a1 = iabs((2 * (p[-4 * step] - p[-step]) - 5 * (p[-3 * step] - p[-2 * step]) + 4) >> 3);
    const int32_t a2 = iabs((2 * (p[0] - p[3 * step]) - 5 * (p[step] - p[2 * step]) + 4) >> 3);
    if (a1 >= a0 && a2 >= a0) return 0;
    int32_t clip = p[-step] - p[0];
    const bool clip_neg = clip < 0;
    clip = iabs(clip) >> 1;
    // A step of 0 or 1 across the edge halves to 0 and counts as not filtered, so on a third line
    // it stops the whole segment.
    if (!clip) return 0;
    const int32_t a3 = a1 < a2 ? a1 : a2;
    int32_t d = 5 * (a3 - a0);
    const bool d_neg = (d < 0) != a0_neg;
    d = iabs(d) >> 3;
    // The correction would widen the step, so the samples stay as they are, but the line still
    // counts as filtered and lets the rest of its segment run.
    if (d_neg != clip_neg) return 1;
    if (d > clip) d = clip;
    if (d_neg) d = -d;
    p[-step] = clip8(p[-step] - d);
    p[0] = clip8(p[0] + d);
    return 1;
}

void lf8_c(uint8_t *p, int32_t along, int32_t across, int32_t pq)
{
    for (int i = 0; i < 8; i += 4, p += 4 * along)
        if (lf_line(p + 2 * along, across, pq)) {
            // The third line has been filtered by now; running it again here would change it
            // twice.
            lf_line(p, across, pq);
            lf_line(p + along, across, pq);
            lf_line(p + 3 * along, across, pq);
        }
}

// The 8x8 inverse transform in place: rows, then columns.
void itrans8_c(int16_t *blk)
{
    int32_t tmp[64];
    for (int i = 0; i < 8; ++i) {
        const int16_t *s = blk + 8 * i;
        int32_t *d = tmp + 8 * i;
        // The rounding added to t1 and t2 reaches all eight outputs through t5 to t8. A block with
        // only a DC of 64 becomes 772 >> 3 = 96 along the first row, then 1216 >> 7 = 9 in all 64
        // samples.
        int32_t t1 = 12 * (s[0] + s[4]) + 4, t2 = 12 * (s[0] - s[4]) + 4;
        int32_t t3 = 16 * s[2] + 6 * s[6], t4 = 6 * s[2] - 16 * s[6];
        const int32_t t5 = t1 + t3, t6 = t2 + t4, t7 = t2 - t4, t8 = t1 - t3;
        t1 = 16 * s[1] + 15 * s[3] + 9 * s[5] + 4 * s[7];
        t2 = 15 * s[1] - 4 * s[3] - 16 * s[5] - 9 * s[7];
        t3 = 9 * s[1] - 16 * s[3] + 4 * s[5] + 15 * s[7];
        t4 = 4 * s[1] - 9 * s[3] + 15 * s[5] - 16 * s[7];
        d[0] = (t5 + t1) >> 3;
        d[1] = (t6 + t2) >> 3;
        d[2] = (t7 + t3) >> 3;
        d[3] = (t8 + t4) >> 3;
        d[4] = (t8 - t4) >> 3;
        d[5] = (t7 - t3) >> 3;
        d[6] = (t6 - t2) >> 3;
        d[7] = (t5 - t1) >> 3;
    }
    for (int i = 0; i < 8; ++i) {
        const int32_t *s = tmp + i;
        int16_t *d = blk + i;
        int32_t t1 = 12 * (s[0] + s[32]) + 64, t2 = 12 * (s[0] - s[32]) + 64;
        int32_t t3 = 16 * s[16] + 6 * s[48], t4 = 6 * s[16] - 16 * s[48];
        const int32_t t5 = t1 + t3, t6 = t2 + t4, t7 = t2 - t4, t8 = t1 - t3;
        t1 = 16 * s[8] + 15 * s[24] + 9 * s[40] + 4 * s[56];
        t2 = 15 * s[8] - 4 * s[24] - 16 * s[40] - 9 * s[56];
        t3 = 9 * s[8] - 16 * s[24] + 4 * s[40] + 15 * s[56];
        t4 = 4 * s[8] - 9 * s[24] + 15 * s[40] - 16 * s[56];
        d[0] = int16_t((t5 + t1) >> 7);
        d[8] = int16_t((t6 + t2) >> 7);
        d[16] = int16_t((t7 + t3) >> 7);
        d[24] = int16_t((t8 + t4) >> 7);
        d[32] = int16_t((t8 - t4 + 1) >> 7);
        d[40] = int16_t((t7 - t3 + 1) >> 7);
        d[48] = int16_t((t6 - t2 + 1) >> 7);
        d[56] = int16_t((t5 - t1 + 1) >> 7);
    }
}

// Positional, so the order must follow the struct; the two overlap kernels share one signature and
// would swap without an error.
const svc1t_dsp kRef = {overlap_hor_c, dequant_c, overlap_ver_c, lf8_c, itrans8_c};

} // namespace

extern "C" const svc1t_dsp *svc1t_dsp_ref(void) { return &kRef; }
