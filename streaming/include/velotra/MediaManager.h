// The engine's media configuration as the media path reads it, through
// SingletonT<MediaManager>. This is the configuration part of the
// control core's manager; the manager of the control core replaces it.
#ifndef VELOTRA_MEDIAMANAGER_H
#define VELOTRA_MEDIAMANAGER_H

#include <utils/Mutex.h>
#include <utils/RefBase.h>
#include <velotra/SingletonT.h>

#include <cstdint>

namespace velotra {

enum SDPMeida_Config : int32_t {
    bAudioRedundant = 0,
    bAVPFMode = 1,
    bH264FuMode = 2,
    bRTCPAdaption = 3,
    bRtpKeepAlive = 4,
    dtmfDuration = 5,
    dtmfPauseDuration = 6,
    natKeepAlive = 7,
    feedbackInteval = 8,
    rtcpThreadhold = 9,
    kConfigFlag10 = 10,
    kConfigStapA = 11,
    kConfigAudioSourceCheckMs = 12,
    kConfigVideoSourceCheckMs = 13,
    kConfigPreviewWidth = 14,
    kConfigPreviewHeight = 15,
    kConfigVideoPhoneValue1 = 16,
    kConfigCpLogProxy = 1000,
    kConfigEncoderDebug = 1100,
    kConfigDecoderDump = 1101,
    kConfigSliceSize = 1102,
    kConfigOmxVideoEncoder = 1103,
    kConfigOmxVideoDecoder = 1104,
};

// The record behind the keys, in key order of the table (bool fields one
// byte, int fields 32-bit).
struct SDPMedia_Config_t {
    bool bAudioRedundant = false;
    bool bAVPFMode = false;
    bool bH264FuMode = false;
    bool bRTCPAdaption = false;
    bool bRtpKeepAlive = false;
    int32_t dtmfDuration = 0;
    int32_t dtmfPauseDuration = 0;
    int32_t natKeepAlive = 0;
    int32_t feedbackInteval = 0;
    int32_t rtcpThreadhold = 0;
    int32_t cpLogProxy = 1;
    bool flag10 = false;
    bool stapA = false;
    int32_t audioSourceCheckMs = 500;
    int32_t videoSourceCheckMs = 500;
    bool encoderDebug = false;
    bool decoderDump = false;
    int32_t sliceSize = 1200;
    bool omxVideoEncoder = false;
    bool omxVideoDecoder = false;
    int32_t previewWidth = 0;
    int32_t previewHeight = 0;
    int32_t videoPhoneValue1 = 0;
};

class VelotraService;
class VelotraServiceThread;

typedef void *Media_Hd_t;
typedef int32_t Media_Event_t;
typedef int32_t Media_Ret_t;
// The host's event callback: stored, never called (events travel over binder).
typedef uint32_t (*Media_CallBack_t)(Media_Hd_t handle, Media_Event_t event, uint32_t value,
                                     void *data);

class __attribute__((visibility("default"))) MediaManager {
public:
    MediaManager();
    virtual ~MediaManager();

    // Stores the host's context and callback and starts the service thread;
    // returns once "Velotra.Media" is registered. -1 when already initialised.
    Media_Ret_t Init(void *context, Media_CallBack_t callback);
    // 0 once registered; -1 when a service thread exists already.
    Media_Ret_t startVelotraService();
    // Logs only: the thread and the registration stay.
    void stopVelotraService();
    void setCallBackFunc(void *context, Media_CallBack_t callback);
    bool Initialized();
    VelotraService *getMediaStreamService();
    void setMediaStreamService(VelotraService *service);

    // The value SetMediaConfig last stored (bool fields as 0 or 1); -2
    // (-ENOENT) and "not support the key" for a key outside the table.
    int32_t GetMediaConfig(SDPMeida_Config key);
    // 0 after storing (bool fields store value != 0); keys 1003..1007 are
    // events (nothing stored, 0); -2 for any other key.
    int32_t SetMediaConfig(SDPMeida_Config key, int32_t value);

private:
    MediaManager(const MediaManager &) = delete;
    MediaManager &operator=(const MediaManager &) = delete;
    // Fields are read and written atomically: binder threads set them
    // while the loopers read them, without a lock.
    void *field(int32_t key, bool *isBool);
    SDPMedia_Config_t mConfig;

    friend class VelotraServiceThread;
    // Start-up state.
    android::Mutex mStartLock;
    android::Condition mStartCond;
    bool mServiceRegistered = false;
    VelotraService *mService = nullptr;
    android::sp<android::RefBase> mServiceThread;  // the VelotraServiceThread
    bool mInitialized = false;
    void *mContext = nullptr;
    Media_CallBack_t mCallback = nullptr;
    android::Mutex mApiLock;
};

}  // namespace velotra

#endif
