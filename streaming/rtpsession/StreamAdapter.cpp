// Ties one media stream to its session: it keeps the peer's addresses, creates the RTP writer and
// the receive sources on demand, and owns the stream's RTCP session. Control calls run on the
// caller's thread; a direction change is posted to the session and the caller sleeps until
// onSetDirection or sessionDetached answers. Receive sources wait by payload type until an SSRC is
// known, then move to the active table under that SSRC. Keep-alive runs apart from this, as a
// message on the looper that reposts itself. mLock guards the addresses, the direction, the writer
// and the source tables, and calls into the writer or the RTCP session are mostly made after
// releasing it.
#define LOG_TAG "RtpSession"
#include <android/log.h>
#include <log/log.h>
#include <velotra/MediaLog.h>
#include <velotra/RtpSession.h>
#include <velotra/StreamAdapter.h>

#include <platform/clock.h>

#include <arpa/inet.h>
#include <sys/random.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velotra {

namespace {

// Compares the host only, not the port. An unset address (len 0) equals nothing, not even another
// unset one, so callers can't match a peer that isn't known yet.
bool sameIp(const SOCKADDR_UNION_T &a, const SOCKADDR_UNION_T &b)
{
    if (a.len != b.len || a.len == 0)
        return false;
    if (a.len == sizeof(sockaddr_in))
        return a.addr.in4.sin_addr.s_addr == b.addr.in4.sin_addr.s_addr;
    // Any length other than sockaddr_in's is taken as IPv6 here and in the port helpers, so
    // callers must rule out len 0 before using those.
    return memcmp(&a.addr.in6.sin6_addr, &b.addr.in6.sin6_addr, 16) == 0;
}

uint16_t portOf(const SOCKADDR_UNION_T &a)
{
    return ntohs(a.len == sizeof(sockaddr_in) ? a.addr.in4.sin_port : a.addr.in6.sin6_port);
}

void setPort(SOCKADDR_UNION_T &a, uint16_t port)
{
    if (a.len == sizeof(sockaddr_in))
        a.addr.in4.sin_port = htons(port);
    else
        a.addr.in6.sin6_port = htons(port);
}

}  // namespace

// The position in the table is the event number: '0' gives 0, '*' 10, '#' 11 and 'D' 15.
// Lower-case letters give -1. The loop ends before the string's terminator, so key 0 is refused
// too.
int32_t dtmfEventOfKey(uint8_t key)
{
    static const char kKeys[] = "0123456789*#ABCD";
    for (int32_t i = 0; i < 16; ++i)
        if (uint8_t(kKeys[i]) == key)
            return i;
    return -1;
}

// lrand48 starts from a fixed state in every process: without a seed the
// first stream's SSRC would be 0 on every phone (RFC 3550 8.1 wants it
// random). Seeded once per process, before the first SSRC is drawn.
static uint32_t randomSsrc()
{
    static std::once_flag once;
    std::call_once(once, [] {
        unsigned short seed[3] = {0, 0, 0};
        if (getrandom(seed, sizeof seed, 0) != ssize_t(sizeof seed)) {
            // Fallback when the kernel gives too few random bytes: the process id is mixed in from
            // bit 32 up, so its low 16 bits land in seed[2] and two processes starting at the same
            // instant still differ.
            const uint64_t t = uint64_t(platform::monotonic_now_ns()) ^ (uint64_t(getpid()) << 32);
            seed[0] = uint16_t(t);
            seed[1] = uint16_t(t >> 16);
            seed[2] = uint16_t(t >> 32);
        }
        seed48(seed);
    });
    // lrand48 yields 31 bits, so the top bit of our own SSRC is 0.
    return uint32_t(lrand48());
}

// The SSRC is drawn once and handed to both the RTCP session and, later, the writer, so that
// reports and media carry the same one.
StreamAdapter::StreamAdapter(StreamID id, MediaDescriptionRef desc, SocketID rtpSocket, SocketID rtcpSocket,
                             const android::sp<android::AMessage> &notify,
                             const android::sp<android::AMessage> &sessionMsg, android::sp<android::ALooper> &looper)
    : mIsAudio(false), mRtcpStarted(false), mSsrc(randomSsrc()), mStreamID(id), mMediaDesc(desc),
      mRtpSocket(rtpSocket), mRtcpAddrGiven(false), mNotify(notify), mSessionMsg(sessionMsg), mLastSentCount(0),
      mKeepAliveScheme(0), mKeepAliveEnabled(false), mDirection(0), mFlags(0), mSessionGone(false),
      mLooper(looper), mHandlerId(0)
{
    if (mMediaDesc != nullptr) {
        android::Mutex::Autolock l(mMediaDesc->mLock);
        mIsAudio = mMediaDesc->mIsAudio;
    }
    // The reflector passes looper messages on to onMessageReceived and holds only a weak
    // reference, so being registered doesn't keep the adapter alive. With no looper the handler id
    // stays 0.
    mReflector = new android::AHandlerReflector<StreamAdapter>(this);
    if (mLooper != nullptr)
        mHandlerId = mLooper->registerHandler(mReflector);
    ALOGI("%s, %s, StreamID:%p.", media(), __FUNCTION__, mStreamID);
    mRtcpSession = new RtcpSession(looper, mMediaDesc, mNotify, mActiveSources, mLock, false, false);
    mRtcpSession->setSocket(rtcpSocket);
    mRtcpSession->setLocalSsrc(mSsrc);
    // A zero len means "no address". That state remains if there is no description, because
    // refreshPeer then returns at once.
    memset(&mPeerAddr, 0, sizeof mPeerAddr);
    memset(&mPeerRtcpAddr, 0, sizeof mPeerRtcpAddr);
    refreshPeer();
}

// The direction goes to 0 first, while everything still exists: the message to the session carries
// a plain pointer to this object, and setDirection waits for its answer. After sessionDetached the
// direction is already 0, so nothing is posted.
StreamAdapter::~StreamAdapter()
{
    ALOGI("%s, %s.", media(), __FUNCTION__);
    if (direction() != 0)
        setDirection(0);
    stopSides();
    if (mLooper != nullptr && mHandlerId != 0)
        mLooper->unregisterHandler(mHandlerId);
    mReflector.clear();
    mPendingSources.clear();
    mActiveSources.clear();
    mRtcpSession.clear();
    mRtpWriter.clear();
}

// Stops RTCP and the writer but keeps both objects, so it may run twice, as it does when
// sessionEnded is followed by the destructor.
void StreamAdapter::stopSides()
{
    bool rtcp;
    RtpWriterRef writer;
    {
        android::Mutex::Autolock l(mLock);
        rtcp = mRtcpStarted;
        // Test and reset happen under one lock, so of two callers only one stops RTCP, and a later
        // setDirection can start it again.
        mRtcpStarted = false;
        writer = mRtpWriter;
    }
    // Stopped without mLock: the RTCP session was given this same lock when it was built, and
    // could block on it.
    if (rtcp && mRtcpSession != nullptr)
        mRtcpSession->stop();
    if (writer != nullptr)
        writer->stop();
}

void StreamAdapter::sessionEnded()
{
    sessionDetached();
    stopSides();
}

// Marks the session as gone and sets the applied flag, which frees a thread sleeping in
// setDirection; without it that thread would wait for an answer that can't come.
void StreamAdapter::sessionDetached()
{
    android::Mutex::Autolock l(mLock);
    mSessionGone = true;
    mDirection = 0;
    mFlags |= kFlagDirectionApplied;
    mCondition.broadcast();
}

int32_t StreamAdapter::direction()
{
    android::Mutex::Autolock l(mLock);
    return mDirection;
}

// The description's remote RTP address is the peer (the RTCP port as
// set, else the description's, else RTP + 1).
void StreamAdapter::refreshPeer()
{
    if (mMediaDesc == nullptr)
        return;
    // The description's lock is released before mLock is taken. getRtpSource takes them nested,
    // mLock first, so holding both here in the opposite order could deadlock.
    SOCKADDR_UNION_T rtp = mMediaDesc->getSockAddress(false);
    uint16_t rtcpPort;
    {
        android::Mutex::Autolock l(mMediaDesc->mLock);
        rtcpPort = mMediaDesc->mRemoteAddr.rtcpPort;
    }
    android::Mutex::Autolock l(mLock);
    mPeerAddr = rtp;
    // An RTCP address set through setRtcpRemoteAddr survives as long as its host is the RTP host;
    // once the peer moves to another host it is derived anew. With RTP port 5004 and no RTCP port
    // in the description the result is 5005.
    if (!mRtcpAddrGiven || !sameIp(mPeerRtcpAddr, rtp)) {
        mPeerRtcpAddr = rtp;
        if (rtp.len != 0)
            setPort(mPeerRtcpAddr, rtcpPort != 0 ? rtcpPort : uint16_t(portOf(rtp) + 1));
    }
}

// Host and port must both match the copy that refreshPeer last took, not the description's present
// value. Without a peer nothing matches.
bool StreamAdapter::isRtpPeer(const SOCKADDR_UNION_T &from)
{
    android::Mutex::Autolock l(mLock);
    return mPeerAddr.len != 0 && mPeerAddr.len == from.len && sameIp(mPeerAddr, from) &&
           portOf(mPeerAddr) == portOf(from);
}

bool StreamAdapter::isRtcpPeer(const SOCKADDR_UNION_T &from)
{
    android::Mutex::Autolock l(mLock);
    return mPeerRtcpAddr.len != 0 && sameIp(mPeerRtcpAddr, from) && portOf(mPeerRtcpAddr) == portOf(from);
}

// Creates the writer on the first call; later calls get that same writer, and their payload type
// and format are ignored.
RtpWriterRef StreamAdapter::getWriter(uint32_t payloadId, MediaFormatType type)
{
    ALOGI("%s, %s,payload:%u, type:%u", media(), __FUNCTION__, payloadId, unsigned(type));
    android::Mutex::Autolock l(mLock);
    if (mRtpWriter == nullptr) {
        mRtpWriter = new RtpWriter(mSsrc, payloadId, type, mMediaDesc, mRtpSocket, mNotify);
        mRtcpSession->setRtpWtiter(mRtpWriter);
    }
    return mRtpWriter;
}

// An SSRC of 0 means "not known yet". For example, a call with payload 97 and SSRC 0 makes a
// pending source; a later call with 97 and SSRC 1234 moves that same object to the active table
// and reports it; from then on SSRC 1234 finds it directly, whatever the payload type.
RtpSourceRef StreamAdapter::getRtpSource(uint32_t payloadId, uint32_t ssrc, MediaFormatType type)
{
    ALOGV("%s, func:%s,pt:%u, ssrc:%u. type:%u", media(), __FUNCTION__, payloadId, ssrc, unsigned(type));
    android::Mutex::Autolock l(mLock);
    if (ssrc != 0 && mActiveSources.indexOfKey(ssrc) >= 0)
        return mActiveSources.valueFor(ssrc);
    const ssize_t pending = mPendingSources.indexOfKey(payloadId);
    if (pending >= 0) {
        RtpSourceRef s = mPendingSources.valueAt(size_t(pending));
        if (ssrc == 0)
            return s;
        ALOGV("%s, func:%s, ssrc actived.", media(), __FUNCTION__);
        mPendingSources.removeItemsAt(size_t(pending));
        mActiveSources.add(ssrc, s);
        // The source existed before its SSRC did, so the notice goes out without the ADDInput mark
        // that a newly made source gets.
        sendRtpSourceNotify(kWhatSourceBound, false, ssrc, payloadId);
        return s;
    }
    // The caller doesn't know the format, so it is looked up among the receive formats by payload
    // type. Locks nest as mLock, description, format parameters; other code must keep this order.
    if (type == kMediaFormatNone && mMediaDesc != nullptr) {
        android::Mutex::Autolock dl(mMediaDesc->mLock);
        const ssize_t i = mMediaDesc->mRxFormats.indexOfKey(payloadId);
        if (i >= 0) {
            FormatParameterRef fp = mMediaDesc->mRxFormats.valueAt(size_t(i));
            android::Mutex::Autolock pl(fp->mLock);
            type = fp->media_type;
        }
    }
    if (type == kMediaFormatNone) {
        ALOGE("%s, func:%s error.", media(), __FUNCTION__);
        return nullptr;
    }
    RtpSourceRef s = new (std::nothrow) RtpSource(mIsAudio, payloadId, type, mMediaDesc, mNotify);
    if (s == nullptr)
        return nullptr;
    s->setFeedback(mRtcpSession);
    if (ssrc == 0) {
        mPendingSources.add(payloadId, s);
    } else {
        mActiveSources.add(ssrc, s);
        sendRtpSourceNotify(kWhatSourceBound, true, ssrc, payloadId);
    }
    return s;
}

// With an SSRC only the active table is searched, without one only the pending table by payload
// type. An active source is out of the table before the session is told, so an error return
// doesn't always mean that it is still there.
android::status_t StreamAdapter::removeRtpSource(uint32_t payloadId, uint32_t ssrc)
{
    ALOGI("%s, func:%s called,pt:%u,ssrc:%u.", media(), __FUNCTION__, payloadId, ssrc);
    android::Mutex::Autolock l(mLock);
    if (ssrc != 0) {
        if (mActiveSources.indexOfKey(ssrc) < 0) {
            ALOGE("key:ssrc not exist.can't removed.");
            return android::UNKNOWN_ERROR;
        }
        mActiveSources.removeItem(ssrc);
        if (mSessionMsg == nullptr || mSessionGone) {
            ALOGV("%s, %s, notify is NULL.", media(), __FUNCTION__);
            return android::UNKNOWN_ERROR;
        }
        android::sp<android::AMessage> msg = mSessionMsg->dup();
        msg->setWhat(RtpSession::kWhatRemoveSource);
        msg->setInt32("ssrc", int32_t(ssrc));
        msg->post();
        return android::OK;
    }
    if (mPendingSources.indexOfKey(payloadId) < 0) {
        ALOGE("key:payloadID not exist.can't removed.");
        return android::UNKNOWN_ERROR;
    }
    mPendingSources.removeItem(payloadId);
    return android::OK;
}

// Blocks until the session has applied the direction. It must not be called on the thread that is
// to run onSetDirection, or it would wait for itself. Going to 0 doesn't stop RTCP; that is left
// to stopSides.
android::status_t StreamAdapter::setDirection(int32_t direction)
{
    ALOGI("%s, %s, direction:%u.", media(), __FUNCTION__, unsigned(direction));
    {
        android::Mutex::Autolock l(mLock);
        if (direction == mDirection) {
            ALOGW("%s, %s, direction no need change.", media(), __FUNCTION__);
            return android::OK;
        }
        mDirection = direction;
        // With the session gone, "off" is already true and counts as success; any other direction
        // can't be reached.
        if (mSessionGone)
            return direction == 0 ? android::OK : android::UNKNOWN_ERROR;
    }
    // The control side sets the remote address before the direction.
    refreshPeer();
    bool startRtcp = false;
    {
        android::Mutex::Autolock l(mLock);
        if (direction != 0 && !mRtcpStarted) {
            // Set under the lock before the start itself, so that two callers can't both start
            // RTCP.
            mRtcpStarted = true;
            startRtcp = true;
        }
    }
    if (startRtcp)
        mRtcpSession->start();
    android::Mutex::Autolock l(mLock);
    if (mSessionMsg == nullptr) {
        ALOGV("%s, %s, notify is NULL.", media(), __FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    // The session may have gone since the check above.
    if (mSessionGone)
        return direction == 0 ? android::OK : android::UNKNOWN_ERROR;
    android::sp<android::AMessage> msg = mSessionMsg->dup();
    msg->setWhat(RtpSession::kWhatDirection);
    msg->setInt32("direction", direction);
    msg->setPointer("streamid", mStreamID);
    msg->setPointer("pointer", this);
    // Cleared before posting, or the flag of an earlier change would end the wait at once. mLock
    // is held from here into the wait, which releases it, so the answer can't slip in between
    // unnoticed.
    mFlags &= ~kFlagDirectionApplied;
    if (msg->post() != android::OK) {
        ALOGE("%s, %s, the session is gone.", media(), __FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    // A loop, since a condition may wake without its flag being set.
    while (!(mFlags & kFlagDirectionApplied))
        mCondition.wait(mLock);
    ALOGI("%s, %s, done.", media(), __FUNCTION__);
    return android::OK;
}

void StreamAdapter::onSetDirection()
{
    android::Mutex::Autolock l(mLock);
    mFlags |= kFlagDirectionApplied;
    mCondition.broadcast();
}

android::status_t StreamAdapter::sendDTMF(uint8_t key, uint32_t onDuration, uint32_t offDuration)
{
    // The local reference keeps the writer alive after the lock is released.
    RtpWriterRef writer;
    {
        android::Mutex::Autolock l(mLock);
        writer = mRtpWriter;
    }
    if (writer == nullptr) {
        ALOGE("%s, func: %s,error, mRtpWriter is NULL.", media(), __FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    const int32_t event = dtmfEventOfKey(key);
    if (event < 0) {
        ALOGE("%s, func: %s, Invalid DTMF Event: %u", media(), __FUNCTION__, unsigned(key));
        return android::UNKNOWN_ERROR;
    }
    writer->sendDTMF(uint8_t(event), onDuration, offDuration);
    return android::OK;
}

// The mark set here stops refreshPeer from replacing the address with a derived one while the host
// stays the same.
android::status_t StreamAdapter::setRtcpRemoteAddr(const SOCKADDR_UNION_T &addr)
{
    ALOGV("%s, %s.", media(), __FUNCTION__);
    {
        android::Mutex::Autolock l(mLock);
        mPeerRtcpAddr = addr;
        mRtcpAddrGiven = true;
    }
    mRtcpSession->setRemoteAddr(addr);
    return android::OK;
}

android::status_t StreamAdapter::setRtcpBandWidth(const BandWidthInfo_ &bw)
{
    ALOGV("%s, %s.", media(), __FUNCTION__);
    mRtcpSession->setBandWidth(bw);
    return android::OK;
}

android::status_t StreamAdapter::setAvpfMinInterval(uint32_t interval)
{
    ALOGV("%s, %s.", media(), __FUNCTION__);
    mRtcpSession->setAvpfMinInterval(interval);
    return android::OK;
}

RtcpSessionRef StreamAdapter::getRtcpSession() { return mRtcpSession; }

android::status_t StreamAdapter::parseRTCP(MediaBufferWrapper *packet)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, %s.", media(), __FUNCTION__);
    return mRtcpSession->parseRTCP(packet);
}

// Only posts the request: the settings change later, on the looper thread that also runs the
// ticks, so the two can't interleave. OK therefore means "asked for", not "in force".
android::status_t StreamAdapter::setNATKeepAliveScheme(bool enable, MEDIA_RTPKeepaliveScheme_t scheme)
{
    ALOGI("%s, func: %s, KeepaliveScheme:%u.", media(), __FUNCTION__, scheme);
    android::sp<android::AMessage> msg = new android::AMessage(kWhatKeepAlive, mHandlerId);
    msg->setInt32("enable", enable ? 1 : 0);
    msg->setInt32("keepAliveScheme", int32_t(scheme));
    msg->post();
    return android::OK;
}

// Sends a packet only if the writer has sent nothing since the last check. If the last count was 0
// and it is now 50, the 50 is stored and nothing goes out; if the next tick finds 50 again, a
// keep-alive is sent. Without a writer it is sent on every call.
android::status_t StreamAdapter::sendKeepAlive()
{
    RtpWriterRef writer;
    SOCKADDR_UNION_T to;
    {
        android::Mutex::Autolock l(mLock);
        writer = mRtpWriter;
        to = mPeerAddr;
    }
    if (writer != nullptr) {
        const uint32_t count = writer->getRTPSent().packetCount;
        if (count != mLastSentCount) {
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, no need to send keepAlive, last time:%u, this time:%u",
                              media(), mLastSentCount, count);
            mLastSentCount = count;
            return android::OK;
        }
    }
    static const uint8_t kRtpKeepAlive[12] = {0x80, 24};
    size_t len;
    // Scheme 1 sends an empty datagram and scheme 6 the 12 bytes above, whose unnamed rest is
    // zero. Other schemes only log and return OK.
    if (mKeepAliveScheme == 1) {
        len = 0;
    } else if (mKeepAliveScheme == 6) {
        len = sizeof kRtpKeepAlive;
    } else {
        if (mKeepAliveScheme == 0)
            ALOGE("%s, func: %s, None keep alive schem", media(), __FUNCTION__);
        else
            ALOGE("%s, func: %s, Not supported keep alive schem:%d", media(), __FUNCTION__, int(mKeepAliveScheme));
        return android::OK;
    }
    int sent = 0;
    if (SysSendto(mRtpSocket, kRtpKeepAlive, len, 0, &to, &sent) != 0) {
        ALOGE("%s, func:%s,send error", media(), __FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    if (size_t(sent) != len) {
        ALOGE("%s, len VS sendBytes:%u, %u.", media(), unsigned(len), unsigned(sent));
        return android::UNKNOWN_ERROR;
    }
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, func: %s,send keep alive packet len:%d", media(),
                      __FUNCTION__, int(len));
    return android::OK;
}

// Called with mLock held.
void StreamAdapter::sendRtpSourceNotify(int32_t what, bool addInput, uint32_t ssrc, uint32_t payloadId)
{
    ALOGV("%s, func:%s  message id is %d", media(), __FUNCTION__, what);
    if (mNotify == nullptr) {
        ALOGV("%s, %s, notify is NULL.", media(), __FUNCTION__);
        return;
    }
    // mNotify is a template shared by all notices, so each one fills in its own copy.
    android::sp<android::AMessage> msg = mNotify->dup();
    msg->setWhat(uint32_t(what));
    // Messages carry signed integers: an SSRC of 0x80000000 or more arrives negative, and the
    // receiver must cast it back to uint32_t.
    msg->setInt32("SSRC", int32_t(ssrc));
    msg->setInt32("PayLoadID", int32_t(payloadId));
    if (addInput)
        msg->setInt32("ADDInput", 1);
    // Stays an empty string while no peer address is known or when it can't be turned into text.
    char text[INET6_ADDRSTRLEN] = "";
    if (mPeerAddr.len == sizeof(sockaddr_in)) {
        if (!inet_ntop(AF_INET, &mPeerAddr.addr.in4.sin_addr, text, sizeof text))
            text[0] = 0;
    } else if (mPeerAddr.len != 0) {
        if (!inet_ntop(AF_INET6, &mPeerAddr.addr.in6.sin6_addr, text, sizeof text))
            text[0] = 0;
    }
    msg->setString("IPAddress", text);
    msg->post();
}

void StreamAdapter::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatKeepAlive: {
        int32_t enable = 0, scheme = 0;
        if (!msg->findInt32("enable", &enable)) {
            ALOGE("error,times not found.");
            return;
        }
        if (!msg->findInt32("keepAliveScheme", &scheme)) {
            ALOGE("error,keepAliveScheme not found.");
            return;
        }
        // Only the change from off to on posts a tick; a repeated enable just changes the scheme
        // instead of starting a second chain. The tick is handled after this message, so it
        // already sees the fields set below.
        if (!mKeepAliveEnabled && enable == 1) {
            ALOGV("%s, %s.keepAlive started.", media(), __FUNCTION__);
            (new android::AMessage(kWhatKeepAliveTick, mHandlerId))->post();
        }
        mKeepAliveEnabled = enable != 0;
        mKeepAliveScheme = MEDIA_RTPKeepaliveScheme_t(scheme);
        break;
    }
    case kWhatKeepAliveTick:
        // Not reposting the message is what ends the chain.
        if (!mKeepAliveEnabled) {
            ALOGV("%s, %s.keepAlive stopped, discard this message.", media(), __FUNCTION__);
            return;
        }
        // The result is ignored, so a failed send doesn't stop the next tick from coming.
        sendKeepAlive();
        msg->post(kKeepAlivePeriodUs);
        break;
    default:
        ALOGE("%s, func:%s message type error.", media(), __FUNCTION__);
        break;
    }
}

}  // namespace velotra
