// libFuzzer target: the FLAC decoder over arbitrary buffers, with every
// output variant, with and without a STREAMINFO run first.
#include <audcodec/flacdec.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Buffers sized as the header asks for a caller without STREAMINFO.
constexpr size_t kBuf = size_t(SFLACD_MAX_BLOCK) * SFLACD_MAX_CHANNELS * 4;

struct Buffers {
    std::vector<uint8_t> b[ACODEC_PCM_BUFS];
    Buffers()
    {
        for (auto &v : b)
            v.resize(kBuf);
    }
};

const uint8_t kStreamInfo[42] = {
    'f', 'L', 'a', 'C', 0x80, 0, 0, 34, 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0,
    0x0A, 0xC4, 0x42, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Buffers bufs;
    if (size < 1)
        return 0;
    sflac_init();
    // The last byte picks the options, so that seed files decode as they are.
    const uint8_t sel = data[size - 1];
    acodec_cdsc c{};
    c.flcd.interleave = sel & 1;
    c.flcd.out_channels = (sel >> 1) % 3;
    c.flcd.out_bytes = ((sel >> 3) & 1) ? 2 : 0;
    int err = 0;
    sflacd_ctx *h = sflacd_create(&c, &err);
    if (!h)
        return 0;
    acodec_pcm pcm{};
    for (int k = 0; k < ACODEC_PCM_BUFS; k++)
        pcm.buf[k] = bufs.b[k].data();
    acodec_stat st{};
    if (sel & 0x10) {
        acodec_bs si{kStreamInfo, 42, 42};
        sflacd_decode(h, &si, nullptr, &st);
    }
    const uint8_t *p = data;
    size_t left = size - 1;
    acodec_info info{};
    acodec_bs all{p, static_cast<int32_t>(left), static_cast<int32_t>(left)};
    sflacd_info(nullptr, &all, &info);
    for (int guard = 0; left > 0 && guard < 512; guard++) {
        acodec_bs in{p, static_cast<int32_t>(left), static_cast<int32_t>(left)};
        int r = sflacd_decode(h, &in, (sel & 0x60) == 0x60 ? nullptr : &pcm, &st);
        size_t step = static_cast<size_t>(st.consumed);
        if (r != 0 || st.consumed <= 0) {
            // As a caller would: skip past the sync the decoder tripped on.
            const void *ff = std::memchr(p, 0xFF, left);
            step = ff ? static_cast<size_t>(static_cast<const uint8_t *>(ff) - p) + 1 : left;
        }
        if (step > left)
            __builtin_trap();
        p += step;
        left -= step;
    }
    sflacd_delete(h);
    return 0;
}
