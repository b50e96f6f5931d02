// Adapter over the Matroska / WebM parser.
#include <vornff/smkvd.h>

#include "sthmb_adp_video.h"

namespace {

// Lists the video, audio and text tracks of a Matroska or WebM file and supplies the calls through
// which the shared extractor reads its frames. Open fills the info block and the per-kind track
// maps, and stores the parser in the context last. Extract hands the Mkv type to
// sthmb_video_extract, or serves a cover when the file has no video track. Close shuts the open
// streams before it deletes the parser.
smkvd *parser(sthmb_ctx *c) { return static_cast<smkvd *>(c->parser); }

// Compares exact spellings: "DIVX" and "divx" match, but a mixed form such as "DivX" does not.
bool divx_fourcc(uint32_t f)
{
    static const char *const kNames[] = {"DIV4", "DIVX", "divx", "div4", "DX50", "dx50"};
    for (const char *n : kNames)
        if (f == SCMN_FCC(n[0], n[1], n[2], n[3])) return true;
    return false;
}

// Returns a heap copy of a track's configuration that the caller must free, or null. The parser is
// passed in because open calls this before c->parser is set.
uint8_t *file_format(smkvd *h, int32_t track, int32_t *len)
{
    *len = 0;
    if (smkvd_get_format(h, track, nullptr, len) != 0 || *len <= 0) return nullptr;
    // The 32 extra bytes are not part of the reported length.
    auto *buf = static_cast<uint8_t *>(std::malloc(size_t(*len) + 32));
    if (!buf) return nullptr;
    if (smkvd_get_format(h, track, buf, len) != 0) {
        std::free(buf);
        *len = 0;
        return nullptr;
    }
    return buf;
}

// Writes the low byte first whatever the byte order of the machine: 300, or 0x12C, becomes 2C 01
// 00 00.
void put_le32(uint8_t *p, uint32_t v)
{
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

// The set of constants and static calls that sthmb_video_extract is instantiated with; it holds no
// state, as the stream is passed in as a plain pointer.
struct Mkv {
    static constexpr int32_t read_error = -7;
    static constexpr bool zero_frame_fails = false;
    static void *open(sthmb_ctx *c, int32_t track) { return smkvds_open(parser(c), track, nullptr); }
    static int32_t seek(void *s, int64_t *t, int64_t *found, int32_t mode)
    {
        return smkvds_seek(static_cast<smkvds *>(s), t, found, mode);
    }
    // Goes with frm below, which passes the start time of the frame on to its caller.
    static constexpr bool frame_time = true;
    static int32_t frm(void *s, uint8_t *buf, int32_t size, int32_t *len, int64_t *start)
    {
        int64_t end = 0;
        return smkvds_get_frm(static_cast<smkvds *>(s), buf, size, len, start, &end);
    }
    // VP8 and VP9 frames go behind an IVF frame header; the others behind
    // the track's configuration.
    static int32_t header(void *s, int32_t mt, int32_t frame_len, uint8_t *dst, int32_t *len)
    {
        // An IVF frame header is 12 bytes: the frame size in 4 bytes, then a timestamp in 8, left
        // at zero.
        if (mt == SCMN_MT_VP8 || mt == SCMN_MT_VP9) {
            *len = 12;
            if (dst) {
                put_le32(dst, uint32_t(frame_len));
                std::memset(dst + 4, 0, 8);
            }
            return 0;
        }
        auto *st = static_cast<smkvds *>(s);
        // Works in two calls: without dst it reports the header length, and with dst it expects
        // that length in *len and fills the buffer.
        if (!dst) return smkvds_get_format(st, nullptr, len) == 0 ? 0 : -1;
        const int32_t want = *len;
        int32_t n = want;
        // A configuration whose size differs from the first answer is refused, since dst was sized
        // for that answer.
        return smkvds_get_format(st, dst, &n) == 0 && n == want ? 0 : -1;
    }
};

} // namespace

extern "C" int32_t sthmb_mkv_open(sthmb_ctx *c, sthmb_info *info)
{
    smkvd_info fi{};
    smkvd *h = smkvd_create(&c->mfal, 0, &fi, nullptr);
    if (!h) return -6;
    info->duration = fi.duration;
    // The clamp keeps i within the parser's limit on streams.
    const int32_t tracks = fi.stream_count < SMKVD_MAX_STREAMS ? fi.stream_count : SMKVD_MAX_STREAMS;
    for (int32_t i = 0; i < tracks; ++i) {
        if (fi.kind[i] == SMKVD_KIND_VIDEO) {
            if (info->video_count >= STHMB_MAX_VIDEO) continue;
            smkvd_info_vid v{};
            if (smkvd_get_info_vid(h, i, &v) != 0) {
                // c->parser is still unset, so close could not reach this handle; it is deleted
                // here.
                smkvd_delete(h);
                return -6;
            }
            sthmb_info_vid &e = info->video[info->video_count];
            e.mt = v.mt;
            e.width = v.width;
            e.height = v.height;
            e.frame_rate = v.frame_rate;
            e.frame_count = v.frame_count;
            if (v.mt == SCMN_MT_H264 || v.mt == SCMN_MT_MPEG4V) {
                int32_t n;
                // The output n needs no initial value because file_format sets it to 0 first.
                uint8_t *cfg = file_format(h, i, &n);
                e.detail_flags = cfg ? sthmb_get_details(v.mt, cfg, n) : 0;
                std::free(cfg);
            }
            // Has to follow the assignment above, which replaces the whole flag word; this adds
            // bit 31 only.
            if (v.mt == SCMN_MT_MPEG4V && divx_fourcc(v.fourcc)) e.detail_flags |= int32_t(0x80000000u);
            c->video_map[info->video_count++] = i;
        } else if (fi.kind[i] == SMKVD_KIND_AUDIO) {
            if (info->audio_count >= STHMB_MAX_AUDIO) continue;
            smkvd_info_aud a{};
            if (smkvd_get_info_aud(h, i, &a) != 0) {
                smkvd_delete(h);
                return -6;
            }
            sthmb_info_aud &e = info->audio[info->audio_count];
            e.mt = a.mt;
            if (a.mt == SCMN_MT_AAC) {
                int32_t n;
                uint8_t *cfg = file_format(h, i, &n);
                // The parser's plain AAC type is replaced by one chosen from the configuration;
                // cfg may be null here, and freeing null does nothing.
                e.mt = sthmb_aac_mt(cfg, n);
                std::free(cfg);
            }
            e.sample_rate = a.sample_rate;
            // An absent Channels element means its default, one channel.
            e.channels = a.channels > 0 ? a.channels : 1;
            e.bits_per_sample = a.bits_per_sample;
            std::memcpy(e.language, a.language, 4);
            e.name = a.name;
            c->audio_map[info->audio_count++] = i;
        } else if (fi.kind[i] == SMKVD_KIND_TEXT) {
            if (info->text_count >= STHMB_MAX_TEXT) continue;
            smkvd_info_txt t{};
            if (smkvd_get_info_txt(h, i, &t) != 0) {
                smkvd_delete(h);
                return -6;
            }
            sthmb_info_txt &e = info->text[info->text_count];
            e.mt = t.mt;
            std::memcpy(e.language, t.language, 4);
            e.name = t.name;
            c->text_map[info->text_count++] = i;
        }
    }
    info->tags = fi.tags;
    sthmb_list_covers(info->tags, info);
    c->parser = h;
    c->seekable = fi.seekable;
    return 0;
}

extern "C" void sthmb_mkv_close(sthmb_ctx *c)
{
    // Closes the streams while their parser still exists, and clears the slots so that none is
    // closed twice.
    for (void *&s : c->streams) {
        if (s) smkvds_close(static_cast<smkvds *>(s));
        s = nullptr;
    }
    smkvd_delete(parser(c));
    c->parser = nullptr;
}

extern "C" int32_t sthmb_mkv_extract(sthmb_ctx *c, const sthmb_req *req, sthmb_bitb *frame, int64_t *time_out)
{
    // Checked first so that a negative track is refused on the cover path too.
    if (req->track < 0) return -1;
    if (c->info.video_count == 0) return sthmb_cover_extract(c, req, frame, true, -8);
    return sthmb_video_extract<Mkv>(c, req, frame, time_out);
}

// A frame can come from the cover path or from the video path, so the shared helper decides
// whether there is a block to free.
extern "C" void sthmb_mkv_release(sthmb_ctx *, sthmb_bitb *frame) { sthmb_release_unless_cover(frame); }
