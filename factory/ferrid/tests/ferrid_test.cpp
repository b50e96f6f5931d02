// ferrid as a process (PLATFORM_ROOT=$R ferrid /dev/ttyS1) against a jig on
// the pty master, fake factory/tool apps on the local sockets, the router
// fake and fake_rild.py; and its tables in process.
#include "ferrid_fixture.h"

#include <devsim/testing.h>

namespace {

using namespace ferrid_testing;

using drpath::testing::read_file;
using drpath::testing::show;
using drpath::testing::write_file;

TEST_F(Ferrid, ALineReachesTheAppTheSecondListenerAndTheCp)
{
    start();
    EXPECT_TRUE(rild->expect("connected 1"));
    EXPECT_TRUE(eventually([&] { return rild_count(kReady) == 1; }));
    auto app = connect("FactoryClientRecv");
    auto multi = connect("FERRIDMultiClient");
    jig_send("xxAT+VERSNAME\r\n");
    EXPECT_EQ(show(app->take(15)), show("AT+VERSNAME\r\n\r\n"));
    EXPECT_EQ(show(multi->take(15)), show("AT+VERSNAME\r\n\r\n"));
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+VERSNAME")) == 1; }));
    EXPECT_EQ(bypass("AT+VERSNAME"), "120d0011000b" + hex("AT+VERSNAME"));
    EXPECT_EQ(property("ril.factory_cmd"), "02");
    EXPECT_TRUE(logged("Remove JIG Control(2) : AT+VERSNAME"));
    // The request log shows only the bytes after the 6-byte header that exist.
    EXPECT_TRUE(logged("Send Msg [FERRID > RIL] 11 bytes <AT+VERSNAME>"));
    EXPECT_TRUE(logged("Send Msg [FERRID > RIL] 0 bytes <>"));

    // The bare AT is answered locally; prefixes bypass whole commands.
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    jig_send("AT+CFUNX\r");
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+CFUNX")) == 1; }));
    jig_send("junk without a command\r");
    EXPECT_TRUE(eventually([&] { return logged("Remove JIG Control - No AT string"); }));
    EXPECT_EQ(show(app->take(16)), show("AT\r\r\nAT+CFUNX\r\r\n"));

    // Backspace and CAN on the line.
    jig_send("AT+AB\bD\r");
    EXPECT_EQ(show(app->take(8)), show("AT+AD\r\r\n"));
    jig_send(std::string("garbage AT+Q\x18") + "AT+HEADINFO\r");
    EXPECT_EQ(show(app->take(14)), show("AT+HEADINFO\r\r\n"));
    EXPECT_TRUE(eventually([&] { return property("ril.factory_cmd") == "01"; }));
    // Two commands in one read, the second without a line end: one line.
    jig_send("AT+X1\rAT+X2");
    EXPECT_EQ(app->take(1, 300), "");
    jig_send("\n");
    EXPECT_EQ(show(app->take(14)), show("AT+X1\rAT+X2\n\r\n"));

    // Start-up: privileges recorded, status and serial properties set.
    EXPECT_EQ(read_file(root + "/privs.log"),
              "chown /nvd/imei/rgc_code.dat 1001 1000\nprctl 8 1\nsetuid 1001\n"
              "capset 0x19980330 0 0x603003 0x603003 0x0\n");
    EXPECT_EQ(property("ril.ferrid_status"), "1000_00");
    EXPECT_EQ(property("ril.serialnumber"), "R3CN1234");
    EXPECT_EQ(property("ril.manufacturedate"), "20260101");
    EXPECT_EQ(property("ril.barcode"), "BC-77");
}

TEST_F(Ferrid, PendingCommandsAndOneReconnectBroadcast)
{
    start();
    jig_send("AT+A1\r");
    jig_send("AT+A2\r");
    ASSERT_TRUE(eventually([&] { return logged("Pending Message: AT+A1\r;AT+A2\r;"); }));
    EXPECT_EQ(read_file(root + "/exec.log"), "");  // status 1000: no broadcast
    // The app's boot message (written to the UART too) sets status 1001.
    {
        auto send = connect("FactoryClientSend");
        ASSERT_TRUE(send->send("BOOTING COMPLETED"));
        EXPECT_EQ(jig_take(17), "BOOTING COMPLETED");
    }
    ASSERT_TRUE(eventually([&] { return property("ril.ferrid_status") == "1000_01"; }));
    jig_send("AT+A3\r");
    jig_send("AT+A4\r");
    ASSERT_TRUE(eventually([&] { return logged("reconnect intent was sent!"); }));
    EXPECT_EQ(read_file(root + "/exec.log"), "am\tbroadcast\t-a\tcom.qnf.ferrid.request_reconnect\n");
    auto app = connect("FactoryClientRecv");
    EXPECT_EQ(show(app->take(24)), show("AT+A1\r;AT+A2\r;AT+A3\r;AT+A4\r;"));
    app.reset();
    auto again = connect("FactoryClientRecv");
    EXPECT_EQ(again->take(1, 300), "");  // flushed once
}

TEST_F(Ferrid, TheToolAppTakesEveryReplyAndTheRouterOnlyCametest)
{
    start();
    auto app = connect("FactoryClientRecv");
    auto send = connect("FactoryClientSend");
    ASSERT_TRUE(router->wait_connections(1, 30000));

    // AT+CAMETEST from the router: to the app, the next reply back to the router.
    ASSERT_TRUE(router->send("AT+CAMETEST=1\r"));
    EXPECT_EQ(show(app->take(16)), show("AT+CAMETEST=1\r\r\n"));
    EXPECT_TRUE(eventually([&] { return property("ril.factory_cmd") == "10"; }));
    ASSERT_TRUE(send->send("\r\n+CAMETEST:1,OK\r\n"));
    EXPECT_EQ(show(router->take(18)), show("\r\n+CAMETEST:1,OK\r\n"));
    ASSERT_TRUE(send->send("later"));
    EXPECT_EQ(jig_take(5), "later");
    ASSERT_TRUE(router->send("AT+OTHER\r"));
    EXPECT_EQ(router->take(2), "NA");

    auto tool = connect("FerridToolApp");
    jig_send("AT\r");
    EXPECT_EQ(show(tool->take(8)), show("\r\n\r\nOK\r\n"));
    ASSERT_TRUE(router->send("AT+OTHER\r"));
    EXPECT_EQ(tool->take(2), "NA");
    // Lines from the tool app are assembled like the UART's.
    ASSERT_TRUE(tool->send("AT\r"));
    EXPECT_EQ(show(tool->take(8)), show("\r\n\r\nOK\r\n"));
    EXPECT_EQ(jig->read(1, 200), "");

    // Peers leave and come back.
    tool.reset();
    app.reset();
    ASSERT_TRUE(eventually([&] { return logged("Send Msg [FerridToolApp > FERRID] 0 bytes"); }));
    auto app2 = connect("FactoryClientRecv");
    // The router's flag, set by the "NA" that the tool app took, sends the
    // first reply to the router; the next goes to the UART.
    jig_send("AT\r");
    EXPECT_EQ(show(router->take(8)), show("\r\n\r\nOK\r\n"));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    EXPECT_EQ(show(app2->take(10)), show("AT\r\r\nAT\r\r\n"));
}

TEST_F(Ferrid, RilResultsErrorsAndRestart)
{
    start();
    ASSERT_TRUE(rild->expect("connected 1"));
    ASSERT_TRUE(eventually([&] { return rild_count(kReady) == 1; }));
    // Result 4: reconnect and send the same bytes once more. The ready
    // request (answered 3) and the resend (answered 5) do not complete.
    ASSERT_TRUE(rild->control("result 4"));
    ASSERT_TRUE(rild->control("result 3"));
    ASSERT_TRUE(rild->control("result 5"));
    jig_send("AT+CFUN=1,0\r");
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+CFUN=1,0")) == 2; }));
    std::vector<std::string> log = rild->log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], bypass("AT+CFUN=1,0"));
    EXPECT_EQ(log[2], kReady);
    EXPECT_TRUE(logged("Reconnect to RIL : RIL1"));
    // Error 7 resends the ready request while it has not completed...
    ASSERT_TRUE(rild->control("error 7"));
    ASSERT_TRUE(eventually([&] { return rild_count(kReady) == 3; }));
    // ...that one completed with no data: error 7 now resends nothing.
    ASSERT_TRUE(rild->control("error 7"));
    usleep(300000);
    EXPECT_EQ(rild_count(kReady), 3u);

    // Resends after result 4 are bounded (3 by default).
    // Four sends of the line and three ready requests all answered 4.
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(rild->control("result 4"));
    jig_send("AT+COPS?\r");
    ASSERT_TRUE(eventually([&] { return logged("gave up after 3 reconnections"); }, 10000));
    EXPECT_EQ(rild_count(bypass("AT+COPS?")), 4u);

    // The CP's texts come back on the UART.
    ASSERT_TRUE(rild->control("unsol 11020 " + hex("\r\n+VERSNAME:1,CP1\r\n\r\nOK\r\n")));
    EXPECT_EQ(show(jig_take(26)), show("\r\n+VERSNAME:1,CP1\r\n\r\nOK\r\n"));

    // The RIL daemon restarts: the next request reconnects and is sent again.
    rild = std::make_unique<FakeRild>(root);
    ASSERT_TRUE(rild->expect("ready"));
    const size_t before = rild->log().size();
    jig_send("AT+LIFETIME\r");
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+LIFETIME")) == 1; }, 10000));
    log = rild->log();
    ASSERT_GE(log.size(), before + 2);
    EXPECT_EQ(log[log.size() - 2], kReady);

    // RIL_RESET with both clients connected reconnects nothing.
    ASSERT_TRUE(rild->control("unsol 11020 " + hex("RIL_RESET")));
    ASSERT_TRUE(eventually([&] { return logged("RIL RESET!!! reconnect to RIL"); }));
    EXPECT_EQ(jig->read(1, 1300), "");
}

TEST_F(Ferrid, DualRilSendsTwiceAndRilResetReconnects)
{
    start("persist.radio.multisim.config=dsds\n");
    ASSERT_TRUE(rild->expect("connected 2"));
    ASSERT_TRUE(eventually([&] { return rild_count(kReady) == 2; }));
    jig_send("AT*MTEST=1\r");
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT*MTEST=1")) == 2; }));
    // The second RIL's connection is lost; RIL_RESET on the first
    // reconnects it (and only it).
    ASSERT_TRUE(rild->control("drop"));
    ASSERT_TRUE(eventually([&] { return logged("ErrorCallback(err = 4)"); }));
    ASSERT_TRUE(rild->control("unsol 11020 " + hex("RIL_RESET")));
    ASSERT_TRUE(rild->expect("connected 2", 10000));
    EXPECT_TRUE(eventually([&] { return logged("RIL2 RESET"); }));
    EXPECT_FALSE(logged("RIL1 RESET"));
    EXPECT_TRUE(eventually([&] { return rild_count(kReady) == 3; }));
    jig_send("AT+TESTMODE\r");
    ASSERT_TRUE(eventually([&] { return rild_count(bypass("AT+TESTMODE")) == 2; }));
}

TEST_F(Ferrid, JunkLinesAndTheJigLeaving)
{
    start();
    auto app = connect("FactoryClientRecv");
    // 8192 bytes without a line end: dropped, state dump 1, the UART stays.
    const std::string junk(8192, 'A');
    ASSERT_TRUE(jig->write(junk));
    ASSERT_TRUE(eventually([&] { return logged("Buffer crashed"); }));
    jig_take(junk.size(), 30000);  // the echo
    EXPECT_TRUE(eventually([&] { return read_file(root + "/dumpstate.log") == "dumpstate 1\n"; }));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    EXPECT_EQ(show(app->take(5)), show("AT\r\r\n"));

    // The jig closes the pty: dump 0; ferrid keeps serving its peers.
    jig.reset();
    ASSERT_TRUE(eventually([&] { return logged("uart connection is broken"); }));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/dumpstate.log") == "dumpstate 1\ndumpstate 0\n"; }));
    EXPECT_EQ(launcher.wait(0), -1);
    auto tool = connect("FerridToolApp");
    ASSERT_TRUE(tool->send("AT\r"));
    EXPECT_EQ(show(tool->take(8)), show("\r\n\r\nOK\r\n"));
}

// A factory application and a second listener that connect and never
// read: ferrid goes on reading the UART line by line and answering there
// and on the tool socket; the non-readers are cut off, and the factory
// application finds the lines it missed when it connects again.
TEST_F(Ferrid, PeersThatNeverReadStallNothing)
{
    start();
    auto app = connect("FactoryClientRecv");
    auto multi = connect("FERRIDMultiClient");
    const int lines = 5000;
    int taken = 0;
    for (; taken < lines; ++taken) {
        char line[32];
        snprintf(line, sizeof(line), "AT+NOTHING=%04d\r\n", taken);
        ASSERT_TRUE(jig->write(line));
        // The echo (a pty whose echo is not read stops taking input), then
        // ferrid's read: each line is read on its own, as a jig sends them.
        ASSERT_EQ(jig_take(strlen(line)), line);
        if (!uart_drained())
            break;
    }
    EXPECT_EQ(taken, lines) << "ferrid stopped reading the UART";
    EXPECT_TRUE(eventually([&] { return logged("FactoryClientRecv does not read"); }));
    EXPECT_TRUE(eventually([&] { return logged("FERRIDMultiClient does not read"); }));
    jig_send("AT\r");
    EXPECT_EQ(show(jig_take(8)), show("\r\n\r\nOK\r\n"));
    auto tool = connect("FerridToolApp");
    ASSERT_TRUE(tool->send("AT\r"));
    EXPECT_EQ(show(tool->take(8)), show("\r\n\r\nOK\r\n"));
    tool.reset();
    // The cut-off application's socket was closed by ferrid; what came
    // after that waits for its next connection (as much as the pending
    // buffer holds).
    EXPECT_EQ(app->take(1 << 22, 2000).find("AT+NOTHING=4999"), std::string::npos);
    app.reset();
    auto again = connect("FactoryClientRecv");
    const std::string pending = again->take(1);  // sent in one piece
    EXPECT_EQ(pending.rfind("AT+NOTHING=", 0), 0u) << show(pending.substr(0, 80));
    EXPECT_NE(pending.find(";"), std::string::npos);
    const std::vector<std::string> open = devsim::testing::world_writable(root);
    EXPECT_TRUE(open.empty()) << open.front();
}

TEST_F(Ferrid, OtherUidsAreRefusedOnTheLocalSockets)
{
    start();
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(54321) != 0 || setuid(54321) != 0)
            _exit(2);
        Peer peer("FactoryClientSend");
        if (peer.fd < 0)
            _exit(3);
        peer.send("+INJECTED\r\n");
        usleep(300000);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(eventually([&] { return logged("peer refused on FactoryClientSend"); }));
    EXPECT_EQ(jig->read(1, 300), "");
}

TEST_F(Ferrid, NoRilDaemonEndsTheConnectionTriesAndStartUp)
{
    write_file(root + "/properties", properties);
    jig = std::make_unique<devsim::testing::PtyNode>("/dev/ttyS1");
    launcher.set_stderr(root + "/stderr.log");
    ASSERT_TRUE(launcher.start(FERRID_PATH, {"/dev/ttyS1"}, {{"PLATFORM_PRIVS", "record"}}));
    ASSERT_TRUE(eventually([&] { return logged("Failed to init FERRID"); }, 10000));
    EXPECT_TRUE(logged("connection fail & retry connect(39)"));
    EXPECT_FALSE(logged("connection fail & retry connect(40)"));
    EXPECT_TRUE(logged("can't connected to ril"));
    EXPECT_EQ(launcher.wait(0), -1);  // it sleeps, it does not exit
}

TEST_F(Ferrid, AConsoleUartIsNotUsed)
{
    write_file(root + "/proc/consoles", "ttyS1                -W- (EC p a)    4:65\n");
    write_file(root + "/properties", properties);
    jig = std::make_unique<devsim::testing::PtyNode>("/dev/ttyS1");
    launcher.set_stderr(root + "/stderr.log");
    ASSERT_TRUE(launcher.start(FERRID_PATH, {"/dev/ttyS1"}, {{"PLATFORM_PRIVS", "record"}}));
    ASSERT_TRUE(eventually([&] { return logged("Failed to init FERRID"); }));
    EXPECT_TRUE(logged("UART ttyS1 is used by console"));
    EXPECT_EQ(jig->read(1, 200), "");
}

// The table in process.
struct FerridTables : ::testing::Test {
    void SetUp() override
    {
        launcher.enter();
        root = launcher.root();
    }
    void TearDown() override { unsetenv("PLATFORM_ROOT"); }
    void build(const char *ship, const char *binary)
    {
        write_file(root + "/properties",
                   std::string("ro.product_ship=") + ship + "\nro.factory.factory_binary=" + binary + "\n");
    }
    devsim::testing::Launcher launcher;
    std::string root;
};

TEST_F(FerridTables, RowFlagsByBuild)
{
    using ferrid::kCommandTable;
    auto row = [](const char *name) -> const ferrid::FerridCommandRow & {
        for (const auto &r : kCommandTable)
            if (std::string(r.name) == name)
                return r;
        return kCommandTable[0];
    };
    struct Case {
        const char *ship, *binary;
        bool calib, fdata, plain;
    } cases[] = {
        {"true", "manufacture", false, false, true},
        {"false", "manufacture", true, false, true},
        {"true", "factory", true, true, true},
        {"false", "factory", true, true, true},
    };
    for (const Case &c : cases) {
        build(c.ship, c.binary);
        EXPECT_EQ(ferrid::RowAllowed(row("AT+CALIBCMD")), c.calib) << c.ship << " " << c.binary;
        EXPECT_EQ(ferrid::RowAllowed(row("AT+GETFDATA")), c.fdata) << c.ship << " " << c.binary;
        EXPECT_EQ(ferrid::RowAllowed(row("AT+PRINTLOG")), c.fdata);
        EXPECT_EQ(ferrid::RowAllowed(row("AT+HEADINFO")), c.plain);
    }
    EXPECT_EQ(std::string(kCommandTable[0].name), "AT+HEADINFO");
    EXPECT_EQ(std::string(kCommandTable[27].name), "AT+PARALLEL");
}

TEST_F(FerridTables, FactoryIndexAndLocalReplies)
{
    build("true", "manufacture");
    property_set("ril.factory_cmd", "--");
    const struct {
        const char *command, *index;
    } cases[] = {{"at+headinfo\r", "01"}, {"AT+FACTOLOG=1\r", "5B"}, {"AT+RESERVED\r", "7E"},
                 {"AT+RFNVCHKS\r", "AF"}, {"AT+CAMETEST=1\r", "10"}, {"AT+STARTINDEX\r", "00"}};
    for (const auto &c : cases) {
        char *reply = ferrid::DispatchLocalCommand(c.command);
        EXPECT_EQ(reply, nullptr);
        free(reply);
        char value[PROPERTY_VALUE_MAX];
        property_get("ril.factory_cmd", value, "");
        EXPECT_STREQ(value, c.index) << c.command;
    }
    // AT+FAILDUMP and unknown names leave it unchanged.
    for (const char *command : {"AT+FAILDUMP\r", "AT+CFUN=1\r", "AT+PRODCODE\r"}) {
        property_set("ril.factory_cmd", "--");
        char *reply = ferrid::DispatchLocalCommand(command);
        EXPECT_EQ(reply, nullptr);
        free(reply);
        char value[PROPERTY_VALUE_MAX];
        property_get("ril.factory_cmd", value, "");
        EXPECT_STREQ(value, std::string(command) == "AT+PRODCODE\r" ? "2D" : "--") << command;
    }
    for (const char *command : {"AT\r", "at\n", "AT\r\n\r\n"}) {
        char *reply = ferrid::DispatchLocalCommand(command);
        ASSERT_NE(reply, nullptr);
        EXPECT_STREQ(reply, "\r\n\r\nOK\r\n");
        free(reply);
    }
    EXPECT_EQ(ferrid::DispatchLocalCommand("AT \r"), nullptr);
    EXPECT_EQ(ferrid::DispatchLocalCommand("XX\r"), nullptr);
}

TEST(FerridLibraries, AtParserFields)
{
    char *parameter = GetParameter("AT+CALIBCMD=2,AB,C\r\n");
    ASSERT_NE(parameter, nullptr);
    EXPECT_STREQ(parameter, "2,AB,C");
    EXPECT_EQ(GetAttr(parameter), 2);
    char field[4];
    EXPECT_EQ(GetParam(1, parameter, field, sizeof(field)), 2);
    EXPECT_STREQ(field, "AB");
    EXPECT_EQ(GetParam(3, parameter, field, sizeof(field)), -1);
    EXPECT_EQ(GetRawParam(parameter, field, sizeof(field)), 3);
    EXPECT_STREQ(field, "AB,");  // cut to fit
    free(parameter);
    EXPECT_EQ(GetParameter("AT+FAILDUMP\r"), nullptr);
    EXPECT_EQ(GetAttr("x"), -1);
    EXPECT_EQ(CheckCommandValidate("xAT"), nullptr);
    EXPECT_EQ(CountNumberOfChar("a,b,,c", ","), 3);
    const char line[] = "\x01\x02" "at+X";
    EXPECT_EQ(FactoryStrncasestr(line, sizeof(line) - 1, "AT", 2), line + 2);
    EXPECT_EQ(FactoryStrncasestr(line, 3, "AT", 2), nullptr);  // only within the length
}

TEST(FerridBypass, ThePrefixTable)
{
    // Positions of a few prefixes, and matches over each prefix's length.
    const struct {
        const char *line;
        int position;
    } cases[] = {{"AT+MSLSECUR=1\r", 0}, {"at@1\r", 8}, {"AT+CFUN=1,0\r", 44}, {"AT+CFUNX\r", 44},
                 {"ATD123;\r", 54},      {"ATH\r", 55},  {"ATA\r", 56},          {"AT*MLPM\r", 182},
                 {"AT+VERSNAME\r", 26},  {"AT\r", -1},   {"AT+HEADINFO\r", -1},  {"ATE0\r", -1}};
    for (const auto &c : cases)
        EXPECT_EQ(ferrid::FindBypass(c.line), c.position) << c.line;
    EXPECT_STREQ(ferrid::kBypassPrefixes[57], "AT+MODECHAN");
    EXPECT_STREQ(ferrid::kBypassPrefixes[53], "AT+XSYSTRACE");
    uint8_t request[8192];
    EXPECT_EQ(ferrid::BuildBypassRequest("AT+VERSNAME\r\n", request, sizeof(request)), 17u);
    EXPECT_EQ(hex(std::string(reinterpret_cast<char *>(request), 17)), bypass("AT+VERSNAME"));
    // The longest text that fits the 8192-byte request.
    const std::string big(9000, 'A');
    EXPECT_EQ(ferrid::BuildBypassRequest(big.c_str(), request, sizeof(request)), 8192u);
    EXPECT_EQ(request[4] << 8 | request[5], 8186);
}

}  // namespace

namespace {

using drpath::testing::write_file;

// The UART path by the boot property, the argument and the two per-device
// model lists (settings).
TEST_F(FerridTables, TheUartPathByModel)
{
    const char *program = "ferrid";
    char argument[] = "/dev/ttyARG";
    char *with[] = {const_cast<char *>(program), argument, nullptr};
    char *without[] = {const_cast<char *>(program), nullptr};
    const struct {
        const char *properties;
        bool with_argument;
        const char *path;
    } cases[] = {
        {"ro.boot.qnf_ferrid.tty=/dev/ttyHS0\n", true, "/dev/ttyHS0"},
        {"", true, "/dev/ttyARG"},
        {"", false, "/dev/ttyS1"},
        {"ro.boot.qnf_ferrid.tty=/dev/ttyHS0\nro.product.model=QF-X1\nro.ferrid.argv_tty_models=QF-Y,QF-X\n", true,
         "/dev/ttyARG"},
        {"ro.boot.qnf_ferrid.tty=/dev/ttyHS0\nro.product.model=QF-Z1\nro.ferrid.argv_tty_models=QF-Y,QF-X\n", true,
         "/dev/ttyHS0"},
        {"ro.product.model=QF-V2\nro.ferrid.vua2_models=QF-V\nro.revision=2\n", false, "/dev/ttyVUA2"},
        {"ro.product.model=QF-V2\nro.ferrid.vua2_models=QF-V\nro.revision=3\n", false, "/dev/ttyS1"},
        {"ro.product.model=QF-V2\nro.ferrid.vua2_models=QF-V\n", false, "/dev/ttyS1"},
    };
    for (const auto &c : cases) {
        write_file(root + "/properties", c.properties);
        ferrid::SelectUartPath(c.with_argument ? 2 : 1, c.with_argument ? with : without);
        EXPECT_STREQ(ferrid::GetUartPath(), c.path) << c.properties;
    }
}

}  // namespace
