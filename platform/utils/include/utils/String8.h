// 8-bit string of the platform.
#ifndef UTILS_STRING8_H
#define UTILS_STRING8_H

#include <utils/Errors.h>

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string>

namespace android {

class String8 {
public:
    String8() = default;
    String8(const char *s) : s_(s ? s : "") {}
    String8(const char *s, size_t len) : s_(s ? std::string(s, len) : std::string()) {}
    String8(const String8 &) = default;
    String8(String8 &&) noexcept = default;
    String8 &operator=(const String8 &) = default;
    String8 &operator=(String8 &&) noexcept = default;
    String8 &operator=(const char *s) { s_ = s ? s : ""; return *this; }

    __attribute__((visibility("default"), format(printf, 1, 2)))
    static String8 format(const char *fmt, ...);
    __attribute__((visibility("default")))
    static String8 formatV(const char *fmt, va_list args);

    const char *c_str() const { return s_.c_str(); }
    const char *string() const { return s_.c_str(); }
    size_t size() const { return s_.size(); }
    size_t length() const { return s_.size(); }
    size_t bytes() const { return s_.size(); }
    bool isEmpty() const { return s_.empty(); }
    bool empty() const { return s_.empty(); }
    void clear() { s_.clear(); }

    status_t setTo(const char *s) { s_ = s ? s : ""; return OK; }
    status_t setTo(const char *s, size_t len) { s_.assign(s ? s : "", s ? len : 0); return OK; }
    status_t setTo(const String8 &o) { s_ = o.s_; return OK; }
    status_t append(const char *s) { if (s) s_ += s; return OK; }
    status_t append(const char *s, size_t len) { if (s) s_.append(s, len); return OK; }
    status_t append(const String8 &o) { s_ += o.s_; return OK; }
    __attribute__((visibility("default"), format(printf, 2, 3)))
    status_t appendFormat(const char *fmt, ...);
    __attribute__((visibility("default")))
    status_t appendFormatV(const char *fmt, va_list args);

    // Index of the first occurrence at or after start, or -1.
    ssize_t find(const char *other, size_t start = 0) const
    {
        if (!other || start > s_.size())
            return -1;
        const size_t p = s_.find(other, start);
        return p == std::string::npos ? -1 : ssize_t(p);
    }

    String8 &operator+=(const String8 &o) { s_ += o.s_; return *this; }
    String8 &operator+=(const char *s) { if (s) s_ += s; return *this; }
    String8 operator+(const String8 &o) const { String8 r(*this); r += o; return r; }

    int compare(const String8 &o) const { return std::strcmp(c_str(), o.c_str()); }
    bool operator==(const String8 &o) const { return s_ == o.s_; }
    bool operator!=(const String8 &o) const { return s_ != o.s_; }
    bool operator<(const String8 &o) const { return s_ < o.s_; }
    bool operator<=(const String8 &o) const { return s_ <= o.s_; }
    bool operator>(const String8 &o) const { return s_ > o.s_; }
    bool operator>=(const String8 &o) const { return s_ >= o.s_; }
    bool operator==(const char *o) const { return o && s_ == o; }
    bool operator!=(const char *o) const { return !(*this == o); }

    operator const char *() const { return s_.c_str(); }

private:
    std::string s_;
};

inline int compare_type(const String8 &a, const String8 &b) { return a.compare(b); }
inline int strictly_order_type(const String8 &a, const String8 &b) { return a < b; }

}  // namespace android

#endif
