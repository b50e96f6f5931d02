// Jitter buffer of AMR and AMR-WB speech: one 20 ms frame per read,
// paced on the monotonic clock, gaps filled with NO_DATA frames, depth
// adapted in 20 ms steps and kept within 300 ms of the play point (plus
// the span of the longest packet beyond one frame).
#ifndef VELOTRA_JITTERAUDIO_H
#define VELOTRA_JITTERAUDIO_H

#include <velotra/JitterBuffer.h>

namespace velotra {

extern const uint32_t kAudioCostThreshold[9];

class JitterAudio : public JitterBuffer {
public:
    JitterAudio(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                const android::sp<android::AMessage> &notify);

    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    // Null when the description has no receive parameters for the payload.
    android::sp<android::MetaData> getFormat() override;
    android::status_t read(android::MediaBuffer **out, const ReadOptions *options = nullptr) override;
    android::status_t pause() override;
    android::status_t queueFrame(MediaBufferVec &frames) override;
    int32_t getBufferLen() override;
    uint64_t getRemain() override;

    // Test views.
    uint32_t level() { android::Mutex::Autolock l(mLock); return mLevel; }
    uint64_t nextTimeStamp() { android::Mutex::Autolock l(mLock); return mNextTimeStamp; }
    bool inResetState() { android::Mutex::Autolock l(mLock); return isResetState; }
    size_t listed() { android::Mutex::Autolock l(mLock); return mFramesReceived.size(); }
    // Milliseconds until the frame of ts is due (negative: overdue).
    int32_t msBeforeDue(uint64_t ts)
    {
        android::Mutex::Autolock l(mLock);
        return int32_t(mBaseTimeMs + uint32_t(20 * frameNo(ts)) - nowMs());
    }
    // A read now hands a frame out without waiting.
    bool readyToRead() { android::Mutex::Autolock l(mLock); return !readWaitsLocked(); }
    uint32_t lateCount() { android::Mutex::Autolock l(mLock); return mLateCount; }
    // Frames dropped to keep the backlog within the delay bound.
    uint32_t trimCount() { android::Mutex::Autolock l(mLock); return mTrimCount; }
    uint32_t emptyDelivered() { android::Mutex::Autolock l(mLock); return mEmptyDelivered; }

protected:
    ~JitterAudio() override;

private:
    void reset(bool keepListed = false);
    android::sp<android::MetaData> getFormatLocked();
    uint64_t remainLocked();
    bool readWaitsLocked();
    ListT<MediaBufferWrapper *>::iterator findPosition(uint64_t ts);
    void calculateBufferSize(int32_t rel);
    void checkBufferTooLarge();
    MediaBufferWrapper *getNextFrame();
    MediaBufferWrapper *getEmptyFrame();
    void frameDelayedTime(MediaBufferWrapper *frame);
    void notePlayed(const MediaBufferWrapper *f);
    uint32_t nowMs() const;
    uint64_t frameNo(uint64_t ts) const { return ts / mSamplesPerFrame; }

    bool mRunning = false;
    uint32_t mSamplesPerFrame;
    int32_t mMaxRemainMs = 300;
    uint32_t mLeadSeen[30] = {};
    uint32_t mLateCost[15] = {};
    uint32_t mLevel = 0;
    uint32_t mLateCount = 0;       // late arrivals (also in the discards)
    uint32_t mTrimCount = 0;       // backlog trimmed (also in the discards)
    uint32_t mEmptyDelivered = 0;  // NO_DATA frames handed out
    uint32_t mListSpanMs = 20;     // longest packet seen, in ms of audio
    // The last speech frame handed out; kept over the reset after an
    // outage, cleared by a stop. Frames at it or up to kStaleFrames behind
    // it are late in every state (further back, the sender restarted its
    // time stamps).
    uint64_t mPlayedTs = 0;
    bool mHavePlayed = false;
    static const uint32_t kStaleFrames = 50;
    static const uint32_t kMaxListSpanMs = 2000;
    static const uint32_t kMultiFrameLeadMs = 40;
    static const uint32_t kStartJitterMs = 60;
};
typedef android::sp<JitterAudio> JitterAudioRef;

}  // namespace velotra

#endif
