// cplogd's pieces in this process: the ring reader over a table of
// headers, the IML device's two modes, the commands' log lines and the
// speed report.
#include "cplogd.h"

#include <devsim/testing.h>
#include <gtest/gtest.h>
#include <platform/log_capture.h>
#include <platform/sandbox.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Ring {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(IML_MAP_SIZE);
    void header(uint32_t count, uint32_t read, uint32_t write) {
        memcpy(&bytes[0], &count, 4);
        memcpy(&bytes[4], &read, 4);
        memcpy(&bytes[12], &write, 4);
        for (uint32_t k = 0; k < IML_MAX_BLOCKS; ++k) memset(&bytes[8192 * (k + 1)], static_cast<int>(k & 0xFF), 8192);
    }
    uint32_t read() const {
        uint32_t v;
        memcpy(&v, &bytes[4], 4);
        return v;
    }
};

std::vector<int> g_sent;  // first byte of every block handed over
int g_result = 8192;
const uint8_t *g_base = nullptr;
int record(const void *data, uint32_t length) {
    const auto *p = static_cast<const uint8_t *>(data);
    EXPECT_EQ(length, 8192u);
    EXPECT_GE(p, g_base + 8192);
    EXPECT_LE(p + length, g_base + IML_MAP_SIZE);
    g_sent.push_back(static_cast<int>((p - g_base) / 8192 - 1));
    return g_result;
}

TEST(ImlRing, DrainsFromTheBlockAfterTheReadIndexToTheWriteIndex) {
    const struct {
        uint32_t count, read, write;
        std::vector<int> blocks;
        uint32_t readAfter;
    } kCases[] = {
        {8, 6, 7, {7}, 7},                    // N - 2 to N - 1: the ring's last block
        {8, 7, 1, {0, 1}, 1},                 // over the wrap
        {8, 3, 3, {}, 3},                     // equal: nothing
        {8, 4, 3, {5, 6, 7, 0, 1, 2, 3}, 3},  // all but one
        {511, 509, 1, {510, 0, 1}, 1},        // the largest ring
        {1, 0, 0, {}, 0},
        {0, 0, 1, {}, 0},    // refused: no blocks
        {512, 0, 1, {}, 0},  // more than the mapping holds
        {8, 8, 1, {}, 8},    // read index outside
        {8, 1, 9, {}, 1},    // write index outside
        {0xFFFFFFFF, 0xFFFFFFFE, 0, {}, 0xFFFFFFFE},
    };
    for (const auto &c : kCases) {
        Ring ring;
        ring.header(c.count, c.read, c.write);
        g_base = ring.bytes.data();
        g_sent.clear();
        ImlRingCheck check{};
        int more = 1;
        const int n = imlRingDrain(ring.bytes.data(), record, IML_MAX_BLOCKS, &check, &more);
        EXPECT_EQ(g_sent, c.blocks) << c.count << " " << c.read << " " << c.write;
        EXPECT_EQ(n, static_cast<int>(c.blocks.size()));
        EXPECT_EQ(ring.read(), c.readAfter);
        EXPECT_EQ(more, 0);
    }
}

TEST(ImlRing, ABadHeaderIsLoggedOnceAndAFailedSendStillConsumes) {
    Ring ring;
    ring.header(0, 0, 1);
    g_base = ring.bytes.data();
    ImlRingCheck check{};
    platform::log_capture_begin();
    imlRingDrain(ring.bytes.data(), record, 511, &check, nullptr);
    imlRingDrain(ring.bytes.data(), record, 511, &check, nullptr);
    ring.header(600, 0, 1);
    imlRingDrain(ring.bytes.data(), record, 511, &check, nullptr);
    // A sane header, a medium that takes nothing, and a cap of two.
    ring.header(8, 0, 5);
    g_result = -1;
    g_sent.clear();
    int more = 0;
    EXPECT_EQ(imlRingDrain(ring.bytes.data(), record, 2, &check, &more), 2);
    g_result = 8192;
    const auto lines = platform::log_capture_end();
    EXPECT_EQ(more, 1);
    EXPECT_EQ(ring.read(), 2u);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string &l) { return l.find("iml ring header refused") != std::string::npos; }),
        2);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string &l) { return l.find("Data Send to Media error") != std::string::npos; }),
        2);
}

class ImlDevice : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/cplogd.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        root_ = dir;
        setenv("PLATFORM_ROOT", root_.c_str(), 1);
        sandbox_mkdir("/dev", 0755);
        // A plain file for the node: its open flags can be read back.
        close(sandbox_open("/dev/imldev0", O_CREAT | O_WRONLY, 0644));
        devsim::testing::MemoryFile memory("/dev/imldev0", IML_MAP_SIZE);
        ASSERT_TRUE(memory.ok());
        snprintf(imlConfig.diag_port, sizeof imlConfig.diag_port, "/dev/imldev0");
        InitIML();
        InitDDRMachine();
    }
    void TearDown() override {
        imlReset();
        ddrStop();
        unsetenv("PLATFORM_ROOT");
        (void)!system(("rm -rf " + root_).c_str());
    }
    std::string root_;
};

TEST_F(ImlDevice, DdrHoldsTheDeviceWriteOnlyAndRingModeMapsIt) {
    ASSERT_EQ(ddrStart(), 0);
    EXPECT_EQ(utlGetStateMachineState(ddrMachine()), static_cast<uint32_t>(DDR_MACHINE_CONNECTED));
    EXPECT_EQ(utlGetStateMachineState(imlMachine()), static_cast<uint32_t>(IML_MACHINE_OPENED));
    ASSERT_GE(imlDeviceFd(), 0);
    EXPECT_EQ(fcntl(imlDeviceFd(), F_GETFL) & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(imlRing(), nullptr);
    EXPECT_EQ(imlSpeedTimer(), 0) << "no speed reports in DDR mode";
    // A ring-mode Start while DDR holds it changes nothing.
    imlRaiseStart(0);
    EXPECT_EQ(fcntl(imlDeviceFd(), F_GETFL) & O_ACCMODE, O_WRONLY);
    ASSERT_EQ(ddrStop(), 0);
    EXPECT_EQ(imlDeviceFd(), -1);
    EXPECT_EQ(utlGetStateMachineState(imlMachine()), static_cast<uint32_t>(IML_MACHINE_BOOT));

    ASSERT_EQ(imlRaiseStart(0), 0);
    ASSERT_GE(imlDeviceFd(), 0);
    EXPECT_EQ(fcntl(imlDeviceFd(), F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_NE(imlRing(), nullptr);
    EXPECT_GT(imlSpeedTimer(), 0);
    imlReset();
    EXPECT_EQ(imlRing(), nullptr);
    EXPECT_EQ(imlSpeedTimer(), 0) << "leaving ring mode stops the speed timer";
    EXPECT_EQ(imlDeviceFd(), -1);
}

TEST_F(ImlDevice, WithoutDeviceOrMappingTheMachineStillOpens) {
    sandbox_unlink("/dev/imldev0.mem");
    platform::log_capture_begin();
    set_log_level(8);
    imlRaiseStart(0);
    EXPECT_GE(imlDeviceFd(), 0) << "the device stays open without ring";
    EXPECT_EQ(imlRing(), nullptr);
    imlReset();
    sandbox_unlink("/dev/imldev0");
    imlRaiseStart(0);
    EXPECT_EQ(utlGetStateMachineState(imlMachine()), static_cast<uint32_t>(IML_MACHINE_OPENED));
    EXPECT_EQ(imlDeviceFd(), -1);
    imlReset();
    set_log_level(5);
    const auto lines = platform::log_capture_end();
    auto has = [&](const std::string &text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("mmap /dev/imldev0 error"));
    EXPECT_TRUE(has("open /dev/imldev0 error"));
    EXPECT_TRUE(has("Enter openIMLPort"));
}

TEST(ImlCommands, StopOfAStoppedMediumLogsAndSucceedsAndSpeedIsPerFiveSeconds) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    platform::log_capture_begin();
    set_log_level(8);
    imlExecuteCommand(pair[0], "stop", "DDR");
    imlExecuteCommand(pair[0], "start", "SD");
    imlExecuteCommand(pair[0], "Status", "");
    imlMediaTable[IML_MEDIUM_SD].medium.started = 1;
    imlMediaTable[IML_MEDIUM_SD].medium.txBytes = 81920;
    imlReportSpeed(0, nullptr);
    imlReportSpeed(0, nullptr);
    imlMediaTable[IML_MEDIUM_SD].medium.started = 0;
    set_log_level(5);
    const auto lines = platform::log_capture_end();
    char b[64] = {};
    ASSERT_EQ(recv(pair[1], b, sizeof b, MSG_DONTWAIT), 24);
    EXPECT_EQ(std::string(b, 24), std::string("SUCCESS\0INVALID\0SUCCESS\0", 24));
    auto has = [&](const std::string &text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    };
    EXPECT_TRUE(has("Media 2: DDR is already stopped!"));
    EXPECT_TRUE(has("~~~~~~~~~~ Media[1], read speed 16384 bytes/s~~~~~"));
    EXPECT_TRUE(has("~~~~~~~~~~ Media[1], read speed 0 bytes/s~~~~~"));
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
