// vornff-dump: the Matroska/WebM parser.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <vornff/smkvd.h>
#include <vornscmn/scmn.h>

#include "dump.h"

namespace {

using MkvStream = vdump::MeasuredStream<smkvds, smkvds_get_frm, smkvds_seek, smkvds_close>;

class MkvSource : public vdump::Source {
public:
    MkvSource(smkvd *h, const smkvd_info &info) : h_(h), info_(info) {}
    ~MkvSource() override { smkvd_delete(h_); }
    int track_count() override { return info_.stream_count; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        char f[512];
        f[0] = 0;
        int kind = info_.kind[i];
        if (kind == SMKVD_KIND_VIDEO) {
            smkvd_info_vid v;
            smkvd_get_info_vid(h_, i, &v);
            t.kind = "video";
            t.mt = v.mt;
            std::snprintf(f, sizeof f, "fourcc=0x%08x width=%d height=%d max_frame=%d frame_rate=%d frames=%d",
                          v.fourcc, v.width, v.height, v.max_frame_bytes, v.frame_rate, v.frame_count);
        } else if (kind == SMKVD_KIND_AUDIO) {
            smkvd_info_aud a;
            smkvd_get_info_aud(h_, i, &a);
            t.kind = "audio";
            t.mt = a.mt;
            std::snprintf(f, sizeof f,
                          "fourcc=0x%08x rate=%d bits=%d channels=%d lang=%s preroll=%" PRId64 " delay=%" PRId64
                          " name=%s",
                          a.fourcc, a.sample_rate, a.bits_per_sample, a.channels,
                          vdump::field_text(a.language, std::strlen(a.language)).c_str(), a.seek_preroll,
                          a.codec_delay,
                          vdump::field_text(reinterpret_cast<char *>(a.name.data), size_t(a.name.length)).c_str());
        } else {
            smkvd_info_txt x;
            smkvd_get_info_txt(h_, i, &x);
            t.kind = kind == SMKVD_KIND_TEXT ? "text" : "other";
            t.mt = x.mt;
            std::snprintf(f, sizeof f, "fourcc=0x%08x lang=%s name=%s", x.fourcc,
                          vdump::field_text(x.language, std::strlen(x.language)).c_str(),
                          vdump::field_text(reinterpret_cast<char *>(x.name.data), size_t(x.name.length)).c_str());
        }
        t.fields = f;
        int32_t len = 0;
        if (smkvd_get_format(h_, i, nullptr, &len) == 0 && len > 0) {
            t.config.resize(size_t(len));
            smkvd_get_format(h_, i, t.config.data(), &len);
            t.config.resize(size_t(len));
        }
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int i, int *error) override {
        int32_t err = 0;
        smkvds *s = smkvds_open(h_, i, &err);
        *error = err;
        if (!s) return nullptr;
        int32_t mt = info_.kind[i] == SMKVD_KIND_VIDEO ? scmn_fcc2mt_vid(info_.fourcc[i]) : 0;
        return std::make_unique<MkvStream>(s, mt);
    }

private:
    smkvd *h_;
    smkvd_info info_;
};

std::unique_ptr<vdump::Source> open_mkv(scmn_mfal *table, int *error) {
    smkvd_info info;
    int32_t err = 0;
    smkvd *h = smkvd_create(table, 0, &info, &err);
    *error = err;
    if (!h) return nullptr;
    return std::make_unique<MkvSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_mkv = {"mkv", open_mkv};
}
