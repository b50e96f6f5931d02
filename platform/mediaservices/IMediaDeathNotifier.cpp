#include <media/IMediaDeathNotifier.h>

#include <binder/IServiceManager.h>
#include <log/log.h>

#include <mutex>
#include <vector>

#undef LOG_TAG
#define LOG_TAG "IMediaDeathNotifier"

namespace android {
namespace {

class ServiceDeath : public IBinder::DeathRecipient {
public:
    void binderDied(const wp<IBinder> &who) override;
};

// Never destroyed: recipients may leave from exit handlers.
struct Watch {
    std::mutex lock;
    std::vector<wp<IMediaDeathNotifier>> recipients;
    sp<IBinder> binder;
    sp<IMediaPlayerService> service;
    sp<ServiceDeath> death = new ServiceDeath;
};

Watch &watch()
{
    static Watch *w = new Watch;
    return *w;
}

void ServiceDeath::binderDied(const wp<IBinder> &who)
{
    Watch &w = watch();
    std::vector<wp<IMediaDeathNotifier>> told;
    {
        std::lock_guard<std::mutex> l(w.lock);
        if (w.binder == nullptr || w.binder.get() != who.unsafe_get())
            return;
        w.binder.clear();
        w.service.clear();
        told = w.recipients;
    }
    ALOGW("media server died");
    for (const wp<IMediaDeathNotifier> &r : told) {
        if (sp<IMediaDeathNotifier> s = r.promote())
            s->died();
    }
}

}  // namespace

sp<IMediaPlayerService> IMediaDeathNotifier::getMediaPlayerService()
{
    Watch &w = watch();
    {
        std::lock_guard<std::mutex> l(w.lock);
        if (w.service != nullptr)
            return w.service;
    }
    sp<IBinder> b = defaultServiceManager()->checkService(String16("media.player"));
    if (b == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> l(w.lock);
    if (w.service == nullptr) {
        // A service in this process has no death to report.
        if (b->remoteBinder() != nullptr && b->linkToDeath(w.death) != OK)
            ALOGW("cannot watch media.player");
        w.binder = b;
        w.service = interface_cast<IMediaPlayerService>(b);
    }
    return w.service;
}

void IMediaDeathNotifier::addObitRecipient(const wp<IMediaDeathNotifier> &recipient)
{
    Watch &w = watch();
    std::lock_guard<std::mutex> l(w.lock);
    for (const wp<IMediaDeathNotifier> &r : w.recipients)
        if (r.unsafe_get() == recipient.unsafe_get())
            return;
    w.recipients.push_back(recipient);
}

void IMediaDeathNotifier::removeObitRecipient(const wp<IMediaDeathNotifier> &recipient)
{
    Watch &w = watch();
    std::lock_guard<std::mutex> l(w.lock);
    for (auto it = w.recipients.begin(); it != w.recipients.end(); ++it) {
        if (it->unsafe_get() == recipient.unsafe_get()) {
            w.recipients.erase(it);
            return;
        }
    }
}

}  // namespace android
