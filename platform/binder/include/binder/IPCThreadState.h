// Per-thread state of the binder: the caller of the transaction being
// handled and pool membership.
#ifndef BINDER_IPCTHREADSTATE_H
#define BINDER_IPCTHREADSTATE_H

#include <binder/IBinder.h>

#include <sys/types.h>

namespace android {

class BINDER_API IPCThreadState {
public:
    static IPCThreadState *self();

    pid_t getCallingPid() const { return mCallingPid; }
    uid_t getCallingUid() const { return mCallingUid; }
    // Makes this process the caller; the token restores the previous one.
    int64_t clearCallingIdentity();
    void restoreCallingIdentity(int64_t token);
    // Commands are written as they are issued; nothing waits here.
    void flushCommands() {}
    // Serves transactions on this thread until the process ends.
    void joinThreadPool(bool isMain = true);

    void setCallingIdentity(pid_t pid, uid_t uid) { mCallingPid = pid; mCallingUid = uid; }

private:
    IPCThreadState();
    pid_t mCallingPid;
    uid_t mCallingUid;
};

}  // namespace android

#endif
