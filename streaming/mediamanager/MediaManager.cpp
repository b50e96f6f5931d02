#define LOG_TAG "MediaManager"
#include <log/log.h>
#include <velotra/MediaManager.h>

#include <cerrno>

namespace velotra {

MediaManager::MediaManager() = default;
MediaManager::~MediaManager() = default;

void *MediaManager::field(int32_t key, bool *isBool)
{
    SDPMedia_Config_t &c = mConfig;
    *isBool = true;
    switch (key) {
    case bAudioRedundant: return &c.bAudioRedundant;
    case bAVPFMode: return &c.bAVPFMode;
    case bH264FuMode: return &c.bH264FuMode;
    case bRTCPAdaption: return &c.bRTCPAdaption;
    case bRtpKeepAlive: return &c.bRtpKeepAlive;
    case kConfigFlag10: return &c.flag10;
    case kConfigStapA: return &c.stapA;
    case kConfigEncoderDebug: return &c.encoderDebug;
    case kConfigDecoderDump: return &c.decoderDump;
    case kConfigOmxVideoEncoder: return &c.omxVideoEncoder;
    case kConfigOmxVideoDecoder: return &c.omxVideoDecoder;
    default: break;
    }
    *isBool = false;
    switch (key) {
    case dtmfDuration: return &c.dtmfDuration;
    case dtmfPauseDuration: return &c.dtmfPauseDuration;
    case natKeepAlive: return &c.natKeepAlive;
    case feedbackInteval: return &c.feedbackInteval;
    case rtcpThreadhold: return &c.rtcpThreadhold;
    case kConfigCpLogProxy: return &c.cpLogProxy;
    case kConfigAudioSourceCheckMs: return &c.audioSourceCheckMs;
    case kConfigVideoSourceCheckMs: return &c.videoSourceCheckMs;
    case kConfigSliceSize: return &c.sliceSize;
    case kConfigPreviewWidth: return &c.previewWidth;
    case kConfigPreviewHeight: return &c.previewHeight;
    case kConfigVideoPhoneValue1: return &c.videoPhoneValue1;
    default: return nullptr;
    }
}

int32_t MediaManager::GetMediaConfig(SDPMeida_Config key)
{
    ALOGV("%s", __PRETTY_FUNCTION__);
    bool isBool;
    void *f = field(key, &isBool);
    if (!f) {
        ALOGE("not support the key");
        return -ENOENT;
    }
    if (isBool)
        return __atomic_load_n(static_cast<bool *>(f), __ATOMIC_RELAXED) ? 1 : 0;
    return __atomic_load_n(static_cast<int32_t *>(f), __ATOMIC_RELAXED);
}

int32_t MediaManager::SetMediaConfig(SDPMeida_Config key, int32_t value)
{
    ALOGV("%s,key is %d, value is %d", __PRETTY_FUNCTION__, int(key), int(value));
    if (key >= 1003 && key <= 1007) {
        // Events for the sessions; this manager holds none.
        ALOGV("%s in", __PRETTY_FUNCTION__);
        return 0;
    }
    bool isBool;
    void *f = field(key, &isBool);
    if (!f) {
        ALOGE("not support the key");
        return -ENOENT;
    }
    if (isBool)
        __atomic_store_n(static_cast<bool *>(f), value != 0, __ATOMIC_RELAXED);
    else
        __atomic_store_n(static_cast<int32_t *>(f), value, __ATOMIC_RELAXED);
    return 0;
}

}  // namespace velotra

// The singleton's statics for the manager are exported data of the
// library, so hosts reach the same instance.
template class velotra::SingletonT<velotra::MediaManager>;
