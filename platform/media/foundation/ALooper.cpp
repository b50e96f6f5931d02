// Runs message queues on threads and routes each message to its handler through one process-wide
// roster. A post looks up the target id in the roster, pushes a timed event on that looper's heap
// and wakes its thread if the event is now the earliest; loop() later pops it and asks the roster
// to deliver it. The roster and each looper have their own lock, and neither is held while a
// handler runs. The roster refers to loopers and handlers weakly, so registration keeps neither
// alive. start() must precede delivery, and stop() discards what is still queued.
#define LOG_TAG "ALooper"
#include <log/log.h>
#include <media/stagefright/foundation/ADebug.h>
#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/ALooper.h>
#include <media/stagefright/foundation/AMessage.h>
#include <platform/clock.h>

#include "ALooperRoster.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace android {

// ---- roster ----

ALooperRoster &ALooperRoster::get()
{
    // Never destroyed: loopers may still post while the process exits.
    static ALooperRoster *roster = new ALooperRoster;
    return *roster;
}

ALooper::handler_id ALooperRoster::registerHandler(const sp<ALooper> &looper,
                                                   const sp<AHandler> &handler)
{
    Mutex::Autolock l(lock_);
    // Id 0 marks a handler as unregistered; unregisterHandler sets it back, so the handler can
    // then be registered again.
    if (handler->id() != 0) {
        ALOGW("A handler must only be registered once.");
        return INVALID_OPERATION;
    }
    const ALooper::handler_id id = nextHandlerID_++;
    handlers_[id] = HandlerInfo{looper, handler};
    handler->setID(id, looper);
    return id;
}

void ALooperRoster::unregisterHandler(ALooper::handler_id id)
{
    sp<AHandler> handler;  // declared first: dropped after the lock is released
    Mutex::Autolock l(lock_);
    auto it = handlers_.find(id);
    if (it == handlers_.end())
        return;
    handler = it->second.handler.promote();
    if (handler != nullptr)
        handler->setID(0, nullptr);
    handlers_.erase(it);
}

void ALooperRoster::unregisterStaleHandlers()
{
    Mutex::Autolock l(lock_);
    for (auto it = handlers_.begin(); it != handlers_.end();) {
        if (it->second.looper.promote() == nullptr)
            it = handlers_.erase(it);
        else
            ++it;
    }
}

sp<ALooper> ALooperRoster::findLooper(ALooper::handler_id id)
{
    Mutex::Autolock l(lock_);
    auto it = handlers_.find(id);
    if (it == handlers_.end())
        return nullptr;
    return it->second.looper.promote();
}

status_t ALooperRoster::postMessage(const sp<AMessage> &msg, int64_t delayUs)
{
    sp<ALooper> looper = findLooper(msg->target());
    if (looper == nullptr) {
        ALOGW("failed to post message '%u'. Target handler %d not registered.", msg->what(),
              msg->target());
        return -ENOENT;
    }
    looper->post(msg, delayUs);
    return OK;
}

// The target is looked up again at delivery, so a message queued before its handler was
// unregistered is dropped with a warning.
void ALooperRoster::deliverMessage(const sp<AMessage> &msg)
{
    sp<AHandler> handler;
    {
        Mutex::Autolock l(lock_);
        auto it = handlers_.find(msg->target());
        if (it == handlers_.end()) {
            ALOGW("failed to deliver message '%u'. Target handler %d not registered.",
                  msg->what(), msg->target());
            return;
        }
        handler = it->second.handler.promote();
        if (handler == nullptr) {
            ALOGW("failed to deliver message '%u'. Target handler %d gone.", msg->what(),
                  msg->target());
            handlers_.erase(it);
            return;
        }
    }
    // Called without lock_, so the handler may post, register or unregister; the strong reference
    // keeps it alive for the call.
    handler->onMessageReceived(msg);
}

status_t ALooperRoster::postAndAwaitResponse(const sp<AMessage> &msg, sp<AMessage> *response)
{
    sp<ALooper> looper = findLooper(msg->target());
    if (looper == nullptr) {
        ALOGW("failed to post message. Target handler %d not registered.", msg->target());
        response->clear();
        return -ENOENT;
    }
    // The message could only be handled by this very thread, so waiting here would never end.
    if (looper->isCurrentThread()) {
        ALOGE("a message to its own looper cannot wait for its reply");
        response->clear();
        return -EWOULDBLOCK;
    }
    Mutex::Autolock l(lock_);
    const uint32_t replyID = nextReplyID_++;
    msg->setInt32("replyID", int32_t(replyID));
    // Released for the post, which takes the looper's own lock. A reply that arrives before the
    // wait starts is kept in replies_ and found by the first lookup.
    lock_.unlock();
    looper->post(msg, 0);
    lock_.lock();
    for (;;) {
        auto it = replies_.find(replyID);
        if (it != replies_.end()) {
            *response = it->second;
            replies_.erase(it);
            return OK;
        }
        repliesChanged_.wait(lock_);
    }
}

void ALooperRoster::postReply(uint32_t replyID, const sp<AMessage> &reply)
{
    Mutex::Autolock l(lock_);
    if (replies_.count(replyID)) {
        ALOGW("reply %u posted twice", replyID);
        return;
    }
    replies_[replyID] = reply;
    // Several callers may wait on this one condition, each for its own id, so all must wake and
    // look.
    repliesChanged_.broadcast();
}

// ---- handler ----

AHandler::~AHandler() = default;

void AHandler::setID(ALooper::handler_id id, const wp<ALooper> &looper)
{
    id_ = id;
    looper_ = looper;
}

sp<ALooper> AHandler::looper() const
{
    return looper_.promote();
}

// ---- looper ----

ALooper::ALooper()
{
    queue_.reserve(16);
}

ALooper::~ALooper()
{
    stop();
    // By the time the destructor runs, promote() on this looper fails, so the sweep removes its
    // handlers too.
    ALooperRoster::get().unregisterStaleHandlers();
}

void ALooper::setName(const char *name)
{
    name_.setTo(name);
}

int64_t ALooper::GetNowUs()
{
    return platform::monotonic_now_ns() / 1000;
}

ALooper::handler_id ALooper::registerHandler(const sp<AHandler> &handler)
{
    return ALooperRoster::get().registerHandler(this, handler);
}

void ALooper::unregisterHandler(handler_id id)
{
    ALooperRoster::get().unregisterHandler(id);
}

namespace {
std::atomic<uint64_t> g_queueGrows{0};
}

uint64_t ALooper::queueGrowCount()
{
    return g_queueGrows.load(std::memory_order_relaxed);
}

size_t ALooper::queueCapacity()
{
    Mutex::Autolock l(lock_);
    return queue_.capacity();
}

// The std heap functions keep the largest element in front, so ordering by "later" puts the
// earliest event there. Equal times fall back to seq: two events due at 100 with seq 4 and 5 run
// in posting order.
bool ALooper::later(const Event &a, const Event &b)
{
    return a.whenUs != b.whenUs ? a.whenUs > b.whenUs : a.seq > b.seq;
}

// Shared by a looper and its thread. When the looper is stopped (or
// destroyed) from its own thread, the thread outlives the object and
// frees this record itself.
struct ALooper::ThreadState {
    ALooper *looper;
    std::atomic<bool> orphaned{false};
};

void *ALooper::threadEntry(void *state)
{
    ThreadState *st = static_cast<ThreadState *>(state);
    ALooper *looper = st->looper;
    if (looper->priority_ != 0) {
        // On Linux the nice value is per thread when PRIO_PROCESS is given a thread id. A refusal
        // for lack of permission is passed over silently.
        const pid_t tid = pid_t(syscall(SYS_gettid));
        if (setpriority(PRIO_PROCESS, id_t(tid), looper->priority_) != 0 && errno != EPERM &&
            errno != EACCES)
            ALOGW("setpriority(%d) failed: %s", looper->priority_, strerror(errno));
    }
    if (!looper->name_.empty()) {
        char name[16];
        std::strncpy(name, looper->name_.c_str(), sizeof(name) - 1);
        name[sizeof(name) - 1] = '\0';
        pthread_setname_np(pthread_self(), name);
    }
    // loop() touches nothing of the looper after a delivery, so a handler
    // may drop the last reference to it.
    while (looper->loop() && !st->orphaned.load(std::memory_order_acquire)) {
    }
    if (st->orphaned.load(std::memory_order_acquire))
        delete st;
    return nullptr;
}

status_t ALooper::start(bool runOnCallingThread, bool canCallJava, int32_t priority)
{
    (void)canCallJava;
    Mutex::Autolock l(lock_);
    if (running_) {
        ALOGW("looper '%s' already started", name_.c_str());
        return INVALID_OPERATION;
    }
    running_ = true;
    stopping_ = false;
    priority_ = priority;
    if (runOnCallingThread) {
        onCallingThread_ = true;
        thread_ = pthread_self();
        // loop() takes lock_ itself, and the call stays here until stop(); the lock is retaken
        // because Autolock releases it on return.
        lock_.unlock();
        while (loop()) {
        }
        lock_.lock();
        return OK;
    }
    ThreadState *st = new ThreadState{this};
    pthread_t t;
    // lock_ is still held, so the new thread cannot get past its first loop() step before the
    // fields below are set.
    const int err = pthread_create(&t, nullptr, threadEntry, st);
    if (err != 0) {
        delete st;
        running_ = false;
        return -err;
    }
    thread_ = t;
    threadState_ = st;
    haveThread_ = true;
    return OK;
}

bool ALooper::isCurrentThread()
{
    Mutex::Autolock l(lock_);
    return running_ && (haveThread_ || onCallingThread_) && pthread_equal(thread_, pthread_self());
}

status_t ALooper::stop()
{
    pthread_t t{};
    ThreadState *st = nullptr;
    {
        Mutex::Autolock l(lock_);
        if (!running_)
            return INVALID_OPERATION;
        stopping_ = true;
        queueChanged_.broadcast();
        if (haveThread_) {
            // Taken out under the lock so that a second stop() finds no thread and cannot join it
            // twice.
            t = thread_;
            st = threadState_;
            haveThread_ = false;
            threadState_ = nullptr;
        }
    }
    if (st) {
        // A thread cannot join itself, so it is detached and deletes st in threadEntry once the
        // handler returns.
        if (pthread_equal(t, pthread_self())) {
            st->orphaned.store(true, std::memory_order_release);
            pthread_detach(t);
        } else {
            pthread_join(t, nullptr);
            delete st;
        }
    }
    // Messages are released outside the lock: they may hold the looper.
    std::vector<Event> dropped;
    {
        Mutex::Autolock l(lock_);
        running_ = false;
        onCallingThread_ = false;
        dropped.swap(queue_);
        // The swap left queue_ with no storage; reserving the old capacity spares later posts from
        // growing it again.
        queue_.reserve(dropped.capacity());
    }
    dropped.clear();
    return OK;
}

// A delay of zero or less means now. running_ is not checked, so messages can be queued before
// start().
void ALooper::post(const sp<AMessage> &msg, int64_t delayUs)
{
    Mutex::Autolock l(lock_);
    const int64_t whenUs = delayUs > 0 ? GetNowUs() + delayUs : GetNowUs();
    const size_t capacity = queue_.capacity();
    queue_.push_back(Event{whenUs, nextSeq_++, msg});
    if (queue_.capacity() != capacity)
        g_queueGrows.fetch_add(1, std::memory_order_relaxed);
    std::push_heap(queue_.begin(), queue_.end(), later);
    // Wake the thread only when the new event became the front. With the front due at 500, one due
    // at 800 leaves the current wait valid, while one due at 300 must shorten it.
    if (queue_.front().seq == nextSeq_ - 1)
        queueChanged_.signal();
}

// Performs one step and returns false only when stopping. Each wait returns true without relying
// on why it woke, so the next call checks the queue and the clock afresh.
bool ALooper::loop()
{
    sp<AMessage> msg;
    {
        Mutex::Autolock l(lock_);
        if (stopping_)
            return false;
        if (queue_.empty()) {
            queueChanged_.wait(lock_);
            return true;
        }
        const int64_t whenUs = queue_.front().whenUs;
        if (whenUs > GetNowUs()) {
            queueChanged_.waitUntilMonotonic(lock_, whenUs * 1000);
            return true;
        }
        std::pop_heap(queue_.begin(), queue_.end(), later);
        msg = std::move(queue_.back().message);
        queue_.pop_back();
    }
    ALooperRoster::get().deliverMessage(msg);
    return true;
}

}  // namespace android
