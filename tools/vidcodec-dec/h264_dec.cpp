// vidcodec-dec's H.264 entry: an Annex B byte stream is cut at its start
// codes and fed one NAL unit per call, then the picture buffer is
// drained. Refused units are skipped; a stream that gives no picture
// is reported as undecodable (naming the feature when it is one the
// decoder does not take).
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <vidcodec/s264d.h>

#include "decoders.h"

namespace {

int gcd(int a, int b) { return b ? gcd(b, a % b) : a; }

// Offsets of every 00 00 01 in data, in order. memchr finds the candidate
// 01 bytes (rare in coded data), each checked for the two zeros before it.
void find_start_codes(const uint8_t *data, size_t size, std::vector<size_t> &starts)
{
    if (size < 3)
        return;
    const uint8_t *p = data + 2, *end = data + size;
    while (p < end) {
        const auto *one = static_cast<const uint8_t *>(memchr(p, 1, static_cast<size_t>(end - p)));
        if (!one)
            break;
        if (one[-1] == 0 && one[-2] == 0)
            starts.push_back(static_cast<size_t>(one - 2 - data));
        p = one + 1;
    }
}

}  // namespace

int decode_h264(const coded_stream &in, const dec_options &opt, PicWriter *out)
{
    s264_init();
    vcodec_cdsc cdsc{};
    cdsc.h264d.annexb = 1;
    cdsc.h264d.conceal = 1;
    // --threads 3 and 4 are thread modes 3 and 4 (the caller's thread and
    // two or three workers); one thread is mode 0 (deblocking on).
    cdsc.h264d.thread_mode = opt.threads > 2 ? opt.threads : 0;
    int err = 0;
    s264d_ctx *h = s264d_create(&cdsc, &err);
    if (!h) {
        fprintf(stderr, "vidcodec-dec: h264: create failed (%d)\n", err);
        return 1;
    }
    if (opt.verbose) {
        int32_t n = 0;
        int size = 4;
        s264d_config(h, VCODEC_CFG_GET_THREADS, &n, &size);
        fprintf(stderr, "vidcodec-dec: h264: thread mode %d, %d thread%s\n", cdsc.h264d.thread_mode, n,
                n > 1 ? "s" : "");
    }
    int status = 0, pictures = 0, refused = 0, last_error = 0, unsupported = 0;
    std::string feature;
    auto take = [&](int rc, const simgp_img &img, const vcodec_stat &st) {
        if (rc == VCODEC_ERR_NOMEM || rc == VCODEC_ERR_ARG) {
            fprintf(stderr, "vidcodec-dec: h264: decode failed (%d)\n", rc);
            status = 1;
            return;
        }
        if (rc < 0) {
            refused++;
            last_error = rc;
        }
        if (rc == VCODEC_ERR_UNSUPPORTED) {
            unsupported++;
            if (const char *f = s264d_refused_feature(h))
                feature = f;
        }
        if (rc < 0 || !st.pic_out)
            return;
        if (pictures == 0) {
            // The sample aspect ratio of the VUI, as ffmpeg gives it.
            int32_t sar = 0;
            int size = 4;
            s264d_config(h, VCODEC_CFG_GET_SAR, &sar, &size);
            int num = (int)((uint32_t)sar >> 16), den = (int)(sar & 0xffff);
            if (num && den) {
                const int g = gcd(num, den);
                out->set_sar(num / g, den / g);
            }
        }
        pictures++;
        if (!out->write(img)) {
            fprintf(stderr, "vidcodec-dec: h264: cannot write the picture\n");
            status = 1;
        }
    };
    for (const auto &u : in.units) {
        std::vector<size_t> starts;
        find_start_codes(u.data, u.size, starts);
        for (size_t k = 0; k < starts.size() && !status; k++) {
            const size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : u.size;
            vcodec_bs bs{};
            bs.addr = const_cast<uint8_t *>(u.data + a);
            bs.size = bs.bsize = (int32_t)(b - a);
            simgp_img img;
            vcodec_stat st{};
            take(s264d_decode(h, &bs, &img, &st), img, st);
        }
    }
    simgp_img img;
    vcodec_stat st{};
    while (!status && s264d_dpb_flush(h, &img, &st) == 0)
        take(0, img, st);
    s264d_delete(h);
    if (!status && pictures == 0) {
        if (unsupported)
            fprintf(stderr, "vidcodec-dec: h264: unsupported stream: %s (%d units refused)\n",
                    feature.empty() ? "unknown feature" : feature.c_str(), refused);
        else
            fprintf(stderr, "vidcodec-dec: h264: no picture decoded (%d units refused, last error %d)\n", refused,
                    last_error);
        status = 1;
    } else if (!status && unsupported) {
        fprintf(stderr, "vidcodec-dec: h264: %d units refused as unsupported: %s\n", unsupported,
                feature.empty() ? "unknown feature" : feature.c_str());
    }
    return status;
}
