// Adapter over the engine's AVI parser.
#include <mediathumb/savid.h>

#include "sthmb_adp_own_video.h"

namespace {

// Lists the streams of an AVI file and extracts single compressed frames from its video tracks.
// Open fills the info block and records in video_map and audio_map which AVI stream each listed
// track came from. Extract maps the requested track back to its stream, seeks, skips empty chunks,
// picks the framing for the media type and reads the frame into a heap block behind that framing.
// The stream handles sit in c->streams and are closed before the parser. The caller owns the
// returned block until it calls release.
savid *parser(sthmb_ctx *c) { return static_cast<savid *>(c->parser); }

// An eighth empty frame in a row ends the extract.
constexpr int32_t kMaxEmptyFrames = 7;

// Callback for sthmb_track_stream; the error code is dropped because a null result is all the
// callers test.
void *open_stream(sthmb_ctx *c, int32_t track)
{
    int32_t err = 0;
    return savids_open(parser(c), track, &err);
}

int32_t seek_stream(void *s, int64_t *t, int64_t *found, int32_t mode)
{
    return savids_seek(static_cast<savids *>(s), t, found, mode);
}

// Asks for the length only, with no buffer, so the same frame can still be read afterwards.
int32_t peek(savids *s, int32_t *len) { return savids_get_frm(s, nullptr, 0, len, nullptr, nullptr); }

// The codec configuration of an open stream (NULL, length 0 when none).
uint8_t *stream_format(savids *s, int32_t *len)
{
    *len = 0;
    // The first call only learns the size; a failure and an empty configuration are treated alike.
    if (savids_get_format(s, nullptr, len) != 0 || *len <= 0) {
        *len = 0;
        return nullptr;
    }
    // The 32 spare bytes are not counted in *len.
    auto *buf = static_cast<uint8_t *>(std::malloc(size_t(*len) + 32));
    if (!buf) return nullptr;
    if (savids_get_format(s, buf, len) != 0) {
        std::free(buf);
        *len = 0;
        return nullptr;
    }
    return buf;
}

// Detail flags over the track's first frame, read through its stream.
int32_t first_frame_details(sthmb_ctx *c, int32_t track, int32_t mt)
{
    auto *s = static_cast<savids *>(sthmb_track_stream(c, track, open_stream));
    int32_t len = 0;
    // Each failure yields 0 flags instead of an error, so a damaged first frame does not stop the
    // file from opening.
    if (!s || peek(s, &len) != 0 || len <= 0 || sthmb_frame_len_implausible(c, len)) return 0;
    auto *buf = static_cast<uint8_t *>(std::malloc(size_t(len) + 32));
    if (!buf) return 0;
    int32_t got = 0;
    // A short read is not parsed: got must equal the length peeked before.
    const int32_t flags = savids_get_frm(s, buf, len, &got, nullptr, nullptr) == 0 && got == len
                              ? sthmb_get_details(mt, buf, len)
                              : 0;
    std::free(buf);
    return flags;
}

// The framing of the track's media type.
int32_t framing_for(savids *s, int32_t mt, const sthmb_info_vid &v, sthmb_framing *f)
{
    f->width = v.width;
    f->height = v.height;
    // The caller zeroes the struct, so the -1 has to be written explicitly; 0 would be a different
    // value.
    f->flv_len_at = -1;
    switch (mt) {
    case SCMN_MT_WMV3:
    case SCMN_MT_VC1: {
        int32_t n = 0;
        uint8_t *cfg = stream_format(s, &n);
        const bool ok = sthmb_framing_vc1(f, mt, cfg, n);
        std::free(cfg);
        return ok ? 0 : -6;
    }
    case SCMN_MT_WMV2: {
        // as in ASF: the 4-byte configuration behind the strf header
        int32_t n = 0;
        uint8_t *cfg = stream_format(s, &n);
        // Exactly four bytes are accepted, since that is what the copy below takes; a missing or
        // longer configuration gives -6.
        const bool ok = cfg && n == 4;
        if (ok) std::memcpy(f->wmv8_cfg, cfg, 4);
        std::free(cfg);
        f->frame_hdr = STHMB_FH_WMV8;
        return ok ? 0 : -6;
    }
    case SCMN_MT_WMV1:
    case SCMN_MT_DIV3:
    case SCMN_MT_MP43: f->frame_hdr = STHMB_FH_MSMPEG4; return 0;
    // VP8 and VP9 go behind an IVF frame header, as in Matroska.
    case SCMN_MT_VP8:
    case SCMN_MT_VP9: f->frame_hdr = STHMB_FH_IVF; return 0;
    default: return 0;
    }
}

} // namespace

extern "C" int32_t sthmb_avi_open(sthmb_ctx *c, sthmb_info *info)
{
    savid_info fi{};
    const int32_t mode = SAVID_MODE_SEEKONLY;
    int32_t err = 0;
    savid *h = savid_create(&c->mfal, &mode, &fi, &err);
    if (!h) return -6;
    // Set before the stream loop because first_frame_details opens a stream through c->parser, and
    // because the fail path closes through it.
    c->parser = h;
    info->duration = fi.duration;
    const int32_t streams = fi.stream_count < SAVID_MAX_STREAMS ? fi.stream_count : SAVID_MAX_STREAMS;
    for (int32_t i = 0; i < streams; ++i) {
        if (fi.kinds[i] == SAVID_KIND_VIDEO) {
            // Streams beyond the limit are left out, but the loop goes on so that later streams of
            // other kinds are still listed.
            if (info->video_count >= STHMB_MAX_VIDEO) continue;
            savid_info_vid v{};
            if (savid_get_info_vid(h, i, &v) != 0) goto fail;
            sthmb_info_vid &e = info->video[info->video_count];
            e.mt = v.mt;
            e.width = v.width;
            e.height = v.height;
            e.frame_rate = v.fps;
            e.frame_count = v.frame_count;
            e.bit_rate = sthmb_bits_per_sec(v.avg_bytes_per_sec);
            if (v.mt == SCMN_MT_H264 || v.mt == SCMN_MT_MPEG4V) e.detail_flags = first_frame_details(c, i, v.mt);
            // Bit 31 marks a DivX codec tag; it is OR-ed in after the assignment above, which
            // would otherwise wipe it.
            if (v.mt == SCMN_MT_MPEG4V && sthmb_divx_fourcc(v.codec_tag)) e.detail_flags |= int32_t(0x80000000u);
            // Track numbers count per kind: with audio in stream 0 and video in stream 1,
            // video_map[0] is 1 and audio_map[0] is 0.
            c->video_map[info->video_count++] = i;
        } else if (fi.kinds[i] == SAVID_KIND_AUDIO) {
            if (info->audio_count >= STHMB_MAX_AUDIO) continue;
            savid_info_aud a{};
            if (savid_get_info_aud(h, i, &a) != 0) goto fail;
            sthmb_info_aud &e = info->audio[info->audio_count];
            e.mt = a.mt;
            e.codec_tag = a.format_tag;
            e.sample_rate = a.sample_rate;
            e.channels = a.channels;
            e.bits_per_sample = sthmb_bits_or_16(a.bits_per_sample);
            e.bit_rate = sthmb_bits_per_sec(a.avg_bytes_per_sec);
            // The language is packed low byte first: 0x00676E65 becomes 'e', 'n', 'g', 0.
            for (int k = 0; k < 4; ++k) e.language[k] = char(a.language >> (8 * k));
            e.name = a.name;
            c->audio_map[info->audio_count++] = i;
        } else if (fi.kinds[i] == SAVID_KIND_DRM) {
            savid_info_drm d{};
            if (savid_get_info_drm(h, i, &d) != 0) goto fail;
            if (d.codec_tag == SCMN_FCC('d', 'i', 'v', 'x')) info->drm_kind = 1;
        }
    }
    info->tags = fi.tags;
    sthmb_list_covers(info->tags, info);
    c->seekable = fi.seek_cap;
    return 0;
fail:
    // Reading first frames may already have opened streams, so the full close is used here and not
    // just savid_delete.
    sthmb_avi_close(c);
    return -6;
}

extern "C" void sthmb_avi_close(sthmb_ctx *c)
{
    // Streams were opened from the parser, so they are closed before it is deleted.
    for (void *&s : c->streams) {
        if (s) savids_close(static_cast<savids *>(s));
        s = nullptr;
    }
    savid_delete(parser(c));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_avi_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *time_out)
{
    if (req->track < 0 || req->track >= c->info.video_count || req->track >= STHMB_MAX_VIDEO) return -1;
    const int32_t track = c->video_map[req->track];
    auto *s = static_cast<savids *>(sthmb_track_stream(c, track, open_stream));
    if (!s) return -6;
    if (int32_t rc = sthmb_track_seek(c, req, s, time_out, seek_stream)) return rc;
    // Empty chunks (dropped frames) are read past.
    int32_t len = 0;
    // Seven empty chunks may be skipped; when the eighth is seen, empty is 7 and the call ends
    // with -8.
    for (int32_t empty = 0;; ++empty) {
        if (peek(s, &len) != 0 || len < 0) return -8;
        if (len > 0) break;
        if (empty == kMaxEmptyFrames) return -8;
        int32_t got = 0;
        uint8_t none[1];
        // This read takes the empty chunk so that the next peek sees the one after it; zero bytes
        // fit, but a real address is passed, unlike in peek.
        if (savids_get_frm(s, none, 0, &got, nullptr, nullptr) != 0) return -8;
    }
    const sthmb_info_vid &v = c->info.video[req->track];
    sthmb_framing f{};
    if (int32_t rc = framing_for(s, v.mt, v, &f)) return rc;
    // The sum is made in 64 bits, since a length near the int32 limit plus the framing bytes would
    // overflow.
    if (sthmb_frame_len_implausible(c, int64_t(len) + sthmb_framing_frame_at(&f))) {
        sthmb_framing_free(&f);
        return -8;
    }
    uint8_t *block = sthmb_framing_block(&f, len);
    if (!block) {
        sthmb_framing_free(&f);
        return -2;
    }
    int32_t got = 0;
    int64_t start = 0, end = 0;
    // The payload goes straight to its final place behind the framing, so the framing must be
    // settled before the block is allocated.
    if (savids_get_frm(s, block + sthmb_framing_frame_at(&f), len, &got, &start, &end) != 0 || got != len) {
        std::free(block);
        sthmb_framing_free(&f);
        return -7;
    }
    *time_out = start; // the frame's own time, whatever the request was
    std::memset(frame, 0, sizeof *frame);
    frame->addr = block;
    // The size comes from the framing step because it covers more than the bare frame length.
    frame->data_size = sthmb_framing_finish(&f, block, len);
    frame->mt = v.mt;
    sthmb_framing_free(&f);
    return 0;
}

extern "C" void sthmb_avi_release(sthmb_ctx *, sthmb_bitb *frame)
{
    std::free(frame->addr);
    // Clearing the pointer makes a second release harmless, as free ignores null.
    frame->addr = nullptr;
}
