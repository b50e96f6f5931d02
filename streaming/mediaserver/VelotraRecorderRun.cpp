// The media recorder's run: start for output formats 0-8, pause, resume,
// stop and close, and the encoders and sources a run is built from.
#define LOG_TAG "VelotraRecorder"
#include <velotra/VelotraRecorder.h>

#include <media/stagefright/foundation/ADebug.h>

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <media/IMediaPlayerService.h>
#include <log/log.h>
#include <media/stagefright/AACWriter.h>
#include <media/stagefright/AMRWriter.h>
#include <media/stagefright/MPEG4Writer.h>
#include <media/stagefright/MediaDefs.h>
#include <media/stagefright/MediaErrors.h>
#include <media/stagefright/OMXCodec.h>
#include <media/stagefright/StubWriters.h>
#include <utils/Timers.h>
#include <velotra/AudioInput.h>
#include <velotra/InputStreamHost.h>
#include <velotra/MediaDescription.h>

#include <climits>
#include <unistd.h>

namespace velotra {

using android::MetaData;
using android::OK;
using android::sp;
using android::status_t;

namespace {
constexpr status_t kGeneralFailure = INT32_MIN;
constexpr status_t kBadValue = -22;
constexpr int kAudioSourceNone = 11;
constexpr int kVideoSourceNone = 3;
enum : uint32_t { kUsageAudio = 1, kUsageVideo = 2, kUsageStarted = 4 };
}  // namespace

// The usage bits of the configured sources.
uint32_t VelotraRecorder::usageSources() const
{
    return (mAudioSource != kAudioSourceNone ? kUsageAudio : 0u) | (mVideoSource < kVideoSourceNone ? kUsageVideo : 0u);
}

void VelotraRecorder::addBatteryData(uint32_t params)
{
    ALOGV("addBatteryData: 0x%x", params);
    mUsageReports.push_back(params);
    const android::sp<android::IBinder> binder =
        android::defaultServiceManager()->checkService(android::String16(u"media.player"));
    const android::sp<android::IMediaPlayerService> service =
        android::interface_cast<android::IMediaPlayerService>(binder);
    if (service == nullptr) {
        ALOGE("addBatteryData: no media player service");
        return;
    }
    service->addBatteryData(params);
}

status_t VelotraRecorder::start()
{
    ALOGV("start");
    if (mOutputFd < 0) {
        // Never reached by the call recorder; refused before anything is built.
        ALOGE("Output file descriptor is invalid: %d", mOutputFd);
        return android::INVALID_OPERATION;
    }
    mClientUid = android::IPCThreadState::self()->getCallingUid();
    if (mWriter != nullptr) {
        ALOGE("File writer is not avaialble");
        return kGeneralFailure;
    }
    status_t status = OK;
    switch (mOutputFormat) {
    case 0:
    case 1:
    case 2:
        status = startMPEG4Recording();
        break;
    case 3:
    case 4:
        status = startAMRRecording();
        break;
    case 5:
    case 6:
        status = startAACRecording();
        break;
    case 7:
        status = startRTPRecording();
        break;
    case 8:
        status = startMPEG2TSRecording();
        break;
    default:
        ALOGE("Unsupported output file format: %d", mOutputFormat);
        return kGeneralFailure;
    }
    if (status != OK)
        return status;
    if (!mStarted) {
        mStarted = true;
        addBatteryData(kUsageStarted | usageSources());
    }
    return OK;
}

status_t VelotraRecorder::pause()
{
    ALOGV("pause");
    if (mWriter == nullptr)
        return kGeneralFailure;
    mWriter->pause();
    if (mStarted) {
        mStarted = false;
        addBatteryData(usageSources());
    }
    return OK;
}

status_t VelotraRecorder::resume()
{
    ALOGV("resume");
    if (mWriter == nullptr)
        return kGeneralFailure;
    mWriter->start();
    return OK;
}

status_t VelotraRecorder::stop()
{
    ALOGV("stop");
    status_t err = OK;
    if (mTimeLapseEnabled && mCameraSourceTimeLapse != nullptr) {
        mCameraSourceTimeLapse->startQuickReadReturns();
        mCameraSourceTimeLapse.clear();
    }
    if (mWriter != nullptr) {
        err = mWriter->stop();
        mWriter.clear();
    }
    mAudioSourceNode.clear();
    if (mOutputFd >= 0) {
        ::close(mOutputFd);
        mOutputFd = -1;
    }
    if (mStarted) {
        mStarted = false;
        addBatteryData(usageSources());
    }
    return err;
}

status_t VelotraRecorder::close()
{
    ALOGV("close");
    stop();
    return OK;
}

// ---- MPEG-4 ----

status_t VelotraRecorder::setupMPEG4Recording(int outputFd, int32_t videoBitRate, int32_t *totalBitRate,
                                              sp<android::MediaWriter> *mediaWriter)
{
    mediaWriter->clear();
    sp<android::MPEG4Writer> writer = new android::MPEG4Writer(outputFd);
    *totalBitRate = 0;
    if (mVideoSource < kVideoSourceNone) {
        sp<android::MediaSource> mediaSource;
        status_t err = setupMediaSource(&mediaSource);
        if (err != OK)
            return err;
        sp<android::MediaSource> encoder;
        err = setupVideoEncoder(mediaSource, videoBitRate, &encoder);
        if (err != OK)
            return err;
        writer->addSource(encoder);
        *totalBitRate += videoBitRate;
    }
    if (!mTimeLapseEnabled && mAudioSource != kAudioSourceNone) {
        status_t err = setupAudioEncoder(writer);
        if (err != OK)
            return err;
        *totalBitRate += mAudioBitRate;
    }
    if (mInterleaveDurationUs > 0)
        writer->setInterleaveDuration(uint32_t(mInterleaveDurationUs));
    if (mLatitudex10000 > -3600000 && mLongitudex10000 > -3600000)
        writer->setGeoData(mLatitudex10000, mLongitudex10000);
    if (mMaxFileDurationUs != 0)
        writer->setMaxFileDuration(mMaxFileDurationUs);
    if (mMaxFileSizeBytes != 0)
        writer->setMaxFileSize(mMaxFileSizeBytes);
    mStartTimeOffsetMs = mEncoderProfiles->getStartTimeOffsetMs(mCameraId);
    if (mStartTimeOffsetMs > 0)
        writer->setStartTimeOffsetMs(mStartTimeOffsetMs);
    writer->setListener(mListener);
    *mediaWriter = writer;
    return OK;
}

void VelotraRecorder::setupMPEG4MetaData(int64_t startTimeUs, int32_t totalBitRate, sp<MetaData> *meta)
{
    *meta = new MetaData;
    (*meta)->setInt64(android::kKeyTime, startTimeUs);
    (*meta)->setInt32(android::kKeyFileType, mOutputFormat);
    (*meta)->setInt32(android::kKeyBitRate, totalBitRate);
    (*meta)->setInt32(android::kKey64BitFileOffset, mUse64BitFileOffset);
    if (mMovieTimeScale > 0)
        (*meta)->setInt32(android::kKeyTimeScale, mMovieTimeScale);
    if (mTrackEveryTimeDurationUs > 0)
        (*meta)->setInt64(android::kKeyTrackTimeStatus, mTrackEveryTimeDurationUs);
    if (mRotationDegrees != 0)
        (*meta)->setInt32(android::kKeyRotation, mRotationDegrees);
}

status_t VelotraRecorder::startMPEG4Recording()
{
    int32_t totalBitRate = 0;
    sp<android::MediaWriter> writer;
    status_t err = setupMPEG4Recording(mOutputFd, mVideoBitRate, &totalBitRate, &writer);
    if (err != OK)
        return err;
    mWriter = writer;
    const int64_t startTimeUs = systemTime() / 1000;
    sp<MetaData> meta;
    setupMPEG4MetaData(startTimeUs, totalBitRate, &meta);
    return mWriter->start(meta.get());
}

// ---- AMR, AAC ----

status_t VelotraRecorder::startAMRRecording()
{
    if (mOutputFormat == 3) {
        if (mAudioEncoder != 0 && mAudioEncoder != 1) {
            ALOGE("Invalid encoder %d used for AMRNB recording", mAudioEncoder);
            return kBadValue;
        }
    } else if (mAudioEncoder != 2) {
        ALOGE("Invlaid encoder %d used for AMRWB recording", mAudioEncoder);
        return kBadValue;
    }
    mWriter = new android::AMRWriter(mOutputFd);
    const status_t status = startRawAudioRecording();
    if (status != OK)
        mWriter.clear();
    return status;
}

status_t VelotraRecorder::startAACRecording()
{
    if (mOutputFormat != 6 || mAudioEncoder < 3 || mAudioEncoder > 5 || mAudioSource == kAudioSourceNone) {
        // Never reached by the call recorder.
        ALOGE("Unsupported AAC recording: format %d, encoder %d, source %d", mOutputFormat, mAudioEncoder,
              mAudioSource);
        return kBadValue;
    }
    mWriter = new android::AACWriter(mOutputFd);
    const status_t status = startRawAudioRecording();
    if (status != OK)
        mWriter.clear();
    return status;
}

status_t VelotraRecorder::startRawAudioRecording()
{
    if (mAudioSource == kAudioSourceNone) {
        ALOGE("Invalid audio source: %d", mAudioSource);
        return kBadValue;
    }
    checkAudioEncoderCapabilities();
    sp<android::MediaSource> audioEncoder = createAudioSource();
    if (audioEncoder == nullptr)
        return kGeneralFailure;
    mWriter->addSource(audioEncoder);
    if (mMaxFileDurationUs != 0)
        mWriter->setMaxFileDuration(mMaxFileDurationUs);
    if (mMaxFileSizeBytes != 0)
        mWriter->setMaxFileSize(mMaxFileSizeBytes);
    mWriter->setListener(mListener);
    // A writer that does not start is a failed recording, reported as such.
    const status_t status = mWriter->start();
    if (status != OK)
        ALOGE("%s writer did not start: %d", mOutputFormat == 6 ? "AAC" : "AMR", status);
    return status;
}

// ---- RTP, MPEG-2 TS ----

status_t VelotraRecorder::startRTPRecording()
{
    if ((mAudioSource != kAudioSourceNone && mVideoSource != kVideoSourceNone) ||
        (mAudioSource == kAudioSourceNone && mVideoSource == kVideoSourceNone))
        return kBadValue;
    if (mOutputFd < 0)
        return kBadValue;
    sp<android::MediaSource> source;
    if (mAudioSource != kAudioSourceNone) {
        source = createAudioSource();
        if (source == nullptr)
            return kGeneralFailure;
    } else {
        sp<android::MediaSource> mediaSource;
        status_t err = setupMediaSource(&mediaSource);
        if (err != OK)
            return err;
        err = setupVideoEncoder(mediaSource, mVideoBitRate, &source);
        if (err != OK)
            return err;
    }
    mWriter = new android::ARTPWriter(mOutputFd);
    mWriter->addSource(source);
    mWriter->setListener(mListener);
    return mWriter->start();
}

status_t VelotraRecorder::startMPEG2TSRecording()
{
    sp<android::MediaWriter> writer = new android::MPEG2TSWriter(mOutputFd);
    if (mAudioSource != kAudioSourceNone) {
        if (mAudioEncoder < 3 || mAudioEncoder > 5)
            return android::ERROR_UNSUPPORTED;
        status_t err = setupAudioEncoder(writer);
        if (err != OK)
            return err;
    }
    if (mVideoSource < kVideoSourceNone) {
        if (mVideoEncoder != 2)
            return android::ERROR_UNSUPPORTED;
        sp<android::MediaSource> mediaSource;
        status_t err = setupMediaSource(&mediaSource);
        if (err != OK)
            return err;
        sp<android::MediaSource> encoder;
        err = setupVideoEncoder(mediaSource, mVideoBitRate, &encoder);
        if (err != OK)
            return err;
        writer->addSource(encoder);
    }
    if (mMaxFileDurationUs != 0)
        writer->setMaxFileDuration(mMaxFileDurationUs);
    if (mMaxFileSizeBytes != 0)
        writer->setMaxFileSize(mMaxFileSizeBytes);
    mWriter = writer;
    return mWriter->start();
}

// ---- encoders and sources ----

status_t VelotraRecorder::setupAudioEncoder(const sp<android::MediaWriter> &writer)
{
    checkAudioEncoderCapabilities();
    switch (mAudioEncoder) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        break;
    default:
        ALOGE("Unsupported audio encoder: %d", mAudioEncoder);
        return kGeneralFailure;
    }
    sp<android::MediaSource> audioEncoder = createAudioSource();
    if (audioEncoder == nullptr)
        return kGeneralFailure;
    writer->addSource(audioEncoder);
    return OK;
}

sp<android::MediaSource> VelotraRecorder::createAudioSource()
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    sp<SessionDescription> session = new SessionDescription(true);
    MediaDescriptionRef desc = session->createMediaDesc();
    if (desc == nullptr)
        return nullptr;
    const MediaFormatType type = mAudioEncoder == 2 ? kMediaFormatAMRWB : kMediaFormatAMR;
    desc->get_format_parameter(false, 255, type);
    sp<AudioInput> input = new AudioInput(255, type, desc, nullptr, StreamID(this));
    if (input == nullptr) {
        ALOGE("%s, create audioInput failed", __PRETTY_FUNCTION__);
        return nullptr;
    }
    sp<MetaData> encMeta = new MetaData;
    switch (mAudioEncoder) {
    case 0:
    case 1:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_AUDIO_AMR_NB);
        break;
    case 2:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_AUDIO_AMR_WB);
        break;
    case 3:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_AUDIO_AAC);
        encMeta->setInt32(android::kKeyAACProfile, 2);
        break;
    case 4:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_AUDIO_AAC);
        encMeta->setInt32(android::kKeyAACProfile, 5);
        break;
    case 5:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_AUDIO_AAC);
        encMeta->setInt32(android::kKeyAACProfile, 39);
        break;
    default:
        ALOGE("Unknown audio encoder: %d", mAudioEncoder);
        return nullptr;
    }
    uint32_t flags = 0;
    if (mAudioEncoder == 3 && mSampleRate != 16000 && mSampleRate != 44100 && mSampleRate != 48000)
        flags = 1;
    if (mAudioEncoder == 4 || mAudioEncoder == 5)
        flags = 1;
    int32_t maxInputSize = 0;
    CHECK(input->getFormat()->findInt32(android::kKeyMaxInputSize, &maxInputSize));
    encMeta->setInt32(android::kKeyMaxInputSize, maxInputSize);
    encMeta->setInt32(android::kKeyChannelCount, mAudioChannels);
    encMeta->setInt32(android::kKeySampleRate, mSampleRate);
    encMeta->setInt32(android::kKeyBitRate, mAudioBitRate);
    if (mAudioTimeScale > 0)
        encMeta->setInt32(android::kKeyTimeScale, mAudioTimeScale);

    OMXClient client;
    CHECK_EQ(client.connect(), OK);
    sp<android::MediaSource> audioEncoder =
        android::OMXCodec::Create(client.interface(), encMeta, true, input, nullptr, flags);
    mAudioSourceNode = input;
    return audioEncoder;
}

status_t VelotraRecorder::setupMediaSource(sp<android::MediaSource> *mediaSource)
{
    mediaSource->clear();
    if (mVideoSource == 1) {
        sp<android::CameraSource> cameraSource;
        const status_t err = setupCameraSource(&cameraSource);
        if (err != OK)
            return err;
        *mediaSource = cameraSource;
    } else if (mVideoSource == 2) {
        const status_t err = setupSurfaceMediaSource();
        if (err != OK)
            return err;
        *mediaSource = mSurfaceMediaSource;
    } else {
        return android::INVALID_OPERATION;
    }
    return OK;
}

status_t VelotraRecorder::setupCameraSource(sp<android::CameraSource> *cameraSource)
{
    checkVideoEncoderCapabilities();
    const android::Size videoSize(mVideoWidth, mVideoHeight);
    if (!mTimeLapseEnabled) {
        *cameraSource = android::CameraSource::CreateFromCamera(mCamera, mCameraProxy, mCameraId, mClientName,
                                                                mClientUid, videoSize, mFrameRate, mPreviewSurface,
                                                                true);
    } else {
        if (mTimeBetweenTimeLapseFrameCaptureUs < 0) {
            ALOGE("Invalid mTimeBetweenTimeLapseFrameCaptureUs value: %lld",
                  (long long)mTimeBetweenTimeLapseFrameCaptureUs);
            return kBadValue;
        }
        mCameraSourceTimeLapse = android::CameraSourceTimeLapse::CreateFromCamera(
            mCamera, mCameraProxy, mCameraId, mClientName, mClientUid, videoSize, mFrameRate, mPreviewSurface,
            mTimeBetweenTimeLapseFrameCaptureUs);
        *cameraSource = mCameraSourceTimeLapse;
    }
    mCamera.clear();
    mCameraProxy.clear();
    if (*cameraSource == nullptr)
        return kGeneralFailure;
    if ((*cameraSource)->initCheck() != OK) {
        cameraSource->clear();
        mCameraSourceTimeLapse.clear();
        return android::NO_INIT;
    }
    if (mFrameRate == -1) {
        int32_t frameRate = 0;
        CHECK((*cameraSource)->getFormat()->findInt32(android::kKeyFrameRate, &frameRate));
        ALOGI("Frame rate is not explicitly set. Use the current frame rate (%d fps)", frameRate);
        mFrameRate = frameRate;
    }
    mIsMetaDataStoredInVideoBuffers = (*cameraSource)->isMetaDataStoredInVideoBuffers();
    return OK;
}

status_t VelotraRecorder::setupSurfaceMediaSource()
{
    mSurfaceMediaSource = new android::SurfaceMediaSource(uint32_t(mVideoWidth), uint32_t(mVideoHeight));
    if (mSurfaceMediaSource == nullptr)
        return android::NO_INIT;
    status_t err = OK;
    if (mFrameRate == -1) {
        int32_t frameRate = 0;
        CHECK(mSurfaceMediaSource->getFormat()->findInt32(android::kKeyFrameRate, &frameRate));
        ALOGI("Frame rate is not explicitly set. Use the current frame rate (%d fps)", frameRate);
        mFrameRate = frameRate;
    } else {
        err = mSurfaceMediaSource->setFrameRate(mFrameRate);
    }
    mIsMetaDataStoredInVideoBuffers = mSurfaceMediaSource->isMetaDataStoredInVideoBuffers();
    return err;
}

status_t VelotraRecorder::setupVideoEncoder(const sp<android::MediaSource> &cameraSource, int32_t videoBitRate,
                                            sp<android::MediaSource> *source)
{
    source->clear();
    sp<MetaData> encMeta = new MetaData;
    encMeta->setInt32(android::kKeyBitRate, videoBitRate);
    encMeta->setInt32(android::kKeyFrameRate, mFrameRate);
    switch (mVideoEncoder) {
    case 1:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_VIDEO_H263);
        break;
    case 2:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_VIDEO_AVC);
        break;
    case 3:
        encMeta->setCString(android::kKeyMIMEType, android::MEDIA_MIMETYPE_VIDEO_MPEG4);
        break;
    default:
        return kGeneralFailure;
    }
    sp<MetaData> meta = cameraSource->getFormat();
    int32_t width = 0, height = 0, stride = 0, sliceHeight = 0, colorFormat = 0;
    CHECK(meta->findInt32(android::kKeyWidth, &width));
    CHECK(meta->findInt32(android::kKeyHeight, &height));
    CHECK(meta->findInt32(android::kKeyStride, &stride));
    CHECK(meta->findInt32(android::kKeySliceHeight, &sliceHeight));
    CHECK(meta->findInt32(android::kKeyColorFormat, &colorFormat));
    encMeta->setInt32(android::kKeyWidth, width);
    encMeta->setInt32(android::kKeyHeight, height);
    encMeta->setInt32(android::kKeyIFramesInterval, mIFramesIntervalSec);
    encMeta->setInt32(android::kKeyStride, stride);
    encMeta->setInt32(android::kKeySliceHeight, sliceHeight);
    encMeta->setInt32(android::kKeyColorFormat, colorFormat);
    if (mVideoTimeScale > 0)
        encMeta->setInt32(android::kKeyTimeScale, mVideoTimeScale);
    if (mVideoEncoderProfile != -1)
        encMeta->setInt32(android::kKeyVideoProfile, mVideoEncoderProfile);
    if (mVideoEncoderLevel != -1)
        encMeta->setInt32(android::kKeyVideoLevel, mVideoEncoderLevel);
    uint32_t flags = 0;
    if (mIsMetaDataStoredInVideoBuffers)
        flags |= android::OMXCodec::kStoreMetaDataInVideoBuffers;
    if (mTimeLapseEnabled)
        flags |= android::OMXCodec::kOnlySubmitOneInputBufferAtOneTime;
    OMXClient client;
    CHECK_EQ(client.connect(), OK);
    sp<android::MediaSource> encoder =
        android::OMXCodec::Create(client.interface(), encMeta, true, cameraSource, nullptr, flags);
    if (encoder == nullptr) {
        ALOGW("Failed to create the encoder");
        cameraSource->stop();
        return kGeneralFailure;
    }
    *source = encoder;
    return OK;
}

}  // namespace velotra
