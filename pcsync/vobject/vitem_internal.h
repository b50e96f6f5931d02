// The vObject decoder's inner stages, shared by its sources.
#ifndef PCSYNC_VITEM_INTERNAL_H
#define PCSYNC_VITEM_INTERNAL_H

#include <pcsync/vitem.h>

#include <cstddef>
#include <string>

// 1 when the backslash escapes the next character, 0 when it is data (the
// second byte of a Shift_JIS character).
int smldsIsEscapeCharIsEscape(const char *start, const char *backslash, int32_t charset, int32_t encoding);
// Removes escapes in place; returns the new length.
size_t smldsDecodeEscape(char *text, size_t length, int32_t charset, int32_t encoding);
// The next token up to one of delimiters (escaped ones stay inside) into
// *dest; returns the rest after the delimiter, or none at the text's end.
const char *smldsVItemGetToken(const char *text, const char *delimiters, std::string *dest, bool step_over,
                               int32_t charset, int32_t encoding);
// dest holds 2 x (dest_length + 1) bytes.
int32_t smldsDecodingValue(const char *source, size_t length, uint16_t *dest, size_t dest_length, int32_t encoding,
                           int32_t charset, int32_t default_charset);

// A formatted line through kvxLogLine, which tests can read back.

#endif
