/* kavren: the CP error and exception handler. The handler task reads
 * "/dev/ceh" messages, saves what the CP left in memory and carries out the
 * configured final action. Process-wide state; the task handles one
 * message at a time. */
#ifndef ERRORHANDLER_KAVREN_HANDLER_H
#define ERRORHANDLER_KAVREN_HANDLER_H

#include <stddef.h>
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

enum {
    KAVREN_WDT_INT_MSG = 1,
    KAVREN_AP_ASSERT_MSG = 2,
    KAVREN_CP_SILENT_RESET_MSG = 3,
    KAVREN_AP_CRASH_MSG = 4,
};

enum {
    EE_STALL = 1,
    EE_RESET_COMM_SILENT = 5,
    EE_RESET_GPIO = 6,
    EE_RAMDUMP = 8,
};

#define KAVREN_MESSAGE_SIZE 780
#define KAVREN_CEH_API_IOCTL 0x40045901u
#define KAVREN_CEH_CP_RESET_FLAG_IOCTL 0x40045911u
#define KAVREN_CEH_CAUSE_IOCTL 0x4004590Eu
#define KAVREN_CEH_RAMDUMP_IOCTL 0x4004590Du

enum {
    CEH_INSERT_COMM_TO_RESET = 2,
    CEH_CHANGE_RESET_STATE = 3,
    CEH_RELEASE_COMM_FROM_RESET = 4,
    CEH_INIT = 5,
};

typedef struct __attribute__((packed)) KavrenMessage {
    uint32_t msgId;
    char text1[512];
    char text2[256];
    uint32_t silentReset;
    uint32_t resetCp;
} KavrenMessage;
static_assert(sizeof(KavrenMessage) == KAVREN_MESSAGE_SIZE, "ceh message is 780 bytes");

/* The CEH request block; the parameter carries a pointer for command 5. */
typedef struct CehApiBlock {
    uint32_t command;
    uint32_t result;
    unsigned long parameter;
} CehApiBlock;

/* ---- Configuration ------------------------------------------------------ */

typedef struct __attribute__((packed)) EE_Configuration_t {
    uint8_t AssertHandlerOn;
    uint8_t ExcepHandlerOn;
    uint8_t WarningHandlerOn;
    uint8_t powerUpLogOn;
    uint8_t extHandlersOn;
    uint8_t printRecentLogOnStartup;
    uint8_t finalAction;
    uint8_t reserved7;
    uint32_t EELogFileSize;
    uint16_t delayOnStartup;
    uint8_t further[46];
} EE_Configuration_t;
static_assert(sizeof(EE_Configuration_t) == 60, "EE configuration is 60 bytes");

extern EE_Configuration_t eeConfiguration;
extern int gDumpHugeMemory;

const char *kavrenConfigFileName(void);
/* The record's final action, read under the configuration lock. */
int eeFinalAction(void);
void eeDefaults(EE_Configuration_t *out);
int eeLoadConfiguration(EE_Configuration_t *destination);
void eeSaveConfiguration(void);
void eePrintConfiguration(void);
void silentResetSwitching(void);
/* silentResetSwitching, then the file or, failing it, a save. */
void eeStartupConfiguration(void);
void kavrenRegisterDiag(void);

/* ---- Driver and CP memory windows --------------------------------------- */

/* The "/dev/ceh" descriptor (opened by KavrenInit or a test). */
int kavrenOpenCeh(void);
void kavrenCloseCeh(void);
int kavrenCehFd(void);
/* One CEH command; the driver's result in *result. 0 or -1. */
int kavrenCehCommand(uint32_t command, const char *name, uint32_t *result);
int kavrenReadRoBase(void);
void kavrenSetRoBase(uint32_t base);

/* Held by the task while it handles a message and by the diag commands
 * that read CP memory: the windows and the dump list are theirs alone. */
std::mutex &kavrenCommMutex(void);
/* 1 when the load table was found (both windows mapped). */
int commImageTableInit(void);
void KavrenUnmapComm(void);
int kavrenLoadTableFound(void);
/* Load-table words through the RO window (0 without a table). */
uint32_t kavrenLoadTableWord(unsigned table_offset);
/* Local image of size bytes at CP address, or null when they are not all
 * inside one mapped window. */
uint8_t *KavrenCommAddress(uint32_t address, uint32_t size);

uint32_t getEntryNext(int first);
int KavrenGetCause(char *text, size_t size);
int kavrenAssertFlag(void);
void SaveComPostmortem(void);
void KavrenSaveComMemory(const char *name, uint32_t address, uint32_t size);
void KavrenDumpDdrRw(uint32_t request);
int EELOG_shareReadFWrite(void);
void KavrenReadEELogStreams(void);
/* Poll budgets of the stream handshake, in 1 ms polls (tests shorten them). */
void kavrenSetStreamPolls(int open_polls, int request_polls, int start_polls, int stall_polls);

/* ---- Dump list and the pieces around it ---------------------------------- */

void kavrenDumpListClear(void);
void kavrenDumpListAdd(const std::string &path);
const std::vector<std::string> &kavrenDumpList(void);

void record_archive_files(const char *directory, const char *name);
int archive_open(const char *path);
int archive_pad(int fd, size_t count);
int archive_pad_last(int fd);
/* 0 (also for a missing file) or -1. */
int archive_regular_file(int fd, const char *path);
/* The dump list as a rotating, gzipped archive in the modem-dump folder. */
int ArchiveModemDump(size_t count, const char *crash_name);
int ArchiveModemDumpRoot(const char *crash_name);
void KavrenRamDumpArchive(void);
/* Removes the partial archives (and raw tars) that a run ended while
 * archiving left; called at start. */
void KavrenRemoveArchiveLeftovers(void);

/* flags bit 0: also write the REM record. RemAction uses flags 1. */
void RemActionFlags(int type, const char *text, int flags);
void RemAction(int type, const char *text);
int KavrenGetUptimes(void);
void KavrenLogUptimes(void);
void KavrenCheckKernelPanic(void);
/* The REM lock file, the boot counter and the last boot's kernel panic. */
void *KavrenRemInitTask(void *);
/* Wait before reading the baseband for a kernel-panic record (50 s). */
void kavrenSetPanicDelay(unsigned seconds);

/* ---- Handling ------------------------------------------------------------ */

std::string GetCrashName(const char *cause);
void KavrenStartService(const char *name);
void KavrenFinalAction(int action);
int KavrenLoadCpImages(void);
/* One message (what the task does after its read). */
void KavrenHandleMessage(const KavrenMessage *message);
/* The task's loop; returns when a read fails other than by interruption. */
void KavrenTaskLoop(void);
int KavrenInit(void);
/* Message counters, for reports and tests: CP asserts, AP asserts, AP
 * crashes, AP-requested resets. */
void kavrenCounters(int counters[4]);

#endif
