// AVI index readers: element lists, record reader, the movi crawl and the
// idx1 readers (full and seek-only).
#include <vornscmn/scmn.h>

#include "savid_internal.h"

namespace {

constexpr int32_t kBlock = 4096;
constexpr int32_t kBlockHead = int32_t(sizeof(savid_mblk_blk));

uint8_t *blk_data(savid_mblk_blk *b) { return reinterpret_cast<uint8_t *>(b) + kBlockHead; }
// Counts whole elements only, so the bytes left over at a block's end stay unused. The element
// size must be above zero, because it is the divisor.
int32_t blk_cap(const savid_mblk *l) { return (kBlock - kBlockHead) / l->esize; }

const scmn_mfal *M(savids *s) { return &s->file->mfal; }

} // namespace

// ------------------------------------------------------------ element list

int32_t savid_mblk_ctor(savid_mblk *l, int32_t size)
{
    *l = savid_mblk{};
    l->esize = size;
    return 0;
}

// Appends a copy of the element at the tail. A new block starts only when the last one is full, so
// all blocks before the last are full, and savid_mblk_elem_nth depends on that. Nothing is sorted
// here: callers must append in ascending key order, or the binary searches in savid_mblk_elem_find
// break.
int32_t savid_mblk_elem_add(savid_mblk *l, const void *elem)
{
    if (!l->last || l->last->count >= blk_cap(l)) {
        // The zeroed block starts with a count of 0 and no next link, so it needs no further
        // setup.
        auto *b = static_cast<savid_mblk_blk *>(std::calloc(1, kBlock));
        if (!b) return -1;
        b->prev = l->last;
        if (l->last)
            l->last->next = b;
        else
            l->first = b;
        l->last = b;
        l->blocks++;
    }
    uint8_t *dst = blk_data(l->last) + int64_t(l->last->count) * l->esize;
    std::memcpy(dst, elem, size_t(l->esize));
    l->last->count++;
    l->count++;
    // Blocks don't move or shrink once allocated, so this pointer stays usable until
    // savid_mblk_dtor frees the list.
    l->last_elem = dst;
    l->dir_valid = 0;
    return 0;
}

// Rebuilds the array that holds each block with the key of its first element, which lets a lookup
// pick a block without walking the links. With fewer than two blocks there is nothing to pick, so
// no array is built.
int32_t savid_mblk_update(savid_mblk *l)
{
    if (l->blocks < 2) {
        l->dir_valid = 1;
        return 0;
    }
    int64_t need = int64_t(l->blocks) * int64_t(sizeof(savid_mblk_dir));
    if (need > l->dir_cap) {
        // The old content is not carried over, because the loop below refills every slot. With the
        // capacity set to 0 first, a failed allocation leaves a null array of size 0. Room is
        // doubled to save allocations: two blocks get room for four, so the next allocation comes
        // at the fifth block.
        std::free(l->dir);
        l->dir_cap = 0;
        l->dir = static_cast<savid_mblk_dir *>(std::malloc(size_t(need * 2)));
        if (!l->dir) return -1;
        l->dir_cap = int32_t(need * 2);
    }
    int32_t i = 0;
    // Reading a first key from each block is valid because a block is created only to take an
    // element, so none is empty.
    for (savid_mblk_blk *b = l->first; b; b = b->next, i++) l->dir[i] = {b, mblk_key(blk_data(b))};
    l->dir_valid = 1;
    return 0;
}

// The latest element whose time is at or below key, or NULL.
const uint8_t *savid_mblk_elem_find(savid_mblk *l, int64_t key)
{
    if (!l->first) return nullptr;
    savid_mblk_blk *b = l->first;
    // The first search finds the last block whose first key is at or below the key; the second
    // repeats this inside that block. A directory made stale by an append is rebuilt here on
    // demand.
    if (l->blocks > 1) {
        if (!l->dir_valid && savid_mblk_update(l) != 0) return nullptr;
        int32_t lo = 0, hi = l->blocks - 1, found = -1;
        while (lo <= hi) {
            int32_t mid = (lo + hi) / 2;
            if (l->dir[mid].key <= key) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        if (found < 0) return nullptr;
        b = l->dir[found].blk;
    }
    uint8_t *d = blk_data(b);
    // With keys 10, 20, 30 and key 25, mid 1 matches (20) and is kept, then mid 2 (30) is too high
    // and the loop ends, giving 20. Among equal keys the last one wins. A key below the first
    // element gives NULL.
    int32_t lo = 0, hi = b->count - 1, found = -1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        if (mblk_key(d + int64_t(mid) * l->esize) <= key) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found < 0 ? nullptr : d + int64_t(found) * l->esize;
}

const uint8_t *savid_mblk_elem_nth(savid_mblk *l, int32_t n)
{
    if (n < 0 || n >= l->count) return nullptr;
    int32_t cap = blk_cap(l);
    savid_mblk_blk *b = l->first;
    // Whole blocks can be skipped by division since only the last may be part full. With 100
    // elements per block, n = 250 skips two blocks and takes element 50 of the third.
    for (int32_t i = 0; i < n / cap && b; i++) b = b->next;
    return b ? blk_data(b) + int64_t(n % cap) * l->esize : nullptr;
}

// Frees the blocks and the directory, which ends the life of every pointer handed out by the find
// and nth calls. The element size survives, so the emptied list can take new elements without
// another savid_mblk_ctor.
void savid_mblk_dtor(savid_mblk *l)
{
    for (savid_mblk_blk *b = l->first; b;) {
        savid_mblk_blk *n = b->next;
        std::free(b);
        b = n;
    }
    std::free(l->dir);
    int32_t es = l->esize;
    *l = savid_mblk{};
    l->esize = es;
}

namespace {
// Writes the low byte first whatever the host byte order, and moves the caller's pointer on by
// four.
void put32(uint8_t *&p, uint32_t v)
{
    for (int i = 0; i < 4; i++) *p++ = uint8_t(v >> (8 * i));
}
} // namespace

// Writes the block count, then for each block its element count and its raw elements. One block of
// three 24-byte elements takes 4 + 4 + 72 = 80 bytes. A null buffer asks for the size alone. When
// the buffer is too small the result is -8, but the needed size is still reported.
int32_t savid_mblk_dump(const savid_mblk *l, uint8_t *buf, int32_t *size, int32_t bufsize)
{
    int64_t need = 4;
    for (const savid_mblk_blk *b = l->first; b; b = b->next) need += 4 + int64_t(b->count) * l->esize;
    if (need > INT32_MAX) {
        *size = 0;
        return -1;
    }
    *size = int32_t(need);
    if (!buf) return 0;
    if (bufsize < need) return -8;
    uint8_t *p = buf;
    put32(p, uint32_t(l->blocks));
    for (savid_mblk_blk *b = l->first; b; b = b->next) {
        put32(p, uint32_t(b->count));
        const size_t n = size_t(b->count) * size_t(l->esize);
        std::memcpy(p, blk_data(b), n);
        p += n;
    }
    return 0;
}

// The dump of both idx1 readers: idx1 position, size, entry count, offsets
// flag, then the key-frame table.
int32_t savid_idx1_dump(int64_t pos, int32_t size, int32_t count, int32_t abs, const savid_mblk *table, uint8_t *buf,
                        int32_t *out_size, int32_t bufsize)
{
    // The fixed part is 20 bytes: 8 for the position and 4 each for size, count and flag. The
    // table is measured first so that the total is known and checked against the 32-bit limit
    // before anything is written. Unlike savid_mblk_dump, a buffer that is too small reports size
    // 0, so callers must ask with a null buffer first.
    int32_t tsize = 0;
    if (savid_mblk_dump(table, nullptr, &tsize, 0) != 0 || tsize > INT32_MAX - 20) {
        *out_size = 0;
        return -1;
    }
    *out_size = 20 + tsize;
    if (!buf) return 0;
    if (bufsize < *out_size) {
        *out_size = 0;
        return -1;
    }
    uint8_t *p = buf;
    put32(p, uint32_t(uint64_t(pos)));
    put32(p, uint32_t(uint64_t(pos) >> 32));
    put32(p, uint32_t(size));
    put32(p, uint32_t(count));
    put32(p, uint32_t(abs));
    if (savid_mblk_dump(table, p, &tsize, bufsize - 20) != 0) {
        *out_size = 0;
        return -1;
    }
    return 0;
}

// ----------------------------------------------------------- record reader

int32_t savid_rd_init(savid_rd *rd, const scmn_mfal *m, int32_t size, int64_t count, int64_t pos)
{
    *rd = savid_rd{};
    // A count of 0 is accepted, and later reads then fail.
    if (size <= 0 || count < 0) return -1;
    // One refill loads up to 32768 bytes of whole records: 16-byte records give 2048 per batch, or
    // 100 if only 100 exist. Records larger than 32768 bytes still get a batch of one.
    int64_t batch = 32768 / size;
    if (count < batch) batch = count;
    if (batch < 1) batch = 1;
    rd->buf.mem = static_cast<uint8_t *>(std::malloc(size_t(batch * size)));
    if (!rd->buf.mem) return -1;
    rd->buf.cap = int32_t(batch * size);
    rd->buf.cur = rd->buf.end = rd->buf.mem;
    rd->mfal = m;
    // The start position is only stored. Reads begin wherever the file stands, so the caller has
    // to seek there itself.
    rd->base = pos;
    rd->batch = int32_t(batch);
    rd->batch_bytes = int32_t(batch * size);
    rd->size = size;
    rd->count = count;
    return 0;
}

// Selects the record and drops what is buffered, but does not move the file. The caller must place
// the file at that record before the next read, as so_seek does.
int32_t savid_rd_seek(savid_rd *rd, int64_t n)
{
    if (n < 0 || n >= rd->count) return -1;
    rd->next = n;
    rd->left = 0;
    rd->buf.cur = rd->buf.end = rd->buf.mem;
    return 0;
}

// Hands out one record and refills the buffer when it is empty. Refills read from the current file
// position, so nothing else may move the file between reads. A reader that was never set up or was
// released has a batch of 0 and fails here.
int32_t savid_rd_read(savid_rd *rd, void *file, void *dst)
{
    if (!file || rd->batch <= 0) return -1;
    if (rd->left == 0) {
        if (rd->next >= rd->count) return -1;
        int64_t k = rd->count - rd->next;
        if (k > rd->batch) k = rd->batch;
        if (!io_readx(rd->mfal, file, rd->buf.mem, k * rd->size)) return -1;
        // This counts records loaded, not records handed out. With 5000 records and batches of
        // 2048, it goes 2048, 4096, 5000, the last batch holding 904.
        rd->next += k;
        rd->left = int32_t(k);
        rd->buf.cur = rd->buf.mem;
        rd->buf.end = rd->buf.mem + k * rd->size;
    }
    std::memcpy(dst, rd->buf.cur, size_t(rd->size));
    rd->buf.cur += rd->size;
    rd->left--;
    return 0;
}

void savid_rd_deinit(savid_rd *rd)
{
    std::free(rd->buf.mem);
    *rd = savid_rd{};
}

// ------------------------------------------------------------ walk bounds

int32_t validate_fpos(const scmn_mfal *m, void *f, savid_indx *r, int64_t *pos)
{
    // Returns 0 when the position is in a segment, 1 when the walk is over and -4 when a seek
    // fails. A stop position of 0 means no limit.
    if (r->stop_pos > 0 && *pos >= r->stop_pos) return 1;
    if (r->seg && *pos < r->seg->end && *pos >= r->seg->start) return 0;
    savid_movi_seg *n = r->seg ? r->seg->next : nullptr;
    while (n && n->end <= *pos) n = n->next;
    if (!n) return 1;
    r->seg = n;
    // Between two segments the walk jumps ahead. With segments 1000 to 2000 and 3000 to 4000,
    // position 2000 is already outside the first, as ends are exclusive, so file and position both
    // move to 3000.
    if (*pos < n->start) {
        if (!io_seek(m, f, n->start)) return -4;
        *pos = n->start;
    }
    return 0;
}

// ------------------------------------------------------------ reader base

int32_t savid_indx_base_ctor(savid_indx *r, savids *s, int own_handle, size_t priv_size)
{
    *r = savid_indx{};
    // The reader was cleared above and its fields are filled only after both acquisitions succeed,
    // so on failure it holds no pointers and the opened handle is closed here.
    void *ix = nullptr;
    if (own_handle) {
        ix = M(s)->open(M(s), 10);
        if (!ix) return -1;
    }
    void *priv = nullptr;
    if (priv_size) {
        priv = std::calloc(1, priv_size);
        if (!priv) {
            if (ix) M(s)->close(ix);
            return -1;
        }
    }
    r->priv = priv;
    r->ixfile = ix;
    r->first_movi = s->file->first_movi;
    r->last_movi_end = s->file->last_movi_end;
    // Points into the file object's own segment list, so the reader must not outlive that object.
    r->seg = &s->file->seg;
    return 0;
}

void savid_indx_base_dtor(savid_indx *r, savids *s)
{
    // Frees only the private block itself. Whatever that block owns, such as key tables and record
    // buffers, must be released first, as crawl_destroy and so_destroy do.
    std::free(r->priv);
    if (r->ixfile) M(s)->close(r->ixfile);
    *r = savid_indx{};
}

namespace {
int32_t dur_cache(savid_indx *r, int64_t *out, savids *)
{
    *out = r->idx_duration;
    return 0;
}
} // namespace

// --------------------------------------------------------------- key rule

void savid_walk_key_rule(savid_indx *r, savids *s, savid_mblk *table, int32_t kind, int32_t mt,
                         const savid_chunkset *vset, int32_t vmt, const savid_frmtime *clock, int64_t hdr_pos,
                         uint32_t size, int32_t entry)
{
    // Decides whether the chunk just reached is a key frame and adds it to the seek table. The
    // file must stand at the start of the payload, right after the 8-byte header, and the clock
    // must already cover this chunk.
    const scmn_mfal *m = M(s);
    void *f = s->data;
    int64_t t = clock->start;
    const uint8_t *L = table->last_elem;
    savid_keyel el{t, hdr_pos, entry, 0};
    r->key = 0;
    if (kind == SAVID_KIND_AUDIO) {
        // Audio entries are thinned out: after an entry at 0, a chunk at 9999999 is passed over
        // and one at 10000000 is added.
        if (!L || t > mblk_key(L) + 9999999) {
            r->key = 1;
            savid_mblk_elem_add(table, &el);
        }
        return;
    }
    if (kind != SAVID_KIND_VIDEO && kind != SAVID_KIND_DRM) return;
    int64_t back = 0;
    if (!io_tell(m, f, &back)) return;
    // The first video or DRM chunk is taken as a key without looking at its data, so the table
    // gets a starting point.
    if (!L) {
        r->key = 1;
        savid_mblk_elem_add(table, &el);
        return;
    }
    uint8_t b[256];
    int32_t n = 0, tmt = mt;
    if (kind == SAVID_KIND_VIDEO) {
        n = int32_t(size < 256 ? size : 256);
        if (!io_readx(m, f, b, n)) n = -1;
    } else {
        uint8_t h[8];
        // A DRM chunk is judged by the chunk after it, which must belong to the linked video
        // stream. The skip is rounded up to even because RIFF pads chunks to even length.
        if (io_skip(m, f, even(size)) && io_readx(m, f, h, 8) && savid_fcc_belongs_to_strm(le32(h), vset)) {
            uint32_t vs = le32(h + 4);
            n = int32_t(vs < 256 ? vs : 256);
            tmt = vmt;
            if (!io_readx(m, f, b, n)) n = -1;
        } else {
            n = -1;
        }
    }
    if (n >= 0) {
        r->key = scmn_is_vkeyfrm(tmt, b, n) ? 1 : 0;
        // Only a later time is added, which keeps the keys ascending and avoids duplicates when a
        // seek back makes the walk pass the same chunks again. The key flag is set either way.
        if (r->key && mblk_key(L) < t) savid_mblk_elem_add(table, &el);
    }
    // The test has read ahead, so the file goes back to the payload start, where the callers'
    // tracked position expects it.
    io_seek(m, f, back);
}

// ------------------------------------------------------------------ crawl

namespace {

// State of the crawl. The table grows as chunks are walked and is kept across a rewind. The video
// set and type are filled only for a DRM stream that has a linked video stream.
struct crawl_priv {
    savid_mblk table;
    int32_t counter;
    int32_t kind;
    savid_frmtime clock;
    int32_t mt;
    savid_chunkset vset;
    int32_t vmt;
};

// Valid only for a reader of kind 2, whose private block has this type.
crawl_priv *CP(savid_indx *r) { return static_cast<crawl_priv *>(r->priv); }

int32_t crawl_rewind(savid_indx *r, savids *s)
{
    r->seg = &s->file->seg;
    if (!io_seek(M(s), s->data, r->first_movi)) return -4;
    CP(r)->clock.start = CP(r)->clock.end = 0;
    return 0;
}

// Seeks within what the crawl has seen so far. The result -3 means the table is empty or ends
// before a target that lies past the stream's reference time.
int32_t crawl_seek(savid_indx *r, savids *s, int64_t T, int64_t *out)
{
    crawl_priv *p = CP(r);
    const uint8_t *L = p->table.last_elem;
    *out = s->ft.start;
    if (!L) return -3;
    if (T > s->ft.ref && mblk_key(L) < T) return -3;
    // With keys 0 and 100, target 50 goes through the search and gives 0, while target 150, if not
    // refused above, takes the last entry directly.
    const uint8_t *E = T >= mblk_key(L) ? L : savid_mblk_elem_find(&p->table, T);
    if (!E) return -1;
    savid_keyel e;
    std::memcpy(&e, E, sizeof e);
    // File position, segment, counter and clock must change together. The next chunk read is the
    // key itself, and its number and start time are taken from these values.
    if (!io_seek(M(s), s->data, e.pos)) return -1;
    r->seg = savid_find_movi(e.pos, &s->file->seg);
    *out = e.t;
    p->counter = e.entry;
    p->clock.start = p->clock.end = e.t;
    return 0;
}

int32_t crawl_duration(savid_indx *r, int64_t *out, savids *s)
{
    if (r->idx_duration) {
        *out = r->idx_duration;
        return 0;
    }
    // Two estimates are made from the header's frame total, and the longer one wins. The total is
    // capped at 0x7FFFFFFF because the time conversion takes a signed 32-bit count.
    uint32_t tf = s->file->avih[4];
    int64_t v = s->ft.frame_based ? savid_frmtime_to_time(&s->ft, int32_t(tf > 0x7FFFFFFF ? 0x7FFFFFFF : tf)) : 0;
    // In the AVI main header, field 0 is microseconds per frame and field 4 the frame total. With
    // 40000 and 100 this gives 40000000, in units of 100 ns. The cast makes the product 64-bit.
    int64_t h = int64_t(uint64_t(tf) * s->file->avih[0] * 10);
    *out = v > h ? v : h;
    return 0;
}

void crawl_destroy(savid_indx *r, savids *s)
{
    if (r->priv) savid_mblk_dtor(&CP(r)->table);
    savid_indx_base_dtor(r, s);
}

} // namespace

// Walks the movi data to the stream's next chunk. On success the header is filled and the file
// stands at the payload; moving past that payload is left to the caller. The position is tracked
// by hand, so each read or skip below needs a matching change to it.
int32_t savid_noidx_next_frame(savid_indx *r, savids *s, uint32_t hdr[2])
{
    const scmn_mfal *m = M(s);
    void *f = s->data;
    int64_t pos = 0;
    if (!io_tell(m, f, &pos)) return -1;
    // The file may have been moved since the last call, so the segment is looked up again. If none
    // matches, the old one is kept and validate_fpos moves on from it.
    if (!r->seg || pos < r->seg->start || pos >= r->seg->end) {
        savid_movi_seg *g = savid_find_movi(pos, &s->file->seg);
        if (g) r->seg = g;
        else if (!r->seg) return -1;
    }
    // Other reader kinds may use this walk too, but their private block has another type, so
    // clock, table and counter are touched only for kind 2.
    crawl_priv *cp = r->kind == 2 ? CP(r) : nullptr;
    bool have = false;
    uint32_t id = 0;
    uint8_t b[4];
    for (;;) {
        if (validate_fpos(m, f, r, &pos) != 0) return -1;
        if (!have) {
            if (!io_readx(m, f, b, 4)) return -1;
            id = le32(b);
            pos += 4;
        }
        have = false;
        if (savid_fcc_belongs_to_strm(id, &s->set)) {
            if (!io_readx(m, f, b, 4)) return -1;
            uint32_t size = le32(b);
            pos += 4;
            if (cp) {
                savid_frmtime_upd(&cp->clock, 1, int32_t(size & 0x7FFFFFFF), nullptr, nullptr);
                // The position minus 8 is the start of the chunk header, which is where crawl_seek
                // must land for the header to be read again.
                savid_walk_key_rule(r, s, &cp->table, cp->kind, cp->mt, &cp->vset, cp->vmt, &cp->clock, pos - 8,
                                    size, cp->counter);
                cp->counter++;
            }
            // A chunk that claims more than the segment still holds is not returned. With 100
            // bytes left and a size of 200, the scan goes on right after the header.
            if (int64_t(size) > r->seg->end - pos) continue;
            hdr[0] = id;
            hdr[1] = size;
            return 0;
        }
        if (savi_is_known_fourcc(id) || id == fcc("JUNK")) {
            if (!io_readx(m, f, b, 4)) return -1;
            int32_t size = int32_t(le32(b));
            pos += 4;
            if (size >= 0) {
                if (cp) cp->counter++;
                if (even(size) <= r->seg->end - pos) {
                    if (!io_skip(m, f, even(size))) return -1;
                    pos += even(size);
                }
            }
            continue;
        }
        // The tag is unknown, so the walk resynchronises by sliding a four-byte window one byte at
        // a time until a known tag appears. It gives up after 32767 bytes.
        uint32_t win = id;
        int32_t n = 0;
        for (;;) {
            if (++n > 32767) return -1;
            if (validate_fpos(m, f, r, &pos) != 0) return -1;
            if (strm_read_next_byte(m, f, &win) != 0) return -1;
            pos++;
            if (savi_is_known_fourcc(win) || savid_fcc_belongs_to_strm(win, &s->set)) break;
        }
        id = win;
        // The tag found has been consumed already, so the next round must go straight to the size
        // field.
        have = true;
    }
}

namespace {
int32_t crawl_next(savid_indx *r, savids *s, uint32_t hdr[2]) { return savid_noidx_next_frame(r, s, hdr); }

// For other streams both outputs keep the zeros of the freshly allocated private block.
void drm_setup(savids *s, savid_chunkset *vset, int32_t *vmt)
{
    if (s->kind == SAVID_KIND_DRM && s->drm_video) {
        *vset = s->drm_video->set;
        *vmt = s->drm_video->mt;
    }
}
} // namespace

int32_t savid_noidx_ctor(savid_indx *r, savids *s)
{
    if (savid_indx_base_ctor(r, s, 0, sizeof(crawl_priv)) != 0) return -1;
    crawl_priv *p = CP(r);
    savid_mblk_ctor(&p->table, sizeof(savid_keyel));
    p->kind = s->kind;
    p->mt = s->mt;
    savid_frmtime_cpy_ctor(&p->clock, &s->ft);
    drm_setup(s, &p->vset, &p->vmt);
    // savid_noidx_next_frame relies on this value to recognise the crawl's private block.
    r->kind = 2;
    r->stop_pos = s->file->last_movi_end;
    r->rewind = crawl_rewind;
    r->seek_time = crawl_seek;
    r->next = crawl_next;
    r->get_duration = crawl_duration;
    r->destroy = crawl_destroy;
    return 0;
}

// ------------------------------------------------------- idx1 seek-only

namespace {

// State of the seek-only reader. The cursor is both the next idx1 entry and the number of the next
// chunk in the movi walk, so both paths must advance it in step.
struct idx1so_priv {
    savid_mblk table;
    int32_t cursor;
    int32_t abs;   // -1 undecided
    int64_t pos;
    int32_t size;
    int32_t count;
    int32_t check; // -1 unchecked, 1 found, 0 absent
    int32_t kind;
    savid_frmtime clock;
    savid_rd rd;
    savid_chunkset set;
    savid_chunkset vset;
    int32_t vmt;
    int32_t mt;
    // Set by so_rewind and needed by so_offsets, so a rewind has to come before the offset style
    // is decided.
    int64_t first_chunk;
    int64_t file_size;
    // Once set, so_seek parses no more entries and answers from the table and the reader's stop
    // fields.
    int32_t exhausted;
};

idx1so_priv *SP(savid_indx *r) { return static_cast<idx1so_priv *>(r->priv); }

int64_t idx1_chunk_pos(int32_t abs, int64_t first_movi, uint32_t off)
{
    // Relative offsets count from four bytes before the first movi position: with that at 2048,
    // offset 104 means 2148. An undecided flag of -1 is treated as relative.
    return abs == 1 ? int64_t(off) : first_movi + int64_t(off) - 4;
}

int32_t so_rewind(savid_indx *r, savids *s)
{
    idx1so_priv *p = SP(r);
    r->seg = &s->file->seg;
    if (!io_seek(M(s), s->data, r->first_movi)) return -4;
    // Seeking to record 0 fails on an empty index, which is acceptable only when the count is 0.
    if (savid_rd_seek(&p->rd, 0) != 0 && p->count > 0) return -1;
    uint32_t hdr[2];
    int64_t F = 0;
    if (savid_first_frame_fpos(M(s), s->data, &F, &s->file->seg.end, hdr) != 0) return -1;
    p->first_chunk = F;
    if (!io_seek(M(s), s->data, F)) return -1;
    p->cursor = 0;
    p->clock.start = p->clock.end = 0;
    return 0;
}

// Finds the real idx1 header near the assumed position. 0 carry on, -1 fail.
int32_t so_check(savid_indx *, savids *s, idx1so_priv *p)
{
    const scmn_mfal *m = M(s);
    void *f = s->data;
    // Starts at the assumed header, 8 bytes before the entries, and steps over at most 100 chunks.
    // If the end of the file comes first, the index is marked absent.
    if (!io_seek(m, f, p->pos - 8)) return -1;
    for (int i = 0; i < 100; i++) {
        int64_t at = 0;
        uint8_t h[8];
        if (!io_tell(m, f, &at)) return -1;
        if (at + 8 > p->file_size) {
            p->check = 0;
            return 0;
        }
        if (!io_readx(m, f, h, 8)) return -1;
        if (le32(h) == fcc("idx1")) {
            p->pos = at + 8;
            // The size is cut to what the file holds. A header claiming 3200 bytes with 1600 left
            // gives 1600, hence 100 entries of 16 bytes.
            int64_t sz = p->file_size - p->pos;
            if (int64_t(le32(h + 4)) < sz) sz = le32(h + 4);
            p->size = int32_t(sz);
            p->count = p->size / 16;
            p->check = 1;
            // The record reader was built for the old position and count, so its buffer is
            // released and a new reader made.
            savid_rd_deinit(&p->rd);
            if (savid_rd_init(&p->rd, m, 16, p->count, p->pos) != 0) return -1;
            return 0;
        }
        if (!io_skip(m, f, even(le32(h + 4)))) return -1;
    }
    return 0;
}

// Decides whether idx1 offsets are file positions: the first entry that
// names a data chunk is compared with the first data chunk.
int32_t so_offsets(savids *s, idx1so_priv *p)
{
    if (p->abs >= 0) return 0;
    if (!io_seek(M(s), s->data, p->pos)) return -1;
    int n = p->count < 500 ? p->count : 500;
    uint8_t e[16];
    for (int i = 0; i < n; i++) {
        if (!io_readx(M(s), s->data, e, 16)) break;
        if (!savi_is_known_fourcc(le32(e))) continue;
        // The offset field has 32 bits, so a first chunk beyond that range cannot match. With the
        // first chunk at 2048, an entry offset of 2048 means file positions, while 4 means
        // relative. If no entry names a data chunk, the flag stays undecided.
        p->abs = p->first_chunk <= 0xFFFFFFFFll && le32(e + 8) == uint64_t(p->first_chunk) ? 1 : 0;
        break;
    }
    return 0;
}

// Reads entries from the cursor until the clock passes the target, adding key entries to the
// table. With 40 units per chunk starting at 0 and target 50, it stops after the second chunk,
// which ends at 80. The record reader and the file must already stand at the cursor.
int32_t so_parse(savid_indx *r, savids *s, idx1so_priv *p, savid_frmtime *W, int64_t T, int32_t *added)
{
    uint8_t e[16];
    int64_t last_pos = 0;
    savid_keyel rem{};
    bool have_rem = false;
    *added = 0;
    while (p->cursor < p->count && W->end <= T) {
        if (savid_rd_read(&p->rd, s->data, e) != 0) {
            // A failed read is treated as the end of the index, so later seeks stay within what
            // was read.
            p->exhausted = 1;
            r->stop_pos = last_pos;
            r->stop_time = W->end;
            r->stop_entry = p->cursor;
            break;
        }
        int32_t n = p->cursor++;
        uint32_t id = le32(e), flags = le32(e + 4), size = le32(e + 12);
        int64_t cp = idx1_chunk_pos(p->abs, r->first_movi, le32(e + 8));
        last_pos = cp;
        if (p->kind == SAVID_KIND_DRM) {
            if (savid_fcc_belongs_to_strm(id, &p->set)) {
                savid_frmtime_upd(W, 1, int32_t(size & 0x7FFFFFFF), nullptr, nullptr);
                // A DRM entry only becomes a candidate here. It enters the table if the very next
                // entry belongs to the linked video stream and has the key-frame flag 0x10.
                rem = {W->start, cp, n, 0};
                have_rem = true;
            } else if (have_rem && savid_fcc_belongs_to_strm(id, &p->vset) && (flags & 0x10) && n == rem.entry + 1) {
                if (savid_mblk_elem_add(&p->table, &rem) != 0) return -1;
                ++*added;
            }
            continue;
        }
        if (!savid_fcc_belongs_to_strm(id, &p->set)) continue;
        int32_t even_size = int32_t(even(size & 0x7FFFFFFF));
        if (even_size > r->max_payload) r->max_payload = even_size;
        savid_frmtime_upd(W, 1, int32_t(size & 0x7FFFFFFF), nullptr, nullptr);
        const uint8_t *L = p->table.last_elem;
        // Video needs the key-frame flag or time 0, and a time later than the last key, so entries
        // read twice are not added twice. Audio entries must be at least 10000000 units apart.
        bool add = p->kind == SAVID_KIND_VIDEO ? ((flags & 0x10) || W->start == 0) && (!L || mblk_key(L) < W->start)
                                               : (!L || W->start > mblk_key(L) + 9999999);
        if (add) {
            savid_keyel el{W->start, cp, n, 0};
            if (savid_mblk_elem_add(&p->table, &el) != 0) {
                p->exhausted = 1;
                return -1;
            }
            ++*added;
        }
    }
    if (p->cursor >= p->count && !p->exhausted) {
        p->exhausted = 1;
        // The stop position is the start of the last entry's chunk, not its end, which is why
        // so_segment still lets a chunk there be read.
        r->stop_pos = last_pos;
        r->stop_time = W->end;
        r->stop_entry = p->cursor;
    }
    return 0;
}

int32_t so_goto(savid_indx *r, savids *s, idx1so_priv *p, const savid_keyel &e, int64_t *out)
{
    if (!io_seek(M(s), s->data, e.pos)) return -1;
    r->seg = savid_find_movi(e.pos, &s->file->seg);
    p->cursor = e.entry;
    p->clock.start = p->clock.end = e.t;
    *out = e.t;
    return 0;
}

int32_t so_seek(savid_indx *r, savids *s, int64_t T, int64_t *out)
{
    idx1so_priv *p = SP(r);
    // Failures report the clock's current start as the position reached.
    auto endpath = [&] {
        *out = p->clock.start;
        return -1;
    };
    const uint8_t *L = p->table.last_elem;
    savid_keyel l{};
    if (L) std::memcpy(&l, L, sizeof l);
    // The table already reaches the target, so no index reading is needed.
    if (L && l.t >= T) {
        const uint8_t *E = savid_mblk_elem_find(&p->table, T);
        if (!E) return endpath();
        savid_keyel e;
        std::memcpy(&e, E, sizeof e);
        return so_goto(r, s, p, e, out) == 0 ? 0 : endpath();
    }
    if (p->exhausted) {
        if (!L) return -1;
        // The index is used up: a target before its end goes to the last key, and a later one
        // parks the reader at the end and returns -1.
        if (T < r->stop_time) return so_goto(r, s, p, l, out);
        p->cursor = r->stop_entry;
        p->clock.start = p->clock.end = r->stop_time;
        *out = r->stop_time;
        io_seek(M(s), s->data, r->stop_pos);
        return -1;
    }
    if (p->check == 0) return endpath();
    savid_frmtime W = s->ft;
    // Entries up to the last key are in the table already, so parsing resumes there. With the
    // cursor at 120 and the last key at entry 300, it starts at 300 with that key's time.
    if (L && p->cursor < l.entry) {
        if (l.entry >= p->count) return endpath();
        p->cursor = l.entry;
        W.start = W.end = l.t;
    } else if (p->cursor >= p->count) {
        return endpath();
    }
    // The order matters: so_check can change the index position and rebuild the record reader, so
    // the reader's seek comes after it.
    if (p->check == -1 && so_check(r, s, p) != 0) return endpath();
    if (p->check == 0) return endpath();
    if (savid_rd_seek(&p->rd, p->cursor) != 0) return endpath();
    if (so_offsets(s, p) != 0) return endpath();
    // so_offsets may have moved the file, and the record reader fills from the current position,
    // so this seek must come last before parsing.
    if (!io_seek(M(s), s->data, p->pos + 16 * int64_t(p->cursor))) return endpath();
    int32_t added = 0;
    so_parse(r, s, p, &W, T, &added);
    // A failure here can be ignored, because the directory stays marked stale and the search below
    // tries again.
    if (added) savid_mblk_update(&p->table);
    if (!p->table.last_elem) return endpath();
    if (p->exhausted && T >= r->stop_time) {
        p->cursor = r->stop_entry;
        p->clock.start = p->clock.end = r->stop_time;
        *out = r->stop_time;
        io_seek(M(s), s->data, r->stop_pos);
        return -1;
    }
    const uint8_t *E = savid_mblk_elem_find(&p->table, T);
    if (!E) E = p->table.last_elem;
    savid_keyel e;
    std::memcpy(&e, E, sizeof e);
    return so_goto(r, s, p, e, out) == 0 ? 0 : endpath();
}

// The seek-only walk's segment step: a chunk at the stop position is read.
int32_t so_segment(savids *s, savid_indx *r, int64_t *pos)
{
    if (r->stop_pos > 0 && *pos > r->stop_pos) return 1;
    if (r->seg && *pos >= r->seg->start && *pos < r->seg->end) return 0;
    int64_t keep = r->stop_pos;
    // validate_fpos would refuse a position equal to the stop, so the limit is lifted for the call
    // and then put back.
    r->stop_pos = 0;
    int32_t v = validate_fpos(M(s), s->data, r, pos);
    r->stop_pos = keep;
    return v;
}

int32_t so_next(savid_indx *r, savids *s, uint32_t hdr[2])
{
    idx1so_priv *p = SP(r);
    const scmn_mfal *m = M(s);
    void *f = s->data;
    int64_t pos = 0;
    if (!io_tell(m, f, &pos)) return -1;
    if (!r->seg || pos < r->seg->start || pos >= r->seg->end) {
        r->seg = savid_find_movi(pos, &s->file->seg);
        if (!r->seg) return -1;
    }
    bool have = false;
    uint32_t id = 0;
    uint8_t b[4];
    // Each round handles one tag: a chunk of this stream, a chunk to skip, or a resync. After 500
    // rounds without a result the call fails.
    for (int i = 0; i < 500; i++) {
        if (so_segment(s, r, &pos) != 0) return -1;
        if (!have) {
            if (!io_readx(m, f, b, 4)) return -1;
            id = le32(b);
            pos += 4;
        }
        have = false;
        if (savid_fcc_belongs_to_strm(id, &p->set)) {
            if (!io_readx(m, f, b, 4)) return -1;
            uint32_t size = le32(b);
            pos += 4;
            savid_frmtime_upd(&p->clock, 1, int32_t(size & 0x7FFFFFFF), nullptr, nullptr);
            savid_walk_key_rule(r, s, &p->table, p->kind, p->mt, &p->vset, p->vmt, &p->clock, pos - 8, size,
                                p->cursor);
            p->cursor++;
            if (int64_t(size) > r->seg->end - pos) continue;
            hdr[0] = id;
            hdr[1] = size;
            return 0;
        }
        if (savi_is_known_fourcc(id)) {
            if (!io_readx(m, f, b, 4)) return -1;
            int64_t size = le32(b);
            pos += 4;
            // Chunks of other streams advance the cursor too, because idx1 has entries for them as
            // well.
            p->cursor++;
            if (even(size) <= r->seg->end - pos) {
                if (!io_skip(m, f, even(size))) return -1;
                pos += even(size);
            }
            continue;
        }
        uint32_t win = id;
        int32_t n = 0;
        for (;;) {
            if (++n > 32767) return -1;
            if (strm_read_next_byte(m, f, &win) != 0) return -1;
            pos++;
            if (savi_is_known_fourcc(win) || savid_fcc_belongs_to_strm(win, &p->set)) break;
        }
        id = win;
        have = true;
    }
    return -1;
}

// Linear key search over idx1 entries from the cursor; dir +1 or -1.
int32_t so_key(savid_indx *r, savids *s, int64_t T, int64_t *out, int dir)
{
    idx1so_priv *p = SP(r);
    const scmn_mfal *m = M(s);
    void *f = s->data;
    if (r->strm_duration <= 0) return -1;
    int64_t back = 0;
    // The position is kept so that a failed search leaves the file where it was; cursor and clock
    // change only on success.
    if (!io_tell(m, f, &back)) return -1;
    if (p->check == -1 && so_check(r, s, p) != 0) {
        io_seek(m, f, back);
        return -1;
    }
    if ((dir > 0 && p->cursor >= p->count) || so_offsets(s, p) != 0) {
        io_seek(m, f, back);
        return -1;
    }
    savid_frmtime W = s->ft;
    // the entry at the cursor starts where the last frame handed out ends;
    // a backward search starts with that frame
    W.start = W.end = s->ft.end;
    // The cursor is the entry to be read next, so a backward search starts one before it, at the
    // frame last handed out.
    for (int64_t c = p->cursor + (dir < 0 ? -1 : 0); c >= 0 && c < p->count; c += dir) {
        uint8_t e[16];
        if (!io_seek(m, f, p->pos + 16 * c) || !io_readx(m, f, e, 16)) break;
        uint32_t id = le32(e), size = le32(e + 12);
        if (!savid_fcc_belongs_to_strm(id, &p->set)) continue;
        int32_t sz = int32_t(size & 0x7FFFFFFF);
        // Going backward, count and size are negated so that the clock runs back by one chunk.
        savid_frmtime_upd(&W, dir, dir > 0 ? sz : -sz, nullptr, nullptr);
        if (!(le32(e + 4) & 0x10)) continue;
        int64_t t = W.start;
        // With keys at 0, 100 and 200 and target 150, a forward search from the start takes 200
        // and a backward search from the end takes 100.
        if (dir > 0 ? t < T : t > T) continue;
        int64_t cp = idx1_chunk_pos(p->abs, r->first_movi, le32(e + 8));
        uint8_t h[8];
        // The entry is checked against the chunk header in the file. On a mismatch, a failed read
        // or an empty chunk the search goes on to the next entry.
        if (!io_seek(m, f, cp) || !io_readx(m, f, h, 8) || le32(h) != id || le32(h + 4) != size || size == 0)
            continue;
        io_seek(m, f, cp);
        r->seg = savid_find_movi(cp, &s->file->seg);
        p->clock = W;
        // The chunk found has not been read yet, so the clock is closed at its start and the
        // cursor set to it; so_next then advances both over it.
        p->clock.end = W.start;
        p->cursor = int32_t(c);
        *out = t;
        return 0;
    }
    io_seek(m, f, back);
    return -1;
}

int32_t so_dump(savid_indx *r, uint8_t *buf, int32_t *size, int32_t bufsize)
{
    idx1so_priv *p = SP(r);
    // Position, size and count are the values after any correction by so_check, and the flag is
    // written as -1 while undecided.
    return savid_idx1_dump(p->pos, p->size, p->count, p->abs, &p->table, buf, size, bufsize);
}

int32_t so_fwd(savid_indx *r, savids *s, int64_t T, int64_t *out) { return so_key(r, s, T, out, 1); }
int32_t so_bwd(savid_indx *r, savids *s, int64_t T, int64_t *out) { return so_key(r, s, T, out, -1); }

void so_destroy(savid_indx *r, savids *s)
{
    // The buffer and table belong to the private block, so they go before the base destructor
    // frees it.
    if (r->priv) {
        savid_rd_deinit(&SP(r)->rd);
        savid_mblk_dtor(&SP(r)->table);
    }
    savid_indx_base_dtor(r, s);
}

} // namespace

int32_t savid_idx1seekonly_ctor(savid_indx *r, savids *s)
{
    savid *h = s->file;
    if (h->idx1_pos <= 0 || h->idx1_size == 0) return -1;
    if (s->kind != SAVID_KIND_VIDEO && s->kind != SAVID_KIND_AUDIO &&
        !(s->kind == SAVID_KIND_DRM && s->codec_tag == fcc("divx")))
        return -1;
    if (savid_indx_base_ctor(r, s, 0, sizeof(idx1so_priv)) != 0) return -1;
    idx1so_priv *p = SP(r);
    p->pos = h->idx1_pos;
    p->size = h->idx1_size;
    p->count = h->idx1_count;
    p->file_size = h->file_size;
    // Both decisions are put off until the first seek that needs the index, so opening a stream
    // costs no index reads.
    p->abs = -1;
    p->check = -1;
    p->kind = s->kind;
    p->set = s->set;
    p->mt = s->mt;
    savid_frmtime_cpy_ctor(&p->clock, &s->ft);
    drm_setup(s, &p->vset, &p->vmt);
    savid_mblk_ctor(&p->table, sizeof(savid_keyel));
    // The destroy callback is not set yet at this point, so the table and base are released by
    // hand.
    if (savid_rd_init(&p->rd, M(s), 16, p->count, p->pos) != 0) {
        savid_mblk_dtor(&p->table);
        savid_indx_base_dtor(r, s);
        return -1;
    }
    r->kind = 3;
    r->rewind = so_rewind;
    r->seek_time = so_seek;
    r->next = so_next;
    r->get_duration = dur_cache;
    r->destroy = so_destroy;
    r->dump = so_dump;
    r->seek_key_forward = so_fwd;
    r->seek_key_backward = so_bwd;
    return 0;
}
