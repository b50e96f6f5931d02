// Hand-built FLV files and AMF0 bodies for the FLV parser tests.
#ifndef MEDIATHUMB_FLV_TEST_BUILD_H
#define MEDIATHUMB_FLV_TEST_BUILD_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Builds FLV bytes in memory. Amf appends big-endian AMF0 values through chained calls, and its
// bytes become the body of a script tag that FlvBuilder frames with a header and a trailing size.
// keyframe_file joins the two into a whole video file. Nothing checks the order of calls or the
// stated counts, so a caller can write a malformed body as easily as a good one.
struct Amf {
    std::vector<uint8_t> b;
    Amf &u8(uint8_t v) { b.push_back(v); return *this; }
    Amf &u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    Amf &u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    Amf &name(const std::string &s) { u16(uint16_t(s.size())); b.insert(b.end(), s.begin(), s.end()); return *this; }
    // Marker 0 and eight bytes, highest first: a number takes 9 bytes whatever its value.
    Amf &num(double d) { uint64_t v; std::memcpy(&v, &d, 8); u8(0); for (int i = 7; i >= 0; --i) u8(uint8_t(v >> (8 * i))); return *this; }
    Amf &str(const std::string &s) { u8(2); return name(s); }
    Amf &boolean(bool v) { return u8(1).u8(v); }
    Amf &end() { return u16(0).u8(9); }
    Amf &prop_num(const std::string &n, double d) { return name(n).num(d); }
    // count is written as given and not tied to the properties that follow.
    Amf &head(uint32_t count) { str("onMetaData"); u8(8); return u32(count); }
    Amf &numbers(const std::vector<double> &v) { u8(10).u32(uint32_t(v.size())); for (double d : v) num(d); return *this; }
};

struct FlvBuilder {
    std::vector<uint8_t> b;
    explicit FlvBuilder(uint8_t flags = 5)
    {
        const uint8_t h[13] = {'F', 'L', 'V', 1, flags, 0, 0, 0, 9, 0, 0, 0, 0};
        b.assign(h, h + 13);
    }
    int64_t tag(uint8_t type, uint32_t ms, const std::vector<uint8_t> &body)
    {
        const int64_t pos = int64_t(b.size());
        const uint32_t n = uint32_t(body.size());
        // The low 24 bits of the time come first and the top 8 after them: ms 0x01020304 is stored
        // as 02 03 04 01.
        const uint8_t h[11] = {type, uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), uint8_t(ms >> 16),
                               uint8_t(ms >> 8), uint8_t(ms), uint8_t(ms >> 24), 0, 0, 0};
        b.insert(b.end(), h, h + 11);
        b.insert(b.end(), body.begin(), body.end());
        const uint32_t p = n + 11;
        const uint8_t t[4] = {uint8_t(p >> 24), uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
        b.insert(b.end(), t, t + 4);
        return pos;
    }
};

// A video-only FLV of JPEG-coded tags (codec id 1) every step_ms up to
// end_ms, key frames at the given times, and an onMetaData with the index
// of those key frames when with_index is set.
inline std::vector<uint8_t> keyframe_file(const std::vector<uint32_t> &keys_ms, uint32_t step_ms, uint32_t end_ms,
                                          bool with_index, double first_index_time = -1)
{
    std::vector<double> pos(keys_ms.size(), 0), times;
    for (uint32_t k : keys_ms) times.push_back(k / 1000.0);
    if (first_index_time >= 0 && !times.empty()) times[0] = first_index_time;
    // The index precedes the tags it points at. Pass 0 writes zero positions and records the real
    // ones; pass 1 writes those, and no tag moves because the metadata keeps its length.
    for (int pass = 0; pass < 2; ++pass) {
        FlvBuilder f(1);
        Amf m;
        m.head(with_index ? 5 : 4).prop_num("duration", end_ms / 1000.0).prop_num("width", 64).prop_num("height", 48)
            .prop_num("framerate", 1000.0 / step_ms);
        if (with_index) {
            m.name("keyframes").u8(3).name("filepositions").numbers(pos).name("times").numbers(times).end();
        }
        m.end();
        f.tag(18, 0, m.b);
        size_t k = 0;
        for (uint32_t t = 0; t <= end_ms; t += step_ms) {
            // keys_ms must ascend and fall on multiples of step_ms: a time that is missed holds k
            // back, and no later key frame is written.
            const bool key = k < keys_ms.size() && keys_ms[k] == t;
            const int64_t p = f.tag(9, t, {uint8_t(key ? 0x11 : 0x21), uint8_t(t), uint8_t(t >> 8), 0x55});
            if (key) pos[k++] = double(p);
        }
        if (pass == 1) return f.b;
    }
    return {};
}

#endif
