/* pcsyncd's OBEX layer: the adapter (session control on the main thread),
 * the engine (the work space of the one current link) and the server
 * (packet parse, Connect, Disconnect, Put, Get, Abort and the replies). */
#ifndef PCSYNC_KVX_OBEX_H
#define PCSYNC_KVX_OBEX_H

#include <stdint.h>

#include <pcsync/kvx_buffer.h>
#include <pcsync/kvx_list.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { KVX_OBEX_ENGINE_CLIENT_MODE = 1, KVX_OBEX_ENGINE_SERVER_MODE = 2 };
enum { KVX_OBEX_LINK_NEW = 0, KVX_OBEX_LINK_CONNECTED = 1, KVX_OBEX_LINK_DISCONNECTED = 2 };

/* Header ids. */
#define KVX_OBEX_HI_NAME 0x01
#define KVX_OBEX_HI_TYPE 0x42
#define KVX_OBEX_HI_TARGET 0x46
#define KVX_OBEX_HI_BODY 0x48
#define KVX_OBEX_HI_END_OF_BODY 0x49
#define KVX_OBEX_HI_WHO 0x4A
#define KVX_OBEX_HI_APP_PARAMS 0x4C
#define KVX_OBEX_HI_SYNCML 0x70
#define KVX_OBEX_HI_LENGTH 0xC3
#define KVX_OBEX_HI_CONNECTION_ID 0xCB

#define KVX_OBEX_RSP_CONTINUE 0x90
#define KVX_OBEX_RSP_SUCCESS 0xA0
#define KVX_OBEX_RSP_BAD_REQUEST 0xC0
#define KVX_OBEX_RSP_NOT_ACCEPTABLE 0xC6
#define KVX_OBEX_RSP_NOT_IMPLEMENTED 0xD1

/* A maximum packet length below this is raised to it. */
#define KVX_OBEX_MIN_PACKET 255u
/* A file write flushes its buffered part beyond this many bytes. */
#define KVX_OBEX_FILE_WRITE_FLUSH 4194302u
#define KVX_OBEX_FILE_WRITE_TYPE "m-obex/fs/file_write"

typedef struct kvxObexTarget {
    char *szConnectTarget;       /* last Target header of a Connect, or null */
    uint32_t nConnectTargetLength;
    uint32_t nTotalLength;       /* declared PUT length, or the GET reply size */
    uint32_t nTransferred;
    uint16_t nMaxPacketLength;
    uint8_t nLastOpcode;
    uint8_t bForcedContinue;
    char *szType;                /* of the request in progress: zero-terminated, or null */
    kvxBuffer *ptName;           /* Name bytes of the request in progress */
    kvxBuffer *ptParam;          /* request Application Parameters, reply status */
    kvxBuffer *ptBody;           /* request body, reply data */
    kvxBuffer *ptSyncInbound;
    uint8_t bMoreData;           /* set by GET handlers */
    char *szLastType;            /* Type and Name of the last request that ended, */
    kvxBuffer *ptLastName;       /* for the clean-up at the end of the link */
} kvxObexTarget;

typedef struct kvxObexReceive {
    uint8_t nLinkState;
    kvxBuffer *ptBuffer;
} kvxObexReceive;

typedef void (*kvxObexEventCallback)(uint32_t event, uint32_t argument);

typedef struct kvxObexWorkSpace {
    uint8_t nMode;
    uint8_t nSyncMLKind;
    uint8_t bSyncML;
    kvxObexTarget *ptTarget;
    kvxObexReceive tReceive;
    kvxObexEventCallback pfnEvent;
} kvxObexWorkSpace;

typedef struct kvxObexCommand {
    const uint8_t *pPacket;
    uint32_t nSize;
    uint8_t nOpcode;
    uint8_t bMalformed;          /* a header of length 0, 1, 2 or beyond the packet */
    kvxList *ptHeaders;          /* pointers into pPacket, not owned */
} kvxObexCommand;

/* Packet parse and builders. */
kvxObexCommand *kvxObexCommandParse(const uint8_t *packet, uint32_t size, uint32_t start);
void kvxObexCommandFree(kvxObexCommand *command);
/* Length of the header at header (room bytes left in the packet); 0 when
 * malformed or beyond the packet. */
uint32_t kvxObexHeaderLength(const uint8_t *header, uint32_t room);
uint32_t kvxObexPutConnectHead(kvxBuffer *buf, uint8_t code, uint8_t version, uint8_t flags, uint16_t max_packet);
uint32_t kvxObexPutHeader(kvxBuffer *buf, uint8_t id, uint16_t length_field, const void *data, uint32_t data_length);
uint32_t kvxObexPutHeader4(kvxBuffer *buf, uint8_t id, uint32_t value);
/* Writes the buffer's size into bytes 1 and 2; 0 when it does not fit. */
int kvxObexFinishPacket(kvxBuffer *buf);
void kvxPutU32BE(uint8_t *p, uint32_t v);
void kvxPutU16BE(uint8_t *p, uint16_t v);
uint32_t kvxGetU32BE(const uint8_t *p);
uint16_t kvxGetU16BE(const uint8_t *p);

/* Server. */
void kvxObexServerOnResponse(kvxObexWorkSpace *ws, kvxObexCommand *command);
void kvxObexServerConnect(kvxObexWorkSpace *ws, kvxObexCommand *command);
void kvxObexServerDisconnect(kvxObexWorkSpace *ws, kvxObexCommand *command);
void kvxObexServerAbort(kvxObexWorkSpace *ws, kvxObexCommand *command);
/* 0 when the request is refused. */
int kvxObexServerPut(kvxObexWorkSpace *ws, kvxObexCommand *command);
void kvxObexServerGet(kvxObexWorkSpace *ws, kvxObexCommand *command);
void kvxObexServerResponseGet(kvxObexWorkSpace *ws);
void kvxObexServerResponsePut(kvxObexWorkSpace *ws);
/* Answers the request in progress 0xC6 and drops what it carried. */
void kvxObexServerRefuseRequest(kvxObexWorkSpace *ws);
/* Answers the request with the error code, ends it (its transfer state
 * released) and raises the error event. */
void kvxObexServerFailRequest(kvxObexWorkSpace *ws, uint8_t code);
/* Sends one packet by the link mode (Disconnect responses plain on Wi-Fi). */
void kvxObexServerSend(kvxBuffer *packet, int plain);

/* Engine. */
int kvxObexEngineInit(int mode);
kvxObexWorkSpace *kvxObexEngineCreateWorkSpace(int mode);
kvxObexTarget *kvxObexEngineCreateTarget(void);
void kvxObexEngineDeleteTarget(kvxObexTarget *target);
kvxObexWorkSpace *kvxObexEngineGetWorkSpace(void);
void kvxObexEngineFreeWorkSpace(void);
void kvxObexEngineIdle(void);
void kvxObexEngineObexWork(void);
void kvxObexEngineEventHandler(uint32_t event, uint32_t argument);
int kvxObexEngineResponseGet(int phase, const kvxBuffer *data, const kvxBuffer *status, uint32_t size);
int kvxObexEngineResponsePut(const kvxBuffer *data, const kvxBuffer *status);
int kvxObexEngineTakeSyncData(kvxBuffer *destination);

/* Adapter. */
#define KVX_OBEX_ADAPTER_EVENT_DATA 1
#define KVX_OBEX_ADAPTER_EVENT_DISCONNECT 4
#define KVX_OBEX_ADAPTER_EVENT_SEND 5
#define KVX_OBEX_ADAPTER_EVENT_END_LINK 12     /* a link's connection went away (argument as for run) */
#define KVX_OBEX_ADAPTER_EVENT_ZERO_TIMEOUT 13 /* the SyncML start timer ran out */
void kvxObexAdapterEventHandler(uint32_t event, uint32_t argument);
void kvxObexAdapterRunObexMsg(void);
void kvxObexAdapterDisconnect(void);
int kvxObexAdapterRunObex(int mode, const char *kind);
void kvxObexAdapterEndSession(int end_link);
int kvxObexAdapterRunning(void);

/* The SyncML side, bound by the transport records (a minimal record: the
 * application type and its send and receive buffers). */
typedef struct kvxObexTransportRecord {
    uint8_t nAppType;
    kvxBuffer *ptSend;
    kvxBuffer *ptReceive;
} kvxObexTransportRecord;
uint32_t kvxObexAdapterInit(kvxObexTransportRecord *record);
uint32_t kvxObexAdapterSend(kvxObexTransportRecord *record);
uint32_t kvxObexAdapterRecevie(kvxObexTransportRecord *record);
uint32_t kvxObexAdapterNetworkClose(kvxObexTransportRecord *record);
/* 1 when the agent took the package 0 (its start is posted). */
int kvxObexAdapterProcessZeroPkg(void);
/* A request has had its final answer: its Type and Name become the link's
 * last ones and the next request starts with none. failed: it ended on an
 * error and its transfer state is released as by an Abort. */
void kvxObexAdapterEndRequest(kvxObexWorkSpace *ws, int failed);
/* The SyncML agent's first-packet check; 0 accepts. Until the agent is
 * linked no check is set and a SyncML start is refused. */
typedef int (*kvxZeroPacketCheck)(const kvxBuffer *packet);
void kvxObexAdapterSetZeroPacketCheck(kvxZeroPacketCheck check);
uint8_t kvxObexAdapterSyncAppType(void);

/* Installs the adapter, start-services and Wi-Fi handlers of the main
 * loop and the answer senders (pcsyncd calls it before kvxTaskMain). */
void kvxObexInstallHandlers(void);

#ifdef __cplusplus
}
#endif

#endif
