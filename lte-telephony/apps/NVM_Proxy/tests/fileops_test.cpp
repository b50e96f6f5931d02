// The file layer in-process: asynchronous close and reopen against a sync
// thread held at its storage barrier, name resolution, owner-3 statuses.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <voss/voss.h>

#include "NVMFileOps.h"

namespace {

class FileOps : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/nvmfo.XXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir_ = t;
        unsetenv("PLATFORM_ROOT");
        log_ = dir_ + ".log";
        logFile_ = fopen(log_.c_str(), "w");
        setvbuf(logFile_, nullptr, _IOLBF, 0);
        set_log_file(logFile_);
        set_log_level(7);
    }
    void TearDown() override {
        set_log_file(nullptr);
        fclose(logFile_);
        unlink(log_.c_str());
        chdir("/");
        std::system(("rm -rf " + dir_).c_str());
    }
    bool exists(const std::string &name) const { return access((dir_ + "/" + name).c_str(), F_OK) == 0; }
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool waitFor(const std::function<bool()> &p) {
        for (int i = 0; i < 6000; ++i) {  // a minute, for a loaded machine
            if (p()) return true;
            usleep(10000);
        }
        return p();
    }
    std::string read(const std::string &name) const {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string &name, const std::string &bytes) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
    }
    std::string dir_, log_;
    FILE *logFile_ = nullptr;
};

// Both close modes store the file before the close is answered: the new
// content is in place and the marker gone when FileClose returns.
TEST_F(FileOps, CloseIsStoredBeforeItIsAnswered) {
    for (bool async : {true, false}) {
        SCOPED_TRACE(async ? "async" : "-S");
        NVMFileOps ops(dir_.c_str(), async);
        int x;
        uint32_t n;
        ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "wb", &x), NvmStatusOk);
        ASSERT_EQ(ops.FileWrite(x, "one", 1004, 1, 3, &n), NvmStatusOk);
        ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, x), NvmStatusOk);
        EXPECT_EQ(read("x"), "one");
        EXPECT_FALSE(exists("x.tmp") || exists("x.tmp.new"));
        ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "ab", &x), NvmStatusOk);
        ASSERT_EQ(ops.FileWrite(x, "two", 1004, 1, 3, &n), NvmStatusOk);
        ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, x), NvmStatusOk);
        EXPECT_EQ(read("x"), "onetwo");
        EXPECT_TRUE(waitFor([&] { return ops.pendingSyncs() == 0; }));
        unlink((dir_ + "/x").c_str());
    }
}

// Until the close the file keeps its old content (and mode); the new one
// is written beside it, a copy of the old one for "a" and "r+" modes.
TEST_F(FileOps, OldContentStaysUntilTheClose) {
    struct Case {
        const char *mode;
        const char *write;
        const char *closed;  // the file after the close
        const char *readBack;  // what the handle reads first (from its start), or null
    } cases[] = {
        {"wb", "new", "new", nullptr},
        {"r+", "NEW", "NEWcontent", "oldcontent"},
        {"ab", "+more", "oldcontent+more", nullptr},
        {"a+", "+more", "oldcontent+more", "oldcontent"},
        {"w+", "new", "new", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        NVMFileOps ops(dir_.c_str(), false);
        write("cal.bin", "oldcontent");
        chmod((dir_ + "/cal.bin").c_str(), 0604);
        int h;
        ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "cal.bin", c.mode, &h), NvmStatusOk);
        uint32_t n;
        if (c.readBack) {
            char buffer[32] = {};
            ASSERT_EQ(ops.FileRead(h, 1, 10, &n, buffer), NvmStatusOk);
            EXPECT_EQ(std::string(buffer, n), c.readBack);
            ASSERT_EQ(ops.FileSeek(h, 0, 0), NvmStatusOk);
        }
        ASSERT_EQ(ops.FileWrite(h, c.write, 1004, 1, static_cast<uint32_t>(strlen(c.write)), &n), NvmStatusOk);
        EXPECT_EQ(read("cal.bin"), "oldcontent");
        EXPECT_TRUE(exists("cal.bin.tmp"));
        EXPECT_TRUE(exists("cal.bin.tmp.new"));
        ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, h), NvmStatusOk);
        EXPECT_EQ(read("cal.bin"), c.closed);
        EXPECT_FALSE(exists("cal.bin.tmp") || exists("cal.bin.tmp.new"));
        struct stat st;
        ASSERT_EQ(stat((dir_ + "/cal.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
    }
}

// Two handles writing one name: each has its own new content, the last
// close wins, and the marker stays until both are closed.
TEST_F(FileOps, TwoWritersOfOneName) {
    NVMFileOps ops(dir_.c_str(), false);
    int a, b;
    uint32_t n;
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "w", &a), NvmStatusOk);
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "w", &b), NvmStatusOk);
    ASSERT_EQ(ops.FileWrite(a, "first", 1004, 1, 5, &n), NvmStatusOk);
    ASSERT_EQ(ops.FileWrite(b, "second", 1004, 1, 6, &n), NvmStatusOk);
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, a), NvmStatusOk);
    EXPECT_EQ(read("x"), "first");
    EXPECT_TRUE(exists("x.tmp"));
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, b), NvmStatusOk);
    EXPECT_EQ(read("x"), "second");
    EXPECT_FALSE(exists("x.tmp") || exists("x.tmp.new") || exists("x.tmp.new1"));
}

// A close whose data cannot reach the storage, and a link-down before the
// close, leave the old file as it was and nothing else.
TEST_F(FileOps, FailedSyncAndLinkDownKeepTheOldFile) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "-S");
        NVMFileOps ops(dir_.c_str(), async);
        ops.setSyncBarrier([](int, void *) {
            errno = EIO;
            return -1;
        }, nullptr);
        write("cal.bin", "old");
        int h;
        uint32_t n;
        ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "cal.bin", "w", &h), NvmStatusOk);
        ASSERT_EQ(ops.FileWrite(h, "new", 1004, 1, 3, &n), NvmStatusOk);
        EXPECT_EQ(ops.FileClose(NVM_OWNER_CP, h), NvmStatusCloseError);
        EXPECT_EQ(read("cal.bin"), "old");
        EXPECT_FALSE(exists("cal.bin.tmp") || exists("cal.bin.tmp.new"));

        ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "cal.bin", "r+", &h), NvmStatusOk);
        ASSERT_EQ(ops.FileWrite(h, "NEW", 1004, 1, 3, &n), NvmStatusOk);
        EXPECT_EQ(ops.FileCloseAll(NVM_OWNER_CP), NvmStatusOk);
        EXPECT_EQ(read("cal.bin"), "old");
        EXPECT_FALSE(exists("cal.bin.tmp") || exists("cal.bin.tmp.new"));
    }
}

// Start-up after a crash: a surviving marker deletes the unfinished new
// content and keeps the file; names that only look alike stay.
TEST_F(FileOps, StartupDropsUnfinishedContent) {
    for (const char *f : {"a.nv", "a.nv.tmp", "a.nv.tmp.new", "a.nv.tmp.new1", "b.nv.tmp", "c.tmp.newer", ".tmp", "d.tmpx"})
        write(f, f);
    NVMFileOps ops(dir_.c_str(), false);
    EXPECT_EQ(read("a.nv"), "a.nv");
    for (const char *f : {"a.nv.tmp", "a.nv.tmp.new", "a.nv.tmp.new1", "b.nv.tmp"}) EXPECT_FALSE(exists(f)) << f;
    for (const char *f : {"c.tmp.newer", ".tmp", "d.tmpx"}) EXPECT_TRUE(exists(f)) << f;
}

TEST_F(FileOps, MarkersAndStatuses) {
    NVMFileOps ops(dir_.c_str(), false);
    int h;
    // Read-only opens make no marker, and closing them deletes nothing.
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "r.bin", "w", &h), NvmStatusOk);
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, h), NvmStatusOk);
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "r.bin", "r", &h), NvmStatusOk);
    EXPECT_FALSE(exists("r.bin.tmp"));
    EXPECT_EQ(ops.FileCloseAll(NVM_OWNER_CP), NvmStatusOk);
    EXPECT_TRUE(exists("r.bin"));
    // A failed open leaves no marker behind; r+ of a missing file creates nothing.
    mkdir((dir_ + "/d").c_str(), 0777);
    EXPECT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "d", "w", &h), NvmStatusError);
    EXPECT_FALSE(exists("d.tmp"));
    EXPECT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "m", "r+", &h), NvmStatusError);
    EXPECT_FALSE(exists("m") || exists("m.tmp"));
    EXPECT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "m", "x", &h), NvmStatusError);
    // Owner 3 gets the close's real status.
    EXPECT_EQ(ops.FileClose(NVM_OWNER_DIAG, 12345), NvmStatusError);
    // Item sizes are unsigned and their product cannot wrap.
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_DIAG, "w.bin", "w", &h), NvmStatusOk);
    uint32_t n = 7;
    EXPECT_EQ(ops.FileWrite(h, "x", 1004, 0x80000000u, 2, &n), NvmStatusError);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(ops.FileWrite(h, "x", 1004, 0, 1, &n), NvmStatusError);
    EXPECT_EQ(ops.FileClose(NVM_OWNER_DIAG, h), NvmStatusOk);
    uint32_t attribute = 0;
    EXPECT_EQ(ops.FileGetAttributes("d", &attribute), NvmStatusOk);
    EXPECT_EQ(attribute, 1023u);
    EXPECT_EQ(ops.FileGetAttributes("w.bin", &attribute), NvmStatusOk);
    EXPECT_EQ(attribute, 511u);
}

TEST_F(FileOps, NamesResolveInsideTheRoot) {
    NVMFileOps ops("/nvm", false);
    struct Case {
        const char *name;
        const char *want;  // null: refused
    } cases[] = {
        {"a", "a"},           {"./a//b", "a/b"},   {"a/../b", "b"},        {"/nvm/a", "a"}, {"/nvm", "."},
        {"/nvm/", "."},       {"", "."},           {"..", nullptr},        {"../a", nullptr},
        {"a/../../b", nullptr}, {"/nvmx/a", nullptr}, {"/etc/passwd", nullptr}, {"/nvm/../x", nullptr},
        {"/", nullptr},
    };
    for (const Case &c : cases) {
        std::string out;
        const bool ok = ops.resolve(c.name, &out);
        EXPECT_EQ(ok, c.want != nullptr) << c.name;
        if (ok && c.want) {
            EXPECT_EQ(out, c.want) << c.name;
        }
    }
}

}  // namespace
