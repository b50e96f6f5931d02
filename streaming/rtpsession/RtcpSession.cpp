// Runs the RTCP side of an RTP session: it schedules and sends reports and AVPF feedback, and
// turns received reports into round-trip times. Setters and feedback requests become messages to a
// looper, whose handlers own the schedule, the feedback queues and the send buffer, while incoming
// packets are parsed directly in the caller's thread. A single timer message keeps reposting
// itself and leads to either plain RTCP or AVPF scheduling, and both end in one routine that
// assembles and sends a compound packet. Sent and received sizes feed one running average that
// sets the next interval. A socket and a remote address must be set before anything is scheduled
// for sending, and feedback requests are accepted only once AVPF timing state exists.
#define LOG_TAG "RtcpSession"
#include <android/log.h>
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/MediaLog.h>
#include <velotra/RtcpSession.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velotra {

namespace {

#define RS_INFO(...) __media_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)

// Milliseconds of monotonic time cut to 32 bits, so the value wraps after about 49.7 days. Callers
// widen it to 64 bits before adding an interval, which keeps the sum itself from wrapping in their
// comparisons.
inline uint32_t nowMs()
{
    return uint32_t(uint64_t(platform::monotonic_now_ns()) / 1000000u);
}

// Bit in mFlags, read and written under mLock. It is set when the looper handles kWhatStart, not
// when start() is called, so a set bit means the looper thread is known.
const uint32_t kRunning = 1;

// Frees the items as well as the list nodes. The feedback queues hold raw pointers made with new
// in addToFBList, so clearing the list alone would leak them.
template <typename T>
void drain(ListT<T *> &q)
{
    for (auto it = q.begin(); it != q.end(); ++it)
        delete *it;
    q.clear();
}

}  // namespace

// Keys shared by postRequest and the handlers that read the values back. What they carry depends
// on the request: sequence number and loss bitmask for a retransmission, exponent and mantissa for
// a bit rate, two zeros for a full intra request.
const char *const kEventData1 = "data1";
const char *const kEventData2 = "data2";

AVPFAlgorithmParamter::AVPFAlgorithmParamter()
{
    ALOGV("func:%s.", __PRETTY_FUNCTION__);
}

// Releases requests that were queued but never written into a packet. Items already sent were
// deleted by addFeedback when they left their queue.
AVPFAlgorithmParamter::~AVPFAlgorithmParamter()
{
    drain(nack);
    drain(fir);
    drain(tmmbr);
    drain(tmmbn);
}

void AVPFAlgorithmParamter::dump() const
{
    RS_INFO("func:%s, t_rr_interval:%u, t_rr_last:%u, t_max_fb_delay:%u, t_dither_max:%u,tp:%u, "
            "tn:%u, allow_early:%d.",
            __FUNCTION__, t_rr_interval, t_rr_last, t_max_fb_delay, t_dither_max, tp, tn,
            int(allow_early));
}

// The sources lock is held by reference, so its owner must outlive this session. mNextSendTime
// starts at the largest value so that the first timer pass pulls it down to a real time instead of
// sending at once. The last parameter is ignored.
RtcpSession::RtcpSession(const android::sp<android::ALooper> &looper,
                         const MediaDescriptionRef &desc,
                         const android::sp<android::AMessage> &notify, RtpSourceRefVec &sources,
                         android::Mutex &sourcesLock, bool isAvpf, bool)
    : mIsFirst(true), mIsAvpf(isAvpf), mSentCount(0), mAverageRtcpSize(0.0), mLastSrTimeMs(0),
      mHaveSr(false), mLsr(0), mFlags(0), mLooperThread(), mLooperThreadKnown(false),
      mMediaDesc(desc), mBufferLen(0), mNotify(notify), mSources(sources),
      mSourcesLock(sourcesLock), mRS(0), mRR(0), mSocket(-1), mLooper(looper), mHandlerId(0),
      mIntervalTime(0), mNextSendTime(0xFFFFFFFFu), mLoopBackTimeMax(0), mLoopBackTimeMin(0),
      mLoopBackTimeSum(0), mLoopBackCount(0), mReportsForUs(0), mMinInterval(5000)
{
    ALOGV("func:%s.", __PRETTY_FUNCTION__);
    memset(mBuffer, 0, sizeof mBuffer);
    memset(&mRemoteAddr, 0, sizeof mRemoteAddr);
    memset(&mPendingAddr, 0, sizeof mPendingAddr);
    // Allocation failure is tolerated here: parseRTCP checks for null and rejects each buffer,
    // while sending does not need this object.
    mCompound = new (std::nothrow) RtcpCompoundPacket();
    if (mCompound == nullptr)
        ALOGE("func:%s, new RtcpCompoundPacket error.", __PRETTY_FUNCTION__);
    // The looper holds handlers only weakly, so mReflector keeps the reflector alive. The
    // reflector in turn refers weakly to the session, so messages still queued do not prolong the
    // session's life.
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
        // The flag is read and cleared under the lock, but the BYE is sent after the lock is
        // released, so no socket call happens while mLock is held.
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

// Blocks until the looper has handled kWhatStart. The looper must be running and the caller must
// be on another thread, because the wait ends only when that handler sets kRunning. A second call
// while running returns OK and leaves the schedule alone.
android::status_t RtcpSession::start()
{
    RS_INFO("func:%s.", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mFlags & kRunning) {
        ALOGW("func:%s, is already started.", __PRETTY_FUNCTION__);
        return android::OK;
    }
    if (mMediaDesc != nullptr) {
        // The description's mode replaces the one given to the constructor. It is read before
        // kWhatStart is posted, so the first timer pass already takes the right branch.
        android::Mutex::Autolock dl(mMediaDesc->mLock);
        mIsAvpf = mMediaDesc->mIsAvpf;
    }
    (new android::AMessage(kWhatStart, mHandlerId))->post();
    while (!(mFlags & kRunning))
        mCondition.wait(mLock);
    return android::OK;
}

// Sends a BYE and returns once the session is marked stopped. From another thread this is a
// handshake with the looper; on the looper's own thread the work is done inline.
android::status_t RtcpSession::stop()
{
    // Round-trip values are in units of 1/65536 second, so 3277 prints as about 50 ms.
    RS_INFO("func:%s, sentCount:%u,loopBackTimeMax:%fms, loopBackTimeMin:%fms.", __PRETTY_FUNCTION__,
            mSentCount.load(), mLoopBackTimeMax * 1000.0 / 65536, mLoopBackTimeMin * 1000.0 / 65536);
    const uint32_t samples = mLoopBackCount;
    if (mSentCount != 0 && samples != 0)
        RS_INFO("func:%s, average loopBack time:%fms.", __PRETTY_FUNCTION__,
                mLoopBackTimeSum * 1000.0 / 65536 / samples);
    android::Mutex::Autolock l(mLock);
    if (!(mFlags & kRunning)) {
        ALOGW("func:%s, is not running.", __PRETTY_FUNCTION__);
        return android::OK;
    }
    if (mLooperThreadKnown && pthread_equal(mLooperThread, pthread_self())) {
        // On the looper's own thread the handshake could never complete.
        mFlags &= ~kRunning;
        // The lock is dropped for the send and taken again because the Autolock unlocks it on
        // return. Clearing kRunning first means that a timer or feedback message still in the
        // queue finds running() false and does nothing.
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

// The address waits in mPendingAddr and the message only signals that it is there. After two quick
// calls both messages copy the latest address, so an older one can never overwrite a newer one.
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

// Both rates travel as int32 and are cast back in the handler, so values above 2^31 - 1 come
// through unchanged. Their sum is what computeSendInterval divides by.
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

// Takes effect only if AVPF mode is on and mAvpf exists when the message is handled, which means
// after the first onAvpfSend pass that had a socket and an address.
android::status_t RtcpSession::setAvpfMinInterval(uint32_t ms)
{
    ALOGV("func:%s.rs:%u.", __PRETTY_FUNCTION__, ms);
    android::sp<android::AMessage> m = new android::AMessage(kWhatSetMinimumInterval, mHandlerId);
    // The handler looks the value up under this exact spelling, so both places must change
    // together.
    m->setInt32("MinmunInterval", int32_t(ms));
    m->post();
    return android::OK;
}

// A real change of mode marks the schedule as first again, so the next timer pass sets up its
// timing afresh; setting the current mode changes nothing. A later start() takes the mode from the
// media description if there is one.
android::status_t RtcpSession::setRtcpMode(bool isAvpf)
{
    ALOGV("func:%s, isavpf=%d.", __PRETTY_FUNCTION__, int(isAvpf));
    android::sp<android::AMessage> m = new android::AMessage(kWhatSetAvpfMode, mHandlerId);
    m->setInt32("avpf", isAvpf ? 1 : 0);
    m->post();
    return android::OK;
}

namespace {
// Shared by all sessions in the process. Relaxed ordering is enough because the number guards no
// other data. It counts requests posted, including those the looper later drops.
std::atomic<uint64_t> g_requests{0};
}

uint64_t RtcpSession::requestCount()
{
    return g_requests.load(std::memory_order_relaxed);
}

// Common path of the onNeed methods. The caller's thread only posts; whether the request is sent
// early, queued or dropped is decided on the looper.
void RtcpSession::postRequest(uint32_t what, uint32_t d1, uint32_t d2)
{
    g_requests.fetch_add(1, std::memory_order_relaxed);
    android::sp<android::AMessage> m = new android::AMessage(what, mHandlerId);
    m->setInt32(kEventData1, int32_t(d1));
    m->setInt32(kEventData2, int32_t(d2));
    m->post();
}

// Reports one lost packet: the zero second word means that no following packet is marked as lost.
// Only the low 16 bits of seq reach the packet, so 65537 is requested as 1.
android::status_t RtcpSession::onNeedRetransmitRtpPacket(uint32_t seq)
{
    RS_INFO("func: %s.", __PRETTY_FUNCTION__);
    postRequest(kWhatLossRtpPacketRequest, seq, 0);
    return android::OK;
}

android::status_t RtcpSession::onNeedRetransmitRtpPacket(uint32_t seq, uint16_t blp)
{
    RS_INFO("func: %s.", __PRETTY_FUNCTION__);
    postRequest(kWhatLossRtpPacketRequest, seq, blp);
    return android::OK;
}

android::status_t RtcpSession::onNeedFreshDecode()
{
    RS_INFO("func: %s.", __PRETTY_FUNCTION__);
    postRequest(kWhatFullIntraRequest, 0, 0);
    return android::OK;
}

android::status_t RtcpSession::onNeedAdaptBitRate(uint32_t exponent, uint32_t mantissa)
{
    RS_INFO("func: %s.", __PRETTY_FUNCTION__);
    postRequest(kWhatTemporaryMaxBitRateRequest, exponent, mantissa);
    return android::OK;
}

android::status_t RtcpSession::onNeedTemporaryMaxBitRatNotify(uint32_t exponent, uint32_t mantissa)
{
    RS_INFO("func: %s.", __PRETTY_FUNCTION__);
    postRequest(kWhatTemporaryMaxBitRateNotify, exponent, mantissa);
    return android::OK;
}

// Handlers run one after another on the looper thread, which is why mAvpf and its queues are used
// without a lock. mLock is needed only for the running state that start() and stop() wait on.
void RtcpSession::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatStart: {
        ALOGV("func:%s,msg type:kWhatStart.", __FUNCTION__);
        // The first report (which sets up AVPF timing) is queued before
        // start() returns, so a request the caller posts next comes after it.
        mIsFirst = true;
        (new android::AMessage(kWhatSendRegularRtcp, mHandlerId))->post();
        {
            // The timer message posted above cannot be handled until this handler returns, so it
            // is sure to find kRunning set and does not end its own chain.
            android::Mutex::Autolock l(mLock);
            mFlags |= kRunning;
            mLooperThread = pthread_self();
            mLooperThreadKnown = true;
            mCondition.broadcast();
        }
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
    case kWhatSetMinimumInterval: {
        ALOGV("func:%s,msg type:kWhatSetMinimumInterval.", __FUNCTION__);
        // A message without the value leaves v at 0, which onAvpfSend treats as no limit on
        // regular reports: each one that falls due is sent.
        int32_t v = 0;
        msg->findInt32("MinmunInterval", &v);
        if (mIsAvpf && mAvpf != nullptr)
            mAvpf->t_rr_interval = uint32_t(v);
        break;
    }
    case kWhatSetAvpfMode: {
        ALOGV("func:%s,msg type:kWhatSetAvpfMode.", __FUNCTION__);
        int32_t v = 0;
        msg->findInt32("avpf", &v);
        if ((v != 0) != mIsAvpf) {
            mIsFirst = true;
            mIsAvpf = v != 0;
        }
        break;
    }
    case kWhatLossRtpPacketRequest:
    case kWhatTemporaryMaxBitRateRequest:
    case kWhatFullIntraRequest:
        ALOGV("func:%s,msg type:%u.", __FUNCTION__, msg->what());
        if (running())
            processEventRequest(msg);
        break;
    case kWhatTemporaryMaxBitRateNotify: {
        ALOGV("func:%s,msg type:kWhatTemporaryMaxBitRateNotify.", __FUNCTION__);
        if (!running())
            break;
        // The notification skips the early-feedback rules of processEventRequest: it is queued and
        // a packet is sent at once, leaving allow_early, tp and tn as they were.
        if (mAvpf == nullptr) {
            ALOGW("func:%s, no AVPF state yet, request dropped.", __FUNCTION__);
            break;
        }
        int32_t d1 = 0, d2 = 0;
        msg->findInt32(kEventData1, &d1);
        msg->findInt32(kEventData2, &d2);
        addToFBList(kWhatTemporaryMaxBitRateNotify, uint32_t(d1), uint32_t(d2));
        sendRtcpMessage(msg, RTCP_MSG_TMMBN);
        break;
    }
    case kWhatSendRegularRtcp:
        RS_INFO("func:%s,msg type:kWhatSendRegularRtcp.", __FUNCTION__);
        if (!running())
            break;  // the timer chain ends here
        if (mIsAvpf)
            onAvpfSend(msg);
        else
            onRtcpSend(msg);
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
    // With no bandwidth set, a huge interval stands in for the division by zero. Long waits are
    // cut to 5000 ms by the callers' timers, so a bandwidth that arrives later still shortens the
    // schedule.
    const double t0 = b != 0 ? avg / (double(b) * 0.5) * 1000.0 : 1e9;
    const double randT = double(lrand48()) / 2147483647.0 + 0.5;
    const double t = std::max(t0, double(tmin)) * randT / 1.21828;
    RS_INFO("func: %s,next time interval is: %f, avg_size(%f), rand_t(%f).", __FUNCTION__, t, avg,
            randT);
    // Converting a double beyond the range of uint32_t is undefined, so large results are clamped
    // first.
    return t >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(t);
}

// Sets *why only when it returns false. The constructor zeroes mRemoteAddr, so a length of 0 means
// that no address has been applied yet.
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

// Timer pass for plain RTCP. Each path reposts the same message exactly once, either here or
// inside sendRtcpMessage, which keeps one timer chain alive.
void RtcpSession::onRtcpSend(const android::sp<android::AMessage> &timer)
{
    RS_INFO("func:%s,is_avpf:%d.", __FUNCTION__, int(mIsAvpf));
    const char *why;
    if (!haveTransport(&why)) {
        ALOGW("%s", why);
        timer->post(5000 * 1000LL);
        return;
    }
    // AVPF scheduling leaves mMinInterval at 0. It is restored here because it is both the floor
    // in computeSendInterval and the cap on the timer delay in sendRtcpMessage. This must come
    // before computeSendInterval clears mIsFirst.
    if (mIsFirst)
        mMinInterval = 5000;
    mIntervalTime = computeSendInterval();
    const uint32_t now = nowMs();
    // A timer that wakes up to 30 ms early still sends: at 11975 with a report due at 12000 the
    // packet goes out instead of a 25 ms wait being armed.
    if (uint64_t(now) + 30 >= mNextSendTime) {
        sendRtcpMessage(timer, RTCP_MSG_REGULAR);
        return;
    }
    // A fresh interval may only bring the report forward. On a first pass at 10000 with an
    // interval of 2000, the due time drops from its initial maximum to 12000. If the interval is
    // longer than the time left, the due time stays.
    if (uint64_t(now) + mIntervalTime < mNextSendTime)
        mNextSendTime = now + mIntervalTime;
    const uint32_t d = std::min(mNextSendTime - now, 5000u);
    RS_INFO("not send rtcp this time, currentTime:%u,wait time:%ums.", now, d);
    timer->post(int64_t(d) * 1000);
}

// Timer pass for AVPF. It builds the timing state on the first pass, waits if tn is still ahead,
// and otherwise decides whether a report is worth sending. Unlike the plain variant it posts the
// timer itself, since sendRtcpMessage does that only for RTCP_MSG_REGULAR.
void RtcpSession::onAvpfSend(const android::sp<android::AMessage> &timer)
{
    RS_INFO("func:%s,is_avpf:%d.", __FUNCTION__, int(mIsAvpf));
    const char *why;
    if (!haveTransport(&why)) {
        ALOGW("%s", why);
        // mMinInterval is 0 once AVPF has begun, so the lower bound of 1 ms keeps this retry from
        // being posted with no delay.
        timer->post(int64_t(std::max(mMinInterval, 1u)) * 1000);
        return;
    }
    const uint32_t tc = nowMs();
    if (mIsFirst) {
        mIntervalTime = computeSendInterval();
        if (mAvpf == nullptr)
            mAvpf = new AVPFAlgorithmParamter();
        mAvpf->tp = tc;
        mAvpf->tn = tc + mIntervalTime;
        // Only the first interval uses the halved minimum. From the call below onwards bandwidth
        // alone sets the interval, and regular reports are thinned out through t_rr_interval
        // instead.
        mMinInterval = 0;
    }
    mIntervalTime = computeSendInterval();
    AVPFAlgorithmParamter &a = *mAvpf;
    if (uint64_t(tc) + 30 < a.tn) {
        if (uint64_t(tc) + mIntervalTime < a.tn)
            a.tn = tc + mIntervalTime;
        const uint32_t d = std::min(a.tn - tc, 5000u);
        RS_INFO("not send avpf regular rtcp this time, currentTime:%u, tn:%u, wait time:%ums.", tc,
                a.tn, d);
        timer->post(int64_t(d) * 1000);
        return;
    }
    bool send = false;
    if (a.t_rr_interval == 0) {
        send = true;
    } else if (a.t_rr_last == 0) {
        send = true;
        a.t_rr_last = a.tn;
    } else {
        // Spreads the minimum gap between regular reports over 0.5 to 1.5 times t_rr_interval.
        // With t_rr_last 10000, tn 13000 and an interval of 4000, a draw of 2500 sends and moves
        // t_rr_last to 13000. A draw of 5000 gives 15000, so the packet goes out only if feedback
        // is queued, and t_rr_last stays.
        const uint32_t t = uint32_t((double(lrand48()) / 2147483647.0 + 0.5) * a.t_rr_interval);
        if (uint64_t(a.t_rr_last) + t <= a.tn) {
            a.t_rr_last = a.tn;
            send = true;
        } else if (a.anyQueued()) {
            send = true;
        } else {
            RS_INFO("not send avpf rtcp and no fb message, min interval:%u, t_rr_last%u, tn:%u", t,
                    a.t_rr_last, a.tn);
        }
    }
    if (send)
        sendRtcpMessage(timer, RTCP_MSG_AVPF);
    // Each regular slot, sent or skipped, allows one more early feedback packet. tp must take the
    // old tn before tn moves on, because processEventRequest computes from the pair.
    a.allow_early = true;
    a.tp = a.tn;
    a.tn = tc + mIntervalTime;
    a.dump();
    timer->post(int64_t(a.tn - tc) * 1000);
}

// Decides when a feedback request leaves. If the next report is within t_dither_max it is queued
// for that report. Otherwise it goes out at once if an early packet is still allowed. If not, it
// is queued when the report comes sooner than t_max_fb_delay and dropped when it does not.
void RtcpSession::processEventRequest(const android::sp<android::AMessage> &msg)
{
    const uint32_t tc = nowMs();
    const uint32_t request = msg->what();
    if (mAvpf == nullptr) {
        // Feedback timing exists only once AVPF scheduling has begun.
        ALOGW("func:%s, no AVPF state yet, request=%u dropped.", __FUNCTION__, request);
        return;
    }
    AVPFAlgorithmParamter &a = *mAvpf;
    ALOGV("func:%s, request=%d, tc(%d), tn(%d), tp(%d), intervalTime(%d).", __FUNCTION__,
          int(request), int(tc), int(a.tn), int(a.tp), int(mIntervalTime));
    int32_t d1 = 0, d2 = 0;
    msg->findInt32(kEventData1, &d1);
    msg->findInt32(kEventData2, &d2);
    if (uint64_t(tc) + a.t_dither_max < a.tn) {
        if (a.allow_early) {
            addToFBList(request, uint32_t(d1), uint32_t(d2));
            a.allow_early = false;
            const uint32_t oldTn = a.tn;
            // An early packet uses up the coming slot. With tp 10000, tn 11000 and an interval of
            // 1000, a request at 10200 moves tn to 12000 and tp to 11000. The timer already
            // pending still fires near 11000, finds tn ahead and waits again, so no new timer is
            // needed here.
            a.tn = a.tp + 2 * mIntervalTime;
            a.tp = oldTn;
            const rtcp_message_type_t type = request == kWhatLossRtpPacketRequest ? RTCP_MSG_NACK
                                             : request == kWhatTemporaryMaxBitRateRequest
                                                 ? RTCP_MSG_TMMBR
                                                 : RTCP_MSG_FIR;
            sendRtcpMessage(msg, type);
        } else if (a.tn - tc >= a.t_max_fb_delay) {
            RS_INFO("func:%s, request=%u dropped.", __FUNCTION__, request);
        } else {
            addToFBList(request, uint32_t(d1), uint32_t(d2));
        }
        return;
    }
    addToFBList(request, uint32_t(d1), uint32_t(d2));
}

// Returns 0 when there are no sources. The lock covers both the size check and the key read, so
// the list cannot empty between them.
uint32_t RtcpSession::firstSourceSsrc()
{
    android::Mutex::Autolock l(mSourcesLock);
    return mSources.size() ? mSources.keyAt(0) : 0;
}

void RtcpSession::addToFBList(uint32_t request, uint32_t data1, uint32_t data2)
{
    RS_INFO("func: %s is called, request=%u, data1=%u, data2=%u.", __FUNCTION__, request, data1,
            data2);
    if (mAvpf == nullptr)
        return;
    AVPFAlgorithmParamter &a = *mAvpf;
    // Packs a bit rate as 6 bits of exponent, 17 bits of mantissa and 9 zero bits of overhead.
    // Exponent 2 and mantissa 100000 give 185417728, which addFeedback splits back into the same
    // numbers. Larger inputs are reduced, so exponent 70 becomes 6. Retransmission requests do not
    // use this word.
    const uint32_t word = (data1 % 64) << 26 | (data2 % (1u << 17)) << 9;
    bool full = false;
    switch (request) {
    case kWhatLossRtpPacketRequest:
        // Each queue has its own limit. When it is reached the new request is dropped and the
        // older ones stay; a dropped full intra request does not advance mFirSeq either.
        full = a.nack.size() >= AVPFAlgorithmParamter::kMaxQueued;
        if (!full)
            // BLP: the packets after PID that are lost too, as the caller saw them.
            a.nack.push_back(new FBGenericNACKFCI{uint16_t(data1), uint16_t(data2)});
        break;
    case kWhatTemporaryMaxBitRateRequest:
        full = a.tmmbr.size() >= AVPFAlgorithmParamter::kMaxQueued;
        if (!full)
            a.tmmbr.push_back(new FBTMMBRNFCI{firstSourceSsrc(), word});
        break;
    case kWhatTemporaryMaxBitRateNotify:
        full = a.tmmbn.size() >= AVPFAlgorithmParamter::kMaxQueued;
        if (!full)
            a.tmmbn.push_back(new FBTMMBRNFCI{firstSourceSsrc(), word});
        break;
    case kWhatFullIntraRequest:
        full = a.fir.size() >= AVPFAlgorithmParamter::kMaxQueued;
        if (!full)
            // A repeated sequence number marks a repeated request, which the
            // media sender ignores (RFC 5104 4.3.1.2): every request counts up.
            a.fir.push_back(new FBFIRFCI{firstSourceSsrc(), mFirSeq++});
        break;
    default:
        ALOGE("func:%s,can not support this request=%u event.", __FUNCTION__, request);
        return;
    }
    if (full)
        ALOGW("func:%s, queue full, request=%u dropped.", __FUNCTION__, request);
}

// Builds one feedback message from the head of its queue at offset at,
// taking only the items that fit the buffer; the rest wait.
uint32_t RtcpSession::addFeedback(rtcp_message_type_t type, uint32_t at)
{
    if (mAvpf == nullptr)
        return 0;
    AVPFAlgorithmParamter &a = *mAvpf;
    // A scheduled packet carries a single kind of feedback, picked in this order, and other queues
    // wait for a later one. With all queues empty the type falls through to the default case and
    // adds nothing. The change is local, so the caller still sees RTCP_MSG_AVPF.
    if (type == RTCP_MSG_AVPF)
        type = !a.nack.empty()    ? RTCP_MSG_NACK
               : !a.fir.empty()   ? RTCP_MSG_FIR
               : !a.tmmbr.empty() ? RTCP_MSG_TMMBR
               : !a.tmmbn.empty() ? RTCP_MSG_TMMBN
                                  : RTCP_MSG_REGULAR;
    const uint32_t room = kBufferSize - at;
    if (room < FeedBackPacket::kHeaderSize + 4)
        return 0;
    // A NACK entry takes 4 bytes and the other kinds take 8. With 20 bytes left after the header,
    // that is 5 NACK entries or 2 of another kind.
    const uint32_t maxEntries = (room - FeedBackPacket::kHeaderSize) /
                                (type == RTCP_MSG_NACK ? 4 : 8);
    uint32_t k = 0;
    switch (type) {
    case RTCP_MSG_NACK: {
        RS_INFO("func: %s.", "addNACK");
        GenericNACKFeedBackPacket p;
        p.SetSenderSSRC(mCurSent.ssrc);
        p.SetMediaSSRC(firstSourceSsrc());
        // An item is deleted and leaves its queue as soon as its values are written, whatever the
        // later send returns, so a failed send does not put it back.
        while (!a.nack.empty() && k < maxEntries) {
            FBGenericNACKFCI *f = a.nack.front();
            p.SetPID(k, f->pid);
            p.SetBLP(k, f->blp);
            delete f;
            a.nack.pop_front();
            k++;
        }
        return p.AssembleFBPacket(mBuffer + at);
    }
    case RTCP_MSG_FIR: {
        RS_INFO("func: %s.", "addFIR");
        FIRFeedBackPacket p;
        p.SetSenderSSRC(mCurSent.ssrc);
        while (!a.fir.empty() && k < maxEntries) {
            FBFIRFCI *f = a.fir.front();
            p.SetSSRC(k, f->ssrc);
            p.SetSeq(k, f->seq);
            delete f;
            a.fir.pop_front();
            k++;
        }
        return p.AssembleFBPacket(mBuffer + at);
    }
    case RTCP_MSG_TMMBR:
    case RTCP_MSG_TMMBN: {
        RS_INFO("func: %s.", type == RTCP_MSG_TMMBR ? "addTMMBR" : "addTMMBN");
        ListT<FBTMMBRNFCI *> &q = type == RTCP_MSG_TMMBR ? a.tmmbr : a.tmmbn;
        TMMBRFeedBackPacket r;
        TMMBNFeedBackPacket n;
        // Requests and notifications share the entry layout, so one loop fills either through the
        // common base. Only the chosen object is assembled.
        TMMBFeedBackPacket &p = type == RTCP_MSG_TMMBR ? static_cast<TMMBFeedBackPacket &>(r)
                                                       : static_cast<TMMBFeedBackPacket &>(n);
        p.SetSenderSSRC(mCurSent.ssrc);
        while (!q.empty() && k < maxEntries) {
            FBTMMBRNFCI *f = q.front();
            p.SetSSRC(k, f->ssrc);
            p.SetExp(k, f->word >> 26);
            p.SetMantissa(k, (f->word >> 9) & 0x1ffff);
            p.SetOverhead(k, f->word & 0x1ff);
            delete f;
            q.pop_front();
            k++;
        }
        return p.AssembleFBPacket(mBuffer + at);
    }
    default:
        return 0;
    }
}

uint32_t RtcpSession::fillBlocks(RtcpReportBlock *blocks, uint32_t max)
{
    const uint32_t now = nowMs();
    // Time since the last sender report arrived, measured on the local clock. Both values stay 0
    // until processReport has seen an SR.
    const uint32_t dlsr = mHaveSr ? RtcpDlsr(now, mLastSrTimeMs) : 0;
    const uint32_t lsr = mHaveSr ? mLsr : 0;
    uint32_t n = 0;
    {
        android::Mutex::Autolock l(mSourcesLock);
        for (size_t i = 0; i < mSources.size() && n < max; i++) {
            const RtpSourceRef &s = mSources.valueAt(i);
            // A source that has received nothing has nothing to report.
            if (s == nullptr || s->received() == 0)
                continue;
            mRecvInfo = s->getRTPRecv();
            blocks[n++] = RtcpReportBlock{mRecvInfo.ssrc, mRecvInfo.fractionLost,
                                          mRecvInfo.cumulativeLost, mRecvInfo.highestSeq,
                                          mRecvInfo.jitter, lsr, dlsr};
        }
    }
    // Without a source the report carries no block (RFC 3550 6.4: RC 0).
    if (n == 0)
        RS_INFO("func: %s, there have no rtp sources.", __FUNCTION__);
    return n;
}

// Builds the compound packet in a fixed order: SR or RR, then SDES, then a BYE or feedback if the
// type asks for it. mCurSent is refreshed first because each part takes its sender SSRC from
// there.
uint32_t RtcpSession::assembleRtcpPackets(rtcp_message_type_t type)
{
    RS_INFO("func: %s, rtcpMessageType=%d.", __FUNCTION__, int(type));
    if (mRtpWriter != nullptr)
        mCurSent = mRtpWriter->getRTPSent();
    else
        mCurSent.ssrc = mLocalSsrc;
    // Clearing only the previous packet's length is enough, since the constructor zeroed the whole
    // buffer. mBufferLen must therefore keep its old value until this line has run.
    memset(mBuffer, 0, mBufferLen);
    mBufferLen = 0;
    RtcpReportBlock blocks[kRtcpMaxReportBlocks];
    // Room for the SDES (at most 268 bytes) and a BYE: 1048 - 276 leaves
    // 772 bytes for the report, that is at most 30 blocks in an SR.
    const uint32_t maxBlocks = 30;
    const uint32_t n = fillBlocks(blocks, maxBlocks);
    const uint32_t now = nowMs();
    uint32_t len;
    // Without RTP sent during the last two intervals the session reports as a receiver only. With
    // an interval of 2000 and a last send at 10000, it writes an SR up to 13999 and an RR from
    // 14000.
    if (uint64_t(now) >= uint64_t(mCurSent.lastSendTimeMs) + 2ull * mIntervalTime) {
        len = RtcpWriteRR(mBuffer, kBufferSize, mCurSent.ssrc, blocks, n);
    } else {
        // Counts are cumulative since the stream began (RFC 3550 6.4.1).
        RtcpSenderInfo si{mCurSent.ssrc, NTPTime::wallNow(),
                          uint32_t(mCurSent.lastTimestamp + mCurSent.elapsedTimestamp),
                          mCurSent.packetCount, mCurSent.octetCount};
        len = RtcpWriteSR(mBuffer, kBufferSize, si, blocks, n);
    }
    android::String8 cname;
    if (mMediaDesc != nullptr) {
        // The name is copied under the description's lock and written after the lock is released.
        // Without a description it stays empty.
        android::Mutex::Autolock l(mMediaDesc->mLock);
        cname = mMediaDesc->mRtcpCName;
    }
    len += RtcpWriteSDES(mBuffer + len, kBufferSize - len, mCurSent.ssrc, cname.c_str(),
                         cname.length());
    if (type == RTCP_MSG_BYE)
        len += RtcpWriteBYE(mBuffer + len, kBufferSize - len, mCurSent.ssrc);
    else if (type != RTCP_MSG_REGULAR)
        len += addFeedback(type, len);
    mBufferLen = len;
    return len;
}

// Assembles and sends one packet, then updates the size average. msg is the timer to repost and is
// used only for RTCP_MSG_REGULAR, so feedback and BYE packets leave the timer chain untouched.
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
        // parseRTCP adds the same 20 bytes, so sent and received packets weigh alike. An average
        // below 1.0 means no sample yet, and the first one is taken whole. After that a 340-byte
        // packet moves an average of 200 to 360 / 16 + 200 * 15 / 16 = 210.
        const double s = double(mBufferLen) + 20.0;
        if (mAverageRtcpSize < 1.0)
            mAverageRtcpSize = s;
        else
            mAverageRtcpSize = s / 16.0 + mAverageRtcpSize * 15.0 / 16.0;
    }
    // Runs after a failed send too, so an error does not end the schedule. With an interval of
    // 8000 the timer wakes after 5000, and onRtcpSend then draws a new interval and may bring the
    // report forward.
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

// Takes over the caller's reference to buffer: every path after the null check releases it exactly
// once, so the caller must not use the buffer afterwards.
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
        // One malformed packet is skipped and the rest of the compound is still handled.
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
    // The length has to be read before the buffer is released below. Packets skipped as invalid
    // still count, since the size is that of the whole compound.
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

// Handles the part that SR and RR have in common. isSR must match the real packet type, because it
// permits the cast down to RtcpSRPacket.
void RtcpSession::processReport(RtcpReportPacket *p, bool isSR)
{
    RS_INFO("func: %s.", isSR ? "processSR" : "processRR");
    if (isSR) {
        mLastSrTimeMs = nowMs();
        mHaveSr = true;
        const std::pair<uint32_t, uint32_t> ntp = static_cast<RtcpSRPacket *>(p)->GetNTPTimestamp();
        // Keeps the middle 32 bits of the 64-bit NTP time, which fillBlocks sends back as LSR.
        // Seconds 0x12345678 and fraction 0x9ABC0000 give 0x56789ABC.
        mLsr = (ntp.first << 16) | (ntp.second >> 16);
        RS_INFO("parse SR,ntptime to lsr:%u.", mLsr);
    }
    if (p->GetReceptionReportCount() == 0)
        return;
    // Only the block about our own source carries our SR's time (RFC 3550
    // 6.4.1): a peer that saw other sources lists them too, in any order.
    uint32_t i = 0;
    // Without a writer there is no SSRC of our own to look for, so the first block is used and
    // mReportsForUs is not raised.
    if (mRtpWriter != nullptr) {
        const uint32_t ours = mRtpWriter->getRTPSent().ssrc;
        while (i < p->GetReceptionReportCount() && p->GetSSRC(i) != ours)
            ++i;
        if (i == p->GetReceptionReportCount())
            return;
        ++mReportsForUs;
    }
    const uint32_t lsr = p->GetLSR(i), dlsr = p->GetDLSR(i);
    // A zero in either field is taken to mean that the peer has no report of ours to measure from,
    // so no sample is recorded.
    if (lsr == 0 || dlsr == 0)
        return;
    // Compared modulo 2^32: the middle 32 bits wrap every 18 hours.
    const uint32_t c = NTPTime::wallNow().middle();
    if (int32_t(c - lsr - dlsr) < 0) {
        ALOGE("lsr and dlsr compute error,current_lsr:%u,psr->GetLSR:%u,psr->GetDLSR:%u.", c, lsr,
              dlsr);
        return;
    }
    // Time since our report was sent, less the time the peer held it. With c 0x00050000, lsr
    // 0x00030000 and dlsr 0x00018000 the result is 0x8000, or 500 ms. Unsigned subtraction keeps
    // this right when c has wrapped past lsr.
    const uint32_t rtt = c - lsr - dlsr;
    mLoopBackTimeMax = std::max(mLoopBackTimeMax.load(), rtt);
    // Zero stands for no minimum recorded yet, so the first sample is taken whatever its size.
    if (mLoopBackTimeMin == 0 || mLoopBackTimeMin > rtt)
        mLoopBackTimeMin = rtt;
    mLoopBackTimeSum += rtt;
    mLoopBackCount++;
}

}  // namespace velotra
