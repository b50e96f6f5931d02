/* The one-pass SyncML WBXML decoder: it builds one command record at a
 * time, calls its handler and frees it when the handler returns.
 * Containers are reported as start and end notifications around their
 * nested commands. */
#ifndef PCSYNC_WBXML_DECODER_H
#define PCSYNC_WBXML_DECODER_H

#include <stdint.h>

#include <pcsync/kvx_buffer.h>
#include <pcsync/wbxml_tokens.h>
#include <pcsync/wbxml_tree.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Containers nest at most this deep (Sync, Atomic, Sequence); deeper
 * input gives KVX_ERROR_WBXML_UNEXPECTED_TAG. Filters likewise. */
#define KVX_WBXML_MAX_NESTING 16

/* Handlers: the record belongs to the decoder and is freed when the
 * handler returns. Return values are ignored. */
typedef struct kvxWbxmlDecoderStruct {
    kvxBuffer *ptBuffer;        /* the message; its read position is the decoding position */
    uint8_t *pStringTable;      /* nStringTableLength + 1 bytes, zero-terminated */
    int32_t nStringTableLength; /* -1 when reading it failed */
    void *ptUserData;
    uint8_t nVersion;           /* 1 = 1.0, 2 = 1.1, 3 = 1.2 */
    uint32_t bContent;          /* content bit of the last tag read */
    uint32_t bAttribute;        /* attribute bit of the last tag read */

    uint32_t (*pfnStartSyncBody)(void *ctx);
    uint32_t (*pfnEndSyncBody)(void *ctx, uint32_t bFinal);
    uint32_t (*pfnStartAtomic)(void *ctx, kvxWbxmlAtomic *rec);
    uint32_t (*pfnEndAtomic)(void *ctx);
    uint32_t (*pfnStartSync)(void *ctx, kvxWbxmlSync *rec);
    uint32_t (*pfnEndSync)(void *ctx);
    uint32_t (*pfnStartSequence)(void *ctx, kvxWbxmlSequence *rec);
    uint32_t (*pfnEndSequence)(void *ctx);
    uint32_t (*pfnSyncHdr)(void *ctx, kvxWbxmlSyncHdr *rec);
    uint32_t (*pfnAlert)(void *ctx, kvxWbxmlAlert *rec);
    uint32_t (*pfnStatus)(void *ctx, kvxWbxmlStatus *rec);
    uint32_t (*pfnAdd)(void *ctx, kvxWbxmlAdd *rec);
    uint32_t (*pfnDelete)(void *ctx, kvxWbxmlDelete *rec);
    uint32_t (*pfnReplace)(void *ctx, kvxWbxmlReplace *rec);
    uint32_t (*pfnGet)(void *ctx, kvxWbxmlGet *rec);
    uint32_t (*pfnPut)(void *ctx, kvxWbxmlPut *rec);
    uint32_t (*pfnMap)(void *ctx, kvxWbxmlMap *rec);
    uint32_t (*pfnResults)(void *ctx, kvxWbxmlResults *rec);
    uint32_t (*pfnCopy)(void *ctx, kvxWbxmlCopy *rec);
    uint32_t (*pfnExec)(void *ctx, kvxWbxmlExec *rec);
    uint32_t (*pfnMove)(void *ctx, kvxWbxmlMove *rec);
    uint32_t (*pfnSearch)(void *ctx, kvxWbxmlSearch *rec);
} kvxWbxmlDecoderStruct;

uint32_t kvxWbxmlDecoderStructCreate(kvxWbxmlDecoderStruct **out, void *ctx, uint8_t version);
/* Copies the message in; the handlers and the context stay. */
uint32_t kvxWbxmlDecoderStructInit(kvxWbxmlDecoderStruct *dec, const kvxBuffer *message);
uint32_t kvxWbxmlDecoder(kvxWbxmlDecoderStruct *dec);
void kvxWbxmlDecoderStructDelete(kvxWbxmlDecoderStruct *dec);

#ifdef __cplusplus
}
#endif

#endif
