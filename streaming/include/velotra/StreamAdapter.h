// The part of an RTP session that belongs to one stream (one remote
// peer): its SSRC and writer, its receive sources, its RTCP session, the
// direction handshake with the session's looper, DTMF keys and the NAT
// keep-alive.
#ifndef VELOTRA_STREAMADAPTER_H
#define VELOTRA_STREAMADAPTER_H

#include <media/stagefright/foundation/AHandlerReflector.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/Condition.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/MediaDescription.h>
#include <velotra/RtcpSession.h>
#include <velotra/RtpSource.h>
#include <velotra/RtpWriter.h>
#include <velotra/SysSocket.h>

#include <cstdint>

namespace velotra {

typedef uint32_t MEDIA_RTPKeepaliveScheme_t;

// what of the stream's notification for a source bound to an SSRC
static const int32_t kWhatSourceBound = 5;

// RFC 4733 event of a DTMF key character, -1 for none.
int32_t dtmfEventOfKey(uint8_t key);

class StreamAdapter : public android::RefBase {
public:
    enum : uint32_t { kWhatKeepAlive = 4, kWhatKeepAliveTick = 9 };
    enum : uint32_t { kFlagDirectionApplied = 0x2 };
    static const int64_t kKeepAlivePeriodUs = 5000000;

    StreamAdapter(StreamID id, MediaDescriptionRef desc, SocketID rtpSocket, SocketID rtcpSocket,
                  const android::sp<android::AMessage> &notify, const android::sp<android::AMessage> &sessionMsg,
                  android::sp<android::ALooper> &looper);

    RtpWriterRef getWriter(uint32_t payloadId, MediaFormatType type);
    RtpSourceRef getRtpSource(uint32_t payloadId, uint32_t ssrc, MediaFormatType type);
    android::status_t removeRtpSource(uint32_t payloadId, uint32_t ssrc);
    android::status_t setDirection(int32_t direction);
    void onSetDirection();
    android::status_t sendDTMF(uint8_t key, uint32_t onDuration, uint32_t offDuration);
    android::status_t setRtcpRemoteAddr(const SOCKADDR_UNION_T &addr);
    android::status_t setRtcpBandWidth(const BandWidthInfo_ &bw);
    android::status_t setAvpfMinInterval(uint32_t interval);
    RtcpSessionRef getRtcpSession();
    android::status_t parseRTCP(MediaBufferWrapper *packet);
    android::status_t setNATKeepAliveScheme(bool enable, MEDIA_RTPKeepaliveScheme_t scheme);
    android::status_t sendKeepAlive();
    void sendRtpSourceNotify(int32_t what, bool addInput, uint32_t ssrc, uint32_t payloadId);
    void onMessageReceived(const android::sp<android::AMessage> &msg);

    // The peer's RTP and RTCP addresses as the session matches senders
    // against them (the description's remote address; RTCP on the port
    // set by setRtcpRemoteAddr, else the description's, else RTP + 1).
    bool isRtpPeer(const SOCKADDR_UNION_T &from);
    bool isRtcpPeer(const SOCKADDR_UNION_T &from);
    // Called by the session as it goes: ends the direction, the RTCP
    // session and the writer while the looper still runs, and releases
    // any handshake, since the session can no longer answer one.
    void sessionEnded();
    // The session no longer serves this adapter (taken out of it): any
    // handshake is released and later directions return at once.
    void sessionDetached();

    uint32_t ssrc() const { return mSsrc; }
    int32_t direction();
    StreamID streamId() const { return mStreamID; }

protected:
    ~StreamAdapter() override;

private:
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    void refreshPeer();
    void stopSides();

    android::Mutex mLock;
    bool mIsAudio;
    bool mRtcpStarted;
    uint32_t mSsrc;
    StreamID mStreamID;
    MediaDescriptionRef mMediaDesc;
    RtpWriterRef mRtpWriter;
    RtcpSessionRef mRtcpSession;
    SocketID mRtpSocket;
    SOCKADDR_UNION_T mPeerAddr;
    SOCKADDR_UNION_T mPeerRtcpAddr;
    bool mRtcpAddrGiven;
    android::sp<android::AMessage> mNotify;
    android::sp<android::AMessage> mSessionMsg;
    uint32_t mLastSentCount;
    MEDIA_RTPKeepaliveScheme_t mKeepAliveScheme;
    bool mKeepAliveEnabled;
    int32_t mDirection;
    android::Condition mCondition;
    uint32_t mFlags;
    bool mSessionGone;
    android::KeyedVector<uint32_t, RtpSourceRef> mPendingSources;
    RtpSourceRefVec mActiveSources;
    android::sp<android::AHandlerReflector<StreamAdapter>> mReflector;
    android::sp<android::ALooper> mLooper;
    android::ALooper::handler_id mHandlerId;
};
typedef android::sp<StreamAdapter> StreamAdapterRef;

}  // namespace velotra

#endif
