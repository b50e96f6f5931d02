/* CP-mode forwarders: the AP's manager, session and stream server objects
 * pass their calls on to the matching objects of the CP's media engine;
 * LoggerProxy writes the CP's log lines into this process's log. */
#ifndef VELOTRA_CPBINDER_CPVLMEDIA_H
#define VELOTRA_CPBINDER_CPVLMEDIA_H

#include <mutex>

#include <binder/Parcel.h>

#include "cpbinder/ICPMedia.h"

namespace velotra {

class CPVLMediaManager : public virtual android::RefBase {
public:
    /* Looks up the CP's "Velotra.Media" (retrying, several seconds when the
     * CP has none) and asks it for its manager; without one every operation
     * fails. */
    CPVLMediaManager();
    ~CPVLMediaManager() override;
    bool hasManager() const { return mManager != nullptr; }

    int32_t GetCapability(Media_Capability_t id, uint32_t *value, android::Parcel *out);
    int32_t GetConfig(Media_Config_t id, uint32_t *value, android::Parcel *out);
    int32_t SetConfig(Media_Config_t id, uint32_t value, const android::Parcel &data);
    int32_t SendDTMF(const Media_DTMFData_t *request);
    int32_t SetMediaConfig(int32_t key, int32_t value);
    int32_t GetMediaConfig(int32_t key);
    android::sp<ICPMediaSession> getMediaSession(bool isAudio);
    int32_t SetLoggerProxy(const android::sp<ICPLoggerProxy> &logger);
    int32_t SetVoLTEAddress(const char *address);
    int32_t EnableVoLTE(bool enable);
    int32_t UnitTest(const char *text, int32_t value);
    int32_t SetInterfaceInfo(const InterfaceInfo_ &info);
    int32_t AddBearerId(int32_t bearerId);
    int32_t RemoveBearerId(int32_t bearerId);
    int32_t SetConfigCommonInterface(uint32_t id, const android::Parcel &data);

private:
    std::mutex mLock;
    android::sp<ICPMediaManager> mManager;
};

class CPVLMediaStream;

class CPVLMediaSession : public virtual android::RefBase {
public:
    /* A session of the CP, found through a manager of its own. */
    explicit CPVLMediaSession(bool isAudio);
    ~CPVLMediaSession() override;
    bool hasSession() const { return mSession != nullptr; }

    android::sp<ICPMediaStream> getMediaStream(const android::String8 &remoteAddress) const;
    int32_t destoryMediaStream(const android::sp<CPVLMediaStream> &stream);
    uint16_t getRtpPort();
    int32_t setMute(bool a, bool b);
    bool getMute(bool a);
    int32_t SendDTMF(const Media_DTMFData_t *request);
    void setLocalAddr(const Media_TransportAddress_t &addr);

private:
    android::sp<ICPMediaSession> mSession;
};

class CPVLMediaStream : public virtual android::RefBase {
public:
    CPVLMediaStream(const android::sp<CPVLMediaSession> &session, const android::String8 &remoteAddress);
    ~CPVLMediaStream() override;
    bool hasStream() const { return mStream != nullptr; }

    int32_t SetStreamConfig(int32_t id, uint32_t value, const void *block, bool flag);
    int32_t GetStreamConfig(int32_t id, uint32_t *value, android::Parcel *out, bool flag);
    int32_t SetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t value, const void *block);
    int32_t GetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t *value,
                                 android::Parcel *out);
    int32_t SetDirection(int32_t direction);
    int32_t GetDirection(int32_t *direction);
    int32_t GetLocalPort(int32_t *port);
    int32_t setListener(const android::sp<ICPVLNotify> &listener);

private:
    std::mutex mLock;
    android::sp<ICPMediaStream> mStream;
};

/* The CP's log lines, written with the CP's priority and tag. */
class LoggerProxy : public BnCPLoggerProxy {
public:
    int32_t printProxy(int32_t priority, const char *tag, const char *text) override;
};

}  // namespace velotra

#endif
