// Table-driven state machines. Events run on the raising thread under the
// machine's recursive lock; time-outs are loop timers whose callback takes
// the same lock, so handlers of one machine never run at the same time.
#include <voss/voss.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// name and table are fixed once the machine is open; the fields from current on change under lock.
struct utlStateMachine_S {
    std::string name;
    const utlStateMachineState_T *table = nullptr;
    std::recursive_mutex lock;
    const utlStateMachineState_T *current = nullptr;
    uint32_t retries = 0;
    int timer = -1;
    bool retrying = false;  // inside the current state's "Retry" dispatch
    bool closed = false;
};

namespace {

// Live machines, so a time-out that fires while its machine is being closed
// finds it gone instead of freed.
std::mutex g_registry_lock;
std::map<utlStateMachine_T *, std::shared_ptr<utlStateMachine_T>> g_registry;

// Compares the pointer without following it. The returned reference keeps the machine alive until
// the caller is done, even if a handler closes it meanwhile.
std::shared_ptr<utlStateMachine_T> find_machine(utlStateMachine_T *m)
{
    std::lock_guard<std::mutex> hold(g_registry_lock);
    auto it = g_registry.find(m);
    return it == g_registry.end() ? nullptr : it->second;
}

const utlStateMachineState_T *find_state(const utlStateMachineState_T *table, uint32_t id)
{
    for (const utlStateMachineState_T *s = table; s->id != UTL_STATE_NULL; ++s)
        if (s->id == id)
            return s;
    return nullptr;
}

int dispatch_locked(utlStateMachine_T *m, uint32_t event, void *value)
{
    const utlStateMachineEvent_T *fallback = nullptr;
    // The scan goes on past "Default", since the exact event may stand after it. An exact entry
    // with a null handler swallows the event: the result is 0 and "Default" is not tried.
    for (const utlStateMachineEvent_T *e = m->current->events; e && e->id != UTL_EVENT_NULL; ++e) {
        if (e->id == event)
            return e->handler ? e->handler(m, event, value) : 0;
        if (e->id == UTL_EVENT_DEFAULT)
            fallback = e;
    }
    return (fallback && fallback->handler) ? fallback->handler(m, event, value) : 0;
}

void disarm_locked(utlStateMachine_T *m)
{
    if (m->timer > 0)
        utlStopTimer(m->timer);
    m->timer = -1;
}

// Runs on the loop thread. arg is the bare machine pointer, used as a lookup key until the
// registry confirms it.
int on_timeout(int timer, void *arg)
{
    std::shared_ptr<utlStateMachine_T> m = find_machine(static_cast<utlStateMachine_T *>(arg));
    if (!m)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    if (m->closed || m->timer != timer)
        return 0;  // the state changed while this expiry was on its way
    const uint32_t *limit = m->current->retry_limit;
    // With a limit of 2 the first two expiries raise "Retry" and the third raises "Give-up" with
    // the timer stopped. A limit of 0 gives up at the first expiry.
    if (limit && m->retries >= *limit) {
        disarm_locked(m.get());
        return dispatch_locked(m.get(), UTL_EVENT_GIVE_UP, nullptr);
    }
    ++m->retries;
    // Lets utlSetStateMachineState recognise a re-entry made from within the "Retry" handler.
    m->retrying = true;
    const int r = dispatch_locked(m.get(), UTL_EVENT_RETRY, nullptr);
    m->retrying = false;
    return r;
}

void arm_locked(utlStateMachine_T *m)
{
    // Stopping the old timer first keeps at most one per machine. The new one repeats forever, as
    // the retry limit is counted in on_timeout and not by the loop.
    disarm_locked(m);
    if (m->current->timeout)
        m->timer = utlStartTimer(m->current->timeout, -1, on_timeout, m);
}

}  // namespace

extern "C" utlStateMachine_T *utlOpenStateMachine(const char *name, int, const utlStateMachineState_T *table, void *)
{
    if (!table || table[0].id == UTL_STATE_NULL)
        return nullptr;
    auto m = std::make_shared<utlStateMachine_T>();
    m->name = name ? name : "";
    m->table = table;
    m->current = &table[0];
    {
        std::lock_guard<std::mutex> hold(g_registry_lock);
        // Registered before the timer is armed, because another thread's loop may fire it at once
        // and on_timeout drops machines it cannot find.
        g_registry.emplace(m.get(), m);
    }
    // Held while arming, so that on_timeout compares its id only after m->timer has been stored.
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    arm_locked(m.get());
    return m.get();
}

extern "C" void utlCloseStateMachine(utlStateMachine_T *machine)
{
    // Declared ahead of the lock guard below, so the mutex is unlocked before the last reference
    // can free it.
    std::shared_ptr<utlStateMachine_T> m;
    {
        std::lock_guard<std::mutex> hold(g_registry_lock);
        auto it = g_registry.find(machine);
        if (it == g_registry.end())
            return;
        m = it->second;
        g_registry.erase(it);
    }
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    // Threads that looked the machine up before the erase are waiting for the lock; this flag
    // turns them away. The lock is recursive, so a handler may close its own machine.
    m->closed = true;
    disarm_locked(m.get());
}

extern "C" int utlStateMachineEvent(utlStateMachine_T *machine, uint32_t event, int, void *value)
{
    std::shared_ptr<utlStateMachine_T> m = find_machine(machine);
    if (!m)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    if (m->closed)
        return -1;
    return dispatch_locked(m.get(), event, value);
}

// The exit handler still sees the old state as current. The entry handler sees the new one and may
// call this again, in which case the inner call decides the final state.
extern "C" int utlSetStateMachineState(utlStateMachine_T *machine, uint32_t state)
{
    std::shared_ptr<utlStateMachine_T> m = find_machine(machine);
    if (!m)
        return -1;
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    const utlStateMachineState_T *next = m->closed ? nullptr : find_state(m->table, state);
    if (!next)
        return -1;
    const utlStateMachineState_T *old = m->current;
    if (old->exit)
        old->exit(machine, old->id);
    // With retries at 2, a "Retry" handler that sets its own state again keeps 2, so the limit is
    // still reached. Any other change starts from 0.
    if (!(m->retrying && next == old))
        m->retries = 0;
    m->current = next;
    // Armed before the entry handler, which may itself move on.
    arm_locked(m.get());
    if (next->entry)
        next->entry(machine, next->id);
    return 0;
}

extern "C" uint32_t utlGetStateMachineState(utlStateMachine_T *machine)
{
    std::shared_ptr<utlStateMachine_T> m = find_machine(machine);
    if (!m)
        return UTL_STATE_NULL;
    std::lock_guard<std::recursive_mutex> hold(m->lock);
    return m->current->id;
}

// The text belongs to the machine, so the pointer must not be used after the machine is closed.
extern "C" const char *utlGetStateMachineName(utlStateMachine_T *machine)
{
    std::shared_ptr<utlStateMachine_T> m = find_machine(machine);
    return m ? m->name.c_str() : nullptr;
}
