// Playback device of the platform: 16-bit mono PCM written through
// obtainBuffer/releaseBuffer. This stand-in is paced by the platform
// clock: every 20 ms after start the device plays one period of rate/50
// frames from its buffer (zeros where the buffer ran dry) and hands it,
// with its clock time, to the sink that <platform/audio_sim.h> sets.
#ifndef MEDIA_AUDIOTRACK_H
#define MEDIA_AUDIOTRACK_H

#include <platform/audio_sim.h>
#include <system/audio.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#define PLATFORM_AUDIO_API __attribute__((visibility("default")))

namespace platform {
class AudioSink;
}

namespace android {

// Shared memory of a static track (never used by the voice path).
class IMemory : public RefBase {};

class PLATFORM_AUDIO_API AudioTrack : public RefBase {
public:
    enum transfer_type {
        TRANSFER_DEFAULT,
        TRANSFER_CALLBACK,
        TRANSFER_OBTAIN,
        TRANSFER_SYNC,
        TRANSFER_SHARED,
    };
    typedef void (*callback_t)(int event, void *user, void *info);

    struct Buffer {
        size_t frameCount;
        size_t size;
        union {
            void *raw;
            int16_t *i16;
            int8_t *i8;
        };
    };
    static const int32_t WAIT_PERIOD_MS = 10;

    static status_t getMinFrameCount(size_t *frameCount, audio_stream_type_t streamType,
                                     uint32_t sampleRate);

    AudioTrack();

    status_t set(audio_stream_type_t streamType, uint32_t sampleRate, audio_format_t format,
                 audio_channel_mask_t channelMask, size_t frameCount = 0,
                 audio_output_flags_t flags = AUDIO_OUTPUT_FLAG_NONE, callback_t cbf = nullptr,
                 void *user = nullptr, uint32_t notificationFrames = 0,
                 const sp<IMemory> &sharedBuffer = nullptr, bool threadCanCallJava = false,
                 int sessionId = 0, transfer_type transferType = TRANSFER_DEFAULT,
                 const audio_offload_info_t *offloadInfo = nullptr, int uid = -1,
                 pid_t pid = -1);
    status_t initCheck() const { return mStatus; }

    status_t start();
    void stop();
    bool stopped() const;

    // Free room of the device buffer (at most the frames asked for);
    // waitCount as AudioRecord's.
    status_t obtainBuffer(Buffer *buffer, int32_t waitCount, size_t *nonContig = nullptr);
    void releaseBuffer(const Buffer *buffer);

    uint32_t latency() const;
    size_t frameSize() const { return 2; }
    size_t frameCount() const { return mFrameCount; }

    // For test drivers (audio_sim_state).
    platform::AudioDeviceState simState() const;

protected:
    ~AudioTrack() override;

private:
    void catchUp_l();

    mutable Mutex mLock;
    Condition mCond;
    status_t mStatus;
    uint32_t mSampleRate;
    size_t mFrameCount;
    size_t mPeriodFrames;
    std::vector<int16_t> mRing;
    std::vector<int16_t> mPeriod;
    size_t mReadPos;
    size_t mFilled;
    bool mStarted;
    int64_t mStartNs;
    uint64_t mPeriodsPlayed;
    std::shared_ptr<platform::AudioSink> mSink;
    platform::AudioDeviceState mStats;
};

}  // namespace android

#endif
