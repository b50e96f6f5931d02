// The playback end of one received audio payload: pulls decoded PCM
// frames from its source on its own "AudioOutput" looper and queues them
// with the audio device group, for the speaker and, while the group mixes,
// for the other streams' capture. Also the media framework's TimeSource.
#ifndef VELOTRA_AUDIOOUTPUT_H
#define VELOTRA_AUDIOOUTPUT_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/TimeSource.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/AudioGroup.h>
#include <velotra/MediaDescription.h>

namespace velotra {

class AudioOutput;

class AudioOutputHander : public android::AHandler {
public:
    explicit AudioOutputHander(AudioOutput *output);

protected:
    ~AudioOutputHander() override;
    void onMessageReceived(const android::sp<android::AMessage> &msg) override;

private:
    AudioOutput *mOutput;
};

class AudioOutput : public android::TimeSource, public android::RefBase {
public:
    enum RunningState { kStarted = 1, kPaused = 2, kStopped = 4 };
    enum : uint32_t { kWhatStartRead = 1, kWhatStopRead = 2, kWhatRead = 3 };

    AudioOutput(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                const AMessageRef &notify, StreamID id);

    void setSource(const android::sp<android::MediaSource> &source);
    android::status_t start(bool sourceAlreadyStarted = false);
    android::status_t pause(bool unused = false);
    android::status_t resume(bool sourceAlreadyStarted = false);
    android::status_t stop();
    void mute(bool muted);
    bool muted();
    bool reachedEOS(android::status_t *finalStatus);
    android::status_t setPlaybackRatePermille(int32_t ratePermille);
    int64_t getNumFramesPendingPlayout();
    bool getMediaTimeMapping(int64_t *realTimeUs, int64_t *mediaTimeUs);
    int64_t getMediaTimeUs();
    int64_t getRealTimeUs() override;
    void InfoCallback(int event, void *data);
    static void InfoCallBack(int event, void *context, void *data);

    // For test drivers.
    RunningState runningState();

    void onMessageReceived(const android::sp<android::AMessage> &msg);

protected:
    ~AudioOutput() override;

private:
    android::status_t registerWithGroup(bool sourceAlreadyStarted, RunningState before);
    void onRead(const android::sp<android::AMessage> &msg);

    uint32_t mPayloadId;
    MediaFormatType mType;
    MediaDescriptionRef mMediaDesc;
    AMessageRef mNotify;
    StreamID mStreamID;
    android::sp<android::MediaSource> mSource;
    FormatParameterRef mFormatPara;
    int32_t mSampleRate;
    android::Mutex mLock;
    int64_t mReferenceTimeUs;
    bool mEOS;
    android::status_t mFinalStatus;
    RunningState mRunningState;
    bool mNeedMix;
    OutputInfoRef mOutputInfo;
    bool mMuted;
    android::sp<android::ALooper> mLooper;
    android::sp<AudioOutputHander> mHandler;
    bool mReading;
};

}  // namespace velotra

#endif
