// sornet_dec: decodes an Annex B HEVC stream with libsornet.
//   --headers      parsed SPS/PPS/slice headers as "name = value" lines
//   --output-poc   one "output_poc N" line per picture, in output order
//   --framemd5     ffmpeg framemd5 lines of the cropped pictures
//   --threads N    multiThreadMode 1 with N threads; --filter-mode M
//   --external     caller-registered picture buffers
//   --yuv FILE     the cropped pictures as raw 4:2:0
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "md5.h"
#include "sornet_driver.h"

static void usage()
{
    fprintf(stderr, "usage: sornet_dec [--decoder sornet] [--threads N] [--filter-mode M] [--external]\n"
                    "                  [--headers] [--output-poc] [--framemd5] [--yuv FILE] [--verbose] in.hevc\n");
    exit(2);
}

int main(int argc, char **argv)
{
    SrnRunOptions opt;
    bool headers = false, pocs = false, md5 = false, verbose = false;
    const char *path = nullptr;
    FILE *yuv = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--decoder" && i + 1 < argc) {
            if (strcmp(argv[++i], "sornet") != 0)
                usage();
        } else if (a == "--threads" && i + 1 < argc)
            opt.threads = atoi(argv[++i]);
        else if (a == "--filter-mode" && i + 1 < argc)
            opt.filterMode = atoi(argv[++i]);
        else if (a == "--external")
            opt.external = true;
        else if (a == "--headers")
            headers = true;
        else if (a == "--output-poc")
            pocs = true;
        else if (a == "--framemd5")
            md5 = true;
        else if (a == "--yuv" && i + 1 < argc) {
            yuv = fopen(argv[++i], "wb");
            if (!yuv) {
                perror(argv[i]);
                return 1;
            }
        } else if (a == "--verbose")
            verbose = true;
        else if (a[0] == '-' || path)
            usage();
        else
            path = argv[i];
    }
    if (!path)
        usage();
    FILE *f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return 1;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
        data.insert(data.end(), chunk, chunk + n);
    fclose(f);

    opt.collectHeaders = headers;
    int frame = 0;
    bool md5Header = false;
    SrnRunResult res = srnRunStream(data, opt, srnDefaultInitPar(verbose), [&](const RuxaH265PicBuf &p) {
        if (pocs)
            printf("output_poc %d\n", p.poc);
        if (yuv)
            for (int c = 0; c < 3; c++) {
                int cw = c ? p.cropWidth / 2 : p.cropWidth, ch = c ? p.cropHeight / 2 : p.cropHeight;
                int x0 = c ? p.cropX / 2 : p.cropX, y0 = c ? p.cropY / 2 : p.cropY;
                for (int y = 0; y < ch; y++)
                    fwrite(p.planes[c] + (size_t)(y0 + y) * p.strides[c] + x0, 1, (size_t)cw, yuv);
            }
        if (!md5)
            return;
        const int w = p.cropWidth, h = p.cropHeight;
        if (!md5Header) {
            printf("#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/25\n#media_type 0: video\n"
                   "#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: 1/1\n"
                   "#stream#, dts,        pts, duration,     size, hash\n",
                   w, h);
            md5Header = true;
        }
        Md5 m;
        for (int c = 0; c < 3; c++) {
            int cw = c ? w / 2 : w, ch = c ? h / 2 : h;
            int x0 = c ? p.cropX / 2 : p.cropX, y0 = c ? p.cropY / 2 : p.cropY;
            for (int y = 0; y < ch; y++)
                m.update(p.planes[c] + (size_t)(y0 + y) * p.strides[c] + x0, (size_t)cw);
        }
        printf("0, %10d, %10d,        1, %8d, %s\n", frame, frame, w * h * 3 / 2, m.hex().c_str());
        frame++;
    });
    if (yuv)
        fclose(yuv);
    if (headers)
        for (const auto &d : res.headers) {
            printf("== %s\n", d.kind.c_str());
            for (const auto &e : d.elements)
                printf("%s = %lld\n", e.first.c_str(), (long long)e.second);
        }
    if (res.initStatus != RUXA_STATUS_NOERR) {
        fprintf(stderr, "init failed: %d\n", res.initStatus);
        return 1;
    }
    int errors = 0;
    for (int s : res.statuses)
        if (s < 0 && s != RUXA_STATUS_PICTURE_READY && s != RUXA_STATUS_NO_NAL_ERR)
            errors++;
    if (errors)
        fprintf(stderr, "%d calls returned an error\n", errors);
    return res.stuck ? 1 : 0;
}
