#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>

#include <cstdlib>
#include <cstring>

extern "C" {

void *kvxMemAlloc(size_t size)
{
    return std::calloc(1, size ? size : 1);
}

void kvxMemFree(void *block)
{
    std::free(block);
}

char *kvxStrDup(const char *text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    char *copy = static_cast<char *>(kvxMemAlloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void *kvxMemMoveTo(void *block, size_t size)
{
    if (!block || size == 0)
        return nullptr;
    void *copy = kvxMemAlloc(size);
    if (copy)
        std::memcpy(copy, block, size);
    kvxMemFree(block);
    return copy;
}

uint32_t kvxBufferCreate(kvxBuffer **out, uint32_t capacity)
{
    if (!out)
        return KVX_ERROR_BUFFER_NULL;
    *out = nullptr;
    auto *buf = static_cast<kvxBuffer *>(kvxMemAlloc(sizeof(kvxBuffer)));
    if (!buf)
        return KVX_ERROR_BUFFER_NO_MEMORY;
    buf->pStorage = static_cast<uint8_t *>(kvxMemAlloc(capacity));
    if (!buf->pStorage) {
        kvxMemFree(buf);
        return KVX_ERROR_BUFFER_NO_MEMORY;
    }
    buf->nCapacity = capacity;
    buf->pRead = buf->pWrite = buf->pStorage;
    *out = buf;
    return KVX_OK;
}

uint32_t kvxBufferReset(kvxBuffer *buf)
{
    if (!buf)
        return KVX_ERROR_BUFFER_NULL;
    if (buf->pStorage)
        std::memset(buf->pStorage, 0, buf->nCapacity);
    buf->nSize = 0;
    buf->pRead = buf->pWrite = buf->pStorage;
    return KVX_OK;
}

uint32_t kvxBufferGrow(kvxBuffer *buf, uint32_t needed)
{
    if (!buf)
        return KVX_ERROR_BUFFER_NULL;
    if (buf->bKeep)
        return KVX_ERROR_BUFFER_KEEP;
    uint32_t step = needed > 512 ? needed : 512;
    if (buf->nCapacity > UINT32_MAX - step)
        return KVX_ERROR_BUFFER_NO_MEMORY;
    uint32_t capacity = buf->nCapacity + step;
    auto *storage = static_cast<uint8_t *>(kvxMemAlloc(capacity));
    if (!storage)
        return KVX_ERROR_BUFFER_NO_MEMORY;
    if (buf->nSize)
        std::memcpy(storage, buf->pRead, buf->nSize);
    kvxMemFree(buf->pStorage);
    buf->pStorage = storage;
    buf->nCapacity = capacity;
    buf->pRead = storage;
    buf->pWrite = storage + buf->nSize;
    return KVX_OK;
}

uint32_t kvxBufferFree(kvxBuffer *buf)
{
    if (!buf)
        return KVX_ERROR_BUFFER_NULL;
    if (!buf->bKeep)
        kvxMemFree(buf->pStorage);
    kvxMemFree(buf);
    return KVX_OK;
}

uint8_t *kvxBufferGetDataAt(const kvxBuffer *buf, uint32_t offset)
{
    if (!buf || offset > buf->nSize)
        return nullptr;
    return buf->pRead + offset;
}

uint32_t kvxBufferGetDataSize(const kvxBuffer *buf)
{
    return buf ? buf->nSize : 0;
}

uint32_t kvxBufferAppend(kvxBuffer *buf, const void *data, uint32_t length)
{
    if (length == 0 || !data)
        return KVX_OK;
    if (!buf)
        return KVX_ERROR_BUFFER_NULL;
    if (buf->nSize > UINT32_MAX - length)
        return KVX_ERROR_BUFFER_NO_MEMORY;
    size_t room = static_cast<size_t>(buf->pStorage + buf->nCapacity - buf->pWrite);
    if (buf->nSize + length >= buf->nCapacity || length > room) {
        uint32_t r = kvxBufferGrow(buf, length);
        if (r != KVX_OK)
            return r;
    }
    std::memcpy(buf->pWrite, data, length);
    buf->pWrite += length;
    buf->nSize += length;
    return KVX_OK;
}

uint32_t kvxBufferAppendText(kvxBuffer *buf, const char *text)
{
    if (!text)
        return KVX_OK;
    return kvxBufferAppend(buf, text, static_cast<uint32_t>(std::strlen(text)));
}

uint32_t kvxBufferGetData(kvxBuffer *buf, void *dest, uint32_t length)
{
    if (!buf)
        return KVX_ERROR_BUFFER_NULL;
    if (length > buf->nSize)
        return KVX_ERROR_BUFFER_SHORT;
    if (length)
        std::memcpy(dest, buf->pRead, length);
    buf->pRead += length;
    buf->nSize -= length;
    return KVX_OK;
}

uint32_t kvxBufferCut(kvxBuffer *buf, uint32_t offset, uint32_t count)
{
    if (!buf)
        return KVX_ERROR_BUFFER_NULL;
    if (count == 0)
        return KVX_OK;
    if (buf->nSize == 0 || offset >= buf->nSize)
        return KVX_ERROR_BUFFER_SHORT;
    uint32_t left = buf->nSize - offset;
    if (count > left)
        count = left;
    uint8_t *at = buf->pRead + offset;
    std::memmove(at, at + count, left - count);
    buf->nSize -= count;
    buf->pWrite = buf->pRead + buf->nSize;
    std::memset(buf->pWrite, 0, count);
    return KVX_OK;
}

uint32_t kvxBufferGetCutIndex(const kvxBuffer *buf, uint32_t *index)
{
    kvxLogLine("kvxBufferGetCutIndex");
    if (!buf)
        return KVX_ERROR_BUFFER_NULL;
    static const char kEnd[] = "END:VCALENDAR";
    const uint32_t m = sizeof(kEnd) - 1;
    uint32_t at = buf->nSize;
    for (uint32_t i = 0; buf->nSize >= m && i <= buf->nSize - m; ++i) {
        if (kvxStrnicmp(reinterpret_cast<const char *>(buf->pRead + i), kEnd, m) == 0) {
            at = i + m;
            break;
        }
    }
    if (index)
        *index = at;
    kvxLogPrintf("ptBuffer = [%u], nIndex = [%u]", buf->nSize, at);
    return KVX_OK;
}

void *kvxMemSet(void *block, int value, size_t size)
{
    return std::memset(block, value, size);
}

void *kvxMemCpy(void *dest, const void *src, size_t size)
{
    return std::memcpy(dest, src, size);
}

int kvxMemCmp(const void *a, const void *b, size_t size)
{
    return std::memcmp(a, b, size);
}

}  // extern "C"
