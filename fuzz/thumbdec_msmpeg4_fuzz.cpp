// The MS-MPEG4 version 3, WMV7 and WMV8 thumbnail decoders over
// arbitrary bytes: the first byte picks the decoder (bit 2 WMV8, else bit
// 0 WMV7) and whether the output is fitted into an image (bit 1); the rest
// is the frame block in input framing 3 (framing 4 for WMV8).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <mediathumb/smp43td.h>
#include <mediathumb/swmv7td.h>
#include <mediathumb/swmv8td.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const bool wmv8 = data[0] & 4;
    const bool wmv7 = !wmv8 && (data[0] & 1);
    const bool fit = data[0] & 2;
    int32_t err = 0;
    void *h = wmv8 ? swmv8td_create(4, &err) : wmv7 ? swmv7td_create(3, &err) : smp43td_create(3, &err);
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
    sthmb_bitb in;
    std::memset(&in, 0, sizeof in);
    in.addr = block.data();
    in.data_size = int64_t(block.size());
    if (wmv8) {
        swmv8td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
        swmv8td_delete(h);
    } else if (wmv7) {
        swmv7td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
        swmv7td_delete(h);
    } else {
        smp43td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
        smp43td_delete(h);
    }
    return 0;
}
