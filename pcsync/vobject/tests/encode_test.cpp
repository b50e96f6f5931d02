// The item fetch against tools/testing/fake_companion.py.
#include <pcsync/javazolt.h>
#include <pcsync/kvx_buffer.h>
#include <pcsync/vitem.h>
#include <platform/log_capture.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

class ItemFetch : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pcsync_vitem_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        android_javazolt_close();
        android_javazolt_set_read_timeout_ms(60000);  // the fake answers at once; patience for a loaded machine
        // Each rule answers its first command only; JSON texts kept ASCII.
        std::ofstream(root_ + "/rules.json") << R"([
            {"op": 70, "args": "12345", "reply": "0\nBEGIN:VCARD\nFN:Ann\nEND:VCARD\n.\n", "count": 1},
            {"op": 70, "args": "4294967295", "reply": "5\nno such item\n.\n", "count": 1},
            {"op": 70, "args": "7", "reply": "", "close": "before", "count": 1}])";
        const char *src = std::getenv("TEST_SRC_DIR");
        ASSERT_NE(src, nullptr);
        std::string script = std::string(src) + "/tools/testing/fake_companion.py";
        std::string rules = root_ + "/rules.json", log = root_ + "/fake.log";
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        const char *argv[] = {"/usr/bin/python3", script.c_str(), root_.c_str(), rules.c_str(), log.c_str(), nullptr};
        ASSERT_EQ(posix_spawn(&fake_, argv[0], &fa, nullptr, const_cast<char **>(argv), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        ready_fd_ = out[0];
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            ssize_t n = read(ready_fd_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            ASSERT_EQ(n, 1) << "the fake ended: " << line;
            line += c;
        }
    }
    void TearDown() override
    {
        android_javazolt_close();
        if (fake_ > 0) {
            kill(fake_, SIGKILL);
            waitpid(fake_, nullptr, 0);
        }
        if (ready_fd_ >= 0)
            close(ready_fd_);
        unsetenv("PLATFORM_ROOT");
        std::filesystem::remove_all(root_);
    }
    std::vector<std::string> fake_log()
    {
        std::ifstream in(root_ + "/fake.log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }

    std::string root_;
    pid_t fake_ = 0;
    int ready_fd_ = -1;
};

TEST_F(ItemFetch, StatusTextAndCommand)
{
    char *text = nullptr;
    platform::log_capture_begin();
    ASSERT_EQ(smldsVitemEncodevXXX(70, 12345, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "BEGIN:VCARD\nFN:Ann\nEND:VCARD");
    kvxMemFree(text);
    EXPECT_EQ(smldsVitemEncodevXXX(70, 4294967295u, &text), 1);  // refusing status
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(smldsVitemEncodevXXX(70, 7, &text), 1);  // closed before any reply
    EXPECT_EQ(text, nullptr);
    auto lines = platform::log_capture_end();
    int logged = 0;
    for (const auto &l : lines)
        logged += l.find("smldsVitemEncodevXXX ret=") != std::string::npos;
    EXPECT_EQ(logged, 3);
    EXPECT_EQ(fake_log(), (std::vector<std::string>{"70 \"12345\" 0", "70 \"4294967295\" 0", "70 \"7\" 0"}));

    // No companion at all: the bridge's own error.
    android_javazolt_close();
    kill(fake_, SIGKILL);
    waitpid(fake_, nullptr, 0);
    fake_ = 0;
    std::filesystem::remove(root_ + "/data/.wsszolt_stream");
    EXPECT_EQ(smldsVitemEncodevXXX(70, 1, &text), JAVAZOLT_ERR_CONNECT);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
