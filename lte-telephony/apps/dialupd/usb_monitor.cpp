// The USB connection monitor: the gadget's and the platform controller's
// state files at start, then the kernel's uevents, bringing the modem up
// when a host configures the ACM function and down when it goes away.
#include "modem.h"

#include <platform/sandbox.h>
#include <voss/voss.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/netlink.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Up to limit bytes of a sysfs file, or false when it cannot be read.
bool read_small_file(const char *path, size_t limit, std::string *text)
{
    FILE *f = sandbox_fopen(path, "r");
    if (!f)
        return false;
    char buffer[128];
    const size_t n = std::fread(buffer, 1, std::min(limit, sizeof(buffer)), f);
    std::fclose(f);
    text->assign(buffer, n);
    return true;
}

bool file_contains(const char *path, size_t limit, const char *word)
{
    std::string text;
    return read_small_file(path, limit, &text) && text.find(word) != std::string::npos;
}

bool value_is(const char *value, int length, const char *text)
{
    return value && size_t(length) == std::strlen(text) && std::memcmp(value, text, size_t(length)) == 0;
}

bool platform_driver(const UeventFields &f)
{
    for (const char *name : {"vyk1xx-udc", "vyk2xx-u2d", "vyk-u2o", "vyk5xx-u2o"})
        if (value_is(f.driver, f.driverLength, name))
            return true;
    return false;
}

void connect_modem(bool (*check)())
{
    if (sandbox_access(kUsbTtyDevice, F_OK) != 0)
        kavren_log(VOSS_LOG_ERROR, "MODEM over FS: TTY device error\r\n");
    if (modemRunning) {
        kavren_log(VOSS_LOG_INFO, "modem is already running, disconnect it first!\n");
        modem_deinit();
        kavren_log(VOSS_LOG_INFO, "USB disconnected, PPP modem is SLEEPING now!\n");
        modemRunning = false;
    }
    if (!check())
        return;
    modem_init();
    kavren_log(VOSS_LOG_INFO, "USB connected, PPP modem is RUNNING now!\n");
    modemRunning = true;
}

void disconnect_modem()
{
    if (!modemRunning)
        return;
    modem_deinit();
    kavren_log(VOSS_LOG_INFO, "USB disconnected, PPP modem is SLEEPING now!\n");
    modemRunning = false;
}

bool always()
{
    return true;
}

}  // namespace

bool usb_gadget_acm_enabled()
{
    return file_contains("/sys/devices/virtual/android_usb/android0/functions", 99, "acm");
}

bool usb_platform_acm_enabled()
{
    std::string connected;
    return read_small_file("/sys/devices/platform/vyk-u2o/connected", 1, &connected) && connected == "1" &&
           file_contains("/sys/devices/platform/vyk-u2o/composite", 99, "acm");
}

const char *uevent_get_value(const char *message, int length, const char *key, int *valueLength)
{
    if (!message || length <= 0)
        return nullptr;
    const size_t keyLength = std::strlen(key);
    const char *end = message + length;
    const char *header = static_cast<const char *>(std::memchr(message, '\0', size_t(length)));
    if (!header)
        return nullptr;
    for (const char *s = header + 1; s < end;) {
        const char *nul = static_cast<const char *>(std::memchr(s, '\0', size_t(end - s)));
        const char *stop = nul ? nul : end;
        if (stop == s)
            break;  // an empty string ends the message
        const size_t n = size_t(stop - s);
        if (n > keyLength && std::memcmp(s, key, keyLength) == 0 && s[keyLength] == '=') {
            *valueLength = int(n - keyLength - 1);
            return s + keyLength + 1;
        }
        s = stop + 1;
    }
    return nullptr;
}

void uevent_parse(const char *message, int length, UeventFields *f)
{
    *f = UeventFields{};
    f->subsystem = uevent_get_value(message, length, "SUBSYSTEM", &f->subsystemLength);
    f->driver = uevent_get_value(message, length, "DRIVER", &f->driverLength);
    f->action = uevent_get_value(message, length, "ACTION", &f->actionLength);
    f->usbState = uevent_get_value(message, length, "USB_STATE", &f->usbStateLength);
}

UsbEvent uevent_classify(const UeventFields &f)
{
    if (!f.subsystem)
        return UsbEvent::None;
    if (value_is(f.subsystem, f.subsystemLength, "platform") && platform_driver(f)) {
        if (value_is(f.action, f.actionLength, "add"))
            return UsbEvent::PlatformConnect;
        if (value_is(f.action, f.actionLength, "remove"))
            return UsbEvent::PlatformDisconnect;
        return UsbEvent::None;
    }
    if (value_is(f.subsystem, f.subsystemLength, "android_usb") && !f.driver &&
        value_is(f.action, f.actionLength, "change")) {
        if (value_is(f.usbState, f.usbStateLength, "CONFIGURED"))
            return UsbEvent::GadgetConnect;
        if (value_is(f.usbState, f.usbStateLength, "DISCONNECTED"))
            return UsbEvent::GadgetDisconnect;
    }
    return UsbEvent::None;
}

namespace {

// The kernel's uevent socket; under a sandbox root its stand-in.
int uevent_socket(bool *bindFailed)
{
    *bindFailed = false;
    char mapped[8];
    if (sandbox_map_path("/", mapped, sizeof(mapped)) != 1)
        return open_uevent_socket();
    const int fd = socket(PF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0)
        return -1;
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = uint32_t(getpid());
    addr.nl_groups = 1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        close(fd);
        *bindFailed = true;
        return -1;
    }
    return fd;
}

int g_netlinkFd = -1;

}  // namespace

void *modemUsbRxTask(void *socketFd)
{
    pthread_setname_np(pthread_self(), "modemDevRx");
    const int fd = int(reinterpret_cast<intptr_t>(socketFd));
    std::string state;
    const bool stateRead = read_small_file("/sys/class/android_usb/android0/state", 29, &state);
    const bool gadget = stateRead && state.find("CONFIGURED") != std::string::npos && usb_gadget_acm_enabled();
    if (gadget || usb_platform_acm_enabled())
        connect_modem(always);
    if (fd < 0) {
        // No event source: the modem stays as the start found it.
        for (;;)
            pause();
    }
    static char message[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno != EINTR)
                kavren_log(VOSS_LOG_ERROR, "select modemNlFd error\n");
            continue;
        }
        const ssize_t n = recv(fd, message, 1024, 0);
        if (n <= 0)
            continue;
        message[n] = '\0';
        UeventFields fields;
        uevent_parse(message, int(n), &fields);
        switch (uevent_classify(fields)) {
        case UsbEvent::PlatformConnect: connect_modem(usb_platform_acm_enabled); break;
        case UsbEvent::GadgetConnect: connect_modem(usb_gadget_acm_enabled); break;
        case UsbEvent::PlatformDisconnect:
        case UsbEvent::GadgetDisconnect: disconnect_modem(); break;
        case UsbEvent::None: break;
        }
    }
}

int openNetlink()
{
    bool bindFailed = false;
    g_netlinkFd = uevent_socket(&bindFailed);
    if (g_netlinkFd < 0)
        kavren_log(VOSS_LOG_ERROR, bindFailed ? "openNetlink socket bind error.\r\n" : "openNetlink socket create error.\r\n");
    pthread_t thread;
    if (pthread_create(&thread, nullptr, modemUsbRxTask, reinterpret_cast<void *>(intptr_t(g_netlinkFd))) != 0) {
        kavren_log(VOSS_LOG_ERROR, "pthread_create modemUsbRxTask error");
        return -1;
    }
    pthread_detach(thread);
    return 0;
}
