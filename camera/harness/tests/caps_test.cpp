// The capability test's event handler as a table of events.
#include "harness.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace harness_test;

namespace {

// Calls the handler once and returns what it printed. The parameter is an integer turned into a
// pointer, so the same helper can pass a plain number such as a port or the address of a result
// structure.
std::string handle(int32_t event, intptr_t param, void *user = nullptr) {
    testing::internal::CaptureStdout();
    CapsTestEventHandler(event, reinterpret_cast<void *>(param), user);
    return testing::internal::GetCapturedStdout();
}

// One call of the handler and the exact text it must print.
struct EventCase {
    int32_t event;
    intptr_t param;
    const char *text;
};

// Event 3 reports failure for 0 and also for 7; only the value 1, tested further down, counts as
// success. Events 2, 10 and 77 show that an unhandled event is reported with its number.
const EventCase kEvents[] = {
    {0, 2, "Warning: port[2] frame dropped, please enqueue buffer in time!\n"},
    {1, 0, "Event: In Focus!\n"},
    {2, 0, "Warning: not handled event[2]!\n"},
    {3, 0, "Event: Focus Fail!\n"},
    {3, 7, "Event: Focus Fail!\n"},
    {5, 0, ""},
    {8, 12, "**********scene mode update[12]***********\n"},
    {9, 0, "Event: Start Focus!\n"},
    {10, 0, "Warning: not handled event[10]!\n"},
    {77, 0, "Warning: not handled event[77]!\n"},
};

TEST(CapsEvents, Table) {
    for (const EventCase &c : kEvents) EXPECT_EQ(handle(c.event, c.param), c.text) << c.event;
}

// The handler keeps its count between calls, so this must be the first test in the process to send
// event 4.
TEST(CapsEvents, ShutterCountsFromZero) {
    EXPECT_EQ(handle(4, 0), "Event: shutter closed 0\n");
    EXPECT_EQ(handle(4, 0), "Event: shutter closed 1\n");
    EXPECT_EQ(handle(4, 0), "Event: shutter closed 2\n");
}

// No focus was started: the time runs from tick 0.
TEST(CapsEvents, FocusTimeFromTickZero) {
    gAfStartTick.store(0);
    // The ticks taken before and after the call enclose the one the handler reads, so the printed
    // time can be checked without knowing it exactly.
    const int64_t before = CAM_TimeGetTickCount();
    const std::string out = handle(3, 1);
    const int64_t after = CAM_TimeGetTickCount();
    const std::string head = "Event: Focus Success!\nAF convergence time cost: ";
    ASSERT_EQ(out.rfind(head, 0), 0u) << out;
    const double ms = strtod(out.c_str() + head.size(), nullptr);
    // Ticks are divided by 1000 to get milliseconds, and 0.01 allows for rounding in the printed
    // number.
    EXPECT_GE(ms, before / 1000.0 - 0.01);
    EXPECT_LE(ms, after / 1000.0 + 0.01);
    EXPECT_EQ(out.substr(out.size() - 4), " ms\n");
}

// Covers the face list with one full entry, then a negative count and a null result, which must
// both be taken without reading any face.
TEST(CapsEvents, Faces) {
    CAM_FaceDetectionResult r{};
    EXPECT_EQ(handle(6, reinterpret_cast<intptr_t>(&r)), "");
    r.iFaceNum = 1;
    r.stFaces[0].id = 4;
    r.stFaces[0].iConfidence = 90;
    r.stFaces[0].stFacePosition = {10, 20, 30, 40};
    r.stFaces[0].iSmileDegree = 5;
    r.stFaces[0].iLeftEyeCloseRatio = 6;
    r.stFaces[0].iRightEyeCloseRatio = 7;
    EXPECT_EQ(handle(6, reinterpret_cast<intptr_t>(&r)),
              "[0] info:\n\t\t\tid = 4, iConfidence = 90, iSmileDegree = 5, iLeftEyeCloseRatio= 6, "
              "iRightEyeCloseRatio = 7 \n\t\t\tstFacePosition.iLeft = 10, stFacePosition.iTop = 20, "
              "stFacePosition.iWidth = 30, stFacePosition.iHeight = 40\n");
    r.iFaceNum = -3;
    EXPECT_EQ(handle(6, reinterpret_cast<intptr_t>(&r)), "");
    EXPECT_EQ(handle(6, 0), "");
}

// Event 7 uses the user pointer as the camera handle and runs the recovery. The first half expects
// success, the second makes CAM_ResetCamera return 3019, a code that CheckCamResult treats as
// fatal.
TEST(CapsEvents, FifoOverflowRecoversAndChecks) {
    set_config("");
    CAM_DeviceHandle h = nullptr;
    ASSERT_EQ(CAM_GetHandle(&h), 0);
    const std::string out = handle(7, 0, h);
    EXPECT_NE(out.find("Recovering from the CI FIFO overflow fatal error..."), std::string::npos) << out;
    EXPECT_NE(out.find("Done!"), std::string::npos) << out;
    CAM_FreeHandle(&h);
    // The configuration is replaced before the new handle is opened, so the second engine starts
    // with the failing reset.
    set_config("result.CAM_ResetCamera=3019\n");
    ASSERT_EQ(CAM_GetHandle(&h), 0);
    // The engine's threads run: under ASan the exiting child starts afresh
    // instead of inheriting a lock one of them held at the fork (its leak
    // check at exit then waited for the allocator's lock forever). Not in
    // the cross build: the child could not run the binary itself.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
#endif
    // The exit happens in a child process, so the parent still owns its handle and frees it below.
    EXPECT_EXIT(CapsTestEventHandler(7, nullptr, h), testing::ExitedWithCode(255), "");
    CAM_FreeHandle(&h);
}

} // namespace
