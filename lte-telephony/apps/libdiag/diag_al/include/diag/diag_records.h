/* Records of the diag protocol: the wire formats between the PC tool, the
 * diag master, its local clients and the CP. Every multi-byte field is
 * little-endian; the structs are packed and their sizes checked, so on a
 * little-endian target they can be read from and written to the wire as
 * they stand. */
#ifndef DIAG_DIAG_RECORDS_H
#define DIAG_DIAG_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <sys/un.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DIAG_PACKED __attribute__((packed))

enum {
    DIAG_HEADER_SIZE = 16,
    DIAG_RX_BUFFER_SIZE = 4096,
    DIAG_MAX_PAYLOAD = 2048,
    DIAG_SAP_AP = 0x80,
    DIAG_SERVICE_AT_SWITCH = 0x94,
    DIAG_SOURCE_AP = 0x8000,
};

/* PC tool to phone. */
typedef struct DIAG_PACKED {
    uint32_t length; /* only the low 16 bits count */
    uint8_t sap;
    uint8_t service;
    uint16_t reserved0;
    uint32_t commandId;
    uint32_t reserved1;
} DiagCommandPacket;

/* Phone to PC tool: header of a report. */
typedef struct DIAG_PACKED {
    uint16_t length; /* header plus payload */
    uint16_t zero;
    uint16_t source;
    uint16_t reserved;
    uint16_t firstId;
    uint16_t secondId;
    uint32_t timestamp;
} DiagReportPacket;

/* Client to master, sent once at registration. */
typedef struct DIAG_PACKED {
    uint16_t length; /* 44 */
    uint16_t zero;
    uint8_t kind;    /* 9 */
    uint8_t control; /* 0x30 */
    uint8_t zero1[10];
    uint32_t one;
    uint32_t firstCommandId;
    uint32_t lastCommandId;
    uint32_t lastReportId;
    uint32_t firstReportId;
    uint8_t zero2[8];
} DiagRegisterMessage;

/* Client to master (20 bytes, kind 9) or master to client (16 bytes,
 * SAP 0x80); both carry service 0x94. */
typedef struct DIAG_PACKED {
    uint16_t length;
    uint16_t zero;
    uint8_t kind;
    uint8_t service;
    uint8_t zero1[10];
    uint32_t one; /* client-to-master form only */
} DiagAtSwitchMessage;

/* The master's registration table: slots filled in index order, never
 * freed. */
enum { DIAG_CLIENT_SLOT_COUNT = 10 };
typedef struct {
    struct sockaddr_un address;
    uint32_t firstCommandId;
    uint32_t lastCommandId;
    uint32_t lastReportId;
    uint32_t firstReportId;
    uint32_t used; /* 0 free, 1 registered */
} DiagClientSlot;

/* Ahead of every message on the CP diag port. */
typedef struct DIAG_PACKED {
    uint16_t fragment;
    uint16_t payloadLength;
    uint32_t type;
} CpDiagPortHeader;

typedef struct DIAG_PACKED {
    uint32_t microseconds;
    int32_t tm[10]; /* sec, min, hour, mday, mon, year, wday, yday, isdst, gmtoff */
} DiagTimePayload;

enum {
    CP_DIAG_DATA = 0,
    DIAG_HANDSHAKE_REQUEST = 1,
    DIAG_HANDSHAKE_CONFIRM = 2,
    DIAG_STATE_REQUEST = 3,
    DIAG_STATE_CONFIRM = 4,
    DIAG_TIME_INDICATION = 5,
    DIAG_TIME_SYNC_REQUEST = 6,
    DIAG_TIME_SYNC_CONFIRM = 7,
    CplinkLinkup = 0xFFFD,
    CplinkLinkdown = 0xFFFE,
};

/* The CP trace filter: 3072 bytes. */
enum { CP_TRACE_FILTER_SIZE = 3072, CP_TRACE_FILTER_SUMMED = 3068, CP_TRACE_FILTER_MAX_ID = 24095 };
typedef struct DIAG_PACKED {
    uint32_t version;
    char name[36];
    uint8_t makeDefault;
    uint8_t withholdTraces;
    uint8_t withholdKind5;
    uint8_t reserved0;
    uint8_t useIdBitmap;
    uint8_t reserved1[11];
    uint8_t idBitmap[3012];
    uint32_t checksum;
} CpTraceFilter;

/* Parameter of a trace point: type 0..18 and element count. */
typedef struct {
    uint32_t type;
    uint16_t length;
} DiagTraceParam;

/* One per trace point. count 253..255 marks a descriptor whose values are
 * not serialised. */
typedef struct {
    uint16_t firstId;
    uint16_t secondId;
    uint16_t count;
    const DiagTraceParam *params;
} DiagTraceDescriptor;

typedef void (*DiagCommandHandler)(const uint8_t *payload, uint32_t length);

/* Assembly of one command stream. */
typedef struct {
    uint8_t *buffer;
    uint16_t dataOffset;
    uint16_t expected;
    uint16_t received;
    uint16_t current;
    uint16_t sap;
    uint8_t complete;
    uint32_t state; /* 0 new, 2 partial, 3 complete */
} DiagChunkState;

#ifdef __cplusplus
static_assert(sizeof(DiagCommandPacket) == 16, "command header is 16 bytes");
static_assert(sizeof(DiagReportPacket) == 16, "report header is 16 bytes");
static_assert(sizeof(DiagRegisterMessage) == 44, "registration is 44 bytes");
static_assert(sizeof(DiagAtSwitchMessage) == 20, "AT switch is 20 bytes");
static_assert(sizeof(CpDiagPortHeader) == 8, "CP port header is 8 bytes");
static_assert(sizeof(DiagTimePayload) == 44, "time payload is 44 bytes");
static_assert(sizeof(CpTraceFilter) == 3072, "CP trace filter is 3072 bytes");
static_assert(offsetof(CpTraceFilter, idBitmap) == 56, "bitmap at 56");
static_assert(offsetof(CpTraceFilter, checksum) == 3068, "checksum at 3068");
static_assert(offsetof(DiagRegisterMessage, firstCommandId) == 20, "range at 20");
#endif

#ifdef __cplusplus
}
#endif

#endif
