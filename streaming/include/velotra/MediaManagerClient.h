// The server object of IMediaManager, one per mode. In AP mode it calls
// the engine's MediaManager singleton; in CP mode it passes the calls on
// to the CP's manager through its forwarder.
#ifndef VELOTRA_MEDIAMANAGERCLIENT_H
#define VELOTRA_MEDIAMANAGERCLIENT_H

#include <utils/Mutex.h>
#include <velotra/IMediaManager.h>

namespace velotra {

class MediaManager;
class CPVLMediaManager;

class MediaManagerClient : public BnMediaManager {
public:
    explicit MediaManagerClient(bool isCPMode);
    ~MediaManagerClient() override;

    bool isCPMode() const { return mBCPMode; }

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
    // Null (and logged) when there is no engine manager to call.
    MediaManager *manager(const char *func);
    int32_t notSupported(const char *func);
    // The CP forwarder, created in CP mode only.
    CPVLMediaManager *cp() const { return mCPManager.get(); }

    android::Mutex mLock;
    MediaManager *mMediaManager = nullptr;
    android::sp<CPVLMediaManager> mCPManager;
    const bool mBCPMode;
};

}  // namespace velotra

#endif
