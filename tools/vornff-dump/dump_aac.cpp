// vornff-dump: the AAC (ADTS, ADIF) parser.
#include <cinttypes>
#include <cstdio>

#include <vornff/saacfd.h>
#include <vornscmn/scmn.h>

#include "dump.h"

namespace {

class AacStream : public vdump::Stream {
public:
    explicit AacStream(saacfd *h) : h_(h) {}
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override {
        frame->assign(SAACFD_MAX_FRAME, 0);
        int32_t len = 0;
        int64_t st = 0, en = 0;
        const int r = saacfd_get_frm(h_, frame->data(), SAACFD_MAX_FRAME, &len, &st, &en);
        if (r != 0)
            return r;
        frame->resize(size_t(len));
        *time = st;
        *key = 1;
        return 0;
    }
    int seek(int64_t target, int, int64_t *reached) override { return saacfd_seek(h_, &target, reached); }

private:
    saacfd *h_;
};

class AacSource : public vdump::Source {
public:
    AacSource(saacfd *h, const saacfd_info &info) : h_(h), info_(info) {}
    ~AacSource() override { saacfd_delete(h_); }
    int track_count() override { return 1; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        t.kind = "audio";
        t.mt = SCMN_MT_AAC;
        char f[256];
        std::snprintf(f, sizeof f,
                      "kind=%s rate=%d channels=%d byte_rate=%d vbr=%d has_duration=%d duration=%" PRId64,
                      info_.kind ? "adts" : "adif", info_.sample_rate, info_.channels, info_.byte_rate, info_.vbr,
                      info_.has_duration, info_.duration);
        t.fields = f;
        uint8_t asc[2];
        int32_t len = 0;
        if (saacfd_get_fmt(h_, asc, 2, &len) == 0)
            t.config.assign(asc, asc + len);
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int, int *error) override {
        *error = 0;
        return std::make_unique<AacStream>(h_);
    }

private:
    saacfd *h_;
    saacfd_info info_;
};

std::unique_ptr<vdump::Source> open_aac(scmn_mfal *table, int *error) {
    saacfd_info info;
    int32_t err = 0;
    const int64_t hint = 0;
    saacfd *h = saacfd_create(table, &hint, &info, &err);
    *error = err;
    if (!h)
        return nullptr;
    return std::make_unique<AacSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_aac = {"aac", open_aac};
}
