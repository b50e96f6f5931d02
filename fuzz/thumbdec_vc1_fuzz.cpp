// The VC-1 thumbnail decoder over arbitrary bytes: the first byte says
// whether the output is fitted into an image (bit 1) and whether a
// second decode call follows on the same handle (bit 0); the rest is the
// input passed whole.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/svc1td.h>

#include "thumbdec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    const bool fit = data[0] & 2, twice = data[0] & 1;
    int32_t err = 0;
    void *h = svc1td_create(0, &err);
    if (!h) return 0;
    std::vector<uint8_t> block(data + 1, data + size);
    thumbdec_fuzz_image out;
    simgp_img &img = out.img;
    sthmbc_opt opt = {0, 0, fit ? 4 : 0, 0};
    sthmbc_info info;
    sthmb_bitb in = thumbdec_fuzz_input(block.data(), block.size());
    svc1td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
    if (twice) svc1td_decode(h, &in, &opt, fit ? &img : nullptr, &info);
    svc1td_delete(h);
    return 0;
}
