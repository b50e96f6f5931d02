#include <pcsync/kvx_file.h>

#include "root_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstring>
#include <string>

namespace {

using KvxFile = RootTest;

TEST_F(KvxFile, IdFileAndReadWriteCodes)
{
    put("/data/Syncml/SyncML3.dat", "hello world");
    EXPECT_EQ(kvxFileExists(3, nullptr), 1);
    EXPECT_EQ(kvxFileExist(4, nullptr), KVX_ERROR_FILE_NOT_FOUND);

    char buf[32] = {};
    EXPECT_EQ(kvxFileReadAll(3, nullptr, sizeof(buf) - 1, buf), 0u);
    EXPECT_STREQ(buf, "hello world");
    std::memset(buf, 0, sizeof(buf));
    EXPECT_EQ(kvxFileReadOffset(3, nullptr, 6, 5, buf), 0u);
    EXPECT_STREQ(buf, "world");
    std::memset(buf, 0, sizeof(buf));
    EXPECT_EQ(kvxFileReadOffset(3, nullptr, 100, 5, buf), 0u);  // beyond the end: nothing, success
    EXPECT_STREQ(buf, "");

    EXPECT_EQ(kvxFileWriteOffset(3, nullptr, 6, 5, "WORLD"), 0u);
    EXPECT_EQ(get("/data/Syncml/SyncML3.dat"), "hello WORLD");
    EXPECT_EQ(kvxFileWriteAll(3, nullptr, 5, "HELLO"), 0u);
    EXPECT_EQ(get("/data/Syncml/SyncML3.dat"), "HELLO WORLD");

    // A missing file is neither read nor created.
    EXPECT_EQ(kvxFileWriteAll(9, nullptr, 2, "xx"), KVX_ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(std::filesystem::exists(at("/data/Syncml/SyncML9.dat")));
    EXPECT_EQ(kvxFileReadAll(9, nullptr, 2, buf), KVX_ERROR_FILE_NOT_FOUND);

    uint32_t size = 0;
    EXPECT_EQ(kvxFileGetSize(3, nullptr, &size), 0u);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(kvxFileGetSize(9, nullptr, &size), KVX_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(kvxFileDelete(3, nullptr), 0u);
    EXPECT_EQ(kvxFileDelete(3, nullptr), KVX_ERROR_FILE_NOT_FOUND);

    // A path of 512 characters or more is not used.
    std::string long_path = "/data/" + std::string(520, 'a');
    EXPECT_EQ(kvxFileExists(0, long_path.c_str()), 0);
    EXPECT_EQ(kvxFileWriteWhole(0, long_path.c_str(), 1, "x"), 0);
}

TEST_F(KvxFile, AttributeTextByMode)
{
    struct {
        mode_t mode;
        const char *text;
    } cases[] = {
        {0644, "111000000"}, {0666, "111111000"}, {0600, "110000000"}, {0604, "111000000"}, {0622, "110111000"},
    };
    put("/data/f", "x");
    for (auto &c : cases) {
        chmod(at("/data/f").c_str(), c.mode);
        char text[10] = {};
        ASSERT_EQ(kvxFileAttributes(0, "/data/f", text), 1);
        EXPECT_STREQ(text, c.text) << std::oct << c.mode;
    }
    char text[20] = {};
    EXPECT_EQ(kvxFileAttributes(0, "/data/missing", text), 0);
    ASSERT_EQ(kvxFileModifyTime(0, "/data/f", text), 1);
    EXPECT_EQ(std::strlen(text), 19u);
    EXPECT_EQ(text[4], ':');
    EXPECT_EQ(text[10], ' ');
}

TEST_F(KvxFile, AppendToAnotherPathWritesThatFile)
{
    put("/data/a.txt", "");
    ASSERT_EQ(kvxFileAppend(0, "/data/a.txt", "one", 3), 1);
    ASSERT_EQ(kvxFileAppend(0, "/data/a.txt", "two", 3), 1);
    // The kept descriptor belongs to a.txt; b.txt must get its own data.
    ASSERT_EQ(kvxFileAppend(0, "/data/b.txt", "three", 5), 1);
    kvxFileAppendClose();
    EXPECT_EQ(get("/data/a.txt"), "onetwo");
    EXPECT_EQ(get("/data/b.txt"), "three");
    EXPECT_EQ(kvxFileAppend(0, nullptr, "x", 1), 0);
    kvxFileAppendClose();
}

TEST_F(KvxFile, FreeSpaceFromTheFileSystem)
{
    std::filesystem::create_directories(at("/data"));
    struct statfs st;
    ASSERT_EQ(statfs(at("/data").c_str(), &st), 0);
    uint64_t free_bytes = static_cast<uint64_t>(st.f_bavail) * st.f_bsize;
    EXPECT_EQ(kvxFileCheckSpace(1024), 0u);
    if (free_bytes < UINT32_MAX)
        EXPECT_EQ(kvxFileCheckSpace(static_cast<uint32_t>(free_bytes)), KVX_ERROR_FILE_NO_SPACE);
    else
        EXPECT_EQ(kvxFileCheckSpace(UINT32_MAX), 0u);  // not capped at 2 GiB

    EXPECT_EQ(kvxFileCreate(0, "/data/new.bin", 4, "abcd"), 0u);
    EXPECT_EQ(get("/data/new.bin"), "abcd");
    EXPECT_EQ(kvxFileCreate(0, "/data/new.bin", 2, "xy"), 0u);  // replaces
    EXPECT_EQ(get("/data/new.bin"), "xy");
}

TEST_F(KvxFile, WriteWholeCreatesDirectoriesBelowTheStorageRoot)
{
    // The companion is absent: user 0.
    const std::string target = root_ + "/storage/0/DCIM/Camera/x.jpg";
    // EMULATED_STORAGE_SOURCE names a real path; the file layer maps only
    // device paths, so use the relative form of this test's root.
    setenv("EMULATED_STORAGE_SOURCE", "storage", 1);
    std::filesystem::create_directories(root_ + "/storage/0");
    EXPECT_EQ(kvxFileWriteWhole(0, "storage/0/DCIM/Camera/x.jpg", 3, "jpg"), 1);
    EXPECT_EQ(get("/storage/0/DCIM/Camera/x.jpg"), "jpg");
    // Outside the root, or climbing out of it, nothing is created.
    EXPECT_EQ(kvxFileWriteWhole(0, "storage/0/../../escape/x", 1, "x"), 0);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/escape"));
    EXPECT_EQ(kvxFileWriteWhole(0, "other/dir/x", 1, "x"), 0);
    EXPECT_FALSE(std::filesystem::exists(root_ + "/other"));
}

TEST_F(KvxFile, ShortWriteIsAnError)
{
    // A file-size limit makes the kernel write part of the data, then refuse.
    put("/data/Syncml/SyncML1.dat", "");
    std::string data(4000, 'd');
    struct rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old_limit;
    limit.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    uint32_t create = kvxFileCreate(0, "/data/big.bin", 4000, data.data());
    uint32_t write_all = kvxFileWriteAll(1, nullptr, 4000, data.data());
    int whole = kvxFileWriteWhole(0, "/data/whole.bin", 4000, data.data());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(create, KVX_ERROR_FILE_WRITE);
    EXPECT_EQ(write_all, KVX_ERROR_FILE_WRITE);
    EXPECT_EQ(whole, 0);
    EXPECT_EQ(get("/data/big.bin").size(), 1000u);  // what the kernel took
}

TEST(KvxFileText, DeletePieces)
{
    char a[] = "a.vcf.vcf";
    kvxStrDelEndStr(a, ".vcf");
    EXPECT_STREQ(a, "a.vcf");
    char b[] = "/sdcard/sdcard/x";
    kvxStrDelFrontStr(b, "/sdcard");
    EXPECT_STREQ(b, "/sdcard/x");
    char c[] = "abc";
    kvxStrDelFrontStr(c, "zz");
    EXPECT_STREQ(c, "abc");
}

}  // namespace
