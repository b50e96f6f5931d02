#include <cutils/properties.h>
#include <platform/sandbox.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct Sandbox : ::testing::Test {
    void SetUp() override
    {
        char tmpl[] = "/tmp/sandbox_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PLATFORM_ROOT", root.c_str(), 1);
        platform::property_store_reset();
    }
    void TearDown() override
    {
        unsetenv("PLATFORM_ROOT");
        platform::property_store_reset();
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string root;
};

TEST_F(Sandbox, AbsolutePathsMapUnderTheRoot)
{
    EXPECT_EQ(platform::sandbox_path("/dev/ion"), root + "/dev/ion");
    EXPECT_EQ(platform::sandbox_path("rel/x"), "rel/x");
    setenv("PLATFORM_ROOT", (root + "//").c_str(), 1);
    EXPECT_EQ(platform::sandbox_path("/data/a"), root + "/data/a");
    unsetenv("PLATFORM_ROOT");
    EXPECT_EQ(platform::sandbox_path("/data/a"), "/data/a");
    setenv("PLATFORM_ROOT", root.c_str(), 1);

    char small[8];
    EXPECT_EQ(sandbox_map_path("/data/a", small, sizeof(small)), -1);
    std::ofstream(root + "/f") << "x";
    const int fd = sandbox_open("/f", O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    FILE *f = sandbox_fopen("/f", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), 'x');
    fclose(f);
}

TEST_F(Sandbox, PropertiesSeededFromTheRootFile)
{
    std::ofstream(root + "/properties")
        << "# comment\n\nrw.media.player.max_pixel_num=921600\r\nempty=\nno equals line\n"
        << "a.b=x=y\nlast=1";
    char v[PROPERTY_VALUE_MAX];
    EXPECT_EQ(property_get("rw.media.player.max_pixel_num", v, "0"), 6);
    EXPECT_STREQ(v, "921600");
    EXPECT_EQ(property_get("a.b", v, nullptr), 3);
    EXPECT_STREQ(v, "x=y");
    EXPECT_EQ(property_get("last", v, nullptr), 1);
    EXPECT_EQ(property_get("empty", v, "dflt"), 0);
    EXPECT_EQ(property_get("missing", v, "dflt"), 4);
    EXPECT_STREQ(v, "dflt");
    EXPECT_EQ(property_get("missing", v, nullptr), 0);
    EXPECT_STREQ(v, "");

    EXPECT_EQ(property_set("missing", "now"), 0);
    EXPECT_EQ(property_get("missing", v, "dflt"), 3);
    EXPECT_EQ(property_set("", "x"), -1);
    EXPECT_EQ(property_set("long", std::string(PROPERTY_VALUE_MAX, 'v').c_str()), -1);
    EXPECT_EQ(property_set("long", std::string(PROPERTY_VALUE_MAX - 1, 'v').c_str()), 0);
    EXPECT_EQ(property_get("long", v, nullptr), PROPERTY_VALUE_MAX - 1);
}

}  // namespace
