#define LOG_TAG "RtcpSession"
#include <android/log.h>
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/MediaLog.h>
#include <velotra/RtcpSession.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velotra {

namespace {

#define RS_INFO(...) __media_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)

inline uint32_t nowMs()
{
    return uint32_t(uint64_t(platform::monotonic_now_ns()) / 1000000u);
}

const uint32_t kRunning = 1;

}  // namespace

RtcpSession::RtcpSession(const android::sp<android::ALooper> &looper,
                         const MediaDescriptionRef &desc,
                         const android::sp<android::AMessage> &notify, RtpSourceRefVec &sources,
                         android::Mutex &sourcesLock, bool isAvpf, bool)
    : mIsFirst(true), mIsAvpf(isAvpf), mSentCount(0), mAverageRtcpSize(0.0), mLastSrTimeMs(0),
      mHaveSr(false), mLsr(0), mFlags(0), mLooperThread(), mLooperThreadKnown(false),
      mMediaDesc(desc), mBufferLen(0), mNotify(notify), mSources(sources),
      mSourcesLock(sourcesLock), mRS(0), mRR(0), mSocket(-1), mLooper(looper), mHandlerId(0),
      mIntervalTime(0), mNextSendTime(0xFFFFFFFFu), mLoopBackTimeMax(0), mLoopBackTimeMin(0),
      mLoopBackTimeSum(0), mLoopBackCount(0), mMinInterval(5000)
{
    ALOGV("func:%s.", __PRETTY_FUNCTION__);
    memset(mBuffer, 0, sizeof mBuffer);
    memset(&mRemoteAddr, 0, sizeof mRemoteAddr);
    memset(&mPendingAddr, 0, sizeof mPendingAddr);
    mCompound = new (std::nothrow) RtcpCompoundPacket();
    if (mCompound == nullptr)
        ALOGE("func:%s, new RtcpCompoundPacket error.", __PRETTY_FUNCTION__);
    mReflector = new android::AHandlerReflector<RtcpSession>(this);
    if (mLooper != nullptr)
        mHandlerId = mLooper->registerHandler(mReflector);
}

RtcpSession::~RtcpSession()
{
    ALOGV("func:%s.", __PRETTY_FUNCTION__);
    // The reflector can no longer reach this object, so a running session
    // is ended here: the BYE goes out now and nothing waits on the looper.
    bool wasRunning;
    {
        android::Mutex::Autolock l(mLock);
        wasRunning = mFlags & kRunning;
        mFlags &= ~kRunning;
    }
    if (wasRunning)
        onByeRequestSend();
    if (mLooper != nullptr && mHandlerId != 0)
        mLooper->unregisterHandler(mHandlerId);
}

bool RtcpSession::running()
{
    android::Mutex::Autolock l(mLock);
    return mFlags & kRunning;
}

android::status_t RtcpSession::start()
{
    RS_INFO("func:%s.", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mFlags & kRunning) {
        ALOGW("func:%s, is already started.", __PRETTY_FUNCTION__);
        return android::OK;
    }
    if (mMediaDesc != nullptr) {
        android::Mutex::Autolock dl(mMediaDesc->mLock);
        mIsAvpf = mMediaDesc->mIsAvpf;
    }
    (new android::AMessage(kWhatStart, mHandlerId))->post();
    while (!(mFlags & kRunning))
        mCondition.wait(mLock);
    return android::OK;
}

android::status_t RtcpSession::stop()
{
    RS_INFO("func:%s, sentCount:%u,loopBackTimeMax:%fms, loopBackTimeMin:%fms.", __PRETTY_FUNCTION__,
            mSentCount, mLoopBackTimeMax * 1000.0 / 65536, mLoopBackTimeMin * 1000.0 / 65536);
    if (mSentCount != 0 && mLoopBackCount != 0)
        RS_INFO("func:%s, average loopBack time:%fms.", __PRETTY_FUNCTION__,
                mLoopBackTimeSum * 1000.0 / 65536 / mLoopBackCount);
    android::Mutex::Autolock l(mLock);
    if (!(mFlags & kRunning)) {
        ALOGW("func:%s, is not running.", __PRETTY_FUNCTION__);
        return android::OK;
    }
    if (mLooperThreadKnown && pthread_equal(mLooperThread, pthread_self())) {
        // On the looper's own thread the handshake could never complete.
        mFlags &= ~kRunning;
        mLock.unlock();
        onByeRequestSend();
        mLock.lock();
        return android::OK;
    }
    (new android::AMessage(kWhatSendBye, mHandlerId))->post();
    (new android::AMessage(kWhatStop, mHandlerId))->post();
    while (mFlags & kRunning)
        mCondition.wait(mLock);
    return android::OK;
}

android::status_t RtcpSession::setSocket(int socket)
{
    ALOGV("func:%s, socket:%d.", __PRETTY_FUNCTION__, socket);
    android::sp<android::AMessage> m = new android::AMessage(kWhatSetSocket, mHandlerId);
    m->setInt32("socket", socket);
    m->post();
    return android::OK;
}

android::status_t RtcpSession::setRemoteAddr(const SOCKADDR_UNION_T &addr)
{
    ALOGV("func:%s,addr len:%u.", __PRETTY_FUNCTION__, addr.len);
    {
        android::Mutex::Autolock l(mPendingLock);
        mPendingAddr = addr;
    }
    (new android::AMessage(kWhatSetAddress, mHandlerId))->post();
    return android::OK;
}

android::status_t RtcpSession::setBandWidth(const BandWidthInfo_ &bw)
{
    ALOGV("func:%s.rs:%u, rr:%u.", __PRETTY_FUNCTION__, bw.RS, bw.RR);
    android::sp<android::AMessage> m = new android::AMessage(kWhatSetBandWidth, mHandlerId);
    m->setInt32("RS", int32_t(bw.RS));
    m->setInt32("RR", int32_t(bw.RR));
    m->post();
    return android::OK;
}

android::status_t RtcpSession::setRtpWtiter(const android::sp<RtpSendInfoSource> &writer)
{
    ALOGV("func:%s.", __PRETTY_FUNCTION__);
    android::sp<android::AMessage> m = new android::AMessage(kWhatSetRtpWriter, mHandlerId);
    m->setObject("RtpWriter", writer);
    m->post();
    return android::OK;
}

void RtcpSession::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatStart: {
        ALOGV("func:%s,msg type:kWhatStart.", __FUNCTION__);
        {
            android::Mutex::Autolock l(mLock);
            mFlags |= kRunning;
            mLooperThread = pthread_self();
            mLooperThreadKnown = true;
            mCondition.broadcast();
        }
        mIsFirst = true;
        (new android::AMessage(kWhatSendRegularRtcp, mHandlerId))->post();
        break;
    }
    case kWhatStop: {
        ALOGV("func:%s,msg type:kWhatStop.", __FUNCTION__);
        android::Mutex::Autolock l(mLock);
        mFlags &= ~kRunning;
        mCondition.broadcast();
        break;
    }
    case kWhatSetAddress: {
        ALOGV("func:%s,msg type:kWhatSetAddress.", __FUNCTION__);
        android::Mutex::Autolock l(mPendingLock);
        mRemoteAddr = mPendingAddr;
        break;
    }
    case kWhatSetSocket: {
        ALOGV("func:%s,msg type:kWhatSetSocket.", __FUNCTION__);
        int32_t s;
        if (msg->findInt32("socket", &s))
            mSocket = s;
        else
            ALOGE("func:%s, error,socket not found.", __FUNCTION__);
        break;
    }
    case kWhatSetBandWidth: {
        ALOGV("func:%s,msg type:kWhatSetBandWidth.", __FUNCTION__);
        int32_t rs, rr;
        if (msg->findInt32("RR", &rr) && msg->findInt32("RS", &rs)) {
            mRR = uint32_t(rr);
            mRS = uint32_t(rs);
        } else {
            ALOGE("func:%s, error, RR/RS not found.", __FUNCTION__);
        }
        break;
    }
    case kWhatSetRtpWriter: {
        ALOGV("func:%s,msg type:kWhatSetRtpWriter.", __FUNCTION__);
        android::sp<android::RefBase> o;
        if (msg->findObject("RtpWriter", &o))
            mRtpWriter = static_cast<RtpSendInfoSource *>(o.get());
        else
            ALOGE("func:%s, error,RtpWriter not found.", __FUNCTION__);
        break;
    }
    case kWhatSendRegularRtcp:
        RS_INFO("func:%s,msg type:kWhatSendRegularRtcp.", __FUNCTION__);
        if (running())
            onRtcpSend(msg);  // else the timer chain ends here
        break;
    case kWhatSendBye:
        ALOGV("func:%s,msg type:kWhatSendBye.", __FUNCTION__);
        onByeRequestSend();
        break;
    default:
        break;
    }
}

uint32_t RtcpSession::computeSendInterval()
{
    RS_INFO("func: %s.", __FUNCTION__);
    uint32_t tmin = mMinInterval;
    if (mIsFirst) {
        tmin /= 2;
        mIsFirst = false;
    }
    double avg = mAverageRtcpSize;
    if (avg < 1.0) {
        RS_INFO("averageRtcpSize not initicalled, size is: %f.", avg);
        avg = 200.0;
    }
    const uint32_t b = mRS + mRR;
    const double t0 = b != 0 ? avg / (double(b) * 0.5) * 1000.0 : 1e9;
    const double randT = double(lrand48()) / 2147483647.0 + 0.5;
    const double t = std::max(t0, double(tmin)) * randT / 1.21828;
    RS_INFO("func: %s,next time interval is: %f, avg_size(%f), rand_t(%f).", __FUNCTION__, t, avg,
            randT);
    return t >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(t);
}

bool RtcpSession::haveTransport(const char **why) const
{
    if (mSocket == -1) {
        *why = "warning! socket has not setted.";
        return false;
    }
    if (mRemoteAddr.len == 0) {
        *why = "warning! remote address has not setted.";
        return false;
    }
    return true;
}

void RtcpSession::onRtcpSend(const android::sp<android::AMessage> &timer)
{
    RS_INFO("func:%s,is_avpf:%d.", __FUNCTION__, int(mIsAvpf));
    const char *why;
    if (!haveTransport(&why)) {
        ALOGW("%s", why);
        timer->post(5000 * 1000LL);
        return;
    }
    if (mIsFirst)
        mMinInterval = 5000;
    mIntervalTime = computeSendInterval();
    const uint32_t now = nowMs();
    if (uint64_t(now) + 30 >= mNextSendTime) {
        sendRtcpMessage(timer, RTCP_MSG_REGULAR);
        return;
    }
    if (uint64_t(now) + mIntervalTime < mNextSendTime)
        mNextSendTime = now + mIntervalTime;
    const uint32_t d = std::min(mNextSendTime - now, 5000u);
    RS_INFO("not send rtcp this time, currentTime:%u,wait time:%ums.", now, d);
    timer->post(int64_t(d) * 1000);
}

uint32_t RtcpSession::fillBlocks(RtcpReportBlock *blocks, uint32_t max)
{
    const uint32_t now = nowMs();
    const uint32_t dlsr = mHaveSr ? RtcpDlsr(now, mLastSrTimeMs) : 0;
    const uint32_t lsr = mHaveSr ? mLsr : 0;
    uint32_t n = 0;
    {
        android::Mutex::Autolock l(mSourcesLock);
        for (size_t i = 0; i < mSources.size() && n < max; i++) {
            const RtpSourceRef &s = mSources.valueAt(i);
            if (s == nullptr)
                continue;
            mRecvInfo = s->getRTPRecv();
            blocks[n++] = RtcpReportBlock{mRecvInfo.ssrc, mRecvInfo.fractionLost,
                                          mRecvInfo.cumulativeLost, mRecvInfo.highestSeq,
                                          mRecvInfo.jitter, lsr, dlsr};
        }
    }
    if (n == 0) {
        RS_INFO("func: %s, there have no rtp sources.", __FUNCTION__);
        blocks[n++] = RtcpReportBlock{mRecvInfo.ssrc, mRecvInfo.fractionLost,
                                      mRecvInfo.cumulativeLost, mRecvInfo.highestSeq,
                                      mRecvInfo.jitter, lsr, dlsr};
    }
    return n;
}

uint32_t RtcpSession::assembleRtcpPackets(rtcp_message_type_t type)
{
    RS_INFO("func: %s, rtcpMessageType=%d.", __FUNCTION__, int(type));
    if (mRtpWriter != nullptr)
        mCurSent = mRtpWriter->getRTPSent();
    memset(mBuffer, 0, mBufferLen);
    mBufferLen = 0;
    RtcpReportBlock blocks[kRtcpMaxReportBlocks];
    // Room for the SDES (at most 268 bytes) and a BYE: 1048 - 276 leaves
    // 772 bytes for the report, that is at most 30 blocks in an SR.
    const uint32_t maxBlocks = 30;
    const uint32_t n = fillBlocks(blocks, maxBlocks);
    const uint32_t now = nowMs();
    uint32_t len;
    if (uint64_t(now) >= uint64_t(mCurSent.lastSendTimeMs) + 2ull * mIntervalTime) {
        len = RtcpWriteRR(mBuffer, kBufferSize, mCurSent.ssrc, blocks, n);
    } else {
        // Counts are cumulative since the stream began (RFC 3550 6.4.1).
        RtcpSenderInfo si{mCurSent.ssrc, NTPTime::now(),
                          uint32_t(mCurSent.lastTimestamp + mCurSent.elapsedTimestamp),
                          mCurSent.packetCount, mCurSent.octetCount};
        len = RtcpWriteSR(mBuffer, kBufferSize, si, blocks, n);
    }
    android::String8 cname;
    if (mMediaDesc != nullptr) {
        android::Mutex::Autolock l(mMediaDesc->mLock);
        cname = mMediaDesc->mRtcpCName;
    }
    len += RtcpWriteSDES(mBuffer + len, kBufferSize - len, mCurSent.ssrc, cname.c_str(),
                         cname.length());
    if (type == RTCP_MSG_BYE)
        len += RtcpWriteBYE(mBuffer + len, kBufferSize - len, mCurSent.ssrc);
    mBufferLen = len;
    return len;
}

void RtcpSession::sendRtcpMessage(const android::sp<android::AMessage> &msg,
                                  rtcp_message_type_t type)
{
    ALOGV("func: %s, rtcpMessageType = %d.", __FUNCTION__, int(type));
    assembleRtcpPackets(type);
    int sent = 0;
    if (SysSendto(mSocket, mBuffer, mBufferLen, 0, &mRemoteAddr, &sent) != 0) {
        ALOGE("func: %s, send rtcp failed errno:%d, rtcpMessageType:%d.", __FUNCTION__, errno,
              int(type));
        sent = 0;
    } else {
        ALOGV("func: %s. send rtcp bytes:%u, rtcpMessageType:%d.", __FUNCTION__, unsigned(sent),
              int(type));
        mSentCount++;
    }
    if (sent != 0) {
        const double s = double(mBufferLen) + 20.0;
        if (mAverageRtcpSize < 1.0)
            mAverageRtcpSize = s;
        else
            mAverageRtcpSize = s / 16.0 + mAverageRtcpSize * 15.0 / 16.0;
    }
    if (type == RTCP_MSG_REGULAR && msg != nullptr) {
        mNextSendTime = nowMs() + mIntervalTime;
        msg->post(int64_t(std::min(mIntervalTime, mMinInterval)) * 1000);
    }
}

void RtcpSession::onByeRequestSend()
{
    ALOGV("func: %s.", __FUNCTION__);
    const char *why;
    if (!haveTransport(&why)) {
        ALOGW("%s", why);
        return;
    }
    sendRtcpMessage(nullptr, RTCP_MSG_BYE);
}

android::status_t RtcpSession::parseRTCP(MediaBufferWrapper *buffer)
{
    RS_INFO("func:%s.", __FUNCTION__);
    if (buffer == nullptr)
        return android::UNKNOWN_ERROR;
    if (mCompound == nullptr || mCompound->ParseData(buffer) != android::OK) {
        ALOGE("func:%s, ParseData error.", __FUNCTION__);
        buffer->release();
        return android::UNKNOWN_ERROR;
    }
    mCompound->GotoFirstPacket();
    for (RtcpPacketRef p = mCompound->GetNextPacket(); p != nullptr;
         p = mCompound->GetNextPacket()) {
        if (!p->IsValid()) {
            ALOGE("rtcp format error, type:%d.", int(p->GetPacketType()));
            continue;
        }
        switch (p->GetPacketType()) {
        case kRtcpSR: processReport(static_cast<RtcpSRPacket *>(p.get()), true); break;
        case kRtcpRR: processReport(static_cast<RtcpRRPacket *>(p.get()), false); break;
        case kRtcpSDES: RS_INFO("func: %s.", "processSDES"); break;
        case kRtcpBYE: RS_INFO("func: %s.", "processBYE"); break;
        default: p->Dump(); break;  // feedback is only logged
        }
    }
    const double s = double(buffer->range_length()) + 20.0;
    if (mAverageRtcpSize < 1.0) {
        RS_INFO("initional avg_rtcp_size.");
        mAverageRtcpSize = s;
    } else {
        mAverageRtcpSize = s / 16.0 + mAverageRtcpSize * 15.0 / 16.0;
    }
    buffer->release();
    return android::OK;
}

void RtcpSession::processReport(RtcpReportPacket *p, bool isSR)
{
    RS_INFO("func: %s.", isSR ? "processSR" : "processRR");
    if (isSR) {
        mLastSrTimeMs = nowMs();
        mHaveSr = true;
        const std::pair<uint32_t, uint32_t> ntp = static_cast<RtcpSRPacket *>(p)->GetNTPTimestamp();
        mLsr = (ntp.first << 16) | (ntp.second >> 16);
        RS_INFO("parse SR,ntptime to lsr:%u.", mLsr);
    }
    if (p->GetReceptionReportCount() == 0)
        return;
    const uint32_t lsr = p->GetLSR(0), dlsr = p->GetDLSR(0);
    if (lsr == 0 || dlsr == 0)
        return;
    const uint32_t c = NTPTime::now().middle();
    if (c <= lsr + dlsr) {
        ALOGE("lsr and dlsr compute error,current_lsr:%u,psr->GetLSR:%u,psr->GetDLSR:%u.", c, lsr,
              dlsr);
        return;
    }
    const uint32_t rtt = c - lsr - dlsr;
    mLoopBackTimeMax = std::max(mLoopBackTimeMax, rtt);
    if (mLoopBackTimeMin == 0 || mLoopBackTimeMin > rtt)
        mLoopBackTimeMin = rtt;
    mLoopBackTimeSum += rtt;
    mLoopBackCount++;
}

}  // namespace velotra
