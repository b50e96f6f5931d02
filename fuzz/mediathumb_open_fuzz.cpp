// libFuzzer target: libmediathumb opens the input from memory and
// extracts every video track and cover in several seek modes, sizes and
// colour formats.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/sthmb.h>

namespace {

void extract(sthmb_ctx *c, int track, int64_t time, uint32_t flags, int w, int h, int32_t fmt)
{
    std::vector<uint8_t> buf(size_t(w) * h * 4 + 64);
    simgp_img img{};
    img.fmt = fmt;
    img.width[0] = w;
    img.height[0] = h;
    img.plane[0] = buf.data();
    if (fmt == SIMGP_FMT_YUV420) {
        img.stride[0] = w;
        for (int p = 1; p < 3; ++p) {
            img.width[p] = w / 2;
            img.height[p] = h / 2;
            img.stride[p] = w / 2;
        }
        img.plane[1] = buf.data() + w * h;
        img.plane[2] = img.plane[1] + (w / 2) * (h / 2);
    } else {
        img.stride[0] = w * 2;
    }
    sthmb_req req{};
    req.track = track;
    req.time = time;
    req.flags = flags;
    int64_t found;
    sthmb_extract(c, &req, &img, &found);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    sthmb_bitb b{};
    b.addr = const_cast<uint8_t *>(data);
    b.data_size = int64_t(size);
    sthmb_info info;
    int32_t err;
    sthmb_ctx *c = sthmb_open_bitb(&b, &info, &err);
    if (!c) return 0;
    const int n = info.video_count + info.image_count;
    for (int t = 0; t < n && t < 8; ++t) {
        extract(c, t, 0, 0, 64, 48, SIMGP_FMT_YUV420);
        extract(c, t, -1, 0x4, 40, 40, SIMGP_FMT_YUV420);
        extract(c, t, info.duration / 2, 0x40000 | 0x6, 32, 64, SIMGP_FMT_YUV420);
        extract(c, t, 10000000, 0x20000 | 0x4000 | 0x80000000u, 48, 32, SIMGP_FMT_RGB565);
    }
    sthmb_close(c);
    return 0;
}
