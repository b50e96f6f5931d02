/* System properties: an in-process store, seeded on first use from
 * $PLATFORM_ROOT/properties ("/properties" through the sandbox), one
 * key=value per line; blank lines and lines starting with '#' are
 * skipped. */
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
/* 0, or -1 for a missing or empty key or a value of PROPERTY_VALUE_MAX
 * bytes or more. A null value stores the empty string. */
__attribute__((visibility("default"))) int property_set(const char *key, const char *value);

#ifdef __cplusplus
}

namespace platform {
/* Forgets every property and reads the seed file again on next use. */
__attribute__((visibility("default"))) void property_store_reset();
}  // namespace platform
#endif

#endif
