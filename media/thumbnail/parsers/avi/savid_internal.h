// Internal records of the AVI parser, shared by the file level, the
// stream level and the index readers.
#ifndef MEDIATHUMB_SAVID_INTERNAL_H
#define MEDIATHUMB_SAVID_INTERNAL_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <mediathumb/savid.h>

// Gathers the records and helpers that the parser's layers share. A savid stands for the file and
// owns the I/O table and the first movi segment; it points to the savids records of its streams,
// and each of those embeds one savid_indx, the index reader. A reader is a set of function
// pointers filled by one of the constructors declared below, with its own state behind priv. Small
// inline helpers decode little-endian fields and wrap the caller's I/O functions, so range checks
// on lengths and positions sit in one place.
#define SAVID_API extern "C" __attribute__((visibility("default")))

// The first character goes to the lowest byte, so the result equals le32() of the same four bytes
// in a file: fcc("idx1") is 0x31786469. The string needs at least four characters.
constexpr uint32_t fcc(const char *s)
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Built byte by byte, so neither the alignment of p nor the host's byte order matters. The bytes
// 10 02 00 00 (hex) give 0x210.
inline uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint64_t le64(const uint8_t *p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }
// A field of a payload that may be shorter than its structure: 0 beyond it.
inline uint32_t fld32(const uint8_t *p, int32_t size, int32_t off) { return p && off + 4 <= size ? le32(p + off) : 0; }
// With size 5, offset 2 is read but offset 4 gives 0, since its second byte would lie outside. A
// null p gives 0 as well.
inline uint32_t fld16(const uint8_t *p, int32_t size, int32_t off) { return p && off + 2 <= size ? le16(p + off) : 0; }

// start and end hold the span of the frame counted last. After a seek the idx1 reader sets both to
// the same time, so the next update starts there.
struct savid_frmtime {
    int64_t byte_rate;
    float frame_dur; // 100 ns per frame
    int32_t frame_based;
    int64_t start;
    int64_t end;
    int64_t ref;
};

// The range is half open: end is the first position outside. The head of the list is a member of
// savid, and further segments hang on next.
struct savid_movi_seg {
    int64_t start;
    int64_t end;
    savid_movi_seg *next;
};

struct savid_chunkset {
    uint32_t id[4];
    int32_t count;
};

// Chunked element list: 4096-byte blocks, a directory of first keys.
struct savid_mblk_blk {
    savid_mblk_blk *next;
    savid_mblk_blk *prev;
    int32_t count;
};
struct savid_mblk_dir {
    savid_mblk_blk *blk;
    int64_t key;
};
// Elements have a fixed size, esize, and must begin with their int64_t key.
struct savid_mblk {
    int32_t blocks;
    int32_t count;
    int32_t esize;
    savid_mblk_blk *first;
    savid_mblk_blk *last;
    savid_mblk_dir *dir;
    int32_t dir_cap; // bytes
    int32_t dir_valid;
    // The idx1 reader takes null here as an empty list, so it tests this before reading a key.
    uint8_t *last_elem;
};

struct savid_rdbuf {
    uint8_t *mem;
    uint8_t *cur;
    uint8_t *end;
    int32_t cap;
};

struct savid_rd {
    const scmn_mfal *mfal;
    int64_t base;
    int32_t batch_bytes;
    int32_t batch;
    int32_t left;
    int32_t size;
    int64_t count;
    savid_rdbuf buf;
    int64_t next;
};

struct savid_indx;
using savid_op_rewind = int32_t (*)(savid_indx *, savids *);
using savid_op_seek = int32_t (*)(savid_indx *, savids *, int64_t target, int64_t *out);
using savid_op_next = int32_t (*)(savid_indx *, savids *, uint32_t hdr[2]);
using savid_op_dur = int32_t (*)(savid_indx *, int64_t *out, savids *);
using savid_op_destroy = void (*)(savid_indx *, savids *);
// Writes the reader's state; buf NULL: only *size. 0, or -1 with *size 0.
using savid_op_dump = int32_t (*)(savid_indx *, uint8_t *buf, int32_t *size, int32_t bufsize);

// The operations take the reader and its stream as arguments, so one set of functions can serve
// several streams.
struct savid_indx {
    // Private record of the reader, cast back by the functions of the same reader; its layout
    // differs between readers.
    void *priv;
    savid_movi_seg *seg;
    // The handle for index reads in the idx1 reader, apart from savids::data, so walking the index
    // does not disturb the place in the frame data.
    void *ixfile;
    int64_t first_movi;
    int64_t last_movi_end;
    // The idx1 reader raises this while parsing ahead, to the largest even-padded chunk size met.
    int32_t max_payload;
    int64_t idx_duration;
    // The idx1 key searches refuse to run unless this is positive, and the estimate divides by it.
    int64_t strm_duration;
    int32_t kind; // 0 idx1 full, 1 OpenDML full, 2 crawl, 3 seek-only
    int64_t stop_pos;
    int64_t stop_time;
    int32_t stop_entry;
    int32_t key_only;
    savid_op_rewind rewind;
    // Target and result are times in the stream's clock; the result is the time actually reached,
    // which can differ from the target.
    savid_op_seek seek_time;
    savid_op_next next;
    savid_op_dur get_duration;
    savid_op_destroy destroy;
    savid_op_dump dump;
    savid_op_seek seek_key_forward;
    savid_op_seek seek_key_backward;
    int32_t key;
    int64_t idx_frames;
};

// Follows the field order of the AVI stream header; prio_lang covers two 16-bit fields. rate
// divided by scale gives units per second, so 30000 / 1001 is about 29.97 frames.
struct savid_strh {
    uint32_t type, handler, flags, prio_lang, init_frames, scale, rate, start, length, sugg_buf, quality,
        sample_size;
    int16_t rect[4];
};

struct savids {
    uint32_t tag;
    savids *self;
    int32_t opened;
    savid *file;
    savid_strh strh;
    uint32_t codec_tag;
    scmn_text name;
    int64_t indx_pos;
    int32_t indx_size;
    uint8_t *strf;
    int32_t strf_size;
    uint8_t *strd;
    int32_t strd_size;
    int32_t number;
    int32_t file_index; // position among all stream headers: the NN of its chunk ids
    int32_t kind;
    uint32_t init_or_start;
    savid_chunkset set;
    // The stream's clock. The idx1 reader copies it as the starting point of its seeks, and its
    // key searches count from ft.end.
    savid_frmtime ft;
    int64_t duration;
    int32_t fps;
    int32_t mt;
    int64_t file_size;
    // May be null. The idx1 reader takes the chunk ids of the paired video from it.
    savids *drm_video;
    // The members share storage, so just one of them is valid at a time. area makes the union at
    // least 56 bytes long.
    union {
        savid_info_vid vid;
        savid_info_aud aud;
        savid_info_drm drm;
        uint8_t area[56];
    } rec;
    // stream level
    int64_t max_end;
    void *data;
    savid_indx indx;
    int32_t locate_pending;
    uint32_t hdr[2];
    uint8_t *idx_table;
    int32_t idx_count;
};

struct savid {
    uint32_t tag;
    savid *self;
    savid_info info;
    // 14 values of 4 bytes make up the 56 bytes of the AVI main header.
    uint32_t avih[14];
    scmn_mfal mfal;
    savids *strm[SAVID_MAX_STREAMS];
    int32_t nstrm, nvid, naud, ndrm;
    int64_t idx1_pos;
    int32_t idx1_size;
    int32_t idx1_count;
    int32_t idx1_met;
    // The value 1 makes idx1 offsets count from the start of the file; otherwise they count from
    // the first movi list.
    int32_t abs_offsets;
    int32_t odml;
    savid_movi_seg seg;
    int64_t first_movi;
    int64_t last_movi_end;
    int64_t file_size;
    int64_t strl_end;
    int32_t zero_chunks;
    int32_t strh_seen;
    int32_t mode;
    int32_t avih_read, info_read, second_avih;
    uint8_t *info_buf;
    int32_t info_size;
    scmn_tags tags;
};

// I/O through the caller's table.
inline int32_t io_read(const scmn_mfal *m, void *f, void *buf, int64_t n)
{
    // A length of zero or less reads nothing and reports 0. Longer than 0x7FFFFFFF is refused, as
    // the callback takes a 32-bit length.
    if (n <= 0) return 0;
    if (n > 0x7FFFFFFF) return -1;
    return m->read(f, buf, int32_t(n));
}
// A short read counts as failure. A length of 0 succeeds, and a negative one fails because io_read
// returns 0 for it.
inline bool io_readx(const scmn_mfal *m, void *f, void *buf, int64_t n) { return io_read(m, f, buf, n) == n; }
inline bool io_tell(const scmn_mfal *m, void *f, int64_t *p) { return m->tell(f, p) == 0; }
// A negative position fails before the callback runs. The callback gets the address of the local
// copy, so it cannot change the caller's value.
inline bool io_seek(const scmn_mfal *m, void *f, int64_t p) { return p >= 0 && m->seek(f, &p) == 0; }
inline bool io_skip(const scmn_mfal *m, void *f, int64_t n)
{
    // Skipping nothing succeeds without a call; skipping backwards fails.
    if (n <= 0) return n == 0;
    return m->skip(f, &n) == 0;
}
// RIFF chunks are padded to an even length: 5 becomes 6, and 6 stays 6.
inline int64_t even(int64_t n) { return n + (n & 1); }

// Helpers kept internal (unprefixed names stay out of the export list).
int32_t savi_check_file_read(const scmn_mfal *m, void *f, int64_t size);
int32_t strm_read_next_byte(const scmn_mfal *m, void *f, uint32_t *window);
int32_t savid_first_frame_fpos(const scmn_mfal *m, void *f, int64_t *pos, const int64_t *end, uint32_t hdr[2]);
savid_movi_seg *savid_find_movi(int64_t pos, savid_movi_seg *list);
// Nonzero means that the id belongs, unlike the functions around it that return 0 for success.
int32_t savid_fcc_belongs_to_strm(uint32_t id, const savid_chunkset *set);
int32_t savid_fcc_vid_from_drm(savid_chunkset *set, uint32_t id);

int32_t savid_frmtime_ctor(savid_frmtime *ft, const savids *s);
void savid_frmtime_cpy_ctor(savid_frmtime *dst, const savid_frmtime *src);
void savid_frmtime_set(savid_frmtime *ft, const int64_t *time);
int64_t savid_frmtime_to_time(const savid_frmtime *ft, int32_t n);
uint32_t savid_frmtime_to_frm(const savid_frmtime *ft, int64_t time);
// To step back, the idx1 search passes n = -1 with a negated byte count. Both out pointers may be
// null.
void savid_frmtime_upd(savid_frmtime *ft, int32_t n, int32_t bytes, int64_t *start_out, int64_t *end_out);

int32_t savid_mblk_ctor(savid_mblk *l, int32_t size);
int32_t savid_mblk_elem_add(savid_mblk *l, const void *elem);
int32_t savid_mblk_update(savid_mblk *l);
// Callers have to allow for a null result, as the idx1 seek does.
const uint8_t *savid_mblk_elem_find(savid_mblk *l, int64_t key);
const uint8_t *savid_mblk_elem_nth(savid_mblk *l, int32_t n);
void savid_mblk_dtor(savid_mblk *l);
// *size = 4 + per block 4 + its elements; with buf: -8 when bufsize is
// smaller, else block count, then per block its count and elements.
int32_t savid_mblk_dump(const savid_mblk *l, uint8_t *buf, int32_t *size, int32_t bufsize);
int32_t savid_idx1_dump(int64_t pos, int32_t size, int32_t count, int32_t abs, const savid_mblk *table, uint8_t *buf,
                        int32_t *out_size, int32_t bufsize);
inline int64_t mblk_key(const uint8_t *e)
{
    int64_t t;
    // Copied and not cast, so e needs no particular alignment.
    std::memcpy(&t, e, 8);
    return t;
}

int32_t savid_rd_init(savid_rd *rd, const scmn_mfal *m, int32_t size, int64_t count, int64_t pos);
int32_t savid_rd_seek(savid_rd *rd, int64_t n);
int32_t savid_rd_read(savid_rd *rd, void *file, void *dst);
void savid_rd_deinit(savid_rd *rd);

int32_t validate_fpos(const scmn_mfal *m, void *f, savid_indx *r, int64_t *pos);

// After success, a constructor that fails later has to call savid_indx_base_dtor before it
// returns, as the idx1 one does.
int32_t savid_indx_base_ctor(savid_indx *r, savids *s, int own_handle, size_t priv_size);
void savid_indx_base_dtor(savid_indx *r, savids *s);

// A nonzero estimate makes seek_time guess the entry from the duration instead of using the key
// table.
int32_t savid_idx1_ctor(savid_indx *r, savids *s, int estimate);
int32_t savid_idx1seekonly_ctor(savid_indx *r, savids *s);
int32_t savid_odml_ctor(savid_indx *r, savids *s);
int32_t savid_odmlseekonly_ctor(savid_indx *r, savids *s);
int32_t savid_noidx_ctor(savid_indx *r, savids *s);
int32_t savid_noidx_next_frame(savid_indx *r, savids *s, uint32_t hdr[2]);

// Super index of a stream: entries {offset, size, duration}.
struct odml_entry {
    int64_t offset;
    uint32_t size;
    uint32_t duration;
};
// Where int64_t is aligned to 8 bytes, base sits at offset 24, while the packed fields before it
// add up to 20. The struct therefore cannot be filled by one raw copy from the file.
struct odml_head {
    uint32_t id;
    uint32_t size;
    uint16_t longs;
    uint8_t subtype;
    uint8_t type;
    uint32_t in_use;
    uint32_t chunk_id;
    int64_t base;
};
int32_t odml_read_indx_head(const scmn_mfal *m, void *f, odml_head *h);
// Reads and checks the super index at pos; *out is malloc'd.
int32_t odml_read_supidx_head(const scmn_mfal *m, void *f, int64_t pos, int64_t file_size, odml_entry **out,
                              int32_t *count, const savids *s);

// Common key rule of the movi walks (seek-only readers and the crawl).
struct savid_keyel {
    // First for the same reason as in the idx1 elements: the list reads its key from the first 8
    // bytes.
    int64_t t;
    int64_t pos;
    int32_t entry;
    int32_t pad;
};
void savid_walk_key_rule(savid_indx *r, savids *s, savid_mblk *table, int32_t kind, int32_t mt,
                         const savid_chunkset *vset, int32_t vmt, const savid_frmtime *clock, int64_t hdr_pos,
                         uint32_t size, int32_t entry);

#endif
