#include <pcsync/kvx_buffer.h>
#include <pcsync/sml_codec.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string hex(const uint8_t *d, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string take(char *text)
{
    std::string s = text ? text : "<none>";
    kvxMemFree(text);
    return s;
}

TEST(SmlMd5, Rfc1321Vectors)
{
    const struct {
        const char *in, *digest;
    } table[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &row : table) {
        uint8_t d[16];
        kvxMd5(row.in, uint32_t(std::strlen(row.in)), d);
        EXPECT_EQ(hex(d, 16), row.digest) << row.in;
    }
}

TEST(SmlCred, ArgumentRules)
{
    // abc with an empty password is base64 of "abc:"; no password gives none.
    EXPECT_EQ(take(kvxAuthMakeDigestMD5(0, "abc", "", nullptr, 0, nullptr, 0)), "YWJjOg==");
    EXPECT_EQ(take(kvxAuthMakeDigestMD5(0, "abc", nullptr, nullptr, 0, nullptr, 0)), "<none>");
    const uint8_t nonce[] = {1, 2, 3};
    EXPECT_EQ(take(kvxAuthMakeDigestMD5(1, "u", "p", nonce, 0, nullptr, 0)), "<none>");
    EXPECT_EQ(take(kvxAuthMakeDigestMD5(1, "u", "p", nullptr, 3, nullptr, 0)), "<none>");
    EXPECT_EQ(take(kvxAuthMakeDigestMD5(2, "u", "p", nonce, 3, nullptr, 0)), "<none>");
    EXPECT_EQ(take(kvxAuthMakeDigestMD5(3, "u", "p", nonce, 3, nonce, 3)), "<none>");
    EXPECT_EQ(take(kvxAuthMakeDigestMD5(-1, "u", "p", nonce, 3, nonce, 3)), "<none>");
}

TEST(SmlBase64, PaddingAndSkippedCharacters)
{
    char *t = nullptr;
    const uint8_t one[] = {'M'}, two[] = {'M', 'a'};
    ASSERT_EQ(kvxBase64Encode(one, 1, &t), 1);
    EXPECT_EQ(take(t), "TQ==");
    ASSERT_EQ(kvxBase64Encode(two, 2, &t), 1);
    EXPECT_EQ(take(t), "TWE=");
    EXPECT_EQ(kvxBase64Encode(nullptr, 0, &t), 0);
    EXPECT_EQ(t, nullptr);

    const struct {
        const char *in, *out;
    } table[] = {
        {"TWFu", "Man"},       {"TW\r\nFu", "Man"}, {"T W\tF u", "Man"}, {"TWE=", "Ma"},
        {"TQ==", "M"},         {"TQ=junk", "M"},    {"", ""},            {"TWF", "Ma"},  // cut group keeps whole bytes
        {"T", ""},             {"====", ""},        {"!!!!TWFu!", "Man"},
    };
    for (const auto &row : table) {
        uint8_t *d = nullptr;
        uint32_t n = 99;
        ASSERT_EQ(kvxBase64Decode(row.in, &d, &n), 1) << row.in;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(d), n), row.out) << row.in;
        EXPECT_EQ(d[n], 0);
        kvxMemFree(d);
    }
    uint8_t *d = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(kvxBase64Decode(nullptr, &d, &n), 0);
}

TEST(SmlQuotedPrintable, Table)
{
    const struct {
        const char *in, *out;
    } table[] = {
        {"a=3Db", "a=b"},
        {"ab=\r\n  cd", "abcd"},     // soft break and the blanks after it
        {"=\r\n  ", ""},
        {"=e9t=E9", "\xe9t\xe9"},
        {"=ZZ", "\xff"},             // characters outside the hex digits count as 0xF
        {"=4", "=4"},                // cut at the end: kept, nothing read past the text
        {"x=", "x="},
        {"a=\nb", "a\xfb"},          // only CR LF is a soft break here
        {"plain\r\ntext", "plain\r\ntext"},
    };
    for (const auto &row : table) {
        char *out = nullptr;
        uint32_t n = 99;
        ASSERT_EQ(kvxQuotedPrintableDecode(row.in, &out, &n), 0) << row.in;
        EXPECT_EQ(std::string(out, n), row.out) << row.in;
        EXPECT_EQ(out[n], 0);
        kvxMemFree(out);
    }
    char *out = nullptr;
    EXPECT_EQ(kvxQuotedPrintableDecode(nullptr, &out, nullptr), 4098);
}

}  // namespace
