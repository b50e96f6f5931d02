// The platform's audio system calls: the master volume, an in-process
// value (the device's mixer is not here).
#ifndef MEDIA_AUDIOSYSTEM_H
#define MEDIA_AUDIOSYSTEM_H

#include <utils/Errors.h>

namespace android {

class __attribute__((visibility("default"))) AudioSystem {
public:
    // Any finite value is kept; NaN or an infinity gives BAD_VALUE and
    // keeps the old one. The volume starts at 1.0.
    static status_t setMasterVolume(float value);
    static status_t getMasterVolume(float *volume);
};

}  // namespace android

#endif
