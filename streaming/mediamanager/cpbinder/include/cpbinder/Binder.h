/* The CP tty binder: objects, proxies, process and thread state, and the
 * service manager, over frames on the CP data tty. */
#ifndef VELOTRA_CPBINDER_BINDER_H
#define VELOTRA_CPBINDER_BINDER_H

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <utils/Vector.h>

#include "cpbinder/Parcel.h"

namespace velotra {

class BBinder;
class IPCThreadState;
class BpBinder;

// The FLAG_ values are separate bits and may be ORed together: FLAG_ONEWAY with FLAG_ACCEPT_FDS
// gives 0x11. The other values are whole codes, to be compared for equality.
enum : uint32_t {
    PING_TRANSACTION = 0x5F504E47,
    INTERFACE_TRANSACTION = 0x5F4E5446,
    DUMP_TRANSACTION = 0x5F444D50,
    SYSPROPS_TRANSACTION = 0x5F535052,
    FLAG_ONEWAY = 0x01,
    FLAG_STATUS = 0x08,
    FLAG_ACCEPT_FDS = 0x10,
    CMD_TRANSACTION = 0x6300,
    CMD_REPLY = 0x6301,
    CP_PING_CODE = 10000,
    CP_PING_ANSWER = 10001,
};

// The data limit works out at 1,048,576 bytes. The size_t base type lets both values be compared
// with buffer lengths without a signed conversion.
enum : size_t { kFrameHeader = 44, kMaxFrameData = 1u << 20 };

/* Radio uid: the calling uid of every request from the CP. */
enum : int32_t { kCpCallingUid = 1001 };

class IBinder : public virtual android::RefBase {
public:
    /* Told when the object it watches dies; nothing on the link does. */
    class DeathRecipient : public virtual android::RefBase {
    public:
        // The argument is weak, since the object may already be gone; promote it and test for null
        // before use.
        virtual void binderDied(const android::wp<IBinder> &who) = 0;
    };
    typedef void (*object_cleanup_func)(const void *id, void *obj, void *cleanupCookie);

    // Null means there is no implementation of that descriptor in this process; BnInterface
    // overrides this to answer for its own.
    virtual android::sp<IBinder> queryLocalInterface(const android::String16 &) { return nullptr; }
    virtual android::String16 getInterfaceDescriptor() const = 0;
    virtual bool isBinderAlive() const = 0;
    virtual status_t pingBinder() = 0;
    virtual status_t dump(int fd, const android::Vector<android::String16> &args) = 0;
    virtual status_t transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) = 0;
    virtual status_t linkToDeath(const android::sp<DeathRecipient> &recipient, void *cookie = nullptr,
                                 uint32_t flags = 0) = 0;
    virtual status_t unlinkToDeath(const android::wp<DeathRecipient> &recipient, void *cookie = nullptr,
                                   uint32_t flags = 0, android::wp<DeathRecipient> *outRecipient = nullptr) = 0;
    virtual bool checkSubclass(const void *) const { return false; }
    // The defaults store nothing: a cleanup function passed here is dropped and not called, and
    // findObject still answers null afterwards.
    virtual void attachObject(const void *, void *, void *, object_cleanup_func) {}
    virtual void *findObject(const void *) const { return nullptr; }
    virtual void detachObject(const void *) {}
    // These two stand in for a cast: a BBinder answers the first, a BpBinder the second, and the
    // other call gives null. The pointer carries no reference, so keep an sp to the object while
    // using it.
    virtual BBinder *localBinder() { return nullptr; }
    virtual BpBinder *remoteBinder() { return nullptr; }
};

class BBinder : public IBinder {
public:
    android::String16 getInterfaceDescriptor() const override;
    bool isBinderAlive() const override { return true; }
    status_t pingBinder() override { return NO_ERROR; }
    status_t dump(int, const android::Vector<android::String16> &) override { return NO_ERROR; }
    status_t transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
    status_t linkToDeath(const android::sp<DeathRecipient> &, void * = nullptr, uint32_t = 0) override
    {
        // A local object cannot be watched for death, so linking and unlinking both fail and the
        // recipient is not kept.
        return INVALID_OPERATION;
    }
    status_t unlinkToDeath(const android::wp<DeathRecipient> &, void * = nullptr, uint32_t = 0,
                           android::wp<DeathRecipient> * = nullptr) override
    {
        return INVALID_OPERATION;
    }
    BBinder *localBinder() override { return this; }

protected:
    // Protected, so outside callers have to come in through transact; flags has no default here
    // and must be passed on.
    virtual status_t onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags);
};

class BpBinder : public IBinder {
public:
    explicit BpBinder(int32_t handle) : mHandle(handle) {}
    ~BpBinder() override;
    int32_t handle() const { return mHandle; }
    android::String16 getInterfaceDescriptor() const override;
    bool isBinderAlive() const override { return mAlive; }
    status_t pingBinder() override;
    status_t dump(int fd, const android::Vector<android::String16> &args) override;
    status_t transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags = 0) override;
    /* No death notification exists on the link. */
    status_t linkToDeath(const android::sp<DeathRecipient> &, void * = nullptr, uint32_t = 0) override
    {
        // Returned whatever the proxy's state, so it does not prove the peer dead: isBinderAlive
        // may still say true.
        return DEAD_OBJECT;
    }
    status_t unlinkToDeath(const android::wp<DeathRecipient> &, void * = nullptr, uint32_t = 0,
                           android::wp<DeathRecipient> * = nullptr) override
    {
        // Linking never succeeds, so there is no recipient to find.
        return NAME_NOT_FOUND;
    }
    BpBinder *remoteBinder() override { return this; }

private:
    const int32_t mHandle;
    // isBinderAlive reads this flag without asking the peer. True is also the starting value, so
    // it does not show that the peer has ever answered.
    volatile bool mAlive = true;
};

class ProcessState : public virtual android::RefBase {
public:
    static android::sp<ProcessState> self(bool useTty = true);
    /* Where the link opens ("/dev/cpdatatty2", mapped under PLATFORM_ROOT);
     * only before the first self(). */
    static void setTtyPath(const char *path);
    /* Longest wait of a two-way call once ready (default 5000 ms). */
    static void setCallTimeoutMs(int ms);

    void startThreadPool();
    void spawnPooledThread(bool isMain);
    android::sp<IBinder> getContextObject(const android::sp<IBinder> &caller);
    android::sp<IBinder> getStrongProxyForHandle(int32_t handle);
    /* A weak reference to a new proxy; its release goes out when the last
     * strong reference taken from it goes. */
    android::wp<IBinder> getWeakProxyForHandle(int32_t handle);
    void expungeHandle(int32_t handle, IBinder *binder);
    /* The buffer that takes a whole reply frame, grown to at least size
     * bytes (contents not kept); call with the reply mutex held. */
    uint8_t *getReplyBuffer(size_t size);

    /* Handle of a local object handed to the peer (registered on first use). */
    int32_t exportObject(BBinder *local);
    // The table keeps only a weak reference, and promoting one gives null once the object has been
    // destroyed, so test the result.
    android::sp<BBinder> lookupExport(int32_t handle);
    /* One strong reference held for the peer, given back by its release;
     * a release beyond the references handed over is ignored. */
    int32_t acquireForPeer(BBinder *local);
    bool releaseFromPeer(int32_t handle);
    int fd() const { return mFd; }

private:
    friend class IPCThreadState;
    explicit ProcessState(bool useTty);

    int mFd = -1;
    bool mThreadPoolStarted = false;
    int mThreadCount = 1;
    std::mutex mHandleLock;
    // peerRefs counts the references held for the peer. Two acquires make it 2, two releases bring
    // it back to 0, and a third release is ignored.
    struct Export {
        android::wp<BBinder> object;
        int peerRefs = 0;
    };
    std::map<int32_t, Export> mExports;
    // Expects the caller to hold the lock already; std::mutex is not recursive, so locking it
    // again on the same thread would deadlock.
    int32_t exportLocked(BBinder *local);
    // The reverse of mExports, which lets a second export of an object find its first handle. The
    // key is an address and holds no reference, so both maps must change together.
    std::map<BBinder *, int32_t> mExportHandles;
    // Starts at 1 because binder by convention keeps handle 0 for the context object.
    int32_t mNextHandle = 1;

    std::mutex mCallLock;
    std::mutex mReplyMutex;
    std::condition_variable mReplyCond;
    // The condition to test around mReplyCond, under mReplyMutex: a wait can wake without a
    // notify, and a reply can come before the wait begins.
    bool mReplyArrived = false;
    uint8_t *mReplyBuffer = nullptr;
    size_t mReplySize = 0;
    // Bytes allocated, as against mReplySize, the bytes in use: a 300-byte reply fits a 4096-byte
    // buffer without growth. Growing may move the buffer, so older pointers to it become stale.
    size_t mReplyCapacity = 0;
    std::atomic<bool> mReady{false};
    bool mLinkDown = false;
    // Frames share one tty, so each must go out whole; bytes of two senders mixed together would
    // lose the peer its frame boundaries.
    std::mutex mSerialSendLock;
    std::mutex mLockForGetIPC;
    std::map<int, IPCThreadState *> mIPCThreadStates;
};

class IPCThreadState {
public:
    static IPCThreadState *self();
    status_t transact(int32_t handle, uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags);
    status_t writeTransactionData(int32_t cmd, uint32_t binderFlags, int32_t handle, uint32_t code,
                                  const Parcel &data, status_t *statusBuffer);
    status_t sendReply(const Parcel &reply, uint32_t flags);
    void joinThreadPool(bool isMain = true);
    status_t clearLastError();
    int32_t getCallingPid() const { return mCallingPid; }
    int32_t getCallingUid() const { return mCallingUid; }
    int32_t getStrictModePolicy() const { return mStrictModePolicy; }
    void setStrictModePolicy(int32_t policy) { mStrictModePolicy = policy; }
    int32_t getLastTransactionBinderFlags() const { return mLastTransactionBinderFlags; }

    /* Reader steps, also driven directly by the fuzz target. */
    status_t waitForRequest();
    status_t waitForRequest(int fd);
    /* The reader loop over fd; returns the status that ended it. */
    status_t serveStream(int fd);
    status_t executeCommand(int32_t cmd);
    status_t replyArrived(int32_t cmd);
    // One read on a tty may deliver only part of what was asked for, so a frame cannot be assumed
    // to arrive in a single read.
    static ssize_t readn(int fd, void *buf, int32_t len);

private:
    IPCThreadState();
    status_t ping(Parcel *reply);
    status_t waitForResponse(Parcel *reply, bool pinging);
    bool takeReply(size_t *size, Parcel *reply, status_t *result);

    android::sp<ProcessState> mProcess;
    Parcel mIn;
    Parcel mOut;
    status_t mLastError = 0;
    int32_t mCallingPid = 0;
    int32_t mCallingUid = 0;
    int32_t mStrictModePolicy = 0;
    int32_t mLastTransactionBinderFlags = 0;
};

class PoolThread {
public:
    explicit PoolThread(bool isMain) : mIsMain(isMain) {}
    void run(const char *name);

private:
    bool mIsMain;
};

class BpRefBase : public virtual android::RefBase {
protected:
    explicit BpRefBase(const android::sp<IBinder> &o) : mRemote(o) {}
    // Borrowed pointer, valid while this object lives, because mRemote holds the strong reference.
    IBinder *remote() const { return mRemote.get(); }
    android::sp<IBinder> mRemote;
};

class IInterface : public virtual android::RefBase {
public:
    // Wraps the raw pointer from onAsBinder in an sp, so the caller owns a reference. An
    // implementer must therefore return an object that is already kept alive.
    android::sp<IBinder> asBinder() { return onAsBinder(); }

protected:
    virtual IBinder *onAsBinder() = 0;
};

template <typename I> class BnInterface : public I, public BBinder {
public:
    android::sp<IBinder> queryLocalInterface(const android::String16 &d) override
    {
        return d == I::descriptor() ? android::sp<IBinder>(this) : nullptr;
    }
    android::String16 getInterfaceDescriptor() const override { return I::descriptor(); }

protected:
    IBinder *onAsBinder() override { return this; }
};

template <typename I> class BpInterface : public I, public BpRefBase {
public:
    explicit BpInterface(const android::sp<IBinder> &remote) : BpRefBase(remote) {}

protected:
    IBinder *onAsBinder() override { return remote(); }
};

/* The AP's name table answering the CP's lookups. */
class ServiceManager {
public:
    static ServiceManager &getInstance();
    int addService(const char *name, BBinder *object);
    BBinder *getService(const char *name);

private:
    struct Entry {
        Entry *next;
        BBinder *object;
        size_t len;
        // The name runs on past the struct, so an entry needs extra memory: for a name of 5
        // characters, sizeof(Entry) + 5 is enough, as the one byte here covers the terminator.
        char name[1];
    };
    // The result points into the list at mHead, so use it only while mLock is held.
    Entry *find_svc(const char *name);
    std::mutex mLock;
    Entry *mHead = nullptr;
};

class IServiceManager : public IInterface {
public:
    static android::String16 descriptor() { return android::String16("android.os.IServiceManager"); }
    static android::sp<IServiceManager> asInterface(const android::sp<IBinder> &binder);
    virtual android::sp<IBinder> getService(const char *name) = 0;
    virtual android::sp<IBinder> findService(const char *name) = 0;
    virtual android::Vector<android::String16> listServiceNames() = 0;
};

class BpServiceManager : public BpInterface<IServiceManager> {
public:
    explicit BpServiceManager(const android::sp<IBinder> &impl) : BpInterface<IServiceManager>(impl) {}
    android::sp<IBinder> getService(const char *name) override;
    android::sp<IBinder> findService(const char *name) override;
    /* Names 0, 1, ... until a request fails or its reply holds no name
     * (at most kMaxServiceNames). */
    android::Vector<android::String16> listServiceNames() override;
    // Bounds the listing even if the peer answers every index; the last one asked for is 1023.
    enum : size_t { kMaxServiceNames = 1024 };
};

android::sp<IServiceManager> defaultServiceManager();

}  // namespace velotra

#endif
