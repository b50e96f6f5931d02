// The H.264 decoder over arbitrary bytes: create, then one call per unit
// cut at start codes (the first byte picks the create record's annexb,
// conceal and thread-mode words: one thread, no deblocking, or the
// wavefront workers of modes 4 and 3), then the drain; every call must return without
// touching memory it does not own.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include <vidcodec/s264d.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    data++, size--;
    s264_init();
    vcodec_cdsc c{};
    c.h264d.annexb = mode & 1;
    c.h264d.conceal = (mode >> 1) & 1;
    static const int kThreadModes[4] = {0, 2, 4, 3};
    c.h264d.thread_mode = kThreadModes[(mode >> 2) & 3];
    int err;
    s264d_ctx *h = s264d_create(&c, &err);
    if (!h)
        return 0;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(c.h264d.annexb ? i : i + 3);
    if (starts.empty() || starts[0] != 0)
        starts.insert(starts.begin(), 0);
    for (size_t k = 0; k < starts.size(); k++) {
        const size_t a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : size;
        if (b <= a)
            continue;
        vcodec_bs bs{};
        bs.addr = const_cast<uint8_t *>(data + a);
        bs.size = bs.bsize = (int32_t)(b - a);
        simgp_img img;
        vcodec_stat st{};
        const int rc = s264d_decode(h, &bs, &img, &st);
        if (rc >= 0 && st.pic_out) {
            volatile uint8_t sink = img.plane[0][(img.height[0] - 1) * img.stride[0] + img.width[0] - 1] ^
                                    img.plane[2][(img.height[2] - 1) * img.stride[2] + img.width[2] - 1];
            (void)sink;
        }
    }
    simgp_img img;
    vcodec_stat st{};
    for (int i = 0; i < 40 && s264d_dpb_flush(h, &img, &st) == 0; i++) {
    }
    s264d_dpb_flush(h, nullptr, &st);
    s264d_delete(h);
    return 0;
}
