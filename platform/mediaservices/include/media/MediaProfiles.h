// The platform's encoder and camcorder profiles, read once from
// "/etc/media_profiles" (under PLATFORM_ROOT). One value a line:
//   video.ENCODER.NAME=N      e.g. video.2.enc.vid.bps.max=2000000
//   audio.ENCODER.NAME=N      e.g. audio.1.enc.aud.hz.min=8000
//   camcorder.CAMERA.NAME=N   e.g. camcorder.0.vid.fps=30, camcorder.0.startOffsetMs=700
// ENCODER is the recorder's encoder id (video_encoder, audio_encoder),
// CAMERA a camera id, N a 32-bit integer. '#' starts a comment; other
// malformed lines are skipped with a warning. A value the file does not
// give reads as -1.
#ifndef MEDIA_MEDIAPROFILES_H
#define MEDIA_MEDIAPROFILES_H

#include <media/mediarecorder.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#define MEDIASERVICES_API __attribute__((visibility("default")))

namespace android {

enum camcorder_quality {
    CAMCORDER_QUALITY_LOW = 0,
    CAMCORDER_QUALITY_HIGH = 1,
};

class MEDIASERVICES_API MediaProfiles {
public:
    // The process's profiles, read from the file on first use (an absent
    // or unreadable file gives empty profiles); never freed.
    static MediaProfiles *getInstance();
    // Profiles from text in the file's form (tests, tools).
    static MediaProfiles *createFromText(const std::string &text);

    int getVideoEncoderParamByName(const char *name, video_encoder codec) const;
    int getAudioEncoderParamByName(const char *name, audio_encoder codec) const;
    // The file holds one camcorder profile per camera, taken as quality 0
    // (low); other qualities read -1.
    int getCamcorderProfileParamByName(const char *name, int cameraId, camcorder_quality quality) const;
    // "startOffsetMs" of the camera's camcorder profile, -1 when absent.
    int getStartTimeOffsetMs(int cameraId) const;

    // Lines skipped as malformed.
    int skippedLines() const { return mSkipped; }

private:
    MediaProfiles() = default;
    void parse(const std::string &text);
    int find(const char *kind, int id, const char *name) const;

    std::map<std::tuple<std::string, int, std::string>, int> mValues;
    int mSkipped = 0;
};

}  // namespace android

#endif
