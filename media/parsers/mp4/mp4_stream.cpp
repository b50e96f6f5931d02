// MP4 stream level: sample tables read through small cursors, start-code
// conversion, seeking; movie fragments (PIFF, DASH) and encrypted samples.
#include <algorithm>
#include <new>

#include <vornscmn/scmn.h>

#include <vornff/smp4fds.h>

#include "mp4_internal.h"

using namespace mp4;

namespace {

constexpr uint32_t kMaxSample = 64u << 20; // largest sample read into memory

// Reads one sample table in 1 KB blocks through its own file handle.
struct Cursor {
    const scmn_mfal *t = nullptr;
    void *f = nullptr;
    Tbl tb{};
    uint32_t next = 0; // entry the next read returns
    uint32_t have = 0, off = 0, cap = 0;
    bool reseek = true;
    uint8_t buf[1024];

    bool open(const scmn_mfal *table, const Tbl &tbl) {
        t = table;
        tb = tbl;
        if (tb.esize == 0 || tb.esize > 1024) return false;
        cap = 1024 / tb.esize;
        if (tb.count && cap > tb.count) cap = tb.count;
        f = t->open(t, VORNFF_OPEN_HEADER);
        return f != nullptr;
    }
    void close() {
        if (f) t->close(f);
        f = nullptr;
    }
    void move(uint32_t n) {
        next = n;
        have = off = 0;
        reseek = true;
    }
    // 0 entry read into e (esize bytes), 1 end of table, -1 failure.
    int read(const uint8_t **e) {
        if (next >= tb.count) return 1;
        if (off >= have) {
            uint32_t k = tb.count - next;
            if (k > cap) k = cap;
            Io io{t, f};
            if (reseek && !io.seek(tb.pos + int64_t(next) * tb.esize)) return -1;
            if (!io.read(buf, int64_t(k) * tb.esize)) {
                reseek = true;
                return -1;
            }
            reseek = false;
            have = k * tb.esize;
            off = 0;
        }
        *e = buf + off;
        off += tb.esize;
        next++;
        return 0;
    }
};

struct StscE {
    uint32_t first, spc, sdi;
};

struct TrunE {
    uint32_t duration, size, flags, cto;
};

// Where each track run of a fragment starts in the run entries.
struct RunSeg {
    uint32_t first;
    int32_t data_offset;
    int has_data_offset;
};

struct SencE {
    uint8_t iv[16];
    uint16_t subs;
    uint16_t *clear;
    uint32_t *prot;
};

// Fragment state.
struct Frag {
    uint32_t seq;
    int tfhd_seen, mdat_seen;
    int64_t moof_start, moof_end;
    int64_t tfhd_track; // -1 none
    uint32_t tfhd_flags;
    uint64_t base_offset;
    uint32_t sdi, def_dur, def_size, def_flags;
    uint32_t run_count;
    int32_t data_offset;
    int has_data_offset;
    uint32_t first_flags;
    TrunE *run;
    uint8_t *sdtp;
    uint32_t sdtp_count;
    uint64_t tfdt;
    int has_tfdt;
    int64_t mdat_pos, mdat_end;
    uint8_t alg[3], iv_size, kid[16];
    uint32_t senc_count;
    SencE *senc;
    uint32_t saiz_count;
    uint8_t saiz_default;
    uint8_t *saiz;
    uint32_t saio_count;
    uint64_t *saio;
    int traf_index; // trafs of the wanted track seen in this moof
    uint32_t saiz_type, saiz_param, saio_type, saio_param;
    RunSeg *segs;
    uint32_t seg_count;
    uint32_t traf_read; // position of the traf read among the track's trafs
    uint32_t seg_next;  // next run whose start is still ahead
    int64_t traf_end_read; // end of the traf read
};

} // namespace

using FrmFn = int32_t (*)(smp4fds *, uint8_t *, int32_t, int32_t *, int64_t *, int64_t *);
using SeekFn = int32_t (*)(smp4fds *, int64_t *, int64_t *, int32_t);
using KeySeekFn = int32_t (*)(smp4fds *, int64_t *, const uint32_t *, uint32_t);

struct smp4fds {
    uint32_t tag;
    smp4fds *self;
    Track tr;
    void *f;
    const scmn_mfal *t;
    scmn_mfal table;
    // plain sample state
    uint64_t dts; // track time scale
    uint64_t dur; // track time scale
    uint32_t sample;
    uint32_t stts_left;
    uint32_t delta;
    StscE cur_stsc, next_stsc;
    uint32_t chunk_idx, chunk_left;
    int64_t offset;
    uint32_t size;
    uint32_t sdi;
    int sdi_changed;
    Cursor *c_stsc, *c_stco, *c_stts, *c_stsz;
    Cursor *c_ctts; // opened by the first presentation-time query
    int need_pos;
    int seek_state; // 1 next, 2 previous, 3 nearest
    int frag;
    // a fragmented file whose movie box also holds samples: those first
    int hybrid, phase;   // phase 0 the movie box samples, 1 the fragments
    uint64_t plain_end;  // decode time after the movie box samples
    // fragment state
    Frag fr;
    uint64_t f_dts, f_dur;
    uint32_t f_size, f_left, f_index;
    int64_t f_pos;
    // scratch for samples
    uint8_t *tmp;
    uint32_t tmp_cap;
    // duration of a sample whose stts delta is 0 (track time scale)
    uint64_t zdelta;
    // chosen at open: frame and seek functions, and the track's seek function
    FrmFn frm_fn;
    SeekFn seek_fn;
    KeySeekFn key_seek;
    uint32_t sidx_open_count; // segment index entries at open
    int64_t file_size;        // last size asked of the table, 0 unknown
};

namespace {

bool stream_ok(const smp4fds *s) { return s && s->tag == VORNFF_TAG_MP4S; }

void close_cursor_raw(Cursor *&c) {
    if (!c) return;
    c->close();
    delete c;
    c = nullptr;
}

// A stream that reads the movie box's sample tables.
bool plain_ok(const smp4fds *s) {
    return stream_ok(s) && s->f && s->c_stsc && s->c_stco && s->c_stts && (s->c_stsz || s->tr.const_size);
}

int64_t to100ns(const smp4fds *s, uint64_t v) { return int64_t(smp4f_conv_time(v, uint64_t(s->tr.time_scale))); }

uint64_t sat_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) {
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

// 100 ns to track time scale units, saturating.
uint64_t to_scale(uint64_t t, uint64_t ts) {
    return sat_add(sat_mul(t / 10000000u, ts), t % 10000000u * ts / 10000000u);
}

bool grow_tmp(smp4fds *s, uint32_t n) {
    if (n <= s->tmp_cap) return true;
    if (n > kMaxSample) return false;
    auto *p = static_cast<uint8_t *>(std::realloc(s->tmp, n));
    if (!p) return false;
    s->tmp = p;
    s->tmp_cap = n;
    return true;
}

// Start-code conversion over a byte source: in memory or through a file.
struct MemSrc {
    const uint8_t *p;
    bool read(uint8_t *d, uint32_t n) {
        std::memcpy(d, p, n);
        p += n;
        return true;
    }
    bool skip(uint32_t n) {
        p += n;
        return true;
    }
};

struct FileSrc {
    Io io;
    bool read(uint8_t *d, uint32_t n) { return io.read(d, n); }
    bool skip(uint32_t n) { return io.skip(n); }
};

// NAL units with L-byte lengths into start-code form. nals (optional,
// room for nal_cap) receives the unit lengths as host-order uint32 words
// at any alignment; *nal_count counts them. 0, -3 (a length field
// reaching the end of the sample, or L outside 1..4), -4 (the output would
// exceed cap > 0) or -6 (the source failed). A unit is cut at the sample end.
template <class Src>
int nal_walk(Src &src, uint32_t n, int L, uint8_t *out, int64_t cap, int64_t *out_len, uint8_t *nals,
             uint32_t nal_cap, uint32_t *nal_count) {
    if (L < 1 || L > 4) return -3;
    uint32_t left = n;
    int64_t o = 0;
    uint32_t cnt = 0;
    while (left > 0) {
        if (left <= uint32_t(L)) return -3;
        uint8_t b[4];
        if (!src.read(b, uint32_t(L))) return -6;
        left -= uint32_t(L);
        uint32_t len = 0;
        for (int i = 0; i < L; i++) len = len << 8 | b[i];
        if (len > left) len = left;
        if (cap > 0 && o + 4 + len > cap) return -4;
        if (out) {
            std::memcpy(out + o, "\0\0\0\1", 4);
            if (!src.read(out + o + 4, len)) return -6;
        } else if (!src.skip(len)) {
            return -6;
        }
        if (nals && cnt < nal_cap) std::memcpy(nals + 4 * size_t(cnt), &len, 4);
        cnt++;
        o += 4 + int64_t(len);
        left -= len;
    }
    *out_len = o;
    if (nal_count) *nal_count = cnt;
    return 0;
}

// The same over a sample in memory (used by the fragment reader).
int nal_convert(const uint8_t *in, uint32_t n, int L, uint8_t *out, int64_t cap, int64_t *out_len,
                uint8_t *nals, uint32_t nal_cap, uint32_t *nal_count) {
    MemSrc src{in};
    return nal_walk(src, n, L, out, cap, out_len, nals, nal_cap, nal_count);
}

// ---- plain files ----

int read_stsc(smp4fds *s, StscE *e) {
    const uint8_t *p;
    int r = s->c_stsc->read(&p);
    if (r == 0) {
        e->first = be32(p) - 1;
        e->spc = be32(p + 4);
        e->sdi = be32(p + 8);
    }
    return r;
}

void stsc_end(smp4fds *s, StscE *e) { *e = {s->tr.stco.count, 1, 0}; }

// A zero stts delta: the track duration spread over its samples (at least 1).
uint64_t zero_delta(const Track &tr) {
    uint64_t d = tr.duration > 0 ? uint64_t(tr.duration) : 0;
    uint64_t z = tr.stsz.count ? to_scale(d, uint64_t(tr.time_scale)) / tr.stsz.count : 0;
    return z ? z : 1;
}

uint64_t eff_delta(const smp4fds *s, uint32_t d) { return d ? d : s->zdelta; }

int start_plain(smp4fds *s) {
    s->dts = s->dur = 0;
    s->sample = s->stts_left = s->delta = 0;
    s->chunk_idx = s->chunk_left = 0;
    s->offset = 0;
    s->size = 0;
    s->sdi = 0;
    s->sdi_changed = 1;
    s->zdelta = zero_delta(s->tr);
    s->c_stsc->move(0);
    s->c_stco->move(0);
    s->c_stts->move(0);
    if (s->c_stsz) s->c_stsz->move(0);
    s->need_pos = 1;
    if (s->tr.stsc.count == 0) s->cur_stsc = {0, 1, 1};
    else if (read_stsc(s, &s->cur_stsc) != 0) return -1;
    if (read_stsc(s, &s->next_stsc) != 0) stsc_end(s, &s->next_stsc);
    return 0;
}

struct SttsAt {
    uint64_t dts, dur; // track time scale
    uint32_t delta, left;
};

// Walks the stts table from its start to the entry holding sample n; the
// cursor stays after that entry. 0 or -1 when the table ends first.
int stts_find(smp4fds *s, uint32_t n, SttsAt *at) {
    Cursor *c = s->c_stts;
    c->move(0);
    uint64_t t = 0, first = 0;
    for (;;) {
        const uint8_t *p;
        if (c->read(&p) != 0) return -1;
        uint32_t cnt = be32(p), d = be32(p + 4);
        uint64_t e = eff_delta(s, d);
        if (n - first < cnt) {
            at->delta = d;
            at->dur = e;
            at->left = uint32_t(cnt - (n - first));
            at->dts = sat_add(t, sat_mul(n - first, e));
            return 0;
        }
        t = sat_add(t, sat_mul(cnt, e));
        first += cnt;
    }
}

// Sets the stts state (time, duration, samples left) for sample n.
int stts_state(smp4fds *s, uint32_t n) {
    SttsAt at;
    if (stts_find(s, n, &at) != 0) return -1;
    s->delta = at.delta;
    s->dur = at.dur;
    s->stts_left = at.left;
    s->dts = at.dts;
    return 0;
}

// Decode time of sample n (track time scale), leaving the stream as it was.
int stts_time(smp4fds *s, uint32_t n, uint64_t *t) {
    uint32_t keep = s->c_stts->next;
    SttsAt at;
    int r = stts_find(s, n, &at);
    s->c_stts->move(keep);
    if (r == 0) *t = at.dts;
    return r;
}

// Presentation times: decode time plus the sample's composition offset,
// less the first edit's media time (empty edits before it add their
// length). In the track's time scale.
int64_t pts_shift(const smp4fds *s) {
    const Track &t = s->tr;
    if (!t.has_elst) return 0;
    int64_t delay = 0;
    if (t.elst_delay && t.movie_scale > 0 && t.time_scale > 0) {
        const uint64_t d = sat_mul(t.elst_delay, uint64_t(t.time_scale)) / uint64_t(t.movie_scale);
        delay = d > uint64_t(INT64_MAX / 4) ? INT64_MAX / 4 : int64_t(d);
    }
    const int64_t m = t.elst_media_time > INT64_MAX / 4 ? INT64_MAX / 4 : t.elst_media_time;
    return m - delay;
}

// Composition offset of sample n (0 without a ctts table or past it).
int ctts_offset(smp4fds *s, uint32_t n, int64_t *off) {
    *off = 0;
    if (!s->tr.ctts.count || s->tr.ctts.esize != 8) return 0;
    if (!s->c_ctts) {
        s->c_ctts = new (std::nothrow) Cursor();
        if (!s->c_ctts) return -1;
        if (!s->c_ctts->open(s->t, s->tr.ctts)) {
            close_cursor_raw(s->c_ctts);
            return -1;
        }
    }
    Cursor *c = s->c_ctts;
    c->move(0);
    uint64_t first = 0;
    const uint8_t *p;
    while (c->read(&p) == 0) {
        const uint32_t cnt = be32(p);
        if (n - first < cnt) {
            // version 1 offsets are signed; version 0 ones never reach 2^31
            *off = int32_t(be32(p + 4));
            return 0;
        }
        first += cnt;
    }
    return 0;
}

// Presentation time of sample n in 100 ns (0 for a time before the start).
int pts_of(smp4fds *s, uint32_t n, int64_t *out) {
    uint64_t dts;
    int64_t off;
    if (stts_time(s, n, &dts) != 0 || ctts_offset(s, n, &off) != 0) return -1;
    const int64_t v = int64_t(dts > uint64_t(INT64_MAX / 4) ? uint64_t(INT64_MAX / 4) : dts) + off - pts_shift(s);
    *out = v <= 0 ? 0 : to100ns(s, uint64_t(v));
    return 0;
}

// Sum of every stts entry (track time scale).
uint64_t stts_total(smp4fds *s) {
    uint32_t keep = s->c_stts->next;
    s->c_stts->move(0);
    uint64_t t = 0;
    const uint8_t *p;
    while (s->c_stts->read(&p) == 0) t = sat_add(t, sat_mul(be32(p), eff_delta(s, be32(p + 4))));
    s->c_stts->move(keep);
    return t;
}

bool read_chunk(smp4fds *s, int64_t *off) {
    const uint8_t *p;
    if (s->c_stco->read(&p) != 0) return false;
    *off = s->tr.stco.esize == 8 ? int64_t(be64(p)) : int64_t(be32(p));
    return true;
}

// Reads the current sample's stts entry, chunk and size. 0 or -1.
int locate(smp4fds *s) {
    if (s->sample >= s->tr.stsz.count) return -1;
    for (uint32_t guard = 0; s->stts_left == 0; guard++) {
        const uint8_t *p;
        if (guard < 1024 && s->c_stts->read(&p) == 0) {
            s->stts_left = be32(p); // an empty entry: read the next one
            s->delta = be32(p + 4);
        } else {
            s->stts_left = 0xffffffffu; // keep the previous delta
        }
        s->dur = eff_delta(s, s->delta);
    }
    uint32_t guard = 0;
    while (s->chunk_left == 0) {
        while (s->chunk_idx >= s->next_stsc.first && s->next_stsc.first < s->tr.stco.count) {
            s->cur_stsc = s->next_stsc;
            if (s->cur_stsc.sdi != s->sdi) {
                s->sdi = s->cur_stsc.sdi;
                s->sdi_changed = 1;
            }
            if (read_stsc(s, &s->next_stsc) != 0 || s->next_stsc.first <= s->cur_stsc.first)
                stsc_end(s, &s->next_stsc);
        }
        int64_t off;
        if (!read_chunk(s, &off)) return -1;
        s->chunk_idx++;
        s->chunk_left = s->cur_stsc.spc;
        s->offset = off;
        if (++guard > s->tr.stco.count) return -1;
    }
    if (!s->c_stsz) {
        s->size = s->tr.const_size;
    } else {
        const uint8_t *p;
        if (s->c_stsz->read(&p) != 0) return -1;
        s->size = be32(p);
    }
    return 0;
}

// Locates the current sample unless that is done. 0 or -1.
int located(smp4fds *s) {
    if (!s->need_pos) return 0;
    if (locate(s) != 0) return -1;
    s->need_pos = 0;
    return 0;
}

void pass(smp4fds *s) {
    s->stts_left--;
    s->chunk_left--;
    s->dts += s->dur;
    s->sample++;
    s->offset += s->size;
    s->sdi_changed = 0;
    s->need_pos = 1;
}

// The stream at its end: the next read returns 1.
void to_end(smp4fds *s) {
    s->sample = s->tr.stsz.count;
    s->need_pos = 1;
}

// Positions on sample n (stts, stsc, chunk and stsz state).
int seek_core_(smp4fds *s, uint32_t n) {
    if (n >= s->tr.stsz.count) return -1;
    if (stts_state(s, n) != 0) return -1;
    s->c_stsc->move(0);
    StscE cur, nx;
    if (s->tr.stsc.count == 0) cur = {0, 1, 1};
    else if (read_stsc(s, &cur) != 0) return -1;
    if (read_stsc(s, &nx) != 0) stsc_end(s, &nx);
    uint64_t before = 0;
    for (;;) {
        bool last = nx.first >= s->tr.stco.count || nx.first <= cur.first;
        uint64_t chunks = (last ? s->tr.stco.count : nx.first) - (cur.first < s->tr.stco.count ? cur.first : 0);
        uint64_t run = uint64_t(cur.spc) * chunks;
        if (n < before + run || last) break;
        before += run;
        cur = nx;
        if (read_stsc(s, &nx) != 0) stsc_end(s, &nx);
    }
    if (!cur.spc) return -1;
    uint64_t chunk = cur.first + (n - before) / cur.spc;
    uint32_t k = uint32_t((n - before) % cur.spc);
    if (chunk >= s->tr.stco.count) return -1;
    s->c_stco->move(uint32_t(chunk));
    int64_t off;
    if (!read_chunk(s, &off)) return -1;
    uint64_t skip = 0;
    if (!s->c_stsz) {
        skip = uint64_t(s->tr.const_size) * k;
    } else {
        s->c_stsz->move(n - k);
        for (uint32_t i = 0; i < k; i++) {
            const uint8_t *p;
            if (s->c_stsz->read(&p) != 0) return -1;
            skip += be32(p);
        }
    }
    s->cur_stsc = cur;
    s->next_stsc = nx;
    if (cur.sdi != s->sdi) {
        s->sdi = cur.sdi;
        s->sdi_changed = 1;
    }
    s->chunk_idx = uint32_t(chunk) + 1;
    s->chunk_left = cur.spc - k;
    s->offset = off + int64_t(skip);
    s->sample = n;
    s->need_pos = 1;
    return 0;
}

int seek_core(smp4fds *s, uint32_t n) {
    if (seek_core_(s, n) == 0) return 0;
    to_end(s);
    return -1;
}

// Reads the current sample into s->tmp. 0 or -1.
// Bytes [pos, pos + n) lie inside the file; the size is asked again when
// they seem not to (the file may have grown). An unknown size passes.
bool in_file(smp4fds *s, int64_t pos, uint32_t n) {
    if (pos < 0) return false;
    const int64_t end = sat_add(pos, int64_t(n));
    if (s->file_size > 0 && end <= s->file_size) return true;
    int64_t size = 0;
    if (!s->t || !s->t->size || !s->f || s->t->size(s->f, &size) != 0 || size <= 0) return true;
    s->file_size = size;
    return end <= size;
}

int load_sample(smp4fds *s, int64_t pos, uint32_t size) {
    if (!in_file(s, pos, size)) return -1; // nothing allocated for a size the file cannot hold
    if (!grow_tmp(s, size ? size : 1)) return -1;
    Io io{s->t, s->f};
    if (!io.seek(pos) || !io.read(s->tmp, size)) return -1;
    return 0;
}

int build_output(const Track &tr, const SencTable *enc, uint32_t entry, const uint8_t *in, uint32_t n,
                 uint8_t *out, int64_t cap, int64_t *len);

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : int32_t(v); }

// An encrypted sample of a plain file: header and maps from the sample
// table's 'senc' entry of the sample.
int32_t sample_data_enc(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length) {
    int64_t len = 0;
    int r = load_sample(s, s->offset, s->size) != 0
                ? -6
                : build_output(s->tr, &s->tr.senc, s->sample, s->tmp, s->size, nullptr, 0, &len);
    if (r != 0) {
        *length = 0;
        return r;
    }
    *length = clamp32(len);
    if (!buf) return 0;
    if (len > blen) return -4;
    return build_output(s->tr, &s->tr.senc, s->sample, s->tmp, s->size, buf, blen, &len);
}

int32_t h264_read(const scmn_mfal *t, void *f, uint8_t *buf, uint32_t n, int64_t cap, int L, int32_t *length) {
    Io io{t, f};
    int64_t p;
    if (!io.tell(&p)) {
        *length = 0;
        return -6;
    }
    FileSrc src{io};
    int64_t out = 0;
    int r = cap < 0 ? -4 : nal_walk(src, n, L, buf, cap, &out, nullptr, 0, nullptr);
    bool moved = io.seek(r == 0 && !buf ? p : p + int64_t(n));
    if (r == 0 && !moved) r = -6;
    *length = r == 0 ? clamp32(out) : 0;
    return r;
}

// The current sample (located) into buf, or measured. See smp4fds_sample_data.
int32_t sample_data(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length) {
    if (!in_file(s, s->offset, s->size)) {
        *length = 0; // refused before anyone allocates for it
        return -6;
    }
    if (s->tr.encrypted && s->tr.senc.data) return sample_data_enc(s, buf, blen, length);
    Io io{s->t, s->f};
    int L = s->tr.nal_len;
    if (!L) {
        *length = clamp32(s->size);
        if (!buf) return 0;
        if (int64_t(s->size) > blen) return -4;
        return io.seek(s->offset) && io.read(buf, s->size) ? 0 : -1;
    }
    if (!io.seek(s->offset)) {
        *length = 0;
        return -6;
    }
    // start codes replace the length fields: each unit takes at least L bytes
    int64_t bound = int64_t(s->size) + int64_t(4 - L) * (s->size / uint32_t(L));
    if (!buf || bound > blen) {
        int r = h264_read(s->t, s->f, nullptr, s->size, 0, L, length);
        if (r != 0 || !buf) return r;
        if (*length > blen) return -4;
    }
    return h264_read(s->t, s->f, buf, s->size, blen, L, length);
}

// Start codes in place of the NAL lengths in the first bytes of a sample;
// a unit cut by the input or by cap is truncated.
int32_t key_convert(const uint8_t *in, uint32_t n, int L, uint8_t *out, int32_t cap) {
    uint32_t p = 0;
    int32_t o = 0;
    while (p + uint32_t(L) <= n && o + 4 <= cap) {
        uint32_t len = 0;
        for (int i = 0; i < L; i++) len = len << 8 | in[p + uint32_t(i)];
        p += uint32_t(L);
        std::memcpy(out + o, "\0\0\0\1", 4);
        o += 4;
        uint32_t take = len;
        if (take > n - p) take = n - p;
        if (take > uint32_t(cap - o)) take = uint32_t(cap - o);
        std::memcpy(out + o, in + p, take);
        o += int32_t(take);
        p += take;
        if (take < len) break;
    }
    return o;
}

constexpr uint32_t kKeyBytes = 128;       // bytes of a sample the key-frame test reads
constexpr uint32_t kKeyCandidates = 256;  // samples the key-frame search tries

int32_t key_data(smp4fds *s, uint8_t *out, int32_t cap, int32_t *len) {
    uint8_t in[kKeyBytes];
    uint32_t n = s->size < kKeyBytes ? s->size : kKeyBytes;
    Io io{s->t, s->f};
    if (!io.seek(s->offset) || !io.read(in, n)) return -1;
    int L = s->tr.nal_len;
    if (L >= 1 && L <= 4) {
        *len = key_convert(in, n, L, out, cap);
    } else {
        if (int64_t(n) > cap) n = uint32_t(cap);
        std::memcpy(out, in, n);
        *len = int32_t(n);
    }
    return 0;
}

int32_t get_frm_mp4(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length, int64_t *start, int64_t *end) {
    if (located(s) != 0) return 1;
    int32_t r = sample_data(s, buf, blen, length);
    bool bad = r == -3 || r == -6; // unreadable: skipped without times
    if (!bad && start && end) {
        *start = to100ns(s, s->dts);
        *end = to100ns(s, sat_add(s->dts, s->dur));
    }
    if (!buf && !bad) return r;
    pass(s);
    return r;
}

int32_t gettime(smp4fds *s, uint32_t n, int64_t *t) {
    uint64_t v;
    if (stts_time(s, n, &v) != 0) return -1;
    *t = to100ns(s, v);
    return 0;
}

// Sample holding target (100 ns); times past the table give the last sample.
int time_to_sample(smp4fds *s, int64_t target, uint32_t *n) {
    if (target < 0) target = 0;
    uint64_t tt = to_scale(uint64_t(target), uint64_t(s->tr.time_scale));
    Cursor *c = s->c_stts;
    c->move(0);
    uint64_t t = 0, first = 0;
    bool any = false;
    for (;;) {
        const uint8_t *p;
        if (c->read(&p) != 0) {
            if (!any) return -1;
            *n = first ? uint32_t(first - 1 > UINT32_MAX ? UINT32_MAX : first - 1) : 0;
            return 0;
        }
        any = true;
        uint32_t cnt = be32(p);
        uint64_t d = eff_delta(s, be32(p + 4));
        uint64_t span = sat_mul(cnt, d);
        if (tt < sat_add(t, span)) {
            uint64_t k = first + (tt - t) / d;
            *n = uint32_t(k > UINT32_MAX ? UINT32_MAX : k);
            return 0;
        }
        t = sat_add(t, span);
        first += cnt;
    }
}

// Last sync entry at or before n, -1 when n precedes the first.
int64_t sync_at_or_before(const uint32_t *sync, uint32_t count, uint32_t n) {
    int64_t lo = 0, hi = int64_t(count) - 1, found = -1;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        if (sync[mid] <= n) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

int fail_seek(smp4fds *s) {
    to_end(s);
    return -1;
}

// By presentation time: mode 0 the last sync sample at or before the
// target (the first when it precedes them all), mode 1 the first after
// it, mode 3 the nearer of the two (the earlier on a tie). A target past
// the track stands for its end.
int32_t seek_stss(smp4fds *s, int64_t target, const uint32_t *sync, uint32_t count) {
    if (!sync || !count) return fail_seek(s);
    const int64_t shift = pts_shift(s);
    const int64_t shift100 = shift < 0 ? -to100ns(s, uint64_t(-shift)) : to100ns(s, uint64_t(shift));
    uint32_t n;
    if (time_to_sample(s, target + shift100 < 0 ? 0 : target + shift100, &n) != 0) return fail_seek(s);
    int64_t a = sync_at_or_before(sync, count, n);
    if (a < 0) a = 0;
    int64_t pa;
    if (pts_of(s, sync[a], &pa) != 0) return fail_seek(s);
    // composition offsets move a sync sample's time by a few frames: the
    // neighbours decide
    while (pa > target && a > 0) {
        a--;
        if (pts_of(s, sync[a], &pa) != 0) return fail_seek(s);
    }
    int64_t pb = 0;
    bool have_b = false;
    if (pa > target) {
        pb = pa;
        have_b = true;
        a = -1;
    } else {
        while (uint64_t(a + 1) < count) {
            if (pts_of(s, sync[a + 1], &pb) != 0) return fail_seek(s);
            have_b = true;
            if (pb > target) break;
            a++;
            pa = pb;
            have_b = false;
        }
    }
    int64_t pick;
    if (s->seek_state == 1) {
        pick = a + 1;
        if (uint64_t(pick) >= count) return fail_seek(s);
    } else if (a < 0) {
        pick = 0;
    } else if (s->seek_state == 3 && have_b && pb - target < target - pa) {
        pick = a + 1;
    } else {
        pick = a;
    }
    return seek_core(s, sync[pick]) == 0 ? 0 : -1;
}

int key_mt(uint32_t f) {
    if (f == fcc("h264") || f == fcc("s264") || f == fcc("H264") || f == fcc("avcC") || f == fcc("avc1"))
        return SCMN_MT_H264;
    if (f == fcc("mp4v") || f == fcc("m4s2")) return SCMN_MT_MPEG4V;
    if (f == fcc("h263") || f == fcc("s263")) return SCMN_MT_H263;
    return 0;
}

int32_t seek_nostss(smp4fds *s, int64_t target) {
    if (target >= s->tr.duration && s->seek_state == 1) return fail_seek(s);
    uint32_t n;
    if (time_to_sample(s, target, &n) != 0) return fail_seek(s);
    if (!s->tr.keyfrm_detectable) return fail_seek(s);
    uint32_t f = s->tr.fourcc;
    bool all = f == fcc("sawb") || f == fcc("samr") || f == fcc("sqcp") || f == fcc("mp4a") || f == 0x55 ||
               f == 0xFF || s->tr.kind == fcc("soun");
    int mt = key_mt(f);
    // forwards, the search stops at the next sample to read: from there the
    // decoder can go on without a key frame
    uint32_t lower = n > s->sample ? s->sample : 0;
    uint32_t fallback = lower;
    for (uint32_t i = 0; i < kKeyCandidates && i <= n; i++) {
        uint32_t k = n - i;
        if (k <= lower) return seek_core(s, fallback) == 0 ? 0 : -1;
        if (seek_core(s, k) != 0 || located(s) != 0) return seek_core(s, fallback) == 0 ? 0 : -1;
        bool key = all;
        if (!key && mt) {
            uint8_t d[kKeyBytes * 4];
            int32_t len = 0;
            if (key_data(s, d, int32_t(sizeof d), &len) == 0) key = scmn_is_vkeyfrm(mt, d, len) != 0;
        }
        if (key) return seek_core(s, k) == 0 ? 0 : -1;
    }
    return fail_seek(s);
}

int32_t key_seek_stss(smp4fds *s, int64_t *target, const uint32_t *sync, uint32_t count) {
    return seek_stss(s, *target, sync, count);
}
int32_t key_seek_nostss(smp4fds *s, int64_t *target, const uint32_t *, uint32_t) {
    return seek_nostss(s, *target);
}

int32_t seek_keyfrm(smp4fds *s) {
    const Track &tr = s->tr;
    if (!tr.sync_count || !tr.sync) return -1;
    bool next = s->seek_state == 1;
    uint32_t cur = s->sample;
    int64_t e = sync_at_or_before(tr.sync, tr.sync_count, cur);
    uint32_t pick;
    if (next) {
        if (uint64_t(cur) + 1 >= tr.stsz.count || cur >= tr.sync[tr.sync_count - 1] ||
            e + 1 >= int64_t(tr.sync_count))
            return -1;
        pick = tr.sync[e + 1];
    } else {
        if (cur == 0 || cur <= tr.sync[0] || e <= 0) return -1;
        pick = tr.sync[e] == cur ? tr.sync[e - 1] : tr.sync[e];
    }
    return seek_core(s, pick);
}

// The presentation time of the sample the stream stands on (its decode
// time when that cannot be read).
int64_t reached_time(smp4fds *s) {
    int64_t t;
    return pts_of(s, s->sample, &t) == 0 ? t : to100ns(s, s->dts);
}

int32_t seek_mp4(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode) {
    int64_t tg = 0;
    int64_t in = target && *target < 0 ? 0 : target ? *target : 0; // times before the start mean the start
    target = target ? &in : nullptr;
    switch (mode) {
    case 0:
        if (!target) return -1;
        tg = *target > s->tr.duration ? s->tr.duration : *target;
        s->seek_state = 2;
        break;
    case 1:
        s->seek_state = 1;
        if (!target) {
            if (seek_keyfrm(s) != 0) return 1;
            if (reached) *reached = reached_time(s);
            return 0;
        }
        if (*target > s->tr.duration) return -1;
        tg = *target;
        break;
    case 2:
        s->seek_state = 2;
        if (!target) {
            if (seek_keyfrm(s) != 0) return 1;
            if (reached) *reached = reached_time(s);
            return 0;
        }
        tg = 0;
        break;
    case 3:
        if (!target) return -1;
        tg = *target > s->tr.duration ? s->tr.duration : *target;
        s->seek_state = s->tr.sync_count ? 3 : 2;
        break;
    default:
        return -1;
    }
    if (tg <= 0 && s->seek_state == 2) {
        if (start_plain(s) != 0) return -3;
        if (reached) *reached = reached_time(s);
        return 0;
    }
    KeySeekFn fn = s->key_seek ? s->key_seek : s->tr.sync_count ? key_seek_stss : key_seek_nostss;
    if (fn(s, &tg, s->tr.sync, s->tr.sync_count) < 0) return -3;
    s->need_pos = 1;
    if (reached) *reached = reached_time(s);
    return 0;
}

void close_cursor(Cursor *&c) {
    if (!c) return;
    c->close();
    delete c;
    c = nullptr;
}

// ---- fragments ----
void free_frag(Frag &f);

} // namespace

namespace {
smp4fds *open_frag(smp4fd *h, int32_t i, int32_t *error);
} // namespace

#include "mp4_frag.inc"

namespace {

// Decode times of index entries (sample numbers filled in) in one walk of
// the stts table, in sample order; entries past the table keep time 0.
void sync_times(smp4fds *s, smp4fd_idx_entry *e, uint32_t n) {
    auto *order = static_cast<uint32_t *>(std::malloc(size_t(n) * sizeof(uint32_t)));
    if (!order) {
        for (uint32_t i = 0; i < n; i++)
            if (gettime(s, e[i].sample, &e[i].time) != 0) e[i].time = 0;
        return;
    }
    for (uint32_t i = 0; i < n; i++) order[i] = i;
    std::sort(order, order + n, [e](uint32_t a, uint32_t b) { return e[a].sample < e[b].sample; });
    uint32_t keep = s->c_stts->next;
    s->c_stts->move(0);
    uint64_t t = 0, first = 0, cnt = 0, d = 0;
    for (uint32_t i = 0; i < n; i++) {
        smp4fd_idx_entry &x = e[order[i]];
        bool found = true;
        while (x.sample - first >= cnt) {
            t = sat_add(t, sat_mul(cnt, d));
            first += cnt;
            const uint8_t *p;
            if (s->c_stts->read(&p) != 0) {
                found = false;
                break;
            }
            cnt = be32(p);
            d = eff_delta(s, be32(p + 4));
        }
        if (!found) break;
        x.time = to100ns(s, sat_add(t, sat_mul(x.sample - first, d)));
    }
    s->c_stts->move(keep);
    std::free(order);
}

// Frame and seek functions of a fragmented file's stream: the movie box's
// samples (when it has any) come before the fragments.
int32_t get_frm_fragmented(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length, int64_t *start,
                           int64_t *end) {
    if (s->hybrid && s->phase == 0) {
        int32_t r = get_frm_mp4(s, buf, blen, length, start, end);
        if (r != 1) return r;
        // the movie box samples are done: the fragments follow
        s->phase = 1;
        s->f_dts = s->plain_end;
        Io io{s->t, s->f};
        if (!s->tr.first_moof || !io.seek(s->tr.first_moof) || smp4fds_get_moof(s) != 0) return 1;
    }
    return smp4fds_get_frm_piff(s, buf, blen, length, start, end);
}

int32_t seek_fragmented(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode) {
    if (s->hybrid) {
        const bool indexed = s->tr.tfra_count || s->tr.sidx_count;
        bool plain = !target || *target <= 0 || mode == 2 || *target < to100ns(s, s->plain_end) || !indexed;
        s->phase = plain ? 0 : 1;
        if (plain) {
            const int32_t r = seek_mp4(s, target, reached, mode);
            // the next key frame may lie in the fragments
            if (r == 0 || mode != 1 || !target || !indexed) return r;
            s->phase = 1;
        }
    }
    return smp4fds_seek_piff(s, target, reached, mode);
}

// Allocates a stream on track i with its own copies; -2 / -5 in *error.
smp4fds *new_stream(smp4fd *h, int32_t i, int32_t *error) {
    if (i < 0 || i >= h->track_count || h->tracks[i]->time_scale <= 0) {
        *error = -2;
        return nullptr;
    }
    auto *s = static_cast<smp4fds *>(std::calloc(1, sizeof(smp4fds)));
    if (!s) {
        *error = -5;
        return nullptr;
    }
    s->tag = VORNFF_TAG_MP4S;
    s->self = s;
    s->table = h->table;
    s->t = &s->table;
    s->frag = h->fragmented;
    s->fr.tfhd_track = -1;
    if (!deep_copy_track(*h->tracks[i], &s->tr)) {
        smp4fds_close(s);
        *error = -2;
        return nullptr;
    }
    s->sidx_open_count = s->tr.sidx_count;
    s->key_seek = s->tr.sync_count ? key_seek_stss : key_seek_nostss;
    return s;
}

smp4fds *fail_open(smp4fds *s, int32_t *error) {
    smp4fds_close(s);
    *error = -2;
    return nullptr;
}

// Stream of a fragmented file.
smp4fds *open_frag(smp4fd *h, int32_t i, int32_t *error) {
    int32_t dummy;
    if (!error) error = &dummy;
    if (!h || h->tag != VORNFF_TAG_MP4F) return nullptr;
    smp4fds *s = new_stream(h, i, error);
    if (!s) return nullptr;
    s->frm_fn = get_frm_fragmented;
    s->seek_fn = seek_fragmented;
    const Track &tt = s->tr;
    s->hybrid = tt.stsz.count && tt.stco.count && tt.stts.count && tt.stsc.count;
    if (smp4fds_init(s, &s->table, &s->tr) != 0) return fail_open(s, error);
    if (s->hybrid) {
        if (start_plain(s) != 0) return fail_open(s, error);
        s->plain_end = stts_total(s);
    } else {
        smp4fds_start_piff(s);
    }
    *error = 0;
    return s;
}

} // namespace

namespace mp4 {
StreamOpen stream_opener(int32_t fragmented) { return fragmented ? smp4fds_open_piff : smp4fds_open_mp4; }
} // namespace mp4

extern "C" {

VORNFF_API smp4fds *smp4fds_open_mp4(smp4fd *h, int32_t i, int32_t *error) {
    int32_t dummy;
    if (!error) error = &dummy;
    if (!h || h->tag != VORNFF_TAG_MP4F) return nullptr;
    smp4fds *s = new_stream(h, i, error);
    if (!s) return nullptr;
    s->frm_fn = get_frm_mp4;
    s->seek_fn = seek_mp4;
    if (smp4fds_init(s, &s->table, &s->tr) != 0 || !plain_ok(s) || smp4fds_start(s) != 0)
        return fail_open(s, error);
    *error = 0;
    return s;
}

VORNFF_API smp4fds *smp4fds_open(smp4fd *h, int32_t i, int32_t *error) {
    if (!h || h->tag != VORNFF_TAG_MP4F) return nullptr;
    StreamOpen fn = h->open_fn ? h->open_fn : stream_opener(h->fragmented);
    return fn(h, i, error);
}

VORNFF_API int32_t smp4fds_init(smp4fds *s, const scmn_mfal *table, const smp4fd_sh *track) {
    if (!stream_ok(s)) return -1;
    smp4fds_deinit(s);
    if (table && table != &s->table) s->table = *table;
    s->t = &s->table;
    if (!track) track = &s->tr;
    if (!s->table.open) return -2;
    s->f = s->t->open(s->t, track->fragmented && track->kind == fcc("vide") ? VORNFF_OPEN_VIDEO
                                                                              : VORNFF_OPEN_AUDIO);
    if (!s->f) return -2;
    // a fragmented file's track reads the movie box's tables only when it has samples there
    bool tables = !track->fragmented ||
                  (track->stsz.count && track->stco.count && track->stts.count && track->stsc.count);
    if (!tables) return 0;
    if (track->stsc.esize != 12 || track->stts.esize != 8 || (track->stco.esize != 4 && track->stco.esize != 8) ||
        (!track->const_size && track->stsz.esize != 4)) {
        smp4fds_deinit(s);
        return -2;
    }
    s->c_stsc = new (std::nothrow) Cursor();
    s->c_stco = new (std::nothrow) Cursor();
    s->c_stts = new (std::nothrow) Cursor();
    if (!track->const_size) s->c_stsz = new (std::nothrow) Cursor();
    bool ok = s->c_stsc && s->c_stco && s->c_stts && (track->const_size || s->c_stsz);
    ok = ok && s->c_stsc->open(s->t, track->stsc) && s->c_stco->open(s->t, track->stco) &&
         s->c_stts->open(s->t, track->stts) && (!s->c_stsz || s->c_stsz->open(s->t, track->stsz));
    if (!ok) {
        smp4fds_deinit(s);
        return -2;
    }
    return 0;
}

VORNFF_API void smp4fds_deinit(smp4fds *s) {
    if (!stream_ok(s)) return;
    close_cursor(s->c_stsc);
    close_cursor(s->c_stco);
    close_cursor(s->c_stts);
    close_cursor(s->c_stsz);
    close_cursor(s->c_ctts);
    if (s->f) s->t->close(s->f);
    s->f = nullptr;
}

VORNFF_API int32_t smp4fds_start(smp4fds *s) {
    if (!plain_ok(s)) return -1;
    return start_plain(s) == 0 ? 0 : -2;
}

VORNFF_API int32_t smp4fds_sample_offset(smp4fds *s) {
    if (!plain_ok(s)) return -1;
    return located(s) == 0 ? 0 : 1;
}

VORNFF_API int32_t smp4fds_sample_next(smp4fds *s) {
    if (!plain_ok(s)) return -1;
    if (located(s) != 0) return 1;
    pass(s);
    return 0;
}

VORNFF_API int32_t smp4fds_sample_data(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length) {
    if (!plain_ok(s)) return -1;
    int32_t dummy;
    if (!length) length = &dummy;
    if (located(s) != 0) return 1;
    return sample_data(s, buf, buf_len, length);
}

VORNFF_API int32_t smp4fds_sample_key_data(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length) {
    if (!plain_ok(s) || !buf || buf_len < 0) return -1;
    int32_t dummy;
    if (!length) length = &dummy;
    if (located(s) != 0) return 1;
    return key_data(s, buf, buf_len, length);
}

VORNFF_API int32_t smp4fds_seek_core(smp4fds *s, uint32_t sample) {
    if (!plain_ok(s)) return -1;
    return seek_core(s, sample);
}

VORNFF_API int32_t smp4fds_seek_keyfrm(smp4fds *s) {
    if (!plain_ok(s)) return -1;
    return seek_keyfrm(s);
}

VORNFF_API int32_t smp4fds_seek_stss(smp4fds *s, int64_t *target, const uint32_t *sync, uint32_t sync_count) {
    if (!plain_ok(s) || !target) return -1;
    return seek_stss(s, *target, sync, sync_count);
}

VORNFF_API int32_t smp4fds_seek_nostss(smp4fds *s, int64_t *target, const uint32_t *, uint32_t) {
    if (!plain_ok(s) || !target) return -1;
    return seek_nostss(s, *target);
}

VORNFF_API int32_t smp4fds_stts_gettime(smp4fds *s, uint32_t sample, int64_t *time) {
    if (!plain_ok(s) || !time) return -1;
    return gettime(s, sample, time);
}

VORNFF_API int32_t smp4fd_h264_frm_read(const scmn_mfal *table, void *file, uint8_t *buf, int32_t sample_size,
                                        int32_t buf_len, int32_t nal_length_size, int32_t *length) {
    int32_t dummy;
    if (!length) length = &dummy;
    *length = 0;
    if (!table || !file || !table->read || !table->seek || !table->tell) return -6;
    if (sample_size < 0) return -3;
    return h264_read(table, file, buf, uint32_t(sample_size), buf ? buf_len : 0, nal_length_size, length);
}

VORNFF_API int32_t smp4fds_get_frm_mp4(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length,
                                       int64_t *start, int64_t *end) {
    if (!plain_ok(s)) return -1;
    int32_t dummy;
    if (!length) length = &dummy;
    return get_frm_mp4(s, buf, buf_len, length, start, end);
}

VORNFF_API int32_t smp4fds_seek_mp4(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode) {
    if (!plain_ok(s)) return -1;
    return seek_mp4(s, target, reached, mode);
}

VORNFF_API void smp4fds_close(smp4fds *s) {
    if (!stream_ok(s)) return;
    smp4fds_deinit(s);
    free_frag(s->fr);
    free_track(&s->tr);
    std::free(s->tmp);
    s->tag = 0;
    std::free(s);
}

VORNFF_API int32_t smp4fds_get_frm(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length, int64_t *start,
                                   int64_t *end) {
    if (!stream_ok(s) || !s->frm_fn) return -1;
    int32_t dummy;
    if (!length) length = &dummy;
    return s->frm_fn(s, buf, blen, length, start, end);
}

VORNFF_API int32_t smp4fds_seek(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode) {
    if (!stream_ok(s) || !s->seek_fn) return -1;
    return s->seek_fn(s, target, reached, mode);
}

VORNFF_API int32_t smp4fds_get_info_vid(smp4fds *s, smp4fd_info_vid *out) {
    if (!stream_ok(s) || !out) return -1;
    *out = s->tr.vid;
    return 0;
}
VORNFF_API int32_t smp4fds_get_info_aud(smp4fds *s, smp4fd_info_aud *out) {
    if (!stream_ok(s) || !out) return -1;
    *out = s->tr.aud;
    return 0;
}
VORNFF_API int32_t smp4fds_get_info_txt(smp4fds *s, smp4fd_info_txt *out) {
    if (!stream_ok(s) || !out) return -1;
    *out = s->tr.txt;
    return 0;
}
VORNFF_API int32_t smp4fds_get_format(smp4fds *s, uint8_t *buf, int32_t *length) {
    if (!stream_ok(s)) return -1;
    return mp4_format(&s->tr, buf, length);
}

VORNFF_API int32_t smp4fds_get_idx_table(smp4fds *s, smp4fd_idx_entry *buf, int32_t buf_bytes, int32_t *bytes,
                                         int32_t *entries) {
    if (!stream_ok(s)) return -1;
    if (s->tr.kind != fcc("vide") || !s->tr.sync_count) return -2;
    if (s->tr.sync_count > uint32_t(INT32_MAX / 16)) return -2;
    int32_t n = int32_t(s->tr.sync_count);
    if (bytes) *bytes = n * 16;
    if (entries) *entries = n;
    if (!buf) return 0;
    if (buf_bytes < n * 16) return -4;
    if (s->frag) {
        for (int32_t i = 0; i < n; i++) buf[i] = {s->tr.sync[i], 0, 0};
        return 0;
    }
    for (int32_t i = 0; i < n; i++) buf[i] = {s->tr.sync[i], 0, 0};
    if (s->c_stts) sync_times(s, buf, uint32_t(n));
    return 0;
}

} // extern "C"
