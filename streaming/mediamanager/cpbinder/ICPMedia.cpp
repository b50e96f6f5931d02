/*
 * Carries media control calls between processes over binder. Each Bp method packs its arguments
 * into a Parcel, sends it with remote()->transact and unpacks the reply. The service proxy yields
 * a manager, the manager yields sessions and a session yields streams, each built by asInterface
 * from a binder in the reply. Requests to those four open with the descriptor of their interface,
 * so the order of writes is the wire format and must match the receiver. Listener and logger calls
 * run the other way, one-way and without a token, and their Bn classes unpack them here.
 */
#include "cpbinder/ICPMedia.h"

#include <errno.h>
#include <string.h>

#include <android/log.h>

namespace velotra {

namespace {

const char kManagerTag[] = "ICPMediaManager";
const char kSessionTag[] = "ICPMediaSession";
const char kStreamTag[] = "ICPMediaStream";

#define CPLOGV(tag, ...) __android_log_print(ANDROID_LOG_VERBOSE, tag, __VA_ARGS__)
#define CPLOGE(tag, ...) __android_log_print(ANDROID_LOG_ERROR, tag, __VA_ARGS__)

// The bytes of the reply after what was read go to out, which is rewound.
void tailToOut(const Parcel &reply, Parcel *out)
{
    // Callers may pass null when they do not want the rest of the reply.
    if (!out)
        return;
    // The bytes land at the current position of out and nothing clears it first, so a caller who
    // wants only the reply passes a fresh parcel.
    if (reply.dataAvail() > 0)
        out->appendFrom(&reply, reply.dataPosition(), reply.dataAvail());
    // Appending leaves the position at the end; without this the caller's first read would find no
    // data. It is done even when nothing was appended.
    out->setDataPosition(0);
}

// Text as an int32 length counting the NUL, then the text and its NUL.
void writeCountedText(Parcel *p, const char *text)
{
    // Null travels as the empty text: a length of 1 and a single NUL.
    if (!text)
        text = "";
    // For "audio" the length sent is 6, while Parcel::write pads the bytes to 8. The reader has to
    // skip that padding, which readInplace does.
    const size_t len = strlen(text) + 1;
    p->writeInt32(int32_t(len));
    p->write(text, len);
}

// A block of length bytes holding a NUL, or null.
const char *readCountedText(const Parcel &data)
{
    // Returns a pointer into data, so it lasts only as long as that parcel keeps its buffer. Null
    // means the length was zero, negative or longer than what is left, or that no NUL was found.
    const int32_t len = data.readInt32();
    if (len <= 0 || size_t(len) > data.dataAvail())
        return nullptr;
    const char *p = static_cast<const char *>(data.readInplace(size_t(len)));
    // The length came from the sender, so the NUL is looked for inside the block only. Later code
    // can then treat the result as an ordinary C string without running past it.
    if (!p || !memchr(p, 0, size_t(len)))
        return nullptr;
    return p;
}

// Turns a binder into a usable interface: the object itself when it lives in this process,
// otherwise a new Bp proxy around the binder. A null binder gives null, so callers must test the
// result.
template <typename I, typename Bp> android::sp<I> asInterfaceOf(const android::sp<IBinder> &binder)
{
    if (binder == nullptr)
        return nullptr;
    android::sp<IBinder> local = binder->queryLocalInterface(I::descriptor());
    // The cast goes through BnInterface<I>, the class that joins the binder object to I. Nothing
    // checks it at run time, so a binder answering for this descriptor must derive from
    // BnInterface<I>.
    if (local != nullptr)
        return static_cast<I *>(static_cast<BnInterface<I> *>(local->localBinder()));
    return new Bp(binder);
}

}  // namespace

android::sp<ICPVelotraService> ICPVelotraService::asInterface(const android::sp<IBinder> &b)
{
    return asInterfaceOf<ICPVelotraService, BpCPVelotraService>(b);
}
android::sp<ICPMediaManager> ICPMediaManager::asInterface(const android::sp<IBinder> &b)
{
    return asInterfaceOf<ICPMediaManager, BpCPMediaManager>(b);
}
android::sp<ICPMediaSession> ICPMediaSession::asInterface(const android::sp<IBinder> &b)
{
    return asInterfaceOf<ICPMediaSession, BpCPMediaSession>(b);
}
android::sp<ICPMediaStream> ICPMediaStream::asInterface(const android::sp<IBinder> &b)
{
    return asInterfaceOf<ICPMediaStream, BpCPMediaStream>(b);
}
android::sp<ICPVLNotify> ICPVLNotify::asInterface(const android::sp<IBinder> &b)
{
    return asInterfaceOf<ICPVLNotify, BpCPVLNotify>(b);
}
android::sp<ICPLoggerProxy> ICPLoggerProxy::asInterface(const android::sp<IBinder> &b)
{
    return asInterfaceOf<ICPLoggerProxy, BpCPLoggerProxy>(b);
}

/* ---- ICPVelotraService ---- */

android::sp<ICPMediaManager> BpCPVelotraService::getMediaManager()
{
    Parcel data, reply;
    data.writeInterfaceToken(ICPVelotraService::descriptor());
    remote()->transact(2, data, &reply);
    // An empty reply reads as handle 0, which readStrongBinder turns into null, so a failed call
    // shows up as a null manager.
    return ICPMediaManager::asInterface(reply.readStrongBinder());
}

/* ---- ICPMediaManager ---- */

int32_t BpCPMediaManager::getValue(uint32_t code, const char *func, const Parcel &request, uint32_t *value,
                                   Parcel *out)
{
    (void)func;
    // Shared second half of the three getters below, which build the request and leave sending and
    // unpacking to this method. The returned 0 does not reflect the transact status.
    Parcel reply;
    remote()->transact(code, request, &reply);
    // The value is the first int32 of the reply and must be read before the tail is taken. With a
    // null value that int32 is not consumed and goes to out with the rest.
    if (value)
        *value = uint32_t(reply.readInt32());
    tailToOut(reply, out);
    return 0;
}

// value is both input and output: its current content is sent after the id, then overwritten from
// the reply. A null value shortens the request by one int32.
int32_t BpCPMediaManager::GetCapability(Media_Capability_t id, uint32_t *value, Parcel *out)
{
    CPLOGV(kManagerTag, "%s,", __PRETTY_FUNCTION__);
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(id);
    if (value)
        data.writeInt32(int32_t(*value));
    return getValue(GET_CAPABILITY, __PRETTY_FUNCTION__, data, value, out);
}

// The name goes as bare text with its NUL and no length, padded to 4 bytes, so the optional value
// after it starts aligned. A null name is sent as empty text.
int32_t BpCPMediaManager::GetCodecCapability(const char *name, uint32_t *value, Parcel *out)
{
    CPLOGV(kManagerTag, "%s,", __PRETTY_FUNCTION__);
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeCString(name ? name : "");
    if (value)
        data.writeInt32(int32_t(*value));
    return getValue(GET_CODEC_CAPABILITY, __PRETTY_FUNCTION__, data, value, out);
}

// Same request shape as GetCapability, but under its own transaction code.
int32_t BpCPMediaManager::GetConfig(Media_Config_t id, uint32_t *value, Parcel *out)
{
    CPLOGV(kManagerTag, "%s,", __PRETTY_FUNCTION__);
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(id);
    if (value)
        data.writeInt32(int32_t(*value));
    int32_t r = getValue(GET_CONFIG, __PRETTY_FUNCTION__, data, value, out);
    CPLOGV(kManagerTag, "%s1,", __PRETTY_FUNCTION__);
    return r;
}

// Returns the int32 the remote side put in the reply, or 0 if the reply is empty.
int32_t BpCPMediaManager::SetConfig(Media_Config_t id, uint32_t value, const Parcel &extra)
{
    CPLOGV(kManagerTag, "%s,", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(id);
    data.writeInt32(int32_t(value));
    if (extra.dataSize() > 0) {
        CPLOGV(kManagerTag, "request.dataSize is %d", int(extra.dataSize()));
        // The whole of extra is sent, whatever its read position, directly after the value.
        // appendFrom also brings along the objects in it, such as descriptors, as duplicates owned
        // by data.
        data.appendFrom(&extra, 0, extra.dataSize());
    }
    remote()->transact(SET_CONFIG, data, &reply);
    return reply.readInt32();
}

// A reply without data gives 0, which cannot be told apart from a stored 0.
int32_t BpCPMediaManager::GetMediaConfig(int32_t key)
{
    CPLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(key);
    remote()->transact(GET_MEDIA_CONFIG, data, &reply);
    return reply.readInt32();
}

// The reply is not read, so 0 says only that the request was handed to transact.
int32_t BpCPMediaManager::SetMediaConfig(int32_t key, int32_t value)
{
    CPLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(key);
    data.writeInt32(value);
    remote()->transact(SET_MEDIA_CONFIG, data, &reply);
    return 0;
}

int32_t BpCPMediaManager::SendDTMF(const Media_DTMFData_t *request)
{
    CPLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    // Refused before any parcel is built, because the write below copies from this pointer.
    if (!request) {
        CPLOGE(kManagerTag, "Input parameter error %s", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    // The struct travels as its raw memory, so both processes must be built with the same layout
    // of Media_DTMFData_t.
    data.write(request, sizeof *request);
    remote()->transact(SEND_DTMF, data, &reply);
    return 0;
}

// Tells the remote object to release; this proxy and its reference to the binder are left as they
// are.
void BpCPMediaManager::release()
{
    CPLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    remote()->transact(RELEASE, data, &reply);
}

// isAudio goes as 1 or 0. The session is null when the reply carries no binder.
android::sp<ICPMediaSession> BpCPMediaManager::getMediaSession(bool isAudio)
{
    CPLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(isAudio);
    remote()->transact(GET_MEDIA_SESSION, data, &reply);
    return ICPMediaSession::asInterface(reply.readStrongBinder());
}

// Sends a finished request and reduces the outcome to 0 or UNKNOWN_ERROR. Only the error state of
// the reply parcel is looked at, not its content; func is the caller's name, used in the log.
int32_t BpCPMediaManager::errorTested(uint32_t code, const char *func, const Parcel &request)
{
    CPLOGV(kManagerTag, "%s,data size:%d.", func, int(request.dataSize()));
    Parcel reply;
    remote()->transact(code, request, &reply);
    if (reply.errorCheck() != NO_ERROR) {
        CPLOGE(kManagerTag, "%s error.", func);
        return UNKNOWN_ERROR;
    }
    return 0;
}

int32_t BpCPMediaManager::SetLoggerProxy(const android::sp<ICPLoggerProxy> &logger)
{
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    // A null logger is sent as handle 0. A logger living in this process is exported by
    // writeStrongBinder, so that the remote side can call printProxy on it.
    data.writeStrongBinder(logger == nullptr ? nullptr : logger->asBinder());
    return errorTested(SET_LOGGER_PROXY, __PRETTY_FUNCTION__, data);
}

int32_t BpCPMediaManager::SetVoLTEAddress(const char *address)
{
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    // Counted text, unlike the bare name in GetCodecCapability; the reader needs the length first.
    writeCountedText(&data, address);
    return errorTested(SET_VOLTE_ADDRESS, __PRETTY_FUNCTION__, data);
}

int32_t BpCPMediaManager::EnableVoLTE(bool enable)
{
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(enable);
    return errorTested(ENABLE_VOLTE, __PRETTY_FUNCTION__, data);
}

int32_t BpCPMediaManager::UnitTest(const char *text, int32_t value)
{
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    // Text first, then the number; the text is padded, so the number stays on a 4-byte boundary.
    writeCountedText(&data, text);
    data.writeInt32(value);
    // Repeats the count made by writeCountedText, including its null case: a null text logs len 1.
    CPLOGV(kManagerTag, "%s, len:%u", __PRETTY_FUNCTION__, unsigned(strlen(text ? text : "") + 1));
    return errorTested(UNIT_TEST, __PRETTY_FUNCTION__, data);
}

int32_t BpCPMediaManager::SetInterfaceInfo(const InterfaceInfo_ &info)
{
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    // Raw memory again, so a changed field in InterfaceInfo_ changes the wire format.
    data.write(&info, sizeof info);
    return errorTested(SET_INTERFACE_INFO, __PRETTY_FUNCTION__, data);
}

int32_t BpCPMediaManager::AddBearerId(int32_t bearerId)
{
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(bearerId);
    return errorTested(ADD_BEARER_ID, __PRETTY_FUNCTION__, data);
}

int32_t BpCPMediaManager::RemoveBearerId(int32_t bearerId)
{
    Parcel data;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(bearerId);
    return errorTested(REMOVE_BEARER_ID, __PRETTY_FUNCTION__, data);
}

// The request is that of SetConfig without the value: the id, then the bytes of extra if there are
// any.
int32_t BpCPMediaManager::SetConfigCommonInterface(uint32_t id, const Parcel &extra)
{
    CPLOGV(kManagerTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaManager::descriptor());
    data.writeInt32(int32_t(id));
    if (extra.dataSize() > 0) {
        CPLOGV(kManagerTag, "request.dataSize is %d", int(extra.dataSize()));
        data.appendFrom(&extra, 0, extra.dataSize());
    }
    remote()->transact(SET_CONFIG_COMMON_INTERFACE, data, &reply);
    reply.readInt32();
    return 0;
}

/* ---- ICPMediaSession ---- */

android::sp<ICPMediaStream> BpCPMediaSession::getMediaStream(const android::String8 &remoteAddress)
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    // An int32 length, then the text with its NUL. An empty address is only the int32 0, with no
    // text after it.
    data.writeString8(remoteAddress);
    remote()->transact(GET_MEDIA_STREAM, data, &reply);
    return ICPMediaStream::asInterface(reply.readStrongBinder());
}

int32_t BpCPMediaSession::destoryMediaStream(const android::sp<ICPMediaStream> &stream)
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    // For a stream obtained from getMediaStream this writes the remote handle held by the proxy,
    // so the other side can find its own object. Null goes as 0.
    data.writeStrongBinder(stream == nullptr ? nullptr : stream->asBinder());
    remote()->transact(DESTORY_MEDIA_STREAM, data, &reply);
    return 0;
}

uint16_t BpCPMediaSession::getRtpPort()
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    remote()->transact(GET_RTP_PORT, data, &reply);
    // Only the low 16 bits are kept: a reply of 70540 would come back as 5004. An empty reply
    // gives 0.
    return uint16_t(reply.readInt32());
}

int32_t BpCPMediaSession::setMute(bool a, bool b)
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    // Both flags travel as separate int32 values in argument order, which the receiver has to
    // follow.
    data.writeInt32(a);
    data.writeInt32(b);
    remote()->transact(SET_MUTE, data, &reply);
    return 0;
}

bool BpCPMediaSession::getMute(bool a)
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    data.writeInt32(a);
    remote()->transact(GET_MUTE, data, &reply);
    // Any non-zero answer counts as true; an empty reply counts as false.
    return reply.readInt32() != 0;
}

// Same payload as the manager's SendDTMF, but sent to this session under the session descriptor.
int32_t BpCPMediaSession::SendDTMF(const Media_DTMFData_t *request)
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    if (!request) {
        CPLOGE(kSessionTag, "Input parameter error %s", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    data.write(request, sizeof *request);
    remote()->transact(SEND_DTMF, data, &reply);
    return 0;
}

void BpCPMediaSession::setLocalAddr(const Media_TransportAddress_t &addr)
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    // The size sent is a fixed constant rather than sizeof addr. It is part of the wire format and
    // must not exceed the size of the struct, or the write would read beyond addr.
    data.write(&addr, kCPTransportAddressSize);
    remote()->transact(SET_LOCAL_ADDR, data, &reply);
}

void BpCPMediaSession::release()
{
    CPLOGV(kSessionTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaSession::descriptor());
    remote()->transact(RELEASE, data, &reply);
}

/* ---- ICPMediaStream ---- */

int32_t BpCPMediaStream::SetStreamConfig(int32_t id, uint32_t value, const void *block, bool flag)
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    CPLOGV(kStreamTag, "sessionConfigId %d, intValue %d , bValue %d ", int(id), int(value), int(flag));
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    data.writeInt32(id);
    data.writeInt32(int32_t(value));
    data.writeInt32(flag);
    // value doubles as the byte count of block. With a block and value 10, ten bytes follow the
    // flag, padded to 12; with no block the 10 is just a number. block must therefore hold at
    // least value bytes.
    if (block && value)
        data.write(block, value);
    remote()->transact(SET_STREAM_CONFIG, data, &reply);
    return reply.readInt32();
}

int32_t BpCPMediaStream::GetStreamConfig(int32_t id, uint32_t *value, Parcel *out, bool flag)
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    data.writeInt32(id);
    // The optional value sits between id and flag. Without it the flag follows the id directly, so
    // the request is 4 bytes shorter and its second int32 has another meaning.
    if (value)
        data.writeInt32(int32_t(*value));
    data.writeInt32(flag);
    remote()->transact(GET_STREAM_CONFIG, data, &reply);
    if (value)
        *value = uint32_t(reply.readInt32());
    // Runs after the value was read, so out starts with whatever follows it in the reply.
    tailToOut(reply, out);
    return 0;
}

int32_t BpCPMediaStream::SetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t value,
                                              const void *block)
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    data.writeInt32(id);
    data.writeInt32(payload);
    data.writeInt32(direction);
    data.writeInt32(int32_t(value));
    // As in SetStreamConfig, value is the length of block when there is one.
    if (block && value)
        data.write(block, value);
    // Returns the status of the transaction itself, not an int32 from the reply as SetStreamConfig
    // does.
    return remote()->transact(SET_STREAM_CODEC_CONFIG, data, &reply);
}

int32_t BpCPMediaStream::GetStreamCodecConfig(int32_t id, int32_t payload, int32_t direction, uint32_t *value,
                                              Parcel *out)
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    data.writeInt32(id);
    data.writeInt32(payload);
    data.writeInt32(direction);
    // Here the optional value comes last, so leaving it out does not shift the other fields.
    if (value)
        data.writeInt32(int32_t(*value));
    remote()->transact(GET_STREAM_CODEC_CONFIG, data, &reply);
    if (value)
        *value = uint32_t(reply.readInt32());
    tailToOut(reply, out);
    return 0;
}

int32_t BpCPMediaStream::SetDirection(int32_t direction)
{
    CPLOGV(kStreamTag, "%s, direct is %d", __PRETTY_FUNCTION__, int(direction));
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    data.writeInt32(direction);
    remote()->transact(SET_DIRECTION, data, &reply);
    // The remote side's own result; 0 if the reply is empty.
    return reply.readInt32();
}

int32_t BpCPMediaStream::GetDirection(int32_t *direction)
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    // Checked before the call, so a null pointer costs no transaction and the write to it further
    // down is valid.
    if (!direction) {
        CPLOGE(kStreamTag, "Input Parameter error %s", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    remote()->transact(GET_DIRECTION, data, &reply);
    *direction = reply.readInt32();
    return 0;
}

int32_t BpCPMediaStream::GetLocalPort(int32_t *port)
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    // Same guard as in GetDirection. The port is handed over as a full int32, without the 16-bit
    // cut of getRtpPort.
    if (!port) {
        CPLOGE(kStreamTag, "Input Parameter error %s", __PRETTY_FUNCTION__);
        return -EINVAL;
    }
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    remote()->transact(GET_LOCAL_PORT, data, &reply);
    *port = reply.readInt32();
    return 0;
}

void BpCPMediaStream::release()
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    remote()->transact(RELEASE, data, &reply);
}

int32_t BpCPMediaStream::setListener(const android::sp<ICPVLNotify> &listener)
{
    CPLOGV(kStreamTag, "%s", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(ICPMediaStream::descriptor());
    // A listener in this process is exported here, and its events then arrive through
    // BnCPVLNotify::onTransact. A null listener is sent as handle 0.
    data.writeStrongBinder(listener == nullptr ? nullptr : listener->asBinder());
    remote()->transact(SET_LISTENER, data, &reply);
    return reply.readInt32();
}

/* ---- ICPVLNotify ---- */

void BpCPVLNotify::notify(const android::sp<android::AMessage> &msg)
{
    // The message in the media framework's parcel form, no token.
    android::Parcel form;
    // A leading 1 or 0 says whether a message follows, so that a null message can be sent and
    // arrives as null.
    form.writeInt32(msg == nullptr ? 0 : 1);
    // A message that cannot be written is logged and dropped; nothing has been sent by then.
    if (msg != nullptr && msg->writeToParcel(&form) != android::OK) {
        __android_log_print(ANDROID_LOG_ERROR, "ICPVLNotify", "event %u cannot travel", unsigned(msg->what()));
        return;
    }
    Parcel data;
    data.fromAndroidParcel(&form);
    // One-way, hence no reply parcel: the sender learns nothing about how the event was handled.
    remote()->transact(NOTIFY, data, nullptr, FLAG_ONEWAY);
}

// Receiving half of notify: undoes the copy into a Parcel, reads the presence flag, rebuilds the
// message and hands it to the notify of the implementing class. Other codes go to BBinder.
status_t BnCPVLNotify::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (code != NOTIFY)
        return BBinder::onTransact(code, data, reply, flags);
    android::Parcel form;
    data.toAndroidParcel(&form);
    int32_t present = 0;
    // A request too short for the flag is the one case here reported as an error.
    if (form.readInt32(&present) != android::OK)
        return NOT_ENOUGH_DATA;
    android::sp<android::AMessage> msg;
    if (present != 0) {
        msg = android::AMessage::FromParcel(form);
        if (msg == nullptr) {
            __android_log_print(ANDROID_LOG_ERROR, "ICPVLNotify", "event message dropped: not a whole message");
            // A damaged message is consumed without calling notify, so the listener does not
            // mistake it for the null message of a 0 flag.
            return NO_ERROR;
        }
    }
    // msg is null when the flag was 0, so implementations of notify must accept null.
    notify(msg);
    return NO_ERROR;
}

/* ---- ICPLoggerProxy ---- */

int32_t BpCPLoggerProxy::printProxy(int32_t priority, const char *tag, const char *text)
{
    // Order on the wire is priority, tag, text, with no token in front. onTransact below reads in
    // the same order.
    Parcel data;
    data.writeInt32(priority);
    writeCountedText(&data, tag);
    writeCountedText(&data, text);
    // Sent one-way, so logging does not wait for the receiver to print.
    remote()->transact(PRINT_PROXY, data, nullptr, FLAG_ONEWAY);
    return 0;
}

status_t BnCPLoggerProxy::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (code != PRINT_PROXY)
        return BBinder::onTransact(code, data, reply, flags);
    // Lengths are checked against what the request holds; a text without
    // its NUL inside its length is not printed.
    const int32_t priority = data.readInt32();
    const char *tag = readCountedText(data);
    // The text is read only after a good tag, because a failed read leaves the position where no
    // text need begin.
    const char *text = tag ? readCountedText(data) : nullptr;
    if (!tag || !text)
        return NO_ERROR;
    // tag and text point into data and are valid only during this call; an implementation that
    // keeps them must copy them.
    printProxy(priority, tag, text);
    return NO_ERROR;
}

}  // namespace velotra
