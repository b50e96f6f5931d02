/* dialupd: the USB dial-up modem. What the PPP stack and the modem side
 * see of each other: the nine stack operations the modem calls, the four
 * AT transactions the stack starts, and the two data paths it writes to. */
#ifndef DIALUPD_DIALUPD_H
#define DIALUPD_DIALUPD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ACM_CONTROL_MODE 0
#define ACM_DATA_MODE 1

#define MODEM_NO_CID 0xFFu

#define PPP_PROTOCOL_PAP 0xC023u
#define PPP_PROTOCOL_CHAP 0xC223u

/* The CP's IP parameters as the stack receives them. */
typedef struct IpParamsRecord {
    uint32_t ipv4Address; /* host order */
    uint32_t primaryDns;
    uint32_t secondaryDns;
    uint8_t interfaceId[8]; /* bytes 8..15 of the IPv6 address */
} IpParamsRecord;

/* The stack's operations, in the order PppRegisterOps fills them. */
typedef struct PppStackOps {
    void (*init)(void);                  /* PppInitStack */
    void (*deinit)(void);                /* PppDeinitStack */
    void (*terminate)(void);             /* PppTerminateLink */
    void (*reset)(void);                 /* PppResetControl */
    void (*setCid)(uint8_t cid);         /* PppSetCid */
    void (*markNetworkTerminated)(void); /* PppMarkNetworkTerminated */
    void (*frameIn)(const uint8_t *bytes, int count);     /* PppMessageReq */
    void (*relayFromCp)(const uint8_t *bytes, int count); /* PppRelayMessageFromComm */
    void (*updateIpParams)(const IpParamsRecord *params); /* PppUpdateIpParams */
} PppStackOps;

/* Provided by the PPP stack. */
void PppRegisterOps(PppStackOps *ops);

/* What modem_ppp_authenticate receives: the protocol and the credentials,
 * a 256-byte user name field directly followed by a 256-byte password
 * field, both NUL-terminated. */
#define PPP_AUTH_FIELD 256
typedef struct PppAuthRequest {
    uint16_t protocol;
    const char *credentials;
} PppAuthRequest;

/* The AT transactions (cid 0-based). Each returns 1 on success, 0 on a
 * failure reply, a time-out, cid 0xFF or when it does not apply. One at a
 * time, from the stack's handler thread. */
int modem_ppp_connect(uint8_t cid);
int modem_ppp_get_ip(uint8_t cid);
int modem_ppp_authenticate(uint8_t cid, const PppAuthRequest *auth);
int modem_ppp_terminate(uint8_t cid);

/* The PPP link ended (Terminate, time-out, the network): the modem tells
 * the PC "NO CARRIER" and goes back to command mode. From the stack's
 * handler thread, after the context was deactivated. */
void modem_ppp_link_ended(void);

/* Whole frames to the PC (never interleaved with the modem's own lines)
 * and IP packets to the CP's PPP data device. 0, or -1 when the write
 * failed or the modem is down. */
int modem_usb_write(const void *data, size_t length);
int modem_ppprd_write(const void *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
