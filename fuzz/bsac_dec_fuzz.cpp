// libFuzzer target: the AAC decoder in ER BSAC mode (create word 7) over
// arbitrary channel counts, rates, output modes and access units.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <audcodec/saacd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000, 7350, 0, 1, 200000};
    if (size < 2)
        return 0;
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = data[0] & 1;
    c.aacd.chmode = (data[0] >> 1) & 3;
    c.aacd.format = (data[0] >> 3) & 3;
    c.aacd.chcfg = data[0] >> 5;
    c.aacd.rate = kRates[data[1] & 15];
    c.aacd.sbr_mode = (data[1] >> 4) & 3;
    c.aacd.bsac = 1;
    data += 2;
    size -= 2;
    int err = 0;
    saacd_ctx *h = saacd_create(&c, &err);
    if (!h)
        return 0;
    static std::vector<uint8_t> out(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS * 4);
    static std::vector<uint8_t> planes[8];
    for (auto &p : planes)
        p.resize(SAACD_MAX_FRAME * 4);
    acodec_stat st{};
    int units = 0;
    // units: 2-byte big-endian length, then the bytes (copied, so reads past
    // a unit's end are caught)
    while (size >= 2 && units < 64) {
        size_t n = size_t(data[0]) << 8 | data[1];
        data += 2;
        size -= 2;
        if (n > size)
            n = size;
        std::vector<uint8_t> unit(data, data + n);
        acodec_bs bs{unit.data(), int32_t(n), int32_t(n)};
        acodec_pcm pcm{};
        for (int k = 0; k < 8; k++)
            pcm.buf[k] = c.aacd.interleave ? (k ? nullptr : out.data()) : planes[k].data();
        if (units == 1) {
            acodec_info info;
            saacd_info(h, &bs, &info);
        }
        saacd_decode(h, &bs, &pcm, &st);
        if (units == 5)
            saacd_reset(h);
        data += n;
        size -= n;
        units++;
    }
    saacd_delete(h);
    return 0;
}
