// Adapter over the engine's ASF parser.
#include <mediathumb/swmf.h>

#include "sthmb_adp_own_video.h"

namespace {

swmfd *parser(sthmb_ctx *c) { return static_cast<swmfd *>(c->parser); }

void *open_stream(sthmb_ctx *c, int32_t track)
{
    int32_t err = 0;
    return swmfds_open(parser(c), track, &err);
}

int32_t seek_stream(void *s, int64_t *t, int64_t *found, int32_t mode)
{
    return swmfds_seek(static_cast<swmfds *>(s), t, found, uint32_t(mode));
}

// The framing of the track's media type over its configuration.
int32_t framing_for(swmfds *s, int32_t mt, const sthmb_info_vid &v, sthmb_framing *f)
{
    f->width = v.width;
    f->height = v.height;
    f->flv_len_at = -1;
    int32_t n = 0;
    if (swmfds_get_format(s, nullptr, &n) != 0 || n < 0) return -6;
    uint8_t *cfg = nullptr;
    if (n > 0) {
        cfg = static_cast<uint8_t *>(std::malloc(size_t(n)));
        if (!cfg) return -2;
        int32_t got = n;
        if (swmfds_get_format(s, cfg, &got) != 0 || got != n) {
            std::free(cfg);
            return -6;
        }
    }
    int32_t rc = 0;
    switch (mt) {
    case SCMN_MT_WMV3:
    case SCMN_MT_VC1:
        if (!sthmb_framing_vc1(f, mt, cfg, n)) rc = -6;
        break;
    case SCMN_MT_WMV2:
        if (n != 4) {
            rc = -6;
            break;
        }
        std::memcpy(f->wmv8_cfg, cfg, 4);
        f->frame_hdr = STHMB_FH_WMV8;
        break;
    case SCMN_MT_WMV1:
    case SCMN_MT_DIV3:
    case SCMN_MT_MP43: f->frame_hdr = STHMB_FH_MSMPEG4; break;
    // VP8 and VP9 go behind an IVF frame header, as in Matroska.
    case SCMN_MT_VP8:
    case SCMN_MT_VP9: f->frame_hdr = STHMB_FH_IVF; break;
    default:
        if (!sthmb_framing_set_prefix(f, cfg, n)) rc = -2;
        break;
    }
    std::free(cfg);
    return rc;
}

} // namespace

extern "C" int32_t sthmb_wmf_open(sthmb_ctx *c, sthmb_info *info)
{
    swmfd_info fi{};
    int32_t err = 0;
    swmfd *h = swmfd_create(&c->mfal, nullptr, &fi, &err);
    if (!h) return -6;
    info->duration = fi.duration;
    const int32_t streams = fi.stream_count < SWMF_MAX_STREAMS ? fi.stream_count : SWMF_MAX_STREAMS;
    for (int32_t i = 0; i < streams; ++i) {
        if (fi.kinds[i] == SWMF_KIND_VIDEO) {
            if (info->video_count >= STHMB_MAX_VIDEO) continue;
            swmfd_info_vid v{};
            if (swmfd_get_info_vid(h, i, &v) != 0) {
                swmfd_delete(h);
                return -6;
            }
            sthmb_info_vid &e = info->video[info->video_count];
            e.mt = scmn_fcc2mt_vid(v.fourcc);
            e.width = v.width;
            e.height = v.height;
            e.frame_rate = v.frame_rate;
            e.frame_count = v.frame_count;
            e.bit_rate = sthmb_bits_per_sec(v.byte_rate);
            c->video_map[info->video_count++] = i;
        } else if (fi.kinds[i] == SWMF_KIND_AUDIO) {
            if (info->audio_count >= STHMB_MAX_AUDIO) continue;
            swmfd_info_aud a{};
            if (swmfd_get_info_aud(h, i, &a) != 0) {
                swmfd_delete(h);
                return -6;
            }
            sthmb_info_aud &e = info->audio[info->audio_count];
            e.mt = scmn_fcc2mt_aud(uint32_t(a.format_tag));
            e.codec_tag = a.format_tag;
            e.sample_rate = a.sample_rate;
            e.channels = a.channels;
            e.bits_per_sample = a.bits_per_sample;
            e.bit_rate = sthmb_bits_per_sec(a.avg_bytes_per_sec);
            std::memcpy(e.language, a.language, 4);
            e.language[3] = 0;
            e.name = a.name;
            c->audio_map[info->audio_count++] = i;
        }
    }
    if (fi.drm) info->drm_kind = 2;
    info->tags = fi.tags;
    sthmb_list_covers(info->tags, info);
    c->parser = h;
    c->seekable = fi.seekable;
    return 0;
}

extern "C" void sthmb_wmf_close(sthmb_ctx *c)
{
    // The streams live inside the parser.
    for (void *&s : c->streams) s = nullptr;
    swmfd_delete(parser(c));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_wmf_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *time_out)
{
    if (req->track < 0) return -1;
    if (c->info.video_count == 0) return sthmb_cover_extract(c, req, frame, true, -8);
    if (req->track >= c->info.video_count || req->track >= STHMB_MAX_VIDEO) return -1;
    auto *s = static_cast<swmfds *>(sthmb_track_stream(c, c->video_map[req->track], open_stream));
    if (!s) return -6;
    if (int32_t rc = sthmb_track_seek(c, req, s, time_out, seek_stream)) return rc;
    int32_t len = 0;
    if (swmfds_get_frm(s, nullptr, 0, &len, nullptr, nullptr, nullptr) != 0 || len < 0) return -8;
    // The block holds twice the reported length: a compressed payload
    // reports one sub-payload.
    const int64_t room = 2 * int64_t(len);
    const sthmb_info_vid &v = c->info.video[req->track];
    sthmb_framing f{};
    if (int32_t rc = framing_for(s, v.mt, v, &f)) {
        sthmb_framing_free(&f);
        return rc;
    }
    if (room > INT32_MAX / 2 || sthmb_frame_len_implausible(c, room + sthmb_framing_frame_at(&f))) {
        sthmb_framing_free(&f);
        return -8;
    }
    uint8_t *block = sthmb_framing_block(&f, int32_t(room));
    if (!block) {
        sthmb_framing_free(&f);
        return -2;
    }
    int32_t got = 0;
    int64_t start = 0, end = 0;
    if (swmfds_get_frm(s, block + sthmb_framing_frame_at(&f), int32_t(room), &got, &start, &end, nullptr) != 0 ||
        got < 0 || got > room) {
        std::free(block);
        sthmb_framing_free(&f);
        return -8;
    }
    *time_out = start; // the frame's own time, whatever the request was
    std::memset(frame, 0, sizeof *frame);
    frame->addr = block;
    frame->data_size = sthmb_framing_finish(&f, block, got);
    frame->mt = v.mt;
    sthmb_framing_free(&f);
    return 0;
}

extern "C" void sthmb_wmf_release(sthmb_ctx *, sthmb_bitb *frame) { sthmb_release_unless_cover(frame); }
