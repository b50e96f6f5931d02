// libFuzzer target: ASF parser. The input's first two bytes give the length
// of a side ".index" file taken from its end; the rest is the media file.
// Both are written to a scratch directory and opened through the engine's
// path source. Opens every stream, reads to the end, seeks in every mode.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <mediathumb/swmf.h>

namespace {

void read_all(swmfds *s, std::vector<uint8_t> &buf)
{
    for (int i = 0; i < 4000; i++) {
        int32_t len = 0;
        int64_t st, en;
        if (swmfds_get_frm(s, nullptr, 0, &len, &st, &en, nullptr) != 0) return;
        int32_t cap = len > int32_t(buf.size()) ? int32_t(buf.size()) : len;
        swmfds_sample_info rep;
        int r = swmfds_get_frm(s, buf.data(), cap, &len, &st, (i & 1) ? &en : nullptr, (i & 2) ? &rep : nullptr);
        if (r != 0) return;
    }
}

void put(const std::string &path, const uint8_t *p, size_t n)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (n) std::fwrite(p, 1, n, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string base = [] {
        std::string b = "/tmp/asf_fuzz_" + std::to_string(getpid()) + ".asf";
        std::atexit([] {
            const std::string b2 = "/tmp/asf_fuzz_" + std::to_string(getpid()) + ".asf";
            unlink(b2.c_str());
            unlink((b2 + ".index").c_str());
        });
        return b;
    }();
    size_t side = 0;
    if (size >= 2) {
        side = size_t(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
        if (side > size) side = 0;
    }
    put(base, data, size - side);
    if (side) put(base + ".index", data + size - side, side);
    else unlink((base + ".index").c_str());
    scmn_mfal t{};
    t.open = sthmb_file_open;
    t.close = sthmb_file_close;
    t.read = sthmb_file_read;
    t.write = sthmb_file_write;
    t.tell = sthmb_file_tell;
    t.seek = sthmb_file_seek;
    t.skip = sthmb_file_skip;
    t.size = sthmb_file_size;
    t.user = const_cast<char *>(base.c_str());
    swmfd_info info;
    int32_t err = 0;
    swmfd *h = swmfd_create(&t, nullptr, &info, &err);
    if (!h) return 0;
    std::vector<uint8_t> buf(1 << 20);
    for (int i = 0; i < info.stream_count; i++) {
        int32_t len = 0;
        swmfd_get_format(h, i, nullptr, &len);
        swmfd_info_vid v;
        swmfd_info_aud a;
        swmfd_get_info_vid(h, i, &v);
        swmfd_get_info_aud(h, i, &a);
        int32_t need = 0, count = 0;
        if (swmfd_get_idx_table(h, i, nullptr, 0, &need, &count) == 0 && need > 0 && need < (1 << 24)) {
            std::vector<swmfds_idx_item> items(static_cast<size_t>(count));
            swmfd_get_idx_table(h, i, items.data(), uint32_t(need), &need, &count);
        }
        int32_t e = 0;
        swmfds *s = swmfds_open(h, i, &e);
        if (!s) continue;
        read_all(s, buf);
        for (uint32_t m = 0; m < 4; m++) {
            const int64_t targets[] = {0, 5000000, 25000000, info.duration / 2, info.duration + 1};
            for (int64_t T : targets) {
                int64_t out = 0;
                if (swmfds_seek(s, &T, &out, m) == 0) {
                    int64_t st, en;
                    swmfds_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en, nullptr);
                }
            }
            int64_t out = 0;
            swmfds_seek(s, nullptr, &out, m);
        }
        read_all(s, buf);
        swmfds_close(s);
    }
    swmfd_delete(h);
    return 0;
}
