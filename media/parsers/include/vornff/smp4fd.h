/* MP4 / 3GP / QuickTime parser (plain, fragmented, PIFF and DASH files).
 *
 * File level `smp4fd`, stream level `smp4fds`. Calling order and codes as
 * for the other parsers of libvornff: create, queries, per track open,
 * get_frm and seek, close, then delete. Times are 100 ns units. */
#ifndef VORNFF_SMP4FD_H
#define VORNFF_SMP4FD_H

#include <stddef.h>
#include <stdint.h>

#include "vornff.h"

VORNFF_BEGIN_DECLS

#define SMP4FD_MAX_TRACKS 32
#define SMP4FD_MAX_REGIONS 16

/* create codes */
#define SMP4FD_ERR_REFUSED (-2)
#define SMP4FD_ERR_NOMEM (-5)
#define SMP4FD_ERR_OPEN (-6)
/* bad handle, bad index */
#define SMP4FD_ERR_HANDLE (-1)
/* get_frm: buffer shorter than the frame */
#define SMP4FD_ERR_SHORT_BUF (-4)

/* smp4fd_info.kind */
#define SMP4FD_KIND_OTHER 0
#define SMP4FD_KIND_AUDIO 1
#define SMP4FD_KIND_VIDEO 2
#define SMP4FD_KIND_TEXT 3

/* fragment mode */
#define SMP4FD_FRAG_NONE 0
#define SMP4FD_FRAG_PIFF 1
#define SMP4FD_FRAG_DASH 2

typedef struct smp4fd smp4fd;
typedef struct smp4fds smp4fds;

/* Protection system data of a PIFF protection header. */
typedef struct smp4fd_prot_data {
    int32_t size;
    uint8_t *data;
} smp4fd_prot_data;

/* The tag set: the shared slots, then the location text ('\xa9xyz'). */
typedef struct smp4fd_tags {
    scmn_tags tags;
    scmn_text_slot location;
} smp4fd_tags;

typedef struct smp4fd_info {
    int32_t track_count;
    int32_t video_count;
    int32_t audio_count;
    int32_t text_count;
    int32_t kind[SMP4FD_MAX_TRACKS];   /* SMP4FD_KIND_* */
    uint32_t fourcc[SMP4FD_MAX_TRACKS];
    int64_t duration;
    int32_t keyfrm_detectable;
    smp4fd_prot_data *prot; /* NULL when the file has no protection header */
    int32_t region_count;
    scmn_region regions[SMP4FD_MAX_REGIONS];
    smp4fd_tags *tags; /* NULL when no tag source was found */
    int32_t frag_mode; /* SMP4FD_FRAG_* */
} smp4fd_info;

typedef struct smp4fd_info_vid {
    int32_t index;
    uint32_t fourcc;
    int32_t max_frame_bytes;
    int32_t width;
    int32_t height;
    int32_t frame_count;
    int32_t depth;
    int32_t has_sync_table;
    int32_t avg_bytes_per_sec;
    int32_t frame_rate;
    int32_t mt;
    int32_t rotation; /* degrees: 0, 90, 180, 270 */
} smp4fd_info_vid;

typedef struct smp4fd_info_aud {
    int32_t index;
    uint32_t fourcc;
    int32_t max_frame_bytes;
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    int32_t available; /* always 1 */
    int32_t avg_bytes_per_sec;
    int32_t aac_object_type; /* 0 when not AAC */
    int32_t mt;
    char language[4]; /* three lower-case letters and a zero, or "und" */
    scmn_text name;   /* UTF-8 handler name, length with its zero */
    int32_t name_reserved;
    int32_t spare[4];
} smp4fd_info_aud;

typedef struct smp4fd_info_txt {
    int32_t index;
    uint32_t fourcc;
    int32_t available;
    int32_t mt;
    char language[4];
    scmn_text name;
    int32_t name_reserved;
} smp4fd_info_txt;

/* Key-frame index entry (16 bytes). */
typedef struct smp4fd_idx_entry {
    uint32_t sample; /* 0-based */
    uint32_t reserved;
    int64_t time;
} smp4fd_idx_entry;

/* Phone maker's values. */
typedef struct smp4fd_qnftag_info {
    uint32_t swtr;
    uint32_t saut;
    uint32_t scid_lo;
    uint32_t scid_hi;
    uint32_t caller[4]; /* left as the caller's */
    int32_t video_360;
    uint32_t saut_sub;
} smp4fd_qnftag_info;

/* Header of an encrypted sample as get_frm delivers it: algorithm ID
 * (3 bytes), IV size (1 byte), IV (IV-size bytes), key ID (16 bytes);
 * then, for NAL-unit tracks, the subsample map (uint32 count, then per
 * subsample uint16 clear bytes and uint32 protected bytes, describing the
 * start-code form) and the NAL table (uint32 count, uint32 lengths), host
 * order; then the sample data. */
#define SMP4FD_ENC_HEADER_BYTES(iv_size) (4 + (iv_size) + 16)

#ifdef __cplusplus
static_assert(sizeof(smp4fd_idx_entry) == 16, "index entry is 16 bytes");
static_assert(sizeof(smp4fd_info_vid) == 12 * 4, "video record is 12 words");
static_assert(sizeof(smp4fd_qnftag_info) == 10 * 4, "maker record is 10 words");
#if UINTPTR_MAX == 0xffffffff
static_assert(sizeof(smp4fd_info_aud) == 19 * 4, "audio record is 19 words");
static_assert(sizeof(smp4fd_info_txt) == 9 * 4, "text record is 9 words");
#endif
#endif

VORNFF_API smp4fd *smp4fd_create(const scmn_mfal *table, int32_t ignored, smp4fd_info *info, int32_t *error);
VORNFF_API void smp4fd_delete(smp4fd *h);
VORNFF_API int32_t smp4fd_get_info_vid(smp4fd *h, int32_t track, smp4fd_info_vid *out);
VORNFF_API int32_t smp4fd_get_info_aud(smp4fd *h, int32_t track, smp4fd_info_aud *out);
VORNFF_API int32_t smp4fd_get_info_txt(smp4fd *h, int32_t track, smp4fd_info_txt *out);
VORNFF_API int32_t smp4fd_get_format(smp4fd *h, int32_t track, uint8_t *buf, int32_t *length);
VORNFF_API int32_t smp4fd_get_idx_table(smp4fd *h, int32_t track, smp4fd_idx_entry *buf, int32_t buf_bytes,
                                        int32_t *bytes, int32_t *entries);
VORNFF_API int32_t smp4fd_get_info_qnftag(smp4fd *h, smp4fd_qnftag_info *out);
VORNFF_API int32_t smp4fd_get_udta(smp4fd *h, uint8_t *buf, int32_t *length);
/* Tag steps of create (-1 for a bad handle, else 0): the tag set from the
 * kept 'udta' and 'meta' payloads; the ID3v2 tag of an 'ID32' payload of
 * `length` bytes, filling unset fields only (-2: not ID3v2.2-2.4, nothing
 * changed; cover records point into `payload`); the maker's boxes of an
 * 'smta' payload. */
VORNFF_API int32_t smp4fd_get_tags(smp4fd *h);
VORNFF_API int32_t smp4fd_parse_id3v2(smp4fd *h, const uint8_t *payload, int32_t length);
VORNFF_API int32_t smp4fd_get_qnftags(smp4fd *h, const uint8_t *bytes, int32_t length);

VORNFF_API smp4fds *smp4fds_open(smp4fd *h, int32_t track, int32_t *error);
VORNFF_API void smp4fds_close(smp4fds *s);
VORNFF_API int32_t smp4fds_get_frm(smp4fds *s, uint8_t *buf, int32_t buf_len, int32_t *length, int64_t *start,
                                   int64_t *end);
VORNFF_API int32_t smp4fds_seek(smp4fds *s, int64_t *target, int64_t *reached, int32_t mode);
VORNFF_API int32_t smp4fds_get_info_vid(smp4fds *s, smp4fd_info_vid *out);
VORNFF_API int32_t smp4fds_get_info_aud(smp4fds *s, smp4fd_info_aud *out);
VORNFF_API int32_t smp4fds_get_info_txt(smp4fds *s, smp4fd_info_txt *out);
VORNFF_API int32_t smp4fds_get_format(smp4fds *s, uint8_t *buf, int32_t *length);
VORNFF_API int32_t smp4fds_get_idx_table(smp4fds *s, smp4fd_idx_entry *buf, int32_t buf_bytes, int32_t *bytes,
                                         int32_t *entries);

/* Box walk. */

/* One box header as the walk read it. */
typedef struct smp4fd_box {
    uint32_t fourcc;   /* as its bytes lie in the file, read as a word */
    uint64_t size;     /* whole box */
    uint8_t ext[16];   /* extended type of 'uuid' */
    uint32_t version;  /* full boxes only */
    uint32_t flags;
    int64_t header;    /* header bytes */
    int64_t payload;   /* size - header */
    int64_t start;
    int64_t end;
} smp4fd_box;

/* Track record built by the walk. */
typedef struct smp4fd_sh smp4fd_sh;

/* A box handler: 0 goes on, non-zero ends the walk. */
typedef int32_t (*smp4fd_box_handler)(const scmn_mfal *table, void *file, smp4fd_box *box, smp4fd *h);

/* One grammar row; the table is sorted by FourCC word. */
typedef struct smp4fd_grammar_entry {
    uint32_t fourcc;
    uint8_t full; /* read version and flags before the handler */
    uint8_t skip; /* move to the box end after the handler */
    smp4fd_box_handler handler; /* NULL for a pure container */
} smp4fd_grammar_entry;

/* The grammar (smp4fd_handlers_cnt rows) and the box walk over a file:
 * 1 accepted, -3 ended inside the movie box, other values refused. */
VORNFF_API extern const smp4fd_grammar_entry smp4fd_handlers[];
VORNFF_API extern const int32_t smp4fd_handlers_cnt;
VORNFF_API int32_t smp4fd_parse(const smp4fd_grammar_entry *grammar, int32_t rows, const uint32_t *containers,
                                int32_t container_count, const scmn_mfal *table, void *file, smp4fd *h);

/* Track record steps of the walk: 0 or -1. Commit appends an acceptable
 * record and frees the record either way. */
VORNFF_API int32_t smp4fd_sh_can_append(smp4fd *h, uint32_t kind);
VORNFF_API int32_t smp4fd_sh_valid(smp4fd *h, smp4fd_sh *record);
VORNFF_API int32_t smp4fd_sh_append(smp4fd *h, smp4fd_sh *record);
VORNFF_API int32_t smp4fd_sh_commit(smp4fd *h, smp4fd_sh *record);
VORNFF_API int32_t smp4fd_sh_deinit(smp4fd_sh *record);

/* Utilities. */

/* Read buffer: a payload or a block of table entries read at once,
 * handed out byte by byte or bit by bit. Up to 512 bytes use the inline
 * store. */
typedef struct smp4fd_rdbuf {
    int32_t bit;     /* bit offset in the current byte, 0-7 */
    uint8_t *block;  /* heap block, or the inline store */
    uint8_t *cur;
    uint8_t *end;
    uint8_t store[512];
    int32_t capacity;
} smp4fd_rdbuf;

VORNFF_API int32_t smp4fd_rdbuf_init(smp4fd_rdbuf *b, int32_t size, const scmn_mfal *table, void *file,
                                     int32_t clear_first);
VORNFF_API int32_t smp4fd_rdbuf_meminit(smp4fd_rdbuf *b, int32_t size, const void *src);
VORNFF_API void smp4fd_rdbuf_deinit(smp4fd_rdbuf *b);
VORNFF_API int32_t smp4fd_rdbuf_eob(const smp4fd_rdbuf *b);
VORNFF_API int32_t smp4fd_rdbuf_read(smp4fd_rdbuf *b, void *dst, uint32_t n);
VORNFF_API int32_t smp4fd_rdbuf_byte(smp4fd_rdbuf *b, uint8_t *out);
VORNFF_API int32_t smp4fd_rdbuf_int16(smp4fd_rdbuf *b, uint16_t *out);
VORNFF_API int32_t smp4fd_rdbuf_int24(smp4fd_rdbuf *b, uint32_t *out);
VORNFF_API int32_t smp4fd_rdbuf_int32(smp4fd_rdbuf *b, uint32_t *out);
VORNFF_API int32_t smp4fd_rdbuf_bits(smp4fd_rdbuf *b, int32_t n, uint32_t *out);

/* Container stack: container end positions. */
typedef struct smp4fd_cstack_node {
    struct smp4fd_cstack_node *next;
    int64_t end;
} smp4fd_cstack_node;
typedef struct smp4fd_cstack {
    smp4fd_cstack_node *top;
} smp4fd_cstack;

VORNFF_API void smp4fd_cstack_init(smp4fd_cstack *s);
VORNFF_API int32_t smp4fd_cstack_push(smp4fd_cstack *s, const smp4fd_cstack_node *node);
VORNFF_API smp4fd_cstack_node *smp4fd_cstack_top(smp4fd_cstack *s);
VORNFF_API void smp4fd_cstack_pop(smp4fd_cstack *s);
VORNFF_API void smp4fd_cstack_deinit(smp4fd_cstack *s);
/* Pops every container that ends at or before the file position: 0, or -1
 * when the position cannot be had. */
VORNFF_API int32_t smp4fd_parse_containr_end(const scmn_mfal *table, void *file, smp4fd_cstack *s);

/* Byte order (big-endian file values to host order, in place). */
VORNFF_API void smp4f_conv_u16(uint16_t *v);
VORNFF_API void smp4f_conv_u32(uint32_t *v);
VORNFF_API void smp4f_conv_u64(uint64_t *v);
VORNFF_API void smp4f_conv_buf_u16(uint16_t *a, int32_t count);
VORNFF_API void smp4f_conv_buf_u32(uint32_t *a, int32_t count);
VORNFF_API void smp4f_conv_buf_u64(uint64_t *a, int32_t count);
VORNFF_API void smp4f_conv_u32_with_i(uint32_t *v, int32_t n);
VORNFF_API void smp4f_conv_reverse(uint8_t *bytes, int32_t n);
VORNFF_API void smp4f_conv_int(uint8_t *bytes, int32_t n);
/* value * 10,000,000 / time scale; a scale of 0 multiplies only. */
VORNFF_API uint64_t smp4f_conv_time(uint64_t value, uint64_t time_scale);
VORNFF_API void smp4f_conv_date(uint32_t seconds_since_1904, char out[32]);
VORNFF_API void *smp4f_bsearch(const void *base, size_t count, size_t size, const void *key,
                               int (*compare)(const void *key, const void *entry, void *user), void *user);

/* The boxes that open a container of the box walk, and a FourCC lookup in
 * such a list: the index, or -1 (also for a count below 1). */
VORNFF_API extern const uint32_t smp4fd_handlers_containr_fcc[];
VORNFF_API extern const int32_t smp4fd_handlers_containr_fcc_cnt;
VORNFF_API int32_t smp4fd_search_fcc(uint32_t fourcc, const uint32_t *list, int32_t count);

/* Compares a FourCC word at key with a grammar row's leading FourCC word:
 * their signed 32-bit difference. */
VORNFF_API int32_t grammar_compare(const void *key, const void *row);

/* Chunked element list: fixed-size elements kept in 4096-byte blocks, with
 * an optional index of each block's first key. */
#define SMP4F_MBLK_BLOCK_BYTES 4096
#define SMP4F_MBLK_BLOCK_DATA 4084
typedef struct smp4f_mblk_block {
    struct smp4f_mblk_block *next;
    struct smp4f_mblk_block *prev;
    int32_t count;
    /* elements follow */
} smp4f_mblk_block;
typedef struct smp4f_mblk_key {
    smp4f_mblk_block *block;
    int64_t key;
} smp4f_mblk_key;
typedef struct smp4f_mblk {
    int32_t block_count;
    int32_t elem_count;
    int32_t elem_size;
    smp4f_mblk_block *first;
    smp4f_mblk_block *last;
    smp4f_mblk_key *index; /* one per block, or NULL */
} smp4f_mblk;
typedef struct smp4f_mblk_iter {
    smp4f_mblk_block *block;
    int32_t index;
    void *elem;
} smp4f_mblk_iter;

VORNFF_API void smp4f_mblk_ctor(smp4f_mblk *l, int32_t elem_size);
VORNFF_API int32_t smp4f_mblk_elem_add(smp4f_mblk *l, const void *elem);
VORNFF_API int32_t smp4f_mblk_upd_meta(smp4f_mblk *l, int64_t (*key)(const void *elem));
VORNFF_API void *smp4f_mblk_elem_find(const smp4f_mblk *l, int64_t key,
                                      int32_t (*compare)(int64_t key, const void *elem));
VORNFF_API void *smp4f_mblk_elem_first(const smp4f_mblk *l, smp4f_mblk_iter *it);
VORNFF_API void *smp4f_mblk_elem_next(const smp4f_mblk *l, smp4f_mblk_iter *it);
VORNFF_API void *smp4f_mblk_elem_last(const smp4f_mblk *l, smp4f_mblk_iter *it);
VORNFF_API void *smp4f_mblk_elem_prev(const smp4f_mblk *l, smp4f_mblk_iter *it);
VORNFF_API int32_t smp4f_mblk_dump(const smp4f_mblk *l, int32_t (*writer)(void *user, const void *bytes, int32_t length),
                                   void *user);
VORNFF_API int64_t smp4f_mblk_datasize(const smp4f_mblk *l);
VORNFF_API void smp4f_mblk_dtor(smp4f_mblk *l);

VORNFF_END_DECLS

#endif
