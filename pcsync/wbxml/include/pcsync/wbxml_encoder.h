/* The pull encoder: it asks the engine for the header and then, kind by
 * kind in a fixed order (or in the order the engine names them), for each
 * ready command; every record handed over is written and freed at once. */
#ifndef PCSYNC_WBXML_ENCODER_H
#define PCSYNC_WBXML_ENCODER_H

#include <stdint.h>

#include <pcsync/kvx_buffer.h>
#include <pcsync/wbxml_tokens.h>
#include <pcsync/wbxml_tree.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Get-callbacks: (context, out record, bytes written so far) -> stop
 * flag. 0 goes on (a NULL record ends the kind); non-zero means the
 * message is full. */
typedef struct kvxWbxmlEncoderStruct {
    kvxBuffer *ptBuffer;
    void *ptUserData;
    uint8_t nVersion;      /* 1 = 1.0, 2 = 1.1, 3 = 1.2 */
    uint8_t bInSync;       /* re-entry guards */
    uint8_t bInAtomic;
    uint8_t bInSequence;

    void (*pfnStartSyncml)(void *ctx);
    void (*pfnEndSyncml)(void *ctx);
    void (*pfnGetSyncHdr)(void *ctx, kvxWbxmlSyncHdr **out);
    void (*pfnStartSyncBody)(void *ctx);
    void (*pfnEndSyncBody)(void *ctx, uint32_t *bFinal);
    void (*pfnStartSync)(void *ctx);
    uint8_t (*pfnGetSync)(void *ctx, kvxWbxmlSync **out, uint32_t nWritten);
    void (*pfnStartAtomic)(void *ctx);
    uint8_t (*pfnGetAtomic)(void *ctx, kvxWbxmlAtomic **out, uint32_t nWritten);
    void (*pfnStartSequence)(void *ctx);
    uint8_t (*pfnGetSequence)(void *ctx, kvxWbxmlSequence **out, uint32_t nWritten);
    uint8_t (*pfnGetAlert)(void *ctx, kvxWbxmlAlert **out, uint32_t nWritten);
    uint8_t (*pfnGetStatus)(void *ctx, kvxWbxmlStatus **out, uint32_t nWritten);
    uint8_t (*pfnGetAdd)(void *ctx, kvxWbxmlAdd **out, uint32_t nWritten);
    uint8_t (*pfnGetDelete)(void *ctx, kvxWbxmlDelete **out, uint32_t nWritten);
    uint8_t (*pfnGetReplace)(void *ctx, kvxWbxmlReplace **out, uint32_t nWritten);
    uint8_t (*pfnGetPut)(void *ctx, kvxWbxmlPut **out, uint32_t nWritten);
    uint8_t (*pfnGetGet)(void *ctx, kvxWbxmlGet **out, uint32_t nWritten);
    uint8_t (*pfnGetMap)(void *ctx, kvxWbxmlMap **out, uint32_t nWritten);
    uint8_t (*pfnGetResults)(void *ctx, kvxWbxmlResults **out, uint32_t nWritten);
    uint8_t (*pfnGetCopy)(void *ctx, kvxWbxmlCopy **out, uint32_t nWritten);
    uint8_t (*pfnGetExec)(void *ctx, kvxWbxmlExec **out, uint32_t nWritten);
    uint8_t (*pfnGetMove)(void *ctx, kvxWbxmlMove **out, uint32_t nWritten);
    uint8_t (*pfnGetSearch)(void *ctx, kvxWbxmlSearch **out, uint32_t nWritten);

    /* Optional: commands in the context's order instead of kind by kind.
     * (context, bytes written so far) -> the SyncML tag of the next command
     * (KVX_SYNCML_ALERT ...) of the scope being written: the SyncBody, or
     * the Sync, Atomic or Sequence handed out last and not yet closed; 0
     * when that scope has no more, which closes it. The command itself is
     * taken from its kind's get-callback (the start callback of a
     * container kind is called before each of its records), which must
     * give one; nesting is the context's, at most
     * KVX_WBXML_ENCODER_MAX_NESTING deep. */
    uint8_t (*pfnGetNextCommand)(void *ctx, uint32_t nWritten);
} kvxWbxmlEncoderStruct;

#define KVX_WBXML_ENCODER_MAX_NESTING 32

uint32_t kvxWbxmlEncoderStructCreate(kvxWbxmlEncoderStruct **out, void *ctx, uint8_t version);
uint32_t kvxWbxmlEncoderStructInit(kvxWbxmlEncoderStruct *enc);
uint32_t kvxWbxmlEncoder(kvxWbxmlEncoderStruct *enc);
uint32_t kvxWbxmlEncoderGetSize(const kvxWbxmlEncoderStruct *enc);
void kvxWbxmlEncoderStructDelete(kvxWbxmlEncoderStruct *enc);

/* Token writers, shared with the DevInf documents. */
uint32_t kvxWbxmlEncoderWriteByte(kvxWbxmlEncoderStruct *enc, uint8_t b);
uint32_t kvxWbxmlEncoderWriteMbUint32(kvxWbxmlEncoderStruct *enc, uint32_t v);
uint32_t kvxWbxmlEncoderWriteTag(kvxWbxmlEncoderStruct *enc, uint8_t tag, int withContent);
uint32_t kvxWbxmlEncoderWriteEnd(kvxWbxmlEncoderStruct *enc);
uint32_t kvxWbxmlEncoderSwitchPage(kvxWbxmlEncoderStruct *enc, uint8_t page);
uint32_t kvxWbxmlEncoderWriteString(kvxWbxmlEncoderStruct *enc, const char *text);
uint32_t kvxWbxmlEncoderWriteOpaque(kvxWbxmlEncoderStruct *enc, const uint8_t *data, uint32_t length);
/* Header: version byte, public identifier (0 adds string-table index 0),
 * charset, then the string table (length and bytes). */
uint32_t kvxWbxmlEncoderWbxmlHeader(kvxWbxmlEncoderStruct *enc, uint8_t wbxmlVersion, uint32_t publicId,
                                    uint32_t charset, const char *stringTable);
/* A text element (tag with content, STR_I, END) when text is present. */
uint32_t kvxWbxmlEncoderTextElement(kvxWbxmlEncoderStruct *enc, uint8_t tag, const char *text);
/* A bare tag when flag is set. */
uint32_t kvxWbxmlEncoderFlagElement(kvxWbxmlEncoderStruct *enc, uint8_t tag, uint32_t flag);

#ifdef __cplusplus
}
#endif

#endif
