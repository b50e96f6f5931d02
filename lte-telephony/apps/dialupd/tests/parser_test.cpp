// The CP reply parser in data mode: final replies, the two parameter lines
// and what reaches the stack, NO CARRIER and LINKDOWN.
#include "modem.h"

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_calls;

void note(const std::string &s) { g_calls.push_back(s); }
void on_terminate() { note("terminate"); }
void on_mark() { note("markNetworkTerminated"); }
void on_update(const IpParamsRecord *p)
{
    char text[128];
    std::snprintf(text, sizeof(text), "update %08x %08x %08x %02x%02x%02x%02x%02x%02x%02x%02x", p->ipv4Address,
                  p->primaryDns, p->secondaryDns, p->interfaceId[0], p->interfaceId[1], p->interfaceId[2],
                  p->interfaceId[3], p->interfaceId[4], p->interfaceId[5], p->interfaceId[6], p->interfaceId[7]);
    note(text);
}

class Parser : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        modemControl.ops = PppStackOps{};
        modemControl.ops.terminate = on_terminate;
        modemControl.ops.markNetworkTerminated = on_mark;
        modemControl.ops.updateIpParams = on_update;
        modemControl.modem_current_cid = 0;
        modemControl.ipValid = 0;
        modemControl.atResult = -1;
        modemControl.ipv4Address = modemControl.primaryDns = modemControl.secondaryDns = 0;
        std::memset(modemControl.ipv6Address, 0, 16);
        sem_init(&modemControl.atResponse, 0, 0);
        atWaiting = 1;
    }
    void TearDown() override
    {
        sem_destroy(&modemControl.atResponse);
        modemControl.ops = PppStackOps{};
        atWaiting = 0;
    }
    void parse(const std::string &text) { modem_parse_lines(text.data(), text.size()); }
    bool posted() { return sem_trywait(&modemControl.atResponse) == 0; }
    std::string cid_property()
    {
        char v[PROPERTY_VALUE_MAX];
        property_get("sys.ppp.cid", v, "");
        return v;
    }
};

TEST_F(Parser, FinalRepliesSetTheResultAndPostOnce)
{
    const struct {
        const char *text;
        int result;
    } cases[] = {{"\r\nOK\r\n", 1},          {"\r\nok\r\n", 1},     {"\r\nERROR\r\n", 0},
                 {"\r\n+CME ERROR: 30\r\n", 0}, {"\r\nCONNECT\r\n", 1}, {"\r\nConnect 115200\r\n", 1}};
    for (const auto &c : cases) {
        atWaiting = 1;
        modemControl.atResult = -1;
        parse(c.text);
        EXPECT_EQ(modemControl.atResult, c.result) << c.text;
        EXPECT_TRUE(posted()) << c.text;
        EXPECT_FALSE(posted()) << c.text;
    }
    // With no transaction waiting the result is kept but nothing is posted.
    atWaiting = 0;
    parse("\r\nOK\r\n");
    EXPECT_EQ(modemControl.atResult, 1);
    EXPECT_FALSE(posted());
}

TEST_F(Parser, ContextParametersOfTheCurrentCidReachTheStackAtOk)
{
    parse("\r\n+CGCONTRDP: 1,5,\"internet\",\"10.1.2.3.255.255.255.0\",,\"10.1.2.10\",\"10.1.2.11\"\r\n");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(modemControl.ipValid, 1);
    parse("\r\nOK\r\n");
    EXPECT_EQ(g_calls, std::vector<std::string>{"update 0a010203 0a01020a 0a01020b 0000000000000000"});
    EXPECT_EQ(modemControl.ipValid, 0);
    EXPECT_TRUE(posted());
    // A second OK hands nothing more.
    atWaiting = 1;
    parse("\r\nOK\r\n");
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(Parser, ParametersOfAnotherCidChangeNothing)
{
    for (const char *line : {"+CGCONTRDP: 2,5,\"internet\",\"10.1.2.3.255.255.255.0\",,\"10.1.2.10\"\r\n",
                             "+CGCONTRDP: x,5,\"a\",\"10.1.2.3.255.255.255.0\"\r\n",
                             "+CGCONTRDP: 11,5,\"a\",\"10.1.2.3.255.255.255.0\"\r\n",
                             "+CGDCONT: 2,\"IP\",\"x\",\"10.9.9.9\",0,0,\"80210a030100108106010203040000\"\r\n"}) {
        parse(line);
        EXPECT_EQ(modemControl.ipValid, 0) << line;
        EXPECT_EQ(modemControl.ipv4Address, 0u) << line;
    }
    parse("\r\nOK\r\n");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(modemControl.atResult, 1);
    EXPECT_TRUE(posted());
}

TEST_F(Parser, AnIpv6AddressOf32NumbersSetsTheInterfaceIdentifier)
{
    parse("+CGCONTRDP: 1,5,\"ims\",\"32.1.13.184.0.0.0.0.2.17.34.51.68.85.102.119."
          "255.255.255.255.255.255.255.255.0.0.0.0.0.0.0.0\",,\"8.8.8.8\"\r\nOK\r\n");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "update 00000000 08080808 00000000 0211223344556677");
    const uint8_t expected[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(std::memcmp(modemControl.ipv6Address, expected, 16), 0);
    EXPECT_EQ(split_addr_mask("1.2.3"), "");
    EXPECT_EQ(split_addr_mask("1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16"), "0102:0304:0506:0708:090a:0b0c:0d0e:0f10");
    EXPECT_EQ(split_addr_mask("1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.256"), "");
}

TEST_F(Parser, AQuotedFieldRunsToItsClosingQuote)
{
    parse("+CGCONTRDP: 1,5,\"apn,with,commas\",\"10.1.2.3.255.255.255.0\"junk,,\"10.1.2.10\r\nOK\r\n");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "update 0a010203 0a01020a 00000000 0000000000000000");
    g_calls.clear();
    atWaiting = 1;
    parse("+CGCONTRDP: ,5,\"a\",\"10.1.2.3\"\r\n+CGCONTRDP: \r\n+CGCONTRDP: 1\r\nOK\r\n");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Parser, AnIpv6DnsIsIgnored)
{
    parse("+CGCONTRDP: 1,5,\"a\",\"10.0.0.1.255.0.0.0\",,\"32.1.13.184.0.0.0.0.0.0.0.0.0.0.0.1\",\"1.1.1.1\"\r\n"
          "OK\r\n");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "update 0a000001 00000000 01010101 0000000000000000");
}

TEST_F(Parser, ThePcoConfigureNakGivesTheDns)
{
    // IPCP entry (0x8021, 16 bytes): Nak, id 1, length 16, options 0x81 and
    // 0x83; before it an entry of another protocol that is skipped whole.
    parse("+CGDCONT: 1,\"IP\",\"x\",\"10.1.2.3\",0,0,\"c0230401020304"
          "80211003010010810608080808830608080404\"\r\nOK\r\n");
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], "update 0a010203 08080808 08080404 0000000000000000");
}

TEST_F(Parser, MalformedPcoEndsTheWalkButStillStoresTheDns)
{
    const char *cases[] = {
        "+CGDCONT: 1,\"IP\",\"x\",\"10.1.2.3\",0,0,\"8021ff03\"\r\nOK\r\n",              // runs past the end
        "+CGDCONT: 1,\"IP\",\"x\",\"10.1.2.3\",0,0,\"802100\"\r\nOK\r\n",                // length 0
        "+CGDCONT: 1,\"IP\",\"x\",\"10.1.2.3\",0,0,\"80210803010008810008\"\r\nOK\r\n",  // option length 0
        "+CGDCONT: 1,\"IP\",\"x\",\"10.1.2.3\",0,0,\"802110020100108106080808088306\"\r\nOK\r\n",  // Ack, cut
        "+CGDCONT: 1,\"IP\",\"x\",\"10.1.2.3\",0,0,\"zz\"\r\nOK\r\n",
        "+CGDCONT: 1,\"IP\",\"x\",\"10.1.2.3\",0,0,\"8021100301001081060000000083060000000\"\r\nOK\r\n",
    };
    for (const char *text : cases) {
        g_calls.clear();
        atWaiting = 1;
        parse(text);
        ASSERT_EQ(g_calls.size(), 1u) << text;
        EXPECT_EQ(g_calls[0], "update 0a010203 00000000 00000000 0000000000000000") << text;
    }
}

TEST_F(Parser, NoCarrierAndLinkdownTerminateAndClearTheCid)
{
    for (const char *text : {"\r\nNO CARRIER\r\n", "\r\nLINKDOWN\r\n", "\r\nno carrier\r\n"}) {
        ASSERT_EQ(property_set("sys.ppp.cid", "1"), 0);
        g_calls.clear();
        atWaiting = 0;
        parse(text);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"markNetworkTerminated", "terminate"})) << text;
        EXPECT_EQ(cid_property(), "-1") << text;
        EXPECT_FALSE(posted());
    }
}

TEST_F(Parser, ALastLineWithoutTerminatorIsNotParsed)
{
    parse("\r\nOK");
    EXPECT_EQ(modemControl.atResult, -1);
    parse("\r\n\r\n\r\nOK\n");
    EXPECT_EQ(modemControl.atResult, 1);
}

}  // namespace
