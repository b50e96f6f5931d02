// Messages between binder processes over SOCK_SEQPACKET connections.
// A message is a header and a payload (the parcel data, its object
// positions, then the references its binder objects name), sent as
// packets of at most kPacket bytes; descriptors ride on the first packet.
#ifndef BINDER_TRANSPORT_H
#define BINDER_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace android {
namespace transport {

constexpr uint32_t kMagic = 0x444e4256;  // "VBND"
constexpr size_t kPacket = 64 * 1024;

enum Kind : uint32_t {
    kHello = 1,       // arg0: the connecting process's key
    kTransaction = 2, // node, code, flags
    kReply = 3,       // status
    kGetService = 4,  // asks a registry socket for its object
    kAcquireFor = 5,  // arg0: receiver key, arg1: node; answered by kReply
    kRelease = 6,     // arg0: node, arg1: references handed back
};

struct Header {
    uint32_t magic;
    uint32_t kind;
    uint32_t code;
    uint32_t flags;
    uint64_t node;
    uint64_t arg0;
    uint64_t arg1;
    int32_t status;
    uint32_t dataSize;
    uint32_t objCount;
    uint32_t refCount;
    uint32_t fdCount;
    uint32_t total;  // payload bytes after the header
};
static_assert(sizeof(Header) == 64, "fixed header");

struct Ref {
    uint64_t owner;
    uint64_t node;
};

struct Message {
    Header h{};
    std::vector<uint8_t> payload;
    std::vector<int> fds;  // owned until taken
    Message() = default;
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;
    Message(Message &&) = default;
    // Closes the descriptors this message still owns before taking others.
    Message &operator=(Message &&other) noexcept;
    ~Message() { closeFds(); }
    void closeFds();
};

// Reassembles a message from packets; one per connection. The payload
// grows as its packets arrive; what budgeted assemblers hold for messages
// not yet complete is bounded for the whole process (kPartialBudget).
class Assembler {
public:
    enum Result { kMore, kDone, kBad, kOverBudget };
    explicit Assembler(bool budgeted = true) : mBudgeted(budgeted) {}
    Assembler(const Assembler &) = delete;
    Assembler &operator=(const Assembler &) = delete;
    // Feeds one packet (n bytes, with the descriptors that came with it,
    // which the assembler takes: every one is closed unless it ends up in
    // *out). After kBad or kOverBudget the partial message is dropped.
    Result feed(const uint8_t *p, size_t n, std::vector<int> &&fds, Message *out);
    void reset();
    ~Assembler() { reset(); }

private:
    bool reserve(size_t need);
    const bool mBudgeted;
    bool mActive = false;
    Message mMsg;
    size_t mCharged = 0;  // payload capacity counted against the budget
};

// Bytes all budgeted assemblers of this process may hold for partial
// messages, and what they hold now.
constexpr size_t kPartialBudget = 16u << 20;
size_t partialBytesHeld();

// Largest payload a valid message can have.
size_t maxPayload();

// Sends a whole message; blocking writers wait for room at most
// timeoutMs. 0 or -errno.
int sendMessage(int fd, std::mutex &writeLock, const Header &h, const uint8_t *payload,
                const std::vector<int> &fds, int timeoutMs);
// Reads one packet into buf (kPacket + 1 bytes). Returns the size, 0 at
// end of stream, -EAGAIN when nothing waits, -EBADMSG for a truncated
// packet or descriptor list, other -errno on failure.
ssize_t recvPacket(int fd, uint8_t *buf, std::vector<int> *fds, bool block);

std::string endpointName(uint64_t key);
// Connected SOCK_SEQPACKET socket (blocking, close-on-exec) or -errno.
// A listener whose backlog is full is waited for at most timeoutMs (0:
// not at all, -1: without bound); -EAGAIN when it stayed full.
int connectAbstract(const std::string &name, int timeoutMs);
int connectPath(const std::string &path, int timeoutMs);

// A socket path that fits sun_path: the path itself, or, when it is too
// long, the same file reached through an O_PATH descriptor of its directory
// ("/proc/self/fd/N/name"); *dirFd is that descriptor (-1 if none), to be
// closed by the caller after bind or connect. False if neither fits.
bool socketPath(const std::string &path, std::string *out, int *dirFd);

}  // namespace transport
}  // namespace android

#endif
