/* The engine log: per-packet and per-frame lines go through
 * __media_log_print, which drops lines below Loglevel and, below
 * warning, lines whose tag is not in MediaLogFilter (an allow-list).
 * Level and filter may change while any thread logs: the level is read
 * and written atomically, the filter under a reader-writer lock that
 * every function here takes. */
#ifndef VELOTRA_MEDIALOG_H
#define VELOTRA_MEDIALOG_H

#include <velotra/Export.h>

#include <stdint.h>

#ifdef __cplusplus
#include <utils/String8.h>
#include <utils/Vector.h>

namespace velotra {
typedef android::String8 StringT;
// For tags from outside the process: a tag already present is not added
// again, and a filter of maxTags tags takes no new one (-ENOSPC).
int media_log_filter_add_capped(const StringT &tag, size_t maxTags);
}

extern "C" {
/* Filter tags; change it only through the functions below while other
 * threads log. */
VELOTRA_EXPORT extern android::Vector<velotra::StringT> MediaLogFilter;
VELOTRA_EXPORT int media_log_filter_add(velotra::StringT tag);
VELOTRA_EXPORT int media_log_filter_remove(velotra::StringT tag);
#endif

/* Lowest priority printed (initially 5, warning). */
VELOTRA_EXPORT extern int32_t Loglevel;

VELOTRA_EXPORT __attribute__((format(printf, 3, 4)))
int __media_log_print(int priority, const char *tag, const char *format, ...);
/* 1..8 becomes Loglevel (0); anything else -1. */
VELOTRA_EXPORT int set_media_log_priority(int priority);
VELOTRA_EXPORT int media_log_filter_remove_all(void);

#ifdef __cplusplus
}
#endif

#endif
