// The Android log forwarder: entries of "/dev/log/main" and
// "/dev/log/radio" as traces by device and priority.
#include "commands.h"

#include <devsim/devsim.h>
#include <voss/voss.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

const size_t kEntryMax = 5120;
const size_t kEntryHeader = 20;
const size_t kTextMax = 2048;

std::atomic<bool> g_running{false};
// A stopped forwarder ends when it next wakes; one started meanwhile has
// a new generation, so the old one never forwards beside it.
std::atomic<unsigned> g_generation{0};

const uint16_t kPoint[2][9][2] = {
    {{6, 36}, {6, 68}, {6, 51}, {2, 17}, {6, 69}, {6, 54}, {2, 16}, {2, 15}, {6, 57}},
    {{6, 58}, {6, 59}, {6, 60}, {2, 20}, {6, 62}, {6, 63}, {2, 19}, {2, 18}, {6, 66}},
};

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int32_t le32s(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" void diagLogcatForward(int device, const uint8_t *entry, size_t n) {
    if (device < 0 || device > 1) return;
    if (n < kEntryHeader) return;
    const size_t length = le16(entry);
    if (length >= kEntryMax || length > n - kEntryHeader || length < 1) return;
    const uint8_t *payload = entry + kEntryHeader;
    const unsigned priority = payload[0];
    const char *tag = reinterpret_cast<const char *>(payload + 1);
    const size_t tagLength = strnlen(tag, length - 1);
    if (tagLength == 0 || tagLength == length - 1) return;
    const char *message = tag + tagLength + 1;
    const size_t left = length - 1 - tagLength - 1;
    const size_t messageLength = strnlen(message, left);
    if (messageLength == 0 || messageLength == left) return;

    char when[32];
    const time_t seconds = le32s(entry + 12);
    tm local{};
    if (!localtime_r(&seconds, &local) || strftime(when, sizeof when, "[%H:%M:%S]", &local) == 0)
        snprintf(when, sizeof when, "[er:er:er]");
    size_t size = length + 44;
    if (size > kTextMax) {
        kavren_log(VOSS_LOG_ERROR, "logcat item too long, truncated!\n");
        size = kTextMax;
    }
    char text[kTextMax];
    if (snprintf(text, size, "%s (%d,%d) %s-%s", when, le32s(entry + 4), le32s(entry + 8), tag, message) < 0) return;
    if (priority <= 8) diagTrace(kPoint[device][priority][0], kPoint[device][priority][1], {text});
    usleep(100);
}

namespace {

void *logcatTask(void *arg) {
    const unsigned generation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
    pthread_setname_np(pthread_self(), "diagLogcat");
    kavren_log(VOSS_LOG_INFO, "Logcat task created");
    int fds[2] = {devsim_open("/dev/log/main", O_RDONLY), devsim_open("/dev/log/radio", O_RDONLY)};
    static thread_local uint8_t entry[kEntryMax];
    auto mine = [&] { return g_running.load() && g_generation.load() == generation; };
    while (mine()) {
        pollfd p[2];
        int devices[2];
        nfds_t count = 0;
        for (int d = 0; d < 2; ++d)
            if (fds[d] >= 0) {
                p[count] = {fds[d], POLLIN, 0};
                devices[count++] = d;
            }
        // A bounded wait, so a stop ends the task without a log entry.
        const int r = poll(p, count, 500);
        if (r < 0) {
            if (errno != EINTR) {
                kavren_log(VOSS_LOG_ERROR, "select logcat_m, logcat_r error:%s\n", strerror(errno));
                usleep(100 * 1000);
            }
            continue;
        }
        for (nfds_t i = 0; i < count && mine(); ++i) {
            if (!p[i].revents) continue;
            const ssize_t n = read(p[i].fd, entry, sizeof entry);
            if (n <= 0) {
                kavren_log(VOSS_LOG_ERROR, "logcat read: failed to read from logcat!\n");
                if (p[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                    // A device that went away is left out from now on.
                    devsim_close(fds[devices[i]]);
                    fds[devices[i]] = -1;
                }
                continue;
            }
            diagLogcatForward(devices[i], entry, static_cast<size_t>(n));
        }
    }
    for (int fd : fds)
        if (fd >= 0) devsim_close(fd);
    if (g_generation.load() == generation) {
        g_running = false;
        diagTraceText("Logcat task exited");
    }
    return nullptr;
}

}  // namespace

extern "C" {

int diagLogcatRunning(void) { return g_running.load(); }

void diagLogcatStart(void) { logcatStart(nullptr, 0); }

void logcatStart(const uint8_t *, uint32_t) {
    if (g_running) {
        diagTraceText("logcat task already created");
        return;
    }
    g_running = true;
    const unsigned generation = ++g_generation;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int r = pthread_create(&thread, &attr, logcatTask, reinterpret_cast<void *>(uintptr_t(generation)));
    pthread_attr_destroy(&attr);
    if (r != 0) {
        g_running = false;
        diagTraceText("failed to create logging task");
        return;
    }
    diagTraceText("logcat task created");
}

void logcatStop(const uint8_t *, uint32_t) {
    if (!g_running) {
        diagTraceText("logcat task already stopped");
        return;
    }
    g_running = false;
    diagTraceText("logcat task stopped");
}

}  // extern "C"
