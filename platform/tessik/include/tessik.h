/* Tick counter of the chip maker's time library. */
#ifndef TESSIK_H
#define TESSIK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Microseconds on a monotonic clock from an arbitrary origin. */
__attribute__((visibility("default"))) uint64_t RUXA_TimeGetTickCount(void);

/* Files and memory over libc. Paths go through the platform root
 * (PLATFORM_ROOT), so "/data/x" is "$PLATFORM_ROOT/data/x" when it is set. */
#define TESSIK_API __attribute__((visibility("default")))
TESSIK_API void *RUXA_Fopen(const char *path, const char *mode);
TESSIK_API size_t RUXA_Fwrite(const void *ptr, size_t size, size_t count, void *file);
TESSIK_API int RUXA_Fclose(void *file);
TESSIK_API int RUXA_Fprintf(void *file, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
TESSIK_API void *RUXA_Memcpy(void *dst, const void *src, size_t n);
TESSIK_API void *RUXA_Memset(void *dst, int c, size_t n);
TESSIK_API void *RUXA_MemMalloc(uint32_t size);
TESSIK_API void RUXA_MemFree(void *p);

#ifdef __cplusplus
}
#endif

#endif
