// vornff-dump: the subtitle file parsers.
#include <cinttypes>
#include <cstdio>

#include <vornff/ssub.h>
#include <vornscmn/scmn.h>

#include "dump.h"

namespace {

class SubStream : public vdump::Stream {
public:
    SubStream(ssubs *s, int32_t max) : s_(s), max_(max) {}
    ~SubStream() override { ssubs_close(s_); }
    int read(std::vector<uint8_t> *frame, int64_t *time, int *key) override {
        frame->assign(size_t(max_) + 1, 0);
        int32_t len = 0;
        int64_t st = 0, en = 0;
        const int r = ssubs_get_frm(s_, frame->data(), max_ + 1, &len, &st, &en);
        if (r != 0)
            return r;
        frame->resize(size_t(len));
        *time = st;
        *key = 1;
        return 0;
    }
    int seek(int64_t target, int, int64_t *reached) override {
        const int r = ssubs_seek(s_, &target);
        *reached = target;
        return r;
    }

private:
    ssubs *s_;
    int32_t max_;
};

class SubSource : public vdump::Source {
public:
    SubSource(ssub *h, const ssub_info &info) : h_(h), info_(info) {}
    ~SubSource() override { ssub_delete(h_); }
    int track_count() override { return info_.stream_count; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        t.kind = "text";
        t.mt = info_.type;
        ssubs_info si{};
        ssub_get_info(h_, i, &si);
        char f[256];
        std::snprintf(f, sizeof f, "type=%d encoding=%d lang=%s max_entry=%d last_start=%" PRId64
                                   " duration=%" PRId64,
                      info_.type, info_.encoding, si.language, si.max_entry, si.last_start, info_.duration);
        t.fields = f;
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int i, int *error) override {
        ssubs_info si{};
        ssub_get_info(h_, i, &si);
        ssubs *s = ssubs_open(h_, i);
        *error = s ? 0 : SSUB_ERR_OPEN;
        if (!s)
            return nullptr;
        return std::make_unique<SubStream>(s, si.max_entry);
    }

private:
    ssub *h_;
    ssub_info info_;
};

std::unique_ptr<vdump::Source> open_sub(scmn_mfal *table, int *error) {
    ssub_info info;
    int32_t err = 0;
    ssub *h = ssub_create(table, nullptr, &info, &err);
    *error = err;
    if (!h)
        return nullptr;
    if (err != 0) {
        ssub_delete(h);
        return nullptr;
    }
    return std::make_unique<SubSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_sub = {"sub", open_sub};
}
