// Media manager interface: capabilities, configuration, DTMF outside a
// session, the CP mode's interface and bearer information, sessions.
#ifndef VELOTRA_IMEDIAMANAGER_H
#define VELOTRA_IMEDIAMANAGER_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <utils/String8.h>
#include <velotra/Export.h>
#include <velotra/IMediaSession.h>
#include <velotra/MediaManagerTypes.h>

namespace velotra {

class VELOTRA_EXPORT IMediaManager : public android::IInterface {
public:
    DECLARE_META_INTERFACE(MediaManager)
    enum {
        GET_CAPABILITY = 1,
        GET_CODEC_CAPABILITY = 2,
        GET_CONFIG = 3,
        SET_CONFIG = 4,
        GET_MEDIA_CONFIG = 5,
        SET_MEDIA_CONFIG = 6,
        SEND_DTMF = 7,
        RELEASE = 8,
        GET_MEDIA_SESSION = 9,
        SET_VOLTE_ADDRESS = 10,
        ENABLE_VOLTE = 11,
        UNIT_TEST = 12,
        SET_INTERFACE_INFO = 13,
        ADD_BEARER_ID = 14,
        REMOVE_BEARER_ID = 15,
        SET_CONFIG_COMMON_INTERFACE = 16,
    };
    // Getters: value is sent and received; records, when the server has
    // any, land in data from position 0.
    virtual int32_t GetCapability(Media_Capability_t id, uint32_t *value, android::Parcel *data) = 0;
    virtual int32_t GetCodecCapability(const char *name, uint32_t *value, android::Parcel *data) = 0;
    virtual int32_t GetConfig(Media_Config_t id, uint32_t *value, android::Parcel *data) = 0;
    virtual int32_t SetConfig(Media_Config_t id, uint32_t value, const android::Parcel &data) = 0;
    virtual int32_t SendDTMF(const Media_DTMFData_t *request) = 0;
    virtual int32_t SetMediaConfig(int32_t key, int32_t value) = 0;
    virtual int32_t GetMediaConfig(int32_t key) = 0;
    virtual void release() = 0;
    virtual android::sp<IMediaSession> getMediaSession(bool isAudio) = 0;
    virtual int32_t SetVoLTEAddress(const char *address) = 0;
    virtual int32_t EnableVoLTE(bool enable) = 0;
    virtual int32_t UnitTest(const android::String8 &text, int32_t value) = 0;
    virtual int32_t SetInterfaceInfo(const InterfaceInfo_ &info) = 0;
    virtual int32_t AddBearerId(int32_t bearerId) = 0;
    virtual int32_t RemoveBearerId(int32_t bearerId) = 0;
    virtual int32_t SetConfigCommonInterface(uint32_t key, const android::Parcel &data) = 0;
};

class VELOTRA_EXPORT BpMediaManager : public android::BpInterface<IMediaManager> {
public:
    explicit BpMediaManager(const android::sp<android::IBinder> &impl);
    int32_t GetCapability(Media_Capability_t id, uint32_t *value, android::Parcel *data) override;
    int32_t GetCodecCapability(const char *name, uint32_t *value, android::Parcel *data) override;
    int32_t GetConfig(Media_Config_t id, uint32_t *value, android::Parcel *data) override;
    int32_t SetConfig(Media_Config_t id, uint32_t value, const android::Parcel &data) override;
    int32_t SendDTMF(const Media_DTMFData_t *request) override;
    int32_t SetMediaConfig(int32_t key, int32_t value) override;
    int32_t GetMediaConfig(int32_t key) override;
    void release() override;
    android::sp<IMediaSession> getMediaSession(bool isAudio) override;
    int32_t SetVoLTEAddress(const char *address) override;
    int32_t EnableVoLTE(bool enable) override;
    int32_t UnitTest(const android::String8 &text, int32_t value) override;
    int32_t SetInterfaceInfo(const InterfaceInfo_ &info) override;
    int32_t AddBearerId(int32_t bearerId) override;
    int32_t RemoveBearerId(int32_t bearerId) override;
    int32_t SetConfigCommonInterface(uint32_t key, const android::Parcel &data) override;

private:
    // Codes 1..3: the value word and the block after it.
    void getValueAndBlock(uint32_t code, int32_t id, const char *name, uint32_t *value,
                          android::Parcel *data);
    int32_t statusCall(uint32_t code, const android::Parcel &request);
};

class VELOTRA_EXPORT BnMediaManager : public android::BnInterface<IMediaManager> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
