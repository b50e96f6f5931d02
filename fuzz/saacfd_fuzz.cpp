// AAC: the raw data block walker over the input, then the file parser
// reading every frame and seeking.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vornff/saacfd.h>

#include "mfal/mfal_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    static const int32_t rates[] = {96000, 44100, 32000, 8000};
    if (size > 1) {
        const saacfd_saacd_in in{data + 1, static_cast<int32_t>(size - 1)};
        int32_t len = 0, ch = 0;
        saacfd_saacd_pre(rates[data[0] & 3], &in, &len, &ch);
    }
    mfal::MemFile mem(data, size);
    const int64_t hints[] = {0, -1, -2, 50000000};
    const int64_t hint = hints[size % 4];
    saacfd_info info{};
    int32_t err = 0;
    saacfd *h = saacfd_create(mem.table(), &hint, &info, &err);
    if (!h)
        return 0;
    std::vector<uint8_t> buf(SAACFD_MAX_FRAME);
    int32_t len = 0;
    int64_t s = 0, e = 0;
    for (int i = 0; i < 2000; i++) {
        saacfd_get_frm(h, nullptr, 0, &len, &s, &e);
        if (saacfd_get_frm(h, buf.data(), static_cast<int32_t>(buf.size()), &len, &s, &e) == 1)
            break;
    }
    for (int64_t t : {int64_t(0), int64_t(30000000), int64_t(1), info.duration / 2, info.duration + 10}) {
        int64_t r = 0;
        saacfd_seek(h, &t, &r);
        saacfd_get_frm(h, buf.data(), static_cast<int32_t>(buf.size()), &len, &s, &e);
    }
    uint8_t asc[2];
    saacfd_get_fmt(h, asc, 2, &len);
    saacfd_delete(h);
    return 0;
}
