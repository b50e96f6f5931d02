// diag's commands on the shared text command port: tools start, stop and
// switch media, change the SD folder, dump the CP's diag ring and end diag.
#include "diag_core.h"

#include <cploader/cp_loader.h>
#include <diagmedia/cmdport.h>
#include <diagmedia/config.h>
#include <diagmedia/media.h>

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

const char kCmdPath[] = "/tmp/DIAG_CMD_SOCKET";

std::atomic<DiagSdFolderHook> g_folderHook{nullptr};

void defaultExit(int status) {
    sleep(3);
    fflush(nullptr);
    _exit(status);
}
std::atomic<DiagExitHook> g_exitHook{defaultExit};

void reply(int fd, const char *status, const char *extra) { diagCmdPortSendReply(fd, status, extra); }

int mediumOf(const char *arg) { return diagFindMedium(arg); }

// A folder is one name below the log path.
bool safeFolder(const char *name) { return !strchr(name, '/') && !strstr(name, ".."); }

int dumpCpRing(const char *arg) {
    char path[256];
    if (arg && *arg) {
        snprintf(path, sizeof path, "%s", arg);
    } else {
        const time_t now = time(nullptr);
        tm local{};
        localtime_r(&now, &local);
        char name[64];
        strftime(name, sizeof name, "/diagdump%Y%m%d%H%M%S.sdl", &local);
        snprintf(path, sizeof path, "%s%s", diagConfig.log_path, name);
    }
    return cp_dump_diag_ring(path);
}

void execute(int fd, const char *command, const char *arg) {
    if (!strcasecmp(command, "start") || !strcasecmp(command, "stop") || !strcasecmp(command, "switch")) {
        const int index = mediumOf(arg);
        if (index < 0) return reply(fd, "INVALID", nullptr);
        if (!strcasecmp(command, "start")) diagStartMedium(index);
        else if (!strcasecmp(command, "stop")) diagStopMedium(index);
        else diagSwitchMedium(index);
        return reply(fd, "SUCCESS", nullptr);
    }
    if (!strcasecmp(command, "folder")) {
        if (!safeFolder(arg)) {
            kavren_log(VOSS_LOG_ERROR, "folder name %s refused", arg);
            return reply(fd, "ERROR", nullptr);
        }
        DiagSdFolderHook hook = g_folderHook.load();
        return reply(fd, hook && hook(arg) == 0 ? "SUCCESS" : "ERROR", nullptr);
    }
    if (!strcasecmp(command, "dump")) return reply(fd, dumpCpRing(arg) < 0 ? "ERROR" : "SUCCESS", nullptr);
    if (!strcasecmp(command, "print")) {
        if (!strcasecmp(arg, "active")) {
            char list[128];
            const int count = diagListActiveMedia(list, sizeof list);
            return reply(fd, "SUCCESS", count ? list : nullptr);
        }
        if (!strcasecmp(arg, "status")) {
            diagPrintMediaStatus();
            return reply(fd, "SUCCESS", nullptr);
        }
        return reply(fd, "INVALID", nullptr);
    }
    if (!strcasecmp(command, "exit")) {
        diagStopAllMedia();
        reply(fd, "SUCCESS", nullptr);
        g_exitHook.load()(0);  // waits 3 s, then ends diag
        return;
    }
    reply(fd, "INVALID", nullptr);
}

}  // namespace

extern "C" {

void diagSetSdFolderHook(DiagSdFolderHook hook) { g_folderHook = hook; }
void diagSetExitHook(DiagExitHook hook) { g_exitHook = hook ? hook : defaultExit; }

void diagCmdPortExecute(int fd, const char *bytes, size_t length) { diagCmdPortRun(fd, bytes, length, execute); }

int diagCmdPortInit(void) {
    const DiagCmdPortSpec spec = {kCmdPath, execute};
    return diagCmdPortOpen(&spec);
}

}  // extern "C"
