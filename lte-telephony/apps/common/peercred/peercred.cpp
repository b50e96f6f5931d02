// Local peer check over kernel-reported credentials.
#include <peercred/peercred.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <voss/voss.h>

extern "C" {

int peercred_allowed(const struct ucred *cred, const PeerPolicy *policy) {
    if (cred->uid == 0 || cred->uid == geteuid()) return 1;
    if (policy && cred->uid == policy->uid) return 1;
    if (policy)
        for (size_t i = 0; i < policy->groupCount; ++i)
            if (cred->gid == policy->groups[i]) return 1;
    kavren_log(VOSS_LOG_ERROR, "peer pid %d uid %u gid %u refused\n", static_cast<int>(cred->pid),
               static_cast<unsigned>(cred->uid), static_cast<unsigned>(cred->gid));
    return 0;
}

int peercred_check_stream(int fd, const PeerPolicy *policy) {
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return -1;
    return peercred_allowed(&cred, policy);
}

int peercred_check_stream_uids(int fd, const uid_t *uids, size_t count) {
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return -1;
    for (size_t i = 0; i < count; ++i)
        if (cred.uid == uids[i]) return 1;
    kavren_log(VOSS_LOG_ERROR, "peer pid %d uid %u gid %u refused\n", static_cast<int>(cred.pid),
               static_cast<unsigned>(cred.uid), static_cast<unsigned>(cred.gid));
    return 0;
}

int peercred_enable(int fd) {
    int on = 1;
    return setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
}

ssize_t peercred_recvfrom(int fd, void *buffer, size_t size, int flags, struct sockaddr_un *from,
                          socklen_t *fromLength, const PeerPolicy *policy) {
    struct iovec iov = {buffer, size};
    union {
        struct cmsghdr align;
        char bytes[CMSG_SPACE(sizeof(struct ucred))];
    } control;
    struct msghdr msg;
    memset(&msg, 0, sizeof msg);
    msg.msg_name = from;
    msg.msg_namelen = fromLength ? *fromLength : 0;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.bytes;
    msg.msg_controllen = sizeof control.bytes;
    ssize_t n = recvmsg(fd, &msg, flags);
    if (n < 0) return n;
    if (fromLength) *fromLength = msg.msg_namelen;
    const struct ucred *cred = nullptr;
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
            c->cmsg_len == CMSG_LEN(sizeof(struct ucred)))
            cred = reinterpret_cast<const struct ucred *>(CMSG_DATA(c));
    if (!cred || !peercred_allowed(cred, policy)) {
        errno = EACCES;
        return -1;
    }
    return n;
}

}  // extern "C"
