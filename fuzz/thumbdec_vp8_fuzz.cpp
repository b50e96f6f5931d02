// The VP8 thumbnail decoder over arbitrary bytes: the input as frame
// records (an IVF file's 32-byte header skipped when it has one), one
// decode into a small picture and one into the coded size. Key frames
// above 1024x1024 are skipped to keep the runs fast.
#include <stdint.h>
#include <string.h>

#include <vector>

#include <mediathumb/sthmbc.h>
#include <mediathumb/svp8td.h>

namespace {

void decode(const uint8_t *data, size_t size, int w, int h)
{
    int32_t err = 0;
    void *dec = svp8td_create(2, &err);
    if (!dec) return;
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> px(size_t(w) * h + 2 * size_t(cw) * ch);
    simgp_img img;
    memset(&img, 0, sizeof img);
    img.fmt = SIMGP_FMT_YUV420;
    for (int p = 0; p < 3; ++p) {
        img.width[p] = img.stride[p] = p ? cw : w;
        img.height[p] = img.buf_height[p] = p ? ch : h;
    }
    img.plane[0] = px.data();
    img.plane[1] = px.data() + size_t(w) * h;
    img.plane[2] = img.plane[1] + size_t(cw) * ch;
    std::vector<uint8_t> in(data, data + size); // exact end for ASan
    sthmb_bitb b{};
    b.addr = in.data();
    b.data_size = int64_t(in.size());
    sthmbc_opt opt = {w, h, 2, 0};
    sthmbc_info info{};
    svp8td_decode(dec, &b, &opt, &img, &info);
    svp8td_delete(dec);
}

bool too_big(const uint8_t *data, size_t size)
{
    // every key-frame record's coded size
    size_t i = 0;
    while (i + 12 + 10 <= size) {
        const uint32_t n = data[i] | data[i + 1] << 8 | data[i + 2] << 16 | uint32_t(data[i + 3]) << 24;
        const uint8_t *f = data + i + 12;
        if (!(f[0] & 1)) {
            const int w = (f[6] | f[7] << 8) & 0x3fff, h = (f[8] | f[9] << 8) & 0x3fff;
            if (int64_t(w) * h > 1024 * 1024) return true;
        }
        if (n > size - i - 12) break;
        i += 12 + n;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 32 && !memcmp(data, "DKIF", 4)) {
        data += 32;
        size -= 32;
    }
    if (size == 0 || too_big(data, size)) return 0;
    decode(data, size, 64, 48);
    if (size >= 22 && !(data[12] & 1)) {
        const int w = (data[18] | data[19] << 8) & 0x3fff, h = (data[20] | data[21] << 8) & 0x3fff;
        if (w > 0 && h > 0) decode(data, size, w, h);
    }
    return 0;
}
