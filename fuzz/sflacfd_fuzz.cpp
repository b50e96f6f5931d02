// FLAC: create, read every frame, seek to a few times.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vornff/sflacfd.h>

#include "mfal/mfal_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    mfal::MemFile mem(data, size);
    const int64_t hint = (size & 1) ? 0 : 20000000;
    sflacfd_info info{};
    int32_t err = 0;
    sflacfd *h = sflacfd_create(mem.table(), &hint, &info, &err);
    if (!h)
        return 0;
    std::vector<uint8_t> buf(info.max_frame > 0 ? info.max_frame : 1);
    int32_t len = 0;
    int64_t s = 0, e = 0;
    for (int i = 0; i < 2000; i++) {
        sflacfd_get_frm(h, nullptr, 0, &len, &s, &e);
        if (sflacfd_get_frm(h, buf.data(), static_cast<int32_t>(buf.size()), &len, &s, &e) == 1)
            break;
    }
    for (int64_t t : {int64_t(0), int64_t(5000000), info.duration / 2, info.duration + 1000}) {
        int64_t r = 0;
        if (sflacfd_seek(h, &t, &r) == 0)
            sflacfd_get_frm(h, buf.data(), static_cast<int32_t>(buf.size()), &len, &s, &e);
    }
    uint8_t cfg[SFLACFD_CONFIG_SIZE];
    sflacfd_get_fmt(h, cfg, &len);
    sflacfd_delete(h);
    return 0;
}
