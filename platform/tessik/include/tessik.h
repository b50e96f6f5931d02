/* Tick counter of the chip maker's time library. */
#ifndef TESSIK_H
#define TESSIK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Microseconds on a monotonic clock from an arbitrary origin. */
__attribute__((visibility("default"))) uint64_t RUXA_TimeGetTickCount(void);

#ifdef __cplusplus
}
#endif

#endif
