// FLV stream headers: codec header readers, the AVC configuration in
// start-code form, the SPS picture size and the bit reader.
#include <cstdlib>
#include <cstring>

#include "sflvd_int.h"

using namespace sflv;

namespace {

// Packs four characters with the first in the lowest byte, so "h264" becomes 0x34363268. Going
// through uint8_t keeps a negative char from sign-extending over the other bytes.
constexpr uint32_t fcc(const char s[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Indexed by the low four bits of a video tag's first body byte; init_video rejects ids above 7
// before the lookup.
const uint32_t kVideoFourcc[8] = {fcc("unkn"), fcc("jpeg"), fcc("h263"), fcc("scrn"),
                                  fcc("vp6 "), fcc("vp6a"), fcc("scr2"), fcc("h264")};
// Indexed by the four-bit sound format, so all 16 values need an entry. Format 10 maps to 0xFF,
// which init_audio tests later to move the data start.
const uint32_t kAudioFourcc[16] = {fcc("lpcm"), fcc("apcm"), 0x55,        fcc("llpc"), fcc("nm16"), fcc("nm8,"),
                                   fcc("nm  "), fcc("alaw"), fcc("mlaw"), 0,           0xFF,        fcc("spx,"),
                                   0,           0,           0x55,        fcc("dvsp")};

// Replaces sh->config with a copy of the unread part of the tag body. An empty rest counts as
// success and leaves no config; only a failed allocation returns -1.
int32_t keep_rest(sflvd_sh *sh, sflvd_rdbuf *r)
{
    const int32_t n = sflvd_rdbuf_remained(r);
    // The pointer is cleared right after the free, so an early return cannot leave sflvd_sh_init a
    // stale pointer to free again.
    std::free(sh->config);
    sh->config = nullptr;
    sh->config_size = 0;
    if (n <= 0) return 0;
    sh->config = static_cast<uint8_t *>(std::malloc(size_t(n)));
    if (!sh->config) return -1;
    std::memcpy(sh->config, sflvd_rdbuf_cur(r), size_t(n));
    sh->config_size = n;
    return 0;
}

int32_t bits(sflvd_rdbuf *r, int n, uint32_t *v) { return sflvd_rdbuf_bits(r, n, v); }

int32_t video_none(int32_t, sflvd_sh *sh, sflvd_rdbuf *r) { return keep_rest(sh, r); }

int32_t video_h263(int32_t, sflvd_sh *sh, sflvd_rdbuf *r)
{
    int32_t hdr[8];
    if (sflvd_h263_read(r, hdr) != 0) return -1;
    sh->width_or_rate = hdr[0];
    sh->height_or_bits = hdr[1];
    return 0;
}

int32_t video_screen(int32_t id, sflvd_sh *sh, sflvd_rdbuf *r)
{
    // Id 6 has one more byte ahead of the size fields; it is skipped so that both ids share the
    // parsing below.
    if (id == 6 && sflvd_rdbuf_byte(r, nullptr) != 0) return -1;
    uint32_t bw, iw, bh, ih;
    if (bits(r, 4, &bw) || bits(r, 12, &iw) || bits(r, 4, &bh) || bits(r, 12, &ih)) return -1;
    // the image size is the picture's; the block size only tiles it
    (void)bw;
    (void)bh;
    const int32_t w = int32_t(iw), h = int32_t(ih);
    if (w <= 0 || h <= 0) return -1;
    sh->width_or_rate = w;
    sh->height_or_bits = h;
    return 0;
}

// The picture size is the macroblock count times 16 less the crop nibbles: 20 columns with ha = 8
// give 320 - 8 = 312. Fields are written only once the size is known to be positive.
int32_t video_vp6(int32_t id, sflvd_sh *sh, sflvd_rdbuf *r)
{
    uint32_t ha, va, mode, q, marker, ver, ver2, il;
    if (bits(r, 4, &ha) || bits(r, 4, &va)) return -1;
    if (id == 5 && sflvd_rdbuf_read(r, nullptr, 3) != 0) return -1;
    // Only a frame with a zero mode bit carries the size. For any other, -1 sends init_video on to
    // the next video tag.
    if (bits(r, 1, &mode) || mode != 0) return -1;
    if (bits(r, 6, &q) || bits(r, 1, &marker) || bits(r, 5, &ver) || bits(r, 2, &ver2) || bits(r, 1, &il))
        return -1;
    // Two more bytes sit before the dimensions in these cases. They are read into q, whose value
    // is not used, just to bring the reader to the right place.
    if ((marker == 1 || ver2 == 0) && bits(r, 16, &q)) return -1;
    uint8_t b[4];
    if (sflvd_rdbuf_read(r, b, 4) != 0) return -1;
    const int32_t w = int32_t(b[3]) * 16 - int32_t(ha), h = int32_t(b[2]) * 16 - int32_t(va);
    if (w <= 0 || h <= 0) return -1;
    sh->width_or_rate = w;
    sh->height_or_bits = h;
    return 0;
}

// Three results steer the loop in init_video: 0 is success, 1 ends the search without a
// configuration, and -1, given for packet type 1, asks for another tag. After 1, the picture size
// can still come from the metadata.
int32_t video_avc(int32_t, sflvd_sh *sh, sflvd_rdbuf *r)
{
    uint8_t type;
    if (sflvd_rdbuf_byte(r, &type) != 0 || sflvd_rdbuf_int24(r, nullptr) != 0) return 1;
    if (type == 1) return -1;
    if (type != 0) return 1;
    int32_t conv = 0, used = 0;
    // The first pass has no destination: it measures the converted size and the bytes consumed, so
    // the buffer can be allocated exactly before the second pass fills it.
    if (sflvd_avc_dec_cfg(sh, r, nullptr, 0, &conv, nullptr, &used) != 0) return 1;
    if (conv <= 0) return 0;
    uint8_t *cfg = static_cast<uint8_t *>(std::malloc(size_t(conv)));
    if (!cfg) return 1;
    // The first pass read the whole record, so the reader must go back by that amount for the
    // second pass to start on the same first byte.
    sflvd_rdbuf_rewind(r, used);
    if (sflvd_avc_dec_cfg(sh, r, cfg, conv, &conv, nullptr, nullptr) != 0) {
        std::free(cfg);
        return 1;
    }
    // The old config is released only after the second pass has succeeded; ownership of cfg then
    // passes to sh.
    std::free(sh->config);
    sh->config = cfg;
    sh->config_size = conv;
    return 0;
}

const int kMpaRates[3][3] = {{11025, 12000, 8000}, {22050, 24000, 16000}, {44100, 48000, 32000}};
// Kilobits per second, indexed by version group, layer and bitrate index. Each row has 15 entries,
// so index 15 has to be handled before the lookup.
const int kMpaBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

int32_t audio_none(int32_t, sflvd_sh *sh, sflvd_rdbuf *r) { return keep_rest(sh, r); }

// Finds the first MPEG audio frame header in the body and lets its values replace the rate and
// channels taken from the tag byte. Without a header the stream is refused.
int32_t audio_mpa(int32_t, sflvd_sh *sh, sflvd_rdbuf *r)
{
    const uint8_t *p = sflvd_rdbuf_cur(r);
    const int32_t n = sflvd_rdbuf_remained(r);
    int32_t at = -1;
    // A sync is eleven set bits, hence the test on two bytes; stopping at i + 1 < n keeps the
    // second one inside the buffer.
    for (int32_t i = 0; p && i + 1 < n; ++i)
        if (p[i] == 0xFF && (p[i + 1] & 0xE0) == 0xE0) {
            at = i;
            break;
        }
    if (at < 0) return -1;
    sflvd_rdbuf_read(r, nullptr, at);
    // The copy has to come before the header bits are consumed, so that the config begins with the
    // sync itself.
    if (keep_rest(sh, r) != 0) return -1;
    uint32_t sync, ver, layer, prot, bri, sri, pad, priv, mode;
    if (bits(r, 11, &sync) || sync != 0x7FF || bits(r, 2, &ver) || ver == 1 || bits(r, 2, &layer) || layer == 0 ||
        bits(r, 1, &prot) || bits(r, 4, &bri) || bits(r, 2, &sri) || sri == 3 || bits(r, 1, &pad) ||
        bits(r, 1, &priv) || bits(r, 2, &mode))
        return -1;
    const int l = 3 - int(layer); // 0 layer I, 1 layer II, 2 layer III
    // Header bytes FF FB 90 give ver 3, layer 1 and bri 9, so l is 2 and the table yields 128,
    // stored as 128000. With sri 0 the sample rate is 44100.
    const int br = bri == 15 ? 0 : kMpaBitrates[ver == 3 ? 0 : 1][l][bri];
    sh->rate_or_bit_rate = br * 1000;
    sh->width_or_rate = kMpaRates[ver == 3 ? 2 : ver == 2 ? 1 : 0][sri];
    sh->frames_or_channels = mode == 3 ? 1 : 2;
    return 0;
}

const int kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                           16000, 12000, 11025, 8000,  7350,  0,     0,     0};
const int kAacChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};

int32_t audio_aac(int32_t, sflvd_sh *sh, sflvd_rdbuf *r)
{
    uint8_t type;
    if (sflvd_rdbuf_byte(r, &type) != 0) return -1;
    // Packet type 1 has no configuration to parse, so the rate and channels from the tag byte
    // stand.
    if (type == 1) return 0;
    if (type != 0) return -1;
    uint32_t aot, sfi, ch, freq = 0;
    if (bits(r, 5, &aot)) return -1;
    // The value 31 is an escape: the real object type follows in six more bits. It must be
    // consumed for the next fields to line up.
    if (aot == 31 && bits(r, 6, &aot)) return -1;
    if (bits(r, 4, &sfi)) return -1;
    if (sfi == 15 && bits(r, 24, &freq)) return -1;
    if (bits(r, 4, &ch)) return -1;
    // Index 15 means the rate was sent explicitly in 24 bits. Config bytes 12 10 split into type
    // 2, index 4 and channels 2, giving 44100 Hz stereo.
    sh->width_or_rate = sfi == 15 ? int32_t(freq) : kAacRates[sfi];
    sh->frames_or_channels = ch <= 7 ? kAacChannels[ch] : 1;
    return 0;
}

using Reader = int32_t (*)(int32_t, sflvd_sh *, sflvd_rdbuf *);
const Reader kVideoReaders[8] = {video_none, video_none, video_h263, video_screen,
                                 video_vp6,  video_vp6,  video_screen, video_avc};

Reader audio_reader(uint32_t format)
{
    if (format == 2 || format == 14) return audio_mpa;
    if (format == 10) return audio_aac;
    return audio_none;
}

// Takes defaults from the first body byte, then lets the format's reader refine them. For example,
// 2F means format 2, 44100 Hz, 16 bits, two channels.
int32_t init_audio(sflvd_sh *sh, const scmn_mfal *t, void *f, const sflvd_tag &tag)
{
    // At least one byte is requested because malloc(0) may return null, which would look like a
    // failure here.
    uint8_t *body = static_cast<uint8_t *>(std::malloc(tag.size ? tag.size : 1));
    if (!body) return -1;
    sflvd_rdbuf r;
    if (sflvd_rdbuf_init(&r, body, int32_t(tag.size), t, f, 1) != 0) {
        std::free(body);
        return -1;
    }
    uint32_t format, rate, size, type;
    int32_t res = -1;
    if (!bits(&r, 4, &format) && !bits(&r, 2, &rate) && !bits(&r, 1, &size) && !bits(&r, 1, &type)) {
        // the rate codes stand for 5512.5, 11025, 22050 and 44100 Hz
        static const int kRates[4] = {5512, 11025, 22050, 44100};
        sh->height_or_bits = int32_t(size + 1) * 8;
        sh->frames_or_channels = int32_t(type) + 1;
        sh->fourcc = kAudioFourcc[format];
        // Formats 4 and 5 have fixed rates, so the two-bit rate code is ignored for them.
        sh->width_or_rate = format == 5 ? 8000 : format == 4 ? 16000 : kRates[rate];
        res = audio_reader(format)(int32_t(format), sh, &r);
    }
    std::free(body);
    if (res != 0) return -1;
    sh->one = 1;
    sh->fourcc_copy = sh->fourcc;
    sh->max_frame_bytes = sh->bytes_per_second = sh->rate_or_bit_rate / 8;
    // For format 10 the data starts at the next tag: 11 header bytes, the body and a 4-byte
    // trailer make size + 15.
    if (sh->fourcc == 0xFF) sh->first_frame_pos = sh->data_start = tag.position + int64_t(tag.size) + 15;
    return 0;
}

// Tries up to 100 tags, starting with the one passed in, until a reader settles the stream. The
// metadata then supplies the frame rate and any missing size, and a stream still without a size
// fails.
int32_t init_video(sflvd_sh *sh, const scmn_mfal *t, void *f, sflvd_tag tag, const sflvd_metadata &m)
{
    uint8_t *body = nullptr;
    uint32_t cap = 0;
    for (int n = 0; n < 100; ++n) {
        if (n > 0) {
            const int64_t next = tag.position + int64_t(tag.size) + 15;
            if (next >= sh->end_pos || !seek_to(t, f, next) || sflvd_tag_read(t, f, &tag) != 0) break;
        }
        if (tag.type != SFLVD_KIND_VIDEO) continue;
        if (tag.position + 11 + int64_t(tag.size) > sh->end_pos) break;
        // The buffer is reused between tags and only grows. When realloc fails the old block is
        // still owned here, hence the free.
        if (tag.size > cap) {
            uint8_t *nb = static_cast<uint8_t *>(std::realloc(body, tag.size));
            if (!nb) {
                std::free(body);
                return -1;
            }
            body = nb;
            cap = tag.size;
        }
        sflvd_rdbuf r;
        if (sflvd_rdbuf_init(&r, body, int32_t(tag.size), t, f, 1) != 0) {
            std::free(body);
            return -1;
        }
        uint32_t ftype, id;
        int32_t res = -1;
        if (!bits(&r, 4, &ftype) && !bits(&r, 4, &id) && id <= 7) {
            sh->fourcc = kVideoFourcc[id];
            sh->one = 1;
            const int64_t mfb = int64_t(sh->width_or_rate) * sh->height_or_bits * 3 / 2;
            sh->max_frame_bytes = mfb > INT32_MAX ? INT32_MAX : int32_t(mfb);
            res = kVideoReaders[id](int32_t(id), sh, &r);
            if (id == 7) sh->first_frame_pos = sh->data_start = tag.position + int64_t(tag.size) + 15;
        }
        // A result of -1 moves on to the next tag. Running out of tags is not an error in itself;
        // the size check at the end decides.
        if (res == 0 || res == 1) break;
    }
    std::free(body);
    const double dur = m.duration;
    sh->frames_or_channels = d2i32(m.framerate * dur);
    sh->rate_or_bit_rate = d2i32(m.framerate);
    // The test also guards the division. At 25 frames per second for 10 seconds there are 250
    // frames; a videosize of 1000000 then gives 4000 bytes a frame and 100000 a second.
    if (sh->frames_or_channels > 0)
        sh->bytes_per_second =
            int32_t(int64_t(d2i32(m.videosize / sh->frames_or_channels)) * sh->rate_or_bit_rate > INT32_MAX
                        ? INT32_MAX
                        : int64_t(d2i32(m.videosize / sh->frames_or_channels)) * sh->rate_or_bit_rate);
    // A size read from the stream wins; the metadata fills in only a dimension that is still zero.
    if (sh->width_or_rate == 0) sh->width_or_rate = d2i32(m.width);
    if (sh->height_or_bits == 0) sh->height_or_bits = d2i32(m.height);
    if (sh->width_or_rate <= 0 || sh->height_or_bits <= 0) return -1;
    // One and a half bytes per pixel, so 320x240 gives 115200. The product is formed in 64 bits so
    // that large dimensions are caught by the range check instead of overflowing.
    const int64_t mfb = int64_t(sh->width_or_rate) * sh->height_or_bits * 3 / 2;
    if (mfb <= 0 || mfb > INT32_MAX) return -1;
    sh->max_frame_bytes = int32_t(mfb);
    sh->fourcc_copy = sh->fourcc;
    return 0;
}

} // namespace

extern "C" {

// The caller must set sh->kind first, since it selects the tag to look for and the setup to run.
// Other kinds succeed without fourcc_out being written, and a failed setup leaves sh with no
// config.
int32_t sflvd_sh_init(sflvd_sh *sh, const scmn_mfal *t, void *f, sflvd *h, int32_t index, uint32_t *fourcc_out)
{
    sh->index = index;
    sh->data_start = h->data_start;
    sh->data_length = h->data_length;
    sh->end_pos = h->file_size;
    sh->duration = h->info.duration;
    sflvd_tag tag;
    if (sflvd_tag_next(t, f, &h->first_tag_pos, sh->kind, 100, &h->file_size, &tag) != 0) return -1;
    sh->first_frame_pos = tag.position;
    int32_t r = 0;
    if (sh->kind == SFLVD_KIND_AUDIO) {
        if (tag.position + 11 + int64_t(tag.size) > sh->end_pos) return -1;
        r = init_audio(sh, t, f, tag);
    } else if (sh->kind == SFLVD_KIND_VIDEO) {
        r = init_video(sh, t, f, tag, h->meta);
    } else {
        return 0;
    }
    if (r != 0) {
        std::free(sh->config);
        sh->config = nullptr;
        sh->config_size = 0;
        return -1;
    }
    if (fourcc_out) *fourcc_out = sh->fourcc;
    return 0;
}

// Only ever raises the limit; smaller values and other stream kinds are ignored.
void sflvd_sh_upd(sflvd_sh *sh, int32_t value)
{
    if ((sh->kind == SFLVD_KIND_AUDIO || sh->kind == SFLVD_KIND_VIDEO) && value > sh->max_frame_bytes)
        sh->max_frame_bytes = value;
}

// On success hdr holds width, height, dbk, q, tr, type, 1 and 0. It is written in one go at the
// end, so a failed read leaves it untouched.
int32_t sflvd_h263_read(sflvd_rdbuf *r, int32_t hdr[8])
{
    uint32_t sc, ver, tr, size, w = 0, h = 0, type, dbk, q, extra;
    if (bits(r, 17, &sc) || sc != 1 || bits(r, 5, &ver) || ver > 1 || bits(r, 8, &tr) || bits(r, 3, &size))
        return -1;
    static const uint16_t kSizes[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    // Codes 0 and 1 carry explicit 8-bit or 16-bit dimensions, and 2 to 6 pick from the table.
    // Code 7 leaves both at zero, which lets init_video use the metadata size.
    if (size == 0) {
        if (bits(r, 8, &w) || bits(r, 8, &h)) return -1;
    } else if (size == 1) {
        if (bits(r, 16, &w) || bits(r, 16, &h)) return -1;
    } else if (size <= 6) {
        w = kSizes[size - 2][0];
        h = kSizes[size - 2][1];
    }
    if (bits(r, 2, &type) || bits(r, 1, &dbk) || bits(r, 5, &q)) return -1;
    // Each set flag bit announces one more byte to skip; a clear flag ends the list.
    for (;;) {
        if (bits(r, 1, &extra)) return -1;
        if (!extra) break;
        if (bits(r, 8, &extra)) return -1;
    }
    const int32_t out[8] = {int32_t(w), int32_t(h), int32_t(dbk), int32_t(q), int32_t(tr), int32_t(type), 1, 0};
    std::memcpy(hdr, out, sizeof out);
    return 0;
}

// Walks both parameter set lists, swapping each 2-byte length for a 4-byte start code. With dst
// null it only measures. One 20-byte and one 4-byte set give converted 32, after_five 30 and
// bytes_read 35.
int32_t sflvd_avc_dec_cfg(sflvd_sh *sh, sflvd_rdbuf *r, void *dst, int32_t dst_size, int32_t *converted,
                          int32_t *after_five, int32_t *bytes_read)
{
    uint8_t head[5];
    if (sflvd_rdbuf_read(r, head, 5) != 0) return -1;
    uint8_t *out = static_cast<uint8_t *>(dst);
    int64_t conv = 0, after = 0;
    int32_t nls = (head[4] & 3) + 1;
    int32_t width = 0, height = 0;
    for (int set = 0; set < 2; ++set) {
        uint8_t cnt;
        if (sflvd_rdbuf_byte(r, &cnt) != 0) return -1;
        // The first list keeps its count in the low five bits; the second uses the whole byte.
        const int n = set == 0 ? (cnt & 31) : cnt;
        after += 1;
        for (int i = 0; i < n; ++i) {
            uint32_t len;
            if (sflvd_rdbuf_int16(r, &len) != 0 || (len & 0x8000)) return -1;
            // The pointer has to be taken before the read below moves the reader past the unit.
            const uint8_t *unit = sflvd_rdbuf_cur(r);
            if (sflvd_rdbuf_read(r, nullptr, int32_t(len)) != 0) return -1;
            if (out) {
                if (conv + 4 + len > dst_size) return -1;
                static const uint8_t sc[4] = {0, 0, 0, 1};
                std::memcpy(out + conv, sc, 4);
                if (len) std::memcpy(out + conv + 4, unit, len);
                // Only the first unit of the first list sets the picture size, and failing to
                // parse it fails the whole call.
                if (set == 0 && i == 0 && sflvd_sps_size(unit, int32_t(len), &width, &height) != 0) return -1;
            }
            conv += 4 + len;
            after += 2 + len;
        }
    }
    // sh is changed only once the whole record has been read, so a truncated one leaves it as it
    // was.
    sh->nal_length_size = nls;
    if (out && width > 0) {
        sh->width_or_rate = width;
        sh->height_or_bits = height;
    }
    if (converted) *converted = int32_t(conv);
    if (after_five) *after_five = int32_t(after);
    if (bytes_read) *bytes_read = int32_t(after + 5);
    return 0;
}

} // extern "C"
