// A stand-in for the platform's "media.player" service: records each
// addBatteryData call (and logs it, tag "FakeMediaPlayerService").
#ifndef PLATFORM_MEDIA_PLAYER_FAKE_H
#define PLATFORM_MEDIA_PLAYER_FAKE_H

#include <media/IMediaPlayerService.h>
#include <utils/Mutex.h>

#include <vector>

namespace platform {

class MEDIASERVICES_API FakeMediaPlayerService : public android::BnMediaPlayerService {
public:
    void addBatteryData(uint32_t params) override;
    std::vector<uint32_t> batteryData();
    void clear();

    // Makes one and registers it as "media.player" with the default
    // service manager; null (with the status in *err) when that fails.
    static android::sp<FakeMediaPlayerService> registerService(android::status_t *err = nullptr);

protected:
    ~FakeMediaPlayerService() override = default;

private:
    android::Mutex mLock;
    std::vector<uint32_t> mBatteryData;
};

}  // namespace platform

#endif
