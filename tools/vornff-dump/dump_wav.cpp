// vornff-dump: the thumbnail engine's WAV parser (raw reads of 4096 bytes).
#include <cinttypes>
#include <cstdio>

#include <mediathumb/swavd.h>

#include "dump.h"

namespace {

class WavStream : public vdump::Stream {
public:
    explicit WavStream(swavd *h) : h_(h) {}
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override
    {
        frame->assign(4096, 0);
        int32_t len = 0;
        int64_t st = 0, en = 0;
        const int r = swavd_get_frm(h_, frame->data(), 4096, &len, &st, &en);
        if (r < 0) return r;
        if (len == 0) return 1;
        frame->resize(size_t(len));
        *time = st * 10000000; // whole seconds
        *key = 1;
        return 0;
    }
    int seek(int64_t target, int, int64_t *reached) override
    {
        const int64_t s = target / 10000000;
        const int r = swavd_seek(h_, &s, reached);
        *reached *= 10000000;
        return r;
    }

private:
    swavd *h_;
};

class WavSource : public vdump::Source {
public:
    WavSource(swavd *h, const swavd_info &info) : h_(h), info_(info) {}
    ~WavSource() override { swavd_delete(h_); }
    int track_count() override { return 1; }
    vdump::TrackDesc track(int i) override
    {
        vdump::TrackDesc t;
        t.index = i;
        t.kind = "audio";
        t.mt = info_.mt;
        char f[256];
        std::snprintf(f, sizeof f, "rate=%d channels=%d bits=%d byte_rate=%d duration=%" PRId64, info_.sample_rate,
                      info_.channels, info_.bits_per_sample, info_.bytes_per_second, info_.duration);
        t.fields = f;
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int, int *error) override
    {
        *error = 0;
        return std::make_unique<WavStream>(h_);
    }

private:
    swavd *h_;
    swavd_info info_;
};

std::unique_ptr<vdump::Source> open_wav(scmn_mfal *table, int *error)
{
    swavd_info info;
    int32_t err = 0;
    swavd *h = swavd_create(table, &info, &err);
    *error = err;
    if (!h) return nullptr;
    return std::make_unique<WavSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_wav = {"wav", open_wav};
}
