// Bases of the packetisers (frames to RTP payloads) and depacketisers
// (RTP payloads to frames) of every payload format.
#ifndef VELOTRA_RTPASSEMBLER_H
#define VELOTRA_RTPASSEMBLER_H

#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <velotra/MediaBufferPool.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaFormat.h>

#include <cstdint>

namespace velotra {

enum AssemblyStatus : int32_t {
    kAssemblyOk = 0,        // output produced
    kAssemblyError = 1,     // invalid call or malformed payload
    kAssemblyNoOutput = 2,  // input consumed, nothing produced
};

// Releases every buffer of v and empties it.
void releaseBufferVec(MediaBufferVec &v);

class JitterBuffer;
typedef android::sp<JitterBuffer> JitterBufferRef;

class RTPAssembler : public android::RefBase {
public:
    RTPAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                 const android::sp<android::AMessage> &notify);

    virtual android::status_t start();
    virtual android::status_t pause();
    virtual android::status_t stop();
    virtual AssemblyStatus assembleFrame(MediaBufferWrapper **in, MediaBufferWrapper **out) = 0;
    virtual AssemblyStatus assembleFrames(MediaBufferVec &in, MediaBufferVec &out);
    virtual android::status_t setConfig(android::MetaData *params);
    virtual void reset() = 0;
    // At the end of the stream: the packet of the frames collected so far,
    // if any (kAssemblyOk with *out set).
    virtual AssemblyStatus flush(MediaBufferWrapper **out)
    {
        if (out != nullptr)
            *out = nullptr;
        return kAssemblyNoOutput;
    }

    bool isRunning() const { return mStarted; }
    uint32_t receivedFrames() const { return mReceivedFrames; }
    uint32_t sentFrames() const { return mSentFrames; }
    uint32_t discardFrames() const { return mDiscardFrames; }

protected:
    ~RTPAssembler() override;
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    void logStats(const char *func);

    uint32_t mPayloadId;
    MediaFormatType mFormatType;
    MediaDescriptionRef mMediaDesc;
    android::sp<android::AMessage> mNotify;
    MediaBufferPoolRef mPool;
    bool mStarted = false;
    bool mIsAudio = false;
    uint32_t mAsSeq = 0;
    uint32_t mReceivedFrames = 0;
    uint32_t mSentFrames = 0;
    uint32_t mDiscardFrames = 0;
    uint32_t mSendNaluNum = 0;
    uint32_t mIFrameSend = 0;
};
typedef android::sp<RTPAssembler> RTPAssemblerRef;

class RTPDisAssembler : public android::RefBase {
public:
    RTPDisAssembler(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                    const JitterBufferRef &jitter, const android::sp<android::AMessage> &notify);

    virtual android::status_t start();
    virtual android::status_t pause();
    virtual android::status_t stop();
    virtual AssemblyStatus assembleFrame(MediaBufferWrapper **in) = 0;

    bool isRunning() const { return mStarted; }
    uint32_t receivedFrames() const { return mReceivedFrames; }
    uint32_t sentFrames() const { return mSentFrames; }
    uint32_t discardFrames() const { return mDiscardFrames; }

protected:
    ~RTPDisAssembler() override;
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    void logStats(const char *func);

    uint32_t mPayloadId;
    MediaFormatType mFormatType;
    MediaDescriptionRef mMediaDesc;
    JitterBufferRef mJitterBuffer;
    android::sp<android::AMessage> mNotify;
    MediaBufferPoolRef mPool;
    MediaBufferVec mFrames;
    bool mStarted = false;
    bool mIsAudio = false;
    uint32_t mReceivedFrames = 0;
    uint32_t mSentFrames = 0;
    uint32_t mDiscardFrames = 0;
    uint32_t mRecvNaluNum = 0;
};
typedef android::sp<RTPDisAssembler> RTPDisAssemblerRef;

}  // namespace velotra

#endif
