// diag's start-up: privileges, options, and the pieces in their order.
#include "diag_core.h"

#include <diagmedia/config.h>
#include <diagmedia/fs.h>
#include <diagmedia/hooks.h>
#include <diagmedia/media.h>
#include <diagmedia/sd.h>
#include <diagmedia/tcp.h>
#include <diagmedia/uart.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int g_apOnly = 0;

// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_NET_ADMIN,
// CAP_NET_RAW, CAP_SYS_BOOT, CAP_SYS_TIME.
const uint32_t kCaps = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 12) | (1u << 13) | (1u << 22) | (1u << 25);

void dropPrivileges() {
    if (InProduction_Mode() == 2) return;
    prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    const gid_t groups[] = {1007};
    if (setgroups(1, groups) != 0 || setgid(1000) != 0 || setuid(1000) != 0) {
        kavren_log(VOSS_LOG_ERROR, "diag: cannot change identity: %s", strerror(errno));
        return;
    }
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_1;
    header.pid = 0;
    __user_cap_data_struct data{};
    data.effective = kCaps;
    data.permitted = kCaps;
    data.inheritable = 0;
    if (syscall(SYS_capset, &header, &data) != 0)
        kavren_log(VOSS_LOG_ERROR, "diag: capset failed: %s", strerror(errno));
}

int raiseSwitch() { return diagMachineRaise(DIAG_EVENT_BEGIN_SWITCH, nullptr); }

// The media of diag's table and what they call back.
void registerMedia() {
    static const DiagMediaHooks hooks = {raiseSwitch, diagCpVersion, diagCommRxFromPC};
    diagSetMediaHooks(&hooks);
    diagUsbRegister();
    diagSdRegister();
    diagTcpRegister();
    diagUartRegister();
    diagFsRegister();
    // A new CP version opens a new file only where the card is mounted.
    diagSetSdRotateHook([] {
        if (sdStatus()) sdRotateFile();
    });
    diagSetSdFolderHook(diagChangeSdFolder);
}

void usage() {
    printf("Diag Task\n");
    printf("Usage: diag  [-h] [-L loglevel] [-A] [-f logfile]\n");
    printf("Options:\n");
    printf("    -h\t\t Print this message\n");
    printf("    -L\t\t debug level (same as log level:0-7, default: 5) \n");
    printf("    -A\t\t AP only mode\n");
    printf("    -f\t\t Specify a log file to log to\n");
    fflush(stdout);
}

}  // namespace

extern "C" {

int diagApOnly(void) { return g_apOnly; }

int diagParseOptions(int argc, char **argv, DiagOptions *o) {
    o->apOnly = 0;
    o->logLevel = -1;
    o->logFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (!a || (a[0] != '-' && a[0] != '/') || !a[1]) continue;
        switch (a[1]) {
        case 'h': case 'H': case 'u': case 'U': case '?':
            return 1;
        case 'L': case 'l':
        case 'F': case 'f':
            if (i + 1 >= argc) {
                kavren_log(VOSS_LOG_ERROR, "Not enough argument.\n");
                return -1;
            }
            if (a[1] == 'L' || a[1] == 'l') o->logLevel = atoi(argv[++i]);
            else o->logFile = argv[++i];
            break;
        case 'A': case 'a':
            o->apOnly = 1;
            kavren_log(VOSS_LOG_DEBUG, "Enter AP only mode\n");
            break;
        default:
            kavren_log(VOSS_LOG_ERROR, "Invalid argument %s.\n", a + 1);
            return -1;
        }
    }
    return 0;
}

int diagMain(int argc, char **argv) {
    umask(0);
    dropPrivileges();
    DiagOptions options;
    const int parsed = diagParseOptions(argc, argv, &options);
    if (parsed == 1) {
        usage();
        return 0;
    }
    if (parsed < 0) return -1;
    if (options.logLevel >= 0) set_log_level(options.logLevel);
    if (options.logFile) {
        // umask is 0: the log's mode is given, not left to it.
        const int fd = sandbox_open(options.logFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
        FILE *file = fd >= 0 ? fdopen(fd, "w") : nullptr;
        if (fd >= 0 && !file) close(fd);
        if (!file) {
            kavren_log(VOSS_LOG_ERROR, "can't open logfile `%s'\n", options.logFile);
            return -1;
        }
        set_log_file(file);
    }
    g_apOnly = options.apOnly;
    set_log_tag("DIAG");
    set_process_tag();
    diagLoadConfig(&diagConfig);
    diagInstallProgram();
    registerMedia();
    diagMasterInit();
    diagCmdPortInit();
    diagMediaInit();
    if (!g_apOnly) InitDiag();
    diagWatchersInit();
    if (utlEventLoop(1) < 0) {
        kavren_log(VOSS_LOG_ERROR, "Event loop reports failure");
        return -1;
    }
    diagMasterDeinit();
    return 0;
}

}  // extern "C"
