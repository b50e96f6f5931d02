#define LOG_TAG "NewCameraSourceT"

#include <velotra/NewCameraSourceT.h>

#include <android/log.h>
#include <binder/IInterface.h>
#include <cutils/properties.h>
#include <log/log.h>
#include <velotra/MediaBufferWrapper.h>
#include <velotra/MediaLog.h>
#include <velotra/NewVLCameraProxy.h>
#include <velotra/SingletonT.h>
#include <velotra/VLCheck.h>

#include <strings.h>

namespace velotra {

using android::IMemory;
using android::MediaBuffer;
using android::MetaData;
using android::Mutex;
using android::sp;
using android::status_t;

// Listener

NewCameraSourceT::ProxyListener::ProxyListener(const sp<NewCameraSourceT> &source) : mSource(source) {}

void NewCameraSourceT::ProxyListener::dataCallbackTimestamp(nsecs_t timestamp, int32_t msgType,
                                                            const sp<IMemory> &data)
{
    mSource->dataCallbackTimestamp(timestamp / 1000, msgType, data);
}

// Construction

NewCameraSourceT *NewCameraSourceT::CreateFromCamera(const sp<android::ICamera> &camera,
                                                     const sp<android::ICameraRecordingProxy> &proxy,
                                                     int32_t cameraId, const android::String16 &clientName,
                                                     uid_t clientUid, android::Size videoSize, int32_t frameRate,
                                                     const sp<android::IGraphicBufferProducer> &surface,
                                                     bool storeMetaDataInVideoBuffers)
{
    return new NewCameraSourceT(camera, proxy, cameraId, clientName, clientUid, videoSize, frameRate, surface,
                                storeMetaDataInVideoBuffers);
}

NewCameraSourceT::NewCameraSourceT(const sp<android::ICamera> &camera,
                                   const sp<android::ICameraRecordingProxy> &proxy, int32_t cameraId,
                                   const android::String16 &clientName, uid_t clientUid, android::Size videoSize,
                                   int32_t frameRate, const sp<android::IGraphicBufferProducer> &surface,
                                   bool storeMetaDataInVideoBuffers)
    : mAccess(SingletonT<NewVLCameraProxy>::getInstance()), mInitCheck(android::NO_INIT), mSurface(surface)
{
    mInitCheck = init(camera, proxy, cameraId, clientName, clientUid, videoSize, frameRate,
                      storeMetaDataInVideoBuffers);
}

NewCameraSourceT::~NewCameraSourceT()
{
    bool started;
    {
        Mutex::Autolock l(mLock);
        started = mStarted || mPaused;
    }
    if (started)
        reset();
}

status_t NewCameraSourceT::init(const sp<android::ICamera> &camera, const sp<android::ICameraRecordingProxy> &proxy,
                                int32_t cameraId, const android::String16 &clientName, uid_t clientUid,
                                android::Size videoSize, int32_t frameRate, bool storeMetaDataInVideoBuffers)
{
    ALOGV("init");
    const status_t err = mAccess->initWithCameraAccess(camera, proxy, cameraId, clientName, clientUid, videoSize,
                                                       frameRate, storeMetaDataInVideoBuffers, mSurface);
    if (frameRate > 0) {
        const int64_t interval = 1000000LL / frameRate;
        if (interval > mGlitchDurationThresholdUs)
            mGlitchDurationThresholdUs = interval;
    }
    return err;
}

status_t NewCameraSourceT::initCheck() const { return mInitCheck; }

sp<MetaData> NewCameraSourceT::getFormat() { return mAccess->getFormat(); }

bool NewCameraSourceT::isMetaDataStoredInVideoBuffers() const { return mAccess->isMetaDataStoredInVideoBuffers(); }

status_t NewCameraSourceT::setBuffers(const std::vector<MediaBuffer *> &) { return kCameraSourceUnsupported; }

bool NewCameraSourceT::skipCurrentFrame(int64_t) { return false; }

void NewCameraSourceT::dataCallback(int32_t, const sp<IMemory> &) {}

int64_t NewCameraSourceT::getLastTS()
{
    Mutex::Autolock l(mLock);
    ALOGV("%s, timeus is %lld us", __func__, (long long)mLastTimeStampUs);
    return mLastTimeStampUs;
}

void NewCameraSourceT::setTSOffset(int64_t offsetUs)
{
    Mutex::Autolock l(mLock);
    ALOGV("%s, timeus is %lld us", __func__, (long long)offsetUs);
    mTimeOffsetUs = offsetUs;
}

NewCameraSourceT::Counts NewCameraSourceT::counts()
{
    Mutex::Autolock l(mLock);
    return Counts{mNumFramesReceived, mNumFramesEncoded, mNumFramesDropped,  mNumGlitches,
                  mGlitchDurationThresholdUs, mFramesReceived.size(), mFramesBeingEncoded.size()};
}

// Start, pause, resume

status_t NewCameraSourceT::start(MetaData *params)
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    VL_CHECK(!mStarted);
    if (mInitCheck != android::OK) {
        ALOGE("NewCameraSourceT is not initialized yet");
        return mInitCheck;
    }
    char value[PROPERTY_VALUE_MAX];
    if (property_get("media.stagefright.record-stats", value, nullptr) > 0 &&
        (strcmp(value, "1") == 0 || strcasecmp(value, "true") == 0))
        mCollectStats = true;

    mStartTimeUs = 0;
    mNumInputBuffers = 0;
    if (params != nullptr) {
        int64_t startTimeUs;
        if (params->findInt64(android::kKeyTime, &startTimeUs))
            mStartTimeUs = startTimeUs;
        int32_t nBuffers;
        if (params->findInt32(android::FOURCC('n', 'b', 'b', 'f'), &nBuffers)) {
            VL_CHECK_GT(nBuffers, 0);
            mNumInputBuffers = nBuffers;
        }
    }
    ALOGV("%s, mNumInputBuffers is %d", __func__, mNumInputBuffers);
    const status_t err = mAccess->startCameraRecording(mNumInputBuffers, new ProxyListener(this));
    if (err != android::OK)
        ALOGW("%s, camera recording did not start: %d", __func__, err);
    Mutex::Autolock l(mLock);
    mStarted = true;
    mPaused = false;
    return android::OK;
}

status_t NewCameraSourceT::pause()
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    ALOGI("1%s", __func__);
    Mutex::Autolock l(mLock);
    mPaused = true;
    mStarted = false;
    return android::OK;
}

status_t NewCameraSourceT::resume()
{
    ALOGI("%s", __PRETTY_FUNCTION__);
    Mutex::Autolock l(mLock);
    mPaused = false;
    mStarted = true;
    return android::OK;
}

// Stop

status_t NewCameraSourceT::stop() { return reset(); }

status_t NewCameraSourceT::reset()
{
    ALOGD("reset: E");
    Mutex::Autolock l(mLock);
    mStarted = false;
    mPaused = false;
    mFrameAvailableCondition.signal();
    releaseQueuedFrames_l();
    while (!mFramesBeingEncoded.empty()) {
        if (mFrameCompleteCondition.waitRelative(mLock, kFrameWaitNs) != android::OK)
            ALOGW("Timed out waiting for outstanding frames being encoded: %zu", mFramesBeingEncoded.size());
    }
    mAccess->stopCameraRecording();
    if (mCollectStats) {
        ALOGI("Frames received/encoded/dropped: %d/%d/%d in %lld us", mNumFramesReceived, mNumFramesEncoded,
              mNumFramesDropped, (long long)(mLastFrameTimestampUs - mFirstFrameTimeUs));
    }
    if (mNumGlitches > 0)
        ALOGW("%d long delays between neighboring video frames", mNumGlitches);
    VL_CHECK_EQ(mNumFramesReceived, mNumFramesEncoded + mNumFramesDropped);
    ALOGD("reset: X");
    return android::OK;
}

void NewCameraSourceT::releaseOneRecordingFrame(const sp<IMemory> &frame) { mAccess->releaseRecordingFrame(frame); }

void NewCameraSourceT::releaseQueuedFrames_l()
{
    while (!mFramesReceived.empty()) {
        releaseOneRecordingFrame(mFramesReceived.front());
        mFramesReceived.pop_front();
        ++mNumFramesDropped;
    }
    mFrameTimes.clear();
}

// Frames in

void NewCameraSourceT::dataCallbackTimestamp(int64_t timestampUs, int32_t msgType, const sp<IMemory> &data)
{
    (void)msgType;
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "dataCallbackTimestamp: timestamp %lld us",
                      (long long)timestampUs);
    if (data == nullptr)
        return;
    Mutex::Autolock l(mLock);
    if (!mStarted || mPaused || (!mHaveFirstFrame && timestampUs < mStartTimeUs)) {
        ALOGV("Drop frame at %lld/%lld us", (long long)timestampUs, (long long)mStartTimeUs);
        releaseOneRecordingFrame(data);
        return;
    }
    // The frame comes from the camera's process: one without data, or whose
    // time does not move on, is given back and counted dropped.
    if (data->pointer() == nullptr || data->size() == 0) {
        ALOGW("empty camera frame at %lld us: dropped", (long long)timestampUs);
        releaseOneRecordingFrame(data);
        ++mNumFramesReceived;
        ++mNumFramesDropped;
        return;
    }
    if (mHaveFirstFrame) {
        if (timestampUs <= mLastFrameTimestampUs) {
            ALOGW("camera frame at %lld us is not after the last one (%lld us): dropped", (long long)timestampUs,
                  (long long)mLastFrameTimestampUs);
            releaseOneRecordingFrame(data);
            ++mNumFramesReceived;
            ++mNumFramesDropped;
            return;
        }
        if (timestampUs - mLastFrameTimestampUs > mGlitchDurationThresholdUs)
            ++mNumGlitches;
    }
    mLastFrameTimestampUs = timestampUs;
    if (!mHaveFirstFrame) {
        mHaveFirstFrame = true;
        mFirstFrameTimeUs = timestampUs;
        if (mStartTimeUs > 0)
            mStartTimeUs = timestampUs - mStartTimeUs;  // the initial delay
    }
    ++mNumFramesReceived;
    mFramesReceived.push_back(data);
    const int64_t timeUs = timestampUs - mFirstFrameTimeUs + mStartTimeUs + mTimeOffsetUs;
    mLastTimeStampUs = timeUs;
    mFrameTimes.push_back(timeUs);
    __media_log_print(ANDROID_LOG_INFO, LOG_TAG, "initial delay: %lld, current time stamp: %lld",
                      (long long)mStartTimeUs, (long long)timeUs);
    mFrameAvailableCondition.signal();
}

// Frames out

status_t NewCameraSourceT::read(MediaBuffer **buffer, const ReadOptions *options)
{
    *buffer = nullptr;
    int64_t seekTimeUs;
    ReadOptions::SeekMode mode;
    if (options != nullptr && options->getSeekTo(&seekTimeUs, &mode))
        return kCameraSourceUnsupported;

    Mutex::Autolock l(mLock);
    for (;;) {
        if (!mStarted) {
            ALOGW("%s, camera stop", __func__);
            return kCameraSourceStopped;
        }
        if (!mFramesReceived.empty())
            break;
        if (mFrameAvailableCondition.waitRelative(mLock, kFrameWaitNs) != android::OK) {
            const sp<android::ICameraRecordingProxy> proxy = mAccess->getCameraProxy();
            if (proxy != nullptr && !android::IInterface::asBinder(proxy)->isBinderAlive()) {
                ALOGW("camera recording proxy is gone");
                return kCameraSourceEndOfStream;
            }
            ALOGW("Timed out waiting for incoming camera video frames: %lld us", (long long)mLastFrameTimestampUs);
            return kCameraSourceStopped;
        }
    }
    // Only the newest frame is encoded; older ones go back at once.
    while (mFramesReceived.size() > 1) {
        ALOGW("%s, Camera remain more frame,erase it, size is:%zu", __func__, mFramesReceived.size());
        releaseOneRecordingFrame(mFramesReceived.front());
        mFramesReceived.pop_front();
        mFrameTimes.pop_front();
        --mNumFramesReceived;
    }
    const sp<IMemory> frame = mFramesReceived.front();
    mFramesReceived.pop_front();
    const int64_t frameTime = mFrameTimes.front();
    mFrameTimes.pop_front();
    mFramesBeingEncoded.push_back(frame);

    auto *out = new MediaBufferWrapper(frame->pointer(), frame->size());
    out->setObserver(this);
    out->add_ref();
    out->meta_data()->setInt64(android::kKeyTime, frameTime);
    if (!mAccess->isMetaDataStoredInVideoBuffers())
        out->meta_data()->setPointer(kKeyFrameMemory, frame.get());
    *buffer = out;
    return android::OK;
}

void NewCameraSourceT::signalBufferReturned(MediaBuffer *buffer)
{
    Mutex::Autolock l(mLock);
    for (auto it = mFramesBeingEncoded.begin(); it != mFramesBeingEncoded.end(); ++it) {
        if ((*it)->pointer() == buffer->data()) {
            releaseOneRecordingFrame(*it);
            mFramesBeingEncoded.erase(it);
            ++mNumFramesEncoded;
            buffer->setObserver(nullptr);
            delete buffer;  // its last reference went with the return
            mFrameCompleteCondition.signal();
            return;
        }
    }
    VL_CHECK(!"signalBufferReturned: bogus buffer");
}

}  // namespace velotra
