// Scalar references of the VC-1 thumbnail kernels.
#include "svc1t_dsp.h"

namespace {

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
        r1 = 7 - r1;
        r2 = 7 - r2;
    }
}

void dequant_c(int16_t *blk, const int16_t *lv, int32_t scale, int32_t pq, int32_t uniform)
{
    for (int k = 1; k < 64; ++k) {
        if (!lv[k]) {
            blk[k] = 0;
            continue;
        }
        int32_t v = lv[k] * scale;
        if (!uniform) v += v < 0 ? -pq : pq;
        blk[k] = int16_t(v);
    }
}

const svc1t_dsp kRef = {overlap_hor_c, dequant_c};

} // namespace

extern "C" const svc1t_dsp *svc1t_dsp_ref(void) { return &kRef; }
