// mirabex, the AT router: options, identity, then the channel engine,
// the DIP table and the socket servers.
#include "at_server.h"
#include "atchannel.h"
#include "dip.h"

#include <platform/sandbox.h>
#include <voss/voss.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// DAC_OVERRIDE, DAC_READ_SEARCH, FOWNER, NET_ADMIN, NET_RAW, SYS_BOOT,
// SYS_NICE, SYS_TIME.
constexpr uint32_t kCaps = 0x02C0300E;

void dropPrivileges()
{
    if (InProduction_Mode() == 2)
        return;
    sandbox_prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
    const gid_t groups[] = {1007};
    if ((!sandbox_privs_recording() && (setgroups(1, groups) != 0 || setgid(1000) != 0)) || sandbox_setuid(1000) != 0) {
        kavren_log(VOSS_LOG_ERROR, "mirabex: cannot change identity: %s", strerror(errno));
        return;
    }
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_1;
    header.pid = 0;
    __user_cap_data_struct data{};
    data.effective = kCaps;
    data.permitted = kCaps;
    data.inheritable = 0;
    if (sandbox_capset(&header, &data) != 0)
        kavren_log(VOSS_LOG_ERROR, "mirabex: capset failed: %s", strerror(errno));
}

void usage()
{
    std::printf("At router daemon\n"
                "Usage: mirabex  [-h] [-L loglevel] [-f logfile]\n"
                "Options:\n"
                "    -h\t\t Print this message\n"
                "    -L\t\t debug level (same as log level:0-7, default: 5) \n"
                "    -f\t\t Specify a log file to log to\n"
                "    -m\t\t other than default sim\n");
    std::fflush(stdout);
}

[[noreturn]] void not_enough()
{
    std::printf("Not enough argument.\n");
    std::fflush(stdout);
    exit(-1);
}

// The options; returns second-SIM mode.
bool parse_options(int argc, char **argv)
{
    bool secondSim = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-' && arg[0] != '/')
            continue;
        switch (arg[1]) {
        case '?':
        case 'h':
        case 'H':
        case 'u':
        case 'U':
            usage();
            exit(0);
        case 'f':
        case 'F': {
            if (i + 1 >= argc)
                not_enough();
            const char *name = argv[++i];
            // The log holds AT traffic: readable by its owner and group only.
            const int fd = std::strlen(name) > 254
                               ? -1
                               : sandbox_open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
            FILE *file = fd < 0 ? nullptr : fdopen(fd, "w");
            if (!file) {
                std::printf("can't open logfile `%s'\n", name);
                std::fflush(stdout);
                exit(-1);
            }
            set_log_file(file);
            break;
        }
        case 'l':
        case 'L':
            if (i + 1 >= argc)
                not_enough();
            set_log_level(atoi(argv[++i]));
            break;
        case 'm':
        case 'M':
            secondSim = true;
            break;
        default:
            kavren_log(VOSS_LOG_NOTICE, "Invalid argument %s.\n", arg + 1);
            exit(-1);
        }
    }
    return secondSim;
}

}  // namespace

int main(int argc, char **argv)
{
    umask(0);
    dropPrivileges();
    const bool secondSim = parse_options(argc, argv);
    set_log_tag(secondSim ? "MIRABEX2" : "MIRABEX");
    mirabex::at_select_channel_table(secondSim);
    mirabex::at_channels_init();
    mirabex::at_create_queues();
    mirabex::init_dip_config();
    mirabex::at_start_main_loop();
    mirabex::startAtServers(secondSim);
    kavren_log(VOSS_LOG_NOTICE, "mirabex initialized\n");
    for (;;)
        sleep(86400);
}
