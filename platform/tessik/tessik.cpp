#include "tessik.h"

#include <time.h>

extern "C" uint64_t RUXA_TimeGetTickCount(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

#include <platform/sandbox.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" void *RUXA_Fopen(const char *path, const char *mode)
{
    if (!path || !mode)
        return nullptr;
    return sandbox_fopen(path, mode);
}

extern "C" size_t RUXA_Fwrite(const void *ptr, size_t size, size_t count, void *file)
{
    if (!ptr || !file)
        return 0;
    return fwrite(ptr, size, count, (FILE *)file);
}

extern "C" int RUXA_Fclose(void *file) { return file ? fclose((FILE *)file) : -1; }

extern "C" int RUXA_Fprintf(void *file, const char *fmt, ...)
{
    if (!file || !fmt)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    const int n = vfprintf((FILE *)file, fmt, ap);
    va_end(ap);
    return n;
}

extern "C" void *RUXA_Memcpy(void *dst, const void *src, size_t n) { return n ? memcpy(dst, src, n) : dst; }

extern "C" void *RUXA_Memset(void *dst, int c, size_t n) { return n ? memset(dst, c, n) : dst; }

extern "C" void *RUXA_MemMalloc(uint32_t size) { return malloc(size ? size : 1); }

extern "C" void RUXA_MemFree(void *p) { free(p); }
