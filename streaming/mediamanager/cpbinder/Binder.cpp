#define LOG_TAG "IPCThreadState"
#include "cpbinder/Binder.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include <log/log.h>
#include <platform/sandbox.h>

namespace velotra {

namespace {

std::mutex gProcessMutex;
ProcessState *gProcess = nullptr;
std::string gTtyPath = "/dev/cpdatatty2";
std::atomic<int> gCallTimeoutMs{5000};
std::mutex gDefaultServiceManagerLock;
android::sp<IServiceManager> gDefaultServiceManager;
std::atomic<IServiceManager *> gDefaultServiceManagerPtr{nullptr};

struct FrameHeader {
    uint32_t cmd;
    uint32_t handle;
    uint32_t cookie;
    uint32_t code;
    uint32_t flags;
    uint32_t pid;
    uint32_t euid;
    uint32_t dataSize;
    uint32_t offsetsSize;
    uint32_t dataAddr;
    uint32_t offsetsAddr;
};
static_assert(sizeof(FrameHeader) == kFrameHeader, "frame header is 44 bytes");

// The reply of a call that never reached the CP: the value, positioned
// after it, so that the caller's reads give 0 and no object.
void setInt32(Parcel *p, int32_t v)
{
    if (p) {
        p->freeData();
        p->writeInt32(v);
    }
}

}  // namespace

/* ---- ProcessState ---- */

void ProcessState::setTtyPath(const char *path)
{
    std::lock_guard<std::mutex> l(gProcessMutex);
    if (path)
        gTtyPath = path;
}

void ProcessState::setCallTimeoutMs(int ms) { gCallTimeoutMs = ms; }

android::sp<ProcessState> ProcessState::self(bool useTty)
{
    ProcessState *p;
    {
        std::lock_guard<std::mutex> l(gProcessMutex);
        if (!gProcess) {
            gProcess = new ProcessState(useTty);
            gProcess->incStrong(&gProcess);  // lives for the process
        }
        p = gProcess;
    }
    return p;
}

ProcessState::ProcessState(bool)
{
    mFd = sandbox_open(gTtyPath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY, 0);
    if (mFd < 0) {
        __android_log_print(ANDROID_LOG_ERROR, "ProcessState", "open %s error.", gTtyPath.c_str());
        return;
    }
    startThreadPool();
}

void ProcessState::startThreadPool()
{
    std::lock_guard<std::mutex> l(mHandleLock);
    if (!mThreadPoolStarted) {
        mThreadPoolStarted = true;
        spawnPooledThread(true);
    }
}

void ProcessState::spawnPooledThread(bool isMain)
{
    char name[32];
    snprintf(name, sizeof name, "Binder_%X", mThreadCount++);
    PoolThread(isMain).run(name);
}

android::sp<IBinder> ProcessState::getContextObject(const android::sp<IBinder> &)
{
    return new BpBinder(0);
}

android::sp<IBinder> ProcessState::getStrongProxyForHandle(int32_t handle)
{
    return new BpBinder(handle);
}

android::wp<IBinder> ProcessState::getWeakProxyForHandle(int32_t handle)
{
    // Never strongly held yet: the weak reference can still be promoted.
    return android::wp<IBinder>(static_cast<IBinder *>(new BpBinder(handle)));
}

uint8_t *ProcessState::getReplyBuffer(size_t size)
{
    if (size > mReplyCapacity) {
        __android_log_print(ANDROID_LOG_INFO, "ProcessState", "%s, increase buffer size:%d", "getReplyBuffer",
                            int(size));
        delete[] mReplyBuffer;
        mReplyBuffer = new uint8_t[size];
        mReplyCapacity = size;
    }
    return mReplyBuffer;
}

void ProcessState::expungeHandle(int32_t, IBinder *) {}

int32_t ProcessState::exportObject(BBinder *local)
{
    std::lock_guard<std::mutex> l(mHandleLock);
    return exportLocked(local);
}

int32_t ProcessState::exportLocked(BBinder *local)
{
    auto it = mExportHandles.find(local);
    if (it != mExportHandles.end()) {
        auto e = mExports.find(it->second);
        if (e != mExports.end() && e->second.object.promote() != nullptr)
            return it->second;
        if (e != mExports.end())
            mExports.erase(e);
        mExportHandles.erase(it);
    }
    // Handles are never reused, so a handle the peer still holds names nothing else.
    int32_t h = mNextHandle++;
    if (mNextHandle <= 0)
        mNextHandle = 1;
    mExports[h].object = android::wp<BBinder>(local);
    mExportHandles[local] = h;
    return h;
}

android::sp<BBinder> ProcessState::lookupExport(int32_t handle)
{
    std::lock_guard<std::mutex> l(mHandleLock);
    auto e = mExports.find(handle);
    return e == mExports.end() ? nullptr : e->second.object.promote();
}

int32_t ProcessState::acquireForPeer(BBinder *local)
{
    std::lock_guard<std::mutex> l(mHandleLock);
    local->incStrong(nullptr);
    int32_t h = exportLocked(local);
    ++mExports[h].peerRefs;
    return h;
}

bool ProcessState::releaseFromPeer(int32_t handle)
{
    android::sp<BBinder> obj;
    {
        std::lock_guard<std::mutex> l(mHandleLock);
        auto e = mExports.find(handle);
        if (e == mExports.end() || e->second.peerRefs == 0)
            return false;
        obj = e->second.object.promote();
        if (obj == nullptr)
            return false;
        --e->second.peerRefs;
    }
    obj->decStrong(nullptr);  // the object may end with obj below, outside the lock
    return true;
}

/* ---- PoolThread ---- */

void PoolThread::run(const char *name)
{
    std::string n(name);
    bool isMain = mIsMain;
    std::thread([n, isMain] {
        pthread_setname_np(pthread_self(), n.c_str());
        IPCThreadState::self()->joinThreadPool(isMain);
    }).detach();
}

/* ---- IPCThreadState ---- */

IPCThreadState *IPCThreadState::self()
{
    // One per thread, kept for the life of the process in the table of
    // the process state.
    static thread_local IPCThreadState *state = nullptr;
    if (!state) {
        android::sp<ProcessState> ps = ProcessState::self(true);
        pid_t tid = pid_t(syscall(SYS_gettid));
        std::lock_guard<std::mutex> l(ps->mLockForGetIPC);
        IPCThreadState *&slot = ps->mIPCThreadStates[tid];
        if (!slot)
            slot = new IPCThreadState();
        state = slot;
    }
    return state;
}

IPCThreadState::IPCThreadState() : mProcess(ProcessState::self(true))
{
    mIn.setDataCapacity(256);
    mOut.setDataCapacity(256);
}

status_t IPCThreadState::clearLastError()
{
    status_t e = mLastError;
    mLastError = 0;
    return e;
}

ssize_t IPCThreadState::readn(int fd, void *buf, int32_t len)
{
    if (fd < 0 || len < 1 || !buf)
        return -1;
    ssize_t got = 0;
    while (got < len) {
        ssize_t n = ::read(fd, static_cast<uint8_t *>(buf) + got, size_t(len - got));
        if (n == 0) {
            ALOGE("%s: read 0\n", __PRETTY_FUNCTION__);
            return got;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ALOGE("%s: read error\n", __PRETTY_FUNCTION__);
            return got ? got : -1;
        }
        got += n;
    }
    return got;
}

status_t IPCThreadState::writeTransactionData(int32_t cmd, uint32_t binderFlags, int32_t handle, uint32_t code,
                                              const Parcel &data, status_t *statusBuffer)
{
    FrameHeader h{};
    h.cmd = uint32_t(cmd);
    h.handle = h.cookie = uint32_t(handle);
    h.code = code;
    h.flags = binderFlags;
    h.dataSize = uint32_t(data.dataSize());
    h.offsetsSize = uint32_t(4 * data.objectsCount());
    h.dataAddr = uint32_t(uintptr_t(data.data()));
    const uint8_t *body = data.data();
    size_t bodyLen = data.dataSize();
    if (data.errorCheck() != NO_ERROR) {
        ALOGE("%s,error!", __PRETTY_FUNCTION__);
        if (!statusBuffer)
            return mLastError = data.errorCheck();
        *statusBuffer = data.errorCheck();
        h.flags |= FLAG_STATUS;
        h.dataSize = 4;
        h.offsetsSize = 0;
        body = reinterpret_cast<const uint8_t *>(statusBuffer);
        bodyLen = 4;
    }
    mOut.setDataSize(0);
    mOut.setDataPosition(0);
    mOut.writeUnpadded(&h, sizeof h);
    if (bodyLen)
        mOut.writeUnpadded(body, bodyLen);
    if (mOut.errorCheck() != NO_ERROR) {
        status_t e = mOut.errorCheck();
        mOut.freeData();
        return mLastError = e;
    }
    ssize_t n;
    {
        std::lock_guard<std::mutex> l(mProcess->mSerialSendLock);
        int fd = mProcess->mFd;
        do {
            n = fd < 0 ? -1 : ::write(fd, mOut.data(), mOut.dataSize());
        } while (n < 0 && errno == EINTR);
    }
    if (n != ssize_t(mOut.dataSize())) {
        // A frame not sent whole gets no reply: the call fails now.
        ALOGE("%s: frame write failed (%zd of %zu)", __PRETTY_FUNCTION__, n, mOut.dataSize());
        return mLastError = UNKNOWN_ERROR;
    }
    return NO_ERROR;
}

bool IPCThreadState::takeReply(size_t *size, Parcel *reply, status_t *result)
{
    ProcessState &ps = *mProcess;
    FrameHeader h;
    memcpy(&h, ps.mReplyBuffer, sizeof h);
    *size = h.dataSize;
    if (h.flags & FLAG_STATUS) {
        int32_t st = UNKNOWN_ERROR;
        if (h.dataSize >= 4)
            memcpy(&st, ps.mReplyBuffer + kFrameHeader, 4);
        *result = st;
        // The reply carries the peer's error for those who read only it.
        if (reply && st != NO_ERROR)
            reply->setError(st);
        return false;
    }
    *result = NO_ERROR;
    if (reply && h.dataSize > 0) {
        reply->setData(ps.mReplyBuffer + kFrameHeader, h.dataSize);
        reply->setDataPosition(0);
    }
    return true;
}

status_t IPCThreadState::waitForResponse(Parcel *reply, bool pinging)
{
    ProcessState &ps = *mProcess;
    std::unique_lock<std::mutex> l(ps.mReplyMutex);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(pinging ? 1000 : gCallTimeoutMs.load());
    for (;;) {
        if (!ps.mReplyCond.wait_until(l, deadline, [&] { return ps.mReplyArrived || ps.mLinkDown; })) {
            if (!pinging) {
                // A reply after this belongs to nobody: ping again next time.
                ALOGW("no reply from cp, link not ready");
                ps.mReady = false;
            }
            return UNKNOWN_ERROR;
        }
        if (!ps.mReplyArrived)
            return UNKNOWN_ERROR;  // link down
        ps.mReplyArrived = false;
        if (pinging) {
            FrameHeader h;
            memcpy(&h, ps.mReplyBuffer, sizeof h);
            int32_t v = 0;
            if (!(h.flags & FLAG_STATUS) && h.dataSize >= 4)
                memcpy(&v, ps.mReplyBuffer + kFrameHeader, 4);
            if (v == CP_PING_ANSWER)
                return NO_ERROR;
            continue;  // a late reply to an abandoned call
        }
        size_t size;
        status_t result;
        takeReply(&size, reply, &result);
        return result;
    }
}

status_t IPCThreadState::ping(Parcel *reply)
{
    ALOGI("ping cp.");
    {
        std::lock_guard<std::mutex> l(mProcess->mReplyMutex);
        mProcess->mReplyArrived = false;
        if (mProcess->mLinkDown) {
            setInt32(reply, -1);
            return UNKNOWN_ERROR;
        }
    }
    Parcel empty;
    status_t err = writeTransactionData(CMD_TRANSACTION, 0, 0, CP_PING_CODE, empty, nullptr);
    if (err == NO_ERROR)
        err = waitForResponse(nullptr, true);
    if (err != NO_ERROR) {
        ALOGW("ping cp failed!");
        setInt32(reply, -1);
        return UNKNOWN_ERROR;
    }
    ALOGI("ping cp succeed!");
    mProcess->mReady = true;
    return NO_ERROR;
}

status_t IPCThreadState::transact(int32_t handle, uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (data.errorCheck() != NO_ERROR) {
        if (reply)
            reply->setError(data.errorCheck());
        return mLastError = data.errorCheck();
    }
    ProcessState &ps = *mProcess;
    {
        std::lock_guard<std::mutex> l(ps.mReplyMutex);
        if (ps.mLinkDown)
            return mLastError = UNKNOWN_ERROR;
    }
    std::unique_lock<std::mutex> call(ps.mCallLock, std::defer_lock);
    if (!(flags & FLAG_ONEWAY) || !ps.mReady) {
        call.lock();
        if (!ps.mReady) {
            status_t err = ping(reply);
            if (err != NO_ERROR)
                return mLastError = err;
        }
    }
    flags |= FLAG_ACCEPT_FDS;
    mLastTransactionBinderFlags = int32_t(flags);
    if (flags & FLAG_ONEWAY) {
        if (call.owns_lock())
            call.unlock();
        status_t err = writeTransactionData(CMD_TRANSACTION, flags, handle, code, data, nullptr);
        ALOGI("%s, will not wait for reply.", __PRETTY_FUNCTION__);
        return err;
    }
    {
        std::lock_guard<std::mutex> l(ps.mReplyMutex);
        ps.mReplyArrived = false;
    }
    status_t err = writeTransactionData(CMD_TRANSACTION, flags, handle, code, data, nullptr);
    if (err != NO_ERROR)
        return err;
    Parcel scratch;
    return waitForResponse(reply ? reply : &scratch, false);
}

status_t IPCThreadState::sendReply(const Parcel &reply, uint32_t flags)
{
    status_t statusBuffer = 0;
    return writeTransactionData(CMD_REPLY, flags, -1, 0, reply, &statusBuffer);
}

status_t IPCThreadState::waitForRequest() { return waitForRequest(mProcess->mFd); }

status_t IPCThreadState::waitForRequest(int fd)
{
    mIn.setDataSize(0);
    if (mIn.setDataCapacity(kFrameHeader) != NO_ERROR)
        return NO_MEMORY;
    mIn.setDataSize(kFrameHeader);
    if (readn(fd, const_cast<uint8_t *>(mIn.data()), kFrameHeader) != ssize_t(kFrameHeader))
        return UNKNOWN_ERROR;
    uint32_t size;
    memcpy(&size, mIn.data() + 28, 4);
    if (size > kMaxFrameData) {
        ALOGE("frame of %u data bytes refused", size);
        return UNKNOWN_ERROR;
    }
    if (mIn.setDataSize(kFrameHeader + size) != NO_ERROR)
        return NO_MEMORY;
    if (size && readn(fd, const_cast<uint8_t *>(mIn.data()) + kFrameHeader, int32_t(size)) != ssize_t(size))
        return UNKNOWN_ERROR;
    mIn.setDataPosition(0);
    return NO_ERROR;
}

status_t IPCThreadState::replyArrived(int32_t)
{
    ProcessState &ps = *mProcess;
    size_t size = mIn.dataSize();
    std::lock_guard<std::mutex> l(ps.mReplyMutex);
    memcpy(ps.getReplyBuffer(size), mIn.data(), size);
    ps.mReplySize = size;
    ps.mReplyArrived = true;
    ps.mReplyCond.notify_all();
    return NO_ERROR;
}

status_t IPCThreadState::executeCommand(int32_t)
{
    if (mIn.dataSize() < kFrameHeader)
        return UNKNOWN_ERROR;
    FrameHeader h;
    memcpy(&h, mIn.data(), sizeof h);
    Parcel request, reply;
    if (h.dataSize)
        request.setData(mIn.data() + kFrameHeader, h.dataSize);
    int32_t savedPid = mCallingPid, savedUid = mCallingUid;
    int32_t savedFlags = mLastTransactionBinderFlags;
    // Requests from the CP never run with the rights of root.
    mCallingPid = 0;
    mCallingUid = kCpCallingUid;
    mLastTransactionBinderFlags = int32_t(h.flags);
    bool oneway = h.flags & FLAG_ONEWAY;
    if (h.cookie != 0) {
        android::sp<BBinder> obj = mProcess->lookupExport(int32_t(h.cookie));
        if (obj == nullptr) {
            ALOGE("request for unknown handle 0x%x code %u", h.cookie, h.code);
            reply.setError(UNKNOWN_ERROR);
        } else if (h.code != 0) {
            status_t err = obj->transact(h.code, request, &reply, h.flags);
            if (err < 0)
                reply.setError(err);
        } else {
            // A release the peer does not hold must not free a live object.
            if (!mProcess->releaseFromPeer(int32_t(h.cookie)))
                ALOGW("release of handle 0x%x without a reference handed over", h.cookie);
            reply.writeInt32(0);
        }
    } else if (h.code == CP_PING_CODE) {
        ALOGI("receive ping from client.");
        reply.writeInt32(CP_PING_ANSWER);
    } else {
        int32_t handle = 0;
        if (request.dataSize() > 8) {
            const char *name = reinterpret_cast<const char *>(request.data() + 8);
            if (memchr(name, 0, request.dataSize() - 8)) {
                BBinder *obj = ServiceManager::getInstance().getService(name);
                if (obj)
                    handle = mProcess->acquireForPeer(obj);
            }
        }
        reply.writeInt32(handle);
    }
    if (!oneway)
        sendReply(reply, 0);
    mCallingPid = savedPid;
    mCallingUid = savedUid;
    mLastTransactionBinderFlags = savedFlags;
    return NO_ERROR;
}

void IPCThreadState::joinThreadPool(bool)
{
    serveStream(mProcess->mFd);
    // The link is over: wake a waiting call and fail later ones at once.
    std::lock_guard<std::mutex> l(mProcess->mReplyMutex);
    mProcess->mLinkDown = true;
    mProcess->mReplyCond.notify_all();
}

status_t IPCThreadState::serveStream(int fd)
{
    status_t err;
    const char *step = "waitForRequest";
    for (;;) {
        err = waitForRequest(fd);
        if (err != NO_ERROR)
            break;
        uint32_t cmd;
        memcpy(&cmd, mIn.data(), 4);
        if (cmd == CMD_TRANSACTION) {
            step = "executeCommand";
            err = executeCommand(int32_t(cmd));
        } else {
            step = "replyArrived";
            err = replyArrived(int32_t(cmd));
        }
        if (err != NO_ERROR)
            break;
        step = "waitForRequest";
    }
    ALOGE("%s error.", step);
    return err;
}

/* ---- BBinder / BpBinder ---- */

android::String16 BBinder::getInterfaceDescriptor() const
{
    __android_log_print(ANDROID_LOG_WARN, "Binder", "reached BBinder::getInterfaceDescriptor (this=%p)", this);
    return android::String16();
}

status_t BBinder::transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    data.setDataPosition(0);
    status_t err;
    if (code == PING_TRANSACTION) {
        err = pingBinder();
        if (reply)
            reply->writeInt32(err);
    } else {
        err = onTransact(code, data, reply, flags);
    }
    if (reply)
        reply->setDataPosition(0);
    return err;
}

status_t BBinder::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t)
{
    switch (code) {
    case INTERFACE_TRANSACTION:
        if (reply)
            reply->writeString16(getInterfaceDescriptor());
        return NO_ERROR;
    case DUMP_TRANSACTION: {
        // A descriptor object does not cross the link: from the CP the
        // descriptor is BAD_TYPE, which dump cannot write to, and the
        // count follows the object's 16 bytes.
        const size_t at = data.dataPosition();
        const int fd = data.readFileDescriptor();
        if (fd < 0 && data.dataAvail() >= sizeof(FlatObject))
            data.setDataPosition(at + sizeof(FlatObject));
        const int32_t argc = data.readInt32();
        android::Vector<android::String16> args;
        // A read that takes nothing (fewer bytes left than a length word)
        // ends the list: a huge count would otherwise spin on it.
        for (int32_t i = 0; i < argc && data.dataAvail() > 0; ++i) {
            const size_t before = data.dataPosition();
            const android::String16 arg = data.readString16();
            if (data.dataPosition() == before)
                break;
            args.add(arg);
        }
        return dump(fd, args);
    }
    case SYSPROPS_TRANSACTION:
        return NO_ERROR;
    default:
        return UNKNOWN_TRANSACTION;
    }
}

BpBinder::~BpBinder()
{
    IPCThreadState *ipc = IPCThreadState::self();
    ProcessState::self(true)->expungeHandle(mHandle, this);
    if (mHandle != 0) {
        Parcel empty;
        ipc->transact(mHandle, 0, empty, nullptr, FLAG_ONEWAY);
    }
}

android::String16 BpBinder::getInterfaceDescriptor() const
{
    __android_log_print(ANDROID_LOG_WARN, "BpBinder", "reached BBinder::getInterfaceDescriptor (this=%p)", this);
    return android::String16();
}

status_t BpBinder::transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (!mAlive)
        return DEAD_OBJECT;
    status_t err = IPCThreadState::self()->transact(mHandle, code, data, reply, flags);
    if (err == DEAD_OBJECT)
        mAlive = false;
    return err;
}

status_t BpBinder::dump(int fd, const android::Vector<android::String16> &args)
{
    Parcel data, reply;
    data.writeFileDescriptor(fd);
    const size_t n = args.size();
    data.writeInt32(int32_t(n));
    for (size_t i = 0; i < n; ++i)
        data.writeString16(args[i]);
    return transact(DUMP_TRANSACTION, data, &reply);
}

status_t BpBinder::pingBinder()
{
    Parcel data, reply;
    status_t err = transact(PING_TRANSACTION, data, &reply);
    if (err != NO_ERROR)
        return err;
    if (reply.dataSize() < 4)
        return NOT_ENOUGH_DATA;
    return reply.readInt32();
}

/* ---- ServiceManager ---- */

#undef LOG_TAG
#define LOG_TAG "ServiceManager"

ServiceManager &ServiceManager::getInstance()
{
    static ServiceManager *sm = new ServiceManager();
    return *sm;
}

ServiceManager::Entry *ServiceManager::find_svc(const char *name)
{
    size_t len = strlen(name);
    for (Entry *e = mHead; e; e = e->next)
        if (e->len == len && memcmp(e->name, name, len) == 0)
            return e;
    return nullptr;
}

int ServiceManager::addService(const char *name, BBinder *object)
{
    ALOGV("%s, name:%s, remote pointer:%p", __PRETTY_FUNCTION__, name ? name : "", object);
    if (!object || !name)
        return -1;
    std::lock_guard<std::mutex> l(mLock);
    if (Entry *e = find_svc(name)) {
        ALOGE("add_service('%s',%p) - ALREADY REGISTERED, OVERRIDE\n", name, object);
        e->object = object;
        return 0;
    }
    size_t len = strlen(name);
    Entry *e = static_cast<Entry *>(malloc(sizeof(Entry) + len));
    if (!e) {
        ALOGE("add_service('%s',%p)  - OUT OF MEMORY\n", name, object);
        return -1;
    }
    e->object = object;
    e->len = len;
    memcpy(e->name, name, len + 1);
    e->next = mHead;
    mHead = e;
    ALOGV("%s succeed.", __PRETTY_FUNCTION__);
    return 0;
}

BBinder *ServiceManager::getService(const char *name)
{
    ALOGV("%s, name:%s", __PRETTY_FUNCTION__, name);
    std::lock_guard<std::mutex> l(mLock);
    Entry *e = find_svc(name);
    if (e && e->object) {
        ALOGV("%s, ptr:%p", __PRETTY_FUNCTION__, e->object);
        return e->object;
    }
    ALOGE("%s,can't find service", __PRETTY_FUNCTION__);
    return nullptr;
}

android::sp<IServiceManager> IServiceManager::asInterface(const android::sp<IBinder> &binder)
{
    if (binder == nullptr)
        return nullptr;
    android::sp<IBinder> local = binder->queryLocalInterface(descriptor());
    if (local != nullptr)
        return nullptr;  // no local service manager exists on the link
    return new BpServiceManager(binder);
}

android::sp<IBinder> BpServiceManager::findService(const char *name)
{
    Parcel data, reply;
    size_t len = strlen(name);
    data.writeInt32(2);
    data.writeInt32(int32_t(len + 1));
    data.write(name, len + 1);
    if (remote()->transact(2, data, &reply) != NO_ERROR)
        return nullptr;
    return reply.readStrongBinder();
}

android::sp<IBinder> BpServiceManager::getService(const char *name)
{
    for (int i = 0; i < 5; ++i) {
        android::sp<IBinder> b = findService(name);
        if (b != nullptr)
            return b;
        if (ProcessState::self(true)->fd() < 0)
            break;  // no link to the CP: waiting cannot help
        ALOGI("Waiting for service %s...\n", name);
        sleep(1);
    }
    return nullptr;
}

android::Vector<android::String16> BpServiceManager::listServiceNames()
{
    android::Vector<android::String16> names;
    for (size_t n = 0; n < kMaxServiceNames; ++n) {
        Parcel data, reply;
        data.writeInterfaceToken(IServiceManager::descriptor());
        data.writeInt32(int32_t(n));
        if (remote()->transact(4, data, &reply) != NO_ERROR)
            break;
        size_t len = 0;
        const char16_t *s = reply.readString16Inplace(&len);
        if (!s)
            break;
        names.add(android::String16(s, len));
    }
    return names;
}

android::sp<IServiceManager> defaultServiceManager()
{
    if (IServiceManager *sm = gDefaultServiceManagerPtr.load(std::memory_order_acquire))
        return sm;
    std::lock_guard<std::mutex> l(gDefaultServiceManagerLock);
    if (gDefaultServiceManager == nullptr) {
        gDefaultServiceManager = IServiceManager::asInterface(ProcessState::self(true)->getContextObject(nullptr));
        gDefaultServiceManagerPtr.store(gDefaultServiceManager.get(), std::memory_order_release);
    }
    return gDefaultServiceManager;
}

}  // namespace velotra
