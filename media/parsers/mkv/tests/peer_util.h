// Helpers for the Matroska peer tests: run the dump in process, read
// ffprobe and mkvinfo output.
#ifndef MKV_TESTS_PEER_UTIL_H
#define MKV_TESTS_PEER_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <mfal/mfal_testing.h>

#include "dump.h"

namespace peer {

inline std::string fixture(const std::string &name) {
    const char *d = std::getenv("FIXTURE_DIR");
    return std::string(d ? d : "build/dev/fixtures") + "/mkv/" + name;
}

inline std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

struct Frame {
    int track = 0;
    int64_t time = 0;
    size_t size = 0;
    int key = 0;
    std::string md5;
};

struct Track {
    std::string kind;
    int mt = 0;
    size_t cfg_size = 0;
    std::string cfg_md5;
    std::string fields;
};

struct Dump {
    std::vector<Track> tracks;
    std::vector<std::vector<Frame>> frames;
    std::vector<std::string> other; // seek, error lines
    std::string text;
};

inline Dump parse_dump(const std::string &text) {
    Dump d;
    d.text = text;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string w;
        l >> w;
        if (w == "tracks") {
            int n;
            l >> n;
            d.tracks.resize(size_t(n));
            d.frames.resize(size_t(n));
        } else if (w == "track") {
            int i;
            Track t;
            l >> i >> t.kind >> t.mt >> t.cfg_size >> t.cfg_md5;
            std::getline(l, t.fields);
            d.tracks.at(size_t(i)) = t;
        } else if (w == "frame") {
            Frame f;
            l >> f.track >> f.time >> f.size >> f.key >> f.md5;
            d.frames.at(size_t(f.track)).push_back(f);
        } else {
            d.other.push_back(line);
        }
    }
    return d;
}

inline Dump dump_file(const std::string &path, const vdump::Options &opt = {}) {
    mfal::PosixFile pf(path);
    std::string out, used;
    vdump::dump(pf.table(), opt, &out, &used);
    return parse_dump(out);
}

struct Packet {
    int stream = 0;
    int64_t pts = INT64_MIN;
    bool key = false;
    std::vector<uint8_t> data;
};

// ffprobe's packets with their bytes, pts in 100 ns.
inline std::vector<Packet> ffprobe_packets(const std::string &path) {
    std::string tb = run("ffprobe -v error -show_entries stream=time_base -of csv=p=0 '" + path + "'");
    std::vector<std::pair<int64_t, int64_t>> bases;
    std::istringstream tbs(tb);
    std::string l;
    while (std::getline(tbs, l)) {
        long long a = 0, b = 1;
        if (std::sscanf(l.c_str(), "%lld/%lld", &a, &b) == 2) bases.push_back({a, b});
    }
    std::string out = run("ffprobe -v error -show_entries packet=stream_index,pts,flags,data -show_data '" + path + "'");
    std::vector<Packet> ps;
    std::istringstream in(out);
    Packet cur;
    bool in_data = false;
    while (std::getline(in, l)) {
        if (l == "[PACKET]") {
            cur = Packet();
            in_data = false;
        } else if (l == "[/PACKET]") {
            ps.push_back(cur);
            in_data = false;
        } else if (l.rfind("stream_index=", 0) == 0) {
            cur.stream = std::atoi(l.c_str() + 13);
        } else if (l.rfind("pts=", 0) == 0) {
            if (l != "pts=N/A") {
                long long v = std::atoll(l.c_str() + 4);
                auto b = bases.at(size_t(cur.stream));
                cur.pts = int64_t(v) * b.first * 10000000 / b.second;
            }
        } else if (l.rfind("flags=", 0) == 0) {
            cur.key = l.size() > 6 && l[6] == 'K';
        } else if (l == "data=") {
            in_data = true;
        } else if (in_data && l.size() > 10) {
            std::string hex = l.substr(10, 40);
            std::string h;
            for (char c : hex)
                if (c != ' ') h += c;
            for (size_t i = 0; i + 1 < h.size(); i += 2)
                cur.data.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
        }
    }
    return ps;
}

// Length-prefixed (4-byte) NAL units to start codes.
inline std::vector<uint8_t> to_annexb(const std::vector<uint8_t> &in) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i + 4 <= in.size()) {
        size_t n = size_t(in[i]) << 24 | size_t(in[i + 1]) << 16 | size_t(in[i + 2]) << 8 | in[i + 3];
        i += 4;
        if (n > in.size() - i) n = in.size() - i;
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), in.begin() + long(i), in.begin() + long(i + n));
        i += n;
    }
    return out;
}

struct InfoBlock {
    int track = 0;
    int64_t time = 0; // 100 ns
    bool key = false;
    std::vector<size_t> sizes;
};

// Blocks as mkvinfo -v lists them (track numbers as in the file).
inline std::vector<InfoBlock> mkvinfo_blocks(const std::string &path) {
    std::string out = run("mkvinfo -v '" + path + "'");
    std::vector<InfoBlock> bs;
    std::istringstream in(out);
    std::string l;
    bool group = false;
    while (std::getline(in, l)) {
        size_t sb = l.find("Simple block: ");
        size_t b = l.find("+ Block: ");
        if (l.find("+ Block group") != std::string::npos) {
            group = true;
            continue;
        }
        if (sb != std::string::npos || b != std::string::npos) {
            InfoBlock blk;
            blk.key = sb != std::string::npos ? l.find("key,") != std::string::npos : true;
            size_t tn = l.find("track number ");
            blk.track = std::atoi(l.c_str() + tn + 13);
            size_t ts = l.find("timestamp ");
            int hh, mm, ss;
            long long ns;
            std::sscanf(l.c_str() + ts + 10, "%d:%d:%d.%lld", &hh, &mm, &ss, &ns);
            blk.time = ((int64_t(hh) * 60 + mm) * 60 + ss) * 10000000 + ns / 100;
            bs.push_back(blk);
            continue;
        }
        if (l.find("Frame with size ") != std::string::npos && !bs.empty())
            bs.back().sizes.push_back(size_t(std::atoll(l.c_str() + l.find("Frame with size ") + 16)));
        if (group && l.find("Reference block") != std::string::npos && !bs.empty()) bs.back().key = false;
    }
    return bs;
}

} // namespace peer

#endif
