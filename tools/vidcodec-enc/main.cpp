// vidcodec-enc CODEC IN.y4m OUT [--bitrate KBITS] [--qp N] [--gop N]
// Encodes a 4:2:0 YUV4MPEG2 file with libvidcodec into the raw stream
// ffmpeg reads: h263 (.h263), mpeg4 (.m4v) or h264 (.264). Exit status 0
// on success; a refused input or encoder failure gives a one-line
// message on stderr and status 1; bad arguments status 2.
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "enc_codecs.h"
#include "y4m.h"

namespace {

using encode_fn = int (*)(const y4m_stream &in, const enc_options &opt, FILE *out);

// Ties a command-line name to its encoder; a further codec needs an entry in kCodecs and its name
// in the usage text.
struct codec_entry {
    const char *name;
    encode_fn encode;
};

const codec_entry kCodecs[] = {{"h263", encode_h263}, {"mpeg4", encode_mpeg4}, {"h264", h264_encode}};

int usage()
{
    fprintf(stderr, "usage: vidcodec-enc h263|mpeg4|h264 IN.y4m OUT [--bitrate KBITS] [--qp N] [--gop N]\n");
    return 2;
}

// Accepts a decimal number within lo..hi and nothing after it, so "12k" is refused. A value too
// big for long is clamped by strtol and then fails the range test. *v is set only on success,
// which keeps the default otherwise.
bool int_arg(const char *s, int lo, int hi, int *v)
{
    char *end;
    const long n = strtol(s, &end, 10);
    if (*end || n < lo || n > hi)
        return false;
    *v = (int)n;
    return true;
}

// The whole file, mapped read-only (the frames are read in place).
struct mapped_file {
    const uint8_t *data = nullptr;
    size_t size = 0;
    // Unmaps at scope exit. The object owns the mapping, so it is handed on by pointer and not
    // copied.
    ~mapped_file()
    {
        if (data && size)
            munmap(const_cast<uint8_t *>(data), size);
    }
};

bool map_file(const char *path, mapped_file *m)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat st;
    // Only a regular file has a size that can be mapped whole; pipes and devices are refused.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // mmap rejects a length of zero, so an empty file is left as null data with size 0, still
    // counts as read, and goes on to the parser.
    if (ok && st.st_size > 0) {
        void *p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
        ok = p != MAP_FAILED;
        if (ok) {
            m->data = static_cast<const uint8_t *>(p);
            m->size = (size_t)st.st_size;
        }
    }
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> pos;
    enc_options opt;
    for (int i = 1; i < argc; i++) {
        // An option given last, without its value, skips its own branch and ends in usage()
        // through the leading '-'.
        const bool has = i + 1 < argc;
        if (!strcmp(argv[i], "--bitrate") && has) {
            if (!int_arg(argv[++i], 1, 100000, &opt.bitrate_kbits))
                return usage();
        } else if (!strcmp(argv[i], "--qp") && has) {
            if (!int_arg(argv[++i], 0, 51, &opt.qp))
                return usage();
        } else if (!strcmp(argv[i], "--gop") && has) {
            if (!int_arg(argv[++i], 1, 100000, &opt.gop))
                return usage();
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
    // Must outlive the parsed stream, whose frames point into the mapping; declared first, it is
    // destroyed last.
    mapped_file raw;
    if (!map_file(pos[1], &raw)) {
        fprintf(stderr, "vidcodec-enc: %s: cannot read\n", pos[1]);
        return 1;
    }
    y4m_stream in;
    std::string err;
    if (!y4m_parse(raw.data, raw.size, &in, &err)) {
        fprintf(stderr, "vidcodec-enc: %s: %s\n", pos[1], err.c_str());
        return 1;
    }
    // Opened only once the input has parsed, because "wb" empties an existing file: a refused
    // input leaves the old output as it was.
    FILE *out = fopen(pos[2], "wb");
    if (!out) {
        fprintf(stderr, "vidcodec-enc: %s: cannot write\n", pos[2]);
        return 1;
    }
    const int rc = codec->encode(in, opt, out);
    // Buffered data may reach the disk only here, so a full disk can first show up in fclose. The
    // rc test avoids a second message after an encoder failure.
    if (fclose(out) != 0 && rc == 0) {
        fprintf(stderr, "vidcodec-enc: %s: write error\n", pos[2]);
        return 1;
    }
    return rc;
}
