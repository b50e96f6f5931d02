// Test scaffolding for the OBEX layer over its real links: a temporary
// platform root, a stand-in for the companion's bridge socket, the main
// loop's messages dispatched by the test thread, and OBEX packet builders.
#ifndef PCSYNC_OBEX_TESTS_LINK_FIXTURE_H
#define PCSYNC_OBEX_TESTS_LINK_FIXTURE_H

#include <pcsync/kvx_obex.h>
#include <pcsync/kvx_task.h>
#include <pcsync/kvx_transport.h>
#include <pcsync/mobex.h>
#include <cutils/properties.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace obextest {

using Bytes = std::vector<uint8_t>;

constexpr int kPatienceMs = 60000;  // for a loaded machine

inline void put16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// A request: opcode, headers; the length is filled in.
struct Packet {
    Bytes b;
    explicit Packet(uint8_t op) : b{op, 0, 0} {}
    Packet &connect(uint16_t mtu)
    {
        b.insert(b.end(), {0x10, 0x00, uint8_t(mtu >> 8), uint8_t(mtu)});
        return *this;
    }
    Packet &bytes(uint8_t id, const Bytes &d)
    {
        size_t n = d.size() + 3, at = b.size();
        b.resize(at + n);
        b[at] = id;
        put16(b, at + 1, uint32_t(n));
        if (!d.empty())
            std::memcpy(b.data() + at + 3, d.data(), d.size());
        return *this;
    }
    Packet &text(uint8_t id, const std::string &s)
    {
        Bytes d(s.begin(), s.end());
        d.push_back(0);
        return bytes(id, d);
    }
    Packet &u32(uint8_t id, uint32_t v)
    {
        b.insert(b.end(), {id, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        return *this;
    }
    Bytes done()
    {
        put16(b, 1, uint32_t(b.size()));
        return b;
    }
};

// A parsed response: code and headers by id.
struct Response {
    uint8_t code = 0;
    uint32_t length = 0;
    Bytes raw;
    std::vector<std::pair<uint8_t, Bytes>> headers;
    bool has(uint8_t id) const
    {
        for (auto &h : headers)
            if (h.first == id)
                return true;
        return false;
    }
    Bytes get(uint8_t id) const
    {
        for (auto &h : headers)
            if (h.first == id)
                return h.second;
        return {};
    }
};

inline Response parse(const Bytes &p, bool connect_reply = false)
{
    Response r;
    r.raw = p;
    if (p.size() < 3)
        return r;
    r.code = p[0];
    r.length = (p[1] << 8) | p[2];
    size_t at = connect_reply ? 7 : 3;
    while (at < p.size()) {
        uint8_t id = p[at];
        size_t n;
        switch (id >> 6) {
        case 0:
        case 1:
            if (at + 3 > p.size())
                return r;
            n = (p[at + 1] << 8) | p[at + 2];
            if (n < 3 || at + n > p.size())
                return r;
            r.headers.push_back({id, Bytes(p.begin() + at + 3, p.begin() + at + n)});
            break;
        case 2:
            n = 2;
            r.headers.push_back({id, Bytes(p.begin() + at + 1, p.begin() + at + 2)});
            break;
        default:
            n = 5;
            if (at + 5 > p.size())
                return r;
            r.headers.push_back({id, Bytes(p.begin() + at + 1, p.begin() + at + 5)});
            break;
        }
        at += n;
    }
    return r;
}

inline uint32_t be32(const Bytes &b) { return b.size() < 4 ? 0 : (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]; }

inline int listen_at(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    unlink(path.c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0) << path;
    EXPECT_EQ(listen(fd, 8), 0);
    return fd;
}

inline int connect_to(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof(a.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline void write_all(int fd, const Bytes &b)
{
    size_t at = 0;
    while (at < b.size()) {
        ssize_t n = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        at += size_t(n);
    }
}

// Takes every queued message on the test thread, as the main loop would.
inline int pump()
{
    int n = 0;
    while (kvxMessageQueued() > 0) {
        kvxTaskDispatch(kvxMessageGet());
        ++n;
    }
    return n;
}

// Pumps until fd holds a whole OBEX response (or want bytes of text);
// an empty result after the time-out.
inline Bytes read_packet(int fd, int timeout_ms = kPatienceMs, size_t want_text = 0)
{
    Bytes got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (want_text ? got.size() >= want_text : (got.size() >= 3 && got.size() >= size_t((got[1] << 8) | got[2])))
            break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 2) > 0) {
            uint8_t chunk[70000];
            ssize_t n = recv(fd, chunk, sizeof(chunk), MSG_DONTWAIT);
            if (n <= 0)
                break;
            got.insert(got.end(), chunk, chunk + n);
        }
    }
    return got;
}

// Pumps until done() holds; false once the patience has run out.
inline bool pump_until(const std::function<bool()> &done, int timeout_ms = kPatienceMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Pumps for a while without expecting anything.
inline void settle(int ms = 50)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pump();
}

// A platform root with data/ and a bridge socket that accepts and holds.
class Root {
public:
    Root()
    {
        char tmpl[] = "/tmp/pcsoXXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("PLATFORM_ROOT", dir_.c_str(), 1);
        mkdir((dir_ + "/data").c_str(), 0755);
        std::string props = dir_ + "/properties";
        FILE *f = std::fopen(props.c_str(), "w");
        if (f)
            std::fclose(f);
    }
    ~Root()
    {
        stop_bridge();
        std::string cmd = "rm -rf '" + dir_ + "'";
        int r = std::system(cmd.c_str());
        (void)r;
        unsetenv("PLATFORM_ROOT");
    }
    std::string path(const std::string &rel) const { return dir_ + rel; }
    void start_bridge()
    {
        bridge_ = listen_at(path("/data/.wsszolt_stream"));
        running_ = true;
        thread_ = std::thread([this] {
            std::vector<int> held;
            while (running_) {
                struct pollfd p = {bridge_, POLLIN, 0};
                if (poll(&p, 1, 20) > 0) {
                    int c = accept(bridge_, nullptr, nullptr);
                    if (c >= 0)
                        held.push_back(c);
                }
            }
            for (int c : held)
                close(c);
        });
    }
    void stop_bridge()
    {
        if (!running_)
            return;
        running_ = false;
        thread_.join();
        close(bridge_);
    }

private:
    std::string dir_;
    int bridge_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace obextest

#endif
