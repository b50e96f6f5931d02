// AVI stream level: open, frame reading and the four seek modes.
#include "savid_internal.h"

namespace {

// Opens single AVI streams, reads their frames in order and seeks in them, leaving the index work
// to a reader chosen at open and called through function pointers. Reading and seeking share the
// data handle, the stream clock in ft and locate_pending. While locate_pending is 1, the next read
// must first find a chunk; at 0, hdr already describes one and the handle stands on its payload. A
// seek moves the handle and the clock together, so the next read continues from there. The
// remaining calls copy out stream details or write the state as a byte record.
const scmn_mfal *M(savids *s) { return &s->file->mfal; }

bool valid_file(const savid *h) { return h && h->tag == SAVID_TAG && h->self == h; }
bool valid(const savids *s) { return s && s->tag == SAVIDS_TAG && s->self == s; }

int32_t locate(savids *s)
{
    savid_indx *r = &s->indx;
    int32_t rc = r->next(r, s, s->hdr);
    // Reader kinds 0 and 1 get a second chance through a scan without the index, so a short or
    // damaged index need not end the stream. For other kinds the failure is final.
    if (rc != 0 && (r->kind == 0 || r->kind == 1)) rc = savid_noidx_next_frame(r, s, s->hdr);
    return rc;
}

} // namespace

// Returns the file's own stream object, not a new one, so each stream can be open once at a time.
// An invalid file or index gives null without writing err.
SAVID_API savids *savids_open(savid *h, int32_t i, int32_t *err)
{
    if (!valid_file(h) || i < 0 || i >= h->nstrm) return nullptr;
    int32_t dummy = 0;
    if (!err) err = &dummy;
    savids *s = h->strm[i];
    if (s->opened) {
        *err = -2;
        return nullptr;
    }
    s->ft.start = s->ft.end = 0;
    s->max_end = 0;
    s->tag = SAVIDS_TAG;
    s->self = s;
    s->file = h;
    // Drops the key-frame table left from an earlier opening.
    std::free(s->idx_table);
    s->idx_table = nullptr;
    s->idx_count = 0;
    s->locate_pending = 1;
    s->data = M(s)->open(M(s), s->kind == SAVID_KIND_VIDEO ? VORNFF_OPEN_VIDEO : VORNFF_OPEN_AUDIO);
    if (!s->data) {
        *err = -4;
        return nullptr;
    }
    // A stream with strd data switches the whole file to full mode, and later opens of other
    // streams see that too.
    if (s->strd) h->mode = SAVID_MODE_FULL;
    int32_t rc = -1;
    if (h->mode != SAVID_MODE_NONE) {
        if (h->odml)
            rc = h->mode == SAVID_MODE_FULL ? savid_odml_ctor(&s->indx, s) : savid_odmlseekonly_ctor(&s->indx, s);
        else if (h->idx1_pos > 0)
            rc = h->mode == SAVID_MODE_FULL ? savid_idx1_ctor(&s->indx, s, 0) : savid_idx1seekonly_ctor(&s->indx, s);
    }
    // Covers both a file with no usable index and an index reader that failed to set itself up;
    // the scan reader is the last resort.
    if (rc != 0 && savid_noidx_ctor(&s->indx, s) != 0) {
        M(s)->close(s->data);
        s->data = nullptr;
        *err = -2;
        return nullptr;
    }
    s->indx.strm_duration = s->duration;
    // Places the data handle at the beginning. On failure the reader is torn down before the
    // handle is closed.
    if (s->indx.rewind(&s->indx, s) != 0) {
        s->indx.destroy(&s->indx, s);
        M(s)->close(s->data);
        s->data = nullptr;
        *err = -4;
        return nullptr;
    }
    s->init_or_start = s->strh.init_frames > s->strh.start ? s->strh.init_frames : s->strh.start;
    int64_t d = 0;
    s->indx.get_duration(&s->indx, &d, s);
    // The index may show a longer stream than the headers did. The file's duration can grow here
    // but is not lowered.
    if (d > h->info.duration) h->info.duration = d;
    s->opened = 1;
    *err = 0;
    return s;
}

SAVID_API void savids_close(savids *s)
{
    if (!valid(s) || !s->opened) return;
    // The reader goes first, while the stream and its data handle are still intact. Clearing indx
    // then leaves no old function pointers behind.
    if (s->indx.destroy) s->indx.destroy(&s->indx, s);
    s->indx = savid_indx{};
    if (s->data) M(s)->close(s->data);
    s->data = nullptr;
    s->opened = 0;
}

// Reads one frame and advances the clock. A null buffer returns the size alone and keeps the chunk
// located, so the next call reads that same frame. The result is 1 at the end or for a frame cut
// off by its segment, -4 for a read error and -8 for a short buffer.
SAVID_API int32_t savids_get_frm(savids *s, uint8_t *buf, int32_t bufsize, int32_t *size, int64_t *start,
                                 int64_t *end)
{
    if (!valid(s)) return -7;
    if (!s->opened) return -2;
    s->indx.key_only = 0;
    if (s->locate_pending) {
        s->locate_pending = 0;
        if (locate(s) != 0) {
            s->locate_pending = 1;
            return 1;
        }
    }
    uint32_t psize = s->hdr[1];
    if (!buf) {
        if (size) *size = int32_t(psize & 0x7FFFFFFF);
        if (start) *start = 0;
        if (end) *end = 0;
        return 0;
    }
    s->locate_pending = 1;
    int32_t rc = 0;
    // An empty chunk is a valid frame: nothing is read, but the clock still moves.
    if (psize > 0) {
        int64_t amount = even(psize);
        savid *h = s->file;
        if (!(h->odml && h->mode != SAVID_MODE_FULL) && s->indx.seg) {
            int64_t pos = 0;
            if (!io_tell(M(s), s->data, &pos)) return -4;
            int64_t room = s->indx.seg->end - pos;
            // Reading must not run past the movi segment. A chunk of 1001 bytes is 1002 with
            // padding; if 600 are left, those 600 are read and the result is 1.
            if (amount > room) amount = room < 0 ? 0 : room;
        }
        int64_t left = amount;
        if (bufsize < 0 || uint32_t(bufsize) < psize) {
            // The frame is skipped, not kept: left is still the whole chunk, so the handle moves
            // past it and the clock advances. Callers who want it should ask for the size first.
            rc = -8;
        } else {
            // The padding byte is kept out of the buffer and skipped below.
            int64_t want = int64_t(psize) < amount ? int64_t(psize) : amount;
            int32_t got = io_read(M(s), s->data, buf, want);
            if (got < 0) got = 0;
            left -= got;
            rc = uint32_t(got) == psize ? 0 : (amount < int64_t(psize) ? 1 : -4);
        }
        if (left > 0 && !io_skip(M(s), s->data, left) && rc != -4) rc = 1;
        // These results return before the clock moves, so ft still describes the last good frame.
        if (rc == 1 || rc == -4) return rc;
    }
    savid_frmtime_upd(&s->ft, 1, int32_t(psize & 0x7FFFFFFF), start, end);
    // Highest end time reached so far. Seeks pass it on in ft.ref, so it must not drop when the
    // clock goes back.
    if (s->ft.end > s->max_end) s->max_end = s->ft.end;
    if (size) *size = int32_t(psize & 0x7FFFFFFF);
    return rc;
}

namespace {

int32_t do_rewind(savids *s, int64_t *out)
{
    if (s->indx.rewind(&s->indx, s) != 0) return -2;
    *out = 0;
    s->ft.start = s->ft.end = 0;
    return 0;
}

// Runs one reader operation and sets the clock to the time it reports. An operation the reader
// does not have gives -3. If it fails, the clock's start and end stay as they were.
int32_t common(savids *s, savid_op_seek op, const int64_t *time, int64_t target, int mode, int64_t *out)
{
    if (!op) return -3;
    if (!time) {
        // Without a time, only modes 1 and 2 can work, and only for frame-based streams, because
        // the target is one frame past the current end.
        if (mode != 1 && mode != 2) return -7;
        if (!s->ft.frame_based) return -7;
        target = s->ft.end + savid_frmtime_to_time(&s->ft, 1);
    }
    s->ft.ref = s->max_end;
    int64_t t = 0;
    if (op(&s->indx, s, target, &t) != 0) return -2;
    *out = t;
    s->ft.start = s->ft.end = t;
    return 0;
}

// Key-frame search for the reader without an index: it reads chunk after chunk from the current
// position, with key_only asking the reader to set the key flag.
int32_t crawl_key_search(savids *s, const int64_t *time, int64_t *out, bool was_located)
{
    savid_indx *r = &s->indx;
    r->key_only = 1;
    auto accept = [&](int64_t t) {
        *out = t;
        // The header is already read and the handle is on the payload, so the next read must use
        // this chunk and not look for another. The clock is set to its start, since reading it
        // will add its duration.
        s->locate_pending = 0;
        r->key = 0;
        s->ft.start = s->ft.end = t;
        return 0;
    };
    if (was_located) {
        // This chunk was located but not read, so the clock has not counted it yet and ft.end is
        // its start time.
        if (r->key && (!time || s->ft.end > *time)) return accept(s->ft.end);
        if (!io_skip(M(s), s->data, even(s->hdr[1] & 0x7FFFFFFF))) return -4;
        savid_frmtime_upd(&s->ft, 1, int32_t(s->hdr[1] & 0x7FFFFFFF), nullptr, nullptr);
    }
    // Gives up with -3 after 501 chunks, which bounds the time spent on a stream with few key
    // frames.
    for (int i = 0; i < 501; i++) {
        if (locate(s) != 0) return -3;
        savid_frmtime_upd(&s->ft, 1, int32_t(s->hdr[1] & 0x7FFFFFFF), nullptr, nullptr);
        if (r->key && (!time || s->ft.start > *time)) return accept(s->ft.start);
        if (!io_skip(M(s), s->data, even(s->hdr[1] & 0x7FFFFFFF))) return -4;
        r->key = 0;
    }
    return -3;
}

} // namespace

// Mode 0 goes to a point at or before the time, 1 to the next key frame after it, 2 searches
// backward and 3 picks the nearer of two neighbours. A null out is allowed. Any located chunk is
// given up, so the next read looks for a new one.
SAVID_API int32_t savids_seek(savids *s, const int64_t *time, int64_t *out, int32_t mode)
{
    if (!valid(s)) return -7;
    if (!s->opened || mode < 0 || mode > 3) return -2;
    int64_t dummy = 0;
    if (!out) out = &dummy;
    bool was_located = !s->locate_pending;
    s->locate_pending = 1;
    savid_indx *r = &s->indx;
    int64_t T = time ? *time : 0;
    // A time at or past the stream's end stands for its last frame.
    if (time && (mode == 0 || mode == 3) && r->strm_duration > 0 && T >= r->strm_duration)
        T = r->strm_duration - 1;
    switch (mode) {
    case 0:
        if (!time) return -7;
        // Time 0 needs no index search; rewinding the reader is enough.
        if (T == 0) return do_rewind(s, out);
        return common(s, r->seek_time, time, T, 0, out);
    case 1: {
        if (r->kind == 2) return crawl_key_search(s, time, out, was_located);
        // the key frame after the one at or before the time: the first
        // strictly after it
        int64_t target = T + 1;
        if (time) {
            s->ft.ref = s->max_end;
            int64_t t = 0;
            // The full OpenDML reader searches forward from where it stands and counts time from
            // ft.end, so it is first put on the frame at or before the time.
            if (!r->seek_time || r->seek_time(r, s, T, &t) != 0) return -2;
            s->ft.start = s->ft.end = t;
            if (s->file->mode != SAVID_MODE_SEEKONLY && (s->kind == SAVID_KIND_VIDEO || s->kind == SAVID_KIND_DRM))
                target = s->ft.end + 1 > T + 1 ? s->ft.end + 1 : T + 1;
        }
        const int32_t rc = common(s, r->seek_key_forward, time, target, 1, out);
        // a reader that falls back on an earlier key frame found none after
        return rc == 0 && time && *out <= T ? -2 : rc;
    }
    case 2:
        return common(s, r->seek_key_backward, time, T, 2, out);
    default: {
        if (!time) return -7;
        if (T == 0) return do_rewind(s, out);
        s->ft.ref = s->max_end;
        int64_t t1 = 0, t2 = 0, back = 0;
        if (r->seek_time(r, s, T, &t1) != 0) return -2;
        // The forward search below moves the data handle, so the position belonging to t1 is
        // recorded.
        io_tell(M(s), s->data, &back);
        s->ft.start = s->ft.end = t1;
        *out = t1;
        // An exact hit needs no second candidate. For T = 100 and t1 = 80, t2 = 110 wins with 10
        // against 20, while t2 = 130 loses with 30.
        if (t1 != T && r->seek_key_forward && r->seek_key_forward(r, s, T, &t2) == 0) {
            // ties go to the earlier key frame
            if (T - t1 > t2 - T) {
                s->ft.start = s->ft.end = t2;
                *out = t2;
                return 0;
            }
            // the forward search moved the reader: set it back on t1
            r->seek_time(r, s, T, &t1);
        }
        io_seek(M(s), s->data, back);
        return 0;
    }
    }
}

SAVID_API int32_t savids_get_format(savids *s, uint8_t *buf, int32_t *len)
{
    if (!valid(s) || !len) return -7;
    if (!s->opened) return -2;
    return savid_get_format(s->file, s->number, buf, len);
}

SAVID_API int32_t savids_get_info_vid(savids *s, savid_info_vid *rec)
{
    // A stream of another kind counts as a bad argument, so it gives -7 and not -3. The audio and
    // DRM calls do the same.
    if (!valid(s) || !rec || s->kind != SAVID_KIND_VIDEO) return -7;
    if (!s->opened) return -2;
    *rec = s->rec.vid;
    return 0;
}

SAVID_API int32_t savids_get_info_aud(savids *s, savid_info_aud *rec)
{
    if (!valid(s) || !rec || s->kind != SAVID_KIND_AUDIO) return -7;
    if (!s->opened) return -2;
    *rec = s->rec.aud;
    return 0;
}

SAVID_API int32_t savids_get_info_drm(savids *s, savid_info_drm *rec)
{
    if (!valid(s) || !rec || s->kind != SAVID_KIND_DRM) return -7;
    if (!s->opened) return -2;
    *rec = s->rec.drm;
    return 0;
}

namespace {
// Writes little-endian values whatever the host's byte order. It checks no limit, so the buffer
// must be measured beforehand.
struct wr {
    uint8_t *p;
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; i++) *p++ = uint8_t(v >> (8 * i));
    }
    void u64(uint64_t v)
    {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    void raw(const void *src, size_t n)
    {
        // A missing block has length 0 and may have a null pointer, which must not reach memcpy.
        if (n) std::memcpy(p, src, n);
        p += n;
    }
};
} // namespace

// The record ends with the reader's own dump (the idx1 readers have one).
SAVID_API int32_t savids_dump(savids *s, uint8_t *buf, int32_t *size, int32_t bufsize)
{
    if (!valid(s) || !size) return -7;
    int32_t rsize = 0;
    // Called without a buffer, the reader's dump only reports its size, which is needed for the
    // total.
    if (s->indx.dump && s->indx.dump(&s->indx, nullptr, &rsize, 0) != 0) {
        *size = 0;
        return -1;
    }
    // 252 is the sum of the fixed fields written below, with the 56-byte area included. Adding or
    // resizing a field means changing it too. The sum is 64-bit so that it can't overflow before
    // the test.
    int64_t need = 252 + int64_t(s->strf_size) + s->strd_size + rsize;
    if (need > INT32_MAX) {
        *size = 0;
        return -1;
    }
    *size = int32_t(need);
    if (!buf) return 0;
    // size is already set, so a caller with a short buffer learns how much is needed.
    if (bufsize < need) return -8;
    wr o{buf};
    o.u32(s->tag);
    o.u64(uint64_t(s->ft.byte_rate));
    uint32_t fd;
    // Stores the bit pattern of the float, not a rounded number.
    std::memcpy(&fd, &s->ft.frame_dur, 4);
    o.u32(fd);
    o.u32(uint32_t(s->ft.frame_based));
    o.u64(uint64_t(s->ft.start));
    o.u64(uint64_t(s->ft.end));
    o.u64(uint64_t(s->ft.ref));
    const savid_strh &h = s->strh;
    uint32_t w[12] = {h.type, h.handler, h.flags, h.prio_lang, h.init_frames, h.scale,
                      h.rate, h.start, h.length, h.sugg_buf, h.quality, h.sample_size};
    for (uint32_t v : w) o.u32(v);
    // Two 16-bit values share one word, first in the low half. The cast to uint16_t keeps a
    // negative value from spilling into the other half: -1 and 5 give 0x0005FFFF.
    for (int i = 0; i < 4; i += 2) o.u32(uint32_t(uint16_t(h.rect[i])) | uint32_t(uint16_t(h.rect[i + 1])) << 16);
    o.u64(uint64_t(s->indx_pos));
    o.u32(uint32_t(s->indx_size));
    o.u32(uint32_t(s->strf_size));
    o.raw(s->strf, size_t(s->strf_size));
    o.u32(uint32_t(s->strd_size));
    o.raw(s->strd, size_t(s->strd_size));
    o.u32(uint32_t(s->number));
    o.u32(s->init_or_start);
    o.u32(uint32_t(s->kind));
    for (int i = 0; i < 4; i++) o.u32(s->set.id[i]);
    o.u32(uint32_t(s->set.count));
    o.u32(0);
    // Zeroed and of fixed size, so audio streams write 56 zero bytes and the later fields keep
    // their offsets.
    uint8_t area[56] = {};
    if (s->kind == SAVID_KIND_VIDEO) std::memcpy(area, &s->rec.vid, sizeof s->rec.vid);
    if (s->kind == SAVID_KIND_DRM) std::memcpy(area, &s->rec.drm, sizeof s->rec.drm);
    o.raw(area, 56);
    o.u64(uint64_t(s->duration));
    o.u32(uint32_t(s->fps));
    o.u32(uint32_t(s->indx.max_payload));
    o.u32(uint32_t(s->indx.idx_frames));
    o.u64(0);
    o.u64(uint64_t(s->indx.idx_duration));
    o.u32(uint32_t(s->indx.kind));
    // What is left of the needed length at this point is exactly the size the reader reported
    // above.
    if (s->indx.dump && s->indx.dump(&s->indx, o.p, &rsize, int32_t(buf + need - o.p)) != 0) {
        *size = 0;
        return -1;
    }
    return 0;
}
