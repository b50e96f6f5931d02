// Matroska parser, file level: header walk, tracks, cues, tags, queries.
#include <cstdlib>
#include <cstring>
#include <new>

#include <vornscmn/scmn.h>

#include "mkv_internal.h"

namespace mkv {

bool valid(const smkvd *h) { return h && h->tag == VORNFF_TAG_MKVD; }
bool valid_track(const smkvd *h, int32_t track) {
    return valid(h) && track >= 0 && track < h->track_count;
}

namespace {

// Reads an element's payload (at most cap bytes) into a new buffer.
uint8_t *load(File &f, const Elem &e, int64_t cap) {
    if (e.size < 0 || e.size > cap) return nullptr;
    auto *p = static_cast<uint8_t *>(std::malloc(size_t(e.size ? e.size : 1)));
    if (!p) return nullptr;
    f.seek(e.data);
    if (!f.read(p, e.size)) {
        std::free(p);
        return nullptr;
    }
    return p;
}

// Text into a NUL-terminated field of cap bytes, cut to cap - 1.
void text(char *dst, int cap, const uint8_t *p, int64_t n) {
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, p, size_t(n));
    dst[n] = 0;
    // strings are NUL-terminated inside the element too
    dst[strnlen(dst, size_t(n))] = 0;
}

uint32_t float_to_u32(double d) {
    if (!(d >= 0)) return 0;
    if (d >= 4294967295.0) return UINT32_MAX;
    return uint32_t(d);
}

bool parse_segmentinfo(smkvd *h, const uint8_t *p, int64_t n) {
    Mem m(p, n);
    while (!m.done()) {
        uint32_t id;
        const uint8_t *d;
        int64_t s;
        if (!m.next(&id, &d, &s)) return false;
        switch (id) {
        case 0x2AD7B1: h->timecode_scale = uint32_t(be_uint(d, s)); break;
        case 0x4489: {
            double v;
            if (be_float(d, s, &v)) {
                uint64_t u = !(v >= 0) ? 0 : v >= 1.8e19 ? UINT64_MAX : uint64_t(v);
                h->duration = u ? u : 1;
            }
            break;
        }
        case 0x4461: {
            uint64_t u = be_uint(d, s > 8 ? 8 : s);
            if (s > 0 && s < 8 && (d[0] & 0x80)) u |= ~uint64_t(0) << (8 * s); // sign
            h->date_utc = int64_t(u);
            break;
        }
        case 0x7BA9: {
            // a longer title is cut at a UTF-8 character boundary
            int64_t k = s > 256 ? 256 : s;
            if (s > 256)
                while (k > 0 && (d[k] & 0xC0) == 0x80) k--;
            std::memcpy(h->title, d, size_t(k));
            h->title[k] = 0;
            h->title_len = int32_t(strnlen(h->title, size_t(k)));
            break;
        }
        default: break;
        }
    }
    if (h->timecode_scale == 0) h->timecode_scale = 1000000;
    return true;
}

bool dup_bytes(uint8_t **dst, int32_t *len, const uint8_t *p, int64_t n) {
    std::free(*dst);
    *dst = nullptr;
    *len = 0;
    if (n <= 0) return true;
    if (n > INT32_MAX) return false;
    *dst = static_cast<uint8_t *>(std::malloc(size_t(n)));
    if (!*dst) return false;
    std::memcpy(*dst, p, size_t(n));
    *len = int32_t(n);
    return true;
}

bool parse_contentencoding(Track &t, const uint8_t *p, int64_t n) {
    Mem m(p, n);
    while (!m.done()) {
        uint32_t id;
        const uint8_t *d;
        int64_t s;
        if (!m.next(&id, &d, &s)) return false;
        if (id == 0x5035) return false; // encrypted
        if (id != 0x5034) continue;
        Mem c(d, s);
        int32_t algo = 0; // zlib when absent
        while (!c.done()) {
            uint32_t cid;
            const uint8_t *cd;
            int64_t cs;
            if (!c.next(&cid, &cd, &cs)) return false;
            if (cid == 0x4254) algo = int32_t(be_uint(cd, cs));
            else if (cid == 0x4255 && !dup_bytes(&t.comp, &t.comp_size, cd, cs)) return false;
        }
        if (algo != 3) return false;
        t.comp_algo = 3;
    }
    return true;
}

bool parse_track_entry(Track &t, const uint8_t *p, int64_t n) {
    std::strcpy(t.language, "eng");
    Mem m(p, n);
    while (!m.done()) {
        uint32_t id;
        const uint8_t *d;
        int64_t s;
        if (!m.next(&id, &d, &s)) return false;
        switch (id) {
        case 0xD7: t.number = uint32_t(be_uint(d, s)); break;
        case 0x83: t.type = uint8_t(be_uint(d, s)); break;
        case 0x23E383: t.default_duration = uint32_t(be_uint(d, s)); break;
        case 0x536E: text(t.name, 256, d, s); break;
        case 0x22B59C: text(t.language, 256, d, s); break;
        case 0x86: text(t.codec_id, 256, d, s); break;
        case 0x63A2:
            if (!dup_bytes(&t.priv, &t.priv_size, d, s)) return false;
            break;
        case 0x56BB: t.seek_preroll = be_uint(d, s); break;
        case 0x56AA: t.codec_delay = be_uint(d, s); break;
        case 0xE0: {
            Mem v(d, s);
            while (!v.done()) {
                uint32_t vid;
                const uint8_t *vd;
                int64_t vs;
                if (!v.next(&vid, &vd, &vs)) return false;
                if (vid == 0xB0) t.width = uint32_t(be_uint(vd, vs));
                else if (vid == 0xBA) t.height = uint32_t(be_uint(vd, vs));
            }
            break;
        }
        case 0xE1: {
            Mem a(d, s);
            while (!a.done()) {
                uint32_t aid;
                const uint8_t *ad;
                int64_t as;
                if (!a.next(&aid, &ad, &as)) return false;
                double f;
                if (aid == 0xB5 && be_float(ad, as, &f)) {
                    uint32_t r = float_to_u32(f);
                    t.sample_rate = r > INT32_MAX ? INT32_MAX : int32_t(r);
                } else if (aid == 0x9F) t.channels = uint32_t(be_uint(ad, as));
                else if (aid == 0x6264) t.bit_depth = uint32_t(be_uint(ad, as));
            }
            break;
        }
        case 0x6D80: {
            Mem e(d, s);
            while (!e.done()) {
                uint32_t eid;
                const uint8_t *ed;
                int64_t es;
                if (!e.next(&eid, &ed, &es)) return false;
                if (eid != 0x6240) continue;
                if (t.enc_count++ == 0 && !parse_contentencoding(t, ed, es)) return false;
            }
            break;
        }
        default: break;
        }
    }
    return true;
}

void free_track(Track &t) {
    std::free(t.priv);
    std::free(t.comp);
    t.priv = t.comp = nullptr;
    t.priv_size = t.comp_size = 0;
}

bool parse_track(smkvd *h, const uint8_t *p, int64_t n) {
    Mem m(p, n);
    while (!m.done()) {
        uint32_t id;
        const uint8_t *d;
        int64_t s;
        if (!m.next(&id, &d, &s)) return false;
        if (id != 0xAE) continue;
        if (h->track_count + 1 >= kMaxTracks) return false;
        Track t;
        if (parse_track_entry(t, d, s)) {
            h->tracks[h->track_count++] = t;
        } else {
            free_track(t);
        }
    }
    return true;
}

bool parse_cues(smkvd *h, const uint8_t *p, int64_t n) {
    Mem m(p, n);
    int32_t cap = 0;
    while (!m.done()) {
        uint32_t id;
        const uint8_t *d;
        int64_t s;
        if (!m.next(&id, &d, &s)) return false;
        if (id != 0xBB) continue;
        if (h->cue_count == cap) {
            if (cap > INT32_MAX / int32_t(sizeof(Cue)) - 256) return false;
            auto *nc = static_cast<Cue *>(std::realloc(h->cues, size_t(cap + 256) * sizeof(Cue)));
            if (!nc) return false;
            h->cues = nc;
            cap += 256;
        }
        Cue c{d - p, s, 0, 0, 0, -1, 0};
        Mem cp(d, s);
        while (!cp.done()) {
            uint32_t cid;
            const uint8_t *cd;
            int64_t cs;
            if (!cp.next(&cid, &cd, &cs)) return false;
            if (cid == 0xB3) c.time = be_uint(cd, cs);
            if (cid != 0xB7) continue;
            c.positions++;
            c.track = 0;
            c.cluster_pos = -1;
            c.block_number = 0;
            Mem tp(cd, cs);
            while (!tp.done()) {
                uint32_t tid;
                const uint8_t *td;
                int64_t ts;
                if (!tp.next(&tid, &td, &ts)) return false;
                if (tid == 0xF7) c.track = uint32_t(be_uint(td, ts));
                else if (tid == 0xF1) c.cluster_pos = u2s(be_uint(td, ts));
                else if (tid == 0x5378) c.block_number = be_uint(td, ts);
            }
        }
        h->cues[h->cue_count++] = c;
    }
    return true;
}

bool parse_tags(smkvd *h, const uint8_t *p, int64_t n) {
    Mem m(p, n);
    while (!m.done()) {
        uint32_t id;
        const uint8_t *d;
        int64_t s;
        if (!m.next(&id, &d, &s)) return false;
        if (id != 0x7373) continue;
        Mem tg(d, s);
        while (!tg.done()) {
            uint32_t tid;
            const uint8_t *td;
            int64_t ts;
            if (!tg.next(&tid, &td, &ts)) return false;
            if (tid != 0x67C8) continue;
            // further SimpleTags are ignored: the table keeps the first ones
            if (h->simple_count >= kMaxSimpleTags) continue;
            SimpleTag &st = h->simple[h->simple_count];
            std::memset(&st, 0, sizeof st);
            Mem sm(td, ts);
            while (!sm.done()) {
                uint32_t sid;
                const uint8_t *sd;
                int64_t ss;
                if (!sm.next(&sid, &sd, &ss)) return false;
                if (sid == 0x45A3) text(st.name, 256, sd, ss);
                else if (sid == 0x447A) text(st.language, 256, sd, ss);
                else if (sid == 0x4487) text(st.value, 1024, sd, ss);
            }
            h->simple_count++;
        }
    }
    return true;
}

// Walks a master element's children in the file without reading them.
bool walk_skip(File &f, const Elem &e) {
    int64_t p = e.data, end = e.end();
    while (p < end) {
        f.seek(p);
        uint32_t id;
        int64_t s;
        if (!f.header(&id, &s)) return false;
        int64_t next = sat_add(f.pos, s);
        if (next > end) return false;
        p = next;
    }
    return true;
}

enum Parsed { P_OK, P_FAIL, P_SKIP };

// Parses a top-level element (first time only).
bool parse_top(smkvd *h, File &f, uint32_t id, const Elem &e) {
    switch (id) {
    case ID_INFO: {
        if (h->has_info) return true;
        uint8_t *p = load(f, e, kMaxMaster);
        bool ok = p && parse_segmentinfo(h, p, e.size);
        std::free(p);
        if (ok) h->has_info = true;
        return ok;
    }
    case ID_TRACKS: {
        if (h->has_tracks) return true;
        uint8_t *p = load(f, e, kMaxMaster);
        bool ok = p && parse_track(h, p, e.size);
        std::free(p);
        if (ok) h->has_tracks = true;
        return ok;
    }
    case ID_CUES: {
        if (h->has_cues) return true;
        if (e.size > kMaxCues) return true; // too large to hold: seek without
        uint8_t *p = load(f, e, kMaxCues);
        bool ok = p && parse_cues(h, p, e.size);
        std::free(p);
        if (!ok) {
            std::free(h->cues);
            h->cues = nullptr;
            h->cue_count = 0;
            return false;
        }
        h->has_cues = true;
        h->cues_elem = e;
        return true;
    }
    case ID_TAGS: {
        if (h->has_tags) return true;
        if (e.size > kMaxMaster) return true; // ignored
        uint8_t *p = load(f, e, kMaxMaster);
        bool ok = p && parse_tags(h, p, e.size);
        std::free(p);
        if (ok) h->has_tags = true;
        return ok;
    }
    case ID_ATTACHMENTS:
        if (h->has_attachments) return true;
        if (!walk_skip(f, e)) return false;
        h->has_attachments = true;
        return true;
    case ID_CHAPTERS:
        if (h->has_chapters) return true;
        if (!walk_skip(f, e)) return false;
        h->has_chapters = true;
        return true;
    case ID_CLUSTER:
        if (!h->has_cluster) {
            h->has_cluster = true;
            h->first_cluster = e;
        }
        return true;
    default: return true;
    }
}

bool parse_seekhead(smkvd *h, File &f, const Elem &e) {
    uint8_t *p = load(f, e, kMaxMaster);
    if (!p) return false;
    bool ok = true;
    Mem m(p, e.size);
    while (ok && !m.done()) {
        uint32_t id;
        const uint8_t *d;
        int64_t s;
        if (!m.next(&id, &d, &s)) {
            ok = false;
            break;
        }
        if (id != ID_SEEK) continue;
        uint32_t sid = 0;
        int64_t spos = -1;
        Mem sk(d, s);
        while (!sk.done()) {
            uint32_t cid;
            const uint8_t *cd;
            int64_t cs;
            if (!sk.next(&cid, &cd, &cs)) {
                ok = false;
                break;
            }
            if (cid == ID_SEEKID) sid = uint32_t(be_uint(cd, cs));
            else if (cid == ID_SEEKPOS) spos = u2s(be_uint(cd, cs));
        }
        if (!ok) break;
        if (spos < 0) continue;
        switch (sid) {
        case ID_CLUSTER:
            if (h->has_cluster) continue;
            break;
        case ID_INFO: case ID_TRACKS: case ID_CUES: case ID_TAGS: case ID_ATTACHMENTS: case ID_CHAPTERS:
            break;
        default: continue;
        }
        Elem t;
        t.start = sat_add(h->seg_base, spos);
        if (t.start >= h->segment.end()) continue; // outside the Segment
        f.seek(t.start);
        uint32_t tid;
        if (!f.header(&tid, &t.size) || tid != sid) {
            ok = false;
            break;
        }
        t.data = f.pos;
        if (!parse_top(h, f, sid, t)) ok = false;
    }
    std::free(p);
    return ok;
}

} // namespace

} // namespace mkv

using namespace mkv;

static int32_t header_parse(smkvd *h) {
    File f;
    if (!f.open(&h->mfal, VORNFF_OPEN_HEADER)) return -1;
    int32_t r = -1;
    do {
        uint32_t id;
        int64_t size;
        if (!f.header(&id, &size) || id != ID_EBML) break;
        Elem eh{0, f.pos, size};
        if (size > kMaxMaster) break;
        uint8_t *p = load(f, eh, kMaxMaster);
        if (!p) break;
        Mem m(p, size);
        uint32_t cid;
        const uint8_t *d;
        int64_t s;
        while (!m.done() && m.next(&cid, &d, &s)) {
            switch (cid) {
            case 0x4282: text(h->doctype, sizeof h->doctype, d, s); break;
            case 0x4286: h->ebml_version = be_uint(d, s); break;
            case 0x42F7: h->ebml_read_version = be_uint(d, s); break;
            case 0x42F2: h->ebml_max_id = be_uint(d, s); break;
            case 0x42F3: h->ebml_max_size = be_uint(d, s); break;
            case 0x4287: h->doctype_version = be_uint(d, s); break;
            case 0x4285: h->doctype_read_version = be_uint(d, s); break;
            default: break;
            }
        }
        std::free(p);
        f.seek(eh.end());
        if (!f.header(&id, &size) || id != ID_SEGMENT) break;
        h->segment.start = eh.end();
        h->segment.data = f.pos;
        h->segment.size = size;
        // positions in the SeekHead and the Cues count from the Segment's data
        h->seg_base = f.pos;
        int64_t pos = h->segment.data, end = h->segment.end();
        bool failed = false;
        while (pos < end) {
            f.seek(pos);
            Elem e;
            e.start = pos;
            if (!f.header(&id, &e.size)) break;
            e.data = f.pos;
            if (id == ID_SEEKHEAD) {
                if (!h->has_seekhead) h->has_seekhead = true;
                if (!parse_seekhead(h, f, e)) h->has_seekhead = false;
            } else if (!parse_top(h, f, id, e)) {
                failed = true;
                break;
            }
            if (h->has_cluster && h->has_cues && h->has_tracks && h->has_info) break;
            if (e.end() <= pos) break;
            pos = e.end();
        }
        if (failed) break;
        if (h->has_cluster && h->has_tracks && h->has_info) r = 0;
    } while (false);
    f.close();
    return r;
}

static bool prefix(const char *id, const char *row) { return std::strncmp(id, row, std::strlen(row)) == 0; }

static uint32_t fourcc_of(const Track &t) {
    const char *c = t.codec_id;
    auto le32 = [](const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
    if (prefix(c, "V_MS/VFW/FOURCC")) return t.priv_size >= 20 ? le32(t.priv + 16) : 0;
    if (std::strncmp(c, "V_REAL/RV", 9) == 0)
        return c[9] && c[10] ? SCMN_FCC('R', 'V', c[9], c[10]) : 0;
    if (prefix(c, "V_MPEG1") || prefix(c, "V_MPEG2")) return 0;
    if (prefix(c, "V_THEORA")) return SCMN_FCC('T', 'H', 'E', 'O');
    if (prefix(c, "V_SNOW")) return SCMN_FCC('S', 'N', 'O', 'W');
    if (prefix(c, "V_MPEG4/ISO/ASP")) return SCMN_FCC('M', 'P', '4', 'V');
    if (prefix(c, "V_MPEG4/ISO/AVC")) return SCMN_FCC('A', 'V', 'C', '1');
    if (prefix(c, "V_MPEGH/ISO/HEVC")) return SCMN_FCC('h', 'e', 'v', '1');
    if (prefix(c, "V_VP8")) return SCMN_FCC('V', 'P', '8', '0');
    if (prefix(c, "V_VP9")) return SCMN_FCC('V', 'P', '9', '0');
    if (prefix(c, "V_")) return 0;
    if (prefix(c, "A_AC3")) return 0x2000;
    if (prefix(c, "A_MPEG/L3")) return 0x55;
    if (prefix(c, "A_MPEG/L2") || prefix(c, "A_MPEG/L1")) return 0x50;
    if (prefix(c, "A_AAC")) return 0xFF;
    if (prefix(c, "A_DTS")) return 0x2001;
    if (prefix(c, "A_PCM/INT/LIT")) return 1;
    if (prefix(c, "A_PCM/FLOAT/IEEE")) return 3;
    if (prefix(c, "A_TTA1")) return 0x77A1;
    if (prefix(c, "A_WAVPACK4")) return 0x5756;
    if (prefix(c, "A_VORBIS")) return 0x2674F;
    if (prefix(c, "A_FLAC")) return 0xF1AC;
    if (std::strncmp(c, "A_REAL", 6) == 0) {
        if (std::strlen(c) < 11) return 0;
        return SCMN_FCC(c[7], c[8], c[9], c[10]);
    }
    if (prefix(c, "A_MS/ACM")) return t.priv_size >= 2 ? uint32_t(t.priv[0] | t.priv[1] << 8) : 0;
    if (prefix(c, "A_OPUS")) return SCMN_FCC('O', 'p', 'u', 's');
    if (prefix(c, "A_")) return 0;
    if (prefix(c, "S_TEXT/UTF8")) return SCMN_FCC('S', 'S', 'R', 'T');
    if (prefix(c, "S_TEXT/SSA")) return SCMN_FCC('S', 'S', 'S', 'A');
    if (prefix(c, "S_TEXT/ASS")) return SCMN_FCC('S', 'A', 'S', 'S');
    return 0;
}

static bool set_text(scmn_text_slot *slot, const char *s, size_t n) {
    if (slot->text.data || n == 0) return true;
    auto *p = static_cast<uint8_t *>(std::malloc(n));
    if (!p) return false;
    std::memcpy(p, s, n);
    slot->text.encoding = SCMN_TEXT_UTF8;
    slot->text.length = int32_t(n);
    slot->text.data = p;
    return true;
}

static void free_tags(scmn_tags *t) {
    scmn_text_slot *slots[] = {&t->title, &t->artist, &t->album, &t->genre, &t->album_artist,
                               &t->author, &t->composer, &t->writer, &t->date};
    for (auto *s : slots) {
        std::free(s->text.data);
        s->text.data = nullptr;
    }
}

static void build_tags(smkvd *h) {
    scmn_tags &t = h->tags;
    if (h->has_info && h->title_len > 0) {
        if (set_text(&t.title, h->title, size_t(h->title_len))) h->tags_used = true;
    }
    if (h->date_utc != 0) {
        t.year = int32_t(h->date_utc / 31536000000000000LL + 2001);
        h->tags_used = true;
    }
    if (!h->has_tags) return;
    h->tags_used = true;
    struct Map {
        const char *name;
        scmn_text_slot *slot;
    } map[] = {{"TITLE", &t.title},        {"ARTIST", &t.artist},   {"BAND", &t.artist},
               {"ALBUM", &t.album},        {"GENRE", &t.genre},     {"COMMENT", &t.genre},
               {"DESCRIPTION", &t.genre},  {"COMPOSER", &t.composer}, {"WRITTEN_BY", &t.writer},
               {"SCREENPLAY_BY", &t.writer}, {"DATE_RELEASE", &t.date}, {"DATE", &t.date},
               {"DATE_RECORDED", &t.date}};
    for (int i = 0; i < h->simple_count; i++) {
        const SimpleTag &st = h->simple[i];
        for (auto &m : map)
            if (std::strcmp(st.name, m.name) == 0 &&
                !set_text(m.slot, st.value, std::strlen(st.value)))
                return;
        // the track: PART_NUMBER ("3" or "3/12", as ffmpeg writes it), TOTAL_PARTS
        const bool part = std::strcmp(st.name, "PART_NUMBER") == 0;
        if (part || std::strcmp(st.name, "TOTAL_PARTS") == 0) {
            const char *p = st.value;
            int32_t v = 0, total = 0;
            for (; *p >= '0' && *p <= '9' && v < 100000; ++p) v = v * 10 + (*p - '0');
            if (part && *p == '/')
                for (++p; *p >= '0' && *p <= '9' && total < 100000; ++p) total = total * 10 + (*p - '0');
            if (part && v > 0 && !t.track_number) {
                t.track_number = v;
                if (total > 0) t.track_total = total;
            } else if (!part && v > 0 && !t.track_total) {
                t.track_total = v;
            }
        }
    }
}

static void destroy(smkvd *h) {
    for (int i = 0; i < h->track_count; i++) free_track(h->tracks[i]);
    std::free(h->cues);
    free_tags(&h->tags);
    h->tag = 0;
    delete h;
}

extern "C" {

smkvd *smkvd_create(scmn_mfal *table, int32_t, smkvd_info *info, int32_t *error) {
    int32_t dummy;
    if (!error) error = &dummy;
    if (!table || !table->open) {
        *error = SMKVD_ERR_OPEN;
        return nullptr;
    }
    void *probe = table->open(table, VORNFF_OPEN_HEADER);
    if (!probe) {
        *error = SMKVD_ERR_OPEN;
        return nullptr;
    }
    table->close(probe);
    smkvd *h = new (std::nothrow) smkvd();
    if (!h) {
        *error = SMKVD_ERR_NOMEM;
        return nullptr;
    }
    smkvd_info local;
    if (!info) info = &local;
    std::memset(info, 0, sizeof *info);
    h->tag = VORNFF_TAG_MKVD;
    h->self = h;
    h->mfal = *table;
    h->timecode_scale = 1000000;
    if (header_parse(h) != 0) {
        destroy(h);
        *error = SMKVD_ERR_FORMAT;
        return nullptr;
    }
    if (h->track_count == 0) {
        destroy(h);
        *error = SMKVD_ERR_NO_TRACK;
        return nullptr;
    }
    for (int i = 0; i < h->track_count; i++) {
        Track &t = h->tracks[i];
        t.tick_len = h->timecode_scale / 100;
        t.frame_dur = t.default_duration / 100;
        if (t.type == 1 || t.type == 2 || t.type == 17) {
            t.kind = t.type;
            info->kind[i] = t.kind;
            if (t.kind == 1) info->video_count++;
            else if (t.kind == 2) info->audio_count++;
            else info->text_count++;
        }
        if (t.type == 1 && prefix(t.codec_id, "V_MPEG4/ISO/AVC") && t.priv_size > 5)
            t.nal_size = (t.priv[4] & 3) + 1;
        if (t.type == 1 && prefix(t.codec_id, "V_MPEGH/ISO/HEVC") && t.priv_size > 22)
            t.nal_size = (t.priv[21] & 3) + 1;
        t.fourcc = fourcc_of(t);
        info->fourcc[i] = t.fourcc;
        t.vorbis = t.fourcc == 0x2674F;
    }
    info->stream_count = h->track_count;
    info->duration = sat_mul(u2s(h->duration), h->timecode_scale) / 100;
    info->seekable = 1;
    build_tags(h);
    if (h->tags_used) info->tags = &h->tags;
    int n = 0;
    info->regions[n++] = {SCMN_REGION_MEDIA, 0, h->first_cluster.data, h->first_cluster.size};
    if (h->has_cues) info->regions[n++] = {SCMN_REGION_INDEX, 0, h->cues_elem.data, h->cues_elem.size};
    info->region_count = n;
    *error = 0;
    return h;
}

void smkvd_delete(smkvd *h) {
    if (!valid(h)) return;
    destroy(h);
}

int32_t smkvd_get_info_vid(smkvd *h, int32_t track, smkvd_info_vid *o) {
    if (!valid_track(h, track) || !o) return SMKVD_ERR_HANDLE;
    std::memset(o, 0, sizeof *o);
    const Track &t = h->tracks[track];
    o->index = track;
    o->fourcc = t.fourcc;
    int64_t fb = sat_mul(sat_mul(int64_t(t.width), int64_t(t.height)), 3) / 2;
    o->max_frame_bytes = fb > INT32_MAX ? INT32_MAX : int32_t(fb);
    o->width = int32_t(t.width > INT32_MAX ? INT32_MAX : t.width);
    o->height = int32_t(t.height > INT32_MAX ? INT32_MAX : t.height);
    o->available = 1;
    if (t.default_duration) {
        int64_t fc = sat_mul(u2s(h->duration), h->timecode_scale) / t.default_duration;
        o->frame_count = fc > INT32_MAX ? INT32_MAX : int32_t(fc);
        o->frame_rate = int32_t(1000000000u / t.default_duration);
    }
    o->mt = scmn_fcc2mt_vid(t.fourcc);
    return 0;
}

static void lang_name(const Track &t, char lang[4], scmn_text *name) {
    std::memcpy(lang, t.language, 3);
    lang[3] = 0;
    name->encoding = SCMN_TEXT_UTF8;
    name->length = int32_t(std::strlen(t.name));
    name->data = reinterpret_cast<uint8_t *>(const_cast<char *>(t.name));
}

int32_t smkvd_get_info_aud(smkvd *h, int32_t track, smkvd_info_aud *o) {
    if (!valid_track(h, track) || !o) return SMKVD_ERR_HANDLE;
    std::memset(o, 0, sizeof *o);
    const Track &t = h->tracks[track];
    o->index = track;
    o->fourcc = t.fourcc;
    o->sample_rate = t.sample_rate;
    o->bits_per_sample = t.bit_depth ? int32_t(t.bit_depth) : 16;
    o->channels = int32_t(t.channels);
    o->available = 1;
    o->mt = scmn_fcc2mt_aud(t.fourcc);
    lang_name(t, o->language, &o->name);
    o->seek_preroll = u2s(t.seek_preroll);
    o->codec_delay = u2s(t.codec_delay);
    return 0;
}

int32_t smkvd_get_info_txt(smkvd *h, int32_t track, smkvd_info_txt *o) {
    if (!valid_track(h, track) || !o) return SMKVD_ERR_HANDLE;
    std::memset(o, 0, sizeof *o);
    const Track &t = h->tracks[track];
    o->index = track;
    o->fourcc = t.fourcc;
    o->available = 1;
    o->mt = scmn_fcc2mt_sub(t.fourcc);
    lang_name(t, o->language, &o->name);
    return 0;
}

} // extern "C"

// Codec configuration of the first MP3 block: a 12-byte header.
static void mp3_config(smkvd *h, const Track &t, uint8_t *buf) {
    std::memset(buf, 0, 12);
    buf[0] = 1; // 16-bit little-endian 1, then zeros
    File f;
    if (!f.open(&h->mfal, VORNFF_OPEN_HEADER)) return;
    Cursor c;
    c.cluster = h->first_cluster;
    uint8_t hdr[4];
    bool found = false;
    if (parse_cluster(f, &c) == 0) {
        Block b;
        for (int guard = 0; guard < 100000 && parse_cluster_blockgroup(f, &b, &c, false) == 0; guard++) {
            if (b.track != t.number) continue;
            f.seek(b.data + b.head);
            int64_t left = b.size - b.head;
            uint8_t flags;
            if (left < 1 || !f.u8(&flags)) break;
            left--;
            int lacing = (flags >> 1) & 3;
            if (lacing) {
                uint8_t cnt;
                if (left < 1 || !f.u8(&cnt)) break;
                left--;
                for (int i = 0; i < cnt && lacing != 2; i++) {
                    if (lacing == 1) {
                        uint8_t v;
                        do {
                            if (left < 1 || !f.u8(&v)) goto out;
                            left--;
                        } while (v == 255);
                    } else {
                        uint64_t v;
                        int l;
                        if (!f.vint(&v, &l)) goto out;
                        left -= l;
                    }
                }
            }
            {
                int k = 0;
                for (int i = 0; i < t.comp_size && k < 4; i++) hdr[k++] = t.comp[i];
                if (left < 4 - k || !f.read(hdr + k, 4 - k)) break;
                found = true;
            }
            break;
        }
    }
out:
    f.close();
    if (!found) return;
    static const int32_t rates[15] = {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000,
                                      112000, 128000, 160000, 192000, 224000, 256000, 320000};
    static const int32_t srs[3] = {44100, 48000, 32000};
    int bi = hdr[2] >> 4, si = (hdr[2] >> 2) & 3, pad = (hdr[2] >> 1) & 1;
    if (si == 3) return;
    int32_t br = bi < 15 ? rates[bi] : 0;
    int32_t bs = 144 * br / srs[si] + pad;
    buf[6] = uint8_t(bs);
    buf[7] = uint8_t(bs >> 8);
}

static bool name_match(const char *id, const char *name) {
    size_t n = std::strlen(id);
    return n && std::strncmp(id, name, n) == 0;
}

extern "C" int32_t smkvd_get_format(smkvd *h, int32_t track, uint8_t *buf, int32_t *length) {
    if (!valid_track(h, track) || !length) return SMKVD_ERR_HANDLE;
    *length = 0;
    const Track &t = h->tracks[track];
    const char *c = t.codec_id;
    const uint8_t *p = t.priv;
    int32_t n = t.priv_size;
    auto copy_priv = [&](int32_t off) {
        *length = n - off;
        if (buf && *length) std::memcpy(buf, p + off, size_t(*length));
    };
    if (t.kind == 2) {
        if (name_match(c, "A_MPEG/L3")) {
            *length = 12;
            if (buf) mp3_config(h, t, buf);
        } else if (name_match(c, "A_MS/ACM")) {
            if (n >= 18) copy_priv(18);
        } else if (name_match(c, "A_AAC/MPEG2/LC") || name_match(c, "A_AAC/MPEG2/LC/SBR") ||
                   name_match(c, "A_AAC/MPEG4/LC") || name_match(c, "A_AAC/MPEG4/LC/SBR")) {
            int idx = get_aac_frequency_index(t.sample_rate);
            if (idx < 0) return 0;
            *length = 2;
            if (buf) {
                buf[0] = uint8_t(0x10 | (idx >> 1));
                buf[1] = uint8_t((idx << 7) | ((t.channels & 15) << 3));
            }
        } else {
            copy_priv(0);
        }
    } else if (t.kind == 1) {
        if (name_match(c, "V_MPEG4/ISO/AVC")) {
            // first SPS and first PPS of the configuration record
            if (n < 8) return 0;
            int32_t sps = p[6] << 8 | p[7];
            if (8 + sps > n) return 0;
            int32_t total = 4 + sps, pps = 0, pps_at = 0;
            if (8 + sps + 3 <= n) {
                pps = p[8 + sps + 1] << 8 | p[8 + sps + 2];
                pps_at = 8 + sps + 3;
                if (pps_at + pps <= n) total += 4 + pps;
                else pps = -1;
            } else {
                pps = -1;
            }
            *length = total;
            if (buf) {
                static const uint8_t sc[4] = {0, 0, 0, 1};
                std::memcpy(buf, sc, 4);
                std::memcpy(buf + 4, p + 8, size_t(sps));
                if (pps >= 0) {
                    std::memcpy(buf + 4 + sps, sc, 4);
                    std::memcpy(buf + 8 + sps, p + pps_at, size_t(pps));
                }
            }
        } else if (name_match(c, "V_MPEGH/ISO/HEVC")) {
            if (n <= 26 || p[22] == 0) return 0;
            int arrays = p[22], at = 23, out = 0;
            for (int a = 0; a < arrays; a++) {
                if (at + 3 > n) break;
                int cnt = p[at + 1] << 8 | p[at + 2];
                at += 3;
                bool stop = false;
                for (int k = 0; k < cnt; k++) {
                    if (at + 2 > n) { stop = true; break; }
                    int len = p[at] << 8 | p[at + 1];
                    at += 2;
                    if (at + len > n) { stop = true; break; }
                    if (len) {
                        if (buf) {
                            static const uint8_t sc[4] = {0, 0, 0, 1};
                            std::memcpy(buf + out, sc, 4);
                            std::memcpy(buf + out + 4, p + at, size_t(len));
                        }
                        out += 4 + len;
                    }
                    at += len;
                }
                if (stop) break;
            }
            *length = out;
        } else if (name_match(c, "V_MS/VFW/FOURCC")) {
            return 0;
        } else {
            copy_priv(0);
        }
    } else if (t.kind == 17) {
        if (t.fourcc == SCMN_FCC('S', 'S', 'S', 'A') || t.fourcc == SCMN_FCC('S', 'A', 'S', 'S')) copy_priv(0);
    }
    return 0;
}
