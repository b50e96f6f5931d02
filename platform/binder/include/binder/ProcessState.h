// The process's side of the binder: its endpoint, the table of objects it
// exports and of proxies it holds, and its thread pool.
#ifndef BINDER_PROCESSSTATE_H
#define BINDER_PROCESSSTATE_H

#include <binder/IBinder.h>

#include <cstddef>
#include <cstdint>

namespace android {

class BINDER_API ProcessState : public virtual RefBase {
public:
    static sp<ProcessState> self();

    // Starts the first pool thread; more are started while every pool
    // thread is busy, up to the maximum (15 unless set).
    void startThreadPool();
    status_t setThreadPoolMaxThreadCount(size_t maxThreads);
    // This process's key: the identity its objects carry.
    uint64_t key() const;

    // Limits of one transaction.
    static constexpr size_t kMaxTransactionData = 1024 * 1024;
    static constexpr size_t kMaxTransactionFds = 64;

    class Impl;
    // The transport behind this state (for the binder's own code).
    static Impl *impl(const ProcessState *ps);

private:
    ProcessState();
    ~ProcessState() override;
    friend class Impl;
    Impl *mImpl;
};

}  // namespace android

#endif
