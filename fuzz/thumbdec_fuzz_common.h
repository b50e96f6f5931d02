// Shared pieces of the thumbnail decoder fuzzers: a 64x48 yuv420 output
// image and an input descriptor over a block of bytes.
#ifndef FUZZ_THUMBDEC_FUZZ_COMMON_H
#define FUZZ_THUMBDEC_FUZZ_COMMON_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <mediathumb/sthmbc.h>

namespace {

// The image a fitted decode writes into: 64x48 luma, 32x24 chroma planes
// packed in one buffer.
struct thumbdec_fuzz_image {
    std::vector<uint8_t> pix;
    simgp_img img;

    thumbdec_fuzz_image() : pix(64 * 48 * 3 / 2)
    {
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
    }
    thumbdec_fuzz_image(const thumbdec_fuzz_image &) = delete;
    thumbdec_fuzz_image &operator=(const thumbdec_fuzz_image &) = delete;
};

// An input descriptor over n bytes at p, every other field zero.
sthmb_bitb thumbdec_fuzz_input(uint8_t *p, size_t n)
{
    sthmb_bitb in;
    std::memset(&in, 0, sizeof in);
    in.addr = p;
    in.data_size = int64_t(n);
    return in;
}

}  // namespace

#endif
