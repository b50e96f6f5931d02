#define LOG_TAG "Binder"
#include <binder/Binder.h>
#include <binder/IInterface.h>
#include <binder/Parcel.h>

namespace android {

sp<IInterface> IBinder::queryLocalInterface(const String16 &)
{
    return nullptr;
}

const String16 &BBinder::getInterfaceDescriptor() const
{
    static const String16 empty;
    return empty;
}

status_t BBinder::transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    data.setDataPosition(0);
    Parcel scratch;
    const status_t err = onTransact(code, data, reply ? reply : &scratch, flags);
    if (reply)
        reply->setDataPosition(0);
    return err;
}

status_t BBinder::onTransact(uint32_t code, const Parcel &, Parcel *reply, uint32_t)
{
    switch (code) {
    case INTERFACE_TRANSACTION:
        return reply->writeString16(getInterfaceDescriptor());
    case PING_TRANSACTION:
        return OK;
    default:
        return UNKNOWN_TRANSACTION;
    }
}

status_t BBinder::linkToDeath(const sp<DeathRecipient> &, void *, uint32_t)
{
    return INVALID_OPERATION;
}

status_t BBinder::unlinkToDeath(const wp<DeathRecipient> &, void *, uint32_t, wp<DeathRecipient> *)
{
    return INVALID_OPERATION;
}

sp<IBinder> IInterface::asBinder(const IInterface *iface)
{
    return iface ? const_cast<IInterface *>(iface)->onAsBinder() : nullptr;
}

sp<IBinder> IInterface::asBinder(const sp<IInterface> &iface)
{
    return iface != nullptr ? iface->onAsBinder() : nullptr;
}

}  // namespace android
