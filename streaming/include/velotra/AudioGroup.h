// The process-wide owner of the voice audio devices: one capture and one
// playback device, 16-bit mono PCM at 16 kHz, each driven by its own
// looper ("AudioGroupRecord", "AudioGroupTrack"). Microphone inputs
// register to receive 20 ms capture frames (8 kHz inputs get every second
// sample); audio outputs register to have their decoded frames played.
// When inputs and outputs of different streams are active, each input
// also carries the other streams' decoded audio, and the speaker plays
// the saturated sum of all outputs. Reached only through
// SingletonT<AudioGroup>.
#ifndef VELOTRA_AUDIOGROUP_H
#define VELOTRA_AUDIOGROUP_H

#include <media/AudioRecord.h>
#include <media/AudioTrack.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/foundation/ABuffer.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/ListT.h>
#include <velotra/MediaBufferPool.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaDescription.h>
#include <velotra/SingletonT.h>

#include <atomic>
#include <cstdint>

namespace velotra {

// One capture frame with one reference (event 0).
typedef void (*InputCallBack)(int event, void *context, MediaBufferWrapper *buffer);
// Event 1: the output's decoded audio is needed for mixing; 0: it is not.
typedef void (*OutputCallBack)(int event, void *context, void *data);

enum : uint32_t {
    k16KBufferSize = 640,
    k8KBufferSize = 320,
    k8KSampleRate = 8000,
};

// 16-bit saturation of the mixers: 32768 and above give 32767, below
// -32767 give -32767.
inline int16_t saturate16(int32_t v)
{
    return int16_t(v >= 32768 ? 32767 : v < -32767 ? -32767 : v);
}

class InputInfo : public android::RefBase {
public:
    InputInfo(const MediaBufferPoolRef &pool, int32_t samplerate, StreamID id, InputCallBack cb,
              void *context);

    MediaBufferPoolRef pool_;
    int32_t samplerate_;
    StreamID stream_id_;
    InputCallBack call_back_;
    void *context_;

protected:
    ~InputInfo() override;
};

// A byte queue of media buffers. Every operation except construction and
// destruction needs lock_ held by the caller.
class AudioData {
public:
    explicit AudioData(bool isWb);
    ~AudioData();

    // Appends the buffer (its reference goes to the queue); NO_MEMORY
    // (the buffer released) when the queue cannot grow.
    android::status_t push(android::MediaBuffer *buffer);
    // Drops n bytes from the front; 0 (nothing dropped) when fewer are queued.
    size_t consume(size_t n);
    // As consume, copying the bytes to dst first.
    size_t read(void *dst, size_t n);
    // Copies n bytes without consuming; false when fewer are queued.
    bool peek(void *dst, size_t n) const;
    // Adds the queued samples into dst (n bytes) without consuming; dst
    // stays as it is when too little is queued.
    void mix(int16_t *dst, size_t n) const;       // same rate: n bytes queued
    void mixInto16K(int16_t *dst, size_t n) const;  // n (wide band) or n/2 (narrow) queued
    void mixInto8K(int16_t *dst, size_t n) const;   // n (narrow band) or 2n (wide) queued

    bool is_wb_;
    uint32_t size_;
    uint32_t offset_;
    mutable android::Mutex lock_;
    ListT<android::MediaBuffer *> frames_;

private:
    AudioData(const AudioData &) = delete;
    AudioData &operator=(const AudioData &) = delete;
};

class OutputInfo : public android::RefBase {
public:
    OutputInfo(bool isWb, int32_t samplerate, StreamID id, uint32_t payload, OutputCallBack cb,
               void *context);

    int32_t samplerate_;
    StreamID stream_id_;
    uint32_t payload_;
    OutputCallBack call_back_;
    void *context_;
    bool mix_;
    AudioData mix_data_;
    AudioData play_data_;

protected:
    ~OutputInfo() override;
};

typedef android::sp<OutputInfo> OutputInfoRef;

class AudioGroup;

// Forwards its looper's messages to the group.
class AudioGroupHander : public android::AHandler {
public:
    explicit AudioGroupHander(AudioGroup *group);

protected:
    ~AudioGroupHander() override;
    void onMessageReceived(const android::sp<android::AMessage> &msg) override;

private:
    AudioGroup *mGroup;
};

class AudioGroup {
public:
    enum : uint32_t {
        kWhatStartRecord = 3,
        kWhatStopRecord = 4,
        kWhatRecord = 5,
        kWhatRegisterOutput = 8,
        kWhatUnregisterOutput = 9,
        kWhatTrack = 10,
        kWhatReset = 11,
        kWhatSetMute = 12,
    };

    AudioGroup();
    virtual ~AudioGroup();

    android::status_t startRecord(const MediaBufferPoolRef &pool, int samplerate, StreamID id,
                                  InputCallBack cb, void *context);
    android::status_t stopRecord(StreamID id);
    OutputInfoRef registerOutput(bool isWb, int samplerate, StreamID id, uint32_t payload,
                                 OutputCallBack cb, void *context);
    android::status_t unRegisterOutput(StreamID id, uint32_t payload);
    android::status_t setMute(bool speaker, bool mute);
    bool getMute(bool speaker);
    uint32_t latency();
    android::status_t reset();

    void onMessageReceived(const android::sp<android::AMessage> &msg);

private:
    friend class AudioGroupTestPeer;
    void onRecordMessage(const android::sp<android::AMessage> &msg);
    void onTrackMessage(const android::sp<android::AMessage> &msg);
    void onSetMute(const android::sp<android::AMessage> &msg);
    android::status_t createAudioRecorder();
    android::status_t createAudioTracker();
    void onRecord(const android::sp<android::AMessage> &msg);
    void onTrack(const android::sp<android::AMessage> &msg);
    void processRecordData(uint8_t *data, size_t size, int64_t timeUs);
    void postTick(uint32_t what, int32_t generation, int64_t delayUs);

    android::sp<android::ABuffer> mRecordFrame;
    android::sp<android::ABuffer> mTrackFrame;
    ListT<OutputInfoRef> mOutputs;
    android::Mutex mInputLock;
    android::Mutex mOutputLock;
    ListT<android::sp<InputInfo>> mStartInputs;
    // Written by callers under one of the two list locks and read on the
    // record looper: atomic, as are the mute flags below.
    std::atomic<bool> mReconfig;
    android::sp<android::AudioRecord> mRecord;
    android::sp<android::AudioTrack> mTrack;
    bool mRecording;
    bool mTracking;
    uint32_t mSampleRate;
    uint32_t mLostBytes;
    uint32_t mFrameSize;
    std::atomic<bool> mSpeakerMute;
    std::atomic<bool> mMicMute;
    std::atomic<bool> mMicMuteApplied;
    bool mDegrade;
    bool mMix;
    android::sp<android::ABuffer> mDegradeFrame;
    int64_t mCapturedSamples;
    android::sp<android::ALooper> mRecordLooper;
    android::sp<android::ALooper> mTrackLooper;
    android::sp<AudioGroupHander> mRecordHandler;
    android::sp<AudioGroupHander> mTrackHandler;
    android::AudioRecord::Buffer mRecordBuffer;
    android::Mutex mStartLock;
    android::Condition mStartCond;
    bool mStartDone;
    android::status_t mStartStatus;
    // The track exists (callers' threads ask before the looper made it).
    std::atomic<bool> mHasTrack;
    // Tick chains: a tick of an earlier start dies, so a quick stop and
    // start never leaves two chains running.
    int32_t mRecordGeneration;
    int32_t mTrackGeneration;
    uint32_t mTrackFailures;  // failed track obtains in a row
};

}  // namespace velotra

#endif
