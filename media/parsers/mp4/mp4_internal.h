// MP4 parser internals shared by the file and stream levels.
#ifndef VORNFF_MP4_INTERNAL_H
#define VORNFF_MP4_INTERNAL_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vornff/smp4fd.h>

namespace mp4 {

constexpr uint32_t fcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

inline uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t be32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline uint64_t be64(const uint8_t *p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }
inline uint32_t le32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads through a file-access table.
struct Io {
    const scmn_mfal *t = nullptr;
    void *f = nullptr;
    bool read(void *dst, int64_t n) const {
        auto *d = static_cast<uint8_t *>(dst);
        while (n > 0) {
            int32_t k = int32_t(n > (1 << 30) ? (1 << 30) : n);
            int32_t r = t->read(f, d, k);
            if (r != k) return false;
            d += k;
            n -= k;
        }
        return true;
    }
    bool u8(uint32_t *v) const {
        uint8_t b;
        if (!read(&b, 1)) return false;
        *v = b;
        return true;
    }
    bool u16(uint32_t *v) const {
        uint8_t b[2];
        if (!read(b, 2)) return false;
        *v = be16(b);
        return true;
    }
    bool u24(uint32_t *v) const {
        uint8_t b[3];
        if (!read(b, 3)) return false;
        *v = be24(b);
        return true;
    }
    bool u32(uint32_t *v) const {
        uint8_t b[4];
        if (!read(b, 4)) return false;
        *v = be32(b);
        return true;
    }
    bool u64(uint64_t *v) const {
        uint8_t b[8];
        if (!read(b, 8)) return false;
        *v = be64(b);
        return true;
    }
    bool tell(int64_t *p) const { return t->tell(f, p) == 0; }
    bool seek(int64_t p) const { return p >= 0 && t->seek(f, &p) == 0; }
    bool skip(int64_t n) const {
        if (n <= 0) return n == 0;
        int64_t p;
        if (!tell(&p)) return false;
        return seek(p + n);
    }
};

constexpr int64_t kMaxPayload = 16 << 20; // payloads read whole

// n bytes from the file into a new block (NULL above kMaxPayload or on failure).
inline uint8_t *read_alloc(const Io &io, int64_t n) {
    if (n < 0 || n > kMaxPayload) return nullptr;
    auto *p = static_cast<uint8_t *>(std::malloc(size_t(n ? n : 1)));
    if (p && !io.read(p, n)) {
        std::free(p);
        return nullptr;
    }
    return p;
}

// A sample table left in the file.
struct Tbl {
    uint32_t count;
    int64_t pos;
    uint32_t esize;
};

struct EsdsCfg {
    int32_t object_type;
    int32_t stream_type;
    int32_t upstream;
    int32_t buffer_size;
    int32_t max_bitrate;
    int32_t avg_bitrate;
};

struct SidxEntry {
    uint32_t sap;
    uint32_t size;
    uint32_t duration; // 100 ns
    int64_t offset;
    int64_t time; // 100 ns
};

struct TfraEntry {
    int64_t time; // track time scale
    int64_t moof;
    uint32_t traf, trun, sample;
};

// Sample encryption entries kept as the box payload plus each entry's offset.
struct SencTable {
    uint8_t *data;
    uint32_t len;
    uint32_t count;
    uint32_t *off;
    uint32_t flags;
    uint8_t alg[3], iv_size, kid[16];
};

// Parses a 'senc' payload (after version and flags). 0, -1 malformed, -5 memory.
int senc_parse(SencTable *t, const uint8_t *p, uint32_t n, uint32_t flags, uint8_t iv_size);
void senc_free(SencTable *t);
bool senc_copy(const SencTable &src, SencTable *dst);

constexpr int kMaxEntries = 16; // sample entry copies kept per track


} // namespace mp4

// The track record of the walk.
struct smp4fd_sh {
    int32_t index;
    uint32_t track_id;
    mp4::EsdsCfg *esds;
    uint8_t *config;
    int32_t config_len;
    uint32_t fourcc;
    uint32_t entry_fcc; // sample entry type as stored
    int32_t entries_stored, entries_announced;
    uint8_t *entries[mp4::kMaxEntries]; // 78 bytes (video) or 28 bytes (audio)
    uint32_t sync_count;
    uint32_t *sync;
    uint32_t kind;
    int32_t nal_len;
    int64_t duration; // 100 ns
    int64_t time_scale;
    uint8_t matrix[36];
    mp4::Tbl stsc, stco, stts, stsz;
    uint32_t const_size;
    int32_t max_size_hint;
    int64_t stbl_pos, stbl_size;
    smp4fd_info_vid vid;
    smp4fd_info_aud aud;
    smp4fd_info_txt txt;
    int32_t info_kind;
    int32_t keyfrm_detectable;
    int32_t fragmented;
    int32_t tfra_read;
    int64_t first_moof, mfra_pos;
    uint32_t trex[5];
    int32_t has_trex;
    uint16_t language;
    char name[257];
    int32_t has_sync_table;
    uint32_t sidx_ref;
    uint32_t sidx_count;
    mp4::SidxEntry *sidx;
    uint32_t tfra_count;
    mp4::TfraEntry *tfra;
    uint32_t tfra_track; // track ID the tfra entries belong to
    uint32_t tfra_lsize; // its length-size word
    int64_t tfra_scale;  // that track's time scale
    uint8_t *fpm; // frame-packing SEI
    int32_t fpm_len;
    int32_t encrypted;
    uint8_t enc_alg[3];
    uint8_t enc_iv_size;
    uint8_t enc_kid[16];
    // sample encryption entries of a plain file ('senc' in the sample table)
    mp4::SencTable senc;
    // presentation times: composition offsets ('ctts') and the first edit
    // ('elst': media time of the first non-empty edit in the track's time
    // scale, empty edits before it in the movie's)
    mp4::Tbl ctts;
    int32_t has_elst;
    int64_t elst_media_time;
    uint64_t elst_delay;
    int64_t movie_scale;
};

namespace mp4 {
using Track = ::smp4fd_sh;
}

struct smp4fd {
    uint32_t tag;
    smp4fd *self;
    scmn_mfal table;
    int32_t vid_count, aud_count, txt_count, track_count;
    mp4::Track *tracks[SMP4FD_MAX_TRACKS];
    mp4::Track *cur;
    int64_t duration, frag_duration, movie_scale;
    int32_t keyfrm_detectable;
    uint8_t *udta;
    int32_t udta_len;
    uint8_t *meta;
    int32_t meta_len;
    smp4fd_tags tags;
    uint8_t tags_present;
    int64_t trak_end, moov_end;
    uint8_t moov_seen, mdat_seen;
    int64_t mdat_pos, mdat_size;
    int32_t ss01, quicktime, fragmented, frag_mode;
    uint32_t trex[33][5];
    int32_t trex_count;
    int64_t first_moof, mfra_pos;
    smp4fd_prot_data prot_copy;
    uint8_t prot_present;
    uint8_t prot_system[16];
    smp4fd_prot_data prot_read;
    uint32_t swtr, saut, saut_sub;
    uint64_t scid;
    int32_t video_360;
    int64_t file_size;
    smp4fds *(*open_fn)(smp4fd *h, int32_t track, int32_t *error); // stream open chosen at create
};

namespace mp4 {
bool deep_copy_track(const Track &src, Track *dst);
void free_track(Track *t);
void free_tags(smp4fd *h);
} // namespace mp4

namespace mp4 {
// The stream open function for a plain or a fragmented file.
using StreamOpen = smp4fds *(*)(smp4fd *h, int32_t track, int32_t *error);
StreamOpen stream_opener(int32_t fragmented);
} // namespace mp4

extern "C" int32_t mp4_format(const mp4::Track *t, uint8_t *buf, int32_t *length);

#endif
