#include "wav_writer.h"

#include <string.h>

namespace {

void put16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put32(uint8_t *p, uint32_t v) { put16(p, v & 0xffff); put16(p + 2, v >> 16); }

uint32_t default_mask(int ch)
{
    switch (ch) {
    case 1: return 0x4;
    case 2: return 0x3;
    case 3: return 0x7;
    case 4: return 0x107;
    case 5: return 0x37;
    case 6: return 0x3f;
    case 8: return 0x63f;
    default: return 0;
    }
}

}  // namespace

wav_writer::~wav_writer()
{
    if (f_)
        fclose(f_);
}

bool wav_writer::open(const char *path)
{
    f_ = fopen(path, "wb");
    if (!f_)
        return false;
    // one write call per 256 KiB rather than per decoded frame (glibc
    // ignores the size without a caller's buffer)
    buf_.resize(size_t(1) << 18);
    setvbuf(f_, buf_.data(), _IOFBF, buf_.size());
    return true;
}

bool wav_writer::set_format(int channels, int rate, int bits, uint32_t channel_mask)
{
    if (channels <= 0 || channels > 8 || rate <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return false;
    channels_ = channels;
    rate_ = rate;
    bits_ = bits;
    mask_ = channel_mask ? channel_mask : default_mask(channels);
    return header(false);
}

bool wav_writer::header(bool final)
{
    const bool ext = channels_ > 2 || bits_ > 16;
    const uint32_t fmt_len = ext ? 40 : 16;
    uint8_t h[68] = {};
    const uint32_t block = uint32_t(channels_ * (bits_ / 8));
    const uint32_t data = final && data_bytes_ < 0xffffff00u ? uint32_t(data_bytes_) : 0xffffffffu - 64;
    memcpy(h, "RIFF", 4);
    put32(h + 4, 4 + 8 + fmt_len + 8 + data);
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, fmt_len);
    put16(h + 20, ext ? 0xFFFE : 1);
    put16(h + 22, uint32_t(channels_));
    put32(h + 24, uint32_t(rate_));
    put32(h + 28, uint32_t(rate_) * block);
    put16(h + 32, block);
    put16(h + 34, uint32_t(bits_));
    size_t n = 36;
    if (ext) {
        put16(h + 36, 22);
        put16(h + 38, uint32_t(bits_));
        put32(h + 40, mask_);
        // KSDATAFORMAT_SUBTYPE_PCM
        static const uint8_t guid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
        memcpy(h + 44, guid, 16);
        n = 60;
    }
    memcpy(h + n, "data", 4);
    put32(h + n + 4, data);
    n += 8;
    if (fseek(f_, 0, SEEK_SET) != 0)
        return false;
    if (fwrite(h, 1, n, f_) != n)
        return false;
    return fseek(f_, 0, SEEK_END) == 0;
}

bool wav_writer::write(const void *data, size_t bytes)
{
    if (!f_ || !channels_)
        return false;
    data_bytes_ += bytes;
    return fwrite(data, 1, bytes, f_) == bytes;
}

bool wav_writer::close()
{
    if (!f_)
        return false;
    bool ok = true;
    if (channels_) {
        if (data_bytes_ & 1) {
            const uint8_t pad = 0;
            ok = fwrite(&pad, 1, 1, f_) == 1;
        }
        ok = header(true) && ok;
    }
    ok = fclose(f_) == 0 && ok;
    f_ = nullptr;
    return ok;
}
