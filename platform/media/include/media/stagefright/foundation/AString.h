// Growable text of the media framework.
#ifndef STAGEFRIGHT_FOUNDATION_ASTRING_H
#define STAGEFRIGHT_FOUNDATION_ASTRING_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace android {

class AString {
public:
    AString() = default;
    AString(const char *s) : s_(s ? s : "") {}
    AString(const char *s, size_t size) : s_(s ? std::string(s, size) : std::string()) {}
    AString(const AString &) = default;
    AString &operator=(const AString &) = default;

    void setTo(const char *s) { s_ = s ? s : ""; }
    void setTo(const char *s, size_t size) { s_.assign(s ? s : "", s ? size : 0); }
    void clear() { s_.clear(); }
    const char *c_str() const { return s_.c_str(); }
    size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }

    void append(char c) { s_ += c; }
    void append(const char *s) { if (s) s_ += s; }
    void append(const char *s, size_t size) { if (s) s_.append(s, size); }
    void append(const AString &o) { s_ += o.s_; }
    void append(const AString &o, size_t offset, size_t n) { s_.append(o.s_, offset, n); }
    void append(int x) { s_ += std::to_string(x); }
    void append(unsigned x) { s_ += std::to_string(x); }
    void append(long x) { s_ += std::to_string(x); }
    void append(unsigned long x) { s_ += std::to_string(x); }
    void append(long long x) { s_ += std::to_string(x); }
    void append(unsigned long long x) { s_ += std::to_string(x); }
    void append(float x) { s_ += std::to_string(x); }
    void append(double x) { s_ += std::to_string(x); }
    void append(void *x);

    // Index of substring at or after start, or -1.
    ssize_t find(const char *sub, size_t start = 0) const
    {
        const size_t p = sub ? s_.find(sub, start) : std::string::npos;
        return p == std::string::npos ? -1 : ssize_t(p);
    }
    bool startsWith(const char *prefix) const { return prefix && s_.rfind(prefix, 0) == 0; }
    bool endsWith(const char *suffix) const
    {
        if (!suffix)
            return false;
        const std::string x(suffix);
        return s_.size() >= x.size() && s_.compare(s_.size() - x.size(), x.size(), x) == 0;
    }
    void erase(size_t start, size_t n) { s_.erase(start, n); }

    bool operator==(const AString &o) const { return s_ == o.s_; }
    bool operator!=(const AString &o) const { return s_ != o.s_; }
    bool operator<(const AString &o) const { return s_ < o.s_; }
    int compare(const AString &o) const { return s_.compare(o.s_); }

private:
    std::string s_;
};

__attribute__((visibility("default"), format(printf, 1, 2))) AString AStringPrintf(const char *fmt, ...);

}  // namespace android

namespace velotra {
using android::AString;
using android::AStringPrintf;
}  // namespace velotra

#endif
