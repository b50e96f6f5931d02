// Calls of the thumbnail HEVC decoder that the HEVC wrapper makes. The
// decoder itself joins the library later; until then the symbols are
// weak, and a wrapper created without them reports -2000.
#ifndef MEDIATHUMB_ARAC_H
#define MEDIATHUMB_ARAC_H

#include <cstdint>

extern "C" {

// Reference-count header of the decoder's records.
typedef struct sxqk_rc {
    int32_t count;
    int32_t (*addref)(void *obj);
    int32_t (*getref)(void *obj);
    int32_t (*release)(void *obj);
} sxqk_rc;

typedef struct sxqk_bitb {
    sxqk_rc rc;
    uint8_t *addr;
    int32_t buf_size;
    int64_t data_size;
    int32_t mt;
} sxqk_bitb;

typedef struct sxqk_imgb {
    sxqk_rc rc;
    int32_t width[4];
    int32_t height[4];
    int32_t cs; // colour code; minus 10 gives the simgp_fmt code
    int32_t stride[4];
    uint8_t *plane[4];
} sxqk_imgb;

typedef struct sxqk_mtal sxqk_mtal;

typedef struct aracd_cdsc {
    int32_t kind;      // must be 1
    sxqk_mtal *workers; // NULL: single-threaded
} aracd_cdsc;

typedef struct aracd_stat {
    int32_t consumed;
    int32_t out_index; // -1 none, 0 or more: a picture can be pulled
} aracd_stat;

typedef struct aracd_ctx aracd_ctx;

#define ARACD_CFG_THUMBNAIL 20001
#define ARACD_CFG_PULL_NOW 2202

int32_t arac_init(void) __attribute__((weak));
void arac_deinit(void) __attribute__((weak));
aracd_ctx *aracd_create(const aracd_cdsc *desc, int32_t *err) __attribute__((weak));
int32_t aracd_config(aracd_ctx *d, int32_t id, int32_t *value, int32_t *size) __attribute__((weak));
int32_t aracd_decode(aracd_ctx *d, sxqk_bitb *in, aracd_stat *stat) __attribute__((weak));
int32_t aracd_pull(aracd_ctx *d, sxqk_imgb **out) __attribute__((weak));
void aracd_delete(aracd_ctx *d) __attribute__((weak));
}

#endif
