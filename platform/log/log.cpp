#include <android/log.h>
#include <platform/log_capture.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_lock;
bool g_capturing = false;
std::vector<std::string> g_lines;
int g_stderr_prio = ANDROID_LOG_VERBOSE;

char prio_letter(int prio)
{
    static const char letters[] = "??VDIWEFS";
    return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? letters[prio] : '?';
}

}  // namespace

extern "C" int __android_log_write(int prio, const char *tag, const char *text)
{
    {
        // A line nobody keeps or prints costs no allocation.
        std::lock_guard<std::mutex> hold(g_lock);
        if (!g_capturing && prio < g_stderr_prio && prio < ANDROID_LOG_FATAL)
            return 1;
    }
    std::string line;
    line += prio_letter(prio);
    line += '/';
    line += tag ? tag : "";
    line += ": ";
    line += text ? text : "";
    while (!line.empty() && line.back() == '\n')
        line.pop_back();

    std::lock_guard<std::mutex> hold(g_lock);
    if (g_capturing)
        g_lines.push_back(line);
    if (prio >= g_stderr_prio || prio >= ANDROID_LOG_FATAL)
        std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

extern "C" int __android_log_vprint(int prio, const char *tag, const char *fmt, va_list ap)
{
    char buf[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(buf, sizeof(buf), fmt, copy);
    va_end(copy);
    if (n < 0)
        return __android_log_write(prio, tag, fmt);
    if ((size_t)n < sizeof(buf))
        return __android_log_write(prio, tag, buf);
    std::string big((size_t)n + 1, '\0');
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    big.resize((size_t)n);
    return __android_log_write(prio, tag, big.c_str());
}

extern "C" int __android_log_print(int prio, const char *tag, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return r;
}

extern "C" void __android_log_assert(const char *cond, const char *tag, const char *fmt, ...)
{
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        __android_log_vprint(ANDROID_LOG_FATAL, tag, fmt, ap);
        va_end(ap);
    } else if (cond) {
        __android_log_print(ANDROID_LOG_FATAL, tag, "Assertion failed: %s", cond);
    } else {
        __android_log_write(ANDROID_LOG_FATAL, tag, "Unspecified assertion failed");
    }
    std::abort();
}

namespace platform {

void log_capture_begin()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.clear();
    g_capturing = true;
}

std::vector<std::string> log_capture_end()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_capturing = false;
    return std::move(g_lines);
}

std::vector<std::string> log_capture_lines()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_lines;
}

void log_set_stderr_priority(int prio)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_stderr_prio = prio;
}

}  // namespace platform
