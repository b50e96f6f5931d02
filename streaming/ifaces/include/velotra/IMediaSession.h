// Media session interface (its operations come with the session server).
#ifndef VELOTRA_IMEDIASESSION_H
#define VELOTRA_IMEDIASESSION_H

#include <binder/IInterface.h>
#include <velotra/Export.h>

namespace velotra {

class VELOTRA_EXPORT IMediaSession : public android::IInterface {
public:
    DECLARE_META_INTERFACE(MediaSession)
};

class VELOTRA_EXPORT BpMediaSession : public android::BpInterface<IMediaSession> {
public:
    explicit BpMediaSession(const android::sp<android::IBinder> &impl);
};

}  // namespace velotra

#endif
