// factorycmd: start-up, privileges and the router loop.
#include "factorycmd.h"

#include <platform/sandbox.h>

#include <csignal>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

char g_buffer[factorycmd::kBufferSize];

void on_term(int)
{
    // Async-signal-safe: the log line written directly.
    if (factorycmd::log_level() > 0) {
        static const char kLine[] = "D/connfw: Term signal received\n";
        (void)!write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
    }
    _exit(0);
}

void on_unit(char *buffer, size_t length, void *)
{
    factorycmd::handle_unit(buffer, length);
}

}  // namespace

int main()
{
    struct sigaction action {};
    action.sa_handler = on_term;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);

    // CAP_DAC_OVERRIDE, CAP_NET_ADMIN, CAP_NET_RAW, CAP_SYS_ADMIN, CAP_SYS_BOOT.
    sandbox_prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    const int uid_result = sandbox_setuid(1000);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_1, 0};
    __user_cap_data_struct caps{0x603002, 0x603002, 0};
    const int cap_result = sandbox_capset(&header, &caps);

    factorycmd::set_log_level(factorycmd::read_log_level());
    if (uid_result != 0 || cap_result != 0)
        factorycmd::log("privilege switch failed: %s\n", strerror(errno));
    factorycmd::router().run(g_buffer, sizeof(g_buffer), on_unit, nullptr);
    return 0;
}
