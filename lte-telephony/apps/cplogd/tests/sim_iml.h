// The kernel's IML driver as a test plays it: the 4 MiB ring in
// "imldev0.mem" (header, then 511 blocks of 8 KiB) and the node's
// connection, on which a doorbell says the ring advanced.
#ifndef CPLOGD_TESTS_SIM_IML_H
#define CPLOGD_TESTS_SIM_IML_H

#include <devsim/testing.h>

#include <cstdint>
#include <memory>
#include <string>

class SimIml {
public:
    explicit SimIml(const std::string &node = "/dev/imldev0", uint64_t size = 0x400000);
    bool ok() const { return node_->ok() && memory_->ok(); }
    // The daemon's next open of the node (its newest connection is kept).
    bool opened(int timeoutMs);
    void header(uint32_t count, uint32_t read, uint32_t write, uint32_t signature = 0x494d4c31);
    uint32_t word(int offset) const;
    uint32_t readIndex() const { return word(4); }
    // Ring block k (from 0) filled with bytes made from tag.
    std::string fill(uint32_t k, uint32_t tag);
    std::string block(uint32_t k) const;
    // Sets the write index and rings; false when the daemon's end is gone.
    bool advance(uint32_t write);
    bool doorbell();
    // The connection's peer has closed it (the daemon closed the device).
    bool closedByDaemon(int timeoutMs);
    std::string memPath() const;

private:
    std::string node_path_;
    std::unique_ptr<devsim::testing::SocketNode> node_;
    std::unique_ptr<devsim::testing::MemoryFile> memory_;
    int client_ = -1;
};

#endif
