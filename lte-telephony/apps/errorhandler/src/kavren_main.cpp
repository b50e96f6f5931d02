// kavren [-h] [-D yes/no] [-M yes/no] [-L loglevel] [-f logfile]
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <diag/diag_al.h>
#include <platform/sandbox.h>
#include <voss/voss.h>

#include "KavrenHandler.h"

namespace {

// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_SETUID,
// CAP_NET_ADMIN, CAP_NET_RAW, CAP_IPC_LOCK, CAP_SYS_ADMIN, CAP_SYS_BOOT,
// CAP_SYS_TIME.
constexpr uint32_t kCaps = 0x260708E;

// The order of the calls matters. Keeping capabilities must be requested first, because leaving
// user 0 would otherwise clear the permitted set. The groups change while the process still has
// the right to do so. The change of user clears the effective set in any case, so capset comes
// last and raises just the bits in kCaps.
void drop_privileges()
{
    if (InProduction_Mode() == 2)
        return;
    sandbox_prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    // Skipped when the sandbox only records privilege calls, since these two calls would act on
    // the real process.
    if (!sandbox_privs_recording()) {
        const gid_t groups[] = {1007};
        if (setgroups(1, groups) != 0 || setgid(1000) != 0) {
            kavren_log(VOSS_LOG_ERROR, "kavren: cannot change group: %s\n", strerror(errno));
            return;
        }
    }
    if (sandbox_setuid(1000) != 0) {
        kavren_log(VOSS_LOG_ERROR, "kavren: cannot change user: %s\n", strerror(errno));
        return;
    }
    __user_cap_header_struct header{};
    // Version 1 of the interface takes one data block with 32 bits per set, which is enough for
    // kCaps.
    header.version = _LINUX_CAPABILITY_VERSION_1;
    __user_cap_data_struct data{};
    data.effective = kCaps;
    data.permitted = kCaps;
    if (sandbox_capset(&header, &data) != 0)
        kavren_log(VOSS_LOG_ERROR, "kavren: capset failed: %s\n", strerror(errno));
}

void usage()
{
    printf("Error & Exception Handler Task\n");
    printf("Usage: kavren  [-h] [-D yes/no] [-M yes/no] [-L loglevel] [-f logfile]Options:\n"
           "    -h        Print this message\n"
           "    -D\t\tEnable DIAG or not. By default, kavren will not enable Diag\n"
           "    -M\t\tDump 6M CP memory or not. By default, kavren will not dump 6M CP memory\n"
           "    -L        debug level (same as log level:0-7, default: 5) \n"
           "    -f        Specify a log file to log to\n");
    fflush(stdout);
}

}  // namespace

// Options are handled before KavrenInit, so the log file and the dump setting are in place when
// handling starts. The diag commands are registered before the diag client starts.
int main(int argc, char **argv)
{
    umask(0);
    drop_privileges();
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        if (a[0] != '-' && a[0] != '/')
            continue;
        const char o = a[1];
        // strchr also finds the terminating zero, so a bare "-" would match without the separate
        // test of o.
        if (strchr("hHuU?", o) && o && a[2] == 0) {
            usage();
            return 0;
        }
        if (!strchr("DMLlfF", o) || !o || a[2] != 0) {
            kavren_log(VOSS_LOG_ERROR, "Invalid argument %s.\n", a);
            return -1;
        }
        if (i + 1 >= argc) {
            kavren_log(VOSS_LOG_ERROR, "Not enough argument.\n");
            return -1;
        }
        // Every option that gets here takes a value; the extra increment keeps that value from
        // being read as an option.
        const char *value = argv[++i];
        if (o == 'M') {
            // Only the exact word "yes" enables it; any other value gives 0.
            gDumpHugeMemory = strcmp(value, "yes") == 0;
            kavren_log(VOSS_LOG_INFO, "gDumpHugeMemory: %d\n", gDumpHugeMemory);
        } else if (o == 'L' || o == 'l') {
            set_log_level(atoi(value));
        } else if (o == 'f' || o == 'F') {
            // umask is 0: the log's mode is given, not left to it.
            const int fd = sandbox_open(value, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
            FILE *f = fd >= 0 ? fdopen(fd, "a") : nullptr;
            if (fd >= 0 && !f)
                close(fd);
            if (!f) {
                kavren_log(VOSS_LOG_ERROR, "can't open logfile `%s'\n", value);
                return -1;
            }
            // Line buffering makes each line reach the file as it ends, so a killed process loses
            // little and the log can be followed live.
            setvbuf(f, nullptr, _IOLBF, 0);
            set_log_file(f);
        }
        // -D: the diag client starts in any case.
    }
    set_log_tag("KAVREN");
    set_process_tag();
    kavrenRegisterDiag();
    if (KavrenInit() != 0) {
        kavren_log(VOSS_LOG_ERROR, "Cannot initialize Error Handler\n");
        return -1;
    }
    kavren_log(VOSS_LOG_INFO, "KAVREN Task initialized\n");
    diag_client_init();
    kavren_log(VOSS_LOG_INFO, "diag_client_init complete\n");
    // Returning from main would end the process and the threads working in it.
    for (;;)
        sleep(86400);
}
