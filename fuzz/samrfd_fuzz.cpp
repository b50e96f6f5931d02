// AMR parser: create and every frame, with size queries and short buffers.
#include <cstddef>
#include <cstdint>

#include <mediathumb/samrfd.h>
#include <mfal/mfal_testing.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    mfal::MemFile m(data, size);
    samrfd_info info;
    int32_t err = 0;
    samrfd *h = samrfd_create(m.table(), nullptr, &info, &err);
    if (!h) return 0;
    uint8_t buf[61];
    int32_t n;
    int64_t t, e;
    for (int i = 0; i < 200000; ++i) {
        if (samrfd_get_frm(h, nullptr, 0, &n, &t, &e) != 0) break;
        if (samrfd_get_frm(h, buf, i % 9 == 4 ? n - 1 : int32_t(sizeof buf), &n, &t, &e) == 1) break;
    }
    samrfd_seek(h, &t, &e);
    samrfd_delete(h);
    return 0;
}
