// vornff-dump: registry, output lines, content key test.
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <cstdio>
#include <string>

#include <vornscmn/scmn.h>

#include "dump.h"

#define DUMP_PARSER(name) extern const vdump::Parser dump_parser_##name;
namespace vdump {
#include "parsers.def"
}
#undef DUMP_PARSER

namespace vdump {

const char *const kHelp =
    "usage: vornff-dump [--parser NAME] [--hint N] [--seek TIME --mode M] FILE\n"
    "\n"
    "Opens FILE with each libvornff parser in turn until one accepts it and\n"
    "prints, one record per line, fields separated by single spaces:\n"
    "\n"
    "  tracks N\n"
    "  track INDEX KIND MT CFGSIZE CFGMD5 FIELDS...\n"
    "      KIND video|audio|text|other, MT the scmn_mt code, CFGSIZE and CFGMD5\n"
    "      the size and MD5 of the codec configuration the parser hands out\n"
    "      (MD5 of zero bytes when it has none), FIELDS the track's own\n"
    "      key=value fields (texts %XX-escaped).\n"
    "\n"
    "then, for each track in index order, reading it to its end:\n"
    "\n"
    "  seek TRACK RESULT REACHED     only with --seek: the seek's result code\n"
    "                                and reached time\n"
    "  frame TRACK TIME SIZE KEY MD5 one per frame: TIME its start in 100 ns,\n"
    "                                SIZE its bytes, KEY 0|1, MD5 of its bytes\n"
    "  error TRACK CODE              a read failed with the parser's CODE; the\n"
    "                                track's dump ends there\n"
    "  open-error TRACK CODE         the track could not be opened\n"
    "\n"
    "KEY is the parser's key flag where it has one, else judged from the\n"
    "frame's bytes (H.264 IDR, HEVC IRAP, MPEG-4 I-VOP, VP8/VP9 key frame), 1\n"
    "for audio and "
    "text.\n"
    "\n"
    "  --seek TIME   seek every track to TIME (100 ns units) before reading\n"
    "  --mode M      seek mode: 0 key frame at or before, 1 next key frame,\n"
    "                2 previous key frame, 3 nearest key frame\n"
    "  --parser NAME try only this parser (mp123 is tried only when named)\n"
    "  --hint N      the parser's create hint (avi: the index mode, default 2)\n"
    "\n"
    "Exit status 0, 1 on bad arguments (a mode outside 0-3, a TIME or hint that\n"
    "is not a whole number) or when FILE is not a readable regular file, 2 when\n"
    "no parser accepts the file.\n";

const std::vector<const Parser *> &parsers() {
#define DUMP_PARSER(name) &dump_parser_##name,
    static const std::vector<const Parser *> list = {
#include "parsers.def"
    };
#undef DUMP_PARSER
    return list;
}

std::string field_text(const char *s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c <= 0x20 || c >= 0x7F || c == '%') {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        } else {
            out += char(c);
        }
    }
    return out;
}

namespace {

struct Bits {
    const uint8_t *p;
    size_t n, pos = 0;
    int bit() {
        if (pos >= n * 8) return 0;
        int b = (p[pos >> 3] >> (7 - (pos & 7))) & 1;
        pos++;
        return b;
    }
};

// NAL types of a start-code or length-prefixed frame; calls f(first byte).
template <class F> bool any_nal(const uint8_t *d, size_t n, F f) {
    for (size_t i = 0; i + 3 < n; i++)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && f(d[i + 3])) return true;
    return false;
}

} // namespace

int key_by_content(int32_t mt, const uint8_t *d, size_t n) {
    if (mt < 100 || mt > 299) return 1;
    switch (mt) {
    case SCMN_MT_H264: return any_nal(d, n, [](uint8_t b) { return (b & 31) == 5; });
    case SCMN_MT_HEVC: return any_nal(d, n, [](uint8_t b) { int t = (b >> 1) & 63; return t >= 16 && t <= 23; });
    case SCMN_MT_MPEG4V: // the first VOP decides
        for (size_t i = 0; i + 4 < n; i++)
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6) return (d[i + 4] >> 6) == 0;
        return 0;
    case SCMN_MT_VP8: return n > 0 && !(d[0] & 1);
    case SCMN_MT_VP9: {
        Bits b{d, n};
        if (b.bit() != 1 || b.bit() != 0) return 0;
        int lo = b.bit(), hi = b.bit();
        if (hi && lo) b.bit();
        if (b.bit()) return 0; // shows an existing frame
        return b.bit() == 0;
    }
    default: return scmn_is_vkeyfrm(mt, d, int(n));
    }
}

template <class T> void append_number(std::string &s, T v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    s.append(b, r.ptr);
}

int dump(scmn_mfal *table, const Options &opt, std::string *out, std::string *used) {
    return dump(table, opt, [out](const char *text, size_t n) { out->append(text, n); }, used);
}

int dump(scmn_mfal *table, const Options &opt, const Sink &sink, std::string *used) {
    std::unique_ptr<Source> src;
    for (const Parser *p : parsers()) {
        if (!opt.parser.empty() && opt.parser != p->name) continue;
        // MPEG audio has no magic (noise holds frame syncs): asked for only
        if (opt.parser.empty() && std::string(p->name) == "mp123") continue;
        int err = 0;
        src = p->open(table, &err);
        if (src) {
            if (used) *used = p->name;
            break;
        }
    }
    if (!src) return 2;
    char line[512];
    int n = src->track_count();
    auto put = [&sink](const std::string &text) { sink(text.data(), text.size()); };
    auto put_line = [&](int len) {
        if (len > 0) sink(line, size_t(len) < sizeof line ? size_t(len) : sizeof line - 1);
    };
    put_line(std::snprintf(line, sizeof line, "tracks %d\n", n));
    for (int i = 0; i < n; i++) {
        TrackDesc t = src->track(i);
        std::string text = "track " + std::to_string(t.index) + " " + t.kind + " " + std::to_string(t.mt) + " " +
                           std::to_string(t.config.size()) + " " + md5_hex(t.config.data(), t.config.size());
        if (!t.fields.empty()) text += " " + t.fields;
        put(text + "\n");
    }
    std::vector<uint8_t> frame;
    std::string text;
    for (int i = 0; i < n; i++) {
        int err = 0;
        std::unique_ptr<Stream> s = src->open(i, &err);
        if (!s) {
            put_line(std::snprintf(line, sizeof line, "open-error %d %d\n", i, err));
            continue;
        }
        if (opt.seek) {
            int64_t reached = 0;
            int r = s->seek(opt.seek_time, opt.mode, &reached);
            put_line(std::snprintf(line, sizeof line, "seek %d %d %" PRId64 "\n", i, r, reached));
        }
        for (;;) {
            int64_t time = 0;
            int key = 0;
            int r = s->read(&frame, &time, &key);
            if (r == 1) break;
            if (r < 0) {
                put_line(std::snprintf(line, sizeof line, "error %d %d\n", i, r));
                break;
            }
            // formatted by hand: one line per frame, millions of them on a PCM track
            text.assign("frame ");
            append_number(text, i);
            text += ' ';
            append_number(text, time);
            text += ' ';
            append_number(text, frame.size());
            text += ' ';
            append_number(text, key);
            text += ' ';
            text += md5_hex(frame.data(), frame.size());
            text += '\n';
            sink(text.data(), text.size());
        }
    }
    return 0;
}

} // namespace vdump
