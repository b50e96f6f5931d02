// vornff-dump: the RealMedia / RealAudio parser.
#include <cinttypes>
#include <cstdio>

#include <vornff/srmfd.h>
#include <vornscmn/scmn.h>

#include "dump.h"

namespace {

using RmStream = vdump::MeasuredStream<srmfds, srmfds_get_frm, srmfds_seek, srmfds_close>;

class RmSource : public vdump::Source {
public:
    RmSource(srmfd *h, const srmfd_info &info) : h_(h), info_(info) {}
    ~RmSource() override { srmfd_delete(h_); }
    int track_count() override { return info_.track_count; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        char f[256];
        if (info_.kind[i] == SRMFD_KIND_VIDEO) {
            srmfd_info_vid v;
            srmfd_get_info_vid(h_, i, &v);
            t.kind = "video";
            t.mt = scmn_fcc2mt_vid(v.fourcc);
            std::snprintf(f, sizeof f, "fourcc=0x%08x width=%d height=%d bit_rate=%d index=%d", v.fourcc,
                          v.width, v.height, v.avg_bit_rate, v.has_index);
        } else {
            srmfd_info_aud a;
            srmfd_get_info_aud(h_, i, &a);
            t.kind = info_.kind[i] == SRMFD_KIND_AUDIO ? "audio" : "other";
            t.mt = scmn_fcc2mt_aud(a.fourcc);
            std::snprintf(f, sizeof f, "fourcc=0x%08x rate=%d bits=%d channels=%d flavor=%d superblock=%d",
                          a.fourcc, a.sample_rate, a.sample_size, a.channels, a.flavor, a.superblock_size);
        }
        t.fields = f;
        int32_t len = 0;
        if (srmfd_get_format(h_, i, nullptr, &len) == 0 && len > 0) {
            t.config.resize(size_t(len));
            srmfd_get_format(h_, i, t.config.data(), &len);
        }
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int i, int *error) override {
        int32_t err = 0;
        srmfds *s = srmfds_open(h_, i, &err);
        *error = err;
        if (!s)
            return nullptr;
        return std::make_unique<RmStream>(s, info_.kind[i] == SRMFD_KIND_VIDEO ? scmn_fcc2mt_vid(info_.fourcc[i]) : 0);
    }

private:
    srmfd *h_;
    srmfd_info info_;
};

std::unique_ptr<vdump::Source> open_rm(scmn_mfal *table, int *error) {
    srmfd_info info;
    int32_t err = 0;
    srmfd *h = srmfd_create(table, 0, &info, &err);
    *error = err;
    if (!h)
        return nullptr;
    return std::make_unique<RmSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_rm = {"rm", open_rm};
}
