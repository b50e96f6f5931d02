// QCP parser: create (with and without a duration hint), packets with
// several buffer sizes, seeks.
#include <cstddef>
#include <cstdint>

#include <mediathumb/sqcpfd.h>
#include <mfal/mfal_testing.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    mfal::MemFile m(data, size);
    const int64_t hint = size && (data[size - 1] & 1) ? 30000000 : 0;
    sqcpfd_info info;
    int32_t err = 0;
    sqcpfd *h = sqcpfd_create(m.table(), &hint, &info, &err);
    if (!h) return 0;
    uint8_t buf[600];
    int32_t len;
    int64_t t, e, found;
    for (int i = 0; i < 4000; ++i) {
        const int32_t cap = i % 3 == 0 ? 20 : i % 3 == 1 ? 36 : int32_t(sizeof buf);
        if (sqcpfd_get_frm(h, buf, cap, &len, &t, &e) != 0) break;
    }
    for (int64_t s : {int64_t(0), int64_t(5000000), int64_t(35000000), info.duration, INT64_MAX, int64_t(-1)})
        if (sqcpfd_seek(h, &s, &found) == 0) sqcpfd_get_frm(h, buf, sizeof buf, &len, &t, &e);
    sqcpfd_delete(h);
    return 0;
}
