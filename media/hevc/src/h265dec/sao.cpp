// SAO per CTB (H.265 8.7.3): reads the deblocked current picture, writes
// the SAO picture. The simple path filters one whole CTB whose neighbours
// are all deblocked; the full path runs right after a CTB's deblocking and
// filters the window that is final by then, lagging 10 columns and 6 rows
// (chroma 6 and 4) behind the CTB's right and bottom edges.
#include "srn_internal.h"

namespace {

inline uint8_t clip1(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// The boundary between CTBs a and b (raster addresses) is blocked for SAO.
bool blockedPair(const RuxaH265DecState *st, uint32_t a, uint32_t b)
{
    const RuxaH265PPS *pps = st->activePps;
    const uint32_t ta = pps->ctbAddrRsToTs[a], tb = pps->ctbAddrRsToTs[b];
    if (pps->tiles_enabled_flag && !pps->loop_filter_across_tiles_enabled_flag && pps->tileId[ta] != pps->tileId[tb])
        return true;
    uint32_t sa, sb;
    __builtin_memcpy(&sa, st->ctbSaoInfo + 4 * a, 4);
    __builtin_memcpy(&sb, st->ctbSaoInfo + 4 * b, 4);
    return sa != sb && !st->ctbSliceFlags[ta > tb ? a : b];
}

// SAO of the rectangle [x0, x1) x [y0, y1) of component c (its own sample
// units), which lies inside the CTB at column cx, row cy.
void saoRect(RuxaH265DecState *st, int c, int x0, int y0, int x1, int y1, int cx, int cy)
{
    if (x0 >= x1 || y0 >= y1)
        return;
    const RuxaH265SPS *sps = st->activeSps;
    const int sh = c ? 1 : 0;
    const int W = sps->pic_width_in_luma_samples >> sh, H = sps->pic_height_in_luma_samples >> sh;
    const int wCtb = (int)sps->picWidthInCtbsY, hCtb = (int)sps->picHeightInCtbsY;
    const int ctb = (1 << sps->ctbLog2SizeY) >> sh;
    const uint32_t rs = (uint32_t)(cy * wCtb + cx);
    const RuxaH265SaoParam &p = reinterpret_cast<const RuxaH265SaoParam *>(st->saoParams)[rs];
    const uint8_t *src = st->curPic->planes[c];
    uint8_t *dst = st->saoPic->planes[c];
    const int32_t ss = st->curPic->strides[c], sd = st->saoPic->strides[c];
    const int type = p.SaoTypeIdx[c];
    if (type == 0) {
        for (int y = y0; y < y1; y++)
            st->pfnMemcpy(dst + (ptrdiff_t)y * sd + x0, src + (ptrdiff_t)y * ss + x0, (uint32_t)(x1 - x0));
        return;
    }
    const int32_t *off = p.SaoOffsetVal[c];
    if (type == 1) {
        int table[32] = {0};
        for (int k = 0; k < 4; k++)
            table[(k + p.sao_band_position[c]) & 31] = off[k + 1];
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const int v = src[(ptrdiff_t)y * ss + x];
                dst[(ptrdiff_t)y * sd + x] = clip1(v + table[v >> 3]);
            }
        return;
    }
    // blocked[dy + 1][dx + 1]: the neighbouring CTB is absent or filtered apart.
    bool blocked[3][3];
    for (int dy = -1; dy <= 1; dy++)
        for (int dx = -1; dx <= 1; dx++) {
            const int nx = cx + dx, ny = cy + dy;
            blocked[dy + 1][dx + 1] = (dx || dy) && (nx < 0 || ny < 0 || nx >= wCtb || ny >= hCtb ||
                                                     blockedPair(st, rs, (uint32_t)(ny * wCtb + nx)));
        }
    static constexpr int kDx[4][2] = {{-1, 1}, {0, 0}, {-1, 1}, {1, -1}};
    static constexpr int kDy[4][2] = {{0, 0}, {-1, 1}, {-1, 1}, {-1, 1}};
    const int eo = p.sao_eo_class[c] & 3;
    const int bx0 = cx * ctb, by0 = cy * ctb;
    static constexpr int kEdgeIdx[5] = {1, 2, 0, 3, 4};
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            const int v = src[(ptrdiff_t)y * ss + x];
            int e = 0;
            bool skip = false;
            for (int k = 0; k < 2 && !skip; k++) {
                const int nx = x + kDx[eo][k], ny = y + kDy[eo][k];
                if (nx < 0 || ny < 0 || nx >= W || ny >= H) {
                    skip = true;
                    break;
                }
                const int gx = nx < bx0 ? 0 : nx >= bx0 + ctb ? 2 : 1;
                const int gy = ny < by0 ? 0 : ny >= by0 + ctb ? 2 : 1;
                if (blocked[gy][gx]) {
                    skip = true;
                    break;
                }
                const int n = src[(ptrdiff_t)ny * ss + nx];
                e += (v > n) - (v < n);
            }
            dst[(ptrdiff_t)y * sd + x] = skip ? (uint8_t)v : clip1(v + off[kEdgeIdx[e + 2]]);
        }
}

// SAO of [x0, x1) x [y0, y1) of component c, split by the CTBs it covers.
void saoArea(RuxaH265DecState *st, int c, int x0, int y0, int x1, int y1)
{
    const int sh = c ? 1 : 0;
    const int ctbLog2 = st->activeSps->ctbLog2SizeY - sh;
    for (int ty = y0; ty < y1;) {
        const int cy = ty >> ctbLog2, ey = ((cy + 1) << ctbLog2) < y1 ? (cy + 1) << ctbLog2 : y1;
        for (int tx = x0; tx < x1;) {
            const int cx = tx >> ctbLog2, ex = ((cx + 1) << ctbLog2) < x1 ? (cx + 1) << ctbLog2 : x1;
            saoRect(st, c, tx, ty, ex, ey, cx, cy);
            tx = ex;
        }
        ty = ey;
    }
}

} // namespace

void appiSaoFilterCTBSimple_H265Dec(RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int ctb = 1 << sps->ctbLog2SizeY;
    const int xEnd = x + ctb < sps->pic_width_in_luma_samples ? x + ctb : sps->pic_width_in_luma_samples;
    const int yEnd = y + ctb < sps->pic_height_in_luma_samples ? y + ctb : sps->pic_height_in_luma_samples;
    for (int c = 0; c < 3; c++) {
        const int sh = c ? 1 : 0;
        saoRect(st, c, x >> sh, y >> sh, xEnd >> sh, yEnd >> sh, x >> sps->ctbLog2SizeY, y >> sps->ctbLog2SizeY);
    }
}

void appiSaoFilterCTB_H265Dec(RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int W = sps->pic_width_in_luma_samples, H = sps->pic_height_in_luma_samples;
    const int ctb = 1 << sps->ctbLog2SizeY;
    const int xEnd = x + ctb, yEnd = y + ctb;
    for (int c = 0; c < 3; c++) {
        const int sh = c ? 1 : 0;
        const int lagX = c ? 6 : 10, lagY = c ? 4 : 6;
        const int x0 = x > 0 ? (x >> sh) - lagX : 0, y0 = y > 0 ? (y >> sh) - lagY : 0;
        const int x1 = xEnd >= W ? W >> sh : (xEnd >> sh) - lagX;
        const int y1 = yEnd >= H ? H >> sh : (yEnd >> sh) - lagY;
        saoArea(st, c, x0, y0, x1, y1);
    }
}
