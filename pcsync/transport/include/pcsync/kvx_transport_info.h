/* Transport records: the SyncML agent's view of its link. One record per
 * application type; kind 1 is bound to the OBEX adapter, the network
 * kinds keep their states and timers but do no network I/O here. The
 * layer answers through KVX_MSG_TRANSPORT_EVENT messages. Main thread. */
#ifndef PCSYNC_KVX_TRANSPORT_INFO_H
#define PCSYNC_KVX_TRANSPORT_INFO_H

#include <stdint.h>

#include <pcsync/kvx_buffer.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    KVX_TRANSPORT_STATE_FAILED = 1,
    KVX_TRANSPORT_STATE_TIMEOUT = 2,
    KVX_TRANSPORT_STATE_INIT = 3,
    KVX_TRANSPORT_STATE_RESOLVED = 4,
    KVX_TRANSPORT_STATE_RESOLVING = 5,
    KVX_TRANSPORT_STATE_CONNECT_REQUESTED = 6,
    KVX_TRANSPORT_STATE_CONNECTING = 7,
    KVX_TRANSPORT_STATE_CONNECTED = 8,
    KVX_TRANSPORT_STATE_SENDING = 9,
    KVX_TRANSPORT_STATE_SENDED = 10,
    KVX_TRANSPORT_STATE_RECEIVING = 11,
    KVX_TRANSPORT_STATE_RECEIVED = 12,
    KVX_TRANSPORT_STATE_PEER_CLOSED = 14,
    KVX_TRANSPORT_STATE_CLOSED = 15,
};

typedef struct kvxTransportAddress {
    char *pUrl;
    char *pHost;
    char *pConnectedHost;
    char *pPath;
    uint16_t nPort;
    uint16_t nConnectedPort;
} kvxTransportAddress;

typedef struct kvxTransportInfo kvxTransportInfo;
typedef int (*kvxTransportCallback)(kvxTransportInfo *info, uint32_t event);

struct kvxTransportInfo {
    uint8_t bConnected;
    uint8_t nAppType;
    uint8_t nKind;             /* 1 OBEX, 2 network with retries, 3 network */
    kvxBuffer *ptSend;
    kvxBuffer *ptReceive;
    uint32_t nLastError;
    uint32_t nState;
    uint32_t nLastEvent;
    uint16_t nTimerId;
    uint32_t nTimeout;         /* ticks of 10 ms */
    uint32_t nRetry;
    uint32_t nMaxRetry;
    kvxTransportAddress tAddress;
    uint8_t bDnsPending;
    uint8_t bSkipResend;
    kvxTransportCallback pfnCallback;
};

typedef void (*kvxTransportFill)(kvxTransportInfo *info);

uint32_t kvxTransportStructCreate(kvxTransportFill fill);
void kvxTransportStructDelete(kvxTransportInfo *info);
kvxTransportInfo *kvxTransportGetTransportInfo(uint8_t appType);
uint32_t kvxTransportCheckAppType(uint8_t appType);
uint32_t kvxTransportCheckObex(void);
uint32_t kvxTransportInit(uint8_t appType);
uint32_t kvxTransportDnsQuery(kvxTransportInfo *info);
uint32_t kvxTransportConnect(kvxTransportInfo *info);
uint32_t kvxTransportSend(uint8_t appType, const kvxBuffer *data);
uint32_t kvxTransportRealSend(kvxTransportInfo *info);
uint32_t kvxTransportReceive(uint8_t appType, kvxBuffer *destination);
uint32_t kvxTransportRealReceive(kvxTransportInfo *info);
uint32_t kvxTransportReConnectCheck(uint8_t appType, const char *url);
uint32_t kvxTransportNetworkClose(uint8_t appType);
void kvxTransportEventHandler(uint32_t appType, uint32_t event);

/* What kind 1 is bound to; the default is the OBEX adapter. Tests may
 * bind their own (null restores the default). Each returns 0 or a code. */
typedef struct kvxTransportObexBinding {
    uint32_t (*init)(kvxTransportInfo *info);
    uint32_t (*send)(kvxTransportInfo *info);
    uint32_t (*receive)(kvxTransportInfo *info);
    uint32_t (*close)(kvxTransportInfo *info);
} kvxTransportObexBinding;
void kvxTransportSetObexBinding(const kvxTransportObexBinding *binding);

#ifdef __cplusplus
}
#endif

#endif
