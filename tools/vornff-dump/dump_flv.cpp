// vornff-dump: the thumbnail engine's FLV parser.
#include <cstdio>

#include <mediathumb/sflvd.h>
#include <vornscmn/scmn.h>

#include "dump.h"

namespace {

using FlvStream = vdump::MeasuredStream<sflvds, sflvds_get_frm, sflvds_seek, sflvds_close>;

class FlvSource : public vdump::Source {
public:
    FlvSource(sflvd *h, const sflvd_info &info) : h_(h), info_(info) {}
    ~FlvSource() override { sflvd_delete(h_); }
    int track_count() override { return info_.stream_count; }
    int32_t mt(int i) const
    {
        return info_.kind[i] == SFLVD_KIND_VIDEO ? scmn_fcc2mt_vid(info_.fourcc[i]) : scmn_fcc2mt_aud(info_.fourcc[i]);
    }
    vdump::TrackDesc track(int i) override
    {
        vdump::TrackDesc t;
        t.index = i;
        t.mt = mt(i);
        char f[256];
        if (info_.kind[i] == SFLVD_KIND_VIDEO) {
            sflvd_info_vid v{};
            sflvd_get_info_vid(h_, i, &v);
            t.kind = "video";
            std::snprintf(f, sizeof f, "fourcc=0x%08x width=%d height=%d frames=%d frame_rate=%d", v.fourcc, v.width,
                          v.height, v.frame_count, v.frame_rate);
        } else {
            sflvd_info_aud a{};
            sflvd_get_info_aud(h_, i, &a);
            t.kind = "audio";
            std::snprintf(f, sizeof f, "fourcc=0x%08x rate=%d bits=%d channels=%d bit_rate=%d", a.fourcc,
                          a.sample_rate, a.bits_per_sample, a.channels, a.bit_rate);
        }
        t.fields = f;
        int32_t len = 0;
        if (sflvd_get_format(h_, i, nullptr, &len) == 0 && len > 0) {
            t.config.resize(size_t(len));
            sflvd_get_format(h_, i, t.config.data(), &len);
        }
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int i, int *error) override
    {
        int32_t err = 0;
        sflvds *s = sflvds_open(h_, i, &err);
        *error = err;
        if (!s) return nullptr;
        return std::make_unique<FlvStream>(s, info_.kind[i] == SFLVD_KIND_VIDEO ? mt(i) : 0);
    }

private:
    sflvd *h_;
    sflvd_info info_;
};

std::unique_ptr<vdump::Source> open_flv(scmn_mfal *table, int *error)
{
    sflvd_info info;
    int32_t err = 0;
    const int64_t hint = 0;
    sflvd *h = sflvd_create(table, &hint, &info, &err);
    *error = err;
    if (!h) return nullptr;
    return std::make_unique<FlvSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_flv = {"flv", open_flv};
}
