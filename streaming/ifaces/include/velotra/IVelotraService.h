// Entry interface of the registered "Velotra.Media" object.
#ifndef VELOTRA_IVELOTRASERVICE_H
#define VELOTRA_IVELOTRASERVICE_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <velotra/Export.h>
#include <velotra/IIMSVideoPhone.h>
#include <velotra/IMediaManager.h>
#include <velotra/IVLCallRecorder.h>

namespace velotra {

class VELOTRA_EXPORT IVelotraService : public android::IInterface {
public:
    DECLARE_META_INTERFACE(VelotraService)
    enum { GET_CALL_RECORDER = 2, GET_VELOTRA_MANAGER = 3, GET_IMS_VIDEO_PHONE = 4 };
    virtual android::sp<IVLCallRecorder> getCallRecorder(bool isAudio) = 0;
    virtual android::sp<IMediaManager> getVelotraManager(bool isCPMode) = 0;
    virtual android::sp<IIMSVideoPhone> getIMSVideoPhone() = 0;
};

class VELOTRA_EXPORT BpVelotraService : public android::BpInterface<IVelotraService> {
public:
    explicit BpVelotraService(const android::sp<android::IBinder> &impl);
    android::sp<IVLCallRecorder> getCallRecorder(bool isAudio) override;
    android::sp<IMediaManager> getVelotraManager(bool isCPMode) override;
    android::sp<IIMSVideoPhone> getIMSVideoPhone() override;
};

class VELOTRA_EXPORT BnVelotraService : public android::BnInterface<IVelotraService> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
