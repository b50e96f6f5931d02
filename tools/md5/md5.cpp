#include "md5.h"

#include <cstring>

namespace {

std::string to_hex(const uint8_t d[16])
{
    static const char digits[] = "0123456789abcdef";
    std::string out(32, '0');
    for (int k = 0; k < 16; k++) {
        out[size_t(2 * k)] = digits[d[k] >> 4];
        out[size_t(2 * k + 1)] = digits[d[k] & 15];
    }
    return out;
}

} // namespace

#ifdef TOOL_MD5_OPENSSL
#include <openssl/evp.h>

namespace {

// The digest is fetched once per thread and shared by its contexts.
struct Digest {
    EVP_MD *md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    ~Digest() { EVP_MD_free(md); }
};

const EVP_MD *md5_digest()
{
    thread_local Digest d;
    return d.md;
}

} // namespace

struct Md5::State {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && md5_digest() && EVP_DigestInit_ex2(ctx, md5_digest(), nullptr);
    ~State() { EVP_MD_CTX_free(ctx); }
};

void Md5::update(const uint8_t *data, size_t n)
{
    if (s_->ok && n)
        s_->ok = EVP_DigestUpdate(s_->ctx, data, n);
}

std::string Md5::hex()
{
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!s_->ok || !EVP_DigestFinal_ex(s_->ctx, d, &len) || len != 16)
        return std::string(32, '?');
    s_->ok = false;
    return to_hex(d);
}

#else

namespace {

// Per-round left rotations and the sine-derived constants of RFC 1321.
const uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

inline uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

} // namespace

struct Md5::State {
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    uint64_t length = 0; // bytes
    uint8_t buf[64];
    size_t fill = 0;

    void block(const uint8_t *p)
    {
        uint32_t m[16];
        for (int i = 0; i < 16; i++)
            m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            if (i < 16) f = (b & c) | (~b & d), g = i;
            else if (i < 32) f = (d & b) | (~d & c), g = (5 * i + 1) & 15;
            else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) & 15;
            else f = c ^ (b | ~d), g = (7 * i) & 15;
            uint32_t t = d;
            d = c;
            c = b;
            b = b + rotl(a + f + kSine[i] + m[g], kShift[i]);
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
};

void Md5::update(const uint8_t *data, size_t n)
{
    State &s = *s_;
    s.length += n;
    while (n) {
        size_t take = 64 - s.fill < n ? 64 - s.fill : n;
        std::memcpy(s.buf + s.fill, data, take);
        s.fill += take, data += take, n -= take;
        if (s.fill == 64) {
            s.block(s.buf);
            s.fill = 0;
        }
    }
}

std::string Md5::hex()
{
    State &s = *s_;
    const uint64_t bits = s.length * 8;
    const uint8_t pad = 0x80;
    update(&pad, 1);
    const uint8_t zero = 0;
    while (s.fill != 56)
        update(&zero, 1);
    uint8_t len[8];
    for (int k = 0; k < 8; k++)
        len[k] = uint8_t(bits >> (8 * k));
    update(len, 8);
    uint8_t d[16];
    for (int k = 0; k < 16; k++)
        d[k] = uint8_t(s.h[k / 4] >> (8 * (k % 4)));
    return to_hex(d);
}

#endif

Md5::Md5() : s_(new State) {}
Md5::~Md5() { delete s_; }

std::string md5_hex(const uint8_t *data, size_t n)
{
    Md5 m;
    m.update(data, n);
    return m.hex();
}
