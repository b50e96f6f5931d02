// MPEG audio (layers I, II, III) elementary streams: skips an ID3v2 tag,
// finds frames by their headers, leaves out a Xing/Info frame, and hands
// each frame to smp123d. The file is walked through a window, not read
// whole. A frame found by searching needs a header after it; a frame that
// follows the previous one directly does not, so the last frame is kept
// when an ID3v1 or APE tag or a few other bytes follow it (as mpg123 does). Frames the decoder accepts without PCM (Layer III
// frames whose reservoir data is missing) become silence, so the output
// keeps one frame's samples per frame as mpg123 does.
#include <string.h>

#include <vector>

#include <audcodec/mpadec.h>

#include "dec_input.h"

namespace {

struct mpa_hdr {
    int len = 0, lsf = 0, layer = 0, channels = 0, rate = 0, samples = 0, side = 0;
};

bool parse_header(const uint8_t *p, mpa_hdr &h)
{
    static const short br[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int rates[3] = {44100, 48000, 32000};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int ver = (p[1] >> 3) & 3, layer = 4 - ((p[1] >> 1) & 3);
    const int bri = p[2] >> 4, sfi = (p[2] >> 2) & 3, pad = (p[2] >> 1) & 1;
    if (ver == 1 || layer == 4 || bri == 0 || bri == 15 || sfi == 3 || (ver == 0 && layer != 3))
        return false;
    h.lsf = ver != 3;
    h.layer = layer;
    h.rate = rates[sfi] >> (ver == 3 ? 0 : ver == 2 ? 1 : 2);
    h.channels = ((p[3] >> 6) == 3) ? 1 : 2;
    const int kbps = br[h.lsf][layer - 1][bri];
    if (layer == 1) {
        h.len = (12 * kbps * 1000 / h.rate + pad) * 4;
        h.samples = 384;
    } else if (layer == 3 && h.lsf) {
        h.len = 72 * kbps * 1000 / h.rate + pad;
        h.samples = 576;
    } else {
        h.len = 144 * kbps * 1000 / h.rate + pad;
        h.samples = 1152;
    }
    h.side = layer == 3 ? (h.lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32)) : 0;
    if (!(p[1] & 1))
        h.side += 2;
    return true;
}

size_t skip_id3v2(const uint8_t *d, size_t size)
{
    if (size >= 10 && !memcmp(d, "ID3", 3))
        return 10 + ((size_t)(d[6] & 0x7F) << 21 | (size_t)(d[7] & 0x7F) << 14 |
                     (size_t)(d[8] & 0x7F) << 7 | (size_t)(d[9] & 0x7F)) +
               ((d[5] & 0x10) ? 10 : 0);
    return 0;
}

// A frame at i whose successor (if any data follows) is a header too;
// with in_step the successor is not looked at.
bool frame_at(in_window &w, uint64_t size, uint64_t i, bool in_step, mpa_hdr &h, const uint8_t **frame)
{
    size_t avail = 0;
    const uint8_t *d = w.at(i, 4, &avail);
    if (i + 4 > size || avail < 4 || !parse_header(d, h) || i + (uint64_t)h.len > size)
        return false;
    d = w.at(i, (size_t)h.len + 4, &avail);
    if (avail < (size_t)h.len)
        return false;
    *frame = d;
    if (in_step)
        return true;
    mpa_hdr n;
    const uint64_t j = i + (uint64_t)h.len;
    return j + 4 > size || (avail >= (size_t)h.len + 4 && parse_header(d + h.len, n));
}

bool is_info_frame(const uint8_t *f, const mpa_hdr &h)
{
    if (h.layer != 3 || 4 + h.side + 4 > h.len)
        return false;
    const uint8_t *t = f + 4 + h.side;
    return !memcmp(t, "Xing", 4) || !memcmp(t, "Info", 4);
}

// Headers in a row from i that agree on version, layer, rate and channels
// (at most want); a chain that ends exactly at the end of the bytes counts
// as complete.
int chain(const uint8_t *data, size_t size, size_t i, int want)
{
    mpa_hdr first, h;
    if (i + 4 > size || !parse_header(data + i, first))
        return 0;
    int n = 1;
    for (size_t p = i + (size_t)first.len; n < want; p += (size_t)h.len, n++) {
        if (p == size)
            return want;
        if (p + 4 > size || !parse_header(data + p, h) || h.lsf != first.lsf || h.layer != first.layer ||
            h.rate != first.rate || h.channels != first.channels)
            break;
    }
    return n;
}

// Four agreeing headers in a row near the start: random bytes with many
// 0xFF in them do not pass for MPEG audio.
int probe(const uint8_t *data, size_t size, uint64_t)
{
    const size_t start = skip_id3v2(data, size);
    for (size_t i = start; i + 4 <= size && i < start + 4096; i++)
        if (chain(data, size, i, 4) == 4)
            return 40;
    return 0;
}

int decode(in_file &file, const dec_options &, wav_writer &out)
{
    smp123_init();
    acodec_cdsc c{};
    c.word[0] = 1;  // interleaved
    int err = 0;
    smp123d *dec = smp123d_create(&c, &err);
    if (!dec) {
        fprintf(stderr, "audcodec-dec: mpa: create failed (%d)\n", err);
        return 1;
    }
    in_window w(file);
    const uint64_t size = file.size();
    std::vector<int16_t> pcm(1152 * 2);
    std::vector<int16_t> zeros(1152 * 2, 0);
    uint64_t i = skip_id3v2(file.head().data(), file.head().size());
    bool first = true, in_step = false;
    int pending_silence = 0, frames = 0, errors = 0;
    while (i + 4 <= size) {
        mpa_hdr h;
        const uint8_t *f = nullptr;
        if (!frame_at(w, size, i, in_step, h, &f)) {
            in_step = false;
            i++;
            continue;
        }
        in_step = true;
        if (first && is_info_frame(f, h)) {
            first = false;
            i += (uint64_t)h.len;
            continue;
        }
        first = false;
        acodec_bs bs{f, h.len, h.len};
        acodec_pcm p{};
        p.buf[0] = pcm.data();
        acodec_stat st{};
        const int e = smp123d_decode(dec, &bs, &p, &st);
        i += (uint64_t)h.len;
        if (e) {
            errors++;
            continue;
        }
        frames++;
        if (!out.formatted())
            out.set_format(h.channels, h.rate, 16);
        if (!st.frame_out) {
            out.write(zeros.data(), (size_t)h.samples * out.channels() * 2);
            pending_silence++;
            continue;
        }
        out.write(pcm.data(), (size_t)p.bytes[0]);
    }
    smp123d_delete(dec);
    if (errors)
        fprintf(stderr, "audcodec-dec: mpa: %d frames decoded, %d refused, %d without PCM\n", frames,
                errors, pending_silence);
    if (!frames) {
        fprintf(stderr, "audcodec-dec: mpa: no frame decoded\n");
        return 1;
    }
    return 0;
}

}  // namespace

extern const dec_input input_mpa = {"mpa", probe, decode};
