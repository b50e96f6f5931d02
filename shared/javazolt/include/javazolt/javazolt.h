/* The bridge to the companion's on-phone service application on the
 * local stream socket "/data/.wsszolt_stream". One command ("%03d", the
 * argument text, "\r\n\n", an optional body) gets one reply, read into a
 * JavazoltResult by the framing of its operation code. Main thread only.
 * pcsyncd's adapters and its device-information replies both ask through
 * it. */
#ifndef JAVAZOLT_JAVAZOLT_H
#define JAVAZOLT_JAVAZOLT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JAVAZOLT_MAX_FIELDS 1000
#define JAVAZOLT_SOCKET_PATH "/data/.wsszolt_stream"

typedef struct JavazoltResult {
    uint32_t count;                          /* field slots used */
    uint32_t lengths[JAVAZOLT_MAX_FIELDS];
    char *texts[JAVAZOLT_MAX_FIELDS];        /* slot 0: status, '0' success */
} JavazoltResult;

/* Bridge errors. */
#define JAVAZOLT_ERR_ARGS (-1)
#define JAVAZOLT_ERR_CONNECT (-2)   /* no connection, overflow, or read time-out */
#define JAVAZOLT_ERR_SEND (-3)
#define JAVAZOLT_ERR_BODY (-4)

int android_javazolt_cmd(int code, const char *text, const void *body, uint32_t body_length,
                         JavazoltResult *result);
int android_javazolt_connect(void);
/* Frees the texts (the heap's) of the slots in use; the record stays. */
void kvxJavaResultFree(JavazoltResult *result);
void kvxJavaEscape(char *text);
void kvxJavaUnescape(char *text);

/* Closes the bridge socket and clears the reconnect flag (the end of a
 * USB, MTP or Wi-Fi session). */
void android_javazolt_close(void);
int android_javazolt_socket(void);
/* Takes a handle from android_javazolt_connect as the bridge socket (a
 * caller that connects by itself, like the start-of-link answer); -1
 * leaves the socket as it is. Returns the bridge socket. */
int javazolt_adopt_socket(int fd);
/* A reply that stalls longer than this (default 60000 ms; the property
 * "persist.pcsync.bridge_timeout_ms" at first use) fails the call with -2
 * and reconnects before the next one. 0 waits for ever. */
void android_javazolt_set_read_timeout_ms(int32_t ms);
int32_t android_javazolt_read_timeout_ms(void);

#ifdef __cplusplus
}
#endif

#endif
