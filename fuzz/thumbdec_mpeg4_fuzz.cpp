// smp4vtd over arbitrary bytes: the first byte picks whether the output
// is fitted into an image; the rest is the frame block. Two decode
// calls share the handle, as split input would.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <mediathumb/smp4vtd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const int32_t option = 0;
    const bool fit = data[0] & 2;
    int32_t err = 0;
    void *h = smp4vtd_create(option, &err);
    if (!h) return 0;
    std::vector<uint8_t> block(data + 1, data + size);
    std::vector<uint8_t> pix(64 * 48 * 3 / 2);
    simgp_img img;
    std::memset(&img, 0, sizeof img);
    img.fmt = SIMGP_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        img.width[p] = p ? 32 : 64;
        img.height[p] = p ? 24 : 48;
        img.stride[p] = img.width[p];
        img.buf_height[p] = img.height[p];
    }
    img.plane[0] = pix.data();
    img.plane[1] = pix.data() + 64 * 48;
    img.plane[2] = img.plane[1] + 32 * 24;
    sthmbc_opt opt = {0, 0, fit ? 4 : 0, 0};
    sthmbc_info info;
    const size_t half = block.size() / 2;
    const size_t cut[2][2] = {{0, block.size()}, {half, block.size() - half}};
    for (const auto &c : cut) {
        if (!c[1]) continue;
        sthmb_bitb in;
        std::memset(&in, 0, sizeof in);
        in.addr = block.data() + c[0];
        in.data_size = int64_t(c[1]);
        smp4vtd_decode(h, &in, &opt, fit ? &img : nullptr, &info);
    }
    smp4vtd_delete(h);
    return 0;
}
