// Library-internal entry points of the VP8 decoder, for its tests.
#ifndef MEDIA_VIDEO_VP8_VP8_INTERNAL_H
#define MEDIA_VIDEO_VP8_VP8_INTERNAL_H

namespace vp8 {

// Cores listed in a possible-CPU file ("0", "0-3", "0,2-5"): the highest
// index plus one (uncapped); 1 when the file cannot be read or holds no
// digit.
int possible_cpu_count(const char *path);

}  // namespace vp8

#endif
