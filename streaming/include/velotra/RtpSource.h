// Receive side of one RTP synchronisation source of a stream: extends
// sequence numbers and timestamps, keeps the RFC 3550 receiver
// statistics, checks liveness and owns the jitter buffer and the
// depacketiser of its payload.
#ifndef VELOTRA_RTPSOURCE_H
#define VELOTRA_RTPSOURCE_H

#include <media/stagefright/MediaSource.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/JitterBuffer.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaFormat.h>
#include <velotra/NTPTime.h>
#include <velotra/RTPAssembler.h>

#include <cstdint>

namespace velotra {

struct RtpRecvInfo {
    uint32_t highestSeq = 0;
    uint32_t jitter = 0;
    uint32_t cumulativeLost = 0;
    uint32_t ssrc = 0;
    uint8_t fractionLost = 0;
};

// what of the source-dead notification
static const int32_t kWhatSourceDead = 6;

class RtcpSession;

class RtpSource : public android::RefBase {
public:
    RtpSource(bool isAudio, uint32_t payloadId, MediaFormatType type,
              const MediaDescriptionRef &desc, const android::sp<android::AMessage> &notify);

    android::sp<android::MediaSource> getMeidaSource();
    android::status_t start();
    android::status_t pause();
    android::status_t stop();
    void setSsrc(uint32_t ssrc);
    // Where a video source's losses go as RTCP feedback (RFC 4585 NACK,
    // RFC 5104 FIR); the session sends them when AVPF is negotiated.
    void setFeedback(const android::wp<RtcpSession> &rtcp) { mFeedback = rtcp; }
    // Takes over the packet's reference.
    void processRTPPacket(MediaBufferWrapper *packet);
    void extendRtpSeq(MediaBufferWrapper *packet);
    void extendTimeStamp(MediaBufferWrapper *packet);
    void updateJitter(uint64_t timestamp);
    void computeLost();
    RtpRecvInfo getRTPRecv();
    bool checkAlive();
    void sourceDeadNotify();

    uint32_t ssrc() const { return mSsrc; }
    uint32_t maxSeq() const { return mMaxSeq; }
    uint32_t baseSeq() const { return mBaseSeq; }
    uint64_t maxTimeStamp() const { return mMaxTimeStamp; }
    uint32_t received() const { return mReceived; }
    double jitter() const { return mJitter; }
    bool started() const { return mStarted; }
    uint8_t cvoId() const { return mCVOId; }
    uint8_t cvoGranularity() const { return mCVOGranularity; }

protected:
    ~RtpSource() override;

private:
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    void reportLoss(uint32_t first, uint32_t count);
    // A larger jump is a new start of the sender, not a loss to repair.
    static const uint32_t kMaxReportedLoss = 256;

    android::Mutex mLock;
    bool mStarted;
    bool mIsAudio;
    uint32_t mPayloadId;
    MediaFormatType mFormatType;
    MediaDescriptionRef mMediaDesc;
    android::sp<android::AMessage> mNotify;
    uint32_t mMaxSeq;
    uint32_t mBaseSeq;
    uint64_t mMaxTimeStamp;
    uint32_t mReceived;
    JitterBufferRef mJitterBuffer;
    RTPDisAssemblerRef mDisAssembler;
    uint32_t mClockRate;
    double mJitter;
    uint64_t mLastTimeStamp;
    NTPTime mLastArrival;
    RtpRecvInfo mRecvInfo;
    uint32_t mExpectedPrior;
    uint32_t mReceivedPrior;
    uint32_t mReceivedAtCheck;
    uint32_t mSsrc;
    uint8_t mCVOGranularity;
    uint8_t mCVOId;
    android::wp<RtcpSession> mFeedback;
    int64_t mLastFirNs = 0;
    bool mFirSent = false;
};
typedef android::sp<RtpSource> RtpSourceRef;

}  // namespace velotra

#endif
