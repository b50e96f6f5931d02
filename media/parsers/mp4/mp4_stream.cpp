// MP4 stream level: sample tables read through small cursors, start-code
// conversion, seeking; movie fragments (PIFF, DASH) and encrypted samples.
#include <new>

#include <vornscmn/scmn.h>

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
    uint32_t sidx_open_count; // segment index entries at open
};

namespace {

bool stream_ok(const smp4fds *s) { return s && s->tag == VORNFF_TAG_MP4S; }

int64_t to100ns(const smp4fds *s, uint64_t v) { return int64_t(smp4f_conv_time(v, uint64_t(s->tr.time_scale))); }

bool grow_tmp(smp4fds *s, uint32_t n) {
    if (n <= s->tmp_cap) return true;
    if (n > kMaxSample) return false;
    auto *p = static_cast<uint8_t *>(std::realloc(s->tmp, n));
    if (!p) return false;
    s->tmp = p;
    s->tmp_cap = n;
    return true;
}

// NAL units with L-byte lengths into start-code form. nals (optional)
// receives the unit lengths; *nal_count counts them. Returns 0, -3 (a
// length field runs past the sample) or -4 (out would exceed cap > 0).
int nal_convert(const uint8_t *in, uint32_t n, int L, uint8_t *out, int64_t cap, int64_t *out_len,
                uint32_t *nals, uint32_t nal_cap, uint32_t *nal_count) {
    uint32_t p = 0;
    int64_t o = 0;
    uint32_t cnt = 0;
    while (p < n) {
        if (n - p <= uint32_t(L)) return -3;
        uint32_t len = 0;
        for (int i = 0; i < L; i++) len = len << 8 | in[p + i];
        p += uint32_t(L);
        if (len > n - p) len = n - p;
        if (cap > 0 && o + 4 + len > cap) return -4;
        if (out) {
            std::memcpy(out + o, "\0\0\0\1", 4);
            std::memcpy(out + o + 4, in + p, len);
        }
        if (nals && cnt < nal_cap) nals[cnt] = len;
        cnt++;
        o += 4 + int64_t(len);
        p += len;
    }
    *out_len = o;
    if (nal_count) *nal_count = cnt;
    return 0;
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

int start_plain(smp4fds *s) {
    s->dts = s->dur = 0;
    s->sample = s->stts_left = s->delta = 0;
    s->chunk_idx = s->chunk_left = 0;
    s->offset = 0;
    s->sdi = 0;
    s->sdi_changed = 1;
    s->c_stsc->move(0);
    s->c_stco->move(0);
    s->c_stts->move(0);
    if (s->c_stsz) s->c_stsz->move(0);
    if (s->tr.stsc.count == 0) s->cur_stsc = {0, 1, 1};
    else if (read_stsc(s, &s->cur_stsc) != 0) return -1;
    if (read_stsc(s, &s->next_stsc) != 0) stsc_end(s, &s->next_stsc);
    s->need_pos = 1;
    return 0;
}

// Sets the stts state (time, duration, samples left) for sample n.
int stts_state(smp4fds *s, uint32_t n) {
    s->c_stts->move(0);
    uint64_t t = 0;
    uint32_t first = 0;
    for (;;) {
        const uint8_t *p;
        if (s->c_stts->read(&p) != 0) return -1;
        uint32_t cnt = be32(p), d = be32(p + 4);
        if (n - first < cnt) {
            s->delta = d;
            s->stts_left = cnt - (n - first);
            s->dts = t + uint64_t(n - first) * d;
            s->dur = d;
            if (!s->dur && s->tr.stsz.count) s->dur = 0; // handled at delivery
            return 0;
        }
        t += uint64_t(cnt) * d;
        first += cnt;
    }
}

bool read_chunk(smp4fds *s, int64_t *off) {
    const uint8_t *p;
    if (s->c_stco->read(&p) != 0) return false;
    *off = s->tr.stco.esize == 8 ? int64_t(be64(p)) : int64_t(be32(p));
    return true;
}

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
        s->dur = s->delta;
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
    if (s->tr.const_size) {
        s->size = s->tr.const_size;
    } else {
        const uint8_t *p;
        if (s->c_stsz->read(&p) != 0) return -1;
        s->size = be32(p);
    }
    return 0;
}

void pass(smp4fds *s) {
    s->stts_left--;
    s->chunk_left--;
    s->dts += s->dur;
    s->sample++;
    s->offset += s->size;
    s->sdi_changed = 0;
}

// Positions on sample n (stts, stsc, chunk and stsz state).
int seek_core(smp4fds *s, uint32_t n) {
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
    if (s->tr.const_size) {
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

uint64_t sample_dur(const smp4fds *s) {
    if (s->dur) return s->dur;
    // a zero delta: the track duration spread over its samples
    uint64_t total = uint64_t(s->tr.duration) * uint64_t(s->tr.time_scale) / 10000000u;
    return s->tr.stsz.count ? total / s->tr.stsz.count : 0;
}

// Reads the current sample into s->tmp. 0 or -1.
int load_sample(smp4fds *s, int64_t pos, uint32_t size) {
    if (!grow_tmp(s, size ? size : 1)) return -1;
    Io io{s->t, s->f};
    if (!io.seek(pos) || !io.read(s->tmp, size)) return -1;
    return 0;
}

int32_t get_frm_enc_plain(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length, int64_t *start,
                          int64_t *end);

int32_t get_frm_plain(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length, int64_t *start, int64_t *end) {
    if (s->need_pos) {
        if (locate(s) != 0) return 1;
        s->need_pos = 0;
    }
    int64_t out = s->size;
    int r = 0;
    bool loaded = false;
    if (s->tr.encrypted && s->tr.senc.data) return get_frm_enc_plain(s, buf, blen, length, start, end);
    if (s->tr.nal_len) {
        if (load_sample(s, s->offset, s->size) != 0) {
            r = -6;
        } else {
            loaded = true;
            r = nal_convert(s->tmp, s->size, s->tr.nal_len, nullptr, 0, &out, nullptr, 0, nullptr);
        }
        if (r != 0) {
            *length = 0;
            pass(s);
            s->need_pos = 1;
            return r;
        }
    }
    if (out > INT32_MAX) out = INT32_MAX;
    if (length) *length = int32_t(out);
    uint64_t d = sample_dur(s);
    if (start && end) {
        *start = to100ns(s, s->dts);
        *end = to100ns(s, s->dts + d);
    }
    if (!buf) return 0;
    if (out > blen) r = -4;
    else if (s->tr.nal_len) {
        int64_t o;
        nal_convert(s->tmp, s->size, s->tr.nal_len, buf, 0, &o, nullptr, 0, nullptr);
    } else {
        (void)loaded;
        Io io{s->t, s->f};
        if (!io.seek(s->offset) || !io.read(buf, s->size)) r = -1;
    }
    s->dur = d;
    pass(s);
    s->need_pos = 1;
    return r;
}

int32_t gettime(smp4fds *s, uint32_t n, int64_t *t) {
    if (stts_state(s, n) != 0) return -1;
    *t = to100ns(s, s->dts);
    return 0;
}

// Sample holding target (100 ns).
int time_to_sample(smp4fds *s, int64_t target, uint32_t *n) {
    if (target < 0) target = 0;
    uint64_t ts = uint64_t(s->tr.time_scale), whole = uint64_t(target) / 10000000u, tt;
    if (__builtin_mul_overflow(whole, ts, &tt)) tt = UINT64_MAX;
    else tt += uint64_t(target) % 10000000u * ts / 10000000u;
    Cursor *c = s->c_stts;
    c->move(0);
    uint64_t t = 0;
    uint32_t first = 0;
    uint32_t cnt = 0, d = 0;
    bool any = false;
    for (;;) {
        const uint8_t *p;
        int r = c->read(&p);
        if (r != 0) {
            if (!any) return -1;
            // every later time: the last sample
            *n = first ? first - 1 : 0;
            return 0;
        }
        any = true;
        cnt = be32(p);
        d = be32(p + 4);
        uint64_t span = uint64_t(cnt) * d;
        if (tt < t + span) {
            uint64_t k = d ? (tt - t) / d : 0;
            *n = first + uint32_t(k);
            return 0;
        }
        t += span;
        first += cnt;
    }
}

// Last sync entry at or before n, -1 when n precedes the first.
int64_t sync_at_or_before(const Track &tr, uint32_t n) {
    int64_t lo = 0, hi = int64_t(tr.sync_count) - 1, found = -1;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        if (tr.sync[mid] <= n) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return found;
}

int fail_seek(smp4fds *s) {
    s->sample = s->tr.stsz.count;
    s->need_pos = 1;
    return -1;
}

int seek_stss(smp4fds *s, int64_t target) {
    if (target >= s->tr.duration) return fail_seek(s);
    uint32_t n;
    if (time_to_sample(s, target, &n) != 0) return fail_seek(s);
    int64_t e = sync_at_or_before(s->tr, n);
    if (e < 0) return fail_seek(s);
    uint32_t pick = s->tr.sync[e];
    if (s->seek_state == 3 && uint64_t(e + 1) < s->tr.sync_count) {
        int64_t ta, tb;
        if (gettime(s, pick, &ta) != 0 || gettime(s, s->tr.sync[e + 1], &tb) != 0) return fail_seek(s);
        if (tb - target < target - ta) pick = s->tr.sync[e + 1];
    } else if (s->seek_state == 1) {
        if (pick != n || true) {
            if (pick == n) {
                // already on a sync sample at the target
            } else {
                if (uint64_t(e + 1) >= s->tr.sync_count) return fail_seek(s);
                pick = s->tr.sync[e + 1];
            }
        }
    }
    if (seek_core(s, pick) != 0) return fail_seek(s);
    return 0;
}

int key_data(smp4fds *s, uint8_t *out, int *len) {
    uint32_t n = s->size < 128 ? s->size : 128;
    Io io{s->t, s->f};
    if (!io.seek(s->offset) || !io.read(out, n)) return -1;
    if (s->tr.nal_len == 4) {
        uint32_t p = 0;
        while (p + 4 <= n) {
            uint32_t l = be32(out + p);
            std::memcpy(out + p, "\0\0\0\1", 4);
            p += 4 + l;
        }
    }
    *len = int(n);
    return 0;
}

int key_mt(uint32_t f) {
    if (f == fcc("h264") || f == fcc("s264") || f == fcc("H264") || f == fcc("avcC") || f == fcc("avc1"))
        return SCMN_MT_H264;
    if (f == fcc("mp4v") || f == fcc("m4s2")) return SCMN_MT_MPEG4V;
    if (f == fcc("h263") || f == fcc("s263")) return SCMN_MT_H263;
    return 0;
}

int seek_nostss(smp4fds *s, int64_t target) {
    if (target >= s->tr.duration) return fail_seek(s);
    uint32_t n;
    if (time_to_sample(s, target, &n) != 0) return fail_seek(s);
    if (!s->tr.keyfrm_detectable) return fail_seek(s);
    uint32_t f = s->tr.fourcc;
    bool all = f == fcc("sawb") || f == fcc("samr") || f == fcc("sqcp") || f == fcc("mp4a") || f == 0x55 ||
               f == 0xFF || s->tr.kind == fcc("soun");
    int mt = key_mt(f);
    uint32_t lower = n > s->sample ? s->sample + 1 : 0;
    if (lower > n) lower = 0;
    uint32_t fallback = lower;
    for (uint32_t i = 0; i < 256; i++) {
        if (i > n) break;
        uint32_t k = n - i;
        if (k <= lower) return seek_core(s, fallback) == 0 ? 0 : fail_seek(s);
        if (seek_core(s, k) != 0 || locate(s) != 0) return seek_core(s, fallback) == 0 ? 0 : fail_seek(s);
        bool key = all;
        if (!key && mt) {
            uint8_t d[128];
            int len = 0;
            if (key_data(s, d, &len) == 0) key = scmn_is_vkeyfrm(mt, d, len) != 0;
        }
        if (key) return seek_core(s, k) == 0 ? 0 : fail_seek(s);
    }
    return fail_seek(s);
}

int seek_keyfrm(smp4fds *s, bool next) {
    const Track &tr = s->tr;
    if (!tr.sync_count) return -1;
    uint32_t cur = s->sample;
    int64_t e = sync_at_or_before(tr, cur);
    uint32_t pick;
    if (next) {
        if (cur + 1 >= tr.stsz.count || cur >= tr.sync[tr.sync_count - 1] || e + 1 >= int64_t(tr.sync_count))
            return -1;
        pick = tr.sync[e + 1];
    } else {
        if (cur == 0 || cur <= tr.sync[0] || e <= 0) return -1;
        pick = tr.sync[e] == cur ? tr.sync[e - 1] : tr.sync[e];
    }
    return seek_core(s, pick);
}

int32_t seek_plain(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode) {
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
            if (seek_keyfrm(s, true) != 0) return 1;
            if (reached) *reached = to100ns(s, s->dts);
            return 0;
        }
        if (*target > s->tr.duration) return -1;
        tg = *target;
        break;
    case 2:
        s->seek_state = 2;
        if (!target) {
            if (seek_keyfrm(s, false) != 0) return 1;
            if (reached) *reached = to100ns(s, s->dts);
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
        if (reached) *reached = 0;
        return 0;
    }
    int r = s->tr.sync_count ? seek_stss(s, tg) : seek_nostss(s, tg);
    if (r < 0) return -3;
    s->need_pos = 1;
    if (reached) *reached = to100ns(s, s->dts);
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

#include "mp4_frag.inc"

namespace {

// An encrypted sample of a plain file: header and maps from the sample
// table's 'senc' entry of the sample.
int32_t get_frm_enc_plain(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length, int64_t *start,
                          int64_t *end) {
    uint64_t d = sample_dur(s);
    if (start && end) {
        *start = to100ns(s, s->dts);
        *end = to100ns(s, s->dts + d);
    }
    int64_t len = 0;
    int r = load_sample(s, s->offset, s->size) != 0 ? -6
            : build_output(s->tr, &s->tr.senc, s->sample, s->tmp, s->size, nullptr, 0, &len);
    if (r == 0) {
        if (len > INT32_MAX) len = INT32_MAX;
        *length = int32_t(len);
        if (!buf) return 0;
        if (len > blen) r = -4;
        else build_output(s->tr, &s->tr.senc, s->sample, s->tmp, s->size, buf, blen, &len);
    } else {
        *length = 0;
    }
    s->dur = d;
    pass(s);
    s->need_pos = 1;
    return r;
}

} // namespace

extern "C" {

VORNFF_API smp4fds *smp4fds_open(smp4fd *h, int32_t i, int32_t *error) {
    int32_t dummy;
    if (!error) error = &dummy;
    if (!h || h->tag != VORNFF_TAG_MP4F) return nullptr;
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
    bool ok = deep_copy_track(*h->tracks[i], &s->tr);
    s->sidx_open_count = s->tr.sidx_count;
    if (ok) {
        s->f = s->t->open(s->t, s->frag && s->tr.kind == fcc("vide") ? VORNFF_OPEN_VIDEO : VORNFF_OPEN_AUDIO);
        ok = s->f != nullptr;
    }
    const Track &tt = s->tr;
    s->hybrid = s->frag && tt.stsz.count && tt.stco.count && tt.stts.count && tt.stsc.count;
    if (ok && (!s->frag || s->hybrid)) {
        s->c_stsc = new (std::nothrow) Cursor();
        s->c_stco = new (std::nothrow) Cursor();
        s->c_stts = new (std::nothrow) Cursor();
        if (!s->tr.const_size) s->c_stsz = new (std::nothrow) Cursor();
        ok = s->c_stsc && s->c_stco && s->c_stts && (s->tr.const_size || s->c_stsz);
        ok = ok && s->c_stsc->open(s->t, s->tr.stsc) && s->c_stco->open(s->t, s->tr.stco) &&
             s->c_stts->open(s->t, s->tr.stts) && (!s->c_stsz || s->c_stsz->open(s->t, s->tr.stsz));
        ok = ok && start_plain(s) == 0;
        if (ok && s->hybrid) {
            s->fr.tfhd_track = -1;
            for (uint32_t i = 0; i < s->tr.stts.count; i++) {
                const uint8_t *p;
                if (s->c_stts->read(&p) != 0) break;
                s->plain_end += uint64_t(be32(p)) * be32(p + 4);
            }
            s->c_stts->move(0);
        }
    } else if (ok) {
        s->fr.tfhd_track = -1;
        smp4fds_start_piff(s);
    }
    if (!ok) {
        smp4fds_close(s);
        *error = -2;
        return nullptr;
    }
    *error = 0;
    return s;
}

VORNFF_API void smp4fds_close(smp4fds *s) {
    if (!stream_ok(s)) return;
    close_cursor(s->c_stsc);
    close_cursor(s->c_stco);
    close_cursor(s->c_stts);
    close_cursor(s->c_stsz);
    if (s->f) s->t->close(s->f);
    free_frag(s->fr);
    free_track(&s->tr);
    std::free(s->tmp);
    s->tag = 0;
    std::free(s);
}

VORNFF_API int32_t smp4fds_get_frm(smp4fds *s, uint8_t *buf, int32_t blen, int32_t *length, int64_t *start,
                                   int64_t *end) {
    if (!stream_ok(s)) return -1;
    int32_t dummy;
    if (!length) length = &dummy;
    if (s->hybrid && s->phase == 0) {
        int32_t r = get_frm_plain(s, buf, blen, length, start, end);
        if (r != 1) return r;
        // the movie box samples are done: the fragments follow
        s->phase = 1;
        s->f_dts = s->plain_end;
        Io io{s->t, s->f};
        if (!s->tr.first_moof || !io.seek(s->tr.first_moof) || smp4fds_get_moof(s) != 0) return 1;
    }
    return s->frag ? smp4fds_get_frm_piff(s, buf, blen, length, start, end)
                   : get_frm_plain(s, buf, blen, length, start, end);
}

VORNFF_API int32_t smp4fds_seek(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode) {
    if (!stream_ok(s)) return -1;
    if (s->hybrid) {
        bool plain = !target || *target <= 0 || mode == 2 ||
                     *target < to100ns(s, s->plain_end) || !(s->tr.tfra_count || s->tr.sidx_count);
        s->phase = plain ? 0 : 1;
        if (plain) return seek_plain(s, target, reached, mode);
    }
    return s->frag ? smp4fds_seek_piff(s, target, reached, mode) : seek_plain(s, target, reached, mode);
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
    // the stts walk is shared with reading: save and restore its cursor state
    uint32_t left = s->stts_left, delta = s->delta;
    uint64_t dts = s->dts, dur = s->dur;
    uint32_t cnext = s->c_stts->next;
    for (int32_t i = 0; i < n; i++) {
        int64_t t = 0;
        if (gettime(s, s->tr.sync[i], &t) != 0) t = 0;
        buf[i] = {s->tr.sync[i], 0, t};
    }
    s->c_stts->move(cnext);
    s->stts_left = left;
    s->delta = delta;
    s->dts = dts;
    s->dur = dur;
    return 0;
}

} // extern "C"
