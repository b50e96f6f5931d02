// IMS video-phone interface: surfaces and cameras registered by the
// video-call application under tokens, values and the event callback.
#ifndef VELOTRA_IIMSVIDEOPHONE_H
#define VELOTRA_IIMSVIDEOPHONE_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <camera/ICamera.h>
#include <gui/IGraphicBufferProducer.h>
#include <velotra/Export.h>
#include <velotra/IVTNotify.h>

namespace velotra {

class VELOTRA_EXPORT IIMSVideoPhone : public android::IInterface {
public:
    DECLARE_META_INTERFACE(IMSVideoPhone)
    enum {
        SET_SURFACE = 1,
        SET_CAMERA,
        RELEASE_ALL_SURFACE,
        RELEASE_SURFACE_FROM_TOKEN,
        RELEASE_CAMERA_FROM_TOKEN,
        SET_DEVICE_ORIENTATION,
        GET_VALUE,
        SET_LISTENER,
        SET_COMMONINTERFACE,
        GET_COMMONINTERFACE,
    };
    virtual android::status_t addSurface(bool local, const android::sp<android::IGraphicBufferProducer> &surface,
                                         intptr_t *token) = 0;
    virtual android::status_t setCamera(const android::sp<android::ICamera> &camera,
                                        const android::sp<android::ICameraRecordingProxy> &proxy,
                                        intptr_t *token) = 0;
    virtual android::status_t releaseALLSurface() = 0;
    virtual android::status_t releaseSurfaceFromToken(int token) = 0;
    virtual android::status_t releaseCameraFromToken(int token) = 0;
    virtual android::status_t setDeviceOrientation(int orientation) = 0;
    virtual android::status_t getValue(int key, int32_t *value) = 0;
    virtual android::status_t setCallback(const android::sp<IVTNotify> &callback) = 0;
    virtual android::status_t SetConfigCommonInterface(uint32_t key, android::Parcel &parcel) = 0;
    virtual android::status_t GetConfigCommonInterface(uint32_t key, android::Parcel *parcel) = 0;
};

class VELOTRA_EXPORT BpIMSVideoPhone : public android::BpInterface<IIMSVideoPhone> {
public:
    explicit BpIMSVideoPhone(const android::sp<android::IBinder> &impl);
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
};

// Refuses every call of a caller that is not admitted (as for a wrong
// interface token).
class VELOTRA_EXPORT BnIIMSVideoPhone : public android::BnInterface<IIMSVideoPhone> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
