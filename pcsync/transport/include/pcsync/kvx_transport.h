/* pcsyncd's PC links: the USB socket (client of "/data/.pcsync_stream"),
 * the MTP-serial socket (listener on "/data/.mtp_stream") and the Wi-Fi
 * channel (listener on "/data/.zoltwifi_stream") with its plain AT phase
 * and AES-128-ECB packets. Receive threads gather bytes and post adapter
 * event 1; sends run on the main thread (Wi-Fi AT answers on its receive
 * thread). */
#ifndef PCSYNC_KVX_TRANSPORT_H
#define PCSYNC_KVX_TRANSPORT_H

#include <stdint.h>

#include <pcsync/kvx_buffer.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVX_USB_SOCKET_PATH "/data/.pcsync_stream"
#define KVX_MTP_SOCKET_PATH "/data/.mtp_stream"
#define KVX_WIFI_SOCKET_PATH "/data/.zoltwifi_stream"

/* 1 when a receive buffer holds a complete unit: an OBEX packet of the
 * length in bytes 1 and 2, or text beginning 'A' or '~'. */
int kvxTransportUnitComplete(const uint8_t *data, uint32_t size);

/* USB link. */
int kvxDataServiceConnect(void);
int kvxDataServiceStart(void);
void kvxDataServiceSend(const kvxBuffer *buffer);
uint32_t kvxDataServiceReceive(kvxBuffer *destination);
void kvxDataServiceEnd(void);
/* Whether the USB socket is connected, and the serial of its connection
 * (the receive thread names it in the end-of-link event). */
int kvxDataServiceConnected(void);
uint32_t kvxDataServiceSerial(void);

/* MTP-serial link. */
int kvxSerialOverMTPServiceStart(void);
void kvxSerialOverMTPServiceConnect(void);
int kvxSerialOverMTPServiceStartThread(void);
int kvxSerialOverMTPServiceStartDataThread(void);
void kvxSerialOverMTPServiceSend(const kvxBuffer *buffer);
uint32_t kvxSerialOverMTPServiceReceive(kvxBuffer *destination);
void kvxSerialOverMTPServiceEnd(int end_client);
int kvxSerialOverMTPGetConnectionMode(void);
void kvxSerialOverMTPSetConnectionMode(int mode);
/* Closes the listening socket and wakes the accept loop (tests, exit). */
void kvxSerialOverMTPServiceShutdown(void);
/* The serial of the client held (the accept names it in the run event,
 * the receive thread in the end-of-link event); 0 when none is held. */
uint32_t kvxSerialOverMTPServiceSerial(void);
/* Closes the client of that serial, whose start was refused: another
 * link is in use. */
void kvxSerialOverMTPServiceRefuse(uint32_t serial);
/* The client of that serial left while no session of its own ran: its
 * receive thread is stopped, the socket closed, the connection mode 0. */
void kvxSerialOverMTPServiceRelease(uint32_t serial);

/* Wi-Fi link. */
int wifi_kvxDataServiceStart(void);
void wifi_kvxDataServiceConnect(void);
int kvxWifiServiceStartThread(void);
int wifi_kvxAcceptPending(void);
void wifi_kvxDataServiceSend(kvxBuffer *buffer);
void wifi_kvxDataServiceSendPlain(const kvxBuffer *buffer);
uint32_t wifi_kvxDataServiceReceive(kvxBuffer *destination);
void wifi_kvxDataServiceEnd(void);
void kvxWifiServiceShutdown(void);
/* Whether the current Wi-Fi connection is in its OBEX phase. */
int wifi_kvxObexPhase(void);
/* The serial of the current Wi-Fi connection (named by its run and
 * end-of-link events). */
uint32_t wifi_kvxClientSerial(void);
/* The start asked by the connection of that serial is refused (another
 * link is in use): it goes back to the AT phase and is answered
 * "\r\nERROR\r\n". */
void wifi_kvxRefuseStart(uint32_t serial);

/* One step of the Wi-Fi receive path over bytes already received: AT
 * lines, the plain Disconnect and encrypted packets (the receive thread
 * calls it after each read; the fuzz target over any bytes). Returns 1
 * when a packet was posted. */
int wifi_kvxReceiveStep(void);
/* Appends bytes to the Wi-Fi receive buffer (under its lock). */
uint32_t wifi_kvxReceiveAppend(const void *data, uint32_t length);

/* The packet cipher: AES-128-ECB with PKCS#7 padding under the packet key
 * (setting "persist.pcsync.wifi_packet_key", default "7c2f48a3e9b1d650").
 * Encrypt returns (length / 16 + 1) * 16, or 0 on a cipher failure;
 * output holds at least that many bytes. Decrypt returns the plaintext
 * length (at most length rounded down to 16). */
#define KVX_WIFI_KEY_PROPERTY "persist.pcsync.wifi_packet_key"
#define KVX_WIFI_DEFAULT_KEY "7c2f48a3e9b1d650"
uint32_t kvxWifiPacketEncrypt(const uint8_t *input, uint8_t *output, uint32_t length);
uint32_t kvxWifiPacketDecrypt(const uint8_t *input, uint8_t *output, uint32_t length);
/* Reads the key setting again (tests). */
void kvxWifiPacketKeyReload(void);

/* The AT phase. buffer holds the PC's text; answers go out plain. */
void kvxWifiAtCommand(kvxBuffer *buffer);
/* Appends the AT+PROF answer text to the buffer; returns the combined
 * length, 0 for no answer text, -1 on failure. */
int kvxWifiAtProf(kvxBuffer *buffer);
void kvxWifiAtProfReset(void);

/* The local peer check of the MTP and Wi-Fi sockets: root, the daemon's
 * own uid and the uids of "persist.pcsync.peer_uids" (comma-separated;
 * default "0,1000") pass. 1 allowed, 0 refused. */
#define KVX_PEER_UIDS_PROPERTY "persist.pcsync.peer_uids"
int kvxTransportPeerAllowed(int fd);

/* Reply routing by the link mode: MTP or USB sender in link mode 1, the
 * Wi-Fi senders in link mode 2 (plain when asked), nothing in 0. */
void kvxTransportSendReply(kvxBuffer *packet, int plain);

/* Test hook: when set, every routed reply goes to it instead. */
typedef void (*kvxTransportReplyHook)(const uint8_t *data, uint32_t length, int plain);
void kvxTransportSetReplyHook(kvxTransportReplyHook hook);

/* Registers the link senders with the start-of-link answer. */
void kvxTransportRegisterAnswerSenders(void);

#ifdef __cplusplus
}
#endif

#endif
