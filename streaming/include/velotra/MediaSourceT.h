// Base of the engine's direct codecs: the media framework's source plus
// block reads and a configuration call. The base versions of the three
// additions must never run (they end the process).
#ifndef VELOTRA_MEDIASOURCET_H
#define VELOTRA_MEDIASOURCET_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <velotra/MediaBufferWrapper.h>

namespace velotra {

class MediaSourceT : public android::MediaSource {
public:
    MediaSourceT() = default;

    android::status_t pause() override;
    android::status_t resume() override;
    android::status_t setBuffers(const std::vector<android::MediaBuffer *> &buffers) override;

    virtual android::status_t readBlock(android::MediaBuffer **out, int64_t timeoutUs);
    virtual android::status_t readVecBlock(MediaBufferVec &out, int64_t timeoutUs);
    virtual android::status_t setConfig(android::MetaData *meta);

protected:
    ~MediaSourceT() override = default;
};

}  // namespace velotra

#endif
