// The checks the command-line tools make of their text files before
// loading them: LoadData takes whatever a file holds (a short file repeats
// its last value), the tools refuse short or non-numeric files.
#ifndef QUILLAT_PROFILE_CHECK_H
#define QUILLAT_PROFILE_CHECK_H

#include <string>

// "" when the file's first count words are decimal integers (optional
// sign, digits; separated by any white space), else why not: the file
// cannot be read, holds fewer values, or a word is not a number.
std::string quillat_check_values(const char *path, int count);

#endif
