// factorycmd's current user: the activity manager's transaction 145.
#include "flavour.h"

#include <binder/IServiceManager.h>
#include <binder/Parcel.h>

namespace devinfo::DEVINFO_NS {

namespace {
constexpr uint32_t kGetCurrentUser = 145;
}

int getCurrentUserInfo()
{
    using namespace android;
    const sp<IBinder> am = defaultServiceManager()->checkService(String16("activity"));
    if (am == nullptr)
        return -1;
    Parcel data, reply;
    data.writeInterfaceToken(String16("android.app.IActivityManager"));
    if (am->transact(kGetCurrentUser, data, &reply) != NO_ERROR)
        return -1;
    const int32_t exception = reply.readExceptionCode();
    if (exception != 0) {
        log("getCurrentUserInfo caught exception %d\n", exception);
        return -1;
    }
    int32_t id = -1;
    if (reply.readInt32(&id) != NO_ERROR)
        return -1;
    log("getCurrentUserInfo = %d\n", id);
    return id;
}

}  // namespace devinfo::DEVINFO_NS
