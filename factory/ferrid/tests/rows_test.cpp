// ferrid's command rows through the jig: header information, test NV and
// factory data, PRECONFG, CBLKFTDF, the boot lines, the clock, the log
// level, the CP requests, echo, calibration and the history dump.
#include "ferrid_fixture.h"

#include <devinfo/factorycmd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/stat.h>

namespace {

using namespace ferrid_testing;
using drpath::testing::read_file;
using drpath::testing::show;
using drpath::testing::write_file;

const std::string kOk = "\r\n\r\nOK\r\n";

struct FerridRows : Ferrid {
    void SetUp() override
    {
        Ferrid::SetUp();
        write_file(root + "/proc/mounts", "rootfs / rootfs ro 0 0\n/dev/block/nvd /nvd ext4 rw 0 0\n");
        write_file(root + "/sys/block/mmcblk0/device/cid", "150100414a54443452078d0ac12345e1\n");
        write_file(root + "/sys/block/mmcblk0/device/name", "AJTD4R\n");
        write_file(root + "/nvd/imei/rgc_code.dat", "XAA");
        properties += "ro.product.model=QUENFOR-A12B\nro.build.APF=A12BXXU1\n";
    }
    // One command; its reply must be exactly the expected one.
    void expect_reply(const std::string &line, const std::string &reply)
    {
        EXPECT_EQ(show(ask(line)), show(reply)) << show(line);
    }
    void expect_none(const std::string &line)
    {
        jig_send(line);
        EXPECT_EQ(show(jig->read(1, 300)), "") << show(line);
    }
};

TEST_F(FerridRows, HeaderInformationAsFactorycmdGivesIt)
{
    start();
    // The digits factorycmd answers for the same device files.
    char expected[600] = {};
    ASSERT_EQ(devinfo::factorycmd::dr_process_headinfo(expected, 0, "1,0"), 512);
    ASSERT_EQ(std::string(expected, 12), "+HEADINFO:1,");
    const std::string digits(expected + 12, 500);
    EXPECT_EQ(digits.substr(0, 8), "7FAAAF7E");
    EXPECT_EQ(digits.substr(8, 10), "4131324200");  // "A12B", the prefix dropped
    expect_reply("AT+HEADINFO=1,0\r", "\r\n+HEADINFO:1," + digits + kOk);
    char show_text[600] = {};
    ASSERT_GT(devinfo::factorycmd::dr_process_headinfo(show_text, 0, "1,1"), 12);
    const std::string reply = ask("AT+HEADINFO=1,1\r");
    EXPECT_EQ(show(reply), show("\r\n" + std::string(show_text) + kOk));
    EXPECT_NE(reply.find("Model Name = A12B\r\n"), std::string::npos);
    EXPECT_NE(reply.find("Unique Number = CAJ"), std::string::npos);
    expect_none("AT+HEADINFO=1,2\r");
    expect_none("AT+HEADINFO\r");
}

TEST_F(FerridRows, TestNvItemsAndHistory)
{
    write_file(root + "/nvd/total_call_time", "123");
    start("ro.cvp.countryiso_code=BR\n");
    const std::string full(1020, 'P');
    const struct {
        std::string line, reply;
    } cases[] = {
        {"AT+SETTESTNV=5,P\r", "\r\n+SETTESTNV:05,P" + kOk},
        {"AT+SETTESTNV=120,F\r", "\r\n+SETTESTNV:120,F" + kOk},
        {"AT+GETTESTNV=5\r", "\r\n+GETTESTNV:05,P" + kOk},
        {"AT+GETTESTNV=6\r", "\r\n+GETTESTNV:06,N" + kOk},
        {"AT+GETTESTNV=5000\r", "\r\n+GETTESTNV:5000,NG" + kOk},
        {"AT+GETFULLHISTNV\r", "\r\n+GETFULLHISTNV:0005:P;0120:F;" + kOk},
        {"AT+SETFULLTESTNV=" + full.substr(1) + "\r", "\r\n+SETFULLTESTNV:NG" + kOk},
        {"AT+SETFULLTESTNV=" + full + "\r", "\r\n+SETFULLTESTNV:" + full + kOk},
        {"AT+GETFULLTESTNV\r", "\r\n+GETFULLTESTNV:" + full + kOk},
        {"AT+LOGERASE\r", "\r\n+LOGERASE:" + kOk},
        {"AT+GETFULLHISTNV\r", "\r\n+GETFULLHISTNV:" + kOk},
    };
    for (const auto &c : cases)
        expect_reply(c.line, c.reply);
    // A Latin-American country also loses its call-time file.
    EXPECT_FALSE(std::ifstream(root + "/nvd/total_call_time").good());
    expect_none("AT+SETTESTNV\r");
    // Without /nvd mounted.
    write_file(root + "/proc/mounts", "rootfs / rootfs ro 0 0\n");
    expect_reply("AT+SETTESTNV=5,P\r", "\r\n+SETTESTNV:NO NVD" + kOk);
    expect_reply("AT+GETTESTNV=5\r", "\r\n+GETTESTNV:NO NVD" + kOk);
    expect_reply("AT+SETFULLTESTNV=" + full + "\r", "\r\n+SETFULLTESTNV:NO NVD" + kOk);
}

TEST_F(FerridRows, FactoryDataAndTheBootLinesOnAFactoryBinary)
{
    start("ro.factory.factory_binary=factory\n");
    // The unique number and the test NV follow the ready line.
    char unique[20] = {};
    devinfo::factorycmd::get_hex_string_unique_number(unique);
    EXPECT_EQ(std::string(unique).substr(0, 3), "CAJ");
    const std::string boot = "+UN : " + std::string(unique) + "\r\n+GETFULLTESTNV : " + std::string(1020, 'N') + "\r\n";
    EXPECT_EQ(show(jig_take(boot.size())), show(boot));
    const struct {
        std::string line, reply;
    } cases[] = {
        {"AT+SETFULLFDATA=ABCDEF\r", "\r\n+SETFULLFDATA:ABCD" + kOk},
        {"AT+SETFDATA=5,Y\r", "\r\n+SETFDATA:05,Y" + kOk},
        {"AT+GETFDATA=5\r", "\r\n+GETFDATA:Y" + kOk},
        {"AT+GETFDATA=1\r", "\r\n+GETFDATA:B" + kOk},
        {"AT+GETFULLFDATA\r", "\r\n+GETFULLFDATA:ABCD0Y" + std::string(234, '0') + kOk},
        {"AT+SETFDATA=300,Y\r", "\r\n+SETFDATA:300,NG" + kOk},
    };
    for (const auto &c : cases)
        expect_reply(c.line, c.reply);
    write_file(root + "/proc/mounts", "rootfs / rootfs ro 0 0\n");
    expect_reply("AT+GETFULLFDATA\r", "\r\n+GETFULLFDATA:NO NVD" + kOk);
    expect_reply("AT+GETFDATA=5\r", "\r\n+GETFDATA:Y" + kOk);  // no /nvd check
}

TEST_F(FerridRows, FactoryDataIsRefusedOffFactoryBinaries)
{
    start();
    expect_none("AT+SETFDATA=5,Y\r");
    expect_none("AT+GETFULLFDATA\r");
    expect_none("AT+PRINTLOG=0,2\r");
}

TEST_F(FerridRows, PreconfigAndCblkftdf)
{
    write_file(root + "/feature.conf", "CvpFeature_RIL_ReplaceImeiSalesCodeAs=QLB\n");
    start("ril.product_code=SM-A12BZLB\n");
    expect_reply("AT+PRECONFG=1\r", "\r\n+PRECONFG:1,XAA" + kOk);
    write_file(root + "/nvd/imei/ap_key.dat", "1");
    expect_reply("AT+PRECONFG=2,QLB\r", "\r\n+PRECONFG:2,OK" + kOk);
    EXPECT_EQ(read_file(root + "/nvd/imei/rgc_code.dat"), "QLB");
    EXPECT_FALSE(std::ifstream(root + "/nvd/imei/ap_key.dat").good());
    // A QLB code reads as the product code's last three characters.
    expect_reply("AT+PRECONFG=1\r", "\r\n+PRECONFG:1,ZLB" + kOk);
    // A code of three bytes: the modem-setting broadcast, no reply.
    expect_none("AT+PRECONFG=0\r");
    EXPECT_TRUE(eventually([&] { return read_file(root + "/exec.log").find("CVP_MODEM_SETTING\t--es\tMODE\t"
                                                                           "COMPARE_VERIFY_MODEM") != std::string::npos; }));
    write_file(root + "/nvd/imei/rgc_code.dat", "QL");
    expect_reply("AT+PRECONFG=0\r", "\r\n+PRECONFG:0,RGC_CODE SIZE(2)" + kOk);
    expect_none("AT+PRECONFG=3\r");

    const struct {
        std::string line, reply, file;
    } cases[] = {
        {"AT+CBLKFTDF=1\r", "\r\n+CBLKFTDF:1,OFF" + kOk, ""},
        {"AT+CBLKFTDF=0,1\r", "\r\n+CBLKFTDF:0,OK" + kOk, "ON"},
        {"AT+CBLKFTDF=1\r", "\r\n+CBLKFTDF:1,ON" + kOk, "ON"},
        {"AT+CBLKFTDF=0,0\r", "\r\n+CBLKFTDF:0,OK" + kOk, "OFF"},
        {"AT+CBLKFTDF=1\r", "\r\n+CBLKFTDF:1,OFF" + kOk, "OFF"},
        {"AT+CBLKFTDF=0,7\r", "\r\n+CBLKFTDF:0,NG" + kOk, "OFF"},
    };
    for (const auto &c : cases) {
        expect_reply(c.line, c.reply);
        EXPECT_EQ(read_file(root + "/nvd/factory/cblkftdf"), c.file) << c.line;
    }
    expect_none("AT+CBLKFTDF=2\r");
    write_file(root + "/proc/mounts", "rootfs / rootfs ro 0 0\n");
    expect_reply("AT+CBLKFTDF=1\r", "\r\n+CBLKFTDF:NO NVD" + kOk);
}

TEST_F(FerridRows, TheClock)
{
    write_file(root + "/dev/alarm", "");
    write_file(root + "/feature.conf",
               "CvpFeature_RIL_EnableTotalCallTime=TRUE\nCvpFeature_RIL_ConfigSsms=QWX\n");
    write_file(root + "/nvd/total_call_time", "123");
    write_file(root + "/nvd/SMS/activation_sms", "1");
    start();
    setenv("TZ", "UTC", 1);
    tzset();
    // Now, as the test reads it (UTC), within the reply's second.
    const time_t before = time(nullptr);
    const std::string reply = ask("AT+RTCCTEST=1\r");
    const time_t after = time(nullptr);
    bool matched = false;
    for (time_t t = before; t <= after; ++t)
        matched = matched || reply == "\r\n+RTCCTEST:1," + ferrid::FormatRtc(t) + kOk;
    EXPECT_TRUE(matched) << show(reply);

    expect_reply("AT+RTCCTEST=2,2014,03,02,10,20,30,6\r", "\r\n+RTCCTEST:2,OK" + kOk);
    const std::string seconds =
        python("import calendar; print(calendar.timegm((2014, 3, 2, 10, 20, 30, 0, 0, 0)))");
    EXPECT_EQ(read_file(root + "/dev/alarm.log"), "set " + seconds);
    expect_reply("AT+RTCCTEST=2,2014,03,02,10,20,30\r", "\r\n+CME Error:NG" + kOk);
    expect_none("AT+RTCCTEST=3\r");

    // AT+FACTORST: the clock to 2013-01-01 and the reset request.
    jig_send("AT+FACTORST=1\r");
    const std::string reset = python("import calendar; print(calendar.timegm((2013, 1, 1, 0, 0, 0, 0, 0, 0)))");
    EXPECT_TRUE(eventually([&] { return read_file(root + "/dev/alarm.log") == "set " + seconds + "set " + reset; }));
    EXPECT_TRUE(eventually([&] { return rild_count("12130004") == 1; }));
    // Cleared by the same handler, after the request: waited for too.
    EXPECT_TRUE(eventually([&] { return read_file(root + "/nvd/total_call_time").empty(); }));
    EXPECT_TRUE(eventually([&] { return read_file(root + "/nvd/SMS/activation_sms").empty(); }));

    unlink((root + "/dev/alarm").c_str());
    expect_reply("AT+RTCCTEST=2,2014,03,02,10,20,30,6\r", "\r\n+CME Error:NG" + kOk);
}

TEST(FerridClock, TheBodyOnAFixedSunday)
{
    const char *zone = getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(ferrid::FormatRtc(1393755630), "201403021020306");  // Sunday 2014-03-02 10:20:30
    EXPECT_EQ(ferrid::FormatRtc(1393891199), "201403032359590");  // Monday
    // In daylight saving time the body is one hour back.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    EXPECT_EQ(ferrid::FormatRtc(1404303630), "201407021320302");  // 14:20:30 CEST, a Wednesday
    EXPECT_EQ(ferrid::FormatRtc(1393755630), "201403021120306");  // 11:20:30 CET
    if (zone)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(FerridRows, LogLevelModeAndSleep)
{
    start("ro.factory.factory_binary=factory\n");
    jig_until("\r\n", 3000);
    jig_until("\r\n", 3000);
    expect_reply("AT+PRINTLOG=0,2\r", "\r\n+PRINTLOG:DBG_HIGH" + kOk);
    // Debug lines now reach the UART too.
    ASSERT_TRUE(jig->write("AT+NOTHING\r"));
    EXPECT_NE(jig_until("Received(UART:11) : AT+NOTHING\r\r\n").find("Received(UART:11) : AT+NOTHING"),
              std::string::npos);
    jig->read(100000, 500);
    ASSERT_TRUE(jig->write("AT+PRINTLOG=1,2\r"));
    EXPECT_NE(jig_until("\r\n+PRINTLOG:DBG_LOW" + kOk).find("\r\n+PRINTLOG:DBG_LOW" + kOk), std::string::npos);
    jig_send("AT+NOTHING\r");
    EXPECT_EQ(jig->read(1, 300), "");

    // The factory stage property; stage 8 changes nothing.
    expect_none("AT+FACTOLOG=0,2\r");
    EXPECT_TRUE(eventually([&] { return property("ril.factory_mode") == "RF"; }));
    expect_none("AT+FACTOLOG=0,8\r");
    usleep(100000);
    EXPECT_EQ(property("ril.factory_mode"), "RF");

    expect_none("AT+SYSSLEEP\r");
    EXPECT_TRUE(eventually([&] { return property("ril.forcesleep") == "true"; }));
    EXPECT_NE(read_file(root + "/exec.log").find("am\tbroadcast\t-a\tandroid.intent.action.FORCE_SLEEP\n"),
              std::string::npos);
}

TEST_F(FerridRows, CpRequestsByTheCalibrationFile)
{
    start();
    // Without "/nvd/rfcal_data.bin".
    expect_reply("AT+MITSRFTS=1,0\r", "\r\n+MITSRFTS:NA" + kOk);
    expect_none("AT+BAKUPCHK=3,0\r");
    expect_none("AT+BAKUPCHK=0,1\r");
    // Mode 2 goes to the CP even so.
    expect_none("AT+MITSRFTS=1,2\r");
    EXPECT_TRUE(eventually([&] { return rild_count("121100060102") == 1; }));
    write_file(root + "/nvd/rfcal_data.bin", "cal");
    expect_none("AT+MITSRFTS=1,0\r");
    EXPECT_TRUE(eventually([&] { return rild_count("121100060100") == 1; }));
    expect_reply("AT+BAKUPCHK=3,0\r", "\r\n+BAKUPCHK:NA" + kOk);
    expect_none("AT+BAKUPCHK=0,1\r");
    EXPECT_TRUE(eventually([&] { return rild_count("121200060001") == 1; }));
    expect_none("AT+LIFETIME=0,1\r");
    EXPECT_TRUE(eventually([&] { return rild_count("11500004") == 1; }));
    expect_none("AT+LIFETIME=0,2\r");
    usleep(200000);
    EXPECT_EQ(rild_count("11500004"), 1u);
    // No calibration peer: NOT_READY.
    jig_send("AT+CALIBCMD=2,0011AABB\r");
    EXPECT_EQ(show(jig_take(28)), show("\r\n+CPCALCMD:2\r\n\r\nNOT_READY\r\n"));
    expect_none("AT+CALIBCMD=1,0011\r");
}

TEST_F(FerridRows, EchoAndTheHistoryDump)
{
    start();
    auto send = connect("FactoryClientSend");
    ASSERT_TRUE(send->send("BOOTING COMPLETED"));
    EXPECT_EQ(jig_take(17), "BOOTING COMPLETED");
    // ATE0: the UART stops echoing.
    ASSERT_TRUE(jig->write("ATE0\r"));
    EXPECT_EQ(show(jig_until(kOk)), show("ATE0\r" + kOk));
    ASSERT_TRUE(jig->write("ATE1\r"));
    EXPECT_EQ(show(jig_until(kOk)), show(kOk));
    jig_send("AT\r");  // echoed again
    EXPECT_EQ(show(jig_take(8)), show(kOk));
    for (int i = 1; i <= 12; ++i)
        jig_send("AT+X" + std::to_string(i) + "\r");

    jig_send("AT+FAILDUMP\r");
    const std::string dump = jig_until("<AT+FAILDUMP(\\r)>\r\n");
    std::vector<std::string> lines;
    for (size_t at = 0; at < dump.size();) {
        const size_t end = dump.find("\r\n", at);
        if (end == std::string::npos)
            break;
        lines.push_back(dump.substr(at, end - at));
        at = end + 2;
    }
    auto find = [&](const std::string &line) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line)
                return i;
        return lines.size();
    };
    const size_t client = find("Client:"), echo = find("Echo:"), command = find("Command:");
    ASSERT_LT(command, lines.size()) << show(dump);
    ASSERT_LT(echo, command);
    ASSERT_LT(client, echo);
    ASSERT_EQ(find("Time:") + 3, client);
    EXPECT_EQ(lines[client - 2].rfind("Boot Time: Uptime[", 0), 0u) << lines[client - 2];
    EXPECT_NE(lines[client + 1].find("Accept_Uptime["), std::string::npos);
    EXPECT_NE(lines[client + 1].find("] FactoryClientSend("), std::string::npos);
    ASSERT_EQ(echo - client, 3u);  // heading line, "", one entry
    ASSERT_EQ(command - echo, 4u);  // two entries
    EXPECT_NE(lines[echo + 1].find("] Mode : NONE, ATE0"), std::string::npos);
    EXPECT_NE(lines[echo + 2].find("] Mode : NONE, ATE1"), std::string::npos);
    // The ten most recent transfers, the last one this command.
    ASSERT_EQ(lines.size() - command - 1, 10u) << show(dump);
    EXPECT_NE(lines.back().find("][UART > FERRID] 12 bytes <AT+FAILDUMP(\\r)>"), std::string::npos);
    EXPECT_NE(lines[command + 1].find("<AT+X4(\\r)>"), std::string::npos) << lines[command + 1];
    // Emptied once printed.
    jig_send("AT+FAILDUMP\r");
    const std::string again = jig_until("<AT+FAILDUMP(\\r)>\r\n");
    EXPECT_EQ(again.find("Client:"), std::string::npos);
    EXPECT_EQ(again.find("AT+X12"), std::string::npos);
}

}  // namespace

namespace {

// Every history keeps its ten most recent entries; a command entry is the
// time text, "]" and at most 80 characters of the transfer, at most 99 in
// all.
TEST(FerridHistory, BoundedEntries)
{
    devsim::testing::Launcher launcher;
    launcher.enter();
    ferrid::InitHistory();
    ferrid::ResetHistory();
    for (int i = 0; i < 15; ++i) {
        ferrid::AddClientHistory(i % 2 == 0, ferrid::kFactoryRecv, 10 + i);
        ferrid::AddEchoHistory(i % 2 == 0);
        ferrid::AddCommandHistory(("[UART > FERRID] 4 bytes <AT" + std::to_string(i) + ">").c_str());
    }
    for (int which = 0; which < 3; ++which)
        EXPECT_EQ(ferrid::HistorySize(which), 10u) << which;
    ferrid::ResetHistory();
    for (int which = 0; which < 3; ++which)
        EXPECT_EQ(ferrid::HistorySize(which), 0u) << which;
    unsetenv("PLATFORM_ROOT");
}

}  // namespace
