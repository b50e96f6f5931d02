// Small helpers over codec headers.
#ifndef STAGEFRIGHT_AVC_UTILS_H
#define STAGEFRIGHT_AVC_UTILS_H

#include <cstddef>
#include <cstdint>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

// Name of an H.264 profile_idc ("Baseline", "Main", ...; "Unknown").
MEDIA_API const char *AVCProfileToString(uint8_t profile);

// Number of global-motion-compensation warping points that the first
// MPEG-4 Part 2 video object layer header in data declares: 0 when the
// layer does not use GMC, -1 when no header is found or it is cut short.
MEDIA_API int ParseMPEG4GMCWarpPoint(const uint8_t *data, size_t size);

}  // namespace android

namespace velotra {
using android::AVCProfileToString;
using android::ParseMPEG4GMCWarpPoint;
}  // namespace velotra

#endif
