// FLV parser: create, every stream read to its end with size queries and
// short buffers, seeks in every mode with and without a time, the index
// table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/sflvd.h>

#include "flv_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20)) return 0;
    MemTable mt(std::vector<uint8_t>(data, data + size));
    const int64_t hint = size > 0 && (data[size - 1] & 1) ? 30000000 : 0;
    sflvd_info info;
    int32_t err = 0;
    sflvd *h = sflvd_create(&mt.table, &hint, &info, &err);
    if (!h) return 0;
    std::vector<uint8_t> buf(1 << 16);
    for (int i = 0; i < info.stream_count; ++i) {
        sflvd_info_vid v;
        sflvd_info_aud a;
        sflvd_get_info_vid(h, i, &v);
        sflvd_get_info_aud(h, i, &a);
        int32_t len = 0, bytes = 0, entries = 0;
        if (sflvd_get_format(h, i, nullptr, &len) == 0 && len > 0 && len <= (1 << 24)) {
            std::vector<uint8_t> cfg(static_cast<size_t>(len));
            sflvd_get_format(h, i, cfg.data(), &len);
        }
        sflvd_get_idx_table(h, i, nullptr, 0, &bytes, &entries);
        sflvds *s = sflvds_open(h, i, &err);
        if (!s) continue;
        if (sflvds_get_idx_table(s, nullptr, 0, &bytes, &entries) == 0 && bytes > 0 && bytes <= (1 << 24)) {
            std::vector<uint8_t> t(static_cast<size_t>(bytes));
            sflvds_get_idx_table(s, t.data(), uint32_t(bytes), &bytes, &entries);
        }
        int64_t st, en;
        for (int n = 0; n < 4000; ++n) {
            int r = sflvds_get_frm(s, nullptr, 0, &len, &st, &en);
            if (r != 0) break;
            const int32_t cap = n % 7 == 3 ? len / 2 : int32_t(buf.size());
            r = sflvds_get_frm(s, buf.data(), cap, &len, &st, &en);
            if (r == 1 || (r < 0 && r != -4)) break;
        }
        const int64_t d = info.duration;
        const int64_t times[] = {0, d / 2, d / 3 + 1, d, d < INT64_MAX ? d + 1 : d, 10000000, INT64_MAX, -1};
        for (int64_t t : times)
            for (uint32_t mode = 0; mode < 5; ++mode) {
                int64_t out = 0;
                if (sflvds_seek(s, &t, &out, mode) == 0) {
                    sflvds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en);
                    sflvds_seek(s, nullptr, &out, 1);
                    sflvds_seek(s, nullptr, &out, 2);
                }
            }
        sflvds_close(s);
    }
    // the last tag's time through the duration crawl
    void *f = mt.table.open(&mt.table, 0);
    const int64_t start = 13, end = int64_t(size);
    sflvd_tag first;
    if (f && sflvd_tag_next(&mt.table, f, &start, 9, 100, &end, &first) == 0) {
        sflvd_crawl c;
        sflvd_crawl_init_find_duration(&c, &mt.table, f, &first, &start, &end);
        for (int n = 0; n < 100000 && c.check(&c) == 0; ++n)
            if (c.step(&c) < 0) break;
        c.finish(&c);
    }
    if (f) mt.table.close(f);
    sflvd_delete(h);
    return 0;
}
