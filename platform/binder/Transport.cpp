/*
 * Carries messages over Unix SOCK_SEQPACKET sockets. sendMessage splits a message into a first
 * packet, holding the header, any descriptors and the start of the payload, and then bare payload
 * packets. On the other end recvPacket takes in one packet and Assembler::feed joins them until
 * the announced size is reached. Nothing in a later packet says which message it belongs to, so
 * packets must stay in order and unmixed. Budgeted assemblers share one process-wide count of the
 * memory held for unfinished messages. The connect functions return a descriptor or a negative
 * errno.
 */
#include "Transport.h"

#include <binder/ProcessState.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace android {
namespace transport {

void Message::closeFds()
{
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

Message &Message::operator=(Message &&other) noexcept
{
    if (this != &other) {
        closeFds();
        h = other.h;
        payload = std::move(other.payload);
        fds = std::move(other.fds);
        // A moved-from vector need not be empty; clearing it leaves this message as the one owner,
        // so no descriptor is closed twice.
        other.fds.clear();
    }
    return *this;
}

namespace {
// Payload bytes charged by budgeted assemblers for messages still incomplete; a charge is returned
// on completion or reset.
std::atomic<size_t> gPartialHeld{0};

void closeAll(std::vector<int> &fds)
{
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}
}  // namespace

size_t partialBytesHeld()
{
    return gPartialHeld.load();
}

// Allows one object per 16 bytes of data, each adding a uint32_t and a Ref: 1600 bytes of data
// leave room for 100 of both.
size_t maxPayload()
{
    const size_t data = ProcessState::kMaxTransactionData;
    const size_t objects = data / 16;
    return data + objects * sizeof(uint32_t) + objects * sizeof(Ref);
}

void Assembler::reset()
{
    if (mBudgeted && mCharged)
        gPartialHeld.fetch_sub(mCharged);
    mCharged = 0;
    mActive = false;
    mMsg = Message();  // closes the descriptors it holds
}

// Room for need payload bytes: the buffer at least doubles (up to the
// announced size), so a header alone reserves nothing.
bool Assembler::reserve(size_t need)
{
    std::vector<uint8_t> &payload = mMsg.payload;
    if (need <= payload.capacity())
        return true;
    // Growth example: with a capacity of 4 packets and a total of 10, the next step asks for 8,
    // and the one after is cut from 16 to 10.
    size_t want = payload.capacity() * 2;
    if (want < kPacket)
        want = kPacket;
    if (want > mMsg.h.total)
        want = mMsg.h.total;
    if (want < need)
        want = need;
    if (mBudgeted) {
        // Cannot wrap: want is at least need, which is above the capacity and so above what was
        // charged before.
        const size_t extra = want - mCharged;
        // A failed exchange reloads held, so the limit is checked again against what other threads
        // have charged meanwhile. On refusal nothing new is charged, and feed's reset returns the
        // earlier charge.
        size_t held = gPartialHeld.load();
        do {
            if (held > kPartialBudget || extra > kPartialBudget - held)
                return false;
        } while (!gPartialHeld.compare_exchange_weak(held, held + extra));
    }
    payload.reserve(want);
    mCharged = want;
    return true;
}

// Takes one packet and owns its descriptors whatever the result: they end up in the message or are
// closed. kMore keeps the partial message for the next call, kDone fills *out, and a failure drops
// what was gathered. A header with a total of 0 and no payload completes at once.
Assembler::Result Assembler::feed(const uint8_t *p, size_t n, std::vector<int> &&fds, Message *out)
{
    if (!mActive) {
        if (n < sizeof(Header)) {
            closeAll(fds);
            return kBad;
        }
        Message m;
        m.fds = std::move(fds);
        fds.clear();
        std::memcpy(&m.h, p, sizeof(Header));
        if (m.h.magic != kMagic || m.h.total > maxPayload() ||
            m.h.fdCount > ProcessState::kMaxTransactionFds || m.fds.size() != m.h.fdCount)
            return kBad;  // m closes what came with it
        mMsg = std::move(m);
        mActive = true;
        p += sizeof(Header);
        // From here p and n cover payload alone, so first and later packets share the code below.
        n -= sizeof(Header);
    } else if (!fds.empty()) {
        closeAll(fds);
        reset();
        return kBad;
    }
    const size_t got = mMsg.payload.size();
    // While a message is active got stays below total, or is 0 at its start, so the subtraction
    // cannot wrap. Bytes past the announced size are an error, not the start of another message.
    if (n > mMsg.h.total - got) {
        reset();
        return kBad;
    }
    if (n) {
        if (!reserve(got + n)) {
            reset();
            return kOverBudget;
        }
        mMsg.payload.insert(mMsg.payload.end(), p, p + n);
    }
    if (mMsg.payload.size() < mMsg.h.total)
        return kMore;
    // A finished message no longer counts against the budget, even while its receiver keeps it.
    if (mBudgeted && mCharged)
        gPartialHeld.fetch_sub(mCharged);
    mCharged = 0;
    mActive = false;
    *out = std::move(mMsg);
    // Starts the next message with an empty buffer, matching the zero charge.
    mMsg = Message();
    return kDone;
}

// Returns 0 or a negative errno. A hang-up or error counts as -EPIPE even if the socket also
// reports itself writable.
static int waitWritable(int fd, int timeoutMs)
{
    struct pollfd pfd = {fd, POLLOUT, 0};
    for (;;) {
        const int r = ::poll(&pfd, 1, timeoutMs);
        if (r > 0)
            return (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) ? -EPIPE : 0;
        if (r == 0)
            return -ETIMEDOUT;
        if (errno != EINTR)
            return -errno;
    }
}

// Sends one packet, at most 64 descriptors with it, as ctrl has no room for more. A
// sequenced-packet socket takes a packet whole or not at all, so success needs no check for a
// short write.
static int sendPacket(int fd, const void *a, size_t an, const void *b, size_t bn,
                      const std::vector<int> *fds, int timeoutMs)
{
    struct iovec iov[2] = {{const_cast<void *>(a), an}, {const_cast<void *>(b), bn}};
    struct msghdr msg {};
    msg.msg_iov = iov;
    msg.msg_iovlen = bn ? 2 : 1;
    alignas(struct cmsghdr) char ctrl[CMSG_SPACE(sizeof(int) * 64)];
    if (fds && !fds->empty()) {
        std::memset(ctrl, 0, sizeof ctrl);
        msg.msg_control = ctrl;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds->size());
        struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds->size());
        std::memcpy(CMSG_DATA(c), fds->data(), sizeof(int) * fds->size());
    }
    for (;;) {
        // MSG_DONTWAIT leaves the waiting to waitWritable and its time-out, even on a blocking
        // socket. MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE.
        const ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w >= 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -errno;
        const int err = waitWritable(fd, timeoutMs);
        if (err)
            return err;
    }
}

// Example: a total of 2 * kPacket leaves as three packets, with kPacket - sizeof(Header), kPacket
// and sizeof(Header) payload bytes. The time-out applies to each wait, not to the whole message.
// After an error past the first packet the receiver still holds a partial message and would take a
// new header for payload.
int sendMessage(int fd, std::mutex &writeLock, const Header &h, const uint8_t *payload,
                const std::vector<int> &fds, int timeoutMs)
{
    // Held for the whole message, since packets of two senders mixed on one socket could not be
    // told apart.
    std::lock_guard<std::mutex> l(writeLock);
    size_t first = h.total;
    if (first > kPacket - sizeof(Header))
        first = kPacket - sizeof(Header);
    int err = sendPacket(fd, &h, sizeof h, payload, first, &fds, timeoutMs);
    for (size_t at = first; err == 0 && at < h.total;) {
        const size_t n = h.total - at < kPacket ? h.total - at : kPacket;
        err = sendPacket(fd, payload + at, n, nullptr, 0, nullptr, timeoutMs);
        at += n;
    }
    return err;
}

// Returns the packet's size, 0 at end of stream, or a negative errno. If recvmsg fails, *fds is
// left as it was; otherwise its old contents are replaced and the caller owns the new descriptors.
ssize_t recvPacket(int fd, uint8_t *buf, std::vector<int> *fds, bool block)
{
    // buf must hold kPacket + 1 bytes: the spare byte shows a packet that is over the limit.
    struct iovec iov = {buf, kPacket + 1};
    struct msghdr msg {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char ctrl[CMSG_SPACE(sizeof(int) * 64)];
    msg.msg_control = ctrl;
    msg.msg_controllen = sizeof ctrl;
    ssize_t n;
    do {
        n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC | (block ? 0 : MSG_DONTWAIT));
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return (errno == EWOULDBLOCK) ? -EAGAIN : -errno;
    fds->clear();
    for (struct cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int got;
            std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
            fds->push_back(got);
        }
    }
    // Descriptors that did arrive are already open in this process, so they must be closed when
    // the packet is rejected.
    if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || size_t(n) > kPacket) {
        for (int f : *fds)
            ::close(f);
        fds->clear();
        return -EBADMSG;
    }
    return n;
}

// Pads the key to 16 hex digits: 0x2a gives "vbinder-000000000000002a".
std::string endpointName(uint64_t key)
{
    char name[48];
    std::snprintf(name, sizeof name, "vbinder-%016" PRIx64, key);
    return name;
}

// A timeoutMs of 0 never waits, a positive one limits the wait and a negative one sets no limit. A
// backlog still full at the end gives -EAGAIN, which callers can tell from a refused connection.
static int connectAddr(const struct sockaddr_un &addr, socklen_t len, int timeoutMs)
{
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | (timeoutMs == 0 ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0)
        return -errno;
    // A connect to a full backlog waits up to the send time-out.
    if (timeoutMs > 0) {
        struct timeval tv = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    int r;
    do {
        r = ::connect(fd, reinterpret_cast<const struct sockaddr *>(&addr), len);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        const int err = (errno == EWOULDBLOCK || errno == EINPROGRESS) ? -EAGAIN : -errno;
        ::close(fd);
        return err;
    }
    // The mode and time-out were meant for the connect alone; the caller gets a blocking socket
    // without a send time-out.
    if (timeoutMs == 0) {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    } else if (timeoutMs > 0) {
        struct timeval none = {0, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    }
    return fd;
}

int connectAbstract(const std::string &name, int timeoutMs)
{
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof addr.sun_path)
        return -ENAMETOOLONG;
    // The zero byte left at sun_path[0] marks the name as abstract. Every byte within the length
    // counts as part of such a name, so the length passed below stops at its last character.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return connectAddr(addr, socklen_t(offsetof(struct sockaddr_un, sun_path) + 1 + name.size()), timeoutMs);
}

// Gives a form of path that fits sun_path. A longer one is reached through its opened directory:
// with descriptor 7, "/long/dir/reg.sock" becomes "/proc/self/fd/7/reg.sock". The caller must keep
// *dirFd open while using *out and then close it; it is -1 when there is nothing to close.
bool socketPath(const std::string &path, std::string *out, int *dirFd)
{
    *dirFd = -1;
    if (path.size() < sizeof(sockaddr_un::sun_path)) {
        *out = path;
        return true;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return false;
    const int fd = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string alias = "/proc/self/fd/" + std::to_string(fd) + path.substr(slash);
    if (alias.size() >= sizeof(sockaddr_un::sun_path)) {
        ::close(fd);
        return false;
    }
    *out = std::move(alias);
    *dirFd = fd;
    return true;
}

int connectPath(const std::string &path, int timeoutMs)
{
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::string at;
    int dirFd;
    if (!socketPath(path, &at, &dirFd))
        return -ENAMETOOLONG;
    std::memcpy(addr.sun_path, at.c_str(), at.size() + 1);
    // dirFd is closed after this, as the alias resolves through it during the connect.
    const int fd = connectAddr(addr, socklen_t(sizeof addr), timeoutMs);
    if (dirFd >= 0)
        ::close(dirFd);
    return fd;
}

}  // namespace transport
}  // namespace android
