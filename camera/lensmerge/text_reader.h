// Word and line reading for the parameter files.
#ifndef QUILLAT_TEXT_READER_H
#define QUILLAT_TEXT_READER_H

#include <cstddef>
#include <cstdio>

// Skips white space (line ends included) and reads the rest of the line
// without its line end and trailing blanks. False at the end of the
// file or when the line does not fit in size - 1 characters (the rest of
// that line is consumed).
bool quillat_read_line(FILE *fp, char *buf, size_t size);

// Skips white space and reads one word. False when there is none; a
// word longer than size - 1 characters is consumed and refused.
bool quillat_read_word(FILE *fp, char *buf, size_t size);

// Skips white space and reads one decimal integer (optional sign, then
// digits; values beyond the int range saturate). 1 when read, 0 when the
// next word is not a number (the offending character stays unread), -1
// at the end of the file.
int quillat_read_int(FILE *fp, int *value);

// Skips white space and one word of any length. False at the end of the
// file.
bool quillat_skip_word(FILE *fp);

#endif
