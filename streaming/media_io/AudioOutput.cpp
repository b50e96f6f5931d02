// Runs one audio output: frames are read from a media source on a private looper thread and queued
// for the group that plays them. start() and resume() register with AudioGroup, which hands back
// an OutputInfo, and post kWhatStartRead. From then on each kWhatRead message reads one frame,
// pushes it and posts itself again. pause() and stop() change the state, halt the source, leave
// the group if registered and post kWhatStopRead. Callers and looper share the state, mute, mix
// and end-of-stream fields under mLock, while mReading and mOutputInfo belong to the looper thread
// as long as it runs.
#define LOG_TAG "AudioOutput"
#include <log/log.h>
#include <platform/clock.h>
#include <velotra/AudioOutput.h>
#include <velotra/MediaLog.h>
#include <velotra/VLCheck.h>

#include <cstring>

namespace velotra {

using android::OK;
#undef NULL
// With nullptr behind it, NULL can't be taken for an integer when the checks below compare it with
// sp pointers.
#define NULL nullptr

namespace {

// Lower values are more urgent on Android, so the thread that feeds playback is scheduled ahead of
// ordinary ones.
const int32_t kLooperPriority = -19;

// Monotonic, so differences between two calls are not disturbed by changes of the wall clock. The
// division truncates: 1999 ns gives 1 us.
int64_t nowUs() { return platform::monotonic_now_ns() / 1000; }

}  // namespace

// Keeps a plain pointer, not a reference count, so the output has to outlive every message
// delivered here; its destructor stops the looper first for that reason.
AudioOutputHander::AudioOutputHander(AudioOutput *output) : mOutput(output)
{
    ALOGV("%s in", __PRETTY_FUNCTION__);
}

AudioOutputHander::~AudioOutputHander()
{
    ALOGV("%s in", __PRETTY_FUNCTION__);
}

void AudioOutputHander::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    mOutput->onMessageReceived(msg);
}

AudioOutput::AudioOutput(uint32_t payloadId, MediaFormatType type, const MediaDescriptionRef &desc,
                         const AMessageRef &notify, StreamID id)
    : mPayloadId(payloadId), mType(type), mMediaDesc(desc), mNotify(notify), mStreamID(id),
      mSampleRate(0), mReferenceTimeUs(nowUs()), mEOS(false), mFinalStatus(android::OK),
      mRunningState(kStopped), mNeedMix(false), mMuted(false), mReading(false)
{
    ALOGV("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    mLooper = new android::ALooper;
    mLooper->setName("AudioOutput");
    mHandler = new AudioOutputHander(this);
    // Registration gives the handler its id, and every message posted later is addressed by that
    // id.
    mLooper->registerHandler(mHandler);
    mLooper->start(false, false, kLooperPriority);
}

AudioOutput::~AudioOutput()
{
    ALOGV("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    bool stopped;
    {
        android::Mutex::Autolock l(mLock);
        stopped = mRunningState == kStopped;
    }
    // stop() takes mLock itself, so the state is copied in its own scope and the lock is free
    // again by now.
    if (!stopped)
        stop();
    // Waits for the looper thread to end, so no message handler can run while the members below
    // are cleared. The message posted by stop() may never be handled, which is why mOutputInfo is
    // cleared here too.
    mLooper->stop();
    mLooper->unregisterHandler(mHandler->id());
    mHandler.clear();
    mLooper.clear();
    mOutputInfo.clear();
    mSource.clear();
}

// The source can be set just once. onRead() relies on this when it uses mSource without taking
// mLock.
void AudioOutput::setSource(const android::sp<android::MediaSource> &source)
{
    ALOGV("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    android::Mutex::Autolock l(mLock);
    VL_CHECK(mSource == NULL);
    mSource = source;
}

// Plain function for the group to call; context is the this pointer given at registration.
void AudioOutput::InfoCallBack(int event, void *context, void *data)
{
    static_cast<AudioOutput *>(context)->InfoCallback(event, data);
}

// Registers with the group (mLock not held) and starts the read loop.
// A refused registration gives the output its state before back.
android::status_t AudioOutput::registerWithGroup(bool sourceAlreadyStarted, RunningState before)
{
    // The callback takes mLock, so holding it here would deadlock if the group called back from
    // within registerOutput().
    OutputInfoRef info = SingletonT<AudioGroup>::getInstance()->registerOutput(
        mType == kMediaFormatAMRWB, mSampleRate, mStreamID, mPayloadId, InfoCallBack, this);
    if (info == nullptr) {
        ALOGE("%s failed to register,payload id:%u", __PRETTY_FUNCTION__, mPayloadId);
        android::Mutex::Autolock l(mLock);
        mRunningState = before;
        return android::UNKNOWN_ERROR;
    }
    android::sp<android::AMessage> msg = new android::AMessage(kWhatStartRead, mHandler->id());
    msg->setInt32("sourceAlreadyStarted", sourceAlreadyStarted);
    // The message holds a reference, which keeps the OutputInfo alive until the looper thread
    // picks it up.
    msg->setObject("OutputInfoRef", info);
    msg->post();
    return android::OK;
}

android::status_t AudioOutput::start(bool sourceAlreadyStarted)
{
    ALOGI("%s  payload_id:%u, type:%d, source started:%d", __PRETTY_FUNCTION__, mPayloadId,
          int(mType), sourceAlreadyStarted);
    RunningState before;
    {
        android::Mutex::Autolock l(mLock);
        if (mRunningState == kStarted) {
            ALOGW("%s, already started.", __PRETTY_FUNCTION__);
            return android::OK;
        }
        // Claimed while the parameters are checked; a failure below gives
        // the earlier state back, so the next start starts again.
        before = mRunningState;
        mRunningState = kStarted;
        if (mMediaDesc == nullptr) {
            ALOGE("%s  payload_id:%u, media_desc is NULL", __PRETTY_FUNCTION__, mPayloadId);
            mRunningState = before;
            return android::UNKNOWN_ERROR;
        }
        mFormatPara = mMediaDesc->get_format_parameter(true, mPayloadId, mType);
        if (mFormatPara == nullptr) {
            ALOGE("%s  failed to get format", __PRETTY_FUNCTION__);
            mRunningState = before;
            return android::UNKNOWN_ERROR;
        }
        const FormatCommon_ c = mFormatPara->getCommon();
        mSampleRate = int32_t(c.sample_rate);
        const int32_t numChannels = int32_t(c.channel);
        // The device plays mono: anything else from the payload is refused.
        if (mSampleRate <= 0 || numChannels != 1) {
            ALOGE("%s  payload_id:%u, sample rate %d, %d channels refused", __PRETTY_FUNCTION__, mPayloadId,
                  int(mSampleRate), numChannels);
            // A refused format leaves no rate or format behind. Two channels at 16000 Hz, for
            // instance, end with mSampleRate 0 and the earlier running state.
            mSampleRate = 0;
            mFormatPara.clear();
            mRunningState = before;
            return android::BAD_VALUE;
        }
        ALOGV("%s  sample_rate:%u, frame_rate:%u", __PRETTY_FUNCTION__, c.sample_rate, c.frame_rate);
    }
    return registerWithGroup(sourceAlreadyStarted, before);
}

// Keeps the end-of-stream flag, the final status and the reference time, unlike stop(). With a
// reference at 10 s, a pause at 12 s and a resume at 15 s, getRealTimeUs() gives 6 s at 16 s.
android::status_t AudioOutput::pause(bool unused)
{
    (void)unused;
    ALOGI("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    // A strong reference taken under mLock lets the source be called after the lock is dropped.
    // The looper thread needs mLock too, and would be held up if a slow source call kept it.
    android::sp<android::MediaSource> source;
    {
        android::Mutex::Autolock l(mLock);
        if (mRunningState != kStarted) {
            ALOGW("%s  payload_id:%u, type:%d, not started", __PRETTY_FUNCTION__, mPayloadId,
                  int(mType));
            return android::OK;
        }
        mRunningState = kPaused;
        source = mSource;
    }
    if (source != nullptr)
        source->pause();
    SingletonT<AudioGroup>::getInstance()->unRegisterOutput(mStreamID, mPayloadId);
    android::sp<android::AMessage> msg = new android::AMessage(kWhatStopRead, mHandler->id());
    msg->setInt32("pause_or_stop", 1);
    msg->post();
    return android::OK;
}

// Does not look at the media description again: registration uses the sample rate that start()
// stored.
android::status_t AudioOutput::resume(bool sourceAlreadyStarted)
{
    ALOGV("%s  payload_id:%u, type:%d, source started:%d", __PRETTY_FUNCTION__, mPayloadId,
          int(mType), sourceAlreadyStarted);
    RunningState before;
    {
        android::Mutex::Autolock l(mLock);
        if (mRunningState == kStarted) {
            ALOGW("%s  payload_id:%u, type:%d, already started", __PRETTY_FUNCTION__, mPayloadId,
                  int(mType));
            return android::OK;
        }
        before = mRunningState;
        mRunningState = kStarted;
    }
    return registerWithGroup(sourceAlreadyStarted, before);
}

android::status_t AudioOutput::stop()
{
    ALOGI("%s  payload_id:%u, type:%d", __PRETTY_FUNCTION__, mPayloadId, int(mType));
    android::sp<android::MediaSource> source;
    bool wasStarted;
    {
        android::Mutex::Autolock l(mLock);
        if (mRunningState == kStopped) {
            ALOGW("%s  payload_id:%u, type:%d, not started", __PRETTY_FUNCTION__, mPayloadId,
                  int(mType));
            return android::OK;
        }
        // A paused output has already left the group in pause(), so only one that was still
        // started is unregistered below.
        wasStarted = mRunningState == kStarted;
        mRunningState = kStopped;
        source = mSource;
    }
    // Comes before the message is posted, because the looper thread may be inside a read and can't
    // handle kWhatStopRead until that read returns.
    if (source != nullptr)
        source->stop();
    ALOGI("%s  payload_id:%u, source stoped", __PRETTY_FUNCTION__, mPayloadId);
    if (wasStarted)
        SingletonT<AudioGroup>::getInstance()->unRegisterOutput(mStreamID, mPayloadId);
    android::sp<android::AMessage> msg = new android::AMessage(kWhatStopRead, mHandler->id());
    msg->setInt32("pause_or_stop", 2);
    msg->post();
    return android::OK;
}

void AudioOutput::mute(bool muted)
{
    ALOGV("%s, payload_id:%u, mute:%d.", __PRETTY_FUNCTION__, mPayloadId, muted);
    android::Mutex::Autolock l(mLock);
    mMuted = muted;
}

bool AudioOutput::muted()
{
    ALOGV("%s, payload_id:%u.", __PRETTY_FUNCTION__, mPayloadId);
    android::Mutex::Autolock l(mLock);
    return mMuted;
}

// finalStatus may be null. The status stays OK until a read fails, then holds the error of that
// read.
bool AudioOutput::reachedEOS(android::status_t *finalStatus)
{
    android::Mutex::Autolock l(mLock);
    if (finalStatus)
        *finalStatus = mFinalStatus;
    return mEOS;
}

android::status_t AudioOutput::setPlaybackRatePermille(int32_t ratePermille)
{
    (void)ratePermille;
    ALOGE("%s, NOT supported.", __PRETTY_FUNCTION__);
    return android::UNKNOWN_ERROR;
}

// The result is a negative error code, so a caller must not use it as a frame count.
int64_t AudioOutput::getNumFramesPendingPlayout()
{
    ALOGE("%s, NOT supported.", __PRETTY_FUNCTION__);
    return android::UNKNOWN_ERROR;
}

bool AudioOutput::getMediaTimeMapping(int64_t *realTimeUs, int64_t *mediaTimeUs)
{
    if (realTimeUs)
        *realTimeUs = -1;
    if (mediaTimeUs)
        *mediaTimeUs = -1;
    return false;
}

int64_t AudioOutput::getMediaTimeUs()
{
    return 0;
}

// Needs a started output with a known sample rate. The time counts from construction or from the
// last handled stop, not from the first frame.
int64_t AudioOutput::getRealTimeUs()
{
    android::Mutex::Autolock l(mLock);
    VL_CHECK(mRunningState == kStarted);
    VL_CHECK_NE( mSampleRate,0);
    return nowUs() - mReferenceTimeUs;
}

// Event 1 turns the second queue on and event 0 turns it off; other events change nothing.
// onRead() picks the flag up with its next frame.
void AudioOutput::InfoCallback(int event, void *data)
{
    (void)data;
    android::Mutex::Autolock l(mLock);
    if (event == 1) {
        ALOGI("%s  payload_id:%u, need mix ", __PRETTY_FUNCTION__, mPayloadId);
        mNeedMix = true;
    } else if (event == 0) {
        ALOGI("%s  payload_id:%u, no need mix ", __PRETTY_FUNCTION__, mPayloadId);
        mNeedMix = false;
    }
}

AudioOutput::RunningState AudioOutput::runningState()
{
    android::Mutex::Autolock l(mLock);
    return mRunningState;
}

void AudioOutput::onMessageReceived(const android::sp<android::AMessage> &msg)
{
    switch (msg->what()) {
    case kWhatStartRead: {
        ALOGV("msg: kWhatStartRead");
        int32_t started = 0;
        if (!msg->findInt32("sourceAlreadyStarted", &started)) {
            ALOGE("func:%s. can't find Int32 item in message.", __PRETTY_FUNCTION__);
            break;
        }
        android::sp<android::RefBase> obj;
        if (!msg->findObject("OutputInfoRef", &obj) || obj == nullptr) {
            ALOGE("func:%s. can't find OutputInfoRef in message.", __PRETTY_FUNCTION__);
            break;
        }
        // Takes over a reference of its own, since the one in the message goes away with the
        // message.
        mOutputInfo = static_cast<OutputInfo *>(obj.get());
        android::sp<android::MediaSource> source;
        {
            android::Mutex::Autolock l(mLock);
            source = mSource;
        }
        VL_CHECK(source != NULL);
        // When the caller has started the source already, it must not be started a second time
        // here.
        if (!started) {
            const android::status_t err = source->start();
            if (err != android::OK) {
                ALOGE("%s  start source failed: err:%d", __PRETTY_FUNCTION__, int(err));
                break;
            }
        }
        mReading = true;
        (new android::AMessage(kWhatRead, mHandler->id()))->post();
        break;
    }
    // A read message that arrives while mReading is false is not posted again, and that ends the
    // loop.
    case kWhatRead:
        if (mReading)
            onRead(msg);
        else
            ALOGV("func:%s. reading stopped, ignore this msg.", __PRETTY_FUNCTION__);
        break;
    case kWhatStopRead: {
        ALOGV("msg: kWhatStopRead");
        mReading = false;
        int32_t how = 0;
        if (!msg->findInt32("pause_or_stop", &how)) {
            ALOGE("func:%s. can't find Int32 item in message.", __PRETTY_FUNCTION__);
            break;
        }
        android::Mutex::Autolock l(mLock);
        // Only a stop (2) resets the clock reference and end-of-stream state; a pause (1) leaves
        // them for the resume.
        if (how == 2) {
            mReferenceTimeUs = nowUs();
            mEOS = false;
            mFinalStatus = android::OK;
        }
        mNeedMix = false;
        mOutputInfo.clear();
        break;
    }
    default:
        ALOGE("func:%s message type error.", __PRETTY_FUNCTION__);
        break;
    }
}

void AudioOutput::onRead(const android::sp<android::AMessage> &msg)
{
    android::MediaBuffer *read_frame = nullptr;
    const android::status_t err = mSource->read(&read_frame);
    // A read gives either a frame or an error, never both, so the error path below has no buffer
    // to release.
    VL_CHECK((err == OK && read_frame != NULL) || (err != OK && read_frame == NULL));
    if (err != android::OK) {
        ALOGE("func:%s, read error.", __PRETTY_FUNCTION__);
        android::Mutex::Autolock l(mLock);
        // Any read error counts as end of stream, with its code kept for reachedEOS(). Returning
        // without a post ends the loop until the next kWhatStartRead.
        mEOS = true;
        mFinalStatus = err;
        return;
    }
    if (read_frame->range_length() == 0) {
        __media_log_print(ANDROID_LOG_WARN, LOG_TAG, "%s, read_frame->range_length() == 0 discard",
                          __PRETTY_FUNCTION__);
        // An empty frame goes straight back to its owner, and the same message is posted to try
        // the next one.
        read_frame->release();
        msg->post();
        return;
    }
    bool muted, needMix;
    {
        android::Mutex::Autolock l(mLock);
        muted = mMuted;
        needMix = mNeedMix;
    }
    // Muted frames are cleared rather than dropped, so the queues receive as much data as before.
    // Only the valid range is touched: offset 4 and length 640 clear bytes 4 to 643.
    if (muted)
        memset(static_cast<uint8_t *>(read_frame->data()) + read_frame->range_offset(), 0,
               read_frame->range_length());
    // The second reference must exist before the first push. Once the frame is in play_data_, its
    // consumer may release it before mix_data_ gets it.
    if (needMix)
        read_frame->add_ref();
    {
        // push() expects the caller to hold the queue's lock. The two queue locks are taken one
        // after the other, never nested.
        android::Mutex::Autolock q(mOutputInfo->play_data_.lock_);
        mOutputInfo->play_data_.push(read_frame);
    }
    if (needMix) {
        android::Mutex::Autolock q(mOutputInfo->mix_data_.lock_);
        mOutputInfo->mix_data_.push(read_frame);
    }
    msg->post();
}

}  // namespace velotra
