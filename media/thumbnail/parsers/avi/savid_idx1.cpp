// The full idx1 reader: walks the idx1 entries through its own handle.
#include "savid_internal.h"

namespace {

// Serves one stream of an AVI file from the idx1 table, whose 16-byte entries hold a chunk's id,
// flags, offset and size. The constructor checks the table, fills a private record and sets the
// reader's operation pointers to the functions here. The index handle walks the entries while the
// data handle goes to the chunks they name. The index handle, the cursor and the clock describe
// the same place, so code that moves one has to move the others. Seeks rest on a table of key
// entries that grows both while frames are read and while a seek parses ahead.
const scmn_mfal *M(savids *s) { return &s->file->mfal; }

// The time has to come first, because mblk_key() takes the first 8 bytes of an element as its key.
// The pad fills the struct to 16 bytes.
struct idx1_el {
    int64_t t;
    int32_t entry;
    int32_t pad;
};

// pos is the file position of entry 0, so entry n lies at pos + 16 * n. cursor is the number of
// the next entry to read. vset serves DRM streams, where it tells the video entry that follows a
// DRM entry.
struct idx1_priv {
    int64_t pos;
    int32_t size;
    int32_t count;
    int32_t abs;
    int32_t cursor;
    int32_t kind;
    int32_t mt;
    savid_frmtime clock;
    savid_chunkset vset;
    int32_t vmt;
    savid_mblk table;
    int64_t last_end; // after the chunk of the last entry located
};

idx1_priv *P(savid_indx *r) { return static_cast<idx1_priv *>(r->priv); }

// Relative offsets count from the four bytes before first_movi, so an offset of 4 gives first_movi
// itself. The offset is widened before the sum, which keeps large files from wrapping at 32 bits.
int64_t chunk_pos(savid_indx *r, idx1_priv *p, uint32_t off)
{
    return p->abs == 1 ? int64_t(off) : r->first_movi + int64_t(off) - 4;
}

// idx1 entries address only the first movi list.
int32_t put_data(savid_indx *r, savids *s, int64_t pos)
{
    savid_movi_seg *first = &s->file->seg;
    // The range is half open: with a list from 100 to 200, position 100 is accepted and 200 is
    // not. On refusal the data handle is parked at the end of the list found for pos, or of the
    // last list, and r->seg agrees with it.
    if (pos >= first->start && pos < first->end) {
        r->seg = first;
        return io_seek(M(s), s->data, pos) ? 0 : -1;
    }
    savid_movi_seg *g = savid_find_movi(pos, first);
    if (!g) {
        g = first;
        while (g->next) g = g->next;
    }
    r->seg = g;
    io_seek(M(s), s->data, g->end);
    return -1;
}

// Moves the index handle on by one entry; callers have to advance the cursor to match.
int32_t read_entry(savid_indx *r, savids *s, uint8_t e[16])
{
    return io_readx(M(s), r->ixfile, e, 16) ? 0 : -1;
}

// Both seeks come before the cursor and clock are reset, so a failed seek leaves those two as they
// were. The key table is kept, and later passes rely on their time tests to add no entry twice.
int32_t i1_rewind(savid_indx *r, savids *s)
{
    idx1_priv *p = P(r);
    r->seg = &s->file->seg;
    if (!io_seek(M(s), s->data, r->first_movi) || !io_seek(M(s), r->ixfile, p->pos)) return -4;
    p->cursor = 0;
    p->clock.start = p->clock.end = 0;
    return 0;
}

int32_t add_el(idx1_priv *p, int64_t t, int32_t n)
{
    idx1_el el{t, n, 0};
    return savid_mblk_elem_add(&p->table, &el);
}

// Scans on from the cursor to the next entry of this stream whose chunk header in the file agrees
// with it. On success the data handle stands just behind that 8-byte header, at the payload, and
// hdr holds the id and size.
int32_t i1_next(savid_indx *r, savids *s, uint32_t hdr[2])
{
    idx1_priv *p = P(r);
    bool any = false;
    uint8_t e[16];
    while (p->cursor < p->count) {
        p->cursor++;
        if (read_entry(r, s, e) != 0) break;
        any = true;
        uint32_t id = le32(e), flags = le32(e + 4), size = le32(e + 12);
        if (!savid_fcc_belongs_to_strm(id, &s->set)) continue;
        int32_t n = p->cursor - 1;
        // The clock moves before the chunk is checked, so an entry skipped for a mismatch still
        // takes up its time. Masking the top bit keeps the size from turning negative as an
        // int32_t.
        savid_frmtime_upd(&p->clock, 1, int32_t(size & 0x7FFFFFFF), nullptr, nullptr);
        int64_t cp = chunk_pos(r, p, le32(e + 8));
        // The 8 is the chunk header, and the payload is padded to an even length: size 5 at
        // position 100 ends at 114.
        p->last_end = cp + 8 + even(size);
        if (put_data(r, s, cp) != 0) return -1;
        uint8_t h[8];
        if (!io_readx(M(s), s->data, h, 8)) return -1;
        if (le32(h) != id || le32(h + 4) != size) continue;
        int64_t t = p->clock.start;
        const uint8_t *L = p->table.last_elem;
        // A DRM entry must be followed directly by an entry of the video set. That second entry is
        // consumed as well, but it supplies just the flags: id, size, time and entry number stay
        // those of the DRM chunk.
        if (p->kind == SAVID_KIND_DRM) {
            if (p->cursor >= p->count) return -1;
            p->cursor++;
            if (read_entry(r, s, e) != 0) return -1;
            if (!savid_fcc_belongs_to_strm(le32(e), &p->vset)) return -1;
            flags = le32(e + 4);
        }
        // Audio gets an element when at least one second (10,000,000 units of 100 ns) has passed
        // since the last. Other kinds add later key frames, though the first element goes in
        // whatever its flags. The null test on L must come before its key is read.
        bool add = p->kind == SAVID_KIND_AUDIO ? (!L || t > mblk_key(L) + 9999999)
                                               : ((flags & 0x10) ? (!L || mblk_key(L) < t) : !L);
        if (add && add_el(p, t, n) != 0) return -1;
        hdr[0] = id;
        hdr[1] = size;
        return 0;
    }
    // With the entries used up, the data handle is left behind the last chunk located, so reading
    // can go on from there. The result is ignored, since the call fails either way.
    if (any && p->last_end) put_data(r, s, p->last_end);
    return -1;
}

// Reads entries up to the one whose span reaches T, adding key elements.
int32_t i1_parse(savid_indx *r, savids *s, idx1_priv *p, savid_frmtime *W, int64_t T, int32_t *added)
{
    *added = 0;
    constexpr int32_t kBatch = 4096;
    auto *buf = static_cast<uint8_t *>(std::malloc(kBatch * 16));
    if (!buf) return -1;
    int32_t have = 0, at = 0;
    bool drm_rem = false;
    idx1_el rem{};
    int32_t rc = 0;
    // An entry that ends exactly at T does not stop the loop: with spans 0-40 and 40-80 and T =
    // 40, the second entry is read too, because it is the one that contains T.
    while (p->cursor < p->count && W->end <= T) {
        if (at == have) {
            int32_t k = p->count - p->cursor < kBatch ? p->count - p->cursor : kBatch;
            int32_t got = io_read(M(s), r->ixfile, buf, int64_t(k) * 16);
            // A failed read and the end of the data both land here with rc still 0, so the
            // elements gathered so far remain usable.
            if (got < 16) break;
            have = got / 16;
            at = 0;
        }
        const uint8_t *e = buf + 16 * at++;
        int32_t n = p->cursor++;
        uint32_t id = le32(e), flags = le32(e + 4), size = le32(e + 12);
        if (p->kind == SAVID_KIND_DRM) {
            if (savid_fcc_belongs_to_strm(id, &s->set)) {
                savid_frmtime_upd(W, 1, int32_t(size & 0x7FFFFFFF), nullptr, nullptr);
                rem = {W->start, n, 0};
                drm_rem = true;
            } else if (drm_rem && savid_fcc_belongs_to_strm(id, &p->vset) && (flags & 0x10) && n == rem.entry + 1) {
                // The element stored is the DRM entry's, so a later seek lands on it and not on
                // the video chunk. If the DRM entry is number 6, a video key entry counts at 7 but
                // not at 8.
                if (savid_mblk_elem_add(&p->table, &rem) != 0) {
                    rc = -1;
                    break;
                }
                ++*added;
            }
            continue;
        }
        if (!savid_fcc_belongs_to_strm(id, &s->set)) continue;
        int32_t es = int32_t(even(size & 0x7FFFFFFF));
        if (es > r->max_payload) r->max_payload = es;
        savid_frmtime_upd(W, 1, int32_t(size & 0x7FFFFFFF), nullptr, nullptr);
        const uint8_t *L = p->table.last_elem;
        // The start must lie beyond the last key, which keeps the table in rising order and stops
        // video or audio entries parsed again from being added twice. An entry at time 0 counts
        // even without the key flag.
        bool add = p->kind == SAVID_KIND_VIDEO ? ((flags & 0x10) || W->start == 0) && (!L || mblk_key(L) < W->start)
                                               : (!L || W->start > mblk_key(L) + 9999999);
        if (add) {
            if (add_el(p, W->start, n) != 0) {
                rc = -1;
                break;
            }
            ++*added;
        }
    }
    std::free(buf);
    // the handle read ahead: put it at the cursor
    if (!io_seek(M(s), r->ixfile, p->pos + 16 * int64_t(p->cursor))) rc = -1;
    return rc;
}

// State changes only after the seek has worked. Setting start and end alike makes the next clock
// update begin at the element's time. The data handle is not moved here; i1_next places it from
// the entry.
int32_t goto_el(savid_indx *r, savids *s, idx1_priv *p, const uint8_t *E, int64_t *out)
{
    idx1_el e;
    std::memcpy(&e, E, sizeof e);
    if (!io_seek(M(s), r->ixfile, p->pos + 16 * int64_t(e.entry))) return -1;
    p->cursor = e.entry;
    p->clock.start = p->clock.end = e.t;
    *out = e.t;
    return 0;
}

int32_t i1_seek(savid_indx *r, savids *s, int64_t T, int64_t *out)
{
    idx1_priv *p = P(r);
    const uint8_t *L = p->table.last_elem;
    // The table already reaches T, so no entries need parsing.
    if (L && mblk_key(L) >= T) {
        const uint8_t *E = savid_mblk_elem_find(&p->table, T);
        if (E && goto_el(r, s, p, E, out) == 0) return 0;
        *out = p->clock.start;
        return -1;
    }
    // Parsing runs on a copy, so the stream's own clock is untouched.
    savid_frmtime W = s->ft;
    if (L) {
        idx1_el l;
        std::memcpy(&l, L, sizeof l);
        // A cursor behind the last element jumps to it, as the entries before it were covered
        // already. Otherwise parsing goes on from the cursor with the stream's times.
        if (p->cursor < l.entry) {
            if (l.entry >= p->count || goto_el(r, s, p, L, out) != 0) {
                *out = p->clock.start;
                return -1;
            }
            W.start = W.end = l.t;
        }
    }
    int32_t added = 0;
    if (i1_parse(r, s, p, &W, T, &added) != 0) {
        *out = p->clock.start;
        return -1;
    }
    if (added) savid_mblk_update(&p->table);
    const uint8_t *E = savid_mblk_elem_find(&p->table, T);
    if (!E) E = p->table.last_elem;
    if (!E || goto_el(r, s, p, E, out) != 0) {
        *out = p->clock.start;
        return -1;
    }
    return 0;
}

// floor(a * b / c) for 0 <= a < c, 0 <= b, without overflow.
int64_t muldiv(int64_t a, int64_t b, int64_t c)
{
    uint64_t q = 0, r = 0;
    const uint64_t ua = uint64_t(a), uc = uint64_t(c);
    for (int bit = 62; bit >= 0; bit--) {
        q <<= 1;
        r <<= 1; // r < c < 2^63: no overflow
        if (r >= uc) {
            q++;
            r -= uc;
        }
        if ((uint64_t(b) >> bit) & 1) {
            r += ua;
            if (r >= uc) {
                q++;
                r -= uc;
            }
        }
    }
    return int64_t(q);
}

// Forward and backward test a frame's time against T; the estimate takes the first confirmed key
// frame whatever its time.
enum class Search { kForward, kBackward, kEstimate };

// Linear key search over the idx1 entries. Forward and backward start at
// the index handle's entry; the estimate starts at the entry T would have
// if the entries were spread evenly over the duration, and takes the first
// key frame met walking back from there.
int32_t i1_key(savid_indx *r, savids *s, int64_t T, int64_t *out, Search how)
{
    idx1_priv *p = P(r);
    if (r->strm_duration <= 0) return -1;
    // Both positions are saved because the search moves both handles and has to put them back when
    // it finds nothing.
    int64_t dback = 0, iback = 0;
    if (!io_tell(M(s), s->data, &dback) || !io_tell(M(s), r->ixfile, &iback)) return -1;
    savid_frmtime W = s->ft;
    int64_t c = 0;
    int dir = 1;
    if (how == Search::kEstimate) {
        if (T < 0 || T >= r->strm_duration) return -1;
        // With T = 30, 100 entries and a duration of 90 this gives entry 33. T below the duration
        // keeps the result below count. From entry 0 there is nothing to walk back to, so the
        // search goes forward.
        c = muldiv(T, p->count, r->strm_duration);
        dir = c != 0 ? -1 : 1;
        // Time is counted from T and not from the start of the stream, so the time reported is an
        // approximation too.
        W.start = W.end = T;
    } else {
        c = (iback - p->pos) / 16;
        dir = how == Search::kForward ? 1 : -1;
        // A position behind the last entry suits a backward search, which steps back one entry
        // first, but leaves a forward one nothing to read.
        if (c < 0 || c > p->count || (dir > 0 && c == p->count)) return -1;
        // the entry at the cursor starts where the last frame handed out
        // ends; a backward search starts with that frame
        W.start = W.end = s->ft.end;
        if (dir < 0) c--;
    }
    for (; c >= 0 && c < p->count; c += dir) {
        uint8_t e[16];
        if (!io_seek(M(s), r->ixfile, p->pos + 16 * c) || read_entry(r, s, e) != 0) break;
        uint32_t id = le32(e), size = le32(e + 12);
        if (!savid_fcc_belongs_to_strm(id, &s->set)) continue;
        int32_t sz = int32_t(size & 0x7FFFFFFF);
        savid_frmtime_upd(&W, dir, dir > 0 ? sz : -sz, nullptr, nullptr);
        if (!(le32(e + 4) & 0x10)) continue;
        if (how == Search::kForward && W.start < T) continue;
        if (how == Search::kBackward && W.start > T) continue;
        int64_t cp = chunk_pos(r, p, le32(e + 8));
        uint8_t h[8];
        // A key entry counts only if the file holds a matching, non-empty chunk there; otherwise
        // the search goes on.
        if (!io_seek(M(s), s->data, cp) || !io_readx(M(s), s->data, h, 8) || le32(h) != id || le32(h + 4) != size ||
            size == 0)
            continue;
        // Both handles return to the start of the chunk and of its entry, so the next i1_next call
        // reads this same entry again and delivers the frame.
        io_seek(M(s), s->data, cp);
        io_seek(M(s), r->ixfile, p->pos + 16 * c);
        r->seg = &s->file->seg;
        p->cursor = int32_t(c);
        p->clock.start = p->clock.end = W.start;
        *out = W.start;
        return 0;
    }
    io_seek(M(s), s->data, dback);
    io_seek(M(s), r->ixfile, iback);
    // A failed forward or backward search leaves *out unwritten.
    if (how == Search::kEstimate) *out = p->clock.start;
    return -1;
}

int32_t i1_fwd(savid_indx *r, savids *s, int64_t T, int64_t *out) { return i1_key(r, s, T, out, Search::kForward); }
int32_t i1_bwd(savid_indx *r, savids *s, int64_t T, int64_t *out) { return i1_key(r, s, T, out, Search::kBackward); }
int32_t i1_estimate(savid_indx *r, savids *s, int64_t T, int64_t *out)
{
    return i1_key(r, s, T, out, Search::kEstimate);
}

int32_t i1_dump(savid_indx *r, uint8_t *buf, int32_t *size, int32_t bufsize)
{
    idx1_priv *p = P(r);
    return savid_idx1_dump(p->pos, p->size, p->count, p->abs, &p->table, buf, size, bufsize);
}

int32_t i1_dur(savid_indx *r, int64_t *out, savids *)
{
    *out = r->idx_duration;
    return 0;
}

// The key table is a member of priv, so it is released before the base destructor runs. priv may
// be null.
void i1_destroy(savid_indx *r, savids *s)
{
    if (r->priv) savid_mblk_dtor(&P(r)->table);
    savid_indx_base_dtor(r, s);
}

} // namespace

int32_t savid_idx1_ctor(savid_indx *r, savids *s, int estimate)
{
    savid *h = s->file;
    // idx1_pos is the position of the first entry, and the chunk header lies in the 8 bytes before
    // it.
    if (h->idx1_pos <= 8 || h->idx1_size == 0 || h->idx1_pos + h->idx1_size > h->file_size) return -1;
    if (s->kind != SAVID_KIND_VIDEO && s->kind != SAVID_KIND_AUDIO &&
        !(s->kind == SAVID_KIND_DRM && s->codec_tag == fcc("divx")))
        return -1;
    if (savid_indx_base_ctor(r, s, 1, sizeof(idx1_priv)) != 0) return -1;
    idx1_priv *p = P(r);
    uint8_t b[8];
    // Reading the header through the new handle also leaves that handle at the first entry.
    if (!io_seek(M(s), r->ixfile, h->idx1_pos - 8) || !io_readx(M(s), r->ixfile, b, 8) || le32(b) != fcc("idx1") ||
        le32(b + 4) == 0) {
        // The key table is not constructed yet, so the base destructor is called here and not
        // i1_destroy.
        savid_indx_base_dtor(r, s);
        return -1;
    }
    p->pos = h->idx1_pos;
    p->size = h->idx1_size;
    p->count = h->idx1_count;
    p->abs = h->abs_offsets;
    p->kind = s->kind;
    p->mt = s->mt;
    savid_frmtime_cpy_ctor(&p->clock, &s->ft);
    if (s->kind == SAVID_KIND_DRM && s->drm_video) {
        p->vset = s->drm_video->set;
        p->vmt = s->drm_video->mt;
    }
    savid_mblk_ctor(&p->table, sizeof(idx1_el));
    r->kind = 0;
    r->rewind = i1_rewind;
    // The estimate flag changes just this operation; the others are the same in both modes.
    r->seek_time = estimate ? i1_estimate : i1_seek;
    r->next = i1_next;
    r->get_duration = i1_dur;
    r->destroy = i1_destroy;
    r->dump = i1_dump;
    r->seek_key_forward = i1_fwd;
    r->seek_key_backward = i1_bwd;
    return 0;
}
