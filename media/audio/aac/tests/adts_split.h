// Test helper: splits an ADTS stream into raw data blocks.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

struct adts_stream {
    int sf_index = -1, chcfg = 0, profile = 0;
    std::vector<std::vector<uint8_t>> units;
};

inline bool read_all(const std::string &path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    fclose(f);
    return true;
}

inline bool adts_split(const std::vector<uint8_t> &d, adts_stream &s)
{
    size_t p = 0;
    while (p + 7 <= d.size()) {
        const uint8_t *h = &d[p];
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0)
            return false;
        const bool crc = !(h[1] & 1);
        s.profile = h[2] >> 6;
        s.sf_index = (h[2] >> 2) & 15;
        s.chcfg = ((h[2] & 1) << 2) | (h[3] >> 6);
        const size_t len = (size_t(h[3] & 3) << 11) | (size_t(h[4]) << 3) | (h[5] >> 5);
        const size_t hl = crc ? 9 : 7;
        if (len < hl || p + len > d.size() || (h[6] & 3) != 0)
            return false;
        s.units.emplace_back(d.begin() + long(p + hl), d.begin() + long(p + len));
        p += len;
    }
    return p == d.size();
}

inline int adts_rate(int sfi)
{
    static const int r[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    return sfi >= 0 && sfi < 13 ? r[sfi] : 0;
}
