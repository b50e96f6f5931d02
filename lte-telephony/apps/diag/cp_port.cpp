// The CP diag port: opening it, the receive thread that relays CP reports
// to the media, handshake, state and time messages, and the Diag Machine.
#include "diag_core.h"

#include <cploader/cp_loader.h>
#include <devsim/devsim.h>
#include <diag/diag_al.h>
#include <diagmedia/config.h>
#include <diagmedia/media.h>
#include <platform/sandbox.h>

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

int g_port = -1;
uint32_t g_readSize = DIAG_RX_BUFFER_SIZE;
uint8_t *g_rxBuffer = nullptr;
DiagPacketBoundary g_cpTracker;
uint32_t g_traceDbId = 0;
std::atomic<uint32_t> g_cpVersion{0};
bool g_firstConfirm = true;

// The live CP filter: the flag is read without the mutex.
std::atomic<int> g_filterLoaded{0};
std::mutex g_filterLock;
CpTraceFilter g_filter;

struct Stats {
    uint32_t packets = 0;
    uint32_t lastPackets = 0;
    uint64_t bytes = 0;
    time_t windowStart = 0;
} g_stats;

std::atomic<uint32_t> g_requested{DIAG_STATE_NONE};
std::atomic<uint32_t> g_current{0};
utlStateMachine_T *g_machine = nullptr;

std::atomic<DiagSdRotateHook> g_sdRotate{nullptr};
bool g_rotatePending = false;  // receive thread only

pthread_mutex_t *mediaLock() { return diagReportSenderLock(); }

uint32_t le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void rotateSd() {
    if (DiagSdRotateHook hook = g_sdRotate.load()) hook();
}

// ---- Diag Machine ------------------------------------------------------

void beginSwitch(utlStateMachine_T *m) {
    const uint32_t required = static_cast<uint32_t>(diagRequiredCpState());
    if (required == g_current.load()) return;
    g_requested = required;
    g_current = DIAG_STATE_NONE;
    utlSetStateMachineState(m, DIAG_MACHINE_SWITCHING);
}

int ignoreEvent(utlStateMachine_T *, uint32_t, void *) { return 0; }
int onReset(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, DIAG_MACHINE_BOOT); }
int onStart(utlStateMachine_T *m, uint32_t, void *) { return utlSetStateMachineState(m, DIAG_MACHINE_HANDSHAKE); }
int onHandshakeRetry(utlStateMachine_T *m, uint32_t, void *) {
    return utlSetStateMachineState(m, DIAG_MACHINE_HANDSHAKE);
}
int onBeginSwitch(utlStateMachine_T *m, uint32_t, void *) {
    beginSwitch(m);
    return 0;
}
int onSwitchRetry(utlStateMachine_T *m, uint32_t, void *) {
    return utlSetStateMachineState(m, DIAG_MACHINE_SWITCHING);
}
int onSwitchGiveUp(utlStateMachine_T *m, uint32_t, void *) {
    g_requested = DIAG_STATE_NONE;
    return utlSetStateMachineState(m, DIAG_MACHINE_SWITCHED);
}
int onSwitchedAck(utlStateMachine_T *m, uint32_t, void *value) {
    const uint32_t s = value ? *static_cast<const uint32_t *>(value) : 0;
    const uint32_t requested = g_requested.load();
    if (requested == DIAG_STATE_NONE) {
        kavren_log(VOSS_LOG_ERROR, "DIAG_STATE_CONFIRM: unexpected confirm received: %d\n", static_cast<int>(s));
        return 0;
    }
    if (s != requested) {
        kavren_log(VOSS_LOG_INFO, "DIAG_STATE_CONFIRM: expected %d, recv %d\n", static_cast<int>(requested),
                   static_cast<int>(s));
        return 0;
    }
    kavren_log(VOSS_LOG_INFO, "DIAG_STATE_CONFIRM: state %d received\n", static_cast<int>(s));
    g_current = requested;
    g_requested = DIAG_STATE_NONE;
    return utlSetStateMachineState(m, DIAG_MACHINE_SWITCHED);
}

int enterBoot(utlStateMachine_T *, uint32_t) {
    g_current = 0;
    g_requested = DIAG_STATE_NONE;
    return 0;
}
int enterHandshake(utlStateMachine_T *, uint32_t) { return diagSendHandshakeRequest(); }
int enterSwitching(utlStateMachine_T *, uint32_t) { return diagSendStateRequest(g_requested.load()); }

const utlStateMachineEvent_T kBootEvents[] = {
    {UTL_EVENT_RESET, "Reset", onReset, nullptr},
    {UTL_EVENT_START, "Start", onStart, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kHandshakeEvents[] = {
    {UTL_EVENT_RETRY, "Retry", onHandshakeRetry, nullptr},
    {DIAG_EVENT_HANDSHAKE_ACK, "CP handshake ACK", onBeginSwitch, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlStateMachineEvent_T kSwitchingEvents[] = {
    {UTL_EVENT_RETRY, "Retry", onSwitchRetry, nullptr},
    {UTL_EVENT_GIVE_UP, "Give-up", onSwitchGiveUp, nullptr},
    {DIAG_EVENT_BEGIN_SWITCH, "Begin to switch state", onBeginSwitch, nullptr},
    {DIAG_EVENT_SWITCHED_ACK, "CP switched ACK", onSwitchedAck, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
// A confirm after the machine gave up is logged as unexpected.
const utlStateMachineEvent_T kSwitchedEvents[] = {
    {DIAG_EVENT_BEGIN_SWITCH, "Begin to switch state", onBeginSwitch, nullptr},
    {DIAG_EVENT_SWITCHED_ACK, "CP switched ACK", onSwitchedAck, nullptr},
    {UTL_EVENT_DEFAULT, "Default", ignoreEvent, nullptr},
    {0, nullptr, nullptr, nullptr},
};
const utlRelativeTime_T kHandshakePeriod = {2, 0};
const utlRelativeTime_T kSwitchPeriod = {1, 0};
const uint32_t kHandshakeRetries = 999;
const uint32_t kSwitchRetries = 2;
const utlStateMachineState_T kDiagMachine[] = {
    {DIAG_MACHINE_BOOT, "Boot", kBootEvents, nullptr, nullptr, enterBoot, nullptr, {0, 0, 0, 0}},
    {DIAG_MACHINE_HANDSHAKE, "DIAG Handshake", kHandshakeEvents, &kHandshakePeriod, &kHandshakeRetries,
     enterHandshake, nullptr, {0, 0, 0, 0}},
    {DIAG_MACHINE_SWITCHING, "DIAG State Switching", kSwitchingEvents, &kSwitchPeriod, &kSwitchRetries,
     enterSwitching, nullptr, {0, 0, 0, 0}},
    {DIAG_MACHINE_SWITCHED, "DIAG State Switched", kSwitchedEvents, nullptr, nullptr, nullptr, nullptr,
     {0, 0, 0, 0}},
    {0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
};

// ---- Receive path ---------------------------------------------------------

// Exclusion mask of the packet starting at p (n bytes of it here): 16
// keeps it off the UART medium.
int chooseMask(const uint8_t *p, uint32_t n) {
    if (n < sizeof(DiagReportPacket)) return 0;
    const uint16_t source = le16(p + 4);
    const uint16_t secondId = le16(p + 10);
    std::lock_guard<std::mutex> hold(g_filterLock);
    if (source == 5 && g_filter.withholdKind5) return 16;
    if (source == 0 && (g_filter.withholdTraces || (g_filter.useIdBitmap && cpTraceFilterBit(&g_filter, secondId))))
        return 16;
    return 0;
}

void releaseAtBoundary() {
    if (g_rotatePending) {
        // A changed CP version seen inside a packet: the file changes
        // between packets, while the lock is still ours.
        g_rotatePending = false;
        rotateSd();
    }
    pthread_mutex_unlock(mediaLock());
}

void finishStats(uint32_t bytesRead) {
    if (!g_stats.windowStart) g_stats.windowStart = time(nullptr);
    g_stats.bytes += bytesRead;
}

void reportStats() {
    if (g_stats.packets - g_stats.lastPackets < 10000) return;
    const time_t now = time(nullptr);
    kavren_log(VOSS_LOG_INFO, "diag_count:%u last_count:%u, interval %ds, %u bytes\n", g_stats.packets,
               g_stats.lastPackets, static_cast<int>(now - g_stats.windowStart),
               static_cast<unsigned>(g_stats.bytes));
    diagLogRtc();
    g_stats.lastPackets = g_stats.packets;
    g_stats.windowStart = now;
    g_stats.bytes = 0;
}

void handleData(const uint8_t *data, size_t length) {
    const CpDiagPortHeader *h = reinterpret_cast<const CpDiagPortHeader *>(data);
    const int c = static_cast<int>(length) - static_cast<int>(sizeof(CpDiagPortHeader));
    if (c < 1) {
        kavren_log(VOSS_LOG_ERROR, "Invalid packet length: %d", c);
        if (!g_cpTracker.atBoundary) {
            diagBoundaryReset(&g_cpTracker);
            releaseAtBoundary();
        }
        diagBoundaryReset(&g_cpTracker);
        return;
    }
    if (g_cpTracker.atBoundary) {
        if (h->fragment) {
            kavren_log(VOSS_LOG_ERROR, "Invalid fragmented packet received");
            return;
        }
        diagMediaLockYield();
        pthread_mutex_lock(mediaLock());
    }
    const uint8_t *p = data + sizeof(CpDiagPortHeader);
    uint32_t left = static_cast<uint32_t>(c);
    const int filtered = g_filterLoaded.load();
    while (left > 0) {
        if (g_cpTracker.atBoundary) g_cpTracker.mediaMask = filtered ? chooseMask(p, left) : 0;
        const int mask = g_cpTracker.mediaMask;
        const int r = diagBoundaryStep(&g_cpTracker, p, left);
        const bool drop = g_cpTracker.seen >= 4 && g_cpTracker.length < DIAG_HEADER_SIZE;
        if (r < 0) {
            if (!drop) diagSendToMediaMasked(p, left, mask);
            break;
        }
        if (static_cast<uint32_t>(r) == left) {
            kavren_log(VOSS_LOG_ERROR, "Illegal packet received");
            diagBoundaryReset(&g_cpTracker);
            break;
        }
        const uint32_t part = left - static_cast<uint32_t>(r);
        if (!drop) diagSendToMediaMasked(p, part, mask);
        diagBoundaryReset(&g_cpTracker);
        ++g_stats.packets;
        p += part;
        left = static_cast<uint32_t>(r);
        if (left > 0) {
            // Between packets a waiting client or report goes first.
            releaseAtBoundary();
            diagMediaLockYield();
            pthread_mutex_lock(mediaLock());
        }
    }
    finishStats(static_cast<uint32_t>(length));
    if (g_cpTracker.atBoundary) {
        releaseAtBoundary();
        reportStats();
    }
}

void *receiveTask(void *) {
    pthread_setname_np(pthread_self(), "diagCPRx");
    for (;;) {
        const ssize_t n = read(g_port, g_rxBuffer, g_readSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            kavren_log(VOSS_LOG_ERROR, "%s: %s", "diagRcvDataFromCPTask", strerror(errno));
            usleep(100 * 1000);  // a port gone bad must not spin the CPU
            continue;
        }
        if (n == 0) {
            usleep(100 * 1000);
            continue;
        }
        diagCpHandleMessage(g_rxBuffer, static_cast<size_t>(n));
    }
    return nullptr;
}

void loadDefaultFilter() {
    const int fd = sandbox_open("/NVM/default_filter", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        kavren_log(VOSS_LOG_DEBUG, "default filter not found");
        return;
    }
    {
        std::lock_guard<std::mutex> hold(g_filterLock);
        size_t got = 0;
        bool failed = false;
        while (got < sizeof g_filter) {
            const ssize_t n = read(fd, reinterpret_cast<uint8_t *>(&g_filter) + got, sizeof g_filter - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                kavren_log(VOSS_LOG_ERROR, "failed to read filter:%s", strerror(errno));
                failed = true;
                break;
            }
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        if (!failed) {
            if (got == sizeof g_filter) {
                g_filterLoaded = 1;
                kavren_log(VOSS_LOG_INFO, "default filter loaded");
            } else {
                g_filterLoaded = 0;
                kavren_log(VOSS_LOG_ERROR, "default filter incomplete");
            }
        }
    }
    close(fd);
}

int configurePort(int fd) {
    if (fcntl(fd, F_SETFL, 0) != 0) kavren_log(VOSS_LOG_ERROR, "set_termio() - fcntl failed [%s]", strerror(errno));
    devsim_tcflush(fd, TCIFLUSH);
    termios t{};
    devsim_tcgetattr(fd, &t);
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = B115200 | CS8 | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return devsim_tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

extern "C" {

void diagSetSdRotateHook(DiagSdRotateHook hook) { g_sdRotate = hook; }

void diagLiveFilterSet(const CpTraceFilter *filter) {
    std::lock_guard<std::mutex> hold(g_filterLock);
    memcpy(&g_filter, filter, sizeof g_filter);
    g_filterLoaded = 1;
}

void diagLiveFilterOff(void) {
    std::lock_guard<std::mutex> hold(g_filterLock);
    g_filterLoaded = 0;
}

int diagLiveFilterName(char name[36]) {
    std::lock_guard<std::mutex> hold(g_filterLock);
    if (!g_filterLoaded) return 0;
    memcpy(name, g_filter.name, sizeof g_filter.name);
    return 1;
}

// The CP stream would take the lock again the moment it let go of it, and
// a client whose datagrams wait too long loses them; so the CP thread lets
// a waiting client packet go first.
static std::atomic<int> g_clientWaiting{0};

void diagMediaLockFor(pthread_mutex_t *lock) {
    ++g_clientWaiting;
    pthread_mutex_lock(lock);
    --g_clientWaiting;
}

void diagMediaLockWant(int delta) { g_clientWaiting += delta; }

void diagMediaLockYield(void) {
    // At most 20 ms, so a waiter that never takes the lock stalls nothing.
    for (int i = 0; i < 400 && g_clientWaiting.load(); ++i) usleep(50);
}
utlStateMachine_T *diagMachine(void) { return g_machine; }
uint32_t diagCpVersion(void) { return g_cpVersion.load(); }
uint32_t diagCpCurrentState(void) { return g_current.load(); }
uint32_t diagCpRequestedState(void) { return g_requested.load(); }

int diagSendToCP(uint32_t type, const void *payload, uint32_t length) {
    if (g_port < 0 || length > 0xFFFF) return -1;
    uint8_t *message = static_cast<uint8_t *>(malloc(sizeof(CpDiagPortHeader) + length));
    if (!message) return -1;
    CpDiagPortHeader h{0, static_cast<uint16_t>(length), type};
    memcpy(message, &h, sizeof h);
    if (length) memcpy(message + sizeof h, payload, length);
    const int r = static_cast<int>(diagWriteAll(g_port, message, sizeof h + length, 10, 30));
    free(message);
    return r;
}

int diagSendHandshakeRequest(void) {
    kavren_log(VOSS_LOG_INFO, ">>> DIAG_HANDSHAKE_REQUEST\n");
    const uint32_t id = g_traceDbId;
    return diagSendToCP(DIAG_HANDSHAKE_REQUEST, &id, sizeof id);
}

int diagSendStateRequest(uint32_t state) {
    kavren_log(VOSS_LOG_INFO, ">>> send state request: %d\n", static_cast<int>(state));
    return diagSendToCP(DIAG_STATE_REQUEST, &state, sizeof state);
}

int diagSendTime(uint32_t type) {
    timeval tv{};
    if (gettimeofday(&tv, nullptr) != 0) {
        kavren_log(VOSS_LOG_ERROR, "Cannot retrieve current time: %s\n", strerror(errno));
        return -1;
    }
    tm local{};
    const time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    DiagTimePayload t{};
    t.microseconds = static_cast<uint32_t>(tv.tv_usec);
    const int32_t fields[10] = {local.tm_sec,  local.tm_min,  local.tm_hour,  local.tm_mday,
                                local.tm_mon,  local.tm_year, local.tm_wday,  local.tm_yday,
                                local.tm_isdst, static_cast<int32_t>(local.tm_gmtoff)};
    memcpy(t.tm, fields, sizeof fields);
    kavren_log(VOSS_LOG_INFO, "Time indication %d/%d/%d, %d:%d:%d.%d", local.tm_year + 1900, local.tm_mon + 1,
               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec));
    return diagSendToCP(type, &t, sizeof t);
}

int diagLoadCpMdb(void) {
    const char *root = getenv("NVM_ROOT_DIR");
    if (!root) return -1;
    char path[512];
    snprintf(path, sizeof path, "%s/%s", root, "mdb/CP_MDB.zip");
    return cp_load_mdb_image(path) < 0 ? -1 : 0;
}

int diagOnHandshakeConfirm(int versionChanged) {
    if (!g_machine) return -1;
    if (g_firstConfirm) {
        g_firstConfirm = false;
        diagStartLocalMedia();
    } else if (versionChanged && diagMediumIsStarted(2)) {
        if (!g_cpTracker.atBoundary) {
            // The receive thread itself holds the lock inside a packet.
            g_rotatePending = true;
        } else {
            pthread_mutex_lock(mediaLock());
            rotateSd();
            pthread_mutex_unlock(mediaLock());
        }
    }
    return diagMachineRaise(DIAG_EVENT_HANDSHAKE_ACK, nullptr);
}

void diagLogRtc(void) {
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    strftime(text, sizeof text, "The RTC Value is %Y/%m/%d, %H:%M:%S", &utc);
    kavren_log(VOSS_LOG_INFO, "%s", text);
    static const DiagTraceParam kParams[] = {{9, 0}};  // the text with its NUL
    DiagTraceDescriptor d = {2, 1, 1, kParams};
    if (diagTraceGate(&d) == 1) diagPrintf_Extend(diagTraceCurrent, "%s", text);
}

void diagCpHandleMessage(const uint8_t *data, size_t length) {
    if (length < sizeof(CpDiagPortHeader)) {
        kavren_log(VOSS_LOG_ERROR, "Invalid MsgType: short message of %u bytes", static_cast<unsigned>(length));
        return;
    }
    CpDiagPortHeader h;
    memcpy(&h, data, sizeof h);
    if (h.payloadLength == 0) {
        kavren_log(VOSS_LOG_ERROR, "Meet Zero packet len !!!\n");
        return;
    }
    const uint8_t *payload = data + sizeof h;
    const size_t have = length - sizeof h;
    switch (h.type) {
    case CP_DIAG_DATA:
        handleData(data, length);
        break;
    case DIAG_HANDSHAKE_CONFIRM:
        if (h.payloadLength == 4 && have >= 4) {
            const uint32_t version = le32(payload);
            const bool changed = version != g_cpVersion.load();
            g_cpVersion = version;
            if (diagOnHandshakeConfirm(changed) < 0) {
                kavren_log(VOSS_LOG_ERROR, "DIAG_HANDSHAKE_CONFIRM: failed to handle");
            } else {
                diagSendTime(DIAG_TIME_INDICATION);
                kavren_log(VOSS_LOG_INFO, "DIAG_HANDSHAKE_CONFIRM: CP version 0x%x\n", version);
            }
        } else {
            kavren_log(VOSS_LOG_ERROR, "DIAG_HANDSHAKE_CONFIRM: Invalid packet len %d\n", h.payloadLength);
        }
        break;
    case DIAG_STATE_CONFIRM:
        if (h.payloadLength == 4 && have >= 4) {
            uint32_t state = le32(payload);
            diagMachineRaise(DIAG_EVENT_SWITCHED_ACK, &state);
        } else {
            kavren_log(VOSS_LOG_ERROR, "DIAG_STATE_CONFIRM: Invalid packet len %d\n", h.payloadLength);
        }
        break;
    case DIAG_TIME_SYNC_REQUEST:
        kavren_log(VOSS_LOG_INFO, "received time sync request!\n");
        diagSendTime(DIAG_TIME_SYNC_CONFIRM);
        break;
    case CplinkLinkup:
        kavren_log(VOSS_LOG_INFO, "received CplinkLinkup!\n");
        diagLoadCpMdb();
        diagMachineRaise(UTL_EVENT_START, nullptr);
        break;
    case CplinkLinkdown:
        kavren_log(VOSS_LOG_INFO, "received CplinkLinkdown!\n");
        if (!g_cpTracker.atBoundary) {
            kavren_log(VOSS_LOG_INFO, "CplinkLinkdown!,But already in INSIDE_PACKET, Dispose\n");
            diagBoundaryReset(&g_cpTracker);
            releaseAtBoundary();
        }
        diagBoundaryReset(&g_cpTracker);
        if (g_machine) utlSetStateMachineState(g_machine, DIAG_MACHINE_BOOT);
        break;
    default:
        kavren_log(VOSS_LOG_ERROR, "Invalid MsgType: %u", h.type);
        break;
    }
}

int diagMachineRaise(uint32_t event, void *value) {
    if (!g_machine) return -1;
    return utlStateMachineEvent(g_machine, event, 0, value);
}

int InitDiagMachine(void) {
    if (g_machine) return 0;
    g_machine = utlOpenStateMachine("Diag Machine", 0, kDiagMachine, nullptr);
    kavren_log(VOSS_LOG_INFO, "Diag machine :%p", static_cast<void *>(g_machine));
    if (!g_machine) return -1;
    return diagMachineRaise(UTL_EVENT_START, nullptr);
}

int diagCpAttach(int fd) {
    g_traceDbId = diagTraceDatabaseId();
    const int32_t cache = diagConfig.cache_size;
    g_readSize = cache > 0 && cache < DIAG_RX_BUFFER_SIZE ? static_cast<uint32_t>(cache)
                                                         : static_cast<uint32_t>(DIAG_RX_BUFFER_SIZE);
    if (g_readSize < sizeof(CpDiagPortHeader) + 1) g_readSize = static_cast<uint32_t>(DIAG_RX_BUFFER_SIZE);
    g_port = fd;
    diagBoundaryReset(&g_cpTracker);
    if (!g_rxBuffer) g_rxBuffer = static_cast<uint8_t *>(malloc(DIAG_RX_BUFFER_SIZE));
    kavren_log(VOSS_LOG_DEBUG, "Malloc buffer:%p, %p\n", static_cast<void *>(&g_cpTracker),
               static_cast<void *>(g_rxBuffer));
    g_cpVersion = 0;
    loadDefaultFilter();
    return g_rxBuffer ? 0 : -1;
}

int InitDiag(void) {
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "InitDiag");
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "openDiagPort");
    const char *path = diagConfig.diag_port[0] ? diagConfig.diag_port : "/dev/cplinkdev4";
    int fd;
    while ((fd = devsim_open(path, O_RDWR | O_NOCTTY)) < 0) {
        kavren_log(VOSS_LOG_DEBUG, "open %s error:%s\n", path, strerror(errno));
        sleep(2);
    }
    configurePort(fd);
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "openDiagPort");
    if (diagCpAttach(fd) != 0) return -1;
    diagLoadCpMdb();
    pthread_t thread;
    if (pthread_create(&thread, nullptr, receiveTask, nullptr) != 0) return -1;
    pthread_detach(thread);
    InitDiagMachine();
    if (diagConfig.logcat_enable) {
        kavren_log(VOSS_LOG_INFO, "Diag logcat enable\n");
        diagLogcatStart();
    }
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "InitDiag");
    return 0;
}

}  // extern "C"
