/* FLV parser of the thumbnail engine: file level (sflvd_) finds at most one
 * audio and one video stream, reads onMetaData and the codec headers;
 * stream level (sflvds_) returns frames with times in 100 ns units and
 * seeks. All reads go through the caller's scmn_mfal.
 *
 * Results: 0 success, 1 end of stream; -1 bad handle/argument or short
 * read, -2 not a video stream / no index, -3 bad data, -4 buffer too
 * small, -5 no memory, -6 the file cannot be read or positioned. */
#ifndef MEDIATHUMB_SFLVD_H
#define MEDIATHUMB_SFLVD_H

#include <stddef.h>
#include <stdint.h>

#include <vornscmn/scmn_mfal.h>
#include <vornff/vornff.h>

#define SFLVD_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define SFLVD_TAG 0x464C5646u  /* "FLVF" */
#define SFLVDS_TAG 0x464C5653u /* "FLVS" */

#define SFLVD_KIND_AUDIO 8
#define SFLVD_KIND_VIDEO 9
#define SFLVD_KIND_SCRIPT 18
#define SFLVD_MAX_REGIONS 16

typedef struct sflvd_tag {
    uint8_t type;
    uint32_t size;
    int64_t time;
    uint32_t stream_id;
    int64_t position;
    int32_t key;
    int32_t found;
} sflvd_tag;

/* The first nine words of a stream record, read as video or audio. */
typedef struct sflvd_info_vid {
    int32_t index;
    uint32_t fourcc;
    int32_t max_frame_bytes;
    int32_t width;
    int32_t height;
    int32_t frame_count;
    int32_t one;
    int32_t bytes_per_second;
    int32_t frame_rate;
} sflvd_info_vid;

typedef struct sflvd_info_aud {
    int32_t index;
    uint32_t fourcc;
    int32_t max_frame_bytes;
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    int32_t one;
    int32_t bytes_per_second;
    int32_t bit_rate;
} sflvd_info_aud;

typedef struct sflvd_sh {
    int32_t index;
    uint32_t fourcc;
    int32_t max_frame_bytes;
    int32_t width_or_rate;
    int32_t height_or_bits;
    int32_t frames_or_channels;
    int32_t one;
    int32_t bytes_per_second;
    int32_t rate_or_bit_rate;
    uint32_t fourcc_copy;
    uint8_t kind;
    int64_t duration;
    uint8_t *config;
    int32_t config_size;
    int64_t first_frame_pos;
    int64_t data_start;
    int64_t data_length;
    int64_t end_pos;
    int32_t nal_length_size;
} sflvd_sh;

typedef struct sflvd_region {
    int32_t kind; /* 0 media data */
    int32_t reserved;
    int64_t offset;
    int64_t length;
} sflvd_region;

typedef struct sflvd_info {
    int32_t stream_count;
    int32_t audio_count;
    int32_t video_count;
    int32_t kind[2];
    uint32_t fourcc[2];
    int32_t reserved;
    int64_t duration;
    int32_t seekable;
    int32_t region_count;
    sflvd_region region[SFLVD_MAX_REGIONS];
} sflvd_info;

typedef struct sflvd_metadata {
    int32_t has_keyframes;
    int32_t has_video;
    int32_t has_metadata;
    int32_t has_cue_points;
    int32_t can_seek_to_end;
    double duration;
    double lasttimestamp;
    double lastkeyframetimestamp;
    double filesize;
    double datasize;
    double videocodecid;
    double width;
    double height;
    double framerate;
    double videodatarate;
    double videosize;
    double audiocodecid;
    double audiosize;
    double audiodatarate;
    double audiodelay;
    int32_t filepositions_count;
    double *filepositions;
    int32_t times_count;
    double *times;
    int32_t keyframe_count;
    /* the string properties that are tags (title, artist, album, genre,
     * date, composer, album_artist as UTF-8 texts; track as "n" or
     * "n/m"); texts owned by the record */
    scmn_tags tags;
    int32_t has_tags;
} sflvd_metadata;

/* Reader over a block read from the file in one piece. */
typedef struct sflvd_rdbuf {
    int32_t bit_offset;
    uint8_t *start;
    uint8_t *cur;
    uint8_t *end;
    int32_t size;
} sflvd_rdbuf;

/* Bit reader and writer of the codec header readers. */
typedef struct sflvd_bs {
    uint8_t *cur;
    int32_t bit;
    uint8_t *last;
    uint8_t *origin;
    uint8_t *start;
    int32_t size;
    int32_t consumed;
    int32_t written;
} sflvd_bs;

/* Chunked element list: 4096-byte blocks, a block table once built. */
typedef struct sflvd_mblk_block sflvd_mblk_block;
typedef struct sflvd_mblk_entry {
    sflvd_mblk_block *block;
    int32_t reserved;
    int64_t key;
} sflvd_mblk_entry;
typedef struct sflvd_mblk {
    int32_t block_count;
    int32_t elem_count;
    int32_t elem_size;
    sflvd_mblk_block *first;
    sflvd_mblk_block *last;
    sflvd_mblk_entry *table;
} sflvd_mblk;
typedef struct sflvd_mblk_iter {
    sflvd_mblk_block *block;
    int32_t index;
} sflvd_mblk_iter;

/* One key-frame index element. */
typedef struct sflvd_kfe {
    int64_t time;
    int64_t position;
} sflvd_kfe;

typedef struct sflvd sflvd;
typedef struct sflvds sflvds;

/* File level. */
SFLVD_API sflvd *sflvd_create(const scmn_mfal *files, const int64_t *duration_hint, sflvd_info *info, int32_t *err);
SFLVD_API void sflvd_delete(sflvd *h);
/* The onMetaData string properties that are tags, or NULL when there are
 * none; valid until delete. */
SFLVD_API scmn_tags *sflvd_get_tags(sflvd *h);
SFLVD_API int32_t sflvd_get_info(sflvd *h, sflvd_info *out);
SFLVD_API int32_t sflvd_get_info_vid(sflvd *h, int32_t index, sflvd_info_vid *out);
SFLVD_API int32_t sflvd_get_info_aud(sflvd *h, int32_t index, sflvd_info_aud *out);
SFLVD_API int32_t sflvd_get_format(sflvd *h, int32_t index, void *dst, int32_t *size);
SFLVD_API int32_t sflvd_get_idx_table(sflvd *h, int32_t index, void *out, uint32_t out_bytes, int32_t *bytes_needed,
                                      int32_t *entries);
SFLVD_API int32_t sflvd_tag_read(const scmn_mfal *table, void *file, sflvd_tag *out);
SFLVD_API int32_t sflvd_tag_next(const scmn_mfal *table, void *file, const int64_t *start, int32_t kind,
                                 int32_t max_tags, const int64_t *end, sflvd_tag *out);
SFLVD_API int64_t sflv_conv_time(int64_t value, int64_t time_scale);
/* Byte order helpers: reverse n bytes in place (one big-endian field of
 * 2, 3, 4 or 8 bytes); each element of an array. */
SFLVD_API void sflv_conv_reverse(void *buffer, int32_t n);
SFLVD_API void sflv_conv(void *buffer, int32_t n);
SFLVD_API void sflv_conv_u16(void *buffer);
SFLVD_API void sflv_conv_u24(void *buffer);
SFLVD_API void sflv_conv_u32(void *buffer);
SFLVD_API void sflv_conv_u64(void *buffer);
SFLVD_API void sflv_conv_buf_u16(void *buffer, int32_t count);
SFLVD_API void sflv_conv_buf_u32(void *buffer, int32_t count);
SFLVD_API void sflv_conv_buf_u64(void *buffer, int32_t count);
/* Allocation statistics (nested init/deinit pairs; deinit of the outer
 * pair frees what is still recorded). */
SFLVD_API void sflv_memstat_init(void);
SFLVD_API void sflv_memstat_deinit(void);
SFLVD_API void *sflv_malloc_ext(size_t size, uint32_t a, uint32_t b, uint32_t c);
SFLVD_API void sflv_mfree_ext(void *p);

/* Stream level. */
SFLVD_API sflvds *sflvds_open(sflvd *h, int32_t index, int32_t *err);
SFLVD_API void sflvds_close(sflvds *s);
SFLVD_API int32_t sflvds_get_info_vid(sflvds *s, sflvd_info_vid *out);
SFLVD_API int32_t sflvds_get_info_aud(sflvds *s, sflvd_info_aud *out);
SFLVD_API int32_t sflvds_get_format(sflvds *s, void *dst, int32_t *size);
SFLVD_API int32_t sflvds_get_frm(sflvds *s, void *buffer, int32_t buffer_size, int32_t *length, int64_t *time,
                                 int64_t *end_time);
SFLVD_API int32_t sflvds_seek(sflvds *s, const int64_t *time, int64_t *time_out, uint32_t mode);
SFLVD_API int32_t sflvds_get_idx_table(sflvds *s, void *out, uint32_t out_bytes, int32_t *bytes_needed,
                                       int32_t *entries);

/* Script metadata. */
SFLVD_API int32_t sflvd_metadata_init(const scmn_mfal *table, void *file, const int64_t *position,
                                      sflvd_metadata *record, int64_t *next_position);
SFLVD_API void sflvd_metadata_deinit(sflvd_metadata *record);
/* The onMetaData body alone (for callers holding it in memory). */
SFLVD_API int32_t sflvd_metadata_parse(const uint8_t *body, int32_t size, sflvd_metadata *record);

/* Memory reader. */
SFLVD_API int32_t sflvd_rdbuf_init(sflvd_rdbuf *r, uint8_t *block, int32_t size, const scmn_mfal *table, void *file,
                                   int32_t clear);
SFLVD_API void sflvd_rdbuf_attach(sflvd_rdbuf *r, uint8_t *block, int32_t size);
SFLVD_API void sflvd_rdbuf_deinit(sflvd_rdbuf *r);
SFLVD_API int32_t sflvd_rdbuf_eob(const sflvd_rdbuf *r);
SFLVD_API int32_t sflvd_rdbuf_read(sflvd_rdbuf *r, void *dst, int32_t n);
SFLVD_API int32_t sflvd_rdbuf_byte(sflvd_rdbuf *r, uint8_t *dst);
SFLVD_API int32_t sflvd_rdbuf_int16(sflvd_rdbuf *r, uint32_t *dst);
SFLVD_API int32_t sflvd_rdbuf_int24(sflvd_rdbuf *r, uint32_t *dst);
SFLVD_API int32_t sflvd_rdbuf_int32(sflvd_rdbuf *r, uint32_t *dst);
SFLVD_API int32_t sflvd_rdbuf_bits(sflvd_rdbuf *r, int32_t n, uint32_t *dst);
SFLVD_API int32_t sflvd_rdbuf_rewind(sflvd_rdbuf *r, int32_t n);
SFLVD_API int32_t sflvd_rdbuf_ecma_str(sflvd_rdbuf *r, char *dst, int32_t *length, int32_t maximum);
SFLVD_API uint8_t *sflvd_rdbuf_cur(const sflvd_rdbuf *r);
SFLVD_API int32_t sflvd_rdbuf_remained(const sflvd_rdbuf *r);

/* Codec headers. */
SFLVD_API int32_t sflvd_sh_init(sflvd_sh *record, const scmn_mfal *table, void *file, sflvd *h, int32_t index,
                                uint32_t *fourcc_out);
SFLVD_API void sflvd_sh_upd(sflvd_sh *record, int32_t value);
SFLVD_API int32_t sflvd_h263_read(sflvd_rdbuf *r, int32_t header[8]);
/* The AVCDecoderConfigurationRecord at r into start-code form. dst of
 * dst_size bytes, or NULL to measure; -1 on bad data or when dst is too
 * small. */
SFLVD_API int32_t sflvd_avc_dec_cfg(sflvd_sh *record, sflvd_rdbuf *r, void *dst, int32_t dst_size,
                                    int32_t *converted, int32_t *after_five, int32_t *bytes_read);
/* Picture size from an SPS NAL unit (header byte first). */
SFLVD_API int32_t sflvd_sps_size(const uint8_t *nal, int32_t size, int32_t *width, int32_t *height);

SFLVD_API void sflvd_bs_init(sflvd_bs *bs, uint8_t *buffer, int32_t size, int32_t writer);
SFLVD_API void sflvd_bs_skip(sflvd_bs *bs, int32_t n);
SFLVD_API int32_t sflvd_bs_read1(sflvd_bs *bs);
SFLVD_API void sflvd_bs_read1_skip(sflvd_bs *bs);
SFLVD_API int64_t sflvd_bs_peek(sflvd_bs *bs, int32_t n);
SFLVD_API int64_t sflvd_bs_read(sflvd_bs *bs, int32_t n);
SFLVD_API int64_t sflvd_bs_peek_max(sflvd_bs *bs, int32_t n, int32_t *n_out);
SFLVD_API int32_t sflvd_bs_clz_in_code(uint32_t value);
SFLVD_API int32_t sflvd_bs_peek_clz(sflvd_bs *bs);
SFLVD_API int64_t sflvd_bs_read_ue(sflvd_bs *bs);
SFLVD_API int64_t sflvd_bs_read_se(sflvd_bs *bs, int32_t *ok);
SFLVD_API int64_t sflvd_bs_read_te(sflvd_bs *bs, int32_t range);
SFLVD_API int32_t sflvd_bs_is_more_rbsp_data(sflvd_bs *bs);
SFLVD_API int32_t sflvd_bs_annexb_to_ebsp(sflvd_bs *bs);
SFLVD_API void sflvd_bs_ebsp_to_rbsp(sflvd_bs *bs);
SFLVD_API int32_t sflvd_bs_read_rbsp_trailing_bits(sflvd_bs *bs);
SFLVD_API int32_t sflvd_bs_write(sflvd_bs *bs, uint32_t value, int32_t n);
SFLVD_API int32_t sflvd_bs_write1(sflvd_bs *bs, int32_t bit);
SFLVD_API int32_t sflvd_bs_bytes_written(const sflvd_bs *bs);
SFLVD_API int32_t sflvd_bs_bits_written(const sflvd_bs *bs);

/* Tag walker of the seeks: run step until check answers (0 go on, 1 stop
 * without a result, 2 found), then finish, which leaves the file at the
 * chosen tag and sets result. The start tag's key flag is the caller's. */
typedef struct sflvd_crawl sflvd_crawl;
struct sflvd_crawl {
    const scmn_mfal *table;
    void *file;
    int32_t kind;
    sflvd_tag cur;
    uint32_t prev_size;
    int32_t state; /* 1 once a data bound was reached */
    int32_t captured;
    sflvd_tag cap;
    int32_t (*step)(sflvd_crawl *c);
    int32_t (*check)(sflvd_crawl *c);
    int32_t (*finish)(sflvd_crawl *c);
    void (*capture)(sflvd_crawl *c);
    int64_t data_start;
    int64_t data_end;
    int64_t target;
    int64_t result;
};
SFLVD_API int32_t sflvd_crawl_init_seek(sflvd_crawl *c, const sflvd_tag *start, const int64_t *target, sflvds *s,
                                        uint32_t mode);
SFLVD_API int32_t sflvd_crawl_init_reverse(sflvd_crawl *c, const sflvd_tag *start, const int64_t *target, sflvds *s);
SFLVD_API int32_t sflvd_crawl_init_keyfrm(sflvd_crawl *c, const sflvd_tag *start, sflvds *s, int32_t direction);
SFLVD_API int32_t sflvd_crawl_init_find_duration(sflvd_crawl *c, const scmn_mfal *table, void *file,
                                                 const sflvd_tag *start, const int64_t *data_start,
                                                 const int64_t *data_end);

/* Element list of the key-frame index. */
SFLVD_API int32_t sflvd_mblk_ctor(sflvd_mblk *l, int32_t elem_size);
SFLVD_API int32_t sflvd_mblk_elem_add(sflvd_mblk *l, const void *elem);
SFLVD_API int32_t sflvd_mblk_upd_meta(sflvd_mblk *l, int64_t (*key)(const void *elem));
SFLVD_API void sflvd_mblk_dtor(sflvd_mblk *l);
SFLVD_API void *sflvd_mblk_elem_first(sflvd_mblk *l, sflvd_mblk_iter *it);
SFLVD_API void *sflvd_mblk_elem_next(sflvd_mblk *l, sflvd_mblk_iter *it);
SFLVD_API void *sflvd_mblk_elem_nth(sflvd_mblk *l, int32_t n);
SFLVD_API int32_t sflvd_mblk_elem_cnt(const sflvd_mblk *l);
SFLVD_API void *sflvd_mblk_data(sflvd_mblk_block *b);
SFLVD_API void *sflvd_mblk_data_end(const sflvd_mblk *l, sflvd_mblk_block *b, int32_t n);
/* Binary search by key: the block table (when built), then the block.
 * compare(key, element) answers above 0 to search right, below 0 left. */
SFLVD_API void *sflvd_mblk_elem_find(sflvd_mblk *l, const void *key,
                                     int32_t (*compare)(const void *key, const void *elem, void *ctx));
SFLVD_API void *sflvd_bsearch(const void *array, int32_t count, int32_t elem_size, const void *key,
                              int32_t (*compare)(const void *key, const void *elem, void *ctx), void *ctx);

#ifdef __cplusplus
}
#endif

#endif
