// MP4 file level: box walk, track records, information records.
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <new>

#include <vornscmn/scmn.h>

#include "mp4_internal.h"

using namespace mp4;

namespace {

constexpr int64_t kMaxConfig = 1 << 20;     // codec configurations
constexpr int kMaxUnknownBoxes = 8193;
constexpr int kMaxDepth = 32; // container nodes

using Box = smp4fd_box;

struct Walk {
    Io io;
    smp4fd *h;
};

using Handler = int (*)(Walk &w, const Box &b);

// The exported handler form of an internal one.
template <Handler Fn> int32_t H(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fd *h) {
    Walk w{{table, file}, h};
    return Fn(w, *box);
}

int64_t remaining(const Walk &w, const Box &b) {
    int64_t p;
    if (!w.io.tell(&p)) return 0;
    int64_t end = b.end < w.h->file_size ? b.end : w.h->file_size; // never past the file
    return end > p ? end - p : 0;
}


void set_config(Track *t, uint8_t *p, int32_t n) {
    std::free(t->config);
    t->config = p;
    t->config_len = n;
}

// ---- handlers ----

int h_ftyp(Walk &w, const Box &b) {
    smp4fd *h = w.h;
    uint32_t major, minor;
    uint8_t mb[4];
    if (!w.io.read(mb, 4) || !w.io.u32(&minor)) return -1;
    major = le32(mb);
    uint32_t minor_fcc = __builtin_bswap32(minor);
    h->frag_mode = 0;
    if (mb[0] == 'q' && mb[1] == 't') h->quicktime = 1;
    for (uint32_t v : {major, minor_fcc}) {
        if (v == fcc("piff")) { h->fragmented = 1; h->frag_mode = 1; }
        else if (v == fcc("dash")) { h->fragmented = 1; h->frag_mode = 2; }
        else if (v == fcc("ss01")) h->ss01 = 1;
    }
    int64_t n = remaining(w, b) / 4;
    for (int64_t i = 0; i < n; i++) {
        uint8_t c[4];
        if (!w.io.read(c, 4)) return -1;
        uint32_t v = le32(c);
        if (v == fcc("ss01")) h->ss01 = 1;
        if (v == fcc("piff") || v == fcc("dash")) {
            h->fragmented = 1;
            if (!h->frag_mode) h->frag_mode = v == fcc("piff") ? 1 : 2;
            break;
        }
        if (i >= 4 && !std::strchr("ia3mqM", c[0] ? c[0] : 'x')) break;
    }
    return 0;
}

int h_moov(Walk &w, const Box &b) {
    w.h->moov_end = b.end;
    w.h->moov_seen = 1;
    return 0;
}
int h_mdat(Walk &w, const Box &b) {
    w.h->mdat_seen = 1;
    w.h->mdat_pos = b.start;
    w.h->mdat_size = int64_t(b.size);
    return 0;
}
int h_moof(Walk &w, const Box &b) {
    if (!w.h->first_moof) w.h->first_moof = b.start;
    w.h->fragmented = 1;
    return w.io.seek(b.end) ? 0 : -1;
}
int h_mfra(Walk &w, const Box &b) {
    w.h->mfra_pos = b.start;
    return 0;
}
// A movie extends box announces movie fragments (ISO/IEC 14496-12 8.8.1).
int h_mvex(Walk &w, const Box &) {
    w.h->fragmented = 1;
    return 0;
}

int h_mvhd(Walk &w, const Box &b) {
    uint8_t d[108];
    int n = b.version == 1 ? 108 : 96;
    if (!w.io.read(d, n)) return -1;
    uint64_t creation, scale, dur;
    if (b.version == 1) {
        creation = be64(d);
        scale = be32(d + 16);
        dur = be64(d + 20);
    } else {
        creation = be32(d);
        scale = be32(d + 8);
        dur = be32(d + 12);
    }
    smp4fd *h = w.h;
    h->movie_scale = scale ? int64_t(scale) : 1;
    h->duration = int64_t(smp4f_conv_time(dur, uint64_t(h->movie_scale)));
    if (creation && !h->tags.tags.date.text.data) {
        auto *t = static_cast<uint8_t *>(std::calloc(1, 34));
        if (t) {
            smp4f_conv_date(uint32_t(creation), reinterpret_cast<char *>(t));
            h->tags.tags.date.text = {SCMN_TEXT_UTF8, 32, t};
            h->tags_present = 1;
        }
    }
    return 0;
}

int h_mehd(Walk &w, const Box &b) {
    uint64_t d;
    uint32_t d32;
    if (b.version == 1) {
        if (!w.io.u64(&d)) return -1;
    } else {
        if (!w.io.u32(&d32)) return -1;
        d = d32;
    }
    w.h->frag_duration = int64_t(smp4f_conv_time(d, uint64_t(w.h->movie_scale)));
    return 0;
}


int h_trak(Walk &w, const Box &b) {
    smp4fd *h = w.h;
    if (h->cur) smp4fd_sh_commit(h, h->cur);
    h->cur = nullptr;
    if (h->track_count >= SMP4FD_MAX_TRACKS) return w.io.seek(b.end) ? 0 : -1;
    h->trak_end = b.end;
    h->cur = static_cast<Track *>(std::calloc(1, sizeof(Track)));
    return h->cur ? 0 : -5;
}

int h_tkhd(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return 0;
    uint8_t d[92];
    int n = b.version == 1 ? 92 : 80;
    if (!w.io.read(d, n)) return -1;
    const uint8_t *p = d + (b.version == 1 ? 16 : 8);
    t->track_id = be32(p);
    uint64_t dur = b.version == 1 ? be64(p + 8) : be32(p + 8);
    p += b.version == 1 ? 16 : 12;
    p += 8 + 2 + 2 + 2 + 2;
    std::memcpy(t->matrix, p, 36);
    t->time_scale = w.h->movie_scale;
    t->duration = int64_t(smp4f_conv_time(dur, uint64_t(w.h->movie_scale)));
    return 0;
}

int h_mdhd(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return 0;
    uint8_t d[32];
    int n = b.version == 1 ? 32 : 20;
    if (!w.io.read(d, n)) return -1;
    uint64_t scale, dur;
    uint16_t lang;
    if (b.version == 1) {
        scale = be32(d + 16);
        dur = be64(d + 20);
        lang = be16(d + 28);
    } else {
        scale = be32(d + 8);
        dur = be32(d + 12);
        lang = be16(d + 16);
    }
    t->time_scale = int64_t(scale);
    t->duration = int64_t(smp4f_conv_time(dur, scale));
    t->language = lang;
    return 0;
}

bool known_kind(uint32_t k) {
    return k == fcc("vide") || k == fcc("soun") || k == fcc("text") || k == fcc("sbtl");
}

int h_hdlr(Walk &w, const Box &b) {
    smp4fd *h = w.h;
    Track *t = h->cur;
    if (!t) return 0;
    uint8_t d[20];
    if (!w.io.read(d, 20)) return -1;
    uint32_t type = le32(d + 4);
    if (smp4fd_sh_can_append(h, type) != 0) {
        if (!known_kind(t->kind)) {
            smp4fd_sh_deinit(t);
            std::free(t);
            h->cur = nullptr;
            return w.io.seek(h->trak_end) ? 0 : -1;
        }
        return 0;
    }
    if (!known_kind(t->kind)) t->kind = type;
    int64_t n = b.payload - 20;
    if (n < 0) n = 0;
    if (n > 256) n = 256;
    if (!w.io.read(t->name, n)) return -1;
    t->name[n] = 0;
    return 0;
}

int h_stbl(Walk &w, const Box &b) {
    if (w.h->cur) {
        w.h->cur->stbl_pos = b.start;
        w.h->cur->stbl_size = int64_t(b.size);
    }
    return 0;
}

int h_stsd(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    uint32_t n;
    if (!w.io.u32(&n)) return -1;
    if (!t) return 0;
    // each entry is at least a box header; copies are kept for the first few
    uint64_t fit = uint64_t(remaining(w, b)) / 8;
    if (n > fit) n = uint32_t(fit);
    // a later 'stsd' replaces the copies of an earlier one
    for (int i = 0; i < kMaxEntries; i++) {
        std::free(t->entries[i]);
        t->entries[i] = nullptr;
    }
    t->entries_announced = int32_t(n > kMaxEntries ? kMaxEntries : n);
    t->entries_stored = 0;
    return 0;
}

bool store_entry(Track *t, const uint8_t *d, int n) {
    if (t->entries_stored >= t->entries_announced) return true;
    // every copy has the visual size, so a track mixing entry kinds reads no further than its copies
    auto *p = static_cast<uint8_t *>(std::calloc(1, 78));
    if (!p) return false;
    std::memcpy(p, d, size_t(n));
    t->entries[t->entries_stored++] = p;
    return true;
}

// After an entry's fixed fields: a first child that is none of the boxes in
// keep is passed over (up to the entry's end).
int skip_first_child(Walk &w, const Box &b, const uint32_t *keep, int n) {
    int64_t p;
    if (!w.io.tell(&p)) return -1;
    if (b.end - p < 8) return 0;
    uint8_t hd[8];
    if (!w.io.read(hd, 8)) return -1;
    uint32_t type = le32(hd + 4);
    if (smp4fd_search_fcc(type, keep, n) >= 0) return w.io.seek(p) ? 0 : -1;
    uint64_t size = be32(hd);
    if (size == 1) {
        if (b.end - p < 16 || !w.io.u64(&size)) return -1;
    }
    int64_t end = b.end;
    if (size >= 8 && size < uint64_t(b.end - p)) end = p + int64_t(size);
    return w.io.seek(end) ? 0 : -1;
}

const uint32_t kVisualChildren[] = {fcc("esds"), fcc("fiel"), fcc("dvc1"), fcc("avcC"), fcc("hvcC"),
                                    fcc("uuid"), fcc("pasp"), fcc("colr"), fcc("mjht"), fcc("mjpt"),
                                    fcc("vpcC")};
// 'wave' too: QuickTime keeps the esds of 'mp4a' inside it
const uint32_t kAudioChildren[] = {fcc("uuid"), fcc("esds"), fcc("dac3"), fcc("dec3"),
                                   fcc("wfex"), fcc("wave"), fcc("dOps")};

int h_visual(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return 0;
    t->fourcc = t->entry_fcc = b.fourcc;
    t->kind = fcc("vide");
    if (b.fourcc == fcc("encv")) t->encrypted = 1;
    if (b.payload < 78) return w.io.seek(b.end) ? 0 : -1;
    uint8_t d[78];
    if (!w.io.read(d, 78)) return -1;
    if (!store_entry(t, d, 78)) return -5;
    return skip_first_child(w, b, kVisualChildren, int(sizeof kVisualChildren / 4));
}

int h_audio(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return 0;
    if (b.payload < 28) return w.io.seek(b.end) ? 0 : -1; // a stub (e.g. inside 'wave')
    t->fourcc = t->entry_fcc = b.fourcc;
    t->kind = fcc("soun");
    if (b.fourcc == fcc("enca")) t->encrypted = 1;
    uint8_t d[28];
    if (!w.io.read(d, 28)) return -1;
    if (b.fourcc == fcc("samr") || b.fourcc == fcc("sawb")) {
        // AMR is mono; ISO and 3GPP files carry the template channel count 2
        d[16] = 0;
        d[17] = 1;
    }
    if (!store_entry(t, d, 28)) return -5;
    if (w.h->quicktime) {
        uint32_t ver = be16(d + 8);
        int64_t extra = ver == 1 ? 16 : ver == 2 ? 40 : 0;
        // an entry too short for its version's fields ends there
        if (extra > remaining(w, b)) return w.io.seek(b.end) ? 0 : -1;
        if (extra && !w.io.skip(extra)) return -1;
    }
    return skip_first_child(w, b, kAudioChildren, int(sizeof kAudioChildren / 4));
}

int h_tx3g(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (t) {
        t->kind = fcc("text");
        t->fourcc = t->entry_fcc = fcc("tx3g");
    }
    return w.io.seek(b.end) ? 0 : -1;
}

int h_evrc(Walk &w, const Box &) {
    Track *t = w.h->cur;
    if (t) {
        t->kind = fcc("soun");
        t->fourcc = fcc("evrc");
    }
    return 0;
}

int h_frma(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (t && (t->entry_fcc == fcc("encv") || t->entry_fcc == fcc("enca")) && remaining(w, b) >= 4) {
        uint8_t c[4];
        if (!w.io.read(c, 4)) return -1;
        t->fourcc = le32(c);
    }
    return w.io.seek(b.end) ? 0 : -1;
}

// MPEG-4 descriptor size: 7-bit groups, at most four bytes.
bool desc_size(const uint8_t *&p, const uint8_t *e, uint32_t *n) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        if (p >= e) return false;
        uint8_t c = *p++;
        v = v << 7 | (c & 0x7f);
        if (!(c & 0x80)) {
            *n = v;
            return true;
        }
    }
    *n = v;
    return true;
}

bool parse_esds(Track *t, const uint8_t *buf, int64_t n) {
    const uint8_t *p = buf, *e = buf + n;
    bool ok = true;
    while (p < e && ok) {
        uint8_t tag = *p++;
        uint32_t sz = 0;
        if (tag == 3) {
            if (!desc_size(p, e, &sz) || e - p < 3) { ok = false; break; }
            p += 2;
            uint8_t fl = *p++;
            if (fl & 0x80) p += 2;
            if (fl & 0x40) {
                if (p >= e) { ok = false; break; }
                p += 1 + *p;
            }
            if (fl & 0x20) p += 2;
            if (p > e) ok = false;
        } else if (tag == 4) {
            if (!desc_size(p, e, &sz) || e - p < 13) { ok = false; break; }
            auto *c = static_cast<EsdsCfg *>(std::calloc(1, sizeof(EsdsCfg)));
            if (!c) { ok = false; break; }
            c->object_type = p[0];
            c->stream_type = p[1] >> 2;
            c->upstream = (p[1] >> 1) & 1;
            c->buffer_size = int32_t(be24(p + 2));
            c->max_bitrate = int32_t(be32(p + 5));
            c->avg_bitrate = int32_t(be32(p + 9));
            std::free(t->esds);
            t->esds = c;
            t->max_size_hint = c->buffer_size;
            p += 13;
        } else if (tag == 5) {
            if (!desc_size(p, e, &sz) || sz > uint32_t(e - p)) { ok = false; break; }
            auto *c = static_cast<uint8_t *>(std::malloc(sz ? sz : 1));
            if (!c) { ok = false; break; }
            std::memcpy(c, p, sz);
            set_config(t, c, int32_t(sz));
            if (sz > 4 && c[sz - 4] == 0 && c[sz - 3] == 0 && c[sz - 2] == 1 && c[sz - 1] < 0x20) {
                t->fourcc = fcc("h263");
                set_config(t, nullptr, 0);
                std::free(t->esds);
                t->esds = nullptr;
            }
            p += sz;
        } else if (tag == 6) {
            if (!desc_size(p, e, &sz) || sz > uint32_t(e - p)) { ok = false; break; }
            p += sz;
        }
    }
    return ok;
}

int h_esds(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return -1;
    int64_t n = remaining(w, b);
    if (n < 1 || n > kMaxConfig) return w.io.seek(b.end), -1;
    smp4fd_rdbuf rb{};
    if (smp4fd_rdbuf_init(&rb, int32_t(n), w.io.t, w.io.f, 1) != 0) return w.io.seek(b.end), -1;
    bool bad = !parse_esds(t, rb.cur, n);
    if (bad) {
        std::free(t->esds);
        t->esds = nullptr;
        set_config(t, nullptr, 0);
    }
    smp4fd_rdbuf_deinit(&rb);
    if (!w.io.seek(b.end)) return -1;
    return bad ? -1 : 0;
}

// avcC / hvcC / smhC into start-code parameter sets.
int nal_config(Walk &w, const Box &b, bool hevc, int skip) {
    Track *t = w.h->cur;
    if (!t) return -1;
    int64_t n = remaining(w, b);
    if (n > kMaxConfig) return -1;
    uint8_t *buf = read_alloc(w.io, n);
    if (!buf) return -1;
    const uint8_t *p = buf, *e = buf + n;
    uint8_t *out = nullptr;
    size_t total = 0;
    int rc = -1;
    // two passes: size, then copy
    for (int pass = 0; pass < 2; pass++) {
        size_t o = 0;
        bool ok = true;
        if (!hevc) {
            if (e - p < 6) break;
            t->nal_len = (p[4] & 3) + 1;
            const uint8_t *q = p + 5;
            for (int set = 0; set < 2 && ok; set++) {
                if (q >= e) { ok = set == 1; if (set == 1) break; ok = false; break; }
                int cnt = set == 0 ? (*q & 31) : *q;
                q++;
                for (int i = 0; i < cnt; i++) {
                    if (e - q < 2) { ok = false; break; }
                    uint32_t len = be16(q);
                    q += 2;
                    if (uint32_t(e - q) < len) { ok = false; break; }
                    if (out) {
                        std::memcpy(out + o, "\0\0\0\1", 4);
                        std::memcpy(out + o + 4, q, len);
                    }
                    o += len + 4;
                    q += len;
                }
            }
        } else {
            if (e - p < skip + 2) break;
            const uint8_t *q = p + skip;
            t->nal_len = (q[0] & 3) + 1;
            int arrays = q[1];
            q += 2;
            const uint8_t *at[3] = {nullptr, nullptr, nullptr};
            int cnts[3] = {0, 0, 0};
            for (int a = 0; a < arrays && ok; a++) {
                if (e - q < 3) { ok = false; break; }
                int type = q[0] & 63;
                int cnt = be16(q + 1) & 0xff;
                q += 3;
                if (type >= 32 && type <= 34 && !at[type - 32]) {
                    at[type - 32] = q;
                    cnts[type - 32] = cnt;
                }
                for (int i = 0; i < cnt; i++) {
                    if (e - q < 2) { ok = false; break; }
                    uint32_t len = be16(q);
                    if (uint32_t(e - q - 2) < len) { ok = false; break; }
                    q += 2 + len;
                }
            }
            for (int a = 0; a < 3 && ok; a++) {
                const uint8_t *r = at[a];
                for (int i = 0; r && i < cnts[a]; i++) {
                    uint32_t len = be16(r);
                    if (out) {
                        std::memcpy(out + o, "\0\0\0\1", 4);
                        std::memcpy(out + o + 4, r + 2, len);
                    }
                    o += len + 4;
                    r += 2 + len;
                }
            }
        }
        if (!ok) break;
        if (pass == 0) {
            total = o;
            out = static_cast<uint8_t *>(std::malloc(total ? total : 1));
            if (!out) { rc = -5; break; }
        } else {
            set_config(t, out, int32_t(total));
            out = nullptr;
            t->kind = fcc("vide");
            rc = 0;
        }
    }
    std::free(out);
    std::free(buf);
    if (rc == 0 && !w.io.seek(b.end)) rc = -1;
    return rc;
}
int h_avcC(Walk &w, const Box &b) { return nal_config(w, b, false, 0); }
int h_hvcC(Walk &w, const Box &b) { return nal_config(w, b, true, 21); }
int h_smhC(Walk &w, const Box &b) { return nal_config(w, b, true, 0); }

int whole_payload_config(Walk &w, const Box &b, int min) {
    Track *t = w.h->cur;
    if (!t) return -1;
    int64_t n = remaining(w, b);
    if (n < min) return 0;
    if (n > kMaxConfig) return w.io.seek(b.end), -1;
    uint8_t *p = read_alloc(w.io, n);
    if (!p) return w.io.seek(b.end), -1;
    set_config(t, p, int32_t(n));
    return 0;
}
int h_dac3(Walk &w, const Box &b) { return whole_payload_config(w, b, 1); }
int h_dOps(Walk &w, const Box &b) { return whole_payload_config(w, b, 11); }
int h_dvc1(Walk &w, const Box &b) { return whole_payload_config(w, b, 0); }
int h_wfex(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return -1;
    if (remaining(w, b) < 18) return 0;
    int r = whole_payload_config(w, b, 18);
    if (r == 0 && t->config_len >= 2) t->fourcc = uint32_t(t->config[0] | t->config[1] << 8);
    return r;
}

int h_svmi(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return 0;
    uint32_t comp, left, n;
    if (!w.io.u8(&comp) || !w.io.u8(&left) || !w.io.u32(&n)) return -1;
    // only the changes inside the box are read
    uint64_t fit = uint64_t(remaining(w, b)) / 5;
    if (n > fit) n = uint32_t(fit);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t cnt, fl;
        if (!w.io.u32(&cnt) || !w.io.u8(&fl)) return -1;
    }
    bool sbs = comp == 0 || comp == 5, tab = comp == 4 || comp == 6;
    if (!w.h->ss01 || (!sbs && !tab)) return 0;
    if (left > 1) {
        std::free(t->fpm);
        t->fpm = nullptr;
        t->fpm_len = 0;
        return -1;
    }
    static const uint8_t head[7] = {0, 0, 0, 1, 6, 0x2d, 7};
    static const uint8_t tail[5] = {0, 0, 0, 2, 0x80};
    auto *m = static_cast<uint8_t *>(std::malloc(14));
    if (!m) return -5;
    std::memcpy(m, head, 7);
    m[7] = sbs ? 0x81 : 0x82;
    m[8] = sbs ? (left ? 0x81 : 0x82) : (left ? 0x01 : 0x02);
    std::memcpy(m + 9, tail, 5);
    std::free(t->fpm);
    t->fpm = m;
    t->fpm_len = 14;
    return 0;
}

int h_stss(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return 0;
    if (t->has_sync_table) return -1;
    uint32_t n;
    if (!w.io.u32(&n)) return -1;
    t->has_sync_table = 1;
    uint64_t fit = uint64_t(remaining(w, b)) / 4;
    if (n > fit) n = uint32_t(fit);
    if (!n) return 0;
    auto *a = static_cast<uint32_t *>(std::malloc(size_t(n) * 4));
    if (!a) return -5;
    if (!w.io.read(a, int64_t(n) * 4)) {
        std::free(a);
        return -1;
    }
    for (uint32_t i = 0; i < n; i++) a[i] = be32(reinterpret_cast<uint8_t *>(a + i)) - 1;
    t->sync = a;
    t->sync_count = n;
    return 0;
}

int table(Walk &w, const Box &b, Tbl *tb, uint32_t esize) {
    uint32_t n;
    if (!w.io.u32(&n)) return -1;
    int64_t p;
    if (!w.io.tell(&p)) return -1;
    uint64_t fit = uint64_t(remaining(w, b)) / esize;
    if (n > fit) n = uint32_t(fit);
    tb->count = n;
    tb->pos = p;
    tb->esize = esize;
    return 0;
}
int h_stts(Walk &w, const Box &b) { return w.h->cur ? table(w, b, &w.h->cur->stts, 8) : 0; }
int h_ctts(Walk &w, const Box &b) { return w.h->cur ? table(w, b, &w.h->cur->ctts, 8) : 0; }

// The edit list: empty edits at the start delay the track, the first
// other edit says where in the media the presentation begins.
int h_elst(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t || t->has_elst) return 0;
    uint32_t n;
    if (!w.io.u32(&n)) return -1;
    const uint32_t esize = b.version == 1 ? 20 : 12;
    uint64_t fit = uint64_t(remaining(w, b)) / esize;
    if (n > fit) n = uint32_t(fit);
    uint64_t delay = 0;
    for (uint32_t i = 0; i < n && i < 64; i++) {
        uint8_t e[20];
        if (!w.io.read(e, esize)) return -1;
        const uint64_t dur = b.version == 1 ? be64(e) : be32(e);
        const int64_t media = b.version == 1 ? int64_t(be64(e + 8)) : int64_t(int32_t(be32(e + 4)));
        if (media < 0) {
            delay = delay + dur < delay ? UINT64_MAX : delay + dur;
            continue;
        }
        t->has_elst = 1;
        t->elst_media_time = media;
        t->elst_delay = delay;
        t->movie_scale = w.h->movie_scale;
        break;
    }
    return 0;
}
int h_stsc(Walk &w, const Box &b) { return w.h->cur ? table(w, b, &w.h->cur->stsc, 12) : 0; }
int h_stco(Walk &w, const Box &b) { return w.h->cur ? table(w, b, &w.h->cur->stco, 4) : 0; }
int h_co64(Walk &w, const Box &b) { return w.h->cur ? table(w, b, &w.h->cur->stco, 8) : 0; }
int h_stsz(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t) return 0;
    uint32_t cs;
    if (!w.io.u32(&cs)) return -1;
    t->const_size = cs;
    if (cs) {
        uint32_t n;
        if (!w.io.u32(&n)) return -1;
        int64_t p;
        if (!w.io.tell(&p)) return -1;
        t->stsz = {n, p, 4};
        return 0;
    }
    return table(w, b, &t->stsz, 4);
}

int h_trex(Walk &w, const Box &) {
    smp4fd *h = w.h;
    uint8_t d[20];
    if (!w.io.read(d, 20)) return -1;
    if (h->trex_count >= 33) return 0; // further rows are ignored
    for (int i = 0; i < 5; i++) h->trex[h->trex_count][i] = be32(d + 4 * i);
    h->trex_count++;
    return 0;
}

int h_tenc(Walk &w, const Box &) {
    Track *t = w.h->cur;
    if (!t) return 0;
    uint8_t d[20];
    if (!w.io.read(d, 20)) return -1;
    std::memcpy(t->enc_alg, d, 3);
    t->enc_iv_size = d[3];
    std::memcpy(t->enc_kid, d + 4, 16);
    return 0;
}

const uint8_t kPiffPssh[16] = {0xd0, 0x8a, 0x4f, 0x18, 0x10, 0xf3, 0x4a, 0x82,
                               0xb6, 0xc8, 0x32, 0xd8, 0xab, 0xa1, 0x83, 0xd3};
const uint8_t kPiffTenc[16] = {0x89, 0x74, 0xdb, 0xce, 0x7b, 0xe7, 0x4c, 0x51,
                               0x84, 0xf9, 0x71, 0x48, 0xf9, 0x88, 0x25, 0x54};
const uint8_t kXmp[16] = {0xbe, 0x7a, 0xcf, 0xcb, 0x97, 0xa2, 0x42, 0xe8,
                          0x9c, 0x71, 0x99, 0x94, 0x91, 0xe3, 0xaf, 0xac};

int h_uuid(Walk &w, const Box &b) {
    smp4fd *h = w.h;
    if (!std::memcmp(b.ext, kPiffPssh, 16)) {
        uint32_t vf, size;
        uint8_t sys[16];
        if (!w.io.u32(&vf) || !w.io.read(sys, 16) || !w.io.u32(&size)) return -1;
        if (int64_t(size) > remaining(w, b)) return -1;
        uint8_t *d = read_alloc(w.io, size);
        if (!d) return -1;
        uint8_t *c = static_cast<uint8_t *>(std::malloc(size ? size : 1));
        if (!c) {
            std::free(d);
            return -5;
        }
        std::memcpy(c, d, size);
        std::free(h->prot_read.data);
        std::free(h->prot_copy.data);
        h->prot_read = {int32_t(size), d};
        h->prot_copy = {int32_t(size), c};
        std::memcpy(h->prot_system, sys, 16);
        h->prot_present = 1;
    } else if (!std::memcmp(b.ext, kPiffTenc, 16)) {
        Track *t = h->cur;
        if (!t) return 0;
        uint8_t d[24];
        if (!w.io.read(d, 24)) return -1;
        std::memcpy(t->enc_alg, d + 4, 3);
        t->enc_iv_size = d[7];
        std::memcpy(t->enc_kid, d + 8, 16);
    } else if (!std::memcmp(b.ext, kXmp, 16)) {
        int64_t n = remaining(w, b);
        if (n > kMaxPayload) return 0; // too large to scan; skipped
        uint8_t *d = read_alloc(w.io, n);
        if (!d) return -1;
        for (int64_t i = 0; i + 8 <= n; i++)
            if (!std::memcmp(d + i, "360Video", 8)) {
                h->video_360 = 1;
                break;
            }
        std::free(d);
    }
    return 0;
}

int keep_payload(Walk &w, const Box &b, uint8_t **dst, int32_t *len) {
    if (*dst) return 0;
    int64_t n = remaining(w, b);
    if (n <= 0 || n > kMaxPayload) return 0;
    uint8_t *d = read_alloc(w.io, n);
    if (!d) return -1;
    *dst = d;
    *len = int32_t(n);
    w.h->tags_present = 1;
    return 0;
}
int h_udta(Walk &w, const Box &b) { return keep_payload(w, b, &w.h->udta, &w.h->udta_len); }
int h_meta(Walk &w, const Box &b) { return keep_payload(w, b, &w.h->meta, &w.h->meta_len); }

Track *track_by_id(smp4fd *h, uint32_t id) {
    for (int i = 0; i < h->track_count; i++)
        if (h->tracks[i]->track_id == id) return h->tracks[i];
    return nullptr;
}

int h_tfra(Walk &w, const Box &b) {
    smp4fd *h = w.h;
    if (!h->track_count) return 0;
    uint32_t id, ls, n;
    if (!w.io.u32(&id) || !w.io.u32(&ls) || !w.io.u32(&n)) return -1;
    Track *t = track_by_id(h, id);
    if (!t || t->tfra_read) return 0;
    int szs[3] = {int((ls >> 4) & 3) + 1, int((ls >> 2) & 3) + 1, int(ls & 3) + 1};
    int esz = (b.version == 1 ? 16 : 8) + szs[0] + szs[1] + szs[2];
    uint64_t fit = uint64_t(remaining(w, b)) / uint64_t(esz);
    if (n > fit) n = uint32_t(fit);
    auto *e = static_cast<TfraEntry *>(std::calloc(n ? n : 1, sizeof(TfraEntry)));
    if (!e) return -5;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t d[28];
        if (!w.io.read(d, esz)) {
            std::free(e);
            return -1;
        }
        const uint8_t *p = d;
        if (b.version == 1) {
            e[i].time = int64_t(be64(p));
            e[i].moof = int64_t(be64(p + 8));
            p += 16;
        } else {
            e[i].time = be32(p);
            e[i].moof = be32(p + 4);
            p += 8;
        }
        uint32_t v[3];
        for (int k = 0; k < 3; k++) {
            v[k] = 0;
            for (int j = 0; j < szs[k]; j++) v[k] = v[k] << 8 | *p++;
        }
        e[i].traf = v[0];
        e[i].trun = v[1];
        e[i].sample = v[2];
    }
    t->tfra = e;
    t->tfra_count = n;
    t->tfra_track = id;
    t->tfra_lsize = ls;
    t->tfra_scale = t->time_scale;
    t->tfra_read = 1;
    return 0;
}

int h_sidx(Walk &w, const Box &b) {
    smp4fd *h = w.h;
    if (!h->track_count) return 0;
    uint32_t id, scale, ept32, off32, rc;
    uint64_t off = 0;
    if (!w.io.u32(&id) || !w.io.u32(&scale)) return -1;
    if (b.version == 0) {
        if (!w.io.u32(&ept32) || !w.io.u32(&off32)) return -1;
        off = off32;
    } else {
        uint64_t ept;
        if (!w.io.u64(&ept) || !w.io.u64(&off)) return -1;
    }
    if (!w.io.skip(2) || !w.io.u16(&rc)) return -1;
    Track *t = track_by_id(h, id);
    if (!t) return 0;
    uint64_t fit = uint64_t(remaining(w, b)) / 12;
    if (rc > fit) rc = uint32_t(fit);
    uint32_t old = t->sidx_count;
    if (old + rc > (1u << 20)) return 0;
    auto *e = static_cast<SidxEntry *>(std::realloc(t->sidx, size_t(old + rc + 1) * sizeof(SidxEntry)));
    if (!e) return -5;
    t->sidx = e;
    int64_t pos = b.end + int64_t(off);
    int64_t time = old ? e[old - 1].time + e[old - 1].duration : 0;
    for (uint32_t i = 0; i < rc; i++) {
        uint32_t ts, dur, sap;
        if (!w.io.u32(&ts) || !w.io.u32(&dur) || !w.io.u32(&sap)) {
            std::free(t->sidx);
            t->sidx = nullptr;
            t->sidx_count = 0;
            return -1;
        }
        SidxEntry &x = e[old + i];
        x.sap = sap;
        x.size = ts & 0x7fffffff;
        x.duration = uint32_t(smp4f_conv_time(dur, scale));
        x.offset = pos;
        x.time = time;
        pos += x.size;
        time += x.duration;
    }
    t->sidx_count = old + rc;
    t->sidx_ref = id;
    return 0;
}

// Sample encryption in the sample table of a plain file.
int h_senc(Walk &w, const Box &b) {
    Track *t = w.h->cur;
    if (!t || t->senc.data) return 0;
    int64_t n = remaining(w, b);
    if (n > kMaxPayload) return 0;
    uint8_t *d = read_alloc(w.io, n);
    if (!d) return -1;
    int r = senc_parse(&t->senc, d, uint32_t(n), b.flags, t->enc_iv_size);
    std::free(d);
    if (r == 0) {
        std::memcpy(t->senc.alg, t->enc_alg, 3);
        t->senc.iv_size = t->enc_iv_size;
        std::memcpy(t->senc.kid, t->enc_kid, 16);
    }
    return r == -5 ? -5 : 0;
}

bool empty_tables(const Track *t) { return !t->stsz.count || !t->stsc.count || !t->stts.count || !t->stco.count; }

// Whether the file is fragmented is known only at the end of the movie box
// ('mvex' follows the tracks): a plain file drops tracks with empty tables.
void prune(smp4fd *h) {
    if (h->fragmented) return;
    int n = 0;
    h->vid_count = h->aud_count = h->txt_count = 0;
    for (int i = 0; i < h->track_count; i++) {
        Track *t = h->tracks[i];
        if (empty_tables(t)) {
            smp4fd_sh_deinit(t);
            std::free(t);
            continue;
        }
        if (t->kind == fcc("vide")) h->vid_count++;
        else if (t->kind == fcc("soun")) h->aud_count++;
        else h->txt_count++;
        t->index = n;
        h->tracks[n++] = t;
    }
    for (int i = n; i < h->track_count; i++) h->tracks[i] = nullptr;
    h->track_count = n;
}

int row_compare(const void *key, const void *entry, void *) { return grammar_compare(key, entry); }

int cstack_depth(smp4fd_cstack *st) {
    int n = 0;
    for (smp4fd_cstack_node *p = smp4fd_cstack_top(st); p; p = p->next) n++;
    return n;
}

} // namespace

// Sorted by FourCC word. Besides the boxes every reader needs, 'wave' (the
// QuickTime sound description extension that holds the esds of 'mp4a') and
// 'senc' (sample encryption of a plain CENC file, kept in 'stbl').
extern "C" VORNFF_API const smp4fd_grammar_entry smp4fd_handlers[] = {
    {fcc("wma "), 0, 0, H<h_audio>},
    {fcc("j420"), 0, 0, H<h_visual>},
    {fcc("vc-1"), 0, 0, H<h_visual>},
    {fcc("avc1"), 0, 0, H<h_visual>},
    {fcc("dvc1"), 0, 1, H<h_dvc1>},
    {fcc("hvc1"), 0, 0, H<h_visual>},
    {fcc("hev1"), 0, 0, H<h_visual>},
    {fcc("ac-3"), 0, 0, H<h_audio>},
    {fcc("ec-3"), 0, 0, H<h_audio>},
    {fcc("H263"), 0, 0, H<h_visual>},
    {fcc("h263"), 0, 0, H<h_visual>},
    {fcc("s263"), 0, 0, H<h_visual>},
    {fcc("dac3"), 0, 0, H<h_dac3>},
    {fcc("dec3"), 0, 0, H<h_dac3>},
    {fcc("co64"), 1, 1, H<h_co64>},
    {fcc("vp08"), 0, 0, H<h_visual>},
    {fcc("vp09"), 0, 0, H<h_visual>},
    {fcc("avcC"), 0, 1, H<h_avcC>},
    {fcc("hvcC"), 0, 1, H<h_hvcC>},
    {fcc("smhC"), 0, 1, H<h_smhC>},
    {fcc("mp4a"), 0, 0, H<h_audio>},
    {fcc("enca"), 0, 0, H<h_audio>},
    {fcc("mdia"), 0, 0, nullptr},
    {fcc("frma"), 0, 0, H<h_frma>},
    {fcc("mfra"), 0, 0, H<h_mfra>},
    {fcc("tfra"), 1, 0, H<h_tfra>},
    {fcc("udta"), 0, 1, H<h_udta>},
    {fcc("meta"), 1, 1, H<h_meta>},
    {fcc("sawb"), 0, 0, H<h_audio>},
    {fcc("senc"), 1, 1, H<h_senc>},
    {fcc("tenc"), 1, 1, H<h_tenc>},
    {fcc("evrc"), 0, 1, H<h_evrc>},
    {fcc("stsc"), 1, 1, H<h_stsc>},
    {fcc("sevc"), 0, 1, H<h_evrc>},
    {fcc("mdhd"), 1, 1, H<h_mdhd>},
    {fcc("mehd"), 1, 1, H<h_mehd>},
    {fcc("tkhd"), 1, 1, H<h_tkhd>},
    {fcc("mvhd"), 1, 1, H<h_mvhd>},
    {fcc("uuid"), 0, 1, H<h_uuid>},
    {fcc("stsd"), 1, 0, H<h_stsd>},
    {fcc("wave"), 0, 0, nullptr},
    {fcc("traf"), 0, 0, nullptr},
    {fcc("dinf"), 0, 0, nullptr},
    {fcc("minf"), 0, 0, nullptr},
    {fcc("sinf"), 0, 0, nullptr},
    {fcc("moof"), 0, 0, H<h_moof>},
    {fcc("tx3g"), 1, 0, H<h_tx3g>},
    {fcc("schi"), 0, 0, nullptr},
    {fcc("svmi"), 1, 1, H<h_svmi>},
    {fcc("trak"), 0, 0, H<h_trak>},
    {fcc("stbl"), 0, 0, H<h_stbl>},
    {fcc("stco"), 1, 1, H<h_stco>},
    {fcc("ipro"), 1, 0, nullptr},
    {fcc("sqcp"), 0, 0, H<h_audio>},
    {fcc("ftyp"), 0, 1, H<h_ftyp>},
    {fcc("hdlr"), 1, 1, H<h_hdlr>},
    {fcc("samr"), 0, 0, H<h_audio>},
    {fcc("esds"), 1, 1, H<h_esds>},
    {fcc("dOps"), 0, 1, H<h_dOps>},
    {fcc("stss"), 1, 1, H<h_stss>},
    {fcc("edts"), 0, 0, nullptr},
    {fcc("ctts"), 1, 1, H<h_ctts>},
    {fcc("stts"), 1, 1, H<h_stts>},
    {fcc("Opus"), 0, 0, H<h_audio>},
    {fcc("mdat"), 0, 1, H<h_mdat>},
    {fcc("elst"), 1, 1, H<h_elst>},
    {fcc("mp4v"), 0, 0, H<h_visual>},
    {fcc("encv"), 0, 0, H<h_visual>},
    {fcc("moov"), 0, 0, H<h_moov>},
    {fcc("sidx"), 1, 1, H<h_sidx>},
    {fcc("wfex"), 0, 1, H<h_wfex>},
    {fcc("trex"), 1, 1, H<h_trex>},
    {fcc("mvex"), 0, 0, H<h_mvex>},
    {fcc("divx"), 0, 0, H<h_visual>},
    {fcc("stsz"), 1, 1, H<h_stsz>},
};
extern "C" VORNFF_API const int32_t smp4fd_handlers_cnt = sizeof(smp4fd_handlers) / sizeof(smp4fd_handlers[0]);

static_assert(offsetof(smp4fd_grammar_entry, fourcc) == 0, "grammar rows start with the FourCC word");

VORNFF_API int32_t smp4fd_parse_containr_end(const scmn_mfal *table, void *file, smp4fd_cstack *st) {
    int64_t p;
    if (!table || !st || table->tell(file, &p) != 0) return -1;
    for (smp4fd_cstack_node *n = smp4fd_cstack_top(st); n && n->end <= p; n = smp4fd_cstack_top(st))
        smp4fd_cstack_pop(st);
    return 0;
}

VORNFF_API int32_t smp4fd_sh_can_append(smp4fd *h, uint32_t kind) {
    if (!h) return -1;
    if (kind == fcc("vide")) {
        if (h->vid_count >= 16) return -1;
    } else if (kind == fcc("soun")) {
        if (h->aud_count >= 16) return -1;
    } else if (kind == fcc("text") || kind == fcc("sbtl")) {
        if (h->txt_count >= 16) return -1;
    } else if (kind != fcc("url ") && kind != fcc("alis")) {
        return -1;
    }
    return h->track_count < SMP4FD_MAX_TRACKS ? 0 : -1;
}

// The rule on empty tables is applied once the whole file is walked (prune).
VORNFF_API int32_t smp4fd_sh_valid(smp4fd *h, smp4fd_sh *t) {
    if (!h || !t) return -1;
    if (t->stco.esize != 4 && t->stco.esize != 8) return -1;
    if (t->stsc.pos <= 0 || t->stco.pos <= 0 || t->stts.pos <= 0 || t->stsz.pos <= 0) return -1;
    if (!known_kind(t->kind)) return -1;
    if (t->time_scale <= 0) return -1;
    if (t->sync_count && !t->sync) return -1;
    return 0;
}

// Moves the record's contents into a new slot; the caller frees the record itself.
VORNFF_API int32_t smp4fd_sh_append(smp4fd *h, smp4fd_sh *t) {
    if (!h || !t || h->track_count >= SMP4FD_MAX_TRACKS) return -1;
    auto *slot = static_cast<Track *>(std::malloc(sizeof(Track)));
    if (!slot) return -1;
    if (t->kind == fcc("vide")) h->vid_count++;
    else if (t->kind == fcc("soun")) h->aud_count++;
    else h->txt_count++;
    if (t->esds) {
        int ot = t->esds->object_type;
        if (t->kind == fcc("vide")) {
            if (ot == 0x20) t->fourcc = fcc("m4s2");
            else if (ot == 0x21) t->fourcc = fcc("avc1");

        } else if (t->kind == fcc("soun")) {
            if (ot == 0x40 || ot == 0x66 || ot == 0x67 || ot == 0x68) t->fourcc = 0xFF;
            else if (ot == 0x69 || ot == 0x6B) t->fourcc = 0x55;
            else if (ot == 0xE1) t->fourcc = fcc("sqcp");
        }
    }
    t->stsc.esize = 12;
    t->stts.esize = 8;
    t->stsz.esize = 4;
    t->index = h->track_count;
    std::memcpy(static_cast<void *>(slot), t, sizeof(Track));
    std::memset(static_cast<void *>(t), 0, sizeof(Track));
    h->tracks[h->track_count++] = slot;
    return 0;
}

VORNFF_API int32_t smp4fd_sh_commit(smp4fd *h, smp4fd_sh *t) {
    if (!h || !t) return -1;
    if (h->cur == t) h->cur = nullptr;
    int32_t r = -1;
    if (smp4fd_sh_can_append(h, t->kind) == 0 && smp4fd_sh_valid(h, t) == 0) r = smp4fd_sh_append(h, t);
    smp4fd_sh_deinit(t);
    std::free(t);
    return r;
}

// Returns 1 when accepted, -3 when it ended inside the movie box, else refused.
VORNFF_API int32_t smp4fd_parse(const smp4fd_grammar_entry *grammar, int32_t rows, const uint32_t *containers,
                                int32_t container_count, const scmn_mfal *table, void *file, smp4fd *h) {
    if (!grammar || rows < 0 || !table || !h) return -2;
    Io io{table, file};
    int64_t fsize;
    if (table->size(file, &fsize) != 0) return 1;
    h->file_size = fsize;
    smp4fd_cstack st;
    smp4fd_cstack_init(&st);
    int64_t pos = 0;
    int unknown = 0;
    while (pos < fsize - 8) {
        if (smp4fd_parse_containr_end(table, file, &st) != 0) break;
        Box b{};
        b.start = pos;
        uint8_t hd[8];
        if (!io.read(hd, 8)) break;
        uint64_t size = be32(hd);
        b.fourcc = le32(hd + 4);
        b.header = 8;
        if (!h->fragmented && h->moov_seen && !h->mdat_seen) {
            h->mdat_pos = pos;
            h->mdat_size = fsize - pos;
        }
        if (size == 1) {
            uint64_t large;
            if (!io.u64(&large)) break;
            size = large;
            b.header = 16;
        } else if (size == 0) {
            size = uint64_t(fsize - pos);
        }
        if (b.fourcc == fcc("uuid")) b.header += 16;
        auto *row = static_cast<const smp4fd_grammar_entry *>(
            smp4f_bsearch(grammar, size_t(rows), sizeof *grammar, &b.fourcc, row_compare, nullptr));
        if (row && row->full) b.header += 4;
        if (size < uint64_t(b.header) || size > (uint64_t(1) << 62)) break;
        b.size = size;
        b.end = pos + int64_t(size);
        b.payload = int64_t(size) - b.header;
        smp4fd_cstack_node *top = smp4fd_cstack_top(&st);
        if (top && b.end > top->end) {
            // runs past its container (or the file): continue after the container
            if (!io.seek(top->end) || !io.tell(&pos)) break;
            continue;
        }
        if (smp4fd_search_fcc(b.fourcc, containers, container_count) >= 0) {
            smp4fd_cstack_node node{nullptr, b.end};
            if (cstack_depth(&st) >= kMaxDepth || smp4fd_cstack_push(&st, &node) != 0) break;
        }
        if (!row) {
            if (++unknown > kMaxUnknownBoxes || !io.seek(b.end)) break;
            pos = b.end;
            continue;
        }
        if (b.fourcc == fcc("uuid") && !io.read(b.ext, 16)) break;
        if (row->full) {
            uint32_t vf;
            if (!io.u32(&vf)) break;
            b.version = vf >> 24;
            b.flags = vf & 0xffffff;
        }
        if (row->handler && row->handler(table, file, &b, h) != 0) break;
        int64_t p;
        if (!io.tell(&p)) break;
        if (p < b.end && row->skip) {
            if (!io.seek(b.end)) break;
            p = b.end;
        }
        if (h->moov_seen && p >= h->moov_end && h->cur) smp4fd_sh_commit(h, h->cur);
        pos = p;
    }
    smp4fd_cstack_deinit(&st);
    int64_t p;
    if (!io.tell(&p)) p = pos;
    if (p >= fsize - 8 && p <= fsize) return 1;
    if (!h->moov_seen) return -2;
    return p < h->moov_end ? -3 : 1;
}

namespace {

int32_t rotation(const uint8_t *m) {
    int32_t a = int32_t(be32(m)), b = int32_t(be32(m + 4)), c = int32_t(be32(m + 12)), d = int32_t(be32(m + 16));
    const int32_t one = 0x10000;
    if (a == 0 && b == one && c == -one && d == 0) return 90;
    if (a == 0 && b == -one && c == one && d == 0) return 270;
    if (a == -one && b == 0 && c == 0 && d == -one) return 180;
    return 0;
}

void language(uint16_t code, char out[4]) {
    if (!code) {
        std::memcpy(out, "und", 4);
        return;
    }
    out[0] = char(((code >> 10) & 31) + 0x60);
    out[1] = char(((code >> 5) & 31) + 0x60);
    out[2] = char((code & 31) + 0x60);
    out[3] = 0;
}

struct BitR {
    const uint8_t *p;
    int32_t n, pos;
    uint32_t get(int k, bool *ok) {
        uint32_t v = 0;
        for (int i = 0; i < k; i++) {
            if (pos >= n * 8) {
                *ok = false;
                return 0;
            }
            v = v << 1 | ((p[pos >> 3] >> (7 - (pos & 7))) & 1);
            pos++;
        }
        return v;
    }
};

// Channels of an MPEG audio track from its first frame header (the sample
// entry's count is a template value); 0 when it cannot be read.
int32_t mpa_channels(smp4fd *h, const Track *t) {
    if (!t->stco.count || t->stco.pos <= 0) return 0;
    void *f = h->table.open(&h->table, VORNFF_OPEN_HEADER);
    if (!f) return 0;
    Io io{&h->table, f};
    uint8_t c[8], hd[4];
    int32_t ch = 0;
    if (io.seek(t->stco.pos) && io.read(c, t->stco.esize)) {
        const int64_t off = t->stco.esize == 8 ? int64_t(be64(c)) : int64_t(be32(c));
        if (io.seek(off) && io.read(hd, 4) && hd[0] == 0xFF && (hd[1] & 0xE0) == 0xE0)
            ch = (hd[3] >> 6) == 3 ? 1 : 2;
    }
    h->table.close(f);
    return ch;
}

void fill_audio(smp4fd *h, Track *t) {
    smp4fd_info_aud &a = t->aud;
    std::memset(&a, 0, sizeof a);
    a.index = t->index;
    a.fourcc = t->fourcc;
    a.mt = scmn_fcc2mt(t->fourcc);
    if (t->fourcc == fcc("ac-3")) a.mt = SCMN_MT_AC3;
    const uint8_t *c = t->config;
    int32_t n = t->config_len;
    if (t->fourcc == 0xFF && c && n > 0) {
        static const int rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000, 7350};
        static const int chans[8] = {0, 1, 2, 3, 4, 5, 6, 8};
        BitR r{c, n, 0};
        bool ok = true;
        uint32_t ot = r.get(5, &ok);
        if (ot == 31) ot = 32 + r.get(6, &ok);
        uint32_t fi = r.get(4, &ok);
        uint32_t rate = 0;
        if (fi == 15) rate = r.get(24, &ok);
        else if (fi < 13) rate = uint32_t(rates[fi]);
        uint32_t ch = r.get(4, &ok);
        if (ok) {
            a.aac_object_type = int32_t(ot);
            a.sample_rate = int32_t(rate);
            a.channels = ch >= 8 ? 1 : chans[ch];
        }
    } else if (t->fourcc == fcc("ac-3") && c && n >= 2) {
        static const int rates[3] = {48000, 44100, 32000};
        static const int acm[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        uint32_t fscod = c[0] >> 6;
        if (fscod < 3) a.sample_rate = rates[fscod];
        uint32_t v = be16(c + 1 <= c + n - 2 ? c + 1 : c);
        if (n >= 3) {
            int acmod = (v >> 11) & 7, lfe = (v >> 10) & 1;
            a.channels = acm[acmod] + lfe;
        }
    } else if (t->fourcc == fcc("ec-3") && c && n >= 2) {
        static const int rates[3] = {48000, 44100, 32000};
        static const int acm[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        int subs = (c[1] & 7) + 1;
        int32_t o = 2;
        for (int i = 0; i < subs && o + 3 <= n; i++) {
            uint32_t fscod = c[o] >> 6;
            int rate = fscod < 3 ? rates[fscod] : 0;
            int acmod = (c[o + 1] >> 1) & 7, lfe = c[o + 1] & 1;
            int ch = acm[acmod] + lfe;
            int deps = (c[o + 2] >> 1) & 15;
            if (rate > a.sample_rate) a.sample_rate = rate;
            if (ch > a.channels) a.channels = ch;
            o += deps ? 4 : 3;
        }
    }
    if (t->fourcc == 0x55 || t->fourcc == 0x6B || t->fourcc == 0x69) a.channels = mpa_channels(h, t);
    if (t->fourcc == fcc("Opus") && c && n >= 11) {
        a.channels = c[1];
        a.sample_rate = 48000; // Opus always decodes at 48 kHz
    }
    if (t->entries_stored > 0) {
        const uint8_t *e = t->entries[0];
        if (a.channels < 1) a.channels = be16(e + 16);
        if (a.sample_rate < 1) a.sample_rate = int32_t(be32(e + 24) >> 16);
        a.bits_per_sample = be16(e + 18);
    }
    if (t->max_size_hint >= 1) {
        int64_t m = int64_t(t->max_size_hint) + 4096 + t->config_len;
        a.max_frame_bytes = int32_t((m + 7) & ~int64_t(7));
    }
    if (t->esds) a.avg_bytes_per_sec = t->esds->avg_bitrate / 8;
    a.available = 1;
    language(t->language, a.language);
    a.name = {SCMN_TEXT_UTF8, int32_t(std::strlen(t->name) + 1), reinterpret_cast<uint8_t *>(t->name)};
}

bool nal_keyfrm_codec(uint32_t f) {
    static const char *const v[] = {"vc-1", "avc1", "dvc1", "hvc1", "hev1", "m4s2", "h263",
                                    "s263", "h264", "s264", "H264", "avcC", "mp4v"};
    for (const char *s : v)
        if (f == le32(reinterpret_cast<const uint8_t *>(s))) return true;
    return false;
}
bool audio_codec(uint32_t f) {
    return f == fcc("mp4a") || f == fcc("sawb") || f == fcc("sqcp") || f == fcc("samr") || f == 0x55 || f == 0xFF;
}

// The end of the last fragment of any track (100 ns): the movie box of a
// fragmented file may hold no duration, and the random access entries name
// only where the last fragment starts. Each moof's tfdt (or the end of the
// track's previous fragment) plus the durations of its runs' samples.
int64_t fragments_end(smp4fd *h) {
    if (!h->first_moof) return 0;
    void *f = h->table.open(&h->table, VORNFF_OPEN_HEADER);
    if (!f) return 0;
    Io io{&h->table, f};
    uint64_t end_ts[SMP4FD_MAX_TRACKS] = {};
    int64_t pos = h->first_moof, best = 0;
    for (int moofs = 0; moofs < (1 << 20) && pos + 8 <= h->file_size; moofs++) {
        uint8_t hd[8];
        if (!io.seek(pos) || !io.read(hd, 8)) break;
        uint64_t size = be32(hd);
        if (size == 1) {
            uint8_t l[8];
            if (!io.read(l, 8)) break;
            size = be64(l);
        }
        if (size < 8 || size > uint64_t(h->file_size - pos)) break;
        if (le32(hd + 4) == fcc("moof") && size <= uint64_t(1) << 24) {
            uint8_t *m = read_alloc(io, int64_t(size) - 8);
            if (!m) break;
            const int64_t mn = int64_t(size) - 8;
            for (int64_t o = 0; o + 8 <= mn;) { // trafs
                const int64_t ts = be32(m + o);
                if (ts < 8 || ts > mn - o) break;
                if (le32(m + o + 4) == fcc("traf")) {
                    const uint8_t *t = m + o + 8;
                    const int64_t tn = ts - 8;
                    int ti = -1;
                    uint32_t def_dur = 0;
                    uint64_t base = 0, sum = 0;
                    bool have_base = false;
                    for (int64_t k = 0; k + 8 <= tn;) {
                        const int64_t bs = be32(t + k);
                        if (bs < 8 || bs > tn - k) break;
                        const uint32_t bt = le32(t + k + 4);
                        const uint8_t *b = t + k + 8;
                        const int64_t bn = bs - 8;
                        if (bt == fcc("tfhd") && bn >= 8) {
                            const uint32_t fl = be32(b) & 0xffffff, id = be32(b + 4);
                            for (int i = 0; i < h->track_count; i++)
                                if (h->tracks[i]->track_id == id) ti = i;
                            for (int i = 0; i < h->trex_count; i++)
                                if (h->trex[i][0] == id) def_dur = h->trex[i][2];
                            int64_t at = 8 + ((fl & 1) ? 8 : 0) + ((fl & 2) ? 4 : 0);
                            if ((fl & 8) && at + 4 <= bn) def_dur = be32(b + at);
                        } else if (bt == fcc("tfdt") && bn >= 8) {
                            base = b[0] == 1 && bn >= 12 ? be64(b + 4) : be32(b + 4);
                            have_base = true;
                        } else if (bt == fcc("trun") && bn >= 8) {
                            const uint32_t fl = be32(b) & 0xffffff, cnt = be32(b + 4);
                            int64_t at = 8 + ((fl & 1) ? 4 : 0) + ((fl & 4) ? 4 : 0);
                            const int per = ((fl & 0x100) ? 4 : 0) + ((fl & 0x200) ? 4 : 0) + ((fl & 0x400) ? 4 : 0) +
                                            ((fl & 0x800) ? 4 : 0);
                            for (uint32_t i = 0; i < cnt; i++) {
                                if (per && at + per > bn) break;
                                sum += (fl & 0x100) ? be32(b + at) : def_dur;
                                at += per;
                            }
                            if (!per) sum += uint64_t(cnt) * def_dur;
                        }
                        k += bs;
                    }
                    if (ti >= 0) {
                        const uint64_t start = have_base ? base : end_ts[ti];
                        end_ts[ti] = start + sum;
                        const int64_t e = int64_t(smp4f_conv_time(end_ts[ti], uint64_t(h->tracks[ti]->time_scale)));
                        if (e > best) best = e;
                    }
                }
                o += ts;
            }
            std::free(m);
        }
        pos += int64_t(size);
    }
    h->table.close(f);
    return best;
}

int complete(smp4fd *h, smp4fd_info *info) {
    int64_t longest = 0;
    const Track *with_sidx = nullptr, *with_tfra = nullptr;
    for (int i = 0; i < h->track_count; i++) {
        if (!with_sidx && h->tracks[i]->sidx_count) with_sidx = h->tracks[i];
        if (!with_tfra && h->tracks[i]->tfra_count) with_tfra = h->tracks[i];
    }
    for (int i = 0; i < h->track_count; i++) {
        Track *t = h->tracks[i];
        if (t->duration > longest) longest = t->duration;
        if (!t->duration) t->duration = h->duration;
        t->fragmented = h->fragmented;
        t->first_moof = h->first_moof;
        t->mfra_pos = h->mfra_pos;
        for (int k = 0; k < h->trex_count; k++)
            if (h->trex[k][0] == t->track_id) {
                std::memcpy(t->trex, h->trex[k], sizeof t->trex);
                t->has_trex = 1;
            }
        if (!t->sidx_count && with_sidx) {
            std::free(t->sidx);
            t->sidx = static_cast<SidxEntry *>(std::malloc(with_sidx->sidx_count * sizeof(SidxEntry)));
            if (!t->sidx) return -5;
            std::memcpy(t->sidx, with_sidx->sidx, with_sidx->sidx_count * sizeof(SidxEntry));
            t->sidx_count = with_sidx->sidx_count;
            t->sidx_ref = with_sidx->sidx_ref;
        }
        if (!t->tfra_count && with_tfra) {
            std::free(t->tfra);
            t->tfra = static_cast<TfraEntry *>(std::malloc(with_tfra->tfra_count * sizeof(TfraEntry)));
            if (!t->tfra) return -5;
            std::memcpy(t->tfra, with_tfra->tfra, with_tfra->tfra_count * sizeof(TfraEntry));
            t->tfra_count = with_tfra->tfra_count;
            t->tfra_track = with_tfra->tfra_track;
            t->tfra_lsize = with_tfra->tfra_lsize;
            t->tfra_scale = with_tfra->time_scale;
        }
        info->fourcc[i] = t->fourcc;
        if (t->kind == fcc("vide")) {
            info->kind[i] = t->info_kind = SMP4FD_KIND_VIDEO;
            if (!t->has_sync_table || !t->sync_count) {
                if (nal_keyfrm_codec(t->fourcc)) h->keyfrm_detectable = 1;
                else if (!audio_codec(t->fourcc)) h->keyfrm_detectable = 0;
            }
            t->keyfrm_detectable = h->keyfrm_detectable;
            smp4fd_info_vid &v = t->vid;
            v.index = t->index;
            v.fourcc = t->fourcc;
            if (t->max_size_hint >= 1) {
                int64_t m = int64_t(t->max_size_hint) + 32768 + t->config_len;
                v.max_frame_bytes = int32_t((m + 7) & ~int64_t(7));
            }
            if (t->entries_stored > 0) {
                const uint8_t *e = t->entries[0];
                v.width = be16(e + 24);
                v.height = be16(e + 26);
                v.depth = be16(e + 74);
            }
            v.frame_count = int32_t(t->stsz.count);
            v.has_sync_table = t->sync_count && t->sync;
            if (t->esds) v.avg_bytes_per_sec = t->esds->avg_bitrate / 8;
            int64_t secs = t->duration / 10000000;
            if (secs > 0) v.frame_rate = int32_t(v.frame_count / secs);
            v.mt = scmn_fcc2mt(t->fourcc);
            // JPEG, PNG, JPEG 2000, MPEG-1 and MPEG-2 video under 'mp4v': no
            // decoder family
            const int ot = t->esds ? t->esds->object_type : 0;
            if (t->fourcc == fcc("mp4v") && ((ot >= 0x60 && ot <= 0x65) || (ot >= 0x6A && ot <= 0x6E)))
                v.mt = SCMN_MT_VIDEO_OTHER;
            if (t->fourcc == fcc("vp09")) v.mt = SCMN_MT_VP9;
            else if (t->fourcc == fcc("vp08")) v.mt = SCMN_MT_VP8;
            v.rotation = rotation(t->matrix);
        } else if (t->kind == fcc("soun")) {
            info->kind[i] = t->info_kind = SMP4FD_KIND_AUDIO;
            t->keyfrm_detectable = h->keyfrm_detectable;
            fill_audio(h, t);
        } else {
            info->kind[i] = t->info_kind = SMP4FD_KIND_TEXT;
            smp4fd_info_txt &x = t->txt;
            x.index = t->index;
            x.fourcc = t->fourcc;
            x.available = 1;
            x.mt = scmn_fcc2mt(t->fourcc);
            language(t->language, x.language);
            x.name = {SCMN_TEXT_UTF8, int32_t(std::strlen(t->name) + 1), reinterpret_cast<uint8_t *>(t->name)};
        }
    }
    int64_t dur = longest ? longest : h->duration;
    if (h->fragmented && !h->duration && !longest) dur = h->frag_duration;
    if (h->fragmented) {
        // the movie box may describe only what it holds itself: the fragment
        // indexes reach further
        if (with_sidx) {
            const SidxEntry &e = with_sidx->sidx[with_sidx->sidx_count - 1];
            if (e.time + e.duration > dur) dur = e.time + e.duration;
        }
        if (with_tfra) {
            int64_t last = int64_t(smp4f_conv_time(uint64_t(with_tfra->tfra[with_tfra->tfra_count - 1].time),
                                                   uint64_t(with_tfra->time_scale)));
            if (last > dur) dur = last;
        }
        // where no box gives the length, the fragments themselves do
        if (!h->duration && !longest && !h->frag_duration && !with_sidx) {
            const int64_t e = fragments_end(h);
            if (e > dur) dur = e;
        }
    }
    h->duration = dur;
    for (int i = 0; i < h->track_count; i++) h->tracks[i]->duration = dur;
    info->duration = dur;
    info->keyfrm_detectable = h->keyfrm_detectable;
    // regions: sample tables first (the media data keeps the last slot)
    int n = 0;
    bool media = h->mdat_pos > 0 && h->mdat_size > 0;
    int cap = SMP4FD_MAX_REGIONS - (media ? 1 : 0);
    for (int i = 0; i < h->track_count && n < cap; i++) {
        Track *t = h->tracks[i];
        if (t->stbl_pos > 0 && t->stbl_size > 0)
            info->regions[n++] = {SCMN_REGION_INDEX, 0, t->stbl_pos, t->stbl_size};
    }
    if (media) info->regions[n++] = {SCMN_REGION_MEDIA, 0, h->mdat_pos, h->mdat_size};
    info->region_count = n;
    return 0;
}

bool handle_ok(const smp4fd *h) { return h && h->tag == VORNFF_TAG_MP4F; }
bool track_ok(const smp4fd *h, int32_t i) { return handle_ok(h) && i >= 0 && i < h->track_count; }

} // namespace

namespace mp4 {

void free_track(Track *t) {
    if (!t) return;
    std::free(t->esds);
    std::free(t->sync);
    std::free(t->fpm);
    std::free(t->config);
    std::free(t->sidx);
    std::free(t->tfra);
    for (int i = 0; i < kMaxEntries; i++) std::free(t->entries[i]);
    senc_free(&t->senc);
    std::memset(t, 0, sizeof *t);
}

} // namespace mp4

VORNFF_API int32_t smp4fd_sh_deinit(smp4fd_sh *t) {
    if (!t) return -1;
    mp4::free_track(t);
    return 0;
}

namespace mp4 {

template <class T> static bool dup(T **p, size_t n) {
    if (!*p) return true;
    T *c = static_cast<T *>(std::malloc(n ? n : 1));
    if (!c) {
        *p = nullptr;
        return false;
    }
    std::memcpy(c, *p, n);
    *p = c;
    return true;
}

bool deep_copy_track(const Track &src, Track *dst) {
    *dst = src;
    bool ok = true;
    ok &= dup(&dst->esds, sizeof(EsdsCfg));
    ok &= dup(&dst->sync, size_t(src.sync_count) * 4);
    ok &= dup(&dst->fpm, size_t(src.fpm_len));
    ok &= dup(&dst->config, size_t(src.config_len));
    ok &= dup(&dst->sidx, size_t(src.sidx_count) * sizeof(SidxEntry));
    ok &= dup(&dst->tfra, size_t(src.tfra_count) * sizeof(TfraEntry));
    for (int i = 0; i < kMaxEntries; i++)
        ok &= dup(&dst->entries[i], 78);
    ok &= senc_copy(src.senc, &dst->senc);
    dst->aud.name.data = reinterpret_cast<uint8_t *>(dst->name);
    dst->txt.name.data = reinterpret_cast<uint8_t *>(dst->name);
    return ok;
}

int senc_parse(SencTable *t, const uint8_t *p, uint32_t n, uint32_t flags, uint8_t iv_size) {
    senc_free(t);
    if (n < 4 || iv_size > 16) return -1;
    uint32_t count = be32(p);
    uint32_t min = iv_size + ((flags & 2) ? 2 : 0);
    if (min && count > (n - 4) / min) count = (n - 4) / min;
    if (!min && count > (1u << 20)) count = 1u << 20;
    auto *off = static_cast<uint32_t *>(std::malloc(size_t(count ? count : 1) * 4));
    auto *data = static_cast<uint8_t *>(std::malloc(n));
    if (!off || !data) {
        std::free(off);
        std::free(data);
        return -5;
    }
    std::memcpy(data, p, n);
    uint32_t o = 4, i = 0;
    for (; i < count; i++) {
        off[i] = o;
        if (n - o < iv_size) break;
        o += iv_size;
        if (flags & 2) {
            if (n - o < 2) break;
            uint32_t subs = be16(data + o);
            o += 2;
            if ((n - o) / 6 < subs) break;
            o += subs * 6;
        }
    }
    t->data = data;
    t->len = n;
    t->count = i;
    t->off = off;
    t->flags = flags;
    t->iv_size = iv_size;
    return 0;
}

void senc_free(SencTable *t) {
    std::free(t->data);
    std::free(t->off);
    t->data = nullptr;
    t->off = nullptr;
    t->count = t->len = 0;
}

bool senc_copy(const SencTable &src, SencTable *dst) {
    *dst = src;
    if (!src.data) return true;
    dst->data = static_cast<uint8_t *>(std::malloc(src.len));
    dst->off = static_cast<uint32_t *>(std::malloc(size_t(src.count ? src.count : 1) * 4));
    if (!dst->data || !dst->off) {
        senc_free(dst);
        return false;
    }
    std::memcpy(dst->data, src.data, src.len);
    std::memcpy(dst->off, src.off, size_t(src.count) * 4);
    return true;
}

} // namespace mp4

extern "C" {

VORNFF_API uint64_t smp4f_conv_time(uint64_t value, uint64_t time_scale) {
    if (!time_scale) return value * 10000000ull;
    // value * 1e7 / scale without overflowing for large values
    uint64_t q = value / time_scale, r = value % time_scale;
    return q * 10000000ull + r * 10000000ull / time_scale;
}

VORNFF_API void smp4f_conv_date(uint32_t seconds, char out[32]) {
    char text[32] = {0};
    time_t t = time_t(int64_t(seconds) - 2082844800LL);
    struct tm tmv;
    if (gmtime_r(&t, &tmv)) std::strftime(text, sizeof text, "%Y %m %d", &tmv);
    std::memcpy(out, text, 32);
}

const uint32_t smp4fd_handlers_containr_fcc[10] = {fcc("moov"), fcc("trak"), fcc("mdia"), fcc("minf"), fcc("sinf"),
                                                   fcc("mfra"), fcc("stbl"), fcc("encv"), fcc("enca"), fcc("schi")};
const int32_t smp4fd_handlers_containr_fcc_cnt = 10; // exported by the declaration

VORNFF_API int32_t smp4fd_search_fcc(uint32_t fourcc, const uint32_t *list, int32_t count) {
    if (!list) return -1;
    for (int32_t i = 0; i < count; i++)
        if (list[i] == fourcc) return i;
    return -1;
}

VORNFF_API int32_t grammar_compare(const void *key, const void *row) {
    uint32_t a, b;
    std::memcpy(&a, key, 4);
    std::memcpy(&b, row, 4);
    return int32_t(a - b);
}

VORNFF_API void *smp4f_bsearch(const void *base, size_t count, size_t size, const void *key,
                               int (*compare)(const void *, const void *, void *), void *user) {
    if (!count) return nullptr;
    size_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        size_t mid = (lo + hi) / 2;
        const void *e = static_cast<const uint8_t *>(base) + mid * size;
        int c = compare(key, e, user);
        if (c == 0) return const_cast<void *>(e);
        if (c > 0) lo = mid + 1;
        else {
            if (mid == 0) break;
            hi = mid - 1;
        }
    }
    return nullptr;
}

VORNFF_API smp4fd *smp4fd_create(const scmn_mfal *table, int32_t, smp4fd_info *info, int32_t *error) {
    int32_t dummy;
    if (!error) error = &dummy;
    if (!table || !table->open) {
        *error = SMP4FD_ERR_OPEN;
        return nullptr;
    }
    void *f = table->open(table, VORNFF_OPEN_HEADER);
    if (!f) {
        *error = SMP4FD_ERR_OPEN;
        return nullptr;
    }
    auto *h = static_cast<smp4fd *>(std::calloc(1, sizeof(smp4fd)));
    if (!h) {
        table->close(f);
        *error = SMP4FD_ERR_NOMEM;
        return nullptr;
    }
    h->tag = VORNFF_TAG_MP4F;
    h->self = h;
    h->table = *table;
    h->movie_scale = 1;
    int r = smp4fd_parse(smp4fd_handlers, smp4fd_handlers_cnt, smp4fd_handlers_containr_fcc,
                         smp4fd_handlers_containr_fcc_cnt, &h->table, f, h);
    if (r != 1) {
        h->table.close(f);
        smp4fd_delete(h);
        *error = SMP4FD_ERR_REFUSED;
        return nullptr;
    }
    if (h->cur) smp4fd_sh_commit(h, h->cur);
    prune(h);
    h->keyfrm_detectable = 1;
    smp4fd_info tmp;
    if (!info) info = &tmp;
    std::memset(info, 0, sizeof *info);
    info->track_count = h->track_count;
    info->video_count = h->vid_count;
    info->audio_count = h->aud_count;
    info->text_count = h->txt_count;
    info->frag_mode = h->frag_mode;
    smp4fd_get_tags(h);
    if (h->tags_present) info->tags = &h->tags;
    if (h->prot_present) info->prot = &h->prot_copy;
    if (complete(h, info) != 0) {
        h->table.close(f);
        smp4fd_delete(h);
        *error = SMP4FD_ERR_NOMEM;
        return nullptr;
    }
    h->open_fn = mp4::stream_opener(h->fragmented);
    h->table.close(f);
    *error = 0;
    return h;
}

VORNFF_API void smp4fd_delete(smp4fd *h) {
    if (!handle_ok(h)) return;
    for (int i = 0; i < h->track_count; i++) {
        free_track(h->tracks[i]);
        std::free(h->tracks[i]);
    }
    if (h->cur) {
        free_track(h->cur);
        std::free(h->cur);
    }
    std::free(h->udta);
    std::free(h->meta);
    free_tags(h);
    std::free(h->prot_copy.data);
    std::free(h->prot_read.data);
    h->tag = 0;
    std::free(h);
}

VORNFF_API int32_t smp4fd_get_info_vid(smp4fd *h, int32_t i, smp4fd_info_vid *out) {
    if (!track_ok(h, i) || !out) return -1;
    *out = h->tracks[i]->vid;
    return 0;
}
VORNFF_API int32_t smp4fd_get_info_aud(smp4fd *h, int32_t i, smp4fd_info_aud *out) {
    if (!track_ok(h, i) || !out) return -1;
    *out = h->tracks[i]->aud;
    return 0;
}
VORNFF_API int32_t smp4fd_get_info_txt(smp4fd *h, int32_t i, smp4fd_info_txt *out) {
    if (!track_ok(h, i) || !out) return -1;
    *out = h->tracks[i]->txt;
    return 0;
}

int32_t mp4_format(const Track *t, uint8_t *buf, int32_t *length) {
    if (!length) return -1;
    int32_t n = t->config_len;
    bool fp = n > 0 && t->fpm_len > 0;
    int32_t total = n + (fp ? t->fpm_len : 0);
    *length = total;
    if (buf) {
        if (n > 0) std::memcpy(buf, t->config, size_t(n));
        if (fp) std::memcpy(buf + n, t->fpm, size_t(uint32_t(t->fpm_len)));
    }
    return 0;
}

VORNFF_API int32_t smp4fd_get_format(smp4fd *h, int32_t i, uint8_t *buf, int32_t *length) {
    if (!track_ok(h, i)) return -1;
    return mp4_format(h->tracks[i], buf, length);
}

VORNFF_API int32_t smp4fd_get_idx_table(smp4fd *h, int32_t i, smp4fd_idx_entry *buf, int32_t buf_bytes,
                                        int32_t *bytes, int32_t *entries) {
    if (!track_ok(h, i)) return -1;
    const Track *t = h->tracks[i];
    if (t->kind != fcc("vide") || !t->sync_count) return -2;
    int32_t err = 0;
    smp4fds *s = smp4fds_open(h, i, &err);
    if (!s) return err ? err : -2;
    int32_t r = smp4fds_get_idx_table(s, buf, buf_bytes, bytes, entries);
    smp4fds_close(s);
    return r;
}

VORNFF_API int32_t smp4fd_get_info_qnftag(smp4fd *h, smp4fd_qnftag_info *out) {
    if (!handle_ok(h) || !out) return -1;
    out->swtr = h->swtr;
    out->saut = h->saut;
    out->scid_lo = uint32_t(h->scid);
    out->scid_hi = uint32_t(h->scid >> 32);
    out->video_360 = h->video_360;
    out->saut_sub = h->saut_sub;
    return 0;
}

VORNFF_API int32_t smp4fd_get_udta(smp4fd *h, uint8_t *buf, int32_t *length) {
    if (!handle_ok(h) || !length) return -1;
    *length = h->udta ? h->udta_len : 0;
    if (buf && h->udta) std::memcpy(buf, h->udta, size_t(h->udta_len));
    return 0;
}

} // extern "C"
