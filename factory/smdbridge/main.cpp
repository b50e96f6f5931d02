// smdbridge: start-up, privileges, the port and router threads, the RIL.
#include "smdbridge.h"

#include <platform/sandbox.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> g_log_level{0};
char g_buffer[smdbridge::kRouterBuffer];

void on_term(int)
{
    // Logged, not obeyed: the bridge runs until it is killed.
    if (g_log_level.load() > 0) {
        static const char kLine[] = "E/SMD: Term signal received\n";
        (void)!write(STDERR_FILENO, kLine, sizeof(kLine) - 1);
    }
}

void on_unit(char *buffer, size_t length, void *)
{
    smdbridge::handle_unit(buffer, length);
}

void router_thread()
{
    smdbridge::router().run(g_buffer, sizeof(g_buffer), on_unit, nullptr);
}

}  // namespace

int main()
{
    struct sigaction action {};
    action.sa_handler = on_term;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGQUIT, &action, nullptr);

    // CAP_DAC_OVERRIDE, CAP_NET_ADMIN, CAP_NET_RAW, CAP_SYS_ADMIN, CAP_SYS_BOOT.
    sandbox_prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    sandbox_setuid(1000);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_1, 0};
    __user_cap_data_struct caps{0x603002, 0x603002, 0};
    sandbox_capset(&header, &caps);
    g_log_level = smdbridge::read_log_level();

    const int port = smdbridge::smd_init();
    if (port < 0)
        return -1;
    smdbridge::start_port_reader(port);
    std::thread(router_thread).detach();
    if (!smdbridge::dr_smd_ril_init())
        smdbridge::log("Data Routerdr_smd_ril_init Failed \n");
    for (;;)
        pause();
}
