/* The phone maker's radio-interface client library, as its callers use it.
 * A client talks to the radio-interface daemon over the local stream
 * socket "/dev/socket/qnfril" (under PLATFORM_ROOT; on this machine the
 * daemon is tools/testing/fake_rild.py). Callbacks run on the client's
 * reader thread; they may close, reopen and reconnect clients, their own
 * included.
 *
 * Frames both ways: u32 type, u32 payload length (little-endian), payload
 * of at most 65536 bytes.
 *   1 client->daemon  OEM raw request: the request bytes
 *   2 daemon->client  result of that request: i32 code
 *   3 daemon->client  request complete: u32 request id, data
 *   4 daemon->client  unsolicited report: u32 id, data
 *   5 daemon->client  error: i32 code (given to the error callback) */
#ifndef QNFRIL_CLIENT_H
#define QNFRIL_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#define QNFRIL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

enum {
    RIL_CLIENT_ERR_SUCCESS = 0,
    RIL_CLIENT_ERR_AGAIN = 1,
    RIL_CLIENT_ERR_INIT = 2,
    RIL_CLIENT_ERR_INVAL = 3,
    RIL_CLIENT_ERR_CONNECT = 4, /* not connected, or the connection was lost */
    RIL_CLIENT_ERR_IO = 5,
    RIL_CLIENT_ERR_RESPONSE = 6,
    RIL_CLIENT_ERR_UNKNOWN = 7,
};

typedef struct RilClient *HRilClient;

typedef int (*RilOnUnsolicited)(HRilClient client, const void *data, size_t length);
/* Completion of a request id: the data that came with it (null, 0: none). */
typedef int (*RilOnComplete)(HRilClient client, const void *data, size_t length);
/* error: a code above; a lost connection is reported as RIL_CLIENT_ERR_CONNECT. */
typedef int (*RilOnError)(void *data, int error);

/* A new client, not connected; null when it cannot be made. */
QNFRIL_API HRilClient OpenClient_RILD(void);
/* Disconnects when connected and frees the client. */
QNFRIL_API int CloseClient_RILD(HRilClient client);
/* 0 once connected (also when it already was), RIL_CLIENT_ERR_CONNECT when
 * the daemon is not there. */
QNFRIL_API int Connect_RILD(HRilClient client);
/* The second radio-interface daemon of a dual-RIL phone; on this machine
 * the same daemon serves both. */
QNFRIL_API int Connect_RILD_Second(HRilClient client);
QNFRIL_API int Disconnect_RILD(HRilClient client);
/* 1 while connected, else 0. */
QNFRIL_API int isConnected_RILD(HRilClient client);
/* One word of the caller's, kept with the client (length at most the size
 * of a pointer, else RIL_CLIENT_ERR_INVAL). */
QNFRIL_API int SetClientData(HRilClient client, void *data, size_t length);
QNFRIL_API void *GetClientData(HRilClient client);
/* Replaces the completion handler of request id; a null handler removes it. */
QNFRIL_API int RegisterRequestCompleteHandler(HRilClient client, uint32_t id, RilOnComplete handler);
/* Replaces the handler of report id; a null handler removes it. */
QNFRIL_API int RegisterUnsolicitedHandler(HRilClient client, uint32_t id, RilOnUnsolicited handler);
/* A null callback removes it. */
QNFRIL_API int RegisterErrorCallback(HRilClient client, RilOnError callback, void *data);
/* Sends the request and returns the daemon's result: 0 accepted,
 * RIL_CLIENT_ERR_CONNECT when not connected, RIL_CLIENT_ERR_INVAL for no
 * bytes or more than 65536, RIL_CLIENT_ERR_IO when no result comes within
 * 5 seconds. */
QNFRIL_API int InvokeOemRequestHookRaw(HRilClient client, char *data, size_t length);

#ifdef __cplusplus
}
#endif

#endif
