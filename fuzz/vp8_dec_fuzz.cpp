// The VP8 decoder over arbitrary bytes: an IVF file is decoded frame by
// frame (one core, then two), anything else as one frame. Key frames
// above 640x640 are skipped to keep the runs fast (the size limit itself
// is the refusal tests' business).
#include <stdint.h>
#include <string.h>

#include <string>

#include <vidcodec/svp8d.h>

#include "containers.h"

namespace {

void run(const coded_stream &s, int cores)
{
    svp8d_set_core_override(cores);
    vcodec_cdsc cd;
    memset(&cd, 0, sizeof cd);
    int e;
    svp8d_ctx *h = svp8d_create(&cd, &e);
    if (!h)
        return;
    for (const auto &u : s.units) {
        if (u.size >= 10 && !(u.data[0] & 1) &&
            ((u.data[6] | u.data[7] << 8) & 0x3fff) * ((u.data[8] | u.data[9] << 8) & 0x3fff) > 640 * 640)
            continue;
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(u.data);
        bs.size = bs.bsize = (int32_t)u.size;
        simgp_img img;
        vcodec_stat st;
        if (svp8d_decode(h, &bs, &img, &st) == 0 && st.pic_out) {
            // touch the picture's corners
            volatile uint8_t sink = img.plane[0][0];
            sink = img.plane[2][(st.height + 1) / 2 - 1 > 0 ? ((st.height + 1) / 2 - 1) * img.stride[2] : 0];
            (void)sink;
        }
    }
    svp8d_delete(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    svp8_init();
    coded_stream s;
    std::string err;
    if (!ivf_split(data, size, &s, &err)) {
        s.units.clear();
        if (size > 0 && size < (1u << 24))
            s.units.push_back({data, size});
    }
    if (s.units.size() > 64)
        s.units.resize(64);
    run(s, 1);
    run(s, 2);
    return 0;
}
