// The media stream server object: AP mode over the engine stream of its
// remote address, with the routing of the stream configuration ids.
#define LOG_TAG "MediaStreamClient"
#include <velotra/MediaStreamClient.h>

#include <log/log.h>
#include <velotra/MediaSession.h>
#include <velotra/MediaSessionClient.h>
#include <velotra/MediaStream.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace velotra {

namespace {

constexpr int32_t kGeneralFailure = INT32_MIN;

// A block the stub handed over, used as a record only when it holds the
// whole record.
template <typename T> bool asRecord(const void *data, uint32_t value, T *out)
{
    if (data == nullptr || value < sizeof(T))
        return false;
    memcpy(out, data, sizeof(T));
    return true;
}

// Formats that share one parameter class.
int formatFamily(MediaFormatType t)
{
    switch (t) {
    case kMediaFormatAMRWB:
        return kMediaFormatAMR;
    case kMediaFormatH263_1998:
        return kMediaFormatH263_2000;
    default:
        return t;
    }
}

// A payload type of one table keeps the parameters of the format it was
// first given; another format on it (a DTMF payload type equal to a
// codec's) would be read through the wrong parameter type.
bool payloadHeldByOtherFormat(const MediaDescriptionRef &desc, bool isRx, uint32_t payloadType, MediaFormatType want)
{
    if (desc == nullptr)
        return false;
    android::Mutex::Autolock l(desc->mLock);
    const FormatParaMap &table = isRx ? desc->mRxFormats : desc->mTxFormats;
    const ssize_t i = table.indexOfKey(payloadType);
    return i >= 0 && table.valueAt(size_t(i)) != nullptr &&
           formatFamily(table.valueAt(size_t(i))->media_type) != formatFamily(want);
}

// A text block, used only up to a NUL inside it.
std::string asText(const void *data, uint32_t value)
{
    const char *p = static_cast<const char *>(data);
    return std::string(p, strnlen(p, value));
}

}  // namespace

MediaStreamClient::MediaStreamClient(const android::sp<MediaSessionClient> &session,
                                     const android::String8 &remoteAddress, bool isCPMode)
    : mBCPMode(isCPMode), mIsAudio(session != nullptr ? session->isAudio() : false)
{
    ALOGV("%s, %s, type is %s", media(), __func__, remoteAddress.c_str());
    ALOGV("%s, %s in,mBCPMode %d", media(), __func__, int(isCPMode));
    if (mBCPMode) {
        cpCreate(session.get(), remoteAddress);
        return;
    }
    const android::sp<MediaSession> engine = session != nullptr ? session->mediaSession() : nullptr;
    if (engine == nullptr) {
        ALOGE("%s, %s,mediaSession not created", media(), __func__);
        return;
    }
    mMediaSession = engine;
    mMediaStream = engine->getMediaStream(remoteAddress.c_str());
    if (mMediaStream == nullptr)
        ALOGE("%s, %s,Create Stream Failed", media(), __func__);
}

MediaStreamClient::~MediaStreamClient()
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode) {
        cpDestroy();
    } else if (mMediaStream != nullptr) {
        releaseLocked();
    }
    android::Mutex::Autolock ll(mListenerLock);
    mListener.clear();
}

android::sp<MediaStream> MediaStreamClient::mediaStream()
{
    android::Mutex::Autolock l(mLock);
    return mMediaStream;
}

int32_t MediaStreamClient::noStream(const char *func)
{
    ALOGE("%s, Media Stream Not Create %s", media(), func);
    return kGeneralFailure;
}

int32_t MediaStreamClient::SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cpSetStreamConfig(id, value, data, flag);
    ALOGI("%s, %s, session id is %d", media(), __func__, int(id));
    if (mMediaStream == nullptr)
        return noStream(__func__);
    return setConfigLocked(id, value, data, flag);
}

int32_t MediaStreamClient::setConfigLocked(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag)
{
    MediaStream *s = mMediaStream.get();
    const auto inputError = [&]() {
        ALOGE("%s, Input ParaMeter error %s , %d", media(), "SetStreamConfig", int(id));
        return -EINVAL;
    };
    switch (id) {
    case MEDIA_STREAM_RECV_CODEC:
    case MEDIA_STREAM_REMOVE_RECV_CODEC:
    case MEDIA_STREAM_SEND_CODEC:
    case MEDIA_STREAM_REMOVE_SEND_CODEC: {
        Media_PayloadCodecPair_t pair;
        if (!asRecord(data, value, &pair))
            return inputError();
        pair.codecName[sizeof pair.codecName - 1] = '\0';
        // The audio path plays and captures mono only (0 keeps the
        // payload's own count); any other count would end the service
        // once the stream starts.
        if (s->GetType() == MEDIA_STREAM_AUDIO && pair.numChannels != 0 && pair.numChannels != 1)
            return inputError();
        const bool rx = id == MEDIA_STREAM_RECV_CODEC || id == MEDIA_STREAM_REMOVE_RECV_CODEC;
        if ((id == MEDIA_STREAM_RECV_CODEC || id == MEDIA_STREAM_SEND_CODEC) &&
            payloadHeldByOtherFormat(s->getMediaDesc(), rx, uint32_t(pair.payloadId), transfromCodecName(pair.codecName)))
            return inputError();
        if (id == MEDIA_STREAM_RECV_CODEC)
            return s->AddReceiveCodec(&pair);
        if (id == MEDIA_STREAM_REMOVE_RECV_CODEC)
            return s->RemoveRecvCodec(&pair);
        if (id == MEDIA_STREAM_SEND_CODEC)
            return s->SetSendCodec(&pair);
        return s->RemoveSendCodec(&pair);
    }
    case MEDIA_STREAM_CONFIG_105:
    case MEDIA_STREAM_CONFIG_118:
    case MEDIA_STREAM_CONFIG_125:
    case MEDIA_STREAM_RTP_TOS:
    case MEDIA_STREAM_CONFIG_130:
        return 0;
    case MEDIA_STREAM_DTMF_CONFIG: {
        Media_DtmfInfo_t info;
        if (!asRecord(data, value, &info) ||
            payloadHeldByOtherFormat(s->getMediaDesc(), flag, uint32_t(info.dtmfPayloadId), kMediaFormatTelephoneEvent))
            return inputError();
        return s->SetDTMFConfig(flag, &info);
    }
    case MEDIA_STREAM_DTMF_EVENTSET:
        if (data == nullptr)
            return inputError();
        return s->SetDTMFEventSet(flag, static_cast<const uint8_t *>(data), value);
    case MEDIA_STREAM_DTMF_PAUSE_DURATION:
        return s->SetDTMFPauseDuration(flag, value);
    case MEDIA_STREAM_DISPLAYWINDOW:
    case MEDIA_STREAM_PREVIEWWINDOW: {
        const bool preview = id == MEDIA_STREAM_PREVIEWWINDOW;
        ALOGI(preview ? "%s, %s,MEDIA_STREAM_PREVIEWWINDOW" : "%s, %s,MEDIA_STREAM_DISPLAYWINDOW", media(),
              __func__);
        if (s->GetType() != MEDIA_STREAM_VIDEO) {
            ALOGE("MediaType Error");
            return kGeneralFailure;
        }
        const android::sp<android::IGraphicBufferProducer> producer =
            static_cast<android::IGraphicBufferProducer *>(const_cast<void *>(data));
        return static_cast<MediaVideoStream *>(s)->SetSurfaceTexture(preview, producer);
    }
    case MEDIA_STREAM_REMOTE_ADDRESS:
    case MEDIA_STREAM_LOCAL_ADDRESS: {
        Media_TransportAddress_t addr;
        if (!asRecord(data, value, &addr))
            return inputError();
        addr.address[sizeof addr.address - 1] = '\0';
        return s->SetRTPAddress(id == MEDIA_STREAM_LOCAL_ADDRESS, &addr);
    }
    case MEDIA_STREAM_RTCP_CNAME:
        if (data == nullptr)
            return inputError();
        return s->SetRTCPCName(asText(data, value).c_str());
    case MEDIA_STREAM_RTP_PROFILE:
        if (data == nullptr)
            return inputError();
        return s->SetRTPProfile(value, asText(data, value).c_str());
    case MEDIA_STREAM_RTCP_ADAPTATION:
        return s->SetRTCPAdaptation(value);
    case MEDIA_STREAM_RTCP_BANDWIDTH:
        return s->SetRTCPBandWidth(value);
    case MEDIA_STREAM_RTCP_RS:
        return s->SetRTCPRS(value);
    case MEDIA_STREAM_RTCP_RR:
        return s->SetRTCPRR(value);
    case MEDIA_STREAM_RTCP_INTERVAL:
        return s->SetRTCPInterval(int32_t(value));
    case MEDIA_STREAM_RTCP_THRESHOLD:
        return s->SetRTCPThreshold(int32_t(value));
    case MEDIA_STREAM_DEVICES_EXCLUSIVE:
        return s->SetMediaSessionDevicesExclusive(value != 0);
    case MEDIA_STREAM_NAT_KEEPALIVE:
        return s->SetNATKeepAliveScheme(value);
    case MEDIA_STREAM_PACKET_PERIOD:
        return s->SetSessionPacketPeriod(value);
    default:
        ALOGE("%s, %s,don't support config id is %d", media(), "SetStreamConfig", int(id));
        return kGeneralFailure;
    }
}

int32_t MediaStreamClient::GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data, bool flag)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cpGetStreamConfig(id, value, data, flag);
    if (mMediaStream == nullptr)
        return noStream(__func__);
    return getConfigLocked(id, value, data, flag);
}

int32_t MediaStreamClient::getConfigLocked(Media_StreamConfig_t id, uint32_t *value, android::Parcel *data, bool flag)
{
    MediaStream *s = mMediaStream.get();
    const auto need = [&](bool ok) {
        if (!ok)
            ALOGE("%s, %s: Config id: %d need non-zero prtValue and intValue", media(), "GetStreamConfig", int(id));
        return ok;
    };
    const auto failed = [&](const char *what, int32_t ret) {
        ALOGE("%s, %s error %s ret is %d", media(), what, "GetStreamConfig", int(ret));
        return kGeneralFailure;
    };
    // A value-sized block, at most kMaxGetBlock bytes.
    const auto block = [&](uint32_t *size) {
        *size = std::min(*value, kMaxGetBlock);
        return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[*size + 1]());
    };
    int32_t ret = 0;
    switch (id) {
    case MEDIA_STREAM_RECV_CODEC: {
        if (!need(value != nullptr && data != nullptr))
            return -ECHILD;
        uint32_t count = std::min(*value, kMaxGetBlock) / sizeof(Media_PayloadCodecPair_t);
        std::unique_ptr<Media_PayloadCodecPair_t[]> pairs(new (std::nothrow) Media_PayloadCodecPair_t[count + 1]());
        if (!pairs)
            return failed("GetReceiveCodec", -ENOMEM);
        const uint32_t offered = count;
        ret = s->GetReceiveCodec(&count, pairs.get());
        if (ret != 0)
            return failed("GetReceiveCodec", ret);
        count = std::min(count, offered);
        ALOGI("%s, %s, number is %d", media(), __func__, int(count));
        data->write(pairs.get(), count * sizeof(Media_PayloadCodecPair_t));
        *value = count * uint32_t(sizeof(Media_PayloadCodecPair_t));
        return 0;
    }
    case MEDIA_STREAM_SEND_CODEC: {
        if (!need(data != nullptr))
            return -ECHILD;
        Media_PayloadCodecPair_t pair{};
        ret = s->GetSendCodec(&pair);
        if (ret != 0)
            return failed("GetSendCodec", ret);
        data->write(&pair, sizeof pair);
        if (value != nullptr)
            *value = sizeof pair;
        return 0;
    }
    case MEDIA_STREAM_CONFIG_105:
    case MEDIA_STREAM_DISPLAYWINDOW:
    case MEDIA_STREAM_PREVIEWWINDOW:
        return 0;
    case MEDIA_STREAM_DTMF_CONFIG: {
        if (!need(data != nullptr))
            return -ECHILD;
        Media_DtmfInfo_t info{};
        ret = s->GetDTMFConfig(flag, &info);
        if (ret != 0)
            return failed("GetDTMFConfig", ret);
        data->write(&info, sizeof info);
        return 0;
    }
    case MEDIA_STREAM_DTMF_EVENTSET:
    case MEDIA_STREAM_RTCP_CNAME:
    case MEDIA_STREAM_RTP_PROFILE: {
        if (!need(value != nullptr && data != nullptr))
            return -ECHILD;
        uint32_t cap = 0;
        const std::unique_ptr<uint8_t[]> buf = block(&cap);
        if (!buf)
            return failed("GetStreamConfig", -ENOMEM);
        uint32_t size = cap;
        const char *what;
        if (id == MEDIA_STREAM_DTMF_EVENTSET) {
            what = "GetDTMFEventSet";
            ret = s->GetDTMFEventSet(flag, buf.get(), &size);
        } else if (id == MEDIA_STREAM_RTCP_CNAME) {
            what = "GetRTCPCName";
            ret = s->GetRTCPCName(reinterpret_cast<char *>(buf.get()), &size);
        } else {
            what = "GetRTPProfile";
            ret = s->GetRTPProfile(&size, reinterpret_cast<char *>(buf.get()));
        }
        if (ret != 0)
            return failed(what, ret);
        size = std::min(size, cap);
        data->write(buf.get(), size);
        *value = size;
        return 0;
    }
    case MEDIA_STREAM_DTMF_PAUSE_DURATION:
        if (!need(value != nullptr))
            return -ECHILD;
        ret = s->GetDTMFPauseDuration(flag, value);
        return ret != 0 ? failed("GetDTMFPauseDuration", ret) : 0;
    case MEDIA_STREAM_REMOTE_ADDRESS:
    case MEDIA_STREAM_LOCAL_ADDRESS: {
        if (!need(data != nullptr))
            return -ECHILD;
        Media_TransportAddress_t addr{};
        ret = s->GetRTPAddress(id == MEDIA_STREAM_LOCAL_ADDRESS, &addr);
        if (ret != 0)
            return failed("GetRTPAddress", ret);
        data->write(&addr, sizeof addr);
        return 0;
    }
    case MEDIA_STREAM_SESSION_BANDWIDTH:
        if (!need(value != nullptr))
            return -ECHILD;
        return s->GetSessionBandWidth(value);
    case MEDIA_STREAM_RTCP_ADAPTATION:
        return need(value != nullptr) ? s->GetRTCPAdaptation(value) : -ECHILD;
    case MEDIA_STREAM_RTCP_BANDWIDTH:
        return need(value != nullptr) ? s->GetRTCPBandWidth(value) : -ECHILD;
    case MEDIA_STREAM_RTCP_RS:
        return need(value != nullptr) ? s->GetRTCPRS(value) : -ECHILD;
    case MEDIA_STREAM_RTCP_RR:
        return need(value != nullptr) ? s->GetRTCPRR(value) : -ECHILD;
    case MEDIA_STREAM_RTCP_INTERVAL:
    case MEDIA_STREAM_RTCP_THRESHOLD: {
        if (!need(value != nullptr))
            return -ECHILD;
        int32_t v = int32_t(*value);
        ret = id == MEDIA_STREAM_RTCP_INTERVAL ? s->GetRTCPInterval(&v) : s->GetRTCPThreshold(&v);
        *value = uint32_t(v);
        return ret;
    }
    case MEDIA_STREAM_DEVICES_EXCLUSIVE: {
        if (!need(value != nullptr))
            return -ECHILD;
        bool v = *value != 0;
        ret = s->GetMediaSessionDevicesExclusive(&v);
        *value = v ? 1 : 0;
        return ret;
    }
    case MEDIA_STREAM_NAT_KEEPALIVE:
        return need(value != nullptr) ? s->GetNATKeepAliveScheme(value) : -ECHILD;
    case MEDIA_STREAM_RTP_TOS:
        return need(value != nullptr) ? s->GetRTPTos(value) : -ECHILD;
    case MEDIA_STREAM_PACKET_PERIOD:
        return need(value != nullptr) ? s->GetSessionPacketPeriod(value) : -ECHILD;
    case MEDIA_STREAM_CONFIG_130:
        if (!need(value != nullptr))
            return -ECHILD;
        return 0;
    default:
        ALOGE("%s, %s,don't support config id is %d", media(), "GetStreamConfig", int(id));
        return -ENOENT;
    }
}

int32_t MediaStreamClient::SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId,
                                                Media_Direction direction, uint32_t value, const void *data)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cpSetStreamCodecConfig(id, payloadId, direction, value, data);
    if (mMediaStream == nullptr)
        return noStream(__func__);
    return mMediaStream->SetStreamCodecConfig(id, payloadId, direction, value, data);
}

int32_t MediaStreamClient::GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId,
                                                Media_Direction direction, uint32_t *value, android::Parcel *data)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cpGetStreamCodecConfig(id, payloadId, direction, value, data);
    if (mMediaStream == nullptr)
        return noStream(__func__);
    const bool blockId = id == MEDIA_AMR_MODE_SET || id == MEDIA_H264_PROFILE_LEVEL_ID || id == MEDIA_H264_SPS ||
                         id == MEDIA_H264_PPS;
    if (!blockId)
        return mMediaStream->GetStreamCodecConfig(id, payloadId, direction, value, nullptr);
    if (value == nullptr || *value == 0 || data == nullptr) {
        ALOGE("%s, %s: Config id: %d need non-zero prtValue and intValue", media(), "GetStreamCodecConfig", int(id));
        return -ECHILD;
    }
    const uint32_t cap = std::min(*value, kMaxGetBlock);
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[cap]());
    uint32_t size = cap;
    const int32_t ret =
        buf ? mMediaStream->GetStreamCodecConfig(id, payloadId, direction, &size, buf.get()) : int32_t(-ENOMEM);
    if (ret != 0) {
        ALOGE("%s, GetStreamCodecConfig error %s , config id is %d", media(), __func__, int(id));
        return kGeneralFailure;
    }
    // Id 204 reports the number of modes, one byte each.
    size = std::min(size, cap);
    data->write(buf.get(), size);
    *value = size;
    return 0;
}

int32_t MediaStreamClient::SetDirection(Media_Direction direction)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cpSetDirection(direction);
    if (mMediaStream == nullptr)
        return noStream(__func__);
    return mMediaStream->SetDirection(direction);
}

int32_t MediaStreamClient::GetDirection(Media_Direction *direction)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cpGetDirection(direction);
    if (mMediaStream == nullptr)
        return noStream(__func__);
    return mMediaStream->GetDirection(direction);
}

int32_t MediaStreamClient::GetLocalPort(int32_t *port)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode)
        return cpGetLocalPort(port);
    if (mMediaStream == nullptr)
        return noStream(__func__);
    if (port == nullptr)
        return -ECHILD;
    // The stream sends and receives on its session's RTP port.
    const android::sp<MediaSession> session = mMediaSession.promote();
    if (session == nullptr)
        return -ENOENT;
    *port = session->getRtpPort();
    return 0;
}

int32_t MediaStreamClient::SetListener(const android::sp<IVLNotify> &listener)
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    ALOGV("%s, %s locked", media(), __func__);
    if (mBCPMode)
        return cpSetListener(listener);
    if (mMediaStream == nullptr)
        return noStream(__func__);
    return mMediaStream->SetListener(listener);
}

void MediaStreamClient::releaseLocked()
{
    const android::sp<MediaSession> session = mMediaSession.promote();
    android::sp<MediaStream> stream = mMediaStream;
    mMediaStream.clear();
    if (session != nullptr && stream != nullptr)
        session->destoryMediaStream(stream);
}

void MediaStreamClient::release()
{
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mBCPMode) {
        cpRelease();
        return;
    }
    releaseLocked();
}

int32_t MediaStreamClient::setCamera(const android::sp<android::ICamera> &camera,
                                     const android::sp<android::ICameraRecordingProxy> &proxy)
{
    if (mBCPMode)
        return 0;
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mMediaStream == nullptr) {
        ALOGE("recorder is not initialized");
        return -ENODEV;
    }
    if (mMediaStream->GetType() != MEDIA_STREAM_VIDEO) {
        ALOGE("MediaType Error");
        return kGeneralFailure;
    }
    return static_cast<MediaVideoStream *>(mMediaStream.get())->setCamera(camera, proxy);
}

int32_t MediaStreamClient::setCamera(int32_t cameraId)
{
    if (mBCPMode)
        return 0;
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mMediaStream == nullptr) {
        ALOGE("recorder is not initialized");
        return -ENODEV;
    }
    if (mMediaStream->GetType() != MEDIA_STREAM_VIDEO) {
        ALOGE("MediaType Error");
        return kGeneralFailure;
    }
    return static_cast<MediaVideoStream *>(mMediaStream.get())->setCamera(cameraId);
}

int32_t MediaStreamClient::setSurface(bool local, int32_t token)
{
    if (mBCPMode)
        return 0;
    ALOGV("%s, %s", media(), __func__);
    android::Mutex::Autolock l(mLock);
    if (mMediaStream == nullptr) {
        ALOGE("recorder is not initialized");
        return -ENODEV;
    }
    if (mMediaStream->GetType() != MEDIA_STREAM_VIDEO) {
        ALOGE("MediaType Error");
        return kGeneralFailure;
    }
    return static_cast<MediaVideoStream *>(mMediaStream.get())->SetSurface(local, token);
}

android::status_t MediaStreamClient::doNotify(const android::sp<android::AMessage> &msg)
{
    android::sp<IVLNotify> listener;
    {
        android::Mutex::Autolock l(mListenerLock);
        listener = mListener;
    }
    if (listener == nullptr)
        return 0;
    listener->notify(msg);
    return 0;
}

}  // namespace velotra
