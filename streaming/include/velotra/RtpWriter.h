// The send side of RTP for one stream: reads encoded frames on its own
// "rtp writer" looper, packetises them, writes the RTP header (with the
// CVO one-byte header extension of RFC 5285 where due), replaces speech
// by RFC 4733 DTMF event packets while an event lasts, sends each packet
// on the session's RTP socket and spreads a frame's packets over 10 ms
// periods. The counters feed the RTCP session's sender reports.
#ifndef VELOTRA_RTPWRITER_H
#define VELOTRA_RTPWRITER_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AHandlerReflector.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Condition.h>
#include <utils/Mutex.h>
#include <velotra/ListT.h>
#include <velotra/MediaDescription.h>
#include <velotra/RTPAssembler.h>
#include <velotra/RtcpSession.h>
#include <velotra/SysSocket.h>

#include <pthread.h>
#include <atomic>
#include <cstdint>

namespace velotra {

// A socket descriptor; -1 when not open.
typedef int32_t SocketID;

typedef android::sp<android::MediaSource> MediaSourceRef;

class RtpWriter : public RtpSendInfoSource {
public:
    struct DtmfEvent_ {
        uint8_t code;          // RFC 4733 event 0..15
        uint32_t onDuration;   // ms
        uint32_t offDuration;  // ms
    };

    enum : uint32_t {
        kWhatStart = 0x73747274,  // "strt"
        kWhatRead = 0x72656164,   // "read"
        kWhatPause = 0x70617573,  // "paus"
        kWhatStop = 0x73746F70,   // "stop"
        kWhatDtmf = 0x64746D66,   // "dtmf"
        kWhatCvo = 0x63766F6F,    // "cvoo"
    };
    enum : uint32_t { kFlagStarted = 0x1, kFlagEOS = 0x2, kFlagPaused = 0x4 };
    // Consecutive reads that give nothing wait this long before the next.
    static const int64_t kEmptyReadBackoffUs = 5000;

    RtpWriter(uint32_t ssrc, uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
              SocketID socket, const android::sp<android::AMessage> &notify);

    virtual bool reachedEOS();
    virtual android::status_t start(android::MetaData *meta = nullptr);
    virtual android::status_t stop();
    virtual android::status_t pause();

    void setSource(const MediaSourceRef &source);
    android::status_t sendDTMF(uint8_t event, uint32_t onDuration, uint32_t offDuration);
    RtpSendInfo getRTPSent() override;
    void updateLocalVideoOrientation(int32_t orientation);
    void setBackFacingCamera(bool back);
    void setVideoFlipped(bool flipped);

    void onMessageReceived(const android::sp<android::AMessage> &msg);

protected:
    ~RtpWriter() override;

private:
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    bool onLooperThread();
    void doStart();
    void doPause();
    void doStop();
    void postRead(int64_t delayUs);
    void onRead(const android::sp<android::AMessage> &msg);
    void onDtmf(const android::sp<android::AMessage> &msg);
    void doUpdateLocalVideoOrientation(int32_t orientation);
    void sendPacket(MediaBufferWrapper *packet, size_t index, size_t count);
    void sendDatagram(const uint8_t *bytes, size_t len, uint64_t timestamp);
    void sendDtmfEndCopy();
    uint8_t getCVOData();
    void addRTPHeader(MediaBufferWrapper *packet);
    android::status_t addDTMFPayload(MediaBufferWrapper *packet);
    bool makeDtmfFrame(MediaBufferWrapper **frame);
    void clearDtmf();

    android::Mutex mLock;
    android::Condition mCondition;
    uint32_t mFlags;
    bool mIsAudio;
    MediaSourceRef mMediaSource;
    android::sp<android::ALooper> mLooper;
    android::sp<android::AHandlerReflector<RtpWriter>> mReflector;
    android::ALooper::handler_id mHandlerId;
    MediaFormatType mFormatType;
    MediaDescriptionRef mMediaDesc;
    android::sp<android::AMessage> mNotify;
    RTPAssemblerRef mRTPAssembler;
    SOCKADDR_UNION_T mRemoteAddr;
    SocketID mSocket;
    uint32_t mSsrc;
    uint32_t mPayloadId;
    uint32_t mSamplesPer20ms;
    uint32_t mSeq;
    uint32_t mPacketCount;
    uint32_t mOctetCount;
    uint64_t mLastTimestamp;
    int64_t mLastSendTimeMs;
    uint32_t mDefaultDtmfOn;
    uint32_t mDefaultDtmfOff;
    uint16_t mDtmfPayloadType;
    uint8_t mDtmfCode;
    uint64_t mDtmfStartTs;
    bool mDtmfInProgress;  // a start time stamp of 0 is a real one
    uint32_t mDtmfOn;
    uint32_t mDtmfOff;
    uint16_t mDtmfDuration;
    uint64_t mDTMFNextStartTs;
    bool mDtmfPending;
    ListT<DtmfEvent_ *> mDtmfEvents;
    uint32_t mClockRate;
    uint32_t mBytesPerMs;
    MediaBufferVec vector_in;
    MediaBufferVec vector_out;
    bool mCvoEnabled;
    int32_t mOrientation;
    bool mOrientationChanged;
    uint8_t mCVOId;
    std::atomic<bool> mBackFacingCamera;
    std::atomic<bool> mVideoFlipped;
    uint8_t mCVOGranularity;

    // Looper-side state of the read loop.
    uint32_t mReadGeneration;  // a read message of an earlier start is stale
    android::sp<android::AMessage> mReadMsg;
    uint32_t mReadMsgGeneration = 0;
    uint32_t mEmptyReads;
    uint32_t mTsOffset = 0;         // added to every time stamp on the wire
    uint32_t mDtmfEndCopies = 0;    // copies of mDtmfEndPacket still to send
    uint8_t mDtmfEndPacket[16] = {};
    int64_t mPeriodStartMs;
    uint32_t mPeriodBudget;
    uint32_t mPeriodSent;
    std::atomic<bool> mLooperThreadKnown;
    pthread_t mLooperThread;
};
typedef android::sp<RtpWriter> RtpWriterRef;

}  // namespace velotra

#endif
