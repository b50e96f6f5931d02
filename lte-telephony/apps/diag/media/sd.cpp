// The SD medium: its machine over the card's mount state, the log folders
// with their MDB copies, and the rotating log files.
#include <diagmedia/sd.h>

#include "media_internal.h"

#include <cutils/properties.h>
#include <diag/diag_al.h>
#include <diagmedia/config.h>
#include <diagmedia/hooks.h>
#include <diagmedia/media.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace {

enum { kSdIndex = 2, kFsIndex = 5 };

utlStateMachine_T *g_machine = nullptr;
// The file, its number and byte count and the folder change under the
// media-output lock: the writing threads rotate, the loop thread mounts.
int g_fd = -1;
uint32_t g_nextFile = 0;
uint32_t g_bytes = 0;
char g_folder[512] = "";
std::atomic<int> g_inactive{1};
bool g_firstStart = true;

pthread_mutex_t *mediaLock() { return diagReportSenderLock(); }

// ---- Files -----------------------------------------------------------------

int openSDFile() {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "openSDFile");
    if (static_cast<int32_t>(g_nextFile) == diagConfig.max_log_num) g_nextFile = 0;
    char path[600];
    snprintf(path, sizeof path, "%s/sdlog%03u.sdl", g_folder, g_nextFile);
    kavren_log(VOSS_LOG_INFO, "%s:open %s", "openSDFile", path);
    const int fd = diagmedia::openSdlFile(path, g_nextFile);
    if (fd < 0) return -1;
    g_fd = fd;
    g_bytes = 0;
    ++g_nextFile;
    return fd;
}

void closeSDFile() {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "closeSDFile");
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

int copyFile(const char *destination, const char *source) {
    const int in = sandbox_open(source, O_RDONLY | O_CLOEXEC, 0);
    if (in < 0) {
        kavren_log(VOSS_LOG_ERROR, "********* DIAG over SD: failed to open src file %s:%s\n", source, strerror(errno));
        return -1;
    }
    struct stat st{};
    if (fstat(in, &st) != 0) {
        kavren_log(VOSS_LOG_ERROR, "********* DIAG over SD: failed to query src file %s:%s\n", source,
                   strerror(errno));
        close(in);
        return -1;
    }
    const int out = sandbox_open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        kavren_log(VOSS_LOG_ERROR, "********* DIAG over SD: failed to open dst file %s:%s\n", destination,
                   strerror(errno));
        close(in);
        return -1;
    }
    // One sendfile moves at most about 2 GiB: go on until the whole size.
    off_t done = 0;
    int result = 0;
    while (done < st.st_size) {
        const ssize_t n = sendfile(out, in, nullptr, static_cast<size_t>(st.st_size - done));
        if (n < 0) {
            kavren_log(VOSS_LOG_ERROR, "********* DIAG over SD: copy failed:%s\n", strerror(errno));
            result = -1;
            break;
        }
        if (n == 0) {
            kavren_log(VOSS_LOG_ERROR, "********* DIAG over SD: copy failed. %d out of %d bytes copied\n",
                       static_cast<int>(done), static_cast<int>(st.st_size));
            result = -1;
            break;
        }
        done += n;
    }
    close(in);
    close(out);
    return result;
}

void copyMdbFiles(const char *folder) {
    const char *root = getenv("NVM_ROOT_DIR");
    if (!root) {
        kavren_log(VOSS_LOG_ERROR, "********* DIAG over SD: cannot locate NVM directory");
        return;
    }
    static const struct {
        const char *source, *name, *format;
    } kFiles[] = {{"mdb/AP_MDB.zip", "AP_MDB.zip", ">> Copy AP MDB from %s to %s"},
                  {"mdb/CP_MDB.zip", "CP_MDB.zip", ">> Copy CP MDB from %s to %s"}};
    for (const auto &f : kFiles) {
        char source[512], destination[512];
        if (snprintf(source, sizeof source, "%s/%s", root, f.source) >= static_cast<int>(sizeof source) ||
            snprintf(destination, sizeof destination, "%s/%s", folder, f.name) >= static_cast<int>(sizeof destination))
            continue;
        kavren_log(VOSS_LOG_INFO, f.format, source, destination);
        copyFile(destination, source);
    }
}

// ---- Folders -----------------------------------------------------------------

int createFolder(const char *name, bool next) {
    char folder[512];
    bool numbered = false;
    if (name) {
        if (snprintf(folder, sizeof folder, "%s/%s", diagConfig.log_path, name) >= static_cast<int>(sizeof folder))
            return -1;
    } else {
        if (next && diagBumpFolderNumber() < 0) return -1;
        numbered = true;
        snprintf(folder, sizeof folder, "%s/%s%03d", diagConfig.log_path, diagConfig.folder_prefix,
                 diagConfig.folder_num);
    }
    pthread_mutex_lock(mediaLock());
    memcpy(g_folder, folder, sizeof folder);
    pthread_mutex_unlock(mediaLock());
    if (diagmedia::makeFolder(folder) < 0) return -1;
    copyMdbFiles(folder);
    pthread_mutex_lock(mediaLock());
    g_nextFile = 0;
    const bool open = g_fd >= 0;
    const int rotated = open ? sdRotateFile() : 0;
    pthread_mutex_unlock(mediaLock());
    if (open) return rotated;
    return numbered && next ? 0 : -1;
}

void takeBasebandPrefix() {
    char baseband[PROPERTY_VALUE_MAX] = "";
    char saved[PROPERTY_VALUE_MAX] = "";
    property_get("gsm.version.baseband", baseband, "");
    const char *version = nullptr;
    if (baseband[0]) {
        version = baseband;
        property_set("persist.sys.diag.cpver", baseband);
    } else if (property_get("persist.sys.diag.cpver", saved, "") > 0 && saved[0]) {
        version = saved;
    }
    if (version) snprintf(diagConfig.folder_prefix, sizeof diagConfig.folder_prefix, "%s_CPLog", version);
}

// ---- Machine ---------------------------------------------------------------

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }

int onReset(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "SDResetEventHandler");
    return utlSetStateMachineState(m, SD_MACHINE_BOOT);
}

int onStart(utlStateMachine_T *m, uint32_t, void *) {
    if (sdIsMounted()) {
        g_firstStart = false;
        return utlSetStateMachineState(m, SD_MACHINE_MOUNTED);
    }
    if (g_firstStart) {
        g_firstStart = false;
        if (diagConfig.boot_enable) diagStartMedium(kFsIndex);
        return utlSetStateMachineState(m, SD_MACHINE_MOUNTING);
    }
    return utlSetStateMachineState(m, SD_MACHINE_UNMOUNTED);
}

int onMountingRetry(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_INFO, "Looking for SD partition\n");
    if (sdIsMounted()) return utlStateMachineEvent(m, SD_EVENT_MOUNTED, 0, nullptr);
    return utlSetStateMachineState(m, SD_MACHINE_MOUNTING);
}

int onMountingGiveUp(utlStateMachine_T *m, uint32_t, void *) {
    if (sdIsMounted()) return utlStateMachineEvent(m, SD_EVENT_MOUNTED, 0, nullptr);
    kavren_log(VOSS_LOG_ERROR, "Failed to find SD partition");
    return utlStateMachineEvent(m, SD_EVENT_UNMOUNTED, 0, nullptr);
}

int toMounted(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, SD_MACHINE_MOUNTED); }
int toUnmounted(utlStateMachine_T *m, uint32_t, void *) {
    return utlSetStateMachineState(m, SD_MACHINE_UNMOUNTED);
}

int enterBoot(utlStateMachine_T *, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "SDEnterBootStateHandler");
    return 0;
}

int enterMounted(utlStateMachine_T *, uint32_t) {
    takeBasebandPrefix();
    createFolder(nullptr, diagConfig.auto_inc != 0);
    pthread_mutex_lock(mediaLock());
    g_nextFile = 0;  // each mount starts again at 000
    if (g_fd < 0) openSDFile();
    pthread_mutex_unlock(mediaLock());
    g_inactive = 0;
    diagmedia::raiseSwitch();
    if (diagMediumIsStarted(kFsIndex)) {
        diagStopMedium(kFsIndex);
        kavren_log(VOSS_LOG_INFO, "%lu bytes totally sent in FS",
                   static_cast<unsigned long>(diagMediumTxBytes(kFsIndex)));
    }
    return 0;
}

int exitMounted(utlStateMachine_T *, uint32_t) {
    g_inactive = 1;
    diagmedia::raiseSwitch();
    pthread_mutex_lock(mediaLock());
    closeSDFile();
    pthread_mutex_unlock(mediaLock());
    return 0;
}

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_RESET, "Reset", onReset, nullptr},
    {UTL_EVENT_START, "Start", onStart, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kMountingEvents[] = {
    {UTL_EVENT_RETRY, "Retry", onMountingRetry, nullptr},
    {UTL_EVENT_GIVE_UP, "Give-up", onMountingGiveUp, nullptr},
    {SD_EVENT_MOUNTED, "SD Mounted", toMounted, nullptr},
    {SD_EVENT_UNMOUNTED, "SD Unmounted", toUnmounted, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kMountedEvents[] = {
    {SD_EVENT_UNMOUNTED, "SD Unmounted", toUnmounted, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kUnmountedEvents[] = {
    {SD_EVENT_MOUNTED, "SD Mounted", toMounted, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlRelativeTime_T kMountingTimeout = {4, 0};
const uint32_t kMountingRetries = 3;
const utlStateMachineState_T kSdMachine[] = {
    {SD_MACHINE_BOOT, "Boot", kBootEvents, nullptr, nullptr, enterBoot, nullptr, {0, 0, 0, 0}},
    {SD_MACHINE_MOUNTING, "SD Mounting", kMountingEvents, &kMountingTimeout, &kMountingRetries, nullptr, nullptr,
     {0, 0, 0, 0}},
    {SD_MACHINE_MOUNTED, "SD Mounted", kMountedEvents, nullptr, nullptr, enterMounted, exitMounted, {0, 0, 0, 0}},
    {SD_MACHINE_UNMOUNTED, "SD UnMounted", kUnmountedEvents, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

int onSigterm(int, void *) {
    kavren_log(VOSS_LOG_NOTICE, "SIGTERM received in SD state machine");
    if (g_machine) utlSetStateMachineState(g_machine, SD_MACHINE_UNMOUNTED);
    return 0;
}

// "Start" arrives on the CP thread too (the first handshake confirm); the
// machine runs on the loop thread.
int startOnLoop(int, void *) {
    if (g_machine && diagMediumIsStarted(kSdIndex)) utlStateMachineEvent(g_machine, UTL_EVENT_START, 0, nullptr);
    return 0;
}

}  // namespace

extern "C" {

utlStateMachine_T *sdMachine(void) { return g_machine; }
const char *sdFolder(void) { return g_folder; }

void diagSdRegister(void) {
    DiagMedium &m = diagMediaTable[kSdIndex];
    m.init = InitSD;
    m.send = sdSend;
    m.start = sdStart;
    m.stop = sdStop;
    m.status = sdStatus;
}

void InitSD(void) {
    if (g_machine) return;
    g_machine = utlOpenStateMachine("SD Machine", 0, kSdMachine, nullptr);
    utlSetSignalEventHandler(15, 3, onSigterm, nullptr);
    kavren_log(VOSS_LOG_INFO, "SD machine :%p", static_cast<void *>(g_machine));
}

int sdSend(const void *data, uint32_t length) {
    if (g_fd < 1) return -1;
    const ssize_t r = diagWriteAll(g_fd, data, length, 10, 30);
    if (r > 0) {
        g_bytes += static_cast<uint32_t>(r);
        if (diagConfig.log_size > 0 && g_bytes >= static_cast<uint32_t>(diagConfig.log_size)) sdRotateFile();
    }
    return static_cast<int>(r);
}

int sdStart(void) {
    if (!g_machine) return -1;
    voldConnect();
    return diagmedia::onLoop(startOnLoop, nullptr);
}

int sdStop(void) {
    if (!g_machine) return -1;
    voldDisconnect();
    return utlSetStateMachineState(g_machine, SD_MACHINE_BOOT);
}

int sdStatus(void) { return 1 - g_inactive.load(); }

void sdRaiseMounted(void) {
    if (g_machine) utlStateMachineEvent(g_machine, SD_EVENT_MOUNTED, 0, nullptr);
}
void sdRaiseUnmounted(void) {
    if (g_machine) utlStateMachineEvent(g_machine, SD_EVENT_UNMOUNTED, 0, nullptr);
}

int sdRotateFile(void) {
    closeSDFile();
    if (openSDFile() < 0) {
        kavren_log(VOSS_LOG_ERROR, "couldn't open output file");
        return -1;
    }
    return 0;
}

int sdIsMounted(void) { return sdIsMountedAt(diagConfig.mount_path); }

int sdIsMountedAt(const char *mountPath) {
    FILE *f = sandbox_fopen("/proc/mounts", "r");
    if (!f) {
        kavren_log(VOSS_LOG_ERROR, "*****DIAG over SD: mount query failed!\n");
        return 0;
    }
    char line[256];
    int found = 0;
    while (!found && fgets(line, sizeof line, f))
        if (sdMountLineMatches(line, mountPath)) found = 1;
    fclose(f);
    if (found) kavren_log(VOSS_LOG_INFO, "*****DIAG over SD:%s has been found!\n", mountPath);
    return found;
}

int diagChangeSdFolder(const char *name) {
    if (!diagMediumIsStarted(kSdIndex)) {
        kavren_log(VOSS_LOG_INFO, "SD mode not active, ignore");
        return -1;
    }
    if (name && *name) {
        if (strcmp(name, diagConfig.folder_prefix) == 0) return -1;
        // One folder below the log directory, never a path out of it.
        if (strchr(name, '/') || strcmp(name, "..") == 0 || strcmp(name, ".") == 0) {
            kavren_log(VOSS_LOG_ERROR, "folder name %s refused", name);
            return -1;
        }
        return createFolder(name, false);
    }
    return createFolder(nullptr, true);
}

}  // extern "C"
