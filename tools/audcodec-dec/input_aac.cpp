// AAC in ADTS or ADIF files, split by the libvornff AAC parser reading
// the file. The parser takes ADTS only from two frames on; a file of one
// ADTS frame is read here.
#include <stdio.h>
#include <string.h>

#include <functional>
#include <vector>

#include <audcodec/saacd.h>
#include <vornff/saacfd.h>

#include "dec_input.h"

namespace {

int probe(const uint8_t *d, size_t n, uint64_t)
{
    if (n >= 4 && !memcmp(d, "ADIF", 4))
        return 80;
    if (n >= 7 && d[0] == 0xFF && (d[1] & 0xF6) == 0xF0) {
        const size_t len = (size_t(d[3] & 3) << 11) | (size_t(d[4]) << 3) | (d[5] >> 5);
        if (len >= 7 && (len + 2 > n || (d[len] == 0xFF && (d[len + 1] & 0xF6) == 0xF0)))
            return 60;
        return 20;
    }
    return 0;
}

// Channels of an MPEG-4 channel configuration (0: given by a program config
// element in the stream).
int config_channels(int cfg)
{
    static const int kChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
    return cfg >= 0 && cfg < 8 ? kChannels[cfg] : 0;
}

// The raw data block of a file that is one ADTS frame (optionally followed
// by a tag), with its AudioSpecificConfig; false for anything else.
bool single_adts(const in_file &file, std::vector<uint8_t> *unit, uint8_t asc[2], int *rate, int *cfg)
{
    static const int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                   22050, 16000, 12000, 11025, 8000,  7350};
    const std::vector<uint8_t> &d = file.head();
    if (d.size() < 7 || d[0] != 0xFF || (d[1] & 0xF6) != 0xF0)
        return false;
    const size_t len = (size_t(d[3] & 3) << 11) | (size_t(d[4]) << 3) | (d[5] >> 5);
    const size_t hl = (d[1] & 1) ? 7 : 9;
    const int profile = d[2] >> 6, sfi = (d[2] >> 2) & 15;
    if (len <= hl || len > SAACFD_MAX_FRAME || sfi > 12 || len > file.size())
        return false;
    if (len < file.size()) {
        uint8_t t[3];
        if (file.read_at(len, t, 3) != 3 || (memcmp(t, "TAG", 3) && memcmp(t, "APE", 3) && memcmp(t, "ID3", 3)))
            return false;
    }
    unit->resize(len - hl);
    if (file.read_at(hl, unit->data(), unit->size()) != unit->size())
        return false;
    *cfg = ((d[2] & 1) << 2) | (d[3] >> 6);
    *rate = kRates[sfi];
    asc[0] = uint8_t(((profile + 1) << 3) | (sfi >> 1));
    asc[1] = uint8_t(((sfi & 1) << 7) | (*cfg << 3));
    return true;
}

// Decodes the units next() hands out (0: a unit, 1: the end, other: a
// parser error) into out.
int decode_units(int rate, int cfg, const uint8_t *asc, int asc_len, const dec_options &opt, wav_writer &out,
                 const std::function<int32_t(uint8_t *, int32_t *)> &next)
{
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = 1;
    c.aacd.format = opt.bits == 24 ? 3 : 0;
    c.aacd.rate = rate;
    c.aacd.chcfg = cfg;
    int32_t err = 0;
    saacd_ctx *h = saacd_create(&c, &err);
    if (!h) {
        fprintf(stderr, "audcodec-dec: decoder create failed (%d)\n", err);
        return 1;
    }
    if (asc_len > 0)
        saacd_decode_asi(h, asc, asc_len);
    std::vector<uint8_t> unit(SAACFD_MAX_FRAME);
    std::vector<uint8_t> pcm_buf(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS * 3);
    acodec_stat st{};
    int bad = 0, refused = 0, good = 0, rc = 0;
    for (;;) {
        int32_t len = 0;
        const int32_t r = next(unit.data(), &len);
        if (r == 1)
            break;
        if (r != 0) {
            if (r == SAACFD_ERR_FORMAT) {
                bad++;
                continue;
            }
            fprintf(stderr, "audcodec-dec: parser error %d\n", r);
            rc = 1;
            break;
        }
        acodec_bs bs{unit.data(), len, len};
        acodec_pcm pcm{};
        pcm.buf[0] = pcm_buf.data();
        const int d = saacd_decode(h, &bs, &pcm, &st);
        if (d != 0) {
            bad++;  // dropped; the next unit overlaps with the last good one
            refused += d == ACODEC_ERR_UNSUPPORTED;
            continue;
        }
        good++;
        if (!out.formatted() && !out.set_format(pcm.channels, pcm.rate, pcm.bits)) {
            fprintf(stderr, "audcodec-dec: unsupported output format\n");
            rc = 1;
            break;
        }
        if (!out.write(pcm_buf.data(), size_t(pcm.bytes[0]))) {
            fprintf(stderr, "audcodec-dec: write error\n");
            rc = 1;
            break;
        }
    }
    if (bad)
        fprintf(stderr, "audcodec-dec: %d access unit(s) dropped\n", bad);
    if (!good && !rc) {
        if (refused && refused == bad)
            fprintf(stderr, "audcodec-dec: every access unit uses a feature the decoder does not support (%d), "
                            "such as more than %d channels\n", ACODEC_ERR_UNSUPPORTED, SAACD_MAX_CHANNELS);
        fprintf(stderr, "audcodec-dec: nothing decoded\n");
        rc = 1;
    }
    saacd_delete(h);
    return rc;
}

// The decoder delivers at most six channels: a stream that says it has
// more is refused before any decoding.
bool too_many_channels(int channels, int cfg)
{
    if (channels <= SAACD_MAX_CHANNELS)
        return false;
    fprintf(stderr, "audcodec-dec: the stream has %d channels (channel configuration %d); the AAC decoder "
                    "delivers at most %d (%d)\n", channels, cfg, SAACD_MAX_CHANNELS, ACODEC_ERR_UNSUPPORTED);
    return true;
}

int decode(in_file &file, const dec_options &opt, wav_writer &out)
{
    const int64_t hint = SAACFD_HINT_NONE;
    saacfd_info info{};
    int32_t err = 0;
    saacfd *p = saacfd_create(file.table(), &hint, &info, &err);
    if (!p) {
        std::vector<uint8_t> frame;
        uint8_t asc[2];
        int rate = 0, cfg = 0;
        if (!single_adts(file, &frame, asc, &rate, &cfg)) {
            fprintf(stderr, "audcodec-dec: not an ADTS/ADIF AAC file (%d)\n", err);
            return 1;
        }
        if (too_many_channels(config_channels(cfg), cfg))
            return 1;
        bool given = false;
        return decode_units(rate, cfg, asc, 2, opt, out, [&](uint8_t *buf, int32_t *len) -> int32_t {
            if (given)
                return 1;
            given = true;
            memcpy(buf, frame.data(), frame.size());
            *len = int32_t(frame.size());
            return 0;
        });
    }
    uint8_t asc[8];
    int32_t asc_len = 0;
    if (saacfd_get_fmt(p, asc, sizeof asc, &asc_len) != 0)
        asc_len = 0;
    const int cfg = asc_len >= 2 ? (asc[1] >> 3) & 15 : 0;
    int rc = 1;
    if (!too_many_channels(info.channels, cfg))
        rc = decode_units(info.sample_rate, info.channels, asc, asc_len, opt, out,
                          [&](uint8_t *buf, int32_t *len) -> int32_t {
                              int64_t t0 = 0, t1 = 0;
                              return saacfd_get_frm(p, buf, SAACFD_MAX_FRAME, len, &t0, &t1);
                          });
    saacfd_delete(p);
    return rc;
}

}  // namespace

extern const dec_input input_aac = {"aac", probe, decode};
