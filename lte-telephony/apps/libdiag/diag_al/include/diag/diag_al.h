/* libdiag: trace reports, report headers, command-stream assembly and
 * command dispatch (diag_al), and the client side of the master link
 * (diag_client). */
#ifndef DIAG_DIAG_AL_H
#define DIAG_DIAG_AL_H

#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>

#include <diag/diag_records.h>

#define DIAG_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* What a program serves and emits, and the ids of the library's own
 * traces (command out of range, unknown parameter type, special
 * descriptor). */
typedef struct {
    uint32_t firstCommandId;
    uint32_t lastCommandId;
    const DiagCommandHandler *table; /* lastCommandId - firstCommandId + 1 entries */
    uint32_t lastReportId;
    uint32_t firstReportId;
    uint16_t module;          /* first id of the library's own traces (2) */
    uint16_t outOfRangeId;    /* 3 */
    uint16_t unknownTypeId;   /* 4 */
    uint16_t specialId;       /* 5 */
} DiagProgram;

/* Sets the program's ranges and table; call once at start. */
DIAG_API void diagSetProgram(const DiagProgram *program);
DIAG_API const DiagProgram *diagGetProgram(void);

/* Delivers a finished report (header and payload). */
typedef int (*DiagReportSender)(const void *packet, uint32_t length);
DIAG_API void diagSetReportSender(DiagReportSender sender);
/* The lock held while the report sender runs; diag's media-output lock. */
DIAG_API pthread_mutex_t *diagReportSenderLock(void);

DIAG_API uint32_t diagTimestamp(void);
DIAG_API uint32_t diagTimestampOf(int64_t seconds, int64_t microseconds);
DIAG_API void diagFillReportHeader(uint8_t *packet, uint16_t length, uint16_t source, uint16_t firstId,
                                   uint16_t secondId);
/* packet: 16 header bytes then payloadLength bytes, from malloc; freed here. */
DIAG_API void diagSendReport(uint16_t source, uint16_t firstId, uint16_t secondId, uint8_t *packet,
                             uint32_t payloadLength);

/* Trace points: call the gate; only on 1 call diagPrintf_Extend (or
 * diagSendBinaryReport / diagSendEmptyReport) with diagTraceCurrent. */
DIAG_API extern const DiagTraceDescriptor *volatile diagTraceCurrent;
DIAG_API int diagTraceGate(const DiagTraceDescriptor *descriptor);
/* Gate of a trace point without parameters (the shared descriptor). */
DIAG_API int diagTraceGateIds(uint16_t firstId, uint16_t secondId);
DIAG_API void diagPrintf_Extend(const DiagTraceDescriptor *descriptor, const char *format, ...);
DIAG_API void diagSendBinaryReport(const DiagTraceDescriptor *descriptor, const void *data, uint32_t length);
DIAG_API void diagSendEmptyReport(const DiagTraceDescriptor *descriptor);

/* One value of a trace built at run time: value types take value, pointer
 * and text types pointer. An unknown type (above 18) takes none. */
typedef union {
    uint32_t value;
    const void *pointer;
} DiagTraceValue;
/* diagPrintf_Extend with the values in an array (after the gate). */
DIAG_API void diagPrintfValues(const DiagTraceDescriptor *descriptor, const DiagTraceValue *values);

/* Serialises the values of one trace into payload (DIAG_MAX_PAYLOAD
 * bytes); returns the payload length. Types above 18 call unknownType
 * (when set) and take no value. */
DIAG_API uint32_t diagSerializeTrace(const DiagTraceDescriptor *descriptor, va_list *values, uint8_t *payload,
                                     void (*unknownType)(void));

/* Command-stream assembly: bytes of the n that belong to the packet in
 * assembly. A packet whose length word is below the 16-byte header is
 * dropped: the state returns to new with nothing expected. */
DIAG_API uint16_t diagCommSetChunk(DiagChunkState *state, uint16_t n, int lengthWord);
DIAG_API void diagDispatchCommand(uint32_t id, const uint8_t *payload, uint32_t length);

/* Adler-32 of bytes 0..3067 and the check of a filter record. */
DIAG_API uint32_t cpTraceFilterChecksum(const CpTraceFilter *filter);
DIAG_API int cpTraceFilterValid(const CpTraceFilter *filter);
DIAG_API int cpTraceFilterBit(const CpTraceFilter *filter, uint32_t id);

/* ---- Client side -------------------------------------------------------- */

typedef void (*DiagAtSwitchCallback)(void);
DIAG_API int diag_client_init(void);
/* One datagram to the master: bytes sent, -1 on an error, 0 when the
 * master's queue stayed full: after 20 tries 200 us apart, and then for
 * DIAG_CLIENT_QUEUE_WAIT_MS on the platform clock, unless the send before
 * already waited that long in vain. */
enum { DIAG_CLIENT_QUEUE_WAIT_MS = 2000 };
DIAG_API int SendLocalMsg(const void *data, uint32_t length);
DIAG_API void diagRegisterToMaster(void);
DIAG_API void *DiagCommExtIfLocalRxTask(void *);
DIAG_API void dispatchServiceForSAP(const DiagChunkState *state);
DIAG_API void diagSetAtSwitchCallback(DiagAtSwitchCallback callback);
/* Feeds n newly received bytes (already in state->buffer after the
 * received ones) through assembly and dispatch; returns the bytes kept for
 * a packet still in assembly. The receive thread's step, exposed for tests. */
DIAG_API void diagClientFeed(DiagChunkState *state, uint16_t n);

#ifdef __cplusplus
}
#endif

#endif
