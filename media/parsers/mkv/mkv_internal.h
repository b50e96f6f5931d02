// Internal records of the Matroska parser.
#ifndef VORNFF_MKV_INTERNAL_H
#define VORNFF_MKV_INTERNAL_H

#include <cstdint>
#include <vector>

#include <vornff/smkvd.h>

namespace mkv {

// Element IDs.
enum : uint32_t {
    ID_EBML = 0x1A45DFA3, ID_SEGMENT = 0x18538067, ID_SEEKHEAD = 0x114D9B74,
    ID_SEEK = 0x4DBB, ID_SEEKID = 0x53AB, ID_SEEKPOS = 0x53AC,
    ID_INFO = 0x1549A966, ID_TRACKS = 0x1654AE6B, ID_CUES = 0x1C53BB6B,
    ID_CLUSTER = 0x1F43B675, ID_TAGS = 0x1254C367, ID_ATTACHMENTS = 0x1941A469,
    ID_CHAPTERS = 0x1043A770, ID_VOID = 0xEC, ID_CRC32 = 0xBF,
    ID_BLOCKGROUP = 0xA0, ID_BLOCK = 0xA1, ID_SIMPLEBLOCK = 0xA3, ID_BLOCKDURATION = 0x9B,
    ID_TIMECODE = 0xE7, ID_POSITION = 0xA7, ID_PREVSIZE = 0xAB,
};

// Caps on sizes taken from the file.
constexpr int64_t kMaxMaster = 16 << 20; // Info, Tracks, Tags read into memory
constexpr int64_t kMaxCues = 64 << 20;
constexpr int64_t kMaxFrame = 64 << 20;  // largest block payload delivered
constexpr int kMaxTracks = 32;
constexpr int kMaxSimpleTags = 15;

int64_t sat_add(int64_t a, int64_t b);
int64_t sat_mul(int64_t a, int64_t b);
int64_t u2s(uint64_t v); // clamps to INT64_MAX

// Buffered reader over one file handle of the table.
struct File {
    const scmn_mfal *t = nullptr;
    void *h = nullptr;
    int64_t pos = 0;      // logical position
    int64_t real = 0;     // the handle's position
    int64_t bpos = 0;     // buffer window [bpos, bpos + blen)
    int32_t blen = 0;
    uint8_t buf[4096];

    bool open(const scmn_mfal *table, int32_t mode);
    void close();
    void seek(int64_t p) { pos = p; }
    void skip(int64_t n) { pos = sat_add(pos, n); }
    bool read(void *dst, int64_t n); // exactly n bytes
    bool u8(uint8_t *v) { return read(v, 1); }
    bool id(uint32_t *id, int *len = nullptr);
    bool vint(uint64_t *v, int *len = nullptr, int maxlen = 8);
    bool header(uint32_t *id, int64_t *size); // element ID and size
};

// In-memory EBML cursor.
struct Mem {
    const uint8_t *p;
    int64_t n;
    int64_t off = 0;
    Mem(const uint8_t *p_, int64_t n_) : p(p_), n(n_) {}
    bool done() const { return off >= n; }
    // Next child; false on a malformed header or a size beyond what is left.
    bool next(uint32_t *id, const uint8_t **data, int64_t *size);
};

uint64_t be_uint(const uint8_t *p, int64_t n);
bool be_float(const uint8_t *p, int64_t n, double *out);

struct Elem {
    int64_t start = 0, data = 0, size = 0;
    int64_t end() const { return sat_add(data, size); }
};

struct Track {
    uint32_t number = 0;
    uint8_t type = 0;
    uint32_t default_duration = 0;
    char name[256] = {};
    char language[256] = {};
    char codec_id[256] = {};
    uint8_t *priv = nullptr;
    int32_t priv_size = 0;
    uint64_t seek_preroll = 0, codec_delay = 0;
    uint32_t width = 0, height = 0;
    int32_t sample_rate = 0;
    uint32_t channels = 1, bit_depth = 0; // Channels defaults to 1
    int32_t enc_count = 0;
    int32_t comp_algo = 0;
    uint8_t *comp = nullptr; // header-stripping bytes
    int32_t comp_size = 0;
    // derived
    uint32_t fourcc = 0;
    int32_t kind = 0;
    int64_t tick_len = 0;  // 100 ns per tick
    int64_t frame_dur = 0; // 100 ns, 0 when absent
    int32_t nal_size = 0;
    bool vorbis = false;
};

struct Cue {
    int64_t data, size;
    uint64_t time; // ticks
    int32_t positions;
    uint32_t track;
    int64_t cluster_pos; // -1 when absent
    uint64_t block_number;
};

struct SimpleTag {
    char name[256];
    char language[256];
    char value[1024];
};

} // namespace mkv

struct smkvd {
    uint32_t tag;
    smkvd *self;
    scmn_mfal mfal;
    // EBML header (stored, not checked)
    uint64_t ebml_version, ebml_read_version, ebml_max_id, ebml_max_size;
    char doctype[64];
    uint64_t doctype_version, doctype_read_version;
    mkv::Elem segment;
    int64_t seg_base;
    uint32_t timecode_scale;
    uint64_t duration;
    int64_t date_utc;
    char title[257];
    int32_t title_len;
    bool has_info, has_cluster, has_tracks, has_cues, has_attachments, has_chapters, has_tags,
        has_seekhead;
    mkv::Elem first_cluster;
    mkv::Elem cues_elem;
    mkv::Cue *cues;
    int32_t cue_count;
    mkv::SimpleTag simple[mkv::kMaxSimpleTags];
    int32_t simple_count;
    mkv::Track tracks[mkv::kMaxTracks];
    int32_t track_count;
    scmn_tags tags;
    bool tags_used;
};

namespace mkv {

struct Cursor {
    Elem cluster;
    int64_t next_block = 0;
    uint64_t timecode = 0;
    uint64_t position = 0, prev_size = 0;
};

struct Block {
    uint32_t duration = 0; // ticks
    bool has_duration = false;
    int64_t elem_start = 0; // element start of the SimpleBlock or Block group
    int64_t data = 0, size = 0; // Block / SimpleBlock payload
    uint32_t track = 0;
    int16_t rel = 0;
    int32_t head = 0; // bytes of track number and timecode
};

// A frame found in a block, ready to be delivered.
struct Frame {
    bool key_flag = false;   // flags byte bit 7
    int32_t laces = 1;       // frames in the block
    int64_t payload = 0;     // file position of the first frame byte
    int64_t payload_len = 0; // bytes after the lace header
    int32_t out_len = 0;     // bytes the caller receives
    int64_t start = 0, end = 0;
    bool empty = false; // the empty frame that ends a text search
};

struct ClusterNode {
    int64_t start, data, size;
    int64_t time_ns;
};

struct OwnCue {
    int64_t time;        // ticks
    int64_t cluster_pos; // relative to the segment base
    int8_t key = -1;     // a key frame of the track at this time: 1, 0, -1 not looked at
};

} // namespace mkv

struct smkvds {
    int32_t index;
    uint32_t tag;
    smkvds *self;
    smkvd *parent;
    mkv::Track track; // copy with its own CodecPrivate and stripped bytes
    mkv::File file;
    const scmn_mfal *mfal;
    bool open;
    bool at_end; // left at the end by a seek
    mkv::Cursor cur;
    mkv::Block blk;
    int32_t lace_count; // laces in the current block minus one
    int32_t lace_sizes[256];
    bool lace_split; // every audio track through the per-lace reader
    // per-lace reader: laces of the current block still to deliver
    int32_t lace_left, lace_next;
    int64_t lace_pos;
    int64_t lace_step; // 100 ns between laces, 0 all at the block's time
    int64_t start, prev_start, end;
    bool has_prev_start;
    int64_t frame_dur;
    int64_t seek_target;
    bool seek_pending, key_check;
    bool pending;
    mkv::Frame pend;
    // seeking state, kept per stream
    bool cues_checked, cues_ok;
    int64_t seg_base;
    int32_t cur_cue;
    bool own_built, own_whole;
    bool own_dense; // several cues in one Cluster: cues may point at any frame
    std::vector<mkv::OwnCue> *own;
    std::vector<mkv::ClusterNode> *clusters;
};

namespace mkv {
bool valid(const smkvd *h);
bool valid_track(const smkvd *h, int32_t track);
bool valid(const smkvds *s);
int32_t parse_cluster(File &f, Cursor *c);
// 0 block found, -1 none (end of the Cluster's blocks)
int32_t parse_cluster_blockgroup(File &f, Block *b, Cursor *c, bool whole_group);
} // namespace mkv

#endif
