/* diag's media manager: the table of media, writing packets to every
 * started and connected medium, the CP state the media call for, the
 * whole-buffer writer and the packet boundary tracker. */
#ifndef DIAGMEDIA_MEDIA_H
#define DIAGMEDIA_MEDIA_H

#include <stdint.h>
#include <sys/types.h>

#define DIAGMEDIA_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char name[32];
    void (*init)(void);
    int (*send)(const void *data, uint32_t length);
    int (*start)(void);
    int (*stop)(void);
    int (*status)(void);
    int32_t started;
    int32_t local;
    uint32_t txBytes;
} DiagMedium;

enum { DIAG_MEDIA_COUNT = 6 };

/* The six entries "OFF", "USB", "SD", "TCP", "UART", "FS"; media fill
 * in their operations before diagMediaInit. */
DIAGMEDIA_API extern DiagMedium diagMediaTable[DIAG_MEDIA_COUNT];

/* A media table for the manager: count entries, stride bytes apart, each
 * beginning with a DiagMedium (a program's entries may carry more fields
 * after it). Entry 0 only names "OFF"; loops run over 1..count-1. */
typedef struct {
    DiagMedium *entries;
    int count;
    size_t stride;
    const char *shortWriteFormat; /* index, name, result, length */
} DiagMediaSet;

/* diag's table above. */
DIAGMEDIA_API extern const DiagMediaSet diagMediaSet;

/* Entry index of set; null outside 0..count-1. */
DIAGMEDIA_API DiagMedium *diagMediaEntry(const DiagMediaSet *set, int index);
/* Index of the first entry named name (ignoring case), else -1. */
DIAGMEDIA_API int diagMediaSetFind(const DiagMediaSet *set, const char *name);
/* Marks the medium started and calls its start, or logs that it already
 * is; index 1..count-1. */
DIAGMEDIA_API void diagMediaSetStart(const DiagMediaSet *set, int index);
/* Clears started and calls stop, or logs that it already is stopped. */
DIAGMEDIA_API void diagMediaSetStop(const DiagMediaSet *set, int index);
/* Logs "Init Media" for media 1..count-1 and calls each init there is. */
DIAGMEDIA_API void diagMediaSetInitAll(const DiagMediaSet *set);
/* Calls start of every started medium whose local flag is local (any
 * when local is -1), logging "Start Machine". */
DIAGMEDIA_API void diagMediaSetStartStarted(const DiagMediaSet *set, int local);
/* Writes the buffer to every started, connected medium with a send
 * operation and no bit in mask; the last medium's result, 0 when none
 * took the data or the buffer is empty. */
DIAGMEDIA_API int diagMediaSetSend(const DiagMediaSet *set, const void *data, uint32_t length, int mask);
DIAGMEDIA_API int diagMediaSetListActive(const DiagMediaSet *set, char *text, size_t size);
DIAGMEDIA_API void diagMediaSetPrintStatus(const DiagMediaSet *set);

typedef struct {
    int32_t atBoundary;
    int32_t mediaMask;
    int32_t seen;
    uint32_t length;
} DiagPacketBoundary;

/* Start-up: the configured default medium is marked started (unless the
 * board-support flag is 2), every medium's init runs, the media become the
 * report sender and the started PC media start. */
DIAGMEDIA_API void diagMediaInit(void);
DIAGMEDIA_API void diagStartMedium(int index);
DIAGMEDIA_API void diagStopMedium(int index);
DIAGMEDIA_API void diagSwitchMedium(int index);
DIAGMEDIA_API void diagStopAllMedia(void);
DIAGMEDIA_API int diagFindMedium(const char *name);
DIAGMEDIA_API void diagStartPcMedia(void);
DIAGMEDIA_API void diagStartLocalMedia(void);
DIAGMEDIA_API int diagSendToMedia(const void *data, uint32_t length);
DIAGMEDIA_API int diagSendToMediaMasked(const void *data, uint32_t length, int mask);
DIAGMEDIA_API int diagRequiredCpState(void);
DIAGMEDIA_API uint32_t diagMediumTxBytes(int index);
DIAGMEDIA_API int diagMediumIsStarted(int index);
DIAGMEDIA_API int diagListActiveMedia(char *text, size_t size);
/* The status table (name, Active or Inactive, txBytes) to the log. */
DIAGMEDIA_API void diagPrintMediaStatus(void);

/* The build's trace-database identifier ("0x" and eight hex digits, the
 * one the PC tool's trace database carries) and its value; 0 when the
 * text does not parse. */
DIAGMEDIA_API const char *diagTraceDatabaseIdText(void);
DIAGMEDIA_API uint32_t diagTraceDatabaseId(void);
/* "0x" then one to eight hex digits, else 0. */
DIAGMEDIA_API uint32_t diagParseTraceDatabaseId(const char *text);

/* The command ids of diag's own table, 0 to 40. */
DIAGMEDIA_API uint32_t diagOwnCommandFirst(void);
DIAGMEDIA_API uint32_t diagOwnCommandLast(void);

/* Writes the whole buffer; see the retry rules in media.cpp. */
DIAGMEDIA_API ssize_t diagWriteAll(int fd, const void *data, size_t length, int retryLimit, int pauseMs);

DIAGMEDIA_API void diagBoundaryReset(DiagPacketBoundary *tracker);
/* -2048: the length word is not complete; <0: bytes still missing;
 * >=0: the packet ended that many bytes before the end of the piece. A
 * length word below the 16-byte header is taken as it stands (at least 4)
 * and never wraps; diagWriteStream drops such a packet. */
DIAGMEDIA_API int diagBoundaryStep(DiagPacketBoundary *tracker, const uint8_t *data, uint32_t length);

/* Writes a stream piece to the media one packet at a time, holding the
 * media-output lock from the first to the last byte of each packet. */
DIAGMEDIA_API void diagWriteStream(DiagPacketBoundary *tracker, const uint8_t *data, uint32_t length,
                                   int (*write)(const uint8_t *data, uint32_t length, void *arg), void *arg);

#ifdef __cplusplus
}
#endif

#endif
