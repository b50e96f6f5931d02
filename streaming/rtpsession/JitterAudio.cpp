// Reorders received audio frames by time stamp and hands out one 20 ms frame per read, on a clock
// that lengthens or shortens the delay as arrivals demand. queueFrame lists the frames and, once
// per packet, lets calculateBufferSize move the play point; read waits for the due time and
// getNextFrame supplies the listed frame or a one-byte filler. Play-out begins in a reset state
// that first gathers audio, and 20 fillers in a row lead back to it. Clock corrections move
// mNextTimeStamp and mBaseTimeMs together, under mLock, which the helpers expect to be held.
#define LOG_TAG "JitterBuffer"
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/JitterAudio.h>
#include <velotra/MediaLog.h>

#include <media/stagefright/MetaData.h>

#include <algorithm>

namespace velotra {

// Indexed by mLevel, 0 to 8: the lateness cost over the last 14 lists at which the delay grows by
// a frame. The values never fall as the level rises, so a deep buffer needs at least as much
// lateness to grow again.
const uint32_t kAudioCostThreshold[9] = {3, 4, 5, 6, 7, 8, 8, 9, 9};

namespace {
// Frames listed at most: a sender cannot make the list (and the pool)
// grow without bound with time stamps closer than a frame apart.
// Two of the longest packets (48 frames each) and 300 ms ahead of them.
constexpr size_t kMaxListedFrames = 128;
constexpr int64_t kNsPerMs = 1000000;

uint64_t ts64(const MediaBufferWrapper *f) { return uint64_t(f->info().timestamp); }
}  // namespace

JitterAudio::JitterAudio(uint32_t payloadId, MediaFormatType type,
                         const MediaDescriptionRef &desc,
                         const android::sp<android::AMessage> &notify)
    : JitterBuffer(payloadId, type, desc, notify),
      mSamplesPerFrame(type == kMediaFormatAMRWB ? 320 : 160)
{
    ALOGV("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    // The description's lock is let go before mLock is taken. getFormatLocked nests them with
    // mLock outside, so nesting them here the other way round would break the lock order.
    if (desc != nullptr) {
        android::Mutex::Autolock l(desc->mLock);
        mBufferPool = desc->mPool;
    }
    if (mBufferPool == nullptr)
        ALOGE("get MediaBufferPool error.");
    android::Mutex::Autolock l(mLock);
    reset();
}

JitterAudio::~JitterAudio()
{
    ALOGV("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    if (mRunning)
        stop();
    android::Mutex::Autolock l(mLock);
    while (!mFramesReceived.empty()) {
        mFramesReceived.front()->release();
        mFramesReceived.pop_front();
    }
}

uint32_t JitterAudio::nowMs() const
{
    return uint32_t(platform::monotonic_now_ns() / kNsPerMs);
}

android::status_t JitterAudio::start(android::MetaData *)
{
    ALOGI("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    if (mRunning) {
        ALOGW("%s, payload:%u, %s is already running.", media(), mPayloadId, __PRETTY_FUNCTION__);
        return android::OK;
    }
    (void)getFormatLocked();
    mRunning = true;
    return android::OK;
}

// The figures are logged before reset, so frames dropped by this call are not in the logged
// discard count. mCondition is not signalled: a waiting read finds mRunning false when its short
// wait runs out.
android::status_t JitterAudio::stop()
{
    android::Mutex::Autolock l(mLock);
    ALOGI("%s, payload:%u, %s,receivedCount:%u,discardCount:%u,sentCount:%u", media(), mPayloadId,
          __PRETTY_FUNCTION__, mReceivedCount, mDiscardCount, mSentCount);
    if (mSentCount != 0)
        ALOGI("%s, payload:%u, average delay time in jitterbuffer is:%ums, max delay:%ums",
              media(), mPayloadId, mTotalDelayMs / mSentCount, mMaxDelayMs);
    if (mRunning) {
        reset();
        mRunning = false;
    }
    return android::OK;
}

android::status_t JitterAudio::pause() { return stop(); }

android::sp<android::MetaData> JitterAudio::getFormat()
{
    android::Mutex::Autolock l(mLock);
    return getFormatLocked();
}

// Needs mLock. Rewrites the one mFormat object on each successful call, so a holder of an earlier
// result sees the new values. A payload without negotiated parameters gives null.
android::sp<android::MetaData> JitterAudio::getFormatLocked()
{
    ALOGV("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    FormatParameterRef fp;
    if (mMediaDesc != nullptr) {
        android::Mutex::Autolock l(mMediaDesc->mLock);
        const ssize_t i = mMediaDesc->mRxFormats.indexOfKey(mPayloadId);
        if (i >= 0)
            fp = mMediaDesc->mRxFormats.valueAt(size_t(i));
    }
    const FormatCommon_ c = fp != nullptr ? fp->getCommon() : FormatCommon_{0, 0, 0, 0};
    if (c.sample_rate == 0 || c.channel == 0) {
        // Without the negotiated rate and channels there is no format to
        // give a decoder.
        ALOGE("%s, payload:%u, %s no receive parameters.", media(), mPayloadId,
              __PRETTY_FUNCTION__);
        return nullptr;
    }
    if (mFormat == nullptr)
        mFormat = new android::MetaData;
    const char *mime = transformToMimeType(mFormatType);
    mFormat->setCString(android::kKeyMIMEType, mime != nullptr ? mime : "");
    mFormat->setInt32(android::kKeyChannelCount, int32_t(c.channel));
    mFormat->setInt32(android::kKeySampleRate, int32_t(c.sample_rate));
    mFormat->setInt64(android::kKeyDuration, 20000);
    mFormat->setInt32(android::kKeyMaxInputSize, 64);
    return mFormat;
}

int32_t JitterAudio::getBufferLen()
{
    android::Mutex::Autolock l(mLock);
    return int32_t(40 + 20 * mLevel);
}

uint64_t JitterAudio::getRemain()
{
    android::Mutex::Autolock l(mLock);
    return remainLocked();
}

// Play time in ms from the play point to the end of the last listed frame, holes included. With
// the play point at 1600, a last frame at 1920 and 160 samples a frame, end is 2080 and the result
// 480 / 160 * 20 = 60. In reset state the first listed frame serves as the play point.
uint64_t JitterAudio::remainLocked()
{
    if (mFramesReceived.empty())
        return 0;
    const uint64_t first = isResetState ? ts64(mFramesReceived.front()) : mNextTimeStamp;
    const uint64_t end = ts64(mFramesReceived.back()) + mSamplesPerFrame;
    if (end < first)
        return 0;
    return (end - first) / mSamplesPerFrame * 20;
}

// Needs mLock. Clears the play point, level and both arrival statistics; the next frame out sets a
// new clock. Without keepListed the listed frames are released and counted as discarded.
// vectorReceived runs on.
void JitterAudio::reset(bool keepListed)
{
    ALOGW("%s, payload:%u, %s.", media(), mPayloadId, __PRETTY_FUNCTION__);
    mNextTimeStamp = 0;
    mEmptyCount = 0;
    mNextSeq = 0;
    mLevel = 0;
    isResetState = true;
    std::fill(std::begin(mLeadSeen), std::end(mLeadSeen), 0u);
    std::fill(std::begin(mLateCost), std::end(mLateCost), 0u);
    // After an outage the last frame played still bounds what may play.
    mHavePlayed = mHavePlayed && keepListed;
    while (!keepListed && !mFramesReceived.empty()) {
        MediaBufferWrapper *f = mFramesReceived.front();
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s,discard frame ts:%llu.",
                          media(), mPayloadId, __func__, (unsigned long long)ts64(f));
        f->release();
        mFramesReceived.pop_front();
        ++mDiscardCount;
    }
}

// Takes over the buffers: each ends up listed or released. Entries must not be null, since their
// time stamps are read unchecked.
android::status_t JitterAudio::queueFrame(MediaBufferVec &frames)
{
    if (frames.isEmpty()) {
        ALOGE("vector is empty.");
        return android::UNKNOWN_ERROR;
    }
    android::Mutex::Autolock l(mLock);
    if (!mRunning) {
        ALOGE("queueFrame failed,not in running.");
        releaseBufferVec(frames);
        return android::UNKNOWN_ERROR;
    }
    // A packet of several frames arrives after its last frame was made:
    // the buffer has to hold that span on top of the network's jitter.
    {
        const uint64_t a = ts64(frames[0]), b = ts64(frames[frames.size() - 1]);
        // Time stamps 0 and 800 at 160 samples a frame give 5 * 20 + 20 = 120 ms. The largest span
        // seen is kept. A last time stamp below the first is skipped, as the unsigned difference
        // would wrap.
        if (b >= a) {
            const uint64_t spanMs = (b - a) / mSamplesPerFrame * 20 + 20;
            mListSpanMs = std::max(mListSpanMs, uint32_t(std::min<uint64_t>(spanMs, kMaxListSpanMs)));
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        MediaBufferWrapper *f = frames[i];
        frames.editItemAt(i) = nullptr;
        const uint64_t ts = ts64(f);
        ++mReceivedCount;
        // Once per list, so a packet of many frames counts as one arrival. The 32-bit difference
        // is read as signed: 1440 against a play point of 1600 gives -160, one frame late.
        if (i == 0 && !isResetState)
            calculateBufferSize(int32_t(uint32_t(ts) - uint32_t(mNextTimeStamp)));
        // Placed from the back: before the first later frame, or on the
        // frame of the same time stamp. Searched per frame, since a cut
        // or an overflow trim may have removed listed frames.
        ListT<MediaBufferWrapper *>::iterator pos = findPosition(ts);
        // At or before the last frame handed out is late too: growth steps
        // the play point back one frame a list, and a burst of late lists
        // (or the reset after an outage) would let old frames play again.
        const bool stale = mHavePlayed && ts <= mPlayedTs &&
                           mPlayedTs - ts <= uint64_t(kStaleFrames) * mSamplesPerFrame;
        // The stale test reaches back kStaleFrames only. In reset state an older time stamp than
        // that is accepted, so play-out can follow a sender whose time stamps start over at a
        // lower value.
        if ((!isResetState && ts < mNextTimeStamp) || stale) {
            ++mDiscardCount;
            ++mLateCount;
            ALOGW("%s, payload:%u, frame arrive late.ts:%llu,time:%u", media(), mPayloadId,
                  (unsigned long long)ts, nowMs() - mBaseTimeMs);
            f->release();
            continue;
        }
        if (pos != mFramesReceived.end() && ts64(*pos) == ts) {
            // Of two frames with one time stamp the longer stays. erase returns the place after
            // the removed frame, which is where its replacement belongs.
            if ((*pos)->info().length < f->info().length) {
                (*pos)->release();
                pos = mFramesReceived.erase(pos);
            } else {
                f->release();
                checkBufferTooLarge();
                continue;
            }
        }
        if (mFramesReceived.size() >= kMaxListedFrames ||
            mFramesReceived.insert(pos, f) != android::OK) {
            ALOGW("%s, payload:%u, too many frames listed, ts:%llu dropped", media(), mPayloadId,
                  (unsigned long long)ts);
            ++mDiscardCount;
            f->release();
            continue;
        }
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                          "%s, payload:%u, insert the frame.ts:%llu,rtpseq:%u,,time:%u", media(),
                          mPayloadId, (unsigned long long)ts, f->info().seq, nowMs() - mBaseTimeMs);
        mArriveTimeMs[frameNo(ts) % 100] = nowMs();
        checkBufferTooLarge();
    }
    frames.clear();
    return android::OK;
}

// Walks from the back, so a frame that arrives in order is placed in one step. With 160, 320 and
// 640 listed, 480 yields the place of 640 and 320 yields its own; an empty list yields end.
ListT<MediaBufferWrapper *>::iterator JitterAudio::findPosition(uint64_t ts)
{
    auto pos = mFramesReceived.end();
    while (pos != mFramesReceived.begin()) {
        auto prev = pos;
        --prev;
        if (ts64(*prev) <= ts)
            return ts64(*prev) == ts ? prev : pos;
        pos = prev;
    }
    return pos;
}

// Needs mLock. rel is the distance of the list's first frame ahead of the play point, in time
// stamp units. A lead may shorten the delay; zero or less adds to the running total in mLateCost
// and may lengthen it.
void JitterAudio::calculateBufferSize(int32_t rel)
{
    const int32_t spf = int32_t(mSamplesPerFrame);
    int32_t lead = std::max(rel, 0) / spf;
    const uint32_t v = ++vectorReceived;
    if (lead > 29) {
        ALOGW("%s, payload:%u, frame arrival too early, relative arrival time(ts unit):%d",
              media(), mPayloadId, std::max(rel, 0));
        lead = 29;
    }
    // Each slot keeps the number of the latest list that came that many frames early; larger leads
    // share slot 29.
    mLeadSeen[lead] = v;
    if (rel > 0) {
        mLateCost[v % 15] = mLateCost[(v - 1) % 15];
        uint32_t m = 0;
        // Looks for the smallest lead seen at most 200 lists ago, the margin left at the worst
        // moment. A slot still at zero counts as recent while v is at most 200, which gives m = 0
        // and no cut.
        for (uint32_t k = 0; k < 30; ++k)
            if (v - mLeadSeen[k] <= 200) {
                m = k;
                break;
            }
        if (m >= 3) {
            // Keeps three frames of margin but cuts at least one. At 160 samples, m = 6 gives a
            // cut of 480, or 60 ms, and lowers the level by 3; m = 3 gives 160, or 20 ms.
            const uint32_t cut = std::max((m - 3) * mSamplesPerFrame, mSamplesPerFrame);
            const uint32_t cutMs = cut * 20 / mSamplesPerFrame;
            mBaseTimeMs -= cutMs;
            mLevel = mLevel > cutMs / 20 ? mLevel - cutMs / 20 : 0;
            ALOGW("%s, payload:%u, adjust clock for %d later,vectorReceived:%u", media(),
                  mPayloadId, int(cutMs), v);
            // Marks lead 0 as just seen, which holds m at 0 and blocks another cut for the next
            // 200 lists.
            mLeadSeen[0] = v;
            mNextTimeStamp += cut;
        }
        // A passed frame left in the list would go out next, and getNextFrame would set the play
        // point back to it, undoing the cut.
        while (!mFramesReceived.empty() && ts64(mFramesReceived.front()) < mNextTimeStamp) {
            MediaBufferWrapper *f = mFramesReceived.front();
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, discard frame:ts:%llu",
                              media(), mPayloadId, (unsigned long long)ts64(f));
            f->release();
            mFramesReceived.pop_front();
            ++mDiscardCount;
            ++mTrimCount;
        }
        return;
    }
    const int64_t late = -int64_t(rel / spf);  // whole frames behind, >= 0
    // A list just in time costs 1, and each whole frame behind adds 3: rel of -320 at 160 samples
    // adds 7.
    const uint32_t cost = uint32_t(int64_t(mLateCost[(v - 1) % 15]) + 1 + 3 * late);
    mLateCost[v % 15] = cost;
    // The slot after v holds the total from 14 lists ago. From a cleared table at level 0, three
    // lists just in time, or a single one a frame late, reach the threshold of 3.
    const uint32_t window = cost - mLateCost[(v + 1) % 15];
    if (window >= kAudioCostThreshold[mLevel]) {
        // The play point steps back one frame; it cannot go below zero.
        if (mNextTimeStamp >= mSamplesPerFrame) {
            mBaseTimeMs += 20;
            mNextTimeStamp -= mSamplesPerFrame;
        }
        mLevel = std::min(mLevel + 1, 8u);
        ALOGW("%s, payload:%u, adjust clock to 20ms earlier,vectorReceived:%u,cost:%d", media(),
              mPayloadId, v, int(window));
        std::fill(std::begin(mLateCost), std::end(mLateCost), 0u);
    }
}

// Needs mLock. Caps the depth when frames pile up faster than they are read. While playing, an
// excess of 60 ms moves the play point on three frames and the clock base back 60 ms, and the
// frames passed are dropped.
void JitterAudio::checkBufferTooLarge()
{
    // The longest packet seen raises both limits by its span beyond one frame.
    const uint64_t extra = mListSpanMs > 20 ? mListSpanMs - 20 : 0;
    if (!isResetState) {
        const uint64_t remain = remainLocked();
        const uint64_t most = uint64_t(mMaxRemainMs) + extra;
        if (remain > most) {
            const uint64_t excess = remain - most;
            mNextTimeStamp += uint64_t(mSamplesPerFrame) * (excess / 20);
            mBaseTimeMs -= uint32_t(excess);
            while (!mFramesReceived.empty() && ts64(mFramesReceived.front()) < mNextTimeStamp) {
                MediaBufferWrapper *f = mFramesReceived.front();
                __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s,discard frame, ts:%llu.",
                                  media(), mPayloadId, __func__, (unsigned long long)ts64(f));
                f->release();
                mFramesReceived.pop_front();
                ++mDiscardCount;
                ++mTrimCount;
            }
        }
        return;
    }
    // Before the first delivery: what came in while the reader waited for
    // its start (40 ms, in 20 ms steps) and jitter on it are kept; only a
    // backlog beyond that is trimmed.
    while (mFramesReceived.size() >= 3 && remainLocked() >= 61 + extra + kStartJitterMs) {
        MediaBufferWrapper *f = mFramesReceived.front();
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                          "%s, payload:%u, %s,discard frame in reset state, ts:%llu.", media(),
                          mPayloadId, __func__, (unsigned long long)ts64(f));
        f->release();
        mFramesReceived.pop_front();
        ++mDiscardCount;
        ++mTrimCount;
    }
}

// Needs mLock; read calls it once the play point is due. After a listed frame the play point is
// set from that frame's own time stamp; after a filler it moves on by one frame.
MediaBufferWrapper *JitterAudio::getNextFrame()
{
    if (!isResetState) {
        if (!mFramesReceived.empty() && ts64(mFramesReceived.front()) <= mNextTimeStamp) {
            mEmptyCount = 0;
            MediaBufferWrapper *f = mFramesReceived.front();
            frameDelayedTime(f);
            mFramesReceived.pop_front();
            mNextTimeStamp = ts64(f) + mSamplesPerFrame;
            notePlayed(f);
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                              "%s, payload:%u, jitter buffer send frame, ts:%llu, seq:%u.", media(),
                              mPayloadId, (unsigned long long)ts64(f), f->info().seq);
            return f;
        }
        MediaBufferWrapper *e = getEmptyFrame();
        // getEmptyFrame may have reset the buffer; the play point then stays cleared until a first
        // frame sets it.
        if (!isResetState)
            mNextTimeStamp += mSamplesPerFrame;
        return e;
    }
    if (!mFramesReceived.empty()) {
        // Has to be cleared before frameDelayedTime runs, which skips frames in reset state.
        isResetState = false;
        MediaBufferWrapper *f = mFramesReceived.front();
        mFramesReceived.pop_front();
        mNextTimeStamp = ts64(f) + mSamplesPerFrame;
        // Makes this frame due right now. For frame number 100 at time 5000 the base is 3000, so
        // frame 101 is due at 3000 + 2020 = 5020.
        mBaseTimeMs = nowMs() - uint32_t(20 * frameNo(ts64(f)));
        notePlayed(f);
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                          "%s, payload:%u, get the first frame from jitter buffer,ts:%llu.",
                          media(), mPayloadId, (unsigned long long)ts64(f));
        frameDelayedTime(f);
        return f;
    }
    return getEmptyFrame();
}

// Frames under two bytes go out but do not count as played, so they never make another frame
// stale.
void JitterAudio::notePlayed(const MediaBufferWrapper *f)
{
    if (f->info().length < 2)
        return;
    mPlayedTs = ts64(f);
    mHavePlayed = true;
}

MediaBufferWrapper *JitterAudio::getEmptyFrame()
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s, ts:%llu", media(),
                      mPayloadId, __func__, (unsigned long long)mNextTimeStamp);
    // The count is zeroed when a listed frame goes out in time, so this takes 20 fillers in a row,
    // 400 ms.
    if (!isResetState && ++mEmptyCount > 19) {
        ALOGE("failed to get 20 frames, reset jitterbuffer.");
        // What is listed came after the gap and is not yet due: it starts
        // the play-out again instead of being thrown away.
        reset(true);
    }
    // Without a pool or a free buffer read returns OK with *out still null, so its caller has to
    // test the pointer.
    MediaBufferWrapper *b = mBufferPool != nullptr ? mBufferPool->acquire_buffer(1) : nullptr;
    if (b == nullptr) {
        ALOGE("%s, payload:%u, %s error.", media(), mPayloadId, __func__);
        return nullptr;
    }
    static_cast<uint8_t *>(b->data())[0] = 0x7C;
    b->set_range(0, 1);
    MediaInfo &info = b->info();
    info.length = 1;
    info.timestamp = int64_t(mNextTimeStamp);
    info.seq = mNextSeq;
    info.span = mSamplesPerFrame;
    ++mEmptyDelivered;
    return b;
}

void JitterAudio::frameDelayedTime(MediaBufferWrapper *frame)
{
    if (isResetState || frame->info().length < 2)
        return;
    ++mSentCount;
    const uint32_t arrival = mArriveTimeMs[frameNo(ts64(frame)) % 100];
    const uint32_t now = nowMs();
    if (now < arrival) {
        ALOGE("%s, payload:%u, error, sent_time is smaller than arrive_time. ts:%llu,RtpSeq:%u",
              media(), mPayloadId, (unsigned long long)ts64(frame), frame->info().seq);
        return;
    }
    const uint32_t delay = now - arrival;
    mMaxDelayMs = std::max(mMaxDelayMs, delay);
    mTotalDelayMs += delay;
    // Warns once on crossing 300 ms; a delay back within that limit arms the warning again.
    if (delay <= 300) {
        mDelayNormal = true;
    } else if (mDelayNormal) {
        mDelayNormal = false;
        ALOGW("%s, payload:%u, delay in JitterBUffer is very long:%dms", media(), mPayloadId,
              int(delay));
    }
}

// Needs mLock. Keep the order of the tests: remainLocked() < 40 also catches the empty list before
// front() is used. While playing, the cast to signed makes an overdue frame negative instead of a
// huge wait.
bool JitterAudio::readWaitsLocked()
{
    // In reset state: 40 ms of audio; with packets of several frames also
    // 40 ms since the first arrived, the lead the next packet's first
    // frame gets. Then: until 5 ms before the next frame is due.
    if (isResetState)
        return remainLocked() < 40 ||
               (mListSpanMs > 20 &&
                nowMs() - mArriveTimeMs[frameNo(ts64(mFramesReceived.front())) % 100] < kMultiFrameLeadMs);
    return int32_t(uint32_t(20 * frameNo(mNextTimeStamp)) - (nowMs() - mBaseTimeMs)) > 5;
}

android::status_t JitterAudio::read(android::MediaBuffer **out, const ReadOptions *)
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s", media(), mPayloadId,
                      __func__);
    if (out == nullptr) {
        ALOGE("%s, payload:%u, %s, error, buffer is NULL.", media(), mPayloadId, __func__);
        return android::UNKNOWN_ERROR;
    }
    *out = nullptr;
    android::Mutex::Autolock l(mLock);
    if (!mRunning) {
        ALOGE("%s, payload:%u, %s, not in running state.", media(), mPayloadId, __func__);
        return android::UNKNOWN_ERROR;
    }
    if (isResetState) {
        while (readWaitsLocked()) {
            if (!mRunning) {
                ALOGE("%s, payload:%u, %s, not in running state 2.", media(), mPayloadId, __func__);
                return android::UNKNOWN_ERROR;
            }
            __media_log_print(ANDROID_LOG_INFO, LOG_TAG,
                              "%s, payload:%u, %s,in reset state, wait more 20 ms.", media(),
                              mPayloadId, __func__);
            mCondition.waitRelative(mLock, 20 * kNsPerMs);
        }
    } else {
        // The wait lets go of mLock, so stop, or stop and then start, may run meanwhile; both
        // flags are tested again each round.
        while (mRunning && !isResetState && readWaitsLocked())
            mCondition.waitRelative(mLock, 5 * kNsPerMs);
    }
    if (!mRunning) {
        ALOGE("%s, payload:%u, %s, not in running state 3.", media(), mPayloadId, __func__);
        return android::UNKNOWN_ERROR;
    }
    *out = getNextFrame();
    return android::OK;
}

}  // namespace velotra
