/*
 * Drops log lines above the set level, formats the rest in a stack buffer and hands them to one
 * sink: the log file if one is set, else the Android log under the current tag. The level is a
 * lone atomic, read before any formatting; the tags and the file share one mutex. The process tag
 * is built from the program name on first need or on request, in static storage. Panic records
 * take their own path, past both the level and the log file.
 */
#include <voss/voss.h>

#include <android/log.h>
#include <platform/sandbox.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <string>

namespace {

std::atomic<int> g_level{VOSS_LOG_NOTICE};
std::mutex g_lock;  // guards the tags and the log file
FILE *g_file = nullptr;
std::string g_tag = "voss";
// A fixed buffer: callers keep the pointer get_process_tag hands out.
char g_process_tag[64];

int android_priority(int level)
{
    switch (level) {
    case VOSS_LOG_ERROR: return ANDROID_LOG_ERROR;
    case VOSS_LOG_WARNING: return ANDROID_LOG_WARN;
    case VOSS_LOG_NOTICE:
    case VOSS_LOG_INFO: return ANDROID_LOG_INFO;
    case VOSS_LOG_DEBUG: return ANDROID_LOG_DEBUG;
    default: return level < VOSS_LOG_ERROR ? ANDROID_LOG_ERROR : ANDROID_LOG_VERBOSE;
    }
}

std::string program_tag()
{
    const char *name = program_invocation_short_name;
    std::string tag;
    // Bytes outside the set become '_', so "cp diag" gives "cp_diag" and the tag can stand in a
    // file name.
    for (const char *p = name ? name : ""; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        tag += ok ? c : '_';
    }
    return tag.empty() ? std::string("voss") : tag;
}

}  // namespace

extern "C" void kavren_log(int level, const char *format, ...)
{
    if (!format || level > g_level.load(std::memory_order_relaxed))
        return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_file) {
        std::fputs(text, g_file);
        std::fflush(g_file);
        return;
    }
    __android_log_write(android_priority(level), g_tag.c_str(), text);
}

extern "C" void set_log_level(int level)
{
    g_level.store(level, std::memory_order_relaxed);
}

extern "C" int get_log_level(void)
{
    return g_level.load(std::memory_order_relaxed);
}

extern "C" void set_log_file(FILE *file)
{
    // kavren_log uses the file under this same lock, so once this returns no line is still being
    // written to the previous file.
    std::lock_guard<std::mutex> hold(g_lock);
    g_file = file;
}

extern "C" void set_log_tag(const char *tag)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_tag = tag ? tag : "";
}

extern "C" void set_process_tag(void)
{
    const std::string tag = program_tag();
    std::lock_guard<std::mutex> hold(g_lock);
    std::snprintf(g_process_tag, sizeof(g_process_tag), "%s", tag.c_str());
}

extern "C" const char *get_process_tag(void)
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // The lock must be released before set_process_tag, which takes it again and is not
        // recursive. program_tag never returns an empty string, so a first byte of 0 means not set
        // yet.
        if (g_process_tag[0])
            return g_process_tag;
    }
    set_process_tag();
    return g_process_tag;
}

extern "C" void kavren_draw_panic_text(const char *text, int length, int kind)
{
    // The text needs no NUL within length bytes: "abcdef" with length 3 and kind 1 gives "1
    // abc\n".
    const size_t n = (text && length > 0) ? strnlen(text, size_t(length)) : 0;
    std::string line = std::to_string(kind);
    line += ' ';
    line.append(text ? text : "", n);
    if (line.back() != '\n')
        line += '\n';
    // The daemons run with umask 0: the record is not left world-writable.
    const int fd = sandbox_open("/panic.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd >= 0) {
        (void)!write(fd, line.data(), line.size());
        close(fd);
    }
    __android_log_write(kind == VOSS_PANIC_FATAL_CHECK ? ANDROID_LOG_FATAL : ANDROID_LOG_ERROR, "voss", line.c_str());
    if (kind == VOSS_PANIC_FATAL_CHECK)
        std::abort();
}
