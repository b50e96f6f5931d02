// AT+PARALLEL: one line carrying a list of commands, worked through by two
// workers: the local commands with indexed replies, and the CP's commands
// one at a time, each waiting for the CP's answer.
#include "ferrid.h"

#include <atparser.h>
#include <cutils/properties.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <system_error>
#include <thread>

namespace ferrid {

namespace {

constexpr size_t kListMax = 8191;
constexpr size_t kIndexLength = 6;
constexpr size_t kTokenSize = 8192;
constexpr size_t kHeaderMax = 8;

// One run: the list, the locks and the workers. A run is discarded only
// after both workers have been joined.
struct ParallelRun {
    std::string list;
    std::mutex token_lock;
    std::mutex cp_lock;
    std::condition_variable cp_cond;
    bool ril_arrived = false;  // under cp_lock
    bool stop = false;         // under cp_lock
    bool go = false;           // under cp_lock: the start reply is out
    std::thread cp;
    std::thread ap;

    ~ParallelRun() { finish(); }
    void release()
    {
        {
            std::lock_guard<std::mutex> hold(cp_lock);
            go = true;
        }
        cp_cond.notify_all();
    }
    // Stops, wakes and joins both workers.
    void finish()
    {
        {
            std::lock_guard<std::mutex> hold(cp_lock);
            stop = true;
        }
        cp_cond.notify_all();
        if (cp.joinable())
            cp.join();
        if (ap.joinable())
            ap.join();
    }
    // A worker's start: after the start reply, or a stop.
    bool wait_start()
    {
        std::unique_lock<std::mutex> hold(cp_lock);
        cp_cond.wait(hold, [this] { return go || stop; });
        return !stop;
    }
};

std::atomic<bool> g_parallel{false};
std::mutex g_end_lock;  // the done flag
bool g_done = false;
// The current run; the RIL thread reaches it under this lock.
std::mutex g_run_lock;
std::unique_ptr<ParallelRun> g_run;
thread_local bool t_worker = false;

bool stopped(ParallelRun *run)
{
    std::lock_guard<std::mutex> hold(run->cp_lock);
    return run->stop;
}

std::chrono::milliseconds cp_wait()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.ferrid.parallel_cp_wait_ms", value, "");
    char *end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    return std::chrono::milliseconds(value[0] && *end == '\0' && ms > 0 && ms <= 600000 ? ms : 10000);
}


bool token(ParallelRun *run, int n, char *out)
{
    std::lock_guard<std::mutex> hold(run->token_lock);
    std::memset(out, 0, kTokenSize);
    return GetParallelToken(n, run->list.c_str(), out, kTokenSize);
}

bool BypassParallelCpCommand(const char *text)
{
    if (FindBypass(text) < 0)
        return false;
    logd("Parallel bypassCPCmd :: %s", text);
    SendBypassToCp(text);
    return true;
}

void EndParallel(ParallelRun *run)
{
    bool second;
    {
        std::lock_guard<std::mutex> hold(g_end_lock);
        logd("AP or CP Parallel END :: gDoneParallel is(%d) ", int(g_done));
        second = g_done;
        g_done = !g_done;
    }
    if (!second || stopped(run))
        return;  // a stop has reset the mode already
    // The last worker ends the mode; its run is joined by the next start
    // or reset on the main thread.
    logd("%s() is called", "ResetParallel");
    g_parallel = false;
    char text[32] = "AT+PARALLEL=END";
    SendToFactoryApp(text);
}

void process_cp_parallel(ParallelRun *run)
{
    t_worker = true;
    if (!run->wait_start()) {
        EndParallel(run);
        return;
    }
    static thread_local char item[kTokenSize];
    if (token(run, 0, item)) {
        const std::string header = "AT+PARALLEL=" + std::string(item, strnlen(item, kHeaderMax));
        BypassParallelCpCommand(header.c_str());
    }
    logd("Parallel send CP FULL cmds is %s", run->list.c_str());
    const auto wait = cp_wait();
    for (int n = 1; !stopped(run) && token(run, n, item); ++n) {
        {
            std::lock_guard<std::mutex> hold(run->cp_lock);
            run->ril_arrived = false;
        }
        if (!BypassParallelCpCommand(item) || strncasecmp(item, "AT+PARALLEL=0", 13) == 0)
            continue;
        std::unique_lock<std::mutex> hold(run->cp_lock);
        if (!run->cp_cond.wait_for(hold, wait, [run] { return run->ril_arrived || run->stop; }))
            loge("Parallel CP answer time-out : %s", item);
    }
    EndParallel(run);
}

void process_ap_parallel(ParallelRun *run)
{
    t_worker = true;
    if (!run->wait_start()) {
        EndParallel(run);
        return;
    }
    static thread_local char item[kTokenSize];
    for (int n = 1; !stopped(run) && token(run, n, item); ++n) {
        const size_t length = std::strlen(item);
        if (length < kIndexLength) {
            loge("Parallel command without index : %s", item);
            continue;
        }
        char index[kIndexLength + 1] = {};
        std::memcpy(index, item + length - kIndexLength, kIndexLength);
        item[length - kIndexLength] = '\0';
        char *reply = DispatchLocalCommand(item);
        if (!reply)
            continue;
        char *with_index = AddIndex(index, reply);
        if (with_index)
            WriteToUart(with_index, std::strlen(with_index));
        std::free(with_index);
        std::free(reply);
    }
    EndParallel(run);
}

// Stops, wakes and joins the workers of the current run, then discards
// it. Main thread only.
void discard_run()
{
    std::unique_ptr<ParallelRun> run;
    {
        std::lock_guard<std::mutex> hold(g_run_lock);
        run = std::move(g_run);
    }
    if (run)
        run->finish();
}

int InitParallel(const char *text)
{
    logd("%s() START", "InitParallel");
    if (!text) {
        logd("pBuffer is null\n");
        return 0;
    }
    discard_run();  // a finished run not yet joined
    auto run = std::make_unique<ParallelRun>();
    run->list.assign(text, strnlen(text, kListMax));
    ParallelRun *shared = run.get();
    {
        std::lock_guard<std::mutex> hold(g_run_lock);
        g_run = std::move(run);
    }
    try {
        shared->cp = std::thread(process_cp_parallel, shared);
    } catch (const std::system_error &) {
        loge("pthread_create() process_cp_parallel error\n");
        ResetParallel();
        return -1;
    }
    try {
        shared->ap = std::thread(process_ap_parallel, shared);
    } catch (const std::system_error &) {
        loge("pthread_create() process_ap_parallel error\n");
        ResetParallel();
        return -1;
    }
    logd("%s() END", "InitParallel");
    return 0;
}

void write_reply(const char *result, const std::string &id)
{
    const std::string text = std::string("\r\n+PARALLEL:0,") + result + "," + id + "\r\n\r\nOK\r\n";
    WriteToUart(text.data(), text.size());
}

}  // namespace

bool IsParallelMode()
{
    return g_parallel;
}

bool GetParallelToken(int n, const char *list, char *out, size_t size)
{
    if (!list || !out || size == 0 || n < 0)
        return false;
    int at = 0;
    for (const char *p = list; *p;) {
        const size_t length = std::strcspn(p, ";");
        if (length > 0) {
            if (at == n) {
                const size_t copy = length < size - 1 ? length : size - 1;
                std::memcpy(out, p, copy);
                out[copy] = '\0';
                return true;
            }
            ++at;
        }
        p += length;
        if (*p == ';')
            ++p;
    }
    return false;
}

void ResetParallel()
{
    logd("%s() is called", "ResetParallel");
    if (!t_worker)
        discard_run();
    g_parallel = false;
    std::lock_guard<std::mutex> hold(g_end_lock);
    g_done = false;
}

bool ParallelRilMessage(const char *text)
{
    {
        std::lock_guard<std::mutex> hold(g_run_lock);
        if (g_run) {
            {
                std::lock_guard<std::mutex> wake(g_run->cp_lock);
                g_run->ril_arrived = true;
            }
            g_run->cp_cond.notify_all();
        }
    }
    return strncasecmp(text, "\r\n+PARALLEL", 11) != 0;
}

char *HandleParallel(const char *parameter)
{
    // A list inside a list would have a worker join itself.
    if (!parameter || t_worker)
        return nullptr;
    const int attribute = GetAttr(parameter);
    if (attribute == 2)
        return nullptr;
    if (attribute != 0) {
        write_reply("NG", "");
        return nullptr;
    }
    char field[16] = {};
    GetParam(1, parameter, field, sizeof(field));
    const int what = field[0] ? std::atoi(field) : -1;
    if (what == 1)
        return nullptr;
    if (what == 2) {
        ResetParallel();
        char text[32] = "AT+PARALLEL=STOP";
        SendToFactoryApp(text);
        return nullptr;
    }
    if (what != 0) {
        ResetParallel();
        return nullptr;
    }
    if (g_parallel) {
        write_reply("NG", "");
        return nullptr;
    }
    g_parallel = true;
    {
        std::lock_guard<std::mutex> hold(g_end_lock);
        g_done = false;
    }
    char header[kTokenSize];
    std::string id;
    if (GetParallelToken(0, parameter, header, sizeof(header))) {
        char value[64] = {};
        if (GetParam(2, header, value, sizeof(value)) >= 0)
            id = value;
    }
    const bool started = InitParallel(parameter) == 0;
    write_reply(started ? "OK" : "NG", id);
    std::lock_guard<std::mutex> hold(g_run_lock);
    if (g_run)
        g_run->release();
    return nullptr;
}

}  // namespace ferrid
