/* Internal helpers every codec family of libaudcodec builds on. Include
 * as "frame/acodec_frame.h" (audcodec_obj has media/audio on its path).
 *
 * A family's entry points typically read:
 *   int  sfoo_init(void)   { return acodec_family_init(&sfoo_inited, sfoo_platform_init); }
 *   void sfoo_deinit(void) { acodec_family_deinit(&sfoo_inited, sfoo_platform_deinit); }
 *   create: acodec_family_ready() -> acodec_zalloc() -> copy create words
 *           -> platform init / ready hooks -> acodec_seal() last;
 *           on failure flush, free what was allocated, acodec_set_err().
 *   decode: int e = acodec_check_call(h, TAG, in); if (e) return e; ...
 *   delete: if (!acodec_tag_is(h, TAG)) return; flush; acodec_unseal(); free.
 */
#ifndef AUDCODEC_FRAME_ACODEC_FRAME_H
#define AUDCODEC_FRAME_ACODEC_FRAME_H

#include <stdint.h>

#include <audcodec/acodec.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*acodec_platform_init_fn)(int *err);
typedef void (*acodec_platform_deinit_fn)(void);

/* Sets *flag after platform_init (which may be NULL); 0, or the hook's
 * nonzero result with the flag left clear. Repeating it is harmless. */
int acodec_family_init(int32_t *flag, acodec_platform_init_fn platform_init);
/* Calls platform_deinit when the flag is set; the flag stays set. */
void acodec_family_deinit(const int32_t *flag, acodec_platform_deinit_fn platform_deinit);

/* n zeroed bytes aligned to 32 (scmn_malloc_align32), or NULL for n <= 0
 * or an exhausted heap. acodec_free(NULL) is ignored. */
void *acodec_zalloc(int n);
void acodec_free(void *p);

/* 1 when h is non-NULL and its first word is tag. */
int acodec_tag_is(const void *h, uint32_t tag);
/* Writes the self pointer, then the tag into the first word. */
void acodec_seal(void *h, uint32_t tag, void **self_slot);
/* Clears tag and self pointer (before the block is freed). */
void acodec_unseal(void *h, void **self_slot);

/* The checks of the tag-checking families' decode: ACODEC_ERR_HANDLE for
 * NULL or a foreign handle, ACODEC_ERR_INPUT for a NULL input record, a
 * NULL address or a data length <= 0, else 0. */
int acodec_check_call(const void *h, uint32_t tag, const acodec_bs *in);

static inline void acodec_set_err(int *err, int code)
{
    if (err)
        *err = code;
}

#ifdef __cplusplus
}
#endif

#endif
