// vidcodec-dec CODEC IN OUT [--threads N]
// Decodes a video stream with libvidcodec. CODEC is h263 (raw stream, or
// FLV for Sorenson Spark), mpeg4 (raw elementary stream), vp8 (IVF) or
// h264 (Annex B byte stream). OUT ending in ".framemd5" gets ffmpeg's
// framemd5 text of the pictures, ".yuv" the raw yuv420p pictures. Exit
// status 0 on success; a refused or undecodable stream gives a one-line
// message on stderr and status 1; bad arguments status 2.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "pic_writer.h"

namespace {

struct dec_options {
    int threads = 1;
};

// One decodable format: runs the whole stream into the writer and
// returns 0, or prints one line on stderr and returns 1.
using decode_fn = int (*)(const std::vector<uint8_t> &in, const dec_options &opt, const std::string &out_path);

struct codec_entry {
    const char *name;
    const char *input;  // what IN holds
    decode_fn decode;   // null: not built yet
};

// The decoders register here as they land.
const codec_entry kCodecs[] = {
    {"h263", "raw H.263 stream, or FLV for Sorenson Spark", nullptr},
    {"mpeg4", "raw MPEG-4 Visual elementary stream", nullptr},
    {"vp8", "IVF file", nullptr},
    {"h264", "Annex B byte stream", nullptr},
};

int usage()
{
    fprintf(stderr, "usage: vidcodec-dec CODEC IN OUT.framemd5|OUT.yuv [--threads N]\n  codecs:");
    for (const auto &c : kCodecs)
        fprintf(stderr, " %s", c.name);
    fprintf(stderr, "\n");
    return 2;
}

bool read_file(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> pos;
    dec_options opt;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--threads") && i + 1 < argc) {
            char *end;
            const long n = strtol(argv[++i], &end, 10);
            if (*end || n < 1 || n > 8)
                return usage();
            opt.threads = (int)n;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return usage();
        } else {
            pos.push_back(argv[i]);
        }
    }
    if (pos.size() != 3)
        return usage();
    const codec_entry *codec = nullptr;
    for (const auto &c : kCodecs)
        if (!strcmp(c.name, pos[0]))
            codec = &c;
    if (!codec)
        return usage();
    const std::string out = pos[2];
    if (!ends_with(out, ".framemd5") && !ends_with(out, ".yuv")) {
        fprintf(stderr, "vidcodec-dec: %s: output must end in .framemd5 or .yuv\n", out.c_str());
        return 2;
    }
    std::vector<uint8_t> in;
    if (!read_file(pos[1], in)) {
        fprintf(stderr, "vidcodec-dec: %s: cannot read\n", pos[1]);
        return 1;
    }
    if (!codec->decode) {
        fprintf(stderr, "vidcodec-dec: %s: the %s decoder is not in this build\n", pos[1], codec->name);
        return 1;
    }
    return codec->decode(in, opt, out);
}
