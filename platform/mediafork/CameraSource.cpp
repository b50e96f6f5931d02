// Camera sources over the camera client and its recording proxy.
#define LOG_TAG "CameraSource"
#include <media/stagefright/CameraSource.h>

#include <media/hardware/MetadataBufferType.h>
#include <media/stagefright/MediaBuffer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/OMXCodec.h>
#include <OMX_IVCommon.h>
#include <log/log.h>

#include <cstring>

namespace android {

namespace {
// Copied frames waiting for the reader beyond this are dropped, oldest
// first; frames held for metadata are bounded by the camera's buffers
// (this only guards against a camera that never runs out).
constexpr size_t kMaxQueuedFrames = 8;
constexpr size_t kMaxHeldFrames = 64;
}  // namespace

// Passes the proxy's callbacks on to the source. The source owns its listener through mListener,
// so a strong reference back would form a cycle and neither would be freed.
class CameraSource::Listener : public BnCameraRecordingProxyListener {
public:
    explicit Listener(const wp<CameraSource> &source) : mSource(source) {}
    void dataCallbackTimestamp(nsecs_t timestamp, int32_t msgType, const sp<IMemory> &data) override
    {
        sp<CameraSource> s = mSource.promote();
        // Nanoseconds become microseconds, the unit used from here on: 33333333 becomes 33333.
        if (s != nullptr)
            s->dataCallbackTimestamp(timestamp / 1000, msgType, data);
    }

private:
    wp<CameraSource> mSource;
};

CameraSource *CameraSource::CreateFromCamera(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy,
                                             int32_t cameraId, const String16 &clientName, uid_t clientUid,
                                             Size videoSize, int32_t frameRate, const sp<IGraphicBufferProducer> &,
                                             bool storeMetaDataInVideoBuffers)
{
    return new CameraSource(camera, proxy, cameraId, clientName, clientUid, videoSize, frameRate,
                            storeMetaDataInVideoBuffers);
}

// A constructor cannot return an error, so the outcome is left in mInitCheck and start() refuses
// to run unless it is OK. Each early return below therefore leaves an error code there.
CameraSource::CameraSource(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy, int32_t cameraId,
                           const String16 &clientName, uid_t clientUid, Size videoSize, int32_t frameRate,
                           bool storeMetaDataInVideoBuffers)
    : mVideoFrameRate(frameRate), mInitCheck(NO_INIT), mProxy(proxy), mMeta(new MetaData),
      mMetaData(storeMetaDataInVideoBuffers)
{
    mCamera = camera != nullptr ? Camera::create(camera) : Camera::connect(cameraId, clientName, int(clientUid));
    if (mCamera == nullptr) {
        ALOGE("no camera %d", cameraId);
        return;
    }
    if (mProxy == nullptr)
        mProxy = mCamera->remote()->getRecordingProxy();
    CameraParameters params(mCamera->getParameters());
    int width = videoSize.width, height = videoSize.height;
    if (width > 0 && height > 0)
        params.setVideoSize(width, height);
    if (frameRate > 0)
        params.setPreviewFrameRate(frameRate);
    if (mCamera->setParameters(params.flatten()) != OK) {
        ALOGE("camera %d refused %dx%d at %d fps", cameraId, width, height, frameRate);
        mInitCheck = BAD_VALUE;
        return;
    }
    // Read back because the camera has the last word on the size; when no valid size was asked
    // for, this is where width and height come from.
    CameraParameters now(mCamera->getParameters());
    now.getVideoSize(&width, &height);
    // The upper limit also keeps the frame size within the 32 bits that read() stores it in: 4096
    // x 4096 x 3 / 2 is 25165824.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || mProxy == nullptr) {
        mInitCheck = NO_INIT;
        return;
    }
    if (mVideoFrameRate <= 0)
        mVideoFrameRate = now.getPreviewFrameRate();
    // A camera that names no format is taken to be semi-planar.
    const char *format = now.get(CameraParameters::KEY_VIDEO_FRAME_FORMAT);
    int32_t color = OMX_COLOR_FormatYUV420SemiPlanar;
    if (format != nullptr && !strcmp(format, CameraParameters::PIXEL_FORMAT_YUV420P))
        color = OMX_COLOR_FormatYUV420Planar;
    else if (format != nullptr && strcmp(format, CameraParameters::PIXEL_FORMAT_YUV420SP)) {
        ALOGE("camera %d frame format %s is not taken", cameraId, format);
        mInitCheck = BAD_VALUE;
        return;
    }
    // 4:2:0 needs one full luma plane and two chroma planes of a quarter each, so 640x480 gives
    // 307200 + 153600 = 460800 bytes. Callbacks with less data than this are not kept.
    mFrameBytes = size_t(width) * size_t(height) * 3 / 2;
    mMeta->setCString(kKeyMIMEType, "video/raw");
    mMeta->setInt32(kKeyWidth, width);
    mMeta->setInt32(kKeyHeight, height);
    mMeta->setInt32(kKeyStride, width);
    mMeta->setInt32(kKeySliceHeight, height);
    mMeta->setInt32(kKeyColorFormat, color);
    mMeta->setInt32(kKeyFrameRate, mVideoFrameRate);
    mInitCheck = OK;
}

CameraSource::~CameraSource()
{
    // This gives back the frames still queued; those already handed out by read() in metadata mode
    // are in mOut and follow below.
    stop();
    // Buffers still out are freed by their last release; their frames go
    // back to the camera now.
    std::vector<sp<IMemory>> back;
    {
        Mutex::Autolock l(mLock);
        for (auto &o : mOut) {
            o.first->setObserver(nullptr);
            back.push_back(o.second);
        }
        mOut.clear();
    }
    for (auto &m : back)
        mProxy->releaseRecordingFrame(m);
}

status_t CameraSource::start(MetaData *)
{
    if (mInitCheck != OK)
        return mInitCheck;
    {
        Mutex::Autolock l(mLock);
        if (mStarted)
            return OK;
        // Set before startRecording(), since a frame may arrive before that call returns and would
        // be turned away while mStarted is false. A failed start undoes it.
        mStarted = true;
        mInputEnded = false;
        // Negative means no frame yet; the first one accepted becomes time zero.
        mFirstFrameUs = -1;
    }
    mListener = new Listener(this);
    const status_t err = mProxy->startRecording(mListener);
    if (err != OK) {
        Mutex::Autolock l(mLock);
        mStarted = false;
    }
    return err;
}

// Call with mLock held. Copied frames have no memory and simply go; camera frames are collected in
// back, so that the caller can release them through the proxy after unlocking.
void CameraSource::releaseFrames_l(std::vector<sp<IMemory>> *back)
{
    for (Frame &f : mFrames)
        if (f.memory != nullptr)
            back->push_back(f.memory);
    mFrames.clear();
}

// Ends the session and discards what is queued, whereas signalEndOfInput() leaves it to be read.
// When not started it does nothing, so the destructor can call it in any state.
status_t CameraSource::stop()
{
    std::vector<sp<IMemory>> back;
    bool ended;
    {
        Mutex::Autolock l(mLock);
        if (!mStarted)
            return OK;
        mStarted = false;
        // After signalEndOfInput() the proxy has already been told to stop, and it is not told
        // again.
        ended = mInputEnded;
        releaseFrames_l(&back);
        // Wakes readers in waitForFrame_l(), which see mStarted false and return end of stream.
        mFrameAvailable.broadcast();
    }
    for (auto &m : back)
        mProxy->releaseRecordingFrame(m);
    if (!ended)
        mProxy->stopRecording();
    mListener.clear();
    if (mDropped)
        ALOGW("%zu frames dropped", mDropped);
    return OK;
}

// Stops the camera but not the session: mStarted stays true, read() drains the queue and then
// reports end of stream, and stop() is still needed afterwards.
void CameraSource::signalEndOfInput()
{
    {
        Mutex::Autolock l(mLock);
        if (!mStarted || mInputEnded)
            return;
        mInputEnded = true;
        mFrameAvailable.broadcast();
    }
    mProxy->stopRecording();
}

size_t CameraSource::framesOutstanding()
{
    Mutex::Autolock l(mLock);
    return mOut.size();
}

// Observer callback for the buffers that read() makes in metadata mode. The buffer's address finds
// the camera frame it stands for in mOut; the buffer is deleted and the frame goes back to the
// camera, outside the lock.
void CameraSource::signalBufferReturned(MediaBuffer *buffer)
{
    sp<IMemory> frame;
    {
        Mutex::Autolock l(mLock);
        for (auto it = mOut.begin(); it != mOut.end(); ++it)
            if (it->first == buffer) {
                frame = it->second;
                mOut.erase(it);
                break;
            }
    }
    buffer->setObserver(nullptr);
    delete buffer;
    if (frame != nullptr)
        mProxy->releaseRecordingFrame(frame);
}

// Decides whether a frame is used and what time it carries. It is called with mLock held, so an
// override must not lock it; the time passed in counts from the first frame.
bool CameraSource::keepFrame(int64_t timestampUs, int64_t *outUs)
{
    *outUs = timestampUs;
    return true;
}

// Takes a camera frame in one of two ways. In metadata mode the memory itself is queued and goes
// back when the reader's buffer returns, or earlier if it is dropped or stop() discards it.
// Otherwise the pixels are copied and the memory goes back at once, as it does for frames that are
// not kept.
void CameraSource::dataCallbackTimestamp(int64_t timestampUs, int32_t msgType, const sp<IMemory> &data)
{
    Frame f;
    bool keep = false;
    {
        Mutex::Autolock l(mLock);
        if (mStarted && !mInputEnded && msgType == CAMERA_MSG_VIDEO_FRAME && data != nullptr &&
            data->pointer() != nullptr && data->size() >= mFrameBytes) {
            if (mFirstFrameUs < 0)
                mFirstFrameUs = timestampUs;
            // With a first frame at 5000000, one at 5033333 is passed on as 33333.
            keep = keepFrame(timestampUs - mFirstFrameUs, &f.timeUs);
        }
        if (keep && mMetaData) {
            // The frame stays with the encoder until its buffer comes back.
            f.memory = data;
            sp<IMemory> dropped;
            if (mFrames.size() >= kMaxHeldFrames) {
                dropped = mFrames.front().memory;
                mFrames.pop_front();
                ++mDropped;
            }
            mFrames.push_back(std::move(f));
            mFrameAvailable.signal();
            if (dropped == nullptr)
                return;
            // The proxy is called without the lock, which is then retaken because the Autolock
            // still in scope will unlock it on return.
            mLock.unlock();
            mProxy->releaseRecordingFrame(dropped);
            mLock.lock();
            return;
        }
    }
    if (keep) {
        const uint8_t *p = static_cast<const uint8_t *>(data->pointer());
        // Copied without the lock, so readers are not held up; bytes beyond mFrameBytes are
        // ignored.
        f.data.assign(p, p + mFrameBytes);
    }
    // The frame goes back before it is queued: the camera's buffers stay free.
    if (data != nullptr)
        mProxy->releaseRecordingFrame(data);
    if (!keep)
        return;
    Mutex::Autolock l(mLock);
    // The lock was free during the copy, so stop() may have run meanwhile; the copy is then
    // discarded.
    if (!mStarted)
        return;
    // With eight frames waiting, a ninth pushes out the oldest. That one is a copy, so nothing is
    // owed to the camera.
    if (mFrames.size() >= kMaxQueuedFrames) {
        mFrames.pop_front();
        ++mDropped;
    }
    mFrames.push_back(std::move(f));
    mFrameAvailable.signal();
}

// Call with mLock held; the wait gives it up while sleeping. OK promises a frame at the front of
// mFrames. The state is tested again after each wake-up, and every new wait gets a full 3 s.
status_t CameraSource::waitForFrame_l()
{
    while (mStarted && !mQuickReturns && !mInputEnded && mFrames.empty())
        if (mFrameAvailable.waitRelative(mLock, 3000000000LL) != OK) {
            ALOGW("no camera frame for 3 s");
            return TIMED_OUT;
        }
    // These two win even when frames are queued, unlike the end of input.
    if (!mStarted || mQuickReturns)
        return ERROR_END_OF_STREAM;
    // After the end of input the frames held are still read.
    return mFrames.empty() ? status_t(ERROR_END_OF_STREAM) : status_t(OK);
}

status_t CameraSource::read(MediaBuffer **out, const ReadOptions *)
{
    *out = nullptr;
    Mutex::Autolock l(mLock);
    const status_t err = waitForFrame_l();
    if (err != OK)
        return err;
    Frame f = std::move(mFrames.front());
    mFrames.pop_front();
    MediaBuffer *b;
    if (f.memory != nullptr) {
        // The buffer carries a small record instead of pixels: the type, the frame size and the
        // address of the frame. That address is good only while the memory stays referenced, which
        // the entry in mOut ensures.
        VideoFrameMetadata m{kMetadataBufferTypeCameraSource, uint32_t(mFrameBytes),
                             uint64_t(reinterpret_cast<uintptr_t>(f.memory->pointer()))};
        b = new MediaBuffer(sizeof m);
        std::memcpy(b->data(), &m, sizeof m);
        b->setObserver(this);
        mOut.emplace_back(b, f.memory);
    } else {
        b = new MediaBuffer(f.data.size());
        std::memcpy(b->data(), f.data.data(), f.data.size());
    }
    // This reference belongs to the reader, who gives it up when finished with the buffer.
    b->add_ref();
    b->meta_data()->setInt64(kKeyTime, f.timeUs);
    *out = b;
    return OK;
}

CameraSourceTimeLapse *CameraSourceTimeLapse::CreateFromCamera(
    const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy, int32_t cameraId, const String16 &clientName,
    uid_t clientUid, Size videoSize, int32_t videoFrameRate, const sp<IGraphicBufferProducer> &,
    int64_t timeBetweenFrameCaptureUs)
{
    return new CameraSourceTimeLapse(camera, proxy, cameraId, clientName, clientUid, videoSize, videoFrameRate,
                                     timeBetweenFrameCaptureUs);
}

CameraSourceTimeLapse::CameraSourceTimeLapse(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy,
                                             int32_t cameraId, const String16 &clientName, uid_t clientUid,
                                             Size videoSize, int32_t videoFrameRate,
                                             int64_t timeBetweenFrameCaptureUs)
    : CameraSource(camera, proxy, cameraId, clientName, clientUid, videoSize, videoFrameRate),
      mTimeBetweenUs(timeBetweenFrameCaptureUs)
{
}

// Keeps a frame only if mTimeBetweenUs has passed since the last one kept, then stamps it by count
// so that playback runs at the video rate. With 1000000 between frames and 30 fps, frames at 0,
// 1000000 and 2000000 come out at 0, 33333 and 66666.
bool CameraSourceTimeLapse::keepFrame(int64_t timestampUs, int64_t *outUs)
{
    if (mLastKeptUs >= 0 && timestampUs - mLastKeptUs < mTimeBetweenUs)
        return false;
    mLastKeptUs = timestampUs;
    // The fallback avoids a division by zero when no frame rate is known.
    const int64_t fps = mVideoFrameRate > 0 ? mVideoFrameRate : 30;
    *outUs = mKept++ * 1000000 / fps;
    return true;
}

// Frees a reader that is waiting for the next, possibly distant, frame. From then on read()
// returns end of stream even with frames queued; recording itself goes on until stop() or
// signalEndOfInput().
void CameraSourceTimeLapse::startQuickReadReturns()
{
    Mutex::Autolock l(mLock);
    mQuickReturns = true;
    mFrameAvailable.broadcast();
}

}  // namespace android
