// Proxy and stub of IMediaManager.
#include <velotra/IMediaManager.h>
#include <velotra/VelotraCallerCheck.h>

#include <android/log.h>

#include <cerrno>

using android::BBinder;
using android::IBinder;
using android::IInterface;
using android::OK;
using android::Parcel;
using android::sp;
using android::status_t;

namespace velotra {

#define PLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "IMediaManager", __VA_ARGS__)
#define SLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "MediaManagerClient", __VA_ARGS__)

BpMediaManager::BpMediaManager(const sp<IBinder> &impl) : BpInterface<IMediaManager>(impl) {}

void BpMediaManager::getValueAndBlock(uint32_t code, int32_t id, const char *name, uint32_t *value,
                                      Parcel *data)
{
    Parcel request, reply;
    request.writeInterfaceToken(IMediaManager::descriptor);
    if (code == GET_CODEC_CAPABILITY)
        request.writeCString(name ? name : "");
    else
        request.writeInt32(id);
    request.writeInt32(int32_t(*value));
    remote()->transact(code, request, &reply);
    *value = uint32_t(reply.readInt32());
    // The block replaces what the caller's parcel held.
    if (data != nullptr && reply.dataSize() > sizeof(int32_t)) {
        data->setDataSize(0);
        data->setDataPosition(0);
        data->appendFrom(&reply, sizeof(int32_t), reply.dataSize() - sizeof(int32_t));
        data->setDataPosition(0);
    }
}

int32_t BpMediaManager::statusCall(uint32_t code, const Parcel &request)
{
    Parcel reply;
    remote()->transact(code, request, &reply);
    return reply.readInt32();
}

int32_t BpMediaManager::GetCapability(Media_Capability_t id, uint32_t *value, Parcel *data)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    if (value == nullptr)
        return -EINVAL;
    getValueAndBlock(GET_CAPABILITY, id, nullptr, value, data);
    return 0;
}

int32_t BpMediaManager::GetCodecCapability(const char *name, uint32_t *value, Parcel *data)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    if (value == nullptr)
        return -EINVAL;
    getValueAndBlock(GET_CODEC_CAPABILITY, 0, name, value, data);
    return 0;
}

int32_t BpMediaManager::GetConfig(Media_Config_t id, uint32_t *value, Parcel *data)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    if (value == nullptr)
        return -EINVAL;
    getValueAndBlock(GET_CONFIG, id, nullptr, value, data);
    PLOG("%s,", __PRETTY_FUNCTION__);
    return 0;
}

int32_t BpMediaManager::SetConfig(Media_Config_t id, uint32_t value, const Parcel &data)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(id);
    request.writeInt32(int32_t(value));
    if (data.dataSize() > 0) {
        PLOG("request.dataSize is %d", int(data.dataSize()));
        request.appendFrom(&data, 0, data.dataSize());
    }
    return statusCall(SET_CONFIG, request);
}

int32_t BpMediaManager::SendDTMF(const Media_DTMFData_t *record)
{
    if (record == nullptr) {
        __android_log_print(ANDROID_LOG_ERROR, "IMediaManager", "Input parameter error %s",
                            __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.write(record, sizeof *record);
    remote()->transact(SEND_DTMF, request, &reply);
    return 0;
}

int32_t BpMediaManager::SetMediaConfig(int32_t key, int32_t value)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(key);
    request.writeInt32(value);
    remote()->transact(SET_MEDIA_CONFIG, request, &reply);
    return 0;
}

int32_t BpMediaManager::GetMediaConfig(int32_t key)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(key);
    return statusCall(GET_MEDIA_CONFIG, request);
}

void BpMediaManager::release()
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaManager::descriptor);
    remote()->transact(RELEASE, request, &reply);
}

sp<IMediaSession> BpMediaManager::getMediaSession(bool isAudio)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request, reply;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(isAudio ? 1 : 0);
    remote()->transact(GET_MEDIA_SESSION, request, &reply);
    return IMediaSession::asInterface(reply.readStrongBinder());
}

int32_t BpMediaManager::SetVoLTEAddress(const char *address)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeCString(address ? address : "");
    return statusCall(SET_VOLTE_ADDRESS, request);
}

int32_t BpMediaManager::EnableVoLTE(bool enable)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(enable ? 1 : 0);
    return statusCall(ENABLE_VOLTE, request);
}

int32_t BpMediaManager::UnitTest(const android::String8 &text, int32_t value)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeString8(text);
    request.writeInt32(value);
    return statusCall(UNIT_TEST, request);
}

int32_t BpMediaManager::SetInterfaceInfo(const InterfaceInfo_ &info)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.write(&info, sizeof info);
    return statusCall(SET_INTERFACE_INFO, request);
}

int32_t BpMediaManager::AddBearerId(int32_t bearerId)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(bearerId);
    return statusCall(ADD_BEARER_ID, request);
}

int32_t BpMediaManager::RemoveBearerId(int32_t bearerId)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(bearerId);
    return statusCall(REMOVE_BEARER_ID, request);
}

int32_t BpMediaManager::SetConfigCommonInterface(uint32_t key, const Parcel &data)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel request;
    request.writeInterfaceToken(IMediaManager::descriptor);
    request.writeInt32(int32_t(key));
    if (data.dataSize() > 0) {
        PLOG("request.dataSize is %d", int(data.dataSize()));
        request.appendFrom(&data, 0, data.dataSize());
    }
    return statusCall(SET_CONFIG_COMMON_INTERFACE, request);
}

namespace {

// What follows the fixed words, as a parcel of its own from position 0.
void restOf(const Parcel &data, Parcel *out)
{
    const size_t pos = data.dataPosition();
    if (data.dataSize() > pos)
        out->appendFrom(&data, pos, data.dataSize() - pos);
    out->setDataPosition(0);
}

void replyValueAndBlock(Parcel *reply, uint32_t value, const Parcel &block)
{
    reply->writeInt32(int32_t(value));
    if (block.dataSize() > 0) {
        SLOG("request.dataSize is %d", int(block.dataSize()));
        reply->appendFrom(&block, 0, block.dataSize());
    }
}

}  // namespace

status_t BnMediaManager::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (!callerAdmitted())
        return android::PERMISSION_DENIED;
    if (code < GET_CAPABILITY || code > SET_CONFIG_COMMON_INTERFACE)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return android::PERMISSION_DENIED;
    switch (code) {
    case GET_CAPABILITY: {
        SLOG("Manager_GetCapability");
        const int32_t id = data.readInt32();
        uint32_t value = data.readUint32();
        Parcel block;
        GetCapability(Media_Capability_t(id), &value, &block);
        replyValueAndBlock(reply, value, block);
        break;
    }
    case GET_CODEC_CAPABILITY: {
        SLOG("Manager_GetCodecCapability");
        const char *name = data.readCString();
        uint32_t value = data.readUint32();
        Parcel block;
        GetCodecCapability(name, &value, &block);
        replyValueAndBlock(reply, value, block);
        break;
    }
    case GET_CONFIG: {
        SLOG("Manager_GetConfig ");
        const int32_t id = data.readInt32();
        uint32_t value = data.readUint32();
        Parcel block;
        GetConfig(Media_Config_t(id), &value, &block);
        SLOG("Manager_GetConfig %d, value is %d", int(id), int(value));
        replyValueAndBlock(reply, value, block);
        break;
    }
    case SET_CONFIG: {
        SLOG("Manager_SetConfig");
        const int32_t id = data.readInt32();
        const uint32_t value = data.readUint32();
        Parcel block;
        restOf(data, &block);
        reply->writeInt32(SetConfig(Media_Config_t(id), value, block));
        break;
    }
    case GET_MEDIA_CONFIG:
        SLOG("Manager_GetMediaConfig");
        reply->writeInt32(GetMediaConfig(data.readInt32()));
        break;
    case SET_MEDIA_CONFIG: {
        SLOG("Manager_SetMediaConfig");
        const int32_t key = data.readInt32();
        const int32_t value = data.readInt32();
        SetMediaConfig(key, value);
        break;
    }
    case SEND_DTMF: {
        SLOG("Manager_SendDTMF");
        Media_DTMFData_t record{};
        // A request without the whole record reaches nobody.
        if (data.read(&record, sizeof record) != OK)
            return android::BAD_VALUE;
        SendDTMF(&record);
        break;
    }
    case RELEASE:
        release();
        break;
    case GET_MEDIA_SESSION:
        reply->writeStrongBinder(IInterface::asBinder(getMediaSession(data.readInt32() != 0)));
        break;
    case SET_VOLTE_ADDRESS: {
        SLOG("Manager_SetVoLTEAddress");
        const char *address = data.readCString();
        reply->writeInt32(address ? SetVoLTEAddress(address) : -EINVAL);
        break;
    }
    case ENABLE_VOLTE:
        SLOG("Manager_EnableVoLTE");
        reply->writeInt32(EnableVoLTE(data.readInt32() != 0));
        break;
    case UNIT_TEST: {
        SLOG("Manager_UnitTest");
        const android::String8 text = data.readString8();
        const int32_t value = data.readInt32();
        reply->writeInt32(UnitTest(text, value));
        break;
    }
    case SET_INTERFACE_INFO: {
        SLOG("Manager_SetInterfaceInfo");
        InterfaceInfo_ info{};
        if (data.read(&info, sizeof info) != OK) {
            reply->writeInt32(-EINVAL);
            break;
        }
        reply->writeInt32(SetInterfaceInfo(info));
        break;
    }
    case ADD_BEARER_ID:
        SLOG("Manager_AddBearerId");
        reply->writeInt32(AddBearerId(data.readInt32()));
        break;
    case REMOVE_BEARER_ID:
        SLOG("Manager_RemoveBearerId");
        reply->writeInt32(RemoveBearerId(data.readInt32()));
        break;
    default: {
        SLOG("Manager_SetCommonInterface");
        const uint32_t key = data.readUint32();
        Parcel block;
        restOf(data, &block);
        reply->writeInt32(SetConfigCommonInterface(key, block));
        break;
    }
    }
    return OK;
}

}  // namespace velotra
