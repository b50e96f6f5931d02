// smdbridge: the CP AT port, its reader, and the router units.
#include "smdbridge.h"

#include <android/log.h>
#include <cutils/properties.h>
#include <devsim/devsim.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace smdbridge {

namespace {

// The port descriptor, guarded by g_port_lock: writes, the reader's close
// and the reopen never overlap, so no write reaches a closed or reused
// descriptor.
std::mutex g_port_lock;
int g_port = -1;
int g_open_attempts = 51;
int g_open_delay_ms = 1000;

void port_reader(int fd)
{
    std::unique_ptr<char[]> data(new char[kPortRead + 1]);
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, -1) < 0) {
            if (errno != EINTR) {
                log("select error: inside modem thread: %s", strerror(errno));
                log("select error:%d\n", errno);
            }
            continue;
        }
        const ssize_t rc = read(fd, data.get(), kPortRead);
        if (rc < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (rc < 0) {
            // A lasting error (EIO once the CP side is gone) ends the
            // reader like the end of the data; the next unit reopens.
            log("Read failed for fd = %d, rc = %d\n", fd, int(rc));
            break;
        }
        if (rc == 0)
            break;
        data[size_t(rc)] = 0;
        log("Read %d chars from SMD Modem file fd = %d\n Message: %s\n", int(rc), fd, data.get());
        router_send(data.get(), size_t(rc));
    }
    std::lock_guard<std::mutex> hold(g_port_lock);
    close(fd);
    if (g_port == fd)
        g_port = -1;
    log("modem monitoring thread terminates\n");
}

}  // namespace

void log(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    __android_log_vprint(ANDROID_LOG_ERROR, "SMD", format, ap);
    va_end(ap);
}

int read_log_level()
{
    char value[PROPERTY_VALUE_MAX];
    property_get("ro.product_ship", value, "false");
    if (strncmp(value, "true", 4) == 0)
        return 0;
    property_get("ro.sys.dbg_tier", value, "0x7a10");
    if (strncmp(value, "0x7a20", 6) == 0)
        return 1;
    if (strncmp(value, "0x7a30", 6) == 0)
        return 2;
    return 0;
}

drpath::RouterConnection &router()
{
    static drpath::RouterConnection connection(
        log, {"The connection is closed by peer\n", "close DR connection\n"});
    return connection;
}

int router_send(const void *data, size_t length)
{
    if (router().send(data, length) == 0)
        return 0;
    log("send to pcsync failed: %s\n", strerror(errno));
    return -1;
}

void set_open_attempts(int attempts, int delay_ms)
{
    g_open_attempts = attempts;
    g_open_delay_ms = delay_ms;
}

int smd_init()
{
    log("smd_init start \n");
    for (int attempt = 1;; ++attempt) {
        const int fd = devsim_open(kAtPort, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            log("smd Interface is open with 0x%x\n", fd);
            return fd;
        }
        const int error = errno;
        log("smd Interface open failed errno is %d %d", error, attempt);
        log("open failed(): %s\n", strerror(error));
        if (attempt >= g_open_attempts)
            return -1;
        usleep(useconds_t(g_open_delay_ms) * 1000);
    }
}

bool start_port_reader(int fd)
{
    {
        std::lock_guard<std::mutex> hold(g_port_lock);
        g_port = fd;
    }
    try {
        std::thread(port_reader, fd).detach();
    } catch (...) {
        std::lock_guard<std::mutex> hold(g_port_lock);
        close(fd);
        g_port = -1;
        return false;
    }
    return true;
}

int port_write(const char *buffer, size_t length)
{
    log("Sending data to SMD: Len = [%d]\n buffer = [%s]\n", int(length), buffer ? buffer : "");
    if (!buffer || length == 0)
        return 0;
    std::unique_lock<std::mutex> hold(g_port_lock);
    if (g_port < 0) {
        hold.unlock();
        const int fd = smd_init();
        if (fd < 0 || !start_port_reader(fd))
            return 0;
        hold.lock();
        if (g_port < 0)
            return 0;  // the new port already ended
    }
    const int fd = g_port;
    size_t done = 0;
    while (done < length) {
        const ssize_t rc = write(fd, buffer + done, length - done);
        if (rc < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (rc < 0) {
            log("Write failed for fd = %d, rc = %d\n", fd, int(rc));
            return 0;
        }
        if (rc == 0)
            break;
        done += size_t(rc);
    }
    log("Wrote %d chars to SMD PORT fd=%d ch = %x\n", int(done), fd, unsigned(uint8_t(buffer[0])));
    return 1;
}

void handle_unit(char *buffer, size_t n)
{
    log("***Received data notification[DR->SMD]***\n");
    const bool short_line =
        n == 1 || (n == 2 && (buffer[1] == '\r' || (buffer[0] == '\r' && buffer[1] == '\n')));
    if (!short_line) {
        const drpath::Match match = drpath::find_path(kSmdAtTable, kSmdAtTableSize, buffer, n, log,
                                                      "smd-find_path: skip <CR><LF> in prefix string\n");
        if (match.index >= 0) {
            log("NOT DEFINE\n");
            log("Message:%s\n", buffer);
            router_send(drpath::kDecline, 2);
            return;
        }
        log("Path set is DATA_PATH_DR_SMD_MANAGER\n");
    }
    log("Message:%s\n", buffer);
    port_write(buffer, n);
    memset(buffer, 0, drpath::kUnitMax);
}

}  // namespace smdbridge
