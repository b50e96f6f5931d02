/* The check of a local peer: the uid and gid the kernel reports for the
 * other end (SO_PEERCRED on a connected stream, SCM_CREDENTIALS with a
 * datagram) against an allowed uid and group list. Root and the process's
 * own uid always pass. */
#ifndef PEERCRED_PEERCRED_H
#define PEERCRED_PEERCRED_H

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <stddef.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#define PEERCRED_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uid_t uid;            /* allowed user */
    const gid_t *groups;  /* allowed groups */
    size_t groupCount;
} PeerPolicy;

/* 1 when the credentials pass, 0 when not. */
PEERCRED_API int peercred_allowed(const struct ucred *cred, const PeerPolicy *policy);
/* Stream: 1 allowed, 0 refused, -1 when the kernel gave no credentials. */
PEERCRED_API int peercred_check_stream(int fd, const PeerPolicy *policy);
/* Stream: 1 when the peer's uid is one of uids (and only then; root and
 * the own uid are not implied), 0 refused (logged), -1 when the kernel
 * gave no credentials. */
PEERCRED_API int peercred_check_stream_uids(int fd, const uid_t *uids, size_t count);
/* Datagram sockets: turns on SO_PASSCRED (before the first receive). */
PEERCRED_API int peercred_enable(int fd);
/* recvfrom that also checks the sender's credentials. A datagram without
 * credentials or from a refused peer is read and dropped: the result is
 * -1 with errno EACCES. */
PEERCRED_API ssize_t peercred_recvfrom(int fd, void *buffer, size_t size, int flags, struct sockaddr_un *from,
                                       socklen_t *fromLength, const PeerPolicy *policy);
/* peercred_recvfrom that also gives the sender's credentials (cred may be
 * null). */
PEERCRED_API ssize_t peercred_recvfrom_cred(int fd, void *buffer, size_t size, int flags, struct sockaddr_un *from,
                                            socklen_t *fromLength, const PeerPolicy *policy, struct ucred *cred);

#ifdef __cplusplus
}
#endif

#endif
