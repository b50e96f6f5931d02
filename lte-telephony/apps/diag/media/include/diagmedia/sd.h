/* The SD medium (media-table index 2): rotating SDL log files in numbered
 * or named folders on the card, MDB copies beside them, the card's mount
 * state from "/proc/mounts" and the volume daemon. */
#ifndef DIAGMEDIA_SD_H
#define DIAGMEDIA_SD_H

#include <stddef.h>
#include <stdint.h>

#include <voss/voss.h>

#define DIAGMEDIA_SD_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SD_MACHINE_BOOT = 1,
    SD_MACHINE_MOUNTING = 101,
    SD_MACHINE_MOUNTED = 102,
    SD_MACHINE_UNMOUNTED = 103,
    SD_EVENT_MOUNTED = 103,
    SD_EVENT_UNMOUNTED = 104,
};

/* Fills medium 2's operations in the media table. */
DIAGMEDIA_SD_API void diagSdRegister(void);
DIAGMEDIA_SD_API void InitSD(void);
DIAGMEDIA_SD_API int sdSend(const void *data, uint32_t length);
DIAGMEDIA_SD_API int sdStart(void);
DIAGMEDIA_SD_API int sdStop(void);
DIAGMEDIA_SD_API int sdStatus(void);
DIAGMEDIA_SD_API void sdRaiseMounted(void);
DIAGMEDIA_SD_API void sdRaiseUnmounted(void);
/* The command port's "folder": name, or "" / null for the next numbered
 * folder; 0 or -1. */
DIAGMEDIA_SD_API int diagChangeSdFolder(const char *name);
/* Replaces the log file; the caller holds the media-output lock. 0 or -1. */
DIAGMEDIA_SD_API int sdRotateFile(void);
DIAGMEDIA_SD_API int sdIsMounted(void);
/* 1 when a line of "/proc/mounts" names mountPath; sdIsMounted asks this
 * with diag's configured mount path. */
DIAGMEDIA_SD_API int sdIsMountedAt(const char *mountPath);
DIAGMEDIA_SD_API utlStateMachine_T *sdMachine(void);
/* The current folder's path (tests). */
DIAGMEDIA_SD_API const char *sdFolder(void);

/* ---- The volume daemon ------------------------------------------------ */
enum { VOLD_BUFFER_SIZE = 256 };

/* Received bytes kept until their message's NUL arrives. */
typedef struct {
    char bytes[VOLD_BUFFER_SIZE];
    size_t fill;
} VoldAssembly;

/* Whose card the vold client follows: the mount path it matches and the
 * events it raises. diag's SD medium (diagConfig.mount_path,
 * sdRaiseMounted, sdRaiseUnmounted) unless a program sets its own; null
 * goes back to diag's. */
typedef struct {
    const char *mountPath;
    void (*raiseMounted)(void);
    void (*raiseUnmounted)(void);
} VoldTarget;
DIAGMEDIA_SD_API void voldSetTarget(const VoldTarget *target);

DIAGMEDIA_SD_API int voldConnect(void);
DIAGMEDIA_SD_API void voldDisconnect(void);
DIAGMEDIA_SD_API int voldOnMessage(int fd, void *arg);

/* Room left in the assembly for the next receive. A trailing message that
 * fills the whole buffer without its NUL is dropped first (logged), so the
 * room is never 0. */
DIAGMEDIA_SD_API size_t voldAssemblyRoom(VoldAssembly *assembly);
/* After n bytes were received at bytes + fill: calls onMessage for every
 * complete message and keeps a trailing fragment at the head. Returns the
 * number of complete messages. */
DIAGMEDIA_SD_API int voldAssemblyTake(VoldAssembly *assembly, size_t n,
                                      void (*onMessage)(const char *message, void *arg), void *arg);
/* A volume state change of the volume mounted at mountPath: SD_EVENT_MOUNTED
 * for state 4, SD_EVENT_UNMOUNTED for 5, else 0. */
DIAGMEDIA_SD_API int voldParseMessage(const char *message, const char *mountPath);
/* 1 when a line of the mount table names mountPath (never for ""). */
DIAGMEDIA_SD_API int sdMountLineMatches(const char *line, const char *mountPath);

#ifdef __cplusplus
}
#endif

#endif
