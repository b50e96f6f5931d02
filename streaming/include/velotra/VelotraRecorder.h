// The engine's media recorder: settings and the parameter language, the
// clipping against the media profiles, the dump, and the run that builds
// a writer (MPEG-4 family, AMR, ADTS, RTP or MPEG-2 TS) over encoders
// fed by the engine's audio input. One caller at a time.
#ifndef VELOTRA_VELOTRARECORDER_H
#define VELOTRA_VELOTRARECORDER_H

#include <camera/ICamera.h>
#include <gui/IGraphicBufferProducer.h>
#include <media/MediaProfiles.h>
#include <media/stagefright/CameraSource.h>
#include <media/stagefright/SurfaceMediaSource.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MediaWriter.h>
#include <media/stagefright/MetaData.h>
#include <utils/String16.h>
#include <utils/String8.h>
#include <velotra/Export.h>

#include <cstdint>
#include <vector>

namespace velotra {

class VelotraRecorder {
public:
    VelotraRecorder();
    virtual ~VelotraRecorder();

    virtual android::status_t init();
    virtual android::status_t setAudioSource(int as);
    virtual android::status_t setVideoSource(int vs);
    virtual android::status_t setOutputFormat(int of);
    virtual android::status_t setAudioEncoder(int ae);
    virtual android::status_t setVideoEncoder(int ve);
    virtual android::status_t setVideoSize(int width, int height);
    virtual android::status_t setVideoFrameRate(int frames_per_second);
    virtual android::status_t setCamera(const android::sp<android::ICamera> &camera,
                                        const android::sp<android::ICameraRecordingProxy> &proxy);
    virtual android::status_t setPreviewSurface(const android::sp<android::IGraphicBufferProducer> &surface);
    virtual android::status_t setOutputFile(const char *path);
    virtual android::status_t setOutputFile(int fd, int64_t offset, int64_t length);
    virtual android::status_t setParameters(const android::String8 &params);
    virtual android::status_t setListener(const android::sp<android::MediaWriterListener> &listener);
    virtual android::status_t setClientName(const android::String16 &clientName);
    virtual android::status_t prepare();
    virtual android::status_t start();
    virtual android::status_t pause();
    virtual android::status_t resume();
    virtual android::status_t stop();
    virtual android::status_t close();
    virtual android::status_t reset();
    virtual android::status_t getMaxAmplitude(int *max);
    virtual android::status_t dump(int fd, const std::vector<android::String16> &args) const;
    virtual android::sp<android::IGraphicBufferProducer> querySurfaceMediaSource() const;

    // Usage reports made so far (the bit sets handed to the media player
    // service), and the writer of the run (tests).
    const std::vector<uint32_t> &usageReports() const { return mUsageReports; }
    android::sp<android::MediaWriter> writer() const { return mWriter; }
    int outputFd() const { return mOutputFd; }

private:
    android::status_t setParameter(const android::String8 &key, const android::String8 &value);
    android::status_t setParamAudioEncodingBitRate(int32_t bitRate);
    android::status_t setParamAudioNumberOfChannels(int32_t channels);
    android::status_t setParamAudioSamplingRate(int32_t sampleRate);
    android::status_t setParamAudioTimeScale(int32_t timeScale);
    android::status_t setParamTimeLapseEnable(int32_t timeLapseEnable);
    android::status_t setParamTimeBetweenTimeLapseFrameCapture(int64_t timeUs);
    android::status_t setParamVideoEncodingBitRate(int32_t bitRate);
    android::status_t setParamVideoIFramesInterval(int32_t seconds);
    android::status_t setParamVideoEncoderProfile(int32_t profile);
    android::status_t setParamVideoEncoderLevel(int32_t level);
    android::status_t setParamVideoCameraId(int32_t cameraId);
    android::status_t setParamVideoTimeScale(int32_t timeScale);
    android::status_t setParamVideoRotation(int32_t degrees);
    android::status_t setParamTrackTimeStatus(int64_t timeDurationUs);
    android::status_t setParamInterleaveDuration(int32_t durationUs);
    android::status_t setParam64BitFileOffset(bool use64BitFileOffset);
    android::status_t setParamMaxFileDurationUs(int64_t timeUs);
    android::status_t setParamMaxFileSizeBytes(int64_t bytes);
    android::status_t setParamMovieTimeScale(int32_t timeScale);
    android::status_t setParamGeoDataLongitude(int64_t longitudex10000);
    android::status_t setParamGeoDataLatitude(int64_t latitudex10000);

    android::status_t checkAudioEncoderCapabilities();
    android::status_t checkVideoEncoderCapabilities();
    void setDefaultProfileIfNecessary();

    android::status_t startMPEG4Recording();
    android::status_t startAMRRecording();
    android::status_t startAACRecording();
    android::status_t startRawAudioRecording();
    android::status_t startRTPRecording();
    android::status_t startMPEG2TSRecording();
    android::status_t setupMPEG4Recording(int outputFd, int32_t videoBitRate, int32_t *totalBitRate,
                                          android::sp<android::MediaWriter> *mediaWriter);
    void setupMPEG4MetaData(int64_t startTimeUs, int32_t totalBitRate, android::sp<android::MetaData> *meta);
    android::status_t setupAudioEncoder(const android::sp<android::MediaWriter> &writer);
    android::sp<android::MediaSource> createAudioSource();
    android::status_t setupMediaSource(android::sp<android::MediaSource> *mediaSource);
    android::status_t setupCameraSource(android::sp<android::CameraSource> *cameraSource);
    android::status_t setupSurfaceMediaSource();
    android::status_t setupVideoEncoder(const android::sp<android::MediaSource> &cameraSource, int32_t videoBitRate,
                                        android::sp<android::MediaSource> *source);
    void addBatteryData(uint32_t params);
    uint32_t usageSources() const;

    android::sp<android::ICamera> mCamera;
    android::sp<android::ICameraRecordingProxy> mCameraProxy;
    android::sp<android::IGraphicBufferProducer> mPreviewSurface;
    android::sp<android::MediaWriterListener> mListener;
    android::String16 mClientName;
    uint32_t mClientUid = 0;
    android::sp<android::MediaWriter> mWriter;
    int mOutputFd = -1;
    android::sp<android::MediaSource> mAudioSourceNode;

    // The constructor's reset runs stop first: every field has a value
    // before it.
    int mAudioSource = 11, mVideoSource = 3, mOutputFormat = 1, mAudioEncoder = 1, mVideoEncoder = 1;
    bool mUse64BitFileOffset = false;
    int32_t mVideoWidth = 176, mVideoHeight = 144, mFrameRate = -1, mVideoBitRate = 192000, mAudioBitRate = 12200;
    int32_t mAudioChannels = 1, mSampleRate = 8000;
    int32_t mInterleaveDurationUs = 0, mIFramesIntervalSec = 1, mCameraId = 0, mVideoEncoderProfile = -1;
    int32_t mVideoEncoderLevel = -1;
    int32_t mMovieTimeScale = -1, mVideoTimeScale = -1, mAudioTimeScale = -1;
    int64_t mMaxFileSizeBytes = 0, mMaxFileDurationUs = 0, mTrackEveryTimeDurationUs = 0;
    int32_t mRotationDegrees = 0, mLatitudex10000 = -3600000, mLongitudex10000 = -3600000, mStartTimeOffsetMs = -1;
    bool mTimeLapseEnabled = false;
    int64_t mTimeBetweenTimeLapseFrameCaptureUs = -1;
    android::sp<android::CameraSourceTimeLapse> mCameraSourceTimeLapse;
    bool mIsMetaDataStoredInVideoBuffers = false;
    android::MediaProfiles *mEncoderProfiles = nullptr;
    bool mStarted = false;
    android::sp<android::SurfaceMediaSource> mSurfaceMediaSource;
    std::vector<uint32_t> mUsageReports;
};

}  // namespace velotra

#endif
