/* Step helpers of the bilinear resampler shared with the combined
 * resize paths (library-internal). */
#ifndef SIMGP_RSZ_INTERNAL_H
#define SIMGP_RSZ_INTERNAL_H

#include <cstdint>

extern "C" {
/* Packed steps (step << 3 | shift) of each direction. */
void simgp_rsz_csc_step(int sw, int sh, int dw, int dh, int *xparam, int *yparam);
/* Weighted sum of p, p + dx, p + dy, p + dx + dy (p = src + pos) with the
 * four weights at weights + weight_offset, >> 6, low 8 bits. */
int simgp_rsz_bilinear_tap(const uint8_t *src, const uint8_t *weights, int pos,
                           int weight_offset, int dx, int dy);
}

namespace simgp {
/* simgp_rsz_8b_org with the right or lower neighbour taken from the
 * sample itself (a one-column or one-row source, whose neighbour weight
 * is always 0). */
void rsz_8b_org(const uint8_t *src, int ss, int w, int h, int ds, uint8_t *dst, int xparam,
                int yparam, bool one_col, bool one_row);
} // namespace simgp

#endif
