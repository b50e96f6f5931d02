#include <velotra/VLCheck.h>

#include <android/log.h>

#include <cstring>

namespace velotra {

namespace {

// "/src/streaming/common/MediaBufferGroupT.cpp" -> "common/MediaBufferGroupT".
std::string check_label(const char *file)
{
    std::string f(file ? file : "");
    const size_t root = f.rfind("streaming/");
    if (root != std::string::npos)
        f.erase(0, root + std::strlen("streaming/"));
    const size_t dot = f.rfind('.');
    const size_t slash = f.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        f.erase(dot);
    return f;
}

}  // namespace

void check_failed(const char *tag, const char *file, int line, const char *text)
{
    __android_log_assert(nullptr, tag, "%s:%d %s", check_label(file).c_str(), line, text);
}

void check_op_failed(const char *tag, const char *file, int line, const char *text,
                     const std::string &a, const std::string &b)
{
    __android_log_assert(nullptr, tag, "%s:%d %s%s vs. %s", check_label(file).c_str(), line, text,
                         a.c_str(), b.c_str());
}

}  // namespace velotra
