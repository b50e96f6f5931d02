// Local peer check over kernel-reported credentials.
#include <peercred/peercred.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <voss/voss.h>

#ifndef SO_PEERGROUPS
#define SO_PEERGROUPS 59
#endif

namespace {

constexpr size_t kMaxGroups = 256;

bool listed(gid_t gid, const PeerPolicy *policy) {
    for (size_t i = 0; policy && i < policy->groupCount; ++i)
        if (gid == policy->groups[i]) return true;
    return false;
}

bool passesWithoutGroups(const struct ucred *cred, const PeerPolicy *policy) {
    if (cred->uid == 0 || cred->uid == geteuid()) return true;
    if (policy && cred->uid == policy->uid) return true;
    return listed(cred->gid, policy);
}

// The supplementary groups of the process pid, from its status file, as
// long as that process still runs with uid (a reused pid does not count).
// Read from the real /proc: the kernel's view, never a sandboxed copy.
size_t processGroups(pid_t pid, uid_t uid, gid_t *groups, size_t max) {
    if (pid <= 0) return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[8192];
    size_t have = 0;
    ssize_t n;
    while (have < sizeof text - 1 && (n = read(fd, text + have, sizeof text - 1 - have)) > 0)
        have += static_cast<size_t>(n);
    close(fd);
    text[have] = 0;
    const char *uids = strstr(text, "\nUid:");
    const char *list = strstr(text, "\nGroups:");
    if (!uids || !list) return 0;
    bool sameUser = false;
    char *end = nullptr;
    const char *at = uids + 5;
    for (int i = 0; i < 4; ++i, at = end) {
        const unsigned long v = strtoul(at, &end, 10);
        if (end == at) break;
        sameUser = sameUser || v == uid;
    }
    if (!sameUser) return 0;
    size_t count = 0;
    at = list + 8;
    while (count < max) {
        while (*at == ' ' || *at == '\t') ++at;
        if (*at < '0' || *at > '9') break;
        groups[count++] = static_cast<gid_t>(strtoul(at, &end, 10));
        at = end;
    }
    return count;
}

int decide(const struct ucred *cred, const PeerPolicy *policy, const gid_t *groups, size_t count) {
    if (passesWithoutGroups(cred, policy)) return 1;
    for (size_t i = 0; i < count; ++i)
        if (listed(groups[i], policy)) return 1;
    kavren_log(VOSS_LOG_ERROR, "peer pid %d uid %u gid %u refused\n", static_cast<int>(cred->pid),
               static_cast<unsigned>(cred->uid), static_cast<unsigned>(cred->gid));
    return 0;
}

}  // namespace

extern "C" {

int peercred_allowed(const struct ucred *cred, const PeerPolicy *policy) {
    gid_t groups[kMaxGroups];
    size_t count = 0;
    if (!passesWithoutGroups(cred, policy) && policy && policy->groupCount)
        count = processGroups(cred->pid, cred->uid, groups, kMaxGroups);
    return decide(cred, policy, groups, count);
}

int peercred_check_stream(int fd, const PeerPolicy *policy) {
    struct ucred cred;
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return -1;
    if (passesWithoutGroups(&cred, policy) || !policy || !policy->groupCount) return decide(&cred, policy, nullptr, 0);
    // The groups the peer had when it connected, as the kernel kept them.
    gid_t groups[kMaxGroups];
    socklen_t size = sizeof groups;
    size_t count = 0;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups, &size) == 0) count = size / sizeof(gid_t);
    else count = processGroups(cred.pid, cred.uid, groups, kMaxGroups);
    return decide(&cred, policy, groups, count);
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
    return peercred_recvfrom_cred(fd, buffer, size, flags, from, fromLength, policy, nullptr);
}

ssize_t peercred_recvfrom_cred(int fd, void *buffer, size_t size, int flags, struct sockaddr_un *from,
                               socklen_t *fromLength, const PeerPolicy *policy, struct ucred *out) {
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
    if (out) *out = *cred;
    return n;
}

}  // extern "C"
