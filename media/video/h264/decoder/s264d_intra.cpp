// Intra prediction (H.264 clause 8.3): the 4x4, 8x8 (with reference
// sample filtering), 16x16 and chroma predictors, and the per-macroblock
// driver that predicts each block straight into the picture and adds its
// residual before the next block is predicted.
//
// Availability bits: 1 above, 2 left, 32 above-left, 64 above-right.
// A kernel returns -1 when its mode needs a neighbour that is missing.
#include <string.h>

#include "s264d_dsp.h"
#include "s264d_int.h"

namespace {

// AV_TOP and AV_LEFT together make 3, which is why the 4x4 DC code can test for both neighbours
// with avail & 3.
enum { AV_TOP = 1, AV_LEFT = 2, AV_TL = 32, AV_TR = 64 };

// Needed for the plane predictors, whose extrapolated gradient can leave 0..255.
inline uint8_t clip1(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Directional modes 3-8 of the NxN (N = 4 or 8) predictors over the
// prepared samples: top[0..2N-1], left[0..N-1], tl.
void directional(uint8_t *dst, int stride, int n, int mode, const int *top, const int *left, int tl)
{
    // p(x, -1) for x >= -1 and p(-1, y) for y >= -1.
    auto T = [&](int x) { return x < 0 ? tl : top[x]; };
    // Index -1 on either edge lands on the corner sample, so the formulas below can run across the
    // corner without special cases. They go no lower than -1.
    auto L = [&](int y) { return y < 0 ? tl : left[y]; };
    // The x + 2y position in mode 8 where the left column runs out: 5 for n = 4, 13 for n = 8.
    const int last = 2 * n - 3;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            int v = 0;
            switch (mode) {
            case 3:
                // The bottom-right sample would need top[2N], one past the prepared row, so the
                // last sample is counted three times instead.
                v = (x == n - 1 && y == n - 1) ? (T(2 * n - 2) + 3 * T(2 * n - 1) + 2) >> 2
                                               : (T(x + y) + 2 * T(x + y + 1) + T(x + y + 2) + 2) >> 2;
                break;
            case 4:
                if (x > y)
                    v = (T(x - y - 2) + 2 * T(x - y - 1) + T(x - y) + 2) >> 2;
                else if (x < y)
                    v = (L(y - x - 2) + 2 * L(y - x - 1) + L(y - x) + 2) >> 2;
                else
                    v = (T(0) + 2 * tl + L(0) + 2) >> 2;
                break;
            case 5: {
                // z selects the case. Even z from 0 up averages two top samples, odd positive z
                // filters three, -1 is the corner, and anything lower runs down the left column.
                // For n = 4, x = 0, y = 3 gives z = -3 and reads left[2], left[1] and left[0].
                const int z = 2 * x - y;
                if (z >= 0 && !(z & 1))
                    v = (T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 1) >> 1;
                else if (z > 0)
                    v = (T(x - (y >> 1) - 2) + 2 * T(x - (y >> 1) - 1) + T(x - (y >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (L(0) + 2 * tl + T(0) + 2) >> 2;
                else
                    v = (L(y - 2 * x - 1) + 2 * L(y - 2 * x - 2) + L(y - 2 * x - 3) + 2) >> 2;
                break;
            }
            case 6: {
                // Mode 5 with the roles of x and y, and of top and left, exchanged.
                const int z = 2 * y - x;
                if (z >= 0 && !(z & 1))
                    v = (L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 1) >> 1;
                else if (z > 0)
                    v = (L(y - (x >> 1) - 2) + 2 * L(y - (x >> 1) - 1) + L(y - (x >> 1)) + 2) >> 2;
                else if (z == -1)
                    v = (L(0) + 2 * tl + T(0) + 2) >> 2;
                else
                    v = (T(x - 2 * y - 1) + 2 * T(x - 2 * y - 2) + T(x - 2 * y - 3) + 2) >> 2;
                break;
            }
            case 7:
                // Even rows average two samples and odd rows filter three. The highest index read
                // is 6 for n = 4 and 12 for n = 8, so the above-right half of top must be filled.
                if (!(y & 1))
                    v = (T(x + (y >> 1)) + T(x + (y >> 1) + 1) + 1) >> 1;
                else
                    v = (T(x + (y >> 1)) + 2 * T(x + (y >> 1) + 1) + T(x + (y >> 1) + 2) + 2) >> 2;
                break;
            default: {  // 8
                // Only the left column is used. Before last, the highest index read is N-1; at
                // last the bottom sample gets weight 3, and beyond it the bottom sample is simply
                // repeated.
                const int z = x + 2 * y;
                if (z < last && !(z & 1))
                    v = (L(y + (x >> 1)) + L(y + (x >> 1) + 1) + 1) >> 1;
                else if (z < last)
                    v = (L(y + (x >> 1)) + 2 * L(y + (x >> 1) + 1) + L(y + (x >> 1) + 2) + 2) >> 2;
                else if (z == last)
                    v = (L(n - 2) + 3 * L(n - 1) + 2) >> 2;
                else
                    v = L(n - 1);
                break;
            }
            }
            // No clipping is needed: the weights in each case add up to the divisor, so the result
            // stays within the range of the input samples.
            dst[y * stride + x] = static_cast<uint8_t>(v);
        }
}

// Tells whether the neighbours a 4x4 or 8x8 mode depends on exist. Modes 3 and 7 also read
// above-right samples, but a missing above-right is replaced by the kernels and so is not demanded
// here. DC (2) adapts to whatever is there, and values above 8 pass too, so callers must deal with
// those themselves.
bool needs_ok(int mode, int avail)
{
    switch (mode) {
    case 0: case 3: case 7:
        return avail & AV_TOP;
    case 1: case 8:
        return avail & AV_LEFT;
    case 4: case 5: case 6:
        return (avail & (AV_TOP | AV_LEFT | AV_TL)) == (AV_TOP | AV_LEFT | AV_TL);
    default:
        return true;
    }
}

void fill_rows(uint8_t *dst, int stride, int n, const int *row)
{
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            dst[y * stride + x] = static_cast<uint8_t>(row[x]);
}

}  // namespace

// Evaluates the plane a + b(x-7) + c(y-7) in 1/32 sample units, with 16 added for rounding. With
// flat neighbours of 100, b = c = 0 and a = 3200, and (3200 + 16) >> 5 gives 100 again.
void s264_plane16_portable(uint8_t *dst, int stride, int a, int b, int c)
{
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            dst[y * stride + x] = clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
}

void s264_plane8_portable(uint8_t *dst, int stride, int a, int b, int c)
{
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            dst[y * stride + x] = clip1((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
}

// Neighbours are read from the picture around dst, so they must already be reconstructed. top,
// left and tl are filled just for the bits set in avail; the caller must have checked the mode
// with needs_ok first, or a predictor would work on unset values.
void s264_ipred4_portable(uint8_t *dst, int stride, int mode, int avail)
{
    int top[8], left[4], tl = 0;
    if (avail & AV_TOP) {
        for (int x = 0; x < 4; x++)
            top[x] = dst[x - stride];
        // Without an above-right block the last sample above is repeated, so modes 3 and 7 can
        // still index up to top[7].
        for (int x = 4; x < 8; x++)
            top[x] = (avail & AV_TR) ? dst[x - stride] : top[3];
    }
    if (avail & AV_LEFT)
        for (int y = 0; y < 4; y++)
            left[y] = dst[y * stride - 1];
    if (avail & AV_TL)
        tl = dst[-stride - 1];
    if (mode == 0) {
        fill_rows(dst, stride, 4, top);
    } else if (mode == 1) {
        for (int y = 0; y < 4; y++)
            memset(dst + y * stride, left[y], 4);
    } else if (mode == 2) {
        int s = 0, dc = 128;
        // Averages the 8 or 4 samples present, or uses mid-grey 128 when there are none. With 100
        // above and 50 to the left, (600 + 4) >> 3 = 75.
        if ((avail & 3) == 3) {
            for (int i = 0; i < 4; i++)
                s += top[i] + left[i];
            dc = (s + 4) >> 3;
        } else if (avail & 3) {
            for (int i = 0; i < 4; i++)
                s += (avail & AV_TOP) ? top[i] : left[i];
            dc = (s + 2) >> 2;
        }
        for (int y = 0; y < 4; y++)
            memset(dst + y * stride, dc, 4);
    } else {
        directional(dst, stride, 4, mode, top, left, tl);
    }
}

// Works like the 4x4 kernel, but first smooths the neighbours with a 1-2-1 filter. p and l hold
// the raw samples, top, left and ftl the filtered ones. The raw values are kept apart because each
// filtered sample needs its unfiltered neighbours.
void s264_ipred8_portable(uint8_t *dst, int stride, int mode, int avail)
{
    int p[16], l[8], tl = 0;
    int top[16], left[8], ftl = 0;
    const bool has_t = avail & AV_TOP, has_l = avail & AV_LEFT, has_tl = avail & AV_TL;
    if (has_tl)
        tl = dst[-stride - 1];
    if (has_t) {
        for (int x = 0; x < 8; x++)
            p[x] = dst[x - stride];
        for (int x = 8; x < 16; x++)
            p[x] = (avail & AV_TR) ? dst[x - stride] : p[7];
        // Without a corner sample the first one takes over its weight. For p[0] = 100, p[1] = 104
        // and tl = 96 the result is 402 >> 2 = 100; with tl missing it is 406 >> 2 = 101.
        top[0] = has_tl ? (tl + 2 * p[0] + p[1] + 2) >> 2 : (3 * p[0] + p[1] + 2) >> 2;
        for (int x = 1; x < 15; x++)
            top[x] = (p[x - 1] + 2 * p[x] + p[x + 1] + 2) >> 2;
        // Nothing lies to the right of p[15], so it is weighted 3 instead.
        top[15] = (p[14] + 3 * p[15] + 2) >> 2;
    }
    if (has_l) {
        for (int y = 0; y < 8; y++)
            l[y] = dst[y * stride - 1];
        left[0] = has_tl ? (tl + 2 * l[0] + l[1] + 2) >> 2 : (3 * l[0] + l[1] + 2) >> 2;
        for (int y = 1; y < 7; y++)
            left[y] = (l[y - 1] + 2 * l[y] + l[y + 1] + 2) >> 2;
        left[7] = (l[6] + 3 * l[7] + 2) >> 2;
    }
    if (has_tl) {
        // The corner is filtered from the raw samples on both sides; a missing side passes its
        // weight to the corner itself.
        if (has_t && has_l)
            ftl = (p[0] + 2 * tl + l[0] + 2) >> 2;
        else if (has_t)
            ftl = (3 * tl + p[0] + 2) >> 2;
        else if (has_l)
            ftl = (3 * tl + l[0] + 2) >> 2;
        else
            ftl = tl;
    }
    if (mode == 0) {
        fill_rows(dst, stride, 8, top);
    } else if (mode == 1) {
        for (int y = 0; y < 8; y++)
            memset(dst + y * stride, left[y], 8);
    } else if (mode == 2) {
        // DC is taken over the filtered samples too, unlike in the 4x4 kernel, which has no
        // filtering.
        int s = 0, dc = 128;
        if (has_t && has_l) {
            for (int i = 0; i < 8; i++)
                s += top[i] + left[i];
            dc = (s + 8) >> 4;
        } else if (has_t || has_l) {
            for (int i = 0; i < 8; i++)
                s += has_t ? top[i] : left[i];
            dc = (s + 4) >> 3;
        }
        for (int y = 0; y < 8; y++)
            memset(dst + y * stride, dc, 8);
    } else {
        directional(dst, stride, 8, mode, top, left, ftl);
    }
}

// Checks the mode, then runs the kernel from the dispatch table. A mode above 8 returns 0 and
// leaves the block as it is, whereas the 8x8 version returns -1; s264d_intra_modes_ok makes the
// same distinction, so the two must be changed together.
int s264_ipred_4x4_l(uint8_t *dst, int stride, int mode, int avail)
{
    if (mode > 8)
        return 0;
    if (!needs_ok(mode, avail))
        return -1;
    s264_dsp_default().ipred4(dst, stride, mode, avail);
    return 0;
}

int s264_ipred_8x8_l(uint8_t *dst, int stride, int mode, int avail)
{
    if (mode > 8 || !needs_ok(mode, avail))
        return -1;
    s264_dsp_default().ipred8(dst, stride, mode, avail);
    return 0;
}

// Mode numbers here are 0 vertical, 1 horizontal, 2 DC and 3 plane, which differ from the chroma
// numbering. Returns -1 before anything is written if a needed neighbour is missing.
int s264_ipred_16x16_l(uint8_t *dst, int stride, int mode, int avail)
{
    const bool has_t = avail & AV_TOP, has_l = avail & AV_LEFT;
    if (mode == 1) {
        if (!has_l)
            return -1;
        for (int y = 0; y < 16; y++)
            memset(dst + y * stride, dst[y * stride - 1], 16);
        return 0;
    }
    if (mode == 2) {
        int s = 0, dc = 128;
        if (has_t)
            for (int i = 0; i < 16; i++)
                s += dst[i - stride];
        if (has_l)
            for (int i = 0; i < 16; i++)
                s += dst[i * stride - 1];
        // 32 samples with both edges, 16 with one; the rounding term is half the divisor.
        if (has_t && has_l)
            dc = (s + 16) >> 5;
        else if (has_t || has_l)
            dc = (s + 8) >> 4;
        for (int y = 0; y < 16; y++)
            memset(dst + y * stride, dc, 16);
        return 0;
    }
    if (mode == 3) {
        if ((avail & (AV_TOP | AV_LEFT | AV_TL)) != (AV_TOP | AV_LEFT | AV_TL))
            return -1;
        const uint8_t *t = dst - stride;
        int h = 0, v = 0;
        // Gradients pair samples placed symmetrically about the middle of each edge, weighted 1 to
        // 8 by distance. At i = 7 both index 6 - i = -1, the above-left sample, which is why the
        // plane mode also demands AV_TL.
        for (int i = 0; i < 8; i++) {
            h += (i + 1) * (t[8 + i] - t[6 - i]);
            v += (i + 1) * (dst[(8 + i) * stride - 1] - dst[(6 - i) * stride - 1]);
        }
        const int b = (5 * h + 32) >> 6, c = (5 * v + 32) >> 6;
        const int a = 16 * (dst[15 * stride - 1] + t[15]);
        s264_dsp_default().plane16(dst, stride, a, b, c);
        return 0;
    }
    // Vertical, and any other mode value.
    if (!has_t)
        return -1;
    for (int y = 0; y < 16; y++)
        memcpy(dst + y * stride, dst - stride, 16);
    return 0;
}

// Chroma modes are 0 DC, 1 horizontal, 2 vertical and 3 plane. It is called once for each of the
// two chroma planes.
int s264_ipred_8x8_c(uint8_t *dst, int stride, int mode, int avail)
{
    const bool has_t = avail & AV_TOP, has_l = avail & AV_LEFT;
    const uint8_t *t = dst - stride;
    auto L = [&](int y) { return dst[y * stride - 1]; };
    if (mode == 0) {
        // DC is worked out separately for each 4x4 quadrant from the four samples above and the
        // four to the left in line with it. These lie outside the block, so filling one quadrant
        // does not disturb the next.
        for (int qy = 0; qy < 2; qy++)
            for (int qx = 0; qx < 2; qx++) {
                int st = 0, sl = 0;
                for (int i = 0; i < 4; i++) {
                    if (has_t)
                        st += t[4 * qx + i];
                    if (has_l)
                        sl += L(4 * qy + i);
                }
                int dc = 128;
                // The two diagonal quadrants average both edges. The other two use one edge,
                // preferring the one they touch: above for top-right, left for bottom-left, with
                // the other edge as fallback.
                if (qx == qy) {
                    if (has_t && has_l)
                        dc = (st + sl + 4) >> 3;
                    else if (has_t)
                        dc = (st + 2) >> 2;
                    else if (has_l)
                        dc = (sl + 2) >> 2;
                } else if (qx == 1) {  // top-right quadrant
                    if (has_t)
                        dc = (st + 2) >> 2;
                    else if (has_l)
                        dc = (sl + 2) >> 2;
                } else {  // bottom-left quadrant
                    if (has_l)
                        dc = (sl + 2) >> 2;
                    else if (has_t)
                        dc = (st + 2) >> 2;
                }
                for (int y = 0; y < 4; y++)
                    memset(dst + (4 * qy + y) * stride + 4 * qx, dc, 4);
            }
        return 0;
    }
    if (mode == 1) {
        if (!has_l)
            return -1;
        for (int y = 0; y < 8; y++)
            memset(dst + y * stride, L(y), 8);
        return 0;
    }
    if (mode == 2) {
        if (!has_t)
            return -1;
        for (int y = 0; y < 8; y++)
            memcpy(dst + y * stride, t, 8);
        return 0;
    }
    if (mode == 3) {
        if ((avail & (AV_TOP | AV_LEFT | AV_TL)) != (AV_TOP | AV_LEFT | AV_TL))
            return -1;
        int h = 0, v = 0;
        // As in the 16x16 plane, i = 3 reaches index -1, the above-left sample, on both edges.
        for (int i = 0; i < 4; i++) {
            h += (i + 1) * (t[4 + i] - t[2 - i]);
            v += (i + 1) * (L(4 + i) - L(2 - i));
        }
        const int b = (34 * h + 32) >> 6, c = (34 * v + 32) >> 6;
        const int a = 16 * (L(7) + t[7]);
        s264_dsp_default().plane8(dst, stride, a, b, c);
    }
    // Also reached for a mode above 3, which leaves the block unchanged and counts as success.
    return 0;
}

namespace {

// Coding order of the 4x4 block in column x, row y: the 8x8 quadrants in raster order, and the
// four blocks inside each likewise. For example (1, 1) is 3, (2, 0) is 4 and (3, 3) is 15.
inline int zidx(int x, int y) { return (y >> 1) * 8 + (x >> 1) * 4 + (y & 1) * 2 + (x & 1); }

// Availability of the 4x4 block (x, y) from the macroblock's.
int blk4_avail(int x, int y, int mb_avail)
{
    int a = 0;
    if (y > 0 || (mb_avail & AV_TOP))
        a |= AV_TOP;
    if (x > 0 || (mb_avail & AV_LEFT))
        a |= AV_LEFT;
    // The above-left sample lies inside this macroblock, in the left one, in the one above or in
    // the diagonal one, depending on which edges the block touches.
    if ((x > 0 && y > 0) || (x == 0 && y > 0 && (mb_avail & AV_LEFT)) || (y == 0 && x > 0 && (mb_avail & AV_TOP)) ||
        (x == 0 && y == 0 && (mb_avail & AV_TL)))
        a |= AV_TL;
    // In the top row the above-right samples belong to the macroblock above, or for the last
    // column to the one above-right. Further down they exist only if that block is coded earlier:
    // (1, 2) has index 9 and its neighbour (2, 1) index 6, so it is available, but (1, 1) has
    // index 3 and (2, 0) index 4, so it is not. In column 3 they would fall in the next
    // macroblock.
    if (y == 0) {
        if (x < 3 ? (mb_avail & AV_TOP) : (mb_avail & AV_TR))
            a |= AV_TR;
    } else if (x < 3 && zidx(x + 1, y - 1) < zidx(x, y)) {
        a |= AV_TR;
    }
    return a;
}

// Availability of Intra 8x8 block k (raster order) from the macroblock's.
int blk8_avail(int k, int av)
{
    const int bx = k & 1, by = k >> 1;
    int a = 0;
    if (by || (av & AV_TOP))
        a |= AV_TOP;
    if (bx || (av & AV_LEFT))
        a |= AV_LEFT;
    if (k == 3 || (k == 0 && (av & AV_TL)) || (k == 1 && (av & AV_TOP)) || (k == 2 && (av & AV_LEFT)))
        a |= AV_TL;
    // Block 2 has block 1 above-right, which is already decoded. Block 3 would need the next
    // macroblock, so it gets no AV_TR.
    if ((k == 0 && (av & AV_TOP)) || (k == 1 && (av & AV_TR)) || k == 2)
        a |= AV_TR;
    return a;
}

}  // namespace

// Narrows the macroblock's availability for intra use. With constrained intra prediction,
// neighbours coded as inter count as missing. Prediction and the mode check both start from this
// mask, which keeps their verdicts the same.
int s264d_intra_avail(const s264d_ctx *c, const s264d_mb *mb)
{
    int a = mb->avail;
    if (c->pps->constrained_intra_pred_flag) {
        const int w = c->mb_w, addr = mb->mb_addr;
        // Bit 15 of mb_info set means intra. Each test below looks at its availability bit first,
        // so the index is not used for a neighbour outside the picture.
        auto inter = [&](int n) { return !(c->mb_info[n] & (1 << 15)); };
        if ((a & AV_TOP) && inter(addr - w))
            a &= ~AV_TOP;
        if ((a & AV_LEFT) && inter(addr - 1))
            a &= ~AV_LEFT;
        if ((a & AV_TL) && inter(addr - w - 1))
            a &= ~AV_TL;
        if ((a & AV_TR) && inter(addr - w + 1))
            a &= ~AV_TR;
    }
    return a;
}

// H.264 predicts intra blocks from samples before deblocking, so the neighbouring macroblocks in
// the picture must be reconstructed but not yet filtered. On -1, blocks predicted before the
// failing one stay written.
int s264d_pred_intra(s264d_ctx *c, s264d_mb *mb)
{
    const frmbuf &f = c->cur_pic->fb;
    const int sy = f.stride_y, sc = f.stride_c;
    uint8_t *y = f.y + 16 * mb->mb_y * sy + 16 * mb->mb_x;
    const int av = s264d_intra_avail(c, mb);
    const uint8_t *modes = c->mb_ipred + 16 * mb->mb_addr;
    if (mb->mb_type == MBT_I16x16) {
        if (s264_ipred_16x16_l(y, sy, mb->ipred_16, av))
            return -1;
        s264_recon(mb->coef_y, 16, y, sy, 16);
    } else if (mb->mb_type == MBT_I8x8) {
        // Prediction and residual must alternate block by block, since later blocks read the
        // finished samples of earlier ones. The mode of 8x8 block k is entry 4k of the sixteen,
        // and its residual starts 8 rows of 16 coefficients (128) further on for the lower pair.
        for (int k = 0; k < 4; k++) {
            const int bx = k & 1, by = k >> 1;
            uint8_t *d = y + 8 * by * sy + 8 * bx;
            if (s264_ipred_8x8_l(d, sy, modes[4 * k], blk8_avail(k, av)))
                return -1;
            if (mb->cbp_luma & (1 << k))
                s264_recon(mb->coef_y + by * 128 + bx * 8, 16, d, sy, 8);
        }
    } else {
        for (int n = 0; n < 16; n++) {
            // Turns coding order n into column and row. modes is indexed in coding order, but
            // nz_mask and coef_y are in raster order: n = 4 gives bx = 2, by = 0, so it tests bit
            // 2 and reads from coef_y + 8.
            const int bx = ((n >> 2) & 1) * 2 + (n & 1), by = ((n >> 3) & 1) * 2 + ((n >> 1) & 1);
            uint8_t *d = y + 4 * by * sy + 4 * bx;
            if (s264_ipred_4x4_l(d, sy, modes[n], blk4_avail(bx, by, av)))
                return -1;
            if (mb->nz_mask & (1u << (4 * by + bx)))
                s264_recon(mb->coef_y + by * 64 + bx * 4, 16, d, sy, 4);
        }
    }
    uint8_t *cp[2] = {f.cb + 8 * mb->mb_y * sc + 8 * mb->mb_x, f.cr + 8 * mb->mb_y * sc + 8 * mb->mb_x};
    const int16_t *res[2] = {mb->coef_cb, mb->coef_cr};
    for (int p = 0; p < 2; p++) {
        if (s264_ipred_8x8_c(cp[p], sc, mb->ipred_c, av))
            return -1;
        // One flag covers both planes, so Cb and Cr residuals are added or skipped together.
        if (mb->cbp_chroma)
            s264_recon(res[p], 8, cp[p], sc, 8);
    }
    return 0;
}

// Availability of Intra 4x4 block (x, y) from the macroblock's; the
// encoder's intra analysis uses the same rule.
int s264_blk4_avail(int x, int y, int mb_avail) { return blk4_avail(x, y, mb_avail); }

// The modes the kernels above refuse: a mode that needs a neighbour the
// macroblock does not have. Checked when the macroblock is parsed, so a
// slice stops at the same macroblock whichever thread reconstructs it.
bool s264d_intra_modes_ok(const s264d_ctx *c, const s264d_mb *mb)
{
    // The conditions below must mirror the return values of the kernels: a stricter test would
    // stop a slice that can be reconstructed, and a looser one would let s264d_pred_intra fail
    // later.
    const int av = s264d_intra_avail(c, mb);
    const uint8_t *modes = c->mb_ipred + 16 * mb->mb_addr;
    if (mb->mb_type == MBT_I16x16) {
        const int m = mb->ipred_16;
        // Values above 3 are treated as vertical, as in s264_ipred_16x16_l, and so need the row
        // above.
        if ((m == 1 && !(av & AV_LEFT)) || (m == 3 && (av & (AV_TOP | AV_LEFT | AV_TL)) != (AV_TOP | AV_LEFT | AV_TL)) ||
            ((m == 0 || m > 3) && !(av & AV_TOP)))
            return false;
    } else if (mb->mb_type == MBT_I8x8) {
        for (int k = 0; k < 4; k++)
            if (modes[4 * k] > 8 || !needs_ok(modes[4 * k], blk8_avail(k, av)))
                return false;
    } else {
        for (int n = 0; n < 16; n++) {
            const int bx = ((n >> 2) & 1) * 2 + (n & 1), by = ((n >> 3) & 1) * 2 + ((n >> 1) & 1);
            // Modes above 8 pass here because s264_ipred_4x4_l accepts them without predicting.
            if (modes[n] <= 8 && !needs_ok(modes[n], blk4_avail(bx, by, av)))
                return false;
        }
    }
    // Chroma DC and values above 3 need no neighbour and pass.
    const int m = mb->ipred_c;
    return !((m == 1 && !(av & AV_LEFT)) || (m == 2 && !(av & AV_TOP)) ||
             (m == 3 && (av & (AV_TOP | AV_LEFT | AV_TL)) != (AV_TOP | AV_LEFT | AV_TL)));
}
