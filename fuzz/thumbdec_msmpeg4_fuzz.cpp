// The MS-MPEG4 version 3, WMV7 and WMV8 thumbnail decoders over
// arbitrary bytes: the first byte picks the decoder (bit 2 WMV8, else bit
// 0 WMV7) and whether the output is fitted into an image (bit 1); the rest
// is the frame block in input framing 3 (framing 4 for WMV8).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/smp43td.h>
#include <mediathumb/swmv7td.h>
#include <mediathumb/swmv8td.h>

#include "thumbdec_fuzz_common.h"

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
    thumbdec_fuzz_image out;
    simgp_img &img = out.img;
    sthmbc_opt opt = {0, 0, fit ? 4 : 0, 0};
    sthmbc_info info;
    sthmb_bitb in = thumbdec_fuzz_input(block.data(), block.size());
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
