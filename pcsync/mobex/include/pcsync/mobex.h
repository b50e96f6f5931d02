/* m-obex requests: the path table, the GET and PUT dispatch and the
 * clean-up after an Abort or at the end of a link. The area handlers
 * register by their names; a path whose handler is not registered answers
 * like an unknown one (empty success, no status). Main thread only. */
#ifndef PCSYNC_MOBEX_H
#define PCSYNC_MOBEX_H

#include <stdint.h>

#include <pcsync/kvx_buffer.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One request as a handler sees it. Extra arguments are set where the
 * path's table entry says so, else left 0. */
typedef struct MObexRequest {
    const char *path;          /* Type text */
    const kvxBuffer *name;     /* Name bytes as received (may be null) */
    kvxBuffer *body;
    kvxBuffer *parameters;
    kvxBuffer *replyData;
    kvxBuffer *replyStatus;
    /* GET only. */
    uint32_t *totalSize;       /* handlers that set it themselves */
    uint8_t *moreData;
    uint16_t maxPacketLength;
    /* Extras. */
    int phase;                 /* file_write: 2 partial, 3 final */
    int listKind;              /* 0 normal, 1 backup */
} MObexRequest;

typedef void (*smldsMObexHandler)(MObexRequest *request);

enum { MOBEX_GET = 1, MOBEX_PUT = 2 };

/* Table entry flags. */
#define MOBEX_NAME 0x01          /* takes the Name */
#define MOBEX_SETS_TOTAL 0x02    /* sets the total size itself */
#define MOBEX_MORE_DATA 0x04     /* may set the more-data flag */
#define MOBEX_MAX_PACKET 0x08    /* gets the maximum packet length */
#define MOBEX_PHASE 0x10         /* gets the PUT phase */

typedef struct MObexPathEntry {
    uint8_t method;
    const char *path;
    const char *handlerName;     /* null: no handler of its own */
    uint8_t flags;
    uint8_t listKind;
} MObexPathEntry;

/* The table in search order, and its size (155). */
const MObexPathEntry *smldsMObexPathTable(uint32_t *count);
/* Registers fn for every path whose handler is called name; returns the
 * number of paths bound (0: no such handler). Null fn unbinds. */
uint32_t smldsMObexRegisterHandler(const char *name, smldsMObexHandler fn);
void smldsMObexUnregisterAll(void);

/* The entry a path reaches (ASCII case ignored), or null. */
const MObexPathEntry *smldsMObexFindPath(int method, const char *path);

int smldsMObexHandlerGet(const char *path, const kvxBuffer *name, kvxBuffer *body, kvxBuffer *parameters,
                         uint32_t *totalSize, kvxBuffer *replyData, kvxBuffer *replyStatus, uint8_t *moreData,
                         uint16_t maxPacketLength);
int smldsMObexHandlerPut(int phase, const char *path, const kvxBuffer *name, kvxBuffer *body,
                         kvxBuffer *parameters, kvxBuffer *replyData, kvxBuffer *replyStatus);

/* Clean-up hooks of the areas: the per-path transfer state. name is the
 * Name of the interrupted or last request (may be null). */
typedef void (*smldsMObexCleanup)(const char *path, const kvxBuffer *name);
enum {
    MOBEX_CLEAN_FILE_READ,      /* reset the file-read offset */
    MOBEX_CLEAN_FILE_WRITE,     /* delete the partly written file */
    MOBEX_CLEAN_SMS_LOAD,       /* reset the message-load state */
    MOBEX_CLEAN_PROFILE_READ,   /* reset the read offset, release the text */
    MOBEX_CLEAN_CONTACTS_LOAD,  /* release a load list (Disconnect only) */
    MOBEX_CLEAN_GROUP_LOAD,
    MOBEX_CLEAN_ACCOUNT_LOAD,
    MOBEX_CLEAN_CALENDAR_LOAD,
    MOBEX_CLEAN_COUNT
};
void smldsMObexRegisterCleanup(int which, smldsMObexCleanup fn);
/* Opening and closing the PIM data stores. */
void smldsMObexRegisterStores(void (*start)(void), void (*end)(void));

/* The link gate: allow(method, path) is asked before a request reaches
 * its handler (0 refuses it, 0xC6); link(1) runs at the start of every
 * link, link(0) at its end. Null: every request passes. */
typedef int (*smldsMObexGate)(int method, const char *path);
void smldsMObexRegisterGate(smldsMObexGate allow, void (*link)(int starting));
int smldsMObexAllowed(int method, const char *path);

void smldsMObexHandlerAbout(const char *path, const kvxBuffer *name);
void smldsMObexHandlerDisconnect(const char *path, const kvxBuffer *name);
void smldsMObexHandlerStart(void);
void smldsMObexHandlerDBEnd(void);

#ifdef __cplusplus
}
#endif

#endif
