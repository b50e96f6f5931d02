// SAO per CTB (H.265 8.7.3): reads the deblocked current picture, writes
// the SAO picture, through the kernel table. The simple path filters one
// whole CTB whose neighbours are all deblocked (slots 58-60); the full path
// runs right after a CTB's deblocking, copies the window that is final by
// then and filters four regions lagging 10 columns and 6 rows (chroma 6
// and 4) behind the CTB's right and bottom edges (slots 61-68).
#include "dsp.h"
#include "srn_internal.h"

namespace {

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

} // namespace

void appiSaoFilterCTBSimple_H265Dec(RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int W = sps->pic_width_in_luma_samples, H = sps->pic_height_in_luma_samples;
    const int ctb = 1 << sps->ctbLog2SizeY;
    const int wCtb = (int)sps->picWidthInCtbsY, hCtb = (int)sps->picHeightInCtbsY;
    const int cx = x >> sps->ctbLog2SizeY, cy = y >> sps->ctbLog2SizeY;
    const uint32_t rs = (uint32_t)(cy * wCtb + cx);
    const RuxaH265SaoParam &p = reinterpret_cast<const RuxaH265SaoParam *>(st->saoParams)[rs];
    // Blocked neighbours: 0 left, 1 above, 2 right, 3 below, 4 above-left,
    // 5 above-right, 6 below-right, 7 below-left (absent CTBs count as
    // blocked). A corner sample's class neighbour lies in the corner CTB,
    // whatever its two sides are: the corner words decide it.
    int32_t blocked[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (p.SaoTypeIdx[0] == 2 || p.SaoTypeIdx[1] == 2) {
        const uint32_t w = (uint32_t)wCtb;
        const bool l = cx == 0, a = cy == 0, r = cx == wCtb - 1, b = cy == hCtb - 1;
        blocked[0] = l || blockedPair(st, rs, rs - 1);
        blocked[1] = a || blockedPair(st, rs, rs - w);
        blocked[2] = r || blockedPair(st, rs, rs + 1);
        blocked[3] = b || blockedPair(st, rs, rs + w);
        blocked[4] = l || a || blockedPair(st, rs, rs - w - 1);
        blocked[5] = r || a || blockedPair(st, rs, rs - w + 1);
        blocked[6] = r || b || blockedPair(st, rs, rs + w + 1);
        blocked[7] = l || b || blockedPair(st, rs, rs + w - 1);
    }
    const int w = (x + ctb < W ? ctb : W - x), h = (y + ctb < H ? ctb : H - y);
    const RuxaH265DspTable &dsp = st->dsp;
    for (int c = 0; c < 3; c++) {
        const int sh = c ? 1 : 0;
        const uint8_t *src = st->curPic->planes[c] + (ptrdiff_t)(y >> sh) * st->curPic->strides[c] + (x >> sh);
        uint8_t *dst = st->saoPic->planes[c] + (ptrdiff_t)(y >> sh) * st->saoPic->strides[c] + (x >> sh);
        const int32_t ss = st->curPic->strides[c], sd = st->saoPic->strides[c];
        switch (p.SaoTypeIdx[c]) {
        case 1:
            ((SrnSaoBandFn)dsp.slot[kSlotSaoBand])(dst, src, sd, ss, &p.SaoOffsetVal[c][1], p.sao_band_position[c],
                                                   w >> sh, h >> sh);
            break;
        case 2:
            ((SrnSaoEdgeFn)dsp.slot[kSlotSaoEdge])(dst, src, sd, ss, p.SaoOffsetVal[c], p.sao_eo_class[c], w >> sh,
                                                   h >> sh, blocked);
            break;
        default:
            ((SrnSaoCopyFn)dsp.slot[kSlotSaoCopy])(dst, src, sd, ss, w >> sh, h >> sh);
            break;
        }
    }
}

void appiSaoFilterCTB_H265Dec(RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int W = sps->pic_width_in_luma_samples, H = sps->pic_height_in_luma_samples;
    const int ctb = 1 << sps->ctbLog2SizeY;
    const int wCtb = (int)sps->picWidthInCtbsY, hCtb = (int)sps->picHeightInCtbsY;
    const int cx = x >> sps->ctbLog2SizeY, cy = y >> sps->ctbLog2SizeY;
    const uint32_t rs = (uint32_t)(cy * wCtb + cx), w = (uint32_t)wCtb;
    const RuxaH265SaoParam *params = reinterpret_cast<const RuxaH265SaoParam *>(st->saoParams);
    // Regions: current (kind 0), above (1), left (2), above-left (3), each
    // with the record of the CTB that owns it.
    const bool hasLeft = cx > 0, hasAbove = cy > 0;
    const RuxaH265SaoParam *owner[4] = {&params[rs], hasAbove ? &params[rs - w] : nullptr,
                                        hasLeft ? &params[rs - 1] : nullptr,
                                        hasLeft && hasAbove ? &params[rs - w - 1] : nullptr};
    // Junction flags of the 2 x 2 CTBs around the current CTB's corner.
    const uint8_t vCur = hasLeft && blockedPair(st, rs, rs - 1);
    const uint8_t hCur = hasAbove && blockedPair(st, rs, rs - w);
    const bool corner = hasLeft && hasAbove;
    const uint8_t vAbove = corner && blockedPair(st, rs - w, rs - w - 1);
    const uint8_t hLeft = corner && blockedPair(st, rs - 1, rs - w - 1);
    const uint8_t dMain = corner && blockedPair(st, rs, rs - w - 1);
    const uint8_t dAnti = corner && blockedPair(st, rs - w, rs - 1);
    const uint8_t junction[4][3] = {{vCur, hCur, dMain}, {vAbove, hCur, dAnti}, {vCur, hLeft, dAnti},
                                    {vAbove, hLeft, dMain}};
    const int32_t pictureEdge[4] = {cx == 0, cy == 0, cx == wCtb - 1, cy == hCtb - 1};
    const int xEnd = x + ctb < W ? x + ctb : W, yEnd = y + ctb < H ? y + ctb : H;
    const RuxaH265DspTable &dsp = st->dsp;
    for (int c = 0; c < 3; c++) {
        const int sh = c ? 1 : 0;
        const uint8_t *srcPlane = st->curPic->planes[c];
        uint8_t *dstPlane = st->saoPic->planes[c];
        const int32_t ss = st->curPic->strides[c], sd = st->saoPic->strides[c];
        // The deblocked window, 8 columns and 4 rows (chroma 4 and 2) up and
        // left, reaching the picture's right and bottom edges.
        const int x0 = x > 0 ? (x >> sh) - (8 >> sh) : 0, y0 = y > 0 ? (y >> sh) - (4 >> sh) : 0;
        const int x1 = xEnd >= W ? W >> sh : (xEnd >> sh) - (8 >> sh);
        const int y1 = yEnd >= H ? H >> sh : (yEnd >> sh) - (4 >> sh);
        for (int yy = y0; yy < y1; yy++)
            st->pfnMemcpy(dstPlane + (ptrdiff_t)yy * sd + x0, srcPlane + (ptrdiff_t)yy * ss + x0, (uint32_t)(x1 - x0));
        const uint8_t *src = srcPlane + (ptrdiff_t)(y >> sh) * ss + (x >> sh);
        uint8_t *dst = dstPlane + (ptrdiff_t)(y >> sh) * sd + (x >> sh);
        const int cw = (xEnd - x) >> sh, ch = (yEnd - y) >> sh;
        for (int kind = 0; kind < 4; kind++) {
            const RuxaH265SaoParam *p = owner[kind];
            if (!p)
                continue;
            if (p->SaoTypeIdx[c] == 1)
                ((SrnSaoBandRegionFn)dsp.slot[kSlotSaoBandRegion + kind])(dst, src, sd, ss, p, pictureEdge, cw, ch, c);
            else if (p->SaoTypeIdx[c] == 2)
                ((SrnSaoEdgeRegionFn)dsp.slot[kSlotSaoEdgeRegion + kind])(dst, src, sd, ss, p, pictureEdge, cw, ch, c,
                                                                          junction[kind][0], junction[kind][1],
                                                                          junction[kind][2]);
        }
    }
}
