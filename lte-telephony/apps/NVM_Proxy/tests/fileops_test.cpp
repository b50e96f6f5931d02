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

// A file layer whose sync thread waits at each fsync until released.
class HeldSync : public NVMFileOps {
public:
    explicit HeldSync(const char *root) : NVMFileOps(root, true) {
        setSyncBarrier([](int fd, void *self) { return static_cast<HeldSync *>(self)->hold(fd); }, this);
    }
    void release(int n) {
        std::lock_guard<std::mutex> hold(lock_);
        allowed_ += n;
        wake_.notify_all();
    }
    int waiting() {
        std::lock_guard<std::mutex> hold(lock_);
        return waiting_;
    }

    int hold(int fd) {
        std::unique_lock<std::mutex> hold(lock_);
        ++waiting_;
        wake_.wait(hold, [this] { return allowed_ > 0; });
        --allowed_;
        --waiting_;
        return fsync(fd);
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    int allowed_ = 0;
    int waiting_ = 0;
};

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
        for (int i = 0; i < 500; ++i) {
            if (p()) return true;
            usleep(10000);
        }
        return p();
    }
    std::string dir_, log_;
    FILE *logFile_ = nullptr;
};

TEST_F(FileOps, ReopenBeforeSyncSkipsItAndKeepsTheMarker) {
    HeldSync ops(dir_.c_str());
    int a, x;
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "a", "wb", &a), NvmStatusOk);
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, a), NvmStatusOk);
    ASSERT_TRUE(waitFor([&] { return ops.waiting() == 1; }));  // held at a's fsync
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "wb", &x), NvmStatusOk);
    uint32_t n;
    ASSERT_EQ(ops.FileWrite(x, "one", 1004, 1, 3, &n), NvmStatusOk);
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, x), NvmStatusOk);
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "ab", &x), NvmStatusOk);
    EXPECT_NE(log().find("file [x] still not synced, cancel sync"), std::string::npos);
    ASSERT_EQ(ops.FileWrite(x, "two", 1004, 1, 3, &n), NvmStatusOk);
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, x), NvmStatusOk);
    EXPECT_TRUE(exists("x.tmp"));
    ops.release(1);  // a synced; the first x skipped without a sync
    ASSERT_TRUE(waitFor([&] { return log().find("skip file sync x") != std::string::npos; }));
    ASSERT_TRUE(waitFor([&] { return ops.waiting() == 1; }));  // held at the second x
    EXPECT_FALSE(exists("a.tmp"));
    EXPECT_TRUE(exists("x.tmp"));
    ops.release(1);
    ASSERT_TRUE(waitFor([&] { return ops.pendingSyncs() == 0; }));
    EXPECT_FALSE(exists("x.tmp"));
    std::ifstream in(dir_ + "/x");
    std::string content;
    in >> content;
    EXPECT_EQ(content, "onetwo");
}

TEST_F(FileOps, ReopenDuringTheSyncKeepsTheMarker) {
    HeldSync ops(dir_.c_str());
    int x;
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "wb", &x), NvmStatusOk);
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, x), NvmStatusOk);
    ASSERT_TRUE(waitFor([&] { return ops.waiting() == 1; }));  // inside x's sync
    ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "x", "r+", &x), NvmStatusOk);
    ops.release(1);
    ASSERT_TRUE(waitFor([&] { return log().find("skip file x") != std::string::npos; }));
    EXPECT_TRUE(exists("x.tmp"));
    ASSERT_EQ(ops.FileClose(NVM_OWNER_CP, x), NvmStatusOk);
    ops.release(1);
    ASSERT_TRUE(waitFor([&] { return ops.pendingSyncs() == 0; }));
    EXPECT_FALSE(exists("x.tmp"));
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

// A close whose data cannot reach the storage keeps the marker, in both
// modes, so a crash before the next good close deletes the file.
TEST_F(FileOps, FailedFlushKeepsTheMarker) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(symlink("/dev/full", (dir_ + "/full.bin").c_str()), 0);
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "async" : "-S");
        NVMFileOps ops(dir_.c_str(), async);
        int h;
        ASSERT_EQ(ops.is_tmpfile_required(NVM_OWNER_CP, "full.bin", "w", &h), NvmStatusOk);
        uint32_t n;
        ASSERT_EQ(ops.FileWrite(h, std::string(1004, 'x').data(), 1004, 1004, 1, &n), NvmStatusOk);
        EXPECT_EQ(ops.FileClose(NVM_OWNER_CP, h), NvmStatusCloseError);
        EXPECT_EQ(ops.pendingSyncs(), 0u);
        EXPECT_TRUE(exists("full.bin.tmp"));
        unlink((dir_ + "/full.bin.tmp").c_str());
    }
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
