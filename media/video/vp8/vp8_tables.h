// Data tables of the VP8 decoder (RFC 6386).
#ifndef MEDIA_VIDEO_VP8_VP8_TABLES_H
#define MEDIA_VIDEO_VP8_VP8_TABLES_H

#include <stdint.h>

namespace vp8 {

extern const uint8_t kDefaultCoefProbs[1056];  // [4][8][3][11]
extern const uint8_t kCoefUpdateProbs[1056];
extern const uint8_t kKfBmodeProbs[900];        // [above][left][9]
extern const int16_t kDcQ[128];
extern const int16_t kAcQ[128];

}  // namespace vp8

#endif
