// Interface control over an IPv4 datagram socket's SIOC[GS]IF* requests,
// and address changes over a rtnetlink socket.
#include <netutils/ifc.h>

#include <arpa/inet.h>
#include <errno.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex g_lock;
int g_socket = -1;

bool fillRequest(ifreq *r, const char *name) {
    if (!name || strnlen(name, IFNAMSIZ) >= IFNAMSIZ) {
        errno = EINVAL;
        return false;
    }
    memset(r, 0, sizeof *r);
    memcpy(r->ifr_name, name, strlen(name));
    return true;
}

int request(unsigned long code, ifreq *r) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_socket < 0) {
        errno = EBADF;
        return -1;
    }
    return ioctl(g_socket, code, r) < 0 ? -1 : 0;
}

int changeFlags(const char *name, short set, short clear) {
    ifreq r;
    if (!fillRequest(&r, name) || request(SIOCGIFFLAGS, &r) < 0) return -1;
    r.ifr_flags = static_cast<short>((r.ifr_flags | set) & ~clear);
    return request(SIOCSIFFLAGS, &r);
}

int setIpv4(const char *name, unsigned long code, in_addr_t value) {
    ifreq r;
    if (!fillRequest(&r, name)) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = value;
    memcpy(&r.ifr_addr, &a, sizeof a);
    return request(code, &r);
}

// One RTM_NEWADDR or RTM_DELADDR request and its acknowledgement.
int changeAddress(int type, const char *name, const char *address, int prefixlen) {
    if (!name || !address) return -EINVAL;
    const unsigned index = if_nametoindex(name);
    if (!index) return -errno;
    union {
        in_addr v4;
        in6_addr v6;
    } bytes;
    int family = AF_INET;
    size_t size = sizeof bytes.v4;
    if (inet_pton(AF_INET, address, &bytes.v4) != 1) {
        if (inet_pton(AF_INET6, address, &bytes.v6) != 1) return -EINVAL;
        family = AF_INET6;
        size = sizeof bytes.v6;
    }
    if (prefixlen < 0 || prefixlen > (family == AF_INET ? 32 : 128)) return -EINVAL;

    struct {
        nlmsghdr header;
        ifaddrmsg message;
        char attributes[64];
    } req{};
    req.header.nlmsg_type = static_cast<uint16_t>(type);
    req.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | (type == RTM_NEWADDR ? NLM_F_CREATE | NLM_F_REPLACE : 0);
    req.header.nlmsg_seq = 1;
    req.message.ifa_family = static_cast<uint8_t>(family);
    req.message.ifa_prefixlen = static_cast<uint8_t>(prefixlen);
    req.message.ifa_scope = RT_SCOPE_UNIVERSE;
    req.message.ifa_index = index;
    size_t length = NLMSG_LENGTH(sizeof req.message);
    for (unsigned short kind : {static_cast<unsigned short>(IFA_LOCAL), static_cast<unsigned short>(IFA_ADDRESS)}) {
        rtattr *a = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&req) + NLMSG_ALIGN(length));
        a->rta_type = kind;
        a->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        memcpy(RTA_DATA(a), &bytes, size);
        length = NLMSG_ALIGN(length) + RTA_ALIGN(a->rta_len);
    }
    req.header.nlmsg_len = static_cast<uint32_t>(length);

    const int s = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0) return -errno;
    int result = -EIO;
    if (send(s, &req, length, 0) != static_cast<ssize_t>(length)) {
        result = -errno;
    } else {
        char answer[512];
        const ssize_t n = recv(s, answer, sizeof answer, 0);
        const nlmsghdr *h = reinterpret_cast<const nlmsghdr *>(answer);
        if (n < 0) result = -errno;
        else if (NLMSG_OK(h, static_cast<size_t>(n)) && h->nlmsg_type == NLMSG_ERROR &&
                 h->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
            result = static_cast<const nlmsgerr *>(NLMSG_DATA(h))->error;
    }
    close(s);
    return result;
}

}  // namespace

extern "C" {

int ifc_init(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_socket < 0) g_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return g_socket < 0 ? -1 : 0;
}

void ifc_close(void) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_socket >= 0) close(g_socket);
    g_socket = -1;
}

int ifc_up(const char *name) { return changeFlags(name, IFF_UP, 0); }
int ifc_down(const char *name) { return changeFlags(name, 0, IFF_UP); }
int ifc_set_addr(const char *name, in_addr_t addr) { return setIpv4(name, SIOCSIFADDR, addr); }
int ifc_set_mask(const char *name, in_addr_t mask) { return setIpv4(name, SIOCSIFNETMASK, mask); }

int ifc_add_address(const char *name, const char *address, int prefixlen) {
    return changeAddress(RTM_NEWADDR, name, address, prefixlen);
}
int ifc_del_address(const char *name, const char *address, int prefixlen) {
    return changeAddress(RTM_DELADDR, name, address, prefixlen);
}

}  // extern "C"
