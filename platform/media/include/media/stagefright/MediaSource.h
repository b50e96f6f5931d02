// A stream of media buffers, as the framework reads a track.
#ifndef STAGEFRIGHT_MEDIASOURCE_H
#define STAGEFRIGHT_MEDIASOURCE_H

#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MetaData.h>
#include <utils/RefBase.h>

#include <cstdint>
#include <vector>

#define MEDIA_API __attribute__((visibility("default")))

namespace android {

class MEDIA_API MediaSource : public virtual RefBase {
public:
    MediaSource() = default;

    virtual status_t start(MetaData *params = nullptr) = 0;
    virtual status_t stop() = 0;
    virtual sp<MetaData> getFormat() = 0;

    struct MEDIA_API ReadOptions {
        enum SeekMode {
            SEEK_PREVIOUS_SYNC = 0,
            SEEK_NEXT_SYNC = 1,
            SEEK_CLOSEST_SYNC = 2,
            SEEK_CLOSEST = 3,
        };
        ReadOptions() = default;
        void reset() { seek_ = false; }
        void setSeekTo(int64_t time_us, SeekMode mode = SEEK_CLOSEST_SYNC)
        {
            seek_ = true;
            time_us_ = time_us;
            mode_ = mode;
        }
        void clearSeekTo() { seek_ = false; }
        bool getSeekTo(int64_t *time_us, SeekMode *mode) const
        {
            *time_us = time_us_;
            *mode = mode_;
            return seek_;
        }

    private:
        bool seek_ = false;
        int64_t time_us_ = 0;
        SeekMode mode_ = SEEK_CLOSEST_SYNC;
    };

    // On success *buffer holds one reference the caller releases.
    virtual status_t read(MediaBuffer **buffer, const ReadOptions *options = nullptr) = 0;
    virtual status_t pause();
    virtual status_t resume();
    virtual status_t setBuffers(const std::vector<MediaBuffer *> &buffers);

    // Operations this device's framework adds to every source.
    virtual status_t findLastRenderImage(int64_t time_us);
    virtual int32_t outputPortBufferSize();

protected:
    ~MediaSource() override = default;
};

class MEDIA_API MediaExtractor : public RefBase {
public:
    enum Flags {
        CAN_SEEK_BACKWARD = 1,
        CAN_SEEK_FORWARD = 2,
        CAN_PAUSE = 4,
        CAN_SEEK = 8,
    };

    virtual size_t countTracks() = 0;
    virtual sp<MediaSource> getTrack(size_t index) = 0;
    virtual sp<MetaData> getTrackMetaData(size_t index, uint32_t flags = 0) = 0;
    virtual sp<MetaData> getMetaData();
    virtual uint32_t flags() const;
    virtual char *getDrmTrackInfo(size_t, int *len)
    {
        *len = 0;
        return nullptr;
    }

protected:
    MediaExtractor() = default;
    ~MediaExtractor() override = default;
};

}  // namespace android

namespace velotra {
using android::MediaSource;
}  // namespace velotra

#endif
