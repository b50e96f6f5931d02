#include <pcsync/kvx_log.h>
#include <pcsync/kvx_text.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(KvxText, CompareAndSearchTable)
{
    // ASCII folding only: accented capitals stay distinct from their lower case.
    EXPECT_EQ(kvxStricmp("ABC", "abc"), 0);
    EXPECT_NE(kvxStricmp("\xC3\x89", "\xC3\xA9"), 0);
    EXPECT_NE(kvxStricmp("\xC9", "\xE9"), 0);
    EXPECT_EQ(kvxStrcmp("a", "b"), -1);
    EXPECT_EQ(kvxStrcmp("b", "a"), 1);
    EXPECT_EQ(kvxStrcmp("\x80", "a"), 1);  // bytes compare unsigned
    EXPECT_EQ(kvxStrcmp(nullptr, ""), 0);
    EXPECT_EQ(kvxStrncmp("abcx", "abcy", 3), 0);
    EXPECT_LT(kvxStrncmp("abcx", "abcy", 4), 0);
    EXPECT_EQ(kvxStrncmp("a", "b", 0), 0);
    EXPECT_EQ(kvxStrnicmp("TELECOM/x", "telecom/y", 8), 0);
    EXPECT_EQ(kvxStrlen(nullptr), 0u);

    const char *text = "abcABCabc";
    EXPECT_EQ(kvxStrstr(text, "ABC"), text + 3);
    EXPECT_EQ(kvxStrstr(text, ""), nullptr);
    EXPECT_EQ(kvxStristr(text, "cab"), text + 2);
    EXPECT_EQ(kvxStristr(text, ""), text);
    EXPECT_EQ(kvxStristr(text, "zz"), nullptr);
    const char *path = "/a/b";
    EXPECT_EQ(kvxStrrchr(path, '/'), path + 2);
    EXPECT_EQ(kvxStrrchr("/ab", '/'), nullptr);  // the first character is never returned
    EXPECT_EQ(kvxStrchr(nullptr, 'a'), nullptr);

    char dest[8];
    std::memset(dest, 'x', sizeof(dest));
    kvxStrncpy(dest, "ab", 6);
    EXPECT_EQ(std::memcmp(dest, "ab\0\0\0\0xx", 8), 0);
}

TEST(KvxText, TokenizerAndNibbleSwap)
{
    char text[] = ",,one,two,,three";
    EXPECT_STREQ(kvxStrtok(text, ","), "one");
    EXPECT_STREQ(kvxStrtok(nullptr, ","), "two");
    EXPECT_STREQ(kvxStrtok(nullptr, ","), "three");
    EXPECT_EQ(kvxStrtok(nullptr, ","), nullptr);
    EXPECT_EQ(kvxStrtok(nullptr, ","), nullptr);

    char once[128], twice[128];
    kvxStrNibbleSwap("user:secret", once);
    EXPECT_EQ(static_cast<unsigned char>(once[0]), 0x57u);  // 'u' 0x75
    kvxStrNibbleSwap(once, twice);
    EXPECT_STREQ(twice, "user:secret");
    std::string longer(200, 'a');
    kvxStrNibbleSwap(longer.c_str(), once);
    EXPECT_EQ(std::strlen(once), 127u);
}

TEST(KvxText, NumbersTable)
{
    struct {
        const char *text;
        int32_t value;
    } atoi_cases[] = {
        {"  -12ab", -12}, {"a12", 0}, {"--5", 5}, {"+7", 7}, {"\t\n 42 1", 42},
        {"", 0}, {nullptr, 0}, {"-+-3", 3}, {"12x34", 12}, {"4294967297", 1},
    };
    for (auto &c : atoi_cases)
        EXPECT_EQ(kvxAtoi(c.text), c.value) << (c.text ? c.text : "(null)");
    EXPECT_DOUBLE_EQ(kvxAtof(" \t-12.5x"), -12.5);
    EXPECT_DOUBLE_EQ(kvxAtof("+3"), 3.0);
    EXPECT_DOUBLE_EQ(kvxAtof(""), 0.0);

    char buf[40];
    EXPECT_STREQ(kvxItoa(-255, buf, 16), "-ff");
    EXPECT_STREQ(kvxItoa(0, buf, 10), "0");
    EXPECT_STREQ(kvxItoa(INT32_MIN, buf, 10), "-2147483648");
    EXPECT_STREQ(kvxItoa(35, buf, 36), "z");

    EXPECT_EQ(kvxHexDigit(9), '9');
    EXPECT_EQ(kvxHexDigit(10), 'A');
    EXPECT_EQ(kvxHexDigit(16), '?');
    EXPECT_EQ(kvxHexValue('f'), 15);
    EXPECT_EQ(kvxHexValue('G'), 255);
    EXPECT_EQ(kvxHexPairValue('7', 'F'), 0x7F);
    EXPECT_EQ(kvxHexPairValue(0, 'F'), 0);
}

TEST(KvxText, Utf8ToUcs2Table)
{
    struct {
        const char *bytes;
        uint32_t byte_count;
        uint32_t unit_room;
        std::u16string units;
    } cases[] = {
        {"\xE2\x82\xAC", 3, 8, u"\u20AC"},
        {"A\xC3\xA9", 3, 8, u"A\u00E9"},
        {"\xF0\x9F\x98\x80", 4, 8, u"\u0020\u07D8"},
        {"\xE2\x82", 2, 8, u""},             // sequence passes the byte count
        {"abc", 3, 2, u"ab"},                // unit room
        {"ab\0cd", 5, 8, u"ab"},             // zero byte
        {"abcdef", 4, 8, u"abcd"},
    };
    for (auto &c : cases) {
        uint16_t out[16];
        std::memset(out, 0xEE, sizeof(out));
        uint32_t n = kvxUtf8ToUcs2(out, c.unit_room, c.bytes, c.byte_count);
        std::u16string got(reinterpret_cast<char16_t *>(out), n);
        // A four-byte lead gives one blank; its continuation bytes are
        // then taken as leads (they are not checked).
        EXPECT_EQ(got, c.units);
        EXPECT_EQ(out[n], 0) << "terminator";
    }
    uint16_t units[4] = {9, 9, 9, 9};
    EXPECT_EQ(kvxStrToUcs2(units, 4, "\xFFz", 2), 2u);
    EXPECT_EQ(units[0], 0xFF);
    EXPECT_EQ(units[2], 9);  // no terminator
}

TEST(KvxText, UrlSplitTable)
{
    struct {
        const char *url;
        int ok;
        const char *host;
        const char *path;
        uint32_t port;
    } cases[] = {
        {"http://sync.example.com:8080/sync", 1, "sync.example.com", "/sync", 8080},
        {"sync.example.com", 1, "sync.example.com", "/", 80},
        {"https://h/p/q", 1, "h", "/p/q", 443},
        {"obex://h:/x", 1, "h", "/x", 80},
        {"http://h:99", 1, "h", "/", 99},
        {"https://h:12", 1, "h", "/", 12},
        {"http://h:80x/", 0, "", "", 0},
        {"http://h:999999/", 0, "", "", 0},
        {"http://averyveryverylonghostname.example/", 0, "", "", 0},
    };
    for (auto &c : cases) {
        char host[24] = {}, path[16] = {};
        uint32_t port = 1234;
        int ok = kvxUtilUrlCheckAndSeperate(c.url, host, sizeof(host), path, sizeof(path), &port);
        EXPECT_EQ(ok, c.ok) << c.url << " " << host << " " << path;
        if (ok) {
            EXPECT_STREQ(host, c.host) << c.url;
            EXPECT_STREQ(path, c.path) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        }
    }
    platform::log_capture_begin();
    char host[4], path[4];
    uint32_t port;
    EXPECT_EQ(kvxUtilUrlCheckAndSeperate("http://longhost/", host, 4, path, 4, &port), 0);
    auto lines = platform::log_capture_end();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "I/ZOLT_MOBEX: ERROR : Buffer Overflow");
}

TEST(KvxLog, HexDumpLines)
{
    platform::log_capture_begin();
    std::string data = "0123456789abcdef%\\\x01~";
    kvxLogHexDump("t", data.data(), static_cast<uint32_t>(data.size()));
    kvxLogHexDump(nullptr, nullptr, 5);
    std::string big(600, 'a');
    kvxLogHexDump(nullptr, big.data(), 600);
    auto lines = platform::log_capture_end();
    ASSERT_EQ(lines.size(), 2u + 32u);  // 512 bytes at most
    EXPECT_EQ(lines[0], "I/ZOLT_MOBEX: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66    0123456789abcdef");
    EXPECT_EQ(lines[1], "I/ZOLT_MOBEX: 25 5C 01 7E    ...~");
}

}  // namespace
