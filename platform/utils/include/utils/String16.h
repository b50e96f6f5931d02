// UTF-16 string of the platform.
#ifndef UTILS_STRING16_H
#define UTILS_STRING16_H

#include <utils/String8.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace android {

class String16 {
public:
    String16() = default;
    String16(const char16_t *s) : s_(s ? s : u"") {}
    String16(const char16_t *s, size_t len) : s_(s ? std::u16string(s, len) : std::u16string()) {}
    // From UTF-8 text; code points outside the BMP become surrogate pairs.
    // Each malformed sequence (a stray continuation byte, a cut sequence,
    // an overlong form, an encoded surrogate, a value above U+10FFFF)
    // becomes one U+FFFD.
    explicit String16(const char *s) { if (s) fromUtf8(s, std::char_traits<char>::length(s)); }
    explicit String16(const String8 &s) { fromUtf8(s.c_str(), s.size()); }

    const char16_t *c_str() const { return s_.c_str(); }
    const char16_t *string() const { return s_.c_str(); }
    size_t size() const { return s_.size(); }
    bool empty() const { return s_.empty(); }
    bool operator==(const String16 &o) const { return s_ == o.s_; }
    bool operator!=(const String16 &o) const { return s_ != o.s_; }
    bool operator<(const String16 &o) const { return s_ < o.s_; }

    // UTF-8 form: a surrogate pair is one four-byte sequence; a lone
    // surrogate becomes U+FFFD.
    String8 toString8() const;

private:
    void fromUtf8(const char *s, size_t n);
    std::u16string s_;
};

inline String8 String16::toString8() const
{
    std::string out;
    out.reserve(s_.size());
    const size_t n = s_.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = s_[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c <= 0xDBFF && i + 1 < n && s_[i + 1] >= 0xDC00 && s_[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(s_[i + 1]) - 0xDC00);
                ++i;
            } else {
                c = 0xFFFD;
            }
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return String8(out.c_str(), out.size());
}

inline void String16::fromUtf8(const char *s, size_t n)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    s_.reserve(n);
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            s_ += char16_t(c);
            ++i;
            continue;
        }
        // Length and the range of the second byte for each lead byte; the
        // ranges leave out overlong forms, surrogates and values above
        // U+10FFFF.
        size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        }
        if (len == 0) {
            s_ += char16_t(0xFFFD);
            ++i;
            continue;
        }
        // The longest valid start of the sequence is taken; a cut one is
        // one replacement and the next byte starts afresh.
        size_t k = 1;
        for (; k < len && i + k < n; ++k) {
            const unsigned b = p[i + k];
            if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (b & 0x3F);
        }
        i += k;
        if (k < len) {
            s_ += char16_t(0xFFFD);
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            s_ += char16_t(0xD800 + (cp >> 10));
            s_ += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            s_ += char16_t(cp);
        }
    }
}

}  // namespace android

#endif
