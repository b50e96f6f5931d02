#include <diagmedia/config.h>
#include <gtest/gtest.h>

#include <stddef.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class Config : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        char dir[] = "/tmp/dgfXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root = dir;
        mkdir((root + "/data").c_str(), 0755);
        mkdir((root + "/system").c_str(), 0755);
        mkdir((root + "/system/etc").c_str(), 0755);
        mkdir((root + "/system/etc/tel").c_str(), 0755);
        setenv("PLATFORM_ROOT", root.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PLATFORM_ROOT");
        std::system(("rm -rf " + root).c_str());
    }
    void write(const std::string &path, const std::string &text) { std::ofstream(root + path) << text; }
    std::string read(const std::string &path) {
        std::stringstream s;
        s << std::ifstream(root + path).rdbuf();
        return s.str();
    }
};

}  // namespace

TEST_F(Config, FirstRunCopiesSystemFileAndAddsEveryMissingKey) {
    write("/system/etc/tel/tlqn_tel_diag.cfg",
          "[SystemSettings]\ndiag_port = /dev/other\ncache_size = 2\n[SDSettings]\nlog_size = 3\n");
    DiagConfig c = {};
    ASSERT_EQ(diagLoadConfig(&c), 0);
    EXPECT_STREQ(c.diag_port, "/dev/other");
    EXPECT_EQ(c.cache_size, 2048);
    EXPECT_EQ(c.log_size, 3 * 1048576);
    EXPECT_EQ(c.boot_log_size, 10 * 1048576);
    EXPECT_STREQ(c.diag_usb, "/dev/ttydiag0");
    EXPECT_EQ(c.default_media, 1u);
    EXPECT_EQ(c.port, 12345);
    EXPECT_STREQ(c.folder_prefix, "Log");
    EXPECT_STREQ(c.diag_netmask, "255.255.255.0");
    std::string saved = read("/data/tlqn_tel_diag.cfg");
    EXPECT_NE(saved.find("/dev/other"), std::string::npos);
    EXPECT_NE(saved.find("Network port"), std::string::npos);
    EXPECT_NE(saved.find("Boot log directory"), std::string::npos);
    EXPECT_EQ(saved.find("Write Cache Size in KBytes"), std::string::npos);  // present keys get no comment
    for (const char *key : {"diag_usb_key", "logcat_enable", "tlqn", "max_log_num", "folder_num", "auto_inc",
                            "mount_path", "log_path", "enable", "diag_net_dev", "orla_ip", "diag_ip", "port"})
        EXPECT_NE(saved.find(std::string(key) + " "), std::string::npos) << key;
    // Second run reads the /data file; the system file is no longer needed.
    std::remove((root + "/system/etc/tel/tlqn_tel_diag.cfg").c_str());
    DiagConfig again = {};
    ASSERT_EQ(diagLoadConfig(&again), 0);
    EXPECT_EQ(again.cache_size, 2048);
    EXPECT_EQ(read("/data/tlqn_tel_diag.cfg"), saved);
}

TEST_F(Config, OnlyLogSizeZeroAndNoFilesAtAll) {
    write("/data/tlqn_tel_diag.cfg", "[SDSettings]\nlog_size = 0\n");
    DiagConfig c = {};
    ASSERT_EQ(diagLoadConfig(&c), 0);
    EXPECT_EQ(c.log_size, 0);
    EXPECT_EQ(c.max_log_num, 30);
    std::remove((root + "/data/tlqn_tel_diag.cfg").c_str());
    DiagConfig d = {};
    ASSERT_EQ(diagLoadConfig(&d), 0);  // created in memory, saved to /data
    EXPECT_EQ(d.cache_size, 1024 * 1024);
    EXPECT_NE(read("/data/tlqn_tel_diag.cfg").find("diag_port"), std::string::npos);
}

TEST_F(Config, BumpFolderNumber) {
    DiagConfig c = {};
    ASSERT_EQ(diagLoadConfig(&c), 0);
    diagConfig = c;
    ASSERT_EQ(diagBumpFolderNumber(), 0);
    EXPECT_EQ(diagConfig.folder_num, 1);
    DiagConfig after = {};
    ASSERT_EQ(diagLoadConfig(&after), 0);
    EXPECT_EQ(after.folder_num, 1);
}

namespace {
// A record and keys of another program's file of the same kind.
struct SmallRecord {
    char port[64];
    int32_t defaultMedia;
    int32_t logSize;
    char uart[8];
    int32_t kernelVersion;
};
const DiagConfigKey kSmallKeys[] = {
    {"SystemSettings/diag_port", offsetof(SmallRecord, port), 64, "/dev/imldev0", "device used for diag port", 1},
    {"SystemSettings/default_media", offsetof(SmallRecord, defaultMedia), 0, "0", "Default Media: 0-off 1-sd 2-ddr",
     1},
    {"SDSettings/log_size", offsetof(SmallRecord, logSize), 0, "50", "Log File Size in MBytes", 1048576},
    {"SystemSettings/diag_uart", offsetof(SmallRecord, uart), 8, "/dev/ttyS1", "device used for diag uart tty", 1},
};
}  // namespace

TEST_F(Config, AnotherProgramsFileAndKeys) {
    const DiagConfigFile file = {"/data/small.cfg", "/system/etc/tel/small.cfg", "SMALL_CONFIG", kSmallKeys, 4,
                                 offsetof(SmallRecord, kernelVersion)};
    write("/data/small.cfg", "[SDSettings]\nlog_size = 2\n");
    SmallRecord r = {};
    ASSERT_EQ(diagReadConfigFile(&file, &r), 0);
    EXPECT_STREQ(r.port, "/dev/imldev0");
    EXPECT_EQ(r.defaultMedia, 0);
    EXPECT_EQ(r.logSize, 2 * 1048576);
    EXPECT_STREQ(r.uart, "/dev/tt");  // cut to the field, NUL kept
    EXPECT_NE(r.kernelVersion, 0);
    const std::string saved = read("/data/small.cfg");
    EXPECT_NE(saved.find("Default Media: 0-off 1-sd 2-ddr"), std::string::npos);
    EXPECT_NE(saved.find("/dev/ttyS1"), std::string::npos);  // the file keeps the whole default
    EXPECT_EQ(saved.find("Log File Size in MBytes"), std::string::npos);
    EXPECT_EQ(read("/data/tlqn_tel_diag.cfg"), "");  // diag's file untouched

    // A save that fails leaves the record filled.
    const DiagConfigFile nowhere = {"/nodir/small.cfg", "/nodir/system.cfg", "SMALL_CONFIG", kSmallKeys, 4,
                                    offsetof(SmallRecord, kernelVersion)};
    SmallRecord s = {};
    EXPECT_EQ(diagReadConfigFile(&nowhere, &s), -2);
    EXPECT_EQ(s.logSize, 50 * 1048576);
}

TEST(KernelVersion, Table) {
    struct { const char *release; int32_t want; } cases[] = {
        {"3.10.33-x", 3 * 65536 + 10 * 256 + 33}, {"3.10.33", 0x30A21}, {"6.1.0-18-amd64", 0x60100},
        {"generic", 0x20600}, {"3.10", 0x20600}, {"", 0x20600}, {nullptr, 0x20600},
    };
    for (const auto &c : cases) EXPECT_EQ(diagKernelVersionOf(c.release), c.want) << (c.release ? c.release : "null");
}
