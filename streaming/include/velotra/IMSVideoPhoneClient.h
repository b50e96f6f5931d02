// The service's one video-phone object: surfaces and cameras registered
// by the video-call application under tokens, taken and given back by
// the media streams; events to the application's callback. Changes that
// matter to running streams go out as the media manager's configuration
// broadcast (keys 1003..1007), always with this object's lock released.
#ifndef VELOTRA_IMSVIDEOPHONECLIENT_H
#define VELOTRA_IMSVIDEOPHONECLIENT_H

#include <utils/Mutex.h>
#include <velotra/IIMSVideoPhone.h>

#include <atomic>
#include <vector>

namespace velotra {

struct VTSurfaceItem_ {
    android::sp<android::IGraphicBufferProducer> surface;
    intptr_t token = 0;
    bool used = false;
    bool releasePending = false;
    bool local = false;
};

struct VTCameraItem_ {
    android::sp<android::ICamera> camera;
    android::sp<android::ICameraRecordingProxy> cameraProxy;
    intptr_t token = 0;
    bool used = false;
    bool releasePending = false;
};
typedef VTCameraItem_ VTCameraItem;

class IMSVideoPhoneClient : public BnIIMSVideoPhone {
public:
    enum {
        kPARAM_READY_EVT = 1,
        kVALUE4_EVT = 5,
        kVALUE56_EVT = 6,
        kCAMERA_RELEASED_EVT = 7,
        kCHANGE_CAMERA_SIZE = 8,
    };
    // A camera release waiting for a stream gives up after this long.
    static constexpr int64_t kCameraReleaseTimeoutNs = 5000000000LL;

    IMSVideoPhoneClient();
    // The process's instance (SingletonT), created on first use, never freed.
    static IMSVideoPhoneClient *instance();

    android::status_t addSurface(bool local, const android::sp<android::IGraphicBufferProducer> &surface,
                                 intptr_t *token) override;
    android::status_t setCamera(const android::sp<android::ICamera> &camera,
                                const android::sp<android::ICameraRecordingProxy> &proxy, intptr_t *token) override;
    android::status_t releaseALLSurface() override;
    android::status_t releaseSurfaceFromToken(int token) override;
    android::status_t releaseCameraFromToken(int token) override;
    android::status_t setDeviceOrientation(int orientation) override;
    android::status_t getValue(int key, int32_t *value) override;
    android::status_t setCallback(const android::sp<IVTNotify> &callback) override;
    android::status_t SetConfigCommonInterface(uint32_t key, android::Parcel &parcel) override;
    android::status_t GetConfigCommonInterface(uint32_t key, android::Parcel *parcel) override;

    // The media streams' side.
    android::sp<android::IGraphicBufferProducer> getSurfaceFromToken(bool local, intptr_t token);
    bool restoreSurfaceFromToken(bool local, intptr_t token);
    android::status_t getCameraItemFromToken(intptr_t token, VTCameraItem *item);
    bool restoreCameraFromToken(intptr_t token);
    android::status_t setValue(int key, int32_t first, int32_t second);
    int32_t getDeviceOrientation();
    android::sp<IVTNotify> getCallback();
    int32_t getCameraId();

    // For tests: registered items; an observer of each broadcast (called
    // just before it goes to the media manager).
    size_t surfaceCount();
    size_t cameraCount();
    static void setBroadcastObserver(void (*observer)(int key, int32_t value));

protected:
    ~IMSVideoPhoneClient() override;

private:
    intptr_t newTokenLocked();
    static void broadcast(int key, int32_t value);
    static void send(const android::sp<IVTNotify> &callback, int what);

    std::vector<VTSurfaceItem_> mSurfaces;
    std::vector<VTCameraItem_> mCameras;
    int32_t mDeviceOrientation = 0;
    android::sp<IVTNotify> mCallback;
    int32_t mValue1 = 0;
    int32_t mWidth = 0, mHeight = 0;
    int32_t mValue4 = 0, mValue5 = 0, mValue6 = 0;
    android::Mutex mLock;
    android::Condition mReleaseCond;
    int32_t mCameraId = 0;
    intptr_t mLastToken = 0;
};

}  // namespace velotra

#endif
