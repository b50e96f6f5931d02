// Proxy and stub of the media stream's one-way event callback.
#include <velotra/IVLNotify.h>

#include <binder/Parcel.h>

using android::AMessage;
using android::BBinder;
using android::IBinder;
using android::OK;
using android::Parcel;
using android::sp;
using android::status_t;

namespace velotra {

IMPLEMENT_META_INTERFACE(VLNotify, u"tolquin.velotra.IVLNotify")

BpVLNotify::BpVLNotify(const sp<IBinder> &impl) : BpInterface<IVLNotify>(impl) {}

void BpVLNotify::notify(const sp<AMessage> &msg)
{
    Parcel data;
    data.writeInterfaceToken(IVLNotify::descriptor);
    if (msg != nullptr) {
        // A message with an item that cannot travel is not sent at all.
        Parcel body;
        if (msg->writeToParcel(&body) != OK)
            return;
        data.writeInt32(1);
        data.appendFrom(&body, 0, body.dataSize());
    } else {
        data.writeInt32(0);
    }
    remote()->transact(NOTIFY, data, nullptr, IBinder::FLAG_ONEWAY);
}

status_t BnVLNotify::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (code != NOTIFY)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return android::PERMISSION_DENIED;
    int32_t present = 0;
    if (data.readInt32(&present) != OK)
        return android::BAD_VALUE;
    if (present == 0) {
        notify(nullptr);
        return OK;
    }
    sp<AMessage> msg = AMessage::FromParcel(data);
    if (msg == nullptr)
        return android::BAD_VALUE;
    notify(msg);
    return OK;
}

}  // namespace velotra
