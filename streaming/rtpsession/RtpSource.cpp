// Feeds the packets of one SSRC through a format-specific disassembler into a jitter buffer, and
// keeps the receive statistics for reports. The first packet sets the sequence and timestamp base
// and starts both parts; later ones have these two fields extended first, because loss detection
// and jitter work on values that don't wrap. Gaps in video are reported through a weakly held RTCP
// session. mLock covers only the building of the two parts, not the counters.
#define LOG_TAG "RtpSource"
#include <android/log.h>
#include <log/log.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/H263RTPAssembler.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/JitterAudio.h>
#include <velotra/JitterVideo.h>
#include <velotra/MediaLog.h>
#include <platform/clock.h>
#include <velotra/RtcpSession.h>
#include <velotra/RtpSource.h>

#include <cmath>

namespace velotra {

namespace {

// Subtracts the smaller from the larger, so unsigned types don't wrap.
template <typename T>
T absDiff(T a, T b)
{
    return a > b ? a - b : b - a;
}

// Of base | s and its neighbours one step up and down, the one nearest
// to max; ties go down, then up.
template <typename T>
T nearest(T max, T base, T step, T s)
{
    // base must have its low bits clear for the OR to work. With max 0x1FFFE and s 3, the
    // candidates are 0x10003, 0x20003 and 0x00003; 0x20003 is only 5 away and wins. At base 0 the
    // step down wraps to a huge value, which is too far away to be chosen.
    const T c0 = base | s, cUp = (base + step) | s, cDown = (base - step) | s;
    const T d0 = absDiff(c0, max), dUp = absDiff(cUp, max), dDown = absDiff(cDown, max);
    if (d0 < dUp)
        return d0 < dDown ? c0 : cDown;
    return dUp < dDown ? cUp : cDown;
}

}  // namespace

RtpSource::RtpSource(bool isAudio, uint32_t payloadId, MediaFormatType type,
                     const MediaDescriptionRef &desc, const android::sp<android::AMessage> &notify)
    : mStarted(false), mIsAudio(isAudio), mPayloadId(payloadId), mFormatType(type),
      mMediaDesc(desc), mNotify(notify), mMaxSeq(0), mBaseSeq(0), mMaxTimeStamp(0),
      mReceived(0), mClockRate(0), mJitter(0.0), mLastTimeStamp(0), mExpectedPrior(0),
      mReceivedPrior(0), mReceivedAtCheck(0), mSsrc(0), mCVOGranularity(0), mCVOId(0)
{
    ALOGV("%s, payload:%u, %s.", media(), mPayloadId, __PRETTY_FUNCTION__);
    if (desc != nullptr) {
        FormatParameterRef fp = desc->get_format_parameter(true, payloadId, type);
        // updateJitter() uses this rate to turn arrival times into RTP timestamp units.
        if (fp != nullptr)
            mClockRate = fp->getCommon().sample_rate;
    }
}

RtpSource::~RtpSource()
{
    ALOGV("%s, payload:%u, %s.", media(), mPayloadId, __PRETTY_FUNCTION__);
    // Comes before the parts are cleared, since it still needs both; it does nothing if the source
    // isn't running.
    stop();
    mDisAssembler.clear();
    mJitterBuffer.clear();
    mNotify.clear();
    mMediaDesc.clear();
}

void RtpSource::setSsrc(uint32_t ssrc)
{
    ALOGV("%s, payload:%u, %s, ssrc:%u.", media(), mPayloadId, __PRETTY_FUNCTION__, ssrc);
    mSsrc = ssrc;
}

// Builds the jitter buffer and disassembler on first use and returns the same buffer afterwards.
// For an unsupported format the buffer is still returned, but without a disassembler start()
// fails.
android::sp<android::MediaSource> RtpSource::getMeidaSource()
{
    android::Mutex::Autolock l(mLock);
    ALOGV("%s, payload:%u, %s.", media(), mPayloadId, __PRETTY_FUNCTION__);
    // Built first, because the disassemblers are given the buffer they write to.
    if (mJitterBuffer == nullptr) {
        if (mIsAudio)
            mJitterBuffer = new (std::nothrow) JitterAudio(mPayloadId, mFormatType, mMediaDesc, mNotify);
        else
            mJitterBuffer = new (std::nothrow) JitterVideo(mPayloadId, mFormatType, mMediaDesc, mNotify, 70);
        if (mJitterBuffer == nullptr) {
            ALOGE("new JitterBuffer error.");
            return nullptr;
        }
    }
    if (mDisAssembler == nullptr) {
        switch (mFormatType) {
        case kMediaFormatAMR:
        case kMediaFormatAMRWB:
            mDisAssembler = new (std::nothrow)
                AMRRTPDisAssembler(mPayloadId, mFormatType, mMediaDesc, mJitterBuffer, mNotify);
            break;
        case kMediaFormatH264:
            mDisAssembler = new (std::nothrow)
                H264RTPDisAssembler(mPayloadId, mFormatType, mMediaDesc, mJitterBuffer, mNotify);
            break;
        case kMediaFormatH263_2000:
        case kMediaFormatH263_1998:
            mDisAssembler = new (std::nothrow)
                H263RTPDisAssembler(mPayloadId, mFormatType, mMediaDesc, mJitterBuffer, mNotify);
            break;
        case kMediaFormatTelephoneEvent:
            ALOGE("%s, payload:%u, %s kMediaDTMF not supported.", media(), mPayloadId,
                  __PRETTY_FUNCTION__);
            break;
        default:
            ALOGE("%s, payload:%u, %s FormatType error,type:%u.", media(), mPayloadId,
                  __PRETTY_FUNCTION__, unsigned(mFormatType));
            break;
        }
        if (mDisAssembler == nullptr)
            ALOGE("new Disassembler error.");
    }
    return mJitterBuffer;
}

android::status_t RtpSource::start()
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s called.", media(),
                      mPayloadId, __PRETTY_FUNCTION__);
    if (mStarted) {
        ALOGW("%s, payload:%u, %s, already running", media(), mPayloadId, __PRETTY_FUNCTION__);
        return android::OK;
    }
    if (mMediaDesc != nullptr) {
        // Copied at start, so a later change in the description takes effect only at the next
        // start after a pause or stop.
        android::Mutex::Autolock l(mMediaDesc->mLock);
        mCVOGranularity = mMediaDesc->mRxCvoGranularity;
        mCVOId = mMediaDesc->mRxCvoId;
    }
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s mCVOGranularity:%u, mCVOId:%u.",
                      media(), mPayloadId, __PRETTY_FUNCTION__, mCVOGranularity, mCVOId);
    if (mDisAssembler == nullptr)
        getMeidaSource();
    if (mDisAssembler != nullptr && mJitterBuffer != nullptr &&
        mDisAssembler->start() == android::OK && mJitterBuffer->start(nullptr) == android::OK) {
        // Set only when both parts have started; until then packets are counted but not assembled.
        mStarted = true;
        return android::OK;
    }
    ALOGE("%s, payload:%u, %s failed.", media(), mPayloadId, __PRETTY_FUNCTION__);
    return android::UNKNOWN_ERROR;
}

// While paused, packets are still counted, so checkAlive() and the loss figures keep working;
// their data is released.
android::status_t RtpSource::pause()
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s called.", media(),
                      mPayloadId, __PRETTY_FUNCTION__);
    if (!mStarted) {
        ALOGW("%s, payload:%u, %s, is not running", media(), mPayloadId, __PRETTY_FUNCTION__);
        return android::OK;
    }
    if (mDisAssembler != nullptr)
        mDisAssembler->pause();
    if (mJitterBuffer != nullptr)
        mJitterBuffer->pause();
    mStarted = false;
    return android::OK;
}

android::status_t RtpSource::stop()
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s called.", media(),
                      mPayloadId, __PRETTY_FUNCTION__);
    if (!mStarted) {
        ALOGW("%s, payload:%u, %s, is not running", media(), mPayloadId, __PRETTY_FUNCTION__);
        return android::OK;
    }
    // The disassembler goes first, so nothing feeds the jitter buffer while that stops.
    if (mDisAssembler != nullptr)
        mDisAssembler->stop();
    if (mJitterBuffer != nullptr)
        mJitterBuffer->stop();
    mStarted = false;
    return android::OK;
}

// Takes over the packet: it goes to the disassembler while running and is released otherwise.
void RtpSource::processRTPPacket(MediaBufferWrapper *packet)
{
    if (packet == nullptr)
        return;
    const uint32_t n = mReceived++;
    if (n == 0) {
        mBaseSeq = mMaxSeq = packet->info().seq;
        mMaxTimeStamp = uint64_t(packet->info().timestamp);
        // Only the first packet does this, so a later one doesn't undo a pause().
        start();
    } else {
        // Saved before extendRtpSeq() moves mMaxSeq. If it was 100 and packet 104 arrives, the
        // loss is 3 packets from 101; late packets and duplicates report none.
        const uint32_t before = mMaxSeq;
        extendRtpSeq(packet);
        extendTimeStamp(packet);
        if (packet->info().seq > before + 1)
            reportLoss(before + 1, packet->info().seq - before - 1);
    }
    updateJitter(uint64_t(packet->info().timestamp));
    if (mStarted && mDisAssembler != nullptr) {
        mDisAssembler->assembleFrame(&packet);
        return;
    }
    packet->release();
}

// Sequence numbers skipped by a newer packet: a NACK for each run of up
// to 17 (PID and its 16-bit BLP) and, at most once a second, a FIR for a
// picture the decoder cannot finish. Audio asks for nothing.
void RtpSource::reportLoss(uint32_t first, uint32_t count)
{
    if (mIsAudio || count > kMaxReportedLoss)
        return;
    // The RTCP session may already be gone, in which case nothing is requested.
    android::sp<RtcpSession> rtcp = mFeedback.promote();
    if (rtcp == nullptr)
        return;
    // With first 101 and count 20, the first request names 101 with mask 0xFFFF for 102 to 117,
    // and the second names 118 with mask 0x0003 for 119 and 120.
    for (uint32_t i = 0; i < count; i += 17) {
        uint16_t blp = 0;
        for (uint32_t b = 0; b < 16 && i + 1 + b < count; ++b)
            blp = uint16_t(blp | 1u << b);
        rtcp->onNeedRetransmitRtpPacket((first + i) & 0xFFFF, blp);
    }
    const int64_t now = platform::monotonic_now_ns();
    // mFirSent lets the very first request through whatever the clock reads; the clock is
    // monotonic, so a change of system time can't stretch the pause.
    if (!mFirSent || now - mLastFirNs >= 1000000000) {
        mFirSent = true;
        mLastFirNs = now;
        rtcp->onNeedFreshDecode();
    }
}

void RtpSource::extendRtpSeq(MediaBufferWrapper *packet)
{
    const uint32_t s = packet->info().seq & 0xffff;
    const uint32_t v = nearest<uint32_t>(mMaxSeq, mMaxSeq & 0xffff0000u, 0x10000u, s);
    packet->info().seq = v;
    if (v > mMaxSeq)
        mMaxSeq = v;
    // A packet from before the first one lowers the base, so that the expected count includes it.
    if (v < mBaseSeq)
        mBaseSeq = v;
}

void RtpSource::extendTimeStamp(MediaBufferWrapper *packet)
{
    const uint64_t s = uint64_t(packet->info().timestamp) & 0xffffffffu;
    // Same method with a step of 2^32; at a 90 kHz clock the 32-bit timestamp wraps after about 13
    // hours.
    const uint64_t v = nearest<uint64_t>(mMaxTimeStamp, mMaxTimeStamp & ~uint64_t(0xffffffffu),
                                         uint64_t(1) << 32, s);
    packet->info().timestamp = int64_t(v);
    if (v > mMaxTimeStamp)
        mMaxTimeStamp = v;
}

void RtpSource::updateJitter(uint64_t ts)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s, ts:%llu", media(),
                      mPayloadId, __PRETTY_FUNCTION__, static_cast<unsigned long long>(ts));
    const NTPTime now = NTPTime::now();
    // A zero arrival time means no packet yet: one packet has no spacing to measure, so it is only
    // recorded.
    if (mLastArrival.seconds == 0 && mLastArrival.fraction == 0) {
        mLastArrival = now;
        mLastTimeStamp = ts;
        return;
    }
    const NTPTime d = now - mLastArrival;
    const double arrival = d.toSeconds() * double(mClockRate);
    // The signed cast lets a timestamp older than the last one count as negative.
    const double D = arrival - double(int64_t(ts - mLastTimeStamp));
    // Moves a sixteenth of the way to the new deviation. At 8000 Hz, packets 25 ms and 160 units
    // apart give 200 - 160 = 40, which lifts a jitter of 0 to 2.5; the report shows 2, while the
    // fraction is kept in mJitter.
    mJitter += (std::fabs(D) - mJitter) * 0.0625;
    mRecvInfo.jitter = uint32_t(mJitter);
    mLastTimeStamp = ts;
    mLastArrival = now;
}

void RtpSource::computeLost()
{
    mRecvInfo.highestSeq = mMaxSeq;
    mRecvInfo.ssrc = mSsrc;
    // Counts both ends: base 100 and highest 199 make 100 expected. With 95 received, 5 are lost.
    const uint32_t expected = mMaxSeq + 1 - mBaseSeq;
    const int64_t lost = int64_t(expected) - int64_t(mReceived);
    // Duplicates count as received and can push the result below zero, which is reported as 0.
    mRecvInfo.cumulativeLost = lost < 0 ? 0 : uint32_t(lost);
    const uint32_t expectedInterval = expected - mExpectedPrior;
    mExpectedPrior = expected;
    const uint32_t receivedInterval = mReceived - mReceivedPrior;
    mReceivedPrior = mReceived;
    const int64_t lostInterval = int64_t(expectedInterval) - int64_t(receivedInterval);
    if (expectedInterval == 0 || lostInterval <= 0)
        mRecvInfo.fractionLost = 0;
    else
        mRecvInfo.fractionLost = uint8_t((uint64_t(lostInterval) * 256u) / expectedInterval);
}

// Not a plain getter: each call closes the interval behind fractionLost, so an extra call between
// two reports shortens what the next one covers.
RtpRecvInfo RtpSource::getRTPRecv()
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s.", media(), mPayloadId,
                      __PRETTY_FUNCTION__);
    computeLost();
    return mRecvInfo;
}

bool RtpSource::checkAlive()
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s.", media(), mPayloadId,
                      __PRETTY_FUNCTION__);
    // Compares with the count at the previous check, so one full period without a packet is enough
    // to announce the source as dead.
    if (mReceived <= mReceivedAtCheck) {
        sourceDeadNotify();
        return false;
    }
    mReceivedAtCheck = mReceived;
    return true;
}

void RtpSource::sourceDeadNotify()
{
    ALOGV("%s, payload:%u, %s, ssrc:%u.", media(), mPayloadId, __PRETTY_FUNCTION__, mSsrc);
    if (mNotify == nullptr)
        return;
    // The template is copied, so mNotify can be used again with other contents.
    android::sp<android::AMessage> msg = mNotify->dup();
    msg->setWhat(kWhatSourceDead);
    msg->setInt32("SSRC", int32_t(mSsrc));
    msg->setInt32("PayLoadID", int32_t(mPayloadId));
    msg->post();
}

}  // namespace velotra
