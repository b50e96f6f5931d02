// Intra prediction kernels of the table (planar, DC, angular).
#include "dsp.h"
#include <simd/neon.h>

extern "C" {
void ruxasIntraPredPlanar4_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    srnPlanarRef(d, t, l, s, 2);
}
void ruxasIntraPredPlanar8_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    srnPlanarRef(d, t, l, s, 3);
}
void ruxasIntraPredPlanar16_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    srnPlanarRef(d, t, l, s, 4);
}
void ruxasIntraPredPlanar32_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s)
{
    srnPlanarRef(d, t, l, s, 5);
}
void ruxasIntraPredDC_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s, int log2,
                                                int cIdx)
{
    srnDcRef(d, t, l, s, log2, cIdx);
}
void ruxasIntraPredAngular4_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s, int c,
                                                      int m)
{
    srnAngularRef(d, t, l, s, 2, c, m);
}
void ruxasIntraPredAngular8_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s, int c,
                                                      int m)
{
    srnAngularRef(d, t, l, s, 3, c, m);
}
void ruxasIntraPredAngular16_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s,
                                                       int c, int m)
{
    srnAngularRef(d, t, l, s, 4, c, m);
}
void ruxasIntraPredAngular32_8_H265Dec_NEON_Intrinsics(uint8_t *d, const uint8_t *t, const uint8_t *l, int32_t s,
                                                       int c, int m)
{
    srnAngularRef(d, t, l, s, 5, c, m);
}
}
