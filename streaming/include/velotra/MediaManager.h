// The engine's media configuration as the media path reads it, through
// SingletonT<MediaManager>. This is the configuration part of the
// control core's manager; the manager of the control core replaces it.
#ifndef VELOTRA_MEDIAMANAGER_H
#define VELOTRA_MEDIAMANAGER_H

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

class __attribute__((visibility("default"))) MediaManager {
public:
    MediaManager();
    virtual ~MediaManager();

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
};

}  // namespace velotra

#endif
