// Adapter over the engine's FLV parser.
#include <mediathumb/sflvd.h>

#include "sthmb_adp_own_video.h"

namespace {

// Lists the streams of an FLV file and extracts single compressed video frames, each behind its
// stream's configuration. Open works on the local parser handle and stores it in c->parser only at
// the end, so an error on the way just deletes the handle. Extract maps the track to a stream,
// seeks, asks for the frame length, builds the framing and reads the frame into one heap block.
// That block belongs to the caller until release, while streams kept in c->streams live until
// close.
sflvd *parser(sthmb_ctx *c) { return static_cast<sflvd *>(c->parser); }

// Callback for sthmb_track_stream, used on extract only; a null result is the sole sign of failure
// passed on.
void *open_stream(sthmb_ctx *c, int32_t track)
{
    int32_t err = 0;
    return sflvds_open(parser(c), track, &err);
}

int32_t seek_stream(void *s, int64_t *t, int64_t *found, int32_t mode)
{
    return sflvds_seek(static_cast<sflvds *>(s), t, found, uint32_t(mode));
}

// The stream's configuration, always, in front of the frame.
int32_t framing_for(sflvds *s, int32_t mt, sthmb_framing *f)
{
    f->flv_len_at = -1;
    int32_t n = 0;
    // A null buffer asks for the size; a size of 0 is valid and leaves the prefix empty.
    if (sflvds_get_format(s, nullptr, &n) != 0 || n < 0) return -6;
    if (n > 0) {
        f->prefix = static_cast<uint8_t *>(std::malloc(size_t(n)));
        if (!f->prefix) return -2;
        int32_t got = n;
        // The second call must deliver the size promised by the first. On failure the prefix stays
        // in f, and the caller frees it with sthmb_framing_free.
        if (sflvds_get_format(s, f->prefix, &got) != 0 || got != n) return -6;
        f->prefix_len = n;
    }
    // Only these two media types replace the -1 set at the top.
    if (mt == SCMN_MT_DIV3 || mt == SCMN_MT_MP43) f->flv_len_at = 4;
    if (mt == SCMN_MT_WMV3) f->frame_hdr = STHMB_FH_RCV;
    return 0;
}

// Detail flags over the file-level configuration of a track.
int32_t config_details(sflvd *h, int32_t track, int32_t mt)
{
    // Takes the parser handle directly because c->parser is not set yet while open runs; any
    // failure gives 0 flags.
    int32_t n = 0;
    if (sflvd_get_format(h, track, nullptr, &n) != 0 || n <= 0) return 0;
    auto *cfg = static_cast<uint8_t *>(std::malloc(size_t(n) + 32));
    if (!cfg) return 0;
    int32_t got = n;
    const int32_t flags = sflvd_get_format(h, track, cfg, &got) == 0 && got == n ? sthmb_get_details(mt, cfg, n) : 0;
    std::free(cfg);
    return flags;
}

// The FLV sound formats that have a media type the FourCC table lacks:
// PCM (platform and little-endian), A-law, mu-law.
int32_t flv_audio_mt(uint32_t fourcc)
{
    // The four codes are matched here first, and everything else falls through to the general
    // table.
    if (fourcc == SCMN_FCC('l', 'p', 'c', 'm') || fourcc == SCMN_FCC('l', 'l', 'p', 'c')) return SCMN_MT_PCM;
    if (fourcc == SCMN_FCC('a', 'l', 'a', 'w')) return SCMN_MT_ALAW;
    if (fourcc == SCMN_FCC('m', 'l', 'a', 'w')) return SCMN_MT_MULAW;
    return scmn_fcc2mt_aud(fourcc);
}

} // namespace

extern "C" int32_t sthmb_flv_open(sthmb_ctx *c, sthmb_info *info)
{
    sflvd_info fi{};
    const int64_t hint = 0;
    int32_t err = 0;
    sflvd *h = sflvd_create(&c->mfal, &hint, &fi, &err);
    if (!h) return -6;
    info->duration = fi.duration;
    // At most two streams are looked at, whatever count the parser reports.
    const int32_t streams = fi.stream_count < 2 ? fi.stream_count : 2;
    for (int32_t i = 0; i < streams; ++i) {
        if (fi.kind[i] == SFLVD_KIND_VIDEO) {
            sflvd_info_vid v{};
            if (sflvd_get_info_vid(h, i, &v) != 0) {
                sflvd_delete(h);
                return -6;
            }
            sthmb_info_vid &e = info->video[info->video_count];
            e.mt = scmn_fcc2mt_vid(v.fourcc);
            e.width = v.width;
            e.height = v.height;
            e.frame_rate = v.frame_rate;
            e.frame_count = v.frame_count;
            e.bit_rate = sthmb_bits_per_sec(v.bytes_per_second);
            if (e.mt == SCMN_MT_H264 || e.mt == SCMN_MT_MPEG4V) e.detail_flags = config_details(h, i, e.mt);
            // The slot is counted only once it is filled, and the map keeps the FLV stream index
            // that extract needs later.
            c->video_map[info->video_count++] = i;
        } else if (fi.kind[i] == SFLVD_KIND_AUDIO) {
            sflvd_info_aud a{};
            if (sflvd_get_info_aud(h, i, &a) != 0) {
                sflvd_delete(h);
                return -6;
            }
            sthmb_info_aud &e = info->audio[info->audio_count];
            e.mt = flv_audio_mt(a.fourcc);
            // The raw code is kept beside the media type, so it stays available whatever the type
            // was mapped to.
            e.codec_tag = int32_t(a.fourcc);
            e.sample_rate = a.sample_rate;
            e.channels = a.channels;
            e.bits_per_sample = sthmb_bits_or_16(a.bits_per_sample);
            e.bit_rate = sthmb_bits_per_sec(a.bytes_per_second);
            c->audio_map[info->audio_count++] = i;
        }
    }
    info->tags = sflvd_get_tags(h);
    c->parser = h;
    c->seekable = fi.seekable;
    return 0;
}

extern "C" void sthmb_flv_close(sthmb_ctx *c)
{
    // The streams hang on the parser, so they go first; clearing each slot leaves no dangling
    // handle in the context.
    for (void *&s : c->streams) {
        if (s) sflvds_close(static_cast<sflvds *>(s));
        s = nullptr;
    }
    sflvd_delete(parser(c));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_flv_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *time_out)
{
    // The track must be one that open listed, since it indexes both video_map and info.video.
    if (req->track < 0 || req->track >= c->info.video_count || req->track >= STHMB_MAX_VIDEO) return -1;
    auto *s = static_cast<sflvds *>(sthmb_track_stream(c, c->video_map[req->track], open_stream));
    if (!s) return -6;
    if (int32_t rc = sthmb_track_seek(c, req, s, time_out, seek_stream)) return rc;
    int32_t len = 0;
    // Only the length is fetched here; a length of 0 is let through, as there is no skipping of
    // empty frames.
    if (sflvds_get_frm(s, nullptr, 0, &len, nullptr, nullptr) != 0 || len < 0) return -8;
    const int32_t mt = c->info.video[req->track].mt;
    sthmb_framing f{};
    // From here each step runs only while rc is 0, so all failures meet in the one cleanup below,
    // where block may still be null.
    int32_t rc = framing_for(s, mt, &f);
    if (rc == 0 && sthmb_frame_len_implausible(c, int64_t(len) + sthmb_framing_frame_at(&f))) rc = -8;
    uint8_t *block = rc == 0 ? sthmb_framing_block(&f, len) : nullptr;
    if (rc == 0 && !block) rc = -2;
    int32_t got = 0;
    int64_t start = 0, end = 0;
    // Fewer bytes than announced are accepted: with len 1000 and got 900 the frame is finished
    // with 900. More than len is an error.
    if (rc == 0 && (sflvds_get_frm(s, block + sthmb_framing_frame_at(&f), len, &got, &start, &end) != 0 ||
                    got < 0 || got > len))
        rc = -7;
    if (rc != 0) {
        std::free(block);
        sthmb_framing_free(&f);
        return rc;
    }
    *time_out = start; // the frame's own time, whatever the request was
    std::memset(frame, 0, sizeof *frame);
    // Ownership of the block passes to the caller here; only the framing is freed below.
    frame->addr = block;
    frame->data_size = sthmb_framing_finish(&f, block, got);
    frame->mt = mt;
    sthmb_framing_free(&f);
    return 0;
}

extern "C" void sthmb_flv_release(sthmb_ctx *, sthmb_bitb *frame)
{
    std::free(frame->addr);
    frame->addr = nullptr;
}
