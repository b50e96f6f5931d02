// The decoder table behind sthmbc_find_decoder, and the seam through
// which tests put a table of their own in its place.
#ifndef MEDIATHUMB_DECODER_TABLE_H
#define MEDIATHUMB_DECODER_TABLE_H

#include <mediathumb/sthmbc.h>

// Replaces the table (NULL: back to the built-in one). Not thread-safe;
// for tests, before any front is created.
void sthmbc_decoder_table_override(const sthmbc_dec_row *rows, int32_t count);

#endif
