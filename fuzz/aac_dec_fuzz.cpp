// libFuzzer target: AAC decoder create + decode (+ info, reset) over
// arbitrary create words, configurations and access units.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <audcodec/saacd.h>

#include "aac_fuzz_units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000, 7350, 0, 1, 200000};
    if (size < 3)
        return 0;
    saac_init();
    acodec_cdsc c{};
    c.aacd.interleave = data[0] & 1;
    c.aacd.chmode = (data[0] >> 1) & 3;
    c.aacd.format = (data[0] >> 3) & 3;
    c.aacd.sbr_mode = (data[0] >> 5) & 3;
    c.aacd.rate = kRates[data[1] & 15];
    c.aacd.chcfg = data[1] >> 4;
    const bool asc = data[2] & 1;
    data += 3;
    size -= 3;
    int err = 0;
    saacd_ctx *h = saacd_create(&c, &err);
    if (!h)
        return 0;
    if (asc && size >= 2) {
        const int n = data[0] % 8;
        if (size_t(n) + 1 <= size) {
            saacd_decode_asi(h, data + 1, n);
            data += n + 1;
            size -= size_t(n) + 1;
        }
    }
    aac_fuzz_units(h, c.aacd.interleave, data, size);
    saacd_delete(h);
    return 0;
}
