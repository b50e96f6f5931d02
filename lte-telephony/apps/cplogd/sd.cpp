// cplogd's SD medium: diag's SD machine and vold client, with IML files
// ("IMLLog%03d/sdlog%03d.iml", the ring's blocks back to back, no header)
// and the IML device opened in ring mode while the card is mounted.
#include "cplogd.h"

#include <diagmedia/sd.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

utlStateMachine_T *g_machine = nullptr;
int g_fd = -1;
int32_t g_nextFile = 0;
uint32_t g_bytes = 0;
char g_folder[512] = "";
int g_active = 0;
bool g_firstStart = true;
int g_stopTimer = 0;

bool mounted() { return sdIsMountedAt(imlConfig.mount_path) != 0; }

int openSDFile() {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "openSDFile");
    // A count below 1 in the file still keeps one file at least.
    const int32_t files = imlConfig.max_log_num > 0 ? imlConfig.max_log_num : 1;
    if (g_nextFile >= files) g_nextFile = 0;
    char path[600];
    snprintf(path, sizeof path, "%s/sdlog%03d.iml", g_folder, static_cast<int>(g_nextFile));
    kavren_log(VOSS_LOG_INFO, "%s:open %s", "openSDFile", path);
    const int fd = sandbox_open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "open %s error:%s\n", path, strerror(errno));
        return -1;
    }
    g_fd = fd;
    ++g_nextFile;
    g_bytes = 0;
    return fd;
}

void closeSDFile() {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "closeSDFile");
    if (g_fd >= 0) close(g_fd);
    g_fd = -1;
}

void createFolder(bool next) {
    g_nextFile = 0;
    if (next) imlBumpFolderNumber();
    snprintf(g_folder, sizeof g_folder, "%s/IMLLog%03d", imlConfig.log_path, static_cast<int>(imlConfig.folder_num));
    if (sandbox_mkdir(g_folder, 0755) != 0 && errno != EEXIST)
        kavren_log(VOSS_LOG_ERROR, "failed to create folder %s: %s", g_folder, strerror(errno));
    if (g_fd >= 0) imlRotateFile();
}

// From the loop, after the ring reader that found no file has returned:
// stopping closes the IML device and unmaps the ring it was reading.
int stopCapture(int, void *) {
    g_stopTimer = 0;
    kavren_log(VOSS_LOG_ERROR, "SD capture stopped: no IML file can be opened");
    imlStopMedium(IML_MEDIUM_SD);
    return 0;
}

// ---- Machine -------------------------------------------------------------

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }

int onReset(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "SDResetEventHandler");
    return utlSetStateMachineState(m, SD_MACHINE_BOOT);
}

int onStart(utlStateMachine_T *m, uint32_t, void *) {
    if (mounted()) {
        g_firstStart = false;
        return utlSetStateMachineState(m, SD_MACHINE_MOUNTED);
    }
    if (g_firstStart) {
        g_firstStart = false;
        return utlSetStateMachineState(m, SD_MACHINE_MOUNTING);
    }
    return utlSetStateMachineState(m, SD_MACHINE_UNMOUNTED);
}

int onMountingRetry(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_INFO, "Looking for SD partition\n");
    if (mounted()) return utlStateMachineEvent(m, SD_EVENT_MOUNTED, 0, nullptr);
    return utlSetStateMachineState(m, SD_MACHINE_MOUNTING);
}

int onMountingGiveUp(utlStateMachine_T *m, uint32_t, void *) {
    return utlStateMachineEvent(m, mounted() ? SD_EVENT_MOUNTED : SD_EVENT_UNMOUNTED, 0, nullptr);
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
    g_active = 1;
    createFolder(imlConfig.auto_inc != 0);
    if (g_fd < 0) openSDFile();
    imlRaiseStart(0);
    return 0;
}

int exitMounted(utlStateMachine_T *, uint32_t) {
    g_active = 0;
    imlReset();
    closeSDFile();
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

}  // namespace

extern "C" {

utlStateMachine_T *imlSdMachine(void) { return g_machine; }

void imlInitSD(void) {
    if (g_machine) return;
    g_machine = utlOpenStateMachine("SD Machine", 0, kSdMachine, nullptr);
    utlSetSignalEventHandler(15, 3, onSigterm, nullptr);
    static const VoldTarget target = {imlConfig.mount_path, imlSdRaiseMounted, imlSdRaiseUnmounted};
    voldSetTarget(&target);
    kavren_log(VOSS_LOG_INFO, "SD machine :%p", static_cast<void *>(g_machine));
}

int imlSdSend(const void *data, uint32_t length) {
    if (g_fd < 1) return -1;
    const ssize_t r = diagWriteAll(g_fd, data, length, 20, 5);
    if (r <= 0) return -1;
    g_bytes += static_cast<uint32_t>(r);
    if (imlConfig.log_size > 0 && g_bytes >= static_cast<uint32_t>(imlConfig.log_size)) imlRotateFile();
    return static_cast<int>(r);
}

int imlSdStart(void) {
    if (!g_machine) return -1;
    voldConnect();
    return utlStateMachineEvent(g_machine, UTL_EVENT_START, 0, nullptr);
}

int imlSdStop(void) {
    if (!g_machine) return -1;
    voldDisconnect();
    return utlSetStateMachineState(g_machine, SD_MACHINE_BOOT);
}

int imlSdStatus(void) { return g_active; }

void imlSdRaiseMounted(void) {
    if (g_machine) utlStateMachineEvent(g_machine, SD_EVENT_MOUNTED, 0, nullptr);
}
void imlSdRaiseUnmounted(void) {
    if (g_machine) utlStateMachineEvent(g_machine, SD_EVENT_UNMOUNTED, 0, nullptr);
}

int imlRotateFile(void) {
    closeSDFile();
    if (openSDFile() >= 0) return 0;
    kavren_log(VOSS_LOG_ERROR, "couldn't open output file");
    // SD capture ends; cplogd and its command port go on.
    g_active = 0;
    if (!g_stopTimer) {
        const utlRelativeTime_T soon = {0, 1000};
        const int timer = utlStartTimer(&soon, 1, stopCapture, nullptr);
        g_stopTimer = timer > 0 ? timer : 0;
    }
    return -1;
}

}  // extern "C"
