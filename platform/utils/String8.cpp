#include <utils/String8.h>

#include <cstdio>

namespace android {

String8 String8::formatV(const char *fmt, va_list args)
{
    String8 r;
    r.appendFormatV(fmt, args);
    return r;
}

String8 String8::format(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    String8 r = formatV(fmt, ap);
    va_end(ap);
    return r;
}

status_t String8::appendFormatV(const char *fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0)
        return BAD_VALUE;
    if (n == 0)
        return OK;
    const size_t old = s_.size();
    s_.resize(old + size_t(n) + 1);
    std::vsnprintf(&s_[old], size_t(n) + 1, fmt, args);
    s_.resize(old + size_t(n));
    return OK;
}

status_t String8::appendFormat(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const status_t r = appendFormatV(fmt, ap);
    va_end(ap);
    return r;
}

}  // namespace android
