// OBEX packet parse and builders.
#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_log.h>

#include <cstring>

extern "C" {

void kvxPutU32BE(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void kvxPutU16BE(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

uint32_t kvxGetU32BE(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t kvxGetU16BE(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t kvxObexHeaderLength(const uint8_t *header, uint32_t room)
{
    if (room == 0)
        return 0;
    switch (header[0] >> 6) {
    case 0:
    case 1: {
        if (room < 3)
            return 0;
        uint32_t n = kvxGetU16BE(header + 1);
        return (n < 3 || n > room) ? 0 : n;
    }
    case 2:
        return room < 2 ? 0 : 2;
    default:
        return room < 5 ? 0 : 5;
    }
}

kvxObexCommand *kvxObexCommandParse(const uint8_t *packet, uint32_t size, uint32_t start)
{
    if (!packet || size == 0)
        return nullptr;
    auto *c = static_cast<kvxObexCommand *>(kvxMemAlloc(sizeof(kvxObexCommand)));
    if (!c)
        return nullptr;
    c->pPacket = packet;
    c->nSize = size;
    c->nOpcode = packet[0];
    if (kvxListCreate(&c->ptHeaders, nullptr) != KVX_OK) {
        kvxMemFree(c);
        return nullptr;
    }
    for (uint32_t at = start; at < size;) {
        uint32_t n = kvxObexHeaderLength(packet + at, size - at);
        if (n == 0) {
            // Headers after it cannot be found: the request is malformed.
            c->bMalformed = 1;
            break;
        }
        if (kvxListAppend(c->ptHeaders, const_cast<uint8_t *>(packet + at)) != KVX_OK)
            break;
        at += n;
    }
    return c;
}

void kvxObexCommandFree(kvxObexCommand *command)
{
    if (!command)
        return;
    kvxListDestroy(command->ptHeaders, KVX_LIST_KEEP);
    kvxMemFree(command);
}

uint32_t kvxObexPutConnectHead(kvxBuffer *buf, uint8_t code, uint8_t version, uint8_t flags, uint16_t max_packet)
{
    uint8_t head[7] = {code, 0, 0, version, flags, 0, 0};
    kvxPutU16BE(head + 5, max_packet);
    return kvxBufferAppend(buf, head, sizeof(head));
}

uint32_t kvxObexPutHeader(kvxBuffer *buf, uint8_t id, uint16_t length_field, const void *data, uint32_t data_length)
{
    uint8_t head[3] = {id, 0, 0};
    kvxPutU16BE(head + 1, length_field);
    uint32_t r = kvxBufferAppend(buf, head, sizeof(head));
    if (r == KVX_OK && data_length)
        r = kvxBufferAppend(buf, data, data_length);
    return r;
}

uint32_t kvxObexPutHeader4(kvxBuffer *buf, uint8_t id, uint32_t value)
{
    uint8_t head[5] = {id, 0, 0, 0, 0};
    kvxPutU32BE(head + 1, value);
    return kvxBufferAppend(buf, head, sizeof(head));
}

int kvxObexFinishPacket(kvxBuffer *buf)
{
    uint32_t n = kvxBufferGetDataSize(buf);
    if (n < 3 || n > 0xFFFF)
        return 0;
    kvxPutU16BE(kvxBufferGetDataAt(buf, 0) + 1, static_cast<uint16_t>(n));
    return 1;
}

}  // extern "C"
