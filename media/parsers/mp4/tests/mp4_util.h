// Helpers for the MP4 tests: fixture paths, ffprobe packet lists, reading
// a whole track.
#ifndef MP4_TESTS_MP4_UTIL_H
#define MP4_TESTS_MP4_UTIL_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <vornff/smp4fd.h>

namespace mp4t {

inline std::string fixture(const std::string &name) {
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/mp4/" + name;
}

struct Pkt {
    int64_t dts = 0;
    size_t size = 0;
    int key = 0;
    std::string md5;
};

inline std::vector<Pkt> ffprobe_packets(const std::string &file, int stream) {
    std::vector<Pkt> v;
    std::ifstream in(fixture(file) + "." + std::to_string(stream) + ".pkt");
    Pkt p;
    while (in >> p.dts >> p.size >> p.key >> p.md5) v.push_back(p);
    return v;
}

inline std::map<std::string, std::string> ffprobe_info(const std::string &file, int stream) {
    std::map<std::string, std::string> m;
    std::ifstream in(fixture(file) + "." + std::to_string(stream) + ".info");
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// time base "1/den" of a stream
inline int64_t time_base_den(const std::map<std::string, std::string> &m) {
    auto it = m.find("time_base");
    if (it == m.end()) return 0;
    return std::atoll(it->second.c_str() + it->second.find('/') + 1);
}

struct Frame {
    int64_t start = 0, end = 0;
    std::vector<uint8_t> data;
};

// Reads every frame of a stream (measure, then read). Stops at the end or
// at the first error, which goes to *err.
inline std::vector<Frame> read_all(smp4fds *s, int *err, size_t limit = 100000) {
    std::vector<Frame> out;
    *err = 0;
    while (out.size() < limit) {
        int32_t len = 0;
        Frame f;
        int r = smp4fds_get_frm(s, nullptr, 0, &len, &f.start, &f.end);
        if (r == 1) break;
        if (r != 0) {
            *err = r;
            break;
        }
        f.data.resize(size_t(len) + 1);
        r = smp4fds_get_frm(s, f.data.data(), len, &len, &f.start, &f.end);
        if (r != 0) {
            *err = r;
            break;
        }
        f.data.resize(size_t(len));
        out.push_back(std::move(f));
    }
    return out;
}

inline std::set<uint32_t> sync_samples(smp4fd *h, int track) {
    std::set<uint32_t> s;
    int32_t bytes = 0, n = 0;
    if (smp4fd_get_idx_table(h, track, nullptr, 0, &bytes, &n) != 0) return s;
    std::vector<smp4fd_idx_entry> e(static_cast<size_t>(n));
    if (smp4fd_get_idx_table(h, track, e.data(), bytes, &bytes, &n) != 0) return s;
    for (auto &x : e) s.insert(x.sample);
    return s;
}

inline std::vector<uint8_t> file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace mp4t

#endif
