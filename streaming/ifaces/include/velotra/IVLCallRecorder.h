// Call recorder interface.
#ifndef VELOTRA_IVLCALLRECORDER_H
#define VELOTRA_IVLCALLRECORDER_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <velotra/Export.h>

namespace velotra {

class VELOTRA_EXPORT IVLCallRecorder : public android::IInterface {
public:
    DECLARE_META_INTERFACE(VLCallRecorder)
    enum { ADD_AUDIO = 1, START_RECORDING = 2, STOP_RECORDING = 3, RELEASE = 4 };
    virtual void addAudio() = 0;
    virtual int startRecording(int fd) = 0;
    virtual void stopRecording() = 0;
    virtual void release() = 0;
};

class VELOTRA_EXPORT BpVLCallRecorder : public android::BpInterface<IVLCallRecorder> {
public:
    explicit BpVLCallRecorder(const android::sp<android::IBinder> &impl);
    void addAudio() override;
    int startRecording(int fd) override;
    void stopRecording() override;
    void release() override;
};

class VELOTRA_EXPORT BnVLCallRecorder : public android::BnInterface<IVLCallRecorder> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
