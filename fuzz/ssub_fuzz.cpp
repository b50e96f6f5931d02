// Subtitles: create, read every stream to its end, seek; the Unicode
// helpers over the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <vornff/ssub.h>
#include <vornff/ssub_unicode.h>

#include "mfal/mfal_testing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    {
        const int32_t n = static_cast<int32_t>(size);
        std::vector<uint16_t> u(size / 2 + 1);
        std::memcpy(u.data(), data, size / 2 * 2);
        std::vector<uint8_t> o(size / 2 * 3 + 1);
        utf16_to_utf8_length(u.data(), n / 2);
        utf16_to_utf8(u.data(), n / 2, o.data(), size & 1);
        if (utf8_to_utf16_length(data, n) >= 0) {
            std::vector<uint16_t> w(size + 1);
            utf8_to_utf16(data, n, w.data());
        }
        std::vector<uint32_t> w32(size + 1);
        utf8_to_utf32(data, n, w32.data());
    }
    mfal::MemFile mem(data, size);
    float fps = 25.0f;
    ssub_info info{};
    int32_t err = 0;
    ssub *h = ssub_create(mem.table(), (size & 1) ? &fps : nullptr, &info, &err);
    if (!h)
        return 0;
    for (int k = 0; k < info.stream_count; k++) {
        ssubs_info si{};
        ssub_get_info(h, k, &si);
        ssubs *s = ssubs_open(h, k);
        if (!s)
            continue;
        std::vector<uint8_t> buf(si.max_entry + 1);
        int32_t len = 0;
        int64_t a = 0, b = 0;
        for (int i = 0; i < 5000; i++)
            if (ssubs_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &a, &b) != 0)
                break;
        int64_t t = info.duration / 2;
        ssubs_seek(s, &t);
        ssubs_get_frm(s, buf.data(), static_cast<int32_t>(buf.size()), &len, &a, &b);
        ssubs_close(s);
    }
    std::vector<uint8_t> head(SSUB_HEAD_SIZE);
    int32_t hl = 0;
    ssub_get_head(h, head.data(), &hl);
    ssub_delete(h);
    return 0;
}
