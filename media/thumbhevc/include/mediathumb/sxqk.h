/* sxqk: utility layer of the thumbnail HEVC decoder (reference-counted
 * buffers, aligned memory, fills and copies, bit reader, MD5, atomics,
 * worker table, strings). C interface. */
#ifndef MEDIATHUMB_SXQK_H
#define MEDIATHUMB_SXQK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SXQK_API __attribute__((visibility("default")))
#else
#define SXQK_API
#endif

/* result codes shared with the decoder */
#define SXQK_OK 0
#define SXQK_ERR_OUT_OF_MEMORY (-102)
#define SXQK_ERR_UNSUPPORTED (-103)
#define SXQK_ERR_STATE (-104)
#define SXQK_ERR_ARGUMENT (-105)
#define SXQK_ERR_PICBUF (-203)
#define SXQK_ERR_BITB_DATA (-204)
#define SXQK_ERR_IMAGE_FORMAT (-211)

/* ------------------------------------------------------------------ */
/* worker table lent by a decoder's creator                            */

typedef struct sxqk_mtal sxqk_mtal;
typedef int (*sxqk_mtal_task)(void *arg);
struct sxqk_mtal {
    void *(*create)(sxqk_mtal *table, int index);   /* NULL: no worker */
    int (*run)(void *worker, sxqk_mtal_task task, void *arg);
    int (*wait)(void *worker, int *result);
    int (*destroy)(void *worker);
    int count;        /* threads the decoder may use, caller included */
    void *extra[8];   /* not read by the decoder */
};

/* ------------------------------------------------------------------ */
/* atomics and progress words                                          */

SXQK_API int sxqk_atomic_inc(volatile int32_t *p); /* returns new value */
SXQK_API int sxqk_atomic_dec(volatile int32_t *p);
SXQK_API void sxqk_sync_wake(volatile int32_t *p, int32_t value);
/* waits until *p == value; -1 after the bounded wait gives up */
SXQK_API int sxqk_sync_wait(volatile int32_t *p, int32_t value);

/* ------------------------------------------------------------------ */
/* reference-counted buffers                                           */

typedef void *(*sxqk_alloc_fn)(size_t size, uintptr_t *aux);
typedef void (*sxqk_free_fn)(void *addr, uintptr_t aux);

#define SXQK_REFCNT_HEADER(type) \
    volatile int32_t refcnt;     \
    int (*addref)(type *obj);    \
    int (*getref)(type *obj);    \
    int (*release)(type *obj)

#define SXQK_IMGB_MAX_PLANES 4

typedef struct sxqk_imgb sxqk_imgb;
struct sxqk_imgb {
    SXQK_REFCNT_HEADER(sxqk_imgb);
    int width, height;     /* picture size in samples */
    int crop_x, crop_y;    /* visible window offset inside the planes */
    int colour;            /* colour code */
    int stride[4];         /* bytes a row, padding included */
    int rows[4];           /* rows a plane, alignment and padding included */
    void *addr[4];         /* first sample of each plane */
    uintptr_t aux_addr[4]; /* allocator's second address of addr[] or 0 */
    uint8_t user[32];      /* caller block carried from the bit buffer */
    int aligned_width, aligned_height;
    sxqk_alloc_fn alloc_fn;
    sxqk_free_fn free_fn;
    void *base[4];         /* start of each plane's area; base[0] owns */
    uintptr_t aux_base[4];
    size_t total_size;     /* bytes of the allocation */
};

typedef struct sxqk_bitb sxqk_bitb;
struct sxqk_bitb {
    SXQK_REFCNT_HEADER(sxqk_bitb);
    void *addr;
    uintptr_t aux_addr;
    int size;     /* valid bytes */
    int status;
    int mtype;
    uint8_t user[32];
    sxqk_alloc_fn alloc_fn;
    sxqk_free_fn free_fn;
};

typedef struct sxqk_audb sxqk_audb;
struct sxqk_audb {
    SXQK_REFCNT_HEADER(sxqk_audb);
    int samples[8];
    int bytes[8];
    void *addr[8];
    uintptr_t aux_addr[8];
    int channels;
    int bits;
    int info;
    int interleaved;
    int layout;
    sxqk_alloc_fn alloc_fn;
    sxqk_free_fn free_fn;
};

typedef struct sxqk_mfal sxqk_mfal;
struct sxqk_mfal {
    SXQK_REFCNT_HEADER(sxqk_mfal);
    /* file-access table, all zero for the caller to fill */
    void *opaque;
    int (*open)(void *opaque, const char *path);
    int (*read)(void *opaque, void *buf, int size);
    int64_t (*seek)(void *opaque, int64_t off, int whence);
    int64_t (*tell)(void *opaque);
    int64_t (*size)(void *opaque);
    int (*close)(void *opaque);
};

typedef struct sxqk_vdata {
    int value;
    int length;
    uint8_t *data; /* length bytes and two zero bytes */
} sxqk_vdata;

/* per-plane alignment/padding words: horizontal << 16 | vertical */
#define SXQK_HV(h, v) (((uint32_t)(h) << 16) | ((uint32_t)(v) & 0xFFFFu))
#define SXQK_IMGB_OPT_ZERO_ALIGN 1u
#define SXQK_IMGB_OPT_ZERO_PAD 2u

SXQK_API sxqk_imgb *sxqk_imgb_create(int width, int height, int colour, unsigned options,
                                     const uint32_t *align, const uint32_t *pad,
                                     sxqk_alloc_fn alloc_fn, sxqk_free_fn free_fn, int *err);
SXQK_API int sxqk_imgb_rebirth(sxqk_imgb *img, int width, int height, int colour,
                               unsigned options, const uint32_t *align, const uint32_t *pad);
SXQK_API int sxqk_imgb_option(sxqk_imgb *img, unsigned flags, int planes, const int *w,
                              const int *h, const int *aw, const int *ah, const uint32_t *pad,
                              const uint32_t *units);
SXQK_API int sxqk_imgb_get_dimension(int colour, int *w, int *h, int *planes, uint32_t *units);
SXQK_API int sxqk_imgb_expand(sxqk_imgb *img, const uint32_t *pad);
SXQK_API void sxqk_imgb_expand_ver(const uint8_t *src_col, uint8_t *dst, int rows, int stride,
                                   int width);
SXQK_API void sxqk_imgb_expand_ver_16(const uint16_t *src_col, uint16_t *dst, int rows,
                                      int stride, int width);
SXQK_API void sxqk_imgb_expand_hor(const uint8_t *src_row, uint8_t *dst, int len, int rows);

SXQK_API sxqk_bitb *sxqk_bitb_create(int capacity, int mtype, int unused, sxqk_alloc_fn alloc_fn,
                                     sxqk_free_fn free_fn, int *err);
SXQK_API sxqk_audb *sxqk_audb_create(int samples, int channels, int bits, int info, int layout,
                                     int unused, sxqk_alloc_fn alloc_fn, sxqk_free_fn free_fn,
                                     int *err);
SXQK_API sxqk_mfal *sxqk_mfal_create(int unused, int *err);

SXQK_API void *sxqk_malloc_align32(size_t size);
SXQK_API void sxqk_mfree_align32(void *p);
SXQK_API void *sxqk_malloc_fast_align32(size_t size);
SXQK_API void sxqk_mfree_fast_align32(void *p);

SXQK_API int sxqk_vdata_set(sxqk_vdata *v, const void *src, int length, int value);
SXQK_API int sxqk_vdata_cpy(sxqk_vdata *dst, const sxqk_vdata *src);
SXQK_API void sxqk_vdata_free(sxqk_vdata *v);

SXQK_API int sxqk_ceil_log2(int x);
SXQK_API int sxqk_floor_log2(int x);

/* fills and copies (destination first); any size is safe */
SXQK_API void sxqk_mset_x64a(void *dst, int value, size_t size);
SXQK_API void sxqk_mset_x64(void *dst, int value, size_t size);
SXQK_API void sxqk_mset_x128(void *dst, uint32_t pattern, size_t size);
SXQK_API void sxqk_mset_x32(void *dst, uint32_t pattern, size_t size);
SXQK_API void sxqk_mset_x32ax4(void *dst, uint32_t pattern, size_t size);
SXQK_API void sxqk_mclr_x64(void *dst, size_t words);
SXQK_API void sxqk_mset16(uint16_t *dst, uint16_t value, size_t count);
SXQK_API void sxqk_mcpy_pic(void *dst, const void *src, int dst_stride, int src_stride, int width,
                            int rows);
SXQK_API void sxqk_mcpy_pic_16(uint16_t *dst, const uint16_t *src, int dst_stride,
                               int src_stride, int width, int rows);
SXQK_API void sxqk_mcpy_blk(void *dst, const void *src, int dst_stride, int src_stride,
                            int width, int rows);
SXQK_API void sxqk_mcpy_blk_16(uint16_t *dst, const uint16_t *src, int dst_stride,
                               int src_stride, int width, int rows);

/* ------------------------------------------------------------------ */
/* MSB-first bit reader                                                */

typedef struct sxqk_bsr sxqk_bsr;
typedef int (*sxqk_bsr_refill)(sxqk_bsr *bs, int nbytes);
struct sxqk_bsr {
    uint32_t code;  /* next unread bit is bit 31 */
    int leftbits;   /* valid bits in code */
    const uint8_t *cur;
    const uint8_t *end; /* last byte that may be loaded */
    const uint8_t *beg;
    int size;
    sxqk_bsr_refill refill;
};

SXQK_API sxqk_bsr *sxqk_bsr_init(sxqk_bsr *bs, const uint8_t *data, int size, sxqk_bsr_refill fn);
SXQK_API int sxqk_bsr_flush(sxqk_bsr *bs, int nbytes);
SXQK_API uint32_t sxqk_bsr_peek(sxqk_bsr *bs, int n);
SXQK_API void sxqk_bsr_skip(sxqk_bsr *bs, int n);
SXQK_API uint32_t sxqk_bsr_skip_peek(sxqk_bsr *bs, int n, int m);
SXQK_API uint32_t sxqk_bsr_read(sxqk_bsr *bs, int n);
SXQK_API int sxqk_bsr_read1(sxqk_bsr *bs);
SXQK_API void sxqk_bsr_skip_align8(sxqk_bsr *bs);
SXQK_API uint32_t sxqk_bsr_read_align8(sxqk_bsr *bs, int *nbits);
SXQK_API int sxqk_bsr_read_ue(sxqk_bsr *bs);
SXQK_API int sxqk_bsr_read_se(sxqk_bsr *bs);
SXQK_API int sxqk_bsr_read_te(sxqk_bsr *bs, int range);
SXQK_API int sxqk_bsr_read_un(sxqk_bsr *bs, int unused);
SXQK_API int sxqk_bsr_read_tu(sxqk_bsr *bs, int max, int unused);
SXQK_API int sxqk_bsr_clz_in_code(uint32_t code);

/* ------------------------------------------------------------------ */
/* MD5 (RFC 1321)                                                      */

typedef struct sxqk_md5_ctx {
    uint32_t state[4];
    uint8_t block[64];
    uint32_t count[2]; /* message bits, low word first */
} sxqk_md5_ctx;

SXQK_API void sxqk_md5_init(sxqk_md5_ctx *c);
SXQK_API void sxqk_md5_update(sxqk_md5_ctx *c, const void *data, size_t len);
SXQK_API void sxqk_md5_update_16(sxqk_md5_ctx *c, const uint16_t *samples, size_t count);
SXQK_API void sxqk_md5_finish(sxqk_md5_ctx *c, uint8_t out[16]);
SXQK_API int sxqk_md5_imgb(const sxqk_imgb *img, uint8_t out[16]);

/* ------------------------------------------------------------------ */
/* strings and system queries                                          */

/* version text; written into the caller's buffer (reentrant) */
SXQK_API const char *sxqk_version(char *buf, size_t size);
SXQK_API int sxqk_get_temp_path(char *dst, size_t size);
SXQK_API int sxqk_get_mac_addr(int index, uint8_t dst[4]);
/* test hook: sysfs root prefixed to the MAC address path ("" = none) */
SXQK_API void sxqk_set_sysfs_root(const char *root);
SXQK_API char *sxqk_str_move_to_validw(const char *s);
SXQK_API char *sxqk_str_move_to_eow(const char *s);
SXQK_API char *sxqk_str_move_to_nextw(const char *s);
SXQK_API char *sxqk_str_move_to_nextl(const char *s);
SXQK_API int sxqk_str_parse_by_ctok(const char *s, char tok, int *length, char **rest);
SXQK_API int sxqk_str_parse_by_stok(const char *s, const char *tok, int *length, char **rest);
SXQK_API int sxqk_str_parse_one_line(const char *s, int *length, char **next);
SXQK_API int sxqk_str_parse_uri(const char *s, char *scheme, size_t scheme_size, char *host,
                                size_t host_size, char *port, size_t port_size, char *path,
                                size_t path_size, char **rest);
SXQK_API int sxqk_str_get_one_az09(void);
SXQK_API int sxqk_str_conv_a2uri(const char *s, char *dst, size_t size);
SXQK_API int sxqk_str_conv_uri2a(const char *s, char *dst, size_t size);

#ifdef __cplusplus
}
#endif
#endif
