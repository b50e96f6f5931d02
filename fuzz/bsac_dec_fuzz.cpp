// libFuzzer target: the AAC decoder in ER BSAC mode (create word 7) over
// arbitrary channel counts, rates, output modes and access units.
#include <stddef.h>
#include <stdint.h>

#include <audcodec/saacd.h>

#include "aac_fuzz_units.h"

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
    aac_fuzz_units(h, c.aacd.interleave, data, size);
    saacd_delete(h);
    return 0;
}
