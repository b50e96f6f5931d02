// The MPEG-4 Visual decoder over arbitrary bytes: the first byte picks
// how the rest is cut into calls (at start codes, or pieces of 1..255
// bytes); every call, the end-of-stream flush included, must return
// without touching memory it does not own.
#include <stddef.h>
#include <stdint.h>

#include <vidcodec/smp4v.h>
#include <vidcodec/smp4vd.h>

namespace {

void call(smp4vd_ctx *h, const uint8_t *p, int32_t n)
{
    vcodec_bs bs{};
    bs.addr = const_cast<uint8_t *>(p);
    bs.size = n;
    simgp_img img;
    vcodec_stat st{};
    const int rc = smp4vd_decode(h, &bs, &img, &st);
    if (rc >= 0 && st.pic_out) {
        volatile uint8_t sink = img.plane[0][0] ^ img.plane[0][(img.height[0] - 1) * img.stride[0] + img.width[0] - 1] ^
                                img.plane[2][(img.height[2] - 1) * img.stride[2]];
        (void)sink;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t piece = data[0];
    data++, size--;
    smp4v_init();
    vcodec_cdsc c{};
    c.dec.conceal = 1;
    int err;
    smp4vd_ctx *h = smp4vd_create(&c, &err);
    if (!h)
        return 0;
    size_t at = 0;
    while (at < size) {
        size_t end;
        if (piece) {
            end = size - at < piece ? size : at + piece;
        } else {
            end = at + 3;
            while (end + 3 <= size && !(data[end] == 0 && data[end + 1] == 0 && data[end + 2] == 1))
                end++;
            if (end + 3 > size)
                end = size;
        }
        call(h, data + at, (int32_t)(end - at));
        at = end;
    }
    call(h, nullptr, VCODEC_BS_SIZE_EOS);
    call(h, nullptr, VCODEC_BS_SIZE_EOS);
    smp4vd_delete(h);
    return 0;
}
