// The shared lookup and the connection loop, in process against the
// router fake.
#include <drpath/drpath.h>

#include "router_fake.h"

#include <gtest/gtest.h>
#include <platform/clock.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using drpath::testing::eventually;

struct Row {
    char command[100];
    int32_t compare_length;
    int32_t path;
};
const Row kRows[] = {{"AT+GMM", 6, 2}, {"AT+CGMM", 7, 0}, {"AT+C", 4, 1}, {"AT+CSS", 6, 2}};

std::vector<std::string> g_logged;
void record(const char *format, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    g_logged.push_back(text);
}

TEST(DrPathLookup, Table)
{
    const struct {
        std::string unit;
        int index;
        size_t pairs;
    } cases[] = {
        {"AT+GMM\r", 0, 0},
        {"at+gmm\r", 0, 0},          // case does not matter
        {"\r\nAT+GMM\r", 0, 1},      // leading pairs skipped
        {"\r\n\r\nAt+gMm?\r", 0, 2},
        {"AT+GM\r", -1, 0},          // shorter than the compare length
        {"AT+GMMX", 0, 0},           // a row matches what begins with it
        {"AT+CGMM\r", 1, 0},
        {"AT+CSS\r", 2, 0},          // hidden by the earlier prefix row "AT+C"
        {"A", -1, 0},
        {"\r\n", -1, 1},
        {"\r", -1, 0},
        {"\n\rAT+GMM", -1, 0},       // LF CR is no pair
        {std::string("AT+G\0M", 6), -1, 0},
    };
    for (const auto &c : cases) {
        g_logged.clear();
        const drpath::Match m =
            drpath::find_path(kRows, 4, c.unit.data(), c.unit.size(), record, "skip\n");
        EXPECT_EQ(m.index, c.index) << drpath::testing::show(c.unit);
        EXPECT_EQ(m.path, c.index < 0 ? -1 : kRows[c.index].path);
        EXPECT_EQ(m.skipped_pairs, c.pairs);
        EXPECT_EQ(size_t(std::count(g_logged.begin(), g_logged.end(), std::string("skip\n"))), c.pairs);
    }
}

struct Loop : ::testing::Test {
    void SetUp() override
    {
        char tmpl[] = "/tmp/drp.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PLATFORM_ROOT", root.c_str(), 1);
    }
    std::string root;
};

std::mutex g_units_lock;
std::vector<std::string> g_units;

// Counts the loop's failed connects.
std::atomic<int> g_connect_errors{0};
void count_connect_errors(const char *format, ...)
{
    if (std::string(format).rfind("connect error", 0) == 0)
        ++g_connect_errors;
}

void on_unit(char *buffer, size_t length, void *)
{
    // The buffer holds the unit and zeros behind it.
    EXPECT_EQ(buffer[length], 0);
    std::lock_guard<std::mutex> hold(g_units_lock);
    g_units.emplace_back(buffer, length);
}

// The retry delay on the test clock: the loop tries again once it has
// passed, and at once when a connection ends.
TEST_F(Loop, UnitsSendsAndReconnection)
{
    platform::test_clock_enable();
    // The loop runs for the rest of the process.
    static drpath::RouterConnection connection(count_connect_errors, {"end\n", "error\n"});
    connection.set_retry_delay_ms(50);
    errno = 0;
    EXPECT_EQ(connection.send("x", 1), -1);  // not connected
    EXPECT_EQ(errno, ENOTCONN);
    // No router yet: the loop tries again after each delay.
    static char buffer[drpath::kUnitMax + 1];
    std::thread([] { connection.run(buffer, sizeof(buffer), on_unit, nullptr); }).detach();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        platform::test_clock_await_waiters(1);
        EXPECT_EQ(g_connect_errors.load(), attempt);
        platform::test_clock_advance_ms(50);
    }
    platform::test_clock_await_waiters(1);
    drpath::testing::RouterFake router(root);
    ASSERT_TRUE(router.ok());
    platform::test_clock_advance_ms(49);
    EXPECT_EQ(router.connections(), 0u);
    platform::test_clock_advance_ms(1);
    ASSERT_TRUE(router.wait_connections(1));

    ASSERT_TRUE(router.send("AT+GMM\r"));
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> hold(g_units_lock);
        return g_units.size() == 1;
    }));
    EXPECT_EQ(g_units[0], "AT+GMM\r");
    const std::string big(drpath::kUnitMax, 'A');  // the largest unit, whole
    ASSERT_TRUE(router.send(big));
    ASSERT_TRUE(eventually([] {
        std::lock_guard<std::mutex> hold(g_units_lock);
        return g_units.size() == 2;
    }));
    EXPECT_EQ(g_units[1], big);

    // Sends from two threads arrive whole, never interleaved.
    const std::string a(3000, 'a'), b(3000, 'b');
    auto sender = [&](const std::string &piece) {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(connection.send(piece.data(), piece.size()), 0);
    };
    std::thread t1(sender, a), t2(sender, b);
    t1.join();
    t2.join();
    const std::string got = router.take(2 * 50 * 3000);
    ASSERT_EQ(got.size(), 2u * 50 * 3000);
    for (size_t at = 0; at < got.size(); at += 3000)
        EXPECT_EQ(got.substr(at, 3000), got[at] == 'a' ? a : b) << at;

    // The router ends the connection: the client is back at once (the
    // test clock stands still).
    const int errors = g_connect_errors.load();
    router.drop();
    ASSERT_TRUE(router.wait_connections(2));
    EXPECT_EQ(g_connect_errors.load(), errors);
    // The router goes away: retried after each delay until it is back.
    router.stop_listening();
    router.drop();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        platform::test_clock_await_waiters(1);
        EXPECT_EQ(g_connect_errors.load(), errors + attempt);
        platform::test_clock_advance_ms(50);
    }
    platform::test_clock_await_waiters(1);
    EXPECT_EQ(router.connections(), 2u);
    ASSERT_TRUE(router.listen_again());
    platform::test_clock_advance_ms(49);
    EXPECT_EQ(router.connections(), 2u);
    platform::test_clock_advance_ms(1);
    ASSERT_TRUE(router.wait_connections(3));
    ASSERT_TRUE(eventually([&] { return connection.send("OK", 2) == 0; }));
    EXPECT_EQ(router.take(2), "OK");
    platform::test_clock_disable();
}

}  // namespace
