/* cplogd: the CP's internal message log (IML) from the kernel's ring to
 * rotating files on the SD card. Built on diag's media library: its media
 * manager over a table of two media, its configuration reader, the vold
 * client and mount check of its SD medium, and its command port. */
#ifndef CPLOGD_CPLOGD_H
#define CPLOGD_CPLOGD_H

#include <stddef.h>
#include <stdint.h>

#include <diagmedia/media.h>
#include <voss/voss.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Configuration "/data/tlqn_tel_iml.cfg" ----------------------------- */

typedef struct {
    char diag_port[64];
    char diag_uart[64];
    char diag_usb[64];
    char diag_usb_key[16];
    int32_t logcat_enable;
    uint32_t default_media;
    int32_t cache_size; /* bytes */
    int32_t tlqn;
    int32_t max_log_num;
    int32_t folder_num;
    int32_t auto_inc;
    int32_t log_size; /* bytes */
    char mount_path[64];
    char log_path[64];
    int32_t boot_enable;
    int32_t boot_max_log_num;
    int32_t boot_log_size; /* bytes */
    char boot_log_path[64];
    char diag_net_dev[16];
    char orla_ip[24];
    char diag_ip[24];
    char diag_netmask[24];
    int32_t port;
    int32_t kernelVersion;
} ImlConfig;

extern ImlConfig imlConfig;

int imlLoadConfig(void);
/* folder_num + 1, stored in the file; 0, or -1 when the file cannot be
 * opened (nothing changes). */
int imlBumpFolderNumber(void);

/* ---- Media ------------------------------------------------------------- */

typedef struct {
    DiagMedium medium;
    uint32_t lastTxBytes; /* txBytes at the last speed report */
} ImlMedium;

enum { IML_MEDIA_COUNT = 3, IML_MEDIUM_SD = 1, IML_MEDIUM_DDR = 2 };

extern ImlMedium imlMediaTable[IML_MEDIA_COUNT];
extern const DiagMediaSet imlMediaSet;

int imlFindMedium(const char *name);
void imlStopMedium(int index);
void imlSwitchMedium(int index);
int imlListActiveMedia(char *text, size_t size);
/* The block to every started, connected medium with a send operation. */
int imlSendToMedia(const void *data, uint32_t length);
void imlMediaInit(void);

/* The command port "/tmp/IML_CMD_SOCKET". */
int imlCommandPortOpen(void);
void imlCommandPortClose(void);
void imlExecuteCommand(int fd, const char *command, const char *arg);

/* ---- The IML device and its ring --------------------------------------- */

enum {
    IML_BLOCK_SIZE = 8192,
    IML_MAP_SIZE = 0x400000,
    IML_MAX_BLOCKS = IML_MAP_SIZE / IML_BLOCK_SIZE - 1, /* 511: block 0 is the header */
    IML_MACHINE_BOOT = 1,
    IML_MACHINE_OPENED = 104,
    DDR_MACHINE_CONNECTED = 101,
};

/* The header's u32 fields, at these byte offsets, little-endian. */
enum {
    IML_HEADER_COUNT = 0,
    IML_HEADER_READ = 4,
    IML_HEADER_WRITE = 12,
    IML_HEADER_SIGNATURE = 16,
};

/* What the reader remembers between passes: the last bad header it
 * logged, so a driver that stays wrong is logged once. */
typedef struct {
    uint32_t loggedCount, loggedRead, loggedWrite;
    int loggedBad;
} ImlRingCheck;

/* Hands the finished blocks of the mapped ring (IML_MAP_SIZE bytes) to
 * send, at most maxBlocks of them, moving the read index on after each.
 * A header with a block count of 0 or above 511, or an index at or above
 * the count, is logged and nothing is read. Returns the blocks handed
 * over; *more is set when blocks are left because of maxBlocks. */
int imlRingDrain(uint8_t *ring, int (*send)(const void *data, uint32_t length), int maxBlocks, ImlRingCheck *check,
                 int *more);

void InitIML(void);
int imlRaiseStart(int mode);
int imlReset(void);
int openIMLPort(int mode);
void closeIMLPort(void);
int imlRingOnReadable(int fd, void *arg);
void imlStartSpeedTimer(void);
void imlStopSpeedTimer(void);
int imlReportSpeed(int timer, void *arg);
utlStateMachine_T *imlMachine(void);
/* The device descriptor (-1 when closed) and the mapping (null). */
int imlDeviceFd(void);
const uint8_t *imlRing(void);
/* The speed timer's handle, 0 when stopped. */
int imlSpeedTimer(void);

/* The DDR medium (index 2). */
void InitDDRMachine(void);
int ddrStart(void);
int ddrStop(void);
int ddrStatus(void);
utlStateMachine_T *ddrMachine(void);

/* The SD medium (index 1); imlInitSD is its init (diag's InitSD shares the
 * link). */
void imlInitSD(void);
int imlSdSend(const void *data, uint32_t length);
int imlSdStart(void);
int imlSdStop(void);
int imlSdStatus(void);
void imlSdRaiseMounted(void);
void imlSdRaiseUnmounted(void);
utlStateMachine_T *imlSdMachine(void);
int imlRotateFile(void);

/* main: 0 when the event loop ends, -1 when it fails. */
int cplogdMain(void);

#ifdef __cplusplus
}
#endif

#endif
