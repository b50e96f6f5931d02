// srvxxtd over arbitrary bytes. A RealMedia file (".RMF", as the seeds
// are) goes through libvornff's parser: its first video track's
// configuration and first three frames make the block. Any other input
// is a selector byte (bit 0: an output image) and the block itself, a
// configuration unit and frames of any RealVideo version.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <mediathumb/srvxxtd.h>

#include "rv_file.h"
#include "thumbdec_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    std::vector<uint8_t> block;
    bool image = true;
    if (size >= 4 && !std::memcmp(data, ".RMF", 4)) {
        std::vector<uint8_t> file(data, data + size), cfg;
        std::vector<std::vector<uint8_t>> frames;
        if (!rvfile::units(file, &cfg, &frames, 3)) return 0;
        block = cfg;
        for (const auto &f : frames) block.insert(block.end(), f.begin(), f.end());
    } else {
        image = data[0] & 1;
        block.assign(data + 1, data + size);
    }
    int32_t err = 0;
    void *h = srvxxtd_create(2, &err);
    if (!h) return 0;
    thumbdec_fuzz_image out;
    simgp_img &img = out.img;
    sthmbc_opt opt = {0, 0, 4, 0};
    sthmbc_info info;
    sthmb_bitb in = thumbdec_fuzz_input(block.data(), block.size());
    srvxxtd_decode(h, &in, &opt, image ? &img : nullptr, &info);
    // A second call on the same handle: frames after the configuration.
    srvxxtd_decode(h, &in, &opt, image ? &img : nullptr, &info);
    srvxxtd_delete(h);
    return 0;
}
