#include <platform/audio_sim.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

bool fail(std::string *error, const char *why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool parse_wav(const uint8_t *data, size_t size, std::vector<int16_t> *samples, uint32_t *rate,
               std::string *error, size_t maxSamples)
{
    if (size < 12 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE file");
    size_t pos = 12;
    bool haveFmt = false;
    uint32_t sampleRate = 0;
    while (size - pos >= 8) {
        const uint8_t *chunk = data + pos;
        const uint32_t len = le32(chunk + 4);
        const size_t body = pos + 8;
        const size_t left = size - body;
        if (memcmp(chunk, "fmt ", 4) == 0) {
            if (len < 16 || len > left)
                return fail(error, "truncated fmt chunk");
            const uint16_t tag = le16(chunk + 8);
            const uint16_t channels = le16(chunk + 10);
            sampleRate = le32(chunk + 12);
            const uint16_t bits = le16(chunk + 22);
            // WAVE_FORMAT_EXTENSIBLE carries PCM in its sub-format GUID.
            const bool pcm = tag == 1 || (tag == 0xFFFE && len >= 40 && le16(chunk + 32) == 1);
            if (!pcm || channels != 1 || bits != 16)
                return fail(error, "not 16-bit mono PCM");
            if (sampleRate == 0)
                return fail(error, "sample rate 0");
            haveFmt = true;
        } else if (memcmp(chunk, "data", 4) == 0) {
            if (!haveFmt)
                return fail(error, "data before fmt");
            // A streamed file may leave the length open (0 or all ones).
            size_t n = len;
            if (len == 0 || len == 0xFFFFFFFFu || len > left)
                n = left;
            n /= 2;
            if (n > maxSamples)
                return fail(error, "too many samples");
            samples->resize(n);
            for (size_t i = 0; i < n; i++)
                (*samples)[i] = int16_t(le16(data + body + 2 * i));
            *rate = sampleRate;
            return true;
        }
        if (len > left)
            return fail(error, "truncated chunk");
        pos = body + len + (len & 1);
        if (pos > size)
            break;
    }
    return fail(error, haveFmt ? "no data chunk" : "no fmt chunk");
}

bool read_wav(const std::string &path, std::vector<int16_t> *samples, uint32_t *rate,
              std::string *error, size_t maxSamples)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return fail(error, "cannot open");
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t n;
    const size_t cap = maxSamples * 2 + (size_t(1) << 20);
    while ((n = fread(block, 1, sizeof block, f)) > 0) {
        bytes.insert(bytes.end(), block, block + n);
        if (bytes.size() > cap) {
            fclose(f);
            return fail(error, "file too large");
        }
    }
    fclose(f);
    return parse_wav(bytes.data(), bytes.size(), samples, rate, error, maxSamples);
}

bool write_wav(const std::string &path, const int16_t *samples, size_t count, uint32_t rate)
{
    if (count > (0xFFFFFFFFu - 36) / 2)
        return false;
    uint8_t h[44];
    memcpy(h, "RIFF", 4);
    put32(h + 4, uint32_t(36 + count * 2));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    h[20] = 1, h[21] = 0;  // PCM
    h[22] = 1, h[23] = 0;  // mono
    put32(h + 24, rate);
    put32(h + 28, rate * 2);
    h[32] = 2, h[33] = 0;
    h[34] = 16, h[35] = 0;
    memcpy(h + 36, "data", 4);
    put32(h + 40, uint32_t(count * 2));
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(h, 1, sizeof h, f) == sizeof h;
    std::vector<uint8_t> body(count * 2);
    for (size_t i = 0; i < count; i++) {
        body[2 * i] = uint8_t(uint16_t(samples[i]));
        body[2 * i + 1] = uint8_t(uint16_t(samples[i]) >> 8);
    }
    ok = ok && fwrite(body.data(), 1, body.size(), f) == body.size();
    return fclose(f) == 0 && ok;
}

}  // namespace platform
