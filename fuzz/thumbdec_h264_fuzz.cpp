// The H.264 thumbnail decoder on arbitrary input: a selector byte picks
// the input framing (0 start codes, 1 and 2 length prefixes) and whether
// the picture is fitted into an image; then one decode.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <mediathumb/s264td.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const int option = data[0] % 3;
    const bool fit = data[0] & 4;
    std::vector<uint8_t> buf(data + 1, data + size);
    int32_t err = 0;
    void *h = s264td_create(option, &err);
    if (!h) return 0;
    sthmb_bitb in;
    memset(&in, 0, sizeof in);
    in.addr = buf.data();
    in.data_size = int64_t(buf.size());
    in.buf_size = int32_t(buf.size());
    in.mt = 104;
    std::vector<uint8_t> pix(64 * 48 * 3 / 2);
    simgp_img img;
    memset(&img, 0, sizeof img);
    img.fmt = SIMGP_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        img.width[p] = p ? 32 : 64;
        img.height[p] = p ? 24 : 48;
        img.stride[p] = img.width[p];
        img.buf_height[p] = img.height[p];
        img.plane[p] = pix.data() + (p ? 64 * 48 + (p - 1) * 32 * 24 : 0);
    }
    sthmbc_opt opt = {64, 48, 2, 0};
    sthmbc_info info;
    memset(&info, 0, sizeof info);
    s264td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
    s264td_delete(h);
    return 0;
}
