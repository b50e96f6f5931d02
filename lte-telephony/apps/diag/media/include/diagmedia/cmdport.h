/* A text command port of the diag kind: a local stream socket, at most ten
 * clients, NUL-terminated commands split at their first blank, one
 * NUL-terminated reply each. Only root, user 1000 and group 1007 get in.
 * One port per process; cplogd's runs on it.
 *
 * A command may come in several reads. One longer than 511 bytes, or
 * one whose NUL has not come DIAG_CMDPORT_PARTIAL_MS after its last byte,
 * is answered "INVALID"; a client that sent nothing for
 * DIAG_CMDPORT_IDLE_MS is closed, so idle clients cannot hold every slot.
 * Both times are on the platform clock, checked four times a second. */
#ifndef DIAGMEDIA_CMDPORT_H
#define DIAGMEDIA_CMDPORT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { DIAG_CMDPORT_CLIENTS = 10, DIAG_CMDPORT_PARTIAL_MS = 1000, DIAG_CMDPORT_IDLE_MS = 30000 };

typedef struct {
    const char *path; /* the socket, e.g. "/tmp/IML_CMD_SOCKET" */
    /* One command and its argument ("" when none); replies on fd. */
    void (*execute)(int fd, const char *command, const char *arg);
} DiagCmdPortSpec;

/* Binds (mode 0660, group 1007), listens and registers with the event
 * loop; 0, or -1 after logging (the program goes on without it). */
__attribute__((visibility("default"))) int diagCmdPortOpen(const DiagCmdPortSpec *spec);
/* The time-outs of the clients (run by the port's timer). */
__attribute__((visibility("default"))) void diagCmdPortExpire(void);
/* Connected clients. */
__attribute__((visibility("default"))) int diagCmdPortClients(void);
/* The listening socket and every client. */
__attribute__((visibility("default"))) void diagCmdPortCloseAll(void);
/* "status" or "status extra", at most 127 characters, sent with its NUL
 * and without SIGPIPE. */
__attribute__((visibility("default"))) void diagCmdPortSendReply(int fd, const char *status, const char *extra);
/* Runs every NUL-terminated command of bytes through execute, in order. */
__attribute__((visibility("default"))) void diagCmdPortRun(int fd, const char *bytes, size_t length,
                                                           void (*execute)(int fd, const char *command,
                                                                           const char *arg));

#ifdef __cplusplus
}
#endif

#endif
