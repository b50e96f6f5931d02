// vornff-dump: the parser-independent frame of the dump tool. Each parser
// lives in dump_<name>.cpp, which defines `const vdump::Parser
// dump_parser_<name>`, and has one DUMP_PARSER(<name>) line in parsers.def.
#ifndef VORNFF_DUMP_DUMP_H
#define VORNFF_DUMP_DUMP_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vornscmn/scmn_mfal.h>

#include "md5.h"

namespace vdump {

struct TrackDesc {
    int index = 0;
    std::string kind;           // video, audio, text, other
    int32_t mt = 0;             // scmn_mt code
    std::vector<uint8_t> config; // codec configuration as the parser hands it out
    std::string fields;         // the track's own fields, "key=value" separated by spaces
};

class Stream {
public:
    virtual ~Stream() = default;
    // 0 a frame, 1 end of track, negative the parser's error code. key is
    // the parser's own key flag or, when it has none, key_by_content().
    virtual int read(std::vector<uint8_t> *frame, int64_t *time, int *key) = 0;
    virtual int seek(int64_t target, int mode, int64_t *reached) = 0;
};

class Source {
public:
    virtual ~Source() = default;
    virtual int track_count() = 0;
    virtual TrackDesc track(int index) = 0;
    virtual std::unique_ptr<Stream> open(int index, int *error) = 0;
};

struct Parser {
    const char *name;
    // NULL with *error set when the parser does not accept the file.
    std::unique_ptr<Source> (*open)(scmn_mfal *table, int *error);
};

// The registered parsers, in the order of parsers.def.
const std::vector<const Parser *> &parsers();

using ::md5_hex;

// 1 when a compressed frame of scmn_mt kind mt is a key frame by its own
// bits (H.264 IDR, HEVC IRAP, VP8/VP9 key frame; other video through
// scmn_is_vkeyfrm); 1 for every non-video kind.
int key_by_content(int32_t mt, const uint8_t *data, size_t n);

// Text value for a fields entry: bytes outside printable ASCII, spaces and
// '%' are written as %XX.
std::string field_text(const char *s, size_t n);

// A parser stream that measures each frame (NULL buffer), then reads it,
// and closes the stream with the dump. The key flag is taken from the
// frame's bytes.
template <class S, auto GetFrm, auto Seek, auto Close>
class MeasuredStream : public Stream {
public:
    MeasuredStream(S *s, int32_t mt) : s_(s), mt_(mt) {}
    ~MeasuredStream() override { Close(s_); }
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override
    {
        int32_t len = 0;
        int64_t st = 0, en = 0;
        int r = GetFrm(s_, nullptr, 0, &len, &st, &en);
        if (r != 0)
            return r;
        frame->assign(size_t(len), 0);
        r = GetFrm(s_, frame->data(), len, &len, &st, &en);
        if (r != 0)
            return r;
        frame->resize(size_t(len));
        *time = st;
        *key = key_by_content(mt_, frame->data(), frame->size());
        return 0;
    }
    int seek(int64_t target, int mode, int64_t *reached) override
    {
        return Seek(s_, &target, reached, mode);
    }

private:
    S *s_;
    int32_t mt_;
};

struct Options {
    bool seek = false;
    int64_t seek_time = 0;
    int mode = 0;
    std::string parser; // only this parser when non-empty
};

// Receives the dump's text line by line as it is made.
using Sink = std::function<void(const char *text, size_t n)>;

// Hands the dump of the file behind table to sink. Returns 0, or 2 when
// no parser accepts the file. *used gets the accepting parser's name.
int dump(scmn_mfal *table, const Options &opt, const Sink &sink, std::string *used);
// The same, the whole text appended to out.
int dump(scmn_mfal *table, const Options &opt, std::string *out, std::string *used);

extern const char *const kHelp;

// --hint N: the create hint of the parsers that take one (AVI: the index
// mode); -1 leaves each parser's default.
extern int parser_hint;

} // namespace vdump

#endif
