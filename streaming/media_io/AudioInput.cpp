#define LOG_TAG "AudioInput"
#include <log/log.h>
#include <media/stagefright/MediaDefs.h>
#include <platform/clock.h>
#include <velotra/AudioGroup.h>
#include <velotra/AudioInput.h>
#include <velotra/MediaLog.h>

namespace velotra {

namespace {

int64_t nowUs() { return platform::monotonic_now_ns() / 1000; }

// Rounded down to a multiple of 20 ms.
int64_t floorToFrame(int64_t us)
{
    const int64_t r = us % 20000;
    return r < 0 ? us - r - 20000 : us - r;
}

const uint32_t kAncTime = android::FOURCC('a', 'n', 'c', 'T');
const uint32_t kDriftTime = android::FOURCC('d', 'f', 't', 'T');

}  // namespace

AudioInput::AudioInput(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                       const AMessageRef &notify, StreamID id)
    : mPayloadId(payloadId), mType(type), mMediaDesc(desc), mNotify(notify), mStreamID(id),
      mFrameSize(type == kMediaFormatAMRWB ? 640 : 320), mStarted(false), mTrimQueue(true),
      mSampleRate(0), mChannelCount(0), mStartTimeUs(0), mPauseTimeUs(0), mLastCallbackTimeUs(0),
      mSampleTimeUs(0), mFirstCallbackTimeUs(0), mNumFramesReceived(0), mGroup(nullptr),
      mWaitingReaders(0)
{
    ALOGV("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    if (mMediaDesc == nullptr) {
        ALOGE("%s  payload_id:%u, media_desc is NULL", __PRETTY_FUNCTION__, mPayloadId);
        return;
    }
    mPool = mMediaDesc->mPool;
    FormatParameterRef p = mMediaDesc->get_format_parameter(false, payloadId, type);
    if (p == nullptr) {
        ALOGE("%s  failed to get format", __PRETTY_FUNCTION__);
        return;
    }
    const FormatCommon_ c = p->getCommon();
    mSampleRate = int32_t(c.sample_rate);
    mChannelCount = int32_t(c.channel);
    ALOGI("%s  mSampleRate:%d, mChannelCount:%d", __PRETTY_FUNCTION__, mSampleRate, mChannelCount);
}

AudioInput::~AudioInput()
{
    ALOGV("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    bool started;
    {
        android::Mutex::Autolock l(mLock);
        started = mStarted;
    }
    if (started)
        stop();
    android::Mutex::Autolock l(mLock);
    releaseQueuedFrames_l();
}

android::sp<android::MetaData> AudioInput::getFormat()
{
    ALOGV("%s,", __PRETTY_FUNCTION__);
    android::sp<android::MetaData> meta = new android::MetaData;
    android::Mutex::Autolock l(mLock);
    meta->setCString(android::kKeyMIMEType, "audio/raw");
    meta->setInt32(android::kKeySampleRate, mSampleRate);
    meta->setInt32(android::kKeyChannelCount, mChannelCount);
    meta->setInt32(android::kKeyMaxInputSize, int32_t(mFrameSize));
    return meta;
}

android::status_t AudioInput::start(android::MetaData *params)
{
    ALOGI("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    MediaBufferPoolRef pool;
    int32_t rate;
    {
        android::Mutex::Autolock l(mLock);
        if (mStarted) {
            ALOGW("%s  is running", __PRETTY_FUNCTION__);
            return android::OK;
        }
        // Without a sample rate no frame has a duration: refused.
        if (mSampleRate <= 0 || mPool == nullptr) {
            ALOGE("%s  failed to start", __PRETTY_FUNCTION__);
            return android::UNKNOWN_ERROR;
        }
        if (mNumFramesReceived == 0 && mSampleTimeUs == 0) {
            mFirstCallbackTimeUs = 0;
            int64_t t = 0;
            mStartTimeUs = params != nullptr && params->findInt64(android::kKeyTime, &t) ? t : 0;
        }
        pool = mPool;
        rate = mSampleRate;
    }
    AudioGroup *group = SingletonT<AudioGroup>::getInstance();
    {
        android::Mutex::Autolock l(mLock);
        mGroup = group;
    }
    const android::status_t err = group->startRecord(pool, rate, mStreamID, DataCallback, this);
    android::Mutex::Autolock l(mLock);
    if (err == android::OK)
        mStarted = true;
    else
        ALOGE("%s  failed to start", __PRETTY_FUNCTION__);
    return err;
}

android::status_t AudioInput::stopRecording(bool pause)
{
    {
        android::Mutex::Autolock l(mLock);
        if (!mStarted) {
            if (pause)
                ALOGW("%s  is not running", __PRETTY_FUNCTION__);
            return android::OK;
        }
    }
    const android::status_t err = mGroup->stopRecord(mStreamID);
    if (err != android::OK)
        ALOGE("%s  failed to stop", __PRETTY_FUNCTION__);
    android::Mutex::Autolock l(mLock);
    mStarted = false;
    mFrameCond.signal();
    ALOGI("%s  mNumFramesReceived:%lld, SampleTimeUs:%lld", __PRETTY_FUNCTION__,
          (long long)mNumFramesReceived, (long long)mSampleTimeUs);
    releaseQueuedFrames_l();
    mTrimQueue = true;
    if (pause)
        mPauseTimeUs = nowUs();
    return pause ? err : android::OK;
}

android::status_t AudioInput::stop()
{
    ALOGI("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    return stopRecording(false);
}

android::status_t AudioInput::pause()
{
    ALOGI("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    return stopRecording(true);
}

void AudioInput::releaseQueuedFrames_l()
{
    ALOGV("%s,", __PRETTY_FUNCTION__);
    for (auto it = mQueue.begin(); it != mQueue.end(); ++it)
        (*it)->release();
    mQueue.clear();
}

size_t AudioInput::queuedFrames()
{
    android::Mutex::Autolock l(mLock);
    return mQueue.size();
}

bool AudioInput::readerWaiting()
{
    android::Mutex::Autolock l(mLock);
    return mWaitingReaders > 0 && mQueue.empty();
}

android::status_t AudioInput::read(android::MediaBuffer **out, const ReadOptions *options)
{
    (void)options;
    if (out == nullptr)
        return android::BAD_VALUE;
    android::Mutex::Autolock l(mLock);
    *out = nullptr;
    if (!mStarted) {
        ALOGE("%s,is not running", __PRETTY_FUNCTION__);
        return android::UNKNOWN_ERROR;
    }
    for (;;) {
        if (mTrimQueue && !mQueue.empty()) {
            mTrimQueue = false;
            while (mQueue.size() > 1) {
                mQueue.front()->release();
                mQueue.pop_front();
            }
        }
        if (!mQueue.empty())
            break;
        mWaitingReaders++;
        mFrameCond.wait(mLock);
        mWaitingReaders--;
        if (!mStarted) {
            ALOGE(" %s,read in is not running", __PRETTY_FUNCTION__);
            return android::UNKNOWN_ERROR;
        }
    }
    *out = mQueue.front();
    mQueue.pop_front();
    return android::OK;
}

void AudioInput::DataCallback(int event, void *context, MediaBufferWrapper *buffer)
{
    static_cast<AudioInput *>(context)->dataCallback(event, buffer);
}

void AudioInput::dataCallback(int event, MediaBufferWrapper *buffer)
{
    (void)event;
    if (buffer == nullptr) {
        ALOGE("%s, NULL Pointer", __PRETTY_FUNCTION__);
        return;
    }
    const int64_t now = nowUs();
    android::Mutex::Autolock l(mLock);
    if (!mStarted || mSampleRate <= 0) {
        ALOGW(" %s,Spurious callback from android::AudioRecord. Drop the audio data.",
              __PRETTY_FUNCTION__);
        buffer->release();
        return;
    }
    const bool first = mNumFramesReceived == 0 && mSampleTimeUs == 0;
    if (first) {
        mFirstCallbackTimeUs = now;
        if (mStartTimeUs <= 0)
            mStartTimeUs += 1000 * int64_t(mGroup != nullptr ? mGroup->latency() : 0);
        else
            mStartTimeUs = now - mStartTimeUs;
        mStartTimeUs = floorToFrame(mStartTimeUs);
        mSampleTimeUs = mStartTimeUs;
    }
    if (mPauseTimeUs != 0) {
        int64_t offset = now - 20000 - mLastCallbackTimeUs;
        offset = floorToFrame(offset);
        if (offset < 0)
            offset = 0;
        mPauseTimeUs = 0;
        __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "%s, add pause offset:%lld", __PRETTY_FUNCTION__,
                          (long long)offset);
        mSampleTimeUs += offset;
    }
    const int64_t samples = int64_t(buffer->range_length() / 2);
    const int64_t durationUs = (samples * 1000000 + mSampleRate / 2) / mSampleRate;
    if (first)
        buffer->meta_data()->setInt64(kAncTime, mStartTimeUs);
    buffer->meta_data()->setInt64(android::kKeyTime, mSampleTimeUs);
    buffer->meta_data()->setInt64(kDriftTime, now - mFirstCallbackTimeUs);
    buffer->info().timestamp = mSampleTimeUs;
    buffer->info().payloadType = mPayloadId;
    mNumFramesReceived += samples;
    mLastCallbackTimeUs = now;
    mSampleTimeUs += durationUs;
    if (mQueue.push_back(buffer) != android::OK) {
        buffer->release();
        return;
    }
    mFrameCond.signal();
}

}  // namespace velotra
