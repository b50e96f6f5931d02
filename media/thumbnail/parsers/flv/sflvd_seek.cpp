// FLV seeking: the key-frame index, the valid-tag scan and the tag crawl.
#include <cstdlib>
#include <cstring>

#include "sflvd_int.h"

using namespace sflv;

// One allocation holds the links and the elements; data marks where the elements begin and really
// extends to the capacity of the list. Its alignment lets elements with 64-bit fields be read in
// place.
struct sflvd_mblk_block {
    sflvd_mblk_block *next, *prev;
    int32_t count;
    alignas(8) uint8_t data[1];
};

namespace {

constexpr size_t kBlockBytes = 4096;
constexpr int32_t kBlockHead = 12;

// Elements per block: for 16-byte elements (4096 - 12) / 16 = 255. elem_size must be above 0 here,
// which sflvd_mblk_elem_add checks first.
int32_t capacity(const sflvd_mblk *l) { return (int32_t(kBlockBytes) - kBlockHead) / l->elem_size; }
uint8_t *elem_at(sflvd_mblk_block *b, const sflvd_mblk *l, int32_t i) { return b->data + size_t(i) * l->elem_size; }

} // namespace

extern "C" {

int32_t sflvd_mblk_ctor(sflvd_mblk *l, int32_t elem_size)
{
    std::memset(l, 0, sizeof *l);
    l->elem_size = elem_size;
    return 0;
}

// Copies the element to the end of the list. A new block is started only when the last one is
// full, so all blocks but the last are full, and sflvd_mblk_elem_nth relies on that. When memory
// runs out the list is unchanged.
int32_t sflvd_mblk_elem_add(sflvd_mblk *l, const void *e)
{
    if (l->elem_size <= 0 || capacity(l) < 1) return -3;
    if (!l->last || l->last->count >= capacity(l)) {
        auto *b = static_cast<sflvd_mblk_block *>(std::calloc(1, offsetof(sflvd_mblk_block, data) +
                                                                     size_t(capacity(l)) * l->elem_size));
        if (!b) return -5;
        b->prev = l->last;
        if (l->last)
            l->last->next = b;
        else
            l->first = b;
        l->last = b;
        ++l->block_count;
    }
    std::memcpy(elem_at(l->last, l, l->last->count), e, size_t(l->elem_size));
    ++l->last->count;
    ++l->elem_count;
    return 0;
}

// Builds a table with the first key of each block for direct access. Call it once, after the last
// element is added: the table does not grow with the list, and a second call returns -3. Fewer
// than two blocks need no table.
int32_t sflvd_mblk_upd_meta(sflvd_mblk *l, int64_t (*key)(const void *))
{
    if (l->table) return -3;
    if (l->block_count < 2) return 0;
    l->table = static_cast<sflvd_mblk_entry *>(std::calloc(size_t(l->block_count), sizeof(sflvd_mblk_entry)));
    if (!l->table) return -5;
    int32_t i = 0;
    for (sflvd_mblk_block *b = l->first; b; b = b->next, ++i) l->table[i] = {b, 0, key(elem_at(b, l, 0))};
    return 0;
}

void sflvd_mblk_dtor(sflvd_mblk *l)
{
    for (sflvd_mblk_block *b = l->first; b;) {
        sflvd_mblk_block *n = b->next;
        std::free(b);
        b = n;
    }
    std::free(l->table);
    // The element size outlives the clearing, so the emptied list can be filled again without
    // another sflvd_mblk_ctor.
    const int32_t es = l->elem_size;
    std::memset(l, 0, sizeof *l);
    l->elem_size = es;
}

void *sflvd_mblk_elem_first(sflvd_mblk *l, sflvd_mblk_iter *it)
{
    if (!l->first || l->first->count == 0) return nullptr;
    *it = {l->first, 0};
    return elem_at(l->first, l, 0);
}

void *sflvd_mblk_elem_next(sflvd_mblk *l, sflvd_mblk_iter *it)
{
    if (!it->block) return nullptr;
    // Steps within the block, then to the next one. At the end the iterator is cleared, so further
    // calls keep returning null.
    if (++it->index >= it->block->count) {
        it->block = it->block->next;
        it->index = 0;
        if (!it->block || it->block->count == 0) {
            *it = {nullptr, 0};
            return nullptr;
        }
    }
    return elem_at(it->block, l, it->index);
}

// Finds the block by division: with 255 elements a block, element 600 is slot 90 of block 2. With
// the table the block is fetched directly, otherwise the links are followed.
void *sflvd_mblk_elem_nth(sflvd_mblk *l, int32_t n)
{
    if (n < 0 || n >= l->elem_count) return nullptr;
    const int32_t cap = capacity(l);
    int32_t bi = n / cap;
    sflvd_mblk_block *b = l->table ? l->table[bi].block : l->first;
    if (!l->table)
        while (b && bi-- > 0) b = b->next;
    if (!b || n % cap >= b->count) return nullptr;
    return elem_at(b, l, n % cap);
}

int32_t sflvd_mblk_elem_cnt(const sflvd_mblk *l) { return l->elem_count; }

void *sflvd_mblk_data(sflvd_mblk_block *b) { return b ? b->data : nullptr; }

void *sflvd_mblk_data_end(const sflvd_mblk *l, sflvd_mblk_block *b, int32_t n)
{
    return b ? b->data + size_t(n) * size_t(l->elem_size) : nullptr;
}

// Needs elements in ascending key order. The table selects the one block that can hold the key and
// sflvd_bsearch looks inside it. Without a table only the first block is searched, which covers
// the whole list when sflvd_mblk_upd_meta found no need for one.
void *sflvd_mblk_elem_find(sflvd_mblk *l, const void *key, int32_t (*compare)(const void *, const void *, void *))
{
    if (!l->first) return nullptr;
    sflvd_mblk_block *b = l->first;
    if (l->table) {
        // the last block whose first element is not right of the key
        int32_t lo = 0, hi = l->block_count - 1, pick = 0;
        while (lo <= hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (compare(key, elem_at(l->table[mid].block, l, 0), nullptr) >= 0) {
                pick = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        b = l->table[pick].block;
    }
    return sflvd_bsearch(b->data, b->count, l->elem_size, key, compare, nullptr);
}

// compare returns a positive number when the key lies to the right of the element. Among equal
// elements whichever is hit first is returned, and a count of 0 gives null.
void *sflvd_bsearch(const void *array, int32_t count, int32_t elem_size, const void *key,
                    int32_t (*compare)(const void *, const void *, void *), void *ctx)
{
    int32_t lo = 0, hi = count - 1;
    const uint8_t *a = static_cast<const uint8_t *>(array);
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const void *e = a + size_t(mid) * elem_size;
        const int32_t c = compare(key, e, ctx);
        if (c == 0) return const_cast<void *>(e);
        if (c > 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

} // extern "C"

namespace {

int64_t kfe_key(const void *e) { return static_cast<const sflvd_kfe *>(e)->time; }

// Index of the last element whose time is at or before t, or -1.
int32_t index_floor(sflvd_mblk *l, int64_t t)
{
    // With times 0, 5 and 10 and t 7, the middle entry 5 becomes best, 10 is rejected, and the
    // result is 1. The entries must be in ascending time order.
    int32_t lo = 0, hi = l->elem_count - 1, best = -1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const auto *e = static_cast<const sflvd_kfe *>(sflvd_mblk_elem_nth(l, mid));
        if (!e) return -1;
        if (e->time <= t) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

// The first valid tag from start: 0 found (file behind its
// PreviousTagSize), 1 none before end, -1 read failure.
int32_t scan_tag(const scmn_mfal *t, void *f, int64_t start, int64_t end, sflvd_tag *out)
{
    constexpr int32_t kWin = 2048;
    uint8_t win[kWin];
    int64_t base = start; // file position of win[0]
    int32_t have = 0, at = 0;
    if (!seek_to(t, f, start)) return -1;
    for (;;) {
        // A tag header takes 11 bytes. When fewer are left in the window, they are moved to its
        // front and the rest is refilled, so a header that straddles two reads is still seen
        // whole.
        if (have - at < 11) {
            if (base + have >= end) return 1;
            std::memmove(win, win + at, size_t(have - at));
            base += at;
            have -= at;
            at = 0;
            // The check of a candidate moves the file position, so it is set again before each
            // refill.
            if (!seek_to(t, f, base + have)) return -1;
            int64_t want = end - (base + have);
            if (want > kWin - have) want = kWin - have;
            const int32_t n = t->read(f, win + have, int32_t(want));
            if (n <= 0) return 1;
            have += n;
            if (have - at < 11) return 1;
        }
        const uint8_t *p = win + at;
        // A cheap test first: an audio, video or script type byte and a stream id of zero. Payload
        // bytes can pass it by chance, so the size field behind the body has to agree as well.
        if ((p[0] == 8 || p[0] == 9 || p[0] == 18) && p[8] == 0 && p[9] == 0 && p[10] == 0) {
            const int64_t pos = base + at;
            const uint32_t size = be24(p + 1);
            if (pos + int64_t(size) + 15 < end) {
                uint8_t b[4];
                if (!seek_to(t, f, pos + 11 + size)) return -1;
                if (read_full(t, f, b, 4)) {
                    const uint32_t prev = be32(b);
                    // The field should hold header plus body, size + 11; a value that also counts
                    // its own 4 bytes, size + 15, is accepted too.
                    if (prev == size + 11 || prev == size + 15) {
                        std::memset(out, 0, sizeof *out);
                        out->type = p[0];
                        out->size = size;
                        // The low 24 bits of the time come first and the high 8 bits follow in
                        // p[7]. Milliseconds become units of 100 ns: 1000 ms is stored as
                        // 10000000.
                        out->time = int64_t(be24(p + 4) | uint32_t(p[7]) << 24) * 10000;
                        out->stream_id = 0;
                        out->position = pos;
                        out->found = 1;
                        return 0;
                    }
                }
            }
        }
        // A rejected candidate moves the scan by one byte only, since a real tag may begin inside
        // it.
        ++at;
    }
}

using Crawl = sflvd_crawl;

// Reads the tag at pos into c->cur with its key flag.
int32_t load(Crawl *c, int64_t pos)
{
    if (!seek_to(c->table, c->file, pos) || sflvd_tag_read(c->table, c->file, &c->cur) != 0) return -1;
    // The body must end within the data; 4 bytes beyond data_end are tolerated.
    if (c->cur.position + 11 + int64_t(c->cur.size) > c->data_end + 4) return -1;
    if (c->kind == SFLVD_KIND_AUDIO) {
        // Each audio tag can be a seek point.
        c->cur.key = 1;
    } else {
        // The first body byte has the frame type in its high half and the codec in its low half.
        // 17 01 is a key frame, 17 00 only a sequence header, and 27 01 is not a key frame.
        uint8_t b[2] = {0, 0};
        if (c->cur.size > 0 && !read_full(c->table, c->file, b, c->cur.size > 1 ? 2 : 1)) return -1;
        // an AVC sequence header or end of sequence carries the key-frame
        // type but no picture
        c->cur.key = (b[0] >> 4) == 1 && ((b[0] & 15) != 7 || (c->cur.size > 1 && b[1] == 1));
    }
    return 0;
}

// The current tag is offered to capture before it is left, so cap holds a tag already passed and
// not the new one. Returns 0 after a step, 1 at the end of the data with state set, and -1 when
// the next tag cannot be read.
int32_t step_forward(Crawl *c)
{
    c->capture(c);
    // 15 is the 11-byte header plus the 4-byte size field behind the body.
    const int64_t next = c->cur.position + int64_t(c->cur.size) + 15;
    if (next >= c->data_end) {
        c->state = 1;
        return 1;
    }
    return load(c, next);
}

// Uses the size field in front of the current tag to find the tag before it. From a tag at 1000
// the field lies at 996; a value of 211 leads to 785.
int32_t step_backward(Crawl *c)
{
    c->capture(c);
    const int64_t p = c->cur.position - 4;
    if (p < c->data_start) {
        c->state = 1;
        return 1;
    }
    uint8_t b[4];
    if (!seek_to(c->table, c->file, p) || !read_full(c->table, c->file, b, 4)) return -1;
    c->prev_size = be32(b);
    // A size of 0 stands before the first tag, so it ends the walk as the start of the data does.
    // cur then still holds the earliest tag reached.
    if (c->prev_size == 0 || p - int64_t(c->prev_size) < c->data_start) {
        c->state = 1;
        return 1;
    }
    return load(c, p - int64_t(c->prev_size));
}

void capture_video(Crawl *c)
{
    if (c->cur.type == c->kind && c->cur.key) {
        c->cap = c->cur;
        c->captured = 1;
    }
}
void capture_audio(Crawl *c)
{
    if (c->cur.type == c->kind) {
        c->cap = c->cur;
        c->captured = 1;
    }
}

// The check functions return 0 to go on, 1 when the walk ended without a result and 2 when finish
// may be called. This one stops at the first audio tag at or past the target; its finish takes the
// captured tag before it.
int32_t check_audio_ahead(Crawl *c)
{
    if (c->state == 1) return 1;
    if (c->cur.type != c->kind) return 0;
    return c->cur.time >= c->target ? 2 : 0;
}
// Reaching the target is not enough: a key frame must have been passed before. Otherwise the walk
// goes on beyond the target until one has been captured.
int32_t check_video_before(Crawl *c)
{
    if (c->state == 1) return 1;
    if (c->cur.type != c->kind || c->cur.time < c->target) return 0;
    return c->captured ? 2 : 0;
}
// Here the current tag must itself be a key frame at or past the target, with another key frame
// already passed.
int32_t check_video_after(Crawl *c)
{
    if (c->state == 1) return 1;
    if (c->cur.type != c->kind || c->cur.time < c->target) return 0;
    return c->captured && c->cur.key ? 2 : 0;
}
// Walking back, the start of the data counts as success: no earlier tag exists, so the one reached
// is the answer.
int32_t check_audio_back(Crawl *c)
{
    if (c->state == 1) return 2;
    if (c->cur.type != c->kind) return 0;
    return c->cur.time <= c->target ? 2 : 0;
}
int32_t check_video_back(Crawl *c)
{
    if (c->state == 1) return 2;
    if (c->cur.type != c->kind || c->cur.time > c->target) return 0;
    return c->cur.key ? 2 : 0;
}
int32_t check_key(Crawl *c)
{
    if (c->state == 1) return 1;
    if (c->cur.type != c->kind) return 0;
    return c->cur.key ? 2 : 0;
}

// Puts the file on the header of the chosen tag, so the next read starts with it, and reports its
// time in result.
int32_t finish_at(Crawl *c, const sflvd_tag &t)
{
    if (c->check(c) != 2) return -1;
    if (!seek_to(c->table, c->file, t.position)) return -1;
    c->result = t.time;
    return 0;
}
int32_t finish_current(Crawl *c) { return finish_at(c, c->cur); }
int32_t finish_captured(Crawl *c) { return finish_at(c, c->cap); }

// Sets what all stream crawls share; the callers add step, check, finish and capture. The crawl
// points to the table inside s, so s must outlive it. cap starts as the start tag, though captured
// stays 0.
void crawl_base(Crawl *c, const sflvds *s, const sflvd_tag &start)
{
    std::memset(c, 0, sizeof *c);
    c->table = &s->table;
    c->file = s->file;
    c->kind = s->sh.kind;
    c->cur = c->cap = start;
    c->data_start = s->sh.data_start;
    c->data_end = s->sh.data_start + s->sh.data_length;
}

int32_t crawl_init_seek(Crawl *c, const sflvd_tag &start, int64_t target, const sflvds *s, uint32_t mode)
{
    crawl_base(c, s, start);
    c->target = target;
    // The time of the start tag decides the direction: forward when it lies before the target,
    // otherwise back.
    const bool before = start.time < target;
    if (c->kind == SFLVD_KIND_AUDIO) {
        c->capture = capture_audio;
        if (before) {
            c->step = step_forward;
            c->check = check_audio_ahead;
            c->finish = finish_captured;
        } else {
            c->step = step_backward;
            c->check = check_audio_back;
            c->finish = finish_current;
        }
        return 0;
    }
    if (c->kind != SFLVD_KIND_VIDEO) return -1;
    c->capture = capture_video;
    if (before) {
        c->step = step_forward;
        c->check = mode == 1 ? check_video_after : check_video_before;
        // Forward in mode 1 the answer is the key frame just reached; in the other modes it is the
        // last one passed.
        c->finish = mode == 1 ? finish_current : finish_captured;
    } else {
        c->step = step_backward;
        c->check = check_video_back;
        // Going back, the walk stops on a key frame at or before the target. Mode 1 wants the one
        // after it, which is the key frame captured last on the way.
        c->finish = mode == 1 ? finish_captured : finish_current;
    }
    return 0;
}

void crawl_init_reverse(Crawl *c, const sflvd_tag &start, int64_t target, const sflvds *s)
{
    crawl_base(c, s, start);
    c->target = target;
    c->step = step_backward;
    c->finish = finish_current;
    if (c->kind == SFLVD_KIND_AUDIO) {
        c->check = check_audio_back;
        c->capture = capture_audio;
    } else {
        c->check = check_video_back;
        c->capture = capture_video;
    }
}

void crawl_init_keyfrm(Crawl *c, const sflvd_tag &start, const sflvds *s, int direction)
{
    crawl_base(c, s, start);
    c->step = direction == 1 ? step_forward : step_backward;
    c->check = check_key;
    c->finish = finish_current;
    c->capture = capture_video;
}

// The last tag of the file: every tag is read and kept.
int32_t step_duration(Crawl *c)
{
    // Must come before found is cleared, because cap takes over the flag together with the tag.
    c->capture(c);
    // While this is 0 finish_last uses cap, so when the data ends here the tag just captured is
    // the last one.
    c->cur.found = 0;
    const int64_t next = c->cur.position + int64_t(c->cur.size) + 15;
    if (next >= c->data_end) {
        c->state = 1;
        return 1;
    }
    if (!seek_to(c->table, c->file, next) || sflvd_tag_read(c->table, c->file, &c->cur) != 0) return -1;
    c->cur.found = 1;
    return 0;
}
void capture_all(Crawl *c)
{
    c->cap = c->cur;
    c->captured = 1;
}
int32_t check_end(Crawl *c) { return c->state == 1 ? 2 : 0; }
int32_t finish_last(Crawl *c)
{
    const sflvd_tag *t = c->cur.found ? &c->cur : c->cap.found ? &c->cap : nullptr;
    if (!t || !seek_to(c->table, c->file, t->position)) return -1;
    c->result = t->time;
    return 0;
}

// Bounds a walk through a stream with very few key frames. crawl_seek counts only tags of the
// stream's kind, key_step counts each step that finds nothing.
constexpr int32_t kMaxCrawlTags = 30720;

// Crawl seek without an index: 0 and *out, or a negative code.
int32_t crawl_seek(sflvds *s, int64_t target, uint32_t mode, int64_t *out)
{
    const scmn_mfal *t = &s->table;
    const int64_t dur = s->sh.duration, len = s->sh.data_length, ds = s->sh.data_start;
    const int64_t end = s->sh.end_pos;
    // Without a duration there is no ratio from which to estimate a position.
    if (dur <= 0 || target > dur || target < 0) return -1;
    // an estimate only: the ratio in floating point cannot overflow
    int64_t est = ds + d2i64(double(target) / double(dur) * double(len));
    sflvd_tag start{};
    for (;;) {
        // Starts 32 KiB ahead of the estimate, and moves that much further back in each round
        // while the tag found is not before the target. For a target of 50 s in 100 s and 10000000
        // bytes, the first scan begins 4967232 bytes into the data.
        est -= 32768;
        if (est >= end) est = int64_t(double(end) * 0.9);
        if (est < ds) est = ds;
        if (scan_tag(t, s->file, est, end, &start) != 0) return -1;
        // a scan from the data start is the last: stepping back cannot
        // find an earlier tag
        if (start.position <= ds || start.time < target || est == ds) break;
    }
    Crawl c;
    if (!seek_to(t, s->file, start.position) || crawl_init_seek(&c, start, target, s, mode) != 0) return -1;
    // the crawl reads the key flag of its start tag itself
    if (load(&c, start.position) != 0) return -1;
    c.cap = c.cur;
    // Kept for a turn back, which has to start again from here and not from the tag reached by
    // then.
    const sflvd_tag first = c.cur;
    bool reversed = false;
    int32_t count = 0;
    for (;;) {
        // Tested before the first step, as the start tag may already be the answer.
        if (c.check(&c) != 0) break;
        const int32_t r = c.step(&c);
        if (r < 0) return -1;
        if (c.cur.type == c.kind && ++count > kMaxCrawlTags) return -1;
        // turn back only when this tag does not already end the walk: a
        // key frame passed before a sparse frame far past the target stands
        if (c.check(&c) != 0) break;
        // More than 0.1 s past the target (1000000 units of 100 ns) with no key frame captured,
        // the walk is restarted backward from the first tag. reversed allows this only once.
        if (mode == 0 && !reversed && c.step == step_forward && c.cur.time - 1000000 > target) {
            crawl_init_reverse(&c, first, target, s);
            reversed = true;
        }
    }
    if (c.check(&c) != 2 || c.finish(&c) != 0) return -1;
    *out = c.result;
    return 0;
}

// An index entry to a tag of the stream: 0 and *out, or a negative code.
int32_t resolve(sflvds *s, const sflvd_kfe &e, int64_t target, bool forward, int64_t *out)
{
    const scmn_mfal *t = &s->table;
    uint8_t b[16];
    if (!seek_to(t, s->file, e.position)) return -3;
    const int32_t n = t->read(s->file, b, 16);
    if (n <= 0) return -6;
    // The entry points straight at an audio or video tag header with stream id zero, so no scan is
    // needed. Its key flag is not examined here; seek_by_keys does that through tag_here.
    if (n >= 11 && (b[0] == 8 || b[0] == 9) && b[8] == 0 && b[9] == 0 && b[10] == 0) {
        if (!seek_to(t, s->file, e.position)) return -3;
        // the tag's own time: muxers write index times that differ from
        // the tags' (ffmpeg's by the audio delay), and the frame read next
        // is this tag
        *out = int64_t(be24(b + 4) | uint32_t(b[7]) << 24) * 10000;
        return 0;
    }
    // The entry is not on a tag, so ten scans look around it. They start 2048 bytes ahead and each
    // begins 100 bytes later: for position 10000 from 7952 up to 8852.
    for (int k = 0; k < 10; ++k) {
        int64_t from = e.position - 2048 + 100 * k;
        if (from < 0) from = 0;
        sflvd_tag tag;
        if (scan_tag(t, s->file, from, s->sh.end_pos, &tag) != 0) return -3;
        if (!forward && tag.time > target) break;
        if (forward && tag.time < target) continue;
        const int64_t d = e.time - tag.time;
        // Only a tag of the stream's kind within 1 ms (10000 units) of the index time is taken for
        // the one meant.
        if ((d < 0 ? -d : d) > 10000 || tag.type != s->sh.kind) continue;
        if (!seek_to(t, s->file, tag.position)) return -3;
        if (s->sh.kind == SFLVD_KIND_AUDIO) {
            *out = tag.time;
            return 0;
        }
        // 12 bytes are the header and the first body byte, whose high half tells a key frame. As
        // this moves the file, the position is set back before returning.
        if (!read_full(t, s->file, b, 12)) return -6;
        if ((b[11] >> 4) == 1) {
            if (!seek_to(t, s->file, tag.position)) return -3;
            *out = tag.time;
            return 0;
        }
    }
    // The index entry did not help, so the target is sought as if there were no index.
    return crawl_seek(s, target, 0, out) == 0 ? 0 : -3;
}

// The next (dir 1) or previous (dir 0) key frame of the stream from the
// tag `from`: 0 and *out, 1 none before a data bound, -1 a read failure.
int32_t key_step(sflvds *s, const sflvd_tag &from, int dir, sflvd_tag *out)
{
    Crawl c;
    crawl_init_keyfrm(&c, from, s, dir);
    // The start tag is read again so that the walk rests on the file and not on a copy whose key
    // flag may be unset.
    if (load(&c, from.position) != 0) return -1;
    for (int32_t count = 0;;) {
        // Stepping before the check keeps the start tag itself from being returned.
        const int32_t r = c.step(&c);
        if (r < 0) return -1;
        const int32_t k = c.check(&c);
        if (k == 1) return 1;
        if (k == 2) break;
        if (++count > kMaxCrawlTags) return 1;
    }
    *out = c.cur;
    return 0;
}

// The tag at the file position, with its key flag.
int32_t tag_here(sflvds *s, sflvd_tag *out)
{
    int64_t pos;
    if (!tell(&s->table, s->file, &pos)) return -1;
    Crawl c;
    // An empty start tag is enough: only the table, file, kind and bounds are needed, and load
    // fills cur. The file is left inside the tag, so callers seek again.
    crawl_init_keyfrm(&c, sflvd_tag{}, s, 1);
    if (load(&c, pos) != 0) return -1;
    *out = c.cur;
    return 0;
}

// Seeks by key frames found from an anchor near the target (the index
// entry for it, or the crawl's result): mode 0 the last key frame at or
// before the target (the first when the target precedes them all), mode
// 1 the first after it, mode 3 the nearer of the two (the earlier on a
// tie). 0 and *out, 1 no key frame after the target, or a negative code.
int32_t seek_by_keys(sflvds *s, int64_t target, uint32_t mode, int64_t *out)
{
    // a target past the stream's end looks from its last frames
    int64_t near = target;
    if (s->sh.duration > 0 && near >= s->sh.duration) near = s->sh.duration - 1;
    int64_t found = 0;
    if (s->index.elem_count > 0) {
        int32_t i = index_floor(&s->index, near);
        // Before the first entry the walk starts from that entry.
        if (i < 0) i = 0;
        const sflvd_kfe e = *static_cast<sflvd_kfe *>(sflvd_mblk_elem_nth(&s->index, i));
        const int32_t r = resolve(s, e, near, false, &found);
        if (r != 0) return r == -6 ? -6 : -3;
    } else {
        // past the last video frame the crawl finds nothing ahead: any key
        // frame before serves as the anchor
        int32_t tries = 0;
        while (crawl_seek(s, near, 0, &found) != 0) {
            if (near <= 0 || ++tries >= 8) return -3;
            // Each retry draws the target back by one second more than the last: 1 s, then 2 s, up
            // to 7 s, 28 s in all over 8 attempts, stopping at 0.
            near = near > 10000000 * int64_t(tries) ? near - 10000000 * int64_t(tries) : 0;
        }
    }
    sflvd_tag k, n;
    // Relies on resolve or crawl_seek having left the file on the anchor tag.
    if (tag_here(s, &k) != 0) return -3;
    // The anchor may be of the other kind or not a key frame. The key frame before it is
    // preferred, the one after it is the fallback.
    if (k.type != s->sh.kind || !k.key) {
        if (key_step(s, k, 0, &n) == 0 || key_step(s, k, 1, &n) == 0) k = n;
        else return -3;
    }
    // Walks back until k is at or before the target, 64 key frames at most.
    for (int32_t guard = 0; k.time > target && guard < 64; ++guard) {
        if (key_step(s, k, 0, &n) != 0) break;
        k = n;
    }
    // Still true when the target lies before the first key frame that can be reached; k is then
    // the answer in each mode.
    const bool before_first = k.time > target;
    bool have_next = false;
    if (!before_first) {
        // Moves k up to the last key frame at or before the target and leaves the first one after
        // it in n.
        for (int32_t guard = 0; guard < 64; ++guard) {
            // a tag that cannot be read (a cut tail) ends the walk as the
            // end of the data does
            if (key_step(s, k, 1, &n) != 0) break;
            if (n.time > target) {
                have_next = true;
                break;
            }
            k = n;
        }
    }
    // With the target at 5 s, k at 4 s and n at 5.5 s, mode 0 takes k, mode 1 takes n, and mode 3
    // takes n because 0.5 is less than 1.
    const sflvd_tag *pick = &k;
    if (mode == 1 && !before_first) {
        if (!have_next) return 1;
        pick = &n;
    } else if (mode == 3 && have_next && n.time - target < target - k.time) {
        pick = &n;
    }
    // The walk left the file at some other tag, so it is placed on the chosen one.
    if (!seek_to(&s->table, s->file, pick->position)) return -3;
    *out = pick->time;
    return 0;
}

} // namespace

int32_t sflv::build_index(sflvds *s, const sflvd *h)
{
    const sflvd_metadata &m = h->meta;
    // No usable arrays is not a failure: the index stays empty and seeking goes by the crawl.
    if (!m.filepositions || !m.times || m.keyframe_count <= 0) return 0;
    const scmn_mfal *t = &s->table;
    int64_t back;
    if (!tell(t, s->file, &back)) return -6;
    // The first listed position is probed. If no tag type byte stands there, the positions do not
    // fit this file and the whole list is ignored.
    if (!seek_to(t, s->file, d2i64(m.filepositions[0]))) return 0;
    uint8_t b;
    if (!read_full(t, s->file, &b, 1)) return -6;
    // Put back before the result of the probe is judged, so both outcomes leave the file where it
    // was.
    seek_to(t, s->file, back);
    if (b != 8 && b != 9 && b != 18) return 0;
    for (int32_t i = 0; i < m.keyframe_count; ++i) {
        // times kept within +-2^60 so that differences of two cannot overflow
        double tv = m.times[i] * 1e7;
        tv = tv > 1.15e18 ? 1.15e18 : tv < -1.15e18 ? -1.15e18 : tv;
        const sflvd_kfe e = {d2i64(tv), d2i64(m.filepositions[i])};
        const int32_t r = sflvd_mblk_elem_add(&s->index, &e);
        if (r != 0) return r;
    }
    // Comes after the last element, because the table covers only blocks that exist when it is
    // built.
    return sflvd_mblk_upd_meta(&s->index, kfe_key);
}

extern "C" {

int32_t sflvd_crawl_init_seek(sflvd_crawl *c, const sflvd_tag *start, const int64_t *target, sflvds *s,
                              uint32_t mode)
{
    if (!c || !start || !target || !s) return -1;
    return crawl_init_seek(c, *start, *target, s, mode);
}

int32_t sflvd_crawl_init_reverse(sflvd_crawl *c, const sflvd_tag *start, const int64_t *target, sflvds *s)
{
    if (!c || !start || !target || !s) return -1;
    // crawl_init_reverse treats anything but audio as video, so other kinds are refused here.
    if (s->sh.kind != SFLVD_KIND_AUDIO && s->sh.kind != SFLVD_KIND_VIDEO) return -1;
    crawl_init_reverse(c, *start, *target, s);
    return 0;
}

int32_t sflvd_crawl_init_keyfrm(sflvd_crawl *c, const sflvd_tag *start, sflvds *s, int32_t direction)
{
    if (!c || !start || !s) return -1;
    crawl_init_keyfrm(c, *start, s, direction);
    return 0;
}

// Works from a bare table and file, without a stream handle. The caller repeats step until check
// returns 2, then finish places the file on the last tag and gives its time. table must outlive
// the crawl.
int32_t sflvd_crawl_init_find_duration(sflvd_crawl *c, const scmn_mfal *table, void *file, const sflvd_tag *start,
                                       const int64_t *data_start, const int64_t *data_end)
{
    if (!c || !table || !start || !data_start || !data_end) return -1;
    std::memset(c, 0, sizeof *c);
    c->table = table;
    c->file = file;
    c->kind = start->type;
    c->cur = c->cap = *start;
    c->data_start = *data_start;
    c->data_end = *data_end;
    c->step = step_duration;
    c->check = check_end;
    c->finish = finish_last;
    c->capture = capture_all;
    return 0;
}

int32_t sflvds_seek(sflvds *s, const int64_t *time, int64_t *time_out, uint32_t mode)
{
    // The self pointer refuses a handle that was copied to another address.
    if (!s || s->tag != SFLVDS_TAG || s->self != s || mode > 3) return -1;
    // Saved before the flag is cleared, since a seek without a time starts from the tag read last.
    const sflvd_tag last = s->cur;
    // Tags read ahead belong to the old position, so both are dropped. This happens before the
    // seek, and so also when it fails.
    s->cur.found = 0;
    s->pending.found = 0;
    s->read_next = 1;
    int64_t reached = 0;
    // Without a time the seek is relative: mode 1 goes to the next key frame and mode 2 to the
    // previous one. If there is none, or a read fails, the result is 1.
    if (!time) {
        if (mode != 1 && mode != 2) return -1;
        if (last.type != s->sh.kind || last.position <= 0) return 1;
        Crawl c;
        crawl_init_keyfrm(&c, last, s, mode == 1 ? 1 : 0);
        if (load(&c, last.position) != 0) return 1;
        int32_t count = 0;
        for (;;) {
            const int32_t r = c.step(&c);
            if (r < 0) return 1;
            const int32_t k = c.check(&c);
            if (k == 1) return 1;
            if (k == 2) break;
            if (++count > kMaxCrawlTags) return 1;
        }
        if (c.finish(&c) != 0) return 1;
        if (time_out) *time_out = c.result;
        return 0;
    }
    // beyond 2^61 (7,000 years) a target means the same as 2^61, and the
    // distances of mode 3 stay within range
    constexpr int64_t kFar = int64_t(1) << 61;
    const int64_t target = *time > kFar ? kFar : *time < -kFar ? -kFar : *time;
    // The start needs no search. Mode 1 is excluded because it asks for the key frame after the
    // target.
    if (target == 0 && mode != 1) {
        if (!seek_to(&s->table, s->file, s->sh.first_frame_pos)) return -6;
        if (time_out) *time_out = 0;
        return 0;
    }
    const int32_t r = seek_by_keys(s, target, mode, &reached);
    // On any failure *time_out keeps its old value.
    if (r != 0) return r;
    if (time_out) *time_out = reached;
    return 0;
}

// Meant for two calls: with a null out it reports the bytes and entries needed, then the caller
// passes a buffer. Each entry takes 16 bytes with its time at offset 8; three entries need 48.
// Both counts are also set when the buffer is too small and -4 is returned.
int32_t sflvds_get_idx_table(sflvds *s, void *out, uint32_t out_bytes, int32_t *bytes_needed, int32_t *entries)
{
    if (!s || s->tag != SFLVDS_TAG || s->self != s) return -1;
    if (s->index.elem_count == 0 || s->sh.kind != SFLVD_KIND_VIDEO) return -2;
    const int32_t n = s->index.elem_count;
    if (bytes_needed) *bytes_needed = n * 16;
    if (entries) *entries = n;
    if (!out) return 0;
    if (out_bytes < uint32_t(n) * 16u) return -4;
    uint8_t *o = static_cast<uint8_t *>(out);
    sflvd_mblk_iter it;
    int32_t copied = 0;
    for (void *e = sflvd_mblk_elem_first(&s->index, &it); e; e = sflvd_mblk_elem_next(&s->index, &it)) {
        const uint32_t zero = 0;
        std::memcpy(o + copied * 16, &zero, 4);
        std::memcpy(o + copied * 16 + 8, &static_cast<sflvd_kfe *>(e)->time, 8);
        ++copied;
    }
    return copied == n ? 0 : -1;
}

} // extern "C"
