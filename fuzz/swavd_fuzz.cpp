// WAV parser: create, raw reads and seeks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/swavd.h>
#include <mfal/mfal_testing.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    mfal::MemFile m(data, size);
    swavd_info info;
    int32_t err = 0;
    swavd *h = swavd_create(m.table(), &info, &err);
    if (!h) return 0;
    uint8_t buf[512];
    int32_t len;
    int64_t st, en, found;
    for (int i = 0; i < 8 && swavd_get_frm(h, buf, sizeof buf, &len, &st, &en) == 0; ++i) {
    }
    for (int64_t t : {int64_t(0), int64_t(1), INT64_MAX, int64_t(-3)}) {
        swavd_seek(h, &t, &found);
        swavd_get_frm(h, buf, sizeof buf, &len, &st, &en);
    }
    swavd_delete(h);
    return 0;
}
