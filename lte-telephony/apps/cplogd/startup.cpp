// cplogd's main: privileges, configuration, command port, the IML machine
// and the media, then the event loop.
#include "cplogd.h"

#include <platform/sandbox.h>

#include <errno.h>
#include <grp.h>
#include <linux/capability.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_NET_RAW.
const uint32_t kCaps = 0x200e;

void dropPrivileges() {
    if (InProduction_Mode() == 2) return;
    sandbox_prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    const gid_t groups[] = {1007};
    if ((!sandbox_privs_recording() && (setgroups(1, groups) != 0 || setgid(1000) != 0)) || sandbox_setuid(1000) != 0) {
        kavren_log(VOSS_LOG_ERROR, "cplogd: cannot change identity: %s", strerror(errno));
        return;
    }
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_1;
    header.pid = 0;
    __user_cap_data_struct data{};
    data.effective = kCaps;
    data.permitted = kCaps;
    data.inheritable = 0;
    if (sandbox_capset(&header, &data) != 0) kavren_log(VOSS_LOG_ERROR, "cplogd: capset failed: %s", strerror(errno));
}

}  // namespace

extern "C" int cplogdMain(void) {
    umask(0);
    dropPrivileges();
    set_log_tag("IML");
    imlLoadConfig();
    imlCommandPortOpen();
    InitIML();
    imlMediaInit();
    if (utlEventLoop(1) < 0) {
        printf("Event loop reports failure\n");
        fflush(stdout);
        return -1;
    }
    imlCommandPortClose();
    return 0;
}
