// RIFF/WAVE files holding G.711 A-law (tag 6) or mu-law (7), G.726 (0x45,
// MSB-first codewords, 2 to 5 bits per code), IMA ADPCM (0x11) or Microsoft
// ADPCM (2), decoded by the PCM family of libaudcodec into 16-bit WAV.
#include <stdio.h>
#include <string.h>

#include <vector>

#include <audcodec/pcmdec.h>

#include "dec_input.h"

namespace {

struct wav_info {
    int tag = 0, channels = 0, rate = 0, block = 0, bits = 0;
    uint64_t data = 0, data_len = 0;
};

uint32_t le32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Chunks read one header at a time: a large chunk before "data" is
// stepped over, not read.
bool parse(const in_file &f, wav_info &w)
{
    const uint64_t size = f.size();
    uint8_t h[16];
    if (f.read_at(0, h, 12) != 12 || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVE", 4))
        return false;
    bool fmt = false;
    uint64_t p = 12;
    for (int guard = 0; p + 8 <= size && guard < 4096; guard++) {
        if (f.read_at(p, h, 8) != 8)
            return false;
        const uint32_t len = le32(h + 4);
        const uint64_t body = p + 8;
        if (!memcmp(h, "fmt ", 4) && len >= 16 && body + 16 <= size) {
            uint8_t b[16];
            if (f.read_at(body, b, 16) != 16)
                return false;
            w.tag = b[0] | (b[1] << 8);
            w.channels = b[2] | (b[3] << 8);
            w.rate = (int)le32(b + 4);
            w.block = b[12] | (b[13] << 8);
            w.bits = b[14] | (b[15] << 8);
            fmt = true;
        } else if (!memcmp(h, "data", 4)) {
            w.data = body;
            w.data_len = len < size - body ? len : size - body;
            return fmt;
        }
        if (len > size - body)
            break;
        p = body + len + (len & 1);
    }
    return false;
}

int type_of(const wav_info &w)
{
    switch (w.tag) {
    case 6: return SXPCM_TYPE_G711_ALAW;
    case 7: return SXPCM_TYPE_G711_MLAW;
    case 0x45:
        return w.bits >= 2 && w.bits <= 5 ? SXPCM_TYPE_G726_16K + (w.bits - 2) : 0;
    case 0x11: return SXPCM_TYPE_ADPCM_IMA;
    case 2: return SXPCM_TYPE_ADPCM_MS;
    default: return 0;
    }
}

// The probe sees the first bytes: "fmt " must lie among them.
int probe(const uint8_t *d, size_t size, uint64_t)
{
    if (size < 12 || memcmp(d, "RIFF", 4) || memcmp(d + 8, "WAVE", 4))
        return 0;
    for (size_t p = 12; p + 24 <= size;) {
        const uint32_t len = le32(d + p + 4);
        if (!memcmp(d + p, "fmt ", 4) && len >= 16) {
            wav_info w;
            w.tag = d[p + 8] | (d[p + 9] << 8);
            w.bits = d[p + 22] | (d[p + 23] << 8);
            return type_of(w) ? 60 : 0;
        }
        if (len > size - p - 8)
            break;
        p += 8 + len + (len & 1);
    }
    return 0;
}

int decode(in_file &file, const dec_options &, wav_writer &out)
{
    wav_info w;
    if (!parse(file, w) || !type_of(w)) {
        fprintf(stderr, "audcodec-dec: WAV: no supported format\n");
        return 1;
    }
    const int type = type_of(w);
    const bool g711 = type <= SXPCM_TYPE_G711_MLAW;
    const bool adpcm = type >= SXPCM_TYPE_ADPCM_IMA;
    // G.711 bytes carry their interleaving through a mono decode.
    const int out_ch = w.channels == 2 && adpcm ? 2 : 1;
    sxpcm_init();
    acodec_cdsc c{};
    c.pcmd.type = type;
    c.pcmd.channels = w.channels;
    c.pcmd.block_size = w.block;
    c.pcmd.interleave = 1;
    c.pcmd.out_channels = out_ch == 2 ? 2 : 0;
    int err = 0;
    sxpcmd_ctx *h = sxpcmd_create(&c, &err);
    if (!h) {
        fprintf(stderr, "audcodec-dec: WAV: decoder refused the format (%d)\n", err);
        return 1;
    }
    if (!out.set_format(g711 ? w.channels : out_ch, w.rate, 16)) {
        sxpcmd_delete(h);
        return 1;
    }
    // Units: one block (ADPCM), or a whole number of codewords.
    const size_t unit = adpcm ? (size_t)w.block : g711 ? 4096 : (size_t)w.bits * 512;
    std::vector<int16_t> pcm_buf(unit * 4 + 16);
    acodec_pcm pcm{};
    pcm.buf[0] = pcm_buf.data();
    std::vector<uint8_t> chunk(unit);
    uint64_t pos = 0;
    int rc = 0, decoded = 0, refused = 0;
    while (pos < w.data_len) {
        const uint64_t left = w.data_len - pos;
        const int32_t n = (int32_t)(left < unit ? left : unit);
        if (file.read_at(w.data + pos, chunk.data(), (size_t)n) != (size_t)n) {
            fprintf(stderr, "audcodec-dec: WAV: read error\n");
            rc = 1;
            break;
        }
        acodec_bs in{chunk.data(), n, n};
        int used = 0;
        const int r = sxpcmd_decode(h, &in, &pcm, &used);
        if (r != 0) {
            if (refused++ < 10)
                fprintf(stderr, "audcodec-dec: WAV: block at %llu: error %d\n", (unsigned long long)pos, r);
            pos += (uint64_t)n;
            continue;
        }
        decoded++;
        if (!out.write(pcm_buf.data(), (size_t)pcm.bytes[0])) {
            rc = 1;
            break;
        }
        pos += used > 0 && used <= n ? (uint64_t)used : (uint64_t)n;
    }
    sxpcmd_delete(h);
    if (rc == 0 && refused && !decoded) {
        fprintf(stderr, "audcodec-dec: WAV: every block refused\n");
        rc = 1;
    }
    return rc;
}

}  // namespace

extern const dec_input input_wav = {"wav", probe, decode};
