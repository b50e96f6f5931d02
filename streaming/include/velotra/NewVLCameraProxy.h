// The engine's one way to the platform camera for video calls: a camera
// an application opened and handed over with its recording proxy (hot),
// or one connected here by id (cold). Checks the camera's format, size
// and frame rate, builds the raw-video format the encoder sees, starts
// and stops recording and gives frames back. One per process
// (SingletonT); releaseCamera gives the camera back and leaves the object
// ready for the next initialisation, so users never see it freed.
#ifndef VELOTRA_NEWVLCAMERAPROXY_H
#define VELOTRA_NEWVLCAMERAPROXY_H

#include <camera/Camera.h>
#include <media/stagefright/MetaData.h>
#include <utils/Mutex.h>
#include <utils/String16.h>

#include <sys/types.h>

namespace velotra {

class NewVLCameraProxy {
public:
    enum { kFlagHotCamera = 0x2 };

    NewVLCameraProxy();
    virtual ~NewVLCameraProxy();

    // videoSize -1x-1 and frameRate -1 keep the camera's own.
    android::status_t initWithCameraAccess(const android::sp<android::ICamera> &camera,
                                           const android::sp<android::ICameraRecordingProxy> &proxy,
                                           int32_t cameraId, const android::String16 &clientName,
                                           uid_t clientUid, android::Size videoSize, int32_t frameRate,
                                           bool storeMetaDataInVideoBuffers,
                                           const android::sp<android::IGraphicBufferProducer> &surface);
    bool initCheck();
    android::sp<android::MetaData> getFormat();
    android::sp<android::ICameraRecordingProxy> getCameraProxy();
    bool isMetaDataStoredInVideoBuffers();
    bool isHotCamera();

    // Frames go to the listener: through the recording proxy of a hot
    // camera, through the camera's own recording listener for a cold one.
    android::status_t startCameraRecording(int32_t bufferCount,
                                           const android::sp<android::ICameraRecordingProxyListener> &listener);
    android::status_t stopCameraRecording();
    void releaseRecordingFrame(const android::sp<android::IMemory> &frame);
    // Gives the camera back; the object is then uninitialised.
    void releaseCamera();

    // Encoder colour format of a camera frame format, -22 when unknown.
    static android::status_t colorFormatOf(const char *frameFormat, int32_t *colorFormat);

private:
    class DeathNotifier : public android::IBinder::DeathRecipient {
    public:
        void binderDied(const android::wp<android::IBinder> &who) override;
    };

    android::status_t isCameraAvailable(const android::sp<android::ICamera> &camera,
                                        const android::sp<android::ICameraRecordingProxy> &proxy,
                                        int32_t cameraId, const android::String16 &clientName, uid_t clientUid);
    android::status_t configureCamera(android::CameraParameters *params, int32_t width, int32_t height,
                                      int32_t frameRate);
    android::status_t checkVideoSize(const android::CameraParameters &params, int32_t width, int32_t height);
    android::status_t checkFrameRate(const android::CameraParameters &params, int32_t frameRate);
    void releaseCameraLocked();

    android::Mutex mLock;
    android::sp<android::Camera> mCamera;
    android::sp<android::ICameraRecordingProxy> mCameraRecordingProxy;
    android::sp<DeathNotifier> mDeathNotifier;
    bool mIsMetaDataStoredInVideoBuffers = false;
    uint32_t mCameraFlags = 0;
    int32_t mVideoWidth = -1, mVideoHeight = -1;
    int32_t mVideoFrameRate = -1;
    int32_t mColorFormat = 0;
    android::sp<android::MetaData> mMeta;
    bool mInitCheck = false;
    bool mStarted = false;
};

}  // namespace velotra

#endif
