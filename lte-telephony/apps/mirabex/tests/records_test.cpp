// mirabex's pure parts against hand-made vectors: atil records, the line
// reader and classifier, +DIP indications, table lines, bit maps and
// frequency lists.
#include "at_records.h"
#include "atchannel.h"
#include "dip.h"
#include "jig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace mirabex;
using mirabex_test::hex;
using mirabex_test::unhex;

namespace {

// requestNo 7, type 2, srvType 5, "AT+CGSN", "+CGSN:"
const char kRequestHex[] = "07000000"
                           "02000000"
                           "05000000"
                           "07000000"
                           "410054002b00430047005300"
                           "4e000000"
                           "06000000"
                           "2b00430047005300"
                           "4e003a00"
                           "00000000";

TEST(Records, RequestFromHex)
{
    const std::string bytes = unhex(kRequestHex);
    AtServiceRequest r;
    ASSERT_TRUE(parse_at_service_request(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &r));
    EXPECT_EQ(r.requestNo, 7);
    EXPECT_EQ(r.type, 2);
    EXPECT_EQ(r.srvType, 5);
    EXPECT_EQ(r.command, "AT+CGSN");
    EXPECT_TRUE(r.hasPrefix);
    EXPECT_EQ(r.prefix, "+CGSN:");

    // A null prefix (-1) is no prefix; a cut record or a null command is invalid.
    std::string nullPrefix = bytes.substr(0, 32) + unhex("ffffffff");
    ASSERT_TRUE(parse_at_service_request(reinterpret_cast<const uint8_t *>(nullPrefix.data()), nullPrefix.size(), &r));
    EXPECT_FALSE(r.hasPrefix);
    for (size_t cut : {size_t(0), size_t(3), size_t(12), size_t(20), size_t(32), size_t(40), bytes.size() - 1}) {
        AtServiceRequest c;
        EXPECT_FALSE(parse_at_service_request(reinterpret_cast<const uint8_t *>(bytes.data()), cut, &c)) << cut;
    }
    const std::string nullCommand = bytes.substr(0, 12) + unhex("ffffffff") + unhex("00000000" "00000000");
    EXPECT_FALSE(parse_at_service_request(reinterpret_cast<const uint8_t *>(nullCommand.data()), nullCommand.size(), &r));
    // A count past the data.
    const std::string huge = bytes.substr(0, 12) + unhex("ffffff7f") + std::string(8, '\0');
    EXPECT_FALSE(parse_at_service_request(reinterpret_cast<const uint8_t *>(huge.data()), huge.size(), &r));
}

std::string str(const std::vector<uint8_t> &v)
{
    return std::string(v.begin(), v.end());
}

TEST(Records, RepliesToHex)
{
    EXPECT_EQ(hex(str(build_solicited_reply(7, false, {"123"}))), "00000000"
                                                                   "07000000"
                                                                   "00000000"
                                                                   "01000000"
                                                                   "03000000"
                                                                   "3100320033000000");
    EXPECT_EQ(hex(str(build_solicited_reply(9, true, {"ignored"}))), "00000000"
                                                                      "09000000"
                                                                      "01000000");
    EXPECT_EQ(hex(str(build_solicited_reply(1, false, {}))), "00000000010000000000000000000000");
    EXPECT_EQ(hex(str(build_unsolicited_record("RING"))), "01000000"
                                                          "00000000"
                                                          "00000000"
                                                          "04000000"
                                                          "520049004e004700"
                                                          "00000000");
    EXPECT_EQ(hex(str(frame_record({1, 2, 3}))), "00000003010203");
}

TEST(Records, ReaderCutsTheStream)
{
    RecordReader reader;
    const std::string stream = unhex("00000002abcd" "00000000" "0010");
    std::memcpy(reader.space(), stream.data(), stream.size());
    reader.appended(stream.size());
    const uint8_t *p;
    size_t n;
    ASSERT_EQ(reader.next(&p, &n), RecordReader::kRecord);
    EXPECT_EQ(hex(std::string(reinterpret_cast<const char *>(p), n)), "abcd");
    ASSERT_EQ(reader.next(&p, &n), RecordReader::kRecord);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(reader.next(&p, &n), RecordReader::kNone);
    const std::string rest = unhex("01ff");  // length 0x1001ff: over the limit
    std::memcpy(reader.space(), rest.data(), rest.size());
    reader.appended(rest.size());
    EXPECT_EQ(reader.next(&p, &n), RecordReader::kTooLong);
}

TEST(Records, RawLinesSplitAtEitherLineEnd)
{
    char buffer[64];
    const std::string in = "\r\nAT+CGSN\rat\n\n\rAT+";
    std::memcpy(buffer, in.data(), in.size());
    std::vector<std::string> lines;
    const size_t rest = take_raw_lines(buffer, in.size(), &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"AT+CGSN", "at"}));
    EXPECT_EQ(std::string(buffer, rest), "AT+");
    EXPECT_EQ(take_raw_lines(buffer, 0, &lines), 0u);
}

std::vector<std::string> lines_of(const std::string &input, std::string *rest)
{
    LineBuffer b;
    std::memcpy(b.data, input.data(), input.size());
    b.length = input.size();
    b.data[b.length] = '\0';
    std::vector<std::string> out;
    std::string line;
    while (at_readline(&b, &line))
        out.push_back(line);
    *rest = std::string(b.data + b.cursor, b.length - b.cursor);
    return out;
}

TEST(Lines, ReadlineTable)
{
    struct Case {
        std::string input;
        std::vector<std::string> lines;
        std::string rest;
    } cases[] = {
        {"\r\nOK\r\n", {"OK"}, ""},
        {"\r\n+CGSN: 1\r\n\r\nOK\r\n", {"+CGSN: 1", "OK"}, ""},
        {"a\rb\nc\r\n\r\npart", {"a", "b", "c"}, "part"},
        {"\r\n> ", {"> "}, ""},
        {"> x", {}, "> x"},
        {"\r\r\n\n", {}, ""},
        {"", {}, ""},
    };
    for (const Case &c : cases) {
        std::string rest;
        EXPECT_EQ(lines_of(c.input, &rest), c.lines) << hex(c.input);
        EXPECT_EQ(rest, c.rest) << hex(c.input);
    }
}

TEST(Lines, CompactKeepsAPartialAndDropsAFullBuffer)
{
    LineBuffer b;
    std::memcpy(b.data, "OK\r\npar", 7);
    b.length = 7;
    std::string line;
    ASSERT_TRUE(at_readline(&b, &line));
    EXPECT_EQ(at_buffer_compact(&b), kLineBufferSize - 3);
    EXPECT_EQ(std::string(b.data, b.length), "par");
    std::memset(b.data, 'x', kLineBufferSize);
    b.length = kLineBufferSize;
    b.cursor = 0;
    EXPECT_FALSE(at_readline(&b, &line));
    EXPECT_EQ(at_buffer_compact(&b), kLineBufferSize);
    EXPECT_EQ(b.length, 0u);
}

TEST(Lines, ClassifyTable)
{
    auto pending = [](int type, const char *prefix, bool pdu = false, size_t seen = 0) {
        PendingCommand p;
        p.type = type;
        p.hasPrefix = prefix != nullptr;
        p.prefix = prefix ? prefix : "";
        p.pduPrompt = pdu;
        p.intermediates = seen;
        return p;
    };
    struct Case {
        int channel;
        PendingCommand p;
        std::string line;
        LineClass want;
    } cases[] = {
        {0, pending(3, ""), "OK", kLineFinalSuccess},
        {0, pending(3, ""), "NO CARRIER", kLineUnsolicited},
        {0, pending(3, ""), "CONNECT 9600", kLineFinalSuccess},
        {2, pending(3, ""), "CONNECT", kLineUnsolicited},
        {1, pending(3, ""), "CONNECT", kLineUnsolicited},
        {0, pending(2, "+C"), "+CME ERROR: 10", kLineFinalError},
        {0, pending(2, "+C"), "error", kLineFinalError},
        {0, pending(0, nullptr), "no dialtone", kLineFinalError},
        {0, pending(0, nullptr), "ok", kLineUnsolicited},  // "OK" is case-sensitive
        {0, pending(0, nullptr), "+CGSN: 1", kLineUnsolicited},
        {0, pending(1, nullptr), "35693803", kLineIntermediate},
        {0, pending(1, nullptr, false, 1), "35693803", kLineUnsolicited},
        {0, pending(1, nullptr), "x1", kLineUnsolicited},
        {0, pending(2, "+CSQ:"), "+CSQ: 1,2", kLineIntermediate},
        {0, pending(2, "+CSQ:"), "+CSQ: 1,2", kLineIntermediate},
        {0, pending(2, "+CSQ:", false, 1), "+CSQ: 3,4", kLineUnsolicited},
        {0, pending(2, "+CSQ:"), "+csq: 1", kLineUnsolicited},
        {0, pending(2, nullptr), "+CSQ: 1", kLineUnsolicited},
        {0, pending(3, nullptr), "anything", kLineIntermediate},
        {0, pending(3, "+X:", false, 5), "+X: 6", kLineIntermediate},
        {0, pending(3, "+X:"), "+Y: 6", kLineUnsolicited},
        {0, pending(2, "+C", true), "> ", kLinePromptTaken},
        {0, pending(2, "+C"), "> ", kLineUnsolicited},
        {0, pending(9, nullptr), "x", kLineUnsupportedType},
    };
    for (const Case &c : cases)
        EXPECT_EQ(at_classify_line(c.channel, c.p, c.line), c.want) << c.channel << " " << c.p.type << " " << c.line;
    EXPECT_TRUE(at_is_sms_prefix("+CMT: ,23"));
    EXPECT_FALSE(at_is_sms_prefix("+CMTI: \"SM\",1"));
    EXPECT_TRUE(at_is_forwarded_prefix("+CUSD: 0"));
    EXPECT_FALSE(at_is_forwarded_prefix("+CREG: 1"));
}

TEST(Dip, IndicationTable)
{
    struct Case {
        const char *line;
        bool ok;
        long values[6];
    } cases[] = {
        {"+DIP: 1,2,3,4,5,6", true, {1, 2, 3, 4, 5, 6}},
        {"+DIP:\"40\", \"38950\",0,\"3\",1,0", true, {40, 38950, 0, 3, 1, 0}},
        {"+DIP: 1,2,3,4,5", false, {}},
        {"+DIP: 1,2,x,4,5,6", false, {}},
        {"+DIP: 1,,3,4,5,6", false, {}},
        {"+DIP 1,2,3,4,5,6", false, {}},
        {"+DIP: \"1,2,3,4,5,6", false, {}},
        {"+DIP: 99999999999999999999999,2,3,4,5,6", false, {}},
    };
    for (const Case &c : cases) {
        DipIndication d;
        ASSERT_EQ(parse_dip_indication(c.line, &d), c.ok) << c.line;
        if (!c.ok)
            continue;
        const long got[6] = {d.band, d.arfcn, d.serviceType, d.networkMode, d.dipOption, d.screenState};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(got[i], c.values[i]) << c.line << " " << i;
    }
}

TEST(Dip, TableLines)
{
    struct Case {
        const char *line;
        DipTableLine kind;
        long band, arfcn, mode;
        uint32_t bitMap;
        bool missing;
    } cases[] = {
        {"  40,38950,3,0x2000C\n", kDipData, 40, 38950, 3, 0x2000C, false},
        {"7, 100, 259, 2000c", kDipData, 7, 100, 259, 0x2000C, false},
        {"# comment", kDipComment, 0, 0, 0, 0, false},
        {"\t0xFF", kDipEnd, 0, 0, 0, 0, false},
        {"\n", kDipNoBand, 0, 0, 0, 0, false},
        {"40", kDipNoArfcn, 0, 0, 0, 0, false},
        {"40,38950", kDipNoMode, 0, 0, 0, 0, false},
        {"40,38950,3", kDipData, 40, 38950, 3, 0, true},
    };
    for (const Case &c : cases) {
        DipTableEntry e;
        ASSERT_EQ(parse_dip_table_line(c.line, &e), c.kind) << c.line;
        if (c.kind != kDipData)
            continue;
        EXPECT_EQ(e.band, c.band);
        EXPECT_EQ(e.arfcn, c.arfcn);
        EXPECT_EQ(e.mode, c.mode);
        EXPECT_EQ(e.bitMap, c.bitMap) << c.line;
        EXPECT_EQ(e.bitMapMissing, c.missing);
    }
}

TEST(Dip, BitIndices)
{
    struct Case {
        uint32_t bits;
        bool ok;
        int max, min;
    } cases[] = {
        {0x0C, true, 3, 2}, {0x0B, true, 3, 3}, {0xFF, true, 7, 0}, {0x01, true, 0, 0},
        {0x80, true, 7, 7}, {0x70, true, 6, 4}, {0x00, false, 0, 0}, {0x100, false, 0, 0},
    };
    for (const Case &c : cases) {
        int max = -1, min = -1;
        ASSERT_EQ(dip_bit_indices(c.bits, &max, &min), c.ok) << c.bits;
        if (c.ok) {
            EXPECT_EQ(max, c.max) << c.bits;
            EXPECT_EQ(min, c.min) << c.bits;
        }
    }
}

TEST(Dip, FrequencyListsRepeatTheLastValue)
{
    char dir[] = "/tmp/mirabex_freq.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/list";
    struct Case {
        const char *text;
        std::vector<uint32_t> values;
    } cases[] = {
        {"312000 624000 832000 \n", {312000, 624000, 832000, 832000, 832000, 832000, 832000, 832000}},
        {"1 2 3 4 5 6 7 8 9 10\n", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"5\n6 7\n", {5, 6, 7, 7, 7, 7, 7, 7}},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(mirabex_test::write_file(path, c.text));
        uint32_t values[8] = {};
        ASSERT_EQ(get_available_freq(path.c_str(), values, 8), 0);
        EXPECT_EQ(std::vector<uint32_t>(values, values + 8), c.values) << c.text;
    }
    uint32_t values[8];
    EXPECT_EQ(get_available_freq((path + ".none").c_str(), values, 8), -1);
    EXPECT_EQ(get_available_freq(nullptr, values, 8), -1);
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
