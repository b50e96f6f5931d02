// FLV parser: file header, stream discovery, tags and frame reading.
#include <cstdlib>
#include <cstring>

#include "sflvd_int.h"

using namespace sflv;

namespace {

// Little-endian packing, with 'h' (0x68) in the lowest byte.
constexpr uint32_t kFourccH264 = 0x34363268u; // "h264"
constexpr uint32_t kFourccAac = 0xFF;

// The self pointer must match the address as well as the tag, so a struct copied byte by byte to
// another place is rejected. Both fields are set last on creation, which keeps a half-built handle
// from passing.
bool valid(const sflvd *h) { return h && h->tag == SFLVD_TAG && h->self == h; }
bool valid(const sflvds *s) { return s && s->tag == SFLVDS_TAG && s->self == s; }

// The initialiser is positional, so the order here must follow the field order of sflvd_info_vid.
// The header record serves both kinds of stream, hence the fields with double names.
void to_vid(const sflvd_sh &sh, sflvd_info_vid *o)
{
    *o = {sh.index, sh.fourcc, sh.max_frame_bytes, sh.width_or_rate, sh.height_or_bits, sh.frames_or_channels,
          sh.one, sh.bytes_per_second, sh.rate_or_bit_rate};
}
void to_aud(const sflvd_sh &sh, sflvd_info_aud *o)
{
    *o = {sh.index, sh.fourcc, sh.max_frame_bytes, sh.width_or_rate, sh.height_or_bits, sh.frames_or_channels,
          sh.one, sh.bytes_per_second, sh.rate_or_bit_rate};
}

// The caller's buffer must hold the whole config, as no capacity is passed; a first call with a
// null dst yields the size to allocate. A stream without config succeeds with size 0, while a
// pointer and size that contradict each other give -3.
int32_t format_of(const uint8_t *cfg, int32_t cfg_size, void *dst, int32_t *size)
{
    if ((!cfg && cfg_size != 0) || (cfg && cfg_size < 1)) return -3;
    if (size) *size = cfg_size;
    if (dst && cfg) std::memcpy(dst, cfg, size_t(cfg_size));
    return 0;
}

// Appends to the fixed array without a bounds check. sflvd_create keeps to at most one audio and
// one video stream, either from the header flags or from scan_kinds. Any kind other than audio
// counts as video.
void add_stream(sflvd *h, int kind)
{
    sflvd_sh &sh = h->sh[h->stream_count];
    sh.index = h->stream_count;
    sh.kind = uint8_t(kind);
    ++h->stream_count;
    if (kind == SFLVD_KIND_AUDIO)
        ++h->audio_count;
    else
        ++h->video_count;
}

// Header flags announce nothing: the kinds of the first tags decide.
void scan_kinds(sflvd *h, void *f)
{
    const scmn_mfal *t = &h->table;
    int64_t back;
    if (!tell(t, f, &back)) return;
    uint8_t b[4];
    // These four bytes are the PreviousTagSize field that stands before the first tag.
    if (read_full(t, f, b, 4)) {
        // At most ten probes, ending early once both kinds have been seen. A byte that is no known
        // tag type is stepped over alone, and the next byte is tried as a type.
        for (int i = 0; i < 10 && (h->audio_count == 0 || h->video_count == 0); ++i) {
            uint8_t type;
            if (!read_full(t, f, &type, 1)) break;
            if (type == SFLVD_KIND_AUDIO && h->audio_count == 0) add_stream(h, SFLVD_KIND_AUDIO);
            if (type == SFLVD_KIND_VIDEO && h->video_count == 0) add_stream(h, SFLVD_KIND_VIDEO);
            if (type == SFLVD_KIND_AUDIO || type == SFLVD_KIND_VIDEO || type == SFLVD_KIND_SCRIPT) {
                uint8_t sz[3];
                int64_t here;
                if (!read_full(t, f, sz, 3) || !tell(t, f, &here)) break;
                // After the type and size, 7 header bytes, the body and the 4-byte PreviousTagSize
                // remain, which makes size + 11 to the next type byte.
                if (!seek_to(t, f, here + be24(sz) + 11)) break;
            }
        }
    }
    // The caller goes on from the position it had, so the scan must not leave the file moved.
    seek_to(t, f, back);
}

// Without a duration in the metadata: the time of the file's last tag,
// found through the PreviousTagSize that ends the file (0 when that does
// not lead to a tag).
int64_t last_tag_time(const scmn_mfal *t, void *f, const sflvd *h)
{
    int64_t back, size;
    if (!tell(t, f, &back) || t->size(f, &size) != 0) return 0;
    int64_t found = 0;
    uint8_t b[4];
    // The trailing size field must lie past the start of the tags, otherwise header bytes would be
    // taken for it.
    if (size - 4 > h->data_start && seek_to(t, f, size - 4) && read_full(t, f, b, 4)) {
        const int64_t prev = be32(b);
        const int64_t at = size - 4 - prev;
        sflvd_tag tag;
        // A tag is believed only if its own size agrees with the trailer. In a 1000-byte file
        // ending in 111, the tag must start at 1000 - 4 - 111 = 885 and state a body of 100 bytes,
        // since 100 + 11 = 111.
        if (prev >= 11 && at >= h->data_start && seek_to(t, f, at) && sflvd_tag_read(t, f, &tag) == 0 &&
            (tag.type == 8 || tag.type == 9 || tag.type == 18) && int64_t(tag.size) + 11 == prev)
            found = tag.time;
    }
    seek_to(t, f, back);
    return found;
}

// Clearing the pointer and the size makes a second call harmless. It walks the whole array, so
// streams that were never initialised must be zeroed, which calloc in sflvd_create ensures.
void free_streams(sflvd *h)
{
    for (sflvd_sh &sh : h->sh) {
        std::free(sh.config);
        sh.config = nullptr;
        sh.config_size = 0;
    }
}

} // namespace

extern "C" {

// Converts to 100 ns units: 1500 at a scale of 1000 gives 15000000. A scale of 0 gives 0 instead
// of dividing by it. The product is taken as unsigned 64-bit and wraps for values above roughly
// 1.8e12.
int64_t sflv_conv_time(int64_t value, int64_t time_scale)
{
    if (time_scale == 0) return 0;
    return int64_t(uint64_t(value) * 10000000u / uint64_t(time_scale));
}

// Reads the 11-byte tag header at the current position and leaves the file at the first body byte.
// Returns -6 when the position cannot be told and -3 on a short read. found stays 0 here;
// sflvd_tag_next sets it.
int32_t sflvd_tag_read(const scmn_mfal *table, void *file, sflvd_tag *out)
{
    std::memset(out, 0, sizeof *out);
    int64_t pos;
    if (!tell(table, file, &pos)) return -6;
    uint8_t b[11];
    if (!read_full(table, file, b, 11)) return -3;
    out->type = b[0];
    out->size = be24(b + 1);
    // The fourth timestamp byte holds the top eight bits, and the factor turns milliseconds into
    // 100 ns units: bytes 00 03 E8 00 are 1000 ms, so 10000000.
    out->time = int64_t(be24(b + 4) | uint32_t(b[7]) << 24) * 10000;
    out->stream_id = be24(b + 8);
    out->position = pos;
    return 0;
}

// Walks from tag to tag from *start until one of the wanted kind turns up; max_tags of 0 or less
// sets no limit. On success the file stands at the tag's body, at position + 11, which
// sflvds_get_frm relies on. Reaching *end or the limit gives -1 with found at 0.
int32_t sflvd_tag_next(const scmn_mfal *table, void *file, const int64_t *start, int32_t kind, int32_t max_tags,
                       const int64_t *end, sflvd_tag *out)
{
    if (*end < 1) return -1;
    out->type = 0;
    out->found = 0;
    int64_t p = *start;
    for (int32_t n = 0; max_tags <= 0 || n < max_tags; ++n) {
        if (p >= *end) return -1;
        if (!seek_to(table, file, p)) return -1;
        const int32_t r = sflvd_tag_read(table, file, out);
        if (r != 0) {
            // An unreadable header parks the file at the end, so a later search from the current
            // position stops at once.
            return seek_to(table, file, *end) ? r : -1;
        }
        if (out->type == kind) {
            out->found = 1;
            out->position = p;
            return 0;
        }
        // 11 header bytes, the body and the 4-byte PreviousTagSize: a body of 100 puts the next
        // tag 115 bytes on.
        p += int64_t(out->size) + 15;
    }
    return -1;
}

// Opens the file only for parsing and closes it before returning; each stream later opens its own
// through the copied table. Header and metadata come first because the stream setup and the
// duration build on them. On failure the result is null and err holds the code.
sflvd *sflvd_create(const scmn_mfal *files, const int64_t *duration_hint, sflvd_info *info, int32_t *err)
{
    int32_t dummy;
    if (!err) err = &dummy;
    *err = -1;
    if (!files || !duration_hint || !info) return nullptr;
    std::memset(info, 0, sizeof *info);
    void *f = files->open(files, 0);
    if (!f) {
        *err = -6;
        return nullptr;
    }
    sflvd *h = static_cast<sflvd *>(std::calloc(1, sizeof(sflvd)));
    if (!h) {
        files->close(f);
        *err = -5;
        return nullptr;
    }
    h->table = *files;
    const scmn_mfal *t = &h->table;
    // Serves every exit after the handle exists. It can run at any stage because calloc left
    // everything not yet set as zero.
    auto fail = [&](int32_t code) -> sflvd * {
        free_streams(h);
        sflvd_metadata_deinit(&h->meta);
        std::free(h);
        files->close(f);
        *err = code;
        return nullptr;
    };
    uint8_t b[5];
    if (!read_full(t, f, b, 3)) return fail(-1);
    if (std::memcmp(b, "FLV", 3) != 0) return fail(-3);
    if (!read_full(t, f, b, 1)) return fail(-1);
    if (b[0] != 1) return fail(-3);
    if (!read_full(t, f, b, 5)) return fail(-6);
    const uint8_t flags = b[0];
    const int64_t data_offset = be32(b + 1);
    // The header's own size field leads to the first PreviousTagSize, and 4 more bytes to the
    // first tag: a 9-byte header gives 13.
    h->first_tag_pos = data_offset + 4;
    if (flags & 4) add_stream(h, SFLVD_KIND_AUDIO);
    if (flags & 1) add_stream(h, SFLVD_KIND_VIDEO);
    if (h->stream_count == 0) scan_kinds(h, f);
    // err is 0 here although no handle is returned, so callers must test the pointer and not the
    // code.
    if (h->stream_count == 0) return fail(0);

    h->data_start = h->first_tag_pos;
    int64_t next = h->data_start;
    // The metadata can only move the start of the data forward; when none is found, data_start
    // stays at the first tag.
    if (sflvd_metadata_init(t, f, &h->first_tag_pos, &h->meta, &next) == 0 && next > h->data_start)
        h->data_start = next;
    if (t->size(f, &h->file_size) != 0) return fail(-6);
    h->data_length = h->file_size - h->data_start;
    if (h->data_length < 0) h->data_length = 0;
    h->info.region_count = 1;
    h->info.region[0] = {0, 0, h->data_start, h->data_length};

    for (int32_t i = 0; i < h->stream_count; ++i) {
        uint32_t fcc = 0;
        if (sflvd_sh_init(&h->sh[i], t, f, h, i, &fcc) != 0) return fail(-3);
        h->info.kind[i] = h->sh[i].kind;
        h->info.fourcc[i] = h->sh[i].fourcc;
    }
    int64_t duration = h->duration;
    // The caller's hint comes first, then a positive duration from the metadata in seconds, and
    // last the time of the file's final tag, which costs extra reads at the end of the file.
    if (*duration_hint != 0)
        duration = *duration_hint;
    else if (h->meta.duration > 0)
        duration = d2i64(h->meta.duration * 1e7);
    else
        duration = last_tag_time(t, f, h);
    h->duration_hint = *duration_hint;
    h->duration = duration;
    // Raises each stream to the file's duration but leaves a longer one alone.
    for (int32_t i = 0; i < h->stream_count; ++i)
        if (h->sh[i].duration < duration) h->sh[i].duration = duration;
    h->info.stream_count = h->stream_count;
    h->info.audio_count = h->audio_count;
    h->info.video_count = h->video_count;
    h->info.duration = duration;
    h->info.seekable = 1;
    *info = h->info;
    files->close(f);
    h->self = h;
    h->tag = SFLVD_TAG;
    *err = 0;
    return h;
}

// Ignores null and anything that fails the tag check. The pointer from sflvd_get_tags points into
// this handle, so it must not be used afterwards.
void sflvd_delete(sflvd *h)
{
    if (!valid(h)) return;
    free_streams(h);
    sflvd_metadata_deinit(&h->meta);
    h->tag = 0;
    std::free(h);
}

scmn_tags *sflvd_get_tags(sflvd *h) { return valid(h) && h->meta.has_tags ? &h->meta.tags : nullptr; }

int32_t sflvd_get_info(sflvd *h, sflvd_info *out)
{
    if (!valid(h) || !out) return -1;
    *out = h->info;
    return 0;
}

int32_t sflvd_get_info_vid(sflvd *h, int32_t i, sflvd_info_vid *out)
{
    if (!valid(h) || i < 0 || i >= h->stream_count || !out) return -1;
    to_vid(h->sh[i], out);
    return 0;
}

int32_t sflvd_get_info_aud(sflvd *h, int32_t i, sflvd_info_aud *out)
{
    if (!valid(h) || i < 0 || i >= h->stream_count || !out) return -1;
    to_aud(h->sh[i], out);
    return 0;
}

int32_t sflvd_get_format(sflvd *h, int32_t i, void *dst, int32_t *size)
{
    if (!valid(h) || i < 0 || i >= h->stream_count) return -1;
    return format_of(h->sh[i].config, h->sh[i].config_size, dst, size);
}

// Opens a temporary stream because the key-frame index belongs to sflvds and is built on opening.
// Each call therefore builds the index again, and a failed open returns its code unchanged.
int32_t sflvd_get_idx_table(sflvd *h, int32_t i, void *out, uint32_t out_bytes, int32_t *bytes_needed,
                            int32_t *entries)
{
    if (!valid(h) || i < 0 || i >= h->stream_count) return -1;
    if (h->sh[i].kind != SFLVD_KIND_VIDEO) return -2;
    int32_t err = 0;
    sflvds *s = sflvds_open(h, i, &err);
    if (!s) return err;
    const int32_t r = sflvds_get_idx_table(s, out, out_bytes, bytes_needed, entries);
    sflvds_close(s);
    return r;
}

// Gives the stream its own file, index and config copy. A bad handle or stream number returns null
// without writing err, so err means something only once those are valid.
sflvds *sflvds_open(sflvd *h, int32_t i, int32_t *err)
{
    if (!valid(h) || i < 0 || i >= h->stream_count) return nullptr;
    int32_t dummy;
    if (!err) err = &dummy;
    sflvds *s = static_cast<sflvds *>(std::calloc(1, sizeof(sflvds)));
    if (!s) {
        *err = -5;
        return nullptr;
    }
    s->table = h->table;
    sflvd_mblk_ctor(&s->index, sizeof(sflvd_kfe));
    const sflvd_sh &src = h->sh[i];
    s->file = s->table.open(&s->table, src.kind == SFLVD_KIND_VIDEO ? 6 : 2);
    auto fail = [&](int32_t code) -> sflvds * {
        if (s->file) s->table.close(s->file);
        sflvd_mblk_dtor(&s->index);
        std::free(s->sh.config);
        std::free(s);
        *err = code;
        return nullptr;
    };
    if (!s->file) return fail(-6);
    s->sh = src;
    // The struct copy also copied the parent's config pointer. It is cleared before anything can
    // fail, or the fail path would free memory that the parent owns.
    s->sh.config = nullptr;
    const int32_t r = build_index(s, h);
    if (r != 0) return fail(r);
    if (src.config_size > 0 && src.config) {
        s->sh.config = static_cast<uint8_t *>(std::malloc(size_t(src.config_size)));
        if (!s->sh.config) return fail(-5);
        std::memcpy(s->sh.config, src.config, size_t(src.config_size));
    } else {
        s->sh.config_size = 0;
    }
    // The stream's duration may exceed the parent's once the index has been built, so
    // sflvd_get_info can report a longer duration after a stream was opened.
    if (h->info.duration < s->sh.duration) h->info.duration = s->sh.duration;
    if (!seek_to(&s->table, s->file, s->sh.first_frame_pos)) return fail(-6);
    // Makes the first sflvds_get_frm search for a tag instead of reusing cur, which is still
    // empty.
    s->read_next = 1;
    s->self = s;
    s->tag = SFLVDS_TAG;
    *err = 0;
    return s;
}

// Frees only what the stream owns; the parent handle is not touched.
void sflvds_close(sflvds *s)
{
    if (!valid(s)) return;
    sflvd_mblk_dtor(&s->index);
    std::free(s->sh.config);
    s->table.close(s->file);
    s->tag = 0;
    std::free(s);
}

int32_t sflvds_get_info_vid(sflvds *s, sflvd_info_vid *out)
{
    if (!valid(s) || !out) return -1;
    to_vid(s->sh, out);
    return 0;
}

int32_t sflvds_get_info_aud(sflvds *s, sflvd_info_aud *out)
{
    if (!valid(s) || !out) return -1;
    to_aud(s->sh, out);
    return 0;
}

int32_t sflvds_get_format(sflvds *s, void *dst, int32_t *size)
{
    if (!valid(s)) return -1;
    return format_of(s->sh.config, s->sh.config_size, dst, size);
}

} // extern "C"

namespace {

// Reads the PreviousTagSize behind the delivered frame and looks ahead
// for the stream's next tag.
int32_t pending_step(sflvds *s, int64_t *end_time)
{
    const scmn_mfal *t = &s->table;
    uint8_t b[4];
    if (!read_full(t, s->file, b, 4)) return -1;
    int64_t pos;
    if (!tell(t, s->file, &pos)) return -1;
    sflvd_tag_next(t, s->file, &pos, s->sh.kind, 0, &s->sh.end_pos, &s->pending);
    if (end_time) *end_time = s->pending.found ? s->pending.time : s->cur.time;
    return 0;
}

// Parks the file at the end and drops the look-ahead tag, so further reads keep returning 1 until
// something moves the stream. The return value lets callers end and report in one step.
int32_t end_stream(sflvds *s)
{
    seek_to(&s->table, s->file, s->sh.end_pos);
    s->read_next = 1;
    s->pending.found = 0;
    return 1;
}

// Length-prefixed units to start-code form; -1 on any failure.
int32_t nal_units(sflvds *s, int64_t payload, uint8_t *buf, int32_t buf_size, int32_t *length)
{
    const scmn_mfal *t = &s->table;
    const int nls = s->sh.nal_length_size;
    int64_t left = payload, out = 0;
    while (left > 0) {
        uint8_t lb[4];
        if (left < nls || !read_full(t, s->file, lb, nls)) return -1;
        left -= nls;
        if (left == 0) return -1;
        int64_t len = 0;
        for (int i = 0; i < nls; ++i) len = len << 8 | lb[i];
        // A unit that claims more than the tag still holds is cut to what is left, so reading
        // never runs into the next tag.
        if (len > left) len = left;
        if (buf) {
            if (out + 4 + len > buf_size) return -1;
            static const uint8_t sc[4] = {0, 0, 0, 1};
            std::memcpy(buf + out, sc, 4);
            if (!read_full(t, s->file, buf + out + 4, int32_t(len))) return -1;
        } else {
            int64_t pos;
            if (!tell(t, s->file, &pos) || !seek_to(t, s->file, pos + len)) return -1;
        }
        out += 4 + len;
        left -= len;
        if (out > INT32_MAX) return -1;
    }
    *length = int32_t(out);
    return 0;
}

} // namespace

extern "C" {

// Delivers one frame, or with a null buffer only reports its length and times and keeps it for the
// next call. Returns 1 at the end of the stream. The file position is part of the state: between
// calls it must stay where the previous one left it, which the checks against position + 11
// enforce.
int32_t sflvds_get_frm(sflvds *s, void *buffer, int32_t buffer_size, int32_t *length, int64_t *time,
                       int64_t *end_time)
{
    if (!valid(s) || !length) return -1;
    const scmn_mfal *t = &s->table;
    int64_t pos;
    if (s->read_next) {
        s->cur.type = 0;
        s->cur.size = 0;
        s->cur.found = 0;
        if (s->pending.found) {
            // The look-ahead tag counts only while the file still stands at its body; a position
            // that has moved ends the read with 1.
            if (!tell(t, s->file, &pos) || pos != s->pending.position + 11) return 1;
            s->cur = s->pending;
            s->pending.found = 0;
        } else {
            if (!tell(t, s->file, &pos)) return 1;
            if (sflvd_tag_next(t, s->file, &pos, s->sh.kind, 0, &s->sh.end_pos, &s->cur) != 0) return 1;
        }
    } else if (!s->cur.found || !tell(t, s->file, &pos) || pos != s->cur.position + 11) {
        return -1;
    }
    if (!s->cur.found) return 1;
    // A peek clears the flag, so the next call reuses cur; a call with a buffer lets the next one
    // move on to a new tag.
    s->read_next = buffer != nullptr;
    const int64_t body = s->cur.position + 11;
    const int64_t size = s->cur.size;
    if (size <= 1 || body + size > s->sh.end_pos) return end_stream(s);
    *length = 0;
    if (time) *time = s->cur.time;
    if (end_time) *end_time = s->cur.time;
    uint8_t *out = static_cast<uint8_t *>(buffer);

    if (s->sh.fourcc != kFourccH264) {
        // The body starts with one byte describing the format, and AAC has a second one for the
        // packet type. Neither belongs to the frame, so a 200-byte AAC body yields 198 bytes.
        const int32_t skip = s->sh.fourcc == kFourccAac ? 2 : 1;
        if (size < skip) return end_stream(s);
        *length = int32_t(size - skip);
        // Nothing of the body has been read yet, so the file still stands where the next call
        // expects it.
        if (!out) return 0;
        if (buffer_size < *length) {
            // A frame that does not fit is skipped: the caller gets -4 and the needed length, and
            // the next call delivers the frame after it. Peek first to size the buffer.
            if (!seek_to(t, s->file, body + size)) return end_stream(s);
            return pending_step(s, end_time) == 0 ? -4 : 1;
        }
        if (!seek_to(t, s->file, body + skip) || !read_full(t, s->file, out, *length)) return end_stream(s);
        return pending_step(s, end_time);
    }

    // The five bytes are the format byte, the packet type and a 3-byte composition time. Type 0
    // carries the decoder configuration, type 1 the length-prefixed units.
    uint8_t hd[5];
    if (!read_full(t, s->file, hd, 5)) return end_stream(s);
    const int64_t payload = size - 5;
    if (payload <= 0) return end_stream(s);
    if (hd[1] == 0) {
        uint8_t *tmp = static_cast<uint8_t *>(std::malloc(size_t(payload)));
        if (!tmp) return end_stream(s);
        sflvd_rdbuf r;
        int32_t conv = 0;
        // The first pass has no output buffer and only finds the converted size, which is both the
        // answer to a peek and the check for the real pass.
        if (sflvd_rdbuf_init(&r, tmp, int32_t(payload), t, s->file, 1) != 0 ||
            sflvd_avc_dec_cfg(&s->sh, &r, nullptr, 0, &conv, nullptr, nullptr) != 0) {
            std::free(tmp);
            return end_stream(s);
        }
        if (out) {
            if (buffer_size < conv) {
                std::free(tmp);
                *length = 0;
                return end_stream(s);
            }
            // The first pass has used up the reader, so it is attached to the same bytes again
            // before the pass that writes.
            sflvd_rdbuf_attach(&r, tmp, int32_t(payload));
            if (sflvd_avc_dec_cfg(&s->sh, &r, out, buffer_size, &conv, nullptr, nullptr) != 0) {
                std::free(tmp);
                return end_stream(s);
            }
        }
        std::free(tmp);
        *length = conv;
    } else if (hd[1] == 1) {
        if (s->sh.nal_length_size < 1 || s->sh.nal_length_size > 4) return end_stream(s);
        if (nal_units(s, payload, out, out ? buffer_size : 0, length) != 0) {
            *length = 0;
            return end_stream(s);
        }
    }
    if (out) {
        if (!seek_to(t, s->file, body + size)) return end_stream(s);
        return pending_step(s, end_time) == 0 ? 0 : 1;
    }
    // A peek has read into the body, so the file goes back to its start; the next call would
    // otherwise fail the position check.
    if (!seek_to(t, s->file, body)) return end_stream(s);
    if (end_time) *end_time = s->cur.time;
    return 0;
}

} // extern "C"

namespace {

// One tracked block. A null p marks a free slot, and words holds the three caller values
// unchanged.
struct MemEntry {
    void *p;
    size_t size;
    uint32_t words[3];
    uint32_t seq;
};

// Counters and a fixed table of blocks, shared by all users in the process. nesting counts the
// open init calls, so only the outermost pair resets and releases.
struct MemStat {
    int nesting = 0;
    MemEntry table[512];
    size_t bytes = 0;
    uint32_t live = 0, seq = 0;
};

MemStat g_memstat;

} // namespace

extern "C" {

// Swaps from both ends in place, so 01 02 03 becomes 03 02 01 and the middle byte of an odd length
// stays. Lengths of 0 and 1 change nothing, and a second call restores the original.
void sflv_conv_reverse(void *buffer, int32_t n)
{
    uint8_t *b = static_cast<uint8_t *>(buffer);
    for (int32_t i = 0; i < n / 2; ++i) {
        const uint8_t t = b[i];
        b[i] = b[n - 1 - i];
        b[n - 1 - i] = t;
    }
}

// Reverses each element on its own and keeps their order: 01 02 03 04 with n = 2 becomes 02 01 04
// 03.
static void conv_each(void *buffer, int32_t count, int32_t n)
{
    for (int32_t i = 0; i < count; ++i) sflv_conv_reverse(static_cast<uint8_t *>(buffer) + size_t(i) * n, n);
}

void sflv_conv(void *buffer, int32_t n) { sflv_conv_reverse(buffer, n); }
void sflv_conv_u16(void *buffer) { sflv_conv(buffer, 2); }
void sflv_conv_u24(void *buffer) { sflv_conv(buffer, 3); }
void sflv_conv_u32(void *buffer) { sflv_conv(buffer, 4); }
void sflv_conv_u64(void *buffer) { sflv_conv(buffer, 8); }

void sflv_conv_buf_u16(void *buffer, int32_t count) { conv_each(buffer, count, 2); }
void sflv_conv_buf_u32(void *buffer, int32_t count) { conv_each(buffer, count, 4); }
void sflv_conv_buf_u64(void *buffer, int32_t count) { conv_each(buffer, count, 8); }

// Only the first of nested calls clears the table and counters, so an inner user cannot wipe the
// records of an outer one. Each call needs a matching sflv_memstat_deinit.
void sflv_memstat_init(void)
{
    if (g_memstat.nesting++ == 0) {
        std::memset(g_memstat.table, 0, sizeof g_memstat.table);
        g_memstat.bytes = 0;
        g_memstat.live = 0;
        g_memstat.seq = 0;
    }
}

// Records the block in the first free slot and gives it a running number. A failed allocation
// returns null and leaves the counters alone.
void *sflv_malloc_ext(size_t size, uint32_t a, uint32_t b, uint32_t c)
{
    void *p = std::malloc(size);
    if (!p) return nullptr;
    g_memstat.bytes += size;
    ++g_memstat.live;
    ++g_memstat.seq;
    for (MemEntry &e : g_memstat.table)
        if (!e.p) {
            e = {p, size, {a, b, c}, g_memstat.seq};
            break;
        }
    return p;
}

// Looks the pointer up by a linear search and takes its size from the table, so the caller need
// not know it. Clearing the slot makes it free for a later block and keeps the final deinit from
// freeing the same memory twice.
void sflv_mfree_ext(void *p)
{
    if (!p) return;
    for (MemEntry &e : g_memstat.table)
        if (e.p == p) {
            g_memstat.bytes -= e.size;
            --g_memstat.live;
            e = {};
            break;
        }
    std::free(p);
}

// The outermost call frees every block still in the table, so pointers from sflv_malloc_ext must
// not be used after it. Calls without a matching init do nothing.
void sflv_memstat_deinit(void)
{
    if (g_memstat.nesting <= 0 || --g_memstat.nesting > 0) return;
    for (MemEntry &e : g_memstat.table)
        if (e.p) {
            std::free(e.p);
            e = {};
        }
    g_memstat.bytes = 0;
    g_memstat.live = 0;
}

} // extern "C"
