// The RTCP endpoint of one stream (RFC 3550 section 6): compound reports
// on the randomised interval of section 6.3, a BYE on stop, and the
// receive side that takes LSR from SRs and measures the round trip.
// Everything but start, stop and the setters runs on the given looper.
#ifndef VELOTRA_RTCPSESSION_H
#define VELOTRA_RTCPSESSION_H

#include <media/stagefright/foundation/AHandlerReflector.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Condition.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaDescription.h>
#include <velotra/RtcpPacket.h>
#include <velotra/RtpSource.h>
#include <velotra/SysSocket.h>

#include <pthread.h>
#include <atomic>
#include <cstdint>

namespace velotra {

// What the RTP writer has sent so far; the counts are cumulative.
struct RtpSendInfo {
    uint32_t ssrc = 0;
    uint32_t octetCount = 0;  // sum of each datagram's length minus 12
    uint32_t packetCount = 0;
    uint32_t reserved = 0;
    uint64_t lastTimestamp = 0;  // of the last packet sent
    uint32_t lastSendTimeMs = 0;  // low 32 bits of the monotonic ms
    uint32_t elapsedTimestamp = 0;  // RTP ticks since that send
};

// The sending side the session reports on (the stream's RTP writer).
class RtpSendInfoSource : public android::RefBase {
public:
    virtual RtpSendInfo getRTPSent() = 0;
};

// SSRC -> source, sorted by SSRC, owned by the stream adapter and read
// under the adapter's lock.
typedef android::KeyedVector<uint32_t, RtpSourceRef> RtpSourceRefVec;

enum rtcp_message_type_t : uint32_t {
    RTCP_MSG_REGULAR = 0,
    RTCP_MSG_AVPF = 1,
    RTCP_MSG_NACK = 2,
    RTCP_MSG_FIR = 3,
    RTCP_MSG_TMMBR = 4,
    RTCP_MSG_TMMBN = 5,
    RTCP_MSG_BYE = 10,
};

struct FBGenericNACKFCI {
    uint16_t pid;
    uint16_t blp;
};
struct FBFIRFCI {
    uint32_t ssrc;
    uint8_t seq;
};
struct FBTMMBRNFCI {
    uint32_t ssrc;
    uint32_t word;  // exponent 31-26, mantissa 25-9, overhead 8-0
};

// RFC 4585 section 3.5 timing state and the queued feedback items.
class AVPFAlgorithmParamter : public android::RefBase {
public:
    // Items beyond this wait in no queue: the request is dropped.
    static const uint32_t kMaxQueued = 64;
    AVPFAlgorithmParamter();
    ~AVPFAlgorithmParamter() override;
    void dump() const;
    bool anyQueued() const
    {
        return !nack.empty() || !fir.empty() || !tmmbr.empty() || !tmmbn.empty();
    }

    uint32_t t_rr_last = 0;
    uint32_t t_rr_interval = 5000;
    uint32_t t_max_fb_delay = 1000;
    uint32_t t_dither_max = 0;
    uint32_t tn = 0;
    uint32_t tp = 0;
    bool allow_early = true;
    ListT<FBGenericNACKFCI *> nack;
    ListT<FBFIRFCI *> fir;
    ListT<FBTMMBRNFCI *> tmmbr;
    ListT<FBTMMBRNFCI *> tmmbn;
};

extern const char *const kEventData1;
extern const char *const kEventData2;

class RtcpSession : public android::RefBase {
public:
    enum : uint32_t {
        kWhatStart = 1,
        kWhatStop = 2,
        kWhatSetAddress = 3,
        kWhatSetSocket = 4,
        kWhatSetBandWidth = 5,
        kWhatSendRegularRtcp = 6,
        kWhatSetRtpWriter = 7,
        kWhatSetMinimumInterval = 8,
        kWhatSetAvpfMode = 9,
        kWhatLossRtpPacketRequest = 11,
        kWhatTemporaryMaxBitRateRequest = 12,
        kWhatTemporaryMaxBitRateNotify = 13,
        kWhatFullIntraRequest = 14,
        kWhatSendBye = 15,
    };
    static const uint32_t kBufferSize = 1048;

    RtcpSession(const android::sp<android::ALooper> &looper, const MediaDescriptionRef &desc,
                const android::sp<android::AMessage> &notify, RtpSourceRefVec &sources,
                android::Mutex &sourcesLock, bool isAvpf, bool unused);

    // Feedback requests (NACK, FIR, TMMBR...) posted by all sessions so far;
    // each costs a message.
    static uint64_t requestCount();

    android::status_t start();
    android::status_t stop();
    android::status_t setSocket(int socket);
    android::status_t setRemoteAddr(const SOCKADDR_UNION_T &addr);
    android::status_t setBandWidth(const BandWidthInfo_ &bw);
    android::status_t setRtpWtiter(const android::sp<RtpSendInfoSource> &writer);
    android::status_t setAvpfMinInterval(uint32_t ms);
    android::status_t setRtcpMode(bool isAvpf);
    android::status_t onNeedRetransmitRtpPacket(uint32_t seq);
    // seq and the bitmask of the 16 after it also lost (RFC 4585 6.2.1).
    android::status_t onNeedRetransmitRtpPacket(uint32_t seq, uint16_t blp);
    android::status_t onNeedFreshDecode();
    android::status_t onNeedAdaptBitRate(uint32_t exponent, uint32_t mantissa);
    android::status_t onNeedTemporaryMaxBitRatNotify(uint32_t exponent, uint32_t mantissa);
    // Takes over the caller's reference and releases the buffer.
    android::status_t parseRTCP(MediaBufferWrapper *buffer);
    // The stream's SSRC, for reports sent before (or without) a writer;
    // set before start.
    void setLocalSsrc(uint32_t ssrc) { mLocalSsrc = ssrc; }

    void onMessageReceived(const android::sp<android::AMessage> &msg);

    // Statistics (read on the looper or after stop).
    uint32_t sentCount() const { return mSentCount; }
    uint32_t rttSamples() const { return mLoopBackCount; }
    uint32_t rttMin() const { return mLoopBackTimeMin; }  // 1/65536 s
    uint32_t rttMax() const { return mLoopBackTimeMax; }
    uint32_t rttSum() const { return mLoopBackTimeSum; }
    uint32_t intervalTime() const { return mIntervalTime; }
    // Received SRs and RRs with a block about our writer's SSRC.
    uint32_t reportsForUs() const { return mReportsForUs; }

    // Exposed for tests: one interval draw, RFC 3550 section 6.3.1.
    uint32_t computeSendInterval();
    // Builds the compound packet of that type in the buffer; its size.
    uint32_t assembleRtcpPackets(rtcp_message_type_t type);
    const uint8_t *buffer() const { return mBuffer; }
    // AVPF state, null before the first AVPF timer (read on the looper).
    android::sp<AVPFAlgorithmParamter> avpf() const { return mAvpf; }

protected:
    ~RtcpSession() override;

private:
    bool running();
    void onRtcpSend(const android::sp<android::AMessage> &timer);
    void sendRtcpMessage(const android::sp<android::AMessage> &msg, rtcp_message_type_t type);
    void onByeRequestSend();
    void onAvpfSend(const android::sp<android::AMessage> &timer);
    void processEventRequest(const android::sp<android::AMessage> &msg);
    void addToFBList(uint32_t request, uint32_t data1, uint32_t data2);
    uint32_t addFeedback(rtcp_message_type_t type, uint32_t at);
    uint32_t firstSourceSsrc();
    void postRequest(uint32_t what, uint32_t d1, uint32_t d2);
    void processReport(RtcpReportPacket *p, bool isSR);
    uint32_t fillBlocks(RtcpReportBlock *blocks, uint32_t max);
    bool haveTransport(const char **why) const;

    bool mIsFirst;
    bool mIsAvpf;
    // read by stop and the accessors on other threads
    std::atomic<uint32_t> mSentCount;
    double mAverageRtcpSize;
    uint32_t mLastSrTimeMs;
    bool mHaveSr;
    uint32_t mLsr;
    RtpSendInfo mCurSent;
    RtpRecvInfo mRecvInfo;
    android::Mutex mLock;
    android::Condition mCondition;
    uint32_t mFlags;
    pthread_t mLooperThread;
    bool mLooperThreadKnown;
    MediaDescriptionRef mMediaDesc;
    uint8_t mBuffer[kBufferSize];
    uint32_t mBufferLen;
    android::sp<android::AMessage> mNotify;
    RtpSourceRefVec &mSources;
    android::Mutex &mSourcesLock;
    android::sp<RtpSendInfoSource> mRtpWriter;
    android::sp<RtcpCompoundPacket> mCompound;
    uint32_t mRS, mRR;
    int mSocket;
    SOCKADDR_UNION_T mRemoteAddr;
    android::Mutex mPendingLock;  // hands the address to the looper
    SOCKADDR_UNION_T mPendingAddr;
    android::sp<android::AHandlerReflector<RtcpSession>> mReflector;
    android::sp<android::ALooper> mLooper;
    android::ALooper::handler_id mHandlerId;
    uint32_t mIntervalTime;
    uint32_t mNextSendTime;
    std::atomic<uint32_t> mLoopBackTimeMax, mLoopBackTimeMin, mLoopBackTimeSum, mLoopBackCount;
    std::atomic<uint32_t> mReportsForUs;
    uint32_t mMinInterval;
    std::atomic<uint32_t> mLocalSsrc{0};
    uint8_t mFirSeq = 0;  // RFC 5104 4.3.1.1: one more for each new request
    android::sp<AVPFAlgorithmParamter> mAvpf;
};
typedef android::sp<RtcpSession> RtcpSessionRef;

}  // namespace velotra

#endif
