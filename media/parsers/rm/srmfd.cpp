// RealMedia and bare RealAudio files: chunk walk, tracks, tags, and the
// stream level (packets, RealVideo frame assembly, RealAudio
// de-interleaving, AAC access units, index seeking).
#include <algorithm>
#include <cstring>

#include <vornff/srmfd.h>
#include <vornscmn/scmn.h>

extern "C" {
const int32_t srmf_ra_sequencial[100] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39,
    40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
    60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79,
    80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99};
const int32_t srmf_ra_voice_interleave[96] = {
    63, 22, 44, 90, 4,  81, 6,  31, 86, 58, 36, 11, 68, 39, 73, 53, 69, 57, 18, 88, 34, 71, 1,  23,
    46, 94, 54, 27, 75, 50, 30, 7,  70, 92, 20, 74, 10, 37, 85, 13, 56, 41, 87, 65, 2,  59, 24, 47,
    79, 93, 29, 89, 52, 15, 26, 95, 40, 17, 9,  45, 60, 76, 62, 0,  64, 43, 66, 83, 12, 16, 32, 21,
    72, 14, 35, 28, 61, 80, 78, 48, 77, 5,  82, 67, 84, 38, 8,  42, 19, 51, 3,  91, 33, 49, 25, 55};
}

namespace {

constexpr int kMax = SRMFD_MAX_TRACKS;
constexpr int32_t kDefaultPkt = 262144;
constexpr int32_t kMaxPkt = 65535;     // a packet length is 16 bits
constexpr int32_t kMaxFrameBuf = 1 << 24;
constexpr int32_t kMaxSuperblock = 1 << 22;

uint32_t fcc(const char *s)
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t be16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Mdpr {
    int64_t pos;
    uint32_t size;
    uint16_t num;
    uint32_t max_br, avg_br, max_pkt, avg_pkt, start, preroll, dur;
    uint8_t *name, *mime, *tsd;
    int32_t name_len, mime_len, tsd_len;
};

struct DataRec {
    int64_t pos;
    uint32_t size;
    uint32_t npkts, next;
    int64_t pkt_start;
};

struct IndxRec {
    int64_t pos;
    uint32_t size;
    uint32_t n;
    uint16_t stream;
    uint32_t next;
    int64_t ent_start;
};

struct Pkt {
    uint16_t ver, len, num;
    uint32_t ts;
    uint8_t group, flags;
};

struct IdxEntry {
    uint32_t ts, offset, pkt;
    uint16_t ver;
};

enum Reader { kNone, kVideo, kAudio, kAac, kRaFile };

} // namespace

struct srmfds {
    int32_t track;
    uint32_t tag;
    srmfd *parent;
    uint16_t num;
    int32_t kind;
    void *file;
    const scmn_mfal *table;
    int64_t rpos;
    int32_t data_idx;
    int32_t reader;
    // packet buffer (payload of the current packet)
    uint8_t *pkt_buf;
    int32_t pkt_cap;
    Pkt pkt;
    int32_t pay_len, pay_off; // payload length, next unread byte
    // assembled frame waiting for delivery
    uint8_t *frm;
    int32_t frm_cap, frm_len;
    int64_t frm_ts;
    int32_t have_frame;
    int32_t seq_wrap;
    int32_t last_seq;
    // audio
    uint32_t fourcc;
    int32_t version, flavor, coded_frame_size, bpm, ilv_height, frame_size, sub_pkt_size, rate, bits,
        channels, ilv_flag, deint_block;
    uint32_t interleaver;
    uint8_t *codec_data;
    int32_t codec_len;
    int32_t *deint;
    int32_t deint_n;
    uint8_t *sb_out, *sb_work;
    int32_t sb_size, sb_frames, sb_next;
    int64_t *sb_ts;
    // AAC
    uint16_t au_size[256];
    int32_t au_count, au_next;
    // index
    IdxEntry *idx;
    int32_t idx_count, idx_cur, idx_loaded;
    // without an INDX chunk: key frames found by walking the packet headers
    int32_t scan_started, scan_done, scan_data, idx_cap;
    int64_t scan_pos, scan_prev_ts;
    // bare RealAudio
    int64_t ra_data;
    int32_t open;
};

struct srmfd {
    uint32_t tag;
    srmfd *self;
    int32_t kind; // 1 RealMedia, 0 RealAudio
    scmn_mfal table;
    int32_t ntracks, naudio, nvideo, ndata, nindx;
    uint16_t rmf_ver;
    uint32_t file_ver, hdr_count;
    int64_t prop_pos;
    uint32_t prop_size;
    uint32_t prop_dur;
    Mdpr mdpr[kMax];
    uint8_t *cont[4];
    uint16_t cont_len[4];
    DataRec data[kMax];
    IndxRec indx[kMax];
    srmfds streams[kMax];
    scmn_tags tags;
    int32_t has_index;
    uint8_t seen_rmf, seen_prop, seen_mdpr, seen_cont, seen_data, seen_indx;
    srmfd_info info;
};

namespace {

bool valid(const srmfd *h)
{
    return h && h->tag == VORNFF_TAG_RMFD;
}

bool valid(const srmfds *s)
{
    return s && s->tag == VORNFF_TAG_MKDS && valid(s->parent) && s->track >= 0 && s->track < kMax &&
           &s->parent->streams[s->track] == s;
}

int32_t read_all(const scmn_mfal *t, void *f, void *dst, int32_t n)
{
    auto *d = static_cast<uint8_t *>(dst);
    int32_t done = 0;
    while (done < n) {
        const int32_t got = t->read(f, d + done, n - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

bool seek_to(const scmn_mfal *t, void *f, int64_t pos)
{
    return t->seek(f, &pos) == 0;
}

uint8_t *copy_bytes(const uint8_t *p, int32_t n)
{
    auto *c = static_cast<uint8_t *>(scmn_malloc_align32(n + 1));
    if (c) {
        std::memcpy(c, p, n);
        c[n] = 0;
    }
    return c;
}

void add_region(srmfd *h, int32_t kind, int64_t pos, int64_t size)
{
    srmfd_info &in = h->info;
    if (in.region_count >= SRMFD_MAX_REGIONS)
        return;
    scmn_region &r = in.regions[in.region_count++];
    r.kind = kind;
    r.pos = pos;
    r.size = size;
}

// Reads a whole chunk body (after the 8-byte header) into memory; bodies
// are capped so that a header size cannot ask for more.
uint8_t *read_body(srmfd *h, void *f, uint32_t size, int32_t cap, int32_t *n)
{
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(size) - 8, cap);
    *n = 0;
    if (want <= 0)
        return nullptr;
    auto *b = static_cast<uint8_t *>(scmn_malloc_align32(static_cast<int>(want)));
    if (!b)
        return nullptr;
    *n = read_all(&h->table, f, b, static_cast<int32_t>(want));
    return b;
}

int handle_mdpr(srmfd *h, void *f, int64_t pos, uint32_t size)
{
    if (h->ntracks >= kMax)
        return -1;
    int32_t n = 0;
    uint8_t *b = read_body(h, f, size, 1 << 20, &n);
    if (!b)
        return -1;
    int res = -1;
    Mdpr &m = h->mdpr[h->ntracks];
    std::memset(&m, 0, sizeof(m));
    m.pos = pos;
    m.size = size;
    if (n >= 33) {
        m.num = be16(b + 2);
        m.max_br = be32(b + 4);
        m.avg_br = be32(b + 8);
        m.max_pkt = be32(b + 12);
        m.avg_pkt = be32(b + 16);
        m.start = be32(b + 20);
        m.preroll = be32(b + 24);
        m.dur = be32(b + 28);
        int32_t p = 32;
        const int32_t nl = b[p++];
        if (p + nl < n) {
            m.name = copy_bytes(b + p, nl);
            m.name_len = nl;
            p += nl;
            const int32_t ml = b[p++];
            if (p + ml + 4 <= n) {
                m.mime = copy_bytes(b + p, ml);
                m.mime_len = ml;
                p += ml;
                const uint32_t tl = be32(b + p);
                p += 4;
                if (tl <= static_cast<uint32_t>(n - p)) {
                    m.tsd = copy_bytes(b + p, static_cast<int32_t>(tl));
                    m.tsd_len = static_cast<int32_t>(tl);
                    if (m.name && m.mime && m.tsd) {
                        res = 0;
                        h->ntracks++;
                        h->seen_mdpr = 1;
                    }
                }
            }
        }
    }
    if (res != 0) {
        if (m.name)
            scmn_mfree_align32(m.name);
        if (m.mime)
            scmn_mfree_align32(m.mime);
        if (m.tsd)
            scmn_mfree_align32(m.tsd);
        std::memset(&m, 0, sizeof(m));
    }
    scmn_mfree_align32(b);
    return res;
}

int handle_cont(srmfd *h, void *f, uint32_t size)
{
    if (h->seen_cont)
        return 0;
    int32_t n = 0;
    uint8_t *b = read_body(h, f, size, 1 << 20, &n);
    if (!b)
        return size > 8 ? -1 : 0;
    int32_t p = 2;
    int res = 0;
    for (int i = 0; i < 4; i++) {
        if (p + 2 > n) {
            res = -1;
            break;
        }
        const int32_t l = be16(b + p);
        p += 2;
        if (p + l > n) {
            res = -1;
            break;
        }
        h->cont[i] = copy_bytes(b + p, l);
        h->cont_len[i] = static_cast<uint16_t>(l);
        p += l;
    }
    if (res == 0)
        h->seen_cont = 1;
    scmn_mfree_align32(b);
    return res;
}

// Chunk walk over a RealMedia file. 1 the end was reached, 0 a read or
// seek failed, -2 a chunk of size 0, -4 a handler failed.
int walk(srmfd *h, void *f)
{
    const scmn_mfal *t = &h->table;
    h->kind = 1;
    int64_t size = 0;
    if (!seek_to(t, f, 0) || t->size(f, &size) != 0)
        return 0;
    int64_t pos = 0;
    for (int guard = 0; pos < size - 8 && guard < 100000; guard++) {
        uint8_t hd[8];
        if (!seek_to(t, f, pos) || read_all(t, f, hd, 8) != 8)
            return 0;
        const uint32_t id = le32(hd);
        const uint32_t csize = be32(hd + 4);
        if (csize == 0)
            return -2;
        int64_t next = pos + csize;
        if (id == fcc(".RMF")) {
            if (!h->seen_rmf) {
                uint8_t b[10];
                const int32_t n = read_all(t, f, b, csize == 16 ? 8 : 10);
                if (n >= 8) {
                    h->rmf_ver = be16(b);
                    h->file_ver = csize == 16 ? be16(b + 2) : be32(b + 2);
                    h->hdr_count = csize == 16 ? be32(b + 4) : (n == 10 ? be32(b + 6) : 0);
                    h->seen_rmf = 1;
                }
            }
        } else if (id == fcc("PROP")) {
            if (!h->seen_prop) {
                uint8_t b[42];
                if (read_all(t, f, b, 42) != 42)
                    return -4;
                h->prop_pos = pos;
                h->prop_size = csize;
                h->prop_dur = be32(b + 22);
                h->seen_prop = 1;
            }
        } else if (id == fcc("MDPR")) {
            if (handle_mdpr(h, f, pos, csize) != 0)
                return -4;
        } else if (id == fcc("CONT")) {
            if (handle_cont(h, f, csize) != 0)
                return -4;
        } else if (id == fcc("DATA")) {
            if (h->ndata >= kMax)
                return -4;
            uint8_t b[10];
            if (read_all(t, f, b, 10) != 10)
                return -4;
            DataRec &d = h->data[h->ndata++];
            d.pos = pos;
            d.size = csize;
            d.npkts = be32(b + 2);
            d.next = be32(b + 6);
            d.pkt_start = pos + 18;
            h->seen_data = 1;
            if (csize <= 18 && d.next != 0 && d.next > pos)
                next = d.next;
        } else if (id == fcc("INDX")) {
            if (h->nindx >= kMax)
                return -4;
            uint8_t b[12];
            if (read_all(t, f, b, 12) != 12)
                return -4;
            IndxRec &x = h->indx[h->nindx++];
            x.pos = pos;
            x.size = csize;
            x.n = be32(b + 2);
            x.stream = be16(b + 6);
            x.next = be32(b + 8);
            x.ent_start = pos + 20;
            h->seen_indx = 1;
            if (csize <= 22 && x.next != 0 && x.next > pos)
                next = x.next;
        }
        if (next <= pos)
            return 0;
        pos = next;
    }
    return 1;
}

// Audio parameters from a ".ra" + 0xFD block of n bytes. 0, or -3.
int parse_ra_header(srmfds *s, const uint8_t *b, int32_t n, bool file_header, int64_t *data_start,
                    srmfd *h)
{
    if (n < 6 || !(b[0] == '.' && b[1] == 'r' && b[2] == 'a' && b[3] == 0xFD))
        return 0;
    const int v = be16(b + 4);
    s->version = v;
    if (v == 3) {
        const int32_t hsize = n >= 8 ? be16(b + 6) : 0;
        s->rate = 8000;
        s->bits = 16;
        s->channels = 1;
        if (!file_header && n >= 18) {
            s->flavor = be16(b + 8);
            s->coded_frame_size = static_cast<int32_t>(be32(b + 10));
            s->bpm = static_cast<int32_t>(be32(b + 14));
        }
        int32_t p = 22;
        const uint8_t *str[4] = {};
        int32_t len[4] = {};
        for (int i = 0; i < 4; i++) {
            if (p >= n)
                return -3;
            len[i] = b[p++];
            if (p + len[i] > n)
                return -3;
            str[i] = b + p;
            p += len[i];
        }
        if (file_header) {
            const int32_t end = 8 + hsize;
            if (end >= 4 && end <= n)
                s->fourcc = le32(b + end - 4);
            *data_start = end;
        } else if (p + 1 + 4 <= n) {
            s->fourcc = le32(b + p + 1);
        }
        if (file_header && h && !h->seen_cont) {
            for (int i = 0; i < 4; i++) {
                h->cont[i] = copy_bytes(str[i], len[i]);
                h->cont_len[i] = static_cast<uint16_t>(h->cont[i] ? len[i] : 0);
            }
            h->seen_cont = 1;
        }
        return 0;
    }
    if (v == 4) {
        if (n < (file_header ? 69 : 73) || std::memcmp(b + 8, ".ra4", 4) != 0)
            return -3;
        s->coded_frame_size = static_cast<int32_t>(be32(b + 24));
        s->ilv_height = be16(b + 40);
        s->frame_size = be16(b + 42);
        s->rate = be16(b + 48);
        s->bits = be16(b + 52);
        s->channels = be16(b + 54);
        s->interleaver = le32(b + 57);
        s->fourcc = le32(b + 62);
        if (!file_header) {
            s->flavor = be16(b + 22);
            s->bpm = static_cast<int32_t>(be32(b + 32));
            s->ilv_flag = b[66];
        } else {
            int32_t p = 69;
            const uint8_t *str[4] = {};
            int32_t len[4] = {};
            for (int i = 0; i < 4; i++) {
                if (p >= n)
                    return -3;
                len[i] = b[p++];
                if (p + len[i] > n)
                    return -3;
                str[i] = b + p;
                p += len[i];
            }
            *data_start = p;
            if (h && !h->seen_cont) {
                for (int i = 0; i < 4; i++) {
                    h->cont[i] = copy_bytes(str[i], len[i]);
                    h->cont_len[i] = static_cast<uint16_t>(h->cont[i] ? len[i] : 0);
                }
                h->seen_cont = 1;
            }
        }
        return 0;
    }
    if (v == 5 && !file_header) {
        if (n < 78 || std::memcmp(b + 8, ".ra5", 4) != 0)
            return -3;
        s->flavor = be16(b + 22);
        s->coded_frame_size = static_cast<int32_t>(be32(b + 24));
        s->bpm = static_cast<int32_t>(be32(b + 32));
        s->ilv_height = be16(b + 40);
        s->frame_size = be16(b + 42);
        s->sub_pkt_size = be16(b + 44);
        s->rate = be16(b + 50);
        s->bits = be16(b + 58);
        s->channels = be16(b + 60);
        s->interleaver = le32(b + 62);
        s->fourcc = le32(b + 66);
        s->ilv_flag = b[70];
        int64_t off = 74;
        if (b[73] != 0 && s->sub_pkt_size > 0)
            off += 2 * (static_cast<int64_t>(s->ilv_height) * s->frame_size / s->sub_pkt_size);
        if (off + 4 <= n) {
            const uint32_t cl = be32(b + off);
            if (cl <= static_cast<uint32_t>(n - off - 4) && cl > 0) {
                s->codec_data = copy_bytes(b + off + 4, static_cast<int32_t>(cl));
                s->codec_len = s->codec_data ? static_cast<int32_t>(cl) : 0;
            }
        }
        return 0;
    }
    return 0;
}

// De-interleave table and superblock buffers of an audio track.
int build_deint(srmfds *s, const uint8_t *tsd, int32_t tsd_len)
{
    const int64_t sb = static_cast<int64_t>(s->ilv_height) * s->frame_size;
    const bool interleaved = s->fourcc == fcc("cook") || s->fourcc == fcc("atrc") || s->fourcc == fcc("sipr");
    // Without interleaving over several packets each payload is a frame.
    if (sb <= 0 || sb > kMaxSuperblock || s->ilv_height > 1024 || (s->ilv_height <= 1 && !interleaved))
        return 0;
    s->sb_size = static_cast<int32_t>(sb);
    s->sb_out = static_cast<uint8_t *>(scmn_malloc_align32(s->sb_size));
    s->sb_work = static_cast<uint8_t *>(scmn_malloc_align32(s->sb_size));
    s->sb_ts = static_cast<int64_t *>(scmn_malloc_align32(s->ilv_height * 8));
    if (!s->sb_out || !s->sb_work || !s->sb_ts)
        return -8;
    std::memset(s->sb_out, 0, s->sb_size);
    std::memset(s->sb_work, 0, s->sb_size);
    if (s->fourcc == fcc("sipr")) {
        // 96 blocks per superblock: the table needs the superblock to hold them.
        s->deint_block = s->frame_size / 2;
        // 96 blocks of b / 4 nibbles each must lie inside the superblock.
        if (s->deint_block <= 0 || static_cast<int64_t>(12) * s->deint_block > sb)
            return -1;
        s->deint_n = 96;
        s->deint = static_cast<int32_t *>(scmn_malloc_align32(96 * 4));
        if (!s->deint)
            return -8;
        std::memcpy(s->deint, srmf_ra_voice_interleave, sizeof(srmf_ra_voice_interleave));
        return 0;
    }
    const int32_t n = (s->version == 5 && s->sub_pkt_size > 0) ? static_cast<int32_t>(sb / s->sub_pkt_size) : 0;
    s->deint_block = s->version == 5 ? s->sub_pkt_size * 8 : 0;
    if (n <= 0)
        return 0;
    s->deint_n = n;
    s->deint = static_cast<int32_t *>(scmn_malloc_align32(n * 4));
    if (!s->deint)
        return -8;
    std::memset(s->deint, 0, n * 4);
    const int32_t off = 74; // byte 73 set: the table follows at 74
    if (s->version == 5 && tsd_len > 73 && tsd[73] != 0) {
        // Two bytes per entry (the notes' overlapping read corrected), each
        // entry bounded by the block count.
        if (tsd_len >= off + 2 * n)
            for (int32_t i = 0; i < n; i++) {
                const int32_t e = be16(tsd + off + 2 * i);
                if (e >= n)
                    return -1;
                s->deint[i] = e;
            }
        return 0;
    }
    if (s->ilv_height == 1 || s->ilv_flag == 0) {
        if (n > 100)
            return -1;
        std::memcpy(s->deint, srmf_ra_sequencial, n * 4);
        return 0;
    }
    const int32_t p = s->sub_pkt_size ? s->frame_size / s->sub_pkt_size : 0;
    int32_t k = 0;
    for (int32_t c = 0; k < n && c <= p; c++) {
        for (int32_t r = 0; r < s->ilv_height && k < n; r += 2)
            s->deint[k++] = p * r + c;
        for (int32_t r = 1; r < s->ilv_height && k < n; r += 2)
            s->deint[k++] = p * r + c;
        if (p == 0)
            break;
    }
    for (int32_t i = 0; i < n; i++)
        if (s->deint[i] < 0 || s->deint[i] >= n)
            return -1;
    return 0;
}

void free_stream(srmfds *s)
{
    for (void *p : {static_cast<void *>(s->pkt_buf), static_cast<void *>(s->frm), static_cast<void *>(s->sb_out),
                    static_cast<void *>(s->sb_work), static_cast<void *>(s->sb_ts), static_cast<void *>(s->deint),
                    static_cast<void *>(s->codec_data), static_cast<void *>(s->idx)})
        if (p)
            scmn_mfree_align32(p);
}

void free_handle(srmfd *h)
{
    for (int i = 0; i < kMax; i++) {
        Mdpr &m = h->mdpr[i];
        for (uint8_t *p : {m.name, m.mime, m.tsd})
            if (p)
                scmn_mfree_align32(p);
        free_stream(&h->streams[i]);
    }
    for (uint8_t *p : h->cont)
        if (p)
            scmn_mfree_align32(p);
    h->tag = 0;
    scmn_mfree_align32(h);
}

bool starts(const uint8_t *p, int32_t n, const char *s)
{
    const int32_t l = static_cast<int32_t>(std::strlen(s));
    return p && n >= l && !std::memcmp(p, s, l);
}

int setup_tracks(srmfd *h)
{
    int64_t dur = static_cast<int64_t>(h->prop_dur) * 10000;
    if (h->seen_prop)
        add_region(h, 1, h->prop_pos, h->prop_size);
    for (int i = 0; i < h->ntracks; i++) {
        Mdpr &m = h->mdpr[i];
        srmfds *s = &h->streams[i];
        s->track = i;
        s->tag = VORNFF_TAG_MKDS;
        s->parent = h;
        s->num = m.num;
        s->table = &h->table;
        if (m.tsd_len > 0 && starts(m.mime, m.mime_len, "audio")) {
            h->naudio++;
            if (parse_ra_header(s, m.tsd, m.tsd_len, false, nullptr, nullptr) != 0)
                return -3;
            s->kind = SRMFD_KIND_AUDIO;
            if (s->fourcc == fcc("raac") || s->fourcc == fcc("racp")) {
                s->reader = kAac;
            } else {
                s->reader = kAudio;
                if (build_deint(s, m.tsd, m.tsd_len) != 0)
                    return -3;
            }
            h->info.fourcc[i] = s->fourcc;
        } else if (m.tsd_len > 0 && starts(m.mime, m.mime_len, "video")) {
            if (m.tsd_len >= 4 && !std::memcmp(m.tsd, "MLTI", 4))
                return -3;
            h->nvideo++;
            s->kind = SRMFD_KIND_VIDEO;
            s->reader = kVideo;
            if (m.tsd_len >= 16) {
                s->fourcc = le32(m.tsd + 8);
                s->rate = be16(m.tsd + 12);     // width
                s->channels = be16(m.tsd + 14); // height
            }
            h->info.fourcc[i] = s->fourcc;
        }
        h->info.kind[i] = s->kind;
        // Packets are at most 64 KB whatever the header says.
        s->pkt_cap = kMaxPkt;
        if (s->kind) {
            s->pkt_buf = static_cast<uint8_t *>(scmn_malloc_align32(s->pkt_cap));
            if (!s->pkt_buf)
                return -3;
            if (m.max_pkt == 0)
                m.max_pkt = kDefaultPkt;
        }
        dur = std::max<int64_t>(dur, static_cast<int64_t>(m.dur) * 10000);
        add_region(h, 1, m.pos, m.size);
    }
    for (int i = 0; i < h->ndata; i++)
        add_region(h, 0, h->data[i].pos, h->data[i].size);
    for (int i = 0; i < h->nindx; i++)
        add_region(h, 2, h->indx[i].pos, h->indx[i].size);
    h->info.duration = dur;
    return 0;
}

void fill_tags(srmfd *h)
{
    scmn_tags &t = h->tags;
    scmn_text_slot *slots[4] = {&t.title, &t.artist, nullptr, &t.genre};
    for (int i = 0; i < 4; i++) {
        if (!slots[i] || !h->cont[i] || h->cont_len[i] == 0)
            continue;
        slots[i]->text.length = h->cont_len[i];
        slots[i]->text.data = h->cont[i];
    }
}

// ---- stream level ----

// Next packet of the stream: header in s->pkt, payload in s->pkt_buf.
// 0, 1 end, -1 read failure or zero length, -4 short payload.
int get_packet(srmfds *s)
{
    srmfd *h = s->parent;
    for (int guard = 0; guard < 1000000; guard++) {
        if (s->data_idx >= h->ndata)
            return 1;
        const DataRec &d = h->data[s->data_idx];
        if (s->rpos < d.pos + static_cast<int64_t>(d.size)) {
            uint8_t b[13];
            if (!seek_to(s->table, s->file, s->rpos))
                return -1;
            const int32_t got = read_all(s->table, s->file, b, 12);
            // A DATA size reaching past the end of the file (the muxer's
            // 8-byte end marker) ends the stream where the file ends.
            if (got != 12)
                return 1;
            Pkt p;
            p.ver = be16(b);
            p.len = be16(b + 2);
            // A zero header (the muxer's end marker) closes the chunk.
            if (p.len == 0) {
                s->rpos = d.pos + static_cast<int64_t>(d.size);
                continue;
            }
            p.num = be16(b + 4);
            p.ts = be32(b + 6);
            p.group = b[10];
            p.flags = b[11];
            int32_t hl = 12;
            if (p.ver == 1) {
                if (read_all(s->table, s->file, b + 12, 1) != 1)
                    return -1;
                hl = 13;
            }
            // A length shorter than the header would give a negative payload.
            if (p.len < hl)
                return -1;
            s->rpos += p.len;
            if (p.num != s->num)
                continue;
            const int32_t pl = p.len - hl;
            if (read_all(s->table, s->file, s->pkt_buf, pl) != pl)
                return -4;
            s->pkt = p;
            s->pay_len = pl;
            s->pay_off = 0;
            return 0;
        }
        if (d.next == 0 || s->data_idx + 1 >= h->ndata)
            return 1;
        s->data_idx++;
        s->rpos = std::max(s->rpos, h->data[s->data_idx].pkt_start);
    }
    return -1;
}

bool grow_frame(srmfds *s, int64_t need)
{
    if (need <= s->frm_cap && s->frm)
        return true;
    if (need > kMaxFrameBuf)
        return false;
    int32_t cap = s->frm_cap ? s->frm_cap : 65536;
    while (cap < need)
        cap *= 2;
    auto *n = static_cast<uint8_t *>(scmn_malloc_align32(cap));
    if (!n)
        return false;
    if (s->frm) {
        std::memcpy(n, s->frm, s->frm_len);
        scmn_mfree_align32(s->frm);
    }
    s->frm = n;
    s->frm_cap = cap;
    return true;
}

// Bits of the payload at the current offset (whole bytes only are used).
struct PBits {
    const uint8_t *p;
    int32_t n, bit;
    uint32_t get(int k)
    {
        uint32_t v = 0;
        for (int i = 0; i < k; i++) {
            const int32_t byte = bit >> 3;
            const uint32_t b = byte < n ? (p[byte] >> (7 - (bit & 7))) & 1 : 0;
            v = (v << 1) | b;
            bit++;
        }
        return v;
    }
    uint32_t num(bool *ok) // L/M coded length: 14 or 30 bits
    {
        const uint32_t l = get(1);
        const uint32_t v = l ? get(14) : get(30);
        *ok = (bit >> 3) <= n;
        return v;
    }
};

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One RealVideo frame: a 20-byte header, 8 bytes per slice, the data.
int read_video(srmfds *s)
{
    uint32_t slice_off[128];
    int slices = 0;
    bool in_progress = false, done = false, broken = false;
    uint32_t frame_len = 0, data_len = 0;
    int64_t ts = 0;
    uint32_t seq = 0;
    uint8_t flags = 0;
    for (int guard = 0; !done && guard < 4096; guard++) {
        if (s->pay_off >= s->pay_len) {
            const int r = get_packet(s);
            if (r != 0)
                return in_progress ? -3 : r;
        }
        PBits b{s->pkt_buf + s->pay_off, s->pay_len - s->pay_off, 0};
        const int type = static_cast<int>(b.get(2));
        uint32_t count = 1, number = 1, len = 0, off = 0, fts = 0;
        bool ok = true, bu = false;
        if (type == 0 || type == 2) {
            count = b.get(7);
            number = b.get(7);
            bu = b.get(1) != 0;
            len = b.num(&ok);
            b.get(1);
            off = b.num(&ok);
            seq = b.get(8);
        } else if (type == 1) {
            b.get(6);
            seq = b.get(8);
        } else {
            b.get(6);
            b.get(1);
            len = b.num(&ok);
            b.get(1);
            fts = b.num(&ok);
            seq = b.get(8);
        }
        const int32_t hdr_bytes = (b.bit + 7) >> 3;
        const int32_t avail = s->pay_len - s->pay_off - hdr_bytes;
        if (!ok || avail < 0)
            return -3;
        const uint8_t *data = s->pkt_buf + s->pay_off + hdr_bytes;
        int32_t take = 0;
        if (type == 1) {
            take = avail;
            frame_len = static_cast<uint32_t>(avail);
        } else if (type == 3) {
            if (len == 0 || len > static_cast<uint32_t>(avail))
                return -3;
            take = static_cast<int32_t>(len);
            frame_len = len;
        } else if (type == 0) {
            take = avail;
            frame_len = len;
        } else { // last part: off = this frame's bytes in the packet
            if (off > static_cast<uint32_t>(avail))
                return -3;
            take = static_cast<int32_t>(off);
            frame_len = len;
        }
        if (frame_len == 0 && type != 1)
            return -3;
        if (!in_progress) {
            in_progress = true;
            ts = type == 3 ? fts : s->pkt.ts;
            flags = s->pkt.flags;
            broken = bu;
            data_len = 0;
            slices = 0;
            if (!grow_frame(s, 20 + 8 * 128 + static_cast<int64_t>(frame_len) + take))
                return -3;
            s->frm_len = 20 + 8 * 128;
        } else if (type == 1 || type == 3) {
            // a whole frame while one is in progress: finish the current one
            break;
        }
        if (slices < 128)
            slice_off[slices++] = type == 2 ? (frame_len > static_cast<uint32_t>(take) ? frame_len - take : 0)
                                            : (type == 0 ? off : 0);
        if (!grow_frame(s, static_cast<int64_t>(s->frm_len) + take))
            return -3;
        std::memcpy(s->frm + s->frm_len, data, take);
        s->frm_len += take;
        data_len += static_cast<uint32_t>(take);
        s->pay_off += hdr_bytes + take;
        if (type == 0)
            s->pay_off = s->pay_len;
        done = type != 0 || number >= count || data_len >= frame_len;
        (void)count;
    }
    if (!in_progress)
        return -3;
    if (s->last_seq == 255 && seq != 255)
        s->seq_wrap += 256;
    s->last_seq = static_cast<int32_t>(seq);
    const int n = broken ? 1 : slices;
    const int32_t hl = 20 + 8 * n;
    uint8_t *f = s->frm;
    // Header goes right before the data.
    uint8_t *start = f + (20 + 8 * 128) - hl;
    put_be32(start, static_cast<uint32_t>(data_len + hl));
    put_be32(start + 4, static_cast<uint32_t>(ts));
    start[8] = static_cast<uint8_t>((seq + s->seq_wrap) >> 8);
    start[9] = static_cast<uint8_t>(seq + s->seq_wrap);
    start[10] = 0;
    start[11] = flags;
    put_be32(start + 12, 0);
    put_be32(start + 16, static_cast<uint32_t>(n));
    for (int k = 0; k < n; k++) {
        put_be32(start + 20 + 8 * k, 1);
        put_be32(start + 24 + 8 * k, broken ? 0 : slice_off[k]);
    }
    const int32_t total = static_cast<int32_t>(data_len) + hl;
    std::memmove(f, start, total);
    s->frm_len = total;
    s->frm_ts = ts;
    return 0;
}

// Next RealAudio frame: superblocks of interleave-height packets are
// de-interleaved once and handed out frame by frame; streams without a
// superblock layout deliver each packet payload.
int read_audio(srmfds *s)
{
    if (!s->sb_size) {
        const int r = get_packet(s);
        if (r != 0)
            return r;
        if (!grow_frame(s, s->pay_len))
            return -3;
        std::memcpy(s->frm, s->pkt_buf, s->pay_len);
        s->frm_len = s->pay_len;
        s->frm_ts = s->pkt.ts;
        s->pay_off = s->pay_len;
        return 0;
    }
    if (s->sb_next >= s->sb_frames) {
        const bool deint = s->deint_n > 0 &&
                           (s->fourcc == fcc("cook") || s->fourcc == fcc("atrc") || s->fourcc == fcc("sipr"));
        uint8_t *dst = deint ? s->sb_work : s->sb_out;
        int32_t got = 0;
        for (; got < s->ilv_height; got++) {
            const int r = get_packet(s);
            if (r == 1 && got == 0)
                return 1;
            if (r != 0)
                return r == 1 ? -2 : r;
            if (s->pay_len != s->frame_size)
                return -2;
            std::memcpy(dst + got * s->frame_size, s->pkt_buf, s->frame_size);
            s->sb_ts[got] = s->pkt.ts;
            s->pay_off = s->pay_len;
        }
        if (got > 1 && s->sb_ts[0] == s->sb_ts[got - 1] && s->bpm > 0) {
            for (int32_t i = 1; i < got; i++)
                s->sb_ts[i] = s->sb_ts[i - 1] + static_cast<int64_t>(s->frame_size) * 1000 / (s->bpm / 60 ? s->bpm / 60 : 1);
        }
        if (deint) {
            if (s->fourcc == fcc("sipr")) {
                const int32_t b = s->deint_block;
                if (b % 8 == 0) {
                    const int32_t w = b / 8;
                    for (int32_t i = 0; i < s->deint_n; i++)
                        if (static_cast<int64_t>(s->deint[i] + 1) * w <= s->sb_size &&
                            static_cast<int64_t>(i + 1) * w <= s->sb_size)
                            std::memcpy(s->sb_out + i * w, s->sb_work + s->deint[i] * w, w);
                } else {
                    const int32_t w = b / 4; // nibbles per block
                    for (int32_t i = 0; i < s->deint_n; i++)
                        for (int32_t k = 0; k < w; k++) {
                            const int64_t from = static_cast<int64_t>(s->deint[i]) * w + k;
                            const int64_t to = static_cast<int64_t>(i) * w + k;
                            if (from / 2 >= s->sb_size || to / 2 >= s->sb_size)
                                continue;
                            const int v = (s->sb_work[from / 2] >> ((from & 1) * 4)) & 15;
                            uint8_t &o = s->sb_out[to / 2];
                            o = static_cast<uint8_t>((to & 1) ? (o & 0x0F) | (v << 4) : (o & 0xF0) | v);
                        }
                }
            } else {
                const int32_t w = s->sub_pkt_size;
                for (int32_t i = 0; i < s->deint_n; i++)
                    if (static_cast<int64_t>(s->deint[i] + 1) * w <= s->sb_size &&
                        static_cast<int64_t>(i + 1) * w <= s->sb_size)
                        std::memcpy(s->sb_out + i * w, s->sb_work + s->deint[i] * w, w);
            }
        }
        s->sb_frames = got;
        s->sb_next = 0;
    }
    if (!grow_frame(s, s->frame_size))
        return -3;
    std::memcpy(s->frm, s->sb_out + s->sb_next * s->frame_size, s->frame_size);
    s->frm_len = s->frame_size;
    s->frm_ts = s->sb_ts[s->sb_next];
    s->sb_next++;
    return 0;
}

int read_aac(srmfds *s)
{
    if (s->au_next >= s->au_count) {
        const int r = get_packet(s);
        if (r != 0)
            return r;
        if (s->pay_len < 2)
            return -2;
        const int32_t n = be16(s->pkt_buf) >> 4;
        if (n <= 0 || n > 256 || 2 + 2 * n > s->pay_len)
            return -2;
        int32_t sum = 0;
        for (int32_t i = 0; i < n; i++) {
            s->au_size[i] = be16(s->pkt_buf + 2 + 2 * i);
            sum += s->au_size[i];
        }
        // Unit sizes must fit the payload.
        if (sum > s->pay_len - 2 - 2 * n)
            return -2;
        s->au_count = n;
        s->au_next = 0;
        s->pay_off = 2 + 2 * n;
    }
    const int32_t len = s->au_size[s->au_next++];
    if (!grow_frame(s, len))
        return -3;
    std::memcpy(s->frm, s->pkt_buf + s->pay_off, len);
    s->pay_off += len;
    s->frm_len = len;
    s->frm_ts = s->pkt.ts;
    return 0;
}

// Bare RealAudio file: blocks of the coded frame size from the audio data
// to the end of the file.
int read_ra_file(srmfds *s)
{
    const int32_t n = s->coded_frame_size > 0 && s->coded_frame_size <= kMaxPkt
                          ? s->coded_frame_size
                          : (s->frame_size > 0 ? s->frame_size : 4096);
    if (!grow_frame(s, n))
        return -3;
    if (!seek_to(s->table, s->file, s->rpos))
        return -1;
    const int32_t got = read_all(s->table, s->file, s->frm, n);
    if (got <= 0)
        return 1;
    s->frm_ts = s->bpm > 0 ? (s->rpos - s->ra_data) * 60000 / s->bpm : 0;
    s->rpos += got;
    s->frm_len = got;
    return 0;
}

void rewind_stream(srmfds *s)
{
    srmfd *h = s->parent;
    s->data_idx = 0;
    s->rpos = h->kind == 0 ? s->ra_data : (h->ndata > 0 ? h->data[0].pkt_start : 0);
    s->pay_len = s->pay_off = 0;
    s->have_frame = 0;
    s->sb_frames = s->sb_next = 0;
    s->au_count = s->au_next = 0;
}

int load_idx(srmfds *s)
{
    srmfd *h = s->parent;
    if (s->idx_loaded)
        return 0;
    int64_t total = 0;
    for (int i = 0; i < h->nindx; i++)
        if (h->indx[i].stream == s->num)
            total += h->indx[i].n;
    if (total == 0)
        return -3;
    // Counts are bounded by the chunk that holds the entries.
    int64_t room = 0;
    for (int i = 0; i < h->nindx; i++)
        if (h->indx[i].stream == s->num)
            room += std::max<int64_t>(0, (static_cast<int64_t>(h->indx[i].size) - 20) / 14);
    total = std::min<int64_t>(total, std::min<int64_t>(room, 1 << 22));
    if (total <= 0)
        return -3;
    s->idx = static_cast<IdxEntry *>(scmn_malloc_align32(static_cast<int>(total * sizeof(IdxEntry))));
    if (!s->idx)
        return -1;
    int32_t k = 0;
    for (int i = 0; i < h->nindx && k < total; i++) {
        const IndxRec &x = h->indx[i];
        if (x.stream != s->num)
            continue;
        if (!seek_to(s->table, s->file, x.ent_start))
            break;
        const int64_t cnt = std::min<int64_t>(x.n, (static_cast<int64_t>(x.size) - 20) / 14);
        for (int64_t e = 0; e < cnt && k < total; e++) {
            uint8_t b[14];
            if (read_all(s->table, s->file, b, 14) != 14) {
                scmn_mfree_align32(s->idx);
                s->idx = nullptr;
                return -4;
            }
            s->idx[k++] = IdxEntry{be32(b + 2), be32(b + 6), be32(b + 10), be16(b)};
        }
    }
    s->idx_count = k;
    s->idx_cur = 0;
    s->idx_loaded = 1;
    return k < total ? -2 : 0;
}

// Files without an INDX chunk (as ffmpeg writes them): the key frames of
// the stream are found by walking the packet headers of the DATA chunks
// from the start, as far as a seek needs: until a key frame after `until`
// (100 ns) is known and at least `min_count` are, or the data ends. A key
// frame starts at a key packet whose time differs from the packet before.
int scan_keys(srmfds *s, int64_t until, int32_t min_count)
{
    srmfd *h = s->parent;
    if (!s->scan_started) {
        s->scan_started = 1;
        s->scan_data = 0;
        s->scan_pos = h->ndata > 0 ? h->data[0].pkt_start : 0;
        s->scan_prev_ts = -1;
        s->idx_count = 0;
    }
    auto enough = [&] {
        return s->idx_count >= min_count && s->idx_count > 0 &&
               static_cast<int64_t>(s->idx[s->idx_count - 1].ts) * 10000 > until;
    };
    while (!s->scan_done && !enough()) {
        if (s->scan_data >= h->ndata) {
            s->scan_done = 1;
            break;
        }
        const DataRec &d = h->data[s->scan_data];
        if (s->scan_pos >= d.pos + static_cast<int64_t>(d.size)) {
            if (d.next == 0 || s->scan_data + 1 >= h->ndata) {
                s->scan_done = 1;
                break;
            }
            s->scan_data++;
            s->scan_pos = std::max(s->scan_pos, h->data[s->scan_data].pkt_start);
            continue;
        }
        uint8_t b[12];
        if (!seek_to(s->table, s->file, s->scan_pos) || read_all(s->table, s->file, b, 12) != 12) {
            s->scan_done = 1;
            break;
        }
        const uint16_t ver = be16(b), len = be16(b + 2);
        if (len == 0) { // the muxer's end marker closes the chunk
            s->scan_pos = d.pos + static_cast<int64_t>(d.size);
            continue;
        }
        if (len < (ver == 1 ? 13 : 12)) {
            s->scan_done = 1;
            break;
        }
        const int64_t at = s->scan_pos;
        s->scan_pos += len;
        if (be16(b + 4) != s->num)
            continue;
        const uint32_t ts = be32(b + 6);
        const bool starts = static_cast<int64_t>(ts) != s->scan_prev_ts;
        s->scan_prev_ts = ts;
        if (!(b[11] & 2) || !starts || at > 0xFFFFFFFFll)
            continue;
        if (s->idx_count >= s->idx_cap) {
            if (s->idx_cap >= (1 << 22))
                return -2;
            const int32_t cap = s->idx_cap ? s->idx_cap * 2 : 256;
            auto *grown = static_cast<IdxEntry *>(scmn_malloc_align32(static_cast<int>(cap * sizeof(IdxEntry))));
            if (!grown)
                return -1;
            if (s->idx_count)
                std::memcpy(grown, s->idx, sizeof(IdxEntry) * static_cast<size_t>(s->idx_count));
            if (s->idx)
                scmn_mfree_align32(s->idx);
            s->idx = grown;
            s->idx_cap = cap;
        }
        s->idx[s->idx_count++] = IdxEntry{ts, static_cast<uint32_t>(at), 0, ver};
    }
    return 0;
}

// The last entry at or before t (100 ns), -1 when every entry is later.
int32_t last_at_or_before(const srmfds *s, int64_t t)
{
    int32_t lo = 0, hi = s->idx_count - 1, pick = -1;
    while (lo <= hi) {
        const int32_t mid = (lo + hi) / 2;
        if (static_cast<int64_t>(s->idx[mid].ts) * 10000 <= t) {
            pick = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return pick;
}

int next_frame(srmfds *s)
{
    switch (s->reader) {
    case kVideo: return read_video(s);
    case kAudio: return read_audio(s);
    case kAac: return read_aac(s);
    case kRaFile: return read_ra_file(s);
    default: return 1;
    }
}

} // namespace

extern "C" {

srmfd *srmfd_create(const scmn_mfal *table, int32_t, srmfd_info *out, int32_t *error)
{
    int32_t dummy;
    int32_t *err = error ? error : &dummy;
    if (!table || !table->open) {
        *err = SRMFD_ERR_OPEN;
        return nullptr;
    }
    void *f = table->open(table, 0);
    if (!f) {
        *err = SRMFD_ERR_OPEN;
        return nullptr;
    }
    auto *h = static_cast<srmfd *>(scmn_malloc_align32(sizeof(srmfd)));
    if (!h) {
        table->close(f);
        *err = SRMFD_ERR_NOMEM;
        return nullptr;
    }
    std::memset(h, 0, sizeof(*h));
    h->table = *table;
    h->tag = VORNFF_TAG_RMFD;
    h->self = h;
    if (out)
        std::memset(out, 0, sizeof(*out));
    uint8_t m[4];
    int res = 0;
    if (read_all(&h->table, f, m, 4) != 4) {
        h->table.close(f);
        free_handle(h);
        *err = 0;
        return nullptr;
    }
    if (m[0] == '.' && m[1] == 'r' && m[2] == 'a' && m[3] == 0xFD) {
        h->kind = 0;
        int64_t size = 0;
        h->table.size(f, &size);
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, 4096));
        auto *b = static_cast<uint8_t *>(scmn_malloc_align32(n > 0 ? n : 1));
        srmfds *s = &h->streams[0];
        int64_t data = 0;
        if (!b || !seek_to(&h->table, f, 0) || read_all(&h->table, f, b, n) != n ||
            parse_ra_header(s, b, n, true, &data, h) != 0) {
            res = -3;
        } else {
            h->ntracks = 1;
            h->naudio = 1;
            s->track = 0;
            s->tag = VORNFF_TAG_MKDS;
            s->parent = h;
            s->table = &h->table;
            s->kind = SRMFD_KIND_AUDIO;
            s->reader = kRaFile;
            s->ra_data = data;
            h->info.kind[0] = SRMFD_KIND_AUDIO;
            h->info.fourcc[0] = s->fourcc;
            add_region(h, 1, 0, data);
            add_region(h, 0, data, size - data);
        }
        if (b)
            scmn_mfree_align32(b);
    } else if (std::memcmp(m, ".RMF", 4) != 0) {
        res = -3; // a RealMedia file starts with its ".RMF" header
    } else {
        const int w = walk(h, f);
        if (!(w == 1 || (h->seen_rmf && h->seen_mdpr && h->seen_data && h->seen_indx)))
            res = -3;
        if (res == 0 && setup_tracks(h) != 0)
            res = -3;
    }
    h->table.close(f);
    if (res != 0) {
        free_handle(h);
        *err = res;
        return nullptr;
    }
    srmfd_info &in = h->info;
    in.track_count = h->ntracks;
    in.video_count = h->nvideo;
    in.audio_count = h->naudio;
    h->has_index = h->seen_indx;
    in.has_index = h->has_index;
    if (h->seen_cont) {
        srmfd_get_tags(h);
        in.tags = &h->tags;
    }
    if (out)
        *out = in;
    *err = 0;
    return h;
}

void srmfd_get_tags(srmfd *h)
{
    if (valid(h) && h->seen_cont)
        fill_tags(h);
}

void srmfd_conv_u16(uint16_t *v)
{
    if (v)
        *v = static_cast<uint16_t>((*v >> 8) | (*v << 8));
}

void srmfd_conv_u32(uint32_t *v)
{
    if (v)
        *v = __builtin_bswap32(*v);
}

void srmfd_delete(srmfd *h)
{
    if (!valid(h))
        return;
    for (int i = 0; i < kMax; i++)
        if (h->streams[i].file)
            srmfds_close(&h->streams[i]);
    free_handle(h);
}

int32_t srmfd_get_info_vid(srmfd *h, int32_t track, srmfd_info_vid *out)
{
    if (!valid(h) || track < 0 || track >= h->ntracks || !out)
        return SRMFD_ERR_HANDLE;
    std::memset(out, 0, sizeof(*out));
    const srmfds &s = h->streams[track];
    out->track = track;
    out->fourcc = s.fourcc;
    if (s.kind == SRMFD_KIND_VIDEO) {
        out->width = s.rate;
        out->height = s.channels;
    }
    out->has_index = h->has_index;
    out->avg_bit_rate = static_cast<int32_t>(h->mdpr[track].avg_br);
    return 0;
}

int32_t srmfd_get_info_aud(srmfd *h, int32_t track, srmfd_info_aud *out)
{
    if (!valid(h) || track < 0 || track >= h->ntracks || !out)
        return SRMFD_ERR_HANDLE;
    std::memset(out, 0, sizeof(*out));
    const srmfds &s = h->streams[track];
    out->track = track;
    out->fourcc = s.fourcc;
    const bool ilv = s.fourcc == fcc("cook") || s.fourcc == fcc("atrc") || s.fourcc == fcc("sipr");
    out->superblock_size =
        ilv ? static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(s.ilv_height) * s.frame_size, 0x7FFFFFFF)) : 0;
    out->sample_rate = s.kind == SRMFD_KIND_AUDIO ? s.rate : 0;
    out->sample_size = s.bits;
    out->channels = s.kind == SRMFD_KIND_AUDIO ? s.channels : 0;
    out->has_index = h->has_index;
    out->bit_rate = static_cast<int32_t>((static_cast<int64_t>(s.bpm) * 8 + 30) / 60);
    out->flavor = s.flavor;
    out->deint_block = s.deint_block;
    out->codec_data_len = std::min(s.codec_len, 256);
    if (out->codec_data_len > 0)
        std::memcpy(out->codec_data, s.codec_data, out->codec_data_len);
    return 0;
}

int32_t srmfd_get_format(srmfd *h, int32_t track, uint8_t *buf, int32_t *length)
{
    if (!valid(h) || track < 0 || track >= h->ntracks)
        return SRMFD_ERR_HANDLE;
    const Mdpr &m = h->mdpr[track];
    if (length)
        *length = m.tsd_len;
    if (buf && m.tsd_len > 0)
        std::memcpy(buf, m.tsd, m.tsd_len);
    return 0;
}

srmfds *srmfds_open(srmfd *h, int32_t track, int32_t *error)
{
    if (!valid(h) || track < 0 || track >= h->ntracks)
        return nullptr;
    int32_t dummy;
    int32_t *err = error ? error : &dummy;
    srmfds *s = &h->streams[track];
    if (s->open) {
        *err = SRMFD_ERR_OPEN;
        return nullptr;
    }
    s->file = h->table.open(&h->table, 2);
    if (!s->file) {
        *err = SRMFD_ERR_OPEN;
        return nullptr;
    }
    rewind_stream(s);
    if (!seek_to(s->table, s->file, s->rpos)) {
        h->table.close(s->file);
        s->file = nullptr;
        *err = 0;
        return nullptr;
    }
    s->open = 1;
    *err = 0;
    return s;
}

void srmfds_close(srmfds *s)
{
    if (!valid(s))
        return;
    if (s->idx) {
        scmn_mfree_align32(s->idx);
        s->idx = nullptr;
    }
    s->idx_loaded = 0;
    s->idx_count = 0;
    s->idx_cap = 0;
    s->scan_started = s->scan_done = 0;
    if (s->file)
        s->table->close(s->file);
    s->file = nullptr;
    s->open = 0;
}

int32_t srmfds_get_frm(srmfds *s, uint8_t *buf, int32_t capacity, int32_t *length, int64_t *start, int64_t *end)
{
    if (!valid(s) || !length)
        return SRMFD_ERR_HANDLE;
    *length = 0;
    if (!s->open)
        return SRMFD_ERR_NOTOPEN;
    if (!s->have_frame) {
        const int r = next_frame(s);
        if (r != 0)
            return r;
        s->have_frame = 1;
    }
    if (start && end) {
        *start = s->frm_ts * 10000;
        *end = *start;
    }
    if (s->frm_len < 1) {
        s->have_frame = 0;
        return -1;
    }
    *length = s->frm_len;
    if (!buf)
        return 0;
    // The frame is checked against the buffer before anything is written;
    // it stays pending for a call with a larger buffer.
    if (s->frm_len > capacity)
        return SRMFD_ERR_NOMEM;
    std::memcpy(buf, s->frm, s->frm_len);
    s->have_frame = 0;
    return 0;
}

int32_t srmfds_seek(srmfds *s, const int64_t *target, int64_t *reached, int32_t mode)
{
    if (!valid(s))
        return SRMFD_ERR_HANDLE;
    if (!s->open)
        return SRMFD_ERR_NOTOPEN;
    int64_t dummy;
    if (!reached)
        reached = &dummy;
    if (target && *target <= 0 && mode != 1) {
        rewind_stream(s);
        *reached = 0;
        return 0;
    }
    srmfd *h = s->parent;
    if (h->has_index && !s->idx_loaded && !s->scan_started && load_idx(s) != 0) {
        if (s->idx) {
            scmn_mfree_align32(s->idx);
            s->idx = nullptr;
        }
        s->idx_loaded = 0;
    }
    bool have = s->idx_loaded && s->idx_count > 0;
    // without an index a video stream is walked packet by packet
    if (!have && s->kind == SRMFD_KIND_VIDEO && mode != 2) {
        const int64_t until = target ? *target : -1;
        if (scan_keys(s, until, target ? 1 : s->idx_cur + 2) < 0)
            return -3;
        have = s->idx_count > 0;
    }
    int32_t pick = -1;
    switch (mode) {
    case 0: {
        if (!have || !target)
            return -3;
        // the last key frame at or before the time, the first when it
        // precedes them all
        pick = std::max(last_at_or_before(s, *target), 0);
        break;
    }
    case 1:
        if (have) {
            // the key frame after the one at or before the time: the
            // first strictly after it
            pick = target ? last_at_or_before(s, *target) + 1 : s->idx_cur + 1;
            if (pick >= s->idx_count)
                return 1;
            break;
        }
        if (s->kind == SRMFD_KIND_VIDEO && !target) {
            for (int i = 0; i < 1024; i++) {
                // The next packet's flag decides; the frame is measured and dropped.
                if (s->pay_off >= s->pay_len) {
                    const int r = get_packet(s);
                    if (r != 0)
                        return r == 1 ? 1 : -3;
                }
                if (s->pkt.flags & 2) {
                    s->have_frame = 0;
                    *reached = static_cast<int64_t>(s->pkt.ts) * 10000;
                    return 0;
                }
                const int r = read_video(s);
                if (r == 1)
                    return 1;
                if (r != 0)
                    return -3;
            }
            return -3;
        }
        return -3;
    case 2:
        if (!have)
            return -3;
        pick = std::max(s->idx_cur - 1, 0);
        break;
    case 3: {
        if (!have || !target)
            return -3;
        const int32_t a = last_at_or_before(s, *target);
        pick = std::max(a, 0);
        if (a >= 0 && a + 1 < s->idx_count) {
            // ties go to the earlier key frame
            const int64_t da = *target - static_cast<int64_t>(s->idx[a].ts) * 10000;
            const int64_t db = static_cast<int64_t>(s->idx[a + 1].ts) * 10000 - *target;
            if (db < da)
                pick = a + 1;
        }
        break;
    }
    default:
        return -3;
    }
    rewind_stream(s);
    s->rpos = s->idx[pick].offset;
    // The DATA chunk that holds the entry's packet becomes current.
    for (int i = 0; i < h->ndata; i++)
        if (s->rpos >= h->data[i].pos && s->rpos < h->data[i].pos + static_cast<int64_t>(h->data[i].size))
            s->data_idx = i;
    s->idx_cur = pick;
    *reached = static_cast<int64_t>(s->idx[pick].ts) * 10000;
    return 0;
}

int32_t srmfds_get_idx_table(srmfds *s, uint8_t *buf, int32_t capacity, int32_t *bytes, int32_t *entries)
{
    if (!valid(s))
        return SRMFD_ERR_HANDLE;
    if (s->kind != SRMFD_KIND_VIDEO)
        return -3;
    if (!s->idx_loaded && (!s->file || load_idx(s) != 0))
        return -3;
    const int64_t nb = static_cast<int64_t>(s->idx_count) * 16;
    if (nb > 0x7FFFFFFF)
        return -3;
    if (bytes)
        *bytes = static_cast<int32_t>(nb);
    if (entries)
        *entries = s->idx_count;
    if (!buf)
        return 0;
    if (capacity < nb)
        return SRMFD_ERR_NOMEM;
    for (int32_t i = 0; i < s->idx_count; i++) {
        uint32_t w[4];
        std::memcpy(w, buf + 16 * i, 16);
        w[0] = 0;
        w[2] = s->idx[i].ts;
        w[3] = 0;
        std::memcpy(buf + 16 * i, w, 16);
    }
    return 0;
}

int32_t srmfd_get_idx_table(srmfd *h, int32_t track, uint8_t *buf, int32_t capacity, int32_t *bytes,
                            int32_t *entries)
{
    if (!valid(h) || track < 0 || track >= h->ntracks)
        return SRMFD_ERR_HANDLE;
    if (h->streams[track].kind != SRMFD_KIND_VIDEO || !h->has_index)
        return -3;
    int32_t err = 0;
    srmfds *s = srmfds_open(h, track, &err);
    if (!s)
        return -3;
    const int32_t r = srmfds_get_idx_table(s, buf, capacity, bytes, entries);
    srmfds_close(s);
    return r;
}

int32_t srmfds_get_format(srmfds *s, uint8_t *buf, int32_t *length)
{
    if (!valid(s))
        return SRMFD_ERR_HANDLE;
    if (!s->open)
        return SRMFD_ERR_NOTOPEN;
    return srmfd_get_format(s->parent, s->track, buf, length);
}

int32_t srmfds_get_info_vid(srmfds *s, srmfd_info_vid *out)
{
    if (!valid(s))
        return SRMFD_ERR_HANDLE;
    if (!s->open)
        return SRMFD_ERR_NOTOPEN;
    return srmfd_get_info_vid(s->parent, s->track, out);
}

int32_t srmfds_get_info_aud(srmfds *s, srmfd_info_aud *out)
{
    if (!valid(s))
        return SRMFD_ERR_HANDLE;
    if (!s->open)
        return SRMFD_ERR_NOTOPEN;
    return srmfd_get_info_aud(s->parent, s->track, out);
}

} // extern "C"
