/* Host stand-in of the charging pictures' image decoder (libkoru).
 *
 * A picture arrives as two chunks, decoded one after the other on one
 * handle: the first is the header "ZPKH" followed by the width and the
 * height as u32 little-endian; the second is a PNG of exactly that size.
 * The decoder runs its row work on the workers of the caller's table:
 * korud_create makes the table's worker_count workers through create, each
 * clone hands every worker a band of rows through run and collects them
 * through wait, and korud_delete ends them through destroy. */
#ifndef KORU_KORU_H
#define KORU_KORU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KORU_API __attribute__((visibility("default")))

#define KORU_OK 0
#define KORU_ERR_ARGUMENT (-1)
#define KORU_ERR_HEADER (-2)
#define KORU_ERR_PICTURE (-3)
#define KORU_ERR_MEMORY (-4)
#define KORU_ERR_UNSUPPORTED (-5) /* no PNG reader in this build */
#define KORU_ERR_WORKER (-6)
#define KORU_ERR_STATE (-7)

#define KORUD_CONFIG_WIDTH 201
#define KORUD_CONFIG_HEIGHT 202
#define KORUD_COLOUR_RGBA8888 500
#define KORUD_MAX_WORKERS 16
/* Largest picture taken: sides and pixel count. */
#define KORUD_MAX_SIDE 16384
#define KORUD_MAX_PIXELS (1u << 26)

typedef int (*korud_work_fn)(void *argument);

/* The worker table as the decoder reads it (13 words on the target). */
typedef struct korud_mtal {
    void *(*create)(void *table, int index); /* table: the caller's own */
    int (*run)(void *worker, korud_work_fn function, void *argument);
    int (*wait)(void *worker, int *result);
    int (*destroy)(void *worker);
    int32_t worker_count;
    void *reserved[8];
} korud_mtal;

/* Create descriptor: magic 1 and the worker table. */
typedef struct {
    int32_t magic;
    void *mtal;
} korud_cdsc;

/* One chunk to decode. */
typedef struct {
    void *reserved[4];
    const void *addr;
    void *reserved_pointer;
    int32_t size;
    int32_t reserved_words[3];
} korud_bitb;

typedef struct {
    int32_t chunks_read;
    int32_t reserved[15];
} korud_stat;

/* Where korud_clone writes the picture: 32-bit pixels R, G, B, A. */
typedef struct {
    int32_t reserved0[4];
    int32_t width;
    int32_t height;
    int32_t reserved1[2];
    int32_t colour; /* KORUD_COLOUR_RGBA8888 */
    int32_t stride; /* bytes per row */
    int32_t reserved2[3];
    int32_t height_again;
    int32_t reserved3[3];
    void *pixels;
    int32_t reserved4[31];
} korud_image;

#if UINTPTR_MAX == 0xffffffffu
#ifdef __cplusplus
static_assert(sizeof(korud_mtal) == 52, "13 words");
static_assert(sizeof(korud_image) == 196, "49 words");
#else
_Static_assert(sizeof(korud_mtal) == 52, "13 words");
_Static_assert(sizeof(korud_image) == 196, "49 words");
#endif
#endif

typedef struct korud korud;

KORU_API int koru_init(void);
/* A decoder with its workers, or NULL (error out: a KORU_ERR code). */
KORU_API korud *korud_create(const korud_cdsc *desc, int *error);
/* Decodes the next chunk: first the header, then the picture. */
KORU_API int korud_decode(korud *handle, const korud_bitb *bitb, korud_stat *stat);
/* With *size 4: the width (201) or height (202) of the decoded picture. */
KORU_API int korud_config(korud *handle, int id, void *value, int *size);
KORU_API int korud_clone(korud *handle, const korud_image *image);
KORU_API void korud_delete(korud *handle);

#ifdef __cplusplus
}
#endif

#endif
