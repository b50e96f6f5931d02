// Proxy and stub of the IMS video-phone interface and of its one-way
// event callback.
#include <velotra/IIMSVideoPhone.h>
#include <velotra/VelotraCallerCheck.h>

#include <android/log.h>

#include <mutex>
#include <map>

using android::AMessage;
using android::BBinder;
using android::IBinder;
using android::IInterface;
using android::OK;
using android::Parcel;
using android::sp;
using android::status_t;

#define PLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "IIMSVideoPhone", __VA_ARGS__)
#define SLOG(...) __android_log_print(ANDROID_LOG_VERBOSE, "TolquinVideoPhoneClient", __VA_ARGS__)

namespace velotra {

IMPLEMENT_META_INTERFACE(IMSVideoPhone, u"velotrum.IIMSVideoPhone")
IMPLEMENT_META_INTERFACE(VTNotify, u"tolquin.velotra.IVTNotify")

BpIMSVideoPhone::BpIMSVideoPhone(const sp<IBinder> &impl) : BpInterface<IIMSVideoPhone>(impl) {}

status_t BpIMSVideoPhone::addSurface(bool local, const sp<android::IGraphicBufferProducer> &surface, intptr_t *token)
{
    PLOG("addSurface (%p,%d)", surface.get(), token ? int(*token) : 0);
    Parcel data, reply;
    data.writeInterfaceToken(IIMSVideoPhone::descriptor);
    data.writeInt32(local ? 1 : 0);
    data.writeStrongBinder(IInterface::asBinder(surface));
    const status_t err = remote()->transact(SET_SURFACE, data, &reply);
    const intptr_t t = reply.readIntPtr();
    if (token)
        *token = t;
    return err;
}

status_t BpIMSVideoPhone::setCamera(const sp<android::ICamera> &camera,
                                    const sp<android::ICameraRecordingProxy> &proxy, intptr_t *token)
{
    PLOG("setCamera(%p,%p)", camera.get(), proxy.get());
    Parcel data, reply;
    data.writeInterfaceToken(IIMSVideoPhone::descriptor);
    data.writeStrongBinder(IInterface::asBinder(camera));
    data.writeStrongBinder(IInterface::asBinder(proxy));
    const status_t err = remote()->transact(SET_CAMERA, data, &reply);
    const intptr_t t = reply.readIntPtr();
    if (token)
        *token = t;
    return err;
}

static status_t callWithInt(IBinder *remote, uint32_t code, const int32_t *arg)
{
    Parcel data, reply;
    data.writeInterfaceToken(IIMSVideoPhone::descriptor);
    if (arg)
        data.writeInt32(*arg);
    return remote->transact(code, data, &reply);
}

status_t BpIMSVideoPhone::releaseALLSurface()
{
    PLOG("releaseALL");
    return callWithInt(remote(), RELEASE_ALL_SURFACE, nullptr);
}

status_t BpIMSVideoPhone::releaseSurfaceFromToken(int token)
{
    PLOG("releaseSurfaceFromToken");
    const int32_t t = token;
    return callWithInt(remote(), RELEASE_SURFACE_FROM_TOKEN, &t);
}

status_t BpIMSVideoPhone::releaseCameraFromToken(int token)
{
    PLOG("releaseCameraFromToken");
    const int32_t t = token;
    return callWithInt(remote(), RELEASE_CAMERA_FROM_TOKEN, &t);
}

status_t BpIMSVideoPhone::setDeviceOrientation(int orientation)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    const int32_t o = orientation;
    return callWithInt(remote(), SET_DEVICE_ORIENTATION, &o);
}

status_t BpIMSVideoPhone::getValue(int key, int32_t *value)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    if (value == nullptr) {
        PLOG("Input Parameter error %s", __func__);
        return android::BAD_VALUE;
    }
    Parcel data, reply;
    data.writeInterfaceToken(IIMSVideoPhone::descriptor);
    data.writeInt32(key);
    remote()->transact(GET_VALUE, data, &reply);
    *value = reply.readInt32();
    return OK;
}

status_t BpIMSVideoPhone::setCallback(const sp<IVTNotify> &callback)
{
    Parcel data, reply;
    data.writeInterfaceToken(IIMSVideoPhone::descriptor);
    data.writeStrongBinder(IInterface::asBinder(callback));
    remote()->transact(SET_LISTENER, data, &reply);
    // The service keeps the callback: it lives as long as this process.
    if (callback != nullptr) {
        static std::mutex keptLock;
        static auto *kept = new std::map<const IVTNotify *, sp<IVTNotify>>();  // never freed
        std::lock_guard<std::mutex> l(keptLock);
        kept->emplace(callback.get(), callback);
    }
    return reply.readInt32();
}

status_t BpIMSVideoPhone::SetConfigCommonInterface(uint32_t key, Parcel &parcel)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(IIMSVideoPhone::descriptor);
    data.writeInt32(int32_t(key));
    if (parcel.dataSize() > 0) {
        PLOG("request.dataSize is %d", int(parcel.dataSize()));
        data.appendFrom(&parcel, 0, parcel.dataSize());
    }
    remote()->transact(SET_COMMONINTERFACE, data, &reply);
    return reply.readInt32();
}

status_t BpIMSVideoPhone::GetConfigCommonInterface(uint32_t key, Parcel *parcel)
{
    PLOG("%s,", __PRETTY_FUNCTION__);
    Parcel data, reply;
    data.writeInterfaceToken(IIMSVideoPhone::descriptor);
    data.writeInt32(int32_t(key));
    if (remote()->transact(GET_COMMONINTERFACE, data, &reply) != OK)
        return OK;
    if (parcel != nullptr && reply.dataAvail() > 0) {
        PLOG("request.dataSize is %d", int(reply.dataSize()));
        parcel->appendFrom(&reply, reply.dataPosition(), reply.dataAvail());
        parcel->setDataPosition(0);
    }
    return OK;
}

status_t BnIIMSVideoPhone::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    static const char *const kNames[] = {
        nullptr, "SET_SURFACE", "SET_CAMERA", "RELEASE_ALL_SURFACE", "RELEASE_SURFACE_FROM_TOKEN",
        "RELEASE_CAMERA_FROM_TOKEN", nullptr, nullptr, "SET_LISTENER", "SET_COMMONINTERFACE",
        "GET_COMMONINTERFACE",
    };
    if (code < SET_SURFACE || code > GET_COMMONINTERFACE)
        return BBinder::onTransact(code, data, reply, flags);
    if (kNames[code])
        SLOG("%s", kNames[code]);
    if (!callerAdmitted() || !data.checkInterface(this))
        return android::PERMISSION_DENIED;
    switch (code) {
    case SET_SURFACE: {
        const bool local = data.readInt32() != 0;
        intptr_t token = 0;
        const status_t err =
            addSurface(local, android::interface_cast<android::IGraphicBufferProducer>(data.readStrongBinder()),
                       &token);
        if (err < 0)
            return err;
        reply->writeIntPtr(token);
        return err;
    }
    case SET_CAMERA: {
        const sp<android::ICamera> camera = android::interface_cast<android::ICamera>(data.readStrongBinder());
        const sp<android::ICameraRecordingProxy> proxy =
            android::interface_cast<android::ICameraRecordingProxy>(data.readStrongBinder());
        intptr_t token = 0;
        const status_t err = setCamera(camera, proxy, &token);
        if (err < 0)
            return err;
        reply->writeIntPtr(token);
        return err;
    }
    case RELEASE_ALL_SURFACE:
        return releaseALLSurface();
    case RELEASE_SURFACE_FROM_TOKEN:
        return releaseSurfaceFromToken(data.readInt32());
    case RELEASE_CAMERA_FROM_TOKEN:
        return releaseCameraFromToken(data.readInt32());
    case SET_DEVICE_ORIENTATION:
        setDeviceOrientation(data.readInt32());
        return OK;
    case GET_VALUE: {
        const int key = data.readInt32();
        int32_t value = 0;
        getValue(key, &value);
        return reply->writeInt32(value);
    }
    case SET_LISTENER:
        return reply->writeInt32(setCallback(android::interface_cast<IVTNotify>(data.readStrongBinder())));
    case SET_COMMONINTERFACE: {
        const uint32_t key = data.readUint32();
        Parcel p;
        if (data.dataAvail() > 0)
            p.appendFrom(&data, data.dataPosition(), data.dataAvail());
        p.setDataPosition(0);
        SetConfigCommonInterface(key, p);
        return OK;
    }
    default: {
        const uint32_t key = data.readUint32();
        Parcel p;
        GetConfigCommonInterface(key, &p);
        if (p.dataSize() > 0) {
            SLOG("request.dataSize is %d", int(p.dataSize()));
            reply->appendFrom(&p, 0, p.dataSize());
        }
        return OK;
    }
    }
}

BpVTNotify::BpVTNotify(const sp<IBinder> &impl) : BpInterface<IVTNotify>(impl) {}

void BpVTNotify::notify(const sp<AMessage> &msg)
{
    Parcel data;
    data.writeInterfaceToken(IVTNotify::descriptor);
    if (msg != nullptr) {
        data.writeInt32(1);
        data.writeInt32(int32_t(msg->what()));
        data.writeInt32(0);  // no entries
    } else {
        data.writeInt32(0);
    }
    remote()->transact(NOTIFY, data, nullptr, IBinder::FLAG_ONEWAY);
}

status_t BnVTNotify::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (code != NOTIFY)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return android::PERMISSION_DENIED;
    if (data.readInt32() == 0) {
        notify(nullptr);
        return OK;
    }
    int32_t what = 0, entries = 0;
    if (data.readInt32(&what) != OK || data.readInt32(&entries) != OK || entries != 0)
        return android::BAD_VALUE;
    notify(new AMessage(uint32_t(what)));
    return OK;
}

}  // namespace velotra
