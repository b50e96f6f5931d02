/* Scalar forms of the rotation kernels (library-internal). */
#ifndef SIMGP_ROT_REF_H
#define SIMGP_ROT_REF_H

#include <cstdint>

namespace simgp {

/* Moves a w x h plane of esize-byte elements (1, 2 or 3) by rotation
 * code 1 to 5, one element at a time. */
void rot_plane_c(int esize, int mode, const uint8_t *src, int w, int h, int src_stride,
                 int dst_stride, uint8_t *dst);

} // namespace simgp

#endif
