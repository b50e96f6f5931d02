// The platform's media player service "media.player", as far as the
// engine calls it: the battery statistics of media use.
#ifndef MEDIA_IMEDIAPLAYERSERVICE_H
#define MEDIA_IMEDIAPLAYERSERVICE_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>

#include <cstdint>

#define MEDIASERVICES_API __attribute__((visibility("default")))

namespace android {

class MEDIASERVICES_API IMediaPlayerService : public IInterface {
public:
    DECLARE_META_INTERFACE(MediaPlayerService)
    // Flags: 1 audio, 2 video, 4 started (the media side's own values).
    virtual void addBatteryData(uint32_t params) = 0;
};

class MEDIASERVICES_API BnMediaPlayerService : public BnInterface<IMediaPlayerService> {
public:
    enum { ADD_BATTERY_DATA = IBinder::FIRST_CALL_TRANSACTION };
    status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
};

}  // namespace android

#endif
