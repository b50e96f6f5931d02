// vornff-dump: the thumbnail engine's AMR parser.
#include <cinttypes>
#include <cstdio>

#include <mediathumb/samrfd.h>

#include "dump.h"

namespace {

class AmrStream : public vdump::Stream {
public:
    explicit AmrStream(samrfd *h) : h_(h) {}
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override
    {
        frame->assign(64, 0);
        int32_t len = 0;
        int64_t st = 0, en = 0;
        const int r = samrfd_get_frm(h_, frame->data(), 64, &len, &st, &en);
        if (r != 0) return r;
        frame->resize(size_t(len));
        *time = st;
        *key = 1;
        return 0;
    }
    int seek(int64_t, int, int64_t *reached) override
    {
        *reached = -1;
        return -1; // AMR files are not seekable
    }

private:
    samrfd *h_;
};

class AmrSource : public vdump::Source {
public:
    AmrSource(samrfd *h, const samrfd_info &info) : h_(h), info_(info) {}
    ~AmrSource() override { samrfd_delete(h_); }
    int track_count() override { return 1; }
    vdump::TrackDesc track(int i) override
    {
        vdump::TrackDesc t;
        t.index = i;
        t.kind = "audio";
        t.mt = info_.mt;
        char f[256];
        std::snprintf(f, sizeof f, "rate=%d channels=%d bits=%d byte_rate=%d duration=%" PRId64, info_.sample_rate,
                      info_.channels, info_.bits_per_sample, info_.byte_rate, info_.duration);
        t.fields = f;
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int, int *error) override
    {
        *error = 0;
        return std::make_unique<AmrStream>(h_);
    }

private:
    samrfd *h_;
    samrfd_info info_;
};

std::unique_ptr<vdump::Source> open_amr(scmn_mfal *table, int *error)
{
    samrfd_info info;
    int32_t err = 0;
    samrfd *h = samrfd_create(table, nullptr, &info, &err);
    *error = err;
    if (!h) return nullptr;
    return std::make_unique<AmrSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_amr = {"amr", open_amr};
}
