// nvm's CP side: the cplink channel, the handshake, the CP thread and the
// requests it turns into calls of the file layer.
#ifndef NVM_PROXY_NVMPROXY_H
#define NVM_PROXY_NVMPROXY_H

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "NVMFileOps.h"

// Ahead of every message on the channel, both ways; little-endian.
struct __attribute__((packed)) NvmCplinkHeader {
    uint32_t port;    // 2 in what nvm sends
    uint32_t procId;
    uint32_t length;  // payload bytes after the header
};
static_assert(sizeof(NvmCplinkHeader) == 12, "cplink header is 12 bytes");

enum : uint32_t {
    NVM_PROC_HANDSHAKE_REQUEST = 1,
    NVM_PROC_HANDSHAKE_RESPONSE = 2,
    NVM_PROC_REQUEST = 3,
    NVM_PROC_RESPONSE = 4,
    CplinkLinkupProcId = 0xFFFD,
    CplinkLinkdownProcId = 0xFFFE,
};

enum : uint8_t {
    NVM_OP_CODE_FILE_OPEN = 1,
    NVM_OP_CODE_FILE_CLOSE = 2,
    NVM_OP_CODE_FILE_SEEK = 3,
    NVM_OP_CODE_FILE_FIND_FIRST = 4,
    NVM_OP_CODE_FILE_FIND_NEXT = 5,
    NVM_OP_CODE_FILE_WRITE = 6,
    NVM_OP_CODE_FILE_READ = 7,
    NVM_OP_CODE_FILE_REMOVE = 8,
    NVM_OP_CODE_RTC_READ = 9,
};

enum {
    NVM_CPLINK_PORT = 2,
    NVM_RX_BUFFER_SIZE = 2048,
    NVM_MAX_DATA = 1004,
    NVM_CPLINK_BIND = 0xD001,
};

class NVMProxy : public NVMFileOps {
public:
    NVMProxy(const char *rootDir, bool apOnly, bool asyncClose);
    ~NVMProxy() override;

    // Executes one request for owner; the response (at most 1020 bytes) goes
    // to response. Returns its size; a refused request answers its op code
    // with NvmStatusError.
    int HandleReqBufferAndResponse(int owner, const uint8_t *request, uint32_t length, uint8_t *response);
    // One message as read from the channel.
    void handleMessage(const uint8_t *message, size_t size);
    void NVMSendMsgToCP(uint32_t procId, uint8_t *buffer, uint32_t payloadLength);

private:
    void Init(bool apOnly);
    static int cplink(int port);
    void shmTxRxThread();
    void handshakeTask();
    void startHandshake();
    void stopHandshake();

    int cplinkFd_ = -1;
    int currentFind_ = -1;
    std::atomic<bool> handshakeDone_{false};
    std::atomic<bool> stopHandshake_{false};
    std::atomic<bool> stopping_{false};
    bool linkUp_ = true;
    std::mutex handshakeLock_;
    std::condition_variable handshakeWake_;
    std::thread handshakeThread_;
    std::thread cpThread_;
    uint8_t response_[NVM_RX_BUFFER_SIZE];
};

#endif
