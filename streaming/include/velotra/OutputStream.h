// The send side of one media stream: microphone input -> AMR or AMR-WB
// encoder -> RtpWriter for audio; camera source (NewCameraSourceT) ->
// H.264 or H.263 encoder -> RtpWriter for video. The encoding parameters
// come from the stream's negotiated send payload, clipped to the
// platform's encoder profiles. The owning stream serialises every call.
#ifndef VELOTRA_OUTPUTSTREAM_H
#define VELOTRA_OUTPUTSTREAM_H

#include <camera/Camera.h>
#include <gui/IGraphicBufferProducer.h>
#include <media/stagefright/MediaSource.h>
#include <media/stagefright/MetaData.h>
#include <media/stagefright/foundation/AMessage.h>
#include <utils/RefBase.h>
#include <velotra/MediaDescription.h>
#include <velotra/MediaFormat.h>
#include <velotra/NewCameraSourceT.h>
#include <velotra/RtpWriter.h>
#include <velotra/StreamAdapter.h>

#include <cstdint>
#include <sys/types.h>

namespace android {
class IOMX;
class MediaProfiles;
}  // namespace android

namespace velotra {

// What the send side needs from around it: the encoders, the media
// configuration key 1103, the camera information and the video-phone
// object, the encoder profiles and the battery statistics. The default
// one (defaultOutputStreamHost) uses the process's own: the codec factory
// and omxCodecT, the media manager, CameraBase, IMSVideoPhoneClient,
// MediaProfiles::getInstance() and the "media.player" service (whose
// absence ends the process). Tests script their own.
class OutputStreamHost {
public:
    virtual ~OutputStreamHost() = default;
    // The engine's codec for the payload (encoder true: AMR, AMR-WB, H.264).
    virtual android::sp<android::MediaSource> createFactoryEncoder(uint32_t payloadId, MediaFormatType type,
                                                                   const android::sp<android::MediaSource> &source,
                                                                   const MediaDescriptionRef &desc,
                                                                   const android::sp<android::AMessage> &notify);
    // An OMX encoder over a connected interface.
    virtual android::sp<android::MediaSource> createOmxEncoder(const android::sp<android::IOMX> &omx,
                                                               const android::sp<android::MetaData> &meta,
                                                               const android::sp<android::MediaSource> &source,
                                                               uint32_t flags);
    // The microphone input of the payload.
    virtual android::sp<android::MediaSource> createAudioInput(uint32_t payloadId, MediaFormatType type,
                                                               const MediaDescriptionRef &desc,
                                                               const android::sp<android::AMessage> &notify,
                                                               StreamID id);
    // Value of media configuration key 1103.
    virtual int32_t omxEncoderConfig();
    // The camera id set on the video-phone object, and the device orientation.
    virtual int32_t videoPhoneCameraId();
    virtual int32_t deviceOrientation();
    // IMSVideoPhoneClient::setValue.
    virtual void setVideoPhoneValue(int key, int32_t first, int32_t second);
    virtual android::status_t getCameraInfo(int cameraId, android::CameraInfo *info);
    virtual android::MediaProfiles *encoderProfiles();
    // The calling uid of the current binder call.
    virtual uid_t callingUid();
    virtual void addBatteryData(uint32_t flags);
};

OutputStreamHost *defaultOutputStreamHost();

class OutputStream : public android::RefBase {
public:
    // Source ids of the battery flags and the encoder profiles.
    enum : int32_t {
        kAudioSourceNone = 11,
        kAudioSourceVoiceCall = 7,
        kVideoSourceNone = 3,
        kVideoSourceCamera = 1,
    };
    enum : uint32_t { kBatteryAudio = 1, kBatteryVideo = 2, kBatteryStarted = 4 };

    OutputStream(uint32_t payloadId, MediaFormatType type, const StreamAdapterRef &adapter,
                 const MediaDescriptionRef &desc, const android::sp<android::AMessage> &notify, StreamID id,
                 OutputStreamHost *host = nullptr);

    virtual android::status_t start();
    virtual android::status_t pause();
    virtual android::status_t resume();
    virtual android::status_t stop();
    virtual android::status_t close();
    virtual android::status_t setCamera(const android::sp<android::ICamera> &camera,
                                        const android::sp<android::ICameraRecordingProxy> &proxy);
    virtual android::status_t setPreviewSurfaceTexture(const android::sp<android::IGraphicBufferProducer> &surface);
    virtual android::status_t init();
    virtual android::status_t prepare();

    android::status_t reset();
    void upDateDeviceOrient(int orientation);

    // Encoding parameters (configMediaParameters and the capability clips).
    android::status_t configMediaParameters();
    android::status_t checkVideoEncoderCapabilities();
    android::status_t checkAudioEncoderCapabilities();

    // State, for the owning stream and tests.
    struct Parameters {
        int32_t sampleRate, audioChannels, audioBitRate, audioSourceId, audioEncoderId;
        int32_t videoSourceId, videoEncoderId, videoWidth, videoHeight, frameRate, videoBitRate;
        int32_t videoEncoderProfile, videoEncoderLevel, keyFrameInterval, audioTimeScale;
    };
    Parameters parameters() const;
    bool started() const { return mStarted; }
    bool omxEncoder() const { return mOmxEncoder; }
    int64_t lastTimeUs() const { return mLastTimeUs; }
    android::sp<NewCameraSourceT> cameraSource() const;
    android::sp<android::MediaSource> encoder() const { return mEncoder; }
    android::sp<android::MetaData> encoderFormat() const { return mEncoderFormat; }
    RtpWriterRef writer() const { return mWriter; }
    int32_t cameraFacing() const { return mCameraFacing; }
    int32_t cameraOrientation() const { return mCameraOrientation; }

protected:
    ~OutputStream() override;

private:
    const char *tag() const { return mIsAudio ? "IMSAUDIO" : "IMSVIDEO"; }
    android::status_t startRTPRecording();
    android::status_t createAudioSource(android::sp<android::MediaSource> *encoder);
    android::status_t setupMediaSource(android::sp<NewCameraSourceT> *source);
    android::status_t setupCameraSource(android::sp<NewCameraSourceT> *source);
    android::status_t setupVideoEncoder(const android::sp<android::MediaSource> &source, int32_t bitRate,
                                        android::sp<android::MediaSource> *encoder);
    void updateCVOInfo();
    void reportBattery(bool started);

    void clipVideoBitRate();
    void clipVideoFrameRate();
    void clipVideoFrameWidth();
    void clipVideoFrameHeight();
    void clipAudioBitRate();
    void clipAudioSampleRate();
    void clipNumberOfAudioChannels();
    void setDefaultProfileIfNecessary();

    uint32_t mPayloadId;
    MediaFormatType mFormatType;
    bool mIsAudio;
    StreamAdapterRef mAdapter;
    MediaDescriptionRef mMediaDesc;
    android::sp<android::AMessage> mNotify;
    StreamID mStreamId;
    OutputStreamHost *mHost;
    bool mStarted = false;
    int32_t mAudioSourceId = kAudioSourceNone;
    int32_t mVideoSourceId = kVideoSourceNone;
    int32_t mAudioEncoderId = 1;
    int32_t mVideoEncoderId = 1;
    android::sp<android::ICamera> mCamera;
    android::sp<android::ICameraRecordingProxy> mCameraProxy;
    android::sp<android::IGraphicBufferProducer> mPreviewSurface;
    int32_t mCameraId = 0;
    FormatParameterRef mFormatPara;
    android::sp<AudioAMRFormatParameter> mAMRFormatPara;
    android::sp<VideoH263FormatParameter> mH263FormatPara;
    android::sp<VideoH264FormatParameter> mH264FormatPara;
    RtpWriterRef mWriter;
    android::sp<android::MediaSource> mEncoder;
    android::sp<android::MetaData> mEncoderFormat;
    android::MediaProfiles *mEncoderProfiles = nullptr;
    int32_t mVideoWidth = 176;
    int32_t mVideoHeight = 144;
    int32_t mFrameRate = -1;
    int32_t mVideoBitRate = 0;
    int32_t mAudioBitRate = 12200;
    int32_t mAudioChannels = 1;
    int32_t mSampleRate = 8000;
    bool mIsMetaDataStoredInVideoBuffers = false;
    int32_t mIFramesIntervalSec = 1;
    int32_t mVideoEncoderProfile = -1;
    int32_t mVideoEncoderLevel = -1;
    int32_t mAudioTimeScale = 20000;
    int32_t mCameraFacing = 0;
    int32_t mCameraOrientation = 0;
    bool mOmxEncoder = false;
    android::sp<NewCameraSourceT> mCameraSource;
    int64_t mLastTimeUs = 0;
};

typedef android::sp<OutputStream> OutputStreamRef;

}  // namespace velotra

#endif
