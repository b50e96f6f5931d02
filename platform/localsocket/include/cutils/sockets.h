/* Android local sockets. In the abstract namespace a name "x" is the
 * abstract address "x"; with PLATFORM_ROOT set it is "$PLATFORM_ROOT/x",
 * so that daemons under different roots do not meet. The reserved and
 * file-system namespaces use the path "/dev/socket/x" and the path itself,
 * both mapped through the sandbox. */
#ifndef CUTILS_SOCKETS_H
#define CUTILS_SOCKETS_H

#define ANDROID_SOCKET_NAMESPACE_ABSTRACT 0
#define ANDROID_SOCKET_NAMESPACE_RESERVED 1
#define ANDROID_SOCKET_NAMESPACE_FILESYSTEM 2

#ifdef __cplusplus
extern "C" {
#endif

/* A listening socket (type SOCK_STREAM or SOCK_SEQPACKET, backlog 4), or
 * -1 with errno. */
__attribute__((visibility("default"))) int socket_local_server(const char *name, int namespace_id, int type);
/* A connected socket, or -1 with errno. */
__attribute__((visibility("default"))) int socket_local_client(const char *name, int namespace_id, int type);

#ifdef __cplusplus
}
#endif

#endif
