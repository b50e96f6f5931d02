#include <media/IMediaPlayerService.h>

namespace android {

class BpMediaPlayerService : public BpInterface<IMediaPlayerService> {
public:
    explicit BpMediaPlayerService(const sp<IBinder> &impl) : BpInterface<IMediaPlayerService>(impl) {}
    void addBatteryData(uint32_t params) override
    {
        Parcel data, reply;
        data.writeInterfaceToken(IMediaPlayerService::descriptor);
        data.writeInt32(int32_t(params));
        remote()->transact(BnMediaPlayerService::ADD_BATTERY_DATA, data, &reply);
    }
};
IMPLEMENT_META_INTERFACE(MediaPlayerService, u"android.media.IMediaPlayerService")

status_t BnMediaPlayerService::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (code != ADD_BATTERY_DATA)
        return BBinder::onTransact(code, data, reply, flags);
    if (!data.checkInterface(this))
        return PERMISSION_DENIED;
    int32_t params = 0;
    if (data.readInt32(&params) != OK)
        return BAD_VALUE;
    addBatteryData(uint32_t(params));
    return OK;
}

}  // namespace android
