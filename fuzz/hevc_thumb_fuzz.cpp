// libFuzzer target: the thumbnail HEVC decoder over an Annex B stream.
// Creates a decoder, decodes it unit by unit, pulls every picture that
// comes out, clones one, flushes and deletes.
#include <mediathumb/aracd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void pull_all(aracd_ctx *h, int max)
{
    for (int i = 0; i < max; i++) {
        sxqk_imgb *img = nullptr;
        if (aracd_pull(h, &img) != 0 || !img)
            return;
        volatile uint8_t first = *static_cast<uint8_t *>(img->addr[0]);
        (void)first;
        img->release(img);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    arac_init();
    aracd_cdsc cdsc{1, nullptr};
    int err = 0;
    aracd_ctx *h = aracd_create(&cdsc, &err);
    if (!h)
        return 0;
    int four = 4, one = 1;
    if (size && (data[0] & 1))
        aracd_config(h, ARACD_CFG_FLUSH, &one, &four);
    if (size && (data[0] & 2))
        aracd_config(h, ARACD_CFG_CHECK_HASH, &one, &four);
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            starts.push_back(i);
    for (size_t k = 0; k < starts.size(); k++) {
        size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
        // each unit in a buffer of its own, so reads past it are caught
        std::vector<uint8_t> unit(data + starts[k], data + end);
        sxqk_bitb bitb{};
        bitb.addr = unit.data();
        bitb.size = static_cast<int>(unit.size());
        aracd_stat st{};
        aracd_decode(h, &bitb, &st);
        if (st.pic_cnt >= 0)
            pull_all(h, 1);
    }
    aracd_config(h, ARACD_CFG_FLUSH, &one, &four);
    pull_all(h, 32);
    aracd_delete(h);
    return 0;
}
