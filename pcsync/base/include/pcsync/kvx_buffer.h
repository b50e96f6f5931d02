/* kvxBuffer: the growable byte buffer of pcsyncd, and memory helpers. */
#ifndef PCSYNC_KVX_BUFFER_H
#define PCSYNC_KVX_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include <pcsync/kvx_result.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kvxBuffer {
    uint8_t *pStorage;   /* owned unless bKeep */
    uint32_t nCapacity;
    uint8_t *pRead;      /* start of the data */
    uint8_t *pWrite;     /* pRead + nSize */
    uint32_t nSize;
    uint8_t bKeep;       /* storage belongs to whoever took it */
} kvxBuffer;

uint32_t kvxBufferCreate(kvxBuffer **out, uint32_t capacity);
uint32_t kvxBufferReset(kvxBuffer *buf);
uint32_t kvxBufferGrow(kvxBuffer *buf, uint32_t needed);
uint32_t kvxBufferFree(kvxBuffer *buf);
uint8_t *kvxBufferGetDataAt(const kvxBuffer *buf, uint32_t offset);
uint32_t kvxBufferGetDataSize(const kvxBuffer *buf);
uint32_t kvxBufferAppend(kvxBuffer *buf, const void *data, uint32_t length);
uint32_t kvxBufferAppendText(kvxBuffer *buf, const char *text);
uint32_t kvxBufferGetData(kvxBuffer *buf, void *dest, uint32_t length);
uint32_t kvxBufferCut(kvxBuffer *buf, uint32_t offset, uint32_t count);
/* Index just after the first "END:VCALENDAR" (any case), or the text length. */
uint32_t kvxBufferGetCutIndex(const kvxBuffer *buf, uint32_t *index);

void *kvxMemAlloc(size_t size);
void kvxMemFree(void *block);
char *kvxStrDup(const char *text);
void *kvxMemMoveTo(void *block, size_t size);
void *kvxMemSet(void *block, int value, size_t size);
void *kvxMemCpy(void *dest, const void *src, size_t size);
int kvxMemCmp(const void *a, const void *b, size_t size);

#ifdef __cplusplus
}
#endif

#endif
