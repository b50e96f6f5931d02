// The client side of a camera, and synthetic cameras behind it: each
// delivers recording frames in shared memory at its preview frame rate.
#ifndef CAMERA_CAMERA_H
#define CAMERA_CAMERA_H

#include <binder/MemoryDealer.h>
#include <camera/ICamera.h>
#include <utils/Mutex.h>
#include <utils/String16.h>

#include <string>
#include <thread>
#include <vector>

namespace android {

class CAMERA_API CameraBase {
public:
    // BAD_VALUE for an unknown id or a null info.
    static status_t getCameraInfo(int cameraId, CameraInfo *info);
    static int getNumberOfCameras();
};

class CAMERA_API Camera : public RefBase, public CameraBase {
public:
    // Null for a null camera.
    static sp<Camera> create(const sp<ICamera> &camera);
    // Null for an unknown id.
    static sp<Camera> connect(int cameraId, const String16 &clientName, int clientUid);

    sp<ICamera> remote() const { return mCamera; }
    void disconnect();
    status_t lock();
    status_t unlock();
    status_t setParameters(const String8 &params);
    String8 getParameters() const;
    status_t sendCommand(int32_t cmd, int32_t arg1, int32_t arg2);
    status_t setPreviewTarget(const sp<IGraphicBufferProducer> &producer);
    status_t storeMetaDataInBuffers(bool enabled);
    status_t startPreview();
    void stopPreview();
    // Recording delivers to the listener set here.
    void setRecordingProxyListener(const sp<ICameraRecordingProxyListener> &listener);
    status_t startRecording();
    void stopRecording();
    void releaseRecordingFrame(const sp<IMemory> &mem);

protected:
    ~Camera() override = default;

private:
    explicit Camera(const sp<ICamera> &c) : mCamera(c) {}
    sp<ICamera> mCamera;
    Mutex mLock;
    sp<ICameraRecordingProxyListener> mListener;
};

struct SyntheticCameraConfig {
    int id = 0;
    int facing = 0;
    int orientation = 0;
    std::string videoSizes;    // "640x480,176x144"; empty: no video-size list
    std::string previewSizes;  // empty: the video sizes
    std::string frameRates;    // "15,30"; empty: no supported-rate key
    std::string frameFormat = CameraParameters::PIXEL_FORMAT_YUV420SP;
    // When set, every recorded frame of this many bytes is this image;
    // otherwise frames are grey with a counting first byte.
    std::vector<uint8_t> image;
};

// A camera without hardware: takes parameters as a camera does (a size
// or rate outside its lists is refused with BAD_VALUE) and records
// yuv420 frames whose first byte counts them, or its configured image.
class CAMERA_API SyntheticCamera : public BnCamera {
public:
    explicit SyntheticCamera(const SyntheticCameraConfig &cfg);

    // Registers a camera for connect and getCameraInfo (replacing one of
    // the same id); false for a negative id.
    static bool add(const SyntheticCameraConfig &cfg);
    static sp<SyntheticCamera> find(int id);
    static void removeAll();

    void disconnect() override;
    status_t lock() override;
    status_t unlock() override;
    status_t setParameters(const String8 &params) override;
    String8 getParameters() const override;
    status_t sendCommand(int32_t cmd, int32_t arg1, int32_t arg2) override;
    status_t startPreview() override;
    void stopPreview() override;
    status_t storeMetaDataInBuffers(bool enabled) override;
    status_t setPreviewTarget(const sp<IGraphicBufferProducer> &producer) override;
    status_t startRecording(const sp<ICameraRecordingProxyListener> &listener) override;
    void stopRecording() override;
    void releaseRecordingFrame(const sp<IMemory> &mem) override;
    sp<ICameraRecordingProxy> getRecordingProxy() override;

    const SyntheticCameraConfig &config() const { return mCfg; }
    // Test hooks and counters.
    void refuseParameters(bool refuse);
    int setParametersCalls();
    int framesDelivered();
    int framesReturned();
    int bufferCount();
    bool locked();
    bool previewing();
    bool recording();
    sp<IGraphicBufferProducer> previewTarget();

protected:
    ~SyntheticCamera() override;

private:
    void run();
    void stopThread();

    const SyntheticCameraConfig mCfg;
    mutable Mutex mLock;
    Condition mWake;
    CameraParameters mParams;
    bool mLocked = false, mPreview = false, mRecording = false, mRefuse = false, mQuit = false;
    int mSetCalls = 0, mDelivered = 0, mReturned = 0, mBufferCount = 4;
    sp<ICameraRecordingProxyListener> mListener;
    sp<IGraphicBufferProducer> mTarget;
    sp<MemoryDealer> mDealer;
    std::vector<sp<IMemory>> mOut;  // frames with the listener
    std::thread mThread;
};

}  // namespace android

#endif
