// MPEG audio parser: create, every frame with size queries and short
// buffers, seeks inside and beyond the index.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/smp123fd.h>
#include <mfal/mfal_testing.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    mfal::MemFile m(data, size);
    const int64_t hint = 0;
    smp123fd_info info;
    int32_t err = 0;
    smp123fd *h = smp123fd_create(m.table(), &hint, &info, &err);
    if (!h) return 0;
    std::vector<uint8_t> buf(4096);
    int32_t len = 0;
    int64_t st, en, found;
    for (int n = 0; n < 3000; ++n) {
        if (smp123fd_get_frm(h, nullptr, 0, &len, &st, &en) != 0) break;
        const int32_t cap = n % 5 == 2 ? len - 1 : int32_t(buf.size());
        if (smp123fd_get_frm(h, buf.data(), cap, &len, &st, &en) == 1) break;
    }
    const int64_t d = info.duration;
    const int64_t times[] = {0, d / 3, d / 2, d, d + 1, 600000000, INT64_MAX, -5, INT64_MIN};
    for (int64_t t : times)
        if (smp123fd_seek(h, &t, &found) == 0) smp123fd_get_frm(h, buf.data(), int32_t(buf.size()), &len, &st, &en);
    smp123fd_delete(h);
    return 0;
}
