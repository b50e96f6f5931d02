// A service for the binder tests and the process helpers around it.
#ifndef BINDER_TEST_SERVICE_H
#define BINDER_TEST_SERVICE_H

#include <binder/Binder.h>
#include <binder/Parcel.h>

#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bt {

enum Code : uint32_t {
    kEcho = 1,       // replies the request bytes
    kCaller = 2,     // replies calling pid, uid
    kCallBack = 3,   // binder, code: calls it with int 77, replies status and its int
    kRecord = 4,     // one-way: keeps the int
    kRecords = 5,    // replies count and the ints
    kStat = 6,       // fd: replies st_dev, st_ino as int64
    kRelay = 7,      // binder, service name: asks that service to kCallBack the binder
    kStore = 8,      // keeps the binder
    kClear = 9,      // drops it
    kGetStored = 10, // replies the kept binder
};

class TestService : public android::BBinder {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags) override;

private:
    std::mutex mLock;
    std::vector<int32_t> mRecords;
    android::sp<android::IBinder> mStored;
};

// Replies 1234 to code 100 and remembers who called.
class CallBackTarget : public android::BBinder {
public:
    android::status_t onTransact(uint32_t code, const android::Parcel &data, android::Parcel *reply,
                                 uint32_t flags) override;
    std::mutex lock;
    int calls = 0;
    pid_t lastPid = 0;
};

// Starts a process serving a TestService under name (as uid nobody when
// asked); returns its pid.
pid_t startServer(const std::string &name, bool asNobody = false);
void stopServer(pid_t pid);
// A fresh PLATFORM_ROOT for this test program, at least minLength long,
// and the process helper (call before the program has threads).
void setUpRoot(size_t minLength = 0);
android::sp<android::IBinder> waitService(const std::string &name);

}  // namespace bt

#endif
