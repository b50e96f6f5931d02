/*
 * Checks the conversions between UTF-8 and UTF-16 held by String8 and String16. Each test walks a
 * table of inputs and expected outputs, comparing through two helpers that copy a string out with
 * its explicit length. Valid text must survive both ways, while malformed input on either side
 * must turn into U+FFFD without losing its neighbours.
 */
#include <utils/String16.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string units(const android::String16 &s) { return std::u16string(s.c_str(), s.size()); }
// Converts through String8, so this is the UTF-16 to UTF-8 direction under test.
std::string utf8(const android::String16 &s)
{
    const android::String8 t = s.toString8();
    return std::string(t.c_str(), t.size());
}

// Text in every UTF-8 length, outside the BMP included, survives both ways.
TEST(String16, RoundTripsEveryPlane)
{
    // Code points above U+FFFF take two units: for U+1F600, subtract 0x10000 to get 0xF600; the
    // top ten bits give 0xD800 + 0x3D = 0xD83D, the low ten 0xDC00 + 0x200 = 0xDE00. The table
    // also holds the first and last such code points, U+10000 and U+10FFFF.
    struct Case {
        const char *utf8;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", std::u16string{char16_t(0xD83D), char16_t(0xDE00)}},
        {"\xF0\x90\x80\x80", std::u16string{char16_t(0xD800), char16_t(0xDC00)}},
        {"\xF4\x8F\xBF\xBF", std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}},
        {"a\xE2\x82\xAC\xF0\x9D\x84\x9Ez",
         std::u16string{u'a', char16_t(0x20AC), char16_t(0xD834), char16_t(0xDD1E), u'z'}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.utf8);
        const android::String16 s(c.utf8);
        EXPECT_EQ(units(s), c.units);
        EXPECT_EQ(utf8(s), c.utf8);
        // The reverse direction, started from the expected units and not from s, so two errors
        // cannot cancel out.
        EXPECT_EQ(utf8(android::String16(c.units.c_str(), c.units.size())), c.utf8);
        EXPECT_EQ(units(android::String16(android::String8(c.utf8))), c.units);
    }
}

// Each malformed UTF-8 sequence is one U+FFFD; the text around it is kept.
TEST(String16, MalformedUtf8BecomesReplacement)
{
    const char16_t R = 0xFFFD;
    // A cut sequence that was valid so far counts as one error: F0 9F 98 gives one R. Where the
    // second byte can never follow the lead byte, each byte is its own error: E0 80 AF gives
    // three.
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\x80z", {u'a', R, u'z'}},                                // stray continuation
        {"a\xF0\x9F\x98z", {u'a', R, u'z'}},                        // cut four-byte sequence
        {"\xF0\x9F\x98", {R}},                                      // cut at the end
        {"\xE2\x82", {R}},
        {"\xC0\x80", {R, R}},                                       // overlong NUL
        {"\xE0\x80\xAF", {R, R, R}},                                // overlong '/'
        {"\xED\xA0\x80", {R, R, R}},                                // an encoded surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},                         // above U+10FFFF
        {"\xF5\x80", {R, R}},
        {"\xFF", {R}},
        {"\xC3\xA9\xC3", {char16_t(0xE9), R}},
    };
    for (const Case &c : cases) {
        // Prints the bytes escaped, as the raw input is not valid text.
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_EQ(units(android::String16(android::String8(c.in.data(), c.in.size()))), c.out);
    }
}

// A surrogate without its partner becomes U+FFFD in the UTF-8 form.
TEST(String16, LoneSurrogatesBecomeReplacement)
{
    const std::string R = "\xEF\xBF\xBD";
    // A high surrogate pairs only with the unit right after it. In D83D D83D DE00 the first is
    // alone and gives R, while the second pairs up and gives the four-byte form.
    struct Case {
        std::u16string in;
        std::string out;
    } cases[] = {
        {{char16_t(0xD83D)}, R},
        {{char16_t(0xDE00)}, R},
        {{u'a', char16_t(0xD83D), u'b'}, "a" + R + "b"},
        {{char16_t(0xDE00), char16_t(0xD83D)}, R + R},               // the pair reversed
        {{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, R + "\xF0\x9F\x98\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(utf8(android::String16(c.in.c_str(), c.in.size())), c.out);
    }
}

}  // namespace
