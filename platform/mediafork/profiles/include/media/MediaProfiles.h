// The platform's media profiles: encoder limits by name ("enc.aud.bps.min"
// ...), camcorder profiles and the camera start-time offset. Values are
// the built-in table; -1 where a value is not known.
#ifndef MEDIA_MEDIAPROFILES_H
#define MEDIA_MEDIAPROFILES_H

#include <media/mediarecorder.h>

#define MEDIAFORK_API __attribute__((visibility("default")))

namespace android {

enum camcorder_quality {
    CAMCORDER_QUALITY_LOW = 0,
    CAMCORDER_QUALITY_HIGH = 1,
};

class MEDIAFORK_API MediaProfiles {
public:
    static MediaProfiles *getInstance();
    int getAudioEncoderParamByName(const char *name, audio_encoder codec) const;
    int getVideoEncoderParamByName(const char *name, video_encoder codec) const;
    int getCamcorderProfileParamByName(const char *name, int cameraId, camcorder_quality quality) const;
    int getStartTimeOffsetMs(int cameraId) const;

private:
    MediaProfiles() = default;
};

}  // namespace android

#endif
