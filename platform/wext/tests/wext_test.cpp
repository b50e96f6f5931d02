// The fake WLAN driver: its private-request table and its answers.
#include <wext/wext.h>

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <linux/wireless.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class WextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/wext.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root_ = tmpl;
        ASSERT_EQ(0, mkdir((root_ + "/wext").c_str(), 0755));
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override
    {
        close(fd_);
        unsetenv("PLATFORM_ROOT");
        (void)!std::system(("rm -rf '" + root_ + "'").c_str());
    }
    void write_file(const std::string &name, const std::string &text)
    {
        std::ofstream(root_ + "/wext/" + name) << text;
    }
    std::string read_file(const std::string &name)
    {
        std::ifstream in(root_ + "/wext/" + name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int table(iw_priv_args *entries, uint16_t room)
    {
        iwreq wrq{};
        std::strcpy(wrq.ifr_name, "wlan0");
        wrq.u.data.pointer = entries;
        wrq.u.data.length = room;
        const int r = wext_ioctl(fd_, SIOCGIWPRIV, &wrq);
        return r == 0 ? wrq.u.data.length : -errno * 1000 - wrq.u.data.length;
    }
    int command(unsigned long request, uint8_t *record)
    {
        iwreq wrq{};
        std::strcpy(wrq.ifr_name, "wlan0");
        wrq.u.data.pointer = record;
        return wext_ioctl(fd_, request, &wrq) == 0 ? 0 : errno;
    }
    std::string root_;
    int fd_ = -1;
};

uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void record(uint8_t *r, uint16_t size, uint32_t id, uint32_t action)
{
    std::memset(r, 0, size);
    r[0] = 0x89;
    std::memcpy(r + 2, &size, 2);
    std::memcpy(r + 8, &id, 4);
    std::memcpy(r + 12, &action, 4);
}

TEST_F(WextTest, DefaultTableHoldsHostcmd)
{
    iw_priv_args e[4];
    ASSERT_EQ(1, table(e, 4));
    EXPECT_EQ(0x89F1u, e[0].cmd);
    EXPECT_STREQ("hostcmd", e[0].name);
}

TEST_F(WextTest, TableFromFileAndTooSmallBuffer)
{
    write_file("privtab", "# comment\n0x8BE5 0x17FF 0x17FF\n0x0001 0x17ff 0x17ff hostcmd\n\n");
    iw_priv_args e[4];
    ASSERT_EQ(2, table(e, 4));
    EXPECT_EQ(0x8BE5u, e[0].cmd);
    EXPECT_EQ('\0', e[0].name[0]);
    EXPECT_EQ(1u, e[1].cmd);
    EXPECT_EQ(0x17FF, e[1].get_args);
    EXPECT_STREQ("hostcmd", e[1].name);
    EXPECT_EQ(-E2BIG * 1000 - 2, table(e, 1));
    write_file("privtab", "");
    EXPECT_EQ(0, table(e, 4));
}

TEST_F(WextTest, AnswersListedPrivateRequestsOnly)
{
    uint8_t r[40];
    record(r, 28, 0x1006, 1);
    r[20] = 5;
    ASSERT_EQ(0, command(0x89F1, r));
    EXPECT_EQ(0x9006u, get32(r + 8));
    EXPECT_EQ(0u, get32(r + 16));
    EXPECT_EQ("89001c00" "00000000" "06100000" "01000000" "00000000" "05000000" "00000000\n",
              read_file("cmds.log"));
    EXPECT_EQ(EOPNOTSUPP, command(0x89F2, r));
    EXPECT_EQ(EOPNOTSUPP, command(0x0001, r));
    record(r, 19, 0x1006, 1);
    EXPECT_EQ(EINVAL, command(0x89F1, r));
}

TEST_F(WextTest, ScriptedAnswers)
{
    write_file("script", "error 0x100A 7\nbadid 0x1034\nrx 1234 1200 34\nnocal\n");
    uint8_t r[64];
    record(r, 32, 0x100A, 1);
    ASSERT_EQ(0, command(0x89F1, r));
    EXPECT_EQ(0x900Au, get32(r + 8));
    EXPECT_EQ(7u, get32(r + 16));
    record(r, 28, 0x1034, 1);
    ASSERT_EQ(0, command(0x89F1, r));
    EXPECT_EQ(0x1034u, get32(r + 8));
    record(r, 36, 0x1012, 0);
    ASSERT_EQ(0, command(0x89F1, r));
    EXPECT_EQ(1234u, get32(r + 20));
    EXPECT_EQ(1200u, get32(r + 24));
    EXPECT_EQ(34u, get32(r + 28));
    record(r, 28, 0x1087, 0);
    ASSERT_EQ(0, command(0x89F1, r));
    EXPECT_EQ(0u, get32(r + 20));
    write_file("script", "");
    record(r, 28, 0x1087, 0);
    ASSERT_EQ(0, command(0x89F1, r));
    EXPECT_EQ(1u, get32(r + 20));
}

TEST_F(WextTest, ClosedSocketAndNoRoot)
{
    uint8_t r[28];
    record(r, 28, 0x1006, 1);
    iwreq wrq{};
    wrq.u.data.pointer = r;
    EXPECT_EQ(-1, wext_ioctl(-1, 0x89F1, &wrq));
    EXPECT_EQ(EBADF, errno);
    unsetenv("PLATFORM_ROOT");
    std::strcpy(wrq.ifr_name, "nosuchif0");
    wrq.u.data.pointer = r;
    EXPECT_EQ(-1, wext_ioctl(fd_, SIOCGIWPRIV, &wrq));
}

}  // namespace
