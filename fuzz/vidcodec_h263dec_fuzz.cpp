// The H.263 decoder over arbitrary bytes: the first byte picks how the
// rest is cut into calls (whole, or pieces of 1..255 bytes); every call
// must return without touching memory it does not own.
#include <stdint.h>
#include <stddef.h>

#include <vidcodec/s263.h>
#include <vidcodec/s263d.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t piece = data[0] ? data[0] : size;
    data++, size--;
    s263_init();
    vcodec_cdsc c{};
    c.dec.conceal = 1;
    int err;
    s263d_ctx *h = s263d_create(&c, &err);
    if (!h)
        return 0;
    for (size_t at = 0; at < size;) {
        const size_t end = size - at < piece ? size : at + piece;
        size_t off = at;
        while (off < end) {
            vcodec_bs bs{};
            bs.addr = const_cast<uint8_t *>(data + off);
            bs.size = (int32_t)(end - off);
            simgp_img img;
            vcodec_stat st{};
            const int rc = s263d_decode(h, &bs, &img, &st);
            if (rc >= 0 && st.pic_out) {
                volatile uint8_t sink = img.plane[0][0] ^ img.plane[1][(img.height[1] - 1) * img.stride[1]];
                (void)sink;
            }
            off += st.consumed > 0 ? (size_t)st.consumed : 1;
        }
        at = end;
    }
    s263d_delete(h);
    return 0;
}
