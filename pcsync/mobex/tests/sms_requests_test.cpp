// The SMS load in process against tools/testing/fake_companion.py: the
// total length and more-data value of each page, and the clean-up of a
// load the PC leaves (Abort, Disconnect): the next load starts at its
// first page.
#include "../../adapters/tests/pim_fake.h"

#include <pcsync/mobex.h>
#include <pcsync/mobex_messages.h>

#include <cutils/properties.h>

#include <string>
#include <vector>

namespace {

struct Page {
    uint32_t total = 0;
    uint8_t more = 0;
    uint32_t records = 0;
    std::string params;
    std::string body;
};

class Sms : public Pim {
protected:
    void SetUp() override
    {
        Pim::SetUp();
        smldsMObexMessagesRegister();
    }
    void TearDown() override
    {
        smldsMObexSmsReleaseLoad();
        smldsMObexMmsReleaseLoad();
        smldsMObexUnregisterAll();
        Pim::TearDown();
    }
    Page get(const std::string &params, const char *path = "m-obex/sms/load")
    {
        kvxBuffer *b = nullptr, *q = nullptr, *d = nullptr, *s = nullptr;
        kvxBufferCreate(&b, 64);
        kvxBufferCreate(&q, 64);
        kvxBufferCreate(&d, 64);
        kvxBufferCreate(&s, 16);
        kvxBufferAppend(q, params.data(), uint32_t(params.size()));
        Page p;
        smldsMObexHandlerGet(path, nullptr, b, q, &p.total, d, s, &p.more, 65535);
        // Records start with the marker element 0x81020218.
        const uint8_t *at = kvxBufferGetDataAt(d, 0);
        uint32_t n = kvxBufferGetDataSize(d);
        for (uint32_t i = 0; i + 5 <= n; ++i)
            if (at[i] == 0x81 && at[i + 1] == 0x02 && at[i + 2] == 0x02 && at[i + 3] == 0x18 && at[i + 4] == 1)
                ++p.records;
        p.params.assign(reinterpret_cast<const char *>(kvxBufferGetDataAt(s, 0)), kvxBufferGetDataSize(s));
        p.body.assign(reinterpret_cast<const char *>(kvxBufferGetDataAt(d, 0)), kvxBufferGetDataSize(d));
        for (kvxBuffer *x : {b, q, d, s})
            kvxBufferFree(x);
        return p;
    }
    void box_of(uint32_t n)
    {
        std::string ids;
        for (uint32_t i = 0; i < n; ++i)
            ids += std::to_string(500 + i) + ",";
        rules(R"([{"op": 121, "reply": "0\n)" + std::to_string(n) + R"(\n.\n"}, {"op": 127, "reply": "0\n)" +
              std::to_string(n) + "\\n" + ids + R"(\n.\n"}, {"op": 132, "reply": "0\nt\r\r\n0\r\r\nA\r\r\n0\r\r\n0\r\r\n1\r\r\n0\r\r\n0\r\r\n0\r\r\n"}])");
    }
};

const std::string kLocation1 = {char(0x81), 0x08, 0x02, 0x02, 0, 0, 0, 1};

TEST_F(Sms, PagesCarryTheForcedContinueAndTheMoreDataCount)
{
    box_of(250);
    std::vector<Page> pages = {get(kLocation1), get(""), get("")};
    EXPECT_EQ(pages[0].records, 100u);
    EXPECT_EQ(pages[1].records, 100u);
    EXPECT_EQ(pages[2].records, 50u);
    EXPECT_EQ(pages[0].total, 0xFFFFFFFFu);
    EXPECT_EQ(pages[1].total, 0xFFFFFFFFu);
    EXPECT_NE(pages[2].total, 0xFFFFFFFFu);
    EXPECT_EQ(pages[0].more, 150);
    EXPECT_EQ(pages[1].more, 50);
    EXPECT_EQ(pages[2].more, 0);
    std::vector<std::string> log = take_log();
    ASSERT_EQ(log.size(), 252u);
    EXPECT_EQ(log[0], "121 \"\" 0");
    EXPECT_EQ(log[1], "127 \"\" 0");
    // More data saturates rather than wrapping to 0 for counts above 255.
    box_of(400);
    EXPECT_EQ(get(kLocation1).more, 255);
    smldsMObexSmsReleaseLoad();
}

TEST_F(Sms, LeavingMidLoadStartsTheNextLoadAtItsFirstPage)
{
    using Leave = void (*)(const char *, const kvxBuffer *);
    for (Leave leave : {Leave(smldsMObexHandlerDisconnect), Leave(smldsMObexHandlerAbout)}) {
        box_of(250);
        take_log();
        EXPECT_EQ(get(kLocation1).records, 100u);
        leave("m-obex/sms/load", nullptr);
        Page again = get(kLocation1);
        EXPECT_EQ(again.records, 100u);
        EXPECT_EQ(again.total, 0xFFFFFFFFu);
        std::vector<std::string> log = take_log();
        ASSERT_EQ(log.size(), 204u);
        // Asked afresh: count and list again, then the first ids again.
        EXPECT_EQ(log[102], "121 \"\" 0");
        EXPECT_EQ(log[103], "127 \"\" 0");
        EXPECT_EQ(log[104], "132 \"500\" 0");
        smldsMObexSmsReleaseLoad();
    }
}

std::string mms_record(const std::string &subject, const char *count = "0", const char *lengths = "",
                       const char *data = "")
{
    std::string r = "0\n" + subject + "\r\r\n";
    for (int f = 2; f <= 35; ++f)
        r += std::string(f == 12 ? lengths : f == 14 ? data : f == 17 ? count : f <= 15 ? "" : f == 35 ? "1" : "0") +
             "\r\r\n";
    return r;
}

std::string json_text(const std::string &t)
{
    std::string out;
    for (char c : t)
        out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    return out;
}

class Mms : public Sms {
protected:
    void box_of(uint32_t n, const std::string &subject, const std::string &record = "")
    {
        std::string ids;
        for (uint32_t i = 0; i < n; ++i)
            ids += std::to_string(1 + i) + ",";
        rules(R"([{"op": 461, "reply": "0\n)" + std::to_string(n) + R"(\n.\n"}, {"op": 467, "reply": "0\n)" +
              std::to_string(n) + "\\n" + ids + R"(\n.\n"}, {"op": 472, "reply": ")" + json_text(record.empty() ? mms_record(subject) : record) +
              R"("}])");
        take_log();
    }
    static std::string value(uint16_t v) { return kLocation1 + std::string{char(v >> 8), char(v & 0xFF)}; }
};

TEST_F(Mms, FirstMessageOverThePageGivesAnEmptyPageWithTheForcedTotal)
{
    box_of(2, std::string(61440 - 116, 's'));
    Page p = get(kLocation1, "m-obex/mms/load");
    EXPECT_EQ(p.records, 0u);
    EXPECT_EQ(p.total, 0xFFFFFFFFu);
    EXPECT_EQ(take_log().size(), 3u);  // count, list, the one read
    // One byte less fits.
    smldsMObexMmsReleaseLoad();
    box_of(1, std::string(61439 - 116, 's'));
    p = get(kLocation1, "m-obex/mms/load");
    EXPECT_EQ(p.records, 1u);
    EXPECT_NE(p.total, 0xFFFFFFFFu);
}

TEST_F(Mms, InfoModelText)
{
    const struct {
        const char *property, *model;
    } cases[] = {{"QUENFOR-X9-b", "X9-b"}, {"Pixel-7", "Pixel-7"}, {"QUENFOR", "QUENFOR"}, {"", ""},
                 {"QUENFOR-0123456789012345678901234567890123", "0123456789012345678901234567890"}};
    for (const auto &c : cases) {
        ASSERT_EQ(property_set("ro.product.model", c.property), 0);
        std::string body = get("", "m-obex/mms/info").body;
        std::string model = c.model;
        uint32_t l = uint32_t(model.size() + 3);
        std::string want = std::string("\x81\x01\x01\x01", 4) + char(l >> 24) + char(l >> 16) + char(l >> 8) +
                           char(l) + std::string("\0\2", 2) + model + std::string(1, '\0');
        EXPECT_EQ(body.substr(0, want.size()), want) << c.property;
        EXPECT_EQ(body.size(), want.size() + 8 + 5 + 5 + 5 + 8 + 5) << c.property;
    }
}

TEST_F(Mms, PartListsThatDoNotFitTheirDataEndTheLoad)
{
    struct Case {
        const char *count, *lengths, *data;
        bool fits;
    } cases[] = {
        {"2", "3;5", "abcdefgh", true}, {"2", "3;6", "abcdefgh", false}, {"3", "3;5", "abcdefgh", false},
        {"2", "-1;9", "abcdefgh", false}, {"51", "1", "x", false},      {"1", "", "whole", true},
    };
    for (const Case &c : cases) {
        box_of(1, "s", mms_record("s", c.count, c.lengths, c.data));
        Page p = get(kLocation1, "m-obex/mms/load");
        EXPECT_EQ(p.records, c.fits ? 1u : 0u) << c.lengths;
        EXPECT_EQ(p.params, c.fits ? std::string() : std::string("\0\1", 2)) << c.lengths;
        smldsMObexMmsReleaseLoad();
    }
}

TEST_F(Mms, LoadValueFFFFDropsTheRestOfTheList)
{
    box_of(150, "s");
    Page p = get(value(0), "m-obex/mms/load");
    EXPECT_EQ(p.records, 100u);
    EXPECT_EQ(p.total, 0xFFFFFFFFu);
    EXPECT_EQ(p.more, 0);  // a load value was given
    EXPECT_EQ(get(value(0xFFFF), "m-obex/mms/load").records, 0u);
    take_log();
    // Nothing left to continue; a new start begins at the first id.
    EXPECT_EQ(get(value(1), "m-obex/mms/load").records, 0u);
    EXPECT_TRUE(take_log().empty());
    p = get(kLocation1, "m-obex/mms/load");
    EXPECT_EQ(p.records, 100u);
    EXPECT_EQ(p.more, 50);
    std::vector<std::string> log = take_log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "472 \"1\" 0");
}

}  // namespace
