// libFuzzer target: the PCM-family decoders (every type, channel layout and
// output mapping) over arbitrary data.
#include <audcodec/pcmdec.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    sxpcm_init();
    acodec_cdsc c{};
    c.pcmd.type = 1 + data[0] % 8;
    c.pcmd.channels = 1 + (data[1] & 1);
    c.pcmd.interleave = (data[1] >> 1) & 1;
    c.pcmd.out_channels = (data[1] >> 2) % 3;
    c.pcmd.block_size = (data[2] | (data[3] << 8)) & 0x1FFF;
    int err = 0;
    sxpcmd_ctx *h = sxpcmd_create(&c, &err);
    if (!h)
        return 0;
    const uint8_t *p = data + 4;
    size_t left = size - 4;
    // Every type gives at most four samples per byte, per channel.
    std::vector<int16_t> out[3];
    for (auto &o : out)
        o.assign(8 * left + 16, 0);
    acodec_pcm pcm{};
    for (int k = 0; k < 3; k++)
        pcm.buf[k] = out[k].data();
    const size_t unit = 1 + (data[2] % 200);
    while (left > 0) {
        size_t n = left < unit ? left : unit;
        if (c.pcmd.type >= SXPCM_TYPE_ADPCM_IMA)
            n = left;
        acodec_bs in{p, static_cast<int32_t>(n), static_cast<int32_t>(n)};
        int used = 0;
        int r = sxpcmd_decode(h, &in, &pcm, &used);
        size_t step = (r == 0 && used > 0) ? static_cast<size_t>(used) : n;
        if (step > left)
            __builtin_trap();
        p += step;
        left -= step;
    }
    sxpcmd_reset(h);
    sxpcmd_delete(h);
    return 0;
}
