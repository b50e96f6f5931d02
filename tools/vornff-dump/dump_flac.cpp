// vornff-dump: the FLAC parser.
#include <cinttypes>
#include <cstdio>

#include <vornff/sflacfd.h>
#include <vornscmn/scmn.h>

#include "dump.h"

namespace {

class FlacStream : public vdump::Stream {
public:
    FlacStream(sflacfd *h, int32_t max) : h_(h), max_(max) {}
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override {
        frame->assign(size_t(max_ > 0 ? max_ : 1), 0);
        int32_t len = 0;
        int64_t st = 0, en = 0;
        const int r = sflacfd_get_frm(h_, frame->data(), max_, &len, &st, &en);
        if (r != 0)
            return r;
        frame->resize(size_t(len));
        *time = st;
        *key = 1;
        return 0;
    }
    int seek(int64_t target, int, int64_t *reached) override { return sflacfd_seek(h_, &target, reached); }

private:
    sflacfd *h_;
    int32_t max_;
};

std::string slot(const char *name, const scmn_text_slot &s) {
    if (!s.text.data)
        return "";
    return std::string(" ") + name + "=" +
           vdump::field_text(reinterpret_cast<const char *>(s.text.data), size_t(s.text.length));
}

class FlacSource : public vdump::Source {
public:
    FlacSource(sflacfd *h, const sflacfd_info &info) : h_(h), info_(info) {}
    ~FlacSource() override { sflacfd_delete(h_); }
    int track_count() override { return 1; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        t.kind = "audio";
        t.mt = SCMN_MT_FLAC;
        char f[512];
        std::snprintf(f, sizeof f,
                      "rate=%d bits=%d channels=%d block=%d max_frame=%d min_frame=%d samples=%" PRId64
                      " duration=%" PRId64 " byte_rate=%d",
                      info_.sample_rate, info_.bits_per_sample, info_.channels, info_.max_block, info_.max_frame,
                      info_.min_frame, info_.total_samples, info_.duration, info_.byte_rate);
        t.fields = f;
        if (const scmn_tags *g = info_.tags) {
            t.fields += slot("title", g->title) + slot("artist", g->artist) + slot("album", g->album) +
                        slot("genre", g->genre) + slot("album_artist", g->album_artist) +
                        slot("composer", g->composer) + slot("writer", g->writer) + slot("date", g->date);
            char n[160];
            std::snprintf(n, sizeof n, " year=%d track=%d/%d disc=%d covers=%d", g->year, g->track_number,
                          g->track_total, g->disc_number, g->cover_count);
            t.fields += n;
            for (int c = 0; c < g->cover_count; c++)
                t.fields += " cover" + std::to_string(c) + "=" + std::to_string(g->covers[c].mt) + ":" +
                            vdump::md5_hex(g->covers[c].addr, size_t(g->covers[c].data_size));
        }
        uint8_t cfg[SFLACFD_CONFIG_SIZE];
        int32_t len = 0;
        if (sflacfd_get_fmt(h_, cfg, &len) == 0)
            t.config.assign(cfg, cfg + len);
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int, int *error) override {
        *error = 0;
        return std::make_unique<FlacStream>(h_, info_.max_frame);
    }

private:
    sflacfd *h_;
    sflacfd_info info_;
};

std::unique_ptr<vdump::Source> open_flac(scmn_mfal *table, int *error) {
    sflacfd_info info;
    int32_t err = 0;
    const int64_t hint = 0;
    sflacfd *h = sflacfd_create(table, &hint, &info, &err);
    *error = err;
    if (!h)
        return nullptr;
    return std::make_unique<FlacSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_flac = {"flac", open_flac};
}
