// Test-side fakes of the peers diag's commands talk to: local stream
// servers (audio calibration, audio engine, NMEA), the test-command server
// on 127.0.0.1 port 54321, and a capture of diag's own reports.
#ifndef DIAG_TESTS_FAKES_H
#define DIAG_TESTS_FAKES_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace diagtest {

// A listening stream socket (AF_UNIX path under the root, or TCP on
// 127.0.0.1:port) whose connections serve runs one at a time.
class StreamServer {
public:
    using Serve = std::function<void(int fd)>;
    StreamServer(const std::string &unixPath, Serve serve);
    StreamServer(uint16_t tcpPort, Serve serve);
    ~StreamServer();
    bool ok() const { return listen_ >= 0; }
    int connections() const { return connections_.load(); }

private:
    void run();
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    Serve serve_;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Moves this process (once, when root) to a network namespace of its own
// with the loopback up, so that port 54321 is ours whatever else runs on
// the host; daemons started after it share it. False when it stays.
bool privateLoopback();

// Reads exactly n bytes (less at the peer's end or after timeoutMs).
std::string readExactly(int fd, size_t n, int timeoutMs = 3000);
bool writeAll(int fd, const std::string &bytes);

struct Report {
    uint16_t source, first, second;
    std::string payload;
};

// diag's report sender in the test: keeps every report.
class Reports {
public:
    static void install();
    static void clear();
    static std::vector<Report> all();
    static std::vector<Report> of(uint16_t first, uint16_t second);
    // Waits until count reports of the pair came; returns them.
    static std::vector<Report> wait(uint16_t first, uint16_t second, size_t count = 1, int timeoutMs = 3000);
};

std::string le16(uint16_t v);
std::string le32(uint32_t v);
uint32_t get32(const std::string &s, size_t at);
uint16_t get16(const std::string &s, size_t at);
std::string hex(const std::string &s);

}  // namespace diagtest

#endif
