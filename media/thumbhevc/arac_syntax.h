// Header syntax reads with an optional trace of (name, coded value).
#pragma once

#include "arac_ctx.h"

#include <cstdarg>
#include <cstdio>

// Reads header syntax elements from the bit reader and, when a trace callback is set, reports each
// as a formatted name with its value. The rd_ functions read first, so tracing never changes how
// many bits are consumed, and arac_emit reports a value the caller already has. This helper calls
// r->trace unchecked, so callers test it first, which also skips the formatting cost when tracing
// is off. Names longer than 95 characters are cut.
inline void arac_trace_v(aracd_bsr *r, int64_t v, const char *fmt, va_list ap)
{
    char name[96];
    std::vsnprintf(name, sizeof(name), fmt, ap);
    r->trace(r->trace_opaque, name, v);
}

__attribute__((format(printf, 3, 4))) inline void arac_emit(aracd_bsr *r, int64_t v, const char *fmt, ...)
{
    if (!r->trace)
        return;
    va_list ap;
    va_start(ap, fmt);
    arac_trace_v(r, v, fmt, ap);
    va_end(ap);
}

__attribute__((format(printf, 3, 4))) inline uint32_t rd_u(aracd_bsr *r, int n, const char *fmt, ...)
{
    // A width of zero or less consumes no bits and yields 0, yet is still traced.
    uint32_t v = n > 0 ? sxqk_bsr_read(&r->bs, n) : 0;
    if (r->trace) {
        va_list ap;
        va_start(ap, fmt);
        arac_trace_v(r, v, fmt, ap);
        va_end(ap);
    }
    return v;
}

__attribute__((format(printf, 2, 3))) inline int rd_flag(aracd_bsr *r, const char *fmt, ...)
{
    int v = sxqk_bsr_read1(&r->bs);
    if (r->trace) {
        va_list ap;
        va_start(ap, fmt);
        arac_trace_v(r, v, fmt, ap);
        va_end(ap);
    }
    return v;
}

__attribute__((format(printf, 2, 3))) inline int rd_ue(aracd_bsr *r, const char *fmt, ...)
{
    int v = sxqk_bsr_read_ue(&r->bs);
    if (r->trace) {
        va_list ap;
        va_start(ap, fmt);
        arac_trace_v(r, v, fmt, ap);
        va_end(ap);
    }
    return v;
}

__attribute__((format(printf, 2, 3))) inline int rd_se(aracd_bsr *r, const char *fmt, ...)
{
    int v = sxqk_bsr_read_se(&r->bs);
    if (r->trace) {
        va_list ap;
        va_start(ap, fmt);
        arac_trace_v(r, v, fmt, ap);
        va_end(ap);
    }
    return v;
}

