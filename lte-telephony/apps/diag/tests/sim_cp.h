// A simulated CP on the "/dev/cplinkdev4" socket node: confirms handshakes
// with a chosen version, confirms or ignores state requests, streams
// sequence-numbered report packets cut at random points, goes link down
// and up, and records everything diag sends.
// With the nvm framing it is the CP on nvm's "/dev/cplink" node instead:
// 12-byte headers (port, procId, length), handshakes answered, NvmRequest
// records sent and their NvmResponse awaited.
#ifndef DIAG_TESTS_SIM_CP_H
#define DIAG_TESTS_SIM_CP_H

#include <devsim/testing.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SimCp {
public:
    struct Sent {
        uint32_t type;
        std::string payload;
        std::chrono::steady_clock::time_point at;
    };
    enum class Framing { Diag, Nvm };
    explicit SimCp(const std::string &node = "/dev/cplinkdev4", Framing framing = Framing::Diag);
    ~SimCp();
    bool connected(int timeoutMs);
    void setVersion(uint32_t v) { version_ = v; }
    void setConfirmHandshake(bool on) { confirmHandshake_ = on; }
    void setConfirmStates(bool on) { confirmStates_ = on; }
    bool sendMessage(uint32_t type, const std::string &payload, uint16_t fragment = 0);
    // One message as it stands, header included (cut or lying ones too).
    bool sendRaw(const std::string &message) { return node_.send(message); }
    void linkDown() { sendMessage(0xFFFE, std::string(4, '\0')); }
    void linkUp() { sendMessage(0xFFFD, std::string(4, '\0')); }
    // Report packets 0..count-1: 16-byte header (source 0, ids 7/seq) and a
    // payload of 4 to maxPayload bytes starting with the sequence number.
    static std::string packets(uint32_t first, uint32_t count, uint32_t seed, uint32_t maxPayload = 300);
    // Sends a stream cut at random points into messages of at most maxPiece
    // payload bytes.
    void stream(const std::string &bytes, uint32_t seed, uint32_t maxPiece = 4088, int pauseUs = 0);
    std::vector<Sent> sent();
    // Waits until pred holds over what diag sent.
    bool waitFor(const std::function<bool(const std::vector<Sent> &)> &pred, int timeoutMs);
    int count(uint32_t type);
    // Nvm framing: sends one NvmRequest (procId 3) and returns the payload of
    // the next NvmResponse (procId 4), or "" after timeoutMs.
    std::string request(const std::string &record, int timeoutMs = 5000);

private:
    void serve();
    Framing framing_;
    devsim::testing::SocketNode node_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Sent> sent_;
    bool stop_ = false;
    bool connected_ = false;
    std::atomic<uint32_t> version_{0x1234};
    std::atomic<bool> confirmHandshake_{true};
    std::atomic<bool> confirmStates_{true};
};

#endif
