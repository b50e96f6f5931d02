// The AAC fuzz targets' unit loop: 2-byte big-endian length, then the bytes
// (copied, so reads past a unit's end are caught); info on the second unit,
// a reset after the sixth.
#ifndef FUZZ_AAC_FUZZ_UNITS_H
#define FUZZ_AAC_FUZZ_UNITS_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <audcodec/saacd.h>

inline void aac_fuzz_units(saacd_ctx *h, bool interleave, const uint8_t *data, size_t size)
{
    static std::vector<uint8_t> out(SAACD_MAX_FRAME * SAACD_MAX_CHANNELS * 4);
    static std::vector<uint8_t> planes[8];
    for (auto &p : planes)
        p.resize(SAACD_MAX_FRAME * 4);
    acodec_stat st{};
    int units = 0;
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
            pcm.buf[k] = interleave ? (k ? nullptr : out.data()) : planes[k].data();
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
}

#endif
