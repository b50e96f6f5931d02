/* The platform's autosuspend library. With PLATFORM_ROOT set the calls are
 * recorded, one line each ("enable" or "disable"), in
 * "$PLATFORM_ROOT/suspend.log" and nothing suspends; unset, they write
 * "mem" or "off" to "/sys/power/autosleep". 0 or -1. */
#ifndef SUSPEND_AUTOSUSPEND_H
#define SUSPEND_AUTOSUSPEND_H

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int autosuspend_enable(void);
__attribute__((visibility("default"))) int autosuspend_disable(void);

#ifdef __cplusplus
}
#endif

#endif
