// The driver channel and the test configuration: private-request table,
// answer check, calibration text, SetUp.ini.
#include "DriverChannel.h"
#include "TestConfig.h"
#include "inprocess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace wlantest::testing {
namespace {

iw_priv_args entry(uint32_t cmd, uint16_t set, uint16_t get, const char *name)
{
    iw_priv_args e{};
    e.cmd = cmd;
    e.set_args = set;
    e.get_args = get;
    std::strncpy(e.name, name, sizeof e.name);
    return e;
}

TEST(HostcmdLookupTest, Table)
{
    struct Case {
        std::vector<iw_priv_args> table;
        HostcmdLookup want;
        uint32_t request;
    } cases[] = {
        {{entry(0x8BE0, 1, 1, "other"), entry(0x89F1, 0x17FF, 0x17FF, "hostcmd")}, HostcmdLookup::kFound, 0x89F1},
        {{entry(0x89F0, 1, 1, "hostcmd")}, HostcmdLookup::kFound, 0x89F0},
        // Below the device-private range: the first unnamed entry of the same argument types.
        {{entry(0x8BE1, 0x17FF, 0x1000, ""), entry(0x8BE2, 0x17FF, 0x17FF, ""), entry(0x8BE3, 0x17FF, 0x17FF, ""),
          entry(0x0005, 0x17FF, 0x17FF, "hostcmd")},
         HostcmdLookup::kFound, 0x8BE2},
        {{entry(0x8BE1, 0x17FF, 0x1000, ""), entry(0x0005, 0x17FF, 0x17FF, "hostcmd")},
         HostcmdLookup::kInvalidDefinition, 5},
        {{entry(0x89F1, 1, 1, "hostcmd2"), entry(0x89F2, 1, 1, "")}, HostcmdLookup::kMissing, 0},
        {{}, HostcmdLookup::kNoTable, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        uint32_t request = 0, invalid = 0;
        const HostcmdLookup got = FindHostcmdRequest(cases[i].table.data(), cases[i].table.size(), &request, &invalid);
        EXPECT_EQ(cases[i].want, got) << "case " << i;
        if (got == HostcmdLookup::kFound) {
            EXPECT_EQ(cases[i].request, request) << "case " << i;
        }
        if (got == HostcmdLookup::kInvalidDefinition) {
            EXPECT_EQ(cases[i].request, invalid) << "case " << i;
        }
    }
    // A 16-character name without its NUL is not "hostcmd".
    iw_priv_args full = entry(0x89F1, 1, 1, "");
    std::memcpy(full.name, "hostcmdhostcmdxx", 16);
    uint32_t request = 0, invalid = 0;
    EXPECT_EQ(HostcmdLookup::kMissing, FindHostcmdRequest(&full, 1, &request, &invalid));
}

TEST(AnswerCheckTest, Table)
{
    struct Case {
        uint32_t id, error;
        uint16_t result;
        int want;
    } cases[] = {
        {0x9006, 0, 0, 0},
        {0x9006, 0, 0x1234, 0},  // a result half-word alone is no error
        {0x1006, 0, 0, 1},       // still the request id
        {0x9007, 0, 0, 1},
        {0x9006, 5, 0, 5},
        {0x1006, 5, 0, 1},
    };
    for (const Case &c : cases) {
        MfgCommand answer{};
        answer.id = c.id;
        answer.error = c.error;
        answer.result = c.result;
        EXPECT_EQ(c.want, MfgCheckAnswer(answer, 0x9006)) << std::hex << c.id << " " << c.error;
    }
}

std::vector<uint8_t> parse(const std::string &text, size_t max = kCalibrationMax)
{
    std::vector<uint8_t> out(max + 1, 0xEE);
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    const size_t n = text.empty() ? 0 : ParseCalibration(f, out.data(), max);
    if (f)
        std::fclose(f);
    EXPECT_EQ(0xEE, out[max]);  // nothing past the room
    out.resize(n);
    return out;
}

TEST(CalibrationTextTest, Table)
{
    using B = std::vector<uint8_t>;
    EXPECT_EQ((B{0x00, 0x12, 0x34}), parse("0x12 34"));
    EXPECT_EQ((B{0xAB, 0xC0, 0xD0}), parse("ab c\nD"));
    EXPECT_EQ((B{0x10, 0xF0}), parse("g1z\tF-"));
    EXPECT_EQ((B{}), parse("xyz \r\n"));
    EXPECT_EQ((B{0x12, 0x34}), parse("12345678", 2));
    EXPECT_EQ(kCalibrationMax, parse(std::string(4000, 'A')).size());
}

std::string ini(const std::string &text, const char *section, const char *key)
{
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    const std::optional<std::string> v = f ? IniFind(f, section, key) : std::nullopt;
    if (f)
        std::fclose(f);
    return v ? "=" + *v : "absent";
}

TEST(IniTest, Lookups)
{
    const std::string text =
        "; SetUp\n[DEBUG]\ndebugLog=1\n[dutinitset]\r\n"
        "NO_EEPROM =  0x1F  trailing\n"
        "eth_port\t=\twlan7\r\n"
        "empty=\n"
        "[Other]\nETH_PORT=wlan9\n";
    EXPECT_EQ("=wlan7", ini(text, "DutInitSet", "ETH_PORT"));
    EXPECT_EQ("=0x1F", ini(text, "DutInitSet", "no_eeprom"));
    EXPECT_EQ("=", ini(text, "DutInitSet", "empty"));
    EXPECT_EQ("=1", ini(text, "debug", "DEBUGLOG"));
    EXPECT_EQ("absent", ini(text, "DEBUG", "ETH_PORT"));  // the next section ends the search
    EXPECT_EQ("=wlan9", ini(text, "Other", "ETH_PORT"));
    EXPECT_EQ("absent", ini(text, "Missing", "ETH_PORT"));
    // Lines of at most 255 characters: the rest of a longer one reads as a line of its own.
    EXPECT_EQ("=v", ini("[S]\n" + std::string(255, 'x') + "k=v\n", "S", "k"));
}

TEST_F(InProcess, IniFilesAndTheTestLog)
{
    root_.write("SetUp.ini", "[DEBUG]\ndebugLog = 0x1\n[DutInitSet]\nNoEepromWlanFlexFileName=Cal.conf\nn=12ab\n");
    EXPECT_EQ(31, GetPrivateProfileInt("x", "y", 31, "SetUp.ini", false));
    EXPECT_EQ(1, GetPrivateProfileInt("DEBUG", "debugLog", 0, "SetUp.ini", false));
    EXPECT_EQ(12, GetPrivateProfileInt("DutInitSet", "n", 0, "SetUp.ini", false));
    std::string v;
    EXPECT_EQ(-1, GetPrivateProfileString("A", "B", "dflt", &v, "/etc/none.ini", true));
    EXPECT_EQ("dflt", v);
    DutSharedClss();
    EXPECT_EQ("Cannot Find File /etc/none.ini\nBT conf>>BtCalData_ext.conf\nWiFi conf>>Cal.conf\nDutSharedClss()...\n",
              root_.read("Test.txt"));
}

TEST_F(InProcess, LowerCaseSetUpIniNamesTheInterface)
{
    root_.write("etc/rigdesk/SetUp.ini", "[dutinitset]\neth_port = wlan7\n");
    ASSERT_EQ(0, WifiIf_OpenDevice());
    EXPECT_EQ("wlan7", WifiIf_InterfaceName());
    root_.remove("etc/rigdesk/SetUp.ini");
    ASSERT_EQ(0, WifiIf_OpenDevice());
    EXPECT_EQ("wlan0", WifiIf_InterfaceName());
}

TEST_F(InProcess, PrivateTableCases)
{
    struct Case {
        const char *privtab;  // null: no file (the default table)
        int open;
        uint32_t request;
    } cases[] = {
        {nullptr, 0, 0x89F1},
        {"0x8BE0 0x17FF 0x17FF hostcmd\n", 0, 0x8BE0},
        {"0x8BE1 0x17FF 0x1000\n0x8BE2 0x17FF 0x17FF\n0x0005 0x17FF 0x17FF hostcmd\n", 0, 0x8BE2},
        {"0x8BE1 0x17FF 0x1000\n0x0005 0x17FF 0x17FF hostcmd\n", -1, 0},
        {"0x8BE2 0x17FF 0x17FF other\n", -1, 0},
        {"", -1, 0},
    };
    for (const Case &c : cases) {
        if (c.privtab)
            root_.write("wext/privtab", c.privtab);
        else
            root_.remove("wext/privtab");
        ASSERT_EQ(c.open, WifiIf_OpenDevice()) << (c.privtab ? c.privtab : "default");
        EXPECT_EQ(c.request, WifiIf_HostcmdRequest());
        // A found request reaches the driver; a failed open fails every command.
        EXPECT_EQ(c.open == 0 ? 0 : -1, DutIf_WriteMACReg(0xA478, 1));
    }
}

TEST_F(InProcess, RecordsAndAnswers)
{
    ASSERT_EQ(0, WifiIf_OpenDevice());
    root_.records();
    ASSERT_EQ(0, DutIf_WriteMACReg(0x1A478, 0xFFFFFFFF));
    ASSERT_EQ(0, DutIf_WriteMACReg(0xA52C, 0x5544));
    root_.write("wext/script", "badid 0x1001\n");
    EXPECT_EQ(1, DutIf_WriteMACReg(0xA52C, 0x5544));
    root_.write("wext/script", "error 0x1001 0x2A\n");
    EXPECT_EQ(0x2A, DutIf_WriteMACReg(0xA52C, 0x5544));
    const std::vector<Record> r = root_.records();
    ASSERT_EQ(4u, r.size());
    EXPECT_EQ(0x0089u, r[0].word(0) & 0xFFFF);
    EXPECT_EQ(32, r[0].size);
    EXPECT_EQ(0x1001u, r[0].id);
    EXPECT_EQ(1u, r[0].action);
    EXPECT_EQ(0x8000A478u, r[0].word(20));
    EXPECT_EQ(0xFFFFFFFFu, r[0].word(24));
    EXPECT_EQ(0x8000A52Cu, r[1].word(20));
    EXPECT_EQ(0u, r[0].word(16));  // the error word goes out as 0
    for (size_t i = 1; i < r.size(); ++i)
        EXPECT_EQ(uint16_t(r[i - 1].sequence + 1), r[i].sequence);
}

TEST_F(InProcess, CalibrationLoad)
{
    ASSERT_EQ(0, WifiIf_OpenDevice());
    root_.records();
    EXPECT_EQ(1, DutIf_LoadCalFile("/system/etc/firmware/tlqn/none.conf"));
    root_.write("system/etc/firmware/tlqn/cal.conf", "AABBCCDDEEFF\n0x12 34\n");
    EXPECT_EQ(0, DutIf_LoadCalFile("/system/etc/firmware/tlqn/cal.conf"));
    root_.write("system/etc/firmware/tlqn/short.conf", "AABB\n");
    EXPECT_EQ(0, DutIf_LoadCalFile("/system/etc/firmware/tlqn/short.conf"));
    const std::vector<Record> r = root_.records();
    ASSERT_EQ(2u, r.size());
    EXPECT_EQ(0x1087u, r[0].id);
    EXPECT_EQ(1u, r[0].action);
    EXPECT_EQ(31, r[0].size);
    EXPECT_EQ(3u, r[0].word(24));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x12, 0x34}), std::vector<uint8_t>(r[0].bytes.begin() + 28, r[0].bytes.end()));
    EXPECT_EQ(28, r[1].size);
    EXPECT_EQ(0u, r[1].word(24));
    EXPECT_THAT(root_.read("Test.txt"), ::testing::EndsWith("\nFile /system/etc/firmware/tlqn/none.conf cannot be found!\n"));
}

}  // namespace
}  // namespace wlantest::testing
