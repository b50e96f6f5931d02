// Stream event listener interface: one one-way call per event message.
#ifndef VELOTRA_IVLNOTIFY_H
#define VELOTRA_IVLNOTIFY_H

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <media/stagefright/foundation/AMessage.h>
#include <velotra/Export.h>

namespace velotra {

class VELOTRA_EXPORT IVLNotify : public android::IInterface {
public:
    DECLARE_META_INTERFACE(VLNotify)
    enum { NOTIFY = 1 };
    virtual android::status_t notify(const android::sp<android::AMessage> &msg) = 0;
};

class VELOTRA_EXPORT BpVLNotify : public android::BpInterface<IVLNotify> {
public:
    explicit BpVLNotify(const android::sp<android::IBinder> &impl);
    android::status_t notify(const android::sp<android::AMessage> &msg) override;
};

}  // namespace velotra

#endif
