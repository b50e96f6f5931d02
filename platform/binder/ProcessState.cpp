// The process side of the binder. Every process has an endpoint, an
// abstract SOCK_SEQPACKET socket named after its random key; a proxy
// names its object by (owner key, node). Calls go over a connection of
// the calling thread to the owner's endpoint and wait there for the
// reply. One poller thread accepts connections, reads requests and hands
// them to the pool; it also watches one connection to every peer that
// holds our objects or owns objects we hold, and a hang-up there means
// the peer died: its references to our objects drop and our proxies of
// its objects die. The owner counts the references it handed to each
// peer (a non-owner handing one on asks the owner first), so an object
// lives while any live peer may still name it.
#define LOG_TAG "ProcessState"
#include "ProcessStateImpl.h"

#include <binder/BpBinder.h>
#include <binder/IPCThreadState.h>
#include <binder/IServiceManager.h>
#include <binder/Parcel.h>
#include <log/log.h>
#include <platform/sandbox.h>

#include <cerrno>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace android {

using namespace transport;

namespace {
// Longest a send may hold up a calling or pool thread when the peer does not read. On the poller
// sendTimeoutMs() gives 0 instead.
constexpr int kWriteTimeoutMs = 10000;
// A call waits this long for an owner whose listener's backlog is full.
constexpr int kConnectTimeoutMs = 10000;
// A watch gives a full backlog this long before the peer counts as gone.
constexpr int64_t kPendingWatchNs = 10000LL * 1000000;
// With 256 peers already waiting, queuePendingWatch refuses the next one and ensureWatch then
// treats that peer as dead, so the table cannot grow without bound.
constexpr size_t kMaxPendingWatches = 256;
// Past this many the oldest key is forgotten. A forgotten key that turns up again is simply probed
// once more by ensureWatch.
constexpr size_t kMaxDeadKeys = 4096;

// The poller serves everyone: what it sends never waits for a peer that
// does not read (a reply it cannot queue at once closes that connection).
thread_local bool tOnPoller = false;
int sendTimeoutMs()
{
    return tOnPoller ? 0 : kWriteTimeoutMs;
}

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Taken before an Impl's mLock, as self() does through start() and as the fork handlers do. Code
// that holds mLock must therefore not call self(), nor drop the last reference to a proxy, whose
// destructor calls it.
std::mutex gSelfLock;
ProcessState *gSelf = nullptr;
// Starts at 1 while a thread's ThreadConns starts at 0, and goes up in a fork child. A mismatch
// tells threadConn that the cached connections belong to an earlier process.
std::atomic<uint32_t> gGeneration{1};

// Draws until the value is nonzero, because handle() refuses a hello or a reference count for key
// 0. If getrandom falls short, the pid and the clock supply the bits instead.
uint64_t randomKey()
{
    uint64_t k = 0;
    while (k == 0) {
        if (::getrandom(&k, sizeof k, 0) != ssize_t(sizeof k))
            k = (uint64_t(::getpid()) << 32) ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return k;
}

// Calls of this thread, one connection per owner.
struct ThreadConns {
    uint32_t generation = 0;
    std::map<uint64_t, std::shared_ptr<Conn>> byOwner;
};
thread_local ThreadConns tThreadConns;
}  // namespace

// The descriptor closes with the last shared_ptr, so a thread still polling or reading the
// connection keeps its number from being reused. Code that wants the peer to notice earlier calls
// shutdown.
Conn::~Conn()
{
    if (fd >= 0)
        ::close(fd);
}

// ---- fork: the child starts over with a process state of its own ----

static void atforkPrepare()
{
    // Holding both locks across the fork means no other thread is halfway through changing gSelf
    // or mOwnedFds when the child gets its copy.
    gSelfLock.lock();
    if (gSelf)
        ProcessState::impl(gSelf)->mLock.lock();
}

static void atforkParent()
{
    if (gSelf)
        ProcessState::impl(gSelf)->mLock.unlock();
    gSelfLock.unlock();
}

static void atforkChild()
{
    if (gSelf) {
        ProcessState::Impl *impl = ProcessState::impl(gSelf);
        // The threads are gone; close what the parent's state held so the
        // parent's peers see its sockets close when it ends, and abandon it.
        for (int fd : impl->mOwnedFds)
            ::close(fd);
        // The old Impl is left allocated and its mLock stays locked. Deleting it would run the
        // Conn destructors, which would close the same descriptor numbers again after the child
        // had reused them.
        impl->mOwnedFds.clear();
        gSelf = nullptr;
    }
    // The forking thread's cached connections are not in mOwnedFds. This makes the child's next
    // threadConn clear them, so parent and child do not share one stream of requests and replies.
    gGeneration.fetch_add(1);
    gSelfLock.unlock();
}

sp<ProcessState> ProcessState::self()
{
    // The handlers are registered once, and a fork child inherits both them and this flag, so a
    // child that forks again does not register them twice.
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { pthread_atfork(atforkPrepare, atforkParent, atforkChild); });
    std::lock_guard<std::mutex> l(gSelfLock);
    if (!gSelf) {
        gSelf = new ProcessState();
        // This extra reference keeps the count above zero when callers drop theirs. The detached
        // threads hold a bare Impl pointer and rely on it.
        gSelf->incStrong(&gSelf);  // lives until the process ends
        gSelf->mImpl->start();
    }
    return gSelf;
}

ProcessState::ProcessState() : mImpl(new Impl(this)) {}

ProcessState::~ProcessState() = default;

void ProcessState::startThreadPool()
{
    mImpl->startPool();
}

// Zero becomes 1. The limit is consulted when queueWork wants another thread, so lowering it ends
// no thread that already runs.
status_t ProcessState::setThreadPoolMaxThreadCount(size_t maxThreads)
{
    std::lock_guard<std::mutex> l(mImpl->mWorkLock);
    mImpl->mMaxThreads = maxThreads ? maxThreads : 1;
    return OK;
}

uint64_t ProcessState::key() const
{
    return mImpl->mKey;
}

ProcessState::Impl *ProcessState::impl(const ProcessState *ps)
{
    return ps->mImpl;
}

// ---- Impl ----

ProcessState::Impl::Impl(ProcessState *owner) : mOwner(owner), mKey(randomKey()) {}

// mOwnedFds lists what a fork child must close. A number has to leave the set before its
// descriptor is closed, or a child could close an unrelated file that has since received the same
// number.
void ProcessState::Impl::trackFd(int fd)
{
    std::lock_guard<std::mutex> l(mLock);
    mOwnedFds.insert(fd);
}

void ProcessState::Impl::untrackFd(int fd)
{
    std::lock_guard<std::mutex> l(mLock);
    mOwnedFds.erase(fd);
}

void ProcessState::Impl::start()
{
    int pipeFds[2];
    // Both ends are non-blocking: the poller drains the pipe until a read fails, and wake() must
    // not stall when the pipe is full, in which case the poller is already due to wake.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ALOGE("binder: no wake pipe: %s", std::strerror(errno));
        return;
    }
    mWakeRead = pipeFds[0];
    mWakeWrite = pipeFds[1];
    mListenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    const std::string name = endpointName(mKey);
    // The zeroed first byte of sun_path puts the name in the abstract namespace. There the address
    // length counts, so bind gets exactly 1 + name.size() bytes after the offset; a 3-byte name
    // gives 4, with no trailing zeros included.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    if (mListenFd < 0 ||
        ::bind(mListenFd, reinterpret_cast<struct sockaddr *>(&addr),
               socklen_t(offsetof(struct sockaddr_un, sun_path) + 1 + name.size())) != 0 ||
        ::listen(mListenFd, 64) != 0) {
        ALOGE("binder: no endpoint: %s", std::strerror(errno));
    }
    {
        std::lock_guard<std::mutex> l(mLock);
        mOwnedFds.insert(mWakeRead);
        mOwnedFds.insert(mWakeWrite);
        if (mListenFd >= 0)
            mOwnedFds.insert(mListenFd);
    }
    std::thread([this] { pollLoop(); }).detach();
}

// The poller sleeps in poll with no timeout on a list it built beforehand. Code on another thread
// that adds a service, a watch or a connection to be read again must call this after the change,
// or it goes unseen until something else happens.
void ProcessState::Impl::wake()
{
    const char c = 1;
    (void)!::write(mWakeWrite, &c, 1);
}

// Connects and introduces us with the hello that handle() demands before anything else. A timeout
// of 0 means neither step waits. On failure *err, if given, receives the error, where -EAGAIN from
// a full backlog means retry later; on success it is left untouched.
std::shared_ptr<Conn> ProcessState::Impl::connect(uint64_t owner, int timeoutMs, int *err)
{
    const int fd = connectAbstract(endpointName(owner), timeoutMs);
    if (fd < 0) {
        if (err)
            *err = fd;
        return nullptr;
    }
    // From here the Conn owns the descriptor, so the failure return below closes it.
    auto c = std::make_shared<Conn>(fd);
    c->peerKey = owner;
    Header h{};
    h.magic = kMagic;
    h.kind = kHello;
    h.arg0 = mKey;
    const int sent = sendMessage(fd, c->writeLock, h, nullptr, {}, timeoutMs == 0 ? 0 : kWriteTimeoutMs);
    if (sent != 0) {
        if (err)
            *err = sent;
        return nullptr;
    }
    return c;
}

std::shared_ptr<Conn> ProcessState::Impl::threadConn(uint64_t owner)
{
    ThreadConns &t = tThreadConns;
    const uint32_t gen = gGeneration.load();
    if (t.generation != gen) {
        t.byOwner.clear();
        t.generation = gen;
    }
    // A cached connection is handed out without testing it. If the peer has closed it, the call
    // that uses it fails and call() drops it, so the following call connects afresh.
    auto it = t.byOwner.find(owner);
    if (it != t.byOwner.end())
        return it->second;
    std::shared_ptr<Conn> c = connect(owner, kConnectTimeoutMs, nullptr);
    if (c)
        t.byOwner[owner] = c;
    return c;
}

void ProcessState::Impl::dropThreadConn(uint64_t owner)
{
    tThreadConns.byOwner.erase(owner);
}

// Waits for the one reply on a connection of this thread.
status_t ProcessState::Impl::readReply(Conn &c, Message *out)
{
    thread_local std::vector<uint8_t> buf(kPacket + 1);
    // A new assembler per reply is enough because the thread has one request outstanding on this
    // connection. After a failure the position in the stream is unknown, which is why call() then
    // drops the connection.
    Assembler a(false);  // the one reply this thread waits for
    for (;;) {
        std::vector<int> fds;
        const ssize_t n = recvPacket(c.fd, buf.data(), &fds, true);
        if (n == 0)
            return DEAD_OBJECT;
        if (n < 0)
            return n == -EBADMSG ? FAILED_TRANSACTION : DEAD_OBJECT;
        const Assembler::Result r = a.feed(buf.data(), size_t(n), std::move(fds), out);
        if (r == Assembler::kBad)
            return FAILED_TRANSACTION;
        if (r == Assembler::kDone)
            return out->h.kind == kReply ? status_t(OK) : FAILED_TRANSACTION;
    }
}

status_t ProcessState::Impl::call(uint64_t owner, Header &h, const uint8_t *payload,
                                  const std::vector<int> &fds, Message *reply)
{
    // This copy keeps the connection open through the failure paths even after dropThreadConn has
    // erased the map entry. A failed call is not sent again from here, since the owner may have
    // received it.
    std::shared_ptr<Conn> c = threadConn(owner);
    if (!c)
        return DEAD_OBJECT;
    if (sendMessage(c->fd, c->writeLock, h, payload, fds, kWriteTimeoutMs) != 0) {
        dropThreadConn(owner);
        return DEAD_OBJECT;
    }
    // The owner sends no reply to a one-way transaction, so waiting here would hang the caller.
    // Success means the message was sent, not that it was run.
    if (h.flags & IBinder::FLAG_ONEWAY)
        return OK;
    const status_t err = readReply(*c, reply);
    if (err != OK)
        dropThreadConn(owner);
    return err;
}

// ---- objects and references ----

uint64_t ProcessState::Impl::exportNode(const sp<IBinder> &b, uint64_t receiver)
{
    // Declared before the lock so that it is destroyed after it: releasing an object can run
    // destructors that take mLock again, for example those of proxies the object holds.
    std::vector<sp<IBinder>> drop;
    std::lock_guard<std::mutex> l(mLock);
    uint64_t id;
    auto it = mNodeIds.find(b.get());
    if (it != mNodeIds.end()) {
        id = it->second;
    } else {
        // Ids count up and are not reused, so a stale id cannot reach a newer object. The raw
        // pointer works as a key because mNodes holds a strong reference for as long as the
        // mNodeIds entry exists.
        id = mNextNode++;
        mNodeIds[b.get()] = id;
        mNodes[id].object = b;
    }
    Node &n = mNodes[id];
    // A receiver known dead holds nothing (it would never hand it back).
    if (receiver != mKey && !mDeadKeys.count(receiver))
        n.held[receiver] += 1;
    // Matters when the receiver was not counted: a fresh node with no holder and no pin leaves the
    // table again at once, and its id then resolves to nothing.
    maybeDropLocked(id, &drop);
    return id;
}

// Keeps a registered service in the node table while no peer holds it. Pins are counted, so each
// call with true needs one with false; an unpin of an object without a node does nothing.
void ProcessState::Impl::pinNode(const sp<IBinder> &b, bool pin)
{
    std::vector<sp<IBinder>> drop;
    {
        std::lock_guard<std::mutex> l(mLock);
        auto it = mNodeIds.find(b.get());
        uint64_t id;
        if (it == mNodeIds.end()) {
            if (!pin)
                return;
            id = mNextNode++;
            mNodeIds[b.get()] = id;
            mNodes[id].object = b;
        } else {
            id = it->second;
        }
        Node &n = mNodes[id];
        n.pins += pin ? 1 : -1;
        maybeDropLocked(id, &drop);
    }
}

// Call with mLock held after any change to held or pins. A node goes when both are empty. The
// strong reference moves to the caller's list instead of being released here, and that list must
// outlive the lock.
void ProcessState::Impl::maybeDropLocked(uint64_t id, std::vector<sp<IBinder>> *drop)
{
    auto it = mNodes.find(id);
    if (it == mNodes.end() || it->second.pins > 0 || !it->second.held.empty())
        return;
    drop->push_back(it->second.object);
    mNodeIds.erase(it->second.object.get());
    mNodes.erase(it);
}

sp<IBinder> ProcessState::Impl::localNode(uint64_t id)
{
    std::lock_guard<std::mutex> l(mLock);
    auto it = mNodes.find(id);
    return it == mNodes.end() ? nullptr : it->second.object;
}

sp<IBinder> ProcessState::Impl::proxyFor(uint64_t owner, uint64_t node)
{
    sp<BpBinder> p;
    bool dead = false;
    {
        std::lock_guard<std::mutex> l(mLock);
        auto it = mProxies.find({owner, node});
        // The table holds weak references, so the promote can fail for a proxy whose last strong
        // reference has just gone; a new one then takes its slot. While one lives, all references
        // to the same remote object share it.
        if (it != mProxies.end())
            p = it->second.promote();
        if (p == nullptr) {
            p = new BpBinder(owner, node);
            mProxies[{owner, node}] = p;
        }
        dead = mDeadKeys.count(owner) != 0;
    }
    // The owner counted one reference for each time it or a forwarder sent us this object, so
    // every arrival is counted here, even for an existing proxy. proxyGone gives the whole sum
    // back in one message.
    p->mReceived.fetch_add(1);
    // Runs outside mLock because ensureWatch takes that lock and sendObituary calls recipients. A
    // proxy for a dead owner is still returned, already marked dead, so its calls fail with
    // DEAD_OBJECT.
    if (dead || !ensureWatch(owner))
        p->sendObituary();
    return p;
}

void ProcessState::Impl::proxyGone(BpBinder *p)
{
    std::shared_ptr<Conn> w;
    {
        std::lock_guard<std::mutex> l(mLock);
        auto it = mProxies.find({p->mOwner, p->mNode});
        // A thread in proxyFor may have put a new proxy under this key after failing to promote
        // this one. Comparing pointers keeps the newcomer's entry.
        if (it != mProxies.end() && it->second.unsafe_get() == p)
            mProxies.erase(it);
        auto wi = mWatches.find(p->mOwner);
        if (wi != mWatches.end())
            w = wi->second;
    }
    // Three arrivals give a count of 3, which takes 3 off the owner's tally for us. Without a
    // watch no release is sent; when the owner has died there is no tally left to reduce.
    const uint32_t count = p->mReceived.load();
    if (w && count) {
        Header h{};
        h.magic = kMagic;
        h.kind = kRelease;
        h.arg0 = p->mNode;
        h.arg1 = count;
        if (sendMessage(w->fd, w->writeLock, h, nullptr, {}, sendTimeoutMs()) != 0)
            ALOGW("binder: release of node %llu not sent to a peer that does not read",
                  static_cast<unsigned long long>(p->mNode));
    }
}

// Never waits for the peer: an endpoint whose backlog is full is retried
// by the connector thread, so one peer that accepts nothing stalls no one
// else. True while the peer may be alive.
bool ProcessState::Impl::ensureWatch(uint64_t key)
{
    // Our own process needs no watch. For other keys, an installed or queued watch answers true
    // without contacting the peer, so calling this for every reference stays cheap.
    if (key == mKey)
        return true;
    {
        std::lock_guard<std::mutex> l(mLock);
        if (mWatches.count(key) || mPendingWatches.count(key))
            return true;
        if (mDeadKeys.count(key))
            return false;
    }
    int err = 0;
    std::shared_ptr<Conn> c = connect(key, 0, &err);
    if (c)
        return installWatch(key, c);
    if (err == -EAGAIN && queuePendingWatch(key))
        return true;
    // Only -EAGAIN shows that something was listening, so only then is the key remembered as dead.
    // In either case the references the peer held are dropped.
    peerDied(key, err == -EAGAIN);
    return false;
}

bool ProcessState::Impl::installWatch(uint64_t key, const std::shared_ptr<Conn> &c)
{
    c->watch = true;
    {
        std::lock_guard<std::mutex> l(mLock);
        mPendingWatches.erase(key);
        // The peer may have been declared dead while this thread was connecting. Installing the
        // watch anyway would leave a key both watched and dead.
        if (mDeadKeys.count(key))
            return false;
        if (mWatches.count(key))
            return true;  // another thread won; ours closes as it goes
        mWatches[key] = c;
        mOwnedFds.insert(c->fd);
    }
    wake();
    return true;
}

bool ProcessState::Impl::queuePendingWatch(uint64_t key)
{
    bool start = false;
    {
        std::lock_guard<std::mutex> l(mLock);
        if (mPendingWatches.count(key))
            return true;
        if (mPendingWatches.size() >= kMaxPendingWatches)
            return false;
        mPendingWatches[key] = steadyNs() + kPendingWatchNs;
        // The flag is set under the same lock the connector uses to see an empty table and clear
        // it. So either the running thread will still find this key, or a new thread is started;
        // an entry cannot be left behind.
        start = !mConnectorRunning;
        mConnectorRunning = true;
    }
    if (start)
        std::thread([this] { connectorLoop(); }).detach();
    return true;
}

// Retries the pending watches until each connects, fails, or its time is up.
void ProcessState::Impl::connectorLoop()
{
    for (;;) {
        std::vector<std::pair<uint64_t, int64_t>> pending;
        {
            std::lock_guard<std::mutex> l(mLock);
            if (mPendingWatches.empty()) {
                mConnectorRunning = false;
                return;
            }
            // Works on a copy because connect, installWatch and peerDied must run without mLock. A
            // key queued meanwhile is picked up in the next round, about 20 ms later.
            pending.assign(mPendingWatches.begin(), mPendingWatches.end());
        }
        for (const auto &[key, giveUp] : pending) {
            int err = 0;
            std::shared_ptr<Conn> c = connect(key, 0, &err);
            if (c) {
                installWatch(key, c);
            } else if (err != -EAGAIN || steadyNs() >= giveUp) {
                // A full backlog is retried until the deadline, 10 seconds after queueing. Other
                // errors, such as a refused connection, end the wait at once.
                if (err == -EAGAIN)
                    ALOGW("binder: peer %016llx accepts no connection; taken as gone",
                          static_cast<unsigned long long>(key));
                peerDied(key, true);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ProcessState::Impl::rememberDeadLocked(uint64_t key)
{
    // A key that is already known is not queued twice, so the set and the queue hold the same
    // keys. Once there are 4097, the first to have died is erased from both.
    if (!mDeadKeys.insert(key).second)
        return;
    mDeadOrder.push_back(key);
    while (mDeadOrder.size() > kMaxDeadKeys) {
        mDeadKeys.erase(mDeadOrder.front());
        mDeadOrder.pop_front();
    }
}

// remember: the peer existed (a watch, or an endpoint that listened); a
// key that never answered is not kept, so made-up keys cost nothing.
void ProcessState::Impl::peerDied(uint64_t key, bool remember)
{
    // These three outlive the locked block below, so objects, proxies and the watch are let go
    // without mLock held.
    std::vector<sp<IBinder>> drop;
    std::vector<sp<BpBinder>> dead;
    std::shared_ptr<Conn> watch;
    {
        std::lock_guard<std::mutex> l(mLock);
        auto wi = mWatches.find(key);
        if (wi != mWatches.end()) {
            watch = wi->second;
            mOwnedFds.erase(watch->fd);
            mWatches.erase(wi);
        }
        mPendingWatches.erase(key);
        if (remember || watch)
            rememberDeadLocked(key);
        // The ids are collected first because maybeDropLocked erases from mNodes, which would
        // invalidate the iterator of the loop above.
        std::vector<uint64_t> ids;
        for (auto &n : mNodes)
            if (n.second.held.erase(key))
                ids.push_back(n.first);
        for (uint64_t id : ids)
            maybeDropLocked(id, &drop);
        // The map is ordered by owner and then node, so the peer's proxies form one run starting
        // at {key, 0}. Entries stay in the table; each proxy removes its own when it is destroyed.
        for (auto it = mProxies.lower_bound({key, 0}); it != mProxies.end() && it->first.first == key;
             ++it) {
            sp<BpBinder> p = it->second.promote();
            if (p != nullptr)
                dead.push_back(p);
        }
    }
    if (!dead.empty()) {
        // Recipients may call binders again; they run on a thread of their own.
        std::thread([dead = std::move(dead)]() mutable {
            for (auto &p : dead)
                p->sendObituary();
            dead.clear();
        }).detach();
    }
}

void ProcessState::Impl::releaseFrom(uint64_t peer, uint64_t node, uint64_t count)
{
    std::vector<sp<IBinder>> drop;
    std::lock_guard<std::mutex> l(mLock);
    auto it = mNodes.find(node);
    if (it == mNodes.end())
        return;
    auto h = it->second.held.find(peer);
    if (h == it->second.held.end())
        return;
    // A release larger than the tally only clears this peer's entry, so it cannot eat into what
    // others hold. With 3 held, a release of 2 leaves 1, and a release of 5 removes the entry.
    if (h->second <= count)
        it->second.held.erase(h);
    else
        h->second -= count;
    maybeDropLocked(node, &drop);
    // drop releases after the lock (declared first, destroyed last).
}

status_t ProcessState::Impl::acquireFor(uint64_t owner, uint64_t receiver, uint64_t node)
{
    // Asks the owner to add one reference for the receiver and waits for the answer. The wait
    // matters: the count exists before our message leaves, so our own release of the proxy cannot
    // let the object go while the receiver's copy is under way.
    Header h{};
    h.magic = kMagic;
    h.kind = kAcquireFor;
    h.arg0 = receiver;
    h.arg1 = node;
    Message reply;
    const status_t err = call(owner, h, nullptr, {}, &reply);
    return err != OK ? err : reply.h.status;
}

// ---- parcels on the wire ----

status_t ProcessState::Impl::flatten(const Parcel &p, uint64_t receiver, Header *h,
                                     std::vector<uint8_t> *payload, std::vector<int> *fds)
{
    const size_t size = p.dataSize();
    if (size > kMaxTransactionData)
        return FAILED_TRANSACTION;
    const std::vector<size_t> &offs = p.objectOffsets();
    std::vector<uint8_t> data(p.data(), p.data() + size);
    std::vector<uint32_t> wireOffs;
    std::vector<Ref> refs;
    for (size_t off : offs) {
        // An offset whose object would run past the data is left out, as are objects of other
        // types and binders with an invalid index. The receiver learns of the offsets that were
        // kept and of no others.
        if (off + sizeof(flat_binder_object) > size)
            continue;
        flat_binder_object o;
        std::memcpy(&o, data.data() + off, sizeof o);
        if (o.type == BINDER_TYPE_FD) {
            if (fds->size() >= kMaxTransactionFds)
                return FAILED_TRANSACTION;
            // The descriptor is borrowed from the parcel, not duplicated. On the wire the object
            // carries its position in fds: the first gets 0, the second 1, an order unflatten
            // insists on.
            const int fd = int(o.handle);
            o.handle = uint32_t(fds->size());
            o.cookie = 0;
            fds->push_back(fd);
        } else if ((o.type == BINDER_TYPE_BINDER || o.type == BINDER_TYPE_HANDLE) &&
                   o.handle < p.binders().size() && p.binders()[o.handle] != nullptr) {
            const sp<IBinder> &b = p.binders()[o.handle];
            Ref r;
            // If the receiver itself owns the object, nothing is counted, because it will resolve
            // the reference to its local object. For a third party's object the owner is asked
            // first.
            if (BpBinder *bp = b->remoteBinder()) {
                r = {bp->ownerKey(), bp->node()};
                if (r.owner != receiver)
                    acquireFor(r.owner, receiver, r.node);
            } else {
                r = {mKey, exportNode(b, receiver)};
            }
            o.type = BINDER_TYPE_HANDLE;
            o.flags = 0;
            o.cookie = 0;
            o.handle = uint32_t(refs.size());
            // A binder written twice yields two refs and two counts. The receiver makes one proxy
            // with mReceived at 2, so the tallies still match.
            refs.push_back(r);
        } else {
            continue;
        }
        std::memcpy(data.data() + off, &o, sizeof o);
        wireOffs.push_back(uint32_t(off));
    }
    h->dataSize = uint32_t(size);
    h->objCount = uint32_t(wireOffs.size());
    h->refCount = uint32_t(refs.size());
    h->fdCount = uint32_t(fds->size());
    // The payload is the data, then the offsets, then the refs. 100 data bytes with one descriptor
    // and one binder make 100 + 2 * 4 + 1 * sizeof(Ref); descriptors travel beside the payload and
    // add nothing.
    const size_t total = size + wireOffs.size() * sizeof(uint32_t) + refs.size() * sizeof(Ref);
    h->total = uint32_t(total);
    payload->resize(total);
    uint8_t *out = payload->data();
    if (size)
        std::memcpy(out, data.data(), size);
    if (!wireOffs.empty())
        std::memcpy(out + size, wireOffs.data(), wireOffs.size() * sizeof(uint32_t));
    if (!refs.empty())
        std::memcpy(out + size + wireOffs.size() * sizeof(uint32_t), refs.data(),
                    refs.size() * sizeof(Ref));
    // Comes after the references were counted. If the receiver turns out to be gone, peerDied
    // removes them again; checking first would leave a gap in which its death goes unnoticed.
    if (receiver != mKey && !refs.empty())
        ensureWatch(receiver);
    return OK;
}

bool ProcessState::Impl::unflatten(Message &m, Parcel *out)
{
    const Header &h = m.h;
    // The counts come from the peer, so they are bounded before they size a vector, and the sum is
    // taken in 64 bits so that it cannot wrap around to match total. The copies below rely on the
    // payload holding h.total bytes.
    if (h.dataSize > kMaxTransactionData || h.objCount > h.dataSize / sizeof(flat_binder_object) ||
        h.refCount > h.objCount || h.fdCount != m.fds.size() ||
        uint64_t(h.total) != uint64_t(h.dataSize) + uint64_t(h.objCount) * sizeof(uint32_t) +
                                 uint64_t(h.refCount) * sizeof(Ref))
        return false;
    const uint8_t *p = m.payload.data();
    std::vector<uint8_t> data(p, p + h.dataSize);
    std::vector<uint32_t> offs(h.objCount);
    if (h.objCount)
        std::memcpy(offs.data(), p + h.dataSize, h.objCount * sizeof(uint32_t));
    std::vector<Ref> refs(h.refCount);
    if (h.refCount)
        std::memcpy(refs.data(), p + h.dataSize + h.objCount * sizeof(uint32_t),
                    h.refCount * sizeof(Ref));
    // Check everything before a reference or descriptor is taken.
    size_t end = 0, fdsSeen = 0;
    // Each ref must be named by exactly one object. An unused ref would be a reference the owner
    // counted but no proxy would ever release, and a shared one would be counted twice here but
    // once there.
    std::vector<bool> refUsed(h.refCount, false);
    for (uint32_t off : offs) {
        // Offsets must be multiples of 4 and ascend without overlap. Otherwise rewriting one
        // object in the second pass could change another that has already been checked.
        if (off % 4 || off < end || size_t(off) + sizeof(flat_binder_object) > h.dataSize)
            return false;
        end = off + sizeof(flat_binder_object);
        flat_binder_object o;
        std::memcpy(&o, data.data() + off, sizeof o);
        if (o.type == BINDER_TYPE_FD) {
            // Descriptors have to appear as 0, 1, 2 and so on, which lets the second pass hand
            // them out with a plain running index.
            if (o.handle != fdsSeen++)
                return false;
        } else if (o.type == BINDER_TYPE_HANDLE) {
            if (o.handle >= h.refCount || refUsed[o.handle])
                return false;
            refUsed[o.handle] = true;
        } else {
            return false;
        }
    }
    if (fdsSeen != h.fdCount)
        return false;
    for (bool used : refUsed)
        if (!used)
            return false;
    std::vector<size_t> objects;
    std::vector<sp<IBinder>> binders;
    size_t fdIndex = 0;
    for (uint32_t off : offs) {
        flat_binder_object o;
        std::memcpy(&o, data.data() + off, sizeof o);
        if (o.type == BINDER_TYPE_FD) {
            o.handle = uint32_t(m.fds[fdIndex++]);
            o.cookie = 1;
        } else {
            const Ref r = refs[o.handle];
            // A reference to one of our own objects becomes the object itself, not a proxy. If its
            // node has been dropped, the parcel gets a null binder at that place and the message
            // is still accepted.
            sp<IBinder> b = r.owner == mKey ? localNode(r.node) : proxyFor(r.owner, r.node);
            o.type = (b != nullptr && b->localBinder()) ? BINDER_TYPE_BINDER : BINDER_TYPE_HANDLE;
            o.handle = uint32_t(binders.size());
            binders.push_back(b);
        }
        std::memcpy(data.data() + off, &o, sizeof o);
        objects.push_back(off);
    }
    m.fds.clear();  // now owned by the parcel
    out->ipcSetData(std::move(data), std::move(objects), std::move(binders));
    return true;
}

// ---- the proxy's side of a call ----

status_t ProcessState::Impl::transact(BpBinder *target, uint32_t code, const Parcel &data,
                                      Parcel *reply, uint32_t flags)
{
    if (data.errorCheck() != OK)
        return data.errorCheck();
    Header h{};
    h.magic = kMagic;
    h.kind = kTransaction;
    h.code = code;
    // Other flag bits are masked off because the receiving handle() closes the connection on a
    // transaction that carries them.
    h.flags = flags & IBinder::FLAG_ONEWAY;
    h.node = target->node();
    std::vector<uint8_t> payload;
    std::vector<int> fds;
    status_t err = flatten(data, target->ownerKey(), &h, &payload, &fds);
    if (err != OK)
        return err;
    Message m;
    err = call(target->ownerKey(), h, payload.data(), fds, &m);
    if (err != OK) {
        if (err == DEAD_OBJECT)
            ensureWatch(target->ownerKey());  // notices the death now
        return err;
    }
    if (h.flags & IBinder::FLAG_ONEWAY)
        return OK;
    if (reply) {
        if (!unflatten(m, reply)) {
            // A reply that fails the checks says the peer and we disagree about the protocol, so
            // the connection is not reused.
            dropThreadConn(target->ownerKey());
            reply->freeData();
            return FAILED_TRANSACTION;
        }
        reply->setDataPosition(0);
    }
    // The target's own status, as returned by its transact. Together with the transport errors
    // above, the caller sees them through the same return value.
    return m.h.status;
}

// ---- the server's side: poller and pool ----

void ProcessState::Impl::closeConn(const std::shared_ptr<Conn> &c)
{
    ::shutdown(c->fd, SHUT_RDWR);
    // The shutdown lets the peer see the end at once, while the number stays reserved as long as
    // the caller's reference lives. That makes it correct to erase both entries by fd here.
    std::lock_guard<std::mutex> l(mLock);
    mOwnedFds.erase(c->fd);
    mConns.erase(c->fd);
}

void ProcessState::Impl::refuse(const std::shared_ptr<Conn> &c, Assembler::Result r)
{
    if (r == Assembler::kOverBudget)
        ALOGW("binder: unfinished messages hold %zu bytes; connection from pid %d closed", partialBytesHeld(),
              int(c->pid));
    else
        ALOGW("binder: malformed message from pid %d; connection closed", int(c->pid));
    closeConn(c);
}

void ProcessState::Impl::reply(const std::shared_ptr<Conn> &c, status_t status, const Parcel *p)
{
    Header h{};
    h.magic = kMagic;
    h.kind = kReply;
    std::vector<uint8_t> payload;
    std::vector<int> fds;
    if (p && status == OK) {
        // Only a successful call carries a body. If it cannot be flattened, the header is rebuilt
        // and the partly filled lists are emptied, so that the caller gets a plain error status
        // instead of waiting on.
        status = flatten(*p, c->peerKey, &h, &payload, &fds);
        if (status != OK) {
            h = Header{};
            h.magic = kMagic;
            h.kind = kReply;
            payload.clear();
            fds.clear();
        }
    }
    h.status = status;
    // Shutdown rather than close, because other threads may still hold the connection. Whoever
    // reads it next sees the hang-up and removes it from the tables.
    if (sendMessage(c->fd, c->writeLock, h, payload.data(), fds, sendTimeoutMs()) != 0)
        ::shutdown(c->fd, SHUT_RDWR);
}

// Handles one message from an accepted connection; false closes it.
bool ProcessState::Impl::handle(const std::shared_ptr<Conn> &c, Message &m,
                                std::unique_ptr<Work> *twoWay)
{
    // The hello must come first, once, without a body and with a nonzero key. That key is then the
    // name under which this peer's references are counted and released.
    if (m.h.kind == kHello) {
        if (c->helloSeen || m.h.total || !m.fds.empty() || m.h.arg0 == 0)
            return false;
        c->helloSeen = true;
        c->peerKey = m.h.arg0;
        return true;
    }
    if (!c->helloSeen)
        return false;
    switch (m.h.kind) {
    case kTransaction: {
        auto w = std::make_unique<Work>();
        w->conn = c;
        w->code = m.h.code;
        w->flags = m.h.flags & IBinder::FLAG_ONEWAY;
        w->node = m.h.node;
        w->data = std::make_unique<Parcel>();
        if (m.h.flags & ~uint32_t(IBinder::FLAG_ONEWAY) || !unflatten(m, w->data.get()))
            return false;
        // The Work keeps this strong reference until it has run, so a release that arrives
        // meanwhile cannot destroy the target. For a one-way call to an unknown node there is
        // nobody to tell, so it is dropped.
        w->target = localNode(m.h.node);
        if (w->target == nullptr) {
            if (!w->flags)
                reply(c, DEAD_OBJECT, nullptr);
            return true;
        }
        // A caller that passes twoWay gets the call back to run on its own thread. One-way calls
        // are queued regardless, since queueWork is what keeps them in order.
        if (twoWay && !w->flags)
            *twoWay = std::move(w);
        else
            queueWork(std::move(w));
        return true;
    }
    case kAcquireFor: {
        if (m.h.total || !m.fds.empty())
            return false;
        status_t st = DEAD_OBJECT;
        bool watch = false;
        {
            std::lock_guard<std::mutex> l(mLock);
            auto it = mNodes.find(m.h.arg1);
            if (it != mNodes.end() && m.h.arg0 != 0) {
                if (m.h.arg0 != mKey && !mDeadKeys.count(m.h.arg0))
                    it->second.held[m.h.arg0] += 1;
                watch = m.h.arg0 != mKey;
                st = OK;
            }
        }
        // The count was added first, so if this finds the receiver dead, peerDied takes it away
        // again. It must also run after the block above, because it locks mLock itself.
        if (watch)
            ensureWatch(m.h.arg0);
        reply(c, st, nullptr);
        return true;
    }
    case kRelease:
        if (m.h.total || !m.fds.empty())
            return false;
        releaseFrom(c->peerKey, m.h.arg0, m.h.arg1);
        return true;
    case kGetService: {
        // Only connections accepted on a registered service's socket carry a service. On the
        // process endpoint it is null and the request is refused.
        if (m.h.total || !m.fds.empty() || c->service == nullptr)
            return false;
        Parcel p;
        p.writeStrongBinder(c->service);
        reply(c, OK, &p);
        return true;
    }
    default:
        return false;
    }
}

void ProcessState::Impl::queueWork(std::unique_ptr<Work> w)
{
    std::lock_guard<std::mutex> l(mWorkLock);
    if (w->flags & IBinder::FLAG_ONEWAY) {
        // One-way calls to one object run one at a time, in order.
        AsyncQueue &q = mAsync[w->node];
        if (q.busy) {
            q.pending.push_back(std::move(w));
            return;
        }
        q.busy = true;
    }
    mWork.push_back(std::move(w));
    // A thread is added only if none is idle and the limit allows it. Before the pool is started
    // the work just waits in mWork, where startPool or joinPool will find it.
    if (mIdle == 0 && mPoolStarted && mThreads < mMaxThreads) {
        ++mThreads;
        std::thread([this] { poolLoop(false); }).detach();
    }
    mWorkCond.notify_one();
}

void ProcessState::Impl::startPool()
{
    {
        std::lock_guard<std::mutex> l(mWorkLock);
        if (mPoolStarted)
            return;
        mPoolStarted = true;
        ++mThreads;
    }
    std::thread([this] { poolLoop(false); }).detach();
}

// A pool thread that answered a call keeps reading that connection for a
// moment, so a caller's next call runs on the thread that reads it.
constexpr int kLingerMs = 5;

void ProcessState::Impl::runWork(Work &w)
{
    if (w.flags & IBinder::FLAG_ONEWAY) {
        execute(w);
        return;
    }
    const std::shared_ptr<Conn> c = w.conn;
    // Set before the lock is taken, so the poller leaves the connection out of its list and does
    // not spin on input it may not read. A one-way call skips this, as its sender is not waiting.
    c->owned.store(true);
    c->readLock.lock();
    execute(w);
    linger(c);
    c->owned.store(false);
    c->readLock.unlock();
    // The poller left this connection out of its list while it was owned. Without the wake it
    // would not look at it again until some other event came in.
    wake();
}

// Serves follow-up calls on the same thread until 5 ms pass with no input. Must be called with
// readLock held, because it feeds the connection's assembler.
void ProcessState::Impl::linger(const std::shared_ptr<Conn> &c)
{
    thread_local std::vector<uint8_t> buf(kPacket + 1);
    for (;;) {
        struct pollfd p = {c->fd, POLLIN, 0};
        const int r = ::poll(&p, 1, kLingerMs);
        if (r <= 0)
            return;
        std::vector<int> fds;
        const ssize_t n = recvPacket(c->fd, buf.data(), &fds, false);
        if (n == -EAGAIN)
            continue;
        if (n <= 0) {
            closeConn(c);
            return;
        }
        Message m;
        // The assembler belongs to the connection, not to this thread. If the wait ends in the
        // middle of a message, the poller carries on with the part already received.
        const Assembler::Result res = c->rx.feed(buf.data(), size_t(n), std::move(fds), &m);
        if (res == Assembler::kMore)
            continue;
        std::unique_ptr<Work> w;
        if (res != Assembler::kDone || !handle(c, m, &w)) {
            refuse(c, res);
            return;
        }
        if (w)
            execute(*w);
    }
}

void ProcessState::Impl::execute(Work &w)
{
    IPCThreadState *ts = IPCThreadState::self();
    // The identity is the one taken from the socket at accept time. It is set back to our own
    // afterwards, because the thread goes on to serve other callers.
    ts->setCallingIdentity(w.conn->pid, w.conn->uid);
    Parcel out;
    const status_t st = w.target->transact(w.code, *w.data, w.flags ? nullptr : &out, w.flags);
    w.data.reset();  // closes the request's descriptors before the reply
    if (!w.flags)
        reply(w.conn, st, &out);
    ts->setCallingIdentity(::getpid(), ::getuid());
}

void ProcessState::Impl::poolLoop(bool joined)
{
    (void)joined;
    std::unique_lock<std::mutex> l(mWorkLock);
    for (;;) {
        // mIdle counts threads inside the wait and changes only under mWorkLock, so queueWork
        // reads a consistent number. The loop has no exit: a thread that enters the pool stays in
        // it.
        ++mIdle;
        mWorkCond.wait(l, [this] { return !mWork.empty(); });
        --mIdle;
        std::unique_ptr<Work> w = std::move(mWork.front());
        mWork.pop_front();
        l.unlock();
        runWork(*w);
        // Both values are copied before w is reset. The reset happens outside mWorkLock because it
        // may release the target and run its destructor.
        const bool oneway = w->flags & IBinder::FLAG_ONEWAY;
        const uint64_t node = w->node;
        w.reset();
        l.lock();
        if (oneway) {
            auto it = mAsync.find(node);
            if (it != mAsync.end()) {
                // An empty queue is erased, which also clears busy. Otherwise busy stays set and
                // the next call moves to mWork: with A running and B and C pending, A's end queues
                // B and B's end queues C.
                if (it->second.pending.empty()) {
                    mAsync.erase(it);
                } else {
                    mWork.push_back(std::move(it->second.pending.front()));
                    it->second.pending.pop_front();
                    mWorkCond.notify_one();
                }
            }
        }
    }
}

void ProcessState::Impl::joinPool()
{
    {
        std::lock_guard<std::mutex> l(mWorkLock);
        // The joining thread counts towards the limit but is not refused by it: with a maximum of
        // 1 it still joins, and queueWork then starts no more.
        ++mThreads;
    }
    poolLoop(true);
}

void ProcessState::Impl::acceptFrom(int listenFd, const sp<IBinder> &service)
{
    for (;;) {
        // The listener is non-blocking, so the loop empties the backlog and ends at the first
        // failure. This runs on the poller, which rebuilds its list next, so no wake is needed.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        auto c = std::make_shared<Conn>(fd);
        struct ucred cred {};
        socklen_t len = sizeof cred;
        // The kernel supplies these credentials, so the caller's pid and uid do not depend on
        // anything it writes in a message.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0) {
            c->pid = cred.pid;
            c->uid = cred.uid;
        } else {
            c->uid = uid_t(-1);  // unknown callers are nobody we admit
        }
        c->service = service;
        std::lock_guard<std::mutex> l(mLock);
        mConns[fd] = c;
        mOwnedFds.insert(fd);
    }
}

void ProcessState::Impl::readConn(const std::shared_ptr<Conn> &c, uint8_t *buf)
{
    // The poll list may be older than a pool thread's claim. The try-lock keeps the poller from
    // blocking on that thread, which can hold the lock for a whole transaction.
    std::unique_lock<std::mutex> owner(c->readLock, std::try_to_lock);
    if (!owner.owns_lock() || c->owned.load())
        return;  // a pool thread is reading it
    // At most 64 packets per turn, so one busy sender cannot starve the rest. Input left over
    // makes the next poll return at once.
    for (int budget = 64; budget > 0; --budget) {
        std::vector<int> fds;
        const ssize_t n = recvPacket(c->fd, buf, &fds, false);
        if (n == -EAGAIN)
            return;
        if (n <= 0) {
            closeConn(c);
            return;
        }
        Message m;
        const Assembler::Result r = c->rx.feed(buf, size_t(n), std::move(fds), &m);
        if (r == Assembler::kBad || r == Assembler::kOverBudget || (r == Assembler::kDone && !handle(c, m))) {
            refuse(c, r);
            return;
        }
    }
}

void ProcessState::Impl::pollLoop()
{
    std::vector<uint8_t> buf(kPacket + 1);
    std::vector<struct pollfd> pfds;
    std::vector<std::shared_ptr<Conn>> conns;
    std::vector<std::pair<int, sp<IBinder>>> listeners;
    tOnPoller = true;
    for (;;) {
        pfds.clear();
        conns.clear();
        listeners.clear();
        // The order of the entries is what links them to their sources: wake pipe, endpoint,
        // services, then conns. The checks after poll walk the same order with i, so a new kind of
        // entry must be added in both places.
        pfds.push_back({mWakeRead, POLLIN, 0});
        if (mListenFd >= 0)
            pfds.push_back({mListenFd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> l(mLock);
            for (auto &s : mServices) {
                listeners.push_back({s.second.fd, s.second.binder});
                pfds.push_back({s.second.fd, POLLIN, 0});
            }
            for (auto &c : mConns) {
                if (c.second->owned.load())
                    continue;
                // The copied pointer keeps the descriptor open until the next round, even if
                // another thread closes the connection during the poll.
                conns.push_back(c.second);
                pfds.push_back({c.first, POLLIN, 0});
            }
            for (auto &w : mWatches) {
                conns.push_back(w.second);
                pfds.push_back({w.second->fd, POLLIN, 0});
            }
        }
        if (::poll(pfds.data(), nfds_t(pfds.size()), -1) < 0)
            continue;
        size_t i = 0;
        if (pfds[i++].revents) {
            char drain[64];
            while (::read(mWakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (mListenFd >= 0 && pfds[i++].revents)
            acceptFrom(mListenFd, nullptr);
        for (auto &s : listeners)
            if (pfds[i++].revents)
                acceptFrom(s.first, s.second);
        for (auto &c : conns) {
            if (!pfds[i++].revents)
                continue;
            if (c->watch) {
                // Nothing is sent on a watch; a hang-up is the peer's death.
                char b;
                // Releases go out on a watch and have no reply, so nothing is expected back. Any
                // result but a try-again error therefore counts as the end, including 0 for an
                // orderly close.
                const ssize_t n = ::recv(c->fd, &b, 1, MSG_DONTWAIT);
                if (n >= 0 || (errno != EAGAIN && errno != EINTR))
                    peerDied(c->peerKey, true);
            } else {
                readConn(c, buf.data());
            }
        }
    }
}

// ---- registry ----

static bool validServiceName(const std::string &n)
{
    // The name becomes a file in the registry directory. Without a slash, and not being "." or
    // "..", it cannot point outside it.
    if (n.empty() || n.size() > 64 || n == "." || n == "..")
        return false;
    for (char ch : n)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '_' || ch == '-'))
            return false;
    return true;
}

std::string ProcessState::Impl::registryDir()
{
    return platform::sandbox_path("/dev/socket/binder");
}

static void makeDirs(const std::string &path)
{
    // Creates the parents one by one: "/dev/socket/binder" gives prefixes of length 4, 11 and 18.
    // Starting at 1 skips the leading slash. The chmod undoes the umask, and only on directories
    // this call created.
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            const std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0755) == 0)
                ::chmod(part.c_str(), 0755);
        }
    }
}

status_t ProcessState::Impl::addService(const std::string &name, const sp<IBinder> &binder)
{
    if (!validServiceName(name) || binder == nullptr)
        return BAD_VALUE;
    const std::string dir = registryDir();
    const std::string path = dir + "/" + name;
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    makeDirs(dir);
    // Bind beside the name and rename over it, so a lookup never finds no socket.
    const std::string tmp = path + ".new." + std::to_string(::getpid());
    std::string bindAt;
    int dirFd;
    if (!transport::socketPath(tmp, &bindAt, &dirFd))
        return BAD_VALUE;
    std::memcpy(addr.sun_path, bindAt.c_str(), bindAt.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const int err = -errno;
        if (dirFd >= 0)
            ::close(dirFd);
        return err;
    }
    ::unlink(tmp.c_str());
    const bool bound = ::bind(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0;
    // Saved at once because the close below may change errno.
    const int bindErr = errno;
    if (dirFd >= 0)
        ::close(dirFd);
    // Mode and listen come before the rename, so the name does not become visible until other
    // users can connect. Early connections wait in the backlog until the poller knows the socket.
    if (!bound || ::chmod(tmp.c_str(), 0666) != 0 || ::listen(fd, 64) != 0 ||
        ::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = bound ? -errno : -bindErr;
        ::close(fd);
        ::unlink(tmp.c_str());
        return err;
    }
    // The new pin is taken before the old one is released. When the same object is registered
    // again its pins go 1, 2, 1 and never reach 0, which would drop its node.
    pinNode(binder, true);
    Service old;
    {
        std::lock_guard<std::mutex> l(mLock);
        auto it = mServices.find(name);
        if (it != mServices.end()) {
            old = it->second;
            mOwnedFds.erase(old.fd);
        }
        mServices[name] = Service{fd, binder};
        mOwnedFds.insert(fd);
    }
    if (old.fd >= 0) {
        ::close(old.fd);
        pinNode(old.binder, false);
    }
    wake();
    return OK;
}

sp<IBinder> ProcessState::Impl::checkService(const std::string &name)
{
    if (!validServiceName(name))
        return nullptr;
    {
        // A service of this process is returned as the object itself, without a connection or a
        // proxy.
        std::lock_guard<std::mutex> l(mLock);
        auto it = mServices.find(name);
        if (it != mServices.end())
            return it->second.binder;
    }
    const int fd = connectPath(registryDir() + "/" + name, kConnectTimeoutMs);
    if (fd < 0)
        return nullptr;
    auto c = std::make_shared<Conn>(fd);
    // Seconds and microseconds: a blocking read gives up after 5 seconds, so a registrant that
    // accepts but does not answer cannot hold the lookup forever.
    struct timeval tv = {5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    Header h{};
    h.magic = kMagic;
    h.kind = kHello;
    // The owner counts the reference it is about to send under this key, and our later release has
    // to match it.
    h.arg0 = mKey;
    if (sendMessage(fd, c->writeLock, h, nullptr, {}, kWriteTimeoutMs) != 0)
        return nullptr;
    h.kind = kGetService;
    h.arg0 = 0;
    if (sendMessage(fd, c->writeLock, h, nullptr, {}, kWriteTimeoutMs) != 0)
        return nullptr;
    Message m;
    if (readReply(*c, &m) != OK || m.h.status != OK)
        return nullptr;
    Parcel p;
    if (!unflatten(m, &p))
        return nullptr;
    return p.readStrongBinder();
}

std::vector<std::string> ProcessState::Impl::listServices()
{
    std::vector<std::string> names;
    const std::string dir = registryDir();
    if (DIR *d = ::opendir(dir.c_str())) {
        while (struct dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            // Skips the temporary sockets of addService, such as "media.new.1234". The rest are
            // just directory entries; checkService is what finds out whether someone answers.
            if (validServiceName(n) && n.find(".new.") == std::string::npos)
                names.push_back(n);
        }
        ::closedir(d);
    }
    return names;
}

// ---- BpBinder ----

BpBinder::~BpBinder()
{
    ProcessState::impl(ProcessState::self().get())->proxyGone(this);
}

const String16 &BpBinder::getInterfaceDescriptor() const
{
    {
        Mutex::Autolock l(mLock);
        if (mHaveDescriptor)
            return mDescriptor;
    }
    // The remote call is made without mLock, since sendObituary needs that lock. Two threads may
    // both ask; the first good answer is kept, so the returned reference does not change later.
    // After a failure the string stays empty and the next call asks again.
    Parcel data, reply;
    const status_t err = const_cast<BpBinder *>(this)->transact(INTERFACE_TRANSACTION, data, &reply);
    Mutex::Autolock l(mLock);
    if (err == OK && !mHaveDescriptor) {
        mDescriptor = reply.readString16();
        mHaveDescriptor = true;
    }
    return mDescriptor;
}

status_t BpBinder::pingBinder()
{
    Parcel data, reply;
    return transact(PING_TRANSACTION, data, &reply);
}

status_t BpBinder::transact(uint32_t code, const Parcel &data, Parcel *reply, uint32_t flags)
{
    if (!isBinderAlive())
        return DEAD_OBJECT;
    return ProcessState::impl(ProcessState::self().get())->transact(this, code, data, reply, flags);
}

status_t BpBinder::linkToDeath(const sp<DeathRecipient> &recipient, void *cookie, uint32_t)
{
    if (recipient == nullptr)
        return BAD_VALUE;
    // sendObituary takes the list under the same lock, so a recipient either gets on it in time or
    // its caller is told DEAD_OBJECT. It cannot be lost in between.
    Mutex::Autolock l(mLock);
    if (mObitsSent)
        return DEAD_OBJECT;
    mObituaries.push_back({recipient, cookie});
    return OK;
}

status_t BpBinder::unlinkToDeath(const wp<DeathRecipient> &recipient, void *cookie, uint32_t,
                                 wp<DeathRecipient> *outRecipient)
{
    Mutex::Autolock l(mLock);
    if (mObitsSent)
        return DEAD_OBJECT;
    for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
        // Recipient and cookie must both match, and one entry is removed per call. A recipient
        // linked twice with the same cookie needs two unlinks.
        if (it->recipient.get() == recipient.unsafe_get() && it->cookie == cookie) {
            if (outRecipient)
                *outRecipient = it->recipient;
            mObituaries.erase(it);
            return OK;
        }
    }
    return NAME_NOT_FOUND;
}

void BpBinder::sendObituary()
{
    std::vector<Obituary> obits;
    {
        Mutex::Autolock l(mLock);
        mDead.store(true, std::memory_order_release);
        if (mObitsSent)
            return;
        // peerDied and proxyFor can both report the same death; the flag lets only the first go on
        // to the recipients. They are called outside the lock, so they may use this proxy again.
        mObitsSent = true;
        obits.swap(mObituaries);
    }
    const wp<IBinder> who(static_cast<IBinder *>(this));
    for (auto &o : obits)
        o.recipient->binderDied(who);
}

// ---- IPCThreadState ----

IPCThreadState *IPCThreadState::self()
{
    static thread_local IPCThreadState state;
    return &state;
}

IPCThreadState::IPCThreadState() : mCallingPid(::getpid()), mCallingUid(::getuid()) {}

int64_t IPCThreadState::clearCallingIdentity()
{
    // The uid goes in the upper 32 bits and the pid in the lower: uid 1000 and pid 1234 give
    // 4294967297234. The unsigned casts keep a sign bit in the pid from spilling into the uid.
    const int64_t token = (int64_t(uint32_t(mCallingUid)) << 32) | uint32_t(mCallingPid);
    mCallingPid = ::getpid();
    mCallingUid = ::getuid();
    return token;
}

void IPCThreadState::restoreCallingIdentity(int64_t token)
{
    mCallingUid = uid_t(uint64_t(token) >> 32);
    mCallingPid = pid_t(uint32_t(token));
}

// Does not return, because the calling thread becomes a pool thread for good.
void IPCThreadState::joinThreadPool(bool)
{
    ProcessState::impl(ProcessState::self().get())->joinPool();
}

// ---- service manager ----

namespace {
class SocketServiceManager : public IServiceManager {
public:
    // Tries 50 times with 20 ms between, so about a second when each lookup fails at once, and
    // longer if the lookups themselves have to wait.
    sp<IBinder> getService(const String16 &name) const override
    {
        for (int i = 0; i < 50; ++i) {
            sp<IBinder> b = checkService(name);
            if (b != nullptr)
                return b;
            ::usleep(20000);
        }
        return nullptr;
    }
    sp<IBinder> checkService(const String16 &name) const override
    {
        return ProcessState::impl(ProcessState::self().get())->checkService(name.toString8().c_str());
    }
    status_t addService(const String16 &name, const sp<IBinder> &service, bool) override
    {
        return ProcessState::impl(ProcessState::self().get())->addService(name.toString8().c_str(), service);
    }
    Vector<String16> listServices() override
    {
        Vector<String16> out;
        for (const std::string &n : ProcessState::impl(ProcessState::self().get())->listServices())
            out.push_back(String16(n.c_str()));
        return out;
    }
};
}  // namespace

sp<IServiceManager> defaultServiceManager()
{
    static sp<IServiceManager> sm = new SocketServiceManager();
    return sm;
}

}  // namespace android
