// MD5 message digest (RFC 1321).
#include <mediathumb/sxqk.h>

#include <cstring>

namespace {

// Computes MD5 digests piece by piece. After sxqk_md5_init, any number of updates feed bytes in;
// whole 64-byte blocks go through transform, and a remainder waits in block until more data
// arrives. sxqk_md5_finish adds the padding and the length, writes the digest and wipes the
// context, so another sxqk_md5_init is needed before reuse. sxqk_md5_imgb drives these steps over
// the rows of an image.
constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                       5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                       4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                       6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The rotation counts in S run from 4 to 23, so neither shift reaches 0 or 32.
inline uint32_t rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void transform(uint32_t st[4], const uint8_t *p)
{
    uint32_t m[16];
    // Words are assembled byte by byte, low byte first, so neither the host's byte order nor the
    // alignment of p matters.
    for (int i = 0; i < 16; i++)
        m[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
               static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
    uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
    for (int i = 0; i < 64; i++) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each group of 16 steps visits every message word once in a different order; here i =
            // 16 gives 81 & 15 = 1, then 6, then 11.
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The old d is kept because the following lines shift the registers along, and it becomes
        // the new a. Changing their order would overwrite values still needed.
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rol(a + f + K[i] + m[g], S[i]);
        a = t;
    }
    st[0] += a;
    st[1] += b;
    st[2] += c;
    st[3] += d;
}

} // namespace

extern "C" {

void sxqk_md5_init(sxqk_md5_ctx *c)
{
    c->state[0] = 0x67452301;
    c->state[1] = 0xefcdab89;
    c->state[2] = 0x98badcfe;
    c->state[3] = 0x10325476;
    c->count[0] = c->count[1] = 0;
}

void sxqk_md5_update(sxqk_md5_ctx *c, const void *data, size_t len)
{
    auto *p = static_cast<const uint8_t *>(data);
    // count holds bits, so this is the number of bytes waiting in block: 800 bits are 100 bytes,
    // leaving 36. It must be read before count is advanced.
    size_t used = (c->count[0] >> 3) & 63;
    // The two halves are joined so that a carry out of the low word reaches the high one.
    uint64_t bits = (static_cast<uint64_t>(c->count[1]) << 32 | c->count[0]) + static_cast<uint64_t>(len) * 8;
    c->count[0] = static_cast<uint32_t>(bits);
    c->count[1] = static_cast<uint32_t>(bits >> 32);
    if (used) {
        // Tops up the waiting block first. With 36 bytes waiting and 100 new ones, 28 complete it,
        // 64 are hashed straight from the input and 8 are stored.
        size_t take = 64 - used < len ? 64 - used : len;
        std::memcpy(c->block + used, p, take);
        used += take;
        p += take;
        len -= take;
        if (used < 64)
            return;
        transform(c->state, c->block);
    }
    while (len >= 64) {
        transform(c->state, p);
        p += 64;
        len -= 64;
    }
    if (len)
        std::memcpy(c->block, p, len);
}

void sxqk_md5_update_16(sxqk_md5_ctx *c, const uint16_t *samples, size_t count)
{
    uint8_t buf[512];
    while (count) {
        size_t n = count < 256 ? count : 256;
        // Each sample is fed low byte first, so the digest is the same on any host. Chunks of 256
        // samples fill the 512-byte buffer.
        for (size_t i = 0; i < n; i++) {
            buf[2 * i] = static_cast<uint8_t>(samples[i]);
            buf[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
        }
        sxqk_md5_update(c, buf, 2 * n);
        samples += n;
        count -= n;
    }
}

void sxqk_md5_finish(sxqk_md5_ctx *c, uint8_t out[16])
{
    uint8_t len[8];
    // The message length is saved now, because the padding update below advances count.
    for (int i = 0; i < 4; i++) {
        len[i] = static_cast<uint8_t>(c->count[0] >> (8 * i));
        len[4 + i] = static_cast<uint8_t>(c->count[1] >> (8 * i));
    }
    static const uint8_t pad[64] = {0x80};
    size_t used = (c->count[0] >> 3) & 63;
    // Pads to 56 bytes within a block so that the 8 length bytes complete it. With 36 bytes
    // waiting 20 are added; with 60 the padding runs into the next block and takes 60.
    size_t padlen = used < 56 ? 56 - used : 120 - used;
    sxqk_md5_update(c, pad, padlen);
    sxqk_md5_update(c, len, 8);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out[4 * i + j] = static_cast<uint8_t>(c->state[i] >> (8 * j));
    std::memset(c, 0, sizeof(*c));
}

int sxqk_md5_imgb(const sxqk_imgb *img, uint8_t out[16])
{
    if (!img || img->colour < 10 || img->colour > 99)
        return SXQK_ERR_IMAGE_FORMAT;
    sxqk_md5_ctx c;
    sxqk_md5_init(&c);
    auto *y = static_cast<const uint8_t *>(img->addr[0]);
    // Rows are hashed one by one because the stride can exceed the visible width, and margin bytes
    // must not affect the digest.
    for (int r = img->crop_y; r < img->height; r++)
        sxqk_md5_update(&c, y + static_cast<ptrdiff_t>(r) * img->stride[0], static_cast<size_t>(img->width - img->crop_x));
    // Code 10 has no further planes; for the other codes, a plane without an address is skipped.
    if (img->colour != 10) {
        for (int p = 1; p <= 2; p++) {
            auto *a = static_cast<const uint8_t *>(img->addr[p]);
            if (!a)
                continue;
            for (int r = img->crop_y / 2; r < (img->height + 1) / 2; r++)
                sxqk_md5_update(&c, a + static_cast<ptrdiff_t>(r) * img->stride[p],
                                static_cast<size_t>((img->width - img->crop_x + 1) / 2));
        }
    }
    sxqk_md5_finish(&c, out);
    return 0;
}

} // extern "C"
