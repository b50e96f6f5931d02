#include "sim_cp.h"

#include <cstring>
#include <random>

namespace {

std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
uint32_t get32(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

}  // namespace

SimCp::SimCp(const std::string &node, Framing framing) : framing_(framing), node_(node) { thread_ = std::thread([this] { serve(); }); }

SimCp::~SimCp() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    thread_.join();
}

bool SimCp::connected(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return connected_; });
}

void SimCp::serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stop_) return;
        }
        if (node_.accept(100) >= 0) break;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        connected_ = true;
    }
    changed_.notify_all();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stop_) return;
        }
        std::string m;
        if (!node_.recv(&m, 100)) continue;
        const size_t header = framing_ == Framing::Nvm ? 12 : 8;
        if (m.size() < header) continue;
        const uint32_t type = get32(m, 4);
        Sent s{type, m.substr(header), std::chrono::steady_clock::now()};
        {
            std::lock_guard<std::mutex> hold(lock_);
            sent_.push_back(s);
        }
        changed_.notify_all();
        if (type == 1 && confirmHandshake_) sendMessage(2, le32(version_));
        if (type == 3 && confirmStates_ && s.payload.size() == 4 && framing_ == Framing::Diag)
            sendMessage(4, s.payload);
    }
}

bool SimCp::sendMessage(uint32_t type, const std::string &payload, uint16_t fragment) {
    if (framing_ == Framing::Nvm)
        return node_.send(le32(2) + le32(type) + le32(static_cast<uint32_t>(payload.size())) + payload);
    std::string m(8, '\0');
    m[0] = static_cast<char>(fragment);
    m[1] = static_cast<char>(fragment >> 8);
    m[2] = static_cast<char>(payload.size());
    m[3] = static_cast<char>(payload.size() >> 8);
    memcpy(&m[4], le32(type).data(), 4);
    return node_.send(m + payload);
}

std::string SimCp::packets(uint32_t first, uint32_t count, uint32_t seed, uint32_t maxPayload) {
    std::mt19937 rng(seed);
    std::string out;
    for (uint32_t i = first; i < first + count; ++i) {
        const uint32_t payload = 4 + rng() % (maxPayload - 3);
        const uint32_t length = 16 + payload;
        std::string p(length, '\0');
        p[0] = static_cast<char>(length);
        p[1] = static_cast<char>(length >> 8);
        p[8] = 7;                            // first id
        p[10] = static_cast<char>(i & 0xFF);  // second id
        memcpy(&p[16], le32(i).data(), 4);
        for (uint32_t k = 20; k < length; ++k) p[k] = static_cast<char>(i + k);
        out += p;
    }
    return out;
}

void SimCp::stream(const std::string &bytes, uint32_t seed, uint32_t maxPiece, int pauseUs) {
    std::mt19937 rng(seed);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t n = 1 + rng() % maxPiece;
        if (n > bytes.size() - at) n = bytes.size() - at;
        while (!sendMessage(0, bytes.substr(at, n))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        at += n;
        if (pauseUs) std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
    }
}

std::vector<SimCp::Sent> SimCp::sent() {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_;
}

bool SimCp::waitFor(const std::function<bool(const std::vector<Sent> &)> &pred, int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return pred(sent_); });
}

int SimCp::count(uint32_t type) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const auto &s : sent_) n += s.type == type;
    return n;
}

std::string SimCp::request(const std::string &record, int timeoutMs) {
    const size_t before = [&] {
        std::lock_guard<std::mutex> hold(lock_);
        return sent_.size();
    }();
    if (!sendMessage(3, record)) return std::string();
    std::string response;
    waitFor(
        [&](const std::vector<Sent> &s) {
            for (size_t i = before; i < s.size(); ++i)
                if (s[i].type == 4) {
                    response = s[i].payload;
                    return true;
                }
            return false;
        },
        timeoutMs);
    return response;
}
