// Peers: each operation is one transaction on the remote object, or a
// failure status when there is none.
#include "VLPeers.h"

#include <velotra/IVelotraService.h>

#include <binder/IServiceManager.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#define LOG_TAG "VLMediaManager"
#include <log/log.h>

using android::Mutex;
using android::Parcel;
using android::sp;
using android::String8;

namespace velotra {

namespace {

// Copies what the reply block holds, at most want and capacity bytes.
size_t copyBlock(const Parcel &block, uint32_t want, void *buffer, size_t capacity)
{
    const size_t n = std::min({size_t(want), capacity, block.dataSize()});
    if (n > 0)
        memcpy(buffer, block.data(), n);
    return n;
}

#define SLOG(prio, tag, ...) __android_log_print(ANDROID_LOG_##prio, tag, __VA_ARGS__)

}  // namespace

VLMediaManager::VLMediaManager(bool isCPMode) : mCPMode(isCPMode)
{
    ALOGD("%s,mBCPMode id %d", __func__, int(isCPMode));
    addObitRecipient(this);
    const sp<android::IServiceManager> sm = android::defaultServiceManager();
    const sp<IVelotraService> service =
        sm != nullptr ? IVelotraService::asInterface(sm->getService(android::String16("Velotra.Media"))) : nullptr;
    if (service == nullptr) {
        ALOGE("%s service error", __func__);
        return;
    }
    mManager = service->getVelotraManager(isCPMode);
}

VLMediaManager::~VLMediaManager()
{
    ALOGD("%s", __func__);
    removeObitRecipient(this);
}

void VLMediaManager::died()
{
    ALOGD("%s", __func__);
}

int32_t VLMediaManager::GetCapability(Media_Capability_t id, uint32_t *value, void *buffer, size_t capacity,
                                      size_t *copied)
{
    if (copied != nullptr)
        *copied = 0;
    if (value == nullptr) {
        ALOGE("%s: Input parameter is NULL", __func__);
        return -EINVAL;
    }
    if (mManager == nullptr) {
        ALOGE("MediaManager not created %s", __func__);
        return kGeneralFailure;
    }
    Parcel block;
    if (id != MEDIA_AUDIOCODECSSUPPORTED && id != MEDIA_VIDEO_CODECS_SUPPORTED)
        return mManager->GetCapability(id, value, &block);
    if (buffer == nullptr) {
        ALOGE("%s,MEDIA_AUDIOCODECSSUPPORTED Input parameters err", __func__);
        return -EINVAL;
    }
    const int32_t r = mManager->GetCapability(id, value, &block);
    if (r != 0) {
        ALOGE("GetCapability error %s ret is %d", __func__, r);
        return kGeneralFailure;
    }
    // Records: as many as the caller made room for, whatever the count.
    const uint32_t bytes = *value > UINT32_MAX / sizeof(Media_CodecCap_t) ? UINT32_MAX
                                                                         : *value * uint32_t(sizeof(Media_CodecCap_t));
    const size_t n = copyBlock(block, bytes, buffer, capacity);
    if (copied != nullptr)
        *copied = n;
    return 0;
}

int32_t VLMediaManager::GetConfig(Media_Config_t id, uint32_t *value)
{
    Mutex::Autolock l(mLock);
    if (value == nullptr) {
        ALOGE("%s: Input parameter is NULL", __func__);
        return -10;
    }
    if (mManager == nullptr)
        return kGeneralFailure;
    Parcel data;
    return mManager->GetConfig(id, value, &data);
}

int32_t VLMediaManager::SetConfig(Media_Config_t id, uint32_t value)
{
    Mutex::Autolock l(mLock);
    if (mManager == nullptr)
        return kGeneralFailure;
    const Parcel data;
    return mManager->SetConfig(id, value, data);
}

#define MANAGER_OR_FAIL()                                 \
    if (mManager == nullptr) {                            \
        ALOGE("MediaManager not created %s", __func__);   \
        return kGeneralFailure;                           \
    }

int32_t VLMediaManager::SendDTMF(const Media_DTMFData_t &request)
{
    MANAGER_OR_FAIL();
    return mManager->SendDTMF(&request);
}

int32_t VLMediaManager::SetMediaConfig(int32_t key, int32_t value)
{
    MANAGER_OR_FAIL();
    return mManager->SetMediaConfig(key, value);
}

int32_t VLMediaManager::GetMediaConfig(int32_t key)
{
    MANAGER_OR_FAIL();
    return mManager->GetMediaConfig(key);
}

sp<IMediaSession> VLMediaManager::getMediaSession(bool isAudio)
{
    if (mManager == nullptr) {
        ALOGE(" %s MediaManager not created", __func__);
        return nullptr;
    }
    return mManager->getMediaSession(isAudio);
}

// The CP mode's operations: false (with *result set) when they cannot run.
bool VLMediaManager::cpOnly(const char *func, int32_t noManager, int32_t *result)
{
    if (!mCPMode) {
        ALOGI(" %s APP not support the function", func);
        *result = -38;
        return false;
    }
    if (mManager == nullptr) {
        ALOGE(" %s MediaManager not created", func);
        *result = noManager;
        return false;
    }
    return true;
}

int32_t VLMediaManager::SetVoLTEAddress(const char *address)
{
    int32_t r;
    return cpOnly(__func__, -38, &r) ? mManager->SetVoLTEAddress(address) : r;
}

int32_t VLMediaManager::SetInterfaceInfo(const InterfaceInfo_ &info)
{
    int32_t r;
    return cpOnly(__func__, -38, &r) ? mManager->SetInterfaceInfo(info) : r;
}

int32_t VLMediaManager::EnableVoLTE(bool enable)
{
    int32_t r;
    return cpOnly(__func__, -1, &r) ? mManager->EnableVoLTE(enable) : r;
}

int32_t VLMediaManager::UnitTest(const String8 &text, int32_t value)
{
    int32_t r;
    return cpOnly(__func__, -1, &r) ? mManager->UnitTest(text, value) : r;
}

int32_t VLMediaManager::AddBearerId(int32_t id)
{
    int32_t r;
    return cpOnly(__func__, -1, &r) ? mManager->AddBearerId(id) : r;
}

int32_t VLMediaManager::RemoveBearerId(int32_t id)
{
    int32_t r;
    return cpOnly(__func__, -1, &r) ? mManager->RemoveBearerId(id) : r;
}

int32_t VLMediaManager::SetConfigCommonInterface(uint32_t key, const Parcel &data)
{
    Mutex::Autolock l(mLock);
    if (mManager == nullptr)
        return kGeneralFailure;
    return mManager->SetConfigCommonInterface(key, data);
}

#undef LOG_TAG
#define LOG_TAG "VLMediaSession"

VLMediaSession::VLMediaSession(bool isAudio, bool isCPMode) : mIsAudio(isAudio)
{
    ALOGD("%s, %s,isCPMode %d", prefix(), __func__, int(isCPMode));
    sp<VLMediaManager> manager = new VLMediaManager(isCPMode);
    mSession = manager->getMediaSession(isAudio);
    if (mSession == nullptr)
        ALOGE("%s, %s create session failed", prefix(), __func__);
}

VLMediaSession::~VLMediaSession()
{
    ALOGD("%s, %s", prefix(), __func__);
    if (mSession != nullptr)
        mSession->release();
}

#define SESSION_OR(ret)                                                        \
    if (mSession == nullptr) {                                                 \
        ALOGE("%s,  %s MediaSession not created", prefix(), __func__);        \
        return ret;                                                            \
    }

sp<IMediaStream> VLMediaSession::getMediaStream(const String8 &address)
{
    SESSION_OR(nullptr);
    return mSession->getMediaStream(address);
}

int32_t VLMediaSession::destoryMediaStream()
{
    SESSION_OR(-EINVAL);
    return 0;
}

uint16_t VLMediaSession::getRtpPort()
{
    SESSION_OR(0);
    return mSession->getRtpPort();
}

int32_t VLMediaSession::setMute(bool speaker, bool mute)
{
    SESSION_OR(-EINVAL);
    return mSession->setMute(speaker, mute);
}

bool VLMediaSession::getMute(bool speaker)
{
    SESSION_OR(false);
    return mSession->getMute(speaker);
}

int32_t VLMediaSession::SendDTMF(const Media_DTMFData_t &request)
{
    SESSION_OR(-EINVAL);
    return mSession->SendDTMF(&request);
}

void VLMediaSession::setLocalAddr(const Media_TransportAddress_t &address)
{
    SESSION_OR();
    mSession->setLocalAddr(address);
}

#undef LOG_TAG
#define LOG_TAG "VLMediaStream"

VLMediaStream::VLMediaStream(const sp<VLMediaSession> &session, const String8 &address)
{
    if (session == nullptr) {
        ALOGE("%s, %s,Input para error", prefix(), __func__);
        return;
    }
    mIsAudio = session->isAudio();
    mStream = session->getMediaStream(address);
    if (mStream == nullptr)
        ALOGE("%s, %s get stream failed", prefix(), __func__);
}

VLMediaStream::~VLMediaStream()
{
    ALOGD("%s, %s", prefix(), __func__);
    if (mStream != nullptr)
        mStream->release();
}

#define STREAM_OR_FAIL()                                                  \
    Mutex::Autolock lock(mLock);                                          \
    if (mStream == nullptr) {                                             \
        ALOGE("%s, %s Media Stream Not Create", prefix(), __func__);      \
        return kGeneralFailure;                                           \
    }

int32_t VLMediaStream::SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag)
{
    STREAM_OR_FAIL();
    return mStream->SetStreamConfig(id, value, data, flag);
}

int32_t VLMediaStream::GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, void *buffer, size_t capacity,
                                       bool flag)
{
    STREAM_OR_FAIL();
    if (value == nullptr) {
        ALOGE("%s, %s IntValue is NULL ", prefix(), __func__);
        return -EINVAL;
    }
    Parcel block;
    switch (id) {
    case 105: case 108: case 111: case 112: case 115: case 119: case 120: case 121: case 122: case 123:
    case 124: case 126: case 127: case 128: case 130:
        return mStream->GetStreamConfig(id, value, &block, flag);
    case 101: case 103: case 106: case 107: case 113: case 114: case 116: case 117: case 129: {
        if (buffer == nullptr) {
            ALOGE("%s, %s: Config id: %d need non-zero prtValue and intValue", prefix(), __func__, int(id));
            return -10;
        }
        ALOGD("%s, %s Pre length is %u", prefix(), __func__, *value);
        const int32_t r = mStream->GetStreamConfig(id, value, &block, flag);
        ALOGD("%s, %s length is %u", prefix(), __func__, *value);
        if (r != 0) {
            ALOGE("%s, %s GetSessionConfig error  ret is %d", prefix(), __func__, r);
            return kGeneralFailure;
        }
        // Bounded by what the caller gave, never by the returned length.
        copyBlock(block, *value, buffer, capacity);
        return 0;
    }
    default:
        ALOGE("%s, %s,don't support config id is %d", prefix(), __func__, int(id));
        return -2;
    }
}

int32_t VLMediaStream::SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir,
                                            uint32_t size, const void *data)
{
    STREAM_OR_FAIL();
    return mStream->SetStreamCodecConfig(id, payloadId, dir, size, data);
}

int32_t VLMediaStream::GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId, Media_Direction dir,
                                            uint32_t *value, void *buffer, size_t capacity)
{
    STREAM_OR_FAIL();
    if (value == nullptr)
        return -EINVAL;
    const bool block = id == MEDIA_AMR_MODE_SET || id == MEDIA_H264_SPS || id == MEDIA_H264_PPS;
    if (block && buffer == nullptr)
        return -10;
    Parcel reply;
    if (mStream->GetStreamCodecConfig(id, payloadId, dir, value, &reply) != 0)
        return kGeneralFailure;
    if (block)
        *value = uint32_t(copyBlock(reply, *value, buffer, capacity));
    return 0;
}

int32_t VLMediaStream::SetDirection(Media_Direction dir)
{
    STREAM_OR_FAIL();
    return mStream->SetDirection(dir);
}

int32_t VLMediaStream::GetDirection(Media_Direction *dir)
{
    STREAM_OR_FAIL();
    return mStream->GetDirection(dir);
}

int32_t VLMediaStream::GetLocalPort(int32_t *port)
{
    STREAM_OR_FAIL();
    return mStream->GetLocalPort(port);
}

int32_t VLMediaStream::setListener(const sp<IVLNotify> &listener)
{
    STREAM_OR_FAIL();
    mStream->SetListener(listener);
    return 0;
}

int32_t VLMediaStream::setCamera(const sp<android::ICamera> &camera,
                                 const sp<android::ICameraRecordingProxy> &proxy)
{
    STREAM_OR_FAIL();
    mStream->setCamera(camera, proxy);
    return 0;
}

int32_t VLMediaStream::setCamera(int32_t cameraId)
{
    STREAM_OR_FAIL();
    mStream->setCamera(cameraId);
    return 0;
}

int32_t VLMediaStream::setSurface(bool local, int32_t token)
{
    STREAM_OR_FAIL();
    mStream->setSurface(local, token);
    return 0;
}

int32_t VLMediaStream::setSurfaceProducer(bool local, const sp<android::IGraphicBufferProducer> &producer)
{
    sp<android::IGraphicBufferProducer> previous;
    {
        Mutex::Autolock l(mLock);
        sp<android::IGraphicBufferProducer> &slot = local ? mLocalProducer : mRemoteProducer;
        previous = slot;
        slot = producer;
    }
    return SetStreamConfig(local ? MEDIA_STREAM_PREVIEWWINDOW : MEDIA_STREAM_DISPLAYWINDOW, 0, producer.get(), false);
}

}  // namespace velotra
