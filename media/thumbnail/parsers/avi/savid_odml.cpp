// OpenDML index readers: super index and standard indexes.
#include <vornscmn/scmn.h>

#include "savid_internal.h"

// Reads the two-level OpenDML index of an AVI stream and serves it through two readers. The super
// index lists standard indexes with their durations, which pick the one for a given time; its
// entries then give chunk position, size and key flag. The full reader streams entries through its
// own index handle and sends the data handle after them. The seek-only reader loads an index
// through the data handle during a seek, then scans chunk headers in place. Both are set up by
// make, which loads the super index that their later calls share.
int32_t odml_read_indx_head(const scmn_mfal *m, void *f, odml_head *h)
{
    uint8_t b[32];
    // The header is 32 bytes: 8 of chunk id and size, then 24 of fields. Reading it whole leaves
    // the handle on the first entry, which callers rely on. Those 24 bytes are also what they take
    // off size when they work out how many entries fit.
    if (!io_readx(m, f, b, 32)) return -1;
    h->id = le32(b);
    h->size = le32(b + 4);
    // Chunks are padded to an even length, so an odd size is rounded up, 89 to 90.
    h->size += h->size & 1;
    h->longs = le16(b + 8);
    h->subtype = b[10];
    h->type = b[11];
    h->in_use = le32(b + 12);
    h->chunk_id = le32(b + 16);
    h->base = int64_t(le64(b + 20));
    return 0;
}

// Loads the whole super index at pos into a malloc'd array that the caller must free. On failure
// the output stays null with a count of 0, so freeing it is harmless. Success means at least one
// entry, and callers read element 0 on that ground.
int32_t odml_read_supidx_head(const scmn_mfal *m, void *f, int64_t pos, int64_t file_size, odml_entry **out,
                              int32_t *count, const savids *s)
{
    *out = nullptr;
    *count = 0;
    odml_head h;
    if (!io_seek(m, f, pos) || odml_read_indx_head(m, f, &h) != 0) return -1;
    // An empty index is refused here. Entries must be four 32-bit words long, that is the 16 bytes
    // decoded below.
    if (h.in_use == 0 || h.type != 0 || h.subtype != 0 || h.longs != 4) return -1;
    // entries must fit in the chunk and in the file
    uint64_t room = h.size > 24 ? (h.size - 24) / 16 : 0;
    // 32 bytes of header come before the entries. A chunk size of 88 gives room for (88 - 24) / 16
    // = 4 entries, and the file must hold them too. A larger claim fails the whole index instead
    // of being cut down.
    uint64_t left = file_size > pos + 32 ? uint64_t(file_size - pos - 32) / 16 : 0;
    if (h.in_use > room || h.in_use > left || h.in_use > (1u << 20)) return -1;
    auto *raw = static_cast<uint8_t *>(std::malloc(size_t(h.in_use) * 16));
    auto *e = static_cast<odml_entry *>(std::malloc(size_t(h.in_use) * sizeof(odml_entry)));
    // One exit serves both failed allocations and a short read, since free accepts null.
    if (!raw || !e || !io_readx(m, f, raw, int64_t(h.in_use) * 16)) {
        std::free(raw);
        std::free(e);
        return -1;
    }
    for (uint32_t i = 0; i < h.in_use; i++) {
        e[i].offset = int64_t(le64(raw + 16 * i));
        e[i].size = le32(raw + 16 * i + 8);
        e[i].duration = le32(raw + 16 * i + 12);
    }
    std::free(raw);
    // For audio that is not frame based, the durations have to add up to the stream header's
    // length. If they don't, the length is shared out by how many 8-byte entries each standard
    // index can hold. With length 1000 and index sizes 832 and 232, the capacities are 100 and 25,
    // giving durations 800 and 200. A null s skips this.
    if (s && s->kind == SAVID_KIND_AUDIO && !s->ft.frame_based) {
        uint64_t d = 0, cap = 0;
        for (uint32_t i = 0; i < h.in_use; i++) {
            d += e[i].duration;
            cap += e[i].size > 32 ? (e[i].size - 32) / 8 : 0;
        }
        if (d != s->strh.length && cap)
            for (uint32_t i = 0; i < h.in_use; i++)
                e[i].duration = uint32_t(float(s->strh.length) *
                                         (float(e[i].size > 32 ? (e[i].size - 32) / 8 : 0) / float(cap)));
    }
    *out = e;
    *count = int32_t(h.in_use);
    return 0;
}

namespace {

const scmn_mfal *M(savids *s) { return &s->file->mfal; }

// State behind one reader. sup is owned here and freed by od_destroy. While remaining is above 0,
// the full reader's index handle must stand on the next unread entry and base must belong to that
// same index, so the three change together.
struct odml_priv {
    odml_entry *sup;
    int32_t nsup;
    int32_t next_sup;  // the standard index to load next
    int32_t remaining; // entries left in the loaded one
    int32_t loaded;
    int64_t base;
    int64_t file_size;
    int32_t mt;
    int32_t kind;
};

odml_priv *P(savid_indx *r) { return static_cast<odml_priv *>(r->priv); }

// Reads the header of standard index j through f (left at its first
// entry): its entry count, bounded by its chunk and the file, and its base
// offset, repaired when it points beyond the file.
int32_t std_head(savid_indx *, savids *s, odml_priv *p, void *f, int32_t j, int32_t *n, int64_t *base)
{
    odml_head h;
    int64_t at = p->sup[j].offset;
    if (!io_seek(M(s), f, at) || odml_read_indx_head(M(s), f, &h) != 0) return -1;
    // Only the first two letters of the id are compared, in little-endian order; the other two are
    // left unchecked. Two longs per entry means the 8-byte entries that the entry helpers decode.
    if ((h.id & 0xFFFF) != ('i' | 'x' << 8) || h.longs != 2 || h.subtype != 0 || h.type != 1) return -1;
    uint64_t room = h.size > 24 ? (h.size - 24) / 8 : 0;
    uint64_t left = p->file_size > at + 32 ? uint64_t(p->file_size - at - 32) / 8 : 0;
    uint64_t k = h.in_use;
    // Unlike the super index, an oversized count is cut to what fits, so a truncated file still
    // yields its leading entries.
    if (k > room) k = room;
    if (k > left) k = left;
    *n = int32_t(k > (1u << 24) ? (1u << 24) : k);
    int64_t b = h.base;
    // A base outside the file would throw off each entry, so the start of a movi segment stands in
    // for it, and the call fails if that segment does not exist.
    if (b < 0 || b >= p->file_size) {
        savid_movi_seg *g = &s->file->seg;
        if (j > 0) g = g->next;
        if (!g) return -1;
        b = g->start;
        uint8_t l[8];
        int64_t back = 0;
        // If the segment start is still on the LIST header, 12 bytes are stepped over: the id, the
        // size and the list type.
        if (io_tell(M(s), f, &back) && io_seek(M(s), f, b) && io_readx(M(s), f, l, 8) && le32(l) == fcc("LIST"))
            b += 12;
        // The probe above moved the handle. Callers read entries straight after this call, so it
        // has to go back to the first one.
        if (!io_seek(M(s), f, back)) return -1;
    }
    *base = b;
    return 0;
}

// All entries of standard index j, read through f.
uint8_t *std_entries(savid_indx *r, savids *s, odml_priv *p, void *f, int32_t j, int32_t *n, int64_t *base)
{
    if (std_head(r, s, p, f, j, n, base) != 0) return nullptr;
    // The extra 8 bytes keep the request above zero for an empty index, so null means failure
    // only. The caller frees the result.
    auto *e = static_cast<uint8_t *>(std::malloc(size_t(*n) * 8 + 8));
    if (!e) return nullptr;
    if (!io_readx(M(s), f, e, int64_t(*n) * 8)) {
        std::free(e);
        return nullptr;
    }
    return e;
}

// Entry offsets point at the payload, and 8 is taken off to reach the chunk header. Base 4096 and
// offset 520 give 4608.
int64_t entry_pos(int64_t base, const uint8_t *e) { return base + int64_t(le32(e)) - 8; }
// The top bit of the size word marks a frame that is not a key frame, so a clear bit means key.
// entry_size masks the same bit off.
bool entry_key(const uint8_t *e) { return !(le32(e + 4) & 0x80000000u); }
int32_t entry_size(const uint8_t *e) { return int32_t(le32(e + 4) & 0x7FFFFFFF); }

int32_t od_dur(savid_indx *r, int64_t *out, savids *s)
{
    // The sum is worked out once and kept in the reader. It is held to the int32 maximum because
    // the time conversion takes a signed frame count.
    if (!r->idx_duration) {
        odml_priv *p = P(r);
        uint32_t sum = 0;
        for (int32_t i = 0; i < p->nsup; i++) sum += p->sup[i].duration;
        r->idx_frames = sum;
        r->idx_duration = savid_frmtime_to_time(&s->ft, int32_t(sum > 0x7FFFFFFF ? 0x7FFFFFFF : sum));
    }
    *out = r->idx_duration;
    return 0;
}

void od_destroy(savid_indx *r, savids *s)
{
    // sup is reached through priv, so it goes first, before the base teardown. The test covers a
    // reader that has no priv.
    if (r->priv) std::free(P(r)->sup);
    savid_indx_base_dtor(r, s);
}

int32_t od_rewind(savid_indx *r, savids *s)
{
    odml_priv *p = P(r);
    r->seg = &s->file->seg;
    if (!io_seek(M(s), s->data, r->first_movi)) return -1;
    // With nothing remaining and next_sup at 0, the next od_next loads standard index 0. The index
    // handle needs no seek because std_head does its own. The seek-only reader shares this
    // function and depends on the data handle position set above.
    p->remaining = 0;
    p->next_sup = 0;
    return 0;
}

// Index j covering time T (accumulated durations as time) and its start.
int32_t covering(savids *s, odml_priv *p, int64_t T, int64_t *span_start, uint32_t *frame_start)
{
    uint64_t acc = 0;
    for (int32_t j = 0; j < p->nsup; j++) {
        int64_t st = savid_frmtime_to_time(&s->ft, int32_t(acc > 0x7FFFFFFF ? 0x7FFFFFFF : acc));
        uint64_t nacc = acc + p->sup[j].duration;
        int64_t en = savid_frmtime_to_time(&s->ft, int32_t(nacc > 0x7FFFFFFF ? 0x7FFFFFFF : nacc));
        // The last index also takes times past the end, so -1 comes back only for an empty list.
        // With durations of 100 and 50 frames, the time of frame 120 gives index 1 with a frame
        // start of 100.
        if (en > T || j == p->nsup - 1) {
            *span_start = st;
            *frame_start = uint32_t(acc);
            return j;
        }
        acc = nacc;
    }
    return -1;
}

// ---- full reader

int32_t od_next(savid_indx *r, savids *s, uint32_t hdr[2])
{
    odml_priv *p = P(r);
    for (;;) {
        // A loop rather than a test, because a standard index may turn out to have no entries.
        while (p->remaining == 0) {
            if (p->next_sup >= p->nsup) goto end;
            int32_t n = 0;
            if (std_head(r, s, p, r->ixfile, p->next_sup, &n, &p->base) != 0) goto end;
            p->loaded++;
            p->remaining = n;
            p->next_sup++;
        }
        uint8_t e[8];
        if (!io_readx(M(s), r->ixfile, e, 8)) goto end;
        p->remaining--;
        int64_t pos = entry_pos(p->base, e);
        savid_movi_seg *g = savid_find_movi(pos, &s->file->seg);
        // An entry that points outside the known movi segments is passed over, as is a chunk of
        // another stream further down.
        if (!g) continue;
        r->seg = g;
        uint8_t h[8];
        if (!io_seek(M(s), s->data, pos) || !io_readx(M(s), s->data, h, 8)) goto end;
        if (!savid_fcc_belongs_to_strm(le32(h), &s->set)) continue;
        hdr[0] = le32(h);
        hdr[1] = le32(h + 4);
        return 0;
    }
end:
    // Marks the reader as used up, so further calls fail at once until a rewind or a seek sets a
    // new position.
    p->remaining = 0;
    p->next_sup = p->nsup;
    return -1;
}

// Puts index handle and data handle on entry k of index j.
int32_t od_place(savid_indx *r, savids *s, odml_priv *p, int32_t j, int32_t k, int32_t n, int64_t base,
                 const uint8_t *e)
{
    int64_t pos = entry_pos(base, e);
    // Entries start 32 bytes into the index and take 8 bytes each: index at 10000, entry 5, gives
    // 10072.
    if (!io_seek(M(s), r->ixfile, p->sup[j].offset + 32 + 8 * int64_t(k)) || !io_seek(M(s), s->data, pos)) return -1;
    r->seg = savid_find_movi(pos, &s->file->seg);
    // Entry k itself is counted, so the following od_next returns the chunk that was sought, not
    // the one after it.
    p->remaining = n - k;
    p->next_sup = j + 1;
    p->base = base;
    return 0;
}

// Goes to the last key frame at or before T for video, or to the chunk covering T for other kinds,
// and reports its start in out. A failure leaves the reader used up, since its index handle has
// already moved.
int32_t od_seek(savid_indx *r, savids *s, int64_t T, int64_t *out)
{
    odml_priv *p = P(r);
    *out = s->ft.start;
    int64_t span = 0;
    uint32_t fstart = 0;
    int32_t j = covering(s, p, T, &span, &fstart);
    if (j < 0) return -1;
    int32_t n = 0;
    int64_t base = 0;
    uint8_t *e = std_entries(r, s, p, r->ixfile, j, &n, &base);
    if (!e || n == 0) {
        std::free(e);
        p->remaining = 0;
        p->next_sup = p->nsup;
        return -1;
    }
    int32_t rc = -1;
    if (s->kind == SAVID_KIND_VIDEO) {
        uint32_t F = savid_frmtime_to_frm(&s->ft, T);
        // One entry counts as one frame. With a frame start of 100 and T in frame 130, entries 0
        // to 30 are searched; a last key at entry 24 gives frame 124. The limit stops at n - 1,
        // and a frame before the index start falls back to entry 0.
        int32_t upto = F >= fstart ? int32_t(F - fstart < uint32_t(n - 1) ? F - fstart : uint32_t(n - 1)) : 0;
        int32_t k = -1;
        for (int32_t i = 0; i <= upto; i++)
            if (entry_key(e + 8 * i)) k = i;
        int32_t jj = j, nn = n;
        int64_t bb = base;
        uint32_t fs = fstart;
        // The index may open in the middle of a key-frame group. Then the last key of the index
        // before it is used, and the frame start moves back by that index's duration. The search
        // goes back one index and no further.
        if (k < 0 && j > 0) {
            std::free(e);
            jj = j - 1;
            fs = fstart - p->sup[jj].duration;
            e = std_entries(r, s, p, r->ixfile, jj, &nn, &bb);
            if (e)
                for (int32_t i = 0; i < nn; i++)
                    if (entry_key(e + 8 * i)) k = i;
        }
        if (e && k >= 0 && od_place(r, s, p, jj, k, nn, bb, e + 8 * k) == 0) {
            *out = savid_frmtime_to_time(&s->ft, int32_t(fs + uint32_t(k)));
            rc = 0;
        }
    } else {
        savid_frmtime W = s->ft;
        W.start = W.end = span;
        int32_t k = 0;
        for (; k < n; k++) {
            savid_frmtime_upd(&W, 1, entry_size(e + 8 * k), nullptr, nullptr);
            if (W.end > T) break;
        }
        // T lies past the last chunk, so the last one is taken; W still holds its start.
        if (k == n) k = n - 1;
        if (od_place(r, s, p, j, k, n, base, e + 8 * k) == 0) {
            *out = W.start;
            rc = 0;
        }
    }
    std::free(e);
    if (rc != 0) {
        p->remaining = 0;
        p->next_sup = p->nsup;
    }
    return rc;
}

// Finds the first key frame starting at or after T, walking on from the reader's present entry and
// not from the beginning. s->ft.end must therefore be the start time of that entry, which
// savids_seek sets up by seeking first.
int32_t od_fwd(savid_indx *r, savids *s, int64_t T, int64_t *out)
{
    odml_priv *p = P(r);
    savid_frmtime W = s->ft;
    W.start = W.end = s->ft.end;
    for (;;) {
        while (p->remaining == 0) {
            if (p->next_sup >= p->nsup) return -1;
            int32_t n = 0;
            if (std_head(r, s, p, r->ixfile, p->next_sup, &n, &p->base) != 0) return -1;
            p->remaining = n;
            p->next_sup++;
        }
        uint8_t e[8];
        if (!io_readx(M(s), r->ixfile, e, 8)) return -1;
        p->remaining--;
        savid_frmtime_upd(&W, 1, entry_size(e), nullptr, nullptr);
        if (!entry_key(e) || W.start < T) continue;
        int64_t pos = entry_pos(p->base, e), ix = 0;
        // The entry has already been read, so the index handle steps back 8 bytes and remaining
        // goes up again. Otherwise od_next would skip the key frame just found.
        if (!io_tell(M(s), r->ixfile, &ix) || !io_seek(M(s), r->ixfile, ix - 8) || !io_seek(M(s), s->data, pos))
            return -1;
        r->seg = savid_find_movi(pos, &s->file->seg);
        p->remaining++;
        *out = W.start;
        return 0;
    }
}

// ---- seek-only reader

// Walks index j with W from its span start; calls back per entry.
template <class F> bool walk(savid_indx *r, savids *s, odml_priv *p, int32_t j, int64_t span, F f)
{
    int32_t n = 0;
    int64_t base = 0;
    // The index is read through the data handle, which is left behind the index entries. Whoever
    // calls this must seek the data handle again before reading chunks.
    uint8_t *e = std_entries(r, s, p, s->data, j, &n, &base);
    if (!e) return false;
    savid_frmtime W = s->ft;
    W.start = W.end = span;
    for (int32_t k = 0; k < n; k++) {
        savid_frmtime_upd(&W, 1, entry_size(e + 8 * k), nullptr, nullptr);
        if (!f(W, entry_pos(base, e + 8 * k), entry_key(e + 8 * k), k == n - 1)) break;
    }
    std::free(e);
    return true;
}

// Backward, it finds the last key frame no later than the frame covering T. Forward, it takes the
// first key at or after T, and if the index has none it keeps the earlier one, so callers must
// compare the result with T. With keys at 0, 40 and 80, T = 50 gives 40 backward and 80 forward,
// while T = 90 gives 80 both ways.
int32_t so_seek_impl(savid_indx *r, savids *s, int64_t T, int64_t *out, bool forward)
{
    odml_priv *p = P(r);
    *out = s->ft.start;
    int64_t span = 0;
    uint32_t fstart = 0;
    int32_t j = covering(s, p, T, &span, &fstart);
    if (j < 0 || span < 0) return -1;
    bool found = false;
    int64_t kpos = 0, kt = 0;
    if (s->kind != SAVID_KIND_VIDEO) {
        // Each chunk overwrites the last until one ends after T. That leaves the covering chunk,
        // or the final one if T is past them all.
        walk(r, s, p, j, span, [&](const savid_frmtime &W, int64_t pos, bool, bool) {
            kpos = pos;
            kt = W.start;
            found = true;
            return !(W.end > T);
        });
    } else {
        bool passed = false, have_fwd = false;
        auto f = [&](const savid_frmtime &W, int64_t pos, bool key, bool) {
            if (forward && key && W.start >= T) {
                kpos = pos;
                kt = W.start;
                found = have_fwd = true;
                return false;
            }
            if (key && !passed) {
                kpos = pos;
                kt = W.start;
                found = true;
            }
            // Set after the key test, so a key frame that covers T itself still counts.
            if (W.end > T) passed = true;
            return forward || !passed;
        };
        walk(r, s, p, j, span, f);
        if (!found && j > 0) {
            // Start time of the previous index, needed because walk adds up times from there. Its
            // last key frame wins, so this walk runs to the end.
            int64_t pspan = span - savid_frmtime_to_time(&s->ft, int32_t(p->sup[j - 1].duration));
            if (pspan >= 0) {
                passed = false;
                walk(r, s, p, j - 1, pspan, [&](const savid_frmtime &W, int64_t pos, bool key, bool) {
                    if (key) {
                        kpos = pos;
                        kt = W.start;
                        found = true;
                    }
                    return true;
                });
            }
        }
        (void)have_fwd;
    }
    // Brings the data handle back from the index to the chunk header, where so_next picks up.
    if (!found || !io_seek(M(s), s->data, kpos)) return -1;
    r->seg = savid_find_movi(kpos, &s->file->seg);
    *out = kt;
    return 0;
}

int32_t so_seek(savid_indx *r, savids *s, int64_t T, int64_t *out) { return so_seek_impl(r, s, T, out, false); }
int32_t so_fwd(savid_indx *r, savids *s, int64_t T, int64_t *out) { return so_seek_impl(r, s, T, out, true); }

// Reads chunk headers in file order from the data handle, without the index, and stops on the
// payload of the stream's next chunk.
int32_t so_next(savid_indx *r, savids *s, uint32_t hdr[2])
{
    const scmn_mfal *m = M(s);
    void *f = s->data;
    uint8_t b[4];
    for (;;) {
        if (!io_readx(m, f, b, 4)) return -1;
        uint32_t id = le32(b);
        // An unknown id means the position is off a chunk boundary. The search then goes on byte
        // by byte until a known id turns up, and gives up after 262143 steps.
        if (!savid_fcc_belongs_to_strm(id, &s->set) && !savi_is_known_fourcc(id) && id != fcc("idx1") &&
            id != fcc("JUNK")) {
            uint32_t win = id;
            int32_t n = 0;
            do {
                if (++n > 262143 || strm_read_next_byte(m, f, &win) != 0) return -1;
            } while (!savi_is_known_fourcc(win) && !savid_fcc_belongs_to_strm(win, &s->set));
            id = win;
        }
        if (!io_readx(m, f, b, 4)) return -1;
        uint32_t size = le32(b);
        if (savid_fcc_belongs_to_strm(id, &s->set)) {
            // Key searches need to know whether this is a key frame, so up to 256 payload bytes
            // are examined and the handle is put back. Chunks of other kinds all count as key.
            if (r->key_only) {
                if (s->kind == SAVID_KIND_VIDEO) {
                    uint8_t k[256];
                    int64_t back = 0;
                    int32_t want = int32_t(size < 256 ? size : 256);
                    if (io_tell(m, f, &back) && io_readx(m, f, k, want)) r->key = scmn_is_vkeyfrm(s->mt, k, want);
                    io_seek(m, f, back);
                } else {
                    r->key = 1;
                }
            }
            hdr[0] = id;
            hdr[1] = size;
            return 0;
        }
        // Chunks of other streams are skipped with their padding byte. A size with the top bit set
        // is not skipped.
        if (int32_t(size) >= 0 && !io_skip(m, f, even(size))) return -1;
    }
}

int32_t make(savid_indx *r, savids *s, bool full)
{
    if (s->kind != SAVID_KIND_VIDEO && s->kind != SAVID_KIND_AUDIO) return -1;
    if (savid_indx_base_ctor(r, s, full ? 1 : 0, sizeof(odml_priv)) != 0) return -1;
    odml_priv *p = P(r);
    p->file_size = s->file->file_size;
    p->mt = s->mt;
    p->kind = s->kind;
    // The full reader keeps index reads on a separate handle, so they don't disturb the data
    // position.
    void *f = full ? r->ixfile : s->data;
    bool ok = odml_read_supidx_head(M(s), f, s->indx_pos, p->file_size, &p->sup, &p->nsup, s) == 0;
    if (ok && full) {
        uint8_t id[4];
        ok = io_seek(M(s), f, p->sup[0].offset) && io_readx(M(s), f, id, 4) && id[0] == 'i' && id[1] == 'x';
    }
    // The seek-only reader checks just that the first index lies inside the file; std_head checks
    // its header when a seek needs it.
    if (ok && !full) ok = p->sup[0].offset < p->file_size;
    if (!ok) {
        // sup is either null or a complete array here, so the normal teardown fits both cases.
        od_destroy(r, s);
        return -1;
    }
    // Other code branches on these numbers: locate gives kind 1 a fallback scan, and the key-frame
    // table code accepts kind 1 but not 3.
    r->kind = full ? 1 : 3;
    r->rewind = od_rewind;
    r->seek_time = full ? od_seek : so_seek;
    r->next = full ? od_next : so_next;
    r->get_duration = od_dur;
    r->destroy = od_destroy;
    r->seek_key_forward = full ? od_fwd : so_fwd;
    return 0;
}

} // namespace

int32_t savid_odml_ctor(savid_indx *r, savids *s) { return make(r, s, true); }
int32_t savid_odmlseekonly_ctor(savid_indx *r, savids *s) { return make(r, s, false); }
