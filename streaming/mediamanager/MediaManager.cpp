#define LOG_TAG "MediaManager"
#include <log/log.h>
#include <media/AudioSystem.h>
#include <velotra/AudioGroup.h>
#include <velotra/MediaLog.h>
#include <velotra/MediaManager.h>

#include <cerrno>
#include <cstring>

namespace velotra {

namespace {

constexpr uint32_t kWhatDestroySession = 0x2000;
constexpr int64_t kDestroySessionDelayUs = 300000;
constexpr uint32_t kDTMFEventTableSize = 20;

constexpr Media_CodecCap_t kAudioCaps[] = {
    {"AMR-WB", {16, 16000, 0, 23850, 23850, 0, 20}},
    {"AMR", {16, 8000, 0, 12200, 12200, 0, 20}},
};
constexpr Media_CodecCap_t kVideoCaps[] = {
    {"H264", {0, 0, 0, 64000, 0, 0, 50}},
    {"H263-2000", {0, 0, 0, 64000, 0, 0, 50}},
    {"H263-1998", {0, 0, 0, 64000, 0, 0, 50}},
};
constexpr const Media_CodecCap_t *kLookupCaps[] = {
    &kAudioCaps[1], &kAudioCaps[0], &kVideoCaps[1], &kVideoCaps[2], &kVideoCaps[0],
};

Media_Ret_t copyTable(const Media_CodecCap_t *table, uint32_t n, Media_CodecCap_t *records,
                      uint32_t *count, const char *func)
{
    if (records == nullptr || count == nullptr || *count < n) {
        ALOGE("%s, %d,pCapability is INSUFFICIENTMEMORY ", func, __LINE__);
        return -ENOTBLK;
    }
    std::memcpy(records, table, n * sizeof(Media_CodecCap_t));
    *count = n;
    return 0;
}

}  // namespace

// Unlinks sessions on "media Loop".
class MediaManagerHander : public android::AHandler {
public:
    explicit MediaManagerHander(MediaManager *owner) : mOwner(owner) { ALOGV("%s in", __func__); }

protected:
    void onMessageReceived(const android::sp<android::AMessage> &msg) override
    {
        if (msg == nullptr) {
            ALOGE("%s, msg is null", __func__);
            return;
        }
        ALOGV("%s in  msg id is 0x%x", __func__, msg->what());
        if (msg->what() != kWhatDestroySession) {
            ALOGE("%s,not support id %d", __func__, int(msg->what()));
            return;
        }
        android::sp<android::RefBase> obj;
        if (!msg->findObject("SessionObject", &obj) || obj == nullptr) {
            ALOGE("%s, not find object", __func__);
            return;
        }
        MediaSession *session = static_cast<MediaSession *>(obj.get());
        ALOGI("%s, session is%p", __func__, session);
        mOwner->DoDestroySession(session);
    }

private:
    MediaManager *const mOwner;
};

MediaManager::MediaManager()
{
    mHandler = new MediaManagerHander(this);
    mLooper = new android::ALooper();
    mLooper->setName("media Loop");
    mLooper->registerHandler(mHandler);
    mLooper->start();
    mNotify = new android::AMessage(0, mHandler->id());
    ALOGV("%s", __func__);
}

MediaManager::~MediaManager()
{
    ALOGV("%s", __func__);
    bool initialized;
    {
        android::Mutex::Autolock l(mApiLock);
        initialized = mInitialized;
    }
    if (initialized)
        Shutdown();
    {
        android::Mutex::Autolock l(mApiLock);
        for (const auto &s : mSessions)
            postDestroyLocked(s.get());
    }
    mLooper->unregisterHandler(mHandler->id());
    mLooper->stop();
    mHandler.clear();
    mNotify.clear();
    mLooper.clear();
    mSessions.clear();
    mServiceThread.clear();
}

// ---- configuration ----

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
    if (int32_t(key) >= kConfigCameraGone && int32_t(key) <= kConfigDeviceOrientation) {
        ALOGV("%s in", __PRETTY_FUNCTION__);
        android::Mutex::Autolock l(mApiLock);
        for (const auto &entry : mSessions) {
            android::sp<MediaSession> s = entry;
            if (s == nullptr) {
                ALOGE("mediaSession unkown error");
                continue;
            }
            s->setMediaConfig(key, value);
        }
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

SDPMedia_Config_t MediaManager::GetMediaConfig()
{
    SDPMedia_Config_t copy;
    static const int32_t keys[] = {bAudioRedundant, bAVPFMode, bH264FuMode, bRTCPAdaption,
                                   bRtpKeepAlive, dtmfDuration, dtmfPauseDuration, natKeepAlive,
                                   feedbackInteval, rtcpThreadhold, kConfigFlag10, kConfigStapA,
                                   kConfigAudioSourceCheckMs, kConfigVideoSourceCheckMs,
                                   kConfigPreviewWidth, kConfigPreviewHeight,
                                   kConfigVideoPhoneValue1, kConfigCpLogProxy, kConfigEncoderDebug,
                                   kConfigDecoderDump, kConfigSliceSize, kConfigOmxVideoEncoder,
                                   kConfigOmxVideoDecoder};
    // Field by field, each read atomically as GetMediaConfig (key) does.
    for (int32_t key : keys) {
        bool isBool;
        void *f = field(key, &isBool);
        const size_t offset = size_t(static_cast<char *>(f) - reinterpret_cast<char *>(&mConfig));
        void *to = reinterpret_cast<char *>(&copy) + offset;
        if (isBool)
            *static_cast<bool *>(to) = __atomic_load_n(static_cast<bool *>(f), __ATOMIC_RELAXED);
        else
            *static_cast<int32_t *>(to) = __atomic_load_n(static_cast<int32_t *>(f), __ATOMIC_RELAXED);
    }
    return copy;
}

void MediaManager::logMediaconfig()
{
    const SDPMedia_Config_t c = GetMediaConfig();
    ALOGV("bAudioRedundant %d", c.bAudioRedundant);
    ALOGV("bAVPFMode %d", c.bAVPFMode);
    ALOGV("bH264FuMode %d", c.bH264FuMode);
    ALOGV("bRTCPAdaption %d", c.bRTCPAdaption);
    ALOGV("bRtpKeepAlive %d", c.bRtpKeepAlive);
    ALOGV("dtmfDuration %d", c.dtmfDuration);
    ALOGV("dtmfPauseDuration %d", c.dtmfPauseDuration);
    ALOGV("natKeepAlive %d", c.natKeepAlive);
    ALOGV("feedbackInteval %d", c.feedbackInteval);
    ALOGV("rtcpThreadhold %d", c.rtcpThreadhold);
}

int32_t MediaManager::setCommonInterface(uint32_t key, const android::Parcel &data)
{
    ALOGV("%s, key is %d", __func__, int(key));
    switch (key) {
    case kCommonLogPriority: {
        const int32_t priority = data.readInt32();
        ALOGV("%s, priority is %d", __func__, int(priority));
        return set_media_log_priority(priority);
    }
    case kCommonLogFilterAdd: {
        int32_t size = 0;
        if (data.readInt32(&size) != android::OK || size < 0 || size > kMaxLogTagLength ||
            size_t(size) > data.dataAvail()) {
            ALOGE("%s, bad tag length %d", __func__, int(size));
            return -EINVAL;
        }
        ALOGV("func:%s called in, size is %d", __func__, int(size));
        char tag[kMaxLogTagLength + 1];
        if (data.read(tag, size_t(size)) != android::OK)
            return -EINVAL;
        tag[size] = '\0';
        ALOGV("func:%s called in, tag is %s", __func__, tag);
        ALOGV("%s, tag is %s", __func__, tag);
        // Binder clients send these: the filter stays bounded.
        return media_log_filter_add_capped(StringT(tag), kMaxLogFilterTags);
    }
    case kCommonLogFilterRemoveAll:
        ALOGV("%s, remove all", __func__);
        return media_log_filter_remove_all();
    default:
        return 0;
    }
}

// ---- capabilities ----

Media_Ret_t MediaManager::GetAudioCodecCapabilities(Media_CodecCap_t *records, uint32_t *count)
{
    return copyTable(kAudioCaps, 2, records, count, __func__);
}

Media_Ret_t MediaManager::GetVideoCodecCapabilities(Media_CodecCap_t *records, uint32_t *count)
{
    return copyTable(kVideoCaps, 3, records, count, __func__);
}

Media_Ret_t MediaManager::getCodecCapability(const char *name, Media_CodecCap_t *record)
{
    if (name == nullptr || record == nullptr) {
        ALOGE("%s: Input parameter is NULL", __func__);
        return -ECHILD;
    }
    // The longest table name inside the given one, so "AMR-WB" is not
    // taken for "AMR".
    const Media_CodecCap_t *best = nullptr;
    for (const Media_CodecCap_t *c : kLookupCaps)
        if (std::strstr(name, c->name) && (!best || std::strlen(c->name) > std::strlen(best->name)))
            best = c;
    if (!best)
        return -ENOENT;
    *record = *best;
    return 0;
}

Media_Ret_t MediaManager::getDTMFEvent(uint32_t *length, uint8_t *buffer)
{
    if (length == nullptr || buffer == nullptr) {
        ALOGE("%s, %d,Input Parameter error", __func__, __LINE__);
        return -ECHILD;
    }
    if (*length < kDTMFEventTableSize) {
        ALOGE("%s, %d,memory not enough", __func__, __LINE__);
        return -ENOTBLK;
    }
    *length = kDTMFEventTableSize;
    std::memset(buffer, 0, kDTMFEventTableSize);
    return 0;
}

// ---- audio settings ----

Media_Ret_t MediaManager::SetGain(bool speaker, uint32_t value)
{
    (void)speaker;
    return android::AudioSystem::setMasterVolume(float(value));
}

uint32_t MediaManager::GetGain(bool speaker)
{
    (void)speaker;
    float v = 0;
    android::AudioSystem::getMasterVolume(&v);
    if (!(v > 0))
        return 0;
    return v >= 4294967296.0f ? UINT32_MAX : uint32_t(v);
}

Media_Ret_t MediaManager::SetMute(bool speaker, bool mute)
{
    if (!speaker)
        return SingletonT<AudioGroup>::getInstance()->setMute(false, mute);
    android::Mutex::Autolock l(mApiLock);
    android::sp<MediaSession> s = firstSessionLocked();
    return s == nullptr ? 0 : s->setMute(true, mute);
}

bool MediaManager::GetMute(bool speaker)
{
    if (!speaker)
        return SingletonT<AudioGroup>::getInstance()->getMute(false);
    android::Mutex::Autolock l(mApiLock);
    android::sp<MediaSession> s = firstSessionLocked();
    return s != nullptr && s->getMute(true);
}

Media_Ret_t MediaManager::SetAudioDomain(Media_Audio_Domain_t domain)
{
    __atomic_store_n(&mAudioDomain, domain, __ATOMIC_RELAXED);
    return 0;
}

Media_Audio_Domain_t MediaManager::GetAudioDomain()
{
    return __atomic_load_n(&mAudioDomain, __ATOMIC_RELAXED);
}

Media_Ret_t MediaManager::setFragmentSize(uint32_t size)
{
    __atomic_store_n(&mFragmentSize, size, __ATOMIC_RELAXED);
    return 0;
}

uint32_t MediaManager::getFragmentSize()
{
    return __atomic_load_n(&mFragmentSize, __ATOMIC_RELAXED);
}

Media_Ret_t MediaManager::set_G711_OVERLAY(bool on)
{
    __atomic_store_n(&mG711Overlay, on, __ATOMIC_RELAXED);
    return 0;
}

bool MediaManager::get_G711_OVERLAY()
{
    return __atomic_load_n(&mG711Overlay, __ATOMIC_RELAXED);
}

// ---- DTMF and sessions ----

android::sp<MediaSession> MediaManager::firstSessionLocked()
{
    for (const auto &s : mSessions) {
        if (s != nullptr)
            return s;
        ALOGE("mediaSession unkown error");
    }
    return nullptr;
}

Media_Ret_t MediaManager::SendDTMF(const Media_DTMFData_t &request)
{
    ALOGV("%s in", __func__);
    android::Mutex::Autolock l(mApiLock);
    android::sp<MediaSession> s = firstSessionLocked();
    if (s == nullptr)
        return -ENOENT;
    Media_DTMFData_t r{};
    r.event = request.event;
    r.duration = GetMediaConfig(dtmfDuration);
    return s->SendDTMF(r);
}

android::sp<MediaSession> MediaManager::CreateMediaSession(bool isAudio)
{
    android::Mutex::Autolock l(mApiLock);
    ALOGV("%s", __func__);
    android::sp<MediaSession> s = new MediaSession(isAudio, mLooper);
    if (s == nullptr) {
        ALOGE("%s  error", __func__);
        return nullptr;
    }
    mSessions.push_back(s);
    return s;
}

void MediaManager::addSession(const android::sp<MediaSession> &session)
{
    android::Mutex::Autolock l(mApiLock);
    mSessions.push_back(session);
}

void MediaManager::postDestroyLocked(MediaSession *session)
{
    android::sp<android::AMessage> msg = mNotify->dup();
    msg->setWhat(kWhatDestroySession);
    // The message keeps the session until it is handled, so a later
    // session at the same address is never taken for it.
    msg->setObject("SessionObject", session);
    msg->post(kDestroySessionDelayUs);
}

Media_Ret_t MediaManager::DestroyMediaSession(const android::sp<MediaSession> &session)
{
    android::Mutex::Autolock l(mApiLock);
    if (session == nullptr) {
        ALOGE("%s,Input Para error", __func__);
        return -ECHILD;
    }
    postDestroyLocked(session.get());
    return 0;
}

Media_Ret_t MediaManager::DoDestroySession(MediaSession *session)
{
    ALOGV("%s, session is %p", __func__, session);
    android::sp<MediaSession> dropped;  // released after the mutex
    android::Mutex::Autolock l(mApiLock);
    for (auto it = mSessions.begin(); it != mSessions.end(); ++it) {
        if (it->get() == session) {
            dropped = *it;
            mSessions.erase(it);
            break;
        }
    }
    return 0;
}

size_t MediaManager::sessionCount()
{
    android::Mutex::Autolock l(mApiLock);
    return mSessions.size();
}

Media_Ret_t MediaManager::Shutdown()
{
    android::Mutex::Autolock l(mApiLock);
    if (!mInitialized) {
        ALOGE("%s, not initialized", __func__);
        return -ENOENT;
    }
    stopVelotraService();
    mInitialized = false;
    __atomic_store_n(&mAudioDomain, 0, __ATOMIC_RELAXED);
    for (const auto &s : mSessions)
        postDestroyLocked(s.get());
    ALOGV("%s, %d", __func__, __LINE__);
    return 0;
}

// ---- cameras ----

Media_Ret_t MediaManager::setCamera(const Media_CamCap_t *capability)
{
    if (capability == nullptr) {
        ALOGE("%s, %d,Input Parameter error", __func__, __LINE__);
        return -ECHILD;
    }
    android::Mutex::Autolock l(mApiLock);
    mCamera = *capability;
    return 0;
}

const Media_CamCap_t *MediaManager::getCamera()
{
    return &mCamera;
}

Media_Ret_t MediaManager::SetCameraConfig(int32_t cameraId, const Media_CamCap_t &capability)
{
    android::Mutex::Autolock l(mApiLock);
    for (CameraConfig &c : mCameraConfigs) {
        if (c.cameraId == cameraId) {
            c.capability = capability;
            return 0;
        }
    }
    mCameraConfigs.push_back({cameraId, capability});
    return 0;
}

Media_Ret_t MediaManager::GetCameraCapability(int32_t cameraId, int32_t *index,
                                              Media_CamCap_t *capability)
{
    android::Mutex::Autolock l(mApiLock);
    if (index == nullptr || capability == nullptr || cameraId < 0 ||
        size_t(cameraId) > mCameraConfigs.size()) {
        ALOGE("%s, %d,out of the index", __func__, __LINE__);
        return -ENOENT;
    }
    for (const CameraConfig &c : mCameraConfigs) {
        if (c.cameraId == cameraId) {
            *capability = c.capability;
            return 0;
        }
    }
    return -ENOENT;
}

}  // namespace velotra

// The singleton's statics for the manager are exported data of the
// library, so hosts reach the same instance.
template class velotra::SingletonT<velotra::MediaManager>;
