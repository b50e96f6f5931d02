// vornff-dump: the thumbnail engine's MPEG audio parser.
#include <cinttypes>
#include <cstdio>

#include <mediathumb/smp123fd.h>

#include "dump.h"

namespace {

std::string slot(const char *name, const scmn_text_slot &s)
{
    if (!s.text.data) return "";
    return std::string(" ") + name + "=" +
           vdump::field_text(reinterpret_cast<const char *>(s.text.data), size_t(s.text.length));
}

class Mp123Stream : public vdump::Stream {
public:
    explicit Mp123Stream(smp123fd *h) : h_(h) {}
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override
    {
        int32_t len = 0;
        int64_t st = 0, en = 0;
        int r = smp123fd_get_frm(h_, nullptr, 0, &len, &st, &en);
        if (r != 0) return r;
        frame->assign(size_t(len > 0 ? len : 1), 0);
        r = smp123fd_get_frm(h_, frame->data(), len, &len, &st, &en);
        if (r != 0) return r;
        frame->resize(size_t(len));
        *time = st;
        *key = 1;
        return 0;
    }
    int seek(int64_t target, int, int64_t *reached) override { return smp123fd_seek(h_, &target, reached); }

private:
    smp123fd *h_;
};

class Mp123Source : public vdump::Source {
public:
    Mp123Source(smp123fd *h, const smp123fd_info &info) : h_(h), info_(info) {}
    ~Mp123Source() override { smp123fd_delete(h_); }
    int track_count() override { return 1; }
    vdump::TrackDesc track(int i) override
    {
        vdump::TrackDesc t;
        t.index = i;
        t.kind = "audio";
        t.mt = info_.layer == 1 ? 303 : info_.layer == 2 ? 304 : 305;
        char f[512];
        std::snprintf(f, sizeof f,
                      "layer=%d rate=%d channels=%d samples_per_frame=%d byte_rate=%d vbr=%d duration=%" PRId64,
                      info_.layer, info_.sample_rate, info_.channels, info_.samples_per_frame,
                      info_.bytes_per_second, info_.vbr, info_.duration);
        t.fields = f;
        if (const scmn_tags *g = info_.tags) {
            t.fields += slot("title", g->title) + slot("artist", g->artist) + slot("album", g->album) +
                        slot("genre", g->genre) + slot("album_artist", g->album_artist) +
                        slot("author", g->author) + slot("composer", g->composer) + slot("date", g->date);
            char n[160];
            std::snprintf(n, sizeof n, " year=%d track=%d/%d disc=%d compilation=%d covers=%d", g->year,
                          g->track_number, g->track_total, g->disc_number, g->compilation, g->cover_count);
            t.fields += n;
            for (int c = 0; c < g->cover_count; c++)
                t.fields += " cover" + std::to_string(c) + "=" + std::to_string(g->covers[c].mt) + ":" +
                            vdump::md5_hex(g->covers[c].addr, size_t(g->covers[c].data_size));
        }
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int, int *error) override
    {
        *error = 0;
        return std::make_unique<Mp123Stream>(h_);
    }

private:
    smp123fd *h_;
    smp123fd_info info_;
};

std::unique_ptr<vdump::Source> open_mp123(scmn_mfal *table, int *error)
{
    smp123fd_info info;
    int32_t err = 0;
    const int64_t hint = 0;
    smp123fd *h = smp123fd_create(table, &hint, &info, &err);
    *error = err;
    if (!h) return nullptr;
    return std::make_unique<Mp123Source>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_mp123 = {"mp123", open_mp123};
}
