// factorycmd as a process: PLATFORM_ROOT=$R factorycmd in $R, against the
// router fake, a companion application played by the test, and a
// recording `am`.
#include "router_fake.h"

#include <cutils/properties.h>
#include <devinfo/factorycmd.h>
#include <devsim/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// drpath's wait, under a generous overall time-out (a loaded host).
bool eventually(const std::function<bool()> &done, int timeout_ms = 30000)
{
    return drpath::testing::eventually(done, timeout_ms);
}
using drpath::testing::read_file;
using drpath::testing::RouterFake;
using drpath::testing::show;
using drpath::testing::write_file;

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
const char kKey[] = "000102030405060708090a0b0c0d0e0f";
const char kIv[] = "f0e0d0c0b0a090807060504030201000";

struct Factorycmd : ::testing::Test {
    void SetUp() override
    {
        ASSERT_FALSE(launcher.root().empty());
        launcher.enter();
        root = launcher.root();
        router = std::make_unique<RouterFake>(root);
        ASSERT_TRUE(router->ok());
        // `am` records its arguments, one bracketed argument per value.
        write_file(root + "/bin/am",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$PLATFORM_ROOT/am.log\"\n"
                   "echo >> \"$PLATFORM_ROOT/am.log\"\n",
                   0755);
    }
    void TearDown() override
    {
        launcher.stop(SIGKILL);
        // Nothing factorycmd made (files, folders, its socket) is world-writable.
        const std::vector<std::string> open = devsim::testing::world_writable(root);
        EXPECT_TRUE(open.empty()) << open.front();
        unsetenv("PLATFORM_ROOT");
    }
    void start()
    {
        launcher.set_directory(root);
        launcher.set_stderr(root + "/stderr.log");
        ASSERT_TRUE(launcher.start(FACTORYCMD_PATH, {}, {{"PLATFORM_PRIVS", "record"}}));
        ASSERT_TRUE(router->wait_connections(1, 30000));
    }
    // Sends the unit and compares everything answered until the expected
    // length has arrived.
    void ask(const std::string &unit, const std::string &expected)
    {
        ASSERT_TRUE(router->send(unit));
        const std::string got = router->take(expected.size(), 30000);
        EXPECT_EQ(show(got), show(expected)) << "unit " << show(unit);
    }
    // A unit that gets no answer: nothing arrives before the next one's.
    void ask_silent(const std::string &unit)
    {
        ASSERT_TRUE(router->send(unit));
        usleep(300000);
        ask("AT+GM\r", "NA");
    }
    void identity(const std::string &file, const std::string &value)
    {
        ASSERT_EQ(std::system(("mkdir -p " + root + "/data/misc/radio && printf " + kKey + " | xxd -r -p > " + root +
                               "/data/misc/radio/mgzc && printf " + kIv + " | xxd -r -p > " + root +
                               "/data/misc/radio/dakl")
                                  .c_str()),
                  0);
        std::string padded = value;
        padded.resize(32, '\0');
        write_file(root + "/plain", padded);
        const std::string cmd = std::string("openssl enc -aes-128-cbc -K ") + kKey + " -iv " + kIv +
                                " -nopad -in " + root + "/plain -out " + root + "/data/misc/radio/" + file;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    std::vector<std::string> lines(const std::string &file)
    {
        std::vector<std::string> out;
        const std::string text = read_file(root + "/" + file);
        for (size_t at = 0; at < text.size();) {
            const size_t nl = std::min(text.find('\n', at), text.size());
            out.push_back(text.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
    static std::string with(char *buffer, int (*handler)(char *, int), const std::string &unit)
    {
        memset(buffer, 0, 8192);
        memcpy(buffer, unit.data(), unit.size());
        const int n = handler(buffer, int(unit.size()));
        return std::string(buffer, size_t(n > 0 ? n : 0));
    }

    devsim::testing::Launcher launcher;
    std::string root;
    std::unique_ptr<RouterFake> router;
};

TEST_F(Factorycmd, LocalRowsDeclinesAndFraming)
{
    property_set("ro.product.model", "QUENFOR-Q100");
    identity("ahrh", "356938035643809");
    identity("kmem", "450051234567890");
    write_file(root + "/nvd/factory/serial_no", std::string("R58M1234ABC\0junk", 16));
    write_file(root + "/sys/class/power_supply/battery/capacity", "95\n");
    write_file(root + "/bin/df",
               "#!/bin/sh\necho 'Filesystem             Size   Used   Free   Blksize'\n"
               "echo '/data                    1.9G   402.1M 1.5G   4096'\n",
               0755);
    start();

#if FACTORYCMD_TEST_CRYPTO
    const std::string imei = std::string("356938035643809") + std::string(17, '\0');
    const std::string imsi = "450051234567890";
#else
    const std::string imei, imsi;  // no decryption in this build: no value
#endif
    const std::string csd_base(28, '0');
    struct Case {
        std::function<void()> setup;
        std::string unit, answer;
    };
    const std::vector<Case> cases = {
        {nullptr, "AT+GMM\r", "AT+GMM\rQUENFOR-Q100" + kOk},
        {nullptr, "at+cgmm\r", "at+cgmm\rQUENFOR-Q100" + kOk},
        {[] { property_set("ro.product.model", ""); }, "AT+GMM\r", "AT+GMM\r\r\nXX-XXXXX\r\n" + kOk},
        {nullptr, "AT+GSN\r", "AT+GSN\r" + imei + kOk},
        {nullptr, "AT+CGSN\r", "AT+CGSN\r" + imei + kOk},
        {nullptr, "AT+IMEINUM\r", "AT+IMEINUM\r\r\n+IMEINUM: " + imei + kOk},
        {nullptr, "AT+CIMI\r", "AT+CIMI\r\r\n+CIMI:" + imsi + kOk},
        {nullptr, "AT+SERIALNO\r", "AT+SERIALNO\r\r\n+SERIALNO:1,R58M1234ABC" + kOk},
        {[&] { write_file(root + "/sys/block/mmcblk0/device/csd", csd_base + "3f"); }, "AT+WPROTECT\r",
         "AT+WPROTECT\r\r\n+WPROTECT=1,PERM" + kOk},
        {[&] { write_file(root + "/sys/block/mmcblk0/device/csd", csd_base + "5f"); }, "AT+WPROTECT\r",
         "AT+WPROTECT\r\r\n+WPROTECT=1,TEMP" + kOk},
        {[&] { write_file(root + "/sys/block/mmcblk0/device/csd", csd_base + "af"); }, "AT+WPROTECT\r",
         "AT+WPROTECT\r\r\n+WPROTECT=1,NONE" + kOk},
        {nullptr, "AT+BATGETLEVEL?\r", "AT+BATGETLEVEL?\r\r\nBATGETLEVEL=6 VOLT=4150mV\r" + kOk},
        {nullptr, "ATZ\r", kOk},
        {[&] { write_file(root + "/data/data/com.qnf.android.app.lumowifi/lumowifi.dat", "1"); }, "ATZ\r",
         "ATZ\r" + kError},
        {nullptr, "AT+DEVCONINFO\r", "AT+DEVCONINFO\r+DEVCONINFO: BUSY" + kOk},
        {[] {
             property_set("ro.factory.factory_binary", "factory");
             property_set("ril.ferrid_status", "ready_5");
         },
         "AT+INITTEST=1,0,0\r", "AT+INITTEST=1,0,0\r+INITTEST:1,OK\r\n" + kOk},
        {nullptr, "AT+INITTEST=1,0,0,0\r", "AT+INITTEST=1,0,0,0\r+INITTEST:1,NG\r\n" + kOk},
        {nullptr, "AT+INITTEST=1,0,1\r", "AT+INITTEST=1,0,1\r+INITTEST:1,NG\r\n" + kOk},
        {[] { property_set("ril.ferrid_status", "ready_100"); }, "AT+INITTEST=1,0,0\r",
         "AT+INITTEST=1,0,0\r+INITTEST:1,NG\r\n" + kOk},
        {[&] {
             property_set("ro.factory.factory_binary", "user");
             write_file(root +
                            "/data/data/com.quenfor.qnf.android.application.cvp/shared_prefs/"
                            "cvp.preferences_name.xml",
                        "<?xml?>\n<map>\n<boolean name=\"cvp.key.cvp_modem_setting_done\" value=\"true\" />\n"
                        "</map>\n");
         },
         "AT+INITTEST=1,0,0\r", "AT+INITTEST=1,0,0\r+INITTEST:1,OK\r\n" + kOk},
        {nullptr, "AT+PRECONFG=2,XYZ\r", "AT+PRECONFG=2,XYZ\r+PRECONFG:2,OK" + kOk},
        // The code itself, not 102 bytes of padding.
        {nullptr, "AT+PRECONFG=1\r", "AT+PRECONFG=1\r+PRECONFG:1,XYZ" + kOk},
        {nullptr, "AT+PRECONFG=3\r", kOk},
        {nullptr, "AT+HEADINFO=1,2\r", kOk},
        {nullptr, "AT+DISSTRNO=0,AB,CD,12\r", "AT+DISSTRNO=0,AB,CD,12\r+DISSTRNO:0,OK\r\n" + kOk},
        {nullptr, "AT+DISSTRNO=0,AB,C1,12\r", "AT+DISSTRNO=0,AB,C1,12\r\r\n+CME ERROR:NG" + kOk},
        {nullptr, "AT+DISSTRNO=1,AB,CD,12\r", "AT+DISSTRNO=1,AB,CD,12\r\r\n+CME ERROR:NG" + kOk},
        {nullptr, "AT+DISSTRNO=0,AB,CD\r", "AT+DISSTRNO=0,AB,CD\r\r\n+CME ERROR:NG" + kOk},
        {nullptr, "AT+DISSTRNO=0,AB,CD,12,9\r", "AT+DISSTRNO=0,AB,CD,12,9\r\r\n+CME ERROR:NG" + kOk},
        // Found by the lookup, refused by the recompare.
        {nullptr, "\r\nAT+GMM\r", "\r\nAT+GMM\r" + kError},
        {nullptr, "A", "NA"},
        {nullptr, "AT", "NA"},
        {nullptr, "AT+XYZ\r", "NA"},
        {nullptr, "AT+GM\r", "NA"},
        {nullptr, "AT+UNKNOWNCOMMAND=1234567890\r", "NA"},
        {[] { property_set("ro.product.model", "Q1"); }, "at+gmm\r", "at+gmm\rQ1" + kOk},
    };
    for (const Case &c : cases) {
        if (c.setup)
            c.setup();
        ask(c.unit, c.answer);
    }
    ask_silent(std::string("\x81\x00\x03", 3));  // an OBEX disconnect: no answer

    // The sales-code record: 100 bytes, replaced whole, mode 0664.
    const std::string record = read_file(root + "/nvd/imei/rgc_code.dat");
    EXPECT_EQ(show(record), show("XYZ" + std::string(97, '\0')));
    struct stat st {};
    ASSERT_EQ(stat((root + "/nvd/imei/rgc_code.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ASSERT_EQ(stat((root + "/nvd/imei").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
    EXPECT_NE(access((root + "/nvd/imei/rgc_code.dat.tmp").c_str(), F_OK), 0);
    ask("AT+PRECONFG=2\r", "AT+PRECONFG=2\r+PRECONFG:2,OK" + kOk);
    EXPECT_EQ(read_file(root + "/nvd/imei/rgc_code.dat"), std::string(100, '\0'));

    // The display broadcast: one argument per value, no shell.
    const std::vector<std::string> am = lines("am.log");
    ASSERT_EQ(am.size(), 1u);
    EXPECT_EQ(am[0], "[broadcast][-a][android.intent.action.DATA_ROUTER_DISPLAY][-n]"
                     "[com.quenfor.errornotifier/.DataRouterDisplayReceiver][--es][msg1][AB][--es][msg2][CD]"
                     "[--es][index][12]");

    // The larger replies: the device-information library builds the text,
    // the dispatcher frames it.
    property_set("ro.product.model", "QUENFOR-Q100");
    static char buffer[8192];
    const std::vector<std::pair<std::string, std::string>> built = {
        {"AT+SWVER\r", with(buffer, [](char *b, int n) {
             memcpy(b + n, "\r\n+SWVER: ", 10);
             return devinfo::factorycmd::software_version(b, n + 10);
         }, "AT+SWVER\r")},
        {"AT+SVCIFPGM=1,1\r", with(buffer, [](char *b, int n) {
             memcpy(b + n, "+SVCIFPGM:", 10);
             return devinfo::factorycmd::dr_process_svc_information_read(b, n + 10);
         }, "AT+SVCIFPGM=1,1\r")},
        {"AT+HEADINFO=1,0\r", with(buffer, [](char *b, int n) {
             return devinfo::factorycmd::dr_process_headinfo(b, n, "1,0");
         }, "AT+HEADINFO=1,0\r")},
        {"AT+SIZECHECK=\r", with(buffer, devinfo::factorycmd::dr_process_size_check, "AT+SIZECHECK=\r")},
    };
    for (const auto &[unit, text] : built) {
        ASSERT_GT(text.size(), unit.size() + 10) << unit;
        ask(unit, text + kOk);
    }
    EXPECT_NE(built[3].second.find("/data:1.9G:402.1M:1.5G:4096"), std::string::npos);

    // Privileges: recorded, not taken. Log level 0: nothing at all.
    EXPECT_EQ(lines("privs.log"), (std::vector<std::string>{"prctl 8 1", "setuid 1000",
                                                           "capset 0x19980330 0 0x603002 0x603002 0x0"}));
    EXPECT_EQ(read_file(root + "/stderr.log"), "");
}

TEST_F(Factorycmd, RouterGoingAwayIsReconnected)
{
    start();
    ask("AT+GM\r", "NA");
    router->drop();  // at once
    // The reconnect's timing is the path client's (its own tests); here
    // that it comes, however loaded the host.
    ASSERT_TRUE(router->wait_connections(2, 30000));
    ask("AT+GM\r", "NA");
    router->stop_listening();
    router->drop();
    usleep(1500000);
    EXPECT_EQ(router->connections(), 2u);
    ASSERT_TRUE(router->listen_again());
    ASSERT_TRUE(router->wait_connections(3, 30000));
    ask("AT+GM\r", "NA");
    EXPECT_EQ(read_file(root + "/stderr.log"), "");
}

TEST_F(Factorycmd, DownloadRestartsAndLogLevel)
{
    // Level 2 logs with the tag "connfw".
    property_set("ro.sys.dbg_tier", "0x7a30");
    write_file(root + "/sys/power/state", "");
    start();
    ask("AT+GM\r", "NA");
    ASSERT_TRUE(router->send("AT+KWU?\r"));
    EXPECT_EQ(launcher.wait(60000), 0);  // the reboot stand-in ends it
    EXPECT_EQ(router->answered(), "");   // nothing is sent
    EXPECT_EQ(lines("reboot.log"), std::vector<std::string>{"restart download"});
    EXPECT_EQ(read_file(root + "/sys/power/state"), "on");
    const std::string log = read_file(root + "/stderr.log");
    EXPECT_NE(log.find("D/connfw: [DR->CONNFW]Received data notification"), std::string::npos) << log;
    EXPECT_NE(log.find("D/connfw: Wakeup devices...\n"), std::string::npos) << log;

    // AT+SUDDLMOD=: the answer, sud.ini, then the restart into download.
    unlink((root + "/reboot.log").c_str());
    write_file(root + "/mnt/.lfs/placeholder", "");
    start();
    ASSERT_TRUE(router->wait_connections(2));
    ask("AT+SUDDLMOD=0,7\r", "AT+SUDDLMOD=0,7\r+SUDDLMOD:0,OK\r\n\r\r\nOK\r\n");
    EXPECT_EQ(launcher.wait(60000), 0);
    EXPECT_EQ(lines("reboot.log"), std::vector<std::string>{"restart download"});
    EXPECT_EQ(read_file(root + "/mnt/.lfs/sud.ini"), "7");
    EXPECT_EQ(router->answered(), "");  // no OK piece after it
}

TEST_F(Factorycmd, SudModeWithoutSudIniRestartsWithTheModeAndBadArgumentsAreRefused)
{
    start();
    ask("AT+SUDDLMOD=1,7\r", "AT+SUDDLMOD=1,7\r\r\n+CME ERROR:NG" + kOk);
    ask("AT+SUDDLMOD=0\r", "AT+SUDDLMOD=0\r\r\n+CME ERROR:NG" + kOk);
    // The mode goes into the restart reason: only letters and digits.
    for (const std::string mode : {"7;reboot", "a/b", "x\x01", "..", "7-8", "download\x7f"}) {
        const std::string command = "AT+SUDDLMOD=0," + mode + "\r";
        ask(command, command + "\r\n+CME ERROR:NG" + kOk);
    }
    EXPECT_EQ(lines("reboot.log"), std::vector<std::string>{});
    ask("AT+SUDDLMOD=0,12345678901\r", "AT+SUDDLMOD=0,12345678901\r+SUDDLMOD:0,OK\r\n\r\r\nOK\r\n");
    EXPECT_EQ(launcher.wait(60000), 0);
    // No /mnt/.lfs: the mode itself, cut to 9 characters, is the argument.
    EXPECT_EQ(lines("reboot.log"), std::vector<std::string>{"restart sud123456789"});
}

// The companion application as the test plays it.
int connect_app(const std::string &root)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s/data/.consocket_stream", root.c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string receive(int fd, size_t size, int timeout_ms = 30000)
{
    std::string got;
    while (got.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            break;
        char data[512];
        const ssize_t n = recv(fd, data, std::min(sizeof(data), size - got.size()), 0);
        if (n <= 0)
            break;
        got.append(data, size_t(n));
    }
    return got;
}

size_t entries(const std::string &dir)
{
    size_t count = 0;
    if (DIR *d = opendir(dir.c_str())) {
        while (readdir(d))
            ++count;
        closedir(d);
    }
    return count;
}

std::string message(const std::string &count_and_text)
{
    std::string m = count_and_text;
    m.resize(256, '\0');
    return m;
}

TEST_F(Factorycmd, ForwardingToTheCompanionApplication)
{
    start();
    const std::string start_line = "[startservice][-a][com.qnf.intent.action.START_BCSERVICE]";
    // First forward with no application: set-up, start, 1 s, start again,
    // 2 s, then the message goes to whoever has connected by then.
    ASSERT_TRUE(router->send("AT+CTSA=1,2\r"));
    ASSERT_TRUE(eventually([&] { return lines("am.log").size() == 2; }, 30000));
    int app = connect_app(root);
    ASSERT_GE(app, 0);
    EXPECT_EQ(show(receive(app, 256)), show(message("7 AT+CTSA=1,2\r")));
    EXPECT_EQ(lines("am.log"), (std::vector<std::string>{start_line, start_line}));
    struct stat st {};
    ASSERT_EQ(stat((root + "/data/.consocket_stream").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    // The application's bytes go to the router unchanged, as they come.
    const std::string reply("\r\n+CTSA:1,\x00\xff\r\n\r\nOK\r\n", 19);
    ASSERT_EQ(send(app, reply.data(), reply.size(), 0), ssize_t(reply.size()));
    EXPECT_EQ(show(router->take(reply.size(), 30000)), show(reply));

    // Later forwards go straight through; leading pairs lower the count.
    ASSERT_TRUE(router->send("\r\nAT+CSS?\r"));
    EXPECT_EQ(show(receive(app, 256)), show(message("4 AT+CSS?\r")));
    ASSERT_TRUE(router->send("AT+SVCIFPGM=1,2\r"));
    EXPECT_EQ(show(receive(app, 256)), show(message("15 AT+SVCIFPGM=1,2\r")));
    // A unit ending in end-of-text is dropped; nothing goes anywhere.
    ASSERT_TRUE(router->send("AT+CTSA=1\x03"));
    EXPECT_EQ(receive(app, 1, 300), "");
    // The longest text is cut so that a zero ends the message.
    const std::string long_unit = "AT+CMSG=" + std::string(400, 'x') + "\r";
    ASSERT_TRUE(router->send(long_unit));
    EXPECT_EQ(show(receive(app, 256)), show(("7 " + long_unit).substr(0, 255) + std::string(1, '\0')));

    // An OBEX success response reaches the router, then the link closes.
    const pid_t pid = launcher.pid();
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task", fds = "/proc/" + std::to_string(pid) + "/fd";
    ASSERT_EQ(send(app, "\xA0\x00\x03", 3, 0), 3);
    EXPECT_EQ(show(router->take(3, 30000)), show(std::string("\xA0\x00\x03", 3)));
    EXPECT_EQ(receive(app, 1, 3000), "");  // closed by factorycmd
    close(app);
    const size_t task_count = entries(tasks);
    ASSERT_TRUE(eventually([&] { return entries(fds) > 0; }));
    const size_t fd_count = entries(fds);

    // No connection, flag still set: the second start and its wait only.
    ASSERT_TRUE(router->send("AT+CDUR\r"));
    ASSERT_TRUE(eventually([&] { return lines("am.log").size() == 3; }, 30000));
    app = connect_app(root);
    ASSERT_GE(app, 0);
    EXPECT_EQ(show(receive(app, 256)), show(message("7 AT+CDUR\r")));

    // The application leaving: the next forward starts it again, over the
    // same listener and relay thread.
    close(app);
    usleep(200000);
    ASSERT_TRUE(router->send("AT+CBLTH\r"));
    ASSERT_TRUE(eventually([&] { return lines("am.log").size() == 4; }, 30000));
    app = connect_app(root);
    ASSERT_GE(app, 0);
    EXPECT_EQ(show(receive(app, 256)), show(message("8 AT+CBLTH\r")));
    EXPECT_EQ(entries(tasks), task_count);
    EXPECT_EQ(entries(fds), fd_count + 1);  // the application's connection
    close(app);
    usleep(200000);

    // A peer whose uid is not allowed is let in by the group mode but
    // turned away by the check.
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(0) != 0 || setuid(2000) != 0)
            _exit(10);
        const int fd = connect_app(root);
        if (fd < 0)
            _exit(11);
        pollfd p{fd, POLLIN, 0};
        char c;
        _exit(poll(&p, 1, 30000) == 1 && recv(fd, &c, 1, 0) == 0 ? 0 : 12);  // closed on us
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Still serving: an allowed peer gets the next message.
    app = connect_app(root);
    ASSERT_GE(app, 0);
    usleep(100000);
    ASSERT_TRUE(router->send("AT+CWAP\r"));
    EXPECT_EQ(show(receive(app, 256)), show(message("7 AT+CWAP\r")));
    close(app);
    EXPECT_EQ(read_file(root + "/stderr.log"), "");
}

}  // namespace
