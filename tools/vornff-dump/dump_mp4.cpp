// vornff-dump: the MP4, 3GP and QuickTime parser.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <vornff/smp4fd.h>
#include <vornscmn/scmn.h>

#include "dump.h"

namespace {

using Mp4Stream = vdump::MeasuredStream<smp4fds, smp4fds_get_frm, smp4fds_seek, smp4fds_close>;

class Mp4Source : public vdump::Source {
public:
    Mp4Source(smp4fd *h, const smp4fd_info &info) : h_(h), info_(info) {}
    ~Mp4Source() override { smp4fd_delete(h_); }
    int track_count() override { return info_.track_count; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        char f[512];
        f[0] = 0;
        int kind = info_.kind[i];
        if (kind == SMP4FD_KIND_VIDEO) {
            smp4fd_info_vid v;
            smp4fd_get_info_vid(h_, i, &v);
            t.kind = "video";
            t.mt = v.mt;
            std::snprintf(f, sizeof f, "fourcc=0x%08x width=%d height=%d max_frame=%d frame_rate=%d frames=%d "
                          "sync=%d rotation=%d",
                          v.fourcc, v.width, v.height, v.max_frame_bytes, v.frame_rate, v.frame_count,
                          v.has_sync_table, v.rotation);
        } else if (kind == SMP4FD_KIND_AUDIO) {
            smp4fd_info_aud a;
            smp4fd_get_info_aud(h_, i, &a);
            t.kind = "audio";
            t.mt = a.mt;
            std::snprintf(f, sizeof f,
                          "fourcc=0x%08x rate=%d bits=%d channels=%d lang=%s aot=%d name=%s",
                          a.fourcc, a.sample_rate, a.bits_per_sample, a.channels,
                          vdump::field_text(a.language, std::strlen(a.language)).c_str(), a.aac_object_type,
                          vdump::field_text(reinterpret_cast<char *>(a.name.data), size_t(a.name.length)).c_str());
        } else {
            smp4fd_info_txt x;
            smp4fd_get_info_txt(h_, i, &x);
            t.kind = kind == SMP4FD_KIND_TEXT ? "text" : "other";
            if (kind != SMP4FD_KIND_TEXT) x = smp4fd_info_txt{};
            t.mt = x.mt;
            std::snprintf(f, sizeof f, "fourcc=0x%08x lang=%s name=%s", x.fourcc,
                          vdump::field_text(x.language, std::strlen(x.language)).c_str(),
                          vdump::field_text(reinterpret_cast<char *>(x.name.data), size_t(x.name.length)).c_str());
        }
        t.fields = f;
        int32_t len = 0;
        if (smp4fd_get_format(h_, i, nullptr, &len) == 0 && len > 0) {
            t.config.resize(size_t(len));
            smp4fd_get_format(h_, i, t.config.data(), &len);
            t.config.resize(size_t(len));
        }
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int i, int *error) override {
        int32_t err = 0;
        smp4fds *s = smp4fds_open(h_, i, &err);
        *error = err;
        if (!s) return nullptr;
        int32_t mt = 0;
        if (info_.kind[i] == SMP4FD_KIND_VIDEO) {
            smp4fd_info_vid v;
            smp4fd_get_info_vid(h_, i, &v);
            mt = v.mt;
        }
        return std::make_unique<Mp4Stream>(s, mt);
    }

private:
    smp4fd *h_;
    smp4fd_info info_;
};

std::unique_ptr<vdump::Source> open_mp4(scmn_mfal *table, int *error) {
    smp4fd_info info;
    int32_t err = 0;
    smp4fd *h = smp4fd_create(table, 0, &info, &err);
    *error = err;
    if (!h) return nullptr;
    if (info.track_count == 0) {
        // an empty model: leave the file to the parsers after this one
        smp4fd_delete(h);
        *error = SMP4FD_ERR_REFUSED;
        return nullptr;
    }
    return std::make_unique<Mp4Source>(h, info);
}

} // namespace

namespace vdump {
extern const Parser dump_parser_mp4 = {"mp4", open_mp4};
}
