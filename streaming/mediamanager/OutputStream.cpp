#define LOG_TAG "OutputStream"

#include <velotra/OutputStream.h>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <log/log.h>
#include <media/IMediaPlayerService.h>
#include <media/IOMX.h>
#include <media/MediaProfiles.h>
#include <media/stagefright/OMXClient.h>
#include <velotra/AudioInput.h>
#include <velotra/IMSVideoPhoneClient.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaSourceT.h>
#include <velotra/SingletonT.h>
#include <velotra/VLCheck.h>
#include <velotra/VLH264Encoder.h>
#include <velotra/VelotraCodecFactory.h>
#include <velotra/omxCodecT.h>

namespace velotra {

using android::MediaSource;
using android::MetaData;
using android::sp;
using android::status_t;

namespace {

constexpr status_t kGeneralFailure = android::UNKNOWN_ERROR;
constexpr uint32_t kKeyTimeScale = android::FOURCC('t', 'm', 's', 'l');
constexpr uint32_t kKeySync = android::FOURCC('s', 'y', 'n', 'c');

class DefaultHost : public OutputStreamHost {};

// Bit rate of an H.264 payload negotiated without one, by picture size.
int32_t defaultH264BitRate(int32_t width, int32_t height)
{
    static const struct {
        int32_t width, height, bitRate;
    } kRates[] = {
        {176, 144, 350000},   {320, 240, 1000000},  {352, 288, 1100000},  {640, 480, 1000000},
        {720, 480, 2000000},  {720, 576, 3200000},  {1280, 720, 5000000}, {1920, 1080, 5000000},
    };
    for (const auto &r : kRates)
        if (r.width == width && r.height == height)
            return r.bitRate;
    return 19200;
}

}  // namespace

// Host

sp<MediaSource> OutputStreamHost::createFactoryEncoder(uint32_t payloadId, MediaFormatType type,
                                                       const sp<MediaSource> &source, const MediaDescriptionRef &desc,
                                                       const sp<android::AMessage> &notify)
{
#if VELOTRA_DIRECT_AMR
    return VelotraCodecFactory::createCodec(payloadId, type, true, source, desc, notify);
#else
    // Builds without the chip's AMR library have no codec factory; the
    // direct H.264 encoder is there all the same.
    if (type == kMediaFormatH264)
        return new VLH264Encoder(payloadId, type, desc, source, notify);
    return nullptr;
#endif
}

sp<MediaSource> OutputStreamHost::createOmxEncoder(const sp<android::IOMX> &omx, const sp<MetaData> &meta,
                                                   const sp<MediaSource> &source, uint32_t flags)
{
    return omxCodecT::Create(omx, meta, true, source, nullptr, flags, nullptr);
}

sp<MediaSource> OutputStreamHost::createAudioInput(uint32_t payloadId, MediaFormatType type,
                                                   const MediaDescriptionRef &desc,
                                                   const sp<android::AMessage> &notify, StreamID id)
{
    return new AudioInput(payloadId, type, desc, notify, id);
}

int32_t OutputStreamHost::omxEncoderConfig()
{
    return SingletonT<MediaManager>::getInstance()->GetMediaConfig(kConfigOmxVideoEncoder);
}

int32_t OutputStreamHost::videoPhoneCameraId() { return IMSVideoPhoneClient::instance()->getCameraId(); }

int32_t OutputStreamHost::deviceOrientation() { return IMSVideoPhoneClient::instance()->getDeviceOrientation(); }

void OutputStreamHost::setVideoPhoneValue(int key, int32_t first, int32_t second)
{
    IMSVideoPhoneClient::instance()->setValue(key, first, second);
}

status_t OutputStreamHost::getCameraInfo(int cameraId, android::CameraInfo *info)
{
    return android::CameraBase::getCameraInfo(cameraId, info);
}

android::MediaProfiles *OutputStreamHost::encoderProfiles() { return android::MediaProfiles::getInstance(); }

uid_t OutputStreamHost::callingUid() { return android::IPCThreadState::self()->getCallingUid(); }

void OutputStreamHost::addBatteryData(uint32_t flags)
{
    const sp<android::IBinder> binder =
        android::defaultServiceManager()->getService(android::String16(u"media.player"));
    const sp<android::IMediaPlayerService> service = android::interface_cast<android::IMediaPlayerService>(binder);
    VL_CHECK(service != nullptr);
    service->addBatteryData(flags);
}

OutputStreamHost *defaultOutputStreamHost()
{
    static DefaultHost host;
    return &host;
}

// Construction

OutputStream::OutputStream(uint32_t payloadId, MediaFormatType type, const StreamAdapterRef &adapter,
                           const MediaDescriptionRef &desc, const sp<android::AMessage> &notify, StreamID id,
                           OutputStreamHost *host)
    : mPayloadId(payloadId), mFormatType(type),
      mIsAudio(type == kMediaFormatAMR || type == kMediaFormatAMRWB), mAdapter(adapter), mMediaDesc(desc),
      mNotify(notify), mStreamId(id), mHost(host != nullptr ? host : defaultOutputStreamHost())
{
    ALOGV("%s, payload:%u, %s  payload_id:%d , format_type is %d", tag(), mPayloadId, __func__, int(payloadId),
          int(type));
    reset();
    if (mMediaDesc == nullptr) {
        ALOGE("%s media_desc is NULL", __func__);
        return;
    }
    mFormatPara = mMediaDesc->get_format_parameter(false, mPayloadId, mFormatType);
    if (mFormatPara == nullptr)
        return;
    switch (mFormatType) {
    case kMediaFormatAMR:
    case kMediaFormatAMRWB:
        mAMRFormatPara = static_cast<AudioAMRFormatParameter *>(mFormatPara.get());
        break;
    case kMediaFormatH263_2000:
    case kMediaFormatH263_1998:
        mH263FormatPara = static_cast<VideoH263FormatParameter *>(mFormatPara.get());
        break;
    case kMediaFormatH264:
        mH264FormatPara = static_cast<VideoH264FormatParameter *>(mFormatPara.get());
        break;
    default:
        break;
    }
}

OutputStream::~OutputStream()
{
    ALOGV("%s, payload:%u, %s ", tag(), mPayloadId, __func__);
    stop();
    mCameraSource.clear();
    mEncoder.clear();
    mEncoderFormat.clear();
    mCamera.clear();
    mCameraProxy.clear();
    mPreviewSurface.clear();
}

status_t OutputStream::reset()
{
    ALOGV("%s", __func__);
    mVideoWidth = 176;
    mVideoHeight = 144;
    mFrameRate = -1;
    mVideoBitRate = 0;
    mAudioBitRate = 12200;
    mAudioChannels = 1;
    mSampleRate = 8000;
    mAudioSourceId = kAudioSourceNone;
    mVideoSourceId = kVideoSourceNone;
    mAudioEncoderId = android::AUDIO_ENCODER_AMR_NB;
    mVideoEncoderId = android::VIDEO_ENCODER_H263;
    mCameraId = 0;
    mIsMetaDataStoredInVideoBuffers = false;
    mIFramesIntervalSec = 1;
    mAudioTimeScale = 20000;
    mEncoderProfiles = mHost->encoderProfiles();
    return android::OK;
}

OutputStream::Parameters OutputStream::parameters() const
{
    return Parameters{mSampleRate,       mAudioChannels,     mAudioBitRate,        mAudioSourceId,
                      mAudioEncoderId,   mVideoSourceId,     mVideoEncoderId,      mVideoWidth,
                      mVideoHeight,      mFrameRate,         mVideoBitRate,        mVideoEncoderProfile,
                      mVideoEncoderLevel, mIFramesIntervalSec, mAudioTimeScale};
}

sp<NewCameraSourceT> OutputStream::cameraSource() const { return mCameraSource; }

// Control

status_t OutputStream::init()
{
    ALOGV("%s", __func__);
    return android::OK;
}

status_t OutputStream::prepare()
{
    ALOGV("%s", __func__);
    return android::OK;
}

status_t OutputStream::start()
{
    ALOGI("%s", __func__);
    return startRTPRecording();
}

status_t OutputStream::pause()
{
    ALOGI("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    if (mWriter == nullptr)
        return kGeneralFailure;
    mWriter->pause();
    if (mStarted) {
        mStarted = false;
        reportBattery(false);
    }
    return android::OK;
}

status_t OutputStream::resume()
{
    ALOGI("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    if (mWriter == nullptr)
        return kGeneralFailure;
    mWriter->start(mEncoderFormat.get());
    if (!mStarted) {
        mStarted = true;
        reportBattery(true);
    }
    return android::OK;
}

status_t OutputStream::stop()
{
    ALOGI("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    status_t err = android::OK;
    if (mWriter != nullptr) {
        err = mWriter->stop();
        mWriter.clear();
    }
    mEncoder.clear();
    if (!mIsAudio && mCameraSource != nullptr) {
        mLastTimeUs = mCameraSource->getLastTS();
        ALOGI("%s, payload:%u, mLastTimeUs is %lld, %s", tag(), mPayloadId, (long long)mLastTimeUs, __func__);
    }
    if (mStarted) {
        mStarted = false;
        reportBattery(false);
    }
    return err;
}

status_t OutputStream::close()
{
    stop();
    return android::OK;
}

status_t OutputStream::setCamera(const sp<android::ICamera> &camera, const sp<android::ICameraRecordingProxy> &proxy)
{
    ALOGV("setCamera");
    if (camera == nullptr) {
        ALOGE("camera is NULL");
        return -EINVAL;
    }
    if (proxy == nullptr) {
        ALOGE("camera proxy is NULL");
        return -EINVAL;
    }
    mCamera = camera;
    mCameraProxy = proxy;
    return android::OK;
}

status_t OutputStream::setPreviewSurfaceTexture(const sp<android::IGraphicBufferProducer> &surface)
{
    mPreviewSurface = surface;
    if (surface == nullptr) {
        ALOGE("%s, payload:%u, %s, Surface is NULL", tag(), mPayloadId, __func__);
        return -EINVAL;
    }
    ALOGV("%s, payload:%u, %s surfacetexture is %p", tag(), mPayloadId, __func__, surface.get());
    return android::OK;
}

void OutputStream::reportBattery(bool started)
{
    uint32_t flags = started ? uint32_t(kBatteryStarted) : 0u;
    if (mAudioSourceId != kAudioSourceNone)
        flags |= kBatteryAudio;
    if (mVideoSourceId != kVideoSourceNone)
        flags |= kBatteryVideo;
    mHost->addBatteryData(flags);
}

// Start

status_t OutputStream::startRTPRecording()
{
    ALOGI("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    sp<MediaSource> encoder;
    status_t err;
    if (mIsAudio) {
        if ((err = createAudioSource(&encoder)) != android::OK)
            return err;
    } else {
        sp<NewCameraSourceT> source;
        if ((err = setupMediaSource(&source)) != android::OK)
            return err;
        mCameraSource = source;
        if ((err = setupVideoEncoder(mCameraSource, mVideoBitRate, &encoder)) != android::OK)
            return err;
        if (mLastTimeUs != 0) {
            mCameraSource->setTSOffset(mLastTimeUs);
            ALOGI("%s, payload:%u, mLastTimeUs is %lld, %s", tag(), mPayloadId, (long long)mLastTimeUs, __func__);
        }
    }
    mEncoder = encoder;
    mWriter = mAdapter != nullptr ? mAdapter->getWriter(mPayloadId, mFormatType) : nullptr;
    if (mWriter == nullptr) {
        ALOGE("%s, payload:%u, %s RtpWrite error", tag(), mPayloadId, __func__);
        return -EINVAL;
    }
    if (!mIsAudio)
        updateCVOInfo();
    mWriter->setSource(mEncoder);
    err = mWriter->start(mEncoderFormat.get());
    if (err == android::OK && !mStarted) {
        mStarted = true;
        reportBattery(true);
    }
    return err;
}

status_t OutputStream::createAudioSource(sp<MediaSource> *encoder)
{
    ALOGV("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    configMediaParameters();
    const sp<MediaSource> input = mHost->createAudioInput(mPayloadId, mFormatType, mMediaDesc, mNotify, mStreamId);
    if (input == nullptr)
        return kGeneralFailure;
    mEncoderFormat = new MetaData();
    mEncoderFormat->setCString(android::kKeyMIMEType, transformToMimeType(mFormatType));
    int32_t maxInputSize = 0;
    const sp<MetaData> inputFormat = input->getFormat();
    VL_CHECK(inputFormat != nullptr && inputFormat->findInt32(android::kKeyMaxInputSize, &maxInputSize));
    mEncoderFormat->setInt32(android::kKeyMaxInputSize, maxInputSize);
    mEncoderFormat->setInt32(android::kKeyChannelCount, mAudioChannels);
    mEncoderFormat->setInt32(android::kKeySampleRate, mSampleRate);
    mEncoderFormat->setInt32(android::kKeyBitRate, mAudioBitRate);
    if (mAudioTimeScale > 0)
        mEncoderFormat->setInt32(kKeyTimeScale, mAudioTimeScale);
    *encoder = mHost->createFactoryEncoder(mPayloadId, mFormatType, input, mMediaDesc, mNotify);
    if (*encoder == nullptr) {
        ALOGW("Failed to create the encoder");
        return kGeneralFailure;
    }
    return android::OK;
}

status_t OutputStream::setupMediaSource(sp<NewCameraSourceT> *source)
{
    ALOGV("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    configMediaParameters();
    return setupCameraSource(source);
}

status_t OutputStream::setupCameraSource(sp<NewCameraSourceT> *out)
{
    ALOGV("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    checkVideoEncoderCapabilities();
    sp<NewCameraSourceT> source = NewCameraSourceT::CreateFromCamera(
        mCamera, mCameraProxy, mCameraId, android::String16(u"OutputStream"), mHost->callingUid(),
        android::Size(mVideoWidth, mVideoHeight), mFrameRate, mPreviewSurface, true);
    mCamera.clear();
    mCameraProxy.clear();
    if (source == nullptr)
        return kGeneralFailure;
    if (source->initCheck() != android::OK)
        return -ENODEV;
    if (mFrameRate == -1) {
        int32_t frameRate = 0;
        const sp<MetaData> format = source->getFormat();
        VL_CHECK(format != nullptr && format->findInt32(android::kKeyFrameRate, &frameRate));
        ALOGI("Frame rate is not explicitly set. Use the current frame rate (%d fps)", frameRate);
        mFrameRate = frameRate;
    }
    mIsMetaDataStoredInVideoBuffers = source->isMetaDataStoredInVideoBuffers();
    *out = source;
    return android::OK;
}

status_t OutputStream::setupVideoEncoder(const sp<MediaSource> &source, int32_t bitRate, sp<MediaSource> *encoder)
{
    if (source == nullptr) {
        ALOGE("%s, payload:%u, %s, Camera source is NULL", tag(), mPayloadId, __func__);
        return kGeneralFailure;
    }
    mEncoderFormat = new MetaData();
    mEncoderFormat->setInt32(android::kKeyBitRate, bitRate);
    mEncoderFormat->setInt32(android::kKeyFrameRate, mFrameRate);
    mEncoderFormat->setInt32(android::kKeySampleRate, mSampleRate);
    mEncoderFormat->setCString(android::kKeyMIMEType, transformToMimeType(mFormatType));

    const sp<MetaData> format = source->getFormat();
    VL_CHECK(format != nullptr);
    int32_t width, height, stride, sliceHeight, colorFormat;
    VL_CHECK(format->findInt32(android::kKeyWidth, &width));
    VL_CHECK(format->findInt32(android::kKeyHeight, &height));
    VL_CHECK(format->findInt32(omxkeys::kKeyStride, &stride));
    VL_CHECK(format->findInt32(omxkeys::kKeySliceHeight, &sliceHeight));
    VL_CHECK(format->findInt32(omxkeys::kKeyColorFormat, &colorFormat));
    mEncoderFormat->setInt32(android::kKeyWidth, width);
    mEncoderFormat->setInt32(android::kKeyHeight, height);
    ALOGV("%s, payload:%u, iFramesInterval is %d", tag(), mPayloadId, mIFramesIntervalSec);
    mEncoderFormat->setInt32(omxkeys::kKeyIFramesInterval, mIFramesIntervalSec);
    mEncoderFormat->setInt32(omxkeys::kKeyStride, stride);
    mEncoderFormat->setInt32(omxkeys::kKeySliceHeight, sliceHeight);
    mEncoderFormat->setInt32(omxkeys::kKeyColorFormat, colorFormat);
    mEncoderFormat->setInt32(kKeySync, 1);
    if (mVideoEncoderProfile != -1)
        mEncoderFormat->setInt32(omxkeys::kKeyVideoProfile, mVideoEncoderProfile);
    if (mVideoEncoderLevel != -1)
        mEncoderFormat->setInt32(omxkeys::kKeyVideoLevel, mVideoEncoderLevel);

    android::OMXClient client;
    const status_t connected = client.connect();
    if (connected != android::OK) {
        ALOGE("Failed to connect to OMX: %d", connected);
        VL_CHECK_EQ(connected, android::OK);
    }
    const uint32_t flags = mIsMetaDataStoredInVideoBuffers ? omxCodecT::kStoreMetaDataInInputBuffers : 0;
    mOmxEncoder = mHost->omxEncoderConfig() != 0;
    sp<MediaSource> made;
    if (mOmxEncoder || mFormatType == kMediaFormatH263_2000 || mFormatType == kMediaFormatH263_1998) {
        made = mHost->createOmxEncoder(client.interface(), mEncoderFormat, source, flags);
    } else {
        made = mHost->createFactoryEncoder(mPayloadId, mFormatType, source, mMediaDesc, mNotify);
        if (auto *direct = dynamic_cast<MediaSourceT *>(made.get()))
            direct->setConfig(mEncoderFormat.get());
    }
    if (made == nullptr) {
        ALOGW("Failed to create the encoder");
        source->stop();
        return kGeneralFailure;
    }
    *encoder = made;
    return android::OK;
}

// Orientation

void OutputStream::updateCVOInfo()
{
    ALOGV("%s, payload:%u, %s", tag(), mPayloadId, __func__);
    if (mWriter == nullptr) {
        ALOGE("%s, payload:%u, %s, RtpWriter is NULL", tag(), mPayloadId, __func__);
        return;
    }
    mCameraFacing = 0;
    mCameraOrientation = 0;
    android::CameraInfo info;
    if (mHost->getCameraInfo(mHost->videoPhoneCameraId(), &info) == android::OK) {
        mCameraFacing = info.facing;
        mCameraOrientation = info.orientation;
    }
    ALOGI("%s, payload:%u, %s, Camera orient is %d", tag(), mPayloadId, __func__, mCameraOrientation);
    const bool back = mCameraFacing < 1;
    const int32_t device = mHost->deviceOrientation();
    const int32_t orientation = back ? (device + mCameraOrientation) % 360 : (360 - device + mCameraOrientation) % 360;
    ALOGV("%s, payload:%u, %s orient is %d", tag(), mPayloadId, __func__, orientation);
    mWriter->updateLocalVideoOrientation(orientation);
    mWriter->setBackFacingCamera(back);
    mWriter->setVideoFlipped(!back);
    if (mMediaDesc == nullptr) {
        ALOGE("%s, payload:%u, %s, mMediaDesc is NULL", tag(), mPayloadId, __func__);
        return;
    }
    bool cvo;
    {
        android::Mutex::Autolock l(mMediaDesc->mLock);
        cvo = mMediaDesc->mTxCvoEnable;
    }
    int32_t mode;
    if (cvo) {
        ALOGV("%s, payload:%u, %s Surpport CVO Mode", tag(), mPayloadId, __func__);
        mode = 3;
    } else if (mVideoWidth <= mVideoHeight) {
        ALOGV("%s, payload:%u, %s PORTRAIT_MODE", tag(), mPayloadId, __func__);
        mode = 2;
    } else {
        ALOGV("%s, payload:%u, %s LANDSCAPE_MODE", tag(), mPayloadId, __func__);
        mode = 1;
    }
    mHost->setVideoPhoneValue(4, mode, 0);
}

void OutputStream::upDateDeviceOrient(int orientation)
{
    if (mWriter == nullptr) {
        ALOGE("%s, payload:%u, %s, RtpWriter is NULL", tag(), mPayloadId, __func__);
        return;
    }
    ALOGV("%s, payload:%u, VT orient is %d, Camera orient is %d, facing is%d, %s ", tag(), mPayloadId, orientation,
          mCameraOrientation, mCameraFacing, __func__);
    const int32_t turned = mCameraFacing < 1 ? orientation + mCameraOrientation : 360 - orientation + mCameraOrientation;
    const int32_t value = turned % 360;
    ALOGV("%s, payload:%u, %s set to rtp writer orient %d", tag(), mPayloadId, __func__, value);
    mWriter->updateLocalVideoOrientation(value);
}

// Encoding parameters

status_t OutputStream::configMediaParameters()
{
    ALOGV("%s", __func__);
    if (mIsAudio) {
        if (mFormatPara == nullptr) {
            ALOGE("%s, payload:%u, %s mFormatPara is NULL", tag(), mPayloadId, __func__);
            return -EINVAL;
        }
        const FormatCommon_ common = mFormatPara->getCommon();
        mSampleRate = int32_t(common.sample_rate);
        mAudioChannels = int32_t(common.channel);
        mAudioSourceId = kAudioSourceVoiceCall;
        mAudioEncoderId = transformToAudioEncoder(mFormatType);
        if (mAMRFormatPara != nullptr) {
            const AMRParameter_ amr = mAMRFormatPara->getParameter();
            bool wb;
            {
                android::Mutex::Autolock l(mAMRFormatPara->mLock);
                wb = mAMRFormatPara->is_wb;
            }
            if (!amr.mode_set.empty())
                mAudioBitRate = transformtoAMRBitRate(wb, amr.mode_set[amr.mode_set.size() - 1]);
            else if (mFormatType == kMediaFormatAMRWB)
                mAudioBitRate = 23850;
        }
        checkAudioEncoderCapabilities();
        return android::OK;
    }

    mVideoEncoderId = transformToVideoEncoder(mFormatType);
    mVideoSourceId = kVideoSourceCamera;
    if (mFormatType == kMediaFormatH264) {
        if (mH264FormatPara == nullptr) {
            ALOGE("%s, payload:%u, %s mFormatPara is NULL", tag(), mPayloadId, __func__);
            return kGeneralFailure;
        }
        const H264Parameter_ p = mH264FormatPara->getParameter();
        const FormatCommon_ common = mH264FormatPara->getCommon();
        mVideoWidth = int32_t(p.width);
        mVideoHeight = int32_t(p.height);
        mFrameRate = int32_t(common.frame_rate);
        mVideoBitRate = int32_t(common.bit_rate);
        mSampleRate = int32_t(common.sample_rate);
        ALOGV("%s, payload:%u, 264 width is = %d, height is =%d, framerate is =%d, bitrate is =%d", tag(), mPayloadId,
              mVideoWidth, mVideoHeight, mFrameRate, mVideoBitRate);
        mVideoEncoderProfile = int32_t(p.profile);
        mVideoEncoderLevel = int32_t(p.level);
        if (mVideoBitRate == 0)
            mVideoBitRate = defaultH264BitRate(mVideoWidth, mVideoHeight);
        ALOGV("%s, payload:%u, mVideoBitRate is =%d", tag(), mPayloadId, mVideoBitRate);
        ALOGV("%s, payload:%u, mVideoEncoderProfile is %d, mVideoEncoderLevel is %d", tag(), mPayloadId,
              mVideoEncoderProfile, mVideoEncoderLevel);
    } else {
        if (mH263FormatPara == nullptr) {
            ALOGE("%s, payload:%u, %s mH263FormatPara is NULL", tag(), mPayloadId, __func__);
            return kGeneralFailure;
        }
        const H263Parameter_ p = mH263FormatPara->getParameter();
        const FormatCommon_ common = mH263FormatPara->getCommon();
        mVideoWidth = int32_t(p.width);
        mVideoHeight = int32_t(p.height);
        mFrameRate = int32_t(common.frame_rate);
        ALOGV("%s, payload:%u, width is = %d, height is =%d, framerate is =%d", tag(), mPayloadId, mVideoWidth,
              mVideoHeight, mFrameRate);
        mVideoEncoderProfile = int32_t(p.profile);
        mVideoEncoderLevel = int32_t(p.level);
    }
    checkVideoEncoderCapabilities();
    return android::OK;
}

status_t OutputStream::checkVideoEncoderCapabilities()
{
    clipVideoBitRate();
    clipVideoFrameRate();
    clipVideoFrameWidth();
    clipVideoFrameHeight();
    setDefaultProfileIfNecessary();
    return android::OK;
}

status_t OutputStream::checkAudioEncoderCapabilities()
{
    clipAudioBitRate();
    clipAudioSampleRate();
    clipNumberOfAudioChannels();
    return android::OK;
}

namespace {

// One value into [min, max] of the profiles (-1: no bound). Video values
// raised to their minimum are not lowered again; audio ones are.
struct Clip {
    const char *small, *large;
};

void clipValue(int32_t *value, int32_t min, int32_t max, bool maxAfterRaise, const Clip &c)
{
    if (min != -1 && *value < min) {
        ALOGW(c.small, *value, min);
        *value = min;
        if (!maxAfterRaise)
            return;
    }
    if (max != -1 && *value > max) {
        ALOGW(c.large, *value, max);
        *value = max;
    }
}

}  // namespace

#define VIDEO_CLIP(fn, field, minName, maxName, small, large)                                               \
    void OutputStream::fn()                                                                                  \
    {                                                                                                        \
        ALOGV("%s, payload:%u, " #fn ": encoder %d", tag(), mPayloadId, mVideoEncoderId);                   \
        const auto codec = android::video_encoder(mVideoEncoderId);                                          \
        const int32_t min = mEncoderProfiles ? mEncoderProfiles->getVideoEncoderParamByName(minName, codec) : -1; \
        const int32_t max = mEncoderProfiles ? mEncoderProfiles->getVideoEncoderParamByName(maxName, codec) : -1; \
        clipValue(&field, min, max, false, Clip{small, large});                           \
    }
#define AUDIO_CLIP(fn, field, minName, maxName, small, large)                                               \
    void OutputStream::fn()                                                                                  \
    {                                                                                                        \
        ALOGV("%s, payload:%u, " #fn ": encoder %d", tag(), mPayloadId, mAudioEncoderId);                   \
        const auto codec = android::audio_encoder(mAudioEncoderId);                                          \
        const int32_t min = mEncoderProfiles ? mEncoderProfiles->getAudioEncoderParamByName(minName, codec) : -1; \
        const int32_t max = mEncoderProfiles ? mEncoderProfiles->getAudioEncoderParamByName(maxName, codec) : -1; \
        clipValue(&field, min, max, true, Clip{small, large});                            \
    }

VIDEO_CLIP(clipVideoBitRate, mVideoBitRate, "enc.vid.bps.min", "enc.vid.bps.max",
           "Intended video encoding bit rate (%d bps) is too small and will be set to (%d bps)",
           "Intended video encoding bit rate (%d bps) is too large and will be set to (%d bps)")
VIDEO_CLIP(clipVideoFrameRate, mFrameRate, "enc.vid.fps.min", "enc.vid.fps.max",
           "Intended video encoding frame rate (%d fps) is too small and will be set to (%d fps)",
           "Intended video encoding frame rate (%d fps) is too large and will be set to (%d fps)")
VIDEO_CLIP(clipVideoFrameWidth, mVideoWidth, "enc.vid.width.min", "enc.vid.width.max",
           "Intended video encoding frame width (%d) is too small and will be set to (%d)",
           "Intended video encoding frame width (%d) is too large and will be set to (%d)")
VIDEO_CLIP(clipVideoFrameHeight, mVideoHeight, "enc.vid.height.min", "enc.vid.height.max",
           "Intended video encoding frame height (%d) is too small and will be set to (%d)",
           "Intended video encoding frame height (%d) is too large and will be set to (%d)")
AUDIO_CLIP(clipAudioBitRate, mAudioBitRate, "enc.aud.bps.min", "enc.aud.bps.max",
           "Intended audio encoding bit rate (%d) is too small and will be set to (%d)",
           "Intended audio encoding bit rate (%d) is too large and will be set to (%d)")
AUDIO_CLIP(clipAudioSampleRate, mSampleRate, "enc.aud.hz.min", "enc.aud.hz.max",
           "Intended audio sample rate (%d) is too small and will be set to (%d)",
           "Intended audio sample rate (%d) is too large and will be set to (%d)")
AUDIO_CLIP(clipNumberOfAudioChannels, mAudioChannels, "enc.aud.ch.min", "enc.aud.ch.max",
           "Intended number of audio channels (%d) is too small and will be set to (%d)",
           "Intended number of audio channels (%d) is too large and will be set to (%d)")

#undef VIDEO_CLIP
#undef AUDIO_CLIP

void OutputStream::setDefaultProfileIfNecessary() { ALOGV("setDefaultProfileIfNecessary"); }

}  // namespace velotra
