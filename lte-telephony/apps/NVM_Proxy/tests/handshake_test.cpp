// The CP handshake's pace, in-process on the platform's test clock: the
// first request at once, then one every 2 s until the CP answers; none
// while the link is down; a fresh start at link-up, and a second link-up
// keeps the pace.
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include <devsim/testing.h>
#include <platform/clock.h>
#include <platform/log_capture.h>

#include "NVMProxy.h"
#include "sim_cp.h"

namespace {

constexpr int kPatienceMs = 60000;  // for a loaded machine

size_t logged(const std::string &text) {
    size_t n = 0;
    for (const std::string &l : platform::log_capture_lines()) n += l.find(text) != std::string::npos;
    return n;
}

bool awaitLog(const std::string &text, size_t times) {
    for (int waited = 0; waited < kPatienceMs; waited += 5) {
        if (logged(text) >= times) return true;
        usleep(5000);
    }
    return false;
}

class Handshake : public ::testing::Test {
protected:
    void SetUp() override {
        root_.enter();
        for (const char *d : {"/nvm", "/dev"}) mkdir((root_.root() + d).c_str(), 0777);
        platform::log_capture_begin();
        cp_ = std::make_unique<SimCp>("/dev/cplink", SimCp::Framing::Nvm);
        cp_->setConfirmHandshake(false);
        platform::test_clock_enable();
    }
    void TearDown() override {
        proxy_.reset();
        platform::test_clock_disable();
        cp_.reset();
        platform::log_capture_end();
    }
    // Handshake requests the CP has seen.
    int requests() { return cp_->count(1); }
    bool awaitRequests(int n) {
        return cp_->waitFor(
            [n](const std::vector<SimCp::Sent> &sent) {
                int k = 0;
                for (const auto &m : sent) k += m.type == 1;
                return k >= n;
            },
            kPatienceMs);
    }
    // Moves the clock ms - 1, where nothing more is sent, then the last
    // millisecond: the next request, ms after the one before.
    void nextRequestAfter(int ms) {
        const int before = requests();
        platform::test_clock_await_waiters(1);
        platform::test_clock_advance_ms(ms - 1);
        EXPECT_EQ(requests(), before) << "at " << ms - 1 << " ms";
        platform::test_clock_advance_ms(1);
        ASSERT_TRUE(awaitRequests(before + 1));
    }

    devsim::testing::Launcher root_;
    std::unique_ptr<SimCp> cp_;
    std::unique_ptr<NVMProxy> proxy_;
};

TEST_F(Handshake, EveryTwoSecondsUntilAnswered) {
    proxy_ = std::make_unique<NVMProxy>("/nvm", false, true);
    ASSERT_TRUE(cp_->connected(kPatienceMs));
    ASSERT_TRUE(awaitRequests(1));  // at once
    for (int i = 0; i < 3; ++i) nextRequestAfter(2000);
    EXPECT_EQ(requests(), 4);

    // Down: the thread ends; no request however long the link stays down.
    cp_->linkDown();
    ASSERT_TRUE(awaitLog("FileCloseAll", 1));  // after the thread was told to end
    platform::test_clock_advance_ms(60000);
    cp_->linkDown();  // a second one changes nothing
    ASSERT_TRUE(awaitLog("received CplinkLinkdownProcId!", 2));
    platform::test_clock_advance_ms(60000);
    EXPECT_EQ(requests(), 4);
    EXPECT_EQ(logged("start handshake"), 1u);

    // Up: a request at once, then the same pace.
    cp_->linkUp();
    ASSERT_TRUE(awaitRequests(5));
    EXPECT_EQ(logged("start handshake"), 2u);
    nextRequestAfter(2000);
    // A second link-up half-way changes nothing: one thread, same pace.
    platform::test_clock_await_waiters(1);
    platform::test_clock_advance_ms(1000);
    cp_->linkUp();
    ASSERT_TRUE(awaitLog("received CplinkLinkupProcId!", 2));
    nextRequestAfter(1000);
    EXPECT_EQ(logged("start handshake"), 2u);
    EXPECT_EQ(requests(), 7);

    // Answered: the thread ends and the requests stop.
    cp_->setConfirmHandshake(true);
    nextRequestAfter(2000);
    ASSERT_TRUE(awaitLog("handshake done!", 1));
    platform::test_clock_advance_ms(60000);
    EXPECT_EQ(requests(), 8);
}

}  // namespace
