// UTF-16 string of the platform.
#ifndef UTILS_STRING16_H
#define UTILS_STRING16_H

#include <utils/String8.h>

#include <cstddef>
#include <string>

namespace android {

class String16 {
public:
    String16() = default;
    String16(const char16_t *s) : s_(s ? s : u"") {}
    String16(const char16_t *s, size_t len) : s_(s ? std::u16string(s, len) : std::u16string()) {}
    // From 8-bit text: ASCII and UTF-8 sequences of up to three bytes;
    // anything else becomes U+FFFD.
    explicit String16(const char *s) { if (s) fromUtf8(s, std::char_traits<char>::length(s)); }
    explicit String16(const String8 &s) { fromUtf8(s.c_str(), s.size()); }

    const char16_t *c_str() const { return s_.c_str(); }
    const char16_t *string() const { return s_.c_str(); }
    size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }
    bool operator==(const String16 &o) const { return s_ == o.s_; }
    bool operator!=(const String16 &o) const { return s_ != o.s_; }
    bool operator<(const String16 &o) const { return s_ < o.s_; }

    // 8-bit form (UTF-8) for logs and names.
    String8 toString8() const
    {
        std::string out;
        for (char16_t c : s_) {
            if (c < 0x80) {
                out += char(c);
            } else if (c < 0x800) {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            } else {
                out += char(0xE0 | (c >> 12));
                out += char(0x80 | ((c >> 6) & 0x3F));
                out += char(0x80 | (c & 0x3F));
            }
        }
        return String8(out.c_str(), out.size());
    }

private:
    void fromUtf8(const char *s, size_t n)
    {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
        for (size_t i = 0; i < n;) {
            unsigned c = p[i];
            if (c < 0x80) {
                s_ += char16_t(c);
                i += 1;
            } else if ((c & 0xE0) == 0xC0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
                s_ += char16_t(((c & 0x1F) << 6) | (p[i + 1] & 0x3F));
                i += 2;
            } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
                       (p[i + 2] & 0xC0) == 0x80) {
                s_ += char16_t(((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F));
                i += 3;
            } else {
                s_ += char16_t(0xFFFD);
                i += 1;
            }
        }
    }
    std::u16string s_;
};

}  // namespace android

#endif
