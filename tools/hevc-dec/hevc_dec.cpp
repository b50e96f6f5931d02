// hevc-dec: decodes a raw Annex B HEVC file unit by unit and writes
// ffmpeg's framemd5 text; optionally the parsed header elements.
#include <mediathumb/aracd.h>
#include <workers/sxqk_mtal_pthread.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sornet_side.h"

namespace {

// Picks one of two decoders from the command line and writes the pictures it outputs. The sornet
// branch reads the whole input and hands it to hevc_dec_sornet; the thumb branch splits it into
// units, feeds them to an aracd context one at a time and pulls pictures as they come, then
// flushes and drains the rest. During decoding, trace_line receives the parsed elements, prints
// them on request and keeps the aspect ratio, which write_picture reads through a pointer when it
// prints the text header ahead of the first picture. The trace therefore has to be set before the
// first unit is decoded.
void usage()
{
    std::fprintf(stderr, "usage: hevc-dec --decoder thumb|sornet [--threads N] [--filter-mode M] "
                         "[--skip-flags F] [--check-hash] [--headers FILE] [--yuv FILE] IN.hevc OUT.framemd5\n"
                         "       hevc-dec --decoder thumb|sornet [options] --null IN.hevc  (decode only, for timing)\n");
}

// Sample aspect ratio as the first SPS's VUI gives it (H.265 Table E-1).
struct Sar {
    // These defaults print as 0/1 when the stream carries no aspect ratio. idc starts at -1 so
    // that a sar_width or sar_height counts only after an idc of 255 was seen.
    int idc = -1, w = 0, h = 1;
    bool fixed = false;
};

// Reached by trace_line through its opaque pointer. main keeps it alive until the decoder is
// deleted, and Output::sar points into it.
struct Trace {
    FILE *headers = nullptr;
    Sar sar;
};

void trace_line(void *opaque, const char *name, int64_t value)
{
    auto *t = static_cast<Trace *>(opaque);
    if (t->headers)
        std::fprintf(t->headers, "%s = %lld\n", name, static_cast<long long>(value));
    // Freezing stops only the ratio; the header dump above goes on for the later pictures.
    if (t->sar.fixed)
        return;
    // Indexed by aspect_ratio_idc, so idc 4 gives 16:11. An idc from 17 to 254 leaves the ratio as
    // it was, and 255 means that explicit width and height elements follow.
    static const int table[17][2] = {{0, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33},
                                     {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11},  {15, 11},
                                     {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
    std::string n = name;
    if (n == "aspect_ratio_idc") {
        t->sar.idc = static_cast<int>(value);
        if (value >= 0 && value <= 16) {
            t->sar.w = table[value][0];
            t->sar.h = table[value][1];
        }
    } else if (n == "sar_width" && t->sar.idc == 255) {
        t->sar.w = static_cast<int>(value);
    } else if (n == "sar_height" && t->sar.idc == 255) {
        t->sar.h = static_cast<int>(value);
    } else if (n == "slice_type") {
        t->sar.fixed = true; // the sequence of the first picture decides
    }
}

std::string md5_hex(const uint8_t d[16])
{
    // 32 hex digits and the terminator. Each snprintf writes two digits and a zero byte, which the
    // next round overwrites.
    char s[33];
    for (int i = 0; i < 16; i++)
        std::snprintf(s + 2 * i, 3, "%02x", d[i]);
    return s;
}

// Where pictures go, plus the running frame count. A null f turns off both text and hashing, a
// null yuv the raw planes; with both null write_picture returns at once.
struct Output {
    FILE *f = nullptr;
    FILE *yuv = nullptr; // raw cropped planes, when asked for
    const Sar *sar = nullptr;
    int frames = 0;
    int bits = 8;
    int colour = 0;
    bool header = false;
};

void write_picture(Output &o, const sxqk_imgb *img)
{
    if (!o.f && !o.yuv)
        return;
    int bytes = img->colour >= 60 ? 2 : 1;
    // Chroma width is half the luma width rounded up, so 5 gives 3. Colour values 12 and 61 keep
    // the full chroma height, others halve it the same way.
    int cw = (img->width + 1) / 2, ch = img->colour == 12 || img->colour == 61 ? img->height : (img->height + 1) / 2;
    // Written with the first picture because its size and the aspect ratio are known only then. A
    // stream without pictures leaves the file without a header.
    if (!o.header && o.f) {
        std::fprintf(o.f, "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/25\n"
                          "#media_type 0: video\n#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: %d/%d\n"
                          "#stream#, dts,        pts, duration,     size, hash\n",
                     img->width, img->height, o.sar ? o.sar->w : 0, o.sar ? o.sar->h : 1);
        o.header = true;
    }
    sxqk_md5_ctx c;
    sxqk_md5_init(&c);
    size_t size = 0;
    const bool hash = o.f != nullptr;
    for (int p = 0; p < 3; p++) {
        int w = p ? cw : img->width, h = p ? ch : img->height;
        int x0 = p ? img->crop_x / 2 : img->crop_x;
        // The vertical crop is halved only where the chroma plane is itself halved in height.
        int y0 = p ? (ch == img->height ? img->crop_y : img->crop_y / 2) : img->crop_y;
        auto *base = static_cast<const uint8_t *>(img->addr[p]);
        for (int y = 0; y < h; y++) {
            // The stride counts bytes while x0 counts samples, so only x0 is scaled. Hashing row
            // by row over the visible width keeps padding and cropped samples out of the checksum.
            const uint8_t *row = base + static_cast<ptrdiff_t>(y + y0) * img->stride[p] + x0 * bytes;
            if (hash)
                sxqk_md5_update(&c, row, static_cast<size_t>(w) * bytes);
            if (o.yuv)
                std::fwrite(row, 1, static_cast<size_t>(w) * bytes, o.yuv);
            size += static_cast<size_t>(w) * bytes;
        }
    }
    uint8_t d[16];
    sxqk_md5_finish(&c, d);
    // The frame number serves as both dts and pts with duration 1, in ticks of the 1/25 time base
    // given in the header.
    if (hash)
        std::fprintf(o.f, "0, %10d, %10d, %8d, %8zu, %s\n", o.frames, o.frames, 1, size, md5_hex(d).c_str());
    o.frames++;
}

// Splits an Annex B byte stream into units, each with its start code.
std::vector<std::pair<size_t, size_t>> split_units(const std::vector<uint8_t> &b)
{
    // a start code ends in a 1 after two zeros: the 1s are found with memchr
    std::vector<size_t> starts;
    const uint8_t *d = b.data();
    // Starting at 2 keeps d[j - 2] inside the buffer; an input shorter than three bytes yields no
    // units.
    for (size_t j = 2; j < b.size();) {
        const void *q = std::memchr(d + j, 1, b.size() - j);
        if (!q)
            break;
        j = static_cast<size_t>(static_cast<const uint8_t *>(q) - d);
        if (d[j - 1] == 0 && d[j - 2] == 0)
            starts.push_back(j - 2);
        j++;
    }
    std::vector<std::pair<size_t, size_t>> units;
    for (size_t k = 0; k < starts.size(); k++) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : b.size();
        // In 00 00 01 40 01 00 00 00 01 42 the starts are 0 and 6, and the zero at 5 is trimmed,
        // so the first unit is 5 bytes long. The + 3 keeps the start code itself whole. The last
        // unit keeps its trailing zeros.
        while (k + 1 < starts.size() && end > starts[k] + 3 && b[end - 1] == 0)
            end--; // trailing zero bytes belong to the next start code
        units.emplace_back(starts[k], end - starts[k]);
    }
    return units;
}

// The whole input of path ("-": stdin); a regular file in one read into a
// buffer of its size. False, with the reason on stderr, when it cannot be read.
bool read_all(const std::string &path, std::vector<uint8_t> &data)
{
    FILE *fi = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!fi) {
        std::perror(path.c_str());
        return false;
    }
    struct stat st;
    if (fstat(fileno(fi), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data.resize(static_cast<size_t>(st.st_size));
        // Shrinks to what was really read. The loop below then collects any remainder, and the
        // entire input when it is a pipe.
        data.resize(std::fread(data.data(), 1, data.size(), fi));
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), fi)) > 0)
        data.insert(data.end(), buf, buf + n);
    // The error state has to be taken before fclose ends the stream's life.
    const bool ok = !std::ferror(fi);
    if (!ok)
        std::perror(path.c_str());
    if (fi != stdin)
        std::fclose(fi);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    std::string decoder, headers, in, out, yuv;
    int threads = 1;
    bool check_hash = false, filter_mode = false, null_out = false;
    int filter_mode_value = 0;
    bool skip_flags = false;
    unsigned long skip_flags_value = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--decoder" && i + 1 < argc)
            decoder = argv[++i];
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--filter-mode" && i + 1 < argc) {
            filter_mode = true;
            filter_mode_value = std::atoi(argv[++i]);
        } else if (a == "--skip-flags" && i + 1 < argc) {
            skip_flags = true;
            skip_flags_value = std::strtoul(argv[++i], nullptr, 0);
        } else if (a == "--check-hash")
            check_hash = true;
        else if (a == "--null")
            null_out = true;
        else if (a == "--headers" && i + 1 < argc)
            headers = argv[++i];
        else if (a == "--yuv" && i + 1 < argc)
            yuv = argv[++i];
        else if (in.empty())
            in = a;
        else if (out.empty())
            out = a;
        else {
            usage();
            return 2;
        }
    }
    // The middle test makes OUT and --null exclusive: it fails when both are given and when both
    // are missing.
    if (decoder.empty() || in.empty() || out.empty() == !null_out || threads < 1) {
        usage();
        return 2;
    }
    if (decoder == "sornet") {
        std::vector<uint8_t> data;
        if (!read_all(in, data))
            return 1;
        FILE *fo = null_out ? nullptr : out == "-" ? stdout : std::fopen(out.c_str(), "w");
        FILE *fh = headers.empty() ? nullptr : headers == "-" ? stdout : std::fopen(headers.c_str(), "w");
        FILE *fy = yuv.empty() ? nullptr : std::fopen(yuv.c_str(), "wb");
        if ((!fo && !null_out) || (!headers.empty() && !fh) || (!yuv.empty() && !fy)) {
            std::perror("hevc-dec");
            return 1;
        }
        int rc = hevc_dec_sornet(data, fo, fh, fy, threads, filter_mode_value, check_hash,
                                 (uint32_t)skip_flags_value);
        // Buffered data may reach the disk only at close, so a failure here also makes the run
        // fail.
        if (fy && std::fclose(fy) != 0) {
            std::perror(yuv.c_str());
            rc = 1;
        }
        if (fh && fh != stdout)
            std::fclose(fh);
        if (fo && fo != stdout)
            std::fclose(fo);
        return rc;
    }
    if (decoder != "thumb" || filter_mode || skip_flags) {
        std::fprintf(stderr, "hevc-dec: only --decoder thumb without --filter-mode and --skip-flags is available\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (!read_all(in, data))
        return 1;
    Output o;
    o.f = null_out ? nullptr : out == "-" ? stdout : std::fopen(out.c_str(), "w");
    if (!yuv.empty() && !(o.yuv = std::fopen(yuv.c_str(), "wb"))) {
        std::perror(yuv.c_str());
        return 1;
    }
    FILE *fh = nullptr;
    if (!headers.empty())
        fh = headers == "-" ? stdout : std::fopen(headers.c_str(), "w");
    if ((!o.f && !null_out) || (!headers.empty() && !fh)) {
        std::perror("hevc-dec");
        return 1;
    }
    arac_init();
    sxqk_mtal table;
    aracd_cdsc cdsc{1, nullptr};
    // With one thread cdsc.mtal stays null. Otherwise it points at the local table, which outlives
    // the decoder.
    if (threads > 1) {
        sxqk_mtal_pthread_table(&table, threads);
        cdsc.mtal = &table;
    }
    int err = 0;
    aracd_ctx *h = aracd_create(&cdsc, &err);
    if (!h) {
        std::fprintf(stderr, "hevc-dec: create failed (%d)\n", err);
        return 1;
    }
    int one = 1, four = 4;
    if (check_hash)
        aracd_config(h, ARACD_CFG_CHECK_HASH, &one, &four);
    Trace trace;
    trace.headers = fh;
    o.sar = &trace.sar;
    aracd_set_trace(h, trace_line, &trace);
    int rc = 0;
    sxqk_bitb bitb{};
    // Writes and releases at most one picture and returns the decoder's result, so the caller can
    // loop on it. The release comes after the write because write_picture reads the planes in
    // place.
    auto pull = [&]() {
        sxqk_imgb *img = nullptr;
        int r = aracd_pull(h, &img);
        if (r == 0 && img) {
            write_picture(o, img);
            img->release(img);
        } else if (r < 0) {
            std::fprintf(stderr, "hevc-dec: pull failed (%d)\n", r);
            rc = 1;
        }
        return r;
    };
    // A unit that fails is reported and sets the exit code, but decoding goes on with the next
    // one.
    for (auto [off, len] : split_units(data)) {
        bitb.addr = data.data() + off;
        bitb.size = static_cast<int>(len);
        aracd_stat st{};
        int r = aracd_decode(h, &bitb, &st);
        if (r < 0) {
            size_t hdr = off + (data[off + 2] == 1 ? 3 : 4);
            // The type sits in bits 1 to 6 of the first header byte: 0x26 gives 19.
            int type = hdr < data.size() ? (data[hdr] >> 1) & 63 : -1;
            std::fprintf(stderr, "hevc-dec: unit at %zu (type %d): error %d\n", off, type, r);
            rc = 1;
        }
        if (st.pic_cnt >= 0)
            pull();
    }
    aracd_config(h, ARACD_CFG_FLUSH, &one, &four);
    // Any result other than 0 ends the drain; a negative one has been reported by pull.
    while (pull() == 0) {
    }
    aracd_delete(h);
    arac_deinit();
    if (fh && fh != stdout)
        std::fclose(fh);
    if (o.f && o.f != stdout)
        std::fclose(o.f);
    if (o.yuv)
        std::fclose(o.yuv);
    return rc;
}
