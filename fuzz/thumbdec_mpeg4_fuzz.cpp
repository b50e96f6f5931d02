// smp4vtd over arbitrary bytes: the first byte picks whether the output
// is fitted into an image; the rest is the frame block. Two decode
// calls share the handle, as split input would.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/smp4vtd.h>

#include "thumbdec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const int32_t option = 0;
    const bool fit = data[0] & 2;
    int32_t err = 0;
    void *h = smp4vtd_create(option, &err);
    if (!h) return 0;
    std::vector<uint8_t> block(data + 1, data + size);
    thumbdec_fuzz_image out;
    simgp_img &img = out.img;
    sthmbc_opt opt = {0, 0, fit ? 4 : 0, 0};
    sthmbc_info info;
    const size_t half = block.size() / 2;
    const size_t cut[2][2] = {{0, block.size()}, {half, block.size() - half}};
    for (const auto &c : cut) {
        if (!c[1]) continue;
        sthmb_bitb in = thumbdec_fuzz_input(block.data() + c[0], c[1]);
        smp4vtd_decode(h, &in, &opt, fit ? &img : nullptr, &info);
    }
    smp4vtd_delete(h);
    return 0;
}
