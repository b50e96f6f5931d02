// Proxies and stubs of IMediaSession and IMediaStream.
#include <velotra/IMediaSession.h>
#include <velotra/IMediaStream.h>
#include <velotra/VelotraCallerCheck.h>
#include <velotra/IVLNotify.h>

#include <android/log.h>

#include <cerrno>
#include <memory>
#include <new>

using android::BBinder;
using android::IBinder;
using android::IInterface;
using android::OK;
using android::Parcel;
using android::sp;
using android::status_t;

namespace velotra {

IMPLEMENT_META_INTERFACE(MediaStream, u"tolquin.velotra.IMediaStream")

namespace {

#define SESSION_PLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "IMediaSession", __VA_ARGS__)
#define STREAM_PLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "IMediaStream", __VA_ARGS__)
#define STREAM_SLOG(prio, ...) __android_log_print(ANDROID_LOG_##prio, "MediaStreamClient", __VA_ARGS__)

// The value word, then (when the caller passed a parcel) the rest of the
// reply from position 0 of the caller's parcel.
void takeValueAndBlock(const Parcel &reply, uint32_t *value, Parcel *data)
{
    *value = reply.readUint32();
    if (data != nullptr && reply.dataSize() > sizeof(int32_t)) {
        data->setDataSize(0);
        data->setDataPosition(0);
        data->appendFrom(&reply, sizeof(int32_t), reply.dataSize() - sizeof(int32_t));
        data->setDataPosition(0);
    }
}

void replyValueAndBlock(Parcel *reply, uint32_t value, const Parcel &block)
{
    reply->writeInt32(int32_t(value));
    if (block.dataSize() > 0) {
        STREAM_SLOG(VERBOSE, "request.dataSize is %d", int(block.dataSize()));
        reply->appendFrom(&block, 0, block.dataSize());
    }
}

// A block of `size` bytes announced in a request. An empty request tail
// or a zero size passes no block; a size beyond what the request still
// holds is refused before anything is allocated.
struct RequestBlock {
    std::unique_ptr<uint8_t[]> bytes;
    bool refused = false;
};

RequestBlock readBlock(const Parcel &data, uint32_t size)
{
    RequestBlock b;
    const size_t avail = data.dataAvail();
    if (size == 0 || avail == 0)
        return b;
    if (size > avail) {
        b.refused = true;
        return b;
    }
    b.bytes.reset(new (std::nothrow) uint8_t[size]);
    if (!b.bytes || data.read(b.bytes.get(), size) != OK) {
        b.bytes.reset();
        b.refused = true;
    }
    return b;
}

}  // namespace

// ---- IMediaSession ----

BpMediaSession::BpMediaSession(const sp<IBinder> &impl) : BpInterface<IMediaSession>(impl) {}

sp<IMediaStream> BpMediaSession::getMediaStream(const android::String8 &remoteAddress)
{
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    request.writeString8(remoteAddress);
    remote()->transact(GET_MEDIA_STREAM, request, &reply);
    return IMediaStream::asInterface(reply.readStrongBinder());
}

int32_t BpMediaSession::destoryMediaStream(const sp<IMediaStream> &stream)
{
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    request.writeStrongBinder(IInterface::asBinder(stream));
    remote()->transact(DESTORY_MEDIA_STREAM, request, &reply);
    return 0;
}

uint16_t BpMediaSession::getRtpPort()
{
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    remote()->transact(GET_RTP_PORT, request, &reply);
    return uint16_t(reply.readUint32() & 0xffffu);
}

int32_t BpMediaSession::setMute(bool speaker, bool mute)
{
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    request.writeInt32(speaker ? 1 : 0);
    request.writeInt32(mute ? 1 : 0);
    remote()->transact(SET_MUTE, request, &reply);
    return 0;
}

bool BpMediaSession::getMute(bool speaker)
{
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    request.writeInt32(speaker ? 1 : 0);
    remote()->transact(GET_MUTE, request, &reply);
    return reply.readInt32() != 0;
}

int32_t BpMediaSession::SendDTMF(const Media_DTMFData_t *record)
{
    if (record == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "IMediaSession", "Input parameter error %s", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    request.write(record, sizeof *record);
    remote()->transact(SEND_DTMF, request, &reply);
    return 0;
}

void BpMediaSession::setLocalAddr(const Media_TransportAddress_t &address)
{
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    request.write(&address, sizeof address);
    remote()->transact(SET_LOCAL_ADDR, request, &reply);
}

void BpMediaSession::release()
{
    SESSION_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaSession::descriptor);
    remote()->transact(RELEASE, request, &reply);
}

status_t BnMediaSession::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (!callerAdmitted())
        return android::PERMISSION_DENIED;
    if (code < GET_MEDIA_STREAM || code > RELEASE)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return android::PERMISSION_DENIED;
    switch (code) {
    case GET_MEDIA_STREAM: {
        const android::String8 address = data.readString8();
        reply->writeStrongBinder(IInterface::asBinder(getMediaStream(address)));
        break;
    }
    case DESTORY_MEDIA_STREAM:
        destoryMediaStream(IMediaStream::asInterface(data.readStrongBinder()));
        break;
    case GET_RTP_PORT:
        reply->writeInt32(int32_t(getRtpPort()));
        break;
    case SET_MUTE: {
        const bool speaker = data.readInt32() != 0;
        const bool mute = data.readInt32() != 0;
        setMute(speaker, mute);
        break;
    }
    case GET_MUTE:
        reply->writeInt32(getMute(data.readInt32() != 0) ? 1 : 0);
        break;
    case SEND_DTMF: {
        Media_DTMFData_t record{};
        // A request without the whole record reaches nobody.
        if (data.read(&record, sizeof record) != OK)
            return android::BAD_VALUE;
        SendDTMF(&record);
        break;
    }
    case SET_LOCAL_ADDR: {
        Media_TransportAddress_t address{};
        if (data.read(&address, sizeof address) != OK)
            return android::BAD_VALUE;
        // The text is used only up to a NUL inside the record.
        address.address[sizeof address.address - 1] = '\0';
        setLocalAddr(address);
        break;
    }
    default:
        release();
        break;
    }
    return OK;
}

// ---- IMediaStream ----

BpMediaStream::BpMediaStream(const sp<IBinder> &impl) : BpInterface<IMediaStream>(impl) {}

int32_t BpMediaStream::statusCall(uint32_t code, const Parcel &request)
{
    Parcel reply;
    remote()->transact(code, request, &reply);
    return reply.readInt32();
}

void BpMediaStream::valueAndBlock(uint32_t code, const Parcel &request, uint32_t *value, Parcel *data)
{
    Parcel reply;
    remote()->transact(code, request, &reply);
    takeValueAndBlock(reply, value, data);
}

int32_t BpMediaStream::SetStreamConfig(Media_StreamConfig_t id, uint32_t value, const void *data, bool flag)
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeInt32(id);
    request.writeInt32(int32_t(value));
    request.writeInt32(flag ? 1 : 0);
    if (id == MEDIA_STREAM_DISPLAYWINDOW || id == MEDIA_STREAM_PREVIEWWINDOW) {
        android::IGraphicBufferProducer *producer =
            static_cast<android::IGraphicBufferProducer *>(const_cast<void *>(data));
        request.writeStrongBinder(IInterface::asBinder(sp<android::IGraphicBufferProducer>(producer)));
    } else if (data != nullptr && value != 0) {
        request.write(data, value);
    }
    return statusCall(SET_STREAM_CONFIG, request);
}

int32_t BpMediaStream::GetStreamConfig(Media_StreamConfig_t id, uint32_t *value, Parcel *data, bool flag)
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    if (value == nullptr)
        return -EINVAL;
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeInt32(id);
    request.writeInt32(int32_t(*value));
    request.writeInt32(flag ? 1 : 0);
    valueAndBlock(GET_STREAM_CONFIG, request, value, data);
    return 0;
}

int32_t BpMediaStream::SetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId,
                                            Media_Direction direction, uint32_t size, const void *data)
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeInt32(id);
    request.writeInt32(payloadId);
    request.writeInt32(direction);
    request.writeInt32(int32_t(size));
    if (data != nullptr && size != 0)
        request.write(data, size);
    return statusCall(SET_STREAM_CODEC_CONFIG, request);
}

int32_t BpMediaStream::GetStreamCodecConfig(Media_StreamCodecConfig_t id, int32_t payloadId,
                                            Media_Direction direction, uint32_t *value, Parcel *data)
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    if (value == nullptr)
        return -EINVAL;
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeInt32(id);
    request.writeInt32(payloadId);
    request.writeInt32(direction);
    request.writeInt32(int32_t(*value));
    valueAndBlock(GET_STREAM_CODEC_CONFIG, request, value, data);
    return 0;
}

int32_t BpMediaStream::SetDirection(Media_Direction direction)
{
    STREAM_PLOG("%s, direct is %d", __PRETTY_FUNCTION__, int(direction));
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeInt32(direction);
    return statusCall(SET_DIRECTION, request);
}

int32_t BpMediaStream::GetDirection(Media_Direction *direction)
{
    if (direction == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "IMediaStream", "Input Parameter error %s", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    *direction = Media_Direction(statusCall(GET_DIRECTION, request));
    return 0;
}

int32_t BpMediaStream::GetLocalPort(int32_t *port)
{
    if (port == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "IMediaStream", "Input Parameter error %s", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    *port = statusCall(GET_LOCAL_PORT, request);
    return 0;
}

int32_t BpMediaStream::SetListener(const sp<IVLNotify> &listener)
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeStrongBinder(IInterface::asBinder(listener));
    return statusCall(SET_LISTENER, request);
}

void BpMediaStream::release()
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaStream::descriptor);
    remote()->transact(RELEASE, request, &reply);
}

int32_t BpMediaStream::setCamera(const sp<android::ICamera> &camera, const sp<android::ICameraRecordingProxy> &proxy)
{
    STREAM_PLOG("setCamera(%p,%p)", static_cast<void *>(camera.get()), static_cast<void *>(proxy.get()));
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeStrongBinder(IInterface::asBinder(camera));
    request.writeStrongBinder(IInterface::asBinder(proxy));
    return statusCall(SET_CAMERA, request);
}

int32_t BpMediaStream::setCamera(int32_t cameraId)
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeInt32(cameraId);
    return statusCall(SET_CAMERA_ID, request);
}

int32_t BpMediaStream::setSurface(bool local, int32_t token)
{
    STREAM_PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaStream::descriptor);
    request.writeInt32(local ? 1 : 0);
    request.writeInt32(token);
    return statusCall(SET_SURFACE, request);
}

status_t BnMediaStream::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (!callerAdmitted())
        return android::PERMISSION_DENIED;
    if (code < SET_STREAM_CONFIG || code > SET_SURFACE)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return android::PERMISSION_DENIED;
    switch (code) {
    case SET_STREAM_CONFIG: {
        STREAM_SLOG(VERBOSE, "Media_SetSessionConfig");
        const int32_t id = data.readInt32();
        const uint32_t value = data.readUint32();
        const bool flag = data.readInt32() != 0;
        STREAM_SLOG(VERBOSE, "sessionConfigId %d, intValue %d , bValue %d ", int(id), int(value), int(flag));
        if (id == MEDIA_STREAM_DISPLAYWINDOW || id == MEDIA_STREAM_PREVIEWWINDOW) {
            STREAM_SLOG(INFO, "set surface");
            const sp<android::IGraphicBufferProducer> producer =
                android::IGraphicBufferProducer::asInterface(data.readStrongBinder());
            reply->writeInt32(SetStreamConfig(Media_StreamConfig_t(id), value, producer.get(), flag));
            break;
        }
        STREAM_SLOG(VERBOSE, "%s, intValue is %d", __func__, int(value));
        const RequestBlock block = readBlock(data, value);
        if (block.refused) {
            reply->writeInt32(-EINVAL);
            break;
        }
        reply->writeInt32(SetStreamConfig(Media_StreamConfig_t(id), value, block.bytes.get(), flag));
        break;
    }
    case GET_STREAM_CONFIG: {
        STREAM_SLOG(VERBOSE, "Media_GetSessionConfig");
        const int32_t id = data.readInt32();
        uint32_t value = data.readUint32();
        const bool flag = data.readInt32() != 0;
        Parcel block;
        GetStreamConfig(Media_StreamConfig_t(id), &value, &block, flag);
        STREAM_SLOG(VERBOSE, "return int Value is %d", int(value));
        replyValueAndBlock(reply, value, block);
        break;
    }
    case SET_STREAM_CODEC_CONFIG: {
        STREAM_SLOG(VERBOSE, "Media_SetSessionCodecConfig");
        const int32_t id = data.readInt32();
        const int32_t payloadId = data.readInt32();
        const int32_t direction = data.readInt32();
        const uint32_t size = data.readUint32();
        const RequestBlock block = readBlock(data, size);
        if (block.refused) {
            reply->writeInt32(-EINVAL);
            break;
        }
        reply->writeInt32(SetStreamCodecConfig(Media_StreamCodecConfig_t(id), payloadId, Media_Direction(direction),
                                               size, block.bytes.get()));
        break;
    }
    case GET_STREAM_CODEC_CONFIG: {
        STREAM_SLOG(VERBOSE, "Media_GetSessionCodecConfig");
        const int32_t id = data.readInt32();
        const int32_t payloadId = data.readInt32();
        const int32_t direction = data.readInt32();
        uint32_t value = data.readUint32();
        Parcel block;
        GetStreamCodecConfig(Media_StreamCodecConfig_t(id), payloadId, Media_Direction(direction), &value, &block);
        replyValueAndBlock(reply, value, block);
        break;
    }
    case SET_DIRECTION:
        STREAM_SLOG(VERBOSE, "Media_SetDirection");
        reply->writeInt32(SetDirection(Media_Direction(data.readInt32())));
        break;
    case GET_DIRECTION: {
        Media_Direction direction = MEDIA_DIRECTION_INACTIVE;
        GetDirection(&direction);
        reply->writeInt32(direction);
        break;
    }
    case GET_LOCAL_PORT: {
        int32_t port = 0;
        GetLocalPort(&port);
        reply->writeInt32(port);
        break;
    }
    case RELEASE:
        release();
        break;
    case SET_LISTENER:
        STREAM_SLOG(VERBOSE, "SET_LISTENER");
        reply->writeInt32(SetListener(IVLNotify::asInterface(data.readStrongBinder())));
        break;
    case SET_CAMERA: {
        STREAM_SLOG(VERBOSE, "SET_CAMERA");
        const sp<android::ICamera> camera = android::ICamera::asInterface(data.readStrongBinder());
        const sp<android::ICameraRecordingProxy> proxy =
            android::ICameraRecordingProxy::asInterface(data.readStrongBinder());
        reply->writeInt32(setCamera(camera, proxy));
        break;
    }
    case SET_CAMERA_ID:
        STREAM_SLOG(VERBOSE, "SET_CAMERA");
        reply->writeInt32(setCamera(data.readInt32()));
        break;
    default: {
        STREAM_SLOG(VERBOSE, "Set_Surface_Token");
        const bool local = data.readInt32() != 0;
        const int32_t token = data.readInt32();
        reply->writeInt32(setSurface(local, token));
        break;
    }
    }
    return OK;
}

}  // namespace velotra
