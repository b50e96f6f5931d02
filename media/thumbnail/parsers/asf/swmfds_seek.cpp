// ASF parser: seeking through the index, proportionally and by crawling
// send times; the key-frame table.
#include <cstring>

#include "swmfds_packet.h"

using namespace swmf;

namespace {

bool seek_pos(swmfds *s, int64_t pos) { return seek_to(s->table, s->fh, pos); }

// Packet position estimated for time t; a play duration of 0 or less gives
// the first packet.
int64_t estimate(const swmfd *f, int64_t t)
{
    const int64_t D = f->play_duration - f->preroll;
    if (D <= 0 || t <= 0) return f->first_packet;
    // N × t / D; where the product would pass 64 bits, in floating point
    const uint64_t N = uint64_t(f->total_packets);
    uint64_t n;
    if (N <= UINT64_MAX / uint64_t(t)) {
        n = N * uint64_t(t) / uint64_t(D);
    } else {
        const double q = double(N) * (double(t) / double(D));
        n = q >= double(N) ? N : uint64_t(q);
    }
    return f->first_packet + int64_t(n * uint64_t(f->max_packet));
}

int32_t seek_first(swmfds *s, int64_t *out)
{
    swmfd *f = s->file;
    int64_t ts = 0;
    if (swmfd_crawl_get_ts(s, f->first_packet, &ts) < 0) return -1;
    // the send time carries the Preroll, as every reported time does not
    *out = ts > f->preroll ? ts - f->preroll : 0;
    if (!seek_pos(s, f->first_packet)) return -1;
    s->offset = s->payload_i = s->idx_pos = 0;
    s->resume = 1;
    s->pkt_loaded = 0;
    s->gathered = 0;
    s->compressed = 0;
    return 0;
}

int32_t locate_at(swmfds *s, int64_t pos, int64_t *out)
{
    if (!seek_pos(s, pos)) return -3;
    return swmfds_goto_keyfrm(s, out);
}

swmfds *owner_of(swmfd *f) { return f->last_video >= 0 ? &f->streams[f->last_video] : nullptr; }

// From a located key frame at `found`, on to the first key frame after t:
// the key-frame locate again from the packet after the located one.
int32_t key_after(swmfds *s, int64_t t, int64_t found, int64_t *out)
{
    swmfd *f = s->file;
    for (int32_t n = 0; found <= t; n++) {
        if (n >= 1024) return -2;
        int64_t here = 0;
        if (!tell_at(s->table, s->fh, &here)) return -3;
        const int64_t next = here - s->offset + int64_t(f->max_packet);
        if (next >= f->data_end) return 1;
        if (int32_t r = locate_at(s, next, &found)) return r;
    }
    *out = found;
    return 0;
}

} // namespace

extern "C" {

int32_t swmfds_goto_keyfrm(swmfds *s, int64_t *out)
{
    swmfd *f = s->file;
    const int32_t M = int32_t(f->max_packet);
    for (;;) {
        int64_t start = 0;
        if (!tell_at(s->table, s->fh, &start)) return -3;
        if (start < f->first_packet || start >= f->data_end) return 1;
        if (!read_full(s->table, s->fh, s->pkt, M)) return -3;
        s->pkt_loaded = 0;
        if (int32_t e = parse_packet_header(s, s->pkt, M, M, false)) return e;
        for (int32_t i = 0; i < s->payload_count; i++) {
            Payload pl;
            if (int32_t e = parse_payload(s, s->pkt, M, M, s->offset, &pl)) return e;
            const int key = s->kind == SWMF_KIND_AUDIO ? 1 : pl.key;
            if (pl.sn == s->stream_number && key && pl.off == 0) {
                if (out) *out = pl.time;
                const int32_t at = s->multi ? pl.hdr_pos : 0;
                if (!seek_pos(s, start + at)) return -3;
                s->offset = at;
                s->payload_i = i;
                s->resume = 1;
                s->pkt_loaded = 0;
                s->gathered = 0;
                s->compressed = 0;
                return 0;
            }
            s->offset = pl.data_pos + pl.data_len;
        }
        if (s->offset + s->pad_len > s->pkt_len) return -4;
        s->offset = 0;
        s->payload_i = 0;
    }
}

int32_t swmfds_scan_keyfrm(swmfds *s, int32_t *objects, int32_t *found)
{
    swmfd *f = s->file;
    const int32_t M = int32_t(f->max_packet);
    *found = 0;
    s->offset = s->payload_i = 0;
    int64_t start = 0;
    if (!tell_at(s->table, s->fh, &start)) return -3;
    if (start < f->first_packet || start >= f->data_end) return 1;
    if (!read_full(s->table, s->fh, s->pkt, M)) return -3;
    s->pkt_loaded = 0;
    if (int32_t e = parse_packet_header(s, s->pkt, M, M, false)) return e;
    for (int32_t i = 0; i < s->payload_count; i++) {
        Payload pl;
        if (parse_payload(s, s->pkt, M, M, s->offset, &pl)) break; // ends this packet's scan
        if (pl.sn == s->stream_number && pl.off == 0) {
            if (++*objects > 1023) return -2;
            const int key = s->kind == SWMF_KIND_AUDIO ? 1 : pl.key;
            if (key) {
                *found = 1;
                return 0;
            }
        }
        s->offset = pl.data_pos + pl.data_len;
    }
    s->gathered = 0;
    s->compressed = 0;
    s->offset = s->payload_i = 0;
    return 0;
}

int32_t swmfd_index_search_timestamp(const swmfds *s, int64_t time)
{
    int32_t lo = -1, hi = s->idx_count;
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (s->idx[mid].time > time) hi = mid;
        else lo = mid;
    }
    return lo;
}

int32_t swmfd_crawl_get_ts(swmfds *s, int64_t pos, int64_t *ts)
{
    swmfd *f = s->file;
    if (pos >= f->data_end) {
        seek_pos(s, pos);
        return 1;
    }
    if (pos < f->first_packet) {
        *ts = 0;
        return seek_pos(s, f->first_packet) ? 0 : -3;
    }
    if (!seek_pos(s, pos)) return -3;
    uint8_t b[32];
    if (!read_full(s->table, s->fh, b, 32)) return -3;
    swmfds tmp = *s;
    if (int32_t e = parse_packet_header(&tmp, b, 32, int32_t(f->max_packet), true)) return e;
    *ts = int64_t(tmp.send_time) * 10000;
    return seek_pos(s, pos) ? 0 : -3;
}

// Steps from the estimated position until the send time passes t: back
// while at or above it, forward while below it. 1 when the data end was
// reached; *pos_out is set either way.
static int32_t step_to(swmfds *s, int64_t t, int64_t *pos_out)
{
    swmfd *f = s->file;
    const int64_t M = f->max_packet;
    int64_t pos = estimate(f, t), ts = 0;
    int32_t r = swmfd_crawl_get_ts(s, pos, &ts);
    if (r == 0 && ts >= t) {
        while (r == 0 && ts >= t && pos >= f->first_packet) {
            pos -= M;
            r = swmfd_crawl_get_ts(s, pos, &ts);
        }
    } else {
        while (r == 0 && ts < t) {
            pos += M;
            r = swmfd_crawl_get_ts(s, pos, &ts);
        }
    }
    *pos_out = pos;
    return r;
}

} // extern "C"

namespace {

// The key frame at or before t, without an index: from where the send
// times pass t (the last packet when they never do) back, packet by packet.
// A key frame later than t met on the way is passed over: a packet's send
// time runs ahead of the presentation times in it. Before the first packet
// the stream is put at the first packet (*first set). The stream is left
// at the key frame found; *k its time, *at its packet.
int32_t crawl_below(swmfds *s, int64_t t, int64_t *k, int64_t *at, bool *first)
{
    swmfd *f = s->file;
    const int64_t M = f->max_packet;
    int64_t pos = 0;
    if (int32_t r = step_to(s, t, &pos); r < 0) return r;
    if (pos >= f->data_end) {
        // no data packet at all: the data end
        if (M < 1 || f->data_end - f->first_packet < M) return locate_at(s, pos, k);
        pos = f->first_packet + ((f->data_end - f->first_packet) / M - 1) * M;
    }
    int32_t objects = 0;
    for (;; pos -= M) {
        *first = pos < f->first_packet;
        if (*first) {
            *at = f->first_packet;
            return seek_first(s, k);
        }
        if (!seek_pos(s, pos)) return -3;
        int32_t found = 0;
        if (int32_t r = swmfds_scan_keyfrm(s, &objects, &found)) return r;
        if (!found) continue;
        if (int32_t r = locate_at(s, pos, k)) return r;
        *at = pos;
        if (*k <= t) return 0;
    }
}

// The first key frame at or after t, scanning forward from the packet at
// pos (one at or before the key frame sought); 1 at the data end.
int32_t crawl_above(swmfds *s, int64_t t, int64_t pos, int64_t *k)
{
    swmfd *f = s->file;
    int32_t objects = 0;
    for (;; pos += f->max_packet) {
        if (pos >= f->data_end) return locate_at(s, pos, k);
        if (!seek_pos(s, pos)) return -3;
        int32_t found = 0;
        if (int32_t r = swmfds_scan_keyfrm(s, &objects, &found)) return r;
        if (!found) continue;
        if (int32_t r = locate_at(s, pos, k)) return r;
        if (*k >= t) return 0;
    }
}

// Mode 3 without an index: the nearer of the key frames at or before and
// at or after t, ties below.
int32_t crawl_nearest(swmfds *s, int64_t t, int64_t *out)
{
    int64_t below = 0, at = 0, above = 0;
    bool first = false;
    if (int32_t r = crawl_below(s, t, &below, &at, &first)) return r;
    if (below != t) {
        const int32_t r = crawl_above(s, t, at, &above);
        if (r < 0) return r;
        if (r == 0 && above - t < t - below) {
            *out = above;
            return 0;
        }
        if (int32_t e = first ? seek_first(s, &below) : locate_at(s, at, &below)) return e;
    }
    *out = below;
    return 0;
}

} // namespace

extern "C" {

// Mode 1 without an index: the first key frame at or after t, searched
// forward from the key frame at or before t (later key frames of the stream
// start behind it).
int32_t swmfd_seek_crawl_next(swmfds *s, const int64_t *time, int64_t *out)
{
    const int64_t t = *time < 0 ? 0 : *time;
    int64_t below = 0, at = 0, found = 0;
    bool first = false;
    if (int32_t r = crawl_below(s, t, &below, &at, &first)) return r;
    if (int32_t r = crawl_above(s, t, at, &found)) return r;
    // send times run ahead of presentation times: the key frame the scan
    // found may still lie at or before the time
    return key_after(s, *time, found, out);
}

// Mode 0 without an index.
int32_t swmfd_seek_crawl(swmfds *s, const int64_t *time, int64_t *out)
{
    int64_t at = 0;
    bool first = false;
    return crawl_below(s, *time, out, &at, &first);
}

int32_t swmfds_seek(swmfds *s, const int64_t *time, int64_t *out, uint32_t mode)
{
    if (!stream_ok(s) || !out) return -5;
    if (!s->open || mode > 3) return -1;
    swmfd *f = s->file;
    swmfds *own = owner_of(f);
    if (mode == 2) {
        if (!f->index_usable) return -2;
        if (s->idx_count == 0) return 1;
        const int32_t p = s->idx_pos;
        if (p < 1 || p >= s->idx_count) return 1;
        int32_t j = p - 1;
        while (j >= 0 && s->idx[j].packet == s->idx[p].packet) j--;
        if (j < 0) return 1;
        s->idx_pos = j;
        return locate_at(s, s->idx[j].pos, out);
    }
    if (mode == 1) {
        if (!f->index_usable) return time ? swmfd_seek_crawl_next(s, time, out) : -2;
        if (time) {
            // An entry names the last key frame at or before its own time:
            // the walk goes from the entry for the time over entries of
            // other packets until the key frame found lies after the time.
            if (!own || own->idx_count == 0) return 1;
            int32_t j = swmfd_index_search_timestamp(own, *time);
            if (j < 0) j = 0;
            int64_t found = 0;
            for (int32_t step = 0;; step++) {
                own->idx_pos = j;
                if (int32_t r = locate_at(s, own->idx[j].pos, &found)) return r;
                if (found > *time) {
                    *out = found;
                    return 0;
                }
                int32_t k = j + 1;
                while (k < own->idx_count && own->idx[k].packet == own->idx[j].packet) k++;
                if (k >= own->idx_count || step >= 20) break;
                j = k;
            }
            return key_after(s, *time, found, out);
        }
        if (s->idx_count == 0) return 1;
        const int32_t p = s->idx_pos < 0 ? 0 : s->idx_pos;
        int32_t j = p + 1;
        while (j < s->idx_count && s->idx[j].packet == s->idx[p].packet) j++;
        if (j >= s->idx_count) return 1;
        s->idx_pos = j;
        return locate_at(s, s->idx[j].pos, out);
    }
    if (!time) return -5;
    const int64_t t = *time;
    const int64_t D = f->play_duration - f->preroll;
    if (t == 0 || t > D) return seek_first(s, out);
    if (t < 0) return -1;
    if (!f->index_usable) return mode == 3 ? crawl_nearest(s, t, out) : swmfd_seek_crawl(s, time, out);
    if (s->kind == SWMF_KIND_AUDIO && f->stream_count == 1) return locate_at(s, estimate(f, t), out);
    if (!own || own->idx_count == 0) return 1;
    int64_t st = t;
    if (s->kind == SWMF_KIND_VIDEO && t % 10000000 != 0) st = (t / 10000000 + 1) * 10000000;
    int32_t i = swmfd_index_search_timestamp(own, st);
    if (i < 0) i = 0;
    if (mode == 0) {
        for (int32_t k = 0; k < 20; k++) {
            const int32_t e = i - k;
            if (e < 0) break;
            s->idx_pos = e;
            int64_t found = 0;
            if (int32_t r = locate_at(s, own->idx[e].pos, &found)) return r;
            *out = found;
            if (found <= t || e == 0) return 0;
        }
        return -2;
    }
    bool hb = false, ha = false;
    int64_t bt = 0, at = 0;
    int32_t be = 0, ae = 0, cur = i;
    for (int32_t step = 0; step < 20; step++) {
        s->idx_pos = cur;
        int64_t found = 0;
        if (int32_t r = locate_at(s, own->idx[cur].pos, &found)) return r;
        *out = found;
        if (found == t) return 0;
        if (hb && ha) {
            const int32_t e = (at - t) < (t - bt) ? ae : be;
            s->idx_pos = e;
            return locate_at(s, own->idx[e].pos, out);
        }
        if (found < t) {
            hb = true;
            bt = found;
            be = cur++;
        } else {
            ha = true;
            at = found;
            ae = cur--;
        }
        if (cur < 0 || cur >= own->idx_count) break;
    }
    int32_t e;
    if (hb && ha) e = (at - t) < (t - bt) ? ae : be;
    else e = hb ? be : ae;
    s->idx_pos = e;
    return locate_at(s, own->idx[e].pos, out);
}

int32_t swmfds_get_idx_table(swmfds *s, swmfds_idx_item *items, uint32_t bytes, int32_t *needed, int32_t *count)
{
    if (!stream_ok(s)) return -5;
    if (!s->open) return -1;
    if (s->kind != SWMF_KIND_VIDEO || !s->file->index_usable || s->idx_count <= 4) return -2;
    int32_t n = 0;
    for (int32_t i = 0; i < s->idx_count; i++) {
        if (i > 0 && s->idx[i].packet == s->idx[i - 1].packet) continue;
        if (items) {
            if (uint64_t(n + 1) * 16 > bytes) return -6;
            items[n].zero = 0;
            items[n].time = s->idx[i].time;
        }
        n++;
    }
    if (needed) *needed = 16 * n;
    if (count) *count = n;
    return 0;
}

int32_t swmfd_get_idx_table(swmfd *f, int32_t idx, swmfds_idx_item *items, uint32_t bytes, int32_t *needed,
                            int32_t *count)
{
    if (!f || f->tag != SWMFD_TAG || f->self != f || idx < 0 || idx >= f->stream_count) return -5;
    if (f->streams[idx].kind != SWMF_KIND_VIDEO || !f->index_usable) return -2;
    int32_t err = -5;
    swmfds *s = swmfds_open(f, idx, &err);
    if (!s) return err;
    const int32_t r = swmfds_get_idx_table(s, items, bytes, needed, count);
    swmfds_close(s);
    return r;
}

} // extern "C"
