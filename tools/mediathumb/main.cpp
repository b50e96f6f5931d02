// mediathumb IN [--json] [--out T.png] [--yuv T.yuv] [--track N] [--time SEC]
//   [--mode 0|1|3] [--size WxH] [--fit FLAGS] [--dither] [--source path|mem|mfal]
//   [--block B.bin]   the adapter's frame block (framing and frame) instead of a picture
// mediathumb IN --probe       the detected type code, or "error CODE"
// mediathumb --decoders       media types that have a decoder
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <vector>

#include <mediathumb/sthmb.h>
#include <mediathumb/sthmbc.h>

#include "json.h"
#include "png_out.h"
#include "sthmb_ctx.h"

namespace {

struct Options {
    std::string in, out_png, out_yuv, out_block, source = "path";
    bool json = false, probe = false, decoders = false, dither = false;
    int track = 0, mode = 0, width = 0, height = 0;
    uint32_t fit = 0;
    bool has_time = false;
    double time = 0;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: mediathumb IN [--json] [--out T.png] [--yuv T.yuv] [--track N] [--time SEC]\n"
                 "                  [--mode 0|1|3] [--size WxH] [--fit FLAGS] [--dither]\n"
                 "                  [--source path|mem|mfal] [--block B.bin]\n"
                 "       mediathumb IN --probe\n"
                 "       mediathumb --decoders\n");
    std::exit(2);
}

bool parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--json") o.json = true;
        else if (a == "--probe") o.probe = true;
        else if (a == "--decoders") o.decoders = true;
        else if (a == "--dither") o.dither = true;
        else if (a == "--out") o.out_png = value();
        else if (a == "--yuv") o.out_yuv = value();
        else if (a == "--block") o.out_block = value();
        else if (a == "--track") o.track = std::atoi(value());
        else if (a == "--time") {
            o.time = std::atof(value());
            o.has_time = true;
        } else if (a == "--mode") {
            o.mode = std::atoi(value());
            if (o.mode != 0 && o.mode != 1 && o.mode != 3) return false;
        } else if (a == "--size") {
            if (std::sscanf(value(), "%dx%d", &o.width, &o.height) != 2 || o.width <= 0 || o.height <= 0)
                return false;
        } else if (a == "--fit") o.fit = uint32_t(std::strtoul(value(), nullptr, 0)) & 0xFFFF;
        else if (a == "--source") {
            o.source = value();
            if (o.source != "path" && o.source != "mem" && o.source != "mfal") return false;
        } else if (!a.empty() && a[0] == '-') return false;
        else if (o.in.empty()) o.in = a;
        else return false;
    }
    return o.decoders || !o.in.empty();
}

// ---- a caller's file-access table over stdio ----

void *io_open(const scmn_mfal *t, int32_t) { return std::fopen(static_cast<const char *>(t->user), "rb"); }
int32_t io_close(void *f) { return f ? std::fclose(static_cast<FILE *>(f)) : 0; }
int32_t io_read(void *f, void *b, int32_t n)
{
    if (n <= 0) return 0;
    return int32_t(std::fread(b, 1, size_t(n), static_cast<FILE *>(f)));
}
int32_t io_write(void *, const void *, int32_t) { return -1; }
int32_t io_tell(void *f, int64_t *pos)
{
    const off_t p = ftello(static_cast<FILE *>(f));
    if (p < 0) return -1;
    *pos = p;
    return 0;
}
int32_t io_seek(void *f, const int64_t *pos) { return fseeko(static_cast<FILE *>(f), off_t(*pos), SEEK_SET) ? -1 : 0; }
int32_t io_skip(void *f, const int64_t *d)
{
    if (*d < 1) return -1;
    return fseeko(static_cast<FILE *>(f), off_t(*d), SEEK_CUR) ? -1 : 0;
}
int32_t io_size(void *f, int64_t *size)
{
    FILE *fp = static_cast<FILE *>(f);
    const off_t cur = ftello(fp);
    if (cur < 0 || fseeko(fp, 0, SEEK_END)) return -1;
    const off_t end = ftello(fp);
    if (end < 0 || fseeko(fp, cur, SEEK_SET)) return -1;
    *size = end;
    return 0;
}

scmn_mfal stdio_table(const char *path)
{
    scmn_mfal t{};
    t.open = io_open;
    t.close = io_close;
    t.read = io_read;
    t.write = io_write;
    t.tell = io_tell;
    t.seek = io_seek;
    t.skip = io_skip;
    t.size = io_size;
    t.user = const_cast<char *>(path);
    return t;
}

bool read_file(const char *path, std::vector<uint8_t> &data)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// ---- names in ffprobe's words ----

const char *codec_name(int32_t mt)
{
    switch (mt) {
    case 102: return "mpeg4";
    case 103: return "h263";
    case 104: return "h264";
    case 105: return "wmv1";
    case 106: return "wmv2";
    case 107: return "wmv3";
    case 110: case 117: return "msmpeg4v3";
    case 113: return "rv10";
    case 114: return "rv20";
    case 115: return "rv30";
    case 116: return "rv40";
    case 118: return "vc1";
    case 119: return "vp8";
    case 120: return "hevc";
    case 121: return "vp9";
    case 300: return "pcm_s16le";
    case 301: return "pcm_alaw";
    case 302: return "pcm_mulaw";
    case 303: return "mp1";
    case 304: return "mp2";
    case 305: return "mp3";
    case 306: case 320: return "aac";
    case 307: return "ac3";
    case 308: return "dts";
    case 309: return "amr_nb";
    case 310: return "amr_wb";
    case 311: return "qcelp";
    case 312: return "wmav2";
    case 313: return "wmapro";
    case 314: return "wmalossless";
    case 321: return "evrc";
    case 322: return "flac";
    case 323: return "vorbis";
    case 331: return "sipr";
    case 332: return "cook";
    case 334: return "opus";
    case 500: return "bmp";
    case 501: return "mjpeg";
    case 502: return "gif";
    case 503: return "png";
    case 3000: return "subrip";
    case 3001: return "sami";
    case 3002: return "microdvd";
    case 3003: return "mpsub";
    case 3004: return "subviewer";
    case 3006: return "mov_text";
    case 3007: return "ass";
    case 3008: return "ssa";
    case 3009: return "ttml";
    default: return "unknown";
    }
}

// An audio track's name: the media type, refined by the container's
// codec code and the sample size where ffprobe tells them apart.
const char *audio_codec_name(const sthmb_info_aud &a)
{
    const int32_t tag = a.codec_tag;
    switch (a.mt) {
    case 300:
        // PCM: integer by its size, or IEEE float (format tag 3)
        if (tag == 3) return a.bits_per_sample == 64 ? "pcm_f64le" : "pcm_f32le";
        switch (a.bits_per_sample) {
        case 8: return "pcm_u8";
        case 24: return "pcm_s24le";
        case 32: return "pcm_s32le";
        default: return "pcm_s16le";
        }
    case 312: return tag == 0x160 ? "wmav1" : "wmav2";
    case 0:
    case 499:
        switch (tag) {
        case 2: return "adpcm_ms";
        case 3: return a.bits_per_sample == 64 ? "pcm_f64le" : "pcm_f32le";
        case 0x11: return "adpcm_ima_wav";
        default: return "unknown";
        }
    default: return codec_name(a.mt);
    }
}

const char *format_name(int32_t type)
{
    switch (type) {
    case 2000: case 2011: return "mov,mp4,m4a,3gp,3g2,mj2";
    case 2001: return "avi";
    case 2002: return "asf";
    case 2003: case 2009: return "matroska,webm";
    case 2004: return "flv";
    case 2006: return "wav";
    case 2007: return "aac";
    case 2008: return "amr";
    case 2010: return "rm";
    case 303: case 304: case 305: return "mp3";
    case 311: return "qcp";
    case 322: return "flac";
    default: return "unknown";
    }
}

void put_utf8(std::string &o, uint32_t c)
{
    if (c < 0x80) {
        o += char(c);
    } else if (c < 0x800) {
        o += char(0xC0 | c >> 6);
        o += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        o += char(0xE0 | c >> 12);
        o += char(0x80 | ((c >> 6) & 0x3F));
        o += char(0x80 | (c & 0x3F));
    } else {
        o += char(0xF0 | c >> 18);
        o += char(0x80 | ((c >> 12) & 0x3F));
        o += char(0x80 | ((c >> 6) & 0x3F));
        o += char(0x80 | (c & 0x3F));
    }
}

bool valid_utf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const auto c = uint8_t(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (!n || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// UTF-16 of either byte order (a byte-order mark decides over the
// encoding code) to UTF-8, up to a NUL character.
std::string utf16_to_utf8(const uint8_t *p, size_t n, bool big)
{
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        big = p[0] == 0xFE;
        p += 2;
        n -= 2;
    }
    std::string o;
    auto unit = [&](size_t i) { return big ? uint32_t(p[i] << 8 | p[i + 1]) : uint32_t(p[i + 1] << 8 | p[i]); };
    for (size_t i = 0; i + 1 < n; i += 2) {
        uint32_t c = unit(i);
        if (c == 0) break;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
            const uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        put_utf8(o, c);
    }
    return o;
}

// A tag text as UTF-8: UTF-16 converted, 8-bit text taken as Latin-1
// unless it already is UTF-8.
std::string text_of(const scmn_text &t)
{
    if (!t.data || t.length <= 0) return {};
    if (t.encoding == SCMN_TEXT_UTF16LE || t.encoding == SCMN_TEXT_UTF16BE)
        return utf16_to_utf8(t.data, size_t(t.length), t.encoding == SCMN_TEXT_UTF16BE);
    std::string s(reinterpret_cast<const char *>(t.data), size_t(t.length));
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    if (t.encoding == SCMN_TEXT_UTF8 || valid_utf8(s)) return s;
    std::string o;
    for (unsigned char c : s) put_utf8(o, c);
    return o;
}

std::string lang_of(const char l[4])
{
    std::string s(l, strnlen(l, 4));
    return s;
}

std::string seconds(int64_t t100ns)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.6f", double(t100ns) / 1e7);
    return b;
}

void print_tags(Json &j, const sthmb_tagset *tags, bool creation_year)
{
    if (!tags) return;
    const struct {
        const char *key;
        const scmn_text_slot *slot;
    } rows[] = {{"title", &tags->title},       {"artist", &tags->artist},     {"album", &tags->album},
                {"genre", &tags->genre},       {"album_artist", &tags->album_artist},
                {"author", &tags->author},     {"composer", &tags->composer}, {"lyricist", &tags->writer},
                {"date", &tags->date}};
    bool any = false;
    auto put = [&](const char *key, const std::string &v) {
        if (!any) j.open_object("tags");
        any = true;
        j.str(key, v);
    };
    for (const auto &r : rows) {
        const std::string v = text_of(r.slot->text);
        if (!v.empty()) put(r.key, v);
    }
    // the record's year where no date text stands (but for Matroska, whose
    // year is the segment's creation date, not a tag)
    if (text_of(tags->date.text).empty() && tags->year > 0 && !creation_year)
        put("date", std::to_string(tags->year));
    if (tags->track_number > 0) {
        std::string v = std::to_string(tags->track_number);
        if (tags->track_total > 0) v += "/" + std::to_string(tags->track_total);
        put("track", v);
    }
    if (tags->disc_number > 0) put("disc", std::to_string(tags->disc_number));
    if (tags->compilation > 0) put("compilation", "1");
    if (any) j.close_object();
}

struct Extract {
    int32_t result = 0;
    int64_t time = 0;
    sthmbc_info info{};
    bool done = false;
    bool block = false;
    int64_t block_size = 0;
    int32_t block_mt = 0;
};

uint32_t request_flags(const Options &o)
{
    return o.fit | (o.mode == 1 ? STHMB_FLAG_SEEK_NEXT : o.mode == 3 ? STHMB_FLAG_SEEK_NEAREST : 0) |
           (o.dither ? STHMB_FLAG_DITHER : 0);
}

int64_t request_time(const Options &o)
{
    return o.has_time ? int64_t(o.time * 1e7 + (o.time >= 0 ? 0.5 : -0.5)) : 0;
}

// The adapter's frame block for the request, written to o.out_block.
Extract extract_block(sthmb_ctx *ctx, const Options &o)
{
    Extract e;
    e.block = true;
    sthmb_req req{};
    req.track = o.track;
    req.time = request_time(o);
    req.flags = request_flags(o);
    sthmb_bitb b{};
    e.result = ctx->adapter_extract ? ctx->adapter_extract(ctx, &req, &b, &e.time) : -8;
    if (e.result == 0) {
        e.block_size = b.data_size;
        e.block_mt = b.mt;
        FILE *f = std::fopen(o.out_block.c_str(), "wb");
        if (!f || std::fwrite(b.addr, 1, size_t(b.data_size), f) != size_t(b.data_size)) e.result = 1;
        if (f) std::fclose(f);
    }
    if (b.addr) ctx->adapter_release(ctx, &b);
    return e;
}

// Extracts into a picture of the chosen size and format, cleared first.
Extract extract(sthmb_ctx *ctx, const sthmb_info &info, const Options &o, int32_t fmt, std::vector<uint8_t> &buf,
                simgp_img &img)
{
    Extract e;
    int w = o.width, h = o.height;
    if (!w || !h) {
        if (info.video_count > 0 && o.track >= 0 && o.track < info.video_count) {
            w = info.video[o.track].width;
            h = info.video[o.track].height;
        } else if (o.track >= 0 && o.track < info.image_count) {
            w = info.images[o.track].width;
            h = info.images[o.track].height;
        }
    }
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        e.result = -1;
        return e;
    }
    std::memset(&img, 0, sizeof img);
    img.fmt = fmt;
    img.width[0] = w;
    img.height[0] = h;
    if (fmt == SIMGP_FMT_YUV420) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        buf.assign(size_t(w) * h + 2 * size_t(cw) * ch, 0);
        img.stride[0] = w;
        img.buf_height[0] = h;
        img.plane[0] = buf.data();
        for (int p = 1; p < 3; ++p) {
            img.width[p] = cw;
            img.height[p] = ch;
            img.stride[p] = cw;
            img.buf_height[p] = ch;
        }
        img.plane[1] = buf.data() + size_t(w) * h;
        img.plane[2] = img.plane[1] + size_t(cw) * ch;
    } else {
        buf.assign(size_t(w) * h * 3, 0);
        img.stride[0] = w * 3;
        img.buf_height[0] = h;
        img.plane[0] = buf.data();
    }
    sthmb_req req{};
    req.track = o.track;
    req.time = request_time(o);
    req.flags = request_flags(o);
    e.result = sthmb_extract_with_info(ctx, &req, &img, &e.time, &e.info);
    e.done = true;
    return e;
}

// ffprobe lists an FLV file's streams in the order of their first tags;
// the parser has the audio stream first. True when a video tag comes
// before any audio tag.
bool flv_video_first(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t h[15];
    bool video = false;
    long pos = 0;
    if (std::fread(h, 1, 9, f) == 9) pos = long(h[5]) << 24 | long(h[6]) << 16 | long(h[7]) << 8 | h[8];
    for (int n = 0; pos > 0 && n < 64 && std::fseek(f, pos + 4, SEEK_SET) == 0 && std::fread(h, 1, 11, f) == 11;
         ++n) {
        if (h[0] == 9 || h[0] == 8) {
            video = h[0] == 9;
            break;
        }
        pos += 4 + 11 + (long(h[1]) << 16 | long(h[2]) << 8 | h[3]);
    }
    std::fclose(f);
    return video;
}

void print_json(const Options &o, const sthmb_ctx *ctx, const sthmb_info &info, const Extract &e)
{
    Json j;
    j.open_object();
    j.open_array("streams");
    int max_index = -1;
    // Streams in container order: the engine's maps hold each listed
    // track's parser index.
    struct Row {
        int index;
        int kind; // 0 video, 1 audio, 2 text
        int n;
    };
    std::vector<Row> rows;
    for (int i = 0; i < info.video_count; ++i) rows.push_back({ctx->video_map[i], 0, i});
    for (int i = 0; i < info.audio_count; ++i) rows.push_back({ctx->audio_map[i], 1, i});
    for (int i = 0; i < info.text_count; ++i) rows.push_back({ctx->text_map[i], 2, i});
    std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.index < b.index; });
    if (info.container_type == 2004 && rows.size() == 2 && rows[0].kind == 1 && flv_video_first(o.in)) {
        std::swap(rows[0], rows[1]);
        std::swap(rows[0].index, rows[1].index);
    }
    for (const Row &r : rows) {
        j.open_object();
        j.num("index", r.index);
        if (r.index > max_index) max_index = r.index;
        if (r.kind == 0) {
            const sthmb_info_vid &v = info.video[r.n];
            // Sorenson Spark, FLV's H.263 variant, has a name of its own.
            j.str("codec_name", v.mt == 103 && info.container_type == 2004 ? "flv1" : codec_name(v.mt));
            j.str("codec_type", "video");
            j.num("width", v.width);
            j.num("height", v.height);
            if ((info.container_type == 2000 || info.container_type == 2011) && v.frame_count > 0)
                j.str("nb_frames", std::to_string(v.frame_count));
            j.num("detail_flags", v.detail_flags);
        } else if (r.kind == 1) {
            const sthmb_info_aud &a = info.audio[r.n];
            j.str("codec_name", audio_codec_name(a));
            j.str("codec_type", "audio");
            j.str("sample_rate", std::to_string(a.sample_rate));
            j.num("channels", a.channels);
            std::string lang = lang_of(a.language);
            const std::string name = text_of(a.name);
            // Matroska's "und", and the AVI and ASF parsers' stand-in for no
            // language, are what ffprobe leaves out.
            if (lang == "und" && (info.container_type == 2003 || info.container_type == 2009 ||
                                  info.container_type == 2001 || info.container_type == 2002))
                lang.clear();
            if (!lang.empty() || !name.empty()) {
                j.open_object("tags");
                if (!lang.empty()) j.str("language", lang);
                if (!name.empty()) j.str(info.container_type == 2000 ? "handler_name" : "title", name);
                j.close_object();
            }
        } else {
            const sthmb_info_txt &t = info.text[r.n];
            j.str("codec_name", codec_name(t.mt));
            j.str("codec_type", "subtitle");
            std::string lang = lang_of(t.language);
            if (lang == "und" && (info.container_type == 2003 || info.container_type == 2009)) lang.clear();
            if (!lang.empty()) {
                j.open_object("tags");
                j.str("language", lang);
                j.close_object();
            }
        }
        j.close_object();
    }
    for (int i = 0; i < info.image_count; ++i) {
        j.open_object();
        j.num("index", ++max_index);
        j.str("codec_name", codec_name(info.images[i].type));
        j.str("codec_type", "video");
        j.num("width", info.images[i].width);
        j.num("height", info.images[i].height);
        j.open_object("disposition");
        j.num("attached_pic", 1);
        j.close_object();
        j.close_object();
    }
    j.close_array();
    j.open_object("format");
    j.str("filename", o.in);
    j.num("nb_streams", max_index + 1);
    j.str("format_name", format_name(info.container_type));
    if (info.duration > 0) j.str("duration", seconds(info.duration));
    print_tags(j, info.tags, info.container_type == 2003 || info.container_type == 2009);
    j.close_object();
    j.open_object("mediathumb");
    j.num("container_type", info.container_type);
    j.num("drm_kind", info.drm_kind);
    if (e.block) {
        j.open_object("block");
        j.num("result", e.result);
        j.num("time", e.time);
        j.num("size", e.block_size);
        j.num("mt", e.block_mt);
        j.close_object();
    }
    if (e.done) {
        j.open_object("extract");
        j.num("result", e.result);
        j.num("time", e.time);
        j.num("decoded_width", e.info.decoded_width);
        j.num("decoded_height", e.info.decoded_height);
        j.num("x", e.info.out_x);
        j.num("y", e.info.out_y);
        j.num("width", e.info.out_width);
        j.num("height", e.info.out_height);
        j.close_object();
    }
    j.close_object();
    j.close_object();
    std::fputs(j.text().c_str(), stdout);
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, o)) usage();
    if (o.decoders) {
        for (int32_t i = 0; i < sthmbc_decoder_count(); ++i) std::printf("%d\n", sthmbc_decoder_at(i)->mt);
        return 0;
    }
    if (o.probe) {
        scmn_mfal t = stdio_table(o.in.c_str());
        void *f = t.open(&t, 0);
        if (!f) {
            std::printf("error -4\n");
            return 1;
        }
        int32_t type = 0;
        const int32_t rc = sthmb_get_file_type(&t, f, &type);
        t.close(f);
        if (rc != 0) {
            std::printf("error %d\n", rc);
            return 1;
        }
        std::printf("%d\n", type);
        return 0;
    }

    sthmb_info info;
    int32_t err = 0;
    sthmb_ctx *ctx = nullptr;
    std::vector<uint8_t> data;
    scmn_mfal table = stdio_table(o.in.c_str());
    if (o.source == "path") {
        ctx = sthmb_open(o.in.c_str(), &info, &err);
    } else if (o.source == "mem") {
        if (!read_file(o.in.c_str(), data)) {
            std::fprintf(stderr, "mediathumb: cannot read %s\n", o.in.c_str());
            return 1;
        }
        sthmb_bitb b{};
        b.addr = data.data();
        b.data_size = int64_t(data.size());
        ctx = sthmb_open_bitb(&b, &info, &err);
    } else {
        ctx = sthmb_open_mfal(&table, &info, &err);
    }
    if (!ctx) {
        std::printf("error %d\n", err);
        return 1;
    }

    int rc = 0;
    std::vector<uint8_t> buf;
    simgp_img img;
    Extract e;
    const bool any_picture = info.video_count > 0 || info.image_count > 0;
    if (!o.out_block.empty()) {
        e = extract_block(ctx, o);
        if (e.result != 0) rc = 1;
        print_json(o, ctx, info, e);
        sthmb_close(ctx);
        return rc;
    }
    if (!o.out_yuv.empty() || (any_picture && o.out_png.empty())) {
        e = extract(ctx, info, o, SIMGP_FMT_YUV420, buf, img);
        if (!o.out_yuv.empty()) {
            FILE *f = std::fopen(o.out_yuv.c_str(), "wb");
            if (!f || (e.result == 0 && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size())) rc = 1;
            if (f) std::fclose(f);
            if (e.result != 0) rc = 1;
        }
    }
    if (!o.out_png.empty()) {
        Extract p = extract(ctx, info, o, SIMGP_FMT_RGB888, buf, img);
        if (!e.done) e = p;
        if (p.result != 0 || !write_png_rgb(o.out_png.c_str(), buf.data(), img.width[0], img.height[0], img.stride[0]))
            rc = 1;
    }
    if (o.json || (o.out_png.empty() && o.out_yuv.empty())) print_json(o, ctx, info, e);
    sthmb_close(ctx);
    return rc;
}
