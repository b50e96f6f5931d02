// The FS medium: boot-log files "fslogNNN.sdl" numbered by a counter that
// runs for the life of the process, up to the configured count of files.
#include <diagmedia/fs.h>

#include "media_internal.h"

#include <diag/diag_al.h>
#include <diagmedia/config.h>
#include <diagmedia/media.h>

#include <stdio.h>
#include <unistd.h>

#include <atomic>

namespace {

enum { kFsIndex = 5 };

utlStateMachine_T *g_machine = nullptr;
// Under the media-output lock: the file, its counter and byte count.
int g_fd = -1;
uint32_t g_counter = 0;
uint32_t g_bytes = 0;
std::atomic<int> g_active{0};
std::atomic<bool> g_stopQueued{false};

pthread_mutex_t *mediaLock() { return diagReportSenderLock(); }

int openFSFile() {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "openFSFile");
    char path[128];
    if (snprintf(path, sizeof path, "%s/fslog%03u.sdl", diagConfig.boot_log_path, g_counter) >=
        static_cast<int>(sizeof path)) {
        kavren_log(VOSS_LOG_ERROR, "open %s error:%s\n", diagConfig.boot_log_path, "path too long");
        return -1;
    }
    kavren_log(VOSS_LOG_INFO, "%s:open %s", "openFSFile", path);
    const int fd = diagmedia::openSdlFile(path, g_counter);
    if (fd < 0) return -1;
    ++g_counter;
    g_bytes = 0;
    g_fd = fd;
    return fd;
}

void closeFSFile() {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "closeFSFile");
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

// The writer that filled the last file holds the media-output lock; the
// medium stops on the loop thread.
int stopOnLoop(int, void *) {
    g_stopQueued = false;
    if (diagMediumIsStarted(kFsIndex)) diagStopMedium(kFsIndex);
    return 0;
}

void queueStop() {
    if (!g_stopQueued.exchange(true) && diagmedia::onLoop(stopOnLoop, nullptr) < 0) g_stopQueued = false;
}

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }
int toBoot(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, FS_MACHINE_BOOT); }
int toMounted(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, FS_MACHINE_MOUNTED); }

int enterMounted(utlStateMachine_T *m, uint32_t) {
    pthread_mutex_lock(mediaLock());
    const int fd = g_fd >= 0 ? g_fd : openFSFile();
    pthread_mutex_unlock(mediaLock());
    if (fd <= 0) return utlSetStateMachineState(m, FS_MACHINE_BOOT);
    g_active = 1;
    diagmedia::raiseSwitch();
    return 0;
}

int exitMounted(utlStateMachine_T *, uint32_t) {
    g_active = 0;
    diagmedia::raiseSwitch();
    pthread_mutex_lock(mediaLock());
    closeFSFile();
    pthread_mutex_unlock(mediaLock());
    return 0;
}

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_RESET, "Reset", toBoot, nullptr},
    {UTL_EVENT_START, "Start", toMounted, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kMountedEvents[] = {
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineState_T kFsMachine[] = {
    {FS_MACHINE_BOOT, "Boot", kBootEvents, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
    {FS_MACHINE_MOUNTED, "FS Mounted", kMountedEvents, nullptr, nullptr, enterMounted, exitMounted, {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

int startOnLoop(int, void *) {
    if (g_machine && diagMediumIsStarted(kFsIndex)) utlStateMachineEvent(g_machine, UTL_EVENT_START, 0, nullptr);
    return 0;
}

}  // namespace

extern "C" {

utlStateMachine_T *fsMachine(void) { return g_machine; }

void diagFsRegister(void) {
    DiagMedium &m = diagMediaTable[kFsIndex];
    m.init = InitFS;
    m.send = fsSend;
    m.start = fsStart;
    m.stop = fsStop;
    m.status = fsStatus;
}

void InitFS(void) {
    if (g_machine) return;
    if (diagmedia::makeFolder(diagConfig.boot_log_path) < 0) return;
    g_machine = utlOpenStateMachine("FS Machine", 0, kFsMachine, nullptr);
    kavren_log(VOSS_LOG_INFO, "FS machine :%p", static_cast<void *>(g_machine));
}

int fsSend(const void *data, uint32_t length) {
    if (g_fd < 1) return -1;
    const ssize_t r = diagWriteAll(g_fd, data, length, 10, 30);
    if (r > 0) g_bytes += static_cast<uint32_t>(r);
    if (r > 0 && diagConfig.boot_log_size > 0 && g_bytes >= static_cast<uint32_t>(diagConfig.boot_log_size)) {
        closeFSFile();
        // At or past the count (a restarted medium is past it after its
        // first file): the boot log is done.
        if (static_cast<int64_t>(g_counter) >= diagConfig.boot_max_log_num) {
            queueStop();
        } else if (openFSFile() < 0) {
            kavren_log(VOSS_LOG_ERROR, "couldn't open output file");
            queueStop();
        }
    }
    return static_cast<int>(r);
}

int fsStart(void) { return g_machine ? diagmedia::onLoop(startOnLoop, nullptr) : -1; }
int fsStop(void) { return g_machine ? utlSetStateMachineState(g_machine, FS_MACHINE_BOOT) : -1; }
int fsStatus(void) { return g_machine ? g_active.load() : 0; }

}  // extern "C"
