// libFuzzer target: Matroska parser over a memory file. Creates the parser,
// reads every track to its end, seeks in every mode, queries the rest.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mfal/mfal_testing.h>
#include <vornff/smkvd.h>

namespace {

void read_some(smkvds *s, std::vector<uint8_t> &buf, int max_frames) {
    for (int i = 0; i < max_frames; i++) {
        int32_t len = 0;
        int64_t st, en;
        int r = smkvds_get_frm(s, nullptr, 0, &len, &st, &en);
        if (r == 1) return;
        if (r < 0) continue; // refused block: the next call moves on
        int32_t cap = len > int32_t(buf.size()) ? int32_t(buf.size()) : len;
        r = smkvds_get_frm(s, buf.data(), cap, &len, (i & 1) ? &st : nullptr, &en);
        if (r == 1) return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mfal::MemFile mem(data, size);
    smkvd_info info;
    int32_t err;
    smkvd *h = smkvd_create(mem.table(), 0, &info, &err);
    if (!h) return 0;
    std::vector<uint8_t> buf(1 << 20);
    for (int t = 0; t < info.stream_count; t++) {
        int32_t len = 0;
        if (smkvd_get_format(h, t, nullptr, &len) == 0 && len >= 0 && len <= (1 << 24)) {
            std::vector<uint8_t> cfg(size_t(len) + 1);
            smkvd_get_format(h, t, cfg.data(), &len);
        }
        smkvd_info_vid v;
        smkvd_info_aud a;
        smkvd_info_txt x;
        smkvd_get_info_vid(h, t, &v);
        smkvd_get_info_aud(h, t, &a);
        smkvd_get_info_txt(h, t, &x);
        int32_t bytes = 0, entries = 0;
        if (smkvd_get_idx_table(h, t, nullptr, 0, &bytes, &entries) == 0 && bytes <= (1 << 20)) {
            std::vector<uint8_t> idx(size_t(bytes) + 16);
            smkvd_get_idx_table(h, t, idx.data(), bytes, &bytes, &entries);
        }
        smkvds *s = smkvds_open(h, t, &err);
        if (!s) continue;
        read_some(s, buf, 2000);
        int64_t targets[] = {0, 1, 400000, 5000000, info.duration / 2, info.duration, INT64_MAX, -5};
        for (int mode = 0; mode <= 4; mode++)
            for (int64_t tg : targets) {
                int64_t target = tg, reached = 0;
                smkvds_seek(s, &target, &reached, mode);
                read_some(s, buf, 3);
            }
        int64_t reached;
        smkvds_seek(s, nullptr, &reached, 1);
        read_some(s, buf, 3);
        smkvds_close(s);
    }
    smkvd_delete(h);
    return 0;
}
