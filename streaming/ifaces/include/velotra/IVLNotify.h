// One-way event callback of a media stream: each event is a message whose
// what is the event code and whose items carry its values (the message's
// parcel form, AMessage::writeToParcel / FromParcel).
#ifndef VELOTRA_IVLNOTIFY_H
#define VELOTRA_IVLNOTIFY_H

#include <binder/IInterface.h>
#include <media/stagefright/foundation/AMessage.h>
#include <velotra/Export.h>

namespace velotra {

class VELOTRA_EXPORT IVLNotify : public android::IInterface {
public:
    DECLARE_META_INTERFACE(VLNotify)
    enum { NOTIFY = 1 };
    // A null message is allowed (the listener gets null).
    virtual void notify(const android::sp<android::AMessage> &msg) = 0;
};

class VELOTRA_EXPORT BpVLNotify : public android::BpInterface<IVLNotify> {
public:
    explicit BpVLNotify(const android::sp<android::IBinder> &impl);
    void notify(const android::sp<android::AMessage> &msg) override;
};

// Code 1: the token (-1 on a mismatch), the presence word, the message.
// A message that cannot be rebuilt (more than 64 items, an item type that
// cannot travel, nesting past the limit, a short parcel) is dropped
// without a call of notify; the transaction then ends with BAD_VALUE.
class VELOTRA_EXPORT BnVLNotify : public android::BnInterface<IVLNotify> {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags = 0) override;
};

}  // namespace velotra

#endif
