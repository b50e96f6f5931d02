// The microphone as a media source: registers with the audio device
// group, receives its 20 ms capture frames on the group's record looper,
// stamps them on a continuous media clock and queues them for the reader.
#ifndef VELOTRA_AUDIOINPUT_H
#define VELOTRA_AUDIOINPUT_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>
#include <velotra/ListT.h>
#include <velotra/MediaBufferPool.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaDescription.h>

namespace velotra {

class AudioGroup;

class AudioInput : public android::MediaSource {
public:
    AudioInput(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
               const AMessageRef &notify, StreamID id);

    android::sp<android::MetaData> getFormat() override;
    android::status_t start(android::MetaData *params = nullptr) override;
    android::status_t stop() override;
    android::status_t pause() override;
    android::status_t read(android::MediaBuffer **out, const ReadOptions *options = nullptr) override;

    void dataCallback(int event, MediaBufferWrapper *buffer);
    static void DataCallback(int event, void *context, MediaBufferWrapper *buffer);

    // For test drivers: frames queued for the reader, and whether a read
    // waits for the next frame.
    size_t queuedFrames();
    bool readerWaiting();

protected:
    ~AudioInput() override;

private:
    android::status_t stopRecording(bool pause);
    void releaseQueuedFrames_l();

    uint32_t mPayloadId;
    MediaFormatType mType;
    MediaDescriptionRef mMediaDesc;
    AMessageRef mNotify;
    StreamID mStreamID;
    MediaBufferPoolRef mPool;
    uint32_t mFrameSize;
    android::Mutex mLock;
    android::Condition mFrameCond;
    bool mStarted;
    bool mTrimQueue;
    int32_t mSampleRate;
    int32_t mChannelCount;
    int64_t mStartTimeUs;
    int64_t mPauseTimeUs;
    int64_t mLastCallbackTimeUs;
    int64_t mSampleTimeUs;
    int64_t mFirstCallbackTimeUs;
    int64_t mNumFramesReceived;
    ListT<MediaBufferWrapper *> mQueue;
    // The group this input started with (its capture callback asks it for
    // the device latency without going through the singleton's lock).
    AudioGroup *mGroup;
    uint32_t mWaitingReaders;
};

}  // namespace velotra

#endif
