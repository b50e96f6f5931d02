// The camera service's interfaces: a camera (ICamera), the recording
// proxy an application hands over with it (ICameraRecordingProxy) and
// the listener that receives recorded frames.
#ifndef CAMERA_ICAMERA_H
#define CAMERA_ICAMERA_H

#include <binder/IInterface.h>
#include <binder/IMemory.h>
#include <camera/CameraParameters.h>
#include <gui/IGraphicBufferProducer.h>
#include <utils/Timers.h>

namespace android {

enum { CAMERA_MSG_VIDEO_FRAME = 0x0020 };
enum { CAMERA_CMD_SET_VIDEO_BUFFER_COUNT = 10 };

class CAMERA_API ICameraRecordingProxyListener : public IInterface {
public:
    DECLARE_META_INTERFACE(CameraRecordingProxyListener)
    // One recorded frame; timestamp in ns.
    virtual void dataCallbackTimestamp(nsecs_t timestamp, int32_t msgType, const sp<IMemory> &data) = 0;
};

// Frames reach a remote listener one-way, their memory as a descriptor.
class CAMERA_API BnCameraRecordingProxyListener : public BnInterface<ICameraRecordingProxyListener> {
public:
    enum { DATA_CALLBACK_TIMESTAMP = IBinder::FIRST_CALL_TRANSACTION };
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
};

class CAMERA_API ICameraRecordingProxy : public IInterface {
public:
    DECLARE_META_INTERFACE(CameraRecordingProxy)
    virtual status_t startRecording(const sp<ICameraRecordingProxyListener> &listener) = 0;
    virtual void stopRecording() = 0;
    virtual void releaseRecordingFrame(const sp<IMemory> &mem) = 0;
};

class CAMERA_API BnCameraRecordingProxy : public BnInterface<ICameraRecordingProxy> {
public:
    enum { START_RECORDING = IBinder::FIRST_CALL_TRANSACTION, STOP_RECORDING, RELEASE_RECORDING_FRAME };
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
};

class CAMERA_API ICamera : public IInterface {
public:
    DECLARE_META_INTERFACE(Camera)
    enum {
        DISCONNECT = IBinder::FIRST_CALL_TRANSACTION,
        LOCK, UNLOCK, SET_PARAMETERS, GET_PARAMETERS, SEND_COMMAND, START_PREVIEW,
        STOP_PREVIEW, STORE_META_DATA, START_RECORDING, STOP_RECORDING, SET_PREVIEW_TARGET,
        RELEASE_RECORDING_FRAME,
    };
    virtual void disconnect() = 0;
    virtual status_t lock() = 0;
    virtual status_t unlock() = 0;
    virtual status_t setParameters(const String8 &params) = 0;
    virtual String8 getParameters() const = 0;
    virtual status_t sendCommand(int32_t cmd, int32_t arg1, int32_t arg2) = 0;
    virtual status_t startPreview() = 0;
    virtual void stopPreview() = 0;
    virtual status_t storeMetaDataInBuffers(bool enabled) = 0;
    virtual status_t setPreviewTarget(const sp<IGraphicBufferProducer> &producer) = 0;
    // Frames go to the listener until stopRecording.
    virtual status_t startRecording(const sp<ICameraRecordingProxyListener> &listener) = 0;
    virtual void stopRecording() = 0;
    virtual void releaseRecordingFrame(const sp<IMemory> &mem) = 0;
    // The camera's own recording proxy (over this camera); in process only.
    virtual sp<ICameraRecordingProxy> getRecordingProxy() = 0;
};

class CAMERA_API BnCamera : public BnInterface<ICamera> {
public:
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
};

// What the platform knows of a camera.
struct CameraInfo {
    int facing = 0;       // 0 back, 1 front
    int orientation = 0;  // degrees
};

}  // namespace android

#endif
