// Jitter buffer of H.264 and H.263 video: buffers ordered by sequence
// number, the buffers of one frame joined by the depacketiser's callback,
// parameter sets handed out ahead of their frames, delivery paced on the
// frame time stamps, depth adapted in steps of one playtime by moving the
// clock; every frame newer than the last one handed out goes out.
#ifndef VELOTRA_JITTERVIDEO_H
#define VELOTRA_JITTERVIDEO_H

#include <velotra/JitterBuffer.h>

namespace velotra {

extern const uint32_t kVideoCostThreshold[6];

class JitterVideo : public JitterBuffer {
public:
    JitterVideo(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                const android::sp<android::AMessage> &notify, uint32_t playtime);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::status_t pause() override { return stop(); }
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **out, const ReadOptions *options = nullptr) override;
    android::status_t queueFrame(MediaBufferVec &frames) override;
    uint64_t getRemain() override;

    // Test views.
    uint32_t level() { android::Mutex::Autolock l(mLock); return mLevel; }
    uint64_t nextTimeStamp() { android::Mutex::Autolock l(mLock); return mNextTimeStamp; }
    bool inResetState() { android::Mutex::Autolock l(mLock); return isResetState; }
    size_t listed() { android::Mutex::Autolock l(mLock); return mFramesReceived.size(); }
    size_t specialListed() { android::Mutex::Autolock l(mLock); return mSpecialFrames.size(); }
    uint32_t keyFramesSent() { android::Mutex::Autolock l(mLock); return mIFrameSend; }
    int32_t unitsPerMs() { android::Mutex::Autolock l(mLock); return mUnitsPerMs; }
    // Buffers dropped for coming after their frame (or a later one) went out.
    uint32_t lateCount() { android::Mutex::Autolock l(mLock); return mLateCount; }
    // Milliseconds until a frame of ts is due (negative: overdue).
    int32_t msBeforeDue(uint64_t ts)
    {
        android::Mutex::Autolock l(mLock);
        return int32_t(mBaseTimeMs + uint32_t(dueMs(ts)) - nowMs());
    }

    // Buffers listed at most: a sender cannot grow the list without bound.
    static const size_t kMaxListed = 1024;

protected:
    ~JitterVideo() override;

private:
    typedef ListT<MediaBufferWrapper *> List;
    // keepListed: a stall; the listed buffers wait for the new start.
    void reset(bool keepListed = false);
    android::sp<android::MetaData> getFormatLocked();
    uint64_t remainLocked();
    void queueSpecialFrame(MediaBufferWrapper *b);
    void calculateBufferSize(int32_t rel);
    void frameDelayedTime(MediaBufferWrapper *b);
    MediaBufferWrapper *getNextFrame();
    android::status_t getFirstFrameAfterReset(android::MediaBuffer **out);
    uint32_t nowMs() const;
    uint64_t dueMs(uint64_t ts) const { return ts / uint64_t(mUnitsPerMs); }

    bool mRunning = false;
    uint32_t playtime;
    uint64_t mCurrentTimeStamp = 0;
    uint32_t mIFrameSend = 0;
    uint32_t mLeadMs[80] = {};
    uint32_t mLateCost[15] = {};
    uint32_t mLevel = 0;
    int32_t mUnitsPerMs = 90;
    MediaBufferVec fragment_in;
    MediaBufferVec fragment_out;
    uint64_t mLastSizedTimeStamp = 0;
    List mSpecialFrames;
    // The frame handed out last (buffers of it or before it are late).
    bool mPlayed = false;
    uint64_t mPlayedTs = 0;
    // The last interval between consecutive frames, in time-stamp units.
    uint32_t mFrameSpan = 0;
    static const uint32_t kMaxFrameSpanMs = 1000;
    // getNextFrame took a frame out, with or without a buffer to deliver.
    bool mConsumed = false;
    uint32_t mLateCount = 0;
};

}  // namespace velotra

#endif
