#include <pcsync/kvx_buffer.h>
#include <pcsync/vitem.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Freer {
    void operator()(VCalData *d) const { smldsVitemApiFreeVCalData(d); }
};
using Item = std::unique_ptr<VCalData, Freer>;

Item decode(const std::string &body, int32_t dbType = 0, bool wrap = true)
{
    std::string text = wrap ? "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\n" + body + "END:VEVENT\r\nEND:VCALENDAR\r\n"
                            : body;
    auto *d = static_cast<VCalData *>(kvxMemAlloc(sizeof(VCalData)));
    d->raw = kvxStrDup(text.c_str());
    EXPECT_EQ(smldsVitemApiDecodevCal(dbType, d), 0);
    return Item(d);
}

std::u16string u16(const uint16_t *t)
{
    std::u16string s;
    for (; t && *t; ++t)
        s.push_back(char16_t(*t));
    return s;
}

std::string bytes(const uint16_t *t) { return t ? reinterpret_cast<const char *>(t) : "<none>"; }

bool logged(const std::vector<std::string> &lines, const std::string &piece)
{
    for (const auto &l : lines)
        if (l.find(piece) != std::string::npos)
            return true;
    return false;
}

std::vector<VCalAlarm *> alarms(const VCalData *d)
{
    std::vector<VCalAlarm *> out;
    for (kvxListNode *n = d->ptAudioAlarm ? d->ptAudioAlarm->ptHead : nullptr; n; n = n->ptNext)
        out.push_back(static_cast<VCalAlarm *>(n->pItem));
    return out;
}

int32_t mask_at(const VCalRecurrenceDetail *d, size_t offset)
{
    int32_t m;
    std::memcpy(&m, d->entries + offset, 4);
    return m;
}

TEST(VCalDecode, DatesAndValidity)
{
    platform::log_capture_begin();
    auto d = decode("dtstart:20130101\r\nDTEND:20130230T100000\r\nDUE:20131231T235959Z\r\nSUMMARY:still here\r\n");
    auto lines = platform::log_capture_end();
    ASSERT_NE(d->dtStart, nullptr);
    const VCalTime &s = *d->dtStart;
    EXPECT_EQ((std::vector<int32_t>{s.year, s.month, s.day, s.hour, s.minute, s.second, s.utc}),
              (std::vector<int32_t>{2013, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(d->dtEnd, nullptr);  // 30 February
    EXPECT_TRUE(logged(lines, "[smldsVitemApiDecodevCal] decoding Tag=5, Error=4115"));
    ASSERT_NE(d->due, nullptr);
    EXPECT_EQ(d->due->utc, 1);
    EXPECT_EQ(d->due->second, 59);
    EXPECT_EQ(u16(d->summary), u"still here");
    EXPECT_TRUE(logged(lines, "[smldsVitemApiDecodevCal] end of while"));

    const struct {
        VCalTime t;
        int valid;
    } table[] = {
        {{0, 2024, 2, 29, 0, 0, 0, 0}, 1}, {{0, 2023, 2, 29, 0, 0, 0, 0}, 1},  // leap years not checked
        {{0, 2024, 4, 31, 0, 0, 0, 0}, 1},                                     // nor 30-day months
        {{0, 2024, 2, 30, 0, 0, 0, 0}, 0}, {{0, 0, 1, 1, 0, 0, 0, 0}, 0},   {{0, 10000, 1, 1, 0, 0, 0, 0}, 0},
        {{0, 1, 13, 1, 0, 0, 0, 0}, 0},    {{0, 1, 1, 0, 0, 0, 0, 0}, 0},   {{0, 1, 1, 1, 24, 59, 59, 0}, 1},
        {{0, 1, 1, 1, 25, 0, 0, 0}, 0},    {{0, 1, 1, 1, 0, 60, 0, 0}, 0},  {{0, 1, 1, 1, 0, 0, 60, 0}, 0},
    };
    for (const auto &row : table)
        EXPECT_EQ(smldsVCalIsValidDateTime(&row.t), row.valid) << row.t.year << "-" << row.t.month << "-" << row.t.day;
}

TEST(VCalDecode, KeywordsAndPriority)
{
    const struct {
        const char *line;
        int32_t categories, klass, priority, dbType;
    } table[] = {
        {"CATEGORIES:BUSINESS;MEETING\r\nCLASS:PUBLIC\r\nPRIORITY:2\r\n", 0, 0x1, 2, 0},
        {"CATEGORIES:business\r\nCLASS:confidential\r\nPRIORITY:2\r\n", 0x2, 0x4, 3, 2},
        {"CATEGORIES:PHONE CALL\r\nCLASS:SECRET\r\nPRIORITY:1\r\n", 0x80, 0, 1, 2},
        {"CATEGORIES:BIRTHDAY\r\nCLASS:PRIVATE\r\nPRIORITY:7\r\n", 0x10000, 0x2, 2, 2},
    };
    for (const auto &row : table) {
        auto d = decode(row.line, row.dbType);
        ASSERT_NE(d->categories, nullptr);
        EXPECT_EQ(*d->categories, row.categories) << row.line;
        ASSERT_NE(d->class_, nullptr);
        EXPECT_EQ(*d->class_, row.klass) << row.line;
        ASSERT_NE(d->priority, nullptr);
        EXPECT_EQ(*d->priority, row.priority) << row.line;
    }
}

TEST(VCalDecode, StatusAndKind)
{
    auto todo = decode("BEGIN:VCALENDAR\r\nBEGIN:vtodo\r\nSTATUS:\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", 0, false);
    EXPECT_EQ(todo->kind, VCAL_KIND_TODO);
    ASSERT_NE(todo->status, nullptr);
    EXPECT_EQ(*todo->status, 0x8);
    platform::log_capture_begin();
    auto event = decode("STATUS:\r\n");
    auto lines = platform::log_capture_end();
    EXPECT_EQ(event->kind, 0);
    EXPECT_EQ(event->status, nullptr);
    EXPECT_TRUE(logged(lines, "[smldsVCalGetSTATUS]!!!Warning!!! There is no STATUS"));
    auto done = decode("STATUS:Needs Action\r\nSTATUS:COMPLETED\r\n");
    ASSERT_NE(done->status, nullptr);
    EXPECT_EQ(*done->status, 0x10);  // a later line replaces the slot
}

TEST(VCalDecode, RecurrenceRules)
{
    struct Row {
        const char *rule;
        int32_t frequency, interval, occurrences;
        std::vector<uint8_t> entries;
        int32_t weekly_mask, mp_mask;
    };
    const Row table[] = {
        {"W1 MO WE #10", VCAL_FREQ_WEEKLY, 1, 10, {}, 0x5, 0},
        {"D1 #0", VCAL_FREQ_DAILY, 1, -1, {}, 0, 0},
        {"d2", VCAL_FREQ_DAILY, 2, -2, {}, 0, 0},
        {"MP1 2- FR #0", VCAL_FREQ_MONTHLY_POS, 1, -1, {0x82}, -1, 0x10},
        {"MP2 1+ mo  tu", VCAL_FREQ_MONTHLY_POS, 2, -2, {1}, -1, 0x3},
        {"MD1 1 15 31- #5", VCAL_FREQ_MONTHLY_DAY, 1, 5, {1, 15, 31}, -1, -1},
        {"YM1 1 6- 12", VCAL_FREQ_YEARLY_MONTH, 1, -2, {1, 0, 12}, -1, -1},
        {"yd3 100 200 #999", VCAL_FREQ_YEARLY_DAY, 3, 999, {100, 200}, -1, -1},
    };
    for (const Row &row : table) {
        auto d = decode(std::string("RRULE:") + row.rule + "\r\n");
        ASSERT_NE(d->rrule, nullptr) << row.rule;
        const VCalRecurrenceDetail *det = d->rrule->detail;
        EXPECT_EQ(d->rrule->frequency, row.frequency) << row.rule;
        EXPECT_EQ(det->interval, row.interval) << row.rule;
        EXPECT_EQ(det->occurrences, row.occurrences) << row.rule;
        for (size_t i = 0; i < row.entries.size(); ++i)
            EXPECT_EQ(det->entries[i], row.entries[i]) << row.rule << " entry " << i;
        if (row.weekly_mask >= 0) {
            EXPECT_EQ(mask_at(det, 0), row.weekly_mask) << row.rule;
        }
        if (row.mp_mask >= 0) {
            EXPECT_EQ(mask_at(det, VCAL_RRULE_MP_MASK_OFFSET), row.mp_mask) << row.rule;
        }
    }
    auto until = decode("RRULE:W2 TU 20131231T000000Z\r\n");
    ASSERT_NE(until->rrule, nullptr);
    ASSERT_NE(until->rrule->detail->until, nullptr);
    EXPECT_EQ(until->rrule->detail->until->year, 2013);
    EXPECT_EQ(until->rrule->detail->until->utc, 1);

    for (const char *bad : {"D1 5", "W1 3", "X1", "D1 #1000", "D1 20130230T000000", "MD1 #-3", "RRULE:D1\r\nRRULE:D1 5"}) {
        std::string body = std::strncmp(bad, "RRULE:", 6) == 0 ? bad : std::string("RRULE:") + bad;
        platform::log_capture_begin();
        auto d = decode(body + "\r\n");
        auto lines = platform::log_capture_end();
        EXPECT_EQ(d->rrule, nullptr) << bad;
        EXPECT_TRUE(logged(lines, "Result RRULE is NULL")) << bad;
    }
    // Far more entries than the area holds: the rest are dropped.
    std::string many = "RRULE:MD1";
    for (int i = 0; i < 600; ++i)
        many += " " + std::to_string(1 + i % 31);
    auto d = decode(many + "\r\n");
    ASSERT_NE(d->rrule, nullptr);
    EXPECT_EQ(d->rrule->detail->entries[254], 1 + 254 % 31);
}

TEST(VCalDecode, Alarms)
{
    auto d = decode("AALARM:20130101T090000;PT5M;2;Wake up\r\n"
                    "AALARM;CHARSET=UTF-8:20130102T090000Z;P1DT2H;3;caf\xC3\xA9\\; late\r\n"
                    "AALARM:20130230T090000;PT5M;2;lost\r\n"
                    "DALARM:20130101T080000;;;Look\r\n");
    auto list = alarms(d.get());
    ASSERT_EQ(list.size(), 3u);
    ASSERT_NE(list[0]->start, nullptr);
    EXPECT_EQ(list[0]->start->hour, 9);
    ASSERT_NE(list[0]->snooze, nullptr);
    EXPECT_EQ(list[0]->snooze->minute, 5);
    EXPECT_EQ(list[0]->snooze->month, 0);
    EXPECT_EQ(list[0]->repeat, 2);
    EXPECT_EQ(u16(list[0]->text), u"Wake up");
    EXPECT_EQ(list[1]->snooze->day, 1);
    EXPECT_EQ(list[1]->snooze->hour, 2);
    EXPECT_EQ(list[1]->repeat, 3);
    EXPECT_EQ(u16(list[1]->text), u"caf\u00e9; late");
    // An invalid start is appended without its start and later fields.
    EXPECT_EQ(list[2]->start, nullptr);
    EXPECT_EQ(list[2]->snooze, nullptr);
    EXPECT_EQ(list[2]->text, nullptr);
    ASSERT_NE(d->displayAlarm, nullptr);
    EXPECT_EQ(d->displayAlarm->snooze, nullptr);  // empty fields keep their places
    EXPECT_EQ(u16(d->displayAlarm->text), u"Look");

    auto bad = decode("DALARM:2013;PT5M\r\nAALARM:\r\n");
    EXPECT_EQ(bad->displayAlarm, nullptr);
    EXPECT_EQ(bad->ptAudioAlarm == nullptr || bad->ptAudioAlarm->ptHead == nullptr, true);

    VCalTime t;
    ASSERT_EQ(smldsVCalParseDuration("P2W3DT4H5M6S", &t), 0);
    EXPECT_EQ((std::vector<int32_t>{t.weeks, t.day, t.hour, t.minute, t.second, t.month}),
              (std::vector<int32_t>{2, 3, 4, 5, 6, 0}));
    ASSERT_EQ(smldsVCalParseDuration("p1y2mt3m", &t), 0);
    EXPECT_EQ((std::vector<int32_t>{t.year, t.month, t.minute}), (std::vector<int32_t>{1, 2, 3}));
}

TEST(VCalDecode, TextsEscapesFoldingAndCharsets)
{
    const struct {
        const char *line;
        std::u16string summary;
    } table[] = {
        {"SUMMARY:abc\r\n def\r\n", u"abcdef"},
        {"SUMMARY:ab\r\n\tc\n d\r e\r\n", u"abcde"},
        {"SUMMARY;ENCODING=QUOTED-PRINTABLE:abc=\r\ndef=3D=C3=A9\r\n", u"abcdef=\u00e9"},
        {"SUMMARY;ENCODING=QUOTED-PRINTABLE:abc=\ndef\r\n", u"abcdef"},
        {"SUMMARY;ENCODING=BASE64:aGVsbG8gd29ybGQ=\r\n", u"hello world"},
        {"SUMMARY:a\\;b\\,c\\\\d\r\n", u"a;b,c\\d"},
        {"SUMMARY;CHARSET=ISO-8859-1:caf\xE9\r\n", u"caf\u00e9"},
        {"SUMMARY:\xE6\x97\xA5\xE6\x9C\xAC\r\n", u"\u65e5\u672c"},
        {"summary:lower case name\r\n", u"lower case name"},
        {"SUMMARY:first\r\nSUMMARY:second\r\n", u"second"},
    };
    for (const auto &row : table) {
        auto d = decode(row.line);
        EXPECT_EQ(u16(d->summary), row.summary) << row.line;
    }
    // Shift_JIS keeps its own bytes; a backslash after a lead byte is data.
    auto sj = decode("DESCRIPTION;CHARSET=SHIFT_JIS:\x95\\\\x\\;y\r\n"
                     "LOCATION;CHARSET=SHIFT_JIS;ENCODING=QUOTED-PRINTABLE:=95\\=41\\;\r\n");
    EXPECT_EQ(bytes(sj->description), "\x95\\x;y");  // the second backslash escapes x
    EXPECT_EQ(bytes(sj->location), "\x95\\A;");
    auto other = decode("DESCRIPTION;CHARSET=UTF-7:\x95\\;x\r\n");
    EXPECT_EQ(bytes(other->description), "\x95;x");
}

TEST(VCalDecode, PropertyList)
{
    platform::log_capture_begin();
    char text[] = "BEGIN:VEVENT\r\nX-FOO;A=1:bar\r\nno colon here\r\nX-ALLDAY:1\r\nattendee;ROLE=X:a@b\r\n"
                  "LOCATION;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:x\r\n:empty name\r\n";
    kvxList *list = smldsVItemGetList(text);
    auto lines = platform::log_capture_end();
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<int32_t, std::string>> got;
    for (kvxListNode *n = list->ptHead; n; n = n->ptNext) {
        auto *p = static_cast<VItemProperty *>(n->pItem);
        got.emplace_back(p->tag, std::string(p->nameAndParams) + "|" + p->value);
        if (p->tag == VITEM_TAG_LOCATION) {
            EXPECT_EQ(smldsVItemGetEncodingType(p->nameAndParams), VITEM_ENC_QP);
            EXPECT_EQ(smldsVItemGetCharset(p->nameAndParams), VITEM_CS_UTF8);
        }
    }
    smldsVItemFreeList(list);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, std::string>>{
                       {VITEM_TAG_BEGIN, "BEGIN|VEVENT"},
                       {VITEM_TAG_X_ALLDAY, "X-ALLDAY|1"},
                       {VITEM_TAG_ATTENDEE, "attendee;ROLE=X|a@b"},
                       {VITEM_TAG_LOCATION, "LOCATION;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE|x"}}));
    EXPECT_TRUE(logged(lines, "[smldsVItemGetList]Discard by not supported tag[X-FOO;A=1]"));
    EXPECT_EQ(smldsVItemGetCharset("X;CHARSET=KOI8-R"), VITEM_CS_OTHER);
    EXPECT_EQ(smldsVItemGetCharset("X;charset=shift_jis"), VITEM_CS_SHIFT_JIS);
    EXPECT_EQ(smldsVItemGetEncodingType("X;ENCODING=8bit"), VITEM_ENC_8BIT);
    EXPECT_EQ(smldsVItemGetEncodingType("X"), VITEM_ENC_NONE);
}

TEST(VCalDecode, ReleaseRoutinesTakeNull)
{
    smldsVitemApiFreeVCalData(nullptr);
    smldsVitemApiFreeVCardData(nullptr);
    smldsVitemApiFreeVNoteData(nullptr);
    smldsVitemApiFreeText(nullptr);
    auto *card = static_cast<VCardData *>(kvxMemAlloc(sizeof(VCardData)));
    card->raw = kvxStrDup("BEGIN:VCARD\r\nEND:VCARD\r\n");
    platform::log_capture_begin();
    smldsVitemApiFreeVCardData(card);
    auto lines = platform::log_capture_end();
    EXPECT_TRUE(logged(lines, "smldsVitemApiFreeVCardData End"));
}

}  // namespace
