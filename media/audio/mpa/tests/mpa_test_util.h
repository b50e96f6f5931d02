// Helpers of the MPEG audio decoder tests: file access, a frame splitter
// written from the standard's header rules (independent of the decoder),
// and a decode loop.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <audcodec/mpadec.h>

namespace mpatest {

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::vector<uint8_t> d;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    fclose(f);
    return d;
}

inline std::string fixture_dir()
{
    const char *d = getenv("FIXTURE_DIR");
    return std::string(d ? d : ".") + "/mpadec/";
}

// Frame length from a 4-byte header, or 0 when it is not a usable one.
inline int frame_length(const uint8_t *p)
{
    static const int br[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    const int ver = (p[1] >> 3) & 3, lay = 4 - ((p[1] >> 1) & 3);
    const int bri = p[2] >> 4, sfi = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
    if (ver == 1 || lay == 4 || bri == 0 || bri == 15 || sfi == 3)
        return 0;
    static const int rates[3] = {44100, 48000, 32000};
    const int rate = rates[sfi] >> (ver == 3 ? 0 : ver == 2 ? 1 : 2);
    const int kbps = br[ver == 3 ? 0 : 1][lay - 1][bri];
    if (lay == 1)
        return (12 * kbps * 1000 / rate + pad) * 4;
    if (lay == 3 && ver != 3)
        return 72 * kbps * 1000 / rate + pad;
    return 144 * kbps * 1000 / rate + pad;
}

struct frame_ref {
    size_t off;
    int len;
};

// Splits a file into frames: a frame counts when the next one follows it
// (or it ends the file exactly).
inline std::vector<frame_ref> split_frames(const std::vector<uint8_t> &d)
{
    std::vector<frame_ref> v;
    size_t i = 0;
    while (i + 4 <= d.size()) {
        const int n = frame_length(&d[i]);
        if (n > 0 && i + n <= d.size() &&
            (i + n == d.size() || (i + n + 4 <= d.size() && frame_length(&d[i + n]) > 0))) {
            v.push_back({i, n});
            i += n;
        } else {
            i++;
        }
    }
    return v;
}

struct decode_result {
    int frames = 0;          // frames accepted (decode returned 0)
    int pcm_frames = 0;      // frames that delivered PCM
    int silent_frames = 0;   // frames accepted without PCM
    int errors = 0;
    int channels = 0, rate = 0;
    std::vector<int16_t> pcm;  // interleaved
    std::vector<int> frame_start;  // first sample frame (per channel) of each accepted frame
};

inline decode_result decode_frames(const std::vector<uint8_t> &d, const std::vector<frame_ref> &fr,
                                   size_t first = 0, int32_t packing = 1, int32_t out_ch = 0)
{
    decode_result r;
    smp123_init();
    acodec_cdsc c{};
    c.word[0] = packing;
    c.word[1] = out_ch;
    int err = 0;
    smp123d *h = smp123d_create(&c, &err);
    if (!h)
        return r;
    std::vector<int16_t> buf(2 * 1152 * 2);
    for (size_t k = first; k < fr.size(); k++) {
        acodec_bs bs{&d[fr[k].off], fr[k].len, fr[k].len};
        acodec_pcm pcm{};
        pcm.buf[0] = buf.data();
        acodec_stat st{};
        const int e = smp123d_decode(h, &bs, &pcm, &st);
        if (e) {
            r.errors++;
            continue;
        }
        r.frames++;
        r.frame_start.push_back(r.channels ? (int)(r.pcm.size() / r.channels) : 0);
        if (!st.frame_out) {
            r.silent_frames++;
            continue;
        }
        r.pcm_frames++;
        r.channels = pcm.channels;
        r.rate = pcm.rate;
        r.pcm.insert(r.pcm.end(), buf.data(), buf.data() + pcm.samples[0]);
    }
    smp123d_delete(h);
    return r;
}

}  // namespace mpatest
