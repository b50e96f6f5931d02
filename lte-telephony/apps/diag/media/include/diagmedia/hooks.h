/* What the media need of the program that holds them: the program's
 * machine, the CP's version and the command assembly for PC media. */
#ifndef DIAGMEDIA_HOOKS_H
#define DIAGMEDIA_HOOKS_H

#include <stdint.h>

#include <diag/diag_records.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    /* "Begin to switch state" on the program's machine. */
    int (*raiseSwitch)(void);
    /* CP version of the last handshake confirm (0 before one). */
    uint32_t (*cpVersion)(void);
    /* n bytes from a PC medium, read into state's buffer. */
    void (*rxFromPc)(DiagChunkState *state, uint16_t n);
} DiagMediaHooks;

/* Copies hooks; null entries do nothing (version 0). */
__attribute__((visibility("default"))) void diagSetMediaHooks(const DiagMediaHooks *hooks);

/* The 28-byte header of SDL log files: seven little-endian u32. */
typedef struct {
    uint32_t one;
    uint32_t kind; /* 1 live capture, 2 ring dump */
    uint32_t traceDatabaseId;
    uint32_t cpVersion;
    uint32_t fileNumber;
    uint32_t created; /* seconds since 1970 */
    uint32_t zero;
} SdlFileHeader;

/* The header's 28 bytes, little-endian whatever the host. */
__attribute__((visibility("default"))) void sdlHeaderBytes(const SdlFileHeader *header, uint8_t out[28]);

#ifdef __cplusplus
}
#endif

#endif
