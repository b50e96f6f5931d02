// ASF parser, stream level: data packets, payloads and frames.
#include <cstdlib>
#include <cstring>

#include "swmfds_packet.h"

using namespace swmf;

namespace swmf {

// The self pointer ties the tag to one address, so a struct copy such as a local swmfds fails this
// check even though its tag matches.
bool stream_ok(const swmfds *s) { return s && s->tag == SWMFDS_TAG && s->self == s && s->file; }

// With differing packet limits the size is the average over the data: 10000 bytes in 4 packets
// with a max_packet of 3200 gives 2500. The average counts only when positive and below
// max_packet, so the result never outgrows the max_packet bytes allocated for s->pkt.
int32_t packet_size(const swmfd *f)
{
    int64_t p = f->max_packet;
    if (f->min_packet != f->max_packet && f->total_packets != 0) {
        int64_t q = (f->data_end - f->first_packet) / int64_t(f->total_packets);
        if (q > 0 && q < p) p = q;
    }
    return int32_t(p);
}

// Callers shift the flag byte without masking it, so the two low bits are picked out here. A field
// of type 0 takes no bytes and yields 0. When the bytes run out, *pos is left unmoved.
static bool read_var(const uint8_t *b, int32_t n, int32_t *pos, int type, uint32_t *v)
{
    static const int kLen[4] = {0, 1, 2, 4};
    const int k = kLen[type & 3];
    if (*pos + k > n) return false;
    const uint8_t *q = b + *pos;
    *v = k == 0 ? 0 : k == 1 ? q[0] : k == 2 ? get_wle(q) : get_dwle(q);
    *pos += k;
    return true;
}

int32_t parse_packet_header(swmfds *s, const uint8_t *b, int32_t n, int32_t P, bool check_sn)
{
    int32_t pos = 0;
    if (n < 1) return -4;
    // The high bit announces error correction data. Only the form with two data bytes and no other
    // flags is accepted (0x82), hence 3 bytes to skip.
    if (b[0] & 0x80) {
        if ((b[0] & 0x70) || (b[0] & 0x0F) != 2) return -4;
        pos = 3;
    }
    if (pos + 2 > n) return -4;
    const uint8_t lt = b[pos], pf = b[pos + 1];
    pos += 2;
    if (check_sn && (pf >> 6) != 1) return -4;
    uint32_t plen = 0, seq = 0, pad = 0;
    // The fields lie in the order packet length, sequence, padding, which is not the bit order of
    // their types. For lt = 0x09 there is no length and no sequence, one byte of padding length,
    // and bit 0 marks multiple payloads.
    if (!read_var(b, n, &pos, lt >> 5, &plen) || !read_var(b, n, &pos, lt >> 1, &seq) ||
        !read_var(b, n, &pos, lt >> 3, &pad))
        return -4;
    if (((lt >> 5) & 3) == 0) plen = uint32_t(P);
    // Four bytes of send time in milliseconds, then two bytes of duration that are skipped.
    if (pos + 6 > n) return -4;
    s->send_time = get_dwle(b + pos);
    pos += 6;
    s->len_type = lt;
    s->prop_flags = pf;
    s->multi = lt & 1;
    // Keeps both values inside int32_t for the casts below and the padding within the packet.
    if (plen > 0x7FFFFFFFu || pad > plen) return -4;
    s->pkt_len = int32_t(plen);
    s->pad_len = int32_t(pad);
    if (s->multi) {
        if (pos + 1 > n) return -4;
        s->payload_count = b[pos] & 0x3F;
        s->pl_type = uint8_t(b[pos] >> 6);
        pos++;
    } else {
        s->payload_count = 1;
    }
    s->offset = pos;
    s->payload_i = 0;
    s->compressed = 0;
    s->cp_sub = 0;
    s->cp_used = 0;
    s->cp_len = 0;
    return 0;
}

// Leaves the stream untouched: the caller moves on by setting s->offset to data_pos + data_len.
// All positions are counted from the start of the packet.
int32_t parse_payload(const swmfds *s, const uint8_t *b, int32_t n, int32_t P, int32_t pos, Payload *pl)
{
    const swmfd *f = s->file;
    const uint8_t pf = s->prop_flags;
    if (pos + 1 > n) return -4;
    pl->hdr_pos = pos;
    const uint8_t snb = b[pos++];
    pl->sn = snb & 0x7F;
    pl->key = snb >> 7;
    uint32_t mon = 0, off = 0, rep = 0;
    // The object number is read only to step over it; the offset and the replicated data length
    // follow it.
    if (!read_var(b, n, &pos, pf >> 4, &mon) || !read_var(b, n, &pos, pf >> 2, &off) ||
        !read_var(b, n, &pos, pf, &rep))
        return -4;
    if (rep > uint32_t(P)) return -4;
    pl->off = off;
    pl->rep_len = int32_t(rep);
    pl->rep_pos = pos;
    pl->compressed = false;
    pl->obj_size = 0;
    pl->delta = 0;
    int64_t ms;
    // Replicated data starts with the object size and the presentation time in milliseconds, so
    // fewer than 8 bytes are refused. The length 1 is the mark of a compressed payload: its single
    // byte is the time step between sub-payloads, and the offset field carries the presentation
    // time instead of an offset.
    if (rep >= 2) {
        if (rep < 8 || pos + int32_t(rep) >= n) return -4;
        pl->obj_size = get_dwle(b + pos);
        ms = get_dwle(b + pos + 4);
        pos += int32_t(rep);
    } else if (rep == 1) {
        if (pos + 1 > n) return -4;
        pl->compressed = true;
        pl->delta = int64_t(b[pos]) * 10000;
        pos++;
        ms = off;
        pl->off = 0;
    } else {
        // Without replicated data the payload has no time of its own, so the packet's send time
        // stands in.
        ms = s->send_time;
    }
    // Milliseconds become 100 ns units before the Preroll comes off: 5000 ms with a preroll of
    // 30000000 gives 20000000, or 2 s. Times inside the Preroll are reported as 0.
    int64_t t = ms * 10000 - f->preroll;
    pl->time = t < 0 ? 0 : t;
    int64_t len;
    if (s->multi) {
        uint32_t v = 0;
        if (!read_var(b, n, &pos, s->pl_type, &v)) return -4;
        len = v;
    } else {
        // A single payload has no length field and takes what the padding leaves: pkt_len 3200,
        // pad_len 100 and pos 20 give 3080 bytes.
        len = int64_t(s->pkt_len) - s->pad_len - pos;
    }
    if (len < 0 || pos + len > n) return -4;
    pl->data_pos = pos;
    pl->data_len = int32_t(len);
    return 0;
}

// Clearing pkt_loaded makes the next frame read fetch a packet. gathered is kept on purpose, since
// a frame may continue in the next packet.
void finish_packet(swmfds *s)
{
    s->offset = 0;
    s->payload_i = 0;
    s->pkt_loaded = 0;
    s->compressed = 0;
}

// The end-of-packet rule; strict also reports a packet whose payloads run
// past its length.
int32_t end_of_packet(swmfds *s, int32_t P, bool strict)
{
    // A packet ends when its payloads are counted out, or when the offset meets the padding
    // exactly, as with offset 3150, pad_len 50 and pkt_len 3200, even if the count promised more.
    const bool all = s->payload_i >= s->payload_count;
    const bool filled = s->offset + s->pad_len == s->pkt_len && (s->pkt_len <= P || all);
    if (all || (filled && !s->compressed)) {
        finish_packet(s);
        return 0;
    }
    if (strict && s->offset + s->pad_len > s->pkt_len) return -4;
    return 0;
}

} // namespace swmf

extern "C" {

// The stream is a slot inside the file, not an allocation, and can be open only once at a time. A
// bad file pointer returns null without setting *err, so callers preset it.
swmfds *swmfds_open(swmfd *f, int32_t idx, int32_t *err)
{
    if (!f || f->tag != SWMFD_TAG || f->self != f) return nullptr;
    auto fail = [&](int32_t e) -> swmfds * {
        if (err) *err = e;
        return nullptr;
    };
    if (idx < 0 || idx >= f->stream_count) return fail(-5);
    swmfds *s = &f->streams[idx];
    if (s->open) return fail(-5);
    s->tag = SWMFDS_TAG;
    s->self = s;
    s->file = f;
    s->table = &f->table;
    const int32_t mode = s->kind == SWMF_KIND_VIDEO ? 6 : s->kind == SWMF_KIND_AUDIO && f->video_count == 0 ? 0 : 2;
    void *fh = f->table.open(&f->table, mode);
    if (!fh) return fail(-3);
    // The header object's size sits after its 16-byte GUID. Adding the 50 bytes that head the data
    // object puts the handle on the first packet: a size of 5000 gives position 5050.
    uint8_t b[24];
    if (!read_full(s->table, fh, b, 24) || !swmf_cmp_guid(b, SWMF_GUID_HDR) ||
        !seek_to(s->table, fh, int64_t(get_qwle(b + 16)) + 50)) {
        f->table.close(fh);
        return fail(-4);
    }
    s->pkt = static_cast<uint8_t *>(std::malloc(f->max_packet));
    if (!s->pkt) {
        f->table.close(fh);
        return fail(-7);
    }
    s->fh = fh;
    s->offset = s->payload_i = s->gathered = s->idx_pos = 0;
    s->pkt_loaded = s->resume = s->compressed = 0;
    s->pkt_read = 0;
    s->open = 1;
    // the first index entry named a later packet: shift the entries by the
    // time of the frame found there, once per file
    if (f->idx_first_packet >= 1 && s->idx && s->idx_count >= 2) {
        int64_t here = 0;
        if (tell_at(s->table, fh, &here) && here != 0 && s->idx[1].pos != 0 && seek_to(s->table, fh, s->idx[1].pos)) {
            // The probe reads frames through the live stream and so disturbs its state; the copy
            // and the final seek put everything back. The shifted times survive because they live
            // in the array behind s->idx.
            swmfds saved = *s;
            int32_t len = 0;
            // With no buffer this only asks for the size, so the second call can deliver the same
            // frame.
            if (swmfds_get_frm(s, nullptr, 0, &len, nullptr, nullptr, nullptr) == 0 && len > 0) {
                void *tmp = std::malloc(size_t(len));
                int64_t t = 0, e = 0;
                if (tmp && swmfds_get_frm(s, tmp, len, &len, &t, &e, nullptr) == 0 && t > 0)
                    for (int32_t i = 1; i < s->idx_count; i++) s->idx[i].time += t;
                std::free(tmp);
            }
            swmfd_idx_entry *idx = s->idx;
            int32_t count = s->idx_count;
            *s = saved;
            s->idx = idx;
            s->idx_count = count;
            seek_to(s->table, fh, here);
        }
        // Cleared even when the probe failed, so a later open neither retries nor shifts the
        // entries twice.
        f->idx_first_packet = 0;
    }
    return s;
}

// tag and self stay set, so later calls on the stream get -1 rather than -5, a second close does
// nothing, and the slot can be opened again.
void swmfds_close(swmfds *s)
{
    if (!stream_ok(s) || !s->open) return;
    s->table->close(s->fh);
    s->fh = nullptr;
    std::free(s->pkt);
    s->pkt = nullptr;
    s->open = 0;
}

// Returns 0 with a frame, 1 at the data end, and -6 with *len set when the buffer is too small. A
// null buf only asks for a size.
int32_t swmfds_get_frm(swmfds *s, void *buf, int32_t buf_size, int32_t *len, int64_t *time, int64_t *end,
                       swmfds_sample_info *rep)
{
    if (!stream_ok(s)) return -5;
    if (!s->open) return -1;
    if (rep) std::memset(rep, 0, sizeof *rep);
    swmfd *f = s->file;
    const int32_t P = packet_size(f);
    auto *out = static_cast<uint8_t *>(buf);
    // piece_count goes on counting past the 256 sizes that are stored: 300 pieces give a count of
    // 300 with the first 256 sizes.
    auto piece = [&](int32_t n) {
        if (!rep) return;
        if (rep->piece_count < 256) rep->piece_sizes[rep->piece_count] = n;
        rep->piece_count++;
        if ((f->drm.flags & SWMF_DRM_PSI) && s->sid_len) {
            rep->sid_len = s->sid_len;
            std::memcpy(rep->sid, s->sid, 8);
        }
    };
    for (;;) {
        if (!s->pkt_loaded) {
            int64_t pos = 0;
            if (!tell_at(s->table, s->fh, &pos)) return -3;
            // A key-frame seek left the handle at a payload header inside the packet. The parsed
            // header fields are still in s, so only the rest of the packet is read and the header
            // must not be parsed again, which would reset offset and payload_i.
            if (s->resume && s->offset != 0) {
                s->resume = 0;
                if (!read_full(s->table, s->fh, s->pkt + s->offset, P - s->offset)) return -3;
                s->pkt_loaded = 1;
                s->pkt_read = P;
            } else {
                s->resume = 0;
                if (pos < f->first_packet || pos >= f->data_end) return 1;
                if (!read_full(s->table, s->fh, s->pkt, P)) return -3;
                s->pkt_loaded = 1;
                s->pkt_read = P;
                if (int32_t e = parse_packet_header(s, s->pkt, P, P, false)) return e;
            }
        }
        while (s->payload_i < s->payload_count) {
            // A compressed payload is a run of whole frames, each behind a length byte, and one is
            // returned per call. cp_used counts the length bytes too: a cp_len of 30 holds three
            // frames of 9.
            if (s->compressed) {
                const int32_t left = s->cp_len - s->cp_used;
                if (left <= 0) {
                    s->compressed = 0;
                    s->payload_i++;
                    continue;
                }
                const int32_t size = s->pkt[s->offset];
                if (1 + size > left || s->offset + 1 + size > s->pkt_read) return -4;
                if (!out) {
                    if (len) *len = size;
                    return 0;
                }
                if (size > buf_size) {
                    if (len) *len = size;
                    return -6;
                }
                std::memcpy(out, s->pkt + s->offset + 1, size_t(size));
                s->offset += 1 + size;
                s->cp_used += 1 + size;
                piece(size);
                // The third sub-payload (cp_sub 2) at cp_time 20000000 with a step of 400000 gets
                // 20800000.
                const int64_t t = s->cp_time + int64_t(s->cp_sub) * s->cp_delta;
                s->cp_sub++;
                if (s->cp_used >= s->cp_len) {
                    s->payload_i++;
                    s->compressed = 0;
                }
                if (len) *len = size;
                if (time) *time = t;
                if (end) *end = t + s->frame_duration;
                end_of_packet(s, P, false);
                return 0;
            }
            if (s->offset + s->pad_len > s->pkt_len) return -4;
            Payload pl;
            if (int32_t e = parse_payload(s, s->pkt, s->pkt_read, P, s->offset, &pl)) return e;
            if (pl.sn != s->stream_number) {
                s->offset = pl.data_pos + pl.data_len;
                s->payload_i++;
                continue;
            }
            // payload_i stays put: the next round enters the branch above, which advances it once
            // cp_len is used up.
            if (pl.compressed) {
                s->compressed = 1;
                s->cp_time = pl.time;
                s->cp_delta = pl.delta;
                s->cp_len = pl.data_len;
                s->cp_used = 0;
                s->cp_sub = 0;
                s->offset = pl.data_pos;
                continue;
            }
            const uint32_t obj = pl.rep_len >= 8 ? pl.obj_size : uint32_t(pl.data_len);
            if (!out) {
                if (len) *len = int32_t(obj > 0x7FFFFFFFu ? 0x7FFFFFFF : obj);
                return 0;
            }
            if (pl.rep_len >= 8) {
                s->sid_len = 0;
                const int32_t k = s->ext_after_sid;
                // The 8 bytes lie just before the last k bytes of the replicated data. The minimum
                // of 16 + k keeps them clear of the object size and time: rep_len 24 with k 4
                // reads from byte 12.
                if ((f->drm.flags & SWMF_DRM_PSI) && pl.rep_len >= 16 + k) {
                    std::memcpy(s->sid, s->pkt + pl.rep_pos + pl.rep_len - k - 8, 8);
                    s->sid_len = 8;
                }
            }
            // The payload is not consumed and gathered is kept, so a retry copies on from there
            // and its buffer must already hold the earlier pieces. *len covers the pieces up to
            // this one, not the whole object.
            if (int64_t(s->gathered) + pl.data_len > buf_size) {
                if (len) *len = s->gathered + pl.data_len;
                return -6;
            }
            std::memcpy(out + s->gathered, s->pkt + pl.data_pos, size_t(pl.data_len));
            s->gathered += pl.data_len;
            s->offset = pl.data_pos + pl.data_len;
            s->payload_i++;
            piece(pl.data_len);
            // The second test ends a frame whose earlier pieces were never gathered, for example
            // after off 3000 plus 2000 bytes of a 5000-byte object; *len then tells only what was
            // copied.
            if (uint32_t(s->gathered) >= obj || uint64_t(pl.off) + uint32_t(pl.data_len) == obj) {
                if (len) *len = s->gathered;
                if (time) *time = pl.time;
                if (end) *end = pl.time + s->frame_duration;
                s->gathered = 0;
                end_of_packet(s, P, false);
                return 0;
            }
        }
        if (int32_t e = end_of_packet(s, P, true)) return e;
        if (s->pkt_loaded) finish_packet(s); // payloads done
    }
}

int32_t swmfds_get_format(swmfds *s, void *dst, int32_t *size)
{
    if (!stream_ok(s)) return -5;
    if (!s->open) return -1;
    return swmfd_get_format(s->file, s->index, dst, size);
}

int32_t swmfds_get_info_vid(swmfds *s, swmfd_info_vid *out)
{
    if (!stream_ok(s)) return -5;
    if (!s->open) return -1;
    return swmfd_get_info_vid(s->file, s->index, out);
}

int32_t swmfds_get_info_aud(swmfds *s, swmfd_info_aud *out)
{
    if (!stream_ok(s)) return -5;
    if (!s->open) return -1;
    return swmfd_get_info_aud(s->file, s->index, out);
}

} // extern "C"
