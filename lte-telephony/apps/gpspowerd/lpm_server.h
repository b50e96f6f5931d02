// The GPS hub's low-power server: LPM requests from the GNSS and sensor
// clients, the CM3's state messages on its cplink port, status reports.
#ifndef GPSPOWERD_LPM_SERVER_H
#define GPSPOWERD_LPM_SERVER_H

#include <stddef.h>
#include <stdint.h>

enum LpmService {
    LPM_MSG_SERVICE_INIT = 1,
    LPM_MSG_SERVICE_RE_INIT = 1,
    LPM_MSG_SERVICE_START = 2,
    LPM_MSG_SERVICE_STOP = 3,
    LPM_MSG_SERVICE_CLEANUP = 4,
    LPM_MSG_SERVICE_RESET = 10,
};

enum LpmStatus {
    LPM_STATUS_NONE = 0,
    LPM_STATUS_INIT_DONE = 5,
    LPM_STATUS_STOPPED = 7,
    LPM_STATUS_STARTED = 8,
    LPM_STATUS_CLEANED_UP = 9,
    LPM_STATUS_RESET_DONE = 11,
};

enum {
    GPS_ME_STATE_READY = 0,
    GPS_ME_STATE_WAKEUP = 3,
    GPS_ME_STATE_SLEEP = 5,
    GPS_ME_STATE_SLEEP_PM1 = 6,
};

#define GPS_CPLK_RPT_ERR 0xFFFEu
#define GPS_CPLK_RPT_REV 0xFFFDu
#define CPLINK_IOC_ERRTO 0xD007u
#define CPLINK_IOC_RECOVERY 0xD008u
#define HUBIPC_IOC_WAKEUP 0xD202u
#define GPS_CPLK_MESSAGE_SIZE 22
#define LPM_MESSAGE_SIZE 8
#define LPM_RECEIVE_SIZE 4096

struct LpmRequest {
    uint16_t type;
    uint16_t source;
};
// A request's type and source from a datagram of length bytes; false for
// one the server drops (empty, unknown module, unknown type).
bool lpm_parse_request(const uint8_t *data, int length, LpmRequest *request);

struct GpsCplkMessage {
    uint32_t proc_id;
    uint16_t src;
    uint16_t des;
    uint8_t state;
};
// The fields the server reads, from a zero-filled receive buffer.
void cplk_parse_message(const uint8_t *buffer, GpsCplkMessage *message);
// The sleep request for a CM3 device index.
void cplk_sleep_request(int device, uint8_t out[GPS_CPLK_MESSAGE_SIZE]);

void tlqnLpmSrvInit(void);
// The cplink message handler (the cplink thread's body for one message).
void tlqnLpmSrvCplkMsgProc(const uint8_t *buffer, int length);

#endif
