/*
 * Plays the peers that diag's commands talk to and captures the reports diag sends. A StreamServer
 * binds and listens in its constructor, then its own thread polls the listener beside a stop pipe
 * and hands each accepted descriptor to the serve callback; the destructor writes to that pipe and
 * joins. Reports reads a vector that capture() fills under g_lock, and each stored entry wakes
 * wait(). install() has to come before the reports a test wants to see. The small helpers at the
 * end convert little-endian packet fields and print bytes as hex.
 */
#include "fakes.h"

#include <diag/diag_al.h>
#include <platform/sandbox.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <condition_variable>

namespace diagtest {

bool privateLoopback() {
    static int state = -1;
    if (state >= 0) return state == 1;
    // Set before the attempt, so a failure is remembered too and a later call does not unshare
    // again. The new namespace covers the calling thread and whatever threads and processes it
    // starts afterwards.
    state = 0;
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
    if (s >= 0 && ioctl(s, SIOCGIFFLAGS, &r) == 0) {
        r.ifr_flags |= IFF_UP;
        state = ioctl(s, SIOCSIFFLAGS, &r) == 0;
    }
    if (s >= 0) close(s);
    return state == 1;
}

StreamServer::StreamServer(const std::string &unixPath, Serve serve) : serve_(std::move(serve)) {
    // bind refuses a path that already exists, so a socket file left by an earlier server has to
    // go first.
    sandbox_unlink(unixPath.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    socklen_t length = sizeof a;
    if (listen_ < 0 || sandbox_unix_address(unixPath.c_str(), &a, &length) != 0 ||
        bind(listen_, reinterpret_cast<sockaddr *>(&a), length) != 0 || listen(listen_, 8) != 0) {
        if (listen_ >= 0) close(listen_);
        listen_ = -1;
        return;
    }
    if (pipe(stop_) != 0) return;
    thread_ = std::thread([this] { run(); });
}

StreamServer::StreamServer(uint16_t tcpPort, Serve serve) : serve_(std::move(serve)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(tcpPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listen_, 8) != 0) {
        close(listen_);
        listen_ = -1;
        return;
    }
    if (pipe(stop_) != 0) return;
    thread_ = std::thread([this] { run(); });
}

StreamServer::~StreamServer() {
    // join returns only after a serve call in progress has returned, so serve must not block for
    // good.
    if (thread_.joinable()) {
        (void)!write(stop_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listen_, stop_[0], stop_[1]})
        if (fd >= 0) close(fd);
}

void StreamServer::run() {
    for (;;) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        // Checked before the listener: connections still queued at shutdown are not accepted.
        if (p[1].revents) return;
        const int c = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        ++connections_;
        serve_(c);
        // run() owns the descriptor, so serve must leave it open.
        close(c);
    }
}

std::string readExactly(int fd, size_t n, int timeoutMs) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
        // Every round counts against one deadline, so a peer sending byte by byte cannot stretch
        // the timeout. Less than 1 ms left truncates to 0 and ends the read.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char b[4096];
        const ssize_t r = read(fd, b, std::min(sizeof b, n - out.size()));
        if (r <= 0) break;
        out.append(b, static_cast<size_t>(r));
    }
    return out;
}

bool writeAll(int fd, const std::string &bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has gone into a false return instead of a SIGPIPE that
        // would end the test.
        const ssize_t w = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (w <= 0) return false;
        at += static_cast<size_t>(w);
    }
    return true;
}

namespace {
std::mutex g_lock;
std::condition_variable g_changed;
std::vector<Report> g_reports;

int capture(const void *data, uint32_t length) {
    const std::string p(static_cast<const char *>(data), length);
    if (p.size() < 16) return static_cast<int>(length);
    std::lock_guard<std::mutex> hold(g_lock);
    // The 16-byte header holds the source at 4, the first id at 8 and the second at 10; shorter
    // reports are acknowledged above but not kept.
    g_reports.push_back(Report{get16(p, 4), get16(p, 8), get16(p, 10), p.substr(16)});
    g_changed.notify_all();
    return static_cast<int>(length);
}
}  // namespace

void Reports::install() { diagSetReportSender(capture); }
void Reports::clear() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_reports.clear();
}
std::vector<Report> Reports::all() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_reports;
}
std::vector<Report> Reports::of(uint16_t first, uint16_t second) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<Report> out;
    for (const Report &r : g_reports)
        if (r.first == first && r.second == second) out.push_back(r);
    return out;
}
std::vector<Report> Reports::wait(uint16_t first, uint16_t second, size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> hold(g_lock);
    std::vector<Report> out;
    // The predicate rebuilds out under g_lock on each wake and once more at the timeout, so a late
    // caller still gets the reports that did come.
    g_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        out.clear();
        for (const Report &r : g_reports)
            if (r.first == first && r.second == second) out.push_back(r);
        return out.size() >= count;
    });
    return out;
}

std::string le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }
uint32_t get32(const std::string &s, size_t at) {
    return static_cast<uint32_t>(get16(s, at)) | static_cast<uint32_t>(get16(s, at + 2)) << 16;
}
uint16_t get16(const std::string &s, size_t at) {
    // Without the uint8_t casts a byte such as 0x80 could sign-extend and set the upper bits. The
    // caller makes sure that at + 1 is inside the string.
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
std::string hex(const std::string &s) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

}  // namespace diagtest
