// The fake companion for the adapter tests: started per test under a
// fresh PLATFORM_ROOT, with rules replaced as a test goes.
#ifndef PCSYNC_PIM_FAKE_H
#define PCSYNC_PIM_FAKE_H

#include <pcsync/javazolt.h>
#include <pcsync/pim_adapter.h>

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

class Pim : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pcsync_pim_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        android_javazolt_close();
        android_javazolt_set_read_timeout_ms(5000);
        rules("[]");
        const char *src = std::getenv("TEST_SRC_DIR");
        ASSERT_NE(src, nullptr);
        std::string script = std::string(src) + "/tools/testing/fake_companion.py";
        std::string rules_path = root_ + "/rules.json", log = root_ + "/fake.log";
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        const char *argv[] = {"/usr/bin/python3", script.c_str(), root_.c_str(), rules_path.c_str(), log.c_str(),
                              nullptr};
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
        contactsOpen = 0;
        calendarOpen = 0;
    }
    void rules(const std::string &json)
    {
        std::ofstream(root_ + "/rules.tmp") << json;
        std::filesystem::rename(root_ + "/rules.tmp", root_ + "/rules.json");
    }
    std::vector<std::string> take_log()
    {
        std::vector<std::string> lines;
        {
            std::ifstream in(root_ + "/fake.log");
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
        }
        std::ofstream(root_ + "/fake.log", std::ios::trunc).close();
        return lines;
    }

    std::string root_;
    pid_t fake_ = 0;
    int ready_fd_ = -1;
};

#endif
