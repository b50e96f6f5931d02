#include "sim_iml.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>

SimIml::SimIml(const std::string &node, uint64_t size) : node_path_(node) {
    node_ = std::make_unique<devsim::testing::SocketNode>(node);
    memory_ = std::make_unique<devsim::testing::MemoryFile>(node, size);
}

bool SimIml::opened(int timeoutMs) {
    const int c = node_->accept(timeoutMs);
    if (c < 0) return false;
    client_ = c;
    return true;
}

void SimIml::header(uint32_t count, uint32_t read, uint32_t write, uint32_t signature) {
    const uint32_t words[5] = {count, read, 0, write, signature};
    memory_->write_at(0, words, sizeof words);
}

uint32_t SimIml::word(int offset) const {
    uint32_t v = 0;
    memory_->read_at(static_cast<uint64_t>(offset), &v, 4);
    return v;
}

std::string SimIml::fill(uint32_t k, uint32_t tag) {
    std::string b(8192, '\0');
    uint32_t x = tag * 2654435761u + k;
    for (size_t i = 0; i < b.size(); i += 4) {
        x = x * 1664525u + 1013904223u;
        std::memcpy(&b[i], &x, 4);
    }
    memory_->write_at(8192ull * (k + 1), b.data(), b.size());
    return b;
}

std::string SimIml::block(uint32_t k) const {
    std::string b(8192, '\0');
    memory_->read_at(8192ull * (k + 1), b.data(), b.size());
    return b;
}

bool SimIml::advance(uint32_t write) {
    memory_->write_at(12, &write, 4);
    return doorbell();
}

bool SimIml::doorbell() { return client_ >= 0 && devsim::testing::ring_doorbell(*node_, client_); }

bool SimIml::closedByDaemon(int timeoutMs) {
    if (client_ < 0) return true;
    pollfd p{client_, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char b;
    return (p.revents & (POLLHUP | POLLRDHUP)) || recv(client_, &b, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

std::string SimIml::memPath() const { return devsim::testing::rooted(node_path_) + ".mem"; }
