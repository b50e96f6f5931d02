#define LOG_TAG "NewVLCameraProxy"
#include <velotra/NewVLCameraProxy.h>

#include <binder/IPCThreadState.h>
#include <log/log.h>
#include <velotra/Export.h>
#include <velotra/MediaLog.h>
#include <velotra/SingletonT.h>
#include <velotra/omxCodecT.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace android;

namespace velotra {

template class VELOTRA_EXPORT SingletonT<NewVLCameraProxy>;

namespace {

// Restores the calling identity on every way out.
class ClearedIdentity {
public:
    ClearedIdentity() : mToken(IPCThreadState::self()->clearCallingIdentity()) {}
    ~ClearedIdentity() { IPCThreadState::self()->restoreCallingIdentity(mToken); }

private:
    int64_t mToken;
};

// Whole entries of a comma-separated list, so 5 is not found in "15,30".
bool listHasEntry(const char *list, const char *entry)
{
    const std::string s(list);
    const size_t n = std::strlen(entry);
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(',', pos);
        if (end == std::string::npos)
            end = s.size();
        size_t b = pos, e = end;
        while (b < e && s[b] == ' ')
            ++b;
        while (e > b && s[e - 1] == ' ')
            --e;
        if (e - b == n && s.compare(b, n, entry) == 0)
            return true;
        pos = end + 1;
    }
    return false;
}

bool sizeListed(const Vector<Size> &sizes, int32_t w, int32_t h)
{
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i].width == w && sizes[i].height == h)
            return true;
    }
    return false;
}

}  // namespace

void NewVLCameraProxy::DeathNotifier::binderDied(const wp<IBinder> &)
{
    ALOGI("android::Camera recording proxy died");
}

NewVLCameraProxy::NewVLCameraProxy() = default;

NewVLCameraProxy::~NewVLCameraProxy()
{
    ALOGV("%s in", __func__);
    Mutex::Autolock l(mLock);
    releaseCameraLocked();
    ALOGV("%s end", __func__);
}

status_t NewVLCameraProxy::colorFormatOf(const char *f, int32_t *colorFormat)
{
    static const struct {
        const char *name;
        int32_t format;
    } kFormats[] = {
        {CameraParameters::PIXEL_FORMAT_YUV420P_I420, 19},
        {CameraParameters::PIXEL_FORMAT_YUV420P, 45},
        {CameraParameters::PIXEL_FORMAT_YUV422SP, 24},
        {CameraParameters::PIXEL_FORMAT_YUV420SP, 47},
        {CameraParameters::PIXEL_FORMAT_YUV420SP_NV12, 21},
        {CameraParameters::PIXEL_FORMAT_YUV422I, 25},
        {CameraParameters::PIXEL_FORMAT_YUV422I_UYVY, 27},
        {CameraParameters::PIXEL_FORMAT_RGB565, 6},
        {"OMX_KX_COLOR_FormatYUV420PackedSemiPlanar", 0x7F000100},
        {CameraParameters::PIXEL_FORMAT_ANDROID_OPAQUE, 0x7F000789},
    };
    if (f != nullptr) {
        for (const auto &e : kFormats) {
            if (std::strcmp(f, e.name) == 0) {
                *colorFormat = e.format;
                return OK;
            }
        }
    }
    return BAD_VALUE;
}

status_t NewVLCameraProxy::isCameraAvailable(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy,
                                             int32_t cameraId, const String16 &clientName, uid_t clientUid)
{
    ALOGV("%s in", __func__);
    if (camera != nullptr) {
        mCamera = Camera::create(camera);
        if (mCamera == nullptr)
            return -EBUSY;
        mCameraRecordingProxy = proxy;
        mCameraFlags |= kFlagHotCamera;
        mDeathNotifier = new DeathNotifier();
        if (proxy != nullptr)
            IInterface::asBinder(proxy)->linkToDeath(mDeathNotifier);
    } else {
        mCamera = Camera::connect(cameraId, clientName, int(clientUid));
        if (mCamera == nullptr)
            return -EBUSY;
        mCameraFlags &= ~uint32_t(kFlagHotCamera);
    }
    mCamera->lock();
    return OK;
}

status_t NewVLCameraProxy::configureCamera(CameraParameters *params, int32_t width, int32_t height,
                                           int32_t frameRate)
{
    ALOGV("configureCamera");
    Vector<Size> sizes;
    bool videoSizes = true;
    params->getSupportedVideoSizes(sizes);
    if (sizes.size() == 0) {
        ALOGD("android::Camera does not support setVideoSize()");
        params->getSupportedPreviewSizes(sizes);
        videoSizes = false;
    }
    bool changed = false;
    if (width == -1 && height == -1) {
        if (frameRate == -1)
            return OK;
    } else if (width == -1 || height == -1) {
        ALOGE("Requested video size (%dx%d) is not supported", width, height);
        return BAD_VALUE;
    } else {
        ALOGV("isVideoSizeSupported");
        if (!sizeListed(sizes, width, height)) {
            ALOGE("Video dimension (%dx%d) is unsupported", width, height);
            return BAD_VALUE;
        }
        if (videoSizes)
            params->setVideoSize(width, height);
        else
            params->setPreviewSize(width, height);
        changed = true;
    }
    if (frameRate != -1) {
        if (frameRate < 1 || frameRate > 120) {
            ALOGE("Requested frame rate (%d) is not supported", frameRate);
            return BAD_VALUE;
        }
        const char *supported = params->get(CameraParameters::KEY_SUPPORTED_PREVIEW_FRAME_RATES);
        if (supported == nullptr) {
            ALOGE("Requested frame rate (%d) is not supported: no supported frame rates", frameRate);
            return BAD_VALUE;
        }
        ALOGV("Supported frame rates: %s", supported);
        char buf[4];
        snprintf(buf, sizeof(buf), "%d", frameRate);
        if (!listHasEntry(supported, buf)) {
            ALOGE("Requested frame rate (%d) is not supported: %s", frameRate, supported);
            return BAD_VALUE;
        }
        params->setPreviewFrameRate(frameRate);
        changed = true;
    }
    if (changed && mCamera->setParameters(params->flatten()) != OK) {
        ALOGE("Could not change settings. Someone else is using camera %p?", mCamera.get());
        return -EBUSY;
    }
    return OK;
}

status_t NewVLCameraProxy::checkVideoSize(const CameraParameters &params, int32_t width, int32_t height)
{
    ALOGV("checkVideoSize");
    Vector<Size> sizes;
    params.getSupportedVideoSizes(sizes);
    int32_t w = -1, h = -1;
    if (sizes.size() != 0)
        params.getVideoSize(&w, &h);
    else
        params.getPreviewSize(&w, &h);
    if (w < 0 || h < 0) {
        ALOGE("Failed to retrieve video frame size (%dx%d)", w, h);
        return UNKNOWN_ERROR;
    }
    if (width != -1 && height != -1 && (w != width || h != height)) {
        ALOGE("Failed to set video frame size to %dx%d. The actual video size is %dx%d ", width, height, w, h);
        return UNKNOWN_ERROR;
    }
    mVideoWidth = w;
    mVideoHeight = h;
    ALOGV("%s, width is %d, height is %d", __func__, w, h);
    return OK;
}

status_t NewVLCameraProxy::checkFrameRate(const CameraParameters &params, int32_t frameRate)
{
    ALOGV("checkFrameRate");
    const int32_t rate = params.getPreviewFrameRate();
    if (rate < 0) {
        ALOGE("Failed to retrieve preview frame rate (%d)", rate);
        return UNKNOWN_ERROR;
    }
    if (frameRate != -1 && rate != frameRate) {
        ALOGE("Failed to set preview frame rate to %d fps. The actual frame rate is %d", frameRate, rate);
        return UNKNOWN_ERROR;
    }
    mVideoFrameRate = rate;
    ALOGV("%s, mVideoFrameRate is %d, ", __func__, rate);
    return OK;
}

status_t NewVLCameraProxy::initWithCameraAccess(const sp<ICamera> &camera, const sp<ICameraRecordingProxy> &proxy,
                                                int32_t cameraId, const String16 &clientName, uid_t clientUid,
                                                Size videoSize, int32_t frameRate, bool storeMetaData,
                                                const sp<IGraphicBufferProducer> &surface)
{
    ALOGV("initWithCameraAccess");
    Mutex::Autolock l(mLock);
    if (mInitCheck) {
        ALOGW("%s mCamera alreay created", __func__);
        return OK;
    }
    ClearedIdentity identity;
    status_t err = isCameraAvailable(camera, proxy, cameraId, clientName, clientUid);
    if (err != OK) {
        ALOGE("android::Camera connection could not be established.");
        releaseCameraLocked();
        return err;
    }
    CameraParameters params(mCamera->getParameters());
    const char *fmt = params.get(CameraParameters::KEY_VIDEO_FRAME_FORMAT);
    if (colorFormatOf(fmt, &mColorFormat) != OK) {
        ALOGE("Uknown color format (%s), please add it to NewCameraSourceT::getColorFormat", fmt ? fmt : "");
        releaseCameraLocked();
        return BAD_VALUE;
    }
    ALOGI("%s, mColorFormat is %d", __func__, mColorFormat);
    if ((err = configureCamera(&params, videoSize.width, videoSize.height, frameRate)) != OK) {
        releaseCameraLocked();
        return err;
    }
    params.unflatten(mCamera->getParameters());
    if ((err = checkVideoSize(params, videoSize.width, videoSize.height)) != OK ||
        (err = checkFrameRate(params, frameRate)) != OK) {
        releaseCameraLocked();
        return err;
    }
    if (surface != nullptr && (err = mCamera->setPreviewTarget(surface)) != OK) {
        ALOGE("%s, setPreviewTarget failed: %d", __func__, err);
        releaseCameraLocked();
        return err;
    }
    mIsMetaDataStoredInVideoBuffers = false;
    mCamera->storeMetaDataInBuffers(false);
    if (storeMetaData && mCamera->storeMetaDataInBuffers(true) == OK)
        mIsMetaDataStoredInVideoBuffers = true;

    mMeta = new MetaData();
    mMeta->setCString(kKeyMIMEType, "video/raw");
    mMeta->setInt32(omxkeys::kKeyColorFormat, mColorFormat);
    mMeta->setInt32(kKeyWidth, mVideoWidth);
    mMeta->setInt32(kKeyHeight, mVideoHeight);
    mMeta->setInt32(omxkeys::kKeyStride, (mVideoWidth + 15) & ~15);
    mMeta->setInt32(omxkeys::kKeySliceHeight, (mVideoHeight + 15) & ~15);
    mMeta->setInt32(kKeyFrameRate, mVideoFrameRate);
    mInitCheck = true;
    return OK;
}

bool NewVLCameraProxy::initCheck()
{
    ALOGV("%s in", __func__);
    Mutex::Autolock l(mLock);
    return mInitCheck;
}

sp<MetaData> NewVLCameraProxy::getFormat()
{
    Mutex::Autolock l(mLock);
    return mMeta;
}

sp<ICameraRecordingProxy> NewVLCameraProxy::getCameraProxy()
{
    ALOGV("%s in", __func__);
    Mutex::Autolock l(mLock);
    return mCameraRecordingProxy;
}

bool NewVLCameraProxy::isMetaDataStoredInVideoBuffers()
{
    Mutex::Autolock l(mLock);
    return mIsMetaDataStoredInVideoBuffers;
}

bool NewVLCameraProxy::isHotCamera()
{
    Mutex::Autolock l(mLock);
    return (mCameraFlags & kFlagHotCamera) != 0;
}

status_t NewVLCameraProxy::startCameraRecording(int32_t bufferCount, const sp<ICameraRecordingProxyListener> &listener)
{
    ALOGV("startCameraRecording");
    Mutex::Autolock l(mLock);
    if (!mInitCheck)
        return NO_INIT;
    if (listener == nullptr)
        return BAD_VALUE;
    ClearedIdentity identity;
    if (!mStarted && bufferCount > 0 && mCamera != nullptr) {
        const status_t err = mCamera->sendCommand(CAMERA_CMD_SET_VIDEO_BUFFER_COUNT, bufferCount, 0);
        if (err != OK)
            ALOGW("Failed to set video buffer count to %d due to %d", bufferCount, err);
    }
    if (mCameraFlags & kFlagHotCamera) {
        if (mCameraRecordingProxy == nullptr)
            return NO_INIT;
        if (!mStarted) {
            mCamera->unlock();
            mCamera = nullptr;
            mStarted = true;
        }
        const status_t err = mCameraRecordingProxy->startRecording(listener);
        if (err != OK)
            ALOGE("%s, the recording proxy refused to start: %d", __func__, err);
        return err;
    }
    // A cold camera records to its own listener, which is the source's.
    mCamera->setRecordingProxyListener(listener);
    return mCamera->startRecording();
}

status_t NewVLCameraProxy::stopCameraRecording()
{
    ALOGV("stopCameraRecording");
    Mutex::Autolock l(mLock);
    if (mCameraFlags & kFlagHotCamera) {
        if (mCameraRecordingProxy != nullptr)
            mCameraRecordingProxy->stopRecording();
        return OK;
    }
    if (mCamera == nullptr)
        return NO_INIT;
    mCamera->setRecordingProxyListener(nullptr);
    mCamera->stopRecording();
    return OK;
}

void NewVLCameraProxy::releaseRecordingFrame(const sp<IMemory> &frame)
{
    __media_log_print(4, LOG_TAG, "releaseRecordingFrame");
    Mutex::Autolock l(mLock);
    if (mCameraRecordingProxy != nullptr) {
        mCameraRecordingProxy->releaseRecordingFrame(frame);
    } else if (mCamera != nullptr) {
        ClearedIdentity identity;
        mCamera->releaseRecordingFrame(frame);
    }
}

void NewVLCameraProxy::releaseCamera()
{
    Mutex::Autolock l(mLock);
    releaseCameraLocked();
}

void NewVLCameraProxy::releaseCameraLocked()
{
    ALOGV("releaseCamera");
    if (mCamera != nullptr) {
        ClearedIdentity identity;
        if ((mCameraFlags & kFlagHotCamera) == 0) {
            ALOGV("android::Camera was cold when we started, stopping preview");
            mCamera->setRecordingProxyListener(nullptr);
            mCamera->stopRecording();
            mCamera->stopPreview();
            mCamera->disconnect();
        }
        mCamera->unlock();
        mCamera = nullptr;
    }
    if (mCameraRecordingProxy != nullptr) {
        if (mDeathNotifier != nullptr)
            IInterface::asBinder(mCameraRecordingProxy)->unlinkToDeath(mDeathNotifier);
        mCameraRecordingProxy = nullptr;
    }
    mDeathNotifier = nullptr;
    mCameraFlags = 0;
    mInitCheck = false;
    mStarted = false;
    mIsMetaDataStoredInVideoBuffers = false;
    mMeta = nullptr;
    mVideoWidth = mVideoHeight = mVideoFrameRate = -1;
    mColorFormat = 0;
}

}  // namespace velotra
