// The four AT transactions, run as the PPP stack's handler runs them,
// against the simulated CP, with the relay thread parsing the replies.
#include "common.h"
#include "modem.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

class Transactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        nodes_ = std::make_unique<ModemNodes>();
        ASSERT_TRUE(nodes_->ok());
    }
    void TearDown() override
    {
        if (up_)
            modem_deinit();
        nodes_.reset();
        unsetenv("PLATFORM_ROOT");
    }
    // The modem up, the PC's context 1 defined and dialled.
    void dial(const std::string &priorCid = "")
    {
        if (!priorCid.empty()) {
            ASSERT_EQ(property_set("sys.ppp.cid", priorCid.c_str()), 0);
        }
        modem_init();
        up_ = true;
        ASSERT_GE(nodes_->ppprd->accept(kPatienceMs), 0);
        ASSERT_TRUE(nodes_->pc->write("AT+CGDCONT=1,\"IP\",\"x\"\r"));
        ASSERT_TRUE(nodes_->cp->wait_line("AT+CGDCONT=1", kPatienceMs));
        ASSERT_TRUE(nodes_->pc->write("ATDT*99***1#\r"));
        std::string seen;
        ASSERT_TRUE(eventually([&] {
            seen += nodes_->pc->read(256, 50);
            return seen.find("\r\nCONNECT\r\n") != std::string::npos;
        }));
        ASSERT_EQ(ModemNodes::cid_property(), "1");
        nodes_->cp->clear();
    }
    std::vector<std::string> cp_lines() const { return nodes_->cp->lines(); }

    std::unique_ptr<ModemNodes> nodes_;
    bool up_ = false;
};

const char kParameters[] =
    "\r\n+CGCONTRDP: 1,5,\"internet\",\"10.1.2.3.255.255.255.0\",,\"10.1.2.10\",\"10.1.2.11\"\r\n\r\nOK\r\n";

TEST_F(Transactions, GetIpHandsTheCpParametersToTheStack)
{
    dial();
    nodes_->cp->on("AT+CGCONTRDP=", kParameters);
    EXPECT_EQ(modem_ppp_get_ip(0), 1);
    EXPECT_EQ(cp_lines(), std::vector<std::string>{"AT+CGCONTRDP=1\r"});
    EXPECT_EQ(nodes_->stack_count("updateIpParams 10.1.2.3 10.1.2.10 10.1.2.11 0000000000000000"), 1u);

    // Another context's parameters change nothing; the OK still completes.
    nodes_->cp->on("AT+CGCONTRDP=", "\r\n+CGCONTRDP: 2,5,\"a\",\"10.9.9.9.255.0.0.0\",,\"10.9.9.1\"\r\n\r\nOK\r\n");
    EXPECT_EQ(modem_ppp_get_ip(0), 1);
    for (const std::string &l : nodes_->stack_log())
        EXPECT_EQ(l.find("10.9.9"), std::string::npos) << l;
    EXPECT_EQ(modem_ppp_get_ip(MODEM_NO_CID), 0);
}

TEST_F(Transactions, ATimeOutGivesZeroAndALateOkIsAbsorbed)
{
    dial();
    nodes_->cp->on("AT+CGCONTRDP=", "");
    EXPECT_EQ(modem_ppp_get_ip(0), 0);  // after its 10 s
    ASSERT_TRUE(nodes_->cp->send("\r\nOK\r\n"));
    // The relay thread has parsed it: the late reply's result is recorded.
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> hold(atLock);
        return modemControl.atResult == 1;
    }));
    nodes_->cp->on("AT+CGACT=", "\r\n+CME ERROR: 148\r\n");
    EXPECT_EQ(modem_ppp_terminate(0), 0);
    EXPECT_EQ(ModemNodes::cid_property(), "1");
}

TEST_F(Transactions, AConnectThatReplacesAnOlderContextDeactivatesIt)
{
    dial("3");  // context 3 was up before: previousCid 2
    EXPECT_EQ(modem_ppp_connect(0), 1);
    EXPECT_EQ(cp_lines(), (std::vector<std::string>{"AT+CGDATA=\"NULL\",1\r", "AT+CGACT=0,3\r"}));
    EXPECT_EQ(previousCid.load(), MODEM_NO_CID);
    EXPECT_EQ(ModemNodes::cid_property(), "1");
    // Our own context down, nothing older left: none.
    EXPECT_EQ(modem_ppp_terminate(0), 1);
    EXPECT_EQ(ModemNodes::cid_property(), "-1");
}

TEST_F(Transactions, AFailedConnectPutsTheOlderContextBack)
{
    dial("3");
    nodes_->cp->on("AT+CGDATA=", "\r\nERROR\r\n");
    EXPECT_EQ(modem_ppp_connect(0), 0);
    EXPECT_EQ(ModemNodes::cid_property(), "3");
    // Terminating ours while the older one is named keeps pointing at it.
    EXPECT_EQ(modem_ppp_terminate(0), 1);
    EXPECT_EQ(ModemNodes::cid_property(), "3");
    EXPECT_EQ(modem_ppp_terminate(2), 1);
    EXPECT_EQ(previousCid.load(), MODEM_NO_CID);
    EXPECT_EQ(ModemNodes::cid_property(), "3");
}

TEST_F(Transactions, AConnectWithoutAnOlderContextDeactivatesNothing)
{
    dial("-1");
    EXPECT_EQ(modem_ppp_connect(0), 1);
    EXPECT_EQ(cp_lines(), std::vector<std::string>{"AT+CGDATA=\"NULL\",1\r"});
    nodes_->cp->on("AT+CGDATA=", "\r\nNO CARRIER\r\n\r\nERROR\r\n");
    EXPECT_EQ(modem_ppp_connect(0), 0);
    EXPECT_EQ(ModemNodes::cid_property(), "-1");
    EXPECT_EQ(nodes_->stack_count("markNetworkTerminated"), 1u);
}

TEST_F(Transactions, PapCredentialsGoToTheCpOnlyWhenTheyCannotChangeTheCommand)
{
    dial();
    auto credentials = [](const std::string &user, const std::string &password) {
        std::string c(2 * PPP_AUTH_FIELD, '\0');
        c.replace(0, user.size(), user);
        c.replace(PPP_AUTH_FIELD, password.size(), password);
        return c;
    };
    std::string good = credentials("user", "s3cret!");
    PppAuthRequest pap{PPP_PROTOCOL_PAP, good.data()};
    EXPECT_EQ(modem_ppp_authenticate(0, &pap), 1);
    EXPECT_EQ(cp_lines(), std::vector<std::string>{"AT*AUTHReq=1,1,user,s3cret!\r"});

    const std::vector<std::pair<std::string, std::string>> refused = {
        {"us,er", "p"}, {"u", "p\"w"}, {"u", "p;AT+CFUN=0"}, {"u\r", "p"}, {"u", "p\x1b"},
        {std::string(120, 'u'), "p"}};
    for (const auto &[user, password] : refused) {
        std::string c = credentials(user, password);
        PppAuthRequest r{PPP_PROTOCOL_PAP, c.data()};
        EXPECT_EQ(modem_ppp_authenticate(0, &r), 0) << user << " / " << password;
    }
    std::string chapText = good;
    PppAuthRequest chap{PPP_PROTOCOL_CHAP, chapText.data()};
    EXPECT_EQ(modem_ppp_authenticate(0, &chap), 0);
    PppAuthRequest other{0x1234, chapText.data()};
    EXPECT_EQ(modem_ppp_authenticate(0, &other), 0);
    // None of them went out: the next accepted one follows the first.
    EXPECT_EQ(modem_ppp_authenticate(0, &pap), 1);
    EXPECT_EQ(cp_lines(), std::vector<std::string>(2, "AT*AUTHReq=1,1,user,s3cret!\r"));
}

TEST(CpDown, AFailedReadInDataModeInjectsLinkdownOncePerEpisode)
{
    signal(SIGPIPE, SIG_IGN);
    auto nodes = std::make_unique<ModemNodes>(true);
    ASSERT_TRUE(nodes->ok());
    nodes->file("/dev/cp_status", "0\n");
    modem_init();
    ASSERT_GE(nodes->cpSocket->accept(kPatienceMs), 0);
    ASSERT_GE(nodes->ppprd->accept(kPatienceMs), 0);
    ASSERT_TRUE(nodes->pc->write("ATE0\rATDT*99***1#\r"));
    ASSERT_TRUE(eventually([&] { return nodes->stack_count("setCid 255") == 1; }));
    EXPECT_EQ(ModemNodes::cid_property(), "256");

    // The CP goes away: every read of its channel fails from now on.
    nodes->cpSocket.reset();
    ASSERT_TRUE(eventually([&] { return nodes->stack_count("markNetworkTerminated") >= 1; }));
    EXPECT_EQ(ModemNodes::cid_property(), "-1");
    sleep(3);
    EXPECT_EQ(nodes->stack_count("markNetworkTerminated"), 1u);
    EXPECT_EQ(nodes->stack_count("terminate"), 1u);
    // Meanwhile the relay goes on (a second a round): "+++" still escapes.
    ASSERT_TRUE(nodes->pc->write("+++"));
    EXPECT_TRUE(eventually([&] { return nodes->stack_count("reset") == 2; }));
    modem_deinit();
    nodes.reset();
    unsetenv("PLATFORM_ROOT");
}

}  // namespace
