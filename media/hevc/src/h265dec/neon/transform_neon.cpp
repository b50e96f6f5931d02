// Inverse transform and add kernels of the table.
#include "dsp.h"
#include <simd/neon.h>

extern "C" {
void ruxasTransAdd4Luma_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s)
{
    srnTransAdd4LumaRef(d, c, s);
}
void ruxasTransAdd4_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    srnTransAddRef(d, c, s, 2, dc);
}
void ruxasTransAdd8_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    srnTransAddRef(d, c, s, 3, dc);
}
void ruxasTransAdd16_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    srnTransAddRef(d, c, s, 4, dc);
}
void ruxasTransAdd32_8_H265Dec_NEON_Intrinsics(uint8_t *d, const int16_t *c, int32_t s, int dc)
{
    srnTransAddRef(d, c, s, 5, dc);
}
}
