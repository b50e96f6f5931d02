// Privilege and reboot calls: real, or recorded under a test root.
#include <platform/sandbox.h>

#include "privs.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/reboot.h>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool append_line(const char *log, const std::string &line)
{
    const int fd = sandbox_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    flock(fd, LOCK_EX);  // whole lines, also across processes
    const std::string text = line + '\n';
    const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

bool rooted()
{
    const char *root = std::getenv("PLATFORM_ROOT");
    return root && *root;
}

}  // namespace

namespace platform {

int privs_record(const std::string &line)
{
    return append_line("/privs.log", line) ? 0 : -1;
}

}  // namespace platform

extern "C" int sandbox_privs_recording(void)
{
    const char *mode = std::getenv("PLATFORM_PRIVS");
    return mode && std::strcmp(mode, "record") == 0;
}

extern "C" int sandbox_setuid(uid_t uid)
{
    if (sandbox_privs_recording())
        return platform::privs_record("setuid " + std::to_string(uid));
    return setuid(uid);
}

extern "C" int sandbox_prctl(int option, unsigned long arg2, unsigned long arg3, unsigned long arg4,
                             unsigned long arg5)
{
    if (sandbox_privs_recording())
        return platform::privs_record("prctl " + std::to_string(option) + " " + std::to_string(arg2));
    return prctl(option, arg2, arg3, arg4, arg5);
}

extern "C" int sandbox_capset(struct __user_cap_header_struct *header, const struct __user_cap_data_struct *data)
{
    if (!sandbox_privs_recording())
        return int(syscall(SYS_capset, header, data));
    if (!header || !data) {
        errno = EFAULT;
        return -1;
    }
    // Version 1 has one 32-bit word per set; versions 2 and 3 two.
    const bool wide = header->version != _LINUX_CAPABILITY_VERSION_1;
    auto mask = [&](uint32_t __user_cap_data_struct::*set) {
        uint64_t value = data[0].*set;
        if (wide)
            value |= uint64_t(data[1].*set) << 32;
        char text[24];
        std::snprintf(text, sizeof(text), "0x%" PRIx64, value);
        return std::string(text);
    };
    char head[40];
    std::snprintf(head, sizeof(head), "capset 0x%x %d ", unsigned(header->version), header->pid);
    return platform::privs_record(head + mask(&__user_cap_data_struct::effective) + " " +
                                  mask(&__user_cap_data_struct::permitted) + " " +
                                  mask(&__user_cap_data_struct::inheritable));
}

extern "C" int sandbox_reboot(unsigned int command, const char *argument)
{
    if (!rooted())
        return int(syscall(SYS_reboot, LINUX_REBOOT_MAGIC1, LINUX_REBOOT_MAGIC2, command, argument));
    std::string line;
    if (command == SANDBOX_REBOOT_RESTART2)
        line = std::string("restart ") + (argument ? argument : "");
    else if (command == SANDBOX_REBOOT_RESTART)
        line = "restart";
    else if (command == SANDBOX_REBOOT_POWER_OFF)
        line = "power-off";
    else {
        char text[24];
        std::snprintf(text, sizeof(text), "cmd 0x%x", command);
        line = text;
    }
    append_line("/reboot.log", line);
    std::fflush(nullptr);
    _exit(0);
}
