// A served process under clients that break the rules on the raw socket:
// malformed messages carrying descriptors, a listener whose backlog is
// full and never accepted, messages left unfinished at the largest size,
// made-up peer keys and a client that never reads its replies. Each must
// cost the server nothing lasting and stall no other client.
#include "Transport.h"
#include "test_service.h"

#include <binder/IServiceManager.h>
#include <binder/ProcessState.h>
#include <gtest/gtest.h>
#include <platform/sandbox.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <linux/sockios.h>
#include <poll.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace android;
using namespace std::chrono_literals;
namespace tp = android::transport;

namespace {

constexpr auto kPatience = 60s;  // an overall bound for a loaded machine

// Sanitizers keep freed memory aside and shadow what is used: resident
// sizes there say nothing about what the server holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

size_t openFds(pid_t pid)
{
    size_t n = 0;
    if (DIR *d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

long residentKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (f >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            f >> kb;
            return kb;
        }
        f.ignore(1 << 12, '\n');
    }
    return -1;
}

// Waits until pred holds or the patience runs out.
template <typename Pred>
bool eventually(Pred pred)
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The wire's names and limits, as a client outside the library knows them.
std::string endpointName(uint64_t key)
{
    char name[48];
    std::snprintf(name, sizeof name, "vbinder-%016llx", static_cast<unsigned long long>(key));
    return name;
}

size_t maxPayload()
{
    const size_t data = ProcessState::kMaxTransactionData, objects = data / 16;
    return data + objects * (sizeof(uint32_t) + sizeof(tp::Ref));
}

tp::Header header(uint32_t kind)
{
    tp::Header h{};
    h.magic = tp::kMagic;
    h.kind = kind;
    return h;
}

// A connection to a registry socket, driven by hand.
class Raw {
public:
    explicit Raw(const std::string &service)
    {
        const std::string path = platform::sandbox_path(("/dev/socket/binder/" + service).c_str());
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        struct sockaddr_un a {};
        a.sun_family = AF_UNIX;
        strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ok_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Raw()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }
    int fd() const { return fd_; }
    bool send(const void *a, size_t an, const void *b = nullptr, size_t bn = 0, const std::vector<int> &fds = {})
    {
        struct iovec iov[2] = {{const_cast<void *>(a), an}, {const_cast<void *>(b), bn}};
        struct msghdr m {};
        m.msg_iov = iov;
        m.msg_iovlen = bn ? 2 : 1;
        alignas(struct cmsghdr) char ctrl[CMSG_SPACE(sizeof(int) * 8)] = {};
        if (!fds.empty()) {
            m.msg_control = ctrl;
            m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            struct cmsghdr *c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        return sendmsg(fd_, &m, MSG_NOSIGNAL) == ssize_t(an + bn);
    }
    bool send(const tp::Header &h, const std::vector<int> &fds = {}) { return send(&h, sizeof h, nullptr, 0, fds); }
    bool hello(uint64_t key)
    {
        tp::Header h = header(tp::kHello);
        h.arg0 = key;
        return send(h);
    }
    // One packet (empty at end of stream); false on time-out or error.
    bool recvPacket(std::vector<uint8_t> *out)
    {
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, int(std::chrono::milliseconds(kPatience).count())) != 1)
            return false;
        out->resize(tp::kPacket + 1);
        const ssize_t n = recv(fd_, out->data(), out->size(), 0);
        if (n < 0)
            return errno == ECONNRESET ? (out->clear(), true) : false;
        out->resize(size_t(n));
        return true;
    }
    // A reply's header and its references.
    bool reply(tp::Header *h, std::vector<tp::Ref> *refs = nullptr)
    {
        std::vector<uint8_t> p;
        if (!recvPacket(&p) || p.size() < sizeof *h)
            return false;
        memcpy(h, p.data(), sizeof *h);
        if (refs) {
            refs->resize(h->refCount);
            const size_t at = sizeof *h + h->dataSize + h->objCount * 4;
            if (p.size() < at + refs->size() * sizeof(tp::Ref))
                return false;
            memcpy(refs->data(), p.data() + at, refs->size() * sizeof(tp::Ref));
        }
        return h->kind == tp::kReply;
    }
    // True when the server has closed this connection.
    bool closedByServer()
    {
        std::vector<uint8_t> p;
        while (recvPacket(&p))
            if (p.empty())
                return true;
        return false;
    }
    // Bytes sent that the server has not read yet.
    int unread() const
    {
        int n = -1;
        return ioctl(fd_, SIOCOUTQ, &n) == 0 ? n : -1;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

// An abstract listener named like a process endpoint whose backlog is full
// and never accepted.
class FullListener {
public:
    explicit FullListener(uint64_t key)
    {
        const std::string name = endpointName(key);
        struct sockaddr_un a {};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path + 1, name.data(), name.size());
        const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        ok_ = listen_ >= 0 && bind(listen_, reinterpret_cast<sockaddr *>(&a), len) == 0 && listen(listen_, 0) == 0;
        for (int i = 0; ok_ && i < 64; ++i) {
            const int c = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (connect(c, reinterpret_cast<sockaddr *>(&a), len) != 0) {
                full_ = errno == EAGAIN;
                close(c);
                break;
            }
            queued_.push_back(c);
        }
    }
    ~FullListener()
    {
        for (int c : queued_)
            close(c);
        if (listen_ >= 0)
            close(listen_);
    }
    bool full() const { return ok_ && full_; }

private:
    int listen_ = -1;
    bool ok_ = false, full_ = false;
    std::vector<int> queued_;
};

uint64_t randomKey()
{
    static std::mt19937_64 rng(std::random_device{}());
    return rng() | 1;
}

class BinderHostile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bt::setUpRoot();
        ProcessState::self()->startThreadPool();
    }
    void TearDown() override { bt::stopServer(pid_); }
    sp<IBinder> server(const std::string &name)
    {
        name_ = name;
        pid_ = bt::startServer(name);
        sp<IBinder> s = bt::waitService(name);
        if (s != nullptr) {
            Parcel d, r;
            d.writeInt32(1);
            s->transact(bt::kEcho, d, &r);  // the server's pool and buffers exist
        }
        return s;
    }
    // The service object's node, as a raw client learns it.
    uint64_t serviceNode()
    {
        Raw r(name_);
        tp::Header h;
        std::vector<tp::Ref> refs;
        if (!r.ok() || !r.hello(randomKey()) || !r.send(header(tp::kGetService)) || !r.reply(&h, &refs) ||
            refs.size() != 1)
            return 0;
        return refs[0].node;
    }
    // n echo calls on each of threads threads, each within the patience;
    // the slowest call's time.
    static bool callsAnswered(const sp<IBinder> &s, int threads, int n, double *slowest)
    {
        std::atomic<int> good{0};
        std::atomic<int64_t> worstUs{0};
        auto run = std::async(std::launch::async, [&] {
            std::vector<std::thread> ts;
            for (int t = 0; t < threads; ++t)
                ts.emplace_back([&, t] {
                    for (int i = 0; i < n; ++i) {
                        const auto start = std::chrono::steady_clock::now();
                        Parcel d, r;
                        d.writeInt32(t * 1000 + i);
                        if (s->transact(bt::kEcho, d, &r) == OK && r.readInt32() == t * 1000 + i)
                            ++good;
                        const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count();
                        int64_t w = worstUs.load();
                        while (us > w && !worstUs.compare_exchange_weak(w, us)) {
                        }
                    }
                });
            for (auto &t : ts)
                t.join();
        });
        if (run.wait_for(kPatience) != std::future_status::ready) {
            ADD_FAILURE() << "calls still unanswered";
            run.wait();  // they end when the server is stopped
            return false;
        }
        *slowest = double(worstUs.load()) / 1e6;
        return good.load() == threads * n;
    }
    std::string name_;
    pid_t pid_ = -1;
};

TEST_F(BinderHostile, DescriptorsOfMalformedMessagesAreClosed)
{
    sp<IBinder> s = server("t.hostile.fds");
    ASSERT_NE(s, nullptr);
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devnull, 0);
    const size_t before = openFds(pid_);
    // Each first packet fails a different check and carries descriptors.
    tp::Header badMagic = header(tp::kTransaction);
    badMagic.magic = 0x12345678;
    badMagic.fdCount = 1;
    tp::Header fdMismatch = header(tp::kTransaction);
    fdMismatch.fdCount = 2;
    tp::Header tooBig = header(tp::kTransaction);
    tooBig.fdCount = 1;
    tooBig.total = uint32_t(maxPayload() + 1);
    tp::Header secondHello = header(tp::kHello);
    secondHello.arg0 = 7;
    secondHello.fdCount = 2;
    tp::Header partial = header(tp::kTransaction);
    partial.total = 32;
    constexpr int kMessages = 1000;
    for (int i = 0; i < kMessages; ++i) {
        Raw r(name_);
        ASSERT_TRUE(r.ok());
        switch (i % 5) {
        case 0: ASSERT_TRUE(r.send(badMagic, {devnull})); break;
        case 1: ASSERT_TRUE(r.send(fdMismatch, {devnull})); break;
        case 2: ASSERT_TRUE(r.send(tooBig, {devnull})); break;
        case 3:  // a second hello, with descriptors
            ASSERT_TRUE(r.hello(9));
            ASSERT_TRUE(r.send(secondHello, {devnull, devnull}));
            break;
        case 4: {  // descriptors on a message's second packet
            const uint8_t half[16] = {};
            ASSERT_TRUE(r.hello(9));
            ASSERT_TRUE(r.send(&partial, sizeof partial, half, sizeof half));
            ASSERT_TRUE(r.send(half, sizeof half, nullptr, 0, {devnull, devnull, devnull}));
            break;
        }
        }
        ASSERT_TRUE(r.closedByServer()) << "message " << i;
    }
    close(devnull);
    EXPECT_TRUE(eventually([&] { return openFds(pid_) <= before; }))
        << before << " descriptors before, " << openFds(pid_) << " after";
    double slowest = 0;
    EXPECT_TRUE(callsAnswered(s, 1, 10, &slowest));
}

TEST_F(BinderHostile, FullBacklogStallsOnlyItsOwner)
{
    sp<IBinder> s = server("t.hostile.backlog");
    ASSERT_NE(s, nullptr);
    const uint64_t node = serviceNode();
    ASSERT_NE(node, 0u);
    // A stored object of ours: a reply that carries it makes the server
    // ask us to count it for the receiver.
    sp<bt::CallBackTarget> target = new bt::CallBackTarget();
    {
        Parcel d, r;
        d.writeStrongBinder(target);
        ASSERT_EQ(s->transact(bt::kStore, d, &r), OK);
    }
    const uint64_t stuck[2] = {randomKey(), randomKey()};
    FullListener l0(stuck[0]), l1(stuck[1]);
    ASSERT_TRUE(l0.full());
    ASSERT_TRUE(l1.full());
    // The service object handed to a stuck receiver, a count asked for
    // one, and 16 replies that carry a binder to one: each is answered.
    std::vector<std::unique_ptr<Raw>> raws;
    for (int i = 0; i < 18; ++i) {
        raws.push_back(std::make_unique<Raw>(name_));
        Raw &r = *raws.back();
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(r.hello(stuck[i % 2]));
        if (i == 0) {
            ASSERT_TRUE(r.send(header(tp::kGetService)));
        } else if (i == 1) {
            tp::Header h = header(tp::kAcquireFor);
            h.arg0 = stuck[1];
            h.arg1 = node;
            ASSERT_TRUE(r.send(h));
        } else {
            tp::Header h = header(tp::kTransaction);
            h.node = node;
            h.code = bt::kGetStored;
            ASSERT_TRUE(r.send(h));
        }
    }
    for (size_t i = 0; i < raws.size(); ++i) {
        tp::Header h;
        ASSERT_TRUE(raws[i]->reply(&h)) << "request " << i << " unanswered";
        EXPECT_EQ(h.status, OK) << i;
    }
    // Other clients meanwhile: 100 calls on four connections.
    double slowest = 0;
    EXPECT_TRUE(callsAnswered(s, 4, 25, &slowest));
    std::printf("slowest of 100 calls beside a full backlog: %.3f s\n", slowest);
    // A client of our own that owns a full endpoint is not waited for either.
    Parcel d, r;
    d.writeStrongBinder(target);
    d.writeUint32(100);
    ASSERT_EQ(s->transact(bt::kCallBack, d, &r), OK);
    EXPECT_EQ(r.readInt32(), OK);
}

TEST_F(BinderHostile, UnfinishedLargestMessagesAreBounded)
{
    sp<IBinder> s = server("t.hostile.partial");
    ASSERT_NE(s, nullptr);
    const uint64_t node = serviceNode();
    ASSERT_NE(node, 0u);
    const long idle = residentKb(pid_);
    ASSERT_GT(idle, 0);
    // 100 connections announce the largest message; the first 50 send 1 KiB
    // of it, the others all of it but its last byte.
    tp::Header h = header(tp::kTransaction);
    h.node = node;
    h.code = bt::kEcho;
    h.total = uint32_t(maxPayload());
    h.dataSize = h.total;
    const std::vector<uint8_t> chunk(tp::kPacket, 0xA5);
    std::vector<std::unique_ptr<Raw>> raws;
    for (int i = 0; i < 100; ++i) {
        raws.push_back(std::make_unique<Raw>(name_));
        Raw &r = *raws.back();
        ASSERT_TRUE(r.ok());
        ASSERT_TRUE(r.hello(randomKey()));
        const size_t want = i < 50 ? 1024 : h.total - 1;
        size_t sent = std::min(want, tp::kPacket - sizeof h);
        if (!r.send(&h, sizeof h, chunk.data(), sent))
            continue;
        while (sent < want) {
            const size_t n = std::min(want - sent, tp::kPacket);
            if (!r.send(chunk.data(), n))
                break;  // closed by the server
            sent += n;
        }
    }
    // Everything sent has been read (or its connection closed).
    ASSERT_TRUE(eventually([&] {
        for (auto &r : raws)
            if (r->unread() > 0)
                return false;
        return true;
    }));
    const long held = residentKb(pid_);
    std::printf("resident: idle %ld KiB, with 100 unfinished messages %ld KiB\n", idle, held);
    if (kMeasuresMemory) {
        EXPECT_LT(held - idle, 32 * 1024);
    }
    size_t open = 0;
    for (int i = 0; i < 50; ++i) {
        struct pollfd p = {raws[size_t(i)]->fd(), POLLIN, 0};
        open += poll(&p, 1, 0) == 0;
    }
    EXPECT_EQ(open, 50u) << "the small unfinished messages are kept";
    double slowest = 0;
    EXPECT_TRUE(callsAnswered(s, 2, 10, &slowest));
    raws.clear();
}

TEST_F(BinderHostile, MadeUpPeerKeysCostNothing)
{
    sp<IBinder> s = server("t.hostile.keys");
    ASSERT_NE(s, nullptr);
    const uint64_t node = serviceNode();
    ASSERT_NE(node, 0u);
    Raw r(name_);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.hello(randomKey()));
    auto acquire = [&](int n) {
        for (int i = 0; i < n; i += 50) {
            for (int j = 0; j < 50; ++j) {
                tp::Header h = header(tp::kAcquireFor);
                h.arg0 = randomKey();
                h.arg1 = node;
                if (!r.send(h))
                    return false;
            }
            for (int j = 0; j < 50; ++j) {
                tp::Header h;
                if (!r.reply(&h))
                    return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(acquire(2000));  // the allocator's steady state
    const long before = residentKb(pid_);
    ASSERT_TRUE(acquire(60000));
    const long after = residentKb(pid_);
    std::printf("resident after 60000 made-up keys: %ld KiB, before %ld KiB\n", after, before);
    if (kMeasuresMemory) {
        EXPECT_LT(after - before, 1024);
    }
    double slowest = 0;
    EXPECT_TRUE(callsAnswered(s, 1, 10, &slowest));
}

TEST_F(BinderHostile, ClientThatNeverReadsIsDropped)
{
    sp<IBinder> s = server("t.hostile.deaf");
    ASSERT_NE(s, nullptr);
    // Eight clients ask and read nothing, each until the server reads no
    // more of it (or drops it).
    std::vector<std::unique_ptr<Raw>> deaf;
    for (int i = 0; i < 8; ++i) {
        deaf.push_back(std::make_unique<Raw>(name_));
        Raw &d = *deaf.back();
        ASSERT_TRUE(d.ok());
        ASSERT_TRUE(d.hello(randomKey()));
        const struct timeval patience = {60, 0};
        setsockopt(d.fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        const tp::Header h = header(tp::kGetService);
        for (int j = 0; j < 2000; ++j)
            if (::send(d.fd(), &h, sizeof h, MSG_DONTWAIT | MSG_NOSIGNAL) != ssize_t(sizeof h))
                break;
    }
    double slowest = 0;
    EXPECT_TRUE(callsAnswered(s, 2, 50, &slowest));
    std::printf("slowest call beside clients that do not read: %.3f s\n", slowest);
    // Asking on without reading ends in a closed connection.
    for (auto &d : deaf) {
        const tp::Header h = header(tp::kGetService);
        bool closed = false;
        for (int j = 0; j < 100000; ++j) {
            if (::send(d->fd(), &h, sizeof h, MSG_NOSIGNAL) != ssize_t(sizeof h)) {
                closed = errno != EAGAIN;  // not the send time-out
                break;
            }
        }
        EXPECT_TRUE(closed);
    }
}

}  // namespace
