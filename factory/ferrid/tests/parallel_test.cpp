// AT+PARALLEL through the jig: the two workers, the CP's answers, the end
// and stop messages to the factory application, the CP wait's time-out.
#include "ferrid_fixture.h"

namespace {

using namespace ferrid_testing;
using drpath::testing::read_file;
using drpath::testing::show;
using drpath::testing::write_file;

const std::string kOk = "\r\n\r\nOK\r\n";

struct FerridParallel : Ferrid {
    void SetUp() override
    {
        Ferrid::SetUp();
        write_file(root + "/proc/mounts", "/dev/block/nvd /nvd ext4 rw 0 0\n");
    }
};

TEST_F(FerridParallel, TwoWorkersAndOneEnd)
{
    start();
    auto app = connect("FactoryClientRecv");
    const std::string line = "AT+PARALLEL=0,0,77;AT+GETTESTNV=5000001;;AT+VERSNAME000002;AT+CBLKFTDF=1000003\r";
    jig_send(line);
    EXPECT_EQ(show(app->take(line.size() + 2)), show(line + "\r\n"));
    // The start reply first, then the local replies with their indices.
    const std::string start_reply = "\r\n+PARALLEL:0,OK,77" + kOk;
    const std::string local = "000001:\r\n+GETTESTNV:05,N" + kOk + "000003:\r\n+CBLKFTDF:1,OFF" + kOk;
    EXPECT_EQ(show(jig_take(start_reply.size() + local.size())), show(start_reply + local));
    // The CP gets the header, then its one command, index included; the
    // start line itself is not bypassed.
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+VERSNAME000002")) == 1; }));
    EXPECT_EQ(rild_count(bypass("AT+PARALLEL=0,0,77")), 1u);
    EXPECT_EQ(rild_count(bypass(line.substr(0, line.size() - 1))), 0u);

    // A second start while the CP worker waits: NG with an empty id.
    jig_send("AT+PARALLEL=0,0,78;AT+GETTESTNV=5000001\r");
    EXPECT_EQ(show(jig_until(kOk)), show("\r\n+PARALLEL:0,NG," + kOk));
    EXPECT_EQ(show(app->take(41)), show("AT+PARALLEL=0,0,78;AT+GETTESTNV=5000001\r\r\n"));

    // The CP's answers: "+PARALLEL" ones are kept back, others written.
    ASSERT_TRUE(rild->control("unsol 11020 " + hex("\r\n+PARALLEL:0,OK,77\r\n")));
    ASSERT_TRUE(rild->control("unsol 11020 " + hex("\r\n+VERSNAME:1,CP1\r\n")));
    EXPECT_EQ(show(jig_take(19)), show("\r\n+VERSNAME:1,CP1\r\n"));
    EXPECT_EQ(show(app->take(17)), show("AT+PARALLEL=END\r\n"));
    EXPECT_EQ(app->take(1, 300), "");
    // The mode is off: lines are bypassed again, CP texts all written.
    jig_send("AT+VERSNAME\r");
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+VERSNAME")) == 1; }));
    ASSERT_TRUE(rild->control("unsol 11020 " + hex("\r\n+PARALLEL:9\r\n")));
    EXPECT_EQ(show(jig_take(15)), show("\r\n+PARALLEL:9\r\n"));
}

TEST_F(FerridParallel, AStopWakesTheWaitingCpWorker)
{
    start();
    auto app = connect("FactoryClientRecv");
    const std::string line = "AT+PARALLEL=0,0,5;AT+VERSNAME000001;AT+TESTMODE000002\r";
    jig_send(line);
    EXPECT_EQ(show(jig_until(kOk)), show("\r\n+PARALLEL:0,OK,5" + kOk));
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+VERSNAME000001")) == 1; }));
    EXPECT_EQ(app->take(line.size() + 2).size(), line.size() + 2);
    // The stop: "AT+PARALLEL=STOP" to the app, the line bypassed, the
    // worker woken and joined before it sends its second command.
    jig_send("AT+PARALLEL=0,2\r");
    EXPECT_EQ(show(app->take(18 + 18)), show("AT+PARALLEL=0,2\r\r\nAT+PARALLEL=STOP\r\n"));
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+PARALLEL=0,2")) == 1; }));
    usleep(300000);
    EXPECT_EQ(rild_count(bypass("AT+TESTMODE000002")), 0u);
    EXPECT_EQ(app->take(1, 300), "");  // no END after a stop
    // Other attributes.
    jig_send("AT+PARALLEL=1,0\r");
    EXPECT_EQ(show(jig_until(kOk)), show("\r\n+PARALLEL:0,NG," + kOk));
    jig_send("AT+PARALLEL=2,0\r");
    EXPECT_EQ(jig->read(1, 300), "");
    // A new start after the stop works.
    jig_send("AT+PARALLEL=0,0,6;AT+GETTESTNV=1000001\r");
    EXPECT_EQ(show(jig_until(kOk)), show("\r\n+PARALLEL:0,OK,6" + kOk));
    EXPECT_EQ(show(jig_until(kOk)), show("000001:\r\n+GETTESTNV:01,N" + kOk));
}

TEST_F(FerridParallel, TheCpWaitEndsWithItsTimeOut)
{
    start("ro.ferrid.parallel_cp_wait_ms=200\n");
    auto app = connect("FactoryClientRecv");
    // AT+PARALLEL=0 tokens are sent without waiting; the other two wait
    // for an answer that never comes.
    const std::string line = "AT+PARALLEL=0,0,9;AT+VERSNAME000001;AT+PARALLEL=0,1000002;AT+TESTMODE000003;AT\r";
    jig_send(line);
    EXPECT_EQ(show(jig_until(kOk)), show("\r\n+PARALLEL:0,OK,9" + kOk));
    EXPECT_EQ(app->take(line.size() + 2).size(), line.size() + 2);
    EXPECT_EQ(show(app->take(17, 30000)), show("AT+PARALLEL=END\r\n"));
    EXPECT_EQ(rild_count(bypass("AT+TESTMODE000003")), 1u);
    EXPECT_EQ(rild_count(bypass("AT+PARALLEL=0,1000002")), 1u);
    EXPECT_TRUE(logged("Parallel CP answer time-out : AT+VERSNAME000001"));
    EXPECT_TRUE(logged("Parallel CP answer time-out : AT+TESTMODE000003"));
    EXPECT_FALSE(logged("Parallel CP answer time-out : AT+PARALLEL"));
    EXPECT_TRUE(logged("Parallel command without index : AT"));
}

TEST(FerridParallelList, Tokens)
{
    char out[8192];
    const char *list = "0,0,1;;AT+A000001;AT+B000002;";
    const struct {
        int n;
        bool found;
        const char *token;
    } cases[] = {{0, true, "0,0,1"}, {1, true, "AT+A000001"}, {2, true, "AT+B000002"}, {3, false, ""}, {-1, false, ""}};
    for (const auto &c : cases) {
        out[0] = '\0';
        EXPECT_EQ(ferrid::GetParallelToken(c.n, list, out, sizeof(out)), c.found) << c.n;
        if (c.found) {
            EXPECT_STREQ(out, c.token);
        }
    }
    EXPECT_FALSE(ferrid::GetParallelToken(0, ";;;", out, sizeof(out)));
    char small[4];
    EXPECT_TRUE(ferrid::GetParallelToken(1, list, small, sizeof(small)));
    EXPECT_STREQ(small, "AT+");
}

}  // namespace
