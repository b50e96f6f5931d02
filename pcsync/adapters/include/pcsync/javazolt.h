/* The bridge to the companion's on-phone service application on the
 * local stream socket "/data/.wsszolt_stream". One command ("%03d", the
 * argument text, "\r\n\n", an optional body) gets one reply, read into a
 * JavazoltResult by the framing of its operation code. Main thread only. */
#ifndef PCSYNC_JAVAZOLT_H
#define PCSYNC_JAVAZOLT_H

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
void kvxJavaResultFree(JavazoltResult *result);
void kvxJavaEscape(char *text);
void kvxJavaUnescape(char *text);

/* Closes the bridge socket and clears the reconnect flag (the end of a
 * USB, MTP or Wi-Fi session). */
void android_javazolt_close(void);
int android_javazolt_socket(void);
/* A reply that stalls longer than this (default 60000 ms; the property
 * "persist.pcsync.bridge_timeout_ms" at first use) fails the call with -2
 * and reconnects before the next one. 0 waits for ever. */
void android_javazolt_set_read_timeout_ms(int32_t ms);
int32_t android_javazolt_read_timeout_ms(void);

/* The start-of-link answer to the PC: "\r\nOK\r\n" once the bridge is
 * connected (up to 600 tries 100 ms apart), else "\r\nERROR\r\n", sent on
 * the current link (link mode 1: MTP serial when its connection mode is 1,
 * else USB; link mode 2: Wi-Fi without encryption). */
void kvxObexAdapterAnswerStart(int ok);

/* The link sends of the transports, registered by them. */
typedef struct kvxAnswerSenders {
    int (*usb_send)(const void *data, uint32_t length);
    int (*mtp_send)(const void *data, uint32_t length);
    int (*mtp_connection_mode)(void);
    int (*wifi_send_plain)(const void *data, uint32_t length);
} kvxAnswerSenders;
void kvxObexAdapterSetAnswerSenders(const kvxAnswerSenders *senders);

/* Wrappers of the daemon's core codes. */
int jgetPhonebookInfo(int store, uint8_t *first, uint16_t values[6], uint8_t *last);
int jgetPhonebookCount(int store, uint32_t pairs[10]);
int jaddSimContact(int store, const char *contact, int32_t *index);
int jreplaceSimContact(int store, int32_t index);
int jupdateSms(int32_t index, const char *first, const char *second);
int jgetSmsIndex(int32_t *index);

#ifdef __cplusplus
}
#endif

#endif
