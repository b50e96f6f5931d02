// Pulls encoded frames from a media source, packs them into RTP packets and sends them over a
// socket, with DTMF events and video orientation woven into the stream. Public calls post messages
// to a private looper, and start, pause and stop then wait on mCondition until the looper has set
// the matching flag. Once started, a read message reposts itself: onRead fetches a frame, the
// assembler builds packets, and sendPacket adds event payload and header, sends and paces. mLock
// guards the flags, source and send counters, while the read loop, DTMF and orientation state
// belong to the looper thread and go unlocked.
#define LOG_TAG "RtpWriter"
#include <android/log.h>
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/AMRRTPAssembler.h>
#include <velotra/H263RTPAssembler.h>
#include <velotra/H264RTPAssembler.h>
#include <velotra/MediaDump.h>
#include <velotra/MediaLog.h>
#include <velotra/RtpWriter.h>
#include <velotra/VLCheck.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace velotra {

namespace {

#define RW_INFO(...) __media_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)

// Thread priority handed to the looper; as an Android nice value, a lower number is scheduled
// sooner.
const int32_t kLooperPriority = -19;
const size_t kMaxQueuedDtmf = 64;
// 12 bytes of fixed RTP header plus the 4-byte telephone-event payload: code, end bit and volume,
// 16-bit duration.
const uint32_t kDtmfPacketSize = 16;
// A 4-byte extension header, one element header byte, one data byte and two bytes of padding, so
// the extension ends on a 32-bit boundary.
const uint32_t kCvoExtensionSize = 8;

inline int64_t nowMs() { return platform::monotonic_now_ns() / 1000000; }

// Stores the low 16 bits in network byte order, whatever the host's order: 0x1234 becomes 0x12,
// 0x34. Higher bits are dropped.
inline void put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void put32(uint8_t *p, uint32_t v)
{
    put16(p, v >> 16);
    put16(p + 2, v);
}

// Takes the description's own lock, so it must not be called with that lock held. The constructor
// keeps the answer in mIsAudio, and later code tests that without locking.
bool descIsAudio(const MediaDescriptionRef &desc)
{
    if (desc == nullptr)
        return false;
    android::Mutex::Autolock l(desc->mLock);
    return desc->mIsAudio;
}

}  // namespace

// The sequence number starts at a random value and addRTPHeader increments it before use, so the
// first packet carries this value plus one, cut to 16 bits. 160 samples per 20 ms is the 8 kHz
// rate of AMR; other types get 320, the count at 16 kHz, and DTMF timing depends on it.
RtpWriter::RtpWriter(uint32_t ssrc, uint32_t payloadId, MediaFormatType type,
                     const MediaDescriptionRef &desc, SocketID socket,
                     const android::sp<android::AMessage> &notify)
    : mFlags(0), mIsAudio(descIsAudio(desc)), mHandlerId(0), mFormatType(type), mMediaDesc(desc),
      mNotify(notify), mSocket(socket), mSsrc(ssrc), mPayloadId(payloadId),
      mSamplesPer20ms(type == kMediaFormatAMR ? 160 : 320),
      mSeq(uint32_t(int32_t(double(lrand48()) * 65536.0 / 2147483647.0))), mPacketCount(0),
      mOctetCount(0), mLastTimestamp(0), mLastSendTimeMs(0), mDefaultDtmfOn(0), mDefaultDtmfOff(0),
      mDtmfPayloadType(0), mDtmfCode(0), mDtmfStartTs(0), mDtmfInProgress(false), mDtmfOn(0),
      mDtmfOff(0), mDtmfDuration(0), mDTMFNextStartTs(0), mDtmfPending(false), mClockRate(0),
      mBytesPerMs(0), mCvoEnabled(false), mOrientation(0), mOrientationChanged(false), mCVOId(0),
      mBackFacingCamera(false), mVideoFlipped(false), mCVOGranularity(0), mReadGeneration(0),
      mEmptyReads(0), mPeriodStartMs(0), mPeriodBudget(0), mPeriodSent(0),
      mLooperThreadKnown(false), mLooperThread()
{
    memset(&mRemoteAddr, 0, sizeof mRemoteAddr);
    // RFC 3550 5.1: the first time stamp on the wire is random.
    mTsOffset = uint32_t(lrand48()) ^ (uint32_t(lrand48()) << 16);
    // Without a description or a matching format, the clock rate and mBytesPerMs stay 0. The
    // object can still be built; start() is what refuses a null description.
    if (mMediaDesc != nullptr) {
        FormatParameterRef p = mMediaDesc->get_format_parameter(false, payloadId, type);
        if (p != nullptr) {
            const FormatCommon_ c = p->getCommon();
            mClockRate = c.sample_rate;
            // Allows one and a half times the nominal bit rate, so bursts such as key frames drain
            // faster than average. For 1000000 bit/s this gives 1500000, and dividing by 8000
            // leaves 187 bytes per millisecond. The 64-bit product keeps the multiplication from
            // overflowing.
            const uint32_t bitrate = uint32_t((uint64_t(c.bit_rate) * 3) >> 1);
            ALOGI("%s, payload:%u, bitrate is %d,func:%s called.", media(), mPayloadId, int(bitrate),
                  __PRETTY_FUNCTION__);
            mBytesPerMs = bitrate / 8000;
        }
    }
    mLooper = new android::ALooper;
    mLooper->setName("rtp writer");
    // The looper refers to this object through the reflector, not directly, so a message still
    // queued does not keep the writer alive.
    mReflector = new android::AHandlerReflector<RtpWriter>(this);
    mHandlerId = mLooper->registerHandler(mReflector);
    mLooper->start(false, false, kLooperPriority);
}

RtpWriter::~RtpWriter()
{
    ALOGI("%s, payload:%u, func:%s.", media(), mPayloadId, __PRETTY_FUNCTION__);
    // The reflector can no longer reach this object, so nothing is posted
    // and waited for. A running writer stops its source here first, which
    // ends a read the looper may be blocked in; then the looper is ended
    // (it finishes the message in hand unless this is its own thread).
    mLooper->unregisterHandler(mHandlerId);
    bool running;
    {
        // The flags are only sampled under the lock. doStop() and a handler still finishing on the
        // looper both take mLock, so holding it any longer here would block them.
        android::Mutex::Autolock l(mLock);
        running = mFlags & (kFlagStarted | kFlagPaused);
    }
    if (running)
        doStop();
    mLooper->stop();
    if (running && mRTPAssembler != nullptr)
        mRTPAssembler->stop();
    // The event queue and both buffer vectors are used by the looper thread without a lock, so
    // they are emptied after the looper has been stopped.
    clearDtmf();
    releaseBufferVec(vector_in);
    releaseBufferVec(vector_out);
    mRTPAssembler.clear();
    mNotify.clear();
    mMediaDesc.clear();
    mReflector.clear();
    mLooper.clear();
    mMediaSource.clear();
}

bool RtpWriter::onLooperThread()
{
    // mLooperThread is a plain field written once, before the release store of the flag. The
    // acquire load must therefore come first, or the comparison could read an unset thread id.
    // Before the first message is handled the answer is false.
    return mLooperThreadKnown.load(std::memory_order_acquire) &&
           pthread_equal(mLooperThread, pthread_self());
}

// The queue holds raw pointers that it owns, so each event is deleted before the list is cleared.
void RtpWriter::clearDtmf()
{
    for (auto it = mDtmfEvents.begin(); it != mDtmfEvents.end(); ++it)
        delete *it;
    mDtmfEvents.clear();
    mDtmfPending = false;
    mDtmfInProgress = false;
    mDtmfStartTs = 0;
}

// The looper copies mMediaSource under mLock at each use, so a new source takes effect at the next
// read or state change. This call neither starts the new source nor stops the old one.
void RtpWriter::setSource(const MediaSourceRef &source)
{
    ALOGV("%s, payload:%u, func:%s.", media(), mPayloadId, __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    mMediaSource = source;
}

bool RtpWriter::reachedEOS()
{
    android::Mutex::Autolock l(mLock);
    return mFlags & kFlagEOS;
}

// Reads the negotiated settings, creates the assembler on first use and has the looper start the
// source. A paused writer may be started again, since pausing clears kFlagStarted; the assembler
// is then reused. OK means the looper has run doStart(), not that the source started, as that
// failure is only logged.
android::status_t RtpWriter::start(android::MetaData *)
{
    ALOGI("%s, payload:%u, func:%s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mFlags & kFlagStarted)
        return android::INVALID_OPERATION;
    if (mMediaDesc == nullptr) {
        ALOGE("MediaDescription is NULL.");
        return android::UNKNOWN_ERROR;
    }
    AddrInfo_ remote;
    uint32_t dtmfPt;
    {
        // The description's lock is taken inside mLock. Keep this order wherever both are needed,
        // because the reverse order on another thread could deadlock.
        android::Mutex::Autolock dl(mMediaDesc->mLock);
        if (!mIsAudio) {
            mCvoEnabled = mMediaDesc->mTxCvoEnable;
            mCVOId = mMediaDesc->mTxCvoId;
            mCVOGranularity = mMediaDesc->mTxCvoGranularity;
        }
        remote = mMediaDesc->mRemoteAddr;
        dtmfPt = mMediaDesc->mRemoteDtmfPayloadType;
    }
    if (!mIsAudio)
        ALOGI("%s, payload:%u, func:%s, isEnableCVO:%d, mCVOId:%u, mCVOGranularity:%u.", media(),
              mPayloadId, __PRETTY_FUNCTION__, int(mCvoEnabled), mCVOId, mCVOGranularity);
    if (SysTranformToSocketAddr(remote, mRemoteAddr) != 0) {
        ALOGE("address transform failed.");
        return android::UNKNOWN_ERROR;
    }
    // RTP payload types have 7 bits. Zero is used here as "no telephone-event negotiated", and
    // onDtmf() then refuses events.
    mDtmfPayloadType = uint16_t(dtmfPt & 0x7F);
    if (mDtmfPayloadType != 0) {
        FormatParameterRef p =
            mMediaDesc->get_format_parameter(false, mDtmfPayloadType, kMediaFormatTelephoneEvent);
        auto *d = static_cast<DTMFFormatParameter *>(p.get());
        if (d != nullptr) {
            android::Mutex::Autolock pl(d->mLock);
            mDefaultDtmfOn = d->duration;
            mDefaultDtmfOff = d->pause_dur;
        }
        ALOGI("%s, payload:%u, func:%s default on duraton:%u, off:%u.", media(), mPayloadId,
              __PRETTY_FUNCTION__, mDefaultDtmfOn, mDefaultDtmfOff);
    }
    // A restart after the end of the stream must not go on reporting EOS from the earlier run.
    mFlags &= ~kFlagEOS;
    if (mRTPAssembler == nullptr) {
        switch (mFormatType) {
        case kMediaFormatAMR:
        case kMediaFormatAMRWB:
            mRTPAssembler = new AMRRTPAssembler(mPayloadId, mFormatType, mMediaDesc, mNotify);
            break;
        case kMediaFormatH264:
            mRTPAssembler = new H264RTPAssembler(mPayloadId, mFormatType, mMediaDesc, mNotify);
            break;
        case kMediaFormatH263_2000:
        case kMediaFormatH263_1998:
            mRTPAssembler = new H263RTPAssembler(mPayloadId, mFormatType, mMediaDesc, mNotify);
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
    }
    if (mRTPAssembler == nullptr) {
        ALOGE("%s, payload:%u, %s error, mRTPAssembler is NULL.", media(), mPayloadId,
              __PRETTY_FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    mRTPAssembler->start();
    // On the looper's own thread, waiting for a posted message would never end, as that thread is
    // the one to handle it. The work is done directly instead. mLock is dropped because doStart()
    // locks it itself, and retaken because the Autolock unlocks it on return.
    if (onLooperThread()) {
        mLock.unlock();
        doStart();
        mLock.lock();
        return android::OK;
    }
    (new android::AMessage(kWhatStart, mHandlerId))->post();
    // wait() releases mLock while it sleeps, which lets doStart() set the flag. The loop tests the
    // flag again after each wakeup, so a broadcast for another change does no harm.
    while (!(mFlags & kFlagStarted))
        mCondition.wait(mLock);
    return android::OK;
}

android::status_t RtpWriter::pause()
{
    ALOGI("%s, payload:%u, func:%s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    // Pausing a writer that is not running is a successful no-op. This also covers a second pause,
    // since doPause() clears kFlagStarted.
    if (!(mFlags & kFlagStarted))
        return android::OK;
    if (onLooperThread()) {
        mLock.unlock();
        doPause();
        mLock.lock();
    } else {
        (new android::AMessage(kWhatPause, mHandlerId))->post();
        while (!(mFlags & kFlagPaused))
            mCondition.wait(mLock);
    }
    // The assembler is paused after the looper has confirmed the pause, so no onRead() is using it
    // by then.
    if (mRTPAssembler != nullptr)
        mRTPAssembler->pause();
    ALOGI("%s, payload:%u, func:%s called, send count:%u.", media(), mPayloadId, __PRETTY_FUNCTION__,
          mPacketCount);
    return android::OK;
}

android::status_t RtpWriter::stop()
{
    android::Mutex::Autolock l(mLock);
    ALOGI("%s, payload:%u, func:%s called, send count:%u.", media(), mPayloadId, __PRETTY_FUNCTION__,
          mPacketCount);
    // A paused writer still has to be stopped, because its source is only paused; hence the test
    // of both flags.
    if (!(mFlags & (kFlagStarted | kFlagPaused)))
        return android::OK;
    if (onLooperThread()) {
        mLock.unlock();
        doStop();
        mLock.lock();
    } else {
        (new android::AMessage(kWhatStop, mHandlerId))->post();
        while (mFlags & kFlagStarted)
            mCondition.wait(mLock);
    }
    if (mRTPAssembler != nullptr)
        mRTPAssembler->stop();
    ALOGI("%s, payload:%u, func:%s called, send count:%u.", media(), mPayloadId, __PRETTY_FUNCTION__,
          mPacketCount);
    return android::OK;
}

// A duration of 0 selects the default read by start(). The values are settled here, under mLock,
// and the event is then queued by the looper. OK says only that the message was posted: onDtmf()
// may still drop the event, for example when the writer is not started.
android::status_t RtpWriter::sendDTMF(uint8_t event, uint32_t onDuration, uint32_t offDuration)
{
    ALOGI("%s, payload:%u, func:%s.code:0x%x, duration %u, pause duration:%u", media(), mPayloadId,
          __PRETTY_FUNCTION__, event, onDuration, offDuration);
    uint32_t on, off;
    {
        android::Mutex::Autolock l(mLock);
        on = onDuration != 0 ? onDuration : mDefaultDtmfOn;
        off = offDuration != 0 ? offDuration : mDefaultDtmfOff;
    }
    android::sp<android::AMessage> m = new android::AMessage(kWhatDtmf, mHandlerId);
    m->setInt32("dtmf-code", event);
    m->setInt32("dtmf-onDuration", int32_t(on));
    m->setInt32("dtmf-offDuration", int32_t(off));
    m->post();
    return android::OK;
}

RtpSendInfo RtpWriter::getRTPSent()
{
    android::Mutex::Autolock l(mLock);
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, func:%s num:%u.", media(),
                      mPayloadId, __FUNCTION__, mPacketCount);
    RtpSendInfo i;
    i.ssrc = mSsrc;
    i.octetCount = mOctetCount;
    i.packetCount = mPacketCount;
    // mLastTimestamp is kept without the random offset, so the offset is added to give the value
    // seen on the wire.
    i.lastTimestamp = mLastTimestamp + mTsOffset;
    i.lastSendTimeMs = uint32_t(mLastSendTimeMs);
    // Media clock ticks since the last send, which lets a caller carry lastTimestamp forward to
    // the present. At 8000 Hz, 250 ms after the last packet, this is 8 * 250 = 2000.
    i.elapsedTimestamp = uint32_t(int64_t(mClockRate / 1000) * (nowMs() - mLastSendTimeMs));
    return i;
}

void RtpWriter::updateLocalVideoOrientation(int32_t orientation)
{
    ALOGI("%s, payload:%u, func:%s, orientation:%d.", media(), mPayloadId, __PRETTY_FUNCTION__,
          orientation);
    // The control side reduces it already; whatever comes is kept in range.
    orientation %= 360;
    if (orientation < 0)
        orientation += 360;
    android::sp<android::AMessage> m = new android::AMessage(kWhatCvo, mHandlerId);
    m->setInt32("cvo-orientation", orientation);
    m->post();
}

void RtpWriter::setBackFacingCamera(bool back)
{
    ALOGI("%s, payload:%u, func:%s, isCamearBack:%d.", media(), mPayloadId, __PRETTY_FUNCTION__,
          int(back));
    // Unlike the orientation, this does not request an extension by itself. The new value goes out
    // with the next one, sent for a key frame or an orientation change; the same holds for
    // setVideoFlipped().
    mBackFacingCamera = back;
}

void RtpWriter::setVideoFlipped(bool flipped)
{
    ALOGI("%s, payload:%u, func:%s, isFlipped:%d.", media(), mPayloadId, __PRETTY_FUNCTION__,
          int(flipped));
    mVideoFlipped = flipped;
}

void RtpWriter::doUpdateLocalVideoOrientation(int32_t orientation)
{
    ALOGI("%s, payload:%u, func:%s, orientation:%d.", media(), mPayloadId, __FUNCTION__, orientation);
    // The flag stays set until addRTPHeader() sends an extension. A turn from 0 to 90 and back to
    // 0 before the next marker packet thus still sends one, with the latest value.
    if (orientation != mOrientation)
        mOrientationChanged = true;
    mOrientation = orientation;
}

void RtpWriter::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    // Recorded before any handler runs, so code called back from within a handler already gets the
    // right answer from onLooperThread().
    if (!mLooperThreadKnown.load(std::memory_order_relaxed)) {
        mLooperThread = pthread_self();
        mLooperThreadKnown.store(true, std::memory_order_release);
    }
    switch (msg->what()) {
    case kWhatStart:
        ALOGI("%s, payload:%u, func:%s,msg type:kWhatStart.", media(), mPayloadId, __FUNCTION__);
        doStart();
        break;
    case kWhatRead: {
        int32_t gen = 0;
        msg->findInt32("gen", &gen);
        bool started;
        {
            android::Mutex::Autolock l(mLock);
            started = mFlags & kFlagStarted;
        }
        // A read left in the queue by a pause or stop is dropped here. If the writer was started
        // again meanwhile, its generation is older: with generation 2 running, a message marked 1
        // is ignored. Without this check two read loops would run side by side.
        if (started && uint32_t(gen) == mReadGeneration)
            onRead(msg);
        break;
    }
    case kWhatPause:
        ALOGI("%s, payload:%u, func:%s,msg type:kWhatPause.", media(), mPayloadId, __FUNCTION__);
        doPause();
        break;
    case kWhatStop:
        ALOGI("%s, payload:%u, func:%s,msg type:kWhatStop.", media(), mPayloadId, __FUNCTION__);
        doStop();
        break;
    case kWhatDtmf:
        onDtmf(msg);
        break;
    case kWhatCvo: {
        int32_t o;
        if (!msg->findInt32("cvo-orientation", &o)) {
            ALOGE("%s, payload:%u, func:%s, can't find cvo Orientation.", media(), mPayloadId,
                  __FUNCTION__);
            break;
        }
        doUpdateLocalVideoOrientation(o);
        break;
    }
    default:
        break;
    }
}

void RtpWriter::doStart()
{
    MediaSourceRef source;
    {
        android::Mutex::Autolock l(mLock);
        // The reference is copied under the lock and the source is called without it, so a slow
        // source does not block getRTPSent() or setSource(). The other handlers do the same.
        source = mMediaSource;
    }
    if (source == nullptr || source->start() != android::OK)
        ALOGE("%s, payload:%u, func:%s,mMediaSource start error.", media(), mPayloadId, __FUNCTION__);
    {
        android::Mutex::Autolock l(mLock);
        // Set even if the source failed to start, because start() waits for this flag and would
        // otherwise hang. A source that cannot deliver shows up at the first read, whose error
        // ends the loop.
        mFlags |= kFlagStarted;
        mFlags &= ~kFlagPaused;
        mCondition.broadcast();
    }
    ALOGI("%s, payload:%u, func:%s, started", media(), mPayloadId, __FUNCTION__);
    // Must be raised before postRead(), which builds a fresh message when the generation differs
    // from that of the message it holds.
    ++mReadGeneration;
    mEmptyReads = 0;
    postRead(0);
}

void RtpWriter::doPause()
{
    // Copies of an end packet normally travel ahead of later packets. None will follow while
    // paused, so those still due go out now.
    while (mDtmfEndCopies != 0)
        sendDtmfEndCopy();
    MediaSourceRef source;
    {
        android::Mutex::Autolock l(mLock);
        source = mMediaSource;
    }
    if (source == nullptr || source->pause() != android::OK)
        ALOGE("%s, payload:%u, func:%s,mMediaSource pause error.", media(), mPayloadId, __FUNCTION__);
    {
        android::Mutex::Autolock l(mLock);
        // The flags change even if the source reports an error, since pause() waits for
        // kFlagPaused. Clearing kFlagStarted also makes the read message still in the queue have
        // no effect.
        mFlags &= ~kFlagStarted;
        mFlags |= kFlagPaused;
        mCondition.broadcast();
    }
    ALOGI("%s, payload:%u, func:%s, paused", media(), mPayloadId, __FUNCTION__);
}

void RtpWriter::doStop()
{
    // As in doPause(), outstanding end copies are sent before the packet flow ends. In the
    // destructor this function may run on the destroying thread rather than the looper.
    while (mDtmfEndCopies != 0)
        sendDtmfEndCopy();
    MediaSourceRef source;
    {
        android::Mutex::Autolock l(mLock);
        source = mMediaSource;
    }
    if (source == nullptr || source->stop() != android::OK)
        ALOGE("%s, payload:%u, func:%s,mMediaSource stop error.", media(), mPayloadId, __FUNCTION__);
    {
        android::Mutex::Autolock l(mLock);
        mFlags &= ~(kFlagStarted | kFlagPaused);
        mCondition.broadcast();
    }
    ALOGI("%s, payload:%u, func:%s, stopped", media(), mPayloadId, __FUNCTION__);
}

// One read message per start, posted again after each read, so the
// read loop allocates nothing.
void RtpWriter::postRead(int64_t delayUs)
{
    // A new generation needs a new message object; rewriting "gen" in the old one would also
    // change a copy still waiting in the queue and make it pass as current.
    if (mReadMsg == nullptr || mReadMsgGeneration != mReadGeneration) {
        mReadMsg = new android::AMessage(kWhatRead, mHandlerId);
        mReadMsg->setInt32("gen", int32_t(mReadGeneration));
        mReadMsgGeneration = mReadGeneration;
    }
    mReadMsg->post(delayUs);
}

void RtpWriter::onDtmf(const android::sp<android::AMessage> &msg)
{
    {
        android::Mutex::Autolock l(mLock);
        // Events are not kept for a later start: one that arrives while the writer is paused or
        // stopped is lost.
        if (!(mFlags & kFlagStarted)) {
            ALOGW("%s, payload:%u, func:%s,RtpWriter not started,ignore dtmf event.", media(),
                  mPayloadId, __FUNCTION__);
            return;
        }
    }
    int32_t code, on, off;
    if (!msg->findInt32("dtmf-code", &code)) {
        ALOGE("%s, payload:%u, func:%s, can't find dtmf code.", media(), mPayloadId, __FUNCTION__);
        return;
    }
    if (!msg->findInt32("dtmf-onDuration", &on)) {
        ALOGE("%s, payload:%u, func:%s, can't find dtmf on duration.", media(), mPayloadId,
              __FUNCTION__);
        return;
    }
    if (!msg->findInt32("dtmf-offDuration", &off)) {
        ALOGE("%s, payload:%u, func:%s, can't find dtmf off duration.", media(), mPayloadId,
              __FUNCTION__);
        return;
    }
    // One zero alone is accepted. With an on duration of 0 the event ends with its first packet,
    // and an off duration of 0 means no gap before the next event.
    if (on == 0 && off == 0) {
        ALOGW("%s, payload:%u, func:%s, duration is 0, ignore this dtmf.", media(), mPayloadId,
              __FUNCTION__);
        return;
    }
    // Events replace speech frames: only an audio stream with a
    // negotiated telephone-event payload type can carry them.
    if (!mIsAudio || mDtmfPayloadType == 0 || mDtmfEvents.size() >= kMaxQueuedDtmf) {
        ALOGW("%s, payload:%u, func:%s, no telephone-event payload or queue full, ignore dtmf.",
              media(), mPayloadId, __FUNCTION__);
        return;
    }
    // The queue owns the event once push_back() succeeds; addDTMFPayload() or clearDtmf() deletes
    // it. On failure it is deleted here, and deleting a null pointer is harmless.
    DtmfEvent_ *e = new (std::nothrow) DtmfEvent_{uint8_t(code), uint32_t(on), uint32_t(off)};
    if (e == nullptr || mDtmfEvents.push_back(e) != android::OK) {
        delete e;
        return;
    }
    mDtmfPending = true;
}

// Turns the frame into a 6-byte AMR SID in storage form that only holds
// the packet's place for the event packet; false when it cannot.
bool RtpWriter::makeDtmfFrame(MediaBufferWrapper **frame)
{
    MediaBufferWrapper *f = *frame;
    const uint32_t kSize = 6;
    // size() is the capacity of the buffer, not the length of its data. Only a buffer too small
    // for the placeholder is replaced. On failure the caller's frame is left untouched and still
    // has to be released by the caller.
    if (f->size() < kSize) {
        MediaBufferPoolRef pool;
        {
            android::Mutex::Autolock l(mMediaDesc->mLock);
            pool = mMediaDesc->mPool;
        }
        MediaBufferWrapper *n = pool != nullptr ? pool->acquire_buffer(kSize) : nullptr;
        if (n == nullptr)
            return false;
        // The media info is copied before the old frame is released, because the timestamp and
        // span in it drive the event's duration.
        n->info() = f->info();
        f->release();
        *frame = f = n;
    }
    f->set_range(0, kSize);
    uint8_t *p = static_cast<uint8_t *>(f->data());
    memset(p, 0, kSize);
    // The storage-form header byte has the frame type in bits 3 to 6 and the quality bit in bit 2:
    // 0x44 is type 8, the AMR SID, and 0x4C is type 9, the AMR-WB SID.
    p[0] = mFormatType == kMediaFormatAMRWB ? 0x4C : 0x44;
    f->info().length = kSize;
    return true;
}

void RtpWriter::onRead(const android::sp<android::AMessage> &)
{
    MediaSourceRef source;
    {
        android::Mutex::Autolock l(mLock);
        source = mMediaSource;
    }
    android::MediaBuffer *mb = nullptr;
    // The read runs on the looper thread, so pause, stop, DTMF and orientation messages wait until
    // it returns.
    const android::status_t err = source != nullptr ? source->read(&mb) : android::NO_INIT;
    if (err != android::OK) {
        // End of stream or an error: the loop ends either way.
        if (mb != nullptr)
            mb->release();
        ALOGI("%s, payload:%u, reached EOS. status:%d", media(), mPayloadId, int(err));
        // The frames collected for a packet not yet full go out too.
        MediaBufferWrapper *last = nullptr;
        if (mRTPAssembler != nullptr && mRTPAssembler->flush(&last) == kAssemblyOk && last != nullptr) {
            // The pacing fields are set as for a normal frame. Passing index 0 of 1 marks the
            // packet as the last one, so sendPacket() does not sleep.
            mPeriodStartMs = nowMs();
            mPeriodBudget = mBytesPerMs * 10;
            mPeriodSent = 0;
            sendPacket(last, 0, 1);
        }
        while (mDtmfEndCopies != 0)
            sendDtmfEndCopy();
        android::Mutex::Autolock l(mLock);
        // kFlagStarted stays set, so stop() still goes through doStop() and stops the source. No
        // read is posted, which is what ends the loop.
        mFlags |= kFlagEOS;
        return;
    }
    if (mb == nullptr) {
        // Nothing yet: once at once, then in short steps, not in a spin.
        postRead(mEmptyReads++ == 0 ? 0 : kEmptyReadBackoffUs);
        return;
    }
    mEmptyReads = 0;
    // The cast is unchecked: a source used here must deliver MediaBufferWrapper objects.
    MediaBufferWrapper *frame = static_cast<MediaBufferWrapper *>(mb);
    if (frame->range_length() == 0) {
        frame->release();
        ALOGE("%s, payload:%u, func:%s, buffer length is 0.", media(), mPayloadId, __FUNCTION__);
        postRead(0);
        return;
    }
    // The frame is replaced only when an event is due. During the pause between two events the
    // timestamp is below mDTMFNextStartTs and speech goes out as usual.
    if (mDtmfPending && uint64_t(frame->info().timestamp) >= mDTMFNextStartTs) {
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, func:%s, frame for dtmf.",
                          media(), mPayloadId, __FUNCTION__);
        if (!makeDtmfFrame(&frame)) {
            frame->release();
            postRead(0);
            return;
        }
    }
    dump_frame_info(false, frame->info(), media(), LOG_TAG);
    // Each earlier pass must have emptied the vector; a leftover packet would be sent again with
    // this frame's packets.
    VL_CHECK(vector_out.empty());
    AssemblyStatus st;
    // Video pictures may need several packets.
    if (mFormatType == kMediaFormatH264 || mFormatType == kMediaFormatH263_1998 ||
        mFormatType == kMediaFormatH263_2000) {
        VL_CHECK(vector_in.empty());
        vector_in.push_back(frame);
        st = mRTPAssembler->assembleFrames(vector_in, vector_out);
        releaseBufferVec(vector_in);
    } else {
        MediaBufferWrapper *packet = nullptr;
        // The assembler gets the address of the frame pointer and may clear it to keep the frame.
        // A pointer that is still set afterwards is released here. OK without a packet is normal
        // while frames are being collected; nothing is sent then and the loop goes on.
        st = mRTPAssembler->assembleFrame(&frame, &packet);
        if (frame != nullptr)
            frame->release();
        if (packet != nullptr)
            vector_out.push_back(packet);
    }
    if (st != kAssemblyOk) {
        releaseBufferVec(vector_out);
        postRead(0);
        return;
    }
    // Each frame opens a new 10 ms period with a full budget; at 187 bytes per millisecond that is
    // 1870 bytes.
    mPeriodStartMs = nowMs();
    mPeriodBudget = mBytesPerMs * 10;
    mPeriodSent = 0;
    const size_t n = vector_out.size();
    for (size_t i = 0; i < n; ++i) {
        sendPacket(vector_out[i], i, n);
        // sendPacket() has released the packet, so the slot is cleared to leave no dangling
        // pointer in the vector.
        vector_out.editItemAt(i) = nullptr;
    }
    vector_out.clear();
    postRead(0);
}

// Takes over the packet and releases it on each path. The order matters: the event payload may
// change the payload type, timestamp and marker that the header is built from, and a due end copy
// must take its sequence number before this packet does.
void RtpWriter::sendPacket(MediaBufferWrapper *packet, size_t i, size_t n)
{
    MediaInfo &info = packet->info();
    info.payloadType = mPayloadId;
    if (mDtmfPending) {
        if (uint64_t(info.timestamp) >= mDTMFNextStartTs) {
            // A packet that cannot hold the event is dropped before addRTPHeader(), so it uses no
            // sequence number and leaves no gap.
            if (addDTMFPayload(packet) != android::OK) {
                packet->release();
                return;
            }
        } else {
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                              "%s, payload:%u, func:%s, wait for pause duration,send audio frame, cur "
                              "ts:%llu,next dtmf ts:%llu",
                              media(), mPayloadId, __FUNCTION__, (unsigned long long)info.timestamp,
                              (unsigned long long)mDTMFNextStartTs);
        }
    }
    // A copy of the last end packet goes first when one is due; a new
    // event's first packet starts after the copies of the previous end.
    const bool endNow = mDtmfEndCopies == 2 && (info.payloadType == mDtmfPayloadType) &&
                        packet->range_length() >= kDtmfPacketSize &&
                        (static_cast<const uint8_t *>(packet->data())[packet->range_offset() + 13] & 0x80);
    if (!endNow)
        sendDtmfEndCopy();
    addRTPHeader(packet);
    dump_frame_info(false, info, media(), LOG_TAG);
    const uint8_t *bytes = static_cast<const uint8_t *>(packet->data()) + packet->range_offset();
    const size_t len = packet->range_length();
    sendDatagram(bytes, len, uint64_t(info.timestamp));
    // Saved after sending, with the finished header, as the template that sendDtmfEndCopy()
    // renumbers.
    if (endNow)
        memcpy(mDtmfEndPacket, bytes, kDtmfPacketSize);
    mPeriodSent += uint32_t(len);
    // Spreads a large picture over time. With a budget of 1870 bytes and packets of 1200, the
    // second brings the total to 2400, and the thread sleeps for what is left of the 10 ms. The
    // last packet is exempt, as nothing of this frame waits behind it.
    if (mPeriodSent > mPeriodBudget && i + 1 != n) {
        int64_t last;
        {
            android::Mutex::Autolock l(mLock);
            last = mLastSendTimeMs;
        }
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                          "%s, payload:%u, needsleeptimes:%lld, already send bytes:%u, func:%s", media(),
                          mPayloadId, (long long)(mPeriodStartMs + 10 - last), mPeriodSent,
                          __FUNCTION__);
        if (last - mPeriodStartMs < 10)
            platform::clock_sleep_ns((mPeriodStartMs + 10 - last) * 1000000);
        const int64_t now = nowMs();
        // After a late wakeup the next budget grows with the time gone by: 12 ms at 187 bytes
        // gives 2244. Otherwise it is again worth 10 ms.
        mPeriodBudget = mPeriodStartMs + 9 < now ? uint32_t(mBytesPerMs * (now - mPeriodStartMs))
                                                 : mBytesPerMs * 10;
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                          "%s, payload:%u, new peroid: start_time::%lld, send_bytes_period:%u, func:%s",
                          media(), mPayloadId, (long long)now, mPeriodBudget, __FUNCTION__);
        mPeriodStartMs = now;
        mPeriodSent = 0;
    }
    packet->release();
}

void RtpWriter::sendDatagram(const uint8_t *bytes, size_t len, uint64_t timestamp)
{
    int sent = 0;
    if (SysSendto(mSocket, bytes, len, 0, &mRemoteAddr, &sent) != 0)
        ALOGE("%s, payload:%u, func:%s,send error. errno:%d", media(), mPayloadId, __FUNCTION__, errno);
    else if (size_t(sent) != len)
        ALOGE("%s, payload:%u, buffer length VS sendBytes:%u, %u. errno:%d", media(), mPayloadId,
              unsigned(len), unsigned(sent), errno);
    android::Mutex::Autolock l(mLock);
    // A failed or short send is logged but still counted, as its sequence number is already used.
    // The octet count covers what follows the fixed 12-byte header.
    ++mPacketCount;
    mOctetCount += uint32_t(len > 12 ? len - 12 : 0);
    mLastTimestamp = timestamp;
    mLastSendTimeMs = nowMs();
}

// One more copy of the last DTMF end packet, when one is due: the same
// event, duration and time stamp under the next sequence number.
void RtpWriter::sendDtmfEndCopy()
{
    if (mDtmfEndCopies == 0)
        return;
    --mDtmfEndCopies;
    // The copy needs a number of its own, or receivers would discard it as a duplicate packet.
    mSeq = (mSeq + 1) & 0xFFFF;
    put16(mDtmfEndPacket + 2, uint16_t(mSeq));
    mDtmfEndPacket[1] &= 0x7F;  // the marker only on an event's first packet
    const uint32_t wireTs = uint32_t(mDtmfEndPacket[4]) << 24 | uint32_t(mDtmfEndPacket[5]) << 16 |
                            uint32_t(mDtmfEndPacket[6]) << 8 | mDtmfEndPacket[7];
    // The saved header holds the wire timestamp. The offset is taken off again, modulo 2^32,
    // because sendDatagram() records timestamps without it and getRTPSent() adds it.
    sendDatagram(mDtmfEndPacket, kDtmfPacketSize, uint64_t(uint32_t(wireTs - mTsOffset)));
}

// Builds the orientation byte: camera in bit 3, flip in bit 2, rotation in the low two bits. An
// unsupported granularity is logged and sends rotation 0.
uint8_t RtpWriter::getCVOData()
{
    uint8_t c = uint8_t((mBackFacingCamera ? 0x08 : 0) | (mVideoFlipped ? 0x04 : 0));
    if (mCVOGranularity == 2) {
        c |= uint8_t((mOrientation / 90) & 0x03);
    } else if (mCVOGranularity == 6) {
        // Scales the angle to 64 steps. The two high bits go to the low end of the byte and the
        // four finer bits to the top: 100 degrees gives 17 (0x11), so 0x11 is merged in, while 90
        // gives 16 and merges 0x01.
        const uint32_t v = uint32_t(mOrientation) * 64 / 360;
        c |= uint8_t(((v & 0x0F) << 4) | ((v >> 4) & 0x03));
    } else {
        ALOGE("%s, payload:%u, func:%s,not support granularity:%u.", media(), mPayloadId, __FUNCTION__,
              mCVOGranularity);
    }
    return c;
}

void RtpWriter::addRTPHeader(MediaBufferWrapper *packet)
{
    MediaInfo &info = packet->info();
    bool cvo = false;
    // The extension goes on a marker packet that is not codec configuration, and then only after a
    // change or for a key frame. The change flag is cleared only when an extension is really
    // written.
    if (mCvoEnabled && (info.flag & kMediaInfoMarker) && !(info.flag & kMediaInfoCodecConfig)) {
        if (mOrientationChanged) {
            mOrientationChanged = false;
            cvo = true;
        } else if (info.flag & kMediaInfoKeyFrame) {
            cvo = true;
        }
    }
    // Video packets arrive with 20 bytes reserved before the payload. Without the extension the
    // start moves 8 bytes forward, so the 12-byte header ends right at the payload. Audio packets
    // reserve just the 12 bytes.
    if (!mIsAudio && !cvo && packet->range_length() >= kCvoExtensionSize)
        packet->set_range(packet->range_offset() + kCvoExtensionSize,
                          packet->range_length() - kCvoExtensionSize);
    uint8_t *p = static_cast<uint8_t *>(packet->data()) + packet->range_offset();
    mSeq = (mSeq + 1) & 0xFFFF;
    info.seq = mSeq;
    // 0x80 is RTP version 2; 0x10 announces the header extension.
    p[0] = uint8_t(0x80 | (cvo ? 0x10 : 0));
    p[1] = uint8_t((info.payloadType & 0x7F) | ((info.flag & kMediaInfoMarker) ? 0x80 : 0));
    put16(p + 2, mSeq);
    put32(p + 4, uint32_t(uint64_t(info.timestamp)) + mTsOffset);
    put32(p + 8, mSsrc);
    if (cvo) {
        // The one-byte-header form of RTP extensions: the 0xBEDE mark, then a length of one 32-bit
        // word. The element's id sits in the high four bits, and a length field of 0 means one
        // data byte.
        p[12] = 0xBE;
        p[13] = 0xDE;
        p[14] = 0x00;
        p[15] = 0x01;
        p[16] = uint8_t(mCVOId << 4);
        p[17] = getCVOData();
        p[18] = 0;
        p[19] = 0;
    }
}

// Turns a speech packet into a telephone-event packet in place, taking the next queued event if
// none is running. The header is written afterwards by addRTPHeader().
android::status_t RtpWriter::addDTMFPayload(MediaBufferWrapper *packet)
{
    if (packet->size() < packet->range_offset() + kDtmfPacketSize) {
        ALOGE("%s, payload:%u, func:%s, packet too small for a dtmf event.", media(), mPayloadId,
              __FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    MediaInfo &info = packet->info();
    if (!mDtmfInProgress) {
        if (mDtmfEvents.empty()) {
            mDtmfPending = false;
            return android::OK;  // nothing queued after all: stays speech
        }
        DtmfEvent_ *e = mDtmfEvents.front();
        mDtmfEvents.pop_front();
        mDtmfCode = e->code;
        mDtmfOn = e->onDuration;
        mDtmfOff = e->offDuration;
        delete e;
        // The marker is set on an event's first packet and cleared on the following ones, whatever
        // the assembler had put there.
        info.flag |= kMediaInfoMarker;
        mDtmfStartTs = uint64_t(info.timestamp);
        mDtmfInProgress = true;
    } else {
        info.flag &= ~uint32_t(kMediaInfoMarker);
    }
    uint8_t *p = static_cast<uint8_t *>(packet->data()) + packet->range_offset() + 12;
    memset(p, 0, 4);
    packet->set_range(packet->range_offset(), kDtmfPacketSize);
    info.length = 4;
    info.payloadType = mDtmfPayloadType;
    // Must be computed before the next line overwrites the timestamp. Each packet of an event
    // carries the event's start time, and only the duration grows.
    mDtmfDuration = uint16_t(uint64_t(info.timestamp) + info.span - mDtmfStartTs);
    info.timestamp = int64_t(mDtmfStartTs);
    p[0] = mDtmfCode;
    // Whole 20 ms steps are compared, so 110 ms counts as 100. For AMR, 100 ms is 5 * 160 = 800
    // samples: packets spanning 160 each report 160, 320, 480, 640 and 800, and the fifth ends the
    // event.
    if (mDtmfDuration >= (mDtmfOn / 20) * mSamplesPer20ms) {
        RW_INFO("%s, payload:%u, func: %s, last DTMF Event, Set End Bits", media(), mPayloadId,
                __FUNCTION__);
        p[1] |= 0x80;
        // RFC 4733 2.5.1.4: the end packet goes out three times; the two
        // copies go with the next two packets.
        mDtmfEndCopies = 2;
        if (!mDtmfEvents.empty()) {
            // The gap applies only if another event is already queued. With a 40 ms pause after
            // the 800 samples above, the next one may begin 800 + 320 = 1120 samples after this
            // one's start.
            mDTMFNextStartTs = mDtmfStartTs + mDtmfDuration + (mDtmfOff / 20) * mSamplesPer20ms;
            RW_INFO("%s, payload:%u, this dtmf completed, mDTMFNextStartTs:%llu.", media(), mPayloadId,
                    (unsigned long long)mDTMFNextStartTs);
        } else {
            // With nothing queued, frames go out as speech again until onDtmf() sets the flag for
            // a new event.
            mDtmfPending = false;
            RW_INFO("all dtmf completed.");
        }
        mDtmfStartTs = 0;
        mDtmfInProgress = false;
    }
    put16(p + 2, mDtmfDuration);
    return android::OK;
}

}  // namespace velotra
