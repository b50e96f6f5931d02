#define LOG_TAG "FakeMediaPlayerService"

#include <platform/media_player_fake.h>

#include <binder/IServiceManager.h>
#include <log/log.h>

namespace platform {

using android::Mutex;
using android::sp;

void FakeMediaPlayerService::addBatteryData(uint32_t params)
{
    ALOGI("addBatteryData %u", params);
    Mutex::Autolock l(mLock);
    mBatteryData.push_back(params);
}

std::vector<uint32_t> FakeMediaPlayerService::batteryData()
{
    Mutex::Autolock l(mLock);
    return mBatteryData;
}

void FakeMediaPlayerService::clear()
{
    Mutex::Autolock l(mLock);
    mBatteryData.clear();
}

sp<FakeMediaPlayerService> FakeMediaPlayerService::registerService(android::status_t *err)
{
    sp<FakeMediaPlayerService> service = new FakeMediaPlayerService();
    const android::status_t rc =
        android::defaultServiceManager()->addService(android::String16(u"media.player"), service);
    if (err != nullptr)
        *err = rc;
    return rc == android::OK ? service : nullptr;
}

}  // namespace platform
