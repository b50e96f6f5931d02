// Inside the library: the flavour being compiled and its log.
#ifndef DEVINFO_FLAVOUR_H
#define DEVINFO_FLAVOUR_H

#if DEVINFO_PCSYNCD
#include <devinfo/pcsyncd.h>
#define DEVINFO_NS pcsyncd
#else
#include <devinfo/factorycmd.h>
#define DEVINFO_NS factorycmd
#endif

#include <cstddef>

namespace devinfo::DEVINFO_NS {

constexpr bool kPcsyncd = DEVINFO_PCSYNCD != 0;

// factorycmd: tag "connfw" when its level is above 0; pcsyncd: always,
// tag "ZOLT_MOBEX".
void log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Up to size - 1 bytes of a file into out, terminated; bytes read, or -1
// when it does not open.
int read_file(const char *path, char *out, size_t size);
// A property (value up to 91 characters), default when unset or empty.
int property(const char *key, char *out, const char *default_value);

}  // namespace devinfo::DEVINFO_NS

#endif
