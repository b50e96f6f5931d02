// thumbdec-dec CODEC IN OUT --size WxH
// Decodes the first picture of IN through the decoder front (the media
// type and input framing the engine uses) into a W x H yuv420p image
// (chroma (W+1)/2 x (H+1)/2), with sthmbc_opt {W, H, 2, 0}, and prints
// "info DW DH FLAG OW OH OX OY". OUT ending in ".framemd5" gets ffmpeg's
// framemd5 text of the image, any other OUT the raw image. A failure
// prints "error CODE" on stderr and exits 1; bad arguments exit 2.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <mediathumb/sthmbc.h>

#include "inputs.h"
#include "pic_writer.h"

namespace {

struct codec_entry {
    const char *name;
    bool (*prepare)(const std::vector<uint8_t> &file, thumbdec_input *in);
};

const codec_entry kCodecs[] = {
    {"h263", h263_input},
    {"vp8", vp8_input},
    {"h264", h264_input},
    {"mpeg4", mpeg4_input},
    {"msmpeg4v3", msmpeg4v3_input},
    {"wmv1", wmv1_input},
    {"wmv2", wmv2_input},
    {"vc1", vc1_input},
    {"rv", rv_input},
};

int usage()
{
    fprintf(stderr, "usage: thumbdec-dec CODEC IN OUT.framemd5|OUT.yuv --size WxH\n  codecs:");
    for (const auto &c : kCodecs) fprintf(stderr, " %s", c.name);
    fprintf(stderr, "\n");
    return 2;
}

bool read_file(const char *path, std::vector<uint8_t> &out)
{
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool ends_with(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<const char *> pos;
    long w = 0, h = 0;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--size") && i + 1 < argc) {
            char *end;
            w = strtol(argv[++i], &end, 10);
            if (*end != 'x') return usage();
            h = strtol(end + 1, &end, 10);
            if (*end || w < 1 || h < 1 || w > 16384 || h > 16384) return usage();
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return usage();
        } else {
            pos.push_back(argv[i]);
        }
    }
    if (pos.size() != 3 || w == 0) return usage();
    const codec_entry *codec = nullptr;
    for (const auto &c : kCodecs)
        if (!strcmp(c.name, pos[0])) codec = &c;
    if (!codec) return usage();
    std::vector<uint8_t> file;
    if (!read_file(pos[1], file)) {
        fprintf(stderr, "thumbdec-dec: %s: cannot read\n", pos[1]);
        return 1;
    }
    thumbdec_input in;
    if (!codec->prepare(file, &in)) {
        fprintf(stderr, "thumbdec-dec: %s: not a %s stream\n", pos[1], codec->name);
        return 1;
    }

    const int32_t W = int32_t(w), H = int32_t(h), cw = (W + 1) / 2, ch = (H + 1) / 2;
    std::vector<uint8_t> pix(size_t(W) * H + 2 * size_t(cw) * ch, 0);
    simgp_img img;
    memset(&img, 0, sizeof img);
    img.fmt = SIMGP_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        img.width[p] = p ? cw : W;
        img.height[p] = p ? ch : H;
        img.stride[p] = img.width[p];
        img.buf_height[p] = img.height[p];
        img.plane[p] = pix.data() + (p ? size_t(W) * H + size_t(p - 1) * cw * ch : 0);
    }

    int32_t err = 0;
    sthmbcd_ctx *front = sthmbcd_create(in.mt, in.option, &err);
    if (!front) {
        fprintf(stderr, "error %d\n", err);
        return 1;
    }
    sthmb_bitb bitb;
    memset(&bitb, 0, sizeof bitb);
    bitb.addr = in.block.data();
    bitb.data_size = int64_t(in.block.size());
    bitb.buf_size = int32_t(bitb.data_size);
    bitb.mt = in.mt;
    sthmbc_opt opt = {W, H, 2, 0};
    sthmbc_info info;
    memset(&info, 0, sizeof info);
    const int32_t rc = sthmbcd_decode(front, &bitb, &opt, &img, &info);
    sthmbcd_delete(front);
    if (rc != 0) {
        fprintf(stderr, "error %d\n", rc);
        return 1;
    }
    printf("info %d %d %d %d %d %d %d\n", info.decoded_width, info.decoded_height, info.picture, info.out_width,
           info.out_height, info.out_x, info.out_y);

    const std::string out = pos[2];
    if (ends_with(out, ".framemd5")) {
        pic_stream_info si;
        si.tb_num = si.tb_den = 1;
        std::unique_ptr<PicWriter> wr(pic_writer_open(out, si));
        if (!wr || !wr->write(img) || !wr->finish()) {
            fprintf(stderr, "thumbdec-dec: %s: cannot write\n", out.c_str());
            return 1;
        }
        return 0;
    }
    FILE *f = fopen(out.c_str(), "wb");
    if (!f || fwrite(pix.data(), 1, pix.size(), f) != pix.size() || fclose(f) != 0) {
        fprintf(stderr, "thumbdec-dec: %s: cannot write\n", out.c_str());
        return 1;
    }
    return 0;
}
