// hevc-dec --decoder sornet: libsornet over the whole stream, ffmpeg's
// framemd5 text (and the raw cropped pictures with --yuv), the header
// elements with "output_poc = N" for each picture where it was output,
// and with --check-hash every picture against the stream's decoded
// picture hash SEI (the library itself ignores SEI).
#include "sornet_side.h"

#include <cstdio>
#include <string>

#include "md5.h"
#include "sei_hash.h"
#include "sornet_driver.h"

int hevc_dec_sornet(const std::vector<uint8_t> &data, FILE *out, FILE *headers, FILE *yuv, int threads,
                    int filterMode, bool checkHash, uint32_t skipFlags)
{
    SrnRunOptions opt;
    opt.threads = threads;
    opt.filterMode = filterMode;
    opt.skipFlags = skipFlags;
    opt.collectHeaders = headers != nullptr;
    const std::vector<SrnPictureHash> sei = checkHash ? srnReadPictureHashes(data) : std::vector<SrnPictureHash>{};
    int frames = 0, hashed = 0, mismatches = 0;
    std::vector<SrnPictureHash> outHash;
    std::vector<int32_t> outPoc;
    bool header = false;
    // Sample aspect ratio of the first SPS's VUI, when the dump has it.
    int sarW = 0, sarH = 1;
    SrnRunResult res = srnRunStream(data, opt, srnDefaultInitPar(false), [&](const RuxaH265PicBuf &p) {
        if (!out && !yuv && !checkHash) {
            frames++;
            return;
        }
        if (!header && out) {
            std::fprintf(out, "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/25\n"
                              "#media_type 0: video\n#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: %d/%d\n"
                              "#stream#, dts,        pts, duration,     size, hash\n",
                         p.cropWidth, p.cropHeight, sarW, sarH);
            header = true;
        }
        Md5 m;
        size_t size = 0;
        for (int c = 0; c < 3; c++) {
            const int w = c ? (p.cropWidth + 1) / 2 : p.cropWidth, h = c ? (p.cropHeight + 1) / 2 : p.cropHeight;
            const int x0 = c ? p.cropX / 2 : p.cropX, y0 = c ? p.cropY / 2 : p.cropY;
            for (int y = 0; y < h; y++) {
                const uint8_t *row = p.planes[c] + (size_t)(y0 + y) * p.strides[c] + x0;
                if (out)
                    m.update(row, (size_t)w);
                if (yuv)
                    std::fwrite(row, 1, (size_t)w, yuv);
            }
            size += (size_t)w * h;
        }
        if (out)
            std::fprintf(out, "0, %10d, %10d, %8d, %8zu, %s\n", frames, frames, 1, size, m.hex().c_str());
        if (checkHash && !sei.empty()) {
            outHash.push_back(srnHashPicture(p, sei[0].type));
            outPoc.push_back(p.poc);
        }
        frames++;
    });
    // The n-th hash SEI belongs to the n-th picture in decoding order; an
    // output picture is the earliest not yet matched one with its POC.
    std::vector<bool> used(res.decodePoc.size(), false);
    for (size_t k = 0; k < outHash.size(); k++) {
        size_t i = 0;
        while (i < res.decodePoc.size() && (used[i] || res.decodePoc[i] != outPoc[k]))
            i++;
        if (i >= res.decodePoc.size() || i >= sei.size())
            continue;
        used[i] = true;
        hashed++;
        for (int c = 0; c < 3; c++)
            if (outHash[k].plane[c] != sei[i].plane[c]) {
                std::fprintf(stderr, "hevc-dec: picture %d (POC %d) plane %d: hash %s, SEI %s\n", (int)k,
                             (int)outPoc[k], c, outHash[k].plane[c].c_str(), sei[i].plane[c].c_str());
                mismatches++;
            }
    }
    if (headers) {
        // Each picture's output_poc line where it was output, after the
        // headers of the units decoded before it.
        size_t k = 0;
        auto outputs_upto = [&](size_t dumps) {
            for (; k < res.outputPoc.size() && res.outputAfter[k] <= dumps; k++)
                std::fprintf(headers, "output_poc = %d\n", (int)res.outputPoc[k]);
        };
        for (size_t i = 0; i < res.headers.size(); i++) {
            outputs_upto(i);
            const auto &d = res.headers[i];
            std::fprintf(headers, "== %s\n", d.kind.c_str());
            for (const auto &e : d.elements)
                std::fprintf(headers, "%s = %lld\n", e.first.c_str(), (long long)e.second);
        }
        outputs_upto(SIZE_MAX);
    }
    int rc = 0;
    if (res.initStatus != RUXA_STATUS_NOERR || res.stuck) {
        std::fprintf(stderr, "hevc-dec: sornet failed (%d%s)\n", res.initStatus, res.stuck ? ", stuck" : "");
        rc = 1;
    }
    for (int s : res.statuses)
        if (s < 0 && s != RUXA_STATUS_PICTURE_READY && s != RUXA_STATUS_NO_NAL_ERR) {
            std::fprintf(stderr, "hevc-dec: sornet error %d\n", s);
            rc = 1;
        }
    if (checkHash) {
        std::fprintf(stderr, "hevc-dec: %d of %d pictures hashed, %d mismatches\n", hashed, frames, mismatches);
        if (mismatches || hashed < frames)
            rc = 1;
    }
    return rc;
}
