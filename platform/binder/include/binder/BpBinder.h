// Proxy of a binder object owned by another process.
#ifndef BINDER_BPBINDER_H
#define BINDER_BPBINDER_H

#include <binder/IBinder.h>
#include <utils/Mutex.h>

#include <atomic>
#include <vector>

namespace android {

class BINDER_API BpBinder : public IBinder {
public:
    const String16 &getInterfaceDescriptor() const override;
    bool isBinderAlive() const override { return !mDead.load(std::memory_order_acquire); }
    status_t pingBinder() override;
    // DEAD_OBJECT at once when the owner is known to be gone.
    status_t transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
    // DEAD_OBJECT when the owner is already gone; otherwise the recipient
    // is told once, from a thread of the binder, when the owner dies.
    status_t linkToDeath(const sp<DeathRecipient> &recipient, void *cookie = nullptr,
                         uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient> &recipient, void *cookie = nullptr,
                           uint32_t flags = 0, wp<DeathRecipient> *outRecipient = nullptr) override;
    BpBinder *remoteBinder() override { return this; }

    // The owner's process key and the object's number there: equal for
    // every proxy of one remote object.
    uint64_t ownerKey() const { return mOwner; }
    uint64_t node() const { return mNode; }

private:
    friend class ProcessState;
    BpBinder(uint64_t owner, uint64_t node) : mOwner(owner), mNode(node) {}
    ~BpBinder() override;
    void sendObituary();

    struct Obituary {
        sp<DeathRecipient> recipient;
        void *cookie;
    };
    const uint64_t mOwner;
    const uint64_t mNode;
    // References received; handed back to the owner when this proxy goes.
    std::atomic<uint32_t> mReceived{0};
    std::atomic<bool> mDead{false};
    mutable Mutex mLock;
    std::vector<Obituary> mObituaries;
    bool mObitsSent = false;
    mutable String16 mDescriptor;
    mutable bool mHaveDescriptor = false;
};

}  // namespace android

#endif
