/* ASF (WMV/WMA) parser of the thumbnail engine: file level swmfd_,
 * stream level swmfds_. */
#ifndef MEDIATHUMB_SWMF_H
#define MEDIATHUMB_SWMF_H

#include <stdint.h>

#include <mediathumb/sthmb.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Models an opened ASF file as one handle that holds its stream records by value, together with
   the tags, DRM blobs and index table gathered from the header. swmfd_create parses the header and
   fills the handle, and the query calls then read from it without going back to the source. Stream
   records and the pointers given out in the info structures live inside the handle, so they end
   with swmfd_delete. Times and durations are in 100 ns units. */
#define SWMFD_TAG 0x574D4644u  /* "WMFD" */
#define SWMFDS_TAG 0x574D4653u /* "WMFS" */
/* Stream objects past this count are ignored by the header parser, not treated as an error. */
#define SWMF_MAX_STREAMS 32
#define SWMF_MAX_LANGS 32
#define SWMF_MAX_REGIONS 16

#define SWMF_KIND_OTHER 0
#define SWMF_KIND_AUDIO 1
#define SWMF_KIND_VIDEO 2
#define SWMF_KIND_COMMAND 3

/* Bits that add up when a file carries several DRM objects: 1 and 2 together read 3. */
#define SWMF_DRM_CONTENT_ENC 1u
#define SWMF_DRM_EXT_CONTENT_ENC 2u
#define SWMF_DRM_PSI 4u

/* A GUID as host integers; swmf_get_guid fills it from the 16 file bytes, whose first three fields
   are little-endian. */
typedef struct swmf_guid {
    uint32_t d1;
    uint16_t d2;
    uint16_t d3;
    uint8_t d4[8];
} swmf_guid;

/* These constants hold the GUIDs in file byte order, so header bytes compare with them directly. */
extern const uint8_t SWMF_GUID_HDR[16];
extern const uint8_t SWMF_GUID_DATA[16];
extern const uint8_t SWMF_GUID_SIMPLE_INDEX[16];
extern const uint8_t SWMF_GUID_FILE_PROP[16];
extern const uint8_t SWMF_GUID_STRM_PROP[16];
extern const uint8_t SWMF_GUID_HDR_EXTENSION[16];
extern const uint8_t SWMF_GUID_CODEC_LIST[16];
extern const uint8_t SWMF_GUID_CONTENT_DSC[16];
extern const uint8_t SWMF_GUID_EXTENDED_CONTENT_DSC[16];
extern const uint8_t SWMF_GUID_STRM_BITRATE_PROP[16];
extern const uint8_t SWMF_GUID_CONTENT_ENCRYPTION[16];
extern const uint8_t SWMF_GUID_EXTENDED_CONTENT_ENCRYPTION[16];
extern const uint8_t SWMF_GUID_PROTECTION_SYSTEM_IDENTIFIER[16];
extern const uint8_t SWMF_GUID_EXT_STRM_PROP[16];
extern const uint8_t SWMF_GUID_METADATA[16];
extern const uint8_t SWMF_GUID_METADATA_LIB[16];
extern const uint8_t SWMF_GUID_LANGUAGE_LIST[16];
extern const uint8_t SWMF_Payload_Extension_Encryption_SampleID[16];
extern const uint8_t SWMF_GUID_SYSTEM_ID_DRM[16];
extern const uint8_t SWMF_GUID_MEDIA_AUDIO[16];
extern const uint8_t SWMF_GUID_MEDIA_VIDEO[16];
extern const uint8_t SWMF_GUID_MEDIA_COMMAND[16];

typedef struct swmfd_idx_entry {
    /* Absolute file offset of the packet: first_packet + packet * max_packet. */
    int64_t pos;
    int64_t time;
    uint32_t packet;
    uint32_t reserved;
} swmfd_idx_entry;

typedef struct swmfd swmfd;

/* Stream record, also the stream handle. */
typedef struct swmfds {
    uint32_t tag;
    struct swmfds *self;
    swmfd *file;
    /* audio (WAVEFORMATEX) */
    uint16_t format_tag;
    uint16_t reserved0;
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    int32_t avg_bytes_per_sec;
    int32_t block_align;
    /* Three letters and a terminator; stays "und" when no language list entry matches. */
    char language[4];
    scmn_text name;
    /* video */
    uint32_t fourcc;
    int32_t width;
    int32_t height;
    int32_t bit_count;
    int32_t max_object_size;
    int32_t data_bitrate;
    /* Codec bytes behind the fixed format fields, owned by the record; null with config_len 0 when
       there are none. */
    uint8_t *config;
    int32_t config_len;
    int32_t index;
    int32_t open;
    int32_t kind;
    int32_t stream_number;
    /* In 100 ns; for audio without a stated value it is derived from block_align and
       avg_bytes_per_sec. */
    int64_t frame_duration;
    /* Filled for the file's last video stream; other streams keep null and a count of 0. */
    swmfd_idx_entry *idx;
    int32_t idx_count;
    int32_t idx_pos;
    /* Total size of the payload extension fields listed after the sample ID one. */
    int32_t ext_after_sid;
    int32_t lang_index;
    /* packet reading */
    int32_t gathered;
    uint8_t *pkt;
    uint8_t prop_flags;
    uint8_t multi;
    uint8_t len_type;
    uint8_t pl_type; /* payload length type */
    int32_t pkt_len;
    int32_t pad_len;
    uint32_t send_time;
    int32_t payload_count;
    int32_t cp_sub;
    int64_t cp_time;
    int64_t cp_delta;
    int32_t cp_len;
    int32_t cp_used;
    int32_t compressed;
    int32_t sid_len;
    uint8_t sid[8];
    int32_t payload_i;
    int32_t offset;
    int32_t pkt_loaded;
    int32_t resume;
    int32_t pkt_read;   /* bytes in the packet buffer */
    int32_t obj_size;   /* object size of the frame being gathered */
    void *fh;
    const scmn_mfal *table;
} swmfds;

typedef struct swmfd_region {
    int32_t kind;
    int32_t reserved;
    int64_t offset;
    int64_t length;
} swmfd_region;

typedef struct swmfd_drm {
    uint32_t flags;
    int32_t secret_len;
    uint8_t *secret;
    int32_t key_id_len;
    uint8_t *key_id;
    int32_t license_url_len;
    uint8_t *license_url;
    int32_t ext_len;
    uint8_t *ext;
    int32_t psi_len;
    uint8_t *psi;
} swmfd_drm;

typedef struct swmfd_info {
    int32_t stream_count;
    int32_t video_count;
    int32_t audio_count;
    int32_t kinds[SWMF_MAX_STREAMS];
    uint32_t codec_tags[SWMF_MAX_STREAMS];
    int32_t reserved;
    int64_t duration;
    int32_t seekable;
    /* Points into the handle, not a copy; null when the header gave no tags. */
    sthmb_tagset *tags;
    int32_t region_count;
    swmfd_region regions[SWMF_MAX_REGIONS];
    /* Can be set with flags 0: a stream marked encrypted is enough, even without a DRM object. */
    swmfd_drm *drm;
} swmfd_info;

typedef struct swmfd_info_vid {
    int32_t stream_index;
    uint32_t fourcc;
    int32_t max_object_size;
    int32_t width;
    int32_t height;
    int32_t frame_count;
    int32_t bit_count;
    int32_t index_usable;
    int32_t byte_rate;
    int32_t frame_rate;
} swmfd_info_vid;

typedef struct swmfd_info_aud {
    int32_t stream_index;
    int32_t format_tag;
    int32_t max_object_size;
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    int32_t avg_bytes_per_sec;
    int32_t block_align;
    int64_t duration;
    int32_t index_usable;
    char language[4];
    /* Shares its data pointer with the stream record, so the caller must not free it. */
    scmn_text name;
    int32_t reserved;
} swmfd_info_aud;

struct swmfd {
    uint32_t tag;
    /* Equals the handle's own address while it is live; a struct copied elsewhere fails the check. */
    swmfd *self;
    scmn_mfal table;
    int64_t fp_size;
    uint8_t file_id[16];
    int64_t file_size;
    int64_t creation;
    int64_t packets_count;
    int64_t play_duration;
    int64_t send_duration;
    int64_t preroll; /* 100 ns */
    uint32_t flags;
    uint32_t min_packet;
    uint32_t max_packet;
    uint32_t max_bitrate;
    int32_t lang_count;
    uint8_t *langs[SWMF_MAX_LANGS]; /* length byte, then UTF-16 */
    int32_t stream_count;
    int32_t video_count;
    int32_t audio_count;
    swmfds streams[SWMF_MAX_STREAMS];
    uint32_t total_packets;
    int32_t index_usable;
    /* -1 when the file has no video; the Simple Index is attached to this stream. */
    int32_t last_video;
    /* Start of the Data object plus 50: a 24-byte object header and 26 fixed bytes. */
    int64_t first_packet;
    int64_t data_end;
    sthmb_tagset tags;
    int32_t tags_present;
    swmfd_drm drm;
    int32_t drm_present;
    /* Packet number of the file's first index entry, kept because the table's own entry 0 is set
       to packet 0. */
    uint32_t idx_first_packet;
};

typedef struct swmfds_sample_info {
    int32_t piece_count;
    int32_t piece_sizes[256];
    int32_t sid_len;
    uint8_t sid[8];
    uint8_t reserved[12];
} swmfds_sample_info;

typedef struct swmfds_idx_item {
    uint32_t zero;
    uint32_t untouched;
    int64_t time;
} swmfds_idx_item;

STHMB_API void swmf_get_guid(swmf_guid *dst, const uint8_t *bytes);
/* Returns 1 when equal and 0 otherwise, the reverse of memcmp. */
STHMB_API int32_t swmf_cmp_guid(const uint8_t *a, const uint8_t *b);

/* err receives 0, -4 for a null table or a header that does not parse or has no streams, or -7
   when the handle cannot be allocated. */
STHMB_API swmfd *swmfd_create(const scmn_mfal *table, void *unused, swmfd_info *info, int32_t *err);
/* Adds to the handle's counts without resetting them, so it expects a fresh handle; swmfd_create
   already runs it. */
STHMB_API int32_t swmfd_parse_hdr(swmfd *h);
STHMB_API void swmfd_delete(swmfd *h);
/* size is written, not read as a capacity: call with dst null first, then pass a buffer of that
   many bytes. */
STHMB_API int32_t swmfd_get_format(swmfd *h, int32_t stream, void *dst, int32_t *size);
STHMB_API int32_t swmfd_get_info_vid(swmfd *h, int32_t stream, swmfd_info_vid *out);
STHMB_API int32_t swmfd_get_info_aud(swmfd *h, int32_t stream, swmfd_info_aud *out);
STHMB_API int32_t swmfd_index_search_timestamp(const swmfds *s, int64_t time);
STHMB_API int32_t swmfd_crawl_get_ts(swmfds *s, int64_t pos, int64_t *ts);
STHMB_API int32_t swmfd_seek_crawl(swmfds *s, const int64_t *time, int64_t *time_out);
STHMB_API int32_t swmfd_seek_crawl_next(swmfds *s, const int64_t *time, int64_t *time_out);
STHMB_API int32_t swmfd_get_idx_table(swmfd *h, int32_t stream, swmfds_idx_item *items, uint32_t bytes,
                                      int32_t *needed, int32_t *count);

STHMB_API int32_t swmfds_goto_keyfrm(swmfds *s, int64_t *time_out);
STHMB_API int32_t swmfds_scan_keyfrm(swmfds *s, int32_t *objects, int32_t *found);

STHMB_API swmfds *swmfds_open(swmfd *h, int32_t stream, int32_t *err);
STHMB_API void swmfds_close(swmfds *s);
STHMB_API int32_t swmfds_get_frm(swmfds *s, void *buf, int32_t buf_size, int32_t *len, int64_t *time, int64_t *end,
                                 swmfds_sample_info *report);
STHMB_API int32_t swmfds_seek(swmfds *s, const int64_t *time, int64_t *time_out, uint32_t mode);
STHMB_API int32_t swmfds_get_idx_table(swmfds *s, swmfds_idx_item *items, uint32_t bytes, int32_t *needed,
                                       int32_t *count);
STHMB_API int32_t swmfds_get_format(swmfds *s, void *dst, int32_t *size);
STHMB_API int32_t swmfds_get_info_vid(swmfds *s, swmfd_info_vid *out);
STHMB_API int32_t swmfds_get_info_aud(swmfds *s, swmfd_info_aud *out);

#ifdef __cplusplus
}
#endif

#endif
