// Test helper: decodes an ADTS file through saacd into interleaved 16-bit
// PCM, and reads a peer's raw s16 decode, for the peer comparison tests.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <audcodec/saacd.h>

#include "adts_split.h"

struct decoded {
    int channels = 0, rate = 0, errors = 0;
    std::vector<int16_t> pcm;  // interleaved
};

inline decoded decode_file(const std::string &path, int sbr_mode = 0)
{
    decoded out;
    std::vector<uint8_t> file;
    adts_stream s;
    if (!read_all(path, file) || !adts_split(file, s))
        return out;
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.rate = adts_rate(s.sf_index);
    c.aacd.chcfg = s.chcfg;
    c.aacd.sbr_mode = sbr_mode;
    int err = 0;
    saacd_ctx *h = saacd_create(&c, &err);
    if (!h)
        return out;
    std::vector<int16_t> buf(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS);
    acodec_stat st{};
    for (const auto &u : s.units) {
        acodec_bs bs{u.data(), int32_t(u.size()), int32_t(u.size())};
        acodec_pcm pcm{};
        pcm.buf[0] = buf.data();
        if (saacd_decode(h, &bs, &pcm, &st) != 0) {
            out.errors++;
            continue;
        }
        out.channels = pcm.channels;
        out.rate = pcm.rate;
        out.pcm.insert(out.pcm.end(), buf.begin(), buf.begin() + pcm.samples[0]);
    }
    saacd_delete(h);
    return out;
}

inline std::vector<int16_t> read_s16(const std::string &path)
{
    std::vector<uint8_t> b;
    read_all(path, b);
    std::vector<int16_t> v(b.size() / 2);
    if (!v.empty()) // faad writes nothing for some rates (7350 Hz)
        memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}
