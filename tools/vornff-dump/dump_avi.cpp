// vornff-dump: the AVI parser of libmediathumb.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <mediathumb/savid.h>

#include "dump.h"

namespace vdump {
int parser_hint = -1;
}

namespace {

using AviStream = vdump::MeasuredStream<savids, savids_get_frm, savids_seek, savids_close>;

class AviSource : public vdump::Source {
public:
    AviSource(savid *h, const savid_info &info) : h_(h), info_(info) {}
    ~AviSource() override { savid_delete(h_); }
    int track_count() override { return info_.stream_count; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        char f[512];
        f[0] = 0;
        int kind = info_.kinds[i];
        if (kind == SAVID_KIND_VIDEO) {
            savid_info_vid v;
            savid_get_info_vid(h_, i, &v);
            t.kind = "video";
            t.mt = v.mt;
            std::snprintf(f, sizeof f, "fourcc=0x%08x width=%d height=%d max_frame=%d frame_rate=%d frames=%d",
                          v.codec_tag, v.width, v.height, v.max_frame, v.fps, v.frame_count);
        } else if (kind == SAVID_KIND_AUDIO) {
            savid_info_aud a;
            savid_get_info_aud(h_, i, &a);
            t.kind = "audio";
            t.mt = a.mt;
            std::snprintf(f, sizeof f, "fourcc=0x%08x rate=%d bits=%d channels=%d max_frame=%d name=%s",
                          unsigned(a.format_tag), a.sample_rate, a.bits_per_sample, a.channels, a.max_frame,
                          vdump::field_text(reinterpret_cast<char *>(a.name.data), size_t(a.name.length)).c_str());
        } else if (kind == SAVID_KIND_DRM) {
            savid_info_drm d;
            savid_get_info_drm(h_, i, &d);
            t.kind = "other";
            t.mt = d.mt;
            std::snprintf(f, sizeof f, "fourcc=0x%08x video=%d frames=%d", d.codec_tag, d.video_stream,
                          d.frame_count);
        } else {
            t.kind = "other";
            t.mt = 299;
            std::snprintf(f, sizeof f, "fourcc=0x%08x", info_.codec_tags[i]);
        }
        t.fields = f;
        int32_t len = 0;
        if (savid_get_format(h_, i, nullptr, &len) == 0 && len > 0) {
            t.config.resize(size_t(len));
            savid_get_format(h_, i, t.config.data(), &len);
        }
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int i, int *error) override {
        int32_t err = -7;
        savids *s = savids_open(h_, i, &err);
        *error = err;
        if (!s) return nullptr;
        int32_t mt = 0;
        savid_info_vid v;
        if (savids_get_info_vid(s, &v) == 0) mt = v.mt;
        return std::make_unique<AviStream>(s, mt);
    }

private:
    savid *h_;
    savid_info info_;
};

std::unique_ptr<vdump::Source> open_avi(scmn_mfal *table, int *error) {
    savid_info info;
    int32_t err = 0;
    int32_t mode = vdump::parser_hint >= 0 ? vdump::parser_hint : SAVID_MODE_SEEKONLY;
    savid *h = savid_create(table, &mode, &info, &err);
    *error = err;
    if (!h) return nullptr;
    return std::make_unique<AviSource>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_avi = {"avi", open_avi};
}
