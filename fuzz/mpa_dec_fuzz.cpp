// libFuzzer target of the MPEG audio decoder: the first byte picks the
// output options, the rest is a stream cut into frames at every header
// (a frame runs to the header's length or to the end of the data).
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <audcodec/mpadec.h>

namespace {

int header_length(const uint8_t *p)
{
    static const short br[2][3][16] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    const int ver = (p[1] >> 3) & 3, lay = 4 - ((p[1] >> 1) & 3), sfi = (p[2] >> 2) & 3;
    if (lay == 4 || sfi == 3 || ver == 1)
        return 0;
    const int rate = (sfi == 0 ? 44100 : sfi == 1 ? 48000 : 32000) >> (ver == 3 ? 0 : ver == 2 ? 1 : 2);
    const int kbps = br[ver == 3 ? 0 : 1][lay - 1][p[2] >> 4];
    const int pad = (p[2] >> 1) & 1;
    if (!kbps)
        return 4;
    if (lay == 1)
        return (12 * kbps * 1000 / rate + pad) * 4;
    return (lay == 3 && ver != 3 ? 72 : 144) * kbps * 1000 / rate + pad;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    smp123_init();
    acodec_cdsc c{};
    c.word[0] = data[0] & 1;
    c.word[1] = (data[0] >> 1) & 3;
    c.word[2] = (data[0] >> 3) & 1;
    if (c.word[1] == 3)
        c.word[1] = 0;
    int err = 0;
    smp123d *h = smp123d_create(&c, &err);
    if (!h)
        return 0;
    std::vector<int16_t> out[3];
    for (auto &o : out)
        o.assign(2 * 1152, 0);
    size_t i = 1;
    int resets = 0;
    while (i + 4 <= size) {
        const int n = header_length(data + i);
        if (!n) {
            i++;
            continue;
        }
        const size_t len = (size_t)n < size - i ? (size_t)n : size - i;
        acodec_bs bs{data + i, (int32_t)len, (int32_t)len};
        acodec_pcm pcm{};
        for (int k = 0; k < 3; k++)
            pcm.buf[k] = out[k].data();
        acodec_stat st{};
        smp123d_decode(h, &bs, &pcm, &st);
        i += len;
        if ((data[i - 1] & 0x3F) == 0x3F && resets++ < 4)
            smp123d_reset(h);
    }
    smp123d_delete(h);
    return 0;
}
