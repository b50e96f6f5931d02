/* pcsyncd's side of the companion bridge (the bridge itself is
 * <javazolt/javazolt.h>): the start-of-link answer and the wrappers of
 * the daemon's core operation codes. Main thread only. */
#ifndef PCSYNC_JAVAZOLT_H
#define PCSYNC_JAVAZOLT_H

#include <stdint.h>

#include <javazolt/javazolt.h>

#ifdef __cplusplus
extern "C" {
#endif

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
