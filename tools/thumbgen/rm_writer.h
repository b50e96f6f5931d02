// thumbgen: a RealMedia file writer for one video stream (".RMF",
// "PROP", "MDPR" with the type-specific data, "DATA" with the packets).
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

namespace thumbgen {

// Builds big-endian chunks in out, both for whole files and for the type-specific data handed to
// build. build appends to the same out, so it needs a fresh Rm: bytes put earlier would land
// before ".RMF".
struct Rm {
    std::vector<uint8_t> out;
    void put32(uint32_t v)
    {
        for (int i = 3; i >= 0; i--) out.push_back(uint8_t(v >> (8 * i)));
    }
    void put16(uint32_t v)
    {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    void str(const char *s) { out.insert(out.end(), s, s + strlen(s)); }
    // ts_step: the packet time stamps' increment, ms.
    std::vector<uint8_t> build(const std::vector<uint8_t> &tsd, const std::vector<std::vector<uint8_t>> &pkts,
                               uint32_t ts_step = 0)
    {
        str(".RMF");
        put32(18);
        put16(0);
        put32(0);
        put32(4);
        str("PROP");
        put32(50);
        put16(0);
        for (int i = 0; i < 7; i++) put32(i == 5 ? 1000 : 0);
        put32(0);
        put32(0);
        put16(1);
        put16(0);
        const char *mime = "video/x-pn-realvideo";
        str("MDPR");
        // Counts tag and size (8), the fixed fields (32), the stream name "v" with its length byte
        // (2), the MIME type with its length byte, and tsd with its 4-byte length.
        put32(uint32_t(8 + 32 + 2 + 1 + strlen(mime) + 4 + tsd.size()));
        put16(0);
        put16(0);
        for (int i = 0; i < 7; i++) put32(i == 6 ? 1000 : 0);
        out.push_back(1);
        out.push_back('v');
        out.push_back(uint8_t(strlen(mime)));
        str(mime);
        put32(uint32_t(tsd.size()));
        out.insert(out.end(), tsd.begin(), tsd.end()); // no padding byte: ffmpeg reads on
        size_t data_size = 18;
        // Each packet has a 12-byte header: 2 + 2 + 2 + 4 + 1 + 1.
        for (const auto &p : pkts) data_size += 12 + p.size();
        str("DATA");
        put32(uint32_t(data_size));
        put16(0);
        put32(uint32_t(pkts.size()));
        put32(0);
        uint32_t ts = 0;
        for (const auto &p : pkts) {
            put16(0);
            // The length includes the header and has 16 bits, so a payload may have at most 65523
            // bytes.
            put16(uint16_t(12 + p.size()));
            put16(0);
            put32(ts);
            out.push_back(0);
            out.push_back(2);
            out.insert(out.end(), p.begin(), p.end());
            ts += ts_step;
        }
        return out;
    }
};

} // namespace thumbgen
