// Holds video packets in sequence order and hands them out frame by frame on its own clock.
// queueFrame lists the packets, sets codec configuration buffers aside and lets
// calculateBufferSize shift the clock. read waits until a frame is due; getNextFrame then takes
// out the buffers of one time stamp, has the registered callback assemble them if there are
// several, and leaves further pieces in fragment_out for the next reads. Play-out starts from a
// reset state that gathers 300 ms, and 15 empty frame times lead back to it. State is guarded by
// mLock, which the waits release.
#define LOG_TAG "JitterBuffer"
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/JitterVideo.h>
#include <velotra/MediaLog.h>

#include <media/stagefright/MetaData.h>

#include <algorithm>

namespace velotra {

// Indexed by mLevel, 0 to 5: the lateness cost over the last 14 sized frames at which the delay
// grows by one playtime.
const uint32_t kVideoCostThreshold[6] = {3, 4, 5, 6, 7, 8};

namespace {
constexpr int64_t kNsPerMs = 1000000;

uint64_t ts64(const MediaBufferWrapper *f) { return uint64_t(f->info().timestamp); }
uint32_t seqOf(const MediaBufferWrapper *f) { return f->info().seq; }
}  // namespace

JitterVideo::JitterVideo(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                         const android::sp<android::AMessage> &notify, uint32_t playtimeMs)
    : JitterBuffer(payloadId, type, desc, notify), playtime(playtimeMs)
{
    ALOGV("%s, payload:%u, %s called, playtime:%u.", media(), mPayloadId, __PRETTY_FUNCTION__, playtime);
    FormatParameterRef fp;
    if (desc != nullptr) {
        android::Mutex::Autolock l(desc->mLock);
        mBufferPool = desc->mPool;
        const ssize_t i = desc->mRxFormats.indexOfKey(mPayloadId);
        if (i >= 0)
            fp = desc->mRxFormats.valueAt(size_t(i));
    }
    if (mBufferPool == nullptr)
        ALOGE("get MediaBufferPool error.");
    android::Mutex::Autolock l(mLock);
    if (fp != nullptr) {
        const uint32_t rate = fp->getCommon().sample_rate;
        ALOGV("%s, payload:%u, %s, sample_rate:%u.", media(), mPayloadId, __func__, rate);
        mUnitsPerMs = int32_t((rate != 0 ? rate : 90000) / 1000);
    } else {
        // No clock rate negotiated: video's 90 kHz.
        ALOGE("%s, payload:%u, %s, get format parameter error.", media(), mPayloadId, __func__);
    }
    // A clock rate below 1000 Hz gives 0 above, and remainLocked and calculateBufferSize divide by
    // this value.
    if (mUnitsPerMs <= 0)
        mUnitsPerMs = 90;
    // Comes after the clock rate is settled, because reset works out mFrameSpan from mUnitsPerMs.
    reset();
}

JitterVideo::~JitterVideo()
{
    ALOGV("%s, payload:%u, %s called.", media(), mPayloadId, __PRETTY_FUNCTION__);
    // stop takes mLock itself and android::Mutex is not recursive, so the call has to come before
    // the lock below.
    if (mRunning)
        stop();
    android::Mutex::Autolock l(mLock);
    while (!mFramesReceived.empty()) {
        mFramesReceived.front()->release();
        mFramesReceived.pop_front();
    }
    while (!mSpecialFrames.empty()) {
        mSpecialFrames.front()->release();
        mSpecialFrames.pop_front();
    }
    releaseBufferVec(fragment_in);
    releaseBufferVec(fragment_out);
}

uint32_t JitterVideo::nowMs() const
{
    return uint32_t(platform::monotonic_now_ns() / kNsPerMs);
}

android::status_t JitterVideo::start(android::MetaData *)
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

android::sp<android::MetaData> JitterVideo::getFormat()
{
    android::Mutex::Autolock l(mLock);
    return getFormatLocked();
}

// Needs mLock. Unlike the audio buffer it returns a format even without negotiated parameters,
// with rate and channel count 0. The same object is updated on each call.
android::sp<android::MetaData> JitterVideo::getFormatLocked()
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
    if (mFormat == nullptr)
        mFormat = new android::MetaData;
    const char *mime = transformToMimeType(mFormatType);
    mFormat->setCString(android::kKeyMIMEType, mime != nullptr ? mime : "");
    mFormat->setInt32(android::kKeyChannelCount, int32_t(c.channel));
    mFormat->setInt32(android::kKeySampleRate, int32_t(c.sample_rate));
    mFormat->setInt64(android::kKeyDuration, 20000);
    return mFormat;
}

uint64_t JitterVideo::getRemain()
{
    android::Mutex::Autolock l(mLock);
    return remainLocked();
}

// Play time in ms from the play point to the last listed frame, plus one playtime for that frame
// itself. At 90 units per ms and a playtime of 40, a span of 9000 gives 100 + 40 = 140. If the
// play point has passed the last frame, one playtime is left.
uint64_t JitterVideo::remainLocked()
{
    if (mFramesReceived.empty())
        return 0;
    const uint64_t first = isResetState ? ts64(mFramesReceived.front()) : mNextTimeStamp;
    const uint64_t last = ts64(mFramesReceived.back());
    if (last < first)
        return playtime;
    return (last - first) / uint64_t(mUnitsPerMs) + playtime;
}

// Needs mLock. With keepListed the listed frames stay, and so do mPlayed and mPlayedTs, so a frame
// at or before the last one handed out is still refused after an outage. fragment_out and
// mSpecialFrames are not touched; stop empties those.
void JitterVideo::reset(bool keepListed)
{
    ALOGW("%s, payload:%u, %s.", media(), mPayloadId, __PRETTY_FUNCTION__);
    mNextTimeStamp = 0;
    mEmptyCount = 0;
    mNextSeq = 0;
    mLevel = 0;
    isResetState = true;
    std::fill(std::begin(mLeadMs), std::end(mLeadMs), 0u);
    std::fill(std::begin(mLateCost), std::end(mLateCost), 0u);
    mLastSizedTimeStamp = 0;
    mFrameSpan = playtime * uint32_t(mUnitsPerMs);
    if (keepListed)
        return;
    mPlayed = false;
    while (!mFramesReceived.empty()) {
        ALOGW("reset buffer, discard.");
        mFramesReceived.front()->release();
        mFramesReceived.pop_front();
        ++mDiscardCount;
    }
}

android::status_t JitterVideo::queueFrame(MediaBufferVec &frames)
{
    if (frames.isEmpty()) {
        ALOGE("vector is empty.");
        return android::UNKNOWN_ERROR;
    }
    android::Mutex::Autolock l(mLock);
    auto noteSeq = [this](const MediaBufferWrapper *f) {
        if (firstSeqRecv == 0xFFFFFFFF)
            firstSeqRecv = seqOf(f);
        if (lastSeqRecv == 0xFFFFFFFF || lastSeqRecv < seqOf(f))
            lastSeqRecv = seqOf(f);
    };
    // Buffers refused here still count as received and discarded and enter the sequence range,
    // which keeps the loss figure in stop from counting them as lost.
    if (!mRunning) {
        ALOGE("queueFrame failed,not in running.");
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i] == nullptr)
                continue;
            noteSeq(frames[i]);
            ++mReceivedCount;
            ++mDiscardCount;
            frames[i]->release();
        }
        frames.clear();
        return android::UNKNOWN_ERROR;
    }
    // Where the list's first buffer goes, found from the back.
    List::iterator pos = mFramesReceived.end();
    const MediaBufferWrapper *first = frames[0];
    // One search serves the list: each insert goes before pos, which stays valid, so the buffers
    // keep their order. With 10, 11 and 15 listed and a list starting at 12, pos stops at 15, and
    // 12, 13 and 14 go in before it one after another.
    if (first != nullptr) {
        while (pos != mFramesReceived.begin()) {
            List::iterator prev = pos;
            --prev;
            if (seqOf(*prev) <= seqOf(first)) {
                pos = seqOf(*prev) == seqOf(first) ? prev : pos;
                break;
            }
            pos = prev;
        }
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        MediaBufferWrapper *f = frames[i];
        frames.editItemAt(i) = nullptr;
        if (f == nullptr)
            continue;
        ++mReceivedCount;
        noteSeq(f);
        // Configuration buffers skip the late test and the clock. Sizing looks at the first entry
        // only, so a list led by one leaves the clock alone.
        if (f->info().flag & kMediaInfoCodecConfig) {
            queueSpecialFrame(f);
            continue;
        }
        const uint64_t ts = ts64(f);
        // A frame spread over several lists is measured once, by its first list; the rest would
        // look later and later and count as extra lateness.
        if (i == 0 && !isResetState && ts != mLastSizedTimeStamp) {
            mLastSizedTimeStamp = ts;
            calculateBufferSize(int32_t(uint32_t(ts) - uint32_t(mNextTimeStamp)));
            // The cut may have removed buffers: place again.
            pos = mFramesReceived.end();
            while (pos != mFramesReceived.begin()) {
                List::iterator prev = pos;
                --prev;
                if (seqOf(*prev) <= seqOf(f)) {
                    pos = seqOf(*prev) == seqOf(f) ? prev : pos;
                    break;
                }
                pos = prev;
            }
        }
        // Late: a frame at or before the one last handed out. A frame behind
        // the play point but newer goes out at once.
        if (mPlayed && ts <= mPlayedTs) {
            ALOGW("%s, payload:%u, frame arrival late, discard it. ts:%llu,rtpseq:%u", media(), mPayloadId,
                  (unsigned long long)ts, seqOf(f));
            ++mDiscardCount;
            ++mLateCount;
            f->release();
            ALOGW("%s, payload:%u, frame arrive late.ts:%llu", media(), mPayloadId, (unsigned long long)ts);
            continue;
        }
        // Only the buffer at pos is compared, not the one just inserted before it. Several units
        // of one packet in the same list share a sequence number and are all kept, while a repeat
        // of a packet already listed is found.
        if (pos != mFramesReceived.end() && seqOf(*pos) == seqOf(f)) {
            ALOGW("%s, payload:%u, frame already existed. discard ts:%llu,rtpseq:%u", media(), mPayloadId,
                  (unsigned long long)ts, seqOf(f));
            f->release();
            ++mDiscardCount;
            continue;
        }
        if (mFramesReceived.size() >= kMaxListed || mFramesReceived.insert(pos, f) != android::OK) {
            ALOGW("%s, payload:%u, too many buffers listed, ts:%llu dropped", media(), mPayloadId,
                  (unsigned long long)ts);
            ++mDiscardCount;
            f->release();
            continue;
        }
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, insert the frame.ts:%llu,rtpseq:%u", media(),
                          mPayloadId, (unsigned long long)ts, seqOf(f));
        // Filed by sequence number modulo 100, the way frameDelayedTime looks it up.
        mArriveTimeMs[seqOf(f) % 100] = nowMs();
    }
    frames.clear();
    return android::OK;
}

// Needs mLock and takes over b. The list stays in sequence order, which frameDelayedTime relies
// on; buffers of equal number keep their order of arrival.
void JitterVideo::queueSpecialFrame(MediaBufferWrapper *b)
{
    __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "%s, payload:%u, %s.", media(), mPayloadId, __func__);
    List::iterator pos = mSpecialFrames.end();
    while (pos != mSpecialFrames.begin()) {
        List::iterator prev = pos;
        --prev;
        if (seqOf(*prev) <= seqOf(b))
            break;
        pos = prev;
    }
    if (mSpecialFrames.size() >= kMaxListed || mSpecialFrames.insert(pos, b) != android::OK) {
        ++mDiscardCount;
        b->release();
    }
}

// Needs mLock. rel is the frame's distance ahead of the play point in clock units, negative when
// late. More than one playtime ahead counts as early and may shorten the delay; anything less adds
// cost and may lengthen it.
void JitterVideo::calculateBufferSize(int32_t rel)
{
    const uint32_t P = playtime;
    const int32_t leadMs = rel / mUnitsPerMs;
    const uint32_t v = vectorReceived + 1;
    vectorReceived = v;
    if (leadMs > int32_t(P)) {
        mLeadMs[v % 80] = uint32_t(leadMs);
        mLateCost[v % 15] = mLateCost[(v - 1) % 15];
        // The smallest lead of the last 80 sized frames. A frame that was not early leaves a 0 in
        // its slot, so a cut needs 80 early frames in a row.
        const uint32_t m = *std::min_element(std::begin(mLeadMs), std::end(mLeadMs));
        if (m >= 5 * P) {
            // The buffer holds more than it needs: the clock moves on by the
            // excess. The frames it passes are not dropped; they are overdue
            // and go out at once, so the delay shrinks without a gap.
            const uint32_t cutMs = std::max(m - 5 * P, P);
            // With P = 40 and m = 320 the cut is 120 ms and the level falls by 3; m = 200 gives
            // the least cut, one playtime. Moving the base back makes listed frames due sooner.
            mLevel = mLevel > cutMs / P ? mLevel - cutMs / P : 0;
            mBaseTimeMs -= cutMs;
            ALOGW("%s, payload:%u, adjust clock for %d later,vectorReceived:%u", media(), mPayloadId, int(cutMs), v);
            // Cleared leads hold off another cut for the next 80 sized frames, since the old ones
            // were measured against the old clock.
            std::fill(std::begin(mLeadMs), std::end(mLeadMs), 0u);
        }
        return;
    }
    mLeadMs[v % 80] = 0;
    // leadMs is at most P here, so the difference is never negative. With P = 40 a lead of 40 ms
    // adds 1, a lead of 0 adds 1 + 3 = 4, and 40 ms late adds 1 + 6 = 7.
    const uint32_t cost = mLateCost[(v - 1) % 15] + 1 + uint32_t(3 * (int64_t(P) - leadMs)) / P;
    mLateCost[v % 15] = cost;
    // Slot v + 1 modulo 15 holds the total from 14 sized frames ago, so the difference covers just
    // the latest 14.
    const uint32_t window = cost - mLateCost[(v + 1) % 15];
    if (window >= kVideoCostThreshold[mLevel]) {
        // A later base delays the listed frames by one playtime, and the play point steps back by
        // as much, stopping at 0.
        mBaseTimeMs += P;
        const uint64_t step = uint64_t(P) * uint64_t(mUnitsPerMs);
        mNextTimeStamp = mNextTimeStamp > step ? mNextTimeStamp - step : 0;
        mLevel = std::min(mLevel + 1, 5u);
        ALOGW("%s, payload:%u, adjust clock to 20ms earlier,vectorReceived:%u,cost:%d", media(), mPayloadId, v,
              int(window));
        std::fill(std::begin(mLateCost), std::end(mLateCost), 0u);
    }
}

// Needs mLock, and b must already be off its list: the front is then the buffer that follows.
// Within a frame of several packets the earlier ones get span 0, and the last one gets the
// distance to the next frame.
void JitterVideo::frameDelayedTime(MediaBufferWrapper *b)
{
    ++mSentCount;
    if (b->info().flag & kMediaInfoCodecConfig) {
        // A parameter set goes out ahead of its frame and takes no time:
        // measured against the frames it would move the play point past
        // the frame it belongs to, and a list arriving meanwhile would
        // discard that frame.
        b->info().span = 0;
        return;
    }
    mNextSeq = seqOf(b) + 1;
    // The next frame's first packet: after any parameter sets listed aside.
    uint32_t expected = seqOf(b) + 1;
    // With b at 10 and parameter sets at 11 and 12 set aside, expected ends at 13, so they are not
    // reported as a loss.
    for (List::iterator it = mSpecialFrames.begin(); it != mSpecialFrames.end() && seqOf(*it) <= expected; ++it)
        if (seqOf(*it) == expected)
            ++expected;
    // The play point moves to the next frame listed, whatever sequence
    // numbers lie between (a gap may hold no media at all). With none
    // listed it moves by the last frame interval seen, and a frame that
    // then comes in behind it still goes out, at once.
    uint32_t span;
    const uint64_t maxSpan = uint64_t(kMaxFrameSpanMs) * uint64_t(mUnitsPerMs);
    // A jump of more than a second is a new time base, not a gap: the play
    // point goes on at the frame rate, and 15 empty due times restart it.
    if (!mFramesReceived.empty() && ts64(mFramesReceived.front()) >= ts64(b) &&
        ts64(mFramesReceived.front()) - ts64(b) <= maxSpan) {
        span = uint32_t(ts64(mFramesReceived.front()) - ts64(b));
        // Units of one aggregation packet share its sequence number.
        const bool next = seqOf(mFramesReceived.front()) == expected || seqOf(mFramesReceived.front()) == seqOf(b);
        // Only an interval between neighbouring packets updates mFrameSpan. One measured across a
        // loss may cover several frames and would make the empty steps in read too long.
        if (!next)
            ALOGW("%s, payload:%u, frame rtpseq:%d not received.", media(), mPayloadId, int(expected));
        else if (span != 0)
            mFrameSpan = span;
    } else {
        span = mFrameSpan;
    }
    b->info().span = span;
    mNextTimeStamp = ts64(b) + span;
    const uint32_t arrival = mArriveTimeMs[seqOf(b) % 100];
    const uint32_t now = nowMs();
    if (now < arrival) {
        ALOGE("%s, payload:%u, error, sent_time is smaller than arrive_time. ts:%llu,RtpSeq:%u", media(),
              mPayloadId, (unsigned long long)ts64(b), seqOf(b));
        return;
    }
    const uint32_t delay = now - arrival;
    mMaxDelayMs = std::max(mMaxDelayMs, delay);
    mTotalDelayMs += delay;
    // The long-delay warning comes once per crossing of 1500 ms, not for each buffer.
    if (delay <= 1500) {
        mDelayNormal = true;
    } else if (mDelayNormal) {
        mDelayNormal = false;
        ALOGW("%s, payload:%u, delay in JitterBUffer is very long:%d", media(), mPayloadId, int(delay));
    }
}

// Needs mLock. Null has two meanings, told apart by mConsumed: false when nothing was taken, true
// when a frame was taken out but gave nothing usable.
MediaBufferWrapper *JitterVideo::getNextFrame()
{
    mConsumed = false;
    if (mFramesReceived.empty() || !fragment_out.empty())
        return nullptr;
    mCurrentTimeStamp = ts64(mFramesReceived.front());
    // A parameter set goes out alone, ahead of its frame. In reset state it does not start the
    // clock, so the next read passes through getFirstFrameAfterReset again for the frame itself.
    if (!mSpecialFrames.empty() && ts64(mSpecialFrames.front()) <= mCurrentTimeStamp) {
        __media_log_print(ANDROID_LOG_VERBOSE, LOG_TAG, "get a special frame.");
        MediaBufferWrapper *s = mSpecialFrames.front();
        mSpecialFrames.pop_front();
        frameDelayedTime(s);
        return s;
    }
    // From here on the frame of mCurrentTimeStamp is taken out: later
    // buffers of it are late.
    mConsumed = true;
    mPlayed = true;
    mPlayedTs = mCurrentTimeStamp;
    List::iterator second = mFramesReceived.begin();
    ++second;
    // Two or more buffers of one time stamp are pieces of a frame for the callback. A single
    // buffer needs no assembly and goes straight to fragment_out.
    if (second != mFramesReceived.end() && ts64(*second) == mCurrentTimeStamp) {
        while (!mFramesReceived.empty() && ts64(mFramesReceived.front()) == mCurrentTimeStamp) {
            MediaBufferWrapper *f = mFramesReceived.front();
            mFramesReceived.pop_front();
            fragment_in.push_back(f);
            frameDelayedTime(f);
        }
        // Without a callback the pieces go out as they are, one per read.
        if (mCallBackfunc != nullptr) {
            mCallBackfunc(fragment_in, fragment_out, mCallBackCookie);
            releaseBufferVec(fragment_in);  // whatever the callback left
            if (fragment_out.empty()) {
                ALOGW("%s, payload:%u, jittervideo fragment failed, ts:%u.", media(), mPayloadId,
                      uint32_t(mCurrentTimeStamp));
                return nullptr;
            }
        } else {
            ALOGW("mCallBackfunc is NULL.");
            for (size_t i = 0; i < fragment_in.size(); ++i)
                fragment_out.push_back(fragment_in[i]);
            fragment_in.clear();
        }
    } else {
        MediaBufferWrapper *f = mFramesReceived.front();
        mFramesReceived.pop_front();
        frameDelayedTime(f);
        // Byte 4 is a NAL unit header only in H.264; in H.263 it is picture
        // header bits, and any value is good.
        const uint8_t type = f->range_length() > 4
                                 ? static_cast<const uint8_t *>(f->data())[f->range_offset() + 4] & 0x1F
                                 : 0;
        // In H.264 a byte of 0x65 gives type 5 and passes; 0x7C gives 28, a fragment that cannot
        // be decoded alone, and is dropped. A buffer of four bytes or fewer has type 0 and is
        // dropped too. The play point has already moved on by then.
        if (mFormatType == kMediaFormatH264 && (type == 0 || type > 23)) {
            ALOGW("%s, payload:%u, frame type is error, type:%u.", media(), mPayloadId, type);
            ++mDiscardCount;
            f->release();
            return nullptr;
        }
        fragment_out.push_back(f);
    }
    // The clock starts only once there is something to hand out, and makes this frame due now. If
    // dueMs gives 10000 at time 50000, the base is 40000 and a frame at 10040 is due at 50040.
    if (isResetState) {
        isResetState = false;
        mBaseTimeMs = nowMs() - uint32_t(dueMs(ts64(fragment_out[0])));
        ALOGW("get the first frame from jitter buffer.");
    }
    mEmptyCount = 0;
    MediaBufferWrapper *out = fragment_out[0];
    fragment_out.removeAt(0);
    if (out->info().flag & kMediaInfoKeyFrame)
        ++mIFrameSend;
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, jitter buffer send frame, ts:%llu, seq:%u.",
                      media(), mPayloadId, (unsigned long long)ts64(out), seqOf(out));
    return out;
}

// Called with mLock held; each wait of one playtime releases it so that queueFrame can add frames.
// With a playtime of 40, the first and last listed frame must lie 260 ms apart to reach 300.
android::status_t JitterVideo::getFirstFrameAfterReset(android::MediaBuffer **out)
{
    // Listed frames older than 600 ms are not dropped: the clock starts on
    // the first, the others follow at their times, and the depth shrinks
    // later by moving the clock, without a gap.
    for (;;) {
        if (remainLocked() >= 300) {
            MediaBufferWrapper *b = getNextFrame();
            *out = b;
            return b != nullptr ? android::OK : android::UNKNOWN_ERROR;
        }
        ALOGW("%s, payload:%u, %s,in reset state, wait more %u ms.", media(), mPayloadId, __func__, playtime);
        mCondition.waitRelative(mLock, int64_t(playtime) * kNsPerMs);
        if (!mRunning)
            return android::UNKNOWN_ERROR;
    }
}

android::status_t JitterVideo::read(android::MediaBuffer **out, const ReadOptions *)
{
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u, %s, mNextTimeStamp:%llu", media(), mPayloadId,
                      __func__, (unsigned long long)mNextTimeStamp);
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
    if (!fragment_out.empty()) {
        // The rest of a frame goes out at once.
        MediaBufferWrapper *b = fragment_out[0];
        fragment_out.removeAt(0);
        if (b->info().flag & kMediaInfoKeyFrame)
            ++mIFrameSend;
        *out = b;
        return android::OK;
    }
    for (;;) {
        if (!isResetState) {
            // Due: the play point, or a listed frame behind it (it came in
            // after the play point had passed its time) at once.
            auto dueNow = [this] {
                uint64_t ts = mNextTimeStamp;
                if (!mFramesReceived.empty() && ts64(mFramesReceived.front()) < ts)
                    ts = ts64(mFramesReceived.front());
                return dueMs(ts);
            };
            // Taken afresh after each wait, since queueFrame may meanwhile have listed an older
            // frame or moved the play point and the base.
            uint64_t due = dueNow();
            uint32_t elapsed = nowMs() - mBaseTimeMs;
            if (due < elapsed)
                __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, payload:%u,  decoder slower than expected.",
                                  media(), mPayloadId);
            while (due > uint64_t(elapsed) + 5) {
                mCondition.waitRelative(mLock, int64_t(due - elapsed) * kNsPerMs);
                if (!mRunning)
                    return android::UNKNOWN_ERROR;
                // A stop followed by a start during the wait leaves mRunning true but the clock
                // reset, so the due time no longer means anything.
                if (isResetState)
                    break;
                due = dueNow();
                elapsed = nowMs() - mBaseTimeMs;
            }
            if (isResetState)
                continue;
            if (!mFramesReceived.empty() && ts64(mFramesReceived.front()) <= mNextTimeStamp) {
                MediaBufferWrapper *b = getNextFrame();
                if (b != nullptr) {
                    *out = b;
                    return android::OK;
                }
                // A frame that gave nothing (its buffers were all broken)
                // has moved the play point on already.
                if (mConsumed)
                    continue;
            }
            // Nothing was due at this point. Unlike the audio buffer no filler is returned: the
            // play point moves on by the usual frame interval and read keeps waiting. getNextFrame
            // zeroes the count when a frame goes out.
            ++mEmptyCount;
            mNextTimeStamp += mFrameSpan;
            if (mEmptyCount > 14) {
                // Nothing for 15 frame times: start over from what comes
                // next, keeping what is listed.
                ALOGE("%s, payload:%u, %s,failed to get 15 frames, reset jitterbuffer.", media(), mPayloadId,
                      __func__);
                reset(true);
            }
            continue;
        }
        // The result is not needed: *out shows success, and mRunning tells a stop from a frame
        // that gave nothing, after which the loop tries again.
        getFirstFrameAfterReset(out);
        if (*out != nullptr)
            return android::OK;
        if (!mRunning) {
            ALOGE("%s, payload:%u,  JitterVideo has stopped.", media(), mPayloadId);
            return android::UNKNOWN_ERROR;
        }
        ALOGI("%s, payload:%u,  JitterVideo is running.", media(), mPayloadId);
    }
}

android::status_t JitterVideo::stop()
{
    android::Mutex::Autolock l(mLock);
    ALOGI("%s, payload:%u, %s,receivedCount:%u,discardCount:%u,sentCount:%u, mIFrameSend:%u.", media(), mPayloadId,
          __PRETTY_FUNCTION__, mReceivedCount, mDiscardCount, mSentCount, mIFrameSend);
    // First 100, last 199 and 95 received give a span of 100, 5 lost and a ratio of 0.05. Doubles
    // let the loss go negative when repeats or packets of several units push the count above the
    // span.
    if (firstSeqRecv != 0xFFFFFFFF && lastSeqRecv >= firstSeqRecv) {
        const double span = double(lastSeqRecv) + 1 - double(firstSeqRecv);
        const double lost = span - double(mReceivedCount);
        ALOGI("%s, payload:%u, %s,firstSeqRecv:%u,lastSeqRecv:%u,network lost:%d, lost ratio:%f.", media(),
              mPayloadId, __PRETTY_FUNCTION__, firstSeqRecv, lastSeqRecv, int(lost), lost / span);
    }
    if (mSentCount != 0)
        ALOGI("%s, payload:%u, average delay time in jitterbuffer is:%ums, max delay:%ums", media(), mPayloadId,
              mTotalDelayMs / mSentCount, mMaxDelayMs);
    if (mRunning) {
        reset();
        mRunning = false;
        // Pieces of a frame already under way would otherwise be handed out first after the next
        // start.
        for (size_t i = 0; i < fragment_out.size(); ++i) {
            fragment_out[i]->release();
            ++mDiscardCount;
        }
        fragment_out.clear();
        while (!mSpecialFrames.empty()) {
            ALOGW("discard special frame.");
            mSpecialFrames.front()->release();
            mSpecialFrames.pop_front();
            ++mDiscardCount;
        }
    }
    return android::OK;
}

}  // namespace velotra
