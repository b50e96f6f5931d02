// The IML device: ring mode maps the kernel's ring and copies every block
// the CP finished to the media; DDR mode only holds the device open for
// writing. The IML machine owns the device, the DDR machine asks for DDR
// mode, and the speed timer reports what the media took.
#include "cplogd.h"

#include <devsim/devsim.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

utlStateMachine_T *g_machine = nullptr;
utlStateMachine_T *g_ddr = nullptr;
int g_fd = -1;
uint8_t *g_ring = nullptr;
int g_handler = 0;
int g_mode = 0;
int g_speedTimer = 0;
int g_resumeTimer = 0;
ImlRingCheck g_check = {0, 0, 0, 0};

uint32_t load(const uint8_t *ring, int offset, int order) {
    return __atomic_load_n(reinterpret_cast<const uint32_t *>(ring + offset), order);
}

// ---- The ring ------------------------------------------------------------

int drainNow();

int resume(int, void *) {
    g_resumeTimer = 0;
    drainNow();
    return 0;
}

// One full ring per pass; what is left goes on from the loop, so a busy
// ring never holds the loop thread for long.
int drainNow() {
    if (!g_ring) return 0;
    int more = 0;
    const int n = imlRingDrain(g_ring, imlSendToMedia, IML_MAX_BLOCKS, &g_check, &more);
    if (more && !g_resumeTimer && g_ring) {
        const utlRelativeTime_T soon = {0, 1000};
        const int timer = utlStartTimer(&soon, 1, resume, nullptr);
        g_resumeTimer = timer > 0 ? timer : 0;
    }
    return n;
}

// ---- The IML machine -------------------------------------------------------

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }

int onStart(utlStateMachine_T *m, uint32_t, void *value) {
    g_mode = static_cast<int>(reinterpret_cast<intptr_t>(value));
    return utlSetStateMachineState(m, IML_MACHINE_OPENED);
}

int onReset(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, IML_MACHINE_BOOT); }

int enterOpened(utlStateMachine_T *, uint32_t) {
    openIMLPort(g_mode);
    if (g_mode == 0) imlStartSpeedTimer();
    return 0;
}

int exitOpened(utlStateMachine_T *, uint32_t) {
    closeIMLPort();
    if (g_mode == 0) imlStopSpeedTimer();
    return 0;
}

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_START, "Start", onStart, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kOpenedEvents[] = {
    {UTL_EVENT_RESET, "Reset", onReset, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineState_T kImlMachine[] = {
    {IML_MACHINE_BOOT, "Boot", kBootEvents, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
    {IML_MACHINE_OPENED, "IML OPENED", kOpenedEvents, nullptr, nullptr, enterOpened, exitOpened, {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

// ---- The DDR machine -------------------------------------------------------

int ddrOnReset(utlStateMachine_T *m, uint32_t, void *) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "DDRResetEventHandler");
    return utlSetStateMachineState(m, IML_MACHINE_BOOT);
}

int ddrOnStart(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, DDR_MACHINE_CONNECTED); }

int ddrEnterConnected(utlStateMachine_T *, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "DDREnterConnectedStateHandler");
    imlRaiseStart(1);
    return 0;
}

int ddrLeaveConnected(utlStateMachine_T *, uint32_t) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "DDRLeaveConnectedStateHandler");
    imlReset();
    return 0;
}

const utlStateMachineEvent_T kDdrBootEvents[] = {
    {UTL_EVENT_RESET, "Reset", ddrOnReset, nullptr},
    {UTL_EVENT_START, "Start", ddrOnStart, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kDdrConnectedEvents[] = {
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineState_T kDdrMachine[] = {
    {IML_MACHINE_BOOT, "Boot", kDdrBootEvents, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
    {DDR_MACHINE_CONNECTED, "DDR Connected", kDdrConnectedEvents, nullptr, nullptr, ddrEnterConnected,
     ddrLeaveConnected, {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

}  // namespace

extern "C" {

int imlRingDrain(uint8_t *ring, int (*send)(const void *, uint32_t), int maxBlocks, ImlRingCheck *check, int *more) {
    int done = 0;
    if (more) *more = 0;
    if (!ring) return 0;
    for (;;) {
        const uint32_t count = load(ring, IML_HEADER_COUNT, __ATOMIC_RELAXED);
        uint32_t read = load(ring, IML_HEADER_READ, __ATOMIC_RELAXED);
        // The blocks up to the write index are complete once it is seen.
        const uint32_t write = load(ring, IML_HEADER_WRITE, __ATOMIC_ACQUIRE);
        if (count == 0 || count > IML_MAX_BLOCKS || read >= count || write >= count) {
            // Nothing is read from a header the mapping cannot hold; the
            // next doorbell looks again.
            if (check && (!check->loggedBad || check->loggedCount != count || check->loggedRead != read ||
                          check->loggedWrite != write)) {
                kavren_log(VOSS_LOG_ERROR, "iml ring header refused: block number %u, read %u, write %u", count,
                           read, write);
                *check = {count, read, write, 1};
            }
            return done;
        }
        if (check) check->loggedBad = 0;
        if (read == write) return done;
        if (done >= maxBlocks) {
            if (more) *more = 1;
            return done;
        }
        read = read + 1 == count ? 0 : read + 1;
        const uint8_t *block = ring + static_cast<size_t>(IML_BLOCK_SIZE) * (read + 1);
        // Consumed even when the media took less of it.
        if (!send || send(block, IML_BLOCK_SIZE) != IML_BLOCK_SIZE)
            kavren_log(VOSS_LOG_ERROR, "Data Send to Media error");
        __atomic_store_n(reinterpret_cast<uint32_t *>(ring + IML_HEADER_READ), read, __ATOMIC_RELEASE);
        ++done;
    }
}

utlStateMachine_T *imlMachine(void) { return g_machine; }
utlStateMachine_T *ddrMachine(void) { return g_ddr; }
int imlDeviceFd(void) { return g_fd; }
int imlSpeedTimer(void) { return g_speedTimer; }
const uint8_t *imlRing(void) { return g_ring; }

void InitIML(void) {
    if (!g_machine) g_machine = utlOpenStateMachine("Diag Machine", 0, kImlMachine, nullptr);
    kavren_log(VOSS_LOG_INFO, "Diag machine :%p", static_cast<void *>(g_machine));
}

int imlRaiseStart(int mode) {
    if (!g_machine) return -1;
    return utlStateMachineEvent(g_machine, UTL_EVENT_START, 0, reinterpret_cast<void *>(static_cast<intptr_t>(mode)));
}

int imlReset(void) { return g_machine ? utlSetStateMachineState(g_machine, IML_MACHINE_BOOT) : -1; }

int openIMLPort(int mode) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "openIMLPort");
    const int fd = devsim_open(imlConfig.diag_port, (mode == 0 ? O_RDWR : O_WRONLY) | O_CLOEXEC);
    if (fd < 0) {
        kavren_log(VOSS_LOG_ERROR, "open %s error %s\n", imlConfig.diag_port, strerror(errno));
        kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "openIMLPort");
        return fd;
    }
    g_fd = fd;
    if (mode == 0) {
        void *p = devsim_mmap(nullptr, IML_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            kavren_log(VOSS_LOG_ERROR, "mmap %s error %s\n", imlConfig.diag_port, strerror(errno));
        } else {
            g_ring = static_cast<uint8_t *>(p);
            g_check = {0, 0, 0, 0};
            kavren_log(VOSS_LOG_NOTICE, "iml ring head (%d): signature:%x, block number : %d, rang %p -> %p",
                       IML_BLOCK_SIZE, load(g_ring, IML_HEADER_SIGNATURE, __ATOMIC_RELAXED),
                       static_cast<int>(load(g_ring, IML_HEADER_COUNT, __ATOMIC_RELAXED)), p,
                       static_cast<void *>(g_ring + IML_MAP_SIZE));
            const int id = utlSetFdEventHandler(UTL_EVENT_TYPE_FD, 1, fd, imlRingOnReadable, nullptr);
            g_handler = id > 0 ? id : 0;
            // Blocks the CP finished while nobody read the ring come first.
            drainNow();
        }
    }
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "openIMLPort");
    return 0;
}

void closeIMLPort(void) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "closeIMLPort");
    if (g_handler > 0) utlDeleteEventHandler(g_handler);
    g_handler = 0;
    if (g_resumeTimer > 0) utlStopTimer(g_resumeTimer);
    g_resumeTimer = 0;
    if (g_ring) munmap(g_ring, IML_MAP_SIZE);
    g_ring = nullptr;
    if (g_fd >= 0) devsim_close(g_fd);
    g_fd = -1;
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "closeIMLPort");
}

int imlRingOnReadable(int fd, void *) {
    // A driver that rings faster than this reads gets the rest next turn.
    int bells = 0;
    while (bells < 4096 && devsim_doorbell_consume(fd)) ++bells;
    if (!bells) {
        // A simulated driver that went away reads as ready for ever.
        char b;
        if (recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
            kavren_log(VOSS_LOG_ERROR, "IML device %s closed by its driver", imlConfig.diag_port);
            if (g_handler > 0) utlDeleteEventHandler(g_handler);
            g_handler = 0;
            return 0;
        }
    }
    drainNow();
    return 0;
}

void imlStartSpeedTimer(void) {
    if (g_speedTimer > 0) return;
    const utlRelativeTime_T period = {5, 0};
    const int timer = utlStartTimer(&period, -1, imlReportSpeed, nullptr);
    g_speedTimer = timer > 0 ? timer : 0;
}

void imlStopSpeedTimer(void) {
    if (g_speedTimer > 0) utlStopTimer(g_speedTimer);
    g_speedTimer = 0;
}

int imlReportSpeed(int, void *) {
    for (int i = 1; i < IML_MEDIA_COUNT; ++i) {
        ImlMedium &m = imlMediaTable[i];
        if (!m.medium.started) continue;
        const uint32_t tx = __atomic_load_n(&m.medium.txBytes, __ATOMIC_RELAXED);
        kavren_log(VOSS_LOG_NOTICE, "~~~~~~~~~~ Media[%d], read speed %d bytes/s~~~~~\n", i,
                   static_cast<int>((tx - m.lastTxBytes) / 5));
        m.lastTxBytes = tx;
    }
    return 0;
}

void InitDDRMachine(void) {
    if (!g_ddr) g_ddr = utlOpenStateMachine("DDR Machine", 0, kDdrMachine, nullptr);
    kavren_log(VOSS_LOG_INFO, "DDR machine :%p", static_cast<void *>(g_ddr));
}

int ddrStart(void) { return g_ddr ? utlStateMachineEvent(g_ddr, UTL_EVENT_START, 0, nullptr) : -1; }
int ddrStop(void) { return g_ddr ? utlSetStateMachineState(g_ddr, IML_MACHINE_BOOT) : -1; }
int ddrStatus(void) { return g_ddr ? 1 : 0; }

}  // extern "C"
