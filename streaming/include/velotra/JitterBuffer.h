// Jitter buffers: between the depacketiser of one RTP source, which
// queues frames, and the decoder, which reads them as a MediaSource.
#ifndef VELOTRA_JITTERBUFFER_H
#define VELOTRA_JITTERBUFFER_H

#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <velotra/ListT.h>
#include <velotra/MediaBufferPool.h>
#include <velotra/MediaDescription.h>
#include <velotra/RTPAssembler.h>

#include <cstdint>

namespace velotra {

// Keeps what the audio and video jitter buffers have in common: the frame list, the play clock,
// the counters and the depacketiser's callback. Subclasses supply the queueing, the reading and
// the pacing. Frames enter through queueFrame and leave through read, on state that mLock guards.
class JitterBuffer : public android::MediaSource {
public:
    typedef AssemblyStatus (*assembler_callback_t)(MediaBufferVec &in, MediaBufferVec &out,
                                                   void *cookie);

    JitterBuffer(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                 const android::sp<android::AMessage> &notify);

    // Both subclasses override pause, but neither overrides resume, which stays refused.
    android::status_t pause() override { return android::ERROR_UNSUPPORTED; }
    android::status_t resume() override { return android::ERROR_UNSUPPORTED; }
    android::status_t setBuffers(const std::vector<android::MediaBuffer *> &) override
    {
        return android::ERROR_UNSUPPORTED;
    }
    // Takes every frame of frames (kept or released) and leaves it empty.
    virtual android::status_t queueFrame(MediaBufferVec &frames) = 0;
    // -1 means that no length is reported; JitterVideo keeps this default.
    virtual int32_t getBufferLen() { return -1; }
    virtual uint64_t getRemain() = 0;

    // The cookie is a plain pointer that holds no reference, so its object must outlive the
    // callback's use.
    android::status_t registerCallback(assembler_callback_t cb, void *cookie);

    // These getters lock mLock, which is not recursive: calling one with it held deadlocks.
    uint32_t receivedCount() { android::Mutex::Autolock l(mLock); return mReceivedCount; }
    uint32_t discardCount() { android::Mutex::Autolock l(mLock); return mDiscardCount; }
    uint32_t sentCount() { android::Mutex::Autolock l(mLock); return mSentCount; }

protected:
    ~JitterBuffer() override;
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }

    android::Mutex mLock;
    android::Condition mCondition;
    bool mIsAudio;
    uint32_t mPayloadId;
    MediaFormatType mFormatType;
    MediaDescriptionRef mMediaDesc;
    android::sp<android::AMessage> mNotify;
    android::sp<android::MetaData> mFormat;
    uint64_t mNextTimeStamp = 0;
    uint32_t mNextSeq = 0;
    bool isResetState = true;
    // Clock time at which time stamp 0 would be due. With base 1000 and 90 units per ms, video
    // time stamp 9000 is due at 1100.
    uint32_t mBaseTimeMs = 0;
    // Erasing a node only drops the pointer, so the buffer must be released or handed on
    // separately.
    ListT<MediaBufferWrapper *> mFramesReceived;
    MediaBufferPoolRef mBufferPool;
    assembler_callback_t mCallBackfunc = nullptr;
    void *mCallBackCookie = nullptr;
    uint32_t mReceivedCount = 0;
    uint32_t mDiscardCount = 0;
    uint32_t mSentCount = 0;
    uint32_t mEmptyCount = 0;
    uint32_t mArriveTimeMs[100] = {};
    uint32_t mMaxDelayMs = 0;
    uint32_t mTotalDelayMs = 0;
    bool mDelayNormal = true;
    uint32_t vectorReceived = 0;
    // All ones lies above the 16-bit range of RTP sequence numbers.
    uint32_t firstSeqRecv = 0xFFFFFFFF;
    uint32_t lastSeqRecv = 0xFFFFFFFF;
};

}  // namespace velotra

#endif
