/* System properties, one key=value per line; blank lines and lines
 * starting with '#' are skipped (and kept when the file is rewritten).
 * With PLATFORM_ROOT set they live in $PLATFORM_ROOT/properties, read and
 * rewritten under an advisory lock (flock) on that file, so processes
 * share them. Without a root: an in-process store seeded once from
 * "/properties". */
#ifndef CUTILS_PROPERTIES_H
#define CUTILS_PROPERTIES_H

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value of key (or default_value, or "" without one) into
 * value, which holds PROPERTY_VALUE_MAX bytes; returns its length. */
__attribute__((visibility("default")))
int property_get(const char *key, char *value, const char *default_value);
/* 0, or -1 for a missing or empty key, a key holding '=' or a line break,
 * a value holding a line break or of PROPERTY_VALUE_MAX bytes or more, or
 * a file that cannot be written. A null value stores the empty string. */
__attribute__((visibility("default"))) int property_set(const char *key, const char *value);

#ifdef __cplusplus
}

namespace platform {
/* Forgets the in-process store (no root), which reads "/properties" again
 * on next use. The file under a root holds no cached state. */
__attribute__((visibility("default"))) void property_store_reset();
}  // namespace platform
#endif

#endif
