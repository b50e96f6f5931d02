// libFuzzer target: the VP9 and HEVC thumbnail wrappers (the HEVC one
// over the library's HEVC decoder) on raw input. The first byte
// picks the wrapper, framing option and fit flags.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/sthmbc.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const uint8_t sel = data[0];
    std::vector<uint8_t> in(data + 1, data + size); // the HEVC wrapper rewrites length prefixes
    sthmb_bitb b{};
    b.addr = in.data();
    b.data_size = int64_t(in.size());
    std::vector<uint8_t> buf(96 * 64 * 2);
    simgp_img out{};
    out.fmt = SIMGP_FMT_YUV420;
    out.width[0] = 96;
    out.height[0] = 64;
    out.stride[0] = 96;
    out.plane[0] = buf.data();
    for (int p = 1; p < 3; ++p) {
        out.width[p] = 48;
        out.height[p] = 32;
        out.stride[p] = 48;
    }
    out.plane[1] = buf.data() + 96 * 64;
    out.plane[2] = out.plane[1] + 48 * 32;
    sthmbc_opt opt{(sel >> 4) & 1 ? 80 : 0, 0, (sel & 0x40) ? 0x4 : ((sel & 0x80) ? 0x6 : 0), 0};
    sthmbc_info info{};
    int32_t err;
    if (sel & 1) {
        void *h = svp9td_create(2, &err);
        if (!h) return 0;
        svp9td_decode(h, &b, &opt, &out, &info);
        svp9td_delete(h);
    } else {
        void *h = s265td_create((sel >> 1) % 3, &err);
        if (!h) return 0;
        s265td_decode(h, &b, &opt, &out, &info);
        s265td_delete(h);
    }
    return 0;
}
