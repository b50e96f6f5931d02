/*
 * Cuts an Annex B stream at its start codes, feeds the decoder one unit per call, and returns one
 * MD5 per picture in the order the decoder hands them out.
 */
#include "s264d_decode_md5.h"

#include <md5.h>
#include <pic_writer.h>
#include <vidcodec/s264d.h>

std::vector<std::string> s264d_decode_md5(const std::vector<uint8_t> &data, int *refused, int thread_mode)
{
    std::vector<std::string> out;
    if (refused)
        *refused = 0;
    s264_init();
    vcodec_cdsc cdsc{};
    cdsc.h264d.annexb = 1;
    cdsc.h264d.thread_mode = thread_mode;
    int err = 0;
    s264d_ctx *h = s264d_create(&cdsc, &err);
    if (!h)
        return out;
    std::vector<size_t> starts;
    // Adding to i, not subtracting from size(), keeps inputs under three bytes from wrapping. With
    // 00 00 00 01 at offset 10 the match is at 11, so byte 10 ends the previous unit.
    for (size_t i = 0; i + 3 <= data.size(); i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i);
    auto take = [&](const simgp_img &img) {
        const std::string yuv = pic_yuv420p(img);
        out.push_back(md5_hex(reinterpret_cast<const uint8_t *>(yuv.data()), yuv.size()));
    };
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : data.size();
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(data.data() + a);
        bs.size = bs.bsize = static_cast<int32_t>(b - a);
        simgp_img img;
        vcodec_stat st{};
        const int rc = s264d_decode(h, &bs, &img, &st);
        // A refused unit is only counted; decoding goes on with the next.
        if (rc < 0 && refused)
            ++*refused;
        if (rc >= 0 && st.pic_out)
            take(img);
    }
    simgp_img img;
    vcodec_stat st{};
    // Drains the pictures still held once the input ends, so it must precede the delete.
    while (s264d_dpb_flush(h, &img, &st) == 0)
        take(img);
    s264d_delete(h);
    return out;
}
