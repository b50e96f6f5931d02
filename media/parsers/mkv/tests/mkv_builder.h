// Builds small Matroska files in memory for the unit tests.
#ifndef MKV_TESTS_MKV_BUILDER_H
#define MKV_TESTS_MKV_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace mkvb {

using Bytes = std::vector<uint8_t>;

inline void put_id(Bytes &o, uint32_t id) {
    int n = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    for (int i = n - 1; i >= 0; i--) o.push_back(uint8_t(id >> (8 * i)));
}

inline void put_size(Bytes &o, uint64_t s) { // always 8 bytes
    o.push_back(0x01);
    for (int i = 6; i >= 0; i--) o.push_back(uint8_t(s >> (8 * i)));
}

inline Bytes el(uint32_t id, const Bytes &payload) {
    Bytes o;
    put_id(o, id);
    put_size(o, payload.size());
    o.insert(o.end(), payload.begin(), payload.end());
    return o;
}

inline Bytes uint_el(uint32_t id, uint64_t v) {
    Bytes p;
    for (int i = 7; i >= 0; i--) p.push_back(uint8_t(v >> (8 * i)));
    return el(id, p);
}

inline Bytes str_el(uint32_t id, const std::string &s) { return el(id, Bytes(s.begin(), s.end())); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes o;
    for (auto &p : parts) o.insert(o.end(), p.begin(), p.end());
    return o;
}

struct TrackSpec {
    uint32_t number = 1;
    uint8_t type = 1;
    std::string codec = "V_VP8";
    Bytes priv;
    uint32_t default_duration = 0;
    Bytes strip;          // header-stripping bytes
    bool encrypted = false;
    Bytes extra;          // further children
};

struct BlockSpec {
    uint32_t track = 1;
    int16_t rel = 0;
    uint8_t flags = 0x80;
    Bytes body;           // lace header and frames
    bool group = false;
    int64_t duration = -1;
};

struct ClusterSpec {
    uint64_t timecode = 0;
    std::vector<BlockSpec> blocks;
};

struct FileSpec {
    uint32_t timecode_scale = 1000000;
    std::string title;
    int64_t date_utc = 0;
    std::vector<TrackSpec> tracks;
    std::vector<ClusterSpec> clusters;
    bool cues = true;
    uint32_t cue_track = 1;
    Bytes tags; // a whole Tags element or empty
};

inline Bytes track_entry(const TrackSpec &t) {
    Bytes e = cat({uint_el(0xD7, t.number), uint_el(0x83, t.type), str_el(0x86, t.codec)});
    if (!t.priv.empty()) e = cat({e, el(0x63A2, t.priv)});
    if (t.default_duration) e = cat({e, uint_el(0x23E383, t.default_duration)});
    if (!t.strip.empty() || t.encrypted) {
        Bytes enc = uint_el(0x5031, 0);
        if (t.encrypted) enc = cat({enc, el(0x5035, uint_el(0x47E1, 5))});
        else enc = cat({enc, el(0x5034, cat({uint_el(0x4254, 3), el(0x4255, t.strip)}))});
        e = cat({e, el(0x6D80, el(0x6240, enc))});
    }
    e = cat({e, t.extra});
    return el(0xAE, e);
}

inline Bytes block_bytes(const BlockSpec &b) {
    Bytes d;
    d.push_back(uint8_t(0x80 | b.track)); // track number as a 1-byte EBML number
    d.push_back(uint8_t(uint16_t(b.rel) >> 8));
    d.push_back(uint8_t(b.rel));
    d.push_back(b.group ? uint8_t(b.flags & 0x7F) : b.flags);
    d.insert(d.end(), b.body.begin(), b.body.end());
    if (!b.group) return el(0xA3, d);
    Bytes g = el(0xA1, d);
    if (b.duration >= 0) g = cat({g, uint_el(0x9B, uint64_t(b.duration))});
    return el(0xA0, g);
}

inline Bytes build(const FileSpec &f) {
    Bytes ebml = el(0x1A45DFA3, cat({uint_el(0x4286, 1), str_el(0x4282, "matroska")}));
    Bytes info = uint_el(0x2AD7B1, f.timecode_scale);
    if (!f.title.empty()) info = cat({info, str_el(0x7BA9, f.title)});
    if (f.date_utc) info = cat({info, uint_el(0x4461, uint64_t(f.date_utc))});
    Bytes seg = el(0x1549A966, info);
    Bytes tracks;
    for (auto &t : f.tracks) tracks = cat({tracks, track_entry(t)});
    seg = cat({seg, el(0x1654AE6B, tracks), f.tags});
    std::vector<uint64_t> pos;
    for (auto &c : f.clusters) {
        pos.push_back(seg.size());
        Bytes cl = uint_el(0xE7, c.timecode);
        for (auto &b : c.blocks) cl = cat({cl, block_bytes(b)});
        seg = cat({seg, el(0x1F43B675, cl)});
    }
    if (f.cues) {
        Bytes cues;
        for (size_t i = 0; i < f.clusters.size(); i++)
            cues = cat({cues, el(0xBB, cat({uint_el(0xB3, f.clusters[i].timecode),
                                            el(0xB7, cat({uint_el(0xF7, f.cue_track), uint_el(0xF1, pos[i])}))}))});
        seg = cat({seg, el(0x1C53BB6B, cues)});
    }
    return cat({ebml, el(0x18538067, seg)});
}

} // namespace mkvb

#endif
