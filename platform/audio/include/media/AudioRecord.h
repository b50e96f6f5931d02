// Capture device of the platform: 16-bit mono PCM read through
// obtainBuffer/releaseBuffer. This stand-in is paced by the platform
// clock (<platform/clock.h>): one period of rate/50 frames becomes
// readable every 20 ms after start, taken from the capture source that
// <platform/audio_sim.h> configures.
#ifndef MEDIA_AUDIORECORD_H
#define MEDIA_AUDIORECORD_H

#include <platform/audio_sim.h>
#include <system/audio.h>
#include <utils/Errors.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#define PLATFORM_AUDIO_API __attribute__((visibility("default")))

namespace android {

class PLATFORM_AUDIO_API AudioRecord : public RefBase {
public:
    enum transfer_type {
        TRANSFER_DEFAULT,
        TRANSFER_CALLBACK,
        TRANSFER_OBTAIN,
        TRANSFER_SYNC,
    };
    typedef void (*callback_t)(int event, void *user, void *info);

    // A span of the device buffer: frameCount frames (size bytes) at raw.
    struct Buffer {
        size_t frameCount;
        size_t size;
        union {
            void *raw;
            int16_t *i16;
            int8_t *i8;
        };
    };
    // One wait period of obtainBuffer's waitCount, in milliseconds.
    static const int32_t WAIT_PERIOD_MS = 10;

    static status_t getMinFrameCount(size_t *frameCount, uint32_t sampleRate,
                                     audio_format_t format, audio_channel_mask_t channelMask);

    AudioRecord();

    status_t set(audio_source_t inputSource, uint32_t sampleRate, audio_format_t format,
                 audio_channel_mask_t channelMask, size_t frameCount = 0,
                 callback_t cbf = nullptr, void *user = nullptr,
                 uint32_t notificationFrames = 0, bool threadCanCallJava = false,
                 int sessionId = 0, transfer_type transferType = TRANSFER_DEFAULT,
                 audio_input_flags_t flags = AUDIO_INPUT_FLAG_NONE);
    status_t initCheck() const { return mStatus; }

    status_t start();
    void stop();
    bool stopped() const;

    // waitCount: -1 waits without limit, 0 not at all, n at most n wait
    // periods. Fills *buffer with what is readable (at most the frames
    // asked for); WOULD_BLOCK or TIMED_OUT when nothing came in time.
    status_t obtainBuffer(Buffer *buffer, int32_t waitCount);
    void releaseBuffer(Buffer *buffer);

    // Frames lost since the last call (overruns and injected losses).
    uint32_t getInputFramesLost();
    uint32_t latency() const;
    size_t frameSize() const { return 2; }
    size_t frameCount() const { return mFrameCount; }
    uint32_t getSampleRate() const { return mSampleRate; }

    // For test drivers (audio_sim_state).
    platform::AudioDeviceState simState() const;

protected:
    ~AudioRecord() override;

private:
    void catchUp_l();
    int64_t nextPeriodNs_l() const;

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
    size_t mHanded;
    bool mStarted;
    int64_t mStartNs;
    uint64_t mPeriodsCaptured;
    uint32_t mLost;
    int64_t mDeviceUs;  // capture time of the next period, since start
    platform::AudioDeviceState mStats;
};

}  // namespace android

#endif
