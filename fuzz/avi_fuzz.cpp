// libFuzzer target: AVI parser over a memory file. Creates it in each index
// mode, opens every stream, reads it to its end and seeks in every mode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <mediathumb/savid.h>
#include <mfal/mfal_testing.h>

namespace {

void read_all(savids *s, std::vector<uint8_t> &buf)
{
    for (int i = 0; i < 4000; i++) {
        int32_t len = 0;
        int64_t st, en;
        if (savids_get_frm(s, nullptr, 0, &len, &st, &en) != 0) return;
        int32_t cap = len > int32_t(buf.size()) ? int32_t(buf.size()) : len;
        int r = savids_get_frm(s, buf.data(), cap, &len, (i & 1) ? &st : nullptr, &en);
        if (r == 1 || r == -4) return;
    }
}

void dump_stream(savids *s)
{
    int32_t dsize = 0;
    if (savids_dump(s, nullptr, &dsize, 0) == 0 && dsize > 0 && dsize <= (1 << 24)) {
        std::vector<uint8_t> d(static_cast<size_t>(dsize));
        savids_dump(s, d.data(), &dsize, dsize);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mfal::MemFile mem(data, size);
    std::vector<uint8_t> buf(1 << 20);
    for (int32_t m = 0; m < 3; m++) {
        int32_t mode = m, err = 0;
        savid_info info;
        savid *h = savid_create(mem.table(), &mode, &info, &err);
        if (!h) continue;
        std::vector<uint8_t> dump(792 + 16 * 64);
        savid_dump(h, dump.data(), 1, int32_t(dump.size()));
        int32_t len = 0;
        savid_get_strd(h, nullptr, &len);
        for (int t = 0; t < info.stream_count; t++) {
            if (savid_get_format(h, t, nullptr, &len) == 0 && len > 0) {
                std::vector<uint8_t> cfg(static_cast<size_t>(len));
                savid_get_format(h, t, cfg.data(), &len);
            }
            int32_t e = 0;
            savids *s = savids_open(h, t, &e);
            if (!s) continue;
            read_all(s, buf);
            dump_stream(s);
            for (int sm = 0; sm < 4; sm++) {
                int64_t targets[] = {0, 5000000, 20000000, info.duration / 2};
                for (int64_t T : targets) {
                    int64_t out = 0;
                    if (savids_seek(s, &T, &out, sm) == 0) {
                        int64_t st, en;
                        savids_get_frm(s, buf.data(), int32_t(buf.size()), &len, &st, &en);
                    }
                }
                int64_t out = 0;
                savids_seek(s, nullptr, &out, sm);
            }
            dump_stream(s); // with the key-frame table the seeks built
            read_all(s, buf);
            savids_close(s);
        }
        savid_info again;
        savid_get_info(h, &again);
        savid_delete(h);
    }
    return 0;
}
