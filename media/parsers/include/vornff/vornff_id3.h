/* ID3v2 tags (versions 2.2, 2.3 and 2.4) into the shared tag set. */
#ifndef VORNFF_VORNFF_ID3_H
#define VORNFF_VORNFF_ID3_H

#include "vornff.h"

VORNFF_BEGIN_DECLS

/* Bytes of the whole tag that begins with the 10-byte header at head
 * (header and footer included), or 0 when head is no ID3v2 header. */
VORNFF_API int64_t vornff_id3v2_size(const uint8_t head[10]);

/* Fills the unset fields of t from the tag (n bytes from its "ID3"
 * header): title, artist, album, genre, album artist, composer, year,
 * track and disc numbers as copies owned by t (vornff_tags_free frees
 * them), pictures as covers that point into the tag bytes, which the
 * caller keeps. 1 when a field was set, 0 when none, -2 for an
 * unsupported version or a malformed header. */
VORNFF_API int32_t vornff_id3v2_tags(const uint8_t *tag, int64_t n, scmn_tags *t);

/* Frees the texts that vornff_id3v2_tags copied and clears t. */
VORNFF_API void vornff_tags_free(scmn_tags *t);

VORNFF_END_DECLS

#endif
