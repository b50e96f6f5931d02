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

typedef struct {
    int32_t atBoundary;
    int32_t mediaMask;
    int32_t seen;
    uint32_t length;
} DiagPacketBoundary;

DIAGMEDIA_API void diagMediaInit(int defaultMedium, int bspFlag);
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
