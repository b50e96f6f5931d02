// Error concealment of a picture whose last slices never came: the
// macroblocks not decoded (and the 99 before the first loss, whose data
// is not trusted) are copied from the first reference of list 0, or,
// without one, repeat the row of samples above them.
#include <string.h>

#include "s264d_int.h"

void s264d_ec_pic(s264d_ctx *c)
{
    const int n = c->mb_count;
    if (n == 0 || !c->cur_pic)
        return;
    const uint32_t decoded = 1u << 30;
    auto info = [&](int i) -> uint32_t & { return reinterpret_cast<uint32_t &>(c->mb_info[i]); };
    if (info(0) & decoded) {
        int first = 0;
        while (first < n && (info(first) & decoded))
            first++;
        for (int i = first - 99 < 0 ? 0 : first - 99; i < first; i++)
            info(i) &= ~decoded;
    }
    const frmbuf &f = c->cur_pic->fb;
    const s264_picbuf *ref = c->ref_list[0][0];
    if (ref == c->cur_pic)
        ref = nullptr;
    for (int i = 0; i < n; i++) {
        if (info(i) & decoded)
            continue;
        const int mx = i % c->mb_w, my = i / c->mb_w;
        uint8_t *y = f.y + 16 * my * f.stride_y + 16 * mx;
        uint8_t *cb = f.cb + 8 * my * f.stride_c + 8 * mx;
        uint8_t *cr = f.cr + 8 * my * f.stride_c + 8 * mx;
        if (ref) {
            const frmbuf &r = ref->fb;
            const uint8_t *ry = r.y + 16 * my * r.stride_y + 16 * mx;
            const uint8_t *rcb = r.cb + 8 * my * r.stride_c + 8 * mx;
            const uint8_t *rcr = r.cr + 8 * my * r.stride_c + 8 * mx;
            for (int k = 0; k < 16; k++)
                memcpy(y + k * f.stride_y, ry + k * r.stride_y, 16);
            for (int k = 0; k < 8; k++) {
                memcpy(cb + k * f.stride_c, rcb + k * r.stride_c, 8);
                memcpy(cr + k * f.stride_c, rcr + k * r.stride_c, 8);
            }
        } else {
            // Row -1 of the top macroblock row lies in the picture's border.
            for (int k = 0; k < 16; k++)
                memcpy(y + k * f.stride_y, y - f.stride_y, 16);
            for (int k = 0; k < 8; k++) {
                memcpy(cb + k * f.stride_c, cb - f.stride_c, 8);
                memcpy(cr + k * f.stride_c, cr - f.stride_c, 8);
            }
        }
        info(i) = (info(i) | 0x80000000u) & ~decoded;
    }
}
