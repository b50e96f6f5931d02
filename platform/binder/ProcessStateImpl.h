// Inside of ProcessState (see ProcessState.cpp).
#ifndef BINDER_PROCESSSTATEIMPL_H
#define BINDER_PROCESSSTATEIMPL_H

#include "Transport.h"

#include <binder/IBinder.h>
#include <binder/ProcessState.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace android {

class BpBinder;
class Parcel;

struct Conn {
    explicit Conn(int f) : fd(f) {}
    ~Conn();
    const int fd;
    std::mutex writeLock;
    uint64_t peerKey = 0;
    bool helloSeen = false;
    bool watch = false;
    pid_t pid = 0;
    uid_t uid = uid_t(-1);
    sp<IBinder> service;  // accepted on a registry socket
    // Whoever reads holds readLock: the poller (never waiting for it) or a
    // pool thread that keeps the connection for its caller's next call.
    std::mutex readLock;
    std::atomic<bool> owned{false};
    transport::Assembler rx;
};

struct Work {
    std::shared_ptr<Conn> conn;
    sp<IBinder> target;
    uint64_t node = 0;
    uint32_t code = 0;
    uint32_t flags = 0;
    std::unique_ptr<Parcel> data;
};

class ProcessState::Impl {
public:
    explicit Impl(ProcessState *owner);
    void start();
    void startPool();
    void joinPool();

    status_t transact(BpBinder *target, uint32_t code, const Parcel &data, Parcel *reply,
                      uint32_t flags);
    void proxyGone(BpBinder *p);

    status_t addService(const std::string &name, const sp<IBinder> &binder);
    sp<IBinder> checkService(const std::string &name);
    std::vector<std::string> listServices();

    // Checks a received message and makes it a parcel, as for a
    // transaction (false for a malformed one).
    bool receive(transport::Message &m, Parcel *out) { return unflatten(m, out); }

    void trackFd(int fd);
    void untrackFd(int fd);

    struct Node {
        sp<IBinder> object;
        std::map<uint64_t, uint64_t> held;  // peer key -> references handed out
        int pins = 0;                        // registrations
    };
    struct Service {
        int fd = -1;
        sp<IBinder> binder;
    };
    struct AsyncQueue {
        bool busy = false;
        std::deque<std::unique_ptr<Work>> pending;
    };

    ProcessState *const mOwner;
    const uint64_t mKey;
    int mWakeRead = -1, mWakeWrite = -1, mListenFd = -1;

    // Guards everything below up to the work queue. Never held across I/O
    // or while a reference drops.
    std::mutex mLock;
    std::set<int> mOwnedFds;
    uint64_t mNextNode = 1;
    std::map<const IBinder *, uint64_t> mNodeIds;
    std::map<uint64_t, Node> mNodes;
    std::map<std::pair<uint64_t, uint64_t>, wp<BpBinder>> mProxies;
    std::map<uint64_t, std::shared_ptr<Conn>> mWatches;
    // Peers whose endpoint had a full backlog: key -> when to give up
    // (steady clock, ns). A connector thread retries them off the poller.
    std::map<uint64_t, int64_t> mPendingWatches;
    bool mConnectorRunning = false;
    // Peers known dead (they had a watch or a listening endpoint), the
    // oldest forgotten first beyond kMaxDeadKeys; a forgotten one that is
    // named again is found dead by its failing connect.
    std::set<uint64_t> mDeadKeys;
    std::deque<uint64_t> mDeadOrder;
    std::map<int, std::shared_ptr<Conn>> mConns;
    std::map<std::string, Service> mServices;

    std::mutex mWorkLock;
    std::condition_variable mWorkCond;
    std::deque<std::unique_ptr<Work>> mWork;
    std::map<uint64_t, AsyncQueue> mAsync;
    size_t mIdle = 0, mThreads = 0, mMaxThreads = 15;
    bool mPoolStarted = false;

private:
    void wake();
    std::shared_ptr<Conn> connect(uint64_t owner, int timeoutMs, int *err);
    std::shared_ptr<Conn> threadConn(uint64_t owner);
    void dropThreadConn(uint64_t owner);
    status_t readReply(Conn &c, transport::Message *out);
    status_t call(uint64_t owner, transport::Header &h, const uint8_t *payload,
                  const std::vector<int> &fds, transport::Message *reply);
    uint64_t exportNode(const sp<IBinder> &b, uint64_t receiver);
    void pinNode(const sp<IBinder> &b, bool pin);
    void maybeDropLocked(uint64_t id, std::vector<sp<IBinder>> *drop);
    sp<IBinder> localNode(uint64_t id);
    sp<IBinder> proxyFor(uint64_t owner, uint64_t node);
    bool ensureWatch(uint64_t key);
    bool installWatch(uint64_t key, const std::shared_ptr<Conn> &c);
    bool queuePendingWatch(uint64_t key);
    void connectorLoop();
    void peerDied(uint64_t key, bool remember);
    void rememberDeadLocked(uint64_t key);
    void releaseFrom(uint64_t peer, uint64_t node, uint64_t count);
    status_t acquireFor(uint64_t owner, uint64_t receiver, uint64_t node);
    status_t flatten(const Parcel &p, uint64_t receiver, transport::Header *h,
                     std::vector<uint8_t> *payload, std::vector<int> *fds);
    bool unflatten(transport::Message &m, Parcel *out);
    void closeConn(const std::shared_ptr<Conn> &c);
    void refuse(const std::shared_ptr<Conn> &c, transport::Assembler::Result r);
    void reply(const std::shared_ptr<Conn> &c, status_t status, const Parcel *p);
    bool handle(const std::shared_ptr<Conn> &c, transport::Message &m,
                std::unique_ptr<Work> *twoWay = nullptr);
    void execute(Work &w);
    void linger(const std::shared_ptr<Conn> &c);
    void queueWork(std::unique_ptr<Work> w);
    void runWork(Work &w);
    void poolLoop(bool joined);
    void acceptFrom(int listenFd, const sp<IBinder> &service);
    void readConn(const std::shared_ptr<Conn> &c, uint8_t *buf);
    void pollLoop();
    static std::string registryDir();
};

}  // namespace android

#endif
