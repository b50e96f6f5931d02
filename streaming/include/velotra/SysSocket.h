/* Thin socket layer of the engine over the BSD socket calls, in terms of
 * its own address records. Results are 0 for success and -1 for failure
 * unless stated; errno tells the cause. */
#ifndef VELOTRA_SYSSOCKET_H
#define VELOTRA_SYSSOCKET_H

#include <velotra/Export.h>

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/select.h>
#include <sys/socket.h>

/* A socket address of any family the engine uses and its length. */
typedef struct SOCKADDR_UNION_T {
    union {
        struct sockaddr sa;
        struct sockaddr_in in4;
        struct sockaddr_in6 in6;
    } addr;
    uint32_t len;
} SOCKADDR_UNION_T;

typedef struct SessionAddr_ {
    int32_t family;       /* 2 IPv4, 10 IPv6 */
    uint8_t address[16];  /* IPv4 in the first 4 bytes */
    uint16_t port;        /* host order */
} SessionAddr_;

#if defined(__cplusplus) && !defined(__LP64__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(SOCKADDR_UNION_T) == 32, "SOCKADDR_UNION_T layout");
static_assert(offsetof(SOCKADDR_UNION_T, len) == 28, "SOCKADDR_UNION_T length word");
static_assert(sizeof(SessionAddr_) == 24, "SessionAddr_ layout");
static_assert(offsetof(SessionAddr_, address) == 4, "SessionAddr_ address");
static_assert(offsetof(SessionAddr_, port) == 20, "SessionAddr_ port");
#endif

#ifdef __cplusplus
#include <utils/String8.h>

/* The engine's transport address. */
struct AddrInfo_ {
    android::String8 ip;   /* dotted IPv4 or IPv6 text */
    uint16_t rtpPort = 0;  /* host order */
    uint16_t rtcpPort = 0; /* host order */
};

extern "C" {
#endif

VELOTRA_EXPORT int SysSocket_GetLastError(void);
VELOTRA_EXPORT int SysCreate(int domain, int type, int protocol, int *sock);
VELOTRA_EXPORT int SysBind(int sock, const SOCKADDR_UNION_T *addr);
/* addr->len: the capacity on entry, the real length on return. */
VELOTRA_EXPORT int SysGetSockName(int sock, SOCKADDR_UNION_T *addr);
VELOTRA_EXPORT int SysSendto(int sock, const void *buf, size_t len, int flags,
                             const SOCKADDR_UNION_T *to, int *sent);
VELOTRA_EXPORT int SysRecvFrom(int sock, void *buf, size_t len, int flags, SOCKADDR_UNION_T *from,
                               int *received);
/* A socket of -1 is left alone (0); else closed and set to -1. */
VELOTRA_EXPORT int SysClose(int *sock);
VELOTRA_EXPORT int SysSelect(int nfds, fd_set *readfds, fd_set *writefds, fd_set *errorfds,
                             struct timeval *timeout);
VELOTRA_EXPORT int SysGetSocketAddr(const SessionAddr_ *in, SOCKADDR_UNION_T *out);
VELOTRA_EXPORT int SysGetSessionAddr(const struct sockaddr *in, SessionAddr_ *out);
VELOTRA_EXPORT int SysInet_pton(int af, const char *src, void *dst);
VELOTRA_EXPORT int SysInet_pton4(const char *src, void *dst);
VELOTRA_EXPORT int SysInet_pton6(const char *src, void *dst);
VELOTRA_EXPORT const char *SysInet_ntop(int af, const void *src, char *dst, socklen_t size);
VELOTRA_EXPORT const char *SysInet_ntop4(const void *src, char *dst, socklen_t size);
VELOTRA_EXPORT const char *SysInet_ntop6(const void *src, char *dst, socklen_t size);

#ifdef __cplusplus
/* Text and RTP port to a socket address; -1 for text that is neither
 * IPv4 nor IPv6 (out untouched). */
VELOTRA_EXPORT int32_t SysTranformToSocketAddr(const AddrInfo_ &in, SOCKADDR_UNION_T &out);
VELOTRA_EXPORT int32_t SysTranformToAddrInfo(const SOCKADDR_UNION_T &in, AddrInfo_ &out);
}
#endif

#endif
