#include "md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// RFC 1321's test suite, whole and fed in uneven pieces.
TEST(ToolMd5, Rfc1321Suite)
{
    const struct {
        const char *text, *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases) {
        const std::string t = c.text;
        EXPECT_EQ(md5_hex(reinterpret_cast<const uint8_t *>(t.data()), t.size()), c.digest) << t;
        Md5 m;
        for (size_t i = 0, step = 1; i < t.size(); i += step, step = step * 2 + 1)
            m.update(reinterpret_cast<const uint8_t *>(t.data()) + i, std::min(step, t.size() - i));
        EXPECT_EQ(m.hex(), c.digest) << t;
    }
}

// Lengths around the 56- and 64-byte padding edges agree between whole and byte-wise feeding.
TEST(ToolMd5, PaddingEdges)
{
    std::vector<uint8_t> data(200);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = uint8_t(i * 37 + 11);
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        Md5 m;
        for (size_t i = 0; i < n; i++)
            m.update(&data[i], 1);
        EXPECT_EQ(m.hex(), md5_hex(data.data(), n)) << n;
    }
}
