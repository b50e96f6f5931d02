// nvm: the CP's file server. nvm [-h] [-L loglevel] [-A] [-S] [-f logfile]
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include <diag/diag_al.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include "NVMDiag.h"
#include "NVMProxy.h"

namespace {

// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_NET_ADMIN,
// CAP_NET_RAW, CAP_SYS_BOOT, CAP_SYS_NICE, CAP_SYS_TIME.
const uint32_t kCaps = 0x2C0300E;

void dropPrivileges() {
    if (InProduction_Mode() == 2) return;
    prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    const gid_t groups[] = {1007};
    if (setgroups(1, groups) != 0 || setgid(1000) != 0 || setuid(1000) != 0) {
        kavren_log(VOSS_LOG_ERROR, "nvm: cannot change identity: %s", strerror(errno));
        return;
    }
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_1;
    __user_cap_data_struct data{};
    data.effective = kCaps;
    data.permitted = kCaps;
    if (syscall(SYS_capset, &header, &data) != 0)
        kavren_log(VOSS_LOG_ERROR, "nvm: capset failed: %s", strerror(errno));
}

void usage() {
    printf("NVM Task\n");
    printf("Usage: nvm  [-h] [-L loglevel] [-A] [-S] [-f logfile]\nOptions:\n    -h\t\t Print this message\n    "
           "-L\t\t debug level (same as log level:0-7, default: 5) \n    -A\t\t AP only mode\n    -S\t\t "
           "synchronous close\n    -f\t\t Specify a log file to log to\n");
    fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    umask(0);
    dropPrivileges();
    const char *root = getenv("NVM_ROOT_DIR");
    if (!root) {
        kavren_log(VOSS_LOG_ERROR, "failed to get root dir from env NVM_ROOT_DIR");
        return -1;
    }
    set_log_tag("NVM");
    struct rlimit nice{};
    if (getrlimit(RLIMIT_NICE, &nice) == 0) {
        nice.rlim_cur = nice.rlim_max;
        setrlimit(RLIMIT_NICE, &nice);
        kavren_log(VOSS_LOG_NOTICE, "Current limit %d, Max limit :%d\n", static_cast<int>(nice.rlim_cur),
                   static_cast<int>(nice.rlim_max));
        if (setpriority(PRIO_PROCESS, 0, 20 - static_cast<int>(nice.rlim_cur)) != 0)
            kavren_log(VOSS_LOG_ERROR, "setpriority error:%s", strerror(errno));
        kavren_log(VOSS_LOG_NOTICE, "Current Priority is %d \n", getpriority(PRIO_PROCESS, 0));
    }
    bool apOnly = false, asyncClose = true;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if ((a[0] != '-' && a[0] != '/') || !a[1]) continue;
        switch (a[1]) {
        case 'h': case 'H': case 'u': case 'U': case '?':
            usage();
            return 0;
        case 'A': case 'a':
            kavren_log(VOSS_LOG_NOTICE, "Enter AP only mode.\n");
            apOnly = true;
            break;
        case 'S': case 's':
            kavren_log(VOSS_LOG_NOTICE, "Enter synchronous close mode.\n");
            asyncClose = false;
            break;
        case 'L': case 'l':
        case 'F': case 'f': {
            if (i + 1 >= argc) {
                kavren_log(VOSS_LOG_ERROR, "Not enough argument.\n");
                return -1;
            }
            const char *value = argv[++i];
            if (a[1] == 'L' || a[1] == 'l') {
                set_log_level(atoi(value));
                break;
            }
            // Logs are 0640 (the creation mask is cleared above).
            const int fd = sandbox_open(value, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
            if (fd >= 0) (void)fchmod(fd, 0640);
            FILE *log = fd >= 0 ? fdopen(fd, "w") : nullptr;
            if (!log) {
                if (fd >= 0) close(fd);
                kavren_log(VOSS_LOG_ERROR, "can't open logfile `%s'\n", value);
                return -1;
            }
            setvbuf(log, nullptr, _IOLBF, 0);
            set_log_file(log);
            break;
        }
        default:
            kavren_log(VOSS_LOG_ERROR, "Invalid argument %s.\n", a);
            return -1;
        }
    }
    set_process_tag();
    // The proxy is built before the commands can reach the file layer.
    // Crash tests under a platform root: NVM_STOP_AT=<step> stops nvm
    // (SIGSTOP) after that step of a write, for the test to kill it there.
    static std::string stopAt;
    if (getenv("PLATFORM_ROOT") && getenv("NVM_STOP_AT")) {
        stopAt = getenv("NVM_STOP_AT");
        NVMFileOps::setStepHook([](const char *step) {
            if (stopAt == step) raise(SIGSTOP);
        });
    }
    auto *proxy = new NVMProxy(root, apOnly, asyncClose);
    nvmDiagInit(proxy);
    if (diag_client_init() != 0) kavren_log(VOSS_LOG_ERROR, "diag_client_init failed\n");
    kavren_log(VOSS_LOG_NOTICE, "diag_client_init complete\n");
    for (;;) sleep(86400);
}
