#include "cpbinder/CPVLMedia.h"

#include <errno.h>

#include <android/log.h>

namespace velotra {

namespace {

const char kManagerTag[] = "CPVLMediaManager";
const char kSessionTag[] = "CPVLMediaSession";
const char kStreamTag[] = "CPVLMediaStream";

#define FLOGV(tag, ...) __android_log_print(ANDROID_LOG_VERBOSE, tag, __VA_ARGS__)
#define FLOGE(tag, ...) __android_log_print(ANDROID_LOG_ERROR, tag, __VA_ARGS__)

// The CP reply's bytes after the value, appended to the caller's parcel.
void appendTail(const Parcel &scratch, android::Parcel *out)
{
    if (!out)
        return;
    if (scratch.dataSize() > 0)
        out->writeUnpadded(scratch.data(), scratch.dataSize());
    out->setDataPosition(0);
}

}  // namespace

/* ---- CPVLMediaManager ---- */

CPVLMediaManager::CPVLMediaManager()
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    android::sp<IServiceManager> sm = defaultServiceManager();
    android::sp<IBinder> binder = sm == nullptr ? nullptr : sm->getService("Velotra.Media");
    android::sp<ICPVelotraService> service = ICPVelotraService::asInterface(binder);
    if (service == nullptr) {
        FLOGE(kManagerTag, "%s service error", __PRETTY_FUNCTION__);
        return;
    }
    mManager = service->getMediaManager();
    if (mManager == nullptr)
        FLOGE(kManagerTag, "%s call recorder error", __PRETTY_FUNCTION__);
}

CPVLMediaManager::~CPVLMediaManager()
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    mManager.clear();
}

int32_t CPVLMediaManager::GetCapability(Media_Capability_t id, uint32_t *value, android::Parcel *out)
{
    if (!value) {
        FLOGE(kManagerTag, "%s: Input parameter is NULL", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    if (mManager == nullptr) {
        FLOGE(kManagerTag, "MediaManager not created %s", __PRETTY_FUNCTION__);
        return UNKNOWN_ERROR;
    }
    FLOGV(kManagerTag, "%s intValue is %d", __PRETTY_FUNCTION__, int(*value));
    Parcel scratch;
    if (id == MEDIA_AUDIOCODECSSUPPORTED || id == MEDIA_VIDEO_CODECS_SUPPORTED) {
        if (!out) {
            FLOGE(kManagerTag, "%s,MEDIA_AUDIOCODECSSUPPORTED Input parameters err", "GetCapability");
            return -EINVAL;
        }
        int32_t r = mManager->GetCapability(id, value, &scratch);
        if (r != 0) {
            FLOGE(kManagerTag, "GetCapability error %s ret is %d", __PRETTY_FUNCTION__, int(r));
            return UNKNOWN_ERROR;
        }
        appendTail(scratch, out);
        return 0;
    }
    int32_t r = mManager->GetCapability(id, value, &scratch);
    appendTail(scratch, out);
    return r;
}

int32_t CPVLMediaManager::GetConfig(Media_Config_t id, uint32_t *value, android::Parcel *out)
{
    (void)out;
    std::lock_guard<std::mutex> l(mLock);
    if (!value) {
        FLOGE(kManagerTag, "%s: Input parameter is NULL", __PRETTY_FUNCTION__);
        return -ECHILD;
    }
    if (mManager == nullptr) {
        FLOGE(kManagerTag, "MediaManager not created %s", __PRETTY_FUNCTION__);
        return UNKNOWN_ERROR;
    }
    Parcel scratch;  // further reply bytes are not passed on
    return mManager->GetConfig(id, value, &scratch);
}

int32_t CPVLMediaManager::SetConfig(Media_Config_t id, uint32_t value, const android::Parcel &data)
{
    (void)data;
    std::lock_guard<std::mutex> l(mLock);
    if (mManager == nullptr) {
        FLOGE(kManagerTag, "MediaManager not created %s", __PRETTY_FUNCTION__);
        return UNKNOWN_ERROR;
    }
    Parcel empty;
    return mManager->SetConfig(id, value, empty);
}

#define NEED_MANAGER(line)                                   \
    do {                                                     \
        if (mManager == nullptr) {                           \
            FLOGE(kManagerTag, line, __PRETTY_FUNCTION__);   \
            return UNKNOWN_ERROR;                            \
        }                                                    \
    } while (0)

int32_t CPVLMediaManager::SendDTMF(const Media_DTMFData_t *request)
{
    NEED_MANAGER("MediaManager not created %s");
    return mManager->SendDTMF(request);
}

int32_t CPVLMediaManager::SetMediaConfig(int32_t key, int32_t value)
{
    NEED_MANAGER("MediaManager not created %s");
    return mManager->SetMediaConfig(key, value);
}

int32_t CPVLMediaManager::GetMediaConfig(int32_t key)
{
    NEED_MANAGER("MediaManager not created %s");
    return mManager->GetMediaConfig(key);
}

android::sp<ICPMediaSession> CPVLMediaManager::getMediaSession(bool isAudio)
{
    if (mManager == nullptr) {
        FLOGE(kManagerTag, " %s MediaManager not created", __PRETTY_FUNCTION__);
        return nullptr;
    }
    return mManager->getMediaSession(isAudio);
}

int32_t CPVLMediaManager::SetLoggerProxy(const android::sp<ICPLoggerProxy> &logger)
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    NEED_MANAGER(" %s MediaManager not created");
    return mManager->SetLoggerProxy(logger);
}

int32_t CPVLMediaManager::SetVoLTEAddress(const char *address)
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    NEED_MANAGER(" %s MediaManager not created");
    return mManager->SetVoLTEAddress(address);
}

int32_t CPVLMediaManager::EnableVoLTE(bool enable)
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    NEED_MANAGER(" %s MediaManager not created");
    return mManager->EnableVoLTE(enable);
}

int32_t CPVLMediaManager::UnitTest(const char *text, int32_t value)
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    NEED_MANAGER(" %s MediaManager not created");
    return mManager->UnitTest(text, value);
}

int32_t CPVLMediaManager::SetInterfaceInfo(const InterfaceInfo_ &info)
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    NEED_MANAGER(" %s MediaManager not created");
    return mManager->SetInterfaceInfo(info);
}

int32_t CPVLMediaManager::AddBearerId(int32_t bearerId)
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    NEED_MANAGER(" %s MediaManager not created");
    return mManager->AddBearerId(bearerId);
}

int32_t CPVLMediaManager::RemoveBearerId(int32_t bearerId)
{
    FLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    NEED_MANAGER(" %s MediaManager not created");
    return mManager->RemoveBearerId(bearerId);
}

int32_t CPVLMediaManager::SetConfigCommonInterface(uint32_t id, const android::Parcel &data)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_MANAGER("MediaManager not created %s");
    Parcel copy;
    copy.fromAndroidParcel(&data);
    return mManager->SetConfigCommonInterface(id, copy);
}

#undef NEED_MANAGER

/* ---- CPVLMediaSession ---- */

CPVLMediaSession::CPVLMediaSession(bool isAudio)
{
    FLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    android::sp<CPVLMediaManager> manager = new CPVLMediaManager();
    mSession = manager->getMediaSession(isAudio);
    if (mSession == nullptr)
        FLOGE(kSessionTag, "%s create session failed", __PRETTY_FUNCTION__);
}

CPVLMediaSession::~CPVLMediaSession()
{
    FLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    if (mSession != nullptr)
        mSession->release();
    mSession.clear();
}

#define NEED_SESSION(result)                                                    \
    do {                                                                        \
        if (mSession == nullptr) {                                              \
            FLOGE(kSessionTag, " %s MediaSession not created", __PRETTY_FUNCTION__); \
            return result;                                                      \
        }                                                                       \
    } while (0)

android::sp<ICPMediaStream> CPVLMediaSession::getMediaStream(const android::String8 &remoteAddress) const
{
    NEED_SESSION(nullptr);
    return mSession->getMediaStream(remoteAddress);
}

int32_t CPVLMediaSession::destoryMediaStream(const android::sp<CPVLMediaStream> &stream)
{
    (void)stream;  // the stream forwarder releases its CP stream itself
    NEED_SESSION(-EINVAL);
    return 0;
}

uint16_t CPVLMediaSession::getRtpPort()
{
    NEED_SESSION(0);
    return mSession->getRtpPort();
}

int32_t CPVLMediaSession::setMute(bool a, bool b)
{
    NEED_SESSION(-EINVAL);
    return mSession->setMute(a, b);
}

bool CPVLMediaSession::getMute(bool a)
{
    NEED_SESSION(false);
    return mSession->getMute(a);
}

int32_t CPVLMediaSession::SendDTMF(const Media_DTMFData_t *request)
{
    NEED_SESSION(-EINVAL);
    return mSession->SendDTMF(request);
}

void CPVLMediaSession::setLocalAddr(const Media_TransportAddress_t &addr)
{
    NEED_SESSION();
    mSession->setLocalAddr(addr);
}

#undef NEED_SESSION

/* ---- CPVLMediaStream ---- */

CPVLMediaStream::CPVLMediaStream(const android::sp<CPVLMediaSession> &session, const android::String8 &remoteAddress)
{
    FLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    if (session == nullptr) {
        FLOGE(kStreamTag, "%s,Input para error", __PRETTY_FUNCTION__);
        return;
    }
    mStream = session->getMediaStream(remoteAddress);
    if (mStream == nullptr)
        FLOGE(kStreamTag, "%s get stream failed", __PRETTY_FUNCTION__);
}

CPVLMediaStream::~CPVLMediaStream()
{
    FLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    if (mStream != nullptr)
        mStream->release();
    mStream.clear();
}

#define NEED_STREAM(line)                                  \
    do {                                                   \
        if (mStream == nullptr) {                          \
            FLOGE(kStreamTag, line, __PRETTY_FUNCTION__);  \
            return UNKNOWN_ERROR;                          \
        }                                                  \
    } while (0)

int32_t CPVLMediaStream::SetStreamConfig(int32_t id, uint32_t value, const void *block, bool flag)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_STREAM("%s Media Stream Not Create");
    return mStream->SetStreamConfig(id, value, block, flag);
}

int32_t CPVLMediaStream::GetStreamConfig(int32_t id, uint32_t *value, android::Parcel *out, bool flag)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_STREAM(" %s Media Stream Not Create");
    if (!value) {
        FLOGE(kStreamTag, "%s IntValue is NULL ", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    Parcel scratch;
    switch (id) {
    case 105: case 108: case 111: case 112: case 115: case 119: case 120: case 121:
    case 122: case 123: case 124: case 126: case 127: case 128: case 130: {
        int32_t r = mStream->GetStreamConfig(id, value, &scratch, flag);
        appendTail(scratch, out);
        return r;
    }
    case 101: case 103: case 106: case 107: case 113: case 114: case 116: case 117: case 129: {
        if (!out) {
            FLOGE(kStreamTag, "%s: Config id: %d need non-zero prtValue and intValue", "GetStreamConfig", int(id));
            return -ECHILD;
        }
        FLOGV(kStreamTag, "%s Pre length is %d", __PRETTY_FUNCTION__, int(*value));
        int32_t r = mStream->GetStreamConfig(id, value, &scratch, flag);
        FLOGV(kStreamTag, "%s length is %d", __PRETTY_FUNCTION__, int(*value));
        if (r != 0) {
            FLOGE(kStreamTag, "%s GetSessionConfig error  ret is %d", __PRETTY_FUNCTION__, int(r));
            return UNKNOWN_ERROR;
        }
        appendTail(scratch, out);
        return 0;
    }
    default:
        FLOGE(kStreamTag, "%s,don't support config id is %d", "GetStreamConfig", int(id));
        return -ENOENT;
    }
}

int32_t CPVLMediaStream::SetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t value,
                                              const void *block)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_STREAM(" %s Media Stream Not Create");
    return mStream->SetStreamCodecConfig(id, payload, direction, value, block);
}

int32_t CPVLMediaStream::GetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t *value,
                                              android::Parcel *out)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_STREAM("%s Media Stream Not Create");
    if (!value) {
        FLOGE(kStreamTag, " %s IntValue is NULL", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    const bool block = id == 204 || id == 213 || id == 216 || id == 217;
    if (block && !out) {
        FLOGE(kStreamTag, "%s: Config id: %d need non-zero prtValue and intValue", "GetStreamCodecConfig", int(id));
        return -ECHILD;
    }
    Parcel scratch;
    int32_t r = mStream->GetStreamCodecConfig(id, payload, direction, value, &scratch);
    if (r != 0) {
        FLOGE(kStreamTag, block ? "%s  GetSessionCodecConfig error ret is %d" : " %s GetSessionCodecConfig error ret is %d",
              __PRETTY_FUNCTION__, int(r));
        return UNKNOWN_ERROR;
    }
    appendTail(scratch, out);
    return 0;
}

int32_t CPVLMediaStream::SetDirection(int32_t direction)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_STREAM("%s Media Stream Not Create");
    return mStream->SetDirection(direction);
}

int32_t CPVLMediaStream::GetDirection(int32_t *direction)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_STREAM("%s Media Stream Not Create");
    return mStream->GetDirection(direction);
}

int32_t CPVLMediaStream::GetLocalPort(int32_t *port)
{
    std::lock_guard<std::mutex> l(mLock);
    NEED_STREAM("%s Media Stream Not Create");
    return mStream->GetLocalPort(port);
}

int32_t CPVLMediaStream::setListener(const android::sp<ICPVLNotify> &listener)
{
    std::lock_guard<std::mutex> l(mLock);
    FLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    NEED_STREAM("%s Media Stream Not Create");
    mStream->setListener(listener);
    return 0;
}

#undef NEED_STREAM

/* ---- LoggerProxy ---- */

int32_t LoggerProxy::printProxy(int32_t priority, const char *tag, const char *text)
{
    // A priority outside the log's own is written at info.
    if (priority < ANDROID_LOG_VERBOSE || priority > ANDROID_LOG_FATAL)
        priority = ANDROID_LOG_INFO;
    __android_log_print(priority, tag ? tag : "", "%s", text ? text : "");
    return 0;
}

}  // namespace velotra
