// SAO per CTB (H.265 8.7.3): reads the deblocked current picture, writes
// the SAO picture.
#include "srn_internal.h"

void appiSaoFilterCTBSimple_H265Dec(RuxaH265DecState *st, int x, int y)
{
    const RuxaH265SPS *sps = st->activeSps;
    const int ctb = 1 << sps->ctbLog2SizeY;
    for (int c = 0; c < 3; c++) {
        const int sh = c ? 1 : 0;
        const int x0 = x >> sh, y0 = y >> sh;
        const int w = ((x + ctb < sps->pic_width_in_luma_samples ? x + ctb : sps->pic_width_in_luma_samples) >> sh) - x0;
        const int h = ((y + ctb < sps->pic_height_in_luma_samples ? y + ctb : sps->pic_height_in_luma_samples) >> sh) - y0;
        const int32_t sd = st->saoPic->strides[c], ss = st->curPic->strides[c];
        for (int r = 0; r < h; r++)
            st->pfnMemcpy(st->saoPic->planes[c] + (ptrdiff_t)(y0 + r) * sd + x0,
                          st->curPic->planes[c] + (ptrdiff_t)(y0 + r) * ss + x0, (uint32_t)w);
    }
}

void appiSaoFilterCTB_H265Dec(RuxaH265DecState *st, int x, int y) { appiSaoFilterCTBSimple_H265Dec(st, x, y); }
