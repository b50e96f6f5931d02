// Orrindale itself on a pseudo terminal: the menu, the sensor prompt and
// the end of input.
#include "test_env.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace harness_test;

namespace {

class PtyRun {
public:
    explicit PtyRun(const std::vector<std::string> &args) {
        std::vector<std::string> argv;
        std::istringstream runner(ORRINDALE_RUNNER);
        std::string word;
        while (runner >> word) argv.push_back(word);
        argv.push_back(ORRINDALE_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        root();
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char *> cargv;
            for (auto &a : argv) cargv.push_back(a.data());
            cargv.push_back(nullptr);
            execvp(cargv[0], cargv.data());
            _exit(127);
        }
    }
    ~PtyRun() {
        if (master_ >= 0) close(master_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Reads until text has appeared after what was matched before.
    bool wait_for(const std::string &text) {
        // Silence is no failure on a loaded machine: only the end of the
        // output or the overall bound ends the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (output_.find(text, matched_) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end || read_some(1000) < 0) return false;
        }
        matched_ = output_.find(text, matched_) + text.size();
        return true;
    }
    void send(const std::string &text) { ASSERT_EQ(write(master_, text.data(), text.size()), ssize_t(text.size())); }
    // End of input: the terminal's end-of-file character at a line start.
    void send_eof() { send("\x04"); }
    int exit_code() {
        while (read_some(60000) > 0) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
    }
    const std::string &output() const { return output_; }

private:
    // 1 when output came, 0 when none within timeout_ms, -1 at its end.
    int read_some(int timeout_ms) {
        pollfd p{master_, POLLIN, 0};
        const int r = poll(&p, 1, timeout_ms);
        if (r == 0) return 0;
        if (r < 0) return -1;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof(buf));
        if (n <= 0) return -1;
        output_.append(buf, static_cast<size_t>(n));
        return 1;
    }
    int master_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::string output_;
    size_t matched_ = 0;
};

void configure() {
    set_config("sensors=VTS5M:1,VTS2M:0\nlog=/data/engine.log\n");
    unlink((root() + "/data/engine.log").c_str());
}

TEST(OrrindalePty, MenuQuitTouchesNoEngine) {
    configure();
    PtyRun run({"7"});
    ASSERT_TRUE(run.wait_for("Select the desired test")) << run.output();
    ASSERT_TRUE(run.wait_for("\t0 - DV/DSC (dequeue based on event) test")) << run.output();
    ASSERT_TRUE(run.wait_for("\tq - quit")) << run.output();
    run.send("Q\n");
    EXPECT_EQ(run.exit_code(), 255) << run.output();
    EXPECT_EQ(read_file("/data/engine.log"), "");
}

TEST(OrrindalePty, WrongMenuAnswerShowsTheMenuAgain) {
    configure();
    PtyRun run({});
    ASSERT_TRUE(run.wait_for("\tq - quit")) << run.output();
    run.send("x\n");
    ASSERT_TRUE(run.wait_for("\tq - quit")) << run.output();
    run.send("q\n");
    EXPECT_EQ(run.exit_code(), 255) << run.output();
}

TEST(OrrindalePty, EndOfInputAtTheMenuExits) {
    configure();
    PtyRun run({});
    ASSERT_TRUE(run.wait_for("\tq - quit")) << run.output();
    run.send_eof();
    EXPECT_EQ(run.exit_code(), 255) << run.output();
}

TEST(OrrindalePty, MissingSensorPromptsAndListsSensors) {
    configure();
    PtyRun run({"0", "9"});
    ASSERT_TRUE(run.wait_for("Pls set the sensor ID you want to test:")) << run.output();
    run.send("7\n");
    ASSERT_TRUE(run.wait_for("\t0 - VTS5M\r\n\t1 - VTS2M\r\n")) << run.output();
    ASSERT_TRUE(run.wait_for("Pls set the sensor ID you want to test:")) << run.output();
    run.send_eof();
    EXPECT_EQ(run.exit_code(), 255) << run.output();
}

TEST(OrrindalePty, ArgumentsPickTestAndSensorWithoutPrompt) {
    configure();
    PtyRun run({"0", "1"});
    ASSERT_TRUE(run.wait_for("Start Preview")) << run.output();
    run.send("q\n");
    EXPECT_EQ(run.exit_code(), 0) << run.output();
    EXPECT_NE(run.output().find("\tSensor ID - 1"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("Pls set"), std::string::npos) << run.output();
    EXPECT_NE(read_file("/data/engine.log").find("CAM_SetSensorID 1"), std::string::npos);
}

} // namespace
