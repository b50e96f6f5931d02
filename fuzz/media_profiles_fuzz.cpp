// The media profiles reader over arbitrary text.
#include <media/MediaProfiles.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::unique_ptr<android::MediaProfiles> p(
        android::MediaProfiles::createFromText(std::string(reinterpret_cast<const char *>(data), size)));
    p->getVideoEncoderParamByName("enc.vid.bps.min", android::VIDEO_ENCODER_H264);
    p->getAudioEncoderParamByName("enc.aud.hz.max", android::AUDIO_ENCODER_AMR_NB);
    p->getCamcorderProfileParamByName("vid.fps", 0, android::CAMCORDER_QUALITY_LOW);
    p->getStartTimeOffsetMs(1);
    return 0;
}
