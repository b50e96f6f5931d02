#include "test_service.h"
#include "zygote.h"

#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <platform/test_root.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace android;

namespace bt {

status_t TestService::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    switch (code) {
    case kEcho:
        return reply->appendFrom(&data, 0, data.dataSize());
    case kCaller:
        reply->writeInt32(IPCThreadState::self()->getCallingPid());
        reply->writeInt32(int32_t(IPCThreadState::self()->getCallingUid()));
        return OK;
    case kCallBack: {
        sp<IBinder> b = data.readStrongBinder();
        const uint32_t c = data.readUint32();
        if (b == nullptr)
            return BAD_VALUE;
        Parcel req, rep;
        req.writeInt32(77);
        const status_t st = b->transact(c, req, &rep);
        reply->writeInt32(st);
        reply->writeInt32(rep.readInt32());
        return OK;
    }
    case kRecord: {
        std::lock_guard<std::mutex> l(mLock);
        mRecords.push_back(data.readInt32());
        return OK;
    }
    case kRecords: {
        std::lock_guard<std::mutex> l(mLock);
        reply->writeInt32(int32_t(mRecords.size()));
        for (int32_t v : mRecords)
            reply->writeInt32(v);
        return OK;
    }
    case kStat: {
        const int fd = data.readFileDescriptor();
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            return BAD_VALUE;
        reply->writeInt64(int64_t(st.st_dev));
        reply->writeInt64(int64_t(st.st_ino));
        return OK;
    }
    case kRelay: {
        sp<IBinder> b = data.readStrongBinder();
        const String16 name = data.readString16();
        sp<IBinder> other = defaultServiceManager()->getService(name);
        if (b == nullptr || other == nullptr)
            return BAD_VALUE;
        Parcel req, rep;
        req.writeStrongBinder(b);
        req.writeUint32(100);
        const status_t st = other->transact(kCallBack, req, &rep);
        reply->writeInt32(st);
        reply->appendFrom(&rep, 0, rep.dataSize());
        return OK;
    }
    case kStore: {
        std::lock_guard<std::mutex> l(mLock);
        mStored = data.readStrongBinder();
        return OK;
    }
    case kClear: {
        sp<IBinder> old;
        std::lock_guard<std::mutex> l(mLock);
        old = mStored;
        mStored.clear();
        return OK;
    }
    case kGetStored: {
        std::lock_guard<std::mutex> l(mLock);
        return reply->writeStrongBinder(mStored);
    }
    default:
        return BBinder::onTransact(code, data, reply, flags);
    }
}

status_t CallBackTarget::onTransact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (code != 100)
        return BBinder::onTransact(code, data, reply, flags);
    std::lock_guard<std::mutex> l(lock);
    ++calls;
    lastPid = IPCThreadState::self()->getCallingPid();
    reply->writeInt32(1234);
    return OK;
}

void setUpRoot(size_t minLength)
{
    std::string root = platform_test::make_root("binder-test-");
    if (root.empty())
        abort();
    chmod(root.c_str(), 0755);
    // Pad with nested directories so socket paths under the root overflow sun_path.
    while (root.size() < minLength) {
        root += "/" + std::string(std::min<size_t>(40, minLength - root.size()), 'r');
        if (mkdir(root.c_str(), 0755) != 0)
            abort();
        chmod(root.c_str(), 0755);
    }
    const char *dir = root.c_str();
    chmod(dir, 0755);
    setenv("PLATFORM_ROOT", dir, 1);
    // Where processes that dropped to nobody leave their results.
    const std::string results = std::string(dir) + "/results";
    mkdir(results.c_str(), 0777);
    chmod(results.c_str(), 0777);
    zygoteStart();
}

sp<IBinder> waitService(const std::string &name)
{
    const String16 n(name.c_str());
    for (int i = 0; i < 6000; ++i) {  // up to a minute on a loaded machine
        sp<IBinder> b = defaultServiceManager()->checkService(n);
        if (b != nullptr)
            return b;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

static void serve(const char *arg)
{
    std::string name = arg;
    const bool asNobody = name.size() > 7 && name.compare(name.size() - 7, 7, "|nobody") == 0;
    if (asNobody) {
        name.resize(name.size() - 7);
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
    }
    sp<ProcessState> ps = ProcessState::self();
    if (defaultServiceManager()->addService(String16(name.c_str()), new TestService()) != OK)
        _exit(2);
    ps->startThreadPool();
    IPCThreadState::self()->joinThreadPool();
}

pid_t startServer(const std::string &name, bool asNobody)
{
    return zygoteSpawn(serve, asNobody ? name + "|nobody" : name);
}

void stopServer(pid_t pid)
{
    if (pid > 0)
        kill(pid, SIGKILL);
}

}  // namespace bt
