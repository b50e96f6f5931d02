#define LOG_TAG "RtpSession"
#include <log/log.h>
#include <velotra/SysSocket.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <unistd.h>

namespace {

socklen_t capacity(const SOCKADDR_UNION_T *a)
{
    // A length beyond the record would let the kernel write past it.
    return a->len > sizeof(a->addr) ? socklen_t(sizeof(a->addr)) : socklen_t(a->len);
}

}  // namespace

extern "C" int SysSocket_GetLastError(void)
{
    return errno;
}

extern "C" int SysCreate(int domain, int type, int protocol, int *sock)
{
    const int fd = socket(domain, type, protocol);
    if (sock)
        *sock = fd;
    return fd < 0 ? -1 : 0;
}

extern "C" int SysBind(int sock, const SOCKADDR_UNION_T *addr)
{
    if (!addr) {
        errno = EINVAL;
        return -1;
    }
    return bind(sock, &addr->addr.sa, capacity(addr)) == 0 ? 0 : -1;
}

extern "C" int SysGetSockName(int sock, SOCKADDR_UNION_T *addr)
{
    if (!addr) {
        errno = EINVAL;
        return -1;
    }
    socklen_t len = capacity(addr);
    if (getsockname(sock, &addr->addr.sa, &len) != 0)
        return -1;
    addr->len = len;
    return 0;
}

extern "C" int SysSendto(int sock, const void *buf, size_t len, int flags,
                         const SOCKADDR_UNION_T *to, int *sent)
{
    const ssize_t n = to ? sendto(sock, buf, len, flags, &to->addr.sa, capacity(to))
                         : send(sock, buf, len, flags);
    if (n < 0)
        return -1;
    if (sent)
        *sent = int(n);
    return 0;
}

extern "C" int SysRecvFrom(int sock, void *buf, size_t len, int flags, SOCKADDR_UNION_T *from,
                           int *received)
{
    if (received)
        *received = 0;
    socklen_t alen = sizeof(from->addr);
    const ssize_t n = from ? recvfrom(sock, buf, len, flags, &from->addr.sa, &alen)
                           : recvfrom(sock, buf, len, flags, nullptr, nullptr);
    if (received)
        *received = int(n);
    if (n < 0)
        return -1;
    if (from)
        from->len = alen;
    return 0;
}

extern "C" int SysClose(int *sock)
{
    if (!sock || *sock == -1)
        return 0;
    if (close(*sock) != 0)
        return -1;
    *sock = -1;
    return 0;
}

extern "C" int SysSelect(int nfds, fd_set *readfds, fd_set *writefds, fd_set *errorfds,
                         struct timeval *timeout)
{
    return select(nfds, readfds, writefds, errorfds, timeout);
}

extern "C" int SysGetSocketAddr(const SessionAddr_ *in, SOCKADDR_UNION_T *out)
{
    if (!in || !out)
        return -1;
    if (in->family == AF_INET) {
        std::memset(out, 0, sizeof(*out));
        out->len = sizeof(struct sockaddr_in);
        out->addr.in4.sin_family = AF_INET;
        out->addr.in4.sin_port = htons(in->port);
        std::memcpy(&out->addr.in4.sin_addr, in->address, 4);
        return 0;
    }
    if (in->family == AF_INET6) {
        std::memset(out, 0, sizeof(*out));
        out->len = sizeof(struct sockaddr_in6);
        out->addr.in6.sin6_family = AF_INET6;
        out->addr.in6.sin6_port = htons(in->port);
        std::memcpy(&out->addr.in6.sin6_addr, in->address, 16);
        return 0;
    }
    return -1;
}

extern "C" int SysGetSessionAddr(const struct sockaddr *in, SessionAddr_ *out)
{
    if (!in || !out)
        return -1;
    // Only the port is read: the caller's record may be as short as its family needs.
    uint16_t port;
    if (in->sa_family == AF_INET)
        std::memcpy(&port, reinterpret_cast<const char *>(in) + offsetof(sockaddr_in, sin_port), 2);
    else if (in->sa_family == AF_INET6)
        std::memcpy(&port, reinterpret_cast<const char *>(in) + offsetof(sockaddr_in6, sin6_port), 2);
    else
        return -1;
    out->port = ntohs(port);
    return 0;
}

extern "C" int SysInet_pton(int af, const char *src, void *dst)
{
    return inet_pton(af, src, dst);
}

extern "C" int SysInet_pton4(const char *src, void *dst)
{
    return inet_pton(AF_INET, src, dst);
}

extern "C" int SysInet_pton6(const char *src, void *dst)
{
    return inet_pton(AF_INET6, src, dst);
}

extern "C" const char *SysInet_ntop(int af, const void *src, char *dst, socklen_t size)
{
    return inet_ntop(af, src, dst, size);
}

extern "C" const char *SysInet_ntop4(const void *src, char *dst, socklen_t size)
{
    return inet_ntop(AF_INET, src, dst, size);
}

extern "C" const char *SysInet_ntop6(const void *src, char *dst, socklen_t size)
{
    return inet_ntop(AF_INET6, src, dst, size);
}

extern "C" int32_t SysTranformToSocketAddr(const AddrInfo_ &in, SOCKADDR_UNION_T &out)
{
    struct in_addr a4;
    struct in6_addr a6;
    if (inet_pton(AF_INET, in.ip.c_str(), &a4) == 1) {
        std::memset(&out, 0, sizeof(out));
        out.len = sizeof(struct sockaddr_in);
        out.addr.in4.sin_family = AF_INET;
        out.addr.in4.sin_port = htons(in.rtpPort);
        out.addr.in4.sin_addr = a4;
        return 0;
    }
    if (inet_pton(AF_INET6, in.ip.c_str(), &a6) == 1) {
        std::memset(&out, 0, sizeof(out));
        out.len = sizeof(struct sockaddr_in6);
        out.addr.in6.sin6_family = AF_INET6;
        out.addr.in6.sin6_port = htons(in.rtpPort);
        out.addr.in6.sin6_addr = a6;
        return 0;
    }
    ALOGE("func: %s  Invalid netowrk address", __PRETTY_FUNCTION__);
    return -1;
}

extern "C" int32_t SysTranformToAddrInfo(const SOCKADDR_UNION_T &in, AddrInfo_ &out)
{
    if (in.addr.sa.sa_family == AF_INET) {
        char text[16];
        if (!inet_ntop(AF_INET, &in.addr.in4.sin_addr, text, sizeof(text)))
            return -1;
        out.ip.setTo(text);
        out.rtpPort = ntohs(in.addr.in4.sin_port);
        return 0;
    }
    char text[46];
    if (!inet_ntop(AF_INET6, &in.addr.in6.sin6_addr, text, sizeof(text)))
        return -1;
    out.ip.setTo(text);
    out.rtpPort = ntohs(in.addr.in6.sin6_port);
    return 0;
}
