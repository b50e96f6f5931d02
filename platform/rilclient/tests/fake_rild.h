// tools/testing/fake_rild.py run by a test, its stdout on a pipe.
#ifndef RILCLIENT_TESTS_FAKE_RILD_H
#define RILCLIENT_TESTS_FAKE_RILD_H

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace rilclient::testing {

// The fake daemon with its stdout on a pipe.
class FakeRild {
public:
    explicit FakeRild(const std::string &root) : root_(root)
    {
        const std::string script = std::string(std::getenv("TEST_SRC_DIR")) + "/tools/testing/fake_rild.py";
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), nullptr);
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~FakeRild() { stop(); }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (out_ >= 0)
            close(out_);
        out_ = -1;
    }
    // The next stdout line, or "" after timeout_ms.
    std::string line(int timeout_ms = 60000)
    {
        std::string got;
        return expect("", timeout_ms, &got) ? got : std::string();
    }
    // Waits for a stdout line that begins with prefix.
    bool expect(const std::string &prefix, int timeout_ms = 60000, std::string *got = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            size_t nl;
            while ((nl = buffer_.find('\n')) != std::string::npos) {
                const std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line.rfind(prefix, 0) == 0) {
                    if (got)
                        *got = line;
                    return true;
                }
            }
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     end - std::chrono::steady_clock::now())
                                     .count());
            if (left <= 0)
                return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0)
                return false;
            char chunk[256];
            const ssize_t n = read(out_, chunk, sizeof(chunk));
            if (n <= 0)
                return false;
            buffer_.append(chunk, size_t(n));
        }
    }
    bool control(const std::string &line)
    {
        const int fd = open((root_ + "/rild.ctl").c_str(), O_WRONLY);
        if (fd < 0)
            return false;
        const std::string text = line + "\n";
        const bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
        close(fd);
        return ok && expect("done " + line);
    }
    std::vector<std::string> log() const
    {
        std::ifstream in(root_ + "/rild.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::string root_;
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace rilclient::testing

#endif
