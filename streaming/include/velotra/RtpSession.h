// The RTP transport of one media session: the RTP and RTCP sockets shared
// by its streams, the "rtp session" looper that receives on them, one
// stream adapter per stream, the table of every SSRC met and the
// periodic liveness checks of those sources.
#ifndef VELOTRA_RTPSESSION_H
#define VELOTRA_RTPSESSION_H

#include <media/stagefright/foundation/AHandlerReflector.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/KeyedVector.h>
#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/ListT.h>
#include <velotra/MediaDescription.h>
#include <velotra/RtpSource.h>
#include <velotra/RtpWriter.h>
#include <velotra/StreamAdapter.h>
#include <velotra/SysSocket.h>

#include <atomic>
#include <cstdint>

namespace velotra {

static const SocketID SOCK_INVALID = -1;

// what of the media session's notification for a sender without a stream
static const int32_t kWhatUnknownSender = 5;

class RtpSession : public android::RefBase {
public:
    enum : uint32_t {
        kWhatReceive = 1,
        kWhatDirection = 7,
        kWhatRemoveSource = 8,
        kWhatCheckSource = 10,
    };
    // Longest datagram taken into a pool buffer; longer ones are read
    // into the scratch buffer and dropped, so junk cannot grow the pool.
    static const uint32_t kMaxDatagram = 32768;
    static const uint32_t kScratchSize = 65536;

    RtpSession(bool isAudio, const SessionDescriptionRef &desc, const android::sp<android::AMessage> &notify);

    android::sp<StreamAdapter> getStreamAdapter(StreamID id, const MediaDescriptionRef &desc,
                                                const android::sp<android::AMessage> &notify);
    android::status_t removeStreamAdapter(StreamID id);
    uint16_t getRtpPort();

    android::status_t createSockets();
    android::status_t receive(bool isRtp);
    void repeatReceive(const android::sp<android::AMessage> &msg);
    android::status_t parseRTP(MediaBufferWrapper *packet);
    // False when the packet was released (extension longer than it).
    bool parseExtensionHead(MediaBufferWrapper *packet, const RtpSourceRef &source);
    void parseCVO(MediaBufferWrapper *packet, uint8_t data, uint8_t granularity);
    RtpSourceRef findSource(uint32_t payloadId, uint32_t ssrc);
    void sendRtpSourceNotify(int32_t what, uint32_t ssrc, uint32_t payloadId);
    void onMessageReceived(const android::sp<android::AMessage> &msg);
    // A datagram read from `from` into a pool buffer, handled as the
    // receive loop handles it (takes the buffer over). The loop's own
    // step; call it only where the loop is not running (fuzzing).
    android::status_t deliver(bool isRtp, const SOCKADDR_UNION_T &from, MediaBufferWrapper *buffer);

    // Counters, readable from any thread.
    uint32_t rtpRecvCount() const { return mRtpRecvCount; }
    uint32_t rtcpRecvCount() const { return mRtcpRecvCount; }
    // RTP or RTCP from an address and port that is no stream's peer.
    uint32_t droppedForeign() const { return mDroppedForeign; }
    // A known SSRC from another address or port than it was bound to.
    uint32_t droppedRebound() const { return mDroppedRebound; }
    // Datagrams the pool could not hold, or longer than kMaxDatagram.
    uint32_t droppedNoBuffer() const { return mDroppedNoBuffer; }
    // RTP packets of a version other than 2 (RFC 3550 5.1).
    uint32_t droppedBadVersion() const { return mDroppedBadVersion; }
    // RTP packets whose CSRC list, extension or padding run past their end.
    uint32_t droppedMalformed() const { return mDroppedMalformed; }
    SocketID rtpSocket() const { return mRTPSocket; }
    SocketID rtcpSocket() const { return mRTCPSocket; }
    android::sp<android::ALooper> looper() const { return mLooper; }

protected:
    ~RtpSession() override;

private:
    const char *media() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    int32_t checkPeriodMs();
    void drop(SocketID socket);
    StreamAdapter *adapterOfPeer(bool isRtp);
    android::status_t dispatch(bool isRtp, MediaBufferWrapper *buffer);

    android::Mutex mLock;
    bool mIsAudio;
    bool mReceiving;
    ListT<StreamID> mActiveStreams;
    SessionDescriptionRef mSessionDesc;
    MediaBufferPoolRef mBufferPool;
    android::sp<android::AMessage> mNotify;
    android::KeyedVector<StreamID, android::sp<StreamAdapter>> mStreamAdapters;
    android::KeyedVector<uint32_t, RtpSourceRef> mSources;
    // where each SSRC of mSources first came from
    android::KeyedVector<uint32_t, SOCKADDR_UNION_T> mSourceAddrs;
    SocketID mRTPSocket;
    SocketID mRTCPSocket;
    SOCKADDR_UNION_T mRtpAddr;
    SOCKADDR_UNION_T mRtcpAddr;
    SOCKADDR_UNION_T mFromAddr;
    android::sp<android::ALooper> mLooper;
    android::sp<android::AHandlerReflector<RtpSession>> mReflector;
    android::ALooper::handler_id mHandlerId;
    std::atomic<uint32_t> mRtpRecvCount;
    std::atomic<uint32_t> mRtcpRecvCount;
    std::atomic<uint32_t> mDroppedForeign;
    std::atomic<uint32_t> mDroppedRebound;
    std::atomic<uint32_t> mDroppedNoBuffer;
    std::atomic<uint32_t> mDroppedBadVersion;
    std::atomic<uint32_t> mDroppedMalformed;
    uint8_t *mScratch;
};
typedef android::sp<RtpSession> RtpSessionRef;

}  // namespace velotra

#endif
