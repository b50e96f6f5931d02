// Box builder for hand-made MP4 test files.
#ifndef MP4_TESTS_MP4_BUILD_H
#define MP4_TESTS_MP4_BUILD_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <mfal/mfal_testing.h>
#include <vornff/smp4fd.h>

namespace mp4b {

using Bytes = std::vector<uint8_t>;

inline Bytes u16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes u32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes u64(uint64_t v) { Bytes h = u32(uint32_t(v >> 32)), l = u32(uint32_t(v)); h.insert(h.end(), l.begin(), l.end()); return h; }
inline Bytes cat(std::initializer_list<Bytes> l) {
    Bytes o;
    for (auto &b : l) o.insert(o.end(), b.begin(), b.end());
    return o;
}
inline Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }
inline Bytes box(const std::string &type, const Bytes &payload) {
    return cat({u32(uint32_t(payload.size() + 8)), str(type), payload});
}
inline Bytes full(const std::string &type, uint32_t version_flags, const Bytes &payload) {
    return box(type, cat({u32(version_flags), payload}));
}
inline uint32_t fourcc(const char *s) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// A parser handle over bytes in memory.
struct Opened {
    mfal::MemFile mem;
    smp4fd *h = nullptr;
    smp4fd_info info{};
    int32_t err = 1;
    explicit Opened(Bytes b) : mem(std::move(b)) { h = smp4fd_create(mem.table(), 0, &info, &err); }
    ~Opened() { smp4fd_delete(h); }
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;

    Bytes format(int track) const {
        int32_t len = -1;
        if (smp4fd_get_format(h, track, nullptr, &len) != 0 || len < 0) return Bytes(1, 0xEE);
        Bytes cfg(static_cast<size_t>(len));
        if (smp4fd_get_format(h, track, cfg.data(), &len) != 0) return Bytes(1, 0xEE);
        return cfg;
    }
};

} // namespace mp4b

#endif
