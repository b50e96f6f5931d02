// ferrid's history record: boot and reset times, and the client, echo and
// command histories that AT+FAILDUMP prints.
#include "ferrid.h"

#include <cutils/properties.h>
#include <factoryutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace ferrid {

namespace {

// Every history keeps its ten most recent entries.
constexpr size_t kHistoryMax = 10;
constexpr size_t kTimeMax = 127;
constexpr size_t kCommandTextMax = 80;
constexpr size_t kCommandEntryMax = 99;

struct FerridHistory {
    char boot_time[kTimeMax + 1] = {};
    char reset_time[kTimeMax + 1] = {};
    FactoryQueue *client = nullptr;
    FactoryQueue *echo = nullptr;
    FactoryQueue *command = nullptr;
};

// One lock over the record: the main thread, the RIL thread, the diag
// thread and the parallel workers all log transfers.
std::mutex g_history_lock;
FerridHistory g_history;

std::string time_text()
{
    char text[160];
    std::snprintf(text, sizeof(text), "Uptime[%ld], SystemTime[%s]", getUpTime(), getSystemTime());
    return text;
}

// Under the lock.
void push(FactoryQueue *&queue, const std::string &entry)
{
    if (!queue)
        queue = NewQueue();
    if (!queue)
        return;
    while (QueueSize(queue) >= kHistoryMax)
        QueuePop(queue);
    QueuePush(queue, entry.c_str());
}

}  // namespace

void InitHistory()
{
    std::lock_guard<std::mutex> hold(g_history_lock);
    if (!g_history.client)
        g_history.client = NewQueue();
    if (!g_history.echo)
        g_history.echo = NewQueue();
    if (!g_history.command)
        g_history.command = NewQueue();
}

void SetBootTime()
{
    const std::string now = time_text();
    std::lock_guard<std::mutex> hold(g_history_lock);
    std::snprintf(g_history.boot_time, sizeof(g_history.boot_time), "%s", now.c_str());
}

void SetResetTime()
{
    const std::string now = time_text();
    std::lock_guard<std::mutex> hold(g_history_lock);
    std::snprintf(g_history.reset_time, sizeof(g_history.reset_time), "%s", now.c_str());
}

void AddClientHistory(bool accept, int id, int fd)
{
    const char *name = GetSlotName(id);
    char entry[256];
    std::snprintf(entry, sizeof(entry), "%s_%s] %s(%d)", accept ? "Accept" : "Remove", time_text().c_str(),
                  name ? name : "", fd);
    std::lock_guard<std::mutex> hold(g_history_lock);
    push(g_history.client, entry);
}

void AddEchoHistory(bool on)
{
    char mode[PROPERTY_VALUE_MAX];
    property_get("ril.factory_mode", mode, "NONE");
    char entry[256];
    std::snprintf(entry, sizeof(entry), "%s] Mode : %s, %s", time_text().c_str(), mode, on ? "ATE1" : "ATE0");
    std::lock_guard<std::mutex> hold(g_history_lock);
    push(g_history.echo, entry);
}

void AddCommandHistory(const char *text)
{
    if (!text)
        return;
    std::string entry = time_text() + "]";
    const size_t length = std::strlen(text);
    entry.append(text, length < kCommandTextMax ? length : kCommandTextMax);
    if (length > kCommandTextMax - 1)
        entry += "...";
    if (entry.size() > kCommandEntryMax)
        entry.resize(kCommandEntryMax);
    std::lock_guard<std::mutex> hold(g_history_lock);
    push(g_history.command, entry);
}

void DumpHistory()
{
    // Taken out first: printing logs transfers, which add to the history.
    FerridHistory taken;
    {
        std::lock_guard<std::mutex> hold(g_history_lock);
        std::memcpy(taken.boot_time, g_history.boot_time, sizeof(taken.boot_time));
        std::memcpy(taken.reset_time, g_history.reset_time, sizeof(taken.reset_time));
        taken.client = g_history.client;
        taken.echo = g_history.echo;
        taken.command = g_history.command;
        g_history.client = NewQueue();
        g_history.echo = NewQueue();
        g_history.command = NewQueue();
    }
    const unsigned level = __atomic_exchange_n(&gPrintLogLevel, 2u, __ATOMIC_SEQ_CST);
    loge("\r\n");
    loge("Time:");
    if (taken.boot_time[0])
        loge("Boot Time: %s", taken.boot_time);
    if (taken.reset_time[0])
        loge("Reset Time : %s", taken.reset_time);
    const struct {
        const char *heading;
        FactoryQueue *queue;
    } parts[] = {{"Client:", taken.client}, {"Echo:", taken.echo}, {"Command:", taken.command}};
    for (const auto &part : parts) {
        if (IsQueueEmpty(part.queue)) {
            DeleteQueue(part.queue);
            continue;
        }
        loge("\r\n%s", part.heading);
        while (!IsQueueEmpty(part.queue)) {
            loge("%s", QueueFront(part.queue));
            QueuePop(part.queue);
        }
        DeleteQueue(part.queue);
    }
    __atomic_store_n(&gPrintLogLevel, level, __ATOMIC_SEQ_CST);
}

size_t HistorySize(int which)
{
    std::lock_guard<std::mutex> hold(g_history_lock);
    const FactoryQueue *queues[] = {g_history.client, g_history.echo, g_history.command};
    return which >= 0 && which < 3 ? QueueSize(queues[which]) : 0;
}

void ResetHistory()
{
    std::lock_guard<std::mutex> hold(g_history_lock);
    for (FactoryQueue **queue : {&g_history.client, &g_history.echo, &g_history.command}) {
        DeleteQueue(*queue);
        *queue = NewQueue();
    }
    g_history.boot_time[0] = g_history.reset_time[0] = '\0';
}

}  // namespace ferrid
