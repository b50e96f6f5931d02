// Media manager interface (its operations come with the manager server).
#ifndef VELOTRA_IMEDIAMANAGER_H
#define VELOTRA_IMEDIAMANAGER_H

#include <binder/IInterface.h>
#include <velotra/Export.h>

namespace velotra {

class VELOTRA_EXPORT IMediaManager : public android::IInterface {
public:
    DECLARE_META_INTERFACE(MediaManager)
};

class VELOTRA_EXPORT BpMediaManager : public android::BpInterface<IMediaManager> {
public:
    explicit BpMediaManager(const android::sp<android::IBinder> &impl);
};

}  // namespace velotra

#endif
