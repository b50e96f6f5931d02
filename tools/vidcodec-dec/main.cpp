// vidcodec-dec CODEC IN OUT [--threads N] [-v]
// Decodes a video stream with libvidcodec. CODEC is h263 (raw stream, or
// FLV for Sorenson Spark), mpeg4 (raw elementary stream), vp8 (IVF) or
// h264 (Annex B byte stream). OUT ending in ".framemd5" gets ffmpeg's
// framemd5 text of the pictures, ".yuv" the raw yuv420p pictures.
// --threads: vp8 up to 8 cores; h264 1, 3 or 4 (thread modes 0, 3 and 4);
// h263 and mpeg4 one thread only; a count the codec cannot run is refused.
// -v says on stderr how the stream is decoded (the H.264 thread mode).
// With --threads above 1 the output is written on a thread of its own.
// Exit status 0 on success; a refused or undecodable stream gives a
// one-line message on stderr and status 1; bad arguments status 2.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <vidcodec/svp8d.h>

#include "containers.h"
#include "decoders.h"
#include "pic_writer.h"

namespace {

// One decodable format: decodes the units into the writer (which it may
// give the stream's time base and aspect ratio before the first picture)
// and returns 0, or prints one line on stderr and returns 1.
using decode_fn = int (*)(const coded_stream &in, const dec_options &opt, PicWriter *out);

enum class framing { raw, ivf, flv_or_raw };

// VP8 over IVF: one frame per unit; --threads caps the decoder's cores.
int decode_vp8(const coded_stream &in, const dec_options &opt, PicWriter *out)
{
    svp8_init();
    if (opt.verbose)
        fprintf(stderr, "vidcodec-dec: vp8: up to %d core%s\n", opt.threads, opt.threads > 1 ? "s" : "");
    if (opt.threads > 1)
        svp8d_set_core_override(opt.threads);
    else
        svp8d_set_core_override(1);
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    int err = 0;
    svp8d_ctx *h = svp8d_create(&cd, &err);
    if (!h) {
        fprintf(stderr, "vidcodec-dec: vp8: create failed (%d)\n", err);
        return 1;
    }
    int rc = 0;
    for (size_t i = 0; i < in.units.size(); i++) {
        const coded_unit &u = in.units[i];
        if (u.size == 0 || u.size > 0x7fffffff)
            continue;
        vcodec_bs bs;
        memset(&bs, 0, sizeof bs);
        bs.addr = const_cast<uint8_t *>(u.data);
        bs.bsize = bs.size = (int32_t)u.size;
        simgp_img img;
        vcodec_stat st;
        const int r = svp8d_decode(h, &bs, &img, &st);
        if (r < 0) {
            fprintf(stderr, "vidcodec-dec: vp8: frame %zu: error %d\n", i, r);
            rc = 1;
            break;
        }
        if (st.pic_out && !out->write(img)) {
            fprintf(stderr, "vidcodec-dec: vp8: frame %zu: cannot write the picture\n", i);
            rc = 1;
            break;
        }
    }
    svp8d_delete(h);
    return rc;
}

struct codec_entry {
    const char *name;
    framing in;
    decode_fn decode;  // null: not built yet
    unsigned threads;  // bit n set: runs on n threads
    const char *threads_text;
};

// The decoders register here as they land.
const codec_entry kCodecs[] = {
    {"h263", framing::flv_or_raw, decode_h263, 1u << 1, "decodes on one thread only"},
    {"mpeg4", framing::raw, decode_mpeg4, 1u << 1, "decodes on one thread only"},
    {"vp8", framing::ivf, decode_vp8, 0x1feu, "runs on 1 to 8 cores"},
    {"h264", framing::raw, decode_h264, (1u << 1) | (1u << 3) | (1u << 4), "runs on 1, 3 or 4 threads"},
};

// Splits the input by its framing: IVF and FLV into their frames, a raw
// stream into one unit that the decoder walks by its start codes.
// The input's bytes: a regular file mapped (private: a decoder's writes stay
// its own), anything else read into memory.
struct input_bytes {
    std::vector<uint8_t> copy;
    void *map = nullptr;
    size_t map_size = 0;
    const uint8_t *data = nullptr;
    size_t size = 0;
    input_bytes() = default;
    input_bytes(const input_bytes &) = delete;
    input_bytes &operator=(const input_bytes &) = delete;
    ~input_bytes()
    {
        if (map)
            munmap(map, map_size);
    }
};

bool split_input(const input_bytes &in, framing f, coded_stream *s, std::string *err)
{
    if (f == framing::ivf)
        return ivf_split(in.data, in.size, s, err);
    if (f == framing::flv_or_raw && in.size >= 3 && !memcmp(in.data, "FLV", 3))
        return flv_split_sorenson(in.data, in.size, s, err);
    s->units.push_back({in.data, in.size});
    return true;
}

int usage()
{
    fprintf(stderr, "usage: vidcodec-dec CODEC IN OUT.framemd5|OUT.yuv [--threads N] [-v]\n  codecs:");
    for (const auto &c : kCodecs)
        fprintf(stderr, " %s", c.name);
    fprintf(stderr, "\n");
    return 2;
}

// Maps a regular file with a page of zeros after its end (readers that
// look a few bytes ahead stay in mapped memory); false when it cannot.
bool map_file(int fd, size_t size, input_bytes &out)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return false;
    const size_t total = (size / static_cast<size_t>(page) + 2) * static_cast<size_t>(page);
    void *area = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return false;
    if (mmap(area, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        munmap(area, total);
        return false;
    }
    out.map = area;
    out.map_size = total;
    out.data = static_cast<const uint8_t *>(area);
    out.size = size;
    return true;
}

bool read_file(const char *path, input_bytes &out)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    struct stat st;
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (regular && map_file(fileno(f), static_cast<size_t>(st.st_size), out)) {
        fclose(f);
        return true;
    }
    // Room for a regular file at once (no regrowth and copies).
    if (regular)
        out.copy.reserve(static_cast<size_t>(st.st_size));
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.copy.insert(out.copy.end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    out.data = out.copy.data();
    out.size = out.copy.size();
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
        } else if (!strcmp(argv[i], "-v")) {
            opt.verbose = true;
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
    if (!(codec->threads & (1u << opt.threads))) {
        fprintf(stderr, "vidcodec-dec: %s: --threads %d: the %s decoder %s\n", codec->name, opt.threads, codec->name,
                codec->threads_text);
        return 2;
    }
    const std::string out = pos[2];
    if (!ends_with(out, ".framemd5") && !ends_with(out, ".yuv")) {
        fprintf(stderr, "vidcodec-dec: %s: output must end in .framemd5 or .yuv\n", out.c_str());
        return 2;
    }
    input_bytes in;
    if (!read_file(pos[1], in)) {
        fprintf(stderr, "vidcodec-dec: %s: cannot read\n", pos[1]);
        return 1;
    }
    coded_stream units;
    std::string err;
    if (!split_input(in, codec->in, &units, &err)) {
        fprintf(stderr, "vidcodec-dec: %s: %s\n", pos[1], err.c_str());
        return 1;
    }
    if (!codec->decode) {
        fprintf(stderr, "vidcodec-dec: %s: the %s decoder is not in this build\n", pos[1], codec->name);
        return 1;
    }
    pic_stream_info info;
    if (units.rate_num > 0 && units.rate_den > 0)
        info.tb_num = units.rate_den, info.tb_den = units.rate_num;
    std::unique_ptr<PicWriter> writer(pic_writer_open(out, info));
    if (!writer) {
        fprintf(stderr, "vidcodec-dec: %s: cannot write\n", out.c_str());
        return 1;
    }
    // With threads to spare the pictures are written while the next ones
    // are decoded.
    if (opt.threads > 1)
        writer.reset(pic_writer_behind(writer.release()));
    const int rc = codec->decode(units, opt, writer.get());
    if (!writer->finish() && rc == 0) {
        fprintf(stderr, "vidcodec-dec: %s: write error\n", out.c_str());
        return 1;
    }
    return rc;
}
