// vornff-dump: the ASF parser of libmediathumb, opened through the
// engine's path source so that a side ".index" file is found.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <mediathumb/swmf.h>

#include "dump.h"
#include "read_file.h"

namespace {

int32_t asf_get_frm(swmfds *s, void *buf, int32_t size, int32_t *len, int64_t *t, int64_t *e)
{
    return swmfds_get_frm(s, buf, size, len, t, e, nullptr);
}

using AsfStream = vdump::MeasuredStream<swmfds, asf_get_frm, swmfds_seek, swmfds_close>;

class AsfSource : public vdump::Source {
public:
    explicit AsfSource(std::string path) : path_(std::move(path)) {}
    bool create(const scmn_mfal *t, int32_t *err) {
        h_ = swmfd_create(t, nullptr, &info_, err);
        return h_ != nullptr;
    }
    const std::string &path() const { return path_; }
    ~AsfSource() override { swmfd_delete(h_); }
    int track_count() override { return info_.stream_count; }
    vdump::TrackDesc track(int i) override {
        vdump::TrackDesc t;
        t.index = i;
        char f[512];
        f[0] = 0;
        if (info_.kinds[i] == SWMF_KIND_VIDEO) {
            swmfd_info_vid v;
            swmfd_get_info_vid(h_, i, &v);
            t.kind = "video";
            t.mt = scmn_fcc2mt_vid(v.fourcc);
            std::snprintf(f, sizeof f, "fourcc=0x%08x width=%d height=%d bits=%d frame_rate=%d max_frame=%d indexed=%d",
                          v.fourcc, v.width, v.height, v.bit_count, v.frame_rate, v.max_object_size,
                          v.index_usable);
        } else if (info_.kinds[i] == SWMF_KIND_AUDIO) {
            swmfd_info_aud a;
            swmfd_get_info_aud(h_, i, &a);
            t.kind = "audio";
            t.mt = scmn_fcc2mt_aud(uint32_t(a.format_tag));
            std::snprintf(f, sizeof f, "fourcc=0x%08x rate=%d bits=%d channels=%d block_align=%d byte_rate=%d lang=%s",
                          unsigned(a.format_tag), a.sample_rate, a.bits_per_sample, a.channels, a.block_align,
                          a.avg_bytes_per_sec, a.language);
        } else {
            t.kind = "other";
            t.mt = 299;
            std::snprintf(f, sizeof f, "fourcc=0x%08x", info_.codec_tags[i]);
        }
        t.fields = f;
        int32_t len = 0;
        if (swmfd_get_format(h_, i, nullptr, &len) == 0 && len > 0) {
            t.config.resize(size_t(len));
            swmfd_get_format(h_, i, t.config.data(), &len);
        }
        return t;
    }
    std::unique_ptr<vdump::Stream> open(int i, int *error) override {
        int32_t err = -7;
        swmfds *s = swmfds_open(h_, i, &err);
        *error = err;
        if (!s) return nullptr;
        int32_t mt = info_.kinds[i] == SWMF_KIND_VIDEO ? scmn_fcc2mt_vid(info_.codec_tags[i]) : 300;
        return std::make_unique<AsfStream>(s, mt);
    }

private:
    swmfd *h_ = nullptr;
    swmfd_info info_{};
    std::string path_;
};

std::unique_ptr<vdump::Source> open_asf(scmn_mfal *table, int *error) {
    // the tool's tables are ReadFile tables: take the path from them
    std::string path = static_cast<vdump::ReadFile *>(table->user)->path();
    scmn_mfal t{};
    t.open = sthmb_file_open;
    t.close = sthmb_file_close;
    t.read = sthmb_file_read;
    t.write = sthmb_file_write;
    t.tell = sthmb_file_tell;
    t.seek = sthmb_file_seek;
    t.skip = sthmb_file_skip;
    t.size = sthmb_file_size;
    // the handle keeps the name for the opens of its streams
    auto src = std::make_unique<AsfSource>(std::move(path));
    t.user = const_cast<char *>(src->path().c_str());
    int32_t err = 0;
    *error = src->create(&t, &err) ? 0 : err;
    if (*error) return nullptr;
    return src;
}

} // namespace

namespace vdump {
extern const Parser dump_parser_asf = {"asf", open_asf};
}
