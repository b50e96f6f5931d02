#include <voss/voss.h>

#include <cutils/properties.h>
#include <platform/log_capture.h>
#include <platform/sandbox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct Root : ::testing::Test {
    void SetUp() override
    {
        char tmpl[] = "/tmp/voss_query.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        platform::property_store_reset();
    }
    void TearDown() override
    {
        unsetenv("PLATFORM_ROOT");
        platform::property_store_reset();
        ASSERT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
    }
    std::string slurp(const std::string &rel)
    {
        std::ifstream in(root + rel);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string root;
};

TEST_F(Root, QueriesReadTheirPropertiesAndAnswerZeroWhenUnset)
{
    EXPECT_EQ(InProduction_Mode(), 0);
    EXPECT_EQ(InUARTProduction_Mode(), 0);
    EXPECT_EQ(get_bspflag_from_kernel_cmdline(), 0);
    EXPECT_EQ(isDualSimSolution(), 0);
    EXPECT_EQ(isSim2Master(), 0);
    ASSERT_EQ(property_set("test.voss.production_mode", "2"), 0);
    ASSERT_EQ(property_set("test.voss.uart_production", "1"), 0);
    ASSERT_EQ(property_set("test.voss.bspflag", "2"), 0);
    ASSERT_EQ(property_set("test.voss.dual_sim", "1"), 0);
    ASSERT_EQ(property_set("test.voss.sim2_master", "junk"), 0);
    EXPECT_EQ(InProduction_Mode(), 2);
    EXPECT_EQ(InUARTProduction_Mode(), 1);
    EXPECT_EQ(get_bspflag_from_kernel_cmdline(), 2);
    EXPECT_EQ(isDualSimSolution(), 1);
    EXPECT_EQ(isSim2Master(), 0);
}

TEST_F(Root, SearchKeyFindsValuesInsideTheMessageOnly)
{
    const char msg[] = "change@/devices/virtual/android_usb/android0\0ACTION=change\0SUBSYSTEM=android_usb\0"
                       "USB_STATE=CONFIGURED\0EMPTY=\0TRUNC=abc";
    const int len = int(sizeof(msg) - 1);
    struct {
        const char *key;
        const char *value;
    } cases[] = {{"ACTION", "change"}, {"SUBSYSTEM", "android_usb"}, {"USB_STATE", "CONFIGURED"},
                 {"EMPTY", ""},       {"TRUNC", "abc"},            {"DRIVER", nullptr},
                 {"USB", nullptr},    {"change@", nullptr}};
    for (const auto &c : cases) {
        int n = -1;
        const char *v = search_key(c.key, msg, len, &n);
        if (!c.value) {
            EXPECT_EQ(v, nullptr) << c.key;
            continue;
        }
        ASSERT_NE(v, nullptr) << c.key;
        EXPECT_EQ(std::string(v, size_t(n)), c.value) << c.key;
    }
    int n;
    EXPECT_EQ(search_key("TRUNC", msg, len - 4, &n), nullptr);  // cut before the '='
    ASSERT_NE(search_key("TRUNC", msg, len - 3, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(search_key("ACTION", msg, 0, &n), nullptr);
}

TEST_F(Root, UeventSocketsLieUnderTheRootAndReceiveDatagrams)
{
    const int fd = open_uevent_socket();
    ASSERT_GE(fd, 0);
    DIR *d = opendir((root + "/uevent").c_str());
    ASSERT_NE(d, nullptr);
    std::string name;
    while (dirent64 *e = readdir64(d))
        if (e->d_name[0] != '.')
            name = e->d_name;
    closedir(d);
    ASSERT_FALSE(name.empty());
    const int tx = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::snprintf(to.sun_path, sizeof(to.sun_path), "%s/uevent/%s", root.c_str(), name.c_str());
    const char ev[] = "add@/x\0ACTION=add";
    ASSERT_EQ(sendto(tx, ev, sizeof(ev), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), ssize_t(sizeof(ev)));
    char buf[64];
    ASSERT_EQ(recv(fd, buf, sizeof(buf), 0), ssize_t(sizeof(ev)));
    int n;
    EXPECT_NE(search_key("ACTION", buf, sizeof(ev), &n), nullptr);
    close(tx);
    close(fd);
}

TEST_F(Root, PanicTextAppendsKindAndTextAndAFatalCheckEnds)
{
    const char text[] = "ASSERT FAIL AT FILE a.c FUNC f LINE 3 and more";
    kavren_draw_panic_text(text, 37, VOSS_PANIC_CP_ASSERT);
    kavren_draw_panic_text("crash\n", 64, VOSS_PANIC_PROCESS_CRASH);
    EXPECT_EQ(slurp("/panic.log"), "1 ASSERT FAIL AT FILE a.c FUNC f LINE 3\n2 crash\n");
    EXPECT_DEATH(kavren_draw_panic_text("fatal", 5, VOSS_PANIC_FATAL_CHECK), "");
    EXPECT_EQ(slurp("/panic.log"), "1 ASSERT FAIL AT FILE a.c FUNC f LINE 3\n2 crash\n0 fatal\n");
}

TEST_F(Root, LogLinesAboveTheLevelAreDroppedAndALogFileTakesTheRest)
{
    set_log_tag("DIAG");
    set_log_level(5);
    platform::log_capture_begin();
    kavren_log(VOSS_LOG_ERROR, "error %d\n", 3);
    kavren_log(VOSS_LOG_NOTICE, "notice\n");
    kavren_log(VOSS_LOG_DEBUG, "debug\n");
    kavren_log(VOSS_LOG_TRACE, "Enter %s\n", "InitDiag");
    set_log_level(8);
    kavren_log(VOSS_LOG_TRACE, "Leave %s\n", "InitDiag");
    EXPECT_EQ(platform::log_capture_end(),
              (std::vector<std::string>{"E/DIAG: error 3", "I/DIAG: notice", "V/DIAG: Leave InitDiag"}));

    FILE *f = std::fopen((root + "/diag.log").c_str(), "w");
    ASSERT_NE(f, nullptr);
    set_log_file(f);
    kavren_log(VOSS_LOG_ERROR, "to the file\n");
    set_log_file(nullptr);
    std::fclose(f);
    set_log_level(5);
    EXPECT_EQ(slurp("/diag.log"), "to the file\n");

    set_process_tag();
    const std::string tag = get_process_tag();
    EXPECT_FALSE(tag.empty());
    EXPECT_EQ(tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"),
              std::string::npos);
}

TEST_F(Root, NvmDataCopyWritesHeaderThenData)
{
    const char header[4] = {'H', 'D', 'R', '1'};
    const char data[3] = {1, 2, 3};
    ASSERT_EQ(nvm_data_copy("/nvm.bin", header, 4, data, 3), 0);
    EXPECT_EQ(slurp("/nvm.bin"), std::string("HDR1\1\2\3", 7));
    EXPECT_EQ(nvm_data_copy("/missing/dir/x", header, 4, data, 3), -1);
}

}  // namespace
