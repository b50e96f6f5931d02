// Adapter over the RealMedia parser.
#include <vornff/srmfd.h>

#include "sthmb_adp_video.h"

namespace {

srmfd *parser(sthmb_ctx *c) { return static_cast<srmfd *>(c->parser); }

struct Rmf {
    static constexpr int32_t read_error = -7;
    static constexpr bool zero_frame_fails = true;
    static void *open(sthmb_ctx *c, int32_t track) { return srmfds_open(parser(c), track, nullptr); }
    static int32_t seek(void *s, int64_t *t, int64_t *found, int32_t mode)
    {
        return srmfds_seek(static_cast<srmfds *>(s), t, found, mode);
    }
    static constexpr bool frame_time = true;
    static int32_t frm(void *s, uint8_t *buf, int32_t size, int32_t *len, int64_t *start)
    {
        int64_t end = 0;
        return srmfds_get_frm(static_cast<srmfds *>(s), buf, size, len, start, &end);
    }
    static int32_t header(void *s, int32_t, int32_t, uint8_t *dst, int32_t *len)
    {
        auto *st = static_cast<srmfds *>(s);
        if (!dst) return srmfds_get_format(st, nullptr, len) == 0 ? 0 : -1;
        const int32_t want = *len;
        int32_t n = want;
        return srmfds_get_format(st, dst, &n) == 0 && n == want ? 0 : -1;
    }
};

// RealAudio FourCCs that the FourCC table lacks: AC-3 ("dnet"), AAC.
int32_t rm_audio_mt(uint32_t fourcc)
{
    if (fourcc == SCMN_FCC('d', 'n', 'e', 't')) return SCMN_MT_AC3;
    if (fourcc == SCMN_FCC('r', 'a', 'a', 'c') || fourcc == SCMN_FCC('r', 'a', 'c', 'p')) return SCMN_MT_AAC;
    return scmn_fcc2mt_aud(fourcc);
}

} // namespace

extern "C" int32_t sthmb_rmf_open(sthmb_ctx *c, sthmb_info *info)
{
    srmfd_info fi{};
    srmfd *h = srmfd_create(&c->mfal, 0, &fi, nullptr);
    if (!h) return -6;
    info->duration = fi.duration;
    const int32_t tracks = fi.track_count < SRMFD_MAX_TRACKS ? fi.track_count : SRMFD_MAX_TRACKS;
    for (int32_t i = 0; i < tracks; ++i) {
        if (fi.kind[i] == SRMFD_KIND_VIDEO) {
            if (info->video_count >= STHMB_MAX_VIDEO) continue;
            srmfd_info_vid v{};
            if (srmfd_get_info_vid(h, i, &v) != 0) {
                srmfd_delete(h);
                return -6;
            }
            sthmb_info_vid &e = info->video[info->video_count];
            e.mt = scmn_fcc2mt_vid(v.fourcc);
            e.width = v.width;
            e.height = v.height;
            e.bit_rate = v.avg_bit_rate;
            c->video_map[info->video_count++] = i;
        } else if (fi.kind[i] == SRMFD_KIND_AUDIO) {
            if (info->audio_count >= STHMB_MAX_AUDIO) continue;
            srmfd_info_aud a{};
            if (srmfd_get_info_aud(h, i, &a) != 0) {
                srmfd_delete(h);
                return -6;
            }
            sthmb_info_aud &e = info->audio[info->audio_count];
            e.mt = rm_audio_mt(a.fourcc);
            e.codec_tag = int32_t(a.fourcc);
            e.sample_rate = a.sample_rate;
            e.channels = a.channels;
            e.bits_per_sample = a.sample_size ? a.sample_size : 16;
            e.bit_rate = a.bit_rate;
            c->audio_map[info->audio_count++] = i;
        }
    }
    info->tags = fi.tags;
    c->parser = h;
    c->seekable = 1;
    return 0;
}

extern "C" void sthmb_rmf_close(sthmb_ctx *c)
{
    for (void *&s : c->streams) {
        if (s) srmfds_close(static_cast<srmfds *>(s));
        s = nullptr;
    }
    srmfd_delete(parser(c));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_rmf_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *time_out)
{
    return sthmb_video_extract<Rmf>(c, req, frame, time_out);
}

extern "C" void sthmb_rmf_release(sthmb_ctx *, sthmb_bitb *frame)
{
    std::free(frame->addr);
    frame->addr = nullptr;
}
