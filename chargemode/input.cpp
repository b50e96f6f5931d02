// Key input: every input device under "/dev/input" (also those that come
// and go), user activity on keys, restart on a long power or end key.
#include "lpm.h"

#include <android/log.h>
#include <devsim/devsim.h>
#include <platform/clock.h>
#include <platform/sandbox.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kTag[] = "LPMInput";
const char kInputDir[] = "/dev/input";
const int kRestartKeys[] = {107, 116};  // end, power
const int kIgnoredKeys[] = {330, 325};  // touch, tool finger
const int64_t kLongPressMs = 1500;
const int kHeldPollMs = 500;

#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, kTag, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, kTag, __VA_ARGS__)
#define LOGW(...) __android_log_print(ANDROID_LOG_WARN, kTag, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)

// Entry 0 is the inotify descriptor; 1 and up the open devices.
std::vector<pollfd> g_ufds;
std::vector<std::string> g_device_paths;
std::vector<std::string> g_device_names;

// The press is timed on the platform's monotonic clock: a wall clock set
// while the key is held would shorten or stretch the press.
int64_t now_ms()
{
    return platform::monotonic_now_ns() / 1000000;
}

bool is_one_of(int code, const int (&codes)[2])
{
    return code == codes[0] || code == codes[1];
}

std::string query_text(int fd, unsigned long request, const char *path, const char *what)
{
    char text[80] = {0};
    if (devsim_ioctl(fd, request, text) < 1) {
        LOGD("could not get %s for %s, %s\n", what, path, strerror(errno));
        return std::string();
    }
    text[sizeof(text) - 1] = '\0';
    return text;
}

void scan_dir()
{
    DIR *dir = sandbox_opendir(kInputDir);
    if (!dir) {
        LOGE("scan dir failed for %s\n", kInputDir);
        return;
    }
    while (dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        open_device((std::string(kInputDir) + "/" + e->d_name).c_str());
    }
    closedir(dir);
}

void read_notify(int fd)
{
    // Whole records: room for several with names.
    alignas(inotify_event) char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < ssize_t(sizeof(inotify_event))) {
        if (!(n < 0 && errno == EINTR))
            LOGE("could not get event, %s\n", strerror(errno));
        return;
    }
    LOGD("got %d bytes of event information\n", int(n));
    size_t at = 0;
    while (size_t(n) - at >= sizeof(inotify_event)) {
        const auto *ev = reinterpret_cast<const inotify_event *>(buffer + at);
        const size_t size = sizeof(inotify_event) + ev->len;
        if (size > size_t(n) - at)
            break;
        const std::string name = ev->len ? std::string(ev->name, strnlen(ev->name, ev->len)) : std::string();
        LOGD("%d: %08x \"%s\"\n", ev->wd, ev->mask, name.c_str());
        if (!name.empty()) {
            const std::string path = std::string(kInputDir) + "/" + name;
            if (ev->mask & IN_CREATE)
                open_device(path.c_str());
            else
                close_device(path.c_str());
        }
        at += size;
    }
}

enum ReadResult { READ_OK, READ_GONE, READ_FAILED };

// READ_FAILED when the thread must end; READ_GONE for a device that has
// been removed.
ReadResult read_device(size_t index, int64_t *press_ms)
{
    LOGD("lpm_input_poll_init : EVENT : from 1 : ufds[%d]", int(index));
    input_event ev;
    ssize_t n;
    do
        n = read(g_ufds[index].fd, &ev, sizeof(ev));
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno == ENODEV)
        return READ_GONE;
    if (n < ssize_t(sizeof(ev))) {
        LOGE("could not get event\n");
        return READ_FAILED;
    }
    const char *name = g_device_names[index].c_str();
    if (ev.type == EV_KEY && !is_one_of(ev.code, kIgnoredKeys)) {
        LOGW("!@LPM-Input: key event(%s): code=0x%x, value=%d, time=%ld.%06ld", name, ev.code, ev.value,
             long(ev.time.tv_sec), long(ev.time.tv_usec));
        lpm_power_userActivity();
        LOGW("!@LPM-Input: userActivity finished");
        if (is_one_of(ev.code, kRestartKeys)) {
            if (ev.value == 1)
                *press_ms = now_ms();
            else if (ev.value == 0 && *press_ms != 0)
                *press_ms = 0;
        }
    } else if (ev.type == EV_SYN) {
        LOGD("!@LPM-Input: sync event(%s): code=0x%x, value=%d, time=%ld.%06ld", name, ev.code, ev.value,
             long(ev.time.tv_sec), long(ev.time.tv_usec));
    }
    return READ_OK;
}

// A device that reports an error or hang-up without data has gone; drop it
// instead of polling it again at once, for ever.
void drop_device(size_t index)
{
    const std::string path = g_device_paths[index];
    LOGE("!@LPM-Input: device %s is gone", path.c_str());
    close_device(path.c_str());
}

void *input_thread(void *)
{
    lpm_input_poll_init();
    return nullptr;
}

}  // namespace

int open_device(const char *path)
{
    const int fd = devsim_open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int version;
    input_id id;
    if (devsim_ioctl(fd, EVIOCGVERSION, &version) != 0 || devsim_ioctl(fd, EVIOCGID, &id) != 0) {
        devsim_close(fd);
        return -1;
    }
    std::string name = query_text(fd, EVIOCGNAME(79), path, "device name");
    query_text(fd, EVIOCGPHYS(79), path, "location");
    query_text(fd, EVIOCGUNIQ(79), path, "idstring");
    try {
        g_ufds.push_back(pollfd{fd, POLLIN, 0});
        g_device_paths.push_back(path);
        g_device_names.push_back(name);
    } catch (...) {
        LOGE("out of memory\n");
        g_ufds.resize(g_device_names.size() + 1);
        g_device_paths.resize(g_device_names.size() + 1);
        devsim_close(fd);
        return -1;
    }
    const size_t index = g_ufds.size() - 1;
    LOGW("!@LPM-Input: open_device %d: %s name : \"%s\", fd : %d, events : %d", int(index), path, name.c_str(), fd,
         int(POLLIN));
    return 0;
}

void close_device(const char *path)
{
    for (size_t i = 1; i < g_ufds.size(); ++i) {
        if (g_device_paths[i] != path)
            continue;
        devsim_close(g_ufds[i].fd);
        g_ufds.erase(g_ufds.begin() + long(i));
        g_device_paths.erase(g_device_paths.begin() + long(i));
        g_device_names.erase(g_device_names.begin() + long(i));
        return;
    }
}

int lpm_input_init()
{
    LOGI("!@LPM-Input:  lpm_input_init()");
    pthread_t thread;
    const int err = pthread_create(&thread, nullptr, input_thread, nullptr);
    if (err != 0) {
        LOGE("Error creating thread: %s\n", strerror(err));
        return -1;
    }
    pthread_detach(thread);
    return 0;
}

void lpm_input_poll_init()
{
    const int notify = inotify_init1(IN_CLOEXEC);
    g_ufds.assign(1, pollfd{notify, POLLIN, 0});
    g_device_paths.assign(1, std::string());
    g_device_names.assign(1, std::string());
    if (notify < 0 || sandbox_inotify_add_watch(notify, kInputDir, IN_DELETE | IN_CREATE) < 0)
        LOGE("could not add watch for %s\n", kInputDir);
    scan_dir();
    LOGD("lpm_input_poll_init()");
    int64_t press_ms = 0;
    for (;;) {
        const int r = poll(g_ufds.data(), nfds_t(g_ufds.size()), press_ms ? kHeldPollMs : -1);
        if (r < 0)
            LOGE("poll error\n");
        if (press_ms && now_ms() - press_ms > kLongPressMs)
            break;
        if (r <= 0)
            continue;
        if (g_ufds[0].revents & POLLIN) {
            read_notify(g_ufds[0].fd);
            LOGE("lpm_input_poll_init : EVENT : ufds[0]");
        }
        // Entries carry their revents when the records above move them.
        for (size_t i = 1; i < g_ufds.size(); ++i) {
            const short events = g_ufds[i].revents;
            ReadResult result = READ_OK;
            if (events & POLLIN)
                result = read_device(i, &press_ms);
            else if (events & (POLLERR | POLLHUP | POLLNVAL))
                result = READ_GONE;
            if (result == READ_FAILED)
                return;
            if (result == READ_GONE)
                drop_device(i--);
        }
    }
    if (lpm_battery_health_ok()) {
        LOGD("!@LPM-Input: reboot by power key");
        lpm_restart();
    } else {
        LOGE("@LPM-Input: BATTERY_HEALTH_UNSPECIFIED_FAILURE");
    }
}
