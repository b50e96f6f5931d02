// Container type detection: twelve probes over the first bytes.
#include <cstdlib>
#include <cstring>

#include <mediathumb/sthmb.h>

namespace {

constexpr int32_t kNone = 2199;

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t le32(const uint8_t *p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// Keeps the handle's position across a probe.
class Keep {
public:
    Keep(const scmn_mfal *t, void *f) : t_(t), f_(f) { ok_ = t->tell(f, &pos_) == 0; }
    ~Keep()
    {
        if (ok_) t_->seek(f_, &pos_);
    }
    bool ok() const { return ok_; }
    int64_t pos() const { return pos_; }

private:
    const scmn_mfal *t_;
    void *f_;
    int64_t pos_ = 0;
    bool ok_;
};

int32_t read_all(const scmn_mfal *t, void *f, void *buf, int32_t n)
{
    int32_t got = 0;
    auto *p = static_cast<uint8_t *>(buf);
    while (got < n) {
        const int32_t r = t->read(f, p + got, n - got);
        if (r <= 0) break;
        got += r;
    }
    return got;
}

bool skip(const scmn_mfal *t, void *f, int64_t n)
{
    if (n <= 0) return n == 0;
    return t->skip(f, &n) == 0;
}

uint32_t syncsafe(const uint8_t *p)
{
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

// ---- MPEG audio frame lengths ----

const int kBitrate[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG-1 I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG-1 II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG-1 III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG-2 I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG-2 II, III
};
const int kRate[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Frame length without padding, or -1 when there is no table entry.
// version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5; layer: 3 I, 2 II, 1 III.
int frame_length(int version, int layer, int bri, int sri)
{
    const int lay = 4 - layer; // 1, 2, 3
    if (version == 0 && lay != 3) return -1;
    const int v = version == 3 ? 0 : version == 2 ? 1 : 2;
    const int row = v == 0 ? lay - 1 : (lay == 1 ? 3 : 4);
    const int64_t br = int64_t(kBitrate[row][bri]) * 1000, sr = kRate[v][sri];
    if (lay == 1) return int(4 * (12 * br / sr));
    if (lay == 3 && v != 0) return int(72 * br / sr);
    return int(144 * br / sr);
}

bool header_fields_ok(uint32_t w)
{
    return (w & 0xFFE00000u) == 0xFFE00000u && ((w >> 19) & 3) != 1 && ((w >> 17) & 3) != 0 &&
           ((w >> 12) & 15) != 15 && ((w >> 10) & 3) != 3;
}

// ---- probes ----

int32_t probe_asf(const uint8_t *h, const scmn_mfal *, void *)
{
    static const uint8_t guid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                     0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return std::memcmp(h, guid, 16) ? kNone : 2002;
}

int32_t probe_avi(const uint8_t *h, const scmn_mfal *, void *)
{
    return !std::memcmp(h, "RIFF", 4) && !std::memcmp(h + 8, "AVI ", 4) ? 2001 : kNone;
}

int32_t probe_mp4(const uint8_t *h, const scmn_mfal *t, void *f)
{
    if (!std::memcmp(h + 4, "ftyp", 4)) {
        Keep keep(t, f);
        if (!keep.ok()) return kNone;
        const uint32_t size = be32(h);
        const int32_t want = size < 28 ? int32_t(size) : 28;
        if (want == 0) return kNone;
        uint8_t buf[28];
        const int32_t got = read_all(t, f, buf, want);
        if (got <= 0) return kNone;
        if (got < 4) return 2000;
        for (int32_t i = 0; i + 4 <= got; i += 4)
            if (!std::memcmp(buf + i, "piff", 4)) return 2011;
        return 2000;
    }
    return !std::memcmp(h + 4, "moov", 4) || !std::memcmp(h + 4, "mdat", 4) ? 2000 : kNone;
}

int32_t probe_flv(const uint8_t *h, const scmn_mfal *, void *)
{
    return !std::memcmp(h, "FLV\x01", 4) ? 2004 : kNone;
}

int32_t probe_mkv(const uint8_t *h, const scmn_mfal *t, void *f)
{
    if (std::memcmp(h, "\x1A\x45\xDF\xA3", 4)) return kNone;
    Keep keep(t, f);
    if (!keep.ok()) return kNone;
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(128));
    if (!buf) return kNone;
    const int32_t got = read_all(t, f, buf, 128);
    int32_t type = kNone;
    for (int32_t pos = 0; got >= 8 && pos <= got - 8 && type == kNone; ++pos) {
        if (!std::memcmp(buf + pos, "matroska", 8)) type = 2003;
        else if (!std::memcmp(buf + pos, "webm", 4)) type = 2009;
    }
    std::free(buf);
    return type;
}

int32_t probe_flac(const uint8_t *h, const scmn_mfal *t, void *f)
{
    Keep keep(t, f);
    if (!keep.ok()) return kNone;
    if (!std::memcmp(h, "ID3", 3) && sthmb_skip_id3v2(h, t, f) != 0) return kNone;
    uint8_t m[4];
    return read_all(t, f, m, 4) == 4 && !std::memcmp(m, "fLaC", 4) ? 322 : kNone;
}

int32_t probe_qcp(const uint8_t *, const scmn_mfal *t, void *f)
{
    Keep keep(t, f);
    if (!keep.ok()) return kNone;
    uint8_t b[12];
    return read_all(t, f, b, 12) == 12 && !std::memcmp(b, "RIFF", 4) && !std::memcmp(b + 8, "QLCM", 4) ? 311
                                                                                                     : kNone;
}

int32_t probe_rmf(const uint8_t *h, const scmn_mfal *, void *)
{
    return !std::memcmp(h, ".RMF", 4) ? 2010 : kNone;
}

int32_t probe_wav(const uint8_t *, const scmn_mfal *t, void *f)
{
    Keep keep(t, f);
    if (!keep.ok()) return kNone;
    uint8_t b[12];
    if (read_all(t, f, b, 12) != 12 || std::memcmp(b, "RIFF", 4) || std::memcmp(b + 8, "WAVE", 4)) return kNone;
    const uint32_t riff = le32(b + 4);
    if (riff >= 0x80000000u) return kNone;
    const int64_t limit = riff < 131072 ? riff : 131072;
    for (;;) {
        int64_t pos;
        if (t->tell(f, &pos) != 0 || pos >= limit) return kNone;
        uint8_t c[8];
        if (read_all(t, f, c, 8) != 8) return kNone;
        if (!std::memcmp(c, "fmt ", 4)) {
            uint8_t tag[2];
            if (read_all(t, f, tag, 2) != 2) return kNone;
            // MPEG audio in RIFF WAVE is a WAV file too, as ffprobe has it
            return 2006;
        }
        if (!skip(t, f, le32(c + 4))) return kNone;
    }
}

int32_t probe_amr(const uint8_t *h, const scmn_mfal *, void *)
{
    return !std::memcmp(h, "#!AMR", 5) ? 2008 : kNone;
}

bool adts_sync(const uint8_t *b)
{
    const uint32_t v = uint32_t(b[0]) << 8 | b[1];
    return v == 0xFFF0 || v == 0xFFF1 || v == 0xFFF8 || v == 0xFFF9;
}

int32_t probe_aac(const uint8_t *h, const scmn_mfal *t, void *f)
{
    Keep keep(t, f);
    if (!keep.ok()) return kNone;
    if (!std::memcmp(h, "ID3", 3) && sthmb_skip_id3v2(h, t, f) != 0) return kNone;
    uint8_t b[7];
    if (read_all(t, f, b, 7) != 7) return kNone;
    if (!std::memcmp(b, "ADIF", 4)) return 2007;
    if (b[0] == 'A' && b[1] == 'D') return kNone;
    if (!adts_sync(b)) return kNone;
    for (int k = 0; k < 2; ++k) {
        const int32_t len = (b[3] & 3) << 11 | b[4] << 3 | b[5] >> 5;
        if (len < 7 || !skip(t, f, len - 7)) return kNone;
        if (read_all(t, f, b, 7) != 7 || !adts_sync(b)) return kNone;
    }
    return 2007;
}

constexpr int32_t kBlock = 32768;

int32_t probe_mp123(const uint8_t *h, const scmn_mfal *t, void *f)
{
    if (!std::memcmp(h, "OggS", 4) || !std::memcmp(h, "\x00\x00\x01\xBA", 4)) return kNone;
    Keep keep(t, f);
    if (!keep.ok()) return kNone;
    if (h[0] == 0x47) {
        const int64_t at = keep.pos() + 188;
        uint8_t b;
        if (t->seek(f, &at) == 0 && read_all(t, f, &b, 1) == 1 && b == 0x47) return kNone;
        const int64_t back = keep.pos();
        if (t->seek(f, &back) != 0) return kNone;
    }
    uint8_t *blk = static_cast<uint8_t *>(std::malloc(kBlock));
    if (!blk) return kNone;
    int64_t blk_pos = keep.pos();
    int32_t n = read_all(t, f, blk, kBlock);
    int32_t type = kNone;
    uint32_t w = 0;
    int32_t i = 0;
    while (n > 0 && type == kNone) {
        if (i >= n) break;
        w = w << 8 | blk[i];
        const int32_t s = i - 3;
        ++i;
        if (s < 0) continue;
        if ((w >> 8) == 0x494433u && (w & 0xFF) >= 2 && (w & 0xFF) <= 4) {
            // ID3v2 tag: skip it from the file and scan the block after it.
            const int64_t tag = blk_pos + s;
            uint8_t hdr[10];
            if (t->seek(f, &tag) != 0 || read_all(t, f, hdr, 10) != 10) break;
            if (!skip(t, f, int64_t(syncsafe(hdr + 6)))) break;
            if (t->tell(f, &blk_pos) != 0) break;
            n = read_all(t, f, blk, kBlock);
            i = 0;
            w = 0;
            continue;
        }
        if (!header_fields_ok(w)) continue;
        const int version = (w >> 19) & 3, layer = (w >> 17) & 3;
        const int len0 = frame_length(version, layer, (w >> 12) & 15, (w >> 10) & 3);
        if (len0 <= 4) continue;
        const int32_t len = len0 + (((w >> 9) & 1) ? (layer == 3 ? 4 : 1) : 0);
        if (int64_t(s) + len + 4 >= kBlock || int64_t(s) + len + 4 > n) break;
        const uint32_t w2 = be32(blk + s + len);
        if (!header_fields_ok(w2)) continue;
        const int layer2 = (w2 >> 17) & 3;
        type = layer2 == 3 ? 303 : layer2 == 2 ? 304 : 305;
    }
    std::free(blk);
    return type;
}

typedef int32_t (*probe_fn)(const uint8_t *, const scmn_mfal *, void *);

const probe_fn kProbes[] = {probe_asf, probe_avi, probe_mp4, probe_flv, probe_mkv, probe_flac,
                            probe_qcp, probe_rmf, probe_wav, probe_amr, probe_aac, probe_mp123, nullptr};

} // namespace

extern "C" int32_t sthmb_skip_id3v2(const uint8_t head[16], const scmn_mfal *table, void *file)
{
    if (!head || !table || !file) return -6;
    return skip(table, file, int64_t(syncsafe(head + 6)) + 10) ? 0 : -6;
}

extern "C" int32_t sthmb_get_file_type(const scmn_mfal *table, void *file, int32_t *type)
{
    if (!table || !file || !type || !table->tell || !table->seek || !table->read || !table->skip) return -6;
    int64_t pos;
    if (table->tell(file, &pos) != 0) return -6;
    uint8_t head[16];
    const int32_t got = read_all(table, file, head, 16);
    if (table->seek(file, &pos) != 0 || got != 16) return -6;
    int32_t found = kNone;
    for (int k = 0; kProbes[k] && found == kNone; ++k) found = kProbes[k](head, table, file);
    *type = found;
    return 0;
}
