// Receives RTP and RTCP for one media session over a pair of UDP sockets, on a looper thread of
// its own. The loop is a kWhatReceive message that posts itself again: each round waits on both
// sockets, looks at a datagram's sender before reading it, and drops it unless a stream adapter
// claims that address. Accepted RTP is checked, stripped of its header and handed to the source
// kept for its SSRC, while RTCP goes straight to the adapter. mLock guards the adapter map and the
// opening of the sockets; the source maps and mFromAddr are used without it. Sockets open on first
// need, and the loop starts with the first stream that sets a non-zero direction.
#define LOG_TAG "RtpSession"
#include <android/log.h>
#include <log/log.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>
#include <velotra/RtpSession.h>
#include <velotra/SingletonT.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace velotra {

namespace {

// Fields are in network order and are put together byte by byte, so p needs no alignment: 0x12
// 0x34 reads as 0x1234.
uint16_t get16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
// The top byte is widened to unsigned before the shift; as a promoted int, a value of 0x80 or more
// shifted by 24 would reach the sign bit.
uint32_t get32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Compares address and port only, so differences elsewhere in the socket address structures don't
// make one sender look like two.
bool sameAddrPort(const SOCKADDR_UNION_T &a, const SOCKADDR_UNION_T &b)
{
    // len tells IPv4 from IPv6 throughout this code; once the lengths agree, both unions can be
    // read through the same member.
    if (a.len != b.len)
        return false;
    if (a.len == sizeof(sockaddr_in))
        return a.addr.in4.sin_addr.s_addr == b.addr.in4.sin_addr.s_addr && a.addr.in4.sin_port == b.addr.in4.sin_port;
    return memcmp(&a.addr.in6.sin6_addr, &b.addr.in6.sin6_addr, 16) == 0 &&
           a.addr.in6.sin6_port == b.addr.in6.sin6_port;
}

// Takes the port in host order. The address must be filled in first, because len decides which
// member of the union is written.
void setPort(SOCKADDR_UNION_T &a, uint16_t port)
{
    if (a.len == sizeof(sockaddr_in))
        a.addr.in4.sin_port = htons(port);
    else
        a.addr.in6.sin6_port = htons(port);
}

uint16_t portOf(const SOCKADDR_UNION_T &a)
{
    return ntohs(a.len == sizeof(sockaddr_in) ? a.addr.in4.sin_port : a.addr.in6.sin6_port);
}

}  // namespace

// Starts the looper thread but opens no socket: that waits for the first adapter, port query or
// active direction, when the local address is needed.
RtpSession::RtpSession(bool isAudio, const SessionDescriptionRef &desc, const android::sp<android::AMessage> &notify)
    : mIsAudio(isAudio), mReceiving(false), mSessionDesc(desc), mNotify(notify), mRTPSocket(SOCK_INVALID),
      mRTCPSocket(SOCK_INVALID), mHandlerId(0), mRtpRecvCount(0), mRtcpRecvCount(0), mDroppedForeign(0),
      mDroppedRebound(0), mDroppedNoBuffer(0), mDroppedBadVersion(0), mDroppedMalformed(0), mScratch(new uint8_t[kScratchSize])
{
    memset(&mRtpAddr, 0, sizeof mRtpAddr);
    memset(&mRtcpAddr, 0, sizeof mRtcpAddr);
    memset(&mFromAddr, 0, sizeof mFromAddr);
    mActiveStreams.reserve(4);
    mLooper = new android::ALooper;
    mLooper->setName("rtp session");
    // The reflector holds the session only weakly, so queued messages don't keep it alive, and
    // those that arrive after its end go nowhere.
    mReflector = new android::AHandlerReflector<RtpSession>(this);
    mHandlerId = mLooper->registerHandler(mReflector);
    // Runs on a new thread rather than the caller's, without access to Java, at the raised
    // priority of -19.
    mLooper->start(false, false, -19);
    if (mSessionDesc != nullptr) {
        android::Mutex::Autolock l(mSessionDesc->mLock);
        mBufferPool = mSessionDesc->mPool;
    }
    // Only logged, not fatal: without a pool, receive() still reads each non-empty datagram from a
    // peer, but drops it with -ENOMEM.
    if (mBufferPool == nullptr)
        ALOGE("get MediaBufferPool error.");
}

RtpSession::~RtpSession()
{
    // The adapters are moved out of the map under the lock and ended after it is released, so no
    // adapter code runs here with mLock held.
    android::KeyedVector<StreamID, android::sp<StreamAdapter>> adapters;
    {
        android::Mutex::Autolock l(mLock);
        ALOGI("%s, func:%s, %zu stream adaptors.", media(), __FUNCTION__, mStreamAdapters.size());
        adapters = mStreamAdapters;
        mStreamAdapters.clear();
    }
    // The reflector can no longer reach this session, so no handshake
    // would be answered: end each adapter's direction, RTCP and writer
    // here, while the looper still runs their messages.
    for (size_t i = 0; i < adapters.size(); ++i) {
        ALOGI("%s, func:%s, Release stream adaptor.", media(), __FUNCTION__);
        adapters.valueAt(i)->sessionEnded();
    }
    adapters.clear();
    ALOGI("%s, func:%s, stop looper.", media(), __FUNCTION__);
    mLooper->unregisterHandler(mHandlerId);
    mReflector.clear();
    // The looper itself goes with its last holder: an adapter that
    // outlives the session still runs its RTCP session's stop on it.
    if (mRTPSocket != SOCK_INVALID) {
        ALOGI("%s, func:%s, close rtp socket. %d", media(), __FUNCTION__, mRTPSocket);
        SysClose(&mRTPSocket);
    }
    if (mRTCPSocket != SOCK_INVALID) {
        ALOGI("%s, func:%s, close rtcp socket.%d", media(), __FUNCTION__, mRTCPSocket);
        SysClose(&mRTCPSocket);
    }
    mLooper.clear();
    mSources.clear();
    mSourceAddrs.clear();
    mNotify.clear();
    mBufferPool.clear();
    mSessionDesc.clear();
    delete[] mScratch;
}

// An id that is already known gets its existing adapter back, and desc and notify are then
// ignored. Returns null when the sockets can't be opened.
android::sp<StreamAdapter> RtpSession::getStreamAdapter(StreamID id, const MediaDescriptionRef &desc,
                                                        const android::sp<android::AMessage> &notify)
{
    android::Mutex::Autolock l(mLock);
    const ssize_t i = mStreamAdapters.indexOfKey(id);
    if (i >= 0)
        return mStreamAdapters.valueAt(size_t(i));
    // Must come before the adapter is built, because the constructor is given both socket
    // descriptors as they are at that moment.
    if (mRTPSocket == SOCK_INVALID && createSockets() != android::OK) {
        ALOGE("%s, %s. createSockets error", media(), __FUNCTION__);
        return nullptr;
    }
    // Addressed to this session's handler, so whatever is posted through it arrives in
    // onMessageReceived() on the looper thread.
    android::sp<android::AMessage> msg = new android::AMessage(0, mHandlerId);
    android::sp<StreamAdapter> a = new StreamAdapter(id, desc, mRTPSocket, mRTCPSocket, notify, msg, mLooper);
    mStreamAdapters.add(id, a);
    return a;
}

// Once the map entry is gone, adapterOfPeer() no longer matches the stream's packets. Sources
// already in mSources stay there until a kWhatRemoveSource message names them.
android::status_t RtpSession::removeStreamAdapter(StreamID id)
{
    android::sp<StreamAdapter> a;
    {
        android::Mutex::Autolock l(mLock);
        const ssize_t i = mStreamAdapters.indexOfKey(id);
        if (i < 0) {
            ALOGE("can't find streamAdapter in rtpsession");
            return android::UNKNOWN_ERROR;
        }
        a = mStreamAdapters.valueAt(size_t(i));
        mStreamAdapters.removeItemsAt(size_t(i));
    }
    // The session no longer answers this adapter: a direction handshake
    // under way (its message may be dropped with the looper) or a later
    // one must not wait for ever.
    a->sessionDetached();
    // The last reference may go here, outside the session's lock: the
    // adapter's destructor may need a handshake with the looper.
    a.clear();
    return android::OK;
}

// Opens the sockets if need be, so the answer is the port really bound, which may differ from the
// configured one. Returns 0 on failure.
uint16_t RtpSession::getRtpPort()
{
    android::Mutex::Autolock l(mLock);
    if (mRTPSocket == SOCK_INVALID && createSockets() != android::OK) {
        ALOGE("%s, func:%s,create socket failed.", media(), __FUNCTION__);
        return 0;
    }
    return portOf(mRtpAddr);
}

// Called with mLock held.
android::status_t RtpSession::createSockets()
{
    // Binds RTP and RTCP to neighbouring ports and leaves both descriptors either valid or
    // SOCK_INVALID, which is why callers need to test mRTPSocket alone.
    if (mSessionDesc == nullptr)
        return android::UNKNOWN_ERROR;
    AddrInfo_ local;
    {
        // Taken while mLock is already held, which fixes the order: mLock first, then the
        // description's lock. Taking them the other way round elsewhere could deadlock.
        android::Mutex::Autolock l(mSessionDesc->mLock);
        local = mSessionDesc->mLocalAddr;
    }
    if (local.ip.isEmpty()) {
        ALOGW("%s, func:%s, local address is empty", media(), __FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    if (SysTranformToSocketAddr(local, mRtpAddr) != 0) {
        ALOGE("local address transform failed.");
        return android::UNKNOWN_ERROR;
    }
    // Both addresses share IP and len; only the port differs, and it is set anew for each attempt
    // below.
    mRtcpAddr = mRtpAddr;
    const bool v4 = mRtpAddr.len == sizeof(sockaddr_in);
    const int family = v4 ? AF_INET : AF_INET6;
    bool bound = false;
    uint16_t port = local.rtpPort;
    // Tries up to ten port pairs, two apart. With rtpPort 5000 these are 5000/5001, 5002/5003 and
    // so on up to 5018/5019.
    for (uint32_t k = 0; k < 10 && !bound; ++k) {
        port = uint16_t(local.rtpPort + 2 * k);
        ALOGV(v4 ? "%s, func:%s, ipv4, try port:%u." : "%s, func:%s, ipv6, try port:%u.", media(), __FUNCTION__,
              unsigned(port));
        setPort(mRtpAddr, port);
        setPort(mRtcpAddr, uint16_t(port + 1));
        // Failing to create a socket ends the search, since another port number wouldn't help;
        // only a failed bind moves on to the next pair.
        if (SysCreate(family, SOCK_DGRAM, IPPROTO_UDP, &mRTPSocket) != 0 ||
            SysCreate(family, SOCK_DGRAM, IPPROTO_UDP, &mRTCPSocket) != 0) {
            ALOGE("%s, func: %s create socket failed, errno:%d", media(), __FUNCTION__, errno);
            SysClose(&mRTPSocket);
            SysClose(&mRTCPSocket);
            mRTPSocket = mRTCPSocket = SOCK_INVALID;
            return android::UNKNOWN_ERROR;
        }
        if (SysBind(mRTPSocket, &mRtpAddr) != 0 || SysBind(mRTCPSocket, &mRtcpAddr) != 0) {
            // Both sockets go even if just one bind failed: RTP may already hold its port, and a
            // bound socket can't be bound again for the next attempt.
            SysClose(&mRTPSocket);
            SysClose(&mRTCPSocket);
            mRTPSocket = mRTCPSocket = SOCK_INVALID;
            ALOGW("%s, socket bind failed,rtp port:%d,rtcp port:%d.", media(), int(port), int(uint16_t(port + 1)));
            continue;
        }
        bound = true;
    }
    if (!bound) {
        ALOGE("%s, func:%s error", media(), __FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    // Written back so that readers of the description see the ports really in use, not the ones
    // first asked for.
    if (port != local.rtpPort) {
        ALOGI("%s, rtp port changed, from %u to %u.", media(), unsigned(local.rtpPort), unsigned(port));
        android::Mutex::Autolock l(mSessionDesc->mLock);
        mSessionDesc->mLocalAddr.rtpPort = port;
        mSessionDesc->mLocalAddr.rtcpPort = uint16_t(port + 1);
    }
    ALOGI("%s, mRTPSocket:%d, mRTCPSocket:%d, rtp port:%u, rtcp port:%u", media(), mRTPSocket, mRTCPSocket,
          unsigned(port), unsigned(uint16_t(port + 1)));
    // A failure to set this is logged and otherwise ignored, as the sockets carry data without it.
    const int tos = 8;
    if (setsockopt(mRTPSocket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        ALOGE("%s, %s, set mRTPSocket tos error,errno:%d", media(), __FUNCTION__, errno);
    if (setsockopt(mRTCPSocket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
        ALOGE("%s, %s, set mRTCPSocket tos error,errno:%d", media(), __FUNCTION__, errno);
    const int names[2] = {SO_SNDBUF, SO_RCVBUF};
    // Raises the RTP socket's two buffers to at least 300000 bytes where the system allows. Linux
    // caps the request and doubles what it stores, so the size is read again to log what was
    // granted.
    for (int opt : names) {
        int size = 0;
        socklen_t len = sizeof size;
        getsockopt(mRTPSocket, SOL_SOCKET, opt, &size, &len);
        ALOGI(opt == SO_SNDBUF ? "%s, %s, default send buffer size:%d" : "%s, %s, default recv buffer size:%d",
              media(), __FUNCTION__, size);
        if (size < 300000) {
            const int want = 300000;
            setsockopt(mRTPSocket, SOL_SOCKET, opt, &want, sizeof want);
            len = sizeof size;
            getsockopt(mRTPSocket, SOL_SOCKET, opt, &size, &len);
            ALOGI(opt == SO_SNDBUF ? "%s, %s, reset send buffer size:%d" : "%s, %s, reset recv buffer size:%d",
                  media(), __FUNCTION__, size);
        }
    }
    return android::OK;
}

int32_t RtpSession::checkPeriodMs()
{
    const int32_t ms = SingletonT<MediaManager>::getInstance()->GetMediaConfig(
        mIsAudio ? kConfigAudioSourceCheckMs : kConfigVideoSourceCheckMs);
    // A missing or negative setting falls back to 500 ms; a delay of zero would make the source
    // check post itself again without a pause.
    return ms > 0 ? ms : 500;
}

// Consumes the waiting datagram without a pool buffer.
void RtpSession::drop(SocketID socket)
{
    // MSG_DONTWAIT keeps the looper from blocking if nothing is queued. A datagram larger than the
    // scratch area is still removed whole, since UDP discards the part that doesn't fit.
    SOCKADDR_UNION_T from;
    int n = 0;
    SysRecvFrom(socket, mScratch, kScratchSize, MSG_DONTWAIT, &from, &n);
}

// Called with mLock held.
StreamAdapter *RtpSession::adapterOfPeer(bool isRtp)
{
    // Matches against mFromAddr, so that must hold the current datagram's sender. The returned
    // pointer is not counted: it is good only while mLock is held, since removeStreamAdapter() may
    // drop the last reference.
    for (size_t i = 0; i < mStreamAdapters.size(); ++i) {
        StreamAdapter *a = mStreamAdapters.valueAt(i).get();
        if (isRtp ? a->isRtpPeer(mFromAddr) : a->isRtcpPeer(mFromAddr))
            return a;
    }
    return nullptr;
}

// Handles one datagram in two steps, a peek for sender and size and then the read, so that unknown
// senders never cost a pool buffer.
android::status_t RtpSession::receive(bool isRtp)
{
    const SocketID socket = isRtp ? mRTPSocket : mRTCPSocket;
    int n = 0;
    memset(&mFromAddr, 0, sizeof mFromAddr);
    // With no buffer given, MSG_TRUNC makes the kernel report the full length and MSG_PEEK leaves
    // the datagram queued: a 1400-byte packet gives n = 1400 with nothing copied.
    if (SysRecvFrom(socket, nullptr, 0, MSG_PEEK | MSG_TRUNC, &mFromAddr, &n) != 0) {
        ALOGE("%s, func: %s, error no:%d", media(), __FUNCTION__, errno);
        return android::UNKNOWN_ERROR;
    }
    bool fromPeer;
    {
        // The lock is held for the lookup only. dispatch() and findSource() take it again further
        // on, and this mutex isn't recursive.
        android::Mutex::Autolock l(mLock);
        fromPeer = adapterOfPeer(isRtp) != nullptr;
    }
    if (!fromPeer) {
        // No stream's peer: announced (RTP) and dropped without a pool buffer.
        SOCKADDR_UNION_T from = mFromAddr;
        int got = 0;
        // The sender is read into a copy, leaving mFromAddr as peeked for the notification below.
        SysRecvFrom(socket, mScratch, kScratchSize, MSG_DONTWAIT, &from, &got);
        // Counts each datagram from a non-peer; the counters below come on top, so one with a
        // wrong version adds to both.
        ++mDroppedForeign;
        if (!isRtp) {
            __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, func:%s, can't find proper rtcpsession to parse.",
                              media(), __FUNCTION__);
            return android::OK;
        }
        // The SSRC ends at byte 12, so anything shorter can't be announced.
        if (got < 12)
            return android::OK;
        if ((mScratch[0] >> 6) != 2) {
            ++mDroppedBadVersion;
            return android::OK;
        }
        const uint32_t ssrc = get32(mScratch + 8);
        // This SSRC already has a source, so a stranger using it is counted but not reported as a
        // new sender.
        if (mSources.indexOfKey(ssrc) >= 0) {
            ++mDroppedRebound;
            return android::OK;
        }
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, %s, findsource error, for stream is not created.",
                          media(), __FUNCTION__);
        // The mask removes the marker bit, which shares this byte with the 7-bit payload type.
        sendRtpSourceNotify(kWhatUnknownSender, ssrc, mScratch[1] & 0x7Fu);
        return android::OK;
    }
    if (uint32_t(n) > kMaxDatagram) {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, func: %s , datagram of %d bytes dropped", media(),
                          __FUNCTION__, n);
        drop(socket);
        ++mDroppedNoBuffer;
        // Returns OK, unlike the failed buffer request below, so the caller still goes on to read
        // RTCP in the same round.
        return android::OK;
    }
    // An empty datagram gets no pool buffer: it is read into the scratch area, and got being 0
    // then leaves through the error branch before set_range() could touch the null pointer.
    MediaBufferWrapper *buffer = n > 0 && mBufferPool != nullptr ? mBufferPool->acquire_buffer(size_t(n)) : nullptr;
    if (n > 0 && (buffer == nullptr || buffer->size() < size_t(n))) {
        ALOGE("%s, func: %s , acquire_buffer failed, need len %u", media(), __FUNCTION__, unsigned(n));
        if (buffer != nullptr)
            buffer->release();
        // Read and dropped: a datagram left queued would stall the socket.
        drop(socket);
        ++mDroppedNoBuffer;
        return -ENOMEM;
    }
    int got = 0;
    const int r = buffer != nullptr ? SysRecvFrom(socket, buffer->data(), buffer->size(), 0, &mFromAddr, &got)
                                    : SysRecvFrom(socket, mScratch, kScratchSize, 0, &mFromAddr, &got);
    if (r != 0 || got <= 0) {
        ALOGE("%s, func: %s, ReadData Error! error no:%d", media(), __FUNCTION__, r != 0 ? r : got);
        if (buffer != nullptr)
            buffer->release();
        return android::UNKNOWN_ERROR;
    }
    // From here dispatch() owns the buffer; its paths either release it or pass it on.
    buffer->set_range(0, size_t(got));
    return dispatch(isRtp, buffer);
}

// Entry for a datagram that has already been read. It takes over the buffer, and drops foreign
// ones without a notification, unlike receive(). mFromAddr is shared and unguarded, so a call must
// not overlap with receive() on the looper thread.
android::status_t RtpSession::deliver(bool isRtp, const SOCKADDR_UNION_T &from, MediaBufferWrapper *buffer)
{
    mFromAddr = from;
    bool fromPeer;
    {
        android::Mutex::Autolock l(mLock);
        fromPeer = adapterOfPeer(isRtp) != nullptr;
    }
    if (!fromPeer) {
        ++mDroppedForeign;
        buffer->release();
        return android::OK;
    }
    return dispatch(isRtp, buffer);
}

android::status_t RtpSession::dispatch(bool isRtp, MediaBufferWrapper *buffer)
{
    if (isRtp) {
        ++mRtpRecvCount;
        return parseRTP(buffer);
    }
    ++mRtcpRecvCount;
    android::Mutex::Autolock l(mLock);
    // Looked up again because mLock was released after the caller's check, and the adapter may
    // have been removed in between.
    StreamAdapter *a = adapterOfPeer(false);
    if (a == nullptr) {
        ALOGE("%s, func:%s, can't find proper rtcpsession to parse.", media(), __FUNCTION__);
        buffer->release();
        return android::UNKNOWN_ERROR;
    }
    // Runs with mLock held to keep the adapter alive, so nothing called from here may enter a
    // session method that takes mLock.
    a->parseRTCP(buffer);
    return android::OK;
}

// One round of the loop: waits for up to a second, reads at most one datagram from each socket and
// queues the next round. Other messages are handled between rounds, so on idle sockets a direction
// change may wait up to that second.
void RtpSession::repeatReceive(const android::sp<android::AMessage> &msg)
{
    // Rebuilt each round, because select() overwrites the set with the sockets that are ready.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(mRTPSocket, &set);
    FD_SET(mRTCPSocket, &set);
    timeval tv{1, 0};
    const int nfds = (mRTPSocket > mRTCPSocket ? mRTPSocket : mRTCPSocket) + 1;
    if (SysSelect(nfds, &set, nullptr, nullptr, &tv) > 0) {
        bool ok = true;
        // If the RTP read fails, RTCP is left for this round. Its datagram stays queued, and the
        // next select() reports it again.
        if (FD_ISSET(mRTPSocket, &set) && receive(true) != android::OK) {
            ALOGW("failed to receive RTP/RTCP datagram.");
            ok = false;
        }
        if (ok && FD_ISSET(mRTCPSocket, &set) && receive(false) != android::OK)
            ALOGW("failed to receive RTP/RTCP datagram.");
    }
    // Posted after a timeout or an error too; otherwise the loop would end for good.
    msg->post();
}

// Takes over the packet and releases it on each failure. A non-OK result also makes
// repeatReceive() skip RTCP for that round.
android::status_t RtpSession::parseRTP(MediaBufferWrapper *packet)
{
    const size_t len = packet->range_length();
    if (len < 12) {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, func: %s, frame is too short,:%d", media(), __FUNCTION__,
                          int(len));
        packet->release();
        return android::UNKNOWN_ERROR;
    }
    const uint8_t *h = static_cast<const uint8_t *>(packet->data()) + packet->range_offset();
    // RFC 3550 5.1 and A.1: version 2 only; the CSRC list and the padding
    // are not payload.
    if ((h[0] >> 6) != 2) {
        __media_log_print(ANDROID_LOG_WARN, LOG_TAG, "%s, func: %s, RTP version %u dropped", media(),
                          __FUNCTION__, unsigned(h[0] >> 6));
        ++mDroppedBadVersion;
        packet->release();
        return android::UNKNOWN_ERROR;
    }
    // The low four bits count CSRC entries of 4 bytes each: a first byte of 0x82 means two of them
    // and a header of 20 bytes.
    const size_t header = 12 + 4 * size_t(h[0] & 0x0F);
    size_t padding = 0;
    // The last byte gives the padding length and counts itself, so 0 is invalid when the padding
    // bit is set.
    if (h[0] & 0x20)
        padding = h[len - 1];
    // header > len is tested first, so that len - header can't wrap around in the test after it.
    if (header > len || (h[0] & 0x20 && (padding == 0 || padding > len - header))) {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG,
                          "%s, func: %s, CSRC list or padding past the packet, len:%d, cc:%u, padding:%u",
                          media(), __FUNCTION__, int(len), unsigned(h[0] & 0x0F), unsigned(padding));
        ++mDroppedMalformed;
        packet->release();
        return android::UNKNOWN_ERROR;
    }
    const bool hasExtension = h[0] & 0x10;
    MediaInfo &info = packet->info();
    info.payloadType = h[1] & 0x7Fu;
    info.flag = (h[1] & 0x80) ? uint32_t(kMediaInfoMarker) : 0u;
    // Still the 16-bit and 32-bit values from the wire; RtpSource extends both past their
    // wraparound.
    info.seq = get16(h + 2);
    info.timestamp = int64_t(get32(h + 4));
    info.ssrc = get32(h + 8);
    const uint32_t ssrc = info.ssrc;
    RtpSourceRef source;
    const ssize_t i = mSources.indexOfKey(ssrc);
    if (i >= 0) {
        // A known SSRC stays with the address and port it first came from.
        if (!sameAddrPort(mSourceAddrs.valueFor(ssrc), mFromAddr)) {
            __media_log_print(ANDROID_LOG_WARN, LOG_TAG, "%s, func:%s, ssrc:%u from another sender, dropped.",
                              media(), __FUNCTION__, ssrc);
            ++mDroppedRebound;
            packet->release();
            return android::UNKNOWN_ERROR;
        }
        source = mSources.valueAt(size_t(i));
    } else {
        source = findSource(info.payloadType, ssrc);
        if (source == nullptr) {
            ALOGE("%s, func:%s, can't get rtp source.", media(), __FUNCTION__);
            packet->release();
            return android::UNKNOWN_ERROR;
        }
        source->setSsrc(ssrc);
        // Both maps are keyed by SSRC and must change together, here and in kWhatRemoveSource: a
        // source without its address would fail the sender check above.
        mSources.add(ssrc, source);
        mSourceAddrs.add(ssrc, mFromAddr);
        // Starts the liveness check for this source. The message posts itself again from
        // onMessageReceived() for as long as packets keep coming.
        android::sp<android::AMessage> check = new android::AMessage(kWhatCheckSource, mHandlerId);
        check->setInt32("SSRC", int32_t(ssrc));
        check->setInt32("PayLoadID", int32_t(info.payloadType));
        check->post(int64_t(checkPeriodMs()) * 1000);
    }
    // Cuts header and padding but keeps any extension at the front of the range. With len 100, a
    // 12-byte header and 4 bytes of padding, 84 bytes remain.
    packet->set_range(packet->range_offset() + header, len - header - padding);
    info.length = uint32_t(len - header - padding);
    // On false the packet has already been released and must not be touched again.
    if (hasExtension && !parseExtensionHead(packet, source))
        return android::OK;
    source->processRTPPacket(packet);
    return android::OK;
}

// Moves the range past the extension and picks out the video orientation element. Returns false
// only after releasing the packet.
bool RtpSession::parseExtensionHead(MediaBufferWrapper *packet, const RtpSourceRef &source)
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, func:%s.", media(), __FUNCTION__);
    const size_t avail = packet->range_length();
    const uint8_t *e = static_cast<const uint8_t *>(packet->data()) + packet->range_offset();
    if (avail < 4) {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, func: %s, frame is too short,:%d", media(), __FUNCTION__,
                          int(avail));
        ++mDroppedMalformed;
        packet->release();
        return false;
    }
    // The length field counts 32-bit words after the 4-byte head, so a value of 1 means 8 bytes in
    // all.
    const size_t total = 4 * (size_t(get16(e + 2)) + 1);
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, func:%s,totalExtensionSize:%u", media(), __FUNCTION__,
                      unsigned(total));
    if (avail < total) {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, func: %s, frame is too short,:%d", media(), __FUNCTION__,
                          int(avail));
        ++mDroppedMalformed;
        packet->release();
        return false;
    }
    // Done before the contents are examined, so a packet with an unsupported extension still goes
    // on with the right payload.
    packet->set_range(packet->range_offset() + total, avail - total);
    packet->info().length = uint32_t(avail - total);
    if (get16(e) != 0xBEDE) {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG,
                          "%s, func:%s, error, not one byte header format, ignore this extension.", media(),
                          __FUNCTION__);
        return true;
    }
    const uint8_t cvoId = source != nullptr ? source->cvoId() : 0;
    const uint8_t granularity = source != nullptr ? source->cvoGranularity() : 0;
    // Walks the elements after the head. e was taken before the range moved, so it still points at
    // the extension.
    for (size_t k = 4; k < total;) {
        const uint8_t b = e[k];
        // A zero byte is filler without a length, so the walk moves on by one byte only.
        if (b == 0) {
            ++k;
            continue;
        }
        const uint8_t id = b >> 4;
        // The low nibble holds the data length minus one: 0x40 is id 4 with one data byte, and k
        // moves on by 2.
        const size_t dataLen = size_t(b & 0x0F) + 1;
        if (k + 1 + dataLen > total)
            break;  // an element running past the extension ends the walk
        // A cvoId of 0 means that none is set. Without the second test, an element byte such as
        // 0x01, whose id is 0, would match it.
        if (id == cvoId && cvoId != 0)
            parseCVO(packet, e[k + 1], granularity);
        else
            __media_log_print(ANDROID_LOG_WARN, LOG_TAG, "%s, func:%s, not support extension id:%u.", media(),
                              __FUNCTION__, unsigned(id));
        k += 1 + dataLen;
    }
    return true;
}

void RtpSession::parseCVO(MediaBufferWrapper *packet, uint8_t data, uint8_t granularity)
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, func:%s, cvo data:%u", media(), __FUNCTION__, unsigned(data));
    MediaInfo &info = packet->info();
    // Added with |= to keep the marker bit that parseRTP() stored in the same field.
    info.flag |= kMediaInfoCvoValid;
    if (data & 0x08)
        info.isBackFacingCamera = true;
    if (data & 0x04)
        info.isVideoFlipped = true;
    if (granularity == 2) {
        info.videoOrientation = int32_t(data & 0x03) * 90;
    } else if (granularity == 6) {
        // The two low bits are the coarse part of a 6-bit angle and the high nibble the fine part:
        // 0x12 gives 2 << 4 | 1 = 33, and 33 * 360 / 64 rounds down to 185 degrees.
        const uint32_t v = uint32_t(data & 0x03) << 4 | uint32_t(data >> 4);
        info.videoOrientation = int32_t((v * 360) >> 6);
    } else {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, func:%s, error, cvo Granularity error, %u.", media(),
                          __FUNCTION__, unsigned(granularity));
    }
}

RtpSourceRef RtpSession::findSource(uint32_t payloadId, uint32_t ssrc)
{
    ALOGV("%s, func:%s,pt:%u, ssrc:%u", media(), __FUNCTION__, payloadId, ssrc);
    // Held until the source is returned, as it keeps the adapter alive. The notification below
    // only posts a message, so no receiver runs under this lock.
    android::Mutex::Autolock l(mLock);
    StreamAdapter *a = adapterOfPeer(true);
    if (a == nullptr) {
        __media_log_print(ANDROID_LOG_ERROR, LOG_TAG, "%s, %s, findsource error, for stream is not created.",
                          media(), __FUNCTION__);
        sendRtpSourceNotify(kWhatUnknownSender, ssrc, payloadId);
        return nullptr;
    }
    RtpSourceRef s = a->getRtpSource(payloadId, ssrc, kMediaFormatNone);
    if (s == nullptr)
        ALOGE("%s, func:%s, can't get rtp source.", media(), __FUNCTION__);
    return s;
}

void RtpSession::sendRtpSourceNotify(int32_t what, uint32_t ssrc, uint32_t payloadId)
{
    ALOGV("%s, func:%s  message id is %d", media(), __FUNCTION__, what);
    if (mNotify == nullptr) {
        ALOGE("%s, %s,mNotify is NULL", media(), __FUNCTION__);
        return;
    }
    // Each event gets its own copy, so the template in mNotify stays unchanged for the next one.
    android::sp<android::AMessage> msg = mNotify->dup();
    msg->setWhat(uint32_t(what));
    msg->setInt32("SSRC", int32_t(ssrc));
    msg->setInt32("PayLoadID", int32_t(payloadId));
    char text[40] = "";
    const void *ip = mFromAddr.len == sizeof(sockaddr_in) ? static_cast<const void *>(&mFromAddr.addr.in4.sin_addr)
                                                          : static_cast<const void *>(&mFromAddr.addr.in6.sin6_addr);
    // The address comes from mFromAddr, so this must run while that sender's datagram is being
    // handled. If the conversion fails, the message still goes out with an empty address.
    if (inet_ntop(mFromAddr.len == sizeof(sockaddr_in) ? AF_INET : AF_INET6, ip, text, sizeof text) == nullptr) {
        ALOGE("%s, %s translate IP address failed", media(), __FUNCTION__);
        text[0] = 0;
    }
    msg->setString("IPAddress", text);
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, %s, ip address %s , ssrc is %u", media(), __FUNCTION__, text,
                      ssrc);
    msg->post();
}

// Runs on the looper thread, in turn with the receive rounds.
void RtpSession::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatReceive:
        if (!mReceiving) {
            ALOGV("%s, func:%s,discard message, stop receiving now.", media(), __FUNCTION__);
            return;
        }
        repeatReceive(msg);
        break;
    case kWhatDirection: {
        int32_t direction = 0;
        void *stream = nullptr, *pointer = nullptr;
        if (!msg->findInt32("direction", &direction)) {
            ALOGE("%s, %s, can't find direction.", media(), __FUNCTION__);
            return;
        }
        if (!msg->findPointer("streamid", &stream)) {
            ALOGE("%s, %s, can't find streamid.", media(), __FUNCTION__);
            return;
        }
        // mActiveStreams holds each stream with a non-zero direction once. The pointers serve as
        // keys only and are never followed.
        auto it = mActiveStreams.begin();
        while (it != mActiveStreams.end() && *it != stream)
            ++it;
        if (direction == 0) {
            if (it != mActiveStreams.end())
                mActiveStreams.erase(it);
            if (mActiveStreams.empty() && mReceiving)
                ALOGI("%s, all streams direction is none. rtp recv::%u, rtcp recv:%u.", media(),
                      mRtpRecvCount.load(), mRtcpRecvCount.load());
        } else {
            if (it == mActiveStreams.end())
                mActiveStreams.push_back(stream);
            if (!mReceiving) {
                android::status_t err = android::OK;
                {
                    android::Mutex::Autolock l(mLock);
                    if (mRTPSocket == SOCK_INVALID)
                        err = createSockets();
                }
                if (err != android::OK) {
                    ALOGE("%s, %s error.", media(), __FUNCTION__);
                } else {
                    // Set before the first kWhatReceive is posted, as the handler discards that
                    // message otherwise; it also keeps a second stream from starting a second
                    // loop.
                    mReceiving = true;
                    (new android::AMessage(kWhatReceive, mHandlerId))->post();
                }
            }
        }
        if (!msg->findPointer("pointer", &pointer) || pointer == nullptr) {
            ALOGE("%s, %s, can't find streamid.", media(), __FUNCTION__);
            return;
        }
        // Answers the adapter even if opening the sockets failed, so that a caller waiting for the
        // change isn't left hanging. The pointer is raw: the adapter must stay alive until this
        // returns.
        static_cast<StreamAdapter *>(pointer)->onSetDirection();
        break;
    }
    case kWhatRemoveSource: {
        int32_t ssrc = 0;
        // The key is lower case here but "SSRC" in the check message; AMessage names are
        // case-sensitive.
        if (!msg->findInt32("ssrc", &ssrc)) {
            ALOGE("%s, %s, can't find ssrc.", media(), __FUNCTION__);
            return;
        }
        ALOGV("%s, ssrc:%u", media(), uint32_t(ssrc));
        mSources.removeItem(uint32_t(ssrc));
        mSourceAddrs.removeItem(uint32_t(ssrc));
        break;
    }
    case kWhatCheckSource: {
        int32_t ssrc = 0, pt = 0;
        if (!msg->findInt32("SSRC", &ssrc)) {
            ALOGW("%s, %s find ssrc error.", media(), __FUNCTION__);
            return;
        }
        if (!msg->findInt32("PayLoadID", &pt)) {
            ALOGW("%s, %s find payload error.", media(), __FUNCTION__);
            return;
        }
        const ssize_t i = mSources.indexOfKey(uint32_t(ssrc));
        // The source was removed after this check was posted. Not posting it again ends its chain.
        if (i < 0) {
            ALOGV("this inputStream has deleted, ignore this message.");
            return;
        }
        // A source that got no packets since the last check has announced its own end in
        // checkAlive(), so its checks stop here too; it stays in the map until kWhatRemoveSource.
        if (mSources.valueAt(size_t(i))->checkAlive())
            msg->post(int64_t(checkPeriodMs()) * 1000);
        break;
    }
    default:
        ALOGE("%s, func:%s message type error.", media(), __FUNCTION__);
        break;
    }
}

}  // namespace velotra
