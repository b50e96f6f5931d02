// audcodec-enc IN.wav OUT.aac [--bitrate KBITS]: 16-bit PCM WAV (mono or
// stereo) to AAC-LC access units, each behind an ADTS header.
#include <audcodec/saace.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

uint32_t le32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

int usage()
{
    fprintf(stderr, "usage: audcodec-enc IN.wav OUT.aac [--bitrate KBITS]\n");
    return 2;
}

struct wav {
    int rate = 0, channels = 0;
    std::vector<uint8_t> data;
};

// Reads a RIFF WAVE file of 16-bit PCM; false with a message otherwise.
bool read_wav(const char *path, wav *w)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "audcodec-enc: cannot open %s\n", path);
        return false;
    }
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        b.insert(b.end(), buf, buf + n);
    fclose(f);
    if (b.size() < 12 || memcmp(b.data(), "RIFF", 4) || memcmp(b.data() + 8, "WAVE", 4)) {
        fprintf(stderr, "audcodec-enc: %s is not a WAV file\n", path);
        return false;
    }
    size_t pos = 12;
    bool fmt = false;
    while (pos + 8 <= b.size()) {
        const uint32_t len = le32(&b[pos + 4]);
        const size_t body = pos + 8;
        const size_t avail = b.size() - body;
        if (!memcmp(&b[pos], "fmt ", 4)) {
            if (len < 16 || avail < 16) {
                fprintf(stderr, "audcodec-enc: short fmt chunk\n");
                return false;
            }
            const int tag = le16(&b[body]);
            w->channels = le16(&b[body + 2]);
            w->rate = int(le32(&b[body + 4]));
            const int bits = le16(&b[body + 14]);
            if ((tag != 1 && tag != 0xFFFE) || bits != 16) {
                fprintf(stderr, "audcodec-enc: only 16-bit PCM is supported\n");
                return false;
            }
            fmt = true;
        } else if (!memcmp(&b[pos], "data", 4)) {
            if (!fmt) {
                fprintf(stderr, "audcodec-enc: data before fmt\n");
                return false;
            }
            const size_t take = len < avail ? len : avail;  // a streamed header may overstate it
            w->data.assign(b.begin() + long(body), b.begin() + long(body + take));
            return true;
        }
        if (len > avail)
            break;
        pos = body + len + (len & 1);
    }
    fprintf(stderr, "audcodec-enc: no PCM data in %s\n", path);
    return false;
}

void adts_header(uint8_t *h, int sfi, int channels, int payload)
{
    const int len = payload + 7;
    h[0] = 0xFF;
    h[1] = 0xF1;  // MPEG-4, layer 0, no CRC
    h[2] = uint8_t((1 << 6) | (sfi << 2) | (channels >> 2));  // profile LC
    h[3] = uint8_t(((channels & 3) << 6) | (len >> 11));
    h[4] = uint8_t(len >> 3);
    h[5] = uint8_t(((len & 7) << 5) | 0x1F);
    h[6] = 0xFC;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *in = nullptr, *out = nullptr;
    long kbits = 128;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--bitrate")) {
            if (++i >= argc)
                return usage();
            char *end;
            kbits = strtol(argv[i], &end, 10);
            if (*end || end == argv[i] || kbits <= 0 || kbits > 320) {
                fprintf(stderr, "audcodec-enc: --bitrate takes a whole number of kbit/s, 1 to 320\n");
                return 2;
            }
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return usage();
        }
    }
    if (!in || !out)
        return usage();
    wav w;
    if (!read_wav(in, &w))
        return 1;
    static const int rates[12] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    int sfi = -1;
    for (int i = 0; i < 12; i++)
        if (rates[i] == w.rate)
            sfi = i;
    acodec_cdsc cd{};
    cd.aace.bitrate = int32_t(kbits * 1000);
    cd.aace.rate = w.rate;
    cd.aace.channels = w.channels;
    int err = 0;
    saace_ctx *h = saace_create(&cd, &err);
    if (!h) {
        fprintf(stderr, "audcodec-enc: the encoder refuses %d Hz, %d channels, %ld kbit/s (error %d)\n", w.rate,
                w.channels, kbits, err);
        return 1;
    }
    FILE *f = fopen(out, "wb");
    if (!f) {
        fprintf(stderr, "audcodec-enc: cannot create %s\n", out);
        saace_delete(h);
        return 1;
    }
    const size_t frame_bytes = size_t(1024 * 2 * w.channels);
    // pad the last frame, then two frames of silence to flush the delay
    const size_t frames = (w.data.size() + frame_bytes - 1) / frame_bytes + 2;
    std::vector<uint8_t> pcm(frame_bytes);
    const int cap = 6144 / 8 * w.channels + 64;
    std::vector<uint8_t> unit(size_t(7 + cap));
    acodec_stat st{};
    int rc = 0;
    for (size_t k = 0; k < frames; k++) {
        const size_t off = k * frame_bytes;
        memset(pcm.data(), 0, frame_bytes);
        if (off < w.data.size())
            memcpy(pcm.data(), &w.data[off], w.data.size() - off < frame_bytes ? w.data.size() - off : frame_bytes);
        acodec_pcm p{};
        p.buf[0] = pcm.data();
        acodec_bs bs{};
        bs.data = unit.data() + 7;
        bs.size = cap;
        bs.len = cap;
        saace_encode(h, &p, &bs, &st);
        adts_header(unit.data(), sfi, w.channels, st.consumed);
        if (fwrite(unit.data(), 1, size_t(7 + st.consumed), f) != size_t(7 + st.consumed)) {
            fprintf(stderr, "audcodec-enc: write error on %s\n", out);
            rc = 1;
            break;
        }
    }
    if (fclose(f) != 0 && !rc) {
        fprintf(stderr, "audcodec-enc: write error on %s\n", out);
        rc = 1;
    }
    saace_delete(h);
    return rc;
}
