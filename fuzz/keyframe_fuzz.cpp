// Key-frame test and bit reader over arbitrary bytes.
#include <vornscmn/scmn.h>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exact-size copy so any read past the frame is caught.
    std::vector<uint8_t> frame(data, data + size);
    static const int kinds[] = {102, 103, 104, 105, 106, 107, 110, 111, 118, 119, 120, 121};
    for (int mt : kinds)
        (void)scmn_is_vkeyfrm(mt, frame.data(), static_cast<int>(size));

    if (size < 2)
        return 0;
    scmn_bsr r;
    const uint8_t *ops = data;
    scmn_bsr_init(&r, frame.data() + 2, static_cast<int>(size - 2), nullptr);
    for (int i = 0; i < 4096; i++) {
        const int op = ops[i % 2] ^ i;
        const int n = (op >> 3) % 33;
        switch (op & 7) {
        case 0: (void)scmn_bsr_read(&r, n); break;
        case 1: (void)scmn_bsr_read1(&r); break;
        case 2: (void)scmn_bsr_peek(&r, n); break;
        case 3: scmn_bsr_skip(&r, n); break;
        case 4: (void)scmn_bsr_skip_peek(&r, n, (op >> 2) % 33); break;
        default: scmn_bsr_skip_to_align8(&r); break;
        }
    }
    return 0;
}
