// Local binder object: transactions reach onTransact.
#ifndef BINDER_BINDER_H
#define BINDER_BINDER_H

#include <binder/IBinder.h>

namespace android {

class BINDER_API BBinder : public IBinder {
public:
    BBinder() = default;

    const String16 &getInterfaceDescriptor() const override;
    bool isBinderAlive() const override { return true; }
    status_t pingBinder() override { return OK; }
    status_t transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
    // Local objects never die while referenced: both return INVALID_OPERATION.
    status_t linkToDeath(const sp<DeathRecipient> &recipient, void *cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient> &recipient, void *cookie = nullptr,
                           uint32_t flags = 0, wp<DeathRecipient> *outRecipient = nullptr) override;
    BBinder *localBinder() override { return this; }

protected:
    ~BBinder() override = default;
    // The default handler: answers the ping and the interface query;
    // anything else is UNKNOWN_TRANSACTION.
    virtual status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0);
};

// Holder of the remote binder of a proxy.
class BINDER_API BpRefBase : public virtual RefBase {
protected:
    explicit BpRefBase(const sp<IBinder> &o) : mRemote(o) {}
    ~BpRefBase() override = default;
    IBinder *remote() const { return mRemote.get(); }

private:
    sp<IBinder> mRemote;
};

}  // namespace android

#endif
