/* 16- and 32-bit string helpers and UTF-8/16/32 conversions of libvornff.
 * Nothing allocates; every function works on caller buffers. Lengths
 * passed are source units, lengths returned destination units. */
#ifndef VORNFF_SSUB_UNICODE_H
#define VORNFF_SSUB_UNICODE_H

#include <stdint.h>

#include "vornff_export.h"

VORNFF_BEGIN_DECLS

VORNFF_API int32_t strlen16(const uint16_t *s);
VORNFF_API int32_t strnlen16(const uint16_t *s, int32_t n);
VORNFF_API int32_t strlen32(const uint32_t *s);
VORNFF_API int32_t strnlen32(const uint32_t *s, int32_t n);
VORNFF_API int32_t strcmp16(const uint16_t *a, const uint16_t *b);
VORNFF_API int32_t strncmp16(const uint16_t *a, const uint16_t *b, int32_t n);
VORNFF_API int32_t strzcmp16(const uint16_t *a, int32_t a_len, const uint16_t *b, int32_t b_len);
VORNFF_API uint16_t *strcpy16(uint16_t *dst, const uint16_t *src);
/* Copies at most n units and always ends with a 0 unit (room for n + 1). */
VORNFF_API uint16_t *strncpy16(uint16_t *dst, const uint16_t *src, int32_t n);

VORNFF_API int32_t utf8_length(const char *s);
VORNFF_API int32_t utf8_to_utf16_length(const uint8_t *s, int32_t len);
VORNFF_API const uint8_t *utf8_to_utf16(const uint8_t *s, int32_t len, uint16_t *dst);
VORNFF_API int32_t utf8_to_utf32_length(const uint8_t *s, int32_t len);
VORNFF_API const uint8_t *utf8_to_utf32(const uint8_t *s, int32_t len, uint32_t *dst);
VORNFF_API int32_t utf32_from_utf8_at(const uint8_t *s, int32_t len, int32_t index, int32_t *next);
VORNFF_API int32_t utf32_to_utf8_length(const uint32_t *s, int32_t count);
VORNFF_API const uint32_t *utf32_to_utf8(const uint32_t *s, int32_t count, uint8_t *dst);
VORNFF_API int32_t utf16_to_utf8_length(const uint16_t *s, int32_t count);
/* big_endian 1: the count units are byte-swapped in place first. */
VORNFF_API const uint16_t *utf16_to_utf8(uint16_t *s, int32_t count, uint8_t *dst, int32_t big_endian);

VORNFF_END_DECLS

#endif
