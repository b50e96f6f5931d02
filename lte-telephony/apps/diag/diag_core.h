/* diag's core: the CP diag port and the Diag Machine, the master socket
 * and command dispatch, the USB medium, the command port, the system
 * event watchers and the start-up. */
#ifndef DIAG_DIAG_CORE_H
#define DIAG_DIAG_CORE_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <diag/diag_records.h>
#include <voss/voss.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- CP diag port and Diag Machine ---------------------------------- */
enum {
    DIAG_STATE_NONE = 0xFE12,
    DIAG_MACHINE_BOOT = 1,
    DIAG_MACHINE_HANDSHAKE = 101,
    DIAG_MACHINE_SWITCHING = 102,
    DIAG_MACHINE_SWITCHED = 103,
    DIAG_EVENT_HANDSHAKE_ACK = 101,
    DIAG_EVENT_BEGIN_SWITCH = 102,
    DIAG_EVENT_SWITCHED_ACK = 103,
};

int InitDiag(void);
/* The port and the Diag Machine without the receive thread (fd already
 * open); for tests that feed messages themselves. */
int diagCpAttach(int fd);
int diagSendToCP(uint32_t type, const void *payload, uint32_t length);
int diagSendHandshakeRequest(void);
int diagSendStateRequest(uint32_t state);
int diagSendTime(uint32_t type);
int diagLoadCpMdb(void);
int diagOnHandshakeConfirm(int versionChanged);
void diagLogRtc(void);
/* One message read from the port. */
void diagCpHandleMessage(const uint8_t *data, size_t length);
int InitDiagMachine(void);
/* Raises event on the Diag Machine; -1 while it is not open. */
int diagMachineRaise(uint32_t event, void *value);
utlStateMachine_T *diagMachine(void);
uint32_t diagCpVersion(void);
uint32_t diagCpCurrentState(void);
uint32_t diagCpRequestedState(void);
/* The media-output lock taken for a client packet, and the CP thread's
 * step aside for one before it takes the lock at a packet's start. */
void diagMediaLockFor(pthread_mutex_t *lock);
void diagMediaLockYield(void);
/* +1 before the event-loop thread sends a report of its own, -1 after. */
void diagMediaLockWant(int delta);
/* The SD medium's file rotation, when there is one; it runs with the
 * media-output lock held. */
typedef void (*DiagSdRotateHook)(void);
void diagSetSdRotateHook(DiagSdRotateHook hook);
/* The SD medium's folder change ("" for the next numbered one); 0 or -1. */
typedef int (*DiagSdFolderHook)(const char *folder);
void diagSetSdFolderHook(DiagSdFolderHook hook);

/* The live CP trace filter: replaced and loaded, switched off, and its
 * name (36 bytes) when loaded (1) or 0. */
void diagLiveFilterSet(const CpTraceFilter *filter);
void diagLiveFilterOff(void);
int diagLiveFilterName(char name[36]);
/* The logcat forwarder, as its start command starts it. */
void diagLogcatStart(void);

/* ---- Master socket and command dispatch ----------------------------- */
int diagMasterInit(void);
void diagMasterDeinit(void);
int diagMasterOnMessage(int fd, void *arg);
/* One datagram from sender (a socket path). A client packet that spans
 * datagrams is put together per sender (key: the path, or the process of
 * an unbound sender), at most 4096 bytes; one still unfinished after
 * DIAG_CLIENT_PACKET_TIMEOUT_MS on the platform clock is dropped. */
enum { DIAG_CLIENT_PACKET_TIMEOUT_MS = 2000 };
void diagMasterHandleDatagram(const uint8_t *data, size_t length, const char *sender);
void diagMasterHandleDatagramFrom(const uint8_t *data, size_t length, const char *sender, const char *key);
/* Drops the unfinished packets past their time (also run every second on
 * the event loop); the count of those still open. */
void diagMasterExpirePackets(void);
int diagMasterOpenPackets(void);
/* n new bytes of a PC medium's stream. A length word below the header is
 * skipped, an AP frame too long to execute (neither service 4 nor 10) is
 * refused with the rest of the read, and a frame that brings no byte for
 * DIAG_PC_FRAME_TIMEOUT_MS (platform clock) is dropped when the next
 * bytes come, which then start a new frame. */
enum { DIAG_PC_FRAME_TIMEOUT_MS = 1000 };
void diagCommRxFromPC(DiagChunkState *state, uint16_t n);
void diagMasterDispatch(DiagChunkState *state, uint16_t length);
int diagMasterSendToClient(int slot, const void *data, uint32_t length);
void diagSwitchToATcmdServer(void);
void diagInternalService(uint8_t service, const uint8_t *payload, uint32_t length);
const DiagClientSlot *diagMasterSlot(int index);
/* Resets the client table, the tracker and the AT server slot (tests). */
void diagMasterReset(void);
/* diag's own command table, ids 0 to 40. */
void diagInstallProgram(void);

/* ---- USB medium ------------------------------------------------------- */
enum {
    USB_MACHINE_BOOT = 1,
    USB_MACHINE_CONNECTED = 101,
    USB_MACHINE_DISCONNECTED = 102,
    USB_MACHINE_ESTABLISHED = 103,
    USB_EVENT_REMOVED = 101,
    USB_EVENT_ADDED = 102,
    USB_EVENT_ESTABLISHED = 103,
    USB_EVENT_BROKEN = 104,
};
/* Fills medium 1's operations in the media table. */
void diagUsbRegister(void);
void InitUSB(void);
int usbSend(const void *data, uint32_t length);
int usbStart(void);
int usbStop(void);
int usbStatus(void);
void usbRaiseRemoved(void);
void usbRaiseAdded(void);
void usbRaiseEstablished(void);
void usbRaiseBroken(void);
int usbIsDiagConnected(void);
int usbOnUevent(int fd, void *arg);
void usbHandleUevent(const char *message, int length);
void usbOnCableChange(int plugged);
utlStateMachine_T *usbMachine(void);
int usbPortFd(void);

/* ---- Command port ------------------------------------------------------ */
int diagCmdPortInit(void);
/* Executes the commands in bytes and replies on fd. */
void diagCmdPortExecute(int fd, const char *bytes, size_t length);
/* Set by "exit": the loop thread ends diag after the reply. */
typedef void (*DiagExitHook)(int status);
void diagSetExitHook(DiagExitHook hook);

/* ---- System event watchers -------------------------------------------- */
int diagWatchersInit(void);
int wallClockOnTimer(int fd, void *arg);
int timezoneOnChange(int fd, void *arg);

/* ---- Start-up ------------------------------------------------------------ */
typedef struct {
    int apOnly;
    int logLevel; /* -1: unchanged */
    const char *logFile;
} DiagOptions;
/* 0 to go on, 1 for a usage exit with 0, -1 for an exit with -1. */
int diagParseOptions(int argc, char **argv, DiagOptions *options);
int diagApOnly(void);
int diagMain(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif
