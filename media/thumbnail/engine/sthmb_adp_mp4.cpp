// Adapter over the MP4 / 3GP / PIFF parser.
#include <vornff/smp4fd.h>

#include "sthmb_adp_video.h"

namespace {

// Lists the video, audio and text tracks of an MP4 family file and supplies the calls through
// which the shared extractor reads its frames. Open also picks up rotation, an optional tag with
// extra identifiers, and covers, and stores the parser in the context last. Extract hands the Mp4
// type to sthmb_video_extract, or serves a cover when no video track was listed. Streams opened on
// the way stay in c->streams until close, which shuts them before the parser.
smp4fd *parser(sthmb_ctx *c) { return static_cast<smp4fd *>(c->parser); }

// The codec configuration of a track as a heap block (NULL, length 0
// when there is none).
uint8_t *file_format(smp4fd *h, int32_t track, int32_t *len)
{
    *len = 0;
    // Asks for the size first, then reads; a track without a configuration ends here.
    if (smp4fd_get_format(h, track, nullptr, len) != 0 || *len <= 0) return nullptr;
    // The 32 spare bytes lie past the length given back in *len. The caller frees the block.
    auto *buf = static_cast<uint8_t *>(std::malloc(size_t(*len) + 32));
    if (!buf) return nullptr;
    if (smp4fd_get_format(h, track, buf, len) != 0) {
        std::free(buf);
        *len = 0;
        return nullptr;
    }
    return buf;
}

// The set of constants and static calls that sthmb_video_extract is instantiated with; it differs
// from the Matroska one in where the time comes from and in the cut made in header.
struct Mp4 {
    static constexpr int32_t read_error = -7;
    static constexpr bool zero_frame_fails = false;
    static void *open(sthmb_ctx *c, int32_t track) { return smp4fds_open(parser(c), track, nullptr); }
    static int32_t seek(void *s, int64_t *t, int64_t *found, int32_t mode)
    {
        return smp4fds_seek(static_cast<smp4fds *>(s), t, found, mode);
    }
    // Sample times are decode times; the seek reports the key frame's
    // presentation time.
    static constexpr bool frame_time = false;
    // The time output is left unnamed and unwritten, which matches frame_time being false.
    static int32_t frm(void *s, uint8_t *buf, int32_t size, int32_t *len, int64_t *)
    {
        return smp4fds_get_frm(static_cast<smp4fds *>(s), buf, size, len, nullptr, nullptr);
    }
    // The stream's configuration; a WMV9 configuration loses its first
    // 8 bytes.
    static int32_t header(void *s, int32_t mt, int32_t frame_len, uint8_t *dst, int32_t *len)
    {
        // VP8 and VP9 frames go behind an IVF frame header, as in Matroska
        if (mt == SCMN_MT_VP8 || mt == SCMN_MT_VP9) {
            *len = 12;
            if (dst) {
                // The frame length goes in low byte first: 300 becomes 2C 01 00 00. The 8
                // timestamp bytes after it stay zero.
                for (int k = 0; k < 4; ++k) dst[k] = uint8_t(uint32_t(frame_len) >> (8 * k));
                std::memset(dst + 4, 0, 8);
            }
            return 0;
        }
        auto *st = static_cast<smp4fds *>(s);
        // Only SCMN_MT_VC1 has bytes dropped; the other types pass their configuration on whole.
        const int32_t cut = mt == SCMN_MT_VC1 ? 8 : 0;
        int32_t n = 0;
        if (smp4fds_get_format(st, nullptr, &n) != 0) return -1;
        if (n < 0) return -1;
        // Something must remain after the cut: 8 bytes or fewer fail, while 44 bytes leave a
        // header of 36.
        if (cut && n - cut <= 0) return -1;
        // The first call, without dst, only reports the length after the cut.
        if (!dst) {
            *len = n - cut;
            return 0;
        }
        // On the second call *len is the room the caller made, so a configuration that has changed
        // size is refused before anything is written.
        if (n - cut != *len) return -1;
        if (!cut) return smp4fds_get_format(st, dst, &n) == 0 && n == *len ? 0 : -1;
        // The parser writes the full n bytes but dst has room for n - 8, so the read goes through
        // a temporary block.
        auto *tmp = static_cast<uint8_t *>(std::malloc(size_t(n)));
        if (!tmp) return -1;
        int32_t rc = smp4fds_get_format(st, tmp, &n) == 0 && n - cut == *len ? 0 : -1;
        if (rc == 0) std::memcpy(dst, tmp + cut, size_t(*len));
        std::free(tmp);
        return rc;
    }
};

} // namespace

extern "C" int32_t sthmb_mp4_open(sthmb_ctx *c, sthmb_info *info)
{
    smp4fd_info fi{};
    smp4fd *h = smp4fd_create(&c->mfal, 0, &fi, nullptr);
    if (!h) return -6;
    info->duration = fi.duration;
    const int32_t tracks = fi.track_count < SMP4FD_MAX_TRACKS ? fi.track_count : SMP4FD_MAX_TRACKS;
    for (int32_t i = 0; i < tracks; ++i) {
        if (fi.kind[i] == SMP4FD_KIND_VIDEO) {
            // A track over the limit is skipped, and the tracks after it are still visited.
            if (info->video_count >= STHMB_MAX_VIDEO) continue;
            smp4fd_info_vid v{};
            if (smp4fd_get_info_vid(h, i, &v) != 0) {
                // The handle is not in the context yet, so each error exit in this loop has to
                // delete it.
                smp4fd_delete(h);
                return -6;
            }
            sthmb_info_vid &e = info->video[info->video_count];
            e.mt = v.mt;
            e.width = v.width;
            e.height = v.height;
            e.frame_rate = v.frame_rate;
            e.frame_count = v.frame_count;
            e.bit_rate = sthmb_bits_per_sec(v.avg_bytes_per_sec);
            if (v.mt == SCMN_MT_H264 || v.mt == SCMN_MT_MPEG4V) {
                int32_t n;
                uint8_t *cfg = file_format(h, i, &n);
                // Without a configuration the flags start from 0; the rotation is merged in
                // afterwards.
                e.detail_flags = cfg ? sthmb_get_details(v.mt, cfg, n) : 0;
                std::free(cfg);
            }
            // Bits 29 and 30 hold the rotation in quarter turns: 90 gives 1, or 0x20000000, and
            // 270 gives 3, or 0x60000000. The mask clears both bits first, and the & 3 keeps 360
            // at 0 and stops larger values from reaching bit 31.
            e.detail_flags = (e.detail_flags & ~(3 << 29)) | (((v.rotation / 90) & 3) << 29);
            c->video_map[info->video_count++] = i;
        } else if (fi.kind[i] == SMP4FD_KIND_AUDIO) {
            if (info->audio_count >= STHMB_MAX_AUDIO) continue;
            smp4fd_info_aud a{};
            if (smp4fd_get_info_aud(h, i, &a) != 0) {
                smp4fd_delete(h);
                return -6;
            }
            sthmb_info_aud &e = info->audio[info->audio_count];
            e.mt = a.mt;
            if (a.mt == SCMN_MT_AAC) {
                int32_t n;
                uint8_t *cfg = file_format(h, i, &n);
                // The configuration decides the final AAC type; with none, the helper is given a
                // null pointer and length 0.
                e.mt = sthmb_aac_mt(cfg, n);
                std::free(cfg);
            }
            e.sample_rate = a.sample_rate;
            e.channels = a.channels;
            e.bits_per_sample = a.bits_per_sample;
            e.bit_rate = sthmb_bits_per_sec(a.avg_bytes_per_sec);
            std::memcpy(e.language, a.language, 4);
            e.name = a.name;
            // Stores the parser's track index under the audio track number, so skipped or other
            // tracks do not shift the mapping.
            c->audio_map[info->audio_count++] = i;
        } else if (fi.kind[i] == SMP4FD_KIND_TEXT) {
            if (info->text_count >= STHMB_MAX_TEXT) continue;
            smp4fd_info_txt t{};
            if (smp4fd_get_info_txt(h, i, &t) != 0) {
                smp4fd_delete(h);
                return -6;
            }
            sthmb_info_txt &e = info->text[info->text_count];
            e.mt = t.mt;
            std::memcpy(e.language, t.language, 4);
            e.name = t.name;
            c->text_map[info->text_count++] = i;
        }
    }
    smp4fd_qnftag_info q{};
    // The tag is optional: when the call fails, these fields keep what they held and open goes on.
    if (smp4fd_get_info_qnftag(h, &q) == 0) {
        info->qnf_value1 = int32_t(q.swtr);
        info->qnf_value2 = int32_t(q.saut);
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
        // High 1 and low 2 give 0x100000002.
        info->qnf_id = int64_t(uint64_t(q.scid_hi) << 32 | q.scid_lo);
        info->qnf_flags = q.video_360 ? 1 : 0;
        info->qnf_value3 = int32_t(q.saut_sub);
    }
    // fi.tags may be null, so it is tested before the address of its inner member is taken.
    info->tags = fi.tags ? &fi.tags->tags : nullptr;
    sthmb_list_covers(info->tags, info);
    c->parser = h;
    c->seekable = fi.keyfrm_detectable;
    return 0;
}

extern "C" void sthmb_mp4_close(sthmb_ctx *c)
{
    // Streams go before the parser they were opened from, and each slot is cleared for the next
    // use of the context.
    for (void *&s : c->streams) {
        if (s) smp4fds_close(static_cast<smp4fds *>(s));
        s = nullptr;
    }
    smp4fd_delete(parser(c));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_mp4_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *time_out)
{
    if (req->track < 0) return -1;
    // The cover path is taken only when no video track was listed, not when extracting a video
    // frame fails.
    if (c->info.video_count == 0) return sthmb_cover_extract(c, req, frame, true, -8);
    return sthmb_video_extract<Mp4>(c, req, frame, time_out);
}

// Covers and video frames both end up here, and the shared helper tells them apart.
extern "C" void sthmb_mp4_release(sthmb_ctx *, sthmb_bitb *frame) { sthmb_release_unless_cover(frame); }
