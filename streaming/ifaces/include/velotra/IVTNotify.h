// One-way event callback of the IMS video phone. A message crosses as a
// presence word (1) and the message's parcel form: its what and its
// number of entries (always 0 here).
#ifndef VELOTRA_IVTNOTIFY_H
#define VELOTRA_IVTNOTIFY_H

#include <binder/IInterface.h>
#include <media/stagefright/foundation/AMessage.h>
#include <velotra/Export.h>

namespace velotra {

class VELOTRA_EXPORT IVTNotify : public android::IInterface {
public:
    DECLARE_META_INTERFACE(VTNotify)
    enum { NOTIFY = 1 };
    virtual void notify(const android::sp<android::AMessage> &msg) = 0;
};

class VELOTRA_EXPORT BpVTNotify : public android::BpInterface<IVTNotify> {
public:
    explicit BpVTNotify(const android::sp<android::IBinder> &impl);
    void notify(const android::sp<android::AMessage> &msg) override;
};

// The receiving side, for tests and tools: reads the message's what; a
// request with the flag 0 carries no message (notify gets null). A
// message with entries is refused (entries are not sent by the phone).
class VELOTRA_EXPORT BnVTNotify : public android::BnInterface<IVTNotify> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
