// RealMedia: create, every track read to its end, seeks in every mode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vornff/srmfd.h>

#include "mfal/mfal_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    mfal::MemFile mem(data, size);
    srmfd_info info{};
    int32_t err = 0;
    srmfd *h = srmfd_create(mem.table(), 0, &info, &err);
    if (!h)
        return 0;
    std::vector<uint8_t> buf(1 << 16);
    for (int t = 0; t < info.track_count; t++) {
        srmfd_info_aud a;
        srmfd_info_vid v;
        srmfd_get_info_aud(h, t, &a);
        srmfd_get_info_vid(h, t, &v);
        int32_t len = 0, bytes = 0, entries = 0;
        srmfd_get_format(h, t, nullptr, &len);
        srmfd_get_idx_table(h, t, nullptr, 0, &bytes, &entries);
        srmfds *s = srmfds_open(h, t, &err);
        if (!s)
            continue;
        int64_t st = 0, en = 0;
        for (int i = 0; i < 3000; i++) {
            const int32_t r = srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en);
            if (r == 1 || (r < 0 && r != -8 && i > 100))
                break;
            if (r == -8 && srmfds_get_frm(s, nullptr, 0, &len, &st, &en) == 0 && len > 0 &&
                len <= (1 << 24)) {
                std::vector<uint8_t> big(len);
                srmfds_get_frm(s, big.data(), len, &len, &st, &en);
            }
        }
        for (int mode = 0; mode < 4; mode++) {
            int64_t tgt = info.duration / 2, reached = 0;
            srmfds_seek(s, &tgt, &reached, mode);
            srmfds_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &st, &en);
        }
        srmfds_seek(s, nullptr, nullptr, 1);
        srmfds_close(s);
    }
    srmfd_delete(h);
    return 0;
}
