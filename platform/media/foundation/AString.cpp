/*
 * Turns pointers and printf-style arguments into string text.
 */
#include <media/stagefright/foundation/AString.h>

#include <cstdarg>
#include <cstdio>

namespace android {

void AString::append(void *x)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%p", x);
    s_ += buf;
}

AString AStringPrintf(const char *fmt, ...)
{
    va_list ap, copy;
    va_start(ap, fmt);
    // The first pass only measures and uses up its argument list, so the second needs its own.
    // Printing 12 and 7 with %d-%d gives n = 4 and a 5-byte buffer.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    AString r;
    if (n > 0) {
        std::string buf(size_t(n) + 1, '\0');
        std::vsnprintf(&buf[0], buf.size(), fmt, ap);
        r.setTo(buf.c_str(), size_t(n));
    }
    va_end(ap);
    return r;
}

}  // namespace android
