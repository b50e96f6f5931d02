// libFuzzer target: MP4 parser over a memory file. Creates the parser,
// reads every track to its end, seeks in every mode, queries the rest.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <mfal/mfal_testing.h>
#include <vornff/smp4fd.h>

namespace {

void read_some(smp4fds *s, std::vector<uint8_t> &buf, int max_frames) {
    for (int i = 0; i < max_frames; i++) {
        int32_t len = 0;
        int64_t st, en;
        int r = smp4fds_get_frm(s, nullptr, 0, &len, &st, &en);
        if (r == 1) return;
        if (r < 0) continue; // refused block: the next call moves on
        int32_t cap = len > int32_t(buf.size()) ? int32_t(buf.size()) : len;
        r = smp4fds_get_frm(s, buf.data(), cap, &len, (i & 1) ? &st : nullptr, &en);
        if (r == 1) return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    mfal::MemFile mem(data, size);
    smp4fd_info info;
    int32_t err;
    smp4fd *h = smp4fd_create(mem.table(), 0, &info, &err);
    if (!h) return 0;
    std::vector<uint8_t> buf(1 << 20);
    for (int t = 0; t < info.track_count; t++) {
        int32_t len = 0;
        if (smp4fd_get_format(h, t, nullptr, &len) == 0 && len >= 0 && len <= (1 << 24)) {
            std::vector<uint8_t> cfg(size_t(len) + 1);
            smp4fd_get_format(h, t, cfg.data(), &len);
        }
        smp4fd_info_vid v;
        smp4fd_info_aud a;
        smp4fd_info_txt x;
        smp4fd_get_info_vid(h, t, &v);
        smp4fd_get_info_aud(h, t, &a);
        smp4fd_get_info_txt(h, t, &x);
        int32_t bytes = 0, entries = 0;
        if (smp4fd_get_idx_table(h, t, nullptr, 0, &bytes, &entries) == 0 && bytes <= (1 << 20)) {
            std::vector<uint8_t> idx(size_t(bytes) + 16);
            smp4fd_get_idx_table(h, t, reinterpret_cast<smp4fd_idx_entry *>(idx.data()), bytes, &bytes, &entries);
        }
        smp4fds *s = smp4fds_open(h, t, &err);
        if (!s) continue;
        read_some(s, buf, 2000);
        int64_t targets[] = {0, 1, 400000, 5000000, info.duration / 2, info.duration, INT64_MAX, -5};
        for (int mode = 0; mode <= 4; mode++)
            for (int64_t tg : targets) {
                int64_t target = tg, reached = 0;
                smp4fds_seek(s, &target, &reached, mode);
                read_some(s, buf, 3);
            }
        int64_t reached;
        smp4fds_seek(s, nullptr, &reached, 1);
        read_some(s, buf, 3);
        smp4fds_close(s);
    }
    int32_t ulen = 0;
    if (smp4fd_get_udta(h, nullptr, &ulen) == 0 && ulen > 0) {
        std::vector<uint8_t> u(static_cast<size_t>(ulen));
        smp4fd_get_udta(h, u.data(), &ulen);
    }
    smp4fd_qnftag_info q;
    smp4fd_get_info_qnftag(h, &q);
    if (info.tags) {
        // touch every text and cover the tag set hands out
        const scmn_tags &t = info.tags->tags;
        unsigned sum = 0;
        for (const scmn_text_slot *x : std::initializer_list<const scmn_text_slot *>{&t.title, &t.artist, &t.album, &t.genre, &t.album_artist, &t.composer,
                                        &t.date, &info.tags->location})
            for (int32_t i = 0; x->text.data && i < x->text.length; i++) sum += x->text.data[i];
        for (int i = 0; i < t.cover_count; i++)
            for (int64_t k = 0; k < t.covers[i].data_size; k++) sum += t.covers[i].addr[k];
        volatile unsigned sink = sum;
        (void)sink;
    }
    smp4fd_delete(h);
    return 0;
}
