/* Legacy wake locks. A lock name is appended to "/sys/power/wake_lock";
 * releasing appends it to "/sys/power/wake_unlock". */
#ifndef HARDWARE_LEGACY_POWER_H
#define HARDWARE_LEGACY_POWER_H

#ifdef __cplusplus
extern "C" {
#endif

enum { PARTIAL_WAKE_LOCK = 1, FULL_WAKE_LOCK = 2 };

/* 0 on success, -1 with errno otherwise. */
int acquire_wake_lock(int lock, const char *id);
int release_wake_lock(const char *id);

#ifdef __cplusplus
}
#endif

#endif
