#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_list.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_task.h>
#include <cutils/properties.h>
#include <platform/clock.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {

pthread_mutex_t g_queue_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_queue_cond = PTHREAD_COND_INITIALIZER;
kvxList *g_queue = nullptr;

pthread_mutex_t g_global_lock = PTHREAD_MUTEX_INITIALIZER;
kvxList *g_timers = nullptr;  // guarded by the global lock
uint16_t g_next_timer_id = 1;
bool g_timer_thread_running = false;
bool g_timer_thread_enabled = true;

std::atomic<int> g_link_mode{KVX_LINK_IDLE};

pthread_mutex_t g_handlers_lock = PTHREAD_MUTEX_INITIALIZER;
kvxTaskHandlers g_handlers = {};

kvxTaskHandlers handlers()
{
    pthread_mutex_lock(&g_handlers_lock);
    kvxTaskHandlers h = g_handlers;
    pthread_mutex_unlock(&g_handlers_lock);
    return h;
}

int g_signal_pipe[2] = {-1, -1};

void *timer_thread(void *)
{
    kvxLogLine("kvxTimerThread Start");
    for (;;) {
        platform::clock_sleep_ns(10 * 1000 * 1000);
        if (!kvxTimerTick())
            break;
    }
    kvxLogLine("kvxTimerThread End");
    return nullptr;
}

void *signal_thread(void *)
{
    for (;;) {
        unsigned char signo;
        ssize_t n = read(g_signal_pipe[0], &signo, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        kvxSignalProcess(signo);
    }
    return nullptr;
}

// Writes a text without stdio (safe inside a signal handler).
void raw_write(const char *text)
{
    ssize_t r = write(STDERR_FILENO, text, std::strlen(text));
    (void)r;
}

}  // namespace

extern "C" {

void kvxGlobalLock(void) { pthread_mutex_lock(&g_global_lock); }
void kvxGlobalUnlock(void) { pthread_mutex_unlock(&g_global_lock); }

int kvxGetLinkMode(void) { return g_link_mode.load(std::memory_order_relaxed); }
void kvxSetLinkMode(int mode) { g_link_mode.store(mode, std::memory_order_relaxed); }

void kvxTaskSetHandlers(const kvxTaskHandlers *h)
{
    pthread_mutex_lock(&g_handlers_lock);
    if (h)
        g_handlers = *h;
    else
        g_handlers = kvxTaskHandlers{};
    pthread_mutex_unlock(&g_handlers_lock);
}

void kvxTaskSetSyncmlAgentHandler(void (*handler)(uint32_t event, uint32_t argument))
{
    pthread_mutex_lock(&g_handlers_lock);
    g_handlers.syncml_agent = handler;
    pthread_mutex_unlock(&g_handlers_lock);
}

void kvxMessagePost(uint16_t id, uint32_t param1, uint32_t param2)
{
    auto *m = static_cast<kvxMessage *>(kvxMemAlloc(sizeof(kvxMessage)));
    if (!m)
        return;
    m->id = id;
    m->param1 = param1;
    m->param2 = param2;
    pthread_mutex_lock(&g_queue_lock);
    bool queued = (g_queue || kvxListCreate(&g_queue, nullptr) == KVX_OK) && kvxListAppend(g_queue, m) == KVX_OK;
    if (queued)
        pthread_cond_signal(&g_queue_cond);
    pthread_mutex_unlock(&g_queue_lock);
    if (!queued)
        kvxMemFree(m);
}

kvxMessage *kvxMessageGet(void)
{
    pthread_mutex_lock(&g_queue_lock);
    if (kvxListCount(g_queue) == 0)
        pthread_cond_wait(&g_queue_cond, &g_queue_lock);
    void *item = nullptr;
    if (g_queue)
        kvxListTakeFirst(g_queue, &item);
    pthread_mutex_unlock(&g_queue_lock);
    auto *m = static_cast<kvxMessage *>(item);
    if (m) {
        char line[32];
        std::snprintf(line, sizeof(line), "kvxMessageGet msgid:%d", m->id);
        kvxLogLine(line);
    }
    else
        kvxLogLine("ERROR : MessageInfo is NULL");
    return m;
}

uint32_t kvxMessageQueued(void)
{
    pthread_mutex_lock(&g_queue_lock);
    uint32_t n = kvxListCount(g_queue);
    pthread_mutex_unlock(&g_queue_lock);
    return n;
}

int kvxTaskDispatch(kvxMessage *m)
{
    if (!m)
        return 0;
    if (m->id == KVX_MSG_QUIT) {
        kvxMemFree(m);
        return -1;
    }
    kvxTaskHandlers h = handlers();
    switch (m->id) {
    case KVX_MSG_START_SERVICES:
        if (h.start_services)
            h.start_services();
        break;
    case KVX_MSG_TRANSPORT_EVENT:
        if (h.transport_event)
            h.transport_event(m->param1 & 0xFF, m->param2);
        break;
    case KVX_MSG_OBEX_ADAPTER_EVENT:
        if (h.obex_adapter_event)
            h.obex_adapter_event(m->param1, m->param2);
        break;
    case KVX_MSG_SYNCML_AGENT:
        if (h.syncml_agent)
            h.syncml_agent(m->param1, m->param2);
        break;
    default:
        break;
    }
    kvxMemFree(m);
    return 0;
}

void kvxTaskMain(void)
{
    kvxLogLine("task Start");
    kvxMessagePost(KVX_MSG_START_SERVICES, 0, 0);
    for (;;) {
        if (kvxTaskDispatch(kvxMessageGet()) == -1)
            break;
        usleep(1);
    }
}

uint16_t kvxTimerStart(uint32_t ticks, kvxTimerCallback callback, void *context)
{
    kvxLogLine("kvxTimerStart");
    auto *t = static_cast<kvxTimer *>(kvxMemAlloc(sizeof(kvxTimer)));
    if (!t)
        return 0;
    if (ticks == 0)
        ticks = 1;
    t->callback = callback;
    t->context = context;
    t->reload = t->remaining = ticks;
    kvxGlobalLock();
    t->id = g_next_timer_id++;
    if (g_next_timer_id == 0xFFFF)
        g_next_timer_id = 1;
    if ((!g_timers && kvxListCreate(&g_timers, nullptr) != KVX_OK) || kvxListAppend(g_timers, t) != KVX_OK) {
        kvxGlobalUnlock();
        kvxMemFree(t);
        return 0;
    }
    uint16_t id = t->id;
    if (!g_timer_thread_running && g_timer_thread_enabled) {
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (pthread_create(&thread, &attr, timer_thread, nullptr) == 0)
            g_timer_thread_running = true;
        pthread_attr_destroy(&attr);
    }
    kvxGlobalUnlock();
    return id;
}

void kvxTimerStop(uint16_t id)
{
    kvxLogLine("kvxTimerStop");
    kvxGlobalLock();
    kvxListNode *node = g_timers ? g_timers->ptHead : nullptr;
    for (; node; node = node->ptNext) {
        auto *t = static_cast<kvxTimer *>(node->pItem);
        if (t->id != id)
            continue;
        // A timer whose callback is pending in this tick stays allocated
        // until the tick is done with it.
        if (t->firing) {
            t->stopped = 1;
            kvxListRemove(g_timers, t, KVX_LIST_KEEP);
        } else {
            kvxListRemove(g_timers, t, nullptr);
        }
        break;
    }
    kvxGlobalUnlock();
}

int kvxTimerTick(void)
{
    // Expired timers of this tick; the list holds at most some tens.
    kvxList *expired = nullptr;
    kvxGlobalLock();
    if (g_timers) {
        for (kvxListNode *n = g_timers->ptHead; n; n = n->ptNext) {
            auto *t = static_cast<kvxTimer *>(n->pItem);
            if (--t->remaining == 0) {
                t->remaining = t->reload;
                if ((expired || kvxListCreate(&expired, nullptr) == KVX_OK) && kvxListAppend(expired, t) == KVX_OK)
                    t->firing = 1;
            }
        }
    }
    kvxGlobalUnlock();

    void *item = nullptr;
    kvxListRewind(expired);
    while (kvxListNext(expired, &item) == KVX_OK && item) {
        auto *t = static_cast<kvxTimer *>(item);
        kvxGlobalLock();
        bool live = !t->stopped;
        kvxTimerCallback cb = t->callback;
        void *context = t->context;
        uint16_t id = t->id;
        kvxGlobalUnlock();
        // A timer stopped by an earlier callback of this tick is not called.
        if (live && cb)
            cb(context, id, t);
    }

    kvxGlobalLock();
    kvxListRewind(expired);
    while (kvxListNext(expired, &item) == KVX_OK && item) {
        auto *t = static_cast<kvxTimer *>(item);
        t->firing = 0;
        if (t->stopped)
            kvxMemFree(t);
    }
    bool more = kvxListCount(g_timers) > 0;
    if (!more)
        g_timer_thread_running = false;
    kvxGlobalUnlock();
    kvxListDestroy(expired, KVX_LIST_KEEP);
    return more ? 1 : 0;
}

int kvxTimerThreadRunning(void)
{
    kvxGlobalLock();
    int r = g_timer_thread_running ? 1 : 0;
    kvxGlobalUnlock();
    return r;
}

void kvxTimerSetThreadEnabled(int enabled)
{
    kvxGlobalLock();
    g_timer_thread_enabled = enabled != 0;
    kvxGlobalUnlock();
}

void kvxSignalHandler(int signo)
{
    if (signo == SIGUSR1 || signo == SIGUSR2) {
        int saved = errno;
        unsigned char b = static_cast<unsigned char>(signo);
        if (g_signal_pipe[1] >= 0) {
            ssize_t r = write(g_signal_pipe[1], &b, 1);
            (void)r;
        }
        errno = saved;
        return;
    }
    char line[48];
    // No stdio here: format the number by hand.
    char digits[12];
    int n = 0, v = signo;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 11);
    size_t at = 0;
    const char *head = "I/" KVX_LOG_TAG ": signal(";
    for (const char *p = head; *p; ++p)
        line[at++] = *p;
    while (n)
        line[at++] = digits[--n];
    line[at++] = ')';
    line[at++] = '\n';
    line[at] = 0;
    raw_write(line);
    _exit(1);
}

void kvxSignalProcess(int signo)
{
    if (signo == SIGUSR1) {
        // Idle becomes USB in one step: a Wi-Fi start the main thread takes
        // meanwhile is not overwritten. Which link runs is decided there.
        int mode = KVX_LINK_IDLE;
        if (!g_link_mode.compare_exchange_strong(mode, KVX_LINK_USB) && mode == KVX_LINK_WIFI) {
            kvxLogLine("Not ok......SIGUSR1--SYNCING WIFI");
            return;
        }
        kvxLogLine("ok......SIGUSR1");
        kvxMessagePost(KVX_MSG_OBEX_ADAPTER_EVENT, KVX_OBEX_EVENT_RUN, KVX_LINK_ARGUMENT(KVX_RUN_USB, 0));
    } else if (signo == SIGUSR2) {
        kvxLogLine("ok......SIGUSR2");
        kvxTaskHandlers h = handlers();
        bool pending = h.wifi_accept_pending && h.wifi_accept_pending();
        if (!pending && h.wifi_accept)
            h.wifi_accept();
    }
}

int kvxSignalInstall(void)
{
    if (g_signal_pipe[0] < 0) {
        if (pipe2(g_signal_pipe, O_CLOEXEC) != 0)
            return -1;
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        int r = pthread_create(&thread, &attr, signal_thread, nullptr);
        pthread_attr_destroy(&attr);
        if (r != 0)
            return -1;
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = kvxSignalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGABRT, SIGFPE, SIGSEGV, SIGUSR1, SIGUSR2})
        sigaction(s, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

void Feature_Init(void)
{
    kvxLogLine("Feature_Init");
    property_set("dev.lumo.sommode", "TRUE");
    property_set("dev.lumosupport", "TRUE");
    property_set("dev.message.reserved", "TRUE");
}

}  // extern "C"
