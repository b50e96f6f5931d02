// Service registry: a directory of sockets, "/dev/socket/binder/<name>"
// under PLATFORM_ROOT, each bound by the process that added the service.
#ifndef BINDER_ISERVICEMANAGER_H
#define BINDER_ISERVICEMANAGER_H

#include <binder/IBinder.h>
#include <utils/String16.h>
#include <utils/Vector.h>

namespace android {

class BINDER_API IServiceManager : public virtual RefBase {
public:
    // Waits up to about a second for the service to appear.
    virtual sp<IBinder> getService(const String16 &name) const = 0;
    // Null when no live process serves the name.
    virtual sp<IBinder> checkService(const String16 &name) const = 0;
    // Names are 1 to 64 characters of [A-Za-z0-9._-] (not "." or "..");
    // anything else is BAD_VALUE. A second add replaces the first.
    virtual status_t addService(const String16 &name, const sp<IBinder> &service,
                                bool allowIsolated = false) = 0;
    virtual Vector<String16> listServices() = 0;

protected:
    ~IServiceManager() override = default;
};

BINDER_API sp<IServiceManager> defaultServiceManager();

template <typename INTERFACE>
status_t getService(const String16 &name, sp<INTERFACE> *outService)
{
    const sp<IServiceManager> sm = defaultServiceManager();
    if (sm != nullptr) {
        *outService = interface_cast<INTERFACE>(sm->getService(name));
        if ((*outService) != nullptr)
            return NO_ERROR;
    }
    return NAME_NOT_FOUND;
}

}  // namespace android

#endif
