// The process's one event loop: descriptors, timerfd timers and signalfd
// signals in one poll set, rebuilt whenever the registrations change.
#include <voss/voss.h>

#include <devsim/devsim.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Kind { fd, signal, timer };

// One registration. Only the callback that matches kind is set, the other two are null.
struct Entry {
    Kind kind;
    int cls;
    int fd;  // watched descriptor; the loop owns it for signals and timers
    utlFdEventHandler_P on_fd;
    utlSignalEventHandler_P on_signal;
    utlTimerCallback_P on_timer;
    void *arg;
    int signo;
    int remaining;  // timer calls left, -1 forever
};

// The lock guards all fields but wake_fd, which is set once on creation. Handlers run without the
// lock, so they may register and delete freely.
struct Loop {
    std::mutex lock;
    std::map<int, Entry> entries;
    // Ids count up and are never reused, so an old id cannot hit a newer registration. add refuses
    // once the counter reaches INT32_MAX.
    int next_id = 1;
    int wake_fd = -1;
    bool running = false;
    // Descriptors of deleted timers and signals, closed by the loop thread
    // between passes so that a pass never reads a reused number.
    std::vector<int> graveyard;
};

Loop &loop()
{
    // Created on first use and never destroyed, so threads still running at process exit find it
    // intact.
    static Loop *l = [] {
        auto *n = new Loop;
        n->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return n;
    }();
    return *l;
}

void wake(Loop &l)
{
    // Writes add up in the eventfd's counter, so several wake-ups before the next pass cost one
    // read.
    const uint64_t one = 1;
    if (l.wake_fd >= 0)
        (void)!write(l.wake_fd, &one, sizeof(one));
}

int add(Entry e)
{
    Loop &l = loop();
    int id;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        if (l.next_id == INT32_MAX)
            return -1;
        id = l.next_id++;
        l.entries.emplace(id, e);
    }
    wake(l);
    return id;
}

// Unregisters any kind. A caller's descriptor stays open and remains the caller's; those of
// signals and timers are closed here, or by the loop thread while the loop runs.
int remove(int id, Kind *kind_out)
{
    Loop &l = loop();
    int owned = -1;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        auto it = l.entries.find(id);
        if (it == l.entries.end())
            return -1;
        if (kind_out)
            *kind_out = it->second.kind;
        if (it->second.kind != Kind::fd) {
            if (l.running)
                l.graveyard.push_back(it->second.fd);
            else
                owned = it->second.fd;
        }
        l.entries.erase(it);
    }
    if (owned >= 0)
        close(owned);
    // Ends a blocking poll, so that the loop rebuilds its set or, with nothing left, returns.
    wake(l);
    return 0;
}

void dispatch(Loop &l, int id)
{
    Entry e;
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        auto it = l.entries.find(id);
        if (it == l.entries.end())
            return;  // deleted by an earlier handler of this pass
        // Works on a copy: the handler may erase this very entry, and the lock is not held while
        // it runs.
        e = it->second;
        // The stored count drops under the lock. With count 3 it goes 2, 1, 0, and the third call
        // is the finished one; -1 fails the > 0 test and is never counted down.
        if (e.kind == Kind::timer && e.remaining > 0 && --it->second.remaining == 0)
            finished = true;
    }
    switch (e.kind) {
    case Kind::fd:
        devsim_doorbell_consume(e.fd);  // a memory node's wake-up is not data
        e.on_fd(e.fd, e.arg);
        return;
    case Kind::signal: {
        signalfd_siginfo info;
        // Takes one signal per pass. If more are pending the descriptor stays readable and the
        // next poll reports it again.
        if (read(e.fd, &info, sizeof(info)) != ssize_t(sizeof(info)))
            return;
        e.on_signal(int(info.ssi_signo), e.arg);
        return;
    }
    case Kind::timer: {
        // The read clears the timer's readiness. The number of expirations is not passed on, so a
        // 10 ms timer served 35 ms late makes one call, not several.
        uint64_t expirations;
        if (read(e.fd, &expirations, sizeof(expirations)) != ssize_t(sizeof(expirations)))
            return;
        // Removed before the last call, so inside that callback the id is already unknown and
        // stopping it returns -1.
        if (finished)
            remove(id, nullptr);
        e.on_timer(id, e.arg);
        return;
    }
    }
}

// One poll over everything registered; returns false when nothing is.
bool run_once(Loop &l, int timeout_ms)
{
    std::vector<std::pair<int, int>> order;  // (class, id)
    std::vector<pollfd> fds;
    {
        std::lock_guard<std::mutex> hold(l.lock);
        for (int fd : l.graveyard)
            close(fd);
        l.graveyard.clear();
        if (l.entries.empty())
            return false;
        for (const auto &[id, e] : l.entries)
            order.emplace_back(e.cls, id);
        // The map yields ascending ids and the sort is stable, so handlers of one class run in
        // order of registration. Id 1 in class 3 and ids 2 and 3 in class 1 run as 2, 3, 1.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        // Slot 0 is the wake-up descriptor, hence fds[i] belongs to order[i - 1] below.
        fds.push_back({l.wake_fd, POLLIN, 0});
        for (const auto &o : order)
            fds.push_back({l.entries[o.second].fd, POLLIN, 0});
    }
    const int n = poll(fds.data(), fds.size(), timeout_ms);
    // A time-out or an interrupted poll is an empty pass, not the end of the loop.
    if (n <= 0)
        return true;
    if (fds[0].revents & POLLIN) {
        uint64_t v;
        (void)!read(l.wake_fd, &v, sizeof(v));
    }
    // Hang-ups and errors are dispatched too, so a handler has to delete itself at end of file or
    // it is called on every pass.
    for (size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents & POLLNVAL)
            remove(order[i - 1].second, nullptr);  // closed without being deleted: would spin
        else if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            dispatch(l, order[i - 1].second);
    }
    return true;
}

}  // namespace

extern "C" int utlEventLoop(int forever)
{
    Loop &l = loop();
    {
        std::lock_guard<std::mutex> hold(l.lock);
        // Also refuses a nested call from within a handler, since running is still set then.
        if (l.running || l.wake_fd < 0)
            return -1;
        l.running = true;
    }
    if (forever) {
        while (run_once(l, -1)) {
        }
    } else {
        run_once(l, 0);
    }
    std::lock_guard<std::mutex> hold(l.lock);
    // Removals made during the last pass were queued because running was set. They are closed
    // before the flag drops, under the same lock.
    for (int fd : l.graveyard)
        close(fd);
    l.graveyard.clear();
    l.running = false;
    return 0;
}

extern "C" int utlSetFdEventHandler(int type, int cls, int fd, utlFdEventHandler_P handler, void *arg)
{
    if (type != UTL_EVENT_TYPE_FD || cls < 1 || cls > 3 || fd < 0 || !handler)
        return -1;
    return add({Kind::fd, cls, fd, handler, nullptr, nullptr, arg, 0, 0});
}

extern "C" int utlSetSignalEventHandler(int signo, int cls, utlSignalEventHandler_P handler, void *arg)
{
    if (signo <= 0 || signo >= NSIG || cls < 1 || cls > 3 || !handler)
        return -1;
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signo);
    // Blocking must come first: an unblocked signal would take its normal action instead of
    // waiting for the signalfd.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        return -1;
    const int fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd < 0)
        return -1;
    const int id = add({Kind::signal, cls, fd, nullptr, handler, nullptr, arg, signo, 0});
    if (id < 0)
        close(fd);
    return id;
}

extern "C" int utlDeleteEventHandler(int id)
{
    return remove(id, nullptr);
}

extern "C" int utlStartTimer(const utlRelativeTime_T *period, int count, utlTimerCallback_P callback, void *arg)
{
    // A zero period is refused because a zero it_value disarms a timerfd, which would leave a
    // timer that never fires.
    if (!period || !callback || count == 0 || count < -1 || period->nanoseconds >= 1000000000u ||
        (period->seconds == 0 && period->nanoseconds == 0))
        return -1;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0)
        return -1;
    itimerspec spec{};
    spec.it_value.tv_sec = time_t(period->seconds);
    spec.it_value.tv_nsec = long(period->nanoseconds);
    spec.it_interval = spec.it_value;
    if (timerfd_settime(fd, 0, &spec, nullptr) != 0) {
        close(fd);
        return -1;
    }
    const int id = add({Kind::timer, 1, fd, nullptr, nullptr, callback, arg, 0, count});
    if (id < 0)
        close(fd);
    return id;
}

extern "C" int utlStopTimer(int timer)
{
    Loop &l = loop();
    {
        std::lock_guard<std::mutex> hold(l.lock);
        auto it = l.entries.find(timer);
        // Unlike utlDeleteEventHandler this accepts timer ids only. The lock is dropped before
        // remove, but as ids are not reused the worst outcome is a -1 from there.
        if (it == l.entries.end() || it->second.kind != Kind::timer)
            return -1;
    }
    return remove(timer, nullptr);
}
