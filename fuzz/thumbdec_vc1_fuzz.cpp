// The VC-1 thumbnail decoder over arbitrary bytes: the first byte says
// whether the output is fitted into an image (bit 1) and whether a
// second decode call follows on the same handle (bit 0); the rest is the
// input passed whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <mediathumb/svc1td.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const bool fit = data[0] & 2, twice = data[0] & 1;
    int32_t err = 0;
    void *h = svc1td_create(0, &err);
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
    svc1td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
    if (twice) svc1td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
    svc1td_delete(h);
    return 0;
}
