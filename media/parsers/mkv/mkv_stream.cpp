// Matroska parser, stream level: blocks, lacing, frames, seeking, index.
#include <cstdlib>
#include <cstring>
#include <new>

#include <vornscmn/scmn.h>

#include "mkv_internal.h"

namespace mkv {

// Null-tolerant by short circuit: the tag is read before the parent is followed, and a stream
// counts as valid just while its parent does too.
bool valid(const smkvds *s) { return s && s->tag == VORNFF_TAG_MKDS && valid(s->parent); }

// IDs that parse_cluster_blockgroup steps over between blocks. An ID outside this list that is not
// a block ends the walk of the Cluster there.
static bool cluster_child(uint32_t id) {
    switch (id) {
    case ID_VOID: case ID_CRC32: case ID_TIMECODE: case ID_POSITION: case ID_PREVSIZE:
    case 0x5854: /* SilentTracks */ case 0xAF: /* EncryptedBlock */
        return true;
    default: return false;
    }
}

// Walks the Cluster's children up to the first block and leaves next_block on it, so just the
// Timecode, Position and PrevSize ahead of that block are picked up. They are zeroed first, so an
// absent one reads as 0. A Cluster with no block still returns 0; -1 means a header or value could
// not be read.
int32_t parse_cluster(File &f, Cursor *c) {
    int64_t p = c->cluster.data, end = c->cluster.end();
    c->timecode = c->position = c->prev_size = 0;
    // With no block found next_block stays at the Cluster's end, which makes the next
    // parse_cluster_blockgroup call return -1 at once.
    c->next_block = end;
    while (p < end) {
        f.seek(p);
        uint32_t id;
        int64_t size;
        if (!f.header(&id, &size)) return -1;
        int64_t d = f.pos, e = sat_add(d, size);
        if (id == ID_BLOCKGROUP || id == ID_SIMPLEBLOCK) {
            // This is the start of the element, not its payload, because parse_cluster_blockgroup
            // reads the header again.
            c->next_block = p;
            return 0;
        }
        if (id == ID_TIMECODE || id == ID_POSITION || id == ID_PREVSIZE) {
            uint8_t b[8];
            // At most 8 bytes go into b. A longer element is still passed in full, since the step
            // to the next child uses e and not the bytes read.
            int64_t n = size > 8 ? 8 : size;
            if (!f.read(b, n)) return -1;
            uint64_t v = be_uint(b, n);
            if (id == ID_TIMECODE) c->timecode = v;
            else if (id == ID_POSITION) c->position = v;
            else c->prev_size = v;
        }
        p = e;
    }
    return 0;
}

// Takes the element at next_block and moves next_block past it, so repeated calls walk the
// Cluster. Blocks of every track come back and callers compare b->track themselves. The result -1
// covers the end of the Cluster, a failed read, an element that overruns its parent and an
// unexpected ID alike.
int32_t parse_cluster_blockgroup(File &f, Block *b, Cursor *c, bool whole) {
    int64_t end = c->cluster.end();
    for (;;) {
        int64_t p = c->next_block;
        if (p < c->cluster.data || p >= end) return -1;
        f.seek(p);
        uint32_t id;
        int64_t size;
        if (!f.header(&id, &size)) return -1;
        int64_t e = sat_add(f.pos, size);
        if (e > end) return -1;
        b->elem_start = p;
        // b is reused from call to call, so a SimpleBlock would otherwise keep the duration of an
        // earlier group.
        b->has_duration = false;
        b->duration = 0;
        if (id == ID_SIMPLEBLOCK) {
            b->data = f.pos;
            b->size = size;
            c->next_block = e;
        } else if (id == ID_BLOCKGROUP) {
            // Moved on before the group is scanned, so a group without a Block is passed by the
            // continue below instead of being read again.
            c->next_block = e;
            bool found = false;
            int64_t q = f.pos;
            while (q < e) {
                f.seek(q);
                uint32_t cid;
                int64_t cs;
                if (!f.header(&cid, &cs)) return -1;
                int64_t ce = sat_add(f.pos, cs);
                if (ce > e) return -1;
                if (cid == ID_BLOCKDURATION) {
                    uint8_t v[8];
                    int64_t n = cs > 8 ? 8 : cs;
                    if (!f.read(v, n)) return -1;
                    b->duration = uint32_t(be_uint(v, n));
                    b->has_duration = true;
                } else if (cid == ID_BLOCK && !found) {
                    b->data = f.pos;
                    b->size = cs;
                    found = true;
                    // BlockDuration may follow the Block, so callers that need the duration pass
                    // whole as true; the others save reading the rest of the group.
                    if (!whole) break;
                }
                q = ce;
            }
            if (!found) continue;
        } else if (cluster_child(id)) {
            c->next_block = e;
            continue;
        } else {
            return -1;
        }
        // track number and relative timecode
        f.seek(b->data);
        uint64_t tn;
        int l;
        uint8_t tc[2];
        if (!f.vint(&tn, &l, 8) || !f.read(tc, 2)) return -1;
        b->track = uint32_t(tn);
        // A signed big-endian offset from the Cluster's timecode: bytes FF F6 give 0xFFF6, which
        // is -10 ticks.
        b->rel = int16_t(uint16_t(tc[0] << 8 | tc[1]));
        b->head = l + 2;
        // With a one-byte track number head is 1 + 2 = 3, so the payload needs at least 4 bytes.
        // next_block has already moved on, so a shorter block is simply passed over.
        if (b->size < b->head + 1) continue; // no flags byte: unusable
        return 0;
    }
}

} // namespace mkv

using namespace mkv;

namespace {

// A negative offset in a Cluster at timecode 0 is held at 0. Elsewhere it counts in full: timecode
// 1000 with rel -10 gives 990.
int64_t block_ticks(uint64_t cluster_tc, int16_t rel) {
    if (cluster_tc == 0 && rel < 0) return 0;
    return sat_add(u2s(cluster_tc), rel);
}

// Time of the current block in 100 ns units. With Cluster timecode 1000, rel 40 and a scale of
// 1000000 ns it is 1040 * 1000000 / 100 = 10400000, or 1.04 s. Multiplying before dividing keeps
// scales that are no multiple of 100 exact.
int64_t block_time(const smkvds *s) {
    return sat_mul(block_ticks(s->cur.timecode, s->blk.rel), s->parent->timecode_scale) / 100;
}

// Bytes of a frame: the stripped header bytes, then the file's.
struct Src {
    // The stripped header bytes are used up first, then left bytes from f. The file must already
    // stand at the frame's first byte, so each user seeks before building a Src.
    const uint8_t *pre;
    int64_t pre_n, pre_off = 0;
    File *f;
    int64_t left;
    int64_t remaining() const { return pre_n - pre_off + left; }
    // One read may span both parts: with 4 stripped bytes unread, a read of 10 copies 4 from
    // memory and takes 6 from the file. A request beyond remaining() fails without consuming
    // anything.
    bool read(uint8_t *d, int64_t n) {
        if (n > remaining()) return false;
        int64_t k = pre_n - pre_off < n ? pre_n - pre_off : n;
        if (k > 0) std::memcpy(d, pre + pre_off, size_t(k));
        pre_off += k;
        n -= k;
        if (n == 0) return true;
        left -= n;
        return f->read(d + k, n);
    }
    // Has no bound check of its own, so callers first limit n to remaining().
    void skip(int64_t n) {
        int64_t k = pre_n - pre_off < n ? pre_n - pre_off : n;
        pre_off += k;
        n -= k;
        left -= n;
        f->skip(n);
    }
};

// Length-prefixed NAL units to start-code form; with a NULL dst only the
// output length is counted. Returns the output length, -8 when it would
// exceed cap, -1 on a read failure.
int64_t nal_rewrite(Src &src, int nsz, uint8_t *dst, int64_t cap) {
    int64_t out = 0;
    // Trailing bytes too few to hold a length prefix end the loop and are left out of the output.
    while (src.remaining() >= nsz && src.remaining() > 0) {
        // Room for a prefix of up to four bytes, so nsz must not be larger.
        uint8_t lb[4];
        if (!src.read(lb, nsz)) return -1;
        int64_t len = int64_t(be_uint(lb, nsz));
        // A length that runs past the frame is cut to what is left, so a truncated last unit is
        // still delivered.
        if (len > src.remaining()) len = src.remaining();
        if (dst) {
            if (out + 4 + len > cap) return -8;
            // The start code takes 4 bytes whatever the prefix size. With nsz 4 the length stays
            // the same, while with nsz 2 each unit grows by 2: units of 100 and 50 bytes go from
            // 154 to 158.
            dst[out] = dst[out + 1] = dst[out + 2] = 0;
            dst[out + 3] = 1;
            if (!src.read(dst + out + 4, len)) return -1;
        } else {
            src.skip(len);
        }
        out += 4 + len;
    }
    return out;
}

// Sets start and end for the block next_block has just found. Without a DefaultDuration the first
// block ends where it starts; later the distance between two starts is learned, so blocks at 0 and
// 400000 give a frame_dur of 400000.
void stamp(smkvds *s) {
    const Track &t = s->track;
    // the block's own time, exact for any TimecodeScale (tick_len alone
    // drops the remainder); a DefaultDuration only gives the end
    int64_t st = block_time(s);
    // Vorbis audio measures the distance again at each block, while other tracks keep the first
    // non-zero one.
    bool relearn = t.vorbis && t.kind == 2;
    if ((s->frame_dur == 0 || relearn) && s->has_prev_start) s->frame_dur = sat_add(st, -s->prev_start);
    s->prev_start = st;
    s->has_prev_start = true;
    s->start = st;
    // A BlockDuration is in ticks and needs the same scaling as the block's time. It is available
    // here because next_block asks for the whole group.
    if (t.kind == 17 && s->blk.has_duration)
        s->end = sat_add(st, sat_mul(int64_t(s->blk.duration), s->parent->timecode_scale) / 100);
    else
        s->end = sat_add(st, s->frame_dur);
}

// 0 a block of the track, 2 a foreign block ending a text search, 1 end,
// -1 read failure, -3 Cluster head unreadable.
int next_block(smkvds *s) {
    // Set by a seek past the last cue; the stream then keeps reporting its end until another seek
    // clears it.
    if (s->at_end) return 1;
    File &f = s->file;
    bool have_first = false;
    int64_t first = 0;
    for (;;) {
        if (parse_cluster_blockgroup(f, &s->blk, &s->cur, true) != 0) {
            int64_t p = s->cur.cluster.end();
            uint32_t id;
            int64_t size;
            for (;;) {
                // The current Cluster has no more blocks, so the next one is looked for at its
                // end. Void elements are stepped over. At the end of the file the header read
                // fails, and both readers turn that -1 into their end result of 1.
                f.seek(p);
                if (!f.header(&id, &size)) return -1;
                if (id != ID_VOID) break;
                p = sat_add(f.pos, size);
            }
            if (id != ID_CLUSTER) return 1;
            s->cur.cluster = {p, f.pos, size};
            if (parse_cluster(f, &s->cur) != 0) return -3;
            continue;
        }
        int64_t t = block_time(s);
        if (s->seek_pending) {
            // cleared by the first block at (or, for a cue off the
            // blocks, past) the seek target
            if (t < s->seek_target) continue;
            s->seek_pending = false;
        }
        if (s->blk.track == s->track.number) return 0;
        // The first foreign block starts a window, and a later one more than 5000000 units (0.5 s)
        // after it ends the search. That way a sparse text track does not make one call read
        // through the whole file. The window starts afresh with each call.
        if (s->track.kind == 17) {
            if (!have_first) {
                have_first = true;
                first = t;
            } else if (sat_add(t, -first) > 5000000) {
                return 2;
            }
        }
    }
}

// Reads the flags byte and the lace header of the current block.
int lace_header(smkvds *s, Frame *fr) {
    // Fills lace_sizes for all frames of the block and leaves the file at the first frame byte.
    // left counts the payload bytes not yet consumed. Returns -1 on a read failure, -2 on lace
    // data that does not fit the block and -8 when the payload is over kMaxFrame.
    File &f = s->file;
    const Block &b = s->blk;
    f.seek(b.data + b.head);
    int64_t left = b.size - b.head;
    uint8_t flags;
    if (!f.u8(&flags)) return -1;
    left--;
    fr->key_flag = flags & 0x80;
    // Matroska lacing modes: 0 none, 1 Xiph, 2 fixed size, 3 EBML.
    int lacing = (flags >> 1) & 3;
    int32_t count = 0;
    int64_t sum = 0;
    if (lacing) {
        uint8_t c;
        if (left < 1 || !f.u8(&c)) return left < 1 ? -2 : -1;
        left--;
        // The byte holds the number of frames minus one. It is at most 255, so index count, used
        // for the last frame, still fits lace_sizes[256].
        count = c;
        if (lacing == 1) {
            for (int i = 0; i < count; i++) {
                int64_t sz = 0;
                uint8_t v;
                // Xiph sizes add up bytes until one is below 255: 255, 255, 90 means 600. An exact
                // multiple of 255 needs a closing 0 byte.
                do {
                    if (left < 1) return -2;
                    if (!f.u8(&v)) return -1;
                    left--;
                    sz += v;
                } while (v == 255);
                s->lace_sizes[i] = int32_t(sz > INT32_MAX ? INT32_MAX : sz);
                sum += sz;
                // Checked after each size against the shrinking left. The check after the last
                // size guarantees that left - sum, the size of the final frame, is not negative.
                if (sum > left) return -2;
            }
        } else if (lacing == 3) {
            int64_t prev = 0;
            for (int i = 0; i < count; i++) {
                uint64_t v;
                int l;
                int64_t before = f.pos;
                if (!f.vint(&v, &l)) return left < 1 ? -2 : -1;
                left -= f.pos - before;
                if (left < 0) return -2;
                int64_t sz;
                if (i == 0) {
                    sz = u2s(v);
                } else {
                    // Sizes after the first are stored as differences shifted to be non-negative.
                    // For a one-byte value the bias is 63, so after a frame of 800 bytes a stored
                    // 13 means 13 - 63 = -50, giving 750.
                    int64_t bias = (int64_t(1) << (7 * l - 1)) - 1;
                    sz = sat_add(prev, int64_t(v) - bias);
                }
                if (sz < 0 || sz > left) return -2;
                s->lace_sizes[i] = int32_t(sz > INT32_MAX ? INT32_MAX : sz);
                prev = sz;
                sum += sz;
                if (sum > left) return -2;
            }
        } else {
            // Fixed lacing splits the bytes evenly, and a remainder lands in the last frame: 103
            // bytes in 4 laces give 25, 25, 25 and 28.
            int64_t each = left / (count + 1);
            for (int i = 0; i < count; i++) s->lace_sizes[i] = int32_t(each);
            sum = each * count;
        }
    }
    // Comes before the cast below, so the last lace and payload_len are known to fit in 32 bits.
    if (left > kMaxFrame) return -8;
    // The last frame's size is never stored in the block; it is whatever the others leave. Without
    // lacing count is 0 and this is the whole payload.
    s->lace_sizes[count] = int32_t(left - sum);
    s->lace_count = count;
    fr->laces = count + 1;
    fr->payload = f.pos;
    fr->payload_len = left;
    return 0;
}

// Frame bytes into dst (cap bytes): header stripping, NAL rewrite.
// Returns the bytes written, -8 when cap is too small, -1 read failure.
int64_t materialize(smkvds *s, const Frame &fr, uint8_t *dst, int64_t cap) {
    // fr must describe the block that lace_header measured last, because the lace sizes live in
    // the stream and not in Frame.
    const Track &t = s->track;
    File &f = s->file;
    // Other calls may have moved the shared file position since the frame was measured, so it is
    // set again from fr.
    f.seek(fr.payload);
    if (t.nal_size) {
        // Treats the payload as one frame with one run of stripped bytes. read_general turns away
        // laced blocks of such tracks beforehand.
        Src src{t.comp, t.comp_size, 0, &f, fr.payload_len};
        return nal_rewrite(src, t.nal_size, dst, cap);
    }
    // Each lace had its header bytes stripped separately, so they are put back once per lace: 1000
    // bytes in 3 laces with 4 stripped bytes need 1012.
    int64_t need = fr.payload_len + int64_t(fr.laces) * t.comp_size;
    if (cap < need) return -8;
    // With nothing to put back the laces lie back to back, and one read covers them all.
    if (!t.comp_size) return f.read(dst, fr.payload_len) ? fr.payload_len : -1;
    int64_t out = 0;
    for (int i = 0; i < fr.laces; i++) {
        std::memcpy(dst + out, t.comp, size_t(t.comp_size));
        out += t.comp_size;
        if (!f.read(dst + out, s->lace_sizes[i])) return -1;
        out += s->lace_sizes[i];
    }
    return out;
}

// Times are written when both pointers are given; with just one of them nothing is stored.
void put_times(const Frame &fr, int64_t *st, int64_t *en) {
    if (st && en) {
        *st = fr.start;
        *en = fr.end;
    }
}

// Delivers a whole block a call, laces joined. A call with a null buf finds and measures the
// frame, parks it in pend and returns its length; the next call with a buffer delivers that same
// frame. Blocks dropped by the key frame check send the loop on to the next one.
int32_t read_general(smkvds *s, uint8_t *buf, int32_t buf_len, int32_t *len, int64_t *st, int64_t *en) {
    const Track &t = s->track;
    for (;;) {
        Frame fr;
        bool from_pending = s->pending;
        if (from_pending) {
            fr = s->pend;
            if (!buf) { // measured again: still pending
                *len = fr.out_len;
                put_times(fr, st, en);
                return 0;
            }
            s->pending = false;
        } else {
            int r = next_block(s);
            // A failed search is reported as the end of the stream, not as an error.
            if (r == 1 || r < 0) return 1;
            stamp(s);
            fr.start = s->start;
            fr.end = s->end;
            if (r == 2) {
                // The empty frame is dated 1000000 units (0.1 s) before the foreign block that
                // ended the search. Its length stays at the 0 set by smkvds_get_frm.
                fr.start = sat_add(fr.start, -1000000);
                fr.end = sat_add(fr.end, -1000000);
                fr.empty = true;
                put_times(fr, st, en);
                // Parked like a normal frame, so the fetch after a measuring call gets this same
                // empty result instead of starting a new search.
                if (!buf) {
                    s->pending = true;
                    s->pend = fr;
                }
                return 0;
            }
            int e = lace_header(s, &fr);
            if (e) return e;
            if (t.nal_size) {
                if (fr.laces > 1) return -3;
                // A four-byte prefix is replaced by a start code of equal size, so the length
                // follows without reading the data. materialize reports the bytes really written,
                // which can be fewer when trailing bytes are dropped.
                if (t.nal_size == 4) {
                    if (fr.payload_len + t.comp_size > kMaxFrame) return -8;
                    fr.out_len = int32_t(fr.payload_len + t.comp_size);
                } else {
                    // Other prefix sizes change the length once per unit, so a counting pass over
                    // the prefixes is needed first.
                    s->file.seek(fr.payload);
                    Src src{t.comp, t.comp_size, 0, &s->file, fr.payload_len};
                    int64_t n = nal_rewrite(src, t.nal_size, nullptr, 0);
                    if (n < 0) return int32_t(n);
                    if (n > kMaxFrame) return -8;
                    fr.out_len = int32_t(n);
                }
            } else {
                int64_t n = fr.payload_len + int64_t(fr.laces) * t.comp_size;
                if (n > kMaxFrame) return -8;
                fr.out_len = int32_t(n);
            }
            // After a seek to a cue, delivery has to start at a key frame. A set key flag is
            // enough, as is a track without NAL prefixes; any other frame has to show it by its
            // bytes.
            if (s->key_check && t.kind == 1) {
                if (!fr.key_flag && t.nal_size) {
                    int mt = scmn_fcc2mt_vid(t.fourcc);
                    // The frame is built straight in the caller's buffer when it fits, so a key
                    // frame is done after one read. Otherwise a temporary copy is tested and the
                    // frame is read again on delivery.
                    bool direct = buf && buf_len >= fr.out_len;
                    uint8_t *tmp = direct ? buf : static_cast<uint8_t *>(std::malloc(size_t(fr.out_len) + 1024));
                    if (!tmp) return -4;
                    int64_t n = materialize(s, fr, tmp, direct ? buf_len : fr.out_len + 1024);
                    bool key = n >= 0 && scmn_is_vkeyfrm(mt, tmp, int(n));
                    if (!direct) std::free(tmp);
                    if (n < 0) return int32_t(n);
                    // key_check stays set, so the following block is tested in the same way.
                    if (!key) continue; // dropped
                    s->key_check = false;
                    if (direct) {
                        *len = int32_t(n);
                        put_times(fr, st, en);
                        return 0;
                    }
                }
                s->key_check = false;
            }
            if (!buf) {
                s->pending = true;
                s->pend = fr;
                *len = fr.out_len;
                put_times(fr, st, en);
                return 0;
            }
        }
        put_times(fr, st, en);
        // An empty frame has no payload to read, so it must leave before materialize.
        if (fr.empty) return 0;
        *len = fr.out_len;
        if (buf_len < fr.out_len) return -8;
        int64_t n = materialize(s, fr, buf, buf_len);
        // A read failure gives -4 for a frame measured by an earlier call and -1 for one found in
        // this call.
        if (n < 0) return n == -8 ? -8 : (from_pending ? -4 : -1);
        *len = int32_t(n);
        return 0;
    }
}

// One lace a call (Vorbis, and audio with lace splitting on).
int32_t read_laces(smkvds *s, uint8_t *buf, int32_t buf_len, int32_t *len, int64_t *st, int64_t *en) {
    const Track &t = s->track;
    // A new block is taken once all laces of the last one are delivered. Until then lace_next and
    // lace_pos point at the lace to offer.
    if (s->lace_left == 0) {
        int r = next_block(s);
        if (r != 0) return 1; // audio: a foreign block never ends a search
        stamp(s);
        Frame fr;
        int e = lace_header(s, &fr);
        if (e) return e;
        s->lace_left = fr.laces;
        s->lace_next = 0;
        s->lace_pos = fr.payload;
        s->pend.start = s->start;
        s->pend.end = s->end;
        // The step comes from the track's own DefaultDuration, not from the learned frame_dur.
        // With a step of 200000, three laces of a block at 1000000 start at 1000000, 1200000 and
        // 1400000.
        s->lace_step = s->lace_split ? s->track.frame_dur : 0;
        if (s->lace_step) s->pend.end = sat_add(s->pend.start, s->lace_step);
    }
    int64_t size = int64_t(s->lace_sizes[s->lace_next]) + t.comp_size;
    *len = int32_t(size);
    put_times(s->pend, st, en);
    // Measuring changes nothing, so the same lace is offered to the next call.
    if (!buf) return 0;
    if (buf_len < size) return -8; // offered again by the next call
    if (t.comp_size) std::memcpy(buf, t.comp, size_t(t.comp_size));
    s->file.seek(s->lace_pos);
    // The lace state moves on after the read, so a failed read leaves this lace as the current
    // one.
    if (!s->file.read(buf + t.comp_size, s->lace_sizes[s->lace_next])) return -1;
    s->lace_pos += s->lace_sizes[s->lace_next];
    s->lace_next++;
    s->lace_left--;
    if (s->lace_step) {
        s->pend.start = s->pend.end;
        s->pend.end = sat_add(s->pend.end, s->lace_step);
    }
    return 0;
}

// Drops a parked frame and undelivered laces, which belong to the old position and would otherwise
// come out first after a seek. The seek_pending and key_check flags are left for the caller to
// set.
void reset_read_state(smkvds *s) {
    s->pending = false;
    s->lace_left = 0;
    s->at_end = false;
}

// Places the stream at the first Cluster with no skipping and no key frame check. Besides seeks to
// 0 it serves as the first positioning in smkvds_open and as the fallback when no usable cue lies
// at or before the target. reached is 0 whatever the first block's time is.
int32_t rewind(smkvds *s, int64_t *reached) {
    s->cur = Cursor();
    s->cur.cluster = s->parent->first_cluster;
    reset_read_state(s);
    s->seek_pending = false;
    s->key_check = false;
    s->seek_target = 0;
    if (parse_cluster(s->file, &s->cur) != 0) return -1;
    if (reached) *reached = 0;
    return 0;
}

// Scales and truncates just as block_time does, so a block at the cue's ticks compares equal to
// the seek target in next_block.
int64_t cue_time(const smkvd *h, int64_t ticks) { return sat_mul(ticks, h->timecode_scale) / 100; }

// Checks the Cues against the file once per stream and builds the
// stream's own list. 1 usable, 0 not usable, -3 list not built.
int stream_cues(smkvds *s) {
    smkvd *h = s->parent;
    if (!h->has_cues || h->cue_count == 0) return 0;
    if (!s->cues_checked) {
        // Set before the test, so a failed check is remembered too and later seeks go straight to
        // the crawl.
        s->cues_checked = true;
        s->seg_base = h->seg_base;
        int64_t c0 = h->cues[0].cluster_pos;
        // Cue positions that would fall before the first Cluster show that they count from another
        // base. With seg_base 100, a first cue at 0 and the first Cluster at 500, the base becomes
        // 500; the first cue then lands exactly on that Cluster.
        if (c0 >= 0 && sat_add(s->seg_base, c0) < h->first_cluster.start) s->seg_base = h->first_cluster.start - c0;
        s->cues_ok = true;
        // Samples the first, second and middle cue instead of reading at every position. With a
        // single cue, index 1 is out of range and skipped.
        int32_t idx[3] = {0, 1, h->cue_count / 2};
        for (int k = 0; k < 3 && s->cues_ok; k++) {
            if (idx[k] >= h->cue_count) continue;
            int64_t pos = h->cues[idx[k]].cluster_pos;
            uint32_t id;
            int64_t size;
            s->file.seek(sat_add(s->seg_base, pos));
            // One sample that does not land on a Cluster turns the cues off for this stream.
            if (pos < 0 || !s->file.header(&id, &size) || id != ID_CLUSTER) s->cues_ok = false;
        }
    }
    if (!s->cues_ok) return 0;
    if (!s->own_built) {
        if (!s->own) s->own = new (std::nothrow) std::vector<OwnCue>();
        if (!s->own) return -3;
        s->own->clear();
        // The first pass takes this track's cues. The second runs when that found none, and takes
        // the cues of all tracks.
        for (int pass = 0; pass < 2 && s->own->empty(); pass++)
            for (int32_t i = 0; i < h->cue_count; i++) {
                const Cue &c = h->cues[i];
                if (c.cluster_pos < 0 || (pass == 0 && c.track != s->track.number)) continue;
                s->own->push_back({u2s(c.time), c.cluster_pos});
            }
        s->own_whole = false;
        s->own_built = true;
        s->own_dense = false;
        // One pair of neighbouring cues in the same Cluster is enough to make cue_usable check for
        // key frames.
        for (size_t i = 1; i < s->own->size() && !s->own_dense; i++)
            s->own_dense = (*s->own)[i].cluster_pos == (*s->own)[i - 1].cluster_pos;
        // the own list is empty: the whole cue table is searched instead
        for (int32_t i = 0; i < h->cue_count; i++)
            if (h->cues[i].track == s->track.number && h->cues[i].cluster_pos >= 0) goto found;
        // Tells smkvds_get_idx_table that the list holds other tracks' cues, which it refuses to
        // export.
        s->own_whole = true;
    found:;
    }
    return s->own->empty() ? 0 : 1;
}

// Index of the latest cue at or before target, or -1 when all lie after it. Cues at 0, 20000000
// and 40000000 with target 30000000 give 1. On equal times the later entry wins.
int32_t search_cue(const smkvds *s, int64_t target) {
    int32_t best = -1;
    int64_t bt = INT64_MIN;
    for (size_t i = 0; i < s->own->size(); i++) {
        int64_t t = cue_time(s->parent, (*s->own)[i].time);
        if (t <= target && (best < 0 || t >= bt)) {
            best = int32_t(i);
            bt = t;
        }
    }
    return best;
}

// Goes to the start of the cue's Cluster and leaves finding the block to next_block, which skips
// blocks earlier than the cue's time. reached is therefore the cue's time, not that of a block
// already seen.
int32_t position_at_cue(smkvds *s, int32_t idx, int32_t mode, int64_t *reached) {
    const OwnCue &c = (*s->own)[size_t(idx)];
    int64_t t = cue_time(s->parent, c.time);
    int64_t start = sat_add(s->seg_base, c.cluster_pos);
    File &f = s->file;
    f.seek(start);
    uint32_t id;
    int64_t size;
    if (!f.header(&id, &size)) return mode == 1 || mode == 2 ? -1 : -3;
    // The cursor is still untouched here, so a cue that misses a Cluster leaves the reading
    // position as it was.
    if (id != ID_CLUSTER) return -3;
    s->cur = Cursor();
    s->cur.cluster = {start, f.pos, size};
    reset_read_state(s);
    s->seek_pending = true;
    s->key_check = true;
    s->seek_target = t;
    // Remembered so that a mode 2 seek can step back from here.
    s->cur_cue = idx;
    if (parse_cluster(f, &s->cur) != 0) return -3;
    if (reached) *reached = t;
    return 0;
}

// Walks all Clusters from the first one and keeps the list in the stream, so later crawls reuse
// it. Each node's time is that of its first block of any track, or the bare Cluster timecode when
// no block is found.
int32_t make_cluster_list(smkvds *s) {
    if (s->clusters) return 0;
    auto *list = new (std::nothrow) std::vector<ClusterNode>();
    if (!list) return -2;
    smkvd *h = s->parent;
    File &f = s->file;
    Elem e = h->first_cluster;
    for (;;) {
        Cursor c;
        c.cluster = e;
        if (parse_cluster(f, &c) != 0) {
            delete list;
            return -3;
        }
        Block b;
        int16_t rel = parse_cluster_blockgroup(f, &b, &c, false) == 0 ? b.rel : 0;
        // Kept in nanoseconds, unlike the 100 ns units used elsewhere, so seek_crawl multiplies
        // its target by 100 before comparing.
        list->push_back({e.start, e.data, e.size, sat_mul(h->timecode_scale, block_ticks(c.timecode, rel))});
        int64_t p = e.end();
        uint32_t id;
        int64_t size;
        bool more = false;
        for (;;) {
            f.seek(p);
            if (!f.header(&id, &size)) break;
            if (id == ID_VOID) {
                p = sat_add(f.pos, size);
                continue;
            }
            // The list ends at the first element that is neither Void nor a Cluster, or where no
            // further header can be read. What was gathered up to there is kept.
            more = id == ID_CLUSTER;
            break;
        }
        if (!more) break;
        e = {p, f.pos, size};
    }
    s->clusters = list;
    return 0;
}

// Key frame by content for the crawl.
int key_by_content(smkvds *s, bool *key) {
    const Track &t = s->track;
    *key = true;
    // Every block of a track that is not video is a possible start.
    if (t.kind != 1) return 0;
    *key = false;
    Frame fr;
    int e = lace_header(s, &fr);
    // Just a read failure stops the search; a block with unusable lacing counts as not a key
    // frame.
    if (e) return e == -1 ? -1 : 0;
    int mt = scmn_fcc2mt_vid(t.fourcc);
    s->file.seek(fr.payload);
    Src src{t.comp, t.comp_size, 0, &s->file, fr.payload_len};
    if (!t.nal_size) {
        // Without NAL prefixes the first bytes of the frame, up to 132, are enough for the test.
        uint8_t b[132];
        int64_t n = src.remaining() < 132 ? src.remaining() : 132;
        if (!src.read(b, n)) return -1;
        *key = scmn_is_vkeyfrm(mt, b, int(n));
        return 0;
    }
    // Each unit is judged by its first byte, placed behind a start code in nal, so the body is
    // never read. At least one byte beyond the prefix must remain.
    while (src.remaining() > t.nal_size) {
        uint8_t lb[4];
        if (!src.read(lb, t.nal_size)) return -1;
        int64_t len = int64_t(be_uint(lb, t.nal_size));
        if (len > src.remaining()) len = src.remaining();
        if (len == 0) continue;
        uint8_t nal[5] = {0, 0, 0, 1, 0};
        if (!src.read(nal + 4, 1)) return -1;
        if (scmn_is_vkeyfrm(mt, nal, 5)) {
            *key = true;
            return 0;
        }
        // The unit's first byte has already been consumed for the test.
        src.skip(len - 1);
    }
    return 0;
}

// The current block is a key frame by its flag or, without one, by its bytes.
int block_key(smkvds *s, bool *key) {
    Frame fr;
    *key = false;
    int e = lace_header(s, &fr);
    if (e) return e == -1 ? -1 : 0;
    if (fr.key_flag) {
        *key = true;
        return 0;
    }
    // key_by_content runs lace_header again, which works because lace_header seeks to the block
    // itself.
    return key_by_content(s, key);
}

// Marks the cues of one Cluster by whether the track has a key frame at
// their time; a cue with no block of the track at its time stays usable.
void mark_cluster_cues(smkvds *s, int64_t cluster_pos) {
    constexpr size_t kMaxSeen = 1 << 16; // blocks of the track looked at in one Cluster
    struct Seen {
        int64_t ticks;
        bool key;
    };
    std::vector<Seen> seen;
    File &f = s->file;
    int64_t start = sat_add(s->seg_base, cluster_pos);
    f.seek(start);
    uint32_t id;
    int64_t size;
    if (f.header(&id, &size) && id == ID_CLUSTER) {
        // block_key works on the stream's current block, so the scan borrows cur and blk and puts
        // them back afterwards.
        Cursor saved_cur = s->cur;
        Block saved_blk = s->blk;
        s->cur = Cursor();
        s->cur.cluster = {start, f.pos, size};
        if (parse_cluster(f, &s->cur) == 0)
            while (parse_cluster_blockgroup(f, &s->blk, &s->cur, false) == 0) {
                if (s->blk.track != s->track.number) continue;
                bool key;
                // Stopping early leaves later blocks unseen, and cues at their times then count as
                // usable.
                if (block_key(s, &key) == -1 || seen.size() >= kMaxSeen) break;
                seen.push_back({block_ticks(s->cur.timecode, s->blk.rel), key});
            }
        s->cur = saved_cur;
        s->blk = saved_blk;
    }
    // All cues of the Cluster are settled in one go, so it is not scanned again for the next of
    // them. Ticks are compared, not scaled times, so a match is exact.
    for (OwnCue &c : *s->own) {
        if (c.cluster_pos != cluster_pos) continue;
        c.key = 1;
        for (const Seen &b : seen)
            if (b.ticks == c.time) {
                c.key = b.key;
                break;
            }
    }
}

// A cue a seek may land on: with cues on every frame, only those at key
// frames of a video track.
bool cue_usable(smkvds *s, int32_t idx) {
    // Sparse cues and tracks that are not video are accepted without reading the file. Otherwise
    // the Cluster is scanned the first time one of its cues is asked about.
    if (!s->own_dense || s->track.kind != 1) return true;
    OwnCue &c = (*s->own)[size_t(idx)];
    if (c.key < 0) mark_cluster_cues(s, c.cluster_pos);
    return c.key != 0;
}

// Seek without cues. Mode 0 finds the last key frame at or before target, moving back through the
// Clusters as needed; mode 1 finds the first one after it, moving forward. Key frames are
// recognised by key_by_content.
int32_t seek_crawl(smkvds *s, int64_t target, int64_t *reached, int32_t mode) {
    int32_t r = make_cluster_list(s);
    if (r) return r;
    const std::vector<ClusterNode> &list = *s->clusters;
    int64_t tns = sat_mul(target, 100);
    // n ends as the number of leading Clusters that start at or before the target. With starts at
    // 0, 5 and 10 s and a target of 7 s, n is 2 and the search begins at node 1.
    size_t n = 0;
    while (n < list.size() && list[n].time_ns <= tns) n++;
    // the node before the first one past the target (the last one when
    // none is past it)
    int64_t node = n == 0 ? 0 : int64_t(n) - 1;
    File &f = s->file;
    int nonq = 0;
    bool have = false;
    int64_t have_node = 0, have_blk = 0, have_t = 0;
    for (;;) {
        // Running off the end in mode 1 means there is no later key frame, which gives 1. Running
        // off the front in mode 0 is the error -3.
        if (node < 0 || node >= int64_t(list.size())) return mode == 1 ? 1 : -3;
        Cursor c;
        c.cluster = {list[size_t(node)].start, list[size_t(node)].data, list[size_t(node)].size};
        if (parse_cluster(f, &c) != 0) return -3;
        s->cur = c;
        bool stop = false;
        for (;;) {
            if (parse_cluster_blockgroup(f, &s->blk, &s->cur, false) != 0) break;
            if (s->blk.track != s->track.number) continue;
            int64_t t = block_time(s);
            if (mode == 1 && t <= target) continue;
            if (mode == 0 && t > target) {
                stop = true;
                break;
            }
            bool key;
            int64_t bstart = s->blk.elem_start;
            if (key_by_content(s, &key) == -1) return -1;
            if (!key) {
                // The count runs on across Clusters, so it limits the whole search and not each
                // Cluster.
                if (++nonq > 1024) return -2;
                continue;
            }
            if (mode == 1) {
                have = true;
                have_node = node;
                have_blk = bstart;
                have_t = t;
                stop = true;
                break;
            }
            // Mode 0 overwrites its find and keeps going, so the last key frame before the target
            // remains when the Cluster is done.
            have = true;
            have_node = node;
            have_blk = bstart;
            have_t = t;
        }
        if (have && (mode == 0 || stop)) break;
        if (mode == 1) {
            node++;
            continue;
        }
        (void)stop;
        node--; // nothing before the target here: try the previous Cluster
    }
    Cursor c;
    c.cluster = {list[size_t(have_node)].start, list[size_t(have_node)].data, list[size_t(have_node)].size};
    // The search has moved the cursor on, so the Cluster's head is read again for its timecode and
    // next_block is then set to the chosen element. The next read returns just that block, so
    // neither skipping nor a key frame check is needed.
    if (parse_cluster(f, &c) != 0) return -3;
    c.next_block = have_blk;
    s->cur = c;
    reset_read_state(s);
    s->seek_pending = false;
    s->key_check = false;
    s->seek_target = have_t;
    if (reached) *reached = have_t;
    return 0;
}

} // namespace

extern "C" {

smkvds *smkvds_open(smkvd *h, int32_t track, int32_t *error) {
    int32_t dummy;
    if (!valid_track(h, track)) return nullptr;
    if (!error) error = &dummy;
    // The empty parentheses zero the members that have no initializer, so the flags start false
    // and the list pointers null.
    smkvds *s = new (std::nothrow) smkvds();
    if (!s) {
        *error = SMKVD_ERR_NOMEM;
        return nullptr;
    }
    s->index = track;
    s->tag = VORNFF_TAG_MKDS;
    s->self = s;
    s->parent = h;
    // Points into the parent, which therefore has to outlive the stream.
    s->mfal = &h->mfal;
    const Track &src = h->tracks[track];
    s->track = src;
    // The struct copy has brought over the parent's pointers. They are cleared at once, so that
    // the frees on a failed copy cannot release the parent's buffers.
    s->track.priv = nullptr;
    s->track.comp = nullptr;
    s->track.priv_size = s->track.comp_size = 0;
    // Empty input counts as success and leaves the pointer null and the size 0.
    auto dup = [](const uint8_t *p, int32_t n, uint8_t **dst, int32_t *dn) {
        if (n <= 0) return true;
        *dst = static_cast<uint8_t *>(std::malloc(size_t(n)));
        if (!*dst) return false;
        std::memcpy(*dst, p, size_t(n));
        *dn = n;
        return true;
    };
    if (!dup(src.priv, src.priv_size, &s->track.priv, &s->track.priv_size) ||
        !dup(src.comp, src.comp_size, &s->track.comp, &s->track.comp_size)) {
        std::free(s->track.priv);
        std::free(s->track.comp);
        delete s;
        *error = SMKVD_ERR_NOMEM;
        return nullptr;
    }
    int32_t mode = src.kind == 1 ? VORNFF_OPEN_VIDEO : src.kind == 2 ? VORNFF_OPEN_AUDIO : VORNFF_OPEN_HEADER;
    int32_t err = 0;
    // The order matters: rewind reads through the file, so it runs just after a successful open
    // and with a Cluster or Cues known.
    if (!s->file.open(s->mfal, mode)) err = SMKVD_ERR_OPEN;
    else if (!h->has_cluster && !h->has_cues) err = SMKVD_ERR_STATE;
    else if (rewind(s, nullptr) != 0) err = SMKVD_ERR_READ;
    // Starts from the DefaultDuration; 0 lets stamp learn the value from the blocks.
    s->frame_dur = src.frame_dur;
    if (err) {
        s->file.close();
        std::free(s->track.priv);
        std::free(s->track.comp);
        s->tag = 0;
        delete s;
        *error = err;
        return nullptr;
    }
    s->open = true;
    *error = 0;
    return s;
}

// Accepts null and checks just the stream's own tag. Releases what the stream owns: its copies of
// the track's byte buffers, the file handle and the two lists built by seeking.
void smkvds_close(smkvds *s) {
    if (!s || s->tag != VORNFF_TAG_MKDS) return;
    std::free(s->track.priv);
    std::free(s->track.comp);
    s->file.close();
    delete s->clusters;
    delete s->own;
    s->open = false;
    s->tag = 0;
    delete s;
}

int32_t smkvds_get_frm(smkvds *s, uint8_t *buf, int32_t buf_len, int32_t *len, int64_t *st, int64_t *en) {
    if (!valid(s) || !len) return SMKVD_ERR_HANDLE;
    *len = 0;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    // A negative length becomes 0, so it takes the ordinary short buffer path.
    if (buf && buf_len < 0) buf_len = 0;
    // Vorbis is read lace by lace regardless of the split setting, which for it just decides
    // whether the laces get their own times.
    return s->track.vorbis || s->lace_split ? read_laces(s, buf, buf_len, len, st, en)
                                            : read_general(s, buf, buf_len, len, st, en);
}

int32_t smkvds_set_lace_split(smkvds *s, int32_t on) {
    if (!valid(s)) return SMKVD_ERR_HANDLE;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    if (s->track.kind != 2) return SMKVD_ERR_STATE;
    if (s->lace_split != (on != 0)) {
        s->lace_split = on != 0;
        // A parked frame covers the whole block and does not suit the other reader. Repeating the
        // current setting leaves it in place.
        s->pending = false;
    }
    return 0;
}

// Mode 0 goes to the cue at or before the target, 1 to the next one after it, 2 to the one before
// the last cue sought, and 3 to the nearer neighbour. Mode 1 without a target continues from the
// end of the last stamped block. Returns 1 when mode 1 finds nothing further.
int32_t smkvds_seek(smkvds *s, int64_t *target, int64_t *reached, int32_t mode) {
    if (!valid(s)) return SMKVD_ERR_HANDLE;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    // Otherwise the jump between two positions would be learned as a frame duration by stamp.
    s->has_prev_start = false;
    if (mode < 0 || mode > 3) return SMKVD_ERR_STATE;
    if ((mode == 0 || mode == 3) && !target) return SMKVD_ERR_STATE;
    // Needs no cues, so going back to the start works for files without an index.
    if ((mode == 0 || mode == 3) && *target == 0) return rewind(s, reached);
    int c = stream_cues(s);
    if (c < 0) return SMKVD_ERR_STATE;
    int64_t tg = target ? *target : s->end;
    if (!c) {
        // Stepping back is defined by cue index, so it cannot be done by the crawl. Mode 3 is
        // crawled as mode 0.
        if (mode == 2) return SMKVD_ERR_STATE;
        return seek_crawl(s, tg, reached, mode == 1 ? 1 : 0);
    }
    int32_t idx = -1;
    if (mode != 2) idx = search_cue(s, tg);
    int32_t count = int32_t(s->own->size());
    if (mode == 1) {
        // search_cue gives the last cue not after tg, so the next index is the first candidate.
        // When it gives -1 this starts at cue 0.
        idx = idx + 1;
        while (idx < count && !cue_usable(s, idx)) idx++;
        if (idx >= count) {
            s->at_end = true;
            s->pending = false;
            s->lace_left = 0;
            if (reached) *reached = 0;
            return 1;
        }
        return position_at_cue(s, idx, mode, reached);
    }
    if (mode == 2) {
        // Held within the list at both ends; cue 0 is taken without a key frame check, since there
        // is nothing earlier to fall back on.
        idx = s->cur_cue - 1;
        if (idx < 0) idx = 0;
        if (idx >= count) idx = count - 1;
        while (idx > 0 && !cue_usable(s, idx)) idx--;
        return position_at_cue(s, idx, mode, reached);
    }
    int32_t found = idx;
    while (idx >= 0 && !cue_usable(s, idx)) idx--;
    if (idx < 0) return rewind(s, reached);
    if (mode == 3) {
        // Starts after found, not idx, because the cues between the two have just been rejected.
        int32_t next = found + 1;
        while (next < count && !cue_usable(s, next)) next++;
        if (next < count) {
            int64_t a = cue_time(s->parent, (*s->own)[size_t(idx)].time);
            int64_t b = cue_time(s->parent, (*s->own)[size_t(next)].time);
            // With a at 10000000, b at 30000000 and tg at 24000000, 6000000 is less than 14000000
            // and the later cue wins. A tie keeps the earlier one.
            if (sat_add(b, -tg) < sat_add(tg, -a)) idx = next;
        }
    }
    return position_at_cue(s, idx, mode, reached);
}

// Writes one 16-byte entry per cue of the track. Both counts are stored before the buffer is
// looked at, so a null buf asks for the size and a short one still learns it.
int32_t smkvds_get_idx_table(smkvds *s, void *buf, int32_t buf_bytes, int32_t *bytes, int32_t *entries) {
    if (!valid(s)) return SMKVD_ERR_HANDLE;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    if (!s->parent->has_cues || s->track.kind != 1) return SMKVD_ERR_STATE;
    int c = stream_cues(s);
    if (c <= 0 || s->own_whole) return SMKVD_ERR_STATE;
    int64_t n = int64_t(s->own->size());
    // Keeps n * 16 within 32 bits for the byte count.
    if (n > INT32_MAX / 16) return SMKVD_ERR_STATE;
    if (bytes) *bytes = int32_t(n * 16);
    if (entries) *entries = int32_t(n);
    if (!buf) return 0;
    if (buf_bytes < n * 16) return SMKVD_ERR_SHORT_BUF;
    auto *e = static_cast<smkvd_idx_entry *>(buf);
    for (int64_t i = 0; i < n; i++) {
        e[i].zero = 0;
        e[i].reserved = 0;
        e[i].time = cue_time(s->parent, (*s->own)[size_t(i)].time);
    }
    return 0;
}

int32_t smkvd_get_idx_table(smkvd *h, int32_t track, void *buf, int32_t buf_bytes, int32_t *bytes,
                            int32_t *entries) {
    if (!valid_track(h, track)) return SMKVD_ERR_HANDLE;
    if (!h->has_cues || h->tracks[track].kind != 1) return SMKVD_ERR_STATE;
    int32_t err = 0;
    // The cue check and the track's own list belong to a stream, so a temporary one is opened for
    // the call and closed again.
    smkvds *s = smkvds_open(h, track, &err);
    if (!s) return err;
    int32_t r = smkvds_get_idx_table(s, buf, buf_bytes, bytes, entries);
    smkvds_close(s);
    return r;
}

// This and the info calls below ask the parent by track index instead of using the stream's own
// copy of the track.
int32_t smkvds_get_format(smkvds *s, uint8_t *buf, int32_t *length) {
    if (!valid(s)) return SMKVD_ERR_HANDLE;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    return smkvd_get_format(s->parent, s->index, buf, length);
}

int32_t smkvds_get_info_vid(smkvds *s, smkvd_info_vid *o) {
    if (!valid(s)) return SMKVD_ERR_HANDLE;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    return smkvd_get_info_vid(s->parent, s->index, o);
}

int32_t smkvds_get_info_aud(smkvds *s, smkvd_info_aud *o) {
    if (!valid(s)) return SMKVD_ERR_HANDLE;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    return smkvd_get_info_aud(s->parent, s->index, o);
}

int32_t smkvds_get_info_txt(smkvds *s, smkvd_info_txt *o) {
    if (!valid(s)) return SMKVD_ERR_HANDLE;
    if (!s->open) return SMKVD_ERR_NO_TRACK;
    return smkvd_get_info_txt(s->parent, s->index, o);
}

} // extern "C"
