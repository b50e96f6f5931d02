// Media clients of a process that want to hear when "media.player" goes
// away: each recipient added gets died() once the watched service dies.
#ifndef MEDIA_IMEDIADEATHNOTIFIER_H
#define MEDIA_IMEDIADEATHNOTIFIER_H

#include <media/IMediaPlayerService.h>
#include <utils/RefBase.h>

namespace android {

class MEDIASERVICES_API IMediaDeathNotifier : virtual public RefBase {
public:
    virtual void died() = 0;

    // The service as registered now (null when none is), watched from the
    // first lookup that finds it until it dies.
    static sp<IMediaPlayerService> getMediaPlayerService();
    static void addObitRecipient(const wp<IMediaDeathNotifier> &recipient);
    static void removeObitRecipient(const wp<IMediaDeathNotifier> &recipient);
};

}  // namespace android

#endif
