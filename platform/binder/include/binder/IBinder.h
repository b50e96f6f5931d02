// Binder object: a local object (BBinder) or a proxy of one in another
// process (BpBinder).
#ifndef BINDER_IBINDER_H
#define BINDER_IBINDER_H

#include <utils/Errors.h>
#include <utils/RefBase.h>
#include <utils/String16.h>

#include <cstdint>

#define BINDER_API __attribute__((visibility("default")))

namespace android {

class BBinder;
class BpBinder;
class IInterface;
class Parcel;

// Transaction statuses of the binder itself.
enum {
    DEAD_OBJECT = -EPIPE,                    // -32
    UNKNOWN_TRANSACTION = -EBADMSG,          // -74
    PERMISSION_DENIED = -EPERM,              // -1
    NOT_ENOUGH_DATA = -ENODATA,              // -61
    ALREADY_EXISTS = -EEXIST,
    BAD_TYPE = int32_t(0x80000001),
    FAILED_TRANSACTION = int32_t(0x80000002),
    FDS_NOT_ALLOWED = int32_t(0x80000007),
};

#define B_PACK_CHARS(c1, c2, c3, c4) \
    ((uint32_t(c1) << 24) | (uint32_t(c2) << 16) | (uint32_t(c3) << 8) | uint32_t(c4))

class BINDER_API IBinder : public virtual RefBase {
public:
    enum {
        FIRST_CALL_TRANSACTION = 0x00000001,
        LAST_CALL_TRANSACTION = 0x00ffffff,
        PING_TRANSACTION = B_PACK_CHARS('_', 'P', 'N', 'G'),
        INTERFACE_TRANSACTION = B_PACK_CHARS('_', 'N', 'T', 'F'),
        FLAG_ONEWAY = 0x00000001,
    };

    class BINDER_API DeathRecipient : public virtual RefBase {
    public:
        virtual void binderDied(const wp<IBinder> &who) = 0;
    };

    virtual sp<IInterface> queryLocalInterface(const String16 &descriptor);
    virtual const String16 &getInterfaceDescriptor() const = 0;
    virtual bool isBinderAlive() const = 0;
    virtual status_t pingBinder() = 0;
    virtual status_t transact(uint32_t code, const Parcel &data, Parcel *reply,
                              uint32_t flags = 0) = 0;
    virtual status_t linkToDeath(const sp<DeathRecipient> &recipient, void *cookie = nullptr,
                                 uint32_t flags = 0) = 0;
    virtual status_t unlinkToDeath(const wp<DeathRecipient> &recipient, void *cookie = nullptr,
                                   uint32_t flags = 0, wp<DeathRecipient> *outRecipient = nullptr) = 0;

    virtual BBinder *localBinder() { return nullptr; }
    virtual BpBinder *remoteBinder() { return nullptr; }

protected:
    IBinder() = default;
    virtual ~IBinder() = default;
};

}  // namespace android

#endif
