#define LOG_TAG "MediaManagerClient"
#include <velotra/MediaManagerClient.h>

#include <log/log.h>
#include <velotra/MediaManager.h>
#include <velotra/MediaSessionClient.h>

#include "cpbinder/CPVLMedia.h"

#include <cerrno>
#include <climits>

namespace velotra {

namespace {
constexpr int32_t kGeneralFailure = INT32_MIN;
// Most records a capability list has (the video table's three).
constexpr uint32_t kMaxCapabilityRecords = 3;
}  // namespace

MediaManagerClient::MediaManagerClient(bool isCPMode) : mBCPMode(isCPMode)
{
    ALOGV("%s, mBCPMode is %d", __func__, isCPMode);
    if (!isCPMode) {
        mMediaManager = SingletonT<MediaManager>::getInstance();
        if (mMediaManager == nullptr)
            ALOGE("Create Stream Failed");
        return;
    }
    mCPManager = new CPVLMediaManager();
    if (!mCPManager->hasManager())
        ALOGE("Create CP MediaManager Failed");
    MediaManager *engine = SingletonT<MediaManager>::getInstance();
    if (engine == nullptr || engine->GetMediaConfig(SDPMeida_Config(1000)) == 0)
        return;
    // The CP's log lines come back through this object; the CP holds one
    // reference on it until its release. Without a CP manager nobody
    // would hold or give back that reference.
    if (!mCPManager->hasManager())
        return;
    android::sp<LoggerProxy> logger = new LoggerProxy();
    ProcessState::self(true)->acquireForPeer(logger.get());
    mCPManager->SetLoggerProxy(logger);
}

MediaManagerClient::~MediaManagerClient()
{
    ALOGV("%s", __func__);
    mCPManager.clear();
}

MediaManager *MediaManagerClient::manager(const char *func)
{
    if (mMediaManager == nullptr)
        ALOGE("MediaManager not created %s", func);
    return mMediaManager;
}

int32_t MediaManagerClient::notSupported(const char *func)
{
    ALOGW("%s Not support cp Function", func);
    return 0;
}

int32_t MediaManagerClient::GetCapability(Media_Capability_t id, uint32_t *value, android::Parcel *data)
{
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cp()->GetCapability(id, value, data);
    if (value == nullptr) {
        ALOGE("%s: Input parameter is NULL", __func__);
        return -EINVAL;
    }
    MediaManager *m = manager(__func__);
    if (m == nullptr)
        return kGeneralFailure;
    switch (id) {
    case MEDIA_AUDIO_CODEC_COUNT: *value = uint32_t(m->GetAudioCapabilityCount()); return 0;
    case MEDIA_DTMF_SUPPORTED: *value = uint32_t(m->getDTMFSupport()); return 0;
    case MEDIA_CAP_RESERVED: return 0;
    case MEDIA_VIDEO_CODEC_COUNT: *value = uint32_t(m->GetVideoCapabilityCount()); return 0;
    case MEDIA_CAMERA_COUNT: *value = uint32_t(m->GetCameraCount()); return 0;
    case MEDIA_PTIME: *value = uint32_t(m->getMediaPtime()); return 0;
    case MEDIA_MAX_PTIME: *value = uint32_t(m->getMaxMediaPtime()); return 0;
    case MEDIA_AUDIOCODECSSUPPORTED:
    case MEDIA_VIDEO_CODECS_SUPPORTED: {
        const bool audio = id == MEDIA_AUDIOCODECSSUPPORTED;
        if (data == nullptr) {
            ALOGE(audio ? "%s,MEDIA_AUDIOCODECSSUPPORTED Input parameters err"
                        : "%s,MEDIA_VIDEO_CODECS_SUPPORTED Input parameters err",
                  __func__);
            return -EINVAL;
        }
        // The client's count asks for room; no table is longer than
        // kMaxCapabilityRecords, so that much room is all there is.
        Media_CodecCap_t records[kMaxCapabilityRecords];
        uint32_t count = *value;
        const Media_Ret_t r = audio ? m->GetAudioCodecCapabilities(records, &count)
                                    : m->GetVideoCodecCapabilities(records, &count);
        if (r != 0)
            return r;  // the count stays as sent, no records
        *value = count;
        data->write(records, count * sizeof(Media_CodecCap_t));
        return 0;
    }
    default:
        ALOGE("%s,don't support cap id is %d", __func__, int(id));
        return kGeneralFailure;
    }
}

int32_t MediaManagerClient::GetCodecCapability(const char *name, uint32_t *value, android::Parcel *data)
{
    (void)name;
    (void)value;
    (void)data;
    return 0;
}

int32_t MediaManagerClient::GetConfig(Media_Config_t id, uint32_t *value, android::Parcel *data)
{
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cp()->GetConfig(id, value, data);
    if (value == nullptr) {
        ALOGE("%s: Input parameter is NULL", __func__);
        return -ECHILD;
    }
    MediaManager *m = manager(__func__);
    if (m == nullptr)
        return kGeneralFailure;
    switch (id) {
    case MEDIA_SPEAKER_GAIN: *value = m->GetGain(true); return 0;
    case MEDIA_SPEAKER_MUTE: *value = m->GetMute(true); return 0;
    case MEDIA_MIC_GAIN: *value = m->GetGain(false); return 0;
    case MEDIA_MIC_MUTE: *value = m->GetMute(false); return 0;
    case MEDIA_CONFIG_55:
    case MEDIA_CONFIG_57: return 0;
    case MEDIA_AUDIO_DOMAIN: *value = uint32_t(m->GetAudioDomain()); return 0;
    case MEDIA_FRAGMENT_SIZE: *value = m->getFragmentSize(); return 0;
    case MEDIA_G711_OVERLAY: *value = m->get_G711_OVERLAY(); return 0;
    default:
        ALOGE("%s:don't support config id is %d", "GetConfig", int(id));
        return kGeneralFailure;
    }
}

int32_t MediaManagerClient::SetConfig(Media_Config_t id, uint32_t value, const android::Parcel &data)
{
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cp()->SetConfig(id, value, data);
    MediaManager *m = manager(__func__);
    if (m == nullptr)
        return kGeneralFailure;
    switch (id) {
    case MEDIA_SPEAKER_GAIN: return m->SetGain(true, value);
    case MEDIA_SPEAKER_MUTE: return m->SetMute(true, value != 0);
    case MEDIA_MIC_GAIN: return m->SetGain(false, value);
    case MEDIA_MIC_MUTE: return m->SetMute(false, value != 0);
    case MEDIA_CONFIG_55:
    case MEDIA_CONFIG_57: return 0;
    case MEDIA_AUDIO_DOMAIN: return m->SetAudioDomain(Media_Audio_Domain_t(value));
    case MEDIA_FRAGMENT_SIZE: return m->setFragmentSize(value);
    case MEDIA_G711_OVERLAY: return m->set_G711_OVERLAY(value != 0);
    default:
        ALOGE("%s,don't support config id is %d", "SetConfig", int(id));
        return kGeneralFailure;
    }
}

int32_t MediaManagerClient::SendDTMF(const Media_DTMFData_t *request)
{
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cp()->SendDTMF(request);
    if (request == nullptr) {
        ALOGE("Input ParaMeter Error %s", __func__);
        return -EINVAL;
    }
    MediaManager *m = manager(__func__);
    if (m == nullptr)
        return kGeneralFailure;
    m->SendDTMF(*request);
    return 0;
}

int32_t MediaManagerClient::SetMediaConfig(int32_t key, int32_t value)
{
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cp()->SetMediaConfig(key, value);
    MediaManager *m = manager(__func__);
    if (m == nullptr)
        return kGeneralFailure;
    m->SetMediaConfig(SDPMeida_Config(key), value);
    return 0;
}

int32_t MediaManagerClient::GetMediaConfig(int32_t key)
{
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cp()->GetMediaConfig(key);
    MediaManager *m = manager(__func__);
    if (m == nullptr)
        return kGeneralFailure;
    return m->GetMediaConfig(SDPMeida_Config(key));
}

void MediaManagerClient::release()
{
    android::Mutex::Autolock l(mLock);
    ALOGV("%s", __func__);
}

android::sp<IMediaSession> MediaManagerClient::getMediaSession(bool isAudio)
{
    android::Mutex::Autolock l(mLock);
    ALOGI("%s", __func__);
    return new MediaSessionClient(isAudio, mBCPMode);
}

int32_t MediaManagerClient::SetVoLTEAddress(const char *address)
{
    if (mBCPMode)
        return cp()->SetVoLTEAddress(address);
    return notSupported(__func__);
}

int32_t MediaManagerClient::EnableVoLTE(bool enable)
{
    if (mBCPMode) {
        cp()->EnableVoLTE(enable);
        return 0;
    }
    return notSupported(__func__);
}

int32_t MediaManagerClient::UnitTest(const android::String8 &text, int32_t value)
{
    if (mBCPMode) {
        cp()->UnitTest(text.c_str(), value);
        return 0;
    }
    return notSupported(__func__);
}

int32_t MediaManagerClient::SetInterfaceInfo(const InterfaceInfo_ &info)
{
    if (mBCPMode)
        return cp()->SetInterfaceInfo(info);
    return notSupported(__func__);
}

int32_t MediaManagerClient::AddBearerId(int32_t bearerId)
{
    if (mBCPMode) {
        cp()->AddBearerId(bearerId);
        return 0;
    }
    return notSupported(__func__);
}

int32_t MediaManagerClient::RemoveBearerId(int32_t bearerId)
{
    if (mBCPMode) {
        cp()->RemoveBearerId(bearerId);
        return 0;
    }
    return notSupported(__func__);
}

int32_t MediaManagerClient::SetConfigCommonInterface(uint32_t key, const android::Parcel &data)
{
    ALOGV("%s in, key is %d", __func__, int(key));
    if (mBCPMode) {
        cp()->SetConfigCommonInterface(key, data);
        return 0;
    }
    if (MediaManager *m = manager(__func__))
        m->setCommonInterface(key, data);
    return 0;
}

}  // namespace velotra
