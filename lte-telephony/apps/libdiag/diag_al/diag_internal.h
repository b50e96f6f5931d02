// Inside libdiag only.
#ifndef DIAG_INTERNAL_H
#define DIAG_INTERNAL_H

// Declares the library's shared exit for failed checks, which never returns.
[[noreturn]] __attribute__((visibility("default"))) void diagFatalCheck(const char *file, const char *function, int line);

#endif
